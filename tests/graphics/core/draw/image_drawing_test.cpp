/*
 * image_drawing_test.cpp - the standard image and area-light actions:
 * where an image lands on the device and how the clip rectangle trims it,
 * which images take the textured path and with what, which images draw
 * nothing, the area light's fill, and the image size service that the
 * hidden-line capture asks.
 *
 * The context maps object coordinates straight to device pixels (the new
 * root's identity matrix, affine without depth), so an image's point is
 * its device position.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/hidden_lines.h"
#include "draw/image_drawing.h"
#include "../recording_driver.h"
#include "draw_context_fixture.h"
#include "geometry/image.h"
#include "update/device_colors.h"
#include "update/window_drawing.h"

namespace {

// One call of the device image action as record_image saw it. The corners are copied by value;
// rows and image stay plain pointers, used for comparing addresses, so a test can tell which row
// of the image the call started from.
struct image_call {
    tt_dc_point start, end;
    int32_t column;
    int32_t format;
    const void *const *rows;
    const void *image;
};
// These lists are global because the recorders are plain functions placed in action slots and have
// no fixture to write to. SetUp empties them before each test.
std::vector<image_call> image_calls;

// One call of the textured strip action, with the material and light state read out of the
// rendition while the call was running.
struct quad_call {
    int32_t count;
    std::vector<tt_dc_point> points;
    std::vector<float> planes, coordinates;
    int32_t width;
    // The flags argument exactly as the action received it.
    intptr_t flags;
    const tt_image *image;      // the source image of the only colour-list entry
    uint32_t item_flags;
    float diffuse[3];
    bool lights;                // a light list reached the quad
};
std::vector<quad_call> quad_calls;

// One call of the 3D polygon action. The colour, culling flag and ambient value are taken from the
// rendition handed to the action, which lets a test see what the light drawing changed in
// comparison with its own context_.
struct polygon_call {
    std::vector<float> points;
    uint32_t color;
    int32_t drawing_mode;
    uint32_t transform_flags;
    // True only for a list that has entries, so a missing list and an empty one both read as
    // unlit.
    bool has_light_entries;
    float ambient[3];
};
std::vector<polygon_call> polygon_calls;

// Stands in for draw_dc_image. The row length, the pattern and colour arguments and the rendition
// are left unrecorded, since the tests here look at placement, format and source only.
void record_image(tt_net_rendition *, const tt_dc_point *start, const tt_dc_point *end, int32_t column,
                  int32_t format, int32_t, const void *const *rows, const void *, const void *, const void *image)
{
    image_calls.push_back({*start, *end, column, format, rows, image});
}

// Stands in for the textured strip action. Copies the arrays by the strides of the call: four
// floats of plane per vertex and width floats of texture coordinate per vertex, so a quad of width
// 3 gives 16 and 12 floats.
void record_quad(tt_net_rendition *r, int32_t count, const tt_dc_point *points, const float *, const float *planes,
                 const float *coordinates, int32_t width, intptr_t flags)
{
    quad_call c{};
    c.count = count;
    c.points.assign(points, points + count);
    c.planes.assign(planes, planes + 4 * count);
    c.coordinates.assign(coordinates, coordinates + width * count);
    c.width = width;
    c.flags = flags;
    // The texture definition has to be read here: it is made for the one quad and released once
    // the drawing returns, so afterwards only the image pointer copied from it can still be
    // compared.
    const tt_material &m = r->face->front->material;
    if (m.diffuse_textures && m.diffuse_textures->definition)
        c.image = m.diffuse_textures->definition->image;
    c.item_flags = m.diffuse_textures ? m.diffuse_textures->flags : 0;
    std::memcpy(c.diffuse, m.diffuse, sizeof c.diffuse);
    c.lights = r->face->lights != nullptr;
    quad_calls.push_back(c);
}

// Stands in for draw_3d_polygon. A polygon's points are packed as x, y, z, hence three floats for
// each of point_count points.
void record_polygon(tt_net_rendition *r, tt_polygon *polygon)
{
    polygon_call c{};
    c.points.assign(polygon->line.points, polygon->line.points + 3 * polygon->line.point_count);
    c.color = r->face->front_color;
    c.drawing_mode = r->face->drawing_mode;
    c.transform_flags = r->transform->flags;
    c.has_light_entries = r->face->lights && r->face->lights->entries;
    std::memcpy(c.ambient, r->options->ambient, sizeof c.ambient);
    polygon_calls.push_back(c);
}

// Puts recorders into the three slots that image and area-light drawing end in, while the 3D
// actions under test stay as the base fixture set them. A test changes context_, draws, and then
// reads the global call lists.
class ImageDrawingTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        // The lists outlive a test, so calls left by the previous one would upset the size checks.
        image_calls.clear();
        quad_calls.clear();
        polygon_calls.clear();
        display_->device.color_mode = COLOR_MODE_DIRECT;
        display_->own_actions.draw_dc_image = record_image;
        display_->own_actions.draw_dc_textured_polytriangle = record_quad;
        display_->own_actions.draw_3d_polygon = record_polygon;
        // Wide enough that the 100 x 50 picture at (200, 300) is not trimmed unless a test sets a
        // narrower rectangle.
        clip(0, 1000, 0, 1000);
    }
    // Gives back the reference that each image was created with, before the base fixture takes
    // down the display and context.
    void TearDown() override
    {
        for (tt_image *image : images_)
            release_reference(&image->geometry.header);
        DrawContextTest::TearDown();
    }

    // Sets the device rectangle that trims drawing. The order is left, right, bottom, top, and the
    // edges are inclusive: with right at 230, column 230 is still drawn. The transform part is
    // passed through modify_transform_rendition first and the result taken as context_, so that
    // the write goes to a part meant for changing.
    void clip(int32_t left, int32_t right, int32_t bottom, int32_t top)
    {
        take(modify_transform_rendition(context_));
        const int32_t r[4] = {left, right, bottom, top};
        std::copy(r, r + 4, context_->transform->pixel_rectangle);
    }

    // Makes an image at (x, y, 0) and keeps it in images_ for TearDown to release; a test must not
    // release it itself. Tests that depend on pixel values write them through the rows afterwards.
    tt_image *image(float x, float y, int32_t width, int32_t height, int32_t format = IMAGE_RGBA)
    {
        tt_image *made = new_image_record(nullptr, x, y, 0.0f, width, height, format, 0, IMAGE_CREATE_COPY, nullptr);
        EXPECT_NE(made, nullptr);
        images_.push_back(made);
        return made;
    }

    // Goes through the display's current action table, as an update would, so the choice between
    // the direct and the textured path is part of what is tested.
    void draw(tt_image *i) { display_->actions->draw_3d_image(context_, &i->geometry.header); }

    std::vector<tt_image *> images_;
};

/* ---- the direct path ---- */

