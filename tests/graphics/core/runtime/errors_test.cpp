// Tests of error reports: what reaches the handlers, the message mask and
// filters, the built-in alert, the handler lists, exit handling and the
// end of the process on a fatal report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/world.h"
#include "tolvar_thread_options.h"
#include "platform/diag/diag.h"

namespace {

struct Report {
    int32_t category;
    int32_t number;
    int32_t severity;
    std::vector<std::string> lines;
    std::vector<std::string> names;
    std::string routine_during_call;
};

// Global because an error handler is a plain function pointer with no room for a fixture; SetUp
// empties it.
std::vector<Report> g_reports;

// Copies the texts into strings, so tests can read them after the reporter has returned and its
// arrays are gone.
void capture_handler(int32_t category, int32_t number, int32_t severity, int32_t line_count,
                     const char *const *lines, int32_t name_count, const char *const *names)
{
    Report r{category, number, severity, {}, {}, {}};
    for (int32_t i = 0; i < line_count; ++i)
        r.lines.emplace_back(lines[i]);
    for (int32_t i = 0; i < name_count; ++i)
        r.names.emplace_back(names[i]);
    // The name is read during the call because the reporter puts its own name there for that time
    // and restores the old one afterwards.
    if (tt_thread_context *context = current_context())
        r.routine_during_call = context->routine_name;
    g_reports.push_back(r);
}

std::vector<std::string> g_order;
void second_handler(int32_t, int32_t, int32_t, int32_t, const char *const *, int32_t, const char *const *)
{
    g_order.emplace_back("second");
}
void first_handler(int32_t, int32_t, int32_t, int32_t, const char *const *, int32_t, const char *const *)
{
    g_order.emplace_back("first");
}
// Passed only to TC_UnDefine_Error_Handler: undefining a handler that is not in the list removes
// the built-in alert instead.
void never_defined_handler(int32_t, int32_t, int32_t, int32_t, const char *const *, int32_t, const char *const *) {}

int32_t count_error_handlers()
{
    int32_t n = 0;
    for (tt_object_header *o = _TOLVAR->error_handlers; o; o = o->next)
        ++n;
    return n;
}

class ErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        g_reports.clear();
        g_order.clear();
        alerts.clear();
        context = enter_routine("Errors_Test");
        // Read after enter_routine, since a reset can leave _TOLVAR null until the system is
        // started again.
        world = _TOLVAR;
        // The fixture's flags are read at each alert, so a test can change them between two
        // reports.
        platform::set_alert_responder([this](const platform::AlertRequest &r) {
            alerts.push_back(r);
            platform::AlertAnswer answer;
            answer.shown = dialog_available;
            // The inequality flips the offered box when untick_suppress is set: an offered tick
            // comes back cleared. With the flag false the box returns as it was offered.
            answer.suppress_checked = r.suppress_checked != untick_suppress;
            answer.severity_checked = tick_severity;
            return answer;
        });
    }
    void TearDown() override
    {
        // The responders capture the fixture or locals of a test by reference, so they are removed
        // before those go away.
        platform::set_alert_responder(nullptr);
        platform::set_message_box_responder(nullptr);
        platform::set_debug_output_sink(nullptr);
        TC_Reset_System();
    }

    /* Replaces the built-in alert by the capturing handler. */
    void capture_only()
    {
        TC_UnDefine_Error_Handler(never_defined_handler);
        TC_Define_Error_Handler(capture_handler);
    }

    void warn(int32_t category, int32_t number)
    {
        const char *lines[] = {"a warning"};
        report_error(category, number, SEVERITY_WARNING, 1, lines);
    }

    tt_thread_context *context = nullptr;
    tt_world *world = nullptr;
    std::vector<platform::AlertRequest> alerts;
    bool dialog_available = true;
    bool untick_suppress = false;
    bool tick_severity = false;
};

