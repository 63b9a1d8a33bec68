/*
 * searches.cpp - the search protocol on the thread context's five stacks
 * and the search entry points: segments, contents, open segments, fonts
 * and textures.
 *
 * A Begin_ entry pushes its list first and checks its arguments after, so
 * that a Begin_ that finds nothing (a bad type specification, a pathname
 * that matches nothing) still leaves a search for the caller's End_ to
 * pop. Begin_ entries read the database under the shared side of the
 * lock; the pathname walk marks the segments it lists, so the segments a
 * pathname names are gathered first under the exclusive side, each with a
 * reference, as the other pathname queries do. The objects a search holds
 * are counted, yet another thread may delete them meanwhile (their flags,
 * names and owners change under the exclusive side), so Find_ reads them
 * under the shared side; Reverse_, the counts and End_ touch only the
 * calling thread's own lists and take no database lock. A deleted object
 * whose last holder is a search is freed once no reader can hold it
 * (runtime/object.h).
 *
 * The lists hang on the thread context. A thread that ends with searches
 * begun gives them back from a thread-local guard armed by its first
 * Begin_, so that the objects those searches hold are not kept for the
 * rest of the program's life.
 */
#include "queries/matching_segments.h"
#include "queries/searches.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/textures.h"
#include "database/definitions.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "platform/thread/thread.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/system_options.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "attributes/driver.h"
#include "update/display.h"
#include "update/display_query_payloads.h"
#include "update/driver_lookup.h"

