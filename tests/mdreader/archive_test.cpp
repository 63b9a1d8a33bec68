// The document package archive: its 92-byte block, the zip behind it as an
// independent reader sees it, reading plain zips, the counted open and close
// of both sides, whole-entry transfers, and damaged archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../platform/image/alloc_probe.h"
#include "mdreader/EFileArchive.h"
#include "mdreader/EStream.h"
#include "package_fixtures.h"

using test_support::Bytes;

namespace {

// The leading bytes that a new package must carry, compared whole against both file and stream
// packages. Its length matters as much as its content: the first local header of the zip has to
// begin straight after it, so a change of size here also moves the checks that use 92 as an
// offset.
const uint8_t kExpectedBlock[92] = {
    0x5B, 0x01, 0x00, 0x00, 0x00, 0xBE, 0x0D, '2', '0', '0', '8', '+', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e',
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0xFF, 0xFF, 0xFF, 0x7F};

// Gives the same bytes for the same size and seed, because the C++ standard fixes the output of
// std::mt19937. The tests rely on this and call it again with the same arguments to get the
// expected content. About one byte in seven can take any value; the others are a, b or c.
Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 3); // compressible, not trivially
    return b;
}

// A test can call this again for a path that another object is still writing, and so ask what the
// file itself holds at that moment.
EFileArchive path_archive(const std::string &path)
{
    return EFileArchive{EFile(EString(path))};
}

// Compares the bytes exactly, so a name that differs in case counts as absent here, unlike in the
// archive's own lookup.
bool has_name(const std::vector<EString> &names, const std::string &name)
{
    return std::any_of(names.begin(), names.end(), [&](const EString &n) { return n.GetAsSTLString() == name; });
}

/* A stream whose writes all fail. */
class RefusingStream : public EMemoryStream {
public:
    // Fails whatever the length, so the very first write of an archive on this stream already
    // meets the error.
    int64_t Write(const void *, size_t) override { return -1; }
};

/* Writes a zip with Python: stored and deflated entries, a comment and an
 * extra field on one, optionally after a prefix of junk bytes. */
bool python_zip(const std::string &path, size_t prefix)
{
    // The raw string passes the backslash escapes on untouched, so it is Python that turns them
    // into letters and bytes. The extra field is a two-byte id, a little-endian length of 4 and
    // the bytes ABCD; the copy test looks for these eight bytes again as hex.
    static const char *script = R"PY(
import sys, zipfile
path, prefix = sys.argv[1], int(sys.argv[2])
with open(path, 'wb') as f:
    f.write(bytes((i * 7) & 0xFF for i in range(prefix)))
    with zipfile.ZipFile(f, 'w') as z:
        z.writestr(zipfile.ZipInfo('stored.txt'), b'stored text ' * 50, compress_type=zipfile.ZIP_STORED)
        info = zipfile.ZipInfo('Deflated.BIN', date_time=(2001, 2, 3, 4, 5, 6))
        info.comment = b'an entry comment'
        info.extra = b'\xfe\xca\x04\x00ABCD'
        z.writestr(info, bytes(range(256)) * 40, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr('dir/\u00fcber.txt', 'gr\u00fc\u00dfe'.encode(), compress_type=zipfile.ZIP_DEFLATED)
)PY";
    std::string out;
    return test_support::run_python(script, {path, std::to_string(prefix)}, out) == 0;
}

} // namespace

class ArchiveTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each test has its own ScratchDir
    // member.
    test_support::ScratchDir dir;
};

