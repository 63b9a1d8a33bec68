/*
 * cutting_sections.cpp - making and releasing cutting-section items.
 *
 * Relies on the object header and the pool; the release routine is
 * registered for type 37 so that deleting a section gives its planes
 * back with it.
 */
#include "geometry/cutting_sections.h"

#include <cstring>

#include "database/change_words.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"

namespace {

void free_cutting_section(tt_object_header *object, tt_release_list *pending)
{
    auto *section = reinterpret_cast<tt_cutting_section *>(object);
    if (section->planes && section->plane_count > 0)
        pool_free(sizeof(float) * 4 * static_cast<size_t>(section->plane_count), section->planes);
    for (tt_object_header *a = section->geometry.attributes, *next; a; a = next) {
        next = a->next;
        release_held(pending, a);
    }
    pool_free(sizeof(tt_cutting_section), object);
}

const tt_release_registration cutting_section_release(TYPE_CUTTING_PLANE, free_cutting_section);

} // namespace

tt_cutting_section *new_cutting_section(int32_t count, const float *planes)
{
    if (count < 0 || count > CUTTING_SECTION_PLANE_LIMIT || (count > 0 && !planes))
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const float *p = planes + 4 * static_cast<size_t>(i);
        if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f)
            return nullptr;
    }
    auto *section =
        reinterpret_cast<tt_cutting_section *>(new_object(sizeof(tt_cutting_section), TYPE_CUTTING_PLANE, nullptr));
    section->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    section->plane_count = count;
    if (count > 0) {
        size_t const bytes = sizeof(float) * 4 * static_cast<size_t>(count);
        section->planes = static_cast<float *>(pool_alloc(bytes));
        std::memcpy(section->planes, planes, bytes);
    }
    return section;
}
