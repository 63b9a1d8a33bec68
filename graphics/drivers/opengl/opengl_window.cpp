/*
 * opengl_window.cpp - the windows of the OpenGL driver: the driver's own
 * window (output kind 1) and a window of the program (kind 2, whose
 * procedure the driver subclasses), their creation, move, title and
 * destruction, their messages, and the keyboard and mouse input they turn
 * into events of the graphics system.
 *
 * Every window of the class "TolvarWClassOGL" runs the driver window
 * procedure; a program window keeps its class and gets the subclass
 * procedure in front of its own. Both find their display by window
 * handle (find_display_by_window), so a message of a window that belongs
 * to no display (yet, or any more) only meets the default handling.
 * Window procedures run on the thread that made the window, inside its
 * message pump: the program's own loop, or pump_opengl_messages during an
 * update of a display that owns its window.
 *
 * A headless window draws into the pbuffer platform/gl keeps at the size
 * of its client area; an X11 window into its window surface.
 */
#include "opengl/opengl_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#include "attributes/driver.h"
#include "common/driver_window.h"
#include "database/driver_configs.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/input_events.h"
#include "update/redraw_requests.h"

namespace ui = platform::ui;
namespace pgl = platform::gl;
using platform::Handle;
using platform::kNullHandle;

namespace {

/* The class stays registered for the life of the process. */
std::atomic<bool> g_class_registered{false};

constexpr uint32_t OWN_WINDOW_WITH_FRAME =
    ui::kStyleOverlappedWindow | ui::kStyleClipChildren | ui::kStyleClipSiblings;  // 0x06CF0000
constexpr uint32_t OWN_WINDOW_WITHOUT_FRAME =
    ui::kStyleClipChildren | ui::kStyleClipSiblings | ui::kStyleCaption | ui::kStyleSysMenu;  // 0x06C80000
static_assert(OWN_WINDOW_WITH_FRAME == 0x06CF0000u && OWN_WINDOW_WITHOUT_FRAME == 0x06C80000u,
              "the styles of the own window");
constexpr size_t TITLE_AT_CREATION = 79;
constexpr size_t TITLE_BUFFER = 1024;                      // set_window_title's buffer, terminator included
constexpr uint32_t REFUSED_MOVE = ui::kPosNoMove | ui::kPosNoOwnerZOrder;  // 0x202

/* Modifier bits of keyboard events, from the keyboard state at the key. */
#define TT_OPENGL_KEY_MODIFIERS(X)                                  \
    X(MODIFIER_SHIFT, 0x100)           /* shift down */            \
    X(MODIFIER_CONTROL, 0x200)         /* control down */          \
    X(MODIFIER_NUM_LOCK, 0x400)        /* num lock toggled on */   \
    X(MODIFIER_ALT, 0x800)             /* alt down */              \
    X(MODIFIER_CAPS_LOCK, 0x1000)      /* caps lock toggled on */  \
    X(MODIFIER_SCROLL_LOCK, 0x2000)    /* scroll lock toggled on */ \
    X(MODIFIER_LEFT_SHIFT, 0x4000)                                 \
    X(MODIFIER_RIGHT_SHIFT, 0x8000)                                \
    X(MODIFIER_RIGHT_CONTROL, 0x10000)                             \
    X(MODIFIER_LEFT_CONTROL, 0x20000)                              \
    X(MODIFIER_RIGHT_ALT, 0x40000)                                 \
    X(MODIFIER_LEFT_ALT, 0x80000)
#define TT_OPENGL_DEFINE_WORD(name, value) constexpr int32_t name = value;
TT_OPENGL_KEY_MODIFIERS(TT_OPENGL_DEFINE_WORD)

/* Button bits of the pointer. */
#define TT_OPENGL_POINTER_BUTTONS(X) \
    X(BUTTON_LEFT, 0x1)              \
    X(BUTTON_RIGHT, 0x2)             \
    X(BUTTON_MIDDLE, 0x4)
TT_OPENGL_POINTER_BUTTONS(TT_OPENGL_DEFINE_WORD)

/* Key codes of the keys that type no character. */
#define TT_OPENGL_KEY_CODES(X)    \
    X(CODE_LEFT, 0x8001)          \
    X(CODE_UP, 0x8002)            \
    X(CODE_RIGHT, 0x8003)         \
    X(CODE_DOWN, 0x8004)          \
    X(CODE_KEYPAD_0, 0x8020)      /* keypad digits with num lock off: 0x8020..0x8029; also insert */ \
    X(CODE_END, 0x8021)           \
    X(CODE_PAGE_DOWN, 0x8023)     \
    X(CODE_HOME, 0x8027)          \
    X(CODE_PAGE_UP, 0x8029)       \
    X(CODE_F1, 0x8061)            /* F1..F16: 0x8061..0x8070 */ \
    X(CODE_DELETE, 127)
TT_OPENGL_KEY_CODES(TT_OPENGL_DEFINE_WORD)
#undef TT_OPENGL_DEFINE_WORD

#define TT_OPENGL_WORD_VALUE(name, value) value,
constexpr int32_t key_modifiers[] = {TT_OPENGL_KEY_MODIFIERS(TT_OPENGL_WORD_VALUE)};
constexpr int32_t pointer_buttons[] = {TT_OPENGL_POINTER_BUTTONS(TT_OPENGL_WORD_VALUE)};
#undef TT_OPENGL_WORD_VALUE
constexpr bool single_distinct_bits(const int32_t *words, size_t count)
{
    int32_t seen = 0;
    for (size_t i = 0; i < count; ++i) {
        if (words[i] == 0 || (words[i] & (words[i] - 1)) != 0 || (seen & words[i]) != 0)
            return false;
        seen |= words[i];
    }
    return true;
}
static_assert(single_distinct_bits(key_modifiers, sizeof key_modifiers / sizeof key_modifiers[0]),
              "each modifier is one bit with one name");
static_assert(single_distinct_bits(pointer_buttons, sizeof pointer_buttons / sizeof pointer_buttons[0]),
              "each button is one bit with one name");

bool switch_on(int32_t value) { return value != 0; }

tt_display *display_of(Handle window)
{
    return window ? find_display_by_window(static_cast<tt_window_handle>(window)) : nullptr;
}

bool register_window_class_once()
{
    if (g_class_registered.load())
        return true;
    ui::WindowClass cls;
    cls.name = OPENGL_WINDOW_CLASS;
    cls.style = ui::kClassGlobal | ui::kClassOwnDeviceContext | ui::kClassHorizontalRedraw |
                ui::kClassVerticalRedraw;  // 0x4023
    cls.proc = opengl_window_procedure;
    cls.icon = "TolvarIcon";
    cls.cursor = ui::kCursorArrow;
    cls.has_background = true;
    cls.background = 0xFFFFFF;  // white
    const platform::Status status = ui::register_class(cls);
    if (status != platform::Status::Ok && status != platform::Status::AlreadyExists)
        return false;
    g_class_registered.store(true);
    return true;
}

/* The outer rectangle of the own window from the display's requested
 * rectangle (screen pixels, y counted upwards) and the frame margins, in
 * top-down screen coordinates; remembered as the window's. */
void own_window_placement(const tt_display *display, tt_opengl_data *gl, int32_t out[4])
{
    gl->screen_height_minus_one = ui::get_system_metric(ui::kMetricScreenHeight) - 1;
    const float *e = display->geometry.extents;
    const int32_t left = static_cast<int32_t>(e[0]), right = static_cast<int32_t>(e[1]);
    const int32_t bottom = static_cast<int32_t>(e[2]), top = static_cast<int32_t>(e[3]);
    out[0] = left - gl->frame_margins[0];
    out[1] = gl->screen_height_minus_one - top - gl->frame_margins[2];
    out[2] = right - left + 1 + gl->frame_margins[0] + gl->frame_margins[1];
    out[3] = top - bottom + 1 + gl->frame_margins[2] + gl->frame_margins[3];
    gl->remembered_x = out[0];
    gl->remembered_y = out[1];
    gl->remembered_width = out[2];
    gl->remembered_height = out[3];
}

Handle create_own_window(tt_display *display, tt_opengl_data *gl)
{
    opengl_frame_margins(display, gl);
    int32_t place[4];
    own_window_placement(display, gl, place);
    gl->creation_width = place[2];
    gl->creation_height = place[3];
    std::string title = display->options.title ? display->options.title : "";
    if (title.size() > TITLE_AT_CREATION)
        title.resize(TITLE_AT_CREATION);
    ui::CreateParams params;
    params.class_name = OPENGL_WINDOW_CLASS;
    params.title = title;
    params.style = switch_on(display->options.border) ? OWN_WINDOW_WITH_FRAME : OWN_WINDOW_WITHOUT_FRAME;
    params.x = place[0];
    params.y = place[1];
    params.width = place[2];
    params.height = place[3];
    const Handle window = ui::create_window(params);
    if (!window)
        return kNullHandle;
    if (!display->temporary_window)
        ui::show_window(window, ui::kShowNormal);
    ui::update_window(window);
    gl->damaged[0] = gl->damaged[2] = 0;  // empty: right below left
    gl->damaged[1] = gl->damaged[3] = -1;
    return window;
}

/* The client height less one, read from the window now. */
int32_t client_last_line(tt_opengl_data *gl)
{
    platform::Rect client;
    if (gl->window && ui::get_client_rect(gl->window, client) == platform::Status::Ok)
        gl->client_last_line = client.height() - 1;
    return gl->client_last_line;
}

/* Keyboard modifier bits from the keyboard state. */
int32_t keyboard_modifiers(const ui::KeyboardState &state)
{
    auto down = [&](uint32_t key) { return (state[key] & ui::kKeyStateDown) != 0; };
    auto toggled = [&](uint32_t key) { return (state[key] & ui::kKeyStateToggled) != 0; };
    int32_t bits = 0;
    bits |= down(ui::kKeyShift) ? MODIFIER_SHIFT : 0;
    bits |= down(ui::kKeyControl) ? MODIFIER_CONTROL : 0;
    bits |= toggled(ui::kKeyNumLock) ? MODIFIER_NUM_LOCK : 0;
    bits |= down(ui::kKeyAlt) ? MODIFIER_ALT : 0;
    bits |= toggled(ui::kKeyCapsLock) ? MODIFIER_CAPS_LOCK : 0;
    bits |= toggled(ui::kKeyScrollLock) ? MODIFIER_SCROLL_LOCK : 0;
    bits |= down(ui::kKeyLeftShift) ? MODIFIER_LEFT_SHIFT : 0;
    bits |= down(ui::kKeyRightShift) ? MODIFIER_RIGHT_SHIFT : 0;
    bits |= down(ui::kKeyLeftControl) ? MODIFIER_LEFT_CONTROL : 0;
    bits |= down(ui::kKeyRightControl) ? MODIFIER_RIGHT_CONTROL : 0;
    bits |= down(ui::kKeyLeftAlt) ? MODIFIER_LEFT_ALT : 0;
    bits |= down(ui::kKeyRightAlt) ? MODIFIER_RIGHT_ALT : 0;
    return bits;
}

/* The aspect correction of a proposed size: kept and following sides. */
void keep_creation_aspect(const tt_opengl_data *gl, ui::WindowPos *pos)
{
    const double aspect = static_cast<double>(gl->creation_width) / gl->creation_height;
    const int32_t dw = std::abs(pos->width - gl->remembered_width);
    const int32_t dh = std::abs(pos->height - gl->remembered_height);
    const bool keep_width = dh == 0 || (dw != 0 && dw <= dh);
    const int32_t width = keep_width ? pos->width : static_cast<int32_t>(pos->height * aspect + 0.5);
    const int32_t height = keep_width ? static_cast<int32_t>(pos->width / aspect + 0.5) : pos->height;
    // A moved left or top edge: the opposite edge stays where it was.
    if (!(pos->flags & ui::kPosNoMove)) {
        if (pos->x != gl->remembered_x)
            pos->x = gl->remembered_x + gl->remembered_width - width;
        if (pos->y != gl->remembered_y)
            pos->y = gl->remembered_y + gl->remembered_height - height;
    }
    pos->width = width;
    pos->height = height;
}

/* Window position changing: answers true when it changed something. */
bool position_changing(tt_display *display, tt_opengl_data *gl, Handle window, ui::WindowPos *pos)
{
    if (!pos || ui::is_iconic(window) || ui::is_zoomed(window))
        return false;
    const bool sized = !(pos->flags & ui::kPosNoSize) &&
                       (pos->width != gl->remembered_width || pos->height != gl->remembered_height);
    if (!sized) {
        if (pos->flags & ui::kPosNoMove)
            return false;
        if (!switch_on(display->options.subscreen_moving)) {
            pos->flags |= REFUSED_MOVE;
            return true;
        }
        gl->remembered_x = pos->x;
        gl->remembered_y = pos->y;
        return true;
    }
    // Without a creation size there is no aspect ratio to keep.
    const bool aspect_lock = !switch_on(display->options.subscreen_stretching);
    if (aspect_lock && gl->creation_width > 0 && gl->creation_height > 0)
        keep_creation_aspect(gl, pos);
    gl->remembered_width = pos->width;
    gl->remembered_height = pos->height;
    if (!(pos->flags & ui::kPosNoMove)) {
        gl->remembered_x = pos->x;
        gl->remembered_y = pos->y;
    }
    return true;
}

/* The user closed a window of a display. Answers true when the message
 * was consumed. */
bool close_window(tt_display *display, tt_opengl_data *gl, Handle window)
{
    gl->device_lost = 1;
    if (switch_on(display->options.special_events) && !switch_on(display->options.disable_input)) {
        char name[256];
        format_window_name(name, sizeof name, display->driver_segment, "OPENGL",
                           static_cast<tt_window_handle>(window));
        TC_Queue_Special_Event("OpenGL:DeleteWindow", name);
    }
    // During an update the lost device is torn down when the update ends.
    if (display->picture_open)
        return false;
    tt_driver_actions &actions = display->own_actions;
    if (gl->context)
        pgl::make_current(gl->drawing_dc, gl->context);
    disable_driver(display);
    if (actions.destroy_window)
        actions.destroy_window(display);
    if (actions.stop_device)
        actions.stop_device(display);
    return true;
}

} // namespace

