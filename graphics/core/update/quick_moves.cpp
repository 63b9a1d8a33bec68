/*
 * quick_moves.cpp - quick-move segments, overlay and sprite lists, and the
 * window deferral record (see quick_moves.h).
 *
 * A sprite update restores the area the previous sprites covered and
 * draws the new ones; so that the restore is small, the sprite list
 * measures the screen area of what it draws (the damage rectangle), and
 * anything it cannot measure makes the whole visible window the damage.
 */
#include "update/quick_moves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/size_units.h"
#include "attributes/textures.h"
#include "database/bounding.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "update/device_projection.h"
#include "update/draw_flags.h"
#include "geometry/image.h"
#include "geometry/shell.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/cache_release.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/ordered_drawing.h"
#include "update/window_drawing.h"
#include "update/window_pixel_rectangle.h"
#include "update/window_redraw.h"

namespace {

/* Flag groups whose default geometry actions the sprite table restores. */
constexpr uint32_t SPRITE_DEFAULT_GROUPS =
    RENDITION_DC_FACE_CALLBACKS | RENDITION_DC_LINE_CALLBACKS | RENDITION_DC_MARKER_CALLBACKS | RENDITION_3D_CALLBACKS;
/* Bits of the first flag word that ask for a pending window background
 * (software frame buffer or software z buffer). */
constexpr uint32_t PENDING_BACKGROUND = RENDITION_SOFTWARE_FRAME_BUFFER | RENDITION_SOFTWARE_Z_BUFFER;
/* The visibility kinds that show a surface item, a grid and a planar
 * area item. */
constexpr uint32_t VISIBLE_AREA_KINDS = VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES;
constexpr uint32_t VISIBLE_GRID_KINDS = VISIBLE_AREA_KINDS | VISIBLE_VERTICES;
constexpr uint32_t VISIBLE_SURFACE_KINDS = VISIBLE_GRID_KINDS | VISIBLE_INTERIOR_SILHOUETTE_EDGES | VISIBLE_HARD_EDGES |
                                           VISIBLE_NONCULLED_EDGES;
// Pins the composed masks to literal values, so a changed visibility bit stops the build instead
// of silently altering which items are measured. The grid mask adds 0x10 to the area mask 0x60003,
// and the surface mask adds 0x310000 to the grid mask 0x60013.
static_assert(VISIBLE_AREA_KINDS == 0x60003 && VISIBLE_GRID_KINDS == 0x60013 && VISIBLE_SURFACE_KINDS == 0x370013,
              "item visibility kinds");
/* Depth passes a captured quick-move subtree leaves behind when it does
 * not ask for them itself. */
constexpr uint32_t CAPTURED_DEPTH_PASSES =
    RENDITION_HIDDEN_SURFACES | RENDITION_HARDWARE_Z_BUFFER | RENDITION_SOFTWARE_Z_BUFFER;
/* Selection state word that starts at 3. */
constexpr int32_t SELECTION_STATE_START_WORD = 5;
constexpr int32_t SELECTION_STATE_START = 3;
/* Projection modes above this one are perspective. */
constexpr int32_t LAST_PARALLEL_PROJECTION = PROJECTION_MODE_AFFINE;
/* Wanted images are this many pixels wider than the window on each
 * side, so that a window moved by a little still fits. */
constexpr double IMAGE_MARGIN = 10;

// The segment's own cache wins; without one, the cache noted in the rendition's extent part is
// used, so a segment below a window reaches that window's holder. The answer is borrowed, with no
// reference taken, and is null when neither exists.
tt_driver_cache *holder_of(tt_net_rendition *rendition, tt_segment *segment)
{
    if (segment && segment->driver_cache)
        return static_cast<tt_driver_cache *>(segment->driver_cache);
    return rendition && rendition->extent ? static_cast<tt_driver_cache *>(rendition->extent->saved_rendition)
                                          : nullptr;
}

// Takes both slots by reference and clears them whether or not a release action ran, so a second
// call on the same pair does nothing and the slots can be handed straight to a create action.
void free_image_handle(tt_net_rendition *rendition, tt_image *&image, intptr_t &companion)
{
    if (image && rendition && rendition->display && rendition->display->own_actions.release_image)
        rendition->display->own_actions.release_image(rendition, image, companion);
    image = nullptr;
    companion = 0;
}

/* Grows a damage rectangle to hold a point with a margin. */
void grow(tt_damage_rectangle &r, int32_t x, int32_t y, int32_t mx, int32_t my)
{
    // Each side moves outward on its own and never inward. With x 98 to 110 and y 40 to 49, the
    // point (100, 50) with margins 3 and 2 gives x 97 to 110 and y 40 to 52.
    r.x_min = std::min(r.x_min, x - mx);
    r.x_max = std::max(r.x_max, x + mx);
    r.y_min = std::min(r.y_min, y - my);
    r.y_max = std::max(r.y_max, y + my);
}

/* Projects the eight corners of a box (minimum then maximum corner)
 * through the transform's complete matrix and grows the rectangle by
 * `margin` about each. Answers false when a corner lies behind the near
 * limit of a perspective projection. */
bool grow_by_box(tt_damage_rectangle &damage, const tt_transform_rendition *transform, const float box[6],
                 int32_t margin)
{
    // A false answer may come after some corners have already been added to the rectangle. That is
    // harmless to draw_sprite_list, which then overwrites the rectangle with the visible window.
    if (!transform->complete)
        return false;
    const float *m = transform->complete->elements;
    const bool perspective = transform->projection_mode > LAST_PARALLEL_PROJECTION;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose minimum or maximum per axis. For i = 5 the corner is the
        // maximum x (box[3]), the minimum y (box[1]) and the maximum z (box[5]).
        const float p[3] = {box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]};
        float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        if (perspective) {
            const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
            // Written as a negated comparison so that a w that is not a number is refused too. The
            // test has to precede the divisions, which would fail or mirror the point for a w at
            // or below zero.
            if (!(w > transform->near_limit))
                return false;
            x /= w;
            y /= w;
        }
        // Converting a float outside the integer range is undefined, so this must come before the
        // casts. The bound of 1e9 also leaves room below the 32-bit limit of about 2.147e9 for
        // adding the margin.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f)
            return false;
        // The cast drops the fraction, so 10.9 becomes 10; a margin of at least 1 makes up for
        // that lost part of a pixel.
        grow(damage, static_cast<int32_t>(x), static_cast<int32_t>(y), margin, margin);
    }
    return true;
}

