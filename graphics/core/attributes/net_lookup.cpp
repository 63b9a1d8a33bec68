/*
 * net_lookup.cpp - local and net attribute lookup: the fold of attribute
 * lists from the root down, with styles, conditions and attribute locks,
 * and the same fold along an explicit key path.
 *
 * Relies on the attribute store (attribute lists, attributes.h), the
 * reader of rendering-options records (reconcile.h's views, for the lock
 * words), the conditions code (active-condition sets and expressions) and
 * the merge routines the attribute types install (hooks.h). Lookups run
 * far more often than attributes change: the fold borrows the nearest
 * record of a type taken whole, allocates one condition set per lookup and
 * keeps the lock state and short key paths on the stack.
 */
#include "attributes/net_lookup.h"

#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/color_elements.h"
#include "attributes/conditions.h"
#include "attributes/matrices.h"
#include "attributes/visibility.h"
#include "database/change_words.h"
#include "database/geometry_records.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace {

/* Style references may nest (a style source styled by another); a cycle is
 * possible with "sanity checking" off, so the walk stops at this depth. */
constexpr int STYLE_FOLD_DEPTH_LIMIT = 64;

/* Key paths this short are converted on the stack. */
constexpr int32_t KEY_PATH_STACK_ENTRIES = 64;

bool foldable_type(int type) { return type >= FIRST_ATTRIBUTE_TYPE && type < TYPE_STREAMING_MODE; }

tt_object_header *with_reference(tt_object_header *record)
{
    if (record)
        add_reference(record);
    return record;
}

/* Whether a record of `type` is skipped under the lock words `l`. */
bool locked_out(int type, const uint32_t *l)
{
    switch (type) {
    case TYPE_COLOR:
        // Targets are locked one by one; a merge routine leaves out the
        // locked ones, and without one any locked target keeps the
        // inherited value whole.
        return !core_hooks.net_merges[type] && l[LOCK_WORD_COLOR] != 0;
    case TYPE_VISIBILITY:
        return !core_hooks.net_merges[type] && l[LOCK_WORD_VISIBILITY] != 0;
    case TYPE_TEXTURE_DEFINITIONS:
    case TYPE_CONDITIONS:
        return false;
    default:
        // The type word holds types 0 to 31; the later types (glyph and
        // line-style definitions, streaming mode) have no lock bit.
        return type < 32 && (l[LOCK_WORD_TYPES] & attribute_type_bit(type)) != 0;
    }
}

/* The rendering-options record's lock words, when it names "attribute
 * lock": answers false when it does not name it. */
bool read_locks(const tt_object_header *record, bool *on, uint32_t *masks, uint32_t *values)
{
    tt_attribute_view view{};
    read_attribute_view(record, &view);
    if (!(view.rendering.group_mask & RO_GROUP_ATTRIBUTE_LOCK))
        return false;
    *on = (view.rendering.group_value & RO_GROUP_ATTRIBUTE_LOCK) != 0;
    std::memcpy(masks, view.rendering.lock_masks, sizeof view.rendering.lock_masks);
    std::memcpy(values, view.rendering.lock_values, sizeof view.rendering.lock_values);
    return true;
}

void merge_into(tt_object_header **net, tt_object_header *local, int type, const uint32_t *locks)
{
    if (tt_net_merge merge = core_hooks.net_merges[type]) {
        *net = merge(*net, local, locks);
        return;
    }
    tt_object_header *previous = *net;
    *net = with_reference(local);
    release_reference(previous);
}

/* The mask transforms of one lookup: its context and whether the
 * perspective scaling is due at the end of the fold. */
struct tt_mask_state {
    const tt_net_context *context;
    bool perspective;
};

/* Whether the fold of `type` applies the mask transforms of a
 * rendering-options record under the lock words `l`. */
bool masks_transforms(int type, const tt_mask_state *mask, const uint32_t *l)
{
    return type == TYPE_MODELLING_MATRIX && mask && mask->context &&
           (mask->context->flags & NET_MASK_TRANSFORMS) && mask->context->camera &&
           !(l[LOCK_WORD_TYPES] & attribute_type_bit(TYPE_RENDERING_OPTIONS));
}

