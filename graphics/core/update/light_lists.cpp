/*
 * light_lists.cpp - collecting the lights of a subtree into the light
 * lists of the draw context's face, edge and marker parts.
 *
 * Relies on the rendition's copy on write and its light records
 * (update/net_rendition), the light items (geometry/lights), the
 * attribute records the reduced fold reads (rendering options through
 * their view, visibility, colour, colour map, camera, modelling matrix,
 * styles), the camera's matrices and the matrix module.
 *
 * The walk visits only segments whose light subtree counter is positive
 * and does not enter subwindows: lights inside a subwindow do not light
 * the scene around it. A scene has a handful of lights, so lists are
 * plain chains.
 */
#include "update/light_lists.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/cameras.h"
#include "attributes/color_attribute.h"
#include "attributes/color_map.h"
#include "attributes/color_targets.h"
#include "attributes/matrices.h"
#include "attributes/reconcile.h"
#include "attributes/visibility.h"
#include "database/containers.h"
#include "database/segments.h"
#include "geometry/lights.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Multiplying turns radians into degrees and dividing turns degrees into radians; both are used
// below.
constexpr double radians_to_degrees = 180.0 / 3.14159265358979323846;
// Bounds the recursion through styles, so a style that leads back to itself ends instead of
// running without limit.
constexpr int style_depth_limit = 64;

/* The light kinds of the visibility word. */
constexpr uint32_t lit_kind_bits = VISIBLE_FACE_LIGHTS | VISIBLE_EDGE_LIGHTS | VISIBLE_MARKER_LIGHTS;

/* The weights of a colour turned grey. */
constexpr float grey_red = 0.3125f, grey_green = 0.5f, grey_blue = 0.1875f;
/* The ambient colour of a light whose own colour names a map entry beyond
 * the map. */
constexpr float missing_entry_ambient = 0.3f;

/* The walk's state from a segment to those below it. */
struct tt_light_walk {
    // The state goes by value from segment to segment, so what one branch changes does not reach
    // its siblings. Styles are folded into it by reference, because their effect must stay with
    // the segment that uses them. The colour map and camera pointers are borrowed without a
    // reference.
    tt_matrix modelling;
    uint32_t visibility;
    uint32_t shadow;
    uint32_t type_locks;
    uint32_t color_locks;
    uint32_t visibility_locks;
    bool greyscale;
    float lighting[3];
    const tt_color_map *color_map;
    tt_camera *camera;
    uint32_t flags;
};

/* What the walk gathers. */
struct tt_light_gathering {
    tt_light_entry *first = nullptr;
    // The tail points at the link to be filled next, at first the member `first` of this same
    // object. A copy would still point into the original, so the gathering is passed by reference.
    tt_light_entry **tail = &first;
    // `some` joins the kinds of the lights found and `all` keeps those common to every one. With
    // no light found `all` still has every bit set, so `first` must be tested before it means
    // anything.
    uint32_t some = 0;
    uint32_t all = lit_kind_bits;
};

// The weights add up to 1, so a colour that is already grey keeps its level and a second call does
// no harm. Pure red (1, 0, 0) becomes 0.3125 in all three channels.
void to_grey(float *c)
{
    float const g = grey_red * c[0] + grey_green * c[1] + grey_blue * c[2];
    c[0] = c[1] = c[2] = g;
}

/* The colour a value node gives (RGB, a material's diffuse colour or a map
 * entry's diffuse colour); false for an index beyond the map. */
bool node_color(const tt_color_node *node, const tt_color_map *map, float *out)
{
    switch (node->kind) {
    case COLOR_NODE_RGB:
        std::memcpy(out, node->rgb, 3 * sizeof(float));
        return true;
    case COLOR_NODE_MATERIAL:
        std::memcpy(out, node->material.diffuse, 3 * sizeof(float));
        return true;
    default: {
        float const index = node->index;
        // The range is tested on the float, before the cast truncates it: with 8 entries, 7.9
        // names entry 7 and 8.0 is refused. On refusal `out` is left as it was and the caller
        // supplies a substitute.
        if (map && map->entries && index >= 0.0f && index < static_cast<float>(map->count)) {
            std::memcpy(out, map->entries[static_cast<int32_t>(index)].diffuse, 3 * sizeof(float));
            return true;
        }
        return false;
    }
    }
}