/* The screen area of a deferred segment's items. Answers false when an
 * item is unbounded or cannot be placed. */
bool grow_by_segment(tt_damage_rectangle &damage, tt_net_rendition *rendition, tt_object_header *object)
{
    // A segment contributes its geometry; an item drawn alone itself.
    tt_segment *segment = object && (object->type == TYPE_SEGMENT || object->type == TYPE_INCLUDE ||
                                     object->type == TYPE_INSTANCE)
                              ? include_target(object)
                              : nullptr;
    // For a segment only its own geometry list is walked, not the subsegments in its contents. For
    // a lone item the loop below runs once, since its step then yields null.
    tt_object_header *first = segment ? segment->geometry : object;
    const uint32_t visibility = rendition->options->visibility;
    tt_bounding gathered{};
    bool any = false;
    for (tt_object_header *item = first; item; item = segment ? item->next : nullptr) {
        if (!live(item))
            continue;
        if (item->type == TYPE_IMAGE) {
            int32_t w = 0, h = 0;
            float x = 0, y = 0, depth = 0;
            // An image is placed directly in pixels about its centre, so it grows the damage here
            // and stays out of the gathered volume. A width of 25 reaches (25 + 1) / 2 + 1 = 14
            // pixels to each side.
            if (window_draw_services().image_display_size &&
                window_draw_services().image_display_size(item, rendition, &w, &h, &x, &y, &depth))
                grow(damage, static_cast<int32_t>(x), static_cast<int32_t>(y), (w + 1) / 2 + 1, (h + 1) / 2 + 1);
            continue;
        }
        // Comparing with 1 passes over hidden kinds (0) and also the types item_visible_by_type
        // does not know (-1).
        if (item_visible_by_type(visibility, item->type) != 1)
            continue;
        tt_bounding volume{};
        if (!compute_geometry_bounding(item, &volume))
            continue;
        // With either of these flags the volume does not tell how much screen the item covers, so
        // the whole segment counts as unmeasurable and the caller falls back to the visible
        // window.
        if (volume.flags & (BOUNDING_TEXT_ANCHOR | BOUNDING_ANCHOR_POINT))
            return false;
        // The first volume is copied, not merged, so that the zeroed starting value of gathered
        // never becomes part of the union.
        if (!any) {
            gathered = volume;
            any = true;
        } else {
            merge_bounding_volumes(&volume, &gathered, -1);
        }
    }
    // With nothing gathered there is no box to project. The answer is still true, because the
    // images met on the way have already grown the damage themselves.
    if (!any)
        return true;
    tt_bounding cuboid{};
    convert_bounding_volume(BOUNDING_CUBOID, &cuboid, &gathered);
    // The cuboid member is only read once the form says the conversion produced one.
    if (cuboid.form != BOUNDING_CUBOID)
        return false;
    // The box bounds the geometry, not the width of what is drawn on it, so the margin covers the
    // widest stroke or marker. Edge weight 5 and line weight 1 give 2, marker half sizes 3 and 4
    // raise it to 4, and the 2 added below makes 6.
    int32_t margin = std::max(rendition->edge->pixel_weight / 2, rendition->line->pixel_weight / 2);
    margin = std::max({margin, static_cast<int32_t>(rendition->marker->half_width),
                       static_cast<int32_t>(rendition->marker->half_height)});
    margin += 2;
    const float box[6] = {cuboid.cuboid.min[0], cuboid.cuboid.min[1], cuboid.cuboid.min[2],
                          cuboid.cuboid.max[0], cuboid.cuboid.max[1], cuboid.cuboid.max[2]};
    return grow_by_box(damage, rendition->transform, box, margin);
}

/* The box of a strip set's own points; false when the set holds none. */
bool strip_box(const tt_tristrip *set, float box[6])
{
    // Points are read only when the set owns its vertex data; otherwise the caller records that
    // there is no box, and the sprite pass damages the whole visible window.
    if (!(set->strip_flags & STRIP_OWNS_VERTEX_DATA) || !set->points || set->vertex_count <= 0)
        return false;
    // The first point seeds both corners, which is why the loop below starts at 1; a set with a
    // single point gives a box of zero size.
    for (int k = 0; k < 3; ++k)
        box[k] = box[k + 3] = set->points[k];
    for (int32_t i = 1; i < set->vertex_count; ++i)
        for (int k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], set->points[3 * i + k]);
            box[k + 3] = std::max(box[k + 3], set->points[3 * i + k]);
        }
    return true;
}

