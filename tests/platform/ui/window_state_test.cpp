// What dialogs and controls need of the window layer: control ids and the
// search for a child by id, extended styles, user data, enabling (a
// disabled window and the windows inside it get no input), the mouse
// activation asked before a press, the minimum track size of a user resize,
// kMsgSetText and the flash of a caption.
#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;

namespace {

using WindowState = HeadlessTest;

// Sets state on windows and checks it through the getters, the log and the window rectangles.
// Setters are often checked twice, once for the earlier value they answer and once by reading the
// new one back. Input and user resizes are injected and take effect in the drain that follows,
// while changes made by the program are checked without one. Children made here log under the same
// "main" tag as their parents and are not entered in windows_, so TearDown does not destroy them
// one by one.
Handle make_child(Handle parent, uint32_t id)
{
    CreateParams p;
    p.class_name = kClassName;
    p.style = kStyleChild | kStyleVisible;
    p.ex_style = kExStyleClientEdge;
    p.id = id;
    p.x = 10;
    p.y = 10;
    p.width = 50;
    p.height = 20;
    p.parent = parent;
    return create_window(p);
}

TEST_F(WindowState, ChildrenAreFoundByTheirControlIds)
{
    Handle w = make_window();
    // Ids need not be unique among children; the third one repeats 1001 to show which window the
    // search prefers.
    Handle a = make_child(w, 1001), b = make_child(w, 1002), twin = make_child(w, 1001);
    ASSERT_NE(twin, kNullHandle);
    EXPECT_EQ(get_window_id(b), 1002u);
    EXPECT_EQ(find_child(w, 1002), b);
    EXPECT_EQ(find_child(w, 1001), a) << "the first child in creation order";
    EXPECT_EQ(find_child(w, 7), kNullHandle);
    EXPECT_EQ(get_children(w), (std::vector<Handle>{a, b, twin}));
    EXPECT_EQ(get_window_ex_style(a), uint32_t(kExStyleClientEdge));
    // The new style replaces the old one and is not added to it, so the client edge is gone in the
    // next line.
    EXPECT_EQ(set_window_ex_style(a, kExStyleRight), uint32_t(kExStyleClientEdge));
    EXPECT_EQ(get_window_ex_style(a), uint32_t(kExStyleRight));
    EXPECT_EQ(set_window_user_data(a, 0x1234), 0);
    EXPECT_EQ(get_window_user_data(a), 0x1234);
    destroy_window(a);
    // With the first match destroyed the search goes on to the later child with the same id. The
    // old handle then answers 0 for its id and user data, the same as a window where none was set.
    EXPECT_EQ(find_child(w, 1001), twin);
    EXPECT_EQ(get_window_id(a), 0u);
    EXPECT_EQ(get_window_user_data(a), 0);
}

TEST_F(WindowState, ADisabledWindowAndItsChildrenGetNoInput)
{
    Handle w = make_window();
    Handle c = make_child(w, 5);
    // The focus is put on the child, so that disabling the parent has to take it from a window
    // inside it.
    set_focus(c);
    EXPECT_FALSE(enable_window(w, false)) << "it was enabled";
    EXPECT_FALSE(is_window_enabled(w));
    // The child keeps its own flag. Input is held back because of the window around it, so this
    // answer alone does not tell whether a child can be clicked.
    EXPECT_TRUE(is_window_enabled(c));
    EXPECT_EQ(get_focus(), kNullHandle) << "the focus leaves a disabled window";
    // Seen without a drain, so it is sent at once. The child logs under the same tag, so a count
    // of 1 also shows that it was not told.
    EXPECT_EQ(count_of("main", kMsgEnable), 1);
    log().clear();
    inject_mouse_button(c, MouseButton::Left, true, Point{3, 3});
    inject_mouse_button(c, MouseButton::Left, false, Point{3, 3});
    inject_key(w, kKeyA, true);
    drain();
    EXPECT_EQ(count_of("main", kMsgLeftButtonDown), 0);
    EXPECT_EQ(count_of("main", kMsgLeftButtonUp), 0);
    EXPECT_EQ(count_of("main", kMsgKeyDown), 0);
    EXPECT_TRUE(enable_window(w, true)) << "it was disabled";
    EXPECT_FALSE(enable_window(w, true)) << "no change, no message";
    log().clear();
    inject_mouse_button(c, MouseButton::Left, true, Point{3, 3});
    drain();
    // The child gets input again without being enabled itself, as its own flag never changed.
    EXPECT_EQ(count_of("main", kMsgLeftButtonDown), 1);
    EXPECT_FALSE(enable_window(kNullHandle, false));
}

intptr_t eat_presses(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    // Logs presses as well, so a count of zero later proves that the press was never delivered.
    log().push_back(Entry{"eater", w, m, wp, lp, pumping()});
    if (m == kMsgMouseActivate)
        return kMouseNoActivateAndEat;
    return default_window_proc(w, m, wp, lp);
}

TEST_F(WindowState, MouseActivationComesBeforeThePressAndMayEatIt)
{
    Handle w = make_window();
    Handle c = make_child(w, 5);
    log().clear();
    inject_mouse_button(c, MouseButton::Right, true, Point{3, 3});
    drain();
    // Ends the test on a mismatch, which also makes sure that the loop below finds an activation
    // message to look at.
    ASSERT_EQ(messages_of("main", {kMsgMouseActivate, kMsgRightButtonDown}),
              (std::vector<uint32_t>{kMsgMouseActivate, kMsgRightButtonDown}));
    for (const Entry &e : log()) {
        if (e.message == kMsgMouseActivate) {
            EXPECT_EQ(e.wparam, uintptr_t(w)) << "names the top-level window";
        }
    }
    set_window_proc(c, eat_presses);
    log().clear();
    inject_mouse_button(c, MouseButton::Left, true, Point{3, 3});
    // Queued behind the press, so its arrival shows that the pump went on after the press was
    // eaten.
    inject_mouse_move(c, Point{4, 4});
    drain();
    EXPECT_EQ(count_of("eater", kMsgLeftButtonDown), 0);
    EXPECT_EQ(count_of("eater", kMsgMouseActivate), 1);
    EXPECT_EQ(count_of("eater", kMsgMouseMove), 1) << "only presses are asked about";
}

intptr_t limited(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == kMsgGetMinMaxInfo) {
        // The message carries a pointer to a structure that the procedure fills in place.
        // Returning without the default procedure keeps these values as they are.
        auto *info = reinterpret_cast<MinMaxInfo *>(lp);
        info->min_track = Size{150, 120};
        info->max_track = Size{400, 300};
        return 0;
    }
    return default_window_proc(w, m, wp, lp);
}

