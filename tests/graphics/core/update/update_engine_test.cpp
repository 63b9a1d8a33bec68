// Tests of the display update through the recording driver: which
// requests displays get, re-entry from inside an update, suppression,
// aborts with held events, polling, single-display updates and the marks
// kept after an abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "database/change_marks.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "attributes/driver_options.h"
#include "update/driver_lookup.h"
#include "update/update_engine.h"

namespace {

int count_of(const std::vector<int32_t> &requests, int32_t request)
{
    return static_cast<int>(std::count(requests.begin(), requests.end(), request));
}

tt_object_header *build_driver_options(tt_segment *, tt_object_header *, const void *data)
{
    auto *record = static_cast<tt_driver_options *>(pool_alloc_zeroed(sizeof(tt_driver_options)));
    init_driver_options(record);
    EXPECT_TRUE(parse_driver_options_text(static_cast<const char *>(data), record));
    return &record->header;
}

/* Sets driver options on the segment `path` through the attribute store. */
void set_driver_options(const char *path, const char *text)
{
    tt_segment *segment = find_one_segment(path);
    ASSERT_NE(segment, nullptr);
    set_segment_attribute(&segment->header, tt_set_request{TYPE_DRIVER_OPTIONS, build_driver_options, text});
}

class UpdateEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Create_Segment("/a");  // starts the system
        rec.emplace("rec");
        a = rec->set_on("/a");
        b = rec->set_on("/b");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // The first update starts both displays and draws them once.
        TC_Update_Display();
        rec->clear();
    }
    void TearDown() override
    {
        rec.reset();
        TC_Reset_System();
    }

    /* Marks something below a display as needing a redraw. */
    void change(const char *path) { TC_Control_Update(path, "redraw geometry"); }

    /* Runs `body` inside the next request 3 of the display of `path`. */
    void inside_update_of(const char *path, std::function<void()> body)
    {
        tt_display *target = recording_driver::display_of(path);
        rec->intercept(&tt_driver_actions::update, std::function<int32_t(tt_display *)>([target, body](tt_display *d) {
                           if (d == target)
                               body();
                           return -1;
                       }));
    }

    std::optional<recording_driver> rec;
    tt_driver *a = nullptr, *b = nullptr;
};

TEST_F(UpdateEngineTest, TheFirstUpdateStartsEachDisplayAndDrawsIt)
{
    TC_Reset_System();
    TC_Create_Segment("/a");
    rec.emplace("rec");
    a = rec->set_on("/a");
    rec->clear();
    EXPECT_EQ(TC_Update_Display(), 1);
    const std::vector<int32_t> seen = rec->requests(a);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], DRIVER_REQUEST_START);
    EXPECT_EQ(count_of(seen, DRIVER_REQUEST_UPDATE), 1);
    EXPECT_TRUE(a->state & DRIVER_STARTED);
    EXPECT_EQ(_TOLVAR->pending_changes, 0);
    EXPECT_EQ(_TOLVAR->root->header.change_flags, 0u);
}

TEST_F(UpdateEngineTest, WithNothingChangedOnlyTheStartRequestsAreSent)
{
    for (tt_driver *d : {a, b})
        d->state &= ~DRIVER_ASKS_PENDING;
    EXPECT_EQ(TC_Update_Display(), -1);
    EXPECT_TRUE(rec->requests().empty());

    // A display set up since, not active yet and not polling: the update
    // starts it and sends nothing else.
    tt_driver *c = rec->set_on("/c");
    c->state &= ~(DRIVER_ACTIVE | DRIVER_ASKS_PENDING);
    clear_change_flags(_TOLVAR->root);
    _TOLVAR->root->header.change_flags = CHANGED_BELOW;  // something was set up below, nothing to redraw
    _TOLVAR->pending_changes = 0;
    rec->clear();
    EXPECT_EQ(TC_Update_Display(), -1);
    EXPECT_EQ(rec->requests(), (std::vector<int32_t>{DRIVER_REQUEST_START, DRIVER_REQUEST_START_INSTANCES}));
    EXPECT_EQ(rec->requests(c), (std::vector<int32_t>{DRIVER_REQUEST_START, DRIVER_REQUEST_START_INSTANCES}));
    EXPECT_TRUE(c->state & DRIVER_STARTED);
    rec->clear();
    EXPECT_EQ(TC_Update_Display(), -1);
    EXPECT_TRUE(rec->requests().empty());
}