// A missing material counts as opaque. Besides an opacity below 1, only the first diffuse texture
// of the list is looked at, and only when it has a definition.
bool material_transparent(const tt_material_rendition *material)
{
    if (!material)
        return false;
    const tt_color_spec_item *first = material->material.diffuse_textures;
    return material->material.opacity < 1.0f ||
           (first && first->definition && (first->definition->options & TEXTURE_TRANSPARENT));
}

// The record outlives the draw call that made it, so it takes a counted reference on the rendition
// and, when there is one, on the segment; free_quick_move_record gives both back. It goes to bank
// 0, the bank that draw_sprite_list and draw_overlay_list read.
void defer_segment_on(tt_net_rendition *rendition, tt_object_header *segment, int32_t list)
{
    if (!rendition || !rendition->display)
        return;
    auto *record = static_cast<tt_quick_move_record *>(pool_alloc_zeroed(sizeof(tt_quick_move_record)));
    record->rendition = rendition;
    ++rendition->reference_count;
    record->segment = segment;
    if (segment)
        add_reference(segment);
    bank_list_append(&rendition->display->windows.banks[0].lists[list], record);
}

/* Whether item (a segment, include or geometry item) is still drawn
 * under window as part of a quick-moves segment: nothing on its way up to
 * window is deleted, and a segment on that way has the quick-moves
 * heuristic. */
bool shown_in_quick_moves(const tt_object_header *item, const tt_segment *window)
{
    // The owner chain is climbed from the item itself. The window is compared before its flags are
    // looked at, so a heuristic on the window alone does not count, and a chain that ends without
    // meeting the window answers false.
    bool quick = false;
    for (const tt_object_header *p = item; p; p = p->owner) {
        if (!live(p))
            return false;
        if (p == &window->header)
            return quick;
        if (p->type == TYPE_SEGMENT &&
            (reinterpret_cast<const tt_segment *>(p)->segment_flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B)))
            quick = true;
    }
    return false;
}

// Makes an unlinked record with its own references to the rendition and the segment, so that it
// and the source can be freed in either order. The source must have a segment, which the callers
// check, and its polyhedron buffer is not carried over.
tt_quick_move_record *copy_quick_move_record(const tt_quick_move_record *from)
{
    auto *copy = static_cast<tt_quick_move_record *>(pool_alloc_zeroed(sizeof(tt_quick_move_record)));
    copy->rendition = from->rendition;
    ++copy->rendition->reference_count;
    copy->segment = from->segment;
    add_reference(copy->segment);
    return copy;
}

} // namespace

/* ---- the window deferral record ---- */

tt_window_deferrals *get_window_deferrals(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition || !segment)
        return nullptr;
    tt_driver_cache *holder = holder_of(rendition, segment);
    // Only when neither the segment nor the extent supplies a holder is a new one made, and then
    // the segment keeps it, so the next call finds the same one.
    if (!holder) {
        holder = new_driver_cache();
        segment->driver_cache = holder;
    }
    // The extent part is written in place, which is allowed only while this rendition is its sole
    // holder; with a count of 2 or more the change would show up in other renditions.
    if (rendition->extent && rendition->extent->reference_count == 1)
        rendition->extent->saved_rendition = holder;
    // An existing record keeps its images, damage and shown overlays; only its pending work is
    // reset. A caller that must not disturb pending work uses enclosing_window_deferrals instead.
    if (auto *record = static_cast<tt_window_deferrals *>(holder->window_deferrals)) {
        record->pending_work = 0;
        return record;
    }
    auto *record = static_cast<tt_window_deferrals *>(pool_alloc_zeroed(sizeof(tt_window_deferrals)));
    holder->window_deferrals = record;
    // The back pointer lets free_window_deferrals clear the holder's slot without knowing which
    // holder it was.
    record->holder_slot = &holder->window_deferrals;
    record->image_kind = WINDOW_IMAGE_NONE;
    record->damage = EMPTY_DAMAGE;
    record->accumulated_damage = EMPTY_DAMAGE;
    record->selection_state[SELECTION_STATE_START_WORD] = SELECTION_STATE_START;
    record->pending_work = 0;
    return record;
}

// Frees the whole chain, so the link is read before its node goes. The elements are 16 bits wide,
// and the pool must be given the byte size: 10 elements are returned as 20 bytes.
void free_window_saved_images(tt_saved_image *list)
{
    while (list) {
        tt_saved_image *next = list->next;
        free_net_rendition(list->rendition);
        if (list->elements && list->element_count > 0)
            pool_free(sizeof(uint16_t) * static_cast<size_t>(list->element_count), list->elements);
        pool_free(sizeof(tt_saved_image), list);
        list = next;
    }
}

