// The window background and frame actions on the recording driver: solid,
// hatched, gradient and textured backgrounds, the clear pattern, the frame
// lines and the margins the frame reports.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "attributes/material.h"
#include "attributes/reconcile.h"
#include "attributes/size_units.h"
#include "attributes/textures.h"
#include "database/geometry_records.h"
#include "database/change_words.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "draw/window_background.h"
#include "draw/window_frame.h"
#include "geometry/image.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/window_redraw.h"

namespace {

/* Bytes blue, green, red, alpha of a device colour word. */
std::array<int, 4> bytes_of(uint32_t word)
{
    // Copies memory rather than shifting, so element 0 is the byte stored first whatever the
    // machine's byte order. A colour word therefore reads as blue, green, red, alpha in storage
    // order.
    uint8_t b[4];
    std::memcpy(b, &word, 4);
    return {b[0], b[1], b[2], b[3]};
}

// The inverse of bytes_of: word_of(40, 20, 0, 255) comes back from it as {40, 20, 0, 255}. Each
// argument is cut to its low eight bits, so callers keep them within 0..255.
uint32_t word_of(int blue, int green, int red, int alpha)
{
    const uint8_t b[4] = {static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red),
                          static_cast<uint8_t>(alpha)};
    uint32_t word;
    std::memcpy(&word, b, 4);
    return word;
}

/* What a gouraud strip call carried. */
struct gouraud_call {
    std::vector<tt_dc_point> points;
    std::vector<uint32_t> colors;
    uint32_t face_color = 0;
    // Starts at -1 because 0 is the pattern the tests expect, so a value that was not copied from
    // the face would show up.
    int32_t face_pattern = -1;
};

/* What a textured strip call carried. */
struct textured_call {
    std::vector<tt_dc_point> points;
    std::vector<float> values;       // four per vertex
    std::vector<float> coordinates;  // two per vertex
    const float *normals = nullptr;
    int32_t width = 0;
    // Starts at -1, not the 0 the tests expect, for the same reason as the flag `lit` below, which
    // starts as true while the test wants false.
    intptr_t extra = -1;
    const tt_texture *texture = nullptr;  // of the front material's first diffuse layer
    // Copied while the call runs, because the definition behind `texture` may be freed as soon as
    // the call returns. Afterwards the tests compare that pointer but do not read through it.
    uint32_t texture_values = 0;
    int32_t texture_flag = 0;
    bool lit = true;
};

/* What a polyline call carried. */
struct polyline_call {
    std::vector<tt_dc_point> points;
    uint32_t color = 0;
    int32_t weight = 0;
    uint16_t anti_alias = 0;
};

/* What a rectangle fill or polygon call carried. */
struct fill_call {
    std::vector<tt_dc_point> points;  // polygons
    // In the order x0, x1, y0, y1, as the driver action receives it. It stays zero for polygon
    // calls, just as `points` stays empty for rectangle fills.
    std::array<int32_t, 4> rectangle{};  // rectangle fills
    uint32_t color = 0;
    uint32_t contrast = 0;
    int32_t pattern = -1;
    int32_t drawing_mode = 0;
    // Borrowed for comparison only; the record takes no reference on the block, so it does not
    // disturb the reference count that the hatch test checks.
    const tt_pixel_block *pattern_image = nullptr;
};

// The fixture builds a display rendition with a known window, clip and colours, and puts recorders
// in five drawing actions. A test changes the rendition, draws through the display's action table
// and then looks at what arrived in the vectors. The recorders take copies during the call, since
// the arrays and renditions they are handed need not outlive it.
class WindowBackgroundTest : public ::testing::Test {
protected:
    static constexpr float FAR_DEPTH = 1000.0f;

    void SetUp() override
    {
        // Reset here and again in TearDown, so that segments opened by one test, such as
        // /window/inner, do not reach the next.
        TC_Reset_System();
        rec_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        tt_driver *driver = rec_->set_on("/window");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        // In direct mode the colour words hold the channel bytes themselves. With a line scale of
        // 1 the frame lines are one pixel wide and the clip is widened by three pixels; tests that
        // need other figures set the scale again.
        display_->device.color_mode = COLOR_MODE_DIRECT;
        display_->device.line_weight_scale = 1.0f;
        r_ = new_display_rendition(display_);
        set_window(0, 300, 0, 100);
        r_->transform->maximum_depth = FAR_DEPTH;
        // The two colours lie exactly 200 apart in blue, green and red, so a quarter of the way is
        // 50 and three quarters is 150, with no fraction to round. Alpha is 255 in both and so
        // stays constant along a gradient.
        r_->extent->window_color = word_of(40, 20, 0, 255);
        r_->extent->window_contrast_color = word_of(240, 220, 200, 255);
        intercept_all();
        // Comes last, so that whatever set-up caused to be recorded is gone and tests may compare
        // the whole call log. It empties the driver's log only; the fixture's own vectors have to
        // be cleared separately.
        rec_->clear();
    }

    void TearDown() override
    {
        // The rendition was made from the display, so it is given up while the driver and its
        // display still exist.
        free_net_rendition(r_);
        rec_.reset();
        TC_Reset_System();
    }

