// The OpenGL driver's windows on the headless back end: the own window
// (kind 1) and a program window (kind 2), with input injected as the user
// would give it, and the message pump of an update.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "opengl/opengl_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"
#include "runtime/events.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"
#include "update/input_events.h"

namespace ui = platform::ui;
using platform::Handle;

namespace {

// Each test calls open() first, which starts the driver, runs one update and fills driver_,
// display_, gl_ and window_. The test then injects input, calls pump_opengl_messages() so the
// driver handles it, and reads the outcome from those structures or from the event queue.
// enable_keys() and client() use what open() stored, so calling them earlier would work on null
// values.
class OpenGLWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps Mesa from using its shader cache on disk, so a run does not depend on what an
        // earlier one left there. It has to be in the environment before the first context is
        // made.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(ui::select_backend(ui::Backend::Headless), platform::Status::Ok);
        // Any non-zero entry will do to enable a key; the array takes effect when enable_keys()
        // hands it to the driver.
        enables_.fill(1);
    }
    void TearDown() override
    {
        TC_Reset_System();
        // The keyboard state belongs to the ui layer and outlives the fixture. A Num Lock left on
        // here would change the keys that the next test sees.
        ui::set_keyboard_state(ui::KeyboardState{});
    }

    /* Starts "?driver/opengl/<name>" with `options` and its first update. */
    tt_display *open(const std::string &name, const std::string &options)
    {
        path_ = "?driver/opengl/" + name;
        TC_Open_Segment(path_.c_str());
        TC_Set_Driver_Options(options.c_str());
        TC_Set_Color("window=white");
        TC_Close_Segment();
        // The lookup comes before the update, but the window is read after it, because the first
        // update is what brings the window into being.
        driver_ = find_started_driver(path_.c_str());
        TC_Update_Display();
        // EXPECT is used instead of ASSERT because the fatal form needs a function returning void.
        // Hence the null checks below, and hence the callers wrap open() in ASSERT_NE.
        EXPECT_NE(driver_, nullptr);
        display_ = driver_ ? driver_->display : nullptr;
        gl_ = opengl_data(display_);
        EXPECT_NE(gl_, nullptr);
        window_ = gl_ ? gl_->window : platform::kNullHandle;
        EXPECT_TRUE(ui::is_window(window_));
        return display_;
    }

    /* Every key enabled on the driver, so each key becomes a button event. */
    void enable_keys() { driver_->in_force.key_enables = enables_.data(); }

    /* The button events queued, in order: key and modifiers. */
    static std::vector<std::pair<int32_t, int32_t>> keys_queued()
    {
        // Walks the queue from its head without removing anything, so a second call returns the
        // earlier events again, followed by newer ones.
        std::vector<std::pair<int32_t, int32_t>> keys;
        for (tt_object_header *e = _TOLVAR->event_head; e; e = e->next)
            if (e->type == TYPE_BUTTON_EVENT) {
                // The cast relies on the type check above and on the object header being the start
                // of the event.
                auto *button = reinterpret_cast<tt_button_event *>(e);
                keys.emplace_back(button->key, button->modifiers);
            }
        return keys;
    }
    // Names of the special events still queued, oldest first. Like keys_queued() it leaves the
    // queue as it is, so the names add up over a test that opens several displays.
    static std::vector<std::string> special_events_queued()
    {
        std::vector<std::string> types;
        for (tt_object_header *e = _TOLVAR->event_head; e; e = e->next)
            if (e->type == TYPE_SPECIAL_EVENT) {
                auto *special = reinterpret_cast<tt_special_event *>(e);
                // The text is built from its stored length, not by looking for a terminating zero.
                types.emplace_back(special->type.text, static_cast<size_t>(special->type.length));
            }
        return types;
    }

    // Asks the window on each call, so after a resize the result is the new size. A rectangle from
    // before the resize has to be kept in a local.
    platform::Rect client() const
    {
        platform::Rect r;
        ui::get_client_rect(window_, r);
        return r;
    }

    // Also the name under which a test reopens or deletes its segment. The next open() overwrites
    // it, so a display to be deleted by this name must go first.
    std::string path_;
    tt_driver *driver_ = nullptr;
    tt_display *display_ = nullptr;
    // Belongs to the driver. Closing the window sets display_->driver_private to null, and from
    // then on tests look at that field and leave this pointer alone.
    tt_opengl_data *gl_ = nullptr;
    Handle window_ = platform::kNullHandle;
    std::array<int32_t, DRIVER_KEY_COUNT> enables_{};
};

