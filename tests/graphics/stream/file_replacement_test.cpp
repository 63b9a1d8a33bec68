// Replacing a file by a new one written beside it: a failure at any step of
// the end (flush, sync, close, rename, folder sync, each made to fail
// through the steps table) keeps the old file byte for byte and leaves no
// new file; the steps come in the order that makes the new file durable
// before it replaces the old; a file written in place gets its old bytes
// back when a step of its end fails, and two savers of it wait for each
// other; the saver's rights decide what may be replaced; links that
// another user planted in a shared folder are not followed; no target
// that could block the save is written; and the new files of a save that
// was killed go at the next save of the same file, and only they.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
        steps.truncate = [](int fd, off_t length) { return step("truncate") ? ::ftruncate(fd, length) : -1; };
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

        // So does a link to no file: nothing is made where it points, and
        // the link stays.
        std::string const link = folder + "/link.tsf";
        ASSERT_EQ(::symlink("made.tsf", link.c_str()), 0);
        {
            Steps_Under_Test steps(failing);
            EXPECT_FALSE(replace_with(link, kNew)) << failing;
        }
        EXPECT_TRUE(fs::is_symlink(link)) << failing;
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf", "link.tsf"})) << failing << " (link)";
    }
}

/* ---- a file written in place ---------------------------------------------------------- */

/* A folder that takes no new file, holding "doc.markup" with the old bytes,
 * which the saver may read and write: a save of it is written in place. */
class In_Place_File {
public:
    explicit In_Place_File(std::string const &leaf) : m_folder(fresh_folder(leaf)), m_file(m_folder + "/doc.markup")
    {
        EXPECT_TRUE(write_text(m_file, kOld));
        EXPECT_EQ(::chmod(m_file.c_str(), 0666), 0);
        EXPECT_EQ(::chmod(m_folder.c_str(), 0555), 0);
        EXPECT_EQ(::stat(m_file.c_str(), &m_before), 0);
    }
    ~In_Place_File() { (void)::chmod(m_folder.c_str(), 0755); }
    In_Place_File(In_Place_File const &) = delete;
    In_Place_File &operator=(In_Place_File const &) = delete;

    std::string const &file() const { return m_file; }
    std::string const &folder() const { return m_folder; }
    /* Whether the file is still the one made (the same inode, one name,
     * nothing beside it). */
    bool same_file() const
    {
        struct stat now {};
        return ::stat(m_file.c_str(), &now) == 0 && now.st_ino == m_before.st_ino && now.st_nlink == 1 &&
               names_in(m_folder) == std::vector<std::string>{"doc.markup"};
    }

private:
    std::string m_folder;
    std::string m_file;
    struct stat m_before {};
};

TEST(FileReplacement, AFailureAtAnyStepOfASaveInPlacePutsTheOldBytesBack)
{
    // Shorter and longer than the old file: the cut and the growth are
    // both undone.
    std::string const contents[] = {kNew, std::string(70000, 'n')};
    for (char const *failing : {"flush", "truncate", "sync", "close"}) {
        for (std::string const &content : contents) {
            In_Place_File place(std::string("in_place_") + failing + std::to_string(content.size()));
            {
                Steps_Under_Test steps(failing);
                SavingUser as_saver;
                EXPECT_FALSE(replace_with(place.file(), content)) << failing;
                EXPECT_NE(std::find(Steps_Under_Test::called().begin(), Steps_Under_Test::called().end(), failing),
                          Steps_Under_Test::called().end())
                    << failing << " was taken";
            }
            EXPECT_EQ(read_text(place.file()), kOld) << failing << ", " << content.size() << " bytes";
            EXPECT_TRUE(place.same_file()) << failing;
        }
    }

    // Without a failure the steps come in order and the file ends where
    // the new bytes end.
    for (std::string const &content : contents) {
        In_Place_File place("in_place_saved" + std::to_string(content.size()));
        {
            Steps_Under_Test steps;
            SavingUser as_saver;
            EXPECT_TRUE(replace_with(place.file(), content));
            EXPECT_EQ(Steps_Under_Test::called(), (std::vector<std::string>{"flush", "truncate", "sync", "close"}));
        }
        EXPECT_EQ(read_text(place.file()), content);
        EXPECT_TRUE(place.same_file());
    }
}