/* The frame around the client area of the own window: the thick frame
 * with "border", else the thin border; the caption above. */
void opengl_frame_margins(const tt_display *display, tt_opengl_data *gl)
{
    const bool frame = switch_on(display->options.border);
    const int32_t horizontal = ui::get_system_metric(frame ? ui::kMetricFrameWidth : ui::kMetricBorderWidth);
    const int32_t vertical = ui::get_system_metric(frame ? ui::kMetricFrameHeight : ui::kMetricBorderHeight);
    gl->frame_margins[0] = gl->frame_margins[1] = horizontal;
    gl->frame_margins[3] = vertical;
    gl->frame_margins[2] = vertical + ui::get_system_metric(ui::kMetricCaptionHeight);
}

bool opengl_register_window_class() { return register_window_class_once(); }

/* ---- paint, input and the pump ---- */

namespace {

/* Maps the display's palette into the system palette through the
 * window's DC, the palette selected for the time of it; with `repaint`
 * the whole window is invalidated and updated. False without a palette. */
bool realize_window_palette(tt_opengl_data *gl, Handle window, bool repaint)
{
    if (!gl->palette || !gl->gdi_dc)
        return false;
    const Handle previous = platform::gdi::select_palette(gl->gdi_dc, gl->palette, false);
    platform::gdi::realize_palette(gl->gdi_dc);
    if (repaint) {
        ui::invalidate_rect(window, nullptr, false);
        ui::update_window(window);
    }
    platform::gdi::select_palette(gl->gdi_dc, previous, false);
    return true;
}

} // namespace


