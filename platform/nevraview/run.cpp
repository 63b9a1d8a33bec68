/*
 * run.cpp - the library's two entry points: NevraViewRun, which runs a
 * whole viewer session on the calling thread (the GUI thread), and
 * NevraViewApplication, which answers the running session's application
 * object.
 *
 * A session: make the application object and the GUI thread's context, make
 * the frame window, load the add-ins from the program's own folder (the
 * graphics library first, then the markup add-in when it is there) and
 * start each through its NevraInitAddIn, print what loaded and the
 * commands the add-ins registered when NEVRAVIEWER_TRACE is "1", pump messages until the frame window is
 * closed (without a display, after the add-ins' first idle pass, since no
 * user can close it), then end the context (which releases the add-ins and
 * destroys the graphics manager) and unload the add-ins.
 *
 * A frame a person sees (a display, not NEVRAVIEWER_HEADLESS) is laid out
 * by a FrameWindow (frame_window.h): its toolbars, side panel and the
 * view's place. The pump hands key presses that type characters to
 * translate_message (a press on the view gives the view the keyboard focus:
 * view_window.h), and after every message lets the session's view window
 * catch up (DocumentSession::Refresh). The commands' states that the
 * add-ins and the frame set at idle moments are set once the document is
 * open, before the frame paints anything, and after a message whenever
 * nothing waits, before the view catches up: a view's picture and the
 * preparation of its picks can keep a large model's queue busy for
 * seconds. They are set once a message: the idle moment that follows
 * one whose states were set already leaves them as they are.
 *
 * Add-ins are loaded only from the folder of the running program, never
 * through the library search path or the current directory.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/base/utf.h"
#include "platform/thread/thread.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/comment_properties.h"
#include "platform/nevraview/document_session.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/frame_messages.h"
#include "platform/nevraview/frame_window.h"
#include "platform/nevraview/review_info.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

std::atomic<ViewerApplication *> g_running{nullptr};

constexpr char kFrameClass[] = "NevraViewFrame";

/* The add-in libraries, in load order. The graphics library is expected;
 * the markup add-in is optional. */
struct AddInLibrary {
    char const *file;
    bool expected;
};
constexpr AddInLibrary kAddInLibraries[] = {
    {"libTolvarManager.so", true},
    {"libNevraReviewer.so", false},
};

/* The running session's document session, while it has one. */
nevraview::DocumentSession *g_document_session = nullptr;
/* The running session's frame layout, while the frame is shown to a person. */
nevraview::FrameWindow *g_frame_window = nullptr;

intptr_t frame_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t answer = 0;
    if (nevraview::answer_addin_message(g_running.load(), message, wparam, lparam, &answer))
        return answer;
    if (message == platform::ui::kMsgSize) {
        // The layout places the view through its view-area handler.
        if (g_frame_window)
            g_frame_window->Layout();
        else if (g_document_session)
            g_document_session->FitViewWindow();
        return 0;
    }
    if (message == platform::ui::kMsgNotify && g_frame_window && g_frame_window->OnNotify(lparam, &answer))
        return answer;
    // The viewer's own commands: those no add-in took.
    if (message == platform::ui::kMsgCommand && g_frame_window &&
        g_frame_window->OnCommand(platform::ui::command_id(wparam)))
        return 0;
    if (message == ViewerFrame::kMsgCommentProperties) {
        // An add-in asks for a comment's properties; the frame takes the
        // request, and a frame a person sees shows them in its dialog.
        ViewerFrame *frame = nevraview::current_frame(g_running.load());
        if (!frame)
            return 0;
        auto *request = reinterpret_cast<CommentPropertiesRequest *>(lparam);
        std::optional<ECommentInfo> shown;
        int32_t const comment = request ? request->key : -1;
        // Without a comment's settings the dialog starts from those a new
        // comment gets.
        if (request && g_frame_window)
            shown = request->info ? *request->info : ECommentInfo{};
        intptr_t const taken = frame->TakeCommentPropertiesRequest(request);
        if (taken && shown) {
            ViewerApplication *app = g_running.load();
            ViewerThreadContext *context = app ? app->FindContext(platform::current_thread_id()) : nullptr;
            nevraview::ShowCommentProperties(context, window, *shown, comment);
        }
        return taken;
    }
    // A frame under a modal box or dialog of its own is not closed: the
    // box's owner would go while it waits for its answer, and a question
    // asked over it would save beside a save still under way.
    if (message == platform::ui::kMsgClose && !platform::ui::is_window_enabled(window))
        return 0;
    if (message == platform::ui::kMsgClose && g_document_session && !g_document_session->MayClose())
        return 0;
    if (message == nevraview::kMsgMarkupSaved) {
        if (g_document_session)
            g_document_session->MarkupSaved();
        return 0;
    }
    if (message == nevraview::kMsgCloseIfSaved) {
        if (g_document_session)
            g_document_session->CloseIfSaved();
        return 0;
    }
    if (message == platform::ui::kMsgDestroy) {
        // The documents close before their view windows go with the frame.
        if (g_document_session)
            g_document_session->CloseDocuments();
        platform::ui::post_quit_message(0);
        return 0;
    }
    return platform::ui::default_window_proc(window, message, wparam, lparam);
}

