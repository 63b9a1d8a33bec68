/*
 * opengl_segments.cpp - the OpenGL driver's draw_segment action and the
 * line display lists of segments (see opengl_segments.h).
 *
 * The walk follows the standard dispatch (draw/geometry_dispatch): the list
 * is sorted by kind, a hidden kind costs one look into the segment's
 * per-kind table, and the interrupt test runs before each run. What
 * differs is what a run costs: polygons and lines go to the driver's own
 * actions once per run (the run flag of tt_opengl_data tells them to draw
 * every following item of the kind), tiny plain-dot markers become one
 * GL_POINTS block, and lines, polylines, curves and arcs may be replayed
 * from a display list compiled at the first update.
 *
 * Whatever a pass puts into the table in use is honoured: a run goes to
 * the driver's own action only while that action is the one in use, and a
 * list is compiled and drawn only while the table in use draws lines with
 * the driver's action and edges with the display's own edge action. A
 * routine bound at a callback point of the dispatch sends the segment to
 * the standard action, which calls it.
 */
#include "opengl/opengl_segments.h"

#include <GL/gl.h>

#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/driver.h"
#include "attributes/glyph_definitions.h"
#include "attributes/size_units.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "update/fan_out.h"
#include "draw/geometry_dispatch.h"
#include "draw/statistics_overlay.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/display_lists.h"
#include "update/net_rendition.h"

