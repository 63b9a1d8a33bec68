/*
 * copy.cpp - copying segment trees: the entry points TC_Copy_Segment,
 * TC_KCopy_Segment and TC_Copy_Segment_With_Mapping, the per-segment step
 * at a destination, the body copy (bound, attributes, geometry, includes,
 * subsegments), the attribute-chain and geometry-item copies built on the
 * per-type rules of the hook table, and the key mapping.
 *
 * Trees are copied with a work list rather than by recursion, so a deep
 * tree does not deepen the call stack. Key mappings are short (a few keys
 * the caller wants to follow), so each copy scans the mapping once.
 */
#include "database/copy.h"

#include <utility>
#include <vector>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/condition_expressions.h"
#include "database/delete.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/move.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "database/missing_geometry.h"
#include "runtime/world.h"

namespace {

/* Marks of a finished copy: it holds faces; anything else. */
constexpr uint32_t COPY_MARK_FACES = 0x1B4919F;
constexpr uint32_t COPY_MARK_OTHER = 0xA4119F;

/* ---- keys ---- */

void apply_mapping(tt_key_mapping *mapping, const tt_object_header *source, const tt_object_header *copy)
{
    if (!mapping || !mapping->old_keys || !mapping->new_keys)
        return;
    for (int32_t i = 0; i < mapping->count; ++i)
        if (mapping->old_keys[i] == source->key || mapping->old_keys[i] == source->internal_key)
            mapping->new_keys[i] = copy->internal_key;
}

/* The user key a copy of `source` keeps: one above 0 that the source holds
 * in its own owner's scope; else -1. */
TC_Key kept_user_key(tt_object_header *source)
{
    if (source->key <= 0 || !source->owner)
        return NO_KEY;
    return key_used_in_owner_scope(source->owner, source) ? source->key : NO_KEY;
}

/* Enters a kept key for a copy whose owner is set. */
void give_kept_key(tt_object_header *copy, TC_Key key)
{
    if (key > 0)
        insert_user_key(copy, key, true);
}

/* The header every copy receives (after its rule made the record). */
void fill_copy_header(tt_object_header *copy, const tt_object_header *source, tt_object_header *owner)
{
    init_object_header(copy, source->type, owner);
    copy->flags = source->flags;
    copy->change_flags = COPY_CHANGES;
    copy->previous_changes = 0;
}

/* ---- attributes ---- */

tt_object_header *copy_streaming_mode(const tt_object_header *source, tt_object_header *owner)
{
    auto *copy = static_cast<tt_streaming_mode *>(pool_alloc_zeroed(sizeof(tt_streaming_mode)));
    fill_copy_header(&copy->header, source, owner);
    copy->on = reinterpret_cast<const tt_streaming_mode *>(source)->on;
    // The current streaming segment is the copy's own until a copied
    // streaming chain names its innermost segment (set_streaming_target).
    copy->current = as_segment(owner);
    return &copy->header;
}

/* ---- streaming ---- */

/* A copied streaming segment without contents becomes the current
 * streaming segment of the topmost segment of its unbroken streaming
 * chain, and the calling thread's entries that open that segment insert
 * into it. */
void set_streaming_target(tt_segment *copy)
{
    tt_segment *top = nullptr;
    for (tt_segment *s = copy; s && (s->segment_flags & SEGMENT_STREAMING); s = as_segment(s->header.owner))
        top = s;
    if (!top)
        return;
    if (tt_streaming_mode *mode = streaming_mode_of(top))
        mode->current = copy;
    tt_thread_context *context = current_context();
    for (tt_object_header *e = context ? context->open_top : nullptr; e && e->open_kind != OPEN_NOTHING; e = e->next) {
        if (e->open_kind != OPEN_SEGMENT || reinterpret_cast<tt_open_list *>(e)->segment != &top->header ||
            e->opened == &copy->header)
            continue;
        add_reference(&copy->header);
        tt_object_header *old = e->opened;
        e->opened = &copy->header;
        release_reference(old);
    }
}

/* ---- the body ---- */

bool holds_anything(const tt_segment *segment)
{
    for (const tt_object_header *a = segment->attributes; a; a = a->next)
        if (live(a))
            return true;
    for (const tt_object_header *g = segment->geometry; g; g = g->next)
        if (live(g))
            return true;
    for (const tt_object_header *c = segment->contents; c; c = c->next)
        if (live(c))
            return true;
    return false;
}

bool has_live_contents(const tt_segment *segment)
{
    for (const tt_object_header *c = segment->contents; c; c = c->next)
        if (live(c))
            return true;
    return false;
}

/* Copies, links and counts the live geometry of `source` into `copy`. */
void copy_geometry_list(tt_segment *source, tt_segment *copy, tt_key_mapping *mapping)
{
    // Within one type the item linked last comes first, so the ordinary
    // items are linked from the last to the first; front items keep their
    // order at the end.
    std::vector<tt_object_header *> ordinary;
    std::vector<tt_object_header *> front;
    for (tt_object_header *g = source->geometry; g; g = g->next) {
        if (!live(g))
            continue;
        ((g->flags & OBJECT_FRONT) ? front : ordinary).push_back(g);
    }
    auto copy_one = [&](tt_object_header *g, bool at_front) {
        tt_object_header *made = copy_geometry_item(g, &copy->header);
        if (!made)
            return;
        apply_mapping(mapping, g, made);
        if (at_front)
            append_front_geometry(copy, made);
        else
            link_geometry_by_type(copy, made);
        if (made->type == TYPE_CUTTING_PLANE)
            add_cutting_plane_count(copy, 1);
        else if (made->type == TYPE_LIGHT)
            add_light_count(copy, 1);
        give_kept_key(made, kept_user_key(g));
    };
    for (auto it = ordinary.rbegin(); it != ordinary.rend(); ++it)
        copy_one(*it, false);
    for (tt_object_header *g : front)
        copy_one(g, true);
}

/* A new include in `copy` of what `source` includes, appended at `cell`. */
tt_include *copy_include(tt_include *source, tt_segment *copy, tt_object_header **cell)
{
    tt_segment *target = include_target(&source->header);
    if (!target)
        return nullptr;
    auto *include = reinterpret_cast<tt_include *>(new_object(sizeof(tt_include), TYPE_INCLUDE, &copy->header));
    include->header.flags = source->header.flags;
    include->header.change_flags = COPY_CHANGES;
    include->priority = source->priority;
    add_reference(&target->header);
    include->included = &target->header;
    include->referrer_next = target->referrers;
    include->referrer_back = &target->referrers;
    if (target->referrers)
        reinterpret_cast<tt_include *>(target->referrers)->referrer_back = &include->referrer_next;
    target->referrers = &include->header;
    if (source->conditions && source->conditions->count > 0) {
        include->conditions = static_cast<tt_condition_list *>(pool_alloc_zeroed(sizeof(tt_condition_list)));
        copy_condition_list(source->conditions, include->conditions);
    }
    link_object_at(cell, &include->header);
    if (!(target->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER))) {
        if (target->light_count > 0)
            add_light_count(copy, target->light_count);
        if (target->cutting_plane_count > 0)
            add_cutting_plane_count(copy, target->cutting_plane_count);
        if (target->simple_shadow_count > 0)
            add_shadow_count(copy, target->simple_shadow_count);
        if (target->transparency_count > 0 &&
            !(target->segment_flags & (SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B)))
            add_transparency_count(copy, target->transparency_count);
    }
    return include;
}

