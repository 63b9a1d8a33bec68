// Unsetting attributes: whole attributes, single named options, and the
// local values of single shell elements.
#include <gtest/gtest.h>

#include <string>

#include "attributes/color_attribute.h"
#include "attributes/color_targets.h"
#include "attributes/conditions.h"
#include "attributes/net_lookup.h"
#include "attributes/rendering_options.h"
#include "attributes/unset.h"
#include "attributes/visibility.h"
#include "database/geometry_records.h"
#include "database/options.h"
#include "database/geometry_words.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Starts each test in a reset system with /scene open. The helpers answer whether the open segment
// has its own record of a type, catch the text of a show routine, and build a small shell for the
// tests on single elements.
class UnsetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
    }
    void TearDown() override { TC_Reset_System(); }

    static bool has(int type)
    {
        tt_object_header *found = find_local_attribute(type, nullptr);
        // The reference is given back at once, also when it is null. Afterwards the pointer is
        // only compared with null and never followed.
        release_reference(found);
        return found != nullptr;
    }
    // Takes the show routine as an argument, so one helper serves each attribute whose report
    // fills a single buffer.
    template <typename F> static std::string shown(F show)
    {
        char buffer[1024] = "untouched";
        show(buffer);
        return buffer;
    }
    static TC_Key insert_shell()
    {
        const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        // Each face is a count followed by its point indices, so the eight numbers describe two
        // triangles, 0-1-2 and 0-2-3. They share the diagonal from 0 to 2.
        const int32_t faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
        return TC_KInsert_Shell(4, points, 8, faces);
    }
    static tt_shell *shell_of(TC_Key key) { return reinterpret_cast<tt_shell *>(find_object_by_key(nullptr, key)); }
};

// Elsewhere an attribute may vanish, because the segment then inherits from above. The root has
// nothing above it, so there the request is ignored without raising an error.
TEST_F(UnsetTest, WholeAttributesGoExceptOnTheRoot)
{
    TC_Set_Color("red");
    TC_Set_Rendering_Options("lod");
    ASSERT_TRUE(has(TYPE_COLOR));
    TC_UnSet_Color();
    EXPECT_FALSE(has(TYPE_COLOR));
    TC_UnSet_Rendering_Options();
    EXPECT_FALSE(has(TYPE_RENDERING_OPTIONS));
    TC_UnSet_Color();  // nothing there: nothing happens
    EXPECT_EQ(current_context()->error_severity, -1);

    TC_Close_Segment();
    TC_Open_Segment("/");
    TC_Set_Color("blue");
    ASSERT_TRUE(has(TYPE_COLOR));
    TC_UnSet_Color();
    EXPECT_TRUE(has(TYPE_COLOR));
    EXPECT_EQ(current_context()->error_severity, -1);
}

TEST_F(UnsetTest, OneConditionDeletesTheRecordAndDropsItsReference)
{
    TC_Set_Conditions("a");
    tt_option_type *row = find_option_row(condition_table(), "a", 1);
    ASSERT_NE(row, nullptr);
    // The count includes the reference held by the condition record just set. Deleting that record
    // must give back exactly this one, while the row itself stays in the table.
    const int32_t before = row->header.reference_count;
    TC_UnSet_One_Condition("a");
    EXPECT_FALSE(has(TYPE_CONDITIONS));
    row = find_option_row(condition_table(), "a", 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->header.reference_count, before - 1);
    // With two conditions the record keeps the other.
    TC_Set_Conditions("a, no b");
    // Only "a" is taken out, and the negated "b" stays in the record as a setting in its own
    // right.
    TC_UnSet_One_Condition("a");
    EXPECT_EQ(shown(TC_Show_Conditions), "no b");
}

// On the root a single user option can be removed, but a single condition cannot: "x" goes while
// "a" stays.
TEST_F(UnsetTest, OnlyUserOptionsAreEditedOnTheRoot)
{
    TC_Close_Segment();
    TC_Open_Segment("/");
    TC_Set_User_Options("x=1, y=2");
    TC_Set_Conditions("a");
    TC_UnSet_One_User_Option("x");
    EXPECT_EQ(shown(TC_Show_User_Options), "y=2");
    TC_UnSet_One_Condition("a");
    EXPECT_EQ(shown(TC_Show_Conditions), "a");
}

TEST_F(UnsetTest, LineWeightOfAnOpenGeometryIsLeftAlone)
{
    TC_Set_Line_Weight(3.0);
    const TC_Key key = insert_shell();
    TC_Open_Geometry(key);
    // The call applies to the open geometry, so it must not fall through and remove the weight of
    // the segment around it.
    TC_UnSet_Line_Weight();
    TC_Close_Geometry();
    EXPECT_TRUE(has(TYPE_LINE_WEIGHT));
}