struct placement_case {
    // One clip rectangle with the corners expected from it. start is the top left pixel and end
    // the bottom right one, both inclusive, with y counted upwards. column and skipped_rows say
    // how much of the source is passed over at the left and at the top.
    const char *name;
    int32_t clip[4];        // left, right, bottom, top
    float start[2], end[2];
    int32_t column, skipped_rows;
};

// The point is the middle of the image: 100 x 50 at (200, 300) starts at x = 200 - 50 = 150 and y
// = 300 + 25 = 325, and ends at 150 + 99 = 249 and 325 - 49 = 276. Trimming on the left raises the
// column, trimming at the top moves the row pointer, and trimming on the right or at the bottom
// only moves the end corner.
TEST_F(ImageDrawingTest, AnImageAtItsPixelSizeLandsAtItsPlaceTrimmedByTheClipRectangle)
{
    const placement_case cases[] = {
        {"inside", {0, 1000, 0, 1000}, {150, 325}, {249, 276}, 0, 0},
        {"right edge at 230", {0, 230, 0, 1000}, {150, 325}, {230, 276}, 0, 0},
        {"top at 320", {0, 1000, 0, 320}, {150, 320}, {249, 276}, 0, 5},
        {"top row on the bottom row", {0, 1000, 325, 1000}, {150, 325}, {249, 325}, 0, 0},
        {"left at 160", {160, 1000, 0, 1000}, {160, 325}, {249, 276}, 10, 0},
        {"bottom at 300", {0, 1000, 300, 1000}, {150, 325}, {249, 300}, 0, 0},
    };
    tt_image *picture = image(200.0f, 300.0f, 100, 50);
    for (const placement_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the size check below counts this case's call alone.
        image_calls.clear();
        clip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        draw(picture);
        ASSERT_EQ(image_calls.size(), 1u);
        const image_call &call = image_calls[0];
        EXPECT_EQ(call.start.x, c.start[0]);
        EXPECT_EQ(call.start.y, c.start[1]);
        EXPECT_EQ(call.end.x, c.end[0]);
        EXPECT_EQ(call.end.y, c.end[1]);
        EXPECT_EQ(call.column, c.column);
        // Rows cut off at the top are skipped by advancing the row table, not by an argument. With
        // the top at 320 the rows at y = 325 to 321 are dropped, so the table starts at entry 5.
        EXPECT_EQ(call.rows, reinterpret_cast<const void *const *>(picture->rows + c.skipped_rows));
        EXPECT_EQ(call.format, IMAGE_RGBA);
        EXPECT_EQ(call.image, picture);
    }
    // Columns and rows passed: 81 with the right at 230; 45 with the top
    // at 320.
    clip(0, 230, 0, 320);
    // Both trims together: columns 150 to 230 make 81, and rows 320 down to 276 make 45. The added
    // 1 is there because both corners are drawn pixels.
    image_calls.clear();
    draw(picture);
    ASSERT_EQ(image_calls.size(), 1u);
    EXPECT_EQ(image_calls[0].end.x - image_calls[0].start.x + 1, 81.0f);
    EXPECT_EQ(image_calls[0].start.y - image_calls[0].end.y + 1, 45.0f);
    EXPECT_TRUE(quad_calls.empty());
}