/* A new subsegment of `copy` standing for `source`, appended at `cell`;
 * its body is copied later. */
tt_segment *copy_subsegment_record(tt_segment *source, tt_segment *copy, tt_object_header **cell)
{
    auto *made = reinterpret_cast<tt_segment *>(new_object(sizeof(tt_segment), TYPE_SEGMENT, &copy->header));
    made->header.flags = source->header.flags;
    made->header.change_flags = COPY_CHANGES;
    made->segment_flags = source->segment_flags;
    made->contains = source->contains;
    made->priority = source->priority;
    if (source->name.length > 0) {
        made->name = make_counted_text(source->name.text, source->name.length);
        made->name_hash = segment_name_hash(made->name);
    }
    link_object_at(cell, &made->header);
    made->lods = copy_levels_of_detail(source->lods, &made->header, &made->lods);
    return made;
}

/* Copies the body of `source` into `copy` and, through a work list, the
 * bodies of every subsegment it copies. */
void copy_segment_body(tt_segment *top_source, tt_segment *top_copy, tt_key_mapping *mapping)
{
    std::vector<std::pair<tt_segment *, tt_segment *>> work{{top_source, top_copy}};
    while (!work.empty()) {
        auto [source, copy] = work.back();
        work.pop_back();
        if (source->bounds && !copy->bounds)
            copy->bounds = new_bounding_volume(source->bounds);
        if (source->geometry_bounds && !copy->geometry_bounds)
            copy->geometry_bounds = new_bounding_volume(source->geometry_bounds);

        if (tt_object_header *chain = copy_attribute_chain(source->attributes, &copy->header, true, mapping))
            link_copied_chain(&copy->attributes, chain);

        if ((copy->segment_flags & SEGMENT_STREAMING) && !has_live_contents(source))
            set_streaming_target(copy);

        copy_geometry_list(source, copy, mapping);

        tt_object_header **cell = &copy->contents;
        while (*cell)
            cell = &(*cell)->next;
        std::vector<std::pair<tt_segment *, tt_segment *>> children;
        for (tt_object_header *item = source->contents; item; item = item->next) {
            if (!live(item))
                continue;
            tt_object_header *made = nullptr;
            if (item->type == TYPE_INCLUDE) {
                made = reinterpret_cast<tt_object_header *>(
                    copy_include(reinterpret_cast<tt_include *>(item), copy, cell));
            } else if (item->type == TYPE_SEGMENT) {
                auto *sub = reinterpret_cast<tt_segment *>(item);
                if (sub->segment_flags & SEGMENT_COPY_IN_PROGRESS)
                    continue;
                tt_segment *made_segment = copy_subsegment_record(sub, copy, cell);
                made = &made_segment->header;
                children.emplace_back(sub, made_segment);
            }
            if (!made)
                continue;
            cell = &made->next;
            apply_mapping(mapping, item, made);
            give_kept_key(made, kept_user_key(item));
        }
        // Children in reverse, so that they are copied in contents order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            work.push_back(*it);
    }
}

