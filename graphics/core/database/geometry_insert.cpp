/*
 * geometry_insert.cpp - linking new geometry into segments and levels of
 * detail, the geometry list order with its per-type first-item table, and
 * the subtree counters.
 *
 * Documents insert geometry in long runs of one type into one segment, so
 * the type table makes the common insertion a single slot lookup. Most
 * segments of a large document hold a single item (a markup comment's
 * title, its description, each of its lines), which needs no table: a
 * segment makes its table when its list takes a second item.
 */
#include "database/geometry_insert.h"

#include <cstring>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "runtime/memory_pool.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace {

// add_count tests this with a plain "and", so either bit alone makes a segment a boundary.
constexpr uint32_t SEGMENT_TRANSPARENCY_BOUNDARY = SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B;

// Null when the item's owner gives no segment, or when that segment has not made a table yet.
tt_object_header **table_of(tt_object_header *item)
{
    tt_segment *owner = as_segment(item->owner);
    return owner ? owner->first_of_type : nullptr;
}

/* Links `item` before `at` (which is in the list). */
void link_before(tt_object_header *at, tt_object_header *item)
{
    item->next = at;
    // "back" holds the address of the pointer that leads to an item, either the list head or the
    // previous item's "next", so the head needs no special case. It must be copied and written
    // through before at->back is redirected.
    item->back = at->back;
    *at->back = item;
    at->back = &item->next;
}

/* Links `item` after `at`. */
void link_after(tt_object_header *at, tt_object_header *item)
{
    // at->next has to be read here, before the last line overwrites it; otherwise the rest of the
    // list would be lost.
    item->next = at->next;
    item->back = &at->next;
    if (at->next)
        at->next->back = &item->next;
    at->next = item;
}

bool bounding_option_on()
{
    tt_world *world = _TOLVAR;
    return world && (world->system_flags & SYSTEM_BOUNDING_VOLUMES);
}

/* Merges a bound into the segment's geometry bound, made from it when the
 * segment has none. */
void merge_geometry_bound(tt_segment *segment, const tt_bounding *bound)
{
    if (segment->geometry_bounds)
        merge_bounding_volumes(bound, segment->geometry_bounds, -1);
    else
        segment->geometry_bounds = new_bounding_volume(bound);
}

// Returns the holder's levels-of-detail record, making it on first use. The record's "back" points
// at the holder's field, so unlinking the record can empty that field.
tt_lods *ensure_lods(tt_object_header **field, tt_object_header *owner)
{
    if (!*field) {
        auto *lods = reinterpret_cast<tt_lods *>(new_object(sizeof(tt_lods), TYPE_LODS, owner));
        lods->header.back = field;
        *field = &lods->header;
    }
    return reinterpret_cast<tt_lods *>(*field);
}

/* Releases every item of a levels-of-detail record's eight levels (the
 * record holds each once) and frees the record. Its holder's lods field
 * was emptied when the record was unlinked, or went with the holder. */
void free_lods(tt_object_header *object, tt_release_list *pending)
{
    auto *lods = reinterpret_cast<tt_lods *>(object);
    for (tt_object_header *level : lods->levels)
        for (tt_object_header *item = level, *next; item; item = next) {
            // Read before the release, which may free the item.
            next = item->next;
            release_held(pending, item);
        }
    pool_free(sizeof(tt_lods), lods);
}

const tt_release_registration lods_release(TYPE_LODS, free_lods);


using counter_field = int16_t tt_segment::*;

// Adds n to one counter of g and of its owners up to the root, and follows live includes into the
// including segments. A segment with one owner and two includes passes n along three paths, so an
// ancestor common to all three gains 3n unless a path stops earlier. Segments with a window or
// driver are counted and marked themselves, but pass nothing further up.
void add_count(tt_segment *g, int32_t n, counter_field field, uint32_t mask, bool cutting_planes,
               bool transparency)
{
    tt_world *world = _TOLVAR;
    while (g) {
        int32_t result = g->*field + n;
        // A cutting plane count never takes a negative result: at 1 with n = -2 it stays 1. The
        // other counters store whatever comes out.
        if (!cutting_planes || result >= 0)
            g->*field = static_cast<int16_t>(result);
        // The root's counter is updated, but the root is not marked as changed.
        if (world && g == world->root)
            return;
        if ((g->header.change_flags & mask) != mask)
            mark_changed_and_update(&g->header, mask);
        if (g->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER))
            return;
        if (transparency && (g->segment_flags & SEGMENT_TRANSPARENCY_BOUNDARY))
            return;
        for (tt_object_header *ref = g->referrers; ref; ref = next_referrer(ref))
            if (ref->type == TYPE_INCLUDE && !(ref->flags & OBJECT_DELETED))
                if (tt_segment *includer = as_segment(ref->owner))
                    add_count(includer, n, field, mask, cutting_planes, transparency);
        g = as_segment(g->header.owner);
    }
}

} // namespace

