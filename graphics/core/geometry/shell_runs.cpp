/*
 * shell_runs.cpp - the MSet_, MUnSet_ and MShow_ entries on runs of
 * vertices and faces of shells, meshes and polycylinders (see
 * shell_runs.h).
 *
 * Relies on the attribute arrays and their preparation (shell_attributes),
 * the colour-kind tags (strip_regroup), the normals (shell_normals), the
 * cached display lists (mesh.h), the colour-target words of the colour
 * attribute, and the change marks. Every entry checks its key, targets and
 * range before it changes anything; a count of 0 changes and marks
 * nothing. The setters hold the exclusive side of the database lock; the
 * normals query the shared side, computing missing normals inside the
 * world's derived-data section.
 *
 * Colour-index arrays of the three vertex kinds (markers, edges, faces)
 * may share one array, which the release frees once; a setter gives any
 * kind it leaves alone its own copy before it writes, so no kind sees
 * another's change. Colour-value arrays and polycylinder arrays are never
 * shared: their release frees each on its own.
 */
#include "geometry/shell_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/color_attribute.h"
#include "attributes/color_targets.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/mesh.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_conversion.h"
#include "geometry/shell_normals.h"
#include "geometry/strip_regroup.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"
#include "tolvar.h"

using shell_arrays::release;
using shell_arrays::vertex_total;

