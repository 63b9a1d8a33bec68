// Tests of face planes, vertex normals and edge normals of shells and
// meshes, with explicit normals winning.
#include <cmath>
#include <vector>

#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "geometry/shell_normals.h"
#include "geometry/strip_records.h"
#include "geometry_fixture.h"

namespace {

using Plane = std::vector<float>;

// A plane takes four floats per face: the normal, then the offset d for which normal · point + d =
// 0. The square at z = 2 with normal (0, 0, 1) therefore has d = -2.
Plane plane_of(const tt_shell *shell, int face)
{
    const float *p = shell->face.normals + 4 * face;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<float> three(const float *p) { return {p[0], p[1], p[2]}; }

// ASSERT_EQ leaves only this helper when the sizes differ, so the calling test goes on. It also
// keeps the loop from indexing past the end of want.
void expect_near(const std::vector<float> &got, const std::vector<float> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-6) << "component " << k;
}

// Each non-zero component of a unit vector halfway between two axes, about 0.7071.
const float r2 = static_cast<float>(1.0 / std::sqrt(2.0));

class ShellNormalsTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        open_clean("/normals");
    }
    // The third argument of the insert is the length of the face list in integers, loop counts
    // included, not the number of faces: {4, 0, 1, 2, 3} passes 5 for one square.
    tt_shell *shell(const std::vector<float> &p, const std::vector<int32_t> &faces)
    {
        return item<tt_shell>(TC_KInsert_Shell(static_cast<int32_t>(p.size() / 3), p.data(),
                                               static_cast<int32_t>(faces.size()), faces.data()));
    }
};

