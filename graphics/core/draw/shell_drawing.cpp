/*
 * shell_drawing.cpp - the standard shell and mesh action and its face,
 * edge and vertex passes (see shell_drawing.h).
 *
 * The item's records belong to the item and live between draws; a draw
 * fills their drawing fields (points, counts, cache, colours, normals,
 * texture block, data flags) and hands them on. A record someone else
 * still holds (a driver's display list, a deferred list) is never
 * written: the pass draws a private copy instead, which keeps its cache
 * reference until it is freed. The passes poll the update interrupt at
 * once when the interrupt thread asked for it, else every 512th record.
 */
#include "draw/shell_drawing.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/glyph_definitions.h"
#include "attributes/line_styles.h"
#include "attributes/material.h"
#include "attributes/reconcile.h"
#include "database/geometry_records.h"
#include "draw/bounding_culling.h"
#include "draw/default_update.h"
#include "update/device_units.h"
#include "update/draw_flags.h"
#include "draw/hidden_surface_passes.h"
#include "draw/polygon_3d.h"
#include "draw/polyhedron_colors.h"
#include "draw/statistics_overlay.h"
#include "geometry/draw_sets.h"
#include "draw/cut_walk.h"
#include "geometry/edge_flags.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/mesh_strips.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_normals.h"
#include "geometry/shell_prepare.h"
#include "geometry/strip_regroup.h"
#include "platform/thread/thread.h"
#include "runtime/events.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/attribute_folding.h"
#include "update/depth_sort_capture.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

namespace {

/* Callback points of the record kinds (attributes/callbacks.h). */
constexpr int32_t CALLBACK_DRAW_3D_POLYEDGE = 24;
constexpr int32_t CALLBACK_DRAW_3D_POLYMARKER = 25;
constexpr int32_t CALLBACK_DRAW_3D_TRISTRIP = 26;

using tt_tristrip_routine = void (*)(tt_net_rendition *, tt_tristrip *);
using tt_polyedge_routine = void (*)(tt_net_rendition *, tt_polyedge *);
using tt_polymarker_routine = void (*)(tt_net_rendition *, tt_polymarker *);

// Answers the user routine bound to a callback point, or null when the rendition has no callbacks
// or the entry is empty; the caller then goes on to the driver's slot. The entry is cast without
// any check, so the Routine type must match the point: 24 for polyedges, 25 for polymarkers, 26
// for tristrips.
template <typename Routine>
Routine bound_routine(const tt_net_rendition *r, int32_t point)
{
    if (!r->callbacks)
        return nullptr;
    return reinterpret_cast<Routine>(r->callbacks->routines[point]);
}

/* Change bits that make a record eligible for drawing in this update. */
constexpr uint32_t RECORD_REDRAW_BITS = 0x22;

/* A record holds the face part's pattern of the strip set as its pattern
 * byte; 0 is none. */
constexpr int32_t FACE_PATTERN_USER = 127;
constexpr int32_t USER_PATTERN_CLEAR_DRAWN = 2;
constexpr int32_t STIPPLE_SIZE = 8;

/* Interpolation masks stored with the records. */
constexpr uint32_t FACE_INTERPOLATION_MASK = 0x8000400Cu;
constexpr uint32_t EDGE_INTERPOLATION_MASK = 0x80002003u;

/* The culling value of the options part's heuristic words that holds the
 * vertex threshold (after the size limit, the octree word and the
 * maximum extent). */
constexpr int CULLING_VERTEX_THRESHOLD_WORD = CULLING_SIZE_LIMIT_WORD + 3;

/* Marker half-size from a record size: window height x size x this. */
constexpr float MARKER_RECORD_SCALE = 0.015f;

/* Polls the update interrupt after each record through the update's
 * shared check: at once when the display is interrupted or the interrupt
 * thread asked this thread to look, else on the thread's 512-step poll
 * counter. */
class interrupt_poll {
public:
    explicit interrupt_poll(tt_display *display) : display_(display) {}
    // The passes ask this once they have finished with a record, and on true they leave their
    // loop. Code after the loop still releases the derived rendition, so an interrupt loses no
    // reference.
    bool stop() { return update_interrupt_check(display_) != 0; }

private:
    tt_display *display_;
};

/* A rendition that may be written: the modifier's answer, the old one
 * released when a clone came back. */
tt_net_rendition *writable(tt_net_rendition *r, tt_net_rendition *(*modify)(tt_net_rendition *))
{
    // The modifier answers either r itself or a clone. With a clone, the caller's reference to r
    // is given up here, so the caller must replace its pointer with the result, as in r =
    // writable(r, ...), and must read part pointers such as r->face only after that.
    tt_net_rendition *n = modify(r);
    if (n != r)
        free_net_rendition(r);
    return n;
}

// Lets the passes drop their derived rendition without a test of their own: it stays null until a
// record needs one.
void release_rendition(tt_net_rendition *r)
{
    if (r)
        free_net_rendition(r);
}

uint32_t visibility_of(const tt_net_rendition *r) { return r->options ? r->options->visible_and_selectable : 0; }
uint32_t visibility_locks(const tt_net_rendition *r)
{
    return r->options ? r->options->locks[LOCK_WORD_VISIBILITY] : 0;
}
uint32_t interpolation_of(const tt_net_rendition *r) { return r->options ? r->options->option_flags[2] : 0; }

bool type_locked(const tt_net_rendition *r, int type)
{
    return r->options && (r->options->locks[LOCK_WORD_TYPES] & attribute_type_bit(type));
}
bool color_kind_locked(const tt_net_rendition *r, int kind)
{
    return r->options && (r->options->locks[LOCK_WORD_COLOR] & (1u << kind));
}

bool lighting_on(const tt_net_rendition *r)
{
    return r->transform && (r->transform->flags & TRANSFORM_SOFTWARE_LIGHTING);
}

bool is_mesh(const tt_shell *item) { return item->geometry.header.type == TYPE_MESH; }

/* The redraw word a record is tested against: the display's update flags
 * with the item's change words. */
uint32_t redraw_word(const tt_display *display, const tt_shell *item)
{
    // Each pass computes this once before its loop, and eligible() then adds the two change words
    // of the single record. A change on the display or the item therefore reaches all records, and
    // a change on a record only that record.
    return static_cast<uint32_t>(display->change_word) | item->geometry.header.change_flags |
           item->geometry.header.previous_changes;
}

bool eligible(uint32_t v, uint32_t first, uint32_t second)
{
    // One matching bit in one of the three words is enough. A word of 0x20 from the display makes
    // each record eligible, while 0x01 in all three words makes none.
    return ((v | first | second) & RECORD_REDRAW_BITS) != 0;
}

/* ---- strip records ---- */

/* Takes the vertex data a set owns back to the pool so that the shell's
 * arrays can be lent to it again (a set kept by a deferred list owned
 * copies; once nobody else holds it, the copies go). */
void lend_shell_data(tt_tristrip *set)
{
    // The sizes given back to the pool are worked out from the set's own counts, so this must run
    // before a draw overwrites vertex_count, own_face_count or parameter_width with the item's
    // values. The flag is taken off at the end, so a second call returns here and arrays lent by
    // the item are not freed.
    if (!(set->strip_flags & STRIP_OWNS_VERTEX_DATA))
        return;
    // A negative count is taken as zero, because the cast to size_t would turn -1 into a huge
    // size.
    const size_t v = set->vertex_count > 0 ? static_cast<size_t>(set->vertex_count) : 0;
    const size_t f = set->own_face_count > 0 ? static_cast<size_t>(set->own_face_count) : 0;
    free_point_block(set->points, set->vertex_count);
    pool_free(v * 3 * sizeof(float), set->normals);
    pool_free(v * sizeof(int32_t), set->vertex_words);
    pool_free(v * 3 * sizeof(float), set->colors);
    if (set->parameter_width > 0)
        pool_free(v * static_cast<size_t>(set->parameter_width) * sizeof(float), set->parameters);
    pool_free(f * 3 * sizeof(float), set->face_colors);
    free_aligned_block(set->face_planes, f, 16);
    set->points = set->normals = set->colors = set->parameters = set->face_colors = set->face_planes = nullptr;
    set->vertex_words = nullptr;
    set->strip_flags = static_cast<uint16_t>(set->strip_flags & ~STRIP_OWNS_VERTEX_DATA);
}

/* The record to draw: the item's own when nobody else holds it, else a
 * private copy (data flags 0x840). */
tt_tristrip *drawable_strips(tt_tristrip *set, bool *is_private)
{
    // One reference belongs to the item's chain, so 2 or more means somebody else holds the record
    // too. The copy drops the deferred mark of the original, and its data flags start again from
    // the private mark, which the face pass keeps when it sets the other bits.
    if (set->reference_count >= 2) {
        tt_tristrip *copy = copy_tristrip_set(set);
        copy->strip_flags = static_cast<uint16_t>(copy->strip_flags & ~STRIP_DRAWN_DEFERRED);
        copy->data_flags = RECORD_DATA_PRIVATE_COPY;
        *is_private = true;
        return copy;
    }
    lend_shell_data(set);
    *is_private = false;
    return set;
}

/* After a strip record's draw: a private copy is dropped; the item's own
 * record gives up its cache once nobody else holds it. */
void release_strips(tt_tristrip *set, bool is_private)
{
    if (is_private) {
        // The count is lowered rather than the copy freed outright: a driver that took a reference
        // during the draw keeps the copy alive until it lets go.
        if (--set->reference_count == 0)
            free_tristrip_set(set);
        return;
    }
    // At a count of 1 just the item's chain holds the record, so the cache need not outlive the
    // draw through it. If somebody took a reference during the draw, the count is 2 or more and
    // the cache stays for them.
    if (set->reference_count == 1 && set->cache) {
        release_polyhedron_cache(set->cache);
        set->cache = nullptr;
    }
}

void give_cache(tt_polyhedron_cache **field, tt_polyhedron_cache *cache)
{
    // The equality test must come first: releasing and then retaining the same cache could free it
    // in between, if this field held the last reference.
    if (*field == cache)
        return;
    release_polyhedron_cache(*field);
    retain_polyhedron_cache(cache);
    *field = cache;
}

/* ---- derived renditions ---- */

void set_material_color(tt_net_rendition *r, tt_material_rendition **slot_front, tt_material_rendition **slot_back,
                        const float *rgb)
{
    // The clone is taken before the old material is released, since it is made from it. Front and
    // back then share the one fresh material, which is why its count is set to 2; edges pass no
    // back slot and skip that step.
    tt_material_rendition *fresh = clone_material_rendition(r, *slot_front);
    std::memcpy(fresh->material.diffuse, rgb, 3 * sizeof(float));
    release_material_rendition(*slot_front);
    if (slot_back) {
        release_material_rendition(*slot_back);
        fresh->reference_count = 2;
        *slot_back = fresh;
    }
    *slot_front = fresh;
}

/* The colour of a record: its value, or its index resolved on the map. */
void resolve_record_color(tt_net_rendition *r, tt_polyhedron_cache *cache, bool by_index, const float *value,
                          float index, bool blend, float *rgb)
{
    // A failed look-up on the colour map is noted on the cache and not reported to the caller.
    // Greying comes last, so that map colours and direct RGB values both pass through it.
    if (by_index) {
        if (!color_map_index_color(r, index, blend, rgb))
            mark_missing_color_map(cache);
    } else {
        std::memcpy(rgb, value, 3 * sizeof(float));
    }
    if (polyhedron_grey_scale(r))
        grey_color(rgb);
}

bool screen_door_wanted(const tt_net_rendition *r)
{
    // An opacity of exactly 1 answers false. While this holds, the face pass derives a rendition
    // for each strip it draws, because the screen door is applied in strip_record_rendition.
    return r->effects && r->effects->transparency_style == TRANSPARENCY_STYLE_SCREEN_DOOR && r->face &&
           r->face->front && r->face->front->material.opacity < 1.0f;
}

/* Remembered record attributes of the face pass. */
struct strip_attributes {
    // The starting values stand for a strip without attributes of its own. A first strip whose
    // word is just FACE_TAG_NONE therefore compares equal, unless its region counts, and is drawn
    // with the base rendition.
    uint16_t word = FACE_TAG_NONE;
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    float index = 0.0f;
    int32_t region = 0;
    int32_t pattern = 0;

