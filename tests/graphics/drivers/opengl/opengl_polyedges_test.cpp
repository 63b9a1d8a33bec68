// The OpenGL driver's edge actions in a 128 x 128 image target: polyedge
// sets as GL lines (the "3d lines" count, widths, styles GL cannot show,
// ready lists once per cutting-plane set) and the outlines of a shell's
// strips as polygons in line mode, checked by the GL calls issued and by
// the picture.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "attributes/size_units.h"
#include "database/driver_configs.h"
#include "database/geometry_records.h"
#include "update/cutting_planes.h"
#include "draw/statistics_overlay.h"
#include "geometry/draw_sets.h"
#include "geometry/shell.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_display_list_cache.h"
#include "opengl/opengl_polyedges.h"
#include "opengl/opengl_segments.h"
#include "runtime/memory_pool.h"
#include "update/net_rendition.h"

namespace gltest {
namespace {

// Builds the text of a recorded call with one argument, a constant appearing as its decimal value:
// call("glBegin", GL_LINE_STRIP) gives "glBegin 3".
std::string call(const char *name, long long a) { return std::string(name) + " " + std::to_string(a); }

/* Whether some pixel within one of (x, y) has colour c: GL puts a line
 * along a pixel border on either side of it. */
bool near(const image_display &d, int32_t x, int32_t y, uint32_t c)
{
    // Reads the 3 x 3 block around the point, so callers must stay at least one pixel inside the
    // image.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            if (d.pixel(x + dx, y + dy) == c)
                return true;
    return false;
}

// The standard polyedge action, counted.
int g_standard_edges = 0;
// The action that SetUp replaced. counting_standard passes each call on to it, and TearDown puts
// it back.
void (*g_real_standard)(tt_net_rendition *, tt_polyedge *) = nullptr;
// Takes the place of the standard action during a test. Its count shows whether the driver drew a
// set itself, leaving it at 0, or handed the set over.
void counting_standard(tt_net_rendition *r, tt_polyedge *e)
{
    ++g_standard_edges;
    g_real_standard(r, e);
}

/* A polyedge set over its own points. */
struct edge_set {
    // The vectors own the storage that `set` points into. An edge_set must therefore not be
    // copied: the pointers in the copy would still lead to the vectors of the source.
    std::vector<float> points;
    std::vector<int32_t> lengths, indices;
    tt_polyedge set{};

    edge_set(std::vector<float> p, std::vector<int32_t> runs) : points(std::move(p)), lengths(std::move(runs))
    {
        int32_t total = 0;
        for (int32_t n : lengths)
            total += n;
        // The indices run straight on from one run to the next: runs of 3, 4 and 3 take 0 to 2, 3
        // to 6 and 7 to 9.
        for (int32_t i = 0; i < total; ++i)
            indices.push_back(i);
        set.run_count = static_cast<int32_t>(lengths.size());
        set.point_count = total;
        // The pointers are taken once the vectors have their final size, because a later push_back
        // could move the storage.
        set.lengths = lengths.data();
        set.vertex_indices = indices.data();
        set.points = points.data();
        set.vertex_count = static_cast<int32_t>(points.size() / 3);
        set.reference_count = 1;
    }
};

/* Ten points on three horizontal runs of 3, 4 and 3. */
edge_set three_runs()
{
    std::vector<float> p;
    const int32_t runs[3] = {3, 4, 3};
    const float rows[3] = {0.5f, 0.0f, -0.5f};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < runs[r]; ++i) {
            // Spreads the points of a run evenly from -0.8 to 0.8: a run of 3 has x at -0.8, 0 and
            // 0.8, and a run of 4 at about -0.8, -0.27, 0.27 and 0.8.
            p.push_back(-0.8f + 1.6f * static_cast<float>(i) / static_cast<float>(runs[r] - 1));
            p.push_back(rows[r]);
            p.push_back(0.0f);
        }
    return edge_set(p, {3, 4, 3});
}

class OpenGLPolyedgesTest : public OpenGLImageTest {
protected:
    void SetUp() override
    {
        OpenGLImageTest::SetUp();
        g_standard_edges = 0;
        // The counter is installed before a test opens its display, and the action it displaces is
        // kept for forwarding and for TearDown.
        g_real_standard = set_standard_action(&tt_driver_actions::draw_3d_polyedge, &counting_standard);
    }
    void TearDown() override
    {
        // Recording is stopped here as well, because a failed ASSERT can leave a test between
        // start and stop.
        glrec::stop();
        set_standard_action(&tt_driver_actions::draw_3d_polyedge, g_real_standard);
        OpenGLImageTest::TearDown();
    }

