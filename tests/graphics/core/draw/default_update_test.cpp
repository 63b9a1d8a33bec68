// The standard update action on the recording driver: when it draws at
// all, how a restart and an interruption run, the cap on restarts, the
// statistics overlay, closing the window of an invisible display, the
// window options that recreate the window or only retitle it, and
// preparing a display without drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "database/change_words.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "draw/default_update.h"
#include "update/display_queries.h"
#include "update/drawn_text.h"
#include "draw/statistics_overlay.h"
#include "platform/thread/periodic_thread.h"
#include "runtime/errors.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/deferred_items.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/update_engine.h"
#include "update/window_drawing.h"

namespace {

/* What the stand-in of the segment walk does on each call. */
std::function<void(tt_net_rendition *, tt_segment *)> g_walk;
// Started_display installs this as the display's draw_segment_tree. Whatever a test puts in g_walk
// thus runs in the middle of a drawing pass, where it can count passes, read the display's state,
// or ask for a restart or a stop.
void walk_stand_in(tt_net_rendition *rendition, tt_segment *segment)
{
    // Calling an empty std::function throws, so the check lets a test leave g_walk unset and have
    // passes that draw nothing.
    if (g_walk)
        g_walk(rendition, segment);
}

// The lambdas in g_walk and the driver belong to one test at a time. SetUp and TearDown both reset
// the system and empty g_walk, so a test that returned early at a failed ASSERT doesn't leave its
// walk to the next one.
class DefaultUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Default_Update_Test");
        g_walk = nullptr;
    }
    void TearDown() override
    {
        // The stored lambda captures locals of the test body by reference, and those are gone by
        // now. It is dropped before the reset, so that nothing can call it any more.
        g_walk = nullptr;
        // Some tests set the state to UPDATE_RUNNING by hand and leave it there. It goes back to
        // idle before the reset, if the thread has a context at all.
        if (tt_thread_context *context = current_context())
            update_state_of(context)->state = UPDATE_IDLE;
        TC_Reset_System();
    }

    /* A started display on "/screen" with its window made by a first
     * update; the walk is the stand-in and the display's interrupts are
     * off, so that only what a test arranges interrupts it. */
    tt_display *started_display(recording_driver &rec)
    {
        // A direct-colour device that can double-buffer by copying.
        rec.intercept<driver_action_types::get_device_info_action>(&tt_driver_actions::get_device_info,
                                                                   [](tt_display *display) {
                                                                       display->device.color_mode = 1;
                                                                       display->device.double_buffering = 1;
                                                                   });
        // The device answers are intercepted before the driver is set, so the first update already
        // works with the changed colour mode and double-buffering.
        driver_ = rec.set_on("/screen");
        if (!driver_)
            return nullptr;
        // The display is read from the driver only after this update, and a null result tells the
        // calling test that none was made. Callers must check it before they use update_with.
        TC_Update_Display();
        tt_display *display = driver_->display;
        if (!display)
            return nullptr;
        // The walk is replaced after the first update, so that update ran with the display's own
        // walk and g_walk never sees it.
        display->own_actions.draw_segment_tree = &walk_stand_in;
        display->options.update_interrupts = 0;
        // Change bits left on the segment would mix with those a test passes. With both words
        // zero, an update sees what the test gives it or changes itself.
        display->driver_segment->header.change_flags = 0;
        display->driver_segment->header.previous_changes = 0;
        // The calls made while setting up are forgotten, so each test counts from an empty record.
        rec.clear();
        return display;
    }

    /* Request 3's update action with `bits` as the request's change bits. */
    int32_t update_with(tt_display *display, uint32_t bits)
    {
        // The update action reads its bits through the driver's payload pointer. That points to
        // this local for the length of the call only, which is why it is set back to null before
        // returning.
        uint32_t payload = bits;
        driver_->payload = &payload;
        // The call goes through the display's own table, as a request would, and not straight to
        // default_update.
        const int32_t answer = display->own_actions.update(display);
        driver_->payload = nullptr;
        return answer;
    }

    // Set by started_display and null before it. The update_with helper uses it without a check,
    // so a test must have a started display first.
    tt_driver *driver_ = nullptr;
};

// Keeps the start and finish calls in their recorded order. One pass gives one pair and a restart
// gives two, while a missing finish or a nested start shows up as a different sequence.
std::vector<std::string> update_frame(const recording_driver &rec)
{
    std::vector<std::string> frame;
    for (const std::string &name : rec.call_names())
        if (name == "start_update" || name == "finish_update")
            frame.push_back(name);
    return frame;
}

