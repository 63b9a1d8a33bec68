/*
 * recording_driver.cpp - the recording test driver: a fixed set of entry
 * functions, request handlers and action fillers, each bound to one live
 * recorder, so that a driver record (which holds plain function pointers)
 * leads back to the recorder that made it.
 */
#include "recording_driver.h"

#include <array>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include "attributes/attributes.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "draw/default_requests.h"
#include "tolvar.h"

namespace {

// Sixteen copies of the entry function, request handler and slot actions are compiled, each
// numbered by a template argument, so that a plain function pointer can find a recorder object
// through g_recorders. The constructor claims a free number and entry() hands out the matching
// function. When that function gets the "made" request, it has a display record created with a
// filler of the same number and installs the numbered handler. Later requests and slot calls look
// up the recorder afresh, append to its logs and take their answers from its maps. A number freed
// by the destructor may be claimed by a later recorder.
constexpr int RECORDER_SLOTS = 16;
recording_driver *g_recorders[RECORDER_SLOTS] = {};

// A string literal cannot be a template argument, so each slot name gets a named array whose
// address slot_recorder can take as its Name parameter.
#define TT_RECORDED_SLOT_NAME(name, result, parameters) constexpr char name##_slot_name[] = #name;
TT_DRIVER_ACTION_SLOTS(TT_RECORDED_SLOT_NAME)
#undef TT_RECORDED_SLOT_NAME

template <typename T>
void add_argument(recorded_call &call, T value)
{
    recorded_call::argument a;
    // A float fills both members: 2.75 is kept as real 2.75 and integer 2. Pointers fill only the
    // integer and leave real at 0.0.
    if constexpr (std::is_floating_point_v<T>) {
        a.is_float = true;
        a.real = static_cast<double>(value);
        a.integer = static_cast<intptr_t>(value);
    } else if constexpr (std::is_pointer_v<T>) {
        a.integer = reinterpret_cast<intptr_t>(value);
    } else {
        a.integer = static_cast<intptr_t>(value);
        a.real = static_cast<double>(value);
    }
    call.arguments.push_back(a);
}

// The first argument is split off because a display or rendition goes into call.display and not
// into the list. A call with (display, 3, 2.5f) therefore gives i(0) == 3 and f(1) == 2.5.
template <typename First, typename... Rest>
void record_arguments(recorded_call &call, First first, Rest... rest)
{
    if constexpr (std::is_same_v<First, tt_display *>)
        call.display = first;
    else if constexpr (std::is_same_v<First, tt_net_rendition *>)
        call.display = rendition_display(first);
    else
        add_argument(call, first);
    (add_argument(call, rest), ...);
}
// Takes slots without parameters, for which the template above has no First to bind.
inline void record_arguments(recorded_call &) {}

template <typename Result>
Result result_of(intptr_t value)
{
    if constexpr (std::is_pointer_v<Result>)
        return reinterpret_cast<Result>(value);
    else
        return static_cast<Result>(value);
}

template <int N, auto Slot, const char *Name, typename Action>
struct slot_recorder;
// Splitting the function pointer type into Result and Args gives call() exactly the signature of
// the slot, so its address can be stored in the action table without a cast.
template <int N, auto Slot, const char *Name, typename Result, typename... Args>
struct slot_recorder<N, Slot, Name, Result (*)(Args...)> {
    static Result call(Args... args)
    {
        // Looked up on every call, since the table holding this action can outlive the recorder;
        // without a recorder the slot answers a zero value and records nothing.
        recording_driver *recorder = g_recorders[N];
        if (!recorder) {
            if constexpr (!std::is_void_v<Result>)
                return Result{};
            else
                return;
        }
        recorded_call made;
        made.slot = Name;
        record_arguments(made, args...);
        // Recorded before the intercepting routine runs, so the routine already finds its own call
        // at the end of calls().
        recorder->record_call(std::move(made));
        // The key is the byte offset of the slot in the action table, computed the same way by
        // intercept(). The cast must name the exact std::function type stored there; both derive
        // from the slot's own type, and any difference would throw std::bad_any_cast.
        if (const std::any *routine = recorder->interception(recording_driver::slot_key(Slot)))
            return std::any_cast<const std::function<Result(Args...)> &>(*routine)(args...);
        if constexpr (!std::is_void_v<Result>)
            return result_of<Result>(recorder->slot_result(Name));
    }
};

template <int N>
tt_driver_actions *recording_filler(tt_driver_actions *actions)
{
#define TT_RECORDING_SLOT(name, result, parameters) \
    actions->name = &slot_recorder<N, &tt_driver_actions::name, name##_slot_name, driver_action_types::name##_action>::call;
    TT_DRIVER_ACTION_SLOTS(TT_RECORDING_SLOT)
#undef TT_RECORDING_SLOT
    return actions;
}

/* Only the device-level and device-coordinate slots record; the others
 * keep the standard actions fill_default_actions put there. */
template <int N>
tt_driver_actions *recording_device_filler(tt_driver_actions *actions)
{
#define TT_RECORDING_DEVICE_SLOT(name, result, parameters)                                                      \
    if (recorded_by_device_filler(#name))                                                                        \
        actions->name =                                                                                         \
            &slot_recorder<N, &tt_driver_actions::name, name##_slot_name, driver_action_types::name##_action>::call;
    TT_DRIVER_ACTION_SLOTS(TT_RECORDING_DEVICE_SLOT)
#undef TT_RECORDING_DEVICE_SLOT
    return actions;
}

// A null filler is how `none` is expressed; every_slot leaves the switch and takes the final
// return.
template <int N>
tt_driver_filler filler_for(recording_slots slots)
{
    switch (slots) {
    case recording_slots::device:
        return recording_device_filler<N>;
    case recording_slots::none:
        return nullptr;
    case recording_slots::every_slot:
        break;
    }
    return recording_filler<N>;
}

// Differs from the entry function in its last step: what the test has not answered goes to the
// default handler instead of getting 0.
template <int N>
int32_t recording_handler(tt_driver *driver, int32_t request)
{
    if (recording_driver *recorder = g_recorders[N]) {
        recorder->record_request(driver, request);
        int32_t value = 0;
        // Found or not is told apart from the value, because 0 is a valid answer for a test to
        // set.
        if (recorder->answer_for(request, &value))
            return value;
    }
    return default_driver_request_handler(driver, request);
}

/* The entry function: request 4 makes the display record with recording
 * actions and puts the recording handler in front of the default one. */
template <int N>
int32_t recording_entry(tt_driver *driver, int32_t request)
{
    // This comes before the display record is made, so an answer set for DRIVER_REQUEST_MADE
    // prevents both the record and the change of handler.
    if (recording_driver *recorder = g_recorders[N]) {
        recorder->record_request(driver, request);
        int32_t value = 0;
        if (recorder->answer_for(request, &value))
            return value;
    }
    if (request != DRIVER_REQUEST_MADE)
        return 0;
    recording_driver *recorder = g_recorders[N];
    const int32_t made =
        create_display_record(driver, filler_for<N>(recorder ? recorder->slots() : recording_slots::every_slot));
    // A zero result leaves the handler as it was and is passed on to the caller.
    if (made)
        driver->handler = recording_handler<N>;
    return made;
}

template <size_t... I>
constexpr auto make_entries(std::index_sequence<I...>)
{
    return std::array<tt_driver_function, sizeof...(I)>{recording_entry<static_cast<int>(I)>...};
}
// Element i holds recording_entry<i>, which reads g_recorders[i]; the two tables must keep the
// same length and order.
const auto g_entries = make_entries(std::make_index_sequence<RECORDER_SLOTS>{});

} // namespace

bool recorded_by_device_filler(const char *name)
{
    static const std::set<std::string_view> device_level = {
        "start_device",        "stop_device",         "get_device_info",     "get_physical_info",
        "start_update",        "finish_update",       "init_picture",        "finish_picture",
        "create_window",       "destroy_window",      "move_window",         "set_window_title",
        "get_location_event",  "get_keyboard_event",  "set_color_map_entry", "define_default_driver_fonts",
        "enumerate_driver_fonts", "define_driver_font", "load_driver_font",  "free_driver_font",
        "measure_driver_character", "free_display_list", "fill_window_rectangle",
        // Text handed to a prepared font reaches the device as it stands.
        "draw_font_text"};
    // A string_view must not be built from null, so null becomes the empty name, which matches
    // nothing. substr shortens itself for names under eight characters.
    const std::string_view slot(name ? name : "");
    return slot.substr(0, 8) == "draw_dc_" || device_level.count(slot) != 0;
}

recording_driver::recording_driver(const char *name, recording_slots slots) : slots_(slots)
{
    // With all sixteen places taken, index_ stays -1: entry() then answers null_driver_function
    // and no class is defined.
    for (int i = 0; i < RECORDER_SLOTS; ++i)
        if (!g_recorders[i]) {
            g_recorders[i] = this;
            index_ = i;
            break;
        }
    // Slots without an entry here answer 0 through slot_result().
    slot_answers_["start_device"] = -1;
    slot_answers_["update"] = -1;
    slot_answers_["create_window"] = 1;
    if (index_ >= 0 && name && *name) {
        TC_Open_Segment("?driver");
        define_driver_class_segment(name, entry());
        TC_Close_Segment();
    }
}

recording_driver::~recording_driver()
{
    if (index_ >= 0)
        g_recorders[index_] = nullptr;
}

tt_driver_function recording_driver::entry() const { return index_ >= 0 ? g_entries[index_] : null_driver_function; }

tt_driver *recording_driver::set_on(const char *path)
{
    TC_Open_Segment(path);
    TC_Set_Driver(entry());
    TC_Close_Segment();
    return driver_of(path);
}

tt_driver *recording_driver::driver_of(const char *path)
{
    tt_segment *segment = find_one_segment(path);
    return segment ? reinterpret_cast<tt_driver *>(find_live_attribute(segment->attributes, TYPE_DRIVER)) : nullptr;
}

tt_display *recording_driver::display_of(const char *path)
{
    tt_driver *driver = driver_of(path);
    return driver ? driver->display : nullptr;
}

std::vector<int32_t> recording_driver::requests() const
{
    std::vector<int32_t> codes;
    for (const recorded_request &r : requests_)
        codes.push_back(r.request);
    return codes;
}

// Compares addresses without following them, so the driver passed in need not exist any more.
std::vector<int32_t> recording_driver::requests(const tt_driver *driver) const
{
    std::vector<int32_t> codes;
    for (const recorded_request &r : requests_)
        if (r.driver == driver)
            codes.push_back(r.request);
    return codes;
}

bool recording_driver::answer_for(int32_t request, int32_t *value) const
{
    auto found = answers_.find(request);
    if (found == answers_.end())
        return false;
    *value = found->second;
    return true;
}

// Returns copies, which survive clear(); the overload without a parameter refers to the live log.
std::vector<recorded_call> recording_driver::calls(const std::string &slot) const
{
    std::vector<recorded_call> found;
    for (const recorded_call &c : calls_)
        if (c.slot == slot)
            found.push_back(c);
    return found;
}

std::vector<std::string> recording_driver::call_names() const
{
    std::vector<std::string> names;
    for (const recorded_call &c : calls_)
        names.push_back(c.slot);
    return names;
}

intptr_t recording_driver::slot_result(const std::string &slot) const
{
    auto found = slot_answers_.find(slot);
    return found == slot_answers_.end() ? 0 : found->second;
}

// The pointer leads into the recorder's own map and is null when no routine was put behind the
// slot.
const std::any *recording_driver::interception(const std::string &key) const
{
    auto found = intercepts_.find(key);
    return found == intercepts_.end() ? nullptr : &found->second;
}