// Looks at one package through two readers: parse_zip, which works without Python, and then
// Python's own zip reader. Entries are compared by index, so the order of writing has to survive
// as well.
TEST_F(ArchiveTest, NewPackageHasTheBlockAndAZipWhoseOffsetsStartAfterIt)
{
    const std::string path = dir.path("doc.vprt");
    const Bytes model = random_bytes(100000, 1);
    // The literal is split before the "e" on purpose: a hex escape takes in every hex digit that
    // follows, so "\x9Fe" would be read as one escape and not as a byte and a letter.
    const std::string utf8_name = "Gr\xC3\xB6\xC3\x9F" "e/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt";
    ASSERT_TRUE(test_support::write_package(
        path, {{"preview.png", test_support::text_bytes("not really a picture")}, {"model.tsf", model},
               {utf8_name, test_support::text_bytes("unicode name")}}));

    Bytes file = test_support::read_file(path);
    ASSERT_GT(file.size(), 96u);
    EXPECT_EQ(0, std::memcmp(file.data(), kExpectedBlock, 92));
    EXPECT_EQ(0, std::memcmp(file.data() + 92, "PK\3\4", 4));

    test_support::ZipLayout z;
    ASSERT_TRUE(test_support::parse_zip(file, z));
    EXPECT_EQ(z.prefix, 92u);
    ASSERT_EQ(z.entries.size(), 3u);
    // Stored offsets count from the start of the zip, not of the file: the first entry stores 0
    // and lies at 0 + 92 = 92. The loop then expects a local header signature at each computed
    // place; 0x04034b50 is the little-endian reading of the four bytes compared above.
    EXPECT_EQ(z.entries[0].stored_local_offset, 0u);
    EXPECT_EQ(z.entries[0].local, 92u);
    for (const auto &e : z.entries)
        EXPECT_EQ(test_support::get32(file, e.local), 0x04034b50u) << e.name;

    // The checks above have already run by now, so without Python only the second reader's view is
    // lost.
    if (!test_support::python_available())
        GTEST_SKIP() << "python3 is not installed";
    std::vector<std::string> lines;
    ASSERT_TRUE(test_support::python_list(path, lines));
    ASSERT_EQ(lines.size(), 3u);
    // The size 20 is the length of the text "not really a picture", and 8 is the zip method number
    // for deflate. The checksum is computed here from the original bytes, so a match shows that
    // the content is right and not just the name.
    EXPECT_EQ(lines[0], "preview.png|20|8|1|" + test_support::crc32_hex(test_support::text_bytes("not really a picture")));
    EXPECT_EQ(lines[1], "model.tsf|100000|8|1|" + test_support::crc32_hex(model));
    EXPECT_EQ(lines[2], utf8_name + "|12|8|1|" + test_support::crc32_hex(test_support::text_bytes("unicode name")));
}

