// Shells, meshes and polyline sets between the scene and streams: whole
// files read back into a fresh segment, the attribute transfer (bulk calls
// against calls per element, face numbering of meshes, colour indices),
// records whose attribute elements the inserted item lacks, repeated
// shells written as Repeat_Object records, and the box corners.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/cuboid_corners.h"
#include "graphics/stream/binding/mesh_handlers.h"
#include "graphics/stream/binding/polyhedron_attributes.h"
#include "graphics/stream/polyhedron_messages.h"
#include "graphics/stream/binding/shell_handler.h"
#include "graphics/stream/instances.h"
#include "tests/graphics/stream/binding/binding_test_support.h"
#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using scene_stream::open_segments;
using scene_stream::temp_file;

/* A scene toolkit whose graphics-system version the test chooses. */
class Versioned_Toolkit : public Capturing_Toolkit {
public:
    // Version 0 keeps the value the base toolkit starts with; any other number replaces it before
    // the toolkit is used.
    explicit Versioned_Toolkit(int version = 0)
    {
        if (version != 0)
            m_tolvar_version = version;
    }
};

/* A shell handler whose record fields a test reads and fills. */
class Open_Shell : public HTK_Shell {
public:
    using HTK_Shell::m_facecount;
    using HTK_Shell::m_fflags;
    using HTK_Shell::m_flist;
    using HTK_Shell::m_flist_length;
    using HTK_Shell::m_normalcount;
    using HTK_Shell::m_normals;
    using HTK_Shell::m_options;
    using HTK_Shell::m_vfindexcount;
    using HTK_Shell::m_vfindices;
    using HTK_Shell::m_vflags;
    using HTK_Shell::m_fcolors;
    using HTK_Shell::m_fcolorcount;
    using HTK_Shell::m_options2;
    using HTK_Shell::m_bbox;
    using HTK_Shell::m_eflags;
    using HTK_Shell::m_edge_list;
    using HTK_Shell::m_edgecount;
    using HTK_Shell::m_evisibilities;
};

/* The counting Repeat_Object handler of a reader: how many were read. */
class Counting_Instance : public TK_Instance {
public:
    // The counter is borrowed, so it must outlive the reader that holds this handler.
    explicit Counting_Instance(int *count) : m_count(count) {}
    // Replaces the base class's Execute without calling it: a repeat record is counted, but this
    // handler inserts no item for it. TK_Normal lets the reader go on to the next record.
    TK_Status Execute(BStreamFileToolkit &) override
    {
        ++*m_count;
        return TK_Normal;
    }

private:
    int *m_count;
};

/* Twelve points of an irregular solid (no three in a line, no four in a
 * plane that would make a flat frame) with a triangle per point. */
std::vector<float> irregular_points()
{
    // The points come from a formula, not from random numbers, so each run compares the same
    // solid. Point 0 is (1, 0, 0), and the z of point 5 is 1.5 - 0.5 = 1.
    std::vector<float> p;
    for (int i = 0; i < 12; ++i) {
        float t = static_cast<float>(i);
        p.push_back(std::cos(t * 0.9f) * (1.0f + 0.1f * t));
        p.push_back(std::sin(t * 1.3f) * (2.0f - 0.05f * t));
        p.push_back(0.3f * t - 0.02f * t * t);
    }
    return p;
}

// Each triangle takes four entries, its count and three indices, which makes 48 in all. The
// remainder wraps indices past the last point: for i = 11 the entries are 3, 11, 0, 4.
std::vector<int32_t> irregular_faces()
{
    std::vector<int32_t> f;
    for (int i = 0; i < 12; ++i) {
        f.push_back(3);
        f.push_back(i);
        f.push_back((i + 1) % 12);
        f.push_back((i + 5) % 12);
    }
    return f;
}

/* The first item of type in the segment at path, or -1. */
TC_Key first_item(char const *path, char const *type)
{
    TC_Key key = -1;
    char found[64] = {};
    TC_Begin_Contents_Search(path, type);
    if (!TC_Find_Contents(found, &key))
        key = -1;
    TC_End_Contents_Search();
    return key;
}

struct Shell_Data {
    std::vector<float> points;
    std::vector<int32_t> faces;
};

// Asks for the sizes first, since the second call writes into arrays the caller must have sized.
// The length counts entries of the face list, not faces: the two triangles of kQuadFaces give 8.
Shell_Data show_shell(TC_Key key)
{
    int32_t count = 0, length = 0;
    TC_Show_Shell_Size(key, &count, &length);
    Shell_Data d;
    d.points.resize(3 * static_cast<size_t>(count));
    d.faces.resize(static_cast<size_t>(length));
    TC_Show_Shell(key, &count, d.points.data(), &length, d.faces.data());
    return d;
}

/* Writes /src to a file and reads it into /dst of a fresh scene with
 * reader; the open-segment depth is unchanged by both. */
void round_trip(std::string const &file, HStreamFileToolkit *reader, int write_flags = 0)
{
    int depth = open_segments();
    TC_Open_Segment("/src");
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), write_flags), TK_Complete);
    TC_Close_Segment();
    TC_Open_Segment("/dst");
    EXPECT_EQ(HTK_Read_Stream_File(file.c_str(), reader), TK_Complete);
    TC_Close_Segment();
    EXPECT_EQ(open_segments(), depth);
}

