// Tests of mesh strips (along rows, down columns, broken by face
// attributes) and of polymarker sets.
#include <algorithm>
#include <set>
#include <vector>

#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/mesh_strips.h"
#include "geometry/shell_prepare.h"
#include "runtime/memory_pool.h"
#include "strip_fixture.h"

namespace {

// Builds small flat meshes and shells, turns them into strips or marker groups, and compares the
// resulting chains with values worked out by hand. The fixture supplies a grid mesh, a separate
// formula for the corners of a face, and a coverage check that reads a strip chain back as
// triangles. Strip tests insert a mesh, sometimes colour one face, build, then walk the chain;
// colouring has to come before building, because the breaks depend on it. Marker tests walk the
// marker chain of a plain shell in the same way.
class MeshStripsTest : public StripTest {
protected:
    tt_shell *mesh(int rows, int columns)
    {
        std::vector<float> p;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                p.insert(p.end(), {static_cast<float>(c), static_cast<float>(r), 0.0f});
        return item<tt_shell>(TC_KInsert_Mesh(rows, columns, p.data()));
    }
    /* The corners of mesh face f, in its own turn. */
    static std::array<int32_t, 3> corners(const tt_shell *m, int32_t f)
    {
        // Two faces share a cell, and a row holds columns - 1 cells. With 4 columns, face 9 lies
        // in cell 4, which is row 1, column 1, so v = 5 and the odd face gives {6, 9, 10}. The
        // mesh must have at least two columns, or this divides by zero.
        int32_t k = m->columns, q = f / 2, r = q / (k - 1), c = q % (k - 1), v = r * k + c;
        if (f % 2 == 0)
            return {v, v + k, v + 1};
        return {v + 1, v + k, v + k + 1};
    }
    /* Every mesh face appears once, turned like the face. */
    void expect_faces_covered(const tt_shell *m)
    {
        // The insert catches a face met twice, the size check at the end a face never met; neither
        // is enough alone.
        std::set<int32_t> seen;
        for (const StripTriangle &t : chain_triangles(m->strip_chain)) {
            EXPECT_TRUE(seen.insert(t.face).second) << t.face;
            EXPECT_TRUE(same_turn({t.a, t.b, t.c}, corners(m, t.face))) << t.face;
        }
        EXPECT_EQ(static_cast<int32_t>(seen.size()), m->face_count);
    }
};

TEST_F(MeshStripsTest, RowsGiveOneStripPerRowOfCells)
{
    tt_shell *m = mesh(3, 4);
    mesh_build_tristrips(m, 0xFF, false);
    ASSERT_EQ(chain_length(m->strip_chain), 1);
    ASSERT_EQ(m->strip_chain->strip_count, 2);
    // A row of 3 cells has 6 triangles, and a strip of n vertices makes n - 2 of them, hence 8.
    EXPECT_EQ(m->strip_chain->lengths[0], 8);
    EXPECT_EQ(m->strip_chain->lengths[1], 8);
    expect_faces_covered(m);
}

TEST_F(MeshStripsTest, TallMeshesGoDownTheColumns)
{
    tt_shell *m = mesh(14, 3);
    mesh_build_tristrips(m, 0xFF, false);
    ASSERT_EQ(chain_length(m->strip_chain), 1);
    const tt_tristrip *set = m->strip_chain;
    // A multiset leaves the order of the strips open. Lengths 27 and 3 stand for 25 and 1 faces,
    // so the four strips hold 52, the two faces of each of the 13 x 2 cells.
    std::multiset<int32_t> lengths(set->lengths, set->lengths + set->strip_count);
    EXPECT_EQ(lengths, (std::multiset<int32_t>{27, 27, 3, 3}));
    EXPECT_EQ(set->vertex_entry_count, 2 * (2 * 14 + 2));
    expect_faces_covered(m);
}

TEST_F(MeshStripsTest, ADifferingFaceBreaksTheRow)
{
    tt_shell *m = mesh(3, 4);
    std::vector<std::array<float, 3>> colors(static_cast<size_t>(m->face_count), {1, 1, 1});
    colors[3] = {0, 0, 1};
    color_faces(m, colors);
    mesh_build_tristrips(m, 0xFF, false);
    expect_faces_covered(m);
    // The faces of each strip of the first row (faces 0 to 5).
    std::set<std::vector<int32_t>> first_row;
    for (const tt_tristrip *set = m->strip_chain; set; set = set->next)
        for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
            // The first two entries of a strip complete no triangle, so its faces begin at the
            // third. Strips lie end to end, with the running offset marking where the current one
            // starts; 5 entries give the 3 faces {0, 1, 2}.
            std::vector<int32_t> faces(set->face_numbers + at + 2, set->face_numbers + at + set->lengths[s]);
            if (faces.front() < 6)
                first_row.insert(faces);
            at += set->lengths[s];
        }
    EXPECT_EQ(first_row, (std::set<std::vector<int32_t>>{{0, 1, 2}, {3}, {4, 5}}));
    // The uncoloured mesh of this size needs a single set; the one blue face brings a second.
    EXPECT_EQ(chain_length(m->strip_chain), 2);
}

