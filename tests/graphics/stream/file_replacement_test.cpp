// Replacing a file by a new one written beside it: a failure at any step of
// the end (flush, sync, close, rename, folder sync, each made to fail
// through the steps table) keeps the old file byte for byte and leaves no
// new file; the steps come in the order that makes the new file durable
// before it replaces the old; the saver's rights decide what may be
// replaced; no target that could block the save is written; and the new
// files of a save that was killed go at the next save of the same file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/stream/file_replacement.h"
#include "tests/graphics/stream/tsf_test_writer.h"
#include "tests/saving_user.h"

namespace {

namespace fs = std::filesystem;

std::string const kOld(459, 'o');
std::string const kNew = "the new content, longer than nothing";

/* A fresh empty folder for one case. */
std::string fresh_folder(std::string const &leaf)
{
    std::string const folder = temp_path(leaf);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

/* The names in a folder, sorted. */
std::vector<std::string> names_in(std::string const &folder)
{
    std::vector<std::string> names;
    for (auto const &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool write_text(std::string const &path, std::string const &text)
{
    return write_file(path, std::vector<char>(text.begin(), text.end()));
}

/* Opens target, writes text and commits: whether the replacement
 * answered success (false as well when the open was refused). */
bool replace_with(std::string const &target, std::string const &text)
{
    Internal_File_Replacement replacement;
    FILE *stream = replacement.open(target.c_str());
    if (stream == nullptr)
        return false;
    std::fwrite(text.data(), 1, text.size(), stream);
    return replacement.commit();
}

/* ---- the steps table ---------------------------------------------------------------- */

/* Replaces the steps table while it lives: every step is recorded, and the
 * step named `failing` fails with EIO (the close after closing). */
class Steps_Under_Test {
public:
    explicit Steps_Under_Test(char const *failing = "") : m_saved(internal_file_steps())
    {
        s_failing = failing;
        s_called.clear();
        Internal_File_Steps &steps = internal_file_steps();
        steps.flush = [](FILE *stream) { return step("flush") ? std::fflush(stream) : EOF; };
        steps.sync = [](int fd) { return step("sync") ? ::fsync(fd) : -1; };
        steps.close = [](FILE *stream) {
            int const closed = std::fclose(stream);
            return step("close") ? closed : EOF;
        };
        steps.rename = [](char const *from, char const *to) { return step("rename") ? std::rename(from, to) : -1; };
        steps.sync_folder = [](int fd) { return step("folder sync") ? ::fsync(fd) : -1; };
    }
    ~Steps_Under_Test() { internal_file_steps() = m_saved; }
    Steps_Under_Test(Steps_Under_Test const &) = delete;
    Steps_Under_Test &operator=(Steps_Under_Test const &) = delete;

    static std::vector<std::string> const &called() { return s_called; }

private:
    /* Records the step; false when it is to fail (errno EIO). */
    static bool step(char const *name)
    {
        s_called.push_back(name);
        if (s_failing != name)
            return true;
        errno = EIO;
        return false;
    }

    Internal_File_Steps m_saved;
    static inline std::string s_failing;
    static inline std::vector<std::string> s_called;
};

char const *const kSteps[] = {"flush", "sync", "close", "rename", "folder sync"};

TEST(FileReplacement, TheNewFileIsOnTheDiskBeforeItReplacesTheOldOne)
{
    std::string const folder = fresh_folder("order");
    std::string const file = folder + "/doc.tsf";
    ASSERT_TRUE(write_text(file, kOld));
    Steps_Under_Test steps;
    ASSERT_TRUE(replace_with(file, kNew));
    EXPECT_EQ(Steps_Under_Test::called(),
              (std::vector<std::string>{"flush", "sync", "close", "rename", "folder sync"}));
    EXPECT_EQ(read_text(file), kNew);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf"}));
}

TEST(FileReplacement, AFailureAtAnyStepKeepsTheOldFileAndLeavesNoNewOne)
{
    for (char const *failing : kSteps) {
        std::string const folder = fresh_folder(std::string("failing_") + failing);
        std::string const file = folder + "/doc.tsf";
        ASSERT_TRUE(write_text(file, kOld));
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        {
            Steps_Under_Test steps(failing);
            EXPECT_FALSE(replace_with(file, kNew)) << failing;
            EXPECT_NE(std::find(Steps_Under_Test::called().begin(), Steps_Under_Test::called().end(), failing),
                      Steps_Under_Test::called().end())
                << failing << " was taken";
        }
        EXPECT_EQ(read_text(file), kOld) << failing;
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << failing << ": the old file itself stays";
        EXPECT_EQ(after.st_nlink, 1u) << failing << ": no second name stays";
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf"})) << failing;

        // A new file fails the same way, and nothing is left.
        std::string const fresh = folder + "/fresh.tsf";
        {
            Steps_Under_Test steps(failing);
            EXPECT_FALSE(replace_with(fresh, kNew)) << failing;
        }
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf"})) << failing << " (new file)";
    }
}

/* ---- what may be replaced ---------------------------------------------------------- */

TEST(FileReplacement, TheSaversRightsDecideWhatIsReplaced)
{
    bool const root = ::geteuid() == 0;
    uid_t const saver = SavingUser::SaverUid();
    gid_t const saver_group = SavingUser::SaverGid();
    struct Case {
        char const *what;
        bool others;         // the file belongs to another user than the saver
        mode_t file_mode;
        mode_t folder_mode;
        bool saved;
        bool in_place;       // the file keeps its identity (inode)
    } const cases[] = {
        {"the saver's read-only file", false, 0444, 0777, false, true},
        {"another user's file, not writable by the saver", true, 0644, 0777, false, true},
        {"another user's file that the saver may write", true, 0666, 0777, true, true},
        {"a writable file in a folder that takes no new file", false, 0644, 0555, true, true},
        {"a writable file in a writable folder", false, 0640, 0777, true, false},
    };
    int index = 0;
    for (Case const &c : cases) {
        if (c.others && !root)
            continue; // only root can make a file of another user
        std::string const folder = fresh_folder("rights_" + std::to_string(index++));
        std::string const file = folder + "/doc.markup";
        ASSERT_TRUE(write_text(file, kOld));
        if (!c.others) {
            ASSERT_EQ(::chown(file.c_str(), saver, saver_group), 0) << c.what;
        }
        ASSERT_EQ(::chmod(file.c_str(), c.file_mode), 0) << c.what;
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0) << c.what;
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        bool saved = false;
        {
            SavingUser as_saver;
            ASSERT_EQ(as_saver.switched(), root) << c.what;
            saved = replace_with(file, kNew);
        }
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(saved, c.saved) << c.what;
        EXPECT_EQ(read_text(file), c.saved ? kNew : kOld) << c.what;
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid) << c.what << ": the owner stays";
        EXPECT_EQ(after.st_gid, before.st_gid) << c.what << ": the group stays";
        EXPECT_EQ(after.st_mode & 07777, c.file_mode) << c.what;
        EXPECT_EQ(after.st_ino == before.st_ino, c.in_place) << c.what;
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.markup"})) << c.what;
    }
}

TEST(FileReplacement, OnlyRegularFilesAndTheNullDeviceAreWritten)
{
    std::string const folder = fresh_folder("not_regular");
    std::string const fifo = folder + "/pipe.markup";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A reader on the pipe, so that a write that opened it would not wait
    // for one but go through.
    int const reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string const null_link = folder + "/null.markup";
    ASSERT_EQ(::symlink("/dev/null", null_link.c_str()), 0);
    std::string const sub = folder + "/sub.markup";
    fs::create_directories(sub);

    struct Case {
        std::string target;
        bool saved;
    } const cases[] = {
        {fifo, false}, {sub, false}, {"/dev/full", false}, {"/dev/zero", false},
        {"/dev/null", true}, {null_link, true},
    };
    for (Case const &c : cases)
        EXPECT_EQ(replace_with(c.target, kNew), c.saved) << c.target;
    char buffer[64];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "nothing reached the pipe";
    ::close(reader);
    EXPECT_TRUE(fs::is_symlink(null_link));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"null.markup", "pipe.markup", "sub.markup"}));
    EXPECT_TRUE(fs::is_empty(sub));
}

