// Windows on the headless back end: classes, creation and destruction,
// frames and rectangles, the window-position messages, show states, fields
// and focus.
#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;

namespace {

// Each test drives the window layer through its public calls, then compares what the getters
// report with what the window procedures wrote to the shared log. Direct calls such as
// set_window_pos, show_window and destroy_window are checked straight after they return, while
// injected events wait in a queue until drain() delivers them. For that reason many tests drain
// and clear the log just before the step they measure, so that messages left from creation are not
// counted. Several tests run as a chain, where a step starts from the state the previous one left,
// so reordering them changes the expected numbers.
class Windows : public HeadlessTest {};

// Answers -1 to the create message, which makes create_window fail. Everything else goes to the
// default procedure, and its entries are labelled "refuse" so that they can be counted apart from
// those of the recording procedure.
intptr_t refusing_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    log().push_back(Entry{"refuse", w, m, wp, lp, false});
    return m == kMsgCreate ? -1 : default_window_proc(w, m, wp, lp);
}

intptr_t g_create_param = 0;
intptr_t create_noting_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    // For the create message, lp points to the creation parameters. The user value is copied out
    // here, and the message still goes on to recording_proc, so it appears in the log under
    // "main".
    if (m == kMsgCreate)
        g_create_param = reinterpret_cast<const CreateParams *>(lp)->user_param;
    return recording_proc(w, m, wp, lp);
}

TEST_F(Windows, ClassRegistrationRules)
{
    WindowClass c;
    c.name = "Windows.Rules";
    c.proc = recording_proc;
    c.icon = "TestIcon";
    c.has_background = true;
    c.background = make_colorref(255, 255, 255);
    c.style = kClassGlobal | kClassOwnDeviceContext;
    EXPECT_EQ(register_class(c), Status::Ok);
    EXPECT_EQ(register_class(c), Status::AlreadyExists);
    // Each bad class is a copy of the valid one with a single fault. The second also gets a fresh
    // name, since keeping the old one could fail as a duplicate instead of for its null procedure.
    WindowClass empty = c;
    empty.name.clear();
    EXPECT_EQ(register_class(empty), Status::InvalidArgument);
    WindowClass no_proc = c;
    no_proc.name = "Windows.NoProc";
    no_proc.proc = nullptr;
    EXPECT_EQ(register_class(no_proc), Status::InvalidArgument);

    WindowClass got;
    ASSERT_EQ(get_class_info("Windows.Rules", got), Status::Ok);
    EXPECT_EQ(got.icon, "TestIcon");
    EXPECT_EQ(got.style, c.style);
    EXPECT_EQ(got.background, c.background);
    EXPECT_EQ(get_class_info("Windows.Missing", got), Status::NotFound);

    CreateParams p;
    p.class_name = "Windows.Rules";
    p.width = p.height = 10;
    Handle h = create_window(p);
    ASSERT_NE(h, kNullHandle);
    windows_.push_back(h);
    EXPECT_EQ(get_window_class(h), "Windows.Rules");
    // The order matters: the class is refused while h exists, goes once h is destroyed, and is
    // unknown the second time. There is no drain in between, so destroying the window must release
    // its class at once.
    EXPECT_EQ(unregister_class("Windows.Rules"), Status::AccessDenied) << "a window still uses it";
    destroy_window(h);
    EXPECT_EQ(unregister_class("Windows.Rules"), Status::Ok);
    EXPECT_EQ(unregister_class("Windows.Rules"), Status::NotFound);
    p.class_name = "Windows.Missing";
    EXPECT_EQ(create_window(p), kNullHandle) << "unknown class";
}