void paint_opengl_window(Handle window, tt_opengl_data *gl, bool own_window, bool invalidate)
{
    tt_display *display = gl->display;
    if (gl->resized) {
        gl->resized = 0;
        if (!ui::is_iconic(window) && (own_window || ui::is_window_visible(window))) {
            client_last_line(gl);
            request_window_redraw(display);
        }
    }
    ui::PaintInfo info;
    if (ui::begin_paint(window, info) != platform::Status::Ok)
        return;
    ui::end_paint(window, info);
    const platform::Rect &p = info.paint;
    if (p.left == 0 && p.top == 0 && p.right == 0 && p.bottom == 0)
        return;
    platform::Rect client;
    ui::get_client_rect(window, client);
    const int32_t height = client.height();
    request_area_redraw(display, p.left, p.right - 1, height - p.bottom - 1, height - p.top - 1);
    if (invalidate)
        ui::invalidate_rect(window, &p, false);
}

void map_opengl_key(uint32_t key, tt_opengl_data *gl, intptr_t key_data)
{
    tt_display *display = gl->display;
    if (!display || !display->driver)
        return;
    const ui::KeyboardState state = ui::get_keyboard_state();
    const int32_t modifiers = keyboard_modifiers(state);
    int32_t code = 0;
    switch (key) {
    case ui::kKeyTab:
    case ui::kKeyReturn:
    case ui::kKeyEscape:
    case ui::kKeySpace:
        code = static_cast<int32_t>(key);
        break;
    case ui::kKeyPageUp: code = CODE_PAGE_UP; break;
    case ui::kKeyPageDown: code = CODE_PAGE_DOWN; break;
    case ui::kKeyEnd: code = CODE_END; break;
    case ui::kKeyHome: code = CODE_HOME; break;
    case ui::kKeyLeft: code = CODE_LEFT; break;
    case ui::kKeyUp: code = CODE_UP; break;
    case ui::kKeyRight: code = CODE_RIGHT; break;
    case ui::kKeyDown: code = CODE_DOWN; break;
    case ui::kKeyInsert: code = CODE_KEYPAD_0; break;
    case ui::kKeyDelete: code = CODE_DELETE; break;
    default:
        if (key >= ui::kKeyNumpad0 && key <= ui::kKeyNumpad0 + 9) {
            const int32_t digit = static_cast<int32_t>(key - ui::kKeyNumpad0);
            code = (modifiers & MODIFIER_NUM_LOCK) ? '0' + digit : CODE_KEYPAD_0 + digit;
        } else if (key >= ui::kKeyF1 && key <= ui::kKeyF1 + 15) {
            code = CODE_F1 + static_cast<int32_t>(key - ui::kKeyF1);
        } else {
            const uint32_t scan = (static_cast<uint32_t>(key_data) >> 16) & 0xFFu;
            char typed = 0;
            if (ui::key_to_char(key, scan, state, typed) != 1 || typed == 0)
                return;
            code = static_cast<uint8_t>(typed);
        }
        break;
    }
    queue_keyboard_event(display->driver, code, modifiers);
}

