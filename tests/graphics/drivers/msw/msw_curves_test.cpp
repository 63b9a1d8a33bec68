// The GDI driver's curves: device arcs, 3D circles, ellipses and arcs and
// NURBS curves drawn as PolyBezier calls (counted by the call log), what
// goes to the standard actions instead (chords, wedges, view-dependent
// curves), and the pixels of a circle drawn through its Bezier form.
#include "msw_draw_fixture.h"

#include <cmath>

#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/bezier_forms.h"
#include "runtime/object.h"

namespace mswtest {
namespace {

// Each test runs with the segment "/scene" open, so the TC_KInsert calls have somewhere to store
// their records. The tests then hand a record straight to one drawing action instead of running an
// update, which lets them set the rendition by hand and count the GDI calls of that single action.
class MswCurvesTest : public MswDrawTest {
protected:
    void SetUp() override
    {
        MswDrawTest::SetUp();
        TC_Open_Segment("/scene");
    }
    // The segment closes before the base class tears down, the reverse of SetUp, which opens it
    // after the base set-up.
    void TearDown() override
    {
        TC_Close_Segment();
        MswDrawTest::TearDown();
    }

    /* A display whose window extents are its bitmap, with the standard
     * affine transform (identity in device mode: object units are
     * pixels). */
    test_display &open_view(int32_t size)
    {
        test_display &d = open(size, size);
        // The result of the modify call is stored back before any field is written, so the display
        // draws with the rendition that holds the new values. The transform and geometry parts
        // below follow the same pattern.
        d.rendition = modify_extent_rendition(d.rendition);
        for (int i = 0; i < 4; ++i) {
            // Even entries are low limits and odd ones high limits. The high limit is the last
            // pixel and not the size: a view of 96 gets 0, 95, 0, 95 in both arrays.
            d.rendition->extent->extents[i] = i % 2 == 0 ? 0.0f : static_cast<float>(size - 1);
            d.rendition->extent->pixel_extents[i] = i % 2 == 0 ? 0 : size - 1;
        }
        // The complete matrix maps to device pixels, as the view folding
        // leaves it.
        d.rendition = modify_transform_rendition(d.rendition);
        d.rendition->transform->flags |= TRANSFORM_DEVICE_MODE;
        d.rendition = modify_geometry_rendition(d.rendition);
        d.rendition->geometry->nurbs_budget = 64;
        d.rendition->geometry->nurbs_maximum_angle = 10.0f;
        return d;
    }

    static tt_object_header *item(TC_Key key) { return find_object_by_key(nullptr, key); }