namespace {

/* ---- marks ---- */

/* New colours on the item: it draws again, lit, with its rendition. */
constexpr uint32_t MARK_RUN_COLORS = MARK_ITEMS_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION;
/* Colours removed from vertices. */
constexpr uint32_t MARK_RUN_UNCOLORED = MARK_ITEMS_REDRAW | CHANGED_RENDITION;
/* Face colours removed from a shell drawn through strips. */
constexpr uint32_t MARK_RUN_FACES_UNCOLORED = MARK_OWNER_FACES;
/* New parameters: the item draws again, lit. */
constexpr uint32_t MARK_RUN_PARAMETERS = MARK_ITEMS_REDRAW | CHANGED_LIGHTING;
/* Explicit normals where none were computed: the record changed in place. */
constexpr uint32_t MARK_RUN_FIRST_NORMALS = CHANGED_EDITED_RECORD;
static_assert(MARK_RUN_COLORS == 0x84919A && MARK_RUN_UNCOLORED == 0x84119A && MARK_RUN_FACES_UNCOLORED == 0x49198 &&
                  MARK_RUN_PARAMETERS == 0x4919A && MARK_RUN_FIRST_NORMALS == 0x1400,
              "marks of the run setters");

/* The colour bits of a vertex's flags word. */
constexpr int32_t VERTEX_COLOR_BITS = VERTEX_MARKER_COLOR | VERTEX_MARKER_INDEX | VERTEX_EDGE_COLOR |
                                      VERTEX_EDGE_INDEX | VERTEX_FACE_COLOR | VERTEX_FACE_INDEX;
/* The colour bits of a polycylinder point. */
constexpr uint8_t POLYCYLINDER_COLOR_BITS =
    POLYCYLINDER_EDGE_COLOR | POLYCYLINDER_EDGE_INDEX | POLYCYLINDER_FACE_COLOR | POLYCYLINDER_FACE_INDEX;

/* Targets each kind of item accepts, and what "geometry" names for it. */
constexpr uint32_t SHELL_VERTEX_TARGETS = TARGET_FACES | TARGET_EDGE | TARGET_MARKERS;
constexpr uint32_t POLYCYLINDER_VERTEX_TARGETS = TARGET_FACES | TARGET_EDGE;
static_assert(SHELL_VERTEX_TARGETS == 0x28B && POLYCYLINDER_VERTEX_TARGETS == 11, "run targets");
constexpr uint32_t SHELL_VERTEX_DEFAULT = TARGET_FACES | TARGET_EDGE | TARGET_VERTEX;

void mark_once(tt_object_header *item, uint32_t bits)
{
    if ((item->change_flags & bits) != bits)
        mark_changed_and_update(item, bits);
}

/* Items with per-element colours ask their owner to draw them specially. */
void note_special_drawing(tt_object_header *item)
{
    tt_segment *owner = as_segment(item->owner);
    if (owner && !(owner->contains & CONTAINS_SPECIAL_DRAWING))
        propagate_contains_flags(owner, CONTAINS_SPECIAL_DRAWING);
}

/* ---- values ---- */

float run_index(float value)
{
    return value >= RUN_INDEX_LOWEST && value < RUN_INDEX_LIMIT ? value : 0.0f;
}

/* A colour component in 0 .. 1 (anything else, NaN included, clamped). */
float run_component(float value)
{
    return value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
}

void store_color(float *to, const float *from)
{
    for (int c = 0; c < 3; ++c)
        to[c] = run_component(from[c]);
}

/* ---- items and ranges ---- */

tt_object_header *keyed_item(TC_Key key)
{
    if (key == NO_KEY)
        return nullptr;
    tt_object_header *item = is_internal_key(key) ? find_internal_key_object(key) : find_object_by_key(nullptr, key);
    return live(item) ? item : nullptr;
}

tt_shell *as_shell(tt_object_header *item)
{
    return item && (item->type == TYPE_SHELL || item->type == TYPE_MESH) ? reinterpret_cast<tt_shell *>(item)
                                                                        : nullptr;
}

bool run_in_range(int32_t offset, int32_t count, int32_t limit)
{
    return offset >= 0 && count > 0 && int64_t{offset} + count <= limit;
}

/* ---- face colours ---- */

/* Gives one face the colour kind `kind` (FACE_COLOR or FACE_INDEX) in its
 * flags: the per-kind counts follow, the strips grouped by the kinds that
 * changed lose their grouping, and the face is marked changed. */
void give_face_kind(tt_shell *shell, uint16_t &flags, uint16_t kind)
{
    tt_face_attributes &f = shell->face;
    const uint16_t other = kind == FACE_COLOR ? FACE_INDEX : FACE_COLOR;
    int32_t &gained = kind == FACE_COLOR ? f.color_count : f.index_count;
    int32_t &lost = kind == FACE_COLOR ? f.index_count : f.color_count;
    const uint16_t kind_strips = kind == FACE_COLOR ? STRIPS_FACE_COLORS : STRIPS_FACE_INDICES;
    if (!(flags & (FACE_COLOR | FACE_INDEX))) {
        ++gained;
        shell->strip_prepared = static_cast<uint16_t>(shell->strip_prepared & ~kind_strips);
    } else if (!(flags & kind)) {
        --lost;
        ++gained;
        shell->strip_prepared =
            static_cast<uint16_t>(shell->strip_prepared & ~(STRIPS_FACE_COLORS | STRIPS_FACE_INDICES));
    }
    flags = static_cast<uint16_t>((flags & ~other) | kind | FACE_CHANGED);
}

void set_face_indices(tt_shell *shell, int32_t offset, int32_t count, const float *indices)
{
    tt_face_attributes &f = shell->face;
    if (!f.indices)
        shell_face_attributes_prepare(shell, FACE_INDEX);
    else if (!f.flags)
        shell_face_attributes_prepare(shell, 0);
    if (!f.indices || !f.flags)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t face = offset + i;
        uint16_t &flags = f.flags[face];
        f.indices[face] = run_index(indices[i]);
        give_face_kind(shell, flags, FACE_INDEX);
    }
}

void set_face_values(tt_shell *shell, int32_t count, const float *values)
{
    tt_face_attributes &f = shell->face;
    if (!f.colors)
        shell_face_attributes_prepare(shell, FACE_COLOR);
    else if (!f.flags)
        shell_face_attributes_prepare(shell, 0);
    if (!f.colors || !f.flags)
        return;
    for (int32_t face = 0; face < count; ++face) {
        uint16_t &flags = f.flags[face];
        store_color(f.colors + 3 * static_cast<size_t>(face), values + 3 * static_cast<size_t>(face));
        give_face_kind(shell, flags, FACE_COLOR);
    }
}