    void take(const tt_tristrip *s)
    {
        // Must be called each time a rendition is derived from a strip: the next strip is compared
        // with these values to decide whether that rendition can serve again.
        word = s->face_flags;
        std::memcpy(rgb, s->color, sizeof rgb);
        index = s->color_index;
        region = s->region;
        pattern = s->pattern;
    }
};

/* Whether the strip record's attributes differ from the remembered ones
 * (the attribute word, the region where it matters, pattern, index, RGB). */
bool strip_attributes_differ(const strip_attributes &a, const tt_tristrip *s, bool regions)
{
    if (a.word != s->face_flags)
        return true;
    // The region counts once the word holds a bit beyond FACE_TAG_NONE, or when the world asks for
    // region strips. Otherwise two plain strips of regions 1 and 2 share one rendition.
    if ((s->face_flags & ~FACE_TAG_NONE) || regions) {
        if (a.region != s->region)
            return true;
    }
    if ((s->face_flags & FACE_PATTERN) && a.pattern != s->pattern)
        return true;
    if ((s->face_flags & FACE_INDEX) && a.index != s->color_index)
        return true;
    // memcmp compares bits, so 0.0 and -0.0 count as different. The cost is one extra rendition; a
    // wrong colour is not reused.
    if ((s->face_flags & FACE_COLOR) && std::memcmp(a.rgb, s->color, sizeof a.rgb) != 0)
        return true;
    return false;
}

/* Runs a record through the "tristrip local transparency" table when its
 * own attributes made it transparent. Answers whether a table was pushed. */
bool push_record_transparency(tt_net_rendition *&r)
{
    // Acts when words[1] has the transparent bit and words[0] does not yet. Setting it in words[0]
    // below makes a second call on the same rendition answer false. The parameter is a reference
    // because writable may replace the rendition, and after true the caller must pop the table
    // once the strip is drawn.
    if (!r->flags || !(r->flags->words[1] & RENDITION_TRANSPARENT) || (r->flags->words[0] & RENDITION_TRANSPARENT))
        return false;
    r = writable(r, modify_flags_rendition);
    r->flags->words[0] |= RENDITION_TRANSPARENT;
    r = writable(r, modify_effects_rendition);
    r->effects->transparency_deferred = RENDITION_YES;
    tt_driver_actions *table = push_derived_actions(r->display, TRISTRIP_LOCAL_TRANSPARENCY);
    install_local_transparency_actions(table);
    return true;
}

/* Hands one strip record on: the bound user routine, else the slot; a
 * record carrying colour-map index values goes to the colour-index slot
 * of a table that has one (its colours, resolved, serve the others). */
void hand_on_strips(tt_net_rendition *r, tt_tristrip *set)
{
    // Adds the number of strips, not of records, and does so before the route is chosen, so strips
    // that go to a user routine are counted as well.
    r->display->statistics[STATISTIC_TRISTRIPS] += set->strip_count;
    tt_driver_actions *actions = r->display->actions;
    if (auto routine = bound_routine<tt_tristrip_routine>(r, CALLBACK_DRAW_3D_TRISTRIP))
        routine(r, set);
    else if (set->color_indices && !action_is_absent(actions->draw_3d_tristrip_variant))
        actions->draw_3d_tristrip_variant(r, set, set->vertex_words);
    else
        actions->draw_3d_tristrip(r, set);
}

/* The data flags of a strip record for display-list drivers: what the
 * record carries for this draw. */
uint32_t face_data_flags(const tt_net_rendition *r, const tt_shell *item, bool lit)
{
    const uint32_t interpolation = interpolation_of(r);
    uint32_t flags = 0;
    if (lit)
        flags |= RECORD_DATA_LIGHTING;
    if (!(interpolation & (INTERPOLATE_LIGHTING_FACES_PHONG | INTERPOLATE_LIGHTING_FACES_GOURAUD)))
        flags |= RECORD_DATA_NO_INTERPOLATION;
    // A pattern on the rendition travels in the top byte: pattern 5 adds 0x05000000 beside the
    // flag. When just the item's faces carry patterns, the flag goes out without a number.
    if (r->face && r->face->pattern)
        flags |= RECORD_DATA_PATTERN | (static_cast<uint32_t>(r->face->pattern & 0xFF) << 24);
    else if (item->face.pattern_count > 0)
        flags |= RECORD_DATA_PATTERN;
    if ((interpolation & INTERPOLATE_COLOR_FACES) && item->vertex.face_color_count > 0)
        flags |= RECORD_DATA_COLOR_INTERPOLATION;
    if ((interpolation & INTERPOLATE_INDEX_FACES) && item->vertex.face_index_count > 0)
        flags |= RECORD_DATA_INDEX_INTERPOLATION;
    if ((item->vertex.face_color_count + item->vertex.face_index_count) > 0 && polyhedron_grey_scale(r))
        flags |= RECORD_DATA_GREY;
    return flags;
}

bool builds_display_lists(const tt_net_rendition *r)
{
    return r->options && r->options->display_lists != 0;
}

/* The face-side values of the item, computed when the transform culls
 * back faces and faces are opaque. */
const int32_t *culling_sides(tt_net_rendition *r, tt_shell *item)
{
    // Null means that no faces are told apart by side. Display lists get none because a list can
    // be replayed under another view than the one the values are computed for. Transparent
    // drawing, shadow images, items without faces and transforms that do not cull back faces get
    // none either.
    if (builds_display_lists(r) || !r->transform || !(r->transform->flags & TRANSFORM_CULL_BACK_FACES) ||
        item->face_count <= 0 || (r->flags && (r->flags->words[0] & RENDITION_TRANSPARENT)) ||
        r->display->shadow_image)
        return nullptr;
    if (!(item->shell_flags & SHELL_FACE_PLANES) || !item->face.normals) {
        tt_world_section section(&tt_world::derived_data_section);
        // Tested again inside the section, because another thread may have computed the planes
        // while this one waited to enter.
        if (!(item->shell_flags & SHELL_FACE_PLANES) || !item->face.normals)
            compute_shell_normals(item);
    }
    return compute_face_side_values(item->face_count, r, item->face.normals, true);
}

/* Turns the item's computed normals over when the transform's polygon
 * handedness disagrees with the way they were last turned (also run after
 * a prepare). */
void orient_normals(const tt_net_rendition *r, tt_shell *item)
{
    const uint32_t orientation = r->transform ? r->transform->heuristics & HEURISTIC_HANDEDNESS : 0;
    const bool flipped = (item->shell_flags & SHELL_REVERSED) != 0;
    const bool computed = (item->shell_flags & (SHELL_NORMALS_DONE | SHELL_FACE_PLANES | SHELL_EDGE_NORMALS)) != 0;
    // Without computed normals there is nothing to turn, and SHELL_REVERSED must not change on
    // their account.
    if (!computed)
        return;
    // Left handedness with SHELL_REVERSED clear, or right handedness with it set, calls for a
    // turn. The flip toggles that bit, so a second call under the same transform changes nothing.
    // A transform with neither handedness bit leaves the normals as they are.
    if (((orientation & HEURISTIC_HANDEDNESS_LEFT) && !flipped) ||
        ((orientation & HEURISTIC_HANDEDNESS_RIGHT) && flipped))
        flip_shell_normals(item);
}

} // namespace

