// Window DCs under the Xlib back end: what a window DC draws reaches the X
// server at flush, at validation and at the end of painting.
#include "platform/gdi/gdi.h"
#include "platform/ui/native.h"
#include "tests/platform/xvfb_fixture.h"

using namespace platform;
using namespace platform::gdi;

namespace {

// Draws a red rectangle through a window DC and reads the colour back from the X server. SetUp
// registers the class the test creates its window from. The test waits for the window to be
// viewable, draws, flushes, and then polls the server until the pixel arrives.
class X11Gdi : public xvfbtest::XvfbSuite {
protected:
    void SetUp() override
    {
        if (!server_ready())
            GTEST_SKIP() << "Xvfb cannot start, so GDI on X11 is not tested here: " << why_not();
        ui::WindowClass cls;
        cls.name = "X11Gdi";
        cls.proc = ui::default_window_proc;
        ui::register_class(cls);
    }
};

TEST_F(X11Gdi, WindowDcOutputReachesTheServer)
{
    ui::CreateParams p;
    p.class_name = "X11Gdi";
    p.style = ui::kStylePopup | ui::kStyleVisible;
    p.x = 20;
    p.y = 20;
    p.width = 80;
    p.height = 60;
    Handle w = ui::create_window(p);
    ASSERT_NE(w, kNullHandle);
    Window xid = ui::native_window(w);
    // X discards drawing into a window that is not viewable, so painting waits for the map to take
    // effect.
    ASSERT_TRUE(pump_until([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(probe_, xid, &a) && a.map_state == IsViewable;
    }));
    Handle dc = get_dc(w);
    Handle brush = create_solid_brush(make_colorref(255, 0, 0));
    Handle old = select_object(dc, brush);
    select_object(dc, stock_object(Stock::NullPen));
    rectangle(dc, 0, 0, 41, 31);
    ASSERT_TRUE(flush());
    EXPECT_TRUE(pump_until([&] { return server_pixel(xid, 5, 5) == std::vector<int>{255, 0, 0}; }))
        << ::testing::PrintToString(server_pixel(xid, 5, 5));
    // The old brush goes back first, so the red one is no longer selected when it is deleted.
    select_object(dc, old);
    delete_object(brush);
    release_dc(w, dc);
    ui::destroy_window(w);
}

} // namespace
