// Tests of HUtility's geometry builders and shell routines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/modelview/HUtility.h"

namespace {

// Builds shells, polylines and circles through HUtility and reads them back through the TC_ calls
// to compare them with expected point and face lists. The fixture keeps /work open during each of
// its tests, so relative names such as "." and "arrow" resolve there; the face-list search test
// works on plain vectors and needs no fixture. contents() yields keys, and face_list_of() and
// points_of() copy out the geometry behind a key. Face lists are runs: a count, then that many
// point indices, where a negative count marks a hole in the face before it.
struct Item {
    std::string type;
    TC_Key key;
};

/* The items of the given kinds in a segment, in search order. */
std::vector<Item> contents(const char *segment, const char *filter)
{
    std::vector<Item> out;
    // The search stays open until the matching end call, so results are copied into out and
    // callers may begin another search afterwards.
    TC_Begin_Contents_Search(segment, filter);
    char type[256];
    TC_Key key;
    while (TC_Find_Contents(type, &key))
        out.push_back({type, key});
    TC_End_Contents_Search();
    return out;
}

// Asks for the sizes first so the vector has room for the whole list, and passes null for the
// point outputs because only the faces are wanted. The length counts list entries, run counts
// included, not faces: one quadrilateral gives 5.
std::vector<int32_t> face_list_of(TC_Key shell)
{
    int32_t points = 0, length = 0;
    TC_Show_Shell_Size(shell, &points, &length);
    std::vector<int32_t> list(static_cast<size_t>(length));
    TC_Show_Shell(shell, nullptr, nullptr, &length, list.data());
    return list;
}

// The coordinates are written through the address of the first x, which relies on HPoint being
// laid out as three consecutive floats x, y, z.
std::vector<HPoint> points_of(TC_Key shell)
{
    int32_t points = 0, length = 0;
    TC_Show_Shell_Size(shell, &points, &length);
    std::vector<HPoint> out(static_cast<size_t>(points));
    // With no points there is no out[0] to take an address of, so the read is skipped and the
    // result is empty.
    if (!out.empty())
        TC_Show_Shell(shell, &points, &out[0].x, nullptr, nullptr);
    return out;
}

class HUtilityGeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/work");
    }
    void TearDown() override
    {
        // Balances the open in SetUp. Tests therefore close their own subsegments before any
        // ASSERT that could return early.
        TC_Close_Segment();
        TC_Reset_System();
    }
    /* A shell in the open segment. */
    static TC_Key shell(std::vector<float> const &points, std::vector<int32_t> const &faces)
    {
        // Three floats make a point, so 9 floats pass a count of 3. The third argument is the
        // length of the face list, 4 for one triangle, not the number of faces.
        return TC_KInsert_Shell(int32_t(points.size() / 3), points.data(), int32_t(faces.size()), faces.data());
    }
};

TEST_F(HUtilityGeometryTest, RectangleIsAClosedPolylineOrAShell)
{
    // The outline goes up the left side first and repeats its first point to close: (0,0), (0,1),
    // (2,1), (2,0), (0,0), all at z 0.5.
    TC_Key line = HUtility::InsertRectangle("/work/outline", 0, 0, 2, 1, 0.5f, false);
    ASSERT_NE(line, -1);
    int32_t count = 0;
    float points[15] = {};
    TC_Show_Polyline(line, &count, points);
    ASSERT_EQ(count, 5);
    float const expected[15] = {0, 0, 0.5f, 0, 1, 0.5f, 2, 1, 0.5f, 2, 0, 0.5f, 0, 0, 0.5f};
    for (int i = 0; i < 15; ++i)
        EXPECT_FLOAT_EQ(points[i], expected[i]) << "coordinate " << i;
    EXPECT_EQ(contents("/work/outline", "polylines").size(), 1u);

    // As a shell the rectangle needs no repeated corner, since a face run closes itself: four
    // points and the single run 4 0 1 2 3.
    TC_Key filled = HUtility::InsertRectangle("/work/filled", 0, 0, 2, 1, 0.5f, true);
    ASSERT_NE(filled, -1);
    EXPECT_EQ(face_list_of(filled), (std::vector<int32_t>{4, 0, 1, 2, 3}));
    EXPECT_EQ(points_of(filled).size(), 4u);
    auto shells = contents("/work/filled", "shells");
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_EQ(shells[0].key, filled);
}