void track_opengl_mouse(uint32_t message, intptr_t position, tt_opengl_data *gl)
{
    switch (message) {
    case ui::kMsgLeftButtonDown: gl->buttons |= BUTTON_LEFT; break;
    case ui::kMsgLeftButtonUp: gl->buttons &= ~BUTTON_LEFT; break;
    case ui::kMsgRightButtonDown: gl->buttons |= BUTTON_RIGHT; break;
    case ui::kMsgRightButtonUp: gl->buttons &= ~BUTTON_RIGHT; break;
    case ui::kMsgMiddleButtonDown: gl->buttons |= BUTTON_MIDDLE; break;
    case ui::kMsgMiddleButtonUp: gl->buttons &= ~BUTTON_MIDDLE; break;
    default: break;
    }
    // The position's words are signed: a drag outside the client area
    // gives negative values, not values near 65535.
    gl->pointer_x = ui::param_x(position);
    gl->pointer_y = client_last_line(gl) - ui::param_y(position);
    record_location_event(gl->display, gl->buttons, gl->pointer_x, gl->pointer_y);
    gl->location_queued = 1;
}

void pump_opengl_messages(tt_opengl_data *gl)
{
    if (gl)
        gl->location_queued = 0;
    ui::Message message;
    while (ui::peek_message(message, kNullHandle, 0, 0, ui::kPeekNoRemove)) {
        // A quit message belongs to the program's own loop: it stays.
        if (message.message == ui::kMsgQuit)
            break;
        if (!ui::get_message(message))
            break;
        ui::translate_message(message);
        ui::dispatch_message(message);
    }
}

