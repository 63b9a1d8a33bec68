// The message pump on the headless back end: delivery order, replaced
// procedures, quit, paint generation and its bookkeeping, timers and
// messages between threads.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;

namespace {

// Runs the window layer's queue on the headless back end and judges it by what the installed
// procedures write to the shared log. The usual course is to make a window, drain the messages of
// its creation, clear the log, post or inject something, drain again and compare the log or the
// update area. Replacing procedures log as "sub" and forward through g_previous, which holds what
// set_window_proc handed back, so it must be set before the next message is dispatched. Later
// tests call get, peek and wait directly, and use second threads to check sends, posts and the end
// of a queue.
WindowProc g_previous = nullptr;

intptr_t replacing_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    // Logged before the call below, so a forwarded message shows as "sub" first and "main" after
    // it.
    log().push_back(Entry{"sub", w, m, wp, lp, pumping()});
    return call_window_proc(g_previous, w, m, wp, lp);
}

// Paints, then asks for the same area again (like a driver that wants the
// program's own procedure to repaint too).
intptr_t reinvalidating_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    log().push_back(Entry{"sub", w, m, wp, lp, pumping()});
    if (m == kMsgPaint) {
        PaintInfo pi;
        begin_paint(w, pi);
        end_paint(w, pi);
        // begin_paint has validated the area and left it in pi.paint, so this makes the same
        // rectangle invalid again. Returning without forwarding leaves it pending when the
        // dispatch ends.
        invalidate_rect(w, &pi.paint, false);
        return 0;
    }
    return call_window_proc(g_previous, w, m, wp, lp);
}

// As above, then passes the paint on to the previous procedure.
intptr_t reinvalidate_and_pass_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    log().push_back(Entry{"sub", w, m, wp, lp, pumping()});
    if (m == kMsgPaint) {
        PaintInfo pi;
        begin_paint(w, pi);
        end_paint(w, pi);
        // The area must be invalid again before the paint is passed on, or the previous
        // procedure's begin_paint would find nothing to paint.
        invalidate_rect(w, &pi.paint, false);
    }
    return call_window_proc(g_previous, w, m, wp, lp);
}

// Handles paint without validating anything.
intptr_t lazy_paint_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    log().push_back(Entry{"sub", w, m, wp, lp, pumping()});
    // Without begin_paint the update area stays as it was, so the pump itself has to avoid making
    // paint after paint from it.
    if (m == kMsgPaint)
        return 0;
    return call_window_proc(g_previous, w, m, wp, lp);
}

// The area of the latest paint. Tests reset it before pumping, so a paint that never came shows as
// an empty rectangle and not as an older result.
Rect g_painted;
intptr_t paint_recording_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    // Uses the tag of recording_proc, so the helpers count its messages the same way when it
    // stands in for that procedure.
    log().push_back(Entry{"main", w, m, wp, lp, pumping()});
    if (m == kMsgPaint) {
        PaintInfo pi;
        begin_paint(w, pi);
        g_painted = pi.paint;
        end_paint(w, pi);
        return 0;
    }
    return default_window_proc(w, m, wp, lp);
}

// The kinds compared in order; sizing, focus and erase messages are left out, and so are timers,
// which a test must add itself. The array behind a namespace-scope list lives as long as the
// program, so handing the list by value to messages_of is enough.
constexpr std::initializer_list<uint32_t> kInputKinds = {
    kMsgMouseMove, kMsgLeftButtonDown, kMsgLeftButtonUp, kMsgRightButtonDown, kMsgKeyDown,
    kMsgKeyUp, kMsgChar, kMsgPaint, kMsgUser, kMsgUser + 1, kMsgUser + 2, kMsgClose};

class Pump : public HeadlessTest {};