TEST_F(ErrorsTest, SortDepthLimitReachesTheHandlerWithTheChainOfRoutineNames)
{
    capture_only();
    enter_routine("Outer_Routine");
    // Pushing saves the current name on the stack before the next entry replaces it. One saved
    // name plus the current one give the two names expected below.
    push_routine_name(context);
    enter_routine("Inner_Routine");
    report_sort_depth_limit();
    ASSERT_EQ(g_reports.size(), 1u);
    const Report &r = g_reports[0];
    EXPECT_EQ(r.category, 2);
    EXPECT_EQ(r.number, 288);
    EXPECT_EQ(r.severity, 1);
    EXPECT_EQ(r.lines, std::vector<std::string>{"Quick sort recursion depth limit reached"});
    EXPECT_EQ(r.names, (std::vector<std::string>{"Outer_Routine", "Inner_Routine"}));
    EXPECT_EQ(r.routine_during_call, "Error Handler");
    // The reporter leaves the name and the stack as they were and records
    // the error.
    EXPECT_STREQ(context->routine_name, "Inner_Routine");
    EXPECT_EQ(routine_depth(context), 1);
    EXPECT_EQ(context->error_severity, 1);
    EXPECT_EQ(context->error_category, 2);
    EXPECT_EQ(context->error_number, 288);
    EXPECT_EQ(world->message_count, 1);
    // A nested entry keeps the error; the next outermost entry clears it.
    enter_routine("Nested_Routine");
    EXPECT_EQ(context->error_number, 288);
    // The depth goes from 1 to 0 here, which makes the next entry an outermost one.
    pop_routine_name(context);
    enter_routine("Next_Routine");
    EXPECT_EQ(context->error_number, -1);
    EXPECT_EQ(context->error_category, -1);
    EXPECT_EQ(context->error_severity, -1);
}

TEST_F(ErrorsTest, TheCopyOfItsOwnNameARoutinePushedIsDropped)
{
    capture_only();
    enter_routine("Outer_Routine");
    push_routine_name(context);
    enter_routine("Worker_Routine");
    // The stack now holds Outer and Worker while the current name is Worker too. Listing all three
    // would show Worker twice, so the report is expected to give two names.
    push_routine_name(context);  // pushed before calling an internal routine that reports
    warn(5, 6);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].names, (std::vector<std::string>{"Outer_Routine", "Worker_Routine"}));
}

TEST_F(ErrorsTest, ReportsNeverWritePastAFullRoutineStack)
{
    capture_only();
    // Goes five pushes beyond the array: those are counted in the depth, but their names are not
    // stored.
    for (int i = 0; i < ROUTINE_STACK_SIZE + 5; ++i) {
        enter_routine("Deep_Routine");
        push_routine_name(context);
    }
    EXPECT_EQ(routine_depth(context), ROUTINE_STACK_SIZE + 5);
    enter_routine("Innermost_Routine");
    // Remembers the last cell's pointer; a report that saved its name without checking for room
    // could change this cell or move routine_top.
    const char *guard = context->routine_names[ROUTINE_STACK_SIZE - 1];
    warn(1, 2);
    ASSERT_EQ(g_reports.size(), 1u);
    // The names are the ROUTINE_STACK_SIZE stored ones plus the current routine; the five that
    // found no room are missing.
    EXPECT_EQ(g_reports[0].names.size(), static_cast<size_t>(ROUTINE_STACK_SIZE + 1));
    EXPECT_EQ(g_reports[0].names.back(), "Innermost_Routine");
    EXPECT_EQ(context->routine_names[ROUTINE_STACK_SIZE - 1], guard);
    EXPECT_EQ(context->routine_top, context->routine_names + ROUTINE_STACK_SIZE);
    // The pops must match all pushes, including the uncounted-for names, because the depth
    // includes them.
    for (int i = 0; i < ROUTINE_STACK_SIZE + 5; ++i)
        pop_routine_name(context);
    EXPECT_EQ(routine_depth(context), 0);
    EXPECT_STREQ(context->routine_name, "Deep_Routine") << "the first stored push";
}

// One row of the table below; `shown` is the outcome for message 4/17, the one the filter names.
struct FilterCase {
    const char *what;
    bool mask_bit;
    bool has_filter;
    int16_t state;
    bool shown;
};

