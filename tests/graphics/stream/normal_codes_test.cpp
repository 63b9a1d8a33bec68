// Normal direction codes: the two fixed tables (first rows, unit length,
// spacing, none entry, cell lookup), coding and decoding through a
// record's work buffer, and the packing of 10-bit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/graphics/stream/geometry_test_support.h"

namespace {

// Turns normals into 8-bit and 10-bit codes and back, and checks how much direction is lost. The
// table tests run once per depth from kTables and compare each direction and cell with an
// exhaustive search. The later tests call normal_direction_code directly, or use fill to prepare a
// mesh whose normals are then compressed into m_workspace. The bits are examined there, or copied
// to a second mesh and decompressed.
double const kPi = 3.14159265358979323846;

struct Table {
    int codes;             // unit directions (the none code is codes)
    float const (*dirs)[3];
    // Bounds in degrees on the angle from a direction to its closest neighbour in the same table.
    double nearest_lo, nearest_hi;
    float first[3][3];
    int rows, columns;
    // Rows step phi and columns step theta, stored row by row, so in the 8-bit table cell(1, 0) is
    // element 32. The depth is told from codes alone.
    int cell(int r, int c) const
    {
        return codes == 255 ? tk_normal_cells_8[r * 32 + c] : tk_normal_cells_10[r * 64 + c];
    }
};

// 255 directions plus the none code fill the 256 values of 8 bits, and 1023 plus one fill the 1024
// values of 10 bits.
Table const kTables[] = {
    {255, tk_normal_directions_8, 12.1, 13.7,
     {{0.620990f, -0.725506f, -0.296670f},
      {0.926086f, -0.328851f, -0.184994f},
      {0.989311f, -0.139178f, -0.043501f}},
     64, 32},
    {1023, tk_normal_directions_10, 6.0, 6.8,
     {{0.430089f, 0.134657f, 0.892688f},
      {0.150279f, -0.183885f, 0.971392f},
      {-0.326936f, -0.558815f, -0.762128f}},
     128, 64},
};

double dot(float const *a, double const *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A grid record of count points; the normals of the points listed in
// with_normal are set from normals (three floats each).
void fill(Test_Mesh &m, int count, std::vector<float> const &normals,
          std::vector<int> const &with_normal)
{
    ASSERT_EQ(m.SetGrid(1, count), 0);
    ASSERT_EQ(m.set_vertex_normals(), 0);
    ASSERT_EQ(m.set_vertex_flags(), 0);
    for (int i = 0; i < 3 * count; ++i)
        m.m_normals[i] = 0.0f;
    // The k-th triple belongs to the k-th listed point, not to point k: with {0, 2, 3}, floats 3
    // to 5 of normals land in m_normals[6] to [8]. normals must hold three floats for each listed
    // point.
    for (size_t k = 0; k < with_normal.size(); ++k) {
        int i = with_normal[k];
        for (int c = 0; c < 3; ++c)
            m.m_normals[3 * i + c] = normals[3 * k + c];
        m.m_vflags[i] |= TK_Polyhedron::Vertex_Normal;
    }
}

} // namespace

TEST(NormalTables, FirstRowsUnitDirectionsSpacingAndNoneEntry)
{
    for (Table const &t : kTables) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(t.dirs[r][c], t.first[r][c]) << t.codes << " row " << r;
        double lo = 180, hi = 0;
        for (int i = 0; i < t.codes; ++i) {
            float const *d = t.dirs[i];
            double length = std::sqrt(double{d[0]} * d[0] + double{d[1]} * d[1] + double{d[2]} * d[2]);
            ASSERT_NEAR(length, 1.0, 2e-6) << t.codes << " entry " << i;
            // Below any cosine, so the first neighbour compared replaces it.
            double best = -2;
            for (int j = 0; j < t.codes; ++j) {
                if (j == i)
                    continue;
                double e[3] = {t.dirs[j][0], t.dirs[j][1], t.dirs[j][2]};
                // The largest cosine marks the smallest angle. Dividing by both lengths keeps the
                // float rounding of the table out of the result.
                best = std::max(best, dot(d, e) / length /
                                          std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]));
            }
            // Rounding can lift a cosine just above 1, where acos would return NaN.
            double angle = std::acos(std::min(1.0, best)) * 180.0 / kPi;
            lo = std::min(lo, angle);
            hi = std::max(hi, angle);
        }
        EXPECT_GE(lo, t.nearest_lo) << t.codes;
        EXPECT_LE(hi, t.nearest_hi) << t.codes;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t.dirs[t.codes][c], 0.0f) << "the none code is the zero vector";
    }
}

