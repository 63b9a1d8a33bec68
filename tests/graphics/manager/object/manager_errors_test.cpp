/*
 * The manager's error handler: the text the viewer's message sink receives,
 * the event before a report of category 3, the dropped report 9/411, the
 * pop-up, and core errors reaching the sink once SetErrorHandler ran.
 */
#include <string>
#include <vector>

#include "manager_fixture.h"
#include "platform/diag/diag.h"
#include "platform/nevraview/events.h"

namespace {

using manager_test::ManagerTest;

/* Counts the alerts and the debugger output the core's built-in handler
 * would show, for the life of the object. */
struct PopupCounter {
    PopupCounter()
    {
        previous_alert = platform::set_alert_responder([this](const platform::AlertRequest &) {
            ++alerts;
            return platform::AlertAnswer{};
        });
        previous_output = platform::set_debug_output_sink([this](std::string_view) { ++outputs; });
    }
    ~PopupCounter()
    {
        platform::set_alert_responder(previous_alert);
        platform::set_debug_output_sink(previous_output);
    }
    int shown() const { return alerts + outputs; }
    int alerts = 0;
    int outputs = 0;
    platform::AlertResponder previous_alert;
    platform::DebugOutputSink previous_output;
};

/* Records every event it receives with the number of sink messages at that
 * moment. */
struct EventRecorder : ViewerListener {
    explicit EventRecorder(MessageSink *sink) : sink(sink) {}
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *event) override
    {
        ids.push_back(event->Id());
        sources.push_back(event->GetSource());
        payloads.push_back(event->Payload<int32_t>());
        messages_before.push_back(sink->Messages().size());
    }
    MessageSink *sink;
    std::vector<int32_t> ids;
    std::vector<void *> sources;
    std::vector<int32_t> payloads;
    std::vector<size_t> messages_before;
};

constexpr int32_t kErrorEvent = 213;

class ManagerErrors : public ManagerTest {};

TEST_F(ManagerErrors, TextJoinsRoutineNamesAndLines)
{
    const struct {
        std::vector<const char *> lines;
        std::vector<const char *> names;
        const char *text;
    } cases[] = {
        {{"Too many /'s"}, {"Open_Segment", "Include_Segment"},
         "Tolvar Error: Open_Segment - Too many /'s,\nInclude_Segment - "},
        {{"one line"}, {"Routine"}, "Tolvar Error: Routine - one line"},
        {{"first", "second"}, {}, "Tolvar Error: first,\nsecond"},
        {{}, {}, "Tolvar Error: "},
    };
    for (const auto &c : cases) {
        session->sink()->ClearMessages();
        manager->TC_Report_Error(1, 2, 1, int(c.lines.size()), c.lines.data(), int(c.names.size()), c.names.data());
        ASSERT_EQ(session->sink()->Messages().size(), 1u) << c.text;
        EXPECT_EQ(session->sink()->Messages()[0].kind, 114);
        EXPECT_EQ(session->sink()->Messages()[0].text, c.text);
    }
}

TEST_F(ManagerErrors, Category9Specific411ProducesNothingEvenWithThePopup)
{
    static const int32_t id = kErrorEvent;
    EventRecorder recorder(session->sink());
    session->context->GetEventSource()->Subscribe(&id, &recorder);
    PopupCounter popups;
    manager->SetErrorPopupEnabled(true);
    const char *line = "dropped";
    const char *name = "Routine";
    NevraTolvarManager::TolvarManager_Report_Error(9, 411, 2, 1, &line, 1, &name);
    EXPECT_TRUE(session->sink()->Messages().empty());
    EXPECT_TRUE(recorder.ids.empty());
    EXPECT_EQ(popups.shown(), 0);
    // The same category with another specific code is reported, pop-up too.
    NevraTolvarManager::TolvarManager_Report_Error(9, 412, 2, 1, &line, 1, &name);
    EXPECT_EQ(session->sink()->Messages().size(), 1u);
    EXPECT_EQ(popups.shown(), 1);
    manager->SetErrorPopupEnabled(false);
    session->context->GetEventSource()->Unsubscribe(&id, &recorder);
}

TEST_F(ManagerErrors, Category3SendsEvent213BeforeTheText)
{
    static const int32_t id = kErrorEvent;
    EventRecorder recorder(session->sink());
    session->context->GetEventSource()->Subscribe(&id, &recorder);
    const char *line = "fatal";
    NevraTolvarManager::TolvarManager_Report_Error(3, 7, 3, 1, &line, 0, nullptr);
    ASSERT_EQ(recorder.ids.size(), 1u);
    EXPECT_EQ(recorder.ids[0], kErrorEvent);
    EXPECT_EQ(recorder.sources[0], nullptr);
    EXPECT_EQ(recorder.payloads[0], 0);
    EXPECT_EQ(recorder.messages_before[0], 0u);
    ASSERT_EQ(session->sink()->Messages().size(), 1u);
    EXPECT_EQ(session->sink()->Messages()[0].text, "Tolvar Error: fatal");
    // Other categories send no event.
    NevraTolvarManager::TolvarManager_Report_Error(2, 7, 2, 1, &line, 0, nullptr);
    EXPECT_EQ(recorder.ids.size(), 1u);
    session->context->GetEventSource()->Unsubscribe(&id, &recorder);
}

TEST_F(ManagerErrors, PopupFlagAndSetErrorHandler)
{
    PopupCounter popups;
    manager->SetErrorPopupEnabled(true);
    EXPECT_TRUE(manager->IsErrorPopupEnabled());
    const char *line = "shown twice";
    NevraTolvarManager::TolvarManager_Report_Error(1, 1, 1, 1, &line, 0, nullptr);
    EXPECT_EQ(popups.shown(), 1);
    // SetErrorHandler turns the pop-up off and routes core errors through
    // the manager's handler only.
    manager->SetErrorHandler();
    EXPECT_FALSE(manager->IsErrorPopupEnabled());
    session->sink()->ClearMessages();
    // A core warning: the picture's driver is absent here (the display is
    // started, and the warning given, by the measuring that follows the
    // first).
    float w = 0, h = 0;
    manager->TC_KCreate_Segment("/texts");
    for (int i = 0; i < 2; ++i)
        manager->TC_Compute_Text_Extent("/texts", EString("abc"), &w, &h);
    EXPECT_EQ(popups.shown(), 1);
    ASSERT_FALSE(session->sink()->Messages().empty());
    const std::string &text = session->sink()->Messages()[0].text;
    EXPECT_EQ(text.rfind("Tolvar Error: ", 0), 0u) << text;
    EXPECT_NE(text.find("Compute_Text_Extent - "), std::string::npos) << text;
    EXPECT_EQ(session->sink()->Messages()[0].kind, 114);
}

TEST_F(ManagerErrors, ThreadWithoutContextGetsNoMessage)
{
    PopupCounter popups;
    manager->SetErrorPopupEnabled(true);
    std::thread([] {
        const char *line = "elsewhere";
        NevraTolvarManager::TolvarManager_Report_Error(1, 1, 1, 1, &line, 0, nullptr);
    }).join();
    EXPECT_TRUE(session->sink()->Messages().empty());
    // The alert is still shown when enabled.
    EXPECT_EQ(popups.shown(), 1);
    manager->SetErrorPopupEnabled(false);
}

} // namespace