TEST_F(ErrorsTest, MaskAndFiltersDecideWhatIsShown)
{
    capture_only();
    const FilterCase cases[] = {
        {"default", false, false, 0, true},
        {"masked", true, false, 0, false},
        {"masked but enabled by a filter", true, true, 1, true},
        {"disabled by a filter", false, true, 0, false},
        {"masked, once", true, true, 2, true},
    };
    for (const FilterCase &c : cases) {
        g_reports.clear();
        // The mask has one bit per severity. Mask and filter list are both set anew on each pass,
        // so no row inherits from the one before.
        world->message_mask = c.mask_bit ? 1u << SEVERITY_WARNING : 0;
        free_message_filters(world, SEVERITY_WARNING);
        // The state is written over whatever the mode gave, so the last row shows that state 2
        // alone lets a masked report through.
        if (c.has_filter)
            set_message_filter(world, SEVERITY_WARNING, 4, 17, FILTER_ENABLE)->state = c.state;
        int32_t count_before = world->message_count;
        // For the third row the mask bit is set but state 1 wins, so one report arrives and
        // message_count rises by 1.
        warn(4, 17);
        EXPECT_EQ(g_reports.size(), c.shown ? 1u : 0u) << c.what;
        EXPECT_EQ(world->message_count, count_before + (c.shown ? 1 : 0)) << c.what;
        EXPECT_EQ(context->error_number, 17) << "the error state is recorded either way: " << c.what;
        // A filter of another number does not apply.
        g_reports.clear();
        // No filter names 18, so the mask alone decides.
        warn(4, 18);
        EXPECT_EQ(g_reports.size(), c.mask_bit ? 0u : 1u) << c.what;
    }
}

// A thread's own message mask holds back the reports of its severities
// raised on that thread only, over the system's levels and filters (a
// filter that enables the report does not bring it back); the report is
// still the thread's last error, and another thread's reports are shown.
TEST_F(ErrorsTest, AThreadsMessageMaskHoldsBackItsOwnReportsOnly)
{
    capture_only();
    set_message_filter(world, SEVERITY_WARNING, 4, 17, FILTER_ENABLE)->state = 1;
    // The call answers the mask it replaces, which is 0 for a thread that has set none.
    EXPECT_EQ(TC_Define_Thread_Message_Mask((1 << SEVERITY_WARNING) | (1 << SEVERITY_ERROR)), 0);
    const int32_t count_before = world->message_count;
    warn(4, 17);
    const char *lines[] = {"an error"};
    report_error(4, 19, SEVERITY_ERROR, 1, lines);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(world->message_count, count_before);
    EXPECT_EQ(context->error_number, 19) << "the last error is recorded all the same";

    // Another thread (its handler call is made there) is not held back.
    std::thread other([] {
        const char *other_lines[] = {"from another thread"};
        report_error(4, 20, SEVERITY_ERROR, 1, other_lines);
    });
    // The join must come before g_reports is read, as the handler on the other thread appends to
    // it without a lock.
    other.join();
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].number, 20);

    // Informational reports were not in the mask; the old mask is answered
    // when it is replaced.
    report_error(4, 21, SEVERITY_INFO, 1, lines);
    EXPECT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(TC_Define_Thread_Message_Mask(0), (1 << SEVERITY_WARNING) | (1 << SEVERITY_ERROR));
    warn(4, 17);
    // The three are the other thread's error, the informational report and this warning, which
    // passes once the thread's mask is 0.
    EXPECT_EQ(g_reports.size(), 3u);
}

TEST_F(ErrorsTest, OnceFiltersShowTheFirstReportOnly)
{
    capture_only();
    // State 2 means one showing is left and 0 means it is used up: the first warning takes it from
    // 2 to 0, and the next two are hidden.
    tt_message_filter *once = set_message_filter(world, SEVERITY_WARNING, 4, 17, FILTER_ONCE);
    EXPECT_EQ(once->state, 2);
    warn(4, 17);
    EXPECT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(once->state, 0);
    warn(4, 17);
    warn(4, 17);
    EXPECT_EQ(g_reports.size(), 1u);
    // An enabled "once" entry (state 1) shows, then becomes shown-once.
    once->state = 1;
    warn(4, 17);
    EXPECT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(once->state, 2);
    warn(4, 17);
    EXPECT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(once->state, 0);
    // An informational report with severity 0 is not counted.
    const char *lines[] = {"info"};
    int32_t count = world->message_count;
    report_error(1, 1, SEVERITY_INFO, 1, lines);
    EXPECT_EQ(world->message_count, count);
}