TEST(NormalTables, EachCellHoldsTheDirectionNearestItsLowerCorner)
{
    for (Table const &t : kTables) {
        for (int r = 0; r < t.rows; ++r) {
            for (int c = 0; c < t.columns; ++c) {
                // Theta spans half a circle over the columns and phi a full one over the rows. In
                // the 8-bit table cell (16, 16) has theta and phi of 90 degrees, so its corner is
                // (0, 1, 0).
                double theta = c * kPi / t.columns, phi = r * 2.0 * kPi / t.rows;
                double corner[3] = {std::sin(theta) * std::cos(phi),
                                    std::sin(theta) * std::sin(phi), std::cos(theta)};
                double best = -2;
                for (int i = 0; i < t.codes; ++i)
                    best = std::max(best, dot(t.dirs[i], corner));
                int code = t.cell(r, c);
                // The code must be in range before it indexes dirs below. The upper bound also
                // rules out the none code, so no cell may lead to the zero vector.
                ASSERT_GE(code, 0);
                ASSERT_LT(code, t.codes);
                // Ties within rounding may go either way.
                ASSERT_GE(dot(t.dirs[code], corner), best - 1e-6) << t.codes << " cell " << r
                                                                   << ", " << c;
            }
        }
    }
}

TEST(NormalCodes, StraightUpIsCellZeroAndStraightDownTheLastColumn)
{
    EXPECT_EQ(normal_direction_code(0, 0, 1, 8), tk_normal_cells_8[0]);
    EXPECT_EQ(normal_direction_code(0, 0, 1, 10), tk_normal_cells_10[0]);
    // Theta is 180 degrees here, which by the column step would be column 32, one past the end.
    // The expected code comes from column 31, the last of row 0.
    EXPECT_EQ(normal_direction_code(0, 0, -1, 8), tk_normal_cells_8[31]);
    EXPECT_EQ(normal_direction_code(0, 0, -1, 10), tk_normal_cells_10[63]);
    EXPECT_EQ(normal_direction_code(0, 0, 1, 9), -1);
    // Slightly out of range z from rounding still codes; so does a damaged
    // normal.
    EXPECT_EQ(normal_direction_code(0, 0, 1.0000001f, 8), tk_normal_cells_8[0]);
    EXPECT_EQ(normal_direction_code(NAN, 0.5f, NAN, 10), tk_normal_cells_10[0]);
    // The same cell as for the +x direction: theta of 90 degrees is column 16 of 32, in row 0.
    EXPECT_EQ(normal_direction_code(INFINITY, 0, 0, 8), tk_normal_cells_8[16]);
}

TEST(NormalCodes, FourTenBitCodesFillFiveBytes)
{
    Capture_Toolkit tk;
    Test_Mesh m;
    std::vector<float> n = {0, 0, 1, 1, 0, 0, 0, -1, 0, 0.6f, 0.8f, 0};
    fill(m, 4, n, {0, 1, 2, 3});
    ASSERT_EQ(repulse_compress_normals(m, tk, 10), TK_Normal);
    ASSERT_EQ(m.m_workspace_used, 5);
    unsigned char const *b = m.m_workspace;
    int expected[4];
    for (int i = 0; i < 4; ++i)
        expected[i] = normal_direction_code(n[3 * i], n[3 * i + 1], n[3 * i + 2], 10);
    // Codes are packed high bits first. Sixteen bits shifted right by 6 leave exactly ten, so this
    // line needs no mask, while the next two still carry bits of the code before.
    EXPECT_EQ((b[0] << 8 | b[1]) >> 6, expected[0]) << "top ten bits of the first two bytes";
    EXPECT_EQ((b[1] << 8 | b[2]) >> 4 & 0x3FF, expected[1]);
    EXPECT_EQ((b[2] << 8 | b[3]) >> 2 & 0x3FF, expected[2]);
    EXPECT_EQ((b[3] << 8 | b[4]) & 0x3FF, expected[3]);
}