    /* The window's inner rectangle, and a clip rectangle as large. */
    void set_window(int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        // The order is both x values, then both y values, not two corner points.
        const int32_t rect[4] = {x0, x1, y0, y1};
        std::memcpy(r_->extent->pixel_extents, rect, sizeof rect);
        // The clip follows the window, so a test that wants a narrower clip must call set_clip
        // after set_window; the other way round its clip would be overwritten.
        set_clip(x0, x1, y0, y1);
    }
    // Sets both clip rectangles of the transform part to the same values and leaves the window's
    // extents alone. That is how a test draws only a part of a window, for instance x 100..200 of
    // a window 300 wide.
    void set_clip(int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        const int32_t rect[4] = {x0, x1, y0, y1};
        std::memcpy(r_->transform->unframed_rectangle, rect, sizeof rect);
        std::memcpy(r_->transform->pixel_rectangle, rect, sizeof rect);
    }

    tt_pixel_rectangle area() const
    {
        const int32_t *p = r_->extent->pixel_extents;
        return {p[0], p[1], p[2], p[3]};
    }

    void draw_window()
    {
        // The full window is passed even when the clip is smaller, so any clamping seen in the
        // recorded calls was done by the action itself.
        const tt_pixel_rectangle a = area();
        display_->actions->draw_window(r_, &a);
    }

    // The recorders hold `this` and append to the fixture's vectors. An intercepted call still
    // appears in the driver's own log, which is why tests can use call_names() for the order of
    // calls and the vectors for their contents.
    void intercept_all()
    {
        rec_->intercept(&tt_driver_actions::draw_dc_gouraud_polytriangle,
                        std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *)>(
                            [this](tt_net_rendition *r, int32_t count, const tt_dc_point *points,
                                   const uint32_t *colors) {
                                gouraud_call c;
                                c.points.assign(points, points + count);
                                c.colors.assign(colors, colors + count);
                                c.face_color = r->face->front_color;
                                c.face_pattern = r->face->pattern;
                                gouraud_.push_back(c);
                            }));
        rec_->intercept(
            &tt_driver_actions::draw_dc_textured_polytriangle,
            std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const float *, const float *,
                               const float *, int32_t, intptr_t)>(
                [this](tt_net_rendition *r, int32_t count, const tt_dc_point *points, const float *normals,
                       const float *values, const float *coordinates, int32_t width, intptr_t extra) {
                    textured_call c;
                    c.points.assign(points, points + count);
                    // Four values and two coordinates for each vertex: a quad of 4 points gives 16
                    // values and 8 coordinates. These strides must agree with what the action
                    // passes, or the copy would read past the arrays.
                    c.values.assign(values, values + 4 * count);
                    c.coordinates.assign(coordinates, coordinates + 2 * count);
                    c.normals = normals;
                    c.width = width;
                    c.extra = extra;
                    const tt_material_rendition *front = r->face->front;
                    // A front material without diffuse layers leaves the texture null and its
                    // values 0, so the record never reads through a missing layer.
                    if (front->material.diffuse_textures)
                        c.texture = front->material.diffuse_textures->definition;
                    if (c.texture)
                        c.texture_values = c.texture->values;
                    c.texture_flag = front->texture_flag;
                    c.lit = r->face->lights != nullptr;
                    textured_.push_back(c);
                }));
        rec_->intercept(&tt_driver_actions::draw_dc_polyline,
                        std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                            [this](tt_net_rendition *r, int32_t count, const tt_dc_point *points) {
                                polyline_call c;
                                c.points.assign(points, points + count);
                                c.color = r->line->color;
                                c.weight = r->line->pixel_weight;
                                // Line colour, weight and anti-alias flags come from the
                                // rendition, not from the arguments, and so must be read during
                                // the call.
                                c.anti_alias = r->options->anti_alias;
                                polylines_.push_back(c);
                            }));
        rec_->intercept(&tt_driver_actions::draw_dc_polygon,
                        std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                            [this](tt_net_rendition *r, int32_t count, const tt_dc_point *points) {
                                // The face settings are stored first and the points are then added
                                // to that same entry, so a polygon and a rectangle fill share one
                                // record type.
                                polygons_.push_back(fill_of(r));
                                polygons_.back().points.assign(points, points + count);
                            }));
        rec_->intercept(&tt_driver_actions::fill_window_rectangle,
                        std::function<void(tt_net_rendition *, int32_t, int32_t, int32_t, int32_t)>(
                            [this](tt_net_rendition *r, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
                                fills_.push_back(fill_of(r));
                                fills_.back().rectangle = {x0, x1, y0, y1};
                            }));
    }

    // Takes the face settings as they are at the moment of the call. The background may draw with
    // a temporary rendition, so looking at r_ afterwards would not show them.
    static fill_call fill_of(const tt_net_rendition *r)
    {
        fill_call c;
        c.color = r->face->front_color;
        c.contrast = r->face->contrast_color;
        c.pattern = r->face->pattern;
        c.drawing_mode = r->face->drawing_mode;
        c.pattern_image = r->face->cached;
        return c;
    }

    /* An image of 4 x 4 pixels kept in `format` (one reference, the
     * caller's). */
    static tt_image *image_of_format(int32_t format)
    {
        return new_image_record(nullptr, 0, 0, 0, 4, 4, format, 0, IMAGE_CREATE_CLEAR, nullptr);
    }

    /* A texture definition named `name` with an image of `format` (one
     * reference, the caller's). */
    static tt_texture *texture_with_image(const char *name, int32_t format)
    {
        tt_texture *t = copy_texture_definition(nullptr);
        const int32_t length = static_cast<int32_t>(std::strlen(name));
        // Name and key are made from the same characters and length. The key must equal the one
        // stored in a rendition's `hashes` for a placeholder of that name to find the texture.
        t->name = make_counted_text(name, length);
        t->name_key = texture_name_key(name, length);
        // The image's single reference passes to the definition, so releasing the texture is all
        // the caller has to do.
        t->image = image_of_format(format);
        t->options |= TEXTURE_FROM_IMAGE;
        return t;
    }

    /* Makes `object` the window's background texture (the extent part
     * holds its own reference). */
    void set_background(tt_object_header *object)
    {
        // The caller keeps its own reference and must still release it at the end of the test. The
        // earlier value of the slot is not released, so this is meant for a rendition that has no
        // background image yet. Tests that assign r_->extent->image directly hand over their
        // reference instead.
        add_reference(object);
        r_->extent->image = object;
    }

    std::unique_ptr<recording_driver> rec_;
    tt_display *display_ = nullptr;
    // Owned by the fixture and freed in TearDown. A test that calls a function returning a changed
    // rendition must store the result back here.
    tt_net_rendition *r_ = nullptr;
    std::vector<gouraud_call> gouraud_;
    std::vector<textured_call> textured_;
    std::vector<polyline_call> polylines_;
    std::vector<fill_call> polygons_;
    std::vector<fill_call> fills_;
};

