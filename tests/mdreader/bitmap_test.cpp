// EBitmap: loading by content, saving by extension, and the exchange with
// the reader's EDbImage.
#include <gtest/gtest.h>

#include "../platform/image/image_fixtures.h"
#include "mdreader/EBitmap.h"
#include "mdreader/EFile.h"
#include "package_fixtures.h"
#include "platform/image/image.h"

using test_support::Bytes;
using test_support::encoded;
namespace img = platform::image;

TEST(EBitmapLoad, BytesDecodeByContentWhateverTheExtension)
{
    img::Image picture = test_support::test_picture(12, 7, true);
    // The extension passed is "png" for all three encodings, so a loader that believed it would
    // fail on the JPEG and BMP bytes. Only the size is compared, which also holds for lossy JPEG.
    for (img::Format f : {img::Format::Png, img::Format::Jpeg, img::Format::Bmp}) {
        Bytes bytes = encoded(picture, f);
        EBitmap bitmap;
        EXPECT_FALSE(bitmap.IsValid());
        ASSERT_TRUE(bitmap.LoadFromStream(bytes.data(), bytes.size(), EString("png"))) << img::format_name(f);
        EXPECT_EQ(bitmap.GetWidth(), 12u);
        EXPECT_EQ(bitmap.GetHeight(), 7u);
        ASSERT_NE(bitmap.GetGDIBitmap(), nullptr);
    }
    // A good image is loaded first, because on a new bitmap the checks after the failed load would
    // pass without anything having been cleared.
    EBitmap bitmap;
    Bytes png = encoded(picture, img::Format::Png);
    ASSERT_TRUE(bitmap.LoadFromStream(png.data(), png.size(), EString("png")));
    // A failed load leaves the bitmap empty, not holding the old image.
    Bytes junk = test_support::text_bytes("not an image at all");
    EXPECT_FALSE(bitmap.LoadFromStream(junk.data(), junk.size(), EString("png")));
    EXPECT_FALSE(bitmap.IsValid());
    EXPECT_EQ(bitmap.GetGDIBitmap(), nullptr);
    EXPECT_EQ(bitmap.GetWidth(), 0u);
    EXPECT_EQ(bitmap.GetTolvarImage(), nullptr);
}

TEST(EBitmapLoad, ResourcesByModuleAndSixteenBitNumber)
{
    platform::ModuleHandle module = platform::kNullModule;
    ASSERT_EQ(platform::resource_register_module("bitmap-resource-test", &module), platform::Status::Ok);
    img::Image picture = test_support::test_picture(9, 5, true);
    Bytes png = encoded(picture, img::Format::Png);
    Bytes junk = test_support::text_bytes("no picture here");
    ASSERT_EQ(platform::resource_add_bitmap(module, 101, png.data(), png.size()), platform::Status::Ok);
    // Registering accepts bytes that are no image. The error has to appear later, when the bitmap
    // tries to decode them.
    ASSERT_EQ(platform::resource_add_bitmap(module, 102, junk.data(), junk.size()), platform::Status::Ok);

    // The id 0x10000 + 101 is 65637, and its low 16 bits are 101 again, so it must find the same
    // picture. The last case uses an id that does exist, but under another module, so the module
    // has to take part in the lookup.
    struct Case {
        const char *what;
        platform::ModuleHandle module;
        unsigned int id;
        bool loads;
    } const cases[] = {
        {"a registered bitmap", module, 101, true},
        {"the id is a 16-bit number", module, 0x10000u + 101, true},
        {"id 0", module, 0, false},
        {"an unknown id", module, 103, false},
        {"bytes that are no image", module, 102, false},
        {"an unknown module", platform::kNullModule, 101, false},
    };
    for (const auto &c : cases) {
        EBitmap bitmap;
        // Each bitmap first holds a 3 by 3 picture. A successful load must replace it with the 9
        // by 5 one, and a failed load must not leave it visible.
        Bytes other = encoded(test_support::test_picture(3, 3, false), img::Format::Bmp);
        ASSERT_TRUE(bitmap.LoadFromStream(other.data(), other.size(), EString("bmp")));
        EXPECT_EQ(bitmap.LoadFromResource(c.module, c.id), c.loads) << c.what;
        EXPECT_EQ(bitmap.IsValid(), c.loads) << c.what << ": a failed load leaves the bitmap empty";
        if (c.loads) {
            EXPECT_EQ(bitmap.GetWidth(), 9u) << c.what;
            EXPECT_EQ(bitmap.GetHeight(), 5u) << c.what;
        }
    }
    EXPECT_EQ(platform::resource_add_bitmap(module, 104, nullptr, 0), platform::Status::InvalidArgument);
    EXPECT_EQ(platform::resource_unregister_module(module), platform::Status::Ok);
}

