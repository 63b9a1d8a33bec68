// Tests of the conversion of spheres, cylinders, polycylinders, meshes,
// polygons and grids into temporary shells, and of the shell queries that
// read cylinders, polycylinders and spheres through it.
#include <cmath>
#include <set>
#include <vector>

#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "geometry/analytic_items.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "geometry/shell_conversion.h"
#include "geometry/shell_edges.h"
#include "geometry_fixture.h"

namespace {

// Counts shell releases by putting its own release routine in front of the one registered for
// TYPE_SHELL, so a test can check that temporary shells and their levels are really freed. The
// counter and the saved routine are static because the hook is a static function with no access to
// the fixture object.
class ShellConversionTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        freed_shells_ = 0;
        // set_release_routine hands back the routine it replaces. It must be kept, since the hook
        // passes releases on to it and TearDown puts it back.
        previous_ = set_release_routine(TYPE_SHELL, count_shell_release);
    }
    void TearDown() override
    {
        // Restored before the base teardown, so shells released there go through the earlier
        // routine and the hook does not outlive the test.
        set_release_routine(TYPE_SHELL, previous_);
        GeometryTest::TearDown();
    }

    static void count_shell_release(tt_object_header *object, tt_release_list *pending)
    {
        ++freed_shells_;
        // Counting comes on top of the normal work: the saved routine still does the release, with
        // the same pending list.
        previous_(object, pending);
    }

    static int freed_shells_;
    static tt_release_routine previous_;
};

int ShellConversionTest::freed_shells_ = 0;
tt_release_routine ShellConversionTest::previous_ = nullptr;

const float CENTRE[3] = {1, 2, 3};

/* Faces of a face list (holes none here). */
std::vector<std::vector<int32_t>> faces_of(const tt_shell *shell)
{
    std::vector<std::vector<int32_t>> faces;
    for (int32_t at = 0; at < shell->face_list_length;) {
        // An entry is a count n followed by n point indices, so {3, 0, 1, 2, 3, 0, 2, 3} is read
        // at 0 and at 4 and ends at 8. A negative count, which marks a hole, would reverse the
        // copied range, so the list must hold none.
        int32_t n = shell->face_list[at];
        faces.emplace_back(shell->face_list + at + 1, shell->face_list + at + 1 + n);
        at += 1 + n;
    }
    return faces;
}

TEST_F(ShellConversionTest, SphereAtLevel24)
{
    open_clean("/spheres");
    TC_Key key = TC_KInsert_Sphere(CENTRE, 2.0, nullptr, nullptr);
    tt_shell *shell = sphere_to_shell(item<tt_sphere>(key), 24);
    ASSERT_NE(shell, nullptr);
    // Level n gives n / 2 + 1 rings of n points: 13 * 24 = 312. Between the rings lie 12 * 24 =
    // 288 quads, and the two polar faces make 290.
    EXPECT_EQ(shell->point_count, 312);
    EXPECT_EQ(shell->face_count, 290);
    // A quad takes 5 entries (count and 4 indices), a polar face 26 (count and 25 indices): 288 *
    // 5 + 2 * 26 = 1492.
    EXPECT_EQ(shell->face_list_length, 1492);
    // -1 stands for an edge table that has not been built, as opposed to a table with 0 edges.
    EXPECT_EQ(shell->edge_count, -1);
    // Without an owner the shell hangs in no segment, so the test has to release it itself.
    EXPECT_EQ(shell->geometry.header.owner, nullptr);
    for (int32_t i = 0; i < shell->point_count; ++i) {
        const float *p = shell->points + 3 * i;
        EXPECT_NEAR(std::hypot(p[0] - CENTRE[0], p[1] - CENTRE[1], p[2] - CENTRE[2]), 2.0, 1e-5) << i;
    }
    // Every face index lies in range; the list holds exactly the faces.
    auto faces = faces_of(shell);
    EXPECT_EQ(static_cast<int32_t>(faces.size()), 290);
    for (const auto &f : faces)
        for (int32_t v : f)
            ASSERT_TRUE(v >= 0 && v < 312);
    // The polar faces close their ring: n + 1 entries, first repeated.
    EXPECT_EQ(faces[288].size(), 25u);
    EXPECT_EQ(faces[288].front(), faces[288].back());
    // The second polar face starts 0, 23, so it walks its ring against the numbering.
    EXPECT_EQ(faces[289].front(), 0);
    EXPECT_EQ(faces[289][1], 23);
    release_converted_shell(shell);

    // Level 3 is too low for a ball: the result shrinks to one point at the centre, whose z is 3,
    // without faces. It is still a shell that has to be released.
    shell = sphere_to_shell(item<tt_sphere>(key), 3);
    EXPECT_EQ(shell->point_count, 1);
    EXPECT_EQ(shell->face_count, 0);
    EXPECT_EQ(shell->points[2], 3.0f);
    release_converted_shell(shell);
}