// Compares function addresses, first in the standard table and then in the display's own table.
// The other tests call through the display's tables, so this shows that they exercise the default
// functions.
TEST_F(WindowBackgroundTest, StandardTableHoldsTheWindowActions)
{
    EXPECT_EQ(standard_driver_actions().draw_window, &default_draw_window);
    EXPECT_EQ(standard_driver_actions().draw_window_frame, &default_draw_window_frame);
    EXPECT_EQ(standard_driver_actions().fill_window_rectangle, &default_fill_window_rectangle);
    // The recording device keeps the standard background and frame.
    EXPECT_EQ(display_->own_actions.draw_window, &default_draw_window);
    EXPECT_EQ(display_->own_actions.draw_window_frame, &default_draw_window_frame);
}

TEST_F(WindowBackgroundTest, WindowClearedByTheUpdatePaintsItsBackground)
{
    // The update clears a window that changed through the table's
    // draw_window, over the window's pixel extents.
    TC_Open_Segment("/window/inner");
    TC_Close_Segment();
    tt_segment *inner = find_one_segment("/window/inner");
    ASSERT_NE(inner, nullptr);
    // The change word is altered only around the one call and put back before the checks, so a
    // failing check cannot leave the display marked as changed.
    const int32_t kept = display_->change_word;
    display_->change_word = static_cast<int32_t>(CHANGED_FACES);
    r_->extent->pattern = WINDOW_GRADIENT_WEST;
    draw_window_background(r_, inner);
    display_->change_word = kept;
    ASSERT_EQ(gouraud_.size(), 1u);
    // Point 1 is the bottom right corner of the strip: 300 plus the one pixel by which the
    // gradient reaches past the window.
    EXPECT_EQ(gouraud_[0].points[1].x, 301.0f);
    EXPECT_EQ(gouraud_[0].colors[1], r_->extent->window_color);  // "w": the contrast colour lies left
    EXPECT_EQ(gouraud_[0].colors[0], r_->extent->window_contrast_color);
}

/* The colour of the gradient of code `pattern` at (x, y) of the window
 * 0..W x 0..H: linear from the window colour A to the contrast colour B,
 * reaching B at the named side or corner; toward a corner linear in the sum
 * of the distances from the opposite sides. */
double gradient_share(int32_t pattern, double x, double y, double w, double h)
{
    // The origin is bottom left, with y growing toward north. For north-east in a 300 x 100 window
    // the bottom right corner gives (300 + 0) / 400 = 0.75 and the top left (0 + 100) / 400 =
    // 0.25.
    switch (pattern) {
    case WINDOW_GRADIENT_NORTH:
        return y / h;
    case WINDOW_GRADIENT_SOUTH:
        return (h - y) / h;
    case WINDOW_GRADIENT_EAST:
        return x / w;
    case WINDOW_GRADIENT_WEST:
        return (w - x) / w;
    case WINDOW_GRADIENT_NORTH_EAST:
        return (x + y) / (w + h);
    case WINDOW_GRADIENT_SOUTH_EAST:
        return (x + (h - y)) / (w + h);
    case WINDOW_GRADIENT_SOUTH_WEST:
        return ((w - x) + (h - y)) / (w + h);
    default:  // north-west
        return ((w - x) + y) / (w + h);
    }
}

