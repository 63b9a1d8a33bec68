// Tests of the edge kinds (perimeters, adjacent edges, mesh quad sides,
// hard edges) and of the polyedge sets strung from the edges.
#include <algorithm>
#include <set>
#include <vector>

#include "geometry/draw_sets.h"
#include "geometry/edge_flags.h"
#include "database/geometry_words.h"
#include "geometry/shell_edges.h"
#include "runtime/memory_pool.h"
#include "strip_fixture.h"

namespace {

// These EDGES_ values request kinds of edges from the computation, while the EDGE_ values are the
// bits it leaves on single edges. Mesh quad sides are left out and requested separately.
constexpr uint16_t KINDS = EDGES_PERIMETER | EDGES_ADJACENT | EDGES_HARD;

// The helpers read the two results of shell_compute_edge_flags: the flag word of each edge, and
// the chain of polyedge sets that draws the edges as runs of vertices.
class EdgeFlagsTest : public StripTest {
protected:
    // With several bits in the mask, an edge counts once if it has at least one of them.
    int count_edges(const tt_shell *s, uint16_t bit)
    {
        int n = 0;
        for (int32_t e = 0; e < s->edge_count; ++e)
            n += (s->edge.flags[e] & bit) != 0;
        return n;
    }
    // A pair that is no edge gives false, just like an edge without the bit, so a false result
    // alone does not prove that the edge exists.
    bool flagged(tt_shell *s, int32_t a, int32_t b, uint16_t bit)
    {
        int32_t e = shell_find_edge(s, a, b);
        return e >= 0 && (s->edge.flags[e] & bit);
    }
    /* Each run of the polyedge sets as pairs of consecutive vertices. */
    static std::multiset<std::pair<int32_t, int32_t>> strung_edges(const tt_polyedge *chain)
    {
        // A multiset keeps repeats, so an edge strung twice raises the size. Pairs are stored
        // smaller vertex first, which makes the walking direction irrelevant.
        std::multiset<std::pair<int32_t, int32_t>> out;
        for (; chain; chain = chain->next)
            for (int32_t r = 0, at = 0; r < chain->run_count; ++r) {
                // A run of n vertices gives n - 1 pairs: 0, 1, 2, 0 gives (0, 1), (1, 2) and (0,
                // 2).
                for (int32_t p = 1; p < chain->lengths[r]; ++p) {
                    int32_t a = chain->vertex_indices[at + p - 1], b = chain->vertex_indices[at + p];
                    out.insert({std::min(a, b), std::max(a, b)});
                }
                // Runs lie end to end in one array. Skipping the whole length keeps the last
                // vertex of a run from pairing with the first of the next.
                at += chain->lengths[r];
            }
        return out;
    }
};

TEST_F(EdgeFlagsTest, SingleTriangleIsAllPerimeterAndAdjacentAndNothingHard)
{
    // The face list gives a vertex count followed by that many indices.
    tt_shell *s = shell({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 0, 1, 2});
    shell_compute_edge_flags(s, KINDS, 30.0f);
    ASSERT_EQ(s->edge_count, 3);
    EXPECT_EQ(count_edges(s, EDGE_PERIMETER), 3);
    EXPECT_EQ(count_edges(s, EDGE_ADJACENT), 3);
    EXPECT_EQ(count_edges(s, EDGE_HARD), 0);
    EXPECT_EQ(s->edge_prepared & KINDS, KINDS);
    // The three edges are strung into one run that closes on itself.
    EXPECT_EQ(strung_edges(s->edge_chain), (std::multiset<std::pair<int32_t, int32_t>>{{0, 1}, {0, 2}, {1, 2}}));
}

TEST_F(EdgeFlagsTest, RightAngleIsHardAtNinetyDegreesOnly)
{
    // Triangles in the planes z = 0 and x = 0 meeting along the y axis.
    std::vector<float> p = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    // The faces meet at exactly 90 degrees, so the limit itself still counts as hard, and 89 is
    // just too small.
    for (float angle : {90.0f, 89.0f}) {
        tt_shell *s = shell(p, {3, 0, 1, 2, 3, 1, 0, 3});
        shell_compute_edge_flags(s, EDGES_HARD, angle);
        EXPECT_EQ(flagged(s, 0, 1, EDGE_HARD), angle == 90.0f) << angle;
        // The other four edges have one face each and so no angle to measure; they are never hard.
        EXPECT_EQ(count_edges(s, EDGE_HARD), angle == 90.0f ? 1 : 0) << angle;
        EXPECT_EQ(s->crease_angle, angle);
    }
}

TEST_F(EdgeFlagsTest, HardEdgesFollowANewAngle)
{
    std::vector<float> p = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    tt_shell *s = shell(p, {3, 0, 1, 2, 3, 1, 0, 3});
    shell_compute_edge_flags(s, EDGES_HARD, 89.0f);
    EXPECT_FALSE(flagged(s, 0, 1, EDGE_HARD));
    // The hard edges were already computed for 89 on this same shell. A different angle must
    // replace that result instead of reusing it.
    shell_compute_edge_flags(s, EDGES_HARD, 90.0f);
    EXPECT_TRUE(flagged(s, 0, 1, EDGE_HARD));
}

TEST_F(EdgeFlagsTest, ClosedCubeHasNoPerimeter)
{
    std::vector<float> p = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    std::vector<int32_t> faces = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4,
                                  4, 1, 2, 6, 5, 4, 2, 3, 7, 6, 4, 3, 0, 4, 7};
    tt_shell *s = shell(p, faces);
    shell_compute_edge_flags(s, KINDS, 90.0f);
    // Six quads have 24 sides, and each edge is shared by two of them, which leaves 12.
    ASSERT_EQ(s->edge_count, 12);
    EXPECT_EQ(count_edges(s, EDGE_PERIMETER), 0);
    EXPECT_EQ(count_edges(s, EDGE_ADJACENT), 12);
    EXPECT_EQ(count_edges(s, EDGE_HARD), 12);
    EXPECT_EQ(strung_edges(s->edge_chain).size(), 12u);
}

