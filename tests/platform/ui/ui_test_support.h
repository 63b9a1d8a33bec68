// Shared fixture of the window layer tests: a recording window procedure,
// a bounded pump and a class registered once per process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace uitest {

using namespace platform;
using namespace platform::ui;

struct Entry {
    std::string who; // which procedure saw it
    Handle window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    bool in_pump; // seen while the test's pump was dispatching
};

inline std::vector<Entry> &log()
{
    static std::vector<Entry> entries;
    return entries;
}

inline bool &pumping()
{
    static bool flag = false;
    return flag;
}

/* Messages worth checking in order; creation, sizing and focus noise is
 * filtered out by the helpers that read the log. */
inline std::vector<uint32_t> messages_of(const std::string &who, std::initializer_list<uint32_t> kinds = {})
{
    std::vector<uint32_t> out;
    for (const Entry &e : log()) {
        if (e.who != who)
            continue;
        if (kinds.size() == 0) {
            out.push_back(e.message);
            continue;
        }
        for (uint32_t k : kinds)
            if (k == e.message)
                out.push_back(e.message);
    }
    return out;
}

inline int count_of(const std::string &who, uint32_t message)
{
    int n = 0;
    for (const Entry &e : log())
        if (e.who == who && e.message == message)
            ++n;
    return n;
}

inline intptr_t recording_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    log().push_back(Entry{"main", w, m, wp, lp, pumping()});
    return default_window_proc(w, m, wp, lp);
}

/* Dispatches everything the queue has now; fails the test when the pump
 * does not end within a generous bound. Answers the number dispatched. */
inline int drain(Handle filter = kNullHandle)
{
    int n = 0;
    Message m;
    pumping() = true;
    while (peek_message(m, filter, 0, 0, kPeekRemove)) {
        translate_message(m);
        dispatch_message(m);
        if (++n > 1000) {
            ADD_FAILURE() << "the pump does not end";
            break;
        }
    }
    pumping() = false;
    return n;
}

constexpr const char *kClassName = "UiTestClass";

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(select_backend(Backend::Headless), Status::Ok);
        WindowClass cls;
        cls.name = kClassName;
        cls.proc = recording_proc;
        cls.style = kClassHorizontalRedraw | kClassVerticalRedraw;
        Status s = register_class(cls);
        ASSERT_TRUE(s == Status::Ok || s == Status::AlreadyExists);
        drain();
        log().clear();
    }

    void TearDown() override
    {
        for (Handle h : windows_)
            if (is_window(h))
                destroy_window(h);
        drain();
        set_focus(kNullHandle);
        set_keyboard_state(KeyboardState{});
        log().clear();
    }

    /* A shown top-level window with a 200 by 100 client area. */
    Handle make_window(uint32_t style = kStyleOverlappedWindow, Handle parent = kNullHandle)
    {
        CreateParams p;
        p.class_name = kClassName;
        p.title = "test";
        p.style = style;
        p.x = 50;
        p.y = 40;
        Rect m{};
        // Outer size for a 200 by 100 client under the style's frame.
        if (style & kStyleThickFrame)
            m = Rect{4, 4, 4, 4};
        if ((style & kStyleCaption) == kStyleCaption)
            m.top += 19;
        p.width = 200 + m.left + m.right;
        p.height = 100 + m.top + m.bottom;
        p.parent = parent;
        Handle h = create_window(p);
        EXPECT_NE(h, kNullHandle);
        show_window(h, kShowNormal);
        windows_.push_back(h);
        return h;
    }

    std::vector<Handle> windows_;
};

} // namespace uitest
