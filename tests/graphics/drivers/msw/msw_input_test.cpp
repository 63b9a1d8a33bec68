// The GDI driver's window procedures on the headless back end: keys and
// mouse input injected as the user would give them, the aspect kept while
// an edge is dragged, the message pump of the event slots and of an
// update, and a window closed by the user inside and outside an update.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "attributes/driver.h"
#include "msw/msw_internal.h"
#include "msw_window_picture.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"
#include "runtime/errors.h"
#include "runtime/events.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"
#include "update/input_events.h"

namespace ui = platform::ui;
using platform::Handle;

namespace {

// Injects keys, mouse input, resizes, closes and paints into a driver window on the headless back
// end, then runs the driver's message pump and reads the outcome from the display, the window or
// the core's event queue. Opening a window builds a segment, starts its driver and updates once;
// input counts only after a pump or an update has handled it. The fixture lends the driver an
// array of key enables, which has to be taken back before the driver goes. Tests that close the
// window keep the handle in a variable of their own and then look at the display alone.
class MswInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the back end is chosen, so that no window of an earlier test is
        // open at the switch.
        TC_Reset_System();
        ASSERT_EQ(ui::select_backend(ui::Backend::Headless), platform::Status::Ok);
        ui::set_keyboard_state(ui::KeyboardState{});
        // With every key enabled, a key missing from the queue was dropped by the window procedure
        // and not by the enables.
        enables_.fill(1);
    }
    void TearDown() override
    {
        // The enables belong to the fixture, so the driver's pointer to them is cleared before the
        // reset ends the driver.
        forget_driver();
        TC_Reset_System();
        ui::set_keyboard_state(ui::KeyboardState{});
        // Nothing of one test reaches the next one's queue.
        ui::Message message;
        while (ui::peek_message(message, platform::kNullHandle, 0, 0, ui::kPeekRemove)) {
        }
    }

    /* Starts "?driver/msw/<name>" with `options` and its first update. */
    tt_display *open(const std::string &name, const std::string &options)
    {
        path_ = "?driver/msw/" + name;
        TC_Open_Segment(path_.c_str());
        TC_Set_Driver_Options("no update interrupts");
        TC_Set_Driver_Options(options.c_str());
        TC_Set_Color("window=white");
        TC_Close_Segment();
        // The lookup comes before the update, since an instance starts when it is first looked
        // for.
        driver_ = find_started_driver(path_.c_str());
        TC_Update_Display();
        EXPECT_NE(driver_, nullptr);
        display_ = driver_ ? driver_->display : nullptr;
        // The private data and the window are cached here for the tests. A closed window leaves
        // driver_private null, so from then on the tests ask the display and not these copies.
        msw_ = msw_data(display_);
        EXPECT_NE(msw_, nullptr);
        window_ = msw_ ? msw_->window : platform::kNullHandle;
        EXPECT_TRUE(ui::is_window(window_));
        // Pointing the driver at the fixture's own array enables the keys without any call through
        // the scene.
        if (driver_)
            driver_->in_force.key_enables = enables_.data();
        return display_;
    }

    /* Takes the test's key enables back before the driver may go. */
    void forget_driver()
    {
        // Safe to repeat: once the driver is forgotten, a second call, such as the one from the
        // teardown, does nothing.
        if (driver_)
            driver_->in_force.key_enables = nullptr;
        driver_ = nullptr;
    }

    /* Runs the pump the way the core's keyboard poll does. */
    void pump() { display_->own_actions.get_keyboard_event(display_, nullptr, nullptr); }

    // Lists the key and modifiers of each queued button event, oldest first. The list is read in
    // place and nothing is taken off, so keys from several pumps add up within a test.
    static std::vector<std::pair<int32_t, int32_t>> keys_queued()
    {
        std::vector<std::pair<int32_t, int32_t>> keys;
        for (tt_object_header *e = _TOLVAR->event_head; e; e = e->next)
            if (e->type == TYPE_BUTTON_EVENT) {
                // The queue links plain object headers, so the type is checked before the cast to
                // the fuller record.
                auto *button = reinterpret_cast<tt_button_event *>(e);
                keys.emplace_back(button->key, button->modifiers);
            }
        return keys;
    }
    static std::vector<std::pair<std::string, std::string>> special_events_queued()
    {
        std::vector<std::pair<std::string, std::string>> events;
        for (tt_object_header *e = _TOLVAR->event_head; e; e = e->next)
            if (e->type == TYPE_SPECIAL_EVENT) {
                auto *special = reinterpret_cast<tt_special_event *>(e);
                // The strings are built from their stored lengths, without relying on a closing
                // zero.
                events.emplace_back(std::string(special->type.text, static_cast<size_t>(special->type.length)),
                                    std::string(special->value.text, static_cast<size_t>(special->value.length)));
            }
        return events;
    }

    // The client area is the base for mouse positions and injected sizes; the outer rectangle,
    // border included, is the base for moves and the kept aspect.
    platform::Rect client() const
    {
        platform::Rect r;
        ui::get_client_rect(window_, r);
        return r;
    }
    platform::Rect outer() const
    {
        platform::Rect r;
        ui::get_window_rect(window_, r);
        return r;
    }

    std::string path_;
    tt_driver *driver_ = nullptr;
    tt_display *display_ = nullptr;
    tt_msw_data *msw_ = nullptr;
    Handle window_ = platform::kNullHandle;
    std::array<int32_t, DRIVER_KEY_COUNT> enables_{};
};

