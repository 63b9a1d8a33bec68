// The viewer program's start, run and end against a test host: which
// command lines start the viewer with which strings and flags, which
// register or unregister (the store's keys before and after), the class
// object served while the viewer runs, the self-extracted clean-up call and
// the exit code of a failed registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/base/utf.h"
#include "platform/com/class_table.h"
#include "platform/com/nevra_ids.h"
#include "platform/config/config.h"
#include "platform/nevraview/application.h"
#include "viewer/VdrwViewer.h"
#include "viewer/command_line.h"
#include "viewer/viewer_main.h"

using namespace viewer;
using namespace platform::com;

namespace {

// What one call of the run hook received. The strings are copied, since the test compares them
// after ViewerMain has returned.
struct RunCall {
    std::optional<std::u16string> main; // absent: null
    bool automation, self_extracted;
    std::u16string second;
    int32_t show;
    bool generic_title;
};

// The fakes below are free functions without a fixture to write to, so what they see goes into
// these globals. SetUp empties the two lists and clears g_app before each test.
std::vector<RunCall> g_runs;
std::vector<std::string> g_cleanups;
ViewerApplication *g_app = nullptr;
// S_FALSE is a result no test expects, so a run that never reached fake_run cannot pass for one
// that did.
HRESULT g_app_result_in_run = S_FALSE;
bool g_app_is_dispatch = false;

int32_t fake_run(const char16_t *main, bool automation, bool self_extracted, const char16_t *second, int32_t show,
                 bool generic_title)
{
    // A null main stays apart from an empty one, which the command line table relies on. A null
    // second becomes "<null>", which no case expects, so it fails the comparison.
    g_runs.push_back({main ? std::optional<std::u16string>(main) : std::nullopt, automation, self_extracted,
                      second ? std::u16string(second) : u"<null>", show, generic_title});
    // A client of the running server: the class object is in the table.
    Ref<IVdrwViewer> viewer;
    // Creation succeeds only while the class object is registered. Whatever code it fails with,
    // REGDB_E_CLASSNOTREG is recorded, so that value means just that no viewer could be created.
    if (succeeded(create_instance(CLSID_VdrwViewer, nullptr, CLSCTX_LOCAL_SERVER, IID_IVdrwViewer, viewer.out()))) {
        IDispatch *app = nullptr;
        g_app_result_in_run = viewer->GetNevraViewApp(&app);
        g_app_is_dispatch = app != nullptr;
    } else {
        g_app_result_in_run = REGDB_E_CLASSNOTREG;
    }
    // Neither 0 nor 1, which the registration runs return, so a 7 from ViewerMain shows that the
    // viewer's own exit code was passed on.
    return 7;
}

ViewerApplication *fake_application() { return g_app; }
std::string fake_viewer_dir() { return "/opt/nv/"; }
bool fake_cleanup(const std::string &dir)
{
    g_cleanups.push_back(dir);
    return true;
}

class ViewerMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_runs.clear();
        g_cleanups.clear();
        g_app = nullptr;
        g_app_result_in_run = S_FALSE;
        // mkdtemp writes the folder's name over the six X's, so this must be a writable array and
        // not a pointer to a literal. A fresh folder for each test keeps the keys one test
        // registers out of the next.
        char tmpl[] = "/tmp/viewer_main_XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("TOLVAR_CONFIG_DIR", dir_.c_str(), 1);
        errors_ = std::tmpfile();
        host_.run = fake_run;
        host_.application = fake_application;
        host_.viewer_dir = fake_viewer_dir;
        host_.cleanup = fake_cleanup;
        host_.pause_ms = 0;
        host_.errors = errors_;
        host_.trace = &trace_;
    }
    void TearDown() override
    {
        std::fclose(errors_);
        unsetenv("TOLVAR_CONFIG_DIR");
    }
    // Only the trace starts afresh here. g_runs and g_cleanups grow over the runs of a test, so a
    // test that looks at a later run alone clears them itself. The 1 is the show value expected
    // back in RunCall::show.
    int run(const char *arguments, const char *program = "/opt/nv/nevraviewer")
    {
        trace_.clear();
        return ViewerMain(program, platform::utf8_to_utf16(arguments), 1, host_);
    }
    std::string errors()
    {
        // The flush comes before the rewind so that text still buffered is read too. Reading
        // starts at the beginning, so the result is everything printed since SetUp.
        std::fflush(errors_);
        std::rewind(errors_);
        std::string text;
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, errors_))
            text.append(buf, n);
        return text;
    }
    // The name "@" asks for the key's default value. "<absent>" keeps a missing value apart from
    // an empty one.
    static std::string value(const std::string &key, const std::string &name = "@")
    {
        std::string v;
        return platform::config::find_store_value("HKEY_CLASSES_ROOT\\" + key, name, &v) ? v : "<absent>";
    }
    // A key without values of its own still counts when it has subkeys, as a parent key may have
    // no section in the store.
    static bool exists(const std::string &key)
    {
        return platform::config::store_section_exists("HKEY_CLASSES_ROOT\\" + key) ||
               !platform::config::store_subkeys("HKEY_CLASSES_ROOT\\" + key).empty();
    }

    std::string dir_;
    std::FILE *errors_ = nullptr;
    ViewerHost host_;
    std::vector<std::string> trace_;
};

