// What the reader writes over a person's file: an entry extracted to disk,
// a package written by path and a file stream written by path leave the old
// file whole, byte for byte, whenever they fail, leave no file of their own
// behind, and refuse a pipe, a folder or a device under the name at once.
//
// A pipe is never waited on here: the test holds it open for reading and
// writing itself, so that an open of it, blocking or not, returns at once;
// the call under test must still refuse it, and the pipe must hold nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "mdreader/EFileArchive.h"
#include "mdreader/EStream.h"
#include "package_fixtures.h"
#include "platform/base/named_files.h"

using test_support::Bytes;

namespace {

Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

/* The names in the folder. */
std::set<std::string> names_in(const test_support::ScratchDir &dir)
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.root()))
        names.insert(e.path().filename().string());
    return names;
}

/* A pipe at path that the test holds open at both ends (never blocking),
 * so that no open of it can wait. */
class HeldPipe {
public:
    explicit HeldPipe(const std::string &path) : m_Path(path)
    {
        if (::mkfifo(path.c_str(), 0600) == 0)
            m_Fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~HeldPipe()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    bool ready() const { return m_Fd >= 0; }
    /* Whether anything was written into the pipe. */
    bool holds_bytes() const
    {
        char c;
        return ::read(m_Fd, &c, 1) > 0;
    }
    /* Whether the name still holds the pipe. */
    bool still_a_pipe() const
    {
        struct stat st;
        return ::lstat(m_Path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

private:
    std::string m_Path;
    int m_Fd = -1;
};

/* While it lives, one step of every replacement fails with EIO. */
class FailingStep {
public:
    enum class Which { Sync, Rename };
    explicit FailingStep(Which which) : m_Saved(platform::files::steps())
    {
        platform::files::Steps &steps = platform::files::steps();
        if (which == Which::Sync)
            steps.sync = [](int) { return errno = EIO, -1; };
        else
            steps.rename = [](int, char const *, char const *, unsigned) { return errno = EIO, -1; };
    }
    ~FailingStep() { platform::files::steps() = m_Saved; }

private:
    platform::files::Steps m_Saved;
};

/* While it lives, no file of the process may grow past limit bytes (a
 * write past it fails with EFBIG). */
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        platform::files::ignore_file_size_signal();
        m_Set = ::getrlimit(RLIMIT_FSIZE, &m_Saved) == 0;
        if (m_Set) {
            rlimit now = m_Saved;
            now.rlim_cur = limit;
            m_Set = ::setrlimit(RLIMIT_FSIZE, &now) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (m_Set)
            ::setrlimit(RLIMIT_FSIZE, &m_Saved);
    }
    bool set() const { return m_Set; }

private:
    rlimit m_Saved{};
    bool m_Set = false;
};

/* How a write is made to fail half way. */
struct Failure {
    const char *name;
    std::function<void(std::function<void()>)> during; // runs the write with the failure in force
};

/* The ways a whole-file write fails after it started: a write past the
 * file-size limit, and the two last steps of putting the new file in place. */
std::vector<Failure> failures()
{
    return {
        {"a write past the file-size limit",
         [](std::function<void()> write) {
             FileSizeLimit limit(4096);
             ASSERT_TRUE(limit.set());
             write();
         }},
        {"the sync refused",
         [](std::function<void()> write) {
             FailingStep step(FailingStep::Which::Sync);
             write();
         }},
        {"the rename refused",
         [](std::function<void()> write) {
             FailingStep step(FailingStep::Which::Rename);
             write();
         }},
    };
}

class FileReplacementTest : public ::testing::Test {
protected:
    test_support::ScratchDir dir;
    const Bytes old_bytes = test_support::text_bytes("the person's own file, which must survive\n");
};

} // namespace

// ---- extraction --------------------------------------------------------------

TEST_F(FileReplacementTest, AFailedExtractionLeavesTheOldFileWholeAndNothingBeside)
{
    const Bytes payload = random_bytes(50000, 1);
    const std::string good = dir.path("good.vprt");
    ASSERT_TRUE(test_support::write_package(good, {{"data.bin", payload}}));
    const Bytes original = test_support::read_file(good);
    test_support::ZipLayout z;
    ASSERT_TRUE(test_support::parse_zip(original, z));
    // Past the local header and its name: the entry's deflate data.
    const size_t data = z.entries.at(0).local + 30 + z.entries.at(0).name.size();

    struct Case {
        const char *name;
        std::function<bool(Bytes &)> damage;
    } cases[] = {
        {"a CRC-32 that does not match", [](Bytes &b) { return test_support::patch_crc(b, "data.bin", 0x12345678); }},
        {"a declared size past the data",
         [](Bytes &b) { return test_support::patch_uncompressed_size(b, "data.bin", 50000 + 4096); }},
        {"a declared size short of the data",
         [](Bytes &b) { return test_support::patch_uncompressed_size(b, "data.bin", 1000); }},
        {"deflate data overwritten half way",
         [data](Bytes &b) {
             for (size_t i = data + 20000; i < data + 20400; ++i)
                 b.at(i) = 0xFF;
             return true;
         }},
    };
    const std::string target = dir.path("target.bin");
    const std::string package = dir.path("package.vprt");
    ASSERT_TRUE(std::filesystem::remove(good));
    for (const Case &c : cases) {
        Bytes damaged = original;
        ASSERT_TRUE(c.damage(damaged)) << c.name;
        test_support::write_file(package, damaged);
        test_support::write_file(target, old_bytes);

        EFileArchive archive{EFile(EString(package))};
        ASSERT_TRUE(archive.OpenArchiveForRead()) << c.name;
        EXPECT_FALSE(archive.ReadOneFileToDiskFile(EString("data.bin"), EFile(EString(target)))) << c.name;
        archive.CloseArchiveForRead();
        EXPECT_EQ(test_support::read_file(target), old_bytes) << c.name << ": the old file is whole";
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"package.vprt", "target.bin"}))
            << c.name << ": nothing is left beside it";
    }

    // The same package undamaged replaces the file with the entry.
    test_support::write_file(package, original);
    EFileArchive archive{EFile(EString(package))};
    ASSERT_TRUE(archive.OpenArchiveForRead());
    EXPECT_TRUE(archive.ReadOneFileToDiskFile(EString("data.bin"), EFile(EString(target))));
    archive.CloseArchiveForRead();
    EXPECT_EQ(test_support::read_file(target), payload);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"package.vprt", "target.bin"}));
}