/* ---- keys ---- */

TEST(MswKeyCodes, EveryKeyOfTheTableGivesItsCode)
{
    ui::KeyboardState none{};
    ui::KeyboardState num_lock{};
    // The toggled state, not the pressed one, is what turns the numeric pad's keys into digits.
    num_lock[ui::kKeyNumLock] = ui::kKeyStateToggled;
    struct row {
        uint32_t key;
        const ui::KeyboardState *state;
        int32_t code;
    };
    // Function keys count up from 0x8061, so F10 is 0x8061 + 9 = 0x806A and F16 is 0x8070, while
    // F17 gives 0, no key. Without num lock the pad's 7 gives the same 0x8027 as Home; with it,
    // the character 7. A shift key alone gives 0.
    const row rows[] = {
        {ui::kKeyTab, &none, 9},           {ui::kKeyReturn, &none, 13},      {ui::kKeyEscape, &none, 27},
        {ui::kKeySpace, &none, 32},        {ui::kKeyPageUp, &none, 0x8029},  {ui::kKeyPageDown, &none, 0x8023},
        {ui::kKeyEnd, &none, 0x8021},      {ui::kKeyHome, &none, 0x8027},    {ui::kKeyLeft, &none, 0x8001},
        {ui::kKeyUp, &none, 0x8002},       {ui::kKeyRight, &none, 0x8003},   {ui::kKeyDown, &none, 0x8004},
        {ui::kKeyInsert, &none, 0x8020},   {ui::kKeyDelete, &none, 127},
        {ui::kKeyNumpad0, &none, 0x8020},  {ui::kKeyNumpad0 + 7, &none, 0x8027},
        {ui::kKeyNumpad0 + 9, &none, 0x8029}, {ui::kKeyNumpad0 + 7, &num_lock, '7'},
        {ui::kKeyNumpad0, &num_lock, '0'}, {ui::kKeyF1, &none, 0x8061},      {ui::kKeyF10, &none, 0x806A},
        {ui::kKeyF1 + 15, &none, 0x8070},  {ui::kKeyF1 + 16, &none, 0},      {ui::kKeyA, &none, 'a'},
        {ui::kKeyShift, &none, 0},
    };
    // The scan code is shifted by 16 because a key message carries it in bits 16 to 23 of its
    // lparam.
    for (const row &r : rows)
        EXPECT_EQ(msw_key_code(r.key, ui::key_scan_code(r.key) << 16, *r.state), r.code) << "key " << r.key;
}

TEST_F(MswInputTest, F10NumpadSevenAndLeftShiftArriveWithTheirCodesAndFlags)
{
    ASSERT_NE(open("keys", "subscreen=(-0.5,0.5,-0.5,0.5), no control area"), nullptr);
    // F10 is a system key: its release asks for the menu, which a window
    // without a control area turns into the key.
    ui::inject_key(window_, ui::kKeyF10, true);
    // The release matters as much as the press here, because the menu request that becomes the key
    // follows from it.
    ui::inject_key(window_, ui::kKeyF10, false);
    ui::inject_key(window_, ui::kKeyNumpad0 + 7, true);
    ui::inject_key(window_, ui::kKeyNumpad0 + 7, false);
    // Left shift stays down while the letter is pressed and is not released afterwards; the
    // teardown clears the keyboard state for the next test.
    ui::inject_key(window_, ui::kKeyLeftShift, true);
    ui::inject_key(window_, ui::kKeyA, true);
    pump();
    const std::vector<std::pair<int32_t, int32_t>> keys = keys_queued();
    // Seven injected strokes leave three events: the releases and the shift key add none.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], std::make_pair(0x806A, 0));
    EXPECT_EQ(keys[1], std::make_pair(0x8027, 0));
    // The shift key itself types nothing; the letter carries both flags.
    EXPECT_EQ(keys.back(), std::make_pair(static_cast<int32_t>('A'), 0x100 | 0x4000));
}

