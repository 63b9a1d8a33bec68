/*
 * unset.cpp - the TC_UnSet_ and TC_UnSet_One_ entry points: whole
 * attributes, single named options edited out of a record, and the local
 * values of single shell and mesh elements.
 *
 * Relies on the attribute store (find_live_attribute), reconciliation,
 * deletion, the copy rules (the old value an in-place edit is reconciled
 * against), the option tables of each family and the shell attribute
 * arrays. Every removal runs under the exclusive side of the database
 * lock with the continuous update held off (tt_attribute_setter_section).
 */
#include "attributes/unset.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/callbacks.h"
#include "attributes/color_attribute.h"
#include "attributes/color_targets.h"
#include "attributes/conditions.h"
#include "attributes/heuristics.h"
#include "attributes/open_element.h"
#include "attributes/reconcile.h"
#include "attributes/rendering_options.h"
#include "attributes/shell_element_attributes.h"
#include "attributes/user_options.h"
#include "attributes/visibility.h"
#include "database/copy.h"
#include "database/delete.h"
#include "database/geometry_records.h"
#include "database/geometry_words.h"
#include "database/keyword_parsers.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* Summary bits of the shell words (vertex word, edge-and-face word,
 * vertex face-colour word) that element changes clear. */
constexpr uint32_t SUMMARY_MARKER_COLOR = 0xc;
// Lives in marker_prepared, which is 32 bits wide; the 16-bit constants below belong to
// edge_prepared and strip_prepared, so each constant has the width of the word it is cleared from.
constexpr uint32_t SUMMARY_MARKER_SIZE = 0x100;
// The three masks cleared from edge_prepared for colours and weights, 0xc, 0x20 and 0x180, share
// no bit, so dropping one summary leaves the others standing.
constexpr uint16_t SUMMARY_EDGE_COLOR = 0xc;
constexpr uint16_t SUMMARY_EDGE_WEIGHT = 0x20;
constexpr uint16_t SUMMARY_VERTEX_EDGE_COLOR = 0x180;
// Cleared from strip_prepared, and only while that word does not hold STRIPS_GIVEN.
constexpr uint16_t SUMMARY_VERTEX_FACE_COLOR = 0x60;

// The null test on _TOLVAR lets this be asked before the world exists; the answer is then false.
bool is_root(const tt_segment *segment) { return _TOLVAR && segment == _TOLVAR->root; }
bool streaming(const tt_segment *segment) { return (segment->segment_flags & SEGMENT_STREAMING) != 0; }

uint32_t open_kind(tt_thread_context *context) { return open_top(context)->header.open_kind; }

/* The open segment entry's insertion target, unless the system opened it
 * and it streams. */
tt_segment *unsettable_target(tt_open_list *entry)
{
    // as_segment yields null for an opened object that is not a segment, and callers treat a null
    // target as nothing to do.
    tt_segment *target = as_segment(entry->header.opened);
    if (!target)
        return nullptr;
    if ((entry->header.flags & OBJECT_COMPACT) && streaming(target))
        return nullptr;
    return target;
}

/* ---- per-element values ---- */

/* Drops one element's value of a per-element array: clears `bit` in the
 * element's flags and lowers the count; frees the array when the count
 * reaches zero (only dropping the hold when another target shares it),
 * else zeroes the element's entry (unless shared). True when the element
 * had the value. */
template <typename F>
bool drop_value(F *flags, uint32_t bit, int32_t *count, float **array, size_t width, size_t elements,
                size_t index, const float *shared_a = nullptr, const float *shared_b = nullptr)
{
    // The flag bit, not the array content, decides whether the element has a value; a zeroed entry
    // without its bit means unset.
    if (!(static_cast<uint32_t>(*flags) & bit))
        return false;
    *flags = static_cast<F>(*flags & ~bit);
    // The count is kept from going below zero, so the test for zero further down still fires if it
    // was already zero.
    if (*count > 0)
        --*count;
    // Two targets may point at one array. The null test on *array comes first, so a null shared_a
    // or shared_b can't pass for a match.
    const bool shared = *array && (*array == shared_a || *array == shared_b);
    if (*count == 0) {
        // The size is worked out again from the element count and width, so callers must pass the
        // count the array was allocated for. With 100 edges and width 3 that is 300 floats.
        if (*array && !shared)
            pool_free(elements * width * sizeof(float), *array);
        *array = nullptr;
    } else if (*array && !shared) {
        // Entry `index` starts at index * width: element 5 of a colour array covers floats 15 to
        // 17. A shared array is left untouched, because the other target may still use the entry.
        std::memset(*array + index * width, 0, width * sizeof(float));
    }
    return true;
}

/* Drops a flag-only value (visibility). */
template <typename F> bool drop_flag(F *flags, uint32_t bit, int32_t *count)
{
    // Same contract as drop_value, but there is no array to release or zero, so only the bit and
    // the count change.
    if (!(static_cast<uint32_t>(*flags) & bit))
        return false;
    *flags = static_cast<F>(*flags & ~bit);
    if (*count > 0)
        --*count;
    return true;
}

// The flags array is tested first: without it no edge holds a value of its own, and callers index
// it without a further check.
bool edge_in_range(const tt_shell *s, int32_t e) { return s->edge.flags && e >= 0 && e < s->edge_count; }
bool vertex_in_range(const tt_shell *s, int32_t v)
{
    // The limit is the total from shell_arrays, not a plain field, and the same total later serves
    // as the element count of the vertex arrays. Negative indices are turned away before the cast
    // to size_t would make them huge.
    return s->vertex.flags && v >= 0 && static_cast<size_t>(v) < shell_arrays::vertex_total(s);
}

bool face_in_region(const tt_shell *s, int32_t face, int32_t region)
{
    // A shell without a region array counts as one region numbered 0, so region 0 takes in every
    // face and any other number takes in none.
    return s->face.regions ? s->face.regions[face] == region : region == 0;
}

