// The OpenGL driver's 3D lines and polylines in a 128 x 128 image target:
// runs drawn by one call when segment drawing asks for them, the "3d lines"
// count, the GL blocks issued (through the recording wrapper), the
// hand-over of wide lines to the standard action, and the picture.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <vector>

#include "database/geometry_records.h"
#include "draw/statistics_overlay.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "update/net_rendition.h"

namespace gltest {
namespace {

std::string call(const char *name, long long a) { return std::string(name) + " " + std::to_string(a); }

/* Points for the standard action, which maps them by the rendition's
 * complete matrix (the identity here: world units are pixels): a fraction
 * v of the half window lies at 64 + 60 v. */
void to_pixels(std::vector<float> &points)
{
    for (size_t i = 0; i < points.size(); ++i)
        if (i % 3 != 2)
            points[i] = 64.0f + 60.0f * points[i];
}

/* Line and polyline items built by hand, linked in one list. */
struct item_list {
    bool pixels = false;  // the points are for the standard action
    std::vector<std::vector<float>> points;
    std::vector<tt_polyline> items;

    void add(std::vector<float> p)
    {
        if (pixels)
            to_pixels(p);
        points.push_back(std::move(p));
    }
    tt_object_header *link(uint8_t type)
    {
        items.assign(points.size(), tt_polyline{});
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].geometry.header.type = type;
            items[i].points = points[i].data();
            items[i].point_count = static_cast<int32_t>(points[i].size() / 3);
            if (i + 1 < items.size())
                items[i].geometry.header.next = &items[i + 1].geometry.header;
        }
        return &items[0].geometry.header;
    }
};

class OpenGL3DLinesTest : public OpenGLRecordedImageTest {
protected:
    image_display &start()
    {
        image_display &d = open(128, 128);
        d.begin();
        // GL's 3D viewport comes from the window's pixel extents and the
        // camera (field 2 x 2 about the origin: world x maps to 64 + 64 x).
        d.view_whole();
        d.clear_white();
        return d;
    }

    /* Three polylines of 2, 4 and 3 points across the middle of the view. */
    static item_list three_polylines(bool pixels = false)
    {
        item_list list;
        list.pixels = pixels;
        list.add({-0.8f, 0.5f, 0, 0.8f, 0.5f, 0});
        list.add({-0.8f, 0, 0, -0.3f, 0, 0, 0.3f, 0, 0, 0.8f, 0, 0});
        list.add({-0.8f, -0.5f, 0, 0, -0.5f, 0, 0.8f, -0.5f, 0});
        return list;
    }
};

TEST_F(OpenGL3DLinesTest, ARunOfThreePolylinesIsThreeStripsInOneCallWithTheSameCountsAsOneByOne)
{
    image_display &d = start();
    ASSERT_EQ(d.actions().draw_3d_polyline, &opengl_draw_3d_polyline);
    item_list list = three_polylines();
    tt_object_header *first = list.link(TYPE_POLYLINE);

    const int32_t before = d.display->statistics[STATISTIC_3D_LINES];
    d.gl->segment_run = 1;
    glrec::start();
    d.actions().draw_3d_polyline(d.rendition, first);
    glrec::stop();
    d.gl->segment_run = 0;
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 3);
    EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 3);  // each polyline's last point
    EXPECT_EQ(d.display->statistics[STATISTIC_3D_LINES], before + 1 + 3 + 2);

    // Without the run flag a call draws its own item only; three calls give
    // the same strips and counts.
    const int32_t middle = d.display->statistics[STATISTIC_3D_LINES];
    glrec::start();
    d.actions().draw_3d_polyline(d.rendition, first);
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 1);
    for (tt_object_header *at = first->next; at; at = at->next)
        d.actions().draw_3d_polyline(d.rendition, at);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 3);
    EXPECT_EQ(d.display->statistics[STATISTIC_3D_LINES], middle + 1 + 3 + 2);
    d.finish();
    d.save_png("opengl_3d_polylines");
    // Three horizontal red lines across the middle column.
    int32_t red_rows = 0;
    for (int32_t y = 0; y < 128; ++y)
        red_rows += d.pixel(64, y) == kRed ? 1 : 0;
    EXPECT_EQ(red_rows, 3);
}

TEST_F(OpenGL3DLinesTest, ARunOfLinesIsOneLinesBlockAndOnePointsBlock)
{
    image_display &d = start();
    item_list list;
    list.add({-0.5f, 0.2f, 0, 0.5f, 0.2f, 0});
    list.add({-0.5f, -0.2f, 0, 0.5f, -0.2f, 0});
    tt_object_header *first = list.link(TYPE_LINE);
    const int32_t before = d.display->statistics[STATISTIC_3D_LINES];
    d.gl->segment_run = 1;
    glrec::start();
    d.actions().draw_3d_polyline(d.rendition, first);
    glrec::stop();
    d.gl->segment_run = 0;
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINES)), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 1);
    EXPECT_EQ(glrec::count("glVertex3fv"), 6);  // both ends of two lines, then two end points
    EXPECT_EQ(d.display->statistics[STATISTIC_3D_LINES], before + 2);
    d.finish();
    EXPECT_GT(d.count_of(kRed), 100);
}

