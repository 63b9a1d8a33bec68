// Applying the input settings the event code asks of drivers: selection
// targets, location kinds, the keyboard, refusals, and drivers not yet
// started or dead.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../recording_driver.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Fixture with two started drivers, /a and /b, whose requests are recorded. Each test writes the
// wanted settings straight into a driver, marks them pending, runs apply_driver_input_settings
// once per round, and then compares the recorded request codes and the driver's in-force fields.
class DriverInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hooks_ = core_hooks;
        TC_Reset_System();
        enter_routine("Driver_Input_Test");
        rec_ = std::make_unique<recording_driver>();
        // The recording devices accept every location kind and the keyboard.
        for (int32_t request = DRIVER_REQUEST_BUTTON_UP_ON; request <= DRIVER_REQUEST_KEYBOARD_OFF; ++request)
            rec_->answer(request, -1);
        a_ = start(rec_->set_on("/a"));
        b_ = start(rec_->set_on("/b"));
        // Drops the start requests just sent, so that the lists the tests compare hold only what
        // applying the settings sends.
        rec_->clear();
    }
    void TearDown() override
    {
        // The recording driver goes while the system it was set on still stands; the hooks come
        // back last, so the reset cannot disturb the restored values.
        rec_.reset();
        TC_Reset_System();
        core_hooks = saved_hooks_;
    }

    // Sets DRIVER_STARTED by hand after the request; without that bit the settings pass leaves a
    // driver waiting.
    static tt_driver *start(tt_driver *driver)
    {
        send_driver_request(driver, DRIVER_REQUEST_START);
        driver->state |= DRIVER_STARTED;
        return driver;
    }
    // Sets both marks: the bit names the driver that has changes, the global flag says that some
    // driver has. A completed pass clears both.
    static void request_settings(tt_driver *driver)
    {
        driver->state |= DRIVER_SETTINGS_PENDING;
        _TOLVAR->event_settings_changed = -1;
    }
    // Takes the new reference before letting the old one go, so that naming the same target again
    // cannot free it in between. Null just clears the target.
    static void target(tt_driver *driver, tt_driver *selection_target)
    {
        if (selection_target)
            add_reference(&selection_target->header);
        if (driver->requested.selection_target)
            release_reference(&driver->requested.selection_target->header);
        driver->requested.selection_target = selection_target;
    }

    tt_core_hooks saved_hooks_{};
    std::unique_ptr<recording_driver> rec_;
    tt_driver *a_ = nullptr;
    tt_driver *b_ = nullptr;
};

TEST_F(DriverInputTest, SelectionTargetBringsItsMaskAndTrackedLocater)
{
    a_->selection_mask = DRIVER_LOCATION_BUTTON_DOWN;
    b_->location_enables = DRIVER_LOCATION_BUTTON_UP;
    target(b_, a_);
    b_->requested.selection_enables = 1;
    request_settings(b_);

    apply_driver_input_settings();
    EXPECT_EQ(b_->in_force.selection_target, a_);
    EXPECT_EQ(rec_->requests(a_), (std::vector<int32_t>{22}));  // a gained an event source
    // Its own up, the target's down, and motion and still-down because a
    // tracks its locater for others.
    EXPECT_EQ(rec_->requests(b_), (std::vector<int32_t>{10, 12, 14, 16}));
    EXPECT_EQ(b_->location_in_force, 0xFu);
    EXPECT_NE(b_->state & DRIVER_INPUT, 0u);
    EXPECT_EQ(b_->state & DRIVER_SETTINGS_PENDING, 0u);
    EXPECT_EQ(_TOLVAR->event_settings_changed, 0);

    // Dropping the target tells it and switches the borrowed kinds off.
    rec_->clear();
    target(b_, nullptr);
    request_settings(b_);
    apply_driver_input_settings();
    EXPECT_EQ(rec_->requests(a_), (std::vector<int32_t>{23}));
    // Each off code is its on code plus one: 12, 14 and 16 are undone by 13, 15 and 17. No 11 is
    // sent, because button-up is b's own enable and stays.
    EXPECT_EQ(rec_->requests(b_), (std::vector<int32_t>{13, 15, 17}));
    EXPECT_EQ(b_->location_in_force, DRIVER_LOCATION_BUTTON_UP);
}

