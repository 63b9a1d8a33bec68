// Circles, ellipses and arcs on the recording driver: segment counts from
// the "nurbs curve" options and from the view, the tessellated points that
// reach draw_3d_polygon and draw_3d_polyline, and the native device
// ellipses and arcs under flat views.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/conic_drawing.h"
#include "update/device_projection.h"
#include "draw/styled_polyline.h"
#include "runtime/object.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

// Puts conics through arc_segment_count and default_draw_3d_conic and checks the counts and the
// output. Interceptors on the recording driver copy tessellated output into drawn_ and native
// device ellipses and arcs into dc_; the view and the kind of conic decide which list grows. SetUp
// fixes options that give a circle 36 segments, and the tests change the rendition from there
// before they draw. The count is for a full turn even when the item is an arc, and drawing uses
// only the arc's share of it. Both lists keep growing within a test, so later draws either clear
// them first or are found by index.
struct drawn_record {
    std::string slot;
    std::vector<float> points;
    float plane[4] = {0, 0, 0, 0};
    // Comes from the edge rendition for a polygon and from the line rendition for a polyline, and
    // is 0 when the rendition lacks that part.
    uint32_t line_draw_flags = 0;
};

struct dc_call {
    std::string slot;
    tt_dc_point centre{}, radii{};
    // Fractions of a full turn, so 0.5 is half way round; both stay 0 for ellipses.
    float start = 0, end = 0;
    // Filled in for the two ellipse slots only; an arc records 0.
    int32_t face_mode = 0;
};

class ConicDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>();
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        rendition_ = new_display_rendition(display_);
        rendition_ = modify_geometry_rendition(rendition_);
        tt_geometry_rendition *g = rendition_->geometry;
        g->nurbs_budget = 512;
        // With deviation and length at 0 the angle alone decides: 360 / 10 = 36 segments a turn,
        // well under the budget of 512.
        g->nurbs_maximum_angle = 10.0f;
        g->nurbs_maximum_deviation = 0.0f;
        g->nurbs_maximum_length = 0.0f;
        g->nurbs_view_dependent = 0;
        rendition_ = modify_face_rendition(rendition_);
        rendition_->face->drawing_mode = FACE_DRAW_FACES;

        recorder_->intercept(&tt_driver_actions::draw_3d_polygon,
                             std::function<void(tt_net_rendition *, tt_polygon *)>(
                                 [this](tt_net_rendition *r, tt_polygon *p) {
                                     drawn_record d;
                                     d.slot = "polygon";
                                     d.line_draw_flags = r->edge ? r->edge->draw_flags : 0;
                                     // The points are copied, three floats each, so the tests can
                                     // read them after the drawing call has returned.
                                     d.points.assign(p->line.points, p->line.points + 3 * p->line.point_count);
                                     for (int k = 0; k < 4; ++k)
                                         d.plane[k] = p->plane[k];
                                     drawn_.push_back(d);
                                 }));
        recorder_->intercept(&tt_driver_actions::draw_3d_polyline,
                             std::function<void(tt_net_rendition *, tt_object_header *)>(
                                 [this](tt_net_rendition *r, tt_object_header *item) {
                                     auto *l = reinterpret_cast<tt_polyline *>(item);
                                     drawn_record d;
                                     d.slot = "polyline";
                                     d.points.assign(l->points, l->points + 3 * l->point_count);
                                     d.line_draw_flags = r->line ? r->line->draw_flags : 0;
                                     drawn_.push_back(d);
                                 }));
        using ellipse_routine = std::function<void(tt_net_rendition *, const tt_dc_point *, const tt_dc_point *)>;
        // Both ellipse actions have the same signature, so one factory serves them. It keeps slot
        // as a bare pointer, which works because the callers pass string literals.
        auto ellipse_capture = [this](const char *slot) {
            return ellipse_routine([this, slot](tt_net_rendition *r, const tt_dc_point *c, const tt_dc_point *rad) {
                dc_.push_back({slot, *c, *rad, 0, 0, r->face ? r->face->drawing_mode : 0});
            });
        };
        recorder_->intercept(&tt_driver_actions::draw_dc_ellipse, ellipse_capture("ellipse"));
        recorder_->intercept(&tt_driver_actions::draw_dc_outline_ellipse, ellipse_capture("outline"));
        recorder_->intercept(&tt_driver_actions::draw_dc_elliptical_arc,
                             std::function<void(tt_net_rendition *, const tt_dc_point *, const tt_dc_point *, float,
                                                float)>([this](tt_net_rendition *, const tt_dc_point *c,
                                                               const tt_dc_point *rad, float s, float e) {
                                 dc_.push_back({"arc", *c, *rad, s, e, 0});
                             }));
        // The conics the tests insert go into this segment, so it has to stay open until TearDown.
        TC_Open_Segment("/scene");
    }

    void TearDown() override
    {
        TC_Close_Segment();
        // The rendition was made on the display of the recorder's driver, so it is freed before
        // the recorder goes.
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    static tt_object_header *item(TC_Key key) { return find_object_by_key(nullptr, key); }

    // Gives the circle by its points at 0, 90 and 180 degrees, all at the same z. For circle(100,
    // 80, 30) these are (130, 80), (100, 110) and (70, 80).
    static TC_Key circle(float cx, float cy, float r, float z = 0.0f)
    {
        const float a[3] = {cx + r, cy, z}, b[3] = {cx, cy + r, z}, c[3] = {cx - r, cy, z};
        return TC_KInsert_Circle(a, b, c);
    }

    /* The flat (planar point transform) view with the identity matrix,
     * a window of 0..199 pixels and clip tests off. */
    void flat_view()
    {
        rendition_ = modify_transform_rendition(rendition_);
        rendition_->transform->projection_mode = PROJECTION_MODE_PLANAR;
        rendition_ = modify_extent_rendition(rendition_);
        const float window[4] = {0, 199, 0, 199};
        for (int i = 0; i < 4; ++i)
            rendition_->extent->extents[i] = window[i];
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    std::vector<drawn_record> drawn_;
    std::vector<dc_call> dc_;
};

// Distance from the centre in x and y only; z is ignored, so it suits curves in a plane of
// constant z.
double radius_of(const std::vector<float> &p, size_t i, float cx = 0, float cy = 0)
{
    return std::hypot(p[3 * i] - cx, p[3 * i + 1] - cy);
}

TEST_F(ConicDrawingTest, DefaultOptionsGiveACircle36SegmentsAndAHalfArc18)
{
    // Runs the same checks on both storage forms of a circle, since the choice of form must not
    // change the count or the points.
    for (const char *options : {"no conserve memory", "conserve memory=circles"}) {
        SCOPED_TRACE(options);
        TC_Define_System_Options(options);
        drawn_.clear();
        const TC_Key c = circle(0, 0, 1);
        const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, e[3] = {-1, 0, 0};
        const TC_Key arc = TC_KInsert_Circular_Arc(a, b, e);
        EXPECT_EQ(arc_segment_count(rendition_, item(c)), 36);
        // The arc covers half a turn but still reports the full turn's 36; the halving to 18
        // happens when it is drawn.
        EXPECT_EQ(arc_segment_count(rendition_, item(arc)), 36);
        EXPECT_EQ(arc_segment_count(nullptr, item(c)), 36) << "the defaults without a rendition";
        default_draw_3d_conic(rendition_, item(c));
        default_draw_3d_conic(rendition_, item(arc));
        ASSERT_EQ(drawn_.size(), 2u);
        ASSERT_EQ(drawn_[0].slot, "polygon");
        const std::vector<float> &ring = drawn_[0].points;
        // 36 segments need 37 points, because the first point is repeated at the end to close the
        // ring.
        ASSERT_EQ(ring.size(), 3u * 37);
        for (size_t i = 0; i < 37; ++i)
            EXPECT_NEAR(radius_of(ring, i), 1.0, 1e-5);
        EXPECT_NEAR(ring[0], ring[36 * 3], 1e-6);
        EXPECT_NEAR(ring[1], ring[36 * 3 + 1], 1e-6);
        // Neighbours 10 degrees apart: chord 2 sin 5.
        EXPECT_NEAR(std::hypot(ring[3] - ring[0], ring[4] - ring[1]), 2 * std::sin(5 * M_PI / 180), 1e-5);

        ASSERT_EQ(drawn_[1].slot, "polyline");
        const std::vector<float> &half = drawn_[1].points;
        ASSERT_EQ(half.size(), 3u * 19) << "18 segments";
        EXPECT_NEAR(half[0], 1.0f, 1e-5);
        EXPECT_NEAR(half[1], 0.0f, 1e-5);
        EXPECT_NEAR(half[18 * 3], -1.0f, 1e-5);
        EXPECT_NEAR(half[18 * 3 + 1], 0.0f, 1e-5);
        for (size_t i = 0; i < 19; ++i) {
            EXPECT_NEAR(radius_of(half, i), 1.0, 1e-5);
            EXPECT_GE(half[3 * i + 1], -1e-5f) << "the half through (0, 1)";
        }
    }
}

TEST_F(ConicDrawingTest, OptionsChooseTheCount)
{
    const TC_Key c = circle(0, 0, 10);
    const TC_Key e = [] {
        const float o[3] = {0, 0, 0}, major[3] = {10, 0, 0}, minor[3] = {0, 5, 0};
        return TC_KInsert_Ellipse(o, major, minor);
    }();
    // A limit of 0 takes no part, so most rows test one limit alone. With a deviation of 0.1 on
    // radius 10, the cosine of half a segment's angle is 1 - 0.1 / 10 = 0.99; with a length of 1,
    // half a chord is 0.05 of the radius, whose square is the 0.0025.
    struct row {
        float angle, deviation, length;
        int32_t budget;
        TC_Key key;
        int32_t expected;
    } rows[] = {
        {10, 0, 0, 512, c, 36},
        {0, 0, 0, 512, c, 2},                        // nothing asks for points: degenerate
        {10, 0, 0, 20, c, 20},                       // the budget caps
        {7, 0, 0, 512, c, 52},                       // 51.9 -> 51 -> a multiple of 4
        {0, 0.1f, 0, 512, c, 24},                    // 360 / (2 acos 0.99) = 22.2 -> 22 -> 24
        {0, 0, 1.0f, 512, c, 64},                    // 360 / (2 acos sqrt(1 - 0.0025)) = 62.8 -> 63 -> 64
        {10, 0, 0, 512, e, 72},                      // q = 0.5 doubles the angle count
        {1, 0, 0, 100000, c, 360},
        {0.001f, 0, 0, 1000000, c, CONIC_SEGMENT_LIMIT},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.expected);
        tt_geometry_rendition *g = rendition_->geometry;
        g->nurbs_maximum_angle = r.angle;
        g->nurbs_maximum_deviation = r.deviation;
        g->nurbs_maximum_length = r.length;
        g->nurbs_budget = r.budget;
        EXPECT_EQ(arc_segment_count(rendition_, item(r.key)), r.expected);
    }
}

