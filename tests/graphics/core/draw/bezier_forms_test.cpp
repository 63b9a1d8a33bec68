// The Bezier forms of curves and the standard NURBS curve action: the
// smooth Bezier through a polyline, the quarters and partial quarters of
// an ellipse, the frames of conics, and a curve's tessellation kept on the
// curve between view-independent draws.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../recording_driver.h"
#include "attributes/line_styles.h"
#include "database/geometry_records.h"
#include "draw/styled_polyline.h"
#include "draw/bezier_forms.h"
#include "runtime/object.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* The point at parameter t of the cubic p0 p1 p2 p3 (2D). */
void cubic_at(const float *p, double t, double *out)
{
    // The points are packed as x, y, z triples, so p[3 + k] is the next control point. The z
    // values are ignored.
    const double u = 1 - t;
    for (int k = 0; k < 2; ++k)
        out[k] = u * u * u * p[k] + 3 * u * u * t * p[3 + k] + 3 * u * t * t * p[6 + k] + t * t * t * p[9 + k];
}

/* The largest distance from the unit circle of the curve's pieces, sampled. */
double worst_circle_error(const float *points, int32_t count)
{
    // Neighbouring pieces share an end point, so n pieces take 3n + 1 points and the walk steps by
    // 3: 13 points give pieces at 0, 3, 6 and 9. Fewer than four points give 0, which passes any
    // upper bound, so the callers assert the count first.
    double worst = 0;
    for (int32_t i = 0; i + 3 < count; i += 3)
        for (int s = 0; s <= 16; ++s) {
            double p[2];
            cubic_at(points + 3 * i, s / 16.0, p);
            worst = std::fmax(worst, std::fabs(std::hypot(p[0], p[1]) - 1.0));
        }
    return worst;
}

TEST(BezierFormsTest, APolylineBecomesASmoothControlPolygon)
{
    // With only two points, the inner controls lie a quarter of the segment from each end: (8, 4,
    // -4) / 4 = (2, 1, -1). The quarters are exact in binary, so floats can be compared with ==.
    const float two[6] = {0, 0, 0, 8, 4, -4};
    float out[12];
    polyline_to_bezier(out, two, 2);
    EXPECT_EQ(std::vector<float>(out, out + 12), (std::vector<float>{0, 0, 0, 2, 1, -1, 6, 3, -3, 8, 4, -4}));

    // Three points make two pieces, 7 control points or 21 floats. The middle point gets P1 - d =
    // (3, 4, -1) and P1 + d = (5, 4, 1), in line with it, which makes the join smooth. The
    // outermost controls again use a quarter of their segment, as in (8, 0, 8) - (4, -4, 8) / 4 =
    // (7, 1, 6).
    const float three[9] = {0, 0, 0, 4, 4, 0, 8, 0, 8};
    float b[21];
    polyline_to_bezier(b, three, 3);
    // Around the middle point: d = (P2 - P0) / 8 = (1, 0, 1).
    EXPECT_EQ(std::vector<float>(b, b + 21),
              (std::vector<float>{0, 0, 0, 1, 1, 0, 3, 4, -1, 4, 4, 0, 5, 4, 1, 7, 1, 6, 8, 0, 8}));
}

