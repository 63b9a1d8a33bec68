// sphere_grid.h - fixed-seed shells for geometry benchmarks: a sphere grid
// of n x n points whose radius is jittered by up to 1 %, two triangles per
// cell (the diagonal of some cells flipped at random). The standard form
// has its point and triangle order shuffled; the same mesh is also given in
// grid order, and an irregular form has a fraction of its edges flipped so
// that vertex valences vary, in grid order or shuffled. Deterministic for a
// given size and seed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct bench_shell {
    std::vector<float> points;     // x, y, z per point
    std::vector<int32_t> faces;    // face list: 3, a, b, c per triangle
    int32_t point_count = 0;
    int32_t triangle_count = 0;
};

/* The layouts of the bench meshes. */
enum class grid_form {
    shuffled,             // points and triangles shuffled (the standard bench shell)
    in_order,             // the same mesh with points and triangles in grid order
    irregular,            // edges flipped, grid order
    irregular_shuffled,   // edges flipped, points and triangles shuffled
};

namespace sphere_grid_detail {

inline void write_faces(bench_shell &s, const std::vector<std::array<int32_t, 3>> &triangles)
{
    s.triangle_count = static_cast<int32_t>(triangles.size());
    s.faces.clear();
    s.faces.reserve(4 * triangles.size());
    for (const auto &t : triangles) {
        s.faces.push_back(3);
        s.faces.insert(s.faces.end(), t.begin(), t.end());
    }
}

/* Shuffles the points (renumbering the triangles) and the triangles. */
inline void shuffle_mesh(bench_shell &s, std::vector<std::array<int32_t, 3>> &triangles, std::mt19937 &random)
{
    std::vector<int32_t> order(static_cast<size_t>(s.point_count));
    for (int32_t i = 0; i < s.point_count; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<float> points(s.points.size());
    for (int32_t i = 0; i < s.point_count; ++i)
        for (int j = 0; j < 3; ++j)
            points[3 * static_cast<size_t>(order[i]) + j] = s.points[3 * static_cast<size_t>(i) + j];
    s.points.swap(points);
    for (auto &t : triangles)
        for (int32_t &v : t)
            v = order[v];
    std::shuffle(triangles.begin(), triangles.end(), random);
}

/* Flips about `percent` % of the edges two triangles share: triangles
 * (a, b, c) and (b, a, d) become (a, d, c) and (d, b, c), turned as before.
 * A triangle takes part in one flip at most, and no flip makes an edge that
 * already exists. */
inline void flip_edges(std::vector<std::array<int32_t, 3>> &triangles, int percent, uint32_t seed)
{
    auto key = [](int32_t a, int32_t b) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(std::min(a, b))) << 32) |
               static_cast<uint32_t>(std::max(a, b));
    };
    std::unordered_map<uint64_t, int32_t> directed;   // (from, to) -> triangle
    std::unordered_set<uint64_t> edges;
    directed.reserve(3 * triangles.size());
    edges.reserve(2 * triangles.size());
    auto directed_key = [](int32_t a, int32_t b) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
    };
    for (size_t t = 0; t < triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) {
            directed[directed_key(triangles[t][k], triangles[t][(k + 1) % 3])] = static_cast<int32_t>(t);
            edges.insert(key(triangles[t][k], triangles[t][(k + 1) % 3]));
        }
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> die(0, 99);
    std::vector<bool> changed(triangles.size(), false);
    for (size_t t = 0; t < triangles.size(); ++t)
        for (int k = 0; k < 3 && !changed[t]; ++k) {
            const int32_t a = triangles[t][k], b = triangles[t][(k + 1) % 3], c = triangles[t][(k + 2) % 3];
            if (die(random) >= percent)
                continue;
            auto other = directed.find(directed_key(b, a));
            if (other == directed.end() || changed[static_cast<size_t>(other->second)])
                continue;
            auto &u = triangles[static_cast<size_t>(other->second)];
            int32_t d = u[0] != a && u[0] != b ? u[0] : u[1] != a && u[1] != b ? u[1] : u[2];
            if (d == c || edges.count(key(c, d)))
                continue;
            edges.insert(key(c, d));
            triangles[t] = {a, d, c};
            u = {d, b, c};
            changed[t] = changed[static_cast<size_t>(other->second)] = true;
        }
}

} // namespace sphere_grid_detail

/* The sphere grid of `n` x `n` points (rows are latitudes from pole to
 * pole, columns longitudes around): (n - 1) x (n - 1) cells, two triangles
 * each. n = 709 gives 1,002,528 triangles. Every form of one size and seed
 * is the same surface; the shuffled and in-order forms are the same mesh
 * numbered differently. */
inline bench_shell make_sphere_grid(int n, uint32_t seed = 26, grid_form form = grid_form::shuffled)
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
    const bool shuffled = form == grid_form::shuffled;
    if (shuffled) {
        s.points.resize(points.size());
        for (int32_t i = 0; i < s.point_count; ++i)
            for (int j = 0; j < 3; ++j)
                s.points[3 * static_cast<size_t>(order[i]) + j] = points[3 * static_cast<size_t>(i) + j];
    } else {
        s.points = points;
        for (int32_t i = 0; i < s.point_count; ++i)
            order[i] = i;
    }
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
    if (shuffled) {
        std::shuffle(triangles.begin(), triangles.end(), random);
    } else if (form != grid_form::in_order) {
        // A fifth of the shared edges flipped: valences from 3 to 9 or so.
        sphere_grid_detail::flip_edges(triangles, 20, seed + 1);
        if (form == grid_form::irregular_shuffled) {
            std::mt19937 again(seed + 2);
            sphere_grid_detail::shuffle_mesh(s, triangles, again);
        }
    }
    sphere_grid_detail::write_faces(s, triangles);
    return s;
}
