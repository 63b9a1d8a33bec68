/*
 * segment_scopes.h - what the model's and the display's operations share
 * when they work on the scene through the thread's graphics manager: a
 * segment opened by key for a scope, a key's pathname and its last name,
 * and the UTF-8 form of a text.
 * Internal to redline/model.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EString.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevrautils/TolvarUtils.h"

namespace redline_model {

/* Whether key names a segment: in one core call where the viewer's own
 * manager answers it (a merge opens each comment it files by key more than
 * once), else by the key's type. */
inline bool segment_key(TC_Key key)
{
    return key != -1 && (EDbEnSegment::IsKnownSegmentKey(key) || TolvarUtils::IsValidSegmentKey(key));
}

inline std::string utf8(const EString &text)
{
    const char *p = text.GetAsUTF8();
    return p ? p : "";
}

/* The full pathname of a segment key, or of the segment holding a
 * geometry key; empty for a key that names nothing. */
inline std::string pathname_of(ITolvarManager *manager, TC_Key key)
{
    if (!manager || key == -1)
        return std::string();
    EString path;
    if (segment_key(key)) {
        manager->TC_Show_Segment(key, path);
        return utf8(path);
    }
    EString status;
    manager->TC_Show_Key_Status(key, status);
    if (status.CompareNoCase(EString("invalid")) == 0 || status.IsEmpty())
        return std::string();
    TC_Key const owner = manager->TC_KShow_Owner_By_Key(key);
    if (owner == -1 || !TolvarUtils::IsValidSegmentKey(owner))
        return std::string();
    manager->TC_Show_Segment(owner, path);
    return utf8(path);
}

/* What follows the last "/" of a pathname (all of it when there is none). */
inline std::string last_component(const std::string &path)
{
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* The keys of the open segment's direct subsegments, in the scene's
 * order. */
inline std::vector<TC_Key> open_subsegments(ITolvarManager *manager)
{
    std::vector<TC_Key> keys;
    manager->TC_Begin_Contents_Search(".", "subsegments");
    EString type;
    TC_Key key = -1;
    while (manager->TC_Find_Contents(type, &key))
        keys.push_back(key);
    manager->TC_End_Contents_Search();
    return keys;
}

/* The segment of key opened on the manager for the scope (nothing for a
 * key that names no segment). */
class OpenSegment {
public:
    OpenSegment(ITolvarManager *manager, TC_Key key) : m_Manager(manager)
    {
        if (m_Manager && segment_key(key)) {
            m_Manager->TC_Open_Segment_By_Key(key);
            m_Open = true;
        }
    }
    ~OpenSegment()
    {
        if (m_Open)
            m_Manager->TC_Close_Segment();
    }
    OpenSegment(const OpenSegment &) = delete;
    OpenSegment &operator=(const OpenSegment &) = delete;
    explicit operator bool() const { return m_Open; }

private:
    ITolvarManager *m_Manager;
    bool m_Open = false;
};

} // namespace redline_model