TEST_F(ViewerMainTest, CommandLinesStartTheViewerWithTheirStringsAndFlags)
{
    // The character after -SelfExtracted is dropped whatever it is: "-SelfExtractedABC" gives
    // "BC", just as the space goes in "-SelfExtracted /data/x". Text before it becomes main
    // without its trailing space. The lower case "-selfextracted" is no switch and is passed on as
    // main, and so is a path with a slash and a hyphen in it. -AUTOMATION gives a null main, while
    // an empty command line gives an empty one.
    struct Case {
        const char *arguments;
        std::optional<std::u16string> main;
        bool automation, self_extracted, generic_title;
        std::u16string second;
    } cases[] = {
        {"/home/u/My-Docs/part.tsf", u"/home/u/My-Docs/part.tsf", false, false, false, u""},
        {"-Embedding x", u"-Embedding x", false, false, false, u""},
        {"-selfextracted", u"-selfextracted", false, false, false, u""},
        {"-AUTOMATION", std::nullopt, true, false, false, u""},
        {"-SelfExtractedABC", u"", false, true, false, u"BC"},
        {"-SelfExtracted /data/x", u"", false, true, false, u"/data/x"},
        {"x -SelfExtracted y", u"x", false, true, false, u"y"},
        {"doc.tsf -KRGenericMainWinTitle", u"", false, false, true, u""},
        {"", u"", false, false, false, u""},
    };
    for (const Case &c : cases) {
        g_runs.clear();
        EXPECT_EQ(run(c.arguments), 7) << "the viewer's exit code: " << c.arguments;
        // An assertion, since g_runs[0] is read next and must exist.
        ASSERT_EQ(g_runs.size(), 1u) << c.arguments;
        const RunCall &r = g_runs[0];
        EXPECT_EQ(r.main, c.main) << c.arguments;
        EXPECT_EQ(r.automation, c.automation) << c.arguments;
        EXPECT_EQ(r.self_extracted, c.self_extracted) << c.arguments;
        EXPECT_EQ(r.generic_title, c.generic_title) << c.arguments;
        EXPECT_EQ(r.second, c.second) << c.arguments;
        EXPECT_EQ(r.show, 1);
    }
    EXPECT_EQ(class_table_size(), 0u) << "every class object revoked";
}

TEST_F(ViewerMainTest, ServesVdrwViewerWhileTheViewerRuns)
{
    ViewerApplication app;
    g_app = &app;
    // Counted after app is made, so that only objects the run leaves behind make a difference.
    uint32_t live = live_objects();
    EXPECT_EQ(run("part.tsf"), 7);
    EXPECT_EQ(g_app_result_in_run, S_OK);
    EXPECT_TRUE(g_app_is_dispatch);
    EXPECT_EQ(live_objects(), live) << "every object freed";
    // The order is part of the check: the class object is registered before it is resumed, both
    // come before the run, and it is revoked before the module ends and OLE is uninitialized.
    EXPECT_EQ(trace_, (std::vector<std::string>{"OleInitialize", "InitCommonControlsEx 0x604", "module 5000 1000",
                                                "AtlAxWin80", "monitor", "register class object S_OK",
                                                "resume class objects", "run", "revoke class objects", "module end",
                                                "OleUninitialize"}));
    // The class is still served without an application. Creation succeeds and the failure comes
    // from GetNevraViewApp, hence E_FAIL and not REGDB_E_CLASSNOTREG.
    g_app = nullptr;
    EXPECT_EQ(run("part.tsf"), 7);
    EXPECT_EQ(g_app_result_in_run, E_FAIL) << "no application object";
}

TEST_F(ViewerMainTest, SelfExtractedRunsServeNoClassAndCleanUpAfterwards)
{
    EXPECT_EQ(run("-SelfExtracted /data/x"), 7);
    EXPECT_EQ(g_app_result_in_run, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(g_cleanups, (std::vector<std::string>{"/opt/nv/"}));
    // The clean-up is the last step of all, after everything the run itself has to shut down.
    EXPECT_EQ(trace_.back(), "cleanup started");
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "monitor"), 0);
    // Emptied so that the ordinary run below is judged alone: it must not ask for a clean-up.
    g_cleanups.clear();
    run("part.tsf");
    EXPECT_TRUE(g_cleanups.empty());
}

