/*
 * msw_input.cpp - the GDI driver's window procedures, its keyboard and
 * mouse input, the paint handler and the message pump.
 *
 * The own window (class "TolvarWClassMSW") runs msw_window_procedure; an
 * application window handed in with "use window id" is subclassed with
 * msw_subclass_procedure, which looks only at sizing, painting, focus and
 * palette messages and passes everything on to the application's own
 * procedure. Keys and mouse messages become keyboard and location events
 * of the core at once, inside the procedure; the event slots
 * get_location_event and get_keyboard_event only pump.
 *
 * Relies on platform/ui (the pump, keyboard state, key translation, window
 * geometry), the core's event queue (update/input_events.h,
 * TC_Queue_Special_Event) and redraw requests, and the device side of the
 * driver for palettes and the back buffer.
 *
 * A window procedure may close the display: a close message outside an
 * update stops the device, which frees the driver data. Every routine
 * here therefore reads the driver data again through the display after
 * anything that may have dispatched a message, and stops when it is gone.
 */
#include "msw/msw_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/driver_window.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"
#include "runtime/errors.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/input_events.h"
#include "update/redraw_requests.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;
using platform::Handle;
using platform::kNullHandle;
using platform::Rect;

namespace {

/* Modifier flags sent with each key: "down" keys test the high bit of the
 * keyboard state, toggles its low bit. */
#define TT_MSW_KEY_MODIFIERS(X)                                         \
    X(MSW_MODIFIER_SHIFT, 0x100, ui::kKeyShift, false)                  \
    X(MSW_MODIFIER_CONTROL, 0x200, ui::kKeyControl, false)              \
    X(MSW_MODIFIER_NUM_LOCK, 0x400, ui::kKeyNumLock, true)              \
    X(MSW_MODIFIER_ALT, 0x800, ui::kKeyAlt, false)                      \
    X(MSW_MODIFIER_CAPS_LOCK, 0x1000, ui::kKeyCapsLock, true)           \
    X(MSW_MODIFIER_SCROLL_LOCK, 0x2000, ui::kKeyScrollLock, true)       \
    X(MSW_MODIFIER_LEFT_SHIFT, 0x4000, ui::kKeyLeftShift, false)        \
    X(MSW_MODIFIER_RIGHT_SHIFT, 0x8000, ui::kKeyRightShift, false)      \
    X(MSW_MODIFIER_RIGHT_CONTROL, 0x10000, ui::kKeyRightControl, false) \
    X(MSW_MODIFIER_LEFT_CONTROL, 0x20000, ui::kKeyLeftControl, false)   \
    X(MSW_MODIFIER_RIGHT_ALT, 0x40000, ui::kKeyRightAlt, false)         \
    X(MSW_MODIFIER_LEFT_ALT, 0x80000, ui::kKeyLeftAlt, false)
#define TT_MSW_MODIFIER_WORD(name, value, key, toggle) constexpr int32_t name = value;
TT_MSW_KEY_MODIFIERS(TT_MSW_MODIFIER_WORD)
#undef TT_MSW_MODIFIER_WORD

struct modifier_key {
    int32_t flag;
    uint32_t key;
    bool toggle;
};
#define TT_MSW_MODIFIER_ROW(name, value, key, toggle) {value, key, toggle},
constexpr modifier_key modifier_keys[] = {TT_MSW_KEY_MODIFIERS(TT_MSW_MODIFIER_ROW)};
#undef TT_MSW_MODIFIER_ROW

constexpr bool distinct_single_bits()
{
    int32_t seen = 0;
    for (const modifier_key &m : modifier_keys) {
        if (m.flag == 0 || (m.flag & (m.flag - 1)) != 0 || (seen & m.flag) != 0)
            return false;
        seen |= m.flag;
    }
    return true;
}
static_assert(distinct_single_bits(), "each modifier is one bit with one name");

/* Codes of the keys that type no character, delivered as they are. */
#define TT_MSW_KEY_CODES(X)                    \
    X(ui::kKeyTab, 9)                          \
    X(ui::kKeyReturn, 13)                      \
    X(ui::kKeyEscape, 27)                      \
    X(ui::kKeySpace, 32)                       \
    X(ui::kKeyPageUp, 0x8029)                  \
    X(ui::kKeyPageDown, 0x8023)                \
    X(ui::kKeyEnd, 0x8021)                     \
    X(ui::kKeyHome, 0x8027)                    \
    X(ui::kKeyLeft, 0x8001)                    \
    X(ui::kKeyUp, 0x8002)                      \
    X(ui::kKeyRight, 0x8003)                   \
    X(ui::kKeyDown, 0x8004)                    \
    X(ui::kKeyInsert, 0x8020)                  \
    X(ui::kKeyDelete, 127)
struct key_code {
    uint32_t key;
    int32_t code;
};
#define TT_MSW_KEY_ROW(key, code) {key, code},
constexpr key_code fixed_key_codes[] = {TT_MSW_KEY_CODES(TT_MSW_KEY_ROW)};
#undef TT_MSW_KEY_ROW

/* Keypad digits with Num Lock off and the function keys are offsets of
 * their key codes. */
constexpr int32_t KEYPAD_OFFSET = 0x7FC0;    // keypad 0 (96) gives 0x8020
constexpr int32_t FUNCTION_OFFSET = 0x7FF1;  // F1 (112) gives 0x8061
constexpr uint32_t FUNCTION_KEYS = 16;

/* Mouse button bits of the button state. */
constexpr int32_t MSW_BUTTON_LEFT = 0x1;
constexpr int32_t MSW_BUTTON_RIGHT = 0x2;
constexpr int32_t MSW_BUTTON_MIDDLE = 0x4;

/* The system-menu command of the "&About..." item. */
constexpr uintptr_t ABOUT_COMMAND = 104;

/* Margins around a damaged paint rectangle, in pixels. */
constexpr int32_t DAMAGE_MARGIN = 25;
constexpr int32_t DAMAGE_MARGIN_RIGHT = 24;

bool switch_on(int32_t value) { return value != 0; }

bool rect_empty_words(const Rect &r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

bool rect_inside(const Rect &inner, const Rect &outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

/* The client height less one, read from the window now: the last line
 * GDI y counts from. The drawing's own last line is left alone, since a
 * message may arrive in the middle of a picture. */
int32_t client_last_line(const tt_msw_data *msw, Handle window)
{
    Rect client;
    if (window && ui::get_client_rect(window, client) == platform::Status::Ok && client.height() > 0)
        return client.height() - 1;
    return msw->last_line;
}

/* The modifier flags of a keyboard state. */
int32_t keyboard_modifiers(const ui::KeyboardState &state)
{
    int32_t flags = 0;
    for (const modifier_key &m : modifier_keys) {
        const uint8_t bits = state[m.key];
        if (m.toggle ? (bits & ui::kKeyStateToggled) : (bits & ui::kKeyStateDown))
            flags |= m.flag;
    }
    return flags;
}

/* Queues the event of a key pressed on the display's window. */
void key_event(tt_display *display, uint32_t key, intptr_t key_data)
{
    if (!display || !display->driver)
        return;
    const ui::KeyboardState state = ui::get_keyboard_state();
    const int32_t modifiers = keyboard_modifiers(state);
    const int32_t code = msw_key_code(key, static_cast<uint32_t>(key_data), state);
    if (code != 0)
        queue_keyboard_event(display->driver, code, modifiers);
}

/* A mouse message: the button bits follow the message, the position is
 * read signed (a captured drag outside the client area is negative) and
 * counted upwards from the bottom client row. */
void mouse_event(tt_display *display, tt_msw_data *msw, Handle window, uint32_t message, intptr_t position)
{
    switch (message) {
    case ui::kMsgLeftButtonDown: msw->button_state |= MSW_BUTTON_LEFT; break;
    case ui::kMsgLeftButtonUp: msw->button_state &= ~MSW_BUTTON_LEFT; break;
    case ui::kMsgRightButtonDown: msw->button_state |= MSW_BUTTON_RIGHT; break;
    case ui::kMsgRightButtonUp: msw->button_state &= ~MSW_BUTTON_RIGHT; break;
    case ui::kMsgMiddleButtonDown: msw->button_state |= MSW_BUTTON_MIDDLE; break;
    case ui::kMsgMiddleButtonUp: msw->button_state &= ~MSW_BUTTON_MIDDLE; break;
    default: break;
    }
    msw->mouse_x = ui::param_x(position);
    msw->mouse_y = client_last_line(msw, window) - ui::param_y(position);
    record_location_event(display, msw->button_state, msw->mouse_x, msw->mouse_y);
    // The record may be gone if queuing the event ran code that closed the
    // display.
    if ((msw = msw_data(display)) != nullptr)
        msw->no_location_pending = -1;
}

/* The paint handler of both procedures. */
void paint(tt_display *display, tt_msw_data *msw, Handle window, bool forced, bool reinvalidate)
{
    ui::PaintInfo info;
    if (ui::begin_paint(window, info) != platform::Status::Ok)
        return;
    ui::end_paint(window, info);
    const Rect painted = info.paint;
    const int32_t last = client_last_line(msw, window);

    auto whole_window = [&] {
        Rect client;
        if (ui::get_client_rect(window, client) == platform::Status::Ok)
            msw->dirty = client;
        request_window_redraw(display);
    };
    auto area = [&] {
        request_area_redraw(display, painted.left - DAMAGE_MARGIN, painted.right + DAMAGE_MARGIN_RIGHT,
                            last - painted.bottom - DAMAGE_MARGIN, last - painted.top + DAMAGE_MARGIN);
    };

    if (msw->window_resized) {
        msw->window_resized = 0;
        if (!ui::is_iconic(window) && (forced || ui::is_window_visible(window)))
            whole_window();
        return;
    }
    if (msw->double_buffering) {
        if (display->picture_open) {
            if (!rect_inside(painted, msw->dirty)) {
                msw->dirty = msw->dirty.empty() ? painted : platform::rect_union(msw->dirty, painted);
                area();
            }
        } else if (msw->picture_complete && msw->back_dc) {
            Handle front = msw->front_dc;
            const bool fetched = !msw->keep_dc || !front;
            if (fetched)
                front = gdi::get_dc(window);
            if (front) {
                gdi::bit_blt(front, painted.left, painted.top, painted.width(), painted.height(), msw->back_dc,
                             painted.left, painted.top, gdi::kSrcCopy);
                if (fetched)
                    gdi::release_dc(window, front);
            }
        } else {
            whole_window();
        }
    } else if (rect_empty_words(painted)) {
        request_window_redraw(display);
    } else {
        area();
    }
    if (reinvalidate)
        ui::invalidate_rect(window, &painted, false);
}

/* WM_WINDOWPOSCHANGING of the own window. Sizes are counted as the
 * driver keeps them, the outer size less one. Answers true when the
 * proposal was changed. */
bool position_changing(tt_display *display, tt_msw_data *msw, Handle window, ui::WindowPos *pos)
{
    if (!pos || ui::is_iconic(window) || ui::is_zoomed(window))
        return false;
    const int32_t width = pos->width - 1, height = pos->height - 1;
    const bool same_size = (pos->flags & ui::kPosNoSize) ||
                           (width == msw->current_size[0] && height == msw->current_size[1]);
    if (!switch_on(display->options.subscreen_moving) && same_size) {
        pos->flags |= ui::kPosNoMove | ui::kPosNoOwnerZOrder;
        return true;
    }
    if (switch_on(display->options.subscreen_stretching) || (pos->flags & ui::kPosNoSize) || pos->width <= 0 ||
        same_size)
        return false;
    // A window made one pixel wide or high has no aspect ratio to keep.
    const int32_t cw = msw->creation_size[0], ch = msw->creation_size[1];
    if (cw < 1 || ch < 1)
        return false;
    const int32_t dx = width - msw->current_size[0], dy = height - msw->current_size[1];
    int32_t new_width = width, new_height = height;
    if ((std::abs(dx) <= std::abs(dy) && dx != 0) || dy == 0) {
        new_height = static_cast<int32_t>(std::lround(static_cast<double>(ch) * width / cw));
        if (pos->y != msw->position[1])
            pos->y += height - new_height;
    } else {
        new_width = static_cast<int32_t>(std::lround(static_cast<double>(cw) * height / ch));
        if (pos->x != msw->position[0])
            pos->x += width - new_width;
    }
    pos->width = new_width + 1;
    pos->height = new_height + 1;
    msw->current_size[0] = new_width;
    msw->current_size[1] = new_height;
    msw->picture_complete = 0;
    return true;
}

/* WM_CLOSE of the own window. Answers true when the message is consumed
 * (the picture of a running update is finished before the display
 * closes, so the window must stay until then). */
bool close_window(tt_display *display, tt_msw_data *msw, Handle window)
{
    msw->window_closed = 255;
    if (switch_on(display->options.special_events) && !switch_on(display->options.disable_input)) {
        char name[256];
        format_window_name(name, sizeof name, display->driver_segment, "MSW", static_cast<tt_window_handle>(window));
        TC_Queue_Special_Event("MSW:DeleteWindow", name);
    }
    if (display->picture_open)
        return true;
    msw_close_display(display);
    return false;
}

bool handler_defined(TC_Error_Handler handler)
{
    if (!_TOLVAR)
        return false;
    for (tt_object_header *o = _TOLVAR->error_handlers; o; o = o->next)
        if (reinterpret_cast<tt_error_handler_record *>(o)->function == handler)
            return true;
    return false;
}

/* The "&About..." item: the version banner through the built-in error
 * handler, defined for the call when the program removed it. */
void print_version()
{
    const bool defined = handler_defined(default_error_handler);
    if (!defined)
        TC_Define_Error_Handler(default_error_handler);
    TC_Print_Version();
    if (!defined)
        TC_UnDefine_Error_Handler(default_error_handler);
}

/* The message handling of the own window; `handled` false passes the
 * message on to the default procedure. */
intptr_t own_message(tt_display *display, tt_msw_data *msw, Handle window, uint32_t message, uintptr_t wparam,
                     intptr_t lparam, bool &handled)
{
    handled = false;
    switch (message) {
    case ui::kMsgSize:
        msw->window_resized = -1;
        break;
    case ui::kMsgSetFocus:
        msw->foreground = 255;
        break;
    case ui::kMsgKillFocus:
        msw->foreground = 0;
        break;
    case ui::kMsgPaint:
        msw_realize_palette(display, msw, !msw->foreground, false, false);
        paint(display, msw, window, true, false);
        break;
    case ui::kMsgClose:
        handled = close_window(display, msw, window);
        return 0;
    case ui::kMsgEraseBackground:
        handled = true;
        return 1;
    case ui::kMsgWindowPosChanging:
        handled = position_changing(display, msw, window, reinterpret_cast<ui::WindowPos *>(lparam));
        return 0;
    case ui::kMsgWindowPosChanged:
        if (const auto *pos = reinterpret_cast<const ui::WindowPos *>(lparam)) {
            int32_t *place = msw->size_move ? msw->pending_position : msw->position;
            int32_t *size = msw->size_move ? msw->pending_size : msw->current_size;
            place[0] = pos->x;
            place[1] = pos->y;
            size[0] = pos->width - 1;
            size[1] = pos->height - 1;
        }
        break;
    case ui::kMsgKeyDown:
        key_event(display, static_cast<uint32_t>(wparam), lparam);
        break;
    case ui::kMsgSysCommand:
        if (wparam == ABOUT_COMMAND) {
            print_version();
            handled = true;
            return 0;
        }
        if (wparam == ui::kSysCommandKeyMenu && !switch_on(display->options.control_area))
            key_event(display, ui::kKeyF10, static_cast<intptr_t>(ui::key_scan_code(ui::kKeyF10) << 16));
        break;
    case ui::kMsgMouseMove:
    case ui::kMsgLeftButtonDown:
    case ui::kMsgLeftButtonUp:
    case ui::kMsgRightButtonDown:
    case ui::kMsgRightButtonUp:
    case ui::kMsgMiddleButtonDown:
    case ui::kMsgMiddleButtonUp:
        mouse_event(display, msw, window, message, lparam);
        break;
    case ui::kMsgEnterSizeMove:
        msw->size_move = -1;
        // A loop that reports no new place leaves the window where it was.
        std::copy(msw->position, msw->position + 2, msw->pending_position);
        std::copy(msw->current_size, msw->current_size + 2, msw->pending_size);
        break;
    case ui::kMsgExitSizeMove:
        std::copy(msw->pending_position, msw->pending_position + 2, msw->position);
        std::copy(msw->pending_size, msw->pending_size + 2, msw->current_size);
        msw->size_move = 0;
        break;
    case ui::kMsgQueryNewPalette:
        handled = true;
        if (msw->foreground)
            return 1;
        return msw_realize_palette(display, msw, false, true, true);
    case ui::kMsgPaletteChanged:
        if (static_cast<Handle>(wparam) != window && !(msw_debug_word(display) & MSW_DEBUG_NO_PAINT_POST)) {
            msw_realize_palette(display, msw, true, true, true);
            ui::invalidate_rect(window, nullptr, false);
        }
        break;
    default:
        break;
    }
    return 0;
}

/* Reads the driver data again and marks the procedure as returned. */
void leave_procedure(tt_display *display)
{
    if (tt_msw_data *msw = msw_data(display))
        msw->outside_window_procedure = -1;
}

} // namespace

int32_t msw_key_code(uint32_t key, uint32_t key_data, const ui::KeyboardState &state)
{
    for (const key_code &k : fixed_key_codes)
        if (k.key == key)
            return k.code;
    if (key >= ui::kKeyNumpad0 && key <= ui::kKeyNumpad0 + 9) {
        if (state[ui::kKeyNumLock] & ui::kKeyStateToggled)
            return '0' + static_cast<int32_t>(key - ui::kKeyNumpad0);
        return static_cast<int32_t>(key) + KEYPAD_OFFSET;
    }
    if (key >= ui::kKeyF1 && key < ui::kKeyF1 + FUNCTION_KEYS)
        return static_cast<int32_t>(key) + FUNCTION_OFFSET;
    char typed = 0;
    const uint32_t scan = (key_data >> 16) & 0xFFu;
    if (ui::key_to_char(key, scan, state, typed) != 1 || typed == 0)
        return 0;
    return static_cast<uint8_t>(typed);
}

void msw_close_display(tt_display *display)
{
    disable_driver(display);
    if (display->own_actions.destroy_window)
        display->own_actions.destroy_window(display);
    if (display->own_actions.stop_device)
        display->own_actions.stop_device(display);
}

intptr_t msw_window_procedure(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    tt_display *display = find_display_by_window(static_cast<tt_window_handle>(window));
    tt_msw_data *msw = msw_data(display);
    if (!msw || msw->window != window)
        return ui::default_window_proc(window, message, wparam, lparam);
    msw->outside_window_procedure = 0;
    bool handled = false;
    const intptr_t answer = own_message(display, msw, window, message, wparam, lparam, handled);
    if (handled) {
        leave_procedure(display);
        return answer;
    }
    const intptr_t result = ui::default_window_proc(window, message, wparam, lparam);
    leave_procedure(display);
    return result;
}

intptr_t msw_subclass_procedure(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    tt_display *display = find_display_by_window(static_cast<tt_window_handle>(window));
    tt_msw_data *msw = msw_data(display);
    if (!msw || msw->window != window || !msw->saved_window_procedure)
        return ui::default_window_proc(window, message, wparam, lparam);
    const auto previous = reinterpret_cast<ui::WindowProc>(msw->saved_window_procedure);
    msw->outside_window_procedure = 0;
    intptr_t answer = 0;
    bool consumed = false;
    switch (message) {
    case ui::kMsgSize:
        msw->window_resized = -1;
        break;
    case ui::kMsgSetFocus:
        msw->foreground = 255;
        break;
    case ui::kMsgKillFocus:
        msw->foreground = 0;
        break;
    case ui::kMsgPaint:
        paint(display, msw, window, false, true);
        break;
    case ui::kMsgEraseBackground:
        answer = 1;
        consumed = true;
        break;
    case ui::kMsgQueryNewPalette:
        answer = msw_realize_palette(display, msw, false, true, true);
        consumed = answer != 0;
        break;
    case ui::kMsgPaletteChanged:
        if (static_cast<Handle>(wparam) != window && !(msw_debug_word(display) & MSW_DEBUG_NO_PAINT_POST)) {
            msw_realize_palette(display, msw, false, true, true);
            ui::invalidate_rect(window, nullptr, true);
        }
        break;
    default:
        break;
    }
    if (!consumed)
        answer = ui::call_window_proc(previous, window, message, wparam, lparam);
    leave_procedure(display);
    return answer;
}

tt_msw_data *msw_pump_messages(tt_display *display)
{
    tt_msw_data *msw = msw_data(display);
    if (!msw || !msw->outside_window_procedure)
        return msw;
    msw->no_location_pending = 0;
    ui::Message message;
    while (ui::peek_message(message, kNullHandle, 0, 0, ui::kPeekNoRemove)) {
        if (!ui::get_message(message)) {
            // The quit belongs to the program's own loop: put it back for
            // that loop to find.
            ui::post_quit_message(static_cast<int32_t>(message.wparam));
            break;
        }
        ui::translate_message(message);
        ui::dispatch_message(message);
        // A close handled by the dispatch may have stopped the device.
        if ((msw = msw_data(display)) == nullptr)
            return nullptr;
    }
    return msw;
}

namespace {

int32_t msw_get_location_event(tt_display *display, float *x, float *y, int32_t *buttons)
{
    tt_msw_data *msw = msw_pump_messages(display);
    if (!msw || msw->no_location_pending)
        return 0;
    if (buttons)
        *buttons = msw->button_state;
    if (x)
        *x = window_coordinate(msw->mouse_x, display->geometry.pixel_size[0]);
    if (y)
        *y = window_coordinate(msw->mouse_y, display->geometry.pixel_size[1]);
    return -1;
}

int32_t msw_get_keyboard_event(tt_display *display, int32_t *, int32_t *)
{
    msw_pump_messages(display);
    return 0;
}

} // namespace

void msw_install_input_actions(tt_driver_actions *actions)
{
    actions->get_location_event = msw_get_location_event;
    actions->get_keyboard_event = msw_get_keyboard_event;
}
