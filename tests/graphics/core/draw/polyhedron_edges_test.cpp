/*
 * polyhedron_edges_test.cpp - interior silhouettes, nonculled edges, the
 * batches handed to the driver and the drawing of polyedge sets.
 *
 * The context's complete matrix is the identity, so the viewer looks
 * along z; shells are placed so that the expected edges follow from their
 * geometry alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "database/geometry_records.h"
#include "draw/polyhedron_edges.h"
#include "draw/shell_drawing.h"
#include "draw_context_fixture.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell_edges.h"
#include "geometry/shell_normals.h"

namespace {

struct received_set {
    std::vector<int32_t> lengths;
    std::vector<int32_t> vertices;
    std::vector<float> points;
    const tt_polyedge *address;
    uint32_t flags;
};
std::vector<received_set> received;
bool keep_sets = false;
std::vector<tt_polyedge *> kept;

void record_polyedge(tt_net_rendition *, tt_polyedge *set)
{
    received_set r;
    r.lengths.assign(set->lengths, set->lengths + set->run_count);
    r.vertices.assign(set->vertex_indices, set->vertex_indices + set->point_count);
    if (set->points && (set->set_flags & POLYEDGE_RUN_POINTS))
        r.points.assign(set->points, set->points + 3 * set->point_count);
    r.address = set;
    r.flags = set->set_flags;
    received.push_back(r);
    if (keep_sets) {
        ++set->reference_count;
        kept.push_back(set);
    }
}

std::vector<std::vector<tt_dc_point>> polylines;
void record_dc_polyline(tt_net_rendition *, int32_t count, const tt_dc_point *points)
{
    polylines.emplace_back(points, points + count);
}

using edge_pair = std::pair<int32_t, int32_t>;
edge_pair ordered(int32_t a, int32_t b) { return {std::min(a, b), std::max(a, b)}; }

/* Every edge the recorded sets drew, as unordered vertex pairs. */
std::multiset<edge_pair> drawn_edges()
{
    std::multiset<edge_pair> out;
    for (const received_set &r : received) {
        size_t at = 0;
        for (int32_t n : r.lengths) {
            for (int32_t j = 1; j < n; ++j)
                out.insert(ordered(r.vertices[at + j - 1], r.vertices[at + j]));
            at += static_cast<size_t>(n);
        }
    }
    return out;
}

class PolyhedronEdgesTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        received.clear();
        polylines.clear();
        keep_sets = false;
        display_->own_actions.draw_3d_polyedge = record_polyedge;
        display_->own_actions.draw_dc_polyline = record_dc_polyline;
    }
    void TearDown() override
    {
        for (tt_polyedge *set : kept)
            release_polyedge_sets(set);
        kept.clear();
        release_polyhedron_cache(arrays_);
        arrays_ = nullptr;
        release_polyedge_sets(input_);
        DrawContextTest::TearDown();
    }

    tt_shell *shell(int32_t points, const float *coordinates, const std::vector<int32_t> &faces)
    {
        TC_Open_Segment("/scene");
        TC_Key key = TC_KInsert_Shell(points, coordinates, static_cast<int32_t>(faces.size()), faces.data());
        TC_Close_Segment();
        auto *record = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
        arrays_ = new_polyhedron_cache(record);
        return record;
    }

    tt_shell *mesh(int32_t rows, int32_t columns, const float *coordinates)
    {
        TC_Open_Segment("/scene");
        TC_Key key = TC_KInsert_Mesh(rows, columns, coordinates);
        TC_Close_Segment();
        auto *record = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
        arrays_ = new_polyhedron_cache(record);
        return record;
    }

    /* The input set: one run per listed path of vertices, edge numbers
     * from the shell's edge table (0 for meshes). */
    void runs(tt_shell *record, const std::vector<std::vector<int32_t>> &paths)
    {
        int32_t total = 0;
        for (const auto &p : paths)
            total += static_cast<int32_t>(p.size());
        input_ = new_polyedge_set(static_cast<int32_t>(paths.size()), total);
        bool is_shell = record->geometry.header.type == TYPE_SHELL;
        if (is_shell && record->edge_count < 0)
            shell_build_edge_table(record, true);
        int32_t at = 0;
        for (size_t r = 0; r < paths.size(); ++r) {
            input_->lengths[r] = static_cast<int32_t>(paths[r].size());
            for (size_t j = 0; j < paths[r].size(); ++j, ++at) {
                input_->vertex_indices[at] = paths[r][j];
                input_->edge_indices[at] =
                    j == 0 || !is_shell ? 0 : shell_find_edge(record, paths[r][j - 1], paths[r][j]);
            }
        }
        input_->cache = arrays_;
        retain_polyhedron_cache(arrays_);
    }

    tt_polyhedron_cache *arrays_ = nullptr;
    tt_polyedge *input_ = nullptr;
};