// Each rectangle misses the image by exactly one pixel: the image covers columns 150 to 249 and
// rows 276 to 325, and the clips end at 149, begin at 250, begin at 326 and end at 275. An edge
// test that is off by one would let a call through.
TEST_F(ImageDrawingTest, AnImageWhollyOutsideTheClipRectangleDrawsNothing)
{
    const int32_t clips[][4] = {{0, 149, 0, 1000}, {250, 1000, 0, 1000}, {0, 1000, 326, 1000}, {0, 1000, 0, 275}};
    tt_image *picture = image(200.0f, 300.0f, 100, 50);
    for (const auto &c : clips) {
        clip(c[0], c[1], c[2], c[3]);
        draw(picture);
    }
    EXPECT_TRUE(image_calls.empty());
    EXPECT_TRUE(quad_calls.empty());
}

// 3.0e9 is beyond the largest 32-bit integer, 2147483647, and 1.0e38 is far beyond it though still
// a finite float. The position must therefore be rejected before it is turned into an integer
// pixel, because C++ leaves such a conversion undefined.
TEST_F(ImageDrawingTest, AnImageFarOffTheDeviceDrawsNothingInsteadOfWrappingAround)
{
    draw(image(3.0e9f, 300.0f, 100, 50));
    draw(image(-3.0e9f, 300.0f, 100, 50));
    draw(image(200.0f, 1.0e38f, 100, 50));
    EXPECT_TRUE(image_calls.empty());
}

/* ---- the textured path ---- */

TEST_F(ImageDrawingTest, ATintedImageIsDrawnAsATexturedQuadInTheTintColour)
{
    // The image is at its own pixel size and would otherwise go the direct way; the tint alone
    // sends it to the textured path.
    tt_image *picture = image(200.0f, 300.0f, 100, 50);
    take(modify_geometry_rendition(context_));
    const float tint[3] = {1.0f, 0.5f, 0.25f};
    std::memcpy(context_->geometry->image_tint, tint, sizeof tint);
    take(modify_transform_rendition(context_));
    // The quad is placed at half the maximum depth, so 10 here gives the z of 5 expected in the
    // corners below.
    context_->transform->maximum_depth = 10.0f;
    // Taken before drawing, to show at the end that the temporary texture definition gave back the
    // reference it held on the image.
    const int32_t references = picture->geometry.header.reference_count;
    draw(picture);

    EXPECT_TRUE(image_calls.empty());
    ASSERT_EQ(quad_calls.size(), 1u);
    const quad_call &q = quad_calls[0];
    EXPECT_EQ(q.count, 4);
    EXPECT_EQ(q.width, 3);
    EXPECT_EQ(q.flags, 19);
    EXPECT_EQ(q.image, picture);
    // Only these two bits are required; other flags of the entry may be set without failing the
    // test.
    EXPECT_EQ(q.item_flags & 0x9u, 0x9u);
    // The tint arrives as the material's diffuse colour, and no light list is passed along with
    // it.
    EXPECT_EQ(q.diffuse[0], 1.0f);
    EXPECT_EQ(q.diffuse[1], 0.5f);
    EXPECT_EQ(q.diffuse[2], 0.25f);
    EXPECT_FALSE(q.lights);
    // Corners centred on the image's point, half the maximum depth deep.
    const tt_dc_point corners[4] = {{150, 275, 5}, {150, 325, 5}, {250, 275, 5}, {250, 325, 5}};
    // Three floats per vertex, in the order of the corners: bottom left (0, 0), top left (0, 1),
    // bottom right (1, 0), top right (1, 1), each with a third value of 0. That is the zigzag
    // order of a strip of two triangles. The corners lie at 150 and 250, not 249, since a quad is
    // bounded by edges and not by its last pixel.
    const float uv[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q.points[k].x, corners[k].x);
        EXPECT_EQ(q.points[k].y, corners[k].y);
        EXPECT_EQ(q.points[k].z, corners[k].z);
        // The third plane component of each vertex is its normal's z, so the quad's normals point
        // towards negative z.
        EXPECT_EQ(q.planes[4 * k + 2], -1.0f);
    }
    EXPECT_EQ(q.coordinates, std::vector<float>(uv, uv + 12));
    // The definition made for the quad is gone with its reference.
    EXPECT_EQ(picture->geometry.header.reference_count, references);
}

// With the same unit on both sides the height is worked out from the width: 200 wide for a 100 x
// 50 image gives 200 * 50 / 100 = 100, whatever the second value says. The image scale is then
// tried on a second image that has no size of its own set.
TEST_F(ImageDrawingTest, EqualUnitsKeepTheImagesProportionsAndImageScaleScales)
{
    tt_image *picture = image(200.0f, 300.0f, 100, 50);
    picture->size_values[0] = 200.0f;
    picture->size_values[1] = 7.0f;  // ignored: the height follows the width
    picture->size_units[0] = picture->size_units[1] = IMAGE_SIZE_PIXELS;
    int32_t w = 0, h = 0;
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(image_display_size(&picture->geometry.header, context_, &w, &h, &x, &y, &z));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(x, 200.0f);
    EXPECT_EQ(y, 300.0f);

    // At another size the image becomes a texture.
    draw(picture);
    EXPECT_TRUE(image_calls.empty());
    ASSERT_EQ(quad_calls.size(), 1u);
    // Centred on (200, 300), a 200 x 100 quad reaches from x = 200 - 100 = 100 to the top edge at
    // y = 300 + 50 = 350. Point 0 is the bottom left corner and point 3 the top right one.
    EXPECT_EQ(quad_calls[0].points[0].x, 100.0f);
    EXPECT_EQ(quad_calls[0].points[3].y, 350.0f);

    // Image scaling multiplies the size and takes the textured path.
    tt_image *plain = image(200.0f, 300.0f, 100, 50);
    take(modify_options_rendition(context_));
    // The scale factors belong to the geometry part, but the switch for them is a bit in the
    // options part, so the test sets both.
    context_->options->option_flags[OPTIONS_SWITCH_WORD] |= RO_SWITCH_IMAGE_SCALE;
    take(modify_geometry_rendition(context_));
    context_->geometry->image_scale[0] = 2.0f;
    context_->geometry->image_scale[1] = 0.5f;
    ASSERT_TRUE(image_display_size(&plain->geometry.header, context_, &w, &h, &x, &y, &z));
    // 100 * 2.0 = 200 and 50 * 0.5 = 25. The two factors act separately, so scaling, unlike equal
    // units, may change the proportions.
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 25);
    quad_calls.clear();
    draw(plain);
    EXPECT_TRUE(image_calls.empty());
    EXPECT_EQ(quad_calls.size(), 1u);
}

/* ---- images that draw nothing ---- */

