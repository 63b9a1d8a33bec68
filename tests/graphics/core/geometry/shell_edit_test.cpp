// Tests of the edge table and of editing shells in place: appended faces,
// replaced, inserted and deleted points, and the arrays that follow.
#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "geometry/shell_edit.h"
#include "geometry_fixture.h"
#include "runtime/memory_pool.h"

namespace {

using Edge = std::tuple<int, int, int, int>;  // low, high, first face, second face

// Flattens the edge table for comparison. Edges are stored under their lower point: those of v
// fill the slots from edge_buckets[v] up to edge_buckets[v + 1], so the array has one entry more
// than there are points. For the two triangles below the buckets are 0, 3, 4, 5, 5, as point 0
// starts three edges, points 1 and 2 one each and point 3 none. Without face pairs both faces read
// 0.
std::vector<Edge> edges_of(const tt_shell *shell)
{
    std::vector<Edge> out;
    for (int v = 0; v < shell->point_count; ++v)
        for (int e = shell->edge_buckets[v]; e < shell->edge_buckets[v + 1]; ++e)
            out.emplace_back(v, shell->edge_other_vertex[e], shell->edge_face_pairs ? shell->edge_face_pairs[2 * e] : 0,
                             shell->edge_face_pairs ? shell->edge_face_pairs[2 * e + 1] : 0);
    return out;
}

// A square's corners and one more point out of the plane.
const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 0.5f, 1};
// The triangles share the diagonal (0, 2). Point 1 is used by face 0 alone, which the tests that
// delete that point rely on.
const int32_t two_triangles[] = {3, 0, 1, 2, 3, 0, 2, 3};

class ShellEditTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        open_clean("/edits");
    }
    // Inserts the square's first four points without the raised one, so the shell starts flat. The
    // key serves the TC_ calls, the pointer a look into the arrays. Tests go on using that pointer
    // after an edit, so edits have to change the shell in place.
    tt_shell *two_triangle_shell(TC_Key *key = nullptr)
    {
        TC_Key k = TC_KInsert_Shell(4, square, 8, two_triangles);
        if (key)
            *key = k;
        return item<tt_shell>(k);
    }
};

TEST_F(ShellEditTest, EdgeTableFromFaceLists)
{
    // Once the table is built both KNOWN flags are expected in every case below; CLOSED and
    // MANIFOLD carry the answers.
    const uint32_t all = SHELL_CLOSED | SHELL_CLOSED_KNOWN | SHELL_MANIFOLD | SHELL_MANIFOLD_KNOWN;
    struct Case {
        const char *name;
        int points;
        std::vector<int32_t> list;
        std::vector<Edge> edges;
        uint32_t flags;  // of the four edge-table flags
    };
    // As second face, -1 means that a single face uses the edge, which makes the shell open, and
    // -2 that more than two do, which also makes it non-manifold. A two-point face runs along its
    // edge there and back, so face 0 stands on both sides and the shell counts as closed. Without
    // edges nothing speaks against either flag, so the one-point face has both.
    const Case cases[] = {
        {"two triangles", 4, {3, 0, 1, 2, 3, 0, 2, 3},
         {{0, 1, 0, -1}, {0, 2, 0, 1}, {0, 3, 1, -1}, {1, 2, 0, -1}, {2, 3, 1, -1}},
         SHELL_CLOSED_KNOWN | SHELL_MANIFOLD | SHELL_MANIFOLD_KNOWN},
        {"closed tetrahedron", 4, {3, 0, 1, 2, 3, 0, 3, 1, 3, 1, 3, 2, 3, 0, 2, 3},
         {{0, 1, 0, 1}, {0, 2, 0, 3}, {0, 3, 1, 3}, {1, 2, 0, 2}, {1, 3, 1, 2}, {2, 3, 2, 3}}, all},
        {"three faces on one edge", 5, {3, 0, 1, 2, 3, 0, 1, 3, 3, 1, 0, 4},
         {{0, 1, 0, -2}, {0, 2, 0, -1}, {0, 3, 1, -1}, {0, 4, 2, -1}, {1, 2, 0, -1}, {1, 3, 1, -1}, {1, 4, 2, -1}},
         SHELL_CLOSED_KNOWN | SHELL_MANIFOLD_KNOWN},
        {"two-point face", 2, {2, 0, 1}, {{0, 1, 0, 0}}, all},
        {"one-point face", 2, {1, 1}, {}, all},
        {"hole edges belong to their face", 8, {4, 0, 1, 2, 3, -3, 4, 5, 6, 1, 7},
         {{0, 1, 0, -1}, {0, 3, 0, -1}, {1, 2, 0, -1}, {2, 3, 0, -1}, {4, 5, 0, -1}, {4, 6, 0, -1}, {5, 6, 0, -1}},
         SHELL_CLOSED_KNOWN | SHELL_MANIFOLD | SHELL_MANIFOLD_KNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The points all lie at the origin: edges are derived from indices, so positions play no
        // part.
        std::vector<float> p(static_cast<size_t>(3 * c.points), 0.0f);
        auto *shell = item<tt_shell>(TC_KInsert_Shell(c.points, p.data(), static_cast<int32_t>(c.list.size()), c.list.data()));
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->edge_count, -1);
        shell_build_edge_table(shell, true);
        EXPECT_EQ(shell->edge_count, static_cast<int32_t>(c.edges.size()));
        EXPECT_EQ(edges_of(shell), c.edges);
        EXPECT_EQ(shell->shell_flags & (SHELL_CLOSED | SHELL_CLOSED_KNOWN | SHELL_MANIFOLD | SHELL_MANIFOLD_KNOWN), c.flags);
    }
}