TEST_F(Windows, CreationMessagesAndRefusal)
{
    WindowClass c;
    c.name = "Windows.Refuse";
    c.proc = refusing_proc;
    register_class(c);
    CreateParams p;
    p.class_name = "Windows.Refuse";
    p.width = p.height = 10;
    EXPECT_EQ(create_window(p), kNullHandle);
    // Although the caller gets no handle, the procedure still hears a destroy message, so whatever
    // it set up before refusing can be torn down.
    EXPECT_EQ(count_of("refuse", kMsgDestroy), 1) << "a refused window is destroyed again";

    c.name = "Windows.Param";
    c.proc = create_noting_proc;
    register_class(c);
    log().clear();
    p.class_name = "Windows.Param";
    p.user_param = 1234;
    // With the visible style set, creation itself sends the show message, after size and move. No
    // show_window call is needed for the sequence checked below.
    p.style = kStyleVisible;
    Handle h = create_window(p);
    ASSERT_NE(h, kNullHandle);
    windows_.push_back(h);
    EXPECT_EQ(g_create_param, 1234);
    EXPECT_EQ(messages_of("main", {kMsgCreate, kMsgSize, kMsgMove, kMsgShowWindow}),
              (std::vector<uint32_t>{kMsgCreate, kMsgSize, kMsgMove, kMsgShowWindow}));
    EXPECT_TRUE(is_window_visible(h)) << "the visible style shows the window";
    // The class and the other parameters have just worked, so the parent handle is the only reason
    // for this creation to fail.
    p.parent = Handle(0x12345);
    EXPECT_EQ(create_window(p), kNullHandle) << "a parent that is not a window";
}

TEST_F(Windows, FrameMarginsFollowTheStyle)
{
    struct Case { const char *name; uint32_t style; Rect margins; };
    // Margins are left, top, right, bottom. The top adds the caption height to the edge: 4 + 19 =
    // 23 for the overlapped window and 3 + 19 = 22 for the caption alone. Popups without a caption
    // have the same margin on all four sides.
    const Case cases[] = {
        {"overlapped window", kStyleOverlappedWindow, {4, 23, 4, 4}},
        {"caption only", kStyleCaption | kStyleSysMenu, {3, 22, 3, 3}},
        {"popup with border", kStylePopup | kStyleBorder, {1, 1, 1, 1}},
        {"popup with dialog frame", kStylePopup | kStyleDialogFrame, {3, 3, 3, 3}},
        {"plain popup", kStylePopup, {0, 0, 0, 0}},
    };
    EXPECT_EQ(get_system_metric(kMetricFrameWidth), 4);
    EXPECT_EQ(get_system_metric(kMetricCaptionHeight), 19);
    EXPECT_EQ(get_system_metric(kMetricBorderHeight), 1);
    EXPECT_EQ(get_system_metric(kMetricScreenWidth), 1024);
    EXPECT_EQ(get_system_metric(kMetricScreenHeight), 768);
    EXPECT_EQ(get_system_metric(kMetricMouseButtons), 3);
    EXPECT_EQ(desktop_rect(), (Rect{0, 0, 1024, 768}));
    for (const Case &c : cases) {
        CreateParams p;
        p.class_name = kClassName;
        p.style = c.style;
        p.x = 100;
        p.y = 50;
        p.width = 300;
        p.height = 200;
        Handle h = create_window(p);
        ASSERT_NE(h, kNullHandle) << c.name;
        windows_.push_back(h);
        Rect wr, cr;
        ASSERT_EQ(get_window_rect(h, wr), Status::Ok);
        ASSERT_EQ(get_client_rect(h, cr), Status::Ok);
        EXPECT_EQ(wr, (Rect{100, 50, 400, 250})) << c.name;
        // The client rectangle starts at (0, 0) whatever the frame. For the overlapped window it
        // is 300 - 8 = 292 wide and 200 - 27 = 173 high.
        EXPECT_EQ(cr, (Rect{0, 0, 300 - c.margins.left - c.margins.right, 200 - c.margins.top - c.margins.bottom}))
            << c.name;
        // Both conversions change the point in place. The overlapped window's client origin
        // becomes (104, 73) on the screen, and converting that back must give (0, 0) again.
        Point p0{0, 0};
        client_to_screen(h, p0);
        EXPECT_EQ(p0, (Point{100 + c.margins.left, 50 + c.margins.top})) << c.name;
        screen_to_client(h, p0);
        EXPECT_EQ(p0, (Point{0, 0})) << c.name;
    }
}

