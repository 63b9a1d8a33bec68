/*
 * move.cpp - renaming and moving segments (TC_Rename_Segment,
 * TC_Move_Segment), moving a segment, include or geometry item by key
 * (TC_Move_By_Key), priorities and bringing items to the front
 * (TC_Bring_To_Front, TC_Bring_To_Front_By_Key, TC_Show_Priority).
 *
 * A move carries along what the item counts (lights, cutting planes,
 * shadows, transparency), its contains bits, its bound and a user key it
 * holds in its owner's scope, and leaves change marks at both places.
 * Every entry point holds the exclusive side of the database lock for its
 * whole run and runs the continuous update after releasing it.
 */
#include "database/move.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/delete.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/includes.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segment_depths.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/naming_serial.h"
#include "runtime/world.h"

namespace {

/* Marks of priorities and front geometry. */
constexpr uint32_t PRIORITY_MARK_WINDOW = 0x84919F;
constexpr uint32_t PRIORITY_MARK_PARENT = 0x4119A;
constexpr uint32_t FRONT_GEOMETRY_MARK = 0x84919A;
/* Marks of a rename in place and of a moved item's new place. */
constexpr uint32_t RENAME_MARK = 0x1400;
constexpr uint32_t MOVED_OLD_PLACE_PLAIN = 0x1000;
constexpr uint32_t MOVED_OLD_PLACE_WINDOW = 0x134139F;
constexpr uint32_t MOVED_OLD_PLACE_DRAWN = 0x1B4939F;
constexpr uint32_t MOVED_CUTTING_PLANES = 0x1B4939F;
constexpr uint32_t MOVED_FACES = 0x1B4919F;
constexpr uint32_t MOVED_DRAWN = 0xA4119F;
constexpr uint32_t MOVED_VISIBLE_CONTAINS = 0x3F3DFF;
// Cleared on a segment that has just moved, so that mark() does not find the low bits of its new
// mark already set and skip the call.
constexpr uint32_t LOW_CHANGE_BITS = 0x3FF;
/* Marks of geometry moved by key (old segment, item). */
constexpr uint32_t MOVED_PLANE_OLD = 0x84119A;
constexpr uint32_t MOVED_PLANE_ITEM = 0x84139B;
constexpr uint32_t MOVED_FACES_OLD = 0x1B491F8;
constexpr uint32_t MOVED_FACES_ITEM = 0x1B4919F;
constexpr uint32_t MOVED_OTHER_OLD = 0xA411F8;
constexpr uint32_t MOVED_OTHER_ITEM = 0xA4119F;
constexpr uint32_t MOVED_TEXT_ITEM = 0x10000000;
/* Change bits a geometry item keeps when it moves; it counts as new. */
constexpr uint32_t MOVED_GEOMETRY_KEPT = ~0x7FFu;
/* Longest key-and-destination text built on the stack. */
constexpr size_t MOVE_TEXT_IN_PLACE = 500;

bool is_new(const tt_object_header *object) { return (object->change_flags & CHANGED_NEW) != 0; }

// Calls on only when at least one of the bits is still missing: an object holding 0x1400 that is
// marked with 0x1000 is left alone. Code that needs the mark to go through again has to clear bits
// of it first.
void mark(tt_object_header *object, uint32_t bits)
{
    if (object && (object->change_flags & bits) != bits)
        mark_changed_and_update(object, bits);
}

// Whatever is not a segment is read as an include, so the caller has to make sure of the type
// beforehand, as set_item_priority does.
int32_t &priority_of(tt_object_header *item)
{
    if (item->type == TYPE_SEGMENT)
        return reinterpret_cast<tt_segment *>(item)->priority;
    return reinterpret_cast<tt_include *>(item)->priority;
}

/* The priority an item draws with: its own when brought forward, else 0
 * (an include's creation serial stands there until order matters). */
int32_t drawing_priority(const tt_object_header *item)
{
    if (!(item->flags & OBJECT_FRONT))
        return 0;
    return item->type == TYPE_SEGMENT ? reinterpret_cast<const tt_segment *>(item)->priority
                                      : reinterpret_cast<const tt_include *>(item)->priority;
}

tt_instance *instances_of(tt_object_header *item)
{
    if (item->type == TYPE_SEGMENT)
        return reinterpret_cast<tt_segment *>(item)->instances;
    if (item->type == TYPE_INCLUDE)
        return reinterpret_cast<tt_include *>(item)->instances;
    return nullptr;
}

/* Puts each instance of `item` at the head of its parent instance's
 * children, as the item stands at the head of its parent's contents. */
void instances_to_head(tt_object_header *item)
{
    for (tt_instance *i = instances_of(item); i; i = i->instance_next) {
        auto *owner = reinterpret_cast<tt_instance *>(i->header.owner);
        // Only a record standing under another instance has a children list to be reordered; the
        // others keep their place.
        if (!owner || owner->header.type != TYPE_INSTANCE)
            continue;
        unlink_listed_object(&i->header);
        link_object_at(&owner->children, &i->header);
    }
}

/* Relinks a contents item after `after` (null: at the head) in its
 * parent's contents, with its instance records following. */
void relink_after(tt_object_header *item, tt_object_header *after, tt_segment *parent)
{
    // The item is taken out before it is linked in again, so `after` must not be the item itself:
    // it would then be linked behind its own next field. The callers step back to the predecessor
    // or skip the item when they look for `after`.
    unlink_listed_object(item);
    link_object_at(after ? &after->next : &parent->contents, item);
    if (after)
        reorder_instance_records(item, after);
    else
        instances_to_head(item);
}

bool live_successor(const tt_object_header *item)
{
    for (const tt_object_header *n = item->next; n; n = n->next)
        if (live(n))
            return true;
    return false;
}

/* The window fields of a segment with a window of its own, or null. */
tt_window_fields *window_fields_of(tt_segment *segment)
{
    // An unset hook and a lookup that answers false both end as null, which mark_window_place
    // takes as a segment without a window and marks directly.
    tt_segment_window window{};
    if (!core_hooks.segment_window_lookup || !core_hooks.segment_window_lookup(segment, &window))
        return nullptr;
    return window.fields;
}

/* Marks the area of a segment's window in its parent. */
void mark_window_place(tt_segment *segment, uint32_t bits)
{
    tt_window_fields *fields = window_fields_of(segment);
    if (!fields) {
        mark(&segment->header, bits);
        return;
    }
    // The extent is copied first, then the segment goes through mark_region_changed without its
    // window flag and update bits. The flag is put back from had_window, so a segment that did not
    // have it does not gain it; the update bits stay cleared.
    const tt_window_region extent = fields->extent;
    const uint32_t had_window = segment->segment_flags & SEGMENT_HAS_WINDOW;
    segment->segment_flags &= ~SEGMENT_HAS_WINDOW;
    segment->header.change_flags &= ~CHANGED_UPDATE_BITS;
    mark_region_changed(extent, bits, segment);
    segment->segment_flags |= had_window;
}

/* The user key that goes along with a move: one above 0 held in the old
 * owner's scope; -1 otherwise. */
TC_Key moving_user_key(tt_object_header *item)
{
    // This has to be asked while the item still has its old owner and its user key, because both
    // are read here. The answer is carried through the move and the key is entered again at the
    // end.
    if (item->key <= 0 || !item->owner)
        return NO_KEY;
    return key_used_in_owner_scope(item->owner, item) ? item->key : NO_KEY;
}

/* Whether `key` is in use in `owner`'s scope by another object. */
bool key_taken_in(tt_object_header *owner, tt_object_header *item, TC_Key key)
{
    if (key <= 0)
        return false;
    // Of `key` only the sign counts here; the lookup is given the item itself. Both callers ask
    // before release_user_key_for_move overwrites item->key.
    return key_used_in_owner_scope(owner, item);
}

/* Takes any user key away from an item about to change owner; answers the
 * key that is to be entered again under the new owner (-1: none). */
TC_Key release_user_key_for_move(tt_object_header *item, TC_Key going_along)
{
    // The key field falls back to the internal key, so the user key survives only in going_along,
    // which the caller must have worked out earlier.
    if (is_user_key(item->key)) {
        remove_user_key(item);
        item->key = item->internal_key;
    }
    return going_along;
}

void carry_counters(tt_segment *item, tt_segment *from, tt_segment *to)
{
    // The counts of a segment with its own window or driver are not passed between the parents.
    // For any other segment both sides change by the same amount: a light_count of 3 takes 3 from
    // the old parent and adds 3 to the new one.
    if (item->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER))
        return;
    if (item->light_count != 0) {
        subtract_light_count(item->light_count, from);
        add_light_count(to, item->light_count);
    }
    if (item->cutting_plane_count != 0) {
        subtract_cutting_plane_count(item->cutting_plane_count, from);
        add_cutting_plane_count(to, item->cutting_plane_count);
    }
    if (item->simple_shadow_count != 0) {
        subtract_shadow_count(item->simple_shadow_count, from);
        add_shadow_count(to, item->simple_shadow_count);
    }
    // Transparency has a further condition: with either heuristics flag set on the segment, its
    // count is left out of both parents.
    if (item->transparency_count != 0 && !(item->segment_flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B))) {
        subtract_transparency_count(item->transparency_count, from);
        add_transparency_count(to, item->transparency_count);
    }
}