TEST_F(FileReplacementTest, AnExtractionWhoseWriteFailsLeavesTheOldFileWhole)
{
    const Bytes payload = random_bytes(50000, 2);
    const std::string package = dir.path("package.vprt");
    ASSERT_TRUE(test_support::write_package(package, {{"data.bin", payload}}));
    const std::string target = dir.path("target.bin");
    for (const Failure &f : failures()) {
        test_support::write_file(target, old_bytes);
        EFileArchive archive{EFile(EString(package))};
        ASSERT_TRUE(archive.OpenArchiveForRead()) << f.name;
        f.during([&] {
            EXPECT_FALSE(archive.ReadOneFileToDiskFile(EString("data.bin"), EFile(EString(target)))) << f.name;
        });
        archive.CloseArchiveForRead();
        EXPECT_EQ(test_support::read_file(target), old_bytes) << f.name;
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"package.vprt", "target.bin"})) << f.name;
    }
}

TEST_F(FileReplacementTest, ExtractionOntoAPipeAFolderOrADeviceIsRefusedAtOnce)
{
    const std::string package = dir.path("package.vprt");
    ASSERT_TRUE(test_support::write_package(package, {{"data.bin", test_support::text_bytes("entry")}}));
    HeldPipe pipe(dir.path("pipe"));
    ASSERT_TRUE(pipe.ready());
    ASSERT_EQ(::mkdir(dir.path("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.path("to null").c_str()), 0);

    EFileArchive archive{EFile(EString(package))};
    ASSERT_TRUE(archive.OpenArchiveForRead());
    for (const char *name : {"pipe", "folder", "to null"})
        EXPECT_FALSE(archive.ReadOneFileToDiskFile(EString("data.bin"), EFile(EString(dir.path(name))))) << name;
    EXPECT_FALSE(archive.ReadOneFileToDiskFile(EString("data.bin"), EFile(EString("/dev/null"))));
    archive.CloseArchiveForRead();
    EXPECT_FALSE(pipe.holds_bytes());
    EXPECT_TRUE(pipe.still_a_pipe());
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"package.vprt", "pipe", "folder", "to null"}));
}

// ---- packages written by path --------------------------------------------------

TEST_F(FileReplacementTest, APackageThatFailsHalfWayKeepsTheOldPackage)
{
    const std::string path = dir.path("doc.vprt");
    ASSERT_TRUE(test_support::write_package(path, {{"old.txt", test_support::text_bytes("the old package")}}));
    const Bytes old_package = test_support::read_file(path);
    for (const Failure &f : failures()) {
        f.during([&] {
            EFileArchive archive{EFile(EString(path))};
            if (archive.OpenArchiveForWrite()) {
                archive.WriteFileFromVector(EString("new.bin"), random_bytes(100000, 3));
                EXPECT_FALSE(archive.CloseArchiveForWrite()) << f.name;
            }
        });
        EXPECT_EQ(test_support::read_file(path), old_package) << f.name << ": the old package is whole";
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"doc.vprt"})) << f.name;
    }

    // An archive destroyed with its writing side open after an entry failed
    // keeps the old package too.
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        EFileArchive archive{EFile(EString(path))};
        ASSERT_TRUE(archive.OpenArchiveForWrite());
        EXPECT_FALSE(archive.WriteFileFromVector(EString("new.bin"), random_bytes(100000, 4)));
    }
    EXPECT_EQ(test_support::read_file(path), old_package);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"doc.vprt"}));

    // Written whole, the new package takes the old one's place.
    const Bytes fresh = random_bytes(100000, 5);
    ASSERT_TRUE(test_support::write_package(path, {{"new.bin", fresh}}));
    EFileArchive reader{EFile(EString(path))};
    Bytes got;
    ASSERT_TRUE(reader.OpenArchiveForRead());
    EXPECT_TRUE(reader.ReadOneFileToVector(EString("new.bin"), got));
    EXPECT_FALSE(reader.ReadOneFileToVector(EString("old.txt"), got));
    reader.CloseArchiveForRead();
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"doc.vprt"}));
}