TEST(BezierFormsTest, AFullTurnIsFourQuartersOfThirteenPoints)
{
    const float q[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    float out[3 * ELLIPSE_BEZIER_POINTS];
    int32_t count = 0;
    ellipse_arc_to_bezier(q, u, v, 0.0f, 1.0f, &count, out);
    ASSERT_EQ(count, 13);
    // Every third control point lies on the curve, so the quarter ends are 9 floats apart in out.
    const float ends[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(out[9 * i], ends[i][0], 1e-6);
        EXPECT_NEAR(out[9 * i + 1], ends[i][1], 1e-6);
    }
    // Quadrant 0's controls lie on the tangents at k from the ends.
    EXPECT_NEAR(out[3], 1.0f, 1e-6);
    EXPECT_NEAR(out[4], BEZIER_CIRCLE_CONSTANT, 1e-6);
    EXPECT_NEAR(out[6], BEZIER_CIRCLE_CONSTANT, 1e-6);
    EXPECT_NEAR(out[7], 1.0f, 1e-6);
    // A cubic can only approximate a circular arc, hence a bound on the radial error instead of
    // equality.
    EXPECT_LT(worst_circle_error(out, count), 0.0003);
}

TEST(BezierFormsTest, PartialArcsTakePartialQuartersAroundWholeOnes)
{
    // The centre is away from the origin so that a result lacking the translation fails.
    const float q[3] = {10, 20, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    struct row {
        float start, end;
        int32_t count;
    } rows[] = {
        {0.1f, 0.6f, 10},    // part of quarter 0, quarter 1, part of quarter 2
        {0.25f, 0.75f, 7},   // two whole quarters
        {0.1f, 0.2f, 4},     // within one quarter
        {0.75f, 0.25f, 7},   // through the wrap: quarters 3 and 0
        {0.1f, 1.1f, 16},    // a whole turn from inside a quarter: five pieces
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.start);
        float out[3 * ELLIPSE_BEZIER_POINTS];
        int32_t count = 0;
        ellipse_arc_to_bezier(q, u, v, r.start, r.end, &count, out);
        // The count is 3 * pieces + 1. For 0.1 to 0.6 the pieces are 0.1-0.25, 0.25-0.5 and
        // 0.5-0.6, giving 10. It must hold before count is used to index the last point below.
        ASSERT_EQ(count, r.count);
        // Parameters are fractions of a turn. The wrapped row needs no adjustment here, since the
        // cosine and sine of 0.25 and 1.25 turns agree.
        const double a0 = 2 * M_PI * r.start, a1 = 2 * M_PI * r.end;
        EXPECT_NEAR(out[0], 10 + std::cos(a0), 1e-5);
        EXPECT_NEAR(out[1], 20 + std::sin(a0), 1e-5);
        EXPECT_NEAR(out[3 * (count - 1)], 10 + std::cos(a1), 1e-5);
        EXPECT_NEAR(out[3 * (count - 1) + 1], 20 + std::sin(a1), 1e-5);
        for (int32_t i = 0; i < count; ++i) {
            // Move the arc back to the origin, because worst_circle_error measures from the unit
            // circle centred there.
            out[3 * i] -= 10;
            out[3 * i + 1] -= 20;
        }
        // Partial quarters use the quarter's constant along their tangents:
        // close to the circle, not exact.
        EXPECT_LT(worst_circle_error(out, count), 0.015);
    }
}

TEST(BezierFormsTest, TangentsMeetOrFallBackToTheMidpoint)
{
    // The tangents are the lines x = 1 and y = 1, which meet at (1, 1).
    const float p0[3] = {1, 0, 0}, d0[3] = {0, 1, 0}, p1[3] = {0, 1, 0}, d1[3] = {-1, 0, 0};
    float out[3];
    tangent_intersection_2d(p0, d0, p1, d1, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    EXPECT_NEAR(out[1], 1.0f, 1e-6);
    // Both directions are now d0, so the lines are parallel and have no intersection. The expected
    // point is halfway between (1, 0) and (0, 2).
    const float e[3] = {0, 2, 0};
    tangent_intersection_2d(p0, d0, e, d0, out);
    EXPECT_NEAR(out[0], 0.5f, 1e-6);
    EXPECT_NEAR(out[1], 1.0f, 1e-6);
}

class ConicFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        TC_Reset_System();
    }
};

