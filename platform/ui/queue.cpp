/*
 * queue.cpp - the per-thread message queue and pump: posting, sending,
 * peeking, getting, waiting, dispatching, the quit flag and timers.
 *
 * Each thread that touches the layer gets one queue. Retrieval order is:
 * messages sent from other threads (handled at once, never returned),
 * posted messages, queued input (actions at its head run in place), the quit
 * message, paint (generated from the windows' update areas), then timers.
 * A thread waits on an eventfd that posting threads signal, together with
 * the back end's event descriptor, so that a blocked pump wakes for either.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

namespace {

const Clock::time_point g_start = Clock::now();

/* Set, never cleared, once the thread's holder below is destroyed. Plain
 * data without a destructor, so it is still readable from thread-local
 * destructors that run after the holder's. */
thread_local bool t_queue_ended = false;

/* Owns the thread's queue. At thread exit it destroys the windows the
 * thread still owns (their procedures run one last time, on this thread),
 * marks the queue dead and releases any thread still waiting on a message
 * sent to it. */
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        if (!queue)
            return;
        std::vector<Handle> owned;
        state().windows.for_each([&](Handle h, const std::shared_ptr<WindowRecord> &rec) {
            if (rec->queue == queue)
                owned.push_back(h);
        });
        for (Handle h : owned)
            destroy_window(h); // children already destroyed with their parent answer InvalidHandle
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            queue->alive = false;
            pending.swap(queue->sent);
        }
        for (auto &sm : pending) {
            {
                std::lock_guard<std::mutex> lock(sm->sender->mutex);
                sm->result = 0;
                sm->done = true;
            }
            sm->sender->wake();
        }
        t_queue_ended = true;
    }
};

thread_local QueueHolder t_queue;

/* The thread's routine run before a wait (set_before_wait), and whether it
 * is running. */
struct BeforeWait {
    void (*routine)(void *) = nullptr;
    void *context = nullptr;
    bool running = false;
};
thread_local BeforeWait t_before_wait;

/* Runs the thread's before-wait routine, once at a time; answers whether it
 * ran, so that the caller looks for what it may have posted first. */
bool run_before_wait()
{
    BeforeWait &b = t_before_wait;
    if (!b.routine || b.running)
        return false;
    b.running = true;
    b.routine(b.context);
    b.running = false;
    return true;
}

bool is_button_press(uint32_t message)
{
    return message == kMsgLeftButtonDown || message == kMsgRightButtonDown || message == kMsgMiddleButtonDown;
}

/* The visible top-level windows that top owns, directly or through
 * others, each after its owner. */
std::vector<std::shared_ptr<WindowRecord>> owned_windows(Handle top)
{
    std::vector<std::shared_ptr<WindowRecord>> all;
    state().windows.for_each([&](Handle, const std::shared_ptr<WindowRecord> &rec) { all.push_back(rec); });
    std::vector<std::shared_ptr<WindowRecord>> out;
    std::vector<Handle> owners{top};
    for (size_t next = 0; next < owners.size() && owners.size() < 256; ++next) {
        for (const std::shared_ptr<WindowRecord> &rec : all) {
            bool mine;
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                mine = rec->owner == owners[next] && rec->parent == kNullHandle && rec->visible && !rec->destroying;
            }
            if (mine && std::find(owners.begin(), owners.end(), rec->handle) == owners.end()) {
                owners.push_back(rec->handle);
                out.push_back(rec);
            }
        }
    }
    return out;
}

/* A button press on a disabled top level: the windows it owns (a modal
 * dialog and what that dialog has open) come up over it, and the last of
 * them that takes input gets the keyboard back, at the control that had
 * it. A window manager raises the window a person clicks; the dialog must
 * not stay hidden behind it. */