/* ---- the per-segment step ---- */

struct copy_request {
    tt_key_mapping *mapping;
};

/* An empty target name for copies into the open segment. */
const tt_counted_text no_name{nullptr, 0};

int32_t copy_segment_callback(tt_segment *source, tt_segment *containing, tt_object_header *after,
                              tt_object_header *, const tt_counted_text *new_name, int32_t exists, void *data)
{
    auto *request = static_cast<copy_request *>(data);
    if (!source || !containing || (containing->segment_flags & SEGMENT_STREAMING))
        return NO_KEY;
    if (!new_name && &containing->header == source->header.owner)
        return source->header.key;

    const tt_counted_text &name = new_name ? *new_name : source->name;
    const TC_Key kept = kept_user_key(&source->header);
    tt_segment *copy = nullptr;
    bool made = false;
    if (exists) {
        if (name.length == 0)
            return NO_KEY;  // a nameless destination cannot be told apart
        tt_object_header **link = nullptr;
        tt_object_header *examined = nullptr;
        copy = find_subsegment_place(containing, name, &link, &examined);
        if (!copy || copy == source || holds_anything(copy))
            return NO_KEY;
    } else {
        if (kept > 0 && key_used_in_owner_scope(&containing->header, &source->header))
            return NO_KEY;
        tt_object_header **link = after ? &after->next : &containing->contents;
        copy = make_segment(link, &name, after, containing, false);
        made = true;
    }
    if (made)
        give_kept_key(&copy->header, kept);
    apply_mapping(request->mapping, &source->header, &copy->header);

    // The flags word is the source's from the start, so that counters
    // raised by the body stop at a copied window or driver as they do at
    // the source.
    copy->segment_flags = source->segment_flags | SEGMENT_COPY_IN_PROGRESS;
    if (!copy->lods)
        copy->lods = copy_levels_of_detail(source->lods, &copy->header, &copy->lods);
    copy_segment_body(source, copy, request->mapping);
    if (made)
        extend_instances_for_new_segment(after, containing, copy);

    const uint32_t gained = source->contains & ~copy->contains;
    if (gained)
        propagate_contains_flags(copy, gained);
    if (copy->bounds)
        propagate_bounding_change(containing, copy->bounds, copy);
    if (copy->segment_flags & SEGMENT_HAS_WINDOW) {
        if (!(containing->contains & CONTAINS_WINDOWS))
            propagate_contains_flags(containing, CONTAINS_WINDOWS);
        bring_contents_item_to_front(&copy->header, nullptr);
    }
    mark_changed_and_update(&copy->header, (copy->contains & CONTAINS_FACES) ? COPY_MARK_FACES : COPY_MARK_OTHER);
    for (tt_object_header *r = copy->referrers; r; r = next_referrer(r))
        if (r->type == TYPE_STYLE && live(r) && core_hooks.store.style_linked)
            core_hooks.store.style_linked(r);
    copy->segment_flags &= ~SEGMENT_COPY_IN_PROGRESS;
    return copy->header.key;
}

