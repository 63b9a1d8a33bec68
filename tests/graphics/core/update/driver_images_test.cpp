/*
 * driver_images_test.cpp - the standard image actions and the device
 * images of texture definitions: sizes, reuse from the chain of derived
 * images, borders, conversions (mapped images through the colour map),
 * padding, alpha refills and the release of pixel copies a device holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../draw/draw_context_fixture.h"
#include "../recording_driver.h"
#include "attributes/textures.h"
#include "geometry/image.h"
#include "runtime/world.h"
#include "update/device_colors.h"
#include "update/display_lists.h"
#include "update/driver_images.h"

namespace {

struct rows_call {
    tt_dc_point first, second;
    int32_t column, format, stride;
    const void *const *rows;
    const void *image;
};
std::vector<rows_call> rows_calls;

void record_image(tt_net_rendition *, const tt_dc_point *first, const tt_dc_point *second, int32_t column,
                  int32_t format, int32_t stride, const void *const *rows, const void *, const void *,
                  const void *image)
{
    rows_calls.push_back({*first, *second, column, format, stride, rows, image});
}

/* A pixel value that tells its place: (row, column, row + column, 255). */
void fill_places(tt_image *image)
{
    for (int32_t i = 0; i < image->height; ++i)
        for (int32_t j = 0; j < image->width; ++j) {
            uint8_t *p = image->rows[i] + 4 * j;
            p[0] = static_cast<uint8_t>(i);
            p[1] = static_cast<uint8_t>(j);
            p[2] = static_cast<uint8_t>(i + j);
            p[3] = 255;
        }
}

int32_t chain_length(const tt_image *source)
{
    int32_t n = 0;
    for (const tt_image *x = source; x; x = x->next_derived)
        ++n;
    return n;
}

class DriverImagesTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        rows_calls.clear();
        display_->device.color_mode = COLOR_MODE_DIRECT;
        display_->own_actions.draw_dc_image = record_image;
    }
    void TearDown() override
    {
        for (tt_texture *t : textures_)
            release_reference(&t->header);
        DrawContextTest::TearDown();
    }

    /* A definition of a fresh RGBA source image of w x h whose pixels tell
     * their place. */
    tt_texture *texture_of(int32_t w, int32_t h, uint8_t interpolation = 0)
    {
        tt_texture *t = copy_texture_definition(nullptr);
        t->image = new_image_record(w, h, IMAGE_RGBA, nullptr);
        fill_places(t->image);
        t->interpolation = interpolation;
        textures_.push_back(t);
        return t;
    }

    std::vector<tt_texture *> textures_;
};

/* ---- the standard image actions ---- */

TEST_F(DriverImagesTest, TheStandardTableHoldsTheImageActions)
{
    const tt_driver_actions &standard = standard_driver_actions();
    EXPECT_EQ(standard.create_image, &default_create_image);
    EXPECT_EQ(standard.draw_image_rows, &default_draw_image_rows);
    EXPECT_EQ(standard.release_image, &default_release_image);
}

