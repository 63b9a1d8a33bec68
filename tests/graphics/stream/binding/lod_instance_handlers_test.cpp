// Levels of detail replayed from a stream and gathered from the scene, and
// repeated shells and meshes: the transformed copy, its face count and
// face addressing, and the attributes carried onto it.
#include <cmath>
#include <string>
#include <vector>

#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/lod_instance_handlers.h"
#include "graphics/stream/point_records.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

/* A marker record that inserts its marker when executed and reads the
 * marker back when interpreted: an item kind the levels can carry. */
class Scene_Marker : public TK_Point {
public:
    // The opcode 'X' is the one Marker_Toolkit registers its handler under, so a marker written
    // from a level comes back as this class when the stream is read.
    Scene_Marker() : TK_Point('X') {}
    TK_Status Execute(BStreamFileToolkit &tk) override
    {
        float const *p = GetPoint();
        // The new marker's key becomes the toolkit's last key, the same channel through which the
        // repeat tests below fetch their copies.
        tk.SetLastKey(TC_KInsert_Marker(p[0], p[1], p[2]));
        return TK_Normal;
    }
    TK_Status Interpret(BStreamFileToolkit &, ID_Key key, int variant) override
    {
        float x = 0, y = 0, z = 0;
        TC_Show_Marker(key, &x, &y, &z);
        SetPoint(x, y, z);
        // Kept so that a test can see which variant the level record passes down to its items.
        seen_variant = variant;
        return TK_Normal;
    }
    using TK_Point::Interpret;
    // A clone starts blank: neither the point nor seen_variant is carried over, so its values have
    // to come from a later read or Interpret.
    TK_Status Clone(BStreamFileToolkit &, BBaseOpcodeHandler **handler) const override
    {
        *handler = new Scene_Marker();
        return TK_Normal;
    }
    int seen_variant = 0;
};

/* A scene toolkit whose markers are Scene_Markers. */
class Marker_Toolkit : public Capturing_Toolkit {
public:
    Marker_Toolkit() { SetOpcodeHandler('X', new Scene_Marker()); }
};

// The tests hand the returned pointer straight to TK_LOD::AddObject and do not delete it
// afterwards.
Scene_Marker *marker_at(float x)
{
    Scene_Marker *m = new Scene_Marker();
    m->SetPoint(x, 0, 0);
    return m;
}

// Counts the geometry directly in one level of a segment; "." keeps the search at the level that
// is open. The search, the level and the segment are closed in the reverse order of opening, so
// the caller's open segment is unchanged.
int32_t geometry_count_of_level(char const *segment, int level)
{
    int32_t count = 0;
    TC_Open_Segment(segment);
    TC_Open_LOD(level);
    TC_Begin_Contents_Search(".", "geometry");
    TC_Show_Contents_Count(&count);
    TC_End_Contents_Search();
    TC_Close_LOD();
    TC_Close_Segment();
    return count;
}

class LodRecords : public Scene_Test {};

TEST_F(LodRecords, AnEmptyMiddleLevelIsReplayedWithoutItems)
{
    TK_LOD lod;
    ASSERT_TRUE(lod.AddObject(1, marker_at(1)));
    ASSERT_TRUE(lod.AddObject(3, marker_at(3)));
    ASSERT_TRUE(lod.AddObject(3, marker_at(4)));
    std::vector<char> bytes = stream_of({{&lod}});

    Marker_Toolkit tk;
    ASSERT_EQ(read_into("/scene", bytes, tk), TK_Complete);
    EXPECT_EQ(geometry_count_of_level("/scene", 1), 1);
    EXPECT_EQ(geometry_count_of_level("/scene", 2), 0);
    EXPECT_EQ(geometry_count_of_level("/scene", 3), 2);
    // Levels 4 and 0 are probed as well, so an item replayed one level too far, or into level 0,
    // would show up.
    EXPECT_EQ(geometry_count_of_level("/scene", 4), 0);
    EXPECT_EQ(geometry_count_of_level("/scene", 0), 0);
}

