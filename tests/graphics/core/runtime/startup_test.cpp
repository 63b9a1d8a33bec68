// Tests of the start-up sequence, the environment start-up and reset.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "database/pathnames.h"
#include "runtime/errors.h"
#include "database/environment_startup.h"
#include "runtime/startup.h"
#include "tolvar.h"
#include "runtime/world.h"

namespace {

// The fixture unsets all of these before and after each test, so that the shell running the tests
// cannot change the defaults they expect. A variable that a test sets with setenv has to be listed
// here, or it stays set for the tests that follow in the same process.
const char *const VARIABLES[] = {"TOLVAR_PICTURE", "TOLVAR_PICTURE_OPTIONS", "TOLVAR_APPLICATION",
                                 "TOLVAR_LOCATER", "TOLVAR_KEYBOARD", "TOLVAR_HARDCOPY",
                                 "TOLVAR_HARDCOPY_OPTIONS", "TOLVAR_SYSTEM_OPTIONS", "TOLVAR_DRIVER_OPTIONS",
                                 "TOLVAR_FONT_DIRECTORY", "TOLVAR_DRIVER_DIRECTORY",
                                 "TOLVAR_METAFILE_DIRECTORY", "TOLVAR_METAFILES"};

/* The phases seen by the installed routines, by current routine name. */
std::vector<std::string> g_phases;
// Start-up gives each phase its own routine name, so this one function can sit in several hooks
// and the recorded name still tells which phase called it.
void record_phase() { g_phases.push_back(current_context()->routine_name); }

// One entry per call of the hook, in call order, as "pathnames <- options"; a comparison with a
// whole list therefore checks the order and the number of calls too.
std::vector<std::string> g_qsets;
void record_qset(const char *pathnames, const char *options)
{
    g_qsets.push_back(std::string(pathnames) + " <- " + options);
}

// Each test begins with no system, and its first TC_ call starts one. Variables and hooks must
// therefore be set before that call.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        saved_hooks = core_hooks.startup;
        for (const char *v : VARIABLES)
            unsetenv(v);
        g_phases.clear();
        g_qsets.clear();
    }
    void TearDown() override
    {
        for (const char *v : VARIABLES)
            unsetenv(v);
        // The test's own hooks come out before the reset, so that its recorders are not called
        // from the teardown. The saved hooks go back only when the system is gone.
        set_startup_hooks(tt_startup_hooks{});
        TC_Reset_System();
        set_startup_hooks(saved_hooks);
    }

    tt_startup_hooks saved_hooks{};
};

// If no system is running, this call starts one, under the environment and hooks of that moment.
// The buffer begins as an empty string, so an option that writes nothing reads back as "".
std::string show(const char *keyword)
{
    char buffer[512] = "";
    TC_Show_One_System_Option(keyword, buffer);
    return buffer;
}

TEST_F(StartupTest, FirstEntryRunsUnderTheCallersName)
{
    char buffer[4096];
    TC_Show_System_Options(buffer);
    tt_thread_context *context = current_context();
    ASSERT_NE(context, nullptr);
    EXPECT_STREQ(context->routine_name, "Show_System_Options");
    // Start-up runs phases under names of their own inside this first call. Depth 0, suppression 0
    // and the caller's name show that it has undone all of that on return.
    EXPECT_EQ(routine_depth(context), 0);
    EXPECT_EQ(_TOLVAR->update_suppression, 0);
    EXPECT_EQ(_TOLVAR->version, 1502);
    EXPECT_EQ(_TOLVAR->segment_created, 0);
}

TEST_F(StartupTest, DefaultSegmentsAndAliases)
{
    // The segment itself is not looked at; the call is only there to start the system.
    TC_Create_Segment("/probe");
    for (const char *name : {"driver", "null", "home", "include library", "style library", "picture", "locater",
                             "keyboard"})
        EXPECT_TRUE(alias_defined(name)) << name;
    EXPECT_FALSE(alias_defined("hardcopy"));
    for (const char *path : {"/include library", "/style library", "/driver/opengl/window0"})
        EXPECT_NE(find_one_segment(path), nullptr) << path;
    // Both sides being null would also compare equal, but the loop above has already shown that
    // window0 exists.
    EXPECT_EQ(find_one_segment("?picture"), find_one_segment("/driver/opengl/window0"));
    EXPECT_EQ(find_one_segment("?locater"), find_one_segment("?picture"));
}