TEST_F(DriverImagesTest, CreateImageKeepsTheFormatAndBuildsTheBottomUpRows)
{
    tt_image *image = nullptr;
    intptr_t handle = 99;
    ASSERT_EQ(default_create_image(context_, 13, 4, IMAGE_BGRA, &image, &handle), -1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(image->format, IMAGE_BGRA);
    EXPECT_EQ(image->stride, 13 * 4);
    ASSERT_NE(image->flipped_rows, nullptr);
    EXPECT_EQ(image->flipped_rows[0], image->rows[3]);
    EXPECT_EQ(image->rows[2][7], 0);
    default_release_image(context_, image, handle);
}

TEST_F(DriverImagesTest, CreateImageRefusesSizesBelowOneAndBeyondTheLimits)
{
    const struct {
        int32_t w, h;
    } sizes[] = {{0, 5}, {5, 0}, {-3, 5}, {5, -1}, {IMAGE_SIDE_LIMIT + 1, 1}, {60000, 60000}};
    for (const auto &s : sizes) {
        tt_image *image = reinterpret_cast<tt_image *>(0x1);
        intptr_t handle = 5;
        EXPECT_EQ(default_create_image(context_, s.w, s.h, IMAGE_RGBA, &image, &handle), 0);
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(handle, 0);
    }
}

TEST_F(DriverImagesTest, DrawImageRowsHandsTheRowTableFromTheSourceRowOn)
{
    tt_image *image = nullptr;
    intptr_t handle = 0;
    ASSERT_EQ(default_create_image(context_, 8, 6, IMAGE_RGBA, &image, &handle), -1);
    const tt_dc_point first{10, 20, 0}, second{14, 18, 0};
    default_draw_image_rows(context_, &first, &second, image, 2, 3, handle);
    ASSERT_EQ(rows_calls.size(), 1u);
    EXPECT_EQ(rows_calls[0].rows, reinterpret_cast<const void *const *>(image->rows + 3));
    EXPECT_EQ(rows_calls[0].column, 2);
    EXPECT_EQ(rows_calls[0].format, IMAGE_RGBA);
    EXPECT_EQ(rows_calls[0].stride, 32);
    EXPECT_EQ(rows_calls[0].image, image);
    EXPECT_EQ(rows_calls[0].first.x, 10.0f);
    EXPECT_EQ(rows_calls[0].second.y, 18.0f);
    // A source row outside the image sends nothing.
    default_draw_image_rows(context_, &first, &second, image, 0, 6, handle);
    default_draw_image_rows(context_, &first, &second, image, 0, -1, handle);
    EXPECT_EQ(rows_calls.size(), 1u);
    default_release_image(context_, image, handle);
}

/* ---- device images ---- */

TEST_F(DriverImagesTest, PowerOfTwoRequestsGiveASquareWithinTheLimits)
{
    tt_texture *t = texture_of(300, 200);
    prepare_device_image(512, context_, t, DEVICE_IMAGE_POWER_OF_TWO | DEVICE_IMAGE_PIXELLESS, 512);
    tt_image *d = t->device_image;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width, 512);
    EXPECT_EQ(d->height, 512);
    EXPECT_EQ(d->format, IMAGE_RGBA);
    EXPECT_NE(d->image_flags & IMAGE_DEVICE_IMAGE, 0u);
    EXPECT_NE(d->image_flags & IMAGE_PLAIN_DEVICE_IMAGE, 0u);
    // Interpolation off: nearest source pixels.
    for (int32_t i : {0, 100, 511})
        for (int32_t j : {0, 257, 511}) {
            const uint8_t *p = d->rows[i] + 4 * j;
            EXPECT_EQ(p[0], static_cast<uint8_t>(i * 200 / 512));
            EXPECT_EQ(p[1], static_cast<uint8_t>(j * 300 / 512));
        }

    // Smaller limits bring the square down; a limit that is no power of
    // two is brought down to one.
    tt_texture *u = texture_of(300, 200);
    prepare_device_image(300, context_, u, DEVICE_IMAGE_POWER_OF_TWO, 300);
    ASSERT_NE(u->device_image, nullptr);
    EXPECT_EQ(u->device_image->width, 256);
    EXPECT_EQ(u->device_image->height, 256);
}

TEST_F(DriverImagesTest, CubicResizingFollowsTheInterpolationByte)
{
    tt_texture *nearest = texture_of(6, 6, 0);
    tt_texture *cubic = texture_of(6, 6, 1);
    prepare_device_image(0, context_, nearest, DEVICE_IMAGE_POWER_OF_TWO, 0);
    prepare_device_image(0, context_, cubic, DEVICE_IMAGE_POWER_OF_TWO, 0);
    ASSERT_NE(nearest->device_image, nullptr);
    ASSERT_NE(cubic->device_image, nullptr);
    // 6 -> 8: nearest repeats columns; cubic lands in between. Output
    // column 3 maps to source x = 3.5 * 6 / 8 - 0.5 = 2.125 under cubic.
    EXPECT_EQ(nearest->device_image->rows[0][4 * 3 + 1], 2);
    const uint8_t c = cubic->device_image->rows[0][4 * 3 + 1];
    // A linear ramp is kept by the cubic weights: 2.125, rounded.
    EXPECT_EQ(c, 2);
    const uint8_t c5 = cubic->device_image->rows[0][4 * 5 + 1];  // x = 3.625
    EXPECT_EQ(c5, 4);
    EXPECT_EQ(nearest->device_image->rows[0][4 * 5 + 1], 3);
}

