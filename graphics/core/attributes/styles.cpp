/*
 * styles.cpp - making style references: by pathname, by key, with or
 * without a condition expression, with the checks of "sanity checking"
 * (duplicates, self-styles, cycles).
 *
 * Relies on the open stack and the store's automatic opening
 * (attributes.h), the pathname walker (pathnames.h), conditions
 * (conditions.h), reconciliation of what the source brings (reconcile.h)
 * and the contains flags and subtree counters of the database.
 */
#include "attributes/styles.h"

#include "attributes/attributes.h"
#include "attributes/conditions.h"
#include "attributes/reconcile.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* The contains bits a style source brings to the styled segment: content
 * out of plane, colour, the draw side's bit 0x80000, camera callbacks and
 * the masked transform. */
constexpr uint32_t STYLE_SOURCE_CONTAINS =
    CONTAINS_OUT_OF_PLANE | CONTAINS_COLOR | 0x80000 | CONTAINS_CAMERA_CALLBACKS | CONTAINS_MASKED_TRANSFORM;
/* Sources with these flags keep their transparency to themselves. */
constexpr uint32_t STYLE_SOURCE_KEEPS_TRANSPARENCY =
    SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER | SEGMENT_HEURISTICS_A | SEGMENT_HEURISTICS_B;
/* Chains of styles deeper than this count as a cycle (they can only come
 * from references made with "sanity checking" off). */
constexpr int STYLE_CHAIN_LIMIT = 256;

struct tt_style_request {
    tt_segment *styled;            // the open entry's insertion target
    tt_object_header **insertion;  // the cell after which the next reference goes
    TC_Key key;                    // 0 until a reference is made or found
    tt_condition_list condition;   // the compiled condition (count 0: none)
};

void record_key(tt_style_request *request, TC_Key key) { request->key = request->key == 0 ? key : NO_KEY; }

bool would_cycle(tt_object_header *referrers, tt_segment *candidate, int depth)
{
    if (depth > STYLE_CHAIN_LIMIT)
        return true;
    for (tt_object_header *r = referrers; r;) {
        tt_object_header *next = nullptr;
        if (r->type == TYPE_STYLE) {
            auto *style = reinterpret_cast<tt_style_reference *>(r);
            next = style->referrer_next;
            tt_segment *owner = as_segment(r->owner);
            if (live(r) && owner) {
                if (owner == candidate || would_cycle(owner->referrers, candidate, depth + 1))
                    return true;
            }
        } else if (r->type == TYPE_INCLUDE) {
            next = reinterpret_cast<tt_include *>(r)->referrer_next;
        }
        r = next;
    }
    return false;
}

