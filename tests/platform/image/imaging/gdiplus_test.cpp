// The imaging table loaded by name (GdiPlusApi) over our imaging library:
// loading, failing to load and the count of loads; a stand-in without an
// entry and a start-up that fails; bitmaps from files, good and bad;
// rectangles, handles and formats the entries refuse; and the stamp list's
// and picture chooser's pipeline drawn into GDI bitmaps, read by pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/image/imaging/GdiPlusApi.h"
#include "platform/resource/string_table.h"
#include "platform/ui/ui.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

/* A folder of this test process with its picture files. */
class Pictures {
public:
    Pictures()
    {
        // The process id in the folder name keeps two test processes running at once apart, so the
        // clean-up of one can't remove pictures the other still reads.
        dir_ = fs::temp_directory_path() / ("imaging-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // 50 x 50: red on the left half, half-transparent blue on the right,
        // fully transparent in the bottom 10 rows.
        image::Image img;
        img.width = img.height = 50;
        img.rgba.resize(50 * 50 * 4);
        for (uint32_t y = 0; y < 50; ++y)
            for (uint32_t x = 0; x < 50; ++x) {
                // Rows follow each other without padding, four bytes to a pixel in the order red,
                // green, blue, alpha. Pixel (25, 1), for example, starts at byte (1 * 50 + 25) * 4
                // = 300.
                uint8_t *p = &img.rgba[(y * 50 + x) * 4];
                // This test comes before the one on x, so rows 40 to 49 are transparent over their
                // full width and the red and blue halves end at row 39.
                if (y >= 40) {
                    p[0] = p[1] = p[2] = p[3] = 0;
                } else if (x < 25) {
                    p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
                } else {
                    p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 128;
                }
            }
        image::save_file(img, image::Format::Png, path("fifty.png"));
        std::vector<uint8_t> bytes;
        image::encode(img, image::Format::Png, bytes);
        // Half of a valid PNG: its opening signature is intact, so the format is recognised and
        // the failure comes later, in decoding. That is why its expected status differs from that
        // of a file of unknown format. The temporary stream closes at the end of the statement, so
        // the bytes are on disk before a test reads them.
        std::ofstream(path("truncated.png"), std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                                     std::streamsize(bytes.size() / 2));
        // Plain text under a .png name: the load has to judge a file by its content, and trusting
        // the extension would give another status.
        std::ofstream(path("notes.png")) << "these are notes, not a picture";
        std::ofstream(path("anim.gif"), std::ios::binary) << "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
        // The length is passed because this header contains zero bytes; built from the bare
        // literal, the string would end after its first three characters.
        std::ofstream(path("scan.tif"), std::ios::binary) << std::string("II*\0\x08\0\0\0", 8);
    }
    ~Pictures() { fs::remove_all(dir_); }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    std::u16string wide(const std::string &name) const { return utf8_to_utf16(path(name)); }

private:
    fs::path dir_;
};

// Built on the first call and shared by the tests of this process, then removed with its folder
// when the process exits. Tests read the same fifty.png, so one that changed it would upset those
// that run later.
Pictures &pictures()
{
    static Pictures p;
    return p;
}

// Checks that a test starts and ends with no library loaded. The name and the load count are
// reached through static functions and outlive a single test, while the table itself is new for
// each test because the framework builds a new fixture object every time.
class GdiPlus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Some tests set another library name and leave it set, so it is put back before a load
        // can pick it up.
        GdiPlusApi::SetLibraryName("");
        ASSERT_EQ(GdiPlusApi::LoadCount(), 0);
    }
    void TearDown() override
    {
        // Runs even when an ASSERT has left the test body early, so a table loaded by then is
        // still released. For a test that has already unloaded, or whose load failed, this call
        // changes nothing.
        api_.Unload();
        GdiPlusApi::SetLibraryName("");
        // Also catches a second table that a test loaded itself and forgot to unload, since the
        // count covers all tables together.
        EXPECT_EQ(GdiPlusApi::LoadCount(), 0);
    }
    GdiPlusApi api_;
};

