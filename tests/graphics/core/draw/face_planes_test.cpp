/*
 * Tests of the facing test of face planes: the sign rule, the vector form
 * against the one-at-a-time form on counts that leave remainders and on
 * values where rounding decides the sign, and that the floating-point
 * control register is left as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "draw/face_planes.h"

namespace {

TEST(ClassifyPlanesAgainstEye, NegativeSumsLookAway)
{
    const float eye[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const float planes[5 * 4] = {
        0, 0, 1, 0,    // towards the eye
        0, 0, -1, 0,   // away
        1, 0, 0, 5,    // edge on: 0 counts as facing
        0, 0, -1, 7,   // d does not count with e3 = 0
        0, 0, -1e-30f, 0,
    };
    const int32_t expected[5] = {0, -1, 0, -1, -1};
    for (bool vectorised : {false, true}) {
        int32_t results[5] = {9, 9, 9, 9, 9};
        classify_planes_against_eye(eye, 5, planes, results, vectorised);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(results[i], expected[i]) << "plane " << i << (vectorised ? " vector" : " scalar");
    }
}

TEST(ClassifyPlanesAgainstEye, VectorFormGivesTheOneAtATimeAnswers)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int32_t count : {0, 1, 3, 4, 5, 8, 13, 64}) {
        std::vector<float> planes(4 * static_cast<size_t>(count));
        for (float &v : planes)
            v = value(random);
        // Planes whose terms nearly cancel, so that the order and the
        // precision of the sum decide the sign.
        for (int32_t i = 0; i + 1 < count; i += 3) {
            planes[4 * i] = 1.0f;
            planes[4 * i + 1] = 1e-8f;
            planes[4 * i + 2] = -1.0f;
            planes[4 * i + 3] = -1e-8f * static_cast<float>(i % 2);
        }
        const float eye[4] = {0.75f, 0.5f, 0.75f, 0.5f};
        std::vector<int32_t> one(count + 1, 7), four(count + 1, 7);
        classify_planes_against_eye(eye, count, planes.data(), one.data(), false);
        classify_planes_against_eye(eye, count, planes.data(), four.data(), true);
        EXPECT_EQ(one, four) << count << " planes";
        EXPECT_EQ(one[count], 7) << "nothing written past the planes";
        for (int32_t i = 0; i < count; ++i) {
            // Independently: the single-precision sum in the documented order.
            const float *p = planes.data() + 4 * i;
            float const a = p[0] * eye[0], b = p[1] * eye[1], c = p[2] * eye[2], d = p[3] * eye[3];
            float const sum = ((a + b) + c) + d;
            EXPECT_EQ(one[i], sum < 0.0f ? -1 : 0) << "plane " << i;
        }
    }
}

#if defined(__SSE__)
TEST(ClassifyPlanesAgainstEye, LeavesTheControlRegisterAlone)
{
    unsigned const before = _mm_getcsr();
    const float eye[4] = {1, 2, 3, 4};
    std::vector<float> planes(4 * 9, 0.5f);
    std::vector<int32_t> results(9);
    classify_planes_against_eye(eye, 9, planes.data(), results.data(), true);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, before & ~0x3Fu);  // status flags aside
}
#endif

} // namespace
