/*
 * EGeoMatrix's products, inverses and point transforms on a thread with a
 * manager go through that manager's operations; on a thread without one
 * they are computed by the core directly, with the same answers.
 */
#include <thread>

#include "wrapper_fixture.h"

namespace {

using wrapper_test::WrapperTest;

class MatrixThroughManager : public WrapperTest {};

EGeoMatrix scale_and_move()
{
    EGeoMatrix m;
    m.SetAt(0, 0, 2);
    m.SetAt(1, 1, 3);
    m.SetAt(2, 2, 4);
    m.SetTranslation(EGeoPoint(1, 2, 3));
    return m;
}

EGeoMatrix turn_about_z()
{
    EGeoMatrix m;
    m.SetXDirection(EGeoPoint(0, 1, 0));
    m.SetYDirection(EGeoPoint(-1, 0, 0));
    return m;
}

TEST_F(MatrixThroughManager, ProductInverseAndPointsReachTheManager)
{
    wrapper_test::RecordingManager *m = recorder();
    EGeoMatrix const a = scale_and_move();
    EGeoMatrix const b = turn_about_z();
    EGeoMatrix const product = a.Product(b);
    EXPECT_EQ(m->calls("TC_Compute_Matrix_Product"), 1);
    // Row vectors: the scale and move first, then the turn. The x axis
    // (2, 0, 0) turns to (0, 2, 0); the translation (1, 2, 3) to (-2, 1, 3).
    float const expected[16] = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, -2, 1, 3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(product.GetAt(i / 4, i % 4), expected[i]) << i;

    EGeoMatrix appended = a;
    appended.Append(b);
    EXPECT_EQ(m->calls("TC_Compute_Matrix_Product"), 2);
    EXPECT_TRUE(appended.Equals(product));

    EGeoMatrix const inverse = a.GetInverse();
    EXPECT_EQ(m->calls("TC_Compute_Matrix_Inverse"), 1);
    EGeoPoint const back = inverse.TransformPoint(EGeoPoint(3, 5, 7));
    EXPECT_GE(m->calls("TC_Compute_Transformed_Points"), 1);
    // (3, 5, 7) = (1, 1, 1) scaled by (2, 3, 4) and moved by (1, 2, 3).
    EXPECT_NEAR(back.x, 1, 1e-6);
    EXPECT_NEAR(back.y, 1, 1e-6);
    EXPECT_NEAR(back.z, 1, 1e-6);
}

TEST_F(MatrixThroughManager, ThreadWithoutAManagerAnswersTheSame)
{
    EGeoMatrix const a = scale_and_move();
    EGeoMatrix const b = turn_about_z();
    EGeoMatrix const here = a.Product(b);
    EGeoMatrix there;
    EGeoMatrix inverse_there;
    EGeoPoint point_there;
    bool singular_refused = false;
    std::thread([&] {
        there = a.Product(b);
        inverse_there = a.GetInverse();
        point_there = a.TransformPoint(EGeoPoint(1, 1, 1));
        EGeoMatrix zero;
        zero.SetAt(0, 0, 0);
        EGeoMatrix ignored;
        singular_refused = !zero.GetInverse(ignored);
    }).join();
    EXPECT_TRUE(there.Equals(here));
    EXPECT_FALSE(there.IsIdentity());
    EXPECT_TRUE(inverse_there.Equals(a.GetInverse()));
    EXPECT_EQ(point_there.x, 3);
    EXPECT_EQ(point_there.y, 5);
    EXPECT_EQ(point_there.z, 7);
    EXPECT_TRUE(singular_refused);
}

} // namespace
