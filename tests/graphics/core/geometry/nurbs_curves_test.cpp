// Tests of NURBS curve items: inserting with and without weights and
// knots, the three show entries, degrees that are refused, marks, the
// short form of curves with a negative weight and its bound.
#include <vector>

#include "database/bounding.h"
#include "database/geometry_records.h"
#include "geometry/nurbs_curves.h"
#include "geometry_fixture.h"

namespace {

// Inserts NURBS curves and reads them back through the show calls, the change marks and the
// bounding computation. Most tests start from the same four flat control points and vary one
// thing: weights, knots, degree, count or a single height. Output variables are filled with
// impossible values first, so that a call which writes nothing, or too much, shows up. The
// bounding test also swaps the global curve tessellator and has to put it back for the tests that
// follow.
class NurbsCurvesTest : public GeometryTest {};

const std::vector<float> kFour = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};

TEST_F(NurbsCurvesTest, DefaultsShowButDoNotCount)
{
    TC_Open_Segment("/curves");
    TC_Key key = TC_KInsert_NURBS_Curve(2, 4, kFour.data(), nullptr, nullptr, 0.0, 1.0);
    ASSERT_LT(key, -1);
    int32_t degree = -1, count = -1;
    // Weights and knots get one element more than the curve needs; the -9 left at the end shows
    // that the call did not write past its count.
    std::vector<float> points(12, -9), weights(5, -9), knots(8, -9);
    float start = -9, end = -9;
    TC_Show_NURBS_Curve(key, &degree, &count, points.data(), weights.data(), knots.data(), &start, &end);
    EXPECT_EQ(degree, 2);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(points, kFour);
    EXPECT_EQ(weights, (std::vector<float>{1, 1, 1, 1, -9}));
    // Missing knots are shown as their own indices, 0 to 6.
    EXPECT_EQ(knots, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, -9}));  // p + n + 1 = 7 knots
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(end, 1.0f);

    int32_t weight_count = -1, knot_count = -1;
    TC_Show_NURBS_Curve_Size(key, &degree, &count, &weight_count, &knot_count);
    // Zero tells a caller that the ones and the running knots shown above are defaults and were
    // not supplied.
    EXPECT_EQ(weight_count, 0);
    EXPECT_EQ(knot_count, 0);
    // The previous call left a zero here, which would hide a count call that writes nothing.
    knot_count = -1;
    TC_Show_NURBS_Curve_Count(key, &degree, &count, &knot_count);
    EXPECT_EQ(knot_count, 0);

    // Given weights and knots are kept and counted.
    const std::vector<float> w = {1, 0.5f, 2, 1};
    const std::vector<float> k = {0, 0, 0, 0.25f, 1, 1, 1};
    TC_Key given = TC_KInsert_NURBS_Curve(2, 4, kFour.data(), w.data(), k.data(), 0.25, 0.75);
    std::vector<float> w_out(4), k_out(7);
    // Null may be passed for outputs that are not wanted.
    TC_Show_NURBS_Curve(given, nullptr, nullptr, nullptr, w_out.data(), k_out.data(), &start, &end);
    EXPECT_EQ(w_out, w);
    EXPECT_EQ(k_out, k);
    EXPECT_EQ(start, 0.25f);
    EXPECT_EQ(end, 0.75f);
    TC_Show_NURBS_Curve_Size(given, nullptr, nullptr, &weight_count, &knot_count);
    EXPECT_EQ(weight_count, 4);
    EXPECT_EQ(knot_count, 7);
    EXPECT_EQ(item<tt_object_header>(given)->flags & OBJECT_COMPACT, 0);
}