/* Deletes the instance records of a segment that stand under an instance
 * of a segment (those under an include stay with the include). */
void drop_segment_instances(tt_segment *segment)
{
    for (tt_instance *i = segment->instances, *next; i; i = next) {
        // The successor is read before the record is released, since the record may be gone after
        // release_reference and its own chain links are cleared by then.
        next = i->instance_next;
        auto *owner = reinterpret_cast<tt_instance *>(i->header.owner);
        if (owner && owner->header.type == TYPE_INSTANCE && owner->stands_for &&
            owner->stands_for->type == TYPE_INCLUDE)
            continue;
        *i->instance_back = i->instance_next;
        if (i->instance_next)
            i->instance_next->instance_back = i->instance_back;
        i->instance_next = nullptr;
        i->instance_back = nullptr;
        // The record leaves the segment's instance chain first, then is flagged deleted, unlinked
        // from its parent's children and released last, so that none of these steps touches it
        // after its reference is given up.
        i->header.flags |= OBJECT_DELETED;
        unlink_listed_object(&i->header);
        release_reference(&i->header);
    }
}

void replace_name(tt_segment *segment, const tt_counted_text &name)
{
    // The old text is freed before the new one is made, so `name` must not point into the
    // segment's present name. An empty name gets hash 0, the same value remove_segment_name
    // stores.
    free_counted_text(&segment->name);
    segment->name = make_counted_text(name.text, name.length);
    segment->name_hash = segment->name.length > 0 ? segment_name_hash(segment->name) : 0;
}