TEST_F(ShellNormalsTest, FacePlanes)
{
    struct Case {
        const char *name;
        std::vector<float> points;
        std::vector<int32_t> faces;
        uint32_t shell_flags;
        Plane plane;  // of face 0
    };
    const std::vector<float> unit_square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Counter-clockwise points seen from +z give a normal along -z, and SHELL_REVERSED turns it
    // round. A negative count starts a hole: in the hole case the outer loop has no area, so the
    // plane comes from points 3 4 5 at z = 2, which give (0, 0, -1) and d = 2.
    const Case cases[] = {
        {"counter-clockwise square", unit_square, {4, 0, 1, 2, 3}, 0, {0, 0, -1, 0}},
        {"reversed shell", unit_square, {4, 0, 1, 2, 3}, SHELL_REVERSED, {0, 0, 1, 0}},
        {"square at z = 2 seen from below", {0, 0, 2, 0, 1, 2, 1, 1, 2, 1, 0, 2}, {4, 0, 1, 2, 3}, 0, {0, 0, 1, -2}},
        {"collinear points", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {3, 0, 1, 2}, 0, {0, 0, 0, 0}},
        {"collinear face takes its hole's plane",
         {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 2, 1, 0, 2, 0, 1, 2},
         {3, 0, 1, 2, -3, 3, 4, 5}, 0, {0, 0, -1, 2}},
        {"a face of no points", unit_square, {0, 3, 0, 1, 2}, 0, {0, 0, 0, 0}},
        // Newell sum -0.09: a normal at model size 1, none at model size 1000.
        {"small face, small model", {0, 0, 0, 0.3f, 0, 0, 0, 0.3f, 0}, {3, 0, 1, 2}, 0, {0, 0, -1, 0}},
        {"small face, large model", {0, 0, 0, 0.3f, 0, 0, 0, 0.3f, 0, 1000, 0, 0}, {3, 0, 1, 2}, 0, {0, 0, 0, 0}},
        {"small face, model of 100", {0, 0, 0, 0.3f, 0, 0, 0, 0.3f, 0, 100, 0, 0}, {3, 0, 1, 2}, 0, {0, 0, -1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tt_shell *s = shell(c.points, c.faces);
        ASSERT_NE(s, nullptr);
        // The flag is added after the insert and before the planes are computed, so it has to take
        // effect in compute_shell_normals.
        s->shell_flags |= c.shell_flags;
        compute_shell_normals(s);
        // Both flags are expected for the degenerate cases too. They tell that the planes have
        // been worked out, not that every face has a usable normal; a reader must still expect a
        // plane of four zeros.
        EXPECT_NE(s->shell_flags & SHELL_FACE_PLANES, 0u);
        EXPECT_NE(s->shell_flags & SHELL_FACE_PLANES_ALL, 0u);
        expect_near(plane_of(s, 0), c.plane);
    }
}

TEST_F(ShellNormalsTest, ExplicitFaceNormalKeepsItsDirection)
{
    // Computed from its points, this triangle would have the plane (0, 0, -1, 3). Both explicit
    // normals below differ from that, so a computed direction replacing them would show.
    tt_shell *s = shell({0, 0, 3, 1, 0, 3, 1, 1, 3}, {3, 0, 1, 2});
    shell_face_attributes_prepare(s, FACE_NORMAL);
    s->face.flags[0] = FACE_NORMAL;
    s->face.normal_count = 1;
    s->face.normals[0] = 0;
    s->face.normals[1] = 1;
    s->face.normals[2] = 0;
    compute_shell_normals(s);
    // Only the offset is derived. Zero puts the plane through a corner with y = 0; the average of
    // the three corners, y = 1/3, would give -1/3.
    expect_near(plane_of(s, 0), {0, 1, 0, 0});
    s->face.normals[1] = 0;
    s->face.normals[2] = 1;
    // The second call must work out the offset again although the first has already stored one: at
    // z = 3 it goes from 0 to -3.
    compute_shell_normals(s);
    expect_near(plane_of(s, 0), {0, 0, 1, -3});
}

TEST_F(ShellNormalsTest, StripPlanesAlternateAlongTheStrip)
{
    // Strip 0 1 2 3 over the unit square: triangles (0 1 2) and (1 2 3),
    // both counter-clockwise as the strip means them.
    const float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const int32_t strips[] = {4, 0, 1, 2, 3};
    auto *s = item<tt_shell>(TC_KInsert_Shell_By_Tristrips(4, p, 5, strips, nullptr));
    ASSERT_EQ(s->face_count, 2);
    compute_shell_normals(s);
    expect_near(plane_of(s, 0), {0, 0, -1, 0});
    // Taken in stored order, points 1 2 3 run clockwise and would give +1. Every second triangle
    // of a strip has to be flipped to face the same way as its neighbours.
    expect_near(plane_of(s, 1), {0, 0, -1, 0});
    shell_sum_vertex_normals(s);
    for (int v = 0; v < 4; ++v)
        expect_near(three(s->vertex.normals + 3 * v), {0, 0, -1});
}

// Two squares at right angles sharing the edge (0, 3): the floor (normal
// (0, 0, -1)) and a wall three times taller in x = 0 (normal (-1, 0, 0)).
class RightAngleTest : public ShellNormalsTest {
protected:
    // The faces run along their shared edge in opposite directions, 3 to 0 in the floor and 0 to 3
    // in the wall, so their normals belong to one consistent side.
    tt_shell *corner()
    {
        return shell({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 3, 0, 1, 3}, {4, 0, 1, 2, 3, 4, 0, 3, 5, 4});
    }
};

TEST_F(RightAngleTest, VertexNormalsSumPerCorner)
{
    tt_shell *s = corner();
    shell_sum_vertex_normals(s);
    EXPECT_NE(s->shell_flags & SHELL_NORMALS_DONE, 0u);
    struct Case {
        int vertex;
        std::vector<float> normal;
    };
    // Vertices 0 and 3 lie on both faces, 1 and 4 on one. Each face counts equally whatever its
    // size: weighting by area, 3 to 1, would give about (-0.949, 0, -0.316) at vertex 0.
    for (const Case &c : {Case{0, {-r2, 0, -r2}}, Case{3, {-r2, 0, -r2}}, Case{1, {0, 0, -1}}, Case{4, {-1, 0, 0}}}) {
        SCOPED_TRACE(c.vertex);
        expect_near(three(s->vertex.normals + 3 * c.vertex), c.normal);
    }
}

TEST_F(RightAngleTest, ExplicitVertexNormalsSurvive)
{
    tt_shell *s = corner();
    shell_vertex_attributes_prepare(s, VERTEX_NORMAL, 0);
    s->vertex.flags[0] = VERTEX_NORMAL;
    // Only y is written, so the expected {0, 5, 0} also relies on x and z being zero after the
    // prepare call.
    s->vertex.normals[1] = 5.0f;  // kept as given, not normalised
    s->vertex.normal_count = 1;
    shell_sum_vertex_normals(s);
    expect_near(three(s->vertex.normals), {0, 5, 0});
    expect_near(three(s->vertex.normals + 9), {-r2, 0, -r2});
}

TEST_F(RightAngleTest, ConserveFacingsReleasesThePlanes)
{
    tt_shell *s = corner();
    _TOLVAR->system_flags |= SYSTEM_CONSERVE_MEMORY;
    _TOLVAR->conserve_memory_flags = CONSERVE_FACINGS;
    // No planes exist yet, so the sum has to make them itself, and it releases them again once the
    // vertex normals are done.
    shell_sum_vertex_normals(s);
    EXPECT_EQ(s->face.normals, nullptr);
    // The flag must go together with the array, or later code would take the null pointer for
    // valid planes.
    EXPECT_EQ(s->shell_flags & SHELL_FACE_PLANES, 0u);
    expect_near(three(s->vertex.normals), {-r2, 0, -r2});
    // Planes that were there already stay.
    compute_shell_normals(s);
    shell_sum_vertex_normals(s);
    EXPECT_NE(s->face.normals, nullptr);
}

TEST_F(RightAngleTest, EdgeNormals)
{
    tt_shell *s = corner();
    shell_edge_normals(s);
    EXPECT_NE(s->shell_flags & SHELL_EDGE_NORMALS, 0u);
    ASSERT_NE(s->edge_face_pairs, nullptr);
    struct Case {
        int a, b;
        std::vector<float> normal;
    };
    const Case cases[] = {
        {0, 3, {-r2, 0, -r2}},  // between the floor and the wall
        {0, 1, {0, 0, -1}},     // floor border
        {2, 3, {0, 0, -1}},
        {4, 5, {-1, 0, 0}},     // wall border
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "-" + std::to_string(c.b));
        // A negative result means that no such edge was found, so it is checked before it serves
        // as an index.
        int32_t e = shell_find_edge(s, c.a, c.b);
        ASSERT_GE(e, 0);
        expect_near(three(s->edge.normals + 3 * e), c.normal);
    }
}

TEST_F(RightAngleTest, ExplicitEdgeNormalsSurvive)
{
    tt_shell *s = corner();
    shell_edge_attributes_prepare(s, EDGE_NORMAL);
    // The edge is looked up before shell_edge_normals runs, so the prepare call must already have
    // built the edges, and their numbering must hold until the checks below.
    int32_t e = shell_find_edge(s, 0, 3);
    s->edge.flags[e] = EDGE_NORMAL;
    s->edge.normals[3 * e + 1] = 1.0f;
    s->edge.normal_count = 1;
    shell_edge_normals(s);
    expect_near(three(s->edge.normals + 3 * e), {0, 1, 0});
    expect_near(three(s->edge.normals + 3 * shell_find_edge(s, 0, 1)), {0, 0, -1});
}

TEST_F(ShellNormalsTest, MeshNormals)
{
    // 3 x 2 mesh: rows 0 and 1 flat in z = 0, row 2 raised to z = 1.
    const float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 1, 1, 2, 1};
    auto *m = item<tt_shell>(TC_KInsert_Mesh(3, 2, p));
    ASSERT_NE(m, nullptr);
    // Vertices are numbered row by row, two to a row. Triangle 0 1 2 is counter-clockwise seen
    // from +z and yields +z here, where a shell with that winding yields -z.
    compute_shell_normals(m);
    // Quad 0: face 0 (P Q P') and face 1 (P' Q Q'), both (0, 0, 1).
    expect_near(plane_of(m, 0), {0, 0, 1, 0});
    expect_near(plane_of(m, 1), {0, 0, 1, 0});
    // Quad 1 rises along y: normal (0, -1, 1) / sqrt 2 through (0, 1, 0).
    expect_near(plane_of(m, 2), {0, -r2, r2, r2});
    mesh_vertex_normals(m);
    expect_near(three(m->vertex.normals), {0, 0, 1});          // one triangle
    expect_near(three(m->vertex.normals + 3 * 5), {0, -r2, r2});
    // Vertex 2 (row 1, column 0) is a corner of faces 0, 1 and 2:
    // (0, 0, 1) twice and (0, -r2, r2) once, normalised.
    float y = -r2, z = 2 + r2;
    // The length is about 2.798, giving (0, -0.253, 0.968). Counting each quad once instead of
    // each triangle would give (0, -0.383, 0.924).
    float len = std::sqrt(y * y + z * z);
    expect_near(three(m->vertex.normals + 3 * 2), {0, y / len, z / len});
    shell_edge_normals(m);
    // Edge 3 * 2 (vertex 2 to 3) lies between face 1 and face 2.
    float ey = -r2, ez = 1 + r2, el = std::sqrt(ey * ey + ez * ez);
    // Edges are addressed as 3 * vertex + slot, where slot 0 leads to the next vertex in the row
    // and slot 2 is the diagonal. The outer factor 3 steps over the floats of each normal.
    expect_near(three(m->edge.normals + 3 * (3 * 2)), {0, ey / el, ez / el});
    // Edge 3 * 0 (vertex 0 to 1) is a border of face 0 only.
    expect_near(three(m->edge.normals), {0, 0, 1});
    // The diagonal of quad 0 (vertex 1 to 2) lies on faces 0 and 1.
    expect_near(three(m->edge.normals + 3 * (3 * 1 + 2)), {0, 0, 1});
}