TEST_F(ConicFrameTest, AClockwiseCompactArcKeepsItsOwnHalfOfTheCircle)
{
    // Set before the insertion, since the arc has to be stored in compact form; the flag assertion
    // below confirms that this form is the one under test.
    TC_Define_System_Options("conserve memory=circles");
    // From (1, 0) through (0, -1) to (-1, 0): the lower half, clockwise.
    const float a[3] = {1, 0, 0}, b[3] = {0, -1, 0}, c[3] = {-1, 0, 0};
    tt_object_header *arc = find_object_by_key(nullptr, TC_KInsert_Circular_Arc(a, b, c));
    ASSERT_NE(arc, nullptr);
    ASSERT_TRUE(arc->flags & OBJECT_COMPACT);
    tt_ellipse_frame frame;
    conic_arc_frame(arc, &frame);
    float out[3 * ELLIPSE_BEZIER_POINTS];
    int32_t count = 0;
    ellipse_arc_to_bezier(frame.centre, frame.major, frame.minor, frame.start, frame.end, &count, out);
    // Half a turn is two quarters, 7 points. A Bezier piece stays within the hull of its controls,
    // so checking the control points bounds the whole curve.
    ASSERT_EQ(count, 7);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_LE(out[3 * i + 1], 1e-5f) << "point " << i << " above the lower half";
}

TEST_F(ConicFrameTest, FramesOfEveryForm)
{
    // The three points lie on a circle of radius 2 around (1, 1, 2). From a through b to c is half
    // a turn, so the wedge ends at 0.5, and its major axis runs from the centre to a: (2, 0, 0).
    const float a[3] = {3, 1, 2}, b[3] = {1, 3, 2}, c[3] = {-1, 1, 2};
    tt_object_header *circle = find_object_by_key(nullptr, TC_KInsert_Circle(a, b, c));
    tt_object_header *wedge = find_object_by_key(nullptr, TC_KInsert_Circular_Wedge(a, b, c));
    const float o[3] = {0, 0, 0}, major[3] = {2, 0, 0}, minor[3] = {0, 1, 0};
    tt_object_header *arc = find_object_by_key(nullptr, TC_KInsert_Elliptical_Arc(o, major, minor, 0.8, 0.3));
    tt_ellipse_frame f;
    conic_arc_frame(circle, &f);
    EXPECT_EQ(std::vector<float>(f.centre, f.centre + 3), (std::vector<float>{1, 1, 2}));
    EXPECT_EQ(f.start, 0.0f);
    EXPECT_EQ(f.end, 1.0f);
    conic_arc_frame(wedge, &f);
    EXPECT_EQ(f.start, 0.0f);
    EXPECT_NEAR(f.end, 0.5f, 1e-6);
    EXPECT_NEAR(f.major[0], 2.0f, 1e-6);
    conic_arc_frame(arc, &f);
    // The start exceeds the end because the arc runs through the wrap. The frame keeps both as
    // given, without raising the end to 1.3; ellipse_arc_to_bezier accepts that order.
    EXPECT_NEAR(f.start, 0.8f, 1e-6);
    EXPECT_NEAR(f.end, 0.3f, 1e-6);
    EXPECT_EQ(f.major[0], 2.0f);
}

/* The standard NURBS curve action on the recording driver. */
class NurbsCurveDrawingTest : public ConicFrameTest {
protected:
    void SetUp() override
    {
        // The base opens the segment that the curve is inserted into further down, so it has to
        // run first.
        ConicFrameTest::SetUp();
        recorder_ = std::make_unique<recording_driver>();
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        rendition_ = new_display_rendition(driver->display);
        // Keep the returned pointer: the settings below are written through it, and TearDown frees
        // it.
        rendition_ = modify_geometry_rendition(rendition_);
        rendition_->geometry->nurbs_budget = 64;
        rendition_->geometry->nurbs_maximum_angle = 10.0f;
        rendition_->geometry->nurbs_maximum_length = 0.0f;
        recorder_->intercept(&tt_driver_actions::draw_3d_polyline,
                             std::function<void(tt_net_rendition *, tt_object_header *)>(
                                 [this](tt_net_rendition *r, tt_object_header *item) {
                                     // Only the address of the points is recorded, not their
                                     // contents. The polyline may be gone once the draw returns,
                                     // so tests compare the pointer and never read through it.
                                     auto *l = reinterpret_cast<tt_polyline *>(item);
                                     seen_.push_back({l->points, l->point_count,
                                                      (item->flags & OBJECT_POINTS_NOT_OWNED) != 0,
                                                      r->line ? r->line->draw_flags : 0u});
                                 }));
        // The control points bend away from the chord, so a tessellation at this angle limit needs
        // more than two points.
        const float points[12] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
        curve_ = reinterpret_cast<tt_nurbs_curve *>(
            find_object_by_key(nullptr, TC_KInsert_NURBS_Curve(3, 4, points, nullptr, nullptr, 0.0, 1.0)));
        ASSERT_NE(curve_, nullptr);
    }
    void TearDown() override
    {
        // Teardown reverses SetUp: the rendition was made from the driver's display, so it goes
        // before the recorder, and the base closes the segment last.
        free_net_rendition(rendition_);
        recorder_.reset();
        ConicFrameTest::TearDown();
    }