namespace {

/* Visibility bits that show each kind. */
constexpr uint32_t LIGHT_KINDS = 0x1C00;
constexpr uint32_t GRID_KINDS = 0x60013;
constexpr uint32_t SOLID_KINDS = 0x370003;
constexpr uint32_t PLANAR_KINDS = 0x60003;

/* Callback points the standard dispatch consults (attributes/callbacks):
 * "draw 3d marker", "draw 3d polyline", "draw 3d polygon", "draw 3d text",
 * "draw 3d geometry", "draw 3d polyhedron", "draw 3d sphere",
 * "draw 3d cylinder", "draw 3d polycylinder", "draw 3d nurbs curve". */
constexpr int32_t DISPATCH_CALLBACK_POINTS[] = {20, 21, 22, 23, 27, 41, 50, 51, 52, 53};

/* Markers up to this size (a bare factor) with the dot symbol are points. */
constexpr float DOT_MARKER_SIZE = 0.5f;

thread_local int32_t t_poll_counter = 0;

/* The visibility bits that show a kind (0: never drawn). */
uint32_t kind_bits(int32_t type)
{
    switch (type) {
    case TYPE_LIGHT: return LIGHT_KINDS;
    case TYPE_GRID: return GRID_KINDS;
    case TYPE_NURBS_SURFACE:
    case TYPE_CYLINDER:
    case TYPE_POLYCYLINDER:
    case TYPE_SPHERE: return SOLID_KINDS;
    case TYPE_POLYGON:
    case TYPE_CIRCLE:
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
    case TYPE_ELLIPSE: return PLANAR_KINDS;
    case TYPE_LINE:
    case TYPE_POLYLINE:
    case TYPE_NURBS_CURVE:
    case TYPE_CIRCULAR_ARC:
    case TYPE_ELLIPTICAL_ARC: return VISIBLE_LINES;
    case TYPE_IMAGE: return VISIBLE_IMAGES;
    case TYPE_MARKER: return VISIBLE_MARKERS;
    case TYPE_TEXT: return VISIBLE_TEXT;
    default: return 0;  // cutting planes, string cursors, missing geometry
    }
}

bool kind_shown(int32_t type, uint32_t visibility)
{
    return type == TYPE_SHELL || type == TYPE_MESH || (kind_bits(type) & visibility) != 0;
}

bool dispatch_routine_bound(const tt_net_rendition *rendition)
{
    if (!rendition->callbacks)
        return false;
    for (int32_t point : DISPATCH_CALLBACK_POINTS)
        if (bound_single_primitive(rendition, point))
            return true;
    return bound_single_primitive(rendition, CALLBACK_DRAW_DC_MARKER) != nullptr;
}

/* The interrupt test before a run: at once when the update interrupt
 * thread raised the thread's flag, else every 512th run while no such
 * thread runs. */
int32_t run_interrupted(tt_display *display)
{
    return poll_update_interrupt(display, t_poll_counter);
}

/* The segment whose per-kind table indexes the item's list, or null (no
 * owner segment, no table, or items brought to the front, which break the
 * sorted order). */
tt_segment *kind_index_holder(const tt_object_header *item)
{
    tt_object_header *owner = item->owner;
    if (!owner || owner->type != TYPE_SEGMENT || (item->flags & OBJECT_FRONT))
        return nullptr;
    auto *segment = reinterpret_cast<tt_segment *>(owner);
    if (!segment->first_of_type || segment->first_of_type[TYPE_TABLE_FRONT_SLOT])
        return nullptr;
    return segment;
}

/* The first item of the first kind after `type` present in the holder's
 * list, or null. */
tt_object_header *first_after_kind(const tt_segment *segment, int32_t type)
{
    for (int32_t kind = type + 1; kind < FIRST_GEOMETRY_TYPE + GEOMETRY_TYPE_COUNT; ++kind)
        if (tt_object_header *first = segment->first_of_type[kind - FIRST_GEOMETRY_TYPE])
            return first;
    return nullptr;
}

/* The item after the run of `item`'s kind: through the per-kind table
 * when the item's segment keeps one, else by stepping over the run. */
tt_object_header *after_kind(tt_object_header *item)
{
    const int32_t type = item->type;
    if (type != TYPE_MISSING_GEOMETRY)
        if (const tt_segment *segment = kind_index_holder(item))
            return first_after_kind(segment, type);
    while (item && item->type == type)
        item = item->next;
    return item;
}

tt_object_header *after_run(tt_object_header *item)
{
    const uint8_t type = item->type;
    while (item && item->type == type)
        item = item->next;
    return item;
}

/* A text with no characters and no lines is not drawn, unless it holds a
 * string cursor. */
bool empty_text(tt_object_header *item)
{
    const auto *text = reinterpret_cast<const tt_text *>(item);
    if (text->character_count != 0 || text->line_count != 0)
        return false;
    for (const tt_object_header *o = text->characters; o; o = o->next)
        if (o->type == TYPE_STRING_CURSOR && !(o->flags & OBJECT_DELETED))
            return false;
    return true;
}

/* Calls the kind's slot of the table in use for every live item of the
 * run; answers the item after it. */
tt_object_header *each_item(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_display *display = rendition->display;
    const uint8_t type = item->type;
    for (; item && item->type == type; item = item->next) {
        if (item->flags & OBJECT_DELETED)
            continue;
        if (type == TYPE_TEXT && empty_text(item))
            continue;
        display->current_item = item;
        const tt_driver_actions *a = display->actions;
        switch (type) {
        case TYPE_LIGHT: a->draw_3d_light(rendition, item); break;
        case TYPE_SHELL: a->draw_3d_shell(rendition, item); break;
        case TYPE_MESH: a->draw_3d_mesh(rendition, item); break;
        case TYPE_GRID: a->draw_3d_grid(rendition, item); break;
        case TYPE_NURBS_SURFACE: a->draw_3d_nurbs_surface(rendition, item); break;
        case TYPE_CYLINDER: a->draw_3d_cylinder(rendition, item); break;
        case TYPE_POLYCYLINDER: a->draw_3d_polycylinder(rendition, item); break;
        case TYPE_SPHERE: a->draw_3d_sphere(rendition, item); break;
        case TYPE_POLYGON: a->draw_3d_polygon(rendition, reinterpret_cast<tt_polygon *>(item)); break;
        case TYPE_CIRCLE:
        case TYPE_ELLIPSE: a->draw_3d_ellipse(rendition, item); break;
        case TYPE_CIRCULAR_CHORD:
        case TYPE_CIRCULAR_WEDGE:
        case TYPE_CIRCULAR_ARC:
        case TYPE_ELLIPTICAL_ARC: a->draw_3d_elliptical_arc(rendition, item); break;
        case TYPE_LINE:
        case TYPE_POLYLINE: a->draw_3d_polyline(rendition, item); break;
        case TYPE_NURBS_CURVE: a->draw_3d_nurbs_curve(rendition, item); break;
        case TYPE_IMAGE: a->draw_3d_image(rendition, item); break;
        case TYPE_MARKER: a->draw_3d_marker(rendition, item); break;
        case TYPE_TEXT: a->draw_3d_text(rendition, item); break;
        default: break;
        }
    }
    return item;
}

/* A run handed to the driver's own action in one call, with the run flag
 * set; answers the item after the run. */
template <typename Action>
tt_object_header *whole_run(tt_opengl_data *gl, tt_net_rendition *rendition, tt_object_header *item, Action &&action)
{
    rendition->display->current_item = item;
    gl->segment_run = 1;
    action(item);
    gl->segment_run = 0;
    return after_run(item);
}

bool antialiased_thin_lines(const tt_net_rendition *rendition)
{
    return rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES) &&
           opengl_line_pixels(rendition, rendition->line) == 1;
}