/* The first live colour record of an attribute list, or null. */
const tt_color *color_record(tt_object_header *list)
{
    // The list is taken to be ordered by type number, so the search can stop at the first higher
    // type. Records that are no longer live are passed over.
    for (tt_object_header *r = list; r && r->type <= TYPE_COLOR; r = r->next)
        if (r->type == TYPE_COLOR && live(r))
            return reinterpret_cast<const tt_color *>(r);
    return nullptr;
}

bool type_locked(uint32_t type_locks, int type) { return (type_locks & attribute_type_bit(type)) != 0; }

/* The reduced fold of one attribute list for the light walk. */
void fold_light_state(tt_object_header *list, tt_light_walk &walk, int depth)
{
    // Locks and the grey switch: the first rendering-options record only.
    uint32_t own_types = walk.type_locks, own_colors = walk.color_locks, own_visibility = walk.visibility_locks;
    // This pass comes before the other attributes because the locks and the grey switch decide how
    // those are read. The own_ words hold the locks that bind this list's records, while those in
    // `walk` go on to the segments below.
    for (tt_object_header *r = list; r && r->type <= TYPE_RENDERING_OPTIONS; r = r->next) {
        if (r->type != TYPE_RENDERING_OPTIONS || !live(r))
            continue;
        tt_attribute_view view{};
        read_attribute_view(r, &view);
        const tt_rendering_view &v = view.rendering;
        if (v.group_mask & RO_GROUP_ATTRIBUTE_LOCK) {
            if (v.group_value & RO_GROUP_ATTRIBUTE_LOCK) {
                auto lock = [&](uint32_t &word, int w) {
                    // Bits under the mask take the new value and the others keep the inherited
                    // one: word 1100, mask 0110 and value 0010 give 1010.
                    word = (word & ~v.lock_masks[w]) | (v.lock_values[w] & v.lock_masks[w]);
                };
                lock(walk.type_locks, LOCK_WORD_TYPES);
                lock(walk.color_locks, LOCK_WORD_COLOR);
                lock(walk.visibility_locks, LOCK_WORD_VISIBILITY);
                // The segment's own records escape the locks it sets itself.
                own_types = walk.type_locks & ~v.lock_masks[LOCK_WORD_TYPES];
                own_colors = walk.color_locks & ~v.lock_masks[LOCK_WORD_COLOR];
                own_visibility = walk.visibility_locks & ~v.lock_masks[LOCK_WORD_VISIBILITY];
            } else {
                // The lock group is set to off, which lifts the inherited locks as well, both for
                // this list and for what lies below.
                walk.type_locks = walk.color_locks = walk.visibility_locks = 0;
                own_types = own_colors = own_visibility = 0;
            }
        }
        // The grey switch counts as part of the lighting colour, so a lock on that colour keeps it
        // from changing.
        if ((v.switch_mask & RO_SWITCH_FORCE_GRAYSCALE) && !(own_colors & TARGET_LIGHTING))
            walk.greyscale = (v.switch_value & RO_SWITCH_FORCE_GRAYSCALE) != 0;
        // Reached only after a live record; dead ones were skipped by the continue above.
        break;
    }

    for (tt_object_header *r = list; r && r->type <= TYPE_MODELLING_MATRIX; r = r->next) {
        if (!live(r))
            continue;
        switch (r->type) {
        case TYPE_STYLE: {
            // The lists of styles nest through this call with the depth raised by one. At the
            // limit the style is ignored and the rest of the list is still folded.
            if (type_locked(own_types, TYPE_STYLE) || depth >= style_depth_limit)
                break;
            tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(r)->source);
            if (source && source->attributes) {
                fold_light_state(source->attributes, walk, depth + 1);
                // The style may have changed the locks, so the records after it in this list are
                // tested against the new words.
                own_types = walk.type_locks;
                own_colors = walk.color_locks;
                own_visibility = walk.visibility_locks;
            }
            break;
        }
        case TYPE_VISIBILITY: {
            if (type_locked(own_types, TYPE_VISIBILITY))
                break;
            auto *v = reinterpret_cast<const tt_visibility *>(r);
            // Locked kinds are taken out of the mask, so their inherited value stays whatever the
            // record says.
            uint32_t const mask = v->kind_mask & ~own_visibility;
            walk.visibility = (walk.visibility & ~mask) | (v->kind_value & mask);
            if (!(own_visibility & VISIBLE_SHADOWS))
                walk.shadow = (walk.shadow & ~v->shadow_mask) | (v->shadow_value & v->shadow_mask);
            break;
        }
        case TYPE_COLOR_MAP:
            if (!type_locked(own_types, TYPE_COLOR_MAP))
                walk.color_map = reinterpret_cast<const tt_color_map *>(r);
            break;
        case TYPE_COLOR: {
            auto *color = reinterpret_cast<const tt_color *>(r);
            if ((own_colors & TARGET_LIGHTING) || !(color->targets_set & TARGET_LIGHTING))
                break;
            // The first node that carries the lighting target decides, and the loop ends there. An
            // index is looked up in the colour map in force at this moment; one beyond the map
            // gives white.
            for (const tt_color_node *node = color->nodes; node; node = node->next) {
                if (!(node->targets & TARGET_LIGHTING))
                    continue;
                if (!node_color(node, walk.color_map, walk.lighting))
                    walk.lighting[0] = walk.lighting[1] = walk.lighting[2] = 1.0f;
                if (walk.greyscale)
                    to_grey(walk.lighting);
                break;
            }
            break;
        }
        case TYPE_CAMERA:
            if (!type_locked(own_types, TYPE_CAMERA))
                walk.camera = reinterpret_cast<tt_camera *>(r);
            break;
        case TYPE_MODELLING_MATRIX: {
            if (type_locked(own_types, TYPE_MODELLING_MATRIX))
                break;
            // The result is written to walk.modelling, which is also the inherited input, so the
            // input is copied first.
            const tt_matrix inherited = walk.modelling;
            compose_matrix_records(&inherited, &walk.modelling,
                                   &reinterpret_cast<const tt_matrix_attribute *>(r)->matrix);
            break;
        }
        default:
            break;
        }
    }
}