void raise_owned(Handle top)
{
    std::vector<std::shared_ptr<WindowRecord>> owned = owned_windows(top);
    std::shared_ptr<WindowRecord> active;
    for (const std::shared_ptr<WindowRecord> &rec : owned) {
        backend().raise(*rec, nullptr);
        if (is_window_enabled(rec->handle))
            active = rec;
    }
    if (!active)
        return;
    Handle const focus = get_focus();
    if (focus != kNullHandle && get_top_level(focus) == active->handle) {
        // The layer's focus is there already; the server's comes back to it.
        if (std::shared_ptr<WindowRecord> f = find_window(focus))
            backend().raise(*active, f.get());
        return;
    }
    // Back to the control that had it when it left the window.
    Handle left;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        left = active->left_focus;
    }
    if (left != kNullHandle && is_window(left) && get_top_level(left) == active->handle && is_window_visible(left) &&
        is_window_enabled(left))
        set_focus(left);
    else
        set_focus(active->handle);
}

bool in_range(uint32_t message, uint32_t first, uint32_t last)
{
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

Message make_message(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    Message m;
    m.window = window;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    m.time = tick_count();
    m.cursor = get_cursor_pos();
    return m;
}

/* Handles every message other threads have sent to this thread. */
void handle_sent(ThreadQueue &q)
{
    for (;;) {
        std::shared_ptr<SentMessage> sm;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.sent.empty())
                return;
            sm = q.sent.front();
            q.sent.pop_front();
        }
        intptr_t result = deliver(sm->window, sm->message, sm->wparam, sm->lparam);
        {
            std::lock_guard<std::mutex> lock(sm->sender->mutex);
            sm->result = result;
            sm->done = true;
        }
        sm->sender->wake();
    }
}

/* Runs one queued input action on the owner thread. */
void run_action(const InputEvent &ev)
{
    Handle w = ev.msg.window;
    switch (ev.kind) {
    case InputEvent::Kind::Configure: {
        Rect r = ev.rect;
        if (ev.from_user) {
            send_message(w, kMsgEnterSizeMove, 0, 0);
            // The window's procedure sets the limits of what the user may drag.
            Rect screen = desktop_rect();
            MinMaxInfo limits{get_window_min_size(w), Size{screen.width(), screen.height()}};
            send_message(w, kMsgGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&limits));
            int32_t wmax = std::max(limits.max_track.cx, limits.min_track.cx);
            int32_t hmax = std::max(limits.max_track.cy, limits.min_track.cy);
            r.right = r.left + std::clamp(r.width(), limits.min_track.cx, wmax);
            r.bottom = r.top + std::clamp(r.height(), limits.min_track.cy, hmax);
        }
        apply_window_pos(w, WindowPos{w, r.left, r.top, r.width(), r.height(), kPosNoZOrder}, !ev.from_user);
        if (ev.from_user)
            send_message(w, kMsgExitSizeMove, 0, 0);
        // Made smaller than its smallest size from outside (a window
        // manager that ignores the size hints): the window grows back.
        const Size least = get_window_min_size(w);
        if (!ev.from_user && !is_iconic(w) && (r.width() < least.cx || r.height() < least.cy))
            set_window_pos(w, 0, 0, std::max(r.width(), least.cx), std::max(r.height(), least.cy),
                           kPosNoMove | kPosNoZOrder | kPosNoActivate);
        break;
    }
    case InputEvent::Kind::Invalidate:
        invalidate_rect(w, &ev.rect, true);
        break;
    case InputEvent::Kind::Focus:
        if (ev.flag)
            set_focus(w);
        else if (get_focus() == w)
            set_focus(kNullHandle);
        break;
    case InputEvent::Kind::Message:
        break;
    }
}