TEST_F(WindowBackgroundTest, GradientNorthEastPutsThreeQuartersBottomRightAndAQuarterTopLeft)
{
    r_->extent->pattern = WINDOW_GRADIENT_NORTH_EAST;
    draw_window();
    ASSERT_EQ(gouraud_.size(), 1u);
    const gouraud_call &g = gouraud_[0];
    ASSERT_EQ(g.points.size(), 4u);
    // Strip order: bottom-left, bottom-right, top-left, top-right, a pixel
    // beyond the window on each side, just in front of the far depth.
    const float corners[4][2] = {{-1, -1}, {301, -1}, {-1, 101}, {301, 101}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.points[i].x, corners[i][0]) << i;
        EXPECT_EQ(g.points[i].y, corners[i][1]) << i;
        EXPECT_EQ(g.points[i].z, FAR_DEPTH - 1.0f) << i;
    }
    // Window colour (40, 20, 0), contrast (240, 220, 200): 200 apart.
    EXPECT_EQ(bytes_of(g.colors[0]), (std::array<int, 4>{40, 20, 0, 255}));
    // The share 300/400 gives 40 + 0.75 * 200 = 190 for blue, and 170 and 150 for green and red.
    // The share belongs to the window's own corner although the vertex lies a pixel outside, so
    // the ends keep the exact window and contrast colours.
    EXPECT_EQ(bytes_of(g.colors[1]), (std::array<int, 4>{190, 170, 150, 255}));  // 3/4 of the way
    EXPECT_EQ(bytes_of(g.colors[2]), (std::array<int, 4>{90, 70, 50, 255}));     // 1/4 of the way
    EXPECT_EQ(bytes_of(g.colors[3]), (std::array<int, 4>{240, 220, 200, 255}));
    // The strip covers the whole window, so no solid fill is expected under it.
    EXPECT_TRUE(fills_.empty());
    EXPECT_TRUE(polygons_.empty());
}

TEST_F(WindowBackgroundTest, EveryGradientDirectionReachesTheContrastColourAtItsSide)
{
    const int32_t codes[] = {WINDOW_GRADIENT_NORTH, WINDOW_GRADIENT_NORTH_EAST, WINDOW_GRADIENT_EAST,
                             WINDOW_GRADIENT_SOUTH_EAST, WINDOW_GRADIENT_SOUTH, WINDOW_GRADIENT_SOUTH_WEST,
                             WINDOW_GRADIENT_WEST, WINDOW_GRADIENT_NORTH_WEST};
    // The window's corners without the extra pixel, in strip order, so that index i fits both this
    // table and the recorded colours.
    const double corner_xy[4][2] = {{0, 0}, {300, 0}, {0, 100}, {300, 100}};
    const std::array<int, 4> a = bytes_of(r_->extent->window_color);
    const std::array<int, 4> b = bytes_of(r_->extent->window_contrast_color);
    for (int32_t code : codes) {
        // Emptied for each code, because the check below wants exactly one strip per drawing.
        gouraud_.clear();
        r_->extent->pattern = code;
        draw_window();
        ASSERT_EQ(gouraud_.size(), 1u) << code;
        for (int i = 0; i < 4; ++i) {
            const double t = gradient_share(code, corner_xy[i][0], corner_xy[i][1], 300, 100);
            const std::array<int, 4> got = bytes_of(gouraud_[0].colors[i]);
            // The cast drops fractions, but none arise here: with a window of 300 x 100 the shares
            // at the corners are 0, 1/4, 3/4 or 1, and 200 times each is whole. Alpha takes part
            // too and stays 255.
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(got[k], static_cast<int>(a[k] + t * (b[k] - a[k]))) << "code " << code << " corner " << i;
        }
        // The strip is drawn with the window colours, no face pattern.
        EXPECT_EQ(gouraud_[0].face_color, r_->extent->window_color);
        EXPECT_EQ(gouraud_[0].face_pattern, 0);
    }
}

TEST_F(WindowBackgroundTest, GradientClampedToTheClipKeepsTheVisibleColours)
{
    // A wide "e" gradient of which the pass draws only the middle.
    r_->extent->pattern = WINDOW_GRADIENT_EAST;
    // Only the clip shrinks; the gradient still has to be measured over the full 300 pixels. If it
    // were squeezed into the clip, the colours would shift whenever a window was redrawn in parts.
    set_clip(100, 200, 0, 100);
    draw_window();
    ASSERT_EQ(gouraud_.size(), 1u);
    const gouraud_call &g = gouraud_[0];
    // Clamped to the clip widened by three line widths (F = 1).
    EXPECT_EQ(g.points[0].x, 97.0f);
    // The right edge is 200 + 3 * 1 = 203, and the left is 100 - 3 = 97 in the same way.
    EXPECT_EQ(g.points[1].x, 203.0f);
    EXPECT_EQ(g.points[0].y, -1.0f);  // within the widened clip vertically
    EXPECT_EQ(g.points[2].y, 101.0f);
    // Interpolated across the drawn strip, the colours match the whole
    // gradient within a unit.
    const std::array<int, 4> a = bytes_of(r_->extent->window_color);
    const std::array<int, 4> b = bytes_of(r_->extent->window_contrast_color);
    const std::array<int, 4> left = bytes_of(g.colors[0]), right = bytes_of(g.colors[1]);
    // An east gradient does not vary with height, so each top vertex must repeat the colour of the
    // one below it.
    EXPECT_EQ(bytes_of(g.colors[2]), left);
    EXPECT_EQ(bytes_of(g.colors[3]), right);
    // Blue at x = 150 should be 40 + 150/300 * 200 = 140. The strip's ends are stored as whole
    // bytes, so a value interpolated between them may be off by a fraction; hence the tolerance of
    // one.
    for (double x : {97.0, 120.0, 150.0, 180.0, 203.0}) {
        const double s = (x - 97.0) / (203.0 - 97.0);
        for (int k = 0; k < 3; ++k) {
            const double drawn = left[k] + s * (right[k] - left[k]);
            const double whole = a[k] + x / 300.0 * (b[k] - a[k]);
            EXPECT_NEAR(drawn, whole, 1.0) << "x " << x << " channel " << k;
        }
    }
}