TEST_F(MeshStripsTest, TallMeshWithFaceFlagsCoversEveryFace)
{
    tt_shell *m = mesh(14, 3);
    std::vector<std::array<float, 3>> colors(static_cast<size_t>(m->face_count), {1, 1, 1});
    // With two cells a row, face 9 is in row 2 of the first column, so the break falls inside a
    // column and not at its end.
    colors[9] = {0, 1, 0};
    color_faces(m, colors);
    mesh_build_tristrips(m, 0xFF, false);
    expect_faces_covered(m);
}

TEST_F(MeshStripsTest, PreparingAMeshBuildsItsStripsAndNormals)
{
    tt_shell *m = mesh(3, 3);
    shell_prepare_for_drawing(m, 0xFF, true);
    EXPECT_NE(m->strip_chain, nullptr);
    EXPECT_TRUE(m->shell_flags & SHELL_NORMALS_DONE);
    ASSERT_NE(m->vertex.normals, nullptr);
    // The mesh lies in z = 0, so its normals run along z; the sign is left open.
    EXPECT_NE(m->vertex.normals[2], 0.0f);
}

TEST_F(MeshStripsTest, MarkersWithoutVertexFlagsListEveryVertexBackwards)
{
    tt_shell *s = shell({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {3, 0, 1, 2});
    shell_prepare_markers(s, MARKERS_TAG_VALUE);
    ASSERT_NE(s->marker_chain, nullptr);
    EXPECT_EQ(s->marker_chain->next, nullptr);
    // Vertex 3 belongs to no face and still has to be listed.
    EXPECT_EQ(std::vector<int32_t>(s->marker_chain->vertex_indices, s->marker_chain->vertex_indices + 4),
              (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(s->marker_prepared & MARKERS_TAG_VALUE, MARKERS_TAG_VALUE);
}

TEST_F(MeshStripsTest, MarkersGroupByVisibilityAndSize)
{
    tt_shell *s = shell({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}, {3, 0, 1, 2});
    // Has to come first: the loop below writes into the per-vertex flag and size arrays.
    shell_vertex_attributes_prepare(s, VERTEX_MARKER_SIZE, 0);
    // Vertices 0, 1 and 4 sized 2; 2 and 3 sized 5.
    const float sizes[5] = {2, 2, 5, 5, 2};
    for (int v = 0; v < 5; ++v) {
        s->vertex.flags[v] = VERTEX_MARKER_SIZE;
        s->vertex.marker_sizes[v] = sizes[v];
    }
    shell_prepare_markers(s, 0);
    std::set<std::pair<float, std::vector<int32_t>>> groups;
    for (const tt_polymarker *m = s->marker_chain; m; m = m->next) {
        std::vector<int32_t> v(m->vertex_indices, m->vertex_indices + m->vertex_count);
        std::sort(v.begin(), v.end());
        groups.insert({m->marker_size, v});
        for (int32_t i : v)
            EXPECT_EQ(sizes[i], m->marker_size);
    }
    EXPECT_EQ(groups, (std::set<std::pair<float, std::vector<int32_t>>>{{2, {0, 1, 4}}, {5, {2, 3}}}));
}

} // namespace