/* A cube of side 2 turned so that its diagonal from corner 0 (-1, -1, -1)
 * to corner 7 (1, 1, 1) lies along z: three faces look towards the viewer
 * and three away, and the outline is the six edges touching neither end
 * of the diagonal. */
std::vector<float> turned_cube()
{
    const float r2 = std::sqrt(2.0f), r6 = std::sqrt(6.0f), r3 = std::sqrt(3.0f);
    std::vector<float> out;
    for (int i = 0; i < 8; ++i) {
        float x = (i & 1) ? 1.0f : -1.0f, y = (i & 2) ? 1.0f : -1.0f, z = (i & 4) ? 1.0f : -1.0f;
        out.push_back((x - y) / r2);
        out.push_back((x + y - 2 * z) / r6);
        out.push_back((x + y + z) / r3);
    }
    return out;
}
const std::vector<int32_t> cube_faces = {4, 0, 2, 3, 1, 4, 4, 5, 7, 6, 4, 0, 1, 5, 4,
                                         4, 2, 6, 7, 3, 4, 0, 4, 6, 2, 4, 1, 3, 7, 5};
const std::vector<edge_pair> cube_edges = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                           {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

TEST_F(PolyhedronEdgesTest, ConvexShellHasInteriorSilhouettesOnlyOnItsOutline)
{
    std::vector<float> points = turned_cube();
    tt_shell *cube = shell(8, points.data(), cube_faces);
    std::vector<std::vector<int32_t>> paths;
    for (const edge_pair &e : cube_edges)
        paths.push_back({e.first, e.second});
    runs(cube, paths);

    draw_3d_polyhedron_edges(context_, input_);

    std::multiset<edge_pair> expected;
    for (const edge_pair &e : cube_edges)
        if (e.first != 0 && e.second != 0 && e.first != 7 && e.second != 7)
            expected.insert(e);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(drawn_edges(), expected);
    for (const received_set &r : received)
        EXPECT_EQ(r.flags, POLYEDGE_BATCH | POLYEDGE_RUN_POINTS);
}

TEST_F(PolyhedronEdgesTest, TheShellActionHandsItsSilhouettesTheDrawsCache)
{
    // Drawn whole through the standard shell action with interior
    // silhouettes as the only visible edges: the edge pass's records carry
    // the draw's cache, from which the silhouette action reads the shell,
    // its face codes and its planes.
    std::vector<float> points = turned_cube();
    tt_shell *cube = shell(8, points.data(), cube_faces);
    context_ = modify_options_rendition(context_);
    context_->options->visible_and_selectable = VISIBLE_INTERIOR_SILHOUETTE_EDGES;

    default_draw_3d_shell_or_mesh(context_, &cube->geometry.header);

    std::multiset<edge_pair> expected;
    for (const edge_pair &e : cube_edges)
        if (e.first != 0 && e.second != 0 && e.first != 7 && e.second != 7)
            expected.insert(e);
    EXPECT_EQ(drawn_edges(), expected);
}

TEST_F(PolyhedronEdgesTest, FollowingEdgesChainIntoOneRunWithTheirPoints)
{
    std::vector<float> points = turned_cube();
    tt_shell *cube = shell(8, points.data(), cube_faces);
    // The outline walked as one path, then a diagonal edge that is no silhouette.
    runs(cube, {{1, 3, 2, 6, 4, 5, 1}, {0, 1}});

    draw_3d_polyhedron_edges(context_, input_);

    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].lengths, (std::vector<int32_t>{7}));
    EXPECT_EQ(received[0].vertices, (std::vector<int32_t>{1, 3, 2, 6, 4, 5, 1}));
    ASSERT_EQ(received[0].points.size(), 21u);
    for (size_t j = 0; j < 7; ++j)
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(received[0].points[3 * j + c], points[3 * static_cast<size_t>(received[0].vertices[j]) + c]);
}

