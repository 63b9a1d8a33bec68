/*
 * selection_entries.cpp - TC_Compute_Selection and
 * TC_Compute_Selection_By_Area: the checks of a selection request, the
 * selection event they build and hand to the display's request 9, and the
 * event that becomes the world's current event when hits were found.
 * prepare_selection_by_area runs the same checks and walk as a
 * preparation of the large shells' pick structures (selection_shells.h),
 * and drops its event.
 * Also the event queue's questions about queued selection events, which
 * init_selection answers through the event hook slots.
 *
 * Every refusal is silent and answers 0: an unknown or unstarted display,
 * a start segment that is not exactly one segment below the display, an
 * unknown action word, coordinates that are not finite or lie outside
 * -1.0001 .. 1.0001, inverted ranges beyond 0.001, an action the display
 * does not accept. A selection that finds nothing keeps the previous
 * current event.
 *
 * In full threading mode the selection reads under the shared side of the
 * database lock (taken by the entry a program called, not by one another
 * entry calls). The display is found and started first, and an update the
 * display needs runs before the reading: a display starts under the
 * exclusive side and an update cannot run inside a reader. Each look-up
 * (the display, the start segment) reads under the shared side and takes
 * a counted reference before it lets go, which keeps the record readable
 * until the selection holds the lock; under it they are checked again
 * (the display still started, the start segment live and below the
 * display). The selection event travels to the display in its payload,
 * inside the display's section, as every request with a payload does.
 * What the walk changes in the database (the instancing switch's instance
 * records) it holds for the exclusive side, which the entry takes for a
 * moment once it has left the section and the lock.
 */
#include "queries/selection_entries.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "attributes/driver.h"
#include "database/change_words.h"
#include "database/keyword_parsers.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "platform/thread/thread.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_shells.h"
#include "runtime/events.h"
#include "runtime/held_changes.h"
#include "runtime/hooks.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/display_query_payloads.h"
#include "update/driver_lookup.h"
#include "draw/im_interface.h"
#include "update/input_events.h"

