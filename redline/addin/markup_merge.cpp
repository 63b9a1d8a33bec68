/*
 * markup_merge.cpp - the merge of loaded markup and of duplicate reviews.
 *
 * Relies on the review model for display names, numbers in names, comment
 * counters, options and the add-in's resource strings, and on the comment
 * display for the refresh of a merged comment; it needs no add-in object,
 * so a program may hold it without the rest of the add-in (the markup
 * loader's fuzz target does).
 *
 * A loaded file may bring any number of comments into one "SheetReviews":
 * lists are vectors, the renames a map, and the names of each
 * "SheetReviews" a merge fills are read once and kept in step, so a merge
 * stays linear in the count of comments. The fold of duplicate reviews,
 * which renames comments in place, checks names in the segment itself.
 */
#include "redline/addin/markup_merge.h"

#include <charconv>
#include <map>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevrautils/NevraMessageBox.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/dialogs.h"
#include "redline/model/comment_display.h"
#include "redline/model/comment_texts.h"
#include "redline/model/review_model.h"
#include "redline/model/segment_scopes.h"

using redline_model::last_component;
using redline_model::open_subsegments;
using redline_model::pathname_of;
using redline_model::utf8;

namespace {

constexpr uint32_t kClashQuestion = 33118;

struct ReviewRecord {
    TC_Key key;
    int number;
    std::string name;
};

struct LoadedComment {
    TC_Key key;
    int review;
    int comment;
    /* Whether both numbers of the name fit an int. */
    bool numbersFit;
    std::string name;
    std::string containerName;
    std::string configName;
};

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

/* The integer at the start of text as atoi reads it (0 without digits);
 * false when it does not fit an int. */
bool leading_int(const std::string &text, int &value)
{
    value = 0;
    const char *begin = text.c_str();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    auto [ptr, error] = std::from_chars(begin, end, value);
    (void)ptr;
    if (error == std::errc::result_out_of_range)
        return false;
    if (error != std::errc())
        value = 0;
    return true;
}

/* From the first occurrence of word in path up to the next "/"; empty
 * when path holds no such word. */
std::string component_from(const std::string &path, const char *word)
{
    size_t at = path.find(word);
    if (at == std::string::npos)
        return std::string();
    size_t slash = path.find('/', at);
    return path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
}

std::string comment_name(int review, int comment)
{
    return "comment" + std::to_string(review) + "-" + std::to_string(comment);
}

bool has_subsegment(ITolvarManager *manager, TC_Key segment, const std::string &name)
{
    redline_model::OpenSegment open(manager, segment);
    for (TC_Key key : open_subsegments(manager))
        if (strcasecmp(last_component(pathname_of(manager, key)).c_str(), name.c_str()) == 0)
            return true;
    return false;
}

/* The names directly below each "SheetReviews" a merge puts comments
 * into, in lower case, read from the segment once when first asked about
 * and kept in step as comments move in; and, per name prefix asked about,
 * the highest number following it (HighestNumberWithPrefix). A clash check
 * is then a look-up instead of a walk of the segment, which a merge of
 * many comments into one sheet would repeat for every comment. */
class SheetNames {
public:
    explicit SheetNames(ITolvarManager *manager) : mManager(manager) {}

    bool Has(TC_Key sheet_reviews, const std::string &name) { return Of(sheet_reviews).names.count(lower(name)) != 0; }
    int Highest(TC_Key sheet_reviews, const std::string &prefix)
    {
        Sheet &sheet = Of(sheet_reviews);
        auto found = sheet.highest.find(prefix);
        if (found == sheet.highest.end())
            found = sheet.highest.emplace(prefix, HighestNumberWithPrefix(prefix.c_str(), sheet_reviews)).first;
        return found->second;
    }
    /* Notes the name segment has now when it lies directly below
     * sheet_reviews (a move the core refused leaves it elsewhere). */
    void Moved(TC_Key sheet_reviews, TC_Key segment)
    {
        Sheet &sheet = Of(sheet_reviews);
        std::string const path = pathname_of(mManager, segment);
        if (path.size() <= sheet.path.size() + 1 || path.compare(0, sheet.path.size(), sheet.path) != 0 ||
            path[sheet.path.size()] != '/' || path.find('/', sheet.path.size() + 1) != std::string::npos)
            return;
        std::string const name = lower(path.substr(sheet.path.size() + 1));
        sheet.names.insert(name);
        for (auto &[prefix, highest] : sheet.highest) {
            int number = 0;
            if (NumberFollowingPrefix(EString(name.c_str()), EString(prefix.c_str()), number) && number > highest)
                highest = number;
        }
    }

private:
    struct Sheet {
        std::string path;
        std::unordered_set<std::string> names;
        std::map<std::string, int> highest;
    };