TEST_F(StartupTest, ResetGivesAFreshSystemWithTheSameDefaults)
{
    TC_Define_System_Options("c string length=77, debug=3, multithreading=low");
    // The serial is copied out now because the record is gone after the reset. Comparing addresses
    // would prove nothing, since the heap may place the new record where the old one was.
    uint64_t first = _TOLVAR->serial;
    TC_Reset_System();
    EXPECT_EQ(_TOLVAR, nullptr);
    char buffer[64];
    TC_Show_One_System_Option("c string length", buffer);
    ASSERT_NE(_TOLVAR, nullptr);
    EXPECT_NE(_TOLVAR->serial, first);
    EXPECT_EQ(_TOLVAR->version, 1502);
    EXPECT_STREQ(buffer, "off");
    EXPECT_EQ(show("debug"), "off");
    EXPECT_EQ(show("multithreading"), "off");
    EXPECT_EQ(show("string history limit"), "50");
    EXPECT_EQ(show("camera near limit"), "-0.01");
    EXPECT_TRUE(alias_defined("picture"));
}

TEST_F(StartupTest, EnvironmentVariablesTakeEffect)
{
    setenv("TOLVAR_SYSTEM_OPTIONS", "c string length=77, no bounding volumes", 1);
    setenv("TOLVAR_FONT_DIRECTORY", "/usr/share/fonts", 1);
    setenv("TOLVAR_METAFILES", "/tmp/meta", 1);
    setenv("TOLVAR_PICTURE", "msw/window1", 1);
    setenv("TOLVAR_PICTURE_OPTIONS", "no border", 1);
    setenv("TOLVAR_DRIVER_OPTIONS", "debug=1", 1);
    tt_startup_hooks hooks{};
    hooks.qset_driver_options = record_qset;
    set_startup_hooks(hooks);
    // This is the first call after the reset, so the start-up that reads the variables happens
    // here; everything above has to come before it.
    EXPECT_EQ(show("c string length"), "77");
    EXPECT_EQ(show("bounding volumes"), "off");
    EXPECT_EQ(show("font directory"), "/usr/share/fonts");
    EXPECT_EQ(show("metafile directory"), "/tmp/meta");
    EXPECT_NE(find_one_segment("/driver/msw/window1"), nullptr);
    // The picture variable replaces the default window rather than adding a second one.
    EXPECT_EQ(find_one_segment("/driver/opengl/window0"), nullptr);
    // The picture's options are set before the driver options, and no entry appears for the
    // hardcopy options, which are unset.
    EXPECT_EQ(g_qsets, (std::vector<std::string>{"?picture/^ <- no border", "/ <- debug=1"}));
}

// An alias counts as defined even though the segment it points to does not exist.
TEST_F(StartupTest, HardcopyWithoutOptionsIsAnAliasOnly)
{
    setenv("TOLVAR_HARDCOPY", "postscript/page", 1);
    TC_Create_Segment("/probe");
    EXPECT_TRUE(alias_defined("hardcopy"));
    // The driver-class segment is made for every known driver; the alias
    // alone makes no instance under it.
    EXPECT_EQ(find_one_segment("/driver/postscript/page"), nullptr);
}

TEST_F(StartupTest, PhasesRunInOrderUnderTheirNames)
{
    tt_startup_hooks hooks{};
    hooks.system_specific_start = record_phase;
    hooks.define_null_callback = record_phase;
    hooks.define_default_colors = record_phase;
    hooks.define_fonts = record_phase;
    hooks.register_drivers = record_phase;
    set_startup_hooks(hooks);
    TC_Create_Segment("/probe");
    EXPECT_EQ(g_phases, (std::vector<std::string>{"System-specific Start (internal)", "Default Handlers (internal)",
                                                  "Define Default Colors (internal)", "Define Fonts (internal)",
                                                  "Drivers' Start (internal)"}));
}

/* Reset stops the subsystems in a fixed order while the world still exists
 * and is marked as resetting; the update interrupt thread is stopped only
 * when updates are running. */
const char *const RESET_STEPS[] = {"driver configs", "drivers", "update thread", "font engine", "glyph cache",
                                   "window classes"};
