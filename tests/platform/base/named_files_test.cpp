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
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/named_files.h"
#include "tests/saving_user.h"

namespace {

namespace fs = std::filesystem;
using platform::files::Replacement;

/* The test process's own folder, removed when the process ends. */
struct Temp_Folder {
    fs::path dir = fs::temp_directory_path() / ("tolvar_named_files_" + std::to_string(::getpid()));
    ~Temp_Folder()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

std::string temp_path(std::string const &leaf)
{
    static Temp_Folder folder;
    fs::create_directories(folder.dir);
    (void)::chmod(folder.dir.c_str(), 0755);
    return (folder.dir / leaf).string();
}

/* The bytes of a file, read here without the module under test. */
std::string read_text(std::string const &path)
{
    std::string bytes;
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char block[65536];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;)
        bytes.append(block, static_cast<size_t>(got));
    ::close(fd);
    return bytes;
}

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
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool const ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

/* Opens target, writes text and commits: whether the replacement
 * answered success (false as well when the open was refused). */
bool replace_with(std::string const &target, std::string const &text)
{
    Replacement replacement;
    FILE *stream = replacement.open(target);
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
    explicit Steps_Under_Test(char const *failing = "") : m_saved(platform::files::steps())
    {
        s_failing = failing;
        s_called.clear();
        platform::files::Steps &steps = platform::files::steps();
        steps.flush = [](FILE *stream) { return step("flush") ? std::fflush(stream) : EOF; };
        steps.truncate = [](int fd, off_t length) { return step("truncate") ? ::ftruncate(fd, length) : -1; };
        steps.sync = [](int fd) { return step("sync") ? ::fsync(fd) : -1; };
        steps.close = [](FILE *stream) {
            int const closed = std::fclose(stream);
            return step("close") ? closed : EOF;
        };
        steps.rename = [](int folder, char const *from, char const *to, unsigned flags) {
            return step("rename") ? ::renameat2(folder, from, folder, to, flags) : -1;
        };
        steps.sync_folder = [](int fd) { return step("folder sync") ? ::fsync(fd) : -1; };
    }
    ~Steps_Under_Test() { platform::files::steps() = m_saved; }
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

    platform::files::Steps m_saved;
    static inline std::string s_failing;
    static inline std::vector<std::string> s_called;
};

char const *const kSteps[] = {"flush", "sync", "close", "rename", "folder sync"};

TEST(NamedFilesReplacement, TheNewFileIsOnTheDiskBeforeItReplacesTheOldOne)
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

TEST(NamedFilesReplacement, AFailureAtAnyStepKeepsTheOldFileAndLeavesNoNewOne)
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

TEST(NamedFilesReplacement, AFailureAtAnyStepOfASaveInPlacePutsTheOldBytesBack)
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
            // The first cut, before a byte is written, makes sure the file
            // can be cut back should the save fail.
            EXPECT_EQ(Steps_Under_Test::called(),
                      (std::vector<std::string>{"truncate", "flush", "truncate", "sync", "close"}));
        }
        EXPECT_EQ(read_text(place.file()), content);
        EXPECT_TRUE(place.same_file());
    }
}