    /* A started display, white, world x mapped to 64 + 64 x, red edges of
     * `weight` pixels. */
    image_display &start()
    {
        // The display is returned with its picture still begun. The tests issue their drawing
        // calls, then call finish, and look at the pixels only after that.
        image_display &d = open(128, 128);
        d.begin();
        d.view_whole();
        d.edge(kDeviceRed, 1);
        d.clear_white();
        return d;
    }

    /* Cutting planes of one section of `count` planes: as many sets. */
    static void sections(image_display &d, int32_t count)
    {
        std::vector<std::array<float, 4>> planes;
        // The planes alternate between x = -0.9 facing right and x = 0.9 facing left, so geometry
        // between -0.8 and 0.8 lies inside both and is not cut away.
        for (int32_t k = 0; k < count; ++k)
            planes.push_back({k % 2 ? -1.0f : 1.0f, 0.0f, 0.0f, 0.9f});
        cut_by(d, planes);
    }
};

TEST_F(OpenGLPolyedgesTest, ThreeRunsOfTenIndicesAreThreeStripsAndSevenLines)
{
    image_display &d = start();
    ASSERT_EQ(d.actions().draw_3d_polyedge, &draw_opengl_polyedge);
    ASSERT_EQ(d.actions().draw_3d_fast_edges, &draw_opengl_tristrip_edges);
    edge_set edges = three_runs();
    // The statistic is a running total, so the test compares the difference across the one call.
    const int32_t before = d.display->statistics[STATISTIC_3D_LINES];
    glrec::start();
    d.actions().draw_3d_polyedge(d.rendition, &edges.set);
    glrec::stop();
    // A run of n points has n - 1 segments: 2 + 3 + 2 = 7, which is the ten indices less one for
    // each of the three runs.
    EXPECT_EQ(d.display->statistics[STATISTIC_3D_LINES] - before, 10 - 3);
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 3);
    EXPECT_EQ(glrec::count("glVertex3fv"), 10);
    EXPECT_EQ(g_standard_edges, 0);
    d.finish();
    d.save_png("opengl_polyedges_three_runs");
    // The middle run lies on row 64, the upper one on row 96.
    EXPECT_TRUE(near(d, 64, 64, kRed));
    EXPECT_TRUE(near(d, 64, 96, kRed));
    // Row 80 is halfway between the two lines, which shows that the runs are not joined to each
    // other.
    EXPECT_FALSE(near(d, 64, 80, kRed));
}

TEST_F(OpenGLPolyedgesTest, NegativeWeightsAreRoundedDevicePixelsAndNeverBelowOne)
{
    struct weight_case {
        const char *name;
        float pixels;
        float width;
    };
    // 1.4 rounds down to 1 and 1.5 up to 2. 0.2 would round to 0 and is raised to the least width
    // of 1.
    const weight_case cases[] = {{"1.4 pixels", 1.4f, 1.0f}, {"1.5 pixels", 1.5f, 2.0f}, {"0.2 pixels", 0.2f, 1.0f}};
    image_display &d = start();
    for (const weight_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The weight given here is a placeholder: the two assignments that follow set the size and
        // its unit directly in the edge part.
        d.edge(kDeviceRed, -1);
        d.rendition->edge->weight = c.pixels;
        d.rendition->edge->weight_units = SIZE_UNIT_PIXELS;
        // Something else in force, so that the width is sent.
        glLineWidth(7.0f);
        // The driver's record of the width has to agree with the glLineWidth call above. Since 7
        // is not an expected result, reading it back would mean that no width was sent.
        d.gl->line_width = 7.0f;
        edge_set edges = three_runs();
        d.actions().draw_3d_polyedge(d.rendition, &edges.set);
        GLfloat width = 0.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(g_standard_edges, 0);
    }
    d.finish();
}