// No driver or display is made here, so the entries must be in place without this test having run
// an update.
TEST_F(DefaultUpdateTest, TheStandardTableHoldsTheUpdateAndTheServicesItFills)
{
    EXPECT_EQ(standard_driver_actions().update, &default_update);
    EXPECT_EQ(display_query_routines()->prepare_without_drawing, &prepare_without_drawing);
    EXPECT_NE(window_draw_services().apply_camera, nullptr);
}

// An update returns -1 whether or not it draws, so the answer can't tell the two apart. The
// recorded driver calls and the number of walks decide instead.
TEST_F(DefaultUpdateTest, ChangeBitsWithoutRedrawReturnWithoutStartingTheDevice)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    int walks = 0;
    g_walk = [&](tt_net_rendition *, tt_segment *) { ++walks; };
    // None of these words contains CHANGED_REDRAW: nothing at all, a single bit, and mixtures, one
    // of them with CHANGED_DRAW_AGAIN, which is not enough by itself to start a drawing.
    const uint32_t cases[] = {0u, CHANGED_BELOW, CHANGED_FACES | CHANGED_REGION | CHANGED_WHOLE_WINDOW,
                              CHANGED_LINE_WEIGHT | CHANGED_DRAW_AGAIN};
    for (uint32_t bits : cases) {
        rec.clear();
        EXPECT_EQ(update_with(display, bits), -1) << std::hex << bits;
        EXPECT_TRUE(rec.calls("start_update").empty()) << std::hex << bits;
        EXPECT_TRUE(rec.calls("init_picture").empty()) << std::hex << bits;
        EXPECT_EQ(display->picture_open, 0);
    }
    EXPECT_EQ(walks, 0);

    // With the redraw bit the same update draws.
    rec.clear();
    // The counterpart with the redraw bit shows that the empty records above come from the bits
    // and not from a display that can't draw.
    EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1);
    EXPECT_EQ(update_frame(rec), (std::vector<std::string>{"start_update", "finish_update"}));
    EXPECT_EQ(walks, 1);
}

// An open picture outranks even the redraw bit. The whole record must stay empty, so not a single
// driver call is allowed, not just no start_update.
TEST_F(DefaultUpdateTest, NothingHappensWhileAPictureIsOpen)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    display->picture_open = -1;
    EXPECT_EQ(update_with(display, CHANGED_REDRAW), -1);
    EXPECT_TRUE(rec.calls().empty());
    // The test raised the flag without opening a picture, so it has to lower it itself.
    display->picture_open = 0;
}

// The walk notes the display's change word on each pass and asks for one restart. Comparing the
// two notes shows that the second pass works from the same bits and not from an emptied word.
TEST_F(DefaultUpdateTest, ARestartRequestedOnceDrawsASecondPassWithTheSameBits)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    std::vector<int32_t> seen;
    g_walk = [&](tt_net_rendition *, tt_segment *segment) {
        EXPECT_EQ(segment, display->driver_segment);
        seen.push_back(display->change_word);
        // Asking on the first pass only lets the second one finish, so exactly two walks are
        // expected.
        if (seen.size() == 1)
            display->repeat_update[0] = -1;  // the window changed under the first pass
    };
    const uint32_t bits = CHANGED_REDRAW | CHANGED_BELOW;
    EXPECT_EQ(update_with(display, bits), -1);

    ASSERT_EQ(seen.size(), 2u);
    // The update may gather further bits into the word, so only the requested ones are compared
    // here.
    EXPECT_EQ(seen[0] & bits, bits);
    EXPECT_EQ(seen[1], seen[0]) << "the second pass draws what the first gathered";
    EXPECT_EQ(update_frame(rec),
              (std::vector<std::string>{"start_update", "finish_update", "start_update", "finish_update"}));
    // A restart is a complete picture of its own: each pass opens and finishes one, and none is
    // left open between them.
    EXPECT_EQ(rec.calls("init_picture").size(), 2u);
    EXPECT_EQ(rec.calls("finish_picture").size(), 2u);
    EXPECT_EQ(display->repeat_update[0], 0);
    EXPECT_EQ(display->picture_open, 0);
}