// Returns the previous hook so that the caller can put it back.
tt_display_list_staler set_display_list_staler(tt_display_list_staler staler)
{
    tt_display_list_staler old = core_hooks.display_list_staler;
    core_hooks.display_list_staler = staler;
    return old;
}

// Gives the bits that link_new_geometry passes into the segment's "contains" flags. A type without
// a case of its own gets the broad default set of faces, edges, lines and vertices.
uint32_t geometry_kind_bits(const tt_object_header *item)
{
    switch (item->type) {
    case TYPE_CUTTING_PLANE:
        return CONTAINS_CUTTING_PLANES;
    case TYPE_LIGHT:
        return CONTAINS_LIGHTS | CONTAINS_SPECIAL_DRAWING;
    case TYPE_SHELL:
    case TYPE_MESH:
    case TYPE_GRID:
    case TYPE_NURBS_SURFACE:
    case TYPE_CYLINDER:
    case TYPE_POLYCYLINDER:
    case TYPE_SPHERE:
        return CONTAINS_FACES | CONTAINS_EDGES | CONTAINS_VERTICES;
    case TYPE_POLYGON:
    case TYPE_CIRCLE:
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
    case TYPE_ELLIPSE:
        return CONTAINS_FACES | CONTAINS_EDGES;
    case TYPE_LINE:
    case TYPE_POLYLINE:
    case TYPE_CIRCULAR_ARC:
    case TYPE_ELLIPTICAL_ARC:
        return CONTAINS_LINES;
    case TYPE_NURBS_CURVE:
        return CONTAINS_LINES | CONTAINS_MARKERS;
    case TYPE_IMAGE: {
        int32_t format = reinterpret_cast<const tt_image *>(item)->format;
        return (format >= 3 && format <= 5) ? CONTAINS_IMAGES | CONTAINS_SPECIAL_DRAWING : CONTAINS_IMAGES;
    }
    case TYPE_MARKER:
        return CONTAINS_MARKERS;
    case TYPE_TEXT:
        return CONTAINS_TEXT;
    case TYPE_STRING_CURSOR:
        return CONTAINS_STRING_CURSORS;
    default:
        return CONTAINS_FACES | CONTAINS_EDGES | CONTAINS_LINES | CONTAINS_VERTICES;
    }
}

void new_type_table(tt_segment *segment)
{
    // build_type_table fills only slots that are null, so a new table has to start out cleared.
    if (!segment->first_of_type)
        segment->first_of_type = pool_array<tt_object_header *>(TYPE_TABLE_SLOTS);
}

void free_type_table(tt_segment *segment)
{
    if (segment->first_of_type)
        pool_free(sizeof(tt_object_header *) * TYPE_TABLE_SLOTS, segment->first_of_type);
    // Clearing the pointer makes a second call harmless and lets a later insertion build a fresh
    // table.
    segment->first_of_type = nullptr;
}

// Moves the table on when an item is about to leave its list. It reads item->next, so it must run
// while the item is still linked and still has its owner.
void leave_type_table(tt_object_header *item)
{
    tt_object_header **table = table_of(item);
    if (!table)
        return;
    int slot = (item->flags & OBJECT_FRONT) ? TYPE_TABLE_FRONT_SLOT : item->type - FIRST_GEOMETRY_TYPE;
    // Only the first item of a run is recorded, so removing any other leaves the table as it is.
    if (slot < 0 || slot >= TYPE_TABLE_SLOTS || table[slot] != item)
        return;
    tt_object_header *next = item->next;
    // Items of one type lie next to each other, so the successor is either the new first item or
    // proof that the run is over. With lines A, B and C, removing A moves the slot to B; removing
    // the last one clears it.
    bool same = next && (slot == TYPE_TABLE_FRONT_SLOT ? (next->flags & OBJECT_FRONT) != 0
                                                         : next->type == item->type && !(next->flags & OBJECT_FRONT));
    table[slot] = same ? next : nullptr;
}

