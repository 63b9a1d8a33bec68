/*
 * attributes.cpp - the attribute store (set_attribute and its relatives),
 * the accepted attribute masks of open geometry, the automatic opening of
 * "?picture", streaming mode and its entry points.
 *
 * Relies on the open stack (open_stack.h), segment creation
 * (segments.h), the reconciliation of attribute changes (reconcile.h),
 * change marks (change_marks.h) and deletion (delete.h). Attribute lists
 * are short (a few records, at most one live per type), so the store walks
 * them linearly.
 */
#include "attributes/attributes.h"

#include <cstring>

#include "database/change_marks.h"
#include "database/delete.h"
#include "database/detach.h"
#include "runtime/format.h"
#include "database/geometry_records.h"
#include "database/keyword_parsers.h"
#include "runtime/memory_pool.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "attributes/reconcile.h"
#include "attributes/styles.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace {

void free_streaming_mode(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_streaming_mode), object);
}

void free_metafile(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_metafile), object);
}

/* A style reference holds one reference of its source segment and owns
 * its condition list, which the conditions code frees. Deletion has taken
 * it off its source's referrers list already; unlinking again is harmless
 * and keeps a reference that was never deleted from leaving a dangling
 * link behind. */
void free_style_reference(tt_object_header *object, tt_release_list *pending)
{
    auto *style = reinterpret_cast<tt_style_reference *>(object);
    unlink_referrer(object);
    release_held(pending, style->source);
    if (style->conditions && core_hooks.deletion.release_condition_names)
        core_hooks.deletion.release_condition_names(style->conditions);
    pool_free(sizeof(tt_style_reference), object);
}

const tt_release_registration streaming_mode_release(TYPE_STREAMING_MODE, free_streaming_mode);
const tt_release_registration style_reference_release(TYPE_STYLE, free_style_reference);
const tt_release_registration metafile_release(TYPE_METAFILE, free_metafile);

/* The store's answers to the database (style sources and reconciliation
 * for copies and deletions, the default segment for includes) are filled
 * with the store itself. */
const struct store_hooks_registration {
    store_hooks_registration() { init_store_hooks(); }
} store_hooks;


/* Types that stay on a streaming segment itself. */
bool stays_on_streaming_segment(int type)
{
    return type == TYPE_WINDOW_FRAME || type == TYPE_WINDOW_PATTERN || type == TYPE_WINDOW || type == TYPE_DRIVER ||
           type == TYPE_DRIVER_OPTIONS;
}

bool holds_anything(const tt_segment *segment)
{
    for (const tt_object_header *g = segment->geometry; g; g = g->next)
        if (live(g))
            return true;
    for (const tt_object_header *c = segment->contents; c; c = c->next)
        if (live(c))
            return true;
    return false;
}

/* Starts a nested streaming segment inside `current` and moves the
 * calling thread's segment entries that insert into `current` to it. */
tt_segment *start_nested_streaming_segment(tt_streaming_mode *record, tt_segment *current)
{
    tt_object_header **link = &current->contents;
    tt_object_header *last = nullptr;
    while (*link) {
        last = *link;
        link = &(*link)->next;
    }
    tt_segment *nested = make_segment(link, nullptr, last, current, true);
    nested->segment_flags |= SEGMENT_STREAMING;
    record->current = nested;
    tt_thread_context *context = current_context();
    for (tt_object_header *e = context ? context->open_top : nullptr; e && e->open_kind != OPEN_NOTHING; e = e->next) {
        if (e->open_kind != OPEN_SEGMENT || e->opened != &current->header)
            continue;
        add_reference(&nested->header);
        e->opened = &nested->header;
        release_reference(&current->header);
    }
    return nested;
}

/* Stores one attribute on one attribute list: finds the record of the
 * type in force there, has the builder make the new one (it may answer
 * that nothing changes), links it in type order, reconciles the change,
 * marks the owner and deletes the record it replaces. Answers the new
 * record, or null when the builder made none. */