TEST_F(DefaultUpdateTest, ADriverThatKeepsAskingForRestartsIsCappedAndTheChangesStayPending)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    // The stand-in stops asking after many more passes than the cap, so
    // that an update without a cap ends too (and fails the counts).
    int walks = 0;
    // Passes 1 to 39 ask for another and pass 40 doesn't. The test therefore needs
    // UPDATE_RESTART_LIMIT to be below 39; with a higher limit the walk would stop asking before
    // the cap was reached.
    g_walk = [&](tt_net_rendition *, tt_segment *) {
        if (++walks < 40)
            display->repeat_update[0] = -1;
    };
    const uint32_t bits = CHANGED_REDRAW | CHANGED_BELOW;
    // Emptied first, so that the bits found after the update were put there by this update.
    display->pending_change_word = 0;
    EXPECT_EQ(update_with(display, bits), -1);

    // The limit counts restarts and not passes, so the first pass comes on top of it: a limit of 3
    // would mean 4 walks.
    EXPECT_EQ(walks, 1 + UPDATE_RESTART_LIMIT);
    EXPECT_EQ(rec.calls("start_update").size(), static_cast<size_t>(1 + UPDATE_RESTART_LIMIT));
    EXPECT_EQ(rec.calls("finish_update").size(), static_cast<size_t>(1 + UPDATE_RESTART_LIMIT));
    // The last pass raised the request again, but the cap drops it. The unfinished work is carried
    // over by the pending bits alone.
    EXPECT_EQ(display->repeat_update[0], 0);
    EXPECT_EQ(static_cast<uint32_t>(display->pending_change_word) & bits, bits)
        << "the changes of the unfinished restart wait for the next update";
    EXPECT_EQ(display->picture_open, 0);
}

TEST_F(DefaultUpdateTest, AnInterruptedUpdateLeavesItsBitsPendingAndAbortsTheRun)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    tt_thread_context *context = current_context();
    ASSERT_NE(context, nullptr);
    // The test calls the action directly, so it sets the running state itself. The change to
    // UPDATE_ABORT can then be seen.
    update_state_of(context)->state = UPDATE_RUNNING;
    // The stop is recorded inside the walk, after the device was started, so the update has to
    // wind down a picture already in progress.
    g_walk = [&](tt_net_rendition *, tt_segment *) { display->interruption.interrupted = -1; };
    display->pending_change_word = 0;
    // More than the redraw bit is passed, to show that the whole request is kept and not just the
    // part that makes the next update draw.
    const uint32_t bits = CHANGED_REDRAW | CHANGED_BELOW | CHANGED_DRAW_AGAIN;
    EXPECT_EQ(update_with(display, bits), -1);

    EXPECT_EQ(static_cast<uint32_t>(display->pending_change_word) & bits, bits);
    EXPECT_EQ(update_state_of(context)->state, UPDATE_ABORT);
    // A single pair: unlike a restart, an interruption doesn't lead to another pass within the
    // same update.
    EXPECT_EQ(update_frame(rec), (std::vector<std::string>{"start_update", "finish_update"}));
    // The picture is still finished, shown only when double-buffered.
    ASSERT_EQ(rec.calls("finish_picture").size(), 1u);
    EXPECT_EQ(rec.calls("finish_picture")[0].i(0), 0);
    EXPECT_EQ(display->picture_open, 0);

    // The next update starts clear and draws the pending bits.
    update_state_of(context)->state = UPDATE_RUNNING;
    g_walk = nullptr;
    rec.clear();
    // Only the redraw bit is passed. The walk is empty now, so nothing interrupts again, and the
    // stop left by the previous update must be cleared by this one or it would end at once.
    EXPECT_EQ(update_with(display, CHANGED_REDRAW), -1);
    EXPECT_EQ(display->interruption.interrupted, 0);
    EXPECT_EQ(update_state_of(context)->state, UPDATE_RUNNING);
}

// The display's update interrupts are off, as started_display leaves them, so a recorded stop is
// answered even without that option.
TEST_F(DefaultUpdateTest, AStopRecordedOnTheDisplayIsAnsweredByTheInterruptCheck)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(update_interrupt_check(display), 0);
    display->interruption.interrupted = -1;
    EXPECT_NE(update_interrupt_check(display), 0);
    display->interruption.interrupted = 0;
    // A null display is accepted and answers zero, which means carry on.
    EXPECT_EQ(update_interrupt_check(nullptr), 0);
}