TEST_F(ErrorsTest, BuiltInAlertShowsTitleHeadingAndCallers)
{
    // The built-in alert is the handler start-up defines.
    enter_routine("Outer_Routine");
    push_routine_name(context);
    enter_routine("Inner_Routine");
    const char *lines[] = {"first line", "second line"};
    report_error(2, 288, SEVERITY_ERROR, 2, lines);
    pop_routine_name(context);
    ASSERT_EQ(alerts.size(), 1u);
    const platform::AlertRequest &a = alerts[0];
    EXPECT_EQ(a.title, " TOLVAR Error ");
    // The heading names the innermost routine, callers follow on their own lines, and an empty
    // line separates them from the caller's text.
    EXPECT_EQ(a.lines, (std::vector<std::string>{"Error message (2/288) from TOLVAR routine  'Inner_Routine'",
                                                 "\twhich was called from 'Outer_Routine' -", "", "first line",
                                                 "second line"}));
    EXPECT_TRUE(a.offer_check_boxes);
    EXPECT_EQ(a.suppress_label, "Suppress this message");
    EXPECT_EQ(a.severity_label, "Suppress all errors");
    EXPECT_FALSE(a.suppress_checked);

    struct {
        int32_t severity;
        const char *title;
        const char *box;
    } titles[] = {{SEVERITY_INFO, " TOLVAR Informational message ", "Suppress informational messages"},
                  {SEVERITY_WARNING, " TOLVAR Warning ", "Suppress all warnings"},
                  {7, " TOLVAR Unknown Error ", ""}};
    for (const auto &t : titles) {
        alerts.clear();
        report_error(3, 3, t.severity, 1, lines);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, t.title);
        EXPECT_EQ(alerts[0].severity_label, t.box);
    }
}

TEST_F(ErrorsTest, AlertCheckBoxesChangeTheFilters)
{
    // "Suppress all warnings": the mask bit is set and the list emptied.
    set_message_filter(world, SEVERITY_WARNING, 9, 9, FILTER_ENABLE);
    tick_severity = true;
    warn(4, 17);
    EXPECT_TRUE(world->message_mask & (1u << SEVERITY_WARNING));
    EXPECT_EQ(world->message_filters[SEVERITY_WARNING], nullptr);
    alerts.clear();
    warn(4, 17);
    EXPECT_TRUE(alerts.empty());
    tick_severity = false;
    // Must be cleared: the last step reports 4/20, which has no entry to override the mask and
    // would not be shown.
    world->message_mask = 0;

    // A "once" entry starts with "Suppress this message" ticked; left so,
    // the message is never shown again.
    tt_message_filter *once = set_message_filter(world, SEVERITY_WARNING, 4, 17, FILTER_ONCE);
    alerts.clear();
    warn(4, 17);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].suppress_checked);
    EXPECT_EQ(once->state, 0);
    warn(4, 17);
    EXPECT_EQ(alerts.size(), 1u);

    // Unticking it keeps the message shown: the alert makes the entry
    // enabled (1), which the reporter's "once" step turns back into
    // shown-once (2).
    once->state = 2;
    // The box is offered ticked for a "once" entry, so the responder now answers it cleared.
    untick_suppress = true;
    alerts.clear();
    warn(4, 17);
    EXPECT_EQ(once->state, 2);
    warn(4, 17);
    EXPECT_EQ(alerts.size(), 2u);
    untick_suppress = false;

    // Ticking "Suppress this message" for a message without an entry makes
    // a disabling entry.
    alerts.clear();
    // Ticks the box whatever was offered and does not add to `alerts`, so the check is made on the
    // filter list instead.
    platform::set_alert_responder([](const platform::AlertRequest &) {
        platform::AlertAnswer answer;
        answer.suppress_checked = true;
        return answer;
    });
    warn(4, 20);
    tt_message_filter *made = find_message_filter(world, SEVERITY_WARNING, 4, 20);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mode, FILTER_DISABLE);
    EXPECT_EQ(made->state, 0);
}

TEST_F(ErrorsTest, WithThreadingTheAlertGoesToTheDebuggerOutput)
{
    std::string output;
    platform::set_debug_output_sink([&output](std::string_view text) { output += text; });
    // Only the mode is set, without starting any thread, because the alert chooses its output by
    // this field.
    world->threading_mode = THREADING_BASIC;
    const char *lines[] = {"line one", "line two"};
    report_error(1, 2, SEVERITY_ERROR, 2, lines);
    world->threading_mode = THREADING_NONE;
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(output, "**** Alert From TOLVAR ****\n  -- line one\n  -- line two\n");
}

TEST_F(ErrorsTest, WithoutADialogTheAlertFallsBackToAMessageBox)
{
    // The responder now answers that no dialog was shown, which is what sends the alert on to the
    // message box.
    dialog_available = false;
    std::string text, caption;
    platform::set_message_box_responder(
        [&](std::string_view t, std::string_view c, platform::MessageBoxButtons b) {
            text = t;
            caption = c;
            EXPECT_EQ(b, platform::MessageBoxButtons::OkCancel);
            return platform::MessageBoxAnswer::Ok;
        });
    const char *lines[] = {"the first line", "the second"};
    report_error(1, 2, SEVERITY_ERROR, 2, lines);
    // Only the first of the two lines is expected in the box.
    EXPECT_EQ(text, "the first line");
    EXPECT_EQ(caption, "Alert From TOLVAR");
}