TEST_F(OpenGLPolyedgesTest, ADashedStyleIsAStippleUnlessTheCardsRowForbidsPatternedLines)
{
    tt_line_style dashes{};
    dashes.reference_count = 1000;  // held by the test, never freed through the part
    dashes.flags = LINE_STYLE_MASK_16;
    // The mask is 61680 in decimal, which is how it appears in the recorded glLineStipple call,
    // after the repeat count of 1.
    dashes.mask_16 = 0xF0F0;
    dashes.repeat_16 = 1;
    // The plain pass has to come first, because the row defined in the second pass would otherwise
    // be in force for both.
    for (const bool forbidden : {false, true}) {
        SCOPED_TRACE(forbidden ? "BAD_PATTERNED_LINES" : "plain row");
        if (forbidden)
            TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(BAD_PATTERNED_LINES)");
        image_display &d = start();
        // Makes sure the row really reached this display, without which the counts below would
        // prove nothing.
        ASSERT_EQ(driver_config_bit(d.gl->config, XBIT_BAD_PATTERNED_LINES), forbidden);
        d.rendition->edge->style = &dashes;
        g_standard_edges = 0;
        edge_set edges = three_runs();
        glrec::start();
        d.actions().draw_3d_polyedge(d.rendition, &edges.set);
        glrec::stop();
        // The style is a local variable of the test, so the edge part lets go of it before the
        // picture is finished.
        d.rendition->edge->style = nullptr;
        // With patterned lines forbidden the whole set goes to the standard action in one call,
        // and the driver sends neither a stipple nor a strip.
        EXPECT_EQ(g_standard_edges, forbidden ? 1 : 0);
        EXPECT_EQ(glrec::count("glLineStipple 1 61680"), forbidden ? 0 : 1);
        EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), forbidden ? 0 : 3);
        d.finish();
    }
}

/* A shell of one quadrilateral given as a strip of two triangles. */
struct quad_shell {
    // The corners are in zigzag order: lower left, lower right, upper left, upper right. The
    // triangles 0 1 2 and 1 2 3 share the edge from 1 to 2, which is the diagonal the test looks
    // for.
    float points[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
    int32_t length = 4;
    int32_t indices[4] = {0, 1, 2, 3};
    // Both triangles carry face number 0, which marks them as parts of one face.
    int32_t faces[4] = {0, 0, 0, 0};
    tt_tristrip strips{};
    tt_shell shell{};

    // The records point into this object's own arrays, so a quad_shell must stay where it was
    // built and not be copied.
    explicit quad_shell(bool face_numbers)
    {
        strips.strip_count = 1;
        strips.vertex_entry_count = 4;
        strips.lengths = &length;
        strips.vertex_indices = indices;
        strips.face_numbers = face_numbers ? faces : nullptr;
        strips.reference_count = 1;
        shell.geometry.header.type = TYPE_SHELL;
        shell.points = points;
        shell.point_count = 4;
        shell.strip_chain = &strips;
    }
};

TEST_F(OpenGLPolyedgesTest, AQuadOfTwoStripTrianglesIsOutlinedByOnePolygonWithoutItsDiagonal)
{
    for (const bool face_numbers : {true, false}) {
        SCOPED_TRACE(face_numbers ? "one face" : "no face numbers");
        image_display &d = start();
        quad_shell quad(face_numbers);
        glrec::start();
        d.actions().draw_3d_fast_edges(d.rendition, &quad.shell.geometry.header);
        glrec::stop();
        if (face_numbers) {
            EXPECT_EQ(glrec::count(call("glBegin", GL_POLYGON)), 1);
            EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLES)), 0);
        } else {
            EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLES)), 1);
        }
        // One polygon sends the four corners once each. Without face numbers the two triangles
        // send 2 * 3 = 6 vertices.
        EXPECT_EQ(glrec::count("glVertex3fv"), face_numbers ? 4 : 6);
        // Line mode is set once and fill mode once, so polygons drawn later are filled again.
        EXPECT_EQ(glrec::count(call("glPolygonMode", GL_FRONT_AND_BACK) + " " + std::to_string(GL_LINE)), 1);
        EXPECT_EQ(glrec::count(call("glPolygonMode", GL_FRONT_AND_BACK) + " " + std::to_string(GL_FILL)), 1);
        d.finish();
        d.save_png(face_numbers ? "opengl_quad_outline" : "opengl_quad_triangles");
        // The outline: x and y from 32 to 96.
        EXPECT_TRUE(near(d, 64, 32, kRed));
        EXPECT_TRUE(near(d, 32, 64, kRed));
        EXPECT_TRUE(near(d, 96, 64, kRed));
        EXPECT_TRUE(near(d, 64, 96, kRed));
        // The diagonal from (96, 32) to (32, 96), away from its corners.
        int32_t on_diagonal = 0;
        // Walks 49 rows, from 40 to 88, and looks at three columns in each, which allows for the
        // line falling one pixel to either side. The corners at 32 and 96 are left out because the
        // outline is red there in both cases.
        for (int32_t k = -24; k <= 24; ++k)
            for (int32_t dx = -1; dx <= 1; ++dx)
                on_diagonal += d.pixel(64 + k + dx, 64 - k) == kRed ? 1 : 0;
        if (face_numbers)
            EXPECT_EQ(on_diagonal, 0);
        else
            EXPECT_GE(on_diagonal, 40);
    }
}

