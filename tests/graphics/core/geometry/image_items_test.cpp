// Images: the constructor's formats, modes and limits, the format text
// (formats, flags, names with texture options, sizes), the show entries
// whole and partial, moving, and the bottom-up row table.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/textures.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "geometry/image.h"
#include "geometry/image_items.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

using bytes = std::vector<uint8_t>;

// Every test gets a reset system with "/scene" open, inserts images there or builds records
// directly with new_image_record, and then looks at the result from two sides: the stored record,
// through image_of and stored, and the answers of the show calls. TearDown closes the segment
// before it resets the system.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        TC_Reset_System();
    }

    // Answers null for a key without an object, such as the -1 of a refused insertion, and for an
    // object of another type. Tests therefore assert the result before they read its fields.
    static tt_image *image_of(TC_Key key)
    {
        tt_object_header *object = find_internal_key_object(key);
        return object && object->type == TYPE_IMAGE ? reinterpret_cast<tt_image *>(object) : nullptr;
    }
    static bytes stored(const tt_image *image)
    {
        // Rows are read through the row table and not through pixels, which is null for a borrowed
        // image. Only width * bytes_per_pixel bytes are taken from each row, so padding between
        // rows stays out of the comparison.
        bytes out;
        for (int32_t row = 0; row < image->height; ++row)
            out.insert(out.end(), image->rows[row], image->rows[row] + image->width * image->bytes_per_pixel);
        return out;
    }
    static std::string text_of(TC_Key key)
    {
        char text[256] = "?";
        TC_Show_Image_Size(key, nullptr, nullptr, nullptr, text, nullptr, nullptr);
        return text;
    }
};

TEST_F(ImageTest, RgbIsStoredAsOpaqueRgbaAndShownBackAsRgb)
{
    const bytes pixels{10, 20, 30, 40, 50, 60};
    TC_Key key = TC_KInsert_Image(0, 0, 0, "rgb", 2, 1, pixels.data());
    tt_image *image = image_of(key);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, IMAGE_RGBA);
    // Each three-byte pixel gains an alpha of 255, which is why no pixel counts as translucent and
    // the flag stays clear. Showing the image drops that alpha again, because the image still
    // answers "rgb".
    EXPECT_EQ(stored(image), (bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    EXPECT_EQ(image->non_opaque_count, 0);
    EXPECT_EQ(image->image_flags & IMAGE_NOT_OPAQUE, 0u);
    bytes back(6, 0);
    char text[64] = "";
    int32_t width = 0, height = 0;
    TC_Show_Image(key, nullptr, nullptr, nullptr, text, &width, &height, back.data());
    EXPECT_EQ(back, pixels);
    EXPECT_STREQ(text, "rgb");
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
}

TEST_F(ImageTest, ArgbIsReorderedCountsItsTranslucentPixelsAndShowsBackUnchanged)
{
    const bytes pixels{0, 1, 2, 3, 4, 5, 6, 7};
    const int32_t before = _TOLVAR->non_opaque_images;
    TC_Key key = TC_KInsert_Image(0, 0, 0, "argb", 2, 1, pixels.data());
    tt_image *image = image_of(key);
    ASSERT_NE(image, nullptr);
    // Alpha moves from the first byte to the last: 0,1,2,3 becomes 1,2,3,0. The alphas are 0 and
    // 4, both below 255, so two pixels are counted, while the system-wide counter rises by one
    // because it counts images.
    EXPECT_EQ(stored(image), (bytes{1, 2, 3, 0, 5, 6, 7, 4}));
    EXPECT_EQ(image->non_opaque_count, 2);
    EXPECT_NE(image->image_flags & IMAGE_NOT_OPAQUE, 0u);
    EXPECT_EQ(_TOLVAR->non_opaque_images, before + 1);
    bytes back(8, 0);
    char text[64] = "?";
    TC_Show_Image(key, nullptr, nullptr, nullptr, text, nullptr, nullptr, back.data());
    EXPECT_EQ(back, pixels);
    EXPECT_STREQ(text, "argb");
}

// Covers texts with one format, two formats or none. A name alone or an empty text names no format
// and is refused, as is a text with an unknown word after a valid format. With "no data" the given
// pixels are ignored and the image is opaque black, 0,0,0,255. A plain "mapped" means the 8 bit
// kind and is shown with its size.
TEST_F(ImageTest, FormatTextsChooseTheFormatAndTheDataFlag)
{
    // Four bytes are enough for one pixel of the widest format in the table.
    const bytes pixels{9, 9, 9, 9};
    struct Case {
        const char *text;
        int32_t source_format;  // 0: nothing inserted
        bytes stored;
        const char *shown;  // the format text the image answers
    } cases[] = {
        {"rgb, rgba", IMAGE_RGBA, {9, 9, 9, 9}, "rgba"},
        {"rgba,no data", IMAGE_RGBA, {0, 0, 0, 255}, "rgba"},
        {"rgb", IMAGE_RGB, {9, 9, 9, 255}, "rgb"},
        {"mapped", IMAGE_MAPPED, {9}, "mapped 8"},
        {"mapped 8", IMAGE_MAPPED, {9}, "mapped 8"},
        {"mapped 16", IMAGE_MAPPED_16, {9, 9}, "mapped 16"},
        {"argb", IMAGE_ARGB, {9, 9, 9, 9}, "argb"},
        {"name=x", 0, {}, ""},
        {"", 0, {}, ""},
        {"rgba, sparkle", 0, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TC_Key key = TC_KInsert_Image(0, 0, 0, c.text, 1, 1, pixels.data());
        if (!c.source_format) {
            EXPECT_EQ(key, -1);
            continue;
        }
        tt_image *image = image_of(key);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->source_format, c.source_format);
        EXPECT_EQ(stored(image), c.stored);
        // The shown text names the format, so it inserts the same kind of
        // image again.
        char text[64] = "?";
        TC_Show_Image_Size(key, nullptr, nullptr, nullptr, text, nullptr, nullptr);
        EXPECT_STREQ(text, c.shown);
        tt_image *again = image_of(TC_KInsert_Image(0, 0, 0, text, 1, 1, pixels.data()));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->source_format, c.source_format);
    }
}

