/*
 * show_device.cpp - what a display says about itself: TC_Show_Device_Info,
 * and the display's answers to the device-information request (29) and
 * the window geometry of a segment (34), installed into the request
 * handler's table (update/display_queries.h).
 *
 * TC_Show_Device_Info looks the display segment and its driver up under
 * the shared side of the database lock and lets it go before it starts
 * pending displays or sends a request: starting a display changes the
 * database (its segment's flags and marks, under the exclusive side), and
 * a driver answers inside its own critical section, where it may call
 * entry points that take the lock. The driver record is held by a counted
 * reference across the unlocked part, and the request's payload is set and
 * sent inside the display's critical section, one asking thread at a time.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "attributes/windows.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "update/display_queries.h"
#include "draw/statistics_overlay.h"
#include "platform/thread/thread.h"
#include "queries/outermost_section.h"
#include "queries/show_queries.h"
#include "runtime/format.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "tolvar_display_reads.h"
#include "update/display.h"
#include "update/display_query_payloads.h"
#include "attributes/driver_options.h"
#include "update/update_engine.h"

namespace {

/* ---- request 29 ---- */

const char *yes_no(bool yes) { return yes ? "yes" : "no"; }

/* The answer text of one keyword; false when no row knows it. */
bool device_answer(const tt_display *d, const std::string &k, std::string *out)
{
    const tt_device_info &device = d->device;
    const tt_window_geometry &g = d->geometry;
    const bool window = d->window_open != 0;
    const bool display = device.display_present != 0;
    const bool display_or_locater = display || device.locater_present != 0;
    char text[128] = "";
    const auto is = [&k](const char *word) { return k == word; };
    const auto with = [&out, &text](bool condition) {
        *out = condition ? text : "";
        return true;
    };
    const auto counted = [&text](int32_t n) { std::snprintf(text, sizeof text, "%d", n); };
    // The physical size "max size" and "resolution" are measured against.
    float size_x = device.physical_size[0], size_y = device.physical_size[1];
    if (window && d->options.physical_size[0] >= 0.0f && d->options.physical_size[1] >= 0.0f) {
        size_x = d->options.physical_size[0];
        size_y = d->options.physical_size[1];
    }
    const bool frame_buffer = display && device.display_type && std::strcmp(device.display_type, "frame buffer") == 0;

    if (is("size")) {
        std::snprintf(text, sizeof text, "%.1f,%.1f", g.size_cm[0], g.size_cm[1]);
        return with(window);
    }
    if (is("alive") || is("exists") || is("started")) {
        *out = "yes";
        return true;
    }
    if (is("planes")) {
        if (device.color_mode == 1)
            counted(24);
        else if (device.color_mode == 2)
            counted(1);
        else {
            int32_t n = 1;
            while (n < 31 && (int64_t{1} << n) < device.color_count)
                ++n;
            counted(n);
        }
        return with(frame_buffer);
    }
    if (is("colors") || is("max colors")) {
        const int32_t count = is("colors") ? device.color_count : device.maximum_color_count;
        if (device.color_mode == 1) {
            if (frame_buffer)
                counted(16777216);
        } else if (device.color_mode == 2) {
            counted(2);
        } else {
            counted(count);
        }
        return with(display);
    }
    if (is("pixels")) {
        std::snprintf(text, sizeof text, "%d,%d", g.pixel_size[0], g.pixel_size[1]);
        return with(window);
    }
    if (is("max pixels")) {
        std::snprintf(text, sizeof text, "%d,%d", device.pixels[0], device.pixels[1]);
        return with(display_or_locater);
    }
    if (is("max size")) {
        std::snprintf(text, sizeof text, "%.1f,%.1f", size_x, size_y);
        return with(display_or_locater);
    }
    if (is("resolution")) {
        std::snprintf(text, sizeof text, "%.2f,%.2f", size_x > 0.0f ? device.pixels[0] / size_x : 0.0f,
                      size_y > 0.0f ? device.pixels[1] / size_y : 0.0f);
        return with(display_or_locater);
    }
    struct yes_no_row {
        const char *word;
        int32_t value;
    };
    const yes_no_row words[] = {
        {"stereo", device.stereo},          {"display", device.display_present},
        {"locater", device.locater_present}, {"keyboard", device.keyboard_present},
        {"windowing system", device.windowing_system}, {"gouraud shading", device.shading},
        {"gouraud lighting", device.lighting}, {"phong lighting", device.lighting},
        {"anti-alias", device.anti_alias},  {"anti alias", device.anti_alias},
        {"anti-aliasing", device.anti_alias}, {"anti aliasing", device.anti_alias},
        {"antialiasing", device.anti_alias}, {"antialias", device.anti_alias},
    };
    for (const yes_no_row &row : words)
        if (is(row.word)) {
            *out = yes_no(row.value != 0);
            return true;
        }
    if (is("occlusion")) {
        *out = yes_no(d->own_actions.begin_occlusion_query != nullptr);
        return true;
    }
#define TT_STATISTIC_ROW(name, index, text, word) \
    if (is(word)) {                              \
        counted(d->statistics[index]);           \
        return with(true);                       \
    }
    TT_DISPLAY_STATISTICS(TT_STATISTIC_ROW)
#undef TT_STATISTIC_ROW
    if (is("driver type")) {
        *out = device.driver_type ? device.driver_type : "";
        return true;
    }
    if (is("display type")) {
        *out = display && device.display_type ? device.display_type : "";
        return true;
    }
    if (is("locater type")) {
        *out = device.locater_present && device.locater_type ? device.locater_type : "";
        return true;
    }
    if (is("locater buttons")) {
        counted(device.locater_buttons);
        return with(device.locater_present != 0);
    }
    if (is("hardware lights") || is("z buffer depth") || is("hardware cutting planes")) {
        counted(is("hardware lights") ? device.hardware_lights
                : is("z buffer depth") ? device.z_depth_bits
                                       : device.hardware_cutting_planes);
        return with(display);
    }
    if (is("double buffer") || is("double-buffer")) {
        *out = device.double_buffering == 1 ? "copy" : device.double_buffering == 2 ? "swap" : "none";
        return true;
    }
    if (is("driver version")) {
        const char *revision = device.revision ? device.revision : "";
        const std::string r(revision);
        const std::string head = "$Revision: ", tail = " $";
        if (display && r.size() >= head.size() + tail.size() && r.compare(0, head.size(), head) == 0 &&
            r.compare(r.size() - tail.size(), tail.size(), tail) == 0)
            *out = r.substr(head.size(), r.size() - head.size() - tail.size());
        else
            *out = "";
        return true;
    }
    if (is("quick moves method")) {
        static const char *const methods[] = {"none", "xor", "overlay", "spriting", "overlay"};
        const int32_t m = d->options.quick_move_method;
        *out = m >= 0 && m <= 4 ? methods[m] : "none";
        return true;
    }
    if (is("pixel aspect ratio")) {
        std::snprintf(text, sizeof text, "%.3f", g.pixel_aspect_ratio);
        return with(window);
    }
    if (is("window aspect ratio")) {
        std::snprintf(text, sizeof text, "%.3f", g.size_cm[1] != 0.0f ? g.size_cm[0] / g.size_cm[1] : 0.0f);
        return with(window);
    }
    if (is("current window id") || is("current window id 2") || is("current colormap id")) {
        const uint32_t id = is("current window id")     ? d->window
                            : is("current window id 2") ? d->second_window
                                                        : static_cast<uint32_t>(d->options.use_colormap_id);
        std::snprintf(text, sizeof text, "%u", id);
        return with(device.windowing_system != 0);
    }
    return false;
}

