/*
 * Tests of the Dimension tool's picking on the generated part and drawing,
 * opened as the viewer opens them: the tolerance, the candidates a hit is
 * offered to and the one kept, holes from hole markers and circles, 2D
 * picks in drawings, and pairs of real picks measured.
 */
#include "redline/dimension/pick_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics/core/include/tolvar.h"
#include "redline/dimension/pair_evaluation.h"
#include "redline/dimension/pair_result.h"
#include "redline/dimension/pick_items.h"
#include "tests/redline/measure/measure_fixture.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using sample_document::part_box;
using sample_document::views_layout;

/* Points read back from the generated documents against the numbers they
 * were written from. */
constexpr float kFile = 1e-4f;

void ExpectPoint(float const *p, float x, float y, float z, float tolerance = kFile)
{
    EXPECT_NEAR(p[0], x, tolerance);
    EXPECT_NEAR(p[1], y, tolerance);
    EXPECT_NEAR(p[2], z, tolerance);
}

class PickContextTest : public measure_test::MeasureSceneTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_part("dimension_part.tsf"));
        ASSERT_TRUE(sample_document::write_views("dimension_views.tsf"));
    }

    bool OpensSample() const override { return false; }

    void TearDown() override
    {
        delete slot;
        slot = nullptr;
        context.reset();
        MeasureSceneTest::TearDown();
    }

    void OpenDocument(char const *file, float eye_z, float field)
    {
        document = OpenFile(file);
        ASSERT_NE(document, nullptr);
        context = std::make_unique<EPickContext>(document->GetView());
        mEyeZ = eye_z;
        mField = field;
        Look(0, 0, 0);
    }
    /* The part seen from above (or below), a field of 0.03 across: a
     * tolerance of about 0.0005, below the spacing of the shells' points
     * along the box's edges. */
    void OpenPart(bool from_above = true) { OpenDocument("dimension_part.tsf", from_above ? 5.0f : -5.0f, 0.03f); }
    /* The drawing, seen as its views camera sees it. */
    void OpenViews() { OpenDocument("dimension_views.tsf", -10.0f, sample_document::views_camera::field); }

    /* The camera, orthographic, looking along z at (x, y, z) from mEyeZ
     * away. */
    void Look(float x, float y, float z)
    {
        TolvarView *view = document->GetView();
        view->SetCamera(HPoint(x, y, z + mEyeZ), HPoint(x, y, z), HPoint(0, 1, 0), mField, mField, "orthographic");
        view->Update();
    }

    /* The pointer on world point (x, y, z): the camera turns onto it and
     * the pick runs at the window's centre (where the core's pick and the
     * coordinate conversions agree). The dimension's pick segment, once
     * found, is kept for later picks. */
    EPickItem *PickAt(float x, float y, float z, bool *found = nullptr)
    {
        Look(x, y, z);
        bool const result = context->PickAt(0.0f, 0.0f, 0.0f, &slot, &segment, &factor);
        if (found)
            *found = result;
        return slot;
    }

    /* Takes the item out of the slot (the caller owns it). */
    EPickItem *Take()
    {
        EPickItem *item = slot;
        slot = nullptr;
        return item;
    }

    /* Opens the segment at path below the document's model. */
    TC_Key OpenBelowModel(char const *path)
    {
        TC_Open_Segment_By_Key(document->GetView()->GetTolvarModel()->GetModelKey());
        TC_Key const key = TC_KOpen_Segment(path);
        return key;
    }
    void CloseBelowModel()
    {
        TC_Close_Segment();
        TC_Close_Segment();
    }

    std::unique_ptr<EPickContext> context;
    EPickItem *slot = nullptr;
    TC_Key segment = -1;
    float factor = 1.0f;
    float mEyeZ = 5.0f;
    float mField = 0.3f;
};

/* ---- tolerance ---- */