/* After face colours changed: the strips regroup, the owner draws them
 * specially and the item is marked. */
void face_colors_set(tt_shell *shell)
{
    shell->shell_flags |= SHELL_FACES_REGROUP;
    note_special_drawing(&shell->geometry.header);
    mark_once(&shell->geometry.header, MARK_RUN_COLORS);
}

void unset_face_colors(tt_shell *shell, int32_t offset, int32_t count)
{
    tt_face_attributes &f = shell->face;
    if (!f.flags)
        return;
    const size_t n = static_cast<size_t>(shell->face_count);
    for (int32_t face = offset; face < offset + count; ++face) {
        uint16_t &flags = f.flags[face];
        if (flags & FACE_INDEX) {
            if (--f.index_count <= 0) {
                f.index_count = 0;
                release(f.indices, n);
            } else if (f.indices) {
                f.indices[face] = 0.0f;
            }
        } else if (flags & FACE_COLOR) {
            if (--f.color_count <= 0) {
                f.color_count = 0;
                release(f.colors, 3 * n);
            } else if (f.colors) {
                std::fill_n(f.colors + 3 * static_cast<size_t>(face), 3, 0.0f);
            }
        }
        flags = static_cast<uint16_t>((flags & ~(FACE_COLOR | FACE_INDEX)) | FACE_CHANGED);
    }
    // Only strips group faces by colour; without them nothing is stale.
    if (shell->strip_chain) {
        shell->shell_flags |= SHELL_FACES_REGROUP;
        mark_once(&shell->geometry.header, MARK_RUN_FACES_UNCOLORED);
    }
}

/* ---- vertex colours of shells and meshes ---- */

/* One colour kind of a vertex: its targets, flag bits, arrays, counts and
 * the colour-kind tags of its drawing records. */
struct vertex_kind {
    uint32_t targets;
    int32_t value_bit, index_bit;
    float **values;
    float **indices;
    int32_t *value_count;
    int32_t *index_count;
    uint32_t value_tag, index_tag;
    int which;                     // 0 markers, 1 edges, 2 faces
};

constexpr int KIND_MARKERS = 0, KIND_EDGES = 1, KIND_FACES = 2;

struct vertex_kinds {
    vertex_kind k[3];

    explicit vertex_kinds(tt_shell *shell)
    {
        tt_vertex_attributes &v = shell->vertex;
        k[KIND_MARKERS] = {TARGET_MARKERS, VERTEX_MARKER_COLOR, VERTEX_MARKER_INDEX, &v.marker_colors,
                           &v.marker_indices, &v.marker_color_count, &v.marker_index_count, MARKERS_TAG_VALUE,
                           MARKERS_TAG_INDEX, KIND_MARKERS};
        k[KIND_EDGES] = {TARGET_EDGE, VERTEX_EDGE_COLOR, VERTEX_EDGE_INDEX, &v.edge_colors, &v.edge_indices,
                         &v.edge_color_count, &v.edge_index_count, EDGES_TAG_VALUE, EDGES_TAG_INDEX, KIND_EDGES};
        k[KIND_FACES] = {TARGET_FACES, VERTEX_FACE_COLOR, VERTEX_FACE_INDEX, &v.face_colors, &v.face_indices,
                         &v.face_color_count, &v.face_index_count, STRIPS_TAG_VALUE, STRIPS_TAG_INDEX, KIND_FACES};
    }
};

/* Clears colour-kind tags of one kind in its preparation word. */
void clear_tags(tt_shell *shell, int which, uint32_t tags)
{
    switch (which) {
    case KIND_MARKERS:
        shell->marker_prepared &= ~tags;
        break;
    case KIND_EDGES:
        shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared & ~tags);
        break;
    default:
        shell->strip_prepared = static_cast<uint16_t>(shell->strip_prepared & ~tags);
        break;
    }
}