namespace {

constexpr double COORDINATE_LIMIT = 1.0001;
constexpr double INVERSION_TOLERANCE = 0.001;
constexpr float DEPTH_RANGE = 1e30f;

const char *skip_blanks(const char *text)
{
    if (!text)
        return "";
    while (*text == ' ')
        ++text;
    return text;
}

bool in_window_range(double v) { return std::isfinite(v) && v >= -COORDINATE_LIMIT && v <= COORDINATE_LIMIT; }

tt_segment *driver_segment(const tt_driver *driver)
{
    tt_object_header *owner = driver->header.owner;
    return owner && owner->type == TYPE_SEGMENT ? reinterpret_cast<tt_segment *>(owner) : nullptr;
}

/* The start segment named by `text` (blanks skipped); *found is false
 * when a non-empty name names no single segment. Null for an empty name. */
tt_segment *resolve_start_segment(const char *text, bool *found)
{
    *found = true;
    text = skip_blanks(text);
    if (*text == 0)
        return nullptr;
    tt_segment *segment = find_one_segment(text);
    *found = segment != nullptr;
    return segment;
}

/* Whether `segment` is the display's segment or lies below it. */
bool below_display(const tt_segment *segment, const tt_driver *driver)
{
    const tt_segment *display_segment = driver_segment(driver);
    for (const tt_object_header *s = &segment->header; s && s->type == TYPE_SEGMENT; s = s->owner)
        if (s == &display_segment->header)
            return true;
    return false;
}

int32_t fallback_action(int32_t action)
{
    if (action == 2)
        return 8;
    if (action == 1)
        return 4;
    return 0;
}

/* Whether the display must be updated before a selection: its driver
 * carries an unapplied change. */
bool needs_update(const tt_driver *driver) { return (driver->header.change_flags & CHANGED_NEW) != 0; }

/* Re-derives the display's drawing state (request 35) when something
 * under its segment changed and no update ran for the selection. */
void prepare_selection_state(tt_driver *driver)
{
    const tt_segment *segment = driver_segment(driver);
    if (segment && (segment->header.change_flags & CHANGED_BELOW))
        send_driver_request(driver, DRIVER_REQUEST_PREPARE_SELECTION);
}

/* The shared side of the database lock around a selection's reading, held
 * only by the entry a program called (full threading mode). */
class selection_reading {
public:
    explicit selection_reading(bool outermost)
    {
        if (outermost)
            section_.emplace();
    }

private:
    std::optional<tt_shared_database_section> section_;
};

struct selection_request {
    tt_driver *runner;       // the display the request goes to
    tt_driver *display;      // the event's display (null in display-less mode)
    tt_segment *start;
    int32_t action;          // as used
    int32_t downward;
    float x[2], y[2];
    int32_t region_kind;
    int32_t wanted;          // the action asked for; `action` is set once the display accepts it
    bool check_accepted;     // a named display: its accepted actions decide
    bool update;             // the display is updated first
    bool preparing;          // a preparation of picks: its event is dropped whatever it holds
};

/* The references a request holds on its display and start segment while
 * no lock is held (the update between the checks and the selection); the
 * look-ups take them. */
void release_request(const selection_request &request)
{
    if (request.start)
        release_reference(&request.start->header);
    if (request.runner)
        release_reference(&request.runner->header);
}

/* The start segment named by `text`, held, with whether the display needs
 * an update first, both read under the shared side. False when a
 * non-empty name names no single segment. */
bool hold_start_segment(const char *text, selection_request *request)
{
    tt_shared_database_section lock;
    bool found = false;
    tt_segment *start = resolve_start_segment(text, &found);
    if (!found)
        return false;
    if (start)
        add_reference(&start->header);
    request->start = start;
    request->update = needs_update(request->runner);
    return true;
}

/* Whether what the checks found stands under the lock: the display
 * started and alive, the start segment live and, with a named display,
 * the display segment itself or below it. */
bool request_still_valid(const selection_request &request)
{
    if ((request.runner->state & DRIVER_DEAD) || !(request.runner->state & DRIVER_STARTED))
        return false;
    if (request.start && !live(&request.start->header))
        return false;
    return !(request.start && request.display && !below_display(request.start, request.display));
}

/* Builds the event, sends request 9 and keeps the event when it found
 * something; answers the number of hits. */
int32_t run_selection(const selection_request &request)
{
    tt_world *world = _TOLVAR;
    auto *event = reinterpret_cast<tt_selection_event *>(
        new_object(sizeof(tt_selection_event), TYPE_SELECTION_EVENT, &world->header));
    event->event.time = elapsed_milliseconds();
    if (request.display) {
        add_reference(&request.display->header);
        event->target = request.display;
    }
    event->kind = static_cast<uint32_t>(request.action);
    event->downward = request.downward;
    event->x_range[0] = request.x[0];
    event->x_range[1] = request.x[1];
    event->y_range[0] = request.y[0];
    event->y_range[1] = request.y[1];
    event->z_range[0] = -DEPTH_RANGE;
    event->z_range[1] = DEPTH_RANGE;
    if (request.start) {
        add_reference(&request.start->header);
        event->start_segment = request.start;
    }
    event->region_kind = request.region_kind;

    const int32_t answer = send_driver_request_with(request.runner, DRIVER_REQUEST_SELECT, event);

    if (answer == 0 || !event->hits || request.preparing) {
        release_reference(&event->event.header);
        return 0;
    }
    if (tt_object_header *previous = world->current_event) {
        world->current_event = nullptr;
        release_reference(previous);
    }
    world->current_event = &event->event.header;
    return selection_hit_count(event);
}

/* The part of a selection after the checks that need no lock: the update
 * when one is due (it takes the lock itself), then, under the shared side,
 * the checks of what was found, the display's drawing state, its accepted
 * actions and the selection. Releases the request's held references;
 * answers the number of hits. */
/* The display's section, held for a scope in the threading modes above 0.
 * The actions a display accepts are worked out again while it draws,
 * inside its section: a selection reads them there, and keeps the section
 * while it sends its event (the send enters it again). */
class display_section_hold {
public:
    explicit display_section_hold(tt_driver *driver) : driver_(driver), display_(driver->display)
    {
        tt_world *world = _TOLVAR;
        if (display_ && world && world->threading_mode > THREADING_NONE) {
            section_ = display_->section;
            section_->enter();
            ++display_->section_depth;
        }
    }
    ~display_section_hold()
    {
        // A display freed meanwhile let go of every hold counted on it.
        if (section_ && driver_->display == display_) {
            --display_->section_depth;
            section_->leave();
        }
    }
    display_section_hold(const display_section_hold &) = delete;
    display_section_hold &operator=(const display_section_hold &) = delete;

private:
    tt_driver *driver_;
    tt_display *display_;
    platform::CriticalSection *section_ = nullptr;
};

int32_t finish_selection(selection_request &request, bool outermost)
{
    if (request.update) {
        push_routine_name();
        TC_Update_Display();
        pop_routine_name();
    }
    int32_t answer = 0;
    {
        selection_reading reading(outermost);
        if (request_still_valid(request)) {
            if (!request.update)
                prepare_selection_state(request.runner);
            display_section_hold drawing(request.runner);
            request.action = request.wanted;
            if (request.check_accepted) {
                const auto accepted = static_cast<int32_t>(request.runner->selection_mask);
                const int32_t fallback = fallback_action(request.wanted);
                request.action = (accepted & request.wanted) ? request.wanted : (accepted & fallback) ? fallback : 0;
            }
            if (request.action != 0)
                answer = run_selection(request);
        }
    }
    // What the walk could not change under the shared side (instance
    // records) is made before the entry returns, now that the display's
    // section and the lock are left.
    if (outermost)
        make_held_changes_now();
    release_request(request);
    return answer;
}

tt_driver *first_started_in(tt_object_header *list)
{
    constexpr uint32_t wanted = DRIVER_STARTED | DRIVER_ACTIVE;
    for (auto *d = reinterpret_cast<tt_driver *>(list); d; d = d->next_driver)
        if ((d->state & wanted) == wanted)
            return d;
    return nullptr;
}

/* The event queue's questions about a queued selection event. */
bool driver_gone(const tt_driver *driver) { return driver && (driver->state & DRIVER_DEAD); }

bool selection_event_wanted(tt_object_header *object)
{
    auto *event = reinterpret_cast<tt_selection_event *>(object);
    if (driver_gone(event->driver) || driver_gone(event->target))
        return false;
    if (event->driver && event->driver->in_force.selection_enables <= 0)
        return false;
    // Hits whose item was deleted meanwhile are dropped from the front.
    while (event->hits && !live(event->hits->item)) {
        tt_selection_hit *dead = event->hits;
        event->hits = dead->next;
        free_selection_hit(dead);
    }
    return event->hits != nullptr;
}

bool selection_event_interrupts(tt_object_header *object)
{
    auto *event = reinterpret_cast<tt_selection_event *>(object);
    return event->hits && (event->kind & INTERRUPTING_LOCATION_KINDS);
}

}  // namespace