TEST_F(UpdateEngineTest, APollingDisplayThatAnswersNothingStopsBeingPolled)
{
    clear_change_flags(_TOLVAR->root);
    _TOLVAR->pending_changes = 0;
    a->state |= DRIVER_ASKS_PENDING;
    b->state &= ~DRIVER_ASKS_PENDING;
    rec->answer(DRIVER_REQUEST_UPDATE_PENDING, 0);
    EXPECT_EQ(TC_Update_Display(), -1);
    EXPECT_EQ(rec->requests(), (std::vector<int32_t>{DRIVER_REQUEST_UPDATE_PENDING}));
    EXPECT_FALSE(a->state & DRIVER_ASKS_PENDING);
    rec->clear();
    EXPECT_EQ(TC_Update_Display(), -1);
    EXPECT_TRUE(rec->requests().empty());
}

TEST_F(UpdateEngineTest, ARefusedStartIsNeverAskedAgain)
{
    recording_driver refusing("refusing");
    refusing.answer(DRIVER_REQUEST_START, 0);
    tt_driver *r = refusing.set_on("/r");
    EXPECT_EQ(TC_Update_Display(), 1);
    EXPECT_EQ(r->state, DRIVER_DEAD);
    EXPECT_EQ(refusing.requests(r).front(), DRIVER_REQUEST_MADE);
    EXPECT_EQ(count_of(refusing.requests(r), DRIVER_REQUEST_START), 1);
    for (int i = 0; i < 2; ++i) {
        change("/r");
        TC_Update_Display();
    }
    EXPECT_EQ(count_of(refusing.requests(r), DRIVER_REQUEST_START), 1);
    EXPECT_EQ(count_of(refusing.requests(r), DRIVER_REQUEST_UPDATE), 0);
}

TEST_F(UpdateEngineTest, ADisplayWithoutARedrawIsPassedButCounted)
{
    a->state &= ~DRIVER_ASKS_PENDING;
    change("/b");
    EXPECT_EQ(TC_Update_Display(), 1);
    EXPECT_EQ(count_of(rec->requests(a), DRIVER_REQUEST_UPDATE), 0);
    EXPECT_EQ(count_of(rec->requests(b), DRIVER_REQUEST_UPDATE), 1);
    EXPECT_EQ(a->update_stamp, _TOLVAR->update_count);
    EXPECT_EQ(b->update_stamp, _TOLVAR->update_count);
}

TEST_F(UpdateEngineTest, TheChangeBitsArriveAsThePayloadOfTheUpdateRequest)
{
    change("/a");
    uint32_t seen = 0;
    rec->intercept(&tt_driver_actions::update, std::function<int32_t(tt_display *)>([&](tt_display *d) {
                       if (d->driver == a)
                           seen = *static_cast<uint32_t *>(a->payload);
                       return -1;
                   }));
    const uint32_t expected = display_change_bits(a);
    TC_Update_Display();
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(seen & CHANGED_REDRAW);
    EXPECT_EQ(a->payload, nullptr);
}

TEST_F(UpdateEngineTest, AnUpdateFromInsideAnUpdateRestartsThePassWithoutRepeats)
{
    change("/a");
    change("/b");
    int32_t nested = 99;
    inside_update_of("/a", [&] { nested = TC_Update_Display(); });
    EXPECT_EQ(TC_Update_Display(), 1);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(count_of(rec->requests(a), DRIVER_REQUEST_UPDATE), 1);
    EXPECT_EQ(count_of(rec->requests(b), DRIVER_REQUEST_UPDATE), 1);
    EXPECT_EQ(update_state_of(current_context())->state, UPDATE_IDLE);
}