void fold_list(tt_object_header *list, tt_object_header **net, int type, tt_lock_state *locks, uint32_t *conditions,
               int32_t words, int depth, tt_mask_state *mask = nullptr)
{
    tt_lock_state local = *locks;

    for (tt_object_header *r = list; r && r->type <= TYPE_CONDITIONS; r = r->next) {
        if (!live(r))
            continue;
        if (r->type == TYPE_RENDERING_OPTIONS) {
            bool on = false;
            uint32_t masks[LOCK_WORDS], values[LOCK_WORDS];
            if (read_locks(r, &on, masks, values)) {
                if (on) {
                    for (int w = 0; w < LOCK_WORDS; ++w)
                        local.words[w] = (local.words[w] & ~masks[w]) | (values[w] & masks[w]);
                    *locks = local;
                    // A segment's own attributes are not blocked by its own
                    // lock option, nor by ancestor locks on what it names.
                    for (int w = 0; w < LOCK_WORDS; ++w)
                        local.words[w] &= ~masks[w];
                } else {
                    std::memset(locks, 0, sizeof *locks);
                    std::memset(&local, 0, sizeof local);
                }
            }
            if (masks_transforms(type, mask, local.words)) {
                tt_attribute_view view{};
                read_attribute_view(r, &view);
                const tt_rendering_view &v = view.rendering;
                if ((v.group_mask & v.group_value & RO_GROUP_MASK_TRANSFORM) && v.mask_transform_value)
                    apply_mask_transform(net, v.mask_transform_value, mask->context->camera, mask->context->aspect,
                                         &mask->perspective);
            }
        } else if (r->type == TYPE_CONDITIONS) {
            apply_conditions(reinterpret_cast<const tt_conditions *>(r), conditions, words);
        }
    }

    for (tt_object_header *r = list; r && r->type <= type; r = r->next) {
        if (!live(r))
            continue;
        if (r->type == TYPE_STYLE) {
            if (local.words[LOCK_WORD_TYPES] & attribute_type_bit(TYPE_STYLE))
                continue;
            auto *style = reinterpret_cast<tt_style_reference *>(r);
            tt_segment *source = as_segment(style->source);
            if (!source || !source->attributes || depth >= STYLE_FOLD_DEPTH_LIMIT)
                continue;
            if (!evaluate_condition_expression(style->conditions, conditions, words))
                continue;
            fold_list(source->attributes, net, type, locks, conditions, words, depth + 1, mask);
            local = *locks;  // locks set inside the style carry on
        } else if (r->type == type) {
            if (!locked_out(type, local.words))
                merge_into(net, r, type, local.words);
        }
    }
}

tt_segment *insertion_target(tt_open_list *entry)
{
    return as_segment(entry->header.opened);
}

/* Folds the segments from the root down to `segment` (inclusive). */
void fold_chain(tt_segment *segment, tt_object_header **net, int type, tt_lock_state *locks, uint32_t *conditions,
                int32_t words, tt_mask_state *mask = nullptr)
{
    std::vector<tt_segment *> chain;
    for (tt_segment *s = segment; s; s = as_segment(s->header.owner))
        if (s->attributes)
            chain.push_back(s);
    for (auto i = chain.rbegin(); i != chain.rend(); ++i)
        fold_list((*i)->attributes, net, type, locks, conditions, words, 0, mask);
}

/* The end of a fold under mask transforms: the perspective scaling. */
void finish_fold(tt_object_header **net, const tt_mask_state &mask)
{
    if (mask.perspective && mask.context && mask.context->camera)
        finish_mask_transform(net, mask.context->camera);
}

tt_object_header *merge_result(tt_object_header *net, tt_object_header *owner, int type)
{
    if (net && core_hooks.net_merges[type] && net->reference_count == 1)
        net->owner = owner;
    return net;
}

} // namespace

tt_net_merge set_net_merge(int type, tt_net_merge merge)
{
    if (!is_attribute_type(type))
        return nullptr;
    tt_net_merge old = core_hooks.net_merges[type];
    core_hooks.net_merges[type] = merge;
    return old;
}

tt_object_header *find_segment_attribute(tt_segment *segment, int type, bool climb_streaming)
{
    for (tt_segment *s = segment; s;) {
        if (tt_object_header *found = find_live_attribute(s->attributes, type))
            return with_reference(found);
        if (!climb_streaming)
            break;
        tt_segment *owner = as_segment(s->header.owner);
        if (!owner || !(owner->segment_flags & SEGMENT_STREAMING))
            break;
        s = owner;
    }
    return nullptr;
}

