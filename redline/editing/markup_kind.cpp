/*
 * markup_kind.cpp - markup kinds from segment names.
 */
#include "redline/editing/markup_kind.h"

#include <cctype>
#include <cstdlib>

namespace {

bool contains(std::string const &text, char const *part) { return text.find(part) != std::string::npos; }

std::string last_name(std::string const &pathname)
{
    size_t const slash = pathname.rfind('/');
    return slash == std::string::npos ? pathname : pathname.substr(slash + 1);
}

// A part matches anywhere in the name, not only at its start. Two rows may share an editor type,
// as rectangle and polyline do with 3.
struct ItemName {
    char const *part;
    int32_t kind;
    int32_t editor;
};

/* Tested in this order; the first match counts. "polyline_" comes before
 * "line_", which it contains. */
constexpr ItemName kItemNames[] = {
    {"text_", kKindText, 6},         {"cloud_", kKindCloud, 5},  {"circle_", kKindCircle, 1},
    {"rectangle_", kKindRectangle, 3}, {"arc_", kKindArc, 2},    {"polyline_", kKindPolyline, 3},
    {"line_", kKindLine, 0},         {"curve_", kKindCurve, 4},
};

/* Tested when no item name matched; a later match overrides an earlier. */
constexpr ItemName kOtherNames[] = {
    {"icon", kKindIcon, 7},
    {"measurements", kKindDimension, 8},
    {"image_", kKindImage, 9},
};

} // namespace

// Precedence is comment names, then item names, then the other names, so a name holding "comment"
// never sets editor_type.
int32_t MarkupKindOfPath(std::string const &pathname, int32_t *editor_type, TC_Key owning_comment)
{
    std::string name = last_name(pathname);
    // Only the last name is tested below, so the ancestor is appended to it to let the kOtherNames
    // search see a pick deeper inside "measurements".
    if (contains(pathname, "/measurements"))
        name += "measurements";
    size_t const comment = name.find("comment");
    if (comment != std::string::npos) {
        // 7 is the length of "comment": "comment12" gives 12, "comment_3" gives -1, and "comment"
        // with no digits after it gives 0, the same as kKindNone.
        size_t const after = comment + 7;
        if (after < name.size() && name[after] == '_')
            return kKindCommentUnderscore;
        return static_cast<int32_t>(std::atoi(name.c_str() + after));
    }
    if (owning_comment != -1) {
        for (ItemName const &item : kItemNames) {
            if (contains(name, item.part)) {
                if (editor_type)
                    *editor_type = item.editor;
                return item.kind;
            }
        }
    }
    int32_t kind = kKindNone;
    // No early return here: with both "icon" and "measurements" in the name, the kind ends as
    // kKindDimension and the editor type as 8.
    for (ItemName const &other : kOtherNames) {
        if (contains(name, other.part)) {
            kind = other.kind;
            if (editor_type)
                *editor_type = other.editor;
        }
    }
    return kind;
}

void MarkupPickIndices(std::string const &pathname, int32_t kind, int *item_index, int *owner_index)
{
    int w = 1, a = 2;
    if (kind == kKindIcon) {
        w = 2;
    } else if (kind == kKindDimension) {
        // Walk the names up from the picked segment to "measurements".
        size_t end = pathname.size();
        while (end > 0) {
            // end is the slash found last, so the search starts one before it to reach the next
            // name up.
            size_t const slash = pathname.rfind('/', end - 1);
            size_t const start = slash == std::string::npos ? 0 : slash + 1;
            if (contains(pathname.substr(start, end - start), "measurements"))
                break;
            ++w;
            ++a;
            if (slash == std::string::npos)
                break;
            end = slash;
        }
        // Takes back one step, as both start one too high for this walk. For
        // "comment5/measurements/dim/seg", "seg" and "dim" raise them to 3 and 4, giving 2 and 3.
        --w;
        --a;
    }
    *item_index = w;
    *owner_index = a;
}

bool MarkupItemOfKeys(TC_Key const *keys, int count, std::string const &pathname, int32_t kind, TC_Key *item,
                      TC_Key *owner)
{
    int w = 1, a = 2;
    MarkupPickIndices(pathname, kind, &w, &a);
    // Both indices are checked before either output is written, so a failed call leaves the
    // caller's keys unchanged.
    if (!keys || w < 0 || a < 0 || w >= count || a >= count)
        return false;
    *item = keys[w];
    *owner = keys[a];
    return true;
}