/* Records the key state carried by an input message once it is removed. */
void apply_input_state(const InputEvent &ev)
{
    UiState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (ev.key != 0)
        apply_key(s.keys, ev.key, ev.key_down);
    if (ev.caps_on >= 0)
        s.keys[kKeyCapsLock] = uint8_t((s.keys[kKeyCapsLock] & ~kKeyStateToggled) | (ev.caps_on ? 1 : 0));
    if (ev.num_on >= 0)
        s.keys[kKeyNumLock] = uint8_t((s.keys[kKeyNumLock] & ~kKeyStateToggled) | (ev.num_on ? 1 : 0));
}

/* A visible window of this queue with something to paint, matching the filter. */
Handle find_paint_window(const ThreadQueue *q, Handle filter)
{
    Handle found = kNullHandle;
    state().windows.for_each([&](Handle h, const std::shared_ptr<WindowRecord> &rec) {
        if (found != kNullHandle || rec->queue.get() != q)
            return;
        if (filter != kNullHandle && filter != h)
            return;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            if (rec->update.empty() || rec->iconic || rec->destroying)
                return;
        }
        if (is_window_visible(h))
            found = h;
    });
    return found;
}

/* The focus window when it belongs to this queue and is not going away;
 * null otherwise. Read before the queue's lock is taken. */
Handle focus_of_queue(const ThreadQueue *q)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    std::shared_ptr<WindowRecord> focus = state().windows.get(state().focus);
    return focus && !focus->destroying && focus->queue.get() == q ? state().focus : kNullHandle;
}

/* One look at the queue. Answers true with out filled when a message
 * matches; otherwise promotes held paint areas (promoted tells whether any
 * was) and answers false. */
bool fetch(ThreadQueue &q, Message &out, Handle filter, uint32_t first, uint32_t last, bool remove, bool *promoted)
{
    auto window_ok = [&](Handle w) { return filter == kNullHandle || w == filter; };
    for (;;) {
        handle_sent(q);
        backend().poll_events();
        Handle const focus = focus_of_queue(&q);

        std::unique_lock<std::mutex> lock(q.mutex);
        // Posted messages; those of dead windows are dropped.
        bool dropped = false;
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (it->window != kNullHandle && !find_window(it->window)) {
                q.posted.erase(it);
                dropped = true;
                break;
            }
            if (window_ok(it->window) && in_range(it->message, first, last)) {
                out = *it;
                if (remove)
                    q.posted.erase(it);
                return true;
            }
        }
        if (dropped)
            continue;

        // Input: actions at the head run in place, then the first matching message.
        if (!q.input.empty() && q.input.front().kind != InputEvent::Kind::Message) {
            InputEvent ev = q.input.front();
            q.input.pop_front();
            lock.unlock();
            if (find_window(ev.msg.window))
                run_action(ev);
            continue;
        }
        for (auto it = q.input.begin(); it != q.input.end(); ++it) {
            if (it->kind != InputEvent::Kind::Message)
                break;
            if (it->to_focus && focus != kNullHandle)
                it->msg.window = focus;
            if (!find_window(it->msg.window)) {
                InputEvent ev = *it;
                q.input.erase(it);
                lock.unlock();
                apply_input_state(ev);
                dropped = true;
                break;
            }
            if (window_ok(it->msg.window) && in_range(it->msg.message, first, last)) {
                out = it->msg;
                if (remove) {
                    InputEvent ev = *it;
                    q.input.erase(it);
                    lock.unlock();
                    apply_input_state(ev);
                }
                return true;
            }
        }
        if (dropped)
            continue;

        if (q.quit && filter == kNullHandle && in_range(kMsgQuit, first, last)) {
            out = Message{};
            out.message = kMsgQuit;
            out.wparam = static_cast<uintptr_t>(static_cast<uint32_t>(q.quit_code));
            out.time = tick_count();
            if (remove)
                q.quit = false;
            return true;
        }
        lock.unlock();

        if (in_range(kMsgPaint, first, last)) {
            Handle w = find_paint_window(&q, filter);
            if (w != kNullHandle) {
                out = make_message(w, kMsgPaint, 0, 0);
                return true;
            }
        }

        lock.lock();
        Clock::time_point now = Clock::now();
        for (Timer &t : q.timers) {
            if (t.due <= now && window_ok(t.window) && in_range(kMsgTimer, first, last)) {
                Handle w = t.window;
                uint32_t id = t.id;
                if (remove)
                    t.due = now + std::chrono::milliseconds(t.interval_ms);
                lock.unlock();
                out = make_message(w, kMsgTimer, id, 0);
                return true;
            }
        }
        lock.unlock();

        bool any = promote_held_paint(&q);
        if (promoted)
            *promoted = any;
        return false;
    }
}