TEST_F(UnsetTest, OneVisibilityOnAnOpenEdge)
{
    const TC_Key key = insert_shell();
    TC_Open_Geometry(key);
    // Points 0 and 2 span the diagonal between the two triangles, so this is one edge shared by
    // both faces.
    TC_Open_Edge(0, 2);
    TC_Set_Visibility("edges=off");
    tt_shell *shell = shell_of(key);
    ASSERT_EQ(shell->edge.invisible_count, 1);
    // An open edge accepts only a request about edges. Naming faces as well makes the whole
    // request fail, so the edge keeps its setting.
    TC_UnSet_One_Visibility("edges, faces");
    EXPECT_EQ(shell->edge.invisible_count, 1);
    TC_UnSet_One_Visibility("edges");
    EXPECT_EQ(shell->edge.invisible_count, 0);
    TC_Close_Edge();
    TC_Close_Geometry();
    // Clearing must leave neither flag set. An edge marked visible would override the inherited
    // setting instead of following it again.
    for (int32_t e = 0; e < shell->edge_count; ++e)
        EXPECT_EQ(shell->edge.flags[e] & (EDGE_VISIBLE | EDGE_INVISIBLE), 0u) << e;
}

TEST_F(UnsetTest, OneVisibilityAndHeuristicOnASegment)
{
    TC_Set_Visibility("faces=off, edges=on, shadows=(casting,receiving)");
    // One kind of geometry leaves the record and the others stay. The shadows come back in the
    // writer's order, with receiving before casting.
    TC_UnSet_One_Visibility("edges");
    EXPECT_EQ(shown(TC_Show_Visibility), "faces=off,shadows=(receiving,casting)");
    // A group can lose a single member. Only when the last remaining setting goes, two calls
    // further on, is the record itself deleted.
    TC_UnSet_One_Visibility("shadows=casting");
    EXPECT_EQ(shown(TC_Show_Visibility), "faces=off,shadows=receiving");
    TC_UnSet_One_Visibility("faces, shadows");
    EXPECT_FALSE(has(TYPE_VISIBILITY));

    TC_Set_Heuristics("clipping, culling");
    // Plain "culling" had switched on several methods, so taking one out leaves a list of those
    // that remain.
    TC_UnSet_One_Heuristic("culling=obscuration");
    EXPECT_EQ(shown(TC_Show_Heuristics), "clipping,culling=(view frustum,maximum extent)");
    TC_UnSet_One_Heuristic("clipping, culling");
    EXPECT_FALSE(has(TYPE_HEURISTICS));
}

TEST_F(UnsetTest, OneRenderingOption)
{
    TC_Set_Rendering_Options("lod, lodo=(ratio=0.25), stereo, lighting interpolation, hlro=(visibility,dim factor=2)");
    TC_UnSet_One_Rendering_Option("stereo");
    TC_UnSet_One_Rendering_Option("lighting interpolation");
    // This removes one setting of the group and leaves the dim factor, so the group is still
    // reported, under its full name.
    TC_UnSet_One_Rendering_Option("hlro=visibility");
    EXPECT_EQ(shown(TC_Show_Rendering_Options),
              "hidden line removal options=dim factor=2,lod,level of detail options=ratio=0.25");
    // "lod" and "lodo" are separate options: removing the first must leave the ratio held by the
    // second.
    TC_UnSet_One_Rendering_Option("lod");
    EXPECT_EQ(shown(TC_Show_Rendering_Options),
              "hidden line removal options=dim factor=2,level of detail options=ratio=0.25");
    TC_UnSet_One_Rendering_Option("hlro=dim factor, lodo");
    EXPECT_FALSE(has(TYPE_RENDERING_OPTIONS));
}

TEST_F(UnsetTest, OneColourTakesTheTargetsOutOfTheSetMask)
{
    TC_Set_Color("faces=red, edges=blue");
    // Setting the faces covered both front and back, so removing the front leaves the back and
    // edge bits in place.
    TC_UnSet_One_Color("front");
    tt_object_header *found = find_local_attribute(TYPE_COLOR, nullptr);
    ASSERT_NE(found, nullptr);
    const auto *color = reinterpret_cast<const tt_color *>(found);
    EXPECT_EQ(color->targets_set & TARGET_FRONT, 0u);
    EXPECT_EQ(color->targets_set & (TARGET_BACK | TARGET_EDGE), TARGET_BACK | TARGET_EDGE);
    release_reference(found);
    // These were the last targets in the mask. An empty mask leaves nothing to store, so the
    // record is deleted.
    TC_UnSet_One_Color("back, edges");
    EXPECT_FALSE(has(TYPE_COLOR));
    // An unknown target is ignored and raises no error.
    TC_UnSet_One_Color("nonsense");
    EXPECT_EQ(current_context()->error_severity, -1);
}