struct open_copy_request {
    copy_request request;
    tt_segment *open;
    int32_t result;
};

int32_t copy_into_open_segment(tt_segment *source, void *data)
{
    auto *open = static_cast<open_copy_request *>(data);
    tt_object_header **link = nullptr;
    tt_object_header *after = nullptr;
    find_subsegment_place(open->open, no_name, &link, &after);
    const int32_t key = copy_segment_callback(source, open->open, after, nullptr, &no_name, 0, &open->request);
    if (key != 0)
        open->result = open->result == 0 ? key : NO_KEY;
    return 0;
}

/* What a purge left of a segment's geometry: the kinds it removed, so that
 * a copy of the segment tells the same. The record is the memory purge's
 * own, which sits below the copy code and registers nothing. */
const tt_geometry_copy_registration missing_geometry_copy(TYPE_MISSING_GEOMETRY,
                                                          copy_whole_record<tt_missing_geometry>);

} // namespace

/* ---- rules ---- */

tt_attribute_copier set_attribute_copier(int type, tt_attribute_copier copier)
{
    if (!is_attribute_type(type))
        return nullptr;
    tt_attribute_copier old = core_hooks.attribute_copiers[type];
    core_hooks.attribute_copiers[type] = copier;
    return old;
}

tt_geometry_copier set_geometry_copier(int type, tt_geometry_copier copier)
{
    if (!is_geometry_type(type))
        return nullptr;
    tt_geometry_copier old = core_hooks.geometry_copiers[type - FIRST_GEOMETRY_TYPE];
    core_hooks.geometry_copiers[type - FIRST_GEOMETRY_TYPE] = copier;
    return old;
}

/* ---- chains and items ---- */

tt_object_header *copy_attribute_chain(tt_object_header *first, tt_object_header *owner, bool follow_chain,
                                       tt_key_mapping *mapping)
{
    tt_object_header *head = nullptr;
    tt_object_header **tail = &head;
    for (tt_object_header *a = first; a && is_attribute_type(a->type); a = follow_chain ? a->next : nullptr) {
        if (!live(a))
            continue;
        tt_object_header *copy = nullptr;
        if (a->type == TYPE_STREAMING_MODE) {
            copy = copy_streaming_mode(a, owner);
        } else if (tt_attribute_copier rule = core_hooks.attribute_copiers[a->type]) {
            copy = rule(a, owner);
            if (copy)
                fill_copy_header(copy, a, owner);
        }
        if (!copy)
            continue;
        copy->next = nullptr;
        copy->back = tail == &head ? nullptr : tail;
        *tail = copy;
        tail = &copy->next;
        if (a->type == TYPE_STYLE) {
            apply_mapping(mapping, a, copy);
            give_kept_key(copy, kept_user_key(a));
        }
    }
    return head;
}

void link_copied_chain(tt_object_header **cell, tt_object_header *chain)
{
    if (!cell || !chain)
        return;
    *cell = chain;
    chain->back = cell;
}

namespace {

/* Holds counted by hold_new_copy while the running geometry rule makes its
 * record (rules run one at a time, under the exclusive side of the
 * database lock). */
thread_local uint32_t t_new_copy_holds = 0;

} // namespace

void hold_new_copy()
{
    ++t_new_copy_holds;
}