TEST_F(NurbsCurvesTest, DegreesAndCountsThatInsert)
{
    struct Case {
        int32_t degree, count;
        bool points;
        bool inserts;
    };
    // Degrees 0 to 15 are accepted. Degree 15 goes in with only 4 points, so inserting does not
    // ask for degree + 1 of them. Null points are allowed only with a count of zero.
    const Case cases[] = {
        {0, 4, true, true},   {15, 4, true, true},  {3, 0, false, true},  {-1, 4, true, false},
        {16, 4, true, false}, {40, 4, true, false}, {2, -1, true, false}, {2, 4, false, false},
    };
    tt_segment *s = open_clean("/degrees");
    int expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.degree << ", " << c.count);
        TC_Key key = TC_KInsert_NURBS_Curve(c.degree, c.count, c.points ? kFour.data() : nullptr, nullptr, nullptr,
                                            0, 1);
        // Keys of inserted items lie below -1, so this comparison alone tells success from
        // refusal.
        EXPECT_EQ(key < -1, c.inserts);
        expected += c.inserts;
        EXPECT_EQ(count_geometry(s), expected);
    }
    // The form that returns no key must refuse the same degree, which only the geometry count can
    // show.
    TC_Insert_NURBS_Curve(16, 4, kFour.data(), nullptr, nullptr, 0, 1);
    EXPECT_EQ(count_geometry(s), expected);
}

TEST_F(NurbsCurvesTest, MarksPlanarityAndNegativeWeights)
{
    tt_segment *empty = open_clean("/empty");
    TC_Key none = TC_KInsert_NURBS_Curve(3, 0, nullptr, nullptr, nullptr, 0, 1);
    ASSERT_LT(none, -1);
    // A curve without points still marks its segment as changed below, but there is nothing to
    // draw, so no redraw is asked for.
    EXPECT_EQ(empty->header.change_flags & CHANGED_BELOW, CHANGED_BELOW);
    EXPECT_EQ(empty->header.change_flags & (CHANGED_REDRAW | CHANGED_SPECIAL_DRAWING), 0u);
    int32_t count = -1;
    TC_Show_NURBS_Curve(none, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 0);
    TC_Close_Segment();

    tt_segment *full = open_clean("/full");
    TC_Key flat = TC_KInsert_NURBS_Curve(2, 4, kFour.data(), nullptr, nullptr, 0, 1);
    EXPECT_EQ(full->header.change_flags & 0x41198u, 0x41198u);
    EXPECT_EQ(item<tt_object_header>(flat)->change_flags & 0x4199Au, 0x4199Au);
    EXPECT_EQ(item<tt_object_header>(flat)->flags & GEOMETRY_OUT_OF_PLANE, 0);
    std::vector<float> raised = kFour;
    // Element 5 is the z of the second point; lifting one point out of z = 0 is enough to set the
    // flag.
    raised[5] = 0.5f;
    TC_Key lifted = TC_KInsert_NURBS_Curve(2, 4, raised.data(), nullptr, nullptr, 0, 1);
    EXPECT_EQ(item<tt_object_header>(lifted)->flags & GEOMETRY_OUT_OF_PLANE, GEOMETRY_OUT_OF_PLANE);

    // One negative weight among four suffices for the flag tested below.
    const float w[4] = {1, -0.5f, 1, 1};
    TC_Key negative = TC_KInsert_NURBS_Curve(2, 4, kFour.data(), w, nullptr, 0, 1);
    EXPECT_EQ(item<tt_object_header>(negative)->flags & 0x40, 0x40);
}

