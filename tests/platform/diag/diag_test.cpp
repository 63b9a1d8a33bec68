// Tests of debugger output, the headless alert and message boxes.
#include <gtest/gtest.h>

#include <string>

#include "platform/diag/diag.h"

namespace {

// Checks where diagnostic text goes and what alerts and message boxes answer with nobody there to
// ask. Output goes to stderr unless a sink is set, and answers come from defaults unless a
// responder is set. These hooks are global to the process, so TearDown clears all three after each
// test, also when an assertion ended it early.
class DiagTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::set_debug_output_sink(nullptr);
        platform::set_alert_responder(nullptr);
        platform::set_message_box_responder(nullptr);
    }
};

TEST_F(DiagTest, DebugOutputGoesToStderrOrToASink)
{
    ::testing::internal::CaptureStderr();
    platform::debug_output("to the console\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to the console\n");

    std::string captured;
    // The sink holds a reference to captured, so it has to be removed before that string goes out
    // of scope; the call below does so.
    platform::set_debug_output_sink([&](std::string_view text) { captured += text; });
    ::testing::internal::CaptureStderr();
    platform::debug_output("one ");
    platform::debug_output("two");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(captured, "one two");
    // Setting a sink hands back the one it replaces, which lets a caller restore it later.
    platform::DebugOutputSink old = platform::set_debug_output_sink(nullptr);
    EXPECT_TRUE(static_cast<bool>(old));
}

TEST_F(DiagTest, TheHeadlessAlertWritesItsTextAndKeepsTheCheckBoxesAsOffered)
{
    platform::AlertRequest request;
    request.title = " Title ";
    request.lines = {"first", "", "third"};
    // The last case has both boxes ticked but not offered, and both must come back false: a tick
    // counts only if the box was offered.
    struct {
        bool offer, suppress, severity;
    } cases[] = {{true, true, false}, {true, false, true}, {false, true, true}};
    for (const auto &c : cases) {
        request.offer_check_boxes = c.offer;
        request.suppress_checked = c.suppress;
        request.severity_checked = c.severity;
        ::testing::internal::CaptureStderr();
        platform::AlertAnswer answer = platform::show_alert(request);
        // The title keeps its blanks and the empty second line still prints as a line.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), " Title \nfirst\n\nthird\n");
        EXPECT_TRUE(answer.shown);
        EXPECT_EQ(answer.suppress_checked, c.offer && c.suppress);
        EXPECT_EQ(answer.severity_checked, c.offer && c.severity);
    }
}

TEST_F(DiagTest, RespondersScriptTheAnswers)
{
    platform::set_alert_responder([](const platform::AlertRequest &r) {
        platform::AlertAnswer a;
        // The answer depends on the title, so a false result shows that the request reached the
        // responder.
        a.shown = r.title == "shown";
        return a;
    });
    platform::AlertRequest request;
    request.title = "not shown";
    EXPECT_FALSE(platform::show_alert(request).shown);

    // Without a responder nobody is asked: the answer consents to nothing.
    struct Case {
        platform::MessageBoxButtons buttons;
        platform::MessageBoxAnswer answer;
    } const cases[] = {
        {platform::MessageBoxButtons::Ok, platform::MessageBoxAnswer::Ok},
        {platform::MessageBoxButtons::OkCancel, platform::MessageBoxAnswer::Cancel},
        {platform::MessageBoxButtons::YesNo, platform::MessageBoxAnswer::No},
        {platform::MessageBoxButtons::YesNoCancel, platform::MessageBoxAnswer::Cancel},
    };
    // The alert responder set above is still in place, yet message boxes use their defaults, as
    // the two hooks are separate.
    for (Case const &c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(platform::message_box("Delete it?", "caption", c.buttons), c.answer) << int(c.buttons);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "caption: Delete it?\n");
    }
    // Answers No because the default for YesNoCancel is Cancel, so the result can only come from
    // the responder.
    platform::set_message_box_responder(
        [](std::string_view, std::string_view, platform::MessageBoxButtons) { return platform::MessageBoxAnswer::No; });
    EXPECT_EQ(platform::message_box("t", "c", platform::MessageBoxButtons::YesNoCancel), platform::MessageBoxAnswer::No);
}

} // namespace