tt_object_header *copy_geometry_item(tt_object_header *item, tt_object_header *owner)
{
    if (!item || !is_geometry_type(item->type))
        return nullptr;
    tt_geometry_copier rule = core_hooks.geometry_copiers[item->type - FIRST_GEOMETRY_TYPE];
    t_new_copy_holds = 0;
    tt_object_header *copy = rule ? rule(item, owner) : nullptr;
    const uint32_t holds = t_new_copy_holds;
    t_new_copy_holds = 0;
    if (!copy)
        return nullptr;
    fill_copy_header(copy, item, owner);
    copy->reference_count += holds;
    copy->next = nullptr;
    copy->back = nullptr;
    as_geometry(copy)->attributes = nullptr;
    if (tt_object_header *chain = copy_attribute_chain(as_geometry(item)->attributes, copy, true, nullptr))
        link_copied_chain(&as_geometry(copy)->attributes, chain);
    return copy;
}

void carry_kept_user_key(tt_object_header *source, tt_object_header *copy)
{
    if (source && copy && copy->owner)
        give_kept_key(copy, kept_user_key(source));
}

tt_object_header *copy_levels_of_detail(const tt_object_header *lods, tt_object_header *owner,
                                        tt_object_header **cell)
{
    if (!lods || lods->type != TYPE_LODS)
        return nullptr;
    const auto *from = reinterpret_cast<const tt_lods *>(lods);
    auto *copy = reinterpret_cast<tt_lods *>(new_object(sizeof(tt_lods), TYPE_LODS, owner));
    copy->header.back = cell;
    for (int level = 0; level < LOD_LEVEL_LISTS; ++level) {
        tt_object_header **tail = &copy->levels[level];
        for (tt_object_header *item = from->levels[level]; item; item = item->next) {
            if (!live(item))
                continue;
            tt_object_header *made = copy_geometry_item(item, nullptr);
            if (!made)
                continue;
            made->owner = nullptr;
            link_object_at(tail, made);
            tail = &made->next;
        }
    }
    return &copy->header;
}

/* ---- copying segments ---- */

TC_Key copy_segments(tt_key_mapping *mapping, const char *destination, const char *source)
{
    if (mapping && mapping->new_keys)
        for (int32_t i = 0; i < mapping->count; ++i)
            mapping->new_keys[i] = NO_KEY;
    if (!source || !destination)
        return NO_KEY;
    tt_world *world = _TOLVAR;
    if (!world)
        return NO_KEY;
    TC_Key result;
    {
        tt_exclusive_database_section lock;
        if (lock.refused())
            return NO_KEY;
        ++world->update_suppression;
        copy_request request{mapping};
        while (*destination == ' ')
            ++destination;
        if (*destination) {
            result = resolve_containing_segment(source, destination, copy_segment_callback, &request);
        } else {
            tt_thread_context *context = current_context();
            tt_open_list *top = context ? open_top(context) : nullptr;
            tt_segment *open = top && top->header.open_kind == OPEN_SEGMENT ? as_segment(top->header.opened) : nullptr;
            if (!open || (open->segment_flags & SEGMENT_STREAMING)) {
                result = NO_KEY;
            } else {
                open_copy_request into{request, open, 0};
                for_each_matching_segment(source, copy_into_open_segment, &into);
                result = into.result == 0 ? NO_KEY : into.result;
            }
        }
        --world->update_suppression;
    }
    run_continuous_update_if_due();
    return result == 0 ? NO_KEY : result;
}

/* ---- entry points ---- */

TC_API void TC_Copy_Segment(const char *source, const char *destination)
{
    enter_routine("Copy_Segment");
    copy_segments(nullptr, destination, source);
}

TC_API TC_Key TC_KCopy_Segment(const char *source, const char *destination)
{
    enter_routine("KCopy_Segment");
    return copy_segments(nullptr, destination, source);
}

TC_API void TC_Copy_Segment_With_Mapping(const char *source, int32_t count, const TC_Key *old_keys,
                                         TC_Key *new_keys)
{
    enter_routine("Copy_Segment_With_Mapping");
    if (count < 0 || (count > 0 && (!old_keys || !new_keys)))
        return;
    tt_key_mapping mapping{count, old_keys, new_keys};
    copy_segments(&mapping, "./*", source);
}