TEST(NamedFilesReplacement, AnAbandonedSaveInPlacePutsTheOldBytesBack)
{
    In_Place_File place("in_place_abandoned");
    {
        SavingUser as_saver;
        Replacement replacement;
        FILE *stream = replacement.open(place.file());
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
        Replacement replacement;
        FILE *stream = replacement.open(file);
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

TEST(NamedFilesReplacement, TwoSaversOfAFileInPlaceWaitForEachOther)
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

TEST(NamedFilesReplacement, TheSaversRightsDecideWhatIsReplaced)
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

TEST(NamedFilesReplacement, ASaveReplacesTheNameSavedAndInPlaceEveryName)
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

TEST(NamedFilesReplacement, ALinkThatAnotherUserPlantedInASharedFolderIsNotFollowed)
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

TEST(NamedFilesReplacement, OnlyRegularFilesAndTheNullDeviceAreWritten)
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

TEST(NamedFilesReplacement, TheNextSaveRemovesWhatAKilledSaveOfTheSameFileLeft)
{
    std::string const folder = fresh_folder("killed");
    std::string const file = folder + "/doc.tsf";
    ASSERT_TRUE(write_text(file, kOld));
    // A save killed half way through its write.
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Replacement replacement;
        FILE *stream = replacement.open(file);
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
    // A folder, a link and a pipe under names of the pattern, of a process
    // that has ended: no file a save made.
    std::string const stale_folder = ".doc.tsf." + ended + ".4.tmp";
    std::string const stale_link = ".doc.tsf." + ended + ".5.tmp";
    std::string const stale_pipe = ".doc.tsf." + ended + ".6.tmp";
    ASSERT_TRUE(fs::create_directory(folder + "/" + stale_folder));
    ASSERT_EQ(::symlink("doc.tsf", (folder + "/" + stale_link).c_str()), 0);
    ASSERT_EQ(::mkfifo((folder + "/" + stale_pipe).c_str(), 0600), 0);
    kept.insert(kept.end(), {stale_folder, stale_link, stale_pipe});
    std::string const also_stale = ".doc.tsf." + ended + ".17.tmp";
    ASSERT_TRUE(write_text(folder + "/" + also_stale, "stale"));

    ASSERT_TRUE(replace_with(file, kNew));
    EXPECT_EQ(read_text(file), kNew);
    std::vector<std::string> expected = kept;
    expected.push_back("doc.tsf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected) << killed << " and " << also_stale << " are gone";
}

/* ---- the ends of a failed save in place --------------------------------------------- */

TEST(NamedFilesReplacement, AFailedCommitInPlacePutsTheOldBytesBackAndLetsTheLockGoBeforeItAnswers)
{
    for (char const *failing : {"flush", "sync", "close"}) {
        In_Place_File place(std::string("answered_") + failing);
        Steps_Under_Test steps(failing);
        SavingUser as_saver;
        Replacement replacement;
        FILE *stream = replacement.open(place.file());
        ASSERT_NE(stream, nullptr) << failing;
        std::string const longer(30000, 'n');
        std::fwrite(longer.data(), 1, longer.size(), stream);
        ASSERT_FALSE(replacement.commit()) << failing;
        // Right after the answer, with the replacement still alive: the old
        // bytes are back and another saver may take the lock.
        EXPECT_EQ(read_text(place.file()), kOld) << failing;
        int const other = ::open(place.file().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << failing << ": the lock is free";
        ::close(other);
        EXPECT_FALSE(replacement.active());
    }
}

/* The cut step passes its first `passing` calls and fails every one after
 * (EIO), whatever is tried. */
struct Cuts_That_Stop {
    explicit Cuts_That_Stop(int passing) : m_saved(platform::files::steps())
    {
        s_passing = passing;
        platform::files::steps().truncate = [](int fd, off_t length) {
            if (s_passing-- > 0)
                return ::ftruncate(fd, length);
            errno = EIO;
            return -1;
        };
    }
    ~Cuts_That_Stop() { platform::files::steps() = m_saved; }
    Cuts_That_Stop(Cuts_That_Stop const &) = delete;
    Cuts_That_Stop &operator=(Cuts_That_Stop const &) = delete;

    platform::files::Steps m_saved;
    static inline int s_passing = 0;
};

TEST(NamedFilesReplacement, AFileThatCannotBeCutIsNeverLeftLongerThanItsOldBytes)
{
    // Never cut: refused before a byte is written.
    {
        In_Place_File place("never_cut");
        Cuts_That_Stop cuts(0);
        SavingUser as_saver;
        EXPECT_FALSE(replace_with(place.file(), std::string(70000, 'n')));
        EXPECT_EQ(read_text(place.file()), kOld);
        EXPECT_TRUE(place.same_file());
    }
    // Cut once, then never again: the commit's cut fails, and so does every
    // cut back. The old bytes are kept whole in a copy beside the file,
    // where the saver may make one (a file of another user, written in
    // place since the saver may not give a new file that owner).
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user";
    std::string const folder = fresh_folder("cut_once");
    std::string const file = folder + "/doc.markup";
    ASSERT_TRUE(write_text(file, kOld));
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    {
        Cuts_That_Stop cuts(1);
        SavingUser as_saver;
        ASSERT_TRUE(as_saver.switched());
        EXPECT_FALSE(replace_with(file, std::string(70000, 'n')));
    }
    std::string const now = read_text(file);
    EXPECT_EQ(now.substr(0, kOld.size()), kOld) << "the old bytes went back over the start";
    EXPECT_EQ(read_text(folder + "/doc.markup.old"), kOld) << "and a whole copy stands beside it";
}

/* ---- one lock for every save of a name --------------------------------------------- */

TEST(NamedFilesReplacement, ASaveInPlaceAndARenamingSaveOfOneNameWaitForEachOther)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the two paths need a saver of another user's file (written in place) and root "
                        "(which replaces it by a new file)";
    std::string const folder = fresh_folder("two_paths");
    std::string const file = folder + "/doc.markup";
    ASSERT_TRUE(write_text(file, kOld));
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    std::string const theirs(1 << 20, 'u');
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The unprivileged saver: half its bytes, a word to the parent, a
        // wait for the word to go on, the rest, then its commit. Its answer
        // must be true only when its own file is the one the name holds.
        SavingUser as_saver;
        Replacement replacement;
        FILE *stream = replacement.open(file);
        if (stream == nullptr)
            ::_exit(3);
        std::fwrite(theirs.data(), 1, theirs.size() / 2, stream);
        std::fflush(stream);
        char word = 'h';
        if (::write(to_parent[1], &word, 1) != 1 || ::read(to_child[0], &word, 1) != 1)
            ::_exit(4);
        std::fwrite(theirs.data() + theirs.size() / 2, 1, theirs.size() - theirs.size() / 2, stream);
        std::fflush(stream);
        struct stat named {}, written {};
        bool const holds = ::stat(file.c_str(), &named) == 0 && ::fstat(::fileno(stream), &written) == 0 &&
                           named.st_ino == written.st_ino;
        bool const answered = replacement.commit();
        ::_exit(answered && !holds ? 1 : answered ? 0 : 2);
    }
    char word = 0;
    ASSERT_EQ(::read(to_parent[0], &word, 1), 1);
    // Root's save by a new file, in a thread: it waits for the other save's
    // lock, which is held until that one ends.
    std::atomic<bool> done{false};
    bool saved = false;
    std::thread root_save([&] {
        saved = replace_with(file, kNew);
        done = true;
    });
    for (int i = 0; i < 50 && !done; ++i)
        ::usleep(10000);
    bool const waited = !done;
    EXPECT_EQ(::write(to_child[1], &word, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    root_save.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save in place answered success with its bytes at no name (1), "
                                         "or failed (2+)";
    EXPECT_TRUE(waited) << "the renaming save went ahead of the save in place";
    EXPECT_TRUE(saved);
    EXPECT_EQ(read_text(file), kNew);
    for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]})
        ::close(fd);
}

TEST(NamedFilesReplacement, NewFilesOfOneFolderAreSavedSideBySideAndOneNameKeepsTheLastSaversBytes)
{
    // Two new names of one folder at once, in one process: neither waits
    // for the other.
    std::string const folder = fresh_folder("side_by_side");
    Replacement first, second;
    FILE *one = first.open(folder + "/doc.tsf");
    FILE *two = second.open(folder + "/doc.tsf.log");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    std::fputs("the document", one);
    std::fputs("its log", two);
    EXPECT_TRUE(second.commit());
    EXPECT_TRUE(first.commit());
    EXPECT_EQ(read_text(folder + "/doc.tsf"), "the document");
    EXPECT_EQ(read_text(folder + "/doc.tsf.log"), "its log");

    // One new name saved by two at once: the second to end waits for the
    // first's lock, then replaces its file; each answered with its bytes
    // at the name.
    Replacement early, late;
    FILE *a = early.open(folder + "/new.markup");
    FILE *b = late.open(folder + "/new.markup");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::fputs("early", a);
    std::fputs("late", b);
    ASSERT_TRUE(early.commit());
    EXPECT_EQ(read_text(folder + "/new.markup"), "early");
    ASSERT_TRUE(late.commit());
    EXPECT_EQ(read_text(folder + "/new.markup"), "late");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf", "doc.tsf.log", "new.markup"}));
}

/* ---- a folder swapped for a link ---------------------------------------------------- */

TEST(NamedFilesReplacement, AFolderSwappedForALinkWhileSavesRunNeverSendsThemElsewhere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root's private folder and another user swapping a folder of their own";
    uid_t const other = SavingUser::kNobody;
    std::string const shared = fresh_folder("swap_shared");
    std::string const secret_folder = fresh_folder("swap_private");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(secret_folder.c_str(), 0700), 0);
    std::string const secret = secret_folder + "/doc.markup";
    ASSERT_TRUE(write_text(secret, kOld));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    std::string const theirs = shared + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);

    pid_t const swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        // The other user, for good: swaps their folder for a link to the
        // private folder and back, as fast as it can, until killed.
        if (::setgid(other) != 0 || ::setuid(other) != 0)
            ::_exit(9);
        std::string const aside = shared + "/theirs.aside";
        for (;;) {
            (void)::rename(theirs.c_str(), aside.c_str());
            (void)::symlink(secret_folder.c_str(), theirs.c_str());
            (void)::unlink(theirs.c_str());
            (void)::rename(aside.c_str(), theirs.c_str());
        }
    }
    int saved = 0;
    for (int round = 0; round < 200; ++round)
        saved += replace_with(theirs + "/doc.markup", kNew) ? 1 : 0;
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);

    EXPECT_EQ(read_text(secret), kOld) << saved << " of 200 saves answered success";
    struct stat info {};
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(names_in(secret_folder), (std::vector<std::string>{"doc.markup"})) << "nothing stray";
    // In the other user's folder: at most the saved file, nothing else.
    std::string const real = fs::exists(theirs + ".aside") && !fs::is_symlink(theirs + ".aside") ? theirs + ".aside"
                                                                                                    : theirs;
    for (std::string const &name : names_in(real))
        EXPECT_EQ(name, "doc.markup") << "stray in the other user's folder";
}