TEST_F(ErrorsTest, NoAlertInsideAnAlert)
{
    // Defined beside the built-in alert, not in place of it, so both see each report.
    TC_Define_Error_Handler(capture_handler);
    platform::set_alert_responder([this](const platform::AlertRequest &r) {
        alerts.push_back(r);
        // The condition limits the nesting to one report even if a second alert did come up, so a
        // failure cannot recurse without end.
        if (alerts.size() == 1) {
            const char *inner[] = {"raised while the alert is up"};
            report_error(7, 7, SEVERITY_WARNING, 1, inner);
        }
        return platform::AlertAnswer{};
    });
    warn(1, 1);
    EXPECT_EQ(alerts.size(), 1u) << "the nested report shows no second alert";
    ASSERT_EQ(g_reports.size(), 2u) << "the defined handler receives both";
    EXPECT_EQ(g_reports[0].number, 1) << "the newest handler runs before the alert";
    EXPECT_EQ(g_reports[1].number, 7);
}

TEST_F(ErrorsTest, HandlerListRules)
{
    int32_t built_in = count_error_handlers();
    EXPECT_EQ(built_in, 1) << "start-up leaves only the built-in alert";
    TC_Define_Error_Handler(first_handler);
    TC_Define_Error_Handler(second_handler);
    TC_Define_Error_Handler(second_handler);
    TC_Define_Error_Handler(nullptr);
    // The built-in alert plus two handlers: the repeated definition and the null one add nothing.
    EXPECT_EQ(count_error_handlers(), 3);
    TC_UnDefine_Error_Handler(never_defined_handler);  // removes the built-in alert
    EXPECT_EQ(count_error_handlers(), 2);
    TC_UnDefine_Error_Handler(never_defined_handler);  // nothing left to remove
    EXPECT_EQ(count_error_handlers(), 2);
    warn(1, 1);
    EXPECT_EQ(g_order, (std::vector<std::string>{"second", "first"})) << "newest first";
    EXPECT_TRUE(alerts.empty());
    TC_UnDefine_Error_Handler(second_handler);
    TC_UnDefine_Error_Handler(first_handler);
    EXPECT_EQ(count_error_handlers(), 0);
    // The flag stays set with an empty list; it tells "all handlers removed" from "none ever
    // defined".
    EXPECT_EQ(world->handlers_defined, -1);
    g_order.clear();
    warn(1, 1);
    EXPECT_TRUE(g_order.empty());
    EXPECT_TRUE(alerts.empty()) << "handlers were defined once: no fallback to the alert";
}

std::vector<int> g_exit_calls;
// Each N yields a function with its own address, which is needed because a handler already in the
// list is not added again.
template <int N>
void numbered_exit_handler()
{
    g_exit_calls.push_back(N);
}

template <int... N>
void define_exit_handlers(std::integer_sequence<int, N...>)
{
    (TC_Define_Exit_Handler(numbered_exit_handler<N>), ...);
}

// Starts at a code that exit handling is not expected to pass, so an unchanged -5 shows that
// final_exit was not called.
int g_final_code = -5;
void final_exit(int32_t code) { g_final_code = code; }

TEST_F(ErrorsTest, ExitHandlingRunsEveryHandlerInBatchesThenResets)
{
    // Start-up's own handler (a reset) is the oldest; take it away so that
    // the reset seen below is the one exit handling makes after its batches.
    while (world->exit_handlers) {
        tt_object_header *h = world->exit_handlers;
        world->exit_handlers = h->next;
    }
    g_exit_calls.clear();
    define_exit_handlers(std::make_integer_sequence<int, 30>{});
    // Handler 5 keeps its old place and runs once, so the expected order is still 29 down to 0.
    TC_Define_Exit_Handler(numbered_exit_handler<5>);  // already defined
    g_final_code = -5;
    world->final_exit_routine = final_exit;
    run_exit_handlers();
    std::vector<int> expected;
    for (int n = 29; n >= 0; --n)
        expected.push_back(n);
    EXPECT_EQ(g_exit_calls, expected) << "all 30, newest first: none is dropped past the 29th";
    // The reset ends the use of the fixture's `world` too, so from here only _TOLVAR and globals
    // are looked at.
    EXPECT_EQ(_TOLVAR, nullptr) << "more than one batch ran, so the system was reset";
    EXPECT_EQ(g_final_code, 0);
}