TEST_F(ShellEditTest, EdgeTableFromStrips)
{
    // A strip 0 1 2 3 and a fan around 4: triangles (0 1 2) (1 2 3) and
    // (4 0 1) (4 1 2), faces 0 to 3 counted through the set; (1, 2) lies on
    // three of them.
    const float p[15] = {};
    // A positive count starts a strip, a negative one a fan whose first index is its centre.
    const int32_t strips[] = {4, 0, 1, 2, 3, -4, 4, 0, 1, 2};
    auto *shell = item<tt_shell>(TC_KInsert_Shell_By_Tristrips(5, p, 10, strips, nullptr));
    ASSERT_NE(shell, nullptr);
    shell_build_edge_table(shell, true);
    // Edge (1, 2) keeps the first face that used it, 0, and its second entry turns to -2 because
    // three faces meet there. (0, 1) joins face 0 of the strip to face 2 of the fan, so face
    // numbers run on from one strip to the next.
    const std::vector<Edge> expected = {{0, 1, 0, 2}, {0, 2, 0, -1}, {0, 4, 2, -1}, {1, 2, 0, -2},
                                        {1, 3, 1, -1}, {1, 4, 2, 3}, {2, 3, 1, -1}, {2, 4, 3, -1}};
    EXPECT_EQ(edges_of(shell), expected);
}

TEST_F(ShellEditTest, OpenEdgeUsesTheEdgeTable)
{
    TC_Key key = -1;
    two_triangle_shell(&key);
    tt_thread_context *context = enter_routine("Test");
    struct Case {
        int a, b;
        bool opens;
    };
    // (2, 0) is given high end first and must still match the stored edge (0, 2). (1, 3) is the
    // square's other diagonal, which neither triangle uses, and (0, 0) joins a point to itself.
    for (Case c : {Case{2, 0, true}, Case{2, 3, true}, Case{1, 3, false}, Case{0, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.a) + "-" + std::to_string(c.b));
        TC_Open_Geometry(key);
        TC_Open_Edge(c.a, c.b);
        EXPECT_EQ(context->open_top->open_kind == OPEN_EDGE, c.opens);
        // After a refused open the geometry is still on top of the open stack, so there is an edge
        // to close only in the cases that opened one.
        if (c.opens)
            TC_Close_Edge();
        TC_Close_Geometry();
    }
}