tt_driver *find_first_started_display()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return nullptr;
    if (tt_driver *d = first_started_in(world->driver_list))
        return d;
    return first_started_in(world->isolated_driver_list);
}

namespace {

/* find_first_started_display under the shared side, held. */
tt_driver *hold_first_started_display()
{
    tt_shared_database_section lock;
    tt_driver *driver = find_first_started_display();
    if (driver)
        add_reference(&driver->header);
    return driver;
}

}  // namespace

void init_selection()
{
    core_hooks.events.selection_event_wanted = selection_event_wanted;
    core_hooks.events.selection_event_interrupts = selection_event_interrupts;
    selection_interface_hooks.continue_walk = continue_selection_walk;
    selection_interface_hooks.select_item = select_one_item;
    selection_interface_hooks.record_hit = record_interface_hit;
    selection_interface_hooks.record_hit_details = record_interface_hit_details;
}

int32_t TC_Compute_Selection(const char *display, const char *start_segment, const char *action, double x, double y)
{
    tt_thread_context *context = enter_routine("Compute_Selection");
    const bool outermost = routine_depth(context) == 0;
    if (!display)
        return 0;
    selection_request request{};
    request.runner = request.display = hold_started_driver(display);
    if (!request.runner)
        return 0;
    const int32_t wanted = parse_selection_action(action);
    if (!hold_start_segment(start_segment, &request) || wanted <= 0 || !in_window_range(x) || !in_window_range(y)) {
        release_request(request);
        return 0;
    }
    request.wanted = wanted;
    request.check_accepted = true;
    request.downward = (wanted == 2 || wanted == 8) ? 1 : 0;
    request.x[0] = request.x[1] = static_cast<float>(x);
    request.y[0] = request.y[1] = static_cast<float>(y);
    request.region_kind = SELECTION_REGION_POINT;
    return finish_selection(request, outermost);
}