TEST_F(PickContextTest, AWindowDiagonalOfTwoGivesATolerancePointZeroTwo)
{
    OpenViews();
    // The camera's field covers the window's shorter side; the longer one
    // shows aspect times as much. A field of 2 / sqrt(1 + aspect^2) gives
    // a diagonal of 2.
    EGeoPoint const low = Scene()->GetCoordConv().WindowToPixel(EGeoPoint(-1, -1, 0));
    EGeoPoint const high = Scene()->GetCoordConv().WindowToPixel(EGeoPoint(1, 1, 0));
    float const w = std::fabs(high.x - low.x), h = std::fabs(high.y - low.y);
    ASSERT_GT(w, 0.0f);
    ASSERT_GT(h, 0.0f);
    float const aspect = std::max(w, h) / std::min(w, h);
    mField = 2.0f / std::sqrt(1.0f + aspect * aspect);
    Look(0, 0, 0);
    // (the aspect is read in whole pixels)
    EXPECT_NEAR(PickTolerance(document->GetView()), 2.0f, 2e-3f);
    PickAt(views_layout::long_x, 0.0f, 0);
    EXPECT_NEAR(context->tolerance, 0.02f, 2e-5f);
}

/* ---- the drawing: 2D picks ---- */

TEST_F(PickContextTest, LinesInADrawingGiveEndsMidpointsAndEdgesIn2D)
{
    using L = views_layout;
    OpenViews();
    // A line off the sheet's plane, in the same view.
    OpenBelowModel("configuration/sheet/layout/view0/2dmodel");
    TC_Insert_Line(0.3, -0.6, 0.25, 0.3, 0.2, 0.25);
    CloseBelowModel();

    struct Case {
        char const *name;
        float x, y, z;
        int32_t kind;
        float reported[3];
        float a[3], b[3]; // edge ends
    };
    float const tolerance_probe = 0.016f;
    Case const cases[] = {
        // 0.016 from end A, 0.019 from the midpoint of a line 0.07 long:
        // both within tolerance, the midpoint offered last wins
        {"short line near its first end", L::short_x[0], L::short_y0 + tolerance_probe, 0, kPickPoint,
         {L::short_x[0], L::short_y0 + L::short_length[0] / 2, 0}, {}, {}},
        {"long line far from its ends", L::long_x, 0.0f, 0, kPickEdge, {L::long_x, 0.0f, 0},
         {L::long_x, L::long_y0, 0}, {L::long_x, L::long_y1, 0}},
        {"end of the raised line", 0.3f, 0.2f, 0.25f, kPickPoint, {0.3f, 0.2f, 0}, {}, {}},
        {"middle of the raised line", 0.3f, -0.1f, 0.25f, kPickEdge, {0.3f, -0.1f, 0.25f}, {0.3f, -0.6f, 0},
         {0.3f, 0.2f, 0}},
        {"empty sheet", 0.8f, -0.8f, 0, kPickNothing, {0.8f, -0.8f, 0}, {}, {}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        EPickItem *item = PickAt(c.x, c.y, c.z, &found);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(context->pick3D);
        EXPECT_EQ(item->kind, c.kind);
        EXPECT_EQ(found, c.kind != kPickNothing);
        if (c.kind == kPickNothing) {
            // the pointer's world point, on the window's plane at depth 0
            EXPECT_NEAR(item->reported[0], c.x, kFile);
            EXPECT_NEAR(item->reported[1], c.y, kFile);
            continue;
        }
        ExpectPoint(item->reported, c.reported[0], c.reported[1], c.reported[2]);
        if (c.kind == kPickPoint)
            ExpectPoint(item->position, c.reported[0], c.reported[1], c.reported[2]);
        if (c.kind == kPickEdge) {
            ExpectPoint(item->endA, c.a[0], c.a[1], c.a[2]);
            ExpectPoint(item->endB, c.b[0], c.b[1], c.b[2]);
        }
    }
}

TEST_F(PickContextTest, ANurbsCurveIsPickedOnlyAtItsFirstAndLastTwoControlPoints)
{
    OpenViews();
    // Ten control points along y = 0.5 from x = 0.1, 0.07 apart; a cubic
    // over them runs along that line.
    std::vector<float> points;
    for (int i = 0; i < 10; ++i)
        points.insert(points.end(), {0.1f + 0.07f * static_cast<float>(i), 0.5f, 0.0f});
    OpenBelowModel("configuration/sheet/layout/view0/2dmodel");
    // Clamped: the curve starts at the first control point and ends at
    // the last.
    float const knots[14] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7};
    TC_Insert_NURBS_Curve(3, 10, points.data(), nullptr, knots, 0.0, 1.0);
    CloseBelowModel();
    // The dimension found its segment on a line of the view first.
    PickAt(views_layout::long_x, 0.0f, 0);
    ASSERT_NE(segment, -1);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("control point " + std::to_string(i));
        float const *p = &points[static_cast<size_t>(3 * i)];
        EPickItem *item = PickAt(p[0], p[1], p[2]);
        ASSERT_NE(item, nullptr);
        bool const picked = i < 2 || i >= 8;
        EXPECT_EQ(item->kind, picked ? kPickPoint : kPickNothing);
        if (picked)
            ExpectPoint(item->position, p[0], p[1], 0.0f);
    }
}