intptr_t opengl_window_procedure(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    tt_display *display = display_of(window);
    tt_opengl_data *gl = opengl_data(display);
    if (!gl || gl->window != window)
        return ui::default_window_proc(window, message, wparam, lparam);
    switch (message) {
    case ui::kMsgPaint:
        if (!gl->resized)
            paint_opengl_window(window, gl, true, false);
        break;
    case ui::kMsgSize:
        if (wparam != ui::kSizeMinimized) {
            gl->client_last_line = ui::param_y(lparam) - 1;
            subscreen_resized(display, ui::param_x(lparam) - 1, ui::param_y(lparam) - 1);
        }
        break;
    case ui::kMsgClose:
        if (close_window(display, gl, window))
            return 0;
        break;
    case ui::kMsgWindowPosChanging:
        if (position_changing(display, gl, window, reinterpret_cast<ui::WindowPos *>(lparam)))
            return 0;
        break;
    case ui::kMsgKeyDown:
        map_opengl_key(static_cast<uint32_t>(wparam), gl, lparam);
        return 0;
    case ui::kMsgMouseMove:
    case ui::kMsgLeftButtonDown:
    case ui::kMsgLeftButtonUp:
    case ui::kMsgRightButtonDown:
    case ui::kMsgRightButtonUp:
    case ui::kMsgMiddleButtonDown:
    case ui::kMsgMiddleButtonUp:
        track_opengl_mouse(message, lparam, gl);
        return 0;
    case ui::kMsgQueryNewPalette:
        return realize_window_palette(gl, window, true) ? 1 : 0;
    case ui::kMsgPaletteChanged:
        if (static_cast<Handle>(wparam) != window)
            realize_window_palette(gl, window, false);
        return 0;
    case ui::kMsgEraseBackground:
        return 1;
    default:
        break;
    }
    return ui::default_window_proc(window, message, wparam, lparam);
}

