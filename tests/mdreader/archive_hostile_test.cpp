// Package reading of hostile input: directories whose entries share bytes
// or declare more than a package may hold, names with a NUL byte, damaged
// directories that must be refused with a reason rather than listed as
// empty, and zip64 archives behind the package block.
#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <cstdio>
#include <functional>
#include <random>

#include "../platform/image/image_fixtures.h"
#include "mdreader/NevraMDReader.h"
#include "package_fixtures.h"

using test_support::Bytes;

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
    const Bytes png = test_support::encoded(test_support::test_picture(4, 3, false), platform::image::Format::Png);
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