TEST_F(DriverInputTest, RefusedKindKeepsWhatIsInForceAndStopsReapplying)
{
    b_->location_enables = DRIVER_LOCATION_BUTTON_UP | DRIVER_LOCATION_MOTION;
    // Replaces the -1 (accepted) given in SetUp by 0 (refused) for motion alone. Button-up is
    // still accepted, yet neither kind comes into force.
    rec_->answer(DRIVER_REQUEST_MOTION_ON, 0);
    request_settings(b_);
    apply_driver_input_settings();
    EXPECT_EQ(b_->location_in_force, 0u);
    EXPECT_EQ(b_->state & DRIVER_LOCATION_REAPPLY, 0u);
    EXPECT_EQ(b_->state & DRIVER_INPUT, 0u);
    // No longer re-applied.
    rec_->clear();
    request_settings(b_);
    apply_driver_input_settings();
    // Both kinds are still enabled on b, but with DRIVER_LOCATION_REAPPLY cleared not even
    // button-up is asked for again.
    EXPECT_TRUE(rec_->requests(b_).empty());
}

TEST_F(DriverInputTest, KeyboardFollowsStringAndKeyEnables)
{
    b_->requested.string_enables = 1;
    request_settings(b_);
    apply_driver_input_settings();
    EXPECT_EQ(rec_->requests(b_), (std::vector<int32_t>{18}));
    EXPECT_EQ(b_->keyboard_in_force, -1);
    EXPECT_NE(b_->state & DRIVER_INPUT, 0u);

    // A changed key table is told while the keyboard stays on; the table
    // is copied into the driver's own block.
    rec_->clear();
    std::vector<int32_t> keys(DRIVER_KEY_COUNT, 0);
    keys[65] = 2;
    b_->requested.key_enables = keys.data();
    // The total matches the table, whose only non-zero entry is the 2 at key 65.
    b_->requested.key_enables_total = 2;
    b_->state |= DRIVER_KEY_TABLE_COPY;
    request_settings(b_);
    apply_driver_input_settings();
    EXPECT_EQ(rec_->requests(b_), (std::vector<int32_t>{28}));
    ASSERT_NE(b_->in_force.key_enables, nullptr);
    EXPECT_NE(b_->in_force.key_enables, keys.data());
    EXPECT_EQ(b_->in_force.key_enables[65], 2);
    // The vector dies with the test body, before TearDown, so the driver must not keep pointing
    // into it.
    b_->requested.key_enables = nullptr;

    rec_->clear();
    // String and key enables each hold the keyboard on, so both have to drop to zero before the
    // off request (19) goes out.
    b_->requested.string_enables = 0;
    b_->requested.key_enables_total = 0;
    request_settings(b_);
    apply_driver_input_settings();
    EXPECT_EQ(rec_->requests(b_), (std::vector<int32_t>{19}));
    EXPECT_EQ(b_->keyboard_in_force, 0);
    EXPECT_EQ(b_->state & DRIVER_INPUT, 0u);
}

TEST_F(DriverInputTest, DriversNotStartedWaitAndDeadOnesLetGo)
{
    tt_driver *idle = rec_->set_on("/idle");
    tt_driver *dead = rec_->set_on("/dead");
    // A plain assignment, so no other state bit remains; request_settings then adds the pending
    // bit that the pass has to clear without sending anything.
    dead->state = DRIVER_DEAD;
    idle->location_enables = DRIVER_LOCATION_BUTTON_UP;
    request_settings(idle);
    request_settings(dead);
    rec_->clear();
    apply_driver_input_settings();
    EXPECT_TRUE(rec_->requests().empty());
    EXPECT_NE(idle->state & DRIVER_SETTINGS_PENDING, 0u);
    EXPECT_EQ(dead->state & DRIVER_SETTINGS_PENDING, 0u);
    EXPECT_EQ(_TOLVAR->event_settings_changed, -1);  // tried again later

    // The settings are not requested again: the pending bit and the global flag survived the first
    // pass. The 0 recorded below is the start request itself, and 10 is the button-up that had
    // been waiting.
    start(idle);
    apply_driver_input_settings();
    EXPECT_EQ(rec_->requests(idle), (std::vector<int32_t>{0, 10}));
    EXPECT_EQ(_TOLVAR->event_settings_changed, 0);
}

} // namespace
