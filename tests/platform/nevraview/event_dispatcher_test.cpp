// The operator event dispatcher: which handler is offered which gesture, in
// which order, what a taken drag or click stops, nested drags, removal and
// cancelling, the announcement of a dispatcher (event 202), and operators
// that leave the stack during their own event.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_dispatcher.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"

namespace {

using Log = std::vector<std::string>;

/* A handler of every kind that writes what it is offered into a log as
 * "<name> <operation>" and takes what its flags say. */
struct Recorder : EMouseMoveHandler, EMouseClickHandler, EMouseDragHandler, EKeyPressHandler,
                  EContextMenuHandler, EMouseWheelHandler {
    Recorder(std::string n, Log *l) : name(std::move(n)), log(l) {}
    // The entry is logged before the hook runs, so the log shows an offer even when the hook
    // changes the handler lists. The answer was worked out by the caller beforehand, so a hook
    // that flips takes affects later offers, not this one.
    bool Note(std::string const &what, bool answer)
    {
        log->push_back(name + " " + what);
        if (after)
            after(what);
        return answer;
    }
    // The handled argument goes into the log text, which lets a test tell apart a handler that
    // hears a move first and one that hears it after another has taken it.
    bool OnMouseMove(NevraEventInfo &, bool handled) override
    {
        return Note(handled ? "move(handled)" : "move", takes);
    }
    bool OnMouseLeave(NevraEventInfo &) override { return Note("leave", takes); }
    // Only x is logged, cut to an int, so the tests use whole numbers: a click at x = 3 reads
    // "click@3".
    bool OnClick(NevraEventInfo &e) override { return Note("click@" + std::to_string(int(e.pixel_point[0])), takes); }
    bool OnDoubleClick(NevraEventInfo &) override { return Note("double", takes); }
    // Answers without calling Note, so being asked about nested drags leaves no trace in the log.
    bool CanHandleNestedDrag() override { return nested; }
    bool OnBeginDrag(NevraEventInfo &e) override
    {
        return Note("begin@" + std::to_string(int(e.pixel_point[0])), takes);
    }
    // Drag, cancel and end answer true whatever takes says. The flag decides only whether the
    // recorder accepts the begin and so becomes the owner of the drag.
    bool OnDrag(NevraEventInfo &e) override { return Note("drag@" + std::to_string(int(e.pixel_point[0])), true); }
    bool OnCancelDrag() override { return Note("cancel", true); }
    bool OnEndDrag(NevraEventInfo &e) override { return Note("end@" + std::to_string(int(e.pixel_point[0])), true); }
    bool OnKeyDown(NevraEventInfo &) override { return Note("key", takes); }
    bool OnContextMenu(NevraEventInfo &) override { return Note("menu", takes); }
    bool OnMouseWheel(NevraEventInfo &) override { return Note("wheel", takes); }

    std::string name;
    Log *log;
    bool takes = true;
    bool nested = false;
    std::function<void(std::string const &)> after; // runs after each note
};

// Builds an event that differs from a default one in its x coordinate alone, enough to tell the
// press, the moves and the release apart in the log.
NevraEventInfo at(float x)
{
    NevraEventInfo e;
    e.pixel_point[0] = x;
    return e;
}

TEST(EventDispatcherTest, TheFirstDragHandlerThatTakesTheBeginHasTheWholeDragAndNoClickFollows)
{
    Log log;
    EOpEventDispatcher d(nullptr, false);
    Recorder a("a", &log), b("b", &log), c("c", &log);
    // a declines the begin, so the offer has to travel on to b. Since b takes it, the offer stops
    // before c.
    a.takes = false;
    d.AddDragHandler(kDispatchLeft, &a);
    d.AddDragHandler(kDispatchLeft, &b);
    d.AddDragHandler(kDispatchLeft, &c);
    // The repeated add must neither fail nor move b behind c. If it did move b, c would be offered
    // the begin first and would take the drag.
    d.AddDragHandler(kDispatchLeft, &b); // once only
    // a also listens for clicks on the same button, so a click wrongly made from the release would
    // show up in the log as "a click@15".
    d.AddClickHandler(kDispatchLeft, &a);
    NevraEventInfo press = at(10), still = at(10), m1 = at(12), m2 = at(15), up = at(15);
    EXPECT_EQ(d.OnLButtonDown(press), 1);
    EXPECT_EQ(d.OnLButtonDownAndMove(still), 0); // no move yet: no drag
    EXPECT_FALSE(d.IsDragging(kDispatchLeft));
    // This one call yields three entries: the begin offered to a and then b with the press
    // position 10, and straight after it b's first drag with the move's own position 12.
    EXPECT_EQ(d.OnLButtonDownAndMove(m1), 1);
    EXPECT_TRUE(d.IsDragging(kDispatchLeft));
    EXPECT_EQ(d.OnLButtonDownAndMove(m2), 1);
    // The release returns 1 because the drag's owner received the end. It is used up there and is
    // not offered to the click handlers.
    EXPECT_EQ(d.OnLButtonUp(up), 1);
    EXPECT_FALSE(d.IsDragging(kDispatchLeft));
    // The begin carries the press; c never hears of the drag b took.
    EXPECT_EQ(log, (Log{"a begin@10", "b begin@10", "b drag@12", "b drag@15", "b end@15"}));
}

TEST(EventDispatcherTest, ClicksGoToTheHandlersOfTheirButtonUntilOneTakesThem)
{
    // One row is one press and release of the button in code, with a's answer given by a_takes.
    // All other recorders take what they are offered.
    struct Case {
        char const *what;
        int32_t code;
        bool a_takes;
        Log expected;
    };
    Case const cases[] = {
        {"left, first takes", kDispatchLeft, true, {"a click@3"}},
        {"left, first declines", kDispatchLeft, false, {"a click@3", "b click@3"}},
        // A right click asks for the context menu whether or not it was taken.
        {"right, first takes", kDispatchRight, true, {"a click@3", "m menu"}},
        {"middle, nobody under it", kDispatchMiddle, true, {}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        EOpEventDispatcher d(nullptr, false);
        // Dispatcher and recorders are made anew for each row, so no handler, press state or log
        // entry carries over to the next.
        Recorder a("a", &log), b("b", &log), m("m", &log), drag("drag", &log);
        a.takes = c.a_takes;
        // The middle button gets no handlers at all, which makes its row the empty case. The drag
        // recorder sits on both other buttons, yet it is never offered a begin because press and
        // release share x = 3 with no move between them.
        for (int32_t code : {kDispatchLeft, kDispatchRight}) {
            d.AddClickHandler(code, &a);
            d.AddClickHandler(code, &b);
            d.AddDragHandler(code, &drag);
        }
        // The menu handler is registered without a button code. Its absence from the left and
        // middle rows shows that those releases do not ask for a menu.
        d.AddContextMenuHandler(&m);
        NevraEventInfo press = at(3), up = at(3);
        if (c.code == kDispatchLeft) {
            d.OnLButtonDown(press);
            d.OnLButtonUp(up);
        } else if (c.code == kDispatchRight) {
            d.OnRButtonDown(press);
            d.OnRButtonUp(up);
        } else {
            d.OnMButtonDown(press);
            d.OnMButtonUp(up);
        }
        EXPECT_EQ(log, c.expected);
    }
}

TEST(EventDispatcherTest, ADoubleClickIsOfferedOnceAndItsReleaseIsNoClick)
{
    Log log;
    EOpEventDispatcher d(nullptr, false);
    Recorder a("a", &log);
    d.AddClickHandler(kDispatchLeft, &a);
    // The calls below follow the order of a real double click: press, release, double click,
    // release. The second press arrives as the double click itself, so there are two releases but
    // one plain press.
    NevraEventInfo e = at(1);
    d.OnLButtonDown(e);
    d.OnLButtonUp(e);
    EXPECT_EQ(d.OnLButtonDblClk(e), 1);
    // The release is sent without checking its result; the log proves the point, as a second "a
    // click@1" would appear if this release counted as a click.
    d.OnLButtonUp(e);
    EXPECT_EQ(log, (Log{"a click@1", "a double"}));
}

TEST(EventDispatcherTest, EveryMoveHandlerHearsAMoveAndWhetherAnEarlierOneTookIt)
{
    Log log;
    EOpEventDispatcher d(nullptr, false);
    Recorder a("a", &log), b("b", &log), c("c", &log);
    // With a declining and b taking, the three handlers cover both states: b still hears an
    // untaken move, and c is the first to hear it as handled.
    a.takes = false;
    d.AddMoveHandler(&a);
    d.AddMoveHandler(&b);
    d.AddMoveHandler(&c);
    NevraEventInfo e;
    // The result is 1 as soon as one handler has taken the move, although the offer still goes on
    // to the last one.
    EXPECT_EQ(d.OnNoButtonDownAndMove(e), 1);
    EXPECT_EQ(log, (Log{"a move", "b move", "c move(handled)"}));
    log.clear();
    b.takes = false;
    c.takes = false;
    EXPECT_EQ(d.OnNoButtonDownAndMove(e), 0);
    // The leave goes down the same list of move handlers; nobody takes it, so the result is 0.
    EXPECT_EQ(d.OnMouseLeave(e), 0);
    EXPECT_EQ(log, (Log{"a move", "b move", "c move", "a leave", "b leave", "c leave"}));
}

TEST(EventDispatcherTest, KeysAndTheWheelStopAtTheFirstHandlerThatTakesThem)
{
    Log log;
    EOpEventDispatcher d(nullptr, false);
    Recorder a("a", &log), b("b", &log), c("c", &log);
    // a declines and b takes, so a stop after b is visible as the missing entry of c.
    a.takes = false;
    for (Recorder *r : {&a, &b, &c}) {
        d.AddKeyPressHandler(r);
        d.AddMouseWheelHandler(r);
    }
    NevraEventInfo e;
    EXPECT_EQ(d.OnKeyDown(e), 1);
    EXPECT_EQ(d.OnMouseWheel(e), 1);
    EXPECT_EQ(d.OnKeyUp(e), 0); // the interface's key up takes nothing
    EXPECT_EQ(log, (Log{"a key", "b key", "a wheel", "b wheel"}));
    log.clear();
    // With b gone from the key list, the key that a declines reaches c next. The order of the
    // remaining handlers is unchanged.
    d.RemoveKeyPressHandler(&b);
    d.OnKeyDown(e);
    EXPECT_EQ(log, (Log{"a key", "c key"}));
}

TEST(EventDispatcherTest, ADragStartedDuringAnotherOnlyReachesHandlersThatTakeNestedDrags)
{
    Log log;
    EOpEventDispatcher d(nullptr, false);
    Recorder left("left", &log), plain("plain", &log), camera("camera", &log);
    // camera alone agrees to nested drags. It is added after plain, so it can get the middle drag
    // only if plain is passed over.
    camera.nested = true;
    d.AddDragHandler(kDispatchLeft, &left);
    d.AddDragHandler(kDispatchMiddle, &plain);
    d.AddDragHandler(kDispatchMiddle, &camera);
    NevraEventInfo p = at(0), m = at(5), p2 = at(5), m2 = at(9);
    d.OnLButtonDown(p);
    d.OnLButtonDownAndMove(m);
    // The left drag is already under way here, which makes the coming middle drag a nested one.
    // Its press position is 5, the value its begin must carry.
    d.OnMButtonDown(p2);
    // The running left drag gets the move first, as "left drag@9". Then the middle drag starts
    // with "camera begin@5" and "camera drag@9". plain is not even offered a begin.
    d.OnMButtonDownAndMove(m2); // the move reaches both drags
    // Releasing the middle button ends camera's drag alone. The left drag stays alive until its
    // own button goes up in the next call.
    d.OnMButtonUp(m2);
    d.OnLButtonUp(m2);
    EXPECT_EQ(log, (Log{"left begin@0", "left drag@5", "left drag@9", "camera begin@5", "camera drag@9",
                        "camera end@9", "left end@9"}));
    // Without a drag under way, the first middle handler has its say.
    log.clear();
    d.OnMButtonDown(p);
    d.OnMButtonDownAndMove(m);
    d.OnMButtonUp(m);
    EXPECT_EQ(log, (Log{"plain begin@0", "plain drag@5", "plain end@5"}));
}

TEST(EventDispatcherTest, RemovingTheDragOwnerOrLeavingTheStackCancelsTheDrag)
{
    Log log;
    EOpEventDispatcher d(nullptr, false);
    Recorder a("a", &log), b("b", &log);
    d.AddDragHandler(kDispatchRight, &a);
    NevraEventInfo p = at(0), m = at(4);
    d.OnRButtonDown(p);
    d.OnRButtonDownAndMove(m);
    // Taking the owner off the list in mid-drag tells it so at once, with "a cancel". Without that
    // call the handler would keep waiting for an end that never comes.
    d.RemoveDragHandler(kDispatchRight, &a);
    d.OnRButtonDownAndMove(m);
    EXPECT_EQ(d.OnRButtonUp(m), 0); // the drag has no owner left: no click either
    d.AddDragHandler(kDispatchLeft, &b);
    // The dispatcher has to be current first, so that the later call with false is a true
    // departure from that state.
    d.SetIsCurrentOperator(true);
    d.OnLButtonDown(p);
    d.OnLButtonDownAndMove(m);
    // Losing the current state cancels b's drag although b stays registered. The move and release
    // that follow therefore add nothing to the log.
    d.SetIsCurrentOperator(false);
    d.OnLButtonDownAndMove(m);
    d.OnLButtonUp(m);
    EXPECT_EQ(log, (Log{"a begin@0", "a drag@4", "a cancel", "b begin@0", "b drag@4", "b cancel"}));
}

TEST(EventDispatcherTest, AHandlerRemovedWhileAnEventIsOfferedIsNotCalledAgain)
{
    Log log;
    EOpEventDispatcher d(nullptr, false);
    Recorder a("a", &log), b("b", &log), c("c", &log);
    // Nobody takes the move, so a handler missing from the log was left out because of the list
    // change and not because of an earlier taker.
    a.takes = b.takes = c.takes = false;
    // The hook runs inside a's turn, while the dispatcher is still going through the handlers. It
    // also runs on the second move, where b is already gone and c already present, so repeating
    // both calls changes nothing.
    a.after = [&](std::string const &) {
        d.RemoveMoveHandler(&b);
        d.AddMoveHandler(&c);
    };
    d.AddMoveHandler(&a);
    d.AddMoveHandler(&b);
    NevraEventInfo e;
    d.OnNoButtonDownAndMove(e);
    // c, added during the offer, hears the next move.
    EXPECT_EQ(log, (Log{"a move"}));
    log.clear();
    d.OnNoButtonDownAndMove(e);
    EXPECT_EQ(log, (Log{"a move", "c move"}));
}

/* Hears event 202 and adds its handler to the announced dispatcher. */
struct Announcements : ViewerListener {
    // The source is held by reference and used again in the destructor, so it must outlive this
    // listener.
    explicit Announcements(ViewerEventSource &s, Recorder *h) : source(s), handler(h)
    {
        source.Subscribe(&nevraview::kEventOperatorDispatcher, this);
    }
    ~Announcements() { source.Unsubscribe(&nevraview::kEventOperatorDispatcher, this); }
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *event) override
    {
        // The payload is copied out because the event object belongs to the sender and the tests
        // look at the announcement after the send is over.
        auto const a = event->Payload<NevraDispatcherAnnouncement>();
        heard.push_back(a);
        sources.push_back(event->GetSource());
        // The handler is added while the announcement is still being delivered, so it is in place
        // before the call that made the dispatcher current returns.
        a.dispatcher->AddKeyPressHandler(handler);
    }
    ViewerEventSource &source;
    Recorder *handler;
    std::vector<NevraDispatcherAnnouncement> heard;
    std::vector<void *> sources;
};

/* A dispatcher whose own key handler is in before it becomes current. */
struct OwnHandlerDispatcher : EOpEventDispatcher {
    // The base constructor runs before the own handler is added. An announcement sent from that
    // constructor would let the listener's handler in first, so the order tested later depends on
    // announcing only when the dispatcher becomes current.
    OwnHandlerDispatcher(EDocument *doc, bool announce, Recorder *own) : EOpEventDispatcher(doc, announce)
    {
        AddKeyPressHandler(own);
    }
};

TEST(EventDispatcherTest, ADispatcherAnnouncesItselfOnceWhenItFirstBecomesCurrent)
{
    ViewerEventSource events;
    // The dispatchers are not handed the event source themselves; the application object built on
    // it is what links them to the listener. It must exist before the first SetOperator.
    EApplication app(&events);
    Log log;
    Recorder own("own", &log), added("added", &log);
    // own must decline the key, otherwise the offer would stop there and the place of the added
    // handler could not be seen.
    own.takes = false;
    Announcements listener(events, &added);
    auto *document = reinterpret_cast<EDocument *>(0x1000); // only carried, never used
    EDocOperatorMgr mgr;
    auto *silent = new OwnHandlerDispatcher(document, false, &own);
    mgr.SetOperator(silent);
    EXPECT_TRUE(listener.heard.empty());
    auto *loud = new OwnHandlerDispatcher(document, true, &own);
    mgr.SetOperator(loud);
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0].document, document);
    EXPECT_EQ(listener.heard[0].dispatcher, loud);
    EXPECT_EQ(listener.sources[0], static_cast<void *>(loud));
    // Made current again: no second announcement.
    mgr.ActivateOperatorIfPresent(silent->GetOperatorID());
    // The silent dispatcher was activated just before, so loud has really lost its place and
    // becomes current a second time here.
    mgr.ActivateOperatorIfPresent(loud->GetOperatorID());
    EXPECT_EQ(listener.heard.size(), 1u);
    // The listener's handler comes after the dispatcher's own.
    NevraEventInfo e;
    loud->OnKeyDown(e);
    EXPECT_EQ(log, (Log{"own key", "added key"}));
}