TEST_F(NurbsCurvesTest, OtherKeysWriteNothing)
{
    TC_Open_Segment("/keys");
    TC_Key line = TC_KInsert_Polyline(4, kFour.data());
    TC_Key curve = TC_KInsert_NURBS_Curve(2, 4, kFour.data(), nullptr, nullptr, 0, 1);
    TC_Delete_By_Key(curve);
    // Covers a live key of another type, the key of a deleted curve, and numbers this test was
    // never given.
    for (TC_Key key : {line, curve, TC_Key{-1}, TC_Key{-5}, TC_Key{12345}}) {
        int32_t degree = -3, count = -3, weights = -3, knots = -3;
        float start = -3;
        // The three calls share their outputs, so one check after them covers them all.
        TC_Show_NURBS_Curve(key, &degree, &count, nullptr, nullptr, nullptr, &start, nullptr);
        TC_Show_NURBS_Curve_Size(key, &degree, &count, &weights, &knots);
        TC_Show_NURBS_Curve_Count(key, &degree, &count, &knots);
        EXPECT_EQ(degree, -3);
        EXPECT_EQ(count, -3);
        EXPECT_EQ(weights, -3);
        EXPECT_EQ(knots, -3);
        EXPECT_EQ(start, -3);
    }
}

TEST_F(NurbsCurvesTest, ShortFormIsBoundedThroughItsTessellation)
{
    // A quadratic with a negative middle weight swings away from its
    // control points; its bound follows the curve, not the points.
    TC_Open_Segment("/short");
    // At the middle the basis values are 0.25, 0.5 and 0.25. The weighted y is 0.5 x -0.5 x 1 =
    // -0.25, and the absolute weights sum to 0.75, so the curve passes through y = -1/3. No
    // control point lies below 0, so a bound taken from the points would fail the check.
    const float points[9] = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    const float w[3] = {1, -0.5f, 1};
    const float knots[6] = {0, 0, 0, 1, 1, 1};
    TC_Key key = TC_KInsert_NURBS_Curve(2, 3, points, w, knots, 0, 1);
    ASSERT_LT(key, -1);
    tt_bounding volume{};
    // The answer -1 goes with the rectangle member read below; 0 means there is no volume.
    ASSERT_EQ(compute_geometry_bounding(item<tt_object_header>(key), &volume), -1);
    // Without weights of its own the midpoint would be (1, 0.5); with the
    // negative weight and the absolute-value denominator it dips below 0.
    EXPECT_LT(volume.rectangle.y_min, 0.0f);
    // The repeated end knots make the curve start at x = 0 and end at x = 2. The small slack
    // allows for samples that lie just inside the ends.
    EXPECT_LE(volume.rectangle.x_min, 1e-3f);
    EXPECT_GE(volume.rectangle.x_max, 2.0f - 1e-3f);

    // Without the tessellator a short-form curve has no volume.
    tt_curve_tessellator old = set_curve_tessellator(nullptr);
    EXPECT_EQ(compute_geometry_bounding(item<tt_object_header>(key), &volume), 0);
    // The tessellator is shared by the whole program. The check above is an EXPECT, so this line
    // runs even when it fails.
    set_curve_tessellator(old);
}

TEST_F(NurbsCurvesTest, CopiedSegmentsCarryTheirCurves)
{
    TC_Open_Segment("/source");
    const float w[4] = {1, 2, 2, 1};
    TC_KInsert_NURBS_Curve(2, 4, kFour.data(), w, nullptr, 0.1, 0.9);
    TC_Close_Segment();
    TC_Copy_Segment("/source", "/copy");
    tt_segment *copy = create_segment_by_path("/copy");
    ASSERT_EQ(count_geometry(copy), 1);
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(copy->geometry);
    // Has to hold before the fields of the cast pointer mean anything, so it stops the test on
    // failure.
    ASSERT_EQ(curve->geometry.header.type, TYPE_NURBS_CURVE);
    std::vector<float> w_out(4), p_out(12);
    // Reads through the key of the copy, so the values come from the copied curve and not from its
    // source.
    TC_Show_NURBS_Curve(curve->geometry.header.internal_key, nullptr, nullptr, p_out.data(), w_out.data(), nullptr,
                        nullptr, nullptr);
    EXPECT_EQ(w_out, (std::vector<float>{1, 2, 2, 1}));
    EXPECT_EQ(p_out, kFour);
    EXPECT_EQ(curve->tessellation, nullptr);
}

} // namespace