/* ---- shell operations ---- */

void flip_shell_normals(tt_shell *item)
{
    if (!item)
        return;
    // The vertex arrays hold the item's points and its split vertices, so both counts are needed
    // to reach all the normals.
    const int32_t vertices = item->point_count + item->split_vertex_count;
    const int32_t *vflags = item->vertex.flags;
    // Normals flagged as VERTEX_NORMAL keep their direction and just the others are turned; faces
    // and edges follow the same rule with their own flags. Without a flag array, all normals of
    // that kind are turned.
    if (item->vertex.normals)
        for (int32_t v = 0; v < vertices; ++v)
            if (!vflags || !(vflags[v] & VERTEX_NORMAL))
                for (int c = 0; c < 3; ++c)
                    item->vertex.normals[3 * v + c] = -item->vertex.normals[3 * v + c];
    // A face has four floats, its plane, and the fourth must change sign with the rest. The plane
    // (0, 0, 1, -5) becomes (0, 0, -1, 5): the same points, facing the other way.
    if (item->face.normals)
        for (int32_t f = 0; f < item->face_count; ++f)
            if (!item->face.flags || !(item->face.flags[f] & FACE_NORMAL))
                for (int c = 0; c < 4; ++c)
                    item->face.normals[4 * f + c] = -item->face.normals[4 * f + c];
    if (item->edge.normals)
        for (int32_t e = 0; e < item->edge_count; ++e)
            if (!item->edge.flags || !(item->edge.flags[e] & EDGE_NORMAL))
                for (int c = 0; c < 3; ++c)
                    item->edge.normals[3 * e + c] = -item->edge.normals[3 * e + c];
    // Display lists of the three record chains may hold the old normals, so they are dropped here
    // and have to be built again.
    for (tt_tristrip *s = item->strip_chain; s; s = s->next) {
        release_object_chain(s->display_lists);
        s->display_lists = nullptr;
    }
    for (tt_polyedge *e = item->edge_chain; e; e = e->next) {
        release_object_chain(e->display_lists);
        e->display_lists = nullptr;
    }
    for (tt_polymarker *m = item->marker_chain; m; m = m->next) {
        release_object_chain(m->display_lists);
        m->display_lists = nullptr;
    }
    item->shell_flags ^= SHELL_REVERSED;
}

tt_texture_block face_texture_parameters(tt_net_rendition *rendition, tt_shell *item)
{
    // The empty block is the answer unless faces interpolate textures, the front material has its
    // texture flag and the item has vertex parameters. The filled block points at the item's own
    // array, so its user must not free it.
    tt_texture_block block{nullptr, 0, 0};
    const tt_material_rendition *front = rendition->face ? rendition->face->front : nullptr;
    if ((interpolation_of(rendition) & INTERPOLATE_TEXTURE_FACES) && front && front->texture_flag &&
        item->vertex.parameters) {
        block.parameters = item->vertex.parameters;
        block.width = item->vertex.parameter_width;
        block.flags = 0x12;
    }
    return block;
}

tt_net_rendition *strip_record_rendition(tt_net_rendition *base, tt_polyhedron_cache *cache,
                                         const tt_tristrip *strips)
{
    // Works on a clone, so base stays as it is, and the caller must release the result. Attributes
    // locked in the options part keep the values of base: with the front colour locked, a strip's
    // own colour has no effect.
    tt_net_rendition *r = clone_net_rendition(base);
    r = writable(r, modify_face_rendition);
    tt_face_rendition *face = r->face;
    if ((strips->face_flags & (FACE_COLOR | FACE_INDEX)) && !color_kind_locked(r, COLOR_KIND_FRONT) &&
        face->front) {
        const uint32_t word = interpolation_of(r);
        float rgb[3];
        resolve_record_color(r, cache, (strips->face_flags & FACE_INDEX) != 0, strips->color, strips->color_index,
                             (word & INTERPOLATE_COLOR_FACES) && (word & INTERPOLATE_INDEX_FACES), rgb);
        set_material_color(r, &face->front, &face->back, rgb);
        // The device colour is found from the same RGB that went into the material, so the two
        // agree. Both sides take it because they now share one material.
        face->front_color = face->back_color = find_device_color(r, rgb);
    }
    if ((strips->face_flags & FACE_PATTERN) && strips->pattern && !type_locked(r, TYPE_FACE_PATTERN))
        face->pattern = strips->pattern;
    // Comes after the colour change, so the opacity is read from the front material the rendition
    // ends up with.
    if (screen_door_wanted(r))
        apply_screen_door(r, r->face->front ? r->face->front->material.opacity : 1.0f);
    return r;
}

tt_net_rendition *edge_record_rendition(tt_net_rendition *base, tt_polyhedron_cache *cache, const tt_polyedge *edges)
{
    tt_net_rendition *r = clone_net_rendition(base);
    r = writable(r, modify_edge_rendition);
    tt_line_rendition *edge = r->edge;
    if ((edges->edge_flags & (EDGE_COLOR | EDGE_INDEX)) && !color_kind_locked(r, COLOR_KIND_EDGE) &&
        edge->material) {
        const uint32_t word = interpolation_of(r);
        float rgb[3];
        resolve_record_color(r, cache, (edges->edge_flags & EDGE_INDEX) != 0, edges->color, edges->color_index,
                             (word & INTERPOLATE_COLOR_EDGES) && (word & INTERPOLATE_INDEX_EDGES), rgb);
        set_material_color(r, &edge->material, nullptr, rgb);
        edge->color = find_device_color(r, rgb);
    }
    if ((edges->edge_flags & EDGE_WEIGHT) && !type_locked(r, TYPE_EDGE_WEIGHT)) {
        // The record's weight is scaled for the device: weight 2 with a scale of 1.5 gives 3. The
        // pixel weight cloned from base belonged to the old weight, so it is replaced as well.
        edge->weight = edges->weight * (r->display ? r->display->device.line_weight_scale : 1.0f);
        edge->pixel_weight = -1;
    }
    if ((edges->edge_flags & EDGE_PATTERN) && edges->pattern && !type_locked(r, TYPE_EDGE_PATTERN) &&
        r->line_styles && cache && cache->item) {
        // The record holds its pattern as a number. The item's names turn that into a name, and
        // the rendition's line styles turn the name into a style. If either look-up finds nothing,
        // the style of base stays.
        if (tt_local_name *name = find_edge_pattern_name(cache->item, edges->pattern)) {
            tt_line_style *style =
                find_line_style_by_name(name->name.text, r->line_styles->styles, r->line_styles->entry_count);
            if (style && style != edge->style) {
                // The new style is retained before the old one is let go, and the edge part owns
                // that reference from here on.
                retain_line_style(style);
                free_line_style(edge->style);
                edge->style = style;
            }
        }
    }
    // Edges are drawn as polylines: the line part becomes the edge part.
    if (r->line != edge) {
        // The edge part is now held by two fields of the rendition, so it needs a second
        // reference; without it, freeing the rendition would release the part once too often.
        ++edge->reference_count;
        release_line_rendition(r->line);
        r->line = edge;
    }
    return r;
}