TEST_F(Pump, InjectedInputArrivesInOrderInsideThePump)
{
    Handle w = make_window();
    // Showing the window already asks for a paint, which has to be handled before the log is
    // cleared or it would turn up among the expected messages.
    drain();
    log().clear();

    ASSERT_EQ(inject_mouse_move(w, Point{10, 20}), Status::Ok);
    ASSERT_EQ(inject_mouse_button(w, MouseButton::Left, true, Point{11, 21}), Status::Ok);
    ASSERT_EQ(inject_mouse_button(w, MouseButton::Left, false, Point{12, 22}), Status::Ok);
    ASSERT_EQ(inject_key(w, kKeyA, true), Status::Ok);
    ASSERT_EQ(inject_key(w, kKeyA, false), Status::Ok);
    ASSERT_EQ(inject_mouse_button(w, MouseButton::Right, true, Point{0, 0}), Status::Ok);
    EXPECT_TRUE(log().empty()) << "nothing is delivered before the pump runs";

    drain();
    // Two key injections give three messages: the character comes between press and release,
    // although the release was already queued when the drain began.
    EXPECT_EQ(messages_of("main", kInputKinds),
              (std::vector<uint32_t>{kMsgMouseMove, kMsgLeftButtonDown, kMsgLeftButtonUp, kMsgKeyDown, kMsgChar,
                                     kMsgKeyUp, kMsgRightButtonDown}));
    for (const Entry &e : log())
        EXPECT_TRUE(e.in_pump) << "message " << e.message << " was delivered outside the pump";

    // Positions and button flags travel with the mouse messages.
    struct Case { uint32_t message; int x, y; uintptr_t flags; };
    const Case cases[] = {
        {kMsgMouseMove, 10, 20, 0},
        {kMsgLeftButtonDown, 11, 21, kMouseLeft},
        {kMsgLeftButtonUp, 12, 22, 0},
        {kMsgRightButtonDown, 0, 0, kMouseRight},
    };
    // The comparison above showed each of these kinds once, so the first match in the log is the
    // only one. The flags tell the buttons held after the event: the press at (11, 21) carries
    // kMouseLeft, the release at (12, 22) carries 0.
    for (const Case &c : cases) {
        auto it = std::find_if(log().begin(), log().end(), [&](const Entry &e) { return e.message == c.message; });
        ASSERT_NE(it, log().end());
        EXPECT_EQ(param_x(it->lparam), c.x) << c.message;
        EXPECT_EQ(param_y(it->lparam), c.y) << c.message;
        EXPECT_EQ(it->wparam, c.flags) << c.message;
    }
    auto ch = std::find_if(log().begin(), log().end(), [](const Entry &e) { return e.message == kMsgChar; });
    ASSERT_NE(ch, log().end());
    // No shift key was injected, so the key gives the small letter.
    EXPECT_EQ(ch->wparam, uintptr_t('a'));
    Point cursor = get_cursor_pos();
    // The last injection was at client (0, 0). The window stands at (50, 40) with a frame of 4 and
    // a caption of 19, which gives 50 + 4 = 54 across and 40 + 4 + 19 = 63 down.
    EXPECT_EQ(cursor, (Point{50 + 4 + 0, 40 + 4 + 19 + 0})) << "cursor is kept in screen coordinates";
}

TEST_F(Pump, ReplacedProcedureSeesMessagesFirstAndCallsOn)
{
    Handle w = make_window();
    drain();
    g_previous = set_window_proc(w, replacing_proc);
    // An assertion that ends the test, because replacing_proc calls whatever g_previous holds on
    // every message.
    ASSERT_EQ(g_previous, &recording_proc);
    EXPECT_EQ(get_window_proc(w), &replacing_proc);
    log().clear();

    post_message(w, kMsgUser, 1, 2);
    inject_key(w, (kKeyA + 1), true);
    drain();

    std::vector<std::string> order;
    // Tag and message go into one string, so a single comparison checks both the order of the
    // messages and the order of the two procedures within each.
    for (const Entry &e : log())
        if (e.message == kMsgUser || e.message == kMsgKeyDown || e.message == kMsgChar)
            order.push_back(e.who + ":" + std::to_string(e.message));
    const std::string u = std::to_string(kMsgUser), k = std::to_string(kMsgKeyDown), c = std::to_string(kMsgChar);
    EXPECT_EQ(order, (std::vector<std::string>{"sub:" + u, "main:" + u, "sub:" + k, "main:" + k, "sub:" + c,
                                               "main:" + c}));
    // The null answer here means refusal, not a previous procedure; the next line shows that the
    // installed one stays.
    EXPECT_EQ(set_window_proc(w, nullptr), nullptr) << "a null procedure is refused";
    EXPECT_EQ(get_window_proc(w), &replacing_proc);
}