TEST_F(ShellConversionTest, OrientedSphereFollowsItsBasis)
{
    open_clean("/spheres");
    const float axis[3] = {0, 0, 1}, ortho[3] = {1, 0, 0};
    TC_Key key = TC_KInsert_Sphere(CENTRE, 2.0, axis, ortho);
    tt_shell *shell = sphere_to_shell(item<tt_sphere>(key), 8);
    // Rings run around the axis: the first ring lies near the +z pole.
    EXPECT_GT(shell->points[2] - CENTRE[2], 1.8f);
    for (int32_t i = 0; i < shell->point_count; ++i) {
        const float *p = shell->points + 3 * i;
        EXPECT_NEAR(std::hypot(p[0] - CENTRE[0], p[1] - CENTRE[1], p[2] - CENTRE[2]), 2.0, 1e-5) << i;
    }
    release_converted_shell(shell);
}

TEST_F(ShellConversionTest, RenderingOptionLevelsFillTheLodList)
{
    open_clean("/spheres");
    TC_Set_Rendering_Options("tessellation=(sphere=(24,12,6,-1))");
    TC_Key key = TC_KInsert_Sphere(CENTRE, 1.0, nullptr, nullptr);
    tt_shell *shell = tessellated_shell(item<tt_object_header>(key));
    ASSERT_NE(shell, nullptr);
    // The first level, 24, becomes the returned shell itself. 12 and 6 go to levels[0] and
    // levels[1], and -1 ends the list, so levels[2] stays null.
    EXPECT_EQ(shell->point_count, 312);
    ASSERT_NE(shell->lods, nullptr);
    const auto *lods = reinterpret_cast<const tt_lods *>(shell->lods);
    ASSERT_NE(lods->levels[0], nullptr);
    ASSERT_NE(lods->levels[1], nullptr);
    EXPECT_EQ(reinterpret_cast<const tt_shell *>(lods->levels[0])->point_count, 12 * 7);
    EXPECT_EQ(reinterpret_cast<const tt_shell *>(lods->levels[1])->point_count, 6 * 4);
    EXPECT_EQ(lods->levels[2], nullptr);
    // Reset so that the count covers this one call: releasing the main shell must free its two
    // lower levels with it, 3 releases.
    freed_shells_ = 0;
    release_converted_shell(shell);
    EXPECT_EQ(freed_shells_, 3);

    // The cylinder levels do not apply to spheres; without its own record
    // a segment gives the default of one level of 24.
    TC_Open_Segment("cylinders");
    TC_Set_Rendering_Options("tessellation=(cylinder=(8))");
    shell = tessellated_shell(item<tt_object_header>(TC_KInsert_Sphere(CENTRE, 1.0, nullptr, nullptr)));
    EXPECT_EQ(shell->point_count, 312);
    // The enclosing segment asks for levels 12 and 6 on spheres, yet none appear here: its setting
    // does not reach this sphere.
    EXPECT_EQ(shell->lods, nullptr);
    release_converted_shell(shell);
    TC_Close_Segment();
}