TEST_F(OpenGL3DLinesTest, ThreePixelLinesGoToTheStandardActionItemByItem)
{
    image_display &d = start();
    item_list list = three_polylines(true);
    tt_object_header *first = list.link(TYPE_POLYLINE);
    d.line(kDeviceBlue, 3);
    d.gl->segment_run = 1;
    glrec::start();
    d.actions().draw_3d_polyline(d.rendition, first);
    glrec::stop();
    d.gl->segment_run = 0;
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 0);
    d.finish();
    // Still drawn, by the standard action, three pixels thick, all three.
    int32_t blue_rows = 0;
    for (int32_t y = 0; y < 128; ++y)
        blue_rows += d.pixel(64, y) == kBlue ? 1 : 0;
    EXPECT_EQ(blue_rows, 9);
}

/* ---- polygons ---- */

/* Polygon items built by hand: squares side by side across the view. */
struct polygon_list {
    std::vector<std::vector<float>> points;
    std::vector<tt_polygon> items;

    tt_polygon *link(int32_t count, float z = 0.0f, bool clockwise = false)
    {
        points.clear();
        for (int32_t i = 0; i < count; ++i) {
            const float left = -0.9f + 0.6f * static_cast<float>(i), right = left + 0.5f;
            std::vector<float> square = {left, -0.3f, z, right, -0.3f, z, right, 0.3f, z, left, 0.3f, z};
            if (clockwise)
                square = {left, -0.3f, z, left, 0.3f, z, right, 0.3f, z, right, -0.3f, z};
            points.push_back(square);
        }
        items.assign(points.size(), tt_polygon{});
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].line.geometry.header.type = TYPE_POLYGON;
            items[i].line.points = points[i].data();
            items[i].line.point_count = 4;
            if (i + 1 < items.size())
                items[i].line.geometry.header.next = &items[i + 1].line.geometry.header;
        }
        return &items[0];
    }
};

class OpenGL3DPolygonsTest : public OpenGL3DLinesTest {
protected:
    /* An open picture whose faces are red on both sides. */
    image_display &start_faces()
    {
        image_display &d = start();
        two_colours(d, kDeviceRed, kDeviceRed);
        return d;
    }
    static void drawing_mode(image_display &d, int32_t mode)
    {
        d.rendition = modify_face_rendition(d.rendition);
        d.rendition->face->drawing_mode = mode;
        d.rendition->face->serial = next_rendition_serial(d.display);
    }
    static void two_colours(image_display &d, uint32_t front, uint32_t back)
    {
        d.rendition = modify_face_rendition(d.rendition);
        d.rendition->face->front_color = front;
        d.rendition->face->back_color = back;
        d.rendition->face->serial = next_rendition_serial(d.display);
    }
    static void transform_flags(image_display &d, uint32_t set)
    {
        d.rendition = modify_transform_rendition(d.rendition);
        d.rendition->transform->flags |= set;
        d.rendition->transform->serial = next_rendition_serial(d.display);
    }
    static void edge_colour(image_display &d, uint32_t color)
    {
        d.rendition = modify_edge_rendition(d.rendition);
        d.rendition->edge->color = color;
        d.rendition->edge->pixel_weight = 1;
        d.rendition->edge->serial = next_rendition_serial(d.display);
    }
};

struct mode_case {
    int32_t mode;
    int polygons, loops;
};

TEST_F(OpenGL3DPolygonsTest, DrawingModesChooseFacesOrEdgeLoopsAndEachPassCountsOnePolygon)
{
    const mode_case cases[] = {{FACE_DRAW_FACES, 3, 0}, {FACE_DRAW_NONE, 0, 3}, {FACE_DRAW_FACES_AND_EDGES, 3, 3}};
    image_display &d = start_faces();
    ASSERT_EQ(d.actions().draw_3d_polygon, &opengl_draw_3d_polygon);
    edge_colour(d, kDeviceBlue);
    polygon_list list;
    tt_polygon *first = list.link(3);
    for (const mode_case &c : cases) {
        SCOPED_TRACE(c.mode);
        drawing_mode(d, c.mode);
        const int32_t before = d.display->statistics[STATISTIC_3D_POLYGONS];
        d.gl->segment_run = 1;
        glrec::start();
        d.actions().draw_3d_polygon(d.rendition, first);
        glrec::stop();
        d.gl->segment_run = 0;
        EXPECT_EQ(glrec::count(call("glBegin", GL_POLYGON)), c.polygons);
        EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_LOOP)), c.loops);
        EXPECT_EQ(d.display->statistics[STATISTIC_3D_POLYGONS], before + 1);
    }
    d.finish();
}