TEST_F(DefaultUpdateTest, AnUpdateThatTakesInterruptsCountsItselfInWithTheInterruptThreadWhileItDraws)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    tt_world *world = _TOLVAR;
    ASSERT_NE(world, nullptr);
    display->options.update_interrupts = 1;
    // The starting values differ from what the walk should store, so a walk that never ran fails
    // the checks below.
    int32_t running_while_drawing = -1;
    int32_t counted_while_drawing = 0;
    g_walk = [&](tt_net_rendition *, tt_segment *) {
        // Both counts have to be read during the walk, because they are back at zero once the
        // update returns.
        running_while_drawing = world->running_updates;
        counted_while_drawing = display->interrupt_thread_counted;
    };
    EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1);
    EXPECT_EQ(running_while_drawing, 1);
    EXPECT_NE(counted_while_drawing, 0);
    EXPECT_EQ(world->running_updates, 0) << "the last update out suspends the thread";
    EXPECT_EQ(display->interrupt_thread_counted, 0);

    // Without "update interrupts" the thread is left alone.
    display->options.update_interrupts = 0;
    EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1);
    // The variable still held 1 from the first update. Finding 0 shows both that the second walk
    // ran and that this update was not counted.
    EXPECT_EQ(running_while_drawing, 0);
    EXPECT_EQ(counted_while_drawing, 0);
}

/* Reports the refusal of the interrupt thread, counted by the handler. */
int g_refusal_reports = 0;
// Reports of SEVERITY_ERROR or above that aren't the expected warning. Other warnings are counted
// nowhere, so they don't disturb a test.
int g_other_reports = 0;
// A plain function can't capture a test's locals, hence the counters at namespace scope. SetUp
// doesn't clear them, so each test that defines this handler sets them to zero first.
void refusal_counter(int32_t category, int32_t number, int32_t severity, int32_t, const char *const *, int32_t,
                     const char *const *)
{
    // Category, number and severity must all match. The same refusal reported as an error would
    // land in the other counter and fail the test there.
    if (category == ERROR_INTERRUPT_THREAD_REFUSED.category && number == ERROR_INTERRUPT_THREAD_REFUSED.number &&
        severity == SEVERITY_WARNING)
        ++g_refusal_reports;
    else if (severity >= SEVERITY_ERROR)
        ++g_other_reports;
}

TEST_F(DefaultUpdateTest, AnInterruptThreadTheSystemRefusesLeavesUpdatesUninterruptedAndIsReportedOnce)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    tt_world *world = _TOLVAR;
    // The first update started the thread: it goes, as after a reset.
    stop_update_interrupt_thread();
    // With a thread still running no new one would have to start, and the refusal would never be
    // met.
    ASSERT_EQ(world->system_specific->update_thread, nullptr);
    g_refusal_reports = g_other_reports = 0;
    TC_Define_Error_Handler(refusal_counter);
    display->options.update_interrupts = 1;
    int walks = 0;
    int32_t running_while_drawing = -1;
    g_walk = [&](tt_net_rendition *, tt_segment *) {
        ++walks;
        running_while_drawing = world->running_updates;
    };

    // No thread can start: each update still draws whole, uncounted, and
    // the refusal is reported the first time only.
    platform::refuse_periodic_thread_starts(true);
    // The second round is the one that shows that the report is not repeated, while the walk count
    // shows that both updates drew.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1) << i;
        EXPECT_EQ(running_while_drawing, 0) << i;
    }
    // Only EXPECT checks stand between the two switches. A failing ASSERT in the loop would leave
    // the test with thread starts still refused.
    platform::refuse_periodic_thread_starts(false);
    EXPECT_EQ(walks, 2);
    EXPECT_EQ(g_refusal_reports, 1);
    EXPECT_EQ(world->system_specific->update_thread, nullptr);
    EXPECT_EQ(world->running_updates, 0);

    // Once the system lets threads start again, the next update starts it.
    EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1);
    // The same variable was 0 in both refused updates. It becomes 1 as soon as a thread can start,
    // so one refusal doesn't turn the feature off for good.
    EXPECT_EQ(running_while_drawing, 1);
    EXPECT_NE(world->system_specific->update_thread, nullptr);
    EXPECT_EQ(g_refusal_reports, 1);
    EXPECT_EQ(g_other_reports, 0);
    TC_UnDefine_Error_Handler(refusal_counter);
}

