// The window layer's services for the GDI layer: the system menu, the
// desktop window, client surfaces, the palette broadcast and the
// query-new-palette message on a focus change between top-level windows.
#include "platform/ui/surface.h"
#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;

namespace {

using UiAdditions = HeadlessTest;

// Follows a system menu item from the menu to the window procedure: appended, injected as if
// chosen, delivered by drain(), and then found in the log.
TEST_F(UiAdditions, SystemMenuItemReachesTheProcedureAsSystemCommand)
{
    Handle w = make_window();
    // Command 0 makes a separator, and its text is dropped.
    ASSERT_EQ(append_system_menu_item(w, 0, "ignored"), Status::Ok);
    ASSERT_EQ(append_system_menu_item(w, 104, "&About..."), Status::Ok);
    std::vector<MenuItem> menu = get_system_menu(w);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].command, 0u);
    EXPECT_EQ(menu[0].text, "");
    EXPECT_EQ(menu[1].text, "&About...");
    EXPECT_EQ(inject_system_menu_command(w, 105), Status::NotFound);
    EXPECT_EQ(inject_system_menu_command(w, 0), Status::NotFound) << "a separator is no command";
    // Emptied so that only messages caused by the choice are counted.
    log().clear();
    ASSERT_EQ(inject_system_menu_command(w, 104), Status::Ok);
    drain();
    ASSERT_EQ(count_of("main", kMsgSysCommand), 1);
    for (const Entry &e : log()) {
        if (e.message == kMsgSysCommand) {
            EXPECT_EQ(e.wparam, 104u);
        }
    }
    EXPECT_EQ(append_system_menu_item(kNullHandle, 1, "x"), Status::InvalidHandle);
}

// The desktop is a window like others to is_window() and get_client_rect(), but it is one fixed
// window: asking twice gives the same handle, and destroying it is refused and leaves it alive.
TEST_F(UiAdditions, DesktopWindowCoversTheScreenAndCannotBeDestroyed)
{
    Handle d = desktop_window();
    ASSERT_NE(d, kNullHandle);
    EXPECT_EQ(desktop_window(), d);
    EXPECT_TRUE(is_window(d));
    Rect r;
    ASSERT_EQ(get_client_rect(d, r), Status::Ok);
    EXPECT_EQ(r, (Rect{0, 0, get_system_metric(kMetricScreenWidth), get_system_metric(kMetricScreenHeight)}));
    EXPECT_EQ(destroy_window(d), Status::AccessDenied);
    EXPECT_TRUE(is_window(d));
}

TEST_F(UiAdditions, HeadlessScreenSizeCanBeSet)
{
    // One call has to show in the desktop rectangle, the metrics, the desktop's client area and
    // its surface alike.
    set_headless_screen_size(640, 480);
    EXPECT_EQ(desktop_rect(), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(get_system_metric(kMetricScreenWidth), 640);
    Rect r;
    ASSERT_EQ(get_client_rect(desktop_window(), r), Status::Ok);
    EXPECT_EQ(r, (Rect{0, 0, 640, 480}));
    // The null handle stands for the whole screen here, so the surface is as wide as the screen.
    std::shared_ptr<Surface> s = client_surface(kNullHandle, 4);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 640);
    // Each side is kept between 1 and 16384, so 0 becomes 1 and 99999 becomes 16384.
    set_headless_screen_size(0, 99999);
    EXPECT_EQ(desktop_rect(), (Rect{0, 0, 1, 16384})) << "clamped";
    // The size does not belong to a window that goes away with the test, so an ordinary one is
    // left behind instead of the clamped one.
    set_headless_screen_size(1024, 768);
}

TEST_F(UiAdditions, ClientSurfaceFollowsTheClientSizeAndKeepsPixels)
{
    Handle w = make_window();
    std::shared_ptr<Surface> s = client_surface(w, 4);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 200);
    EXPECT_EQ(s->height, 100);
    EXPECT_EQ(s->pixels[0], 0xFF) << "a new surface is white";
    // Marks the first byte. It belongs to the top left corner at any width, so it must still be
    // there after the resize.
    s->pixels[0] = 7;
    // Compares the pointers, not the pixels: with the size unchanged the very same surface comes
    // back.
    EXPECT_EQ(client_surface(w, 4), s) << "same size: same buffer";
    Rect wr;
    get_window_rect(w, wr);
    // The frame keeps its thickness, so 20 more for the window means 20 more for the client area:
    // 200 becomes 220.
    move_window(w, wr.left, wr.top, wr.width() + 20, wr.height(), false);
    std::shared_ptr<Surface> t = client_surface(w, 4);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 220);
    EXPECT_EQ(t->pixels[0], 7) << "overlapping pixels survive a resize";
    EXPECT_EQ(client_surface(w, 3), nullptr);
    EXPECT_EQ(client_surface(0x7FFFFFF, 4), nullptr);
    EXPECT_EQ(present_surface(w, Rect{0, 0, 5, 5}), Status::Ok);
}

TEST_F(UiAdditions, PaletteChangeReachesEveryTopLevelWindowNamingTheRealizer)
{
    Handle a = make_window();
    Handle b = make_window();
    // A child of the first window, made so that the broadcast has a window it must pass over.
    Handle child = make_window(kStyleChild | kStyleVisible, a);
    log().clear();
    broadcast_palette_changed(a);
    std::vector<Handle> got;
    // The log is read without a drain() in between, so the messages must have arrived by the time
    // the broadcast returns.
    for (const Entry &e : log())
        if (e.message == kMsgPaletteChanged) {
            got.push_back(e.window);
            EXPECT_EQ(e.wparam, a);
        }
    // Both lists are sorted because the order of delivery is not part of the promise. Comparing
    // whole lists also catches a window that is told twice.
    std::sort(got.begin(), got.end());
    std::vector<Handle> want{a, b};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "children and the desktop get no palette broadcast";
    (void)child;
}

TEST_F(UiAdditions, FocusIntoAnotherTopLevelWindowAsksItForItsPalette)
{
    Handle a = make_window();
    Handle b = make_window();
    Handle child = make_window(kStyleChild | kStyleVisible, a);
    // The focus starts in the first window, so that the move to its child stays within one
    // top-level window.
    set_focus(a);
    log().clear();
    set_focus(child);
    EXPECT_EQ(count_of("main", kMsgQueryNewPalette), 0) << "same top-level window";
    log().clear();
    set_focus(b);
    ASSERT_EQ(count_of("main", kMsgQueryNewPalette), 1);
    // Picks these two messages out of the log in the order they came.
    std::vector<uint32_t> order = messages_of("main", {kMsgQueryNewPalette, kMsgSetFocus});
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], kMsgQueryNewPalette) << "asked before it gets the focus";
    for (const Entry &e : log()) {
        if (e.message == kMsgQueryNewPalette) {
            EXPECT_EQ(e.window, b);
        }
    }
}

TEST_F(UiAdditions, KeyboardLayoutIsTheUSLayout)
{
    EXPECT_EQ(keyboard_layout(), kKeyboardLayoutUS);
    char c = 0;
    KeyboardState ks{};
    // The cleared keyboard state has no shift held, so the one character produced is the
    // lower-case letter.
    ASSERT_EQ(key_to_char(kKeyA, key_scan_code(kKeyA), ks, c), 1);
    EXPECT_EQ(c, 'a');
}

} // namespace
