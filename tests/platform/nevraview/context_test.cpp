// Tests of the application object and thread contexts: the thread table,
// the null-safe look-ups, the context's ownership of the graphics manager
// it is given, the add-in registry and the message sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/thread_context.h"

namespace {

/* A stand-in for a graphics manager: the context sees it only as an opaque
 * ITolvarManager pointer and destroys it through the installed deleter. */
std::vector<std::string> g_log;

// The destructor writes "~" and the name to g_log, which makes both the moment and the order of
// destruction visible to the tests.
struct FakeManager {
    explicit FakeManager(std::string n) : name(std::move(n)) {}
    ~FakeManager() { g_log.push_back("~" + name); }
    std::string name;
};

// The result is only stored, compared and handed back, not used as a real manager. It has to be
// cast back to FakeManager before anything else is done with it.
ITolvarManager *as_manager(FakeManager *m) { return reinterpret_cast<ITolvarManager *>(m); }

// Casting back first is what makes the right destructor run and so write the log entry.
extern "C" void delete_fake_manager(ITolvarManager *manager) {
    delete reinterpret_cast<FakeManager *>(manager);
}

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is global and outlives each test. Managers that an earlier test left to its
        // application's end would otherwise still be listed.
        g_log.clear();
        // Installed before any manager is stored, because a manager keeps the deleter that is in
        // force at that moment.
        app.SetManagerDeleter(&delete_fake_manager);
    }
    ViewerApplication app;
};

TEST_F(ContextTest, TheContextOwnsTheManagerItIsGiven)
{
    ViewerThreadContext *context = app.AttachCurrentThread();
    ASSERT_NE(context, nullptr);
    auto *first = new FakeManager("first");
    context->SetGraphicsManager(as_manager(first));
    EXPECT_EQ(context->GetGraphicsManager(), as_manager(first));
    // Storing the same pointer must not count as a replacement: deleting the old manager would
    // leave the context holding a destroyed one.
    context->SetGraphicsManager(as_manager(first)); // the same again: kept
    EXPECT_TRUE(g_log.empty());

    context->SetGraphicsManager(as_manager(new FakeManager("second")));
    EXPECT_EQ(g_log, std::vector<std::string>{"~first"}) << "replaced";
    context->SetGraphicsManager(nullptr);
    // The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(g_log, (std::vector<std::string>{"~first", "~second"})) << "removed";
    EXPECT_EQ(context->GetGraphicsManager(), nullptr);

    context->SetGraphicsManager(as_manager(new FakeManager("third")));
    // The thread leaves without giving up its manager first, so the context has to destroy it on
    // the way out.
    app.DetachCurrentThread();
    EXPECT_EQ(g_log, (std::vector<std::string>{"~first", "~second", "~third"}))
        << "the context's end";
}

TEST_F(ContextTest, TheApplicationsEndEndsEveryContextAndItsManager)
{
    {
        ViewerApplication other;
        other.SetManagerDeleter(&delete_fake_manager);
        // Nothing detaches here. The closing brace destroys the application, which must end the
        // context and, through it, the manager.
        other.AttachCurrentThread()->SetGraphicsManager(as_manager(new FakeManager("m")));
    }
    EXPECT_EQ(g_log, std::vector<std::string>{"~m"});
}

TEST_F(ContextTest, AManagerKeepsTheDeleterItWasStoredWith)
{
    ViewerThreadContext *context = app.AttachCurrentThread();
    context->SetGraphicsManager(as_manager(new FakeManager("m")));
    app.SetManagerDeleter(nullptr); // a later change does not strand it
    // If the deleter were looked up only now, it would be null and "m" would not be destroyed.
    context->SetGraphicsManager(nullptr);
    EXPECT_EQ(g_log, std::vector<std::string>{"~m"});
}

