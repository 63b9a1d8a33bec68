/*
 * driver.cpp - the driver record (attribute type 12): its builder,
 * registration and the world's two driver lists, its release, its copy
 * rule, the view reconciliation reads, and TC_Set_Driver.
 *
 * Lists are walked by the update engine once per update; registration
 * appends in constant time through the last record's link, and records
 * leave through their back link.
 */
#include "attributes/driver.h"

#include "attributes/attributes.h"
#include "attributes/driver_events.h"
#include "attributes/reconcile.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/open_stack.h"
#include "database/segments.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* The world's list heads, viewed as driver links. */
tt_driver **main_list(tt_world *world) { return reinterpret_cast<tt_driver **>(&world->driver_list); }
tt_driver **isolated_list(tt_world *world) { return reinterpret_cast<tt_driver **>(&world->isolated_driver_list); }

void append_to_main_list(tt_world *world, tt_driver *driver)
{
    tt_driver **link = main_list(world);
    while (*link)
        link = &(*link)->next_driver;
    driver->next_driver = nullptr;
    driver->driver_back = link;
    *link = driver;
}

void push_on_isolated_list(tt_world *world, tt_driver *driver)
{
    tt_driver **head = isolated_list(world);
    driver->next_driver = *head;
    driver->driver_back = head;
    if (*head)
        (*head)->driver_back = &driver->next_driver;
    *head = driver;
}

/* A record leaves its list when it is detached or freed, and lets go of
 * what it holds: a display record still made (a display never started,
 * or one not stopped by deletion) and its event settings. The root
 * driver's one-word block goes with the record of a driver class that was
 * not freed by request before. */
void free_driver(tt_object_header *object, tt_release_list *pending)
{
    auto *driver = reinterpret_cast<tt_driver *>(object);
    unlink_driver(driver);
    release_driver_input(driver, pending);
    if (driver->display || (driver->payload && driver->handler == root_driver))
        send_driver_request(driver, DRIVER_REQUEST_FREE);
    pool_free(sizeof(tt_driver), driver);
}

const tt_release_registration driver_release(TYPE_DRIVER, free_driver);

void unlink_detached_driver(tt_object_header *object)
{
    if (object && object->type == TYPE_DRIVER)
        unlink_driver(reinterpret_cast<tt_driver *>(object));
}

void move_driver_between_lists(tt_object_header *object, bool isolated)
{
    if (object && object->type == TYPE_DRIVER)
        relink_driver(reinterpret_cast<tt_driver *>(object), isolated);
}

/* What reconciliation reads of a driver: its state word. */
void read_driver_view(const tt_object_header *record, tt_attribute_view *view)
{
    view->driver.flags = reinterpret_cast<const tt_driver *>(record)->state;
}

/* A copied driver is a new, empty record with the same function,
 * registered like any new driver; its segment is marked for a display
 * that appeared. */
constexpr uint32_t COPIED_DRIVER_MARK = 0x1191;

tt_object_header *copy_driver(const tt_object_header *source, tt_object_header *owner)
{
    tt_driver_function function = reinterpret_cast<const tt_driver *>(source)->entry;
    tt_object_header *copy = new_tt_driver(as_segment(owner), nullptr, &function);
    if (owner && (owner->change_flags & COPIED_DRIVER_MARK) != COPIED_DRIVER_MARK)
        mark_changed_and_update(owner, COPIED_DRIVER_MARK);
    return copy;
}

const tt_attribute_copy_registration driver_copy(TYPE_DRIVER, copy_driver);

/* ---- deletion and reset ---- */

bool started_driver(const tt_object_header *object)
{
    return object && object->type == TYPE_DRIVER &&
           (reinterpret_cast<const tt_driver *>(object)->state & DRIVER_STARTED);
}

/* Every record of both lists whose selection target (requested or in
 * force) is `driver` must apply its input settings again. */
void flag_dependent_drivers(const tt_driver *driver)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    bool any = false;
    for (tt_driver **head : {main_list(world), isolated_list(world)})
        for (tt_driver *d = *head; d; d = d->next_driver)
            if (d != driver &&
                (d->requested.selection_target == driver || d->in_force.selection_target == driver)) {
                d->state |= DRIVER_SETTINGS_PENDING;
                any = true;
            }
    if (any)
        world->event_settings_changed = -1;
}

/* A started driver is deleted (its display lists and the draw-side caches
 * of its subtree are already released): stop and free its display. */
void stop_deleted_driver(tt_object_header *object)
{
    if (!object || object->type != TYPE_DRIVER)
        return;
    auto *driver = reinterpret_cast<tt_driver *>(object);
    flag_dependent_drivers(driver);
    send_driver_request(driver, DRIVER_REQUEST_STOP);
    send_driver_request(driver, DRIVER_REQUEST_FREE);
    driver->state = DRIVER_DEAD;
}

