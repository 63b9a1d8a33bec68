// Image and thumbnail records: raw, run-length, JPEG and reference
// images, the alpha plane, thumbnails, and damaged sizes and data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/stream/image_records.h"
#include "tests/graphics/stream/record_test_util.h"

namespace {

/* The bytes of an image record after its compression byte. */
Bytes after_header(Bytes const &rec, int name_length = 0)
{
    // The sum follows the record's layout: opcode, three floats of position, format byte, an
    // optional length byte with the name, two 32-bit sizes and the compression byte. Without a
    // name that is 1 + 12 + 1 + 8 + 1 = 23. A caller with a named image must pass the name's
    // length, or the cut lands inside the sizes.
    size_t at = 1 + 12 + 1 + (name_length > 0 ? 1 + name_length : 0) + 8 + 1;
    return Bytes(rec.begin() + static_cast<long>(at), rec.end());
}

// Builds the head of a record by hand so that tests can state sizes and formats the writer would
// not produce. The opcode is left out, since read_record takes a body. Pixel data, with its 32-bit
// length first where the compression needs one, is for the caller to append.
Bytes image_body(int format, int width, int height, int compression)
{
    Bytes b;
    for (int i = 0; i < 3; ++i)
        putf(b, 0);
    put8(b, format);
    put32(b, width);
    put32(b, height);
    put8(b, compression);
    return b;
}

// Peak signal-to-noise ratio in decibels over n bytes; n must not be zero. A mean squared error of
// 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
double psnr(unsigned char const *a, unsigned char const *b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    double mse = sum / static_cast<double>(n);
    // Identical buffers have no error to divide by, so they answer 99, above the threshold the
    // JPEG test asks for.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// Compares the written record with one put together byte by byte, then reads it back, so an error
// made alike by writer and reader still shows.
TEST(ImageRecords, RawRgbAndNamedImages)
{
    Test_Toolkit tk;
    TK_Image image;
    unsigned char pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    image.SetFormat(TKO_Image_RGB);
    image.SetSize(2, 2);
    image.SetBytes(12, reinterpret_cast<char const *>(pixels));
    image.SetPosition(1, 2, 3);
    Bytes rec = write_record(tk, image);
    Bytes expected = bytes({'i'});
    putf(expected, 1);
    putf(expected, 2);
    putf(expected, 3);
    put8(expected, 0x02);
    put32(expected, 2);
    put32(expected, 2);
    put8(expected, 0x00);
    expected.insert(expected.end(), pixels, pixels + 12);
    // 1 opcode, 12 position, 1 format, 8 size, 1 compression and 12 pixel bytes make 35: raw data
    // carries no length of its own, its size follows from the format, width and height.
    ASSERT_EQ(rec.size(), 35u);
    EXPECT_EQ(rec, expected);
    TK_Image in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    EXPECT_EQ(Bytes(in.GetBytes(), in.GetBytes() + 12), Bytes(pixels, pixels + 12));
    EXPECT_FLOAT_EQ(in.GetPosition()[2], 3);

    TK_Image named;
    named.SetFormat(TKO_Image_RGB);
    named.SetSize(2, 2);
    named.SetBytes(12, reinterpret_cast<char const *>(pixels));
    named.SetName("logo");
    rec = write_record(tk, named);
    // The top bit of the format byte announces a name: 0x80 | 0x02 for rgb. A length byte and the
    // characters follow, ahead of the width and height, which is why the later fields of a named
    // image lie further on.
    EXPECT_EQ(rec[13], 0x82);
    EXPECT_EQ(rec[14], 4);
    EXPECT_EQ(std::string(rec.begin() + 15, rec.begin() + 19), "logo");
    TK_Image named_in;
    ASSERT_EQ(read_record(tk, named_in, body_of(rec), 3), TK_Normal);
    EXPECT_STREQ(named_in.GetName(), "logo");
}

// Each case gives the pixels and the exact coded bytes expected for them, and the record must also
// read back to the same pixels.
TEST(ImageRecords, RunLengthCode)
{
    struct Case {
        int width;
        int height;
        std::vector<unsigned char> pixels;
        int compression;   // as written
        Bytes data;        // after the compression byte
    };
    std::vector<Case> cases;
    cases.push_back({10, 10, std::vector<unsigned char>(100, 7), 1, {}});
    put32(cases.back().data, 2);
    // The control byte is signed. A value n above zero announces n literal bytes; zero or below
    // announces a run of 3 - n copies of the next byte. 0x9F is -97, so it stands for 100 pixels.
    put8(cases.back().data, 0x9F);
    put8(cases.back().data, 7);
    cases.push_back({133, 1, std::vector<unsigned char>(133, 9), 1, {}});
    put32(cases.back().data, 4);
    // 133 equal pixels are split into two runs: 0x83 is -125, giving 128, and 0xFE is -2, giving
    // the remaining 5.
    cases.back().data.insert(cases.back().data.end(), {0x83, 9, 0xFE, 9});
    // Four different pixels would grow when coded, to a control byte and a length on top of the
    // literals. The writer then falls back to raw: compression 0 and no length before the data.
    cases.push_back({2, 2, {1, 2, 3, 4}, 0, {1, 2, 3, 4}});
    // A literal stretch, a run, a literal stretch.
    std::vector<unsigned char> mixed = {1, 2, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 3};
    for (int i = 0; i < 100; ++i)
        mixed.push_back(static_cast<unsigned char>(i));
    cases.push_back({static_cast<int>(mixed.size()), 1, mixed, 1, {}});
    // The coded length, 107: control and two literals, control and run value, then control and 101
    // literals.
    put32(cases.back().data, 1 + 2 + 2 + 1 + 101);
    // 2 announces the literals 1 and 2, -7 a run of 3 + 7 = 10 fives, and 101 the closing
    // literals, which are the 3 and the hundred values added by the loop below.
    cases.back().data.insert(cases.back().data.end(), {2, 1, 2, static_cast<unsigned char>(-7), 5, 101, 3});
    for (int i = 0; i < 100; ++i)
        cases.back().data.push_back(static_cast<unsigned char>(i));
    for (auto const &c : cases) {
        Test_Toolkit tk;
        TK_Image image;
        image.SetFormat(TKO_Image_Mapped);
        image.SetSize(c.width, c.height);
        image.SetCompression(TKO_Compression_RLE);
        image.SetBytes(static_cast<int>(c.pixels.size()), reinterpret_cast<char const *>(c.pixels.data()));
        Bytes rec = write_record(tk, image);
        // Offset 22 holds the compression really used, which may differ from the one asked for in
        // SetCompression.
        EXPECT_EQ(rec[1 + 12 + 1 + 8], c.compression) << c.width;
        EXPECT_EQ(after_header(rec), c.data) << c.width;
        TK_Image in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), 2), TK_Normal);
        EXPECT_EQ(std::vector<unsigned char>(in.GetBytes(), in.GetBytes() + c.pixels.size()), c.pixels);
    }
}