TEST_F(WindowBackgroundTest, GradientEndsFollowTheColourMode)
{
    r_->extent->pattern = WINDOW_GRADIENT_NORTH;
    // Colour-mapped: the colour map's entries at the colours' indexes.
    display_->device.color_mode = COLOR_MODE_MAPPED;
    // Three entries of red, green and blue from 0 to 1. Entry 1 is (1, 0.5, 0.25), which becomes
    // 255, 127 and 63 once 127.5 and 63.75 are cut down, and reads as {63, 127, 255} in blue,
    // green, red order.
    float table[3 * 3] = {0, 0, 0, 1.0f, 0.5f, 0.25f, 0.0f, 0.5f, 1.0f};
    display_->color_table = table;
    display_->color_table_count = 3;
    r_->extent->window_color = 1;
    r_->extent->window_contrast_color = 2 | 0xABCD0000u;  // only the low 16 bits index
    draw_window();
    ASSERT_EQ(gouraud_.size(), 1u);
    EXPECT_EQ(bytes_of(gouraud_[0].colors[0]), (std::array<int, 4>{63, 127, 255, 255}));
    // Index 0 and index 2 of the strip are the bottom left and top left vertices, the two ends of
    // a north gradient. Entry 2 of the map, (0, 0.5, 1), gives blue 255, green 127 and red 0.
    EXPECT_EQ(bytes_of(gouraud_[0].colors[2]), (std::array<int, 4>{255, 127, 0, 255}));
    // The table is a local array, so the display must not keep pointing at it once the test has
    // ended.
    display_->color_table = nullptr;
    display_->color_table_count = 0;

    // Grey levels: the level scaled to 0..255.
    gouraud_.clear();
    display_->device.color_mode = COLOR_MODE_GREY_LEVELS;
    // Five levels run from 0 to 4, so level 2 is 2/4 of 255, that is 127.5, cut to 127 in all
    // three colour channels.
    display_->device.intensity_levels = 5;
    r_->extent->window_color = 0;
    r_->extent->window_contrast_color = 2;
    draw_window();
    ASSERT_EQ(gouraud_.size(), 1u);
    EXPECT_EQ(bytes_of(gouraud_[0].colors[0]), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(bytes_of(gouraud_[0].colors[2]), (std::array<int, 4>{127, 127, 127, 255}));
}

TEST_F(WindowBackgroundTest, GradientBetweenEqualColoursFillsSolid)
{
    r_->extent->pattern = WINDOW_GRADIENT_NORTH;  // "up"
    // With no difference between the ends a gradient would be one flat colour, and the rectangle
    // fill does that without a shaded strip.
    r_->extent->window_contrast_color = r_->extent->window_color;
    draw_window();
    EXPECT_TRUE(gouraud_.empty());
    ASSERT_EQ(fills_.size(), 1u);
    // The fill covers the window exactly, without the extra pixel of the strip. The clip, widened
    // to -3..303 by -3..103, does not cut it.
    EXPECT_EQ(fills_[0].rectangle, (std::array<int32_t, 4>{0, 300, 0, 100}));
    EXPECT_EQ(fills_[0].color, r_->extent->window_color);
    EXPECT_EQ(fills_[0].pattern, 0);
    EXPECT_EQ(fills_[0].drawing_mode, FACE_DRAW_FACES);
}

TEST_F(WindowBackgroundTest, SolidFillIsClampedToTheWidenedClip)
{
    display_->device.line_weight_scale = 2.0f;  // F = 2: widened by 6
    // Comes before set_clip because it resets the clip to the whole window.
    set_window(0, 300, 0, 100);
    set_clip(50, 80, 10, 20);
    draw_window();
    ASSERT_EQ(fills_.size(), 1u);
    // The clip grows by 3 * 2 = 6 on each side: 50 - 6 = 44, 80 + 6 = 86, 10 - 6 = 4 and 20 + 6 =
    // 26. All four lie inside the window, so the clip alone decides the result.
    EXPECT_EQ(fills_[0].rectangle, (std::array<int32_t, 4>{44, 86, 4, 26}));
    // The caller's rendition is not changed.
    EXPECT_EQ(r_->face->pattern, 0);
    // The fill used the window colour, yet the rendition handed in still has another front colour,
    // so the action must set its colours on a rendition of its own.
    EXPECT_NE(r_->face->front_color, r_->extent->window_color);
}

TEST_F(WindowBackgroundTest, ClearPatternPaintsNothing)
{
    r_->extent->pattern = WINDOW_PATTERN_CLEAR;
    draw_window();
    EXPECT_TRUE(fills_.empty());
    EXPECT_TRUE(polygons_.empty());
    EXPECT_TRUE(gouraud_.empty());
    EXPECT_TRUE(textured_.empty());
}

TEST_F(WindowBackgroundTest, HatchWithAPatternImageBypassesTheDriversRectangleFill)
{
    const int32_t hash = 10;  // "#"
    r_->extent->pattern = hash;
    // Without a pattern image the driver fills the rectangle.
    draw_window();
    ASSERT_EQ(fills_.size(), 1u);
    EXPECT_EQ(fills_[0].pattern, hash);
    EXPECT_EQ(fills_[0].contrast, r_->extent->window_contrast_color);
    EXPECT_TRUE(polygons_.empty());

    // With one, the standard polygon fill draws the pattern.
    fills_.clear();
    tt_pixel_block *image = new_pixel_block(1, 64);
    // The extent part takes over the block's only reference, so the test does not release it.
    r_->extent->cached = image;
    draw_window();
    EXPECT_TRUE(fills_.empty());
    ASSERT_EQ(polygons_.size(), 1u);
    EXPECT_EQ(polygons_[0].pattern, hash);
    EXPECT_EQ(polygons_[0].pattern_image, image);
    EXPECT_EQ(polygons_[0].color, r_->extent->window_color);
    // The polygon goes round the outline: bottom left, top left, top right, bottom right. This
    // differs from the strip order of the gradient, where the top left comes third.
    const float expected[4][2] = {{0, 0}, {0, 100}, {300, 100}, {300, 0}};
    ASSERT_EQ(polygons_[0].points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(polygons_[0].points[i].x, expected[i][0]);
        EXPECT_EQ(polygons_[0].points[i].y, expected[i][1]);
        // The hatch lies at the far depth itself, while the gradient strip lies one unit in front
        // of it.
        EXPECT_EQ(polygons_[0].points[i].z, FAR_DEPTH);
    }
    // Only the extent part's own reference is left on the block.
    EXPECT_EQ(image->reference_count, 1u);
}

TEST_F(WindowBackgroundTest, TexturedQuadGivesEveryVertexItsValues)
{
    tt_texture *texture = texture_with_image("wood", IMAGE_RGB);
    set_background(&texture->header);
    // The window starts away from the origin and is not square, so an offset that was forgotten or
    // a swapped width and height would change the expected numbers.
    set_window(10, 110, 20, 70);
    draw_window();
    // An opaque image covers the window: no fill under it.
    EXPECT_TRUE(fills_.empty());
    ASSERT_EQ(textured_.size(), 1u);
    const textured_call &t = textured_[0];
    ASSERT_EQ(t.points.size(), 4u);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ((std::vector<float>(t.values.begin() + 4 * v, t.values.begin() + 4 * v + 4)),
                  (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}))
            << "vertex " << v;
    // The quad reaches one pixel past the window at the left and bottom (10 - 1, 20 - 1) and five
    // past it at the right and top (110 + 5, 70 + 5).
    const float corners[4][2] = {{9, 19}, {115, 19}, {9, 75}, {115, 75}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(t.points[v].x, corners[v][0]);
        EXPECT_EQ(t.points[v].y, corners[v][1]);
        // Compared with a tolerance, because 0.999 has no exact float value and the product is
        // rounded.
        EXPECT_FLOAT_EQ(t.points[v].z, FAR_DEPTH * 0.999f);
    }
    // The image spans the inner rectangle: u from -1/100 to 101/100, v
    // from -1/50 to 51/50.
    const float expected_uv[8] = {-0.01f, -0.02f, 1.01f, -0.02f, -0.01f, 1.02f, 1.01f, 1.02f};
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(t.coordinates[k], expected_uv[k]) << k;
    // The width is the number of coordinates per vertex, the same 2 by which the recorder copies
    // them.
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.extra, 0);
    EXPECT_EQ(t.normals, nullptr);
    EXPECT_EQ(t.texture, texture);
    EXPECT_EQ(t.texture_flag, RENDITION_YES);
    EXPECT_FALSE(t.lit);
    // Gives back the test's own reference; the one added by set_background stays with the extent
    // part.
    release_reference(&texture->header);
}