TEST_F(GdiPlus, ALibraryNameThatResolvesToNothingFailsAndUnloadThenDoesNothing)
{
    GdiPlusApi::SetLibraryName("libNoSuchImaging.so");
    EXPECT_FALSE(api_.Load());
    EXPECT_EQ(api_.module, nullptr);
    EXPECT_EQ(GdiPlusApi::LoadCount(), 0);
    // Unload has to accept a table whose load failed, since TearDown calls it without knowing how
    // the load went. The count must stay at 0 and not drop to -1.
    api_.Unload();
    EXPECT_EQ(GdiPlusApi::LoadCount(), 0);
    EXPECT_EQ(api_.GdipCreateBitmapFromFile, nullptr);
}

TEST_F(GdiPlus, TwoTablesLoadTheLibraryTwiceAndReleaseItTwice)
{
    GdiPlusApi second;
    ASSERT_TRUE(api_.Load());
    ASSERT_TRUE(second.Load());
    // The count goes up once per loaded table, even though both name the same library: 0, 1, 2
    // here, then 1 after the second table unloads and 0 after the first. The differing tokens show
    // that each table made its own start-up.
    EXPECT_EQ(GdiPlusApi::LoadCount(), 2);
    EXPECT_NE(api_.token, second.token);
    second.Unload();
    EXPECT_EQ(GdiPlusApi::LoadCount(), 1);
    second.Unload(); // a second unload does nothing
    EXPECT_EQ(GdiPlusApi::LoadCount(), 1);
    // The first table still works after the second is gone.
    ImagingImage *img = nullptr;
    // The wide string is a temporary that lives until the end of the full statement, long enough
    // for the call; keeping its c_str() in a variable would leave a dangling pointer.
    EXPECT_EQ(api_.GdipCreateBitmapFromFile(pictures().wide("fifty.png").c_str(), &img), kImagingOk);
    EXPECT_EQ(api_.GdipDisposeImage(img), kImagingOk);
    api_.Unload();
    EXPECT_EQ(GdiPlusApi::LoadCount(), 0);
}

TEST_F(GdiPlus, AStandInWithoutTheCloneEntryIsRefusedAndReleased)
{
    // Here the library itself is found, unlike a name that resolves to nothing, so the load fails
    // part way. It then has to undo what it did: release the library, clear the module and clear
    // entries it had already filled, such as GdiplusStartup.
    GdiPlusApi::SetLibraryName("libNevraImagingNoClone.so");
    EXPECT_FALSE(api_.Load());
    EXPECT_EQ(GdiPlusApi::LoadCount(), 0);
    EXPECT_EQ(api_.module, nullptr);
    EXPECT_EQ(api_.GdiplusStartup, nullptr) << "no entry is left from the failed load";
}

TEST_F(GdiPlus, AStartUpThatFailsFailsTheLoad)
{
    // Set before Load, because the start-up call made during the load is what reads it. The
    // library and its entries are found in this case, and the failure comes from the last stage.
    api_.startupInput.version = 2; // a version the library refuses
    EXPECT_FALSE(api_.Load());
    EXPECT_EQ(GdiPlusApi::LoadCount(), 0);
    EXPECT_EQ(api_.module, nullptr);
    // The same table object is used for the second try, which shows that the failed start-up left
    // nothing behind that blocks a later load.
    api_.startupInput.version = 1;
    EXPECT_TRUE(api_.Load()) << "the table is usable again";
}

TEST_F(GdiPlus, AFiftyByFiftyPngIsFiftyByFifty)
{
    ASSERT_TRUE(api_.Load());
    ImagingImage *img = nullptr;
    ASSERT_EQ(api_.GdipCreateBitmapFromFile(pictures().wide("fifty.png").c_str(), &img), kImagingOk);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(api_.GdipGetImageWidth(img, &w), kImagingOk);
    EXPECT_EQ(api_.GdipGetImageHeight(img, &h), kImagingOk);
    EXPECT_EQ(w, 50u);
    EXPECT_EQ(h, 50u);
    float dpi = 0;
    EXPECT_EQ(api_.GdipGetImageHorizontalResolution(img, &dpi), kImagingOk);
    EXPECT_EQ(dpi, 96.0f) << "no resolution recorded";
    // Two different values, so that swapping the axes would show: the vertical reading must be
    // 150, not 300.
    EXPECT_EQ(api_.GdipBitmapSetResolution(img, 300, 150), kImagingOk);
    EXPECT_EQ(api_.GdipGetImageVerticalResolution(img, &dpi), kImagingOk);
    EXPECT_EQ(dpi, 150.0f);
    EXPECT_EQ(api_.GdipDisposeImage(img), kImagingOk);
}