/* A mesh of two quads folded back over each other: the shared edge (1, 4)
 * separates a face seen from the front from one seen from the back. */
TEST_F(PolyhedronEdgesTest, MeshBorderIsNeverAnInteriorSilhouette)
{
    const float folded[] = {0, 0, 0, 1, 0, 0, 0.5f, 0, 1, 0, 1, 0, 1, 1, 0, 0.5f, 1, 1};
    tt_shell *record = mesh(2, 3, folded);
    runs(record, {{0, 1, 2}, {3, 4, 5}, {0, 3}, {1, 4}, {2, 5}, {1, 3}, {2, 4}});

    draw_3d_polyhedron_edges(context_, input_);

    EXPECT_EQ(drawn_edges(), (std::multiset<edge_pair>{{1, 4}}));
}

TEST_F(PolyhedronEdgesTest, BorderEdgeIsNonculledWhenItsOneFaceQualifies)
{
    // Two separate quads wound opposite ways: only the one whose plane
    // faces away from the view point (negative z component) qualifies.
    const float quads[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 2, 1, 0};
    tt_shell *record = shell(8, quads, {4, 0, 1, 2, 3, 4, 4, 7, 6, 5});
    runs(record, {{0, 1, 2, 3, 0}, {4, 5, 6, 7, 4}});
    compute_shell_normals(record);
    ASSERT_TRUE(record->face.normals);
    const bool first_away = record->face.normals[2] < 0;
    ASSERT_NE(first_away, record->face.normals[6] < 0);

    draw_3d_nonculled_polyedge(context_, input_);

    std::multiset<edge_pair> expected = first_away ? std::multiset<edge_pair>{{0, 1}, {1, 2}, {2, 3}, {0, 3}}
                                                   : std::multiset<edge_pair>{{4, 5}, {5, 6}, {6, 7}, {4, 7}};
    EXPECT_EQ(drawn_edges(), expected);

    // The same border edges are never interior silhouettes.
    received.clear();
    draw_3d_polyhedron_edges(context_, input_);
    EXPECT_TRUE(received.empty());
}

TEST_F(PolyhedronEdgesTest, ZeroNormalFaceTakesItsNeighboursFacing)
{
    // Face 0 is a proper triangle; face 1 has three points on one line and
    // no normal of its own, sharing the edge (1, 2) with face 0.
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, -1, 0};
    for (int wound = 0; wound < 2; ++wound) {
        SCOPED_TRACE(wound);
        received.clear();
        release_polyhedron_cache(arrays_);
        arrays_ = nullptr;
        release_polyedge_sets(input_);
        tt_shell *record = shell(4, points, wound ? std::vector<int32_t>{3, 0, 2, 1, 3, 1, 2, 3}
                                                  : std::vector<int32_t>{3, 0, 1, 2, 3, 1, 2, 3});
        runs(record, {{0, 1, 2, 0}, {2, 3, 1}});
        compute_shell_normals(record);
        ASSERT_EQ(record->face.normals[4] * record->face.normals[4] + record->face.normals[5] * record->face.normals[5] +
                      record->face.normals[6] * record->face.normals[6],
                  0.0f);
        compute_face_codes(context_, arrays_, false);
        ASSERT_TRUE(arrays_->face_flag_bytes);
        EXPECT_EQ(arrays_->face_flag_bytes[1], arrays_->face_flag_bytes[0]);
        EXPECT_NE(arrays_->face_flag_bytes[1], FACE_CODE_UNKNOWN);

        draw_3d_nonculled_polyedge(context_, input_);
        // Both faces share one facing: either every edge is drawn or none.
        std::multiset<edge_pair> all = {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {1, 3}};
        EXPECT_TRUE(received.empty() || drawn_edges() == all);
        EXPECT_EQ(received.empty(), arrays_->face_flag_bytes[0] == FACE_CODE_POSITIVE);
    }
}