TEST_F(ShellEditTest, PointEdits)
{
    struct Case {
        const char *name;
        int32_t offset, deleted, inserted;
        std::vector<float> given;
        std::vector<float> points;      // afterwards
        std::vector<int32_t> faces;     // afterwards
    };
    const float a[] = {0, 0, 0}, b[] = {1, 0, 0}, c[] = {1, 1, 0}, d[] = {0, 1, 0};
    auto pts = [](std::initializer_list<const float *> list) {
        std::vector<float> out;
        for (const float *p : list)
            out.insert(out.end(), p, p + 3);
        return out;
    };
    const float e[] = {5, 6, 7}, f[] = {-2, -3, -4};
    // Equal counts of deleted and inserted points overwrite in place and leave the faces alone.
    // Otherwise faces that use a deleted point go, even when new points take its place, as in the
    // replacement of point 3. Indices behind the edit shift by inserted - deleted: inserting two
    // before 1 turns (0 2 3) into (0 4 5), deleting point 1 turns it into (0 1 2). An offset of -1
    // appends.
    const Case cases[] = {
        {"append two", -1, 0, 2, pts({e, f}), pts({a, b, c, d, e, f}), {3, 0, 1, 2, 3, 0, 2, 3}},
        {"delete point 1", 1, 1, 0, {}, pts({a, c, d}), {3, 0, 1, 2}},
        {"overwrite 1 and 2", 1, 2, 2, pts({e, f}), pts({a, e, f, d}), {3, 0, 1, 2, 3, 0, 2, 3}},
        {"insert two before 1", 1, 0, 2, pts({e, f}), pts({a, e, f, b, c, d}), {3, 0, 3, 4, 3, 0, 4, 5}},
        {"replace 3 by two", 3, 1, 2, pts({e, f}), pts({a, b, c, e, f}), {3, 0, 1, 2}},
        {"delete every point", 0, 4, 0, {}, {}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TC_Key key = -1;
        tt_shell *shell = two_triangle_shell(&key);
        TC_Edit_Shell_Points(key, k.offset, k.deleted, k.inserted, k.given.data());
        ASSERT_EQ(shell->point_count * 3, static_cast<int32_t>(k.points.size()));
        EXPECT_EQ(std::vector<float>(shell->points, shell->points + k.points.size()), k.points);
        EXPECT_EQ(std::vector<int32_t>(shell->face_list, shell->face_list + shell->face_list_length), k.faces);
        int32_t faces = 0;
        // The absolute value lets the walk step over a hole too, whose negative count adds no
        // face.
        for (size_t at = 0; at < k.faces.size(); at += 1 + static_cast<size_t>(std::abs(k.faces[at])))
            faces += k.faces[at] >= 0;
        EXPECT_EQ(shell->face_count, faces);
        // Update suppression must be back at 0 after the edit; a level left behind would carry
        // over into later calls.
        EXPECT_EQ(_TOLVAR->update_suppression, 0);
    }
}

TEST_F(ShellEditTest, AppendGrowsTheBoundingVolume)
{
    TC_Key key = -1;
    tt_shell *shell = two_triangle_shell(&key);
    // The first new point lies outside the old box on all three axes. The second is a corner of
    // the square and must not pull the box back in.
    const float far[] = {10, -20, 3, 1, 1, 0};
    TC_Edit_Shell_Points(key, -1, 0, 2, far);
    EXPECT_EQ(shell->bounding.cuboid.max[0], 10.0f);
    EXPECT_EQ(shell->bounding.cuboid.min[1], -20.0f);
    EXPECT_EQ(shell->bounding.cuboid.max[2], 3.0f);
    // z = 3 lifts the shell off the plane z = 0 it started in. The flag has to reach the owning
    // segment as well as the shell.
    EXPECT_NE(shell->geometry.header.flags & GEOMETRY_OUT_OF_PLANE, 0);
    EXPECT_NE(as_segment(shell->geometry.header.owner)->contains & CONTAINS_OUT_OF_PLANE, 0u);
}

TEST_F(ShellEditTest, RefusedPointEditsChangeNothing)
{
    struct Case {
        const char *name;
        int32_t offset, deleted, inserted;
    };
    // With 4 points, the range 3 + 2 = 5 and the offset 5 both reach past the end. The last case
    // needs a check that does not add in 32 bits: a negative sum would look smaller than the point
    // count.
    const Case cases[] = {
        {"nothing to do", 0, 0, 0},
        {"offset below -1", -2, 0, 1},
        {"negative delete count", 0, -1, 1},
        {"negative insert count", 0, 1, -1},
        {"range past the points", 3, 2, 0},
        {"offset past the points", 5, 0, 1},
        // offset + count wraps in 32 bits into a small negative number.
        {"sum past INT32_MAX", 2, INT32_MAX, 0},
    };
    const float given[] = {9, 9, 9};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TC_Key key = -1;
        tt_shell *shell = two_triangle_shell(&key);
        // Cleared because inserting the shell may have set marks; a zero afterwards then proves
        // that the refused edit marked nothing.
        shell->geometry.header.change_flags = 0;
        TC_Edit_Shell_Points(key, c.offset, c.deleted, c.inserted, given);
        EXPECT_EQ(shell->point_count, 4);
        EXPECT_EQ(std::vector<float>(shell->points, shell->points + 12), std::vector<float>(square, square + 12));
        EXPECT_EQ(shell->face_list_length, 8);
        EXPECT_EQ(shell->geometry.header.change_flags, 0u);
    }
}