TEST_F(PickContextTest, InADrawingAHoleIsTakenOnlyWithItsAxisAlongTheView)
{
    using B = part_box;
    using L = views_layout;
    OpenViews();
    // A second axis in "view1", lying across the view (along x).
    OpenBelowModel("configuration/sheet/layout/view1/exactgeo/hole markers/axis2");
    TC_Set_User_Options("diameter=0.004");
    TC_Insert_Line(0.1, 0.3, 0, 0.15, 0.3, 0);
    TC_Open_Segment("ends");
    TC_Insert_Marker(0.1, 0.3, 0);
    TC_Insert_Marker(0.15, 0.3, 0);
    TC_Close_Segment();
    CloseBelowModel();
    // The dimension found its segment on the view's line first.
    PickAt(L::view1_x, 0.3f, 0);
    ASSERT_NE(segment, -1);

    // The box's hole, its axis along the view: the end nearer the camera
    // (at z = -10) is the centre.
    EPickItem *item = PickAt(L::view1_x + B::hole_x, B::hole_y, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(context->pick3D);
    ASSERT_EQ(item->kind, kPickHole);
    ExpectPoint(item->hole.centre, L::view1_x + B::hole_x, B::hole_y, B::z0);
    ExpectPoint(item->hole.rim, L::view1_x + B::hole_x, B::hole_y, B::z1);
    ExpectPoint(item->hole.axis, 0, 0, 1);
    EXPECT_NEAR(item->hole.diameter, B::hole_diameter, 1e-6f);

    // The axis across the view gives no hole; its line is taken as any
    // line of the view is, where the view's placement puts it: the short
    // line's middle, as near the pointer as the pick's reach and offered
    // after its end, is the point taken.
    item = PickAt(L::view1_x + 0.1f, 0.3f, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->kind, kPickHole);
    ASSERT_EQ(item->kind, kPickPoint);
    ExpectPoint(item->position, L::view1_x + 0.125f, 0.3f, 0.0f);
}

/* ---- the part: 3D picks ---- */

TEST_F(PickContextTest, OnThePartsTopFaceCornersEdgesAndTheFaceAreTakenInThatOrder)
{
    using B = part_box;
    OpenPart();
    struct Case {
        char const *name;
        float x, y;
        int32_t kind;
        float reported[3];
    };
    Case const cases[] = {
        {"corner", B::x1 - 0.0002f, B::y1 - 0.0002f, kPickPoint, {B::x1, B::y1, B::z1}},
        {"along the long back edge", -0.035f, B::y1 - 0.0002f, kPickEdge, {-0.035f, B::y1, B::z1}},
        {"inside the top face", -0.03f, 0.0f, kPickFace, {-0.03f, 0.0f, B::z1}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        EPickItem *item = PickAt(c.x, c.y, B::z1);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(context->pick3D);
        EXPECT_EQ(item->kind, c.kind);
        ExpectPoint(item->reported, c.reported[0], c.reported[1], c.reported[2]);
        if (c.kind == kPickFace) {
            EXPECT_NE(item->shellKey, -1);
            EXPECT_NE(item->modelKey, -1);
        }
    }
}

TEST_F(PickContextTest, HoleMarkersGiveTheHoleFromTheAxisEndNearerThePointer)
{
    using B = part_box;
    for (bool from_above : {true, false}) {
        SCOPED_TRACE(from_above ? "from above" : "from below");
        OpenPart(from_above);
        float const near_z = from_above ? B::z1 : B::z0, far_z = from_above ? B::z0 : B::z1;
        // The dimension found its segment on the body first.
        PickAt(-0.03f, 0.0f, near_z);
        ASSERT_NE(segment, -1);
        EPickItem *item = PickAt(B::hole_x, B::hole_y, near_z);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->kind, kPickHole);
        ExpectPoint(item->hole.centre, B::hole_x, B::hole_y, near_z);
        ExpectPoint(item->hole.rim, B::hole_x, B::hole_y, far_z);
        ExpectPoint(item->hole.axis, 0, 0, from_above ? -1.0f : 1.0f);
        ExpectPoint(item->reported, B::hole_x, B::hole_y, near_z);
        EXPECT_NEAR(item->hole.diameter, B::hole_diameter, 1e-6f);
        EXPECT_FLOAT_EQ(item->hole.factor, factor);
        delete Take();
        context.reset();
        segment = -1;
        documents->CloseDocument(document);
        document = nullptr;
    }
}

TEST_F(PickContextTest, AFaceInFrontHidesHoleMarkersBehindItBeyondTheDepthAllowance)
{
    using B = part_box;
    OpenPart();
    PickAt(-0.03f, 0.0f, B::z1);
    ASSERT_NE(segment, -1);
    // Two hole axes under the top face: one just behind it (0.0005, well
    // within 0.025 x the model's bounding radius of about 0.057), one 0.02
    // behind it.
    struct Axis {
        char const *path;
        float x, y, z;
    };
    Axis const axes[] = {{"configuration/exactgeo/hole markers/near", -0.03f, 0.01f, B::z1 - 0.0005f},
                         {"configuration/exactgeo/hole markers/far", -0.03f, -0.01f, B::z1 - 0.02f}};
    for (Axis const &a : axes) {
        OpenBelowModel(a.path);
        TC_Set_User_Options("diameter=0.002");
        TC_Insert_Line(a.x, a.y, a.z, a.x, a.y, a.z - 0.001f);
        TC_Open_Segment("ends");
        TC_Insert_Marker(a.x, a.y, a.z);
        TC_Insert_Marker(a.x, a.y, a.z - 0.001f);
        TC_Close_Segment();
        CloseBelowModel();
    }
    EPickItem *item = PickAt(axes[0].x, axes[0].y, B::z1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, kPickHole);
    ExpectPoint(item->hole.centre, axes[0].x, axes[0].y, axes[0].z);
    item = PickAt(axes[1].x, axes[1].y, B::z1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, kPickFace);
}

TEST_F(PickContextTest, HoleMarkersWhoseOwnerHoldsNoLineGiveNoHole)
{
    OpenPart();
    PickAt(-0.03f, 0.0f, part_box::z1);
    ASSERT_NE(segment, -1);
    // Markers of a hole with no axis line above them, off the body.
    OpenBelowModel("configuration/exactgeo/hole markers/lonely/ends");
    TC_Key const marker = TC_KInsert_Marker(0.1, 0.0, 0.0);
    CloseBelowModel();
    EPickItem *item = PickAt(0.1f, 0.0f, 0.0f);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, kPickNothing);
    // Offered directly, the marker makes nothing either.
    delete Take();
    float const p[3] = {0.1f, 0.0f, 0.0f};
    context->MakeHoleFromMarker(marker, p, &slot, 1.0f);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(PickContextTest, ACircleHitIsAHoleOfTwiceTheDistanceToItsFirstPoint)
{
    OpenPart();
    PickAt(-0.03f, 0.0f, part_box::z1);
    ASSERT_NE(segment, -1);
    // A circle off the body, its first and third points opposite.
    OpenBelowModel("configuration/sheet/circles");
    float const p1[3] = {0.13f, 0.0f, 0.0f}, p2[3] = {0.1f, 0.03f, 0.0f}, p3[3] = {0.07f, 0.0f, 0.0f};
    TC_Insert_Circle(p1, p2, p3);
    CloseBelowModel();
    EPickItem *item = PickAt(0.1f, -0.03f, 0.0f);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->kind, kPickHole);
    ExpectPoint(item->hole.centre, 0.1f, 0.0f, 0.0f);
    ExpectPoint(item->hole.rim, 0.13f, 0.0f, 0.0f);
    EXPECT_NEAR(item->hole.diameter, 0.06f, 1e-5f);
    ExpectPoint(item->reported, 0, 0, 0);
}