TEST_F(UpdateEngineTest, UpdatingOneDisplayFromInsideAnUpdateOnlyAsksForARestart)
{
    change("/a");
    change("/b");
    int32_t nested = 99;
    int32_t state_after = -1;
    inside_update_of("/a", [&] {
        nested = TC_Update_One_Display("/b");
        state_after = update_state_of(current_context())->state;
    });
    EXPECT_EQ(TC_Update_Display(), 1);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(state_after, UPDATE_RESTART);
    EXPECT_EQ(count_of(rec->requests(b), DRIVER_REQUEST_UPDATE), 1);
    EXPECT_EQ(count_of(rec->requests(a), DRIVER_REQUEST_UPDATE), 1);
}

TEST_F(UpdateEngineTest, HeldOffUpdatesTouchNothing)
{
    change("/a");
    const uint32_t root_word = _TOLVAR->root->header.change_flags;
    const uint32_t a_state = a->state;
    const int32_t count = _TOLVAR->update_count;
    ++_TOLVAR->update_suppression;
    EXPECT_EQ(TC_Update_Display(), 0);
    EXPECT_EQ(TC_Update_One_Display("/a"), 0);
    --_TOLVAR->update_suppression;
    EXPECT_TRUE(rec->requests().empty());
    EXPECT_EQ(_TOLVAR->root->header.change_flags, root_word);
    EXPECT_EQ(a->state, a_state);
    EXPECT_EQ(_TOLVAR->update_count, count);
    EXPECT_NE(_TOLVAR->pending_changes, 0);
}

TEST_F(UpdateEngineTest, ARestartWithHeldEventsBecomesAnAbortThatKeepsTheChanges)
{
    TC_Create_Segment("/a/new");  // made since the last update
    tt_segment *made = find_one_segment("/a/new");
    ASSERT_TRUE(made->header.change_flags & CHANGED_NEW);
    change("/a");
    change("/b");
    inside_update_of("/a", [&] {
        hold_special_event("kind", "value");
        TC_Update_Display();
    });
    EXPECT_EQ(TC_Update_Display(), 0);
    EXPECT_FALSE(made->header.change_flags & CHANGED_NEW);
    EXPECT_TRUE(made->header.change_flags & CHANGED_DAMAGE);
    EXPECT_NE(_TOLVAR->pending_changes, 0);
    EXPECT_EQ(_TOLVAR->held_events, nullptr);
    // The event went to the queue.
    ASSERT_NE(_TOLVAR->event_head, nullptr);
    EXPECT_EQ(_TOLVAR->event_head->type, TYPE_SPECIAL_EVENT);
    auto *event = reinterpret_cast<tt_special_event *>(_TOLVAR->event_head);
    EXPECT_STREQ(event->type.text, "kind");
    EXPECT_STREQ(event->value.text, "value");
    // The next update redraws what the aborted one left.
    rec->clear();
    rec->intercept(&tt_driver_actions::update, std::function<int32_t(tt_display *)>([](tt_display *) { return -1; }));
    EXPECT_EQ(TC_Update_Display(), 1);
    EXPECT_EQ(count_of(rec->requests(a), DRIVER_REQUEST_UPDATE), 1);
}

TEST_F(UpdateEngineTest, AnAbortLeavesThePassAtTheNextDisplay)
{
    change("/a");
    change("/b");
    inside_update_of("/a", [] { abort_running_update(); });
    EXPECT_EQ(TC_Update_Display(), 0);
    EXPECT_EQ(count_of(rec->requests(a), DRIVER_REQUEST_UPDATE), 1);
    EXPECT_EQ(count_of(rec->requests(b), DRIVER_REQUEST_UPDATE), 0);
    EXPECT_NE(_TOLVAR->pending_changes, 0);
}