TEST_F(WindowBackgroundTest, TextureWithAlphaIsDrawnOverTheFill)
{
    for (int32_t format : {IMAGE_ARGB, IMAGE_RGBA}) {
        // Empties the log so that each format is judged by its own calls and not by those of the
        // round before.
        rec_->clear();
        // The slot is about to be overwritten, so the reference it holds is given up first;
        // otherwise the previous round's texture would be leaked.
        release_reference(r_->extent->image);
        tt_texture *texture = texture_with_image("glass", format);
        r_->extent->image = &texture->header;  // the extent part takes the reference
        draw_window();
        // The order counts as well as the set of calls: the fill has to come first so that the
        // window colour shows through where the image is transparent.
        EXPECT_EQ(rec_->call_names(),
                  (std::vector<std::string>{"fill_window_rectangle", "draw_dc_textured_polytriangle"}))
            << "format " << format;
    }
    // Other formats cover the window: nothing is filled under them.
    for (int32_t format : {IMAGE_MAPPED, IMAGE_RGB, IMAGE_BGRA}) {
        rec_->clear();
        release_reference(r_->extent->image);
        tt_texture *texture = texture_with_image("stone", format);
        r_->extent->image = &texture->header;
        draw_window();
        EXPECT_EQ(rec_->call_names(), (std::vector<std::string>{"draw_dc_textured_polytriangle"}))
            << "format " << format;
    }
}