TEST_F(OpenGLPolyedgesTest, AReadyListIsOnlyCalledOncePerCuttingPlaneSet)
{
    image_display &d = start();
    const GLuint list = glGenLists(1);
    ASSERT_NE(list, 0u);
    // GL_COMPILE stores the line without drawing it, and this happens before recording starts, so
    // the glBegin in here is not counted below.
    glNewList(list, GL_COMPILE);
    glBegin(GL_LINES);
    glVertex3f(-0.8f, 0.0f, 0.0f);
    glVertex3f(0.8f, 0.0f, 0.0f);
    glEnd();
    glEndList();
    // The record has a list but no points, lengths or indices, so the list is the one thing there
    // is to draw.
    tt_polyedge ready{};
    ready.data_flags = LINE_LIST_RECORD_FLAGS;
    ready.ready_list = list;
    ready.reference_count = 1;

    // Without cutting planes: one call.
    glrec::start();
    d.actions().draw_3d_polyedge(d.rendition, &ready);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glCallList", list)), 1);
    EXPECT_EQ(glrec::count("glBegin"), 0);

    sections(d, 2);
    // The sets are counted from the rendition instead of being assumed, and the expected number of
    // calls follows from that count. At least two are needed to tell a call per set from a single
    // call.
    int32_t plane_sets = 0;
    for (const tt_plane_list *s = d.rendition->transform->cutting_planes->sets; s; s = s->next)
        ++plane_sets;
    ASSERT_GE(plane_sets, 2);
    glrec::start();
    d.actions().draw_3d_polyedge(d.rendition, &ready);
    glrec::stop();
    EXPECT_EQ(glrec::count("glCallList"), plane_sets);
    EXPECT_EQ(glrec::count("glBegin"), 0);
    EXPECT_EQ(glrec::count("glVertex"), 0);
    EXPECT_EQ(g_standard_edges, 0);
    d.finish();
    glDeleteLists(list, 1);
}

