// The built program nevraviewer, run without a display: with no document it
// loads the graphics library beside it and exits 0, printing what loaded
// and the registered commands only when NEVRAVIEWER_TRACE asks for them;
// with -RegServer it registers into the store the environment names and
// exits 0 without starting the viewer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cstdlib>
#include <string>

#include "platform/config/config.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

/* Runs command with DISPLAY unset; answers its exit status and output. */
int run_program(const std::string &arguments, std::string *output)
{
    std::string command = "env -u DISPLAY " + std::string(NEVRAVIEWER_PROGRAM) + " " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
        output->append(buf, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, WithoutADocumentLoadsTheAddInsPrintsThemAndExits)
{
    char tmpl[] = "/tmp/viewer_program_XXXXXX";
    setenv("TOLVAR_CONFIG_DIR", mkdtemp(tmpl), 1);
    std::string out;
    // The trace of what loaded and registered, asked for.
    setenv("NEVRAVIEWER_TRACE", "1", 1);
    EXPECT_EQ(run_program("", &out), 0) << out;
    unsetenv("NEVRAVIEWER_TRACE");
    EXPECT_NE(out.find("NevraView: loaded libTolvarManager.so\n"), std::string::npos) << out;
    EXPECT_NE(out.find("NevraView: command 33003 -> "), std::string::npos) << out;
    EXPECT_NE(out.find("registered\n"), std::string::npos) << out;
    out.clear();
    // Not asked for: a session without a document says nothing at all.
    EXPECT_EQ(run_program("", &out), 0) << out;
    EXPECT_EQ(out, "");
    out.clear();
    // A document that is not there: the session says so and ends with 1.
    EXPECT_EQ(run_program("/tmp/x/part.tsf", &out), 1) << out;
    EXPECT_NE(out.find("cannot open /tmp/x/part.tsf"), std::string::npos) << out;
    unsetenv("TOLVAR_CONFIG_DIR");
}

// What a user can pass: one document, whose path is all the text after
// the program's name (a quoted path may hold blanks); a second file is no
// argument of its own, it only makes the path longer.
TEST(Program, TheDocumentIsAllTheTextAfterTheProgramsName)
{
    char tmpl[] = "/tmp/viewer_program_XXXXXX";
    std::string const folder = mkdtemp(tmpl);
    setenv("TOLVAR_CONFIG_DIR", folder.c_str(), 1);
    setenv("NEVRAVIEWER_PNG", (folder + "/picture.png").c_str(), 1);
    std::string const document = folder + "/two words.tsf";
    ASSERT_TRUE(sample_document::write(document.c_str()));
    std::string out;
    EXPECT_EQ(run_program("\"" + document + "\"", &out), 0) << out;
    EXPECT_NE(out.find("wrote " + folder + "/picture.png"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(run_program(folder + "/two words.tsf", &out), 0) << out;
    out.clear();
    std::string const one = folder + "/one.tsf";
    ASSERT_TRUE(sample_document::write(one.c_str()));
    EXPECT_EQ(run_program(one + " " + folder + "/two.markup", &out), 1) << out;
    EXPECT_NE(out.find("cannot open " + one + " " + folder + "/two.markup:"), std::string::npos) << out;
    unsetenv("NEVRAVIEWER_PNG");
    unsetenv("TOLVAR_CONFIG_DIR");
    std::filesystem::remove_all(folder);
}

TEST(Program, RegServerRegistersAndExits)
{
    char tmpl[] = "/tmp/viewer_program_XXXXXX";
    setenv("TOLVAR_CONFIG_DIR", mkdtemp(tmpl), 1);
    std::string out;
    EXPECT_EQ(run_program("-RegServer", &out), 0) << out;
    EXPECT_EQ(out.find("NevraView"), std::string::npos) << "the viewer does not start: " << out;
    std::string v;
    ASSERT_TRUE(platform::config::find_store_value("HKEY_CLASSES_ROOT\\.vdx", "@", &v));
    EXPECT_EQ(v, "Velloras.vdx");
    EXPECT_EQ(run_program("/UnregServer", &out), 0) << out;
    EXPECT_FALSE(platform::config::store_section_exists("HKEY_CLASSES_ROOT\\.vdx"));
    unsetenv("TOLVAR_CONFIG_DIR");
}

} // namespace

namespace {

// A copy of the program started with -SelfExtracted deletes its own folder
// after it has ended: the clean-up script waits for the process, removes
// every file (a link as a link, never what it points to), every folder and
// then itself.
TEST(Program, ASelfExtractedCopyDeletesItsFolderAfterItEnds)
{
    namespace fs = std::filesystem;
    char install_tmpl[] = "/tmp/viewer_selfx_XXXXXX", scratch_tmpl[] = "/tmp/viewer_scratch_XXXXXX";
    const fs::path install = mkdtemp(install_tmpl), scratch = mkdtemp(scratch_tmpl);
    const fs::path built = NEVRAVIEWER_PROGRAM;
    fs::copy_file(built, install / "nevraviewer");
    fs::permissions(install / "nevraviewer", fs::perms::owner_all);
    // The graphics library beside the program, as a link to the built one.
    const fs::path library = fs::canonical(built.parent_path() / "libTolvarManager.so");
    fs::create_symlink(library, install / "libTolvarManager.so");
    fs::create_directories(install / "sub" / "empty");
    std::ofstream(install / "sub" / "it's 100% $HOME.txt") << "x";

    std::string command = "env -u DISPLAY TMPDIR=" + scratch.string() + " TOLVAR_CONFIG_DIR=" + scratch.string() +
                          " " + (install / "nevraviewer").string() + " -SelfExtracted 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((fs::exists(install) || fs::exists(scratch / "DelNVRViewer.sh")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(install)) << out;
    EXPECT_FALSE(fs::exists(scratch / "DelNVRViewer.sh")) << "the script removes itself";
    EXPECT_TRUE(fs::exists(library)) << "the link's target stays";
    EXPECT_TRUE(fs::exists(built));
    fs::remove_all(scratch);
}

} // namespace
