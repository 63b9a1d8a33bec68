// An add-in library for the run tests, loaded by NevraViewRun as the markup
// add-in. It reports what it sees to the test program (through the
// function nevraview_test_record the test program exports) and closes the
// session from its first idle call.
#include <dlfcn.h>

#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/message_sink.h"

namespace {

void record(std::string const &line) {
    using Recorder = void (*)(char const *);
    if (auto fn = reinterpret_cast<Recorder>(dlsym(RTLD_DEFAULT, "nevraview_test_record")))
        fn(line.c_str());
}

/* This library's own module handle, as the viewer knows it. */
void *own_module() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void *>(&own_module), &info) || !info.dli_fname)
        return nullptr;
    void *handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle); // the viewer's own reference keeps it loaded
    return handle;
}

struct TestAddIn : ViewerAddIn {
    explicit TestAddIn(ViewerApplication *a) : app(a) {}
    ~TestAddIn() override { record("released"); }
    int OnIdle() override {
        if (!closing) {
            closing = true;
            AddInRegistry *registry = nevraview::current_addin_registry(app);
            record(std::string("idle: registry answers this add-in: ") +
                   (registry && registry->GetAddIn(own_module()) == this ? "yes" : "no"));
            record(app->RequestClose() ? "close requested" : "close refused");
        }
        return 0;
    }
    ViewerApplication *app;
    bool closing = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) ViewerAddIn *NevraInitAddIn(ViewerApplication *app) {
    record(std::string("init: the running application: ") +
           (app && app == NevraViewApplication() ? "yes" : "no"));
    ViewerFrame *frame = nevraview::current_frame(app);
    record(std::string("init: a frame with a window: ") +
           (frame && frame->GetWindow() != platform::kNullHandle ? "yes" : "no"));
    record("init: document " + (app ? app->startup.document : std::string("?")));
    // The graphics library was started first: its manager is the thread's,
    // and the run has routed the core's errors to the thread's message sink
    // (otherwise the core's own alert would take them).
    ITolvarManager *manager = nevraview::current_graphics_manager(app);
    record(std::string("init: the graphics manager: ") + (manager ? "yes" : "no"));
    MessageSink *sink = nevraview::current_message_sink(app);
    if (manager && sink) {
        sink->ClearMessages();
        // A core warning: measuring text needs the display's driver, and
        // this build has no X11 driver.
        float width = 0, height = 0;
        manager->TC_KCreate_Segment("?driver/x11/texts");
        for (int i = 0; i < 2; ++i)
            manager->TC_Compute_Text_Extent("?driver/x11/texts", EString("abc"), &width, &height);
        bool reported = !sink->Messages().empty() && sink->Messages()[0].kind == 114 &&
                        sink->Messages()[0].text.rfind("Tolvar Error: ", 0) == 0 &&
                        sink->Messages()[0].text.find("Compute_Text_Extent - ") != std::string::npos;
        record(std::string("init: a graphics error reached the sink: ") + (reported ? "yes" : "no"));
    }
    // One session per process: a run inside the running one is refused.
    record(std::string("init: a second run is refused: ") +
           (NevraViewRun(nullptr, false, false, nullptr, 0, false) == 1 ? "yes" : "no"));
    return new TestAddIn(app);
}
