/*
 * ui.h - windows, window classes, the per-thread message queue and pump,
 * paint bookkeeping, system metrics and input injection.
 *
 * This is the window layer the display drivers, the viewer and the tests
 * draw and pick through. A window is a small-integer handle (see
 * platform/base/handle_table.h) owned by the thread that created it; every
 * window procedure runs on that thread, inside its message pump.
 *
 * Two back ends, chosen once per process on first use: the headless one (a
 * virtual desktop of 1024 by 768 pixels, the default) and the Xlib one, used
 * when the DISPLAY environment variable is set. Tests may force the headless
 * back end with select_backend() before any other call.
 *
 * Coordinates: screen and client coordinates grow right and down; a top-level
 * window's rectangle is in screen coordinates, a child window's in its
 * parent's client coordinates. The window rectangle includes a notional frame
 * derived from the style (caption, thick frame, border), so the client area
 * is the window rectangle less the frame on each side.
 *
 * Message retrieval order on one thread: messages sent from other threads,
 * posted messages, injected or native input, the quit message, paint, then
 * timers. A paint message is generated while a visible window of the thread
 * has a non-empty update area; its handler validates the area through
 * begin_paint (or the default procedure does). An area invalidated again
 * while the window's paint message is being handled - or left unvalidated by
 * the handler - is held back until the queue is next found empty, so a
 * "while peek: dispatch" loop always ends.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/base/status.h"
#include "platform/ui/keys.h"

namespace platform::ui {

/* ---- messages ------------------------------------------------------------ */

enum MessageId : uint32_t {
    kMsgNull = 0,
    kMsgCreate = 1,          // lparam: const CreateParams *; answer -1 refuses creation
    kMsgDestroy = 2,
    kMsgMove = 3,            // lparam: client origin (pack_point), in parent/screen coordinates
    kMsgSize = 4,            // wparam: SizeKind; lparam: client width and height (pack_point)
    kMsgSetFocus = 5,        // wparam: window that lost the focus (0 for none)
    kMsgKillFocus = 6,       // wparam: window that gets the focus (0 for none)
    kMsgPaint = 7,
    kMsgClose = 8,           // default: destroy_window
    kMsgQuit = 9,            // wparam: exit code; never dispatched
    kMsgEraseBackground = 10, // non-zero answer: background handled
    kMsgShowWindow = 11,     // wparam: 1 shown, 0 hidden
    kMsgWindowPosChanging = 12, // lparam: WindowPos * the procedure may change
    kMsgWindowPosChanged = 13,  // lparam: const WindowPos *; default sends size and move
    kMsgEnterSizeMove = 14,
    kMsgExitSizeMove = 15,
    kMsgQueryNewPalette = 16,
    kMsgPaletteChanged = 17, // wparam: the window whose palette changed
    kMsgSysCommand = 18,     // wparam: SysCommand
    kMsgTimer = 19,          // wparam: timer id
    kMsgEnable = 20,         // wparam: 1 enabled, 0 disabled (sent after the change)
    kMsgSetText = 21,        // lparam: const char * (UTF-8); default: stores the window text, answers 1
    kMsgGetMinMaxInfo = 22,  // lparam: MinMaxInfo * the procedure may change; sent before a user resize
    kMsgSetFont = 23,        // wparam: font (a GDI handle, 0: the system font); lparam: 1 to redraw
    kMsgGetFont = 24,        // answers the font set with kMsgSetFont (0 when none)
    kMsgMouseActivate = 25,  // wparam: the top-level window; answers a MouseActivate; sent before a button press
    kMsgMouseLeave = 26,     // the pointer left the window's client area (not into a child of it)

    kMsgKeyFirst = 0x40,
    kMsgKeyDown = 0x40,      // wparam: key code; lparam: repeat count (bits 0-15),
    kMsgKeyUp = 0x41,        //   scan code (16-23), previous state (30), transition (31)
    kMsgChar = 0x42,         // wparam: a UTF-16 unit of the character typed; lparam as the key message
    kMsgSysKeyDown = 0x43,   // alt combinations and F10
    kMsgSysKeyUp = 0x44,
    kMsgKeyLast = 0x44,

