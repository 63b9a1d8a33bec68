// Package reading of hostile input: directories whose entries share bytes
// or declare more than a package may hold, names with a NUL byte, damaged
// directories that must be refused with a reason rather than listed as
// empty, and zip64 archives behind the package block.
#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <cstdio>
#include <functional>
#include <random>

#include "../platform/image/alloc_probe.h"
#include "../platform/image/image_fixtures.h"
#include "mdreader/NevraMDReader.h"
#include "package_fixtures.h"

using test_support::Bytes;
namespace img = platform::image;

namespace {

Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = static_cast<uint8_t>(rng() % 5 == 0 ? rng() : 'a' + rng() % 4);
    return b;
}

/* The bytes of a package holding entries, written by the archive. */
Bytes package_bytes(const test_support::ScratchDir &dir, const std::vector<std::pair<std::string, Bytes>> &entries)
{
    const std::string path = dir.path("source.vprt");
    EXPECT_TRUE(test_support::write_package(path, entries));
    return test_support::read_file(path);
}

struct Opened {
    bool opened;
    EArchiveError error;
};

/* Opens the package in bytes for reading, as a stream archive. */
Opened open_package(const Bytes &bytes)
{
    EMemoryStream stream(bytes);
    EFileArchive archive(&stream);
    bool ok = archive.OpenArchiveForRead();
    EArchiveError error = archive.GetLastError();
    archive.CloseArchiveForRead();
    return {ok, error};
}

} // namespace

class HostileArchiveTest : public ::testing::Test {
protected:
    test_support::ScratchDir dir;
};

TEST_F(HostileArchiveTest, PackagesWhoseEntriesShareBytesOrDeclareTooMuchAreRefused)
{
    const Bytes model = random_bytes(30000, 1);
    const Bytes other = random_bytes(20000, 2);
    const Bytes original = package_bytes(dir, {{"model.bin", model}, {"other.bin", other}});
    ASSERT_TRUE(open_package(original).opened) << "the undamaged package opens";

    struct Case {
        const char *name;
        std::function<bool(Bytes &)> damage;
        EArchiveError want;
    } cases[] = {
        {"two records name one local header",
         [](Bytes &b) { return test_support::add_central_alias(b, "model.bin", "twice.bin"); },
         EArchiveError::EntriesOverlap},
        {"many records name one local header",
         [](Bytes &b) {
             for (int i = 0; i < 50; ++i) {
                 const std::string alias = "copy" + std::to_string(10 + i) + ".bn";
                 if (!test_support::add_central_alias(b, "model.bin", alias))
                     return false;
             }
             return true;
         },
         EArchiveError::EntriesOverlap},
        {"an entry's data runs into the next entry's header",
         [](Bytes &b) {
             test_support::ZipLayout z;
             if (!test_support::parse_zip(b, z))
                 return false;
             uint32_t size = test_support::get32(b, z.entries[0].record + 20);
             return test_support::patch_compressed_size(b, "model.bin", size + 40);
         },
         EArchiveError::EntriesOverlap},
        {"declared sizes adding up past the package cap",
         [](Bytes &b) {
             return test_support::patch_uncompressed_size(b, "model.bin", 0xFFFFFFF0u) &&
                    test_support::patch_uncompressed_size(b, "other.bin", 0xFFFFFFF0u);
         },
         EArchiveError::TotalTooLarge},
    };
    for (const Case &c : cases) {
        Bytes damaged = original;
        ASSERT_TRUE(c.damage(damaged)) << c.name;
        EMemoryStream stream(damaged);
        EFileArchive archive(&stream);
        EXPECT_FALSE(archive.IsValid()) << c.name;
        EXPECT_EQ(archive.GetLastError(), c.want) << c.name << ": " << archive.GetLastErrorMessage();
        std::vector<EString> names;
        EXPECT_FALSE(archive.ListFiles(names)) << c.name;
        EXPECT_TRUE(names.empty()) << c.name;
        Bytes got;
        EXPECT_FALSE(archive.OpenArchiveForRead() && archive.ReadOneFileToVector(EString("model.bin"), got))
            << c.name;
        EXPECT_TRUE(got.empty()) << c.name;
    }
    EXPECT_GT(uint64_t(0xFFFFFFF0u) * 2, EFileArchive::kMaxPackageBytes);
}