TEST_F(ShellConversionTest, CappedPolycylinder)
{
    open_clean("/tubes");
    const float points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const float radius = 0.5f;
    TC_Key key = TC_KInsert_PolyCylinder(3, points, 1, &radius, "both");
    tt_shell *shell = polycylinder_to_shell(8, item<tt_polycylinder>(key));
    ASSERT_NE(shell, nullptr);
    // Three path points give 3 rings of 8, and the caps add 2 rings of their own: 5 * 8 = 40. Two
    // segments of 8 quads and 2 caps make 18 faces.
    EXPECT_EQ(shell->point_count, 40);
    EXPECT_EQ(shell->face_count, 18);
    // Cap faces do not repeat their first point, unlike the polar faces of a sphere, so they take
    // 1 + 8 = 9 entries.
    EXPECT_EQ(shell->face_list_length, 5 * 16 + 2 * 9);
    // Ring points keep the radius from the path at the straight ends.
    for (int32_t j = 0; j < 8; ++j)
        EXPECT_NEAR(std::hypot(shell->points[3 * j + 1], shell->points[3 * j + 2]), 0.5, 1e-5) << j;
    // The cap rings repeat the end rings.
    for (int32_t k = 0; k < 24; ++k) {
        // The offsets count floats, three to a point, so k < 24 covers 8 points. Points 0 to 7 are
        // the first ring, 16 to 23 the last, 24 to 31 the start cap and 32 to 39 the end cap.
        EXPECT_EQ(shell->points[24 * 3 + k], shell->points[k]);
        EXPECT_EQ(shell->points[32 * 3 + k], shell->points[16 * 3 + k]);
    }
    // Strips: two segments and two caps; the caps carry faces 16 and 17.
    const tt_tristrip *set = shell->strip_chain;
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->strip_count, 4);
    // A segment strip zig-zags between two rings and comes back to its first pair to close the
    // tube: 2 * (8 + 1) = 18 entries. A cap strip uses its 8 ring points once.
    EXPECT_EQ(set->lengths[0], 18);
    EXPECT_EQ(set->lengths[2], 8);
    const int32_t cap_start = 2 * 18, cap_end = cap_start + 8;
    for (int32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(set->face_numbers[cap_start + k], 16);
        EXPECT_EQ(set->face_numbers[cap_end + k], 17);
    }
    // The start cap zig-zags from the high end of its ring, the end cap from
    // the low end.
    EXPECT_EQ(set->vertex_indices[cap_start], 31);
    EXPECT_EQ(set->vertex_indices[cap_start + 1], 24);
    EXPECT_EQ(set->vertex_indices[cap_end], 32);
    EXPECT_EQ(set->vertex_indices[cap_end + 1], 39);
    // Segment strips number their pairs of triangles by quad.
    EXPECT_EQ(set->face_numbers[2], 0);
    EXPECT_EQ(set->face_numbers[17], 7);
    EXPECT_EQ(set->face_numbers[18 + 4], 9);
    EXPECT_FALSE(set->strip_flags & STRIP_OWNS_VERTEX_DATA);
    release_converted_shell(shell);
}

TEST_F(ShellConversionTest, PolycylinderWithoutRadiusIsItsPath)
{
    open_clean("/tubes");
    const float points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const float zero = 0.0f;
    tt_shell *shell = polycylinder_to_shell(8, item<tt_polycylinder>(TC_KInsert_PolyCylinder(3, points, 1, &zero, nullptr)));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->point_count, 3);
    ASSERT_EQ(shell->face_list_length, 4);
    // One triangle carries the path, a count and 3 indices. Its face is hidden, so what shows are
    // the edges that lie on the path.
    EXPECT_TRUE(shell->face.flags[0] & FACE_INVISIBLE);
    // Visibility is stored per edge, so unlike the sphere's shell this one must come with its edge
    // table built.
    ASSERT_GT(shell->edge_count, 0);
    EXPECT_FALSE(shell->edge.flags[shell_find_edge(shell, 0, 1)] & EDGE_INVISIBLE);
    EXPECT_FALSE(shell->edge.flags[shell_find_edge(shell, 1, 2)] & EDGE_INVISIBLE);
    EXPECT_TRUE(shell->edge.flags[shell_find_edge(shell, 0, 2)] & EDGE_INVISIBLE);
    release_converted_shell(shell);

    // Two points: p0, p1 and p0 again; only p0 to p1 stays visible.
    shell = polycylinder_to_shell(8, item<tt_polycylinder>(TC_KInsert_PolyCylinder(2, points, 1, &zero, nullptr)));
    // A triangle needs three points, so the start is repeated; points[6] is the x of that copy.
    // Edge (1, 2) would run back over the path and (0, 2) has no length, hence two hidden edges.
    ASSERT_EQ(shell->point_count, 3);
    EXPECT_EQ(shell->points[6], 0.0f);
    EXPECT_FALSE(shell->edge.flags[shell_find_edge(shell, 0, 1)] & EDGE_INVISIBLE);
    EXPECT_TRUE(shell->edge.flags[shell_find_edge(shell, 1, 2)] & EDGE_INVISIBLE);
    EXPECT_TRUE(shell->edge.flags[shell_find_edge(shell, 0, 2)] & EDGE_INVISIBLE);
    EXPECT_EQ(shell->edge.invisible_count, 2);
    release_converted_shell(shell);
}