TEST_F(LodRecords, LevelsOutsideOneToSevenFailTheRecordAndInsertNothing)
{
    // One value below the range and two above it; 1 and 7 are the ends that still count as levels.
    for (int level : {0, 8, 9}) {
        // Each pass needs an empty scene, since the counts below must be 0 for this record alone.
        TC_Reset_System();
        TK_LOD lod;
        // A good item in level 1 comes first, so the zero counts show that one bad level rejects
        // the whole record and not just its own items.
        ASSERT_TRUE(lod.AddObject(1, marker_at(1)));
        // Adding the item succeeds even for a bad level; the range error appears when the stream
        // is read.
        ASSERT_TRUE(lod.AddObject(level, marker_at(2)));
        std::vector<char> bytes = stream_of({{&lod}});

        Marker_Toolkit tk;
        EXPECT_EQ(read_into("/scene", bytes, tk), TK_Error) << level;
        EXPECT_TRUE(tk.reported(tk_msg::kLodLevelRange)) << level;
        for (int shown = 0; shown <= 8; ++shown)
            EXPECT_EQ(geometry_count_of_level("/scene", shown), 0) << level << " shown at " << shown;
    }
}

TEST_F(LodRecords, InterpretGathersLevelsOneToSevenAndWritesThemBack)
{
    TC_Open_Segment("/scene");
    TC_Insert_Marker(9, 0, 0); // the segment itself is no level
    TC_Open_LOD(1);
    TC_Insert_Marker(1, 0, 0);
    TC_Insert_Marker(2, 0, 0);
    TC_Close_LOD();
    TC_Open_LOD(4);
    TC_Insert_Marker(4, 0, 0);
    TC_Close_LOD();
    Marker_Toolkit tk;
    HTK_LOD lod;
    // The key is -1 and /scene is still open: the levels are gathered from the open segment, so it
    // may be closed only after this call.
    ASSERT_EQ(lod.Interpret(tk, -1, 0), TK_Normal);
    TC_Close_Segment();
    EXPECT_EQ(lod.GetHighestLevel(), 4);
    EXPECT_EQ(lod.GetLevelCount(0), 0);
    ASSERT_EQ(lod.GetLevelCount(1), 2);
    EXPECT_EQ(lod.GetLevelCount(2), 0);
    ASSERT_EQ(lod.GetLevelCount(4), 1);
    // The cast relies on Marker_Toolkit's handler for 'X', through which the level's marker is
    // gathered as a Scene_Marker.
    auto *item = static_cast<Scene_Marker *>(lod.GetLevelObjects(4)[0]);
    EXPECT_FLOAT_EQ(item->GetPoint()[0], 4.0f);
    // The record itself is interpreted with variant 0, but passes -2 on to the item it gathers.
    EXPECT_EQ(item->seen_variant, -2);

    // The gathered record is streamed as it stands, which shows that Interpret leaves it complete
    // enough to write without further setup.
    std::vector<char> bytes = stream_of({{&lod}});
    Marker_Toolkit reader;
    ASSERT_EQ(read_into("/copy", bytes, reader), TK_Complete);
    EXPECT_EQ(geometry_count_of_level("/copy", 1), 2);
    EXPECT_EQ(geometry_count_of_level("/copy", 4), 1);
    EXPECT_EQ(geometry_count_of_level("/copy", 0), 0);
}

/* ---- repeats ------------------------------------------------------------------------------- */

class InstanceRecords : public Scene_Test {};

/* Row-vector matrix: a quarter turn about x (y to z, z to -y), then a
 * move by (10, 20, 30). */
float const kTurnAndMove[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 10, 20, 30, 1};

TEST_F(InstanceRecords, MeshFacesAreCountedAndAddressedAsTheCoreNumbersThem)
{
    // With 4 columns the third cell of the first row has the corner points 2, 3, 6 and 7. Face 4,
    // even, is named by the cell's first point, 2; face 5, odd, by the negated opposite corner, 2
    // + 4 + 1 = 7.
    EXPECT_EQ(HTK_Instance::mesh_face_identifier(5, 4), -7);
    EXPECT_EQ(HTK_Instance::mesh_face_identifier(4, 4), 2);
    EXPECT_EQ(HTK_Instance::mesh_face_identifier(0, 4), 0);
    // A negative count opens a hole in the face before it, so the second group adds no face.
    int const holes[] = {3, 0, 1, 2, -3, 3, 4, 5};
    EXPECT_EQ(HTK_Instance::count_faces(8, holes), 1);
    int const two[] = {3, 0, 1, 2, 3, 2, 1, 3};
    EXPECT_EQ(HTK_Instance::count_faces(8, two), 2);
    // The second face claims five points but the list ends after one, so the count stops at the
    // first face.
    int const cut[] = {3, 0, 1, 2, 5, 1};
    EXPECT_EQ(HTK_Instance::count_faces(6, cut), 1);
}

