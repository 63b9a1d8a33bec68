// The clean-up script of a self-extracted viewer: the batch text, the sh
// script run on real trees, the refusals and the quoting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "viewer/delete_commands.h"

namespace {

namespace fs = std::filesystem;
using viewer::CleanupCheck;
using viewer::CleanupDialect;
using viewer::DeleteCommandWriter;

// Checks the clean-up script that deletes an installation, its folder and at last itself. The
// fixture makes a small installation and, beside it, a separate folder for scripts. The tests then
// compare the text that the writer produces, or run the sh script, directly or through the probe
// program, and look at what is left on disk. Other tests make sure that forbidden folders,
// unquotable paths and foreign files end in a refusal with nothing written or deleted.
std::string read_file(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, with no failure of its own. Carriage
    // returns are kept, since the batch text is compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void touch(const std::string &path)
{
    // An existing file is cut to this one byte; the link test later relies on the content being
    // exactly "x".
    std::ofstream(path) << "x";
}

/* A fresh folder under the temporary folder, removed at the end. */
class CleanupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/nevra_cleanup_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        install = root + "/install";
        // The scripts lie beside the installation, not in it: a script inside the folder it
        // deletes is refused.
        scripts = root + "/scripts";
        fs::create_directory(install);
        fs::create_directory(scripts);
        program = install + "/nevraviewer";
        touch(program);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The owner's rights on the top folder are added back first, since without them its
        // entries could not be removed. Errors are ignored so that a folder already gone does not
        // fail the test.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    /* Runs script with sh and waits for it; answers its exit status. */
    static int run_sh(const std::string &script)
    {
        int64_t child = 0;
        // -1 stands for a script that did not start and, below, for one ended by a signal; neither
        // can be confused with a real exit status, which is 0 to 255.
        if (!viewer::StartCleanupScript(script, &child))
            return -1;
        int status = 0;
        waitpid(static_cast<pid_t>(child), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string root, install, scripts, program;
};

TEST_F(CleanupTest, BatchTextForOneFileAndOneEmptySubfolderIsExact)
{
    const std::string f = install + "/f.txt";
    const std::string s = install + "/s";
    touch(f);
    fs::create_directory(s);
    // Without the program the folder holds just f.txt and s, so the whole expected text can be
    // written out.
    fs::remove(program);
    // The program counts as the folder's file here: pass the one file.
    CleanupCheck check{};
    // The folder is given with a slash at its end, yet the expected paths have no doubled slash.
    // Process number 0 means there is no viewer to wait for, and the text has no lines for it.
    const std::string batch = viewer::WriteCleanupScript(CleanupDialect::Batch, scripts, install + "/", f, "", 0, &check);
    ASSERT_EQ(check, CleanupCheck::Ok);
    ASSERT_EQ(batch, scripts + "/DelNVRViewer.bat");
    // The delete is repeated until the file is gone, because a file still in use may refuse the
    // first attempts.
    const std::string block = ":Repeat0\r\ndel \"" + f + "\"\r\nif exist \"" + f + "\" goto Repeat0\r\n";
    const std::string sub = "rmdir \"" + s + "\"\r\n";
    // The folder goes after its contents, as rmdir takes only empty folders, and the batch file
    // deletes itself last.
    const std::string tail = "rmdir \"" + install + "\"\r\ndel \"" + batch + "\"\r\n";
    const std::string text = read_file(batch);
    // A directory listing has no fixed order, so the file may come before or after the subfolder.
    EXPECT_TRUE(text == block + sub + tail || text == sub + block + tail) << text;
    EXPECT_EQ((fs::status(batch).permissions() & fs::perms::others_all), fs::perms::none);
}

TEST_F(CleanupTest, ShDialectRemovesTheTreeAndThenItself)
{
    // Names the shell would otherwise split, expand or take for options.
    const char *names[] = {"plain.dll", "with blank", "it's", "dollar$HOME", "pct%PATH%", "back\\slash",
                           "-rf",       "quote\"d",   "star*", "semi;colon"};
    // Each name is placed at three depths, once under a folder that has a quote in its own name.
    // The empty folder gets no file, so only a rmdir of its own can remove it.
    fs::create_directories(install + "/a/b/c");
    fs::create_directory(install + "/empty");
    fs::create_directory(install + "/it's a dir");
    for (const char *name : names) {
        touch(install + "/" + name);
        touch(install + "/a/b/c/" + name);
        touch(install + "/it's a dir/" + name);
    }
    const std::string script =
        viewer::WriteCleanupScript(CleanupDialect::Shell, scripts, install, program, "", 0, nullptr);
    ASSERT_FALSE(script.empty());
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the sh line.
    EXPECT_EQ(read_file(script).rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_EQ(run_sh(script), 0);
    EXPECT_FALSE(fs::exists(install));
    EXPECT_FALSE(fs::exists(script));
    EXPECT_TRUE(fs::exists(scripts));
}

TEST_F(CleanupTest, ShScriptWaitsForTheViewerProcess)
{
    touch(install + "/addin.so");
    // The child does nothing but sleep until it is killed, which gives the script a live process
    // to wait for.
    const pid_t viewer_process = fork();
    ASSERT_GE(viewer_process, 0);
    if (viewer_process == 0) {
        pause();
        // _exit leaves without running the exit handlers that the child inherited from the test
        // program.
        _exit(0);
    }
    const std::string script =
        viewer::WriteCleanupScript(CleanupDialect::Shell, scripts, install, program, "", viewer_process, nullptr);
    ASSERT_FALSE(script.empty());
    int64_t cleaner = 0;
    ASSERT_TRUE(viewer::StartCleanupScript(script, &cleaner));
    // A script that did not wait would have emptied this small folder well within 1.5 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(fs::exists(install + "/addin.so"));
    kill(viewer_process, SIGKILL);
    // The killed child must be reaped here: until then it is a zombie whose process number still
    // exists, and a script watching that number could go on waiting.
    waitpid(viewer_process, nullptr, 0);
    int status = 0;
    waitpid(static_cast<pid_t>(cleaner), &status, 0);
    EXPECT_FALSE(fs::exists(install));
    EXPECT_FALSE(fs::exists(script));
}

TEST_F(CleanupTest, ASelfExtractedViewerRemovesItsFolderAfterItEnds)
{
    // The probe stands in for the viewer program: copied into the
    // installation with an add-in folder, it starts the clean-up and exits.
    fs::remove(program);
    // copy_file without options fails if the target exists, so the fixture's dummy program has to
    // be removed first.
    fs::copy_file(CLEANUP_PROBE, program);
    fs::permissions(program, fs::perms::owner_all);
    fs::create_directories(install + "/addins/res");
    touch(install + "/addins/res/strings.txt");
    touch(install + "/libNevraView.so");
    // TMPDIR sends the script into the test's own folder, where it can be watched.
    const std::string command = "TMPDIR='" + scripts + "' '" + program + "'";
    FILE *run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    char answer[32] = {};
    ASSERT_NE(fgets(answer, sizeof answer, run), nullptr);
    // The probe exits with 0 only if the script was started.
    EXPECT_EQ(pclose(run), 0);
    EXPECT_STREQ(answer, "started\n");
    // The script runs on its own after the probe has ended.
    for (int i = 0; i < 200 && (fs::exists(install) || fs::exists(scripts + "/DelNVRViewer.sh")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above ends once both are gone, or after 200 x 50 ms = 10 seconds. It polls because
    // the script was started by the probe and is not a child of this process, so waitpid cannot be
    // used on it.
    EXPECT_FALSE(fs::exists(install));
    EXPECT_FALSE(fs::exists(scripts + "/DelNVRViewer.sh"));
}

TEST_F(CleanupTest, ASelfExtractedViewerInTheHomeFolderIsRefused)
{
    // The probe sits directly in what it is told is the home folder.
    fs::remove(program);
    fs::copy_file(CLEANUP_PROBE, program);
    fs::permissions(program, fs::perms::owner_all);
    // The installation itself is named as the home folder; the message about the refusal is
    // discarded.
    const std::string command = "HOME='" + install + "' TMPDIR='" + scripts + "' '" + program + "' 2>/dev/null";
    FILE *run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    char answer[32] = {};
    ASSERT_NE(fgets(answer, sizeof answer, run), nullptr);
    EXPECT_NE(pclose(run), 0);
    EXPECT_STREQ(answer, "refused\n");
    EXPECT_TRUE(fs::exists(program));
    EXPECT_TRUE(fs::is_empty(scripts));
}

TEST_F(CleanupTest, EveryEntryOfTheListingIsVisited)
{
    // Whatever stands first in a listing is deleted too: with several files
    // every one gets its own numbered block.
    const char *names[] = {"a", "b", "c", "d"};
    for (const char *name : names)
        touch(install + "/" + name);
    DeleteCommandWriter writer(CleanupDialect::Batch);
    // The counter is passed by reference and numbers the blocks from 0, so after the walk it
    // equals the number of files: the five here use the labels Repeat0 to Repeat4.
    int32_t counter = 0;
    ASSERT_TRUE(viewer::WriteDeleteCommands(writer, install, counter));
    EXPECT_EQ(counter, 5);  // four files and the program
    for (const char *name : names)
        EXPECT_NE(writer.Text().find("del \"" + install + "/" + name + "\"\r\n"), std::string::npos) << name;
    EXPECT_NE(writer.Text().find("del \"" + program + "\"\r\n"), std::string::npos);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(writer.Text().find(":Repeat" + std::to_string(i) + "\r\n"), std::string::npos) << i;
}

TEST_F(CleanupTest, LinksAreDeletedAsLinksAndNeverWalked)
{
    const std::string outside = root + "/outside";
    fs::create_directory(outside);
    touch(outside + "/precious");
    fs::create_directory_symlink(outside, install + "/to_outside");
    fs::create_symlink(outside + "/precious", install + "/to_file");
    // A link to nothing must be deleted too: a test that follows links would call it missing, and
    // the leftover entry would keep the folder from being removed.
    fs::create_symlink(root + "/missing", install + "/dangling");

    DeleteCommandWriter writer(CleanupDialect::Shell);
    int32_t counter = 0;
    ASSERT_TRUE(viewer::WriteDeleteCommands(writer, install, counter));
    // The name would show up if the walk went through to_outside or if a link were replaced by its
    // target.
    EXPECT_EQ(writer.Text().find("precious"), std::string::npos);
    // rmdir fails on a link even when it points to a folder, so the link has to be deleted like a
    // file.
    EXPECT_EQ(writer.Text().find("rmdir -- '" + install + "/to_outside'"), std::string::npos);

    const std::string script =
        viewer::WriteCleanupScript(CleanupDialect::Shell, scripts, install, program, "", 0, nullptr);
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(run_sh(script), 0);
    // symlink_status does not follow links, so this is about the entry itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(install)));
    EXPECT_TRUE(fs::exists(outside + "/precious"));
}

TEST_F(CleanupTest, FoldersThatMustNotBeDeletedAreRefused)
{
    const std::string home = root + "/home/user";
    fs::create_directories(home + "/viewer");
    touch(home + "/viewer/nevraviewer");
    fs::create_directory(root + "/other");
    fs::create_directory_symlink(install, root + "/link_to_install");
    // The row with many ".." climbs past the root and stays there, so the resolved path is judged,
    // not the spelling. A folder above the home folder is refused like the home folder itself,
    // while one below it is allowed if it holds the program. An empty home does not block an
    // otherwise good folder.
    struct Case {
        std::string folder, program, home;
        CleanupCheck expected;
    } cases[] = {
        {"", program, home, CleanupCheck::EmptyFolder},
        {"/", program, home, CleanupCheck::RootFolder},
        {"//", program, home, CleanupCheck::RootFolder},
        {install + "/../../../../../../..", program, home, CleanupCheck::RootFolder},
        {home, home + "/viewer/nevraviewer", home, CleanupCheck::HomeFolder},
        {home + "/", home + "/viewer/nevraviewer", home, CleanupCheck::HomeFolder},
        {root + "/home", home + "/viewer/nevraviewer", home, CleanupCheck::HomeFolder},
        {root + "/other", program, home, CleanupCheck::NotProgramFolder},
        {install, "", home, CleanupCheck::NotProgramFolder},
        {install, root + "/other/nevraviewer", home, CleanupCheck::NotProgramFolder},
        {root + "/link_to_install", program, home, CleanupCheck::NotAFolder},
        {root + "/missing", program, home, CleanupCheck::NotAFolder},
        {program, program, home, CleanupCheck::NotAFolder},
        {install, program, home, CleanupCheck::Ok},
        {install + "/", program, "", CleanupCheck::Ok},
        {home + "/viewer", home + "/viewer/nevraviewer", home, CleanupCheck::Ok},
    };
    for (const Case &c : cases)
        EXPECT_EQ(viewer::CheckCleanupFolder(c.folder, c.program, c.home), c.expected)
            << "'" << c.folder << "': " << viewer::cleanup_check_text(viewer::CheckCleanupFolder(c.folder, c.program, c.home));

    // A refused folder leaves no script behind.
    CleanupCheck check{};
    EXPECT_EQ(viewer::WriteCleanupScript(CleanupDialect::Shell, scripts, "/", program, home, 0, &check), "");
    EXPECT_EQ(check, CleanupCheck::RootFolder);
    EXPECT_EQ(viewer::WriteCleanupScript(CleanupDialect::Shell, scripts, home, home + "/viewer/nevraviewer", home, 0,
                                         &check),
              "");
    EXPECT_EQ(check, CleanupCheck::HomeFolder);
    EXPECT_TRUE(fs::is_empty(scripts));
    EXPECT_TRUE(fs::exists(home + "/viewer/nevraviewer"));
}

TEST_F(CleanupTest, AScriptInsideTheFolderItDeletesIsRefused)
{
    EXPECT_EQ(viewer::WriteCleanupScript(CleanupDialect::Shell, install, install, program, "", 0, nullptr), "");
    EXPECT_FALSE(fs::exists(install + "/DelNVRViewer.sh"));
}

TEST(DeleteCommandWriterTest, PathsAreQuotedPerDialect)
{
    // In sh a quote inside the path closes the string, adds an escaped quote and opens it again:
    // /it's becomes '/it'\''s'. In a batch file a percent sign is doubled, so /100%/x becomes
    // "/100%%/x". A double quote cannot be carried there, and a line break is refused in both
    // dialects.
    struct Case {
        CleanupDialect dialect;
        std::string path;
        bool ok;
        std::string quoted;
    } cases[] = {
        {CleanupDialect::Shell, "/a b/c", true, "'/a b/c'"},
        {CleanupDialect::Shell, "/it's", true, "'/it'\\''s'"},
        {CleanupDialect::Shell, "/$HOME/%x%/\"q\"", true, "'/$HOME/%x%/\"q\"'"},
        {CleanupDialect::Shell, "/a\nb", false, ""},
        {CleanupDialect::Shell, "", false, ""},
        {CleanupDialect::Batch, "/a b/c", true, "\"/a b/c\""},
        {CleanupDialect::Batch, "/100%/x", true, "\"/100%%/x\""},
        {CleanupDialect::Batch, "/it's $x", true, "\"/it's $x\""},
        {CleanupDialect::Batch, "/say \"hi\"", false, ""},
        {CleanupDialect::Batch, "/a\r\nb", false, ""},
    };
    for (const Case &c : cases) {
        std::string quoted = "junk";
        EXPECT_EQ(DeleteCommandWriter::QuotePath(c.dialect, c.path, &quoted), c.ok) << c.path;
        // After a refusal only the returned false counts; what is left in quoted is not checked.
        if (c.ok) {
            EXPECT_EQ(quoted, c.quoted) << c.path;
        }
    }
}

TEST_F(CleanupTest, APathTheBatchCannotCarryFailsTheWholeScript)
{
    touch(install + "/say \"hi\"");
    DeleteCommandWriter writer(CleanupDialect::Batch);
    int32_t counter = 0;
    EXPECT_FALSE(viewer::WriteDeleteCommands(writer, install, counter));
    // The failure stays with the writer, so Save refuses as well and no script with a path left
    // out can reach the disk.
    EXPECT_TRUE(writer.Failed());
    EXPECT_FALSE(writer.Save(scripts + "/x.bat"));
    EXPECT_FALSE(fs::exists(scripts + "/x.bat"));
    EXPECT_EQ(viewer::WriteCleanupScript(CleanupDialect::Batch, scripts, install, program, "", 0, nullptr), "");
    EXPECT_TRUE(fs::is_empty(scripts));
}

TEST_F(CleanupTest, SaveNeverWritesThroughALinkLeftInTheTemporaryFolder)
{
    const std::string victim = root + "/victim";
    touch(victim);
    // The link has the very name the script will get; opening that name for writing in the plain
    // way would follow it and overwrite the victim.
    fs::create_symlink(victim, scripts + "/DelNVRViewer.sh");
    const std::string script =
        viewer::WriteCleanupScript(CleanupDialect::Shell, scripts, install, program, "", 0, nullptr);
    ASSERT_EQ(script, scripts + "/DelNVRViewer.sh");
    EXPECT_EQ(read_file(victim), "x");
    EXPECT_FALSE(fs::is_symlink(script));
}

// Only an old script of ours is removed before the new one is made: a file
// another user left at the name stays as it was, and the save fails.
TEST_F(CleanupTest, SaveLeavesAnotherUsersFileAtTheName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file of another user takes root";
    const std::string script = scripts + "/DelNVRViewer.sh";
    std::ofstream(script) << "theirs";
    ASSERT_EQ(chown(script.c_str(), 65534, 65534), 0);
    // The writer is filled by hand, without a folder to delete, since only Save is tested here.
    DeleteCommandWriter writer(CleanupDialect::Shell);
    writer.WriteProlog(0);
    writer.WriteSelfRemoval(script);
    EXPECT_FALSE(writer.Save(script));
    EXPECT_EQ(read_file(script), "theirs");
    struct stat status {};
    // lstat looks at the entry itself; the unchanged owner shows that the file was not replaced by
    // a new one.
    ASSERT_EQ(lstat(script.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);

    // An old script of ours is replaced.
    ASSERT_EQ(chown(script.c_str(), 0, 0), 0);
    // The same writer is used again: a Save that failed because of the target does not spoil the
    // text.
    EXPECT_TRUE(writer.Save(script));
    EXPECT_EQ(read_file(script), writer.Text());
    ASSERT_EQ(lstat(script.c_str(), &status), 0);
    // The mask drops the file type bits; what remains is read, write and execute for the owner
    // alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(DeleteCommandWriterTest, TemporaryFolderComesFromTmpdir)
{
    const char *old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv; old itself is
    // used afterwards only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(viewer::cleanup_temp_folder(), "/var/tmp/");
    // An empty TMPDIR counts as none and gives /tmp/.
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(viewer::cleanup_temp_folder(), "/tmp/");
    // A variable that was not set is removed again and not left empty, so later tests find the
    // environment as it was.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace
