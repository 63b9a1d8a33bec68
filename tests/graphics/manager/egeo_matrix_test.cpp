/*
 * Tests of the transform matrix value: element access with bad indices,
 * axis directions, products in the row-vector order, inversion (with the
 * failure-reporting form for singular matrices), projective division, and
 * the mapping of points, directions, distances and the other geometry
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/manager/EGeoMatrix.h"

namespace {

// Checks a 4 x 4 matrix that multiplies points as row vectors, with the translation in its last
// row. The matrices come from two helpers, a uniform scale and a rigid motion, or from the
// identity with some elements changed, and are applied to values whose images can be worked out by
// hand. Many results are compared with tolerance 0, the others within a small one.
void ExpectPointNear(EGeoPoint const &actual, EGeoPoint const &expected, float tol = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

EGeoMatrix Scale(float s)
{
    EGeoMatrix m;
    m.SetAt(0, 0, s);
    m.SetAt(1, 1, s);
    m.SetAt(2, 2, s);
    return m;
}

/* A rotation by 90 degrees about z followed by a translation. */
EGeoMatrix RigidMotion()
{
    // The rows are the images of the axes, and the translation is added after the rotation. For
    // example (1, 0, 0) becomes (0, 1, 0) + (5, -2, 1) = (5, -1, 1).
    EGeoMatrix m;
    m.SetXDirection(EGeoPoint(0, 1, 0));
    m.SetYDirection(EGeoPoint(-1, 0, 0));
    m.SetZDirection(EGeoPoint(0, 0, 1));
    m.SetTranslation(EGeoPoint(5, -2, 1));
    return m;
}

TEST(EGeoMatrixTest, ElementAccess)
{
    EGeoMatrix m;
    EXPECT_TRUE(m.IsIdentity());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.GetAt(r, c), r == c ? 1.0f : 0.0f);

    struct Case {
        int row, column;
    };
    // Row and column must be checked separately: (2, -1) would give the flat index 2*4 - 1 = 7,
    // inside the 16 elements but in another row. The last entry is the smallest int, written as a
    // subtraction because 2147483648 does not fit an int.
    const Case outside[] = {{4, 0}, {-1, 2}, {0, 4}, {2, -1}, {100, 100}, {-2147483647 - 1, 0}};
    for (auto const &c : outside) {
        EXPECT_EQ(m.GetAt(c.row, c.column), 0.0f);
        m.SetAt(c.row, c.column, 5.0f);
        EXPECT_TRUE(m.IsIdentity());
    }

    m.SetAt(3, 1, 7.0f);
    EXPECT_EQ(m.GetAt(3, 1), 7.0f);
    // Elements are stored row by row, so (3, 1) is at 3*4 + 1 = 13.
    EXPECT_EQ(static_cast<float *>(m)[13], 7.0f);
    ExpectPointNear(m.GetTranslation(), EGeoPoint(0, 7, 0), 0);
    m.SetToIdentity();
    EXPECT_TRUE(m.IsIdentity());
}

TEST(EGeoMatrixTest, AnyDifferenceBreaksIdentity)
{
    for (int i = 0; i < 16; ++i) {
        EGeoMatrix m;
        float *e = m;
        // The smallest possible step upwards: 1 becomes the next float above it and 0 the smallest
        // subnormal. The comparisons below must therefore be exact. Writing through e also shows
        // that the pointer refers to the matrix's own storage.
        e[i] = std::nextafter(e[i], 2.0f);
        EXPECT_FALSE(m.IsIdentity()) << "element " << i;
        EXPECT_FALSE(m.Equals(EGeoMatrix())) << "element " << i;
    }
}

TEST(EGeoMatrixTest, Directions)
{
    EGeoMatrix m;
    m.SetXDirection(EGeoPoint(2, 0, 0));
    EXPECT_EQ(m.GetAt(0, 0), 2.0f);  // stored as given
    ExpectPointNear(m.GetXDirection(), EGeoPoint(1, 0, 0), 0);
    m.SetYDirection(EGeoPoint(0, 3, 4));
    ExpectPointNear(m.GetYDirection(), EGeoPoint(0, 0.6f, 0.8f));
    m.SetZDirection(EGeoPoint(0, 0, -9));
    ExpectPointNear(m.GetZDirection(), EGeoPoint(0, 0, -1), 0);
    EXPECT_EQ(m.GetAt(2, 2), -9.0f);
}