TEST_F(GdiPlus, BadFilesAnswerAFailureAndNoImageAndTheTableStaysUsable)
{
    ASSERT_TRUE(api_.Load());
    struct Case {
        const char *file;
        ImagingStatus want;
    } const cases[] = {
        {"truncated.png", kImagingGenericError},
        {"notes.png", kImagingUnknownImageFormat},
        {"anim.gif", kImagingUnknownImageFormat},
        {"scan.tif", kImagingUnknownImageFormat},
        {"missing.png", kImagingFileNotFound},
    };
    for (const Case &c : cases) {
        // A non-null start value proves that the failing call itself writes null. Had img started
        // as null, a call that left it untouched would pass too.
        ImagingImage *img = reinterpret_cast<ImagingImage *>(uintptr_t(1));
        EXPECT_EQ(api_.GdipCreateBitmapFromFile(pictures().wide(c.file).c_str(), &img), c.want) << c.file;
        EXPECT_EQ(img, nullptr) << c.file;
        // A good file is loaded after every bad one, so a failure that damaged the library's state
        // is pinned to the file that caused it.
        ImagingImage *good = nullptr;
        EXPECT_EQ(api_.GdipLoadImageFromFile(pictures().wide("fifty.png").c_str(), &good), kImagingOk) << c.file;
        EXPECT_EQ(api_.GdipDisposeImage(good), kImagingOk);
    }
}