/* Gives every targeted kind an index array (borrowing a targeted kind's
 * where one exists) and every kind left alone an array of its own. */
void share_index_arrays(tt_shell *shell, vertex_kinds &kinds, uint32_t targets)
{
    static constexpr int lenders[3][2] = {{KIND_EDGES, KIND_FACES}, {KIND_MARKERS, KIND_FACES},
                                          {KIND_EDGES, KIND_MARKERS}};
    const size_t n = vertex_total(shell);
    for (vertex_kind &k : kinds.k) {
        if (!(targets & k.targets) || *k.indices)
            continue;
        // Face colours may stand on split vertices that the other kinds
        // do not distinguish: faces borrow only from shells without them.
        if (k.which != KIND_FACES || shell->split_vertex_count <= 0)
            for (int lender : lenders[k.which]) {
                const vertex_kind &other = kinds.k[lender];
                if ((targets & other.targets) && *other.indices) {
                    *k.indices = *other.indices;
                    break;
                }
            }
        if (!*k.indices)
            shell_vertex_attributes_prepare(shell, static_cast<uint16_t>(k.index_bit), 0);
    }
    for (vertex_kind &left : kinds.k) {
        float *shared = *left.indices;
        if ((targets & left.targets) || !shared)
            continue;
        bool with_target = false;
        for (const vertex_kind &k : kinds.k)
            if ((targets & k.targets) && *k.indices == shared)
                with_target = true;
        if (!with_target)
            continue;
        // Kinds left alone that shared the array keep sharing the copy.
        float *copy = static_cast<float *>(pool_copy(shared, n * sizeof(float)));
        for (vertex_kind &k : kinds.k)
            if (!(targets & k.targets) && *k.indices == shared)
                *k.indices = copy;
    }
}

/* Writes one kind's flag bits for a vertex taking a value or an index. */
void take_kind(tt_shell *shell, int32_t &flags, vertex_kind &k, bool index)
{
    const int32_t bit = index ? k.index_bit : k.value_bit;
    const int32_t other = index ? k.value_bit : k.index_bit;
    if (flags & bit)
        return;
    if (flags & other) {
        flags &= ~other;
        --*(index ? k.value_count : k.index_count);
        clear_tags(shell, k.which, k.value_tag | k.index_tag);
    } else {
        clear_tags(shell, k.which, index ? k.index_tag : k.value_tag);
    }
    flags |= bit;
    ++*(index ? k.index_count : k.value_count);
}

void set_vertex_indices(tt_shell *shell, uint32_t targets, int32_t offset, int32_t count, const float *indices)
{
    vertex_kinds kinds(shell);
    share_index_arrays(shell, kinds, targets);
    if (!shell->vertex.flags)
        shell_vertex_attributes_prepare(shell, 0, 0);
    if (!shell->vertex.flags)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t vertex = offset + i;
        const float index = run_index(indices[i]);
        for (vertex_kind &k : kinds.k) {
            if (!(targets & k.targets) || !*k.indices)
                continue;
            (*k.indices)[vertex] = index;
            take_kind(shell, shell->vertex.flags[vertex], k, true);
        }
    }
}

void set_vertex_values(tt_shell *shell, uint32_t targets, int32_t count, const float *values)
{
    vertex_kinds kinds(shell);
    for (vertex_kind &k : kinds.k)
        if ((targets & k.targets) && !*k.values)
            shell_vertex_attributes_prepare(shell, static_cast<uint16_t>(k.value_bit), 0);
    if (!shell->vertex.flags)
        shell_vertex_attributes_prepare(shell, 0, 0);
    if (!shell->vertex.flags)
        return;
    for (int32_t vertex = 0; vertex < count; ++vertex)
        for (vertex_kind &k : kinds.k) {
            if (!(targets & k.targets) || !*k.values)
                continue;
            store_color(*k.values + 3 * static_cast<size_t>(vertex), values + 3 * static_cast<size_t>(vertex));
            take_kind(shell, shell->vertex.flags[vertex], k, false);
        }
}