tt_object_header *find_open_item_attribute(int type)
{
    tt_thread_context *context = current_context();
    if (!context)
        return nullptr;
    tt_open_list *entry = open_top(context);
    if (entry->header.open_kind == OPEN_GEOMETRY) {
        tt_object_header *item = entry->header.opened;
        tt_object_header **list = attribute_list_of(item);
        return list ? with_reference(find_live_attribute(*list, type)) : nullptr;
    }
    // Edges, vertices and faces answer from the shell's per-item arrays:
    // colours and visibility as records made for the caller.
    if (type == TYPE_COLOR)
        return open_element_color(context);
    if (type == TYPE_VISIBILITY)
        return open_element_visibility(context);
    return nullptr;
}

tt_object_header *find_local_attribute(int type, const char *pathname)
{
    if (type < 0)
        type = -type;
    if (!is_attribute_type(type))
        return nullptr;
    if (pathname) {
        tt_shared_database_section lock;
        tt_segment *segment = find_one_segment(pathname);
        return segment ? find_segment_attribute(segment, type, true) : nullptr;
    }
    tt_thread_context *context = current_context();
    if (!context)
        return nullptr;
    tt_shared_database_section lock;
    tt_open_list *entry = open_top(context);
    switch (entry->header.open_kind) {
    case OPEN_SEGMENT:
        return find_segment_attribute(insertion_target(entry), type, true);
    case OPEN_GEOMETRY:
    case OPEN_EDGE:
    case OPEN_VERTEX:
    case OPEN_FACE:
        return find_open_item_attribute(type);
    default:
        return nullptr;
    }
}

void fold_net_attributes(tt_object_header *list, tt_object_header **net, int type, tt_lock_state *locks,
                         uint32_t *conditions, int32_t condition_words)
{
    fold_list(list, net, type, locks, conditions, condition_words, 0);
}

void fold_ancestor_attributes(tt_segment *segment, tt_object_header **net, int type, tt_lock_state *locks,
                              uint32_t *conditions, int32_t condition_words)
{
    fold_chain(segment, net, type, locks, conditions, condition_words);
}

tt_object_header *find_net_attribute_of(tt_segment *segment, int type, const tt_net_context *context)
{
    if (!segment || !foldable_type(type))
        return nullptr;
    tt_lock_state locks{};
    if (context && context->start_locks)
        locks = *context->start_locks;
    const int32_t words = condition_set_words();
    uint32_t *conditions = new_condition_set(words);
    tt_object_header *net = nullptr;
    tt_mask_state mask{context, false};
    {
        tt_shared_database_section lock;
        fold_chain(segment, &net, type, &locks, conditions, words, &mask);
        finish_fold(&net, mask);
    }
    free_condition_set(conditions, words);
    return merge_result(net, &segment->header, type);
}

tt_object_header *find_net_attribute(const char *pathname, int type, const tt_net_context *context)
{
    if (!foldable_type(type))
        return nullptr;
    if (pathname) {
        // One hold from the walk to the end of the fold: the segment found
        // cannot be deleted and released in between.
        tt_shared_database_section lock;
        return find_net_attribute_of(find_one_segment(pathname), type, context);
    }
    tt_thread_context *thread = current_context();
    if (!thread)
        return nullptr;
    if (open_top(thread)->header.open_kind == OPEN_NOTHING && !ensure_open_segment())
        return nullptr;
    tt_open_list *entry = open_top(thread);
    tt_segment *segment = nullptr;
    tt_object_header *item_value = nullptr;
    switch (entry->header.open_kind) {
    case OPEN_SEGMENT:
        segment = insertion_target(entry);
        break;
    case OPEN_GEOMETRY:
    case OPEN_EDGE:
    case OPEN_VERTEX:
    case OPEN_FACE:
        item_value = find_open_item_attribute(type);
        segment = entry->header.opened ? as_segment(entry->header.opened->owner) : nullptr;
        break;
    default:
        return nullptr;
    }
    if (!segment) {
        release_reference(item_value);
        return nullptr;
    }
    tt_lock_state locks{};
    if (context && context->start_locks)
        locks = *context->start_locks;
    const int32_t words = condition_set_words();
    uint32_t *conditions = new_condition_set(words);
    tt_object_header *net = nullptr;
    tt_mask_state mask{context, false};
    {
        tt_shared_database_section lock;
        fold_chain(segment, &net, type, &locks, conditions, words, &mask);
        if (item_value)
            fold_list(item_value, &net, type, &locks, conditions, words, 0, &mask);
        finish_fold(&net, mask);
    }
    release_reference(item_value);
    free_condition_set(conditions, words);
    return merge_result(net, &segment->header, type);
}