TEST_F(ConicDrawingTest, ViewDependentCountsFollowTheScreen)
{
    rendition_->geometry->nurbs_view_dependent = 1;
    rendition_ = modify_extent_rendition(rendition_);
    const float window[4] = {0, 199, 0, 199};
    for (int i = 0; i < 4; ++i)
        rendition_->extent->extents[i] = window[i];
    // Affine identity: a circle 100 pixels wide.
    const TC_Key wide = circle(100, 100, 50);
    // The same options give 36 without the view, so 40 shows that the size on screen was used.
    EXPECT_EQ(arc_segment_count(rendition_, item(wide)), 40);
    // Spans 950 to 1050 on both axes while the window ends at 199. A count of 0 means that there
    // is nothing to draw.
    const TC_Key away = circle(1000, 1000, 50);
    EXPECT_EQ(arc_segment_count(rendition_, item(away)), 0) << "wholly outside the window";

    // A perspective whose w is z.
    rendition_ = modify_transform_rendition(rendition_);
    rendition_->transform->projection_mode = PROJECTION_MODE_PERSPECTIVE;
    tt_matrix m{};
    m.reference_count = 1;
    m.elements[0] = 1.0f;
    m.elements[5] = 1.0f;
    // Elements 11 and 15 make w = 1 * z + 0, so a point with negative z lies behind the viewer.
    // The circle at z -5 is wholly there.
    m.elements[11] = 1.0f;
    m.elements[15] = 0.0f;
    load_rendition_matrix(rendition_, &m);
    const TC_Key behind = circle(100, 100, 50, -5.0f);
    EXPECT_EQ(arc_segment_count(rendition_, item(behind)), 0);
    // A circle in the x-z plane around z = 0.5 with radius 1: two corners
    // in front, two behind.
    const float a[3] = {1, 0, 0.5f}, b[3] = {0, 0, 1.5f}, c[3] = {-1, 0, 0.5f};
    const TC_Key straddling = TC_KInsert_Circle(a, b, c);
    // This circle's z runs from -0.5 to 1.5, so w changes sign along it. The count is then 4096,
    // which the budget of 512 does not hold down.
    EXPECT_EQ(arc_segment_count(rendition_, item(straddling)), 4096);
    drawn_.clear();
    // Drawing must accept a count of 0 and return without reaching the driver.
    default_draw_3d_conic(rendition_, item(behind));
    EXPECT_TRUE(drawn_.empty()) << "a circle behind the viewer draws nothing";
}