int32_t answer_device_information(tt_display *display, void *argument)
{
    auto *request = static_cast<tt_device_info_request *>(argument);
    if (!request || !request->keyword || request->length < 0)
        return 0;
    std::string answer;
    if (request->update_count)
        answer = std::to_string(display->update_requests);
    else if (!device_answer(display, std::string(request->keyword, static_cast<size_t>(request->length)), &answer))
        return 0;
    const size_t n = answer.size() < DEVICE_INFO_ANSWER_SIZE - 1 ? answer.size() : DEVICE_INFO_ANSWER_SIZE - 1;
    std::memcpy(request->answer, answer.data(), n);
    request->answer[n] = '\0';
    return -1;
}

/* ---- request 34 ---- */

/* Left and bottom edges round up from just below the half pixel, right and
 * top down, so that a window of fractions (-1, 1) covers whole pixels. */
int32_t low_edge(double x) { return static_cast<int32_t>(std::floor(x + 0.499)); }
int32_t high_edge(double x) { return static_cast<int32_t>(std::floor(x - 0.5)); }

/* Applies the window of one segment (and its frame) to the pixel
 * rectangle (left, right, bottom, top). */
void apply_segment_window(tt_segment *segment, int32_t frame_width, int32_t *r)
{
    tt_object_header *record = find_live_attribute(segment->attributes, TYPE_WINDOW);
    if (!record)
        return;
    const tt_window_region &w = reinterpret_cast<tt_window *>(record)->fields.extent;
    const double cx = (r[0] + r[1] + 1) / 2.0, hx = (r[1] + 1 - r[0]) / 2.0;
    const double cy = (r[2] + r[3] + 1) / 2.0, hy = (r[3] + 1 - r[2]) / 2.0;
    int32_t n[4] = {low_edge(cx + hx * w.left), high_edge(cx + hx * w.right), low_edge(cy + hy * w.bottom),
                    high_edge(cy + hy * w.top)};
    tt_object_header *frame = find_live_attribute(segment->attributes, TYPE_WINDOW_FRAME);
    if (frame && reinterpret_cast<tt_window_frame *>(frame)->value) {
        const int32_t inset = 2 * frame_width;
        // An edge that stays (about) where the outer one was keeps it: the
        // frame is drawn inside the parent's edge only where it moved.
        for (int i = 0; i < 4; ++i) {
            const int32_t sign = (i % 2 == 0) ? 1 : -1;
            n[i] = std::abs(n[i] - r[i]) < inset ? r[i] : n[i] + sign * inset;
        }
    }
    std::memcpy(r, n, sizeof n);
}