tt_object_header *store_on_list(tt_object_header **list, tt_object_header *owner, tt_segment *segment,
                                tt_object_header *reconciled, const tt_set_request &request)
{
    tt_object_header **insert = list;
    tt_object_header *old = nullptr;
    for (tt_object_header *p = *list; p; p = p->next) {
        if (p->type < request.type || (p->type == request.type && !live(p))) {
            insert = &p->next;
            continue;
        }
        if (p->type == request.type)
            old = p;
        break;
    }
    tt_object_header *made = request.builder(segment, old, request.data);
    if (!made)
        return nullptr;
    const uint8_t own_flags = made->flags & ATTRIBUTE_OWN_FLAGS;
    if (!is_internal_key(made->internal_key))
        init_object_header(made, request.type, owner);
    made->type = request.type;
    made->reference_count = 1;
    made->flags = own_flags;
    made->owner = owner;
    made->change_flags = CHANGED_NEW_RECORD;
    made->previous_changes = 0;
    made->next = *insert;
    made->back = insert;
    if (*insert)
        (*insert)->back = &made->next;
    *insert = made;

    if (segment) {
        propagate_attribute_change(reconciled, request.type, old, made);
        if ((segment->header.change_flags & CHANGED_BELOW) != CHANGED_BELOW)
            mark_changed_and_update(&segment->header, CHANGED_BELOW);
    }
    if (old)
        delete_object(old);
    return made;
}

/* Moves a display segment's driver between the ordinary and the isolated
 * driver lists after its driver options named "isolated". */
void apply_isolation(tt_segment *segment, tt_object_header *driver_options)
{
    bool on = false;
    if (!core_hooks.driver_list.names_isolated || !core_hooks.driver_list.names_isolated(driver_options, &on))
        return;
    tt_object_header *driver = find_live_attribute(segment->attributes, TYPE_DRIVER);
    if (!driver && on && core_hooks.driver_list.start_pending_displays) {
        core_hooks.driver_list.start_pending_displays();
        driver = find_live_attribute(segment->attributes, TYPE_DRIVER);
    }
    if (!driver || !core_hooks.driver_list.move_driver)
        return;
    const bool was_isolated = (segment->segment_flags & SEGMENT_ISOLATED) != 0;
    core_hooks.driver_list.move_driver(driver, on);
    if (on) {
        segment->segment_flags |= SEGMENT_ISOLATED;
        return;
    }
    segment->segment_flags &= ~SEGMENT_ISOLATED;
    // Marks made while the segment was isolated stopped at it, this
    // setting's own among them. Back among the other displays, what it
    // still has to draw must reach the root, or the next update would
    // pass it by.
    tt_object_header *owner = segment->header.owner;
    if (was_isolated && (segment->header.change_flags & (CHANGED_REDRAW | CHANGED_BELOW)) && owner &&
        owner->type == TYPE_SEGMENT)
        mark_changed_and_update(owner, CHANGED_REDRAW | CHANGED_BELOW);
}

int32_t set_on_matched_segment(tt_segment *segment, void *data)
{
    set_segment_attribute(&segment->header, *static_cast<const tt_set_request *>(data));
    return 0;
}

} // namespace

/* ---- lists ---- */

tt_object_header *find_live_attribute(tt_object_header *list, int type)
{
    for (tt_object_header *p = list; p; p = p->next) {
        if (p->type > type)
            break;
        if (p->type == type && live(p))
            return p;
    }
    return nullptr;
}

tt_object_header **attribute_list_of(tt_object_header *object)
{
    if (!object)
        return nullptr;
    if (object->type == TYPE_SEGMENT)
        return &reinterpret_cast<tt_segment *>(object)->attributes;
    if (is_geometry_type(object->type))
        return &as_geometry(object)->attributes;
    return nullptr;
}

/* What every geometry item accepts: its user options and user value. */
constexpr uint32_t USER_ATTRIBUTES = attribute_type_bit(TYPE_USER_OPTIONS) | attribute_type_bit(TYPE_USER_VALUE);

uint32_t accepted_attribute_mask(int geometry_type)
{
    switch (geometry_type) {
    case TYPE_LIGHT:
    case TYPE_SHELL:
    case TYPE_MESH:
        return USER_ATTRIBUTES | attribute_type_bit(TYPE_COLOR);
    case TYPE_TEXT:
        return USER_ATTRIBUTES | attribute_type_bit(TYPE_TEXT_ALIGNMENT) | attribute_type_bit(TYPE_TEXT_FONT) |
               attribute_type_bit(TYPE_TEXT_PATH) | attribute_type_bit(TYPE_TEXT_SPACING);
    case TYPE_MISSING_GEOMETRY:
        return 0;
    default:
        return is_geometry_type(geometry_type) ? USER_ATTRIBUTES : ~0u;
    }
}

/* ---- the store ---- */