// Works on both visibility bits of the edge, as an explicit "visible" and an explicit "invisible"
// are separate flags with separate counts, and unsetting must leave neither.
void unset_edge_visibility(tt_shell *s, int32_t e)
{
    if (!edge_in_range(s, e))
        return;
    tt_edge_attributes &a = s->edge;
    // The single | is deliberate: both calls must run, while || would skip the second as soon as
    // the first had dropped something.
    const bool had = drop_flag<uint16_t>(&a.flags[e], EDGE_VISIBLE, &a.visible_count) |
                     drop_flag<uint16_t>(&a.flags[e], EDGE_INVISIBLE, &a.invisible_count);
    if (!had)
        return;
    // The summary was worked out with the old value, so its visibility bits are cleared to stop it
    // being taken as current. An edge that had no value returns earlier and costs no rebuild.
    s->edge_prepared = static_cast<uint16_t>(s->edge_prepared & ~SUMMARY_VISIBILITY);
    mark_element_change(s, MARK_ELEMENT_REBUILD);
}

// The vertex twin of unset_edge_visibility: the flags are 32-bit and the summary to drop is in
// marker_prepared instead of edge_prepared.
void unset_vertex_visibility(tt_shell *s, int32_t v)
{
    if (!vertex_in_range(s, v))
        return;
    tt_vertex_attributes &a = s->vertex;
    const bool had = drop_flag<int32_t>(&a.flags[v], VERTEX_VISIBLE, &a.visible_count) |
                     drop_flag<int32_t>(&a.flags[v], VERTEX_INVISIBLE, &a.invisible_count);
    if (!had)
        return;
    s->marker_prepared &= ~SUMMARY_VISIBILITY;
    mark_element_change(s, MARK_ELEMENT_REBUILD);
}

/* Face or region visibility: `region` selects every face of region
 * `index`. */
void unset_face_visibility(tt_shell *s, int32_t index, bool region)
{
    // With no flags array no face has a value of its own, so the loop over all faces can be
    // skipped.
    if (!s->face.flags)
        return;
    tt_face_attributes &a = s->face;
    bool any = false, was_visible = false;
    // A single face goes through the same full scan as a region; for a face the test is a plain
    // index match, so an index outside the shell matches nothing and ends at the `any` check.
    for (int32_t f = 0; f < s->face_count; ++f) {
        if (region ? !face_in_region(s, f, index) : f != index)
            continue;
        // Both results are stored before they are tested, so both flags are dropped and the
        // visible case can be told apart for the choice of mark below.
        const bool visible = drop_flag<uint16_t>(&a.flags[f], FACE_VISIBLE, &a.visible_count);
        const bool invisible = drop_flag<uint16_t>(&a.flags[f], FACE_INVISIBLE, &a.invisible_count);
        if (visible || invisible) {
            // Only faces that really lost a value are tagged as changed.
            a.flags[f] = static_cast<uint16_t>(a.flags[f] | FACE_CHANGED);
            any = true;
            was_visible = was_visible || visible;
        }
    }
    if (!any)
        return;
    s->edge_prepared = static_cast<uint16_t>(s->edge_prepared & ~SUMMARY_FACE_VISIBILITY);
    // One face that was explicitly visible is enough to choose the removal mark for the whole
    // call. If a region has three faces and only the second had FACE_VISIBLE, the region is marked
    // with MARK_FACE_VISIBILITY_REMOVED.
    const uint32_t bits = was_visible ? MARK_FACE_VISIBILITY_REMOVED : MARK_FACE_ELEMENTS;
    if (region) {
        s->geometry.geometry_flags |= GEOMETRY_FACES_CHANGED;
        mark_element_change(s, bits);
    } else if (s->strip_chain) {
        s->geometry.geometry_flags |= GEOMETRY_FACES_CHANGED;
        mark_element_change(s, bits);
    }
}

// An edge colour may be stored as three floats or as one index, each with its own bit, count and
// array. Both forms are dropped, so neither is left to supply a colour.
void unset_edge_color(tt_shell *s, int32_t e)
{
    if (!edge_in_range(s, e))
        return;
    tt_edge_attributes &a = s->edge;
    const size_t n = static_cast<size_t>(s->edge_count);
    // The | again makes both calls run. Width is 3 for a colour and 1 for an index, and n is the
    // edge count both arrays are sized by.
    const bool had = drop_value<uint16_t>(&a.flags[e], EDGE_COLOR, &a.color_count, &a.colors, 3, n, e) |
                     drop_value<uint16_t>(&a.flags[e], EDGE_INDEX, &a.index_count, &a.indices, 1, n, e);
    if (!had)
        return;
    s->edge_prepared = static_cast<uint16_t>(s->edge_prepared & ~SUMMARY_EDGE_COLOR);
    mark_element_change(s, MARK_ELEMENT_REDRAW);
}

/* Clears the colours of `targets` at vertex v of a shell or mesh. */
void unset_shell_vertex_colors(tt_shell *s, int32_t v, uint32_t targets)
{
    // This check also guards the unsigned use of v inside drop_value, which takes the index as
    // size_t.
    if (!vertex_in_range(s, v))
        return;
    tt_vertex_attributes &a = s->vertex;
    const size_t n = shell_arrays::vertex_total(s);
    bool had = false;
    // Each target is handled on its own: it drops its colour and its index, clears only its own
    // summary bits and adds to `had`, so there is one redraw mark at the end however many targets
    // were hit.
    if (targets & TARGET_VERTEX) {
        bool marker = drop_value<int32_t>(&a.flags[v], VERTEX_MARKER_COLOR, &a.marker_color_count, &a.marker_colors,
                                          3, n, v);
        // The marker, edge and face index arrays can be one and the same block, so the other two
        // pointers are passed along. When the last marker index goes while another target holds
        // the block, only this pointer is set to null.
        marker |= drop_value<int32_t>(&a.flags[v], VERTEX_MARKER_INDEX, &a.marker_index_count, &a.marker_indices, 1,
                                      n, v, a.edge_indices, a.face_indices);
        if (marker)
            s->marker_prepared &= ~SUMMARY_MARKER_COLOR;
        had |= marker;
    }
    if (targets & TARGET_EDGE) {
        bool edge = drop_value<int32_t>(&a.flags[v], VERTEX_EDGE_COLOR, &a.edge_color_count, &a.edge_colors, 3, n, v);
        // The marker pointer is read again here. If all three targets shared one array with a
        // single value each, the marker step nulls its pointer, this step still sees the face
        // holding the array and nulls its own, and the face step then frees it exactly once.
        edge |= drop_value<int32_t>(&a.flags[v], VERTEX_EDGE_INDEX, &a.edge_index_count, &a.edge_indices, 1, n, v,
                                    a.marker_indices, a.face_indices);
        if (edge)
            s->edge_prepared = static_cast<uint16_t>(s->edge_prepared & ~SUMMARY_VERTEX_EDGE_COLOR);
        had |= edge;
    }
    if (targets & TARGET_FACES) {
        bool face = drop_value<int32_t>(&a.flags[v], VERTEX_FACE_COLOR, &a.face_color_count, &a.face_colors, 3, n, v);
        face |= drop_value<int32_t>(&a.flags[v], VERTEX_FACE_INDEX, &a.face_index_count, &a.face_indices, 1, n, v,
                                    a.marker_indices, a.edge_indices);
        // STRIPS_GIVEN is compared as a value of the whole word, so clearing bits in it could turn
        // it into another state; the word is left alone in that case.
        if (face && s->strip_prepared != STRIPS_GIVEN)
            s->strip_prepared = static_cast<uint16_t>(s->strip_prepared & ~SUMMARY_VERTEX_FACE_COLOR);
        had |= face;
    }
    if (had)
        mark_element_change(s, MARK_ELEMENT_REDRAW);
}