TEST_F(WindowBackgroundTest, UnresolvableOrImagelessTextureFillsWithTheWindowColour)
{
    // A placeholder naming a texture that is defined nowhere.
    tt_texture *missing = new_placeholder_texture("nowhere", 7);
    r_->extent->image = &missing->header;  // the extent part takes the reference
    draw_window();
    EXPECT_TRUE(textured_.empty());
    ASSERT_EQ(fills_.size(), 1u);
    EXPECT_EQ(fills_[0].color, r_->extent->window_color);

    // A definition without an image.
    fills_.clear();
    // Drops the placeholder before the slot is reused, since the extent part owned it.
    release_reference(r_->extent->image);
    tt_texture *empty = copy_texture_definition(nullptr);
    r_->extent->image = &empty->header;
    draw_window();
    EXPECT_TRUE(textured_.empty());
    ASSERT_EQ(fills_.size(), 1u);
    EXPECT_EQ(fills_[0].color, r_->extent->window_color);
}

TEST_F(WindowBackgroundTest, PlaceholderResolvesAgainstTheRenditionsTextures)
{
    tt_texture *wood = texture_with_image("wood", IMAGE_RGB);
    tt_texture_rendition *part = r_->textures;
    // Builds the rendition's texture list by hand with a single entry. Name hashes and definitions
    // sit in parallel arrays, so index 0 of one must describe index 0 of the other, and
    // entry_count must match their length.
    part->textures = pool_array<tt_texture *>(1);
    part->hashes = pool_array<int32_t>(1);
    part->entry_count = 1;
    part->textures[0] = wood;  // the part takes the reference
    part->hashes[0] = texture_name_key("wood", 4);

    tt_texture *placeholder = new_placeholder_texture("wood", 4);
    r_->extent->image = &placeholder->header;
    // Taken before drawing, so the check at the end can tell whether the temporary definition gave
    // back its hold on the image.
    const int32_t image_holders = wood->image->geometry.header.reference_count;
    draw_window();
    ASSERT_EQ(textured_.size(), 1u);
    const textured_call &t = textured_[0];
    ASSERT_NE(t.texture, nullptr);
    // The drawing used neither the stored texture nor the placeholder but a third definition. Only
    // addresses are compared here, because that definition is already gone.
    EXPECT_NE(t.texture, wood);
    EXPECT_NE(t.texture, placeholder);
    EXPECT_NE(t.texture_values & TEXTURE_VALUE_NO_DOWN_SAMPLE, 0u);
    // The resolved copy lived only during the call.
    EXPECT_EQ(wood->image->geometry.header.reference_count, image_holders);
}

TEST_F(WindowBackgroundTest, WindowImageFromTheFoldIsStretchedAsATexture)
{
    // The window fold keeps the image of the texture the window colour
    // names; the background draws it through a definition of its own.
    tt_image *image = image_of_format(IMAGE_RGB);
    // The slot can hold the header of a plain image as well as that of a texture, so the
    // background has to tell the two kinds apart before using it.
    r_->extent->image = &image->geometry.header;  // the extent part takes the reference
    draw_window();
    ASSERT_EQ(textured_.size(), 1u);
    ASSERT_NE(textured_[0].texture, nullptr);
    EXPECT_TRUE(fills_.empty());
    EXPECT_EQ(image->geometry.header.reference_count, 1);  // the call's definition is gone
}

TEST_F(WindowBackgroundTest, InterruptedUpdateDrawsNoBackgroundAndNoFrame)
{
    tt_thread_context *context = current_context();
    // Both the display's flag and the thread's flag are set for the two calls, and both are
    // cleared before the checks so that tear-down does not run as an interrupted update.
    display_->interruption.interrupted = -1;
    context->update_interrupt.store(-1);
    r_->extent->pattern = WINDOW_GRADIENT_EAST;
    draw_window();
    // Seven is a marker that the frame would not produce at this line width, where the margins
    // would be 2. Finding it unchanged shows that the frame returned before writing them.
    int32_t margins[4] = {7, 7, 7, 7};
    const tt_pixel_rectangle a = area();
    display_->actions->draw_window_frame(r_, &a, margins, 0);
    context->update_interrupt.store(0);
    display_->interruption.interrupted = 0;
    EXPECT_TRUE(rec_->calls().empty());
    EXPECT_EQ(margins[0], 7);
    EXPECT_EQ(margins[3], 7);
}

/* ---- the frame ---- */

TEST_F(WindowBackgroundTest, FrameMeasureOnlyGivesMarginsAndDrawsNothing)
{
    display_->device.line_weight_scale = 3.0f;
    int32_t margins[4] = {0, 0, 0, 0};
    const tt_pixel_rectangle a = area();
    // A last argument of -1 asks for the measurements only; the drawing tests pass 0.
    display_->actions->draw_window_frame(r_, &a, margins, -1);
    // Two lines side by side, each 3 pixels wide, take 6 pixels from every side.
    EXPECT_EQ((std::vector<int32_t>(margins, margins + 4)), (std::vector<int32_t>{6, 6, 6, 6}));
    EXPECT_TRUE(rec_->calls().empty());
}