    static std::string lower(std::string text)
    {
        for (char &c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    Sheet &Of(TC_Key sheet_reviews)
    {
        auto found = mSheets.find(sheet_reviews);
        if (found != mSheets.end())
            return found->second;
        Sheet &sheet = mSheets[sheet_reviews];
        sheet.path = pathname_of(mManager, sheet_reviews);
        redline_model::OpenSegment open(mManager, sheet_reviews);
        for (TC_Key key : open_subsegments(mManager))
            sheet.names.insert(lower(last_component(pathname_of(mManager, key))));
        return sheet;
    }

    ITolvarManager *mManager;
    std::unordered_map<TC_Key, Sheet> mSheets;
};

/* Appends a record for every segment below "Reviews" of the open segment
 * whose name contains "review". */
void collect_reviews(TolvarView *view, ITolvarManager *manager, std::vector<ReviewRecord> &list)
{
    if (!TolvarUtils::SegmentExists("Reviews"))
        return;
    manager->TC_Open_Segment("Reviews");
    for (TC_Key key : open_subsegments(manager)) {
        if (last_component(pathname_of(manager, key)).find("review") == std::string::npos)
            continue;
        list.push_back({key, NumberAfterPrefix(key, "review"), utf8(GetReviewDisplayName(view, key))});
    }
    manager->TC_Close_Segment();
}

/* Every segment at any depth below the open segment whose last name
 * contains "comment", walked with a list of its own rather than the call
 * stack, since a file may nest as deep as it likes. */
void collect_loaded_comments(ITolvarManager *manager, TC_Key markup, std::vector<LoadedComment> &list)
{
    const std::string base = pathname_of(manager, markup);
    std::vector<TC_Key> pending = {markup};
    while (!pending.empty()) {
        TC_Key segment = pending.back();
        pending.pop_back();
        std::vector<TC_Key> children;
        {
            redline_model::OpenSegment open(manager, segment);
            children = open_subsegments(manager);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(*it);
        if (segment == markup)
            continue;
        std::string path = pathname_of(manager, segment);
        std::string name = last_component(path);
        size_t at = name.find("comment");
        if (at == std::string::npos)
            continue;
        LoadedComment record{segment, 0, 0, true, name, std::string(), std::string()};
        std::string numbers = name.substr(at + 7);
        size_t dash = numbers.find('-');
        if (dash != std::string::npos)
            record.numbersFit = leading_int(numbers.substr(0, dash), record.review) &&
                                leading_int(numbers.substr(dash + 1), record.comment);
        std::string below = path.size() > base.size() ? path.substr(base.size()) : path;
        record.containerName = component_from(below, "sheet");
        if (record.containerName.empty())
            record.containerName = "invalid sheet";
        record.configName = component_from(below, "config");
        list.push_back(record);
    }
}

/* The review a comment names in its "review" option ("reviews/review%d"),
 * read with the checked conversion; false when there is none that fits. */
bool review_option_number(TC_Key comment, int &number)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    redline_model::OpenSegment open(manager, comment);
    EString value;
    if (!TolvarUtils::UserOptionExists("review") || !TolvarUtils::GetUserOption("review", value))
        return false;
    std::string text = lower(utf8(value));
    size_t at = text.rfind("review");
    return at != std::string::npos && leading_int(text.substr(at + 6), number) && number != 0;
}

void set_review_option(ITolvarManager *manager, TC_Key comment, int review)
{
    redline_model::OpenSegment open(manager, comment);
    manager->TC_Set_User_Options(("review=reviews/review" + std::to_string(review)).c_str());
}

} // namespace

void MergeLoadedMarkup(TolvarView *view, bool ask)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    TC_Key model_key = model ? model->GetModelKey() : -1;
    if (manager == nullptr || model_key == -1)
        return;