TEST(EGeoMatrixTest, TranslateMovesTheOrigin)
{
    EGeoMatrix const t = EGeoMatrix().Translate(EGeoPoint(1, 2, 3));
    ExpectPointNear(t.TransformPoint(EGeoPoint()), EGeoPoint(1, 2, 3), 0);
    // Directions and distances ignore the translation, unlike the point above.
    ExpectPointNear(t.TransformDirection(EGeoPoint(1, 0, 0)), EGeoPoint(1, 0, 0), 0);
    EXPECT_FLOAT_EQ(t.TransformDistance(4), 4);
    ExpectPointNear(t.Translate(EGeoPoint(1, 1, 1)).GetTranslation(), EGeoPoint(2, 3, 4), 0);
}

TEST(EGeoMatrixTest, ScaleDoublesDistancesRadiiAndDiameters)
{
    EGeoMatrix const s = Scale(2);
    EXPECT_FLOAT_EQ(s.TransformDistance(3), 6);
    EXPECT_FLOAT_EQ(s.TransformSphere(EGeoSphere(EGeoPoint(1, 0, 0), 2)).GetRadius(), 4);
    ExpectPointNear(s.TransformSphere(EGeoSphere(EGeoPoint(1, 0, 0), 2)).GetCenter(), EGeoPoint(2, 0, 0), 0);

    EGeoHole const h = s.TransformHole(EGeoHole(EGeoPoint(0, 0, 0), EGeoPoint(0, 0, -5), 1));
    EXPECT_FLOAT_EQ(h.GetDiameter(), 2);
    ExpectPointNear(h.GetAxisEnd(), EGeoPoint(0, 0, -10), 0);

    // The three points lie on a circle of radius 1 about the origin, so the diameter goes from 2
    // to 4. The false flag makes it an arc, and the transform must carry that over.
    EGeoCircle const c = s.TransformCircle(EGeoCircle(EGeoPoint(1, 0, 0), EGeoPoint(0, 1, 0), EGeoPoint(-1, 0, 0), false));
    EXPECT_NEAR(c.GetDiameter(), 4, 1e-5f);
    EXPECT_FALSE(c.IsCompleteCircle());
    ExpectPointNear(c.GetMidPoint(), EGeoPoint(0, 2, 0));

    EGeoLine const l = s.TransformLine(EGeoLine(EGeoPoint(1, 2, 3), EGeoPoint(-1, 0, 1)));
    ExpectPointNear(l.GetStart(), EGeoPoint(2, 4, 6), 0);
    ExpectPointNear(l.GetEnd(), EGeoPoint(-2, 0, 2), 0);

    EGeoPolyline p;
    p.AppendPoint(EGeoPoint(1, 1, 1));
    p.AppendPoint(EGeoPoint(0, 2, -1));
    p.AppendPoint(EGeoPoint(3, 0, 0));
    EGeoPolyline const q = s.TransformPolyline(p);
    ASSERT_EQ(q.GetNumberOfPoints(), 3);
    ExpectPointNear(q.GetPoint(1), EGeoPoint(0, 4, -2), 0);
    ExpectPointNear(q.GetPoint(2), EGeoPoint(6, 0, 0), 0);
    EXPECT_EQ(s.TransformPolyline(EGeoPolyline()).GetNumberOfPoints(), 0);
}

TEST(EGeoMatrixTest, WeightElementDividesPoints)
{
    EGeoMatrix m;
    m.SetAt(3, 3, 2.0f);
    ExpectPointNear(m.TransformPoint(EGeoPoint(2, 4, 6)), EGeoPoint(1, 2, 3), 0);
    ExpectPointNear(m.TransformPoint(EGeoPoint(-1, 0, 5)), EGeoPoint(-0.5f, 0, 2.5f), 0);
}

