/*
 * display.cpp - display records: creation with their initial values and
 * action table, the return of the record to the pool, the lookup of a
 * display by its window and the window name of the drivers' special
 * events.
 *
 * Records are few (one per output) and made rarely; the lookup by window
 * runs once per window message and walks the two driver lists.
 */
#include "update/display.h"

#include <cstring>

#include <unordered_set>
#include <vector>

#include "attributes/driver.h"
#include "database/change_words.h"
#include "database/delete.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "platform/thread/thread.h"
#include "update/cache_release.h"
#include "update/display_query_payloads.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"
#include "update/redraw_requests.h"

int32_t create_display_record(tt_driver *driver, tt_driver_filler filler)
{
    if (!driver || driver->display)
        return 0;
    auto *display = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
    tt_display_options &options = display->options;
    options.border = -1;
    options.control_area = -1;
    options.gamma_correction = -1;
    options.light_scaling = 1.0f;
    options.pen_speed = 1.0f;
    options.selection_proximity = 1.0f;
    options.physical_size[0] = -1.0f;
    options.physical_size[1] = -1.0f;
    options.subscreen[0] = -1.0f;
    options.subscreen[1] = 1.0f;
    options.subscreen[2] = -1.0f;
    options.subscreen[3] = 1.0f;
    options.update_interrupts = 1;
    display->device.gamma_allowed = -1;
    display->work_word = -1;
    display->windows.window_deferral = -1;
    display->widest_native_line = 1.0f;
    for (tt_display_queue &queue : display->queues)
        queue.tail = &queue.head;
    display->quick_moves.draw_tail = &display->quick_moves.draw;
    display->quick_moves.second_tail = &display->quick_moves.second;
    display->section = new platform::CriticalSection;

    driver->display = display;
    display->driver = driver;
    display->actions = &display->own_actions;
    fill_default_actions(&display->own_actions, filler);
    if (core_hooks.update_draw.default_request_handler)
        driver->handler = core_hooks.update_draw.default_request_handler;
    return -1;
}

int32_t send_driver_request_with(tt_driver *driver, int32_t request, void *payload)
{
    if (!driver)
        return 0;
    tt_world *world = _TOLVAR;
    tt_display *display = driver->display;
    platform::CriticalSection *section =
        display && world && world->threading_mode > THREADING_NONE ? display->section : nullptr;
    if (section) {
        section->enter();
        ++display->section_depth;
    }
    void *saved = driver->payload;
    driver->payload = payload;
    const int32_t answer = send_driver_request(driver, request);
    driver->payload = saved;
    // A request that freed the display let go of every hold counted on it,
    // this one included, and took the section along.
    if (section && driver->display == display) {
        --display->section_depth;
        section->leave();
    }
    return answer;
}

void destroy_display_record(tt_display *display)
{
    if (!display)
        return;
    if (display->driver && display->driver->display == display)
        display->driver->display = nullptr;
    forget_display_subscreen(display);
    delete display->section;
    // Derived tables left in use by an interrupted pass go with the record.
    while (display->actions && display->actions != &display->own_actions && display->actions->parent)
        pop_derived_actions(display);
    pool_free(sizeof(tt_display), display);
}

namespace {

tt_display *find_in_list(tt_driver *driver, tt_window_handle window)
{
    for (; driver; driver = driver->next_driver) {
        if ((driver->state & (DRIVER_STARTED | DRIVER_ACTIVE)) != (DRIVER_STARTED | DRIVER_ACTIVE))
            continue;
        tt_display *display = driver->display;
        if (display && (display->window == window || display->second_window == window))
            return display;
    }
    return nullptr;
}

} // namespace

tt_display *find_display_by_window(tt_window_handle window)
{
    tt_world *world = _TOLVAR;
    if (!world || window == 0)
        return nullptr;
    if (tt_display *display = find_in_list(reinterpret_cast<tt_driver *>(world->driver_list), window))
        return display;
    return find_in_list(reinterpret_cast<tt_driver *>(world->isolated_driver_list), window);
}

void release_display_segment_state(tt_display *display)
{
    if (!display || !display->driver_segment || !live(&display->driver_segment->header))
        return;
    free_driver_cache_records(&display->driver_segment->header);
}

void release_selection_root(tt_display *display)
{
    if (!display)
        return;
    free_net_rendition(display->selection_root);
    display->selection_root = nullptr;
    if (display->selection_root_words)
        pool_free(sizeof(uint32_t) * static_cast<size_t>(display->selection_root_word_capacity),
                  display->selection_root_words);
    display->selection_root_words = nullptr;
    display->selection_root_word_count = display->selection_root_word_capacity = 0;
}