TEST_F(HUtilityGeometryTest, BoxHasEightCornersAndSixOutwardFaces)
{
    // The three extents differ, so a swapped axis would show. Corners 0 to 3 circle the top at z 3
    // starting from b, and corners 4 to 7 repeat the same circuit at z 0.
    HPoint a(0, 0, 0), b(1, 2, 3);
    HPoint corners[8];
    HUtility::GenerateCuboidPoints(&a, &b, corners);
    HPoint const expected[8] = {HPoint(1, 2, 3), HPoint(0, 2, 3), HPoint(0, 0, 3), HPoint(1, 0, 3),
                                HPoint(1, 2, 0), HPoint(0, 2, 0), HPoint(0, 0, 0), HPoint(1, 0, 0)};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(corners[i].Equal(expected[i])) << "corner " << i;

    TC_Key box = HUtility::InsertBox(&a, &b);
    ASSERT_NE(box, -1);
    std::vector<int32_t> faces = face_list_of(box);
    // Six faces of one count and four indices each make 6 x 5 = 30 entries, while the eight points
    // are shared between the faces.
    EXPECT_EQ(faces.size(), 30u);
    EXPECT_EQ(points_of(box).size(), 8u);
    // A closed box: its face normals cancel out.
    HPoint normal(9, 9, 9);
    // The normal starts at 9, 9, 9, so a zero result must have been written by the call.
    HUtility::ComputeShellNormal(box, normal);
    EXPECT_TRUE(normal.Equal(HPoint(0, 0, 0)));
}

TEST_F(HUtilityGeometryTest, AxisCircleLiesInThePlaneOfItsAxisCode)
{
    HPoint centre(1, 2, 3);
    // 3 and -1 lie just outside the accepted codes 0 to 2. They are tried before any good circle
    // exists, so the search that follows must come back empty.
    EXPECT_FALSE(HUtility::CreateAxisCircle(centre, 2, 3));
    EXPECT_FALSE(HUtility::CreateAxisCircle(centre, 2, -1));
    EXPECT_TRUE(contents(".", "circles").empty()) << "a bad axis code inserts nothing";

    // The code and the index of the fixed coordinate add up to 2: code 0 keeps z, code 1 keeps y,
    // code 2 keeps x.
    struct {
        int axis;
        int fixed; // the coordinate that stays at the centre's
    } const cases[] = {{0, 2}, {1, 1}, {2, 0}};
    for (auto const &c : cases) {
        // A segment of its own for each case lets the search in "." find exactly the one circle
        // just made.
        TC_Open_Segment(("axis" + std::to_string(c.axis)).c_str());
        EXPECT_TRUE(HUtility::CreateAxisCircle(centre, 2, c.axis));
        auto circles = contents(".", "circles");
        TC_Close_Segment();
        ASSERT_EQ(circles.size(), 1u) << "axis " << c.axis;
        float p[3][3];
        TC_Show_Circle(circles[0].key, p[0], p[1], p[2]);
        float const centre_xyz[3] = {1, 2, 3};
        for (auto const &q : p) {
            // Together with the distance check this puts each of the three points on the circle:
            // in the plane through the centre and 2 away from it. Where on the circle they sit is
            // left open.
            EXPECT_NEAR(q[c.fixed], centre_xyz[c.fixed], 1e-5f) << "axis " << c.axis;
            float d = std::sqrt((q[0] - 1) * (q[0] - 1) + (q[1] - 2) * (q[1] - 2) + (q[2] - 3) * (q[2] - 3));
            EXPECT_NEAR(d, 2.0f, 1e-5f) << "axis " << c.axis;
        }
    }
}

TEST_F(HUtilityGeometryTest, MergeShellsAppendsPointsAndRaisesTheSecondList)
{
    TC_Key a = shell({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 0, 1, 2});
    TC_Key b = shell({0, 0, 1, 1, 0, 1, 0, 1, 1}, {3, 0, 1, 2});
    TC_Key merged = HUtility::MergeShells(a, b);
    ASSERT_NE(merged, -1);
    // The second shell's indices go up by the first shell's three points, so 0 1 2 becomes 3 4 5;
    // its run count of 3 stays as it is.
    EXPECT_EQ(face_list_of(merged), (std::vector<int32_t>{3, 0, 1, 2, 3, 3, 4, 5}));
    std::vector<HPoint> points = points_of(merged);
    ASSERT_EQ(points.size(), 6u);
    // Merged point 4 is point 4 - 3 = 1 of the second shell.
    EXPECT_TRUE(points[4].Equal(HPoint(1, 0, 1)));
    EXPECT_EQ(HUtility::MergeShells(a, -1), -1);
}