TEST_F(ConicDrawingTest, ArcsBeyondTheLimitKeepTheirOwnPartWithinIt)
{
    // Asks for 360 / 0.001 = 360000 segments a turn with a budget above that, so only
    // CONIC_SEGMENT_LIMIT can hold the count down.
    rendition_->geometry->nurbs_maximum_angle = 0.001f;
    rendition_->geometry->nurbs_budget = 1000000;
    const float o[3] = {0, 0, 0}, major[3] = {1, 0, 0}, minor[3] = {0, 1, 0};
    const TC_Key quarter = TC_KInsert_Elliptical_Arc(o, major, minor, 0.0, 0.25);
    const int32_t n = arc_segment_count(rendition_, item(quarter));
    // The limit applies to the part that is drawn. A quarter turn may therefore report four times
    // the limit for the full turn, and its own share is exactly the limit.
    EXPECT_EQ(n, 4 * CONIC_SEGMENT_LIMIT);
    drawn_.clear();
    default_draw_3d_conic(rendition_, item(quarter));
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].points.size(), 3u * (CONIC_SEGMENT_LIMIT + 1));

    // A compact arc turning clockwise (its end below its start) likewise.
    TC_Define_System_Options("conserve memory=circles");
    const float a[3] = {1, 0, 0}, b[3] = {0, -1, 0}, c[3] = {-1, 0, 0};
    tt_object_header *clockwise = item(TC_KInsert_Circular_Arc(a, b, c));
    // Makes sure the option took effect, as otherwise the compact form would go untested here.
    ASSERT_TRUE(clockwise->flags & OBJECT_COMPACT);
    // Half a turn, so twice the limit for the full turn leaves the limit for the arc. The span has
    // to count as positive although the end is below the start.
    EXPECT_EQ(arc_segment_count(rendition_, clockwise), 2 * CONIC_SEGMENT_LIMIT);
    drawn_.clear();
    default_draw_3d_conic(rendition_, clockwise);
    ASSERT_EQ(drawn_.size(), 1u);
    ASSERT_EQ(drawn_[0].points.size(), 3u * (CONIC_SEGMENT_LIMIT + 1));
    // Point LIMIT / 2 is the middle of the arc, and the + 1 picks its y. A value of +1 there would
    // mean that the arc went round the wrong side.
    EXPECT_NEAR(drawn_[0].points[3 * (CONIC_SEGMENT_LIMIT / 2) + 1], -1.0f, 1e-4) << "through (0, -1)";
}