namespace {

/* The window deferral records of the display's tree: its segments, and
 * the segments it includes where the include stands for instances (an
 * include without instances is not drawn through this tree). Walked with
 * an explicit stack, since trees may be deep. */
void release_tree_window_deferrals(tt_segment *top)
{
    std::vector<tt_segment *> pending{top};
    // An included segment may be reached along several paths, or include
    // its includer: each is entered once.
    std::unordered_set<tt_segment *> included;
    while (!pending.empty()) {
        tt_segment *segment = pending.back();
        pending.pop_back();
        if (auto *cache = static_cast<tt_driver_cache *>(segment->driver_cache)) {
            auto *deferrals = static_cast<tt_window_deferrals *>(cache->window_deferrals);
            cache->window_deferrals = nullptr;
            free_window_deferrals(deferrals, cache->rendition);
        }
        for (tt_object_header *item = segment->contents; item; item = item->next) {
            if (item->type == TYPE_SEGMENT) {
                pending.push_back(reinterpret_cast<tt_segment *>(item));
            } else if (item->type == TYPE_INCLUDE && reinterpret_cast<tt_include *>(item)->instances) {
                tt_segment *target = include_target(item);
                if (target && included.insert(target).second)
                    pending.push_back(target);
            }
        }
    }
}

/* Points every slot of a table at the no-op of its type, except the
 * actions that close the device and free what the driver holds. */
void silence_actions(tt_driver_actions *actions)
{
    const tt_driver_actions kept = *actions;
#define TT_SILENCE_SLOT(name, result, parameters) \
    actions->name = no_op_action<driver_action_types::name##_action>();
    TT_DRIVER_ACTION_SLOTS(TT_SILENCE_SLOT)
#undef TT_SILENCE_SLOT
    actions->stop_device = kept.stop_device;
    actions->destroy_window = kept.destroy_window;
    actions->free_driver_font = kept.free_driver_font;
    actions->release_image = kept.release_image;
    actions->free_display_list = kept.free_display_list;
    actions->delete_occlusion_query = kept.delete_occlusion_query;
    actions->free_window_image = kept.free_window_image;
}

} // namespace

void disable_driver(tt_display *display)
{
    if (!display)
        return;
    if (tt_driver *driver = display->driver) {
        driver->state = DRIVER_DEAD;
        if (tt_segment *segment = as_segment(driver->header.owner))
            segment->segment_flags &= ~SEGMENT_OWN_WINDOW;
    }
    // A running update of any thread stops at its next check, this
    // display's at once.
    raise_update_interrupts();
    display->interruption.interrupted = -1;
    if (display->driver_segment && live(&display->driver_segment->header))
        release_tree_window_deferrals(display->driver_segment);
    // Derived tables of a pass in progress are silenced as well: drawing
    // through them must not reach the device either.
    for (tt_driver_actions *table = display->actions; table && table != &display->own_actions; table = table->parent)
        silence_actions(table);
    silence_actions(&display->own_actions);
}

void format_window_name(char *buffer, int32_t size, const tt_segment *driver_segment, const char *driver_name,
                        tt_window_handle window)
{
    if (!buffer || size <= 0)
        return;
    char *end = buffer + size - 1;  // room for the terminator
    char *out = buffer;
    if (out && driver_segment)
        out = core_formatter(out, end, "%p", &driver_segment->header);
    if (out)
        out = core_formatter(out, end, ", ", nullptr);
    if (out && driver_name)
        out = core_formatter(out, end, "%s", driver_name);
    const int32_t number = static_cast<int32_t>(window);
    if (out)
        out = core_formatter(out, end, " Window = %D", &number);
    *(out ? out : end) = '\0';
}

int32_t poll_update_interrupt(tt_display *display, int32_t &counter)
{
    tt_thread_context *context = current_context();
    if (context && context->update_interrupt.load(std::memory_order_relaxed))
        return check_update_interrupt(display);
    tt_world *world = _TOLVAR;
    // While an update that accepts interrupts runs, the interrupt thread
    // raises the flag; otherwise poll now and then.
    if (world && world->running_updates > 0)
        return 0;
    const int32_t old = counter;
    counter = old % UPDATE_POLL_PERIOD + 1;
    return old % UPDATE_POLL_PERIOD == 0 ? check_update_interrupt(display) : 0;
}