// Corner k has x from bit 2, y from bit 1 and z from bit 0 of k, the numbering
// generate_cuboid_corners uses; corner 5 is (1, 0, 1).
float const kCube[] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1};
float const kQuad[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// Two triangles sharing the diagonal 0-2. The first four entries are a complete face list by
// themselves, which a later test uses for a shell of one triangle on the first three points.
int32_t const kQuadFaces[] = {3, 0, 1, 2, 3, 0, 2, 3};

using Polyhedron_Records = Scene_Test;

TEST_F(Polyhedron_Records, CuboidCornersAndTheirBox)
{
    float const low[3] = {-1, -2, -3};
    float const high[3] = {4, 5, 6};
    float corners[24];
    generate_cuboid_corners(low, high, corners);
    // Corner k: x high with bit 2, y with bit 1, z with bit 0.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(corners[3 * k + 0], (k & 4) ? 4.0f : -1.0f) << k;
        EXPECT_EQ(corners[3 * k + 1], (k & 2) ? 5.0f : -2.0f) << k;
        EXPECT_EQ(corners[3 * k + 2], (k & 1) ? 6.0f : -3.0f) << k;
    }
    // The box over them is a closed solid: every edge is used by two faces
    // in opposite directions.
    int uses[8][8] = {};
    // Each face is a count of 4 and four indices, hence the step of 5. uses[a][b] counts how often
    // a face runs from a to b, and the remainder adds the closing edge from the last corner to the
    // first. A face wound the wrong way would leave the two directions of its edges unequal.
    for (int i = 0; i < kCuboidFaceListLength; i += 5) {
        ASSERT_EQ(kCuboidFaceList[i], 4);
        for (int k = 0; k < 4; ++k)
            ++uses[kCuboidFaceList[i + 1 + k]][kCuboidFaceList[i + 1 + (k + 1) % 4]];
    }
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(uses[a][b], uses[b][a]) << a << ' ' << b;
    // The inserted box spans the two corners.
    TC_Open_Segment("/box");
    TC_Key box = TC_KInsert_Shell(8, corners, kCuboidFaceListLength, kCuboidFaceList);
    TC_Close_Segment();
    float lo[3], hi[3];
    ASSERT_NE(TC_Compute_Circumcuboid_By_Key(box, lo, hi), 0);
    EXPECT_FLOAT_EQ(lo[0], -1.0f);
    EXPECT_FLOAT_EQ(hi[2], 6.0f);
}

TEST_F(Polyhedron_Records, ShellWithNormalsReadsBackWhole)
{
    TC_Open_Segment("/src");
    // Two quadrilaterals and two triangles, 5 + 5 + 4 + 4 = 18 entries. The last group has the
    // count -3, so comparing the lists also shows that a negative count keeps its sign.
    int32_t const faces[] = {4, 0, 1, 3, 2, 4, 4, 6, 7, 5, 3, 0, 4, 5, -3, 1, 3, 7};
    TC_Key shell = TC_KInsert_Shell(8, kCube, 18, faces);
    std::vector<float> normals;
    // The normal points from the cube's centre to the corner: corner 0 gets (-0.5, -0.5, -0.5).
    // Its length is about 0.866, not 1, so the check further down scales both sides before
    // comparing them.
    for (int i = 0; i < 8; ++i) {
        normals.push_back(kCube[3 * i] - 0.5f);
        normals.push_back(kCube[3 * i + 1] - 0.5f);
        normals.push_back(kCube[3 * i + 2] - 0.5f);
    }
    TC_MSet_Vertex_Normals(shell, 0, 8, normals.data());
    TC_Close_Segment();

    Capturing_Toolkit reader;
    // The checks below compare points and the face list exactly, so the write asks for full
    // resolution and for no triangle strips.
    round_trip(temp_file("shell.tsf"), &reader,
               TK_Full_Resolution_Vertices | TK_Full_Resolution_Normals | TK_Disable_Tristrips);
    TC_Key copy = first_item("/dst", "shells");
    ASSERT_NE(copy, -1);
    Shell_Data want = show_shell(shell), got = show_shell(copy);
    EXPECT_EQ(got.faces, want.faces);
    ASSERT_EQ(got.points.size(), want.points.size());
    for (size_t i = 0; i < got.points.size(); ++i)
        EXPECT_EQ(got.points[i], want.points[i]) << i;
    // Normals are read vertex by vertex, which needs the geometry open around each vertex and both
    // closed again in reverse order.
    TC_Open_Geometry(copy);
    for (int i = 0; i < 8; ++i) {
        TC_Open_Vertex(i);
        float n[3] = {};
        TC_Show_Normal(n, n + 1, n + 2);
        TC_Close_Vertex();
        // Dividing both normals by their lengths compares directions alone, whether or not the
        // scene returned a unit vector.
        float len = std::sqrt(normals[3 * i] * normals[3 * i] + normals[3 * i + 1] * normals[3 * i + 1] +
                              normals[3 * i + 2] * normals[3 * i + 2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(n[k] / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]),
                        normals[3 * i + k] / len, 1e-5f)
                << i;
    }
    TC_Close_Geometry();
    EXPECT_TRUE(reader.messages.empty());
}

/* Which calls applying the attributes of a read shell makes. */
struct Apply_Case {
    char const *name;
    bool every_vertex; // normals on all four vertices, else not on vertex 2
};

class Shell_Normals : public Scene_Test, public ::testing::WithParamInterface<Apply_Case> {};

