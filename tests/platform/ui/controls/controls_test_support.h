// Shared fixture of the controls tests: the headless back end, a parent
// window that records what its controls send it, a bounded pump, and a
// resource module of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/resource/resource_tables.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/controls/menus.h"
#include "platform/ui/ui.h"

namespace ctltest {

using namespace platform;
using namespace platform::ui;

/* One message the parent window received from a control. */
struct Heard {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    int32_t code = 0;        // the notification code of kMsgNotify
    std::string text;        // the text a label-edit end carried ("<null>" for none)
    TreeItem old_item = 0;   // tree notifications
    TreeItem new_item = 0;
};

inline std::vector<Heard> &heard()
{
    static std::vector<Heard> h;
    return h;
}

/* What the parent answers to kMsgNotify by code (default 0). */
inline std::function<intptr_t(const NotifyHeader &)> &notify_answer()
{
    static std::function<intptr_t(const NotifyHeader &)> f;
    return f;
}

inline intptr_t parent_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == kMsgCommand || m == kMsgNotify || m == kMsgHScroll || m == kMsgVScroll || m == kMsgDrawItem ||
        m == kMsgMeasureItem || m == kMsgDeleteItem) {
        Heard h;
        h.message = m;
        h.wparam = wp;
        h.lparam = lp;
        if (m == kMsgNotify) {
            const auto *n = reinterpret_cast<const NotifyHeader *>(lp);
            h.code = n->code;
            if (n->code == kNotifyTreeSelChanging || n->code == kNotifyTreeSelChanged) {
                const auto *t = reinterpret_cast<const TreeNotify *>(lp);
                h.old_item = t->old_item.item;
                h.new_item = t->new_item.item;
            }
            if (n->code == kNotifyTreeBeginLabelEdit || n->code == kNotifyTreeEndLabelEdit) {
                const auto *t = reinterpret_cast<const TreeLabelEdit *>(lp);
                h.new_item = t->item.item;
                h.text = t->text ? t->text : "<null>";
            }
            if (n->code == kNotifyTooltipGetText) {
                auto *t = reinterpret_cast<TooltipText *>(lp);
                t->text = "tip " + std::to_string(t->tool);
            }
            heard().push_back(h);
            return notify_answer() ? notify_answer()(*n) : 0;
        }
        if (m == kMsgMeasureItem)
            reinterpret_cast<MeasureItemInfo *>(lp)->height = 30;
        heard().push_back(h);
        return 0;
    }
    return default_window_proc(w, m, wp, lp);
}

/* The notification codes heard, in order. */
inline std::vector<int32_t> codes()
{
    std::vector<int32_t> out;
    for (const Heard &h : heard())
        if (h.message == kMsgNotify)
            out.push_back(h.code);
    return out;
}

/* Dispatches what the queue holds now, bounded. */
inline int drain()
{
    int n = 0;
    Message m;
    while (peek_message(m)) {
        translate_message(m);
        dispatch_message(m);
        if (++n > 5000) {
            ADD_FAILURE() << "the pump does not end";
            break;
        }
    }
    return n;
}

constexpr const char *kParentClass = "ControlsTestParent";

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(select_backend(Backend::Headless), Status::Ok);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        init_controls();
        WindowClass cls;
        cls.name = kParentClass;
        cls.proc = parent_proc;
        Status s = register_class(cls);
        ASSERT_TRUE(s == Status::Ok || s == Status::AlreadyExists);
        CreateParams p;
        p.class_name = kParentClass;
        p.style = kStylePopup | kStyleVisible;
        p.x = 10;
        p.y = 10;
        p.width = 400;
        p.height = 300;
        parent_ = create_window(p);
        ASSERT_NE(parent_, kNullHandle);
        module_name_ = std::string("controls-test-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(resource_register_module(module_name_, &module_), Status::Ok);
        drain();
        heard().clear();
        notify_answer() = nullptr;
        clear_scripted_answers();
    }

    void TearDown() override
    {
        if (is_window(parent_))
            destroy_window(parent_);
        drain();
        resource_unregister_module(module_);
        notify_answer() = nullptr;
        heard().clear();
        clear_scripted_answers();
        set_focus(kNullHandle);
        set_keyboard_state(KeyboardState{});
    }

    /* A control of class cls inside the parent window. */
    Handle make(const char *cls, uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t id = 100,
                const std::string &text = "")
    {
        CreateParams p;
        p.class_name = cls;
        p.title = text;
        p.style = style | kStyleChild | kStyleVisible;
        p.id = id;
        p.x = x;
        p.y = y;
        p.width = w;
        p.height = h;
        p.parent = parent_;
        Handle c = create_window(p);
        EXPECT_NE(c, kNullHandle) << cls;
        return c;
    }

    /* A press and release of the left button at a client point of window. */
    static void click(Handle window, Point at, bool control = false)
    {
        if (control)
            inject_key(window, kKeyControl, true);
        inject_mouse_button(window, MouseButton::Left, true, at);
        inject_mouse_button(window, MouseButton::Left, false, at);
        if (control)
            inject_key(window, kKeyControl, false);
        drain();
    }

    static void press_key(Handle window, uint32_t key)
    {
        inject_key(window, key, true);
        inject_key(window, key, false);
        drain();
    }

    Handle parent_ = kNullHandle;
    std::string module_name_;
    ModuleHandle module_ = kNullModule;
};

/* Copies the client pixels of window and of every shown window inside it
 * into img, whose top left is the screen point origin. */
inline void compose(Handle window, Point origin, image::Image &img)
{
    if (!is_window_visible(window))
        return;
    Rect r;
    get_client_rect(window, r);
    Point at{0, 0};
    client_to_screen(window, at);
    Handle dc = gdi::get_dc(window);
    for (int32_t y = 0; y < r.height(); ++y)
        for (int32_t x = 0; x < r.width(); ++x) {
            int32_t ix = at.x - origin.x + x, iy = at.y - origin.y + y;
            if (ix < 0 || iy < 0 || ix >= int32_t(img.width) || iy >= int32_t(img.height))
                continue;
            ColorRef c = gdi::get_pixel(dc, x, y);
            uint8_t *p = &img.rgba[(size_t(iy) * img.width + size_t(ix)) * 4];
            p[0] = colorref_red(c);
            p[1] = colorref_green(c);
            p[2] = colorref_blue(c);
            p[3] = 255;
        }
    gdi::release_dc(window, dc);
    for (Handle c : get_children(window))
        compose(c, origin, img);
}

/* Paints what is pending and writes the client area of window, with the
 * windows inside it, as a PNG file in the test's folder; answers the
 * picture. */
inline image::Image save_window_png(Handle window, const std::string &name)
{
    drain();
    Rect r;
    get_client_rect(window, r);
    image::Image img;
    img.width = uint32_t(r.width());
    img.height = uint32_t(r.height());
    img.rgba.assign(size_t(img.width) * img.height * 4, 0);
    Point origin{0, 0};
    client_to_screen(window, origin);
    compose(window, origin, img);
    image::save_file(img, image::Format::Png, name + ".png");
    return img;
}

/* The colour of a pixel of a picture. */
inline ColorRef pixel_of(const image::Image &img, int32_t x, int32_t y)
{
    const uint8_t *p = &img.rgba[(size_t(y) * img.width + size_t(x)) * 4];
    return make_colorref(p[0], p[1], p[2]);
}

} // namespace ctltest