// Takes apart everything the record owns: image pairs, handle pairs, the counted color map, the
// background rendition, the saved images and the copied overlay records. The rendition is needed
// to reach the display's release actions.
void free_window_deferrals(tt_window_deferrals *record, tt_net_rendition *rendition)
{
    if (!record)
        return;
    tt_display *display = rendition ? rendition->display : nullptr;
    free_image_handle(rendition, record->window_image, record->window_companion);
    free_image_handle(rendition, record->second_image, record->second_companion);
    free_image_handle(rendition, record->depth_image, record->depth_companion);
    if (display && display->own_actions.free_window_image) {
        if (record->color_handle)
            display->own_actions.free_window_image(rendition, record->color_handle, record->depth_handle);
        if (record->second_color_handle)
            display->own_actions.free_window_image(rendition, record->second_color_handle,
                                                   record->second_depth_handle);
    }
    free_image_handle(rendition, record->further_images[0], record->further_companions[0]);
    free_image_handle(rendition, record->further_images[1], record->further_companions[1]);
    if (record->color_map)
        release_reference(record->color_map);
    free_net_rendition(record->background);
    free_window_saved_images(record->saved_images);
    free_quick_move_records(record->shown_overlays);
    // Cleared before the record is freed, so that a later lookup through the holder finds null and
    // not a dangling pointer.
    if (record->holder_slot)
        *record->holder_slot = nullptr;
    pool_free(sizeof(tt_window_deferrals), record);
}

// A pure lookup through the extent part: it creates nothing, changes nothing, and answers null as
// soon as a link is missing.
tt_window_deferrals *enclosing_window_deferrals(const tt_net_rendition *rendition)
{
    if (!rendition || !rendition->extent)
        return nullptr;
    auto *holder = static_cast<tt_driver_cache *>(rendition->extent->saved_rendition);
    return holder ? static_cast<tt_window_deferrals *>(holder->window_deferrals) : nullptr;
}

// Compares the kept images with the size and kinds wanted now and returns early if all still
// match. Otherwise it asks for a window redraw, then releases and remakes the window and depth
// images. It needs a record made earlier by get_window_deferrals.
void revalidate_window_images(tt_net_rendition *rendition)
{
    if (!rendition || !rendition->display || !rendition->extent)
        return;
    tt_window_deferrals *record = enclosing_window_deferrals(rendition);
    if (!record)
        return;
    tt_display *display = rendition->display;
    const tt_extent_rendition *extent = rendition->extent;
    double left = extent->visible_pixel_extents[0], right = extent->visible_pixel_extents[1];
    double bottom = extent->visible_pixel_extents[2], top = extent->visible_pixel_extents[3];
    // In this case the vertical limits come from the transform's pixel rectangle, while the
    // horizontal ones stay those of the extent.
    if (rendition->window && rendition->window->frame_buffer[1] != 0) {
        bottom = rendition->transform->pixel_rectangle[2];
        top = rendition->transform->pixel_rectangle[3];
    }
    const float *v = extent->visible_extents;
    // The slack of the two sides is summed and then doubled. With left 0, right 799 and visible
    // extents of the same values, that is 800 + 2 * (10 + 1) = 822; if v[0] lay 5 further left, it
    // would be 800 + 2 * (15 + 1) = 832.
    const int32_t width =
        static_cast<int32_t>((right - left + 1) + 2 * ((left - v[0] + IMAGE_MARGIN) + (v[1] - right + 1)));
    const int32_t height =
        static_cast<int32_t>((top - bottom + 1) + 2 * ((bottom - v[2] + IMAGE_MARGIN) + (v[3] - top + 1)));
    const auto fits = [&](const tt_image *image) { return image->width == width && image->height == height; };
    const uint32_t *words = rendition->flags->words;
    // Without a window image the record is never current, and an image of the right size but
    // another format does not count either.
    bool current = record->window_image && record->window_image->format == record->image_kind &&
                   fits(record->window_image);
    if (current) {
        // An image that exists must fit. One that is absent is acceptable only when it is not
        // wanted: the second while no software z buffer is in force, the depth image while its
        // kind is WINDOW_IMAGE_NONE.
        if (record->second_image ? !fits(record->second_image) : (words[0] & RENDITION_SOFTWARE_Z_BUFFER) != 0)
            current = false;
        if (record->depth_image ? !fits(record->depth_image) : record->depth_image_kind != WINDOW_IMAGE_NONE)
            current = false;
    }
    if (current)
        return;

    // The kept picture goes away with the released images, so the window has to be drawn again to
    // fill the new ones.
    display->change_word |= static_cast<int32_t>(UPDATE_REDRAW_WINDOW);
    free_image_handle(rendition, record->window_image, record->window_companion);
    free_image_handle(rendition, record->further_images[0], record->further_companions[0]);
    if (record->image_kind != WINDOW_IMAGE_NONE && width > 0 && height > 0) {
        // A record marked for software images takes the standard create action whatever the
        // display offers, and the result is flagged so that it can be told apart later. The image
        // pointer is checked as well as the answer before it is written through.
        if (record->software_image) {
            const auto create = standard_driver_actions().create_image;
            if (create && create(rendition, width, height, record->image_kind, &record->window_image,
                                 &record->window_companion) &&
                record->window_image)
                record->window_image->image_flags |= IMAGE_SOFTWARE;
        } else if (display->own_actions.create_image) {
            display->own_actions.create_image(rendition, width, height, record->image_kind, &record->window_image,
                                              &record->window_companion);
        }
    }
    // The window is drawn here only if the software frame buffer is in force without the software
    // z buffer, no window clear is requested in word 1, and no background is waiting in the
    // record.
    if ((words[0] & RENDITION_SOFTWARE_FRAME_BUFFER) && !(words[0] & RENDITION_SOFTWARE_Z_BUFFER) &&
        !(words[1] & RENDITION_WINDOW_CLEARED) && !record->background) {
        const int32_t *px = extent->pixel_extents;
        const tt_pixel_rectangle area = {px[0], px[1], px[2], px[3]};
        // A draw-window callback on the rendition takes precedence over the display's action
        // table.
        if (rendition->callbacks && rendition->callbacks->routines[CALLBACK_DRAW_WINDOW])
            reinterpret_cast<driver_action_types::draw_window_action>(
                rendition->callbacks->routines[CALLBACK_DRAW_WINDOW])(rendition, &area);
        else if (display->actions->draw_window)
            display->actions->draw_window(rendition, &area);
    }
    free_image_handle(rendition, record->further_images[1], record->further_companions[1]);
    free_image_handle(rendition, record->depth_image, record->depth_companion);
    if (record->depth_image_kind != WINDOW_IMAGE_NONE && width > 0 && height > 0 && display->own_actions.create_image)
        display->own_actions.create_image(rendition, width, height, WINDOW_IMAGE_DEPTH, &record->depth_image,
                                          &record->depth_companion);
    record->saved = 0;
}