TEST_F(GdiPlus, RectanglesOutsideTheImageBadHandlesAndUnknownFormatsAreInvalidParameters)
{
    ASSERT_TRUE(api_.Load());
    ImagingImage *img = nullptr;
    ASSERT_EQ(api_.GdipCreateBitmapFromFile(pictures().wide("fifty.png").c_str(), &img), kImagingOk);
    ImagingBitmapData data;
    // In turn: a negative origin; one column too many; 45 + 6 = 51 columns although 45 + 5 = 50
    // rows just fit; an empty width; a negative height; and a sum that overflows. 0x7FFFFFF0 +
    // 0x20 is 0x80000010, negative as a signed 32-bit value, so a plain check of x + w against the
    // width would let it through.
    struct Rect {
        int32_t x, y, w, h;
    } const outside[] = {{-1, 0, 10, 10}, {0, 0, 51, 10}, {45, 45, 6, 5}, {0, 0, 0, 10}, {10, 10, 10, -1},
                         {0x7FFFFFF0, 0, 0x20, 1}};
    for (const Rect &r : outside) {
        ImagingRect rect{r.x, r.y, r.w, r.h};
        EXPECT_EQ(api_.GdipBitmapLockBits(img, &rect, kImagingLockRead, kImagingFormat32bppArgb, &data),
                  kImagingInvalidParameter)
            << r.x << "," << r.y << " " << r.w << "x" << r.h;
        // As with the file loads, a non-null start value shows that a refused clone clears the
        // caller's pointer.
        ImagingImage *clone = reinterpret_cast<ImagingImage *>(uintptr_t(1));
        EXPECT_EQ(api_.GdipCloneBitmapAreaI(r.x, r.y, r.w, r.h, kImagingFormat32bppArgb, img, &clone),
                  kImagingInvalidParameter);
        EXPECT_EQ(clone, nullptr);
    }
    ImagingImage *clone = nullptr;
    // The rectangle is the whole image and therefore valid, which leaves the pixel format as the
    // one reason to refuse.
    EXPECT_EQ(api_.GdipCloneBitmapAreaI(0, 0, 50, 50, 0x12345, img, &clone), kImagingInvalidParameter)
        << "a pixel format it does not know";
    EXPECT_EQ(api_.GdipBitmapLockBits(img, nullptr, kImagingLockRead, 0x12345, &data), kImagingInvalidParameter);
    uint32_t w;
    EXPECT_EQ(api_.GdipGetImageWidth(nullptr, &w), kImagingInvalidParameter);
    // The handle has to be looked up among the live images before it is used; reading through this
    // address would most likely crash the test.
    EXPECT_EQ(api_.GdipGetImageWidth(reinterpret_cast<ImagingImage *>(uintptr_t(0xDEAD0)), &w),
              kImagingInvalidParameter)
        << "a made-up handle is never followed";
    // A locked bitmap is busy; a second lock is the wrong state.
    ASSERT_EQ(api_.GdipBitmapLockBits(img, nullptr, kImagingLockRead, kImagingFormat32bppArgb, &data), kImagingOk);
    ImagingBitmapData again;
    EXPECT_EQ(api_.GdipBitmapLockBits(img, nullptr, kImagingLockRead, kImagingFormat32bppArgb, &again),
              kImagingWrongState);
    // A refused dispose must leave the image alive and still locked, because the unlock that
    // follows uses the same handle and has to succeed.
    EXPECT_EQ(api_.GdipDisposeImage(img), kImagingObjectBusy);
    EXPECT_EQ(api_.GdipBitmapUnlockBits(img, &data), kImagingOk);
    EXPECT_EQ(api_.GdipBitmapUnlockBits(img, &data), kImagingWrongState);
    EXPECT_EQ(api_.GdipDisposeImage(img), kImagingOk);
    // The variable still holds the old address. The handle must be recognised as released, both
    // here and in the second dispose, without reading the memory it pointed to.
    EXPECT_EQ(api_.GdipGetImageWidth(img, &w), kImagingInvalidParameter) << "a released image";
    EXPECT_EQ(api_.GdipDisposeImage(img), kImagingInvalidParameter);
    ImagingBrush *brush = nullptr;
    EXPECT_EQ(api_.GdipCreateHatchBrush(7, 0, 0, &brush), kImagingInvalidParameter) << "a hatch it does not draw";
}

TEST_F(GdiPlus, LockedPixelsReadAndWriteInEachFormat)
{
    ASSERT_TRUE(api_.Load());
    ImagingImage *img = nullptr;
    ASSERT_EQ(api_.GdipCreateBitmapFromFile(pictures().wide("fifty.png").c_str(), &img), kImagingOk);
    ImagingBitmapData data;
    // Columns 24 and 25 of the top row lie on either side of the colour border: x < 25 is red, and
    // from 25 on it is half-transparent blue.
    ImagingRect rect{24, 0, 2, 1};
    ASSERT_EQ(api_.GdipBitmapLockBits(img, &rect, kImagingLockRead | kImagingLockWrite, kImagingFormat32bppArgb, &data),
              kImagingOk);
    EXPECT_EQ(data.width, 2u);
    EXPECT_EQ(data.stride, 8);
    auto *p = static_cast<uint8_t *>(data.scan0);
    // Blue, green, red, alpha: the red pixel, then the half-transparent blue.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 128}));
    // Byte 0 is the blue of pixel 24. It is changed while the lock includes writing, and the next
    // lock, in another format, finds it as the leading 77. That pointer belongs to this lock, so p
    // is fetched again after each new one.
    p[0] = 77; // a write comes back on unlock
    ASSERT_EQ(api_.GdipBitmapUnlockBits(img, &data), kImagingOk);
    ASSERT_EQ(api_.GdipBitmapLockBits(img, &rect, kImagingLockRead, kImagingFormat24bppRgb, &data), kImagingOk);
    p = static_cast<uint8_t *>(data.scan0);
    // Two pixels of three bytes make 6, and the row is padded to the next multiple of four, 8.
    // Only the first 6 bytes are compared, as the last two are padding. Alpha is dropped without
    // blending, so the second pixel keeps its full blue of 255.
    EXPECT_EQ(data.stride, 8) << "6 bytes rounded up to 4";
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{77, 0, 255, 255, 0, 0}));
    ASSERT_EQ(api_.GdipBitmapUnlockBits(img, &data), kImagingOk);
    ASSERT_EQ(api_.GdipBitmapLockBits(img, &rect, kImagingLockRead, kImagingFormat32bppPArgb, &data), kImagingOk);
    p = static_cast<uint8_t *>(data.scan0);
    // Byte 4 is the blue of the second pixel: 255 * 128 / 255 = 128. The formats read before gave
    // 255 for it, since they don't multiply by alpha.
    EXPECT_EQ(p[4], 128) << "blue times alpha 128";
    ASSERT_EQ(api_.GdipBitmapUnlockBits(img, &data), kImagingOk);
    api_.GdipDisposeImage(img);
}

