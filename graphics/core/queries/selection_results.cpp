/*
 * selection_results.cpp - what a selection found: the current hit of the
 * world's current selection event (the head of its list, best first), its
 * item, offsets, positions, pathname and key path, and the step to the
 * next hit.
 *
 * Each entry reads under the shared side of the database lock (full
 * threading mode) when a program calls it, not when another entry does.
 *
 * Without a current selection event every entry writes nothing (the key
 * path entries have set their count to 0 first). A hit whose item was
 * deleted after the selection writes nothing either.
 */
#include <cstring>
#include <new>

#include "attributes/driver.h"
#include "database/segments.h"
#include "queries/outermost_section.h"
#include "queries/selection_context.h"
#include "queries/selection_entries.h"
#include "queries/selection_hits.h"
#include "runtime/events.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/input_events.h"

namespace {

constexpr size_t PATHNAME_BUFFER_SIZE = 5000;

tt_selection_event *current_event()
{
    return reinterpret_cast<tt_selection_event *>(current_selection_event());
}

tt_selection_hit *current_hit()
{
    tt_selection_event *event = current_event();
    return event ? event->hits : nullptr;
}

/* The segment an item lives in (the item itself when it is a segment). */
tt_object_header *owning_segment(tt_object_header *item)
{
    while (item && !is_segment(item))
        item = item->owner;
    return item;
}

/* The include record of a node: the include, or the include an instance
 * stands for. */
tt_object_header *include_of(const tt_selection_include *node)
{
    tt_object_header *o = node->include;
    if (o && o->type == TYPE_INSTANCE)
        o = reinterpret_cast<tt_instance *>(o)->stands_for;
    return o;
}

/* A key path under construction: writes go to `keys` when given. */
struct key_path {
    TC_Key *keys;
    int32_t count;
    void add(const tt_object_header *o)
    {
        if (keys)
            keys[count] = o->key;
        ++count;
    }
};

bool is_root(const tt_object_header *segment) { return !is_segment(segment->owner); }

/* Appends the segments from `from` up to, not including, `stop`; false
 * when the world root is reached first. */
bool add_segments_up_to(key_path &path, tt_object_header *&from, const tt_object_header *stop)
{
    while (from != stop) {
        if (!is_segment(from) || is_root(from))
            return false;
        path.add(from);
        from = from->owner;
    }
    return true;
}

/* The key path of the current hit, innermost first; -1 when the walk
 * ends early (the count then stays 0). */
int32_t walk_key_path(TC_Key *keys)
{
    tt_selection_event *event = current_event();
    tt_selection_hit *hit = event ? event->hits : nullptr;
    if (!hit || !live(hit->item))
        return -1;
    key_path path{keys, 0};
    tt_object_header *at = hit->item;
    if (!is_segment(at)) {
        path.add(at);
        at = owning_segment(at->owner);
        if (!at)
            return -1;
    }
    for (const tt_selection_include *node = hit->include_path; node; node = node->next) {
        tt_object_header *include = include_of(node);
        if (!live(include))
            return -1;
        tt_segment *target = include_target(include);
        if (!target || !add_segments_up_to(path, at, &target->header))
            return -1;
        path.add(&target->header);
        path.add(include);
        at = owning_segment(include->owner);
        if (!at)
            return -1;
    }
    if (event->target) {
        const tt_object_header *display_segment = event->target->header.owner;
        if (!add_segments_up_to(path, at, display_segment))
            return -1;
    }
    while (is_segment(at) && !is_root(at)) {
        path.add(at);
        at = at->owner;
    }
    return path.count;
}

/* Appends text to the pathname buffer; once it is full the rest is cut. */
struct pathname_text {
    char buffer[PATHNAME_BUFFER_SIZE];
    size_t length = 0;
    bool full = false;

    void append(const char *text, size_t n)
    {
        const size_t room = sizeof buffer - 1 - length;
        if (n > room) {
            n = room;
            full = true;
        }
        std::memcpy(buffer + length, text, n);
        length += n;
    }
    void append(const char *text) { append(text, std::strlen(text)); }
    void append_pathname(const tt_object_header *segment)
    {
        if (full)
            return;
        char *out = buffer + length;
        char *end = buffer + sizeof buffer - 1;
        if (char *after = format_segment_pathname(out, end, segment)) {
            length = static_cast<size_t>(after - buffer);
            return;
        }
        // Too long for what is left: format it apart and keep the part
        // that fits.
        size_t size = 2 * PATHNAME_BUFFER_SIZE;
        for (int attempt = 0; attempt < 12; ++attempt, size *= 2) {
            auto *scratch = static_cast<char *>(heap_allocate(size));
            char *after = format_segment_pathname(scratch, scratch + size, segment);
            if (after)
                append(scratch, static_cast<size_t>(after - scratch));
            heap_free(scratch);
            if (after)
                return;
        }
        full = true;
    }
};

}  // namespace