    std::vector<ReviewRecord> document_reviews;
    std::vector<ReviewRecord> loaded_reviews;
    std::vector<LoadedComment> loaded_comments;
    TC_Key markup = -1;
    TC_Key reviews = -1;
    {
        redline_model::OpenSegment open_model(manager, model_key);
        collect_reviews(view, manager, document_reviews);
        reviews = manager->TC_KOpen_Segment("Reviews");
        manager->TC_Close_Segment();
        markup = manager->TC_KOpen_Segment("Markup");
        collect_reviews(view, manager, loaded_reviews);
        manager->TC_Close_Segment();
    }
    collect_loaded_comments(manager, markup, loaded_comments);

    // A comment whose review number does not fit goes with the review its
    // "review" option names.
    for (LoadedComment &comment : loaded_comments)
        if (!comment.numbersFit) {
            int number = 0;
            comment.review = review_option_number(comment.key, number) ? number : -1;
        }

    const bool configured = TolvarUtils::GetConfig0(model_key) != -1;
    bool asked = false;
    bool accept_clashes = false;
    std::map<std::string, std::string> renames;
    SheetNames names(manager);

    for (const ReviewRecord &loaded : loaded_reviews) {
        int target = -1;
        for (const ReviewRecord &existing : document_reviews)
            if (strcasecmp(existing.name.c_str(), loaded.name.c_str()) == 0) {
                target = existing.number;
                break;
            }
        if (target == -1) {
            target = HighestNumberWithPrefix("review", reviews) + 1;
            if (loaded.number != target) {
                redline_model::OpenSegment open_markup(manager, markup);
                manager->TC_Move_By_Key(loaded.key, ".");
                manager->TC_Rename_Segment(("review" + std::to_string(loaded.number)).c_str(),
                                           ("review" + std::to_string(target)).c_str());
            }
            redline_model::OpenSegment open_reviews(manager, reviews);
            manager->TC_Move_By_Key(loaded.key, ".");
        }

        for (const LoadedComment &comment : loaded_comments) {
            if (comment.review != loaded.number || comment.review < 0)
                continue;
            TC_Key sheet_reviews = -1;
            {
                redline_model::OpenSegment open_model(manager, model_key);
                int opened = 0;
                if (!comment.configName.empty() && configured) {
                    manager->TC_Open_Segment(comment.configName.c_str());
                    ++opened;
                }
                manager->TC_Open_Segment(comment.containerName.c_str());
                sheet_reviews = manager->TC_KOpen_Segment("SheetReviews");
                manager->TC_Close_Segment();
                manager->TC_Close_Segment();
                while (opened-- > 0)
                    manager->TC_Close_Segment();
            }
            int number = comment.comment;
            bool clashed = !comment.numbersFit;
            if (!clashed && names.Has(sheet_reviews, comment_name(target, number))) {
                if (ask && !asked) {
                    asked = true;
                    EString question;
                    question.LoadString16(kClashQuestion, RedlineResources());
                    accept_clashes = NevraMessageBox(question,
                                                     platform::ui::kBoxYesNo | platform::ui::kBoxIconQuestion,
                                                     platform::ui::kIdYes) == platform::ui::kIdYes;
                }
                if (!accept_clashes)
                    continue; // stays in "Markup" and goes with it
                clashed = true;
            }
            if (clashed)
                number = names.Highest(sheet_reviews, "comment" + std::to_string(target) + "-") + 1;
            std::string new_name = comment_name(target, number);
            renames[lower(comment.name)] = new_name;
            if (strcasecmp(comment.name.c_str(), new_name.c_str()) != 0) {
                redline_model::OpenSegment open_markup(manager, markup);
                manager->TC_Move_By_Key(comment.key, ".");
                manager->TC_Rename_Segment(comment.name.c_str(), new_name.c_str());
            }

            std::string parent = utf8(GetCommentParentPath(comment.key));
            if (!parent.empty()) {
                size_t slash = parent.rfind('/');
                std::string head = slash == std::string::npos ? std::string() : parent.substr(0, slash + 1);
                auto found = renames.find(lower(last_component(parent)));
                if (found != renames.end() && strcasecmp(found->second.c_str(), last_component(parent).c_str()) != 0)
                    SetCommentParentPath(comment.key, EString((head + found->second).c_str()));
            }

            {
                redline_model::OpenSegment open_target(manager, sheet_reviews);
                manager->TC_Move_By_Key(comment.key, ".");
            }
            names.Moved(sheet_reviews, comment.key);
            set_review_option(manager, comment.key, target);
            int stored = GetCommentNumber(comment.key);
            if (stored == -1 || clashed)
                SetCommentNumber(comment.key, NextCommentCount(view, false));
            else
                RaiseCommentCount(view, stored);
            RefreshCommentDisplay(view, comment.key);
        }
        document_reviews.push_back({loaded.key, target, loaded.name});
    }
    manager->TC_Delete_By_Key(markup);
}

void MergeDuplicateReviews(TolvarView *view)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    TC_Key model_key = model ? model->GetModelKey() : -1;
    if (manager == nullptr || model_key == -1)
        return;
    std::vector<ReviewRecord> reviews;
    {
        redline_model::OpenSegment open_model(manager, model_key);
        collect_reviews(view, manager, reviews);
    }
    EDynList comments;
    NevraCommentHelper::GetAllComments(view, comments, true);
    std::vector<bool> handled(static_cast<size_t>(comments.Count()), false);
    std::vector<bool> marked(reviews.size(), false);