namespace {

/* The type table of a segment whose list holds items already, made from
 * the list: the first item of each type that is not brought to the front,
 * and the first front item. */
void build_type_table(tt_segment *s)
{
    new_type_table(s);
    for (tt_object_header *p = s->geometry; p; p = p->next) {
        int slot = TYPE_TABLE_FRONT_SLOT;
        if (!(p->flags & OBJECT_FRONT)) {
            slot = p->type - FIRST_GEOMETRY_TYPE;
            // A type outside the table has no slot; its items stay in the list and are found only
            // by walking it.
            if (slot < 0 || slot >= GEOMETRY_TYPE_COUNT)
                continue;
        }
        // The walk follows list order, so the first item to claim a slot is the first of its run.
        if (!s->first_of_type[slot])
            s->first_of_type[slot] = p;
    }
}

/* Links the first item of an empty list; a segment keeps a type table only
 * once its list held two items (or still has the one it made then). */
void link_only_item(tt_segment *s, tt_object_header *item, int slot)
{
    item->next = nullptr;
    item->back = &s->geometry;
    s->geometry = item;
    if (slot >= 0 && s->first_of_type)
        s->first_of_type[slot] = item;
}

} // namespace

// Keeps the list in ascending type order with the newest item first within a type. An item whose
// type has no slot (-1) is placed by the walk alone.
void link_geometry_by_type(tt_segment *s, tt_object_header *item)
{
    int slot = item->type - FIRST_GEOMETRY_TYPE;
    if (slot < 0 || slot >= GEOMETRY_TYPE_COUNT)
        slot = -1;
    if (!s->geometry) {
        link_only_item(s, item, slot);
        return;
    }
    if (!s->first_of_type)
        build_type_table(s);
    // The common case: the new item goes in front of its type's first item and takes over the
    // slot, without a walk.
    if (slot >= 0 && s->first_of_type[slot]) {
        link_before(s->first_of_type[slot], item);
        s->first_of_type[slot] = item;
        return;
    }
    bool stop_at_front = (s->segment_flags & SEGMENT_FRONT_GEOMETRY) != 0;
    tt_object_header *p = s->geometry, *last = nullptr;
    // For type codes 5, 5, 9 and a new 7, the walk passes both 5s and stops at 9, so the 7 goes
    // before the 9. Front items sit at the tail whatever their type, so the walk must stop there
    // as well when the segment has any.
    while (p && p->type < item->type && !(stop_at_front && (p->flags & OBJECT_FRONT))) {
        last = p;
        p = p->next;
    }
    // When p is null the walk passed at least one item, because the list is not empty here, so
    // "last" is set.
    if (p)
        link_before(p, item);
    else
        link_after(last, item);
    if (slot >= 0)
        s->first_of_type[slot] = item;
}

// Adds the item at the tail, so front items run oldest first, the reverse of a type run.
// OBJECT_FRONT is not set here, yet the table functions go by it, so the caller has to see to the
// flag.
void append_front_geometry(tt_segment *s, tt_object_header *item)
{
    if (!s->geometry) {
        link_only_item(s, item, TYPE_TABLE_FRONT_SLOT);
        return;
    }
    if (!s->first_of_type)
        build_type_table(s);
    tt_object_header **front = &s->first_of_type[TYPE_TABLE_FRONT_SLOT];
    // Starting from the first front item skips the ordinary geometry; the whole list is walked
    // only when this is the first front item.
    tt_object_header *p = *front;
    if (!p) {
        p = s->geometry;
        *front = item;
    }
    while (p->next)
        p = p->next;
    link_after(p, item);
}

