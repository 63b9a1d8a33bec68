/*
 * bounding_volumes.cpp - the bounding-volume entry points: a user-defined
 * volume set on the open segment, the stored volume of a segment, shell
 * or mesh read back and described, the computed circumcuboid and
 * circumsphere of segment trees (plain and filtered by visibility), and a
 * segment's extent on its display.
 *
 * Relies on the stored volumes (database/bounding, convert_bounding_volume,
 * propagate_bounding_change), the pathname walk, the bounds walk of
 * bounds_walk.cpp, the visibility grammar and the driver lookup. Setting
 * takes the exclusive side of the database lock; the show entries and the
 * computations take the shared side, and only at the outermost entry of
 * the calling thread (an entry the core calls from inside another runs
 * under its caller's hold).
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "attributes/net_lookup.h"
#include "attributes/visibility.h"
#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "draw/bounds_walk.h"
#include "queries/matching_segments.h"
#include "queries/outermost_section.h"
#include "queries/show_queries.h"
#include "runtime/format.h"
#include "runtime/world.h"
#include "update/display_query_payloads.h"
#include "update/driver_lookup.h"
#include "tolvar.h"

namespace {

/* ---- stored volumes ---- */

/* The segment of the calling thread's top open entry: the segment itself,
 * or the owner of an open geometry item, edge, vertex or face. */
tt_segment *open_item_segment(tt_thread_context *context)
{
    if (tt_segment *segment = innermost_open_segment(context))
        return segment;
    tt_object_header *opened = open_top(context)->header.opened;
    for (int guard = 0; opened && guard < 4 && !is_segment(opened); ++guard)
        opened = opened->owner;
    return as_segment(opened);
}

/* The stored volume of a live segment, shell or mesh (the item's own box,
 * bounded here when it was never computed); false for anything else. */
bool stored_volume(tt_object_header *object, tt_bounding *out)
{
    if (!live(object))
        return false;
    if (tt_segment *segment = as_segment(object)) {
        if (!segment->bounds)
            return false;
        *out = *segment->bounds;
        return true;
    }
    if (object->type != TYPE_SHELL && object->type != TYPE_MESH)
        return false;
    const auto *shell = reinterpret_cast<const tt_shell *>(object);
    if (shell->bounding.form != BOUNDING_UNSET) {
        *out = shell->bounding;
    } else {
        // The cache is filled by the database's writers only.
        *out = tt_bounding{};
        bound_points_cuboid(shell->points ? shell->point_count : 0, shell->points, out);
    }
    return true;
}

/* The volume as `form`; false when there is none or it is empty. */
bool volume_as(const tt_bounding &volume, int16_t form, tt_bounding *out)
{
    if (volume.form == BOUNDING_UNSET || (volume.flags & BOUNDING_EMPTY))
        return false;
    convert_bounding_volume(form, out, &volume);
    return out->form == form;
}

void write_cuboid(const tt_bounding &cuboid, float *minimum, float *maximum)
{
    std::memcpy(minimum, cuboid.cuboid.min, sizeof cuboid.cuboid.min);
    std::memcpy(maximum, cuboid.cuboid.max, sizeof cuboid.cuboid.max);
}

/* The description of a volume: its type, then "empty", "transform
 * dependent" and "user-defined" as they apply. */
std::string describe_volume(const tt_bounding &volume)
{
    std::string text;
    if (volume.form == BOUNDING_RECTANGLE || volume.form == BOUNDING_CUBOID)
        text = "type=cuboid,";
    else if (volume.form == BOUNDING_SPHERE)
        text = "type=sphere,";
    else
        text = "type=unknown,";
    if (volume.flags & BOUNDING_EMPTY)
        text += "empty,";
    if (volume.flags & (BOUNDING_TEXT_ANCHOR | BOUNDING_ANCHOR_POINT))
        text += "transform dependent,";
    if (volume.flags & BOUNDING_FIXED)
        text += "user-defined,";
    text.pop_back();
    return text;
}

void write_text(char *destination, const std::string &text)
{
    if (destination)
        copy_result_string(destination, text.c_str(), static_cast<int32_t>(text.size()), -1);
}