/* Clears the face and edge colours of point v of a polycylinder. */
void unset_polycylinder_vertex_colors(tt_polycylinder *p, int32_t v, uint32_t targets)
{
    // The colours of a polycylinder sit in a separate block that may be absent, and v is checked
    // against the point count that sizes its arrays.
    tt_polycylinder_colors *b = p->vertex_colors;
    if (!b || !b->flags || v < 0 || v >= p->point_count)
        return;
    const size_t n = static_cast<size_t>(p->point_count);
    bool had = false;
    if (targets & TARGET_FACES) {
        // Here the colour array as well as the index array can be shared between faces and edges,
        // so both calls name their counterpart. Asking for both targets works for the same reason
        // as on shells: the first holder lets go, the second frees.
        had |= drop_value<uint8_t>(&b->flags[v], POLYCYLINDER_FACE_COLOR, &b->face_color_count, &b->face_colors, 3, n,
                                   v, b->edge_colors);
        had |= drop_value<uint8_t>(&b->flags[v], POLYCYLINDER_FACE_INDEX, &b->face_index_count, &b->face_indices, 1,
                                   n, v, b->edge_indices);
    }
    if (targets & TARGET_EDGE) {
        had |= drop_value<uint8_t>(&b->flags[v], POLYCYLINDER_EDGE_COLOR, &b->edge_color_count, &b->edge_colors, 3, n,
                                   v, b->face_colors);
        had |= drop_value<uint8_t>(&b->flags[v], POLYCYLINDER_EDGE_INDEX, &b->edge_index_count, &b->edge_indices, 1,
                                   n, v, b->face_indices);
    }
    if (!had)
        return;
    // Once none of the four kinds has a value left, the block itself goes too, and the pointer is
    // nulled so that later calls stop at the first check.
    if (!b->face_color_count && !b->face_index_count && !b->edge_color_count && !b->edge_index_count) {
        free_polycylinder_colors(b, p->point_count);
        p->vertex_colors = nullptr;
    }
    // The test asks whether all bits of the mark are set, not just some, and skips the update if
    // the object already carries the full mark.
    if ((p->geometry.header.change_flags & MARK_ELEMENT_REDRAW) != MARK_ELEMENT_REDRAW)
        mark_changed_and_update(&p->geometry.header, MARK_ELEMENT_REDRAW);
}

// Works like unset_face_visibility, with a scan over all faces for a single face or a region, but
// every real removal leads to the same mark.
void unset_face_color(tt_shell *s, int32_t index, bool region)
{
    if (!s->face.flags)
        return;
    tt_face_attributes &a = s->face;
    const size_t n = static_cast<size_t>(s->face_count);
    bool any = false;
    for (int32_t f = 0; f < s->face_count; ++f) {
        if (region ? !face_in_region(s, f, index) : f != index)
            continue;
        // The arrays are sized by the face count, so freeing at zero and zeroing one entry both
        // use n. For a region the count may reach zero part-way only at the last face holding a
        // value; later faces then fail the bit test and do not touch the null array.
        const bool had = drop_value<uint16_t>(&a.flags[f], FACE_COLOR, &a.color_count, &a.colors, 3, n, f) |
                         drop_value<uint16_t>(&a.flags[f], FACE_INDEX, &a.index_count, &a.indices, 1, n, f);
        if (had) {
            a.flags[f] = static_cast<uint16_t>(a.flags[f] | FACE_CHANGED);
            any = true;
        }
    }
    // A region or face without any colour leaves the shell unmarked.
    if (!any)
        return;
    s->geometry.geometry_flags |= GEOMETRY_FACES_CHANGED;
    mark_element_change(s, MARK_FACE_ELEMENTS);
}

// Weights have one form only, a single float per edge, so one drop_value call decides whether
// anything changed.
void unset_edge_weight(tt_shell *s, int32_t e)
{
    if (!edge_in_range(s, e))
        return;
    tt_edge_attributes &a = s->edge;
    if (!drop_value<uint16_t>(&a.flags[e], EDGE_WEIGHT, &a.weight_count, &a.weights, 1,
                              static_cast<size_t>(s->edge_count), e))
        return;
    s->edge_prepared = static_cast<uint16_t>(s->edge_prepared & ~SUMMARY_EDGE_WEIGHT);
    mark_element_change(s, MARK_ELEMENT_REDRAW);
}

// Sizes are one float per vertex, and the array length is the same vertex total that
// vertex_in_range tests against.
void unset_marker_size(tt_shell *s, int32_t v)
{
    if (!vertex_in_range(s, v))
        return;
    tt_vertex_attributes &a = s->vertex;
    if (!drop_value<int32_t>(&a.flags[v], VERTEX_MARKER_SIZE, &a.marker_size_count, &a.marker_sizes, 1,
                             shell_arrays::vertex_total(s), v))
        return;
    s->marker_prepared &= ~SUMMARY_MARKER_SIZE;
    mark_element_change(s, MARK_ELEMENT_REDRAW);
}

/* The open shell or mesh element of the calling thread (kind and index),
 * or null. */
tt_shell *open_element(tt_thread_context *context, uint32_t *kind, int32_t *index)
{
    *kind = open_kind(context);
    // *kind is filled in even when null is returned, while *index is set only by
    // open_shell_element. Callers must use the index only with a non-null shell.
    if (*kind != OPEN_EDGE && *kind != OPEN_VERTEX && *kind != OPEN_FACE && *kind != OPEN_REGION)
        return nullptr;
    return open_shell_element(*kind, index);
}

