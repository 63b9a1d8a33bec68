/*
 * review_info.cpp - the reviewer's identity from the profile, the key list
 * and the collection of a document's comments through the calling thread's
 * graphics manager.
 *
 * The comment collection opens each segment it walks by key and closes it
 * again, and ends each contents search it begins, so the open-segment
 * stack is as the caller left it.
 */
#include "platform/nevraview/review_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/config/config.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/documents.h"
#include "platform/thread/thread.h"

namespace {

EString profile_value(char const *key)
{
    std::string const value = platform::config::get_profile_string("Reviewer", key);
    return EString(value.c_str());
}

/* The last component of a segment's pathname. */
EString last_component(ITolvarManager *manager, TC_Key key)
{
    EString path;
    manager->TC_Show_Segment(key, path);
    int const slash = path.ReverseFind(EString("/"));
    return slash < 0 ? path : path.Mid(slash + 1);
}

/* The segments directly below owner whose last name component contains
 * word (case-sensitive: the core answers names in lower case), in the
 * scene's order. */
std::vector<TC_Key> subsegments_named(ITolvarManager *manager, TC_Key owner, char const *word)
{
    std::vector<TC_Key> found;
    EString const wanted(word);
    manager->TC_Open_Segment_By_Key(owner);
    manager->TC_Begin_Contents_Search(".", "segments");
    EString type;
    TC_Key key = -1;
    std::vector<TC_Key> all;
    while (manager->TC_Find_Contents(type, &key))
        all.push_back(key);
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    for (TC_Key k : all) {
        if (last_component(manager, k).Find(wanted) >= 0)
            found.push_back(k);
    }
    return found;
}

/* Appends the comments of the "SheetReviews" directly below container. */
void append_comments_of(ITolvarManager *manager, TC_Key container, EDynList &list)
{
    for (TC_Key reviews : subsegments_named(manager, container, "sheetreviews")) {
        for (TC_Key comment : subsegments_named(manager, reviews, "comment"))
            list.Append(comment);
    }
}

} // namespace

/* ---- NevraReviewInfo ---- */

EString NevraReviewInfo::GetReviewerName() const
{
    EString const named = profile_value("Name");
    if (!named.IsEmpty())
        return named;
    // The login name: the password database's entry of the process's user,
    // else what the environment says.
    std::string login;
    if (passwd const *entry = getpwuid(geteuid()); entry && entry->pw_name)
        login = entry->pw_name;
    if (login.empty()) {
        char const *user = std::getenv("USER");
        login = user ? user : "";
    }
    return EString(login.c_str());
}
EString NevraReviewInfo::GetPhone() const { return profile_value("Phone"); }
EString NevraReviewInfo::GetEMail() const { return profile_value("EMail"); }
EString NevraReviewInfo::GetReviewID() const { return profile_value("ReviewID"); }
EString NevraReviewInfo::GetStampDir() const { return profile_value("StampDir"); }

/* ---- EDynList ---- */

EDynList::~EDynList() { std::free(m_buffer); }

bool EDynList::Append(TC_Key key)
{
    if (m_count == m_capacity) {
        int const capacity = m_capacity + 16;
        void *grown = std::realloc(m_buffer, sizeof(TC_Key) * static_cast<size_t>(capacity));
        if (!grown)
            return false;
        m_buffer = static_cast<TC_Key *>(grown);
        m_capacity = capacity;
    }
    m_buffer[m_count++] = key;
    return true;
}

void EDynList::RemoveAt(int index)
{
    if (index < 0 || index >= m_count)
        return;
    for (int i = index + 1; i < m_count; ++i)
        m_buffer[i - 1] = m_buffer[i];
    --m_count;
}

bool EDynList::Contains(TC_Key key) const
{
    for (int i = 0; i < m_count; ++i) {
        if (m_buffer[i] == key)
            return true;
    }
    return false;
}

/* ---- NevraCommentHelper ---- */

int NevraCommentHelper::GetAllComments(TolvarView *view, EDynList &list, bool)
{
    ITolvarManager *manager = CurrentGraphicsManager(platform::current_thread_id());
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    if (!manager || !model)
        return list.Count();
    TC_Key const model_key = model->GetModelKey();
    if (model_key == -1)
        return list.Count();
    std::vector<TC_Key> configurations = subsegments_named(manager, model_key, "config");
    if (configurations.empty())
        configurations.push_back(model_key);
    std::vector<TC_Key> sheets;
    for (TC_Key configuration : configurations) {
        for (TC_Key sheet : subsegments_named(manager, configuration, "sheet")) {
            // A configuration's own comments segment is no sheet.
            if (last_component(manager, sheet).Find(EString("sheetreviews")) < 0)
                sheets.push_back(sheet);
        }
    }
    for (TC_Key sheet : sheets)
        append_comments_of(manager, sheet, list);
    TC_Key const container = view->GetActiveSheetKey();
    bool seen = false;
    for (TC_Key sheet : sheets)
        seen = seen || sheet == container;
    if (container != -1 && !seen)
        append_comments_of(manager, container, list);
    return list.Count();
}

/* ---- the frame's answer to a comment properties request ---- */

intptr_t ViewerFrame::TakeCommentPropertiesRequest(CommentPropertiesRequest *request)
{
    if (!request)
        return 0;
    CommentRequest record;
    record.key = request->key;
    if (ECommentInfo const *info = request->info) {
        record.has_info = true;
        record.line_weight = info->lineWeight;
        record.color = info->color;
        char const *name = info->fontName.GetAsUTF8();
        record.font_name = name ? name : "";
        record.font_size = info->fontSize;
        record.font_effects = info->fontEffects;
    }
    mCommentRequests.push_back(std::move(record));
    delete request;
    return 1;
}
