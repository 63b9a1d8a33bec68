// Grids on the recording driver: the lattice range under the window, the
// limits of the counts, the fallbacks of a plane seen edge-on, and the
// sector, spokes, rings and fill of radial grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/device_projection.h"
#include "draw/grid_drawing.h"
#include "geometry/draw_sets.h"
#include "runtime/object.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

// Grids are inserted into an open segment and drawn by default_draw_3d_grid through interceptors
// that copy the edges, fills, arcs and marker rows handed to the driver's actions. The view helper
// fixes which lattice range falls under a 100 by 100 pixel window, so the expected lines follow
// from the window, the grid's two counts and the visibility mask. The copies pile up in the
// fixture's vectors, so a test that draws twice clears the ones it compares. The rendition is
// replaced by the result of each modify call and must be current before drawing.
struct edge_seen {
    float a[3], b[3];
};

// Start and end are fractions of a turn measured from the major axis, so 0.25 stands for 90
// degrees; the axis is kept because a negated one changes where an arc lies.
struct arc_seen {
    float start, end;
    float major[3];
};

class GridDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>();
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        rendition_ = new_display_rendition(driver->display);
        rendition_ = modify_extent_rendition(rendition_);
        const int32_t window[4] = {0, 99, 0, 99};
        for (int i = 0; i < 4; ++i) {
            rendition_->extent->pixel_extents[i] = window[i];
            // The window is stored both as whole pixels and as floats, and the two must agree.
            rendition_->extent->extents[i] = static_cast<float>(window[i]);
        }
        rendition_ = modify_transform_rendition(rendition_);
        rendition_->transform->maximum_depth = 1.0f;
        rendition_ = modify_face_rendition(rendition_);
        rendition_->face->drawing_mode = FACE_DRAW_FACES_AND_EDGES;
        set_visibility(VISIBLE_EDGES);

        recorder_->intercept(&tt_driver_actions::draw_3d_polyedge,
                             std::function<void(tt_net_rendition *, tt_polyedge *)>(
                                 [this](tt_net_rendition *, tt_polyedge *e) {
                                     // A failed assertion here leaves only this lambda; the test
                                     // goes on with that edge missing from edges_. One run of two
                                     // points is what makes the six-float copy below valid.
                                     ASSERT_EQ(e->run_count, 1);
                                     ASSERT_EQ(e->lengths[0], 2);
                                     edge_seen s;
                                     std::copy(e->points, e->points + 3, s.a);
                                     std::copy(e->points + 3, e->points + 6, s.b);
                                     edges_.push_back(s);
                                 }));
        recorder_->intercept(&tt_driver_actions::draw_3d_polygon,
                             std::function<void(tt_net_rendition *, tt_polygon *)>(
                                 [this](tt_net_rendition *r, tt_polygon *p) {
                                     // The outline is flattened to x, y, z triples, so a
                                     // four-cornered fill is 12 floats.
                                     fills_.emplace_back(p->line.points, p->line.points + 3 * p->line.point_count);
                                     // The mode is read from the rendition handed to the action,
                                     // which need not match the fixture's own: a grid can be
                                     // filled while the fixture's mode says none.
                                     fill_modes_.push_back(r->face->drawing_mode);
                                 }));
        recorder_->intercept(&tt_driver_actions::draw_3d_elliptical_arc,
                             std::function<void(tt_net_rendition *, tt_object_header *)>(
                                 [this](tt_net_rendition *, tt_object_header *item) {
                                     const auto *e = reinterpret_cast<const tt_ellipse *>(item);
                                     arcs_.push_back({e->start, e->end, {e->major_axis[0], e->major_axis[1],
                                                                         e->major_axis[2]}});
                                 }));
        recorder_->intercept(&tt_driver_actions::draw_3d_polymarker,
                             std::function<void(tt_net_rendition *, tt_polymarker *)>(
                                 [this](tt_net_rendition *, tt_polymarker *m) {
                                     // One entry per call, holding the number of points in that
                                     // row.
                                     markers_.push_back(m->vertex_count);
                                 }));
        // The segment stays open for the whole test because grid() inserts into whichever segment
        // is open; TearDown closes it.
        TC_Open_Segment("/scene");
    }

    void TearDown() override
    {
        TC_Close_Segment();
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    void set_visibility(uint32_t visibility)
    {
        rendition_ = modify_options_rendition(rendition_);
        // Both fields get the same mask, so the requested visibility and the
        // visible-and-selectable one cannot disagree.
        rendition_->options->visibility = rendition_->options->visible_and_selectable = visibility;
    }

    /* An affine view: lattice (u, v) in z = 0 to pixels, the window
     * covering u0 .. u1 and v0 .. v1 across its 0 .. 99 pixels. */
    void view(float u0, float u1, float v0, float v1)
    {
        // u0 lands on pixel 0 and u1 on pixel 99. For view(0, 10, 0, 10) the scale is 9.9 pixels a
        // unit, so u = 5 falls at 49.5. Equal bounds would divide by zero.
        const float sx = 99.0f / (u1 - u0), sy = 99.0f / (v1 - v0);
        tt_matrix m{};
        m.reference_count = 1;
        m.elements[0] = sx;
        m.elements[5] = sy;
        m.elements[10] = 1.0f;
        // The offset is scaled as well, since it is added after scaling: u * sx - u0 * sx is 0 at
        // u = u0.
        m.elements[12] = -u0 * sx;
        m.elements[13] = -v0 * sy;
        m.elements[15] = 1.0f;
        m.flags = MATRIX_SCALE | MATRIX_TRANSLATION;
        load_rendition_matrix(rendition_, &m);
    }

    tt_object_header *grid(const char *type, int32_t c1, int32_t c2, const float *second = nullptr)
    {
        // With the origin at 0 and the references on the x and y axes, u is simply x and v is y,
        // which is what lets lines() read lattice numbers off the points.
        const float o[3] = {0, 0, 0}, a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
        const TC_Key key = TC_KInsert_Grid(type, o, a, second ? second : b, c1, c2);
        return find_object_by_key(nullptr, key);
    }

    /* The u of each line of constant u and the v of each line of constant
     * v, as drawn. */
    void lines(std::vector<int> *us, std::vector<int> *vs) const
    {
        // A line of constant u has the same x at both ends, and the rest are taken as constant v.
        // This holds only for grids whose u runs along x and v along y. Drawing order is kept, so
        // the order of the lines is checked too.
        for (const edge_seen &e : edges_) {
            if (e.a[0] == e.b[0])
                us->push_back(static_cast<int>(std::lround(e.a[0])));
            else
                vs->push_back(static_cast<int>(std::lround(e.a[1])));
        }
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_net_rendition *rendition_ = nullptr;
    std::vector<edge_seen> edges_;
    std::vector<std::vector<float>> fills_;
    std::vector<int32_t> fill_modes_;
    std::vector<arc_seen> arcs_;
    std::vector<int32_t> markers_;
};

std::vector<int> descending(int hi, int lo)
{
    // Runs from hi down to lo with both included, 8 to 1 being eight values; hi below lo gives an
    // empty list.
    std::vector<int> out;
    for (int i = hi; i >= lo; --i)
        out.push_back(i);
    return out;
}

TEST_F(GridDrawingTest, AnUnlimitedGridFaceOnDrawsTheLinesUnderTheWindowWithAMargin)
{
    view(2.3f, 7.6f, -1.2f, 3.4f);
    tt_object_header *g = grid("quadrilateral", 0, 0);
    default_draw_3d_grid(rendition_, g);
    std::vector<int> us, vs;
    lines(&us, &vs);
    EXPECT_EQ(us, descending(8, 1));
    EXPECT_EQ(vs, descending(4, -2));
    // Each line spans the whole range.
    ASSERT_FALSE(edges_.empty());
    // The first line drawn is u = 8, running from the lowest v, -2, to the highest, 4.
    EXPECT_FLOAT_EQ(edges_[0].a[1], -2.0f);
    EXPECT_FLOAT_EQ(edges_[0].b[1], 4.0f);

    // Perimeter edges only: the four boundary lines.
    edges_.clear();
    set_visibility(VISIBLE_PERIMETER_EDGES);
    default_draw_3d_grid(rendition_, g);
    us.clear(), vs.clear();
    lines(&us, &vs);
    EXPECT_EQ(us, (std::vector<int>{8, 1}));
    EXPECT_EQ(vs, (std::vector<int>{4, -2}));
}

TEST_F(GridDrawingTest, CountsLimitTheLattice)
{
    view(-10.0f, 20.0f, -15.0f, 15.0f);
    set_visibility(VISIBLE_EDGES | VISIBLE_FACES | VISIBLE_VERTICES);
    // The window is wider than the lattice, so the counts alone set the range. A positive count
    // runs one way from the origin, 5 giving u 0 to 5, and a negative one runs both ways, -3
    // giving v -3 to 3.
    default_draw_3d_grid(rendition_, grid("quadrilateral", 5, -3));
    std::vector<int> us, vs;
    lines(&us, &vs);
    EXPECT_EQ(us, descending(5, 0));
    EXPECT_EQ(vs, descending(3, -3));
    for (const edge_seen &e : edges_)
        for (const float *p : {e.a, e.b}) {
            EXPECT_GE(p[0], 0.0f);
            EXPECT_LE(p[0], 5.0f);
            EXPECT_GE(p[1], -3.0f);
            EXPECT_LE(p[1], 3.0f);
        }
    ASSERT_EQ(fills_.size(), 1u);
    // One polygon covers the whole limited range, its corners going round from (0, -3) by way of
    // (5, -3) and (5, 3) to (0, 3).
    EXPECT_EQ(fills_[0], (std::vector<float>{0, -3, 0, 5, -3, 0, 5, 3, 0, 0, 3, 0}));
    // Six values of u, 0 to 5, times seven of v, -3 to 3, makes 42 points in six calls.
    EXPECT_EQ(markers_, std::vector<int32_t>(6, 7)) << "a row of 7 points per u";

    // A window wholly beside the limited lattice draws nothing.
    edges_.clear(), fills_.clear();
    // The window starts at u = 30 while the lattice ends at 5, so the two ranges do not meet.
    view(30.0f, 40.0f, 0.0f, 1.0f);
    default_draw_3d_grid(rendition_, grid("quadrilateral", 5, -3));
    EXPECT_TRUE(edges_.empty());
    EXPECT_TRUE(fills_.empty());
}

TEST_F(GridDrawingTest, APlaneSeenEdgeOnFallsBackToAHundredEachWay)
{
    view(0.0f, 10.0f, 0.0f, 10.0f);
    // The grid lies in the plane x = 0: the view runs along it.
    const float o[3] = {0, 0, 0}, a[3] = {0, 1, 0}, b[3] = {0, 0, 1};
    tt_object_header *g = find_object_by_key(nullptr, TC_KInsert_Grid("quadrilateral", o, a, b, 0, 0));
    ASSERT_NE(g, nullptr);
    float u = 0, v = 0;
    // The plane x = 0 projects onto a single column of pixels, so no one (u, v) belongs to a pixel
    // and the conversion reports 0.
    EXPECT_EQ(grid_point_to_uv(reinterpret_cast<tt_grid *>(g), rendition_, 5, 5, &u, &v), 0);
    default_draw_3d_grid(rendition_, g);
    // From -100 to 100 there are 201 lines each way, the u lines being drawn first.
    ASSERT_EQ(edges_.size(), 2u * 201);
    // Here u runs along y and v along z, so index 1 of a point is its u and index 2 its v.
    EXPECT_FLOAT_EQ(edges_.front().a[1], 100.0f);
    EXPECT_FLOAT_EQ(edges_[200].a[1], -100.0f);
    EXPECT_FLOAT_EQ(edges_[0].a[2], -100.0f);
    EXPECT_FLOAT_EQ(edges_[0].b[2], 100.0f);
}

TEST_F(GridDrawingTest, ARadialSectorOfAQuarterTurn)
{
    view(-3.0f, 3.0f, -3.0f, 3.0f);
    // Twelve spokes to a turn: the second reference 30 degrees on.
    const float second[3] = {std::cos(static_cast<float>(M_PI / 6)), std::sin(static_cast<float>(M_PI / 6)), 0};
    tt_object_header *g = grid("radial", 0, 3, second);
    // The references are 30 degrees apart, and 360 / 30 makes 12 steps to a turn. The second count
    // of 3 then spans three steps, or 90 degrees.
    ASSERT_EQ(reinterpret_cast<tt_grid *>(g)->step_count, 12);
    set_visibility(VISIBLE_FACES | VISIBLE_EDGES);
    default_draw_3d_grid(rendition_, g);
    ASSERT_EQ(fills_.size(), 1u);
    const std::vector<float> &fill = fills_[0];
    // One origin, 18 points from 0 to 85 degrees and the closing one at 90 make 20.
    ASSERT_EQ(fill.size(), 3u * 20) << "the origin, 0 to 85 degrees in fives, then 90";
    EXPECT_EQ(fill[0], 0.0f);
    EXPECT_EQ(fill[1], 0.0f);
    // Point 1 lies on the outer ring, so its distance from the origin is that ring's radius. The
    // window's corners are hypot(3, 3), about 4.24, away.
    const float ring = std::hypot(fill[3], fill[4]);
    EXPECT_GT(ring, 4.0f) << "out past the window's corners";
    for (size_t i = 1; i < 20; ++i) {
        const double degrees = std::atan2(fill[3 * i + 1], fill[3 * i]) * 180 / M_PI;
        // Point 0 is the origin and has no angle, so point i stands at 5 * (i - 1) degrees: i = 18
        // gives 85, and the last is checked against 90.
        EXPECT_NEAR(degrees, i < 19 ? 5.0 * (i - 1) : 90.0, 1e-3);
    }
    // Spokes at 0, 30, 60 and 90 degrees.
    ASSERT_EQ(edges_.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(std::atan2(edges_[i].b[1], edges_[i].b[0]) * 180 / M_PI, 30.0 * i, 1e-3);
    ASSERT_FALSE(arcs_.empty());
    for (const arc_seen &a : arcs_) {
        EXPECT_EQ(a.start, 0.0f);
        // 90 of 360 degrees is a quarter of a turn.
        EXPECT_NEAR(a.end, 0.25f, 1e-6);
    }
    // Rings lie one unit apart, so the outer radius equals the number of rings.
    EXPECT_EQ(arcs_.size(), static_cast<size_t>(std::lround(ring))) << "one arc per ring with generic edges";

    // Without generic edges: the two boundary spokes and the outer ring.
    edges_.clear(), arcs_.clear();
    set_visibility(VISIBLE_PERIMETER_EDGES);
    default_draw_3d_grid(rendition_, g);
    EXPECT_EQ(edges_.size(), 2u);
    EXPECT_EQ(arcs_.size(), 1u);
}

TEST_F(GridDrawingTest, ANegativeSecondCountSpreadsBothWaysWithNegatedAxes)
{
    view(-3.0f, 3.0f, -3.0f, 3.0f);
    const float second[3] = {std::cos(static_cast<float>(M_PI / 6)), std::sin(static_cast<float>(M_PI / 6)), 0};
    default_draw_3d_grid(rendition_, grid("radial", 0, -3, second));
    ASSERT_FALSE(arcs_.empty());
    for (const arc_seen &a : arcs_) {
        // The arc is measured from the negated major axis, which points to 180 degrees: 0.25 of a
        // turn further is 270, the same as -90, and 0.75 further is 450, the same as 90. The range
        // thus rises from start to end without wrapping through zero.
        EXPECT_NEAR(a.start, 0.25f, 1e-6);
        EXPECT_NEAR(a.end, 0.75f, 1e-6);
        EXPECT_LT(a.major[0], 0.0f);
    }
    // Three steps of 30 degrees on either side of the spoke at 0 give seven, from -90 to 90.
    ASSERT_EQ(edges_.size(), 7u);
    EXPECT_NEAR(std::atan2(edges_.front().b[1], edges_.front().b[0]) * 180 / M_PI, -90.0, 1e-3);
    EXPECT_NEAR(std::atan2(edges_.back().b[1], edges_.back().b[0]) * 180 / M_PI, 90.0, 1e-3);
}

TEST_F(GridDrawingTest, FacesAloneAreFilledEvenInOutlineMode)
{
    view(0.0f, 10.0f, 0.0f, 10.0f);
    set_visibility(VISIBLE_FACES);
    rendition_->face->drawing_mode = FACE_DRAW_NONE;
    default_draw_3d_grid(rendition_, grid("quadrilateral", 0, 0));
    EXPECT_EQ(fills_.size(), 1u);
    // The interceptor saw the face-filling mode although the fixture's rendition was set to draw
    // none; comparing whole vectors also confirms a single fill.
    EXPECT_EQ(fill_modes_, std::vector<int32_t>{FACE_DRAW_FACES});
    EXPECT_TRUE(edges_.empty());
    EXPECT_TRUE(markers_.empty());
}

TEST_F(GridDrawingTest, AKeptEdgeRecordKeepsItsPointsAndTheNextLineGetsANewOne)
{
    view(0.0f, 3.0f, 0.0f, 3.0f);
    std::vector<tt_polyedge *> kept;
    recorder_->intercept(&tt_driver_actions::draw_3d_polyedge,
                         std::function<void(tt_net_rendition *, tt_polyedge *)>(
                             [&kept](tt_net_rendition *, tt_polyedge *e) {
                                 // Raising the count claims the record beyond the call, so the
                                 // drawing code may not reuse its points for the next line.
                                 ++e->reference_count;
                                 kept.push_back(e);
                             }));
    default_draw_3d_grid(rendition_, grid("quadrilateral", 2, 2));
    // Counts of 2 and 2 give u 0 to 2 and v 0 to 2, so three lines each way.
    ASSERT_EQ(kept.size(), 6u);
    // The set drops duplicates, so equal sizes mean that six different records were handed over.
    EXPECT_EQ(std::set<tt_polyedge *>(kept.begin(), kept.end()).size(), kept.size());
    // The first line kept still holds u = 2 from v 0 to 2.
    EXPECT_EQ(std::vector<float>(kept[0]->points, kept[0]->points + 6), (std::vector<float>{2, 0, 0, 2, 2, 0}));
    // Gives back the one reference the interceptor took on each record.
    for (tt_polyedge *e : kept)
        release_polyedge_sets(e);
}

} // namespace