TEST_F(ImageTest, ANamedImageWithTextureOptionsDefinesItsTexture)
{
    const bytes pixels{1, 2, 3, 4};
    tt_segment *scene = find_one_segment("/scene");
    struct Case {
        const char *text;
        bool local;
    } cases[] = {
        {"rgba,name=brick,texture options=(tiling=repeat)", false},
        {"rgba,name=brick,texture options=(tiling=repeat),local", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TC_Key key = TC_KInsert_Image(0, 0, 0, c.text, 1, 1, pixels.data());
        tt_image *image = image_of(key);
        ASSERT_NE(image, nullptr);
        // Without "local" the texture is defined on the root segment; with it, on the segment that
        // was open at the insertion.
        tt_segment *home = c.local ? scene : _TOLVAR->root;
        tt_segment *other = c.local ? _TOLVAR->root : scene;
        tt_texture *texture = find_texture_name(home, "brick", 5);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->image, image);
        EXPECT_NE(texture->options & TEXTURE_TILING, 0u);
        // The first case leaves its "brick" on the root, so the second case can't expect the root
        // to be without one.
        if (!c.local) {
            EXPECT_EQ(find_texture_name(other, "brick", 5), nullptr);
        }
        char text[128] = "";
        TC_Show_Image_Size(key, nullptr, nullptr, nullptr, text, nullptr, nullptr);
        // The shown text keeps the format and the name; the texture options and "local" were used
        // up by the insertion and don't come back.
        EXPECT_STREQ(text, "rgba,name=brick");
    }
    // "no texture" keeps the name off any texture.
    TC_KInsert_Image(0, 0, 0, "rgba,name=wall,no texture", 1, 1, pixels.data());
    EXPECT_EQ(find_texture_name(_TOLVAR->root, "wall", 4), nullptr);
}

