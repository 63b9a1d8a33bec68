// The profile's writes as the file module makes them: writers at once in
// two processes keep every setting, a damaged file is kept aside and
// replaced instead of refusing every later write, and a profile no one may
// write, or a link planted beside it, is never written through.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/base/named_files.h"
#include "platform/config/config.h"

using namespace platform;
using namespace platform::config;

namespace {

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// The names in a folder, "." and ".." left out.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A store in a fresh folder named by TOLVAR_CONFIG_DIR, on a memory file
// system where there is one (every write syncs the file and its folder).
class ProfileWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/profile_writes_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        dir_ = root_;
        setenv("TOLVAR_CONFIG_DIR", dir_.c_str(), 1);
    }

    void TearDown() override
    {
        unsetenv("TOLVAR_CONFIG_DIR");
        std::string cleanup = "chmod -R u+w '" + root_ + "' && rm -rf '" + root_ + "'";
        EXPECT_EQ(system(cleanup.c_str()), 0);
    }

    // Moves the store to a folder `name` inside the test's folder.
    void use_folder(const std::string &name)
    {
        dir_ = root_ + "/" + name;
        setenv("TOLVAR_CONFIG_DIR", dir_.c_str(), 1);
    }

    std::string path() const { return dir_ + "/profile.ini"; }

    static void expect_reads_back(const std::string &section, const std::string &key, const std::string &value,
                                  const std::string &what)
    {
        std::string got;
        EXPECT_TRUE(find_store_value(section, key, &got)) << what;
        EXPECT_EQ(got, value) << what;
    }

    std::string root_, dir_;
};

// Two processes started at once, each writing kEach settings of its own.
// Every write holds the profile's lock from its read to its rename, so
// neither loses the other's settings nor leaves a file the reader refuses.
TEST_F(ProfileWrites, TwoProcessesWritingAtOnceKeepEverySetting)
{
    constexpr int kWriters = 2, kEach = 300;
    auto section = [](int w) { return "writer " + std::to_string(w); };
    auto key = [](int i) { return "key " + std::to_string(i); };
    auto value = [](int w, int i) { return std::to_string(w) + "/" + std::to_string(i); };

    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Waits until the parent closes the gate, so that both start
            // together; answers 1 on the first write not answered Ok.
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) < 0) {
            }
            for (int i = 0; i < kEach; ++i) {
                Status s = set_profile_string(section(w), key(i), value(w, i));
                if (s != Status::Ok) {
                    std::fprintf(stderr, "writer %d, write %d: %s\n", w, i, status_name(s));
                    _exit(1);
                }
            }
            _exit(0);
        }
        writers.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every write answers Ok";
    }

    const std::string bytes = file_bytes(path());
    Profile p;
    std::string message;
    EXPECT_EQ(parse_profile(bytes.data(), bytes.size(), p, &message), Status::Ok) << message;
    EXPECT_EQ(p.entries.size(), size_t(kWriters * kEach));
    int missing = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i) {
            std::string got;
            if (!find_store_value(section(w), key(i), &got) || got != value(w, i))
                ++missing;
        }
    EXPECT_EQ(missing, 0) << "every setting reads back";
    ASSERT_EQ(set_profile_string("after", "k", "v"), Status::Ok) << "a later write";
    expect_reads_back("after", "k", "v", "a later write");
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"profile.ini"}) << "no new file is left behind";
}

std::string oversized_profile()
{
    std::string text = "[big]\n";
    for (int i = 0; text.size() <= kMaxProfileBytes; ++i)
        text += "k" + std::to_string(i) + "=" + std::string(100, 'x') + "\n";
    return text;
}