TEST_F(Pump, PostedQuitEndsTheLoopAfterPendingMessages)
{
    Handle w = make_window();
    drain();
    log().clear();
    post_message(w, kMsgUser, 0, 0);
    post_quit_message(7);
    post_message(w, kMsgUser + 1, 0, 0); // posted after the quit, still delivered before it

    Message m;
    int loops = 0;
    // get_message answers false for the quit but still fills in m, which is how the exit code 7
    // can be read after the loop.
    while (get_message(m)) {
        dispatch_message(m);
        ASSERT_LT(++loops, 100);
    }
    EXPECT_EQ(m.message, uint32_t(kMsgQuit));
    EXPECT_EQ(m.wparam, 7u);
    EXPECT_EQ(messages_of("main", {kMsgUser, kMsgUser + 1}), (std::vector<uint32_t>{kMsgUser, kMsgUser + 1}));
    EXPECT_FALSE(peek_message(m, kNullHandle, kMsgQuit, kMsgQuit)) << "the quit is delivered once";
}

TEST_F(Pump, OnePaintAfterThePostedMessages)
{
    Handle w = make_window();
    drain();
    log().clear();
    post_message(w, kMsgUser, 0, 0);
    post_message(w, kMsgUser + 1, 0, 0);
    Rect a{10, 10, 20, 20}, b{30, 5, 40, 15};
    invalidate_rect(w, &a, false);
    // The second area joins the first in one pending area, so two calls lead to one paint. The
    // message posted after them still comes first, because a paint is made only once no posted
    // message is left.
    invalidate_rect(w, &b, false);
    post_message(w, kMsgUser + 2, 0, 0);

    drain();
    EXPECT_EQ(messages_of("main", {kMsgUser, kMsgUser + 1, kMsgUser + 2, kMsgPaint}),
              (std::vector<uint32_t>{kMsgUser, kMsgUser + 1, kMsgUser + 2, kMsgPaint}));
    Rect r;
    EXPECT_FALSE(get_update_rect(w, r)) << "the default procedure validated";
    // The count covers whatever was dispatched, not just paints, so zero means the queue is really
    // idle.
    EXPECT_EQ(drain(), 0);
}

TEST_F(Pump, BeginPaintReturnsTheInvalidAreaAndValidatesIt)
{
    Handle w = make_window();
    // This procedure ends in default_window_proc and so needs no g_previous.
    set_window_proc(w, paint_recording_proc);
    drain();
    log().clear();

    struct Case { const char *name; std::vector<Rect> invalid; Rect expected; };
    // The two-area case takes the outermost edges: left 10, top 5 from the second, right 40 from
    // the second, bottom 20 from the first. The clipped cases follow from the 200 by 100 client
    // area, so 300 is cut to 200 across and to 100 down.
    const Case cases[] = {
        {"one area", {{10, 10, 20, 20}}, {10, 10, 20, 20}},
        {"bounding rectangle of two", {{10, 10, 20, 20}, {30, 5, 40, 15}}, {10, 5, 40, 20}},
        {"clipped to the client area", {{190, 90, 300, 300}}, {190, 90, 200, 100}},
        {"negative origin clipped", {{-5, -5, 3, 4}}, {0, 0, 3, 4}},
    };
    for (const Case &c : cases) {
        for (const Rect &r : c.invalid)
            invalidate_rect(w, &r, false);
        Rect u;
        // Reading the update area must not validate it, as the drain below still expects the
        // paint.
        EXPECT_TRUE(get_update_rect(w, u)) << c.name;
        EXPECT_EQ(u, c.expected) << c.name;
        g_painted = Rect{};
        drain();
        EXPECT_EQ(g_painted, c.expected) << c.name;
        EXPECT_FALSE(get_update_rect(w, u)) << c.name;
    }
    invalidate_rect(w, nullptr, false);
    drain();
    EXPECT_EQ(g_painted, (Rect{0, 0, 200, 100})) << "null invalidates the whole client area";
    Rect outside{300, 300, 400, 400};
    invalidate_rect(w, &outside, false);
    // Clipping leaves nothing of this rectangle, so not even an empty paint may be dispatched.
    EXPECT_EQ(drain(), 0) << "an area outside the client area paints nothing";
}

