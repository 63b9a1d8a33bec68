/*
 * delete.cpp - deleting and flushing: the deletion core delete_object and
 * its chain routines, the checked deletion of segments, the flush of a
 * segment's contents with the fold of a streaming chain, and the entry
 * points TC_Delete_By_Key, TC_Delete_Segment, TC_Flush_Geometry and
 * TC_Flush_Segment.
 *
 * Deleting large subtrees is one pass over each chain: every chain
 * routine skips objects already flagged deleted, so nothing is handled
 * twice. The update suppression count is raised throughout, so the many
 * nested deletions of one call start no update of their own; the entry
 * points run the continuous update once, after they have released the
 * exclusive side of the database lock (which is not re-entrant, and the
 * update takes its shared side).
 */
#include "database/delete.h"

#include <cstdint>
#include <vector>

#include "database/change_marks.h"
#include "database/detach.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/segment_depths.h"
#include "database/segments.h"
#include "runtime/naming_serial.h"
#include "runtime/world.h"

namespace {

bool is_new(const tt_object_header *object) { return (object->change_flags & CHANGED_NEW) != 0; }

/* Takes the user key away; the key field names the object's internal key
 * again, and that answers "no such key" once the object is freed. */
void drop_user_key(tt_object_header *object)
{
    if (is_user_key(object->key)) {
        remove_user_key(object);
        object->key = object->internal_key;
    }
}

/* The first step of deleting a chain's item: marks it deleted and takes its
 * user key away. False, with no effect, for an item deleted already. */
bool begin_deletion(tt_object_header *item)
{
    if (item->flags & OBJECT_DELETED)
        return false;
    item->flags |= OBJECT_DELETED;
    drop_user_key(item);
    return true;
}

/* Marks an object unless its word holds every bit already. */
void mark(tt_object_header *object, uint32_t bits)
{
    if (object && (object->change_flags & bits) != bits)
        mark_changed_and_update(object, bits);
}

/* Detach, unlink and drop the list's reference: the end of a new object. */
void release_at_once(tt_object_header *object)
{
    detach_object(object);
    unlink_listed_object(object);
    release_reference(object);
}

/* A deleted include or style reference leaves the referrers list of the
 * segment it names at once rather than when it is released: the segments
 * that hold it may be released after an update without being detached
 * item by item, and the named segment must never keep a link to a record
 * that is gone. Walks skip deleted referrers, so nothing else changes. */
void leave_target_referrers(tt_object_header *referrer) { unlink_referrer(referrer); }

/* The window fields of a segment with a window of its own, or null. */
tt_window_fields *window_fields(tt_segment *segment);

tt_window_fields *window_fields(tt_segment *segment)
{
    tt_segment_window_lookup lookup = core_hooks.segment_window_lookup;
    tt_segment_window window{};
    if (!lookup || !lookup(segment, &window))
        return nullptr;
    return window.fields;
}

/* Marks the area of a segment's window in its parent, with its window
 * flag and the low ten change bits cleared meanwhile. */
void mark_window_region(tt_segment *segment, uint32_t bits)
{
    tt_window_fields *fields = window_fields(segment);
    if (!fields)
        return;
    const tt_window_region extent = fields->extent;
    const uint32_t had_window = segment->segment_flags & SEGMENT_HAS_WINDOW;
    segment->segment_flags &= ~SEGMENT_HAS_WINDOW;
    segment->header.change_flags &= ~CHANGED_UPDATE_BITS;
    mark_region_changed(extent, bits, segment);
    segment->segment_flags |= had_window;
}

/* The mark an includer receives when an include of `target` goes. */
uint32_t include_removal_bits(const tt_segment *target)
{
    const uint32_t cw = target->contains;
    const uint32_t f = target->segment_flags;
    if ((f & SEGMENT_HEURISTICS_A) || (!(cw & CONTAINS_WINDOWS) && !(f & SEGMENT_HAS_WINDOW))) {
        if (!(cw & CONTAINS_ANY_CONTENT) || (f & SEGMENT_HEURISTICS_A))
            return CHANGED_BELOW;
        if ((cw & CONTAINS_FACES) && !(f & (SEGMENT_HAS_WINDOW | SEGMENT_HEURISTICS_A)))
            return MARK_REMOVED_ITEMS | CHANGED_LIGHTING | CHANGED_RENDITION;
        return MARK_REMOVED_ITEMS | CHANGED_RENDITION;
    }
    if ((cw & CONTAINS_FACES) && !(f & (SEGMENT_HAS_WINDOW | SEGMENT_HEURISTICS_A)))
        return CHANGED_FULL_REDRAW | CHANGED_LIGHTING | CHANGED_RENDITION;
    return CHANGED_FULL_REDRAW | CHANGED_RENDITION;
}

void include_removal_mark(tt_segment *includer, const tt_segment *target)
{
    mark(&includer->header, include_removal_bits(target));
}

/* The mark a segment's parent receives when the segment goes. */
uint32_t contents_removal_bits(const tt_segment *segment)
{
    if (segment->contains & CONTAINS_FACES)
        return MARK_REMOVED_ITEMS | MARK_MOVED | CHANGED_LIGHTING;
    if (segment->contains & CONTAINS_ANY_CONTENT)
        return MARK_REMOVED_ITEMS | CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION;
    return CHANGED_BELOW;
}

bool quick_move_flags(uint32_t flags) { return (flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B)) != 0; }

