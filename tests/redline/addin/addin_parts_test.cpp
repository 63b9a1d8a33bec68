/*
 * The add-in's small parts on their own: the command state table and the
 * event listener record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/nevraview/events.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "redline/addin/command_state_table.h"
#include "redline/addin/viewer_event_listener.h"

namespace {

// The table's size counts only real commands, so index 43 is a valid read one past them and holds
// the end mark. Walking code can stop either at the size or at id 0xFFFF.
TEST(CommandStateTableTest, TheMapHoldsFortyThreeCommandsEndedByTheEndMark)
{
    CommandStateTable::Entry const *map = CommandStateTable::Map();
    // Asserted rather than expected, because the reads below index up to 43 and rely on this size.
    ASSERT_EQ(CommandStateTable::Size(), 43u);
    EXPECT_EQ(map[43].id, 0xFFFF);
    EXPECT_EQ(map[0].id, 33003);
    EXPECT_EQ(map[0].kinds, 9);
    EXPECT_EQ(map[36].id, 33086);
    EXPECT_EQ(map[37].id, 33129);
    EXPECT_EQ(map[37].kinds, 8);
    for (size_t i = 0; i < 43; ++i)
        EXPECT_EQ(map[i].id, map[i].same_id);
}

// Pending kinds are the table's record of what still has to be shown: 0 for nothing outstanding,
// set by a real change, cleared by the toolbar update.
TEST(CommandStateTableTest, ChangesMarkTheCommandAndUnknownIdsAreIgnored)
{
    CommandStateTable table;
    EXPECT_TRUE(table.IsEnabled(33006));
    EXPECT_FALSE(table.IsChecked(33006));
    EXPECT_EQ(table.PendingKinds(33006), 0);
    // A command starts enabled and unchecked, so enabling it again is no change and must leave
    // nothing pending.
    table.UIEnable(33006, true); // no change
    EXPECT_EQ(table.PendingKinds(33006), 0);
    table.UIEnable(33006, false);
    EXPECT_FALSE(table.IsEnabled(33006));
    EXPECT_EQ(table.PendingKinds(33006), 9);
    // The pending value differs by command: 33006 goes to 9 when changed, 33130 to 8.
    table.UISetCheck(33130, true);
    EXPECT_TRUE(table.IsChecked(33130));
    EXPECT_EQ(table.PendingKinds(33130), 8);
    // 33042 is not in the map.
    table.UISetCheck(33042, true);
    EXPECT_FALSE(table.IsChecked(33042));
    EXPECT_EQ(table.PendingKinds(33042), 0);
    // No toolbar is registered here, yet the update still clears what was pending.
    table.UIUpdateToolBar();
    EXPECT_EQ(table.PendingKinds(33006), 0);
    EXPECT_EQ(table.PendingKinds(33130), 0);
    // Marks the command for refresh without giving it a new state.
    table.MarkChanged(33004);
    EXPECT_EQ(table.PendingKinds(33004), 9);
}

struct ToolbarLog {
    std::vector<std::vector<intptr_t>> messages; // message, command, value
};
// At file scope because the window procedure is a plain function with no pointer to the test.
ToolbarLog g_toolbar;

// Logs the two button messages and answers them itself; the rest must go to the default procedure
// so that the window works normally.
intptr_t toolbar_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == platform::ui::kToolbarEnableButton || message == platform::ui::kToolbarCheckButton) {
        g_toolbar.messages.push_back({static_cast<intptr_t>(message), static_cast<intptr_t>(wparam), lparam});
        return 1;
    }
    return platform::ui::default_window_proc(window, message, wparam, lparam);
}

TEST(CommandStateTableTest, TheToolbarsGetTheOutOfDateButtonStatesOnce)
{
    platform::ui::select_backend(platform::ui::Backend::Headless);
    platform::ui::WindowClass cls;
    cls.name = "StateTableTestToolbar";
    cls.proc = toolbar_proc;
    platform::ui::register_class(cls);
    platform::ui::CreateParams params;
    params.class_name = cls.name;
    platform::Handle toolbar = platform::ui::create_window(params);
    ASSERT_NE(toolbar, platform::kNullHandle);

    CommandStateTable table;
    table.RegisterToolbar(toolbar);
    // Registering the same toolbar twice must not double its messages: the expected list below
    // holds each one once.
    table.RegisterToolbar(toolbar);
    table.UIEnable(33006, false);
    table.UISetCheck(33018, true);
    g_toolbar.messages.clear();
    table.UIUpdateToolBar();
    using platform::ui::kToolbarCheckButton;
    using platform::ui::kToolbarEnableButton;
    // A changed command sends both its enabled and its checked state, whichever of them changed:
    // 33006 was only disabled but also reports check 0, and 33018 was only checked but also
    // reports enable 1.
    std::vector<std::vector<intptr_t>> const expected = {
        {kToolbarEnableButton, 33006, 0}, {kToolbarCheckButton, 33006, 0},
        {kToolbarEnableButton, 33018, 1}, {kToolbarCheckButton, 33018, 1}};
    EXPECT_EQ(g_toolbar.messages, expected);
    g_toolbar.messages.clear();
    table.UIUpdateToolBar();
    EXPECT_TRUE(g_toolbar.messages.empty());
    table.UnregisterToolbar(toolbar);
    table.UIEnable(33006, true);
    table.UIUpdateToolBar();
    EXPECT_TRUE(g_toolbar.messages.empty());
    platform::ui::destroy_window(toolbar);
}

/* An owner embedding its listener, as the add-in's parts do; what the
 * callback saw goes to a log that outlives it. */