// Adds the segment's own lights, then those of the segments below, so the chain follows the walk's
// order. `follow` is false for the top segment: there the state taken from the rendition is used
// as it is and the segment's attributes are not folded. A segment reached by two includes is
// walked twice, each time with the state of that path.
void collect_light_entries(tt_segment *segment, tt_light_walk walk, bool follow, tt_light_gathering &gathered)
{
    if (follow)
        fold_light_state(segment->attributes, walk, 0);
    uint32_t const kinds = walk.visibility & lit_kind_bits;
    // With no kind visible, this segment's lights are left out, but the walk still goes down,
    // because a segment below may turn a kind on again.
    if (kinds) {
        for (tt_object_header *item = segment->geometry; item && item->type <= TYPE_LIGHT; item = item->next) {
            if (item->type != TYPE_LIGHT || !live(item))
                continue;
            tt_light_placement placement;
            // This points into the local walk state, which is good for the call only.
            // make_light_entry works the matrix into the coordinates and does not keep the
            // pointer.
            placement.modelling = &walk.modelling;
            placement.lit_kinds = kinds;
            placement.flags = walk.flags;
            placement.greyscale = walk.greyscale;
            std::memcpy(placement.color, walk.lighting, sizeof placement.color);
            placement.color_map = walk.color_map;
            placement.color_locks = walk.color_locks;
            placement.camera = walk.camera;
            tt_light_entry *entry = make_light_entry(placement, reinterpret_cast<const tt_light *>(item));
            *gathered.tail = entry;
            gathered.tail = &entry->next;
            gathered.some |= kinds;
            gathered.all &= kinds;
        }
    }
    for (tt_object_header *item = segment->contents; item; item = item->next) {
        if (!live(item))
            continue;
        tt_segment *below = include_target(item);
        if (!below || !live(&below->header) || below->light_count <= 0 || (below->segment_flags & SEGMENT_HAS_WINDOW))
            continue;
        collect_light_entries(below, walk, true, gathered);
    }
}