TEST(FileReplacement, AnAbandonedSaveInPlacePutsTheOldBytesBack)
{
    In_Place_File place("in_place_abandoned");
    {
        SavingUser as_saver;
        Internal_File_Replacement replacement;
        FILE *stream = replacement.open(place.file().c_str());
        ASSERT_NE(stream, nullptr);
        std::string const written(20000, 'w');
        std::fwrite(written.data(), 1, written.size(), stream);
        std::fflush(stream);
        ASSERT_EQ(read_text(place.file()).substr(0, 5), "wwwww") << "the write went in place";
        // Ended without a commit (a stopped save).
    }
    EXPECT_EQ(read_text(place.file()), kOld);
    EXPECT_TRUE(place.same_file());
}

/* Saves text over file `count` times through the replacement in a child
 * process, as the saving user, each write in pieces flushed one by one;
 * answers the child. The child ends with 0 when every save answered
 * success. */
pid_t saver_process(std::string const &file, std::string const &text, int count)
{
    pid_t const child = ::fork();
    if (child != 0)
        return child;
    SavingUser as_saver;
    int failed = 0;
    for (int round = 0; round < count; ++round) {
        Internal_File_Replacement replacement;
        FILE *stream = replacement.open(file.c_str());
        if (stream == nullptr) {
            ++failed;
            continue;
        }
        for (size_t at = 0; at < text.size(); at += 4096) {
            std::fwrite(text.data() + at, 1, std::min<size_t>(4096, text.size() - at), stream);
            std::fflush(stream);
        }
        if (!replacement.commit())
            ++failed;
    }
    ::_exit(failed == 0 ? 0 : 1);
}

TEST(FileReplacement, TwoSaversOfAFileInPlaceWaitForEachOther)
{
    In_Place_File place("in_place_two_savers");
    std::string const first(96 * 1024, 'a');
    std::string const second(40 * 1024, 'b');
    pid_t const savers[] = {saver_process(place.file(), first, 60), saver_process(place.file(), second, 60)};
    ASSERT_GT(savers[0], 0);
    ASSERT_GT(savers[1], 0);

    // A reader that takes the file's lock as the savers do sees one whole
    // file each time (a reader without it may see one half written).
    int reads = 0, whole = 0;
    std::string torn; // the first read that saw no whole file
    int statuses[2] = {0, 0};
    bool ended[2] = {false, false};
    while (!ended[0] || !ended[1]) {
        int const fd = ::open(place.file().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        std::string const seen = read_text(place.file());
        ::close(fd);
        ++reads;
        if (seen == kOld || seen == first || seen == second)
            ++whole;
        else if (torn.empty())
            torn = std::to_string(seen.size()) + " bytes";
        for (int i = 0; i < 2; ++i) {
            if (!ended[i] && ::waitpid(savers[i], &statuses[i], WNOHANG) == savers[i])
                ended[i] = true;
        }
        // A pause between reads, so that the shared lock leaves the savers
        // room to take theirs.
        ::usleep(200);
    }
    EXPECT_EQ(whole, reads) << "a read under the lock saw neither file whole: " << torn;
    for (int status : statuses) {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "every save succeeded";
    }
    std::string const last = read_text(place.file());
    EXPECT_TRUE(last == first || last == second) << last.size() << " bytes";
    EXPECT_TRUE(place.same_file());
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
        bool by_maker = false; // saved by the test process itself (root, where it is)
    } const cases[] = {
        {"the saver's read-only file", false, 0444, 0777, false, true},
        {"another user's file, not writable by the saver", true, 0644, 0777, false, true},
        {"another user's file that the saver may write", true, 0666, 0777, true, true},
        {"a writable file in a folder that takes no new file", false, 0644, 0555, true, true},
        {"a writable file in a writable folder", false, 0640, 0777, true, false},
        // No write bit for anyone: not saved, whatever the saver may.
        {"a file no one may write, saved by its maker", false, 0444, 0755, false, true, true},
        {"a file only its owner may read, saved by its maker", false, 0400, 0755, false, true, true},
        {"a file only its owner may write, saved by its maker", false, 0200, 0755, true, false, true},
    };
    int index = 0;
    for (Case const &c : cases) {
        if (c.others && !root)
            continue; // only root can make a file of another user
        std::string const folder = fresh_folder("rights_" + std::to_string(index++));
        std::string const file = folder + "/doc.markup";
        ASSERT_TRUE(write_text(file, kOld));
        if (!c.others && !c.by_maker) {
            ASSERT_EQ(::chown(file.c_str(), saver, saver_group), 0) << c.what;
        }
        ASSERT_EQ(::chmod(file.c_str(), c.file_mode), 0) << c.what;
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0) << c.what;
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        bool saved = false;
        if (c.by_maker) {
            saved = replace_with(file, kNew);
        } else {
            SavingUser as_saver;
            ASSERT_EQ(as_saver.switched(), root) << c.what;
            saved = replace_with(file, kNew);
        }
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0); // for the reads below, as a non-root process
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(saved, c.saved) << c.what;
        EXPECT_EQ(read_text(file), c.saved ? kNew : kOld) << c.what;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.what << ": the owner stays";
        EXPECT_EQ(after.st_gid, before.st_gid) << c.what << ": the group stays";
        EXPECT_EQ(after.st_mode & 07777, c.file_mode) << c.what;
        EXPECT_EQ(after.st_ino == before.st_ino, c.in_place) << c.what;
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.markup"})) << c.what;
    }
}