/* ---- quick moves ---- */

int32_t item_visible_by_type(uint32_t visibility, int32_t type)
{
    // Three answers are possible: 1 shown, 0 hidden, -1 for a type not listed. The comparisons
    // with 0 reduce a mask such as 0x20000 to 1, which callers rely on. With only bit 0x10 set, a
    // grid or shell answers 1 and a polygon 0.
    switch (type) {
    case TYPE_CUTTING_PLANE:
        return 0;
    case TYPE_LIGHT:
        return (visibility & (VISIBLE_FACE_LIGHTS | VISIBLE_EDGE_LIGHTS | VISIBLE_MARKER_LIGHTS)) != 0;
    case TYPE_SHELL:
    case TYPE_MESH:
    case TYPE_NURBS_SURFACE:
    case TYPE_CYLINDER:
        return (visibility & VISIBLE_SURFACE_KINDS) != 0;
    case TYPE_GRID:
        return (visibility & VISIBLE_GRID_KINDS) != 0;
    case TYPE_POLYGON:
    case TYPE_CIRCLE:
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
    case TYPE_ELLIPSE:
        return (visibility & VISIBLE_AREA_KINDS) != 0;
    case TYPE_LINE:
    case TYPE_POLYLINE:
    case TYPE_NURBS_CURVE:
    case TYPE_CIRCULAR_ARC:
    case TYPE_ELLIPTICAL_ARC:
        return (visibility & VISIBLE_LINES) != 0;
    case TYPE_IMAGE:
        return (visibility & VISIBLE_IMAGES) != 0;
    case TYPE_MARKER:
        return (visibility & VISIBLE_MARKERS) != 0;
    case TYPE_TEXT:
        return (visibility & VISIBLE_TEXT) != 0;
    default:
        return -1;
    }
}