namespace {

/* ---- the thread's lists ---- */

/* Gives a thread's searches back when the thread ends. Armed by the
 * thread's first Begin_, after its first pool block, so that it goes
 * before the thread's pool cache (thread-local objects end in the reverse
 * order of their making). The lists belong to the system record they were
 * made in: a reset since then has freed their memory with its pool. */
struct thread_search_guard {
    tt_thread_context *context = nullptr;
    uint64_t serial = 0;
    ~thread_search_guard()
    {
        tt_world *world = _TOLVAR;
        if (context && world && world->serial == serial)
            free_thread_searches(context);
    }
};
thread_local thread_search_guard t_search_guard;

void arm_thread_guard(tt_thread_context *context)
{
    tt_world *world = _TOLVAR;
    // In threading mode "none" every thread shares one context: its
    // searches belong to no single thread and outlive any of them.
    if (!world || world->threading_mode == THREADING_NONE || context->thread_id != platform::current_thread_id())
        return;
    t_search_guard.context = context;
    t_search_guard.serial = world->serial;
}

tt_search_state *search_state(tt_thread_context *context, bool make)
{
    if (!context->search && make)
        context->search = static_cast<tt_search_state *>(pool_alloc_zeroed(sizeof(tt_search_state)));
    return context->search;
}

/* The calling thread's innermost list of a kind, or null. */
tt_search_list *current_list(tt_search_kind kind)
{
    tt_thread_context *context = current_context();
    return context ? current_search_list(context, kind) : nullptr;
}

void release_segments(const std::vector<tt_segment *> &segments)
{
    for (tt_segment *segment : segments)
        release_reference(&segment->header);
}

/* The pathname of a segment as the pathname grammar reads it back, built
 * in a heap buffer bounded by "c string length"; "" when longer. */
std::string segment_pathname(tt_segment *segment)
{
    tt_world *world = _TOLVAR;
    const size_t limit =
        static_cast<size_t>(world && world->c_string_length > 0 ? world->c_string_length : DEFAULT_C_STRING_LENGTH);
    std::string text(256, '\0');
    for (;;) {
        if (char *end = core_formatter(text.data(), text.data() + text.size(), "%p", &segment->header)) {
            text.resize(static_cast<size_t>(end - text.data()));
            return text;
        }
        if (text.size() >= limit)
            return {};
        text.resize(std::min(text.size() * 2, limit));
    }
}

/* ---- font search ---- */

/* Frees a font search's driver names and drops its driver reference. */
void release_driver_names(tt_search_list *list)
{
    if (list->driver_names) {
        for (int32_t i = 0; i < list->driver_name_count; ++i)
            free_counted_text(&list->driver_names[i]);
        pool_free(sizeof(tt_counted_text) * static_cast<size_t>(list->driver_name_count), list->driver_names);
    }
    list->driver_names = nullptr;
    list->driver_name_count = 0;
    list->next_driver_name = 0;
    if (list->font_driver)
        release_reference(&list->font_driver->header);
    list->font_driver = nullptr;
}

/* Asks the started driver of the display `pathname` names (request 32)
 * and keeps copies of them in `list`, each at most "c string length" - 1
 * characters, with a counted reference to the driver. The names the
 * driver answers stay its own and go with its next listing or its fonts,
 * so they are copied while the display's section is still held. */
void collect_driver_font_names(const char *pathname, bool generic, bool specific, bool families,
                               tt_search_list *list)
{
    tt_driver *driver = hold_started_driver(pathname ? pathname : "");
    if (!driver)
        return;
    tt_world *world = _TOLVAR;
    tt_display *display = nullptr;
    platform::CriticalSection *section = nullptr;
    {
        // The display is read, and its section entered, under the shared
        // side: its record goes only under the exclusive side (and inside
        // its section), so it stays while this search holds the section.
        tt_shared_database_section lock;
        display = driver->display;
        section = display && world && world->threading_mode > THREADING_NONE ? display->section : nullptr;
        if (section)
            section->enter();
    }
    if (!display) {
        release_reference(&driver->header);
        return;
    }
    tt_font_list_request request{};
    request.generic = generic ? 1 : 0;
    request.defined = (specific || families) ? 1 : 0;
    request.alternatives = specific ? 1 : 0;
    const int32_t answer = send_driver_request_with(driver, DRIVER_REQUEST_FONT_SEARCH, &request);
    if (answer != 0 && request.names && request.count > 0) {
        const size_t limit = static_cast<size_t>(result_string_length() - 1);
        list->driver_names =
            static_cast<tt_counted_text *>(pool_alloc(sizeof(tt_counted_text) * static_cast<size_t>(request.count)));
        list->driver_name_count = request.count;
        for (int32_t i = 0; i < request.count; ++i) {
            const tt_font_list_name &name = request.names[i];
            const size_t length = name.text ? std::min(name.length, limit) : 0;
            list->driver_names[i] = make_counted_text(name.text, static_cast<int32_t>(length));
        }
        list->count += request.count;
    }
    free_font_list_answer(&request);
    if (section)
        section->leave();
    if (list->driver_names)
        list->font_driver = driver;  // keeps the reference taken above
    else
        release_reference(&driver->header);
}

enum font_filter_code : int32_t { FONTS_GENERIC = 0, FONTS_SPECIFIC = 1, FONTS_FAMILIES = 2, FONTS_DEFINED = 3 };
constexpr tt_option_keyword FONT_FILTER_ROWS[] = {
    option_row(FONTS_GENERIC, "generic", OPTION_NONE, 0, 1),
    option_row(FONTS_SPECIFIC, "specific", OPTION_NONE, 0, 1),
    option_row(FONTS_FAMILIES, "families", OPTION_NONE, 0, 1),
    option_row(FONTS_FAMILIES, "family", OPTION_NONE, 0, 1),
    option_row(FONTS_DEFINED, "defined", OPTION_NONE, 0, 1),
};

/* Which of the four words the font filter asks for (bit per code);
 * 0 when nothing is asked or the text does not parse. */
uint32_t parse_font_filter(const char *text)
{
    if (!text || !*text)
        return 0;
    tt_option_list *items = nullptr;
    if (!option_parser(text, keyword_table(FONT_FILTER_ROWS, sizeof FONT_FILTER_ROWS / sizeof FONT_FILTER_ROWS[0]),
                       &items, PARSE_NAMES_ONLY))
        return 0;
    uint32_t asked = 0;
    for (const tt_option_list *item = items; item; item = item->next) {
        const uint32_t bit = 1u << item->row->code;
        asked = item->negated ? (asked & ~bit) : (asked | bit);
    }
    free_option_list(items);
    return asked;
}

} // namespace

/* ---- the protocol ---- */

tt_search_list *push_search_list(tt_thread_context *context, tt_search_kind kind)
{
    tt_search_state *state = search_state(context, true);
    auto *list = static_cast<tt_search_list *>(pool_alloc_zeroed(sizeof(tt_search_list)));
    list->tail = &list->head;
    list->previous = state->stacks[kind];
    state->stacks[kind] = list;
    arm_thread_guard(context);
    return list;
}

tt_search_list *current_search_list(tt_thread_context *context, tt_search_kind kind)
{
    tt_search_state *state = search_state(context, false);
    return state ? state->stacks[kind] : nullptr;
}

