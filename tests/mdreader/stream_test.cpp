// The memory and file streams, and a package written and read through a
// file stream.
#include <gtest/gtest.h>

#include <cstring>

#include "mdreader/EFileArchive.h"
#include "mdreader/EStream.h"
#include "package_fixtures.h"

using test_support::Bytes;

namespace {

/* Runs the same script of operations on any stream. */
void exercise(EStream &s, const char *name)
{
    // The position and size are traced through the script: five bytes are written, so both stand
    // at 5.
    EXPECT_EQ(s.Write("hello", 5), 5) << name;
    EXPECT_EQ(s.Tell(), 5u) << name;
    uint64_t pos = 0;
    // Past the end is allowed; a write there fills the gap with zeros.
    ASSERT_TRUE(s.Seek(3, EStream::Origin::End, &pos)) << name;
    // 5 + 3 = 8: the seek moves the position only, and the one-byte write at 8 then makes the size
    // 9.
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(s.Write("!", 1), 1);
    ASSERT_TRUE(s.Seek(-9, EStream::Origin::Current, &pos)) << name;
    EXPECT_EQ(pos, 0u);
    char buf[16] = {};
    // Sixteen bytes are asked for and nine exist, so a short count is the normal answer near the
    // end.
    EXPECT_EQ(s.Read(buf, sizeof buf), 9) << name;
    // Compared with memcmp and a length, because a string comparison would stop at the first zero
    // of the gap.
    EXPECT_EQ(0, std::memcmp(buf, "hello\0\0\0!", 9)) << name;
    EXPECT_EQ(s.Read(buf, sizeof buf), 0) << name << ": at the end";
    // Before the start is refused and leaves the position alone.
    EXPECT_FALSE(s.Seek(-10, EStream::Origin::End)) << name;
    EXPECT_FALSE(s.Seek(-1, EStream::Origin::Set)) << name;
    EXPECT_EQ(s.Tell(), 9u) << name;
    ASSERT_TRUE(s.Seek(1, EStream::Origin::Set));
    EXPECT_EQ(s.Read(buf, 2), 2);
    EXPECT_EQ(0, std::memcmp(buf, "el", 2));
}

} // namespace

TEST(Streams, MemoryAndFileStreamsBehaveAlike)
{
    EMemoryStream memory;
    exercise(memory, "memory");
    EXPECT_EQ(memory.GetData().size(), 9u);

    test_support::ScratchDir dir;
    EFileStream file;
    ASSERT_TRUE(file.Open(EString(dir.path("s.bin")), EFileStream::Mode::Create));
    exercise(file, "file");
    EXPECT_TRUE(file.Close());
    // A second close reports failure, and reading a closed stream gives -1, distinct from the 0
    // that means the end.
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.Read(nullptr, 0), -1) << "closed";
    EXPECT_EQ(test_support::read_file(dir.path("s.bin")).size(), 9u);

    EFileStream missing;
    EXPECT_FALSE(missing.Open(EString(dir.path("absent")), EFileStream::Mode::Read));
    EXPECT_FALSE(missing.Open(EString(), EFileStream::Mode::Create));
}

TEST(Streams, PackagesGoThroughFileStreams)
{
    test_support::ScratchDir dir;
    std::string path = dir.path("streamed.vprt");
    {
        EFileStream out;
        ASSERT_TRUE(out.Open(EString(path), EFileStream::Mode::Create));
        // The archive works through out, so it has to be closed before the stream is; its
        // destructor also runs first, being declared later.
        EFileArchive archive(&out);
        ASSERT_TRUE(archive.OpenArchiveForWrite());
        ASSERT_TRUE(archive.WriteFileFromVector(EString("preview.png"), test_support::text_bytes("pixels")));
        ASSERT_TRUE(archive.CloseArchiveForWrite());
        EXPECT_TRUE(out.Close());
    }
    Bytes streamed = test_support::read_file(path);
    // Guards the comparison below, which reads bytes 92 to 95.
    ASSERT_GT(streamed.size(), 96u);
    // The zip's first local header starts after 92 bytes that the archive puts in front.
    EXPECT_EQ(0, std::memcmp(streamed.data() + 92, "PK\3\4", 4));

    EFileStream in;
    ASSERT_TRUE(in.Open(EString(path), EFileStream::Mode::Read));
    EFileArchive archive(&in);
    ASSERT_TRUE(archive.OpenArchiveForRead());
    Bytes got;
    // The entry was written as "preview.png": the lookup ignores case.
    EXPECT_TRUE(archive.ReadOneFileToVector(EString("PREVIEW.png"), got));
    EXPECT_EQ(got, test_support::text_bytes("pixels"));
    EXPECT_TRUE(archive.CloseArchiveForRead());
}