tt_net_rendition *vertex_record_rendition(tt_net_rendition *base, tt_polyhedron_cache *cache,
                                          const tt_polymarker *markers)
{
    tt_net_rendition *r = clone_net_rendition(base);
    r = writable(r, modify_marker_rendition);
    r = writable(r, modify_vertex_rendition);
    tt_marker_rendition *vertex = r->vertex;
    if ((markers->vertex_flags & VERTEX_MARKER_SYMBOL) && markers->marker_symbol && !type_locked(r, TYPE_MARKER_SYMBOL) &&
        r->glyphs && cache && cache->item) {
        // Goes from number to name to glyph, as edge patterns go to a style, and keeps the glyph
        // of base when a step finds nothing.
        if (tt_local_name *name = find_marker_symbol_name(cache->item, markers->marker_symbol)) {
            tt_glyph *glyph = find_glyph_definition(r->glyphs->glyphs, r->glyphs->hashes, r->glyphs->entry_count,
                                                    nullptr, &name->name, 0);
            if (glyph) {
                retain_glyph_definition(glyph);
                release_glyph_definition(vertex->glyph);
                vertex->glyph = glyph;
            }
        }
    }
    if ((markers->vertex_flags & VERTEX_MARKER_SIZE) && !type_locked(r, TYPE_MARKER_SIZE) && r->transform) {
        const int32_t *p = r->transform->pixel_rectangle;
        // The rectangle's bounds are inclusive, hence the + 1: rows 0 to 999 give a height of
        // 1000. Marker size 2 then gives a half height of 1000 * 2 * 0.015 = 30, and a pixel
        // aspect of 0.5 gives a half width of 15.
        const float height = static_cast<float>(p[3] - p[2] + 1);
        const float half = height * markers->marker_size * MARKER_RECORD_SCALE;
        const float aspect = r->extent ? r->extent->pixel_aspect : 1.0f;
        vertex->half_height = half;
        vertex->half_width = half * aspect;
        vertex->size = markers->marker_size;
    }
    // The vertex part takes the place of the marker part, so code that draws markers from the
    // marker part sees the record's size and symbol. The extra reference pays for the second
    // field.
    if (r->marker != vertex) {
        ++vertex->reference_count;
        release_marker_rendition(r->marker);
        r->marker = vertex;
    }
    return r;
}

/* ---- the local transparency table ---- */

void install_local_transparency_actions(tt_driver_actions *table)
{
    if (!table)
        return;
    using T = tt_driver_actions;
    const tt_driver_actions &standard = standard_driver_actions();
    // Copies one slot from the standard table over whatever the derived table inherited. The
    // pointer to member lets the same line serve slots with different signatures.
    auto keep = [&](auto T::*slot) { table->*slot = standard.*slot; };
    keep(&T::draw_segment);
    keep(&T::draw_3d_ellipse);
    keep(&T::draw_3d_elliptical_arc);
    keep(&T::draw_3d_grid);
    keep(&T::draw_3d_marker);
    keep(&T::draw_3d_polyline);
    keep(&T::draw_3d_nurbs_curve);
    keep(&T::draw_3d_cylinder);
    keep(&T::draw_3d_polycylinder);
    keep(&T::draw_3d_sphere);
    keep(&T::draw_3d_polygon);
    keep(&T::draw_3d_polygon_with_holes);
    keep(&T::draw_3d_image);
    keep(&T::draw_3d_text);
    keep(&T::draw_3d_glyph_bitmap);
    keep(&T::draw_3d_polyedge);
    keep(&T::draw_3d_tristrip);
    keep(&T::draw_3d_polymarker);
    keep(&T::draw_text);
    keep(&T::draw_dc_glyph_bitmap);
    keep(&T::draw_dc_ellipse);
    keep(&T::draw_dc_outline_ellipse);
    // These three slots get routines that do nothing, so an inherited routine is not reached
    // through them. hand_on_strips asks action_is_absent about the tristrip variant before it uses
    // that slot.
    table->draw_3d_nurbs_surface = no_op_action<decltype(table->draw_3d_nurbs_surface)>();
    table->draw_3d_polyedge_variant = no_op_action<decltype(table->draw_3d_polyedge_variant)>();
    table->draw_3d_tristrip_variant = no_op_action<decltype(table->draw_3d_tristrip_variant)>();
    install_capture_actions(table);
    // Set after the capture actions on purpose: the standard routine then stands here whatever
    // those actions put into the slot.
    keep(&T::draw_dc_polymarker);
}

/* ---- the face pass ---- */

