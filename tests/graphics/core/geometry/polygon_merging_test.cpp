// Tests of the loop merger: triangles grown into simple polygons across
// opposite shared edges, polygons joined across one shared edge, and a ring
// from the face triangulator merged back without holes.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "database/containers.h"
#include "geometry/face_triangulator.h"
#include "geometry/polygon_merging.h"
#include "runtime/memory_pool.h"
#include "geometry_fixture.h"

namespace {

using Loop = std::vector<int32_t>;

/* The loops of a list, each rotated to start at its smallest index, sorted. */
std::vector<Loop> loops_of(const tt_item_list *list)
{
    std::vector<Loop> out;
    for (vlist_node_s *n = list->head; n; n = n->next) {
        auto *p = static_cast<tt_merged_polygon *>(n->item);
        Loop loop(p->vertices, p->vertices + p->vertex_count);
        // Where a loop starts depends on how it was merged, so the start is made uniform. Rotation
        // keeps the direction: 5 4 3 becomes 3 5 4 and stays distinct from 3 4 5.
        std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
        out.push_back(loop);
    }
    // Sorting makes the comparison independent of the order of the list.
    std::sort(out.begin(), out.end());
    return out;
}

class PolygonMergingTest : public GeometryTest {};

TEST_F(PolygonMergingTest, TrianglesGrowAcrossOppositeEdges)
{
    struct Case {
        const char *name;
        std::vector<std::array<int32_t, 3>> triangles;
        std::vector<Loop> loops;
    };
    // In the fan given out of order, (0, 2, 3) has an opposite edge with both earlier triangles
    // but joins only one, giving 0 1 2 3. Adding a triangle does not go on to join polygons with
    // each other, so 0 3 4 stays. In the next case both triangles run 0 -> 1, so they do not join.
    const Case cases[] = {
        {"square from two triangles", {{0, 1, 2}, {0, 2, 3}}, {{0, 1, 2, 3}}},
        {"hexagon fan", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}, {{0, 1, 2, 3, 4, 5}}},
        {"fan given out of order", {{0, 3, 4}, {0, 1, 2}, {0, 2, 3}}, {{0, 1, 2, 3}, {0, 3, 4}}},
        {"same direction on the shared edge", {{0, 1, 2}, {0, 1, 3}}, {{0, 1, 2}, {0, 1, 3}}},
        {"touching at one vertex", {{0, 1, 2}, {0, 3, 4}}, {{0, 1, 2}, {0, 3, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tt_item_list *list = new_merged_polygon_list();
        for (const auto &t : c.triangles)
            add_triangle_to_polygons(list, t[0], t[1], t[2]);
        EXPECT_EQ(loops_of(list), c.loops);
        free_merged_polygons(list);
    }
}

TEST_F(PolygonMergingTest, TrianglesWithoutAreaAreDropped)
{
    tt_item_list *list = new_merged_polygon_list();
    add_triangle_to_polygons(list, 0, 1, 2);
    // Each of these repeats an index. (2, 1, 2) also runs 2 -> 1 against the edge 1 -> 2 of the
    // first triangle, so it would grow that polygon if it were not dropped first.
    for (const auto &t : std::vector<std::array<int32_t, 3>>{{3, 3, 4}, {2, 1, 2}, {5, 6, 5}})
        add_triangle_to_polygons(list, t[0], t[1], t[2]);
    // Had (3, 3, 4) been kept, (4, 3, 5) would grow it into 3 3 5 4.
    add_triangle_to_polygons(list, 4, 3, 5);
    EXPECT_EQ(loops_of(list), (std::vector<Loop>{{0, 1, 2}, {3, 5, 4}}));
    free_merged_polygons(list);
}

TEST_F(PolygonMergingTest, PolygonsJoinOnlyAcrossOneSharedEdge)
{
    struct Case {
        const char *name;
        std::vector<Loop> polygons;
        std::vector<Loop> loops;
    };
    // In the first case 4 and 5 are placed between 2 and 3, giving 0 1 2 4 5 3. Polygons sharing
    // three vertices stay apart although their edges run opposite. In the chain the first join
    // gives 0 1 2 3 4 5, and this result must be tried again to take in 5 4 6.
    const Case cases[] = {
        // Square 0 1 2 3 and quad 3 2 4 5 beyond its edge 2 -> 3.
        {"one opposite edge", {{0, 1, 2, 3}, {3, 2, 4, 5}}, {{0, 1, 2, 4, 5, 3}}},
        {"edge given by the last and first positions", {{0, 3, 7}, {0, 1, 2, 3}}, {{0, 1, 2, 3, 7}}},
        {"first polygon starting mid-edge", {{3, 0, 1, 2}, {0, 3, 6}}, {{0, 1, 2, 3, 6}}},
        {"same direction", {{0, 1, 2, 3}, {2, 3, 4, 5}}, {{0, 1, 2, 3}, {2, 3, 4, 5}}},
        {"three shared vertices", {{0, 1, 2, 3}, {3, 2, 1, 7}}, {{0, 1, 2, 3}, {1, 7, 3, 2}}},
        {"one shared vertex", {{0, 1, 2}, {2, 3, 4}}, {{0, 1, 2}, {2, 3, 4}}},
        {"chain of three", {{0, 1, 4, 5}, {1, 2, 3, 4}, {5, 4, 6}}, {{0, 1, 2, 3, 4, 6, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tt_item_list *list = new_merged_polygon_list();
        for (const Loop &p : c.polygons) {
            // The record and its vertices come from the pool because the list hands both to
            // free_merged_polygons at the end.
            auto *polygon = static_cast<tt_merged_polygon *>(pool_alloc(sizeof(tt_merged_polygon)));
            polygon->vertex_count = static_cast<int32_t>(p.size());
            polygon->vertices = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * p.size()));
            std::copy(p.begin(), p.end(), polygon->vertices);
            item_list_push_back(list, polygon);
        }
        merge_polygons_on_shared_edges(list);
        EXPECT_EQ(loops_of(list), c.loops);
        free_merged_polygons(list);
    }
}

/* Twice the signed area of a loop in the xy plane. */
double loop_area2(const Loop &loop, const std::vector<float> &p)
{
    double sum = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        size_t a = static_cast<size_t>(loop[i]), b = static_cast<size_t>(loop[(i + 1) % loop.size()]);
        // The terms are the cross products of successive corners, so a counterclockwise loop gives
        // a positive sum and a clockwise one a negative sum. The 4 x 4 square alone gives 32.
        sum += static_cast<double>(p[3 * a]) * p[3 * b + 1] - static_cast<double>(p[3 * b]) * p[3 * a + 1];
    }
    return sum;
}

TEST_F(PolygonMergingTest, RingMergesIntoSimplePolygonsCoveringIt)
{
    // A 4 x 4 square with a 2 x 2 square hole: area 12.
    const std::vector<float> points = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0,
                                       1, 1, 0, 1, 3, 0, 3, 3, 0, 3, 1, 0};
    // A positive count starts the outer loop and a negative one a hole, so -4 introduces the
    // hole's vertices 4 to 7, which run clockwise.
    const std::vector<int32_t> face = {4, 0, 1, 2, 3, -4, 4, 5, 6, 7};
    tt_item_list *list = new_merged_polygon_list();
    triangulate_face_by_index(face.data(), points.data(), nullptr, face.data() + face.size(), collect_triangle, list);
    int triangles = 0;
    double triangle_area = 0;
    for (const Loop &l : loops_of(list)) {
        // A loop of n vertices stands for n - 2 triangles, so the total is the same whether or not
        // triangles have already grown together while being collected. A ring of 8 vertices with
        // one hole needs 8 + 2 - 2 = 8.
        triangles += static_cast<int>(l.size()) - 2;
        triangle_area += loop_area2(l, points);
    }
    EXPECT_EQ(triangles, 8);
    merge_polygons_on_shared_edges(list);
    std::vector<Loop> loops = loops_of(list);
    ASSERT_FALSE(loops.empty());
    double area = 0;
    for (const Loop &l : loops) {
        // No polygon bridges round the hole: each vertex appears once.
        EXPECT_EQ(std::set<int32_t>(l.begin(), l.end()).size(), l.size());
        // Checked for each loop, since a reversed one could otherwise be hidden in the sum.
        EXPECT_GT(loop_area2(l, points), 0.0);
        area += loop_area2(l, points);
    }
    // The areas are doubled: 2 * (16 - 4) = 24.
    EXPECT_NEAR(area, 24.0, 1e-4);
    EXPECT_NEAR(triangle_area, 24.0, 1e-4);
    free_merged_polygons(list);
}

} // namespace