TEST_F(HostileArchiveTest, NamesHoldingANulAreRefused)
{
    const Bytes png = test_support::encoded(test_support::test_picture(4, 3, false), img::Format::Png);
    // "preview.png" followed by a NUL and more: cut at the NUL, the name
    // would list as the preview and then be found under no name.
    const std::string name = "preview.png#evil";
    Bytes bytes = package_bytes(dir, {{name, png}, {"model.tsf", test_support::text_bytes("model")}});
    ASSERT_TRUE(test_support::patch_name_byte(bytes, name, 11, 0));

    EMemoryStream stream(bytes);
    EFileArchive archive(&stream);
    std::vector<EString> names;
    EXPECT_FALSE(archive.ListFiles(names));
    EXPECT_EQ(archive.GetLastError(), EArchiveError::NameHoldsNul);
    EXPECT_TRUE(names.empty());
    archive.GetListOfFiles(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(archive.IsValid());

    EMemoryStream again(bytes);
    EApplicationFileIO registry;
    EBitmap bitmap;
    EXPECT_FALSE(registry.GetPreviewImage(EFileReaderData(&again), bitmap, false));
}

TEST_F(HostileArchiveTest, DirectoriesThatCannotBeListedAreErrorsWithAMessage)
{
    const Bytes original = package_bytes(dir, {{"one.txt", test_support::text_bytes("one")},
                                               {"two.txt", test_support::text_bytes("two")}});
    {
        EMemoryStream stream(original);
        EFileArchive archive(&stream);
        std::vector<EString> names;
        ASSERT_TRUE(archive.ListFiles(names));
        EXPECT_EQ(names.size(), 2u);
    }
    struct Case {
        const char *name;
        std::function<bool(Bytes &)> damage;
    } cases[] = {
        {"end record declares more entries than the directory holds",
         [](Bytes &b) { return test_support::patch_entry_count(b, 3); }},
        {"second record's signature damaged",
         [](Bytes &b) {
             test_support::ZipLayout z;
             if (!test_support::parse_zip(b, z) || z.entries.size() != 2)
                 return false;
             test_support::set32(b, z.entries[1].record, 0x12345678u);
             return true;
         }},
    };
    for (const Case &c : cases) {
        Bytes damaged = original;
        ASSERT_TRUE(c.damage(damaged)) << c.name;
        EMemoryStream stream(damaged);
        EFileArchive archive(&stream);
        std::vector<EString> names{EString("kept")};
        EXPECT_FALSE(archive.ListFiles(names)) << c.name;
        ASSERT_EQ(names.size(), 1u) << c.name << ": a refused listing appends nothing";
        EXPECT_NE(archive.GetLastError(), EArchiveError::None) << c.name;
        EXPECT_STRNE(archive.GetLastErrorMessage(), EArchiveErrorMessage(EArchiveError::None)) << c.name;
    }
    // Every reason has a message of its own.
    EXPECT_STRNE(EArchiveErrorMessage(EArchiveError::EntriesOverlap), EArchiveErrorMessage(EArchiveError::NameHoldsNul));
    EXPECT_STREQ(EArchiveErrorMessage(static_cast<EArchiveError>(9999)), "unknown error");
}

namespace {

/* Writes with minizip a zip holding count one-byte stored entries named
 * "e000000" upwards, each with a zip64 extra field, and a deflated
 * "preview.png" last. Past 65535 entries the end record's 16-bit counts
 * read 0xFFFF; minizip adds no zip64 end records below 4 GiB. Answers the
 * zip's bytes. */
Bytes minizip_many_entries(const test_support::ScratchDir &dir, size_t count, const Bytes &preview)
{
    const std::string path = dir.path("many.zip");
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(z, nullptr);
    if (!z)
        return {};
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%06zu", i);
        const uint8_t byte = static_cast<uint8_t>(i * 7);
        zip_fileinfo info{};
        ok = zipOpenNewFileInZip64(z, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1) == ZIP_OK &&
             zipWriteInFileInZip(z, &byte, 1) == ZIP_OK && zipCloseFileInZip(z) == ZIP_OK;
    }
    zip_fileinfo info{};
    ok = ok &&
         zipOpenNewFileInZip64(z, "preview.png", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1) == ZIP_OK &&
         zipWriteInFileInZip(z, preview.data(), static_cast<unsigned>(preview.size())) == ZIP_OK &&
         zipCloseFileInZip(z) == ZIP_OK;
    ok = zipClose(z, nullptr) == ZIP_OK && ok;
    EXPECT_TRUE(ok);
    return test_support::read_file(path);
}

void put(Bytes &b, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/* The zip as common zip tools write one of count entries: a zip64 end
 * record and its locator between the central directory and the end
 * record, the locator's offset counting from the start of the zip. zip
 * must end in an end record without a comment. */
Bytes with_zip64_end_records(const Bytes &zip, uint64_t count)
{
    const size_t end = zip.size() - 22;
    EXPECT_EQ(test_support::get32(zip, end), 0x06054b50u);
    const uint64_t directory_size = test_support::get32(zip, end + 12);
    const uint64_t directory_offset = test_support::get32(zip, end + 16);
    Bytes out(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(end));
    const uint64_t record_offset = directory_offset + directory_size;
    put(out, 0x06064b50u, 4);
    put(out, 44, 8);  // size of the rest of the record
    put(out, 45, 2);  // version made by
    put(out, 45, 2);  // version needed
    put(out, 0, 4);   // this disk
    put(out, 0, 4);   // disk of the directory
    put(out, count, 8);
    put(out, count, 8);
    put(out, directory_size, 8);
    put(out, directory_offset, 8);
    put(out, 0x07064b50u, 4);
    put(out, 0, 4);
    put(out, record_offset, 8);
    put(out, 1, 4);   // total disks
    out.insert(out.end(), zip.begin() + static_cast<std::ptrdiff_t>(end), zip.end());
    return out;
}

} // namespace

TEST_F(HostileArchiveTest, ArchivesPastTheSixteenBitEntryCountReadWithOrWithoutThePackageBlock)
{
    constexpr size_t kCount = 65537; // past the 16-bit entry count
    const img::Image picture = test_support::test_picture(5, 4, false);
    const Bytes png = test_support::encoded(picture, img::Format::Png);
    const Bytes overflowed = minizip_many_entries(dir, kCount, png);
    ASSERT_EQ(test_support::get32(overflowed, overflowed.size() - 14), 0xFFFFFFFFu)
        << "both 16-bit counts of the end record are spent";
    const Bytes zip64 = with_zip64_end_records(overflowed, kCount + 1);

    // The block this system puts before every package, taken from one the
    // archive wrote.
    const Bytes written = package_bytes(dir, {{"x", test_support::text_bytes("x")}});
    const Bytes block(written.begin(), written.begin() + EFileArchive::kHeaderSize);
    auto behind_block = [&](const Bytes &zip) {
        Bytes b = block;
        b.insert(b.end(), zip.begin(), zip.end());
        return b;
    };
    const Bytes zip64_package = behind_block(zip64);
    const Bytes overflowed_package = behind_block(overflowed);

    struct Case {
        const char *name;
        const Bytes *bytes;
    } cases[] = {{"zip64 end records behind the package block", &zip64_package},
                 {"overflowed 16-bit count behind the package block", &overflowed_package}};
    for (const Case &c : cases) {
        EMemoryStream stream(*c.bytes);
        EFileArchive archive(&stream);
        // Opened once, so that the directory is checked once.
        ASSERT_TRUE(archive.OpenArchiveForRead()) << c.name << ": " << archive.GetLastErrorMessage();
        std::vector<EString> names;
        ASSERT_TRUE(archive.ListFiles(names)) << c.name << ": " << archive.GetLastErrorMessage();
        ASSERT_EQ(names.size(), kCount + 1) << c.name;
        EXPECT_EQ(names[0].GetAsSTLString(), "e000000") << c.name;
        EXPECT_EQ(names[kCount - 1].GetAsSTLString(), "e065536") << c.name;
        EXPECT_EQ(names[kCount].GetAsSTLString(), "preview.png") << c.name;
        // The last entry is found: the lookup walks the whole directory.
        Bytes got;
        EXPECT_TRUE(archive.ReadOneFileToVector(EString("preview.png"), got)) << c.name;
        EXPECT_EQ(got, png) << c.name;
        archive.CloseArchiveForRead();
    }
}

TEST_F(HostileArchiveTest, Zip64PackagesOfAFewEntriesGiveTheirPreview)
{
    // Zip64 end records are allowed for any number of entries; some tools
    // always write them.
    const img::Image picture = test_support::test_picture(6, 5, false);
    const Bytes png = test_support::encoded(picture, img::Format::Png);
    const Bytes package = package_bytes(dir, {{"model.tsf", random_bytes(5000, 3)}, {"preview.png", png}});
    const Bytes zip(package.begin() + EFileArchive::kHeaderSize, package.end());
    Bytes zip64_package(package.begin(), package.begin() + EFileArchive::kHeaderSize);
    const Bytes zip64 = with_zip64_end_records(zip, 2);
    zip64_package.insert(zip64_package.end(), zip64.begin(), zip64.end());
    const std::string path = dir.path("zip64.vprt");
    test_support::write_file(path, zip64_package);

    EFileArchive archive{EFile(EString(path))};
    std::vector<EString> names;
    ASSERT_TRUE(archive.ListFiles(names)) << archive.GetLastErrorMessage();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].GetAsSTLString(), "preview.png");

    EApplicationFileIO registry;
    EBitmap by_path;
    ASSERT_TRUE(registry.GetPreviewImage(EFileReaderData(EFile(EString(path))), by_path, false));
    EXPECT_EQ(by_path.GetGDIBitmap()->rgba, picture.rgba);
    EMemoryStream stream(zip64_package);
    EBitmap by_stream;
    ASSERT_TRUE(registry.GetPreviewImage(EFileReaderData(&stream), by_stream, false));
    EXPECT_EQ(by_stream.GetGDIBitmap()->rgba, picture.rgba);
}

