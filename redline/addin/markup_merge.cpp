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
 * stays linear in the count of comments. The fold of duplicate reviews
 * finds the reviews of each name by a map and reads each comment's review
 * once; it renames comments in place and checks names in the segment
 * itself.
 */
#include "redline/addin/markup_merge.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/base/utf.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevrautils/NevraMessageBox.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/thread/thread.h"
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

/* A number in a segment's name as atoi reads it (an optional sign, then
 * digits; none reads 0), kept as text, so that numbers of any length
 * compare exactly, with its value when it fits an int. */
struct NameNumber {
    std::string text;
    bool fits = true;
    int value = 0;
};

NameNumber name_number(std::string_view text)
{
    // Every loaded comment's name is read for two numbers: the text is
    // read in place, and the number's text made once.
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    while (first + 1 < at && text[first] == '0')
        ++first;
    std::string_view digits = text.substr(first, at - first);
    if (digits.empty() || digits == "0") {
        digits = "0";
        negative = false;
    }
    NameNumber number;
    number.text.reserve(digits.size() + 1);
    if (negative)
        number.text += '-';
    number.text.append(digits.data(), digits.size());
    auto [ptr, error] = std::from_chars(number.text.data(), number.text.data() + number.text.size(), number.value);
    (void)ptr;
    number.fits = error == std::errc();
    if (!number.fits)
        number.value = 0;
    return number;
}

struct ReviewRecord {
    TC_Key key;
    NameNumber number;
    std::string segmentName;
    std::string name;
};

struct LoadedComment {
    TC_Key key;
    /* The numbers of the name: its review's and its own. */
    NameNumber review;
    NameNumber comment;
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
    NameNumber const number = name_number(text);
    value = number.value;
    return number.fits;
}

/* The segment's own name where the core keeps it as its pathname shows
 * it (most names), read without the pathname; false otherwise (a name the
 * pathname quotes, a very long one), when the caller reads the pathname. */
bool own_name(TC_Key segment, std::string &name)
{
    EString text;
    if (!EDbEnSegment(segment).GetOwnName(text))
        return false;
    name = utf8(text);
    return !name.empty();
}

std::string comment_name(const std::string &review, const std::string &comment)
{
    return "comment" + review + "-" + comment;
}

bool has_subsegment(ITolvarManager *manager, TC_Key segment, const std::string &name)
{
    redline_model::OpenSegment open(manager, segment);
    for (TC_Key key : open_subsegments(manager))
        if (strcasecmp(last_component(pathname_of(manager, key)).c_str(), name.c_str()) == 0)
            return true;
    return false;
}

/* The numbers of a comment's name "comment<review>-<comment>" (from its
 * first "comment"); both 0 without a "-". */
void comment_numbers(const std::string &name, NameNumber &review, NameNumber &comment)
{
    size_t const at = name.find("comment");
    size_t const dash = at == std::string::npos ? at : name.find('-', at + 7);
    if (dash == std::string::npos) {
        review = comment = name_number(std::string_view());
        return;
    }
    std::string_view const whole(name);
    review = name_number(whole.substr(at + 7, dash - (at + 7)));
    comment = name_number(whole.substr(dash + 1));
}

/* The numbers of the reviews a merge files into: the highest that fits an
 * int, kept current as reviews come in, and the numbers taken, so that a
 * new review takes one above the highest, or the lowest free number when
 * the highest is the largest int. */
class ReviewNumbers {
public:
    void Take(NameNumber const &number)
    {
        if (!number.fits)
            return;
        mTaken.insert(number.value);
        if (number.value > mHighest)
            mHighest = number.value;
    }
    /* A number no review has; -1 when every positive int is taken. */
    int Next()
    {
        int number = -1;
        if (mHighest < INT_MAX) {
            number = mHighest + 1;
        } else {
            while (mFree < INT_MAX && mTaken.count(mFree))
                ++mFree;
            if (mTaken.count(mFree))
                return -1;
            number = mFree;
        }
        Take(name_number(std::to_string(number)));
        return number;
    }

private:
    std::unordered_set<int> mTaken;
    int mHighest = 0;
    int mFree = 1;
};