TEST_F(DriverImagesTest, TheSameRequestTwiceBuildsNothing)
{
    tt_texture *t = texture_of(300, 200);
    const uint32_t request = DEVICE_IMAGE_POWER_OF_TWO | DEVICE_IMAGE_PIXELLESS;
    prepare_device_image(512, context_, t, request, 512);
    tt_image *first = t->device_image;
    const int32_t length = chain_length(t->image);
    const int32_t counted = _TOLVAR->non_opaque_images;
    prepare_device_image(512, context_, t, request, 512);
    EXPECT_EQ(t->device_image, first);
    EXPECT_EQ(chain_length(t->image), length);
    EXPECT_EQ(_TOLVAR->non_opaque_images, counted);
    // The chain and the definition hold the device image.
    EXPECT_EQ(first->geometry.header.reference_count, 2);
}

TEST_F(DriverImagesTest, ABorderRepeatsTheEdgePixels)
{
    tt_texture *t = texture_of(64, 64);
    prepare_device_image(0, context_, t, DEVICE_IMAGE_BORDER, 0);
    tt_image *d = t->device_image;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->width, 66);
    ASSERT_EQ(d->height, 66);
    EXPECT_NE(d->image_flags & IMAGE_BORDER, 0u);
    auto at = [&](int32_t i, int32_t j) { return std::vector<uint8_t>(d->rows[i] + 4 * j, d->rows[i] + 4 * j + 4); };
    auto source = [&](int32_t i, int32_t j) {
        return std::vector<uint8_t>(t->image->rows[i] + 4 * j, t->image->rows[i] + 4 * j + 4);
    };
    for (int32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(at(k + 1, 0), source(k, 0));
        EXPECT_EQ(at(k + 1, 65), source(k, 63));
        EXPECT_EQ(at(0, k + 1), source(0, k));
        EXPECT_EQ(at(65, k + 1), source(63, k));
        EXPECT_EQ(at(k + 1, k + 1), source(k, k));
    }
    EXPECT_EQ(at(0, 0), source(0, 0));
    EXPECT_EQ(at(65, 65), source(63, 63));
    EXPECT_EQ(at(0, 65), source(0, 63));

    // Asked again, the bordered image is found, not bordered twice.
    prepare_device_image(0, context_, t, DEVICE_IMAGE_BORDER, 0);
    EXPECT_EQ(t->device_image, d);
}

TEST_F(DriverImagesTest, AMappedImageTakesItsColoursFromTheColourMap)
{
    tt_image *mapped = new_image_record(3, 1, IMAGE_MAPPED, nullptr);
    const uint8_t indices[3] = {2, 0, 1};
    std::memcpy(mapped->rows[0], indices, 3);
    take(modify_window_rendition(context_));
    auto *map = static_cast<tt_color_map_rendition *>(pool_alloc_zeroed(sizeof(tt_color_map_rendition)));
    map->reference_count = 1;
    map->entry_count = 3;
    map->entries = static_cast<uint32_t *>(pool_alloc_zeroed(3 * sizeof(uint32_t)));
    // Direct-colour words: red in the third byte, blue in the first.
    map->entries[0] = 0x00FF0000u;
    map->entries[1] = 0x0000FF00u;
    map->entries[2] = 0x000000FFu;
    context_->window->color_map = map;

    tt_image *rgba = convert_image_to_rgba(mapped, context_);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->format, IMAGE_RGBA);
    const uint8_t expected[12] = {0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    EXPECT_EQ(std::memcmp(rgba->rows[0], expected, 12), 0);
    release_reference(&rgba->geometry.header);

    // An index beyond the map, or no map at all, gives no image.
    mapped->rows[0][1] = 3;
    EXPECT_EQ(convert_image_to_rgba(mapped, context_), nullptr);
    mapped->rows[0][1] = 0;
    EXPECT_EQ(convert_image_to_rgba(mapped, nullptr), nullptr);

    // As a texture source: the device image comes from the map.
    tt_texture *t = copy_texture_definition(nullptr);
    t->image = mapped;
    textures_.push_back(t);
    prepare_device_image(0, context_, t, 0, 0);
    ASSERT_NE(t->device_image, nullptr);
    EXPECT_EQ(t->device_image->rows[0][0], 0);
    EXPECT_EQ(t->device_image->rows[0][2], 255);  // index 2: blue
}

