// bench_meshes.h - the shells of the stream benchmarks and of the codec's
// golden test, all deterministic for a given size and seed:
//   - the bench shell shuffled: make_sphere_grid (bench/core/sphere_grid.h),
//     points and triangles in a shuffled order;
//   - the bench shell in order: the same kind of sphere grid with its points
//     row by row and its triangles cell by cell;
//   - the irregular shell: the in-order grid with a fraction of its edges
//     flipped (vertex valences from 3 to well above 6), then shuffled.
// The in-order and irregular shells draw from a small generator of their
// own (splitmix64) so that their triangles do not depend on the standard
// library's distributions.
#pragma once

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/core/sphere_grid.h"

namespace bench_meshes {

/* splitmix64: a fixed-seed generator whose sequence is the same everywhere. */
struct mix_random {
    uint64_t state;
    explicit mix_random(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /* A number in 0..n-1 (n > 0). */
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

/* The sphere grid of n x n points in row order: rows are latitudes, columns
 * longitudes, radius jittered by up to 1 %, two triangles per cell in cell
 * order with a quarter of the diagonals flipped. 2 (n - 1)^2 triangles. */
inline bench_shell sphere_grid_in_order(int n, uint64_t seed = 26)
{
    mix_random random(seed);
    bench_shell s;
    s.point_count = n * n;
    s.points.resize(3 * static_cast<size_t>(s.point_count));
    const double pi = 3.14159265358979323846;
    for (int r = 0; r < n; ++r) {
        double lat = pi * (r + 0.5) / n - pi / 2;
        for (int c = 0; c < n; ++c) {
            double lon = 2 * pi * c / n;
            double radius = 1.0 + 0.01 * (static_cast<double>(random.below(2001)) / 1000.0 - 1.0);
            size_t i = 3 * (static_cast<size_t>(r) * n + c);
            s.points[i] = static_cast<float>(radius * std::cos(lat) * std::cos(lon));
            s.points[i + 1] = static_cast<float>(radius * std::cos(lat) * std::sin(lon));
            s.points[i + 2] = static_cast<float>(radius * std::sin(lat));
        }
    }
    s.triangle_count = 2 * (n - 1) * (n - 1);
    s.faces.reserve(4 * static_cast<size_t>(s.triangle_count));
    auto triangle = [&](int32_t a, int32_t b, int32_t c) {
        s.faces.insert(s.faces.end(), {3, a, b, c});
    };
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            int32_t a = r * n + c, b = a + 1, d = a + n, e = d + 1;
            if (random.below(4) == 0) {
                triangle(a, b, e);
                triangle(a, e, d);
            } else {
                triangle(a, b, d);
                triangle(b, e, d);
            }
        }
    return s;
}

/* Renumbers the points and reorders the triangles of a shell of triangles
 * at random (Fisher-Yates with a fixed seed). */
inline void shuffle_shell(bench_shell &s, uint64_t seed)
{
    mix_random random(seed);
    std::vector<int32_t> order(static_cast<size_t>(s.point_count));
    for (int32_t i = 0; i < s.point_count; ++i)
        order[static_cast<size_t>(i)] = i;
    for (size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[random.below(static_cast<uint32_t>(i))]);
    std::vector<float> points(s.points.size());
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t k = 0; k < 3; ++k)
            points[3 * static_cast<size_t>(order[i]) + k] = s.points[3 * i + k];
    s.points.swap(points);
    size_t triangles = s.faces.size() / 4;
    for (size_t i = triangles; i > 1; --i) {
        size_t j = random.below(static_cast<uint32_t>(i));
        for (size_t k = 0; k < 4; ++k)
            std::swap(s.faces[4 * (i - 1) + k], s.faces[4 * j + k]);
    }
    for (size_t i = 0; i < s.faces.size(); i += 4)
        for (size_t k = 1; k < 4; ++k)
            s.faces[i + k] = order[static_cast<size_t>(s.faces[i + k])];
}

/* The irregular shell: the in-order sphere grid of n x n points with about
 * `fraction` of its triangles' edges flipped (an edge shared by triangles
 * a b c and b a d becomes the edge c d, unless c d is an edge already),
 * then shuffled. The shell stays an oriented manifold with one boundary. */
inline bench_shell irregular_shell(int n, double fraction = 0.2, uint64_t seed = 49)
{
    bench_shell s = sphere_grid_in_order(n, seed);
    mix_random random(seed + 1);
    int32_t *f = s.faces.data();
    auto key = [](int32_t from, int32_t to) {
        return static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32 | static_cast<uint32_t>(to);
    };
    std::unordered_map<uint64_t, int32_t> edge; // directed edge -> triangle
    edge.reserve(3 * static_cast<size_t>(s.triangle_count));
    for (int32_t t = 0; t < s.triangle_count; ++t)
        for (int k = 0; k < 3; ++k)
            edge[key(f[4 * t + 1 + k], f[4 * t + 1 + (k + 1) % 3])] = t;
    auto put = [&](int32_t t, int32_t a, int32_t b, int32_t c) {
        f[4 * t + 1] = a;
        f[4 * t + 2] = b;
        f[4 * t + 3] = c;
        edge[key(a, b)] = t;
        edge[key(b, c)] = t;
        edge[key(c, a)] = t;
    };
    int64_t flips = static_cast<int64_t>(fraction * s.triangle_count);
    for (int64_t i = 0; i < flips; ++i) {
        int32_t t = static_cast<int32_t>(random.below(static_cast<uint32_t>(s.triangle_count)));
        int k = static_cast<int>(random.below(3));
        int32_t a = f[4 * t + 1 + k], b = f[4 * t + 1 + (k + 1) % 3], c = f[4 * t + 1 + (k + 2) % 3];
        auto other = edge.find(key(b, a));
        if (other == edge.end())
            continue; // a boundary edge
        int32_t u = other->second, d = -1;
        for (int j = 0; j < 3; ++j)
            if (f[4 * u + 1 + j] == b && f[4 * u + 1 + (j + 1) % 3] == a)
                d = f[4 * u + 1 + (j + 2) % 3];
        if (d < 0 || d == c || edge.count(key(c, d)) || edge.count(key(d, c)))
            continue;
        edge.erase(key(a, b));
        edge.erase(key(b, a));
        edge.erase(key(b, c));
        edge.erase(key(c, a));
        edge.erase(key(a, d));
        edge.erase(key(d, b));
        put(t, a, d, c);
        put(u, d, b, c);
    }
    shuffle_shell(s, seed + 2);
    return s;
}

} // namespace bench_meshes