    struct seen {
        const float *points;
        int32_t count;
        bool borrowed;
        uint32_t line_draw_flags;
    };
    std::unique_ptr<recording_driver> recorder_;
    tt_net_rendition *rendition_ = nullptr;
    tt_nurbs_curve *curve_ = nullptr;
    std::vector<seen> seen_;
};

TEST_F(NurbsCurveDrawingTest, ViewIndependentCurvesAreTessellatedOnce)
{
    ASSERT_EQ(curve_->tessellation, nullptr);
    default_draw_3d_nurbs_curve(rendition_, &curve_->geometry.header);
    default_draw_3d_nurbs_curve(rendition_, &curve_->geometry.header);
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_GT(seen_[0].count, 2);
    EXPECT_NE(curve_->tessellation, nullptr);
    // Equal addresses show that the polyline was drawn straight from the array kept on the curve.
    // It must therefore be flagged as not owning its points.
    EXPECT_EQ(seen_[0].points, curve_->tessellation);
    EXPECT_EQ(seen_[1].points, curve_->tessellation) << "the second draw reuses the first tessellation";
    EXPECT_TRUE(seen_[0].borrowed);
    EXPECT_TRUE(seen_[1].borrowed);
}

TEST_F(NurbsCurveDrawingTest, ViewDependentCurvesAreTessellatedEveryTimeAndNothingIsKept)
{
    rendition_->geometry->nurbs_view_dependent = 1;
    rendition_ = modify_extent_rendition(rendition_);
    // A view-dependent tessellation needs a window to measure against, so the rendition gets
    // extents of 0 to 199 on both axes.
    const float window[4] = {0, 199, 0, 199};
    for (int i = 0; i < 4; ++i)
        rendition_->extent->extents[i] = window[i];
    default_draw_3d_nurbs_curve(rendition_, &curve_->geometry.header);
    default_draw_3d_nurbs_curve(rendition_, &curve_->geometry.header);
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(curve_->tessellation, nullptr);
    EXPECT_FALSE(seen_[0].borrowed);
    EXPECT_GT(seen_[0].count, 1);
}

TEST_F(NurbsCurveDrawingTest, AStyleWithMiddleGlyphsHasNoneAtTessellationVertices)
{
    tt_line_style style{};
    // The style lives on the stack. A high count keeps any release of a reference from reaching
    // zero and freeing it.
    style.reference_count = 1000;
    style.flags = LINE_STYLE_MIDDLE_GLYPH | LINE_STYLE_JOIN;
    rendition_ = modify_line_rendition(rendition_);
    rendition_->line->style = &style;
    default_draw_3d_nurbs_curve(rendition_, &curve_->geometry.header);
    ASSERT_EQ(seen_.size(), 1u);
    // The flag is seen during the polyline draw but is absent from the caller's rendition
    // afterwards, so the suppression doesn't leak into later draws.
    EXPECT_TRUE(seen_[0].line_draw_flags & LINE_DRAW_NO_MIDDLE);
    EXPECT_FALSE(rendition_->line->draw_flags & LINE_DRAW_NO_MIDDLE);
    // Detach the style before TearDown frees the rendition, as the local is out of scope by then.
    rendition_->line->style = nullptr;
}

} // namespace