/* ---- editing records ---- */

void clear_bits(uint32_t *mask, uint32_t *value, uint32_t bits)
{
    *mask &= ~bits;
    *value &= ~bits;
}

// Gathers the codes of the nested names into one mask. Zero means no nested names, which the
// record editors take as "the item as a whole", so the two cases must stay distinct.
uint32_t nested_bits(const tt_option_list *item)
{
    uint32_t bits = 0;
    // The values pointer is read as an option list only when the kind says so and the count is
    // positive.
    if (item->value_kind == OPTION_NESTED && item->value_count > 0)
        for (const tt_option_list *n = static_cast<const tt_option_list *>(item->values); n; n = n->next)
            bits |= static_cast<uint32_t>(n->row->code);
    return bits;
}

/* The mask and value words of a rendering-options group (tessellation has
 * a mask only; anti-alias and transparency are 16-bit and handled apart). */
bool group_words(tt_rendering_options *r, uint32_t group, uint32_t **mask, uint32_t **value)
{
    // Expects exactly one group. A code made of several group bits matches no case and returns
    // false, leaving both output pointers as they were.
    switch (group) {
    case RO_GROUP_SFB: *mask = &r->sfb_mask, *value = &r->sfb_value; return true;
    case RO_GROUP_CUT_GEOMETRY: *mask = &r->cut_mask, *value = &r->cut_value; return true;
    case RO_GROUP_GEOMETRY_OPTIONS: *mask = &r->geometry_mask, *value = &r->geometry_value; return true;
    case RO_GROUP_HIDDEN_LINE: *mask = &r->hlr_mask, *value = &r->hlr_value; return true;
    case RO_GROUP_LOD: *mask = &r->lod_mask, *value = &r->lod_value; return true;
    case RO_GROUP_NURBS_CURVE: *mask = &r->nurbs_curve_mask, *value = &r->nurbs_curve_value; return true;
    case RO_GROUP_NURBS_SURFACE: *mask = &r->nurbs_surface_mask, *value = &r->nurbs_surface_value; return true;
    case RO_GROUP_SIMPLE_SHADOW: *mask = &r->shadow_mask, *value = &r->shadow_value; return true;
    case RO_GROUP_MASK_TRANSFORM: *mask = &r->mask_transform_mask, *value = &r->mask_transform_value; return true;
    // The null value pointer is why each user of this function tests it before writing through it.
    case RO_GROUP_TESSELLATION: *mask = &r->tessellation_mask, *value = nullptr; return true;
    case RO_GROUP_ATTRIBUTE_LOCK:
        *mask = &r->locks.masks[LOCK_WORD_TYPES], *value = &r->locks.values[LOCK_WORD_TYPES];
        return true;
    default: return false;
    }
}

/* Clears every setting of a rendering-options group: its own mask and
 * value words. */
void clear_group_settings(tt_rendering_options *r, uint32_t group)
{
    if (group == RO_GROUP_ANTI_ALIAS) {
        r->anti_alias_mask = r->anti_alias_value = 0;
    } else if (group == RO_GROUP_TRANSPARENCY) {
        r->transparency_mask = r->transparency_value = 0;
    } else {
        uint32_t *m = nullptr, *v = nullptr;
        // A group without words of its own is simply skipped; its bit in group_mask is the
        // caller's business.
        if (group_words(r, group, &m, &v)) {
            *m = 0;
            if (v)
                *v = 0;
        }
    }
}

// Clears the named options from the record in place and returns true when nothing is set any more,
// which tells unset_named_options to delete it. The order of the tests matters, as the selector
// bits in a code decide which word pair the remaining bits belong to.
bool edit_rendering_options(tt_rendering_options *r, const tt_option_list *list)
{
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t c = static_cast<uint32_t>(i->row->code);
        const uint32_t bits = c & ~RO_CODE_SELECTORS;
        // Tested by full equality ahead of the selector tests, because this code acts on one bit
        // inside the level-of-detail words rather than on the general switch words.
        if (c == RO_CODE_LOD_SWITCH) {
            clear_bits(&r->lod_mask, &r->lod_value, LOD_ON);
            // The group bit stands for its settings, so it goes as soon as the last of them does.
            if (!r->lod_mask)
                clear_bits(&r->group_mask, &r->group_value, RO_GROUP_LOD);
        } else if (c & RO_CODE_INTERPOLATION) {
            clear_bits(&r->interpolation_mask, &r->interpolation_value, bits);
        } else if (c & RO_CODE_SWITCH) {
            clear_bits(&r->switch_mask, &r->switch_value, bits);
        } else if (c & RO_CODE_SPECIAL) {
            continue;  // the pending debug change is no setting of its own
        } else if (const uint32_t sub = nested_bits(i)) {
            // Only named settings of a group are removed here. With a mask of 0x5, unsetting 0x4
            // leaves 0x1 and the group stays; unsetting 0x1 as well empties the mask and the group
            // bit is cleared below.
            bool empty = false;
            if (bits == RO_GROUP_ANTI_ALIAS || bits == RO_GROUP_TRANSPARENCY) {
                // These two groups use 16-bit words, so references of that type are taken instead
                // of the 32-bit pointers group_words hands out.
                uint16_t &m = bits == RO_GROUP_ANTI_ALIAS ? r->anti_alias_mask : r->transparency_mask;
                uint16_t &v = bits == RO_GROUP_ANTI_ALIAS ? r->anti_alias_value : r->transparency_value;
                m = static_cast<uint16_t>(m & ~sub);
                v = static_cast<uint16_t>(v & ~sub);
                empty = m == 0;
            } else {
                uint32_t *m = nullptr, *v = nullptr;
                // Nested names under a group that has no mask of its own are ignored, and the
                // group bit stays set.
                if (!group_words(r, bits, &m, &v))
                    continue;
                *m &= ~sub;
                if (v)
                    *v &= ~sub;
                empty = *m == 0;
            }
            if (empty)
                clear_bits(&r->group_mask, &r->group_value, bits);
        } else {
            // A group unset whole takes its settings with it: the net
            // lookup completes a record from those above it by each
            // setting's own mask, so a setting left behind would still be
            // in force below the segment.
            clear_bits(&r->group_mask, &r->group_value, bits);
            clear_group_settings(r, bits);
        }
    }
    // Runs once after the loop, since any item may have changed the group bits or the lock words
    // that it is given.
    normalize_attribute_locks(r->group_mask, r->group_value, &r->locks);
    // The record counts as empty by these three masks alone; the setting words of single groups
    // are not looked at.
    return !r->group_mask && !r->switch_mask && !r->interpolation_mask;
}

