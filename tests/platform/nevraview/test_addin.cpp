// An add-in library for the run tests, loaded by NevraViewRun as the markup
// add-in. It reports what it sees to the test program (through the
// function nevraview_test_record the test program exports) and closes the
// session from its first idle call. On a document named kCountingDocument
// it counts instead: it posts the frame a few messages that ask nothing,
// one from each of its first idle calls, leaves the closing to the run and
// reports at its release how many messages it saw and the most idle calls
// that followed one message (or the start) before the next.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

/* Whether a text in a segment set to "draw text = KRDrawMarkupMeasure"
 * is drawn on its red box: the run defined the graphics library's draw
 * callbacks, so the core takes the name. Drawn by the OpenGL driver into
 * an image, which is removed again with its display. */
bool measure_box_drawn() {
    constexpr int kWidth = 64, kHeight = 32;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 255);
    TC_Open_Segment("/run test callbacks");
    TC_Key const image = TC_KInsert_Image(0, 0, 0, "rgba", kWidth, kHeight, pixels.data());
    TC_Close_Segment();
    char options[160];
    std::snprintf(options, sizeof options, "use window id = %d, debug = 1048576, no border, no update interrupts",
                  static_cast<int>(image));
    TC_Open_Segment("?driver/opengl/run test callbacks");
    TC_Set_Driver_Options(options);
    TC_Set_Color("window = white, faces = red, edges = red, text = black");
    TC_Set_Text_Font("size = 20 pixels, transforms = off");
    TC_Set_Callback("draw text = KRDrawMarkupMeasure");
    TC_Insert_Text(0, 0, 0, "8");
    TC_Close_Segment();
    TC_Update_Display();
    TC_Show_Partial_Image(image, 0, 0, kWidth, kHeight, pixels.data());
    int red = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        red += pixels[i] > 200 && pixels[i + 1] < 60 && pixels[i + 2] < 60;
    TC_Delete_Segment("?driver/opengl/run test callbacks");
    TC_Delete_Segment("/run test callbacks");
    TC_Update_Display();
    // The box of a 20-pixel text: 26 rows high, 8 pixels wider than it.
    return red > 26 * 8;
}

/* The document on which the add-in counts idle calls instead of closing
 * the session. */
constexpr char kCountingDocument[] = "idle_count.tsf";
/* How many messages it posts, one from each of its first idle calls. */
constexpr int kCountedMessages = 3;

struct TestAddIn : ViewerAddIn {
    explicit TestAddIn(ViewerApplication *a)
        : app(a), counting(a && a->startup.document == kCountingDocument) {}
    ~TestAddIn() override {
        if (counting) {
            record("messages seen: " + std::to_string(messages));
            record("idle calls after one message, at most: " + std::to_string(most_idle));
        }
        record("released");
    }
    int OnIdle() override {
        if (counting) {
            most_idle = std::max(most_idle, ++idle_since_message);
            if (posted < kCountedMessages &&
                platform::ui::post_message(app->frame_window.load(), platform::ui::kMsgNull, 0, 0) ==
                    platform::Status::Ok)
                ++posted;
            return 0;
        }
        if (!closing) {
            closing = true;
            AddInRegistry *registry = nevraview::current_addin_registry(app);
            record(std::string("idle: registry answers this add-in: ") +
                   (registry && registry->GetAddIn(own_module()) == this ? "yes" : "no"));
            record(app->RequestClose() ? "close requested" : "close refused");
        }
        return 0;
    }
    int PreTranslateMessage(platform::ui::Message *) override {
        ++messages;
        idle_since_message = 0;
        return 0;
    }
    ViewerApplication *app;
    bool closing = false;
    bool const counting;
    int posted = 0, messages = 0, idle_since_message = 0, most_idle = 0;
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
    record(std::string("init: a measurement text draws its box: ") + (measure_box_drawn() ? "yes" : "no"));
    // One session per process: a run inside the running one is refused.
    record(std::string("init: a second run is refused: ") +
           (NevraViewRun(nullptr, false, false, nullptr, 0, false) == 1 ? "yes" : "no"));
    return new TestAddIn(app);
}
