/*
 * clip_region.cpp - the clip region record, its builder and entries.
 */
#include "attributes/clip_region.h"

#include <cstring>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "database/copy.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Keeps the clip region attribute, from setting it to reading it back. The set entry checks its
// arguments, packs them into a request and hands build_clip_region to the attribute store, which
// yields a new record with its own pool copy of the points. Static registration objects give the
// runtime the matching release and copy functions. Both show entries share one reader, which
// borrows the local record and releases its reference when done.
constexpr size_t POINT_BYTES = 3 * sizeof(float);

void free_clip_region(tt_object_header *object, tt_release_list *)
{
    auto *record = reinterpret_cast<tt_clip_region *>(object);
    // The size freed is computed from point_count, so the count must still be the one the array
    // was allocated with.
    if (record->points)
        pool_free(POINT_BYTES * static_cast<size_t>(record->point_count), record->points);
    pool_free(sizeof(tt_clip_region), object);
}

const tt_release_registration clip_region_release(TYPE_CLIP_REGION, free_clip_region);

/* The copy owns its points. */
tt_object_header *copy_clip_region(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_clip_region *>(source);
    auto *copy = static_cast<tt_clip_region *>(pool_copy(source, sizeof(tt_clip_region)));
    // The block copy carries the source's pointer along; it must be replaced here, or both records
    // would free the same array.
    copy->points =
        copy_pool_array(from->points, 3 * static_cast<size_t>(from->point_count > 0 ? from->point_count : 0));
    // Without an array the count drops to 0, so that later readers and the release function never
    // size anything from a missing array.
    if (!copy->points)
        copy->point_count = 0;
    return &copy->header;
}
const tt_attribute_copy_registration clip_region_copy(TYPE_CLIP_REGION, copy_clip_region);

/* The local region's fields, written to the outputs given. */
void show_region(const char *routine, int32_t *loops, int32_t *count, float *points, char *options)
{
    enter_routine(routine);
    tt_object_header *found = find_local_attribute(TYPE_CLIP_REGION, nullptr);
    if (!found)
        return;
    const auto *record = reinterpret_cast<const tt_clip_region *>(found);
    if (loops)
        *loops = record->point_count > 0 ? 1 : 0;
    if (count)
        *count = record->point_count;
    if (points && record->points)
        std::memcpy(points, record->points, POINT_BYTES * static_cast<size_t>(record->point_count));
    if (options) {
        const char *text = (record->flags & CLIP_REGION_WORLD_SPACE) ? "world space" : "";
        copy_result_string(options, text, static_cast<int32_t>(std::strlen(text)), -1);
    }
    release_reference(found);
}

} // namespace

uint32_t parse_clip_region_options(const char *options)
{
    if (!options)
        return 0;
    while (*options == ' ')
        ++options;
    const bool w = options[0] == 'w' || options[0] == 'W';
    // The second character is read only after a "w" matched, so an empty text is not read past its
    // end. "World" and "wo" give the flag, "w" alone gives 0.
    const bool o = w && (options[1] == 'o' || options[1] == 'O');
    return o ? CLIP_REGION_WORLD_SPACE : 0;
}

tt_object_header *build_clip_region(tt_segment *, tt_object_header *, const void *data)
{
    const auto *request = static_cast<const tt_clip_region_request *>(data);
    auto *record = static_cast<tt_clip_region *>(pool_alloc_zeroed(sizeof(tt_clip_region)));
    record->point_count = request->point_count;
    record->points = static_cast<float *>(
        pool_copy(request->points, POINT_BYTES * static_cast<size_t>(request->point_count)));
    record->flags = request->flags;
    return &record->header;
}

TC_API void TC_Set_Polygonal_Clip_Region(int32_t count, const float *points, const char *options)
{
    tt_thread_context *context = enter_routine("Set_Polygonal_Clip_Region");
    // A negative count would size the copy of the points from it.
    if (count < 0 || (count > 0 && !points))
        return;
    // A count of 0 is accepted and stores a region without points, which the show entries report
    // as 0 loops.
    const tt_clip_region_request request{count, count > 0 ? points : nullptr, parse_clip_region_options(options)};
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(TYPE_CLIP_REGION, build_clip_region, &request);
}

TC_API void TC_Show_Clip_Region(int32_t *loops, int32_t *count, float *points, char *options)
{
    show_region("Show_Clip_Region", loops, count, points, options);
}

TC_API void TC_Show_Clip_Region_Size(int32_t *loops, int32_t *count, char *options)
{
    // Passing null for the points leaves out the copy, so a caller can learn the count before
    // providing the array.
    show_region("Show_Clip_Region_Size", loops, count, nullptr, options);
}