/* ---- entries ---- */

tt_light_entry *new_entry() { return static_cast<tt_light_entry *>(pool_alloc_zeroed(sizeof(tt_light_entry))); }

// Makes a deep copy outside any chain. The assignment also copies the points pointer, so an area
// light gets its own array; otherwise two entries would lead to one block of memory.
tt_light_entry *copy_entry(const tt_light_entry *from)
{
    tt_light_entry *entry = new_entry();
    *entry = *from;
    entry->next = nullptr;
    if (from->points && from->point_count > 0) {
        size_t const bytes = sizeof(float) * 3 * static_cast<size_t>(from->point_count);
        entry->points = static_cast<float *>(pool_alloc(bytes));
        std::memcpy(entry->points, from->points, bytes);
    }
    return entry;
}

// A null matrix and one with no flags set both count as identity, so callers need no null test
// before using the elements.
bool is_identity(const tt_matrix *m) { return !m || m->flags == 0; }

void through_modelling(const tt_matrix *m, float *point)
{
    if (!is_identity(m))
        transform_points(1, point, m->elements, point);
}

/* A vector through the upper 3 x 3 of a matrix (row vector times M). */
void vector_through(const float *m, float *v)
{
    // The vector is changed in place, so the old values are kept aside; the second and third sums
    // still need them. The translation elements 12 to 14 are not used, since a direction does not
    // move with position.
    float const x = v[0], y = v[1], z = v[2];
    v[0] = x * m[0] + y * m[4] + z * m[8];
    v[1] = x * m[1] + y * m[5] + z * m[9];
    v[2] = x * m[2] + y * m[6] + z * m[10];
}

/* The view direction of the camera in force (the default camera looks
 * along +z). */
void view_direction(const tt_camera *camera, float *out)
{
    if (camera) {
        std::memcpy(out, camera->direction, 3 * sizeof(float));
    } else {
        out[0] = out[1] = 0.0f;
        out[2] = 1.0f;
    }
}

/* A camera-relative point: the camera position plus x along the right
 * vector, y along the up vector and z along the view direction. Without a
 * camera the point stays as given. */
void place_by_camera(const tt_camera *camera, const float *given, float *out)
{
    if (!camera) {
        std::memcpy(out, given, 3 * sizeof(float));
        return;
    }
    // `out` must not be the same array as `given`, because every pass reads all three given
    // numbers. With the position at (0, 0, -5) and right, up and direction along x, y and z, the
    // given point (1, 2, 3) lands at (1, 2, -2).
    for (int k = 0; k < 3; ++k)
        out[k] = camera->position[k] + given[0] * camera->right[k] + given[1] * camera->up[k] +
                 given[2] * camera->direction[k];
}

/* The light item's own colours over the placement's (unless the lighting
 * target is locked above), then grey when asked. */
