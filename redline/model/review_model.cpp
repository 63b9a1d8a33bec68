/*
 * review_model.cpp - reads and writes of reviews, comments and the model's
 * comment counters through the calling thread's graphics manager.
 *
 * Each operation opens what it needs by key or by name and closes it
 * before it returns. Where a stored path or a name is followed to a
 * segment, the segment's existence is tested first, so that a path read
 * from a ".markup" file that names nothing answers -1 instead of leaving
 * an empty segment behind.
 */
#include "redline/model/review_model.h"

#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevrautils/ResourceHandleSetter.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/model/comment_texts.h"
#include "redline/model/segment_scopes.h"

namespace {

using redline_model::OpenSegment;
using redline_model::last_component;
using redline_model::open_subsegments;
using redline_model::pathname_of;
using redline_model::utf8;

/* The resource string holding the default title prefix of a comment. */
constexpr unsigned kDefaultTitlePrefix = 33079;

/* The markup item kinds: a comment with a subsegment whose name contains
 * one of these holds markup. */
const char *const kMarkupItemPrefixes[] = {"text_",     "line_",  "arc_",     "circle_",      "rectangle_",
                                           "cloud_",    "curve_", "polyline_", "measurements", "image_"};

/* The segment path names below the open segment, opened for the scope;
 * when open_missing is false a path that names nothing is not opened (and
 * so not made). */
class OpenByName {
public:
    OpenByName(ITolvarManager *manager, const char *path, bool open_missing) : m_Manager(manager)
    {
        if (m_Manager && path && *path && (open_missing || TolvarUtils::SegmentExists(path))) {
            m_Key = m_Manager->TC_KOpen_Segment(path);
            m_Open = true;
        }
    }
    ~OpenByName()
    {
        if (m_Open)
            m_Manager->TC_Close_Segment();
    }
    OpenByName(const OpenByName &) = delete;
    OpenByName &operator=(const OpenByName &) = delete;
    explicit operator bool() const { return m_Open; }
    TC_Key Key() const { return m_Key; }

private:
    ITolvarManager *m_Manager;
    TC_Key m_Key = -1;
    bool m_Open = false;
};

/* The value of one user option of the open segment: the segment is asked
 * for user options at all, their whole text for the name, and only then
 * for the one option. False (value emptied) when it does not set it. */
bool read_option(const char *name, EString &value)
{
    value = EString();
    if (!TolvarUtils::UserOptionExists(name))
        return false;
    return TolvarUtils::GetUserOption(name, value);
}

/* Writes "name=number" on the open segment. */
void write_number_option(ITolvarManager *manager, const char *name, long long number)
{
    EString text;
    text.Format(EString("%s=%lld"), name, number);
    manager->TC_Set_User_Options(text.GetAsUTF8());
}

/* The first text of the open segment, found by a contents search of "."
 * for "text"; false when it holds none. */
bool first_text(ITolvarManager *manager, EString &text)
{
    text = EString();
    manager->TC_Begin_Contents_Search(".", "text");
    EString type;
    TC_Key key = -1;
    bool found = false;
    if (manager->TC_Find_Contents(type, &key)) {
        float x = 0, y = 0, z = 0;
        manager->TC_Show_Text(key, &x, &y, &z, text);
        found = true;
    }
    manager->TC_End_Contents_Search();
    return found;
}

/* The first text of the comment's subsegment name (opened by name, so
 * made empty when missing); false when it holds none. */
bool subsegment_text(TC_Key comment, const char *name, EString &text)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    text = EString();
    OpenSegment open(manager, comment);
    if (!open)
        return false;
    OpenByName sub(manager, name, true);
    return first_text(manager, text);
}

/* Replaces the comment's subsegment name (tested as lower) by one that
 * holds text at the origin and is invisible. */
void set_subsegment_text(TC_Key comment, const char *name, const char *lower, const EString &text)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, comment);
    if (!open)
        return;
    if (TolvarUtils::SegmentExists(lower))
        manager->TC_Delete_Segment(lower);
    OpenByName sub(manager, name, true);
    // Hidden before the text goes in: text put into a hidden segment asks
    // no display to draw.
    manager->TC_Set_Visibility("off");
    manager->TC_Insert_Text(0, 0, 0, text);
}

TC_Key model_key_of(TolvarView *view)
{
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    return model ? model->GetModelKey() : -1;
}

/* A user option of the model segment. */
bool read_model_option(TolvarView *view, const char *name, EString &value)
{
    value = EString();
    OpenSegment open(TolvarUtils::Manager(), model_key_of(view));
    return open && read_option(name, value);
}