void end_search_list(tt_thread_context *context, tt_search_kind kind)
{
    tt_search_state *state = search_state(context, false);
    tt_search_list *list = state ? state->stacks[kind] : nullptr;
    if (!list)
        return;
    state->stacks[kind] = list->previous;
    while (tt_search_item *item = take_search_item(list))
        free_search_item(item);
    release_driver_names(list);
    pool_free(sizeof(tt_search_list), list);
}

void append_search_object(tt_search_list *list, tt_object_header *object)
{
    auto *item = static_cast<tt_search_item *>(pool_alloc(sizeof(tt_search_item)));
    add_reference(object);
    item->next = nullptr;
    item->object = object;
    item->pseudo = -1;
    *list->tail = item;
    list->tail = &item->next;
    ++list->count;
}

void append_search_pseudo(tt_search_list *list, tt_pseudo_kind kind)
{
    auto *item = static_cast<tt_search_item *>(pool_alloc(sizeof(tt_search_item)));
    item->next = nullptr;
    item->object = nullptr;
    item->pseudo = kind;
    *list->tail = item;
    list->tail = &item->next;
    ++list->count;
}

tt_search_item *take_search_item(tt_search_list *list)
{
    tt_search_item *item = list->head;
    if (!item)
        return nullptr;
    list->head = item->next;
    if (!list->head)
        list->tail = &list->head;
    item->next = nullptr;
    return item;
}

void free_search_item(tt_search_item *item)
{
    if (item->object)
        release_reference(item->object);
    pool_free(sizeof(tt_search_item), item);
}

void free_thread_searches(tt_thread_context *context)
{
    tt_search_state *state = context ? context->search : nullptr;
    if (!state)
        return;
    for (int32_t kind = 0; kind < SEARCH_KIND_COUNT; ++kind)
        while (state->stacks[kind])
            end_search_list(context, static_cast<tt_search_kind>(kind));
    context->search = nullptr;
    pool_free(sizeof(tt_search_state), state);
}

/* ---- segment search ---- */

TC_API void TC_Begin_Segment_Search(const char *specification)
{
    tt_thread_context *context = enter_routine("Begin_Segment_Search");
    tt_search_list *list = push_search_list(context, SEARCH_KIND_SEGMENTS);
    std::vector<tt_segment *> segments = matching_segments(specification);
    for (tt_segment *segment : segments)
        append_search_object(list, &segment->header);
    release_segments(segments);
}

TC_API int32_t TC_Find_Segment(char *segment)
{
    enter_routine("Find_Segment");
    tt_search_list *list = current_list(SEARCH_KIND_SEGMENTS);
    if (!list)
        return 0;
    tt_shared_database_section lock;
    while (tt_search_item *item = take_search_item(list)) {
        if (!live(item->object)) {
            free_search_item(item);
            continue;
        }
        const std::string path = segment_pathname(reinterpret_cast<tt_segment *>(item->object));
        if (segment)
            copy_result_string(segment, path.c_str(), static_cast<int32_t>(path.size()), -1);
        free_search_item(item);
        return -1;
    }
    return 0;
}

namespace {

/* The count entries: the number of entries the innermost search of the
 * kind handed out and still holds (0 without one). */
void answer_search_count(const char *routine, tt_search_kind kind, int32_t *count)
{
    enter_routine(routine);
    tt_search_list *list = current_list(kind);
    if (count)
        *count = list ? list->count : 0;
}

} // namespace

TC_API void TC_Show_Segment_Count(int32_t *count)
{
    answer_search_count("Show_Segment_Count", SEARCH_KIND_SEGMENTS, count);
}

TC_API void TC_End_Segment_Search(void)
{
    end_search_list(enter_routine("End_Segment_Search"), SEARCH_KIND_SEGMENTS);
}

/* ---- contents search ---- */

TC_API void TC_Begin_Contents_Search(const char *segment, const char *filter)
{
    tt_thread_context *context = enter_routine("Begin_Contents_Search");
    tt_search_list *list = push_search_list(context, SEARCH_KIND_CONTENTS);
    tt_search_filter types;
    if (!parse_search_types(&types, filter))
        return;
    const uint32_t open_kind = context->open_top->open_kind;
    if (open_kind != OPEN_NOTHING && open_kind != OPEN_SEGMENT && names_open_item(segment)) {
        tt_shared_database_section lock;
        collect_open_item_contents(context, &types, list);
    } else {
        std::vector<tt_segment *> segments = matching_segments(segment ? segment : "");
        {
            tt_shared_database_section lock;
            for (tt_segment *s : segments)
                collect_segment_contents(s, &types, list);
        }
        release_segments(segments);
    }
    free_search_types(&types);
}