TEST_F(WindowBackgroundTest, FrameDrawsTheOuterThenTheInnerLine)
{
    display_->device.line_weight_scale = 2.0f;
    // The options part is about to be changed, so r_ is replaced by the rendition this returns
    // before anything is written to it.
    r_ = modify_options_rendition(r_);
    r_->options->anti_alias = ANTI_ALIAS_LINES | ANTI_ALIAS_TEXT;
    int32_t margins[4] = {0, 0, 0, 0};
    const tt_pixel_rectangle a = area();
    display_->actions->draw_window_frame(r_, &a, margins, 0);
    EXPECT_EQ((std::vector<int32_t>(margins, margins + 4)), (std::vector<int32_t>{4, 4, 4, 4}));
    ASSERT_EQ(polylines_.size(), 2u);
    const float outer[5][2] = {{0, 0}, {0, 100}, {300, 100}, {300, 0}, {0, 0}};
    // The inner line is inset by one line width, 2 pixels: 300 - 2 = 298 and 100 - 2 = 98. Both
    // outlines have five points because the last repeats the first to close the rectangle.
    const float inner[5][2] = {{2, 2}, {2, 98}, {298, 98}, {298, 2}, {2, 2}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(polylines_[0].points[i].x, outer[i][0]);
        EXPECT_EQ(polylines_[0].points[i].y, outer[i][1]);
        EXPECT_EQ(polylines_[1].points[i].x, inner[i][0]);
        EXPECT_EQ(polylines_[1].points[i].y, inner[i][1]);
        // Depth 0, well in front of the background, which lies at or near the far depth.
        EXPECT_EQ(polylines_[1].points[i].z, 0.0f);
    }
    EXPECT_EQ(polylines_[0].color, r_->extent->window_color);
    EXPECT_EQ(polylines_[1].color, r_->extent->window_contrast_color);
    for (const polyline_call &p : polylines_) {
        EXPECT_EQ(p.weight, 2);
        // Only the line bit is removed. The text bit has to survive, which shows that the flags
        // were masked and not simply zeroed.
        EXPECT_EQ(p.anti_alias, ANTI_ALIAS_TEXT);  // lines are not smoothed
    }
    // The caller's rendition keeps its own settings.
    EXPECT_EQ(r_->options->anti_alias, ANTI_ALIAS_LINES | ANTI_ALIAS_TEXT);
    // The frame coloured its lines on a rendition of its own, so later drawing with r_ does not
    // pick up the contrast colour.
    EXPECT_NE(r_->line->color, r_->extent->window_contrast_color);
}

TEST_F(WindowBackgroundTest, ClearWindowFrameDrawsOnlyTheInnerContrastLine)
{
    r_->extent->pattern = WINDOW_PATTERN_CLEAR;
    int32_t margins[4] = {0, 0, 0, 0};
    const tt_pixel_rectangle a = area();
    display_->actions->draw_window_frame(r_, &a, margins, 0);
    ASSERT_EQ(polylines_.size(), 1u);
    EXPECT_EQ(polylines_[0].color, r_->extent->window_contrast_color);
    // With a line width of 1 the inner outline runs from (1, 1) to (299, 99). These values show
    // that the inner line keeps its inset even though the outer one is left out.
    EXPECT_EQ(polylines_[0].points[0].x, 1.0f);
    EXPECT_EQ(polylines_[0].points[2].y, 99.0f);
    // Nor is the clear window's background painted.
    draw_window();
    // Still the single line from the frame, so drawing the background added none.
    EXPECT_EQ(polylines_.size(), 1u);
    EXPECT_TRUE(fills_.empty());
    EXPECT_TRUE(polygons_.empty());
}

TEST_F(WindowBackgroundTest, FrameKeptByTheDriverIsNotRecolouredUnderIt)
{
    // A driver that keeps the rendition of the outer line (as a batching
    // driver does until it flushes) must still see the window colour.
    std::vector<tt_net_rendition *> kept;
    rec_->intercept(&tt_driver_actions::draw_dc_polyline,
                    std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                        [&kept](tt_net_rendition *r, int32_t, const tt_dc_point *) {
                            // The extra reference keeps the rendition alive after the call
                            // returns. The frame must notice that it is shared and take another
                            // one for the inner line, instead of changing the colour in place.
                            ++r->reference_count;
                            kept.push_back(r);
                        }));
    int32_t margins[4] = {0, 0, 0, 0};
    const tt_pixel_rectangle a = area();
    display_->actions->draw_window_frame(r_, &a, margins, 0);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_EQ(kept[0]->line->color, r_->extent->window_color);
    EXPECT_EQ(kept[1]->line->color, r_->extent->window_contrast_color);
    // Different serials let a driver that compares serials, and not contents, notice that the line
    // settings changed between the two outlines.
    EXPECT_NE(kept[0]->line->serial, kept[1]->line->serial);
    // Gives back the references taken in the recorder, which are the last thing holding these
    // renditions for the test.
    for (tt_net_rendition *r : kept)
        free_net_rendition(r);
}

} // namespace