    for (size_t a = 0; a < reviews.size(); ++a) {
        if (marked[a])
            continue;
        for (size_t b = a + 1; b < reviews.size(); ++b) {
            if (marked[b] || strcasecmp(reviews[a].name.c_str(), reviews[b].name.c_str()) != 0)
                continue;
            marked[b] = true;
            const std::string old_prefix = "comment" + std::to_string(reviews[b].number) + "-";
            const std::string new_prefix = "comment" + std::to_string(reviews[a].number) + "-";
            for (int i = 0; i < comments.Count(); ++i) {
                TC_Key comment = comments.At(i);
                if (handled[static_cast<size_t>(i)] || ReviewOfComment(view, comment) != reviews[b].key)
                    continue;
                handled[static_cast<size_t>(i)] = true;
                std::string name = utf8(TolvarUtils::GetShortSegName(comment));
                int number = 0;
                size_t at = name.find(old_prefix);
                if (at == std::string::npos || !leading_int(name.substr(at + old_prefix.size()), number))
                    number = 0;
                TC_Key sheet_reviews = -1;
                {
                    redline_model::OpenSegment open_sheet(manager, SheetOfSegment(view, comment));
                    sheet_reviews = manager->TC_KOpen_Segment("SheetReviews");
                    manager->TC_Close_Segment();
                }
                std::string new_name = new_prefix + std::to_string(number);
                bool clashed = strcasecmp(new_name.c_str(), name.c_str()) != 0 &&
                               has_subsegment(manager, sheet_reviews, new_name);
                if (clashed) {
                    number = HighestNumberWithPrefix(new_prefix.c_str(), sheet_reviews) + 1;
                    new_name = new_prefix + std::to_string(number);
                }
                if (strcasecmp(new_name.c_str(), name.c_str()) != 0) {
                    redline_model::OpenSegment open_reviews(manager, sheet_reviews);
                    manager->TC_Rename_Segment(name.c_str(), new_name.c_str());
                }
                set_review_option(manager, comment, reviews[a].number);
                if (GetCommentNumber(comment) == -1 || clashed)
                    SetCommentNumber(comment, NextCommentCount(view, false));
            }
        }
    }
    for (size_t b = 0; b < reviews.size(); ++b)
        if (marked[b])
            manager->TC_Delete_By_Key(reviews[b].key);
}