/* The store re-derives a segment's window flags from its attributes. */
void rederive_window_flags_of(tt_segment *segment)
{
    if (core_hooks.store.rederive_window_flags)
        core_hooks.store.rederive_window_flags(segment);
}

/* A streaming segment's record names the innermost segment of its chain
 * (without holding it). When a segment of the chain goes while the
 * segment that holds it stays, the chain is cut back to that holder, so
 * the record never names a segment that is gone and the next attribute
 * or insertion lands on a live segment. */
void cut_streaming_chain(tt_segment *holder, tt_segment *deleted)
{
    if (!holder || !live(&holder->header) || !(holder->segment_flags & SEGMENT_STREAMING))
        return;
    tt_segment *top = holder;
    tt_streaming_mode *mode = streaming_mode_of(top);
    while (!mode) {
        tt_segment *up = as_segment(top->header.owner);
        if (!up || !(up->segment_flags & SEGMENT_STREAMING))
            return;
        top = up;
        mode = streaming_mode_of(top);
    }
    for (tt_segment *s = mode->current; s && s != top; s = as_segment(s->header.owner)) {
        if (s == deleted) {
            mode->current = holder;
            return;
        }
    }
}

/* Lowers `owner` by the positive counters of `source` that an include or
 * style of it carried. */
void subtract_carried_counts(tt_segment *owner, const tt_segment *source, bool lights_and_planes, bool shadow)
{
    if (source->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER))
        return;
    if (lights_and_planes) {
        if (source->light_count > 0)
            subtract_light_count(source->light_count, owner);
        if (source->cutting_plane_count > 0)
            subtract_cutting_plane_count(source->cutting_plane_count, owner);
    }
    if (shadow && source->simple_shadow_count > 0)
        subtract_shadow_count(source->simple_shadow_count, owner);
    if (!quick_move_flags(source->segment_flags) && source->transparency_count > 0)
        subtract_transparency_count(source->transparency_count, owner);
}

void flag_instances_deleted(tt_instance *instances)
{
    for (tt_instance *i = instances; i; i = i->instance_next)
        i->header.flags |= OBJECT_DELETED;
}

/* Whether a geometry item is open as a geometry entry in any thread. */
bool geometry_open_anywhere(const tt_object_header *item)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return false;
    tt_world_section section(&tt_world::context_list_section);
    for (tt_thread_context *c = &world->primary_context; c; c = c->next)
        for (tt_object_header *e = c->open_top; e && e->open_kind != OPEN_NOTHING; e = e->next)
            if (e->open_kind == OPEN_GEOMETRY && e->opened == item)
                return true;
    return false;
}

/* The segment that holds an object, climbing owners. */
tt_segment *holding_segment(tt_object_header *object)
{
    for (tt_object_header *o = object->owner; o; o = o->owner) {
        if (o->type == TYPE_SEGMENT)
            return reinterpret_cast<tt_segment *>(o);
        if (o->type == TYPE_WORLD)
            return nullptr;
    }
    return nullptr;
}

int32_t delete_segment_step(tt_segment *segment, void *)
{
    delete_segment_checked(segment);
    return 0;
}

/* Whether the calling thread holds a geometry entry whose item belongs to
 * the segment: directly, through a text item, or through the segment's
 * chain of streaming subsegments. */
bool open_geometry_in(tt_segment *segment)
{
    tt_thread_context *context = current_context();
    if (!context)
        return false;
    for (tt_object_header *e = context->open_top; e && e->open_kind != OPEN_NOTHING; e = e->next) {
        if (e->open_kind != OPEN_GEOMETRY || !e->opened)
            continue;
        tt_object_header *o = e->opened->owner;
        if (o && is_geometry_type(o->type))
            o = o->owner;
        for (tt_segment *s = as_segment(o); s; s = as_segment(s->header.owner)) {
            if (s == segment)
                return true;
            if (!(s->segment_flags & SEGMENT_STREAMING))
                break;
        }
    }
    return false;
}

