/*
 * color_elements.cpp - per-element colours of shells, meshes and
 * polycylinders: edge, face, region and vertex colour arrays.
 *
 * Relies on the geometry code's array preparation (shell_element_attributes.h)
 * and on change marks. Element indices come from the open-stack entry and
 * are checked against the geometry's counts before any write.
 */
#include "attributes/color_elements.h"

#include <cstring>

#include "attributes/color_attribute.h"
#include "attributes/color_targets.h"
#include "attributes/shell_element_attributes.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/geometry_records.h"
#include "database/geometry_words.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* Redraw bits of a change, by element kind. */
constexpr uint32_t REDRAW_EDGE = 0x84119a;
constexpr uint32_t REDRAW_VERTEX = 0x84959a;
constexpr uint32_t REDRAW_FACE = 0x849198;
/* The geometry's change word bit for changed faces. */
constexpr uint32_t GEOMETRY_FACES_CHANGED = 0x2000;

/* The value one setting writes: a colour or an index. */
struct tt_element_value {
    // Selects the member that counts: index when true, rgb when false. value_of zeroes the struct
    // first, so the other member reads as zero.
    bool is_index;
    float rgb[3];
    float index;
};

// A node that is neither an index nor an RGB colour is taken as a material, of which the diffuse
// colour alone can go into an element array. False means there is nothing to write, and
// apply_color_to_element then leaves the geometry and its change marks alone.
bool value_of(const tt_color_node *node, tt_element_value *v)
{
    *v = tt_element_value{};
    if (node->kind == COLOR_NODE_INDEX) {
        v->is_index = true;
        v->index = node->index;
        return true;
    }
    if (node->kind == COLOR_NODE_RGB) {
        std::memcpy(v->rgb, node->rgb, sizeof v->rgb);
        return true;
    }
    if (node->material.flags & MATERIAL_DIFFUSE) {
        std::memcpy(v->rgb, node->material.diffuse, sizeof v->rgb);
        return true;
    }
    return false;
}

void mark(tt_object_header *geometry, uint32_t bits)
{
    // While all the bits are still set the call is skipped, so colouring many elements in a row
    // does not repeat the update for each. One missing bit is enough to make it.
    if ((geometry->change_flags & bits) != bits)
        mark_changed_and_update(geometry, bits);
}

/* Writes one element of a value/index array pair with its flag bits;
 * answers true when anything changed. `Flag` is the flags word type. */
template <typename Flag>
bool write_element(Flag &flags, Flag color_bit, Flag index_bit, float *colors, float *indices, int32_t &color_count,
                   int32_t &index_count, int32_t at, const tt_element_value &v)
{
    // Setting one form clears the other, and the counts follow the bits. An index set on an
    // element that held a colour stores the index, raises index_count, lowers color_count and
    // swaps the two bits.
    if (v.is_index) {
        // The bit is tested along with the stored number, because a slot keeps its old number
        // after the element has switched to the other form, and that leftover must not pass for
        // the current value.
        if ((flags & index_bit) && indices[at] == v.index)
            return false;
        indices[at] = v.index;
        if (!(flags & index_bit))
            ++index_count;
        if (flags & color_bit)
            --color_count;
        flags = static_cast<Flag>((flags | index_bit) & ~color_bit);
    } else {
        // Colours lie as three floats per element, so element 4 starts at float 12. The index is
        // widened first so that the product is not computed in int32_t.
        float *c = colors + 3 * static_cast<size_t>(at);
        // This compares bytes: 0.0 and -0.0 count as different here, while the index branch, which
        // uses ==, takes them as equal.
        if ((flags & color_bit) && std::memcmp(c, v.rgb, sizeof v.rgb) == 0)
            return false;
        std::memcpy(c, v.rgb, sizeof v.rgb);
        if (!(flags & color_bit))
            ++color_count;
        if (flags & index_bit)
            --index_count;
        flags = static_cast<Flag>((flags | color_bit) & ~index_bit);
    }
    return true;
}