/* ---- renaming and moving segments ---- */

int32_t move_rename_callback(tt_segment *g, tt_segment *n, tt_object_header *after, tt_object_header *,
                             const tt_counted_text *new_name, int32_t exists, void *)
{
    // Moves or renames segment g: p is its present owner, n the wanted one, `after` the sibling it
    // should follow. A null new_name keeps the name, which makes sense only with a new owner. All
    // refusals, those for reachability and key clash included, come before the first change, so a
    // refused segment stays as it was. The answer is NO_KEY either way.
    tt_segment *p = as_segment(g ? g->header.owner : nullptr);
    if (!g || !n || !p || (n->segment_flags & SEGMENT_STREAMING) || (!new_name && n == p) || exists)
        return NO_KEY;
    const TC_Key going_along = n == p ? NO_KEY : moving_user_key(&g->header);
    if (n != p) {
        if (segment_reaches(n, g))
            return NO_KEY;
        if (key_taken_in(&n->header, &g->header, going_along))
            return NO_KEY;  // the key would clash in the destination's scope
    }

    // g cannot serve as its own predecessor once it is unlinked, so the object before it is taken.
    // `back` points at the next field of that object, and subtracting the field's offset gives the
    // object; when it points at the head of p's contents there is none, and null stands for the
    // head.
    if (after == &g->header)
        after = after->back == &p->contents
                    ? nullptr
                    : reinterpret_cast<tt_object_header *>(reinterpret_cast<char *>(after->back) -
                                                           offsetof(tt_object_header, next));
    // The index entry goes while g still has its old name, place and owner. It is entered again
    // only at the end, when all three are final.
    if (p->name_index)
        name_index_remove(p, &g->header);

    if (n == p) {
        // A rename under the same parent relinks only when the new name belongs elsewhere. A front
        // item keeps its place, since its priority and not its name decides it.
        const bool in_place = after ? after->next == &g->header : p->contents == &g->header;
        if (!(g->header.flags & OBJECT_FRONT) && !in_place)
            relink_after(&g->header, after, p);
        mark(&g->header, RENAME_MARK);
    } else {
        const bool has_window = (g->segment_flags & SEGMENT_HAS_WINDOW) != 0;
        // The old place is marked while g is still linked there. A new segment, or one with
        // nothing visible in its contains bits, needs only the plain mark; a window has its area
        // marked in the parent; everything else gets the drawn mark.
        if (!has_window && (is_new(&g->header) || !(g->contains & MOVED_VISIBLE_CONTAINS)))
            mark(&g->header, MOVED_OLD_PLACE_PLAIN);
        else if (has_window)
            mark_window_place(g, MOVED_OLD_PLACE_WINDOW);
        else
            mark(&g->header, MOVED_OLD_PLACE_DRAWN);

        release_user_key_for_move(&g->header, going_along);
        drop_segment_instances(g);
        carry_counters(g, p, n);

        unlink_listed_object(&g->header);
        link_object_at(after ? &after->next : &n->contents, &g->header);
        g->header.owner = &n->header;
        note_segment_moved();
        // A priority ranks a segment among its old siblings only, so it is dropped here and the
        // segment arrives as an ordinary, unprioritised one.
        if (g->header.flags & OBJECT_FRONT) {
            g->priority = 0;
            g->header.flags &= static_cast<uint8_t>(~OBJECT_FRONT);
        }
        // insert_user_key is not given an owner, so this has to wait until g->header.owner is the
        // destination.
        if (going_along > 0)
            insert_user_key(&g->header, going_along, true);

        // Only bits the destination lacks are passed on: with 0x5 in g and 0x4 in n, 0x1 is
        // gained. A window of g itself is added from its flag. Nothing is propagated when n
        // already has them all.
        uint32_t gained = g->contains & ~n->contains;
        if (has_window && !(n->contains & CONTAINS_WINDOWS))
            gained |= CONTAINS_WINDOWS;
        if (gained)
            propagate_contains_flags(n, gained);
        if (g->bounds)
            propagate_bounding_change(n, g->bounds, g);
        g->header.change_flags |= RENAME_MARK;
        extend_instances_for_new_segment(after, n, g);
        // The drawn, face and cutting-plane marks below all contain bits of this low range, so
        // after the clearing mark() finds some of them missing and does its work.
        g->header.change_flags &= ~LOW_CHANGE_BITS;
        // The first kind that matches decides. A segment with both planes and faces gets the
        // cutting-plane mark, which includes every bit of the face mark (0x1B4939F covers
        // 0x1B4919F).
        if (g->contains & CONTAINS_CUTTING_PLANES)
            mark(&g->header, MOVED_CUTTING_PLANES);
        else if (g->contains & CONTAINS_FACES)
            mark(&g->header, MOVED_FACES);
        else if ((g->contains & MOVED_VISIBLE_CONTAINS) || has_window)
            mark(&g->header, MOVED_DRAWN);
        else
            mark(&g->header, MOVED_OLD_PLACE_PLAIN);
        mark(&n->header, MOVED_OLD_PLACE_PLAIN);
    }
    // The name is replaced between leaving the old index and entering the new one, so that the
    // entry is made under the new name.
    if (new_name)
        replace_name(g, *new_name);
    name_index_enter(n, &g->header);
    return NO_KEY;
}