/* "seenby" of the comment, empty when absent. */
EString seen_by(TC_Key comment)
{
    EString value;
    OpenSegment open(TolvarUtils::Manager(), comment);
    if (open)
        read_option("seenby", value);
    return value;
}

/* The segment the stored path names below the model segment, -1 when it
 * names nothing. */
TC_Key resolve_stored_path(TolvarView *view, const EString &path)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment model(manager, model_key_of(view));
    if (!model || path.IsEmpty())
        return -1;
    OpenByName target(manager, path.GetAsUTF8(), false);
    return target.Key();
}

} // namespace

platform::ModuleHandle RedlineResources()
{
    static platform::ModuleHandle const module = ResourceHandleSetter::LoadResourceDLL(EString("NevraReviewerRes.dll"));
    return module;
}

/* ---- look-ups ---- */

TC_Key FindPathComponentSegment(const char *prefix, TC_Key root, TC_Key segment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !prefix || !*prefix)
        return -1;
    std::string const path = pathname_of(manager, segment);
    size_t const at = path.find(prefix);
    if (at == std::string::npos)
        return -1;
    size_t const rest = at + std::string(prefix).size();
    size_t const slash = path.find('/', rest);
    if (slash == std::string::npos)
        return -1;
    std::string const name = std::string(prefix) + path.substr(rest, slash - rest);
    OpenSegment open(manager, root);
    if (!open)
        return -1;
    OpenByName component(manager, name.c_str(), false);
    return component.Key();
}

TC_Key ConfigOfSegment(TolvarView *view, TC_Key segment)
{
    TC_Key const model = model_key_of(view);
    if (model == -1)
        return -1;
    TC_Key const configuration = FindPathComponentSegment("config", model, segment);
    return configuration == -1 ? model : configuration;
}

TC_Key SheetOfSegment(TolvarView *view, TC_Key segment)
{
    if (!view)
        return -1;
    TC_Key const container = view->GetActiveSheetKey();
    TC_Key const configuration = ConfigOfSegment(view, container != -1 ? container : segment);
    TC_Key const sheet = FindPathComponentSegment("sheet", configuration, segment);
    return sheet == -1 ? container : sheet;
}

TC_Key FindOwningComment(TC_Key item)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    std::string const path = pathname_of(manager, item);
    size_t const at = path.find("comment");
    if (at == std::string::npos)
        return -1;
    size_t const slash = path.find('/', at);
    std::string const owner = slash == std::string::npos ? path : path.substr(0, slash);
    OpenByName comment(manager, owner.c_str(), false);
    return comment.Key();
}

TC_Key ReviewOfComment(TolvarView *view, TC_Key comment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (comment == -1)
        return -1;
    EString review;
    {
        OpenSegment open(manager, comment);
        if (!open)
            return -1;
        TolvarUtils::GetUserOption("review", review);
    }
    if (review.IsEmpty())
        return -1;
    return resolve_stored_path(view, review);
}

int CollectReviewKeys(TolvarView *view, EDynList &list)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment model(manager, model_key_of(view));
    if (!model)
        return list.Count();
    OpenByName reviews(manager, "Reviews", false);
    if (!reviews)
        return list.Count();
    for (TC_Key key : open_subsegments(manager)) {
        EString path;
        manager->TC_Show_Segment(key, path);
        if (last_component(utf8(path)).find("review") != std::string::npos)
            list.Append(key);
    }
    return list.Count();
}

EString GetReviewerName(TolvarView *view, TC_Key review)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    EString name;
    if (!view)
        return name;
    OpenSegment open(manager, review);
    if (!open)
        return name;
    OpenByName info(manager, "Info", false);
    if (!info)
        return name;
    TC_Key text_key = -1;
    view->FindStringInSegment("NAME-", name, text_key);
    return name;
}

EString GetReviewDisplayName(TolvarView *view, TC_Key review)
{
    EString const name = GetReviewerName(view, review);
    if (!name.IsEmpty())
        return name;
    return EString(last_component(pathname_of(TolvarUtils::Manager(), review)).c_str());
}

TC_Key FindCurrentReview(TolvarView *view)
{
    if (!view || !view->GetTolvarModel())
        return -1;
    EString const me = view->GetReviewInfo()->GetReviewerName();
    EDynList reviews;
    CollectReviewKeys(view, reviews);
    TC_Key found = -1;
    for (int i = 0; i < reviews.Count(); ++i) {
        ITolvarManager *manager = TolvarUtils::Manager();
        OpenSegment open(manager, reviews.At(i));
        if (!open)
            continue;
        OpenByName info(manager, "Info", false);
        if (!info)
            continue;
        EString name;
        TC_Key text_key = -1;
        if (view->FindStringInSegment("NAME-", name, text_key) && name.CompareNoCase(me) == 0)
            found = reviews.At(i);
    }
    return found;
}