TEST_F(HUtilityGeometryTest, MergeShellsKeepsHolesWithTheirFaces)
{
    TC_Key a = shell({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 0, 1, 2});
    // A triangle with a triangular hole.
    TC_Key b = shell({0, 0, 0, 10, 0, 0, 0, 10, 0, 1, 1, 0, 1, 2, 0, 2, 1, 0}, {3, 0, 1, 2, -3, 3, 4, 5});
    // Reading the shell back first separates trouble in storing the hole from trouble in merging
    // it.
    ASSERT_EQ(face_list_of(b), (std::vector<int32_t>{3, 0, 1, 2, -3, 3, 4, 5}));
    TC_Key merged = HUtility::MergeShells(a, b);
    ASSERT_NE(merged, -1);
    // Only indices are raised by 3. The hole's count stays -3; adding the offset to it would give
    // 0 and break the walk through the runs.
    EXPECT_EQ(face_list_of(merged), (std::vector<int32_t>{3, 0, 1, 2, 3, 3, 4, 5, -3, 6, 7, 8}));
}

TEST(HUtilityFaceLists, FindFaceByIndexWalksFacesAndTheirHoles)
{
    std::vector<int> two_triangles = {3, 0, 1, 2, 3, 2, 3, 4};
    std::vector<int> with_hole = {3, 0, 1, 2, -3, 3, 4, 5, 4, 6, 7, 8, 9};
    std::vector<int> two_holes = {3, 0, 1, 2, -3, 3, 4, 5, -3, 6, 7, 8, 3, 9, 10, 11};
    // A hole run is stepped over with its face: in with_hole, face 1 starts at 4 + 4 = 8. The
    // index just past the last face gives the list's length, here 13, and anything beyond that
    // gives -1.
    struct {
        std::vector<int> *list;
        int face;
        int position;
    } const cases[] = {
        {&two_triangles, 0, 0}, {&two_triangles, 1, 4}, {&two_triangles, 2, 8}, {&two_triangles, 3, -1},
        {&with_hole, 1, 8},     {&with_hole, 2, 13},    {&with_hole, 3, -1},    {&two_holes, 1, 12},
        {&two_holes, 2, 16},    {&two_holes, 3, -1},
    };
    for (auto const &c : cases)
        EXPECT_EQ(HUtility::FindFaceByIndex(c.face, c.list->data(), int(c.list->size())), c.position)
            << "face " << c.face << " of a list of " << c.list->size();
}