int32_t remove_name_step(tt_segment *segment, void *)
{
    remove_segment_name(segment);
    return 0;
}

int32_t bring_segment_step(tt_segment *segment, void *)
{
    bring_contents_item_to_front(&segment->header, nullptr);
    return 0;
}

/* The frame of the entry points: exclusive side, update suppression,
 * then the continuous update once the lock is left. */
template <typename Work>
void under_exclusive_side(Work work)
{
    tt_world *world = _TOLVAR;
    {
        tt_exclusive_database_section lock;
        if (lock.refused())
            return;
        // A return inside `work` leaves only the callable, so the counter is lowered again on
        // those paths too. When the lock is refused the counter is not touched and no update is
        // run.
        ++world->update_suppression;
        work();
        --world->update_suppression;
    }
    run_continuous_update_if_due();
}

/* ---- moving by key ---- */

/* Exchanges the places of two objects of two different lists. */
void exchange_places(tt_object_header *a, tt_object_header *b)
{
    // All four links are read before any is written. The objects must not be neighbours: if b
    // followed a, the saved a_next would be b itself and b would end up linked to itself. Owners
    // are not exchanged here; the caller sets them.
    tt_object_header **a_back = a->back;
    tt_object_header *a_next = a->next;
    tt_object_header **b_back = b->back;
    tt_object_header *b_next = b->next;
    *a_back = b;
    b->back = a_back;
    b->next = a_next;
    if (a_next)
        a_next->back = &b->next;
    *b_back = a;
    a->back = b_back;
    a->next = b_next;
    if (b_next)
        b_next->back = &a->next;
}

