// sphere_grid.h - a fixed-seed shell for geometry benchmarks: a sphere grid
// of n x n points whose radius is jittered by up to 1 %, two triangles per
// cell (the diagonal of some cells flipped at random), with the point and
// triangle order shuffled. Deterministic for a given size and seed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct bench_shell {
    std::vector<float> points;     // x, y, z per point
    std::vector<int32_t> faces;    // face list: 3, a, b, c per triangle
    int32_t point_count = 0;
    int32_t triangle_count = 0;
};

/* The sphere grid of `n` x `n` points (rows are latitudes from pole to
 * pole, columns longitudes around): (n - 1) x (n - 1) cells, two triangles
 * each. n = 709 gives 1,002,528 triangles. */
inline bench_shell make_sphere_grid(int n, uint32_t seed = 26)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
    std::uniform_int_distribution<int> coin(0, 3);
    bench_shell s;
    s.point_count = n * n;
    std::vector<float> points(3 * static_cast<size_t>(s.point_count));
    const double pi = 3.14159265358979323846;
    for (int r = 0; r < n; ++r) {
        double lat = pi * (r + 0.5) / n - pi / 2;
        for (int c = 0; c < n; ++c) {
            double lon = 2 * pi * c / n;
            double radius = 1.0 + jitter(random);
            size_t i = 3 * (static_cast<size_t>(r) * n + c);
            points[i] = static_cast<float>(radius * std::cos(lat) * std::cos(lon));
            points[i + 1] = static_cast<float>(radius * std::cos(lat) * std::sin(lon));
            points[i + 2] = static_cast<float>(radius * std::sin(lat));
        }
    }
    std::vector<int32_t> order(static_cast<size_t>(s.point_count));
    for (int32_t i = 0; i < s.point_count; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);  // order[old] = new
    s.points.resize(points.size());
    for (int32_t i = 0; i < s.point_count; ++i)
        for (int j = 0; j < 3; ++j)
            s.points[3 * static_cast<size_t>(order[i]) + j] = points[3 * static_cast<size_t>(i) + j];
    std::vector<std::array<int32_t, 3>> triangles;
    triangles.reserve(2 * static_cast<size_t>(n - 1) * (n - 1));
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            int32_t a = order[r * n + c], b = order[r * n + c + 1];
            int32_t d = order[(r + 1) * n + c], e = order[(r + 1) * n + c + 1];
            if (coin(random) == 0) {  // a quarter of the diagonals flipped
                triangles.push_back({a, b, e});
                triangles.push_back({a, e, d});
            } else {
                triangles.push_back({a, b, d});
                triangles.push_back({b, e, d});
            }
        }
    std::shuffle(triangles.begin(), triangles.end(), random);
    s.triangle_count = static_cast<int32_t>(triangles.size());
    s.faces.reserve(4 * triangles.size());
    for (const auto &t : triangles) {
        s.faces.push_back(3);
        s.faces.insert(s.faces.end(), t.begin(), t.end());
    }
    return s;
}