TEST_F(HUtilityGeometryTest, ShellNormalAveragesFacesAndCancelsToZero)
{
    HPoint normal;
    // One square in the xy plane, counter-clockwise: +z.
    TC_Key square = shell({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4, 0, 1, 2, 3});
    HUtility::ComputeShellNormal(square, normal);
    EXPECT_TRUE(normal.Equal(HPoint(0, 0, 1)));
    // The same square twice, facing both ways.
    TC_Key both = shell({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4, 0, 1, 2, 3, 4, 3, 2, 1, 0});
    normal.Set(5, 5, 5);
    // The two runs give +z and -z. Their sum has no length to normalise by, so the expected answer
    // is the zero vector.
    HUtility::ComputeShellNormal(both, normal);
    EXPECT_TRUE(normal.Equal(HPoint(0, 0, 0)));
    // A face up (+z) and a face in the yz plane (+x by its order) average to
    // the diagonal.
    TC_Key corner = shell({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1},
                          {4, 0, 1, 2, 3, 4, 0, 3, 5, 4});
    // (0,0,1) plus (1,0,0) is (1,0,1), of length sqrt(2), so x and z both come to about 0.7071
    // after normalising.
    HUtility::ComputeShellNormal(corner, normal);
    EXPECT_NEAR(normal.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(normal.z, std::sqrt(0.5f), 1e-6f);
    // Keys that name no shell.
    normal.Set(5, 5, 5);
    // A valid key of the wrong kind. The segment is opened inside the argument, hence the close
    // right after.
    HUtility::ComputeShellNormal(TC_KOpen_Segment("sub"), normal);
    TC_Close_Segment();
    EXPECT_TRUE(normal.Equal(HPoint(0, 0, 0)));
    // Set again, or the zero left by the call before would let the next check pass by itself.
    normal.Set(5, 5, 5);
    HUtility::ComputeShellNormal(-12345, normal);
    EXPECT_TRUE(normal.Equal(HPoint(0, 0, 0)));
}

TEST_F(HUtilityGeometryTest, ShellNormalReadsFacesOfMoreThanAThousandPoints)
{
    // 1500 points: the first 1000 on the x axis, the rest back at y = 10. Its
    // first thousand points alone have no area.
    std::vector<float> points;
    for (int i = 0; i < 1000; ++i)
        points.insert(points.end(), {float(i), 0, 0});
    // Runs back from x 999 to x 1 in steps of 2, so the outline goes counter-clockwise and its
    // normal is +z.
    for (int i = 0; i < 500; ++i)
        points.insert(points.end(), {999.0f - float(i) * 2.0f, 10, 0});
    std::vector<int32_t> faces = {1500};
    for (int i = 0; i < 1500; ++i)
        faces.push_back(i);
    TC_Key key = shell(points, faces);
    ASSERT_NE(key, -1);
    HPoint normal;
    HUtility::ComputeShellNormal(key, normal);
    EXPECT_TRUE(normal.Equal(HPoint(0, 0, 1))) << normal.x << " " << normal.y << " " << normal.z;
}

TEST_F(HUtilityGeometryTest, ShellNormalCountsMoreThan65535Faces)
{
    // 65536 triangles facing +z: a 16-bit face count would be 0.
    std::vector<float> points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<int32_t> faces;
    // All triangles reuse the same three points, so only the face list grows, to 65536 x 4 =
    // 262144 entries.
    faces.reserve(65536 * 4);
    for (int i = 0; i < 65536; ++i)
        faces.insert(faces.end(), {3, 0, 1, 2});
    TC_Key key = shell(points, faces);
    ASSERT_NE(key, -1);
    HPoint normal;
    HUtility::ComputeShellNormal(key, normal);
    EXPECT_TRUE(normal.Equal(HPoint(0, 0, 1))) << normal.x << " " << normal.y << " " << normal.z;
}

TEST_F(HUtilityGeometryTest, ShowShellAndProjectShell)
{
    TC_Open_Segment("moved");
    // The translation belongs to the segment; the shell's stored points stay at the origin until
    // ProjectShell is called.
    TC_Translate_Object(1, 2, 3);
    TC_Key key = shell({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 0, 1, 2});
    TC_Close_Segment();

    int count = 0, length = 0;
    HPoint *points = nullptr;
    int *faces = nullptr;
    // Hands back two arrays that the caller owns and must release with delete[]. The points are
    // the stored ones, without the segment's translation.
    HUtility::ShowShell(key, count, points, length, faces);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(length, 4);
    EXPECT_TRUE(points[1].Equal(HPoint(1, 0, 0)));
    EXPECT_EQ(faces[3], 2);
    delete[] points;
    delete[] faces;

    // Writes the translated positions into the shell under the same key: (1,0,0) becomes (2,2,3).
    HUtility::ProjectShell(key);
    std::vector<HPoint> moved = points_of(key);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_TRUE(moved[0].Equal(HPoint(1, 2, 3)));
    EXPECT_TRUE(moved[1].Equal(HPoint(2, 2, 3)));
    EXPECT_EQ(face_list_of(key), (std::vector<int32_t>{3, 0, 1, 2})) << "the faces stay";

    // Both pointers still hold freed addresses here. For a bad key the call must set the points to
    // null, so a caller does not free them twice.
    HUtility::ShowShell(-12345, count, points, length, faces);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(points, nullptr);
}

TEST_F(HUtilityGeometryTest, ShowNormalsDrawsALineAlongEachVertexNormal)
{
    TC_Open_Segment("whiskers");
    TC_Key key = shell({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4, 0, 1, 2, 3});
    HUtility::ShowNormals(key, 2.0f);
    auto lines = contents(".", "lines");
    TC_Close_Segment();
    ASSERT_EQ(lines.size(), 4u);
    // The vertex normals of a flat square lie along z, on the side the
    // core's handedness gives them.
    HPoint net;
    // A vertex is opened inside its geometry and closed before it. Vertex 0 can speak for all four
    // because the square is flat.
    TC_Open_Geometry(key);
    TC_Open_Vertex(0);
    TC_Show_Net_Normal(&net.x, &net.y, &net.z);
    TC_Close_Vertex();
    TC_Close_Geometry();
    ASSERT_NEAR(std::fabs(net.z), 1.0f, 1e-6f);
    for (auto const &line : lines) {
        float a[3], b[3];
        TC_Show_Line(line.key, &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
        EXPECT_FLOAT_EQ(b[0], a[0]);
        EXPECT_FLOAT_EQ(b[1], a[1]);
        // The sign follows the core: the line ends 2 above its vertex if net.z is 1, and 2 below
        // if it is -1.
        EXPECT_FLOAT_EQ(b[2] - a[2], 2.0f * net.z);
    }
}

TEST_F(HUtilityGeometryTest, CountShellDataReadsTheStripForm)
{
    TC_Key key = shell({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {3, 0, 1, 2, 3, 0, 2, 3});
    // Starting at -1 shows that each result is written. The number of strips is up to the core, so
    // the test asks only for at least one.
    int faces = -1, points = -1, indices = -1, strips = -1;
    HUtility::CountShellData(key, &faces, &points, &indices, &strips);
    EXPECT_EQ(faces, 2);
    EXPECT_EQ(points, 4);
    EXPECT_EQ(indices, 2) << "one face number per triangle";
    EXPECT_GE(strips, 1);
    // Each output may be null when the caller has no use for it.
    HUtility::CountShellData(key, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(HUtilityGeometryTest, ArrowsBuildTheirShells)
{
    TC_Open_Segment("arrow");
    HUtility::InsertArrow(0.3f, 1.0f, 0.2f, 0.05f, "X", "red", "blue", 8, 0.0f, false);
    auto inner = contents("inner", "subsegments");
    auto texts = contents(".", "text");
    TC_Close_Segment();
    ASSERT_EQ(inner.size(), 2u) << "one coloured subsegment per shell";
    ASSERT_EQ(texts.size(), 1u);
    // The arrow segment is closed by now, so the search uses the full path, with "..." to reach
    // the coloured subsegments.
    auto head = contents("/work/arrow/inner/...", "shells");
    ASSERT_EQ(head.size(), 2u);
    size_t lengths[2] = {face_list_of(head[0].key).size(), face_list_of(head[1].key).size()};
    // With 8 sides the head's list has 49 entries and the shaft's 32. The search order is not
    // relied on, so either may come first.
    size_t const head_length = 6 * 8 + 1, shaft_length = 4 * 8;
    EXPECT_TRUE((lengths[0] == head_length && lengths[1] == shaft_length) ||
                (lengths[1] == head_length && lengths[0] == shaft_length));

    TC_Open_Segment("bent");
    HUtility::InsertRotatedArrow(0, 0.5f, 0.1f, 0.2f, 2.0f, 5, 10.0f, "green", "yellow", 6);
    auto tube = contents(".", "shells");
    auto tip = contents("tip", "shells");
    TC_Close_Segment();
    ASSERT_EQ(tube.size(), 1u);
    ASSERT_EQ(tip.size(), 1u);
    // Five rings of six points make 30. The tip below has seven points: six round the rim and the
    // apex last, at index 6.
    EXPECT_EQ(points_of(tube[0].key).size(), 30u);
    EXPECT_EQ(face_list_of(tube[0].key).size(), size_t(4 * 6 * 5));
    // The tip's apex is turned about z by the four steps the rings took after
    // the first copy: (rings - 1) x 10 degrees = 40.
    std::vector<HPoint> apex = points_of(tip[0].key);
    ASSERT_EQ(apex.size(), 7u);
    // base is where the apex would lie on an unbent arrow; turning it by the same 40 degrees gives
    // the expected position.
    float m[16], base[3] = {2.0f, 0.5f, 0.0f}, turned[3];
    TC_Compute_Rotation_Matrix(0, 0, 40, m);
    TC_Compute_Transformed_Points(1, base, m, turned);
    EXPECT_TRUE(apex[6].Equal(HPoint(turned[0], turned[1], turned[2])));
}

} // namespace