/* ---- a file-size limit ------------------------------------------------------------- */

TEST(NamedFilesReplacement, AFileSizeLimitFailsTheSaveInsteadOfKillingTheSaver)
{
    std::string const folder = fresh_folder("size_limit");
    In_Place_File in_place("size_limit_in_place");
    std::string const renamed = folder + "/doc.markup";
    ASSERT_TRUE(write_text(renamed, kOld));
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nothing in this process ignores SIGXFSZ but the module itself.
        ::signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit {16 * 1024, 16 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(8);
        std::string const big(64 * 1024, 'n');
        bool const by_rename = replace_with(renamed, big);
        bool in_place_saved = false;
        {
            SavingUser as_saver;
            in_place_saved = replace_with(in_place.file(), big);
        }
        ::_exit(by_rename || in_place_saved ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "both saves answered failure";
    EXPECT_EQ(read_text(renamed), kOld);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.markup"}));
    EXPECT_EQ(read_text(in_place.file()), kOld);
    EXPECT_TRUE(in_place.same_file());
}

/* ---- reading ----------------------------------------------------------------------- */

TEST(NamedFilesReading, OnlyARegularFileIsOpenedAndNothingWaits)
{
    std::string const folder = fresh_folder("reading");
    std::string const file = folder + "/doc.tsf";
    ASSERT_TRUE(write_text(file, kOld));
    std::string const fifo = folder + "/pipe.tsf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(folder + "/sub.tsf");
    ASSERT_EQ(::symlink("nothing.tsf", (folder + "/dangling.tsf").c_str()), 0);
    ASSERT_EQ(::symlink("doc.tsf", (folder + "/link.tsf").c_str()), 0);
    std::string const socket_path = folder + "/socket.tsf";
    int const listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr const *>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        std::string reason; // empty: read, with kOld
    } const cases[] = {
        {file, ""},
        {folder + "/link.tsf", ""},
        {folder + "/missing.tsf", "no such file"},
        {folder + "/no/such/folder.tsf", "no such file"},
        {folder + "/sub.tsf", "is a directory"},
        {fifo, "is not a regular file"},
        {socket_path, "is a socket, not a file"},
        {"/dev/null", "is not a regular file"},
        {folder + "/dangling.tsf", "cannot be opened: No such file or directory"},
        {"/proc/self/status", "is a file of the system's kernel, not a document"},
    };
    for (Case const &c : cases) {
        std::string bytes, reason;
        bool const read = platform::files::read_whole_file(c.path, &bytes, 1 << 20, &reason);
        EXPECT_EQ(read, c.reason.empty()) << c.path << ": " << reason;
        EXPECT_EQ(reason, c.reason) << c.path;
        if (c.reason.empty())
            EXPECT_EQ(bytes, kOld) << c.path;
    }
    ::close(listener);
}

TEST(NamedFilesReading, AFileOfTheKernelWhoseReadWouldWaitIsRefusedAtOnce)
{
    // The kernel's log is a regular file whose read waits for the next
    // message, and takes what it reads; reached through a link named as a
    // document.
    std::string const folder = fresh_folder("kernel_log");
    std::string const link = folder + "/doc.tsf";
    ASSERT_EQ(::symlink("/proc/kmsg", link.c_str()), 0);
    struct stat info {};
    if (::stat("/proc/kmsg", &info) != 0 || ::access("/proc/kmsg", R_OK) != 0)
        GTEST_SKIP() << "the kernel's log cannot be read here (root with the right to read it can)";
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A read that waited would keep this process: the parent ends it.
        std::string bytes, reason;
        bool const read = platform::files::read_whole_file(link, &bytes, 1 << 20, &reason);
        ::_exit(!read && reason == "is a file of the system's kernel, not a document" ? 0 : 1);
    }
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 3000 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            ::usleep(10000);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the read waited";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(NamedFilesReading, AReadThatWouldWaitEndsWithAReason)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    char buffer[16];
    std::string reason;
    EXPECT_EQ(platform::files::read_some(ends[0], buffer, sizeof buffer, &reason), -1);
    EXPECT_EQ(reason, "would wait for data that may never come");
    ::close(ends[0]);
    ::close(ends[1]);
}