/* ---- setting ---- */

int32_t set_segment_volume(tt_segment *segment, void *data)
{
    const auto *volume = static_cast<const tt_bounding *>(data);
    if (segment->bounds)
        free_bounding_volume(segment->bounds);
    segment->bounds = new_bounding_volume(volume);
    propagate_bounding_change(segment, segment->bounds, nullptr);
    return 0;
}

void set_open_segment_volume(const tt_bounding &volume)
{
    tt_exclusive_database_section lock;
    if (lock.refused())
        return;
    tt_bounding copy = volume;
    for_each_matching_segment(".", set_segment_volume, &copy);
}

/* ---- computing ---- */

/* The answers of an empty computation. */
void empty_cuboid_answer(float *minimum, float *maximum)
{
    for (int i = 0; i < 3; ++i)
        minimum[i] = 1.0f, maximum[i] = -1.0f;
}

bool has_extent(const tt_bounding &record)
{
    return record.form != BOUNDING_UNSET && !(record.flags & BOUNDING_EMPTY);
}

/* Walks every segment the pathname names into `record` under the
 * shared side of the lock. */
void bound_matching_segments(const char *specification, tt_bounding *record, uint32_t mask, uint32_t options)
{
    std::vector<tt_segment *> segments = matching_segments(specification);
    {
        tt_shared_database_section lock;
        for (tt_segment *segment : segments)
            if (live(&segment->header))
                bound_segment_tree(nullptr, segment, record, mask, options);
    }
    for (tt_segment *segment : segments)
        release_reference(&segment->header);
}

/* The filter's keyword table. */
constexpr int32_t FILTER_VISIBILITY = 0;
constexpr int32_t FILTER_DETAILED = 1;
constexpr tt_option_keyword FILTER_ROWS[] = {
    option_row(FILTER_VISIBILITY, "visibility", OPTION_TEXT, 1, 0),
    option_row(FILTER_DETAILED, "detailed", OPTION_NONE, 0, 1),
};

/* A value list given in parentheses loses them. */
std::string unparenthesised(const char *text, int32_t length)
{
    std::string value(text, static_cast<size_t>(length));
    const size_t first = value.find_first_not_of(" \t");
    const size_t last = value.find_last_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    value = value.substr(first, last - first + 1);
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
        value = value.substr(1, value.size() - 2);
    return value;
}

/* The mask and walk options of a filter text; false when it does not
 * parse. */
bool parse_filter(const char *text, uint32_t *mask, uint32_t *options)
{
    *mask = BOUNDS_DEFAULT_VISIBILITY;
    *options = 0;
    if (!text)
        return true;
    tt_option_list *items = nullptr;
    if (!option_parser(text, keyword_table(FILTER_ROWS, sizeof FILTER_ROWS / sizeof FILTER_ROWS[0]), &items, 0))
        return false;
    bool ok = true;
    for (const tt_option_list *item = items; item && ok; item = item->next) {
        if (item->row->code == FILTER_DETAILED) {
            if (item->negated)
                *options &= ~BOUNDS_DETAILED;
            else
                *options |= BOUNDS_DETAILED;
            continue;
        }
        const auto *value = static_cast<const tt_counted_text *>(item->values);
        if (item->value_count < 1 || !value || value->length <= 0) {
            ok = false;
            break;
        }
        tt_visibility_words words{};
        ok = parse_visibility(unparenthesised(value->text, value->length).c_str(), VISIBLE_EVERYTHING, &words);
        // Cut geometry and shadows are drawn from other geometry: they
        // bound nothing of their own.
        const uint32_t named = words.kind_mask & ~(VISIBLE_CUT_GEOMETRY | VISIBLE_SHADOWS);
        *mask = (*mask & ~named) | (words.kind_value & named);
    }
    free_option_list(items);
    return ok;
}

/* The Show_ answer of a stored volume as a cuboid: -1 with the corners
 * written (when both outputs are given) when `object` holds a volume, 0
 * otherwise (null included). */
