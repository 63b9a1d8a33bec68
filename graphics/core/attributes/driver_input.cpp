/*
 * driver_input.cpp - applying the input settings the event code asks of
 * the drivers: the selection target, location-event kinds, the keyboard
 * and the echo cursor, each told to the driver by request.
 *
 * Runs when the system's word for driver settings to apply is set, over
 * the drivers flagged with requested settings; drivers are few, requests
 * cheap.
 */
#include "attributes/driver.h"

#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* The location-event kinds, each with its enable and disable request. */
struct location_kind {
    uint32_t bit;
    int32_t on;
    int32_t off;
};
constexpr location_kind LOCATION_KINDS[] = {
    {DRIVER_LOCATION_BUTTON_UP, DRIVER_REQUEST_BUTTON_UP_ON, DRIVER_REQUEST_BUTTON_UP_OFF},
    {DRIVER_LOCATION_BUTTON_DOWN, DRIVER_REQUEST_BUTTON_DOWN_ON, DRIVER_REQUEST_BUTTON_DOWN_OFF},
    {DRIVER_LOCATION_MOTION, DRIVER_REQUEST_MOTION_ON, DRIVER_REQUEST_MOTION_OFF},
    {DRIVER_LOCATION_STILL_DOWN, DRIVER_REQUEST_STILL_DOWN_ON, DRIVER_REQUEST_STILL_DOWN_OFF},
};

/* Replaces a counted reference. */
template <typename T>
void take_counted(T *&slot, T *value)
{
    if (slot == value)
        return;
    if (value)
        add_reference(reinterpret_cast<tt_object_header *>(value));
    T *old = slot;
    slot = value;
    if (old)
        release_reference(reinterpret_cast<tt_object_header *>(old));
}

/* The requested words become the words in force. */
void take_requested(tt_driver *driver)
{
    tt_driver_input_settings &want = driver->requested;
    tt_driver_input_settings &have = driver->in_force;
    take_counted(have.selection_target, want.selection_target);
    take_counted(have.echo_cursor, want.echo_cursor);
    for (int i = 0; i < 4; ++i)
        have.carried[i] = want.carried[i];
    have.selection_enables = want.selection_enables;
    have.further = want.further;
    have.key_enables_total = want.key_enables_total;
    have.string_enables = want.string_enables;
    have.echo_enables = want.echo_enables;
    if (driver->state & DRIVER_KEY_TABLE_COPY) {
        if (want.key_enables) {
            if (!driver->own_key_enables)
                driver->own_key_enables =
                    static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * DRIVER_KEY_COUNT));
            for (int k = 0; k < DRIVER_KEY_COUNT; ++k)
                driver->own_key_enables[k] = want.key_enables[k];
        } else if (driver->own_key_enables) {
            pool_free(sizeof(int32_t) * DRIVER_KEY_COUNT, driver->own_key_enables);
            driver->own_key_enables = nullptr;
        }
        have.key_enables = driver->own_key_enables;
    }
}

/* Location events: the kinds wanted, the target told of its change, and
 * each changed kind switched at the driver. */
void apply_location(tt_driver *driver, tt_driver *old_target)
{
    tt_driver *target = driver->in_force.selection_target;
    uint32_t wanted = driver->location_enables;
    if (target && driver->in_force.selection_enables > 0) {
        wanted |= target->selection_mask;
        if (wanted == 0)
            wanted = DRIVER_LOCATION_BUTTON_DOWN;
    }
    if (wanted != 0 && target && target != driver && (target->state & DRIVER_LOCATER_FOR_OTHERS))
        wanted |= DRIVER_LOCATION_MOTION | DRIVER_LOCATION_STILL_DOWN;

    if (target != old_target) {
        driver->location_state = 0;
        if (target)
            send_driver_request(target, target == driver ? DRIVER_REQUEST_OWN_SOURCE_ON : DRIVER_REQUEST_SOURCE_GAINED);
        if (old_target)
            send_driver_request(old_target,
                                old_target == driver ? DRIVER_REQUEST_OWN_SOURCE_OFF : DRIVER_REQUEST_SOURCE_LOST);
    }
    const uint32_t changed = wanted ^ driver->location_in_force;
    bool refused = false;
    for (const location_kind &kind : LOCATION_KINDS)
        if ((changed & kind.bit) && !send_driver_request(driver, (wanted & kind.bit) ? kind.on : kind.off))
            refused = true;
    if (refused) {
        driver->state &= ~DRIVER_LOCATION_REAPPLY;
    } else if (changed) {
        driver->location_in_force = wanted;
        driver->location_state = 0;
    }
}

/* The keyboard and the echo cursor. */
void apply_keyboard(tt_driver *driver)
{
    tt_driver_input_settings &have = driver->in_force;
    if (have.echo_cursor && (have.echo_cursor->flags & OBJECT_DELETED)) {
        take_counted(have.echo_cursor, static_cast<tt_object_header *>(nullptr));
        have.echo_enables = 0;
    }
    if (have.string_enables > 0 || have.key_enables_total > 0) {
        if (!driver->keyboard_in_force) {
            if (send_driver_request(driver, DRIVER_REQUEST_KEYBOARD_ON))
                driver->keyboard_in_force = -1;
            else
                driver->state &= ~DRIVER_KEYBOARD_REAPPLY;
        } else if (driver->state & DRIVER_KEY_TABLE_COPY) {
            send_driver_request(driver, DRIVER_REQUEST_KEY_TABLE_CHANGED);
        }
    } else if (driver->keyboard_in_force) {
        send_driver_request(driver, DRIVER_REQUEST_KEYBOARD_OFF);
        driver->keyboard_in_force = 0;
    }
}

/* Answers whether the driver must be visited again later. */
bool apply_one(tt_driver *driver)
{
    if (driver->state & DRIVER_DEAD) {
        driver->state &= ~DRIVER_SETTINGS_PENDING;
        return false;
    }
    if (!(driver->state & DRIVER_STARTED))
        return true;
    tt_driver *old_target = driver->in_force.selection_target;
    if (old_target)
        add_reference(&old_target->header);  // kept for the lost-target request
    take_requested(driver);
    if (driver->state & DRIVER_LOCATION_REAPPLY)
        apply_location(driver, old_target);
    if (driver->state & DRIVER_KEYBOARD_REAPPLY)
        apply_keyboard(driver);
    if (old_target)
        release_reference(&old_target->header);
    if (driver->location_in_force || driver->keyboard_in_force)
        driver->state |= DRIVER_INPUT;
    else
        driver->state &= ~DRIVER_INPUT;
    driver->state &= ~(DRIVER_SETTINGS_PENDING | DRIVER_KEY_TABLE_COPY);
    return false;
}

} // namespace

void apply_driver_input_settings()
{
    tt_world *world = _TOLVAR;
    if (!world || !world->event_settings_changed)
        return;
    world->event_settings_changed = 0;
    bool again = false;
    for (tt_object_header *head : {world->driver_list, world->isolated_driver_list})
        for (auto *d = reinterpret_cast<tt_driver *>(head); d; d = d->next_driver)
            if ((d->state & DRIVER_SETTINGS_PENDING) && apply_one(d))
                again = true;
    if (again)
        world->event_settings_changed = -1;
}
