// Tests of the MSet_, MUnSet_ and MShow_ entries on runs of vertices and
// faces: stored values, flags and counts, shared index arrays, marks,
// refused input, and the net normals computed inside the derived-data
// section.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "database/geometry_records.h"
#include "database/geometry_words.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_prepare.h"
#include "geometry_fixture.h"
#include "platform/thread/thread.h"

namespace {

// Sets, unsets and reads colours, normals and parameters on runs of vertices and faces, then
// compares the arrays, per-element flags, counts and change flags on the item with exact values.
// The tests share a strip of unit squares from squares(), which also clears the change flags, so
// that bits seen later come from the calls under test. Where a test needs a second clean start it
// clears them again before the next call. The later tests cover meshes, spheres, circles and
// polycylinders, and a query that has to wait for another thread.
class ShellRunsTest : public GeometryTest {
protected:
    /* A strip of `n` unit squares in z = 0: 2 (n + 1) points, n faces. */
    TC_Key squares(int n)
    {
        // Column i holds point 2 * i at y = 0 and point 2 * i + 1 at y = 1, so the first square is
        // 0, 2, 3, 1. The arrays are members and keep the last strip's data, which a test can use
        // again after the call.
        points_.clear();
        faces_.clear();
        for (int i = 0; i <= n; ++i)
            for (int y = 0; y < 2; ++y)
                points_.insert(points_.end(), {static_cast<float>(i), static_cast<float>(y), 0});
        for (int i = 0; i < n; ++i)
            faces_.insert(faces_.end(), {4, 2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
        TC_Key key = TC_KInsert_Shell(2 * (n + 1), points_.data(), static_cast<int32_t>(faces_.size()), faces_.data());
        clear_change_flags(_TOLVAR->root);
        return key;
    }
    tt_shell *shell(TC_Key key) { return item<tt_shell>(key); }

    std::vector<float> points_;
    std::vector<int32_t> faces_;
};

TEST_F(ShellRunsTest, FaceIndicesFollowTheRangeRule)
{
    struct Case {
        float given, stored;
    };
    // A value just below 0 or just above 65535 is kept as given, but one that is half a step or
    // more beyond is stored as 0, not moved to the nearest limit. NaN is stored as 0 too.
    const Case cases[] = {{70000, 0},         {-0.4f, -0.4f},   {-0.6f, 0},
                          {65535.4f, 65535.4f}, {65535.5f, 0}, {NAN, 0}, {12, 12}};
    TC_Open_Segment("/indices");
    TC_Key key = squares(7);
    // Case i goes to face i in a call of its own, so the index count of 7 below has to add up over
    // the calls.
    for (int i = 0; i < 7; ++i)
        TC_MSet_Face_Colors_By_FIndex(key, "faces", i, 1, &cases[i].given);
    tt_shell *s = shell(key);
    ASSERT_NE(s->face.indices, nullptr);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s->face.indices[i], cases[i].stored) << i;
        // A face whose value was replaced by 0 still counts as having an index: the flag is set
        // for every case.
        EXPECT_EQ(s->face.flags[i] & (FACE_INDEX | FACE_COLOR | FACE_CHANGED), FACE_INDEX | FACE_CHANGED);
    }
    EXPECT_EQ(s->face.index_count, 7);
    EXPECT_TRUE(s->shell_flags & SHELL_FACES_REGROUP);
    // The mask checks that these bits are set and lets others be set as well; a plain comparison,
    // as in other tests, allows no further bit.
    EXPECT_EQ(s->geometry.header.change_flags & 0x84919Au, 0x84919Au);
    EXPECT_TRUE(as_segment(s->geometry.header.owner)->contains & CONTAINS_SPECIAL_DRAWING);
}

TEST_F(ShellRunsTest, FaceValuesAreClampedAndReplaceIndices)
{
    TC_Open_Segment("/values");
    TC_Key key = squares(3);
    const float idx[3] = {1, 2, 3};
    // The singular "face" is accepted in the same way as "faces".
    TC_MSet_Face_Colors_By_FIndex(key, "face", 0, 3, idx);
    tt_shell *s = shell(key);
    // Set by hand, as if strips had been prepared, so that the bits cleared by the next call can
    // be seen.
    s->strip_prepared = 0xFF;
    const float values[6] = {0.5f, 1.5f, -0.1f, 0.25f, 0.5f, 0.75f};
    // Replaces the indices of faces 0 and 1 and leaves face 2 alone, so the index count falls from
    // 3 to 1. Of the components, 1.5 is stored as 1 and -0.1 as 0.
    TC_MSet_Face_Colors_By_Value(key, 2, values);
    ASSERT_NE(s->face.colors, nullptr);
    EXPECT_EQ(std::vector<float>(s->face.colors, s->face.colors + 6),
              (std::vector<float>{0.5f, 1.0f, 0.0f, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(s->face.color_count, 2);
    EXPECT_EQ(s->face.index_count, 1);
    for (int f = 0; f < 2; ++f)
        EXPECT_EQ(s->face.flags[f] & (FACE_INDEX | FACE_COLOR), FACE_COLOR);
    EXPECT_EQ(s->face.flags[2] & (FACE_INDEX | FACE_COLOR), FACE_INDEX);
    EXPECT_EQ(s->strip_prepared & (STRIPS_FACE_COLORS | STRIPS_FACE_INDICES), 0);

    // Indices again on a face with a value: the value count drops.
    TC_MSet_Face_Colors_By_FIndex(key, "faces", 1, 1, idx);
    EXPECT_EQ(s->face.color_count, 1);
    EXPECT_EQ(s->face.index_count, 2);
}

TEST_F(ShellRunsTest, RefusedInputChangesNothing)
{
    TC_Open_Segment("/refused");
    TC_Key key = squares(2);
    TC_Key line = TC_KInsert_Polyline(2, points_.data());
    const float idx[6] = {1, 1, 1, 1, 1, 1};
    // Neither "edges" nor "faces, lines" is taken for face colours: one unsuitable word refuses
    // the whole call, even next to a good one. An empty or null list is refused as well.
    TC_MSet_Face_Colors_By_FIndex(key, "edges", 0, 1, idx);
    TC_MSet_Face_Colors_By_FIndex(key, "faces, lines", 0, 1, idx);
    TC_MSet_Face_Colors_By_FIndex(key, "", 0, 1, idx);
    TC_MSet_Face_Colors_By_FIndex(key, nullptr, 0, 1, idx);
    // The shell has two faces and six points. A run is refused as a whole when it ends past them,
    // as 1 + 2 does for the faces and 5 + 2 for the points; the part that would fit is not stored.
    TC_MSet_Face_Colors_By_FIndex(key, "faces", 1, 2, idx);
    TC_MSet_Face_Colors_By_FIndex(key, "faces", -1, 1, idx);
    TC_MSet_Face_Colors_By_FIndex(line, "faces", 0, 1, idx);
    TC_MSet_Face_Colors_By_Value(key, 3, idx);
    TC_MSet_Vertex_Colors_By_FIndex(key, "text", 0, 1, idx);
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces, windows", 0, 1, idx);
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces", 5, 2, idx);
    // The sum of this offset and count does not fit in 32 bits, so a range check that simply added
    // them could wrap round and let the run through.
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces", INT32_MAX, 2, idx);
    TC_MSet_Vertex_Normals(key, 4, 3, idx);
    // A width of 0 or 257 is refused even though the run itself is inside the shell.
    TC_MSet_Vertex_Parameters(key, 0, 1, 0, idx);
    TC_MSet_Vertex_Parameters(key, 0, 1, 257, idx);
    TC_MSet_Vertex_Parameters(key, 6, 1, 1, idx);
    tt_shell *s = shell(key);
    // The flag arrays are made when first needed. Finding them null shows that the refused calls
    // stopped before making room, not just before storing.
    EXPECT_EQ(s->face.flags, nullptr);
    EXPECT_EQ(s->vertex.flags, nullptr);
    EXPECT_EQ(s->geometry.header.change_flags, 0u);

    // A query on a deleted key must leave the caller's buffer as it was.
    TC_Delete_By_Key(key);
    float out[3] = {-2, -2, -2};
    TC_MShow_Net_Vertex_Normals(key, 0, 1, out);
    EXPECT_EQ(out[0], -2);
}

TEST_F(ShellRunsTest, CountZeroMarksNothing)
{
    TC_Open_Segment("/zero");
    TC_Key key = squares(2);
    const float v[3] = {1, 0, 0};
    // The runs are valid but empty. None of them may mark the shell or the segment that owns it,
    // or make an array.
    TC_MSet_Face_Colors_By_FIndex(key, "faces", 0, 0, v);
    TC_MSet_Face_Colors_By_Value(key, 0, v);
    TC_MUnSet_Face_Colors(key, 0, 0);
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces", 0, 0, v);
    TC_MSet_Vertex_Colors_By_Value(key, "edges", 0, v);
    TC_MUnSet_Vertex_Colors(key, 0, 0);
    TC_MSet_Vertex_Normals(key, 0, 0, v);
    TC_MSet_Vertex_Parameters(key, 0, 0, 1, v);
    tt_shell *s = shell(key);
    EXPECT_EQ(s->geometry.header.change_flags, 0u);
    EXPECT_EQ(as_segment(s->geometry.header.owner)->header.change_flags, 0u);
    EXPECT_EQ(s->vertex.flags, nullptr);
    EXPECT_EQ(s->face.flags, nullptr);
}

TEST_F(ShellRunsTest, UnsettingFaceColorsMarksOnlyShellsWithStrips)
{
    TC_Open_Segment("/unset faces");
    TC_Key key = squares(3);
    const float idx[3] = {4, 5, 6};
    TC_MSet_Face_Colors_By_FIndex(key, "faces", 0, 3, idx);
    tt_shell *s = shell(key);
    ASSERT_EQ(s->strip_chain, nullptr);
    // Setting the indices marked the shell and asked for regrouping. Both are cleared so that the
    // unset call is seen alone.
    clear_change_flags(_TOLVAR->root);
    s->shell_flags &= ~SHELL_FACES_REGROUP;
    TC_MUnSet_Face_Colors(key, 0, 2);
    // The faces lose their index and are noted as changed, and their array entries go back to 0.
    // The array stays because face 2 still uses it. With no strips to redo, the shell itself is
    // not marked.
    EXPECT_EQ(s->face.flags[0] & (FACE_INDEX | FACE_CHANGED), FACE_CHANGED);
    EXPECT_EQ(s->face.indices[0], 0.0f);
    EXPECT_EQ(s->face.index_count, 1);
    EXPECT_EQ(s->geometry.header.change_flags, 0u);
    EXPECT_FALSE(s->shell_flags & SHELL_FACES_REGROUP);

    // Gives the shell strips, so that the next unset call takes the other path and has to mark the
    // shell.
    shell_prepare_for_drawing(s, 0xFF, false);
    ASSERT_NE(s->strip_chain, nullptr);
    clear_change_flags(_TOLVAR->root);
    TC_MUnSet_Face_Colors(key, 2, 1);
    EXPECT_EQ(s->face.indices, nullptr);  // the last index went with its array
    EXPECT_EQ(s->face.index_count, 0);
    EXPECT_EQ(s->geometry.header.change_flags, 0x49198u);
    EXPECT_TRUE(s->shell_flags & SHELL_FACES_REGROUP);
}

TEST_F(ShellRunsTest, VertexIndexArraysAreSharedUntilOneKindIsSetAlone)
{
    TC_Open_Segment("/shared");
    TC_Key key = squares(2);  // six points
    const float first[2] = {3, 4};
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces, edges", 1, 2, first);
    tt_shell *s = shell(key);
    ASSERT_NE(s->vertex.face_indices, nullptr);
    // Two kinds set in one call share one array, yet each keeps its own count and its own flag on
    // the vertex.
    EXPECT_EQ(s->vertex.face_indices, s->vertex.edge_indices);
    EXPECT_EQ(s->vertex.marker_indices, nullptr);
    EXPECT_EQ(s->vertex.face_index_count, 2);
    EXPECT_EQ(s->vertex.edge_index_count, 2);
    EXPECT_EQ(s->vertex.flags[1] & 0xFC, VERTEX_FACE_INDEX | VERTEX_EDGE_INDEX);

    const float second[1] = {9};
    // Setting the edges alone must not show through in the faces, so the shared array is split
    // first. The copy keeps what was there: vertex 1 has 9 for edges and still 3 for faces, and
    // vertex 2 has 4 in both.
    TC_MSet_Vertex_Colors_By_FIndex(key, "edges", 1, 1, second);
    EXPECT_NE(s->vertex.face_indices, s->vertex.edge_indices);
    EXPECT_EQ(s->vertex.edge_indices[1], 9.0f);
    EXPECT_EQ(s->vertex.face_indices[1], 3.0f);
    EXPECT_EQ(s->vertex.face_indices[2], 4.0f);
    EXPECT_EQ(s->vertex.edge_indices[2], 4.0f);

    // "markers" borrow a targeted kind's array when set together with it.
    TC_MSet_Vertex_Colors_By_FIndex(key, "markers, edges", 4, 1, second);
    EXPECT_EQ(s->vertex.marker_indices, s->vertex.edge_indices);
    // The array shared by markers and edges is not the faces' one, so the value 9 at vertex 4 does
    // not reach it.
    EXPECT_EQ(s->vertex.face_indices[4], 0.0f);
}

TEST_F(ShellRunsTest, VertexValuesReplaceIndicesKindByKind)
{
    TC_Open_Segment("/vertex values");
    TC_Key key = squares(1);  // four points
    const float idx[4] = {1, 2, 3, 4};
    // Gives the faces, and not the edges, an index on all four vertices. The values set below
    // therefore replace something for one kind and are new for the other.
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces", 0, 4, idx);
    tt_shell *s = shell(key);
    s->strip_prepared = STRIPS_TAG_NONE | STRIPS_TAG_VALUE | STRIPS_TAG_INDEX;
    const float rgb[6] = {2, 0.5f, -1, 0.1f, 0.2f, 0.3f};
    TC_MSet_Vertex_Colors_By_Value(key, "faces, edges", 2, rgb);
    ASSERT_NE(s->vertex.face_colors, nullptr);
    ASSERT_NE(s->vertex.edge_colors, nullptr);
    // Colour values get an array for each kind even when set together, unlike indices.
    EXPECT_NE(s->vertex.face_colors, s->vertex.edge_colors);
    EXPECT_EQ(std::vector<float>(s->vertex.face_colors, s->vertex.face_colors + 6),
              (std::vector<float>{1, 0.5f, 0, 0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(s->vertex.face_color_count, 2);
    // Vertices 0 and 1 moved from index to value, so the count drops from 4 to 2; vertex 3 was
    // outside the run and keeps its index.
    EXPECT_EQ(s->vertex.face_index_count, 2);
    EXPECT_EQ(s->vertex.edge_color_count, 2);
    EXPECT_EQ(s->vertex.flags[0] & (VERTEX_FACE_COLOR | VERTEX_FACE_INDEX), VERTEX_FACE_COLOR);
    EXPECT_EQ(s->vertex.flags[3] & (VERTEX_FACE_COLOR | VERTEX_FACE_INDEX), VERTEX_FACE_INDEX);
    EXPECT_EQ(s->geometry.header.change_flags & 0x84919Au, 0x84919Au);
}

TEST_F(ShellRunsTest, UnsettingThreeOfTenColoredVertices)
{
    TC_Open_Segment("/unset vertices");
    TC_Key key = squares(4);  // ten points
    std::vector<float> idx(10);
    // The indices run from 1 to 10, so a 0 read back can only mean that the entry was cleared.
    for (int i = 0; i < 10; ++i)
        idx[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces", 0, 10, idx.data());
    tt_shell *s = shell(key);
    clear_change_flags(_TOLVAR->root);
    TC_MUnSet_Vertex_Colors(key, 3, 3);
    EXPECT_EQ(s->vertex.face_index_count, 7);
    for (int v = 0; v < 10; ++v) {
        const bool unset = v >= 3 && v < 6;
        EXPECT_EQ(s->vertex.face_indices[v], unset ? 0.0f : idx[static_cast<size_t>(v)]) << v;
        EXPECT_EQ((s->vertex.flags[v] & 0xFC) == 0, unset) << v;
    }
    EXPECT_EQ(s->geometry.header.change_flags & 0x84119Au, 0x84119Au);
    // The run includes vertices 3 to 5, which have no colour any more. Only the seven that still
    // have one may lower the count, or it would end at -3 and the array would not be seen as
    // unused.
    TC_MUnSet_Vertex_Colors(key, 0, 10);
    EXPECT_EQ(s->vertex.face_index_count, 0);
    EXPECT_EQ(s->vertex.face_indices, nullptr);
}

TEST_F(ShellRunsTest, UnsettingASharedIndexArrayKeepsItForTheOtherKind)
{
    TC_Open_Segment("/unset shared");
    TC_Key key = squares(1);
    const float idx[4] = {1, 2, 3, 4};
    TC_MSet_Vertex_Colors_By_FIndex(key, "faces, edges", 0, 2, idx);
    tt_shell *s = shell(key);
    // Edges alone on the other two points: faces keep an array of their
    // own, so removing every face colour cannot free the edges' array.
    TC_MSet_Vertex_Colors_By_FIndex(key, "edges", 2, 2, idx + 2);
    // Faces had two indices and edges four. The run takes both kinds from vertices 0 and 1, so the
    // faces have none left and lose their array, while the edges keep those of vertices 2 and 3.
    TC_MUnSet_Vertex_Colors(key, 0, 2);
    EXPECT_EQ(s->vertex.face_indices, nullptr);
    ASSERT_NE(s->vertex.edge_indices, nullptr);
    EXPECT_EQ(s->vertex.edge_index_count, 2);
    EXPECT_EQ(s->vertex.edge_indices[3], 4.0f);
}

TEST_F(ShellRunsTest, ParametersOfWidthTwoOnRowsOfThree)
{
    TC_Open_Segment("/parameters");
    TC_Key key = squares(1);
    const float three[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TC_MSet_Vertex_Parameters(key, 0, 4, 3, three);
    tt_shell *s = shell(key);
    ASSERT_EQ(s->vertex.parameter_width, 3);
    clear_change_flags(_TOLVAR->root);
    const float two[4] = {-1, -2, -3, -4};
    // Writes the first two columns of rows 1 and 2. Their third values, 6 and 9, stay, and the
    // width does not shrink to 2. The count remains 4 because those vertices already had
    // parameters.
    TC_MSet_Vertex_Parameters(key, 1, 2, 2, two);
    EXPECT_EQ(s->vertex.parameter_width, 3);
    EXPECT_EQ(std::vector<float>(s->vertex.parameters, s->vertex.parameters + 12),
              (std::vector<float>{1, 2, 3, -1, -2, 6, -3, -4, 9, 10, 11, 12}));
    EXPECT_EQ(s->vertex.parameter_count, 4);
    EXPECT_EQ(s->geometry.header.change_flags, 0x4919Au);

    // A wider run widens every row and keeps what they held.
    const float four[4] = {21, 22, 23, 24};
    // Each row has to move when the width grows: row 1 starts at float 3 before and at float 4
    // after. The new fourth column is 0 in the rows that were not written.
    TC_MSet_Vertex_Parameters(key, 3, 1, 4, four);
    EXPECT_EQ(s->vertex.parameter_width, 4);
    EXPECT_EQ(std::vector<float>(s->vertex.parameters, s->vertex.parameters + 16),
              (std::vector<float>{1, 2, 3, 0, -1, -2, 6, 0, -3, -4, 9, 0, 21, 22, 23, 24}));
}

TEST_F(ShellRunsTest, NormalsOnEveryPointSpareTheComputation)
{
    TC_Open_Segment("/normals");
    TC_Key key = squares(1);
    tt_shell *s = shell(key);
    // The lengths are 2, 3, 4 and 0. The first three are stored at unit length, so (0, 0, 2)
    // becomes (0, 0, 1).
    const float normals[12] = {0, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0};
    TC_MSet_Vertex_Normals(key, 0, 3, normals);
    // With three of four points given, one normal is still to be computed, so the shell may not
    // yet be marked as done.
    EXPECT_FALSE(s->shell_flags & SHELL_NORMALS_DONE);
    EXPECT_EQ(s->geometry.header.change_flags, 5120u);
    // Completes the set. The vector is zero and still counts as an explicit normal.
    TC_MSet_Vertex_Normals(key, 3, 1, normals + 9);
    EXPECT_TRUE(s->shell_flags & SHELL_NORMALS_DONE);
    EXPECT_EQ(s->vertex.normal_count, 4);
    EXPECT_EQ(std::vector<float>(s->vertex.normals, s->vertex.normals + 9),
              (std::vector<float>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    float out[6] = {};
    TC_MShow_Net_Vertex_Normals(key, 1, 2, out);
    EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{0, 1, 0, 1, 0, 0}));

    // Where normals were computed, new explicit ones redraw the lit item.
    TC_Key other = squares(1);
    float net[12] = {};
    // This shell has no explicit normals, so the query computes them and marks them done on the
    // shell. The sign depends on the way the faces turn, so only the size of z is checked.
    TC_MShow_Net_Vertex_Normals(other, 0, 4, net);
    for (int v = 0; v < 4; ++v)
        EXPECT_NEAR(std::fabs(net[3 * v + 2]), 1.0f, 1e-6) << v;
    tt_shell *t = shell(other);
    EXPECT_TRUE(t->shell_flags & SHELL_NORMALS_DONE);
    clear_change_flags(_TOLVAR->root);
    TC_MSet_Vertex_Normals(other, 0, 1, normals);
    EXPECT_EQ(t->geometry.header.change_flags, 0x84919Au);
}

TEST_F(ShellRunsTest, MeshNormalsAreComputedForTheRun)
{
    TC_Open_Segment("/mesh");
    const float grid[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    TC_Key mesh = TC_KInsert_Mesh(2, 2, grid);
    float out[6] = {-5, -5, -5, -5, -5, -5};
    // The run starts at point 2, and its first normal goes to the start of the buffer, not to the
    // place of point 2.
    TC_MShow_Net_Vertex_Normals(mesh, 2, 2, out);
    EXPECT_NEAR(std::fabs(out[2]), 1.0f, 1e-6);
    EXPECT_NEAR(std::fabs(out[5]), 1.0f, 1e-6);
    TC_MShow_Net_Vertex_Normals(mesh, 3, 2, out + 3);  // past the last point
    EXPECT_NEAR(std::fabs(out[5]), 1.0f, 1e-6);
}

/* The normals a query computes are derived data built under the shared
 * lock: the query waits while another reader holds the derived-data
 * section. */
TEST_F(ShellRunsTest, ThreadsComputingNetNormalsTakeTheDerivedDataSection)
{
    TC_Open_Segment("/section");
    TC_Key key = squares(2);
    tt_world *world = _TOLVAR;
    world->threading_mode = THREADING_FULL;
    std::atomic<bool> done{false};
    float out[3] = {};
    // The main thread holds the section before the reader starts, so the reader cannot have
    // finished its computation earlier.
    world->derived_data_section->enter();
    std::thread reader([&] {
        TC_MShow_Net_Vertex_Normals(key, 0, 1, out);
        done = true;
    });
    // The pause gives the reader time to finish wrongly. A thread that starts late cannot make the
    // check fail, since the flag is then false anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    // Has to come before the join, as the reader can finish only once the section is free. The
    // buffer is read after the join, when no thread writes it.
    world->derived_data_section->leave();
    reader.join();
    EXPECT_TRUE(done.load());
    EXPECT_NEAR(std::fabs(out[2]), 1.0f, 1e-6);
    world->threading_mode = THREADING_NONE;
}

TEST_F(ShellRunsTest, OtherItemsAnswerThroughTheirTessellation)
{
    TC_Open_Segment("/converted");
    const float centre[3] = {1, 2, 3};
    TC_Key sphere = TC_KInsert_Sphere(centre, 2.0, nullptr, nullptr);
    ASSERT_LT(sphere, -1);
    // Elements left at -7 would give a length of about 12.1, so a normal that was not written
    // cannot pass as one of length 1.
    std::vector<float> out(30, -7.0f);
    TC_MShow_Net_Vertex_Normals(sphere, 0, 10, out.data());
    for (int v = 0; v < 10; ++v)
        EXPECT_NEAR(std::hypot(out[3 * v], out[3 * v + 1], out[3 * v + 2]), 1.0f, 1e-4) << v;

    const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    TC_Key circle = TC_KInsert_Circle(a, b, c);
    ASSERT_LT(circle, -1);
    std::fill(out.begin(), out.end(), -7.0f);
    // A circle gives no normals and -1 names no item; both calls must leave the whole buffer at
    // -7.
    TC_MShow_Net_Vertex_Normals(circle, 0, 1, out.data());
    TC_MShow_Net_Vertex_Normals(-1, 0, 1, out.data());
    EXPECT_EQ(out, std::vector<float>(30, -7.0f));
}

TEST_F(ShellRunsTest, PolycylinderPointsTakeFaceAndEdgeColors)
{
    TC_Open_Segment("/tube");
    const float path[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    const float radius = 0.5f;
    TC_Key tube = TC_KInsert_PolyCylinder(3, path, 1, &radius, "none");
    ASSERT_LT(tube, -1);
    const float idx[2] = {7, 8};
    // The refusal must come before the colour record is made, which is why the pointer is still
    // null below.
    TC_MSet_Vertex_Colors_By_FIndex(tube, "markers", 0, 2, idx);  // refused
    auto *p = item<tt_polycylinder>(tube);
    EXPECT_EQ(p->vertex_colors, nullptr);
    // The run starts at point 1, so point 2 gets the second value, 8, and point 0 gets none.
    TC_MSet_Vertex_Colors_By_FIndex(tube, "faces, edges", 1, 2, idx);
    ASSERT_NE(p->vertex_colors, nullptr);
    EXPECT_EQ(p->vertex_colors->face_index_count, 2);
    EXPECT_EQ(p->vertex_colors->edge_index_count, 2);
    EXPECT_EQ(p->vertex_colors->face_indices[2], 8.0f);
    EXPECT_EQ(p->vertex_colors->flags[1], POLYCYLINDER_FACE_INDEX | POLYCYLINDER_EDGE_INDEX);
    const float rgb[3] = {0.2f, 3, 0.4f};
    // Point 0 had no index, so the edge colour is its only flag. The green component 3 is stored
    // as 1.
    TC_MSet_Vertex_Colors_By_Value(tube, "edge", 1, rgb);
    EXPECT_EQ(p->vertex_colors->edge_colors[1], 1.0f);
    EXPECT_EQ(p->vertex_colors->flags[0], POLYCYLINDER_EDGE_COLOR);
    // Takes the indices and the value from all three points. With no colour left, the whole record
    // is released, not just its arrays.
    TC_MUnSet_Vertex_Colors(tube, 0, 3);
    EXPECT_EQ(p->vertex_colors, nullptr);
}

} // namespace