bool holds_live_geometry(const tt_segment *segment)
{
    for (const tt_object_header *g = segment->geometry; g; g = g->next)
        if (live(g))
            return true;
    return false;
}

bool has_contents(const tt_segment *segment)
{
    for (const tt_object_header *c = segment->contents; c; c = c->next)
        if (live(c))
            return true;
    return false;
}

bool worth_flushing(const tt_segment *segment)
{
    return holds_live_geometry(segment) || (has_contents(segment) && (segment->contains & CONTAINS_FLUSHED));
}

/* Flushes one segment: marks it when something outside shows it (a
 * referrer or a driver), rebuilds its contains word from its subsegments,
 * deletes its geometry and includes and, within a streaming chain
 * (`streaming`, the flag of the segment the flush started at), flushes the
 * streaming subsegments that hold anything worth flushing. */
void flush_one(tt_segment *s)
{
    if (s->referrers || (s->segment_flags & SEGMENT_HAS_DRIVER))
        mark(&s->header, (s->contains & CONTAINS_FACES)
                             ? MARK_REMOVED_ITEMS | MARK_MOVED | CHANGED_LIGHTING
                             : MARK_REMOVED_ITEMS | CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION);
    s->contains &= ~CONTAINS_FLUSHED;
    for (tt_object_header *c = s->contents; c; c = c->next)
        if (c->type == TYPE_SEGMENT && live(c))
            s->contains |= reinterpret_cast<tt_segment *>(c)->contains;
    for (tt_object_header *g = s->geometry, *next; g; g = next) {
        next = g->next;
        if (live(g))
            delete_object(g);
    }
}

/* Flushes a segment and, when it streams, every subsegment below it that
 * holds something to flush: each segment's geometry and includes go, its
 * contains word is rebuilt. A streaming segment grows one nested segment
 * per attribute change, so the chain can be as long as the application's
 * stream: it is walked with a work list, not by recursion. */
void flush_tree(tt_segment *segment, bool streaming)
{
    std::vector<tt_segment *> work{segment};
    std::vector<tt_segment *> below;
    while (!work.empty()) {
        tt_segment *s = work.back();
        work.pop_back();
        flush_one(s);
        below.clear();
        for (tt_object_header *c = s->contents, *next; c; c = next) {
            next = c->next;
            if (!live(c))
                continue;
            if (c->type == TYPE_INCLUDE) {
                delete_object(c);
            } else if (c->type == TYPE_SEGMENT && streaming) {
                auto *sub = reinterpret_cast<tt_segment *>(c);
                if (worth_flushing(sub))
                    below.push_back(sub);
            }
        }
        // Subsegments are flushed in list order, each before the next.
        work.insert(work.end(), below.rbegin(), below.rend());
    }
}

/* Moves a chain of objects to the end of a list, giving them a new owner. */
/* Appends `chain` at the end of the list that `tail` points into (the
 * list's head cell or any later next link), giving its records `owner`;
 * answers the last next link of the list, for the next append to start
 * from, so that folding a long chain stays linear. */
tt_object_header **append_chain(tt_object_header **tail, tt_object_header *chain, tt_object_header *owner)
{
    while (*tail)
        tail = &(*tail)->next;
    *tail = chain;
    if (chain)
        chain->back = tail;
    for (tt_object_header *o = chain; o; o = o->next) {
        o->owner = owner;
        tail = &o->next;
    }
    return tail;
}

} // namespace

/* ---- the deletion core ---- */

void delete_object(tt_object_header *object)
{
    tt_world *world = _TOLVAR;
    if (!object || !world)
        return;
    note_naming_object(object->type);
    ++world->update_suppression;
    if (object->type >= TYPE_LODS) {
        object->flags |= OBJECT_DELETED;
        detach_object(object);
        unlink_listed_object(object);
        release_reference(object);
    } else {
        const int type = object->type;
        if (is_geometry_type(type) && type != TYPE_STRING_CURSOR && object->owner)
            leave_type_table(object);
        tt_object_header **old_cell = object->back;
        unlink_listed_object(object);
        tt_object_header *chain = object;
        object->back = &chain;
        object->change_flags |= CHANGED_BELOW;
        tt_object_header *owner = object->owner;
        if (owner && (owner->type == TYPE_SEGMENT || is_geometry_type(owner->type)))
            mark(owner, CHANGED_BELOW);
        if (is_attribute_type(type))
            delete_attribute_chain(chain, false);
        else if (type == TYPE_INCLUDE || type == TYPE_SEGMENT)
            delete_contents_chain(chain);
        else
            delete_geometry_chain(chain);
        if (chain == object) {
            // Not new: it stays where it was, flagged deleted, until the
            // next update releases it.
            object->back = nullptr;
            object->next = nullptr;
            object->flags |= OBJECT_DELETED;
            if (old_cell)
                link_object_at(old_cell, object);
        }
    }
    --world->update_suppression;
}