/* ---- the other writes -------------------------------------------------------------- */

TEST(NamedFilesWrites, NewFilesFoldersRemovalsAndAppendsKeepTheSameRules)
{
    std::string const folder = fresh_folder("other_writes");
    std::string const taken = folder + "/taken";
    ASSERT_TRUE(write_text(taken, kOld));
    ASSERT_EQ(::symlink("made_through_link", (folder + "/dangling").c_str()), 0);

    // A new file: never over a name that is taken, not even a link to nothing.
    errno = 0;
    EXPECT_EQ(platform::files::create_new_file(taken, 0600), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(platform::files::create_new_file(folder + "/dangling", 0600), -1);
    EXPECT_FALSE(fs::exists(folder + "/made_through_link"));
    int const fd = platform::files::create_new_file(folder + "/new", 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::close(fd), 0);

    // Folders: made with those above them; a file on the way refuses.
    EXPECT_TRUE(platform::files::make_folders(folder + "/a/b/c", 0700));
    EXPECT_TRUE(fs::is_directory(folder + "/a/b/c"));
    EXPECT_TRUE(platform::files::make_folders(folder + "/a/b/c", 0700)) << "found";
    errno = 0;
    EXPECT_FALSE(platform::files::make_folders(taken + "/sub", 0700));
    EXPECT_EQ(errno, ENOTDIR);

    // Removal: a file or a link, never a folder or a pipe.
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(platform::files::remove_file(folder + "/a"));
    EXPECT_FALSE(platform::files::remove_file(folder + "/pipe"));
    EXPECT_TRUE(platform::files::remove_file(folder + "/dangling"));
    EXPECT_TRUE(platform::files::remove_file(folder + "/new"));
    EXPECT_TRUE(fs::exists(folder + "/pipe"));

    // Appending: to a regular file (or a new one), or the null device;
    // never a pipe or a read-only file.
    FILE *log = platform::files::open_to_append(taken);
    ASSERT_NE(log, nullptr);
    std::fputs("+more", log);
    EXPECT_EQ(std::fclose(log), 0);
    EXPECT_EQ(read_text(taken), kOld + "+more");
    EXPECT_EQ(platform::files::open_to_append(folder + "/pipe"), nullptr);
    FILE *null_device = platform::files::open_to_append("/dev/null");
    ASSERT_NE(null_device, nullptr);
    EXPECT_EQ(std::fclose(null_device), 0);
    ASSERT_EQ(::chmod(taken.c_str(), 0444), 0);
    EXPECT_EQ(platform::files::open_to_append(taken), nullptr) << "read-only, whoever appends";

    // Renaming: within the rules, and never over a name unless asked.
    ASSERT_EQ(::chmod(taken.c_str(), 0644), 0);
    ASSERT_TRUE(write_text(folder + "/second", kNew));
    EXPECT_FALSE(platform::files::rename_file(folder + "/second", taken, false));
    EXPECT_EQ(read_text(taken), kOld + "+more");
    EXPECT_TRUE(platform::files::rename_file(folder + "/second", taken, true));
    EXPECT_EQ(read_text(taken), kNew);
}

TEST(NamedFilesWrites, ALinkOfAnotherUserInASharedFolderIsRefusedByEveryWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make links of another user";
    std::string const shared = fresh_folder("every_write_shared");
    std::string const private_folder = fresh_folder("every_write_private");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(private_folder.c_str(), 0700), 0);
    std::string const secret = private_folder + "/secret";
    ASSERT_TRUE(write_text(secret, kOld));
    std::string const planted = shared + "/planted";
    ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), SavingUser::kNobody, SavingUser::kNobody), 0);
    std::string const planted_folder = shared + "/folder";
    ASSERT_EQ(::symlink(private_folder.c_str(), planted_folder.c_str()), 0);
    ASSERT_EQ(::lchown(planted_folder.c_str(), SavingUser::kNobody, SavingUser::kNobody), 0);

    EXPECT_EQ(platform::files::write_whole_file(planted, kNew.data(), kNew.size()), platform::Status::Failed);
    EXPECT_EQ(platform::files::open_to_append(planted), nullptr);
    EXPECT_EQ(platform::files::open_to_read(planted), -1);
    EXPECT_EQ(platform::files::create_new_file(planted_folder + "/made", 0600), -1);
    EXPECT_FALSE(platform::files::remove_file(planted_folder + "/secret"));
    EXPECT_FALSE(platform::files::make_folders(planted_folder + "/made", 0700));
    EXPECT_EQ(read_text(secret), kOld);
    EXPECT_EQ(names_in(private_folder), (std::vector<std::string>{"secret"}));
}

} // namespace