TEST_F(WindowState, AUserResizeKeepsWithinTheMinimumAndMaximumTrackSize)
{
    Handle w = make_window(kStylePopup); // no frame: outer size is the client size
    set_window_proc(w, limited);
    struct Case {
        int32_t width, height, want_width, want_height;
    } cases[] = {{50, 60, 150, 120}, {200, 200, 200, 200}, {900, 900, 400, 300}};
    // Width and height are limited separately: 50 by 60 is raised to 150 by 120, 200 by 200 lies
    // within both limits and stays, and 900 by 900 is cut to 400 by 300.
    for (const Case &c : cases) {
        inject_resize(w, c.width, c.height);
        drain();
        Rect r;
        get_client_rect(w, r);
        EXPECT_EQ(r.width(), c.want_width) << c.width;
        EXPECT_EQ(r.height(), c.want_height) << c.height;
    }
    // A resize by the program is not limited.
    move_window(w, 0, 0, 20, 20, true);
    Rect r;
    get_client_rect(w, r);
    EXPECT_EQ(r.width(), 20);
}

TEST_F(WindowState, SetTextMessageStoresTheTextByDefault)
{
    Handle w = make_window();
    // The answer is 1 for success and not the length of the text. The text travels as a pointer in
    // the last parameter, which holds for a send because it finishes before it returns.
    EXPECT_EQ(send_message(w, kMsgSetText, 0, reinterpret_cast<intptr_t>("Größe")), 1);
    EXPECT_EQ(get_window_text(w), "Größe");
    // A null pointer is taken as an empty text, so the title set above is cleared.
    send_message(w, kMsgSetText, 0, 0);
    EXPECT_EQ(get_window_text(w), "");
}

TEST_F(WindowState, FlashTurnsTheCaptionOverAndBack)
{
    Handle w = make_window();
    // Each call answers the state before it. Inverting three times goes off to on, on to off and
    // off to on, with the answers false, true, false; passing false then puts the caption back and
    // answers true.
    EXPECT_FALSE(flash_window(w, true));
    EXPECT_TRUE(flash_window(w, true));
    EXPECT_FALSE(flash_window(w, true));
    EXPECT_TRUE(flash_window(w, false)) << "answers the state before";
    EXPECT_FALSE(flash_window(w, false));
    // All five calls count, even the last one, which found the caption already back to normal.
    EXPECT_EQ(flash_count(w), 5u);
    EXPECT_FALSE(flash_window(kNullHandle, true));
}