/* The pixel (x, y) of a GDI bitmap. */
ColorRef gdi_pixel(Handle bitmap, int32_t x, int32_t y)
{
    Handle dc = gdi::create_memory_dc(kNullHandle);
    Handle old = gdi::select_object(dc, bitmap);
    ColorRef c = gdi::get_pixel(dc, x, y);
    // The bitmap is taken out of the device context before that is deleted. GDI lets a bitmap be
    // selected into one memory context at a time, and the next call for the same bitmap makes a
    // new one.
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    return c;
}

// Writes the bitmap as a PNG into the current directory, for a person to look at; no check reads
// it. It makes a device context for every pixel, 2500 for a 50 x 50 bitmap, so it suits small
// pictures.
void save_gdi_png(Handle bitmap, const std::string &name)
{
    Size s;
    gdi::bitmap_size(bitmap, s);
    image::Image img;
    img.width = uint32_t(s.cx);
    img.height = uint32_t(s.cy);
    img.rgba.resize(size_t(s.cx) * s.cy * 4);
    for (int32_t y = 0; y < s.cy; ++y)
        for (int32_t x = 0; x < s.cx; ++x) {
            ColorRef c = gdi_pixel(bitmap, x, y);
            uint8_t *p = &img.rgba[(size_t(y) * s.cx + x) * 4];
            // A ColorRef carries no alpha, so the pixels are stored as opaque.
            p[0] = colorref_red(c), p[1] = colorref_green(c), p[2] = colorref_blue(c), p[3] = 255;
        }
    image::save_file(img, image::Format::Png, name + ".png");
}

TEST_F(GdiPlus, TheStampListsPictureComposedOnWhite)
{
    ASSERT_EQ(ui::select_backend(ui::Backend::Headless), Status::Ok);
    gdi::set_display_mode(gdi::DisplayMode::TrueColor);
    ASSERT_TRUE(api_.Load());
    ImagingImage *img = nullptr, *clone = nullptr;
    ASSERT_EQ(api_.GdipCreateBitmapFromFile(pictures().wide("fifty.png").c_str(), &img), kImagingOk);
    // The clone has to be taken before the fill. The graphics context draws into img itself, so
    // the white rectangle wipes out its pixels and the clone is then the one copy of the picture.
    ASSERT_EQ(api_.GdipCloneBitmapAreaI(0, 0, 50, 50, kImagingFormat32bppArgb, img, &clone), kImagingOk);
    ImagingGraphics *g = nullptr;
    ASSERT_EQ(api_.GdipGetImageGraphicsContext(img, &g), kImagingOk);
    ImagingBrush *white = nullptr;
    ASSERT_EQ(api_.GdipCreateSolidFill(0xFFFFFFFF, &white), kImagingOk);
    ASSERT_EQ(api_.GdipFillRectangle(g, white, 0, 0, 50, 50), kImagingOk);
    // By now img is entirely white, so drawing it onto itself leaves it white. The picture comes
    // back with the clone in the next step, blended once; a second blend would pull the blue
    // half's red and green below 127.
    ASSERT_EQ(api_.GdipDrawImage(g, img, 0, 0), kImagingOk);
    ASSERT_EQ(api_.GdipDrawImage(g, clone, 0, 0), kImagingOk);
    Handle hbm = kNullHandle;
    ASSERT_EQ(api_.GdipCreateHBITMAPFromBitmap(img, &hbm, 0xFFFFFFFF), kImagingOk);
    ASSERT_NE(hbm, kNullHandle);
    save_gdi_png(hbm, "stamp_on_white");
    // A ColorRef keeps red in its lowest byte, so 0x0000FF is red, while the brush colours above
    // are written with alpha in the highest byte and blue in the lowest.
    EXPECT_EQ(gdi_pixel(hbm, 5, 5), 0x0000FFu) << "red stays red";
    EXPECT_EQ(gdi_pixel(hbm, 5, 45), 0xFFFFFFu) << "the transparent rows are white";
    // Half-transparent blue over white: 255 - 128 * 255 / 255 of red and
    // green, that is 127, blue 255.
    EXPECT_EQ(gdi_pixel(hbm, 40, 5), make_colorref(127, 127, 255));
    // The GDI bitmap is a separate object owned by the caller, so it is released through gdi and
    // not through the imaging table.
    gdi::delete_object(hbm);
    api_.GdipDeleteGraphics(g);
    api_.GdipDisposeImage(clone);
    api_.GdipDisposeImage(img);
    // The brush is released by the shut-down (nothing deletes brushes).
}