// The picture holds four pixels, and each case breaks one rule of the decoder: literals or a run
// value missing from the data, a run (0x80 gives 131) or a second literal stretch (3 + 2) passing
// the picture's end, and data that ends after one pixel.
TEST(ImageRecords, DamagedRunLengthDataIsRefused)
{
    struct Case {
        Bytes data;
        char const *message;
    } const cases[] = {
        {bytes({0x05, 1}), "RLE literal data exhausted"},
        {bytes({0x00}), "RLE run data exhausted"},
        {bytes({0x80, 1}), "RLE run output overflow"},
        {bytes({0x03, 1, 2, 3, 0x02, 1, 2}), "RLE literal output overflow"},
        {bytes({0x01, 1}), "RLE did not fill image"},
    };
    for (auto const &c : cases) {
        Msg_Toolkit tk;
        Bytes body = image_body(TKO_Image_Mapped, 2, 2, TKO_Compression_RLE);
        // The stated length matches the bytes that follow, so the failure comes from decoding and
        // not from a short record.
        put32(body, static_cast<int>(c.data.size()));
        body.insert(body.end(), c.data.begin(), c.data.end());
        TK_Image in;
        EXPECT_EQ(read_record(tk, in, body), TK_Error) << c.message;
        EXPECT_EQ(tk.m_last, c.message);
    }
}