int32_t TC_Find_Related_Selection()
{
    tt_thread_context *context = enter_routine("Find_Related_Selection");
    tt_outermost_shared_section lock(context);
    tt_selection_event *event = current_event();
    if (!event)
        return 0;
    tt_selection_hit *hit = event->hits;
    if (hit && hit->next) {
        event->hits = hit->next;
        free_selection_hit(hit);
        return -1;
    }
    tt_world *world = _TOLVAR;
    world->current_event = nullptr;
    release_reference(&event->event.header);
    return 0;
}

void TC_Show_Selection_Pathname(char *pathname)
{
    tt_thread_context *context = enter_routine("Show_Selection_Pathname");
    tt_outermost_shared_section lock(context);
    tt_selection_hit *hit = current_hit();
    if (!hit || !live(hit->item) || !pathname)
        return;
    tt_object_header *s = owning_segment(hit->item);
    if (!s)
        return;
    const bool old_style = (_TOLVAR->system_flags & SYSTEM_OLD_STYLE_PATHNAMES) != 0;
    auto *text = static_cast<pathname_text *>(heap_allocate(sizeof(pathname_text)));
    new (text) pathname_text();
    text->append_pathname(s);
    for (const tt_selection_include *node = hit->include_path; node && !text->full; node = node->next) {
        tt_object_header *include = include_of(node);
        if (!live(include))
            break;
        text->append(" <");
        if (!old_style) {
            const tt_segment *target = include_target(include);
            for (const tt_object_header *up = s; up && is_segment(up) && up != &target->header; up = up->owner)
                text->append("<");
        }
        tt_object_header *includer = owning_segment(include->owner);
        if (!includer)
            break;
        s = includer;
        text->append(" ");
        text->append_pathname(s);
    }
    text->buffer[text->length] = 0;
    copy_result_string(pathname, text->buffer, static_cast<int32_t>(text->length), -1);
    heap_free(text);
}

void TC_Show_Selection_Element(TC_Key *key, int32_t *offset1, int32_t *offset2, int32_t *offset3)
{
    tt_thread_context *context = enter_routine("Show_Selection_Element");
    tt_outermost_shared_section lock(context);
    tt_selection_hit *hit = current_hit();
    if (!hit || !live(hit->item))
        return;
    if (key)
        *key = hit->item->key;
    if (offset1)
        *offset1 = hit->offsets[0];
    if (offset2)
        *offset2 = hit->offsets[1];
    if (offset3)
        *offset3 = hit->offsets[2];
}

void show_selection_internal_key(int32_t *key)
{
    tt_thread_context *context = enter_routine("Show_Selection_Element");
    tt_outermost_shared_section lock(context);
    tt_selection_hit *hit = current_hit();
    if (!hit || !live(hit->item) || !key)
        return;
    *key = hit->item->internal_key;
}

void TC_Show_Selection_Position(float *window_x, float *window_y, float *window_z, float *world_x, float *world_y,
                                float *world_z)
{
    tt_thread_context *context = enter_routine("Show_Selection_Position");
    tt_outermost_shared_section lock(context);
    tt_selection_hit *hit = current_hit();
    if (!hit)
        return;
    if (window_x)
        *window_x = hit->window_x;
    if (window_y)
        *window_y = hit->window_y;
    if (window_z)
        *window_z = hit->window_z;
    if (world_x)
        *world_x = hit->world[0];
    if (world_y)
        *world_y = hit->world[1];
    if (world_z)
        *world_z = hit->world[2];
}

void TC_Show_Selection_Keys(int32_t *count, TC_Key *keys)
{
    tt_thread_context *context = enter_routine("Show_Selection_Keys");
    tt_outermost_shared_section lock(context);
    if (!count || !keys)
        return;
    *count = 0;
    const int32_t n = walk_key_path(keys);
    if (n > 0)
        *count = n;
}

void TC_Show_Selection_Keys_Count(int32_t *count)
{
    tt_thread_context *context = enter_routine("Show_Selection_Keys_Count");
    tt_outermost_shared_section lock(context);
    if (!count)
        return;
    *count = 0;
    const int32_t n = walk_key_path(nullptr);
    if (n > 0)
        *count = n;
}