TEST_F(Pump, ValidatingBeforeThePumpSuppressesThePaint)
{
    Handle w = make_window();
    drain();
    struct Case { const char *name; Rect invalid; bool whole; Rect validate; int paints; };
    // The pending area is kept as one rectangle. The band covers rows 0 to 20 across the whole
    // width and trims {10, 10, 50, 50} to {10, 20, 50, 50}, which still needs a paint; the
    // disjoint rectangle takes nothing away. The validate field is ignored when whole is set.
    const Case cases[] = {
        {"everything", {0, 0, 50, 50}, true, {}, 0},
        {"covering rectangle", {10, 10, 50, 50}, false, {0, 0, 60, 60}, 0},
        {"top band only", {10, 10, 50, 50}, false, {0, 0, 200, 20}, 1},
        {"disjoint rectangle", {10, 10, 50, 50}, false, {100, 60, 120, 80}, 1},
    };
    for (const Case &c : cases) {
        log().clear();
        invalidate_rect(w, &c.invalid, true);
        validate_rect(w, c.whole ? nullptr : &c.validate);
        drain();
        EXPECT_EQ(count_of("main", kMsgPaint), c.paints) << c.name;
    }
    // A top band leaves the rest of the bounding rectangle.
    Rect inv{10, 10, 50, 50}, band{0, 0, 200, 20}, u;
    invalidate_rect(w, &inv, false);
    validate_rect(w, &band);
    EXPECT_TRUE(get_update_rect(w, u));
    EXPECT_EQ(u, (Rect{10, 20, 50, 50}));
    validate_rect(w, nullptr);
}

TEST_F(Pump, PaintHandlerThatInvalidatesAgainDoesNotLoopThePump)
{
    struct Case { const char *name; WindowProc proc; };
    const Case cases[] = {
        {"invalidates again", reinvalidating_proc},
        {"never validates", lazy_paint_proc},
    };
    for (const Case &c : cases) {
        // A new window for each case, so that g_previous is again the procedure of the class and
        // not the one from the case before.
        Handle w = make_window();
        drain();
        g_previous = set_window_proc(w, c.proc);
        log().clear();
        Rect a{1, 2, 30, 40};
        invalidate_rect(w, &a, false);
        // This drain peeks until nothing is left, so it ends early only if the layer makes one
        // paint per pass while the area stays invalid; otherwise it runs into the bound of 1000.
        drain();
        EXPECT_EQ(count_of("sub", kMsgPaint), 1) << c.name << ": one paint per pass";
        Rect u;
        EXPECT_TRUE(get_update_rect(w, u)) << c.name << ": the area is kept for later";
        EXPECT_EQ(u, a) << c.name;
        drain();
        EXPECT_EQ(count_of("sub", kMsgPaint), 2) << c.name << ": the next pass delivers it";
        // Both procedures leave the area invalid after the second pass too, so it is cleared by
        // hand. The handle stays in windows_, which is harmless since TearDown asks is_window
        // first.
        validate_rect(w, nullptr);
        destroy_window(w);
        drain();
    }
}

TEST_F(Pump, ReinvalidatedAreaReachesThePreviousProcedureInTheSamePaint)
{
    Handle w = make_window();
    set_window_proc(w, paint_recording_proc);
    // Builds a chain of two: the new procedure gets each message first and g_previous leads to
    // paint_recording_proc. The drain that follows already runs the chain, which is why g_painted
    // is reset later.
    g_previous = set_window_proc(w, reinvalidate_and_pass_proc);
    drain();
    log().clear();
    Rect a{5, 6, 70, 80};
    invalidate_rect(w, &a, false);
    g_painted = Rect{};
    drain();
    EXPECT_EQ(count_of("sub", kMsgPaint), 1);
    // One entry for each procedure, from the same message: the area made invalid in between was
    // validated again before the dispatch returned, so no second paint follows.
    EXPECT_EQ(count_of("main", kMsgPaint), 1);
    EXPECT_EQ(g_painted, a) << "the previous procedure paints the area handed on";
    Rect u;
    EXPECT_FALSE(get_update_rect(w, u));
    EXPECT_EQ(drain(), 0);
}

// The pump the display drivers run: while a message is waiting (peek
// without removal), get it - stopping on quit - translate and dispatch.
// Whatever the peek reported must be there for the get, so the loop never
// blocks; a guard timer far in the future would wake a blocked get and is
// counted as a failure.
struct DriverPumpResult {
    int dispatched = 0;
    // Set when get_message answers false; the quit itself is not counted in dispatched.
    bool quit = false;
    bool guard_fired = false;
};