// Two equal sizes with the same unit are shown as one, so (3 oru, 3 oru) becomes 3 oru, while
// differing sizes keep the bracketed pair. A size without a unit is shown with a trailing space
// where the unit would stand.
TEST_F(ImageTest, SizesAreShownWithTheirUnits)
{
    const bytes pixels{1, 2, 3, 4};
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"rgba,size=(2 pixels,50 %)", "rgba,size=(2 pixels,50 %)"},
        {"rgba,size=3", "rgba,size=3 "},
        {"rgba,size=(3 oru, 3 oru)", "rgba,size=3 oru"},
        {"rgba,size=1.5 wsu", "rgba,size=1.5 wsu"},
        // Thirty digits come to 1e30 in single precision, the largest
        // size shown; it is shown as "1e+30", which must read again.
        {"rgb,size=" + std::string(29, '9') + "2", "rgb,size=1e+30 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TC_Key key = TC_KInsert_Image(0, 0, 0, c.text.c_str(), 1, 1, pixels.data());
        ASSERT_NE(key, -1);
        const std::string shown = text_of(key);
        EXPECT_EQ(shown, c.shown);
        // What is shown reads as the same format again.
        tt_image_options given{}, again{};
        EXPECT_EQ(parse_image_format(&again, shown.c_str()), parse_image_format(&given, c.text.c_str()));
        // Parsing may leave a counted name in the options, which the caller has to free for each
        // parsed struct.
        free_counted_text(&given.name);
        free_counted_text(&again.name);
    }
}

// A request is answered whole or not at all: columns 2 and 3 of a three-pixel row write nothing,
// although column 2 exists. For x0 = INT_MAX and nx = 2 a 32-bit sum would be -2147483647 and
// would look smaller than the width.
TEST_F(ImageTest, PartialQueriesStayInsideTheImage)
{
    const bytes pixels{10, 11, 12, 20, 21, 22, 30, 31, 32};
    TC_Key key = TC_KInsert_Image(0, 0, 0, "rgb", 3, 1, pixels.data());
    struct Case {
        int32_t x0, y0, nx, ny;
        bytes expected;  // empty: nothing written
    } cases[] = {
        {1, 0, 2, 1, {20, 21, 22, 30, 31, 32}},
        {0, 0, 1, 1, {10, 11, 12}},
        {2, 0, 2, 1, {}},
        {-1, 0, 1, 1, {}},
        {0, 0, 1, 2, {}},
        {1, 0, 0, 1, {}},
        // x0 + nx wraps round in 32 bits: still outside.
        {INT_MAX, 0, 2, 1, {}},
        {0, INT_MAX, 1, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.nx << "x" << c.ny);
        bytes out(16, 0xEE);
        TC_Show_Partial_Image(key, c.x0, c.y0, c.nx, c.ny, out.data());
        bytes expected = c.expected;
        // The expected bytes are filled up with the same 0xEE as the buffer, so the comparison
        // also catches a write past the requested pixels, or any write where none is expected.
        expected.resize(16, 0xEE);
        EXPECT_EQ(out, expected);
    }
}

TEST_F(ImageTest, PowerOfTwoSidesAreFlagged)
{
    struct Case {
        int32_t width, height;
        bool flagged;
    } cases[] = {{4, 8, true}, {4, 6, false}, {1, 1, true}, {3, 4, false}};
    // Both sides must be powers of two: 4x6 fails on its height and 3x4 on its width, while 1x1
    // passes.
    for (const Case &c : cases) {
        TC_Key key = TC_KInsert_Image(0, 0, 0, "rgba", c.width, c.height, nullptr);
        tt_image *image = image_of(key);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ((image->image_flags & IMAGE_POWER_OF_TWO) != 0, c.flagged) << c.width << "x" << c.height;
    }
}