// The counterpart of the test above: the same two strokes, with the control area as the one
// difference, leave the queue empty.
TEST_F(MswInputTest, F10OnAWindowWithAControlAreaIsTheMenuNotAKey)
{
    ASSERT_NE(open("menu", "subscreen=(-0.5,0.5,-0.5,0.5), control area"), nullptr);
    ui::inject_key(window_, ui::kKeyF10, true);
    ui::inject_key(window_, ui::kKeyF10, false);
    pump();
    EXPECT_TRUE(keys_queued().empty());
}

/* ---- mouse ---- */

TEST_F(MswInputTest, ClicksAreWindowCoordinatesCountedUpFromTheBottomRow)
{
    // This subscreen of the headless desktop is 641 pixels wide.
    ASSERT_NE(open("mouse", "subscreen=(-1,0.2665,-0.5,0.5)"), nullptr);
    // An odd width has a middle pixel: 640 steps span -1 to 1, so pixel 320 falls on 2 * 320 / 640
    // - 1 = 0.
    ASSERT_EQ(client().width(), 641);
    ASSERT_EQ(display_->geometry.pixel_size[0], 641);
    const int32_t height = client().height();
    struct row {
        platform::Point at;
        float x, y;
    };
    const row rows[] = {{{0, 150}, -1.0f, 0.0f}, {{640, 150}, 1.0f, 0.0f}, {{320, height - 1}, 0.0f, -1.0f}};
    for (const row &r : rows) {
        ui::inject_mouse_button(window_, ui::MouseButton::Left, true, r.at);
        ui::inject_mouse_button(window_, ui::MouseButton::Left, false, r.at);
        pump();
        EXPECT_EQ(msw_->mouse_x, r.at.x);
        // Window messages count lines down from the top, the driver up from the bottom, so the
        // last line, height - 1, becomes 0.
        EXPECT_EQ(msw_->mouse_y, height - 1 - r.at.y);
        EXPECT_NEAR(driver_->locater_x, r.x, 1e-3) << r.at.x;
        if (r.y != 0.0f) {
            EXPECT_FLOAT_EQ(driver_->locater_y, r.y);
        }
    }
    // The slot reports the position when no mouse message came meanwhile.
    float x = 0, y = 0;
    // The odd starting value shows that the slot writes the button state itself; 0 then means that
    // the last button was released.
    int32_t buttons = -1;
    // The answer -1 says a position was given: the bottom line of the last click, hence y = -1.
    EXPECT_EQ(display_->own_actions.get_location_event(display_, &x, &y, &buttons), -1);
    EXPECT_EQ(buttons, 0);
    EXPECT_FLOAT_EQ(y, -1.0f);
}