// Two routines read target words: one parses a list through the option table, the other matches a
// single word given by its start and end. They must agree on the code, or setting and unsetting
// the same word could touch different targets.
TEST_F(UnsetTest, ColourTargetWordsAgreeWithTheRecogniser)
{
    for (const char *word : {"front", "faces", "edges", "polyline", "markers only", "vertex", "cut faces",
                             "window contrast", "ambient light"}) {
        tt_option_list *list = parse_color_targets(0, word);
        ASSERT_NE(list, nullptr) << word;
        EXPECT_EQ(static_cast<uint32_t>(list->row->code),
                  match_color_target_word(word, word + std::char_traits<char>::length(word)))
            << word;
        free_option_list(list);
    }
    tt_option_list *list = parse_color_targets(0, "faces=(diffuse,gloss), polygons");
    ASSERT_NE(list, nullptr);
    // The bracketed parts belong to "faces" and add no entries at the top level, so "polygons" is
    // the second entry.
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(list->next->row->code), TARGET_POLYGON);
    free_option_list(list);
    // A target list has no place for a colour, so the same text that sets one is refused here.
    EXPECT_EQ(parse_color_targets(0, "faces=red"), nullptr);
}

TEST_F(UnsetTest, ElementColourWeightAndSize)
{
    const TC_Key key = insert_shell();
    tt_shell *shell = shell_of(key);
    TC_Open_Geometry(key);
    TC_Open_Face(0);
    TC_Set_Color("faces=red");
    ASSERT_EQ(shell->face.color_count, 1);
    TC_UnSet_Color();
    // Removing the last local colour must clear the count and also the array, so that no stale
    // storage stays attached to the shell.
    EXPECT_EQ(shell->face.color_count, 0);
    EXPECT_EQ(shell->face.colors, nullptr);
    // FACE_CHANGED is compared as a whole, so if it consists of several bits each of them has to
    // be set.
    EXPECT_EQ(shell->face.flags[0] & FACE_CHANGED, FACE_CHANGED);
    TC_Close_Face();
    TC_Open_Edge(0, 1);
    TC_UnSet_Edge_Weight();  // no local weight: nothing happens
    TC_Close_Edge();
    TC_Close_Geometry();
    EXPECT_EQ(current_context()->error_severity, -1);
}

} // namespace

/* A group unset whole on a segment that keeps other options takes its
 * settings with it: below the segment, the net value of the group is the
 * one above it again, not what the segment had set. */
TEST_F(UnsetTest, AGroupUnsetWholeLeavesNoneOfItsSettingsInTheNetValueBelow)
{
    // The names in "unset" and "net" are kept apart because a group may be unset by its short name
    // but is asked for by its full one.
    struct unset_case {
        const char *set, *unset, *net;
    };
    // Each string sets one group plus an unrelated option. The second option keeps the record
    // alive, so the group has to be cleared inside it and does not simply vanish with the record.
    const unset_case cases[] = {
        {"hlro=(pattern=3, visibility=on, dim factor=0.5), stereo", "hidden line removal options",
         "hidden line removal options"},
        {"hlro=(dim factor=0.25), stereo", "hlro", "hidden line removal options"},
        {"cut geometry options=(level=segment, tolerance=0.25), stereo", "cut geometry options",
         "cut geometry options"},
        {"geometry options=(hard edge angle=30), lighting interpolation", "geometry options", "geometry options"},
    };
    for (const unset_case &c : cases) {
        SCOPED_TRACE(c.set);
        TC_Open_Segment("/scene/above");
        char above[512] = "";
        // "below" is opened relative to the open segment and has no settings of its own, so what
        // it reports is the value inherited through "above". It is read three times: before the
        // group is set, while it is set, and after it is unset.
        TC_Open_Segment("below");
        TC_Show_One_Net_Rendering_Option(c.net, above);
        TC_Close_Segment();
        TC_Set_Rendering_Options(c.set);
        char set[512] = "";
        TC_Open_Segment("below");
        TC_Show_One_Net_Rendering_Option(c.net, set);
        TC_Close_Segment();
        TC_UnSet_One_Rendering_Option(c.unset);
        char after[512] = "";
        TC_Open_Segment("below");
        TC_Show_One_Net_Rendering_Option(c.net, after);
        TC_Close_Segment();
        EXPECT_TRUE(has(TYPE_RENDERING_OPTIONS)) << "the other option keeps the record";
        TC_Close_Segment();
        // Deleting the segment gives the next case a fresh start, with no options left over from
        // this one.
        TC_Delete_Segment("/scene/above");
        // If the setting made no difference below, the comparison after it would pass without
        // proving anything.
        EXPECT_NE(std::string(set), above) << "the setting shows below while it is set";
        EXPECT_EQ(std::string(after), above);
    }
}