/* Hears event 204: the dispatchers that said they go. */
struct Goings : ViewerListener {
    explicit Goings(ViewerEventSource &s) : source(s)
    {
        source.Subscribe(&nevraview::kEventOperatorDispatcherGone, this);
    }
    ~Goings() { source.Unsubscribe(&nevraview::kEventOperatorDispatcherGone, this); }
    ViewerListener *Self() override { return this; }
    // The stored dispatcher pointer belongs to an object that is going away. It may be compared as
    // an address later but not followed.
    void OnEvent(EAppEvent *event) override { gone.push_back(event->Payload<NevraDispatcherAnnouncement>()); }
    ViewerEventSource &source;
    std::vector<NevraDispatcherAnnouncement> gone;
};

TEST(EventDispatcherTest, OnlyADispatcherThatAnnouncedItselfTellsThatItGoes)
{
    ViewerEventSource events;
    EApplication app(&events);
    Goings listener(events);
    auto *document = reinterpret_cast<EDocument *>(0x1000); // only carried, never used
    EDocOperatorMgr mgr;
    auto *silent = new EOpEventDispatcher(document, false);
    // This one is willing to announce itself, but it never becomes current. That separates the
    // wish to announce from having done it.
    auto *never_current = new EOpEventDispatcher(document, true);
    auto *loud = new EOpEventDispatcher(document, true);
    mgr.SetOperator(silent);
    mgr.SetOperator(loud);
    // Kept apart from the stack and never made current: never announced.
    delete never_current;
    EXPECT_TRUE(listener.gone.empty());
    // The address is saved as a number before the exit, since loud must not be used once its
    // operator has left the stack.
    uintptr_t const loud_address = reinterpret_cast<uintptr_t>(loud);
    mgr.ExitCurrentOperator();
    ASSERT_EQ(listener.gone.size(), 1u);
    EXPECT_EQ(listener.gone[0].document, document);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(listener.gone[0].dispatcher), loud_address);
    // This exit concerns the silent dispatcher underneath, which never announced itself, so the
    // count stays at 1.
    mgr.ExitCurrentOperator();
    EXPECT_EQ(listener.gone.size(), 1u);
}