TEST_F(ErrorsTest, ExitHandlingWithFewHandlersKeepsTheSystem)
{
    // Take start-up's reset handler off the list first.
    while (world->exit_handlers) {
        tt_object_header *h = world->exit_handlers;
        world->exit_handlers = h->next;
    }
    g_exit_calls.clear();
    TC_Define_Exit_Handler(numbered_exit_handler<1>);
    TC_Define_Exit_Handler(numbered_exit_handler<2>);
    g_final_code = -5;
    world->final_exit_routine = final_exit;
    // Marks the exit as following a fatal error, which keeps the final routine from being called
    // even though it is set.
    world->fatal_exit = -1;
    run_exit_handlers();
    EXPECT_EQ(g_exit_calls, (std::vector<int>{2, 1}));
    // Two handlers fit in one batch, so no reset follows. This is an ASSERT because the next lines
    // read through `world`.
    ASSERT_EQ(_TOLVAR, world);
    EXPECT_EQ(world->exit_handlers, nullptr);
    EXPECT_EQ(world->exit_handling_active, 0);
    EXPECT_EQ(g_final_code, -5) << "the final exit routine is not called after a fatal error";
    EXPECT_STREQ(context->routine_name, "Exit Handling (internal)");
    EXPECT_EQ(routine_depth(context), 0);
}

// Writes to stderr because a death test runs in a child process: the parent can match its stderr
// but cannot see its variables.
void loud_handler(int32_t, int32_t, int32_t severity, int32_t, const char *const *, int32_t, const char *const *)
{
    std::fprintf(stderr, "handler saw severity %d\n", severity);
}
void loud_exit_handler() { std::fprintf(stderr, "exit handler ran\n"); }

TEST(ErrorsDeathTest, AFatalReportRunsHandlersThenExitHandlersAndFails)
{
    // The "threadsafe" style runs the test program again for the child instead of going on from a
    // fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The closing $ allows no output after the exit handler's line, so a report_error that
    // returned would fail on the text "returned" as well as on exit code 0.
    EXPECT_EXIT(
        {
            TC_Reset_System();
            TC_Define_Error_Handler(loud_handler);
            TC_Define_Exit_Handler(loud_exit_handler);
            const char *lines[] = {"fatal"};
            report_error(1, 1, SEVERITY_FATAL, 1, lines);
            std::fprintf(stderr, "returned\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "handler saw severity 3\n(.|\n)*exit handler ran\n$");
}

TEST(ErrorsDeathTest, AFatalReportWithNoHandlerEverDefinedStillStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no handler to call, the report itself must reach stderr, and the process must still end
    // with code 3.
    EXPECT_EXIT(
        {
            TC_Reset_System();
            create_world();  // a record that was never started: no handler defined
            const char *lines[] = {"nothing can go on"};
            report_error(1, 1, SEVERITY_FATAL, 1, lines);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "TOLVAR Fatal Error(.|\n)*nothing can go on");
}

TEST(ErrorsDeathTest, AFatalReportHeldBackByTheFiltersStillStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern ^$ demands an empty stderr: the mask silences the handler, yet the exit code is
    // still 3.
    EXPECT_EXIT(
        {
            TC_Reset_System();
            TC_Define_Error_Handler(loud_handler);
            _TOLVAR->message_mask = 1u << SEVERITY_FATAL;
            const char *lines[] = {"hidden"};
            report_error(1, 1, SEVERITY_FATAL, 1, lines);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "^$");
}

TEST(ErrorsDeathTest, AFatalReportUnderTheDatabaseLockStillEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The section is still held when the report is raised. If ending the process had to wait for
    // it, the child would hang, as only this same thread could release it.
    EXPECT_EXIT(
        {
            TC_Reset_System();
            TC_Define_Error_Handler(loud_handler);
            _TOLVAR->threading_mode = THREADING_FULL;
            tt_exclusive_database_section writer;  // as an entry point that changes the database
            const char *lines[] = {"fatal inside a locked entry"};
            report_error(1, 1, SEVERITY_FATAL, 1, lines);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "handler saw severity 3");
}

} // namespace