TEST(FileReplacement, ASaveReplacesTheNameSavedAndInPlaceEveryName)
{
    // Replaced by a new file: the file's other name keeps the old bytes.
    std::string const folder = fresh_folder("names");
    std::string const file = folder + "/doc.markup";
    std::string const other = folder + "/other.markup";
    ASSERT_TRUE(write_text(file, kOld));
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    ASSERT_TRUE(replace_with(file, kNew));
    EXPECT_EQ(read_text(file), kNew);
    EXPECT_EQ(read_text(other), kOld);

    // Written in place: every name shows the new bytes.
    In_Place_File place("names_in_place");
    std::string const outside = fresh_folder("names_outside") + "/doc.markup";
    ASSERT_EQ(::link(place.file().c_str(), outside.c_str()), 0);
    {
        SavingUser as_saver;
        ASSERT_TRUE(replace_with(place.file(), kNew));
    }
    EXPECT_EQ(read_text(place.file()), kNew);
    EXPECT_EQ(read_text(outside), kNew);
}

/* ---- links ------------------------------------------------------------------------------ */

TEST(FileReplacement, ALinkThatAnotherUserPlantedInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make links of another user";
    uid_t const other = SavingUser::kNobody;
    // A shared folder (anyone may write, sticky) of root's, one of the other
    // user's, a folder anyone may write without the sticky bit, and a private
    // folder with a private file.
    std::string const shared = fresh_folder("links_shared");
    std::string const theirs = fresh_folder("links_theirs");
    std::string const open_folder = fresh_folder("links_open");
    std::string const private_folder = fresh_folder("links_private");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 01777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(private_folder.c_str(), 0700), 0);
    std::string const secret = private_folder + "/secret";
    ASSERT_TRUE(write_text(secret, kOld));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);

    /* A link at `at` to `to`, of user `owner`. */
    auto plant = [](std::string const &at, std::string const &to, uid_t owner) {
        return ::symlink(to.c_str(), at.c_str()) == 0 && ::lchown(at.c_str(), owner, owner) == 0;
    };
    struct Case {
        char const *what;
        std::string saved_as;  // the name the save is given
        std::string written;   // the file the link leads to
        bool saved;
    };
    std::vector<Case> cases;
    ASSERT_TRUE(plant(shared + "/to_secret.markup", secret, other));
    cases.push_back({"another user's link to a file in a shared folder", shared + "/to_secret.markup", secret, false});
    ASSERT_TRUE(plant(shared + "/to_nothing.markup", private_folder + "/made", other));
    cases.push_back({"another user's link to no file in a shared folder", shared + "/to_nothing.markup",
                     private_folder + "/made", false});
    ASSERT_TRUE(plant(shared + "/folder", private_folder, other));
    cases.push_back({"another user's link to a folder, in a shared folder", shared + "/folder/secret", secret, false});
    ASSERT_TRUE(plant(open_folder + "/chain.markup", shared + "/to_secret.markup", 0));
    cases.push_back({"a link leading to another user's link in a shared folder", open_folder + "/chain.markup",
                     secret, false});
    // Followed: the saver's own link, a link of the shared folder's owner,
    // and another user's link in a folder without the sticky bit.
    ASSERT_TRUE(plant(shared + "/own.markup", private_folder + "/own", 0));
    cases.push_back({"the saver's own link in a shared folder", shared + "/own.markup", private_folder + "/own", true});
    ASSERT_TRUE(plant(theirs + "/owners.markup", private_folder + "/owners", other));
    cases.push_back({"the folder owner's link in a shared folder", theirs + "/owners.markup",
                     private_folder + "/owners", true});
    ASSERT_TRUE(plant(open_folder + "/open.markup", private_folder + "/open", other));
    cases.push_back({"another user's link in a folder without the sticky bit", open_folder + "/open.markup",
                     private_folder + "/open", true});

    for (Case const &c : cases) {
        std::string const before = read_text(c.written);
        bool const existed = fs::exists(c.written);
        errno = 0;
        EXPECT_EQ(replace_with(c.saved_as, kNew), c.saved) << c.what;
        if (c.saved) {
            EXPECT_EQ(read_text(c.written), kNew) << c.what;
        } else {
            EXPECT_EQ(errno, EACCES) << c.what;
            EXPECT_EQ(fs::exists(c.written), existed) << c.what;
            EXPECT_EQ(read_text(c.written), before) << c.what;
        }
        EXPECT_TRUE(fs::is_symlink(fs::path(c.saved_as).parent_path()) || fs::is_symlink(c.saved_as)) << c.what;
    }
    struct stat info {};
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(names_in(private_folder), (std::vector<std::string>{"open", "own", "owners", "secret"}));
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
    // names that only look alike (a process that has ended where the
    // pattern wants one), a file of the pattern that another user owns,
    // and one that has a second name.
    std::string const ended = std::to_string(ended_process());
    std::vector<std::string> kept = {
        ".doc.tsf.1.0.tmp",
        ".other.tsf." + ended + ".0.tmp",
        ".doc.tsf." + ended + ".0.0.tmp",
        ".doc.tsf." + ended + ".x.tmp",
        ".doc.tsf." + ended + ".0.tmp.kept",
        "doc.tsf." + ended + ".0.tmp",
        ".doc.tsf." + ended + ".2.tmp",
    };
    for (std::string const &name : kept)
        ASSERT_TRUE(write_text(folder + "/" + name, "someone's"));
    std::string const elsewhere = fresh_folder("killed_elsewhere") + "/second name";
    ASSERT_EQ(::link((folder + "/" + kept.back()).c_str(), elsewhere.c_str()), 0);
    if (::geteuid() == 0) {
        std::string const others = ".doc.tsf." + ended + ".3.tmp";
        ASSERT_TRUE(write_text(folder + "/" + others, "another user's"));
        ASSERT_EQ(::chown((folder + "/" + others).c_str(), SavingUser::kNobody, SavingUser::kNobody), 0);
        kept.push_back(others);
    }
    std::string const also_stale = ".doc.tsf." + ended + ".17.tmp";
    ASSERT_TRUE(write_text(folder + "/" + also_stale, "stale"));

    ASSERT_TRUE(replace_with(file, kNew));
    EXPECT_EQ(read_text(file), kNew);
    std::vector<std::string> expected = kept;
    expected.push_back("doc.tsf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected) << killed << " and " << also_stale << " are gone";
}

} // namespace