TC_API int32_t TC_Find_Contents(char *type, TC_Key *key)
{
    enter_routine("Find_Contents");
    tt_search_list *list = current_list(SEARCH_KIND_CONTENTS);
    if (!list)
        return 0;
    tt_shared_database_section lock;
    while (tt_search_item *item = take_search_item(list)) {
        if (!item->object) {
            // A pseudo item names a kind only; the caller's key stays.
            if (type) {
                const char *name = pseudo_kind_name(item->pseudo);
                copy_result_string(type, name, static_cast<int32_t>(std::strlen(name)), -1);
            }
            free_search_item(item);
            return -1;
        }
        tt_object_header *object = item->object;
        if (!live(object)) {
            free_search_item(item);
            continue;
        }
        if (type) {
            const char *name = object_type_name(object->type);
            copy_result_string(type, name, static_cast<int32_t>(std::strlen(name)), -1);
        }
        if (key) {
            if (object->type == TYPE_DISPLAY_LIST)
                *key = NO_KEY;
            else if ((object->type >= TYPE_RENDERING_OPTIONS && object->type <= TYPE_STREAMING_MODE) ||
                     object->type == TYPE_LODS)
                *key = object->internal_key;
            else
                *key = object->key;
        }
        free_search_item(item);
        return -1;
    }
    return 0;
}

TC_API void TC_Reverse_Contents_Search(void)
{
    enter_routine("Reverse_Contents_Search");
    tt_search_list *list = current_list(SEARCH_KIND_CONTENTS);
    if (!list || !list->head)
        return;
    tt_search_item *reversed = nullptr;
    tt_search_item *last = list->head;
    for (tt_search_item *item = list->head, *next; item; item = next) {
        next = item->next;
        item->next = reversed;
        reversed = item;
    }
    list->head = reversed;
    list->tail = &last->next;
}

TC_API void TC_Show_Contents_Count(int32_t *count)
{
    answer_search_count("Show_Contents_Count", SEARCH_KIND_CONTENTS, count);
}

TC_API void TC_End_Contents_Search(void)
{
    end_search_list(enter_routine("End_Contents_Search"), SEARCH_KIND_CONTENTS);
}

/* ---- open-segment search ---- */

TC_API void TC_Begin_Open_Segment_Search(void)
{
    tt_thread_context *context = enter_routine("Begin_Open_Segment_Search");
    tt_search_list *list = push_search_list(context, SEARCH_KIND_OPEN_SEGMENTS);
    tt_shared_database_section lock;
    // Other threads read this stack under the context-list section; the
    // owner reads its own stack freely.
    for (tt_object_header *e = context->open_top; e && e->open_kind != OPEN_NOTHING; e = e->next) {
        if (e->open_kind != OPEN_SEGMENT)
            continue;
        tt_object_header *segment = reinterpret_cast<tt_open_list *>(e)->segment;
        if (!segment)
            segment = e->opened;
        if (segment && live(segment))
            append_search_object(list, segment);
    }
}

TC_API void TC_Show_Open_Segment_Count(int32_t *count)
{
    answer_search_count("Show_Open_Segment_Count", SEARCH_KIND_OPEN_SEGMENTS, count);
}

TC_API void TC_End_Open_Segment_Search(void)
{
    end_search_list(enter_routine("End_Open_Segment_Search"), SEARCH_KIND_OPEN_SEGMENTS);
}

/* ---- font search ---- */

TC_API void TC_Begin_Font_Search(const char *display, const char *filter)
{
    tt_thread_context *context = enter_routine("Begin_Font_Search");
    tt_search_list *list = push_search_list(context, SEARCH_KIND_FONTS);
    const uint32_t asked = parse_font_filter(filter);
    tt_world *world = _TOLVAR;
    if ((asked & (1u << FONTS_DEFINED)) && world) {
        tt_shared_database_section lock;
        if (world->fonts)
            for (tt_object_header *bucket : world->fonts->buckets)
                for (tt_object_header *font = bucket; font; font = font->next)
                    if (live(font))
                        append_search_object(list, font);
    }
    // The driver is asked after the lock is let go: the listing's frame
    // may make a window and have the driver define or enumerate its
    // fonts, which can take the lock itself.
    const uint32_t driver_words = (1u << FONTS_GENERIC) | (1u << FONTS_SPECIFIC) | (1u << FONTS_FAMILIES);
    if (asked & driver_words)
        collect_driver_font_names(display, (asked & (1u << FONTS_GENERIC)) != 0,
                                  (asked & (1u << FONTS_SPECIFIC)) != 0, (asked & (1u << FONTS_FAMILIES)) != 0,
                                  list);
}

