/*
 * segment_scopes.h - what the model's and the display's operations share
 * when they work on the scene through the thread's graphics manager: a
 * segment opened by key for a scope, and the UTF-8 form of a text.
 * Internal to redline/model.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/manager/EString.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevrautils/TolvarUtils.h"

namespace redline_model {

inline std::string utf8(const EString &text)
{
    const char *p = text.GetAsUTF8();
    return p ? p : "";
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
        if (m_Manager && key != -1 && TolvarUtils::IsValidSegmentKey(key)) {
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