void draw_shell_faces(tt_net_rendition *rendition, tt_polyhedron_cache *cache)
{
    tt_shell *item = cache ? cache->item : nullptr;
    if (!rendition || !item || !rendition->display)
        return;
    tt_display *display = rendition->display;
    const uint32_t visibility = visibility_of(rendition);
    const bool faces = (visibility & VISIBLE_FACES) != 0;
    const bool locked = (visibility_locks(rendition) & VISIBLE_FACES) != 0;
    // With this bit each strip record is handed on with its points and cache alone, even when the
    // visibility rules below would draw nothing.
    const bool replay = rendition->flags && (rendition->flags->words[0] & 0x80000000u);
    uint16_t mask;
    bool draw;
    // A lock makes the rendition's visibility final. The item's counts of visible and invisible
    // faces are ignored, and the mask 0xFC takes the two low bits of the records' words out of
    // play.
    if (locked) {
        draw = faces && item->face_count > 0;
        mask = 0xFC;
    } else {
        // Without a lock single faces may go against the rendition. With faces on, 12 faces of
        // which 12 are invisible draw nothing, and 11 invisible ones still leave one to draw. With
        // faces off, one explicitly visible face is enough.
        draw = (faces && item->face_count > item->face.invisible_count) || (!faces && item->face.visible_count > 0);
        mask = faces ? 0xFE : 0xFF;
    }
    if (!draw && !replay)
        return;

    // Strips: built (with normals when lighting interpolates) or brought up to date.
    const uint32_t interpolation = interpolation_of(rendition);
    const bool face_lights = lighting_on(rendition) && (visibility & VISIBLE_FACE_LIGHTS) && rendition->face &&
                             rendition->face->lights;
    const bool interpolated =
        (interpolation & (INTERPOLATE_LIGHTING_FACES_PHONG | INTERPOLATE_LIGHTING_FACES_GOURAUD)) != 0;
    const tt_material_rendition *front = rendition->face ? rendition->face->front : nullptr;
    const bool sixth_texture = front && front->material.textures[MATERIAL_TEXTURE_SLOTS - 1];
    const bool normals_built = (item->shell_flags & SHELL_NORMALS_DONE) != 0;
    {
        // Strips and normals are kept on the item and used again by later draws, so they are
        // tested and changed inside this section.
        tt_world_section section(&tt_world::derived_data_section);
        const bool want_normals = ((face_lights && interpolated) || sixth_texture) && !normals_built;
        // Strips from an earlier draw serve if they were prepared for all the bits of the mask. A
        // preparation for 0xFF covers a mask of 0xFE, but one for 0xFC does not, and the strips
        // are built again.
        if (want_normals || (item->strip_prepared & mask) != mask || !item->strip_chain) {
            shell_prepare_for_drawing(item, mask, want_normals);
            orient_normals(rendition, item);
        } else {
            if (item->shell_flags & SHELL_FACES_REGROUP)
                regroup_tristrips_by_face_attributes(item, REGROUP_ALL_TRIANGLES);
        }
        item->shell_flags &= ~SHELL_FACES_REGROUP;
    }

    // Normals and planes for the records.
    float *face_planes = nullptr, *vertex_normals = nullptr;
    // Flat lighting reads one plane for each face, and interpolated lighting reads normals at the
    // vertices. A material with a texture in the last slot needs the vertex normals in either
    // case, and also without lights.
    if (face_lights && !interpolated) {
        if (!(item->shell_flags & SHELL_FACE_PLANES) || !item->face.normals) {
            tt_world_section section(&tt_world::derived_data_section);
            compute_shell_normals(item);
        }
        face_planes = item->face.normals;
        if (sixth_texture)
            vertex_normals = item->vertex.normals;
    } else if (face_lights) {
        vertex_normals = item->vertex.normals;
    } else if (sixth_texture) {
        vertex_normals = item->vertex.normals;
    }
    const int32_t *sides = culling_sides(rendition, item);
    // Lent to the cache for this draw: default_draw_3d_shell_or_mesh clears the field before it
    // gives up its cache reference.
    cache->face_sides = sides;
    const tt_texture_block texture = face_texture_parameters(rendition, item);
    const uint32_t data_flags = builds_display_lists(rendition) ? face_data_flags(rendition, item, face_lights) : 0;
    const bool grey = polyhedron_grey_scale(rendition);
    const bool color_interpolation =
        (interpolation & INTERPOLATE_COLOR_FACES) && (item->vertex.face_color_count > 0 ||
                                                       item->vertex.face_index_count > 0);
    const bool index_interpolation = (interpolation & INTERPOLATE_INDEX_FACES) != 0;
    const tt_world *world = _TOLVAR;
    const bool region_strips = world && (world->system_flags.load() & SYSTEM_REGION_TRISTRIPS);

    const uint32_t v = redraw_word(display, item);
    strip_attributes remembered;
    // Starting from the pattern of base means that a strip asking for that same pattern needs no
    // derived rendition on its account.
    remembered.pattern = rendition->face ? rendition->face->pattern : 0;
    tt_net_rendition *derived = nullptr;
    interrupt_poll poll(display);
    const int32_t vertex_count = item->point_count + item->split_vertex_count;

    for (tt_tristrip *set = item->strip_chain; set;) {
        tt_tristrip *next = set->next;
        bool is_private = false;
        // From here on the loop writes to s, which may be a copy, and not to set. The chain goes
        // on from the link read before, since a private copy may be freed at the end of the turn.
        tt_tristrip *s = drawable_strips(set, &is_private);
        // The record points at the item's array and nothing is copied. The count takes in the
        // split vertices: 8 points and 2 split vertices give 10.
        s->points = item->points;
        s->vertex_count = vertex_count;
        s->own_face_count = item->face_count;
        s->strip_flags = static_cast<uint16_t>(s->strip_flags | STRIP_BORROWED_VERTEX_DATA);
        give_cache(&s->cache, cache);
        // The record lives on between draws and may still point at arrays of an earlier one, so
        // each optional array is cleared before the bare record is handed on. Neither visibility
        // nor change bits are tested here.
        if (replay) {
            s->colors = nullptr;
            s->normals = nullptr;
            s->face_planes = nullptr;
            s->parameters = nullptr;
            s->parameter_width = 0;
            s->texture_flags = 0;
            s->face_sides = nullptr;
            s->color_indices = nullptr;
            hand_on_strips(rendition, s);
        } else {
            s->face_planes = face_planes;
            s->normals = vertex_normals;
            s->parameters = texture.parameters;
            s->parameter_width = texture.width;
            s->texture_flags = texture.flags;
            s->face_sides = sides;
            s->color_indices = nullptr;
            s->interpolation_flags = interpolation & FACE_INTERPOLATION_MASK;
            // Keeps the mark that drawable_strips gave a private copy and replaces the other bits,
            // so none of them is left over from the last draw.
            s->data_flags = (s->data_flags & RECORD_DATA_PRIVATE_COPY) | data_flags;
            s->color_interpolation = color_interpolation ? -1 : 0;
            const uint32_t kind = s->face_flags;
            // With faces on a strip is drawn unless it is marked invisible; with faces off it must
            // be marked visible. A mark counts if the mask lets it through, so under a lock the
            // rendition decides.
            const bool visible = (kind & mask & FACE_VISIBLE) || (faces && !(kind & mask & FACE_INVISIBLE));
            if (eligible(v, s->change_flags, s->saved_change_flags) && visible) {
                s->colors = nullptr;
                const int32_t base_pattern = rendition->face ? rendition->face->pattern : 0;
                // The pattern is tested apart from the other attributes, because strips with
                // vertex colours skip the attribute comparison below but still need the right
                // pattern. A strip without one, after a strip with another pattern than base, goes
                // back to the pattern of base.
                if ((s->pattern && s->pattern != remembered.pattern) ||
                    (!s->pattern && remembered.pattern != base_pattern) || screen_door_wanted(rendition)) {
                    release_rendition(derived);
                    derived = strip_record_rendition(rendition, cache, s);
                    remembered.take(s);
                }
                bool pushed = false;
                tt_net_rendition *current = derived ? derived : rendition;
                // When true, the colours come from an array with one entry for each vertex, and
                // the strip's other attributes are not compared.
                const bool vertex_colors = color_interpolation && (s->face_flags & (FACE_TAG_VALUE | FACE_TAG_INDEX));
                if (!vertex_colors) {
                    if (strip_attributes_differ(remembered, s, region_strips)) {
                        release_rendition(derived);
                        derived = strip_record_rendition(rendition, cache, s);
                        remembered.take(s);
                        // Asked again with the derived rendition, since its front material decides
                        // whether the texture parameters apply.
                        s->parameters = face_texture_parameters(derived, item).parameters;
                        pushed = push_record_transparency(derived);
                    }
                    // Picked after push_record_transparency, which may have replaced derived with
                    // a writable clone.
                    current = derived ? derived : rendition;
                } else if (s->face_flags & (FACE_COLOR | FACE_INDEX)) {
                    // The strip has a colour of its own besides the vertex colours, so the array
                    // on the cache is filled for this strip before it is lent to the record.
                    fill_strip_vertex_face_colors(s, current);
                    s->colors = cache->strip_vertex_face_colors;
                } else if (!grey && !(s->face_flags & FACE_TAG_INDEX) && item->vertex.face_colors &&
                           item->vertex.face_color_count >= vertex_count) {
                    // The item's RGB array is lent as it stands. That works when no greying or
                    // index look-up is needed and the array reaches the split vertices too: with 8
                    // points and 2 split vertices it must hold 10 colours.
                    s->colors = item->vertex.face_colors;
                } else {
                    // Built when a strip first needs it and kept on the cache, so later strips of
                    // the same kind share it.
                    if (!cache->vertex_face_colors)
                        build_vertex_face_colors(current, cache);
                    s->colors = cache->vertex_face_colors;
                    // Every vertex coloured by index, interpolated by index:
                    // the index values travel with the record.
                    if (index_interpolation && !grey && (s->face_flags & FACE_TAGS) == FACE_TAG_INDEX &&
                        item->vertex.face_indices && item->vertex.face_index_count >= vertex_count)
                        s->color_indices = item->vertex.face_indices;
                }
                hand_on_strips(current, s);
                // The table goes as soon as its strip is drawn, so the next strip starts from the
                // table the pass was given.
                if (pushed)
                    pop_derived_actions(display);
            }
        }
        release_strips(s, is_private);
        set = next;
        // A transform state of 0 on the cache ends the pass as an interrupt does. The edge and
        // vertex passes test it on entry, so they then draw nothing for the item.
        if (cache->transform_state == 0 || poll.stop())
            break;
    }
    release_rendition(derived);
}

/* ---- the edge pass ---- */

namespace {

struct edge_attributes {
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    float index = 0.0f;
    int32_t pattern = 0;
    float weight = 0.0f;
    uint16_t word = EDGE_TAG_NONE;