    kMsgMouseFirst = 0x60,
    kMsgMouseMove = 0x60,    // wparam: MouseFlags; lparam: client position (pack_point)
    kMsgLeftButtonDown = 0x61,
    kMsgLeftButtonUp = 0x62,
    kMsgRightButtonDown = 0x63,
    kMsgRightButtonUp = 0x64,
    kMsgMiddleButtonDown = 0x65,
    kMsgMiddleButtonUp = 0x66,
    kMsgMouseWheel = 0x67,   // wparam: MouseFlags, and the signed turn (120 a notch) in bits 16-31;
                             //   lparam: client position (pack_point)
    kMsgMouseLast = 0x67,

    kMsgUser = 0x1000,       // first message number free for programs
};

/* Answers to kMsgMouseActivate: whether the press activates the window's
 * top-level window, and whether the press itself is then dropped. */
enum MouseActivate : intptr_t {
    kMouseActivate = 1,
    kMouseActivateAndEat = 2,
    kMouseNoActivate = 3,
    kMouseNoActivateAndEat = 4,
};

/* lparam of kMsgGetMinMaxInfo: the smallest and largest outer size the user
 * may drag the window to. The layer fills in no limits (0 and the screen's
 * size); a procedure narrows them. */
struct MinMaxInfo {
    Size min_track;
    Size max_track;
};

/* wparam of kMsgSize. */
enum SizeKind : uint32_t { kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2 };

/* wparam of kMsgSysCommand. */
enum SysCommand : uint32_t {
    kSysCommandClose = 1,
    kSysCommandMinimize = 2,
    kSysCommandMaximize = 3,
    kSysCommandRestore = 4,
    kSysCommandKeyMenu = 5, // the menu key (F10 or alt alone) was released
};

/* wparam bits of mouse messages: buttons and modifiers down at the time. */
enum MouseFlags : uint32_t {
    kMouseLeft = 0x1,
    kMouseRight = 0x2,
    kMouseShift = 0x4,
    kMouseControl = 0x8,
    kMouseMiddle = 0x10,
};

/* Packs two 16-bit coordinates into an lparam (x low, y high) and unpacks
 * them as signed values. */
constexpr intptr_t pack_point(int32_t x, int32_t y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFFu) |
                                 ((static_cast<uint32_t>(y) & 0xFFFFu) << 16));
}
constexpr int32_t param_x(intptr_t l) { return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFFu); }
constexpr int32_t param_y(intptr_t l) { return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFFu); }

struct Message {
    Handle window = kNullHandle;
    uint32_t message = kMsgNull;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    uint32_t time = 0; // tick_count() when the message was queued
    Point cursor;      // cursor position in screen coordinates at that time
    // Key-down messages: the character the key typed (a Unicode code
    // point) in the display's own keyboard layout or input method, as the
    // X server translated it; 0 when the back end has none to give
    // (translate_message then uses the standard US layout of
    // keyboard.cpp).
    uint32_t character = 0;
};

/* A window procedure. Runs on the window's thread; its answer is the result
 * of send_message / dispatch_message. */