int32_t add_style_reference(tt_segment *source, void *data)
{
    auto *request = static_cast<tt_style_request *>(data);
    tt_segment *styled = request->styled;
    if (!source || !styled || (source->segment_flags & SEGMENT_STREAMING))
        return 0;

    const bool sanity = _TOLVAR && (_TOLVAR->system_flags & SYSTEM_SANITY_CHECKING);
    // Walk the styled segment's references from the insertion point, so
    // that the new one follows the last of them.
    tt_object_header *duplicate = nullptr;
    while (*request->insertion && (*request->insertion)->type == TYPE_STYLE) {
        auto *existing = reinterpret_cast<tt_style_reference *>(*request->insertion);
        if (sanity && !duplicate && live(&existing->header) && existing->source == &source->header &&
            same_condition_list(existing->conditions, &request->condition))
            duplicate = &existing->header;
        request->insertion = &(*request->insertion)->next;
    }
    if (sanity) {
        if (duplicate) {
            record_key(request, duplicate->key);
            return 0;
        }
        if (source == styled || would_cycle(styled->referrers, source, 0))
            return 0;
    }

    auto *reference = reinterpret_cast<tt_style_reference *>(
        new_object(sizeof(tt_style_reference), TYPE_STYLE, &styled->header));
    reference->header.change_flags = CHANGED_NEW_RECORD;
    link_object_at(request->insertion, &reference->header);
    request->insertion = &reference->header.next;

    add_reference(&source->header);
    reference->source = &source->header;
    reference->referrer_next = source->referrers;
    reference->referrer_back = &source->referrers;
    if (source->referrers) {
        // Includes and style references keep their referrer links at the
        // same place, so either kind can be relinked through one layout.
        reinterpret_cast<tt_style_reference *>(source->referrers)->referrer_back = &reference->referrer_next;
    }
    source->referrers = &reference->header;
    if (request->condition.count > 0) {
        reference->conditions = static_cast<tt_condition_list *>(pool_alloc_zeroed(sizeof(tt_condition_list)));
        copy_condition_list(&request->condition, reference->conditions);
    }

    const uint32_t brought = source->contains & STYLE_SOURCE_CONTAINS & ~styled->contains;
    if (brought)
        propagate_contains_flags(styled, brought);
    if (!(source->segment_flags & STYLE_SOURCE_KEEPS_TRANSPARENCY) && source->transparency_count > 0)
        add_transparency_count(styled, source->transparency_count);
    if (source->attributes)
        reconcile_new_style(&reference->header);
    else
        mark_changed_and_update(&reference->header, CHANGED_NEW_RECORD);

    record_key(request, reference->header.key);
    return 0;
}

/* Opens what the store would open and answers the insertion target of the
 * open segment entry, or null when no segment is open. */
tt_segment *styled_segment(tt_thread_context *context)
{
    tt_open_list *top = open_top(context);
    if (top->header.open_kind == OPEN_NOTHING)
        ensure_open_segment();
    top = open_top(context);
    if (top->header.open_kind != OPEN_SEGMENT)
        return nullptr;
    return as_segment(top->header.opened);
}

bool start_request(tt_style_request *request, tt_segment *styled, const char *condition)
{
    request->styled = styled;
    request->insertion = &styled->attributes;
    request->key = 0;
    request->condition = tt_condition_list{};
    return !condition || compile_condition_expression(condition, &request->condition);
}

/* ---- the store's part in copies, deletions and includes ---- */

/* Styles nest no deeper than this when their effects are removed; a
 * cycle of styles (possible with "sanity checking" off) stops here. */
constexpr int STYLE_DEPTH_LIMIT = 64;

/* The copy of a style reference is a new reference to the same source:
 * one more hold of it, at the head of its referrers list, with a copy of
 * the condition list. */
tt_object_header *copy_style_reference(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_style_reference *>(source);
    tt_segment *styled_by = as_segment(from->source);
    if (!styled_by)
        return nullptr;
    auto *copy = static_cast<tt_style_reference *>(pool_alloc_zeroed(sizeof(tt_style_reference)));
    add_reference(&styled_by->header);
    copy->source = &styled_by->header;
    copy->referrer_next = styled_by->referrers;
    copy->referrer_back = &styled_by->referrers;
    if (styled_by->referrers)
        reinterpret_cast<tt_style_reference *>(styled_by->referrers)->referrer_back = &copy->referrer_next;
    styled_by->referrers = &copy->header;
    if (from->conditions && from->conditions->count > 0) {
        copy->conditions = static_cast<tt_condition_list *>(pool_alloc_zeroed(sizeof(tt_condition_list)));
        copy_condition_list(from->conditions, copy->conditions);
    }
    return &copy->header;
}

const tt_attribute_copy_registration style_reference_copy(TYPE_STYLE, copy_style_reference);

tt_segment *style_source(const tt_object_header *style_reference)
{
    if (!style_reference || style_reference->type != TYPE_STYLE)
        return nullptr;
    return as_segment(reinterpret_cast<const tt_style_reference *>(style_reference)->source);
}