void set_segment_attribute(tt_object_header *target, const tt_set_request &request)
{
    if (!target || !request.builder || database_change_refused())
        return;
    tt_object_header **list;
    tt_object_header *owner;
    tt_segment *segment;
    tt_object_header *reconciled;
    if (tt_segment *s = as_segment(target)) {
        if ((s->segment_flags & SEGMENT_STREAMING) && !stays_on_streaming_segment(request.type)) {
            // Streaming mode never switches off and never switches on
            // twice: such a request changes nothing, not even the chain.
            if (request.type == TYPE_STREAMING_MODE)
                return;
            auto *record = reinterpret_cast<tt_streaming_mode *>(find_live_attribute(s->attributes, TYPE_STREAMING_MODE));
            if (!record)
                return;
            tt_segment *current = record->current ? record->current : s;
            if (holds_anything(current))
                current = start_nested_streaming_segment(record, current);
            s = current;
        }
        list = &s->attributes;
        owner = &s->header;
        segment = s;
        reconciled = &s->header;
    } else if (is_geometry_type(target->type)) {
        list = &as_geometry(target)->attributes;
        owner = target;
        segment = as_segment(target->owner);
        reconciled = target;
    } else {
        return;
    }
    tt_object_header *made = store_on_list(list, owner, segment, reconciled, request);

    tt_segment *target_segment = as_segment(target);
    if (!target_segment)
        return;
    if (request.type == TYPE_DRIVER_OPTIONS && made) {
        apply_isolation(target_segment, made);
    } else if (request.type == TYPE_COLOR && (target_segment->segment_flags & SEGMENT_STREAMING) &&
               core_hooks.window_color.window_part) {
        // The window colours also land on the segment that owns the
        // window, besides the streaming segment that took the setting.
        if (const void *window_data = core_hooks.window_color.window_part(request.data)) {
            const tt_set_request window_request{request.type, request.builder, window_data};
            store_on_list(&target_segment->attributes, target, target_segment, target, window_request);
            if (core_hooks.window_color.free_window_part)
                core_hooks.window_color.free_window_part(window_data);
        }
    }
}

void set_geometry_attribute(tt_object_header *geometry, tt_attribute_builder builder, const void *data, int type)
{
    if (!geometry || type < FIRST_ATTRIBUTE_TYPE || type > LAST_ATTRIBUTE_TYPE)
        return;
    // The mask holds the first 32 types; geometry takes none of the later
    // ones (conditions, texture and glyph definitions, streaming mode).
    if (is_geometry_type(geometry->type) &&
        (type >= 32 || !(accepted_attribute_mask(geometry->type) & attribute_type_bit(type))))
        return;
    set_segment_attribute(geometry, tt_set_request{static_cast<uint8_t>(type), builder, data});
}

void set_attribute(int type, tt_attribute_builder builder, const void *data)
{
    if (type < FIRST_ATTRIBUTE_TYPE || type > LAST_ATTRIBUTE_TYPE)
        return;
    tt_thread_context *context = current_context();
    if (!context)
        return;
    tt_object_header *top = context->open_top;
    if (top->open_kind == OPEN_NOTHING) {
        if (!ensure_open_segment())
            return;
        top = context->open_top;
    }
    switch (top->open_kind) {
    case OPEN_SEGMENT:
        set_segment_attribute(reinterpret_cast<tt_open_list *>(top)->segment,
                              tt_set_request{static_cast<uint8_t>(type), builder, data});
        break;
    case OPEN_GEOMETRY:
        set_geometry_attribute(top->opened, builder, data, type);
        break;
    default:
        break;
    }
}

void set_attribute_by_pathname(int type, const char *pathname, tt_attribute_builder builder, const void *data)
{
    if (type < FIRST_ATTRIBUTE_TYPE || type > LAST_ATTRIBUTE_TYPE || !builder)
        return;
    tt_set_request request{static_cast<uint8_t>(type), builder, data};
    for_each_matching_segment(pathname, set_on_matched_segment, &request);
}

