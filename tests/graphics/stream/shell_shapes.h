/*
 * shell_shapes.h - small fixed shells for the shell codec and shell record
 * tests: grids, tubes, spheres, a torus and the shapes the compressor must
 * split or refuse.
 */
#pragma once

#include <cmath>
#include <vector>

struct test_shape {
    std::vector<float> points; // x, y, z per point
    std::vector<int> faces;    // face list
    int point_count() const { return static_cast<int>(points.size() / 3); }
    void box(float *out) const
    {
        for (int k = 0; k < 3; ++k) {
            out[k] = out[k + 3] = points[static_cast<size_t>(k)];
            for (size_t i = static_cast<size_t>(k); i < points.size(); i += 3) {
                out[k] = std::min(out[k], points[i]);
                out[k + 3] = std::max(out[k + 3], points[i]);
            }
        }
    }
    void triangle(int a, int b, int c) { faces.insert(faces.end(), {3, a, b, c}); }
    void point(double x, double y, double z)
    {
        points.push_back(static_cast<float>(x));
        points.push_back(static_cast<float>(y));
        points.push_back(static_cast<float>(z));
    }
};

/* rows x columns points in a plane, two triangles per cell, one boundary. */
inline test_shape open_grid(int rows, int columns)
{
    test_shape s;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            s.point(c * 0.5, r * 0.25 + 0.01 * ((r * 7 + c * 3) % 5), 0.1 * ((r + c) % 3));
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c) {
            int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
            s.triangle(a, b, e);
            s.triangle(a, e, d);
        }
    return s;
}

/* A tube open at both ends: two boundary loops. */
inline test_shape open_tube(int around, int rows)
{
    test_shape s;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < around; ++c) {
            double angle = 6.283185307179586 * c / around;
            s.point(std::cos(angle), std::sin(angle), r * 0.5);
        }
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c < around; ++c) {
            int a = r * around + c, b = r * around + (c + 1) % around;
            int d = a + around, e = b + around;
            s.triangle(a, b, e);
            s.triangle(a, e, d);
        }
    return s;
}

/* A closed unit sphere of rings x segments points plus two poles. */
inline test_shape sphere(int rings, int segments)
{
    test_shape s;
    s.point(0, 0, -1);
    for (int r = 1; r <= rings; ++r) {
        double lat = 3.141592653589793 * r / (rings + 1) - 1.5707963267948966;
        for (int c = 0; c < segments; ++c) {
            double lon = 6.283185307179586 * c / segments;
            s.point(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
        }
    }
    s.point(0, 0, 1);
    int top = 1 + rings * segments;
    for (int c = 0; c < segments; ++c)
        s.triangle(0, 1 + (c + 1) % segments, 1 + c);
    for (int r = 0; r + 1 < rings; ++r)
        for (int c = 0; c < segments; ++c) {
            int a = 1 + r * segments + c, b = 1 + r * segments + (c + 1) % segments;
            s.triangle(a, b, b + segments);
            s.triangle(a, b + segments, a + segments);
        }
    for (int c = 0; c < segments; ++c)
        s.triangle(top, 1 + (rings - 1) * segments + c, 1 + (rings - 1) * segments + (c + 1) % segments);
    return s;
}

/* A closed torus of n x m points, 2 n m triangles. */
inline test_shape torus(int n, int m)
{
    test_shape s;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            double u = 6.283185307179586 * i / n, v = 6.283185307179586 * j / m;
            s.point((2 + std::cos(v)) * std::cos(u), (2 + std::cos(v)) * std::sin(u), std::sin(v));
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            int a = i * m + j, b = i * m + (j + 1) % m;
            int d = ((i + 1) % n) * m + j, e = ((i + 1) % n) * m + (j + 1) % m;
            s.triangle(a, d, e);
            s.triangle(a, e, b);
        }
    return s;
}

inline test_shape tetrahedron()
{
    test_shape s;
    s.point(0, 0, 0);
    s.point(1, 0, 0);
    s.point(0, 1, 0);
    s.point(0, 0, 1);
    s.triangle(0, 2, 1);
    s.triangle(0, 1, 3);
    s.triangle(1, 2, 3);
    s.triangle(0, 3, 2);
    return s;
}

/* Two squares touching at one corner (point 0): a pinch. */
inline test_shape two_squares_sharing_a_corner()
{
    test_shape s;
    s.point(0, 0, 0);
    s.point(1, 0, 0);
    s.point(1, 1, 0);
    s.point(0, 1, 0);
    s.point(-1, 0, 0);
    s.point(-1, -1, 0);
    s.point(0, -1, 0);
    s.triangle(0, 1, 2);
    s.triangle(0, 2, 3);
    s.triangle(0, 4, 5);
    s.triangle(0, 5, 6);
    return s;
}

/* Two cones whose apexes are the same point: two closed fans there. */
inline test_shape two_cones()
{
    test_shape s;
    s.point(0, 0, 0);
    for (int cone = 0; cone < 2; ++cone)
        for (int c = 0; c < 4; ++c) {
            double angle = 1.5707963267948966 * c;
            s.point(std::cos(angle), std::sin(angle), cone == 0 ? 1 : -1);
        }
    for (int cone = 0; cone < 2; ++cone)
        for (int c = 0; c < 4; ++c)
            s.triangle(0, 1 + cone * 4 + c, 1 + cone * 4 + (c + 1) % 4);
    return s;
}

inline test_shape loose_triangles(int count)
{
    test_shape s;
    for (int i = 0; i < count; ++i) {
        s.point(i, 0, 0);
        s.point(i + 0.5, 0, 0);
        s.point(i, 1, 0);
        s.triangle(3 * i, 3 * i + 1, 3 * i + 2);
    }
    return s;
}