// Works on a clone of the rendition, pushes an action table that records segments instead of
// drawing them, and lets draw walk the subtree under it. What was recorded is drawn later by
// draw_sprite_list or draw_overlay_list. The answer is that of draw, or 0 when draw was not
// called.
int32_t draw_quick_move_segment(tt_net_rendition *rendition, tt_object_header *object, tt_quick_move_drawer draw)
{
    tt_segment *segment = include_target(object);
    if (!rendition || !rendition->display || !segment)
        return 0;
    tt_display *display = rendition->display;
    // Even an empty one: the window's picture is then kept as it is drawn,
    // so that the first quick move in it finds that picture, and the means
    // of keeping it, already made.
    display->windows.quick_moves_met = -1;
    if (!segment->contents && !segment->geometry)
        return 0;
    // Word 0 holds what is in force now, word 1 what the rendition asks for; the tests below use
    // one or the other on purpose.
    const uint32_t in_force = rendition->flags->words[0];

    if ((in_force & RENDITION_HIDDEN_SURFACES) && rendition->options->hsr_algorithm == HSR_HIDDEN_LINE) {
        // Hidden lines are computed over the whole scene: the segment is
        // drawn with it.
        tt_net_rendition *c = modify_flags_rendition(clone_net_rendition(rendition));
        c->flags->words[1] &= ~RENDITION_QUICK_MOVES;
        display->actions->draw_segment_tree(c, segment);
        free_net_rendition(c);
        return 0;
    }
    // The object itself is put aside, not the include target, and with the bit cleared, so that
    // this branch is not taken again when the item's turn comes. The deferred record takes its own
    // rendition reference, so the clone can be freed at once.
    if (in_force & RENDITION_TEXT_MARKER) {
        tt_net_rendition *c = modify_flags_rendition(clone_net_rendition(rendition));
        c->flags->words[0] &= ~RENDITION_TEXT_MARKER;
        push_deferred_item(c, object);
        free_net_rendition(c);
        return 0;
    }

    tt_net_rendition *c = modify_flags_rendition(clone_net_rendition(rendition));
    c->flags->words[1] &= ~RENDITION_TEXT_MARKER;
    // From here to pop_derived_actions there must be no early return, or the capturing table would
    // stay on the display and swallow later drawing.
    tt_driver_actions *table = push_derived_actions(display, "overlay");
    const bool sprite = (c->flags->words[1] & RENDITION_QUICK_MOVES_ERASE) != 0;
    int32_t kind;
    if (sprite) {
        c->flags->words[0] |= RENDITION_QUICK_MOVES | RENDITION_QUICK_MOVES_ERASE;
        kind = BANK_EXCHANGE_SPRITE;
    } else {
        // Read before the bits are cleared. The pending background has to be finished first, since
        // the overlay goes over it; then the bits leave both words, so that nothing in the subtree
        // finds them in force or requested.
        const bool pending = (c->flags->words[0] & PENDING_BACKGROUND) != 0;
        c->flags->words[0] |= RENDITION_QUICK_MOVES;
        if (pending) {
            if (window_draw_services().finish_window_background)
                window_draw_services().finish_window_background(c);
            c->flags->words[0] &= ~PENDING_BACKGROUND;
            c->flags->words[1] &= ~PENDING_BACKGROUND;
        }
        if (display->windows.overlay_mode == OVERLAY_MODE_DEVICE_PLANES) {
            c = replace_rendition(c, modify_transform_rendition(c));
            if (window_draw_services().reset_line_settings)
                window_draw_services().reset_line_settings(c);
            c = replace_rendition(c, modify_line_rendition(c));
            c->line->pattern = 0;
            c->line->weight = 1.0f;
            c->line->weight_units = SIZE_UNIT_NONE;
            c->line->pixel_weight = -1;
        }
        kind = BANK_EXCHANGE_OVERLAY;
    }
    // The captured subtree is drawn over the finished picture: depth passes
    // the window put in force and the segment no longer asks for are
    // dropped here, as the walk would drop them, else the walk below would
    // leave the segment for a later turn of its window, out of the capture.
    if (const uint32_t gone = c->flags->words[0] & ~c->flags->words[1] & CAPTURED_DEPTH_PASSES) {
        // Only passes in force that the segment does not request are dropped. If hidden surfaces
        // and the hardware z buffer are in force and word 1 asks for the z buffer alone, the first
        // is cleared and the second stays.
        c->flags->words[0] &= ~gone;
        const int32_t mode = c->transform->projection_mode;
        // Without hidden surfaces the depth-keeping modes change to their flat counterparts, 0 to
        // 3 and 4 to 5, whose point routines write a depth of 0. The mode was saved above because
        // the transform part is replaced in between.
        if ((gone & RENDITION_HIDDEN_SURFACES) &&
            (mode == PROJECTION_MODE_AFFINE_DEPTH || mode == PROJECTION_MODE_PERSPECTIVE_DEPTH)) {
            c = replace_rendition(c, modify_transform_rendition(c));
            if (window_draw_services().reset_line_settings)
                window_draw_services().reset_line_settings(c);
            c->transform->projection_mode =
                mode == PROJECTION_MODE_AFFINE_DEPTH ? PROJECTION_MODE_AFFINE : PROJECTION_MODE_PERSPECTIVE;
        }
    }
    // Paired with the call after the draw, which must be given the same kind; this is why kind is
    // fixed before anything is drawn.
    select_quick_move_buffers(display, kind);
    if (display->windows.overlay_mode == OVERLAY_MODE_DEVICE_PLANES)
        c->flags->words[1] &= ~RENDITION_ANTI_ALIASED_LINES;
    // Replacing these entries is what turns the walk into a capture. While
    // RENDITION_TRANSPARENT_BOTH is in force they are left alone and the subtree is drawn
    // directly.
    if (table && !(c->flags->words[0] & RENDITION_TRANSPARENT_BOTH)) {
        if (sprite) {
            table->draw_segment = defer_sprite_segment;
            table->draw_3d_tristrip = defer_sprite_polyhedron;
        } else {
            table->draw_segment = defer_overlay_segment;
        }
    }
    display->change_word |= DISPLAY_REDRAW_ALL;

    // Taken before the transform part is replaced, so both tests below see the flags the segment
    // came in with. When both bits are already set the part is not copied at all.
    const uint32_t tf = c->transform->flags;
    if (!((tf & TRANSFORM_ALL_OF_WINDOW) && (tf & TRANSFORM_DEVICE_MODE))) {
        c = replace_rendition(c, modify_transform_rendition(c));
        if (!(tf & TRANSFORM_ALL_OF_WINDOW))
            c = replace_rendition(c, compute_window_pixel_rectangle(c, nullptr));
        if (!(tf & TRANSFORM_DEVICE_MODE)) {
            // The matrix is read out under the old mode and loaded again after the device-mode
            // flag is set. The order matters: with the flag set first, the extraction would
            // already see the new mode.
            tt_matrix matrix{};
            extract_rendition_matrix(c, &matrix);
            c->transform->flags |= TRANSFORM_DEVICE_MODE;
            load_rendition_matrix(c, &matrix);
        }
    }

    // Each captured segment is noted at the head of the display's list with a counted reference,
    // even if its rectangle turns out empty and nothing is drawn. free_quick_move_segments gives
    // the reference back.
    auto *entry = static_cast<tt_quick_move_segment *>(pool_alloc_zeroed(sizeof(tt_quick_move_segment)));
    entry->segment = segment;
    add_reference(&segment->header);
    entry->next = display->windows.quick_move_segments;
    display->windows.quick_move_segments = entry;

    int32_t result = 0;
    // An empty rectangle or a null draw skips only the walk; the table, the buffers and the clone
    // are still restored and released below.
    if (!pixel_rectangle_empty(c->transform->pixel_rectangle) && draw)
        result = draw(c, segment);
    pop_derived_actions(display);
    select_quick_move_buffers(display, kind);
    free_net_rendition(c);
    return result;
}

void defer_overlay_segment(tt_net_rendition *rendition, tt_object_header *segment)
{
    defer_segment_on(rendition, segment, BANK_OVERLAYS);
}

void defer_sprite_segment(tt_net_rendition *rendition, tt_object_header *segment)
{
    defer_segment_on(rendition, segment, BANK_SPRITES);
}