TEST(ImageRecords, JpegGradientKeepsItsQuality)
{
    Test_Toolkit tk;
    EXPECT_EQ(tk.GetJpegQuality(), 75);
    int const w = 64, h = 64;
    std::vector<unsigned char> pixels(3 * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The factors keep the largest values at 63 * 4 = 252 and 126 * 2 = 252, so no channel
            // wraps. A wrap would put a hard edge in the gradient and lower the JPEG quality
            // measured below.
            unsigned char *p = &pixels[3 * static_cast<size_t>(y * w + x)];
            p[0] = static_cast<unsigned char>(x * 4);
            p[1] = static_cast<unsigned char>(y * 4);
            p[2] = static_cast<unsigned char>((x + y) * 2);
        }
    TK_Image image;
    image.SetFormat(TKO_Image_RGB);
    image.SetSize(w, h);
    image.SetCompression(TKO_Compression_JPEG);
    image.SetBytes(static_cast<int>(pixels.size()), reinterpret_cast<char const *>(pixels.data()));
    Bytes rec = write_record(tk, image);
    EXPECT_LT(rec.size(), pixels.size());
    Bytes data = after_header(rec);
    ASSERT_GT(data.size(), 6u);
    // The first four bytes are the length of the JPEG data, so the JPEG itself starts at index 4.
    EXPECT_EQ(data[4], 0xFF); // the JPEG start marker
    EXPECT_EQ(data[5], 0xD8);
    TK_Image in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 100), TK_Normal);
    EXPECT_GE(psnr(in.GetBytes(), pixels.data(), pixels.size()), 30.0);

    // JPEG bytes handed in as they are: the header sets format and size.
    TK_Image packed;
    packed.SetBytes(static_cast<int>(data.size() - 4), reinterpret_cast<char const *>(data.data() + 4),
                    TKO_Compression_JPEG);
    EXPECT_EQ(packed.GetCompression(), TKO_Compression_JPEG);
    EXPECT_EQ(packed.GetFormat(), TKO_Image_RGB);
    EXPECT_EQ(packed.GetSize()[0], 64);
    EXPECT_EQ(packed.GetSize()[1], 64);
    // Equal records show that ready-made JPEG bytes are stored unchanged; packing them a second
    // time would be free to alter them.
    EXPECT_EQ(write_record(tk, packed), rec);
}

// Writes bgra images as JPEG for the first version that has alpha planes, 1340, and for the one
// before it. The alpha is either 255 throughout or one value per row: 16 pixels of 4 bytes make
// 64, so i / 64 * 30 runs from 0 to 210 over the 8 rows.
TEST(ImageRecords, AlphaPlanes)
{
    int const w = 16, h = 8;
    for (int target : {1340, 1339}) {
        for (bool varied : {false, true}) {
            Test_Toolkit tk;
            tk.SetTargetVersion(target);
            std::vector<unsigned char> pixels(4 * w * h);
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = i % 4 == 3 ? (varied ? static_cast<unsigned char>(i / 64 * 30) : 255)
                                       : static_cast<unsigned char>(128);
            TK_Image image;
            image.SetFormat(TKO_Image_BGRA);
            image.SetSize(w, h);
            image.SetCompression(TKO_Compression_JPEG);
            image.SetBytes(static_cast<int>(pixels.size()), reinterpret_cast<char const *>(pixels.data()));
            Bytes rec = write_record(tk, image);
            Bytes data = after_header(rec);
            if (target < 1340) {
                // JPEG was asked for, but an older target cannot take the alpha plane, so the
                // pixels go out raw in their own byte order.
                EXPECT_EQ(rec[1 + 12 + 1 + 8], 0);
                EXPECT_EQ(data, Bytes(pixels.begin(), pixels.end()));
            } else if (!varied) {
                EXPECT_EQ(rec[1 + 12 + 1 + 8], 2);
                // An alpha plane of one value shrinks to these two bytes at the very end of the
                // record, behind the JPEG.
                EXPECT_EQ(Bytes(data.end() - 2, data.end()), bytes({0x00, 0xFF}));
            }
            // The reading side is set to the version the record was written for, so both ends
            // agree on whether an alpha plane follows.
            set_file_version(tk, target);
            TK_Image in;
            ASSERT_EQ(read_record(tk, in, body_of(rec), 33), TK_Normal) << target << varied;
            for (size_t i = 3; i < pixels.size(); i += 4)
                ASSERT_EQ(in.GetBytes()[i], pixels[i]) << "alpha travels exactly, pixel " << i / 4;
            // Only the colour passes through the lossy JPEG, so it gets a tolerance while the
            // alpha above gets none.
            EXPECT_NEAR(in.GetBytes()[0], 128, 3);
        }
    }
}

