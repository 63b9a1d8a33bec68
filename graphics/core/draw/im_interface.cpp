/*
 * im_interface.cpp - the intermediate-mode interface: the dispatch over
 * its function codes, the writable parts, the temporary records and the
 * version check.
 */
#include "draw/im_interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "attributes/cameras.h"
#include "attributes/glyph_definitions.h"
#include "attributes/line_styles.h"
#include "attributes/matrices.h"
#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "update/cutting_planes.h"
#include "update/device_projection.h"
#include "draw/draw_services.h"
#include "update/drawn_text.h"
#include "draw/text_layout.h"
#include "geometry/draw_sets.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "update/font_table.h"
#include "text/glyph_cache.h"
#include "text/text_measuring.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/update_control.h"

namespace {

// The dispatch at the end turns a function code and loosely typed arguments into a call of one
// helper and returns a pointer, a value or 0 as an integer. A rendition is a root holding
// reference-counted parts, and helpers that change a part first pass through writable, which
// clones a shared one so that other renditions keep theirs. The root itself is changed in place,
// so callers take one with IM_CLONE and give it back with IM_RELEASE. Changes to matrices, depth
// range and cutting planes also refresh what is derived from them. Records and copies handed to
// the caller go back through the matching release code.
constexpr float DEGREES_PER_RADIAN = 57.29578f;
// The object flag that IM_MARK_INTERESTING sets and IM_CLEAR_INTERESTING takes away.
constexpr uint8_t OBJECT_INTERESTING = 0x10;
/* Row pointers of an image kept on the stack; more come from the pool. */
constexpr int32_t IMAGE_STACK_ROWS = 1024;
/* Callback points a geometry callback's default must not call again. */
constexpr int32_t GEOMETRY_CALLBACK_POINTS[] = {20, 21, 22, 23, 27};

/* ---- counts and sizes ---- */

/* count x size in 64 bits when both are sound and the product stays under
 * the cap; else -1. */
int64_t checked_bytes(int64_t count, int64_t size)
{
    // Dividing the limit by the size tests the product without forming it, so the multiplication
    // below cannot overflow. A count of 0 is sound and gives 0 bytes, not -1, so callers that need
    // data must test for it themselves.
    if (count < 0 || size <= 0 || count > IM_COPY_BYTE_LIMIT / size)
        return -1;
    return count * size;
}

/* ---- writable parts (copy on write of the part, never of the root) ---- */

template <typename Part, typename Clone, typename Release>
Part *writable(tt_net_rendition *r, Part *&slot, Clone clone, Release release, bool *copied = nullptr)
{
    // The slot must hold a part. The optional flag tells the caller whether a copy was made,
    // because a fresh copy may still share inner records that need separating.
    if (copied)
        *copied = false;
    // With one holder the part already belongs to this root and can be written where it is.
    if (slot->reference_count <= 1)
        return slot;
    // The clone is taken while the old part is still held; releasing first would give up the hold
    // on the record being read.
    Part *copy = clone(r, slot);
    release(slot);
    slot = copy;
    if (copied)
        *copied = true;
    return copy;
}

// These three parts have release functions that look after the count themselves; the others go
// through drop_with, which counts here and calls the bare free function at zero.
void drop_count(tt_line_rendition *p) { release_line_rendition(p); }
void drop_count(tt_face_rendition *p) { release_face_rendition(p); }
void drop_count(tt_marker_rendition *p) { release_marker_rendition(p); }
template <typename P, void (*Free)(P *)> void drop_with(P *p)
{
    // The free function runs when the last reference goes; a null part is ignored.
    if (p && --p->reference_count == 0)
        Free(p);
}

// The material is passed as a reference to its pointer, so the part that holds it is switched to
// the copy. A null material stays null.
tt_material_rendition *own_material(tt_net_rendition *r, tt_material_rendition *&material)
{
    if (material && material->reference_count > 1) {
        tt_material_rendition *copy = clone_material_rendition(r, material);
        release_material_rendition(material);
        material = copy;
    }
    return material;
}

tt_transform_rendition *writable_transform(tt_net_rendition *r)
{
    return writable(r, r->transform, clone_transform_rendition, drop_with<tt_transform_rendition, free_transform_rendition>);
}

tt_line_rendition *writable_line(tt_net_rendition *r, tt_line_rendition *&slot)
{
    bool copied = false;
    tt_line_rendition *part = writable(
        r, slot, clone_line_rendition, [](tt_line_rendition *p) { drop_count(p); }, &copied);
    // The fresh part can still point at the material of the part it was cloned from, and a change
    // of colour would then show in both.
    if (copied)
        own_material(r, part->material);
    return part;
}

tt_marker_rendition *writable_marker(tt_net_rendition *r, tt_marker_rendition *&slot)
{
    return writable(r, slot, clone_marker_rendition, [](tt_marker_rendition *p) { drop_count(p); });
}

/* The face part with one side's material writable: a material both sides
 * share stays shared when only this part holds it; held elsewhere too,
 * both sides get one common copy. */
tt_face_rendition *writable_face(tt_net_rendition *r, tt_face_rendition *&slot, bool back)
{
    tt_face_rendition *part = writable(r, slot, clone_face_rendition, [](tt_face_rendition *p) { drop_count(p); });
    // One material serving both sides accounts for two of its references, so a count of 2 means
    // that no one else holds it.
    if (part->front && part->front == part->back) {
        if (part->front->reference_count > 2) {
            tt_material_rendition *copy = clone_material_rendition(r, part->front);
            // Both references of this part move to the copy. With a count of 5, the old material
            // keeps 3 for its other holders and the copy starts with 2.
            part->front->reference_count -= 2;
            copy->reference_count = 2;
            part->front = part->back = copy;
        }
        return part;
    }
    // With separate materials, just the side asked for is made writable; the other may remain
    // shared and must not be changed through this part.
    own_material(r, back ? part->back : part->front);
    return part;
}

tt_text_rendition *writable_text(tt_net_rendition *r)
{
    bool copied = false;
    tt_text_rendition *part = writable(r, r->text, clone_text_rendition,
                                       drop_with<tt_text_rendition, free_text_rendition>, &copied);
    if (copied) {
        // The copy gives back its hold on the cached line part and starts without one, so that
        // changes to the text part are not answered from the old cache.
        release_line_rendition(part->cached_line);
        part->cached_line = nullptr;
        own_material(r, part->material);
    }
    return part;
}

tt_user_options_rendition *writable_user_options(tt_net_rendition *r)
{
    // The pair list belongs to this part, so the free function used here deals with the list as
    // well as the record.
    return writable(r, r->user_options, clone_user_options_rendition,
                    drop_with<tt_user_options_rendition, free_pair_list_part>);
}

// For parts whose release needs nothing beyond returning their own block; the pool wants the size
// of the block along with its address.
template <typename P> void free_plain(P *p) { pool_free(sizeof(P), p); }

/* ---- matrices ---- */

/* The transform part's modelling matrix record, copied when shared. */
tt_matrix *writable_modelling(tt_net_rendition *r, tt_transform_rendition *t)
{
    // Call this with a transform part that is already writable, since the matrix pointer in it is
    // replaced.
    if (t->modelling && t->modelling->reference_count > 1) {
        auto *copy = static_cast<tt_matrix *>(pool_alloc(sizeof(tt_matrix)));
        *copy = *t->modelling;
        copy->reference_count = 1;
        // The cached data belongs to the record copied from, so the copy must not point at it.
        copy->cached = nullptr;
        --t->modelling->reference_count;
        t->modelling = copy;
    } else if (!t->modelling) {
        // A part without a modelling matrix gets an identity with scale 1. The zeroed inverse
        // state means its inverse will be worked out when first asked for.
        auto *fresh = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
        matrix_identity(fresh->elements);
        fresh->reference_count = 1;
        fresh->scale = 1.0f;
        t->modelling = fresh;
    }
    (void)r;
    return t->modelling;
}

float *completed_inverse(tt_matrix *m)
{
    if (!m)
        return nullptr;
    // The inverse is filled in on first use and kept in the record. Code that changes the elements
    // has to clear the state, as set_modelling_matrix does, or the old inverse would be returned.
    if (!(m->inverse_state & MATRIX_INVERSE_VALID))
        matrix_complete_adjoint(m);
    return m->inverse;
}

intptr_t set_modelling_matrix(tt_net_rendition *r, const float *given)
{
    // The matrix must be affine: elements 3, 7 and 11 zero and element 15 non-zero. Anything else
    // is ignored, and the rendition keeps its present matrix.
    if (!given || given[3] != 0.0f || given[7] != 0.0f || given[11] != 0.0f || given[15] == 0.0f)
        return 0;
    tt_transform_rendition *t = writable_transform(r);
    tt_matrix *modelling = writable_modelling(r, t);
    // Dividing by element 15 brings the last element to 1: with element 15 at 2, a translation of
    // 6 is stored as 3.
    for (int i = 0; i < 16; ++i)
        modelling->elements[i] = given[i] / given[15];
    // The inverse and flags describe the old elements, so the inverse is marked stale before the
    // flags are computed anew.
    modelling->inverse_state = 0;
    compute_matrix_flags(modelling);
    // A new serial lets code that remembers the old one notice that the matrix has changed.
    modelling->serial = next_rendition_serial(r->display);
    // Object to device: the modelling matrix, then the camera's world to
    // normalised window coordinates (the device mapping is added by the
    // loader in device mode).
    tt_matrix composite = *modelling;
    // Without a camera, or when its matrix cannot be computed, the composite is the modelling
    // matrix alone.
    if (t->camera && compute_camera_matrix(0.0f, t->camera) != 0) {
        tt_matrix combined{};
        copy_camera_matrices(0.0f, t->camera, nullptr, nullptr, &combined);
        compose_matrix_records(&combined, &composite, modelling);
    }
    composite.reference_count = 1;
    load_rendition_matrix(r, &composite);
    // The composite has just been loaded from the new matrix, so the changed mark no longer
    // applies; the part gets a fresh serial instead.
    t->flags &= ~TRANSFORM_MATRICES_CHANGED;
    t->serial = next_rendition_serial(r->display);
    return 0;
}

/* ---- cutting planes ---- */

tt_cutting_planes *writable_planes(tt_net_rendition *r, tt_transform_rendition *t)
{
    // The transform part must already be writable, because its flags and plane pointer are changed
    // here. A shared plane record is cloned before it is extended, so other renditions do not gain
    // the new plane.
    if (!t->cutting_planes) {
        t->cutting_planes = new_cutting_planes(r->display);
        // Both flags accompany a new record: one says that planes exist, the other that their
        // transformed forms are still to be made.
        t->flags |= TRANSFORM_CUTTING_PLANES | TRANSFORM_PLANES_UNTRANSFORMED;
    } else if (t->cutting_planes->reference_count > 1) {
        tt_cutting_planes *copy = clone_cutting_planes(r, t->cutting_planes);
        release_cutting_planes(t->cutting_planes);
        t->cutting_planes = copy;
    }
    return t->cutting_planes;
}

/* Appends one plane (camera-space form and device form) as a one-plane
 * section and rebuilds the plane sets. */
void append_plane(tt_cutting_planes *planes, const float camera_form[4], const float device_form[4], int32_t tag)
{
    // Both forms are copied into the node, so the caller's arrays may be temporary. The plane sets
    // are stale afterwards: the caller has to run reindex_planes, once for a whole batch.
    auto *node = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
    std::memcpy(node->plane, camera_form, sizeof node->plane);
    std::memcpy(node->transformed, device_form, sizeof node->transformed);
    node->serial = planes->plane_counter++;
    node->tag = tag;
    auto *list = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
    list->planes = node;
    list->plane_count = 1;
    // Holding the address of the link, not the section, lets an empty list and a longer one be
    // extended in the same way.
    tt_plane_list **tail = &planes->sections;
    while (*tail)
        tail = &(*tail)->next;
    *tail = list;
}

// Both kinds of sets are derived from the sections and must be rebuilt together after a section is
// added or its planes are transformed.
void reindex_planes(tt_cutting_planes *planes)
{
    build_cutting_plane_sets(planes);
    build_disjoint_cutting_plane_sets(planes);
}

/* Row i of a 4x4 (storage order) dotted with a plane, for i = 0..3. */
void rows_dot(const float *m, const float *p, float *out)
{
    // This carries a plane back through the matrix. With a matrix that moves x by 3, the plane {1,
    // 0, 0, -5} becomes {1, 0, 0, -2}: x = 5 after the move was x = 2 before it. The output must
    // not be the same array as the plane, which is read for all four rows.
    for (int i = 0; i < 4; ++i)
        out[i] = m[i * 4] * p[0] + m[i * 4 + 1] * p[1] + m[i * 4 + 2] * p[2] + m[i * 4 + 3] * p[3];
}

tt_matrix *built_camera_to_device(tt_net_rendition *r)
{
    // The matrix is built once and then taken from the rendition until the flag is cleared.
    if (!(r->transform->flags & TRANSFORM_DEVICE_MATRIX_BUILT)) {
        tt_net_rendition *same = r;
        // The builder receives the address of the rendition pointer and may put another in its
        // place. A local copy catches that, and such a result counts as a failure, because the
        // caller goes on using its own rendition.
        if (!build_device_projection_matrix(&same) || same != r)
            return nullptr;
    }
    return device_projection_matrix(r);
}

intptr_t add_window_planes(tt_net_rendition *r)
{
    // Without one of the bits 0x600 in the first flag word nothing is added, and the transform
    // part is not copied either.
    if (!(r->flags->words[0] & 0x600))
        return 0;
    tt_transform_rendition *t = writable_transform(r);
    t->flags |= TRANSFORM_CUTTING_PLANES;
    tt_cutting_planes *planes = writable_planes(r, t);
    tt_matrix *device = built_camera_to_device(r);
    const float x0 = static_cast<float>(t->pixel_rectangle[0]), x1 = static_cast<float>(t->pixel_rectangle[1]);
    const float y0 = static_cast<float>(t->pixel_rectangle[2]), y1 = static_cast<float>(t->pixel_rectangle[3]);
    // A point lies inside an edge where the plane's value is zero or negative. With a left edge at
    // 10, x = 15 gives -5 and is inside, while x = 5 gives 5 and is outside.
    const float edges[4][4] = {{-1, 0, 0, x0}, {1, 0, 0, -x1}, {0, -1, 0, y0}, {0, 1, 0, -y1}};
    for (const auto &edge : edges) {
        float camera_form[4];
        // The edges are given in device coordinates and have to be carried back for the camera
        // form. If there is no device matrix, the same numbers serve for both forms.
        if (device) {
            rows_dot(device->elements, edge, camera_form);
            normalize_plane(camera_form);
        } else {
            std::memcpy(camera_form, edge, sizeof camera_form);
        }
        // The tag -1 marks window edges; planes given by a caller get 0. The device form needs no
        // normalising, as its normal has length 1 already.
        append_plane(planes, camera_form, edge, -1);
    }
    // The sets are rebuilt once, after the four edges are in.
    reindex_planes(planes);
    return 0;
}

intptr_t add_cutting_plane(tt_net_rendition *r, const float *given)
{
    // A plane whose normal is zero has no direction and is ignored.
    if (!given || (given[0] == 0.0f && given[1] == 0.0f && given[2] == 0.0f))
        return 0;
    tt_transform_rendition *t = writable_transform(r);
    tt_cutting_planes *planes = writable_planes(r, t);
    // Normalising works in place, so it is done on a copy and the caller's plane stays as given.
    float camera_form[4] = {given[0], given[1], given[2], given[3]};
    normalize_plane(camera_form);
    // The camera form stands in for the device form when no device matrix can be built.
    float device_form[4] = {camera_form[0], camera_form[1], camera_form[2], camera_form[3]};
    if (tt_matrix *device = built_camera_to_device(r)) {
        // Going from camera to device, a plane needs the inverse of the matrix that points use. A
        // common scale in that inverse does no harm, as the normalising below removes it.
        rows_dot(completed_inverse(device), camera_form, device_form);
        normalize_plane(device_form);
    }
    append_plane(planes, camera_form, device_form, 0);
    reindex_planes(planes);
    return 0;
}

/* ---- user options ---- */

tt_user_option_pair *find_pair(tt_user_options_rendition *part, int32_t tag)
{
    // Halving the range relies on the pairs being in ascending order of key, which set_user_option
    // keeps up. With keys 2, 5 and 9, a search for 9 looks at 5 first and then at 9. An empty list
    // starts with high at -1 and finds nothing.
    int32_t low = 0, high = part->pair_count - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        if (part->pairs[mid].key == tag)
            return &part->pairs[mid];
        if (part->pairs[mid].key < tag)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

intptr_t set_user_option(tt_net_rendition *r, int32_t tag, intptr_t value)
{
    tt_user_options_rendition *part = writable_user_options(r);
    // A known tag has its value replaced in place; the list is rebuilt for a new tag alone.
    if (tt_user_option_pair *pair = find_pair(part, tag)) {
        pair->value = value;
        return 0;
    }
    const int32_t n = part->pair_count;
    // The list is held at its exact size, so a new pair means a new array one entry longer.
    auto *pairs = pool_array<tt_user_option_pair>(static_cast<size_t>(n) + 1);
    int32_t at = 0;
    // This finds the place that keeps the keys ascending: adding 5 to keys 2 and 9 gives position
    // 1, with one pair copied before it and one after.
    while (at < n && part->pairs[at].key < tag)
        ++at;
    if (at > 0)
        std::memcpy(pairs, part->pairs, sizeof(tt_user_option_pair) * static_cast<size_t>(at));
    pairs[at] = tt_user_option_pair{tag, value};
    if (n > at)
        std::memcpy(pairs + at + 1, part->pairs + at, sizeof(tt_user_option_pair) * static_cast<size_t>(n - at));
    // The old block is freed by its pair count, which must happen before the count is raised.
    if (part->pairs)
        pool_free(sizeof(tt_user_option_pair) * static_cast<size_t>(n), part->pairs);
    part->pairs = pairs;
    part->pair_count = n + 1;
    return 0;
}

/* ---- temporary records ---- */

tt_object_header *new_temporary(size_t size, uint8_t type)
{
    tt_object_header *record = new_object(size, type, nullptr);
    // Temporaries carry a fixed set of change flags from the start, in place of marks gathered
    // through database edits.
    record->change_flags = IM_TEMPORARY_CHANGES;
    return record;
}

intptr_t temporary_marker(const float *point)
{
    if (!point)
        return 0;
    auto *marker = reinterpret_cast<tt_marker *>(new_temporary(sizeof(tt_marker), TYPE_MARKER));
    // The position is copied, so the caller's point may go away after the call.
    std::memcpy(marker->position, point, sizeof marker->position);
    return reinterpret_cast<intptr_t>(marker);
}

intptr_t temporary_line(const float *points, int32_t count, bool polygon)
{
    const int64_t bytes = checked_bytes(count, 3 * sizeof(float));
    // A count of 0 is accepted even without points and gives an item that owns no point array.
    if (bytes < 0 || (count > 0 && !points))
        return 0;
    // A polygon is built around a polyline, so both kinds are filled through the same line fields,
    // and the address returned is that of the line inside it.
    tt_polyline *line = polygon ? &reinterpret_cast<tt_polygon *>(new_temporary(sizeof(tt_polygon), TYPE_POLYGON))->line
                                : reinterpret_cast<tt_polyline *>(new_temporary(sizeof(tt_polyline), TYPE_POLYLINE));
    if (count > 0) {
        line->points = static_cast<float *>(pool_alloc(static_cast<size_t>(bytes)));
        std::memcpy(line->points, points, static_cast<size_t>(bytes));
    }
    line->point_count = count;
    // The capacity records the size of the block just allocated; the count may change later, but
    // the capacity must go on matching the allocation.
    line->point_capacity = count;
    return reinterpret_cast<intptr_t>(line);
}

bool is_temporary(const tt_object_header *o)
{
    // A temporary is a live geometry record that nothing links to: no owner and no neighbours.
    // This keeps IM_FREE_TEMPORARY from releasing an item that sits in a segment.
    return o && o->type >= FIRST_GEOMETRY_TYPE && o->type <= LAST_GEOMETRY_TYPE && !(o->flags & OBJECT_DELETED) &&
           !o->owner && !o->next && !o->back;
}

/* ---- triangle strips, polyedges, vertex runs ---- */

intptr_t copy_polyedge(const tt_polyedge *set)
{
    if (!set)
        return 0;
    auto *copy = static_cast<tt_polyedge *>(pool_alloc(sizeof(tt_polyedge)));
    *copy = *set;
    // The plain copy above also took over links that belong to the source: its list neighbour, its
    // display lists and its shared record. They are cut before the copy is handed out.
    copy->next = nullptr;
    copy->display_lists = nullptr;
    copy->shared = nullptr;
    // The vertex data still belongs to the source. With the ownership bit cleared the copy will
    // not free it, and the source's data must outlive the copy.
    copy->set_flags &= ~POLYEDGE_OWNS_VERTEX_DATA;
    // The arrays are copied by capacity, not by the number of entries in use, so the capacity
    // taken over from the source still gives the size of the block.
    copy->lengths = static_cast<int32_t *>(pool_copy(set->lengths, sizeof(int32_t) * set->lengths_capacity));
    copy->vertex_indices =
        static_cast<int32_t *>(pool_copy(set->vertex_indices, sizeof(int32_t) * set->indices_capacity));
    copy->edge_indices =
        static_cast<int32_t *>(pool_copy(set->edge_indices, sizeof(int32_t) * set->edge_indices_capacity));
    // Where no array was made the capacity drops to 0, so that a later free or append does not
    // count on space that is missing.
    if (!copy->lengths)
        copy->lengths_capacity = 0;
    if (!copy->vertex_indices)
        copy->indices_capacity = 0;
    if (!copy->edge_indices)
        copy->edge_indices_capacity = 0;
    // The source's count came along with the plain copy; the new record has a single holder.
    copy->reference_count = 1;
    return reinterpret_cast<intptr_t>(copy);
}

intptr_t copy_vertex_run(const tt_polymarker *run)
{
    if (!run)
        return 0;
    auto *copy = static_cast<tt_polymarker *>(pool_alloc(sizeof(tt_polymarker)));
    *copy = *run;
    // As with polyedge sets, the neighbour and the display lists stay with the source; the index
    // array is the one thing copied separately.
    copy->next = nullptr;
    copy->display_lists = nullptr;
    copy->reference_count = 1;
    copy->vertex_indices =
        static_cast<int32_t *>(pool_copy(run->vertex_indices, sizeof(int32_t) * run->indices_capacity));
    if (!copy->vertex_indices)
        copy->indices_capacity = 0;
    return reinterpret_cast<intptr_t>(copy);
}

void free_vertex_run(tt_polymarker *run)
{
    if (!run)
        return;
    // The block's size comes from the capacity, and the record is freed without a look at its
    // reference count, so the caller must be its last holder.
    if (run->vertex_indices)
        pool_free(sizeof(int32_t) * static_cast<size_t>(run->indices_capacity), run->vertex_indices);
    pool_free(sizeof(tt_polymarker), run);
}

/* ---- arrays and word blocks ---- */

intptr_t copy_array(tt_net_rendition *r, const void *data, int32_t count, intptr_t element_size, int32_t version)
{
    if (element_size < 1 || count == 0 || !data)
        return 0;
    // A negative count gives its magnitude as the number of elements, with the sign noted in the
    // record. Widening before the negation keeps the most negative count from overflowing.
    const int64_t n = count < 0 ? -static_cast<int64_t>(count) : count;
    const int64_t bytes = checked_bytes(n, element_size);
    if (bytes < 0)
        return 0;
    auto *array = static_cast<tt_im_array *>(pool_alloc_zeroed(sizeof(tt_im_array)));
    array->reference_count = 1;
    array->serial = next_rendition_serial(r->display);
    array->tag = version;
    // The sign field is 0 for a negative count and -1 for a positive one: a count of -4 with
    // elements of 8 bytes stores 4 elements, 32 bytes and a sign of 0.
    array->sign = count < 0 ? 0 : -1;
    array->count = static_cast<int32_t>(n);
    array->element_size = static_cast<int32_t>(element_size);
    array->data = pool_alloc(static_cast<size_t>(bytes));
    std::memcpy(array->data, data, static_cast<size_t>(bytes));
    return reinterpret_cast<intptr_t>(array);
}

void release_array(tt_im_array *array)
{
    // Earlier holders just lower the count; the last one frees the data and then the record.
    if (!array || --array->reference_count != 0)
        return;
    // The size is worked out again from count and element size, so neither field may be changed
    // while the array lives.
    pool_free(static_cast<size_t>(array->count) * static_cast<size_t>(array->element_size), array->data);
    pool_free(sizeof(tt_im_array), array);
}

intptr_t copy_words(const int32_t *block, int32_t count)
{
    const int64_t bytes = checked_bytes(count, sizeof(int32_t));
    // An empty block yields no copy at all, so a result of 0 can mean either no words or a bad
    // size.
    if (bytes <= 0 || !block)
        return 0;
    void *copy = pool_alloc(static_cast<size_t>(bytes));
    std::memcpy(copy, block, static_cast<size_t>(bytes));
    return reinterpret_cast<intptr_t>(copy);
}

/* ---- clip regions ---- */

intptr_t new_clip_region(tt_net_rendition *r, const float *points, int32_t count)
{
    // Without a first point there is nothing to start the region from.
    if (count < 1 || !points || checked_bytes(count, 3 * sizeof(float)) < 0)
        return 0;
    auto *kept = pool_array<float>(static_cast<size_t>(count) * 3);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float x = points[i * 3], y = points[i * 3 + 1];
        // A point equal to the last one kept is dropped. The comparison looks at x and y alone,
        // since the depth is set to 0 in any case.
        if (n > 0 && kept[(n - 1) * 3] == x && kept[(n - 1) * 3 + 1] == y)
            continue;
        kept[n * 3] = x;
        kept[n * 3 + 1] = y;
        kept[n * 3 + 2] = 0.0f;
        ++n;
    }
    // A closing point that repeats the first is dropped too, and the region closes by itself.
    // (0,0), (0,0), (4,0), (4,3), (0,0) leaves three points; the test n > 1 keeps a lone point.
    if (n > 1 && kept[(n - 1) * 3] == kept[0] && kept[(n - 1) * 3 + 1] == kept[1])
        --n;
    auto *region = static_cast<tt_draw_clip_region *>(pool_alloc_zeroed(sizeof(tt_draw_clip_region)));
    region->reference_count = 1;
    region->serial = next_rendition_serial(r->display);
    region->point_count = n;
    // The points move to a block of exactly their number, so point_count alone gives its size. The
    // scratch block is freed by the number of points originally given.
    region->points = pool_array<float>(static_cast<size_t>(n) * 3);
    std::memcpy(region->points, kept, sizeof(float) * 3 * static_cast<size_t>(n));
    pool_free(sizeof(float) * 3 * static_cast<size_t>(count), kept);
    // The bounds are kept as least x, greatest x, least y, greatest y, and start from the first
    // point. There is one, because the loop above accepts the first point it meets. The example
    // above ends with 0, 4, 0, 3.
    region->bounds[0] = region->bounds[1] = region->points[0];
    region->bounds[2] = region->bounds[3] = region->points[1];
    for (int32_t i = 1; i < n; ++i) {
        region->bounds[0] = std::min(region->bounds[0], region->points[i * 3]);
        region->bounds[1] = std::max(region->bounds[1], region->points[i * 3]);
        region->bounds[2] = std::min(region->bounds[2], region->points[i * 3 + 1]);
        region->bounds[3] = std::max(region->bounds[3], region->points[i * 3 + 1]);
    }
    return reinterpret_cast<intptr_t>(region);
}

/* ---- text runs ---- */

/* The width of one character of a layout in the text part's font, times
 * its width scale. */
float scaled_width(tt_net_rendition *r, const tt_drawn_text *layout, char16_t code)
{
    // The width starts at 0, which remains the answer if the measuring leaves it alone.
    float width = 0.0f;
    measure_text_width(r, 1, &code, layout->encoding, &width);
    return width * r->text->width_scale;
}

/* The layout's query character: its width index, clamped to the line. */
int32_t query_index(const tt_drawn_text *layout)
{
    // In a line of 5 characters, index 9 becomes 4 and -1 becomes 0. The line must not be empty,
    // since clamping to an upper end below the lower one is undefined; callers test this first.
    return std::clamp(layout->width_index, 0, layout->count - 1);
}

intptr_t cursor_position(tt_net_rendition *r, tt_drawn_text *layout)
{
    if (!layout)
        return 0;
    // The position is built up in the layout's scratch point, and the address of that point is the
    // answer. It holds until the next query on the same layout, and text_device_position continues
    // from it.
    std::memcpy(layout->scratch_point, layout->line_start, sizeof layout->scratch_point);
    float *at = layout->scratch_point;
    // An empty line has no query character: the position is the start.
    if (layout->count <= 0 || !layout->characters)
        return reinterpret_cast<intptr_t>(at);
    const int32_t index = query_index(layout);
    const tt_text *text = layout->text;
    // Even spacing divides the length over the whole source text where there is one, not over the
    // characters of this line alone.
    const int32_t items = text ? text->character_count : layout->count;
    // What is added between two characters apart from their widths: both offsets and a share of
    // the font size.
    const float extra =
        layout->offsets[0] + layout->offsets[1] + (layout->font ? layout->font->current_size : 0.0f) * layout->font_size_factor;
    float w0 = scaled_width(r, layout, layout->characters[0]);
    for (int32_t i = 1; i <= index; ++i) {
        const float w1 = scaled_width(r, layout, layout->characters[i]);
        // Even spacing splits the total length into equal steps, 100 over 5 characters giving 25
        // each. Otherwise the step runs from centre to centre: widths 10 and 6 with a factor of 1
        // and an extra of 1 give 9. A single item has no gaps, so it avoids the division.
        const float advance = r->text->even_spacing && items > 1
                                  ? layout->total_length / static_cast<float>(items - 1)
                                  : (w0 + w1) * layout->width_factor * 0.5f + extra;
        // Half the difference in width is applied along the second vector: for widths 10 and 6 it
        // is 2, and for equal widths it vanishes. The third coordinate takes no part in this
        // shift.
        const float half = (w0 - w1) * 0.5f;
        at[0] += half * layout->second_vector[0] + advance * layout->advance[0];
        at[1] += half * layout->second_vector[1] + advance * layout->advance[1];
        at[2] += advance * layout->advance[2];
        // The width just measured serves as the left neighbour in the next step, so each character
        // is measured once.
        w0 = w1;
    }
    return reinterpret_cast<intptr_t>(at);
}

intptr_t text_device_position(tt_net_rendition *r, tt_drawn_text *layout)
{
    if (!layout)
        return 0;
    // The input is the scratch point left by cursor_position, which must run first. The result
    // replaces it, so calling this twice would transform the point twice.
    const int mode = r->text->transforms_mode;
    // In other modes the scratch point is handed back as it is.
    if (mode != 1 && mode != 3)
        return reinterpret_cast<intptr_t>(layout->scratch_point);
    // Back from the layout's device-scaled space to the text's own, then
    // through the transforms.
    float p[3];
    for (int i = 0; i < 3; ++i) {
        float from = layout->scratch_point[i];
        // In mode 3 the alignment offset is not to be scaled, so it is taken off before the
        // scaling and put back after it.
        if (mode == 3)
            from -= layout->alignment_offset[i];
        // Undoes the layout's scaling about its reference start. A coordinate of 30 with start 10,
        // inverse scale 0.5 and text position 2 gives 12; in mode 3 with an offset of 4 it gives
        // 26 - 10 = 16, halved and moved to 10, then 14.
        p[i] = (from - layout->reference_start[i]) * layout->inverse_scales[i] +
               (layout->text ? layout->text->position[i] : 0.0f);
        if (mode == 3)
            p[i] += layout->alignment_offset[i];
    }
    const float *m = r->transform->complete ? r->transform->complete->elements : nullptr;
    if (!m)
        return reinterpret_cast<intptr_t>(layout->scratch_point);
    // The point is multiplied as a row with an implied fourth coordinate of 1, so the translation
    // sits in elements 12 to 14.
    const float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    const float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    const float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    // A depth scale that is not positive switches the clamping off, and depths then pass through
    // unchanged.
    const float limit = r->transform->depth_scale > 0.0f ? r->transform->depth_scale : 0.0f;
    auto clamp_z = [&](float value) { return limit > 0.0f ? std::clamp(value, 0.0f, limit) : value; };
    float out[3] = {0.0f, 0.0f, 0.0f};
    // The mode decides which results count: 0 keeps all three coordinates, 1 bypasses the matrix,
    // 2 and 3 drop the depth, and 4 and 5 divide by w. An unknown mode gives the origin.
    switch (r->transform->projection_mode) {
    case 0: out[0] = x; out[1] = y; out[2] = clamp_z(z); break;
    case 1: out[0] = p[0]; out[1] = p[1]; break;
    case 2:
    case 3: out[0] = x; out[1] = y; break;
    case 4:
    case 5:
        // A point at or before the near limit has no usable projection. The answer is 0, which
        // also keeps the division away from such values of w, and the scratch point is not
        // changed.
        if (w <= r->transform->near_limit)
            return 0;
        out[0] = x / w;
        out[1] = y / w;
        // Mode 5 divides like mode 4 but reports a depth of 0.
        out[2] = r->transform->projection_mode == 4 ? clamp_z(z / w) : 0.0f;
        break;
    default: break;
    }
    std::memcpy(layout->scratch_point, out, sizeof out);
    return reinterpret_cast<intptr_t>(layout->scratch_point);
}

/* The query character's size: its width, then its height (its record's
 * font size, else the line's largest). Null for an empty line. */
intptr_t query_character_size(tt_net_rendition *r, const tt_drawn_text *layout)
{
    if (!layout || layout->count <= 0 || !layout->characters)
        return 0;
    // The pair is shared by the calls on one thread, so a caller must copy the values before
    // asking for another size.
    static thread_local float size[2];
    const int32_t index = query_index(layout);
    size[0] = scaled_width(r, layout, layout->characters[index]);
    size[1] = layout->largest_font_size;
    if (layout->records) {
        // The records may be stored in another order than the characters; the order table then
        // gives the record for an index. A negative entry has no record, and the height stays at
        // the line's largest.
        const int32_t record = layout->order ? layout->order[index] : index;
        if (record >= 0)
            size[1] = layout->records[record].height;
    }
    return reinterpret_cast<intptr_t>(size);
}

/* ---- images ---- */

intptr_t draw_image(tt_net_rendition *r, const tt_im_image *image)
{
    if (!image || image->width <= 0 || image->height <= 0 || !image->data)
        return 0;
    const int32_t *window = r->transform->pixel_rectangle;  // left, right, bottom, top
    // The position is the upper left pixel, and rows run downwards while device y grows upwards.
    const int32_t x0 = static_cast<int32_t>(image->position[0]);
    const int32_t y1 = static_cast<int32_t>(image->position[1]);
    int32_t left = x0, top = y1;
    // The far edges are inclusive and formed in 64 bits so that large positions cannot overflow: x
    // 10 with width 4 ends at 13, and top 20 with height 3 ends at 18.
    int64_t right64 = static_cast<int64_t>(x0) + image->width - 1;
    int64_t bottom64 = static_cast<int64_t>(y1) - image->height + 1;
    // An image wholly outside the window is dropped here, so the clipping below can rely on an
    // overlap.
    if (right64 < window[0] || left > window[1] || top < window[2] || bottom64 > window[3])
        return 0;
    // Formats 1 and 2 take one and two bytes per pixel, 4, 5 and 7 take four, and the remaining
    // ones three.
    int32_t bytes_per_pixel = 3;
    switch (image->format) {
    case 1: bytes_per_pixel = 1; break;
    case 2: bytes_per_pixel = 2; break;
    case 4:
    case 5:
    case 7: bytes_per_pixel = 4; break;
    default: break;
    }
    // A stride given by the caller wins, which allows for padded rows; 0 means that the rows are
    // packed.
    const int64_t stride = image->stride ? image->stride : static_cast<int64_t>(image->width) * bytes_per_pixel;
    int32_t first_row = 0, first_column = 0;
    // Rows above the window are skipped by starting further down the row table: an image top of 20
    // in a window ending at 17 starts at row 3.
    if (top > window[3]) {
        first_row = top - window[3];
        top = window[3];
    }
    // At the bottom and the right it is enough to move the end point.
    if (bottom64 < window[2])
        bottom64 = window[2];
    if (left < window[0]) {
        // Columns cut off on the left are passed to the driver as a starting column; the row
        // pointers stay at the start of their rows.
        first_column = window[0] - left;
        left = window[0];
    }
    if (right64 > window[1])
        right64 = window[1];
    const void *stack_rows[IMAGE_STACK_ROWS];
    const void **rows = stack_rows;
    if (image->height > IMAGE_STACK_ROWS)
        rows = pool_array<const void *>(static_cast<size_t>(image->height));
    const uint8_t *row = image->data;
    // The table covers the whole image, clipped rows included, so that first_row can be used as a
    // plain offset into it.
    for (int32_t i = 0; i < image->height; ++i, row += stride)
        rows[i] = row;
    const tt_dc_point start{static_cast<float>(left), static_cast<float>(top), image->position[2]};
    const tt_dc_point end{static_cast<float>(right64), static_cast<float>(bottom64), image->position[2]};
    if (r->display && r->display->actions && r->display->actions->draw_dc_image)
        r->display->actions->draw_dc_image(r, &start, &end, first_column, image->format, static_cast<int32_t>(stride),
                                           rows + first_row, nullptr, nullptr, nullptr);
    // A table from the pool goes back by the image height it was allocated for; the one on the
    // stack needs nothing.
    if (rows != stack_rows)
        pool_free(sizeof(const void *) * static_cast<size_t>(image->height), rows);
    return 0;
}

/* ---- drawing from inside callbacks ---- */

intptr_t draw_segment_tree_again(tt_net_rendition *r, tt_segment_info *info)
{
    if (!info || !info->segment || !r->display)
        return 0;
    // While a selection runs the selection walk continues instead.
    if (r->display->selection_in_progress)
        return selection_interface_hooks.continue_walk ? selection_interface_hooks.continue_walk(r, info)
                                                            : 0;
    // The mark keeps the walk of this segment from entering the callback routine again, which
    // would otherwise recurse.
    info->skip_callbacks = -1;
    if (r->display->actions && r->display->actions->draw_segment_tree)
        r->display->actions->draw_segment_tree(r, info->segment);
    // The mark is put back after the walk, whatever the walk made of it, for the code that called
    // the routine.
    info->skip_callbacks = -1;
    return 0;
}

/* The rendition a geometry callback hands on for the default drawing or
 * selection of one item: a clone whose geometry callback points are
 * cleared, so that the default does not call the routine again. */
tt_net_rendition *item_rendition(tt_net_rendition *r)
{
    tt_net_rendition *clone = clone_net_rendition(r);
    // The clone shares its callback part with the original, so clearing points there would disable
    // them for the original too. It gets a part of its own first.
    tt_callback_rendition *own = clone_callback_rendition(clone, clone->callbacks);
    // The clone's hold on the shared part is given up by hand. The original rendition still holds
    // it, so the count cannot reach zero here.
    --clone->callbacks->reference_count;
    clone->callbacks = own;
    for (int32_t point : GEOMETRY_CALLBACK_POINTS) {
        // Routine, owner and data are cleared together, so a point is left either complete or
        // empty.
        own->routines[point] = nullptr;
        own->owners[point] = nullptr;
        own->data[point] = 0;
    }
    return clone;
}

/* Runs `act` on the item alone: the display's current item is the item and
 * its link to the next item is cleared for the call. */
template <class F> void on_item_alone(tt_net_rendition *r, tt_object_header *item, F act)
{
    tt_net_rendition *clone = item_rendition(r);
    tt_display *display = r->display;
    // Both values are saved because a callback runs in the middle of a walk, which needs its
    // current item and the link to the next one afterwards.
    tt_object_header *saved_item = display->current_item;
    tt_object_header *saved_next = item->next;
    display->current_item = item;
    // An action handed this item takes it for the head of a list; with the link cut, that list is
    // one item long.
    item->next = nullptr;
    act(clone, item);
    item->next = saved_next;
    display->current_item = saved_item;
    free_net_rendition(clone);
}

intptr_t draw_one_item(tt_net_rendition *r, tt_object_header *item)
{
    if (!item || !r->display || !r->display->actions || !r->display->actions->draw_segment)
        return 0;
    tt_driver_actions *actions = r->display->actions;
    // The action table is looked up before the rendition is cloned, and the clone is what the
    // action receives, so the geometry callbacks stay out of the default drawing.
    on_item_alone(r, item, [actions](tt_net_rendition *clone, tt_object_header *i) {
        actions->draw_segment(clone, i);
    });
    return 0;
}

/* ---- selecting from inside callbacks ---- */

/* The selection side answers these codes (selection_interface_hooks); none of them
 * does anything while no selection runs on the rendition's display. */

bool selection_running(const tt_net_rendition *r) { return r->display && r->display->selection_context; }

intptr_t select_segment_tree_again(tt_net_rendition *r, tt_segment_info *info)
{
    const auto routine = selection_interface_hooks.continue_walk;
    return routine && selection_running(r) ? routine(r, info) : 0;
}

intptr_t select_item(tt_net_rendition *r, tt_object_header *item)
{
    const auto routine = selection_interface_hooks.select_item;
    if (!item || !routine || !selection_running(r))
        return 0;
    // The hook gets the same preparation as default drawing: a clone without geometry callbacks
    // and an item cut off from its list.
    on_item_alone(r, item, routine);
    return 0;
}

intptr_t record_hit(tt_net_rendition *r, tt_object_header *item)
{
    const auto routine = selection_interface_hooks.record_hit;
    // The hit is recorded with the rendition and the item as they are, and the hook's answer goes
    // back to the caller; no clone is needed, since nothing is walked.
    return item && routine && selection_running(r) ? routine(r, item) : 0;
}

intptr_t record_hit_details(tt_net_rendition *r, const void *words)
{
    const auto routine = selection_interface_hooks.record_hit_details;
    return words && routine && selection_running(r) ? routine(r, words) : 0;
}

intptr_t key_path(tt_net_rendition *r)
{
    // The path is followed from the innermost node outwards, so the innermost segment's key comes
    // first. The world at the outer end is left out.
    tt_segment_path *node = r->display ? r->display->segment_path : nullptr;
    auto *path = static_cast<tt_key_path *>(pool_alloc_zeroed(sizeof(tt_key_path)));
    int32_t capacity = 16;
    TC_Key *keys = pool_array<TC_Key>(static_cast<size_t>(capacity));
    int32_t count = 0;
    tt_object_header *world = reinterpret_cast<tt_object_header *>(_TOLVAR);
    for (; node && node->node && node->node != world; node = node->outer) {
        tt_object_header *o = node->node;
        // An instance is reported by the key of what it stands for. If that is an include, the
        // included object is taken, and if that is again an instance, one more step is made. An
        // instance standing for nothing adds no key.
        if (o->type == TYPE_INSTANCE) {
            o = reinterpret_cast<tt_instance *>(o)->stands_for;
            if (o && o->type == TYPE_INCLUDE)
                o = reinterpret_cast<tt_include *>(o)->included;
            if (o && o->type == TYPE_INSTANCE)
                o = reinterpret_cast<tt_instance *>(o)->stands_for;
            if (!o)
                continue;
        }
        // The array doubles when full: the seventeenth key moves it from 16 to 32 entries.
        if (count == capacity) {
            TC_Key *grown = pool_array<TC_Key>(static_cast<size_t>(capacity) * 2);
            std::memcpy(grown, keys, sizeof(TC_Key) * static_cast<size_t>(capacity));
            pool_free(sizeof(TC_Key) * static_cast<size_t>(capacity), keys);
            keys = grown;
            capacity *= 2;
        }
        keys[count++] = o->key;
    }
    // The array is cut to its exact length, 3 keys leaving 3 entries of 16. An empty path ends
    // with no array and a capacity of 0.
    if (count < capacity) {
        TC_Key *cut = count > 0 ? pool_array<TC_Key>(static_cast<size_t>(count)) : nullptr;
        if (cut)
            std::memcpy(cut, keys, sizeof(TC_Key) * static_cast<size_t>(count));
        pool_free(sizeof(TC_Key) * static_cast<size_t>(capacity), keys);
        keys = cut;
        capacity = count;
    }
    path->keys = keys;
    path->count = count;
    // free_key_path gives the array back by this capacity, so it has to match the block.
    path->capacity = capacity;
    return reinterpret_cast<intptr_t>(path);
}

void free_key_path(tt_key_path *path)
{
    if (!path)
        return;
    if (path->keys)
        pool_free(sizeof(TC_Key) * static_cast<size_t>(path->capacity), path->keys);
    pool_free(sizeof(tt_key_path), path);
}

/* ---- glyphs and line styles ---- */

intptr_t set_marker_glyph(tt_net_rendition *r, const char *name)
{
    if (!name || !r->glyphs)
        return 0;
    tt_glyph *glyph = find_glyph_definition(r->glyphs->glyphs, r->glyphs->hashes, r->glyphs->entry_count, name,
                                            nullptr, 0);
    // An unknown name is found out before the marker part is made writable, so a failed request
    // copies and changes nothing.
    if (!glyph)
        return 0;
    tt_marker_rendition *marker = writable_marker(r, r->marker);
    // The new glyph is retained before the old one is released. If both are the same definition,
    // the other order could free it in between.
    retain_glyph_definition(glyph);
    release_glyph_definition(marker->glyph);
    marker->glyph = glyph;
    return 0;
}

void set_line_style(tt_line_rendition *part, tt_line_style *style)
{
    // Retained before the old style is freed, for the case that both are the same record. The part
    // must already be writable.
    retain_line_style(style);
    free_line_style(part->style);
    part->style = style;
}

intptr_t set_pattern_by_name(tt_net_rendition *r, const char *name, bool edge)
{
    if (!name || !r->line_styles)
        return 0;
    tt_line_style *style = find_line_style_by_name(name, r->line_styles->styles, r->line_styles->entry_count);
    if (!style)
        return 0;
    // The flag picks the part, so an edge pattern leaves the line part alone. As with glyphs, the
    // part is made writable once the name has been found.
    set_line_style(writable_line(r, edge ? r->edge : r->line), style);
    return 0;
}

intptr_t set_pattern_by_code(tt_net_rendition *r, int32_t code)
{
    if (!r->line_styles)
        return 0;
    // Codes outside the table stand for the solid pattern.
    tt_line_style *style = find_line_style_by_code(code, r->line_styles->styles, r->line_styles->entry_count);
    if (!style)
        return 0;
    set_line_style(writable_line(r, r->line), style);
    return 0;
}

intptr_t new_pattern_style(const void *pattern, int32_t count, intptr_t absolute, bool sixteen_bit)
{
    if (count < 1 || !pattern)
        return 0;
    // The last flag tells how wide the entries of the pattern are, so it must agree with the array
    // given. The new style belongs to the caller until IM_RELEASE_LINE_STYLE.
    return reinterpret_cast<intptr_t>(make_counted_line_style(count, pattern, sixteen_bit, absolute != 0));
}

/* ---- device information ---- */

intptr_t frame_buffer_depth(const tt_net_rendition *r)
{
    const tt_display *display = r->display;
    // The question is answered for displays whose type is exactly "frame buffer"; others give 0.
    if (!display || !display->device.display_type || std::strcmp(display->device.display_type, "frame buffer") != 0)
        return 0;
    if (display->device.color_mode == 1)
        return 24;
    if (display->device.color_mode == 2)
        return 1;
    // The smallest number of bits that can count the colours, at least 1: 2 colours need 1, 200
    // and 256 both need 8. The loop stops at 31.
    int32_t n = 1;
    while (n < 31 && (int64_t{1} << n) < display->device.color_count)
        ++n;
    return n;
}

/* ---- the version check ---- */

bool version_checked(int32_t code)
{
    return code == IM_CLONE || code == IM_COPY_TRISTRIP || code == IM_COPY_POLYEDGE || code == IM_INTERRUPT ||
           code == IM_ADD_CUTTING_PLANE || code == IM_REMOVE_CUTTING_PLANES;
}

void check_version(int32_t version)
{
    tt_world *world = _TOLVAR;
    // The world's flag makes this a single warning, however many dispatches follow with the wrong
    // version. Without a world there is nowhere to note it, and nothing is reported.
    if (version == IM_INTERFACE_VERSION || !world || (world->internal_flags & INTERNAL_IM_INTERFACE))
        return;
    // Set before the report goes out, so a dispatch made while it is being handled does not warn
    // again.
    world->internal_flags |= INTERNAL_IM_INTERFACE;
    char text[128];
    im_version_text(version, text, sizeof text);
    const char *lines[] = {text};
    report_error(ERROR_IM_VERSION.category, ERROR_IM_VERSION.number, SEVERITY_WARNING, 1, lines);
}

intptr_t depth_range(tt_net_rendition *r, const float *range)
{
    if (!range)
        return 0;
    tt_transform_rendition *t = writable_transform(r);
    // The two ends are clamped separately, 1.2 becoming 1 and -0.5 becoming 0; their order is left
    // as given.
    t->depth_range[0] = std::clamp(range[0], 0.0f, 1.0f);
    t->depth_range[1] = std::clamp(range[1], 0.0f, 1.0f);
    // The composite in place was loaded under the old range. Taking it out and loading it again
    // lets the new range enter it.
    if (t->complete) {
        tt_matrix current{};
        extract_rendition_matrix(r, &current);
        current.reference_count = 1;
        load_rendition_matrix(r, &current);
    }
    if (t->cutting_planes) {
        // The device forms of the planes depend on the device matrix, so they are made again and
        // the sets rebuilt. If the matrix cannot be had, the planes are left as they are.
        if (tt_matrix *device = built_camera_to_device(r)) {
            tt_cutting_planes *planes = writable_planes(r, t);
            transform_plane_lists(device, planes->sections);
            reindex_planes(planes);
        }
    }
    return 0;
}

intptr_t remove_cutting_planes(tt_net_rendition *r)
{
    // Copied on write like every other change, so that renditions sharing
    // the part keep their planes.
    tt_transform_rendition *t = writable_transform(r);
    release_cutting_planes(t->cutting_planes);
    t->cutting_planes = nullptr;
    // Both flags go with the record, so later code that tests them does not expect planes behind a
    // null pointer.
    t->flags &= ~(TRANSFORM_CUTTING_PLANES | TRANSFORM_PLANES_UNTRANSFORMED);
    return 0;
}

intptr_t update_interesting(tt_object_header *object, bool set)
{
    if (!object)
        return 0;
    tt_update_control control{};
    // The region covers the whole window, so the change is not confined to the extent of one
    // object.
    control.area = WHOLE_WINDOW_REGION;
    if (set)
        control.flags_to_set = OBJECT_INTERESTING;
    else
        control.flags_to_clear = OBJECT_INTERESTING;
    apply_update_control(object, control);
    return 0;
}

intptr_t prepare_shell(tt_shell *shell)
{
    if (!shell || shell->geometry.header.type != TYPE_SHELL)
        return 0;
    shell_vertex_attributes_prepare(shell, 0, 0);
    // The bounding box is computed from the points present now, so the caller fills them in first
    // and calls again after moving them.
    bound_points_cuboid(shell->point_count, shell->points, &shell->bounding);
    return 0;
}

} // namespace