TC_API int32_t TC_Find_Font(char *font)
{
    enter_routine("Find_Font");
    tt_search_list *list = current_list(SEARCH_KIND_FONTS);
    if (!list)
        return 0;
    tt_shared_database_section lock;
    while (tt_search_item *item = take_search_item(list)) {
        if (!live(item->object)) {
            free_search_item(item);
            continue;
        }
        const tt_counted_text &name = reinterpret_cast<tt_font *>(item->object)->name;
        if (font)
            copy_result_string(font, name.text ? name.text : "", name.length, -1);
        free_search_item(item);
        return -1;
    }
    // Then the driver's names, while its display is still started.
    tt_driver *driver = list->font_driver;
    if (!driver)
        return 0;
    if (list->next_driver_name >= list->driver_name_count || !live(&driver->header) ||
        !(driver->state & DRIVER_STARTED) || (driver->state & DRIVER_DEAD)) {
        release_driver_names(list);
        return 0;
    }
    const tt_counted_text &name = list->driver_names[list->next_driver_name++];
    if (font)
        copy_result_string(font, name.text ? name.text : "", name.length, -1);
    if (list->next_driver_name >= list->driver_name_count) {
        // The last name: the driver is no longer needed.
        release_reference(&driver->header);
        list->font_driver = nullptr;
    }
    return -1;
}

TC_API void TC_End_Font_Search(void)
{
    end_search_list(enter_routine("End_Font_Search"), SEARCH_KIND_FONTS);
}

/* ---- texture search ---- */

namespace {

/* Collects the textures of the segment's texture-definition attribute. */
void collect_textures(tt_segment *segment, tt_search_list *list)
{
    if (!segment)
        return;
    tt_shared_database_section lock;
    tt_object_header *record = find_live_attribute(segment->attributes, TYPE_TEXTURE_DEFINITIONS);
    if (!record)
        return;
    auto *definitions = reinterpret_cast<tt_texture_definitions *>(record);
    for (int32_t i = 0; i < definitions->count; ++i)
        if (tt_texture *texture = definitions->definitions[i])
            append_search_object(list, &texture->header);
}

} // namespace

TC_API void TC_Begin_Texture_Search(void)
{
    tt_thread_context *context = enter_routine("Begin_Texture_Search");
    tt_search_list *list = push_search_list(context, SEARCH_KIND_TEXTURES);
    collect_textures(root_segment(false), list);
}

TC_API void TC_Begin_Local_Texture_Search(void)
{
    tt_thread_context *context = enter_routine("Begin_Local_Texture_Search");
    tt_search_list *list = push_search_list(context, SEARCH_KIND_TEXTURES);
    // Opening "?picture" runs entry points that take the lock themselves.
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    if (context->open_top->open_kind != OPEN_SEGMENT)
        return;
    collect_textures(innermost_open_segment(context), list);
}

TC_API int32_t TC_Find_Texture(char *texture)
{
    enter_routine("Find_Texture");
    tt_search_list *list = current_list(SEARCH_KIND_TEXTURES);
    if (!list)
        return 0;
    tt_shared_database_section lock;
    while (tt_search_item *item = take_search_item(list)) {
        if (!live(item->object)) {
            free_search_item(item);
            continue;
        }
        const tt_counted_text &name = reinterpret_cast<tt_texture *>(item->object)->name;
        // Quoting at most doubles a name, plus its two quotes.
        std::string text(static_cast<size_t>(name.length) * 2 + 8, '\0');
        char *end = core_formatter(text.data(), text.data() + text.size(), "%qn", &name);
        const int32_t length = end ? static_cast<int32_t>(end - text.data()) : 0;
        if (texture)
            copy_result_string(texture, text.data(), length, -1);
        free_search_item(item);
        return -1;
    }
    return 0;
}

TC_API void TC_End_Texture_Search(void)
{
    end_search_list(enter_routine("End_Texture_Search"), SEARCH_KIND_TEXTURES);
}