TEST_P(Shell_Normals, BulkOnlyWhenEveryVertexHasOne)
{
    TC_Open_Segment("/src");
    TC_Key shell = TC_KInsert_Shell(4, kQuad, 8, kQuadFaces);
    TC_Open_Geometry(shell);
    for (int i = 0; i < 4; ++i) {
        // Leaving out a vertex in the middle, not the last one, shows that the later vertex 3
        // still gets its normal under its own index.
        if (!GetParam().every_vertex && i == 2)
            continue;
        TC_Open_Vertex(i);
        TC_Set_Normal(0, 0.1 * i, 1);
        TC_Close_Vertex();
    }
    TC_Close_Geometry();
    TC_Close_Segment();

    std::vector<std::string> trace;
    // The trace is set on the class, not on one record, so it also reaches the records the reader
    // makes for itself. It points at a local vector and must be reset to null before that goes out
    // of scope.
    HTK_Polyhedron_Attributes::set_trace(&trace);
    Capturing_Toolkit reader;
    round_trip(temp_file("normals.tsf"), &reader);
    HTK_Polyhedron_Attributes::set_trace(nullptr);

    // Matches whole entries. The calls per element carry the vertex number, so "Set_Normal 1"
    // counts vertex 1 alone.
    auto count = [&trace](std::string const &call) {
        int n = 0;
        for (std::string const &t : trace)
            n += t == call;
        return n;
    };
    if (GetParam().every_vertex) {
        EXPECT_EQ(count("MSet_Vertex_Normals"), 1);
        for (std::string const &t : trace) {
            // rfind from position 0 can match only at the start, so a result of 0 means the entry
            // begins with this text. One bulk call must replace the calls per vertex, not come on
            // top of them.
            EXPECT_NE(t.rfind("Set_Normal", 0), 0u) << t;
            EXPECT_NE(t.rfind("Open_Vertex", 0), 0u) << t;
        }
    } else {
        EXPECT_EQ(count("MSet_Vertex_Normals"), 0);
        EXPECT_EQ(count("Set_Normal 0"), 1);
        EXPECT_EQ(count("Set_Normal 1"), 1);
        EXPECT_EQ(count("Set_Normal 2"), 0);
        EXPECT_EQ(count("Set_Normal 3"), 1);
    }
    TC_Key copy = first_item("/dst", "shells");
    ASSERT_NE(copy, -1);
    TC_Open_Geometry(copy);
    // Counts the vertices that have a normal. Three shows that vertex 2 was left bare and not
    // filled with a default.
    EXPECT_EQ(TC_Show_Existence("vertex normals"), GetParam().every_vertex ? 4 : 3);
    TC_Close_Geometry();
}

INSTANTIATE_TEST_SUITE_P(Cases, Shell_Normals,
                         ::testing::Values(Apply_Case{"all", true}, Apply_Case{"three", false}),
                         [](auto const &info) { return std::string(info.param.name); });

TEST_F(Polyhedron_Records, EdgeAndMarkerColourIndicesAreSetPerVertex)
{
    TC_Open_Segment("/src");
    TC_Key shell = TC_KInsert_Shell(4, kQuad, 8, kQuadFaces);
    TC_Open_Geometry(shell);
    for (int i = 0; i < 4; ++i) {
        TC_Open_Vertex(i);
        // Edge indices differ per vertex, from 2 to 5, so a value landing on the wrong vertex
        // shows. The marker index is the same for all four, and even then no bulk call is
        // expected.
        TC_Set_Color_By_FIndex("edge", 2 + i);
        TC_Set_Color_By_FIndex("marker", 7);
        TC_Close_Vertex();
    }
    TC_Close_Geometry();
    TC_Close_Segment();

    std::vector<std::string> trace;
    HTK_Polyhedron_Attributes::set_trace(&trace);
    Capturing_Toolkit reader;
    round_trip(temp_file("indices.tsf"), &reader);
    HTK_Polyhedron_Attributes::set_trace(nullptr);

    int edge = 0, marker = 0;
    for (std::string const &t : trace) {
        edge += t == "Set_Color_By_FIndex edge";
        marker += t == "Set_Color_By_FIndex marker";
        // No entry may begin with MSet_, although every vertex has both indices.
        EXPECT_EQ(t.rfind("MSet_", 0), std::string::npos) << t;
    }
    EXPECT_EQ(edge, 4);
    EXPECT_EQ(marker, 4);
    TC_Key copy = first_item("/dst", "shells");
    ASSERT_NE(copy, -1);
    TC_Open_Geometry(copy);
    TC_Open_Vertex(3);
    std::string text = binding::show_text([](char *out) { TC_Show_One_Color("edge", out); });
    TC_Close_Vertex();
    TC_Close_Geometry();
    // Vertex 3 was given 2 + 3 = 5. Only the first two characters are compared, so the check does
    // not depend on what the scene prints after the index.
    EXPECT_EQ(text.substr(0, 2), "#5");
}

TEST_F(Polyhedron_Records, GatheringReadsIndicesAndAnswersNothingWithoutAttributes)
{
    TC_Open_Segment("/src");
    TC_Key plain = TC_KInsert_Shell(4, kQuad, 8, kQuadFaces);
    TC_Key indexed = TC_KInsert_Shell(4, kQuad, 8, kQuadFaces);
    TC_Open_Geometry(indexed);
    TC_Open_Vertex(1);
    TC_Set_Color_By_FIndex("face", 5);
    TC_Close_Vertex();
    TC_Close_Geometry();

    Capturing_Toolkit tk;
    Open_Shell a;
    a.SetKey(plain);
    // The point and face counts are set before gathering, as they tell the record how many
    // elements there are to ask about.
    ASSERT_EQ(a.set_points(4), 0);
    a.SetFaceCount(2);
    EXPECT_EQ(HTK_Polyhedron_Attributes::gather(a, plain, tk), HTK_Polyhedron_Attributes::Gather_Nothing);

    Open_Shell b;
    ASSERT_EQ(b.set_points(4), 0);
    b.SetFaceCount(2);
    // This record was never given a key with SetKey; gather reads from the shell passed to it.
    EXPECT_EQ(HTK_Polyhedron_Attributes::gather(b, indexed, tk), HTK_Polyhedron_Attributes::Gathered);
    ASSERT_NE(b.m_vflags, nullptr);
    // The flag word must hold this one bit and nothing else. The braces turn the enumerator into
    // an unsigned value, so both sides of the comparison have the same type.
    EXPECT_EQ(b.m_vflags[1], unsigned{TK_Polyhedron::Vertex_Face_Index});
    EXPECT_EQ(b.m_vflags[0], 0u);
    // The index is stored as a float, and the array is addressed by vertex number, not packed: the
    // value sits at 1 although the count is 1.
    EXPECT_EQ(b.m_vfindices[1], 5.0f);
    EXPECT_EQ(b.m_vfindexcount, 1);
    TC_Close_Segment();
}