TEST_F(EdgeFlagsTest, FacesWithFaceFlagTwoCountForNothing)
{
    // Two triangles of a square; the second is invisible.
    std::vector<float> p = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    tt_shell *s = shell(p, {3, 0, 1, 2, 3, 0, 2, 3});
    // The face attributes are prepared first because the next line writes into their flag array.
    // The invisible count is then set by hand to match the flag.
    shell_face_attributes_prepare(s, 0);
    s->face.flags[1] |= FACE_INVISIBLE;
    s->face.invisible_count = 1;
    // Vertex 3 is raised to z = 1, so the normals (0, 0, 1) and (1, -1, 1) differ by about 55
    // degrees. At a limit of 179 the shared edge would be hard if the second face counted.
    shell_compute_edge_flags(s, KINDS, 179.0f);
    EXPECT_EQ(count_edges(s, EDGE_PERIMETER), 3);
    EXPECT_EQ(count_edges(s, EDGE_ADJACENT), 3);
    // Edge 0-2 has one visible face left and becomes perimeter, while 2-3 borders only the
    // invisible face and gets nothing.
    EXPECT_TRUE(flagged(s, 0, 2, EDGE_PERIMETER));
    EXPECT_FALSE(flagged(s, 2, 3, EDGE_PERIMETER));
    EXPECT_EQ(count_edges(s, EDGE_HARD), 0);
}

TEST_F(EdgeFlagsTest, MarkingAPairThatIsNoEdgeChangesNothing)
{
    // Vertex 3 has no edges: (0, 3) is no edge, and must not mark (1, 2),
    // the first edge after vertex 0's.
    tt_shell *s = shell({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}, {3, 0, 1, 2});
    // Marking looks the pair up in the edge table and writes to the flag array, so both are made
    // before the first mark.
    shell_build_edge_table(s, false);
    shell_edge_attributes_prepare(s, 0);
    edge_flag_mark(s, 0, 3, EDGE_PERIMETER, true);
    edge_flag_mark(s, 3, 0, EDGE_ADJACENT, false);
    edge_flag_mark(s, 1, 1, EDGE_ADJACENT, false);
    EXPECT_EQ(count_edges(s, EDGE_PERIMETER | EDGE_ADJACENT), 0);
    // The vertices are given in reverse order, yet the mark lands on edge 1-2.
    edge_flag_mark(s, 2, 1, EDGE_PERIMETER, true);
    EXPECT_TRUE(flagged(s, 1, 2, EDGE_PERIMETER));
}

TEST_F(EdgeFlagsTest, EdgesDifferingOnlyInColourGoToDifferentSets)
{
    tt_shell *s = shell({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4, 0, 1, 2, 3});
    shell_edge_attributes_prepare(s, EDGE_COLOR);
    ASSERT_EQ(s->edge_count, 4);
    for (int32_t e = 0; e < 4; ++e) {
        s->edge.flags[e] |= EDGE_COLOR;
        // Edges 0 and 1 get 1.0 in the first colour channel, and edges 2 and 3 get 0.5, so two
        // sets are expected.
        s->edge.colors[3 * e] = e < 2 ? 1.0f : 0.5f;
    }
    s->edge.color_count = 4;
    shell_compute_edge_flags(s, EDGES_LISTED, 0);
    int sets = 0;
    for (const tt_polyedge *set = s->edge_chain; set; set = set->next) {
        ++sets;
        EXPECT_EQ(set->edge_flags & EDGE_COLOR, EDGE_COLOR);
        for (int32_t r = 0, at = 0; r < set->run_count; ++r) {
            // The edge index at position p belongs to the step from p - 1 to p. The first position
            // of a run has no step and is skipped.
            for (int32_t p = at + 1; p < at + set->lengths[r]; ++p)
                EXPECT_EQ(s->edge.colors[3 * set->edge_indices[p]], set->color[0]);
            at += set->lengths[r];
        }
    }
    EXPECT_EQ(sets, 2);
    EXPECT_EQ(strung_edges(s->edge_chain).size(), 4u);
}