TEST_F(ShellEditTest, OverwriteKeepsVertexAttributes)
{
    TC_Key key = -1;
    tt_shell *shell = two_triangle_shell(&key);
    shell_vertex_attributes_prepare(shell, VERTEX_NORMAL, 0);
    // Flag, value and count have to agree, so writing the arrays directly means setting all three.
    // normals[7] is the y of point 2, 3 * 2 + 1.
    shell->vertex.flags[2] = VERTEX_NORMAL;
    shell->vertex.normals[7] = 1.0f;
    shell->vertex.normal_count = 1;
    const float given[] = {2, 2, 2, 3, 3, 3};
    // Points 1 and 2 are replaced one for one, so point 2 keeps its number and its normal while
    // its position changes.
    TC_Edit_Shell_Points(key, 1, 2, 2, given);
    EXPECT_EQ(shell->vertex.flags[2], static_cast<int32_t>(VERTEX_NORMAL));
    EXPECT_EQ(shell->vertex.normals[7], 1.0f);
    EXPECT_EQ(shell->vertex.normal_count, 1);
    EXPECT_EQ(shell->points[3], 2.0f);
}

TEST_F(ShellEditTest, VertexAttributesFollowInsertAndDelete)
{
    TC_Key key = -1;
    tt_shell *shell = two_triangle_shell(&key);
    shell_vertex_attributes_prepare(shell, VERTEX_NORMAL | VERTEX_MARKER_SYMBOL, 0);
    std::string dot = "dot";
    tt_local_name *name = intern_marker_symbol_name(tt_counted_text{dot.data(), 3}, shell);
    ASSERT_NE(name, nullptr);
    // One point is about to use the name, so its count must be 1. Deleting that point then takes
    // it to 0 and the name is dropped, which the lookup after the edit checks.
    name->reference_count = 1;
    shell->vertex.flags[1] = VERTEX_MARKER_SYMBOL;
    shell->vertex.marker_symbols[1] = name->index;
    shell->vertex.marker_symbol_count = 1;
    shell->vertex.flags[3] = VERTEX_NORMAL;
    shell->vertex.normals[3 * 3 + 2] = 1.0f;
    shell->vertex.normal_count = 1;
    // Delete point 1 (and face 0 with it), then insert one point at 0.
    TC_Edit_Shell_Points(key, 1, 1, 0, nullptr);
    EXPECT_EQ(shell->vertex.marker_symbol_count, 0);
    EXPECT_EQ(find_marker_symbol_name(shell, 1), nullptr);
    // Point 3 has moved down to 2 and taken its normal along. The insert at 0 moves it back to 3,
    // so flags and values are shifted in both directions.
    EXPECT_EQ(shell->vertex.flags[2], static_cast<int32_t>(VERTEX_NORMAL));
    const float one[] = {4, 4, 4};
    TC_Edit_Shell_Points(key, 0, 0, 1, one);
    ASSERT_EQ(shell->point_count, 4);
    EXPECT_EQ(shell->vertex.flags[0], 0);
    EXPECT_EQ(shell->vertex.flags[3], static_cast<int32_t>(VERTEX_NORMAL));
    EXPECT_EQ(shell->vertex.normals[3 * 3 + 2], 1.0f);
    EXPECT_EQ(shell->vertex.normal_count, 1);
}

