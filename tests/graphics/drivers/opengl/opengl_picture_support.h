/*
 * opengl_picture_support.h - what the OpenGL driver's picture tests share
 * beyond the image displays of opengl_image_fixture.h.
 *
 * read_whole_picture() reads back the picture a rendition is drawing into
 * (its transform's pixel rectangle) from the GL buffer, as read_pixels
 * does for the driver. read_each_picture() puts a reader in front of a
 * display's finish_picture, so that a test of a whole update (an own
 * window, output kind 1) sees each picture in g_picture just as the
 * driver finished it; OpenGLOwnWindowTest is the fixture of such tests.
 *
 * OpenGLTextureImageTest keeps the texture definitions a test makes and
 * releases them at its end; OpenGLRecordedImageTest stops the GL call
 * recorder at the end of a test. quad_strip is a square of two triangles
 * as one strip; cut_by() puts one section of cutting planes on a display;
 * start_display() starts a display and start_own_window_with_lists() an
 * own window whose lists are usable; two_colour_scene() is the scene of
 * the pictures the read-back paths are checked with.
 */
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "attributes/material.h"
#include "attributes/textures.h"
#include "geometry/shell.h"
#include "gl_call_recorder.h"
#include "opengl_image_fixture.h"

namespace gltest {

/* A picture read back: RGB rows, the bottom row first. */
struct rgb_picture {
    std::vector<uint8_t> rgb;  // empty when nothing could be read
    int32_t width = 0, height = 0;

    bool empty() const { return rgb.empty(); }

    /* The colour at (x, y), bottom row 0, as 0xRRGGBB. */
    uint32_t at(int32_t x, int32_t y) const
    {
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

/* Reads the whole picture of `rendition` into `picture` (its size set from
 * the transform's pixel rectangle); false, the pixels empty, when there is
 * nothing to read or the read fails. */
bool read_whole_picture(tt_net_rendition *rendition, rgb_picture &picture);

/* The last picture read by the reader read_each_picture() installs. */
extern rgb_picture g_picture;

/* Installs the reader in front of the display's finish_picture (once a
 * display): each picture is read into g_picture, then finished as
 * before. */
void read_each_picture(tt_display *display);

/* An image display test that stops the GL call recorder at its end. */
class OpenGLRecordedImageTest : public OpenGLImageTest {
protected:
    void TearDown() override
    {
        glrec::stop();
        OpenGLImageTest::TearDown();
    }
};

/* A recorded image display test whose texture definitions are released
 * at its end. */
class OpenGLTextureImageTest : public OpenGLRecordedImageTest {
protected:
    void TearDown() override
    {
        for (tt_texture *t : textures_)
            release_reference(&t->header);
        textures_.clear();
        OpenGLRecordedImageTest::TearDown();
    }

    /* A definition of a width x height RGBA image, kept until the end. */
    tt_texture *kept_texture(int32_t width, int32_t height, const uint8_t *rgba);

    /* A kept side x side texture of one colour (bytes r, g, b), opaque. */
    tt_texture *one_colour_texture(uint8_t r, uint8_t g, uint8_t b, int32_t side = 4);

    /* Puts `t` in front of the material's diffuse textures. */
    static void diffuse_texture(tt_material &m, tt_texture *t);

    /* Textured faces on the display, their front material lit white (the
     * texture gives the colour). */
    static void textured_faces(image_display &d);

    std::vector<tt_texture *> textures_;
};

/* A test of whole updates on own windows whose pictures are read back:
 * g_picture starts empty. */
class OpenGLOwnWindowTest : public OpenGLHeadlessTest {
protected:
    void SetUp() override
    {
        OpenGLHeadlessTest::SetUp();
        g_picture.rgb.clear();
    }

    /* Opens the driver segment at `path` for an own window drawing faces
     * only: a small subscreen, no border, the window white with faces of
     * `colours`, left-handed polygons, no frame and a stretched camera
     * over -1..1. The caller adds to it and closes it. */
    static void open_face_window(const char *path, const char *colours);
};

/* A square of side 2 x `half` about the origin in z = 0, as one strip of
 * four (two triangles); normals towards +z and (s, t) parameters are at
 * hand, the set takes them where a test says so. */
struct quad_strip {
    float points[12];
    float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    float parameters[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    int32_t lengths[1] = {4};
    int32_t indices[4] = {0, 1, 2, 3};
    tt_tristrip set{};

    explicit quad_strip(float half) : points{-half, -half, 0, half, -half, 0, -half, half, 0, half, half, 0}
    {
        set.strip_count = 1;
        set.vertex_entry_count = 4;
        set.lengths = lengths;
        set.vertex_indices = indices;
        set.vertex_count = 4;
        set.points = points;
    }
};

/* A white side x side RGBA image inserted below "/opengl test images", and
 * the driver segment `display` opened to draw into it: no border, no
 * update interrupts, no window frame, "selection proximity = 0.1" (a few
 * pixels). The caller fills the segment and closes it. Answers the image
 * (null, a failure said, when it cannot be found). */
tt_image *open_picking_display(const char *display, int32_t side);

/* The items a click (action "v") at window point (x, y) of the display
 * hits, best first; empty for none. */
std::vector<TC_Key> picked_items(const char *display, double x, double y);

/* The scene of the two-colour picture, in the open segment: window blue,
 * a red polygon over the upper half, no frame, edges, lines or markers,
 * a stretched camera over -1..1. */
void two_colour_scene();

/* One cutting section of the planes (a, b, c, d) on the display's
 * transform part, each plane as given in world and in transformed form. */
void cut_by(image_display &d, const std::vector<std::array<float, 4>> &planes);

/* Starts the display of the driver segment at `path` (set up by the
 * caller) with its first update: the display and its GL data then in
 * `display` and `gl`. */
void start_display(const char *path, tt_display *&display, tt_opengl_data *&gl);

/* start_display() for an own window, which must be kind 1 with lists
 * usable. */
void start_own_window_with_lists(const char *path, tt_display *&display, tt_opengl_data *&gl);

} // namespace gltest