// Links a new item into a segment, into a level of detail of an opened object, or into an opened
// shell in place, then passes bounds, content flags and change marks upward. Returns the object
// that now holds the data, which is the opened shell rather than the item in the last case. On
// null the item was neither linked nor released, though its head fields may have been set.
tt_object_header *link_new_geometry(tt_object_header *target, tt_object_header *item, int32_t empty, uint32_t mark)
{
    tt_world *world = _TOLVAR;
    if (!world || !target || !item || !is_geometry_type(item->type))
        return nullptr;
    tt_segment *s = nullptr;
    tt_object_header *result = item;
    tt_bounding bound{};
    bool bounded = false;

    item->previous_changes = 0;
    // This one reference stands for the list that will hold the item; free_lods, for one, gives it
    // up.
    item->reference_count = 1;
    item->key = item->internal_key;
    as_geometry(item)->creation_serial = world->creation_counter++;
    // Worked out now because the in-place path below releases the item before these bits are used.
    uint32_t kind = geometry_kind_bits(item);
    if (!empty) {
        item->flags |= GEOMETRY_HAS_DATA;
        kind |= KIND_HAS_DATA;
    }

    if (target->type == TYPE_OPEN_LIST && target->open_kind == OPEN_LOD) {
        auto *entry = reinterpret_cast<tt_open_list *>(target);
        tt_object_header *o = target->opened;
        // Level 0 replaces the opened shell's own data, levels from 1 to LOD_LEVEL_LISTS add to a
        // list, and others are refused.
        int32_t level = entry->index;
        if (!o)
            return nullptr;
        o->change_flags |= CHANGED_DRAW_AGAIN;
        bool shell_like = o->type == TYPE_SHELL || o->type == TYPE_MESH;
        if (level >= 1 && level <= LOD_LEVEL_LISTS) {
            tt_lods *lods;
            if (shell_like) {
                auto *shell = reinterpret_cast<tt_shell *>(o);
                lods = ensure_lods(&shell->lods, o);
                s = as_segment(o->owner);
                if (bounding_option_on() && compute_geometry_bounding(item, &bound)) {
                    // The shell's own bound must exist before the merge, or the result would not
                    // cover the shell's own data.
                    if (shell->bounding.form == BOUNDING_UNSET)
                        compute_geometry_bounding(o, &shell->bounding);
                    merge_bounding_volumes(&bound, &shell->bounding, -1);
                    if (s) {
                        propagate_bounding_change(s, &bound, nullptr);
                        merge_geometry_bound(s, &bound);
                    }
                }
            } else if (o->type == TYPE_SEGMENT) {
                s = as_segment(o);
                lods = ensure_lods(&s->lods, o);
                // With a segment as holder the bound is propagated but not merged into the
                // segment's geometry bound, unlike in the shell case.
                if (bounding_option_on() && compute_geometry_bounding(item, &bound))
                    propagate_bounding_change(s, &bound, nullptr);
            } else {
                return nullptr;
            }
            // Level 1 is stored in levels[0]. The item goes to the head of the list and gets no
            // owner.
            tt_object_header **head = &lods->levels[level - 1];
            item->owner = nullptr;
            item->next = *head;
            item->back = head;
            if (*head)
                (*head)->back = &item->next;
            *head = item;
        } else if (level == 0 && shell_like && o->type == item->type) {
            // The opened shell takes over the new item's data in place,
            // keeping its own head (links, owner, keys, serial, attributes)
            // and its levels of detail; the item leaves with the old data.
            auto *old_shell = reinterpret_cast<tt_shell *>(o);
            auto *new_shell = reinterpret_cast<tt_shell *>(item);
            tt_object_header *kept_lods = old_shell->lods;
            constexpr size_t head = sizeof(tt_geometry);
            // The swap covers everything behind the common geometry head. Exchanging rather than
            // overwriting leaves the old data in the item, whose release then frees it.
            unsigned char swap[sizeof(tt_shell) - head];
            std::memcpy(swap, reinterpret_cast<unsigned char *>(old_shell) + head, sizeof swap);
            std::memcpy(reinterpret_cast<unsigned char *>(old_shell) + head,
                        reinterpret_cast<unsigned char *>(new_shell) + head, sizeof swap);
            std::memcpy(reinterpret_cast<unsigned char *>(new_shell) + head, swap, sizeof swap);
            // The swap also exchanged the two lods fields, and these two lines undo that, in this
            // order. Otherwise releasing the item would take the shell's levels of detail with it.
            new_shell->lods = old_shell->lods;  // the item's own (none)
            old_shell->lods = kept_lods;
            old_shell->bounding = tt_bounding{};
            if (!empty)
                o->flags |= GEOMETRY_HAS_DATA;
            item->owner = nullptr;
            // The item must not be used after this; the rest works on the opened shell.
            release_reference(item);
            s = as_segment(o->owner);
            if (bounding_option_on() && compute_geometry_bounding(o, &bound) && s) {
                propagate_bounding_change(s, &bound, nullptr);
                merge_geometry_bound(s, &bound);
            }
            result = o;
        } else {
            return nullptr;
        }
        // A shell without an owning segment has its data in place already, but there is nothing to
        // pass flags or marks to.
        if (!s)
            return result;
    } else {
        if (target->type == TYPE_OPEN_LIST) {
            // A target is either a segment itself or an open-list entry; an entry must be for an
            // opened segment here.
            if (target->open_kind != OPEN_SEGMENT)
                return nullptr;
            s = as_segment(target->opened);
        } else {
            s = as_segment(target);
        }
        if (!s)
            return nullptr;
        item->owner = &s->header;
        // Called before the geometry list changes.
        if (core_hooks.display_list_staler)
            core_hooks.display_list_staler(s);
        link_geometry_by_type(s, item);
        bool shell_like = item->type == TYPE_SHELL || item->type == TYPE_MESH;
        // Shells and meshes get their bound computed even with the option off; the segment's
        // bounds change only when it is on.
        if (shell_like || bounding_option_on())
            bounded = compute_geometry_bounding(item, &bound) != 0;
        if (bounded && bounding_option_on()) {
            propagate_bounding_change(s, &bound, nullptr);
            merge_geometry_bound(s, &bound);
        }
    }

    // Only missing bits are passed on: a segment that already contains lines and gets a line with
    // data propagates KIND_HAS_DATA alone.
    if ((s->contains & kind) != kind)
        propagate_contains_flags(s, kind & ~s->contains);
    mark |= CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION;
    if (kind & CONTAINS_FACES)
        mark |= CHANGED_CUT_GEOMETRY | CHANGED_TRANSFORM;
    // The visibility test is reached only when a mark is missing and the item has no faces, so
    // most of a long run of insertions avoids it.
    if ((s->header.change_flags & mark) != mark && !(kind & CONTAINS_FACES) && hidden_by_visibility(s))
        mark &= ~MARK_UNSEEN_INSERT_DROPS;  // drawn once a visibility change shows it
    // Once the marks are set, further insertions skip the upward update.
    if ((s->header.change_flags & mark) != mark)
        mark_changed_and_update(&s->header, mark);
    return result;
}