    static size_t count_of(gdi::Call kind) { return calls_of(kind).size(); }
};

tt_dc_point dc(float x, float y) { return tt_dc_point{x, y, 0.0f}; }

TEST_F(MswCurvesTest, DeviceArcsAreBezierPointsOfTheSharedForm)
{
    test_display &d = open(64, 64);
    const tt_dc_point centre = dc(32, 32), radii = dc(20, 20);
    gdi::set_call_recording(true);
    d.actions().draw_dc_elliptical_arc(d.rendition, &centre, &radii, 0.1f, 0.6f);
    gdi::set_call_recording(false);
    const std::vector<gdi::RecordedCall> beziers = calls_of(gdi::Call::PolyBezier);
    ASSERT_EQ(beziers.size(), 1u);
    // The half turn from 0.1 to 0.6 comes out as three joined cubics. Neighbours share their
    // joint, so that is 3 * 3 + 1 = 10 points.
    ASSERT_EQ(beziers[0].points.size(), 10u);
    const float q[3] = {32, 32, 0}, u[3] = {20, 0, 0}, v[3] = {0, 20, 0};
    float expected[3 * ELLIPSE_BEZIER_POINTS];
    int32_t count = 0;
    ellipse_arc_to_bezier(q, u, v, 0.1f, 0.6f, &count, expected);
    ASSERT_EQ(count, 10);
    // The y is truncated first and flipped second, as GDI counts rows from the top of the 64. For
    // y = 20.7 this gives 63 - 20 = 43, while flipping first would give 42.
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(beziers[0].points[i], (Point{msw_truncate(expected[3 * i]), 63 - msw_truncate(expected[3 * i + 1])}))
            << i;
}

TEST_F(MswCurvesTest, CirclesAndArcsReachPolyBezierAndChordsAndWedgesNever)
{
    test_display &d = open_view(96);
    d.line(kDeviceBlue);
    // All three points lie 20 units from (48, 48). The circle runs through them all the way round,
    // while the arc, chord and wedge cover the half from a over b to c.
    const float a[3] = {68, 48, 0}, b[3] = {48, 68, 0}, c[3] = {28, 48, 0};
    const TC_Key circle = TC_KInsert_Circle(a, b, c);
    const TC_Key arc = TC_KInsert_Circular_Arc(a, b, c);
    const TC_Key chord = TC_KInsert_Circular_Chord(a, b, c);
    const TC_Key wedge = TC_KInsert_Circular_Wedge(a, b, c);
    const float o[3] = {48, 48, 0}, major[3] = {78, 48, 0}, minor[3] = {48, 58, 0};
    const TC_Key elliptical = TC_KInsert_Elliptical_Arc(o, major, minor, 0.0, 0.25);

    // A curve of n cubics has 3n + 1 points: the full circle takes four (13), the half arc two (7)
    // and the quarter of the ellipse one (4).
    struct row {
        TC_Key key;
        size_t points;  // 0: no PolyBezier at all
    } rows[] = {{circle, 13}, {arc, 7}, {elliptical, 4}, {chord, 0}, {wedge, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.points);
        d.clear(kWhite);
        // Switching recording on has to start an empty log, because each row counts its calls from
        // zero.
        gdi::set_call_recording(true);
        d.actions().draw_3d_elliptical_arc(d.rendition, item(r.key));
        // Filled polygons can still wait in the batch, so it is flushed while recording is on.
        // Flushed later, the Polygon call expected for the chord and the wedge would be missed.
        msw_flush_batch(d.msw, true);
        gdi::set_call_recording(false);
        const std::vector<gdi::RecordedCall> beziers = calls_of(gdi::Call::PolyBezier);
        if (r.points == 0) {
            EXPECT_TRUE(beziers.empty());
            EXPECT_EQ(calls_of(gdi::Call::Polygon).size(), 1u) << "filled by the standard action";
            EXPECT_NE(d.pixel(48, 52), kWhite);
        } else {
            ASSERT_EQ(beziers.size(), 1u);
            EXPECT_EQ(beziers[0].points.size(), r.points);
        }
    }
    // The circle's pixels lie on its outline.
    d.clear(kWhite);
    d.actions().draw_3d_elliptical_arc(d.rendition, item(circle));
    d.save_png("msw_bezier_circle");
    int32_t on = 0;
    // The outline is sampled every 5 degrees. A sample counts when one of the 3 by 3 pixels around
    // it is blue, which absorbs the difference between rounding here and truncation in the driver.
    for (int k = 0; k < 72; ++k) {
        const double t = k * M_PI / 36;
        const int32_t x = static_cast<int32_t>(std::lround(48 + 20 * std::cos(t)));
        const int32_t y = static_cast<int32_t>(std::lround(48 + 20 * std::sin(t)));
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                near = near || d.pixel(x + dx, y + dy) == kBlue;
        on += near;
    }
    // The three checks complete each other: 72 hits mean no gaps, the distance loop means no stray
    // pixels, and the white centre means the circle is not filled.
    EXPECT_EQ(on, 72);
    for (const Point &p : d.pixels_of(kBlue))
        EXPECT_NEAR(std::hypot(p.x - 48.0, p.y - 48.0), 20.0, 1.5);
    EXPECT_EQ(d.pixel(48, 48), kWhite);
}

TEST_F(MswCurvesTest, ArcsBeyondGdisCoordinatesAndBehindTheEyeGoToTheStandardAction)
{
    test_display &d = open_view(96);
    // The centre is again (48, 48), but the radius is 40000, so the arc's points fall outside the
    // coordinate range the driver passes to GDI.
    const float a[3] = {40048, 48, 0}, b[3] = {48, 40048, 0}, c[3] = {-39952, 48, 0};
    tt_object_header *huge = item(TC_KInsert_Circular_Arc(a, b, c));
    gdi::set_call_recording(true);
    d.actions().draw_3d_elliptical_arc(d.rendition, huge);
    gdi::set_call_recording(false);
    EXPECT_EQ(count_of(gdi::Call::PolyBezier), 0u) << "Bezier points past 32000 pixels";

    // A perspective whose w is z, near limit 1: an arc partly behind the
    // eye has no Bezier form.
    d.rendition = modify_transform_rendition(d.rendition);
    d.rendition->transform->projection_mode = PROJECTION_MODE_PERSPECTIVE;
    d.rendition->transform->near_limit = 1.0f;
    tt_matrix m{};
    m.reference_count = 1;
    m.elements[0] = 1.0f;
    m.elements[5] = 1.0f;
    // With points as row vectors, element 11 carries z into w. The arc below has w = 0.5 at both
    // ends, short of the near limit 1, and w = 1.5 in its middle.
    m.elements[11] = 1.0f;
    m.flags = MATRIX_PERSPECTIVE;
    std::copy(m.elements, m.elements + 16, d.rendition->transform->complete->elements);
    const float p[3] = {1, 0, 0.5f}, q[3] = {0, 0, 1.5f}, r[3] = {-1, 0, 0.5f};
    tt_object_header *straddling = item(TC_KInsert_Circular_Arc(p, q, r));
    gdi::set_call_recording(true);
    d.actions().draw_3d_elliptical_arc(d.rendition, straddling);
    gdi::set_call_recording(false);
    EXPECT_EQ(count_of(gdi::Call::PolyBezier), 0u);
}

TEST_F(MswCurvesTest, ClosedConicsGoThroughTheArcOnlyWhenEdgesAlone)
{
    test_display &d = open_view(96);
    const float a[3] = {68, 48, 0}, b[3] = {48, 68, 0}, c[3] = {28, 48, 0};
    tt_object_header *circle = item(TC_KInsert_Circle(a, b, c));
    d.rendition = modify_edge_rendition(d.rendition);
    d.rendition->edge->color = kDeviceGreen;
    d.rendition->edge->pixel_weight = 1;
    d.rendition->edge->serial = next_rendition_serial(d.display);
    d.rendition = modify_face_rendition(d.rendition);
    // With no face to fill, just the outline remains, and the ellipse action can hand the circle
    // on as an arc in the edge colour. Once faces are on, further down, the same record must be
    // filled instead.
    d.rendition->face->drawing_mode = FACE_DRAW_NONE;
    gdi::set_call_recording(true);
    d.actions().draw_3d_ellipse(d.rendition, circle);
    gdi::set_call_recording(false);
    EXPECT_EQ(count_of(gdi::Call::PolyBezier), 1u);
    EXPECT_FALSE(d.pixels_of(kGreen).empty()) << "drawn in the edge colour";
    EXPECT_TRUE(d.pixels_of(kRed).empty());

    d.clear(kWhite);
    d.rendition->face->drawing_mode = FACE_DRAW_FACES;
    gdi::set_call_recording(true);
    d.actions().draw_3d_ellipse(d.rendition, circle);
    msw_flush_batch(d.msw, true);
    gdi::set_call_recording(false);
    EXPECT_EQ(count_of(gdi::Call::PolyBezier), 0u);
    EXPECT_EQ(count_of(gdi::Call::Polygon), 1u) << "filled by the standard action";
    EXPECT_NE(d.pixel(48, 48), kWhite);
}

TEST_F(MswCurvesTest, NurbsCurvesAreSmoothBeziersOfOneKeptTessellation)
{
    test_display &d = open_view(96);
    const float points[12] = {10, 10, 0, 30, 80, 0, 60, 80, 0, 85, 10, 0};
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(
        item(TC_KInsert_NURBS_Curve(3, 4, points, nullptr, nullptr, 0.0, 1.0)));
    ASSERT_NE(curve, nullptr);
    gdi::set_call_recording(true);
    d.actions().draw_3d_nurbs_curve(d.rendition, &curve->geometry.header);
    // The pointer is read between the two draws. If it is unchanged after the second one, that
    // draw reused the points stored on the curve record.
    const float *kept = curve->tessellation;
    const int32_t n = curve->tessellation_count;
    d.actions().draw_3d_nurbs_curve(d.rendition, &curve->geometry.header);
    gdi::set_call_recording(false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(curve->tessellation, kept) << "tessellated once";
    const std::vector<gdi::RecordedCall> beziers = calls_of(gdi::Call::PolyBezier);
    ASSERT_EQ(beziers.size(), 2u);
    // Each of the n - 1 spans between tessellation points becomes one cubic, so 3(n - 1) + 1 = 3n
    // - 2 points; n = 5 would give 13. Every third Bezier point is therefore a tessellation point,
    // which the check of points[3] uses.
    EXPECT_EQ(beziers[0].points.size(), static_cast<size_t>(3 * n - 2));
    // The Bezier passes through the tessellation's ends (object units are
    // pixels here).
    EXPECT_EQ(beziers[0].points.front(), (Point{msw_truncate(kept[0]), 95 - msw_truncate(kept[1])}));
    EXPECT_EQ(beziers[0].points.back(),
              (Point{msw_truncate(kept[3 * (n - 1)]), 95 - msw_truncate(kept[3 * (n - 1) + 1])}));
    EXPECT_EQ(beziers[0].points[3], (Point{msw_truncate(kept[3]), 95 - msw_truncate(kept[4])}));
    EXPECT_FALSE(d.pixels_of(kRed).empty());

    // View-dependent options: the standard action, no Bezier.
    d.rendition->geometry->nurbs_view_dependent = 1;
    gdi::set_call_recording(true);
    d.actions().draw_3d_nurbs_curve(d.rendition, &curve->geometry.header);
    msw_flush_batch(d.msw, true);
    gdi::set_call_recording(false);
    EXPECT_EQ(count_of(gdi::Call::PolyBezier), 0u);
    // The standard action may send its line as either call, so the two counts are added.
    EXPECT_GT(count_of(gdi::Call::PolyPolyline) + count_of(gdi::Call::Polyline), 0u);
}

} // namespace
} // namespace mswtest
