// The OpenGL driver's NURBS curves and quadric solids in image targets:
// which curves GL draws (and from which tessellation), which go to the
// standard action, the GLU calls of cylinders, polycylinders and spheres,
// the degenerate and hidden levels, the screen door of solids, the
// placement matrices, and the picture of a lit sphere, a cylinder and a
// red polyline drawn by a whole update.
#include "opengl_picture_support.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "database/geometry_records.h"
#include "draw/statistics_overlay.h"
#include "geometry/nurbs_tessellation.h"
#include "geometry/shell_attributes.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_solids.h"
#include "update/net_rendition.h"

namespace gltest {
namespace {

// Builds the recorder's text for a call with one integer argument: call("glBegin", GL_LINE_STRIP)
// gives "glBegin 3".
std::string call(const char *name, long long a) { return std::string(name) + " " + std::to_string(a); }

/* Counts the calls of one slot of the standard table while it lives, and
 * still forwards them to the standard action. */
template <auto Slot>
struct standard_spy {
    using action = std::remove_reference_t<decltype(std::declval<tt_driver_actions>().*Slot)>;
    // The counter and the saved action are static because a driver action is a plain function
    // pointer and carries no object. Each Slot has its own instantiation, so spies on different
    // slots count separately. Two live spies on the same slot would share them: the second would
    // save counting() itself as the original, and the first call would recurse without end.
    static inline int calls = 0;
    static inline action original = nullptr;
    static void counting(tt_net_rendition *rendition, tt_object_header *item)
    {
        ++calls;
        // Forwarding keeps the picture the same as without the spy, so a test can count calls and
        // pixels in one run.
        original(rendition, item);
    }
    standard_spy()
    {
        calls = 0;
        original = set_standard_action(Slot, &counting);
    }
    // Runs on an early return from a failed ASSERT as well, so the counting action does not stay
    // in the standard table for later tests.
    ~standard_spy() { set_standard_action(Slot, original); }
};
using curve_spy = standard_spy<&tt_driver_actions::draw_3d_nurbs_curve>;
using cylinder_spy = standard_spy<&tt_driver_actions::draw_3d_cylinder>;
using sphere_spy = standard_spy<&tt_driver_actions::draw_3d_sphere>;

template <typename Item>
Item *item_of(TC_Key key, uint8_t type)
{
    // The cast holds only because the object header stands at the start of the item, and nothing
    // checks that Item matches `type`. Callers test the result for null before use.
    return reinterpret_cast<Item *>(find_object_by_key_of_type(key, type, type));
}

/* A degree-3 curve of six control points across the view. */
TC_Key insert_curve(double start, double end, const float *weights = nullptr)
{
    const float points[] = {-0.8f, -0.5f, 0, -0.5f, 0.6f, 0, -0.1f, -0.6f, 0,
                            0.2f,  0.6f,  0, 0.5f,  -0.4f, 0, 0.8f, 0.5f, 0};
    TC_Open_Segment("/solids");
    // The null argument leaves the knots to the system. Six points and order 4 need 10 knots,
    // which the GLU test below sees as 0 to 9. Null weights make the curve non-rational, and a
    // start and end other than 0 and 1 trim it.
    const TC_Key key = TC_KInsert_NURBS_Curve(3, 6, points, weights, nullptr, start, end);
    TC_Close_Segment();
    return key;
}

// Fixture for calling the driver's actions directly on single items, without an update. The
// setters assign what modify_..._rendition returns back to d.rendition, so a pointer taken from
// the rendition earlier must be fetched again after a setter has run.
class OpenGLSolidsTest : public OpenGLRecordedImageTest {
protected:
    /* An open 128 x 128 picture, world -1..1 across the view, faces and
     * edges visible, solids of level `level`. */
    image_display &start(int32_t level = 12)
    {
        image_display &d = open(128, 128);
        d.begin();
        d.view_whole();
        visibility(d, true, true);
        levels(d, level);
        // The clear needs the scissor test off, or it would be confined to the scissor box.
        // Pushing and popping the attributes puts the scissor state and clear colour back, so the
        // driver finds GL as it left it.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPopAttrib();
        return d;
    }

    static void visibility(image_display &d, bool faces, bool edges)
    {
        d.rendition = modify_options_rendition(d.rendition);
        uint32_t &word = d.rendition->options->visible_and_selectable;
        // Only the two visibility bits are replaced. The word also holds other visibility and
        // selectability bits, which keep their values.
        word = (word & ~(VISIBLE_FACES | VISIBLE_EDGES)) | (faces ? VISIBLE_FACES : 0) | (edges ? VISIBLE_EDGES : 0);
    }

