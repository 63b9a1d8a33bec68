/*
 * view_folding.cpp - folding cameras, modelling matrices, handedness,
 * windows, window frames and patterns, clip regions, drivers and driver
 * options into a net rendition.
 *
 * Relies on the rendition's copy on write (update/net_rendition), the
 * matrix loaders and the camera-to-device matrix (update/device_projection),
 * the camera matrices (attributes/cameras), matrix composition
 * (math/matrix_records), cutting-plane transformation
 * (update/cutting_planes), light entries (update/light_lists) and the driver
 * options of a display (update/driver_options).
 */
#include "update/view_folding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/cameras.h"
#include "attributes/clip_region.h"
#include "attributes/driver_options.h"
#include "attributes/fill_patterns.h"
#include "attributes/heuristics.h"
#include "attributes/matrices.h"
#include "attributes/size_units.h"
#include "attributes/windows.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "update/cutting_planes.h"
#include "update/device_projection.h"
#include "update/draw_flags.h"
#include "update/light_lists.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "runtime/memory_pool.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/display_driver_options.h"
#include "update/net_rendition.h"
#include "update/view_folding_support.h"

namespace {

/* The near limit of a camera whose own value is 0. */
constexpr float default_near_limit = 0.01f;

/* Whether a unit makes a size depend on the camera (object or world
 * units) or, for windows, on the window as well. */
bool camera_unit(uint8_t unit) { return unit == SIZE_UNIT_OBJECT || unit == SIZE_UNIT_WORLD; }
bool window_unit(uint8_t unit) { return camera_unit(unit) || unit == SIZE_UNIT_WINDOW; }

// A rendition without a display counts as not capable. While ancestor_folding is set, the answer
// is yes even if device.stereo is 0.
bool stereo_capable(const tt_display *display)
{
    return display && (display->device.stereo != 0 || display->ancestor_folding != 0);
}

// Gives the sideways eye shift that goes into the camera matrices, or 0 for a projection other
// than perspective. rendition_apply_camera and reload_transform both take it from here, so a
// matrix that is reloaded later is built with the same eye as the first one.
float camera_eye_offset(const tt_net_rendition *rendition, const tt_camera *camera)
{
    if (camera->projection != PROJECTION_PERSPECTIVE || !stereo_capable(rendition->display))
        return 0.0f;
    return stereo_eye_offset(rendition->transform);
}

// Compares exactly, without a tolerance: the smallest difference in one component counts as a move
// and makes rendition_apply_camera rebuild the light lists.
bool same3(const float *a, const float *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

/* `slot` of a writable transform part becomes first x slot: `first`
 * applies to points before the record's matrix. In place when the part
 * holds the record alone, else into a new record (count 1, the display's
 * next serial). */
void compose_first(tt_net_rendition *rendition, tt_matrix *&slot, const tt_matrix *first)
{
    // A record with a higher count is also held by other renditions, and writing into it would
    // move their geometry too. Note the argument order of compose_matrix_records here: the second
    // argument receives the result, the third is the matrix that meets the points first.
    if (slot && slot->reference_count == 1) {
        compose_matrix_records(slot, slot, first);
        return;
    }
    auto *record = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    if (slot) {
        compose_matrix_records(slot, record, first);
    } else {
        *record = *first;
        // The struct copy also brought along the source's cached pointer. It is cleared so that
        // two records do not end up holding the same cache.
        record->cached = nullptr;
    }
    record->reference_count = 1;
    record->serial = next_rendition_serial(rendition->display);
    // The old record is given up after the composition above has read it. The caller's part then
    // holds the one count of the new record.
    release_matrix_record(slot);
    slot = record;
}

/* ---- parts whose sizes depend on the view ---- */

/* The edge part's pixel weight forgotten, the cut-edge part following it:
 * re-pointed at the new edge part when it was the same record, else given
 * the same pixel weight. */
tt_net_rendition *forget_edge_weight(tt_net_rendition *r)
{
    // Sharing has to be tested before modify_edge_rendition, which may put a private copy into
    // r->edge. Afterwards the two pointers would differ even though the parts were one record.
    bool const cut_edge_shared = r->cut_edge == r->edge;
    r = modify_edge_rendition(r);
    r->edge->pixel_weight = -1;
    if (cut_edge_shared) {
        // If the edge part was copied, the cut edge still points at the old record: it gives back
        // its count there and takes one on the new part. If the pointers still agree, the shared
        // record already has its weight forgotten.
        if (r->cut_edge != r->edge) {
            release_line_rendition(r->cut_edge);
            r->cut_edge = r->edge;
            ++r->edge->reference_count;
        }
    } else if (r->cut_edge->pixel_weight != -1) {
        // A cut-edge part of its own is made writable when it has a weight to forget. At -1 there
        // is none, and a copy would be wasted.
        r = modify_cut_edge_rendition(r);
        r->cut_edge->pixel_weight = -1;
    }
    return r;
}

/* The marker part's cached half sizes forgotten, the vertex part
 * following as it follows a marker size. */
tt_net_rendition *forget_marker_size(tt_net_rendition *r)
{
    // As with the edges, the sharing is noted before the marker part may be replaced by a copy.
    bool const vertex_shared = r->vertex == r->marker;
    r = modify_marker_rendition(r);
    r->marker->half_width = r->marker->half_height = -1.0f;
    if (vertex_shared) {
        if (r->vertex != r->marker) {
            release_marker_rendition(r->vertex);
            r->vertex = r->marker;
            ++r->marker->reference_count;
        }
    } else if (camera_unit(r->vertex->size_units) &&
               (r->vertex->half_width != -1.0f || r->vertex->half_height != -1.0f)) {
        // A separate vertex part is judged by its own units: one sized in units that do not depend
        // on the camera keeps its half sizes, even though the marker part has lost its own.
        r = modify_vertex_rendition(r);
        r->vertex->half_width = r->vertex->half_height = -1.0f;
    }
    return r;
}

/* After a camera change: text in object or world units is made anew;
 * lines, edges and markers in those units forget the pixel sizes they
 * cached. */
tt_net_rendition *forget_camera_sizes(tt_net_rendition *r)
{
    if (camera_unit(r->text->size_units) || camera_unit(r->text->size_tolerance_units))
        r = renew_text_part(r);
    // The test for a cached weight comes before modify_line_rendition, so a line part that has
    // nothing cached stays shared with other renditions.
    if (camera_unit(r->line->weight_units) && r->line->pixel_weight != -1) {
        r = modify_line_rendition(r);
        r->line->pixel_weight = -1;
    }
    if (camera_unit(r->edge->weight_units) && r->edge->pixel_weight != -1)
        r = forget_edge_weight(r);
    if (camera_unit(r->marker->size_units) && (r->marker->half_width != -1.0f || r->marker->half_height != -1.0f))
        r = forget_marker_size(r);
    return r;
}

/* ---- light lists ---- */

} // namespace

// Gives the face, edge, marker and vertex parts light lists whose half vectors fit the new camera.
// Parts without lights are passed over and not copied. The rendition handed in stays the caller's:
// the step helper passes just the copies made after it to replace_rendition.
tt_net_rendition *rebuild_light_lists(tt_net_rendition *given, const tt_camera *camera)
{
    tt_net_rendition *r = given;
    // Copies made on the way are ours until the last one is answered.
    auto step = [&](tt_net_rendition *answer) { r = r == given ? answer : replace_rendition(r, answer); };
    // Remembers which old list became which new one, so that parts which shared a list share the
    // rebuilt one as well. There are four rebuild calls below, each adding at most one entry, so
    // four places suffice.
    struct rebuilt {
        tt_light_list *old;
        tt_light_list *made;
    } done[4];
    int count = 0;
    auto rebuild = [&](tt_light_list *&slot) {
        tt_light_list *old = slot;
        tt_light_list *made = nullptr;
        for (int i = 0; i < count; ++i)
            if (done[i].old == old)
                made = done[i].made;
        if (made) {
            // The list was already rebuilt for an earlier part, so this part just adds its own
            // count.
            ++made->reference_count;
        } else {
            made = new_light_list(r->display);
            copy_camera_light_list(old, camera, made);
            // The copy comes out reversed; lights sum in any order, but a
            // stable order keeps pictures repeatable.
            tt_light_entry *reversed = nullptr;
            // Copying puts each entry in front, so lights a, b, c arrive as c, b, a. Taking them
            // off the front and pushing them onto `reversed` restores a, b, c.
            while (tt_light_entry *e = made->entries) {
                made->entries = e->next;
                e->next = reversed;
                reversed = e;
            }
            made->entries = reversed;
            done[count++] = {old, made};
        }
        slot = made;
        // The old list loses this part's count last, because the copy above reads its entries.
        release_light_list(old);
    };
    if (r->face->lights) {
        step(modify_face_rendition(r));
        rebuild(r->face->lights);
    }
    if (r->edge->lights) {
        step(modify_edge_rendition(r));
        rebuild(r->edge->lights);
    }
    if (r->marker->lights) {
        step(modify_marker_rendition(r));
        rebuild(r->marker->lights);
    }
    // If vertex and marker are still one record, its list was replaced just above, and a second
    // round would treat the new list as an old one. If the marker step made a copy, the vertex
    // part still has the old list and finds the rebuilt one in `done`.
    if (r->vertex->lights && r->vertex != r->marker) {
        step(modify_vertex_rendition(r));
        rebuild(r->vertex->lights);
    }
    return r;
}

namespace {

/* ---- clip regions ---- */

/* A private copy of the region in `slot` (count 1, the display's next
 * serial, its own points, no edge planes); the copy holds one more count
 * of the next region and of the owner; the old region loses one. */
tt_draw_clip_region *private_clip_region(tt_net_rendition *r, tt_draw_clip_region *&slot)
{
    tt_draw_clip_region *old = slot;
    auto *copy = static_cast<tt_draw_clip_region *>(pool_alloc_zeroed(sizeof(tt_draw_clip_region)));
    *copy = *old;
    copy->reference_count = 1;
    copy->serial = next_rendition_serial(r->display);
    // The struct copy would leave two regions pointing at the same plane nodes, and
    // mirror_first_window_region frees the nodes of the region it changes.
    copy->edge_planes = nullptr;
    if (old->points && old->point_count > 0) {
        size_t const bytes = sizeof(float) * 3 * static_cast<size_t>(old->point_count);
        copy->points = static_cast<float *>(pool_alloc(bytes));
        std::memcpy(copy->points, old->points, bytes);
    } else {
        copy->points = nullptr;
    }
    // The struct copy duplicated the pointers to the next region and the owner without counting
    // them. Both counts are taken before the old region is released, so neither object can go away
    // in between.
    if (copy->next)
        ++copy->next->reference_count;
    if (copy->owner)
        add_reference(copy->owner);
    release_draw_clip_region(old);
    slot = copy;
    return copy;
}

/* Mirrors the first window-space region of a writable transform part's
 * chain about the middle of the pixel extents. */
void mirror_first_window_region(tt_net_rendition *r)
{
    // Looks through the chain without changing it first. When it holds world-space regions alone,
    // nothing needs mirroring and no region is copied.
    tt_draw_clip_region *found = r->transform->clip_region;
    while (found && clip_region_in_world_space(found))
        found = found->next;
    if (!found)
        return;
    const int32_t *pixels = r->extent->pixel_extents;
    // A point is mirrored as sum - x. With pixel extents 0 to 99 the sum is 99, so x = 10 becomes
    // 89 and x = 89 becomes 10.
    float const sum = static_cast<float>(pixels[0]) + static_cast<float>(pixels[1]);
    tt_draw_clip_region **slot = &r->transform->clip_region;
    // Walks again to the region found, this time making each shared region on the way private,
    // since a link or point changed in a shared one would show in other renditions. Copying a
    // region adds a count to its successor, so after the first copy the following ones are copied
    // too, up to the one that is mirrored.
    for (;;) {
        tt_draw_clip_region *region = *slot;
        if (region->reference_count > 1)
            region = private_clip_region(r, *slot);
        if (!clip_region_in_world_space(region)) {
            for (int32_t i = 0; i < region->point_count; ++i)
                region->points[3 * i] = sum - region->points[3 * i];
            // Mirroring swaps the roles of the two x bounds: with sum 99, bounds 10 and 30 become
            // 69 and 89, so the smaller stays first. The y bounds are unaffected.
            float const left = region->bounds[0];
            region->bounds[0] = sum - region->bounds[1];
            region->bounds[1] = sum - left;
            // The planes go together with the old outline. For a region copied just now the
            // pointer is already null.
            free_clip_plane_nodes(region->edge_planes);
            region->edge_planes = nullptr;
            return;
        }
        slot = &region->next;
    }
}

} // namespace

/* ---- helpers shared with the rendering options fold ---- */

float near_limit_of_camera(const tt_camera *camera)
{
    float const value = camera_near_limit(camera);
    if (value > 0.0f)
        return value;
    if (value < 0.0f)
        return -value;
    return default_near_limit;
}

// Reads the tolerance as a fraction of the larger side of the camera's field: 0.01 with a field of
// 4 by 3 gives 0.04. Without a camera there is no field to measure by, and the value is returned
// as it was set.
float cut_tolerance_in_world(const tt_camera *camera, float tolerance_as_set)
{
    if (!camera)
        return tolerance_as_set;
    float const field = std::max(camera->field_width, camera->field_height);
    return static_cast<float>(static_cast<double>(tolerance_as_set) * field);
}

// Throws away what the text part derived from the former view. The fresh serial marks the part as
// different from the one before. The cached line is a counted record and has to be released, while
// the font pointer is simply cleared.
tt_net_rendition *renew_text_part(tt_net_rendition *r)
{
    r = modify_text_rendition(r);
    tt_text_rendition *text = r->text;
    text->serial = next_rendition_serial(r->display);
    text->cached_font = nullptr;
    text->cached_font_data = 0;
    if (text->cached_line) {
        release_line_rendition(text->cached_line);
        text->cached_line = nullptr;
    }
    return r;
}

// Loads the modelling matrix followed by the camera matrix, or the modelling matrix alone when
// there is no camera or its matrices cannot be made. The transform part is changed in place
// without a private copy being made here, so the caller must already have a writable one.
tt_net_rendition *reload_transform(tt_net_rendition *r, const tt_matrix *modelling)
{
    tt_transform_rendition *t = r->transform;
    tt_matrix complete = *modelling;
    tt_matrix camera{};
    if (t->camera && copy_camera_matrices(camera_eye_offset(r, t->camera), t->camera, nullptr, nullptr, &camera) != 0)
        compose_matrix_records(&camera, &complete, modelling);
    load_rendition_matrix(r, &complete);
    t->flags &= ~TRANSFORM_MATRICES_CHANGED;
    return r;
}

/* ---- cameras ---- */

void copy_camera_light_list(const tt_light_list *list, const tt_camera *camera, tt_light_list *new_list)
{
    // The view direction used when there is no camera.
    float view[3] = {0.0f, 0.0f, 1.0f};
    if (camera)
        std::memcpy(view, camera->direction, sizeof view);
    for (const tt_light_entry *e = list ? list->entries : nullptr; e; e = e->next) {
        tt_light_entry *copy = copy_light_entry(e);
        // The half vector is the light's direction minus the view direction, brought to length 1.
        // For direction (1, 0, 0) and view (0, 0, 1) it is (1, 0, -1), or about (0.71, 0, -0.71)
        // after normalizing. It depends on the camera, which is why a moved camera needs new
        // lists.
        for (int k = 0; k < 3; ++k)
            copy->half_vector[k] = copy->direction[k] - view[k];
        normalize_vector(copy->half_vector);
        copy->next = new_list->entries;
        new_list->entries = copy;
    }
    // With a null list no entries are added and new_list keeps its own values.
    if (list) {
        new_list->non_distant = list->non_distant;
        new_list->scale = list->scale;
    }
}

tt_net_rendition *rendition_apply_camera(tt_net_rendition *r, tt_camera *camera)
{
    if (!r || !camera)
        return r;
    tt_matrix combined{};
    // The camera's matrices are made before anything is modified, so a camera that yields none
    // leaves the rendition exactly as it was.
    if (copy_camera_matrices(camera_eye_offset(r, camera), camera, nullptr, nullptr, &combined) == 0)
        return r;

    // What the camera in effect so far looked like.
    const tt_camera *old = r->transform->camera;
    // The old camera's values are copied out because releasing it below may free it, and they are
    // compared with the new ones afterwards.
    bool const had_camera = old != nullptr;
    float old_position[3] = {}, old_direction[3] = {}, old_field[2] = {};
    if (had_camera) {
        std::memcpy(old_position, old->position, sizeof old_position);
        std::memcpy(old_direction, old->direction, sizeof old_direction);
        old_field[0] = old->field_width;
        old_field[1] = old->field_height;
    }

    r = modify_transform_rendition(r);
    tt_transform_rendition *t = r->transform;
    if (t->camera != camera) {
        // The new camera is counted before the old one is released.
        add_reference(&camera->header);
        if (t->camera)
            release_reference(&t->camera->header);
        t->camera = camera;
    }
    t->near_limit = near_limit_of_camera(camera);

    tt_matrix complete = combined;
    // Points pass through the modelling matrix first and the camera second. Without
    // TRANSFORM_MODELLING the camera matrix alone is the complete one.
    if (t->flags & TRANSFORM_MODELLING)
        compose_matrix_records(&combined, &complete, t->modelling);
    load_rendition_matrix(r, &complete);

    if (t->projection_mode != PROJECTION_MODE_IDENTITY && t->projection_mode != PROJECTION_MODE_PLANAR) {
        // The mode's low two bits tell whether depth is kept. That choice survives the change of
        // camera, which just switches between the perspective and affine variants. Identity and
        // planar modes are left as they are.
        bool const with_depth = (t->projection_mode & 3) == 0;
        if (camera->projection == PROJECTION_PERSPECTIVE)
            t->projection_mode = with_depth ? PROJECTION_MODE_PERSPECTIVE_DEPTH : PROJECTION_MODE_PERSPECTIVE;
        else
            t->projection_mode = with_depth ? PROJECTION_MODE_AFFINE_DEPTH : PROJECTION_MODE_AFFINE;
    }
    // The complete matrix was just replaced, so an inverse computed for the former one must not be
    // used any more.
    t->complete->inverse_state &= ~MATRIX_INVERSE_VALID;
    t->flags &= ~TRANSFORM_MATRICES_CHANGED;

    bool const field_changed = !had_camera || old_field[0] != camera->field_width ||
                               old_field[1] != camera->field_height;
    // A tolerance given as a percentage follows the size of the field. With 0.01, going from a 2
    // by 2 to a 4 by 4 field moves the world value from 0.02 to 0.04. The effects part is copied
    // just when the result differs.
    if (r->effects->cut_tolerance_percent && field_changed) {
        float const world = cut_tolerance_in_world(camera, r->effects->cut_tolerance);
        if (world != r->effects->cut_tolerance_world) {
            r = modify_effects_rendition(r);
            r->effects->cut_tolerance_world = world;
        }
    }
    if (r->transform->flags & TRANSFORM_PLANES_UNTRANSFORMED)
        r = transform_net_cutting_planes(r);
    // The entries keep what depends on the camera's view: rebuilt when it moved.
    if (had_camera && (!same3(old_position, camera->position) || !same3(old_direction, camera->direction)))
        r = rebuild_light_lists(r, camera);
    return forget_camera_sizes(r);
}

/* ---- modelling matrices ---- */

tt_net_rendition *rendition_apply_modelling_record(tt_net_rendition *r, const tt_matrix *matrix)
{
    if (!r || !matrix || matrix->flags == 0)
        return r;
    r = modify_transform_rendition(r);
    tt_transform_rendition *t = r->transform;
    // Both records get the new matrix in front, so the complete matrix remains modelling followed
    // by camera, and the camera matrix need not be computed again. An empty modelling slot simply
    // receives a copy of the matrix.
    compose_first(r, t->complete, matrix);
    compose_first(r, t->modelling, matrix);
    // compose_first gives a serial to a new record but not to one changed in place, so the
    // modelling record gets a fresh one here in either case.
    t->modelling->serial = next_rendition_serial(r->display);
    // The flag is set but not cleared here: once one matrix has left the plane, later ones in the
    // same fold keep the mark.
    if (matrix->flags & MATRIX_LEAVES_PLANE)
        t->flags |= TRANSFORM_OUT_OF_PLANE;
    t->flags &= ~TRANSFORM_MATRICES_CHANGED;
    t->flags |= TRANSFORM_MODELLING;
    return r;
}

tt_net_rendition *rendition_apply_modelling_matrix(tt_net_rendition *r, const tt_object_header *attribute)
{
    return rendition_apply_modelling_record(r, attribute_matrix(attribute));
}

/* ---- handedness ---- */

tt_net_rendition *rendition_apply_handedness(const tt_object_header *attribute, tt_net_rendition *r)
{
    if (!r || !attribute)
        return r;
    bool const right = reinterpret_cast<const tt_handedness *>(attribute)->value == HANDEDNESS_RIGHT;
    if (right == ((r->transform->flags & TRANSFORM_RIGHT_HANDED) != 0))
        return r;
    tt_matrix saved{};
    // The matrix is taken out under the old handedness and loaded again after the flag has
    // flipped, so the same scene transformation is combined with the mirrored device mapping.
    extract_rendition_matrix(r, &saved);
    r = modify_transform_rendition(r);
    // Flipping the bit is enough, because the test above has already established that the wanted
    // handedness differs.
    r->transform->flags ^= TRANSFORM_RIGHT_HANDED;
    load_rendition_matrix(r, &saved);
    // The device mapping mirrors: whatever was built from it goes.
    r->transform->flags &= ~TRANSFORM_MATRICES_CHANGED;
    if (r->transform->flags & TRANSFORM_PLANES_UNTRANSFORMED)
        r = transform_net_cutting_planes(r);
    mirror_first_window_region(r);
    return r;
}

/* ---- windows ---- */

tt_net_rendition *rendition_apply_window_region(tt_net_rendition *r, const tt_window_region &region)
{
    if (!r)
        return r;
    tt_matrix saved{};
    // Has to be taken before the extents change. It is loaded again at the end, so that the same
    // transformation is mapped into the new window.
    extract_rendition_matrix(r, &saved);
    r = modify_extent_rendition(r);
    tt_extent_rendition *e = r->extent;
    const tt_window_rendition *w = r->window;

    // The parent's window, as the extent part holds it before the change.
    double const half_width = (static_cast<double>(e->extents[1]) - e->extents[0]) * 0.5;
    double const half_height = (static_cast<double>(e->extents[3]) - e->extents[2]) * 0.5;
    double const centre_x = (static_cast<double>(e->extents[0]) + e->extents[1]) * 0.5;
    double const centre_y = (static_cast<double>(e->extents[2]) + e->extents[3]) * 0.5;
    // The extent part still holds the parent's values here. Flags, pixel extents and frame widths
    // are saved because they are overwritten below but still needed for clipping and for the
    // frame.
    uint32_t const parent_flags = e->flags;
    int32_t parent_pixels[4], parent_visible[4], parent_frame[4];
    std::memcpy(parent_pixels, e->pixel_extents, sizeof parent_pixels);
    std::memcpy(parent_visible, e->visible_pixel_extents, sizeof parent_visible);
    std::memcpy(parent_frame, e->frame_widths, sizeof parent_frame);

    if (e->image != w->image) {
        if (w->image)
            add_reference(w->image);
        if (e->image)
            release_reference(e->image);
        e->image = w->image;
    }
    // Frame, pattern and colours folded earlier are kept in the window part and reach the extent
    // part here. They therefore have to be folded before the window they belong to.
    e->pattern = w->pattern;
    e->transparent = w->transparent;
    e->window_color = w->color[0];
    e->window_contrast_color = w->contrast_color[0];
    std::memcpy(e->window_color_rgb, w->color_rgb, sizeof e->window_color_rgb);
    std::memcpy(e->window_contrast_rgb, w->contrast_rgb, sizeof e->window_contrast_rgb);

    // Lying outside the parent is passed on to all windows below. The parent's cleared mark turns
    // into EXTENT_PARENT_CLEARED, while the frame mark depends on this window alone.
    uint32_t flags = parent_flags & EXTENT_OUTSIDE_PARENT;
    if (parent_flags & EXTENT_CLEARED)
        flags |= EXTENT_PARENT_CLEARED;
    if (w->frame_flags & WINDOW_DRAW_FRAME)
        flags |= EXTENT_FRAMED;
    if (region.left < -1.0f || region.bottom < -1.0f || region.right > 1.0f || region.top > 1.0f)
        flags |= EXTENT_OUTSIDE_PARENT;
    e->flags = flags;

    // The region is measured from -1 to 1 across the parent. For a parent from 0 to 200, centre
    // and half width are both 100, so left -0.5 and right 1 give extents 50 to 200.
    e->extents[0] = static_cast<float>(centre_x + half_width * region.left);
    e->extents[1] = static_cast<float>(centre_x + half_width * region.right);
    e->extents[2] = static_cast<float>(centre_y + half_height * region.bottom);
    e->extents[3] = static_cast<float>(centre_y + half_height * region.top);

    const tt_display *display = r->display;
    // While ancestors are folded the work ends with the extents: pixel extents, frame widths,
    // matrices and shadow marks stay as they came.
    if (display && display->ancestor_folding != 0)
        return r;

    // Whole pixels inside the extents: an edge on .5 belongs to the pixel
    // on its inner side.
    int32_t left = static_cast<int32_t>(std::floor(static_cast<double>(e->extents[0]) + 0.499));
    int32_t bottom = static_cast<int32_t>(std::floor(static_cast<double>(e->extents[2]) + 0.499));
    // Windows that meet at 10.0 get pixels up to 9 and from 10 on, since floor(9.5) is 9 and
    // floor(10.499) is 10, so they neither overlap nor leave a gap. At exactly 10.5 both sides get
    // pixel 10.
    int32_t right = static_cast<int32_t>(std::floor(static_cast<double>(e->extents[1]) - 0.5));
    int32_t top = static_cast<int32_t>(std::floor(static_cast<double>(e->extents[3]) - 0.5));
    // A window thinner than a pixel still gets one: extents 10.0 to 10.4 give left 10 and right 9,
    // and right is raised to 10.
    right = std::max(right, left);
    top = std::max(top, bottom);
    // A window without its own frame is kept off the frame of its parent. With parent pixels 0 to
    // 99 and frame widths of 2, left 0 moves to 2 and right 99 to 97, while an edge at 50 stays.
    // Edges beyond the parent's pixels are not moved, and a framed window may cover the parent's
    // frame.
    if ((parent_flags & EXTENT_FRAMED) && !(flags & EXTENT_FRAMED)) {
        int32_t const inner[4] = {parent_pixels[0] + parent_frame[0], parent_pixels[1] - parent_frame[1],
                                  parent_pixels[2] + parent_frame[2], parent_pixels[3] - parent_frame[3]};
        if (left >= parent_pixels[0] && left < inner[0])
            left = inner[0];
        if (right <= parent_pixels[1] && right > inner[1])
            right = inner[1];
        if (bottom >= parent_pixels[2] && bottom < inner[2])
            bottom = inner[2];
        if (top <= parent_pixels[3] && top > inner[3])
            top = inner[3];
    }
    int32_t const pixels[4] = {left, right, bottom, top};
    std::memcpy(e->pixel_extents, pixels, sizeof pixels);
    // The visible part is the overlap with what was visible of the parent. If they do not meet,
    // the lower bound ends up above the upper one.
    e->visible_pixel_extents[0] = std::max(left, parent_visible[0]);
    e->visible_pixel_extents[1] = std::min(right, parent_visible[1]);
    e->visible_pixel_extents[2] = std::max(bottom, parent_visible[2]);
    e->visible_pixel_extents[3] = std::min(top, parent_visible[3]);
    // The widths copied from the parent describe its frame, not this window's.
    std::memset(e->frame_widths, 0, sizeof e->frame_widths);
    // Guards the division: a window one pixel wide has right equal to left and keeps the parent's
    // aspect. Otherwise pixels 0 to 200 across and 0 to 100 up give 0.5 with square pixels.
    if (right > left) {
        float const display_aspect =
            display && display->geometry.pixel_aspect_ratio > 0.0f ? display->geometry.pixel_aspect_ratio : 1.0f;
        e->pixel_aspect = static_cast<float>(static_cast<double>(top - bottom) / (right - left) * display_aspect);
    }

    r = modify_transform_rendition(r);
    tt_transform_rendition *t = r->transform;
    if (t->camera)
        t->flags |= TRANSFORM_DEVICE_MODE;
    load_rendition_matrix(r, &saved);
    r->extent->saved_rendition = nullptr;
    // Automatic shadows depend on the window, so they are marked stale. If they already are, the
    // effects part is not copied again.
    if ((r->effects->auto_shadow[0] || r->effects->auto_shadow[1]) && r->effects->shadow_stale != RENDITION_YES) {
        r = modify_effects_rendition(r);
        r->effects->shadow_stale = RENDITION_YES;
    }
    if (r->transform->camera)
        r->transform->near_limit = near_limit_of_camera(r->transform->camera);
    return r;
}

namespace {

/* What follows every window fold: the window flag, and text sized by the
 * window made anew. */
tt_net_rendition *finish_window(tt_net_rendition *r)
{
    // The flags part is copied for the first window of a fold; later windows find the bit set.
    if (!(r->flags->words[1] & RENDITION_WINDOW_SET)) {
        r = modify_flags_rendition(r);
        r->flags->words[1] |= RENDITION_WINDOW_SET;
    }
    if (window_unit(r->text->size_units) || window_unit(r->text->size_tolerance_units))
        r = renew_text_part(r);
    return r;
}

} // namespace

tt_net_rendition *rendition_apply_window(tt_net_rendition *r, const tt_object_header *attribute)
{
    if (!r || !attribute)
        return r;
    const tt_window *window = reinterpret_cast<const tt_window *>(attribute);
    return finish_window(rendition_apply_window_region(r, window->fields.extent));
}

tt_net_rendition *rendition_apply_driver(tt_net_rendition *r, const tt_object_header *attribute)
{
    if (!r || !attribute)
        return r;
    // A driver folds like a window with the whole-window region. The attribute is tested for null,
    // but none of its values are read.
    return finish_window(rendition_apply_window_region(r, WHOLE_WINDOW_REGION));
}

tt_net_rendition *rendition_apply_window_frame(tt_net_rendition *r, const tt_object_header *attribute)
{
    if (!r || !attribute)
        return r;
    bool const on = reinterpret_cast<const tt_window_frame *>(attribute)->value != 0;
    if (on == ((r->window->frame_flags & WINDOW_DRAW_FRAME) != 0))
        return r;
    // Changes the window part alone. The extent part takes the frame up when the next window is
    // folded.
    r = modify_window_rendition(r);
    r->window->frame_flags ^= WINDOW_DRAW_FRAME;
    return r;
}

tt_net_rendition *rendition_apply_window_pattern(tt_net_rendition *r, const tt_object_header *attribute)
{
    if (!r || !attribute)
        return r;
    int32_t const code = reinterpret_cast<const tt_pattern_code *>(attribute)->code;
    const tt_window_rendition *w = r->window;
    if (code == w->pattern)
        return r;
    // Blending is not stored as a pattern code: it turns transparency on and leaves the pattern in
    // place, so that pattern can still be drawn. Another code below replaces the pattern and turns
    // transparency off.
    if (code == WINDOW_PATTERN_BLEND) {
        // Blending shows the parent through the window's own pattern.
        if (w->transparent == RENDITION_YES)
            return r;
        r = modify_window_rendition(r);
        r->window->transparent = RENDITION_YES;
        return r;
    }
    r = modify_window_rendition(r);
    r->window->transparent = RENDITION_NO;
    r->window->pattern = code;
    return r;
}

/* ---- clip regions ---- */

bool clip_region_in_world_space(const tt_draw_clip_region *region)
{
    // The owner's type is checked before the cast, since the flags exist in a clip region
    // attribute. A region without such an owner counts as window space. Private copies keep the
    // owner and so stay in the same space.
    const tt_object_header *owner = region ? region->owner : nullptr;
    return owner && owner->type == TYPE_CLIP_REGION &&
           (reinterpret_cast<const tt_clip_region *>(owner)->flags & CLIP_REGION_WORLD_SPACE) != 0;
}

tt_net_rendition *rendition_apply_clip_region(tt_net_rendition *r, const tt_object_header *attribute)
{
    if (!r || !attribute)
        return r;
    const auto *clip = reinterpret_cast<const tt_clip_region *>(attribute);
    int32_t const n = clip->point_count;
    // Rejected before the transform part is copied. The bounds further down start from the first
    // point and so need at least one.
    if (n < 1 || !clip->points)
        return r;
    r = modify_transform_rendition(r);

    float local[CLIP_REGION_LOCAL_POINTS * 3];
    size_t const bytes = sizeof(float) * 3 * static_cast<size_t>(n);
    // Outlines of up to CLIP_REGION_LOCAL_POINTS points are worked on in the stack array, larger
    // ones in a pool block that is freed at the end.
    float *points = n <= CLIP_REGION_LOCAL_POINTS ? local : static_cast<float *>(pool_alloc(bytes));

    bool mapped = false;
    if (clip->flags & CLIP_REGION_WORLD_SPACE) {
        // The device matrix is built on demand, and just when there is a camera to build it from.
        // The call gets the address of r because it may put another rendition there.
        if (r->transform->camera && !(r->transform->flags & TRANSFORM_DEVICE_MATRIX_BUILT))
            build_device_projection_matrix(&r);
        if (const tt_matrix *device = device_projection_matrix(r)) {
            transform_points(n, clip->points, device->elements, points);
            mapped = true;
        }
    }
    if (!mapped) {
        // Window coordinates -1..1 onto the pixel extents.
        const int32_t *p = r->extent->pixel_extents;
        double const sx = (static_cast<double>(p[1]) - p[0]) * 0.5, sy = (static_cast<double>(p[3]) - p[2]) * 0.5;
        double const cx = (static_cast<double>(p[0]) + p[1]) * 0.5, cy = (static_cast<double>(p[2]) + p[3]) * 0.5;
        // With pixel extents 0 to 200, sx and cx are both 100, so x = -1 lands on 0, x = 0 on 100
        // and x = 1 on 200. The z values stay unset here, and the code below does not read them.
        for (int32_t i = 0; i < n; ++i) {
            points[3 * i] = static_cast<float>(cx + sx * clip->points[3 * i]);
            points[3 * i + 1] = static_cast<float>(cy + sy * clip->points[3 * i + 1]);
        }
    }

    auto *region = static_cast<tt_draw_clip_region *>(pool_alloc_zeroed(sizeof(tt_draw_clip_region)));
    region->reference_count = 1;
    region->serial = next_rendition_serial(r->display);
    region->point_count = n;
    region->points = static_cast<float *>(pool_alloc(bytes));
    float bounds[4] = {points[0], points[0], points[1], points[1]};
    for (int32_t i = 0; i < n; ++i) {
        float const x = points[3 * i], y = points[3 * i + 1];
        region->points[3 * i] = x;
        region->points[3 * i + 1] = y;
        region->points[3 * i + 2] = 0.0f;
        bounds[0] = std::min(bounds[0], x);
        bounds[1] = std::max(bounds[1], x);
        bounds[2] = std::min(bounds[2], y);
        bounds[3] = std::max(bounds[3], y);
    }
    std::memcpy(region->bounds, bounds, sizeof bounds);
    region->owner = const_cast<tt_object_header *>(attribute);
    // The region keeps its attribute alive, because clip_region_in_world_space reads the owner's
    // flags later.
    add_reference(region->owner);
    // The part's count of the enclosing region passes to the new one.
    region->next = r->transform->clip_region;
    // The newest region heads the chain, so mirror_first_window_region reaches the innermost
    // window-space region first.
    r->transform->clip_region = region;

    // pool_free needs the same byte count as the allocation, and the stack array must not be
    // handed to it.
    if (points != local)
        pool_free(bytes, points);
    return r;
}

/* ---- driver options ---- */

tt_net_rendition *rendition_apply_driver_options(tt_net_rendition *r, const tt_object_header *attribute)
{
    // Options take effect just while ancestors are being folded. They are written into the display
    // itself, not into the rendition, so other renditions of that display are affected too.
    if (!r || !attribute || !r->display || r->display->ancestor_folding == 0)
        return r;
    tt_display *display = r->display;
    // Both values are read before the options overwrite them, so that a change can be recognised
    // afterwards. Without one the colours need not be resolved again.
    int32_t const black_and_white = display->options.force_black_and_white;
    int32_t const gray_scale = display->options.force_gray_scale;
    apply_driver_options_to_display(display, reinterpret_cast<const tt_driver_options *>(attribute));
    if (display->options.force_black_and_white != black_and_white || display->options.force_gray_scale != gray_scale) {
        // Every colour again, whatever the locks: the display's own colours changed.
        const uint32_t no_locks[RENDITION_LOCK_WORDS] = {};
        r = rendition_resolve_colors(r, no_locks);
    }
    return r;
}