// Sets *removed only when a bit that was set has been cleared, so naming a kind the record does
// not hold causes no reconciliation. The caller must pass it in as false.
bool edit_visibility(tt_visibility *r, const tt_option_list *list, bool *removed)
{
    constexpr uint32_t OFF_OR_ONLY = 0xc0000000u;
    constexpr uint32_t CUT_EDGES_CODE = 0x20000000u;
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t c = static_cast<uint32_t>(i->row->code);
        // These two bits are stripped from the nested names, so an item that nests nothing else
        // ends up with zero and is treated like a plain kind.
        const uint32_t sub = nested_bits(i) & ~OFF_OR_ONLY;
        if (c == CUT_EDGES_CODE) {
            if (r->cut_mask & CUT_VISIBLE_EDGES) {
                clear_bits(&r->cut_mask, &r->cut_value, CUT_VISIBLE_EDGES);
                *removed = true;
                // The kind bit for cut geometry stays as long as any cut setting is left, and goes
                // with the last one.
                if (!r->cut_mask)
                    clear_bits(&r->kind_mask, &r->kind_value, VISIBLE_CUT_GEOMETRY);
            }
        } else if (c == VISIBLE_CUT_GEOMETRY && sub) {
            if (r->cut_mask & sub) {
                clear_bits(&r->cut_mask, &r->cut_value, sub);
                *removed = true;
                if (!r->cut_mask)
                    clear_bits(&r->kind_mask, &r->kind_value, VISIBLE_CUT_GEOMETRY);
            }
        } else if (c == VISIBLE_SHADOWS && sub) {
            if (r->shadow_mask & sub) {
                clear_bits(&r->shadow_mask, &r->shadow_value, sub);
                *removed = true;
                if (!r->shadow_mask)
                    clear_bits(&r->kind_mask, &r->kind_value, VISIBLE_SHADOWS);
            }
        } else {
            // Nested names replace the item's own code when there are any; otherwise the code
            // itself is the set of kinds. The mask keeps out bits that are not kinds.
            const uint32_t bits = (sub ? sub : c) & (VISIBLE_EVERYTHING | VISIBLE_SHADOWS);
            if (r->kind_mask & bits) {
                clear_bits(&r->kind_mask, &r->kind_value, bits);
                *removed = true;
            }
        }
    }
    return r->kind_mask == 0;
}

// Some heuristics have parts of their own. Removing parts keeps the main bit while other parts
// remain; when none remain, control falls through to the common step that clears the main bit.
bool edit_heuristics(tt_heuristics *h, const tt_option_list *list, bool *removed)
{
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t c = static_cast<uint32_t>(i->row->code);
        uint32_t bits = c;
        if (c == HEURISTIC_CULLING) {
            // Named culling parts narrow the bits to clear; without them the whole culling code is
            // cleared.
            if (const uint32_t sub = nested_bits(i))
                bits = sub & (HEURISTIC_CULLING | HEURISTIC_VERTEX_THRESHOLD);
        } else if (c == HEURISTIC_INTERNAL_SELECTION_LIMIT) {
            if (const uint32_t sub = nested_bits(i) & 3) {
                h->internal_mask = static_cast<uint16_t>(h->internal_mask & ~sub);
                h->internal_value = static_cast<uint16_t>(h->internal_value & ~sub);
                *removed = true;
                // Skips the common step, so the heuristic stays set with whatever part is left. If
                // the mask is now empty, the step below takes the main bit away.
                if (h->internal_mask)
                    continue;
            }
        } else if (c == HEURISTIC_ORDERED_WEIGHTS) {
            if (const uint32_t sub = nested_bits(i) & ORDERED_WEIGHTS_ALL) {
                h->weights_mask &= ~sub;
                *removed = true;
                // Same pattern as the selection limit: the main bit goes only with the last
                // weight.
                if (h->weights_mask)
                    continue;
            }
        }
        if (h->mask & bits) {
            clear_bits(&h->mask, &h->value, bits);
            *removed = true;
        }
    }
    return h->mask == 0;
}

// Each item names targets and, optionally, channels. A node may serve several targets, so it only
// gives up those named and is freed once it serves none: with targets 0x3, unsetting 0x1 leaves
// the node with 0x2.
bool edit_color(tt_color *r, const tt_option_list *list)
{
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t targets = static_cast<uint32_t>(i->row->code);
        const uint32_t channels = nested_bits(i);
        // `cell` points at the link that leads to the current node, so a node can be cut out the
        // same way at the head as in the middle.
        tt_color_node **cell = &r->nodes;
        while (*cell) {
            tt_color_node *node = *cell;
            const uint32_t met = node->targets & targets;
            if (!met) {
                cell = &node->next;
                continue;
            }
            bool drop_targets = true;
            // When channels are named, a material node loses those flags first and keeps its
            // targets while any flag is left. Other kinds of node have no channels to take away
            // and give up the target at once.
            if (channels && node->kind == COLOR_NODE_MATERIAL) {
                node->material.flags &= ~channels;
                drop_targets = node->material.flags == 0;
            }
            if (drop_targets) {
                node->targets &= ~met;
                r->targets_set &= ~met;
            }
            if (node->targets == 0) {
                *cell = node->next;
                // The node is cut loose before it is freed, so that free_color_nodes cannot follow
                // the link into the part of the list that is kept.
                node->next = nullptr;
                free_color_nodes(node);
                // *cell already points at the following node, so the walk goes on without
                // advancing `cell`.
                continue;
            }
            cell = &node->next;
        }
    }
    return r->targets_set == 0;
}