    static void levels(image_display &d, int32_t level)
    {
        d.rendition = modify_geometry_rendition(d.rendition);
        d.rendition->geometry->lod_flags = 0;
        // The level selects how a solid is drawn: 12 gives twelve slices around the axis, 0
        // reduces a cylinder to its axis line, and -1 hides it.
        d.rendition->geometry->cylinder_levels[0] = level;
        d.rendition->geometry->sphere_levels[0] = level;
        // The "nurbs curve" options of a new system.
        d.rendition->geometry->nurbs_budget = NURBS_DEFAULT_BUDGET;
        d.rendition->geometry->nurbs_continued_budget = NURBS_DEFAULT_CONTINUED_BUDGET;
        d.rendition->geometry->nurbs_maximum_deviation = NURBS_DEFAULT_MAXIMUM_DEVIATION;
        d.rendition->geometry->nurbs_maximum_angle = NURBS_DEFAULT_MAXIMUM_ANGLE;
        d.rendition->geometry->nurbs_maximum_length = NURBS_DEFAULT_MAXIMUM_LENGTH;
        // The fields are written straight into the record, so the serial is renewed by hand to
        // mark the geometry attributes as changed.
        d.rendition->geometry->serial = next_rendition_serial(d.display);
    }

    static void view_dependent(image_display &d, bool on)
    {
        d.rendition = modify_geometry_rendition(d.rendition);
        d.rendition->geometry->nurbs_view_dependent = on ? 1 : 0;
        d.rendition->geometry->serial = next_rendition_serial(d.display);
    }

    // In these tests style 2 selects the screen door and style 1 blending. The ASSERT leaves only
    // this helper when there is no front material; the calling test goes on, with the transparency
    // style unset.
    static void opacity(image_display &d, float value, int32_t style)
    {
        d.rendition = modify_face_rendition(d.rendition);
        tt_material_rendition *front = d.rendition->face->front;
        ASSERT_NE(front, nullptr);
        front->material.opacity = value;
        d.rendition->face->serial = next_rendition_serial(d.display);
        d.rendition = modify_effects_rendition(d.rendition);
        d.rendition->effects->transparency_style = style;
    }
};

/* ---- NURBS curves ---- */

TEST_F(OpenGLSolidsTest, AWholeCubicCurveIsOneStripThroughItsCachedTessellation)
{
    image_display &d = start();
    ASSERT_EQ(d.actions().draw_3d_nurbs_curve, &opengl_draw_3d_nurbs_curve);
    auto *curve = item_of<tt_nurbs_curve>(insert_curve(0.0, 1.0), TYPE_NURBS_CURVE);
    ASSERT_NE(curve, nullptr);
    // The item must start without points, or finding some after the draw would not prove that the
    // draw made them.
    ASSERT_EQ(curve->tessellation, nullptr);
    curve_spy spy;
    const int32_t lines = d.display->statistics[STATISTIC_3D_LINES];
    glrec::start();
    d.actions().draw_3d_nurbs_curve(d.rendition, &curve->geometry.header);
    glrec::stop();
    EXPECT_EQ(spy.calls, 0);
    ASSERT_NE(curve->tessellation, nullptr);  // kept on the item
    const int32_t count = curve->tessellation_count;
    EXPECT_GT(count, 6);
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 1);
    // GL's line rasterisation leaves out the final pixel of a strip. The single point primitive
    // covers it, which is why the vertex count is one more than the tessellation's.
    EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 1);
    EXPECT_EQ(glrec::count("glVertex3fv"), count + 1);  // the strip and its last point
    EXPECT_EQ(glrec::count("gluNurbsCurve"), 0);
    // The line statistic grows by the number of points in the strip, not by the count - 1 segments
    // between them.
    EXPECT_EQ(d.display->statistics[STATISTIC_3D_LINES], lines + count);

    // A second draw reuses the points on the item.
    const float *cached = curve->tessellation;
    glrec::start();
    d.actions().draw_3d_nurbs_curve(d.rendition, &curve->geometry.header);
    glrec::stop();
    // The same address shows that the array was reused and not computed again.
    EXPECT_EQ(curve->tessellation, cached);
    EXPECT_EQ(glrec::count("glVertex3fv"), count + 1);
    d.finish();
    d.save_png("opengl_nurbs_curve");
    EXPECT_GT(d.count_of(kRed), 70);  // the curve crosses 64 columns, with turns
}