TEST_F(OpenGLPolyedgesTest, EdgeColoursGoOutAsOneLinesBlockAndPointsFollowWhenAsked)
{
    image_display &d = start();
    edge_set edges = three_runs();
    std::vector<int32_t> edge_indices(10, 0);
    // Entry j names the edge that ends at point j. The first point of a run ends no edge, so
    // entries 0, 3 and 7 are fillers.
    for (int32_t j = 0; j < 10; ++j)
        edge_indices[j] = (j == 0 || j == 3 || j == 7) ? 0 : j;  // first of a run: 0
    std::vector<float> edge_colors(3 * 10, 0.0f);
    for (int32_t e = 0; e < 10; ++e)
        edge_colors[3 * e + 2] = 1.0f;  // blue
    edges.set.edge_indices = edge_indices.data();
    edges.set.edge_colors = edge_colors.data();
    edges.set.own_edge_count = 10;
    edges.set.data_flags = RECORD_DATA_POINTS_AFTER_LINES;
    glrec::start();
    d.actions().draw_3d_polyedge(d.rendition, &edges.set);
    glrec::stop();
    // The colour changes from segment to segment, so the segments go out as separate pairs in one
    // GL_LINES block instead of as three strips.
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINES)), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 0);
    EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 1);
    EXPECT_EQ(glrec::count("glColor3fv"), 7);  // one per segment
    // Two vertices for each of the 7 segments, then the ten points once more for the GL_POINTS
    // block: 24 in all.
    EXPECT_EQ(glrec::count("glVertex3fv"), 2 * 7 + 10);
    d.finish();
    // Blue instead of the red set in start() shows that the colours of the set win over the colour
    // of the edge part.
    EXPECT_TRUE(near(d, 64, 64, kBlue));
}

TEST_F(OpenGLPolyedgesTest, WithoutAPolygonHandednessANormalFacingAlongTheEyeIsSentNegated)
{
    image_display &d = start();
    ASSERT_NE(d.rendition->transform->camera, nullptr);
    const float *eye = d.rendition->transform->camera->position;
    // The points used below lie at the origin, so the eye's position divided by its length is the
    // unit vector from them to the eye.
    const float length = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    ASSERT_GT(length, 0.0f);
    // At the origin: the first normal points at the eye, the second away.
    std::vector<float> normals = {eye[0] / length,  eye[1] / length,  eye[2] / length,
                                  -eye[0] / length, -eye[1] / length, -eye[2] / length};
    for (const bool handedness : {false, true}) {
        SCOPED_TRACE(handedness ? "polygon handedness set" : "no polygon handedness");
        d.rendition = modify_transform_rendition(d.rendition);
        // The handedness bits are cleared first, so the second pass sets its value on a clean
        // field and the first has none at all.
        d.rendition->transform->heuristics &= ~HEURISTIC_HANDEDNESS;
        if (handedness)
            d.rendition->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;
        // The heuristics were written straight into the transform part. A new serial marks the
        // part as changed.
        d.rendition->transform->serial = next_rendition_serial(d.display);
        // Both points are at the origin, so the line has no length. The test is about the normals
        // sent, not about the picture.
        edge_set edges({0, 0, 0, 0, 0, 0}, {2});
        edges.set.normals = normals.data();
        glrec::start();
        d.actions().draw_3d_polyedge(d.rendition, &edges.set);
        glrec::stop();
        // A normal sent as it stands goes out through glNormal3fv and a negated one through
        // glNormal3f. With a handedness set, both are sent as they stand.
        EXPECT_EQ(glrec::count("glNormal3f"), handedness ? 0 : 1);
        EXPECT_EQ(glrec::count("glNormal3fv"), handedness ? 2 : 1);
        if (!handedness) {
            // The normal pointing away from the eye is the one turned: it is
            // sent pointing at the eye.
            const std::vector<std::string> turned = glrec::matching("glNormal3f ");
            // The space after the name in the search keeps the glNormal3fv calls out of the
            // result.
            ASSERT_EQ(turned.size(), 1u);
            float n[3];
            ASSERT_EQ(std::sscanf(turned[0].c_str(), "glNormal3f %f %f %f", &n[0], &n[1], &n[2]), 3);
            // A unit normal pointing at the eye has a product of `length` with the eye's position,
            // and one pointing away has -length. The factor 0.9 leaves room for digits lost in the
            // recorded text.
            EXPECT_GT(n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2], 0.9f * length);
        }
        EXPECT_EQ(d.gl->shade_model, static_cast<uint32_t>(GL_SMOOTH));  // vertex normals
    }
    d.finish();
}

} // namespace
} // namespace gltest
