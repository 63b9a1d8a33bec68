/*
 * drag_snapping_test.cpp - snap frames built from directions, and the
 * mates a free drag finds on the generated assembly: a circular hole edge
 * dragged over another's hole edge.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "redline/motion/drag_snapping.h"
#include "redline/motion/drag_styles.h"
#include "tests/redline/motion/motion_fixture.h"

namespace {

using namespace motion_test;

void ExpectRow(EGeoMatrix const &m, int row, EGeoPoint const &v, char const *what)
{
    EXPECT_NEAR(m.GetAt(row, 0), v.x, 1e-4) << what << " row " << row;
    EXPECT_NEAR(m.GetAt(row, 1), v.y, 1e-4) << what << " row " << row;
    EXPECT_NEAR(m.GetAt(row, 2), v.z, 1e-4) << what << " row " << row;
}

void ExpectPoint(EGeoPoint const &got, EGeoPoint const &want, float tolerance, char const *what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

struct FrameCase {
    EGeoPoint d;
    bool align;
    EGeoPoint x, y, z;
};

TEST(SnapFrames, FrameFromDirectionFollowsTheWorldAxes)
{
    float const h = 0.70710678f;
    // Each row worked out by hand from the cross products of the rules.
    FrameCase const cases[] = {
        {{1, 0, 0}, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, -1}, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{h, h, 0}, true, {h, -h, 0}, {h, h, 0}, {0, 0, 1}},
        {{0, -1, 0}, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{-1, 0, 0}, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // Without align the direction is X whatever its sign.
        {{-1, 0, 0}, false, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, 1}, false, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
    };
    for (FrameCase const &c : cases) {
        EGeoMatrix const m = FrameFromDirection(c.d, c.align);
        ExpectRow(m, 0, c.x, "X");
        ExpectRow(m, 1, c.y, "Y");
        ExpectRow(m, 2, c.z, "Z");
        ExpectRow(m, 3, EGeoPoint(0, 0, 0), "translation");
        // Right-handed: X x Y = Z.
        EGeoPoint const x(m.GetAt(0, 0), m.GetAt(0, 1), m.GetAt(0, 2));
        EGeoPoint const y(m.GetAt(1, 0), m.GetAt(1, 1), m.GetAt(1, 2));
        ExpectRow(m, 2, x.Cross(y), "X x Y");
    }
}

TEST(SnapFrames, CircleFramesTurnAboutTheirOwnAxes)
{
    EGeoCircle const circle(EGeoPoint(1, 2, 3), EGeoPoint(0, 0, 1), 0.5f);
    EGeoMatrix const plain = FrameFromCircle(circle, false, false, false, false);
    // Normal (0, 0, 1) without align: X = z, Z = X x world y = (-1, 0, 0).
    ExpectRow(plain, 0, EGeoPoint(0, 0, 1), "X");
    ExpectRow(plain, 3, EGeoPoint(1, 2, 3), "centre");
    EGeoMatrix const aboutY = FrameFromCircle(circle, false, false, true, false);
    ExpectRow(aboutY, 0, EGeoPoint(0, 0, -1), "X turned about Y");
    ExpectRow(aboutY, 1, EGeoPoint(0, 1, 0), "Y kept");
    ExpectRow(aboutY, 2, EGeoPoint(1, 0, 0), "Z turned about Y");
    EGeoMatrix const aboutX = FrameFromCircle(circle, false, true, false, false);
    ExpectRow(aboutX, 0, EGeoPoint(0, 0, 1), "X kept");
    ExpectRow(aboutX, 1, EGeoPoint(0, -1, 0), "Y turned about X");
}

class DragSnapping : public MotionSceneTest {};

TEST_F(DragSnapping, HoleEdgeOverHoleEdgeGivesFourMatesFirstConcentricOpposed)
{
    Subscribe({&nevraview::kEventSnapCandidatesFound});
    EScnComponent *assem1 = Component("assem1");
    ASSERT_NE(assem1, nullptr);
    ESel_Component_Item const grabbed = PickAt(HoleRim(0));
    ASSERT_EQ(grabbed.GetComponent(), assem1);
    ASSERT_NE(grabbed.GetEdge(), nullptr);
    ASSERT_EQ(grabbed.GetBestType(), kBestEdge);
    ASSERT_TRUE(selector->SelectItem(grabbed, false));

    FreeDragStyle style(document, scene, nullptr);
    NevraEventInfo begin = EventAt(HoleRim(0));
    style.BeginWith(begin);
    NevraEventInfo over = EventAt(HoleRim(layout::assem2_y));
    style.DragWith(over);

    ASSERT_EQ(style.GetCandidateCount(), 4);
    EXPECT_TRUE(style.IsSnapped());
    ASSERT_EQ(log.Count(nevraview::kEventSnapCandidatesFound), 1);
    ASSERT_EQ(log.candidates.size(), 1u);
    EXPECT_EQ(log.candidates[0].size(), 4u);
    EXPECT_EQ(log.payloads[0].document, document);

    // The grabbed hole's top circle, centred at (hole_x, 0, z1), goes onto
    // the other box's, centred at (hole_x, assem2_y, z1). The hovered
    // frames come turned about Y (normal reversed), not turned, turned about
    // X (the normal itself: normal kept) and about Z (normal reversed).
    EGeoPoint const from(part::hole_x, part::hole_y, part::z1);
    EGeoPoint const onto(part::hole_x, part::hole_y + layout::assem2_y, part::z1);
    std::vector<EGeoMatrix> const &c = style.GetCandidates();
    for (int i = 0; i < 4; ++i)
        ExpectPoint(c[i].TransformPoint(from), onto, 1e-4f, "centre onto centre");
    EGeoPoint const z(0, 0, 1);
    EXPECT_NEAR(c[0].TransformDirection(z).z, -1.0f, 1e-4);
    EXPECT_NEAR(c[1].TransformDirection(z).z, 1.0f, 1e-4);
    EXPECT_NEAR(c[2].TransformDirection(z).z, 1.0f, 1e-4);
    EXPECT_NEAR(c[3].TransformDirection(z).z, -1.0f, 1e-4);
    // The matrix the drag shows is the first mate.
    EXPECT_TRUE(style.GetMatrix(true).Equals(c[0]));
    // Control switches snapping off: the plain move, list rebuilt.
    EGeoMatrix const plain = style.GetMatrix(false);
    EXPECT_FALSE(style.IsSnapped());
    EXPECT_EQ(style.GetCandidateCount(), 1);
    ExpectPoint(plain.GetTranslation(), EGeoPoint(0, layout::assem2_y, 0), 1e-4f, "plain translation");
}

TEST_F(DragSnapping, NothingUnderThePointerGivesNoCandidateAndNoEvent)
{
    Subscribe({&nevraview::kEventSnapCandidatesFound});
    ASSERT_TRUE(selector->SelectItem(PickAt(HoleRim(0)), false));
    FreeDragStyle style(document, scene, nullptr);
    NevraEventInfo begin = EventAt(HoleRim(0));
    style.BeginWith(begin);
    // Empty space beside the boxes.
    NevraEventInfo away = EventAt(EGeoPoint(kPickX, 0.17f, 0));
    style.DragWith(away);
    EXPECT_EQ(style.GetCandidateCount(), 0);
    EXPECT_EQ(log.Count(nevraview::kEventSnapCandidatesFound), 0);
    EGeoMatrix const m = style.GetMatrix(true);
    EXPECT_FALSE(style.IsSnapped());
    EGeoPoint const moved = EGeoPoint(kPickX, 0.17f, 0).Subtract(HoleRim(0));
    ExpectPoint(m.GetTranslation(), EGeoPoint(moved.x, moved.y, moved.z), 1e-4f, "plain move");
}

} // namespace

namespace {

using namespace motion_test;

/* The first face of component whose plane answer is `planar` (and, for a
 * planar face, whose normal lies along z: the top or bottom). */