/* Exchanges the instance chains of two includes: every instance record
 * then stands for the include that holds it in its chain. */
void exchange_instances(tt_include *a, tt_include *b)
{
    tt_instance *a_chain = a->instances;
    tt_instance *b_chain = b->instances;
    a->instances = b_chain;
    b->instances = a_chain;
    // The first record of a chain points back at the head field of its include, so after the heads
    // are exchanged it has to be turned to the new head. The other records point at each other and
    // need no change.
    if (a->instances)
        a->instances->instance_back = &a->instances;
    if (b->instances)
        b->instances->instance_back = &b->instances;
    auto restand = [](tt_instance *chain, tt_include *include) {
        for (tt_instance *i = chain; i; i = i->instance_next) {
            tt_object_header *old = i->stands_for;
            // The new reference is added before the old one is released, so the count cannot pass
            // through zero should both be the same object.
            add_reference(&include->header);
            i->stands_for = &include->header;
            release_reference(old);
        }
    };
    restand(a->instances, a);
    restand(b->instances, b);
}

void move_include_by_key(tt_include *moved, tt_segment *destination, TC_Key going_along)
{
    tt_segment *target = include_target(&moved->header);
    tt_segment *old_owner = as_segment(moved->header.owner);
    if (!target || !old_owner)
        return;
    // The moved record is not linked into the destination directly: a new include is made there,
    // and the two then trade places. Up to this point nothing has changed on the moved include, so
    // a null answer leaves it with its key, index entry and place.
    tt_include *made = include_for_move(destination, moved->conditions, target);
    if (!made)
        return;
    release_user_key_for_move(&moved->header, going_along);
    if (old_owner->name_index)
        name_index_remove(old_owner, &moved->header);
    // The moved include takes the new record's place, links and
    // instances; the new record takes the old ones and then goes.
    exchange_places(&moved->header, &made->header);
    exchange_instances(moved, made);
    moved->header.owner = &destination->header;
    made->header.owner = &old_owner->header;
    // Priority and flags belong to the place and not to the record, so they are exchanged as well;
    // otherwise the moved include would bring a front flag and priority from its old siblings.
    std::swap(moved->priority, made->priority);
    std::swap(moved->header.flags, made->header.flags);
    if (going_along > 0)
        insert_user_key(&moved->header, going_along, true);
    // By now `made` has the old owner, the old place and the old instance chain, so deleting it
    // clears up what the move leaves behind.
    delete_keyed_object(&made->header);
}

uint32_t moved_kind_bits(int type)
{
    switch (type) {
    case TYPE_CUTTING_PLANE: return 0x2000;
    case TYPE_LIGHT: return 0x1C00;
    // The value combines the line bit 0x4 and the marker bit 0x8, so a curve adds both kinds to
    // the destination.
    case TYPE_NURBS_CURVE: return 0xC;
    case TYPE_IMAGE: return 0x20;
    case TYPE_MARKER: return 0x8;
    case TYPE_TEXT: return 0x40;
    case TYPE_LINE:
    case TYPE_POLYLINE:
    case TYPE_CIRCULAR_ARC:
    case TYPE_ELLIPTICAL_ARC: return 0x4;
    default:
        // The range tests rely on the order of the type codes. A type outside them gives 0, and
        // the caller then propagates nothing.
        if (type >= TYPE_SHELL && type <= TYPE_SPHERE)
            return 0x3F0013;
        if (type >= TYPE_POLYGON && type <= TYPE_ELLIPSE)
            return 0x3F0003;
        return 0;
    }
}