TEST_F(HostileArchiveTest, WholeEntryReadsHoldTheDeclaredSizeAndOneByteNoMore)
{
    if (!test_support::AllocationProbe::Available())
        GTEST_SKIP() << "allocations cannot be observed in this build";
    // A power of two is the size at which a growing buffer doubles for the
    // one byte that shows an overrun.
    for (size_t size : {size_t(2) << 20, (size_t(1) << 20) + 12345}) {
        const Bytes data = random_bytes(size, static_cast<uint32_t>(size));
        const Bytes package = package_bytes(dir, {{"model.bin", data}});
        EMemoryStream stream(package);
        EFileArchive archive(&stream);
        ASSERT_TRUE(archive.OpenArchiveForRead());
        Bytes got;
        size_t largest, growth;
        {
            test_support::AllocationProbe probe;
            ASSERT_TRUE(archive.ReadOneFileToVector(EString("model.bin"), got)) << archive.GetLastErrorMessage();
            largest = probe.LargestBlock();
            growth = probe.PeakGrowth();
        }
        EXPECT_EQ(got, data);
        EXPECT_LE(largest, size + 1) << size;
        // The buffer and the inflater's few dozen KiB, nothing of the
        // buffer's size twice.
        EXPECT_LT(growth, size + (size_t(512) << 10)) << size;
        archive.CloseArchiveForRead();
    }
}