bool FindFace(EScnComponent *component, bool planar, EScnFace &out)
{
    for (EScnFace const &f : component->GetFaces()) {
        EGeoPlane plane;
        bool const isPlane = f.GetPlane(plane);
        if (isPlane != planar)
            continue;
        if (planar && std::fabs(plane.GetNormalVec().z) < 0.99f)
            continue;
        out = f;
        return true;
    }
    return false;
}

TEST_F(DragSnapping, FaceMatesNeedTwoPlanes)
{
    Subscribe({&nevraview::kEventSnapCandidatesFound});
    EScnComponent *assem1 = Component("assem1");
    EScnComponent *assem2 = Component("assem2");
    ASSERT_NE(assem1, nullptr);
    ASSERT_NE(assem2, nullptr);
    EScnFace flat1, flat2, curved2;
    ASSERT_TRUE(FindFace(assem1, true, flat1));
    ASSERT_TRUE(FindFace(assem2, true, flat2));
    ASSERT_TRUE(FindFace(assem2, false, curved2));
    EGeoMatrix const net1 = Net(assem1), net2 = Net(assem2);
    EGeoPlane p1, p2;
    flat1.GetPlane(p1);
    flat2.GetPlane(p2);
    // Points on the faces, in world (as a pick gives them).
    EGeoPoint const on1 = net1.TransformPoint(EGeoPoint(-0.03f, 0.01f, p1.GetOrigin().z));
    EGeoPoint const on2 = net2.TransformPoint(EGeoPoint(-0.03f, -0.01f, p2.GetOrigin().z));
    ESel_Component_Item const grabbed(assem1, nullptr, &flat1, nullptr, kBestFace, EGeoPoint(), on1);
    ESel_Component_Item const overCurved(assem2, nullptr, &curved2, nullptr, kBestFace, EGeoPoint(), on2);
    ESel_Component_Item const overFlat(assem2, nullptr, &flat2, nullptr, kBestFace, EGeoPoint(), on2);

    std::vector<EGeoMatrix> candidates;
    SnapMates(grabbed, net1, overCurved, net2, candidates, document);
    EXPECT_TRUE(candidates.empty());
    EXPECT_EQ(log.Count(nevraview::kEventSnapCandidatesFound), 0);

    SnapMates(grabbed, net1, overFlat, net2, candidates, document);
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(log.Count(nevraview::kEventSnapCandidatesFound), 1);
    // Every mate puts the grabbed point onto the hovered one; the first
    // lays the faces against each other (normals opposed), the second
    // makes them coplanar facing the same way.
    EGeoPoint const n1 = net1.TransformDirection(p1.GetNormalVec());
    EGeoPoint const n2 = net2.TransformDirection(p2.GetNormalVec());
    for (EGeoMatrix const &m : candidates)
        ExpectPoint(m.TransformPoint(on1), on2, 1e-4f, "point onto point");
    EXPECT_NEAR(candidates[0].TransformDirection(n1).Dot(n2), -1.0f, 1e-4);
    EXPECT_NEAR(candidates[1].TransformDirection(n1).Dot(n2), 1.0f, 1e-4);
}

} // namespace