/* Milliseconds until the queue's next timer is due (-1: no timer). */
int32_t next_timer_wait(ThreadQueue &q)
{
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.timers.empty())
        return -1;
    Clock::time_point now = Clock::now();
    Clock::time_point next = q.timers.front().due;
    for (const Timer &t : q.timers)
        next = std::min(next, t.due);
    if (next <= now)
        return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    return static_cast<int32_t>(std::min<long long>(ms, 0x7FFFFFFF));
}

} // namespace

namespace detail {

ThreadQueue::ThreadQueue()
{
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ThreadQueue::~ThreadQueue()
{
    if (wake_fd >= 0)
        close(wake_fd);
}

void ThreadQueue::wake()
{
    if (wake_fd < 0)
        return;
    uint64_t one = 1;
    ssize_t n;
    do {
        n = write(wake_fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void ThreadQueue::wait(int32_t timeout_ms)
{
    pollfd fds[2];
    int n = 0;
    fds[n++] = pollfd{wake_fd, POLLIN, 0};
    int efd = backend().event_fd();
    if (efd >= 0)
        fds[n++] = pollfd{efd, POLLIN, 0};
    int r;
    do {
        r = poll(fds, n, timeout_ms < 0 ? -1 : timeout_ms);
    } while (r < 0 && errno == EINTR);
    uint64_t count;
    while (read(wake_fd, &count, sizeof count) > 0) {
    }
}

std::shared_ptr<ThreadQueue> current_queue()
{
    // A call from a thread-local destructor that runs after the holder's
    // (a session torn down at thread exit) must not touch the destroyed
    // holder: it gets a dead queue of its own, which holds nothing for the
    // next call and which no other thread waits on.
    if (t_queue_ended) {
        auto late = std::make_shared<ThreadQueue>();
        late->alive = false;
        return late;
    }
    if (!t_queue.queue)
        t_queue.queue = std::make_shared<ThreadQueue>();
    return t_queue.queue;
}

intptr_t deliver(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    WindowProc proc;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        proc = rec->proc;
        if (message == kMsgPaint)
            ++rec->painting;
    }
    intptr_t result = call_window_proc(proc, window, message, wparam, lparam);
    if (message == kMsgPaint) {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (--rec->painting == 0 && !rec->update.empty()) {
            // Left unvalidated by the handler: hold it until the queue is empty.
            rec->held = rect_union(rec->held, rec->update);
            rec->held_erase = rec->held_erase || rec->erase;
            rec->update = Rect{};
            rec->erase = false;
        }
    }
    return result;
}

void queue_input(const std::shared_ptr<WindowRecord> &rec, InputEvent ev)
{
    std::shared_ptr<ThreadQueue> q = rec->queue;
    ev.msg.window = rec->handle;
    if (ev.msg.time == 0)
        ev.msg.time = tick_count();
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->input.push_back(ev);
    }
    q->wake();
}

bool promote_held_paint(const ThreadQueue *queue)
{
    bool any = false;
    state().windows.for_each([&](Handle, const std::shared_ptr<WindowRecord> &rec) {
        if (rec->queue.get() != queue)
            return;
        std::lock_guard<std::mutex> lock(state().mutex);
        if (rec->held.empty() || rec->painting > 0)
            return;
        rec->update = rect_union(rec->update, rec->held);
        rec->erase = rec->erase || rec->held_erase;
        rec->held = Rect{};
        rec->held_erase = false;
        any = true;
    });
    return any;
}

} // namespace detail

uint32_t tick_count()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

Status post_message(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    std::shared_ptr<ThreadQueue> q;
    if (window == kNullHandle) {
        q = current_queue();
    } else {
        std::shared_ptr<WindowRecord> rec = find_window(window);
        if (!rec)
            return Status::InvalidHandle;
        q = rec->queue;
    }
    Message m = make_message(window, message, wparam, lparam);
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        if (!q->alive)
            return Status::Failed;
        q->posted.push_back(m);
    }
    q->wake();
    return Status::Ok;
}

intptr_t send_message(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    std::shared_ptr<ThreadQueue> own = current_queue();
    if (rec->queue == own)
        return deliver(window, message, wparam, lparam);

    auto sm = std::make_shared<SentMessage>();
    sm->window = window;
    sm->message = message;
    sm->wparam = wparam;
    sm->lparam = lparam;
    sm->sender = own;
    {
        std::lock_guard<std::mutex> lock(rec->queue->mutex);
        if (!rec->queue->alive)
            return 0;
        rec->queue->sent.push_back(sm);
    }
    rec->queue->wake();
    for (;;) {
        handle_sent(*own);
        {
            std::lock_guard<std::mutex> lock(own->mutex);
            if (sm->done)
                return sm->result;
        }
        own->wait(-1);
    }
}

void post_quit_message(int32_t code)
{
    std::shared_ptr<ThreadQueue> q = current_queue();
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->quit = true;
        q->quit_code = code;
    }
    q->wake();
}