TEST_F(Windows, ChildWindowsLiveInTheirParentsClientArea)
{
    Handle parent = make_window();
    // The child's position is relative to the parent's client area, not to the parent's outer
    // corner. Its own border does not shift the result, because the window rectangle includes the
    // frame.
    Handle child = make_window(kStyleChild | kStyleBorder, parent);
    EXPECT_EQ(get_parent(child), parent);
    EXPECT_EQ(get_top_level(child), parent);
    EXPECT_EQ(get_top_level(parent), parent);
    Rect wr;
    get_window_rect(child, wr);
    // Parent client origin is (54, 63); the child sits at (50, 40) inside it.
    EXPECT_EQ(wr.left, 54 + 50);
    EXPECT_EQ(wr.top, 63 + 40);
    // Only the parent is hidden and shown. The child becomes visible again without a call of its
    // own, so hiding the parent must leave the child's own visible state alone.
    show_window(parent, kShowHide);
    EXPECT_FALSE(is_window_visible(child)) << "a child is visible only with its parent";
    show_window(parent, kShowNormal);
    EXPECT_TRUE(is_window_visible(child));
    log().clear();
    destroy_window(parent);
    EXPECT_FALSE(is_window(child));
    std::vector<Handle> destroyed;
    // The handles are gathered from the log because the order of windows is what counts here, not
    // just the order of messages. They are compared as plain values, since both windows are gone
    // by now.
    for (const Entry &e : log())
        if (e.message == kMsgDestroy)
            destroyed.push_back(e.window);
    EXPECT_EQ(destroyed, (std::vector<Handle>{parent, child})) << "the parent hears it first";
}

// Keeps the aspect ratio of 2:1 by correcting the proposed height, and
// refuses pure moves, the way a driver's window does.
intptr_t aspect_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    log().push_back(Entry{"main", w, m, wp, lp, pumping()});
    // Maximised and minimised windows are left out because their size is not a user's choice: a
    // proposed 1024 by 768 would otherwise be cut to 1024 by 512.
    if (m == kMsgWindowPosChanging && !is_iconic(w) && !is_zoomed(w)) {
        WindowPos *pos = reinterpret_cast<WindowPos *>(lp);
        Rect cur;
        // The proposal is not applied yet, so this still gives the old rectangle. An unchanged
        // size means a pure move, which is refused by adding the no-move flag; otherwise the
        // height is derived from the width, so 400 by 100 becomes 400 by 200. The caller sees
        // these edits because they are made in its own structure.
        get_window_rect(w, cur);
        if (pos->width == cur.width() && pos->height == cur.height())
            pos->flags |= kPosNoMove | kPosNoOwnerZOrder;
        else
            pos->height = pos->width / 2;
        return 0;
    }
    return default_window_proc(w, m, wp, lp);
}