TEST_F(GdiPlus, ThePreviewShowsACheckerboardThroughTransparentParts)
{
    ASSERT_EQ(ui::select_backend(ui::Backend::Headless), Status::Ok);
    ASSERT_TRUE(api_.Load());
    ImagingImage *img = nullptr;
    ASSERT_EQ(api_.GdipCreateBitmapFromFile(pictures().wide("fifty.png").c_str(), &img), kImagingOk);
    ImagingGraphics *g = nullptr;
    ImagingBrush *hatch = nullptr;
    ASSERT_EQ(api_.GdipGetImageGraphicsContext(img, &g), kImagingOk);
    // The first colour, white, fills the squares that start at the origin, and the second, grey,
    // fills those between.
    ASSERT_EQ(api_.GdipCreateHatchBrush(kImagingHatchLargeCheckerBoard, 0xFFFFFFFF, 0xFFC0C0C0, &hatch), kImagingOk);
    ImagingImage *clone = nullptr;
    ASSERT_EQ(api_.GdipCloneBitmapAreaI(0, 0, 50, 50, kImagingFormat32bppArgb, img, &clone), kImagingOk);
    ASSERT_EQ(api_.GdipFillRectangle(g, hatch, 0, 0, 50, 50), kImagingOk);
    ASSERT_EQ(api_.GdipDrawImage(g, clone, 0, 0), kImagingOk);
    Handle hbm = kNullHandle;
    ASSERT_EQ(api_.GdipCreateHBITMAPFromBitmap(img, &hbm, 0xFFFFFFFF), kImagingOk);
    save_gdi_png(hbm, "preview_checkerboard");
    // In the transparent rows the 4-pixel squares alternate, white first.
    EXPECT_EQ(gdi_pixel(hbm, 0, 40), 0xFFFFFFu);
    // A square is white when x / 4 + y / 4, in whole numbers, is even. (0, 40) gives 0 + 10,
    // white; (4, 40) gives 1 + 10, grey; (4, 44) gives 1 + 11, white; (3, 47) gives 0 + 11, grey.
    // The last point is also the final pixel of its square, which pins down the size of four.
    EXPECT_EQ(gdi_pixel(hbm, 4, 40), 0xC0C0C0u);
    EXPECT_EQ(gdi_pixel(hbm, 4, 44), 0xFFFFFFu);
    EXPECT_EQ(gdi_pixel(hbm, 3, 47), 0xC0C0C0u);
    EXPECT_EQ(gdi_pixel(hbm, 10, 10), 0x0000FFu) << "the picture covers the hatch";
    gdi::delete_object(hbm);
}