// Any mode other than UNSET_UNICODE_OPTIONS edits the plain list. Only one list is edited per
// call, but the record is empty only when both lists and the index count are.
bool edit_user_options(tt_user_options *r, const tt_option_list *list, int32_t mode)
{
    // Both lists may hold many thousand names: the codes to remove are
    // sorted once and the record's list is walked once against them.
    std::vector<int32_t> codes;
    // Items without a row have no code to compare and are left out, here as well as in the walk
    // over the record.
    for (const tt_option_list *i = list; i; i = i->next)
        if (i->row)
            codes.push_back(i->row->code);
    std::sort(codes.begin(), codes.end());
    tt_option_list **head = mode == UNSET_UNICODE_OPTIONS ? &r->unicode_options : &r->user_options;
    for (tt_option_list **cell = head; *cell;) {
        tt_option_list *item = *cell;
        // Names listed twice do no harm to the binary search, and every item of the record with a
        // matching code is removed, not just the first.
        if (item->row && std::binary_search(codes.begin(), codes.end(), item->row->code)) {
            *cell = item->next;
            // Unlinked before it is freed, so the freeing cannot reach the remaining items.
            item->next = nullptr;
            free_option_item(item);
        } else {
            cell = &item->next;
        }
    }
    // The last item may have gone.
    r->user_last = nullptr;
    // Both tail pointers are dropped, whichever of the two lists was walked.
    r->unicode_last = nullptr;
    return !r->user_options && !r->unicode_options && r->index_count == 0;
}

// Conditions are kept as bits, 32 to a word. Clears the named ones and reports the record as empty
// when no mask word has a bit left.
bool edit_conditions(tt_conditions *r, const tt_option_list *list)
{
    for (const tt_option_list *i = list; i; i = i->next) {
        const int32_t c = i->row->code;
        // A code beyond the words of this record cannot be set in it, so it is skipped before the
        // arrays are indexed.
        if (c < 0 || c / 32 >= r->word_count)
            continue;
        // Code 37 gives word 1 and bit 5, that is 0x20.
        const uint32_t bit = 1u << (c % 32);
        if (!(r->mask[c / 32] & bit))
            continue;
        r->mask[c / 32] &= ~bit;
        r->value[c / 32] &= ~bit;
        // A set bit stands for one reference on the row. Because bits that are not set were
        // skipped above, a condition named twice in the list is released only once.
        if (tt_option_type *row = condition_row(c))
            release_reference(&row->header);
    }
    for (int32_t w = 0; w < r->word_count; ++w)
        if (r->mask[w])
            return false;
    return true;
}

/* ---- entry helpers ---- */

/* Runs `body` with the routine name pushed, as a nested entry point. */
template <typename F> void nested_entry(F body)
{
    // Lets one TC_ entry point call another: the called one enters its own routine name, and the
    // pop afterwards brings back the caller's.
    push_routine_name();
    body();
    pop_routine_name();
}

} // namespace

// Removes a whole attribute record. It takes no setter section itself, so the caller must already
// hold one, as unset_attribute does.
void unset_segment_attribute(tt_segment *segment, int type)
{
    // Streaming segments and the root keep their attributes; the call then returns without doing
    // anything.
    if (!segment || streaming(segment) || is_root(segment) || database_change_refused())
        return;
    tt_object_header *record = find_live_attribute(segment->attributes, type);
    if (!record)
        return;
    // Must come before the deletion, since the record is passed on as the old value. The null new
    // value says that nothing replaces it.
    propagate_attribute_change(record->owner, type, record, nullptr);
    delete_object(record);
}

void unset_attribute(int type)
{
    tt_thread_context *context = current_context();
    if (!context)
        return;
    // With nothing open, a segment is provided first. The top of the open list is therefore read
    // again below rather than kept from before this call.
    if (open_kind(context) == OPEN_NOTHING && !ensure_open_segment())
        return;
    tt_open_list *entry = open_top(context);
    // An open geometry, edge, vertex, face or region ends here without any change. Entries that
    // support those must handle them before calling this function.
    if (entry->header.open_kind != OPEN_SEGMENT)
        return;
    tt_segment *target = unsettable_target(entry);
    if (!target)
        return;
    // Taken only after the early exits and held until the function returns, so the lookup, the
    // reconciliation and the deletion are one step to other threads.
    tt_attribute_setter_section frame;
    unset_segment_attribute(target, type);
}

// Edits a record in place and reconciles the difference. The target may be a segment or a geometry
// with an attribute list, and the caller must hold the setter section.
void unset_named_options(tt_object_header *target, const tt_unset_request &request)
{
    if (database_change_refused())
        return;
    tt_segment *segment = as_segment(target);
    tt_object_header **list = attribute_list_of(target);
    if (!list)
        return;
    if (segment) {
        // User options are the one type that may be edited on the root segment.
        if (streaming(segment) || (is_root(segment) && request.type != TYPE_USER_OPTIONS))
            return;
    } else {
        // For geometry, changes are reported through the owning segment. If the owner is no
        // segment this becomes null, and the edit is made without propagation.
        segment = as_segment(target->owner);
    }
    tt_object_header *record = find_live_attribute(*list, request.type);
    if (!record)
        return;
    record->change_flags |= CHANGED_EDITED_RECORD;
    // The editors below overwrite the record, so the old value has to be saved first;
    // reconciliation needs both to see what changed.
    tt_object_header *copy = copy_attribute_chain(record, record->owner, false, nullptr);
    // Starts as true because most editors do not report whether they hit anything. Visibility and
    // heuristics do, so their cases reset it to false first.
    bool removed = true;
    bool empty = false;
    switch (request.type) {
    case TYPE_RENDERING_OPTIONS:
        empty = edit_rendering_options(rendering_options_to_edit(record), request.list);
        break;
    case TYPE_VISIBILITY:
        removed = false;
        empty = edit_visibility(reinterpret_cast<tt_visibility *>(record), request.list, &removed);
        break;
    case TYPE_COLOR: empty = edit_color(reinterpret_cast<tt_color *>(record), request.list); break;
    case TYPE_HEURISTICS:
        removed = false;
        empty = edit_heuristics(reinterpret_cast<tt_heuristics *>(record), request.list, &removed);
        break;
    case TYPE_USER_OPTIONS:
        empty = edit_user_options(reinterpret_cast<tt_user_options *>(record), request.list,
                                  request.user_option_mode);
        break;
    case TYPE_CONDITIONS: empty = edit_conditions(reinterpret_cast<tt_conditions *>(record), request.list); break;
    case TYPE_CALLBACK: empty = edit_callback_bindings(reinterpret_cast<tt_callback *>(record), request.list); break;
    default: removed = false; break;
    }
    // An emptied record is reported as removed, with no new value, and then deleted. A record with
    // something left is reported as old against new, and only if the edit took something away.
    if (empty) {
        if (segment)
            propagate_attribute_change(&segment->header, request.type, copy, nullptr);
        delete_object(record);
    } else if (removed && segment) {
        propagate_attribute_change(&segment->header, request.type, copy, record);
    }
    // The copy served only as the old value, so its reference is given back on every path that
    // made it.
    release_reference(copy);
}