TEST_F(PickContextTest, APickedFaceIsStoredFoundAgainAndHighlightedByTwoDimensions)
{
    using B = part_box;
    OpenPart();
    PickAt(-0.03f, 0.0f, B::z1);
    std::unique_ptr<EPickItem> face(Take());
    ASSERT_EQ(face->kind, kPickFace);
    TC_Key const shell = face->shellKey;
    TC_Key const owner = TC_KShow_Owner_By_Key(shell);

    // Stored and read back under the document's model: the same shell.
    TC_Key const model = document->GetView()->GetTolvarModel()->GetModelKey();
    std::unique_ptr<EPickItem> read(CreatePickFromText(face->ToText().GetAsUTF8(), model));
    ASSERT_EQ(read->kind, kPickFace);
    EXPECT_EQ(read->shellKey, shell);
    ExpectPoint(read->reported, -0.03f, 0.0f, B::z1);

    // Two dimensions highlight it: it is isolated once, counted twice.
    TC_Key const first = OpenBelowModel("dimension test/d1/point1");
    CloseBelowModel();
    TC_Key const second = OpenBelowModel("dimension test/d2/point1");
    CloseBelowModel();
    face->Highlight(first, 0.01f);
    read->Highlight(second, 0.01f);
    TC_Key const temp = TC_KShow_Owner_By_Key(shell);
    ASSERT_NE(temp, owner);
    EXPECT_EQ(TC_KShow_Owner_By_Key(temp), owner);
    char total[64] = "";
    TC_Open_Segment_By_Key(temp);
    TC_Show_One_User_Option("totalhighlights", total);
    TC_Close_Segment();
    EXPECT_STREQ(total, "2");
    // A face picked again while isolated is the same face.
    PickAt(-0.03f, 0.0f, B::z1);
    ASSERT_EQ(slot->kind, kPickFace);
    EXPECT_EQ(slot->shellKey, shell);
    delete Take();

    face.reset();
    EXPECT_EQ(TC_KShow_Owner_By_Key(shell), temp);
    read.reset();
    EXPECT_EQ(TC_KShow_Owner_By_Key(shell), owner);
    char name[64];
    std::snprintf(name, sizeof name, "temp highlight %ld", static_cast<long>(shell));
    TC_Open_Segment_By_Key(owner);
    EXPECT_EQ(TC_QShow_Existence(name, "self"), 0);
    TC_Close_Segment();
}

