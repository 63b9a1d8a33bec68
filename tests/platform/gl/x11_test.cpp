// The OpenGL binding with a display: under a private Xvfb a window is made,
// shown and sized, takes a button press sent through the X server, and a
// context draws into it; the picture is read back from the server.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>

#include "platform/gl/gl.h"
#include "platform/ui/native.h"
#include "platform/ui/ui.h"
#include "tests/platform/xvfb_fixture.h"

using namespace platform;

namespace {

// The window procedure is a plain function with no access to the fixture, so it hands the press to
// the test through these two globals. The test polls the count in pump_until and reads the
// position only after the count has risen.
int g_button_downs = 0;
Point g_button_at;

intptr_t window_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == ui::kMsgLeftButtonDown) {
        ++g_button_downs;
        g_button_at = Point{ui::param_x(lp), ui::param_y(lp)};
    }
    // Presses that were counted still go on to the default handler, so recording them does not
    // change how the window treats its messages.
    return ui::default_window_proc(w, m, wp, lp);
}

class X11Gl : public xvfbtest::XvfbSuite {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so gl::initialize does not run without a server, and
        // gtest then leaves out the test body too.
        if (!server_ready())
            GTEST_SKIP() << "Xvfb cannot start, so OpenGL on X11 is not tested here: " << why_not();
        ASSERT_EQ(gl::initialize(), Status::Ok) << gl::last_error();
    }
};

TEST_F(X11Gl, WindowTakesAButtonPressAndShowsWhatAContextDraws)
{
    gl::BindingCapabilities caps = gl::capabilities();
    EXPECT_TRUE(caps.x11);

    ui::WindowClass cls;
    cls.name = "X11Gl";
    cls.proc = window_proc;
    cls.style = ui::kClassOwnDeviceContext;
    ASSERT_EQ(ui::register_class(cls), Status::Ok);
    ui::CreateParams p;
    p.class_name = cls.name;
    p.style = ui::kStylePopup;
    p.x = 20;
    p.y = 30;
    p.width = 50;
    p.height = 40;
    Handle win = ui::create_window(p);
    ASSERT_NE(win, kNullHandle);
    ui::show_window(win, ui::kShowNormal);
    // The window is created at 50 x 40 and grown here, so the 96 x 64 awaited below proves that
    // the resize reached the server. The viewport, the projection and the pixel positions further
    // down depend on this size.
    ASSERT_EQ(ui::set_window_pos(win, 20, 30, 96, 64, ui::kPosNoZOrder), Status::Ok);
    Window xid = ui::native_window(win);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(pump_until([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(probe_, xid, &a) && a.map_state == IsViewable && a.width == 96 &&
               a.height == 64;
    })) << "the window is shown at its new size";

    // A button press through the X server.
    XEvent ev{};
    ev.xbutton.type = ButtonPress;
    ev.xbutton.window = xid;
    ev.xbutton.root = DefaultRootWindow(probe_);
    ev.xbutton.x = 7;
    ev.xbutton.y = 9;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    // The event goes to clients that selected ButtonPress on this window. Xlib may keep the
    // request in its output buffer, so without the flush the wait below could time out on an
    // unsent event.
    XSendEvent(probe_, xid, False, ButtonPressMask, &ev);
    XFlush(probe_);
    ASSERT_TRUE(pump_until([] { return g_button_downs > 0; }));
    EXPECT_EQ(g_button_at, (Point{7, 9}));

    // A context draws into the window.
    gl::FormatRequest req;
    req.flags = gl::kFormatSupportOpenGL | gl::kFormatDrawToWindow | gl::kFormatDoubleBuffer;
    req.depth_bits = 16;
    int format = gl::choose_format(req);
    ASSERT_GT(format, 0);
    int32_t swap = -1;
    gl::get_format_attribute(format, gl::FormatAttribute::SwapMethod, swap);
    EXPECT_EQ(swap, gl::kSwapCopy) << "Mesa's X11 surfaces can preserve the back buffer";
    Handle d = gl::window_drawable(win);
    ASSERT_NE(d, kNullHandle);
    // The order matters: the drawable gets its format before a context is created from it, and the
    // context must be current before the first gl call.
    ASSERT_EQ(gl::set_pixel_format(d, format), Status::Ok);
    Handle ctx = gl::create_context(d);
    ASSERT_NE(ctx, kNullHandle);
    ASSERT_EQ(gl::make_current(d, ctx), Status::Ok);
    EXPECT_NE(gl::get_proc_address("glActiveTextureARB"), nullptr);

    glViewport(0, 0, 96, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel with y growing upwards, so the vertices are window positions and the
    // triangle covers points where x/96 + y/64 is below 1.
    glOrtho(0, 96, 0, 64, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(96, 0);
    glVertex2f(0, 64);
    glEnd();
    ASSERT_EQ(gl::swap_buffers(d), Status::Ok);
    XSync(static_cast<Display *>(ui::native_display()), False);

    // Bottom-left lies inside the triangle, top-right outside (X rows grow down).
    EXPECT_TRUE(pump_until([&] {
        // X row 60 is GL row 64 - 1 - 60 = 3, and 3/96 + 3/64 is about 0.08, inside the red
        // triangle. X row 3 is GL row 60, and 92/96 + 60/64 is about 1.9, outside it, so the blue
        // clear colour remains.
        return server_pixel(xid, 3, 60) == std::vector<int>{255, 0, 0} &&
               server_pixel(xid, 92, 3) == std::vector<int>{0, 0, 255};
    })) << "bottom-left " << ::testing::PrintToString(server_pixel(xid, 3, 60)) << ", top-right "
        << ::testing::PrintToString(server_pixel(xid, 92, 3));

    ASSERT_EQ(gl::make_current(kNullHandle, kNullHandle), Status::Ok);
    EXPECT_EQ(gl::delete_context(ctx), Status::Ok);
    EXPECT_EQ(ui::destroy_window(win), Status::Ok);
    EXPECT_EQ(gl::get_pixel_format(d), 0) << "the window's drawable went with it";
    XSync(probe_, False);
}

} // namespace