TEST_F(InstanceRecords, AMeshIsCopiedTransformedWithItsFaceColours)
{
    // Three rows of four points in the plane z = 0, row by row: point (c, r, 0) has the index 4 *
    // r + c.
    std::vector<float> points;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            points.insert(points.end(), {float(c), float(r), 0});
    TC_Open_Segment("/scene");
    TC_Key mesh = TC_KInsert_Mesh(3, 4, points.data());
    ASSERT_NE(mesh, -1);
    TC_Open_Geometry(mesh);
    // Faces -7 and 2 are the two triangles of one cell. Different colours on them would expose a
    // copy that mixes up the odd and even faces.
    TC_Open_Face(-7);
    TC_Set_Color("red");
    TC_Close_Face();
    TC_Open_Face(2);
    TC_Set_Color("blue");
    TC_Close_Face();
    // The colours are read back instead of compared with "red" and "blue", because the core may
    // print a colour in another form than it was set in.
    std::vector<char> text(256, '\0');
    TC_Open_Face(-7);
    TC_Show_Color(text.data());
    std::string const red = text.data();
    TC_Close_Face();
    TC_Open_Face(2);
    TC_Show_Color(text.data());
    std::string const blue = text.data();
    TC_Close_Face();
    TC_Close_Geometry();
    ASSERT_NE(red, blue);

    Capturing_Toolkit tk;
    tk.AddIndexKeyPair(0, mesh);
    HTK_Instance repeat;
    // In order: source index, source level, target index with -1 for no target, target level,
    // options and matrix.
    repeat.SetFields(0, 0, -1, 0, 0, kTurnAndMove);
    // Executed while /scene is open, since without a target the copy goes into the open segment.
    ASSERT_EQ(repeat.Execute(tk), TK_Normal);
    TC_Close_Segment();
    ID_Key copy = -1;
    ASSERT_EQ(tk.GetLastKey(copy), TK_Normal);
    ASSERT_NE(copy, mesh);

    // Point 5 is row 1, column 1, so (1, 1, 0) turns to (1, 0, 1) and moves to (11, 20, 31). The
    // buffer of 36 floats holds 12 points of three coordinates.
    int32_t rows = 0, columns = 0;
    std::vector<float> shown(36);
    TC_Show_Mesh(copy, &rows, &columns, shown.data());
    EXPECT_EQ(rows * columns, 12);
    // Point (c, r, 0) goes to (c + 10, 20, r + 30).
    EXPECT_FLOAT_EQ(shown[3 * 5 + 0], 11.0f);
    EXPECT_FLOAT_EQ(shown[3 * 5 + 1], 20.0f);
    EXPECT_FLOAT_EQ(shown[3 * 5 + 2], 31.0f);

    TC_Open_Geometry(copy);
    TC_Open_Face(-7);
    TC_Show_Color(text.data());
    std::string odd = text.data();
    TC_Close_Face();
    TC_Open_Face(2);
    TC_Show_Color(text.data());
    std::string even = text.data();
    TC_Close_Face();
    TC_Close_Geometry();
    EXPECT_EQ(odd, red);
    EXPECT_EQ(even, blue);
}

TC_Key insert_holed_shell()
{
    // Points 0 to 2 are the outer triangle and points 3 to 5 a smaller triangle inside it, which
    // the -3 in the face list makes a hole. The shell therefore has one face, number 0.
    float const points[] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 1, 1, 0, 2, 1, 0, 1, 2, 0};
    int32_t const faces[] = {3, 0, 1, 2, -3, 3, 4, 5};
    return TC_KInsert_Shell(6, points, 8, faces);
}