// A damaged profile is copied byte for byte to profile.ini.damaged (then
// .damaged.1, ...), one line on stderr names the copy, and the write goes
// into a new profile; the damaged bytes are nowhere lost.
TEST_F(ProfileWrites, ADamagedProfileIsKeptAsideAndTheWriteTakesItsPlace)
{
    using namespace std::string_literals;
    struct Case {
        std::string why, bytes;
    };
    const Case damaged[] = {
        {"an unterminated section", "[windows]\ndevice=P,drv,LPT1\n[broken\n"},
        {"a line that is no key=value", "[s]\nk=v\nno equals sign\n"},
        {"a line past the line cap", "[s]\nk=" + std::string(kMaxLineBytes + 1, 'v') + "\n"},
        {"bytes of another kind of file", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe"s},
        {"a file past the size cap", oversized_profile()},
    };
    for (const Case &c : damaged) {
        SCOPED_TRACE(c.why);
        for (const std::string &name : names_in(dir_))
            ASSERT_EQ(std::remove((dir_ + "/" + name).c_str()), 0);
        write_bytes(path(), c.bytes);
        EXPECT_EQ(get_profile_string("s", "k", "fallback"), "fallback") << "a look-up answers the fallback";

        EXPECT_EQ(delete_store_value("s", "k"), Status::Ok) << "nothing a look-up gives is there to delete";
        EXPECT_TRUE(file_bytes(path()) == c.bytes) << "a delete leaves the damaged file alone";
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"profile.ini"});

        testing::internal::CaptureStderr();
        Status s = set_profile_string("after", "k", "v");
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_EQ(s, Status::Ok);
        expect_reads_back("after", "k", "v", c.why);
        EXPECT_EQ(file_bytes(path()), "[after]\nk=v\n") << "a fresh profile holds the new setting";
        EXPECT_TRUE(file_bytes(dir_ + "/profile.ini.damaged") == c.bytes) << "the damaged bytes, byte for byte";
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(dir_ + "/profile.ini.damaged"), std::string::npos) << said;

        // Damaged again: the first copy stays, the next goes to a new name.
        const std::string again = c.bytes + "\n[again";
        write_bytes(path(), again);
        testing::internal::CaptureStderr();
        s = set_profile_string("second", "k", "w");
        const std::string said_again = testing::internal::GetCapturedStderr();
        ASSERT_EQ(s, Status::Ok);
        EXPECT_TRUE(file_bytes(dir_ + "/profile.ini.damaged") == c.bytes) << "the first copy is kept";
        EXPECT_TRUE(file_bytes(dir_ + "/profile.ini.damaged.1") == again) << "the second copy";
        EXPECT_NE(said_again.find(dir_ + "/profile.ini.damaged.1"), std::string::npos) << said_again;
        expect_reads_back("second", "k", "w", c.why);
        EXPECT_EQ(set_profile_string("third", "k", "x"), Status::Ok) << "later writes go on as usual";
        expect_reads_back("second", "k", "w", c.why);
        EXPECT_EQ(names_in(dir_),
                  (std::set<std::string>{"profile.ini", "profile.ini.damaged", "profile.ini.damaged.1"}));
    }
}

// A write to a damaged profile whose new file cannot be put in place
// answers Failed and leaves the damaged file as it was, with no copy of it
// and no new file left behind; once the step works again, the write goes
// through.
TEST_F(ProfileWrites, ADamagedProfileStaysWhenItsReplacementFails)
{
    struct Case {
        const char *why;
        void (*fail)(files::Steps &);
    } const cases[] = {
        {"the flush", [](files::Steps &s) { s.flush = [](FILE *) { return errno = EIO, EOF; }; }},
        {"the sync", [](files::Steps &s) { s.sync = [](int) { return errno = EIO, -1; }; }},
        {"the close", [](files::Steps &s) { s.close = [](FILE *f) { std::fclose(f); return errno = EIO, EOF; }; }},
        {"the rename", [](files::Steps &s) { s.rename = [](int, char const *, char const *, unsigned) { return errno = EIO, -1; }; }},
        {"the folder's sync", [](files::Steps &s) { s.sync_folder = [](int) { return errno = EIO, -1; }; }},
    };
    const std::string damaged = "[windows]\ndevice=P,drv,LPT1\n[broken\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        write_bytes(path(), damaged);
        const files::Steps kept = files::steps();
        c.fail(files::steps());
        Status s = set_profile_string("after", "k", "v");
        files::steps() = kept;
        EXPECT_EQ(s, Status::Failed);
        EXPECT_TRUE(file_bytes(path()) == damaged) << "the damaged file stays";
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"profile.ini"}) << "no copy and no new file are left";

        testing::internal::CaptureStderr();
        s = set_profile_string("after", "k", "v");
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(s, Status::Ok);
        EXPECT_TRUE(file_bytes(path() + ".damaged") == damaged);
        expect_reads_back("after", "k", "v", c.why);
        ASSERT_EQ(std::remove((path() + ".damaged").c_str()), 0);
    }
}