TEST_F(OpenGLWindowTest, TheOwnWindowIsOfTheDriversClassWithAContextOnItsClientArea)
{
    // The quoted title travels inside the option string and must come back from the window without
    // its quotes.
    ASSERT_NE(open("own", "subscreen=(-0.5,0.5,-0.5,0.5), title = \"Own window\""), nullptr);
    EXPECT_EQ(ui::get_window_class(window_), OPENGL_WINDOW_CLASS);
    EXPECT_EQ(ui::get_window_text(window_), "Own window");
    EXPECT_NE(gl_->context, platform::kNullHandle);
    EXPECT_EQ(gl_->window_width, client().width());
    EXPECT_EQ(gl_->window_height, client().height());
    EXPECT_EQ(display_->geometry.pixel_size[0], client().width());
    EXPECT_EQ(display_->geometry.pixel_size[1], client().height());
    EXPECT_EQ(gl_->output_kind, OPENGL_NO_WINDOW);
    // The handle is copied because the driver's structures are not to be read once the segment is
    // deleted and the update has run.
    const Handle window = window_;
    TC_Delete_Segment(path_.c_str());
    TC_Update_Display();
    EXPECT_FALSE(ui::is_window(window));
}

TEST_F(OpenGLWindowTest, KeypadDigitsFollowNumLockAndModifiersComeFromTheKeyboardState)
{
    ASSERT_NE(open("keys", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    enable_keys();
    ui::KeyboardState state{};
    // The state starts as all zeros, so Num Lock is the one key that is on and no shift or control
    // key can alter the result.
    state[ui::kKeyNumLock] = ui::kKeyStateToggled;
    ui::set_keyboard_state(state);
    ui::inject_key(window_, ui::kKeyNumpad0 + 7, true);
    // This press is pumped before the state is cleared. Pumping both keypad presses together at
    // the end would leave one keyboard state for the two of them.
    pump_opengl_messages(gl_);
    ui::set_keyboard_state(ui::KeyboardState{});
    ui::inject_key(window_, ui::kKeyNumpad0 + 7, true);
    ui::inject_key(window_, ui::kKeyF1 + 2, true);
    ui::inject_key(window_, ui::kKeyDelete, true);
    ui::inject_key(window_, ui::kKeyA, true);
    pump_opengl_messages(gl_);
    const std::vector<std::pair<int32_t, int32_t>> keys = keys_queued();
    // One event for each press, in order of injection: keypad 7 with Num Lock on, keypad 7 with it
    // off, F3, Delete, A.
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].first, '7');
    // The 0x400 bit of the modifiers follows Num Lock: set for the first press and clear for the
    // second, though both are the same key.
    EXPECT_EQ(keys[0].second & 0x400, 0x400);
    EXPECT_EQ(keys[1].first, 0x8027);
    EXPECT_EQ(keys[1].second & 0x400, 0);
    EXPECT_EQ(keys[2].first, 0x8063);
    EXPECT_EQ(keys[3].first, 127);
    // Lower case, since the cleared keyboard state holds no shift.
    EXPECT_EQ(keys[4].first, 'a');
    // Takes the fixture's array away from the driver again before the test ends.
    driver_->in_force.key_enables = nullptr;
}