TEST_F(Windows, PositionMessagesLetTheProcedureCorrectTheProposal)
{
    // A plain popup has no frame, so window and client sizes are equal, and the sizes in messages
    // and update rectangles can be compared directly with the window's. The correcting procedure
    // is installed only after creation, so it has no part in the initial size.
    Handle w = make_window(kStylePopup);
    set_window_proc(w, aspect_proc);
    drain();
    log().clear();

    struct Case { const char *name; int x, y, width, height; Rect expected; bool size_message; };
    // The second case relies on the first having left the window at 400 by 200: it proposes that
    // same size, so only the position differs. The position-changed message is expected even when
    // the move is refused, but a size message only when the size changed.
    const Case cases[] = {
        {"resize corrected to 2:1", 10, 20, 400, 100, {10, 20, 410, 220}, true},
        {"pure move refused", 300, 300, 400, 200, {10, 20, 410, 220}, false},
    };
    for (const Case &c : cases) {
        log().clear();
        ASSERT_EQ(set_window_pos(w, c.x, c.y, c.width, c.height, 0), Status::Ok);
        Rect r;
        get_window_rect(w, r);
        EXPECT_EQ(r, c.expected) << c.name;
        EXPECT_EQ(count_of("main", kMsgSize), c.size_message ? 1 : 0) << c.name;
        EXPECT_EQ(count_of("main", kMsgWindowPosChanged), 1) << c.name;
    }
    log().clear();
    // The height of 0 is a placeholder that the procedure replaces with 600 / 2 = 300. The move to
    // (0, 0) also sets the corner that the later steps expect.
    set_window_pos(w, 0, 0, 600, 0, 0);
    auto size = std::find_if(log().begin(), log().end(), [](const Entry &e) { return e.message == kMsgSize; });
    ASSERT_NE(size, log().end());
    EXPECT_EQ(size->wparam, uintptr_t(kSizeRestored));
    EXPECT_EQ(param_x(size->lparam), 600);
    EXPECT_EQ(param_y(size->lparam), 300);
    Rect u;
    EXPECT_TRUE(get_update_rect(w, u)) << "a new size asks for a repaint";
    EXPECT_EQ(u, (Rect{0, 0, 600, 300}));
    // Clears the pending update area. Without this the next check would still find the area left
    // by the 600 by 300 resize, and could not show that the no-redraw flag works.
    validate_rect(w, nullptr);
    set_window_pos(w, 0, 0, 700, 0, kPosNoRedraw);
    EXPECT_FALSE(get_update_rect(w, u)) << "unless told not to";

    // Flags of the final message say what did not change.
    log().clear();
    // With neither size nor position changing, the final message still arrives, but no size or
    // move message goes with it.
    set_window_pos(w, 0, 0, 0, 0, kPosNoSize | kPosNoMove);
    auto changed = std::find_if(log().begin(), log().end(),
                                [](const Entry &e) { return e.message == kMsgWindowPosChanged; });
    ASSERT_NE(changed, log().end());
    EXPECT_EQ(count_of("main", kMsgSize) + count_of("main", kMsgMove), 0);

    // The procedure already sees a maximised window while the maximised
    // size is proposed (and leaves it alone), sees the restore as a normal
    // window again, and corrects a user's resize delivered by the pump.
    struct Step { const char *name; ShowCommand show; Size resize; Rect expected; };
    // Each step continues from the one before. Restoring returns to 700 by 350, the size set just
    // before maximising, and the user's 300 by 300 is corrected to 300 by 150.
    const Step steps[] = {
        {"maximise", kShowMaximize, {}, {0, 0, 1024, 768}},
        {"restore", kShowRestore, {}, {0, 0, 700, 350}},
        {"user resize", kShowNormal, {300, 300}, {0, 0, 300, 150}},
    };
    for (const Step &st : steps) {
        // A zero width marks a step driven by show_window, which takes effect at once; the others
        // inject a resize and need the drain.
        if (st.resize.cx) {
            ASSERT_EQ(inject_resize(w, st.resize.cx, st.resize.cy), Status::Ok);
            drain();
        } else {
            show_window(w, st.show);
        }
        Rect r;
        get_window_rect(w, r);
        EXPECT_EQ(r, st.expected) << st.name;
    }
}

TEST_F(Windows, InjectedResizeIsAUserSizeMove)
{
    Handle w = make_window();
    drain();
    log().clear();
    ASSERT_EQ(inject_resize(w, 320, 240), Status::Ok);
    drain();
    EXPECT_EQ(messages_of("main", {kMsgEnterSizeMove, kMsgWindowPosChanging, kMsgWindowPosChanged, kMsgSize,
                                   kMsgExitSizeMove, kMsgPaint}),
              (std::vector<uint32_t>{kMsgEnterSizeMove, kMsgWindowPosChanging, kMsgWindowPosChanged, kMsgSize,
                                     kMsgExitSizeMove, kMsgPaint}));
    Rect cr;
    get_client_rect(w, cr);
    // The injected size is that of the client area. With margins of 4, 23, 4 and 4, the outer
    // window becomes 328 by 267.
    EXPECT_EQ(cr, (Rect{0, 0, 320, 240}));
    EXPECT_EQ(inject_resize(w, -1, 5), Status::InvalidArgument);
}