/* Lines and polylines drawn without a list. */
tt_object_header *draw_line_run(tt_opengl_data *gl, tt_net_rendition *rendition, tt_object_header *item)
{
    if (rendition->display->actions->draw_3d_polyline != &opengl_draw_3d_polyline || antialiased_thin_lines(rendition))
        return each_item(rendition, item);
    return whole_run(gl, rendition, item, [&](tt_object_header *at) { opengl_draw_3d_polyline(rendition, at); });
}

/* ---- markers ---- */

bool plain_dot(const tt_glyph *glyph)
{
    return glyph && glyph->name.length == 1 && glyph->name.text && glyph->name.text[0] == '.';
}

/* Whether the run's markers are GL points: a bare size up to 0.5, the dot
 * symbol, no marker glyph set-up in force, and GL able to clip them. */
bool dot_markers(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_plane_list **sets)
{
    const tt_marker_rendition *marker = rendition->marker;
    if (!marker || marker->size_units != SIZE_UNIT_NONE || marker->size < 0.0f || marker->size > DOT_MARKER_SIZE ||
        !plain_dot(marker->glyph) || rendition->transform->marker_flag)
        return false;
    return opengl_route_primitive(gl, rendition, sets) == opengl_route::draw;
}

tt_object_header *draw_dot_markers(tt_opengl_data *gl, tt_net_rendition *rendition, tt_object_header *item,
                                   const tt_plane_list *sets)
{
    opengl_prepare_lighting(gl);
    opengl_prepare_3d_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition));
    opengl_flat_colour(gl, rendition, rendition->marker->color);
    gl->face_identity = -1;
    rendition->display->current_item = item;
    int32_t count = 0;
    for (tt_object_header *at = item; at && at->type == TYPE_MARKER; at = at->next)
        count += (at->flags & OBJECT_DELETED) ? 0 : 1;
    opengl_plane_passes(gl, sets, false, [&] {
        glBegin(GL_POINTS);
        for (tt_object_header *at = item; at && at->type == TYPE_MARKER; at = at->next)
            if (!(at->flags & OBJECT_DELETED))
                glVertex3fv(reinterpret_cast<const tt_marker *>(at)->position);
        glEnd();
        opengl_count(rendition, STATISTIC_3D_DOTS, count);
    });
    return after_run(item);
}

/* ---- line display lists ---- */

/* The segment's entry for the display, made when missing. */
tt_display_list *line_list_entry(tt_segment *segment, tt_driver *driver)
{
    auto **chain = reinterpret_cast<tt_object_header **>(&segment->display_lists);
    for (tt_object_header *o = *chain; o; o = o->next) {
        if (o->type != TYPE_DISPLAY_LIST || (o->flags & OBJECT_DELETED))
            continue;
        auto *entry = reinterpret_cast<tt_display_list *>(o);
        if (entry->driver_key == driver->header.internal_key)
            return entry;
    }
    return new_display_list(driver, nullptr, sizeof(tt_display_list), chain);
}

tt_opengl_line_list *line_list_of(const tt_display_list *entry)
{
    auto *cache = static_cast<tt_opengl_cache_entry *>(entry->handle);
    if (!cache || cache->kind != OPENGL_CACHE_SHARED_LIST || !cache->shared ||
        cache->shared->record_size != static_cast<int32_t>(sizeof(tt_opengl_line_list)))
        return nullptr;
    return reinterpret_cast<tt_opengl_line_list *>(cache->shared);
}

bool same_tessellation(const tt_opengl_line_list *list, const tt_geometry_rendition *g)
{
    return list->budget == g->nurbs_budget && list->continued_budget == g->nurbs_continued_budget &&
           list->maximum_deviation == g->nurbs_maximum_deviation && list->maximum_angle == g->nurbs_maximum_angle &&
           list->maximum_length == g->nurbs_maximum_length;
}

/* A new record for the entry: a kind-3 cache entry at the head of the
 * display's cache list, its shared record holding the tessellation now in
 * force. */
