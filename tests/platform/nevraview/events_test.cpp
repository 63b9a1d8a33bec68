// Tests of the event source: subscriptions by id, synchronous delivery in
// subscription order, unsubscribing (also during a send) and the event
// object's payload.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"

namespace {

/* A listener that logs "name:id" for each event and may run an action. */
struct LogListener : ViewerListener {
    LogListener(std::string n, std::vector<std::string> *l) : name(std::move(n)), log(l) {}
    ViewerListener *Self() override { return this; }
    // The entry is written before the action runs, so a listener that unsubscribes itself in its
    // action still shows that it got the event.
    void OnEvent(EAppEvent *event) override {
        log->push_back(name + ":" + std::to_string(event->Id()));
        if (action)
            action(event);
    }
    std::string name;
    std::vector<std::string> *log;
    std::function<void(EAppEvent *)> action;
};

// Subscriptions and events take the address of an id, so the ids are constants with static
// lifetime and not temporaries.
constexpr int32_t kId110 = 110;
constexpr int32_t kId111 = 111;

TEST(EventSourceTest, AListenerOfTwoIdsGetsASentIdOnceAndNothingAfterUnsubscribing)
{
    ViewerEventSource source;
    std::vector<std::string> log;
    LogListener listener("a", &log);
    source.Subscribe(&kId110, &listener);
    source.Subscribe(&kId111, &listener);

    // The listener holds subscriptions to both ids, but the event carries one of them, so exactly
    // one entry is expected.
    EAppEvent event(&kId111);
    source.Send(&event);
    EXPECT_EQ(log, std::vector<std::string>{"a:111"});

    source.Unsubscribe(&kId110, &listener);
    source.Unsubscribe(&kId111, &listener);
    log.clear();
    source.Send(&event);
    EAppEvent other(&kId110);
    source.Send(&other);
    EXPECT_TRUE(log.empty());
}

TEST(EventSourceTest, DeliversInSubscriptionOrderToTheSubscribersOfTheIdOnly)
{
    ViewerEventSource source;
    std::vector<std::string> log;
    LogListener a("a", &log), b("b", &log), c("c", &log);
    // The id is matched by value: a second constant with the same value
    // names the same event.
    static constexpr int32_t kAlso111 = 111;
    // b subscribes before a, against the order of their names, so the expected "b, a" can only
    // come from the order of subscription.
    source.Subscribe(&kId111, &b);
    source.Subscribe(&kId110, &c);
    source.Subscribe(&kAlso111, &a);
    // The repeat neither raises the count to 3 nor moves b behind a; the delivery below still
    // starts with b.
    source.Subscribe(&kId111, &b); // twice: still one subscription
    EXPECT_EQ(source.SubscriberCount(111), 2u);

    EAppEvent event(&kId111);
    source.Send(&event);
    EXPECT_EQ(log, (std::vector<std::string>{"b:111", "a:111"}));
}

TEST(EventSourceTest, UnsubscribingDuringASendIsSafe)
{
    struct Case {
        const char *what;
        int unsubscriber;             // which listener unsubscribes
        int target;                   // whom it unsubscribes
        std::vector<std::string> expected;
    };
    // In the second row a removes b before b's turn, so b is skipped. In the third row c removes a
    // after a has already been served, so all three entries stay.
    const Case cases[] = {
        {"itself", 0, 0, {"a:111", "b:111", "c:111"}},
        {"a later listener", 0, 1, {"a:111", "c:111"}},
        {"an earlier listener", 2, 0, {"a:111", "b:111", "c:111"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ViewerEventSource source;
        std::vector<std::string> log;
        // The source keeps the addresses of these elements, so the vector must not grow or be
        // reordered after the subscriptions.
        std::vector<LogListener> listeners{{"a", &log}, {"b", &log}, {"c", &log}};
        for (LogListener &l : listeners)
            source.Subscribe(&kId111, &l);
        // The action is set on the element inside the vector, the very object that is subscribed.
        // It captures by reference and is used only within this round of the loop.
        listeners[k.unsubscriber].action = [&](EAppEvent *) {
            source.Unsubscribe(&kId111, &listeners[k.target]);
        };
        EAppEvent event(&kId111);
        source.Send(&event);
        EXPECT_EQ(log, k.expected);
        // Whoever was removed, one of the three is gone once the send is over, even if the removal
        // took place in the middle of it.
        EXPECT_EQ(source.SubscriberCount(111), 2u);

        // The next send reaches the remaining two only.
        listeners[k.unsubscriber].action = nullptr;
        log.clear();
        source.Send(&event);
        // Two entries show that the removal did not cost one of the other listeners its
        // subscription.
        EXPECT_EQ(log.size(), 2u);
    }
}

TEST(EventSourceTest, ASubscriptionMadeDuringASendStartsWithTheNextAndNestedSendsWork)
{
    ViewerEventSource source;
    std::vector<std::string> log;
    LogListener a("a", &log), b("b", &log);
    source.Subscribe(&kId111, &a);
    // In the middle of the outer send, a brings in b, takes itself out and sends another event.
    // The outer delivery must survive all three and must not reach b yet.
    a.action = [&](EAppEvent *event) {
        if (event->Id() != 111)
            return;
        source.Subscribe(&kId111, &b);
        source.Unsubscribe(&kId111, &a);
        // The inner event lives on the stack of the action, which is enough because Send delivers
        // before it returns.
        EAppEvent inner(&kId110);
        source.Send(&inner); // nobody listens to 110
    };
    EAppEvent event(&kId111);
    source.Send(&event);
    EXPECT_EQ(log, std::vector<std::string>{"a:111"});
    log.clear();
    // The same event object is sent again. Now b alone is subscribed, so the log holds "b:111" and
    // a is silent.
    source.Send(&event);
    EXPECT_EQ(log, std::vector<std::string>{"b:111"});
}

TEST(EventSourceTest, NullArgumentsReachNobodyAndChangeNothing)
{
    ViewerEventSource source;
    std::vector<std::string> log;
    LogListener a("a", &log);
    source.Subscribe(nullptr, &a);
    source.Subscribe(&kId111, nullptr);
    // A subscription needs both an id and a listener; with either one null, nothing is stored.
    EXPECT_EQ(source.SubscriberCount(111), 0u);
    source.Subscribe(&kId111, &a);
    source.Send(nullptr);
    // An event may be built without an id. Sending it reaches no subscriber, not even the one of
    // 111.
    EAppEvent no_id(nullptr);
    source.Send(&no_id);
    source.Unsubscribe(nullptr, &a);
    EXPECT_TRUE(log.empty());
    // The unsubscribe with a null id is not read as "from all ids": a keeps its subscription.
    EXPECT_EQ(source.SubscriberCount(111), 1u);
}

TEST(EventSourceTest, TheEventCarriesItsIdPointerSourceAndAPayloadAListenerMayAnswerIn)
{
    int sender = 0;
    struct Point2 { float x, y; };
    EAppEvent pick(&nevraview::kEventPickCommentIcon, &sender, Point2{0.25f, -0.5f});
    // Here the address of the id is compared, while Id() below gives the value behind it.
    EXPECT_EQ(pick.GetEventId(), &nevraview::kEventPickCommentIcon);
    EXPECT_EQ(pick.GetSource(), &sender);
    EXPECT_EQ(pick.Id(), 111);
    // The payload is read back with the type it was stored as. Both numbers are exact in binary,
    // so a plain equality check is enough.
    EXPECT_EQ(pick.Payload<Point2>().x, 0.25f);
    EXPECT_EQ(pick.Payload<Point2>().y, -0.5f);

    // Event 2007: the listener fills the payload byte, the sender reads it.
    ViewerEventSource source;
    std::vector<std::string> log;
    LogListener answerer("a", &log);
    // The answer overwrites the payload inside the sender's own event object. This works because
    // the listener gets a pointer to that object and the delivery is finished when Send returns.
    answerer.action = [](EAppEvent *event) { event->SetPayload<uint8_t>(1); };
    source.Subscribe(&nevraview::kEventAskToolbarEnabled, &answerer);
    // The braces fix the payload type as uint8_t, the same type the listener writes and the sender
    // reads; a plain 0 would be stored as an int.
    EAppEvent ask(&nevraview::kEventAskToolbarEnabled, nullptr, uint8_t{0});
    source.Send(&ask);
    EXPECT_EQ(ask.Payload<uint8_t>(), 1);

    EAppEvent error(&nevraview::kEventGraphicsError);
    EXPECT_EQ(error.GetSource(), nullptr);
    // An event built without a payload reads as zero.
    EXPECT_EQ(error.Payload<uintptr_t>(), 0u);
}

TEST(EventIdsTest, TheListsHoldTheIdsTheViewerUses)
{
    for (int32_t id = 100; id <= 159; ++id)
        EXPECT_NE(nevraview::event_description(id), nullptr) << id;
    for (int32_t id = 2000; id <= 2016; ++id)
        EXPECT_NE(nevraview::event_description(id), nullptr) << id;
    for (int32_t id : {202, 213})
        EXPECT_NE(nevraview::event_description(id), nullptr) << id;
    // The numbers just outside the two ranges, 99 and 2017, must have no description, which pins
    // the ends of the lists.
    EXPECT_EQ(nevraview::event_description(99), nullptr);
    EXPECT_EQ(nevraview::event_description(2017), nullptr);
    EXPECT_EQ(nevraview::kEventGraphicsError, 213);
    const int32_t kinds[] = {nevraview::kMessageExplodeTool, nevraview::kMessageSectionTool,
                             nevraview::kMessageMoveTool,    nevraview::kMessageMeasureTool,
                             nevraview::kMessageCommentTool, nevraview::kMessageMarkupTool,
                             nevraview::kMessageGraphicsError};
    // The comparison is by position, so each constant is tied to its own number: the first to 100,
    // the last to 114.
    EXPECT_EQ(std::vector<int32_t>(std::begin(kinds), std::end(kinds)),
              (std::vector<int32_t>{100, 104, 105, 106, 111, 112, 114}));
}

TEST(EventSourceTest, NotesEverySentEventWithItsPayload)
{
    ViewerEventSource source;
    static constexpr int32_t kFirst = 2015, kSecond = 2001;
    int sender = 0;
    // The type is spelled out because the checks below read the payload as int32_t.
    EAppEvent first(&kFirst, nullptr, int32_t{0});
    EAppEvent second(&kSecond, &sender, int32_t{-7});
    source.Send(&first);
    source.Send(&second);
    source.Send(nullptr);
    // Three sends give two notes, since the null event is not recorded.
    ASSERT_EQ(source.Sent().size(), 2u) << "nobody listened, yet both are noted";
    EXPECT_EQ(source.Sent()[0].id, 2015);
    EXPECT_EQ(source.Sent()[0].source, nullptr);
    EXPECT_EQ(source.Sent()[0].event.Payload<int32_t>(), 0);
    EXPECT_EQ(source.Sent()[1].id, 2001);
    EXPECT_EQ(source.Sent()[1].source, &sender);
    EXPECT_EQ(source.Sent()[1].event.Payload<int32_t>(), -7);
    // On top of the two notes already there, this makes kSentLimit + 2 sends. The size stays at
    // the limit, so two notes have to be dropped.
    for (size_t i = 0; i < ViewerEventSource::kSentLimit; ++i)
        source.Send(&first);
    EXPECT_EQ(source.Sent().size(), ViewerEventSource::kSentLimit);
    EXPECT_EQ(source.Sent().front().id, 2015) << "the oldest go first";
    source.ClearSent();
    EXPECT_TRUE(source.Sent().empty());
}

} // namespace