TEST_F(OpenGLWindowTest, APressAtTheTopLeftPixelIsTheTopLeftCornerOfTheWindow)
{
    ASSERT_NE(open("mouse", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    const int32_t width = client().width(), height = client().height();
    // Makes sure of a real client area: the vertical position is divided by height - 1, and the
    // corners must be different pixels.
    ASSERT_GT(height, 100);
    ui::inject_mouse_button(window_, ui::MouseButton::Left, true, {0, 0});
    pump_opengl_messages(gl_);
    // Window rows count down from the top while pointer_y counts up from the bottom: pointer_y =
    // height - 1 - y. Row 0 thus becomes height - 1.
    EXPECT_EQ(gl_->pointer_y, height - 1);
    EXPECT_EQ(gl_->pointer_x, 0);
    EXPECT_EQ(gl_->buttons, 1);
    // The press went to the event queue during this pump; the calls to get_location_event further
    // down depend on the same distinction.
    EXPECT_EQ(gl_->location_queued, 1);
    EXPECT_EQ(static_cast<uint32_t>(driver_->locater_kind), LOCATION_STILL_DOWN);
    EXPECT_FLOAT_EQ(driver_->locater_x, -1.0f);
    EXPECT_FLOAT_EQ(driver_->locater_y, 1.0f);  // (h - 1) / (h - 1) x 2.0001 - 1 clamped

    // The right-most pixel is X = 1; a drag out past the top left corner
    // reads as negative positions, so the event clamps to the corner.
    ui::inject_mouse_move(window_, {width - 1, height - 1});
    pump_opengl_messages(gl_);
    EXPECT_FLOAT_EQ(driver_->locater_x, 1.0f);
    EXPECT_FLOAT_EQ(driver_->locater_y, -1.0f);
    ui::inject_mouse_move(window_, {-5, -3});
    pump_opengl_messages(gl_);
    // The stored pointer keeps the raw position outside the window; clamping applies to the
    // locater values. Row -3 gives height - 1 + 3, by the same formula as inside.
    EXPECT_EQ(gl_->pointer_x, -5);
    EXPECT_EQ(gl_->pointer_y, height - 1 + 3);
    EXPECT_FLOAT_EQ(driver_->locater_x, -1.0f);
    EXPECT_FLOAT_EQ(driver_->locater_y, 1.0f);

    // Released: no button, and the slot reports the stored position only
    // when no mouse message went to the queue during its pump.
    ui::inject_mouse_button(window_, ui::MouseButton::Left, false, {0, 0});
    float x = 0, y = 0;
    // Starts at -1, a value that no result here equals, so the 0 expected below must have been
    // written by the call.
    int32_t buttons = -1;
    // There is no pump before this call because the slot pumps by itself. The waiting release is
    // handled inside it and goes to the queue, so the result is 0. The second call finds no
    // message and returns 1 with the stored position.
    EXPECT_EQ(display_->own_actions.get_location_event(display_, &x, &y, &buttons), 0);
    EXPECT_EQ(gl_->buttons, 0);
    EXPECT_EQ(static_cast<uint32_t>(driver_->locater_kind), LOCATION_MOTION);
    EXPECT_EQ(display_->own_actions.get_location_event(display_, &x, &y, &buttons), 1);
    EXPECT_EQ(buttons, 0);
    EXPECT_FLOAT_EQ(x, -1.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
}

TEST_F(OpenGLWindowTest, ClosingTheOwnWindowTearsTheDisplayDownAndTellsOnlyWithSpecialEvents)
{
    // The order of the rounds matters. The queue is not emptied between them, so the event of the
    // first round is still there in the second, and a count that stays at 1 shows that the quiet
    // close added nothing.
    for (const bool special : {true, false}) {
        const std::string name = special ? "closed_special" : "closed_quiet";
        ASSERT_NE(open(name, std::string("subscreen=(-0.5,0.5,-0.5,0.5)") + (special ? ", special events" : "")),
                  nullptr);
        // Kept apart because the close destroys the window, and the checks after it need the old
        // handle.
        const Handle window = window_;
        ui::inject_close(window);
        pump_opengl_messages(gl_);
        EXPECT_FALSE(ui::is_window(window)) << name;
        // The display itself outlives its window; what goes is the driver's private data, after
        // which gl_ is no longer to be used.
        EXPECT_EQ(display_->driver_private, nullptr) << name;
        const std::vector<std::string> specials = special_events_queued();
        if (special) {
            ASSERT_EQ(specials.size(), 1u);
            EXPECT_EQ(specials[0], "OpenGL:DeleteWindow");
        } else {
            EXPECT_EQ(specials.size(), 1u) << "no second event";
        }
    }
}

TEST_F(OpenGLWindowTest, DraggingAnEdgeKeepsTheCreationAspectUnlessMaximised)
{
    ASSERT_NE(open("aspect", "subscreen=(-0.5,0.5,-0.5,0.5), border, no subscreen stretching, no subscreen moving"), nullptr);
    platform::Rect outer;
    ui::get_window_rect(window_, outer);
    const int32_t w = outer.width(), h = outer.height();
    // The creation size is that of the outer window with its border, not of the client area, and
    // the aspect is kept between outer sizes.
    EXPECT_EQ(gl_->creation_width, w);
    EXPECT_EQ(gl_->creation_height, h);
    // The right edge dragged out by half the width: the height follows.
    ui::set_window_pos(window_, outer.left, outer.top, w + w / 2, h, ui::kPosNoZOrder);
    // With an outer size of 400 x 300, the request for 600 x 300 becomes 600 x 450: the width that
    // was dragged stands and the height is worked out from it. The tolerance of one pixel allows
    // for rounding.
    platform::Rect after;
    ui::get_window_rect(window_, after);
    EXPECT_EQ(after.width(), w + w / 2);
    EXPECT_NEAR(after.height(), (w + w / 2) * static_cast<double>(h) / w, 1.0);
    EXPECT_EQ(after.left, outer.left);
    EXPECT_EQ(after.top, outer.top);
    // The left edge dragged: the right edge stays.
    ui::get_window_rect(window_, outer);
    // Left and width change together, so the right edge is where it was. Going on from 600 x 450,
    // the request for width 640 gives height 480, still in the proportion of 400 x 300.
    ui::set_window_pos(window_, outer.left - 40, outer.top, outer.width() + 40, outer.height(), ui::kPosNoZOrder);
    ui::get_window_rect(window_, after);
    EXPECT_EQ(after.right, outer.right);
    EXPECT_NEAR(after.height(), after.width() * static_cast<double>(h) / w, 1.0);
    // A plain move is refused without subscreen moving.
    ui::get_window_rect(window_, outer);
    // Position changes but size does not, which marks this as a move and not as a drag of an edge.
    ui::set_window_pos(window_, outer.left + 10, outer.top + 10, outer.width(), outer.height(), ui::kPosNoZOrder);
    ui::get_window_rect(window_, after);
    EXPECT_EQ(after.left, outer.left);
    // Maximised, the window takes the desktop uncorrected.
    ui::show_window(window_, ui::kShowMaximize);
    ui::get_window_rect(window_, after);
    EXPECT_TRUE(ui::is_zoomed(window_));
    const platform::Rect desktop = ui::desktop_rect();
    // At least the desktop's size, not exactly it, since a maximised window may reach past the
    // screen with its border.
    EXPECT_GE(after.width(), desktop.width());
    EXPECT_GE(after.height(), desktop.height());
}

TEST_F(OpenGLWindowTest, WithoutACreationSizeTheProposedSizeStands)
{
    ASSERT_NE(open("zero", "subscreen=(-0.5,0.5,-0.5,0.5), border, no subscreen stretching"), nullptr);
    // Cleared after open(), which fills in both values. With zeros there is no ratio to keep, and
    // dividing by the width would fail, so the request must pass unchanged: 30 wider and 10
    // higher, although that alters the proportions.
    gl_->creation_width = 0;
    gl_->creation_height = 0;
    platform::Rect outer;
    ui::get_window_rect(window_, outer);
    ui::set_window_pos(window_, outer.left, outer.top, outer.width() + 30, outer.height() + 10, ui::kPosNoZOrder);
    platform::Rect after;
    ui::get_window_rect(window_, after);
    EXPECT_EQ(after.width(), outer.width() + 30);
    EXPECT_EQ(after.height(), outer.height() + 10);
}

TEST_F(OpenGLWindowTest, ATitleLongerThanTheBufferIsCutTo1023Characters)
{
    ASSERT_NE(open("title", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    std::string long_title(3000, 'x');
    // Index 1022 is the 1023rd character. As the last one that fits it shows that the title was
    // cut there and that the start of the text was kept.
    long_title[1022] = 'y';
    char *saved = display_->options.title;
    const int32_t saved_length = display_->options.title_length;
    display_->options.title = long_title.data();
    display_->options.title_length = static_cast<int32_t>(long_title.size());
    display_->own_actions.set_window_title(display_);
    // The option pointed into a local string. It is put back before that string is destroyed, so
    // that the display does not keep a dangling pointer.
    display_->options.title = saved;
    display_->options.title_length = saved_length;
    const std::string shown = ui::get_window_text(window_);
    EXPECT_EQ(shown.size(), 1023u);
    EXPECT_EQ(shown.back(), 'y');
}

TEST_F(OpenGLWindowTest, AQuitMessagePostedDuringAnUpdateIsLeftForTheProgram)
{
    ASSERT_NE(open("quit", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    // Posted before the mouse move, yet the move must still be handled by the update: a waiting
    // quit does not stop the input from getting through.
    ui::post_quit_message(7);
    ui::inject_mouse_move(window_, {3, 3});
    TC_Open_Segment(path_.c_str());
    // A changed segment gives the update a picture to draw, so the pump runs as part of a real
    // update.
    TC_Set_Color("window=red");
    TC_Close_Segment();
    TC_Update_Display();
    ui::Message message;
    // Looks without removing, so that get_message() below can take the same message. Its false
    // result is the sign of a quit, and wparam carries the exit code given when it was posted.
    ASSERT_TRUE(ui::peek_message(message, platform::kNullHandle, 0, 0, ui::kPeekNoRemove));
    EXPECT_EQ(message.message, ui::kMsgQuit);
    EXPECT_FALSE(ui::get_message(message));
    EXPECT_EQ(message.wparam, 7u);
    EXPECT_EQ(gl_->pointer_x, 3) << "the input before it was handled";
}

/* The program's own window procedure: counts paints. */
int g_program_paints = 0;
// The counter is global because a window procedure has no other way to reach the test. begin_paint
// and end_paint mark the area as drawn; without them the window would go on receiving paint
// messages.
intptr_t program_procedure(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == ui::kMsgPaint) {
        ++g_program_paints;
        ui::PaintInfo info;
        ui::begin_paint(window, info);
        ui::end_paint(window, info);
        return 0;
    }
    return ui::default_window_proc(window, message, wparam, lparam);
}

TEST_F(OpenGLWindowTest, AProgramWindowStillGetsItsPaintAfterTheDriversRedrawRequest)
{
    ui::WindowClass cls;
    cls.name = "OpenGL test program window";
    cls.proc = program_procedure;
    const platform::Status registered = ui::register_class(cls);
    // A class registered by an earlier run of this test in the same process is just as good, for
    // instance when the tests are repeated.
    ASSERT_TRUE(registered == platform::Status::Ok || registered == platform::Status::AlreadyExists);
    ui::CreateParams params;
    params.class_name = cls.name;
    params.style = ui::kStyleOverlappedWindow | ui::kStyleVisible;
    params.x = params.y = 10;
    params.width = 320;
    params.height = 240;
    const Handle program = ui::create_window(params);
    ASSERT_TRUE(ui::is_window(program));
    // The handle is handed to the driver as a decimal number in the option string.
    ASSERT_NE(open("program", "use window id = " + std::to_string(program)), nullptr);
    EXPECT_EQ(window_, program);
    EXPECT_EQ(gl_->output_kind, OPENGL_APPLICATION_WINDOW);
    // The driver puts its own procedure in front of the program's. Messages pass through it first,
    // and the paint has to be passed on for the count to rise.
    EXPECT_EQ(ui::get_window_proc(program), opengl_subclass_procedure);
    // Handles what opening the display left waiting, so that the paints counted from here on come
    // from the rectangle invalidated below.
    pump_opengl_messages(gl_);
    g_program_paints = 0;
    display_->repeat_update[0] = display_->repeat_update[1] = 0;
    const platform::Rect area{10, 20, 50, 60};
    ui::invalidate_rect(program, &area, false);
    ui::Message message;
    // Ten rounds at most: if the paint were not validated, it would come back again and again, and
    // an open loop would hang.
    for (int i = 0; i < 10 && ui::peek_message(message); ++i)
        ui::dispatch_message(message);
    EXPECT_GE(g_program_paints, 1);
    EXPECT_EQ(display_->repeat_update[0], -1) << "the driver asked for the area to be drawn again";
    // The request has been checked, so it is cleared and not carried into the update that follows.
    display_->repeat_update[0] = display_->repeat_update[1] = 0;
    // Stopping the display gives the window its own procedure back.
    TC_Delete_Segment(path_.c_str());
    TC_Update_Display();
    EXPECT_TRUE(ui::is_window(program));
    EXPECT_EQ(ui::get_window_proc(program), program_procedure);
    // The window belongs to the program, so deleting the display left it open and the test
    // destroys it. This waits until the driver has given the procedure back.
    ui::destroy_window(program);
}

} // namespace

namespace {

TEST_F(OpenGLWindowTest, ANewSubscreenMovesTheOwnWindowAndAnExposedAreaIsDrawnAgain)
{
    ASSERT_NE(open("moved", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    platform::Rect before;
    ui::get_window_rect(window_, before);
    TC_Open_Segment(path_.c_str());
    // On a screen running from -1 to 1, the left edge goes from a quarter of the width to 0, and
    // the top edge from a quarter of the height to a half.
    TC_Set_Driver_Options("subscreen=(-1,0,-1,0)");
    TC_Close_Segment();
    TC_Update_Display();
    // The private data is the same object as before, so the driver moved its window without
    // starting again.
    ASSERT_EQ(opengl_data(display_), gl_);
    EXPECT_EQ(gl_->window, window_) << "moved, not made again";
    platform::Rect after;
    ui::get_window_rect(window_, after);
    EXPECT_LT(after.left, before.left);
    EXPECT_GT(after.top, before.top) << "the lower half of the screen, y counted downwards";
    EXPECT_EQ(after.left, gl_->remembered_x);
    EXPECT_EQ(after.top, gl_->remembered_y);

    // Cleared first, so that the -1 expected below can only come from the exposed area and not
    // from the move.
    display_->repeat_update[0] = display_->repeat_update[1] = 0;
    ui::inject_expose(window_, platform::Rect{5, 5, 40, 30});
    pump_opengl_messages(gl_);
    EXPECT_EQ(display_->repeat_update[0], -1);
    display_->repeat_update[0] = display_->repeat_update[1] = 0;
}

} // namespace

namespace {

TEST_F(OpenGLWindowTest, ResizingTheOwnWindowRewritesTheSubscreenOfItsSegment)
{
    ASSERT_NE(open("resized", "subscreen=(-0.5,0.5,-0.5,0.5), border, subscreen stretching"), nullptr);
    const platform::Rect before = client();
    // The size given is that of the client area, without the border, as the check after the pump
    // shows.
    ui::inject_resize(window_, before.width() + before.width() / 2, before.height());
    pump_opengl_messages(gl_);
    EXPECT_EQ(client().width(), before.width() + before.width() / 2);
    char options[1024] = {};
    TC_Open_Segment(path_.c_str());
    TC_Show_Driver_Options(options);
    TC_Close_Segment();
    float s[4] = {};
    const char *at = std::strstr(options, "subscreen=(");
    ASSERT_NE(at, nullptr) << options;
    // Reading ends with the fourth number, so other options may follow it. A tolerance of 0.01 is
    // used below because the bounds are worked out from whole pixels.
    ASSERT_EQ(std::sscanf(at, "subscreen=(%f,%f,%f,%f)", &s[0], &s[1], &s[2], &s[3]), 4) << options;
    // Half as wide again: the right edge moves out by half the old span.
    EXPECT_NEAR(s[0], -0.5f, 0.01f);
    EXPECT_NEAR(s[1], 1.0f, 0.01f);
    EXPECT_NEAR(s[2], -0.5f, 0.01f);
    EXPECT_NEAR(s[3], 0.5f, 0.01f);
}

} // namespace

namespace {

namespace pgl = platform::gl;

/* The first two formats of the renderer's own list that draw to windows
 * without multisampling: a window's drawable takes only those, so a fixed
 * table puts the formats it tests at these numbers. */
std::pair<int, int> window_formats()
{
    // Formats are numbered from 1, so 0 means not found. Callers check for that: with one match
    // the pair is {n, 0}, which fails the test for second greater than first.
    int found[2] = {0, 0};
    int n = 0;
    for (int format = 1; format <= pgl::format_count() && n < 2; ++format) {
        // Both start at 0 on each pass, so a format whose query writes nothing counts as unable to
        // draw to a window.
        int32_t window = 0, samples = 0;
        pgl::get_format_attribute(format, pgl::FormatAttribute::DrawToWindow, window);
        pgl::get_format_attribute(format, pgl::FormatAttribute::Samples, samples);
        if (window && samples == 0)
            found[n++] = format;
    }
    return {found[0], found[1]};
}

/* A double-buffered RGBA window format of the fixed table. */
pgl::TestFormat window_format(int32_t depth, int32_t stencil)
{
    pgl::TestFormat f;
    f.descriptor.flags = pgl::kFormatSupportOpenGL | pgl::kFormatDoubleBuffer | pgl::kFormatDrawToWindow;
    // The 24 bits cover red, green and blue; the 8 alpha bits are stated separately. Depth and
    // stencil are the parameters because the choice between formats is tested on them.
    f.descriptor.color_bits = 24;
    f.descriptor.red_bits = f.descriptor.green_bits = f.descriptor.blue_bits = 8;
    f.descriptor.alpha_bits = 8;
    f.descriptor.depth_bits = depth;
    f.descriptor.stencil_bits = stencil;
    return f;
}

/* A format of the fixed table that fails the first check of a search. */
pgl::TestFormat unusable_format()
{
    pgl::TestFormat f;
    // It lacks the OpenGL support flag, so a search passes over it at once, whatever its other
    // values.
    f.descriptor.flags = pgl::kFormatDrawToWindow;
    return f;
}

/* The 8-bit 3-3-2 colour-index window format. */
pgl::TestFormat three_three_two_format()
{
    pgl::TestFormat f;
    f.descriptor.flags =
        pgl::kFormatSupportOpenGL | pgl::kFormatDoubleBuffer | pgl::kFormatDrawToWindow | pgl::kFormatNeedPalette;
    f.descriptor.pixel_type = pgl::kPixelTypeColorIndex;
    f.descriptor.color_bits = 8;
    // The layout of an index byte: red in bits 0 to 2, green in bits 3 to 5, blue in bits 6 and 7.
    // The palette entries checked further down follow from it.
    f.descriptor.red_bits = 3, f.descriptor.red_shift = 0;
    f.descriptor.green_bits = 3, f.descriptor.green_shift = 3;
    f.descriptor.blue_bits = 2, f.descriptor.blue_shift = 6;
    f.descriptor.depth_bits = 16;
    return f;
}

class OpenGLWindowFormatTest : public OpenGLWindowTest {
protected:
    void TearDown() override
    {
        // The fixed table is shared by the whole process. An empty one brings the renderer's own
        // formats back for the tests that follow.
        pgl::set_test_formats({});
        OpenGLWindowTest::TearDown();
    }

    /* A table of `size` unusable formats with the given ones put in. */
    static void install(int size, const std::vector<std::pair<int, pgl::TestFormat>> &placed)
    {
        // The fillers keep the numbering: format 5 must sit at index 4, with four entries before
        // it. The format numbers given must lie between 1 and size, since the index is not
        // checked.
        std::vector<pgl::TestFormat> table(static_cast<size_t>(size), unusable_format());
        for (const auto &[format, f] : placed)
            table[static_cast<size_t>(format - 1)] = f;
        pgl::set_test_formats(table);
    }
};

TEST_F(OpenGLWindowFormatTest, AnOwnWindowTakesTheFormatOfTheAttributeQueriesUnlessTheRowForcesDescriptors)
{
    // Comes before window_formats(), which asks the renderer for its list of formats.
    ASSERT_EQ(pgl::initialize(), platform::Status::Ok);
    const auto [first, second] = window_formats();
    ASSERT_GT(second, first);
    // Both stop at the accumulation bits; 24 depth bits beat 16 by their
    // bonus. The descriptors prefer the first, for its stencil.
    install(second, {{first, window_format(16, 8)}, {second, window_format(24, 0)}});
    ASSERT_NE(open("queries", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    EXPECT_EQ(gl_->pixel_format, second);
    EXPECT_EQ(pgl::get_pixel_format(gl_->drawing_dc), second);
    EXPECT_EQ(gl_->depth_bits, 24);
    TC_Delete_Segment(path_.c_str());
    TC_Update_Display();

    // Defined between the two openings, so the same table is first searched by attribute queries
    // and then by descriptors. The different result is due to this row alone.
    TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(FORCE_OLD_CHOOSE_PIXEL_FORMAT)");
    ASSERT_NE(open("descriptors", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    EXPECT_EQ(gl_->pixel_format, first);
    EXPECT_EQ(pgl::get_pixel_format(gl_->drawing_dc), first);
}

/* The program's procedure: counts the palette queries that reach it. */
int g_palette_queries = 0;
// Answers 0 where the driver answers 1, so the result of a query tells which of the two procedures
// dealt with it.
intptr_t palette_program_procedure(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == ui::kMsgQueryNewPalette) {
        ++g_palette_queries;
        return 0;
    }
    return ui::default_window_proc(window, message, wparam, lparam);
}

TEST_F(OpenGLWindowFormatTest, AThreeThreeTwoWindowRealisesItsPaletteWhenAskedAndOthersAnswerNone)
{
    ASSERT_EQ(pgl::initialize(), platform::Status::Ok);
    const auto [first, second] = window_formats();
    ASSERT_GT(first, 0);
    install(first, {{first, three_three_two_format()}});
    ASSERT_NE(open("indexed", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    EXPECT_EQ(gl_->pixel_format, first);
    ASSERT_NE(gl_->palette, platform::kNullHandle);
    std::vector<platform::gdi::PaletteEntry> entries(256);
    ASSERT_EQ(platform::gdi::get_palette_entries(gl_->palette, 0, 256, entries.data()), 256u);
    // Index 9 is binary 00 001 001: red 1 and green 1 of 7, blue 0, and 255 / 7 gives 36. Index
    // 173 has red 5, green 5, blue 2, which would scale to 182, 182, 170, and index 247 would be
    // near 255, 219, 255. Those two hold the standard Windows system colours 192, 192, 192 and
    // 255, 251, 240 in place of the computed ones.
    EXPECT_EQ(entries[9], (platform::gdi::PaletteEntry{36, 36, 0, 0}));
    EXPECT_EQ(entries[173], (platform::gdi::PaletteEntry{192, 192, 192, 0}));
    EXPECT_EQ(entries[247], (platform::gdi::PaletteEntry{255, 251, 240, 0}));
    EXPECT_EQ(ui::send_message(window_, ui::kMsgQueryNewPalette, 0, 0), 1);
    EXPECT_EQ(ui::send_message(window_, ui::kMsgPaletteChanged, 0, 0), 0);
    // Copied so that the object can be looked up after the display and its data are gone.
    const Handle palette = gl_->palette;
    TC_Delete_Segment(path_.c_str());
    TC_Update_Display();
    EXPECT_EQ(platform::gdi::object_type(palette), platform::gdi::ObjectKind::None) << "deleted with the display";

    // A program window: with a palette the query is answered for it; the
    // renderer's own formats need none, and the query reaches the program.
    ui::WindowClass cls;
    cls.name = "OpenGL palette program window";
    cls.proc = palette_program_procedure;
    const platform::Status registered = ui::register_class(cls);
    ASSERT_TRUE(registered == platform::Status::Ok || registered == platform::Status::AlreadyExists);
    ui::CreateParams params;
    params.class_name = cls.name;
    params.style = ui::kStyleOverlappedWindow | ui::kStyleVisible;
    params.width = 200;
    params.height = 150;
    // The indexed round goes first because the table with the 3-3-2 format is still installed; the
    // second round removes it.
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed);
        if (!indexed)
            pgl::set_test_formats({});
        // A new window for each round, since Windows lets the pixel format of a window be set just
        // once.
        const Handle program = ui::create_window(params);
        ASSERT_TRUE(ui::is_window(program));
        ASSERT_NE(open(indexed ? "indexed program" : "true colour program", "use window id = " + std::to_string(program)),
                  nullptr);
        EXPECT_EQ(gl_->palette != platform::kNullHandle, indexed);
        g_palette_queries = 0;
        EXPECT_EQ(ui::send_message(program, ui::kMsgQueryNewPalette, 0, 0), indexed ? 1 : 0);
        EXPECT_EQ(g_palette_queries, indexed ? 0 : 1);
        TC_Delete_Segment(path_.c_str());
        TC_Update_Display();
        ui::destroy_window(program);
    }
}

TEST_F(OpenGLWindowTest, ClosingTheOwnWindowDuringAnUpdateTearsTheDisplayDownWhenTheUpdateEnds)
{
    ASSERT_NE(open("closed_in_update", "subscreen=(-0.5,0.5,-0.5,0.5), special events"), nullptr);
    const Handle window = window_;
    // The steps of an update one by one, the close arriving between them.
    display_->picture_open = -1;
    display_->own_actions.start_update(display_);
    ui::inject_close(window);
    pump_opengl_messages(gl_);
    // The close is noted in this flag and nothing is freed yet, because the steps below still use
    // the private data.
    EXPECT_EQ(gl_->device_lost, 1);
    EXPECT_EQ(display_->driver_private, gl_) << "kept while the picture is open";
    tt_net_rendition *root = display_->root_rendition;
    ASSERT_NE(root, nullptr);
    // Both picture steps must get through on a display already marked as lost; finish_update() is
    // then the one that frees it.
    display_->own_actions.init_picture(root);
    display_->own_actions.finish_picture(root, 1);
    EXPECT_EQ(display_->driver_private, gl_) << "kept until the update ends";
    display_->own_actions.finish_update(display_);
    display_->picture_open = 0;
    EXPECT_EQ(display_->driver_private, nullptr);
    EXPECT_FALSE(ui::is_window(window));
    // The teardown must not leave the deleted context current on this thread.
    EXPECT_EQ(pgl::current_context(), platform::kNullHandle);
    const std::vector<std::string> specials = special_events_queued();
    // One event, though the close was noticed in one step and carried out in a later one.
    ASSERT_EQ(specials.size(), 1u);
    EXPECT_EQ(specials[0], "OpenGL:DeleteWindow");

    // The whole update with the close waiting: the pump at its start finds
    // it, and the update still finishes and tears the display down.
    ASSERT_NE(open("closed_by_update", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    const Handle second = window_;
    tt_display *display = display_;
    // Not pumped here, so the update itself is the first to meet the close.
    ui::inject_close(second);
    TC_Open_Segment(path_.c_str());
    TC_Set_Color("window=red");
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_EQ(display->driver_private, nullptr);
    EXPECT_FALSE(ui::is_window(second));
    TC_Update_Display();  // and a later update finds nothing to do
}

} // namespace

namespace {

TEST_F(OpenGLWindowTest, APressAtTheTopLeftOfA400PixelHighClientIsRow399)
{
    ASSERT_NE(open("four hundred", "subscreen=(-0.5,0.5,-0.5,0.5), subscreen stretching"), nullptr);
    // Stretching is on, so the size is taken as given and not corrected to the creation aspect.
    // Row 0 of 400 then gives 400 - 1 - 0 = 399.
    ui::inject_resize(window_, 300, 400);
    pump_opengl_messages(gl_);
    ASSERT_EQ(client().height(), 400);
    ui::inject_mouse_button(window_, ui::MouseButton::Left, true, {0, 0});
    pump_opengl_messages(gl_);
    EXPECT_EQ(gl_->pointer_y, 399);
    EXPECT_EQ(gl_->buttons, 1);
    EXPECT_EQ(static_cast<uint32_t>(driver_->locater_kind), LOCATION_STILL_DOWN);
    EXPECT_FLOAT_EQ(driver_->locater_x, -1.0f);
    EXPECT_FLOAT_EQ(driver_->locater_y, 1.0f);
}

} // namespace

namespace {

TEST_F(OpenGLWindowTest, AWindowThatAsksForAStencilGetsOneOnTheRenderer)
{
    ASSERT_NE(open("stencil", "subscreen=(-0.5,0.5,-0.5,0.5), stencil"), nullptr);
    EXPECT_EQ(gl_->stencil_available, 1);
    EXPECT_GT(gl_->depth_bits, 0);
    // Starts at 0, so a query that writes nothing fails the check at the end.
    GLint bits = 0;
    // glGetIntegerv answers for the current context, so the driver's context is made current for
    // the query and released straight after it. The value comes from the renderer itself and not
    // from the driver's own record.
    ASSERT_EQ(platform::gl::make_current(gl_->drawing_dc, gl_->context), platform::Status::Ok);
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    platform::gl::make_current(platform::kNullHandle, platform::kNullHandle);
    EXPECT_GT(bits, 0);
}

} // namespace

namespace {

TEST_F(OpenGLWindowTest, AMaximisedWindowLosesItsAspectLockAtTheNextUpdate)
{
    ASSERT_NE(open("maximised", "subscreen=(-0.5,0.5,-0.5,0.5), border, no subscreen stretching"), nullptr);
    EXPECT_EQ(display_->options.subscreen_stretching, 0);
    ui::show_window(window_, ui::kShowMaximize);
    ASSERT_TRUE(ui::is_zoomed(window_));
    // The two slots are called with no picture between them: the change belongs to the bookkeeping
    // of an update and does not depend on drawing.
    display_->own_actions.start_update(display_);
    display_->own_actions.finish_update(display_);
    EXPECT_NE(display_->options.subscreen_stretching, 0);
    // The same update also records the client size of the maximised window.
    EXPECT_EQ(gl_->client_width, client().width());
    EXPECT_EQ(gl_->client_height, client().height());
}

} // namespace