TEST_F(ArchiveTest, StreamPackagesMatchFilePackagesAndRoundTrip)
{
    EMemoryStream stream;
    {
        // The stream is declared outside this block because the test owns it and needs its bytes
        // after the archive object is gone.
        EFileArchive archive(&stream);
        ASSERT_TRUE(archive.OpenArchiveForWrite());
        ASSERT_TRUE(archive.WriteFileFromVector(EString("a.txt"), test_support::text_bytes("alpha")));
        ASSERT_TRUE(archive.WriteFileFromVector(EString("b.bin"), random_bytes(70000, 2)));
        ASSERT_TRUE(archive.CloseArchiveForWrite());
    }
    const Bytes &bytes = stream.GetData();
    ASSERT_GT(bytes.size(), 96u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), kExpectedBlock, 92));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 92, "PK\3\4", 4));

    // Reading starts on a second stream built from the bytes alone, so neither the first stream's
    // position nor anything the writer knew can help. B.BIN has to find the entry written as
    // b.bin.
    EMemoryStream copy(bytes);
    EFileArchive reader(&copy);
    EXPECT_TRUE(reader.IsValid());
    ASSERT_TRUE(reader.OpenArchiveForRead());
    Bytes a, b;
    EXPECT_TRUE(reader.ReadOneFileToVector(EString("a.txt"), a));
    EXPECT_TRUE(reader.ReadOneFileToVector(EString("B.BIN"), b));
    EXPECT_EQ(a, test_support::text_bytes("alpha"));
    EXPECT_EQ(b, random_bytes(70000, 2));
    EXPECT_TRUE(reader.CloseArchiveForRead());

    if (!test_support::python_available())
        GTEST_SKIP() << "python3 is not installed";
    std::string path = dir.path("from_stream.vprt");
    test_support::write_file(path, bytes);
    std::vector<std::string> lines;
    ASSERT_TRUE(test_support::python_list(path, lines));
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(ArchiveTest, PlainZipsWithAnyPrefixOpenListAndRead)
{
    if (!test_support::python_available())
        GTEST_SKIP() << "python3 is not installed";
    // Prefix 0 is a plain zip with no block at all. Prefix 92 has the length of the block but
    // other bytes (0, 7, 14 and so on), so reading must not depend on the block's content. Prefix
    // 1000 shows that the length is not fixed either.
    for (size_t prefix : {size_t(0), size_t(92), size_t(1000)}) {
        std::string path = dir.path("plain" + std::to_string(prefix) + ".zip");
        ASSERT_TRUE(python_zip(path, prefix));
        EFileArchive archive = path_archive(path);
        ASSERT_TRUE(archive.IsValid()) << prefix;
        std::vector<EString> names;
        // The list is asked for before OpenArchiveForRead, so it has to work without an open by
        // the caller. It gives names in the order and case in which they were written, although
        // the lookups below ignore case.
        archive.GetListOfFiles(names);
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0].GetAsSTLString(), "stored.txt");
        EXPECT_EQ(names[1].GetAsSTLString(), "Deflated.BIN");
        EXPECT_EQ(names[2].GetAsSTLString(), "dir/\xC3\xBC" "ber.txt");

        ASSERT_TRUE(archive.OpenArchiveForRead());
        Bytes stored, deflated;
        EXPECT_TRUE(archive.ReadOneFileToVector(EString("STORED.TXT"), stored)) << prefix;
        EXPECT_TRUE(archive.ReadOneFileToVector(EString("deflated.bin"), deflated)) << prefix;
        // The script repeats 12 bytes 50 times, which makes 600, and 256 bytes 40 times, which
        // makes 10240. Byte 257 belongs to the second run of 0 to 255, so its value is 257 - 256 =
        // 1.
        EXPECT_EQ(stored.size(), 600u);
        ASSERT_EQ(deflated.size(), 10240u);
        EXPECT_EQ(deflated[257], 1);
        archive.CloseArchiveForRead();
    }
}

TEST_F(ArchiveTest, EntryLookupIgnoresCase)
{
    std::string path = dir.path("case.vdrw");
    ASSERT_TRUE(test_support::write_package(path, {{"PREVIEW.PNG", test_support::text_bytes("png bytes")}}));
    EFileArchive archive = path_archive(path);
    ASSERT_TRUE(archive.OpenArchiveForRead());
    for (const char *name : {"preview.png", "Preview.Png", "PREVIEW.PNG"}) {
        Bytes got;
        EXPECT_TRUE(archive.ReadOneFileToVector(EString(name), got)) << name;
        EXPECT_EQ(got, test_support::text_bytes("png bytes"));
    }
    // One name is a character too short and the other a character too long, so a match on a common
    // beginning is not enough in either direction. The failed reads must leave the vector empty.
    Bytes got;
    EXPECT_FALSE(archive.ReadOneFileToVector(EString("preview.pn"), got));
    EXPECT_FALSE(archive.ReadOneFileToVector(EString("preview.png2"), got));
    EXPECT_TRUE(got.empty());
}