/* The names directly below each "SheetReviews" a merge puts comments
 * into, in lower case, read from the segment once when first asked about
 * and kept in step as comments move in; and, per review number, the
 * highest comment number of its names there. A clash check and a new
 * comment number are then look-ups instead of walks of the segment, which
 * a merge of many comments into one sheet would repeat for every comment. */
class SheetNames {
public:
    explicit SheetNames(ITolvarManager *manager) : mManager(manager) {}

    bool Has(TC_Key sheet_reviews, const std::string &name) { return Of(sheet_reviews).names.count(lower(name)) != 0; }
    /* A comment number of review that no name below sheet_reviews has:
     * one above the highest, or the lowest free one when the highest is
     * the largest int; empty when every positive int is taken. */
    std::string NextNumber(TC_Key sheet_reviews, const std::string &review)
    {
        Sheet &sheet = Of(sheet_reviews);
        Numbers &numbers = sheet.numbers[review];
        for (;;) {
            int number = 0;
            if (numbers.highest < INT_MAX) {
                number = ++numbers.highest;
            } else {
                if (numbers.free == INT_MAX)
                    return std::string();
                number = numbers.free++;
            }
            std::string const text = std::to_string(number);
            if (!sheet.names.count(comment_name(review, text)))
                return text;
        }
    }
    /* Notes the name segment has now when it lies directly below
     * sheet_reviews (a move the core refused leaves it elsewhere). */
    void Moved(TC_Key sheet_reviews, TC_Key segment)
    {
        Sheet &sheet = Of(sheet_reviews);
        // A merge asks this of every comment it files: the owner and own
        // name are read where the core keeps the name, else the pathname.
        if (mManager->TC_KShow_Owner_By_Key(segment) != sheet_reviews)
            return;
        std::string own;
        if (own_name(segment, own)) {
            Add(sheet, lower(own));
            return;
        }
        std::string const path = pathname_of(mManager, segment);
        if (path.size() <= sheet.path.size() + 1 || path.compare(0, sheet.path.size(), sheet.path) != 0 ||
            path[sheet.path.size()] != '/' || path.find('/', sheet.path.size() + 1) != std::string::npos)
            return;
        Add(sheet, lower(path.substr(sheet.path.size() + 1)));
    }

private:
    struct Numbers {
        int highest = 0;
        int free = 1;
    };
    struct Sheet {
        std::string path;
        std::unordered_set<std::string> names;
        std::unordered_map<std::string, Numbers> numbers;
    };

    static void Add(Sheet &sheet, const std::string &name)
    {
        sheet.names.insert(name);
        NameNumber review, comment;
        comment_numbers(name, review, comment);
        if (name.find("comment") == std::string::npos || !comment.fits)
            return;
        Numbers &numbers = sheet.numbers[review.text];
        if (comment.value > numbers.highest)
            numbers.highest = comment.value;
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
            Add(sheet, lower(last_component(pathname_of(mManager, key))));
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
        std::string name = last_component(pathname_of(manager, key));
        size_t const at = name.find("review");
        if (at == std::string::npos)
            continue;
        NameNumber number = name_number(name.substr(at + 6));
        list.push_back({key, std::move(number), std::move(name), utf8(GetReviewDisplayName(view, key))});
    }
    manager->TC_Close_Segment();
}

/* From the first occurrence of word in a segment's name to its end;
 * empty when the name holds no such word. */
std::string name_from(const std::string &name, const char *word)
{
    size_t const at = name.find(word);
    return at == std::string::npos ? std::string() : name.substr(at);
}

/* What the walk below "Markup" knows of a segment: its key and its
 * owner's; its name, read only where it may hold a word the walk looks
 * for ("comment", "sheet", "config"; empty otherwise); whether it lies
 * inside a comment that lies in a "SheetReviews", and whether its
 * subsegments do (a comment's parts there, its title, description, saved
 * view, icon and markup items, go with it and are never comments of their
 * own); and the container and configuration names, from the first name
 * from the top down that holds "sheet" or "config", from that word on. */
struct WalkPlace {
    TC_Key key = -1;
    TC_Key owner = -1;
    int depth = 0; // below "Markup"
    std::string name;
    bool insideComment = false;
    bool partsInsideComment = false;
    std::string containerName;
    std::string configName;
};