/* ---- what a killed save leaves -------------------------------------------------------- */

/* The number of a process that ran and has ended. */
pid_t ended_process()
{
    pid_t const child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(FileReplacement, TheNextSaveRemovesWhatAKilledSaveOfTheSameFileLeft)
{
    std::string const folder = fresh_folder("killed");
    std::string const file = folder + "/doc.tsf";
    ASSERT_TRUE(write_text(file, kOld));
    // A save killed half way through its write.
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Internal_File_Replacement replacement;
        FILE *stream = replacement.open(file.c_str());
        if (stream != nullptr) {
            std::fwrite(kNew.data(), 1, kNew.size(), stream);
            std::fflush(stream);
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> names = names_in(folder);
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(names[0].rfind(".doc.tsf." + std::to_string(child) + ".", 0), 0u) << names[0];
    std::string const killed = names[0];

    // Beside it: a new file of a process that runs (the first process of
    // the system), one of another file, one of a file whose name goes on,
    // and names that only look alike.
    pid_t const ended = ended_process();
    std::vector<std::string> const kept = {
        ".doc.tsf.1.0.tmp",
        ".other.tsf." + std::to_string(ended) + ".0.tmp",
        ".doc.tsf.5." + std::to_string(ended) + ".0.tmp",
        ".doc.tsf." + std::to_string(ended) + ".x.tmp",
        ".doc.tsf." + std::to_string(ended) + ".0.tmp.kept",
        "doc.tsf." + std::to_string(ended) + ".0.tmp",
    };
    for (std::string const &name : kept)
        ASSERT_TRUE(write_text(folder + "/" + name, "someone's"));
    std::string const also_stale = ".doc.tsf." + std::to_string(ended) + ".17.tmp";
    ASSERT_TRUE(write_text(folder + "/" + also_stale, "stale"));

    ASSERT_TRUE(replace_with(file, kNew));
    EXPECT_EQ(read_text(file), kNew);
    std::vector<std::string> expected = kept;
    expected.push_back("doc.tsf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected) << killed << " and " << also_stale << " are gone";
}

} // namespace