    // Copies all the values, also those the word does not announce. The comparisons look at a
    // value when the record under test carries its bit.
    void take(const tt_polyedge *e)
    {
        std::memcpy(rgb, e->color, sizeof rgb);
        index = e->color_index;
        pattern = e->pattern;
        weight = e->weight;
        word = e->edge_flags;
    }
};

bool edge_style_differs(const edge_attributes &a, const tt_polyedge *e)
{
    // The last test catches a record that gains or drops an attribute. After a record with
    // EDGE_WEIGHT, one without it differs, although there is no weight to compare.
    return ((e->edge_flags & EDGE_PATTERN) && a.pattern != e->pattern) ||
           ((e->edge_flags & EDGE_WEIGHT) && a.weight != e->weight) || (a.word & (EDGE_PATTERN | EDGE_WEIGHT)) !=
                                                                              (e->edge_flags & (EDGE_PATTERN | EDGE_WEIGHT));
}

bool edge_attributes_differ(const edge_attributes &a, const tt_polyedge *e)
{
    if (a.word != e->edge_flags || edge_style_differs(a, e))
        return true;
    // Index and RGB are compared if the record carries them, so an old value in an unused field
    // does not force a new rendition.
    if ((e->edge_flags & EDGE_INDEX) && a.index != e->color_index)
        return true;
    return (e->edge_flags & EDGE_COLOR) && std::memcmp(a.rgb, e->color, sizeof a.rgb) != 0;
}

tt_polyedge *drawable_edges(tt_polyedge *set, bool *is_private)
{
    if (set->reference_count >= 2) {
        // The fresh set's arrays are put aside, the whole record is copied over it, and then the
        // arrays and capacities are put back. Otherwise the copy would share the original's arrays
        // and both would free them.
        tt_polyedge *copy = new_polyedge_set(set->run_count, set->point_count);
        tt_polyedge keep = *copy;
        *copy = *set;
        copy->lengths = keep.lengths;
        copy->vertex_indices = keep.vertex_indices;
        copy->edge_indices = keep.edge_indices;
        copy->lengths_capacity = keep.lengths_capacity;
        copy->indices_capacity = keep.indices_capacity;
        copy->edge_indices_capacity = keep.edge_indices_capacity;
        std::memcpy(copy->lengths, set->lengths, sizeof(int32_t) * static_cast<size_t>(set->run_count));
        std::memcpy(copy->vertex_indices, set->vertex_indices, sizeof(int32_t) * static_cast<size_t>(set->point_count));
        if (set->edge_indices)
            std::memcpy(copy->edge_indices, set->edge_indices, sizeof(int32_t) * static_cast<size_t>(set->point_count));
        // The chain link, display lists and shared block stay with the original, so the copy gives
        // them up, and the ownership flags go so that freeing it leaves lent data alone. The cache
        // pointer came over with the record and needs a reference of its own.
        copy->next = nullptr;
        copy->reference_count = 1;
        copy->display_lists = nullptr;
        copy->shared = nullptr;
        copy->set_flags &= ~(POLYEDGE_OWNS_VERTEX_DATA | POLYEDGE_RUN_POINTS | POLYEDGE_OWNS_SHARED_DATA);
        retain_polyhedron_cache(copy->cache);
        copy->data_flags = RECORD_DATA_PRIVATE_COPY;
        *is_private = true;
        return copy;
    }
    *is_private = false;
    return set;
}

void release_edges(tt_polyedge *set, bool is_private)
{
    if (is_private) {
        if (--set->reference_count == 0)
            free_polyedge_set(set);
        return;
    }
    // Same rule as for strips: a record held by the item alone gives its cache back after the
    // draw, and one that gained a holder keeps it.
    if (set->reference_count == 1 && set->cache) {
        release_polyhedron_cache(set->cache);
        set->cache = nullptr;
    }
}

int32_t drawing_stage(const tt_display *display) { return display->hidden_line_state; }

bool stage_allows_explicit(const tt_net_rendition *r)
{
    // Asked when the rendition hides edges or vertices but the item marks some as visible. Those
    // are drawn in stages 0 and 5, and in stage 4 if the window has frame flag 0x1.
    const int32_t stage = drawing_stage(r->display);
    return stage == 0 || stage == 5 || (stage == 4 && r->window && (r->window->frame_flags & 0x1));
}

} // namespace

void draw_shell_edges(tt_net_rendition *rendition, tt_polyhedron_cache *cache)
{
    tt_shell *item = cache ? cache->item : nullptr;
    if (!rendition || !item || !rendition->display)
        return;
    tt_display *display = rendition->display;
    const int32_t stage = drawing_stage(display);
    // In stages 2 and 3 neither this pass nor the vertex pass draws; the face pass has no such
    // test.
    if (stage == 2 || stage == 3 || cache->transform_state == 0)
        return;
    const uint32_t visibility = visibility_of(rendition);
    // Keeps the edge bits that can apply to the item: a mesh keeps bit 0x80000, which is dropped
    // for a shell.
    uint32_t e_bits = visibility & (is_mesh(item) ? 0x3F0002u : 0x370002u);
    const uint32_t orientation = rendition->transform ? rendition->transform->heuristics & HEURISTIC_HANDEDNESS : 0;
    // Without a handedness, front and back faces cannot be told apart, so a request for nonculled
    // edges becomes one for adjacent edges.
    if ((e_bits & VISIBLE_NONCULLED_EDGES) && !orientation)
        e_bits = (e_bits & ~VISIBLE_NONCULLED_EDGES) | VISIBLE_ADJACENT_EDGES;
    const bool locked = (visibility_locks(rendition) & VISIBLE_EDGE_KINDS) != 0;
    const bool have_faces = item->face_count > 0;
    bool draw;
    // A negative edge count offers no totals to compare, so having faces and a requested kind is
    // enough. With a count, 30 edges of which 30 are invisible draw nothing. When no kind is
    // requested, the item needs explicitly visible edges and a stage that allows them.
    if (locked)
        draw = e_bits && have_faces;
    else if (item->edge_count < 0)
        draw = have_faces && e_bits;
    else if (!e_bits)
        draw = item->edge.visible_count > 0 && stage_allows_explicit(rendition);
    else
        draw = item->edge_count > item->edge.invisible_count;
    if (!draw)
        return;

    uint16_t mask;
    // VISIBLE_EDGES asks for edges in general, so the single kinds need not be added. Otherwise
    // each requested kind adds its bit, which makes sure the edge flags below are computed for
    // that kind.
    if (e_bits & VISIBLE_EDGES) {
        mask = locked ? 0x1FC : 0x1FE;
    } else {
        mask = locked ? 0x1FC : 0x1FF;
        if (e_bits & VISIBLE_PERIMETER_EDGES)
            mask |= EDGES_PERIMETER;
        if (e_bits & VISIBLE_ADJACENT_EDGES)
            mask |= EDGES_ADJACENT;
        if (e_bits & VISIBLE_MESH_QUAD_EDGES)
            mask |= EDGES_MESH_QUAD;
        if (e_bits & VISIBLE_HARD_EDGES)
            mask |= EDGES_HARD;
    }
    const float hard_angle = rendition->geometry ? rendition->geometry->hard_edge_angle : 0.0f;
    {
        tt_world_section section(&tt_world::derived_data_section);
        // Edge records are used again while they cover the mask. Hard edges also depend on the
        // angle they were found with, so asking for 30 after a run with 45 computes them anew.
        if ((item->edge_prepared & mask) != mask || !item->edge_chain ||
            ((mask & EDGES_HARD) && item->crease_angle != hard_angle)) {
            shell_compute_edge_flags(item, mask, hard_angle);
            orient_normals(rendition, item);
        }
    }
    // Copied after the step above, since computing the edge flags may be what settles the item's
    // edge count.
    if (cache->edge_count < 0)
        cache->edge_count = item->edge_count;

    const uint32_t interpolation = interpolation_of(rendition);
    const bool edge_lights = lighting_on(rendition) && (visibility & VISIBLE_EDGE_LIGHTS) && rendition->edge &&
                             rendition->edge->lights;
    float *vertex_normals = nullptr, *edge_normals = nullptr;
    if (edge_lights) {
        // Lit edges use normals of both the vertices and the edges. Each set is computed when
        // first needed, then kept on the item, where a flag tells later draws that it is there.
        if (!(item->shell_flags & SHELL_NORMALS_DONE)) {
            tt_world_section section(&tt_world::derived_data_section);
            compute_shell_normals(item);
        }
        vertex_normals = item->vertex.normals;
        if (!(item->shell_flags & SHELL_EDGE_NORMALS)) {
            tt_world_section section(&tt_world::derived_data_section);
            shell_edge_normals(item);
        }
        edge_normals = item->edge.normals;
    }
    const bool color_interpolation =
        (interpolation & INTERPOLATE_COLOR_EDGES) && (item->vertex.edge_color_count + item->vertex.edge_index_count) > 0;

    const uint32_t v = redraw_word(display, item);
    edge_attributes remembered;
    remembered.weight = rendition->edge ? rendition->edge->weight : 1.0f;
    remembered.word = EDGE_TAG_NONE;
    tt_net_rendition *derived = nullptr;
    interrupt_poll poll(display);
    const int32_t vertex_count = item->point_count + item->split_vertex_count;
    const bool generic = (e_bits & VISIBLE_EDGES) != 0;
    // Without VISIBLE_EDGES the first loop draws records that have one of these bits, and the loop
    // after it skips exactly those, so no record goes through both.
    constexpr uint16_t REQUESTED_KINDS = 0x3601;

    // Serves both loops. The arrays belong to the item and are lent, and the vertex colours are
    // cleared so that a record does not keep those of an earlier draw.
    auto fill = [&](tt_polyedge *e) {
        e->points = item->points;
        e->vertex_count = vertex_count;
        e->own_edge_count = item->edge_count;
        give_cache(&e->cache, cache);
        e->normals = vertex_normals;
        e->edge_normals = edge_normals;
        e->interpolation_flags = interpolation & EDGE_INTERPOLATION_MASK;
        e->color_interpolation = color_interpolation ? -1 : 0;
        e->colors = nullptr;
        e->edge_colors = item->edge.color_count > 0 ? item->edge.colors : nullptr;
    };

    for (tt_polyedge *set = item->edge_chain; set;) {
        tt_polyedge *next = set->next;
        bool is_private = false;
        tt_polyedge *e = drawable_edges(set, &is_private);
        fill(e);
        const uint32_t kind = e->edge_flags;
        const bool visible = (kind & mask & EDGE_VISIBLE) || (e_bits && !(kind & mask & EDGE_INVISIBLE));
        if (eligible(v, e->change_flags, e->saved_change_flags) && visible) {
            if (generic || (kind & REQUESTED_KINDS)) {
                if (color_interpolation) {
                    if (e->edge_flags & (EDGE_COLOR | EDGE_INDEX)) {
                        // As with strips, a record with its own colour gets the array on the cache
                        // filled for it. Records without one share a second array, built when
                        // first needed.
                        fill_edge_vertex_edge_colors(e, rendition);
                        e->colors = cache->edge_vertex_edge_colors;
                    } else {
                        if (!cache->vertex_edge_colors)
                            build_vertex_edge_colors(rendition, cache);
                        e->colors = cache->vertex_edge_colors;
                    }
                }
                // Records with equal attributes in a row share one rendition. It is derived again
                // when a value changes, so the order of the chain decides how often that happens.
                if (edge_attributes_differ(remembered, e)) {
                    release_rendition(derived);
                    derived = edge_record_rendition(rendition, cache, e);
                    remembered.take(e);
                }
                tt_net_rendition *current = derived ? derived : rendition;
                if (auto routine = bound_routine<tt_polyedge_routine>(current, CALLBACK_DRAW_3D_POLYEDGE))
                    routine(current, e);
                else
                    display->actions->draw_3d_polyedge(current, e);
            }
        }
        release_edges(e, is_private);
        set = next;
        if (cache->transform_state == 0 || poll.stop())
            break;
    }

    // Interior silhouettes and nonculled edges go through their own slots.
    if ((e_bits & (VISIBLE_INTERIOR_SILHOUETTE_EDGES | VISIBLE_NONCULLED_EDGES)) && !generic) {
        for (tt_polyedge *set = item->edge_chain; set; set = set->next) {
            if (set->edge_flags & (REQUESTED_KINDS | EDGE_INVISIBLE))
                continue;
            bool is_private = false;
            tt_polyedge *e = drawable_edges(set, &is_private);
            fill(e);
            if (edge_style_differs(remembered, e)) {
                release_rendition(derived);
                derived = edge_record_rendition(rendition, cache, e);
                remembered.take(e);
            }
            tt_net_rendition *current = derived ? derived : rendition;
            // Two separate tests and not a choice: when both kinds are asked for, the record goes
            // through both slots, nonculled edges first.
            if (e_bits & VISIBLE_NONCULLED_EDGES)
                display->actions->draw_3d_nonculled_edges(current, e);
            if (e_bits & VISIBLE_INTERIOR_SILHOUETTE_EDGES)
                display->actions->draw_3d_silhouette_edges(current, e);
            release_edges(e, is_private);
            if (poll.stop())
                break;
        }
    }
    release_rendition(derived);
}