bool color_edge(tt_shell *shell, int32_t e, const tt_element_value &v)
{
    // A negative edge_count means the edges are not counted yet, so the preparation runs with no
    // array asked for. The range test below means something only after that; if the count stays
    // negative it refuses every index.
    if (shell->edge_count < 0)
        prepare_shell_edge_arrays(shell, 0);
    if (e < 0 || e >= shell->edge_count)
        return false;
    tt_edge_attributes &ed = shell->edge;
    // The bit of the one array this value needs, or 0 when that array exists. An index on a shell
    // that has edge colours but no edge indices gives EDGE_INDEX.
    const uint32_t missing = (v.is_index ? !ed.indices : !ed.colors) ? (v.is_index ? EDGE_INDEX : EDGE_COLOR) : 0;
    // The preparation clears the new kind's flag bits, which no edge holds
    // before its array exists.
    if (missing || !ed.flags)
        prepare_shell_edge_arrays(shell, missing);
    // Tested again after the preparation, which may have left the flags or the array null;
    // write_element uses both without a check.
    if (!ed.flags || (v.is_index ? !ed.indices : !ed.colors))
        return false;
    // An edge that already holds the value returns here, before the tags are cleared, so that the
    // edge sets are not strung again for nothing.
    if (!write_element<uint16_t>(ed.flags[e], EDGE_COLOR, EDGE_INDEX, ed.colors, ed.indices, ed.color_count,
                                 ed.index_count, e, v))
        return false;
    // The edge sets are strung by colour: they are strung again.
    shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared & ~EDGE_TAGS);
    return true;
}

bool color_face(tt_shell *shell, int32_t f, const tt_element_value &v)
{
    // The index is checked before any array is prepared, so a bad one allocates nothing.
    if (f < 0 || f >= shell->face_count)
        return false;
    tt_face_attributes &fa = shell->face;
    const uint32_t missing = (v.is_index ? !fa.indices : !fa.colors) ? (v.is_index ? FACE_INDEX : FACE_COLOR) : 0;
    // Missing flags alone also lead here, with `missing` at 0: write_element cannot tell what a
    // face holds without its flag word.
    if (missing || !fa.flags)
        prepare_shell_face_arrays(shell, missing);
    if (!fa.flags || (v.is_index ? !fa.indices : !fa.colors))
        return false;
    if (!write_element<uint16_t>(fa.flags[f], FACE_COLOR, FACE_INDEX, fa.colors, fa.indices, fa.color_count,
                                 fa.index_count, f, v))
        return false;
    // Reached only after a real change. This bit tells which face changed, the geometry's bit that
    // some face did.
    fa.flags[f] |= FACE_CHANGED;
    shell->geometry.geometry_flags |= GEOMETRY_FACES_CHANGED;
    // The strip sets group faces by colour: they are grouped again.
    shell->shell_flags |= SHELL_FACES_REGROUP;
    return true;
}

/* One per-vertex target: its arrays, flag bits and counts. */
struct tt_vertex_target {
    uint32_t target;
    int32_t color_bit, index_bit;
    // These point at the pointers inside tt_vertex_attributes, not at the arrays, so an array that
    // is prepared, copied or borrowed for one target is seen at once through the whole table.
    float **colors;
    float **indices;
    int32_t *color_count;
    int32_t *index_count;
};

