// Line and edge weights, marker sizes and text spacing.
#include <gtest/gtest.h>

#include <string>

#include "attributes/sizes.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Keeps "/sizes" open during each test. The helpers read a size in three ways: the stored record,
// the shown text and the shown number.
class SizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/sizes");
    }
    void TearDown() override { TC_Reset_System(); }

    // The first live record of the type on "/sizes" itself, without inheritance; null means the
    // segment has no setting of its own.
    static const tt_size *record(int type)
    {
        tt_segment *s = find_one_segment("/sizes");
        for (tt_object_header *a = s->attributes; a; a = a->next)
            if (a->type == type && !(a->flags & OBJECT_DELETED))
                return reinterpret_cast<const tt_size *>(a);
        return nullptr;
    }
    static std::string text(void (*entry)(char *))
    {
        char buffer[64] = "untouched";
        entry(buffer);
        return buffer;
    }
    // Starts from -99 because -1 is a real answer of these calls. A result of -99 therefore means
    // that the call wrote nothing.
    static float number(void (*entry)(float *))
    {
        float value = -99.0f;
        entry(&value);
        return value;
    }
};

TEST_F(SizeTest, VariableWeightsCarryTheirUnit)
{
    TC_Set_Variable_Line_Weight("2 pixels");
    ASSERT_NE(record(TYPE_LINE_WEIGHT), nullptr);
    EXPECT_EQ(record(TYPE_LINE_WEIGHT)->value, 2.0f);
    EXPECT_EQ(record(TYPE_LINE_WEIGHT)->unit, 4);
    // A size set with a unit has no plain number to show, so the number form answers -1 and the
    // text form gives the value.
    EXPECT_EQ(number(TC_Show_Line_Weight), -1.0f);
    EXPECT_EQ(text(TC_Show_Variable_Line_Weight), "2 pixels");
    // "-1 px" has a known unit but is refused here for its sign. After each refusal the earlier 2
    // pixels must still stand.
    for (const char *refused : {"2", "2 mm", "2 px and more", "-1 px", ""}) {
        TC_Set_Variable_Line_Weight(refused);
        EXPECT_EQ(text(TC_Show_Variable_Line_Weight), "2 pixels") << refused;
    }
    TC_Set_Variable_Edge_Weight("1 World");
    EXPECT_EQ(record(TYPE_EDGE_WEIGHT)->unit, 8);
    TC_Set_Variable_Edge_Weight("3 WSU");
    EXPECT_EQ(record(TYPE_EDGE_WEIGHT)->unit, 8);
    // Both "World" and "WSU" are stored as unit 8, and the text form writes it as "wsu".
    EXPECT_EQ(text(TC_Show_Variable_Edge_Weight), "3 wsu");
}

TEST_F(SizeTest, BareNumbersAndWhatTheyMean)
{
    TC_Set_Marker_Size(1);
    EXPECT_EQ(number(TC_Show_Marker_Size), 1.0f);
    // A bare marker size is a multiple of 0.03 sru, so 1 shows as 0.03. A bare line weight below
    // is a count of pixels.
    EXPECT_EQ(text(TC_Show_Variable_Marker_Size), "0.03 sru");
    TC_Set_Line_Weight(3);
    EXPECT_EQ(text(TC_Show_Variable_Line_Weight), "3 pixels");
    TC_Set_Line_Weight(-1);
    // The negative weight was refused, so the 3 set before it remains.
    EXPECT_EQ(number(TC_Show_Line_Weight), 3.0f);
    TC_Set_Edge_Weight(-0.5);
    // A refused first setting must not leave a record behind.
    EXPECT_EQ(record(TYPE_EDGE_WEIGHT), nullptr);
    TC_Set_Text_Spacing(-1);
    // Unlike the weights, text spacing accepts a negative value; this -1 is the stored number, not
    // the mark of a unit.
    EXPECT_EQ(number(TC_Show_Text_Spacing), -1.0f);
    EXPECT_EQ(number(TC_Show_Edge_Weight), -99.0f);  // no record: nothing written
}

TEST_F(SizeTest, TheSameSizeTwiceMakesNoSecondChange)
{
    TC_Set_Line_Weight(2);
    // The address stands for the record's identity: an equal setting must keep it, a real change
    // must replace it.
    const tt_size *first = record(TYPE_LINE_WEIGHT);
    TC_Set_Line_Weight(2);
    EXPECT_EQ(record(TYPE_LINE_WEIGHT), first);
    TC_Set_Variable_Line_Weight("2 px");  // a unit is a change
    EXPECT_NE(record(TYPE_LINE_WEIGHT), first);
}

TEST_F(SizeTest, PerEdgeWeightsAndPerVertexSizes)
{
    const float points[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Each face is a vertex count followed by its vertices: 3 with 0, 1, 2 and 3 with 0, 2, 3. The
    // two triangles share the edge between vertices 0 and 2, and the list is 8 numbers long.
    const int32_t faces[8] = {3, 0, 1, 2, 3, 0, 2, 3};
    TC_Key key = TC_KInsert_Shell(4, points, 8, faces);
    auto *shell = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
    TC_Open_Geometry(key);
    // Opens the shared edge, naming its ends in the opposite order to the first use in the face
    // list.
    TC_Open_Edge(2, 0);
    TC_Set_Edge_Weight(3);
    ASSERT_NE(shell->edge.weights, nullptr);
    EXPECT_EQ(shell->edge.weight_count, 1);
    EXPECT_EQ(number(TC_Show_Edge_Weight), 3.0f);
    EXPECT_EQ(text(TC_Show_Variable_Edge_Weight), "3 pixels");
    TC_Set_Variable_Edge_Weight("5 px");  // not on an open edge
    EXPECT_EQ(number(TC_Show_Edge_Weight), 3.0f);
    // Clears the marks left by the insertion and the first weight, so the checks below see just
    // what the next calls add.
    clear_change_flags(_TOLVAR->root);
    TC_Set_Edge_Weight(3);  // unchanged: no mark
    EXPECT_EQ(shell->geometry.header.change_flags, 0u);
    TC_Set_Edge_Weight(4);  // larger: the items redraw
    EXPECT_EQ(shell->geometry.header.change_flags & CHANGED_DESCENDANTS, 0u);
    EXPECT_NE(shell->geometry.header.change_flags & CHANGED_RENDITION, 0u);
    // The count is of edges that have a weight, so changing the weight of the same edge leaves it
    // at 1.
    EXPECT_EQ(shell->edge.weight_count, 1);
    TC_Close_Edge();
    TC_Open_Vertex(3);
    TC_Set_Marker_Size(2);
    EXPECT_EQ(shell->vertex.marker_size_count, 1);
    // Twice the 0.03 sru that a marker size of 1 stands for.
    EXPECT_EQ(text(TC_Show_Variable_Marker_Size), "0.06 sru");
    TC_Close_Vertex();
    TC_Close_Geometry();
    // With an edge or vertex open the sizes go to the shell, so the segment must have gained no
    // record of either type.
    EXPECT_EQ(record(TYPE_EDGE_WEIGHT), nullptr);
    EXPECT_EQ(record(TYPE_MARKER_SIZE), nullptr);
}

} // namespace
