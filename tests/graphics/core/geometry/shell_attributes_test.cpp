// Tests of the attribute arrays of shells and meshes, the local name
// tables and the vertex-split maps.
#include <string>
#include <vector>

#include "database/geometry_words.h"
#include "geometry/shell_attributes.h"
#include "geometry_fixture.h"

namespace {

// Checks how the attribute arrays of a shell record are sized, zeroed, widened and released, and
// how names and split vertices are turned into indices. The tests take the record behind a key and
// set its fields by hand, so split maps and tables can be tried without the code that builds them.
// A prepare call must come before any use of the arrays its mask names, and the counts in the
// record must be right by then, because they decide the size.
class ShellAttributesTest : public GeometryTest {
protected:
    // The points all lie at the origin and there are no faces, as only the number of vertices
    // matters to the callers. The segment stays open.
    tt_shell *shell_of_points(int n)
    {
        std::vector<float> p(3 * static_cast<size_t>(n), 0.0f);
        TC_Open_Segment("/attributes");
        return item<tt_shell>(TC_KInsert_Shell(n, p.data(), 0, nullptr));
    }
    static tt_counted_text text(const std::string &s)
    {
        // The text borrows the characters of the string and copies nothing, so the string must
        // outlive its use. A temporary lasts until the end of the full expression, which is enough
        // for a direct call.
        return tt_counted_text{const_cast<char *>(s.c_str()), static_cast<int32_t>(s.size())};
    }
};

TEST_F(ShellAttributesTest, VertexArraysCoverSplitVertices)
{
    tt_shell *shell = shell_of_points(10);
    // This has to be set before the prepare call: 10 points and 2 split vertices make 12 entries,
    // with indices 0 to 11.
    shell->split_vertex_count = 2;
    shell->vertex.split_map = static_cast<int32_t *>(pool_alloc_array(2, sizeof(int32_t)));
    shell->vertex.split_map[0] = 4;
    shell->vertex.split_map[1] = 7;
    shell_vertex_attributes_prepare(shell, VERTEX_MARKER_SIZE | VERTEX_NORMAL | VERTEX_FACE_COLOR, 0);
    ASSERT_NE(shell->vertex.flags, nullptr);
    ASSERT_NE(shell->vertex.marker_sizes, nullptr);
    // Entry 11 (the second split vertex) exists and starts zero.
    EXPECT_EQ(shell->vertex.flags[11], 0);
    EXPECT_EQ(shell->vertex.marker_sizes[11], 0.0f);
    EXPECT_EQ(shell->vertex.normals[3 * 11 + 2], 0.0f);
    // This is the last float of the last entry, so a memory checker would report an array that is
    // too short.
    shell->vertex.face_colors[3 * 11 + 2] = 1.0f;
    // An index from 10 on is looked up in split_map after taking off the point count: 11 gives
    // split_map[1], which is 7. Lower indices map to themselves.
    EXPECT_EQ(shell_map_vertex_index(10 + 1, shell), 7);
    EXPECT_EQ(shell_map_vertex_index(10, shell), 4);
    EXPECT_EQ(shell_map_vertex_index(3, shell), 3);
}

TEST_F(ShellAttributesTest, ParametersWidenOnly)
{
    tt_shell *shell = shell_of_points(2);
    shell_vertex_attributes_prepare(shell, VERTEX_PARAMETERS, 3);
    ASSERT_EQ(shell->vertex.parameter_width, 3);
    for (int i = 0; i < 6; ++i)
        shell->vertex.parameters[i] = static_cast<float>(i + 1);
    shell->vertex.parameter_count = 2;
    float *before = shell->vertex.parameters;
    shell_vertex_attributes_prepare(shell, VERTEX_PARAMETERS, 2);
    // A narrower request keeps the same array, so pointers into it stay good.
    EXPECT_EQ(shell->vertex.parameters, before);
    EXPECT_EQ(shell->vertex.parameter_width, 3);
    shell_vertex_attributes_prepare(shell, VERTEX_PARAMETERS, 4);
    EXPECT_EQ(shell->vertex.parameter_width, 4);
    // Widening moves the values: the second vertex starts at index 3 before and at index 4 after,
    // and each new fourth component is zero.
    EXPECT_EQ(std::vector<float>(shell->vertex.parameters, shell->vertex.parameters + 8),
              (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_EQ(shell->vertex.parameter_count, 2);
}

TEST_F(ShellAttributesTest, FaceAndEdgeArrays)
{
    float p[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    int32_t faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
    TC_Open_Segment("/faces");
    auto *shell = item<tt_shell>(TC_KInsert_Shell(4, p, 8, faces));
    shell_face_attributes_prepare(shell, FACE_COLOR | FACE_NORMAL);
    ASSERT_NE(shell->face.flags, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shell->face.normals) % 16, 0u);
    // Index 11 is the last float of a third plane of four floats, though there are only two faces.
    shell->face.normals[4 * 2 + 3] = 1.0f;  // room for face count + 1 planes
    shell->face.flags[1] = FACE_VISIBLE | FACE_COLOR;
    shell_face_attributes_prepare(shell, FACE_COLOR);
    // Preparing an array again clears its bit in the face flags and leaves the other bits alone.
    EXPECT_EQ(shell->face.flags[1], FACE_VISIBLE);

    // No edge table yet: it is built first (five edges). A mesh has its
    // edges at once.
    shell_edge_attributes_prepare(shell, EDGE_COLOR);
    // The two triangles have six sides and share the one between 0 and 2, which leaves five edges.
    EXPECT_EQ(shell->edge_count, 5);
    ASSERT_NE(shell->edge.flags, nullptr);
    EXPECT_EQ(shell->edge.colors[3 * 4 + 2], 0.0f);
    auto *mesh = item<tt_shell>(TC_KInsert_Mesh(2, 2, p));
    shell_edge_attributes_prepare(mesh, EDGE_COLOR | EDGE_WEIGHT);
    ASSERT_NE(mesh->edge.flags, nullptr);
    EXPECT_EQ(mesh->edge.colors[3 * 11 + 2], 0.0f);
    EXPECT_EQ(mesh->edge.weights[11], 0.0f);
}

TEST_F(ShellAttributesTest, NameTables)
{
    tt_shell *shell = shell_of_points(1);
    std::string a = "dashed", b = "dotted", c = "phantom", d = "center";
    tt_local_name *ea = intern_edge_pattern_name(text(a), shell);
    tt_local_name *eb = intern_edge_pattern_name(text(b), shell);
    tt_local_name *again = intern_edge_pattern_name(text(a), shell);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea->index, 1);
    EXPECT_EQ(eb->index, 2);
    EXPECT_EQ(again, ea);
    tt_local_name *ec = intern_edge_pattern_name(text(c), shell);
    EXPECT_EQ(ec->index, 3);
    // The name b was interned once, so one release removes it. The index 2 becomes free, the entry
    // at 3 keeps its place, and the next new name takes the gap.
    release_edge_pattern_name(shell, eb);
    EXPECT_EQ(find_edge_pattern_name(shell, 2), nullptr);
    EXPECT_EQ(find_edge_pattern_name(shell, 3), ec);
    EXPECT_EQ(intern_edge_pattern_name(text(d), shell)->index, 2);
    // The hash: length in the low byte, signed byte sum above.
    std::string high = "\xE9";
    // The byte E9 is -23 as a signed char. The shift is done unsigned because shifting a negative
    // value left is not defined in older C++, and the result is 0xFFFFE901.
    EXPECT_EQ(local_name_hash(text(high)), 1 | static_cast<int32_t>(static_cast<uint32_t>(-23) << 8));
    EXPECT_EQ(local_name_hash(text("")), 0);

    // Marker symbols have a table of their own; 254 names fill it.
    for (int i = 1; i <= 254; ++i) {
        std::string name = "symbol" + std::to_string(i);
        tt_local_name *e = intern_marker_symbol_name(text(name), shell);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->index, i);
    }
    EXPECT_EQ(intern_marker_symbol_name(text("one more"), shell), nullptr);
    // A full table refuses new names but still finds those it has.
    EXPECT_NE(intern_marker_symbol_name(text("symbol9"), shell), nullptr);
    EXPECT_EQ(find_marker_symbol_name(shell, 9)->name.length, 7);
}

TEST_F(ShellAttributesTest, VertexSplitLookup)
{
    tt_shell *shell = shell_of_points(3);
    EXPECT_EQ(vertex_split_lookup(1, shell, 0), 1);  // no table
    EXPECT_EQ(vertex_split_lookup(1, nullptr, 0), 1);
    shell->vertex.split_table = static_cast<int32_t **>(pool_alloc_array(3, sizeof(int32_t *)));
    auto *list = static_cast<int32_t *>(pool_alloc_array(5, sizeof(int32_t)));
    // The list starts with the number of pairs, and each pair is a face followed by the split
    // vertex used there.
    list[0] = 2;
    list[1] = 4;  // face 4 -> split vertex 3
    list[2] = 3;
    list[3] = 6;  // face 6 -> split vertex 5
    list[4] = 5;
    shell->vertex.split_table[1] = list;
    EXPECT_EQ(vertex_split_lookup(1, shell, 4), 3);
    EXPECT_EQ(vertex_split_lookup(1, shell, 6), 5);
    // A vertex with a list that lacks the face gives -1, whereas a vertex without a list, such as
    // 2 below, gives itself.
    EXPECT_EQ(vertex_split_lookup(1, shell, 5), -1);
    EXPECT_EQ(vertex_split_lookup(2, shell, 5), 2);
}

TEST_F(ShellAttributesTest, SharedIndexArraysAreReleasedOnce)
{
    tt_shell *shell = shell_of_points(4);
    shell_vertex_attributes_prepare(shell, VERTEX_MARKER_INDEX, 0);
    // Three fields now point to one array, so releasing must free it once and still clear all
    // three.
    shell->vertex.edge_indices = shell->vertex.marker_indices;
    shell->vertex.face_indices = shell->vertex.marker_indices;
    release_shell_attributes(shell);
    EXPECT_EQ(shell->vertex.marker_indices, nullptr);
    EXPECT_EQ(shell->vertex.edge_indices, nullptr);
    EXPECT_EQ(shell->vertex.face_indices, nullptr);
}

} // namespace
