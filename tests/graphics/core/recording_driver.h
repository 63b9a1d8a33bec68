/*
 * recording_driver.h - a display driver for tests that records what the
 * core asks of it.
 *
 * A recording_driver is a real driver: its entry function makes a real
 * display record (create_display_record) whose action table's 117 slots
 * are all recording actions, and its request handler records every
 * request and then answers through the default request handler, unless the
 * test set an answer for that request. Typical use:
 *
 *     recording_driver rec("rec");           // driver class "?driver/rec"
 *     tt_driver *d = rec.set_on("/a");       // TC_Set_Driver on "/a"
 *     rec.answer(DRIVER_REQUEST_UPDATE_PENDING, 0);
 *     TC_Update_Display();
 *     EXPECT_EQ(rec.requests(), (std::vector<int32_t>{0, 2}));
 *     EXPECT_EQ(rec.calls("draw_3d_polyline").size(), 1u);
 *
 * Slots record their name, the display and their arguments (integers and
 * pointers as integers, floats as floats); a slot with a result answers
 * what slot_answer set (start_device and update answer -1 by default,
 * create_window 1, every other slot 0). intercept() puts a typed routine
 * behind a slot for tests that must look at what a pointer argument holds.
 *
 * What the display's table holds is chosen when the recorder is made:
 *   recording_slots::every_slot (the default): all 118 slots record, so no
 *     standard action ever runs;
 *   recording_slots::device: only the device-level actions (start and
 *     stop, device information, update start and finish, pictures,
 *     windows, events, the colour map, driver fonts, display-list release)
 *     and the device-coordinate actions (fill_window_rectangle and every
 *     draw_dc_ slot, and draw_font_text) record; every other slot keeps its standard action,
 *     so the standard update, walk and primitives run and reach the
 *     recorded device;
 *   recording_slots::none: the filler sets nothing: every slot keeps its
 *     standard action (requests are still recorded).
 *
 * Up to 16 recorders live at once (each binds one of a fixed set of entry
 * functions). A recorder must be made while the system runs; drivers it
 * made keep working after it is gone, without recording.
 */
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "update/display.h"

/* One recorded slot call. */
struct recorded_call {
    std::string slot;
    tt_display *display = nullptr;  // from the display or rendition argument; null for hooks without one
    struct argument {
        bool is_float = false;
        intptr_t integer = 0;        // integers and pointers
        double real = 0.0;           // floats and doubles
    };
    std::vector<argument> arguments;  // after the display or rendition

    intptr_t i(size_t k) const { return k < arguments.size() ? arguments[k].integer : 0; }
    double f(size_t k) const { return k < arguments.size() ? arguments[k].real : 0.0; }
};

/* One recorded request. */
struct recorded_request {
    tt_driver *driver;
    int32_t request;
};

/* Which slots of a display's table record (see above). */
enum class recording_slots { every_slot, device, none };

/* Whether the slot `name` is one the device filler records: a
 * device-level or a device-coordinate action. */
bool recorded_by_device_filler(const char *name);

class recording_driver {
public:
    /* Binds a free entry function and defines the driver class `name`
     * below "?driver" (opening "?driver/<name>/<instance>" then starts an
     * instance). A null or empty name defines no class. `slots` chooses
     * what the displays' tables hold. */
    explicit recording_driver(const char *name = nullptr, recording_slots slots = recording_slots::every_slot);
    ~recording_driver();
    recording_driver(const recording_driver &) = delete;
    recording_driver &operator=(const recording_driver &) = delete;

    /* The driver function to hand to TC_Set_Driver. */
    tt_driver_function entry() const;

    /* Sets this driver on the segment `path` (opened, TC_Set_Driver,
     * closed) and answers its driver record, or null. */
    tt_driver *set_on(const char *path);

    /* The driver record and display of the segment `path`, or null. */
    static tt_driver *driver_of(const char *path);
    static tt_display *display_of(const char *path);

    /* Every request sent to this recorder's drivers, in order. */
    std::vector<int32_t> requests() const;
    std::vector<int32_t> requests(const tt_driver *driver) const;
    const std::vector<recorded_request> &request_log() const { return requests_; }

    /* From now on `request` answers `value` without the default handling
     * (the request is still recorded); forget() returns it to the default. */
    void answer(int32_t request, int32_t value) { answers_[request] = value; }
    void forget(int32_t request) { answers_.erase(request); }

    /* Recorded slot calls: all of them, or those of one slot. */
    const std::vector<recorded_call> &calls() const { return calls_; }
    std::vector<recorded_call> calls(const std::string &slot) const;
    /* Names of the slots called, in order. */
    std::vector<std::string> call_names() const;

    /* What a slot with a result answers (pointers: the integer as an
     * address). */
    void slot_answer(const std::string &slot, intptr_t value) { slot_answers_[slot] = value; }

    /* Puts `routine` behind the slot `slot` of every display of this
     * recorder (the call is recorded first); its result is the slot's. */
    template <typename Action>
    void intercept(Action tt_driver_actions::*slot, std::function<std::remove_pointer_t<Action>> routine)
    {
        intercepts_[slot_key(slot)] = std::move(routine);
    }

    /* Forgets every recorded request and call. */
    void clear()
    {
        requests_.clear();
        calls_.clear();
    }

    /* ---- used by the recording actions ---- */
    void record_request(tt_driver *driver, int32_t request) { requests_.push_back({driver, request}); }
    bool answer_for(int32_t request, int32_t *value) const;
    void record_call(recorded_call call) { calls_.push_back(std::move(call)); }
    intptr_t slot_result(const std::string &slot) const;
    const std::any *interception(const std::string &key) const;
    int slot_index() const { return index_; }
    recording_slots slots() const { return slots_; }

    template <typename Action>
    static std::string slot_key(Action tt_driver_actions::*slot)
    {
        tt_driver_actions probe{};
        return std::to_string(reinterpret_cast<const char *>(&(probe.*slot)) - reinterpret_cast<const char *>(&probe));
    }

private:
    int index_ = -1;
    recording_slots slots_ = recording_slots::every_slot;
    std::vector<recorded_request> requests_;
    std::vector<recorded_call> calls_;
    std::map<int32_t, int32_t> answers_;
    std::map<std::string, intptr_t> slot_answers_;
    std::map<std::string, std::any> intercepts_;
};