TEST(ImageRecords, ReferenceReadsAsCheckerboard)
{
    Test_Toolkit tk;
    TK_Image image;
    image.SetFormat(TKO_Image_RGB);
    image.SetSize(24, 16);
    image.SetCompression(TKO_Compression_Reference);
    image.SetReference("textures/brick.png");
    Bytes rec = write_record(tk, image);
    Bytes data = after_header(rec);
    Bytes expected;
    // A reference is stored as a 16-bit count and its characters, with no terminator.
    put16(expected, 18);
    puts_(expected, "textures/brick.png");
    EXPECT_EQ(data, expected);
    TK_Image in;
    ASSERT_EQ(read_record(tk, in, body_of(rec)), TK_Normal);
    EXPECT_STREQ(in.GetReference(), "textures/brick.png");
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 24; ++c) {
            // Squares are 8 pixels wide and the top left one is dark. At row 0, column 8 the two
            // sides differ, giving white; at row 8, column 8 both are false, giving dark again.
            bool dark = (r < 8) == (c < 8 || c >= 16);
            ASSERT_EQ(in.GetBytes()[3 * (r * 24 + c)], dark ? 0 : 255) << r << "," << c;
        }
}

TEST(ImageRecords, ReferencePlaceholderIsBuiltOnceAndShared)
{
    // Every format, a size whose rows repeat the 16-row pattern more than
    // twice and end inside a square.
    struct Case {
        int format;
        int bpp;
        int alpha;  // the alpha byte of a pixel, -1 for none
    } const cases[] = {{TKO_Image_Mapped, 1, -1}, {TKO_Image_RGB, 3, -1}, {TKO_Image_RGBA, 4, 3},
                       {TKO_Image_BGRA, 4, 3},
                       {TKO_Image_ARGB, 4, 3}};  // written as rgba
    // 37 rows are two patterns of 16 and 5 rows more, and 41 columns are five squares and one
    // pixel, so an error in repeating rows or in cutting a square shows.
    int const width = 41, height = 37;
    for (auto const &c : cases) {
        // Held by pointer so that the toolkit can be destroyed while the records that read through
        // it live on.
        auto tk = std::make_unique<Test_Toolkit>();
        TK_Image image;
        image.SetFormat(c.format);
        image.SetSize(width, height);
        image.SetCompression(TKO_Compression_Reference);
        image.SetReference("far.png");
        Bytes rec = write_record(*tk, image);
        TK_Image first, second;
        ASSERT_EQ(read_record(*tk, first, body_of(rec)), TK_Normal) << c.format;
        ASSERT_EQ(read_record(*tk, second, body_of(rec)), TK_Normal) << c.format;
        // Const references select the GetBytes that leaves the shared pixels in place. Calling it
        // on first itself would select the writable overload, which gives the record a copy of its
        // own and would break the pointer comparison.
        TK_Image const &a = first, &b = second;
        EXPECT_EQ(a.GetBytes(), b.GetBytes()) << "one placeholder for both, " << c.format;
        // Two reads are charged as one placeholder: 41 * 37 * 3 = 4551 bytes for rgb, not twice
        // that.
        EXPECT_EQ(tk->GetExpanded(), uint64_t(width) * height * c.bpp) << c.format;
        tk.reset(); // the records keep their pixels
        for (int r = 0; r < height; ++r)
            for (int col = 0; col < width; ++col) {
                // Bit 3 of a coordinate changes every 8 pixels, so equal bits mean a dark square.
                bool dark = (r & 8) == (col & 8);
                unsigned char const *p = b.GetBytes() + (static_cast<size_t>(r) * width + col) * c.bpp;
                if (c.bpp == 1) {
                    // Mapped pixels are indices, with 1 for dark and 0 for light; the colour
                    // formats below use 0 for dark and 255 for light, and keep their alpha at 255
                    // in both.
                    ASSERT_EQ(p[0], dark ? 1 : 0) << r << "," << col;
                } else {
                    for (int k = 0; k < c.bpp; ++k)
                        ASSERT_EQ(p[k], k == c.alpha || !dark ? 255 : 0) << r << "," << col << " " << c.format;
                }
            }
        // Writable pixels are the record's own copy.
        unsigned char *own = first.GetBytes();
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, b.GetBytes());
        own[0] = 77;
        // After the copy the const view of first shows the new block, while second still sees the
        // shared pixels unchanged.
        EXPECT_EQ(a.GetBytes()[0], 77);
        EXPECT_EQ(b.GetBytes()[0], c.bpp == 1 ? 1 : 0);
    }
}

/* An argb image (alpha first) is written as rgba, raw and as a JPEG
 * colour plane beside its alpha plane, for this version and older ones
 * alike: every reader of the format takes it, and its pixels read back
 * with their alpha, only the alpha moved last. A stream that names argb
 * itself is refused as an unknown format. */