void entry_colors(const tt_light_placement &placement, const tt_light *light, tt_light_entry *entry)
{
    std::memcpy(entry->color, placement.color, sizeof entry->color);
    // A lock on the lighting target shuts out the light's own ambient colour too, which then keeps
    // the zeros of the new entry.
    if (!(placement.color_locks & TARGET_LIGHTING)) {
        if (const tt_color *own = color_record(light->geometry.attributes))
            for (const tt_color_node *node = own->nodes; node; node = node->next) {
                if (node->targets & TARGET_LIGHTING)
                    if (!node_color(node, placement.color_map, entry->color))
                        entry->color[0] = entry->color[1] = entry->color[2] = 1.0f;
                if (node->targets & TARGET_AMBIENT)
                    if (!node_color(node, placement.color_map, entry->ambient))
                        entry->ambient[0] = entry->ambient[1] = entry->ambient[2] = missing_entry_ambient;
            }
    }
    if (placement.greyscale) {
        // The inherited colour may have been set before grey was switched on further down, so it
        // is turned grey here whatever the walk did.
        to_grey(entry->color);
        to_grey(entry->ambient);
    }
}

// `value` is the full width of the field at `distance`, so half of it and the distance are the
// short sides of a right triangle and the result is the half angle in degrees. A width of 2 at
// distance 1 gives acos(0.7071), or 45 degrees.
float degrees_of_cone(double distance, double value)
{
    double const half = value / 2.0;
    return static_cast<float>(std::acos(distance / std::sqrt(half * half + distance * distance)) * radians_to_degrees);
}

} // namespace