// The message names the files as a terminal may show them: a control
// character in the folder's name is escaped, never printed raw.
TEST_F(ProfileWrites, TheDamagedFileIsNamedEscaped)
{
    use_folder("conf\x1b[2Jname");
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    write_bytes(path(), "[broken\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(set_profile_string("s", "k", "v"), Status::Ok);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_NE(said.find(root_ + "/conf\\x1B[2Jname/profile.ini.damaged"), std::string::npos) << said;
    EXPECT_EQ(file_bytes(path() + ".damaged"), "[broken\n");
}

// A profile that no one may write is refused to every caller, root
// included, and stays as it was, bits and bytes.
TEST_F(ProfileWrites, AProfileNoOneMayWriteIsRefusedAndKept)
{
    ASSERT_EQ(set_profile_string("windows", "device", "P,drv,LPT1"), Status::Ok);
    const std::string before = file_bytes(path());
    ASSERT_EQ(chmod(path().c_str(), 0444), 0);
    EXPECT_EQ(set_profile_string("windows", "device", "Q,drv,LPT2"), Status::AccessDenied);
    EXPECT_EQ(set_profile_string("other", "k", "v"), Status::AccessDenied);
    EXPECT_EQ(delete_store_value("windows", "device"), Status::AccessDenied);
    EXPECT_EQ(delete_store_tree("windows"), Status::AccessDenied);
    struct stat st {};
    ASSERT_EQ(lstat(path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0444u) << "the file keeps its bits";
    EXPECT_TRUE(file_bytes(path()) == before) << "and its bytes";
    expect_reads_back("windows", "device", "P,drv,LPT1", "after the refusals");
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"profile.ini"}) << "nothing is left behind";
}

// A link planted at "profile.ini.tmp", where writes once made their
// temporary file, is not written through: the file it names is not made
// or changed, and the link stays.
TEST_F(ProfileWrites, ALinkPlantedBesideTheProfileIsNotFollowed)
{
    const std::string victim = root_ + "/victim", made = root_ + "/made by the link";
    use_folder("conf");
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    write_bytes(victim, "kept\n");
    struct Case {
        std::string why, target;
        bool exists;
    } const cases[] = {
        {"a link to a file", victim, true},
        {"a link to no file", made, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        std::remove(path().c_str());
        std::remove((path() + ".tmp").c_str());
        ASSERT_EQ(symlink(c.target.c_str(), (path() + ".tmp").c_str()), 0);
        ASSERT_EQ(set_profile_string("windows", "device", "P,drv,LPT1"), Status::Ok) << "a new profile";
        ASSERT_EQ(set_profile_string("other", "k", "v"), Status::Ok) << "a profile rewritten";
        expect_reads_back("windows", "device", "P,drv,LPT1", c.why);
        expect_reads_back("other", "k", "v", c.why);
        struct stat st {};
        ASSERT_EQ(lstat((path() + ".tmp").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
        ASSERT_EQ(lstat(path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the profile is a file of its own";
        if (c.exists)
            EXPECT_EQ(file_bytes(c.target), "kept\n") << "the file the link names is unchanged";
        else
            EXPECT_NE(access(c.target.c_str(), F_OK), 0) << "no file is made through the link";
        EXPECT_EQ(names_in(dir_), (std::set<std::string>{"profile.ini", "profile.ini.tmp"}));
    }
}

} // namespace