void move_geometry_by_key(tt_object_header *item, tt_segment *destination, TC_Key going_along)
{
    tt_segment *old_owner = as_segment(item->owner);
    if (!old_owner)
        return;
    // The item leaves the key scope, the type table and the list while its owner is still the old
    // segment; only then is it linked and owned by the destination, and only after that is its key
    // entered again.
    release_user_key_for_move(item, going_along);
    leave_type_table(item);
    unlink_listed_object(item);
    // Without the front flag the item joins the destination's geometry by type, as if it had just
    // been inserted; its former place in front is not carried over.
    item->flags &= static_cast<uint8_t>(~OBJECT_FRONT);
    // The low eleven bits are wiped and the new bit is set, so marks left from the old place do
    // not make the mark() calls below skip their work.
    item->change_flags = (item->change_flags & MOVED_GEOMETRY_KEPT) | CHANGED_NEW;
    link_geometry_by_type(destination, item);
    item->owner = &destination->header;
    if (going_along > 0)
        insert_user_key(item, going_along, true);
    if (item->type == TYPE_CUTTING_PLANE) {
        subtract_cutting_plane_count(1, old_owner);
        add_cutting_plane_count(destination, 1);
    } else if (item->type == TYPE_LIGHT) {
        subtract_light_count(1, old_owner);
        add_light_count(destination, 1);
    }
    const uint32_t gained = moved_kind_bits(item->type) & ~destination->contains;
    if (gained)
        propagate_contains_flags(destination, gained);
    // Shells and meshes are given a bound in every case, other kinds only when the system keeps
    // bounding volumes. A failed computation leaves the destination's bounds as they are.
    const bool bounded = item->type == TYPE_SHELL || item->type == TYPE_MESH ||
                         (_TOLVAR->system_flags & SYSTEM_BOUNDING_VOLUMES);
    tt_bounding bound{};
    if (bounded && compute_geometry_bounding(item, &bound)) {
        propagate_bounding_change(destination, &bound, nullptr);
        // The segment's own geometry bound is widened when there is one and otherwise starts out
        // as a copy of this item's bound.
        if (destination->geometry_bounds)
            merge_bounding_volumes(&bound, destination->geometry_bounds, -1);
        else
            destination->geometry_bounds = new_bounding_volume(&bound);
    }
    if (item->type == TYPE_CUTTING_PLANE) {
        mark(&old_owner->header, MOVED_PLANE_OLD);
        mark(item, MOVED_PLANE_ITEM);
    } else if (geometry_kind_bits(item) & CONTAINS_FACES) {
        mark(&old_owner->header, MOVED_FACES_OLD);
        mark(item, MOVED_FACES_ITEM);
    } else {
        mark(&old_owner->header, MOVED_OTHER_OLD);
        mark(item, item->type == TYPE_TEXT ? MOVED_OTHER_ITEM | MOVED_TEXT_ITEM : MOVED_OTHER_ITEM);
    }
}

void move_by_key(TC_Key key, const char *destination)
{
    tt_object_header *item = find_object_by_key(nullptr, key);
    if (!item || !live(item) || !item->owner)
        return;
    const int type = item->type;
    // The range test takes the geometry types by the order of their codes; includes and segments
    // are named on their own, and any other object is left where it is.
    if (!((type >= TYPE_CUTTING_PLANE && type <= TYPE_TEXT) || type == TYPE_INCLUDE || type == TYPE_SEGMENT))
        return;
    if (type == TYPE_SEGMENT) {
        char key_text[16];
        // The last byte of key_text is kept out of the formatter's range so that the terminator
        // always fits.
        char *end = core_formatter(key_text, key_text + sizeof key_text - 1, "%k", &item->internal_key);
        if (!end)
            return;
        *end = '\0';
        // The destination names the containing segment; "*" keeps the
        // segment's own name.
        const size_t length = std::strlen(destination);
        const bool slash = length > 0 && destination[length - 1] == '/';
        if (length + 2 < MOVE_TEXT_IN_PLACE) {
            char target[MOVE_TEXT_IN_PLACE];
            std::memcpy(target, destination, length);
            size_t at = length;
            if (!slash)
                target[at++] = '/';
            target[at++] = '*';
            target[at] = '\0';
            resolve_containing_segment(key_text, target, move_rename_callback, nullptr);
        } else {
            std::string target(destination);
            if (!slash)
                target.push_back('/');
            target.push_back('*');
            resolve_containing_segment(key_text, target.c_str(), move_rename_callback, nullptr);
        }
        return;
    }
    tt_segment *to = find_one_segment(destination);
    tt_segment *from = as_segment(item->owner);
    // An item already in the destination is left alone, so its front place and key are not
    // disturbed by a move that goes nowhere.
    if (!to || !from || to == from || (to->segment_flags & SEGMENT_STREAMING))
        return;
    if (core_hooks.deletion.mark_display_lists_stale) {
        core_hooks.deletion.mark_display_lists_stale(from);
        core_hooks.deletion.mark_display_lists_stale(to);
    }
    const TC_Key going_along = moving_user_key(item);
    // This is the last refusal before the movers release the key and unlink the item.
    if (key_taken_in(&to->header, item, going_along))
        return;
    if (type == TYPE_INCLUDE)
        move_include_by_key(reinterpret_cast<tt_include *>(item), to, going_along);
    else
        move_geometry_by_key(item, to, going_along);
}

} // namespace