// The routines start out null, and the codes that use them answer 0 until the selection side fills
// them in.
tt_selection_interface_hooks selection_interface_hooks{};

bool segment_on_display_path(const tt_display *display, const tt_segment *segment)
{
    // The comparison is by identity along the path, from the innermost node outwards. Include
    // nodes are passed over; other nodes are compared by their target, so a segment reached
    // through a reference is also recognised.
    for (const tt_segment_path *p = display->segment_path; p; p = p->outer)
        if (p->node && p->node->type != TYPE_INCLUDE && include_target(p->node) == segment)
            return true;
    return false;
}

void im_version_text(int32_t version, char *out, int32_t size)
{
    if (!out || size <= 0)
        return;
    const bool negative = version < 0;
    // Widened before the negation, so that the most negative version is handled too.
    const int64_t v = negative ? -static_cast<int64_t>(version) : version;
    char text[128];
    // The version packs three fields: 1502001 gives 15, then 02, then 1, written as 15.02-1. The
    // leading zero keeps minor numbers below 10 at two digits.
    int n = std::snprintf(text, sizeof text, "Header version %d.%s%d", static_cast<int>(v / 100000),
                          (v / 1000) % 100 < 10 ? "0" : "", static_cast<int>((v / 1000) % 100));
    // A last field of 0 is left out, and a negative version ends in B.
    if (v % 1000 > 0)
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "-%d", static_cast<int>(v % 1000));
    if (negative)
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "B");
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ", Library file version %d.%s%s%s", 15, "0", "2",
                  "-1");
    // The text is put together in a buffer with room for the longest version and then cut to the
    // caller's size, ending in a terminator either way.
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