TEST_F(DriverImagesTest, ConversionsOfTheDirectFormats)
{
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    tt_image *a = new_image_record(nullptr, 0, 0, 0, 2, 1, IMAGE_RGB, 0, IMAGE_CREATE_BORROW, rgb);
    const uint8_t bgra[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    tt_image *b = new_image_record(nullptr, 0, 0, 0, 2, 1, IMAGE_BGRA, 0, IMAGE_CREATE_BORROW, bgra);
    tt_image *ra = convert_image_to_rgba(a, nullptr);
    tt_image *rb = convert_image_to_rgba(b, nullptr);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    const uint8_t ea[8] = {1, 2, 3, 255, 4, 5, 6, 255};
    const uint8_t eb[8] = {30, 20, 10, 255, 70, 60, 50, 255};  // not counted: opaque
    EXPECT_EQ(std::memcmp(ra->rows[0], ea, 8), 0);
    EXPECT_EQ(std::memcmp(rb->rows[0], eb, 8), 0);
    for (tt_image *i : {a, b, ra, rb})
        release_reference(&i->geometry.header);
}

TEST_F(DriverImagesTest, PaddingReadsAsZero)
{
    // Dirty pool blocks of the padded image's size first, so that a block
    // handed out again would show what it held.
    const size_t block = 4 * 4 * 4;
    std::vector<void *> dirty;
    for (int k = 0; k < 8; ++k) {
        void *p = pool_alloc(block);
        std::memset(p, 0xAB, block);
        dirty.push_back(p);
    }
    for (void *p : dirty)
        pool_free(block, p);

    tt_image *source = new_image_record(3, 2, IMAGE_RGBA, nullptr);
    fill_places(source);
    tt_image *padded = pad_image(source, 4, 4);
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(padded->width, 4);
    EXPECT_EQ(padded->height, 4);
    EXPECT_NE(padded->image_flags & IMAGE_PADDED, 0u);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) {
            const uint8_t *p = padded->rows[i] + 4 * j;
            if (i >= 2 && j < 3) {  // source row i - 2
                EXPECT_EQ(p[0], i - 2);
                EXPECT_EQ(p[1], j);
                EXPECT_EQ(p[3], 255);
            } else {
                EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << i << "," << j;
            }
        }
    release_reference(&padded->geometry.header);
    release_reference(&source->geometry.header);

    // Through a request: pad instead of scaling.
    tt_texture *t = texture_of(3, 2);
    prepare_device_image(0, context_, t, DEVICE_IMAGE_PAD, 0);
    ASSERT_NE(t->device_image, nullptr);
    EXPECT_EQ(t->device_image->width, 4);
    EXPECT_EQ(t->device_image->height, 4);
    EXPECT_EQ(t->device_image->rows[0][3], 0);
    EXPECT_EQ(t->device_image->rows[3][4 * 3 + 3], 0);
    EXPECT_EQ(t->device_image->rows[3][3], 255);
}

TEST_F(DriverImagesTest, GreyAndKeptAlphaAreBuiltOnAndAlphaRefillsOnlyChange)
{
    tt_texture *t = texture_of(4, 4);
    prepare_device_image(0, context_, t, DEVICE_IMAGE_GREY | DEVICE_IMAGE_KEEP_ALPHA, 0);
    tt_image *d = t->device_image;
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->image_flags & IMAGE_GREY, 0u);
    EXPECT_NE(d->image_flags & IMAGE_KEEP_ALPHA, 0u);
    const uint8_t *p = d->rows[2] + 4 * 3;  // (2, 3, 5): 0.625 + 1.5 + 0.9375
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);

    fill_image_alpha(d, 100);
    EXPECT_EQ(d->rows[1][4 * 1 + 3], 100);
    d->rows[1][4 * 1 + 3] = 7;
    fill_image_alpha(d, 100);  // already filled: nothing
    EXPECT_EQ(d->rows[1][4 * 1 + 3], 7);
    fill_image_alpha(d, 50);
    EXPECT_EQ(d->rows[1][4 * 1 + 3], 50);
}