bool color_vertex(tt_shell *shell, int32_t vertex, uint32_t targets, const tt_element_value &v)
{
    // Split vertices are numbered after the points: with 8 points and 2 split vertices the indices
    // 0 to 9 are accepted.
    const int32_t total = shell->point_count + shell->split_vertex_count;
    if (vertex < 0 || vertex >= total)
        return false;
    tt_vertex_attributes &va = shell->vertex;
    tt_vertex_target kinds[] = {
        {TARGET_MARKERS, VERTEX_MARKER_COLOR, VERTEX_MARKER_INDEX, &va.marker_colors, &va.marker_indices,
         &va.marker_color_count, &va.marker_index_count},
        {TARGET_EDGE, VERTEX_EDGE_COLOR, VERTEX_EDGE_INDEX, &va.edge_colors, &va.edge_indices, &va.edge_color_count,
         &va.edge_index_count},
        {TARGET_FRONT, VERTEX_FACE_COLOR, VERTEX_FACE_INDEX, &va.face_colors, &va.face_indices, &va.face_color_count,
         &va.face_index_count},
    };
    const size_t n = static_cast<size_t>(total);
    bool changed = false;
    for (tt_vertex_target &k : kinds) {
        if (!(targets & k.target))
            continue;
        if (v.is_index) {
            float *mine = *k.indices;
            if (mine) {
                // Split an array shared with a target that is not being set.
                for (tt_vertex_target &other : kinds)
                    if (&other != &k && *other.indices == mine && !(targets & other.target)) {
                        // The whole array is copied, since this target's other vertices must keep
                        // their indices; the old array stays with the target not being set. If
                        // markers and edges are set while all three targets share one array, each
                        // of the two gets its own copy.
                        float *copy = pool_array<float>(n);
                        std::memcpy(copy, mine, n * sizeof(float));
                        *k.indices = copy;
                        mine = copy;
                        break;
                    }
            } else {
                // With no index array yet, this target may use that of another target in the same
                // call, as both receive the same index at this vertex. The flag bits still tell
                // which target holds a value where.
                for (tt_vertex_target &other : kinds)
                    if (&other != &k && (targets & other.target) && *other.indices) {
                        // An array that a target outside the call also uses is not borrowed, since
                        // the write would change the index that target sees.
                        bool shared_elsewhere = false;
                        for (tt_vertex_target &third : kinds)
                            if (&third != &other && &third != &k && *third.indices == *other.indices &&
                                !(targets & third.target))
                                shared_elsewhere = true;
                        if (!shared_elsewhere) {
                            *k.indices = *other.indices;
                            break;
                        }
                    }
                if (!*k.indices)
                    shell_vertex_attributes_prepare(shell, static_cast<uint16_t>(k.index_bit), 0);
            }
        } else if (!*k.colors) {
            // Sharing is looked for among index arrays only; a missing colour array is simply
            // prepared.
            shell_vertex_attributes_prepare(shell, static_cast<uint16_t>(k.color_bit), 0);
        }
        if (!va.flags)
            shell_vertex_attributes_prepare(shell, 0, 0);
        // Skips this target alone; the remaining ones can still be written.
        if (!va.flags || (v.is_index ? !*k.indices : !*k.colors))
            continue;
        // When two targets share an array, the second write stores the same number again but must
        // still run, because each target has its own flag bits and counts to bring up to date.
        changed |= write_element<int32_t>(va.flags[vertex], k.color_bit, k.index_bit, *k.colors, *k.indices,
                                          *k.color_count, *k.index_count, vertex, v);
    }
    if (changed) {
        // The colour-kind tags of strips, edge sets and marker sets follow
        // the vertices' colours: they are made again before the next draw.
        shell->strip_prepared = static_cast<uint16_t>(shell->strip_prepared & ~STRIP_TAGS);
        shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared & ~EDGE_TAGS);
        shell->marker_prepared &= ~(MARKERS_TAG_VALUE | MARKERS_TAG_INDEX);
    }
    return changed;
}

bool color_polycylinder_vertex(tt_polycylinder *p, int32_t vertex, uint32_t targets, const tt_element_value &v)
{
    if (vertex < 0 || vertex >= p->point_count)
        return false;
    // Gathers the arrays the setting needs, one bit per target in the form of the value. Other
    // targets, such as markers, add nothing, and the function then ends before anything is
    // prepared.
    uint32_t bits = 0;
    if (targets & TARGET_FRONT)
        bits |= v.is_index ? POLYCYLINDER_FACE_INDEX : POLYCYLINDER_FACE_COLOR;
    if (targets & TARGET_EDGE)
        bits |= v.is_index ? POLYCYLINDER_EDGE_INDEX : POLYCYLINDER_EDGE_COLOR;
    if (!bits)
        return false;
    tt_polycylinder_colors *c = p->vertex_colors;
    uint32_t missing = 0;
    // Without a colour block no array exists, so everything gathered is asked for; with one, only
    // the arrays that are still null are.
    if (!c) {
        missing = bits;
    } else {
        if ((bits & POLYCYLINDER_FACE_INDEX) && !c->face_indices)
            missing |= POLYCYLINDER_FACE_INDEX;
        if ((bits & POLYCYLINDER_FACE_COLOR) && !c->face_colors)
            missing |= POLYCYLINDER_FACE_COLOR;
        if ((bits & POLYCYLINDER_EDGE_INDEX) && !c->edge_indices)
            missing |= POLYCYLINDER_EDGE_INDEX;
        if ((bits & POLYCYLINDER_EDGE_COLOR) && !c->edge_colors)
            missing |= POLYCYLINDER_EDGE_COLOR;
    }
    if (missing)
        c = polycylinder_vertex_attributes_prepare(p, missing);
    if (!c)
        return false;
    bool changed = false;
    // Faces and edges share one flag byte per vertex but use separate bits, so writing one leaves
    // the state of the other alone.
    if (targets & TARGET_FRONT)
        changed |= write_element<uint8_t>(c->flags[vertex], POLYCYLINDER_FACE_COLOR, POLYCYLINDER_FACE_INDEX,
                                          c->face_colors, c->face_indices, c->face_color_count, c->face_index_count,
                                          vertex, v);
    if (targets & TARGET_EDGE)
        changed |= write_element<uint8_t>(c->flags[vertex], POLYCYLINDER_EDGE_COLOR, POLYCYLINDER_EDGE_INDEX,
                                          c->edge_colors, c->edge_indices, c->edge_color_count, c->edge_index_count,
                                          vertex, v);
    return changed;
}

} // namespace