TEST_F(GdiPlus, BitmapsFromRowsDibsAndResourcesAndSavedWithAnEncoder)
{
    ASSERT_TRUE(api_.Load());
    // 2 x 1 rows: green, then half-transparent black.
    uint8_t rows[8] = {0, 255, 0, 255, 0, 0, 0, 128};
    ImagingImage *from_rows = nullptr;
    ASSERT_EQ(api_.GdipCreateBitmapFromScan0(2, 1, 8, kImagingFormat32bppArgb, rows, &from_rows), kImagingOk);
    ImagingImage *short_rows = reinterpret_cast<ImagingImage *>(uintptr_t(1));
    // Two pixels of four bytes need 8 bytes per row, so a stride of 4 would make the rows overlap.
    EXPECT_EQ(api_.GdipCreateBitmapFromScan0(2, 1, 4, kImagingFormat32bppArgb, rows, &short_rows),
              kImagingInvalidParameter)
        << "a stride shorter than a row";
    EXPECT_EQ(short_rows, nullptr);
    // A 2 x 2 bottom-up 24-bit DIB: blue, white / red, black.
    gdi::DibHeader hd;
    hd.width = 2;
    hd.height = 2;
    hd.bit_count = 24;
    uint8_t info[40];
    gdi::write_dib_header(hd, info);
    // Each row is 6 bytes of blue, green, red plus 2 of padding. The bottom row comes first in
    // memory: red, black; the top row, blue and white, starts at byte 8. Reading blue at the top
    // left therefore proves that the rows were turned over, and its alpha of 255 that 24-bit
    // pixels become opaque.
    uint8_t bits[16] = {0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    ImagingImage *dib = nullptr;
    ASSERT_EQ(api_.GdipCreateBitmapFromGdiDib(info, bits, &dib), kImagingOk);
    ImagingBitmapData data;
    ASSERT_EQ(api_.GdipBitmapLockBits(dib, nullptr, kImagingLockRead, kImagingFormat32bppArgb, &data), kImagingOk);
    auto *p = static_cast<uint8_t *>(data.scan0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{255, 0, 0, 255})) << "top left is blue";
    api_.GdipBitmapUnlockBits(dib, &data);
    // The same header and bits as before with one field changed, so the refusal can be due to
    // nothing but the bit depth.
    hd.bit_count = 7;
    gdi::write_dib_header(hd, info);
    ImagingImage *bad = nullptr;
    EXPECT_EQ(api_.GdipCreateBitmapFromGdiDib(info, bits, &bad), kImagingInvalidParameter);
    // A bitmap resource of a module, by id.
    ModuleHandle module = kNullModule;
    ASSERT_EQ(resource_register_module("imaging-test-module", &module), Status::Ok);
    std::ifstream in(pictures().path("fifty.png"), std::ios::binary);
    // The extra parentheses around the first argument are needed; without them the line would
    // declare a function instead of a vector.
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    resource_add_bitmap(module, 401, png.data(), png.size());
    ImagingImage *res = nullptr;
    // The number 401 travels as the pointer value itself, the usual way to pass a resource id
    // where a name is expected, so it must not be read as text. The next call names the same
    // resource by the string "#401".
    EXPECT_EQ(api_.GdipCreateBitmapFromResource(module, reinterpret_cast<const char16_t *>(uintptr_t(401)), &res),
              kImagingOk);
    ImagingImage *by_text = nullptr;
    EXPECT_EQ(api_.GdipCreateBitmapFromResource(module, u"#401", &by_text), kImagingOk);
    EXPECT_EQ(api_.GdipCreateBitmapFromResource(module, u"402", &bad), kImagingInvalidParameter);
    resource_unregister_module(module);
    // Saved as PNG through the encoder list, and read back.
    uint32_t count = 0, size = 0;
    // The buffer is sized by the byte count the library reports rather than by count times the
    // size of a record. png_codec later points into this buffer, so the buffer has to live until
    // the save is done.
    ASSERT_EQ(api_.GdipGetImageEncodersSize(&count, &size), kImagingOk);
    ASSERT_EQ(count, 3u);
    std::vector<uint8_t> buffer(size);
    auto *codecs = reinterpret_cast<ImagingCodecInfo *>(buffer.data());
    ASSERT_EQ(api_.GdipGetImageEncoders(count, size, codecs), kImagingOk);
    const ImagingCodecInfo *png_codec = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (std::u16string(codecs[i].mime_type) == u"image/png")
            png_codec = &codecs[i];
    ASSERT_NE(png_codec, nullptr);
    const std::u16string out = pictures().wide("saved.png");
    ASSERT_EQ(api_.GdipSaveImageToFile(from_rows, out.c_str(), &png_codec->clsid, nullptr), kImagingOk);
    ImagingImage *back = nullptr;
    ASSERT_EQ(api_.GdipCreateBitmapFromFile(out.c_str(), &back), kImagingOk);
    ASSERT_EQ(api_.GdipBitmapLockBits(back, nullptr, kImagingLockRead, kImagingFormat32bppArgb, &data), kImagingOk);
    p = static_cast<uint8_t *>(data.scan0);
    // All 8 bytes must return unchanged, including the alpha of 128 on the black pixel, so neither
    // the save nor the load may blend or drop transparency.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), std::vector<uint8_t>(rows, rows + 8));
    api_.GdipBitmapUnlockBits(back, &data);
}