void set_attribute_at(const char *pathname, int type, tt_attribute_builder builder, const void *data)
{
    // The automatic opening runs entry points that take the lock
    // themselves, so it comes before the frame.
    tt_thread_context *context = current_context();
    if (!pathname && context && context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    if (pathname)
        set_attribute_by_pathname(type, pathname, builder, data);
    else
        set_attribute(type, builder, data);
}

bool ensure_open_segment()
{
    tt_world *world = _TOLVAR;
    tt_thread_context *context = current_context();
    if (!world || !context || context->open_top->open_kind != OPEN_NOTHING || world->segment_created)
        return false;
    push_routine_name(context);
    TC_Open_Segment("?picture");
    pop_routine_name(context);
    if (context->open_top->open_kind != OPEN_SEGMENT || !reinterpret_cast<tt_open_list *>(context->open_top)->segment)
        return false;
    push_routine_name(context);
    TC_Set_Streaming_Mode("On");
    pop_routine_name(context);
    context->open_top->flags |= OBJECT_COMPACT;
    return true;
}

/* ---- builders ---- */

tt_object_header *build_streaming_mode(tt_segment *segment, tt_object_header *old, const void *data)
{
    if (!segment || !data)
        return nullptr;
    const int32_t on = *static_cast<const int32_t *>(data) != 0 ? 1 : 0;
    if (old && reinterpret_cast<tt_streaming_mode *>(old)->on == on)
        return nullptr;
    if (segment->segment_flags & SEGMENT_STREAMING)
        return nullptr;  // on twice, or off for a streaming segment
    if (on) {
        for (tt_object_header *c = segment->contents; c; c = c->next)
            if (c->type == TYPE_SEGMENT && live(c))
                return nullptr;
    }
    auto *record = static_cast<tt_streaming_mode *>(pool_alloc_zeroed(sizeof(tt_streaming_mode)));
    record->on = on;
    if (on) {
        segment->segment_flags |= SEGMENT_STREAMING;
        record->current = segment;
    }
    return &record->header;
}

tt_object_header *build_default_metafile(tt_segment *, tt_object_header *, const void *)
{
    auto *record = static_cast<tt_metafile *>(pool_alloc_zeroed(sizeof(tt_metafile)));
    record->words[METAFILE_WORDS - 1] = -1;
    return &record->header;
}

/* ---- streaming mode ---- */

void show_streaming_mode(char *buffer)
{
    if (!buffer)
        return;
    tt_thread_context *context = current_context();
    if (!context || context->open_top->open_kind != OPEN_SEGMENT)
        return;
    tt_shared_database_section lock;
    tt_object_header *record = nullptr;
    for (tt_segment *s = as_segment(context->open_top->opened); s && !record;) {
        record = find_live_attribute(s->attributes, TYPE_STREAMING_MODE);
        if (record)
            break;
        tt_segment *owner = as_segment(s->header.owner);
        if (!owner || !(owner->segment_flags & SEGMENT_STREAMING))
            break;
        s = owner;
    }
    if (!record)
        return;
    add_reference(record);
    const bool on = reinterpret_cast<tt_streaming_mode *>(record)->on != 0;
    copy_result_string(buffer, on ? "on" : "off", on ? 2 : 3, -1);
    release_reference(record);
}

TC_API void TC_Set_Streaming_Mode(const char *text)
{
    tt_thread_context *context = enter_routine("Set_Streaming_Mode");
    int32_t value = 0;
    if (!parse_boolean_word(text, &value))
        return;
    // The automatic opening of "?picture" runs entry points of its own,
    // which take the database lock themselves: it happens before the lock
    // is taken here (the lock is not re-entrant).
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    const int32_t on = value ? 1 : 0;
    tt_attribute_setter_section frame;
    set_attribute(TYPE_STREAMING_MODE, build_streaming_mode, &on);
}

TC_API void TC_Show_Streaming_Mode(char *buffer)
{
    enter_routine("Show_Streaming_Mode");
    show_streaming_mode(buffer);
}

/* ---- the setter frame ---- */

tt_attribute_setter_section::tt_attribute_setter_section() : world_(nullptr)
{
    lock_.emplace();
    world_ = _TOLVAR;
    if (world_)
        ++world_->update_suppression;
}

tt_attribute_setter_section::~tt_attribute_setter_section()
{
    if (world_ && _TOLVAR == world_)
        --world_->update_suppression;
    lock_.reset();
    run_continuous_update_if_due();
}

/* ---- hooks ---- */

void set_driver_list_hooks(const tt_driver_list_hooks *hooks)
{
    core_hooks.driver_list = hooks ? *hooks : tt_driver_list_hooks{};
}


void set_window_color_hooks(const tt_window_color_hooks *hooks)
{
    core_hooks.window_color = hooks ? *hooks : tt_window_color_hooks{};
}