TEST_F(ShellConversionTest, MeshPolygonAndGrids)
{
    open_clean("/flat");
    std::vector<float> mesh_points;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            mesh_points.insert(mesh_points.end(), {static_cast<float>(c), static_cast<float>(r), 0.0f});
    TC_Key mesh = TC_KInsert_Mesh(3, 3, mesh_points.data());
    tt_object_header *resolved = item<tt_object_header>(mesh);
    // The second argument reports the item the shell was taken from. A mesh stands for itself, so
    // resolved does not change; callers that do not need it pass null, as below.
    tt_shell *shell = geometry_to_shell(resolved, &resolved);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(resolved, item<tt_object_header>(mesh));
    EXPECT_EQ(shell->face_count, 8);
    EXPECT_EQ(shell->face_list_length, 32);
    auto faces = faces_of(shell);
    // Points are numbered row by row, 3 * r + c, so the first cell has the corners 0, 1, 3 and 4
    // and is split along the diagonal 1-3. Four cells give 8 triangles of 4 entries, 32 together.
    EXPECT_EQ(faces[0], (std::vector<int32_t>{0, 3, 1}));
    EXPECT_EQ(faces[1], (std::vector<int32_t>{3, 4, 1}));
    release_converted_shell(shell);

    const float square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    shell = geometry_to_shell(item<tt_object_header>(TC_KInsert_Polygon(4, square)), nullptr);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(faces_of(shell), (std::vector<std::vector<int32_t>>{{0, 1, 2, 3}}));
    release_converted_shell(shell);

    const float origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    shell = geometry_to_shell(item<tt_object_header>(TC_KInsert_Grid("quadrilateral", origin, x, y, 2, -1)), nullptr);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->point_count, 9);   // columns 0..2, rows -1..1
    EXPECT_EQ(shell->face_count, 4);
    EXPECT_EQ(shell->points[1], -1.0f);
    // With 3 points to a row, the first cell runs 0, 1 and then back along the next row, 4, 3.
    EXPECT_EQ(faces_of(shell)[0], (std::vector<int32_t>{0, 1, 4, 3}));
    release_converted_shell(shell);

    // Radial: centre, 2 rings of the 4 divisions a right angle gives.
    shell = geometry_to_shell(item<tt_object_header>(TC_KInsert_Grid("radial", origin, x, y, 2, 0)), nullptr);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->point_count, 9);
    EXPECT_EQ(shell->face_count, 8);
    // Point 0 is the centre and ring 1 takes 1 to 4, so ring 2 starts at 5 and point 8 is its
    // fourth: radius 2 at 270 degrees, (0, -2).
    EXPECT_NEAR(shell->points[3 * 8], 0.0f, 1e-6f);   // ring 2, 270 degrees
    EXPECT_NEAR(shell->points[3 * 8 + 1], -2.0f, 1e-6f);
    release_converted_shell(shell);
    // Two divisions drawn from 0 degrees: 3 points a ring, 2 faces a ring.
    shell = geometry_to_shell(item<tt_object_header>(TC_KInsert_Grid("radial", origin, x, y, 1, 2)), nullptr);
    EXPECT_EQ(shell->point_count, 4);
    EXPECT_EQ(shell->face_count, 2);
    release_converted_shell(shell);
    // Counts whose grid would be huge are not converted.
    EXPECT_EQ(geometry_to_shell(item<tt_object_header>(TC_KInsert_Grid("quadrilateral", origin, x, y, 1 << 30, 1 << 30)),
                                nullptr),
              nullptr);
}