TEST_F(ImageTest, MovingMarksOnlyARealMove)
{
    TC_Key key = TC_KInsert_Image(1, 2, 0, "rgba", 1, 1, nullptr);
    tt_image *image = image_of(key);
    ASSERT_NE(image, nullptr);
    tt_segment *scene = find_one_segment("/scene");
    // The change words are cleared by hand, so a bit seen later can only come from the move under
    // test.
    image->geometry.header.change_flags = 0;
    scene->header.change_flags = 0;
    TC_Move_Image(key, 1, 2, 0);
    EXPECT_EQ(image->geometry.header.change_flags, 0u);
    EXPECT_EQ(scene->header.change_flags, 0u);
    EXPECT_EQ(image->geometry.header.flags & GEOMETRY_OUT_OF_PLANE, 0);

    // Only z differs from the stored position. Leaving z = 0 also sets the out-of-plane bit on the
    // image and in the contents word of its segment.
    TC_Move_Image(key, 1, 2, 1);
    float x = 0, y = 0, z = 0;
    TC_Show_Image_Size(key, &x, &y, &z, nullptr, nullptr, nullptr);
    EXPECT_EQ(z, 1.0f);
    EXPECT_NE(image->geometry.header.flags & GEOMETRY_OUT_OF_PLANE, 0);
    EXPECT_NE(image->geometry.header.change_flags, 0u);
    // The mark may consist of several bits, and comparing with the whole mask requires all of
    // them.
    EXPECT_EQ(scene->header.change_flags & IMAGE_MARK_OWNER_MOVED, IMAGE_MARK_OWNER_MOVED);
    EXPECT_NE(scene->contains & CONTAINS_OUT_OF_PLANE, 0u);
}

// Sizes are computed in 64 bits and capped: an image whose block would
// pass the cap is refused before anything is allocated.
TEST_F(ImageTest, OversizedImagesAreRefused)
{
    // At 4 bytes a pixel this asks for 40,000,000,000 bytes, far beyond 32 bits. The next call has
    // 2^32 pixels, a count that would wrap to 0 in 32 bits.
    EXPECT_EQ(TC_KInsert_Image(0, 0, 0, "rgba", 100000, 100000, nullptr), -1);
    EXPECT_EQ(new_image_record(nullptr, 0, 0, 0, 65536, 65536, IMAGE_RGBA, 0, IMAGE_CREATE_COPY, nullptr), nullptr);
    // A stride that cannot hold a row, or whose rows pass the byte cap.
    EXPECT_EQ(new_image_record(nullptr, 0, 0, 0, 4, 4, IMAGE_RGBA, 15, IMAGE_CREATE_COPY, nullptr), nullptr);
    // Four RGBA pixels need 16 bytes, so the stride of 15 above is one short. Here the stride of
    // 32768 is wide enough, but 65536 such rows make 2^31 bytes.
    EXPECT_EQ(new_image_record(nullptr, 0, 0, 0, 4, 1 << 16, IMAGE_RGBA, 1 << 15, IMAGE_CREATE_COPY, nullptr),
              nullptr);
    EXPECT_EQ(new_image_record(nullptr, 0, 0, 0, 1, 1, 10, 0, IMAGE_CREATE_COPY, nullptr), nullptr);
    EXPECT_EQ(TC_KInsert_Image(0, 0, 0, "rgba", 0, 5, nullptr), -1);
}

// A pixel block the heap refuses makes no image, and the system goes on.
TEST_F(ImageTest, ABlockTheHeapRefusesInsertsNothing)
{
    // The image needs 200 * 200 * 4 = 160000 bytes, over the 100000 limit, while smaller requests
    // still reach malloc.
    const tt_heap_request previous =
        set_heap_request([](size_t size) -> void * { return size > 100000 ? nullptr : std::malloc(size); });
    const TC_Key refused = TC_KInsert_Image(0, 0, 0, "rgba", 200, 200, nullptr);
    // The former request function is put back before the checks, so the second insertion of the
    // same size can succeed.
    set_heap_request(previous);
    EXPECT_EQ(refused, -1);
    EXPECT_NE(TC_KInsert_Image(0, 0, 0, "rgba", 200, 200, nullptr), -1);
}

