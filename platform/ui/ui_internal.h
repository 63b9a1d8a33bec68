/*
 * ui_internal.h - records shared by the files of the window layer: window
 * records, per-thread queues, queued input and the back-end interface.
 *
 * Locking: one layer mutex (UiState::mutex) guards the mutable fields of
 * every window record, the class table, the focus and the keyboard state;
 * each thread queue has its own mutex. The layer mutex is always taken
 * before a queue mutex, never after, and no lock is held while a window
 * procedure runs.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/native.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"

// Xlib's connection (Display), named without its headers.
struct _XDisplay;

namespace platform::ui::detail {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

struct WindowRecord {
    Handle handle = kNullHandle;
    std::string class_name;
    uint32_t class_style = 0;
    bool has_background = false;
    ColorRef background = 0;
    WindowProc proc = nullptr;
    uint32_t style = 0;          // without the visible, minimise and maximise bits
    uint32_t ex_style = 0;
    uint32_t id = 0;             // control id
    intptr_t user_data = 0;
    bool flashed = false;        // caption highlight turned over by flash_window
    uint32_t flashes = 0;
    Instance instance = 0;
    Handle parent = kNullHandle;
    Handle owner = kNullHandle;  // top-level windows: the window it is kept above
    Size min_size{0, 0};         // top-level windows: the smallest outer size
    Handle left_focus = kNullHandle; // top-level windows: where the focus was when it left them
    std::vector<Handle> children;
    std::string title;
    Rect rect;                   // outer rectangle, parent client (or screen) coordinates
    Rect restore_rect;           // outer rectangle before minimise or maximise
    bool visible = false;
    bool iconic = false;
    bool zoomed = false;
    bool destroying = false;
    std::shared_ptr<ThreadQueue> queue; // the owner thread's queue

    // Paint bookkeeping: the update area, the area held back until the
    // queue is next empty, and the depth of paint messages being handled.
    Rect update;
    bool erase = false;
    Rect held;
    bool held_erase = false;
    int painting = 0;

    unsigned long native = 0;    // X window id under the Xlib back end

    std::shared_ptr<Surface> surface; // client surface (surface.cpp), made on first use
    bool drawn_natively = false; // a GL surface draws the client area: the client surface is never presented
    std::vector<MenuItem> system_menu;
};

/* One queued piece of input: a message, or an action run inside the pump. */
struct InputEvent {
    enum class Kind { Message, Configure, Invalidate, Focus };
    Kind kind = Kind::Message;
    Message msg;
    // Message kind: key state change applied when the message is removed.
    uint32_t key = 0;            // 0: none
    bool key_down = false;
    int8_t caps_on = -1;         // -1 unknown, else the caps lock toggle to record
    int8_t num_on = -1;
    // Message kind: a key the server reported. It goes to the window that
    // holds the focus when the message is taken from the queue, so a key
    // that moves the focus (Tab) sends the keys read with it to the new
    // focus window.
    bool to_focus = false;
    // Configure: new outer rectangle (from_user: bracket with size-move messages).
    // Invalidate: area to invalidate. Focus: gained flag.
    Rect rect;
    bool from_user = false;
    bool flag = false;
};

struct SentMessage {
    Handle window = kNullHandle;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    intptr_t result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
    Handle window = kNullHandle;
    uint32_t id = 0;
    uint32_t interval_ms = 1;
    Clock::time_point due;
};

struct ThreadQueue {
    ThreadQueue();
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue &) = delete;
    ThreadQueue &operator=(const ThreadQueue &) = delete;

    /* Wakes the owner thread when it waits (any thread may call this). */
    void wake();
    /* Waits on the owner thread until woken, native input arrives or
     * timeout_ms passes (negative: no limit); clears the wake-up. */
    void wait(int32_t timeout_ms);

    std::mutex mutex;
    std::deque<Message> posted;
    std::deque<InputEvent> input;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int32_t quit_code = 0;
    bool alive = true;
    uint32_t next_thread_timer = 1;
    int wake_fd = -1;
};

/* The calling thread's queue, made on first use. */
std::shared_ptr<ThreadQueue> current_queue();

struct UiState {
    std::mutex mutex;
    HandleTable<WindowRecord> windows{kWindowSlots};
    std::map<std::string, WindowClass, std::less<>> classes;
    Handle focus = kNullHandle;
    Handle focus_top = kNullHandle; // the top level the focus was last in
    Handle capture = kNullHandle;
    KeyboardState keys{};       // as of the messages retrieved so far
    KeyboardState async_keys{}; // as of the input queued so far
    Point cursor;
    std::vector<DestroyObserver> observers;
};

