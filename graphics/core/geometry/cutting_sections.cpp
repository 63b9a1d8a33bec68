/*
 * cutting_sections.cpp - cutting-section items: making, linking and
 * releasing them, and the insert and show entries.
 *
 * Relies on the object header and the pool, the insert and show frames
 * (insert_frame.h) and link_new_geometry; the release routine is
 * registered for type 37 so that deleting a section gives its planes
 * back with it.
 */
#include "geometry/cutting_sections.h"

#include <cstring>

#include "database/change_words.h"
#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/segments.h"
#include "geometry/insert_frame.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

void free_cutting_section(tt_object_header *object, tt_release_list *pending)
{
    auto *section = reinterpret_cast<tt_cutting_section *>(object);
    // The size is rebuilt from plane_count, four floats to a plane, so the count must not change
    // while the block is held. A section with no planes owns no block.
    if (section->planes && section->plane_count > 0)
        pool_free(sizeof(float) * 4 * static_cast<size_t>(section->plane_count), section->planes);
    for (tt_object_header *a = section->geometry.attributes, *next; a; a = next) {
        next = a->next;
        release_held(pending, a);
    }
    // Freed last, because the plane pointer, the count and the attribute list are all read from
    // this record.
    pool_free(sizeof(tt_cutting_section), object);
}

/* A copy owns its own planes. */
tt_object_header *copy_cutting_section(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_cutting_section *>(source);
    auto *copy = static_cast<tt_cutting_section *>(pool_copy(source, sizeof(tt_cutting_section)));
    // The block copy has also taken the source's plane pointer. It is cleared before the planes
    // are copied, so a section without planes ends with null and two records never free the same
    // block.
    copy->planes = nullptr;
    if (from->planes && from->plane_count > 0)
        copy->planes = static_cast<float *>(
            pool_copy(from->planes, sizeof(float) * 4 * static_cast<size_t>(from->plane_count)));
    return &copy->geometry.header;
}

const tt_release_registration cutting_section_release(TYPE_CUTTING_PLANE, free_cutting_section);
const tt_geometry_copy_registration cutting_section_copy(TYPE_CUTTING_PLANE, copy_cutting_section);

} // namespace

bool check_cutting_planes(int32_t count, const float *planes)
{
    // A count of 0 is accepted, even with a null array, and makes an empty section. The upper
    // limit also bounds the byte sizes computed later from the count.
    if (count < 0 || count > CUTTING_SECTION_PLANE_LIMIT || (count > 0 && !planes))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const float *p = planes + 4 * static_cast<size_t>(i);
        // A plane whose a, b and c are all 0 has no direction. (0, 0, 0, 5) is refused, while (0,
        // 0, 1, 0) passes; one such plane refuses the whole set.
        if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f)
            return false;
    }
    return true;
}

tt_cutting_section *new_cutting_section(int32_t count, const float *planes)
{
    if (!check_cutting_planes(count, planes))
        return nullptr;
    auto *section =
        reinterpret_cast<tt_cutting_section *>(new_object(sizeof(tt_cutting_section), TYPE_CUTTING_PLANE, nullptr));
    section->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    section->plane_count = count;
    if (count > 0) {
        // Four floats for each plane, so 3 planes take 48 bytes. The values are stored as given,
        // without normalising, and the caller keeps its own array.
        size_t const bytes = sizeof(float) * 4 * static_cast<size_t>(count);
        section->planes = static_cast<float *>(pool_alloc(bytes));
        std::memcpy(section->planes, planes, bytes);
    }
    return section;
}

tt_object_header *insert_cutting_section(tt_object_header *target, int32_t count, const float *planes)
{
    // Only an open-list entry that stands for an open segment is accepted. A null target ends here
    // too, so insert_planes need not test what insert_target answers.
    if (!target || target->type != TYPE_OPEN_LIST || target->open_kind != OPEN_SEGMENT)
        return nullptr;
    tt_cutting_section *section = new_cutting_section(count, planes);
    if (!section)
        return nullptr;
    // A section lies in no plane of its own: it is linked as planar, and
    // its segment's faces are cut again.
    tt_object_header *linked = link_new_geometry(target, &section->geometry.header, -1,
                                                 MARK_ITEMS_REBUILD | CHANGED_CUT_GEOMETRY | CHANGED_TRANSFORM);
    if (!linked) {
        // The release routine registered above gives the planes back along with the record, so
        // they are not freed separately.
        release_reference(&section->geometry.header);
        return nullptr;
    }
    if (tt_segment *segment = as_segment(linked->owner))
        add_cutting_plane_count(segment, 1);
    if (tt_world *world = _TOLVAR)
        world->cutting_planes_changed = -1;
    return linked;
}

namespace {

TC_Key insert_planes(const char *routine, int32_t count, const float *planes)
{
    tt_thread_context *context = enter_routine(routine);
    // Refuses bad planes before the insert target is prepared or the lock taken.
    // new_cutting_section checks again because insert_cutting_section can also be called directly.
    if (!check_cutting_planes(count, planes))
        return NO_KEY;
    prepare_insert_target(context);
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (!section.refused())
            if (tt_object_header *made = insert_cutting_section(insert_target(context), count, planes))
                // The key is read before the section ends: once the lock is left,
                // another thread may flush the item and an update free it.
                key = made->internal_key;
    }
    return key;
}

void show_section(const char *routine, TC_Key key, int32_t *count, float *planes)
{
    enter_routine(routine);
    tt_shared_database_section lock;
    auto *section = reinterpret_cast<tt_cutting_section *>(find_item_of_type(key, TYPE_CUTTING_PLANE));
    if (!section)
        return;
    // A negative count is reported as 0, so neither the caller nor the copy size below ever sees
    // one.
    int32_t const n = section->plane_count > 0 ? section->plane_count : 0;
    if (count)
        *count = n;
    // The caller's array must hold four floats for each plane; TC_Show_Cutting_Section_Count gives
    // the number to allocate for.
    if (planes && n > 0 && section->planes)
        std::memcpy(planes, section->planes, sizeof(float) * 4 * static_cast<size_t>(n));
}

} // namespace

TC_API void TC_Insert_Cutting_Plane(double a, double b, double c, double d)
{
    // Narrowing comes before the check, so a normal too small for a float, such as 1e-50 in each
    // part, becomes zero and is refused.
    float const plane[4] = {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                            static_cast<float>(d)};
    insert_planes("Insert_Cutting_Plane", 1, plane);
}

TC_API TC_Key TC_KInsert_Cutting_Section(int32_t count, const float *planes)
{
    return insert_planes("KInsert_Cutting_Section", count, planes);
}

TC_API void TC_Show_Cutting_Section(TC_Key key, int32_t *count, float *planes)
{
    show_section("Show_Cutting_Section", key, count, planes);
}

TC_API void TC_Show_Cutting_Section_Count(TC_Key key, int32_t *count)
{
    // The null array makes show_section skip the planes and write just the count.
    show_section("Show_Cutting_Section_Count", key, count, nullptr);
}