DriverPumpResult driver_pump(Handle guard_window)
{
    DriverPumpResult r;
    // Three seconds is far longer than a pass takes, so this timer comes due only if get_message
    // really waits.
    set_timer(guard_window, 777, 3000);
    Message m;
    pumping() = true;
    while (peek_message(m, kNullHandle, 0, 0, kPeekNoRemove)) {
        // The peek has to report a waiting quit as a message, or the loop would end before this
        // call and r.quit would stay false.
        if (!get_message(m)) {
            r.quit = true;
            break;
        }
        if (m.message == kMsgTimer && m.wparam == 777)
            r.guard_fired = true;
        // Has to come before the dispatch, as in drain, so that the character of a key press is
        // there when the press has been handled.
        translate_message(m);
        dispatch_message(m);
        // ADD_FAILURE does not return from the function, so the flag is reset and the guard timer
        // killed below even when the bound is hit.
        if (++r.dispatched > 1000) {
            ADD_FAILURE() << "the driver's pump does not end";
            break;
        }
    }
    pumping() = false;
    kill_timer(guard_window, 777);
    return r;
}

TEST_F(Pump, DriverStylePumpEndsWithoutBlocking)
{
    enum class Setup { ReinvalidatingPaint, UnvalidatedPaint, KeyAndPosts, QuitAmongPosts, UserResize, DueTimer };
    struct Case {
        const char *name;
        Setup setup;
        WindowProc proc;          // replacing procedure, or null
        std::vector<uint32_t> seen; // messages of kInputKinds and timers the procedures get, in order
        bool quit;
    };
    const Case cases[] = {
        {"paint handler invalidates again", Setup::ReinvalidatingPaint, reinvalidating_proc, {kMsgPaint}, false},
        {"paint handler validates nothing", Setup::UnvalidatedPaint, lazy_paint_proc, {kMsgPaint}, false},
        {"key with posted messages", Setup::KeyAndPosts, nullptr,
         {kMsgUser, kMsgUser + 1, kMsgKeyDown, kMsgChar, kMsgKeyUp}, false},
        {"quit among posted messages", Setup::QuitAmongPosts, nullptr, {kMsgUser}, true},
        {"user resize", Setup::UserResize, nullptr, {kMsgPaint}, false},
        {"due timer", Setup::DueTimer, nullptr, {kMsgUser, kMsgTimer}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Handle w = make_window();
        drain();
        // Without a replacement the window keeps recording_proc, and the log is then read under
        // "main".
        if (c.proc)
            g_previous = set_window_proc(w, c.proc);
        log().clear();
        switch (c.setup) {
        case Setup::ReinvalidatingPaint:
        case Setup::UnvalidatedPaint: {
            Rect a{3, 4, 50, 60};
            invalidate_rect(w, &a, false);
            break;
        }
        case Setup::KeyAndPosts:
            post_message(w, kMsgUser, 0, 0);
            inject_key(w, kKeyA, true);
            inject_key(w, kKeyA, false);
            post_message(w, kMsgUser + 1, 0, 0); // posted messages are retrieved before input
            break;
        case Setup::QuitAmongPosts:
            post_message(w, kMsgUser, 0, 0);
            post_quit_message(3);
            break;
        case Setup::UserResize:
            // The size is that of the client area, as the comparison after the pump shows. Nothing
            // changes here yet; the resize is carried out by the pump.
            inject_resize(w, 120, 90);
            break;
        case Setup::DueTimer:
            // Long enough that it cannot come due a second time in the pass.
            set_timer(w, 5, 150);
            // 170 ms is past the first 150 ms period but short of a second one at 300 ms, so a
            // single timer message is expected, and it has to wait behind the message posted next.
            std::this_thread::sleep_for(std::chrono::milliseconds(170));
            post_message(w, kMsgUser, 0, 0);
            break;
        }
        DriverPumpResult r = driver_pump(w);
        // Done for each case; where no timer 5 was set the answer is false and is ignored.
        kill_timer(w, 5);
        EXPECT_FALSE(r.guard_fired) << "the pump blocked in get";
        EXPECT_EQ(r.quit, c.quit);
        std::vector<uint32_t> kinds_seen;
        const std::string who = c.proc ? "sub" : "main";
        for (const Entry &e : log()) {
            // A replacing procedure forwards other messages, which are then logged twice. Reading
            // one tag alone counts each message once.
            if (e.who != who)
                continue;
            // kInputKinds has no timer message, so it is added here. A guard timer that fired
            // would therefore also upset the comparison below.
            bool interesting = e.message == kMsgTimer;
            for (uint32_t k : kInputKinds)
                interesting = interesting || e.message == k;
            if (interesting)
                kinds_seen.push_back(e.message);
            // Checked for every entry under the tag, not just the compared kinds, so a resize may
            // not send its sizing messages straight from inject_resize.
            EXPECT_TRUE(e.in_pump) << "message " << e.message << " outside the pump";
        }
        EXPECT_EQ(kinds_seen, c.seen);
        if (c.setup == Setup::UserResize) {
            Rect cr;
            get_client_rect(w, cr);
            EXPECT_EQ(cr, (Rect{0, 0, 120, 90}));
        }
        if (c.quit) {
            Message m;
            EXPECT_FALSE(peek_message(m, kNullHandle, kMsgQuit, kMsgQuit)) << "the quit was consumed";
        }
        validate_rect(w, nullptr);
        destroy_window(w);
        drain();
    }
}

TEST_F(Pump, HiddenWindowsAreNotPaintedUntilShown)
{
    Handle w = make_window();
    drain();
    show_window(w, kShowHide);
    log().clear();
    // Asks for no erase, so the single background message counted at the end can only come from
    // showing the window.
    invalidate_rect(w, nullptr, false);
    drain();
    EXPECT_EQ(count_of("main", kMsgPaint), 0);
    show_window(w, kShowNormal);
    drain();
    // The area made invalid while hidden and the one from showing end up in a single paint.
    EXPECT_EQ(count_of("main", kMsgPaint), 1);
    EXPECT_EQ(count_of("main", kMsgEraseBackground), 1) << "showing asks for the background";
}

TEST_F(Pump, UpdateWindowPaintsAtOnce)
{
    Handle w = make_window();
    drain();
    log().clear();
    EXPECT_EQ(update_window(w), Status::Ok);
    EXPECT_EQ(count_of("main", kMsgPaint), 0) << "nothing to paint";
    invalidate_rect(w, nullptr, true);
    EXPECT_EQ(update_window(w), Status::Ok);
    // No pump has run since the area was made invalid, so both messages were delivered before
    // update_window returned.
    EXPECT_EQ(messages_of("main", {kMsgPaint, kMsgEraseBackground}),
              (std::vector<uint32_t>{kMsgPaint, kMsgEraseBackground}));
    EXPECT_EQ(drain(), 0);
}

TEST_F(Pump, PeekWithoutRemovalLeavesTheMessage)
{
    Handle w = make_window();
    Handle other = make_window();
    drain();
    post_message(w, kMsgUser, 1, 0);
    post_message(other, kMsgUser + 1, 2, 0);
    post_message(w, kMsgUser + 2, 3, 0);
    Message m;
    ASSERT_TRUE(peek_message(m, kNullHandle, 0, 0, kPeekNoRemove));
    EXPECT_EQ(m.message, uint32_t(kMsgUser));
    ASSERT_TRUE(peek_message(m, kNullHandle, 0, 0, kPeekNoRemove));
    EXPECT_EQ(m.message, uint32_t(kMsgUser)) << "still there";
    // The queue holds 1 and 3 for w and 2 for the other window. The window filter takes 2 out of
    // turn, the range filter then takes 3, and the unfiltered peek gets 1, which the earlier peeks
    // left in place.
    ASSERT_TRUE(peek_message(m, other, 0, 0, kPeekRemove));
    EXPECT_EQ(m.message, uint32_t(kMsgUser + 1)) << "window filter";
    ASSERT_TRUE(peek_message(m, kNullHandle, kMsgUser + 2, kMsgUser + 2, kPeekRemove));
    EXPECT_EQ(m.wparam, 3u) << "range filter";
    ASSERT_TRUE(peek_message(m, kNullHandle, 0, 0, kPeekRemove));
    EXPECT_EQ(m.wparam, 1u);
    // Limited to the posted kinds, so that nothing else that may be waiting counts against the
    // test.
    EXPECT_FALSE(peek_message(m, kNullHandle, kMsgUser, kMsgUser + 2, kPeekRemove));
}

TEST_F(Pump, MessagesForDestroyedWindowsAreDropped)
{
    Handle w = make_window();
    drain();
    post_message(w, kMsgUser, 0, 0);
    inject_key(w, (kKeyA + 2), true);
    destroy_window(w);
    // Cleared after the window is destroyed, because destroying it sends messages of its own to
    // the procedure.
    log().clear();
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(post_message(w, kMsgUser, 0, 0), Status::InvalidHandle);
    EXPECT_EQ(inject_key(w, (kKeyA + 2), false), Status::InvalidHandle);
    // The release was refused with the dead handle, so the key stays down in the layer's state.
    // TearDown resets the keyboard for the next test.
    EXPECT_TRUE(key_down((kKeyA + 2))) << "the key state still follows the dropped press";
}

TEST_F(Pump, TimersComeAfterOtherMessagesAndRepeat)
{
    Handle w = make_window();
    drain();
    log().clear();
    ASSERT_EQ(set_timer(w, 42, 5), 42u);
    // Twice the 5 ms period, so the timer is due before the message below is posted.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    post_message(w, kMsgUser, 0, 0);
    Message m;
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(m.message, uint32_t(kMsgUser)) << "a due timer waits behind posted messages";
    int timers = 0;
    auto start = std::chrono::steady_clock::now();
    // One set_timer call has to give three messages. They are taken from the queue without being
    // dispatched, which does not stop the timer.
    while (timers < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        ASSERT_TRUE(get_message(m));
        if (m.message == kMsgTimer) {
            EXPECT_EQ(m.window, w);
            EXPECT_EQ(m.wparam, 42u);
            ++timers;
        }
    }
    EXPECT_EQ(timers, 3);
    EXPECT_TRUE(kill_timer(w, 42));
    EXPECT_FALSE(kill_timer(w, 42));
    // 30 ms spans six periods of the killed timer, and an empty queue makes the wait run its full
    // time.
    EXPECT_FALSE(wait_message(30)) << "no timer after it was killed";

    // With no window the id passed in is 0 and the layer picks one, which is then needed to kill
    // the timer. One second keeps both from coming due during the test.
    uint32_t a = set_timer(kNullHandle, 0, 1000), b = set_timer(kNullHandle, 0, 1000);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b) << "thread timers get fresh ids";
    EXPECT_TRUE(kill_timer(kNullHandle, a));
    EXPECT_TRUE(kill_timer(kNullHandle, b));
    // Ids start above zero here because 0 is the answer for failure.
    EXPECT_EQ(set_timer(w, 0, 10), 0u) << "a window timer needs an id";
}

