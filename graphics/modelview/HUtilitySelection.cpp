/*
 * HUtilitySelection.cpp - picking the object under the cursor into a
 * view's selection set (see HUtility.h): UnwindIncludes,
 * SelectUnderCursor and SmartSelectUnderCursor.
 *
 * They read the core's current selection event: its element and its key
 * path, innermost first (the item, its segments up to an included segment,
 * the include, the including segment, and so on up to the topmost segment
 * below the world root). A user key in the path is local to the segment
 * that owns it, which is the path element after it; the topmost element
 * is owned by the world root.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HSelectionSet.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/modelview/selection_support.h"

using namespace selection_support;

namespace {

/* The current selection event's key path, innermost first; empty without
 * an event. The vector holds exactly the keys the core wrote. */
std::vector<TC_Key> selection_key_path()
{
    int32_t count = 0;
    TC_Show_Selection_Keys_Count(&count);
    if (count <= 0)
        return {};
    std::vector<TC_Key> keys(static_cast<size_t>(count), -1);
    int32_t written = 0;
    TC_Show_Selection_Keys(&written, keys.data());
    keys.resize(static_cast<size_t>(std::clamp(written, 0, count)));
    return keys;
}

/* The type of path element `i`. A user key is typed with the segment that
 * owns it open: the next element of the path, or the world root for the
 * last element, which has no next one. */
std::string path_element_type(std::vector<TC_Key> const &path, size_t i)
{
    TC_Key const key = path[i];
    if (key < 0)
        return key_type(key);
    if (i + 1 < path.size())
        TC_Open_Segment_By_Key(path[i + 1]);
    else
        TC_Open_Segment("/");
    std::string type = key_type(key);
    TC_Close_Segment();
    return type;
}

bool is_include_type(std::string const &type)
{
    return type.find("include") != std::string::npos;
}

/* Selects at (x, y) of the view's display below "./scene/overwrite" of its
 * view segment. On a hit, answers the element's key (a user key replaced
 * by its internal key, read with the element's segment open); -1 for no
 * hit. */
TC_Key select_element(HBaseView *view, float x, float y, std::vector<TC_Key> &path)
{
    if (!view || view->GetViewKey() == -1)
        return -1;
    TC_Open_Segment_By_Key(view->GetViewKey());
    int32_t const hits = TC_Compute_Selection(".", "./scene/overwrite", "v", x, y);
    TC_Close_Segment();
    if (hits <= 0)
        return -1;
    TC_Key key = -1;
    TC_Show_Selection_Element(&key, nullptr, nullptr, nullptr);
    path = selection_key_path();
    if (key >= 0 && path.size() > 1) {
        TC_Open_Segment_By_Key(path[1]);
        TC_Key const original = TC_KShow_Original_Key(key);
        TC_Close_Segment();
        if (original != -1)
            key = original;
    }
    return key;
}

} // namespace

void HUtility::UnwindIncludes(TC_Key &key)
{
    std::vector<TC_Key> const path = selection_key_path();
    bool first = true;
    for (size_t i = path.size(); i-- > 0;) {
        if (!is_include_type(path_element_type(path, i)))
            continue;
        if (first)
            first = false;  // the include that brings the scene in
        else if (i > 0)
            key = path[i - 1];
    }
}

TC_Key HUtility::SelectUnderCursor(HBaseView *view, float x, float y, bool select, bool deselect)
{
    std::vector<TC_Key> path;
    TC_Key key = select_element(view, x, y, path);
    if (key == -1)
        return -1;
    UnwindIncludes(key);
    HSelectionSet *set = view->GetSelection();
    if (select && set) {
        if (deselect) {
            if (set->IsSelected(key))
                set->DeSelect(key, true);
        } else if (!set->IsSelected(key)) {
            set->Select(key, "", -1, -1, true);
        }
    }
    return key;
}

TC_Key HUtility::SmartSelectUnderCursor(HBaseView *view, float x, float y, bool select, bool deselect)
{
    std::vector<TC_Key> path;
    TC_Key key = select_element(view, x, y, path);
    if (key == -1)
        return -1;
    if (key_status(key) == "invalid" && path.size() > 1) {
        TC_Open_Segment_By_Key(path[1]);
        TC_Key const original = TC_KShow_Original_Key(key);
        TC_Close_Segment();
        if (original != -1)
            key = original;
    }
    HSelectionSet *set = view->GetSelection();
    if (select && set) {
        std::vector<long> includes;
        for (size_t i = path.size(); i-- > 0;)
            if (is_include_type(path_element_type(path, i)))
                includes.push_back(path[i]);
        int const count = int(includes.size());
        long *keys = includes.empty() ? nullptr : includes.data();
        if (deselect) {
            if (set->IsSelected(key, count, keys))
                set->DeSelect(key, count, keys, true);
        } else if (!set->IsSelected(key, count, keys)) {
            set->Select(key, count, keys, true);
        }
    }
    return key;
}