tt_opengl_line_list *new_line_list(tt_opengl_data *gl, tt_display_list *entry, const tt_geometry_rendition *g)
{
    auto *list = static_cast<tt_opengl_line_list *>(pool_alloc_zeroed(sizeof(tt_opengl_line_list)));
    list->shared.use_count = 1;
    list->shared.record_size = static_cast<int32_t>(sizeof(tt_opengl_line_list));
    list->budget = g->nurbs_budget;
    list->continued_budget = g->nurbs_continued_budget;
    list->maximum_deviation = g->nurbs_maximum_deviation;
    list->maximum_angle = g->nurbs_maximum_angle;
    list->maximum_length = g->nurbs_maximum_length;
    list->edges.reference_count = 1;
    list->edges.data_flags = LINE_LIST_RECORD_FLAGS;
    tt_opengl_cache_entry *cache = new_opengl_cache_entry(gl, OPENGL_CACHE_SHARED_LIST, entry);
    cache->shared = &list->shared;
    return list;
}

/* Runs `each` for every live item of kinds `from` to `last`, starting at
 * `first` and finding each later kind through the per-kind table. */
template <typename Each>
void each_listed_item(const tt_segment *segment, tt_object_header *first, int32_t last, Each &&each)
{
    tt_object_header *item = first;
    while (item && item->type <= last && item->type >= TYPE_LINE) {
        const uint8_t type = item->type;
        for (; item && item->type == type; item = item->next)
            if (!(item->flags & OBJECT_DELETED))
                each(item);
        item = first_after_kind(segment, type);
    }
}

/* The bytes a list of the items charges. */
int64_t line_list_size(const tt_segment *segment, tt_object_header *first, int32_t last, int32_t budget)
{
    int64_t vertices = 0;
    each_listed_item(segment, first, last, [&](tt_object_header *item) {
        vertices += 1;
        if (item->type == TYPE_LINE || item->type == TYPE_POLYLINE) {
            const int32_t points = reinterpret_cast<const tt_polyline *>(item)->point_count;
            vertices += points > 0 ? points : 0;
        } else {
            vertices += budget > 0 ? budget : 0;
        }
    });
    return vertices * LINE_LIST_BYTES_PER_VERTEX;
}

/* Records the items into the list being compiled; answers whether curves
 * went in. */
bool record_line_items(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_segment *segment,
                       tt_object_header *first, int32_t last)
{
    bool curves = false;
    tt_object_header *item = first;
    while (item && item->type <= last && item->type >= TYPE_LINE) {
        const uint8_t type = item->type;
        if (type == TYPE_LINE || type == TYPE_POLYLINE) {
            if (gl->vertex_arrays_allowed) {
                draw_line_run_as_arrays(rendition, item);
            } else {
                gl->segment_run = 1;
                opengl_draw_3d_polyline(rendition, item);
                gl->segment_run = 0;
            }
            item = after_run(item);
        } else {
            curves = true;
            for (; item && item->type == type; item = item->next) {
                if (item->flags & OBJECT_DELETED)
                    continue;
                if (type == TYPE_NURBS_CURVE)
                    rendition->display->actions->draw_3d_nurbs_curve(rendition, item);
                else
                    rendition->display->actions->draw_3d_elliptical_arc(rendition, item);
            }
        }
        item = first_after_kind(segment, type);
    }
    return curves;
}

/* Whether the table in use lets a list stand for the segment's lines: its
 * lines are the driver's own action and its edge action is the display's
 * own, one that draws a ready list (not the standard edge drawing). */
bool table_draws_lists(const tt_display *display)
{
    const tt_driver_actions *a = display->actions;
    return a->draw_3d_polyline == &opengl_draw_3d_polyline &&
           a->draw_3d_polyedge == display->own_actions.draw_3d_polyedge &&
           a->draw_3d_polyedge != standard_driver_actions().draw_3d_polyedge;
}

} // namespace