TEST(LookupTest, EveryLookupAnswersNullWithoutAContextOrApplication)
{
    ViewerApplication app;
    ViewerApplication *none = nullptr;
    uint32_t self = platform::current_thread_id();
    // Both ways to have no context in one loop: no application object, and one to which this
    // thread is not attached. Callers can use each look-up without checking first.
    for (ViewerApplication *a : {none, &app}) {
        SCOPED_TRACE(a ? "thread without a context" : "no application object");
        EXPECT_EQ(nevraview::find_context(a, self), nullptr);
        EXPECT_EQ(nevraview::current_frame(a), nullptr);
        EXPECT_EQ(nevraview::current_event_source(a), nullptr);
        EXPECT_EQ(nevraview::current_command_runner(a), nullptr);
        EXPECT_EQ(nevraview::current_message_sink(a), nullptr);
        EXPECT_EQ(nevraview::current_addin_registry(a), nullptr);
        EXPECT_EQ(nevraview::current_graphics_manager(a), nullptr);
    }
    // Another thread's id finds nothing either.
    ViewerThreadContext *context = app.AttachCurrentThread();
    // Only this thread is attached, so any other id will do. The context must not be answered for
    // it.
    EXPECT_EQ(nevraview::find_context(&app, self + 1), nullptr);
    EXPECT_EQ(nevraview::current_frame(&app, self + 1), nullptr);
    EXPECT_EQ(nevraview::find_context(&app, self), context);
}

TEST(LookupTest, TheLookupsAnswerTheCallingThreadsObjects)
{
    ViewerApplication app;
    ViewerThreadContext *context = app.AttachCurrentThread();
    ASSERT_NE(context, nullptr);
    // Attaching again gives back the existing context, and the count stays at 1.
    EXPECT_EQ(app.AttachCurrentThread(), context) << "one context per thread";
    EXPECT_EQ(app.count, 1);
    EXPECT_EQ(app.thread_ids[0], platform::current_thread_id());
    EXPECT_EQ(app.contexts[0], context);
    EXPECT_EQ(nevraview::current_frame(&app), context->GetFrame());
    EXPECT_EQ(nevraview::current_event_source(&app), context->GetEventSource());
    EXPECT_EQ(nevraview::current_command_runner(&app), context->GetCommandRunner());
    EXPECT_EQ(nevraview::current_message_sink(&app), context->GetMessageSink());
    EXPECT_EQ(nevraview::current_addin_registry(&app), context->GetAddInRegistry());
    // No manager is stored, so the look-up has to answer null whether the flag is clear or set.
    for (uint8_t flag : {0, 1}) {
        app.lock_flag = flag;
        EXPECT_EQ(nevraview::current_graphics_manager(&app), nullptr);
    }
    // The comparisons above would also hold if both sides were null. These checks show that a new
    // context really has its objects.
    EXPECT_NE(context->GetFrame(), nullptr);
    EXPECT_NE(context->GetEventSource(), nullptr);
    EXPECT_NE(context->GetCommandRunner(), nullptr);
    EXPECT_NE(context->GetMessageSink(), nullptr);
    app.DetachCurrentThread();
    EXPECT_EQ(app.count, 0);
    EXPECT_EQ(nevraview::current_frame(&app), nullptr);
    app.DetachCurrentThread(); // nothing left: no effect
}

/* An add-in that, like the graphics library's, stores null through its
 * thread's context when it is released, and logs what it saw. */
struct StoringAddIn : ViewerAddIn {
    StoringAddIn(ViewerApplication *a, std::string n) : app(a), name(std::move(n)) {}
    ~StoringAddIn() override {
        // The look-up runs during the release itself, so the thread's entry must still be in the
        // table while add-ins are being released.
        ViewerThreadContext *context = nevraview::find_context(app, platform::current_thread_id());
        g_log.push_back("release " + name + (context ? " found its context" : " no context"));
        if (context)
            context->SetGraphicsManager(nullptr);
    }
    ViewerApplication *app;
    std::string name;
};