TEST_F(ArchiveTest, OpensAndClosesAreCountedOnEachSide)
{
    std::string path = dir.path("counts.vprt");
    EFileArchive writer = path_archive(path);
    EXPECT_TRUE(writer.CloseArchiveForWrite()) << "nothing open: true at once";
    // The two opens bring the count to 2. The first close takes it to 1 and leaves the file
    // unfinished; the second takes it to 0 and completes it. Both validity checks use a new
    // object, so they judge the file on disk and not the writer's state.
    ASSERT_TRUE(writer.OpenArchiveForWrite());
    ASSERT_TRUE(writer.OpenArchiveForWrite());
    ASSERT_TRUE(writer.WriteFileFromVector(EString("x"), test_support::text_bytes("x")));
    EXPECT_TRUE(writer.CloseArchiveForWrite());
    EXPECT_FALSE(path_archive(path).IsValid()) << "the central directory is written by the last close only";
    EXPECT_TRUE(writer.CloseArchiveForWrite());
    EXPECT_TRUE(path_archive(path).IsValid());

    EFileArchive reader = path_archive(path);
    ASSERT_TRUE(reader.OpenArchiveForRead());
    ASSERT_TRUE(reader.OpenArchiveForRead());
    EXPECT_TRUE(reader.CloseArchiveForRead());
    // Still open: it answers from the open handle even with the file gone.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_TRUE(reader.IsValid());
    Bytes x;
    EXPECT_TRUE(reader.ReadOneFileToVector(EString("x"), x));
    EXPECT_TRUE(reader.CloseArchiveForRead());
    // With the count back at 0 there is no handle left to answer from, and the path no longer
    // leads to a file. One more close at 0 still returns true, as on the writing side.
    EXPECT_FALSE(reader.IsValid());
    EXPECT_TRUE(reader.CloseArchiveForRead());
}

TEST_F(ArchiveTest, OpeningTheReadingSideWhileWritingLeavesThePackageIntact)
{
    std::string path = dir.path("both.vprt");
    EFileArchive archive = path_archive(path);
    ASSERT_TRUE(archive.OpenArchiveForWrite());
    ASSERT_TRUE(archive.WriteFileFromVector(EString("one"), random_bytes(5000, 3)));
    // The question goes to the same object that is in the middle of writing. Looking at the
    // unfinished file must not move the write position or cut the file, or the entry written next
    // would land in the wrong place.
    EXPECT_FALSE(archive.IsValid()) << "no central directory yet";
    ASSERT_TRUE(archive.WriteFileFromVector(EString("two"), random_bytes(5000, 4)));
    ASSERT_TRUE(archive.CloseArchiveForWrite());

    Bytes file = test_support::read_file(path);
    test_support::ZipLayout z;
    ASSERT_TRUE(test_support::parse_zip(file, z));
    EXPECT_EQ(z.prefix, 92u);
    ASSERT_EQ(z.entries.size(), 2u);
    // If the look in between had disturbed the writer, the second entry's offset would no longer
    // lead to a local header. Reading "two" below then checks the data behind it.
    for (const auto &e : z.entries)
        EXPECT_EQ(test_support::get32(file, e.local), 0x04034b50u) << e.name;
    ASSERT_TRUE(archive.OpenArchiveForRead());
    Bytes two;
    EXPECT_TRUE(archive.ReadOneFileToVector(EString("two"), two));
    EXPECT_EQ(two, random_bytes(5000, 4));
    archive.CloseArchiveForRead();
}

TEST_F(ArchiveTest, EmptyEntriesReadAsFailureAndLeaveTheVectorAlone)
{
    std::string path = dir.path("empty.vprt");
    ASSERT_TRUE(test_support::write_package(path, {{"empty", {}}, {"full", test_support::text_bytes("x")}}));
    EFileArchive archive = path_archive(path);
    ASSERT_TRUE(archive.OpenArchiveForRead());
    // The vector starts with content so that "left alone" can be told from "cleared". A caller
    // cannot tell an empty entry from an absent one by the result, as both give false.
    Bytes keep = test_support::text_bytes("unchanged");
    EXPECT_FALSE(archive.ReadOneFileToVector(EString("empty"), keep));
    EXPECT_EQ(keep, test_support::text_bytes("unchanged"));
    EXPECT_FALSE(archive.ReadOneFileToDiskFile(EString("empty"), EFile(EString(dir.path("out")))));
    EXPECT_FALSE(EFile(EString(dir.path("out"))).Exists());

    EFileArchive writer = path_archive(dir.path("w.vprt"));
    ASSERT_TRUE(writer.OpenArchiveForWrite());
    // An empty vector is refused on the writing side too, but this does not spoil the archive: the
    // close after it still succeeds.
    EXPECT_FALSE(writer.WriteFileFromVector(EString("nothing"), {}));
    EXPECT_TRUE(writer.CloseArchiveForWrite());
}