/* After vertex colours changed: the drawing records are tagged again, the
 * owner draws the item specially and the item is marked. */
void vertex_colors_set(tt_shell *shell)
{
    tag_strips_by_vertex_attributes(shell);
    note_special_drawing(&shell->geometry.header);
    mark_once(&shell->geometry.header, MARK_RUN_COLORS);
}

void unset_vertex_colors(tt_shell *shell, int32_t offset, int32_t count)
{
    tt_vertex_attributes &v = shell->vertex;
    if (!v.flags)
        return;
    vertex_kinds kinds(shell);
    const size_t n = vertex_total(shell);
    for (int32_t vertex = offset; vertex < offset + count; ++vertex) {
        int32_t &flags = v.flags[vertex];
        if (!(flags & VERTEX_COLOR_BITS))
            continue;
        for (vertex_kind &k : kinds.k) {
            if (flags & k.value_bit) {
                if (--*k.value_count <= 0) {
                    *k.value_count = 0;
                    release(*k.values, 3 * n);
                } else if (*k.values) {
                    std::fill_n(*k.values + 3 * static_cast<size_t>(vertex), 3, 0.0f);
                }
                clear_tags(shell, k.which, k.value_tag);
            } else if (flags & k.index_bit) {
                if (--*k.index_count <= 0) {
                    *k.index_count = 0;
                    float *array = *k.indices;
                    *k.indices = nullptr;
                    bool still_used = false;
                    for (const vertex_kind &other : kinds.k)
                        if (*other.indices == array)
                            still_used = true;
                    if (array && !still_used)
                        pool_free(n * sizeof(float), array);
                } else if (*k.indices) {
                    (*k.indices)[vertex] = 0.0f;
                }
                clear_tags(shell, k.which, k.index_tag);
            }
        }
        flags &= ~VERTEX_COLOR_BITS;
    }
}

/* ---- vertex colours of polycylinders ---- */

struct point_kind {
    uint32_t targets;
    uint8_t value_bit, index_bit;
    float **values;
    float **indices;
    int32_t *value_count;
    int32_t *index_count;
};

/* The colour block's two kinds, edges then faces. */
void polycylinder_kinds(tt_polycylinder_colors *c, point_kind *kinds)
{
    kinds[0] = {TARGET_EDGE, POLYCYLINDER_EDGE_COLOR, POLYCYLINDER_EDGE_INDEX, &c->edge_colors, &c->edge_indices,
                &c->edge_color_count, &c->edge_index_count};
    kinds[1] = {TARGET_FACES, POLYCYLINDER_FACE_COLOR, POLYCYLINDER_FACE_INDEX, &c->face_colors, &c->face_indices,
                &c->face_color_count, &c->face_index_count};
}

void set_polycylinder_colors(tt_polycylinder *p, uint32_t targets, int32_t offset, int32_t count,
                             const float *data, bool index)
{
    uint32_t missing = 0;
    tt_polycylinder_colors *c = p->vertex_colors;
    if (targets & TARGET_EDGE)
        if (!c || !(index ? c->edge_indices : c->edge_colors))
            missing |= index ? POLYCYLINDER_EDGE_INDEX : POLYCYLINDER_EDGE_COLOR;
    if (targets & TARGET_FACES)
        if (!c || !(index ? c->face_indices : c->face_colors))
            missing |= index ? POLYCYLINDER_FACE_INDEX : POLYCYLINDER_FACE_COLOR;
    if (missing || !c)
        c = polycylinder_vertex_attributes_prepare(p, missing);
    if (!c || !c->flags)
        return;
    point_kind kinds[2];
    polycylinder_kinds(c, kinds);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t point = offset + i;
        uint8_t &flags = c->flags[point];
        for (point_kind &k : kinds) {
            if (!(targets & k.targets))
                continue;
            const uint8_t bit = index ? k.index_bit : k.value_bit;
            const uint8_t other = index ? k.value_bit : k.index_bit;
            if (index)
                (*k.indices)[point] = run_index(data[i]);
            else
                store_color(*k.values + 3 * static_cast<size_t>(point), data + 3 * static_cast<size_t>(i));
            if (flags & bit)
                continue;
            if (flags & other)
                --*(index ? k.value_count : k.index_count);
            ++*(index ? k.index_count : k.value_count);
            flags = static_cast<uint8_t>((flags & ~other) | bit);
        }
    }
}