/* ---- pairs of real picks ---- */

TEST_F(PickContextTest, PairsOfRealPicksOnThePart)
{
    using B = part_box;
    OpenPart();
    PickAt(-0.03f, 0.0f, B::z1);
    ASSERT_NE(segment, -1);
    EPairResult pair;
    EPairContext pairs;
    pairs.view = document->GetView();

    // Two picks on one corner: distance 0, not shown, no direction. (The
    // pointer stays off the corner itself, where the upright edge is seen
    // end on and either of its ends is under it.)
    PickAt(B::x1 - 0.0002f, B::y1 - 0.0002f, B::z1);
    std::unique_ptr<EPickItem> corner1(Take());
    PickAt(B::x1 - 0.0002f, B::y1 - 0.0002f, B::z1);
    std::unique_ptr<EPickItem> corner2(Take());
    ASSERT_EQ(corner1->kind, kPickPoint);
    ASSERT_EQ(corner2->kind, kPickPoint);
    ExpectPoint(corner1->position, B::x1, B::y1, B::z1);
    EvaluatePair(corner1.get(), &pairs, corner2.get(), &pair, segment, false);
    EXPECT_TRUE(pair.distanceFlag);
    EXPECT_FLOAT_EQ(pair.distance, 0.0f);
    EXPECT_FALSE(pair.distanceShown);
    EXPECT_FALSE(pair.directionFlag);

    // A hole with nothing after it: the hole's values.
    PickAt(B::hole_x, B::hole_y, B::z1);
    std::unique_ptr<EPickItem> hole(Take());
    ASSERT_EQ(hole->kind, kPickHole);
    PickAt(0.3f, 0.0f, 0.0f);
    std::unique_ptr<EPickItem> nothing(Take());
    ASSERT_EQ(nothing->kind, kPickNothing);
    EvaluatePair(hole.get(), &pairs, nothing.get(), &pair, segment, false);
    EXPECT_TRUE(pair.holeFlag);
    EXPECT_NEAR(pair.holeDiameter, B::hole_diameter, 1e-6f);
    EXPECT_NEAR(pair.holeRadius, B::z1 - B::z0, kFile); // centre to rim: the axis line
    EXPECT_FALSE(pair.distanceFlag);

    // A hole and then a corner: measured from the hole's centre, which the
    // hole reports.
    EvaluatePair(hole.get(), &pairs, corner1.get(), &pair, segment, false);
    float const dx = B::x1 - B::hole_x, dy = B::y1 - B::hole_y;
    EXPECT_NEAR(pair.distance, std::sqrt(dx * dx + dy * dy), kFile);
    ExpectPoint(hole->reported, B::hole_x, B::hole_y, B::z1);

    // A point after an edge: from the edge's foot toward the point.
    PickAt(-0.035f, B::y1 - 0.0002f, B::z1);
    std::unique_ptr<EPickItem> edge(Take());
    ASSERT_EQ(edge->kind, kPickEdge);
    PickAt(B::x1 - 0.0002f, B::y0 + 0.0002f, B::z1);
    std::unique_ptr<EPickItem> corner3(Take());
    ASSERT_EQ(corner3->kind, kPickPoint);
    ExpectPoint(corner3->position, B::x1, B::y0, B::z1);
    EvaluatePair(edge.get(), &pairs, corner3.get(), &pair, segment, false);
    EXPECT_NEAR(pair.distance, B::y1 - B::y0, kFile);
    ASSERT_TRUE(pair.directionFlag);
    EXPECT_NEAR(pair.measuredDirection[0], 0.0f, kFile);
    EXPECT_LT(pair.measuredDirection[1], 0.0f);
    EXPECT_NEAR(pair.measuredDirection[2], 0.0f, kFile);
}