TEST_F(DriverImagesTest, CopiesAreReleasedOnceTheDeviceHoldsTheTexture)
{
    recording_driver rec("rec");
    tt_driver *driver = rec.set_on("/a");
    ASSERT_NE(driver, nullptr);
    display_->driver = driver;

    tt_texture *t = texture_of(300, 200);
    const uint32_t request = DEVICE_IMAGE_POWER_OF_TWO | DEVICE_IMAGE_PIXELLESS;
    prepare_device_image(512, context_, t, request, 512);
    tt_image *d = t->device_image;
    ASSERT_NE(d, nullptr);
    // The device takes it: a usage record with a cache entry.
    int handle = 0;
    new_display_list(driver, &handle, 0, &d->usage);
    release_device_image_copies(t, context_);
    EXPECT_EQ(d->pixels, nullptr);
    EXPECT_EQ(d->rows, nullptr);
    EXPECT_NE(d->image_flags & IMAGE_PIXELS_RELEASED, 0u);

    // A pixel-less request finds it while its usage record holds an entry.
    prepare_device_image(512, context_, t, request, 512);
    EXPECT_EQ(t->device_image, d);

    // Once the entry is gone the stale record is removed on the way and a
    // fresh image is built.
    reinterpret_cast<tt_display_list *>(d->usage)->handle = nullptr;
    prepare_device_image(512, context_, t, request, 512);
    EXPECT_EQ(d->usage, nullptr);
    ASSERT_NE(t->device_image, nullptr);
    EXPECT_NE(t->device_image, d);
    EXPECT_NE(t->device_image->rows, nullptr);
    EXPECT_EQ(t->device_image->width, 512);
}

TEST_F(DriverImagesTest, CubicResizingKeepsTransparentEdgesUpToTheFirstOpaqueEdgePixel)
{
    tt_image *source = new_image_record(4, 4, IMAGE_RGBA, nullptr);
    fill_places(source);
    for (int32_t j = 0; j < 4; ++j)
        source->rows[0][4 * j + 3] = 0;  // the top row is transparent
    tt_image *out = resize_image(source, 8, 8, RESIZE_CUBIC);
    ASSERT_NE(out, nullptr);
    for (int32_t j = 0; j < 8; ++j)
        EXPECT_EQ(out->rows[0][4 * j + 3], 0) << j;
    // Row 1 still maps to the source's top row on both sides.
    EXPECT_EQ(out->rows[1][3], 0);
    EXPECT_EQ(out->rows[1][4 * 7 + 3], 0);
    // The first opaque edge pixel (row 2, left) ends the rule: from then on
    // the cubic alpha stands, which the opaque rows below make non-zero.
    EXPECT_NE(out->rows[2][3], 0);
    EXPECT_NE(out->rows[7][4 * 7 + 3], 0);
    // Nearest resizing knows no such rule.
    tt_image *nearest = resize_image(source, 8, 8, RESIZE_NEAREST);
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->rows[2][3], 255);
    for (tt_image *i : {source, out, nearest})
        release_reference(&i->geometry.header);
}

TEST_F(DriverImagesTest, AMipmapRequestMarksAFittingImageAndAPlainRequestCopiesItClean)
{
    tt_texture *t = texture_of(8, 8);
    tt_image *source = t->image;
    prepare_device_image(0, context_, t, DEVICE_IMAGE_MIPMAPS_3, 0);
    EXPECT_EQ(t->device_image, source);  // marked in place, nothing built
    EXPECT_NE(source->image_flags & IMAGE_MIPMAPS_3, 0u);
    EXPECT_EQ(source->next_derived, nullptr);

    prepare_device_image(0, context_, t, 0, 0);
    tt_image *plain = t->device_image;
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, source);
    EXPECT_EQ(plain->image_flags & (IMAGE_MIPMAPS_3 | IMAGE_MIPMAPS_7), 0u);
    EXPECT_NE(plain->image_flags & IMAGE_PLAIN_DEVICE_IMAGE, 0u);
    EXPECT_EQ(std::memcmp(plain->rows[5], source->rows[5], 8 * 4), 0);
}

TEST_F(DriverImagesTest, FreeingTheSourceLetsGoOfItsChain)
{
    tt_texture *t = texture_of(30, 20);
    prepare_device_image(0, context_, t, DEVICE_IMAGE_POWER_OF_TWO | DEVICE_IMAGE_BORDER, 0);
    tt_image *d = t->device_image;
    ASSERT_NE(d, nullptr);
    add_reference(&d->geometry.header);
    // The definition goes, then its source: the device image is held only
    // by this test, out of any chain.
    textures_.clear();
    release_reference(&t->header);
    EXPECT_EQ(d->geometry.header.reference_count, 1);
    EXPECT_EQ(d->previous_derived, nullptr);
    release_reference(&d->geometry.header);
}

} // namespace