void delete_geometry_chain(tt_object_header *first)
{
    for (tt_object_header *item = first, *next; item; item = next) {
        next = item->next;
        if (!begin_deletion(item))
            continue;
        tt_segment *segment = as_segment(item->owner);

        tt_geometry *geometry = as_geometry(item);
        for (tt_object_header *a = geometry->attributes, *after; a; a = after) {
            after = a->next;
            if (a->type != TYPE_COLOR || !live(a))
                continue;
            if (segment && core_hooks.store.color_counts_transparency &&
                core_hooks.store.color_counts_transparency(a))
                subtract_transparency_count(1, segment);
            delete_object(a);
        }

        switch (item->type) {
        case TYPE_CUTTING_PLANE:
            if (segment)
                subtract_cutting_plane_count(1, segment);
            break;
        case TYPE_LIGHT:
            if (segment)
                subtract_light_count(1, segment);
            break;
        case TYPE_SHELL:
        case TYPE_MESH:
            release_display_lists(item, nullptr, false);
            break;
        case TYPE_IMAGE:
            if (core_hooks.deletion.image_deleted)
                core_hooks.deletion.image_deleted(item);
            break;
        case TYPE_TEXT:
            if (core_hooks.deletion.text_deleted)
                core_hooks.deletion.text_deleted(item);
            break;
        case TYPE_STRING_CURSOR:
            if (core_hooks.deletion.string_cursor_deleted)
                core_hooks.deletion.string_cursor_deleted(item);
            break;
        default:
            break;
        }

        if (is_new(item) || item->type == TYPE_STRING_CURSOR || !segment) {
            release_at_once(item);
        } else {
            unlink_listed_object(item);
            link_object_at(&segment->deleted_geometry, item);
        }
    }
}

void delete_attribute_chain(tt_object_header *first, bool keep_windows)
{
    for (tt_object_header *a = first, *next; a; a = next) {
        next = a->next;
        if (a->flags & OBJECT_DELETED)
            continue;
        if (!(a->type == TYPE_WINDOW && keep_windows))
            a->flags |= OBJECT_DELETED;
        tt_segment *owner = as_segment(a->owner);
        if (a->type == TYPE_STYLE) {
            tt_segment *source = core_hooks.store.style_source ? core_hooks.store.style_source(a) : nullptr;
            if (source && owner &&
                !(source->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER | SEGMENT_HEURISTICS_A |
                                           SEGMENT_HEURISTICS_B)) &&
                source->transparency_count > 0)
                subtract_transparency_count(source->transparency_count, owner);
            drop_user_key(a);
            leave_target_referrers(a);
            if (owner && live(&owner->header) &&
                (owner->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HEURISTICS_A)))
                rederive_window_flags_of(owner);
        } else if (a->type == TYPE_DRIVER) {
            if (core_hooks.deletion.driver_started && core_hooks.deletion.driver_started(a)) {
                if (owner) {
                    release_display_lists_in_subtree(&owner->header, a);
                    free_driver_cache_records(&owner->header);
                }
                if (core_hooks.deletion.stop_driver)
                    core_hooks.deletion.stop_driver(a);
            }
            if (core_hooks.deletion.driver_deleted)
                core_hooks.deletion.driver_deleted(a);
            if (a->owner)
                a->owner->flags &= static_cast<uint8_t>(~(OBJECT_DRIVER_MARK | OBJECT_TRACKS_BOUNDS));
        }
        if (is_new(a))
            release_at_once(a);
    }
}

namespace {

/* A segment whose contents are being deleted: what is left to do once
 * they are gone, and where its own chain goes on. */
struct tt_contents_frame {
    tt_segment *segment;
    tt_object_header *next;  // the item after it in its owner's chain
    uint32_t kept;           // its window and driver flags, set again after its contents
};

/* Starts the deletion of one include or segment of a contents chain:
 * everything but the segment's own contents and what waits for them. */
void begin_contents_item(tt_object_header *item)
{
    tt_segment *owner = as_segment(item->owner);
    if (owner)
        name_index_remove(owner, item);

    if (item->type == TYPE_INCLUDE) {
        auto *include = reinterpret_cast<tt_include *>(item);
        flag_instances_deleted(include->instances);
        tt_segment *target = include_target(item);
        if (target && owner && live(&owner->header)) {
            subtract_carried_counts(owner, target, true, true);
            include_removal_mark(owner, target);
        } else if (target && owner && !(target->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER))) {
            // The includer goes too. Its shadow and transparency
            // counters leave its owner whole further on, but lights
            // and cutting planes leave only with the geometry that
            // holds them: those the include carried must leave here,
            // or every ancestor would keep counting them.
            if (target->light_count > 0)
                subtract_light_count(target->light_count, owner);
            if (target->cutting_plane_count > 0)
                subtract_cutting_plane_count(target->cutting_plane_count, owner);
        }
        leave_target_referrers(item);
        return;
    }
    if (item->type != TYPE_SEGMENT)
        return;