TEST_F(HostileArchiveTest, DeclaredSizesBeyondWhatTheDataCanInflateToAreRefusedBeforeAllocating)
{
    const Bytes package = package_bytes(dir, {{"small.bin", random_bytes(3000, 4)}});
    test_support::ZipLayout z;
    ASSERT_TRUE(test_support::parse_zip(package, z));
    const uint32_t compressed = test_support::get32(package, z.entries[0].record + 20);
    // Just past what deflate can make of the compressed bytes.
    Bytes damaged = package;
    ASSERT_TRUE(test_support::patch_uncompressed_size(damaged, "small.bin", (compressed + 1) * 1032 + 1));
    EMemoryStream stream(damaged);
    EFileArchive archive(&stream);
    ASSERT_TRUE(archive.OpenArchiveForRead());
    Bytes got;
    {
        test_support::AllocationProbe probe;
        EXPECT_FALSE(archive.ReadOneFileToVector(EString("small.bin"), got));
        if (test_support::AllocationProbe::Available()) {
            EXPECT_LT(probe.LargestBlock(), size_t(1) << 20);
        }
    }
    EXPECT_EQ(archive.GetLastError(), EArchiveError::EntrySizeImplausible) << archive.GetLastErrorMessage();
    EXPECT_TRUE(got.empty());
    archive.CloseArchiveForRead();
}