intptr_t opengl_subclass_procedure(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    tt_display *display = display_of(window);
    tt_opengl_data *gl = opengl_data(display);
    if (!gl || gl->window != window || !gl->previous_window_procedure)
        return ui::default_window_proc(window, message, wparam, lparam);
    const auto previous = reinterpret_cast<ui::WindowProc>(gl->previous_window_procedure);
    switch (message) {
    case ui::kMsgSize:
        gl->resized = 1;
        break;
    case ui::kMsgPaint:
        paint_opengl_window(window, gl, false, true);
        break;
    case ui::kMsgQueryNewPalette:
        if (realize_window_palette(gl, window, true))
            return 1;
        break;
    case ui::kMsgPaletteChanged:
        if (static_cast<Handle>(wparam) != window)
            realize_window_palette(gl, window, false);
        break;
    case ui::kMsgEraseBackground:
        return 1;
    default:
        break;
    }
    return ui::call_window_proc(previous, window, message, wparam, lparam);
}

/* ---- the window actions ---- */

tt_window_handle opengl_create_own_window(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return 0;
    if (!opengl_register_window_class()) {
        disable_driver(display);
        return 0;
    }
    reset_opengl_data(display);
    Handle window = kNullHandle;
    if (gl->output_kind == OPENGL_NO_WINDOW) {
        window = create_own_window(display, gl);
    } else if (gl->output_kind == OPENGL_APPLICATION_WINDOW) {
        window = static_cast<Handle>(display->options.use_window_id);
        if (!ui::is_window(window))
            window = kNullHandle;
    }
    if (!window || pgl::initialize() != platform::Status::Ok) {
        if (window && gl->output_kind == OPENGL_NO_WINDOW)
            ui::destroy_window(window);
        disable_driver(display);
        return 0;
    }
    gl->window = window;
    client_last_line(gl);
    platform::Rect client;
    ui::get_client_rect(window, client);
    gl->window_width = gl->client_width = client.width();
    gl->window_height = gl->client_height = client.height();
    auto give_up = [&] {
        release_opengl_context(display);
        if (gl->output_kind == OPENGL_NO_WINDOW)
            ui::destroy_window(window);
        gl->window = kNullHandle;
        disable_driver(display);
        return tt_window_handle{0};
    };
    if (!probe_opengl_support(display))
        return give_up();
    const bool bitmap = gl->output_kind == OPENGL_APPLICATION_WINDOW && opengl_software_row(gl) &&
                        switch_on(display->options.double_buffering);
    if (bitmap) {
        // A software renderer draws the picture into a section and copies
        // it to the window when it is shown.
        const Handle reference = platform::gdi::get_dc(window);
        const bool made = open_bitmap_surface(display, reference, client.width(), client.height());
        if (reference)
            platform::gdi::release_dc(window, reference);
        if (!made)
            return give_up();
        gl->double_buffered = 0;
        display->device.double_buffering = 1;
    } else {
        // A drawable left with a format by an earlier display of the window
        // is forgotten, so that the choice starts afresh.
        Handle drawable = pgl::window_drawable(window);
        if (drawable && pgl::get_pixel_format(drawable) != 0) {
            pgl::destroy_drawable(drawable);
            drawable = pgl::window_drawable(window);
        }
        if (!drawable)
            return give_up();
        gl->window_dc = gl->drawing_dc = drawable;
        int format = 0;
        if (gl->caps.wgl_pixel_format && !driver_config_bit(gl->config, XBIT_FORCE_OLD_CHOOSE_PIXEL_FORMAT))
            format = choose_pixel_format_arb(display);
        if (!format)
            format = choose_pixel_format_pfd(display);
        if (!format)
            return give_up();
        pgl::FormatDescriptor described;
        if (pgl::describe_format(format, described) == platform::Status::Ok &&
            (described.flags & pgl::kFormatNeedPalette)) {
            gl->gdi_dc = platform::gdi::get_dc(window);
            create_opengl_palette(gl, format);
        }
    }
    gl->context = pgl::create_context(gl->drawing_dc);
    if (!gl->context || pgl::make_current(gl->drawing_dc, gl->context) != platform::Status::Ok)
        return give_up();
    init_opengl_defaults(display);
    if (gl->output_kind == OPENGL_APPLICATION_WINDOW && !(opengl_debug_word(display) & OPENGL_OPTION_HANDS_OFF))
        gl->previous_window_procedure =
            reinterpret_cast<intptr_t>(ui::set_window_proc(window, opengl_subclass_procedure));
    return window;
}