void apply_color_to_element(tt_thread_context *context, const tt_color *setting)
{
    if (!context || !setting || !setting->nodes)
        return;
    auto *open = reinterpret_cast<tt_open_list *>(context->open_top);
    tt_object_header *item = open->header.opened;
    if (!item)
        return;
    tt_element_value v;
    // The value comes from the first node only, as an item is parsed into a one-node setting; the
    // targets come from targets_given, not from that node.
    if (!value_of(setting->nodes, &v))
        return;
    const uint32_t targets = setting->targets_given;
    // Not checked here: the colouring functions test it against their own counts, and the region
    // case compares it with region numbers.
    const int32_t at = open->index;
    const uint32_t kind = open->header.open_kind;
    if (item->type == TYPE_POLYCYLINDER) {
        if (kind == OPEN_VERTEX &&
            color_polycylinder_vertex(reinterpret_cast<tt_polycylinder *>(item), at, targets, v))
            mark(item, REDRAW_VERTEX);
        return;
    }
    if (item->type != TYPE_SHELL && item->type != TYPE_MESH)
        return;
    auto *shell = reinterpret_cast<tt_shell *>(item);
    switch (kind) {
    case OPEN_EDGE:
        if ((targets & TARGET_EDGE) && color_edge(shell, at, v))
            mark(item, REDRAW_EDGE);
        break;
    case OPEN_FACE:
        if ((targets & TARGET_FACES) && color_face(shell, at, v))
            mark(item, REDRAW_FACE);
        break;
    case OPEN_REGION: {
        if (!(targets & TARGET_FACES))
            break;
        // Without a region array the whole shell counts as region 0: an open region 0 colours
        // every face, any other number none.
        const int32_t *regions = shell->face.regions;
        if (!regions && at != 0)
            break;
        bool changed = false;
        for (int32_t f = 0; f < shell->face_count; ++f)
            if (!regions || regions[f] == at)
                changed |= color_face(shell, f, v);
        // Done whether or not a face changed. The test keeps an owner that already carries the
        // flag from having it propagated again.
        if (tt_segment *owner = as_segment(item->owner); owner && !(owner->contains & CONTAINS_SPECIAL_DRAWING))
            propagate_contains_flags(owner, CONTAINS_SPECIAL_DRAWING);
        // One mark covers the whole region, and none is made when all its faces already held the
        // value.
        if (changed)
            mark(item, REDRAW_FACE);
        break;
    }
    case OPEN_VERTEX:
        if (color_vertex(shell, at, targets, v))
            mark(item, REDRAW_VERTEX);
        break;
    default:
        break;
    }
}