TEST_F(ImageDrawingTest, AnImageWhoseSizeComesOutBelowOnePixelDrawsAndAllocatesNothing)
{
    tt_image *picture = image(200.0f, 300.0f, 100, 50);
    const int32_t references = picture->geometry.header.reference_count;
    const struct {
        float w, h;
        uint8_t wu, hu;
    } sizes[] = {
        {0.2f, 0.0f, IMAGE_SIZE_PIXELS, IMAGE_SIZE_PIXELS},    // equal units: 0 wide, so 0 high
        {-40.0f, 10.0f, IMAGE_SIZE_PIXELS, IMAGE_SIZE_PERCENT}, // a negative width
        {10.0f, 0.4f, IMAGE_SIZE_PIXELS, IMAGE_SIZE_PERCENT},   // 0.4 % of 100 pixels high
        {1.0e-30f, 5.0f, IMAGE_SIZE_PIXELS, IMAGE_SIZE_PIXELS}, // too small to see
    };
    for (const auto &s : sizes) {
        picture->size_values[0] = s.w;
        picture->size_values[1] = s.h;
        picture->size_units[0] = s.wu;
        picture->size_units[1] = s.hu;
        int32_t w = -1, h = -1;
        float x, y, z;
        // The returned 0 is what tells a caller that there is nothing to draw. The position
        // variables have no starting value, so they must not be read after it.
        EXPECT_EQ(image_display_size(&picture->geometry.header, context_, &w, &h, &x, &y, &z), 0);
        draw(picture);
    }
    EXPECT_TRUE(image_calls.empty());
    EXPECT_TRUE(quad_calls.empty());
    // No texture definition was made to hold it.
    EXPECT_EQ(picture->geometry.header.reference_count, references);
}

// 1.0e30 does not fit an integer, so the size has to be limited while it is still a float. Both
// sides reach the limit although the image is twice as wide as high: the height follows from the
// uncapped width, and would be half the limit if it were taken from the capped one.
TEST_F(ImageDrawingTest, AHugeSizeIsCappedAtTheImageSideLimit)
{
    tt_image *picture = image(200.0f, 300.0f, 100, 50);
    picture->size_values[0] = picture->size_values[1] = 1.0e30f;
    picture->size_units[0] = picture->size_units[1] = IMAGE_SIZE_PIXELS;
    int32_t w = 0, h = 0;
    float x, y, z;
    ASSERT_TRUE(image_display_size(&picture->geometry.header, context_, &w, &h, &x, &y, &z));
    EXPECT_EQ(w, IMAGE_SIDE_LIMIT);
    EXPECT_EQ(h, IMAGE_SIDE_LIMIT);
}

// Two entries allow the indexes 0 and 1. A single pixel with index 2 makes the whole image be
// dropped, not just that pixel; with the pixel changed to 1 the same image is drawn.
TEST_F(ImageDrawingTest, AMappedImageWithAnIndexBeyondTheColourMapDrawsNothing)
{
    tt_image *picture = image(200.0f, 300.0f, 2, 1, IMAGE_MAPPED);
    picture->rows[0][0] = 0;
    picture->rows[0][1] = 2;
    take(modify_window_rendition(context_));
    auto *map = static_cast<tt_color_map_rendition *>(pool_alloc_zeroed(sizeof(tt_color_map_rendition)));
    // The record is built by hand, so its count starts at the one reference that the window part
    // is given below.
    map->reference_count = 1;
    map->entry_count = 2;
    map->entries = static_cast<uint32_t *>(pool_alloc_zeroed(2 * sizeof(uint32_t)));
    context_->window->color_map = map;
    draw(picture);
    EXPECT_TRUE(image_calls.empty());
    picture->rows[0][1] = 1;
    draw(picture);
    EXPECT_EQ(image_calls.size(), 1u);
}