/* ---- the vertex pass ---- */

void draw_shell_vertices(tt_net_rendition *rendition, tt_polyhedron_cache *cache)
{
    tt_shell *item = cache ? cache->item : nullptr;
    if (!rendition || !item || !rendition->display)
        return;
    tt_display *display = rendition->display;
    const int32_t stage = drawing_stage(display);
    if (stage == 2 || stage == 3 || cache->transform_state == 0)
        return;
    const uint32_t visibility = visibility_of(rendition);
    const bool visible = (visibility & VISIBLE_VERTICES) != 0;
    const bool locked = (visibility_locks(rendition) & VISIBLE_VERTICES) != 0;
    const int32_t vertex_count = item->point_count + item->split_vertex_count;
    bool draw;
    // Under a lock the item's own marks do not count. Without one, hidden vertices are still drawn
    // if some are explicitly visible and the stage allows it, and shown vertices need one that is
    // not marked invisible.
    if (locked)
        draw = visible && vertex_count > 0;
    else if (!visible)
        draw = item->vertex.visible_count > 0 && stage_allows_explicit(rendition);
    else
        draw = item->vertex.invisible_count < vertex_count;
    if (!draw)
        return;
    const uint32_t mask = locked ? 0x20Cu : (visible ? 0x20Eu : 0x20Fu);
    {
        tt_world_section section(&tt_world::derived_data_section);
        // Markers prepared for mask 0x20F also serve 0x20E, while those prepared for 0x20C do not
        // and are prepared again.
        if ((item->marker_prepared & mask) != mask || !item->marker_chain) {
            shell_prepare_markers(item, mask);
            orient_normals(rendition, item);
        }
    }
    const uint32_t interpolation = interpolation_of(rendition);
    const tt_material_rendition *material = rendition->vertex ? rendition->vertex->material : nullptr;
    const bool textured = (interpolation & INTERPOLATE_TEXTURE_MARKERS) && material && material->texture_flag;
    const bool marker_lights = lighting_on(rendition) && (visibility & VISIBLE_MARKER_LIGHTS) && rendition->vertex &&
                               rendition->vertex->lights;
    if (marker_lights && !(item->shell_flags & SHELL_NORMALS_DONE)) {
        tt_world_section section(&tt_world::derived_data_section);
        compute_shell_normals(item);
    }
    const bool grey = polyhedron_grey_scale(rendition);
    const bool has_colors = (item->vertex.marker_color_count + item->vertex.marker_index_count) > 0;
    const bool color_locked = color_kind_locked(rendition, COLOR_KIND_VERTEX);

    const uint32_t v = redraw_word(display, item);
    // Size and symbol start from the vertex part of base, so records that ask for those same
    // values need no derived rendition.
    float size = rendition->vertex ? rendition->vertex->size : 0.0f;
    uint8_t symbol = rendition->vertex ? rendition->vertex->symbol : 0;
    tt_net_rendition *derived = nullptr;
    interrupt_poll poll(display);
    for (tt_polymarker *m = item->marker_chain; m; m = m->next) {
        m->points = item->points;
        m->point_count = vertex_count;
        m->normals = marker_lights ? item->vertex.normals : nullptr;
        m->parameters = textured ? item->vertex.parameters : nullptr;
        m->parameter_width = textured ? item->vertex.parameter_width : 0;
        // The + acts as an OR, because the mask 0x80000010 leaves bit 0 clear. With both
        // interpolation bits and marker lights the word is 0x80000011.
        m->data_flags = builds_display_lists(rendition) ? (interpolation & 0x80000010u) + (marker_lights ? 1 : 0) : 0;
        m->color_flags = has_colors && grey ? RECORD_DATA_GREY : 0;
        give_cache(&m->cache, cache);
        m->colors = nullptr;
        // Under a lock the pass gets this far only if the rendition shows vertices, so locked can
        // stand alone here and overrides a record's invisible mark.
        const bool shown = (m->vertex_flags & VERTEX_VISIBLE) || (visible && !(m->vertex_flags & VERTEX_INVISIBLE)) ||
                           locked;
        if (!eligible(v, m->change_flags, m->saved_change_flags) || !shown) {
            if (poll.stop())
                break;
            continue;
        }
        if (((m->vertex_flags & VERTEX_MARKER_SIZE) && m->marker_size != size) ||
            ((m->vertex_flags & VERTEX_MARKER_SYMBOL) && m->marker_symbol != symbol)) {
            release_rendition(derived);
            derived = vertex_record_rendition(rendition, cache, m);
            size = m->marker_size;
            symbol = m->marker_symbol;
        }
        tt_net_rendition *current = derived ? derived : rendition;
        // Index colours can be resolved only with a colour map on the window. Without one the
        // cache is marked and the record passed over, but the interrupt is still polled, so a long
        // chain of such records can be stopped.
        if (!color_locked && (m->vertex_flags & VERTEX_MARKER_INDEX)) {
            const tt_color_map_rendition *map = current->window ? current->window->color_map : nullptr;
            if (!map || map->entry_count <= 0) {
                mark_missing_color_map(cache);
                if (poll.stop())
                    break;
                continue;
            }
            if (!cache->vertex_marker_colors)
                build_vertex_marker_colors(cache, current);
            m->colors = cache->vertex_marker_colors;
        } else if (grey || color_locked || !item->vertex.marker_colors) {
            // Colours to be greyed or resolved come from the cache, built once and shared by later
            // records. If the item has no marker colours, the record's colour pointer stays null.
            if (has_colors) {
                if (!cache->vertex_marker_colors)
                    build_vertex_marker_colors(cache, current);
                m->colors = cache->vertex_marker_colors;
            }
        } else {
            m->colors = item->vertex.marker_colors;
        }
        if (auto routine = bound_routine<tt_polymarker_routine>(current, CALLBACK_DRAW_3D_POLYMARKER))
            routine(current, m);
        else
            display->actions->draw_3d_polymarker(current, m);
        if (cache->transform_state == 0 || poll.stop())
            break;
    }
    release_rendition(derived);
}