TEST_F(ShellEditTest, FaceEdits)
{
    struct Case {
        const char *name;
        bool strips_only;
        std::vector<int32_t> list;
        int32_t faces;        // afterwards
        int32_t list_length;  // afterwards
    };
    // A hole adds its 4 entries to the list but no face: 8 + 8 = 16 entries, 3 faces. The index 9,
    // past the last point, refuses the whole edit, and so does a list that opens with a hole,
    // which has no face to belong to. A face count of -1 stands for unchanged, used for the
    // strips-only shell, whose face list stays empty.
    const Case cases[] = {
        {"one more face", false, {3, 1, 2, 3}, 3, 12},
        {"face with a hole", false, {3, 0, 1, 2, -3, 1, 2, 3}, 3, 16},
        {"index out of range", false, {3, 0, 1, 9}, 2, 8},
        {"starts with a hole", false, {-3, 0, 1, 2}, 2, 8},
        {"shell given by strips", true, {3, 1, 2, 3}, -1, 0},
    };
    const int32_t strips[] = {4, 0, 1, 2, 3};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TC_Key key = c.strips_only ? TC_KInsert_Shell_By_Tristrips(4, square, 5, strips, nullptr)
                                   : TC_KInsert_Shell(4, square, 8, two_triangles);
        auto *shell = item<tt_shell>(key);
        int32_t faces_before = shell->face_count;
        shell_face_attributes_prepare(shell, FACE_COLOR);
        // The red of face 0 has to survive both an edit that adds a face and one that is refused.
        shell->face.colors[0] = 0.5f;
        TC_Edit_Shell_Faces(key, static_cast<int32_t>(c.list.size()), c.list.data());
        EXPECT_EQ(shell->face_count, c.faces < 0 ? faces_before : c.faces);
        EXPECT_EQ(shell->face_list_length, c.list_length);
        EXPECT_EQ(shell->face.colors[0], 0.5f);
        // An added face has number 2, and its colour must start at 0.
        if (c.faces == 3) {
            EXPECT_EQ(shell->face.colors[3 * 2], 0.0f);
        }
    }
}

TEST_F(ShellEditTest, FaceEditsCarryEdgeAttributes)
{
    TC_Key key = -1;
    tt_shell *shell = two_triangle_shell(&key);
    shell_edge_attributes_prepare(shell, EDGE_WEIGHT);
    int32_t e03 = shell_find_edge(shell, 0, 3);
    ASSERT_GE(e03, 0);
    shell->edge.flags[e03] = EDGE_WEIGHT | EDGE_VISIBLE;
    shell->edge.weights[e03] = 7.0f;
    shell->edge.weight_count = 1;
    shell->edge.visible_count = 1;
    // Faces (1 3 2) add the edge (1, 3): edges (0 1) (0 2) (0 3) (1 2) (1 3)
    // (2 3), so (0, 3) keeps number 2 and (2, 3) moves from 4 to 5.
    const int32_t more[] = {3, 1, 3, 2};
    TC_Edit_Shell_Faces(key, 4, more);
    EXPECT_EQ(shell->edge_count, 6);
    // Edge numbers can change when the table is rebuilt, so the edge is looked up again by its end
    // points instead of reusing e03.
    int32_t moved = shell_find_edge(shell, 0, 3);
    EXPECT_EQ(shell->edge.weights[moved], 7.0f);
    EXPECT_EQ(shell->edge.flags[moved], EDGE_WEIGHT | EDGE_VISIBLE);
    // The new edge takes number 4, which belonged to (2, 3), and must start without a weight.
    EXPECT_EQ(shell->edge.weights[shell_find_edge(shell, 1, 3)], 0.0f);
    EXPECT_EQ(shell->edge.weight_count, 1);
    EXPECT_EQ(shell->edge.visible_count, 1);
}

TEST_F(ShellEditTest, DeletedEdgeGivesItsPatternNameBack)
{
    TC_Key key = -1;
    tt_shell *shell = two_triangle_shell(&key);
    shell_edge_attributes_prepare(shell, EDGE_PATTERN);
    std::string dashed = "dashed", dotted = "dotted";
    tt_local_name *gone = intern_edge_pattern_name(tt_counted_text{dashed.data(), 6}, shell);
    tt_local_name *kept = intern_edge_pattern_name(tt_counted_text{dotted.data(), 6}, shell);
    struct Use {
        int a, b;
        tt_local_name *name;
    };
    // Two edges use dashed and one uses dotted, with one reference counted for each use. The two
    // dashed edges are those that go with point 1.
    for (Use u : {Use{0, 1, gone}, Use{1, 2, gone}, Use{0, 2, kept}}) {
        int32_t e = shell_find_edge(shell, u.a, u.b);
        shell->edge.flags[e] = EDGE_PATTERN;
        shell->edge.patterns[e] = u.name->index;
        u.name->reference_count += 1;
        shell->edge.pattern_count += 1;
    }
    uint8_t kept_index = kept->index;
    // Deleting point 1 deletes face 0 and the edges (0, 1) and (1, 2).
    TC_Edit_Shell_Points(key, 1, 1, 0, nullptr);
    // Both uses of dashed went with their edges, so its count falls from 2 to 0 and the name is
    // gone. dotted keeps its one reference and its index.
    EXPECT_EQ(find_edge_pattern_name(shell, 1), nullptr);
    ASSERT_EQ(find_edge_pattern_name(shell, kept_index), kept);
    EXPECT_EQ(kept->reference_count, 1);
    // The surviving edge (0, 2) is now (0, 1).
    int32_t e = shell_find_edge(shell, 0, 1);
    ASSERT_GE(e, 0);
    EXPECT_EQ(shell->edge.patterns[e], kept_index);
    EXPECT_EQ(shell->edge.pattern_count, 1);
    EXPECT_EQ(shell->edge_count, 3);
}

