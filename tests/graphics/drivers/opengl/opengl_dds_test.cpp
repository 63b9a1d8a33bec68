// The DDS loader over files written here: row padding, flips inside
// compressed blocks, cube faces, mip counts, refused formats, truncated
// files and headers that lie about their size; the cube blur's seams.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "opengl/opengl_dds.h"

namespace {

// The defaults describe an uncompressed 4 by 4 image of 24 bits per pixel without mipmaps, which
// takes 48 bytes of payload. Tests change only the fields they are about.
struct dds_fields {
    uint32_t width = 4, height = 4, depth = 0, mips = 0;
    uint32_t pf_flags = 0x40, fourcc = 0, bits = 24;
    uint32_t caps2 = 0;
};

// Stores the value lowest byte first, whatever the host's byte order: 124 becomes 7C 00 00 00. It
// overwrites four bytes that must already exist and does not grow the vector.
void put32(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The first character goes into the lowest byte, so put32 writes the four letters in reading
// order; "DXT1" is 0x31545844. The casts to uint8_t keep a negative char from spreading its sign
// into the upper bytes. The string needs at least four characters.
uint32_t code(const char *c)
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

/* Header (magic and 124-byte description) followed by payload. */
std::vector<uint8_t> dds_file(const dds_fields &s, const std::vector<uint8_t> &payload)
{
    // 4 bytes of magic and 124 of description, zeroed so that fields not written below read as
    // zero. The offsets below are written as 4 plus the position inside the description.
    std::vector<uint8_t> out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    put32(out, 4, 124);
    put32(out, 4 + 8, s.height);
    put32(out, 4 + 12, s.width);
    put32(out, 4 + 20, s.depth);
    put32(out, 4 + 24, s.mips);
    // The pixel format is a record within the description and starts with its own size, 32; its
    // flags, code and bit count follow at 76, 80 and 84.
    put32(out, 4 + 72, 32);
    put32(out, 4 + 76, s.pf_flags);
    put32(out, 4 + 80, s.fourcc);
    put32(out, 4 + 84, s.bits);
    put32(out, 4 + 108, s.caps2);
    // The payload is appended without comparing it with the header, which is what lets the refusal
    // tests build files whose sizes disagree.
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::string write_file(const std::string &name, const std::vector<uint8_t> &bytes)
{
    // The process id keeps the files of tests running side by side apart.
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    // An ASSERT would not compile here, since it returns without a value. After a failure the path
    // is still returned, and the load that follows fails too.
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the buffered bytes, so the loader finds the whole file when it opens the
        // returned path.
        std::fclose(f);
    }
    return path;
}

// Byte i has the value start + i, so with the default start a value gives its file offset plus
// one, and no byte is zero until the values wrap after 255. Zero padding therefore cannot be
// mistaken for data.
std::vector<uint8_t> sequence(size_t n, uint8_t start = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(start + i);
    return v;
}

/* A DXT1 block: colours 0x1111 and 0x2222, index rows a, b, c, d. */
std::vector<uint8_t> dxt1_block(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    // Both bytes of each colour are equal, so their order does not matter. Each index byte covers
    // one row of four pixels at two bits each.
    return {0x11, 0x11, 0x22, 0x22, a, b, c, d};
}

TEST(DDSLoader, RgbRowsOfThreePixelsArePaddedToTwelveBytes)
{
    dds_fields s;
    s.width = 3, s.height = 2;
    const std::vector<uint8_t> rows = sequence(18);  // two rows of 9 bytes in the file
    DDSImage image;
    ASSERT_TRUE(image.load(write_file("rgb3.dds", dds_file(s, rows)), false));
    EXPECT_EQ(image.format, uint32_t(GL_BGR_EXT));
    EXPECT_EQ(image.components, 3);
    ASSERT_EQ(image.faces.size(), 1u);
    const DDSTexture &t = image.faces[0];
    // Two rows of 12 bytes: 3 pixels of 3 bytes make 9, rounded up to the next multiple of 4.
    ASSERT_EQ(t.size(), 24u);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(0, std::memcmp(t.data() + 12 * row, rows.data() + 9 * row, 9)) << "row " << row;
        for (int pad = 9; pad < 12; ++pad)
            EXPECT_EQ(t.data()[12 * row + pad], 0) << "row " << row;
    }
    // With flip the padded rows change places whole.
    ASSERT_TRUE(image.load(write_file("rgb3.dds", dds_file(s, rows)), true));
    EXPECT_EQ(0, std::memcmp(image.faces[0].data(), rows.data() + 9, 9));
    EXPECT_EQ(0, std::memcmp(image.faces[0].data() + 12, rows.data(), 9));
}

TEST(DDSLoader, Dxt1FourPixelsHighIsFlippedInsideItsBlocks)
{
    dds_fields s;
    // Eight by four pixels are two blocks side by side in a single block row. No block changes
    // place, so the flip can show only in the index bytes.
    s.width = 8, s.height = 4, s.pf_flags = 0x4, s.fourcc = code("DXT1");
    std::vector<uint8_t> payload = dxt1_block(1, 2, 3, 4);
    const std::vector<uint8_t> second = dxt1_block(5, 6, 7, 8);
    payload.insert(payload.end(), second.begin(), second.end());
    DDSImage image;
    ASSERT_TRUE(image.load(write_file("dxt1.dds", dds_file(s, payload)), true));
    EXPECT_TRUE(image.compressed);
    EXPECT_EQ(image.format, uint32_t(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT));
    // Three components are reported although the GL format's name says RGBA.
    EXPECT_EQ(image.components, 3);
    const std::vector<uint8_t> expected = {0x11, 0x11, 0x22, 0x22, 4, 3, 2, 1, 0x11, 0x11, 0x22, 0x22, 8, 7, 6, 5};
    ASSERT_EQ(image.faces[0].size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(image.faces[0].data(), image.faces[0].data() + 16), expected);
}

TEST(DDSLoader, FlipsOfDxt3AndDxt5BlockRows)
{
    // Two block rows of one DXT5 block each: the rows change places and the
    // 12-bit alpha index rows reverse inside each block.
    std::vector<uint8_t> block(16, 0);
    // A DXT5 block begins with two alpha end points, which a flip must leave alone, followed by
    // six bytes of alpha indices.
    block[0] = 0xAA, block[1] = 0xBB;
    // Four rows of 12 bits with the first row lowest give the bytes 11 21 22 33 43 44. Rows meet
    // in the middle of a byte, so reversing them takes bit shifts and not byte swaps.
    const uint64_t alpha = 0x111ull | 0x222ull << 12 | 0x333ull << 24 | 0x444ull << 36;
    for (int i = 0; i < 6; ++i)
        block[2 + size_t(i)] = uint8_t(alpha >> (8 * i));
    // Bytes 12 to 15 are the colour index rows, one byte each; the colour end points in 8 to 11
    // stay zero.
    block[12] = 1, block[13] = 2, block[14] = 3, block[15] = 4;
    DDSSurface surface(4, 8, 1, 32);
    std::memcpy(surface.data(), block.data(), 16);
    std::memset(surface.data() + 16, 0x77, 16);
    flip_dds_surface(surface, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, true);
    // The block written first is looked for in the second half, because the two block rows have
    // changed places.
    const uint8_t *moved = surface.data() + 16;
    uint64_t flipped = 0;
    for (int i = 0; i < 6; ++i)
        flipped |= uint64_t(moved[2 + i]) << (8 * i);
    EXPECT_EQ(flipped, 0x444ull | 0x333ull << 12 | 0x222ull << 24 | 0x111ull << 36);
    EXPECT_EQ(moved[0], 0xAA);
    EXPECT_EQ(moved[12], 4);
    EXPECT_EQ(moved[15], 1);

    DDSSurface dxt3(4, 4, 1, 16);
    // Each byte holds its own position, so the expected list below shows directly where each byte
    // came from.
    for (int i = 0; i < 16; ++i)
        dxt3.data()[i] = uint8_t(i);
    flip_dds_surface(dxt3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, true);
    // DXT3 keeps two bytes of alpha per row, so these move in pairs. The colour end points 8 to 11
    // stay put and the four index bytes reverse.
    const std::vector<uint8_t> expected = {6, 7, 4, 5, 2, 3, 0, 1, 8, 9, 10, 11, 15, 14, 13, 12};
    EXPECT_EQ(std::vector<uint8_t>(dxt3.data(), dxt3.data() + 16), expected);
}

TEST(DDSLoader, CubeMapLoadedWithFlipExchangesPlusAndMinusY)
{
    dds_fields s;
    // 0x200 marks a cube map and 0xFC00 is the set of its six face bits.
    s.width = 2, s.height = 2, s.caps2 = 0x200 | 0xFC00;
    std::vector<uint8_t> payload;
    // A face is 2 x 2 x 3 = 12 bytes of a single value. Flipping rows within a face changes
    // nothing, so a difference between the two loads can come only from faces changing places.
    for (uint8_t face = 0; face < 6; ++face)
        payload.insert(payload.end(), 12, uint8_t(10 * (face + 1)));
    const std::string path = write_file("cube.dds", dds_file(s, payload));
    DDSImage plain, flipped;
    ASSERT_TRUE(plain.load(path, false));
    ASSERT_TRUE(flipped.load(path, true));
    ASSERT_EQ(plain.faces.size(), 6u);
    ASSERT_EQ(flipped.faces.size(), 6u);
    EXPECT_TRUE(flipped.cubemap);
    const uint8_t expected_plain[6] = {10, 20, 30, 40, 50, 60};
    const uint8_t expected_flipped[6] = {10, 20, 40, 30, 50, 60};
    for (size_t f = 0; f < 6; ++f) {
        EXPECT_EQ(plain.faces[f].data()[0], expected_plain[f]) << "face " << f;
        EXPECT_EQ(flipped.faces[f].data()[0], expected_flipped[f]) << "face " << f;
    }
}

// `count` is the number in the header, which includes the base level; `levels` is how many mipmaps
// the loader should keep beyond the base.
struct mip_case {
    uint32_t count;
    size_t levels;
};

class DDSMipCount : public ::testing::TestWithParam<mip_case> {};

TEST_P(DDSMipCount, ReadsCountLessOneLevels)
{
    dds_fields s;
    s.width = 4, s.height = 4, s.pf_flags = 0x20000, s.bits = 8, s.mips = GetParam().count;
    // 16 + 4 + 1 bytes: the whole chain is in the file whatever the count.
    DDSImage image;
    ASSERT_TRUE(image.load(write_file("mips.dds", dds_file(s, sequence(21))), false));
    ASSERT_EQ(image.faces[0].mipmaps.size(), GetParam().levels);
    if (GetParam().levels == 2) {
        // Mip rows are padded to 4 bytes as the base's are (GL's unpack
        // alignment): the 2 x 2 level's second row starts at byte 4.
        const DDSSurface &two = image.faces[0].mipmaps[0];
        EXPECT_EQ(two.width(), 2);
        ASSERT_EQ(two.size(), 8u);
        // The base takes the values 1 to 16, so the 2 x 2 level is 17, 18 and 19, 20, and the last
        // level is 21.
        EXPECT_EQ(two.data()[0], 17);
        EXPECT_EQ(two.data()[4], 19);
        EXPECT_EQ(image.faces[0].mipmaps[1].width(), 1);
        EXPECT_EQ(image.faces[0].mipmaps[1].data()[0], 21);
    }
}

// Counts 0 and 1 both mean the base alone. Zero matters because taking one from an unsigned zero
// would give 4294967295 levels.
INSTANTIATE_TEST_SUITE_P(Counts, DDSMipCount,
                         ::testing::Values(mip_case{0, 0}, mip_case{1, 0}, mip_case{2, 1}, mip_case{3, 2}));

// `name` becomes both the file name and the test's suffix, so it must be unique and use only
// letters, digits and underscores. `payload` is the number of bytes that follow the header.
struct refused_case {
    const char *name;
    dds_fields fields;
    size_t payload;
};

class DDSRefused : public ::testing::TestWithParam<refused_case> {};

TEST_P(DDSRefused, IsRefusedWithoutALargeAllocation)
{
    const refused_case &c = GetParam();
    DDSImage image;
    EXPECT_FALSE(image.load(write_file(std::string(c.name) + ".dds", dds_file(c.fields, sequence(c.payload))), true));
    EXPECT_FALSE(image.valid);
    // A 65535 by 65535 header at 24 bits claims about 12.9 GB with no data behind it. Staying
    // under 65536 bytes means a claimed size must be checked before storage of that size is
    // requested.
    EXPECT_LT(dds_largest_level_bytes(), size_t(1) << 16);
}

dds_fields fields_of(uint32_t w, uint32_t h, uint32_t flags, uint32_t fourcc, uint32_t bits, uint32_t mips = 0,
                 uint32_t caps2 = 0)
{
    dds_fields s;
    s.width = w, s.height = h, s.pf_flags = flags, s.fourcc = fourcc, s.bits = bits, s.mips = mips, s.caps2 = caps2;
    return s;
}

// The cut_short files lack exactly one byte: 17 of 18, 15 of 16, 20 of 21 and 71 of 72. The
// header_only files have no data at all; the one at 16384 squared claims 1 GiB. By contrast,
// sixteen_bits and rgb_with_other_flags carry their full 32 and 64 bytes, so they have to be
// refused for their format and not for their length.
INSTANTIATE_TEST_SUITE_P(
    Files, DDSRefused,
    ::testing::Values(
        refused_case{"madeup_fourcc", fields_of(4, 4, 0x4, code("ZZZ1"), 0), 8},
        refused_case{"rgb_cut_short", fields_of(3, 2, 0x40, 0, 24), 17},
        refused_case{"dxt1_cut_short", fields_of(8, 4, 0x4, code("DXT1"), 0), 15},
        refused_case{"mip_cut_short", fields_of(4, 4, 0x20000, 0, 8, 3), 20},
        refused_case{"cube_cut_short", fields_of(2, 2, 0x40, 0, 24, 0, 0x200), 6 * 12 - 1},
        refused_case{"header_only_huge", fields_of(65535, 65535, 0x40, 0, 24), 0},
        refused_case{"header_only_at_cap", fields_of(16384, 16384, 0x40, 0, 32), 0},
        refused_case{"mip_count_near_2_32", fields_of(1, 1, 0x20000, 0, 8, 0xFFFFFFFFu), 64},
        refused_case{"zero_width", fields_of(0, 4, 0x20000, 0, 8), 16},
        refused_case{"sixteen_bits", fields_of(4, 4, 0x40, 0, 16), 32},
        refused_case{"rgb_with_other_flags", fields_of(4, 4, 0x41 | 0x2, 0, 32), 64}),
    [](const ::testing::TestParamInfo<refused_case> &info) { return std::string(info.param.name); });

TEST(DDSLoader, WrongMagicAndMissingFileAreRefused)
{
    // 48 bytes are all that the default 4 by 4 image needs, so the changed magic is the only
    // reason to refuse this file.
    std::vector<uint8_t> bytes = dds_file(dds_fields{}, sequence(48));
    bytes[3] = 'X';
    DDSImage image;
    EXPECT_FALSE(image.load(write_file("magic.dds", bytes), false));
    EXPECT_FALSE(image.load(::testing::TempDir() + "no_such_file.dds", false));
    EXPECT_TRUE(image.faces.empty());
}

TEST(DDSLoader, CopiesAreDeep)
{
    DDSTexture t(2, 1, 1, 6);
    t.data()[0] = 9;
    t.mipmaps.emplace_back(1, 1, 1, 3);
    // Both the base pixels and the nested mipmaps need storage of their own: a write to the copy
    // must not reach the original, and the mipmap pointers must differ.
    DDSTexture copy = t;
    copy.data()[0] = 1;
    EXPECT_EQ(t.data()[0], 9);
    EXPECT_NE(copy.mipmaps[0].data(), t.mipmaps[0].data());
}

TEST(DDSBlur, BoxBlurAveragesTheClippedWindow)
{
    DDSSurface source(3, 1, 1, 9), dest;
    const uint8_t red[3] = {0, 30, 90};
    for (int x = 0; x < 3; ++x)
        source.data()[3 * x] = red[x];
    // The divisor is the number of texels inside the image, not the full window of 3; dividing by
    // 3 at the left edge would give 10 in place of 15.
    box_blur(dest, source, 1);
    EXPECT_EQ(dest.data()[0], 15);   // (0 + 30) / 2
    EXPECT_EQ(dest.data()[3], 40);   // (0 + 30 + 90) / 3
    EXPECT_EQ(dest.data()[6], 60);   // (30 + 90) / 2
}

TEST(DDSBlur, CubeSeamsTakeTheirNeighboursColours)
{
    // Each face one colour: after the blur a face's edge texels mix in the
    // colour of the face across that edge, and its centre keeps its own.
    constexpr int n = 8;
    // The cube is assembled by hand, so the description that load would have filled in is set
    // here.
    DDSImage cube;
    cube.valid = cube.cubemap = true;
    cube.components = 3;
    cube.format = GL_BGR_EXT;
    for (int f = 0; f < 6; ++f) {
        // Eight pixels of 3 bytes are 24 bytes, already a multiple of 4, so rows have no padding
        // and the lookup below can index pixels as y * n + x.
        DDSTexture t(n, n, 1, n * n * 3);
        std::memset(t.data(), f == 2 ? 240 : 0, n * n * 3);  // +Y bright, the rest dark
        cube.faces.push_back(std::move(t));
    }
    blur_cube_level(2, cube, 0);
    // In GL's layout +Z's first row (t = -1, y = +1) meets +Y and its last
    // row meets -Y; +X's first row meets +Y too. -Y has no edge with +Y.
    const auto at = [&](int f, int x, int y) { return cube.faces[size_t(f)].data()[(y * n + x) * 3]; };
    // The bounds are loose so that the test does not depend on the exact blur weights: more than a
    // quarter of the 240 must cross the seam.
    EXPECT_GT(at(4, n / 2, 0), 60);
    // Zero is exact here, since this edge and the face beyond it are both dark.
    EXPECT_EQ(at(4, n / 2, n - 1), 0);
    EXPECT_GT(at(0, n / 2, 0), 60);
    EXPECT_EQ(at(3, n / 2, n / 2), 0);
    EXPECT_GT(at(2, n / 2, n / 2), 200);
    // Mixing works both ways, so the bright face must lose some of its value at an edge shared
    // with a dark one.
    EXPECT_LT(at(2, n / 2, 0), 240);
}

} // namespace