bool IsCurrentReviewersComment(TolvarView *view, TC_Key comment)
{
    return ReviewOfComment(view, comment) == FindCurrentReview(view);
}

void CollectReplies(EDynList &list, TolvarView *view, TC_Key comment)
{
    EDynList all;
    NevraCommentHelper::GetAllComments(view, all, false);
    if (all.Count() < 2)
        return;
    // The work lists: each comment that answers another, with its parent.
    std::vector<TC_Key> children, parents;
    for (int i = 0; i < all.Count(); ++i) {
        EString const path = GetCommentParentPath(all.At(i));
        if (path.IsEmpty())
            continue;
        TC_Key const parent = resolve_stored_path(view, path);
        if (parent == -1)
            continue;
        children.push_back(all.At(i));
        parents.push_back(parent);
    }
    // Breadth first from the comment; each reply moves from the work lists
    // into the result, so a cycle of parent paths ends.
    int const first = list.Count();
    TC_Key current = comment;
    for (int next = first;; ++next) {
        for (size_t i = 0; i < children.size();) {
            if (parents[i] == current && children[i] != comment) {
                list.Append(children[i]);
                children.erase(children.begin() + static_cast<ptrdiff_t>(i));
                parents.erase(parents.begin() + static_cast<ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (next >= list.Count())
            break;
        current = list.At(next);
    }
}

int NumberAfterPrefix(TC_Key segment, const char *prefix)
{
    if (segment == -1 || !prefix)
        return 0;
    std::string const path = pathname_of(TolvarUtils::Manager(), segment);
    return NumberAfterPrefixInName(EString(last_component(path).c_str()), EString(prefix));
}

int HighestNumberWithPrefix(const char *prefix, TC_Key segment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!prefix)
        return 0;
    std::vector<TC_Key> keys;
    {
        OpenSegment open(manager, segment);
        if (!open)
            return 0;
        keys = open_subsegments(manager);
    }
    int highest = 0;
    for (TC_Key key : keys) {
        EString path;
        manager->TC_Show_Segment(key, path);
        int number = 0;
        if (NumberFollowingPrefix(EString(last_component(utf8(path)).c_str()), EString(prefix), number) &&
            number > highest)
            highest = number;
    }
    return highest;
}

/* ---- comment accessors ---- */

int GetCommentNumber(TC_Key comment)
{
    OpenSegment open(TolvarUtils::Manager(), comment);
    EString value;
    if (!open || !read_option("commentnumber", value) || value.IsEmpty())
        return -1;
    return value.GetAsInt();
}

void SetCommentNumber(TC_Key comment, int number)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, comment);
    if (open)
        write_number_option(manager, "commentnumber", number);
}

EString GetCommentParentPath(TC_Key comment)
{
    OpenSegment open(TolvarUtils::Manager(), comment);
    EString value;
    if (open)
        read_option("parentpath", value);
    return value;
}

void SetCommentParentPath(TC_Key comment, const EString &path)
{
    OpenSegment open(TolvarUtils::Manager(), comment);
    if (open)
        TolvarUtils::SetUserOptionText("parentpath", path);
}

EString GetCommentTitle(TC_Key comment)
{
    EString title;
    if (subsegment_text(comment, "Title", title))
        return title;
    std::string const name = last_component(pathname_of(TolvarUtils::Manager(), comment));
    if (name.empty())
        return EString();
    size_t const dash = name.find('-');
    EString prefix;
    prefix.LoadString16(kDefaultTitlePrefix, RedlineResources());
    return prefix + (dash == std::string::npos ? "" : name.substr(dash + 1).c_str());
}

void SetCommentTitle(TC_Key comment, const EString &text) { set_subsegment_text(comment, "Title", "title", text); }

EString GetCommentDescription(TC_Key comment)
{
    EString description;
    if (subsegment_text(comment, "Description", description))
        return description;
    return EString(" ");
}

void SetCommentDescription(TC_Key comment, const EString &text)
{
    set_subsegment_text(comment, "Description", "description", text);
}

EString GetCommentDateText(TC_Key comment)
{
    OpenSegment open(TolvarUtils::Manager(), comment);
    EString value;
    if (!open || !read_option("datetime", value))
        return EString();
    return CommentDateTextOf(value);
}

void SetCommentDateTime(TC_Key comment, int64_t seconds)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, comment);
    if (open)
        manager->TC_Set_User_Options(CommentDateTimeOption(seconds).GetAsUTF8());
}

int CommentAcceptedState(TC_Key comment)
{
    OpenSegment open(TolvarUtils::Manager(), comment);
    EString value;
    if (!open || !read_option("accepted", value))
        return 0;
    return AcceptedStateOfText(value);
}

