/*
 * inject.cpp - input injection: queues mouse, key, resize, close, expose
 * and focus input for a window's thread exactly as the native back end does
 * for real input, so that tests drive windows through the same pump.
 *
 * The "async" keyboard state tracks what has been queued so far; it decides
 * the system-key form of key messages and the button flags of mouse
 * messages. The keyboard state procedures read changes only when the
 * message is retrieved.
 */
#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

namespace {

// Tells which keys get bit 24 in the lparam built by inject_key. It must be given the sided code,
// because generic_key would fold right control into control and lose the difference. The bit
// matters where key_scan_code gives two keys one number: slash and divide are both 53, and only
// divide is extended.
bool extended_key(uint32_t key)
{
    switch (key) {
    case kKeyRightControl: case kKeyRightAlt: case kKeyInsert: case kKeyDelete:
    case kKeyHome: case kKeyEnd: case kKeyPageUp: case kKeyPageDown:
    case kKeyLeft: case kKeyRight: case kKeyUp: case kKeyDown: case kKeyDivide:
    case kKeyNumLock:
        return true;
    default:
        return false;
    }
}

// The caller must hold the state mutex. Shift and control are read from their generic codes alone,
// which is enough because apply_key keeps those in step with the left and right keys.
uint32_t mouse_flags_locked(const KeyboardState &k)
{
    uint32_t f = 0;
    if (k[kKeyLeftButton] & kKeyStateDown) f |= kMouseLeft;
    if (k[kKeyRightButton] & kKeyStateDown) f |= kMouseRight;
    if (k[kKeyMiddleButton] & kKeyStateDown) f |= kMouseMiddle;
    if (k[kKeyShift] & kKeyStateDown) f |= kMouseShift;
    if (k[kKeyControl] & kKeyStateDown) f |= kMouseControl;
    return f;
}

// Shared path of moves and buttons. The position is in client coordinates, and a key of 0 means
// that no button changes, so a move reports the buttons already held.
Status queue_mouse(Handle window, uint32_t message, uint32_t key, bool down, Point position)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    InputEvent ev;
    {
        UiState &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The key is applied before the flags are taken, so a press carries its own button and a
        // release does not. With shift held, left down gives kMouseLeft | kMouseShift and left up
        // gives kMouseShift.
        if (key)
            apply_key(s.async_keys, key, down);
        // The cursor is kept in screen coordinates while lparam stays relative to the client area.
        // With a client origin of (100, 50), a position of (5, 7) puts the cursor at (105, 57) and
        // packs (5, 7).
        Point o = client_origin_screen_locked(*rec);
        s.cursor = Point{o.x + position.x, o.y + position.y};
        ev.msg.wparam = mouse_flags_locked(s.async_keys);
        ev.msg.cursor = s.cursor;
    }
    ev.kind = InputEvent::Kind::Message;
    ev.msg.message = message;
    ev.msg.lparam = pack_point(position.x, position.y);
    ev.key = key;
    ev.key_down = down;
    queue_input(rec, ev);
    return Status::Ok;
}

} // namespace

Status inject_mouse_move(Handle window, Point position)
{
    return queue_mouse(window, kMsgMouseMove, 0, false, position);
}

Status inject_mouse_button(Handle window, MouseButton button, bool down, Point position)
{
    switch (button) {
    case MouseButton::Left:
        return queue_mouse(window, down ? kMsgLeftButtonDown : kMsgLeftButtonUp, kKeyLeftButton, down, position);
    case MouseButton::Right:
        return queue_mouse(window, down ? kMsgRightButtonDown : kMsgRightButtonUp, kKeyRightButton, down, position);
    case MouseButton::Middle:
        return queue_mouse(window, down ? kMsgMiddleButtonDown : kMsgMiddleButtonUp, kKeyMiddleButton, down, position);
    }
    // Reached only for a value that is none of the cases above; nothing has been queued or changed
    // by then.
    return Status::InvalidArgument;
}

