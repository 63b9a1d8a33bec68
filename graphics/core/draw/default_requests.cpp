/*
 * default_requests.cpp - the default driver request handler: start, stop,
 * update and free of a display, the device-information answers of the
 * event checker, the optional hooks and the release of driver caches.
 *
 * Requests come from the update engine (start, update, polling), from
 * deletion and reset (stop, free, display-list release) and from the event
 * code; a display answers them one at a time under its critical section.
 */
#include "draw/default_requests.h"

#include <cstring>

#include "attributes/driver.h"
#include "database/delete.h"
#include "database/segments.h"
#include "update/display_queries.h"
#include "text/font_information.h"
#include "draw/polyhedron_colors.h"
#include "draw/hidden_lines.h"
#include "draw/cut_geometry.h"
#include "platform/thread/thread.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/font_preparation.h"
#include "update/cache_release.h"
#include "update/dc_primitive_batch.h"
#include "update/depth_sort_capture.h"
#include "update/color_planning.h"
#include "update/device_defaults.h"
#include "update/device_setup.h"
#include "update/display.h"
#include "update/display_preparation.h"
#include "attributes/driver_options.h"
#include "update/input_events.h"
#include "update/net_rendition.h"

namespace {

bool threaded()
{
    tt_world *world = _TOLVAR;
    return world && world->threading_mode > THREADING_NONE;
}

/* The instance segment's name, kept in the display. */
void name_display(tt_display *display, tt_driver *driver)
{
    display->driver = driver;
    display->driver_segment = as_segment(driver->header.owner);
    if (display->instance_name)
        pool_free(static_cast<size_t>(display->instance_name_size), display->instance_name);
    display->instance_name = nullptr;
    display->instance_name_size = 0;
    tt_segment *segment = display->driver_segment;
    if (!segment || segment->name.length < 0)
        return;
    const int32_t size = segment->name.length + 1;
    auto *text = static_cast<char *>(pool_alloc(static_cast<size_t>(size)));
    char *end = core_formatter(text, text + size - 1, "%n", &segment->name);
    *(end ? end : text) = '\0';
    display->instance_name = text;
    display->instance_name_size = size;
}

int32_t start_display(tt_driver *driver, tt_display *display)
{
    name_display(display, driver);
    for (void *&pattern : display->fill_patterns)
        pattern = nullptr;
    // The driver options in force at the instance segment shape the output
    // before the device opens it.
    apply_display_driver_options(display);
    if (display->own_actions.start_device && display->own_actions.start_device(display)) {
        display->color_cube_allocated = 0;
        display->first_update_done = 0;
        return -1;
    }
    if (driver->display)
        send_driver_request(driver, DRIVER_REQUEST_FREE);
    return 0;
}

/* Drops the display's hold on a counted object. */
void drop_reference(tt_object_header *&object)
{
    if (object)
        release_reference(object);
    object = nullptr;
}

int32_t stop_display(tt_display *display)
{
    if (tt_driver *auxiliary = display->auxiliary_driver) {
        if (!(auxiliary->state & DRIVER_DEAD)) {
            if (auxiliary->header.owner)
                release_display_lists_in_subtree(auxiliary->header.owner, &auxiliary->header);
            send_driver_request(auxiliary, DRIVER_REQUEST_STOP);
        }
        tt_object_header *held = &auxiliary->header;
        display->auxiliary_driver = nullptr;
        drop_reference(held);
    }
    for (tt_object_header *&owned : display->owned)
        drop_reference(owned);
    // The application's "driver shutdown" routine sees the display's last
    // rendition while the device is still open.
    if (tt_net_rendition *root = display->root_rendition) {
        if (root->callbacks && root->callbacks->routines[CALLBACK_DRIVER_SHUTDOWN])
            reinterpret_cast<tt_driver_shutdown_routine>(root->callbacks->routines[CALLBACK_DRIVER_SHUTDOWN])(root);
    }
    while (tt_display_reference *entry = display->referenced) {
        display->referenced = entry->next;
        drop_reference(entry->object);
        pool_free(sizeof *entry, entry);
    }
    tt_driver_actions &actions = display->own_actions;
    if (display->window_open) {
        compute_window_extents(display);
        display->window_open = 0;
        actions.start_update(display);
        if (display->root_rendition) {
            actions.init_picture(display->root_rendition);
            purge_font_caches(display);
            actions.finish_picture(display->root_rendition, 0);
        }
        actions.destroy_window(display);
        actions.finish_update(display);
        free_display_caches(display);
    }
    // The drawing state kept per segment and the display's text state hold
    // renditions and device fonts of this display: they go before the
    // device does.
    release_display_segment_state(display);
    release_selection_root(display);
    release_display_fonts(display);
    free_captured_items(display);
    free_dc_primitive_batch(display);
    release_face_side_values(display);
    if (actions.stop_device)
        actions.stop_device(display);
    return -1;
}

/* Frees the record and what it owns; the caller holds the display's
 * critical section once when `held` is set. */
void free_display(tt_driver *driver, tt_display *display, bool held)
{
    free_display_driver_options(&display->options);
    free_window_drawing_lists(display);
    // A hidden-line state still on the display holds renditions of it.
    free_hidden_surface_lists(display->hidden_lines);
    display->hidden_lines = nullptr;
    free_net_rendition(display->root_rendition);
    display->root_rendition = nullptr;
    release_selection_root(display);
    free_cut_records(display);
    free_color_plan(display);
    if (display->instance_name)
        pool_free(static_cast<size_t>(display->instance_name_size), display->instance_name);
    display->instance_name = nullptr;
    if (display->color_index)
        pool_free(sizeof(int32_t) * static_cast<size_t>(display->color_index_count), display->color_index);
    display->color_index = nullptr;
    if (display->color_table)
        pool_free(sizeof(float) * 3 * static_cast<size_t>(display->color_table_count), display->color_table);
    display->color_table = nullptr;
    release_font_listing(display);  // the names of the last font listing
    if (display->aligned_array) {
        // The offset from the block's base is stored in the byte before it.
        auto *array = static_cast<uint8_t *>(display->aligned_array);
        heap_free(array - array[-1]);
        display->aligned_array = nullptr;
    }
    // The falloff texture of anti-aliased line segments lives as long as the record.
    if (display->line_falloff_texture)
        release_reference(display->line_falloff_texture);
    display->line_falloff_texture = nullptr;
    driver->display = nullptr;
    // Every request of this thread still running on the record (a failed
    // start sends the free request from inside request 0) lets go of the
    // section now; they see the record gone and do not leave again.
    for (; held && display->section_depth > 0; --display->section_depth)
        display->section->leave();
    destroy_display_record(display);
}

bool location_input_offered(tt_display *display)
{
    return display->device.locater_present != 0 &&
           !action_is_return_0(display->own_actions.get_location_event) && display->own_actions.get_location_event;
}

bool keyboard_input_offered(tt_display *display)
{
    refresh_device_information(display);
    return display->device.keyboard_present != 0 &&
           !action_is_return_0(display->own_actions.get_keyboard_event) && display->own_actions.get_keyboard_event;
}

int32_t update_pending(tt_display *display)
{
    refresh_device_information(display);
    if (display->device.windowing_system == 0)
        return 0;
    if (display->window_open && !display->picture_open && !display->options.disable_input_all) {
        display->own_actions.start_update(display);
        display->own_actions.finish_update(display);
    }
    return -1;
}

/* Input is taken from the device only while its window is open and the
 * driver options do not disable it. */
bool input_allowed(const tt_display *display)
{
    return display->window_open && !display->options.disable_input;
}

/* Request 6: every pending keyboard event becomes a queued event. The
 * display is looked up through the driver before each call, since queuing
 * an event may run code that frees it. */
int32_t poll_keyboard(tt_driver *driver)
{
    for (;;) {
        tt_display *display = driver->display;
        if (!display || !input_allowed(display) || !display->own_actions.get_keyboard_event)
            break;
        int32_t key = 0;
        int32_t state = 0;
        if (!display->own_actions.get_keyboard_event(display, &key, &state))
            break;
        queue_keyboard_event(driver, key, state);
    }
    return -1;
}

/* Request 7: one pending location event, queued with the kind its button
 * state gives (a button held, or none). */
int32_t poll_location(tt_driver *driver, tt_display *display)
{
    if (!input_allowed(display) || !display->own_actions.get_location_event)
        return -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t buttons = 0;
    if (display->own_actions.get_location_event(display, &x, &y, &buttons))
        queue_location_event((buttons & 0xFF) ? LOCATER_BUTTON_HELD : LOCATER_NO_BUTTON, driver, x, y, buttons);
    return -1;
}

/* Request 30: pending input is fetched and dropped; a device whose event
 * slots answer nothing is not asked. */
int32_t discard_input(tt_driver *driver)
{
    for (;;) {
        tt_display *display = driver->display;
        if (!display || !input_allowed(display) || action_is_absent(display->own_actions.get_keyboard_event))
            break;
        int32_t key = 0;
        int32_t state = 0;
        if (!display->own_actions.get_keyboard_event(display, &key, &state))
            break;
    }
    tt_display *display = driver->display;
    if (display && input_allowed(display) && !action_is_absent(display->own_actions.get_location_event)) {
        float x = 0.0f;
        float y = 0.0f;
        int32_t buttons = 0;
        display->own_actions.get_location_event(display, &x, &y, &buttons);
    }
    return -1;
}

/* Request 32: the fonts are listed with the device prepared; a display
 * without a window gets one for the time of the listing. */
int32_t font_search(tt_driver *driver, tt_display *display)
{
    refresh_device_information(display);
    tt_driver_actions &actions = display->own_actions;
    display->picture_open = -1;
    actions.start_update(display);
    if (!display->window) {
        display->temporary_window = -1;
        display->window = actions.create_window(display);
    }
    const int32_t answer = list_display_fonts(display, driver->payload);
    if (display->temporary_window) {
        actions.destroy_window(display);
        display->window = 0;
        display->temporary_window = 0;
    }
    actions.finish_update(display);
    display->picture_open = 0;
    return answer;
}

/* Request 33: a text is measured with the device prepared. Without an
 * open window, the kinds that measure with the display's renditions (and
 * every kind on a device that measures text itself) need the root
 * rendition prepared first. */
int32_t text_information(tt_driver *driver, tt_display *display)
{
    refresh_device_information(display);
    if (!display->window_open) {
        int32_t kind = 0;
        if (driver->payload)
            std::memcpy(&kind, driver->payload, sizeof kind);
        const bool rendition_kind =
            kind == TEXT_QUERY_EXTENT || kind == TEXT_QUERY_CHARACTER_WIDTHS || kind == TEXT_QUERY_OUTLINEABLE;
        if ((rendition_kind || display->device.driver_text_measurement) &&
            prepare_display_without_drawing(display, 0) == 0)
            return 0;
    }
    tt_driver_actions &actions = display->own_actions;
    display->picture_open = -1;
    actions.start_update(display);
    const int32_t answer = show_text_information(display, driver->payload);
    actions.finish_update(display);
    display->picture_open = 0;
    return answer;
}

/* Requests 36 and 38: the release runs inside a picture unless an update
 * already has one open. */
template <typename Release>
int32_t release_in_picture(tt_display *display, Release release)
{
    tt_driver_actions &actions = display->own_actions;
    const bool own_picture = !display->picture_open;
    if (own_picture)
        actions.init_picture(display->root_rendition);
    release();
    if (own_picture)
        actions.finish_picture(display->root_rendition, 0);
    return -1;
}

int32_t run_request(tt_driver *driver, tt_display *display, int32_t request, bool held)
{
    switch (request) {
    case DRIVER_REQUEST_FREE:
        if (display)
            free_display(driver, display, held);
        driver->state |= DRIVER_DEAD;
        return -1;
    case DRIVER_REQUEST_MADE:
        return -1;
    case DRIVER_REQUEST_START_INSTANCES:
        return 0;
    case DRIVER_REQUEST_BUTTON_UP_OFF:
    case DRIVER_REQUEST_BUTTON_DOWN_OFF:
    case DRIVER_REQUEST_MOTION_OFF:
    case DRIVER_REQUEST_STILL_DOWN_OFF:
    case DRIVER_REQUEST_KEYBOARD_OFF:
    case DRIVER_REQUEST_OWN_SOURCE_OFF:
        return -1;
    case DRIVER_REQUEST_SOURCE_GAINED:
    case DRIVER_REQUEST_SOURCE_LOST:
    case DRIVER_REQUEST_TARGET_LOCATER:
        return 0;
    default:
        break;
    }
    // Every other request needs the display: without one (before request 4
    // or after request 5) it answers -1 and does nothing.
    if (!display)
        return -1;
    tt_driver_actions &actions = display->own_actions;
    switch (request) {
    case DRIVER_REQUEST_START:
        return start_display(driver, display);
    case DRIVER_REQUEST_STOP:
        return stop_display(display);
    case DRIVER_REQUEST_UPDATE:
        for (int32_t &counter : display->statistics)
            counter = 0;
        ++display->update_requests;
        return actions.update ? actions.update(display) : 0;
    case DRIVER_REQUEST_POLL_KEYBOARD:
        return poll_keyboard(driver);
    case DRIVER_REQUEST_POLL_LOCATION:
        return poll_location(driver, display);
    case DRIVER_REQUEST_HOOK_1:
        return actions.optional_hook_1 ? actions.optional_hook_1() : 0;
    case DRIVER_REQUEST_HOOK_2:
        return actions.optional_hook_2 ? actions.optional_hook_2() : 0;
    case DRIVER_REQUEST_HOOK_3:
        return actions.optional_hook_3 ? actions.optional_hook_3() : 0;
    case DRIVER_REQUEST_HOOK_1_PRESENT:
        return actions.optional_hook_1 ? -1 : 0;
    case DRIVER_REQUEST_SELECT:
        return actions.select ? actions.select(display, static_cast<tt_selection_event *>(driver->payload)) : 0;
    case DRIVER_REQUEST_BUTTON_UP_ON:
    case DRIVER_REQUEST_BUTTON_DOWN_ON:
    case DRIVER_REQUEST_MOTION_ON:
    case DRIVER_REQUEST_STILL_DOWN_ON:
        return location_input_offered(display) ? -1 : 0;
    case DRIVER_REQUEST_KEYBOARD_ON:
    case DRIVER_REQUEST_KEY_TABLE_CHANGED:
        return keyboard_input_offered(display) ? -1 : 0;
    case DRIVER_REQUEST_OWN_SOURCE_ON:
        refresh_device_information(display);
        return -1;
    case DRIVER_REQUEST_DEVICE_INFO:
        refresh_device_information(display);
        return show_device_information(display, driver->payload);
    case DRIVER_REQUEST_FLUSH_EVENTS:
        return discard_input(driver);
    case DRIVER_REQUEST_UPDATE_PENDING:
        return update_pending(display);
    case DRIVER_REQUEST_FONT_SEARCH:
        return font_search(driver, display);
    case DRIVER_REQUEST_TEXT_EXTENT:
        return text_information(driver, display);
    case DRIVER_REQUEST_WINDOW_INFO:
        refresh_device_information(display);
        return show_window_geometry(display, driver->payload);
    case DRIVER_REQUEST_PREPARE_SELECTION:
        return prepare_display_without_drawing(display, -1) ? -1 : 0;
    case DRIVER_REQUEST_FREE_DISPLAY_LIST:
        return release_in_picture(display, [&] {
            if (actions.free_display_list)
                actions.free_display_list(display, driver->payload);
        });
    case DRIVER_REQUEST_SCREEN_EXTENT:
        refresh_device_information(display);
        return show_screen_extent(display, driver->payload);
    case DRIVER_REQUEST_FREE_OCCLUSION_QUERY:
        return release_in_picture(display, [&] {
            if (actions.delete_occlusion_query)
                actions.delete_occlusion_query(display->root_rendition,
                                               reinterpret_cast<intptr_t>(driver->payload));
        });
    default:
        return 0;
    }
}

} // namespace

int32_t default_driver_request_handler(tt_driver *driver, int32_t request)
{
    if (!driver || request < 0 || request > DRIVER_REQUEST_LAST)
        return 0;
    tt_display *display = driver->display;
    platform::CriticalSection *section = display && threaded() ? display->section : nullptr;
    if (section) {
        section->enter();
        ++display->section_depth;
    }
    const int32_t answer = run_request(driver, display, request, section != nullptr);
    // Request 5 left and deleted the section with the record.
    if (section && driver->display == display) {
        --display->section_depth;
        section->leave();
    }
    return answer;
}

namespace {

/* A new display record answers its driver's requests here. */
struct default_requests_registration {
    default_requests_registration() { core_hooks.update_draw.default_request_handler = default_driver_request_handler; }
} const default_requests_registration_instance;

} // namespace