/* Every deleted driver: the records that depend on it apply their input
 * settings again, it leaves the driver lists, and its own settings are
 * marked for the next application (which drops a dead record's bit). A
 * display record made but never started goes at once: the driver can
 * never start again. */
void driver_deleted(tt_object_header *object)
{
    if (!object || object->type != TYPE_DRIVER)
        return;
    auto *driver = reinterpret_cast<tt_driver *>(object);
    flag_dependent_drivers(driver);
    unlink_driver(driver);
    if (driver->display)
        send_driver_request(driver, DRIVER_REQUEST_FREE);
    driver->state |= DRIVER_SETTINGS_PENDING;
    if (tt_world *world = _TOLVAR)
        world->event_settings_changed = -1;
}

/* Reset: every started driver of both lists is stopped and freed and
 * marked dead. Display records of drivers that never started are freed
 * too: the scene's records go with the pool, not one by one, so nothing
 * else would return a display's operating-system lock. Each list is
 * walked through the next link read before the requests. */
void stop_all_drivers()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    for (tt_driver **head : {main_list(world), isolated_list(world)}) {
        for (tt_driver *d = *head, *next; d; d = next) {
            next = d->next_driver;
            if (d->state & DRIVER_STARTED) {
                d->state = DRIVER_DEAD;
                send_driver_request(d, DRIVER_REQUEST_STOP);
                send_driver_request(d, DRIVER_REQUEST_FREE);
            } else if (d->display) {
                send_driver_request(d, DRIVER_REQUEST_FREE);
            }
        }
    }
}

struct driver_hooks_registration {
    driver_hooks_registration()
    {
        core_hooks.detach.unlink_driver = unlink_detached_driver;
        core_hooks.driver_list.move_driver = move_driver_between_lists;
        core_hooks.deletion.driver_started = started_driver;
        core_hooks.deletion.stop_driver = stop_deleted_driver;
        core_hooks.deletion.driver_deleted = driver_deleted;
        core_hooks.startup.stop_drivers = stop_all_drivers;
        set_attribute_reader(TYPE_DRIVER, read_driver_view);
    }
};
const driver_hooks_registration driver_hooks;

} // namespace

int32_t null_driver_function(tt_driver *, int32_t) { return 0; }

int32_t send_driver_request(tt_driver *driver, int32_t request)
{
    if (!driver || !driver->handler)
        return 0;
    return driver->handler(driver, request);
}

int32_t register_driver(tt_driver *driver)
{
    tt_world *world = _TOLVAR;
    if (!driver || !world)
        return 0;
    driver->state = DRIVER_REGISTERED_STATE;
    unlink_driver(driver);
    append_to_main_list(world, driver);
    driver->extent[0] = -1.0f;
    driver->extent[1] = 1.0f;
    driver->extent[2] = -1.0f;
    driver->extent[3] = 1.0f;
    driver->registration_byte = 8;
    return send_driver_request(driver, DRIVER_REQUEST_MADE);
}

void unlink_driver(tt_driver *driver)
{
    if (!driver || !driver->driver_back)
        return;
    *driver->driver_back = driver->next_driver;
    if (driver->next_driver)
        driver->next_driver->driver_back = driver->driver_back;
    driver->next_driver = nullptr;
    driver->driver_back = nullptr;
}

void relink_driver(tt_driver *driver, bool isolated)
{
    tt_world *world = _TOLVAR;
    if (!driver || !world)
        return;
    unlink_driver(driver);
    if (isolated)
        push_on_isolated_list(world, driver);
    else
        append_to_main_list(world, driver);
}

tt_object_header *new_tt_driver(tt_segment *segment, tt_object_header *, const void *data)
{
    auto *driver = static_cast<tt_driver *>(pool_alloc_zeroed(sizeof(tt_driver)));
    const tt_driver_function function = data ? *static_cast<const tt_driver_function *>(data) : nullptr;
    driver->entry = function;
    driver->handler = function;
    // The store (or the copy code) gives the record its key and header.
    driver->header.type = TYPE_DRIVER;
    driver->header.owner = segment ? &segment->header : nullptr;
    register_driver(driver);
    // A display kept out of updates keeps its new driver on the second list.
    if (segment && (segment->segment_flags & SEGMENT_ISOLATED))
        relink_driver(driver, true);
    return &driver->header;
}

bool driver_is_registered(const tt_object_header *driver)
{
    tt_world *world = _TOLVAR;
    if (!world || !driver)
        return false;
    for (tt_driver *d = *main_list(world); d; d = d->next_driver)
        if (&d->header == driver)
            return true;
    for (tt_driver *d = *isolated_list(world); d; d = d->next_driver)
        if (&d->header == driver)
            return true;
    return false;
}

/* ---- entry point ---- */

TC_API void TC_Set_Driver(TC_Driver_Function function)
{
    tt_thread_context *context = enter_routine("Set_Driver");
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(TYPE_DRIVER, new_tt_driver, &function);
}