    auto *g = reinterpret_cast<tt_segment *>(item);
    cut_streaming_chain(owner, g);
    flag_instances_deleted(g->instances);
    delete_geometry_chain(g->geometry);

    if (g->attributes) {
        for (tt_object_header *r = g->referrers; r; r = next_referrer(r))
            if (r->type == TYPE_STYLE && live(r) && live(r->owner))
                if (tt_segment *styled = as_segment(r->owner))
                    remove_style_effects(styled, r);
        if (g->segment_flags & SEGMENT_HAS_WINDOW)
            mark_window_region(g, MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN);
        if (g->segment_flags & (SEGMENT_HAS_DRIVER | SEGMENT_LIGHTS_STATE))
            delete_attribute_chain(g->attributes, true);
    }

    for (tt_object_header *r = g->referrers; r; r = next_referrer(r)) {
        if (!live(r))
            continue;
        r->change_flags |= CHANGED_BELOW;
        r->flags |= OBJECT_DELETED;
        tt_segment *referrer_owner = as_segment(r->owner);
        if (!referrer_owner || !live(&referrer_owner->header))
            continue;
        const bool include = r->type == TYPE_INCLUDE;
        subtract_carried_counts(referrer_owner, g, false, include);
        drop_user_key(r);
        if (include) {
            flag_instances_deleted(reinterpret_cast<tt_include *>(r)->instances);
            name_index_remove(referrer_owner, r);
            include_removal_mark(referrer_owner, g);
        } else if (g->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HEURISTICS_A)) {
            rederive_window_flags_of(referrer_owner);
        }
    }

    // Style references of a deleted segment no longer count for
    // their sources.
    for (tt_object_header *a = g->attributes; a; a = a->next)
        if (a->type == TYPE_STYLE)
            leave_target_referrers(a);
}

/* Ends the deletion of a segment once its contents are gone: its counters
 * leave its owner, and a new segment goes at once. */
void finish_segment(tt_segment *g, uint32_t kept)
{
    tt_segment *owner = as_segment(g->header.owner);
    g->segment_flags |= kept;
    if (!kept && owner) {
        if (g->simple_shadow_count > 0)
            subtract_shadow_count(g->simple_shadow_count, owner);
        if (!quick_move_flags(g->segment_flags) && g->transparency_count > 0)
            subtract_transparency_count(g->transparency_count, owner);
    }
    g->segment_flags &= ~(SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER);
    if (is_new(&g->header))
        release_at_once(&g->header);
}

} // namespace

void delete_contents_chain(tt_object_header *first)
{
    // A tree read from outside may nest as deep as its file allows: the
    // segments whose contents are under way are kept on a heap stack, so
    // the depth of a tree costs memory in proportion, never call stack.
    // Each segment is finished after its contents, as a recursive walk
    // would finish it.
    std::vector<tt_contents_frame> open;
    tt_object_header *item = first;
    for (;;) {
        if (!item) {
            if (open.empty())
                return;
            const tt_contents_frame frame = open.back();
            open.pop_back();
            finish_segment(frame.segment, frame.kept);
            item = frame.next;
            continue;
        }
        tt_object_header *next = item->next;
        if (!begin_deletion(item)) {
            item = next;
            continue;
        }
        begin_contents_item(item);
        if (item->type == TYPE_SEGMENT) {
            auto *g = reinterpret_cast<tt_segment *>(item);
            open.push_back({g, next, g->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER)});
            item = g->contents;
            continue;
        }
        if (is_new(item))
            release_at_once(item);
        item = next;
    }
}

bool delete_segment_checked(tt_segment *segment)
{
    tt_world *world = _TOLVAR;
    if (!world || !segment || !live(&segment->header))
        return false;
    // The root lives until the system is reset: the system record points
    // at it.
    if (segment == world->root || !as_segment(segment->header.owner))
        return false;
    if (segment_open_in_any_thread(segment))
        return false;
    ++world->update_suppression;
    if (!is_new(&segment->header)) {
        tt_segment *parent = as_segment(segment->header.owner);
        const uint32_t f = segment->segment_flags;
        if ((f & SEGMENT_HEURISTICS_A) && ((segment->contains & CONTAINS_ANY_BUT_PLANES) || (f & SEGMENT_HAS_WINDOW)))
            mark(&parent->header, MARK_REDRAW | CHANGED_HEURISTIC);
        else if (f & SEGMENT_HAS_WINDOW)
            mark_window_region(segment, MARK_WINDOW_AREA | CHANGED_HEURISTIC);
        else
            mark(&parent->header, contents_removal_bits(segment));
    }
    delete_object(&segment->header);
    --world->update_suppression;
    return true;
}