void unset_polycylinder_colors(tt_polycylinder *p, int32_t offset, int32_t count)
{
    tt_polycylinder_colors *c = p->vertex_colors;
    if (!c || !c->flags)
        return;
    const size_t n = static_cast<size_t>(p->point_count);
    point_kind kinds[2];
    polycylinder_kinds(c, kinds);
    for (int32_t point = offset; point < offset + count; ++point) {
        uint8_t &flags = c->flags[point];
        for (point_kind &k : kinds) {
            if (flags & k.value_bit) {
                if (--*k.value_count <= 0) {
                    *k.value_count = 0;
                    release(*k.values, 3 * n);
                } else if (*k.values) {
                    std::fill_n(*k.values + 3 * static_cast<size_t>(point), 3, 0.0f);
                }
            } else if (flags & k.index_bit) {
                if (--*k.index_count <= 0) {
                    *k.index_count = 0;
                    release(*k.indices, n);
                } else if (*k.indices) {
                    (*k.indices)[point] = 0.0f;
                }
            }
        }
        flags = static_cast<uint8_t>(flags & ~POLYCYLINDER_COLOR_BITS);
    }
    if (!c->edge_color_count && !c->edge_index_count && !c->face_color_count && !c->face_index_count) {
        free_polycylinder_colors(c, p->point_count);
        p->vertex_colors = nullptr;
    }
}

/* ---- the vertex colour entries ---- */

/* The targets of a vertex-colour types text for the item, or 0 when the
 * text names nothing or something the item's vertices cannot carry. */
uint32_t vertex_targets(const tt_object_header *item, const char *types)
{
    const bool polycylinder = item->type == TYPE_POLYCYLINDER;
    const uint32_t targets =
        parse_color_target_words(types, polycylinder ? POLYCYLINDER_VERTEX_TARGETS : SHELL_VERTEX_DEFAULT);
    const uint32_t accepted = polycylinder ? POLYCYLINDER_VERTEX_TARGETS : SHELL_VERTEX_TARGETS;
    return (targets & ~accepted) ? 0 : targets;
}

void set_vertex_colors(const char *routine, TC_Key key, const char *types, int32_t offset, int32_t count,
                       const float *data, bool index)
{
    enter_routine(routine);
    if (!data || count <= 0 || offset < 0)
        return;
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    tt_object_header *item = keyed_item(key);
    if (!item)
        return;
    if (item->type == TYPE_POLYCYLINDER) {
        auto *p = reinterpret_cast<tt_polycylinder *>(item);
        const uint32_t targets = vertex_targets(item, types);
        if (!targets || !run_in_range(offset, count, p->point_count))
            return;
        set_polycylinder_colors(p, targets, offset, count, data, index);
        note_special_drawing(item);
        mark_once(item, MARK_RUN_COLORS);
        return;
    }
    tt_shell *shell = as_shell(item);
    if (!shell)
        return;
    const uint32_t targets = vertex_targets(item, types);
    if (!targets || !run_in_range(offset, count, shell->point_count))
        return;
    if (index) {
        set_vertex_indices(shell, targets, offset, count, data);
        invalidate_cached_display_lists(shell);
    } else {
        set_vertex_values(shell, targets, count, data);
    }
    vertex_colors_set(shell);
}

/* Copies the net normals of a run, computing the shell's vertex normals
 * first when they are not done. */