// A point edit that renumbers points must not leave strip indices that name
// moved or deleted points.
TEST_F(ShellEditTest, RenumberingEditLeavesNoStaleStrips)
{
    // A shell with a face list whose strips were built: they are dropped.
    TC_Key key = -1;
    tt_shell *shell = two_triangle_shell(&key);
    // The strip's triangles, (1 2 0) and (2 0 3), are the same two that the face list holds.
    const int32_t built[] = {4, 1, 2, 0, 3};
    shell->strip_chain = new_tristrip_set(5, built, nullptr);
    shell->strip_prepared = 1;
    TC_Edit_Shell_Points(key, 1, 1, 0, nullptr);
    // The face list still describes the faces, so the strips can be thrown away instead of
    // renumbered. strip_prepared goes back to 0 with them.
    EXPECT_EQ(shell->strip_chain, nullptr);
    EXPECT_EQ(shell->strip_prepared, 0);

    // A shell given by strips: strips through deleted points go, the others
    // are renumbered.
    const float p[18] = {};
    // Three strips: 0 1 2, 2 3 4 and 3 4 5 0. Without point 1 the first one goes and the indices
    // above 1 drop by one, which leaves 1 2 3 and 2 3 4 0, 7 indices.
    const int32_t strips[] = {3, 0, 1, 2, 3, 2, 3, 4, 4, 3, 4, 5, 0};
    tt_shell *given = item<tt_shell>(TC_KInsert_Shell_By_Tristrips(6, p, 13, strips, nullptr));
    TC_Key given_key = given->geometry.header.internal_key;
    TC_Edit_Shell_Points(given_key, 1, 1, 0, nullptr);
    ASSERT_NE(given->strip_chain, nullptr);
    EXPECT_EQ(given->strip_chain->strip_count, 2);
    EXPECT_EQ(std::vector<int32_t>(given->strip_chain->vertex_indices, given->strip_chain->vertex_indices + 7),
              (std::vector<int32_t>{1, 2, 3, 2, 3, 4, 0}));
    // Walks the whole chain, not just its first set: indices must stay below the new point count,
    // 5.
    for (tt_tristrip *set = given->strip_chain; set; set = set->next)
        for (int32_t k = 0; k < set->vertex_entry_count; ++k)
            EXPECT_LT(set->vertex_indices[k], given->point_count);
}

// Split vertices name points and faces: after a point edit they are gone.
TEST_F(ShellEditTest, SplitVerticesDroppedByPointEdits)
{
    TC_Key key = -1;
    tt_shell *shell = two_triangle_shell(&key);
    // Set before the arrays are prepared, so that they get room for 4 points and 1 split vertex,
    // which has number 4.
    shell->split_vertex_count = 1;
    shell_vertex_attributes_prepare(shell, VERTEX_NORMAL, 0);  // 5 entries
    // split_map leads from a split vertex back to its point, here 4 to 3. split_table leads the
    // other way: a point's list holds a pair count, then pairs of face and split vertex. Both come
    // from the pool because the shell takes them over and the edit has to drop them.
    shell->vertex.split_map = static_cast<int32_t *>(pool_alloc_array(1, sizeof(int32_t)));
    shell->vertex.split_map[0] = 3;
    shell->vertex.split_table = static_cast<int32_t **>(pool_alloc_array(4, sizeof(int32_t *)));
    int32_t *list = static_cast<int32_t *>(pool_alloc_array(3, sizeof(int32_t)));
    list[0] = 1;
    list[1] = 1;  // face 1 -> split vertex 4
    list[2] = 4;
    shell->vertex.split_table[3] = list;
    const float one[] = {4, 4, 4};
    TC_Edit_Shell_Points(key, 0, 0, 1, one);
    EXPECT_EQ(shell->split_vertex_count, 0);
    EXPECT_EQ(shell->vertex.split_table, nullptr);
    EXPECT_EQ(shell->vertex.split_map, nullptr);
    // Inserting at 0 makes the old point 3 number 4, the number the split vertex had. Leftover
    // tables could take it for a split vertex; both lookups must now return 4 unchanged.
    EXPECT_EQ(vertex_split_lookup(4, shell, 1), 4);
    EXPECT_EQ(shell_map_vertex_index(4, shell), 4);
}