TEST_F(ConicDrawingTest, AnArcWhoseEndIsBelowItsStartGoesThroughTheWrap)
{
    const float o[3] = {0, 0, 0}, major[3] = {2, 0, 0}, minor[3] = {0, 1, 0};
    // Fraction 0.75 is (0, -1) and 0.25 is (0, 1). Going up from 0.75 through 1 covers 0.25 + 0.25
    // = 0.5 of a turn.
    const TC_Key arc = TC_KInsert_Elliptical_Arc(o, major, minor, 0.75, 0.25);
    default_draw_3d_conic(rendition_, item(arc));
    ASSERT_EQ(drawn_.size(), 1u);
    const std::vector<float> &p = drawn_[0].points;
    // The ellipse's count is 72 (q = 0.5); half a turn is 36 segments.
    ASSERT_EQ(p.size(), 3u * 37);
    EXPECT_NEAR(p[0], 0.0f, 1e-5);
    EXPECT_NEAR(p[1], -1.0f, 1e-5);
    EXPECT_NEAR(p[18 * 3], 2.0f, 1e-5) << "through the major axis at fraction 1";
    EXPECT_NEAR(p[36 * 3], 0.0f, 1e-5);
    EXPECT_NEAR(p[36 * 3 + 1], 1.0f, 1e-5);
    // The half through the major axis has no negative x, so a point on the other half would show
    // up here.
    for (size_t i = 0; i < 37; ++i)
        EXPECT_GE(p[3 * i], -1e-5f);
}

TEST_F(ConicDrawingTest, WedgesStartAndEndAtTheCentreAndChordsClose)
{
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        TC_Define_System_Options(compact ? "conserve memory=circles" : "no conserve memory");
        drawn_.clear();
        // Three points of a circle with centre (2, 2) and radius 3. The centre is kept off the
        // origin so that a wedge starting at (0, 0) would be noticed.
        const float a[3] = {5, 2, 0}, b[3] = {2, 5, 0}, c[3] = {-1, 2, 0};
        const TC_Key wedge = TC_KInsert_Circular_Wedge(a, b, c);
        const TC_Key chord = TC_KInsert_Circular_Chord(a, b, c);
        default_draw_3d_conic(rendition_, item(wedge));
        default_draw_3d_conic(rendition_, item(chord));
        ASSERT_EQ(drawn_.size(), 2u);
        const std::vector<float> &w = drawn_[0].points;
        ASSERT_EQ(drawn_[0].slot, "polygon");
        ASSERT_EQ(w.size(), 3u * 21) << "the centre, 19 arc points, the centre";
        EXPECT_NEAR(w[0], 2.0f, 1e-5);
        EXPECT_NEAR(w[1], 2.0f, 1e-5);
        EXPECT_NEAR(w[w.size() - 3], 2.0f, 1e-5);
        EXPECT_NEAR(w[w.size() - 2], 2.0f, 1e-5);
        // Index 3 is the x of the second point, the first one on the arc; size - 6 below is
        // likewise the x of the last arc point, just before the closing centre.
        EXPECT_NEAR(w[3], 5.0f, 1e-5);
        EXPECT_NEAR(w[w.size() - 6], -1.0f, 1e-5);
        const std::vector<float> &h = drawn_[1].points;
        ASSERT_EQ(drawn_[1].slot, "polygon");
        // A chord has the 19 arc points and then the first one again, which closes it with a
        // straight edge and without the centre.
        ASSERT_EQ(h.size(), 3u * 20);
        EXPECT_EQ(h[0], h[h.size() - 3]);
        EXPECT_EQ(h[1], h[h.size() - 2]);
        // Stops before the last point, which repeats the first and is compared exactly above.
        for (size_t i = 0; i + 1 < h.size() / 3; ++i)
            EXPECT_NEAR(radius_of(h, i, 2, 2), 3.0, 1e-4);
        // Full form: the item's plane; compact form: the flat plane.
        if (compact)
            EXPECT_EQ(drawn_[0].plane[2], -1.0f);
        else
            EXPECT_NEAR(drawn_[0].plane[2], 1.0f, 1e-6);
    }
}

TEST_F(ConicDrawingTest, ACollinearArcIsAThreePointPolyline)
{
    const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {3, 3, 3};
    const TC_Key arc = TC_KInsert_Circular_Arc(a, b, c);
    // Points on one line have no circle through them, so the arc is marked on insertion and no
    // centre or radius can be relied on.
    ASSERT_TRUE(item(arc)->flags & ARC_DEGENERATE);
    default_draw_3d_conic(rendition_, item(arc));
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].slot, "polyline");
    EXPECT_EQ(drawn_[0].points, (std::vector<float>{0, 0, 0, 1, 1, 1, 3, 3, 3}));
    // The shared generator pads with the third point.
    float out[15];
    // Asks for five points although the arc has three; out[12] is the x of the fifth and must
    // repeat the 3 of the last given point.
    EXPECT_EQ(generate_arc_points(nullptr, item(arc), 5, out), 5);
    EXPECT_EQ(out[12], 3.0f);
}