// Works out a light in the coordinates of the scene: colours first, then position, direction and
// cone by kind, and last the values derived from them. The new entry belongs to the caller and is
// in no chain. It starts zeroed, so fields a kind does not set stay 0.
tt_light_entry *make_light_entry(const tt_light_placement &placement, const tt_light *light)
{
    tt_light_entry *entry = new_entry();
    entry->kind = static_cast<uint8_t>(light->kind);
    entry->lit_kinds = placement.lit_kinds;
    entry->walk_flags = placement.flags;
    entry_colors(placement, light, entry);
    bool const camera_relative = (light->option_flags & LIGHT_OPTION_CAMERA_RELATIVE) != 0;
    const tt_matrix *modelling = placement.modelling;

    switch (light->kind) {
    case LIGHT_DISTANT: {
        std::memcpy(entry->direction, light->unit_direction, sizeof entry->direction);
        // Without a camera, or when no view matrix can be had, the direction is used as it was
        // given.
        if (camera_relative && placement.camera) {
            tt_matrix view;
            if (copy_camera_matrices(0.0f, placement.camera, &view, nullptr, nullptr) != 0) {
                // The inverse carries the direction from camera space back to the scene, and it is
                // read only after matrix_complete_adjoint has prepared it. Any scale it or the
                // modelling matrix brings in is removed by the normalising below.
                matrix_complete_adjoint(&view);
                vector_through(view.inverse, entry->direction);
            }
        }
        if (!is_identity(modelling))
            vector_through(modelling->elements, entry->direction);
        normalize_vector(entry->direction);
        break;
    }
    case LIGHT_LOCAL:
        // The camera is applied before the modelling matrix here, the same order as for the
        // distant and spot kinds.
        if (camera_relative)
            place_by_camera(placement.camera, light->position, entry->position);
        else
            std::memcpy(entry->position, light->position, sizeof entry->position);
        through_modelling(modelling, entry->position);
        break;
    case LIGHT_SPOT: {
        if (camera_relative) {
            place_by_camera(placement.camera, light->position, entry->position);
            place_by_camera(placement.camera, light->target, entry->second_point);
        } else {
            std::memcpy(entry->position, light->position, sizeof entry->position);
            std::memcpy(entry->second_point, light->target, sizeof entry->second_point);
        }
        through_modelling(modelling, entry->position);
        through_modelling(modelling, entry->second_point);
        // Taken after both points went through the matrices, so scaling and turning are already in
        // it.
        for (int k = 0; k < 3; ++k)
            entry->direction[k] = entry->second_point[k] - entry->position[k];
        // The length must be taken before the direction is normalised, since the field relative
        // cone below is measured at this distance.
        double const distance = std::sqrt(static_cast<double>(entry->direction[0]) * entry->direction[0] +
                                          static_cast<double>(entry->direction[1]) * entry->direction[1] +
                                          static_cast<double>(entry->direction[2]) * entry->direction[2]);
        normalize_vector(entry->direction);
        entry->inner_half_angle = light->inner_half_angle;
        entry->outer_half_angle = light->outer_half_angle;
        if (camera_relative) {
            // Cone values in field relative units measure the field at the
            // light's distance, which is known only now.
            if (light->cone_unit == LIGHT_UNIT_FIELD_RELATIVE) {
                entry->outer_half_angle = degrees_of_cone(distance, light->cone);
                // With an outer half angle of 40 degrees and a sharpness of 75 percent, the inner
                // one becomes 30. It is worked out anew because the outer angle has just changed.
                if (light->sharpness_unit == LIGHT_UNIT_PERCENT)
                    entry->inner_half_angle = entry->outer_half_angle * light->sharpness * 0.01f;
            }
            if (light->sharpness_unit == LIGHT_UNIT_FIELD_RELATIVE)
                entry->inner_half_angle = degrees_of_cone(distance, light->sharpness);
        }
        entry->concentration = light->concentration;
        break;
    }
    case LIGHT_AREA: {
        // An area light without points keeps position and direction at zero; the fixed angles
        // below are set all the same.
        if (light->points && light->point_count > 0) {
            entry->point_count = light->point_count;
            size_t const bytes = sizeof(float) * 3 * static_cast<size_t>(light->point_count);
            // The entry owns this copy, so the modelling matrix can be applied to it in place
            // without touching the light item.
            entry->points = static_cast<float *>(pool_alloc(bytes));
            std::memcpy(entry->points, light->points, bytes);
            if (!is_identity(modelling))
                transform_points(entry->point_count, entry->points, modelling->elements, entry->points);
            // The position is the average of the corners, summed in double to keep rounding small
            // for long outlines.
            double sum[3] = {0.0, 0.0, 0.0};
            for (int32_t i = 0; i < entry->point_count; ++i)
                for (int k = 0; k < 3; ++k)
                    sum[k] += entry->points[3 * i + k];
            for (int k = 0; k < 3; ++k)
                entry->position[k] = static_cast<float>(sum[k] / entry->point_count);
            float plane[4];
            polygon_plane(entry->points, plane, entry->point_count);
            // The direction follows the plane of the transformed points and is turned round when
            // the back is the bright side. The second point lies one such step from the centre, so
            // position and second point describe a direction as they do for a spot.
            float const sign = light->bright_side == LIGHT_BRIGHT_BACK ? -1.0f : 1.0f;
            for (int k = 0; k < 3; ++k) {
                entry->direction[k] = sign * plane[k];
                entry->second_point[k] = entry->position[k] + entry->direction[k];
            }
        }
        entry->bright_side = light->bright_side;
        entry->inner_half_angle = 0.0f;
        entry->outer_half_angle = 90.0f;
        entry->concentration = 1.0f;
        break;
    }
    default:
        break;
    }
    if (light->kind == LIGHT_SPOT || light->kind == LIGHT_AREA) {
        // The angles are held in degrees, so the division brings them to radians for cos; a half
        // angle of 60 gives 0.5.
        entry->cos_inner = static_cast<float>(std::cos(entry->inner_half_angle / radians_to_degrees));
        entry->cos_outer = static_cast<float>(std::cos(entry->outer_half_angle / radians_to_degrees));
    }
    if (light->kind == LIGHT_AREA) {
        // Exact values for the fixed half angles of an area light.
        entry->cos_inner = 1.0f;
        entry->cos_outer = 0.0f;
    }

    float view[3];
    view_direction(placement.camera, view);
    // This needs the final direction, so it comes after the switch. A local light has a zero
    // direction, which leaves the reversed view direction: (0, 0, -1) without a camera.
    for (int k = 0; k < 3; ++k)
        entry->half_vector[k] = entry->direction[k] - view[k];
    normalize_vector(entry->half_vector);
    return entry;
}

tt_light_entry *copy_light_entry(const tt_light_entry *entry) { return copy_entry(entry); }

