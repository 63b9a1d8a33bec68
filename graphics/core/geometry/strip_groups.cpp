/*
 * strip_groups.cpp - face keys of strip grouping (see strip_groups.h).
 */
#include "geometry/strip_groups.h"

#include "database/geometry_words.h"
#include "runtime/world.h"

// Reduces a face to the attributes that decide its strip set and compares such keys. Keys start
// zeroed, so an absent array gives equal values instead of splitting groups. In group_insert a
// join test like face_key_joins is tried at each head first, and face_key_less only steers the
// descent when it refuses.
tt_face_key face_key_of(const tt_shell *shell, int32_t face)
{
    tt_face_key key{};
    if (!shell || !shell->face.flags || face < 0 || face >= shell->face_count)
        return key;
    size_t f = static_cast<size_t>(face);
    const tt_face_attributes &a = shell->face;
    key.flags = static_cast<uint16_t>(a.flags[f] & 0xFF);
    if (a.colors) {
        key.color[0] = a.colors[3 * f];
        key.color[1] = a.colors[3 * f + 1];
        key.color[2] = a.colors[3 * f + 2];
    }
    if (a.indices)
        key.color_index = a.indices[f];
    if (a.patterns)
        key.pattern = a.patterns[f];
    if (a.regions)
        key.region = a.regions[f];
    return key;
}

bool face_keys_equal(const tt_face_key &a, const tt_face_key &b)
{
    return a.flags == b.flags && a.region == b.region && a.pattern == b.pattern && a.color_index == b.color_index &&
           a.color[0] == b.color[0] && a.color[1] == b.color[1] && a.color[2] == b.color[2];
}

bool face_key_joins(const tt_face_key &run, const tt_face_key &head, bool region_tristrips)
{
    if (run.flags != head.flags)
        return false;
    // Flags are equal by now, so testing the run's alone covers both. With the option off, two
    // faces with no bit but FACE_TAG_NONE join across regions 3 and 7; any further bit keeps them
    // apart.
    if (run.region != head.region && ((run.flags & ~FACE_TAG_NONE) != 0 || region_tristrips))
        return false;
    if ((run.flags & FACE_PATTERN) && run.pattern != head.pattern)
        return false;
    if ((run.flags & FACE_INDEX) && run.color_index != head.color_index)
        return false;
    if ((run.flags & FACE_COLOR) &&
        (run.color[0] != head.color[0] || run.color[1] != head.color[1] || run.color[2] != head.color[2]))
        return false;
    return true;
}

bool face_key_less(const tt_face_key &a, const tt_face_key &b)
{
    if (a.flags != b.flags)
        return a.flags < b.flags;
    if (a.region != b.region)
        return a.region < b.region;
    if (a.pattern != b.pattern)
        return a.pattern < b.pattern;
    if (a.color_index != b.color_index)
        return a.color_index < b.color_index;
    for (int k = 0; k < 3; ++k)
        if (a.color[k] != b.color[k])
            return a.color[k] < b.color[k];
    // Equal keys are not less than each other, which keeps the order strict; group_insert then
    // sends a refused node with such a key to the right.
    return false;
}

bool region_tristrips_on()
{
    tt_world *world = _TOLVAR;
    return world && (world->system_flags & SYSTEM_REGION_TRISTRIPS);
}