TEST_F(ShellNormalsTest, ConsistentNormalsAroundTwoTriangles)
{
    tt_shell *s = shell({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {3, 0, 1, 2, 3, 0, 2, 3});
    // Edges and polygons point at each other, so the edges are declared first, the polygons then
    // list them, and the links back are filled in last. The empty braces leave second_polygon null
    // on the four border edges.
    tt_strip_edge e01{}, e12{}, e02{}, e23{}, e03{};
    auto edge = [](tt_strip_edge &e, int a, int b) {
        e.low = a;
        e.high = b;
    };
    edge(e01, 0, 1);
    edge(e12, 1, 2);
    edge(e02, 0, 2);
    edge(e23, 2, 3);
    edge(e03, 0, 3);
    tt_strip_polygon a{{&e01, &e12, &e02, nullptr}, 0, nullptr, nullptr};
    tt_strip_polygon b{{&e02, &e23, &e03, nullptr}, 1, nullptr, nullptr};
    e01.first_polygon = e12.first_polygon = &a;
    e02.first_polygon = &a;
    // The diagonal 0-2 is the only edge with two polygons, and so the only way for an orientation
    // to pass from one triangle to the other.
    e02.second_polygon = &b;
    e23.first_polygon = e03.first_polygon = &b;
    tt_strip_edge *order[] = {&e01, &e12, &e02, &e23, &e03};
    shell_consistent_normals(s, order, 5);
    EXPECT_NE(s->shell_flags & SHELL_NORMALS_DONE, 0u);
    // One orientation for the whole piece: every vertex along the same z.
    std::vector<float> first = three(s->vertex.normals);
    // Either sign of z is accepted, since only agreement matters; the other vertices are compared
    // with vertex 0.
    EXPECT_NEAR(std::fabs(first[2]), 1.0f, 1e-6);
    for (int v = 1; v < 4; ++v)
        expect_near(three(s->vertex.normals + 3 * v), first);
    // Both ends of every edge must end up marked, on the borders as well as on the shared
    // diagonal.
    for (tt_strip_edge *e : order) {
        EXPECT_EQ(e->low_mark, 1);
        EXPECT_EQ(e->high_mark, 1);
    }
}

} // namespace