// Started_display can't be used here: it makes the first update itself and then turns interrupts
// off, whereas this test needs that first update to meet the refusal with the option as the
// display was made.
TEST_F(DefaultUpdateTest, AThreadTheSystemRefusesThrowsNothingOutOfADisplaysFirstUpdate)
{
    // The first update of a new display (update interrupts on, as made)
    // asks for the interrupt thread, as a viewer's first picture does.
    g_refusal_reports = g_other_reports = 0;
    TC_Define_Error_Handler(refusal_counter);
    recording_driver rec(nullptr, recording_slots::device);
    tt_driver *driver = rec.set_on("/fresh");
    ASSERT_NE(driver, nullptr);
    // The refusal covers the first update only and is lifted before the results are looked at.
    platform::refuse_periodic_thread_starts(true);
    EXPECT_NO_THROW(TC_Update_Display());
    platform::refuse_periodic_thread_starts(false);
    EXPECT_TRUE(driver->state & DRIVER_STARTED);
    EXPECT_FALSE(rec.calls("start_update").empty()) << "the display was updated";
    EXPECT_EQ(g_refusal_reports, 1);
    EXPECT_EQ(g_other_reports, 0);
    // After a refused start the pointer stays null, so a later update can tell that there is no
    // thread yet.
    EXPECT_EQ(_TOLVAR->system_specific->update_thread, nullptr);
    TC_UnDefine_Error_Handler(refusal_counter);
}

TEST_F(DefaultUpdateTest, WithoutTheInterruptThreadTheClockIsReadOnEvery512thCheck)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    tt_thread_context *context = current_context();
    ASSERT_NE(context, nullptr);
    // With no update counted in with the thread, the check has to fall back on counting its own
    // calls.
    ASSERT_EQ(_TOLVAR->running_updates, 0);
    display->options.update_interrupts = 1;
    context->update_interrupt.store(0);
    context->update_time_limited = -1;
    context->update_deadline = 0;  // long past: the first real check stops the update

    // Find the phase: the first check that consults the clock stops.
    int calls = 0;
    // Earlier checks may have moved the count, so its position is unknown here. The loop runs
    // until the clock is consulted, and the limit of 1000 ends it if that never happens.
    while (!update_interrupt_check(display) && calls < 1000)
        ++calls;
    // However the count stood, a clock read is at most 512 checks away, so at most 511 quiet ones
    // can come before it.
    ASSERT_LT(calls, 512);
    // From there on the clock is read once per 512 checks (the stop also
    // raised the thread's flag, which is lowered again here).
    display->interruption.interrupted = 0;
    context->update_interrupt.store(0);
    int quiet = 0;
    while (!update_interrupt_check(display) && quiet < 1000)
        ++quiet;
    // The check that stops is not counted: 511 quiet checks and then the one that reads the clock
    // make 512.
    EXPECT_EQ(quiet, 511);
    EXPECT_NE(display->interruption.interrupted, 0);

    // A raised flag makes every check look at once.
    display->interruption.interrupted = 0;
    // The clock was read just now, so by the count alone the next look would be 512 checks away.
    // The raised flag makes the very first check answer.
    context->update_interrupt.store(-1);
    EXPECT_NE(update_interrupt_check(display), 0);
    // The time limit and the flag sit on the thread's context and not on the display, so they are
    // put back here.
    context->update_time_limited = 0;
    context->update_interrupt.store(0);
    display->interruption.interrupted = 0;
}

TEST_F(DefaultUpdateTest, TheWindowDrawingCameraServiceAppliesTheRenditionsOwnCamera)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    // This rendition is made for the test alone and given back with free_net_rendition below.
    tt_net_rendition *r = new_display_rendition(display);
    ASSERT_EQ(r->transform->camera, nullptr);
    // The very same pointer comes back, so without a camera the service makes no new rendition
    // that would need freeing.
    EXPECT_EQ(window_draw_services().apply_camera(r), r) << "no camera: nothing to apply";
    free_net_rendition(r);
}

/* The strings and positions draw_font_text received. */
struct drawn_line {
    // Held by value, so the lines can be examined after the update has returned.
    std::string text;
    float x, y;
};

// The walk is empty and raises no counter, so the overlay is switched on but has nothing to write.
// The remembered box size stays at zero too.
TEST_F(DefaultUpdateTest, StatisticsWithEveryCounterZeroDrawNeitherBoxNorText)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    display->options.display_stats = -1;
    EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1);
    EXPECT_TRUE(rec.calls("draw_dc_polytriangle").empty());
    EXPECT_TRUE(rec.calls("draw_font_text").empty());
    EXPECT_EQ(display->statistics_box[0], 0.0f);
    EXPECT_EQ(display->statistics_box[1], 0.0f);
}