/* The layer's one state record, made on first use and kept to process exit. */
UiState &state();

/* The live record of a window, or null. */
std::shared_ptr<WindowRecord> find_window(Handle window);

/* Frame margins of a style: left, top, right and bottom widths. */
Rect frame_margins(uint32_t style);

/* Client size of a record (zero while minimised); caller holds the lock. */
Size client_size_locked(const WindowRecord &rec);

/* Screen position of a window's client origin; caller holds the lock. */
Point client_origin_screen_locked(const WindowRecord &rec);

/* Calls a window's procedure, with the paint-depth bookkeeping for
 * kMsgPaint. 0 for a dead window. */
intptr_t deliver(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* Applies a new outer rectangle through the window-position messages.
 * from_native: the native window already has the proposed geometry. */
Status apply_window_pos(Handle window, WindowPos proposal, bool from_native);

/* Queues input for the owner thread of rec and wakes it. */
void queue_input(const std::shared_ptr<WindowRecord> &rec, InputEvent ev);

/* Moves the held paint areas of the queue's windows back into their update
 * areas; answers whether any was non-empty. */
bool promote_held_paint(const ThreadQueue *queue);

/* Applies a key or button change to a keyboard state (sided modifiers also
 * set their generic code; a press flips the toggle). */
void apply_key(KeyboardState &keys, uint32_t key, bool down);

/* Back end interface. Every call comes from the thread that owns the
 * window; poll_events may come from any thread. */
class BackendImpl {
public:
    virtual ~BackendImpl() = default;
    virtual Backend kind() const = 0;
    virtual Size screen_size() const = 0;
    virtual Size screen_size_mm() const = 0;
    /* Makes the native side of a new record (geometry and style set). */
    virtual bool create_native(WindowRecord &rec, const WindowRecord *parent) = 0;
    virtual void destroy_native(WindowRecord &rec) = 0;
    /* Client rectangle in parent client (or screen) coordinates. */
    virtual void set_geometry(WindowRecord &rec, const Rect &client) = 0;
    virtual void set_visible(WindowRecord &rec, bool visible) = 0;
    virtual void set_iconic(WindowRecord &rec) = 0;
    virtual void set_title(WindowRecord &rec) = 0;
    virtual void set_focus(WindowRecord &rec) = 0;
    /* Moves pending native events into the owners' queues; never blocks. */
    virtual void poll_events() = 0;
    /* A descriptor that becomes readable when native events arrive, or -1. */
    virtual int event_fd() const = 0;
    virtual void *display() const = 0;
    virtual unsigned long visual_id() const = 0;
    /* Copies rect (inside the surface) of a window's client surface to the
     * screen. */
    virtual void present(WindowRecord &rec, const Surface &surface, const Rect &rect) = 0;
    /* Moves the pointer to screen point p; the virtual desktop has no
     * pointer of its own. */
    virtual void warp_pointer(Point) {}
    /* Sends the pointer's and the keyboard's events to rec's window until
     * called again with null; the virtual desktop routes nothing itself. */
    virtual void capture_input(WindowRecord *) {}
    /* Tells the window manager that rec's top-level window belongs to
     * owner's (null: to none), so that it is kept above it. */
    virtual void set_owner(WindowRecord &, const WindowRecord *) {}
    /* Puts rec's top-level window above the others and gives it the
     * server's keyboard focus when focus is set. */
    virtual void raise(WindowRecord &, WindowRecord *) {}
    /* Tells the window manager the smallest outer size a person may give
     * rec's top-level window (its client size: min less the frame). */
    virtual void set_min_size(WindowRecord &, Size) {}
};

/* True when window is the desktop window. */
bool is_desktop(Handle window);

/* Screen size of the headless back end (set_headless_screen_size). */
extern std::atomic<int32_t> g_headless_width;
extern std::atomic<int32_t> g_headless_height;

/* The active back end, chosen on first use. */
BackendImpl &backend();

/* The virtual desktop back end; never fails. */
std::unique_ptr<BackendImpl> make_headless_backend();
/* The Xlib back end on $DISPLAY; null when the display cannot be opened. */
std::unique_ptr<BackendImpl> make_xlib_backend();

/* The connection to the X server DISPLAY names (display_connection.cpp): a
 * server that is there but refuses for a moment is tried again for a short
 * while; null, with the reason kept for display_failure(), when none opens. */
::_XDisplay *open_display();
std::string last_display_failure();

/* Metrics of the notional window frame. */
constexpr int32_t kBorderSize = 1;
constexpr int32_t kFrameSize = 4;
constexpr int32_t kDialogFrameSize = 3;
constexpr int32_t kCaptionHeight = 19;

} // namespace platform::ui::detail