using WindowProc = intptr_t (*)(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* The default handling of every message: close destroys the window, paint
 * validates, erase background answers 1, window-position-changed sends size
 * and move, the system commands close, minimise, maximise and restore act,
 * releasing F10 or alt sends kSysCommandKeyMenu; everything else answers 0. */
intptr_t default_window_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* Calls proc with the message directly (on the calling thread). Answers 0
 * when proc is null. */
intptr_t call_window_proc(WindowProc proc, Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* ---- window classes -------------------------------------------------------- */

using Instance = uintptr_t; // identifies the module that registered a class or made a window

enum ClassStyle : uint32_t {
    kClassVerticalRedraw = 0x1,   // repaint the whole client area when the height changes
    kClassHorizontalRedraw = 0x2, // ... when the width changes
    kClassOwnDeviceContext = 0x20,
    kClassGlobal = 0x4000,
};

enum Cursor : uint32_t { kCursorNone = 0, kCursorArrow = 1, kCursorCross = 2, kCursorWait = 3 };

struct WindowClass {
    std::string name;        // compared exactly; non-empty
    uint32_t style = 0;      // ClassStyle bits
    WindowProc proc = nullptr;
    Instance instance = 0;
    std::string icon;        // resource name of the icon, empty for none
    Cursor cursor = kCursorArrow;
    bool has_background = false;
    ColorRef background = 0; // background colour when has_background
};

/* Registers a class. InvalidArgument for an empty name or a null procedure,
 * AlreadyExists when the name is taken. Classes live until unregistered. */
Status register_class(const WindowClass &cls);

/* Removes a class. NotFound when it is not registered, AccessDenied while a
 * window of the class exists. */
Status unregister_class(std::string_view name);

/* Copies a registered class into out; NotFound when there is none. */
Status get_class_info(std::string_view name, WindowClass &out);

/* ---- windows --------------------------------------------------------------- */

enum WindowStyle : uint32_t {
    kStyleOverlapped = 0x00000000,
    kStyleMaximizeBox = 0x00010000,
    kStyleTabStop = 0x00010000,   // child windows: the tab key stops here (shares the bit)
    kStyleMinimizeBox = 0x00020000,
    kStyleGroup = 0x00020000,     // child windows: first control of a group (shares the bit)
    kStyleThickFrame = 0x00040000,
    kStyleSysMenu = 0x00080000,
    kStyleHScroll = 0x00100000,
    kStyleVScroll = 0x00200000,
    kStyleDialogFrame = 0x00400000,
    kStyleBorder = 0x00800000,
    kStyleCaption = 0x00C00000, // border and dialog frame
    kStyleMaximize = 0x01000000,
    kStyleClipChildren = 0x02000000,
    kStyleClipSiblings = 0x04000000,
    kStyleDisabled = 0x08000000,
    kStyleVisible = 0x10000000,
    kStyleMinimize = 0x20000000,
    kStyleChild = 0x40000000,
    kStylePopup = 0x80000000,
    kStyleOverlappedWindow = 0x00CF0000, // caption, system menu, thick frame, both boxes
};

/* Extended style bits: kept with the window for the procedures that read
 * them; the layer itself gives them no meaning. */
enum ExtendedStyle : uint32_t {
    kExStyleTopmost = 0x00000008,
    kExStyleToolWindow = 0x00000080,
    kExStyleClientEdge = 0x00000200,
    kExStyleRight = 0x00001000,        // text aligned right
    kExStyleRtlReading = 0x00002000,   // text read right to left
    kExStyleLeftScrollbar = 0x00004000,
};

struct CreateParams {
    std::string class_name;
    std::string title;       // UTF-8
    uint32_t style = 0;      // WindowStyle bits
    uint32_t ex_style = 0;   // ExtendedStyle bits
    uint32_t id = 0;         // child windows: the control id a dialog finds it by
    int32_t x = 0, y = 0;    // outer position (parent client or screen coordinates)
    int32_t width = 0, height = 0; // outer size, clamped to >= 0
    Handle parent = kNullHandle;
    Instance instance = 0;
    intptr_t user_param = 0; // handed to kMsgCreate through these params
};

/* Creates a window of a registered class on the calling thread, sends it
 * kMsgCreate (a -1 answer destroys it again), then kMsgSize and kMsgMove, and
 * shows it when the style has kStyleVisible. Answers the window, or
 * kNullHandle when the class is unknown, the parent is not a window, the
 * back end cannot make the window or kMsgCreate refused. */
Handle create_window(const CreateParams &params);

/* Destroys a window and its children: hides it, moves the focus away, sends
 * kMsgDestroy (to the window, then to its children), kills its timers and
 * frees it. Messages still queued for it are dropped when retrieved.
 * InvalidHandle for a dead window, AccessDenied from another thread. */
Status destroy_window(Handle window);

/* True when window names a live window. */
bool is_window(Handle window);

enum ShowCommand : uint32_t {
    kShowHide = 0,
    kShowNormal = 1,    // show and restore from minimised or maximised
    kShowMinimize = 2,
    kShowMaximize = 3,
    kShowNoActivate = 4, // show without changing the focus
    kShowRestore = 5,
};

/* Shows, hides, minimises, maximises or restores a window. Showing a hidden
 * window sends kMsgShowWindow and invalidates its client area; minimising
 * and maximising resize it and send kMsgSize with the matching SizeKind.
 * Answers whether the window was visible before; false for a dead window. */
bool show_window(Handle window, ShowCommand command);

/* True when the window and all its ancestors are shown. */
bool is_window_visible(Handle window);
bool is_iconic(Handle window);
bool is_zoomed(Handle window);

/* Flags of set_window_pos and of WindowPos. */
enum PositionFlags : uint32_t {
    kPosNoSize = 0x1,
    kPosNoMove = 0x2,
    kPosNoZOrder = 0x4,
    kPosNoRedraw = 0x8,
    kPosNoActivate = 0x10,
    kPosFrameChanged = 0x20,
    kPosShowWindow = 0x40,
    kPosHideWindow = 0x80,
    kPosNoOwnerZOrder = 0x200,
};

/* The proposed or final geometry of a window (outer rectangle). */
struct WindowPos {
    Handle window = kNullHandle;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    uint32_t flags = 0; // PositionFlags
};

/* Moves and/or resizes a window: sends kMsgWindowPosChanging with the
 * proposal (the procedure may change it, e.g. add kPosNoMove), applies the
 * result, invalidates the client area when the size changed (unless
 * kPosNoRedraw) and sends kMsgWindowPosChanged with kPosNoSize / kPosNoMove
 * set for what did not change. InvalidHandle for a dead window. */
Status set_window_pos(Handle window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);

/* set_window_pos without z-order change; repaint false adds kPosNoRedraw. */
Status move_window(Handle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);

/* The outer rectangle a window of style needs around a client rectangle
 * (the frame margins of the style added on each side). */
Rect window_rect_for_client(const Rect &client, uint32_t style);

/* The smallest outer size of a top-level window: the window manager is
 * told (a person cannot drag the window smaller), a size the window gets
 * from outside below it is answered by growing the window back to it, and
 * a window smaller now grows to it. {0, 0} removes the limit.
 * InvalidHandle for a dead window, InvalidArgument for a child window or a
 * negative size. */
Status set_window_min_size(Handle window, Size min);
Size get_window_min_size(Handle window);

/* Outer rectangle in screen coordinates. InvalidHandle for a dead window. */
Status get_window_rect(Handle window, Rect &out);

/* Client rectangle: (0, 0, width, height); all zero while minimised. */
Status get_client_rect(Handle window, Rect &out);

/* Converts between client and screen coordinates of a window. */
Status client_to_screen(Handle window, Point &p);
Status screen_to_client(Handle window, Point &p);

/* Window text (title), UTF-8. */
Status set_window_text(Handle window, std::string_view text);
std::string get_window_text(Handle window);

/* Style word; setting it answers the previous style (0 for a dead window).
 * Visibility follows kStyleVisible only through show_window. */
uint32_t get_window_style(Handle window);
uint32_t set_window_style(Handle window, uint32_t style);

/* Extended style word; setting it answers the previous one (0 for a dead
 * window). */
uint32_t get_window_ex_style(Handle window);
uint32_t set_window_ex_style(Handle window, uint32_t ex_style);

/* The control id given at creation (0 for a dead window or none). */
uint32_t get_window_id(Handle window);

/* The first child of parent (in creation order) whose control id is id;
 * kNullHandle when there is none. */
Handle find_child(Handle parent, uint32_t id);

/* The children of a window in creation order (empty for a dead window). */
std::vector<Handle> get_children(Handle window);

/* A pointer-sized value the window's owner keeps with it (0 at creation);
 * setting it answers the previous value (0 for a dead window). */
intptr_t get_window_user_data(Handle window);
intptr_t set_window_user_data(Handle window, intptr_t value);

/* Enables or disables a window (kStyleDisabled): a disabled window, and
 * every window inside it, is given no mouse or key input. A change sends
 * kMsgEnable and invalidates the window; disabling moves the focus out of
 * it. Answers whether the window was disabled before (false for a dead
 * window). */
bool enable_window(Handle window, bool enable);
/* True when the window is live and not disabled. */
bool is_window_enabled(Handle window);

/* Flashes a window's caption once to draw the user's eye: invert true turns
 * the caption's highlight over, false puts it back to normal. Answers
 * whether the caption was highlighted before the call; false for a dead
 * window. There is no caption to flash headless; the state and the count of
 * calls are kept for tests (flash_count). */
bool flash_window(Handle window, bool invert);
uint32_t flash_count(Handle window);

/* The instance given at creation (0 for a dead window). */
Instance get_window_instance(Handle window);

/* The window's procedure; set_window_proc installs a new one and answers the
 * previous one (null for a dead window or a null proc, which is refused). A
 * replacing procedure sees every message first and passes on what it does
 * not consume with call_window_proc(previous, ...). */
WindowProc get_window_proc(Handle window);
WindowProc set_window_proc(Handle window, WindowProc proc);

/* The class name of a window, empty for a dead window. */
std::string get_window_class(Handle window);

/* The parent (kNullHandle for a top-level or dead window) and the top-level
 * ancestor (the window itself when it is top-level). */
Handle get_parent(Handle window);
Handle get_top_level(Handle window);

/* The owner of a top-level window (a dialog's owner). A window manager
 * keeps an owned window above its owner (it is transient for it), and a
 * button press that a disabled owner receives (while a modal dialog runs)
 * raises the enabled windows it owns and gives them the keyboard back
 * (dispatch_message). kNullHandle removes the owner. InvalidHandle for a
 * dead window or owner; InvalidArgument for a child window, or an owner
 * that is the window itself or is owned by it. */
Status set_window_owner(Handle window, Handle owner);
Handle get_window_owner(Handle window);

/* Keyboard focus. set_focus sends kMsgKillFocus to the window losing it and
 * kMsgSetFocus to the new one, and answers the previous focus window. When
 * the focus moves into another top-level window, that top-level window is
 * sent kMsgQueryNewPalette first (it may realize its palette).
 * set_focus(kNullHandle) removes the focus. */
Handle set_focus(Handle window);
Handle get_focus();
/* The top-level window the keyboard is in, or, while another program has
 * it, the one it was in last: the window a person works in, which a
 * dialog opened without an owner belongs to. kNullHandle when that window
 * is gone or hidden. */
Handle get_focus_top_level();

/* Pointer capture. While a window holds it, the Xlib back end reports
 * every pointer event of the display to that window, positions relative to
 * its client area (beyond it when the pointer is outside), and every key
 * to it as well: what a popup menu needs to see the click that dismisses
 * it. Headless, where input is injected into the window it is meant for,
 * only the holder is recorded. set_capture answers the previous holder (a
 * dead window cannot capture: kNullHandle, nothing changes);
 * release_capture ends it, as does destroying or hiding the holder. */
Handle set_capture(Handle window);
Handle get_capture();
void release_capture();

/* ---- system colours ------------------------------------------------------------ */

/* The colours the standard controls and dialogs paint with. */
enum SystemColor : uint32_t {
    kColorWindow,          // background of edit boxes, lists and trees
    kColorWindowText,
    kColorButtonFace,      // background of dialogs, buttons and labels
    kColorButtonText,
    kColorButtonShadow,
    kColorButtonHighlight,
    kColorGrayText,        // text of disabled controls
    kColorHighlight,       // background of selected items
    kColorHighlightText,
    kColorInfoBackground,  // tooltips
    kColorInfoText,
    kColorMenu,
    kColorMenuText,
    kSystemColorCount
};

/* The colour of an entry (black for a value beyond the table). */
ColorRef system_color(SystemColor which);

/* ---- system menu ------------------------------------------------------------ */

/* An item of a window's system menu; command 0 with empty text is a
 * separator. */
struct MenuItem {
    uint32_t command = 0;
    std::string text; // UTF-8, '&' marks the mnemonic
};

/* Appends an item (or, with command 0, a separator) to the window's system
 * menu, which starts empty. InvalidHandle for a dead window. */
Status append_system_menu_item(Handle window, uint32_t command, std::string_view text);

/* The window's system menu items in order (empty for a dead window). */
std::vector<MenuItem> get_system_menu(Handle window);

/* ---- palettes ---------------------------------------------------------------- */

/* Sends kMsgPaletteChanged with wparam realizing_window to every top-level
 * window (the realizing one included, the desktop excepted), from the
 * calling thread. The GDI layer calls this when a foreground realization
 * changed the system palette. */
void broadcast_palette_changed(Handle realizing_window);

/* ---- message queue and pump ------------------------------------------------- */

/* Posts a message to the queue of the window's thread (window kNullHandle:
 * the calling thread's queue). InvalidHandle for a dead window. */
Status post_message(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* Calls the window's procedure and answers its result. From the window's
 * own thread the call is direct; from another thread the message is queued
 * for the owner and the caller waits, still handling messages sent to its
 * own windows meanwhile. Answers 0 for a dead window. */
intptr_t send_message(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* Sets the quit flag of the calling thread's queue: once the posted and
 * input messages are gone, retrieval answers kMsgQuit with wparam code. */
void post_quit_message(int32_t code);

enum PeekMode : uint32_t { kPeekNoRemove = 0, kPeekRemove = 1 };

/* Looks for a message for the calling thread without waiting. window
 * restricts to one window (kNullHandle: any window and thread messages);
 * first..last restricts the message number (0, 0: any). Sent messages are
 * handled first in any case. A paint message stays until the window is
 * validated, whatever the mode. Answers false when nothing matches. */
bool peek_message(Message &out, Handle window = kNullHandle, uint32_t first = 0, uint32_t last = 0,
                  PeekMode mode = kPeekRemove);

/* Waits for and removes the next message. Answers false when that message
 * is kMsgQuit (out holds it), true otherwise. */
bool get_message(Message &out, Handle window = kNullHandle, uint32_t first = 0, uint32_t last = 0);

/* Waits at most timeout_ms (negative: without limit) until a message of any
 * kind is ready for the calling thread. Answers whether one is. */
bool wait_message(int32_t timeout_ms);

/* The calling thread's routine run each time get_message or wait_message
 * finds nothing and is about to wait, in any message loop (a modal
 * dialog's as well): work put off while messages were being answered is
 * done there, before the thread sleeps. Null: none. The routine may send
 * and post messages; it is not run again from inside itself. */
void set_before_wait(void (*routine)(void *context), void *context);

/* Calls the procedure of msg.window with the message (kMsgQuit and messages
 * for dead windows answer 0). Pointer and key input for a disabled window
 * (or a window inside one) goes nowhere; a button press on a disabled top
 * level (one a modal dialog holds) or inside it raises the enabled windows
 * that top level owns, the last owned one on top, and gives the keyboard to
 * that one (set_window_owner). A press on a disabled control of an enabled
 * top level raises nothing. */
intptr_t dispatch_message(const Message &msg);

/* For a key-down message whose key types a character, posts kMsgChar with
 * that character ahead of everything queued: the message's own character
 * when the back end gave one, else the one the key types on the standard
 * US layout with the keyboard state. A character beyond the first 65536
 * comes as two kMsgChar, its UTF-16 surrogates, high first. Answers whether
 * it did. */
bool translate_message(const Message &msg);

/* Starts a timer: every interval_ms a kMsgTimer with wparam id is generated
 * for window (kNullHandle: a thread timer with a fresh id). Setting an
 * existing id restarts it. Answers the id, 0 on failure. */
uint32_t set_timer(Handle window, uint32_t id, uint32_t interval_ms);

/* Stops a timer; false when there is no such timer. */
bool kill_timer(Handle window, uint32_t id);

/* Milliseconds since the window layer started, wrapping at 32 bits. */
uint32_t tick_count();

/* ---- paint bookkeeping ------------------------------------------------------ */

/* Adds rect (null: the whole client area) to the window's update area;
 * erase asks for kMsgEraseBackground at the next begin_paint. The area is a
 * bounding rectangle clipped to the client area. */
Status invalidate_rect(Handle window, const Rect *rect, bool erase);

/* Removes rect (null: everything) from the update area. Since the area is a
 * bounding rectangle, a rect that does not cover it on at least one full
 * side leaves it unchanged. The client surface's pixels of rect are pushed
 * to the screen (platform/ui/surface.h). */
Status validate_rect(Handle window, const Rect *rect);

/* Copies the update area into out; answers whether it is non-empty. */
bool get_update_rect(Handle window, Rect &out);

struct PaintInfo {
    Rect paint;         // the area to paint (client coordinates)
    bool erase = false; // true when the background still needs erasing
};

/* Takes the whole update area into info.paint and validates it; sends
 * kMsgEraseBackground first when an erase was asked for (info.erase is true
 * when the procedure answered 0). end_paint pushes the client surface's
 * pixels of info.paint to the screen. */
Status begin_paint(Handle window, PaintInfo &info);
Status end_paint(Handle window, const PaintInfo &info);

/* Sends kMsgPaint at once when the window's update area is non-empty. */
Status update_window(Handle window);

/* ---- system metrics ---------------------------------------------------------- */

enum Metric : uint32_t {
    kMetricScreenWidth,
    kMetricScreenHeight,
    kMetricScreenWidthMM,
    kMetricScreenHeightMM,
    kMetricBorderWidth,      // thin border
    kMetricBorderHeight,
    kMetricFrameWidth,       // thick (sizing) frame
    kMetricFrameHeight,
    kMetricDialogFrameWidth, // fixed frame of captioned windows without a thick frame
    kMetricDialogFrameHeight,
    kMetricCaptionHeight,
    kMetricMousePresent,
    kMetricMouseButtons,
};

/* Answers a metric of the desktop (0 for an unknown metric). */
int32_t get_system_metric(Metric metric);

/* The desktop rectangle (0, 0, screen width, screen height). */
Rect desktop_rect();

/* Current cursor position in screen coordinates. */
Point get_cursor_pos();
/* Moves the cursor to screen point p: the pointer itself under a window
 * system; headless only the position get_cursor_pos answers. */
void set_cursor_pos(Point p);

/* ---- back end ------------------------------------------------------------------ */

enum class Backend { Headless, Xlib };

/* Chooses the back end before first use. Ok when it is (or becomes) the
 * active one; AlreadyExists when another back end is already active; Failed
 * when the Xlib back end cannot open the display. Without this call the
 * first use picks Xlib when DISPLAY is set and opens, headless otherwise. */
Status select_backend(Backend backend);

/* The active back end (chosen now when none is). */
Backend active_backend();

/* Why the last attempt to open the display failed ("no X server listens on
 * display 81", ...); empty when it opened or was never tried. */
std::string display_failure();

/* ---- input injection (tests) ------------------------------------------------------ */
/* Each queues input for the window's thread, to be delivered in order with
 * the other input when that thread pumps; positions are client coordinates.
 * InvalidHandle for a dead window. */

enum class MouseButton { Left, Right, Middle };

Status inject_mouse_move(Handle window, Point position);
Status inject_mouse_button(Handle window, MouseButton button, bool down, Point position);
/* A key press or release; the keyboard state changes when the message is
 * retrieved. Presses of alt combinations and F10 arrive as system keys. */
Status inject_key(Handle window, uint32_t key, bool down);
/* The user resizes the window so that its client area becomes width by
 * height: kMsgEnterSizeMove, the window-position messages, kMsgExitSizeMove. */
Status inject_resize(Handle window, int32_t width, int32_t height);
/* The user asks to close the window: kMsgClose. */
Status inject_close(Handle window);
/* Part of the window was uncovered: the area is invalidated with erase. */
Status inject_expose(Handle window, const Rect &area);
/* The window gains (or loses) the keyboard focus. */
Status inject_focus(Handle window, bool gained);
/* The user picks the item with this command from the window's system menu:
 * kMsgSysCommand with wparam command. NotFound when the menu has no such
 * item. */
Status inject_system_menu_command(Handle window, uint32_t command);

} // namespace platform::ui