bool IsCommentSeenByMe(TolvarView *view, TC_Key comment)
{
    if (!view)
        return false;
    return SeenByHasName(seen_by(comment), view->GetReviewInfo()->GetReviewerName());
}

void MarkCommentSeen(TolvarView *view, TC_Key comment)
{
    if (!view)
        return;
    EString const old = seen_by(comment);
    EString const name = view->GetReviewInfo()->GetReviewerName();
    if (SeenByHasName(old, name))
        return;
    OpenSegment open(TolvarUtils::Manager(), comment);
    if (open)
        TolvarUtils::SetUserOptionText("seenby", SeenByWithName(old, name));
}

void ClearSeenBy(TC_Key comment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, comment);
    if (open && TolvarUtils::UserOptionExists("seenby"))
        manager->TC_UnSet_One_User_Option("seenby");
}

bool CommentHasSavedView(TC_Key comment)
{
    EString text;
    return subsegment_text(comment, "Camera", text);
}

bool CommentHasIcon(TC_Key comment)
{
    OpenSegment open(TolvarUtils::Manager(), comment);
    return open && TolvarUtils::SegmentExists("icon");
}

bool IsCommentEmpty(TC_Key comment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    std::vector<TC_Key> items;
    {
        OpenSegment open(manager, comment);
        if (!open)
            return true;
        items = open_subsegments(manager);
    }
    for (TC_Key item : items) {
        EString path;
        manager->TC_Show_Segment(item, path);
        std::string const name = last_component(utf8(path));
        for (const char *prefix : kMarkupItemPrefixes) {
            if (name.find(prefix) != std::string::npos)
                return false;
        }
    }
    EString const description = GetCommentDescription(comment);
    return description.IsEmpty() || description.CompareNoCase(EString(" ")) == 0;
}

/* ---- counters ---- */

int NextCommentCount(TolvarView *view, bool peek)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, model_key_of(view));
    if (!open)
        return 1;
    EString value;
    int const count = read_option("commentcount", value) && !value.IsEmpty() ? value.GetAsInt() : 1;
    if (!peek)
        write_number_option(manager, "commentcount", static_cast<long long>(count) + 1);
    return count;
}

void RaiseCommentCount(TolvarView *view, int n)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, model_key_of(view));
    if (!open)
        return;
    EString value;
    int const stored = read_option("commentcount", value) && !value.IsEmpty() ? value.GetAsInt() : 1;
    if (n >= stored)
        write_number_option(manager, "commentcount", static_cast<long long>(n) + 1);
}

int NextTopCommentNumber(TolvarView *view)
{
    EString value;
    int number = 0;
    if (read_model_option(view, "topcommentcount", value) && !value.IsEmpty())
        number = value.GetAsInt();
    else
        number = NextCommentCount(view, true) - 1;
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, model_key_of(view));
    if (open)
        write_number_option(manager, "topcommentcount", static_cast<long long>(number) + 1);
    return number;
}

void RefreshNextCommentNumber(TolvarView *view)
{
    if (!view)
        return;
    ViewReviewState &state = view->GetReviewState();
    if (state.currentReviewNumber == 0) {
        state.commentNumber = 0;
        return;
    }
    ITolvarManager *manager = TolvarUtils::Manager();
    TC_Key reviews = -1;
    {
        OpenSegment container(manager, state.containerKey);
        if (container) {
            OpenByName sheet_reviews(manager, "SheetReviews", false);
            reviews = sheet_reviews.Key();
        }
    }
    EString prefix;
    prefix.Format(EString("comment%d-"), state.currentReviewNumber);
    state.commentNumber = reviews == -1 ? 0 : HighestNumberWithPrefix(prefix.GetAsUTF8(), reviews);
}

EString RelativeSegmentPath(TolvarModel *model, TC_Key key)
{
    // Names dropped from the front: the leading "/" ends the empty name
    // before the first, then the two names above the model segment of an
    // ordinary document.
    constexpr int kDroppedSeparators = 3;
    EString const none(" ");
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!model || !manager || key == -1 || !TolvarUtils::IsValidSegmentKey(key))
        return none;
    std::string rest = pathname_of(manager, key);
    for (int i = 0; i < kDroppedSeparators; ++i) {
        size_t const slash = rest.find('/');
        // Fewer than three names: what would be left names a segment
        // above or beside the model segment, not this one.
        if (slash == std::string::npos)
            return none;
        rest.erase(0, slash + 1);
    }
    if (rest.empty())
        return none;
    if (model->IsAlbum())
        rest.insert(0, "../");
    return EString(rest.c_str());
}