bool peek_message(Message &out, Handle window, uint32_t first, uint32_t last, PeekMode mode)
{
    std::shared_ptr<ThreadQueue> q = current_queue();
    return fetch(*q, out, window, first, last, mode == kPeekRemove, nullptr);
}

bool get_message(Message &out, Handle window, uint32_t first, uint32_t last)
{
    std::shared_ptr<ThreadQueue> q = current_queue();
    for (;;) {
        bool promoted = false;
        if (fetch(*q, out, window, first, last, true, &promoted))
            return out.message != kMsgQuit;
        if (promoted)
            continue;
        if (run_before_wait() && fetch(*q, out, window, first, last, true, &promoted))
            return out.message != kMsgQuit;
        // A due timer the filter excludes must not turn the wait into a spin.
        int32_t wait_ms = next_timer_wait(*q);
        q->wait(wait_ms == 0 ? 1 : wait_ms);
    }
}

bool wait_message(int32_t timeout_ms)
{
    std::shared_ptr<ThreadQueue> q = current_queue();
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    for (;;) {
        Message m;
        bool promoted = false;
        if (fetch(*q, m, kNullHandle, 0, 0, false, &promoted))
            return true;
        if (promoted)
            continue;
        if (run_before_wait() && fetch(*q, m, kNullHandle, 0, 0, false, &promoted))
            return true;
        int32_t wait_ms = next_timer_wait(*q);
        if (wait_ms == 0)
            wait_ms = 1;
        if (timeout_ms >= 0) {
            Clock::time_point now = Clock::now();
            if (now >= deadline)
                return false;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            wait_ms = wait_ms < 0 ? static_cast<int32_t>(left) : std::min<int32_t>(wait_ms, static_cast<int32_t>(left));
        }
        q->wait(wait_ms);
    }
}

void set_before_wait(void (*routine)(void *context), void *context)
{
    t_before_wait.routine = routine;
    t_before_wait.context = context;
}