// Copies the entries that light `kind` into a list of its own, in the same order. Copies are
// needed because an entry has a single next pointer and its colour is later scaled for the list it
// is in. The result is unscaled and belongs to the caller.
tt_light_list *filter_light_list(tt_net_rendition *context, const tt_light_entry *entries, uint32_t kind)
{
    tt_light_list *list = new_light_list(context->display);
    tt_light_entry **tail = &list->entries;
    for (const tt_light_entry *e = entries; e; e = e->next)
        if (e->lit_kinds & kind) {
            *tail = copy_entry(e);
            tail = &(*tail)->next;
        }
    return list;
}

// Finds one factor for the whole list and multiplies it into the entries' colours. It changes them
// in place, so it must run once per list; a second run could darken the lights again. The caller
// applies the answered factor to the ambient light, which is not touched here.
float scale_light_list(tt_light_list *list, const tt_net_rendition *context)
{
    list->non_distant = RENDITION_NO;
    for (const tt_light_entry *e = list->entries; e; e = e->next)
        if (e->kind != LIGHT_DISTANT)
            list->non_distant = RENDITION_YES;

    float factor = 1.0f;
    float const scaling = context->display ? context->display->options.light_scaling : -1.0f;
    if (scaling > 0.0f) {
        // A positive option sets the factor directly: a scaling of 2 halves every light. Without a
        // display, -1 selects the automatic way below.
        factor = 1.0f / scaling;
    } else {
        float brightest = 0.0f;
        for (int c = 0; c < 3; ++c) {
            // Spots count with the brightest one alone, while the other lights add up. In one
            // channel, two distant lights of 0.8 and 0.6, spots of 0.5 and 0.3 and an ambient of
            // 0.1 give 1.4 + 0.5 + 0.1 = 2.0, hence a factor of 0.5.
            float spot = 0.0f, others = 0.0f;
            for (const tt_light_entry *e = list->entries; e; e = e->next) {
                if (e->kind == LIGHT_SPOT) {
                    if (e->color[c] > spot)
                        spot = e->color[c];
                } else {
                    others += e->color[c];
                }
            }
            float const sum = spot + others + context->options->ambient[c];
            if (sum > brightest)
                brightest = sum;
        }
        // One factor serves all three channels, so hues are kept, and a scene whose brightest sum
        // is below 1 is not brightened.
        if (brightest >= 1.0f)
            factor = 1.0f / brightest;
    }
    for (tt_light_entry *e = list->entries; e; e = e->next)
        for (int c = 0; c < 3; ++c)
            e->color[c] *= factor;
    list->scale = factor;
    return factor;
}

// Gives the options' ambient colour scaled like the list's lights. Without a list the factor is 1,
// and without a rendition or its options the result is black.
void light_list_ambient(const tt_net_rendition *rendition, const tt_light_list *lights, float *ambient)
{
    const float factor = lights ? lights->scale : 1.0f;
    for (int c = 0; c < 3; ++c)
        ambient[c] = rendition && rendition->options ? rendition->options->ambient[c] * factor : 0.0f;
}