TEST_F(UpdateEngineTest, MarksHeldDuringAnUpdateArriveAfterIt)
{
    change("/a");
    tt_segment *target = find_one_segment("/b");
    inside_update_of("/a", [&] { hold_change_marks(&target->header, CHANGED_REDRAW | CHANGED_BELOW, nullptr, 0); });
    // The held mark lands after the marks were cleared: changes are
    // pending again, so the answer is 0.
    EXPECT_EQ(TC_Update_Display(), 0);
    EXPECT_TRUE(target->header.change_flags & CHANGED_REDRAW);
    EXPECT_EQ(_TOLVAR->held_marks, nullptr);
}

TEST_F(UpdateEngineTest, ADisplayThatAnswersNothingBecomesInactive)
{
    change("/a");
    rec->intercept(&tt_driver_actions::update, std::function<int32_t(tt_display *)>([&](tt_display *d) {
                       return d->driver == a ? 0 : -1;
                   }));
    TC_Update_Display();
    EXPECT_FALSE(a->state & DRIVER_ACTIVE);
    EXPECT_FALSE(a->state & DRIVER_UPDATING);
    EXPECT_FALSE(find_one_segment("/a")->segment_flags & SEGMENT_OWN_WINDOW);
    rec->clear();
    change("/a");
    TC_Update_Display();
    EXPECT_EQ(count_of(rec->requests(a), DRIVER_REQUEST_UPDATE), 0);
}

TEST_F(UpdateEngineTest, AWindowChangePassesToTheDisplaysThatFollow)
{
    b->depends_on = a;
    change("/a");
    inside_update_of("/a", [&] { ++a->window_state; });
    TC_Update_Display();
    EXPECT_TRUE(b->state & DRIVER_SETTINGS_PENDING);
    EXPECT_EQ(b->window_state, a->window_state);
    EXPECT_EQ(_TOLVAR->dependent_drivers, 0);
}

TEST_F(UpdateEngineTest, OneDisplayIsUpdatedAlone)
{
    change("/a");
    change("/b");
    EXPECT_EQ(TC_Update_One_Display("/a"), 1);
    EXPECT_EQ(rec->requests(), (std::vector<int32_t>{DRIVER_REQUEST_UPDATE}));
    EXPECT_EQ(find_one_segment("/a")->header.change_flags, 0u);
    EXPECT_TRUE(find_one_segment("/b")->header.change_flags & CHANGED_REDRAW);
    EXPECT_NE(_TOLVAR->pending_changes, 0);
    EXPECT_EQ(TC_Update_One_Display("/nothing/here"), 0);
    EXPECT_EQ(TC_Update_One_Display(nullptr), 0);
}

TEST_F(UpdateEngineTest, AnIsolatedDisplayIsNeitherStartedNorUpdatedWithEveryDisplay)
{
    // "/c" is isolated before any update; "/b" after its first one.
    tt_driver *c = rec->set_on("/c");
    ASSERT_NE(c, nullptr);
    set_driver_options("/c", "isolated");
    set_driver_options("/b", "isolated");
    ASSERT_TRUE(find_one_segment("/b")->segment_flags & SEGMENT_ISOLATED);
    change("/a");
    change("/b");
    rec->clear();

    TC_Update_Display();
    EXPECT_TRUE(rec->requests(c).empty());
    EXPECT_FALSE(c->state & DRIVER_STARTED);
    EXPECT_TRUE(rec->requests(b).empty());
    EXPECT_EQ(count_of(rec->requests(a), DRIVER_REQUEST_UPDATE), 1);
    EXPECT_TRUE(find_one_segment("/b")->header.change_flags & CHANGED_REDRAW) << "left for its own update";

    // Its own update reaches it.
    rec->clear();
    EXPECT_EQ(TC_Update_One_Display("/b"), 1);
    EXPECT_EQ(rec->requests(b), (std::vector<int32_t>{DRIVER_REQUEST_UPDATE}));

    // Back among the others, the next general update reaches it again:
    // the marks made while it was still isolated are carried to the root.
    set_driver_options("/b", "no isolated");
    EXPECT_FALSE(find_one_segment("/b")->segment_flags & SEGMENT_ISOLATED);
    rec->clear();
    TC_Update_Display();
    EXPECT_EQ(count_of(rec->requests(b), DRIVER_REQUEST_UPDATE), 1);
}