TEST(EBitmapLoad, FilesAndThePathGivenAtConstruction)
{
    test_support::ScratchDir dir;
    std::string path = dir.path("picture.png");
    img::Image picture = test_support::test_picture(5, 4, true);
    ASSERT_EQ(img::save_file(picture, img::Format::Png, path), platform::Status::Ok);

    // Giving the path is enough: the bitmap is valid without a separate load call. PNG is
    // lossless, so the pixels can be compared byte for byte.
    EBitmap bitmap{EString(path)};
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.GetGDIBitmap()->rgba, picture.rgba);
    EXPECT_EQ(bitmap.GetPathAndFile().GetAsSTLString(), path);
    EXPECT_EQ(bitmap.GetFileName().GetAsSTLString(), "picture.png");
    // The file name is what follows the last separator, with backslashes counted as separators
    // too, or the whole text if there is none. It comes from the path alone and needs no loadable
    // image.
    EXPECT_EQ(EBitmap(EString("c:\\x\\y\\z.bmp")).GetFileName().GetAsSTLString(), "z.bmp");
    EXPECT_EQ(EBitmap(EString("plain.bmp")).GetFileName().GetAsSTLString(), "plain.bmp");

    EBitmap missing{EString(dir.path("missing.png"))};
    EXPECT_FALSE(missing.IsValid());
    EXPECT_FALSE(missing.LoadFromFile(EString()));
}

TEST(EBitmapSave, TheExtensionChoosesTheEncoder)
{
    test_support::ScratchDir dir;
    img::Image picture = test_support::test_picture(9, 6, true);
    Bytes png = encoded(picture, img::Format::Png);
    EBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromStream(png.data(), png.size(), EString("png")));

    struct Case {
        const char *file;
        img::Format want; // Unknown: the save fails and writes nothing
    } cases[] = {
        {"a.png", img::Format::Png},    {"a.PNG", img::Format::Png},   {"a.bmp", img::Format::Bmp},
        {"a.dib", img::Format::Bmp},    {"a.jpg", img::Format::Jpeg},  {"a.JPEG", img::Format::Jpeg},
        {"a.jfif", img::Format::Jpeg},  {"a.gif", img::Format::Unknown}, {"a.tiff", img::Format::Unknown},
        // The extension is looked up as a piece of the encoders' lists: a
        // part of a listed extension matches, and no extension at all
        // matches the first encoder.
        {"a.jp", img::Format::Jpeg},    {"noext", img::Format::Bmp},
    };
    for (const Case &c : cases) {
        std::string path = dir.path(c.file);
        bool saved = bitmap.SaveToFile(EString(path));
        // The file is read before the result is judged, because a refused extension must also
        // leave nothing on disk; the check relies on read_file giving empty bytes for a file that
        // does not exist.
        Bytes written = test_support::read_file(path);
        if (c.want == img::Format::Unknown) {
            EXPECT_FALSE(saved) << c.file;
            EXPECT_TRUE(written.empty()) << c.file;
            continue;
        }
        ASSERT_TRUE(saved) << c.file;
        EXPECT_EQ(img::detect_format(written.data(), written.size()), c.want) << c.file;
        img::Image back;
        ASSERT_EQ(img::decode(written.data(), written.size(), back), platform::Status::Ok);
        // JPEG does not keep exact pixels, so its cases stop at the detected format and a
        // successful decode. PNG and BMP must give back every byte.
        if (c.want != img::Format::Jpeg) {
            EXPECT_EQ(back.rgba, picture.rgba) << c.file;
        }
    }

    Bytes stream;
    EXPECT_TRUE(bitmap.SaveToStream(stream, EString(".bmp")));
    EXPECT_EQ(img::detect_format(stream.data(), stream.size()), img::Format::Bmp);
    // The vector still holds the BMP from the call before. JPEG is detected at its start, so a
    // successful save replaces the bytes and does not append.
    EXPECT_TRUE(bitmap.SaveToStream(stream, EString("jpg")));
    EXPECT_EQ(img::detect_format(stream.data(), stream.size()), img::Format::Jpeg);
    // Streams differ from files here: a file name without an extension is saved with the first
    // encoder, but an empty extension for a stream is refused.
    EXPECT_FALSE(bitmap.SaveToStream(stream, EString("")));
    EXPECT_FALSE(bitmap.SaveToStream(stream, EString("gif")));

    EBitmap empty;
    EXPECT_FALSE(empty.SaveToFile(EString(dir.path("empty.png"))));
    EXPECT_FALSE(EFile(EString(dir.path("empty.png"))).Exists());
}