/* ---- the action ---- */

namespace {

/* Bounding-volume culling of the item: false when it cannot be seen. */
bool item_may_show(tt_net_rendition *r, tt_shell *item)
{
    const tt_world *world = _TOLVAR;
    const tt_transform_rendition *t = r->transform;
    // Without a world, a transform, the bounding-volume flag or a volume on the item there is
    // nothing to test, and the item counts as visible. False needs a test that rules the item out.
    if (!world || !t || !(world->system_flags.load() & SYSTEM_BOUNDING_VOLUMES) || item->bounding.form == 0)
        return true;
    const bool size_culling = (t->heuristics & HEURISTIC_MAXIMUM_EXTENT) != 0;
    const bool view_culling = (t->heuristics & HEURISTIC_VIEW_FRUSTUM_CULLING) && !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED);
    if (!size_culling && !view_culling)
        return true;
    // Widens the culling rectangle, so an item just outside it is kept when its markers could
    // reach in. It is 1 by default; when vertices are shown and the marker's half width is
    // negative, it becomes half the marker's size, so 12 device units give 6.
    float margin = 1.0f;
    const tt_marker_rendition *marker = r->marker;
    const bool vertices_shown = (visibility_of(r) & VISIBLE_VERTICES) || item->vertex.visible_count > 0;
    if (vertices_shown && marker && !(marker->symbol & 0x10) && marker->half_width < 0.0f) {
        int32_t ok = 0;
        margin = 0.5f * size_to_device_units(r, marker->size_units, marker->size, 1.0f, 0, &ok);
    }
    float rectangle[4];
    culling_rectangle(r, rectangle);
    // The rectangle is ordered low, high, low, high, so the margin moves each pair apart. With a
    // margin of 6, a range of 0 to 799 becomes -6 to 805.
    rectangle[0] -= margin;
    rectangle[1] += margin;
    rectangle[2] -= margin;
    rectangle[3] += margin;
    // Items with no more points than the vertex threshold are never culled
    // for size.
    int32_t limit = 0;
    const tt_options_rendition *o = r->options;
    // The limit is lowered by the margin on both sides, with the fraction dropped: a limit of 20
    // and a margin of 6.7 give 20 - 2 * 6 = 8.
    if (o && item->point_count > o->heuristics[CULLING_VERTEX_THRESHOLD_WORD])
        limit = o->heuristics[CULLING_SIZE_LIMIT_WORD] - 2 * static_cast<int32_t>(margin);
    const int32_t c = cull_bounding_volume(r, t->pixel_rectangle, rectangle, &item->bounding, limit);
    if (c == CULL_OUTSIDE)
        return false;
    // This point is also reached with view culling alone, and then a small item must still be
    // drawn.
    if ((c & CULL_SMALL) && size_culling)
        return false;
    return true;
}

/* The world's polyhedron section, held while threads are on. */
class polyhedron_section {
public:
    polyhedron_section()
    {
        tt_world *world = _TOLVAR;
        // The section entered is kept in section_, so the destructor leaves that one even if the
        // world's threading mode or section pointer changes meanwhile. Without threads section_
        // stays null and nothing is left.
        if (world && world->threading_mode >= THREADING_BASIC && world->polyhedron_section) {
            section_ = world->polyhedron_section;
            section_->enter();
        }
    }
    ~polyhedron_section()
    {
        if (section_)
            section_->leave();
    }
    // A copy would leave the section a second time on destruction, so copying is ruled out.
    polyhedron_section(const polyhedron_section &) = delete;
    polyhedron_section &operator=(const polyhedron_section &) = delete;

private:
    platform::CriticalSection *section_ = nullptr;
};

} // namespace

void default_draw_3d_shell_or_mesh(tt_net_rendition *rendition, tt_object_header *object)
{
    if (!rendition || !object || !rendition->display || !rendition->display->actions)
        return;
    if (object->type != TYPE_SHELL && object->type != TYPE_MESH)
        return;
    auto *item = reinterpret_cast<tt_shell *>(object);
    if (!item_may_show(rendition, item))
        return;
    tt_display *display = rendition->display;
    // Entered after culling, so an item that cannot be seen does not wait for it. It is held until
    // the function returns and so covers the three passes and the clean-up.
    polyhedron_section hold;

    // From here to the free at the end the function owns one reference to r. If applying the
    // item's attributes answers another rendition, the count taken on the caller's one is given
    // back and the new one is owned instead.
    ++rendition->reference_count;
    tt_net_rendition *r = rendition;
    tt_object_header *own = item->geometry.attributes;
    if (own) {
        tt_net_rendition *applied = rendition_apply_attributes(r, own, -1);
        if (applied != r) {
            --r->reference_count;
            r = applied;
        }
    }
    bool local_table = false;
    // The item's own attributes made it transparent, so the whole item goes through one local
    // table. words[0] has the bit from then on, and push_record_transparency therefore pushes no
    // second table for single strips.
    if (own && r->flags && (r->flags->words[1] & RENDITION_TRANSPARENT) && !(r->flags->words[0] & RENDITION_TRANSPARENT)) {
        r = writable(r, modify_flags_rendition);
        r->flags->words[0] |= RENDITION_TRANSPARENT;
        r = writable(r, modify_effects_rendition);
        r->effects->transparency_deferred = RENDITION_YES;
        install_local_transparency_actions(push_derived_actions(display, POLYHEDRON_LOCAL_TRANSPARENCY));
        local_table = true;
    }
    tt_polyhedron_cache *cache = new_polyhedron_cache(item);
    // Normals kept from an earlier draw may be turned for another handedness, so they are put
    // right before a pass reads them.
    orient_normals(r, item);
    ++display->statistics[STATISTIC_POLYHEDRONS];

    draw_shell_faces(r, cache);
    draw_shell_edges(r, cache);
    draw_shell_vertices(r, cache);

    // Popped after the last pass, since the three of them draw through it. The parent test makes
    // sure that a derived table is in place.
    if (local_table && display->actions && display->actions->parent)
        pop_derived_actions(display);
    // Records handed to a driver may keep the cache beyond this draw. The side values belong to
    // this transform, so they are taken out before the cache reference is given up.
    cache->face_sides = nullptr;
    free_net_rendition(r);
    release_polyhedron_cache(cache);
}

namespace {

/* The default drawing of a polyhedron's drawing arrays (sprites and
 * deferred windows): the strip set through the table in use. */
void draw_polyhedron_arrays(tt_net_rendition *rendition, tt_tristrip *arrays)
{
    if (rendition && rendition->display && rendition->display->actions && arrays)
        rendition->display->actions->draw_3d_tristrip(rendition, arrays);
}

struct shell_drawing_registration {
    shell_drawing_registration()
    {
        // The constructor runs during static initialisation, through the instance below. One
        // routine can serve both slots because it checks the object's type itself.
        set_standard_action(&tt_driver_actions::draw_3d_shell, &default_draw_3d_shell_or_mesh);
        set_standard_action(&tt_driver_actions::draw_3d_mesh, &default_draw_3d_shell_or_mesh);
        // The cut pass draws shells and meshes through the same action: its
        // table turns their strip sets into cut lines.
        set_cut_polyhedron_action(&default_draw_3d_shell_or_mesh);
        // The services are read, changed and written back as a whole, so entries set by other code
        // are kept.
        tt_window_draw_services services = window_draw_services();
        services.draw_polyhedron = &draw_polyhedron_arrays;
        services.own_polyhedron_arrays = &own_polyhedron_arrays;
        set_window_draw_services(&services);
    }
} const shell_drawing_registration_instance;

} // namespace