void unset_vertex_colors(uint32_t targets)
{
    tt_thread_context *context = current_context();
    if (!context)
        return;
    tt_open_list *entry = open_top(context);
    // Only an open vertex has per-vertex colours; any other open object is left alone.
    if (entry->header.open_kind != OPEN_VERTEX || !entry->header.opened)
        return;
    tt_object_header *item = entry->header.opened;
    // Polycylinders are handled apart, since their point colours lie in a block of their own and
    // the index comes straight from the open entry.
    if (item->type == TYPE_POLYCYLINDER) {
        unset_polycylinder_vertex_colors(reinterpret_cast<tt_polycylinder *>(item), entry->index, targets);
        return;
    }
    int32_t index = -1;
    if (tt_shell *shell = open_shell_element(OPEN_VERTEX, &index))
        unset_shell_vertex_colors(shell, index, targets);
}

// Takes ownership of the list. What is open decides the path: segments and geometry have their
// record edited, while elements go to the per-element removal.
void unset_one_attribute(int type, tt_option_list *list, int32_t user_option_mode)
{
    tt_thread_context *context = current_context();
    struct list_holder {
        tt_option_list *list;
        // Frees the list on every way out, including the early returns, so callers must not use it
        // after the call.
        ~list_holder() { free_option_list(list); }
    } hold{list};
    if (!context || !list)
        return;
    if (open_kind(context) == OPEN_NOTHING && !ensure_open_segment())
        return;
    tt_open_list *entry = open_top(context);
    const tt_unset_request request{type, list, user_option_mode};
    // Edge, face and region elements accept a request only if it holds exactly one name.
    const bool one = list && !list->next;
    const int32_t code = list->row ? list->row->code : 0;
    switch (entry->header.open_kind) {
    case OPEN_GEOMETRY: {
        tt_attribute_setter_section frame;
        unset_named_options(entry->header.opened, request);
        break;
    }
    case OPEN_SEGMENT: {
        tt_segment *target = unsettable_target(entry);
        if (!target)
            break;
        tt_attribute_setter_section frame;
        unset_named_options(&target->header, request);
        break;
    }
    // No setter section is opened here, because the entry points called below take their own.
    case OPEN_EDGE:
        if (type == TYPE_COLOR && one && static_cast<uint32_t>(code) == TARGET_EDGE)
            nested_entry([] { TC_UnSet_Color(); });
        else if (type == TYPE_VISIBILITY && one && static_cast<uint32_t>(code) == VISIBLE_EDGE_KINDS)
            nested_entry([] { TC_UnSet_Visibility(); });
        break;
    case OPEN_FACE:
    case OPEN_REGION:
        // Accepts the codes 1, 2 and 3 for colour, and for visibility below only the code 1;
        // anything else on a face or region is ignored.
        if (type == TYPE_COLOR && one && code > 0 && code < 4)
            nested_entry([] { TC_UnSet_Color(); });
        else if (type == TYPE_VISIBILITY && one && code > 0 && code < 2)
            nested_entry([] { TC_UnSet_Visibility(); });
        break;
    case OPEN_VERTEX:
        if (type == TYPE_COLOR) {
            tt_attribute_setter_section frame;
            // Unlike edges and faces, a vertex takes several targets in one request, each item
            // being applied in turn under one section.
            for (const tt_option_list *i = list; i; i = i->next)
                unset_vertex_colors(static_cast<uint32_t>(i->row->code));
        }
        break;
    default: break;
    }
}

/* ---- entry points ---- */

namespace {

/* A plain TC_UnSet_ entry: the per-element form `element` when an edge,
 * vertex, face or region is open and it takes it, else the whole
 * attribute. */
template <typename E> void unset_entry(const char *routine, int type, E element)
{
    // The inner block ends the section before unset_attribute opens its own. If an element is open
    // but `element` returns false, unset_attribute finds no open segment on top and changes
    // nothing.
    tt_thread_context *context = enter_routine(routine);
    uint32_t kind = 0;
    int32_t index = -1;
    {
        tt_attribute_setter_section frame;
        if (tt_shell *shell = open_element(context, &kind, &index)) {
            if (element(shell, kind, index))
                return;
        }
    }
    unset_attribute(type);
}

// For attributes without a per-element form: by declining every element it sends control on to
// unset_attribute.
bool no_element(tt_shell *, uint32_t, int32_t) { return false; }

// Common path of the named forms: the text is parsed for names only, and the resulting list is
// handed over to unset_one_attribute, which frees it. The user-option mode passed along matters
// only for user options.
void unset_one_entry(const char *routine, int type, const char *text, tt_option_table *table)
{
    enter_routine(routine);
    tt_option_list *list = nullptr;
    if (!text || !table || !option_parser(text, table, &list, PARSE_NAMES_ONLY) || !list)
        return;
    unset_one_attribute(type, list, UNSET_USER_OPTIONS);
}

} // namespace

TC_API void TC_UnSet_Visibility(void)
{
    unset_entry("UnSet_Visibility", TYPE_VISIBILITY, [](tt_shell *s, uint32_t kind, int32_t index) {
        switch (kind) {
        case OPEN_EDGE: unset_edge_visibility(s, index); return true;
        case OPEN_VERTEX: unset_vertex_visibility(s, index); return true;
        case OPEN_FACE: unset_face_visibility(s, index, false); return true;
        // A region uses the face routine with `region` set, so `index` is then a region number
        // rather than a face.
        case OPEN_REGION: unset_face_visibility(s, index, true); return true;
        default: return false;
        }
    });
}