TEST_F(OpenGLSolidsTest, TrimmedCurvesAndRefusedLinesGoToTheStandardAction)
{
    struct refusal {
        const char *name;
        double start, end;
        int32_t weight;
        bool antialias;
    };
    // Each row departs in one respect from the untrimmed, one pixel wide, aliased curve that GL
    // draws in the test above, so a refusal can be put down to that one property.
    const refusal cases[] = {
        {"trimmed to 0.1..1", 0.1, 1.0, 1, false},
        {"trimmed to 0..0.9", 0.0, 0.9, 1, false},
        {"three pixels wide", 0.0, 1.0, 3, false},
        {"anti-aliased", 0.0, 1.0, 1, true},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        image_display &d = start();
        // Set after start(), which opens the display afresh for each case and would lose an
        // earlier setting.
        d.line(kDeviceRed, c.weight);
        if (c.antialias) {
            d.rendition = modify_options_rendition(d.rendition);
            d.rendition->options->anti_alias |= ANTI_ALIAS_LINES;
        }
        auto *curve = item_of<tt_nurbs_curve>(insert_curve(c.start, c.end), TYPE_NURBS_CURVE);
        ASSERT_NE(curve, nullptr);
        // Made inside the loop, so the count starts at 0 for each case and the standard action is
        // back in place before the next.
        curve_spy spy;
        d.actions().draw_3d_nurbs_curve(d.rendition, &curve->geometry.header);
        EXPECT_EQ(spy.calls, 1);
        d.finish();
    }
}

TEST_F(OpenGLSolidsTest, ViewDependentCurvesGoThroughGLUWithUniformKnotsAndAreNotCached)
{
    image_display &d = start();
    // With this option GLU subdivides the curve for the current view. Points made that way would
    // be wrong for another view, so none may be left on the item.
    view_dependent(d, true);
    const float weights[] = {1, 2, 1, 1, 0.5f, 1};
    struct with {
        const float *weights;
        std::string expected;  // knot count, first and last knot, stride, order, map
    };
    // Both cases expect 6 + 4 = 10 uniform knots from 0 to 9. Without weights a control point is 3
    // floats and uses the 3-coordinate map; with weights it becomes 4 floats, the weight being the
    // fourth, and uses the homogeneous map.
    const with cases[] = {
        {nullptr, "gluNurbsCurve 10 0 9 3 4 " + std::to_string(GL_MAP1_VERTEX_3)},
        {weights, "gluNurbsCurve 10 0 9 4 4 " + std::to_string(GL_MAP1_VERTEX_4)},
    };
    for (const with &c : cases) {
        SCOPED_TRACE(c.expected);
        auto *curve = item_of<tt_nurbs_curve>(insert_curve(0.0, 1.0, c.weights), TYPE_NURBS_CURVE);
        ASSERT_NE(curve, nullptr);
        const int32_t analytics = d.display->statistics[STATISTIC_ANALYTICS];
        glrec::start();
        d.actions().draw_3d_nurbs_curve(d.rendition, &curve->geometry.header);
        glrec::stop();
        // Comparing with a list of one string checks both that GLU got a single curve and that its
        // arguments are right.
        EXPECT_EQ(glrec::matching("gluNurbsCurve"), std::vector<std::string>{c.expected});
        EXPECT_EQ(glrec::count("gluBeginCurve"), 1);
        EXPECT_EQ(glrec::count("gluEndCurve"), 1);
        EXPECT_EQ(curve->tessellation, nullptr);
        // A curve handed to GLU counts as one analytic item, whereas the tessellated path counts
        // lines.
        EXPECT_EQ(d.display->statistics[STATISTIC_ANALYTICS], analytics + 1);
    }
    d.finish();
    d.save_png("opengl_nurbs_curve_glu");
    EXPECT_GT(d.count_of(kRed), 70);  // GLU drew the curves
}

/* ---- quadric solids ---- */