TEST(ImageRecords, ArgbImagesTravelAsRgbaWithTheirAlpha)
{
    auto argb_pixels = [](int w, int h) {
        std::vector<unsigned char> pixels(4 * static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char *p = pixels.data() + 4 * (static_cast<size_t>(y) * w + x);
                // Even the 7 x 5 picture reaches both extremes: pixel (0, 0) gives 0, and column
                // 6, row 3 gives 222 + 33 = 255.
                p[0] = static_cast<unsigned char>((x * 37 + y * 11) % 256);  // alpha, 0 and 255 among them
                p[1] = static_cast<unsigned char>(60 + x);                    // smooth colours for JPEG
                p[2] = static_cast<unsigned char>(40 + y);
                p[3] = static_cast<unsigned char>(200 - x);
            }
        return pixels;
    };
    struct Case {
        char const *name;
        int width, height, target, compression;
    } const cases[] = {
        {"raw", 7, 5, 1450, TKO_Compression_None},
        {"jpeg", 80, 72, 1450, TKO_Compression_JPEG},
        {"raw for an older version", 7, 5, 1339, TKO_Compression_None},
        {"jpeg for a version before alpha planes", 80, 72, 1339, TKO_Compression_JPEG},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> const pixels = argb_pixels(c.width, c.height);
        Test_Toolkit tk;
        tk.SetTargetVersion(c.target);
        TK_Image image;
        image.SetFormat(TKO_Image_ARGB);
        image.SetSize(c.width, c.height);
        image.SetCompression(c.compression);
        image.SetBytes(static_cast<int>(pixels.size()), reinterpret_cast<char const *>(pixels.data()));
        Bytes rec = write_record(tk, image);
        // Index 22, the compression byte, is the highest one looked at below.
        ASSERT_GT(rec.size(), 22u);
        EXPECT_EQ(rec[1 + 12], TKO_Image_RGBA);
        // Alpha planes travel from 1340; before, alpha images are raw.
        int const compression = c.target >= 1340 ? c.compression : TKO_Compression_None;
        EXPECT_EQ(rec[1 + 12 + 1 + 8], compression);

        set_file_version(tk, c.target);
        TK_Image in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), 33), TK_Normal);
        ASSERT_EQ(in.GetFormat(), TKO_Image_RGBA);
        int worst = 0;
        for (size_t p = 0; p < pixels.size(); p += 4) {
            // Alpha moves from byte 0 to byte 3 of a pixel, so each colour moves one place
            // forward: byte k of the source is compared with byte k - 1 of the result.
            ASSERT_EQ(in.GetBytes()[p + 3], pixels[p]) << "alpha travels exactly, pixel " << p / 4;
            for (int k = 1; k < 4; ++k)
                worst = std::max(worst, std::abs(int{in.GetBytes()[p + k - 1]} - int{pixels[p + k]}));
        }
        EXPECT_LE(worst, compression == TKO_Compression_JPEG ? 8 : 0);
    }

    Msg_Toolkit tk;
    Bytes body = image_body(TKO_Image_ARGB, 2, 1, TKO_Compression_None);
    // Two pixels of four bytes make the body complete, so only the format can be the reason for
    // the refusal.
    body.insert(body.end(), 8, 0x40);
    TK_Image in;
    EXPECT_EQ(read_record(tk, in, body), TK_Error);
    EXPECT_EQ(tk.m_last, "bad (perhaps uninitialized) image format");
}