TEST_F(InstanceRecords, AShellCopyKeepsItsHoleAndCarriesNormalsAndParameters)
{
    TC_Open_Segment("/scene");
    TC_Key shell = insert_holed_shell();
    ASSERT_NE(shell, -1);
    float const uv[2] = {0.25f, 0.75f};
    TC_Open_Geometry(shell);
    // The hole's points get normals and parameters too; vertex 4, checked on the copy, is one of
    // them.
    for (int v = 0; v < 6; ++v) {
        TC_Open_Vertex(v);
        TC_Set_Normal(0, 0, 1);
        TC_Set_Parameter(2, uv);
        TC_Close_Vertex();
    }
    TC_Open_Face(0);
    TC_Set_Color("green");
    TC_Close_Face();
    std::vector<char> source_color(256, '\0');
    TC_Open_Face(0);
    TC_Show_Color(source_color.data());
    TC_Close_Face();
    TC_Close_Geometry();

    Capturing_Toolkit tk;
    tk.AddIndexKeyPair(0, shell);
    HTK_Instance repeat;
    repeat.SetFields(0, 0, -1, 0, 0, kTurnAndMove);
    ASSERT_EQ(repeat.Execute(tk), TK_Normal);
    TC_Close_Segment();
    ID_Key copy = -1;
    ASSERT_EQ(tk.GetLastKey(copy), TK_Normal);

    int32_t point_count = 0, length = 0;
    TC_Show_Shell_Size(copy, &point_count, &length);
    // Six points and eight list entries are the source's own sizes, so the four entries of the
    // hole were not dropped.
    EXPECT_EQ(point_count, 6);
    EXPECT_EQ(length, 8);

    TC_Open_Geometry(copy);
    TC_Open_Vertex(4);
    float x = 0, y = 0, z = 0;
    TC_Show_Normal(&x, &y, &z);
    // Parameters travel with the count the source shows: two values, not
    // three.
    int32_t count = 0;
    TC_Show_Parameter_Size(&count);
    float shown[8] = {};
    TC_Show_Parameter(&count, shown);
    TC_Close_Vertex();
    std::vector<char> text(256, '\0');
    TC_Open_Face(0);
    TC_Show_Color(text.data());
    TC_Close_Face();
    TC_Close_Geometry();
    EXPECT_NEAR(x, 0.0f, 1e-5f);
    // The turn takes the source normal (0, 0, 1) to (0, -1, 0); the absolute value accepts either
    // direction along y.
    EXPECT_NEAR(std::fabs(y), 1.0f, 1e-5f);
    EXPECT_NEAR(z, 0.0f, 1e-5f);
    EXPECT_EQ(count, 2);
    EXPECT_FLOAT_EQ(shown[0], 0.25f);
    EXPECT_FLOAT_EQ(shown[1], 0.75f);
    EXPECT_STREQ(text.data(), source_color.data());
    EXPECT_STRNE(text.data(), "");
}

TEST_F(InstanceRecords, ASourceLevelIsCopiedWithoutAttributes)
{
    TC_Open_Segment("/scene");
    TC_Key shell = insert_holed_shell();
    TC_Open_Geometry(shell);
    TC_Open_Vertex(0);
    // A normal on the full shell, so that its absence on the copy proves something.
    TC_Set_Normal(0, 0, 1);
    TC_Close_Vertex();
    TC_Open_LOD(1);
    float const coarse[] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    int32_t const one[] = {3, 0, 1, 2};
    TC_Insert_Shell(3, coarse, 4, one);
    TC_Close_LOD();
    TC_Close_Geometry();

    Capturing_Toolkit tk;
    tk.AddIndexKeyPair(0, shell);
    HTK_Instance repeat;
    // Source level 1 selects the coarse shell stored inside the source. Its 3 points and 4 list
    // entries tell it apart from the full shell's 6 and 8.
    repeat.SetFields(0, 1, -1, 0, 0, kTurnAndMove);
    ASSERT_EQ(repeat.Execute(tk), TK_Normal);
    TC_Close_Segment();
    ID_Key copy = -1;
    ASSERT_EQ(tk.GetLastKey(copy), TK_Normal);
    int32_t points = 0, length = 0;
    TC_Show_Shell_Size(copy, &points, &length);
    EXPECT_EQ(points, 3);
    EXPECT_EQ(length, 4);
    TC_Open_Geometry(copy);
    EXPECT_EQ(TC_Show_Existence("vertex normals"), 0);
    TC_Close_Geometry();
}