TEST_F(ArchiveTest, DiskFilesGoInAndComeOutWhole)
{
    // The sizes sit around the 32768 bytes that the case names call a chunk: far below it, exactly
    // on it, and 100001 = 3 * 32768 + 1697, which ends in a partial chunk. Each size also serves
    // as the seed, so the read loop can rebuild every file's content from its case.
    struct Case {
        const char *name;
        size_t size;
    } cases[] = {{"one byte", 1}, {"exactly one chunk", 32768}, {"several chunks", 100001}};
    std::string path = dir.path("disk.vprt");
    {
        EFileArchive archive = path_archive(path);
        ASSERT_TRUE(archive.OpenArchiveForWrite());
        for (const Case &c : cases) {
            std::string src = dir.path(std::string("src ") + c.name);
            test_support::write_file(src, random_bytes(c.size, static_cast<uint32_t>(c.size)));
            EXPECT_TRUE(archive.WriteFileFromDiskFile(EString(c.name), EFile(EString(src)))) << c.name;
        }
        // A source that cannot be read leaves no entry behind.
        EXPECT_FALSE(archive.WriteFileFromDiskFile(EString("missing"), EFile(EString(dir.path("no such file")))));
        EXPECT_FALSE(archive.WriteFileFromDiskFile(EString("folder"), EFile(EString(dir.root().string()))));
        ASSERT_TRUE(archive.CloseArchiveForWrite());
    }
    EFileArchive archive = path_archive(path);
    std::vector<EString> names;
    archive.GetListOfFiles(names);
    // The three cases make up the whole list, so neither refused source has left an entry, not
    // even an empty one.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_FALSE(has_name(names, "missing"));
    EXPECT_FALSE(has_name(names, "folder"));

    ASSERT_TRUE(archive.OpenArchiveForRead());
    for (const Case &c : cases) {
        std::string out = dir.path(std::string("out ") + c.name);
        EXPECT_TRUE(archive.ReadOneFileToDiskFile(EString(c.name), EFile(EString(out)))) << c.name;
        EXPECT_EQ(test_support::read_file(out), random_bytes(c.size, static_cast<uint32_t>(c.size))) << c.name;
    }
    EXPECT_FALSE(archive.ReadOneFileToDiskFile(EString("missing"), EFile(EString(dir.path("out missing")))));
    EXPECT_FALSE(EFile(EString(dir.path("out missing"))).Exists());
    archive.CloseArchiveForRead();
}