TEST_F(MswInputTest, ACapturedDragLeftOfTheWindowIsNegative)
{
    ASSERT_NE(open("drag", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    // The press captures the mouse, which is why the move outside the window still arrives.
    ui::inject_mouse_button(window_, ui::MouseButton::Left, true, {10, 10});
    // Both values are negative, so a position unpacked as unsigned would land far to the right and
    // below instead.
    ui::inject_mouse_move(window_, {-7, -3});
    pump();
    EXPECT_EQ(msw_->mouse_x, -7);
    // Three lines above the top gives height - 1 + 3, beyond the top line.
    EXPECT_EQ(msw_->mouse_y, client().height() - 1 + 3);
    EXPECT_EQ(msw_->button_state, 1);
    // The pixel position keeps its overshoot, but the locater is held to the window's range, -1 at
    // the left and 1 at the top.
    EXPECT_FLOAT_EQ(driver_->locater_x, -1.0f);
    EXPECT_FLOAT_EQ(driver_->locater_y, 1.0f);
    EXPECT_EQ(static_cast<uint32_t>(driver_->locater_kind), LOCATION_STILL_DOWN);
}

/* ---- sizing ---- */

TEST_F(MswInputTest, DraggingTheBottomEdgeChangesTheWidthToKeepTheCreationAspect)
{
    // The window is stretched in height alone, so any change in width comes from the driver's
    // correction.
    ASSERT_NE(open("aspect", "subscreen=(-0.5,0.5,-0.5,0.5), border, no subscreen stretching"), nullptr);
    const platform::Rect before = outer();
    const int32_t cw = msw_->creation_size[0], ch = msw_->creation_size[1];
    // The creation size is the outer size less one in each direction, that is the distance between
    // the first and last pixel.
    ASSERT_EQ(cw, before.width() - 1);
    ASSERT_EQ(ch, before.height() - 1);
    ui::inject_resize(window_, client().width(), client().height() + 60);
    pump();
    const platform::Rect after = outer();
    EXPECT_EQ(after.height(), before.height() + 60);
    // The ratio is taken between distances, and the one is added back at the end. With a creation
    // size of 300 by 200 and a new height of 261, the width is 300 * 260 / 200 + 1 = 391.
    const int32_t expected = static_cast<int32_t>(std::lround(double(cw) * (after.height() - 1) / ch)) + 1;
    EXPECT_EQ(after.width(), expected);
    EXPECT_GT(after.width(), before.width());
    // The correction moves the right edge; the top left corner stays where it was.
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(msw_->current_size[0], after.width() - 1);
    // Once the drag is over, the flag that marks one in progress has to be down again.
    EXPECT_EQ(msw_->size_move, 0);
}

TEST_F(MswInputTest, AOnePixelWindowIsNotCorrected)
{
    ASSERT_NE(open("tiny", "subscreen=(-0.5,0.5,-0.5,0.5), border, no subscreen stretching"), nullptr);
    // A window made one pixel wide keeps no aspect: a creation width of 0.
    msw_->creation_size[0] = 0;
    const platform::Rect before = outer();
    // Both directions change by amounts that break the old ratio, so any correction would show in
    // the outer size. With a creation width of 0 the ratio would force the width towards nothing.
    ui::inject_resize(window_, client().width() + 30, client().height() + 10);
    pump();
    const platform::Rect after = outer();
    EXPECT_EQ(after.width(), before.width() + 30);
    EXPECT_EQ(after.height(), before.height() + 10);
}

TEST_F(MswInputTest, APlainMoveIsRefusedWithoutSubscreenMoving)
{
    ASSERT_NE(open("move", "subscreen=(-0.5,0.5,-0.5,0.5), border, no subscreen moving"), nullptr);
    const platform::Rect before = outer();
    // The size is passed unchanged, which makes this a move and nothing else; the driver turns it
    // down by keeping the old position.
    ui::set_window_pos(window_, before.left + 10, before.top + 10, before.width(), before.height(), ui::kPosNoZOrder);
    EXPECT_EQ(outer(), before);
}

/* ---- the pump ---- */

TEST_F(MswInputTest, AQuitPostedBeforeThePumpStillEndsTheProgramsLoop)
{
    ASSERT_NE(open("quit", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    ui::inject_mouse_move(window_, {3, 4});
    ui::post_quit_message(7);
    pump();
    EXPECT_EQ(msw_->mouse_x, 3) << "the input before it was handled";
    // The program's own loop, after the driver pumped, finds the quit.
    ui::Message message;
    bool quit = false;
    // The bound of 100 ends the test with a failure, not a hang, when the quit has been swallowed.
    for (int loops = 0; loops < 100 && ui::peek_message(message, platform::kNullHandle, 0, 0, ui::kPeekRemove); ++loops) {
        if (message.message == ui::kMsgQuit) {
            quit = true;
            break;
        }
        ui::dispatch_message(message);
    }
    EXPECT_TRUE(quit);
    // The exit code given when posting has to survive the detour through the driver's pump.
    EXPECT_EQ(message.wparam, 7u);
}

/* ---- closing ---- */

TEST_F(MswInputTest, ClosingOutsideAnUpdateInsideGetLocationEventStopsThePumpSafely)
{
    ASSERT_NE(open("close", "subscreen=(-0.5,0.5,-0.5,0.5), special events"), nullptr);
    char name[256];
    // The expected name is built while the window is still open, because the display loses its
    // private data with the close.
    format_window_name(name, sizeof name, display_->driver_segment, "MSW", static_cast<tt_window_handle>(window_));
    const Handle window = window_;
    // The close is queued ahead of the mouse move and the key, so the pump meets them after the
    // private data is gone and has to stop without touching it.
    ui::inject_close(window);
    // Input queued behind the close is for a window that is gone.
    ui::inject_mouse_move(window, {5, 5});
    ui::inject_key(window, ui::kKeyA, true);
    float x = 0, y = 0;
    int32_t buttons = 0;
    // The answer 0 means no position, unlike the -1 of a living window.
    EXPECT_EQ(display_->own_actions.get_location_event(display_, &x, &y, &buttons), 0);
    EXPECT_EQ(display_->driver_private, nullptr);
    EXPECT_FALSE(ui::is_window(window));
    const auto specials = special_events_queued();
    // Exactly one event is queued although input followed the close, and its value names the
    // window that went.
    ASSERT_EQ(specials.size(), 1u);
    EXPECT_EQ(specials[0].first, "MSW:DeleteWindow");
    EXPECT_EQ(specials[0].second, name);
    // The dead display answers nothing more.
    EXPECT_EQ(display_->own_actions.get_location_event(display_, &x, &y, &buttons), 0);
    // A later update still walks the segment whose window is gone and has to pass over it.
    TC_Update_Display();
}

// The closing itself is the same as with the option; just the event is left out.
TEST_F(MswInputTest, WithoutSpecialEventsAClosedWindowQueuesNoEvent)
{
    ASSERT_NE(open("quiet", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    ui::inject_close(window_);
    pump();
    EXPECT_EQ(display_->driver_private, nullptr);
    EXPECT_TRUE(special_events_queued().empty());
}

TEST_F(MswInputTest, ClosingDuringAnUpdateFreesTheDisplayOnlyAfterThePicture)
{
    ASSERT_NE(open("during", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    // Inside an update the close only marks the window.
    display_->picture_open = -1;
    ui::inject_close(window_);
    // The pump returns the private data as long as it lives, so getting the same pointer back
    // shows that the close was put off.
    ASSERT_EQ(msw_pump_messages(display_), msw_);
    EXPECT_EQ(msw_->window_closed, 255);
    EXPECT_TRUE(ui::is_window(window_));
    EXPECT_EQ(display_->driver_private, msw_);
    // The flag set by hand is lowered again before the reset takes the display down.
    display_->picture_open = 0;
    forget_driver();

    // A whole update with the close waiting: the picture is finished, then
    // the display closes.
    TC_Reset_System();
    ASSERT_NE(open("during2", "subscreen=(-0.5,0.5,-0.5,0.5)"), nullptr);
    const Handle window = window_;
    ui::inject_close(window);
    TC_Open_Segment(path_.c_str());
    // The new window colour gives the update something to draw, so that a picture is really in
    // progress when the close is handled.
    TC_Set_Color("window=red");
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_EQ(display_->driver_private, nullptr);
    EXPECT_FALSE(ui::is_window(window));
    TC_Update_Display();
}

/* ---- the system menu ---- */

bool handler_listed(TC_Error_Handler handler)
{
    // Walks the list of handler records and compares function pointers, so a handler counts as
    // listed whatever its place.
    for (tt_object_header *o = _TOLVAR->error_handlers; o; o = o->next)
        if (reinterpret_cast<tt_error_handler_record *>(o)->function == handler)
            return true;
    return false;
}

TEST_F(MswInputTest, TheAboutItemLeavesTheProgramsErrorHandlersAsTheyWere)
{
    ASSERT_NE(open("about", "subscreen=(-0.5,0.5,-0.5,0.5), control area"), nullptr);
    const std::vector<ui::MenuItem> menu = ui::get_system_menu(window_);
    ASSERT_EQ(menu.size(), 2u);
    // Command 104 is the number that the injected menu choice below has to match.
    EXPECT_EQ(menu[1].command, 104u);
    EXPECT_EQ(menu[1].text, "&About...");
    // The order matters: the first round needs the default handler still listed, and the second
    // removes it. Between them they show that the item neither drops a handler that was there nor
    // leaves one behind.
    for (const bool listed : {true, false}) {
        if (!listed)
            TC_UnDefine_Error_Handler(default_error_handler);
        ASSERT_EQ(handler_listed(default_error_handler), listed);
        ASSERT_EQ(ui::inject_system_menu_command(window_, 104), platform::Status::Ok);
        pump();
        EXPECT_EQ(handler_listed(default_error_handler), listed);
        EXPECT_TRUE(ui::is_window(window_)) << "the item closes nothing";
    }
}

/* ---- painting ---- */

TEST_F(MswInputTest, AnExposedAreaIsCopiedBackFromTheFinishedPictureWithDoubleBuffering)
{
    ASSERT_NE(open("paint", "subscreen=(-0.5,0.5,-0.5,0.5), double buffering"), nullptr);
    TC_Open_Segment(path_.c_str());
    TC_Set_Color("window=red");
    TC_Close_Segment();
    TC_Update_Display();
    ASSERT_NE(msw_->double_buffering, 0);
    // The paint may copy from the buffer only when a finished picture is in it, so this is
    // confirmed before the window is spoiled.
    ASSERT_NE(msw_->picture_complete, 0);
    EXPECT_EQ(read_window(window_).at(20, 20), 0xFF0000u);
    // Something else covered a corner of the window...
    namespace gdi = platform::gdi;
    // Drawing through the window's own context goes past the driver, so its stored picture stays
    // red while the window turns white.
    const Handle dc = gdi::get_dc(window_);
    gdi::select_object(dc, gdi::stock_object(gdi::Stock::WhiteBrush));
    gdi::select_object(dc, gdi::stock_object(gdi::Stock::NullPen));
    // Right and bottom edges are left out, and with a null pen GDI fills one pixel less again, so
    // 41 ends the white at pixel 39. That matches the exposed rectangle, whose edge of 40 is also
    // exclusive.
    gdi::rectangle(dc, 10, 10, 41, 41);
    gdi::flush();
    gdi::release_dc(window_, dc);
    ASSERT_EQ(read_window(window_).at(20, 20), 0xFFFFFFu);
    // ... and is gone again: the paint copies the picture back, no update.
    ui::inject_expose(window_, platform::Rect{10, 10, 40, 40});
    pump();
    const picture after = read_window(window_);
    save_png(after, "msw_exposed_and_repainted.png");
    EXPECT_EQ(after.at(20, 20), 0xFF0000u);
    // Pixel 39 is the last one of the exposed area, so the copy is checked right up to its far
    // corner.
    EXPECT_EQ(after.at(39, 39), 0xFF0000u);
}

/* ---- the application's window ---- */

int g_program_messages = 0;
// Counts each message that reaches the program before passing it on, so the test can tell what the
// driver kept for itself.
intptr_t program_procedure(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    ++g_program_messages;
    return ui::default_window_proc(window, message, wparam, lparam);
}

TEST_F(MswInputTest, AnApplicationWindowIsSubclassedAndGetsItsMessagesBack)
{
    ui::WindowClass cls;
    cls.name = "MSW test program window";
    cls.proc = program_procedure;
    const platform::Status registered = ui::register_class(cls);
    // A class stays registered for the life of the process, so a repeated run finds it there and
    // goes on.
    ASSERT_TRUE(registered == platform::Status::Ok || registered == platform::Status::AlreadyExists);
    ui::CreateParams params;
    params.class_name = cls.name;
    params.style = ui::kStyleOverlappedWindow | ui::kStyleVisible;
    params.x = params.y = 10;
    params.width = 320;
    params.height = 240;
    const Handle program = ui::create_window(params);
    ASSERT_TRUE(ui::is_window(program));
    // The handle is given to the driver as a decimal number within the options text.
    ASSERT_NE(open("program", "use window id = " + std::to_string(program)), nullptr);
    EXPECT_EQ(ui::get_window_proc(program), msw_subclass_procedure);
    // Creating the window and opening the driver send messages of their own, so the count starts
    // after both.
    g_program_messages = 0;
    // Erasing is the driver's; a key goes on to the program.
    EXPECT_EQ(ui::send_message(program, ui::kMsgEraseBackground, 0, 0), 1);
    EXPECT_EQ(g_program_messages, 0);
    ui::send_message(program, ui::kMsgKeyDown, ui::kKeyA, 0);
    EXPECT_EQ(g_program_messages, 1);
    EXPECT_TRUE(keys_queued().empty()) << "keys of the program's window are the program's";
    // The segment is deleted here and not in the teardown, because the program's window has to
    // outlive the driver for the next check.
    forget_driver();
    TC_Delete_Segment(path_.c_str());
    TC_Update_Display();
    // Without the old procedure back in place, the program's window would go on calling into a
    // driver that has ended.
    EXPECT_EQ(ui::get_window_proc(program), program_procedure);
    // The window belongs to the program, so the test destroys it; the driver just borrowed it.
    ui::destroy_window(program);
}

} // namespace