/* Face j of a mesh of 4 columns as the core numbers it. */
struct Numbering_Case {
    char const *name;
    int version;
    char const *option; // system option set first, or null
    int face;
    int expected;
};

class Mesh_Faces : public Scene_Test, public ::testing::WithParamInterface<Numbering_Case> {};

TEST_P(Mesh_Faces, NumberedByVersionAndOption)
{
    Numbering_Case const &c = GetParam();
    // The option is set before the toolkit is made and asked, so the answer already depends on it.
    if (c.option != nullptr)
        TC_Define_System_Options(c.option);
    Versioned_Toolkit tk(c.version);
    // With 4 columns each row has 3 cells of two triangles. In this first row an even face j is
    // numbered j / 2, so 4 gives 2. An odd one gives -(j / 2 + 4 + 1), so 3 gives -(1 + 5) = -6
    // and 5 gives -(2 + 5) = -7. The cases at 1349 and 1350 mark where the option starts to count.
    EXPECT_EQ(HTK_Polyhedron_Attributes::face_identifier(tk, 'M', 4, c.face), c.expected);
    // A shell keeps its plain face number whatever the version and option say.
    EXPECT_EQ(HTK_Polyhedron_Attributes::face_identifier(tk, 'S', 4, c.face), c.face);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mesh_Faces,
    ::testing::Values(Numbering_Case{"legacy_odd", 1300, nullptr, 3, -6},
                      Numbering_Case{"legacy_even", 1300, nullptr, 4, 2},
                      Numbering_Case{"legacy_fifth", 1300, nullptr, 5, -7},
                      Numbering_Case{"legacy_option_on", 1350, "legacy mesh face numbering=on", 3, -6},
                      Numbering_Case{"plain_option_off", 1350, "legacy mesh face numbering=off", 3, 3},
                      Numbering_Case{"old_version_ignores_off", 1349,
                                     "legacy mesh face numbering=off", 3, -6}),
    [](auto const &info) { return std::string(info.param.name); });

TEST_F(Polyhedron_Records, MeshFaceColoursAreSetPerFaceUnderLegacyNumbering)
{
    TC_Open_Segment("/m");
    float grid[24];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) {
            grid[3 * (4 * r + c) + 0] = static_cast<float>(c);
            grid[3 * (4 * r + c) + 1] = static_cast<float>(r);
            grid[3 * (4 * r + c) + 2] = 0.0f;
        }
    HTK_Mesh mesh;
    // The grid size comes first, because the point, flag and colour arrays are sized from it. One
    // row of three cells gives 2 * 1 * 3 = 6 faces.
    ASSERT_EQ(mesh.SetGrid(2, 4), 0);
    std::copy(grid, grid + 24, mesh.GetPoints());
    ASSERT_EQ(mesh.GetFaceCount(), 6);
    ASSERT_EQ(mesh.set_face_flags(), 0);
    ASSERT_EQ(mesh.set_face_colors(), 0);
    // Every face has a colour, still none goes in bulk for a mesh.
    for (int j = 0; j < 6; ++j) {
        mesh.GetFaceFlags()[j] = TK_Polyhedron::Face_Color;
        mesh.GetFaceColors()[3 * j] = 0.1f * j;
        mesh.GetFaceColors()[3 * j + 1] = 0.0f;
        mesh.GetFaceColors()[3 * j + 2] = 1.0f;
    }
    // Marks the record as carrying attributes, so that Execute goes on to apply them after
    // inserting the mesh.
    mesh.SetOptions(TK_Polyhedron::Option_Attributes);
    // Version 1300 is below 1350, so the faces are opened under their legacy numbers.
    Versioned_Toolkit tk(1300);
    std::vector<std::string> trace;
    HTK_Polyhedron_Attributes::set_trace(&trace);
    // The mesh's face colours are counted by the reader; here the count is
    // the record's own.
    ASSERT_EQ(mesh.Execute(tk), TK_Normal);
    HTK_Polyhedron_Attributes::set_trace(nullptr);
    TC_Close_Segment();
    bool opened_minus_six = false;
    for (std::string const &t : trace) {
        EXPECT_EQ(t.rfind("MSet_", 0), std::string::npos) << t;
        // Face 3 of a mesh with 4 columns is opened as -6, the same value the numbering cases
        // expect.
        opened_minus_six |= t == "Open_Face -6";
    }
    EXPECT_TRUE(opened_minus_six);
}