// Gathers the lights below `segment` and gives the three parts their lists. The modify calls may
// put another rendition in the place of `context`, so the caller has to go on with the answered
// one. When no light is found, the lists already there stay.
tt_net_rendition *collect_net_lights(tt_net_rendition *context, tt_segment *segment)
{
    tt_light_walk walk;
    if (context->transform->modelling)
        walk.modelling = *context->transform->modelling;
    else
        identity_matrix_record(&walk.modelling);
    // The matrix was copied as a whole record, so the copy gets a count of its own and lets go of
    // the cached pointer that belongs to the original.
    walk.modelling.reference_count = 1;
    walk.modelling.cached = nullptr;
    const tt_options_rendition *options = context->options;
    walk.visibility = options->visibility;
    walk.shadow = 0;
    walk.type_locks = options->locks[LOCK_WORD_TYPES];
    walk.color_locks = options->locks[LOCK_WORD_COLOR];
    walk.visibility_locks = options->locks[LOCK_WORD_VISIBILITY];
    // Grey is in force when either the rendition or the display asks for it, but a
    // rendering-options record below can still change the walk's switch.
    walk.greyscale = (options->option_flags[1] & RO_SWITCH_FORCE_GRAYSCALE) != 0 ||
                     (context->display && context->display->options.force_gray_scale != 0);
    std::memcpy(walk.lighting, options->light_color, sizeof walk.lighting);
    walk.color_map = context->window && context->window->color_map
                         ? reinterpret_cast<const tt_color_map *>(context->window->color_map->source)
                         : nullptr;
    walk.camera = context->transform->camera;
    walk.flags = 0;

    tt_light_gathering gathered;
    collect_light_entries(segment, walk, false, gathered);
    if (!gathered.first)
        return context;

    context = modify_face_rendition(context);
    context = modify_edge_rendition(context);
    context = modify_marker_rendition(context);
    tt_light_list *shared = new_light_list(context->display);
    shared->entries = gathered.first;

    struct part_slot {
        uint32_t kind;
        tt_light_list **lights;
        float *ambient;
    };
    // The addresses are taken after the modify calls, since those may replace the parts; earlier
    // ones could lead into a part shared with another rendition.
    part_slot const parts[3] = {
        {VISIBLE_FACE_LIGHTS, &context->face->lights, context->face->ambient},
        {VISIBLE_EDGE_LIGHTS, &context->edge->lights, context->edge->ambient},
        {VISIBLE_MARKER_LIGHTS, &context->marker->lights, context->marker->ambient},
    };
    bool takes_shared[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        const part_slot &part = parts[i];
        tt_light_list *list;
        // A kind lit by all the lights found takes the shared list, one lit by some gets a
        // filtered copy, and one lit by none keeps what it had. If one of two lights has faces
        // switched off, edges and markers share while faces get a list with the other light.
        if (gathered.all & part.kind) {
            list = shared;
            ++shared->reference_count;
            takes_shared[i] = true;
        } else if (gathered.some & part.kind) {
            // Filtered from the entries before the shared list is scaled.
            list = filter_light_list(context, gathered.first, part.kind);
            float const factor = scale_light_list(list, context);
            for (int c = 0; c < 3; ++c)
                part.ambient[c] = options->ambient[c] * factor;
        } else {
            continue;
        }
        // The new list is already held by this point, so letting go of the part's old one cannot
        // affect it.
        release_light_list(*part.lights);
        *part.lights = list;
    }
    // Scaled once, after the loop, however many parts share it. Scaling earlier would pass reduced
    // colours on to the filtered lists, which would then be scaled a second time.
    if (takes_shared[0] || takes_shared[1] || takes_shared[2]) {
        float const factor = scale_light_list(shared, context);
        for (int i = 0; i < 3; ++i)
            if (takes_shared[i])
                for (int c = 0; c < 3; ++c)
                    parts[i].ambient[c] = options->ambient[c] * factor;
    }
    // The collection's own reference: a list no part took goes with its entries.
    release_light_list(shared);
    return context;
}

// Empties the three lists first, because collect_net_lights leaves them untouched when it finds
// nothing and lights from before would stay in force. With a null segment, or one whose light
// count is 0, the lists remain empty.
tt_net_rendition *reset_net_lights(tt_net_rendition *context, tt_segment *segment)
{
    context = modify_face_rendition(context);
    context = modify_edge_rendition(context);
    context = modify_marker_rendition(context);
    // Taken after the modify calls, so that clearing the lists affects this rendition's parts and
    // not ones shared with another.
    tt_light_list **lists[3] = {&context->face->lights, &context->edge->lights, &context->marker->lights};
    for (tt_light_list **list : lists) {
        release_light_list(*list);
        *list = nullptr;
    }
    if (segment && segment->light_count > 0)
        context = collect_net_lights(context, segment);
    return context;
}