void remove_style_effects(tt_segment *segment, tt_object_header *style_reference)
{
    if (segment && core_hooks.store.style_removed)
        core_hooks.store.style_removed(segment, style_reference);
}

/* ---- flushing ---- */

int32_t flush_segment_callback(tt_segment *segment, void *)
{
    tt_world *world = _TOLVAR;
    if (!world || !segment)
        return 0;
    ++world->update_suppression;
    if (worth_flushing(segment) && !open_geometry_in(segment)) {
        mark(&segment->header, (segment->contains & CONTAINS_FACES)
                                   ? MARK_REMOVED_ITEMS | MARK_MOVED | CHANGED_LIGHTING
                                   : MARK_REMOVED_ITEMS | CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION);
        flush_segment_contents(segment);
    }
    --world->update_suppression;
    return 0;
}

tt_segment *flush_segment_contents(tt_segment *segment)
{
    if (!segment)
        return segment;
    const bool streaming = (segment->segment_flags & SEGMENT_STREAMING) != 0;
    flush_tree(segment, streaming);
    if (streaming && segment->contents)
        merge_streaming_chain(segment);
    return segment;
}

void merge_streaming_chain(tt_segment *segment)
{
    tt_thread_context *context = current_context();
    for (tt_object_header *e = context ? context->open_top : nullptr; e && e->open_kind != OPEN_NOTHING; e = e->next) {
        if (e->open_kind != OPEN_SEGMENT || reinterpret_cast<tt_open_list *>(e)->segment != &segment->header ||
            e->opened == &segment->header)
            continue;
        add_reference(&segment->header);
        tt_object_header *old = e->opened;
        e->opened = &segment->header;
        release_reference(old);
    }

    // Collapse the chain: each nested streaming segment gives its
    // attributes, contents and deleted geometry to the segment and goes.
    tt_object_header **attribute_tail = &segment->attributes;
    for (;;) {
        tt_object_header *q_item = nullptr;
        for (tt_object_header *c = segment->contents; c; c = c->next)
            if (c->type == TYPE_SEGMENT && live(c)) {
                q_item = c;
                break;
            }
        if (!q_item)
            break;
        auto *q = reinterpret_cast<tt_segment *>(q_item);
        tt_object_header **place = q_item->back;
        name_index_remove(segment, q_item);
        unlink_listed_object(q_item);

        tt_object_header *attributes = q->attributes;
        q->attributes = nullptr;
        attribute_tail = append_chain(attribute_tail, attributes, &segment->header);

        tt_object_header *contents = q->contents;
        q->contents = nullptr;
        if (contents) {
            // Its subsegments move up one level.
            note_segment_moved();
            tt_object_header *last = contents;
            for (tt_object_header *o = contents; o; o = o->next) {
                o->owner = &segment->header;
                last = o;
            }
            last->next = *place;
            if (*place)
                (*place)->back = &last->next;
            *place = contents;
            contents->back = place;
        }

        tt_object_header *deleted = q->deleted_geometry;
        q->deleted_geometry = nullptr;
        for (tt_object_header *d = deleted, *next; d; d = next) {
            next = d->next;
            d->owner = &segment->header;
            d->next = nullptr;
            d->back = nullptr;
            link_object_at(&segment->deleted_geometry, d);
        }

        q_item->flags |= OBJECT_DELETED;
        detach_object(q_item);
        release_reference(q_item);
    }

    // Merge the attributes by type: later settings win, style references
    // stay in order first, deleted records stay beside their type.
    std::vector<tt_object_header *> styles;
    std::vector<tt_object_header *> deleted[LAST_ATTRIBUTE_TYPE + 1];
    tt_object_header *kept[LAST_ATTRIBUTE_TYPE + 1] = {};
    for (tt_object_header *a = segment->attributes, *next; a; a = next) {
        next = a->next;
        a->next = nullptr;
        a->back = nullptr;
        a->owner = &segment->header;
        const int type = a->type <= LAST_ATTRIBUTE_TYPE ? a->type : LAST_ATTRIBUTE_TYPE;
        if (a->type == TYPE_STYLE) {
            styles.push_back(a);
        } else if (!live(a)) {
            deleted[type].push_back(a);
        } else if (tt_object_header *earlier = kept[type]) {
            tt_object_header *dropped = earlier;
            if (type == TYPE_STREAMING_MODE) {
                dropped = a;  // the segment's own record stays
            } else {
                if (core_hooks.deletion.merge_attribute_records)
                    core_hooks.deletion.merge_attribute_records(earlier, a);
                kept[type] = a;
            }
            dropped->flags |= OBJECT_DELETED;
            release_reference(dropped);
        } else {
            kept[type] = a;
        }
    }
    segment->attributes = nullptr;
    tt_object_header **tail = &segment->attributes;
    auto append = [&tail](tt_object_header *a) {
        link_object_at(tail, a);
        tail = &a->next;
    };
    for (tt_object_header *s : styles)
        append(s);
    for (int type = 1; type <= LAST_ATTRIBUTE_TYPE; ++type) {
        for (tt_object_header *d : deleted[type])
            append(d);
        if (kept[type])
            append(kept[type]);
    }
    if (tt_object_header *record = kept[TYPE_STREAMING_MODE])
        reinterpret_cast<tt_streaming_mode *>(record)->current = segment;
}

