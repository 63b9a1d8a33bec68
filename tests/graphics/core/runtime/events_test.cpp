// The event queue: special events and checks, polling at most once per
// 41 ms, events that are no longer wanted, wakeups, flushing, the driver
// event settings, the input-pending test and the update interrupt check.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "attributes/driver_events.h"
#include "database/options.h"
#include "database/segments.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* Requests each test driver received, and what it answers (-1 unless a
 * test says otherwise). */
std::vector<std::pair<tt_driver *, int32_t>> g_requests;
std::map<int32_t, int32_t> g_answers;

int32_t recording_driver(tt_driver *driver, int32_t request)
{
    g_requests.emplace_back(driver, request);
    auto it = g_answers.find(request);
    return it == g_answers.end() ? -1 : it->second;
}

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Define_System_Options("");
        g_requests.clear();
        g_answers.clear();
        world_ = _TOLVAR;
    }
    void TearDown() override { TC_Reset_System(); }

    /* A display segment with the recording driver, started. */
    tt_driver *driver(const char *path, uint32_t state = DRIVER_STARTED)
    {
        TC_Open_Segment(path);
        TC_Set_Driver(recording_driver);
        TC_Close_Segment();
        tt_driver *found = nullptr;
        for (auto *d = reinterpret_cast<tt_driver *>(world_->driver_list); d; d = d->next_driver)
            if (d->entry == recording_driver)
                found = d;
        EXPECT_NE(found, nullptr);
        found->state = state;
        g_requests.clear();
        return found;
    }

    int count(int32_t request) const
    {
        int n = 0;
        for (const auto &r : g_requests)
            n += r.second == request;
        return n;
    }

    int queued() const
    {
        int n = 0;
        for (tt_object_header *e = world_->event_head; e; e = e->next)
            ++n;
        return n;
    }

    /* Lets the next check poll: the last poll lies a second back. */
    void poll_due() { world_->last_poll = elapsed_milliseconds() - 1000; }

    tt_button_event *button(tt_driver *d, int32_t key)
    {
        auto *e = reinterpret_cast<tt_button_event *>(
            new_object(sizeof(tt_button_event), TYPE_BUTTON_EVENT, &world_->header));
        add_reference(&d->header);
        e->driver = d;
        e->key = key;
        queue_event(&e->event);
        return e;
    }

    tt_location_event *location(tt_driver *d, uint32_t kind)
    {
        auto *e = reinterpret_cast<tt_location_event *>(
            new_object(sizeof(tt_location_event), TYPE_LOCATION_EVENT, &world_->header));
        add_reference(&d->header);
        e->driver = d;
        e->kind = kind;
        queue_event(&e->event);
        return e;
    }

    tt_wakeup *wakeup(int32_t interval, int64_t due)
    {
        auto *w = reinterpret_cast<tt_wakeup *>(new_object(sizeof(tt_wakeup), TYPE_WAKEUP, &world_->header));
        w->active = 1;
        w->interval = interval;
        w->due = due;
        link_wakeup(w);
        return w;
    }

    tt_world *world_ = nullptr;
};

TEST_F(EventsTest, SpecialEventIsCountedOnlyWithADriverInTheSystem)
{
    // Start-up registers the driver classes, so the list is never empty
    // in a started system: take it away for the first half.
    tt_object_header *saved = world_->driver_list;
    world_->driver_list = nullptr;
    TC_Queue_Special_Event("type", "value");
    tt_object_header *first = world_->event_head;
    EXPECT_EQ(TC_Check_For_Events(), 0);
    EXPECT_EQ(world_->event_head, first);  // left alone
    EXPECT_EQ(queued(), 1);
    world_->driver_list = saved;

    driver("/display");
    EXPECT_EQ(TC_Check_For_Events(), 1);
    ASSERT_NE(world_->event_head, nullptr);
    auto *e = reinterpret_cast<tt_special_event *>(world_->event_head);
    EXPECT_EQ(e->event.header.type, TYPE_SPECIAL_EVENT);
    EXPECT_STREQ(e->type.text, "type");
    EXPECT_STREQ(e->value.text, "value");
    EXPECT_EQ(world_->event_tail, world_->event_head);
    EXPECT_EQ(world_->event_head->reference_count, 2);  // the queue and its tail hold
    EXPECT_EQ(TC_Flush_All_Events(), 0);
    EXPECT_EQ(world_->event_head, nullptr);
    EXPECT_EQ(world_->event_tail, nullptr);
    EXPECT_EQ(world_->current_event, nullptr);
}