/* The folder of the running program, with a trailing '/', or empty when it
 * cannot be found. */
std::string program_folder() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size() - 1)
        return std::string();
    std::string path(buffer.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/* A path the command line quoted (it holds blanks) without its quotes. */
std::string unquoted(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

/* The bytes of a name the program's command line carried
 * (platform::name_to_utf16): those that are not UTF-8 too, so that the
 * file opened, the files beside it and the picture written for it are
 * named by the very bytes given. */
std::string name_of(char16_t const *text) {
    if (!text)
        return std::string();
    return platform::name_from_utf16(std::u16string_view(text));
}

/* Loads one add-in library and starts it on the calling thread. Answers
 * the library handle (to unload at the end), or null when nothing was
 * loaded. */
void *start_addin(ViewerApplication *app, std::string const &folder, AddInLibrary const &lib) {
    std::string path = folder + lib.file;
    if (folder.empty() || access(path.c_str(), R_OK) != 0) {
        if (lib.expected)
            std::fprintf(stderr, "NevraView: %s not found beside the program\n", lib.file);
        return nullptr;
    }
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        char const *why = dlerror();
        std::fprintf(stderr, "NevraView: cannot load %s: %s\n", platform::printable_text(path).c_str(),
                     platform::printable_text(why ? why : "").c_str());
        return nullptr;
    }
    auto init = reinterpret_cast<NevraInitAddInFunction>(dlsym(handle, "NevraInitAddIn"));
    if (!init) {
        std::fprintf(stderr, "NevraView: %s has no NevraInitAddIn\n", platform::printable_text(path).c_str());
        dlclose(handle);
        return nullptr;
    }
    ViewerAddIn *addin = init(app);
    if (AddInRegistry *registry = nevraview::current_addin_registry(app))
        registry->Add(handle, addin);
    else if (addin)
        addin->Release();
    return handle;
}

/* Sets up the graphics library's manager once it has started: the
 * graphics core's error reports reach the GUI thread's message sink (the
 * manager's SetErrorHandler, operation 6, replaces the core's built-in
 * alert), and the library's named draw callbacks are defined
 * (NevrasInitCallbacks, operation 331), so that segments may name them.
 * Nothing else in the system calls either. */
void set_up_graphics_manager(ViewerApplication *app) {
    if (ITolvarManager *manager = nevraview::current_graphics_manager(app)) {
        manager->SetErrorHandler();
        manager->NevrasInitCallbacks();
    }
}

/* Prints, on standard output, the add-in libraries that loaded and the
 * commands the add-ins registered with the frame, with the frame's number
 * of each, when NEVRAVIEWER_TRACE is "1": a trace for whoever works on the
 * add-ins, which a user opening a document does not want to read. */
void report_session(std::vector<std::string> const &loaded, ViewerFrame const &frame) {
    if (!nevraview::trace_requested())
        return;
    for (std::string const &file : loaded)
        std::printf("NevraView: loaded %s\n", file.c_str());
    if (loaded.empty())
        std::printf("NevraView: no add-in loaded\n");
    size_t commands = 0;
    for (ViewerFrame::Registration const &r : frame.Registrations()) {
        using Call = ViewerFrame::Call;
        if (r.call != Call::AddCommand && r.call != Call::RegisterCommandId &&
            r.call != Call::RegisterCommandRange)
            continue;
        if (r.call == Call::RegisterCommandRange) {
            // A range is one line: its first and last ids (the frame maps
            // none of a reversed or oversized one).
            if (r.last < r.id || static_cast<int64_t>(r.last) - r.id >= 4096)
                continue;
            std::printf("NevraView: commands %d-%d -> %d-%d\n", r.id, r.last, frame.FrameCommandId(r.addin, r.id),
                        frame.FrameCommandId(r.addin, r.last));
            commands += static_cast<size_t>(r.last - r.id) + 1;
            continue;
        }
        std::printf("NevraView: command %d -> %d%s%s%s\n", r.id, frame.FrameCommandId(r.addin, r.id),
                    r.text.empty() ? "" : " \"", r.text.c_str(), r.text.empty() ? "" : "\"");
        ++commands;
    }
    std::printf("NevraView: %zu command%s registered\n", commands, commands == 1 ? "" : "s");
    std::fflush(stdout);
}

} // namespace