void draw_line_run_as_arrays(tt_net_rendition *rendition, tt_object_header *first_item)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !first_item)
        return;
    const uint8_t type = first_item->type;
    int64_t total = 0;
    int32_t items = 0;
    for (tt_object_header *at = first_item; at && at->type == type; at = at->next) {
        const auto *line = reinterpret_cast<const tt_polyline *>(at);
        if ((at->flags & OBJECT_DELETED) || line->point_count <= 0 || !line->points)
            continue;
        if (type == TYPE_LINE && line->point_count < 2)
            continue;
        total += type == TYPE_LINE ? 2 : line->point_count;
        ++items;
    }
    if (items == 0 || total > INT32_MAX)
        return;
    auto *points = static_cast<float *>(pool_alloc(static_cast<size_t>(total) * 3 * sizeof(float)));
    auto *counts = static_cast<GLsizei *>(pool_alloc(static_cast<size_t>(items) * sizeof(GLsizei)));
    auto *ends = static_cast<GLuint *>(pool_alloc(static_cast<size_t>(items) * sizeof(GLuint)));
    GLint at_point = 0;
    int32_t index = 0;
    for (tt_object_header *at = first_item; at && at->type == type; at = at->next) {
        const auto *line = reinterpret_cast<const tt_polyline *>(at);
        if ((at->flags & OBJECT_DELETED) || line->point_count <= 0 || !line->points)
            continue;
        if (type == TYPE_LINE && line->point_count < 2)
            continue;
        const int32_t n = type == TYPE_LINE ? 2 : line->point_count;
        std::memcpy(points + 3 * static_cast<size_t>(at_point), line->points, 3 * sizeof(float) * n);
        counts[index] = n;
        at_point += n;
        ends[index++] = static_cast<GLuint>(at_point - 1);
    }
    auto client_state = [](bool on, GLenum array, int32_t *cache) {
        if (*cache == (on ? 1 : 0))
            return;
        on ? glEnableClientState(array) : glDisableClientState(array);
        *cache = on ? 1 : 0;
    };
    client_state(false, GL_TEXTURE_COORD_ARRAY, &gl->texture_coord_array);
    client_state(false, GL_COLOR_ARRAY, &gl->colour_array);
    client_state(false, GL_NORMAL_ARRAY, &gl->normal_array);
    client_state(true, GL_VERTEX_ARRAY, &gl->vertex_array);
    glVertexPointer(3, GL_FLOAT, 0, points);
    if (type == TYPE_LINE) {
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(total));
        opengl_count(rendition, STATISTIC_3D_LINES, static_cast<int32_t>(total));
    } else {
        GLint first = 0;
        for (int32_t i = 0; i < items; ++i) {
            glDrawArrays(GL_LINE_STRIP, first, counts[i]);
            opengl_count(rendition, STATISTIC_3D_LINES, counts[i]);
            first += counts[i];
        }
    }
    glDrawElements(GL_POINTS, items, GL_UNSIGNED_INT, ends);
    pool_free(static_cast<size_t>(items) * sizeof(GLuint), ends);
    pool_free(static_cast<size_t>(items) * sizeof(GLsizei), counts);
    pool_free(static_cast<size_t>(total) * 3 * sizeof(float), points);
}