/* ---- priorities ---- */

void set_item_priority(tt_object_header *item, int32_t priority)
{
    tt_segment *parent = as_segment(item ? item->owner : nullptr);
    if (!parent || (item->type != TYPE_SEGMENT && item->type != TYPE_INCLUDE))
        return;
    if (name_trees_allowed())
        build_name_tree(parent);
    // The trees are built from the old state, the item is then taken out under its old priority,
    // and it is entered again only after the new one is stored. Changing the priority while the
    // item is still entered would leave it filed under a value it no longer has.
    build_order_tree(parent);
    name_index_remove(parent, item);
    priority_of(item) = priority;
    // drawing_priority reads the stored number only when this flag is set; without it the item
    // would count as 0 to its siblings.
    item->flags |= OBJECT_FRONT;
    name_index_enter(parent, item);

    // The item follows the last sibling that does not draw after it:
    // siblings that are not front items draw with priority 0, front items
    // with their own.
    tt_object_header *after = nullptr;
    // The contents stand in order of drawing priority, so the walk can stop at the first larger
    // one. With siblings 0, 0, 3, 5 and priority 3 the item goes behind the 3, thus after its
    // equals. If the first live sibling is already larger, `after` stays null and the item goes to
    // the head.
    for (tt_object_header *c = parent->contents; c; c = c->next) {
        if (c == item || !live(c))
            continue;
        if (drawing_priority(c) > priority)
            break;
        after = c;
    }
    relink_after(item, after, parent);
    parent->segment_flags |= SEGMENT_FRONT_CONTENTS;

    tt_segment *segment = as_segment(item);
    if (segment && (segment->segment_flags & SEGMENT_HAS_WINDOW))
        mark(item, PRIORITY_MARK_WINDOW);
    else
        mark(&parent->header, PRIORITY_MARK_PARENT);
}

void bring_contents_item_to_front(tt_object_header *item, tt_object_header *previous)
{
    // Each round brings one item to the front of its parent; for a segment with a window the next
    // round does the same for the parent itself, and so on upwards.
    while (item) {
        tt_segment *parent = as_segment(item->owner);
        if (!parent || (parent->segment_flags & SEGMENT_STREAMING))
            return;
        if (name_trees_allowed())
            build_name_tree(parent);
        build_order_tree(parent);
        const int32_t highest = highest_order_priority(parent);
        // An item with live siblings behind it gets one more than the highest priority: 4 becomes
        // 5. One that is already last needs no new number and takes the highest, so repeated calls
        // do not drive the numbers up. If that is 0, no priorities are in play and the list order
        // is enough.
        int32_t priority = highest + 1;
        if (!live_successor(item)) {
            priority = highest;
            if (priority == 0)
                return;
        }
        set_item_priority(item, priority);
        tt_segment *segment = as_segment(item);
        // In the first round `previous` is null, so a plain segment or an include stops here. Once
        // a window segment has started the climb, `previous` is set and its ancestors go on
        // without windows of their own.
        if (!previous && !(segment && (segment->segment_flags & SEGMENT_HAS_WINDOW)))
            return;
        // The climb ends below the root and below a parent with its own window or driver; that
        // parent is not reordered among its siblings.
        if (parent == root_segment(false) || (parent->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER)))
            return;
        previous = item;
        item = &parent->header;
    }
}

void bring_window_segment_to_front(tt_segment *segment)
{
    if (segment)
        bring_contents_item_to_front(&segment->header, nullptr);
}

void bring_geometry_to_front(tt_object_header *item)
{
    tt_segment *segment = as_segment(item ? item->owner : nullptr);
    if (!segment || (segment->segment_flags & SEGMENT_STREAMING) || item->type == TYPE_CUTTING_PLANE)
        return;
    segment->segment_flags |= SEGMENT_FRONT_GEOMETRY;
    // Skipped when the item is already a front item and the last of its list, so that bringing the
    // same item forward twice does not relink it.
    if (item->next || !(item->flags & OBJECT_FRONT)) {
        leave_type_table(item);
        unlink_listed_object(item);
        item->flags |= OBJECT_FRONT;
        append_front_geometry(segment, item);
    }
    // A new item is not marked again; its new bit is already set.
    if (!is_new(item))
        mark(item, FRONT_GEOMETRY_MARK);
}