TEST_F(ContextTest, AddInsAreReleasedNewestFirstWhileTheirContextCanStillBeFound)
{
    ViewerThreadContext *context = app.AttachCurrentThread();
    // Only the addresses are used, as keys for the registry.
    int module_a = 0, module_b = 0;
    auto *a = new StoringAddIn(&app, "a");
    auto *b = new StoringAddIn(&app, "b");
    // The registry takes the add-ins over; the test does not delete them, and detaching releases
    // them.
    context->GetAddInRegistry()->Add(&module_a, a);
    context->GetAddInRegistry()->Add(&module_b, b);
    // The null neither counts as a third entry nor replaces b under the same key.
    context->GetAddInRegistry()->Add(&module_b, nullptr); // not recorded
    EXPECT_EQ(context->GetAddInRegistry()->Count(), 2u);
    EXPECT_EQ(context->GetAddInRegistry()->GetAddIn(&module_a), a);
    EXPECT_EQ(context->GetAddInRegistry()->GetAddIn(&module_b), b);
    EXPECT_EQ(context->GetAddInRegistry()->GetAddIn(nullptr), nullptr);
    context->SetGraphicsManager(as_manager(new FakeManager("m")));

    app.DetachCurrentThread();
    // b goes first and stores null, which destroys the manager, so "~m" comes between the two
    // releases. When a does the same, no manager is left, hence a single "~m".
    EXPECT_EQ(g_log, (std::vector<std::string>{"release b found its context", "~m",
                                               "release a found its context"}));
}

TEST(MessageSinkTest, RecordsEveryMessageAndWritesGraphicsErrorsToStderr)
{
    MessageSink sink;
    ::testing::internal::CaptureStderr();
    sink.AddMessage(nevraview::kMessageMeasureTool, EString("Measure On"));
    sink.AddMessage(nevraview::kMessageGraphicsError,
                    EString("Tolvar Error: Open_Segment - Too many /'s"));
    sink.AddMessage(nevraview::kMessageMarkupTool, EString(u"Gr\u00fc\u00dfe"));
    std::string err = ::testing::internal::GetCapturedStderr();
    // Of the three messages only the graphics error is written out, with a line end added. All
    // three are recorded.
    EXPECT_EQ(err, "Tolvar Error: Open_Segment - Too many /'s\n");
    auto const &m = sink.Messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].kind, 106);
    EXPECT_EQ(m[0].text, "Measure On");
    EXPECT_EQ(m[1].kind, 114);
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows it, and "e" is one.
    EXPECT_EQ(m[2].text, "Gr\xc3\xbc\xc3\x9f" "e") << "wide text arrives as UTF-8";
    sink.ClearMessages();
    EXPECT_TRUE(sink.Messages().empty());
}

/* The files a person should hear of are written to stderr, one line each,
 * with what may come from a name escaped. */
TEST(MessageSinkTest, FilesThatCouldNotBeReadAreWrittenOneLineEach)
{
    // `line` is the exact output expected on stderr, empty for a kind that is only recorded.
    struct Case {
        int32_t kind;
        char const *text;
        char const *line;
    } const cases[] = {
        {nevraview::kMessageMarkupLoadError, "a.markup: is empty", "NevraView: markup file a.markup: is empty\n"},
        {nevraview::kMessageStampLoadError, "stamps/b\x1b.png: is not a regular file",
         "NevraView: stamp file stamps/b\\x1B.png: is not a regular file\n"},
        {nevraview::kMessageAnimationLoadError, "c.animation.xml: is a directory",
         "NevraView: animation file c.animation.xml: is a directory\n"},
        {nevraview::kMessageMarkupTool, "Markup On", ""},
    };
    for (Case const &c : cases) {
        // A new sink for each case, so exactly one message is expected in it.
        MessageSink sink;
        ::testing::internal::CaptureStderr();
        sink.AddMessage(c.kind, EString(c.text));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.kind;
        ASSERT_EQ(sink.Messages().size(), 1u);
        // Escaping applies to the output alone: the control character shows as \x1B on stderr,
        // while the recorded text keeps the original byte.
        EXPECT_EQ(sink.Messages()[0].text, c.text);
    }
}

} // namespace