intptr_t dispatch_message(const Message &msg)
{
    if (msg.message == kMsgQuit || msg.window == kNullHandle)
        return 0;
    std::shared_ptr<WindowRecord> rec = find_window(msg.window);
    if (!rec || rec->queue != current_queue())
        return 0;
    const bool mouse = msg.message >= kMsgMouseFirst && msg.message <= kMsgMouseLast;
    const bool key = msg.message >= kMsgKeyFirst && msg.message <= kMsgKeyLast;
    if (mouse || key) {
        // Input for a disabled window, or a window inside one, goes nowhere.
        // A press on a top level that is disabled itself (a modal dialog
        // holds it) brings up the windows it owns; a press on a greyed
        // control of a window that takes input leaves them where they are.
        for (Handle h = msg.window; h != kNullHandle; h = get_parent(h))
            if (!is_window_enabled(h)) {
                Handle const top = get_top_level(msg.window);
                if (is_button_press(msg.message) && !is_window_enabled(top))
                    raise_owned(top);
                return 0;
            }
    }
    if (is_button_press(msg.message)) {
        intptr_t answer = deliver(msg.window, kMsgMouseActivate, get_top_level(msg.window), msg.message);
        if (answer == kMouseActivateAndEat || answer == kMouseNoActivateAndEat)
            return 0;
    }
    return deliver(msg.window, msg.message, msg.wparam, msg.lparam);
}

uint32_t set_timer(Handle window, uint32_t id, uint32_t interval_ms)
{
    std::shared_ptr<ThreadQueue> q;
    if (window == kNullHandle) {
        q = current_queue();
    } else {
        std::shared_ptr<WindowRecord> rec = find_window(window);
        if (!rec)
            return 0;
        q = rec->queue;
        if (id == 0)
            return 0;
    }
    uint32_t interval = std::max<uint32_t>(interval_ms, 1);
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        if (window == kNullHandle && id == 0) {
            // A fresh id for a thread timer, skipping ids in use.
            for (;;) {
                id = q->next_thread_timer++;
                if (id == 0)
                    continue;
                bool used = std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer &t) {
                    return t.window == kNullHandle && t.id == id;
                });
                if (!used)
                    break;
            }
        }
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(interval);
        for (Timer &t : q->timers) {
            if (t.window == window && t.id == id) {
                t.interval_ms = interval;
                t.due = due;
                q->wake();
                return id;
            }
        }
        q->timers.push_back(Timer{window, id, interval, due});
    }
    q->wake();
    return id;
}

bool kill_timer(Handle window, uint32_t id)
{
    std::shared_ptr<ThreadQueue> q;
    if (window == kNullHandle) {
        q = current_queue();
    } else {
        std::shared_ptr<WindowRecord> rec = find_window(window);
        if (!rec)
            return false;
        q = rec->queue;
    }
    std::lock_guard<std::mutex> lock(q->mutex);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer &t) { return t.window == window && t.id == id; });
    if (it == q->timers.end())
        return false;
    q->timers.erase(it);
    return true;
}

bool translate_message(const Message &msg)
{
    if (msg.message != kMsgKeyDown)
        return false;
    uint32_t typed = msg.character;
    if (typed > 0x10FFFF || (typed >= 0xD800 && typed <= 0xDFFF))
        return false;
    if (typed == 0) {
        char c = 0;
        uint32_t scan = (static_cast<uint32_t>(msg.lparam) >> 16) & 0xFF;
        if (key_to_char(static_cast<uint32_t>(msg.wparam), scan, get_keyboard_state(), c) != 1)
            return false;
        typed = static_cast<uint8_t>(c);
    }
    Message m = msg;
    m.message = kMsgChar;
    m.character = 0;
    std::shared_ptr<ThreadQueue> q = current_queue();
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        if (typed > 0xFFFF) {
            m.wparam = 0xDC00 + ((typed - 0x10000) & 0x3FF);
            q->posted.push_front(m);
            typed = 0xD800 + ((typed - 0x10000) >> 10);
        }
        m.wparam = typed;
        q->posted.push_front(m);
    }
    return true;
}

} // namespace platform::ui