TEST_F(Windows, ShowStatesMinimiseMaximiseRestore)
{
    Handle w = make_window();
    drain();
    Rect before;
    get_window_rect(w, before);
    struct Step { ShowCommand command; bool iconic, zoomed; uintptr_t size_kind; Rect client; };
    // The maximised window fills the 1024 by 768 screen, and its client area loses the frame: 4 +
    // 4 across and 23 + 4 down. Minimised, the client area is empty. Both kShowRestore and
    // kShowNormal bring back the earlier size.
    const Step steps[] = {
        {kShowMinimize, true, false, kSizeMinimized, {0, 0, 0, 0}},
        {kShowRestore, false, false, kSizeRestored, {0, 0, 200, 100}},
        {kShowMaximize, false, true, kSizeMaximized, {0, 0, 1024 - 8, 768 - 27}},
        {kShowNormal, false, false, kSizeRestored, {0, 0, 200, 100}},
    };
    for (const Step &s : steps) {
        log().clear();
        show_window(w, s.command);
        EXPECT_EQ(is_iconic(w), s.iconic) << s.command;
        EXPECT_EQ(is_zoomed(w), s.zoomed) << s.command;
        Rect cr;
        get_client_rect(w, cr);
        EXPECT_EQ(cr, s.client) << s.command;
        auto size = std::find_if(log().begin(), log().end(), [](const Entry &e) { return e.message == kMsgSize; });
        ASSERT_NE(size, log().end()) << s.command;
        EXPECT_EQ(size->wparam, s.size_kind) << s.command;
        // The state is also kept in the style bits, which must agree with is_iconic and is_zoomed
        // after every step.
        uint32_t style = get_window_style(w);
        EXPECT_EQ((style & kStyleMinimize) != 0, s.iconic);
        EXPECT_EQ((style & kStyleMaximize) != 0, s.zoomed);
    }
    Rect after;
    get_window_rect(w, after);
    EXPECT_EQ(after, before) << "restoring puts the old rectangle back";
    EXPECT_TRUE(show_window(w, kShowHide)) << "answers the previous visibility";
    EXPECT_FALSE(show_window(w, kShowHide));
    EXPECT_EQ(get_window_style(w) & kStyleVisible, 0u);
}

TEST_F(Windows, FieldsTitleStyleInstance)
{
    CreateParams p;
    p.class_name = kClassName;
    p.title = "Tītle ✓";
    p.style = kStyleOverlappedWindow;
    p.instance = 0xABC;
    p.width = p.height = 100;
    Handle h = create_window(p);
    ASSERT_NE(h, kNullHandle);
    windows_.push_back(h);
    EXPECT_EQ(get_window_text(h), "Tītle ✓");
    // A long title must come back whole, with no fixed-size buffer cutting it short.
    EXPECT_EQ(set_window_text(h, std::string(2000, 'x')), Status::Ok);
    EXPECT_EQ(get_window_text(h).size(), 2000u);
    EXPECT_EQ(get_window_instance(h), Instance(0xABC));
    EXPECT_EQ(get_window_style(h), uint32_t(kStyleOverlappedWindow));
    // The call returns the previous style. The outer size stays 100 by 100, so losing the frame
    // lets the client area grow from 92 by 73 to the full window.
    EXPECT_EQ(set_window_style(h, kStylePopup), uint32_t(kStyleOverlappedWindow));
    Rect cr;
    get_client_rect(h, cr);
    EXPECT_EQ(cr, (Rect{0, 0, 100, 100})) << "the frame follows the new style";

    // The stale handle is used on purpose from here on. Getters that return a value give an empty
    // one, while calls that report a status answer InvalidHandle.
    destroy_window(h);
    EXPECT_EQ(get_window_text(h), "");
    EXPECT_EQ(get_window_style(h), 0u);
    EXPECT_EQ(get_window_proc(h), nullptr);
    EXPECT_EQ(get_client_rect(h, cr), Status::InvalidHandle);
    EXPECT_EQ(destroy_window(h), Status::InvalidHandle);
    EXPECT_FALSE(show_window(h, kShowNormal));
    EXPECT_EQ(set_window_pos(h, 0, 0, 1, 1, 0), Status::InvalidHandle);
    EXPECT_EQ(invalidate_rect(h, nullptr, false), Status::InvalidHandle);
}

