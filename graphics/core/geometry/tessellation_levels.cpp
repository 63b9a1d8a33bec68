/*
 * tessellation_levels.cpp - the cylinder and sphere tessellation levels an
 * item's owner segment sets in its own rendering-options record, for the
 * shell conversion (shell_conversion.h). Kept apart from the conversion
 * because the rendering-options words and the level-of-detail record share
 * names.
 */
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/net_lookup.h"
#include "attributes/rendering_options.h"
#include "database/segments.h"
#include "geometry/shell_conversion.h"

static_assert(TESSELLATION_SLOTS == TESSELLATION_LEVEL_LIMIT, "a record holds every level a conversion reads");

int32_t owner_tessellation_levels(const tt_object_header *item, int32_t *levels)
{
    if (!item)
        return 0;
    tt_segment *owner = as_segment(item->owner);
    if (!owner)
        return 0;
    tt_object_header *record = find_segment_attribute(owner, TYPE_RENDERING_OPTIONS, false);
    if (!record)
        return 0;
    const tt_rendering_options *options = rendering_options_of(record);
    const bool sphere = item->type == TYPE_SPHERE;
    const uint32_t kind = sphere ? TESSELLATE_SPHERE : TESSELLATE_CYLINDER;
    int32_t count = 0;
    if ((options->group_value & RO_GROUP_TESSELLATION) && (options->tessellation_mask & kind)) {
        std::memcpy(levels, sphere ? options->sphere_levels : options->cylinder_levels,
                    sizeof(int32_t) * TESSELLATION_LEVEL_LIMIT);
        count = TESSELLATION_LEVEL_LIMIT;
    }
    release_reference(record);
    return count;
}