// In this projection mode the image's point needs a w of at least about near_limit to be drawn.
// The same image is drawn twice, with w = 1 and with w = 0 against a limit of 0.01, so the matrix
// is the only difference between the two results.
TEST_F(ImageDrawingTest, AnImageBehindTheNearPlaneDrawsNothing)
{
    tt_image *picture = image(200.0f, 300.0f, 100, 50);
    take(modify_transform_rendition(context_));
    context_->transform->projection_mode = PROJECTION_MODE_PERSPECTIVE_DEPTH;
    context_->transform->near_limit = 0.01f;
    picture->position[2] = 0.0f;
    // w = z * m[11] + m[15]: the identity gives w = 1, in front.
    draw(picture);
    EXPECT_EQ(image_calls.size(), 1u);
    // A matrix whose w is 0 puts the point on the eye's plane.
    auto *m = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    *m = *context_->transform->complete;
    // The structure copy above also copied the source's reference count, so it is set back to 1
    // for the new record. The old matrix is released only after it has been copied, and it is not
    // changed in place because other holders of a reference would see the change.
    m->reference_count = 1;
    m->elements[15] = 0.0f;
    release_matrix_record(context_->transform->complete);
    context_->transform->complete = m;
    image_calls.clear();
    draw(picture);
    EXPECT_TRUE(image_calls.empty());
}

/* ---- area lights ---- */

TEST_F(ImageDrawingTest, AnAreaLightWithLightingVisibleIsFilledWhiteUnlitAndNotCulled)
{
    const float square[12] = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0};
    TC_Open_Segment("/scene");
    const TC_Key key = TC_KInsert_Area_Light(4, square, "");
    TC_Close_Segment();
    // The action takes the object record and not the key, so the light is looked up after the
    // segment is closed.
    tt_object_header *light = find_object_by_key(nullptr, key);
    ASSERT_NE(light, nullptr);
    take(modify_transform_rendition(context_));
    context_->transform->flags |= TRANSFORM_CULL_BACK_FACES;
    take(modify_face_rendition(context_));
    context_->face->front_color = 0xFF102030u;
    context_->face->drawing_mode = 3;
    take(modify_options_rendition(context_));
    const float second[3] = {0.25f, 0.5f, 0.75f};
    std::memcpy(context_->options->light_color, second, sizeof second);

    context_->options->visibility = VISIBLE_FACES | VISIBLE_FACE_LIGHTS;
    display_->actions->draw_3d_light(context_, light);
    ASSERT_EQ(polygon_calls.size(), 1u);
    EXPECT_EQ(polygon_calls[0].points, std::vector<float>(square, square + 12));
    // The top byte is masked off, so the test asks for white without fixing what that byte holds.
    EXPECT_EQ(polygon_calls[0].color & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(polygon_calls[0].drawing_mode, 1);
    EXPECT_EQ(polygon_calls[0].transform_flags & TRANSFORM_CULL_BACK_FACES, 0u);
    EXPECT_FALSE(polygon_calls[0].has_light_entries);
    // The polygon's ambient colour is taken from the light_color of the options: the third
    // component set above is 0.75.
    EXPECT_EQ(polygon_calls[0].ambient[2], 0.75f);

    // On a colour-mapped display: the last allotted colour index.
    display_->device.color_mode = COLOR_MODE_MAPPED;
    // The allotted indexes begin after the fixed ones, so the last is 16 + 100 - 1 = 115. The face
    // colour is then an index and not packed colour bytes, which is why it is compared whole.
    display_->geometry.first_fixed_color = 16;
    display_->geometry.allotted_colors = 100;
    display_->actions->draw_3d_light(context_, light);
    ASSERT_EQ(polygon_calls.size(), 2u);
    EXPECT_EQ(polygon_calls[1].color, 115u);

    // Faces visible without lighting: drawn as the context says.
    context_->options->visibility = VISIBLE_FACES;
    display_->actions->draw_3d_light(context_, light);
    ASSERT_EQ(polygon_calls.size(), 3u);
    // The context's own colour and culling flag come through here, which also shows that the two
    // white fills before changed a rendition of their own and not context_.
    EXPECT_EQ(polygon_calls[2].color, 0xFF102030u);
    EXPECT_NE(polygon_calls[2].transform_flags & TRANSFORM_CULL_BACK_FACES, 0u);

    // Neither: nothing.
    context_->options->visibility = VISIBLE_EDGES;
    display_->actions->draw_3d_light(context_, light);
    EXPECT_EQ(polygon_calls.size(), 3u);
}