namespace {

/* Puts a node for one array pair of an element at the head of the record. */
void add_element_node(tt_color *record, uint32_t targets, bool has_color, bool has_index, const float *colors,
                      const float *indices, int32_t at)
{
    if (!has_color && !has_index)
        return;
    auto *node = static_cast<tt_color_node *>(pool_alloc_zeroed(sizeof(tt_color_node)));
    node->targets = targets;
    if (has_color && colors) {
        node->kind = COLOR_NODE_RGB;
        std::memcpy(node->rgb, colors + 3 * static_cast<size_t>(at), sizeof node->rgb);
    } else if (indices) {
        node->kind = COLOR_NODE_INDEX;
        node->index = indices[at];
    } else {
        // No usable array stands behind the flag bit, so the node goes back to the pool and the
        // record stays as it was.
        pool_free(sizeof(tt_color_node), node);
        return;
    }
    // Nodes go to the head, so the last one added comes first: for a shell vertex with all three
    // colours the list reads faces, edges, markers.
    node->next = record->nodes;
    record->nodes = node;
    record->targets_set |= targets;
}

} // namespace

tt_object_header *open_element_color(tt_thread_context *context)
{
    if (!context)
        return nullptr;
    auto *open = reinterpret_cast<tt_open_list *>(context->open_top);
    const uint32_t kind = open->header.open_kind;
    tt_object_header *item = open->header.opened;
    // An open region is refused as well: its colours are stored face by face, so it has no single
    // one to report.
    if (!item || (kind != OPEN_EDGE && kind != OPEN_VERTEX && kind != OPEN_FACE))
        return nullptr;
    const int32_t at = open->index;
    // Made before it is known whether the element holds a colour. An index out of range, missing
    // flags or clear bits leave it without nodes, and it is freed again below.
    auto *record = static_cast<tt_color *>(pool_alloc_zeroed(sizeof(tt_color)));
    if (item->type == TYPE_POLYCYLINDER) {
        const auto *p = reinterpret_cast<const tt_polycylinder *>(item);
        const tt_polycylinder_colors *c = p->vertex_colors;
        if (kind == OPEN_VERTEX && c && c->flags && at >= 0 && at < p->point_count) {
            const uint8_t f = c->flags[at];
            add_element_node(record, TARGET_FACES, f & POLYCYLINDER_FACE_COLOR, f & POLYCYLINDER_FACE_INDEX,
                             c->face_colors, c->face_indices, at);
            add_element_node(record, TARGET_EDGE, f & POLYCYLINDER_EDGE_COLOR, f & POLYCYLINDER_EDGE_INDEX,
                             c->edge_colors, c->edge_indices, at);
        }
    } else if (item->type == TYPE_SHELL || item->type == TYPE_MESH) {
        const auto *shell = reinterpret_cast<const tt_shell *>(item);
        // A negative edge_count rejects every index here, so reading a colour does not start the
        // preparation that color_edge runs.
        if (kind == OPEN_EDGE && shell->edge.flags && at >= 0 && at < shell->edge_count) {
            const uint16_t f = shell->edge.flags[at];
            add_element_node(record, TARGET_EDGE, f & EDGE_COLOR, f & EDGE_INDEX, shell->edge.colors,
                             shell->edge.indices, at);
        } else if (kind == OPEN_FACE && shell->face.flags && at >= 0 && at < shell->face_count) {
            const uint16_t f = shell->face.flags[at];
            add_element_node(record, TARGET_FACES, f & FACE_COLOR, f & FACE_INDEX, shell->face.colors,
                             shell->face.indices, at);
        } else if (kind == OPEN_VERTEX && shell->vertex.flags && at >= 0 &&
                   at < shell->point_count + shell->split_vertex_count) {
            const tt_vertex_attributes &v = shell->vertex;
            const int32_t f = v.flags[at];
            add_element_node(record, TARGET_MARKERS, f & VERTEX_MARKER_COLOR, f & VERTEX_MARKER_INDEX,
                             v.marker_colors, v.marker_indices, at);
            add_element_node(record, TARGET_EDGE, f & VERTEX_EDGE_COLOR, f & VERTEX_EDGE_INDEX, v.edge_colors,
                             v.edge_indices, at);
            add_element_node(record, TARGET_FACES, f & VERTEX_FACE_COLOR, f & VERTEX_FACE_INDEX, v.face_colors,
                             v.face_indices, at);
        }
    }
    if (!record->nodes) {
        pool_free(sizeof(tt_color), record);
        return nullptr;
    }
    // The header is set up only for a record that is handed out; until then it is plain pool
    // memory that can be freed directly.
    init_object_header(&record->header, TYPE_COLOR, item);
    return &record->header;
}
