// Saving over a file: HTK_Write_Stream_File writes a new file beside the
// one it replaces and renames it over that file only once the whole
// stream is on the disk. A save that fails at any step (a full disk at a
// write, the flush or the close; each step of the end made to fail; a
// device that takes no data; a write stopped on the way) reports the
// failure and leaves the old file byte for byte as it was, with nothing
// else beside it. A save written in place (a file the saver may write in
// a folder that takes none of the saver's files) gives the old bytes back
// when it fails.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/named_files.h"
#include "tests/full_file_system.h"
#include "tests/saving_user.h"
#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using namespace scene_stream;
namespace fs = std::filesystem;

/* A segment "/doc" whose stream, written without compression, takes at
 * least `bytes`: text items of 100 characters, each written in less than
 * 120 bytes. */
void build_document(size_t bytes)
{
    TC_Open_Segment("/doc");
    std::string const line(100, 'x');
    for (size_t written = 0; written < bytes; written += 100)
        TC_Insert_Text(0, 0, 0, line.c_str());
    TC_Close_Segment();
}

TK_Status save(std::string const &file)
{
    HStreamFileToolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    TC_Open_Segment("/doc");
    TK_Status const status = HTK_Write_Stream_File(file.c_str(), 0, &tk);
    TC_Close_Segment();
    return status;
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

std::string const kOldBytes(459, 'o');

class FileSave : public Scene_Test {};

TEST_F(FileSave, ASaveReplacesTheFileWholeKeepingItsPermissionsAndLeavingNothingBeside)
{
    build_document(2000);
    std::string const folder = temp_file("replaced");
    fs::create_directories(folder);
    std::string const file = folder + "/doc.tsf";
    ASSERT_TRUE(write_bytes(file, kOldBytes));
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // A link to the file stays a link: the file it names is replaced.
    std::string const link = folder + "/link.tsf";
    ASSERT_EQ(symlink("doc.tsf", link.c_str()), 0);

    ASSERT_EQ(save(link), TK_Complete);
    std::string const saved = read_bytes(file);
    EXPECT_GT(saved.size(), 2000u);
    EXPECT_EQ(saved.compare(0, 4, ";; T"), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf", "link.tsf"}));

    // A new file is made the same way, with a new file's permissions.
    std::string const fresh = folder + "/fresh.tsf";
    ASSERT_EQ(save(fresh), TK_Complete);
    EXPECT_EQ(read_bytes(fresh), saved);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf", "fresh.tsf", "link.tsf"}));
}

TEST_F(FileSave, AStoppedSaveLeavesTheOldFile)
{
    build_document(20000);
    std::string const folder = temp_file("stopped_save");
    fs::create_directories(folder);
    std::string const file = folder + "/doc.tsf";
    ASSERT_TRUE(write_bytes(file, kOldBytes));
    HStreamFileToolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    tk.SetBufferLimit(64);
    int calls = 0;
    tk.SetProgressCallback([](uint32_t, uint32_t, void *value) { return ++*static_cast<int *>(value) < 5; });
    tk.SetProgressValue(&calls);
    TC_Open_Segment("/doc");
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &tk), TK_Abort);
    TC_Close_Segment();
    EXPECT_EQ(read_bytes(file), kOldBytes);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf"}));
}