// The hooks take no argument, so each step gets its own instance, with N as its index into
// RESET_STEPS. A step that runs without a world, or before it is marked, records for example
// "drivers (not resetting)", so one list comparison checks both order and state.
template <int N>
void record_reset_step()
{
    bool resetting = _TOLVAR && _TOLVAR->resetting == -1;
    g_phases.push_back(std::string(RESET_STEPS[N]) + (resetting ? "" : " (not resetting)"));
}

TEST_F(StartupTest, ResetStopsTheSubsystemsInOrder)
{
    tt_startup_hooks hooks{};
    hooks.remove_driver_configs = record_reset_step<0>;
    hooks.stop_drivers = record_reset_step<1>;
    hooks.stop_update_interrupt_thread = record_reset_step<2>;
    hooks.shut_down_font_engine = record_reset_step<3>;
    hooks.purge_glyph_cache = record_reset_step<4>;
    hooks.unregister_window_classes = record_reset_step<5>;
    set_startup_hooks(hooks);

    struct Case {
        int32_t running_updates;
        std::vector<std::string> steps;
    } cases[] = {
        {0, {"driver configs", "drivers", "font engine", "glyph cache", "window classes"}},
        {1, {"driver configs", "drivers", "update thread", "font engine", "glyph cache", "window classes"}},
    };
    // The reset destroys the world, so each round starts a new one and sets the count in it
    // directly. Without the clear, the second round would compare 5 + 6 = 11 entries with the 6 it
    // expects.
    for (const Case &c : cases) {
        TC_Create_Segment("/probe");
        _TOLVAR->running_updates = c.running_updates;
        g_phases.clear();
        TC_Reset_System();
        EXPECT_EQ(g_phases, c.steps) << c.running_updates;
        EXPECT_EQ(_TOLVAR, nullptr);
    }
    g_phases.clear();
    TC_Reset_System();  // nothing to reset: no step runs
    EXPECT_TRUE(g_phases.empty());
}

/* A subsystem that fails while the system starts. */
void failing_font_start() { report_error_line(ERROR_STARTUP_FAILURE, SEVERITY_ERROR, "no font could be defined"); }

TEST(StartupDeathTest, AFailedStartEndsTheProcessWithAFailureCode)
{
    // A start that fails must not look like success to whoever ran the
    // program: the process ends with code 3, never 0.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so its hooks and its system never reach the other tests
    // and need no restoring. The exit(0) is reached only if the failed start returns to its
    // caller; the code is then 0 instead of 3 and the test fails.
    EXPECT_EXIT(
        {
            TC_Reset_System();
            tt_startup_hooks hooks{};
            hooks.define_fonts = failing_font_start;
            set_startup_hooks(hooks);
            TC_Create_Segment("/never");
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "no font could be defined");
}

} // namespace

// With threading turned on by the environment, several threads may make
// the first call of the process at once: the system must start exactly
// once, and every thread's segment must land in that one system.
TEST_F(StartupTest, ThreadsMakingTheFirstCallTogetherStartTheSystemOnce)
{
    // Threading has to come from the environment here: there is no world yet whose mode could be
    // set, and creating one would use up the first call.
    setenv("TOLVAR_SYSTEM_OPTIONS", "multi-threading=full", 1);
    std::atomic<bool> go{false};
    std::atomic<int> started_count{0};
    tt_startup_hooks hooks{};
    // A lambda without captures can name a static but not a local, so the hook reaches the local
    // counter through this pointer.
    static std::atomic<int> *counter = nullptr;
    counter = &started_count;
    hooks.system_specific_start = [] { counter->fetch_add(1); };
    set_startup_hooks(hooks);

    constexpr int THREADS = 8;
    // Each thread writes only its own element and the vector never grows, so no lock is needed.
    // The -1 shows up any element that was not filled.
    std::vector<TC_Key> keys(THREADS, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            // The threads spin until all eight have been created, which brings their first calls
            // as close together as possible.
            while (!go.load())
                std::this_thread::yield();
            std::string path = "/first call " + std::to_string(i);
            keys[i] = TC_KCreate_Segment(path.c_str());
        });
    go.store(true);
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(started_count.load(), 1);
    for (int i = 0; i < THREADS; ++i) {
        EXPECT_NE(keys[i], -1) << i;
        std::string path = "/first call " + std::to_string(i);
        // Asking again for an existing path is expected to return the key it already has, so a
        // segment made in a second system would show as a different key.
        EXPECT_EQ(TC_KCreate_Segment(path.c_str()), keys[i]) << "thread " << i << "'s segment is in another system";
    }
}