Status inject_key(Handle window, uint32_t key, bool down)
{
    // The key indexes async_keys below, so the range check has to come first.
    if (key == 0 || key > 255)
        return Status::InvalidArgument;
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    bool was_down, alt, control;
    {
        UiState &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Read before apply_key changes the entry; afterwards every press would look like a
        // repeat.
        was_down = (s.async_keys[key] & kKeyStateDown) != 0;
        apply_key(s.async_keys, key, down);
        alt = (s.async_keys[kKeyAlt] & kKeyStateDown) != 0;
        control = (s.async_keys[kKeyControl] & kKeyStateDown) != 0;
    }
    uint32_t code = generic_key(key);
    // Alt turns another key into a system key unless control is held too: alt+A is a system key,
    // control+alt+A is not. Alt is tested by its own code as well, since on its release the alt
    // state may already be up.
    bool sys = code == kKeyAlt || code == kKeyF10 || (alt && !control);
    InputEvent ev;
    ev.kind = InputEvent::Kind::Message;
    ev.msg.message = down ? (sys ? kMsgSysKeyDown : kMsgKeyDown) : (sys ? kMsgSysKeyUp : kMsgKeyUp);
    ev.msg.wparam = code;
    // The low bits hold a repeat count of 1, and the scan code starts at bit 16. Without alt, a
    // first press of A (scan code 30) gives 0x001E0001, and its release, with bits 30 and 31
    // added, gives 0xC01E0001.
    uint32_t lp = 1u | (key_scan_code(key) << 16);
    if (extended_key(key))
        lp |= 1u << 24;
    if (alt)
        lp |= 1u << 29;
    if (was_down)
        lp |= 1u << 30;
    if (!down)
        lp |= 1u << 31;
    ev.msg.lparam = static_cast<intptr_t>(lp);
    ev.msg.cursor = get_cursor_pos();
    // The event keeps the sided key, while wparam above holds the generic one.
    ev.key = key;
    ev.key_down = down;
    queue_input(rec, ev);
    return Status::Ok;
}

// Width and height are those of the client area. The window's own rectangle is only read here; the
// new one travels in the event.
Status inject_resize(Handle window, int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return Status::InvalidArgument;
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    InputEvent ev;
    ev.kind = InputEvent::Kind::Configure;
    ev.from_user = true;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // The frame is added around the client size and the top left corner stays put. With
        // margins of 8 left, right and bottom and 30 on top, 640 by 480 at (100, 100) gives right
        // 756 and bottom 618.
        Rect m = frame_margins(rec->style);
        ev.rect = Rect{rec->rect.left, rec->rect.top, rec->rect.left + width + m.left + m.right,
                       rec->rect.top + height + m.top + m.bottom};
    }
    queue_input(rec, ev);
    return Status::Ok;
}

Status inject_close(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    InputEvent ev;
    ev.kind = InputEvent::Kind::Message;
    ev.msg.message = kMsgClose;
    ev.msg.cursor = get_cursor_pos();
    queue_input(rec, ev);
    return Status::Ok;
}

Status inject_expose(Handle window, const Rect &area)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    InputEvent ev;
    ev.kind = InputEvent::Kind::Invalidate;
    ev.rect = area;
    queue_input(rec, ev);
    return Status::Ok;
}

Status inject_focus(Handle window, bool gained)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    InputEvent ev;
    ev.kind = InputEvent::Kind::Focus;
    ev.flag = gained;
    queue_input(rec, ev);
    return Status::Ok;
}

// Queues the command only if the window's system menu holds an item with it, otherwise returns
// NotFound. Command 0 is never found, even if an item carries it.
Status inject_system_menu_command(Handle window, uint32_t command)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        for (const MenuItem &item : rec->system_menu)
            if (item.command == command && command != 0)
                found = true;
    }
    if (!found)
        return Status::NotFound;
    InputEvent ev;
    ev.msg.window = window;
    ev.msg.message = kMsgSysCommand;
    ev.msg.wparam = command;
    queue_input(rec, ev);
    return Status::Ok;
}

} // namespace platform::ui