TEST_F(ShellConversionTest, CirclesAndEllipsesAreNotConverted)
{
    open_clean("/flat");
    const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    tt_object_header *circle = item<tt_object_header>(TC_KInsert_Circle(a, b, c));
    tt_object_header *resolved = circle;
    EXPECT_EQ(geometry_to_shell(circle, &resolved), nullptr);
    EXPECT_EQ(resolved, circle);
    EXPECT_EQ(geometry_to_shell(item<tt_object_header>(TC_KInsert_Ellipse(a, c, b)), nullptr), nullptr);
    // -1 cannot be a point count, so finding it unchanged shows that the query wrote nothing.
    int32_t count = -1;
    TC_Show_Shell_Size(TC_KInsert_Circle(a, b, c), &count, nullptr);
    EXPECT_EQ(count, -1);
}

TEST_F(ShellConversionTest, ShowShellReadsATessellationAndFreesIt)
{
    open_clean("/query");
    TC_Key sphere = TC_KInsert_Sphere(CENTRE, 1.0, nullptr, nullptr);
    int32_t points = 0, length = 0;
    freed_shells_ = 0;
    TC_Show_Shell_Size(sphere, &points, &length);
    EXPECT_EQ(points, 312);
    EXPECT_EQ(length, 1492);
    // The query builds a temporary shell and frees it before it returns. The next query converts
    // the sphere anew, so the count then goes to 2.
    EXPECT_EQ(freed_shells_, 1);
    std::vector<float> xyz(3 * 312);
    std::vector<int32_t> list(1492);
    TC_Show_Shell(sphere, &points, xyz.data(), &length, list.data());
    EXPECT_EQ(list[0], 4);
    // The list ends with the second polar face, which closes on the point it started from, 0.
    EXPECT_EQ(list[1492 - 1], 0);
    EXPECT_EQ(freed_shells_, 2);

    // A cylinder reads through its polycylinder form: 24 sides, two caps.
    const float p[3] = {0, 0, 0}, q[3] = {0, 0, 2};
    TC_Key cylinder = TC_KInsert_Cylinder(p, q, 1.0, "both");
    TC_Show_Shell_Size(cylinder, &points, &length);
    EXPECT_EQ(points, 24 * 4);
    EXPECT_EQ(length, 5 * 24 + 2 * 25);
    // The strips of a polycylinder come with its shell: face numbers of the
    // caps follow the quads.
    const float path[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const float radius = 0.5f;
    TC_Key tube = TC_KInsert_PolyCylinder(3, path, 1, &radius, "both");
    int32_t strip_length = 0, face_count = 0;
    TC_Show_Shell_By_Tristrips_Size(tube, &points, &strip_length, &face_count);
    EXPECT_EQ(points, 24 * 5);
    std::vector<int32_t> strips(static_cast<size_t>(strip_length)), numbers(static_cast<size_t>(face_count));
    TC_Show_Shell_By_Tristrips(tube, nullptr, nullptr, nullptr, strips.data(), nullptr, numbers.data());
    // The 48 quads take the face numbers 0 to 47, the caps 48 and 49. The end cap's strip of 24
    // points makes 22 triangles, so the last 22 numbers are 49.
    EXPECT_EQ(std::set<int32_t>(numbers.end() - 22, numbers.end()), (std::set<int32_t>{49}));
    // Through the open item as well.
    TC_Open_Geometry(sphere);
    // A key of -1 names the item that is open, here the sphere.
    TC_Show_Shell_Size(-1, &points, nullptr);
    EXPECT_EQ(points, 312);
    TC_Close_Geometry();
}

} // namespace