TEST(NormalCodes, PointsWithoutANormalCodeAsNoneAndReadBackClear)
{
    for (int depth : {8, 10}) {
        Capture_Toolkit tk;
        Test_Mesh m;
        // Normals of any length are normalised first.
        std::vector<float> n = {0, 0, 3, 0.3f, -0.4f, 0.5f, -2, 1, 2};
        fill(m, 5, n, {0, 2, 3});
        ASSERT_EQ(repulse_compress_normals(m, tk, depth), TK_Normal) << depth;
        int none = depth == 8 ? TK_Normal_None_8 : TK_Normal_None_10;
        // Five 10-bit codes take 50 bits, rounded up to 7 bytes.
        EXPECT_EQ(m.m_workspace_used, depth == 8 ? 5 : 7);
        if (depth == 8) {
            EXPECT_EQ(m.m_workspace[1], none);
            EXPECT_EQ(m.m_workspace[4], none);
            EXPECT_EQ(m.m_workspace[0], tk_normal_cells_8[0]);
        }
        // This is z of point 2: (0.3, -0.4, 0.5) has length sqrt(0.5), and 0.5 / sqrt(0.5) is 1 /
        // sqrt(2).
        EXPECT_NEAR(m.m_normals[8], 1.0f / std::sqrt(2.0f), 1e-6f) << "normalised in place";

        Test_Mesh r;
        ASSERT_EQ(r.SetGrid(1, 5), 0);
        ASSERT_EQ(r.ensure_workspace(m.m_workspace_used), 0);
        std::copy(m.m_workspace, m.m_workspace + m.m_workspace_used, r.m_workspace);
        // Copying the bytes does not set the count, and decompression checks it against the number
        // of points.
        r.m_workspace_used = m.m_workspace_used;
        ASSERT_EQ(repulse_decompress_normals(r, tk, depth), TK_Normal);
        EXPECT_EQ(r.m_normalcount, 3);
        double const tolerance = depth == 8 ? 13.7 : 6.8; // degrees to the nearest entry
        for (int i = 0; i < 5; ++i) {
            bool has = i == 0 || i == 2 || i == 3;
            EXPECT_EQ((r.m_vflags[i] & TK_Polyhedron::Vertex_Normal) != 0, has) << i;
            float const *got = r.m_normals + 3 * i;
            if (!has) {
                EXPECT_EQ(got[0] == 0 && got[1] == 0 && got[2] == 0, true) << "zero vector";
                continue;
            }
            // Compression left these at unit length, so the dot product below is a cosine without
            // further division.
            float const *want = m.m_normals + 3 * i;
            double d = double{got[0]} * want[0] + double{got[1]} * want[1] + double{got[2]} * want[2];
            EXPECT_LT(std::acos(std::min(1.0, d)) * 180 / kPi, tolerance) << depth << " point " << i;
        }
    }
}

TEST(NormalCodes, UnsupportedDepthsAndShortBuffers)
{
    Capture_Toolkit tk;
    Test_Mesh m;
    fill(m, 3, {0, 0, 1}, {0});
    EXPECT_EQ(repulse_compress_normals(m, tk, 9), TK_Error);
    EXPECT_TRUE(tk.reported("internal: unsupported bit depth in repulse compress"));
    EXPECT_EQ(repulse_decompress_normals(m, tk, 12), TK_Error);
    ASSERT_EQ(m.ensure_workspace(8), 0);
    // Eight bytes are allocated but only 3 count as filled, so the refusal must rest on the filled
    // count. Three 10-bit codes need 30 bits, hence 4 bytes.
    m.m_workspace_used = 3;
    EXPECT_EQ(repulse_decompress_normals(m, tk, 10), TK_Error) << "3 points need 4 bytes";
    m.m_workspace_used = 2;
    EXPECT_EQ(repulse_decompress_normals(m, tk, 8), TK_Error);
}