/* The subsegments of one segment during the walk, and how far it is. */
struct WalkLevel {
    std::vector<WalkPlace> children;
    size_t next = 0;
};

/* Whether a name of a subsegment of the open segment holds a word the
 * walk looks for; the core answers by counting, without pathnames. */
bool word_below(ITolvarManager *manager)
{
    for (const char *pattern : {"*comment*", "*sheet*", "*config*"}) {
        manager->TC_Begin_Segment_Search(pattern);
        int32_t count = 0;
        manager->TC_Show_Segment_Count(&count);
        manager->TC_End_Segment_Search();
        if (count > 0)
            return true;
    }
    return false;
}

/* From this many subsegments on, their names are read without asking the
 * core first whether one may hold a word the walk looks for. */
constexpr size_t kReadWithoutSearch = 256;

/* The places of the subsegments of parent, in the scene's order. Their
 * names are read only when one of them may hold a word the walk looks
 * for (or when there are many of them), and then with parent lifted for the read into holder (a segment
 * just below "Markup"; -1 for parent "Markup" itself, which stays), so
 * that each pathname read is short whatever lies above parent; it goes
 * back to its owner after, where a named segment takes its place among
 * its siblings by its name again (a nameless one goes in front of them).
 * A name is what follows parent's pathname in the subsegment's, so that a
 * name holding "/" stays whole. */
std::vector<WalkPlace> places_below(ITolvarManager *manager, const WalkPlace &parent, TC_Key holder)
{
    std::vector<WalkPlace> places;
    std::vector<TC_Key> keys;
    bool words = false;
    {
        redline_model::OpenSegment open(manager, parent.key);
        // The keys in one call where the core hands them out so, else by a
        // contents search (the same keys in the same order).
        if (!EDbEnSegment(parent.key).GetSubsegmentKeys(keys))
            keys = open_subsegments(manager);
        // Many siblings are read at once: a name is short below the holder,
        // and the core's search would gather them all as well.
        words = !keys.empty() && (keys.size() >= kReadWithoutSearch || word_below(manager));
    }
    places.reserve(keys.size());
    for (TC_Key key : keys) {
        WalkPlace place;
        place.key = key;
        place.owner = parent.key;
        place.depth = parent.depth + 1;
        place.insideComment = parent.partsInsideComment;
        place.partsInsideComment = place.insideComment;
        place.containerName = parent.containerName;
        place.configName = parent.configName;
        places.push_back(std::move(place));
    }
    if (!words)
        return places;
    // Own names are read by themselves; the others from pathnames.
    std::vector<WalkPlace *> unnamed;
    for (WalkPlace &place : places)
        if (!own_name(place.key, place.name))
            unnamed.push_back(&place);
    if (!unnamed.empty()) {
        // A segment directly below "Markup" is as near the top as the holder.
        bool const lift = holder != -1 && parent.depth >= 2;
        if (lift) {
            redline_model::OpenSegment open(manager, holder);
            manager->TC_Move_By_Key(parent.key, ".");
        }
        std::string const prefix = pathname_of(manager, parent.key) + "/";
        EString text;
        for (WalkPlace *place : unnamed) {
            manager->TC_Show_Segment(place->key, text);
            std::string const path = utf8(text);
            place->name =
                path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : last_component(path);
        }
        if (lift) {
            redline_model::OpenSegment open(manager, parent.owner);
            manager->TC_Move_By_Key(parent.key, ".");
        }
    }
    for (WalkPlace &place : places) {
        place.partsInsideComment =
            place.insideComment || (parent.name == "sheetreviews" && place.name.find("comment") != std::string::npos);
        if (place.containerName.empty())
            place.containerName = name_from(place.name, "sheet");
        if (place.configName.empty())
            place.configName = name_from(place.name, "config");
    }
    return places;
}

/* Every segment below markup whose name contains "comment", in the order
 * of a walk down the tree, but for those inside a comment (WalkPlace).
 * The walk holds keys, and names only where they may matter: a file may
 * nest segments a thousand deep under long names, and a pathname there
 * costs every name above it. The work is linear in the segments and the
 * bytes of the names it reads. */