TEST_F(ConicDrawingTest, ASliverOfAnArcStillDrawsAndNeverDividesByZero)
{
    // A span far below one segment of the full-turn count: k rounds to 0.
    const float o[3] = {0, 0, 0}, major[3] = {1, 0, 0}, minor[3] = {0, 1, 0};
    // The span is 0.0001 of a turn, and 36 * 0.0001 = 0.0036 of a segment. Dividing the span by
    // the rounded count would give values that are not finite.
    const TC_Key sliver = TC_KInsert_Elliptical_Arc(o, major, minor, 0.1, 0.1001);
    default_draw_3d_conic(rendition_, item(sliver));
    ASSERT_EQ(drawn_.size(), 1u);
    const std::vector<float> &p = drawn_[0].points;
    // Six floats are two points, the fewest that still make a line.
    ASSERT_GE(p.size(), 6u);
    for (float v : p)
        EXPECT_TRUE(std::isfinite(v));
    // The whole sliver is only about 0.0006 radians long, so the tolerance of 0.0001 still tells
    // its start from its end.
    EXPECT_NEAR(std::atan2(p[1], p[0]), 0.1 * 2 * M_PI, 1e-4);
}

TEST_F(ConicDrawingTest, FlatViewsDrawCirclesAndAlignedEllipsesNatively)
{
    flat_view();
    const TC_Key c = circle(100, 80, 30);
    // The axes are given as end points, not as vectors: (90, 50) and (50, 70) around (50, 50) give
    // radii of 40 and 20.
    const float o[3] = {50, 50, 0}, major[3] = {90, 50, 0}, minor[3] = {50, 70, 0};
    const TC_Key aligned = TC_KInsert_Ellipse(o, major, minor);
    const float tm[3] = {80, 80, 0}, tn[3] = {40, 60, 0};
    const TC_Key turned = TC_KInsert_Ellipse(o, tm, tn);  // axes (30, 30) and (-10, 10)

    // The drawing mode picks the actions: faces give the filled ellipse, no faces the outline, and
    // faces with edges give both, the fill first so that the outline lies on top.
    struct row {
        int32_t face_mode;
        std::vector<std::string> slots;
    } rows[] = {{FACE_DRAW_FACES, {"ellipse"}},
                {FACE_DRAW_NONE, {"outline"}},
                {FACE_DRAW_FACES_AND_EDGES, {"ellipse", "outline"}}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.face_mode);
        rendition_->face->drawing_mode = r.face_mode;
        dc_.clear();
        default_draw_3d_conic(rendition_, item(c));
        std::vector<std::string> slots;
        for (const dc_call &call : dc_)
            slots.push_back(call.slot);
        EXPECT_EQ(slots, r.slots);
        ASSERT_FALSE(dc_.empty());
        EXPECT_FLOAT_EQ(dc_[0].centre.x, 100.0f);
        EXPECT_FLOAT_EQ(dc_[0].centre.y, 80.0f);
        EXPECT_NEAR(dc_[0].radii.x, 30.0f, 1e-4);
        EXPECT_NEAR(dc_[0].radii.y, 30.0f, 1e-4);
    }
    rendition_->face->drawing_mode = FACE_DRAW_FACES;
    dc_.clear();
    drawn_.clear();
    default_draw_3d_conic(rendition_, item(aligned));
    ASSERT_EQ(dc_.size(), 1u);
    EXPECT_NEAR(dc_[0].radii.x, 40.0f, 1e-4);
    EXPECT_NEAR(dc_[0].radii.y, 20.0f, 1e-4);
    EXPECT_TRUE(drawn_.empty());
    dc_.clear();
    // The axes run at 45 degrees on screen, while a device ellipse is described by an x and a y
    // radius only and can't express the turn.
    default_draw_3d_conic(rendition_, item(turned));
    EXPECT_TRUE(dc_.empty()) << "an ellipse turned on screen is tessellated";
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].slot, "polygon");
}

