// The utility library's copy of a bitmap into the graphics library's image
// value: four bytes a pixel in the order red, green, blue, alpha, rows top
// to bottom, owned by the image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/image/image.h"
#include "platform/nevrautils/NevraUtils.h"

namespace {

TEST(TolvarImageCopy, ABitmapBecomesAnOwnedRgbaImage)
{
    // A 2 x 3 picture whose pixel (x, y) is (x, y, 100 + x + y, 255 - y).
    platform::image::Image picture;
    picture.width = 2;
    picture.height = 3;
    picture.rgba.resize(2 * 3 * 4);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            uint8_t *p = &picture.rgba[(y * 2 + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(100 + x + y);
            p[3] = static_cast<uint8_t>(255 - y);
        }
    const std::string path = std::filesystem::temp_directory_path() / "nevrautils_tolvar_image.png";
    ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, path), platform::Status::Ok);
    EDbImage image;
    {
        EBitmap bitmap{EString(path)};
        ASSERT_TRUE(bitmap.IsValid());
        CopyIntoTolvarImage(bitmap, image);
    }
    std::filesystem::remove(path);
    // The bitmap is gone: the image holds bytes of its own.
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_STREQ(image.GetFormat().GetAsUTF8(), "RGBA");
    ASSERT_NE(image.GetData(), nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            EColor const c = image.GetPixel(x, y);
            EXPECT_EQ(c.GetRed(), x);
            EXPECT_EQ(c.GetGreen(), y);
            EXPECT_EQ(c.GetBlue(), 100 + x + y);
            EXPECT_EQ(c.GetAlpha(), 255 - y);
        }
    // A bitmap without an image leaves the image as it was.
    EBitmap empty;
    CopyIntoTolvarImage(empty, image);
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetPixel(1, 2).GetBlue(), 103);
}

} // namespace