TEST_F(ArchiveTest, AFifoIsNeitherReadAsAPackageNorCopiedInAndIsNeverWaitedOn)
{
    using namespace std::chrono_literals;
    std::string const fifo = dir.path("pipe.vprt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer keeps trying to come: its open succeeds only while someone
    // has the pipe open to read, which is what an open that waits does. It
    // also ends such a wait, so that the test fails instead of hanging.
    std::atomic<bool> done{false};
    // Both flags are shared between the test and the writer thread, hence atomic.
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        while (!done) {
            // With O_NONBLOCK, opening a pipe for writing fails at once while nobody has it open
            // for reading, so the loop polls every millisecond instead of blocking itself. Once a
            // reader is waiting, the open succeeds, which is recorded and also lets that reader go
            // on.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    {
        EFileArchive package = path_archive(fifo);
        EXPECT_FALSE(package.OpenArchiveForRead()) << "a pipe is no package";
    }
    {
        EFileArchive archive = path_archive(dir.path("with pipe.vprt"));
        ASSERT_TRUE(archive.OpenArchiveForWrite());
        EXPECT_FALSE(archive.WriteFileFromDiskFile(EString("pipe"), EFile(EString(fifo))));
        ASSERT_TRUE(archive.CloseArchiveForWrite());
    }
    // The flag has to be set before the join, since the thread leaves its loop on nothing else.
    // After the join no further attempt can change "opened", so the check below sees the final
    // value.
    done = true;
    writer.join();
    EXPECT_FALSE(opened) << "the pipe was opened to read";
    std::vector<EString> names;
    path_archive(dir.path("with pipe.vprt")).GetListOfFiles(names);
    EXPECT_FALSE(has_name(names, "pipe"));
}

TEST_F(ArchiveTest, CopyOneFileKeepsCompressedBytesAndEntryDetails)
{
    if (!test_support::python_available())
        GTEST_SKIP() << "python3 is not installed";
    std::string src_path = dir.path("source.zip");
    ASSERT_TRUE(python_zip(src_path, 0));
    EFileArchive source = path_archive(src_path);
    ASSERT_TRUE(source.OpenArchiveForRead()); // the caller's own open, count 1

    std::string dst_path = dir.path("copy.vprt");
    EFileArchive target = path_archive(dst_path);
    ASSERT_TRUE(target.OpenArchiveForWrite());
    EXPECT_TRUE(target.CopyOneFile(EString("copied/stored.txt"), source, EString("stored.txt")));
    // The lookup in the source ignores case, while the target gets the new name as given. The call
    // after it asks for an entry the source lacks; it must fail and, as the listing shows at the
    // end, add nothing to the target.
    EXPECT_TRUE(target.CopyOneFile(EString("copied.bin"), source, EString("DEFLATED.bin")));
    EXPECT_FALSE(target.CopyOneFile(EString("nothing"), source, EString("absent")));
    ASSERT_TRUE(target.CloseArchiveForWrite());

    // The copies took the source's count back down each time: one close
    // closes it now.
    EXPECT_TRUE(source.CloseArchiveForRead());
    // Had a copy left an open behind, the source would still answer from its handle after the
    // removal, as the counting test shows. IsValid turning false proves that the count reached 0.
    ASSERT_EQ(std::remove(src_path.c_str()), 0);
    EXPECT_FALSE(source.IsValid());

    static const char *script = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    print("%s|%d|%d|%d|%s|%s|%s" % (i.filename, i.file_size, i.compress_size, i.compress_type,
          i.date_time, i.comment.decode(), i.extra.hex()))
)PY";
    std::string out;
    ASSERT_EQ(test_support::run_python(script, {dst_path}, out), 0) << out;
    // Equal sizes of 600 and method 0 show that the stored entry was passed on as it was;
    // compressing it again would have given method 8. The line for the deflated entry must keep
    // its date, its comment and the extra field, here as hex.
    EXPECT_NE(out.find("copied/stored.txt|600|600|0|"), std::string::npos) << out;
    EXPECT_NE(out.find("copied.bin|10240|"), std::string::npos) << out;
    EXPECT_NE(out.find("|8|(2001, 2, 3, 4, 5, 6)|an entry comment|feca040041424344"), std::string::npos) << out;
    EXPECT_EQ(out.find("nothing"), std::string::npos);
}