TEST_F(OpenGLSolidsTest, ACylinderOfLevelZeroIsOneGLLineAndOfLevelMinusOneNothing)
{
    const float first[] = {-0.5f, 0, 0}, second[] = {0.5f, 0, 0};
    TC_Open_Segment("/solids");
    const TC_Key key = TC_KInsert_Cylinder(first, second, 0.2, "both");
    TC_Close_Segment();
    auto *cylinder = item_of<tt_object_header>(key, TYPE_CYLINDER);
    ASSERT_NE(cylinder, nullptr);

    image_display &d = start(0);
    d.rendition = modify_edge_rendition(d.rendition);
    // Faces are red in this picture, so a blue line shows that level 0 takes the edge attributes.
    d.rendition->edge->color = kDeviceBlue;
    d.rendition->edge->pixel_weight = 1;
    d.rendition->edge->serial = next_rendition_serial(d.display);
    ASSERT_EQ(d.actions().draw_3d_cylinder, &opengl_draw_3d_cylinder);
    cylinder_spy spy;
    glrec::start();
    d.actions().draw_3d_cylinder(d.rendition, cylinder);
    glrec::stop();
    EXPECT_EQ(glrec::count("glBegin"), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINES)), 1);
    EXPECT_EQ(glrec::count("glVertex3fv"), 2);
    EXPECT_EQ(glrec::count("gluCylinder"), 0);
    EXPECT_EQ(glrec::count("gluDisk"), 0);

    // Without visible edges level 0 draws nothing.
    visibility(d, true, false);
    glrec::start();
    d.actions().draw_3d_cylinder(d.rendition, cylinder);
    glrec::stop();
    EXPECT_EQ(glrec::count("glBegin"), 0);

    visibility(d, true, true);
    levels(d, -1);
    glrec::start();
    d.actions().draw_3d_cylinder(d.rendition, cylinder);
    glrec::stop();
    // Faces and edges are both visible here, yet the hidden level must return before a single
    // recorded GL call is made.
    EXPECT_TRUE(glrec::calls().empty());
    // The spy has lived through the three draws, so zero means that the driver settled the line
    // and both empty cases itself and did not pass them on.
    EXPECT_EQ(spy.calls, 0);
    d.finish();
    d.save_png("opengl_cylinder_axis");
    // The one line: one blue row across the middle, from x = 32 to 96
    // (world x maps to 64 + 64 x); nothing else is drawn.
    int32_t rows = 0, row = -1;
    // Column 64 crosses the middle of the axis. The loop counts the rows that are not white and
    // keeps the last one, which is valid as an index only once the count is known to be 1.
    for (int32_t y = 0; y < 128; ++y)
        if (d.pixel(64, y) != kWhite)
            ++rows, row = y;
    ASSERT_EQ(rows, 1);
    EXPECT_NEAR(row, 64, 1);
    EXPECT_EQ(d.pixel(64, row), kBlue);
    int32_t blue = 0;
    for (int32_t x = 0; x < 128; ++x)
        blue += d.pixel(x, row) == kBlue ? 1 : 0;
    // The axis spans 96 - 32 = 64 pixels; the tolerance of 2 allows for how the end pixels are
    // rounded.
    EXPECT_NEAR(blue, 64, 2);
    // Equal totals mean that no blue lies outside this row. The white count then rules out a third
    // colour: blue and white together fill the 16384 pixels.
    EXPECT_EQ(d.count_of(kBlue), blue);
    EXPECT_EQ(d.count_of(kWhite), 128 * 128 - blue);
}