TEST_F(PickContextTest, PairsOfRealEdgePicksInTheDrawing)
{
    using L = views_layout;
    OpenViews();
    // An upright line and one 30 degrees off it from its lower end.
    float const pi = 3.14159265f, length = 0.6f;
    float const tip[3] = {0.2f + length * std::sin(pi / 6), -0.6f + length * std::cos(pi / 6), 0.0f};
    OpenBelowModel("configuration/sheet/layout/view0/2dmodel");
    TC_Insert_Line(0.2, -0.6, 0, 0.2, 0.2, 0);
    TC_Insert_Line(0.2, -0.6, 0, tip[0], tip[1], 0);
    CloseBelowModel();
    EPairResult pair;
    EPairContext pairs;
    pairs.view = document->GetView();

    struct Case {
        char const *name;
        float first[2], second[2];
        bool angleShown;
        float angle;
        bool distanceShown;
        float distance;
    };
    // Picks at a quarter of each line's length from its lower end: on the
    // edge, off its ends and midpoint.
    float const q = length / 4;
    Case const cases[] = {
        {"meeting at 30 degrees", {0.2f, -0.6f + 0.2f}, {0.2f + q * std::sin(pi / 6), -0.6f + q * std::cos(pi / 6)},
         true, pi / 6, false, 0},
        // the long line at x = -0.9 and the upright line at x = -0.1
        {"parallel, 0.8 apart", {L::long_x, -0.4f}, {L::short_x[2], L::short_y0 + 0.3f * 0.25f}, false, 0, true,
         0.8f},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        PickAt(c.first[0], c.first[1], 0);
        std::unique_ptr<EPickItem> first(Take());
        PickAt(c.second[0], c.second[1], 0);
        std::unique_ptr<EPickItem> second(Take());
        ASSERT_EQ(first->kind, kPickEdge);
        ASSERT_EQ(second->kind, kPickEdge);
        EvaluatePair(first.get(), &pairs, second.get(), &pair, segment, true);
        EXPECT_EQ(pair.angleShown, c.angleShown);
        if (c.angleShown)
            EXPECT_NEAR(pair.angle, c.angle, 1e-3f);
        EXPECT_EQ(pair.distanceShown, c.distanceShown);
        if (c.distanceShown)
            EXPECT_NEAR(pair.distance, c.distance, kFile);
    }
}