TEST_F(PolyhedronEdgesTest, MoreThanSixtyFourPointsGoInSeveralRecords)
{
    // A flat 10 x 10 mesh whose faces all count as seen from behind:
    // 90 + 90 + 81 edges, one run each.
    std::vector<float> grid;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) {
            grid.push_back(static_cast<float>(c));
            grid.push_back(static_cast<float>(r));
            grid.push_back(0.0f);
        }
    tt_shell *record = mesh(10, 10, grid.data());
    std::vector<std::vector<int32_t>> paths;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) {
            int v = 10 * r + c;
            if (c < 9)
                paths.push_back({v, v + 1});
            if (r < 9)
                paths.push_back({v, v + 10});
            if (r < 9 && c > 0)
                paths.push_back({v, v + 9});
        }
    ASSERT_EQ(paths.size(), 261u);
    runs(record, paths);
    compute_face_codes(context_, arrays_, false);
    std::fill(arrays_->face_flag_bytes, arrays_->face_flag_bytes + arrays_->face_count, FACE_CODE_NEGATIVE);
    keep_sets = true;

    draw_3d_nonculled_polyedge(context_, input_);

    ASSERT_GE(received.size(), 2u);
    std::set<const tt_polyedge *> addresses;
    size_t edges = 0;
    for (const received_set &r : received) {
        EXPECT_LE(r.vertices.size(), 64u);
        addresses.insert(r.address);
        edges += r.vertices.size() - r.lengths.size();
    }
    EXPECT_EQ(edges, 261u);
    // Every set was kept by the driver, so each batch came in a new one.
    EXPECT_EQ(addresses.size(), received.size());
}

TEST_F(PolyhedronEdgesTest, ReusesTheBatchSetWhenTheDriverKeepsNothing)
{
    std::vector<float> grid;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            grid.insert(grid.end(), {static_cast<float>(c), static_cast<float>(r), 0.0f});
    tt_shell *record = mesh(10, 10, grid.data());
    std::vector<std::vector<int32_t>> paths;
    for (int v = 0; v + 10 < 100; ++v)
        paths.push_back({v, v + 10});
    runs(record, paths);
    compute_face_codes(context_, arrays_, false);
    std::fill(arrays_->face_flag_bytes, arrays_->face_flag_bytes + arrays_->face_count, FACE_CODE_NEGATIVE);

    draw_3d_nonculled_polyedge(context_, input_);

    ASSERT_GE(received.size(), 2u);
    for (const received_set &r : received)
        EXPECT_EQ(r.address, received[0].address);
}

TEST_F(PolyhedronEdgesTest, PolyedgeSetRunsReachTheDeviceThroughTheCompleteMatrix)
{
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    tt_shell *record = shell(4, points, {4, 0, 1, 2, 3});
    runs(record, {{0, 1, 2}, {3, 0}});

    draw_3d_polyedge_set(context_, input_);

    ASSERT_EQ(polylines.size(), 2u);
    ASSERT_EQ(polylines[0].size(), 3u);
    EXPECT_FLOAT_EQ(polylines[0][2].x, 1.0f);
    EXPECT_FLOAT_EQ(polylines[0][2].y, 1.0f);
    ASSERT_EQ(polylines[1].size(), 2u);
    EXPECT_FLOAT_EQ(polylines[1][0].y, 1.0f);
}

TEST(SilhouetteCrossings, ZeroCrossingsOfATriangle)
{
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 2, 0};
    const float *p[3] = {a, b, c};
    float storage[6] = {};
    tt_polyline line{};
    line.points = storage;
    line.point_capacity = 2;
    const float values[3] = {-1.0f, 1.0f, 3.0f};  // sign changes on a-b (t 0.5) and c-a (t 0.75)
    ASSERT_TRUE(triangle_silhouette_segment(values, p, &line));
    EXPECT_EQ(line.point_count, 2);
    EXPECT_FLOAT_EQ(storage[0], 1.0f);
    EXPECT_FLOAT_EQ(storage[1], 0.0f);
    EXPECT_FLOAT_EQ(storage[3], 0.0f);
    EXPECT_FLOAT_EQ(storage[4], 0.5f);
    const float same[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_FALSE(triangle_silhouette_segment(same, p, &line));
    float out[3];
    interpolate_zero_crossing(a, b, 1.0f, 1.000001f, out);
    EXPECT_EQ(out[0], 0.0f);
}

} // namespace