TEST_F(OpenGLSolidsTest, SolidsAreQuadricsWithCapsAsAskedAndSilhouetteRims)
{
    const float first[] = {-0.5f, 0, 0}, second[] = {0.5f, 0, 0};
    const float path[] = {-0.6f, -0.5f, 0, 0, 0.5f, 0, 0.6f, -0.5f, 0};
    const float radii[] = {0.1f, 0.2f};
    const float centre[] = {0, 0, 0};
    TC_Open_Segment("/solids");
    const TC_Key both = TC_KInsert_Cylinder(first, second, 0.2, "both");
    const TC_Key none = TC_KInsert_Cylinder(first, second, 0.2, "none");
    const TC_Key tube = TC_KInsert_PolyCylinder(3, path, 2, radii, "first");
    const TC_Key ball = TC_KInsert_Sphere(centre, 0.5, nullptr, nullptr);
    TC_Close_Segment();
    struct solid_case {
        const char *name;
        TC_Key key;
        uint8_t type;
        // One cylinder per segment and one disk per cap: the path of three points has two segments
        // and asks for the first cap only, hence 2 and 1. Drawing edges as well doubles these
        // numbers.
        int cylinders, disks, spheres;  // per quadric pass
    };
    const solid_case cases[] = {
        {"cylinder, both caps", both, TYPE_CYLINDER, 1, 2, 0},
        {"cylinder, no caps", none, TYPE_CYLINDER, 1, 0, 0},
        {"polycylinder of two segments, first cap", tube, TYPE_POLYCYLINDER, 2, 1, 0},
        {"sphere", ball, TYPE_SPHERE, 0, 0, 1},
    };
    for (const solid_case &c : cases) {
        SCOPED_TRACE(c.name);
        image_display &d = start(12);
        auto *item = item_of<tt_object_header>(c.key, c.type);
        ASSERT_NE(item, nullptr);
        auto draw = [&] {
            const tt_driver_actions &a = d.actions();
            if (c.type == TYPE_CYLINDER)
                a.draw_3d_cylinder(d.rendition, item);
            else if (c.type == TYPE_POLYCYLINDER)
                a.draw_3d_polycylinder(d.rendition, item);
            else
                a.draw_3d_sphere(d.rendition, item);
        };
        // Faces only.
        visibility(d, true, false);
        // Read once, before both draws, so the later expectation is cumulative: 1 for the faces,
        // then 2 more for faces and edges, giving 3.
        const int32_t analytics = d.display->statistics[STATISTIC_ANALYTICS];
        glrec::start();
        draw();
        glrec::stop();
        EXPECT_EQ(glrec::count("gluCylinder"), c.cylinders);
        EXPECT_EQ(glrec::count("gluDisk"), c.disks);
        EXPECT_EQ(glrec::count("gluSphere"), c.spheres);
        // The face pass leaves the quadric's draw style alone; only the edge pass of caps changes
        // it.
        EXPECT_EQ(glrec::count("gluQuadricDrawStyle"), 0);
        EXPECT_EQ(d.display->statistics[STATISTIC_ANALYTICS], analytics + 1);
        // Level 12 gives a sphere 12 slices and 6 stacks, and a tube 12 slices and 1 stack. A
        // plain cylinder is a tube of radius 1 and height 1 that the matrix scales to 0.2, while
        // tapered segments pass their two radii to GLU. The three forms are added up, so either
        // direction of the taper is accepted.
        if (c.type == TYPE_SPHERE)
            EXPECT_EQ(glrec::matching("gluSphere")[0].substr(glrec::matching("gluSphere")[0].size() - 5), " 12 6");
        else
            EXPECT_EQ(glrec::count("gluCylinder ptr 1 1 1 12 1") + glrec::count("gluCylinder ptr 0.1 0.2 1 12 1") +
                          glrec::count("gluCylinder ptr 0.2 0.1 1 12 1"),
                      c.cylinders);
        // Faces and edges: the geometry twice, caps as silhouettes.
        visibility(d, true, true);
        glrec::start();
        draw();
        glrec::stop();
        EXPECT_EQ(glrec::count("gluCylinder"), 2 * c.cylinders);
        EXPECT_EQ(glrec::count("gluDisk"), 2 * c.disks);
        EXPECT_EQ(glrec::count("gluSphere"), 2 * c.spheres);
        // In line style a disk would show spokes from its centre; the silhouette style leaves just
        // the rim. Each cap accounts for one switch to silhouette and one to line style, and a
        // solid without caps makes neither call.
        EXPECT_EQ(glrec::count(call("gluQuadricDrawStyle ptr", GLU_SILHOUETTE)), c.disks);
        EXPECT_EQ(glrec::count(call("gluQuadricDrawStyle ptr", GLU_LINE)), c.disks);
        EXPECT_EQ(d.display->statistics[STATISTIC_ANALYTICS], analytics + 3);
        d.finish();
        EXPECT_GT(d.count_of(kRed), 300) << "the faces are drawn";
    }
}

TEST_F(OpenGLSolidsTest, AHalfTransparentSphereTakesTheScreenDoorOfLevel32AndBlendedGoesToTheStandardAction)
{
    const float centre[] = {0, 0, 0};
    TC_Open_Segment("/solids");
    auto *ball = item_of<tt_object_header>(TC_KInsert_Sphere(centre, 0.5, nullptr, nullptr), TYPE_SPHERE);
    TC_Close_Segment();
    ASSERT_NE(ball, nullptr);

    // The stipple: level 32 of the screen door keeps half the pixels.
    uint8_t bytes[128];
    // A GL stipple is 32 rows of 4 bytes. Opacity 0.5 of the 64 pixels in an 8 x 8 cell sets 32
    // bits.
    opengl_solid_stipple(0.5f, bytes);
    int32_t bits = 0;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t b = 0; b < 8; ++b)
            bits += (bytes[4 * r] >> b) & 1;
    EXPECT_EQ(bits, 32);
    // The count above looked at one 8 x 8 cell only. This shows that the cell repeats across the 4
    // bytes of a row and every 8 rows, so the half coverage holds for the whole pattern.
    for (int32_t r = 0; r < 32; ++r)
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(bytes[4 * r + k], bytes[4 * (r % 8)]);

    image_display &d = start(12);
    visibility(d, true, false);
    opacity(d, 0.5f, 2);
    sphere_spy spy;
    glrec::start();
    d.actions().draw_3d_sphere(d.rendition, ball);
    glrec::stop();
    EXPECT_EQ(spy.calls, 0);
    EXPECT_EQ(glrec::count("gluSphere"), 1);
    EXPECT_EQ(glrec::count(call("glEnable", GL_POLYGON_STIPPLE)), 1);
    // The stipple must be switched off again after the sphere, or it would punch holes in polygons
    // drawn later.
    EXPECT_EQ(glrec::count(call("glDisable", GL_POLYGON_STIPPLE)), 1);
    EXPECT_EQ(glrec::count("glPolygonStipple"), 1);
    GLubyte loaded[128];
    // The loaded pattern is GL state of its own, apart from the enable, so it can still be read
    // back after stippling is off.
    glGetPolygonStipple(loaded);
    EXPECT_EQ(std::memcmp(loaded, bytes, sizeof loaded), 0);

    // Blended transparency: the standard action.
    opacity(d, 0.5f, 1);
    glrec::start();
    d.actions().draw_3d_sphere(d.rendition, ball);
    glrec::stop();
    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(glrec::count("gluSphere"), 0);
    d.finish();
}