TEST_F(PickContextTest, APolylineHitOffersTheSegmentUnderThePointer)
{
    OpenViews();
    // A polyline of three points 0.2 apart, far from everything else.
    float const points[] = {0.2f, 0.6f, 0.0f, 0.4f, 0.6f, 0.0f, 0.6f, 0.6f, 0.0f};
    OpenBelowModel("configuration/sheet/layout/view0/2dmodel");
    TC_Insert_Polyline(3, points);
    CloseBelowModel();
    struct Case {
        char const *name;
        float x, y;
        int32_t kind;
        float reported[3];
        float a[3], b[3];
    };
    Case const cases[] = {
        {"first end", 0.205f, 0.6f, kPickPoint, {0.2f, 0.6f, 0}, {}, {}},
        {"along the first segment", 0.26f, 0.6f, kPickEdge, {0.26f, 0.6f, 0}, {0.2f, 0.6f, 0}, {0.4f, 0.6f, 0}},
        {"middle point", 0.405f, 0.6f, kPickPoint, {0.4f, 0.6f, 0}, {}, {}},
        {"midpoint of the second segment", 0.495f, 0.6f, kPickPoint, {0.5f, 0.6f, 0}, {}, {}},
        {"last end", 0.598f, 0.6f, kPickPoint, {0.6f, 0.6f, 0}, {}, {}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        EPickItem *item = PickAt(c.x, c.y, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->kind, c.kind);
        ExpectPoint(item->reported, c.reported[0], c.reported[1], c.reported[2]);
        if (c.kind == kPickEdge) {
            ExpectPoint(item->endA, c.a[0], c.a[1], c.a[2]);
            ExpectPoint(item->endB, c.b[0], c.b[1], c.b[2]);
        }
    }
}

} // namespace