TEST_F(DefaultUpdateTest, StatisticsWriteOneLinePerNonZeroCounterInOrderOnABox)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    display->options.display_stats = -1;
    std::vector<drawn_line> lines;
    rec.intercept<driver_action_types::draw_font_text_action>(
        &tt_driver_actions::draw_font_text, [&](tt_net_rendition *, const tt_drawn_text *text) {
            std::string s;
            // The characters are narrowed to char one by one, which is enough for the plain text
            // expected here.
            for (int32_t i = 0; i < text->count; ++i)
                s.push_back(static_cast<char>(text->characters[i]));
            lines.push_back({s, text->position.x, text->position.y});
        });
    std::vector<tt_dc_point> box;
    // The points are copied during the call. Each call replaces the earlier ones, so the vector
    // holds the last strip drawn.
    rec.intercept<driver_action_types::draw_dc_polytriangle_action>(
        &tt_driver_actions::draw_dc_polytriangle,
        [&](tt_net_rendition *, int32_t count, const tt_dc_point *points) { box.assign(points, points + count); });
    // The counters are set during the walk, so they are there when the overlay of the same pass is
    // written.
    g_walk = [&](tt_net_rendition *, tt_segment *) {
        // The polygon counter is raised before the line counter: the
        // overlay's order is its own.
        display->statistics[STATISTIC_3D_POLYGONS] = 1;
        display->statistics[STATISTIC_DC_LINES] = 2;
    };
    EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1);

    const tt_net_rendition *root = display->root_rendition;
    ASSERT_NE(root, nullptr);
    // The expected positions are worked out from the root's own pixel extents, so the test doesn't
    // depend on the window's size.
    const float left = static_cast<float>(root->extent->pixel_extents[0]);
    const float top = static_cast<float>(root->extent->pixel_extents[3]);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "dc lines: 2");
    EXPECT_EQ(lines[1].text, "3d polygons: 1");
    EXPECT_EQ(lines[0].x, left + 5.0f);
    // Heights grow upwards. The first line lies 15 pixels below the top and each further one 18
    // lower, so the second is at 15 + 18 = 33. With a top of 400 they are at 385 and 367, and the
    // box ends at 364.
    EXPECT_EQ(lines[0].y, top - 15.0f);
    EXPECT_EQ(lines[1].x, left + 5.0f);
    EXPECT_EQ(lines[1].y, top - 33.0f);

    // The box: a strip of four points from the bottom left to the top
    // right, two lines of 18 pixels high, drawn before the text.
    ASSERT_EQ(box.size(), 4u);
    const std::vector<std::string> names = rec.call_names();
    // The size of the list stands for "not found", and only the first occurrence of each name is
    // kept. A missing box would then compare as later than the text and fail.
    size_t box_at = names.size(), text_at = names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "draw_dc_polytriangle" && box_at == names.size())
            box_at = i;
        if (names[i] == "draw_font_text" && text_at == names.size())
            text_at = i;
    }
    EXPECT_LT(box_at, text_at);
    EXPECT_EQ(rec.calls("draw_dc_polytriangle")[0].i(0), 4);
    EXPECT_EQ(box[0].x, left);
    EXPECT_EQ(box[0].y, top - 36.0f);
    EXPECT_EQ(box[3].y, top);
    EXPECT_GT(box[3].x, left);
    // The first entry is the height, two lines of 18 pixels, and the second is the width.
    EXPECT_EQ(display->statistics_box[0], 36.0f);

    // One line on the next update: the box keeps its size.
    const float width = display->statistics_box[1];
    g_walk = [&](tt_net_rendition *, tt_segment *) { display->statistics[STATISTIC_RASTERS] = 7; };
    // The two counters raised before would otherwise still be non-zero and could add their lines
    // to the new one.
    for (int32_t &counter : display->statistics)
        counter = 0;
    lines.clear();
    box.clear();
    EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "rasters: 7");
    ASSERT_EQ(box.size(), 4u);
    // One line needs only 18 pixels, yet the box is still 36 high and as wide as before: the
    // larger size of the earlier picture is kept.
    EXPECT_EQ(box[0].y, top - 36.0f);
    EXPECT_EQ(display->statistics_box[1], width);
}

