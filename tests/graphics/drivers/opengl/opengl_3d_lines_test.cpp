// The OpenGL driver's 3D lines and polylines in a 128 x 128 image target:
// runs drawn by one call when segment drawing asks for them, the "3d lines"
// count, the GL blocks issued (through the recording wrapper), the
// hand-over of wide lines to the standard action, and the picture.
#include "opengl_image_fixture.h"

#include <GL/gl.h>

#include <vector>

#include "database/geometry_records.h"
#include "draw/statistics_overlay.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"

namespace gltest {
namespace {

std::string call(const char *name, long long a) { return std::string(name) + " " + std::to_string(a); }

/* Line and polyline items built by hand, linked in one list. */
struct item_list {
    std::vector<std::vector<float>> points;
    std::vector<tt_polyline> items;

    void add(std::vector<float> p)
    {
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

class OpenGL3DLinesTest : public OpenGLImageTest {
protected:
    void TearDown() override
    {
        glrec::stop();
        OpenGLImageTest::TearDown();
    }

    image_display &start()
    {
        image_display &d = open(128, 128);
        d.begin();
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glPopAttrib();
        return d;
    }

    /* Three polylines of 2, 4 and 3 points across the middle of the view. */
    static item_list three_polylines()
    {
        item_list list;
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
    item_list list = three_polylines();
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

} // namespace
} // namespace gltest