TEST(EGeoMatrixTest, ProductsApplyThisFirst)
{
    EGeoMatrix const s = Scale(2);
    // For (1, 1, 1), scaling first gives (2, 2, 2) and then (3, 2, 2); translating first gives (2,
    // 1, 1) and then (4, 2, 2).
    EGeoMatrix const t = EGeoMatrix().Translate(EGeoPoint(1, 0, 0));
    // Scale first, then translate.
    ExpectPointNear(s.Product(t).TransformPoint(EGeoPoint(1, 1, 1)), EGeoPoint(3, 2, 2), 0);
    // Translate first, then scale.
    ExpectPointNear(t.Product(s).TransformPoint(EGeoPoint(1, 1, 1)), EGeoPoint(4, 2, 2), 0);

    EGeoMatrix a = s;
    a.Append(t);
    EXPECT_TRUE(a.Equals(s.Product(t)));
    // At this point a maps x to 2x + 1, so applying it twice takes 1 to 3 and then to 7. Operand
    // elements must be read before they are overwritten, or later sums would use changed values.
    a.Append(a);  // the operand may be the matrix itself
    ExpectPointNear(a.TransformPoint(EGeoPoint(1, 0, 0)), EGeoPoint(7, 0, 0), 0);
}

TEST(EGeoMatrixTest, InverseUndoesTheTransform)
{
    EGeoMatrix const m = RigidMotion().Product(Scale(3));
    EGeoMatrix inverse;
    ASSERT_TRUE(m.GetInverse(inverse));
    EGeoMatrix const same = m.GetInverse();
    EXPECT_TRUE(same.Equals(inverse));
    EGeoMatrix const round = m.Product(inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(round.GetAt(r, c), r == c ? 1.0f : 0.0f, 1e-6f);
    EGeoPoint const p(0.5f, -7, 2);
    ExpectPointNear(inverse.TransformPoint(m.TransformPoint(p)), p, 1e-5f);

    // The matrix may be its own output.
    EGeoMatrix self = m;
    // Output and source are the same object, so no element may be overwritten while the
    // calculation still needs it.
    ASSERT_TRUE(self.GetInverse(self));
    EXPECT_TRUE(self.Equals(inverse));
}

TEST(EGeoMatrixTest, SingularInverse)
{
    struct Case {
        int row;  // the row made zero
    };
    for (Case c : {Case{0}, Case{1}, Case{2}, Case{3}}) {
        EGeoMatrix m = RigidMotion();
        for (int k = 0; k < 4; ++k)
            m.SetAt(c.row, k, 0.0f);
        // The designed form answers the identity, the reporting form says so.
        EXPECT_TRUE(m.GetInverse().IsIdentity()) << "row " << c.row;
        // Starts as something other than the identity, so the check below shows that a failing
        // call writes to out instead of leaving it alone.
        EGeoMatrix out = Scale(5);
        EXPECT_FALSE(m.GetInverse(out)) << "row " << c.row;
        EXPECT_TRUE(out.IsIdentity()) << "row " << c.row;
    }
}

TEST(EGeoMatrixTest, DirectionsAndPlanes)
{
    EGeoMatrix const m = RigidMotion();
    // The rotation takes (3, 0, 0) to (0, 3, 0); the result comes back with length 1 and without
    // the translation.
    ExpectPointNear(m.TransformDirection(EGeoPoint(3, 0, 0)), EGeoPoint(0, 1, 0));
    ExpectPointNear(m.TransformPoint(EGeoPoint(1, 0, 0)), EGeoPoint(5, -1, 1));

    EGeoPlane const plane = m.TransformPlane(EGeoPlane(EGeoPoint(1, 0, 0), EGeoPoint(1, 0, 0)));
    ExpectPointNear(plane.GetOrigin(), EGeoPoint(5, -1, 1));
    ExpectPointNear(plane.GetNormalVec(), EGeoPoint(0, 1, 0));

    // Under a non-uniform scale the normal is renormalised.
    EGeoMatrix stretch;
    stretch.SetAt(0, 0, 4);
    ExpectPointNear(stretch.TransformPlane(EGeoPlane(EGeoPoint(), EGeoPoint(1, 0, 0))).GetNormalVec(),
                    EGeoPoint(1, 0, 0));
}

} // namespace