TEST_F(DefaultUpdateTest, AnInvisibleDisplayClosesItsWindowAndDrawsNothing)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    // Without an open window at the start, the single destroy_window expected below would prove
    // nothing.
    ASSERT_NE(display->window_open, 0);
    int walks = 0;
    g_walk = [&](tt_net_rendition *, tt_segment *) { ++walks; };
    TC_Open_Segment("/screen");
    TC_Set_Visibility("windows=off");
    TC_Close_Segment();
    EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1);
    EXPECT_EQ(walks, 0);
    EXPECT_EQ(rec.calls("destroy_window").size(), 1u);
    EXPECT_TRUE(rec.calls("create_window").empty());
    EXPECT_EQ(display->window_open, 0);
    // The device is still started and finished once, even though no walk runs between the two.
    EXPECT_EQ(update_frame(rec), (std::vector<std::string>{"start_update", "finish_update"}));
}

// Each case sets one option on the display's segment and counts the window calls of the next
// update, which tells a mere retitling from a window destroyed and made anew.
TEST_F(DefaultUpdateTest, ATitleChangeOnlyRetitlesWhileDoubleBufferingRecreatesTheWindow)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    struct option_case {
        const char *options;
        size_t titles, destroyed, created;
    };
    // Two titles in a row show that an existing title is replaced by a later one. For
    // double-buffering no title call is expected, as the window is made anew.
    const option_case cases[] = {
        {"title = 'first'", 1, 0, 0},
        {"title = 'second'", 1, 0, 0},
        {"double-buffering", 0, 1, 1},
    };
    for (const option_case &c : cases) {
        TC_Open_Segment("/screen");
        TC_Set_Driver_Options(c.options);
        TC_Close_Segment();
        // Cleared after the option is set, so that only what the update itself calls is counted.
        rec.clear();
        EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1) << c.options;
        EXPECT_EQ(rec.calls("set_window_title").size(), c.titles) << c.options;
        EXPECT_EQ(rec.calls("destroy_window").size(), c.destroyed) << c.options;
        EXPECT_EQ(rec.calls("create_window").size(), c.created) << c.options;
        EXPECT_NE(display->window_open, 0);
        // The bits this case left on the segment are removed, so that the next one is judged by
        // its own option alone.
        display->driver_segment->header.change_flags = 0;
    }
}

TEST_F(DefaultUpdateTest, OptionsThatChangeThePictureButNotTheWindowRedrawEverything)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    // The larger word contains the smaller one: 0x1195 with 0x4000A added gives 0x4119F. The cases
    // differ in whether those extra bits appear.
    constexpr int32_t everything = 0x4119F;
    constexpr int32_t window_visibility = 0x1195;  // what a device without hardware clip planes always redraws
    struct option_case {
        const char *options;
        int32_t pending;
    };
    // Pen speed is the contrast: it leaves only the bits that are pending on this device in any
    // case, while the other three ask for everything.
    const option_case cases[] = {
        {"pen speed = 2", window_visibility},
        {"gamma correction", everything},
        {"color consolidation = 4", everything},
        {"light scaling = 2", everything},
    };
    for (const option_case &c : cases) {
        TC_Open_Segment("/screen");
        TC_Set_Driver_Options(c.options);
        TC_Close_Segment();
        rec.clear();
        EXPECT_EQ(update_with(display, CHANGED_REDRAW | CHANGED_BELOW), -1) << c.options;
        // The comparison is exact, so a bit too many fails as well as one too few.
        EXPECT_EQ(display->pending_change_word, c.pending) << c.options;
        EXPECT_TRUE(rec.calls("create_window").empty()) << c.options;
        EXPECT_TRUE(rec.calls("set_window_title").empty()) << c.options;
        display->driver_segment->header.change_flags = 0;
    }
    // One level in four of the device's grey levels, at most.
    const int32_t levels = display->device.intensity_levels;
    // The value 4 set by the third case still holds after the fourth. The smaller of it and the
    // device's levels is expected: 256 levels give 4, while 2 levels give 2.
    EXPECT_EQ(display->color_consolidation_levels, levels < 4 ? levels : 4);
}

TEST_F(DefaultUpdateTest, PreparingWithoutDrawingPutsTheKeptRootBack)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    int walks = 0;
    g_walk = [&](tt_net_rendition *, tt_segment *) { ++walks; };
    // The root rendition left by the first update. Preparing may work with another one meanwhile,
    // but this pointer must be back in place afterwards.
    tt_net_rendition *kept = display->root_rendition;
    ASSERT_NE(kept, nullptr);

    // Without a redraw bit on the instance segment nothing is prepared.
    EXPECT_EQ(prepare_display_without_drawing(display, 0), -1);
    EXPECT_TRUE(rec.calls().empty());

    // Preparing takes its bits from the segment's header and not from a request's payload, so the
    // test writes them there directly.
    display->driver_segment->header.change_flags = CHANGED_REDRAW;
    EXPECT_EQ(prepare_display_without_drawing(display, 0), -1);
    EXPECT_EQ(update_frame(rec), (std::vector<std::string>{"start_update", "finish_update"}));
    // The device is started and finished, but no picture is opened in between and nothing is
    // walked.
    EXPECT_TRUE(rec.calls("init_picture").empty());
    EXPECT_EQ(walks, 0);
    EXPECT_EQ(display->root_rendition, kept);
    // A count of one means that the display is again the only holder: the exchange has left no
    // extra reference behind.
    EXPECT_EQ(kept->reference_count, 1u);
    EXPECT_EQ(display->picture_open, 0);
    display->driver_segment->header.change_flags = 0;
}