TEST(EBitmapSave, StreamsTakeTheEncoderOfATemporaryFileNamedForTheExtension)
{
    img::Image picture = test_support::test_picture(4, 3, true);
    Bytes png = encoded(picture, img::Format::Png);
    EBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromStream(png.data(), png.size(), EString("png")));

    // What follows the last dot decides: "x.y.jpeg" is saved as JPEG, while "png.gif" fails
    // because it ends in gif. Leading dots are harmless, but dots alone fail, and so does a slash
    // or backslash even before a known extension.
    struct Case {
        const char *extension;
        img::Format want; // Unknown: the save fails and the bytes stay as they were
    } cases[] = {
        {"png", img::Format::Png},      {".bmp", img::Format::Bmp},     {"..JPG", img::Format::Jpeg},
        {"a.png", img::Format::Png},    {"x.y.jpeg", img::Format::Jpeg}, {"gif", img::Format::Unknown},
        {"", img::Format::Unknown},     {"...", img::Format::Unknown},  {"png.gif", img::Format::Unknown},
        {"x/png", img::Format::Unknown}, {"x\\bmp", img::Format::Unknown},
    };
    for (const Case &c : cases) {
        Bytes out = test_support::text_bytes("previous");
        bool saved = bitmap.SaveToStream(out, EString(c.extension));
        if (c.want == img::Format::Unknown) {
            EXPECT_FALSE(saved) << c.extension;
            EXPECT_EQ(out, test_support::text_bytes("previous")) << c.extension;
            continue;
        }
        ASSERT_TRUE(saved) << c.extension;
        EXPECT_EQ(img::detect_format(out.data(), out.size()), c.want) << c.extension;
        img::Image back;
        ASSERT_EQ(img::decode(out.data(), out.size(), back), platform::Status::Ok) << c.extension;
        EXPECT_EQ(back.width, 4u);
        EXPECT_EQ(back.height, 3u);
        if (c.want != img::Format::Jpeg) {
            EXPECT_EQ(back.rgba, picture.rgba) << c.extension;
        }
    }
}