TEST_F(Pump, WaitMessageIsBounded)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_message(40));
    // Leaves 5 ms of slack for a wait that ends slightly early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(35));
    post_message(kNullHandle, kMsgUser, 0, 0);
    // The wait only reports the message and leaves it in the queue, where the peek below finds it.
    EXPECT_TRUE(wait_message(1000));
    Message m;
    EXPECT_TRUE(peek_message(m));
    EXPECT_EQ(m.window, kNullHandle) << "a thread message";
}

/* Counts its runs; asks for a message on its first run and for the end
 * of the loop on its second, and looks for a message itself, which must
 * not run it again from inside. */
Handle g_before_window = kNullHandle;
void before_wait(void *context)
{
    int &runs = *static_cast<int *>(context);
    ++runs;
    // Comes before runs is looked at: had this wait run the routine again, the counter would
    // already be 2 and the branch for the first run would be missed.
    EXPECT_FALSE(wait_message(0)) << "nothing waits while the routine runs";
    if (runs == 1)
        post_message(g_before_window, kMsgUser + 3, 0, 0);
    else
        post_quit_message(3);
}

TEST_F(Pump, TheRoutineBeforeAWaitRunsOnceNothingWaitsAndWhatItPostsIsHadAtOnce)
{
    Handle w = make_window();
    drain();
    int runs = 0;
    g_before_window = w;
    set_before_wait(before_wait, &runs);
    post_message(w, kMsgUser, 0, 0);
    post_message(w, kMsgUser + 1, 0, 0);
    Message m;
    ASSERT_TRUE(get_message(m));
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(m.message, uint32_t(kMsgUser + 1));
    EXPECT_EQ(runs, 0) << "messages waited: the routine did not run before them";
    // The queue is empty now, so the routine runs, and get_message has to look again afterwards
    // instead of going to sleep on what it saw before.
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(m.message, uint32_t(kMsgUser + 3)) << "what the routine posted";
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(get_message(m)) << "the quit the routine posted on its second run";
    EXPECT_EQ(runs, 2);
    // The layer holds the address of the local counter, so the routine is taken away before the
    // test returns.
    set_before_wait(nullptr, nullptr);
    EXPECT_FALSE(wait_message(20));
    EXPECT_EQ(runs, 2) << "a routine taken away runs no more";
}