// Distant, local and spot lights have no outline to fill. They go through the same action as the
// area light and must return without reaching the polygon recorder.
TEST_F(ImageDrawingTest, LightsOfOtherKindsDrawNothing)
{
    TC_Open_Segment("/scene");
    const float v[3] = {0, 0, -1}, at[3] = {0, 0, 5};
    const TC_Key keys[] = {TC_KInsert_Distant_Light(v[0], v[1], v[2]), TC_KInsert_Local_Light(1, 2, 3),
                           TC_KInsert_Spot_Light(at, v, "")};
    TC_Close_Segment();
    for (TC_Key key : keys) {
        tt_object_header *light = find_object_by_key(nullptr, key);
        ASSERT_NE(light, nullptr);
        display_->actions->draw_3d_light(context_, light);
    }
    EXPECT_TRUE(polygon_calls.empty());
}

/* ---- the size service ---- */

TEST_F(ImageDrawingTest, HiddenLineCaptureTakesImagesOnceTheSizeServiceIsFilled)
{
    EXPECT_EQ(window_draw_services().image_display_size, &image_display_size);
    tt_image *picture = image(50.0f, 50.0f, 20, 10);
    // The image covers about 40 to 59 by 45 to 54, well inside this rectangle, so a missing
    // triangle group cannot be blamed on clipping.
    clip(0, 99, 0, 99);
    take(modify_window_rendition(context_));
    context_->window->hidden_line_flags = 0;
    install_hidden_line_actions(&display_->own_actions);
    tt_hidden_line_state *state = new_hidden_line_state(display_);

    // With the slot empty, the capture skips the image.
    tt_window_draw_services empty = window_draw_services();
    empty.image_display_size = nullptr;
    const tt_window_draw_services kept = set_window_draw_services(&empty);
    display_->actions->draw_3d_image(context_, &picture->geometry.header);
    EXPECT_EQ(state->triangle_groups, nullptr);
    set_window_draw_services(&kept);

    display_->actions->draw_3d_image(context_, &picture->geometry.header);
    EXPECT_NE(state->triangle_groups, nullptr);
    // The captured groups are released here, once the check on them is done.
    free_hidden_surface_lists(display_->hidden_lines);
}

} // namespace

namespace {

/* ---- on the recording driver, through a whole update ---- */

class ImageUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }

    // Answers the device query with a direct colour display of 200 x 100 pixels on 20 x 10
    // physical units. That is 10 pixels per unit both ways, so the pixels are square. Call it
    // before set_on, so that the answer is in place when the driver starts.
    static void direct_colour_device(recording_driver &rec)
    {
        rec.intercept<driver_action_types::get_device_info_action>(&tt_driver_actions::get_device_info,
                                                                   [](tt_display *display) {
                                                                       display->device.color_mode = 1;
                                                                       display->device.pixels[0] = 200;
                                                                       display->device.pixels[1] = 100;
                                                                       display->device.physical_size[0] = 20.0f;
                                                                       display->device.physical_size[1] = 10.0f;
                                                                   });
    }

    static size_t count(const recording_driver &rec, const char *slot) { return rec.calls(slot).size(); }
};

// The same image is inserted with and without a tint, and exactly one of the two device actions
// must be called. This covers the way from the option string to the driver, which the tests above
// skip by writing the rendition themselves.
TEST_F(ImageUpdateTest, ATintedImageReachesTheTexturedTrianglesAndAPlainOneTheImageAction)
{
    for (const char *options : {"", "image tint = red"}) {
        SCOPED_TRACE(options);
        // Each pass needs an empty database: without the reset, the second image would be added
        // beside the first in /screen.
        TC_Reset_System();
        recording_driver rec(nullptr, recording_slots::device);
        direct_colour_device(rec);
        std::vector<uint8_t> pixels(10 * 10 * 4, 200);
        TC_Open_Segment("/screen");
        TC_Insert_Image(0, 0, 0, "rgba", 10, 10, pixels.data());
        if (*options)
            TC_Set_Rendering_Options(options);
        TC_Close_Segment();
        ASSERT_NE(rec.set_on("/screen"), nullptr);
        TC_Update_Display();
        const std::vector<recorded_call> quads = rec.calls("draw_dc_textured_polytriangle");
        if (*options) {
            EXPECT_EQ(count(rec, "draw_dc_image"), 0u);
            ASSERT_EQ(quads.size(), 1u);
            EXPECT_EQ(quads[0].i(0), 4);  // one strip of four vertices
        } else {
            EXPECT_EQ(count(rec, "draw_dc_image"), 1u);
            EXPECT_TRUE(quads.empty());
        }
    }
}

} // namespace