void collect_loaded_comments(ITolvarManager *manager, TC_Key markup, std::vector<LoadedComment> &list)
{
    WalkPlace root;
    root.key = markup;
    std::vector<WalkLevel> levels;
    levels.push_back({places_below(manager, root, -1), 0});
    TC_Key holder = -1;
    {
        redline_model::OpenSegment open(manager, markup);
        holder = manager->TC_KOpen_Segment("");
        manager->TC_Close_Segment();
    }
    while (!levels.empty()) {
        WalkLevel &level = levels.back();
        if (level.next == level.children.size()) {
            levels.pop_back();
            continue;
        }
        // Each place is visited once: it is taken out of its level.
        WalkPlace place = std::move(level.children[level.next++]);
        if (place.name.find("comment") != std::string::npos && !place.insideComment) {
            // A place whose parts are not walked gives its names up.
            bool const last_use = place.partsInsideComment;
            LoadedComment record{place.key, {}, {}, {}, {}, {}};
            comment_numbers(place.name, record.review, record.comment);
            record.name = last_use ? std::move(place.name) : place.name;
            record.containerName = last_use ? std::move(place.containerName) : place.containerName;
            record.configName = last_use ? std::move(place.configName) : place.configName;
            if (record.containerName.empty())
                record.containerName = "invalid sheet";
            list.push_back(std::move(record));
        }
        if (place.partsInsideComment)
            continue;
        std::vector<WalkPlace> children = places_below(manager, place, holder);
        if (!children.empty())
            levels.push_back({std::move(children), 0});
    }
    manager->TC_Delete_By_Key(holder);
}

/* The review a comment names in its "review" option ("reviews/review%d");
 * false when it names none. */
bool review_option_number(TC_Key comment, NameNumber &number)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    redline_model::OpenSegment open(manager, comment);
    EString value;
    if (!TolvarUtils::UserOptionExists("review") || !TolvarUtils::GetUserOption("review", value))
        return false;
    std::string text = lower(utf8(value));
    size_t at = text.rfind("review");
    if (at == std::string::npos)
        return false;
    number = name_number(text.substr(at + 6));
    return true;
}

void set_review_option(ITolvarManager *manager, TC_Key comment, const std::string &review)
{
    redline_model::OpenSegment open(manager, comment);
    manager->TC_Set_User_Options(("review=reviews/review" + review).c_str());
}

} // namespace