TEST_F(Polyhedron_Records, MeshSizesAndWholeFile)
{
    struct Size_Case {
        int rows, columns, points, faces;
    };
    // A grid has 2 * (rows - 1) * (columns - 1) triangles: 2 * 2 * 3 = 12 for 3 by 4, and none for
    // a single row, which must still be written and read.
    Size_Case const cases[] = {{1, 5, 5, 0}, {2, 2, 4, 2}, {3, 4, 12, 12}};
    TC_Open_Segment("/src");
    std::vector<TC_Key> keys;
    for (Size_Case const &c : cases) {
        std::vector<float> grid;
        for (int i = 0; i < c.rows * c.columns; ++i) {
            grid.push_back(static_cast<float>(i % c.columns));
            grid.push_back(static_cast<float>(i / c.columns));
            // z carries the point's index, so one coordinate is enough to prove the order after
            // reading. Multiples of 0.25 this small are exact in a float, which permits comparing
            // without a tolerance.
            grid.push_back(0.25f * static_cast<float>(i));
        }
        keys.push_back(TC_KInsert_Mesh(c.rows, c.columns, grid.data()));
    }
    Capturing_Toolkit writer;
    for (size_t i = 0; i < keys.size(); ++i) {
        HTK_Mesh mesh;
        ASSERT_EQ(mesh.Interpret(writer, keys[i], 0), TK_Normal);
        EXPECT_EQ(mesh.GetPointCount(), cases[i].points);
        EXPECT_EQ(mesh.GetFaceCount(), cases[i].faces);
        EXPECT_EQ(mesh.GetRows(), cases[i].rows);
    }
    TC_Close_Segment();

    Capturing_Toolkit reader;
    round_trip(temp_file("meshes.tsf"), &reader, TK_Full_Resolution_Vertices);
    int found = 0;
    TC_Begin_Contents_Search("/dst", "meshes");
    TC_Key key = -1;
    char type[64];
    // The meshes may be found in any order: each is checked against its own indices, and the total
    // is compared at the end.
    while (TC_Find_Contents(type, &key)) {
        int32_t rows = 0, columns = 0;
        TC_Show_Mesh_Size(key, &rows, &columns);
        std::vector<float> got(3 * static_cast<size_t>(rows * columns));
        TC_Show_Mesh(key, &rows, &columns, got.data());
        for (size_t i = 0; i < got.size(); i += 3)
            EXPECT_EQ(got[i + 2], 0.25f * static_cast<float>(i / 3));
        ++found;
    }
    TC_End_Contents_Search();
    EXPECT_EQ(found, 3);
}

/* Records whose attribute elements lie beyond the item they apply to. */
TEST_F(Polyhedron_Records, AttributesBeyondTheItemFailTheRecord)
{
    TC_Open_Segment("/x");
    // Uses the first three points and the first triangle of the quad, so vertex 3 does not exist
    // here.
    TC_Key triangle = TC_KInsert_Shell(3, kQuad, 4, kQuadFaces);
    TC_Key quad = TC_KInsert_Shell(4, kQuad, 8, kQuadFaces);

    {
        // Four vertices of normals for a shell of three.
        Capturing_Toolkit tk;
        Open_Shell record;
        ASSERT_EQ(record.set_points(4), 0);
        ASSERT_EQ(record.set_vertex_flags(), 0);
        ASSERT_EQ(record.set_vertex_normals(), 0);
        for (int i = 0; i < 4; ++i) {
            record.m_vflags[i] = TK_Polyhedron::Vertex_Normal;
            record.m_normals[3 * i] = 0;
            record.m_normals[3 * i + 1] = 0;
            record.m_normals[3 * i + 2] = 1;
        }
        record.m_normalcount = 3; // not all: one at a time
        record.SetKey(triangle);
        EXPECT_EQ(HTK_Polyhedron_Attributes::apply(record, tk), TK_Error);
        EXPECT_TRUE(tk.reported(tk_msg::kVertexOutOfRange));
        TC_Open_Geometry(triangle);
        // Vertices 0 to 2 do exist, yet they may not keep a normal either: a record that fails
        // must leave the shell as it was.
        EXPECT_EQ(TC_Show_Existence("vertex normals"), 0);
        TC_Close_Geometry();
    }
    {
        // Colours for five faces of a shell of two.
        Capturing_Toolkit tk;
        Open_Shell record;
        ASSERT_EQ(record.set_points(4), 0);
        record.SetFaceCount(5);
        ASSERT_EQ(record.set_face_flags(), 0);
        ASSERT_EQ(record.set_face_colors(), 0);
        for (int j = 0; j < 5; ++j) {
            record.m_fflags[j] = TK_Polyhedron::Face_Color;
            record.m_fcolors[3 * j] = record.m_fcolors[3 * j + 1] = record.m_fcolors[3 * j + 2] = 0.5f;
        }
        // Four colours for five faces is again short of the full number, which leads to the calls
        // per face, where the range matters.
        record.m_fcolorcount = 4;
        record.SetKey(quad);
        EXPECT_EQ(HTK_Polyhedron_Attributes::apply(record, tk), TK_Error);
        EXPECT_TRUE(tk.reported(tk_msg::kFaceOutOfRange));
        TC_Open_Geometry(quad);
        // Faces 0 and 1 are within the shell, but must stay without a colour as well.
        EXPECT_EQ(TC_Show_Existence("face colors"), 0);
        TC_Close_Geometry();
    }
    {
        // A level of detail beyond 7 is refused before anything opens.
        Capturing_Toolkit tk;
        Open_Shell record;
        record.SetLevel(9);
        record.SetKey(quad);
        // Comparing the depth before and after shows that the refused record left no segment or
        // geometry open.
        int depth = open_segments();
        EXPECT_EQ(record.Execute(tk), TK_Error);
        EXPECT_TRUE(tk.reported(tk_msg::kShellLevel));
        EXPECT_EQ(open_segments(), depth);
    }
    TC_Close_Segment();
}

/* A second shell equal to the first up to a rotation and translation is
 * written as a Repeat_Object record; one point moved beyond the tolerance
 * writes it in full. */
struct Repeat_Case {
    char const *name;
    float nudge; // added to one coordinate of the copy
    int repeats;
};