// A borrowed image keeps its BGRA order and has no pixel block of its own: its rows point into the
// caller's array, 8 bytes apart although a row uses only 4. A cleared image also keeps BGRA and is
// zero throughout, alpha included. A copied one is converted to RGBA.
TEST_F(ImageTest, DriverModesBorrowClearOrLeaveTheirPixels)
{
    uint8_t caller[2][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
    tt_image *made = nullptr;
    tt_image *borrowed =
        new_image_record(&made, 1, 2, 3, 1, 2, IMAGE_BGRA, 8, IMAGE_CREATE_BORROW, &caller[0][0]);
    ASSERT_NE(borrowed, nullptr);
    EXPECT_EQ(made, borrowed);
    EXPECT_EQ(borrowed->format, IMAGE_BGRA);
    EXPECT_EQ(borrowed->pixels, nullptr);
    EXPECT_EQ(borrowed->rows[1], &caller[1][0]);
    EXPECT_NE(borrowed->geometry.header.flags & OBJECT_COMPACT, 0);
    uint8_t **flipped = image_flipped_row_table(borrowed);
    ASSERT_NE(flipped, nullptr);
    EXPECT_EQ(flipped[0], &caller[1][0]);
    EXPECT_EQ(flipped[1], &caller[0][0]);
    // The flipped table is built once and kept with the image, so a second request answers the
    // same pointer.
    EXPECT_EQ(image_flipped_row_table(borrowed), flipped);
    release_reference(&borrowed->geometry.header);
    EXPECT_EQ(caller[1][7], 16);  // the caller's memory is untouched

    tt_image *cleared = new_image_record(nullptr, 0, 0, 0, 2, 1, IMAGE_BGRA, 0, IMAGE_CREATE_CLEAR, nullptr);
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared->format, IMAGE_BGRA);
    EXPECT_EQ(stored(cleared), bytes(8, 0));
    release_reference(&cleared->geometry.header);

    // BGRA copied into an owned block becomes RGBA.
    tt_image *copied = new_image_record(nullptr, 0, 0, 0, 2, 1, IMAGE_BGRA, 0, IMAGE_CREATE_COPY, &caller[0][0]);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->format, IMAGE_RGBA);
    // The first and third byte of each pixel change places: 1,2,3,4 becomes 3,2,1,4. The alphas 4
    // and 8 are both below 255, hence two non-opaque pixels.
    EXPECT_EQ(stored(copied), (bytes{3, 2, 1, 4, 7, 6, 5, 8}));
    EXPECT_EQ(copied->non_opaque_count, 2);
    release_reference(&copied->geometry.header);
}

// One comma leaves together with the texture options, the one after them if there is one and
// otherwise the one before, and a single space remains. In "rgba, texture options=(x), local" that
// space joins the two already there, giving three. Inner brackets are matched, so a=(b) stays
// whole. A missing closing bracket or a missing value means no split and two empty texts.
TEST(ImageFormatTextTest, TextureOptionsAreTakenOutAndTheRestCleaned)
{
    TC_Reset_System();
    struct Case {
        const char *text;
        bool split;
        const char *options, *remaining;
    } cases[] = {
        {"rgba,name=brick,texture options=(tiling=repeat)", true, "tiling=repeat", "rgba,name=brick "},
        {"texture options=(a=(b)),rgba", true, "a=(b)", " rgba"},
        {"rgba, texture options=(x), local", true, "x", "rgba,   local"},
        {"rgba, Texture Options = (x)", true, "x", "rgba  "},
        {"rgba, texture options=(x", false, "", ""},
        {"rgba, texture options", false, "", ""},
        {"rgba", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        tt_image_args args{};
        split_texture_options(&args, c.text);
        EXPECT_EQ(args.split, c.split);
        EXPECT_EQ(std::string(args.texture_options.text ? args.texture_options.text : ""), c.options);
        EXPECT_EQ(std::string(args.remaining.text ? args.remaining.text : ""), c.remaining);
        // Called for the cases without a split as well, where both texts may be null.
        free_image_insert_texts(&args);
    }
    tt_image_options options{};
    EXPECT_EQ(parse_image_format(&options, "argb, name=\"Stone\", size=(2 px, 7), local, no data"), IMAGE_ARGB);
    EXPECT_EQ(std::string(options.name.text, static_cast<size_t>(options.name.length)), "Stone");
    EXPECT_EQ(options.local, 1);
    EXPECT_EQ(options.data, 0);
    // -1 means that the text says nothing about textures, unlike the 0 that "no data" gives for
    // data.
    EXPECT_EQ(options.texture, -1);
    EXPECT_EQ(options.size_units[0], IMAGE_SIZE_PIXELS);
    EXPECT_EQ(options.size_units[1], IMAGE_SIZE_BARE);
    EXPECT_EQ(options.size_values[1], 7.0f);
    free_counted_text(&options.name);
    TC_Reset_System();
}

} // namespace