namespace {

constexpr uint32_t kCommentTitlePrefix = 33079;
constexpr uint32_t kReplyTitlePrefix = 33085;

/* The key of the segment named name directly below segment, which has
 * one. */
TC_Key child_named(ITolvarManager *manager, TC_Key segment, const std::string &name)
{
    redline_model::OpenSegment open(manager, segment);
    TC_Key const key = manager->TC_KOpen_Segment(name.c_str());
    manager->TC_Close_Segment();
    return key;
}

EString resource_text(uint32_t id)
{
    EString text;
    text.LoadString16(id, RedlineResources());
    return text;
}

/* A loaded top-level comment that took a new name because namesake (-1:
 * none) had its name, and that bears namesake's title, gets the next
 * default title, as a new comment gets, so that the review tree tells the
 * two apart. True when the comment was retitled. */
bool retitle_duplicate(TolvarView *view, TC_Key comment, TC_Key namesake)
{
    if (namesake == -1)
        return false;
    EString const title = GetCommentTitle(comment);
    if (title.Compare(GetCommentTitle(namesake)) != 0)
        return false;
    char number[16];
    std::snprintf(number, sizeof number, "%d", NextTopCommentNumber(view));
    SetCommentTitle(comment, resource_text(kCommentTitlePrefix) + EString(number));
    return true;
}

/* What the merge reads of a comment it files, in one opening of the
 * comment: its "commentnumber" (-1 when it has none) and its "parentpath"
 * as GetCommentParentPath answers it. */
struct FiledOptions {
    int number = -1;
    std::string parent;
};

/* Sets the comment's "review" option to the review numbered review, then
 * reads its FiledOptions. */
FiledOptions file_options(ITolvarManager *manager, TC_Key comment, const std::string &review)
{
    redline_model::OpenSegment open(manager, comment);
    manager->TC_Set_User_Options(("review=reviews/review" + review).c_str());
    FiledOptions options;
    EString value;
    if (TolvarUtils::GetUserOption("commentnumber", value))
        options.number = value.GetAsInt();
    TolvarUtils::GetUserOption("parentpath", value);
    options.parent = utf8(value);
    return options;
}

/* The model's comment counter ("commentcount") as NextCommentCount and
 * RaiseCommentCount keep it, read once for a merge and kept here while
 * the merge files its comments, which raise it one by one: it is written
 * to the model once, by Flush, which the merge calls before anything that
 * reads the counter (a new top comment number, the refresh of the filed
 * comments) and when it ends. */
class CommentCount {
public:
    CommentCount(TolvarView *view, ITolvarManager *manager, TC_Key model_key)
        : mView(view), mManager(manager), mModel(model_key), mNext(NextCommentCount(view, true))
    {
    }
    ~CommentCount() { Flush(); }
    CommentCount(const CommentCount &) = delete;
    CommentCount &operator=(const CommentCount &) = delete;
    /* As NextCommentCount (view, false). */
    int Next()
    {
        if (mNext >= INT_MAX) {
            // Past the largest int the counter's own arithmetic decides.
            Flush();
            int const number = NextCommentCount(mView, false);
            mNext = NextCommentCount(mView, true);
            return number;
        }
        int const number = mNext;
        mNext = number + 1;
        mChanged = true;
        return number;
    }
    /* As RaiseCommentCount (view, n). */
    void Raise(int n)
    {
        if (n >= mNext) {
            mNext = n + 1;
            mChanged = true;
        }
    }
    /* Writes the counter to the model when it changed since it was read or
     * last written. */
    void Flush()
    {
        if (!mChanged)
            return;
        redline_model::OpenSegment open(mManager, mModel);
        mManager->TC_Set_User_Options(("commentcount=" + std::to_string(mNext)).c_str());
        mChanged = false;
    }

private:
    TolvarView *mView;
    ITolvarManager *mManager;
    TC_Key mModel;
    int mNext;
    bool mChanged = false;
};

/* Where a comment lay in the loaded file, as the walk below "Markup" names
 * it: its configuration and container names and its own name, lower case.
 * A reply's "parentpath" names its parent by its pathname below the model
 * segment, which is the pathname below "Markup" in the loaded tree; the
 * same words are taken from it as the walk takes from the names above a
 * comment, so that the two meet. */
std::string place_of(const std::string &config, const std::string &container, const std::string &name)
{
    // Made once for every loaded comment: one text, lowered in place.
    std::string_view const sheet = container.empty() ? std::string_view("invalid sheet") : std::string_view(container);
    std::string place;
    place.reserve(config.size() + sheet.size() + name.size() + 2);
    place.append(config).append(1, '\n').append(sheet).append(1, '\n').append(name);
    return lower(std::move(place));
}

std::string place_of_path(const std::string &path)
{
    std::string container, config, name;
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string const component = lower(path.substr(at, slash - at));
        at = slash + 1;
        if (component.empty())
            continue;
        name = component;
        if (container.empty())
            container = name_from(component, "sheet");
        if (config.empty())
            config = name_from(component, "config");
    }
    return place_of(config, container, name);
}

/* Once the loaded comments are filed: each filed reply whose parent is a
 * loaded comment filed too answers that comment under the name it has now
 * (its "parentpath" becomes the parent's pathname below the model
 * segment), whatever the order they were filed in and however both were
 * renumbered (parents holds each filed comment's "parentpath" as it was
 * loaded); and a reply whose parent the merge retitled takes the reply
 * title of its parent's new title, down every thread. A reply whose parent
 * the file does not hold, or whose parent stayed behind, keeps its
 * "parentpath": it answers the document's comment of that name. */