// Written by whichever thread runs the procedure and compared with the owner's id at the end.
std::atomic<std::thread::id> g_proc_thread;
intptr_t thread_noting_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == kMsgUser + 5) {
        // Writes no log entry, since the log has no lock and a send delivered on the wrong thread
        // would touch it from there.
        g_proc_thread = std::this_thread::get_id();
        return static_cast<intptr_t>(wp * 2);
    }
    return default_window_proc(w, m, wp, lp);
}

TEST_F(Pump, SendFromAnotherThreadRunsOnTheOwnerThread)
{
    Handle w = make_window();
    set_window_proc(w, thread_noting_proc);
    drain();
    std::atomic<intptr_t> result{0};
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        // Blocks until the owner has run the procedure. 21 comes back doubled as 42, which shows
        // that the result crosses between the threads too.
        result = send_message(w, kMsgUser + 5, 21, 0);
        EXPECT_EQ(post_message(w, kMsgUser + 6, 0, 0), Status::Ok);
        EXPECT_EQ(destroy_window(w), Status::AccessDenied) << "only the owner destroys a window";
        finished = true;
    });
    // The owner pumps; the sent message is handled inside its wait.
    Message m;
    bool got_post = false;
    auto start = std::chrono::steady_clock::now();
    while (!got_post && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        // The wait gives up after 100 ms and is tried again. Sent messages are not handed out by
        // the peek, so the only one looked for is the post that follows the send.
        if (wait_message(100) && peek_message(m) && m.message == kMsgUser + 6)
            got_post = true;
    }
    // Only after the loop: the sender cannot get past its send until this thread has pumped, so
    // joining first would leave both waiting.
    sender.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(got_post) << "a post from another thread wakes the owner";
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(g_proc_thread.load(), std::this_thread::get_id());
}

