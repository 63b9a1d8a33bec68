/*
 * What the Dimension tool's geometry tests share: a fresh core with faces
 * built as shells under segments of their own, optionally moved by a
 * modelling matrix.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/core/include/tolvar.h"

namespace dimension_test {

/* A face: one polygon as a shell of one face in the segment path. */
struct BuiltFace {
    TC_Key segment = -1;
    TC_Key shell = -1;
};

inline BuiltFace MakeFace(char const *path, std::vector<float> const &points, float dx = 0.0f, float dy = 0.0f,
                          float dz = 0.0f)
{
    BuiltFace face;
    face.segment = TC_KOpen_Segment(path);
    if (dx != 0.0f || dy != 0.0f || dz != 0.0f)
        TC_Translate_Object(dx, dy, dz);
    int32_t n = static_cast<int32_t>(points.size() / 3);
    std::vector<int32_t> list{n};
    for (int32_t i = 0; i < n; ++i)
        list.push_back(i);
    face.shell = TC_KInsert_Shell(n, points.data(), static_cast<int32_t>(list.size()), list.data());
    TC_Close_Segment();
    return face;
}

/* The square 0..size in x and y at height z. */
inline std::vector<float> Square(float size, float z)
{
    return {0, 0, z, size, 0, z, size, size, z, 0, size, z};
}

class DimensionShellTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }
};

inline void ExpectPoint(float const *p, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(p[0], x, tolerance);
    EXPECT_NEAR(p[1], y, tolerance);
    EXPECT_NEAR(p[2], z, tolerance);
}

} // namespace dimension_test