TEST_F(ViewerMainTest, RegServerWritesTheStoreAndUnregServerRemovesIt)
{
    const std::string program = "/opt/nv/nevraviewer";
    // guid_text gives the bare digits, while the store's keys and values carry braces.
    const std::string clsid = "{" + guid_text(CLSID_VdrwViewer) + "}";
    EXPECT_EQ(run("-RegServer"), 0);
    EXPECT_TRUE(g_runs.empty()) << "the viewer does not start";
    EXPECT_EQ(value(".vdx"), "Velloras.vdx");
    // Two extensions can share one document type: .vla goes with .vdrw, .vpr with .vprt and .vas
    // with .vasm.
    EXPECT_EQ(value(".vla"), "Velloras.vdrw");
    EXPECT_EQ(value(".vdrw"), "Velloras.vdrw");
    EXPECT_EQ(value(".vpr"), "Velloras.vprt");
    EXPECT_EQ(value(".vas"), "Velloras.vasm");
    // Program and argument are each quoted, so a path with spaces stays one word. The type
    // library's path further down is stored without quotes.
    EXPECT_EQ(value("Velloras.vprt\\shell\\open\\command"), "\"" + program + "\" \"%1\"");
    EXPECT_EQ(value("Velloras.vasm\\CLSID"), clsid);
    EXPECT_EQ(value("NevraViewer.VdrwViewer"), "VdrwViewer Class");
    // The name without a version leads through CurVer to the versioned one, whose CLSID key leads
    // to the class.
    EXPECT_EQ(value("NevraViewer.VdrwViewer\\CurVer"), "NevraViewer.VdrwViewer.8");
    EXPECT_EQ(value("NevraViewer.VdrwViewer.8\\CLSID"), clsid);
    EXPECT_EQ(value("CLSID\\" + clsid), "VdrwViewer Class");
    EXPECT_EQ(value("CLSID\\" + clsid + "\\LocalServer32"), "\"" + program + "\"");
    EXPECT_EQ(value("CLSID\\" + clsid + "\\Version"), "8.0");
    EXPECT_EQ(value("CLSID\\" + clsid + "\\TypeLib"), "{" + guid_text(LIBID_NEVRAVIEWERLib) + "}");
    EXPECT_EQ(value("CLSID\\" + clsid + "\\ProgID"), "NevraViewer.VdrwViewer.8");
    EXPECT_EQ(value("CLSID\\" + clsid + "\\VersionIndependentProgID"), "NevraViewer.VdrwViewer");
    EXPECT_EQ(value("CLSID\\" + clsid, "AppID"), "{" + guid_text(APPID_NevraViewer) + "}");
    EXPECT_TRUE(exists("CLSID\\" + clsid + "\\Programmable"));
    EXPECT_EQ(value("AppID\\{" + guid_text(APPID_NevraViewer) + "}"), "NevraViewer");
    // Here the GUID is a value named AppID under the program's file name, not the key's default
    // value.
    EXPECT_EQ(value("AppID\\NEVRAVIEWER.EXE", "AppID"), "{" + guid_text(APPID_NevraViewer) + "}");
    TypeLibraryRecord lib;
    ASSERT_TRUE(find_type_library(LIBID_NEVRAVIEWERLib, "8.0", &lib));
    EXPECT_EQ(lib.name, "NevraViewer 8.0 Type Library");
    EXPECT_EQ(lib.path, program);

    // The switch is taken with a slash as well as with a hyphen.
    EXPECT_EQ(run("/UnregServer"), 0);
    EXPECT_TRUE(g_runs.empty());
    const char *gone[] = {".vdx", ".vdrw", ".vla", ".vprt", ".vpr", ".vasm", ".vas", "Velloras.vdx", "Velloras.vdrw",
                          "Velloras.vprt", "Velloras.vasm", "NevraViewer.VdrwViewer", "NevraViewer.VdrwViewer.8"};
    for (const char *key : gone)
        EXPECT_FALSE(exists(key)) << key;
    EXPECT_FALSE(exists("CLSID\\" + clsid));
    EXPECT_FALSE(exists("AppID\\NEVRAVIEWER.EXE"));
    EXPECT_FALSE(find_type_library(LIBID_NEVRAVIEWERLib, "8.0", nullptr));
    // The parent keys are shared with other classes, so unregistering takes out only its own
    // subkeys and leaves these.
    EXPECT_TRUE(exists("CLSID"));
    EXPECT_TRUE(exists("AppID"));
    EXPECT_TRUE(errors().empty());
}

// A failed registration's result would be cut to its low byte as an exit
// status; the program prints its name and exits with 1.
TEST_F(ViewerMainTest, AFailedRegistrationPrintsItsResultAndExitsWithOne)
{
    // A regular file stands where a parent folder is needed, so the store cannot be written under
    // it, whatever rights the test runs with.
    std::string blocker = dir_ + "/file";
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // run.
    std::ofstream(blocker) << "x";
    setenv("TOLVAR_CONFIG_DIR", (blocker + "/conf").c_str(), 1);
    EXPECT_EQ(run("-RegServer"), 1);
    EXPECT_EQ(errors(), "nevraviewer: registration failed: REGDB_E_WRITEREGDB\n");
    EXPECT_TRUE(g_runs.empty());
}

} // namespace