bool ViewerApplication::RequestClose() {
    platform::Handle window = frame_window.load();
    if (window == platform::kNullHandle)
        return false;
    return platform::ui::post_message(window, platform::ui::kMsgClose, 0, 0) ==
           platform::Status::Ok;
}

extern "C" PLATFORM_EXPORT ViewerApplication *NevraViewApplication() { return g_running.load(); }

extern "C" PLATFORM_EXPORT int32_t NevraViewRun(char16_t const *document, bool automation,
                                                bool self_extracted, char16_t const *second,
                                                int32_t show_command, bool generic_title) {
    ViewerApplication app;
    ViewerApplication *expected = nullptr;
    if (!g_running.compare_exchange_strong(expected, &app)) {
        std::fprintf(stderr, "NevraView: a viewer already runs in this process\n");
        return 1;
    }
    app.startup.document = automation ? std::string() : unquoted(name_of(document));
    app.startup.second = unquoted(name_of(second));
    app.startup.automation = automation;
    app.startup.self_extracted = self_extracted;
    app.startup.generic_title = generic_title;
    app.startup.show_command = show_command;

    int32_t exit_code = 1;
    // A picture without a display may be asked for where a display exists.
    char const *forced_headless = std::getenv("NEVRAVIEWER_HEADLESS");
    if (forced_headless && std::strcmp(forced_headless, "1") == 0) {
        platform::ui::select_backend(platform::ui::Backend::Headless);
    } else if (char const *display = std::getenv("DISPLAY"); display && *display) {
        // A display was asked for: a picture written in the place of the
        // window would be one nobody asked for.
        if (platform::ui::select_backend(platform::ui::Backend::Xlib) == platform::Status::Failed) {
            std::fprintf(stderr, "NevraView: cannot open display \"%s\": %s\n",
                         platform::printable_text(display).c_str(), platform::ui::display_failure().c_str());
            g_running.store(nullptr);
            return 1;
        }
    }
    ViewerThreadContext *context = app.AttachCurrentThread();
    platform::ui::WindowClass cls;
    cls.name = kFrameClass;
    cls.proc = frame_proc;
    cls.has_background = true;
    cls.background = platform::ui::system_color(platform::ui::kColorButtonFace);
    platform::Status registered = platform::ui::register_class(cls);
    platform::Handle window = platform::kNullHandle;
    if (context && (registered == platform::Status::Ok ||
                    registered == platform::Status::AlreadyExists)) {
        platform::ui::CreateParams params;
        params.class_name = kFrameClass;
        params.title = generic_title ? "Viewer" : "NevraViewer";
        params.style = platform::ui::kStyleOverlappedWindow |
                       (show_command != 0 ? platform::ui::kStyleVisible : 0u);
        params.width = 1024;
        params.height = 768;
        window = platform::ui::create_window(params);
    }
    if (window != platform::kNullHandle) {
        context->GetFrame()->SetWindow(window);
        app.frame_window.store(window);

        // The frame a person sees is laid out before the add-ins start, so
        // that it hears of everything they register.
        bool const shown_to_a_person = !nevraview::headless_requested();
        std::unique_ptr<nevraview::FrameWindow> frame_window;
        if (shown_to_a_person) {
            frame_window = std::make_unique<nevraview::FrameWindow>(context, window);
            g_frame_window = frame_window.get();
        }

        std::vector<void *> libraries;
        std::vector<std::string> loaded;
        std::string folder = program_folder();
        for (AddInLibrary const &lib : kAddInLibraries) {
            if (void *handle = start_addin(&app, folder, lib)) {
                libraries.push_back(handle);
                loaded.push_back(lib.file);
            }
            if (&lib == &kAddInLibraries[0])
                set_up_graphics_manager(&app);
        }
        if (frame_window)
            frame_window->Start();
        report_session(loaded, *context->GetFrame());
        // Without a display nobody can close the frame: the session ends
        // after the add-ins have had their first idle pass. So does a
        // session whose document did not open.
        bool close_when_idle = platform::ui::active_backend() == platform::ui::Backend::Headless;
        std::unique_ptr<nevraview::DocumentSession> session;
        int32_t document_exit = 0;
        if (!app.startup.document.empty()) {
            bool const headless = nevraview::headless_requested();
            session = std::make_unique<nevraview::DocumentSession>(context, window);
            g_document_session = session.get();
            if (frame_window) {
                session->SetViewArea(frame_window->ViewArea());
                nevraview::DocumentSession *placed = session.get();
                frame_window->SetViewAreaHandler([placed](platform::Rect const &area) {
                    placed->SetViewArea(area);
                    placed->FitViewWindow();
                });
            }
            // A ".markup" given after the document is read onto it.
            std::string const &second = app.startup.second;
            bool const markup = second.size() > 7 && second.compare(second.size() - 7, 7, ".markup") == 0;
            document_exit = session->Run(app.startup.document, headless, markup ? second : std::string());
            if (headless || document_exit != 0)
                close_when_idle = true;
        }

        if (frame_window) {
            // The keyboard starts with the view (or the frame without one),
            // and dialogs the add-ins open belong to the frame.
            platform::Handle const view = session ? session->ViewWindowHandle() : platform::kNullHandle;
            platform::ui::set_focus(view != platform::kNullHandle ? view : window);
        }

        // The states of the commands (enabled, greyed, checked) that the
        // add-ins and the frame set at an idle moment: they follow what the
        // last message changed.
        auto const set_command_states = [&] {
            context->GetAddInRegistry()->IdleAll();
            if (frame_window)
                frame_window->OnIdle();
        };
        auto const queue_empty = [] {
            platform::ui::Message next;
            return !platform::ui::peek_message(next, platform::kNullHandle, 0, 0, platform::ui::kPeekNoRemove);
        };
        // The toolbars show the opened document's states from the first
        // frame they paint: the frame and the view, shown by the session,
        // have their first paint messages waiting now, and the view's first
        // picture and the preparation of its picks after it may keep the
        // queue busy for seconds on a large model.
        // Whether the states were set since the last message: once a
        // message (or the opening) had them set, the idle moment that
        // follows finds them current.
        bool states_current = false;
        if (session && document_exit == 0) {
            set_command_states();
            states_current = true;
        }

        // Updates the view gathered while a message was answered are drawn
        // before the thread waits, in this loop and in any dialog's.
        platform::ui::set_before_wait(
            [](void *) {
                if (g_document_session)
                    g_document_session->DrawRequested();
            },
            nullptr);
        platform::ui::Message msg;
        for (;;) {
            if (queue_empty()) {
                if (!states_current)
                    set_command_states();
                states_current = true;
                // Once the frame shows the document's states.
                if (session)
                    session->TellWhatWasNotRead();
                if (close_when_idle) {
                    close_when_idle = false;
                    app.RequestClose();
                }
            }
            if (!platform::ui::get_message(msg))
                break;
            states_current = false;
            if (!context->GetAddInRegistry()->PreTranslateAll(&msg) &&
                !(frame_window && frame_window->PreTranslate(&msg))) {
                // A press on the view gives it the keyboard.
                bool const press = msg.message == platform::ui::kMsgLeftButtonDown ||
                                   msg.message == platform::ui::kMsgRightButtonDown ||
                                   msg.message == platform::ui::kMsgMiddleButtonDown;
                if (frame_window && press && session && msg.window == session->ViewWindowHandle())
                    platform::ui::set_focus(msg.window);
                platform::ui::translate_message(msg);
                platform::ui::dispatch_message(msg);
            }
            if (g_document_session) {
                // The states that the message changed first, then the
                // view's catching up (its picture, then its picks prepared
                // for as long as nothing waits), which would otherwise take
                // the idle moment and leave the states behind it.
                if (queue_empty()) {
                    set_command_states();
                    states_current = true;
                }
                g_document_session->Refresh();
            }
        }
        platform::ui::set_before_wait(nullptr, nullptr);
        exit_code = document_exit != 0 ? document_exit : static_cast<int32_t>(msg.wparam);
        // The documents close while the add-ins still listen.
        if (frame_window)
            frame_window->SetViewAreaHandler(nullptr);
        g_document_session = nullptr;
        session.reset();
        // The frame stops showing the add-ins' registrations before they go.
        g_frame_window = nullptr;
        frame_window.reset();

        app.frame_window.store(platform::kNullHandle);
        // What the session held back of its floods of lines is counted.
        if (MessageSink *sink = context->GetMessageSink())
            sink->ReportWithheld();
        // The add-ins and the graphics manager end while their code is
        // still loaded.
        app.DetachCurrentThread();
        if (platform::ui::is_window(window))
            platform::ui::destroy_window(window);
        for (auto it = libraries.rbegin(); it != libraries.rend(); ++it)
            dlclose(*it);
    } else {
        std::fprintf(stderr, "NevraView: cannot make the frame window\n");
        app.DetachCurrentThread();
    }
    g_running.store(nullptr);
    return exit_code;
}