TEST_F(InstanceRecords, StripsAndATargetLevelAreServed)
{
    TC_Open_Segment("/scene");
    float const points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // Two triangles sharing the edge from point 1 to point 2, which can be joined into one strip.
    int32_t const faces[] = {3, 0, 1, 2, 3, 1, 3, 2};
    TC_Key shell = TC_KInsert_Shell(4, points, 8, faces);
    // A list length of 4 takes just the first triangle, so the target differs from the source.
    TC_Key target = TC_KInsert_Shell(4, points, 4, faces);
    Capturing_Toolkit tk;
    tk.AddIndexKeyPair(0, shell);
    tk.AddIndexKeyPair(1, target);

    // Options bit 0: the source is copied as triangle strips.
    HTK_Instance strips;
    strips.SetFields(0, 0, -1, 0, 1, kTurnAndMove);
    ASSERT_EQ(strips.Execute(tk), TK_Normal);
    ID_Key copy = -1;
    ASSERT_EQ(tk.GetLastKey(copy), TK_Normal);
    int32_t count = 0, length = 0;
    TC_Show_Shell_Size(copy, &count, &length);
    EXPECT_EQ(count, 4);
    // One element more than needed keeps the vector from being empty if the core reports a length
    // of 0.
    std::vector<int32_t> list(static_cast<size_t>(length) + 1);
    std::vector<float> shown(12);
    TC_Show_Shell(copy, &count, shown.data(), &length, list.data());
    EXPECT_EQ(HTK_Instance::count_faces(length, list.data()), 2);
    // Point 3 is (1, 1, 0), which the matrix takes to (11, 20, 31).
    EXPECT_FLOAT_EQ(shown[3 * 3 + 0], 11.0f);
    EXPECT_FLOAT_EQ(shown[3 * 3 + 2], 31.0f);

    // A target: the copy goes into the target's level 2.
    HTK_Instance into_level;
    // Target index 1 resolves to the target shell, and the 2 after it is the level that receives
    // the copy.
    into_level.SetFields(0, 0, 1, 2, 0, kTurnAndMove);
    ASSERT_EQ(into_level.Execute(tk), TK_Normal);
    ASSERT_EQ(tk.GetLastKey(copy), TK_Normal);
    // With a target, the last key is the target's own and not that of the shell placed inside its
    // level.
    EXPECT_EQ(copy, target);
    TC_Open_Geometry(target);
    TC_Open_LOD(2);
    int32_t in_level = 0;
    TC_Begin_Contents_Search(".", "shells");
    TC_Show_Contents_Count(&in_level);
    TC_End_Contents_Search();
    TC_Close_LOD();
    TC_Close_Geometry();
    TC_Close_Segment();
    EXPECT_EQ(in_level, 1);
}

TEST_F(InstanceRecords, UnresolvedIndicesAndOtherKindsInsertNothing)
{
    TC_Open_Segment("/scene");
    TC_Key marker = TC_KInsert_Marker(1, 2, 3);
    Capturing_Toolkit tk;
    tk.AddIndexKeyPair(0, marker);

    HTK_Instance unknown;
    // Index 5 was never paired with a key, so there is no source to copy.
    unknown.SetFields(5, 0, -1, 0, 0, kTurnAndMove);
    EXPECT_EQ(unknown.Execute(tk), TK_Error);

    HTK_Instance wrong_kind;
    // Index 0 does resolve, but to a marker, which is neither a shell nor a mesh; the message
    // names the kind that was found.
    wrong_kind.SetFields(0, 0, -1, 0, 0, kTurnAndMove);
    EXPECT_EQ(wrong_kind.Execute(tk), TK_Error);
    EXPECT_TRUE(tk.reported("instance of unhandled type: marker"));

    HTK_Instance bad_level;
    bad_level.SetFields(0, 9, -1, 0, 0, kTurnAndMove);
    EXPECT_EQ(bad_level.Execute(tk), TK_Error);

    // The one item left is the marker inserted at the start, so none of the failed records put
    // anything into the segment.
    int32_t count = 0;
    TC_Begin_Contents_Search(".", "geometry");
    TC_Show_Contents_Count(&count);
    TC_End_Contents_Search();
    TC_Close_Segment();
    EXPECT_EQ(count, 1);

    HTK_Instance never_written;
    EXPECT_EQ(never_written.Interpret(tk, marker, 0), TK_Error);
}

} // namespace