/* Leaves the stack from inside a click of its own and then still reads its
 * own lists, as a tool does when it ends itself in an event. */
struct SelfEnding : EOpEventDispatcher, EMouseClickHandler {
    // The operator registers itself ahead of second, so its own click handler runs first and the
    // dispatcher must walk on through its list after the operator has left the stack.
    SelfEnding(EDocOperatorMgr *m, Log *l) : EOpEventDispatcher(nullptr, false), mgr(m), log(l)
    {
        AddClickHandler(kDispatchLeft, this);
        AddClickHandler(kDispatchLeft, &second);
    }
    ~SelfEnding() override { log->push_back("deleted"); }
    bool OnClick(NevraEventInfo &) override
    {
        // The stack lets go of this object while its own method is running. The next line still
        // reads log, so deletion has to wait.
        mgr->ClearOperatorStack(true);
        log->push_back("left the stack");
        return false; // the dispatcher goes on to the second handler
    }
    struct Second : EMouseClickHandler {
        // Stays null until the test sets it, which must happen before the first click reaches this
        // handler.
        Log *log = nullptr;
        bool OnClick(NevraEventInfo &) override
        {
            log->push_back("second");
            return true;
        }
    } second;
    EDocOperatorMgr *mgr;
    Log *log;
};

TEST(EventDispatcherTest, AnOperatorThatLeavesDuringItsOwnEventIsDeletedWhenTheEventReturns)
{
    Log log;
    EDocOperatorMgr mgr;
    auto *op = new SelfEnding(&mgr, &log);
    op->second.log = &log;
    mgr.SetOperator(op);
    NevraEventInfo e;
    {
        // Two scopes stand for events nested in one another. Closing the inner one must not delete
        // the operator, since the outer event may still use it.
        EDocOperatorMgr::EventScope outer(&mgr);
        {
            EDocOperatorMgr::EventScope inner(&mgr);
            op->OnLButtonDown(e);
            // The result 1 comes from second, reached through the dispatcher's list after the
            // operator had cleared the stack.
            EXPECT_EQ(op->OnLButtonUp(e), 1);
            EXPECT_EQ(mgr.GetOperator(), nullptr);
        }
        // The inner scope has closed by now, yet "deleted" is missing: the deletion is held until
        // the outermost scope ends.
        EXPECT_EQ(log, (Log{"left the stack", "second"}));
    }
    EXPECT_EQ(log, (Log{"left the stack", "second", "deleted"}));
}

} // namespace