void remove_style_effects_at(tt_segment *segment, tt_object_header *style_reference, int depth)
{
    if (depth >= STYLE_DEPTH_LIMIT || !style_reference || style_reference->type != TYPE_STYLE)
        return;
    tt_segment *source = as_segment(reinterpret_cast<tt_style_reference *>(style_reference)->source);
    if (!source)
        return;
    for (tt_object_header *a = source->attributes; a; a = a->next) {
        if (!live(a))
            continue;
        if (a->type == TYPE_STYLE)
            remove_style_effects_at(segment, a, depth + 1);
        else
            propagate_attribute_change(&segment->header, a->type, a, nullptr);
    }
}

void take_back_style_effects(tt_segment *segment, tt_object_header *style_reference)
{
    if (segment)
        remove_style_effects_at(segment, style_reference, 0);
}

bool open_default_segment() { return ensure_open_segment(); }

bool color_counts_transparency(const tt_object_header *color)
{
    tt_attribute_view view{};
    read_attribute_view(color, &view);
    return view.color.texture_or_transmission;
}

} // namespace

void init_store_hooks()
{
    core_hooks.store.open_default_segment = open_default_segment;
    core_hooks.store.style_source = style_source;
    core_hooks.store.style_linked = reconcile_new_style;
    core_hooks.store.style_removed = take_back_style_effects;
    core_hooks.store.rederive_window_flags = rederive_window_flags;
    core_hooks.store.color_counts_transparency = color_counts_transparency;
}

bool style_would_cycle(tt_object_header *referrers, tt_segment *candidate)
{
    return would_cycle(referrers, candidate, 0);
}

TC_Key style_by_pathname(const char *pathname, const char *condition)
{
    tt_thread_context *context = current_context();
    if (!context || !pathname)
        return 0;
    tt_segment *styled = styled_segment(context);
    if (!styled)
        return 0;
    tt_exclusive_database_section lock;
    tt_style_request request;
    if (!start_request(&request, styled, condition))
        return 0;
    for_each_matching_segment(pathname, add_style_reference, &request);
    free_condition_list(&request.condition);
    return request.key;
}

TC_Key style_by_key(TC_Key key, const char *condition)
{
    tt_thread_context *context = current_context();
    if (!context)
        return NO_KEY;
    tt_object_header *object = is_internal_key(key) ? find_internal_key_object(key)
                                                    : find_object_by_key_of_type(key, TYPE_SEGMENT, TYPE_SEGMENT);
    if (!object || object->type != TYPE_SEGMENT || !live(object))
        return NO_KEY;
    tt_segment *styled = styled_segment(context);
    if (!styled)
        return 0;
    tt_exclusive_database_section lock;
    tt_style_request request;
    if (!start_request(&request, styled, condition))
        return 0;
    add_style_reference(as_segment(object), &request);
    free_condition_list(&request.condition);
    return request.key;
}

/* ---- entry points ---- */

TC_API void TC_Style_Segment(const char *pathname)
{
    enter_routine("Style_Segment");
    style_by_pathname(pathname, nullptr);
}

TC_API TC_Key TC_KStyle_Segment_By_Key(TC_Key key)
{
    enter_routine("KStyle_Segment_By_Key");
    const TC_Key result = style_by_key(key, nullptr);
    return result == 0 ? NO_KEY : result;
}

TC_API TC_Key TC_KConditional_Style(const char *pathname, const char *condition)
{
    enter_routine("KConditional_Style");
    const TC_Key result = style_by_pathname(pathname, condition);
    return result == 0 ? NO_KEY : result;
}

TC_API void TC_Conditional_Style_By_Key(TC_Key key, const char *condition)
{
    enter_routine("Conditional_Style_By_Key");
    style_by_key(key, condition);
}

TC_API TC_Key TC_KConditional_Style_By_Key(TC_Key key, const char *condition)
{
    enter_routine("KConditional_Style_By_Key");
    const TC_Key result = style_by_key(key, condition);
    return result == 0 ? NO_KEY : result;
}
