// PNG, JPEG and BMP decoding and encoding: round trips, the variants each
// decoder must convert to RGBA, and hostile headers that must be refused
// without a large allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc_probe.h"
#include "image_fixtures.h"
#include "platform/image/image.h"

using namespace platform;
using namespace platform::image;
using test_support::Bytes;

namespace {

struct Pixel {
    uint32_t x, y;
    uint8_t r, g, b, a;
};

// Checks the listed pixels of an RGBA image whose rows are packed without padding. A position
// outside the image ends the whole check at once, before the pointer is formed; a wrong colour is
// reported and the rest are still compared.
void expect_pixels(const Image &img, const std::vector<Pixel> &want, const char *name)
{
    for (const Pixel &p : want) {
        ASSERT_LT(p.x, img.width) << name;
        ASSERT_LT(p.y, img.height) << name;
        const uint8_t *q = img.rgba.data() + (static_cast<size_t>(p.y) * img.width + p.x) * 4;
        EXPECT_EQ(q[0], p.r) << name << " red at " << p.x << "," << p.y;
        EXPECT_EQ(q[1], p.g) << name << " green at " << p.x << "," << p.y;
        EXPECT_EQ(q[2], p.b) << name << " blue at " << p.x << "," << p.y;
        EXPECT_EQ(q[3], p.a) << name << " alpha at " << p.x << "," << p.y;
    }
}

void put16(Bytes &b, uint16_t v)
{
    // The low byte goes first, as BMP stores its integers: 0x1234 becomes 34 12. PNG and JPEG
    // headers use the opposite order.
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/* A 40-byte (or longer, zero-padded) information header. */
Bytes info_header(uint32_t size, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                  uint32_t colours_used = 0, const std::vector<uint32_t> &masks = {})
{
    Bytes b;
    put32(b, size);
    // A negative height, which marks a top-down picture, goes through the cast as two's
    // complement: -2 is stored as FE FF FF FF.
    put32(b, static_cast<uint32_t>(w));
    put32(b, static_cast<uint32_t>(h));
    put16(b, 1);
    put16(b, bits);
    put32(b, compression);
    put32(b, 0);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, colours_used);
    put32(b, 0);
    // Masks are appended right after the first 40 bytes, so with a size of 108 they lie inside the
    // header.
    for (uint32_t m : masks)
        put32(b, m);
    // The larger of the two sizes is taken so that padding cannot cut off the masks. Four masks
    // make 56 bytes, padded to 108 for the longer header; three masks with a size of 40 would stay
    // at 52.
    b.resize(std::max<size_t>(b.size(), size), 0);
    return b;
}

/* A BMP file: file header, then dib (header, masks, table), then rows. */
Bytes bmp_file(const Bytes &dib, const Bytes &rows)
{
    Bytes b = {'B', 'M'};
    // The file header takes 14 bytes and ends with the offset of the rows. A plain 40-byte dib
    // with 64 bytes of rows gives a file size of 118 and a row offset of 54.
    put32(b, static_cast<uint32_t>(14 + dib.size() + rows.size()));
    put32(b, 0);
    put32(b, static_cast<uint32_t>(14 + dib.size()));
    b.insert(b.end(), dib.begin(), dib.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Turns colours written as 0xRRGGBB into table entries stored blue first. The default entry has a
// fourth, zero byte; passing 3 gives the short entries that go with the 12-byte core header.
Bytes palette(std::initializer_list<uint32_t> rgb, int entry = 4)
{
    Bytes b;
    for (uint32_t c : rgb) {
        b.push_back(static_cast<uint8_t>(c));       // blue
        b.push_back(static_cast<uint8_t>(c >> 8));  // green
        b.push_back(static_cast<uint8_t>(c >> 16)); // red
        if (entry == 4)
            b.push_back(0);
    }
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/* Offset of the frame header (SOF0 or SOF2) of a JPEG. */
size_t find_sof(const Bytes &j)
{
    // The search starts after the two-byte start marker, so 0 is free to mean that nothing was
    // found. The bound i + 9 < size guarantees that the size fields up to offset 8, which
    // jpeg_claiming overwrites, exist.
    for (size_t i = 2; i + 9 < j.size(); ++i)
        if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2))
            return i;
    return 0;
}

// Encodes a real 16 x 16 picture and then overwrites the sides in its frame header, so the file
// stays well formed while its scan data covers far less than it claims.
Bytes jpeg_claiming(uint16_t width, uint16_t height)
{
    Image small = test_support::test_picture(16, 16, false);
    Bytes j;
    EXPECT_EQ(encode(small, Format::Jpeg, j), Status::Ok);
    size_t sof = find_sof(j);
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns Bytes.
    EXPECT_NE(sof, 0u);
    // After the marker, a two-byte length and one precision byte, the height comes before the
    // width, both high byte first: 4000 is stored as 0F A0.
    j[sof + 5] = static_cast<uint8_t>(height >> 8);
    j[sof + 6] = static_cast<uint8_t>(height);
    j[sof + 7] = static_cast<uint8_t>(width >> 8);
    j[sof + 8] = static_cast<uint8_t>(width);
    return j;
}

Bytes bmp_claiming(int32_t width, int32_t height)
{
    // The 64 bytes of rows fall far short of large claims: at 24 bits, one row of width 5000 alone
    // takes 15000 bytes.
    return bmp_file(info_header(40, width, height, 24, 0), Bytes(64, 0x7F));
}

} // namespace

TEST(ImageFormat, DetectsBySignature)
{
    struct Case {
        const char *name;
        Bytes bytes;
        Format want;
    } cases[] = {
        {"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, Format::Png},
        {"png cut short", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, Format::Unknown},
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, Format::Jpeg},
        {"jpeg without marker", {0xFF, 0xD8, 0x00}, Format::Unknown},
        {"bmp", {'B', 'M', 0, 0}, Format::Bmp},
        {"text", {'h', 'e', 'l', 'l', 'o'}, Format::Unknown},
        {"empty", {}, Format::Unknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detect_format(c.bytes.data(), c.bytes.size()), c.want) << c.name;
    Image out;
    // Index 5 is the text case, so a case inserted before it changes what is decoded here. An
    // unrecognised signature must give Unsupported, which is distinct from Corrupt for a known
    // format with bad content.
    EXPECT_EQ(decode(cases[5].bytes.data(), cases[5].bytes.size(), out), Status::Unsupported);
}

TEST(ImageRoundTrip, LosslessFormatsKeepEveryPixelAndAlpha)
{
    for (Format f : {Format::Png, Format::Bmp}) {
        // The picture has partial alpha, down to 62 in the last corner, so exact equality also
        // shows that colours are not scaled by alpha on the way.
        Image src = test_support::test_picture(37, 23, true);
        src.dpi_x = 300;
        src.dpi_y = 150;
        Bytes bytes;
        ASSERT_EQ(encode(src, f, bytes), Status::Ok) << format_name(f);
        EXPECT_EQ(detect_format(bytes.data(), bytes.size()), f);
        Image back;
        ASSERT_EQ(decode(bytes.data(), bytes.size(), back), Status::Ok) << format_name(f);
        EXPECT_EQ(back.width, src.width);
        EXPECT_EQ(back.height, src.height);
        EXPECT_EQ(back.rgba, src.rgba) << format_name(f);
        // Both formats store dots per metre as an integer.
        EXPECT_NEAR(back.dpi_x, 300, 0.02) << format_name(f);
        // 150 dots per inch is 5905.5 dots per metre. Stored as 5905 or 5906 it reads back as
        // about 149.987 or 150.012, so the tolerance of 0.02 accepts either rounding.
        EXPECT_NEAR(back.dpi_y, 150, 0.02) << format_name(f);
    }
}

TEST(ImageRoundTrip, JpegStaysCloseAndDropsAlpha)
{
    // The source is opaque, so the comparison measures colour loss alone, and the loop at the end
    // checks that the decoder fills in 255 where the file has no alpha.
    Image src = test_support::test_picture(40, 30, false);
    src.dpi_x = src.dpi_y = 72;
    Bytes bytes;
    ASSERT_EQ(encode(src, Format::Jpeg, bytes), Status::Ok);
    Image back;
    ASSERT_EQ(decode(bytes.data(), bytes.size(), back), Status::Ok);
    auto d = test_support::compare(src, back);
    EXPECT_LT(d.mean, 3.0);
    EXPECT_LE(d.max, 48);
    // Unlike the dots per metre of the lossless formats, a JPEG header can hold whole dots per
    // inch, so 72 has to come back exactly.
    EXPECT_EQ(back.dpi_x, 72);
    for (size_t i = 3; i < back.rgba.size(); i += 4)
        ASSERT_EQ(back.rgba[i], 255);
}

TEST(ImageRoundTrip, FilesWriteAndReadBack)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    auto dir = std::filesystem::temp_directory_path() / ("image_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Image src = test_support::test_picture(8, 5, true);
    std::string path = (dir / "a.png").string();
    ASSERT_EQ(save_file(src, Format::Png, path), Status::Ok);
    Image back;
    ASSERT_EQ(load_file(path, back), Status::Ok);
    EXPECT_EQ(back.rgba, src.rgba);
    // back still holds the picture loaded above, so the check after this one shows that a failed
    // load also clears its output.
    EXPECT_EQ(load_file((dir / "missing.png").string(), back), Status::NotFound);
    EXPECT_TRUE(back.empty());
    std::filesystem::remove_all(dir);
}

// A name that is no picture file is refused before anything is read, and
// the message says why in a person's words.
TEST(ImageLoad, ANameThatCannotBeOpenedSaysWhy)
{
    auto dir = std::filesystem::temp_directory_path() / ("image_open_" + std::to_string(::getpid()));
    // The folder and the pipe have picture names on purpose: the refusal must come from the kind
    // of file, not from its extension.
    std::filesystem::create_directories(dir / "folder.png");
    // An ordinary open of a pipe for reading blocks until a writer appears. No writer exists here,
    // so a loader that opened it that way would hang the test.
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char *message;
    } const cases[] = {
        {(dir / "missing.png").string(), "cannot open the file: no such file"},
        {(dir / "folder.png").string(), "cannot open the file: is a directory"},
        {(dir / "pipe.png").string(), "cannot open the file: is not a regular file"},
        {"/proc/self/status", "cannot open the file: is a file of the system's kernel, not a document"},
    };
    for (const Case &c : cases) {
        Image back;
        std::string message;
        EXPECT_EQ(load_file(c.path, back, &message), Status::NotFound) << c.path;
        EXPECT_EQ(message, c.message) << c.path;
        EXPECT_TRUE(back.empty()) << c.path;
    }
    std::filesystem::remove_all(dir);
}

TEST(ImageSave, FailedWritesAreReportedAndLeaveNoFile)
{
    Image src = test_support::test_picture(64, 64, true);
    // A device that accepts the open and fails every write; it must survive.
    EXPECT_EQ(save_file(src, Format::Bmp, "/dev/full"), Status::Failed);
    struct stat st;
    // Cleaning up after a failed write must not remove a path that is no regular file. The device
    // node is therefore checked to be still there and still a character device.
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(save_file(src, Format::Png, "/nonexistent-folder/x.png"), Status::Failed);

    Image broken = src;
    // The buffer is now one byte short of 64 * 64 * 4 = 16384. encode must compare its size with
    // the sides before it reads any rows.
    broken.rgba.pop_back();
    Bytes out;
    EXPECT_EQ(encode(broken, Format::Png, out), Status::InvalidArgument);
    EXPECT_EQ(encode(src, Format::Unknown, out), Status::InvalidArgument);
    EXPECT_EQ(encode(src, Format::Jpeg, out, 0), Status::InvalidArgument);
}

/* The bytes of a file. */
Bytes file_bytes(const std::string &path)
{
    // A file that cannot be opened gives an empty result, the same as an empty file, so callers
    // should first assert that the file was written.
    Bytes bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        // An int is needed to tell EOF from a byte of 0xFF, which is common in picture data.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

/* A source handing out the rows of an image. */
RowSource rows_of(const Image &img)
{
    // The image is captured by reference and must outlive the returned source. The row number is
    // not checked, and rgba must have room for width * 4 bytes.
    return [&img](uint32_t y, uint8_t *rgba) {
        std::memcpy(rgba, img.rgba.data() + static_cast<size_t>(y) * img.width * 4, static_cast<size_t>(img.width) * 4);
    };
}

TEST(ImageSave, PngFromRowsIsTheSameFileAsFromTheWholeImage)
{
    auto dir = std::filesystem::temp_directory_path() / ("image_rows_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The sizes cover a single pixel, odd sides, and a picture with few but long rows of 1200
    // bytes.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {37, 23}, {300, 2}}) {
        Image src = test_support::test_picture(w, h, true);
        const std::string whole = (dir / "whole.png").string(), rows = (dir / "rows.png").string();
        ASSERT_EQ(save_file(src, Format::Png, whole), Status::Ok);
        std::vector<uint32_t> asked;
        // Wraps the plain source to log each requested row, so that the order of the calls can be
        // checked as well as the resulting file.
        RowSource source = [&](uint32_t y, uint8_t *rgba) {
            asked.push_back(y);
            rows_of(src)(y, rgba);
        };
        ASSERT_EQ(save_png_rows(w, h, source, rows), Status::Ok) << w << "x" << h;
        EXPECT_EQ(file_bytes(rows), file_bytes(whole)) << w << "x" << h;
        // This has to be an ASSERT: the loop below indexes asked up to h and would read past its
        // end if rows were missing.
        ASSERT_EQ(asked.size(), h);
        for (uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(asked[y], y) << "rows are asked for top down, once each";
    }
    std::filesystem::remove_all(dir);
}

TEST(ImageSave, PngFromRowsRefusesBadSourcesAndLeavesNoFile)
{
    auto dir = std::filesystem::temp_directory_path() / ("image_rows_bad_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "x.png").string();
    Image src = test_support::test_picture(16, 16, true);
    // Rows 0 to 4 are delivered before the throw, so the failure comes in the middle of the
    // picture. save_png_rows must turn the exception into Failed and leave no partial file behind.
    const RowSource throws_at_five = [&](uint32_t y, uint8_t *rgba) {
        if (y == 5)
            throw std::runtime_error("row lost");
        rows_of(src)(y, rgba);
    };
    struct Case {
        const char *name;
        uint32_t width, height;
        RowSource source;
        std::string path;
        Status want;
    } cases[] = {
        {"no source", 16, 16, RowSource(), path, Status::InvalidArgument},
        {"no width", 0, 16, rows_of(src), path, Status::InvalidArgument},
        {"no height", 16, 0, rows_of(src), path, Status::InvalidArgument},
        {"too wide", kMaxSide + 1, 1, rows_of(src), path, Status::InvalidArgument},
        {"no path", 16, 16, rows_of(src), "", Status::InvalidArgument},
        {"source fails", 16, 16, throws_at_five, path, Status::Failed},
        {"no folder", 16, 16, rows_of(src), "/nonexistent-folder/x.png", Status::Failed},
        {"device full", 16, 16, rows_of(src), "/dev/full", Status::Failed},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(save_png_rows(c.width, c.height, c.source, c.path), c.want) << c.name;
        // The same path is checked after every case, including those that write elsewhere, so a
        // file left by one case is reported under that case's name.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
    struct stat st;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    std::filesystem::remove_all(dir);
}

TEST(PngDecode, ConvertsEveryColourTypeToRgba)
{
    struct Case {
        const char *name;
        Bytes file;
        std::vector<Pixel> want;
    };
    // 16-bit grey with alpha: the high byte of each sample is kept.
    Bytes ga16 = {0x12, 0x34, 0xFF, 0xFF, 0xAB, 0xCD, 0x80, 0x00};
    // RGB with a colour key: (1, 2, 3) becomes transparent.
    Bytes rgb_key = {1, 2, 3, 9, 9, 9};
    // A tRNS chunk for RGB holds one 16-bit value per channel even when samples are 8 bits wide,
    // so the key (1, 2, 3) takes six bytes.
    Bytes trns_rgb = {0, 1, 0, 2, 0, 3};
    // Small samples are packed from the high bits down. 0xB0 is 1011 0000, so the grey pixels
    // start white, black, white, white, black. 0x1B is 00 01 10 11, which names palette entries 0
    // to 3 in order. The tRNS chunk there has three values for four colours, so entry 3 stays
    // opaque.
    std::vector<Case> cases = {
        {"grey 1-bit",
         test_support::png_file(8, 1, 1, 0, {{0xB0}}),
         {{0, 0, 255, 255, 255, 255}, {1, 0, 0, 0, 0, 255}, {2, 0, 255, 255, 255, 255}, {4, 0, 0, 0, 0, 255}}},
        {"palette 2-bit with transparency",
         test_support::png_file(4, 1, 2, 3, {{0x1B}},
                                {{"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
                                 {"tRNS", {255, 128, 0}}}),
         {{0, 0, 255, 0, 0, 255}, {1, 0, 0, 255, 0, 128}, {2, 0, 0, 0, 255, 0}, {3, 0, 255, 255, 255, 255}}},
        {"grey and alpha 16-bit",
         test_support::png_file(2, 1, 16, 4, {ga16}),
         {{0, 0, 0x12, 0x12, 0x12, 0xFF}, {1, 0, 0xAB, 0xAB, 0xAB, 0x80}}},
        {"rgb 8-bit with colour key",
         test_support::png_file(2, 1, 8, 2, {rgb_key}, {{"tRNS", trns_rgb}}),
         {{0, 0, 1, 2, 3, 0}, {1, 0, 9, 9, 9, 255}}},
        {"rgba 8-bit", test_support::png_file(1, 1, 8, 6, {{10, 20, 30, 40}}), {{0, 0, 10, 20, 30, 40}}},
    };
    for (const Case &c : cases) {
        Image img;
        std::string why;
        ASSERT_EQ(decode(c.file.data(), c.file.size(), img, &why), Status::Ok) << c.name << ": " << why;
        expect_pixels(img, c.want, c.name);
    }
}

TEST(PngDecode, InterlacedEqualsPlain)
{
    // Neither side is a multiple of 8, so several passes end in partial blocks, where a wrong pass
    // width or height would show.
    const uint32_t w = 13, h = 11;
    std::vector<Bytes> rows(h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rows[y].push_back(static_cast<uint8_t>(x * 17 + y * 5 + c * 60));
    // Both files hold the same rows, and the plain one serves as the reference. The interlaced
    // call passes 3 bytes a pixel to match 8-bit RGB.
    Bytes plain = test_support::png_file(w, h, 8, 2, rows);
    Bytes laced = test_support::png_file(w, h, 8, 2, rows, {}, true, 3);
    Image a, b;
    ASSERT_EQ(decode(plain.data(), plain.size(), a), Status::Ok);
    ASSERT_EQ(decode(laced.data(), laced.size(), b), Status::Ok);
    EXPECT_EQ(a.rgba, b.rgba);
}

TEST(JpegDecode, GreyCmykAndProgressiveFiles)
{
    const uint32_t w = 16, h = 8;
    Bytes grey(w * h);
    // The 128 samples climb from 0 to 254 in steps of 2, so nearly the whole grey range is tested.
    // The limit of 6 below allows for JPEG loss, while red and green must match each other
    // exactly.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<uint8_t>(i * 2);
    Image img;
    Bytes f = test_support::jpeg_file(w, h, 1, grey);
    ASSERT_EQ(decode(f.data(), f.size(), img), Status::Ok);
    for (size_t i = 0; i < grey.size(); ++i) {
        EXPECT_NEAR(img.rgba[i * 4], grey[i], 6);
        EXPECT_EQ(img.rgba[i * 4], img.rgba[i * 4 + 1]);
        EXPECT_EQ(img.rgba[i * 4 + 3], 255);
    }

    // Four-channel files carry an Adobe marker and store the inks inverted:
    // (255, 0, 0, 255) is no cyan, full magenta and yellow, no black: red.
    Bytes cmyk;
    for (uint32_t i = 0; i < w * h; ++i)
        cmyk.insert(cmyk.end(), {255, 0, 0, 255});
    f = test_support::jpeg_file(w, h, 4, cmyk);
    ASSERT_EQ(decode(f.data(), f.size(), img), Status::Ok);
    expect_pixels(img, {{5, 5, 255, 0, 0, 255}}, "cmyk");

    Image src = test_support::test_picture(48, 32, false);
    Bytes rgb;
    // The encoder takes three bytes a pixel here, so the alpha byte of each source pixel is left
    // out.
    for (size_t i = 0; i < src.rgba.size(); i += 4)
        rgb.insert(rgb.end(), {src.rgba[i], src.rgba[i + 1], src.rgba[i + 2]});
    f = test_support::jpeg_file(48, 32, 3, rgb, true);
    ASSERT_EQ(decode(f.data(), f.size(), img), Status::Ok);
    EXPECT_LT(test_support::compare(src, img).mean, 3.0);
    // A progressive file cut in half has lost scans: an error, not grey.
    Bytes half(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(f.size() / 2));
    EXPECT_NE(decode(half.data(), half.size(), img), Status::Ok);
}

TEST(BmpDecode, ConvertsEveryLayoutToRgba)
{
    // The wanted positions count from the top, while a positive height stores the bottom row
    // first; in the two-row 1-bit case the first stored row is therefore y = 1. Stored rows are
    // padded to four bytes: nine 1-bit pixels need two bytes and get two more.
    struct Case {
        const char *name;
        Bytes file;
        std::vector<Pixel> want;
    };
    // Colours are written as 0xRRGGBB and palette() reorders them. In the 16-bit cases 0x7C00 is
    // full red in 5-5-5 and 0x07E0 is full green in 5-6-5, both of which must widen to 255 and not
    // stop at 248 or 252.
    const uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
    // The 8-bit run-length case starts at the bottom row, y = 2: three of index 1, then the
    // literal 2, 1, 2 fills x = 3 to 5. The end of line leads to (0, 1), the move to (1, 0), and
    // one green pixel lands there. Skipped pixels take index 0, white. The core header has no
    // colour count, so its table must have all 256 entries: two real ones and 762 zero bytes make
    // 768.
    std::vector<Case> cases = {
        {"1-bit, 9 wide, bottom-up",
         bmp_file(concat({info_header(40, 9, 2, 1, 0), palette({0, kWhite})}),
                  {0x80, 0x80, 0, 0, /* bottom row */ 0x7F, 0x00, 0, 0}),
         {{0, 1, 255, 255, 255, 255}, {8, 1, 255, 255, 255, 255}, {1, 1, 0, 0, 0, 255}, {0, 0, 0, 0, 0, 255},
          {1, 0, 255, 255, 255, 255}, {8, 0, 0, 0, 0, 255}}},
        {"4-bit",
         bmp_file(concat({info_header(40, 3, 1, 4, 0, 3), palette({kRed, kGreen, kBlue})}), {0x01, 0x20, 0, 0}),
         {{0, 0, 255, 0, 0, 255}, {1, 0, 0, 255, 0, 255}, {2, 0, 0, 0, 255, 255}}},
        {"8-bit, index past the table is black",
         bmp_file(concat({info_header(40, 2, 1, 8, 0, 2), palette({kRed, kGreen})}), {1, 7, 0, 0}),
         {{0, 0, 0, 255, 0, 255}, {1, 0, 0, 0, 0, 255}}},
        {"16-bit 5-5-5", bmp_file(info_header(40, 2, 1, 16, 0), {0x00, 0x7C, 0x1F, 0x00}),
         {{0, 0, 255, 0, 0, 255}, {1, 0, 0, 0, 255, 255}}},
        {"16-bit 5-6-5 masks after the header",
         bmp_file(concat({info_header(40, 1, 1, 16, 3), {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}}),
                  {0xE0, 0x07, 0, 0}),
         {{0, 0, 0, 255, 0, 255}}},
        {"24-bit top-down",
         bmp_file(info_header(40, 1, -2, 24, 0), {0, 0, 255, 0, /* second row */ 255, 0, 0, 0}),
         {{0, 0, 255, 0, 0, 255}, {0, 1, 0, 0, 255, 255}}},
        {"32-bit plain: the fourth byte is unused", bmp_file(info_header(40, 1, 1, 32, 0), {10, 20, 30, 0}),
         {{0, 0, 30, 20, 10, 255}}},
        {"32-bit with an alpha mask",
         bmp_file(info_header(108, 1, 1, 32, 3, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}),
                  {10, 20, 30, 40}),
         {{0, 0, 30, 20, 10, 40}}},
        {"core header with three-byte table",
         bmp_file(concat({Bytes{12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 8, 0}, palette({kBlue, kRed}, 3), Bytes(762, 0)}),
                  {1, 0, 0, 0}),
         {{0, 0, 255, 0, 0, 255}, {1, 0, 0, 0, 255, 255}}},
        {"run-length 8-bit",
         bmp_file(concat({info_header(40, 6, 3, 8, 1, 3), palette({kWhite, kRed, kGreen})}),
                  {3, 1, 0, 3, 2, 1, 2, 0, /* literal 2,1,2 padded */
                   0, 0,                   /* end of line */
                   0, 2, 1, 1,             /* move right 1, up 1 */
                   1, 2, 0, 1}),           /* one green, end */
         {{0, 2, 255, 0, 0, 255}, {2, 2, 255, 0, 0, 255}, {3, 2, 0, 255, 0, 255}, {4, 2, 255, 0, 0, 255},
          {0, 1, 255, 255, 255, 255}, {1, 0, 0, 255, 0, 255}, {0, 0, 255, 255, 255, 255}}},
        {"run-length 4-bit",
         bmp_file(concat({info_header(40, 6, 1, 4, 2, 3), palette({kWhite, kRed, kBlue})}),
                  {3, 0x12, 0, 3, 0x20, 0x10, 0, 1}), /* run 1,2,1; literal 2,0,1; end */
         {{0, 0, 255, 0, 0, 255}, {1, 0, 0, 0, 255, 255}, {2, 0, 255, 0, 0, 255}, {3, 0, 0, 0, 255, 255},
          {4, 0, 255, 255, 255, 255}, {5, 0, 255, 0, 0, 255}}},
    };
    for (const Case &c : cases) {
        Image img;
        std::string why;
        // The ASSERT ends the test at the first file that fails to decode, since its pixels could
        // not be compared; the decoder's own reason is printed with the case name.
        ASSERT_EQ(decode(c.file.data(), c.file.size(), img, &why), Status::Ok) << c.name << ": " << why;
        expect_pixels(img, c.want, c.name);
    }
}

TEST(DibDecode, RowsFollowHeaderMasksAndTable)
{
    // Without a file header nothing states where the rows begin, so the decoder must work it out
    // from the header: byte 40 for plain 24-bit, 40 + 2 * 4 = 48 after a two-colour table, and 40
    // + 12 = 52 after three masks. In the last case the fourth byte, 10, belongs to no mask and
    // alpha must be 255.
    struct Case {
        const char *name;
        Bytes dib;
        std::vector<Pixel> want;
    } cases[] = {
        {"24-bit: rows right after the header", concat({info_header(40, 2, 1, 24, 0), {1, 2, 3, 4, 5, 6, 0, 0}}),
         {{0, 0, 3, 2, 1, 255}, {1, 0, 6, 5, 4, 255}}},
        {"8-bit with a two-colour table",
         concat({info_header(40, 2, 1, 8, 0, 2), palette({0x102030, 0x405060}), {1, 0, 0, 0}}),
         {{0, 0, 0x40, 0x50, 0x60, 255}, {1, 0, 0x10, 0x20, 0x30, 255}}},
        {"32-bit masks after a 40-byte header, red in the low byte",
         concat({info_header(40, 1, 1, 32, 3), {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0}, {7, 8, 9, 10}}),
         {{0, 0, 7, 8, 9, 255}}},
    };
    for (const Case &c : cases) {
        Image img;
        std::string why;
        ASSERT_EQ(decode_dib(c.dib.data(), c.dib.size(), img, &why), Status::Ok) << c.name << ": " << why;
        expect_pixels(img, c.want, c.name);
    }
    Image img;
    // Four 24-bit pixels take 12 bytes a row, so four rows need 48 bytes and only 10 follow the
    // header.
    Bytes short_rows = concat({info_header(40, 4, 4, 24, 0), Bytes(10, 0)});
    EXPECT_EQ(decode_dib(short_rows.data(), short_rows.size(), img), Status::Corrupt);
}

TEST(ImageHostile, HugeOrEmptyClaimsAreRefusedWithoutLargeAllocations)
{
    // Each case holds a function instead of the bytes, so a file is built when its turn comes and
    // can be made before the probe starts.
    struct Case {
        const char *name;
        std::function<Bytes()> make;
    } cases[] = {
        {"png 100000 x 100000", [] { return test_support::png_claiming(100000, 100000); }},
        {"png 20000 x 20000", [] { return test_support::png_claiming(20000, 20000); }},
        {"png 5000 x 5000 over 64 bytes of data", [] { return test_support::png_claiming(5000, 5000); }},
        {"png 0 x 10", [] { return test_support::png_claiming(0, 10); }},
        {"jpeg 60000 x 60000", [] { return jpeg_claiming(60000, 60000); }},
        {"jpeg 4000 x 4000 over 16 x 16 of data", [] { return jpeg_claiming(4000, 4000); }},
        {"jpeg 0 x 0", [] { return jpeg_claiming(0, 0); }},
        {"bmp 100000 x 100000", [] { return bmp_claiming(100000, 100000); }},
        {"bmp 5000 x 5000 without rows", [] { return bmp_claiming(5000, 5000); }},
        {"bmp height of int32 minimum", [] { return bmp_claiming(4, INT32_MIN); }},
        {"bmp width 0", [] { return bmp_claiming(0, 5); }},
    };
    for (const Case &c : cases) {
        Bytes file = c.make();
        Image img;
        Status st;
        {
            // The file already exists here and counts towards the baseline, so the growth comes
            // from decode. The inner scope ends the recording before the remaining checks run.
            test_support::AllocationProbe probe;
            st = decode(file.data(), file.size(), img);
            if (test_support::AllocationProbe::Available()) {
                // The limit is 16 MiB. Even the smallest of the large claims, 4000 x 4000, would
                // need 64,000,000 bytes as RGBA, so a decoder that reserved the full picture
                // before finding the data too short would fail here.
                EXPECT_LT(probe.PeakGrowth(), size_t(16) << 20) << c.name;
            }
        }
        EXPECT_NE(st, Status::Ok) << c.name;
        // A refusal must also leave no sides or pixels behind. This check and the status check run
        // in builds without the allocation hooks too.
        EXPECT_TRUE(img.empty()) << c.name;
    }
}

TEST(ImageHostile, TruncatedFilesFail)
{
    Image src = test_support::test_picture(32, 32, true);
    // The whole file is encoded once per format and then cut at a quarter, a half and three
    // quarters, so the loss falls at different depths of the data.
    for (Format f : {Format::Png, Format::Jpeg, Format::Bmp}) {
        Bytes whole;
        ASSERT_EQ(encode(src, f, whole), Status::Ok);
        for (size_t cut : {whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4}) {
            Image img;
            // The buffer still holds the complete file and only the length passed is shorter, so
            // the decoder has to go by that length. Missing data must give an error, not a partly
            // filled picture reported as Ok.
            EXPECT_NE(decode(whole.data(), cut, img), Status::Ok) << format_name(f) << " cut at " << cut;
        }
    }
}