void answer_own_parents(ITolvarManager *manager, TC_Key model_key, const std::vector<LoadedComment> &loaded,
                        const std::vector<bool> &filed, const std::vector<std::string> &parents,
                        std::vector<bool> &retitled)
{
    std::unordered_map<std::string, size_t> at_place;
    at_place.reserve(loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i)
        at_place.emplace(place_of(loaded[i].configName, loaded[i].containerName, loaded[i].name), i);
    std::string const model_path = pathname_of(manager, model_key) + "/";
    std::unordered_map<size_t, std::vector<size_t>> replies;
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (!filed[i])
            continue;
        std::string const &parent = parents[i];
        if (parent.empty())
            continue;
        auto const found = at_place.find(place_of_path(parent));
        if (found == at_place.end() || found->second == i || !filed[found->second])
            continue;
        std::string path = pathname_of(manager, loaded[found->second].key);
        if (path.compare(0, model_path.size(), model_path) != 0)
            continue;
        path.erase(0, model_path.size());
        if (strcasecmp(path.c_str(), parent.c_str()) != 0)
            SetCommentParentPath(loaded[i].key, EString(path.c_str()));
        replies[found->second].push_back(i);
    }
    // Breadth first from the comments retitled, each reply once.
    std::vector<size_t> queue;
    for (size_t i = 0; i < loaded.size(); ++i)
        if (retitled[i])
            queue.push_back(i);
    for (size_t next = 0; next < queue.size(); ++next) {
        auto const found = replies.find(queue[next]);
        if (found == replies.end())
            continue;
        EString const title = resource_text(kReplyTitlePrefix) + GetCommentTitle(loaded[queue[next]].key);
        for (size_t reply : found->second) {
            if (retitled[reply])
                continue;
            SetCommentTitle(loaded[reply].key, title);
            retitled[reply] = true;
            queue.push_back(reply);
        }
    }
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

    // The review each loaded comment goes with, by the number in its name;
    // a comment whose review number does not fit an int and names no
    // loaded review goes with the review its "review" option names. Each
    // review's comments keep the order they were found in.
    std::unordered_set<std::string> loaded_numbers;
    for (const ReviewRecord &loaded : loaded_reviews)
        loaded_numbers.insert(loaded.number.text);
    std::unordered_map<std::string, std::vector<size_t>> comments_of;
    for (size_t i = 0; i < loaded_comments.size(); ++i) {
        LoadedComment &comment = loaded_comments[i];
        NameNumber named;
        if (!comment.review.fits && !loaded_numbers.count(comment.review.text) &&
            review_option_number(comment.key, named))
            comment.review = named;
        comments_of[comment.review.text].push_back(i);
    }

    // The document's reviews by display name (any case), the first of a
    // name winning, and the numbers they take.
    std::unordered_map<std::string, std::string> by_name;
    ReviewNumbers numbers;
    for (const ReviewRecord &existing : document_reviews) {
        by_name.emplace(lower(existing.name), existing.number.text);
        numbers.Take(existing.number);
    }

    // The comments filed are refreshed, which tells the markup's listeners
    // of a change: they hear of it once, when the merge is done.
    MarkupChangeBatch one_change;
    const bool configured = TolvarUtils::GetConfig0(model_key) != -1;
    bool asked = false;
    bool accept_clashes = false;
    SheetNames names(manager);
    std::vector<std::string> dropped;
    // Per loaded comment: whether it was filed into the document, and
    // whether the merge gave it a title of its own.
    std::vector<bool> filed(loaded_comments.size(), false), retitled(loaded_comments.size(), false);
    // And the comment it answers as the file gave it (read when filed).
    std::vector<std::string> parents(loaded_comments.size());
    CommentCount count(view, manager, model_key);
    // The comments filed, in the order they were filed, whose display is
    // refreshed once every one is filed (the document read once for all).
    std::vector<TC_Key> filed_keys;
    filed_keys.reserve(loaded_comments.size());
    // The "SheetReviews" of each configuration and container name a
    // comment was found below, opened (made when absent) once.
    std::unordered_map<std::string, TC_Key> sheet_reviews_at;

    // Files one loaded comment under the review numbered target; false
    // when it stays in "Markup" (a clash not accepted, or no number left).
    auto file_comment = [&](size_t index, const std::string &target) {
        const LoadedComment &comment = loaded_comments[index];
        std::string const place = comment.configName + '\n' + comment.containerName;
        auto known_sheet = sheet_reviews_at.find(place);
        TC_Key sheet_reviews = known_sheet == sheet_reviews_at.end() ? -1 : known_sheet->second;
        if (sheet_reviews == -1) {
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
            sheet_reviews_at.emplace(place, sheet_reviews);
        }
        std::string number = comment.comment.text;
        bool clashed = !comment.comment.fits;
        if (!clashed && names.Has(sheet_reviews, comment_name(target, number))) {
            if (ask && !asked) {
                asked = true;
                // Whatever runs while the question waits reads the counter
                // as filed so far.
                count.Flush();
                EString question;
                question.LoadString16(kClashQuestion, RedlineResources());
                accept_clashes = NevraMessageBox(question, platform::ui::kBoxYesNo | platform::ui::kBoxIconQuestion,
                                                 platform::ui::kIdYes) == platform::ui::kIdYes;
            }
            if (!accept_clashes)
                return false;
            clashed = true;
        }
        TC_Key const namesake =
            clashed && comment.comment.fits ? child_named(manager, sheet_reviews, comment_name(target, number)) : -1;
        if (clashed) {
            number = names.NextNumber(sheet_reviews, target);
            if (number.empty())
                return false;
        }
        std::string new_name = comment_name(target, number);
        if (strcasecmp(comment.name.c_str(), new_name.c_str()) != 0) {
            redline_model::OpenSegment open_markup(manager, markup);
            manager->TC_Move_By_Key(comment.key, ".");
            manager->TC_Rename_Segment(comment.name.c_str(), new_name.c_str());
        }

        {
            redline_model::OpenSegment open_target(manager, sheet_reviews);
            manager->TC_Move_By_Key(comment.key, ".");
        }
        names.Moved(sheet_reviews, comment.key);
        FiledOptions options = file_options(manager, comment.key, target);
        // A stored number of the largest int cannot raise the count
        // past it: the comment takes a new one, as a missing one does.
        int const stored = options.number;
        if (stored == -1 || stored == INT_MAX || clashed)
            SetCommentNumber(comment.key, count.Next());
        else
            count.Raise(stored);
        // A reply's title follows its parent's, once every comment is
        // filed (below).
        parents[index] = std::move(options.parent);
        if (parents[index].empty()) {
            // A new title's number is read from the comment counter.
            if (namesake != -1)
                count.Flush();
            retitled[index] = retitle_duplicate(view, comment.key, namesake);
        }
        filed_keys.push_back(comment.key);
        filed[index] = true;
        return true;
    };
    auto file_group = [&](const std::vector<size_t> &group, const std::string &target) {
        for (size_t index : group)
            if (!file_comment(index, target))
                dropped.push_back(loaded_comments[index].name);
    };
    auto take_group = [&](const std::string &number) {
        std::vector<size_t> group;
        auto found = comments_of.find(number);
        if (found != comments_of.end()) {
            group = std::move(found->second);
            comments_of.erase(found);
        }
        return group;
    };

    for (const ReviewRecord &loaded : loaded_reviews) {
        std::string target;
        auto known = by_name.find(lower(loaded.name));
        if (known != by_name.end()) {
            target = known->second;
        } else {
            int const number = numbers.Next();
            if (number < 0)
                continue; // no number left: it goes with "Markup"
            target = std::to_string(number);
            if (loaded.number.text != target) {
                redline_model::OpenSegment open_markup(manager, markup);
                manager->TC_Move_By_Key(loaded.key, ".");
                manager->TC_Rename_Segment(loaded.segmentName.c_str(), ("review" + target).c_str());
            }
            redline_model::OpenSegment open_reviews(manager, reviews);
            manager->TC_Move_By_Key(loaded.key, ".");
        }
        file_group(take_group(loaded.number.text), target);
        by_name.emplace(lower(loaded.name), target);
    }

    // Comments whose review the file does not hold (a file without
    // "Reviews", a name whose review number names none of its reviews):
    // the comments of each such number go under a new review of their own,
    // named as the merge names a new review, in the order the walk found
    // their first comment.
    std::vector<std::string> orphan_numbers;
    std::unordered_set<std::string> orphan_seen;
    for (const LoadedComment &comment : loaded_comments)
        if (comments_of.count(comment.review.text) && orphan_seen.insert(comment.review.text).second)
            orphan_numbers.push_back(comment.review.text);
    for (const std::string &orphan : orphan_numbers) {
        std::vector<size_t> const group = take_group(orphan);
        int const number = numbers.Next();
        if (number < 0) {
            for (size_t index : group)
                dropped.push_back(loaded_comments[index].name);
            continue;
        }
        std::string const target = std::to_string(number);
        {
            redline_model::OpenSegment open_reviews(manager, reviews);
            manager->TC_Open_Segment(("review" + target).c_str());
            manager->TC_Close_Segment();
        }
        file_group(group, target);
    }
    count.Flush();
    RefreshCommentsDisplay(view, filed_keys);
    answer_own_parents(manager, model_key, loaded_comments, filed, parents, retitled);
    manager->TC_Delete_By_Key(markup);

    if (!dropped.empty()) {
        std::string text = "loaded markup: " + std::to_string(dropped.size()) +
                           (dropped.size() == 1 ? " comment was" : " comments were") + " not loaded:";
        constexpr size_t kNamed = 20;
        for (size_t i = 0; i < dropped.size() && i < kNamed; ++i)
            text += " " + dropped[i];
        if (dropped.size() > kNamed)
            text += " and " + std::to_string(dropped.size() - kNamed) + " more";
        if (MessageSink *sink = CurrentMessageSink(platform::current_thread_id()))
            sink->AddMessage(nevraview::kMessageMarkupCommentsDropped, EString(text.c_str()));
        else
            std::fprintf(stderr, "NevraView: %s\n", platform::printable_text(text).c_str());
    }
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

    // Each later review of a name (compared as strcasecmp compares) folds
    // into the first of that name; the first reviews in order, each with
    // its later ones in order, as a comparison of every pair would take
    // them.
    std::unordered_map<std::string, size_t> first_of_name;
    std::vector<std::vector<size_t>> later_of(reviews.size());
    for (size_t b = 0; b < reviews.size(); ++b) {
        std::string key = reviews[b].name;
        for (char &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto const [first, fresh] = first_of_name.emplace(std::move(key), b);
        if (!fresh)
            later_of[first->second].push_back(b);
    }
    // Each comment's review, read once, with its comments in order: a fold
    // changes only the comments of the review it folds.
    std::unordered_map<TC_Key, std::vector<int>> comments_of;
    if (!first_of_name.empty() && first_of_name.size() < reviews.size())
        for (int i = 0; i < comments.Count(); ++i)
            comments_of[ReviewOfComment(view, comments.At(i))].push_back(i);

    for (size_t a = 0; a < reviews.size(); ++a) {
        if (marked[a])
            continue;
        for (size_t b : later_of[a]) {
            if (marked[b])
                continue;
            marked[b] = true;
            const std::string old_prefix = "comment" + reviews[b].number.text + "-";
            const std::string new_prefix = "comment" + reviews[a].number.text + "-";
            auto const of_b = comments_of.find(reviews[b].key);
            if (of_b == comments_of.end())
                continue;
            for (int i : of_b->second) {
                TC_Key comment = comments.At(i);
                if (handled[static_cast<size_t>(i)])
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
                    // One above the highest, or the lowest free number when
                    // the highest is the largest int.
                    number = HighestNumberWithPrefix(new_prefix.c_str(), sheet_reviews);
                    if (number < INT_MAX) {
                        ++number;
                    } else {
                        number = 1;
                        while (number < INT_MAX && has_subsegment(manager, sheet_reviews,
                                                                  new_prefix + std::to_string(number)))
                            ++number;
                    }
                    new_name = new_prefix + std::to_string(number);
                }
                if (strcasecmp(new_name.c_str(), name.c_str()) != 0) {
                    redline_model::OpenSegment open_reviews(manager, sheet_reviews);
                    manager->TC_Rename_Segment(name.c_str(), new_name.c_str());
                }
                set_review_option(manager, comment, reviews[a].number.text);
                if (GetCommentNumber(comment) == -1 || clashed)
                    SetCommentNumber(comment, NextCommentCount(view, false));
            }
        }
    }
    for (size_t b = 0; b < reviews.size(); ++b)
        if (marked[b])
            manager->TC_Delete_By_Key(reviews[b].key);
}