TEST_F(ConicDrawingTest, FlatViewsDrawArcsAsDeviceArcsAndChordsNeverNatively)
{
    flat_view();
    const float a[3] = {130, 100, 0}, b[3] = {100, 130, 0}, c[3] = {70, 100, 0};
    const TC_Key arc = TC_KInsert_Circular_Arc(a, b, c);
    // Same three points as the arc, so only the kind of item can explain why it goes out as a
    // polygon.
    const TC_Key chord = TC_KInsert_Circular_Chord(a, b, c);
    default_draw_3d_conic(rendition_, item(arc));
    ASSERT_EQ(dc_.size(), 1u);
    EXPECT_EQ(dc_[0].slot, "arc");
    EXPECT_NEAR(dc_[0].start, 0.0f, 1e-5);
    EXPECT_NEAR(dc_[0].end, 0.5f, 1e-5);
    EXPECT_NEAR(dc_[0].radii.x, 30.0f, 1e-4);
    dc_.clear();
    default_draw_3d_conic(rendition_, item(chord));
    EXPECT_TRUE(dc_.empty());
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].slot, "polygon");

    // Mirrored on screen (y flipped): the arc runs the other way round.
    tt_matrix m{};
    m.reference_count = 1;
    m.elements[0] = 1.0f;
    m.elements[5] = -1.0f;
    m.elements[10] = 1.0f;
    // Maps y to 200 - y, which leaves the centre at (100, 100) and moves the middle point from
    // (100, 130) to (100, 70).
    m.elements[13] = 200.0f;
    m.elements[15] = 1.0f;
    m.flags = 1;
    rendition_ = modify_transform_rendition(rendition_);
    load_rendition_matrix(rendition_, &m);
    dc_.clear();
    default_draw_3d_conic(rendition_, item(arc));
    ASSERT_EQ(dc_.size(), 1u);
    // The mirrored arc covers the other half of the circle. Start and end are swapped to keep the
    // fractions rising: 0.5 is (70, 100) and 1.0 is (130, 100).
    EXPECT_NEAR(dc_[0].start, 0.5f, 1e-5);
    EXPECT_NEAR(dc_[0].end, 1.0f, 1e-5);
}

TEST_F(ConicDrawingTest, AStyleWithMiddleGlyphsHasNoneAtTessellationVertices)
{
    tt_line_style style{};
    // The style lives on the stack, so the high count keeps releases during drawing from bringing
    // it to zero and freeing it.
    style.reference_count = 1000;
    style.flags = LINE_STYLE_MIDDLE_GLYPH;
    rendition_ = modify_line_rendition(rendition_);
    rendition_->line->style = &style;
    const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    const TC_Key arc = TC_KInsert_Circular_Arc(a, b, c);
    default_draw_3d_conic(rendition_, item(arc));
    ASSERT_EQ(drawn_.size(), 1u);
    // The inner points of a tessellated arc are not points the user gave, so a middle glyph at
    // each of them would be wrong. The flag is set for the duration of the drawing only.
    EXPECT_TRUE(drawn_[0].line_draw_flags & LINE_DRAW_NO_MIDDLE);
    EXPECT_FALSE(rendition_->line->draw_flags & LINE_DRAW_NO_MIDDLE) << "the caller's rendition is left alone";
    // Detached here because TearDown frees the rendition after style has gone out of scope.
    rendition_->line->style = nullptr;

    // A closed outline has no start, end or middle glyphs.
    style.flags = LINE_STYLE_START_GLYPH;
    rendition_ = modify_edge_rendition(rendition_);
    // A filled circle goes out as a polygon, whose outline follows the edge rendition, so the
    // style is attached there and not to the line.
    rendition_->edge->style = &style;
    const TC_Key ring = circle(0, 0, 1);
    default_draw_3d_conic(rendition_, item(ring));
    ASSERT_EQ(drawn_.size(), 2u);
    EXPECT_EQ(drawn_[1].slot, "polygon");
    // The mask limits the comparison to the three glyph flags, so other draw flags may be set
    // without failing the test.
    EXPECT_EQ(drawn_[1].line_draw_flags & 0x7u, LINE_DRAW_NO_START | LINE_DRAW_NO_END | LINE_DRAW_NO_MIDDLE);
    rendition_->edge->style = nullptr;
}

} // namespace