/* A file's name is bytes: one that is not UTF-8 comes to the library as
 * platform::name_to_utf16 carries it and is read and written under those
 * very bytes; the same name in UTF-8 is another file. */
TEST_F(GdiPlus, AFileWhoseNameIsNotUtf8IsReadAndWrittenByItsBytes)
{
    ASSERT_TRUE(api_.Load());
    // The first name has a lone byte E9, which is not valid UTF-8; the second spells the same
    // letter correctly in two bytes. The third joins a byte that UTF-8 doesn't use, a continuation
    // byte without a start and a start byte without its continuation.
    std::string const names[] = {"caf\xE9.png", "caf\xC3\xA9.png", "\xFF\x80\xC3.png"};
    for (std::string const &name : names) {
        SCOPED_TRACE(printable_text(name));
        std::string const path = pictures().path(name);
        fs::copy_file(pictures().path("fifty.png"), path, fs::copy_options::overwrite_existing);
        std::u16string const wide = name_to_utf16(path);
        ImagingImage *img = nullptr;
        ASSERT_EQ(api_.GdipCreateBitmapFromFile(wide.c_str(), &img), kImagingOk);
        uint32_t width = 0;
        EXPECT_EQ(api_.GdipGetImageWidth(img, &width), kImagingOk);
        EXPECT_EQ(width, 50u);
        // The source goes away before the save, so the file found afterwards under this path must
        // have been written by the save and is not the copy made above.
        fs::remove(path);

        // Written back under the name: the file of those bytes, no other.
        uint32_t count = 0, size = 0;
        ASSERT_EQ(api_.GdipGetImageEncodersSize(&count, &size), kImagingOk);
        std::vector<uint8_t> buffer(size);
        auto *codecs = reinterpret_cast<ImagingCodecInfo *>(buffer.data());
        ASSERT_EQ(api_.GdipGetImageEncoders(count, size, codecs), kImagingOk);
        // Whichever encoder comes first will do here, because the test looks at the name of the
        // written file and not at its content.
        ASSERT_EQ(api_.GdipSaveImageToFile(img, wide.c_str(), &codecs[0].clsid, nullptr), kImagingOk);
        EXPECT_TRUE(fs::is_regular_file(fs::path(path)));
        std::vector<std::string> listed;
        for (fs::directory_entry const &e : fs::directory_iterator(fs::path(pictures().path(""))))
            listed.push_back(e.path().filename().string());
        // Names are compared byte by byte, so a file saved under the UTF-8 spelling would not
        // count as a match for the one with the lone E9.
        EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1);
        // No file under a name with the bytes replaced (U+FFFD).
        for (std::string const &n : listed)
            EXPECT_EQ(n.find("\xEF\xBF\xBD"), std::string::npos) << printable_text(n);
        api_.GdipDisposeImage(img);
        // Removed before the next round, so that the folder listing there shows what that round's
        // save created and no leftover from this one.
        fs::remove(path);
    }
}

} // namespace
