/*
 * text_path.cpp - the text path record, its builder and entries.
 */
#include "attributes/text_path.h"

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "math/compute_matrix.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// The size passed to the pool must be the one the record was allocated with in the builder. The
// record holds no references to other objects, so the release list goes unused.
void free_text_path(tt_object_header *object, tt_release_list *) { pool_free(sizeof(tt_text_path), object); }

const tt_release_registration text_path_release(TYPE_TEXT_PATH, free_text_path);

tt_object_header *copy_text_path(const tt_object_header *source, tt_object_header *)
{
    // A flat copy is enough because, past the header, the record is three floats. A field that
    // owned memory or a reference would need handling of its own here.
    return static_cast<tt_object_header *>(pool_copy(source, sizeof(tt_text_path)));
}

const tt_attribute_copy_registration text_path_copy(TYPE_TEXT_PATH, copy_text_path);

struct tt_text_path_hooks_registration {
    // Runs during static initialisation and hands the setter to the hook table, so that code which
    // sets the root defaults can call it through the pointer.
    tt_text_path_hooks_registration() { core_hooks.root_defaults.set_text_path = TC_Set_Text_Path; }
};
const tt_text_path_hooks_registration text_path_hooks_registration;

} // namespace

tt_object_header *build_text_path_attribute(tt_segment *segment, tt_object_header *old, const void *data)
{
    const auto *direction = static_cast<const float *>(data);
    // `old` is null when nothing was set before. The comparison is exact, so a direction that
    // differs in the last bit still makes a new record.
    if (const auto *previous = reinterpret_cast<const tt_text_path *>(old))
        if (previous->direction[0] == direction[0] && previous->direction[1] == direction[1] &&
            previous->direction[2] == direction[2])
            return nullptr;
    auto *record = static_cast<tt_text_path *>(pool_alloc_zeroed(sizeof(tt_text_path)));
    record->direction[0] = direction[0];
    record->direction[1] = direction[1];
    record->direction[2] = direction[2];
    // For (3, 4, 0) the stored direction is (0.6, 0.8, 0) and no flag is raised; for (0, 0, 5) it
    // is (0, 0, 1) and both flags are.
    if (direction[2] != 0.0f) {
        record->header.flags |= GEOMETRY_OUT_OF_PLANE;
        // The test spares a walk when the segment is marked already. This builder raises the flag
        // and does not lower it when a later path lies in the plane again.
        if (segment && !(segment->contains & CONTAINS_OUT_OF_PLANE))
            propagate_contains_flags(segment, CONTAINS_OUT_OF_PLANE);
    }
    return &record->header;
}

TC_API void TC_Set_Text_Path(double x, double y, double z)
{
    tt_thread_context *context = enter_routine("Set_Text_Path");
    float direction[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    // A vector that cannot be normalised ends the call here, before a segment is opened or the
    // attribute touched.
    if (!normalize_vector(direction))
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(TYPE_TEXT_PATH, build_text_path_attribute, direction);
}

TC_API void TC_Show_Text_Path(float *x, float *y, float *z)
{
    enter_routine("Show_Text_Path");
    // The lookup hands over a reference, which is released below once the values are read. When
    // nothing is found the caller's variables keep their contents.
    if (tt_object_header *found = find_local_attribute(TYPE_TEXT_PATH, nullptr)) {
        const auto *record = reinterpret_cast<const tt_text_path *>(found);
        if (x)
            *x = record->direction[0];
        if (y)
            *y = record->direction[1];
        if (z)
            *z = record->direction[2];
        release_reference(found);
    }
}