void defer_sprite_polyhedron(tt_net_rendition *rendition, tt_tristrip *arrays)
{
    if (!rendition || !rendition->display || !arrays)
        return;
    // A rendition without a face part has no material here and is treated as opaque, so its strips
    // are recorded.
    if (material_transparent(rendition->face ? rendition->face->front : nullptr)) {
        // Transparent faces are blended at once over what lies behind.
        if (window_draw_services().draw_polyhedron)
            window_draw_services().draw_polyhedron(rendition, arrays);
        else if (standard_driver_actions().draw_3d_tristrip)
            standard_driver_actions().draw_3d_tristrip(rendition, arrays);
        return;
    }
    // The record is drawn after this call returns, so the arrays must not depend on the caller's
    // data. This also has to precede strip_box, which accepts only a set that owns its vertex
    // data.
    if (window_draw_services().own_polyhedron_arrays)
        window_draw_services().own_polyhedron_arrays(arrays);
    auto *buffer = static_cast<tt_polyhedron_buffer *>(pool_alloc_zeroed(sizeof(tt_polyhedron_buffer)));
    buffer->arrays = arrays;
    ++arrays->reference_count;
    // Measured once, at capture. A value of 0 does not stop the strips from being drawn; it only
    // makes draw_sprite_list damage the whole visible window.
    buffer->box_valid = strip_box(arrays, buffer->box) ? 1 : 0;
    auto *record = static_cast<tt_quick_move_record *>(pool_alloc_zeroed(sizeof(tt_quick_move_record)));
    record->rendition = rendition;
    ++rendition->reference_count;
    record->buffer = buffer;
    bank_list_append(&rendition->display->windows.banks[0].lists[BANK_SPRITES], record);
}

// Frees one record and does not follow its link, so a caller walking a list must read next
// beforehand.
void free_quick_move_record(tt_quick_move_record *record)
{
    if (!record)
        return;
    free_net_rendition(record->rendition);
    if (record->segment)
        release_reference(record->segment);
    if (tt_polyhedron_buffer *buffer = record->buffer) {
        // The buffer holds one counted reference to the arrays, which other holders may share;
        // only the last one frees them.
        if (buffer->arrays && --buffer->arrays->reference_count == 0)
            free_tristrip_set(buffer->arrays);
        pool_free(sizeof(tt_polyhedron_buffer), buffer);
    }
    pool_free(sizeof(tt_quick_move_record), record);
}

void free_quick_move_segments(tt_display *display)
{
    if (!display)
        return;
    tt_quick_move_segment *entry = display->windows.quick_move_segments;
    // The list is detached before any reference is released, so the display never points at an
    // entry that has been freed.
    display->windows.quick_move_segments = nullptr;
    while (entry) {
        tt_quick_move_segment *next = entry->next;
        release_reference(&entry->segment->header);
        pool_free(sizeof(tt_quick_move_segment), entry);
        entry = next;
    }
}

// Draws and frees every recorded sprite while measuring the area covered. One item that cannot be
// measured turns the damage into the whole visible window, though the remaining items are still
// drawn.
void draw_sprite_list(tt_display *display, tt_window_deferrals *record, int32_t reset_depth)
{
    if (!display || !record)
        return;
    tt_bank_list &list = display->windows.banks[0].lists[BANK_SPRITES];
    // The area from the previous turn moves to accumulated_damage and a new one starts empty. This
    // happens before the test for an empty list, so a turn without sprites leaves empty damage and
    // not the old rectangle.
    record->accumulated_damage = record->damage;
    record->damage = EMPTY_DAMAGE;
    display->change_word |= CHANGED_DRAW_AGAIN;
    auto *first = reinterpret_cast<tt_quick_move_record *>(list.head);
    if (!first)
        return;
    // Copied out because the first record, and perhaps its rendition, is freed inside the loop,
    // while the limits are needed after it. The order is left, right, bottom, top.
    int32_t kept[4];
    std::copy(first->rendition->extent->visible_pixel_extents, first->rendition->extent->visible_pixel_extents + 4,
              kept);
    bool valid = true;

    auto *r = reinterpret_cast<tt_quick_move_record *>(bank_list_take(&list));
    while (r) {
        tt_quick_move_record *next = r->next;
        tt_net_rendition *rendition = r->rendition;
        // The loop holds a reference of its own, which the replacements below may trade for a
        // changed copy. The record's reference stays untouched until free_quick_move_record
        // releases it.
        ++rendition->reference_count;
        if (reset_depth && rendition->transform->stereo_mode != STEREO_LEFT_EYE) {
            rendition = replace_rendition(rendition, modify_transform_rendition(rendition));
            rendition->transform->stereo_mode = STEREO_LEFT_EYE;
            rendition->transform->eye_selection = 0;
        }
        const int32_t *px = rendition->extent->pixel_extents;
        // Each sprite is drawn over the full pixel extents of its window. Comparing first avoids
        // replacing the transform part when the rectangle already agrees.
        if (!std::equal(px, px + 4, rendition->transform->pixel_rectangle)) {
            rendition = replace_rendition(rendition, modify_transform_rendition(rendition));
            std::copy(rendition->extent->pixel_extents, rendition->extent->pixel_extents + 4,
                      rendition->transform->pixel_rectangle);
        }
        if (r->buffer) {
            tt_tristrip *arrays = r->buffer->arrays;
            // Depth writing is switched off on a transform part obtained for this draw, so the
            // recorded rendition does not carry the change to its other holders.
            rendition = replace_rendition(rendition, modify_transform_rendition(rendition));
            rendition->transform->depth_writes_off = RENDITION_YES;
            // The variant is used only when all three hold: the set owns its data, it has vertex
            // words, and the display supplies the routine. Any other set takes the plain strip
            // action.
            if ((arrays->strip_flags & STRIP_OWNS_VERTEX_DATA) && arrays->vertex_words &&
                display->actions->draw_3d_tristrip_variant)
                display->actions->draw_3d_tristrip_variant(rendition, arrays, arrays->vertex_words);
            else
                display->actions->draw_3d_tristrip(rendition, arrays);
            if (valid)
                valid = r->buffer->box_valid && grow_by_box(record->damage, rendition->transform, r->buffer->box, 1);
        } else if (r->segment) {
            // If the rendition requests callbacks in these groups, the segment is drawn under a
            // temporary table with the default geometry actions for those groups. The table is
            // popped straight after, so that the next record starts from the display's own.
            const uint32_t groups = rendition->flags->words[1] & SPRITE_DEFAULT_GROUPS;
            if (groups) {
                tt_driver_actions *table = push_derived_actions(display, "szb spriting");
                if (table && window_draw_services().install_default_geometry_actions)
                    window_draw_services().install_default_geometry_actions(table, groups);
                if (standard_driver_actions().draw_segment)
                    standard_driver_actions().draw_segment(rendition, r->segment);
                pop_derived_actions(display);
            } else {
                display->actions->draw_segment(rendition, r->segment);
            }
            // Once valid is false it stays false, and the cost of measuring the remaining sprites
            // is saved.
            if (valid)
                valid = grow_by_segment(record->damage, rendition, r->segment);
        }
        free_net_rendition(rendition);
        free_quick_move_record(r);
        r = next;
    }
    // The margins can push the area past the window, so it is cut back to the visible limits. With
    // limits 0 to 799, a measured x range of -5 to 120 becomes 0 to 120.
    if (valid) {
        record->damage.x_min = std::max(record->damage.x_min, kept[0]);
        record->damage.x_max = std::min(record->damage.x_max, kept[1]);
        record->damage.y_min = std::max(record->damage.y_min, kept[2]);
        record->damage.y_max = std::min(record->damage.y_max, kept[3]);
    } else {
        record->damage = {kept[0], kept[1], kept[2], kept[3]};
    }
}