TEST_F(Pump, WindowsOfAnEndedThreadAreDestroyed)
{
    Handle w = kNullHandle;
    std::thread owner([&] {
        CreateParams p;
        p.class_name = kClassName;
        p.width = p.height = 10;
        w = create_window(p);
    });
    // The join returns after the thread's thread-local objects are destroyed, and it also makes
    // the write to w visible here.
    owner.join();
    ASSERT_NE(w, kNullHandle);
    EXPECT_FALSE(is_window(w)) << "a thread's windows end with it";
    EXPECT_EQ(send_message(w, kMsgUser, 0, 0), 0);
    EXPECT_EQ(post_message(w, kMsgUser, 0, 0), Status::InvalidHandle);
}

/* A thread-local object made before the thread's queue, so destroyed after
 * it: its destructor pumps, posts and makes a window as the thread ends,
 * the way a session torn down at thread exit still calls into the layer. */
std::atomic<int> g_calls_at_exit{0};
struct PumpsAtThreadExit {
    ~PumpsAtThreadExit()
    {
        Message m;
        // Has to end by itself with false, even though the queue this thread used before is
        // already destroyed.
        while (peek_message(m)) {
        }
        post_quit_message(0);
        CreateParams p;
        p.class_name = kClassName;
        p.width = p.height = 10;
        // Either outcome is accepted this late in the thread; a window that was made is destroyed
        // again.
        if (Handle w = create_window(p); w != kNullHandle)
            destroy_window(w);
        // Stands last, so the count rises only if all the calls above came back.
        ++g_calls_at_exit;
    }
};

TEST_F(Pump, ACallAsTheThreadEndsFindsAQueueOfItsOwn)
{
    g_calls_at_exit = 0;
    // A new thread is needed because the fixture has already made the queue of the main one, and
    // the order of construction is what matters here.
    std::thread worker([] {
        // Built when control reaches this line. Thread-local objects are destroyed in the reverse
        // order of their construction, so whatever the thread builds later is gone when this
        // destructor runs.
        static thread_local PumpsAtThreadExit late;
        (void)&late;
        // The queue is made after `late`, so it goes before it.
        post_quit_message(0);
        Message m;
        EXPECT_TRUE(peek_message(m));
    });
    worker.join();
    EXPECT_EQ(g_calls_at_exit.load(), 1);
}

} // namespace