TEST_F(Windows, FocusMessagesNameTheOtherWindow)
{
    Handle a = make_window();
    Handle b = make_window();
    drain();
    log().clear();
    // A null result shows that creating the two windows gave neither of them the focus. Each call
    // returns the previous holder, so setting the focus to b twice returns b the second time.
    EXPECT_EQ(set_focus(a), kNullHandle);
    EXPECT_EQ(set_focus(b), a);
    EXPECT_EQ(get_focus(), b);
    EXPECT_EQ(set_focus(b), b) << "no messages when nothing changes";
    std::vector<std::string> seen;
    // wparam carries the other window involved: the one losing the focus in a set message, the one
    // gaining it in a kill message, and null if there is none. The old holder is told before the
    // new one.
    for (const Entry &e : log())
        if (e.message == kMsgSetFocus || e.message == kMsgKillFocus)
            seen.push_back(std::string(e.message == kMsgSetFocus ? "set " : "kill ") +
                           (e.window == a ? "a" : "b") + " other=" +
                           (e.wparam == a ? "a" : e.wparam == b ? "b" : "0"));
    EXPECT_EQ(seen, (std::vector<std::string>{"set a other=0", "kill a other=b", "set b other=a"}));

    inject_focus(a, true);
    drain();
    EXPECT_EQ(get_focus(), a);
    // Losing the focus from outside names no successor, so afterwards no window here holds it.
    inject_focus(a, false);
    drain();
    EXPECT_EQ(get_focus(), kNullHandle);
    set_focus(b);
    destroy_window(b);
    EXPECT_EQ(get_focus(), kNullHandle) << "a destroyed window gives up the focus";
}

TEST_F(Windows, CloseGoesThroughTheDefaultProcedure)
{
    Handle w = make_window();
    drain();
    log().clear();
    ASSERT_EQ(inject_close(w), Status::Ok);
    // The injected close is only queued, so the window must survive until the drain, when the
    // close message leads on to destruction.
    EXPECT_TRUE(is_window(w));
    drain();
    EXPECT_FALSE(is_window(w));
    EXPECT_EQ(messages_of("main", {kMsgClose, kMsgDestroy}), (std::vector<uint32_t>{kMsgClose, kMsgDestroy}));

    Handle v = make_window();
    drain();
    // A system command sent directly takes effect before send_message returns, so neither the
    // maximise nor the close needs a drain.
    send_message(v, kMsgSysCommand, kSysCommandMaximize, 0);
    EXPECT_TRUE(is_zoomed(v));
    send_message(v, kMsgSysCommand, kSysCommandClose, 0);
    EXPECT_FALSE(is_window(v));
}

TEST_F(Windows, InjectedExposeInvalidatesWithErase)
{
    Handle w = make_window();
    drain();
    log().clear();
    inject_expose(w, Rect{5, 5, 15, 25});
    drain();
    // The expose only marks the area for painting and erasing. The erase message therefore comes
    // after the paint message, not ahead of it.
    EXPECT_EQ(messages_of("main", {kMsgPaint, kMsgEraseBackground}),
              (std::vector<uint32_t>{kMsgPaint, kMsgEraseBackground}));
}

} // namespace