namespace {

/* The checks of an area or volume selection, before the selection takes
 * its lock (the display-less mode may run an update to start a display);
 * answers 0 on a refusal, with nothing held, else 1 with the request
 * filled and its references held. */
int32_t check_selection_by_volume(const char *display, const char *start_segment, const char *action, double left,
                                  double right, double bottom, double top, selection_request *request)
{
    display = skip_blanks(display);
    const bool named = *display != 0;
    tt_driver *driver = nullptr;
    if (named) {
        driver = hold_started_driver(display);
    } else {
        driver = hold_first_started_display();
        if (!driver) {
            push_routine_name();
            TC_Update_Display();
            pop_routine_name();
            driver = hold_first_started_display();
        }
        if (!driver)
            driver = hold_started_driver("/driver/printf/null");
    }
    if (!driver)
        return 0;
    request->runner = driver;
    if (!hold_start_segment(start_segment, request) || (!named && !request->start)) {
        release_request(*request);
        return 0;
    }
    const auto refuse = [request] {
        release_request(*request);
        return 0;
    };

    const int32_t wanted = parse_selection_action(action);
    if (wanted <= 0)
        return refuse();
    // Non-finite values are refused in every mode; the window range only
    // binds a named display.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top))
        return refuse();
    if (named && (left < -COORDINATE_LIMIT || bottom < -COORDINATE_LIMIT || right > COORDINATE_LIMIT ||
                  top > COORDINATE_LIMIT))
        return refuse();
    if (left - right > INVERSION_TOLERANCE || bottom - top > INVERSION_TOLERANCE)
        return refuse();
    if (right < left)
        left = right;
    if (top < bottom)
        bottom = top;

    request->display = named ? driver : nullptr;
    request->wanted = wanted;
    request->check_accepted = named;
    request->downward = (wanted == 2 || wanted == 8) ? 1 : 0;
    request->x[0] = static_cast<float>(left);
    request->x[1] = static_cast<float>(right);
    request->y[0] = static_cast<float>(bottom);
    request->y[1] = static_cast<float>(top);
    request->region_kind =
        named ? SELECTION_REGION_AREA : SELECTION_REGION_AREA | SELECTION_REGION_NO_CAMERA;
    return 1;
}

int32_t compute_selection_by_volume(const char *display, const char *start_segment, const char *action,
                                    double left, double right, double bottom, double top, bool outermost)
{
    enter_routine("Compute_Selection_By_Volume");
    selection_request request{};
    if (!check_selection_by_volume(display, start_segment, action, left, right, bottom, top, &request))
        return 0;
    return finish_selection(request, outermost);
}

}  // namespace

int32_t TC_Compute_Selection_By_Area(const char *display, const char *start_segment, const char *action,
                                     double left, double right, double bottom, double top)
{
    tt_thread_context *context = enter_routine("Compute_Selection_By_Area");
    // The inner form reads under the lock for this entry when a program
    // called it; the routine-name stack no longer shows that once pushed.
    const bool outermost = routine_depth(context) == 0;
    push_routine_name(context);
    const int32_t answer =
        compute_selection_by_volume(display, start_segment, action, left, right, bottom, top, outermost);
    pop_routine_name(context);
    return answer;
}

int32_t prepare_selection_by_area(const char *display, const char *start_segment, const char *action,
                                  double left, double right, double bottom, double top, int32_t work)
{
    tt_thread_context *context = enter_routine("Prepare_Selection_By_Area");
    const bool outermost = routine_depth(context) == 0;
    if (work <= 0)
        return 1;
    push_routine_name(context);
    selection_request request{};
    int32_t answer = 1;
    if (check_selection_by_volume(display, start_segment, action, left, right, bottom, top, &request)) {
        request.preparing = true;
        shell_pick_preparation preparation(work);
        finish_selection(request, outermost);
        answer = preparation.whole ? 1 : 0;
    }
    pop_routine_name(context);
    return answer;
}

namespace {

struct tt_selection_registration {
    tt_selection_registration() { init_selection(); }
};
const tt_selection_registration selection_registration;

}  // namespace