/* ---- caches ---- */

namespace {

/* The segments a walk has reached: a set of addresses in one open-addressed
 * table, doubled when half full. A walk of a whole scene reaches every
 * segment once, hundreds of thousands of them; a node per member, as a
 * standard set keeps, would cost an allocation each. */
class segment_set {
public:
    /* Adds s; false when it was there already. */
    bool insert(const tt_segment *s)
    {
        if (2 * (count_ + 1) > slots_.size())
            grow();
        if (place(slots_, s)) {
            ++count_;
            return true;
        }
        return false;
    }

private:
    static size_t slot_of(const tt_segment *s, size_t mask)
    {
        // Records are 8-byte aligned: the low bits say nothing.
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s) >> 3);
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & mask;
    }
    static bool place(std::vector<const tt_segment *> &slots, const tt_segment *s)
    {
        size_t const mask = slots.size() - 1;
        for (size_t at = slot_of(s, mask);; at = (at + 1) & mask) {
            if (slots[at] == s)
                return false;
            if (!slots[at]) {
                slots[at] = s;
                return true;
            }
        }
    }
    void grow()
    {
        std::vector<const tt_segment *> larger(slots_.empty() ? 64 : 2 * slots_.size(), nullptr);
        for (const tt_segment *s : slots_)
            if (s)
                place(larger, s);
        slots_.swap(larger);
    }

    std::vector<const tt_segment *> slots_;
    size_t count_ = 0;
};

/* Whether an include, live or deleted, names the segment, or instances
 * stand for it (an include made by copying holds one in its place). */
bool named_by_include(const tt_segment *s)
{
    if (s->instances)
        return true;
    for (tt_object_header *r = s->referrers; r; r = next_referrer(r))
        if (r->type == TYPE_INCLUDE)
            return true;
    return false;
}

} // namespace

void free_driver_cache_records(tt_object_header *item)
{
    const tt_detach_hooks *hooks = &core_hooks.detach;
    if (!hooks->free_driver_cache_record || !item)
        return;
    // A segment's records go at its first visit: a segment reached again
    // through another include, or round an include cycle (which can be made
    // with sanity checking off), is not walked a second time.
    // Only a segment that some include names can be reached twice: the
    // others are reached once, through their owner's contents, and are not
    // kept in the set (a closing document's walk meets every segment of it).
    std::vector<tt_object_header *> work{item};
    segment_set visited;
    while (!work.empty()) {
        tt_object_header *o = work.back();
        work.pop_back();
        if (o->type == TYPE_INCLUDE || o->type == TYPE_INSTANCE)
            hooks->free_driver_cache_record(o);
        tt_segment *s = include_target(o);
        if (!s || (named_by_include(s) && !visited.insert(s)))
            continue;
        hooks->free_driver_cache_record(&s->header);
        for (tt_object_header *c = s->contents; c; c = c->next)
            work.push_back(c);
    }
}

void release_display_lists(tt_object_header *item, tt_object_header *driver, bool follow_chain)
{
    for (; item; item = follow_chain ? item->next : nullptr) {
        if (core_hooks.deletion.release_item_display_lists &&
            (item->type == TYPE_SHELL || item->type == TYPE_MESH || item->type == TYPE_IMAGE))
            core_hooks.deletion.release_item_display_lists(item, driver);
        if (!follow_chain)
            break;
    }
}