int32_t answer_window_geometry(tt_display *display, void *argument)
{
    auto *request = static_cast<tt_window_info_request *>(argument);
    if (!request || !display->driver_segment)
        return 0;
    tt_segment *asked = request->segment;
    if (request->path && request->path_count > 0) {
        tt_object_header *last = request->path[request->path_count - 1];
        asked = last && last->type == TYPE_SEGMENT ? as_segment(last) : last ? as_segment(last->owner) : nullptr;
    }
    if (!asked)
        return 0;
    // The chain from the asked segment up to the display's segment.
    constexpr int32_t DEPTH_LIMIT = 4096;
    tt_segment *chain[DEPTH_LIMIT];
    int32_t depth = 0;
    tt_segment *s = asked;
    for (; s && depth < DEPTH_LIMIT; s = as_segment(s->header.owner)) {
        chain[depth++] = s;
        if (s == display->driver_segment)
            break;
    }
    if (s != display->driver_segment)
        return 0;
    const tt_window_geometry &g = display->geometry;
    int32_t r[4] = {0, g.pixel_size[0] - 1, 0, g.pixel_size[1] - 1};
    for (int32_t i = depth - 1; i >= 0; --i)
        apply_segment_window(chain[i], display->device.window_frame_width, r);
    request->outer_width = g.pixel_size[0];
    request->outer_height = g.pixel_size[1];
    request->left = r[0];
    request->right = r[1];
    request->bottom = r[2];
    request->top = r[3];
    request->size_x = g.pixels_per_cm[0];
    request->size_y = g.pixels_per_cm[1];
    return -1;
}

/* ---- the entry ---- */

/* The driver of a display segment that can answer: its first live driver
 * attribute unless that still has the placeholder function; one reference
 * added for the caller. */