// Empties the overlay list, drawing in list order with each rendition as recorded and measuring no
// damage. complete_overlay_list must therefore run before it, as it reads the same list. A record
// without a segment is freed undrawn.
void draw_overlay_list(tt_display *display)
{
    if (!display)
        return;
    auto *r = reinterpret_cast<tt_quick_move_record *>(
        bank_list_take(&display->windows.banks[0].lists[BANK_OVERLAYS]));
    while (r) {
        tt_quick_move_record *next = r->next;
        if (r->segment)
            display->actions->draw_segment(r->rendition, r->segment);
        free_quick_move_record(r);
        r = next;
    }
}

void free_quick_move_records(tt_quick_move_record *list)
{
    while (list) {
        tt_quick_move_record *next = list->next;
        free_quick_move_record(list);
        list = next;
    }
}

// After a partial redraw, only some overlays were captured again. This puts back those shown last
// time that still belong to the window, then remembers the result for the next turn. Shown A, B, C
// with B and D captured and C deleted gives A, B, D.
void complete_overlay_list(tt_display *display, tt_window_deferrals *record, const tt_segment *window,
                           bool drawn_whole)
{
    if (!display || !record || !window)
        return;
    tt_bank_list &list = display->windows.banks[0].lists[BANK_OVERLAYS];
    tt_quick_move_record *shown = record->shown_overlays;
    record->shown_overlays = nullptr;
    // When the window was drawn whole, the captured list is complete by itself and the earlier
    // overlays are simply forgotten.
    if (!drawn_whole) {
        tt_bank_list completed{};
        for (tt_quick_move_record *r = shown; r; r = r->next) {
            if (!r->segment || !shown_in_quick_moves(r->segment, window))
                continue;
            bool captured = false;
            // Matching is by segment pointer. A segment captured again is represented by its new
            // record, so it is not drawn twice and its latest rendition counts.
            for (auto *c = reinterpret_cast<tt_quick_move_record *>(list.head); c && !captured; c = c->next)
                captured = c->segment == r->segment;
            if (!captured)
                bank_list_append(&completed, copy_quick_move_record(r));
        }
        // The captured records are moved, not copied, behind the restored ones and so are drawn
        // after them. The link is read first because appending joins the record to another list.
        for (tt_linked_record *r = bank_list_take(&list); r;) {
            tt_linked_record *next = r->next;
            bank_list_append(&completed, r);
            r = next;
        }
        list = completed;
    }
    // Safe only at this point: the restored entries are copies with references of their own, so
    // nothing in the list depends on the old records any more.
    free_quick_move_records(shown);
    // The remembered list consists of copies, since draw_overlay_list frees the originals. Writing
    // through the tail pointer keeps their order, and records without a segment are skipped
    // because copy_quick_move_record needs one.
    tt_quick_move_record **tail = &record->shown_overlays;
    for (auto *r = reinterpret_cast<tt_quick_move_record *>(list.head); r; r = r->next) {
        if (!r->segment)
            continue;
        *tail = copy_quick_move_record(r);
        tail = &(*tail)->next;
    }
}