void bring_item_to_front(tt_object_header *item)
{
    if (!item)
        return;
    if (is_geometry_type(item->type))
        bring_geometry_to_front(item);
    else if (item->type == TYPE_INCLUDE || item->type == TYPE_SEGMENT)
        bring_contents_item_to_front(item, nullptr);
}

void remove_segment_name(tt_segment *segment)
{
    tt_segment *parent = as_segment(segment ? segment->header.owner : nullptr);
    if (!parent || segment->name.length == 0)
        return;
    // The entry must go while the name is still there, before the text is freed and the hash set
    // to 0.
    if (parent->name_index)
        name_index_remove(parent, &segment->header);
    free_counted_text(&segment->name);
    segment->name_hash = 0;
    name_index_enter(parent, &segment->header);
    // A front segment keeps the place its priority gives it. Any other is unlinked first, so that
    // the search for the place of an empty name does not come upon the segment itself.
    if (!(segment->header.flags & OBJECT_FRONT)) {
        unlink_listed_object(&segment->header);
        tt_object_header **link = nullptr;
        tt_object_header *examined = nullptr;
        const tt_counted_text none{nullptr, 0};
        find_subsegment_place(parent, none, &link, &examined);
        link_object_at(link, &segment->header);
        if (examined)
            reorder_instance_records(&segment->header, examined);
        else
            instances_to_head(&segment->header);
    }
    mark(&segment->header, RENAME_MARK);
}

void place_new_segment_by_priority(tt_segment *segment, tt_object_header *examined)
{
    if (!segment || !examined || !live(examined))
        return;
    if (examined->type != TYPE_SEGMENT && examined->type != TYPE_INCLUDE)
        return;
    // A neighbour with a priority shows that order by number matters here. Priority 0 turns the
    // new segment into a front item and puts it behind the last sibling drawing at 0 or less,
    // ahead of those brought forward.
    if (drawing_priority(examined) != 0)
        set_item_priority(&segment->header, 0);
}

/* ---- entry points ---- */

TC_API void TC_Rename_Segment(const char *old_name, const char *new_name)
{
    enter_routine("Rename_Segment");
    if (!old_name || !new_name)
        return;
    // Leading blanks do not count, so a new name of blanks only is the same as an empty one and
    // takes the name away from every matching segment.
    while (*new_name == ' ')
        ++new_name;
    under_exclusive_side([&] {
        if (*new_name)
            resolve_containing_segment(old_name, new_name, move_rename_callback, nullptr);
        else
            for_each_matching_segment(old_name, remove_name_step, nullptr);
        note_naming_change();
    });
}

TC_API void TC_Move_Segment(const char *pathname)
{
    enter_routine("Move_Segment");
    if (!pathname)
        return;
    under_exclusive_side([&] {
        // The star keeps each segment's own name, as in move_by_key, so the callback changes only
        // the owner.
        resolve_containing_segment(pathname, "./*", move_rename_callback, nullptr);
        note_naming_change();
    });
}

TC_API void TC_Move_By_Key(TC_Key key, const char *destination)
{
    enter_routine("Move_By_Key");
    if (!destination)
        return;
    // The whole move, segments and includes included, holds the exclusive
    // side: another thread never sees an item half moved.
    under_exclusive_side([&] {
        move_by_key(key, destination);
        note_naming_change();
    });
}

TC_API void TC_Bring_To_Front(const char *pathname)
{
    enter_routine("Bring_To_Front");
    if (!pathname)
        return;
    under_exclusive_side([&] { for_each_matching_segment(pathname, bring_segment_step, nullptr); });
}

TC_API void TC_Bring_To_Front_By_Key(TC_Key key)
{
    enter_routine("Bring_To_Front_By_Key");
    under_exclusive_side([&] {
        tt_object_header *item = find_object_by_key(nullptr, key);
        // The type range only lets through candidates; bring_item_to_front then chooses by type
        // and does nothing for one that is neither geometry, include nor segment.
        if (!item || !live(item) || !item->owner || item->type < TYPE_CUTTING_PLANE || item->type > TYPE_SEGMENT)
            return;
        bring_item_to_front(item);
    });
}

TC_API void TC_Show_Priority(TC_Key, int32_t *priority)
{
    // The key is not looked up and no lock is taken, so an unknown key also gives 0.
    enter_routine("Show_Priority");
    // Priorities order siblings inside the system; callers are told 0.
    if (priority)
        *priority = 0;
}
