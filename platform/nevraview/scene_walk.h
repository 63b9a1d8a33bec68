/*
 * scene_walk.h - what the viewer's scene walks share: the segments
 * directly below the open segment of the thread's graphics manager.
 * Internal to platform/nevraview.
 */
#pragma once

#include <vector>

#include "graphics/manager/EString.h"
#include "graphics/manager/ITolvarManager.h"

namespace nevraview {

/* The segments directly below the open segment, in their order. */
inline std::vector<TC_Key> subsegments(ITolvarManager *manager)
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

} // namespace nevraview