// Each step that ends a save (flush, sync, close, rename, folder sync) is
// made to fail through the replacement's steps table: the save fails, and
// the old file stays byte for byte with nothing beside it. A save that
// succeeds takes the steps in the order that puts the whole new file on
// the disk before it replaces the old one.
TEST_F(FileSave, EachStepThatFailsFailsTheSaveAndKeepsTheOldFile)
{
    build_document(2000);
    static std::string failing;
    static std::vector<std::string> called;
    // The system's steps come back however the test ends.
    struct Restored {
        platform::files::Steps saved = platform::files::steps();
        ~Restored() { platform::files::steps() = saved; }
    } const restored;
    platform::files::Steps &steps = platform::files::steps();
    steps.flush = [](FILE *stream) {
        called.push_back("flush");
        return failing == "flush" ? (errno = EIO, EOF) : std::fflush(stream);
    };
    steps.sync = [](int fd) {
        called.push_back("sync");
        return failing == "sync" ? (errno = EIO, -1) : ::fsync(fd);
    };
    steps.close = [](FILE *stream) {
        called.push_back("close");
        int const closed = std::fclose(stream);
        return failing == "close" ? (errno = EIO, EOF) : closed;
    };
    steps.rename = [](int folder, char const *from, char const *to, unsigned flags) {
        called.push_back("rename");
        return failing == "rename" ? (errno = EIO, -1) : ::renameat2(folder, from, folder, to, flags);
    };
    steps.sync_folder = [](int fd) {
        called.push_back("folder sync");
        return failing == "folder sync" ? (errno = EIO, -1) : ::fsync(fd);
    };

    std::string const folder = temp_file("failing_steps");
    fs::create_directories(folder);
    std::string const file = folder + "/doc.tsf";
    ASSERT_TRUE(write_bytes(file, kOldBytes));
    for (char const *step : {"flush", "sync", "close", "rename", "folder sync"}) {
        failing = step;
        called.clear();
        EXPECT_EQ(save(file), TK_Error) << step;
        EXPECT_NE(std::find(called.begin(), called.end(), step), called.end()) << step << " was taken";
        EXPECT_EQ(read_bytes(file), kOldBytes) << step;
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf"})) << step;
    }
    failing.clear();
    called.clear();
    EXPECT_EQ(save(file), TK_Complete);
    EXPECT_EQ(called, (std::vector<std::string>{"flush", "sync", "close", "rename", "folder sync"}));
    EXPECT_GT(read_bytes(file).size(), 2000u);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"doc.tsf"}));
}

TEST_F(FileSave, ADeviceThatTakesNoDataFailsTheSave)
{
    // A device is no file a save may write (only the null device is):
    // the save fails before it writes.
    build_document(300);
    EXPECT_EQ(save("/dev/full"), TK_Error);
}

TEST_F(FileSave, OnAFullDiskTheSaveFailsAndTheOldFileStaysWhole)
{
    FullFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << "this process may not mount a small file system";
    std::string const file = disk.path("doc.tsf");
    ASSERT_TRUE(write_bytes(file, kOldBytes));
    disk.Fill();

    struct Case {
        char const *what;
        size_t bytes;
    } const cases[] = {
        {"a save smaller than the write buffer, failing at the close", 300},
        {"a save failing at a write", 55 * 1024},
    };
    for (Case const &c : cases) {
        TC_Delete_Segment("/doc");
        build_document(c.bytes);
        EXPECT_EQ(save(file), TK_Error) << c.what;
        EXPECT_EQ(read_bytes(file), kOldBytes) << c.what;
        EXPECT_EQ(disk.Names(), (std::vector<std::string>{"doc.tsf"})) << c.what;
    }

    // With room again the same save replaces the file.
    disk.Free();
    ASSERT_EQ(save(file), TK_Complete);
    EXPECT_GT(read_bytes(file).size(), 55u * 1024);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"doc.tsf"}));
}

TEST_F(FileSave, OnAFullDiskASaveInPlaceFailsAndTheOldFileStaysWhole)
{
    FullFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << "this process may not mount a small file system";
    // Root's file that anyone may write, in root's folder: another user
    // saves it in place.
    std::string const file = disk.path("doc.markup");
    ASSERT_TRUE(write_bytes(file, kOldBytes));
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    disk.Fill();

    build_document(55 * 1024);
    {
        SavingUser as_saver;
        ASSERT_TRUE(as_saver.switched());
        EXPECT_EQ(save(file), TK_Error);
    }
    EXPECT_EQ(read_bytes(file), kOldBytes);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"doc.markup"}));

    // With room again the same save goes through, in place.
    disk.Free();
    {
        SavingUser as_saver;
        EXPECT_EQ(save(file), TK_Complete);
    }
    EXPECT_GT(read_bytes(file).size(), 55u * 1024);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"doc.markup"}));
}

} // namespace