void copy_net_normals(tt_shell *shell, int32_t offset, int32_t count, float *normals)
{
    if (!(shell->shell_flags & SHELL_NORMALS_DONE)) {
        // Readers share the database lock: the normals are derived data.
        tt_world_section derived(&tt_world::derived_data_section);
        if (!(shell->shell_flags & SHELL_NORMALS_DONE)) {
            if (shell->geometry.header.type == TYPE_MESH)
                mesh_vertex_normals(shell);
            else
                shell_sum_vertex_normals(shell);
        }
    }
    if (shell->vertex.normals)
        std::memcpy(normals, shell->vertex.normals + 3 * static_cast<size_t>(offset),
                    static_cast<size_t>(count) * 3 * sizeof(float));
}

} // namespace

/* ---- entry points ---- */

TC_API void TC_MSet_Face_Colors_By_FIndex(TC_Key key, const char *types, int32_t offset, int32_t count,
                                          const float *indices)
{
    enter_routine("MSet_Face_Colors_By_FIndex");
    if (!indices || count <= 0 || offset < 0)
        return;
    const uint32_t targets = parse_color_target_words(types, TARGET_FACES);
    if (!targets || (targets & ~TARGET_FACES))
        return;
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    tt_shell *shell = as_shell(keyed_item(key));
    if (!shell || !run_in_range(offset, count, shell->face_count))
        return;
    set_face_indices(shell, offset, count, indices);
    face_colors_set(shell);
}

TC_API void TC_MSet_Face_Colors_By_Value(TC_Key key, int32_t count, const float *values)
{
    enter_routine("MSet_Face_Colors_By_Value");
    if (!values || count <= 0)
        return;
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    tt_shell *shell = as_shell(keyed_item(key));
    if (!shell || !run_in_range(0, count, shell->face_count))
        return;
    set_face_values(shell, count, values);
    face_colors_set(shell);
}

TC_API void TC_MUnSet_Face_Colors(TC_Key key, int32_t offset, int32_t count)
{
    enter_routine("MUnSet_Face_Colors");
    if (count <= 0 || offset < 0)
        return;
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    tt_shell *shell = as_shell(keyed_item(key));
    if (!shell || !run_in_range(offset, count, shell->face_count))
        return;
    unset_face_colors(shell, offset, count);
}

TC_API void TC_MSet_Vertex_Colors_By_FIndex(TC_Key key, const char *types, int32_t offset, int32_t count,
                                            const float *indices)
{
    set_vertex_colors("MSet_Vertex_Colors_By_FIndex", key, types, offset, count, indices, true);
}

TC_API void TC_MSet_Vertex_Colors_By_Value(TC_Key key, const char *types, int32_t count, const float *values)
{
    set_vertex_colors("MSet_Vertex_Colors_By_Value", key, types, 0, count, values, false);
}

TC_API void TC_MUnSet_Vertex_Colors(TC_Key key, int32_t offset, int32_t count)
{
    enter_routine("MUnSet_Vertex_Colors");
    if (count <= 0 || offset < 0)
        return;
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    tt_object_header *item = keyed_item(key);
    if (!item)
        return;
    if (item->type == TYPE_POLYCYLINDER) {
        auto *p = reinterpret_cast<tt_polycylinder *>(item);
        if (!run_in_range(offset, count, p->point_count) || !p->vertex_colors)
            return;
        unset_polycylinder_colors(p, offset, count);
        mark_once(item, MARK_RUN_UNCOLORED);
        return;
    }
    tt_shell *shell = as_shell(item);
    if (!shell || !run_in_range(offset, count, shell->point_count) || !shell->vertex.flags)
        return;
    unset_vertex_colors(shell, offset, count);
    mark_once(item, MARK_RUN_UNCOLORED);
}