TEST_F(OpenGLSolidsTest, WhatGLQuadricsCannotShowGoesToTheStandardAction)
{
    const float first[] = {-0.5f, 0, 0}, second[] = {0.5f, 0, 0};
    const float path[] = {-0.6f, -0.5f, 0, 0, 0.5f, 0, 0.6f, -0.5f, 0};
    const float radius[] = {0.1f};
    TC_Open_Segment("/solids");
    const TC_Key plain = TC_KInsert_Cylinder(first, second, 0.2, "both");
    const TC_Key thin = TC_KInsert_Cylinder(first, second, 0.0, "both");
    const TC_Key tube = TC_KInsert_PolyCylinder(3, path, 1, radius, "both");
    TC_Close_Segment();
    auto *cylinder = item_of<tt_object_header>(plain, TYPE_CYLINDER);
    auto *line = item_of<tt_object_header>(thin, TYPE_CYLINDER);
    auto *polycylinder = item_of<tt_polycylinder>(tube, TYPE_POLYCYLINDER);
    ASSERT_NE(cylinder, nullptr);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(polycylinder, nullptr);
    using polycylinder_spy = standard_spy<&tt_driver_actions::draw_3d_polycylinder>;

    image_display &d = start(12);
    // Both spies live to the end of the test and their counts add up: the cylinder count goes 0, 1
    // for radius 0, 2 for the pattern, 3 for anti-aliasing, and stays at 3 once edges are hidden.
    cylinder_spy cylinders;
    polycylinder_spy tubes;
    // Drawn by GL as it is.
    d.actions().draw_3d_cylinder(d.rendition, cylinder);
    d.actions().draw_3d_polycylinder(d.rendition, &polycylinder->geometry.header);
    EXPECT_EQ(cylinders.calls, 0);
    EXPECT_EQ(tubes.calls, 0);
    // A cylinder of radius 0 is the standard action's line.
    d.actions().draw_3d_cylinder(d.rendition, line);
    EXPECT_EQ(cylinders.calls, 1);
    // Colours per point.
    uint8_t flags[3] = {POLYCYLINDER_FACE_COLOR, POLYCYLINDER_FACE_COLOR, POLYCYLINDER_FACE_COLOR};
    // Three RGB triples, one for each point of the path: red, green and blue.
    float colours[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    tt_polycylinder_colors per_point{};
    per_point.flags = flags;
    per_point.face_colors = colours;
    per_point.face_color_count = 3;
    per_point.edge_colors = colours;
    polycylinder->vertex_colors = &per_point;
    d.actions().draw_3d_polycylinder(d.rendition, &polycylinder->geometry.header);
    // The colours are locals lent to the item, so the pointer is cleared before they go out of
    // scope and before the database could treat them as its own.
    polycylinder->vertex_colors = nullptr;
    EXPECT_EQ(tubes.calls, 1);
    // A face pattern, and anti-aliased edges.
    d.face(kDeviceRed, 1);
    d.actions().draw_3d_cylinder(d.rendition, cylinder);
    EXPECT_EQ(cylinders.calls, 2);
    // Takes the pattern away again, so that the next refusal comes from anti-aliasing alone.
    d.face(kDeviceRed, 0);
    d.rendition = modify_options_rendition(d.rendition);
    d.rendition->options->anti_alias |= ANTI_ALIAS_LINES;
    d.actions().draw_3d_cylinder(d.rendition, cylinder);
    EXPECT_EQ(cylinders.calls, 3);
    visibility(d, true, false);  // no edges: anti-aliasing does not matter
    d.actions().draw_3d_cylinder(d.rendition, cylinder);
    EXPECT_EQ(cylinders.calls, 3);
    d.finish();
}

/* ---- placement ---- */

void transform(const float m[16], const float p[3], float out[3])
{
    // The matrix is column-major, as GL loads it: the images of x, y and z are at 0, 4 and 8, the
    // translation at 12. The point (0, 0, 1) therefore lands on m[8..10] + m[12..14].
    for (int c = 0; c < 3; ++c)
        out[c] = m[c] * p[0] + m[4 + c] * p[1] + m[8 + c] * p[2] + m[12 + c];
}

// Determinant of the upper-left 3 x 3 part, the signed volume scale. A negative value means a
// mirroring placement, which would reverse the winding of the quadric's faces.
float det3(const float m[16])
{
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
           m[8] * (m[1] * m[6] - m[2] * m[5]);
}

TEST_F(OpenGLSolidsTest, PlacementsCarryTheUnitSolidsOntoTheItemsRightHanded)
{
    struct tube_case {
        float first[3], second[3], radius;
    };
    // The axes run along z, obliquely with length 5 (3, -4, 0), along y, and along the diagonal,
    // with radii from 0.25 to 2, so length and radius have to be scaled independently.
    const tube_case tubes[] = {
        {{0, 0, 0}, {0, 0, 2}, 1.0f},
        {{1, 2, 3}, {4, -2, 3}, 0.5f},
        {{-1, -1, -1}, {-1, 5, -1}, 2.0f},
        {{0, 0, 0}, {1, 1, 1}, 0.25f},
    };
    for (const tube_case &c : tubes) {
        float m[16];
        // The checks below read the matrix, so a refused placement has to end the test here.
        ASSERT_TRUE(opengl_tube_placement(c.first, c.second, c.radius, m));
        const float origin[3] = {0, 0, 0}, top[3] = {0, 0, 1};
        float a[3], b[3];
        transform(m, origin, a);
        transform(m, top, b);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(a[k], c.first[k], 1e-5f);
            EXPECT_NEAR(b[k], c.second[k], 1e-5f);
        }
        // Rim points at the radius, across the axis.
        const float axis[3] = {c.second[0] - c.first[0], c.second[1] - c.first[1], c.second[2] - c.first[2]};
        for (float angle : {0.0f, 1.0f, 2.5f}) {
            const float rim[3] = {std::cos(angle), std::sin(angle), 0};
            float p[3];
            transform(m, rim, p);
            const float d[3] = {p[0] - c.first[0], p[1] - c.first[1], p[2] - c.first[2]};
            EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), c.radius, 1e-5f);
            EXPECT_NEAR(d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2], 0.0f, 1e-5f);
        }
        EXPECT_GT(det3(m), 0.0f);
    }
    const float equal[3] = {1, 1, 1};
    float m[16];
    // Coinciding ends give no axis direction, so the function reports failure instead of a matrix.
    EXPECT_FALSE(opengl_tube_placement(equal, equal, 1.0f, m));

    // A sphere with the axis along x: its poles (GLU's z) go there.
    const float centre[3] = {1, 2, 3};
    const float basis[9] = {0, 0, 2, 3, 0, 0, 0, -1, 0};  // x along z, the axis along x (left-handed)
    // Without a basis the sphere's axis is y, and the pole is (1, 2 + 0.5, 3). With the basis it
    // is x, giving (1 + 0.5, 2, 3). The basis vectors have lengths 2, 3 and 1 and are left-handed,
    // so passing requires them to be normalised and the handedness corrected: the determinant must
    // still be 0.5 cubed.
    for (const float *b : {static_cast<const float *>(nullptr), basis}) {
        opengl_sphere_placement(centre, 0.5f, b, m);
        const float pole[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
        float p[3], c0[3];
        transform(m, pole, p);
        transform(m, zero, c0);
        const float expected_pole[3] = {b ? 1.5f : 1.0f, b ? 2.0f : 2.5f, 3.0f};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(c0[k], centre[k], 1e-5f);
            EXPECT_NEAR(p[k], expected_pole[k], 1e-5f);
        }
        EXPECT_NEAR(det3(m), 0.125f, 1e-5f);  // right-handed, radius cubed
    }
}