TEST_F(WindowState, SystemColoursAreDistinctWhereControlsNeedContrast)
{
    EXPECT_NE(system_color(kColorWindow), system_color(kColorWindowText));
    EXPECT_NE(system_color(kColorHighlight), system_color(kColorHighlightText));
    EXPECT_NE(system_color(kColorButtonFace), system_color(kColorGrayText));
    // The count is the first index past the last colour, and it gives 0 instead of reading beyond
    // the table.
    EXPECT_EQ(system_color(kSystemColorCount), 0u);
}

TEST_F(WindowState, OwnersAreTopLevelWindowsAndNeverOwnThemselves)
{
    Handle a = make_window(), b = make_window(), c = make_window();
    Handle child = make_child(a, 3);
    EXPECT_EQ(get_window_owner(b), kNullHandle);
    EXPECT_EQ(set_window_owner(b, a), Status::Ok);
    EXPECT_EQ(set_window_owner(c, b), Status::Ok);
    EXPECT_EQ(get_window_owner(b), a);
    EXPECT_EQ(get_window_owner(c), b);
    // a owns b and b owns c, so making c the owner of a would close a ring, and a walk up the
    // owners would never end.
    EXPECT_EQ(set_window_owner(a, c), Status::InvalidArgument) << "round through its own owned windows";
    EXPECT_EQ(set_window_owner(a, a), Status::InvalidArgument);
    EXPECT_EQ(set_window_owner(child, b), Status::InvalidArgument) << "a child has a parent, not an owner";
    EXPECT_EQ(set_window_owner(b, child), Status::InvalidArgument);
    // A handle that names no window is told apart from a real window that may not take part,
    // whichever of the two arguments it is.
    EXPECT_EQ(set_window_owner(b, Handle(0x7FFF1234)), Status::InvalidHandle);
    EXPECT_EQ(set_window_owner(Handle(0x7FFF1234), a), Status::InvalidHandle);
    // The refused calls above must have left a without an owner.
    EXPECT_EQ(get_window_owner(a), kNullHandle);
    destroy_window(a);
    EXPECT_EQ(get_window_owner(b), kNullHandle) << "a destroyed owner is none";
    // Ok and not InvalidHandle, so c has outlived the window at the top of its chain.
    EXPECT_EQ(set_window_owner(c, kNullHandle), Status::Ok);
    EXPECT_EQ(get_window_owner(c), kNullHandle);
}

TEST_F(WindowState, ASmallestSizeGrowsTheWindowAndHoldsAgainstUserAndOutsideSizes)
{
    Handle w = make_window();
    ASSERT_EQ(set_window_pos(w, 10, 10, 200, 150, kPosNoZOrder), Status::Ok);
    EXPECT_EQ(set_window_min_size(w, Size{320, 240}), Status::Ok);
    Rect r;
    get_window_rect(w, r);
    // The corner stays at (10, 10), so the right edge is 10 + 320 = 330 and the bottom edge 10 +
    // 240 = 250. The window grows within the call, without a drain.
    EXPECT_EQ(r, (Rect{10, 10, 330, 250})) << "grown to it, where it was";
    EXPECT_EQ(get_window_min_size(w), (Size{320, 240}));
    inject_resize(w, 50, 50);
    drain();
    get_window_rect(w, r);
    // The limit applies to the outer size, frame and caption included.
    EXPECT_EQ(r.width(), 320);
    EXPECT_EQ(r.height(), 240);
    // Larger sizes stay as given.
    ASSERT_EQ(set_window_pos(w, 0, 0, 400, 300, kPosNoMove | kPosNoZOrder), Status::Ok);
    get_window_rect(w, r);
    EXPECT_EQ(r.width(), 400);
    // A negative size, a child and an unknown handle are each refused, with the last told apart by
    // its status.
    EXPECT_EQ(set_window_min_size(w, Size{-1, 5}), Status::InvalidArgument);
    EXPECT_EQ(set_window_min_size(make_child(w, 4), Size{5, 5}), Status::InvalidArgument);
    EXPECT_EQ(set_window_min_size(Handle(0x7FFF1234), Size{5, 5}), Status::InvalidHandle);
    // A size of zero takes the limit away, so the same injected size now goes through.
    EXPECT_EQ(set_window_min_size(w, Size{0, 0}), Status::Ok);
    inject_resize(w, 50, 50);
    drain();
    get_window_rect(w, r);
    // The injected 50 is the client width and the rectangle includes the frame of 4 on each side,
    // so about 58 is expected. The check is a bound and not an exact value.
    EXPECT_LT(r.width(), 100) << "without a smallest size the window goes small";
}

} // namespace