void opengl_destroy_own_window(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl || !gl->window)
        return;
    const Handle window = gl->window;
    if (gl->output_kind == OPENGL_APPLICATION_WINDOW && gl->previous_window_procedure && ui::is_window(window) &&
        ui::get_window_proc(window) == opengl_subclass_procedure)
        ui::set_window_proc(window, reinterpret_cast<ui::WindowProc>(gl->previous_window_procedure));
    gl->previous_window_procedure = 0;
    if (gl->bitmap_rendering || gl->palette || gl->gdi_dc)
        release_opengl_context(display);
    gl->window = kNullHandle;
    if (gl->drawing_dc)
        pgl::destroy_drawable(gl->drawing_dc);
    gl->window_dc = gl->drawing_dc = kNullHandle;
    if (gl->output_kind == OPENGL_NO_WINDOW && ui::is_window(window))
        ui::destroy_window(window);
}

namespace {

int32_t opengl_move_window(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return 0;
    for (int32_t &value : gl->viewport)
        value = OPENGL_UNKNOWN_INT;
    if (!gl->window || !ui::is_window(gl->window))
        return 0;
    if (ui::is_iconic(gl->window) || ui::is_zoomed(gl->window))
        return 0;
    if (gl->output_kind != OPENGL_NO_WINDOW)
        return 0;
    int32_t place[4];
    own_window_placement(display, gl, place);
    ui::move_window(gl->window, place[0], place[1], place[2], place[3], true);
    return 0;
}

int32_t opengl_set_window_title(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl || !gl->window)
        return 0;
    // At most 1023 characters: the buffer the title is copied into holds
    // 1024 bytes with its terminator.
    char buffer[TITLE_BUFFER];
    const size_t stored = display->options.title && display->options.title_length > 0
                              ? static_cast<size_t>(display->options.title_length)
                              : 0;
    const size_t length = std::min(stored, TITLE_BUFFER - 1);
    std::copy(display->options.title, display->options.title + length, buffer);
    buffer[length] = '\0';
    ui::set_window_text(gl->window, buffer);
    return 0;
}

int32_t opengl_get_location_event(tt_display *display, float *x, float *y, int32_t *buttons)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return 0;
    pump_opengl_messages(gl);
    gl = opengl_data(display);  // a close during the pump may have stopped the device
    if (!gl || gl->location_queued)
        return 0;
    *buttons = gl->buttons;
    *x = window_coordinate(gl->pointer_x, display->geometry.pixel_size[0]);
    *y = window_coordinate(gl->pointer_y, display->geometry.pixel_size[1]);
    return 1;
}

int32_t opengl_get_keyboard_event(tt_display *display, int32_t *, int32_t *)
{
    if (tt_opengl_data *gl = opengl_data(display))
        pump_opengl_messages(gl);
    return 0;
}

} // namespace

void opengl_install_window_actions(tt_driver_actions *actions)
{
    actions->move_window = opengl_move_window;
    actions->set_window_title = opengl_set_window_title;
    actions->get_location_event = opengl_get_location_event;
    actions->get_keyboard_event = opengl_get_keyboard_event;
}