TEST_F(ArchiveTest, LongNamesAreListedAndFoundWhole)
{
    // The name has 300 + 1 + 299 + 4 = 604 bytes. A name cut at some fixed length would fail the
    // comparison with the list, and the upper-case lookup shows that the whole length is searched
    // without regard to case.
    std::string long_name(300, 'a');
    long_name += "/" + std::string(299, 'b') + ".txt"; // 604 bytes
    std::string path = dir.path("long.vprt");
    ASSERT_TRUE(test_support::write_package(path, {{long_name, test_support::text_bytes("deep")}}));
    EFileArchive archive = path_archive(path);
    std::vector<EString> names;
    archive.GetListOfFiles(names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].GetAsSTLString(), long_name);
    ASSERT_TRUE(archive.OpenArchiveForRead());
    Bytes got;
    std::string upper = long_name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_TRUE(archive.ReadOneFileToVector(EString(upper), got));
    EXPECT_EQ(got, test_support::text_bytes("deep"));
    archive.CloseArchiveForRead();
}

TEST_F(ArchiveTest, WriteFailuresAreReported)
{
    // Every write to this device fails once its buffer is flushed; the close
    // is where that shows.
    EFileArchive device = path_archive("/dev/full");
    // The open may fail already, depending on when the buffer is flushed, and both outcomes are
    // accepted. The result of the write is ignored for the same reason; once the open has
    // succeeded, the close must report the error.
    if (device.OpenArchiveForWrite()) {
        device.WriteFileFromVector(EString("x"), random_bytes(200000, 5));
        EXPECT_FALSE(device.CloseArchiveForWrite());
    }
    // The failed write must leave the device node as it was, neither removed nor replaced by a
    // regular file.
    struct stat st;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    RefusingStream refusing;
    EFileArchive stream_archive(&refusing);
    EXPECT_FALSE(stream_archive.OpenArchiveForWrite()) << "the block cannot be written";

    // The parent folders do not exist and the open must not succeed by creating them. A write
    // after the failed open has to return false as well.
    EFileArchive nowhere = path_archive(dir.path("no/such/folder/x.vprt"));
    EXPECT_FALSE(nowhere.OpenArchiveForWrite());
    EXPECT_FALSE(nowhere.WriteFileFromVector(EString("x"), test_support::text_bytes("x")));
}