void add_light_count(tt_segment *segment, int32_t amount)
{
    // Neither special rule applies to lights: negative results are stored and transparency
    // boundaries do not stop the walk.
    add_count(segment, amount, &tt_segment::light_count, LIGHT_COUNT_MARK, false, false);
}
void add_cutting_plane_count(tt_segment *segment, int32_t amount)
{
    // The first flag turns on the rule that a negative result is not stored.
    add_count(segment, amount, &tt_segment::cutting_plane_count, CUTTING_PLANE_COUNT_MARK, true, false);
}
void add_transparency_count(tt_segment *segment, int32_t amount)
{
    // The second flag ends the walk at a transparency boundary, which is itself still counted.
    add_count(segment, amount, &tt_segment::transparency_count, TRANSPARENCY_COUNT_MARK, false, true);
}
void add_shadow_count(tt_segment *segment, int32_t amount)
{
    add_count(segment, amount, &tt_segment::simple_shadow_count, SHADOW_COUNT_MARK, false, false);
}
// The subtracting forms take the amount first and the segment second, the reverse of the adding
// forms, and pass the negated amount on.
void subtract_light_count(int32_t amount, tt_segment *segment) { add_light_count(segment, -amount); }
void subtract_cutting_plane_count(int32_t amount, tt_segment *segment) { add_cutting_plane_count(segment, -amount); }
void subtract_transparency_count(int32_t amount, tt_segment *segment) { add_transparency_count(segment, -amount); }
void subtract_shadow_count(int32_t amount, tt_segment *segment) { add_shadow_count(segment, -amount); }