void release_display_lists_in_subtree(tt_object_header *item, tt_object_header *driver)
{
    std::vector<tt_object_header *> work{item};
    while (!work.empty()) {
        tt_segment *s = include_target(work.back());
        work.pop_back();
        if (!s)
            continue;
        if (core_hooks.deletion.release_segment_display_lists)
            core_hooks.deletion.release_segment_display_lists(s, driver);
        release_display_lists(s->geometry, driver, true);
        for (tt_object_header *c = s->contents; c; c = c->next)
            work.push_back(c);
    }
}

void set_deletion_hooks(const tt_deletion_hooks *hooks) { core_hooks.deletion = hooks ? *hooks : tt_deletion_hooks{}; }

void run_continuous_update_if_due()
{
    tt_world *world = _TOLVAR;
    if (world && world->update_suppression == 0)
        continuous_update_step();
}

/* ---- entry points ---- */

void delete_keyed_object(tt_object_header *object)
{
    tt_world *world = _TOLVAR;
    if (!world || !object || !live(object))
        return;
    const int type = object->type;
    if (type == TYPE_SEGMENT) {
        delete_segment_checked(reinterpret_cast<tt_segment *>(object));
    } else if (type == TYPE_DISPLAY_LIST) {
        delete_object(object);
    } else if (type <= TYPE_INCLUDE && object->owner) {
        // Segments, geometry, includes, style references and other
        // attributes are the objects callers delete by key; records
        // the system keeps for itself (open entries, definitions) are
        // not taken.
        if (is_geometry_type(type) && geometry_open_anywhere(object))
            return;
        ++world->update_suppression;
        tt_segment *holder = holding_segment(object);
        if (holder && core_hooks.deletion.mark_display_lists_stale)
            core_hooks.deletion.mark_display_lists_stale(holder);
        if (is_new(object) || !holder) {
            delete_object(object);
        } else if (type == TYPE_INCLUDE) {
            tt_segment *target = include_target(object);
            if (!as_segment(object->owner) || !target || is_new(&target->header)) {
                delete_object(object);
            } else {
                const uint32_t f = target->segment_flags;
                if (f & SEGMENT_HEURISTICS_A)
                    mark(&holder->header,
                         (!(target->contains & CONTAINS_ANY_CONTENT) && !(f & SEGMENT_HAS_WINDOW))
                             ? CHANGED_BELOW
                             : MARK_REDRAW | CHANGED_HEURISTIC);
                else if (f & SEGMENT_HAS_WINDOW)
                    mark_window_region(target, MARK_ITEMS_REBUILD | CHANGED_OVERDRAWN);
                else
                    mark(&holder->header, contents_removal_bits(target));
                delete_object(object);
            }
        } else if (type == TYPE_STYLE) {
            const int32_t before = holder->transparency_count;
            remove_style_effects(holder, object);
            const int32_t difference = holder->transparency_count - before;
            if (difference != 0)
                add_transparency_count(holder, -difference);
            delete_object(object);
        } else {
            uint32_t bits = MARK_REMOVED_ITEMS | CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION;
            if (type == TYPE_CUTTING_PLANE)
                bits = MARK_REMOVED_ITEMS | CHANGED_LIGHTING | CHANGED_CUT_GEOMETRY | CHANGED_RENDITION |
                       CHANGED_TRANSFORM;
            else if ((type >= TYPE_SHELL && type <= TYPE_CIRCLE) || type == TYPE_ELLIPSE)
                bits = MARK_REMOVED_ITEMS | MARK_MOVED | CHANGED_LIGHTING;
            mark(&holder->header, bits);
            delete_object(object);
        }
        --world->update_suppression;
    }
}

TC_API void TC_Delete_By_Key(TC_Key key)
{
    enter_routine("Delete_By_Key");
    {
        tt_exclusive_database_section lock;
        if (!lock.refused())
            delete_keyed_object(find_object_by_key(nullptr, key));
    }
    run_continuous_update_if_due();
}

namespace {

/* The frame of the pathname entries: the step runs on every matching
 * segment under the database lock, and the continuous update waits until
 * the lock is left. */
void run_on_matching_segments(const char *routine_name, const char *pathname, tt_segment_routine step)
{
    enter_routine(routine_name);
    {
        tt_exclusive_database_section lock;
        if (!lock.refused())
            for_each_matching_segment(pathname, step, nullptr);
    }
    run_continuous_update_if_due();
}

} // namespace

TC_API void TC_Delete_Segment(const char *pathname)
{
    run_on_matching_segments("Delete_Segment", pathname, delete_segment_step);
}

TC_API void TC_Flush_Geometry(const char *pathname)
{
    run_on_matching_segments("Flush_Geometry", pathname, flush_segment_callback);
}

TC_API void TC_Flush_Segment(const char *pathname)
{
    run_on_matching_segments("Flush_Segment (Obsolete)", pathname, flush_segment_callback);
}