TEST_F(ArchiveTest, DamagedArchivesFailWithBoundedMemory)
{
    const Bytes payload = random_bytes(20000, 6);
    std::string good = dir.path("good.vprt");
    ASSERT_TRUE(test_support::write_package(good, {{"data.bin", payload}}));
    const Bytes original = test_support::read_file(good);

    // Each case changes a fresh copy of a good package that holds 20000 bytes. The two huge sizes
    // tempt a reader to reserve memory up front, and a size of 100 must fail instead of handing
    // out the first 100 bytes. A zip's end record has 22 bytes when it carries no comment, so
    // cutting 30 also reaches into the directory.
    struct Case {
        const char *name;
        std::function<bool(Bytes &)> damage;
    } cases[] = {
        {"entry declaring 4 GiB", [](Bytes &b) { return test_support::patch_uncompressed_size(b, "data.bin", 0xFFFFFFFFu); }},
        {"entry declaring 200 MiB", [](Bytes &b) { return test_support::patch_uncompressed_size(b, "data.bin", 200u << 20); }},
        {"entry declaring less than it holds", [](Bytes &b) { return test_support::patch_uncompressed_size(b, "data.bin", 100); }},
        {"crc mismatch", [](Bytes &b) { return test_support::patch_crc(b, "data.bin", 0x12345678); }},
        {"truncated inside the data", [](Bytes &b) { b.resize(b.size() / 2); return true; }},
        {"truncated inside the directory", [](Bytes &b) { b.resize(b.size() - 30); return true; }},
    };
    for (const Case &c : cases) {
        Bytes damaged = original;
        // The damage functions return bool so that a patch that could not be applied stops the
        // test, instead of letting it go on with an intact archive.
        ASSERT_TRUE(c.damage(damaged)) << c.name;
        EMemoryStream stream(damaged);
        EFileArchive archive(&stream);
        Bytes got;
        bool ok;
        {
            // The probe covers just the open and the read. The payload is far below 1 MiB, so a
            // larger block would mean that the declared size, such as 200 MiB, was reserved before
            // the data was seen.
            test_support::AllocationProbe probe;
            ok = archive.OpenArchiveForRead() && archive.ReadOneFileToVector(EString("data.bin"), got);
            if (test_support::AllocationProbe::Available()) {
                EXPECT_LT(probe.LargestBlock(), size_t(1) << 20) << c.name;
            }
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(got.empty()) << c.name;
        archive.CloseArchiveForRead();

        // The same damage goes through extraction to disk, on a new stream and archive. An error
        // such as a wrong checksum shows up after data has been unpacked, so a file begun by then
        // has to be gone. The path is shared by all cases, so a leftover would be noticed.
        std::string out = dir.path("extracted");
        EMemoryStream again(damaged);
        EFileArchive disk(&again);
        if (disk.OpenArchiveForRead()) {
            EXPECT_FALSE(disk.ReadOneFileToDiskFile(EString("data.bin"), EFile(EString(out)))) << c.name;
            EXPECT_FALSE(EFile(EString(out)).Exists()) << c.name << ": a failed extraction leaves no file";
            disk.CloseArchiveForRead();
        }
    }
}

TEST_F(ArchiveTest, EntriesAreWrittenWithZeroAttributesWhateverTheirContent)
{
    // zlib takes the first two for text; the attributes must not follow.
    const std::string text_file = dir.path("notes.txt");
    test_support::write_file(text_file, test_support::text_bytes(std::string(3000, 'x') + "\nplain text\n"));
    std::string path = dir.path("attributes.vprt");
    {
        EFileArchive archive = path_archive(path);
        ASSERT_TRUE(archive.OpenArchiveForWrite());
        ASSERT_TRUE(archive.WriteFileFromVector(EString("readme.txt"), test_support::text_bytes("hello, plain text\n")));
        ASSERT_TRUE(archive.WriteFileFromDiskFile(EString("notes.txt"), EFile(EString(text_file))));
        // Since 131 is odd, the low byte of i * 131 runs through all 256 values before it repeats,
        // so this content is clearly not text, in contrast to the other two entries.
        Bytes binary(4096);
        for (size_t i = 0; i < binary.size(); ++i)
            binary[i] = static_cast<uint8_t>(i * 131);
        ASSERT_TRUE(archive.WriteFileFromVector(EString("data.bin"), binary));
        ASSERT_TRUE(archive.CloseArchiveForWrite());
    }
    const Bytes file = test_support::read_file(path);
    test_support::ZipLayout z;
    ASSERT_TRUE(test_support::parse_zip(file, z));
    ASSERT_EQ(z.entries.size(), 3u);
    for (const auto &e : z.entries) {
        // Positions count from the start of the entry's central directory record: method at 10,
        // internal attributes at 36 in two bytes, external attributes at 38 in four. The shift
        // binds tighter than the OR, so this joins both bytes, low one first, before the
        // comparison with 0.
        EXPECT_EQ(file.at(e.record + 36) | file.at(e.record + 37) << 8, 0) << e.name << ": internal attributes";
        EXPECT_EQ(test_support::get32(file, e.record + 38), 0u) << e.name << ": external attributes";
        EXPECT_EQ(file.at(e.record + 10), 8) << e.name << ": deflated";
    }
    EFileArchive reader = path_archive(path);
    ASSERT_TRUE(reader.OpenArchiveForRead());
    Bytes got;
    EXPECT_TRUE(reader.ReadOneFileToVector(EString("readme.txt"), got));
    EXPECT_EQ(got, test_support::text_bytes("hello, plain text\n"));
    // The vector still holds the first entry's text, so equality here also shows that a read
    // replaces the content and does not append to it.
    EXPECT_TRUE(reader.ReadOneFileToVector(EString("notes.txt"), got));
    EXPECT_EQ(got, test_support::read_file(text_file));
    reader.CloseArchiveForRead();
}