// Does not go through unset_entry, because colour can also be unset on open geometry and on
// polycylinder points, and both must be dealt with before the shell elements and the segment.
TC_API void TC_UnSet_Color(void)
{
    tt_thread_context *context = enter_routine("UnSet_Color");
    tt_open_list *entry = open_top(context);
    if (entry->header.open_kind == OPEN_GEOMETRY) {
        tt_object_header *item = entry->header.opened;
        tt_object_header **list = item ? attribute_list_of(item) : nullptr;
        tt_attribute_setter_section frame;
        tt_object_header *record = list ? find_live_attribute(*list, TYPE_COLOR) : nullptr;
        // Geometry without a colour record of its own is left unmarked.
        if (!record)
            return;
        // The order matters: the record is still needed as the old value here, so it is deleted
        // only after the propagation and the redraw mark.
        if (tt_segment *owner = as_segment(item->owner))
            propagate_attribute_change(&owner->header, TYPE_COLOR, record, nullptr);
        if ((item->change_flags & MARK_ELEMENT_REDRAW) != MARK_ELEMENT_REDRAW)
            mark_changed_and_update(item, MARK_ELEMENT_REDRAW);
        delete_object(record);
        return;
    }
    // Polycylinder points have face and edge colours only, so just those two targets are passed.
    // The return keeps the call from going on to the shell path.
    if (entry->header.open_kind == OPEN_VERTEX && entry->header.opened &&
        entry->header.opened->type == TYPE_POLYCYLINDER) {
        tt_attribute_setter_section frame;
        unset_vertex_colors(TARGET_FACES | TARGET_EDGE);
        return;
    }
    uint32_t kind = 0;
    int32_t index = -1;
    {
        tt_attribute_setter_section frame;
        // Once a shell element is found the call ends in this block, even if the element had no
        // colour to drop.
        if (tt_shell *s = open_element(context, &kind, &index)) {
            switch (kind) {
            case OPEN_EDGE: unset_edge_color(s, index); break;
            case OPEN_VERTEX: unset_shell_vertex_colors(s, index, TARGET_VERTEX | TARGET_EDGE | TARGET_FACES); break;
            case OPEN_FACE: unset_face_color(s, index, false); break;
            // open_element lets through four kinds only, so what remains here is an open region.
            default: unset_face_color(s, index, true); break;
            }
            return;
        }
    }
    unset_attribute(TYPE_COLOR);
}

TC_API void TC_UnSet_Edge_Weight(void)
{
    unset_entry("UnSet_Edge_Weight", TYPE_EDGE_WEIGHT, [](tt_shell *s, uint32_t kind, int32_t index) {
        // With a vertex, face or region open this declines, and the call then has no effect, as
        // unset_attribute acts on an open segment only.
        if (kind != OPEN_EDGE)
            return false;
        unset_edge_weight(s, index);
        return true;
    });
}

TC_API void TC_UnSet_Marker_Size(void)
{
    unset_entry("UnSet_Marker_Size", TYPE_MARKER_SIZE, [](tt_shell *s, uint32_t kind, int32_t index) {
        if (kind != OPEN_VERTEX)
            return false;
        unset_marker_size(s, index);
        return true;
    });
}

// This and the other entries that use no_element act only on whole attributes of the open segment;
// with an element or geometry open they change nothing.
TC_API void TC_UnSet_Selectability(void) { unset_entry("UnSet_Selectability", TYPE_SELECTABILITY, no_element); }
TC_API void TC_UnSet_Callback(void) { unset_entry("UnSet_Callback", TYPE_CALLBACK, no_element); }
TC_API void TC_UnSet_Clip_Region(void) { unset_entry("UnSet_Clip_Region", TYPE_CLIP_REGION, no_element); }
TC_API void TC_UnSet_Modelling_Matrix(void)
{
    unset_entry("UnSet_Modelling_Matrix", TYPE_MODELLING_MATRIX, no_element);
}
TC_API void TC_UnSet_Texture_Matrix(void) { unset_entry("UnSet_Texture_Matrix", TYPE_TEXTURE_MATRIX, no_element); }
TC_API void TC_UnSet_Text_Alignment(void) { unset_entry("UnSet_Text_Alignment", TYPE_TEXT_ALIGNMENT, no_element); }
TC_API void TC_UnSet_Line_Weight(void) { unset_entry("UnSet_Line_Weight", TYPE_LINE_WEIGHT, no_element); }
TC_API void TC_UnSet_Rendering_Options(void)
{
    unset_entry("UnSet_Rendering_Options", TYPE_RENDERING_OPTIONS, no_element);
}
TC_API void TC_UnSet_Conditions(void) { unset_entry("UnSet_Conditions", TYPE_CONDITIONS, no_element); }

TC_API void TC_UnSet_One_Heuristic(const char *heuristic)
{
    unset_one_entry("UnSet_One_Heuristic", TYPE_HEURISTICS, heuristic, heuristics_table());
}

TC_API void TC_UnSet_One_Rendering_Option(const char *option)
{
    unset_one_entry("UnSet_One_Rendering_Option", TYPE_RENDERING_OPTIONS, option, rendering_options_table());
}

TC_API void TC_UnSet_One_Visibility(const char *kind)
{
    unset_one_entry("UnSet_One_Visibility", TYPE_VISIBILITY, kind, visibility_table());
}

TC_API void TC_UnSet_One_Condition(const char *condition)
{
    unset_one_entry("UnSet_One_Condition", TYPE_CONDITIONS, condition, condition_table());
}

TC_API void TC_UnSet_One_User_Option(const char *option)
{
    enter_routine("UnSet_One_User_Option");
    tt_option_list *list = nullptr;
    // The list must be both parsed and non-empty, as unset_one_attribute reads its first item.
    if (!option || !option_parser(option, user_option_table(), &list, PARSE_NAMES_ONLY) || !list)
        return;
    unset_one_attribute(TYPE_USER_OPTIONS, list, UNSET_USER_OPTIONS);
}

TC_API void TC_UnSet_One_Unicode_Option(const uint16_t *option)
{
    enter_routine("UnSet_One_Unicode_Option");
    tt_option_list *list = nullptr;
    // The cast only changes the type name of 16-bit units to what the wide parser takes; the text
    // is not converted.
    if (!option || !option_parser_wide(reinterpret_cast<const char16_t *>(option), unicode_option_table(), &list,
                                       PARSE_NAMES_ONLY) ||
        !list)
        return;
    // Same attribute type as the plain user options, since one record holds both lists; the mode
    // alone picks the Unicode one.
    unset_one_attribute(TYPE_USER_OPTIONS, list, UNSET_UNICODE_OPTIONS);
}

TC_API void TC_UnSet_One_Color(const char *targets)
{
    enter_routine("UnSet_One_Color");
    // Colour targets have a parser of their own instead of an option table, but its list is
    // consumed by unset_one_attribute in the same way.
    tt_option_list *list = parse_color_targets(0, targets);
    if (!list)
        return;
    unset_one_attribute(TYPE_COLOR, list, UNSET_USER_OPTIONS);
}