TEST_F(DefaultUpdateTest, PreparingForASelectionFindsTheActionsTheTreeAllowsNow)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    // After the update the display accepts what the root allows: windows
    // on press ("v", 0x2).
    EXPECT_EQ(driver_->selection_mask, 0x2u);
    TC_Open_Segment("/screen/a");
    const float line[6] = {-0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    TC_Insert_Polyline(2, line);
    // The selectability is set on a segment below the display, so it can only be found by looking
    // through the tree and not from the root alone.
    TC_Set_Selectability("lines=^, faces=*");
    TC_Close_Segment();
    display->driver_segment->header.change_flags = CHANGED_REDRAW;
    // The redraw bit set above serves both calls. This first one doesn't clear it, or the second
    // would prepare nothing and the last check would see only one pair.
    EXPECT_EQ(prepare_display_without_drawing(display, 0), -1);
    EXPECT_EQ(driver_->selection_mask, 0x2u) << "preparing without the selection leaves the actions";
    EXPECT_EQ(prepare_display_without_drawing(display, -1), -1);
    // The new actions join the one already there: 0x2 with 0x1 and 0x8 makes 0xB.
    EXPECT_EQ(driver_->selection_mask, 0x2u | 0x1u | 0x8u) << "release from \"^\", drag from \"*\"";
    EXPECT_EQ(update_frame(rec), (std::vector<std::string>{"start_update", "finish_update", "start_update",
                                                           "finish_update"}));
    display->driver_segment->header.change_flags = 0;
}

TEST_F(DefaultUpdateTest, FreeingQuickMoveListsEmptiesThemAndResetsTheTails)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    tt_quick_move_lists &lists = display->quick_moves;
    // The tail of an empty list points to the list's own head, so that appending through the tail
    // fills the head. A null tail would leave nowhere to append.
    EXPECT_EQ(lists.draw_tail, &lists.draw);
    lists.draw_tail = nullptr;  // as a list whose last item was taken leaves it
    lists.second_tail = nullptr;
    free_quick_move_list(display, &lists.draw);
    EXPECT_EQ(lists.draw, nullptr);
    EXPECT_EQ(lists.draw_tail, &lists.draw);
    // Only the first list was passed in, yet the tail of the second is reset as well.
    EXPECT_EQ(lists.second_tail, &lists.second);

    tt_display_reference *list = nullptr;
    // An empty list is accepted, and its head stays null.
    release_referenced_objects(&list);
    EXPECT_EQ(list, nullptr);
}

TEST_F(DefaultUpdateTest, ThePathTestSeesNewAndDeletedAttributes)
{
    recording_driver rec(nullptr, recording_slots::device);
    tt_display *display = started_display(rec);
    ASSERT_NE(display, nullptr);
    tt_segment *screen = display->driver_segment;
    // The attributes of the display's segment and of each owner above it may still carry change
    // flags from the set-up. They are cleared up to the top, or the first check below would
    // already find a change.
    for (tt_segment *s = screen; s; s = as_segment(s->header.owner))
        for (tt_object_header *a = s->attributes; a; a = a->next)
            a->change_flags = 0;
    EXPECT_EQ(rendition_path_changed(&screen->header, nullptr), 0);
    TC_Open_Segment("/");
    TC_Set_Visibility("faces=off");
    TC_Close_Segment();
    // Null as the second argument lets the test follow the owners all the way up, so it reaches
    // the visibility just set on "/".
    EXPECT_NE(rendition_path_changed(&screen->header, nullptr), 0) << "an attribute above the display changed";
    // A given stop bounds the climb, so the same change no longer counts although its flag is
    // still raised.
    EXPECT_EQ(rendition_path_changed(&screen->header, screen->header.owner), 0) << "the change lies above the stop";
}

} // namespace