TEST(EBitmapExchange, ThreeByteImagesGetOpaqueAlphaAndCopyBackAsRgba)
{
    mdreader::EDbImage rgb;
    // The image has 3 * 2 pixels of 3 bytes, 18 in all, with values from 0 to 170, so no two bytes
    // are equal and a swapped channel or pixel would show.
    ASSERT_TRUE(rgb.SetSize(3, 2, EString("rgb"), 3 * 2 * 3));
    for (size_t i = 0; i < rgb.GetDataSize(); ++i)
        rgb.GetData()[i] = static_cast<uint8_t>(i * 10);
    EBitmap bitmap;
    bitmap.SetFromTolvarImage(rgb);
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.GetWidth(), 3u);

    mdreader::EDbImage out;
    bitmap.CopyIntoTolvarImage(out);
    EXPECT_EQ(out.GetFormat().GetAsSTLString(), "RGBA");
    ASSERT_EQ(out.GetDataSize(), 3u * 2 * 4);
    // Source pixels are 3 bytes apart and result pixels 4. For pixel 1, result byte 4 must equal
    // source byte 3, which is 30, and result byte 7 is the added alpha of 255.
    for (size_t p = 0; p < 6; ++p) {
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(out.GetData()[p * 4 + c], rgb.GetData()[p * 3 + c]);
        EXPECT_EQ(out.GetData()[p * 4 + 3], 255);
    }

    mdreader::EDbImage rgba;
    // The format is recognised in lower case and with further text after a comma.
    ASSERT_TRUE(rgba.SetSize(1, 1, EString("rgba,name=x"), 4));
    std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, rgba.GetData());
    bitmap.SetFromTolvarImage(rgba);
    mdreader::EDbImage *cached = bitmap.GetTolvarImage();
    ASSERT_NE(cached, nullptr);
    // A second call must return the same pointer, so the converted image is kept and not built
    // anew. Its bytes are those of the 1 by 1 image, so setting a new image also replaced the
    // earlier 3 by 2 one.
    EXPECT_EQ(cached, bitmap.GetTolvarImage());
    EXPECT_EQ(Bytes(cached->GetData(), cached->GetData() + 4), (Bytes{1, 2, 3, 4}));
}

TEST(EBitmapExchange, ImagesWithTooFewBytesLeaveTheBitmapEmpty)
{
    // A 4 by 4 image needs 64 bytes as RGBA and 48 as RGB, so 63 and 47 are each one short. The
    // last case claims 65535 * 65535 = 4294836225 pixels, more than a signed 32-bit number can
    // hold.
    struct Case {
        const char *name;
        int w, h;
        const char *format;
        size_t bytes;
    } cases[] = {
        {"rgba one byte short", 4, 4, "RGBA", 63},
        {"rgb one byte short", 4, 4, "RGB", 47},
        {"no pixels", 0, 4, "RGBA", 0},
        {"negative width", -2, 4, "RGBA", 64},
        {"beyond the pixel cap", 65535, 65535, "RGB", 16},
    };
    for (const Case &c : cases) {
        mdreader::EDbImage image;
        // SetSize accepts all of these, so EDbImage does not compare the dimensions with the byte
        // count. EBitmap has to do that before it copies pixels.
        ASSERT_TRUE(image.SetSize(c.w, c.h, EString(c.format), c.bytes));
        EBitmap bitmap;
        Bytes png = encoded(test_support::test_picture(2, 2, false), img::Format::Png);
        ASSERT_TRUE(bitmap.LoadFromStream(png.data(), png.size(), EString("png")));
        bitmap.SetFromTolvarImage(image);
        EXPECT_FALSE(bitmap.IsValid()) << c.name;
        EXPECT_EQ(bitmap.GetTolvarImage(), nullptr) << c.name;
    }
}

TEST(EBitmapLoad, DeviceIndependentBitmapsFindTheirRowsAfterTheHeader)
{
    Bytes dib = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
    dib.resize(40, 0);
    // Two pixels take 6 bytes, and bitmap rows are padded to a multiple of 4, hence 8. The
    // channels are stored as blue, green, red, so the loader has to swap them and add an alpha of
    // 255 to reach the RGBA values expected below.
    dib.insert(dib.end(), {0, 0, 255, 255, 0, 0, 0, 0}); // red, blue, padding
    EBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromWinBitmapInfo(dib.data(), dib.size()));
    const auto *px = bitmap.GetGDIBitmap();
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(Bytes(px->rgba.begin(), px->rgba.end()), (Bytes{255, 0, 0, 255, 0, 0, 255, 255}));
    // The full data has 40 + 8 = 48 bytes, so a length of 44 ends in the middle of the only row. A
    // null pointer must be refused even when the length given with it is not zero.
    EXPECT_FALSE(bitmap.LoadFromWinBitmapInfo(dib.data(), 44));
    EXPECT_FALSE(bitmap.LoadFromWinBitmapInfo(nullptr, 100));
}