TEST_F(EventsTest, DriversArePolledOnceWithinTheInterval)
{
    // A started display waiting to start is asked about pending updates.
    tt_driver *d = driver("/display", DRIVER_STARTED | DRIVER_ASKS_PENDING | DRIVER_ACTIVE);
    poll_due();
    TC_Check_For_Events();
    TC_Check_For_Events();
    EXPECT_EQ(count(EVENT_REQUEST_UPDATE_PENDING), 1);
    EXPECT_LE(elapsed_milliseconds() - world_->last_poll, EVENT_POLL_INTERVAL);

    // A refusal stops the asking.
    g_answers[EVENT_REQUEST_UPDATE_PENDING] = 0;
    poll_due();
    TC_Check_For_Events();
    EXPECT_EQ(count(EVENT_REQUEST_UPDATE_PENDING), 2);
    EXPECT_FALSE(d->state & DRIVER_ASKS_PENDING);

    // A driver with input in force fetches what is enabled.
    g_requests.clear();
    d->state = DRIVER_STARTED | DRIVER_INPUT;
    d->location_in_force = LOCATION_BUTTON_DOWN;
    poll_due();
    TC_Check_For_Events();
    EXPECT_EQ(count(EVENT_REQUEST_FETCH_LOCATION), 1);
    EXPECT_EQ(count(EVENT_REQUEST_FETCH_KEYBOARD), 0);

    // A queue that is not empty is not polled.
    g_requests.clear();
    TC_Queue_Special_Event("a", "b");
    poll_due();
    EXPECT_EQ(TC_Check_For_Events(), 1);
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(EventsTest, ButtonEventsAreKeptOnlyForEnabledKeys)
{
    tt_driver *d = driver("/display");
    auto *table = static_cast<int32_t *>(pool_alloc_zeroed(sizeof(int32_t) * KEY_TABLE_SIZE));
    d->in_force.key_enables = table;
    table['a'] = 1;
    table[0x100 + 0x05] = 2;  // the special key 0x8005
    struct row {
        int32_t key;
        bool kept;
    };
    const row rows[] = {
        {'a', true},      {'b', false},     // word 0 drops it
        {0x8005, true},   {0x8006, false},  // special keys at 0x100 + low byte
        {0x4162, true},   {0, true},        // other high bytes and key 0 always
    };
    for (const row &r : rows)
        button(d, r.key);
    int expected = 0;
    for (const row &r : rows)
        expected += r.kept;
    EXPECT_EQ(TC_Check_For_Events(), expected);
    std::vector<int32_t> left;
    for (tt_object_header *e = world_->event_head; e; e = e->next)
        left.push_back(reinterpret_cast<tt_button_event *>(e)->key);
    EXPECT_EQ(left, (std::vector<int32_t>{'a', 0x8005, 0x4162, 0}));

    // A dying driver's events, and any without a key table, go.
    d->state |= DRIVER_DEAD;
    EXPECT_EQ(TC_Check_For_Events(), 0);
    d->state &= ~DRIVER_DEAD;
    d->in_force.key_enables = nullptr;
    button(d, 0);
    EXPECT_EQ(TC_Check_For_Events(), 0);
    d->in_force.key_enables = table;
}

TEST_F(EventsTest, LocationEventsFollowTheRequestedKinds)
{
    tt_driver *d = driver("/display");
    d->location_enables = LOCATION_BUTTON_DOWN | LOCATION_MOTION;
    location(d, LOCATION_BUTTON_DOWN);
    location(d, LOCATION_BUTTON_UP);
    location(d, LOCATION_MOTION);
    EXPECT_EQ(TC_Check_For_Events(), 2);
}

TEST_F(EventsTest, LateWakeupQueuesOneEventAndKeepsItsPhase)
{
    driver("/display");
    const int64_t now = 10000;
    tt_wakeup *w = wakeup(100, now - 350);
    tt_wakeup *later = wakeup(1000, now + 20);
    fire_due_wakeups(now);
    EXPECT_EQ(w->due, now - 350 + 400);
    EXPECT_EQ(w->queued, 1);
    EXPECT_EQ(queued(), 1);
    // Ordered by due time: the later one (10020) now comes first.
    EXPECT_EQ(world_->wakeups, &later->header);
    EXPECT_EQ(later->header.next, &w->header);

    // Two queued at most.
    fire_due_wakeups(now + 50);
    fire_due_wakeups(now + 150);
    EXPECT_EQ(w->queued, 2);
    EXPECT_EQ(queued(), 3);  // two of w, one of the later wakeup
    EXPECT_EQ(later->queued, 1);

    // Taking them counts down; an inactive wakeup's events are dropped
    // and the wakeup itself leaves at its next pass.
    add_reference(&w->header);  // kept for the checks below
    w->active = 0;
    // Within 41 ms of the last poll a check only fires due wakeups; a
    // last poll placed ahead of the clock keeps this check on that path
    // however slowly the test runs.
    world_->last_poll = elapsed_milliseconds() + 60000;
    EXPECT_EQ(TC_Check_For_Events(), 1);
    EXPECT_EQ(w->queued, 0);
    EXPECT_EQ(w->header.reference_count, 1);  // only ours: the list and its events let go
    EXPECT_EQ(world_->wakeups, &later->header);
    EXPECT_EQ(later->header.next, nullptr);
    release_reference(&w->header);
}

TEST_F(EventsTest, FlushTellsTheStartedDriversAndEmptiesTheQueue)
{
    driver("/display");
    tt_driver *off = driver("/hidden", DRIVER_STARTED);
    as_segment(off->header.owner)->segment_flags |= SEGMENT_WINDOWS_OFF;
    driver("/stopped", 0);
    TC_Queue_Special_Event("a", "b");
    TC_Queue_Special_Event("c", "d");
    ASSERT_TRUE(take_next_event());
    EXPECT_NE(world_->current_event, nullptr);
    EXPECT_EQ(TC_Flush_All_Events(), 0);
    EXPECT_EQ(count(EVENT_REQUEST_DISCARD_INPUT), 1);
    EXPECT_EQ(world_->event_head, nullptr);
    EXPECT_EQ(world_->current_event, nullptr);
}

TEST_F(EventsTest, CheckKeepsTheCurrentEvent)
{
    driver("/display");
    TC_Queue_Special_Event("first", "");
    TC_Queue_Special_Event("second", "");
    ASSERT_TRUE(take_next_event());
    tt_object_header *current = world_->current_event;
    EXPECT_EQ(TC_Check_For_Events(), 1);
    EXPECT_EQ(world_->current_event, current);
    EXPECT_STREQ(reinterpret_cast<tt_special_event *>(current)->type.text, "first");
    EXPECT_EQ(current_selection_event(), nullptr);
}

TEST_F(EventsTest, ShowTimeRightAfterStartIsNearZero)
{
    TC_Reset_System();
    const float t = TC_Show_Time();
    EXPECT_GE(t, 0.0f);
    EXPECT_LT(t, 0.5f);
    world_ = _TOLVAR;
}

TEST_F(EventsTest, InputPendingCountsButtonsAndInterruptingLocations)
{
    tt_driver *d = driver("/display");
    d->location_enables = LOCATION_MOTION | LOCATION_BUTTON_DOWN;
    location(d, LOCATION_MOTION);
    EXPECT_FALSE(input_pending());
    location(d, LOCATION_BUTTON_DOWN);
    EXPECT_TRUE(input_pending());
    TC_Flush_All_Events();
    EXPECT_FALSE(input_pending());
    TC_Queue_Special_Event("x", "y");
    EXPECT_TRUE(input_pending());
}

TEST_F(EventsTest, UpdateInterruptCheck)
{
    tt_driver *d = driver("/display");
    tt_thread_context *context = current_context();
    tt_display_interruption words{};

    // Time limit reached: stop, and raise the thread's flag.
    context->update_time_limited = 1;
    context->update_deadline = elapsed_milliseconds() - 1;
    EXPECT_EQ(check_update_interruption(&words, false), -1);
    EXPECT_EQ(words.interrupted, -1);
    EXPECT_EQ(context->update_interrupt.load(), -1);
    // Once interrupted, the word is answered without looking further.
    context->update_time_limited = 0;
    EXPECT_EQ(check_update_interruption(&words, false), -1);

    // Flag raised, no input: go on, the flag is cleared.
    words = {};
    context->update_interrupt.store(-1);
    words.accepts_input[0] = words.accepts_input[1] = 1;
    EXPECT_EQ(check_update_interruption(&words, false), 0);
    EXPECT_EQ(context->update_interrupt.load(), 0);

    // Flag raised with input pending: interrupted by input, flag kept.
    TC_Queue_Special_Event("key", "");
    context->update_interrupt.store(-1);
    EXPECT_EQ(check_update_interruption(&words, false), -1);
    EXPECT_EQ(words.interrupted_by_input, -1);
    EXPECT_EQ(context->update_interrupt.load(), -1);

    // Input does not interrupt unless both words accept it.
    words = {};
    words.accepts_input[0] = 1;
    context->update_interrupt.store(-1);
    EXPECT_EQ(check_update_interruption(&words, false), 0);

    // Interrupts off: always 0.
    words = {};
    context->update_time_limited = 1;
    EXPECT_EQ(check_update_interruption(&words, true), 0);
    context->update_time_limited = 0;
    (void)d;
}

TEST_F(EventsTest, SettingsComeIntoForceOnStartedDrivers)
{
    tt_driver *d = driver("/display", DRIVER_STARTED | DRIVER_LOCATER_FOR_SELF);
    tt_driver *waiting = driver("/waiting", 0);
    auto *keys = static_cast<int32_t *>(pool_alloc_zeroed(sizeof(int32_t) * KEY_TABLE_SIZE));
    keys['q'] = 1;
    for (tt_driver *x : {d, waiting}) {
        x->location_enables = LOCATION_BUTTON_DOWN | LOCATION_MOTION;
        x->requested.key_enables = keys;
        x->state |= DRIVER_SETTINGS_PENDING | DRIVER_LOCATION_REAPPLY | DRIVER_KEYBOARD_REAPPLY |
                    DRIVER_KEY_TABLE_COPY;
    }
    world_->event_settings_changed = -1;
    TC_Check_For_Events();

    // The started driver: its own locater switched on, the two kinds
    // enabled by their requests, the keyboard enabled, its own key table.
    EXPECT_EQ(count(EVENT_REQUEST_OWN_SOURCE_ON), 1);
    EXPECT_EQ(count(EVENT_REQUEST_BUTTON_DOWN_ON), 1);
    EXPECT_EQ(count(EVENT_REQUEST_MOTION_ON), 1);
    EXPECT_EQ(count(EVENT_REQUEST_BUTTON_UP_ON), 0);
    EXPECT_EQ(count(EVENT_REQUEST_KEYBOARD_ON), 1);
    EXPECT_EQ(d->location_in_force, LOCATION_BUTTON_DOWN | LOCATION_MOTION);
    ASSERT_NE(d->in_force.key_enables, nullptr);
    EXPECT_NE(d->in_force.key_enables, keys);
    EXPECT_EQ(d->in_force.key_enables, d->own_key_enables);
    EXPECT_EQ(d->in_force.key_enables['q'], 1);
    EXPECT_EQ(d->keyboard_in_force, -1);
    EXPECT_TRUE(d->state & DRIVER_INPUT);
    EXPECT_FALSE(d->state & (DRIVER_SETTINGS_PENDING | DRIVER_KEY_TABLE_COPY));
    // The one not started keeps its mark, and the world tries again.
    EXPECT_TRUE(waiting->state & DRIVER_SETTINGS_PENDING);
    EXPECT_NE(world_->event_settings_changed, 0);

    // Switching the motion kind off; a refusal keeps the old kinds.
    g_requests.clear();
    d->location_enables = LOCATION_BUTTON_DOWN;
    d->requested.key_enables = nullptr;
    d->state |= DRIVER_SETTINGS_PENDING | DRIVER_LOCATION_REAPPLY | DRIVER_KEYBOARD_REAPPLY |
                DRIVER_KEY_TABLE_COPY;
    g_answers[EVENT_REQUEST_MOTION_OFF] = 0;
    apply_driver_event_settings();
    EXPECT_EQ(count(EVENT_REQUEST_MOTION_OFF), 1);
    EXPECT_EQ(d->location_in_force, LOCATION_BUTTON_DOWN | LOCATION_MOTION);
    EXPECT_FALSE(d->state & DRIVER_LOCATION_REAPPLY);
    // No key table and no string input any more: the keyboard goes off.
    EXPECT_EQ(d->in_force.key_enables, nullptr);
    EXPECT_EQ(d->own_key_enables, nullptr);
    EXPECT_EQ(count(EVENT_REQUEST_KEYBOARD_OFF), 1);
    EXPECT_EQ(d->keyboard_in_force, 0);
    waiting->requested.key_enables = nullptr;
}

TEST_F(EventsTest, CommittedStringsGoToTheHistoryNewestFirst)
{
    tt_driver *d = driver("/display");
    TC_Define_System_Options("string history limit = 2");
    const int32_t capacity = 15;
    d->keyboard.capacity = capacity;
    d->keyboard.text = static_cast<char16_t *>(pool_alloc_zeroed(sizeof(char16_t) * (capacity + 1)));
    const std::u16string typed[] = {u"one", u"two", u"two", u"three", u""};
    for (const std::u16string &t : typed) {
        std::memcpy(d->keyboard.text, t.data(), sizeof(char16_t) * t.size());
        d->keyboard.length = static_cast<int32_t>(t.size());
        d->keyboard.position = d->keyboard.length;
        d->requested.string_enables = 1;
        d->in_force.string_enables = 0;
        d->state |= DRIVER_SETTINGS_PENDING;
        apply_driver_event_settings();
        EXPECT_EQ(d->keyboard.length, 0);
        EXPECT_EQ(d->keyboard.position, 0);
        EXPECT_EQ(d->keyboard.recalled, -1);
    }
    // "two" twice in a row is kept once; the limit drops "one".
    std::vector<std::u16string> history;
    for (auto *e = static_cast<tt_string_history_entry *>(d->keyboard.history); e; e = e->next)
        history.emplace_back(e->text.text, e->text.length);
    EXPECT_EQ(history, (std::vector<std::u16string>{u"three", u"two"}));

    // String input already in force for the same echo text: nothing is
    // committed.
    std::memcpy(d->keyboard.text, u"kept", sizeof(char16_t) * 4);
    d->keyboard.length = 4;
    d->state |= DRIVER_SETTINGS_PENDING;
    apply_driver_event_settings();
    EXPECT_EQ(d->keyboard.length, 4);
}

} // namespace