struct ListenerLog {
    std::vector<int> kinds;
    std::vector<int32_t> ids;
};

struct ListenerOwner {
    ListenerOwner(ViewerEventSource *source, ListenerLog *log, bool connect)
        : log(log), listener(source, &ListenerOwner::Callback, this, connect)
    {
    }
    // Any kind but a notification is handed straight back to the listener with the ids, so one
    // branch serves both subscribing and unsubscribing. The event is read only for a notification.
    static void Callback(EAppEvent *event, int kind, void *context)
    {
        auto *self = static_cast<ListenerOwner *>(context);
        self->log->kinds.push_back(kind);
        if (kind == ViewerEventListener::kNotify)
            self->log->ids.push_back(event->Id());
        else
            self->listener.Subscription(kind, kIds, 2);
    }
    static constexpr int32_t kIds[] = {145, 146};
    // Must stay declared before the listener: connecting calls back from within the listener's
    // constructor, and its destructor calls back again, so the log pointer has to be set first and
    // outlive it.
    ListenerLog *log;
    ViewerEventListener listener;
};

TEST(ViewerEventListenerTest, ItSubscribesOnConnectingPassesEventsAndUnsubscribesWhenItGoes)
{
    ViewerEventSource source;
    ListenerLog log;
    {
        ListenerOwner owner(&source, &log, true);
        EXPECT_EQ(source.SubscriberCount(145), 1u);
        EXPECT_EQ(source.SubscriberCount(146), 1u);
        static constexpr int32_t kCreated = 145, kOther = 100;
        EAppEvent created(&kCreated);
        EAppEvent other(&kOther);
        source.Send(&created);
        source.Send(&other);
    }
    // Connecting gives 1, event 145 gives 0 and leaving the scope gives 2; event 100 was not
    // subscribed to and leaves no trace.
    EXPECT_EQ(log.kinds, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(log.ids, (std::vector<int32_t>{145}));
    EXPECT_EQ(source.SubscriberCount(145), 0u);
    EXPECT_EQ(source.SubscriberCount(146), 0u);

    // Not connected: nothing is subscribed, nothing unsubscribed.
    ListenerLog quiet;
    {
        ListenerOwner owner(&source, &quiet, false);
        EXPECT_EQ(source.SubscriberCount(145), 0u);
    }
    EXPECT_TRUE(quiet.kinds.empty());
}

} // namespace