TC_API void TC_MSet_Vertex_Normals(TC_Key key, int32_t offset, int32_t count, const float *normals)
{
    enter_routine("MSet_Vertex_Normals");
    if (!normals || count <= 0 || offset < 0)
        return;
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    tt_shell *shell = as_shell(keyed_item(key));
    if (!shell || !run_in_range(offset, count, shell->point_count))
        return;
    tt_vertex_attributes &v = shell->vertex;
    if (!v.normals)
        shell_vertex_attributes_prepare(shell, VERTEX_NORMAL, 0);
    else if (!v.flags)
        shell_vertex_attributes_prepare(shell, 0, 0);
    if (!v.normals || !v.flags)
        return;
    const bool computed_before = shell->shell_flags & SHELL_NORMALS_DONE;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t vertex = offset + i;
        float n[3] = {normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]};
        normalize_vector(n);  // a zero vector is stored as it is
        std::memcpy(v.normals + 3 * static_cast<size_t>(vertex), n, sizeof n);
        if (!(v.flags[vertex] & VERTEX_NORMAL)) {
            v.flags[vertex] |= VERTEX_NORMAL;
            ++v.normal_count;
        }
    }
    mark_once(&shell->geometry.header, computed_before ? MARK_RUN_COLORS : MARK_RUN_FIRST_NORMALS);
    // Explicit normals on every vertex leave nothing to compute.
    if (static_cast<size_t>(v.normal_count) >= vertex_total(shell))
        shell->shell_flags |= SHELL_NORMALS_DONE;
}

TC_API void TC_MSet_Vertex_Parameters(TC_Key key, int32_t offset, int32_t count, int32_t width,
                                      const float *parameters)
{
    enter_routine("MSet_Vertex_Parameters");
    if (!parameters || count <= 0 || offset < 0 || width < 1 || width > RUN_PARAMETER_WIDTH_LIMIT)
        return;
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    tt_shell *shell = as_shell(keyed_item(key));
    if (!shell || !run_in_range(offset, count, shell->point_count))
        return;
    tt_vertex_attributes &v = shell->vertex;
    if (!v.parameters || v.parameter_width < width)
        shell_vertex_attributes_prepare(shell, VERTEX_PARAMETERS, width);
    if (!v.flags)
        shell_vertex_attributes_prepare(shell, 0, 0);
    if (!v.parameters || !v.flags)
        return;
    const size_t row = static_cast<size_t>(v.parameter_width);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t vertex = offset + i;
        std::memcpy(v.parameters + row * static_cast<size_t>(vertex),
                    parameters + static_cast<size_t>(width) * static_cast<size_t>(i),
                    static_cast<size_t>(width) * sizeof(float));
        if (!(v.flags[vertex] & VERTEX_PARAMETERS)) {
            v.flags[vertex] |= VERTEX_PARAMETERS;
            ++v.parameter_count;
        }
    }
    if (v.parameter_count >= shell->point_count && shell->marker_chain) {
        shell->marker_prepared |= MARKERS_PARAMETERS;
        for (tt_polymarker *set = shell->marker_chain; set; set = set->next)
            set->vertex_flags |= VERTEX_PARAMETERS;
    }
    mark_once(&shell->geometry.header, MARK_RUN_PARAMETERS);
}

TC_API void TC_MShow_Net_Vertex_Normals(TC_Key key, int32_t offset, int32_t count, float *normals)
{
    enter_routine("MShow_Net_Vertex_Normals");
    if (!normals || count <= 0 || offset < 0)
        return;
    tt_shared_database_section lock;
    tt_object_header *item = keyed_item(key);
    tt_shell *shell = as_shell(item);
    tt_shell *temporary = nullptr;
    if (item && !shell) {
        // Cylinders, polycylinders and spheres answer for their
        // tessellation; other items have no vertex normals.
        tt_object_header *resolved = item;
        temporary = geometry_to_shell(item, &resolved);
        if (resolved->type == TYPE_SHELL)
            shell = reinterpret_cast<tt_shell *>(resolved);
    }
    if (shell && run_in_range(offset, count, shell->point_count))
        copy_net_normals(shell, offset, count, normals);
    release_converted_shell(temporary);
}