class Repeated_Shells : public Scene_Test, public ::testing::WithParamInterface<Repeat_Case> {};

TEST_P(Repeated_Shells, RigidCopyBecomesARepeatObject)
{
    std::vector<float> first = irregular_points();
    std::vector<int32_t> faces = irregular_faces();
    // A quarter turn about z and a shift.
    std::vector<float> second(first.size());
    // Maps (x, y, z) to (5 - y, x - 2, z + 1), so point 0 goes from (1, 0, 0) to (5, -1, 1). The
    // results are rounded to floats, so the match has to allow a small tolerance even for the
    // rigid case.
    for (size_t i = 0; i < first.size(); i += 3) {
        second[i] = -first[i + 1] + 5.0f;
        second[i + 1] = first[i] - 2.0f;
        second[i + 2] = first[i + 2] + 1.0f;
    }
    // Moves y of point 7 alone. The face lists stay equal, so the difference must be found in the
    // points.
    second[3 * 7 + 1] += GetParam().nudge;
    TC_Open_Segment("/src");
    TC_KInsert_Shell(12, first.data(), static_cast<int32_t>(faces.size()), faces.data());
    TC_KInsert_Shell(12, second.data(), static_cast<int32_t>(faces.size()), faces.data());
    TC_Close_Segment();

    int repeats = 0;
    HStreamFileToolkit reader;
    // The handler goes in before reading starts, in place of the reader's own for this opcode. A
    // count of 1 means the second shell was written as a reference to the first.
    reader.SetOpcodeHandler('&', new Counting_Instance(&repeats));
    round_trip(temp_file("repeat.tsf"), &reader);
    EXPECT_EQ(repeats, GetParam().repeats);
}

INSTANTIATE_TEST_SUITE_P(Cases, Repeated_Shells,
                         ::testing::Values(Repeat_Case{"rigid", 0.0f, 1},
                                           Repeat_Case{"moved_point", 0.01f, 0}),
                         [](auto const &info) { return std::string(info.param.name); });

/* The first pass writes a shell in full only for a single-item write
 * without a dictionary; otherwise an empty stand-in, queued for a revisit. */
struct First_Pass_Case {
    char const *name;
    int write_flags;
    int target;
    bool in_full;
    bool placeholder_bits;
};

class First_Pass : public Scene_Test, public ::testing::WithParamInterface<First_Pass_Case> {};

