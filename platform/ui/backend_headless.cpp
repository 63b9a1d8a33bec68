/*
 * backend_headless.cpp - the virtual desktop: windows exist only as records
 * of the window layer, on a screen of 96 pixels per inch, 1024 by 768 pixels unless a test
 * sets another size.
 * Nothing arrives from outside; input comes from the injection calls.
 */
#include "platform/ui/ui_internal.h"

namespace platform::ui::detail {

namespace {

class HeadlessBackend final : public BackendImpl {
public:
    Backend kind() const override { return Backend::Headless; }
    Size screen_size() const override { return Size{g_headless_width.load(), g_headless_height.load()}; }
    // 96 pixels per inch.
    Size screen_size_mm() const override
    {
        return Size{g_headless_width.load() * 254 / 960, g_headless_height.load() * 254 / 960};
    }
    bool create_native(WindowRecord &, const WindowRecord *) override { return true; }
    void destroy_native(WindowRecord &) override {}
    void set_geometry(WindowRecord &, const Rect &) override {}
    void set_visible(WindowRecord &, bool) override {}
    void set_iconic(WindowRecord &) override {}
    void set_title(WindowRecord &) override {}
    void set_focus(WindowRecord &) override {}
    void poll_events() override {}
    int event_fd() const override { return -1; }
    void *display() const override { return nullptr; }
    unsigned long visual_id() const override { return 0; }
    void present(WindowRecord &, const Surface &, const Rect &) override {}
};

} // namespace

std::unique_ptr<BackendImpl> make_headless_backend()
{
    return std::make_unique<HeadlessBackend>();
}

} // namespace platform::ui::detail