TEST_F(EdgeFlagsTest, MeshWithoutEdgeFlagsIsOneRunOverEveryEdge)
{
    std::vector<float> p;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.insert(p.end(), {static_cast<float>(c), static_cast<float>(r), 0.0f});
    tt_shell *m = item<tt_shell>(TC_KInsert_Mesh(3, 3, p.data()));
    shell_compute_edge_flags(m, EDGES_LISTED, 0);
    ASSERT_NE(m->edge_chain, nullptr);
    EXPECT_EQ(m->edge_chain->next, nullptr);
    // One run can cover everything because just two vertices, 2 and 6, have an odd number of edges
    // (three each), so a walk can start at one and end at the other.
    ASSERT_EQ(m->edge_chain->run_count, 1);
    // There are 6 row sides, 6 column sides and 4 diagonals, 16 edges in all, and a run has one
    // vertex more than it has edges.
    ASSERT_EQ(m->edge_chain->lengths[0], 17);
    // Every step is a mesh edge (a row, column or down-left diagonal side)
    // and no edge is walked twice.
    std::set<std::pair<int32_t, int32_t>> walked;
    for (int32_t i = 1; i < 17; ++i) {
        int32_t a = m->edge_chain->vertex_indices[i - 1], b = m->edge_chain->vertex_indices[i];
        int32_t lo = std::min(a, b), hi = std::max(a, b);
        // Vertices are numbered row by row, three to a row. The remainder tests reject 2-3, which
        // would wrap to the next row, and 0-2, which would skip a vertex, but accept the diagonal
        // 1-3.
        bool side = (hi - lo == 1 && lo % 3 != 2) || hi - lo == 3 || (hi - lo == 2 && lo % 3 != 0);
        EXPECT_TRUE(side) << lo << "-" << hi;
        EXPECT_TRUE(walked.insert({lo, hi}).second) << lo << "-" << hi;
        // The step's edge index is the slot of that edge: 3v to v + 1,
        // 3v + 1 to v + 3, 3v + 2 to v + 2.
        int32_t slot = m->edge_chain->edge_indices[i];
        // For example, slot 5 gives v = 1 and remainder 2, so the other end is 3, a diagonal.
        int32_t v = slot / 3, other = v + (slot % 3 == 0 ? 1 : slot % 3 == 1 ? 3 : 2);
        EXPECT_EQ(std::make_pair(std::min(v, other), std::max(v, other)), std::make_pair(lo, hi));
    }
    EXPECT_EQ(walked.size(), 16u);
}

TEST_F(EdgeFlagsTest, MeshEdgeKinds)
{
    std::vector<float> p;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.insert(p.end(), {static_cast<float>(c), static_cast<float>(r), 0.0f});
    tt_shell *m = item<tt_shell>(TC_KInsert_Mesh(3, 3, p.data()));
    shell_compute_edge_flags(m, EDGES_PERIMETER | EDGES_ADJACENT | EDGES_MESH_QUAD, 0);
    ASSERT_NE(m->edge.flags, nullptr);
    int perimeter = 0, adjacent = 0;
    // This loop goes over slots, not edges. Some slots hold no edge, such as slot 2, which would
    // join 0 and 2, and the totals below hold only if those stay unmarked.
    for (int32_t slot = 0; slot < m->edge_count; ++slot) {
        perimeter += (m->edge.flags[slot] & EDGE_PERIMETER) != 0;
        adjacent += (m->edge.flags[slot] & EDGE_ADJACENT) != 0;
    }
    EXPECT_EQ(perimeter, 8);   // the border of a 2 x 2 grid of cells
    EXPECT_EQ(adjacent, 12);   // every quad side, no diagonal
    // Slot 12 is the row side 4-5, and slot 14 is the diagonal 4-6, which is not a quad side.
    EXPECT_TRUE(m->edge.flags[3 * 4] & EDGE_MESH_QUAD);
    EXPECT_FALSE(m->edge.flags[3 * 4 + 2] & EDGE_MESH_QUAD);
    // With edge flags the polyedges cover every edge once.
    EXPECT_EQ(strung_edges(m->edge_chain).size(), 16u);
}

} // namespace