TEST_P(First_Pass, FullOrPlaceholder)
{
    First_Pass_Case const &c = GetParam();
    TC_Open_Segment("/src");
    TC_Key shell = TC_KInsert_Shell(4, kQuad, 8, kQuadFaces);
    Capturing_Toolkit tk;
    tk.SetWriteFlags(c.write_flags);
    tk.SetTargetVersion(c.target);
    Open_Shell record;
    EXPECT_EQ(record.Interpret(tk, shell, 0), TK_Normal);
    TC_Close_Segment();
    EXPECT_EQ(record.GetPointCount(), c.in_full ? 4 : 0);
    EXPECT_EQ(record.GetFaceListLength() > 0, c.in_full);
    EXPECT_EQ((record.m_options2 & TK_Polyhedron::Word_Placeholder) != 0, c.placeholder_bits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, First_Pass,
    ::testing::Values(
        First_Pass_Case{"single_item", TK_No_Dictionary_Record | TK_Single_Item_Write, 1450, true, false},
        First_Pass_Case{"with_dictionary",
                        TK_No_Dictionary_Record | TK_Single_Item_Write | TK_Generate_Dictionary, 1450, false,
                        true},
        First_Pass_Case{"defaults", 0, 1450, false, true},
        First_Pass_Case{"defaults_652", 0, 652, false, true},
        First_Pass_Case{"defaults_651", 0, 651, false, false}),
    [](auto const &info) { return std::string(info.param.name); });

TEST_F(Polyhedron_Records, BoxPlaceholderNeedsTheReadFlag)
{
    // The braces make the enumerator an int, as the list needs elements of one type.
    for (int flags : {0, int{TK_Flag_Scene_Option}}) {
        SCOPED_TRACE(flags);
        // Starts the second pass from an empty scene, so the level made under one flag value
        // cannot be seen under the other. The segment has to be opened again after it.
        TC_Reset_System();
        TC_Open_Segment("/dst");
        TC_Key shell = TC_KInsert_Shell(4, kQuad, 8, kQuadFaces);
        Capturing_Toolkit tk;
        tk.SetReadFlags(flags);
        Open_Shell record;
        record.SetKey(shell);
        record.SetLevel(2);
        // The record then stands for a box alone: neither points nor faces are set, just the
        // minimum and maximum corner.
        record.m_options = TK_Polyhedron::Option_Bounding_Only;
        float const box[6] = {0, 0, 0, 2, 3, 4};
        std::copy(box, box + 6, record.m_bbox);
        EXPECT_EQ(record.Execute(tk), TK_Normal);
        // One key is expected with either flag value, so ignoring the box does not change the
        // number of keys.
        EXPECT_EQ(tk.GetLastKeyCount(), 1);
        std::string type = binding::show_text([shell](char *out) { TC_Show_LOD_Type(shell, 2, out); });
        if (flags == 0) {
            // Without the flag the record still succeeds, but level 2 must not come into being.
            EXPECT_EQ(type, "invalid");
        } else {
            EXPECT_EQ(type, "shell");
            TC_Open_Geometry(shell);
            TC_Open_LOD(2);
            // With the level open, "." means its contents, so this finds the box and not the shell
            // that owns the level.
            TC_Key inner = first_item(".", "shells");
            TC_Close_LOD();
            TC_Close_Geometry();
            ASSERT_NE(inner, -1);
            Shell_Data d = show_shell(inner);
            // Eight corners of three coordinates. Corner 7 starts at 3 * 7 = 21, so entries 21 and
            // 23 are its x and z.
            EXPECT_EQ(d.points.size(), 24u);
            EXPECT_EQ(d.points[21], 2.0f); // corner 7 is the maximum
            EXPECT_EQ(d.points[23], 4.0f);
        }
        TC_Close_Segment();
    }
}

/* Meshes take part in instancing too, but never with 9 points or fewer. */
struct Mesh_Repeat_Case {
    char const *name;
    int rows, columns;
    int repeats;
};

class Repeated_Meshes : public Scene_Test, public ::testing::WithParamInterface<Mesh_Repeat_Case> {};

TEST_P(Repeated_Meshes, RigidCopyOfALargeEnoughMesh)
{
    Mesh_Repeat_Case const &c = GetParam();
    std::vector<float> first, second;
    for (int i = 0; i < c.rows * c.columns; ++i) {
        float x = static_cast<float>(i % c.columns), y = static_cast<float>(i / c.columns);
        // The unequal coefficients bend the patch differently along x and y, so it is not flat.
        // With 4 columns, i = 5 gives (1, 1, 0.2), and its copy below is (4, -1, 1.8).
        float z = 0.3f * x * x - 0.2f * y * y + 0.1f * x * y;
        first.insert(first.end(), {x, y, z});
        // A half turn about x and a shift.
        second.insert(second.end(), {x + 3.0f, -y, -z + 2.0f});
    }
    TC_Open_Segment("/src");
    TC_KInsert_Mesh(c.rows, c.columns, first.data());
    TC_KInsert_Mesh(c.rows, c.columns, second.data());
    TC_Close_Segment();
    int repeats = 0;
    HStreamFileToolkit reader;
    reader.SetOpcodeHandler('&', new Counting_Instance(&repeats));
    round_trip(temp_file("mesh_repeat.tsf"), &reader);
    // Both sizes hold a rigid copy, so the result turns on the point count alone: 3 by 4 has 12
    // points and repeats, 3 by 3 has exactly 9 and does not.
    EXPECT_EQ(repeats, c.repeats);
}

INSTANTIATE_TEST_SUITE_P(Cases, Repeated_Meshes,
                         ::testing::Values(Mesh_Repeat_Case{"three_by_four", 3, 4, 1},
                                           Mesh_Repeat_Case{"three_by_three", 3, 3, 0}),
                         [](auto const &info) { return std::string(info.param.name); });

/* Edges derived from triangle strips that are not edges of the shell's own
 * polygons (the diagonal of a quadrilateral) get no attributes. */
TEST_F(Polyhedron_Records, StripEdgesThatAreNoPolygonEdgesAreSkipped)
{
    TC_Open_Segment("/src");
    // One face of four corners: cutting it into triangles needs a diagonal, which the shell itself
    // does not have as an edge.
    int32_t const quad_face[] = {4, 0, 1, 2, 3};
    TC_Key shell = TC_KInsert_Shell(4, kQuad, 5, quad_face);
    TC_Open_Geometry(shell);
    TC_Open_Edge(0, 1);
    TC_Set_Visibility("off");
    TC_Close_Edge();
    TC_Close_Geometry();
    Capturing_Toolkit tk;
    Open_Shell record;
    // The variant -2 gives a record with triangle strips here; the check of its options below
    // makes sure of that before the edges are examined.
    ASSERT_EQ(record.Interpret(tk, shell, -2), TK_Normal);
    TC_Close_Segment();
    ASSERT_NE(record.GetOptions() & TK_Polyhedron::Option_Tristrips, 0);
    ASSERT_NE(record.m_eflags, nullptr);
    int skipped = 0, hidden = 0;
    for (int e = 0; e < record.m_edgecount; ++e) {
        int a = record.m_edge_list[2 * e], b = record.m_edge_list[2 * e + 1];
        // The polygon's edges 0-1, 1-2, 2-3 and 3-0 have the odd sums 1, 3, 5 and 3, the diagonals
        // the even sums 2 and 4. The test thus holds whichever diagonal the strips use.
        bool diagonal = (a + b) % 2 == 0; // 0-2 or 1-3
        // Bit 0x8000 marks an edge to be skipped. It must stand alone in the word, since a skipped
        // edge has no attributes.
        if (record.m_eflags[e] & 0x8000) {
            ++skipped;
            EXPECT_EQ(record.m_eflags[e], 0x8000u) << a << '-' << b;
        }
        if (diagonal) {
            EXPECT_NE(record.m_eflags[e] & 0x8000, 0u) << a << '-' << b;
        }
        if (record.m_eflags[e] & TK_Polyhedron::Edge_Visibility) {
            ++hidden;
            // The ends may be listed in either order, so 1-0 is accepted as well as 0-1.
            EXPECT_EQ(std::min(a, b), 0);
            EXPECT_EQ(std::max(a, b), 1);
        }
    }
    EXPECT_GE(skipped, 1);
    // Visibility was set on one edge, so exactly one entry may carry the flag.
    EXPECT_EQ(hidden, 1);
}

/* A shell's level of detail and a colour set on the shell itself travel
 * with it: the level in a revisit pass, the colour as an attribute record
 * of the shell. */
TEST_F(Polyhedron_Records, LevelsAndOwnAttributesReadBack)
{
    TC_Open_Segment("/src");
    TC_Key shell = TC_KInsert_Shell(4, kQuad, 8, kQuadFaces);
    TC_Open_Geometry(shell);
    TC_Set_Color("faces=red");
    // The level is opened inside the shell's geometry, so the tetrahedron becomes level 1 of the
    // shell and not an item of /src. The closing calls follow in reverse order.
    TC_Open_LOD(1);
    float const tetra[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t const tetra_faces[] = {3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3};
    TC_Insert_Shell(4, tetra, 16, tetra_faces);
    TC_Close_LOD();
    TC_Close_Geometry();
    TC_Close_Segment();

    Capturing_Toolkit reader;
    // Without strips the face lists come back as they were inserted, which the exact comparisons
    // of both the shell and its level need.
    round_trip(temp_file("levels.tsf"), &reader, TK_Full_Resolution_Vertices | TK_Disable_Tristrips);
    EXPECT_TRUE(reader.messages.empty());
    TC_Key copy = first_item("/dst", "shells");
    ASSERT_NE(copy, -1);
    EXPECT_EQ(show_shell(copy).faces, std::vector<int32_t>(kQuadFaces, kQuadFaces + 8));
    std::string type = binding::show_text([copy](char *out) { TC_Show_LOD_Type(copy, 1, out); });
    EXPECT_EQ(type, "shell");
    TC_Open_Geometry(copy);
    // The colour is read while the copy is open but its level is not, so it is the shell's own.
    std::string color = binding::show_text([](char *out) { TC_Show_Color(out); });
    TC_Open_LOD(1);
    TC_Key level = first_item(".", "shells");
    TC_Close_LOD();
    TC_Close_Geometry();
    EXPECT_NE(color.find("face"), std::string::npos) << color;
    // The name red comes back as components, so the test looks for those and not for the word.
    EXPECT_NE(color.find("R=1 G=0 B=0"), std::string::npos) << color;
    ASSERT_NE(level, -1);
    Shell_Data d = show_shell(level);
    EXPECT_EQ(d.faces, std::vector<int32_t>(tetra_faces, tetra_faces + 16));
    EXPECT_EQ(d.points, std::vector<float>(tetra, tetra + 12));
}

TEST_F(Polyhedron_Records, PolylineSetInsertsLinesAndPolylinesInOrder)
{
    float const points[] = {0, 0, 0, 1, 0, 0,                                 // line
                            0, 1, 0, 1, 1, 0, 2, 1, 0, 3, 1, 0, 4, 1, 0,      // polyline
                            0, 2, 0, 0, 3, 0};                                // line
    HTK_PolyPolypoint set;
    // Both arrays are sized before they are filled. The lengths must use up the points: 2 + 5 + 2
    // = 9.
    ASSERT_EQ(set.set_points(9), 0);
    ASSERT_EQ(set.set_lengths(3), 0);
    std::copy(points, points + 27, set.GetPoints());
    set.GetLengths()[0] = 2;
    set.GetLengths()[1] = 5;
    set.GetLengths()[2] = 2;
    Capturing_Toolkit tk;
    TC_Open_Segment("/lines");
    ASSERT_EQ(set.Execute(tk), TK_Normal);
    TC_Close_Segment();
    ASSERT_EQ(tk.GetLastKeyCount(), 3);
    // A run of two points becomes a line, a longer one a polyline.
    char const *const types[] = {"line", "polyline", "line"};
    for (int i = 0; i < 3; ++i) {
        // The record and the toolkit must list the new keys in the same order, that of the runs.
        EXPECT_EQ(tk.GetLastKeys()[i], set.GetKeys()[i]);
        EXPECT_EQ(binding::show_key_type(tk.GetLastKeys()[i]), types[i]) << i;
    }
    int32_t count = 0;
    TC_Show_Polyline_Count(tk.GetLastKeys()[1], &count);
    EXPECT_EQ(count, 5);
    float a[3], b[3];
    // The third run starts after 2 + 5 = 7 points, at (0, 2, 0), and ends at (0, 3, 0). A wrong
    // offset would show in these y values.
    TC_Show_Line(tk.GetLastKeys()[2], a, a + 1, a + 2, b, b + 1, b + 2);
    EXPECT_EQ(a[1], 2.0f);
    EXPECT_EQ(b[1], 3.0f);
}

TEST_F(Polyhedron_Records, PolylineSetLeavesKeyedItemsOut)
{
    TC_Open_Segment("/lines");
    TC_Key l1 = TC_KInsert_Line(0, 0, 0, 1, 0, 0);
    float const poly[] = {0, 1, 0, 1, 1, 0, 2, 1, 0};
    TC_Key keyed = TC_KInsert_Polyline(3, poly);
    // A key given by the user could not be kept if the polyline were merged into a set, so this
    // item has to be left out.
    TC_Renumber_Key(keyed, 77, "local");
    TC_Key l2 = TC_KInsert_Line(0, 2, 0, 1, 2, 0);
    Capturing_Toolkit tk;
    HTK_PolyPolypoint set;
    // No single item is named here: with key -1 the set collects from the open segment, which
    // therefore stays open until after the call.
    ASSERT_EQ(set.Interpret(tk, -1, 0), TK_Normal);
    TC_Close_Segment();
    // Two lines of two points each. With the polyline included it would be three items and 7
    // points.
    EXPECT_EQ(set.GetPrimitiveCount(), 2);
    EXPECT_EQ(set.GetPointCount(), 4);
    ASSERT_EQ(tk.GetLastKeyCount(), 2);
    // The order in which the segment hands out its items is left open, so either order of the two
    // lines passes.
    EXPECT_TRUE((tk.GetLastKeys()[0] == l1 && tk.GetLastKeys()[1] == l2) ||
                (tk.GetLastKeys()[0] == l2 && tk.GetLastKeys()[1] == l1));
}

} // namespace