// Each block spoils one number or the data behind it and expects the reader, or in the last block
// the writer, to fail; most also check the exact message.
TEST(ImageRecords, DamagedSizesAndForeignJpegsAreRefused)
{
    {
        Msg_Toolkit tk;
        TK_Image in;
        // The body ends at the compression byte, so the size must be refused before pixels are
        // awaited. 100000 * 100000 * 3 is 30 thousand million bytes, and the null pointer below
        // shows that no buffer was taken.
        EXPECT_EQ(read_record(tk, in, image_body(TKO_Image_RGB, 100000, 100000, 0)), TK_Error);
        EXPECT_EQ(tk.m_last, "bad Image size");
        EXPECT_EQ(in.GetBytes(), nullptr);
    }
    // A negative width, and one where 65536 * 65536 is 2^32, a product that would wrap to 0 in 32
    // bits and pass for a small picture.
    for (int w : {-1, 65536}) {
        Msg_Toolkit tk;
        TK_Image in;
        EXPECT_EQ(read_record(tk, in, image_body(TKO_Image_RGBA, w, 65536, 0)), TK_Error) << w;
    }
    {
        // A JPEG of 8 x 8 pixels in a record that says 4096 x 4096.
        Test_Toolkit writer;
        std::vector<unsigned char> pixels(3 * 64, 100);
        TK_Image small;
        small.SetFormat(TKO_Image_RGB);
        small.SetSize(8, 8);
        small.SetCompression(TKO_Compression_JPEG);
        small.SetBytes(3 * 64, reinterpret_cast<char const *>(pixels.data()));
        // This still begins with the 32-bit data length, so it is appended to the bodies below
        // without another put32.
        Bytes jpeg = after_header(write_record(writer, small));
        // One size above and one below the JPEG's own 8 x 8: a mismatch is refused in both
        // directions.
        for (int size : {4096, 7}) {
            Msg_Toolkit tk;
            Bytes body = image_body(TKO_Image_RGB, size, size, TKO_Compression_JPEG);
            body.insert(body.end(), jpeg.begin(), jpeg.end());
            TK_Image in;
            EXPECT_EQ(read_record(tk, in, body), TK_Error);
            EXPECT_EQ(tk.m_last, "JPEG image size differs from the record's");
        }
        Msg_Toolkit tk;
        Bytes body = image_body(TKO_Image_RGB, 8, 8, TKO_Compression_JPEG);
        // Length and picture size are valid here; the four bytes are simply no JPEG, so the
        // decoder itself has to fail.
        put32(body, 4);
        body.insert(body.end(), {1, 2, 3, 4});
        TK_Image in;
        EXPECT_EQ(read_record(tk, in, body), TK_Error);
        EXPECT_EQ(tk.m_last, "-- jpeg decompression failure");
    }
    {
        Msg_Toolkit tk;
        Bytes body = image_body(TKO_Image_RGB, 8, 8, TKO_Compression_JPEG);
        put32(body, -1);
        TK_Image in;
        EXPECT_EQ(read_record(tk, in, body), TK_Error);
        EXPECT_EQ(tk.m_last, "bad Image data size");
    }
    {
        Msg_Toolkit tk;
        TK_Image unset;
        TK_Status status = TK_Normal;
        // A failed write must hand back no bytes besides its error status.
        EXPECT_TRUE(write_record(tk, unset, &status).empty());
        EXPECT_EQ(status, TK_Error);
        EXPECT_EQ(tk.m_last, "bad (perhaps uninitialized) image format");
    }
}

TEST(ImageRecords, Thumbnails)
{
    Test_Toolkit tk;
    TK_Thumbnail t;
    std::vector<unsigned char> pixels(3 * 256 * 128);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    t.SetFormat(TKO_Thumbnail_RGB);
    t.SetSize(256, 128);
    t.SetBytes(static_cast<int>(pixels.size()), pixels.data());
    Bytes rec = write_record(tk, t);
    ASSERT_EQ(rec.size(), 4 + pixels.size());
    // Opcode, format, width and height take one byte each. 256 does not fit a byte and is stored
    // as 0; the reader turns 0 back into 256, as the size check below confirms.
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 4), bytes({0x14, 0x00, 0x00, 0x80}));
    TK_Thumbnail in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1000), TK_Normal);
    EXPECT_EQ(in.GetSize()[0], 256);
    EXPECT_EQ(in.GetSize()[1], 128);
    EXPECT_EQ(Bytes(in.GetBytes(), in.GetBytes() + pixels.size()), Bytes(pixels.begin(), pixels.end()));
    EXPECT_EQ(in.Execute(tk), TK_Normal);

    // Width 257 is past the largest a byte can stand for. Width 0 must be refused when writing,
    // since its byte would read back as 256. The last case has a valid size, so its format alone
    // is at fault.
    struct Case {
        int format;
        int width;
        char const *message;
    } const refused[] = {{0, 257, "invalid thumbnail size"},
                         {1, 0, "invalid thumbnail size"},
                         {2, 4, "invalid thumbnail format"}};
    for (auto const &c : refused) {
        Msg_Toolkit mtk;
        TK_Thumbnail bad;
        bad.SetFormat(c.format);
        bad.SetSize(c.width, 4);
        // Room for the widest case, 257 x 4 pixels at four bytes each, so a short buffer is not
        // what gets refused.
        bad.SetBytes(4 * 257 * 4);
        TK_Status status = TK_Normal;
        EXPECT_TRUE(write_record(mtk, bad, &status).empty());
        EXPECT_EQ(status, TK_Error);
        EXPECT_EQ(mtk.m_last, c.message);
    }
}