TEST_F(FileReplacementTest, APackageIsNeitherWrittenIntoNorReadFromAPipe)
{
    HeldPipe pipe(dir.path("pipe.vprt"));
    ASSERT_TRUE(pipe.ready());
    EFileArchive archive{EFile(EString(dir.path("pipe.vprt")))};
    EXPECT_FALSE(archive.OpenArchiveForWrite());
    EXPECT_FALSE(archive.OpenArchiveForRead());
    EXPECT_FALSE(pipe.holds_bytes());
    EXPECT_TRUE(pipe.still_a_pipe());
}

// ---- file streams ------------------------------------------------------------

TEST_F(FileReplacementTest, AFileStreamRefusesAPipeAtOnceInEveryMode)
{
    HeldPipe pipe(dir.path("pipe"));
    ASSERT_TRUE(pipe.ready());
    for (EFileStream::Mode mode : {EFileStream::Mode::Read, EFileStream::Mode::ReadWrite, EFileStream::Mode::Create}) {
        EFileStream stream;
        EXPECT_FALSE(stream.Open(EString(dir.path("pipe")), mode)) << static_cast<int>(mode);
        EXPECT_FALSE(stream.IsOpen());
    }
    EXPECT_FALSE(pipe.holds_bytes());
    EXPECT_TRUE(pipe.still_a_pipe());
}

TEST_F(FileReplacementTest, ACreatedFileStreamReplacesTheOldFileOnlyAtASuccessfulClose)
{
    const std::string path = dir.path("file.bin");
    const Bytes fresh = random_bytes(20000, 6);
    for (const Failure &f : failures()) {
        test_support::write_file(path, old_bytes);
        f.during([&] {
            EFileStream stream;
            ASSERT_TRUE(stream.Open(EString(path), EFileStream::Mode::Create)) << f.name;
            EXPECT_EQ(stream.Write(fresh.data(), fresh.size()), static_cast<int64_t>(fresh.size()));
            EXPECT_FALSE(stream.Close()) << f.name;
        });
        EXPECT_EQ(test_support::read_file(path), old_bytes) << f.name;
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"file.bin"})) << f.name;
    }

    // Destroyed without Close: the old file stays.
    {
        EFileStream stream;
        ASSERT_TRUE(stream.Open(EString(path), EFileStream::Mode::Create));
        EXPECT_EQ(stream.Write(fresh.data(), fresh.size()), static_cast<int64_t>(fresh.size()));
        EXPECT_EQ(test_support::read_file(path), old_bytes) << "nothing shows before Close";
    }
    EXPECT_EQ(test_support::read_file(path), old_bytes);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"file.bin"}));

    // Closed: the new bytes, and nothing beside them.
    EFileStream stream;
    ASSERT_TRUE(stream.Open(EString(path), EFileStream::Mode::Create));
    EXPECT_EQ(stream.Write(fresh.data(), fresh.size()), static_cast<int64_t>(fresh.size()));
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(test_support::read_file(path), fresh);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"file.bin"}));
}

TEST_F(FileReplacementTest, ReadWriteStartsFromTheOldFileAndReplacesItAtClose)
{
    const std::string path = dir.path("file.bin");
    test_support::write_file(path, test_support::text_bytes("0123456789"));
    {
        EFileStream stream;
        ASSERT_TRUE(stream.Open(EString(path), EFileStream::Mode::ReadWrite));
        char head[4] = {};
        EXPECT_EQ(stream.Read(head, 4), 4);
        EXPECT_EQ(std::string(head, 4), "0123");
        EXPECT_EQ(stream.Write("ab", 2), 2);
        EXPECT_EQ(test_support::read_file(path), test_support::text_bytes("0123456789")) << "not cut, not changed";
        // Destroyed without Close: the change is dropped.
    }
    EXPECT_EQ(test_support::read_file(path), test_support::text_bytes("0123456789"));

    EFileStream stream;
    ASSERT_TRUE(stream.Open(EString(path), EFileStream::Mode::ReadWrite));
    ASSERT_TRUE(stream.Seek(4, EStream::Origin::Set));
    EXPECT_EQ(stream.Write("ab", 2), 2);
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(test_support::read_file(path), test_support::text_bytes("0123ab6789"));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"file.bin"}));

    EXPECT_FALSE(stream.Open(EString(dir.path("absent")), EFileStream::Mode::ReadWrite)) << "an existing file only";
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"file.bin"}));
}