// What object, count and extra mean depends on the code, and the caller has to pass the type that
// the code expects, since the casts below are unchecked. An answer of 0 stands for nothing found,
// for a refusal and for commands that have no result.
intptr_t im_interface_dispatch(tt_net_rendition *r, int32_t code, void *object, int32_t count, intptr_t extra,
                               int32_t version)
{
    if (!r)
        return 0;
    if (version_checked(code))
        check_version(version);
    switch (code) {
    case IM_USER_OPTION: {
        // The tag travels in count. An option that is not set and one set to 0 give the same
        // answer.
        const tt_user_option_pair *pair = r->user_options ? find_pair(r->user_options, count) : nullptr;
        return pair ? pair->value : 0;
    }
    case IM_VIEW_MATRIX:
    case IM_PROJECTION_MATRIX: {
        tt_camera *camera = r->transform->camera;
        // The camera is brought up to date before its matrices are shown. The address points into
        // the camera record, so the caller reads it and does not free it.
        if (!camera || compute_camera_matrix(0.0f, camera) == 0)
            return 0;
        return reinterpret_cast<intptr_t>(code == IM_VIEW_MATRIX ? camera->view.elements
                                                                 : camera->projection_matrix.elements);
    }
    case IM_SET_MODELLING_MATRIX: return set_modelling_matrix(r, static_cast<const float *>(object));
    case IM_MODELLING_INVERSE: return reinterpret_cast<intptr_t>(completed_inverse(r->transform->modelling));
    case IM_FRAME_BUFFER_DEPTH: return frame_buffer_depth(r);
    case IM_CLONE: return reinterpret_cast<intptr_t>(clone_net_rendition(r));
    case IM_TRANSFORM_PART: return reinterpret_cast<intptr_t>(writable_transform(r));
    case IM_LINE_PART: return reinterpret_cast<intptr_t>(writable_line(r, r->line));
    case IM_EDGE_PART: return reinterpret_cast<intptr_t>(writable_line(r, r->edge));
    case IM_CUT_EDGE_PART: return reinterpret_cast<intptr_t>(writable_line(r, r->cut_edge));
    // A non-zero count asks for the back material to be made writable, zero for the front.
    case IM_FACE_PART: return reinterpret_cast<intptr_t>(writable_face(r, r->face, count != 0));
    case IM_CUT_FACE_PART: return reinterpret_cast<intptr_t>(writable_face(r, r->cut_face, count != 0));
    case IM_MARKER_PART: return reinterpret_cast<intptr_t>(writable_marker(r, r->marker));
    case IM_VERTEX_PART: return reinterpret_cast<intptr_t>(writable_marker(r, r->vertex));
    case IM_OPTIONS_PART:
        return reinterpret_cast<intptr_t>(
            writable(r, r->options, clone_options_rendition, drop_with<tt_options_rendition, free_plain<tt_options_rendition>>));
    case IM_COLOR_MAP: {
        // The colour map hangs below the window part, so the window part is made private first;
        // otherwise replacing the map would change it for other renditions.
        tt_window_rendition *window =
            writable(r, r->window, clone_window_rendition, drop_with<tt_window_rendition, free_window_rendition>);
        if (!window->color_map)
            return 0;
        return reinterpret_cast<intptr_t>(writable(r, window->color_map, clone_color_map_rendition,
                                                   drop_with<tt_color_map_rendition, free_index_array_part>));
    }
    case IM_TEXT_PART: return reinterpret_cast<intptr_t>(writable_text(r));
    case IM_EXTENT_PART:
        return reinterpret_cast<intptr_t>(
            writable(r, r->extent, clone_extent_rendition, drop_with<tt_extent_rendition, free_pixel_rendition>));
    case IM_GEOMETRY_PART:
        return reinterpret_cast<intptr_t>(
            writable(r, r->geometry, clone_geometry_rendition, drop_with<tt_geometry_rendition, free_plain<tt_geometry_rendition>>));
    case IM_EFFECTS_PART:
        return reinterpret_cast<intptr_t>(
            writable(r, r->effects, clone_effects_rendition, drop_with<tt_effects_rendition, free_plain<tt_effects_rendition>>));
    // The rendition handed in is given up here and must not be used after this code.
    case IM_RELEASE: free_net_rendition(r); return 0;
    case IM_DEVICE_COLOR:
        return object ? reinterpret_cast<intptr_t>(
                            rendition_device_color(r, static_cast<tt_device_color_request *>(object)))
                      : 0;
    case IM_CURSOR_POSITION: return cursor_position(r, static_cast<tt_drawn_text *>(object));
    case IM_TEXT_DEVICE_POSITION: return text_device_position(r, static_cast<tt_drawn_text *>(object));
    case IM_CURSOR_WIDTH: return query_character_size(r, static_cast<const tt_drawn_text *>(object));
    case IM_ROTATION_FOLLOWS_PATH: {
        const tt_text_rendition *text = r->text;
        // A path with neither x nor y has no angle, and the text part is then not copied.
        if (!text->rotation_follows_path || (text->path[0] == 0.0f && text->path[1] == 0.0f))
            return 0;
        // The angle is in degrees counted from the x axis: a path of (1, 1) gives 45 and (0, 1)
        // gives 90.
        writable_text(r)->rotation = std::atan2(text->path[1], text->path[0]) * DEGREES_PER_RADIAN;
        return 0;
    }
    case IM_DRAW_SEGMENT_TREE: return draw_segment_tree_again(r, static_cast<tt_segment_info *>(object));
    case IM_DRAW_ITEM: return draw_one_item(r, static_cast<tt_object_header *>(object));
    case IM_SELECT_SEGMENT_TREE: return select_segment_tree_again(r, static_cast<tt_segment_info *>(object));
    case IM_SELECT_ITEM: return select_item(r, static_cast<tt_object_header *>(object));
    case IM_RECORD_HIT: return record_hit(r, static_cast<tt_object_header *>(object));
    case IM_RECORD_HIT_DETAILS: return record_hit_details(r, object);
    case IM_TEMPORARY_MARKER: return temporary_marker(static_cast<const float *>(object));
    case IM_TEMPORARY_POLYLINE: return temporary_line(static_cast<const float *>(object), count, false);
    case IM_TEMPORARY_POLYGON: return temporary_line(static_cast<const float *>(object), count, true);
    case IM_FREE_TEMPORARY: {
        auto *o = static_cast<tt_object_header *>(object);
        // An item that is part of the database, or already deleted, is left alone without a
        // message.
        if (is_temporary(o))
            release_reference(o);
        return 0;
    }
    case IM_COPY_TRISTRIP:
        return object ? reinterpret_cast<intptr_t>(copy_tristrip_set(static_cast<const tt_tristrip *>(object))) : 0;
    case IM_RELEASE_TRISTRIP: {
        auto *set = static_cast<tt_tristrip *>(object);
        // The set is freed with its last reference, so holders that took one earlier keep a valid
        // set.
        if (set && --set->reference_count == 0)
            free_tristrip_set(set);
        return 0;
    }
    case IM_COPY_POLYEDGE: return copy_polyedge(static_cast<const tt_polyedge *>(object));
    case IM_FREE_POLYEDGE:
        if (object)
            free_polyedge_set(static_cast<tt_polyedge *>(object));
        return 0;
    case IM_COPY_VERTEX_RUN: return copy_vertex_run(static_cast<const tt_polymarker *>(object));
    case IM_FREE_VERTEX_RUN: free_vertex_run(static_cast<tt_polymarker *>(object)); return 0;
    // The object pointer is itself the value: it is stored as a number and not followed, so what
    // it points to remains the caller's concern.
    case IM_SET_USER_OPTION: return set_user_option(r, count, reinterpret_cast<intptr_t>(object));
    case IM_MARK_INTERESTING:
    case IM_CLEAR_INTERESTING:
        return update_interesting(static_cast<tt_object_header *>(object), code == IM_MARK_INTERESTING);
    case IM_DRAW_IMAGE: return draw_image(r, static_cast<const tt_im_image *>(object));
    case IM_INTERRUPT:
        raise_update_interrupts();
        // Besides the general interrupt, the display of this rendition is marked directly.
        if (r->display)
            r->display->interruption.interrupted = -1;
        return 0;
    case IM_COPY_ARRAY: return copy_array(r, object, count, extra, version);
    case IM_RELEASE_ARRAY: release_array(static_cast<tt_im_array *>(object)); return 0;
    case IM_TEMPORARY_SHELL: {
        auto *shell = reinterpret_cast<tt_shell *>(new_temporary(sizeof(tt_shell), TYPE_SHELL));
        shell->edge_count = -1;  // no edge table yet
        return reinterpret_cast<intptr_t>(shell);
    }
    case IM_FREE_OBJECT:
        // Drops one reference without the test that IM_FREE_TEMPORARY makes, so the caller must
        // really hold that reference.
        if (object)
            release_reference(static_cast<tt_object_header *>(object));
        return 0;
    case IM_PREPARE_SHELL: return prepare_shell(static_cast<tt_shell *>(object));
    case IM_WINDOW_PLANES: return add_window_planes(r);
    case IM_LINE_STYLE_8: return new_pattern_style(object, count, extra, false);
    case IM_LINE_STYLE_16: return new_pattern_style(object, count, extra, true);
    case IM_RELEASE_LINE_STYLE: free_line_style(static_cast<tt_line_style *>(object)); return 0;
    case IM_CLIP_REGION: return new_clip_region(r, static_cast<const float *>(object), count);
    case IM_RELEASE_CLIP_REGION: release_draw_clip_region(static_cast<tt_draw_clip_region *>(object)); return 0;
    case IM_ADD_CUTTING_PLANE: return add_cutting_plane(r, static_cast<const float *>(object));
    case IM_REMOVE_CUTTING_PLANES: return remove_cutting_planes(r);
    case IM_DEVICE_INVERSE: return reinterpret_cast<intptr_t>(completed_inverse(r->transform->complete));
    case IM_CAMERA_TO_DEVICE: {
        tt_matrix *m = built_camera_to_device(r);
        return m ? reinterpret_cast<intptr_t>(m->elements) : 0;
    }
    // A device matrix that cannot be built arrives as null, which completed_inverse passes on as
    // 0.
    case IM_CAMERA_TO_DEVICE_INVERSE: return reinterpret_cast<intptr_t>(completed_inverse(built_camera_to_device(r)));
    case IM_DEPTH_RANGE: return depth_range(r, static_cast<const float *>(object));
    case IM_MARKER_GLYPH:
    case IM_MARKER_GLYPH_2: return set_marker_glyph(r, static_cast<const char *>(object));
    case IM_LINE_PATTERN_CODE: return set_pattern_by_code(r, count);
    case IM_LINE_PATTERN_NAME: return set_pattern_by_name(r, static_cast<const char *>(object), false);
    case IM_EDGE_PATTERN:
    case IM_EDGE_PATTERN_2: return set_pattern_by_name(r, static_cast<const char *>(object), true);
    case IM_KEY_PATH: return key_path(r);
    case IM_FREE_KEY_PATH: free_key_path(static_cast<tt_key_path *>(object)); return 0;
    case IM_COPY_TEXT_RUN:
        return reinterpret_cast<intptr_t>(copy_text_layout(static_cast<const tt_drawn_text *>(object)));
    case IM_FREE_TEXT_RUN: free_text_layout(static_cast<tt_drawn_text *>(object)); return 0;
    case IM_COPY_WORDS: return copy_words(static_cast<const int32_t *>(object), count);
    case IM_FREE_WORDS:
        // The count must be the one given to IM_COPY_WORDS, because the size of the block is
        // worked out from it again.
        if (object && checked_bytes(count, sizeof(int32_t)) > 0)
            pool_free(static_cast<size_t>(count) * sizeof(int32_t), object);
        return 0;
    case IM_NEW_GLYPH_CACHE_ENTRY: return reinterpret_cast<intptr_t>(pool_alloc_zeroed(sizeof(tt_cached_glyph)));
    case IM_FREE_GLYPH_CACHE_ENTRY: free_glyph_cache_entry(static_cast<tt_cached_glyph *>(object)); return 0;
    // Codes without a case answer 0, like a request that finds nothing.
    default: return 0;
    }
}