int32_t key_path_to_segments(int32_t count, const TC_Key *keys, tt_object_header **entries, int32_t capacity)
{
    if (count <= 0 || !keys || !entries || capacity <= 0)
        return 0;
    int32_t n = 0;
    tt_object_header *previous = nullptr;
    tt_segment *last_include_target = nullptr;
    auto append = [&](tt_object_header *object) {
        if (n >= capacity)
            return false;
        entries[n++] = object;
        return true;
    };
    for (int32_t i = count - 1; i >= 0; --i) {
        tt_object_header *object = find_object_by_key(previous, keys[i]);
        if (!object && last_include_target)
            object = find_object_by_key(&last_include_target->header, keys[i]);
        if (!object)
            return 0;
        if (object->flags & OBJECT_DELETED)
            break;
        const bool geometry = is_geometry_type(object->type);
        if (object->type != TYPE_SEGMENT && object->type != TYPE_INCLUDE && !geometry)
            return 0;
        if (geometry && i != 0)
            return 0;
        // Segments strictly between the object and the previous entry:
        // climb from the object's owner to the previous entry; nothing is
        // inserted when the climb reaches the root or runs out first.
        if (previous && object->owner != previous) {
            std::vector<tt_object_header *> between;
            bool met = false;
            for (tt_segment *s = as_segment(object->owner); s; s = as_segment(s->header.owner)) {
                if (&s->header == previous) {
                    met = true;
                    break;
                }
                if (!as_segment(s->header.owner))
                    break;  // the root
                between.push_back(&s->header);
                if (static_cast<int32_t>(between.size()) > capacity)
                    return 0;
            }
            if (met)
                for (auto b = between.rbegin(); b != between.rend(); ++b)
                    if (!append(*b))
                        return 0;
        }
        tt_object_header *entry = object;
        if (object->type == TYPE_INCLUDE) {
            tt_segment *target = include_target(object);
            if (!target)
                return 0;
            last_include_target = target;
            entry = &target->header;
        }
        if (!append(entry))
            return 0;
        previous = entry;
    }
    return n;
}

tt_object_header *fold_path_attributes(int32_t count, tt_object_header *const *entries, int type,
                                       const tt_net_context *context)
{
    if (count <= 0 || !entries || !foldable_type(type))
        return nullptr;
    tt_lock_state locks{};
    if (context && context->start_locks)
        locks = *context->start_locks;
    const int32_t words = condition_set_words();
    uint32_t *conditions = new_condition_set(words);
    tt_object_header *net = nullptr;
    tt_object_header *last = nullptr;
    tt_mask_state mask{context, false};
    {
        tt_shared_database_section lock;
        int32_t first = 0;
        if (!(context && (context->flags & NET_PATH_ONLY))) {
            if (tt_segment *segment = as_segment(entries[0]))
                fold_chain(segment, &net, type, &locks, conditions, words, &mask);
            last = entries[0];
            first = 1;
        }
        for (int32_t i = first; i < count; ++i) {
            tt_object_header **list = attribute_list_of(entries[i]);
            if (list)
                fold_list(*list, &net, type, &locks, conditions, words, 0, &mask);
            last = entries[i];
        }
        finish_fold(&net, mask);
    }
    free_condition_set(conditions, words);
    return merge_result(net, last, type);
}

tt_object_header *find_net_attribute_by_path(int32_t count, const TC_Key *keys, int type)
{
    if (count <= 0 || count > KEY_PATH_LIMIT || !keys)
        return nullptr;
    tt_object_header *stack_entries[KEY_PATH_STACK_ENTRIES];
    std::vector<tt_object_header *> heap_entries;
    tt_object_header **entries = stack_entries;
    int32_t capacity = KEY_PATH_STACK_ENTRIES;
    if (count > KEY_PATH_STACK_ENTRIES / 2) {
        heap_entries.resize(static_cast<size_t>(KEY_PATH_LIMIT));
        entries = heap_entries.data();
        capacity = KEY_PATH_LIMIT;
    }
    int32_t n = key_path_to_segments(count, keys, entries, capacity);
    if (n == 0 && entries == stack_entries) {
        // The inserted segments may not fit on the stack.
        heap_entries.resize(static_cast<size_t>(KEY_PATH_LIMIT));
        entries = heap_entries.data();
        n = key_path_to_segments(count, keys, entries, KEY_PATH_LIMIT);
    }
    return n > 0 ? fold_path_attributes(n, entries, type, nullptr) : nullptr;
}