tt_driver *display_driver(tt_segment *segment)
{
    tt_object_header *record = find_live_attribute(segment->attributes, TYPE_DRIVER);
    auto *driver = reinterpret_cast<tt_driver *>(record);
    if (!driver || driver->entry == null_driver_function)
        return nullptr;
    add_reference(&driver->header);
    return driver;
}

std::string trimmed(const char *text)
{
    std::string word(text ? text : "");
    const size_t first = word.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = word.find_last_not_of(" \t");
    return word.substr(first, last - first + 1);
}

void write_text(char *out, const char *text)
{
    if (out)
        copy_result_string(out, text, static_cast<int32_t>(std::strlen(text)), -1);
}

} // namespace

void install_display_answers()
{
    install_screen_extent_answer();
    // Only empty slots are filled: a slot someone installed stays theirs.
    static std::mutex installing;
    std::lock_guard<std::mutex> hold(installing);
    const tt_display_query_routines *current = display_query_routines();
    if (current->device_information && current->window_geometry)
        return;
    tt_display_query_routines routines = *current;
    if (!routines.device_information)
        routines.device_information = answer_device_information;
    if (!routines.window_geometry)
        routines.window_geometry = answer_window_geometry;
    set_display_query_routines(&routines);
}

namespace {

/* Answers the keyword `word` of the display segment `display` into value,
 * or, with update_count, the count of update requests its display has
 * answered (a read of no keyword). */
void show_device_answer(tt_thread_context *context, const char *display, const std::string &word, bool update_count,
                        char *value)
{
    // The segment is found before the shared side is taken: the pathname
    // walk takes the exclusive side.
    tt_segment *segment = hold_one_segment(display);
    if (!segment)
        return;
    tt_driver *driver = nullptr;
    bool answered = false;
    {
        tt_outermost_shared_section lock(context);
        if (live(&segment->header))
            driver = display_driver(segment);
        if (word == "exists") {
            write_text(value, yes_no(driver != nullptr));
            answered = true;
        }
    }
    // Outside the lock from here: starting displays changes the database,
    // and a driver answers under its own section.
    if (!answered && !driver) {
        start_pending_displays();
        tt_outermost_shared_section lock(context);
        if (live(&segment->header))
            driver = display_driver(segment);
    }
    release_reference(&segment->header);
    if (answered) {
        if (driver)
            release_reference(&driver->header);
        return;
    }
    if (!driver) {
        write_text(value, "");
        return;
    }
    if (word == "started") {
        // A driver that started and has since died counts as started.
        write_text(value, yes_no((driver->state & (DRIVER_STARTED | DRIVER_DEAD)) != 0));
    } else if (word == "alive") {
        write_text(value, yes_no((driver->state & DRIVER_STARTED) != 0));
    } else if ((driver->state & DRIVER_STARTED) && !(driver->state & DRIVER_DEAD)) {
        tt_device_info_request request{};
        request.keyword = word.c_str();
        request.length = static_cast<int32_t>(word.size());
        request.update_count = update_count;
        // The payload is the driver's one slot: threads asking the same
        // display at once take turns in its critical section, so that no
        // answer lands in another thread's record.
        const int32_t answer = send_driver_request_with(driver, DRIVER_REQUEST_DEVICE_INFO, &request);
        write_text(value, answer ? request.answer : "");
    } else {
        write_text(value, "");
    }
    release_reference(&driver->header);
}

} // namespace

TC_API void TC_Show_Device_Info(const char *display, const char *item, char *value)
{
    tt_thread_context *context = enter_routine("Show_Device_Info");
    install_display_answers();
    show_device_answer(context, display, trimmed(item), false, value);
}

TC_API int32_t TC_Show_Update_Requests(const char *display)
{
    tt_thread_context *context = enter_routine("Show_Update_Requests");
    install_display_answers();
    char value[DEVICE_INFO_ANSWER_SIZE] = "";
    show_device_answer(context, display, std::string(), true, value);
    return value[0] ? static_cast<int32_t>(std::strtol(value, nullptr, 10)) : -1;
}