int32_t show_stored_cuboid(tt_object_header *object, float *minimum, float *maximum)
{
    tt_bounding volume{}, cuboid{};
    if (!stored_volume(object, &volume) || !volume_as(volume, BOUNDING_CUBOID, &cuboid))
        return 0;
    if (minimum && maximum)
        write_cuboid(cuboid, minimum, maximum);
    return -1;
}

} // namespace

/* ---- entry points ---- */

TC_API void TC_Set_Bounding_Cuboid(const float *minimum, const float *maximum)
{
    enter_routine("Set_Bounding_Cuboid");
    if (!minimum || !maximum)
        return;
    tt_bounding volume{};
    volume.form = BOUNDING_CUBOID;
    volume.flags = BOUNDING_FIXED;
    std::memcpy(volume.cuboid.min, minimum, sizeof volume.cuboid.min);
    std::memcpy(volume.cuboid.max, maximum, sizeof volume.cuboid.max);
    set_open_segment_volume(volume);
}

TC_API void TC_Set_Bounding_Sphere(const float *centre, double radius)
{
    enter_routine("Set_Bounding_Sphere");
    if (!centre)
        return;
    tt_bounding volume{};
    volume.form = BOUNDING_SPHERE;
    volume.flags = BOUNDING_FIXED;
    std::memcpy(volume.sphere.centre, centre, sizeof volume.sphere.centre);
    volume.sphere.radius = static_cast<float>(radius);
    set_open_segment_volume(volume);
}

TC_API int32_t TC_Show_Bounding_Cuboid(float *minimum, float *maximum)
{
    tt_thread_context *context = enter_routine("Show_Bounding_Cuboid");
    tt_outermost_shared_section lock(context);
    tt_segment *segment = innermost_open_segment(context);
    return show_stored_cuboid(segment ? &segment->header : nullptr, minimum, maximum);
}

TC_API int32_t TC_Show_Bounding_Cuboid_By_Key(TC_Key key, float *minimum, float *maximum)
{
    tt_thread_context *context = enter_routine("Show_Bounding_Cuboid_By_Key");
    tt_outermost_shared_section lock(context);
    return show_stored_cuboid(find_object_by_key(nullptr, key), minimum, maximum);
}

TC_API int32_t TC_Show_Bounding_Sphere(float *centre, float *radius)
{
    tt_thread_context *context = enter_routine("Show_Bounding_Sphere");
    tt_outermost_shared_section lock(context);
    tt_segment *segment = innermost_open_segment(context);
    tt_bounding volume{}, sphere{};
    if (!segment || !stored_volume(&segment->header, &volume) || !volume_as(volume, BOUNDING_SPHERE, &sphere))
        return 0;
    if (centre)
        std::memcpy(centre, sphere.sphere.centre, sizeof sphere.sphere.centre);
    if (radius)
        *radius = sphere.sphere.radius;
    return -1;
}

TC_API void TC_Show_Bounding_Info(char *text)
{
    tt_thread_context *context = enter_routine("Show_Bounding_Info");
    tt_outermost_shared_section lock(context);
    tt_segment *segment = open_item_segment(context);
    tt_bounding volume{};
    write_text(text, segment && stored_volume(&segment->header, &volume) ? describe_volume(volume) : std::string());
}

TC_API void TC_Show_Bounding_Info_By_Key(TC_Key key, char *text)
{
    tt_thread_context *context = enter_routine("Show_Bounding_Info_By_Key");
    tt_outermost_shared_section lock(context);
    tt_bounding volume{};
    write_text(text, stored_volume(find_object_by_key(nullptr, key), &volume) ? describe_volume(volume) : std::string());
}

TC_API int32_t TC_Compute_Circumcuboid(const char *segment, float *minimum, float *maximum)
{
    enter_routine("Compute_Circumcuboid");
    tt_bounding record = empty_bounds(BOUNDING_CUBOID);
    bound_matching_segments(segment, &record, BOUNDS_DEFAULT_VISIBILITY, BOUNDS_IGNORE_VISIBILITY);
    if (!minimum || !maximum)
        return has_extent(record) ? -1 : 0;
    if (!has_extent(record)) {
        empty_cuboid_answer(minimum, maximum);
        return 0;
    }
    write_cuboid(record, minimum, maximum);
    return -1;
}