TEST_F(UpdateEngineTest, ADisplayIsolatedBeforeItsFirstStartIsStartedWhenItIsUpdatedAlone)
{
    tt_driver *c = rec->set_on("/c");
    ASSERT_NE(c, nullptr);
    set_driver_options("/c", "isolated");
    ASSERT_EQ(reinterpret_cast<tt_driver *>(_TOLVAR->isolated_driver_list), c);
    rec->clear();

    // The update of every display passes it by ...
    TC_Update_Display();
    EXPECT_TRUE(rec->requests(c).empty());
    EXPECT_FALSE(c->state & DRIVER_STARTED);

    // ... its own update starts it and draws it.
    EXPECT_EQ(TC_Update_One_Display("/c"), 1);
    EXPECT_TRUE(c->state & DRIVER_STARTED);
    EXPECT_EQ(count_of(rec->requests(c), DRIVER_REQUEST_START), 1);
    EXPECT_EQ(count_of(rec->requests(c), DRIVER_REQUEST_UPDATE), 1);
    EXPECT_EQ(reinterpret_cast<tt_driver *>(_TOLVAR->isolated_driver_list), c) << "it stays isolated";
    EXPECT_EQ(find_started_driver("/c"), c);

    // A refused start leaves it dead, and it is never asked again.
    recording_driver refusing;
    refusing.answer(DRIVER_REQUEST_START, 0);
    tt_driver *r = refusing.set_on("/r");
    set_driver_options("/r", "isolated");
    EXPECT_EQ(TC_Update_One_Display("/r"), 0);
    EXPECT_EQ(r->state, DRIVER_DEAD);
    EXPECT_EQ(TC_Update_One_Display("/r"), 0);
    EXPECT_EQ(count_of(refusing.requests(r), DRIVER_REQUEST_START), 1);
}

TEST(KeepChangeFlagsTest, NewBecomesChangedBeforeAnAbortWhereSomethingChangedBelow)
{
    TC_Reset_System();
    TC_Create_Segment("/k/deep/deeper");
    TC_Create_Segment("/k/quiet/child");
    tt_segment *k = find_one_segment("/k");
    tt_segment *deep = find_one_segment("/k/deep");
    tt_segment *deeper = find_one_segment("/k/deep/deeper");
    tt_segment *quiet = find_one_segment("/k/quiet");
    tt_segment *child = find_one_segment("/k/quiet/child");
    // Nothing changed below "quiet": it is kept as an entry of its parent,
    // but its own contents are not visited.
    quiet->header.change_flags = CHANGED_NEW;
    child->header.change_flags = CHANGED_NEW;
    deeper->header.change_flags = CHANGED_NEW | CHANGED_REDRAW;
    deep->header.change_flags = CHANGED_BELOW | CHANGED_NEW;
    k->header.change_flags = CHANGED_BELOW;
    keep_change_flags(k);
    EXPECT_EQ(deep->header.change_flags, CHANGED_BELOW | CHANGED_DAMAGE);
    EXPECT_EQ(deeper->header.change_flags, CHANGED_DAMAGE | CHANGED_REDRAW);
    EXPECT_EQ(quiet->header.change_flags, CHANGED_DAMAGE);
    EXPECT_EQ(child->header.change_flags, CHANGED_NEW);
    EXPECT_EQ(k->header.change_flags, CHANGED_BELOW);
    TC_Reset_System();
}

} // namespace