// A strips-only shell edited with the restrip option on is still marked.
TEST_F(ShellEditTest, StripsOnlyEditIsMarked)
{
    // The case depends on the restrip option being on, so the test stops here if it is not.
    ASSERT_NE(_TOLVAR->system_flags & SYSTEM_RESTRIP_ON_EDIT, 0u);
    const float p[15] = {};
    const int32_t strips[] = {5, 0, 1, 2, 3, 4};
    tt_shell *shell = item<tt_shell>(TC_KInsert_Shell_By_Tristrips(5, p, 6, strips, nullptr));
    ASSERT_NE(shell->strip_prepared, 0);
    // Marks left by the insertion are cleared first, so the one found at the end comes from the
    // edit.
    clear_change_flags(_TOLVAR->root);
    shell->geometry.header.change_flags = 0;
    // The shell's single strip runs through point 1, so this edit removes the last strip it has.
    // The mark has to be set even then.
    TC_Edit_Shell_Points(shell->geometry.header.internal_key, 1, 1, 0, nullptr);
    EXPECT_EQ(shell->geometry.header.change_flags & MARK_SHELL_POINTS_DELETED, MARK_SHELL_POINTS_DELETED);
    EXPECT_EQ(_TOLVAR->update_suppression, 0);
}

TEST_F(ShellEditTest, DeleteFaces)
{
    struct Case {
        const char *name;
        std::vector<int32_t> numbers;
        std::vector<int32_t> list;  // afterwards
        std::vector<float> reds;    // face colours' red afterwards
    };
    // Deleting face 1 takes its hole along. Numbers may come unsorted, as in 2, 0, and the colours
    // close up: with faces 0 and 2 gone, the 0.1 of face 1 sits in slot 0. Valid numbers are 0 to
    // 2, so the 3 cancels the call and face 0 stays too. The length of reds doubles as the
    // expected face count.
    const Case cases[] = {
        {"the middle face", {1}, {3, 0, 1, 2, 3, 0, 3, 1}, {0.0f, 0.2f}},
        {"first and last", {2, 0}, {3, 0, 2, 3, -3, 1, 2, 3}, {0.1f}},
        {"all", {0, 1, 2}, {}, {}},
        {"one out of range cancels all", {0, 3}, {3, 0, 1, 2, 3, 0, 2, 3, -3, 1, 2, 3, 3, 0, 3, 1}, {0.0f, 0.1f, 0.2f}},
    };
    // Four loops but three faces: the hole -3 belongs to face 1, so (0 3 1) is face 2.
    const int32_t faces[] = {3, 0, 1, 2, 3, 0, 2, 3, -3, 1, 2, 3, 3, 0, 3, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *shell = item<tt_shell>(TC_KInsert_Shell(4, square, 16, faces));
        shell_face_attributes_prepare(shell, FACE_COLOR);
        for (int f = 0; f < 3; ++f) {
            shell->face.flags[f] = FACE_COLOR;
            // Red is a tenth of the face number, so the colour found in a slot tells which face it
            // came from.
            shell->face.colors[3 * f] = 0.1f * static_cast<float>(f);
        }
        shell->face.color_count = 3;
        shell_delete_faces(shell, static_cast<int32_t>(c.numbers.size()), c.numbers.data());
        EXPECT_EQ(std::vector<int32_t>(shell->face_list, shell->face_list + shell->face_list_length), c.list);
        ASSERT_EQ(shell->face_count, static_cast<int32_t>(c.reds.size()));
        EXPECT_EQ(shell->face.color_count, shell->face_count);
        for (size_t f = 0; f < c.reds.size(); ++f)
            EXPECT_FLOAT_EQ(shell->face.colors[3 * f], c.reds[f]);
    }
}

} // namespace