int32_t compile_line_display_list(tt_net_rendition *rendition, tt_object_header *first_item)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !first_item || gl->compiling_line_list || !gl->caps.display_lists)
        return 0;
    tt_display *display = rendition->display;
    const int32_t kind = first_item->type;
    if (kind < TYPE_LINE || kind > TYPE_ELLIPTICAL_ARC || !rendition->options || !rendition->options->display_lists ||
        !rendition->geometry || !display->driver || !table_draws_lists(display))
        return 0;
    tt_segment *segment = kind_index_holder(first_item);
    if (!segment)
        return 0;
    const tt_geometry_rendition *g = rendition->geometry;
    const bool view_dependent = g->nurbs_view_dependent != 0;
    if (kind >= TYPE_NURBS_CURVE && view_dependent)
        return 0;
    const tt_line_rendition *line = rendition->line;
    if (!opengl_3d_line_drawable(gl, rendition, line, opengl_line_pixels(rendition, line)))
        return 0;
    const tt_plane_list *sets = nullptr;
    if (opengl_route_primitive(gl, rendition, &sets) != opengl_route::draw)
        return 0;
    const int32_t last = view_dependent ? TYPE_POLYLINE : TYPE_ELLIPTICAL_ARC;

    if (gl->list_base != 0) {
        glListBase(0);
        gl->list_base = 0;
    }
    tt_display_list *entry = line_list_entry(segment, display->driver);
    if (!entry)
        return 0;
    tt_opengl_line_list *list = line_list_of(entry);
    const int32_t validity = entry->head.validity;
    const bool stale = (validity & ~LINE_LIST_HOLDS_CURVES) != 0 ||
                       ((validity & LINE_LIST_HOLDS_CURVES) && (view_dependent || (list && !same_tessellation(list, g))));
    if (stale || (entry->handle && !list)) {
        if (entry->handle)
            opengl_free_display_list(display, entry->handle);
        list = nullptr;
    }
    if (!list) {
        entry->head.validity = 0;
        list = new_line_list(gl, entry, g);
        // Charge the list against the world's display-list memory.
        auto *cache = static_cast<tt_opengl_cache_entry *>(entry->handle);
        const int64_t size = line_list_size(segment, first_item, last, g->nurbs_budget);
        if (reserve_display_list_memory(_TOLVAR, size))
            cache->size = size;
        else
            list->edges.data_flags |= RECORD_DATA_TOO_LARGE;
    }
    if (list->edges.data_flags & RECORD_DATA_TOO_LARGE)
        return 0;

    if (list->shared.list == 0) {
        glGetError();
        const GLuint id = glGenLists(1);
        if (id == 0) {
            list->edges.data_flags |= RECORD_DATA_TOO_LARGE;
            return 0;
        }
        glNewList(id, GL_COMPILE);
        gl->compiling_line_list = 1;
        const bool curves = record_line_items(gl, rendition, segment, first_item, last);
        gl->compiling_line_list = 0;
        glEndList();
        if (glGetError() != GL_NO_ERROR) {
            // A list the card could not keep: the segment is drawn directly.
            glDeleteLists(id, 1);
            list->edges.data_flags |= RECORD_DATA_TOO_LARGE;
            return 0;
        }
        if (curves)
            entry->head.validity |= LINE_LIST_HOLDS_CURVES;
        list->shared.list = id;
        list->edges.ready_list = id;
    }

    tt_net_rendition *r = rendition;
    if (rendition->edge != rendition->line) {
        r = clone_net_rendition(rendition);
        ++r->line->reference_count;
        release_line_rendition(r->edge);
        r->edge = r->line;
    }
    display->current_item = first_item;
    r->display->actions->draw_3d_polyedge(r, &list->edges);
    if (r != rendition)
        free_net_rendition(r);
    return last;
}

void opengl_draw_segment(tt_net_rendition *rendition, tt_object_header *first_item)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl || !rendition->display->actions || dispatch_routine_bound(rendition)) {
        default_draw_segment(rendition, first_item);
        return;
    }
    tt_display *display = rendition->display;
    const uint32_t visibility = rendition->options ? rendition->options->visible_and_selectable : 0;
    display->current_item = first_item;
    display->work_word = 0;
    tt_object_header *item = first_item;
    while (item) {
        if (run_interrupted(display))
            break;
        const int32_t type = item->type;
        if (!is_geometry_type(type) || type == TYPE_STRING_CURSOR)
            break;
        if (!kind_shown(type, visibility)) {
            if (!item->next)
                break;
            item = after_kind(item);
            continue;
        }
        const tt_driver_actions *a = display->actions;
        switch (type) {
        case TYPE_POLYGON:
            if (a->draw_3d_polygon == &opengl_draw_3d_polygon)
                item = whole_run(gl, rendition, item, [&](tt_object_header *at) {
                    opengl_draw_3d_polygon(rendition, reinterpret_cast<tt_polygon *>(at));
                });
            else
                item = each_item(rendition, item);
            break;
        case TYPE_LINE:
        case TYPE_POLYLINE:
        case TYPE_NURBS_CURVE:
        case TYPE_CIRCULAR_ARC:
        case TYPE_ELLIPTICAL_ARC: {
            const int32_t last = compile_line_display_list(rendition, item);
            if (last != 0) {
                const tt_segment *segment = kind_index_holder(item);
                item = segment ? first_after_kind(segment, last) : nullptr;
            } else if (type <= TYPE_POLYLINE) {
                item = draw_line_run(gl, rendition, item);
            } else {
                item = each_item(rendition, item);
            }
            break;
        }
        case TYPE_MARKER: {
            const tt_plane_list *sets = nullptr;
            if (opengl_ready(rendition) && dot_markers(gl, rendition, &sets))
                item = draw_dot_markers(gl, rendition, item, sets);
            else
                item = draw_markers_in_batches(rendition, item);
            break;
        }
        default:
            item = each_item(rendition, item);
            break;
        }
    }
    display->current_item = nullptr;
}

void opengl_install_segment_actions(tt_driver_actions *actions)
{
    actions->draw_segment = opengl_draw_segment;
}