TC_API int32_t TC_Compute_Circumsphere(const char *segment, float *centre, float *radius)
{
    enter_routine("Compute_Circumsphere");
    tt_bounding record = empty_bounds(BOUNDING_SPHERE);
    bound_matching_segments(segment, &record, BOUNDS_DEFAULT_VISIBILITY, BOUNDS_IGNORE_VISIBILITY);
    const bool found = has_extent(record);
    if (centre) {
        for (int i = 0; i < 3; ++i)
            centre[i] = found ? record.sphere.centre[i] : 0.0f;
    }
    if (radius)
        *radius = found ? record.sphere.radius : -1.0f;
    return found ? -1 : 0;
}

TC_API int32_t TC_Compute_Circumcuboid_By_Key(TC_Key key, float *minimum, float *maximum)
{
    tt_thread_context *context = enter_routine("Compute_Circumcuboid_By_Key");
    tt_bounding record = empty_bounds(BOUNDING_CUBOID);
    {
        tt_outermost_shared_section lock(context);
        tt_object_header *object = find_object_by_key(nullptr, key);
        if (live(object)) {
            if (tt_segment *segment = as_segment(object))
                bound_segment_tree(nullptr, segment, &record, BOUNDS_DEFAULT_VISIBILITY, BOUNDS_IGNORE_VISIBILITY);
            else if (is_geometry_type(object->type))
                bound_geometry_item(object, nullptr, BOUNDS_ALL_VISIBILITY, 0, &record);
        }
    }
    if (!has_extent(record)) {
        if (minimum && maximum)
            empty_cuboid_answer(minimum, maximum);
        return 0;
    }
    if (minimum && maximum)
        write_cuboid(record, minimum, maximum);
    return -1;
}

TC_API int32_t TC_Filter_Circumcuboid(const char *segment, const char *options, float *minimum, float *maximum)
{
    enter_routine("Filter_Circumcuboid");
    uint32_t mask = 0, walk_options = 0;
    tt_bounding record = empty_bounds(BOUNDING_CUBOID);
    if (parse_filter(options, &mask, &walk_options))
        bound_matching_segments(segment, &record, mask, walk_options | BOUNDS_FILTERED);
    if (!has_extent(record)) {
        if (minimum && maximum)
            empty_cuboid_answer(minimum, maximum);
        return 0;
    }
    if (minimum && maximum)
        write_cuboid(record, minimum, maximum);
    return -1;
}

TC_API int32_t TC_Compute_Screen_Extent_By_Key(TC_Key key, float *left, float *right, float *bottom, float *top)
{
    tt_thread_context *context = enter_routine("Compute_Screen_Extent_By_Key");
    tt_screen_extent_request request{nullptr, BOUNDS_DEFAULT_VISIBILITY, 0, -1.0f, 1.0f, -1.0f, 1.0f};
    bool answered = false;
    // The segment is found under the shared side and held; its display is
    // found (and started) outside the lock, and the display measures the
    // segment under the shared side again, as other threads may change it.
    tt_segment *segment = nullptr;
    {
        tt_outermost_shared_section lock(context);
        tt_object_header *object = find_object_by_key(nullptr, key);
        segment = live(object) ? as_segment(object) : nullptr;
        if (segment)
            add_reference(&segment->header);
    }
    if (segment) {
        tt_object_header *entries[1] = {&segment->header};
        tt_segment *found = nullptr;
        if (tt_driver *driver = find_started_driver_by_path(entries, 1, &found)) {
            add_reference(&driver->header);
            {
                tt_outermost_shared_section lock(context);
                if (live(&segment->header) && live(&driver->header) && driver->display) {
                    request.segment = segment;
                    install_display_answers();
                    send_driver_request_with(driver, DRIVER_REQUEST_SCREEN_EXTENT, &request);
                    answered = true;
                }
            }
            release_reference(&driver->header);
        }
        release_reference(&segment->header);
    }
    if (left)
        *left = request.left;
    if (right)
        *right = request.right;
    if (bottom)
        *bottom = request.bottom;
    if (top)
        *top = request.top;
    return answered ? -1 : 0;
}
