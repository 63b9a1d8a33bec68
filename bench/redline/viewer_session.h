// viewer_session.h - the viewer session the add-in's benchmarks run in:
// the headless user interface, the model database, a scratch folder of the
// process's own (the working folder and the configuration folder while the
// session lasts, removed after it), the viewer application with this
// thread's context, the graphics library started as the viewer starts it
// (and the add-in when asked), and the documents. A failure to start is
// said on stderr under the benchmark's name and ends the process: a
// benchmark without its session measures nothing.
//
// The session ends as the viewer ends: the documents close while the
// add-ins still listen, then the thread's context goes with the add-ins
// and the graphics manager. It must end while the thread that made it is
// whole: a thread's thread-local objects (the graphics manager keeps its
// lock's bookkeeping in one) are destroyed before the process's static
// objects, so a session held by a static object would end after them.
// The programs therefore keep their session with session_of and end it
// from main (run_benchmarks of bench_main.h, for the benchmarks) with
// end_session.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "graphics/modelview/HDB.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/thread_context.h"
#include "platform/ui/ui.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace bench_session {

namespace fs = std::filesystem;

class ViewerSession {
public:
    enum class AddIn { Without, With };

    // name: the benchmark's name as its messages give it ("dimension pick
    // bench"); the scratch folder is named after it.
    explicit ViewerSession(std::string const &name, AddIn addin = AddIn::Without) : name_(name)
    {
        platform::ui::select_backend(platform::ui::Backend::Headless);
        if (!HDB::GetHDB())
            (new HDB())->Init();
        std::string stem = name;
        for (char &c : stem)
            if (c == ' ')
                c = '_';
        char const *tmp = std::getenv("TMPDIR");
        folder = fs::path(tmp != nullptr ? tmp : "/tmp") / (stem + "_" + std::to_string(getpid()));
        fs::create_directories(folder);
        fs::current_path(folder);
        setenv("TOLVAR_CONFIG_DIR", folder.c_str(), 1);
        app = new ViewerApplication;
        context = app->AttachCurrentThread();
        documents = new EApplication(context->GetEventSource());
        // The thread's add-in registry holds the graphics library's object
        // and the add-in's, as the viewer's does: they end with the context.
        void *library = nullptr;
        ViewerAddIn *graphics = Start("libTolvarManager.so", &library);
        if (graphics == nullptr)
            Fail("the graphics library did not start");
        context->GetAddInRegistry()->Add(library, graphics);
        if (addin == AddIn::With) {
            ViewerAddIn *started = Start("libNevraReviewer.so", &library);
            if (started == nullptr)
                Fail("the add-in did not start");
            context->GetAddInRegistry()->Add(library, started);
        }
    }
    // What a derived session holds of the documents goes first (its members
    // end before this), then the documents, then the thread's context with
    // the add-ins and the graphics manager, then the application.
    virtual ~ViewerSession()
    {
        if (context != nullptr)
            context->GetFrame()->SetCurrentView(nullptr);
        delete documents;
        documents = nullptr;
        if (app != nullptr) {
            app->DetachCurrentThread();
            delete app;
        }
        context = nullptr;
        app = nullptr;
        std::error_code ignored;
        fs::current_path(folder.parent_path(), ignored);
        fs::remove_all(folder, ignored);
    }
    ViewerSession(ViewerSession const &) = delete;
    ViewerSession &operator=(ViewerSession const &) = delete;

    // Says what failed under the benchmark's name and ends the process.
    [[noreturn]] void Fail(char const *what) const
    {
        std::fprintf(stderr, "%s: %s\n", name_.c_str(), what);
        std::exit(1);
    }

    // Writes the generated part (shell: the sample part's grid, 0 for its
    // own small body) into the scratch folder and opens it on a headless
    // OpenGL view drawing into an image (picks need a display), made the
    // frame's current view.
    EDocument *OpenPart(int shell = 0)
    {
        if (!sample_document::write_part("bench_part.tsf", shell))
            Fail("the bench part was not written");
        EDocument *document = documents->OpenDocument("bench_part.tsf", "opengl", 0);
        if (document == nullptr)
            Fail("the bench part did not open");
        context->GetFrame()->SetCurrentView(document->GetView());
        return document;
    }

    // The camera the pick benchmarks look at the bench shell with.
    static void LookAtShell(EDocument *document)
    {
        TolvarView *view = document->GetView();
        view->SetCamera(HPoint(0, 0, 5), HPoint(0, 0, 0), HPoint(0, 1, 0), 3, 3, "orthographic");
        view->Update();
    }

    // The part of OpenPart opened again on a view of its own, made the
    // frame's current view, the camera on the shell: nothing of it has been
    // picked yet, so its first pick builds what a pick keeps.
    EDocument *OpenPartAgain()
    {
        EDocument *fresh = documents->OpenDocument("bench_part.tsf", "opengl", 0);
        if (fresh == nullptr)
            Fail("the bench part did not open again");
        context->GetFrame()->SetCurrentView(fresh->GetView());
        LookAtShell(fresh);
        return fresh;
    }
    // Closes a document of OpenPartAgain; current's view is the frame's
    // current view again.
    void ClosePartAgain(EDocument *fresh, EDocument *current)
    {
        context->GetFrame()->SetCurrentView(current->GetView());
        documents->CloseDocument(fresh);
    }

    fs::path folder;
    ViewerApplication *app = nullptr;
    ViewerThreadContext *context = nullptr;
    EApplication *documents = nullptr;

private:
    // Starts a library the process already holds as the viewer starts its
    // add-ins; the library's own answer, or null.
    ViewerAddIn *Start(char const *file, void **library = nullptr)
    {
        void *handle = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
        if (library != nullptr)
            *library = handle;
        auto init = handle ? reinterpret_cast<NevraInitAddInFunction>(dlsym(handle, "NevraInitAddIn")) : nullptr;
        return init != nullptr ? init(app) : nullptr;
    }

    std::string name_;
};

// The program's session, while it lasts.
inline std::unique_ptr<ViewerSession> &current_session()
{
    static std::unique_ptr<ViewerSession> session;
    return session;
}

// The program's session, made as an S on first use.
template <class S>
S &session_of()
{
    std::unique_ptr<ViewerSession> &session = current_session();
    if (!session)
        session = std::make_unique<S>();
    return static_cast<S &>(*session);
}

// Ends the program's session, if one was made; for main, while the thread
// is whole.
inline void end_session() { current_session().reset(); }

} // namespace bench_session