/* ---- the picture of a whole update ---- */

TEST_F(OpenGLSolidsTest, ALitSphereACylinderAndARedPolylineInA256Pbuffer)
{
    constexpr int32_t kSize = 256;
    TC_Key key = -1;
    tt_image *image = white_image_target(kSize, &key);
    ASSERT_NE(image, nullptr);
    // This leaves the window's segment open: the settings that follow apply to it, and the last
    // close below ends it.
    open_image_target_window("?driver/opengl/solids", key);
    TC_Set_Color("window=white");
    // With edges visible each quadric would be drawn twice, and the expected counts of one sphere
    // and one cylinder would not hold.
    TC_Set_Visibility("edges=off");
    // Two world units over 256 pixels make 128 pixels per unit: x maps to 128 + 128 x and y to row
    // 128 - 128 y. The pixel positions below follow from this.
    TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
    // Light from the upper left, in front.
    TC_Insert_Distant_Light(-1.0, 1.0, -1.0);
    TC_Open_Segment("sphere");
    TC_Set_Color("faces=blue");
    const float centre[] = {-0.4f, 0.3f, 0.0f};
    TC_KInsert_Sphere(centre, 0.4, nullptr, nullptr);  // 102 pixels across
    TC_Close_Segment();
    TC_Open_Segment("cylinder");
    TC_Set_Color("faces=green");
    const float first[] = {0.3f, 0.6f, 0.0f}, second[] = {0.8f, 0.0f, 0.0f};
    TC_KInsert_Cylinder(first, second, 0.12, "both");
    TC_Close_Segment();
    TC_Open_Segment("line");
    TC_Set_Color("lines=red");
    const float line[] = {-0.9f, -0.6f, 0.0f, 0.9f, -0.6f, 0.0f, 0.9f, -0.8f, 0.0f};
    TC_Insert_Polyline(3, line);
    TC_Close_Segment();
    TC_Close_Segment();
    ASSERT_NE(find_started_driver("?driver/opengl/solids"), nullptr);
    glrec::start();
    TC_Update_Display();
    glrec::stop();
    EXPECT_EQ(glrec::count("gluSphere"), 1);    // drawn by GL's quadrics
    EXPECT_EQ(glrec::count("gluCylinder"), 1);

    // Packs the first three bytes as 0xRRGGBB, the form of kWhite and kRed, and leaves out the
    // fourth.
    auto pixel = [&](int32_t x, int32_t y) {  // row 0 at the top
        const uint8_t *p = image->rows[y] + 4 * x;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    platform::image::Image png;
    png.width = png.height = kSize;
    for (int32_t row = 0; row < kSize; ++row)
        png.rgba.insert(png.rgba.end(), image->rows[row], image->rows[row] + 4 * kSize);
    platform::image::save_file(png, platform::image::Format::Png, "opengl_solids_picture.png");

    // The disc: centre (-0.4, 0.3) is pixel (76.8, 89.6) from the top,
    // radius 0.4 x 128 = 51.2 pixels.
    const double cx = 128.0 * 0.6, cy = 128.0 * 0.7, r = 51.2;
    int32_t disc = 0;
    // The window holds the whole disc, columns 26 to 128 and rows 38 to 141, and stops short of
    // the cylinder, which begins near column 154, and of the polyline at row 204.
    for (int32_t y = 20; y < 160; ++y)
        for (int32_t x = 10; x < 140; ++x)
            disc += pixel(x, y) != kWhite ? 1 : 0;
    const double area = M_PI * r * r;
    // The area is about 8235 pixels, so 247 may be missing or extra. A regular twelve-sided
    // outline would cover only 0.955 of the disc and fail.
    EXPECT_NEAR(disc, area, 0.03 * area);

    // The lit side (towards the upper left) against the far side.
    auto brightness = [&](double dx, double dy) {
        // Offsets are in radii, with dy pointing down the image. Both samples lie inside the disc:
        // (-0.45, -0.45) is 0.64 of a radius from the centre and (0.6, 0.6) is 0.85.
        const uint32_t c = pixel(static_cast<int32_t>(cx + dx * r), static_cast<int32_t>(cy + dy * r));
        return static_cast<int32_t>((c >> 16) & 0xFF) + static_cast<int32_t>((c >> 8) & 0xFF) +
               static_cast<int32_t>(c & 0xFF);
    };
    const int32_t lit = brightness(-0.45, -0.45), far = brightness(0.6, 0.6);
    EXPECT_GE(lit - far, 30) << "lit " << lit << ", far " << far;

    // The cylinder is there, greenish; the polyline's pixels are red.
    const uint32_t middle = pixel(static_cast<int32_t>(128 + 0.55 * 128), static_cast<int32_t>(128 - 0.3 * 128));
    EXPECT_NE(middle, kWhite);
    EXPECT_GT((middle >> 8) & 0xFF, (middle >> 16) & 0xFF);
    int32_t red = 0, other = 0;
    const int32_t row = static_cast<int32_t>(128 + 0.6 * 128);  // y = -0.6 from the top
    // The long stretch runs from column 12.8 to 243.2. Scanning 30 to 219 keeps clear of its ends
    // and of the leg going down at the right, and gives 190 samples.
    for (int32_t x = 30; x < 220; ++x) {
        // The line lies at 204.8, so it may be drawn in a row next to 204. A white pixel is
        // replaced by the one below or, if that is white too, the one above; a real gap stays
        // white and counts as other.
        uint32_t c = pixel(x, row);
        if (c == kWhite)
            c = pixel(x, row + 1) != kWhite ? pixel(x, row + 1) : pixel(x, row - 1);
        (c == kRed ? red : other) += 1;
    }
    EXPECT_EQ(other, 0);
    EXPECT_EQ(red, 190);
}

} // namespace
} // namespace gltest
