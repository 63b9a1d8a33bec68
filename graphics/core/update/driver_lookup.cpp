/*
 * driver_lookup.cpp - finding the display that serves a segment, started
 * or up to date, and a segment's window (see driver_lookup.h).
 *
 * Relies on the pathname walk (find_one_segment), the attribute lists
 * (sorted by type code, so the driver and window records are found by a
 * short walk), the driver record's state word and the update engine
 * (starting pending displays, and the public update entry points for the
 * updated forms).
 */
#include "update/driver_lookup.h"

#include <algorithm>
#include <string>

#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "attributes/windows.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/naming_serial.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/update_engine.h"

namespace {

/* Style chains are refused when they would close a cycle; the bound only
 * keeps a damaged chain from running away. */
constexpr int STYLE_WINDOW_DEPTH = 256;

tt_driver *live_driver_of(tt_segment *segment)
{
    return reinterpret_cast<tt_driver *>(find_live_attribute(segment->attributes, TYPE_DRIVER));
}

tt_driver *set_up_driver_of(tt_segment *segment)
{
    tt_driver *driver = live_driver_of(segment);
    return driver && driver_is_set_up(driver) ? driver : nullptr;
}

/* The segment itself, or the owner of a geometry item; null for anything
 * else. */
tt_segment *segment_of_entry(tt_object_header *entry)
{
    if (entry && is_geometry_type(entry->type))
        entry = entry->owner;
    return entry && entry->type == TYPE_SEGMENT ? reinterpret_cast<tt_segment *>(entry) : nullptr;
}

tt_driver *nearest_from(tt_segment *segment)
{
    for (tt_object_header *s = &segment->header; s && s->type == TYPE_SEGMENT; s = s->owner)
        if (tt_driver *driver = set_up_driver_of(reinterpret_cast<tt_segment *>(s)))
            return driver;
    return nullptr;
}

/* A change is pending somewhere below the root (which may be a new
 * driver that no update has started yet). */
bool root_change_pending()
{
    tt_world *world = _TOLVAR;
    return world && world->root && (world->root->header.change_flags & CHANGED_BELOW);
}

/* Runs one search under the shared side of the lock (the pathname walk
 * and the attribute lists are read there) and answers its driver with a
 * reference, taken before the side is left, so that the record outlives
 * the steps that follow without the lock. */
template <typename Search>
tt_driver *held_search(Search &search, tt_segment **segment)
{
    tt_shared_database_section lock;
    tt_driver *driver = search(segment);
    if (driver)
        add_reference(&driver->header);
    return driver;
}

/* The driver `search` finds for the segment it designates, held (one
 * reference the caller releases); when the segment has none yet but a
 * change is pending below the root (a driver no update has reached),
 * after `catch_up` has run once, searched again. Null when nothing is
 * designated or still no driver is found. */
template <typename Search, typename CatchUp>
tt_driver *search_after_catching_up(Search &search, CatchUp catch_up)
{
    tt_segment *segment = nullptr;
    tt_driver *driver = held_search(search, &segment);
    if (!segment)
        return nullptr;
    if (driver)
        return driver;
    if (!root_change_pending())
        return nullptr;
    catch_up();
    return held_search(search, &segment);
}

/* The driver's state read under the shared side. */
uint32_t state_of(const tt_driver *driver)
{
    tt_shared_database_section lock;
    return driver->state;
}

/* The started form around one search routine. Starting a display takes
 * the exclusive side (the update engine's start routines take it): the
 * searches and the starts each hold the lock for their own step, and the
 * driver is held in between. */
template <typename Search>
tt_driver *started_form(Search search)
{
    tt_driver *driver = search_after_catching_up(search, [] { start_pending_displays(); });
    if (!driver)
        return nullptr;
    if (!(state_of(driver) & (DRIVER_STARTED | DRIVER_DEAD)))
        start_pending_displays();
    // A display isolated before its first start is not on the list that
    // start walks: asked for by name, it is started on its own.
    if (!(state_of(driver) & (DRIVER_STARTED | DRIVER_DEAD)))
        start_display_driver(driver);
    tt_driver *answer = nullptr;
    {
        tt_shared_database_section lock;
        if (live(&driver->header) && (driver->state & DRIVER_STARTED))
            answer = driver;
    }
    release_reference(&driver->header);
    return answer;
}

/* Bit 0x8000 of the driver state: the engine sets it when it sends the
 * display its first update request and clears it only when the display
 * answers that request with nothing (it then stops being updated). A
 * display holding it has been brought up to date at least once. */
constexpr uint32_t DRIVER_UPDATED = DRIVER_UPDATING;

/* Every display brought up to date, under this routine's name. */
void update_every_display()
{
    push_routine_name();
    TC_Update_Display();
    pop_routine_name();
}

/* The pathname of `segment` as the pathname grammar reads it back, or ""
 * when it is longer than a caller's result buffer may be. */
std::string pathname_of(tt_segment *segment)
{
    tt_world *world = _TOLVAR;
    const size_t limit = static_cast<size_t>(
        world && world->c_string_length > 0 ? world->c_string_length : DEFAULT_C_STRING_LENGTH);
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

/* Brings the display of `driver` up to date: a display marked isolated
 * alone, through its segment's pathname (every-display updates pass over
 * it); any other with every display. */
void update_display_of(tt_driver *driver)
{
    tt_segment *segment = as_segment(driver->header.owner);
    if (!segment || !(segment->segment_flags & SEGMENT_ISOLATED)) {
        update_every_display();
        return;
    }
    const std::string pathname = pathname_of(segment);
    if (pathname.empty())
        return;  // no text designates it: an update of every display would not reach it either
    push_routine_name();
    TC_Update_One_Display(pathname.c_str());
    pop_routine_name();
}

/* The updated form around one search routine. The update may delete the
 * display: the record found is held across it. */
template <typename Search>
tt_driver *updated_form(Search search)
{
    tt_driver *driver = search_after_catching_up(search, [] { update_every_display(); });
    if (!driver)
        return nullptr;
    if (!(state_of(driver) & (DRIVER_DEAD | DRIVER_UPDATED)))
        update_display_of(driver);
    tt_driver *answer = nullptr;
    {
        tt_shared_database_section lock;
        if (live(&driver->header) && (driver->state & DRIVER_UPDATED))
            answer = driver;
    }
    release_reference(&driver->header);
    return answer;
}

tt_window_fields *window_of_record(tt_object_header *record)
{
    return core_hooks.window_fields_reader ? core_hooks.window_fields_reader(record) : nullptr;
}

tt_window_fields *segment_window(tt_segment *segment, int depth)
{
    if (!segment->attributes || depth > STYLE_WINDOW_DEPTH)
        return nullptr;
    if (segment->segment_flags & SEGMENT_HAS_WINDOW) {
        tt_window_fields *styled = nullptr;
        tt_object_header *record = segment->attributes;
        for (; record && record->type == TYPE_STYLE; record = record->next) {
            if (!live(record))
                continue;
            tt_object_header *source = reinterpret_cast<tt_style_reference *>(record)->source;
            if (source && source->type == TYPE_SEGMENT && live(source)) {
                auto *style = reinterpret_cast<tt_segment *>(source);
                if (style->segment_flags & SEGMENT_HAS_WINDOW)
                    if (tt_window_fields *found = segment_window(style, depth + 1))
                        styled = found;
            }
        }
        if (tt_object_header *own = find_live_attribute(record, TYPE_WINDOW))
            return &reinterpret_cast<tt_window *>(own)->fields;
        return styled;
    }
    if (segment->segment_flags & SEGMENT_OWN_WINDOW) {
        tt_driver *driver = live_driver_of(segment);
        return driver ? window_of_record(&driver->header) : nullptr;
    }
    return nullptr;
}

} // namespace

bool driver_is_set_up(const tt_driver *driver) { return driver->handler != driver->entry; }

tt_driver *find_driver_attribute(const char *pathname, tt_segment **segment)
{
    tt_shared_database_section lock;
    tt_segment *found = find_one_segment(pathname);
    *segment = found;
    return found ? live_driver_of(found) : nullptr;
}

tt_driver *find_nearest_driver(const char *pathname, tt_segment **segment)
{
    tt_shared_database_section lock;
    tt_segment *found = find_one_segment(pathname);
    *segment = found;
    return found ? nearest_from(found) : nullptr;
}

tt_driver *find_nearest_driver_by_path(tt_object_header *const *entries, int32_t count, tt_segment **segment)
{
    *segment = nullptr;
    if (!entries || count <= 0)
        return nullptr;
    tt_shared_database_section lock;
    tt_segment *outermost = nullptr;
    for (int32_t i = count - 1; i >= 0; --i) {
        tt_segment *s = segment_of_entry(entries[i]);
        if (!s)
            continue;
        if (!*segment)
            *segment = s;
        outermost = s;
        if (tt_driver *driver = set_up_driver_of(s))
            return driver;
    }
    if (!outermost || !outermost->header.owner || outermost->header.owner->type != TYPE_SEGMENT)
        return nullptr;
    return nearest_from(reinterpret_cast<tt_segment *>(outermost->header.owner));
}

tt_driver *find_started_driver(const char *pathname)
{
    return started_form([pathname](tt_segment **segment) { return find_driver_attribute(pathname, segment); });
}

namespace {

/* The segment this thread last held a display at, and the name it was
 * found by: a program picks on one display again and again, and a walk
 * of the name costs as much as the rest of a pick that finds nothing. It
 * is found again without the walk while the name, the system record, the
 * thread's top open entry and the naming count are the same, and the
 * segment and its owners are alive (the key table tells the segment's
 * record is still the same object before it is read). */
struct named_segment {
    std::string pathname;
    uint64_t world_serial = 0;
    uint64_t naming = 0;
    TC_Key open_entry = 0;
    TC_Key key = 0;
    tt_segment *segment = nullptr;
};

thread_local named_segment t_named_display;

bool alive_with_owners(const tt_segment *segment)
{
    for (const tt_object_header *s = &segment->header; s && s->type == TYPE_SEGMENT; s = s->owner)
        if (!live(s))
            return false;
    return true;
}

/* find_one_segment(pathname), the last answer kept as above; the caller
 * holds the shared side. */
tt_segment *named_display_segment(const char *pathname)
{
    const tt_world *world = _TOLVAR;
    if (!world || !pathname)
        return find_one_segment(pathname);
    tt_open_list *top = open_top(current_context());
    const TC_Key open_entry = top ? top->header.internal_key : 0;
    const uint64_t naming = naming_serial();
    named_segment &kept = t_named_display;
    if (kept.segment && kept.world_serial == world->serial && kept.naming == naming &&
        kept.open_entry == open_entry && kept.pathname == pathname &&
        find_internal_key_object(kept.key) == &kept.segment->header && alive_with_owners(kept.segment))
        return kept.segment;
    tt_segment *found = find_one_segment(pathname);
    kept.segment = found;
    if (found) {
        kept.pathname = pathname;
        kept.world_serial = world->serial;
        kept.naming = naming;
        kept.open_entry = open_entry;
        kept.key = found->header.internal_key;
    }
    return found;
}

} // namespace

tt_driver *hold_started_driver(const char *pathname)
{
    // A display already started is found and held under one hold: the
    // started form would only find it again.
    {
        tt_shared_database_section lock;
        tt_segment *segment = named_display_segment(pathname);
        tt_driver *driver = segment ? live_driver_of(segment) : nullptr;
        if (driver && (driver->state & DRIVER_STARTED) && !(driver->state & DRIVER_DEAD)) {
            add_reference(&driver->header);
            return driver;
        }
    }
    // The started form starts what must be started, each step under its
    // own lock; the record is then found again and held under one hold.
    if (!find_started_driver(pathname))
        return nullptr;
    tt_shared_database_section lock;
    tt_segment *segment = nullptr;
    tt_driver *driver = find_driver_attribute(pathname, &segment);
    if (!driver || !(driver->state & DRIVER_STARTED) || (driver->state & DRIVER_DEAD))
        return nullptr;
    add_reference(&driver->header);
    return driver;
}

namespace {

/* Runs one of the two forms over `search` and hands the caller the
 * segment the last search designated (null when none). */
template <typename Form, typename Search>
tt_driver *form_with_segment(Form form, Search search, tt_segment **segment)
{
    tt_segment *found = nullptr;
    tt_driver *driver = form([&search, &found](tt_segment **s) {
        tt_driver *d = search(s);
        found = *s;
        return d;
    });
    *segment = found;
    return driver;
}

} // namespace

tt_driver *find_net_started_driver(tt_segment **segment, const char *pathname)
{
    return form_with_segment([](auto search) { return started_form(search); },
                             [pathname](tt_segment **s) { return find_nearest_driver(pathname, s); }, segment);
}

tt_driver *find_started_driver_by_path(tt_object_header *const *entries, int32_t count, tt_segment **segment)
{
    return form_with_segment([](auto search) { return started_form(search); },
                             [entries, count](tt_segment **s) { return find_nearest_driver_by_path(entries, count, s); },
                             segment);
}

tt_driver *find_net_updated_driver(tt_segment **segment, const char *pathname)
{
    return form_with_segment([](auto search) { return updated_form(search); },
                             [pathname](tt_segment **s) { return find_nearest_driver(pathname, s); }, segment);
}

tt_driver *find_updated_driver_by_path(tt_object_header *const *entries, int32_t count, tt_segment **segment)
{
    return form_with_segment([](auto search) { return updated_form(search); },
                             [entries, count](tt_segment **s) { return find_nearest_driver_by_path(entries, count, s); },
                             segment);
}

tt_window_fields *find_segment_window(tt_segment *segment)
{
    return segment ? segment_window(segment, 0) : nullptr;
}