TEST_F(OpenGL3DPolygonsTest, EdgesOnlyLeaveTheInsideWhiteAndFacesOnlyFillIt)
{
    image_display &d = start_faces();
    edge_colour(d, kDeviceBlue);
    polygon_list list;
    tt_polygon *square = list.link(1);  // x from -0.9 to -0.4
    drawing_mode(d, FACE_DRAW_NONE);
    d.actions().draw_3d_polygon(d.rendition, square);
    d.finish();
    d.save_png("opengl_3d_polygon_edges");
    EXPECT_EQ(d.count_of(kRed), 0);
    EXPECT_GT(d.count_of(kBlue), 80);  // four sides of about 32 and 38 pixels
    EXPECT_EQ(d.pixel(22, 64), kWhite);

    image_display &e = start_faces();
    drawing_mode(e, FACE_DRAW_FACES);
    e.actions().draw_3d_polygon(e.rendition, square);
    e.finish();
    EXPECT_EQ(e.count_of(kBlue), 0);
    EXPECT_EQ(e.pixel(22, 64), kRed);
    EXPECT_GT(e.count_of(kRed), 30 * 30);
}

TEST_F(OpenGL3DPolygonsTest, DifferingFrontAndBackColoursAreDrawnByGLOnlyWithSoftwareLighting)
{
    image_display &d = start_faces();
    drawing_mode(d, FACE_DRAW_FACES);
    two_colours(d, kDeviceRed, kDeviceGreen);
    polygon_list list;
    tt_polygon *square = list.link(1);

    glrec::start();
    d.actions().draw_3d_polygon(d.rendition, square);
    glrec::stop();
    EXPECT_EQ(glrec::count("glVertex3fv"), 0);  // the standard action's device polygon

    // Software lighting with a light: GL draws it in the lit colour.
    tt_light_entry light{};
    light.kind = 0;  // distant
    light.direction[2] = 1.0f;
    light.color[0] = light.color[1] = light.color[2] = 1.0f;
    tt_light_list lights{};
    lights.entries = &light;
    lights.serial = next_rendition_serial(d.display);
    d.rendition = modify_face_rendition(d.rendition);
    d.rendition->face->lights = &lights;
    d.rendition->face->serial = next_rendition_serial(d.display);
    transform_flags(d, TRANSFORM_SOFTWARE_LIGHTING);
    glrec::start();
    d.actions().draw_3d_polygon(d.rendition, square);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_POLYGON)), 1);
    EXPECT_EQ(glrec::count("glVertex3fv"), 4);
    EXPECT_EQ(glrec::count(call("glEnable", GL_LIGHTING)), 0);
    d.rendition->face->lights = nullptr;  // on the stack: not the part's to free
    d.finish();
}

TEST_F(OpenGL3DPolygonsTest, ScreenDoorStippleKeepsItsShareOfBits)
{
    const struct {
        float opacity;
        int bits;
    } cases[] = {{0.75f, 48}, {0.5f, 32}, {0.0f, 0}, {0.99f, 63}, {0.999f, 64}};
    for (const auto &c : cases) {
        uint32_t rows[32];
        opengl_screen_door_stipple(c.opacity, rows);
        int set = 0;
        for (int r = 0; r < 8; ++r)
            set += __builtin_popcount(rows[r] & 0xFF);
        EXPECT_EQ(set, c.bits) << c.opacity;
        for (int r = 0; r < 32; ++r) {
            const uint32_t byte = rows[r] & 0xFF;
            EXPECT_EQ(rows[r], byte * 0x01010101u);
            EXPECT_EQ(rows[r], rows[r % 8]);
        }
    }
}

TEST_F(OpenGL3DPolygonsTest, OnlyATranslucentMaterialTakesTheScreenDoor)
{
    image_display &d = start_faces();
    drawing_mode(d, FACE_DRAW_FACES);
    polygon_list list;
    tt_polygon *square = list.link(1);
    tt_material_rendition material{};
    material.material.opacity = 1.0f;
    d.rendition = modify_face_rendition(d.rendition);
    tt_material_rendition *saved = d.rendition->face->front;
    d.rendition->face->front = &material;
    d.rendition = modify_effects_rendition(d.rendition);
    d.rendition->effects->transparency_style = 2;

    glrec::start();
    d.actions().draw_3d_polygon(d.rendition, square);
    glrec::stop();
    EXPECT_EQ(glrec::count("glPolygonStipple"), 0);

    material.material.opacity = 0.75f;
    glrec::start();
    d.actions().draw_3d_polygon(d.rendition, square);
    glrec::stop();
    EXPECT_EQ(glrec::count("glPolygonStipple"), 1);
    EXPECT_EQ(glrec::count(call("glEnable", GL_POLYGON_STIPPLE)), 1);
    EXPECT_EQ(glrec::count(call("glDisable", GL_POLYGON_STIPPLE)), 1);
    d.rendition->face->front = saved;
    d.finish();
}

} // namespace
} // namespace gltest
