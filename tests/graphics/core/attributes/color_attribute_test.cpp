// The colour attribute: the TC_Set_Color grammar, merging into the record
// already present, the index and value setters, writing back, start-up's
// colours and the per-element colours of an open shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bare_root.h"
#include "attributes/attributes.h"
#include "attributes/color_attribute.h"
#include "attributes/color_targets.h"
#include "attributes/net_lookup.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "runtime/world.h"
#include "runtime/hooks.h"
#include "tolvar.h"

namespace {

class ColorAttributeTest : public ::testing::Test {
protected:
    // The colours here are read against a root without the default
    // attributes, so that a net or root colour holds only what a test set.
    void SetUp() override
    {
        // The reset is what makes the root, so it has to run while bare_root_ exists. As a member
        // of the fixture, that object is constructed before SetUp is called.
        TC_Reset_System();
        enter_routine("Color_Attribute_Test");
        TC_Open_Segment("/scene");
    }
    void TearDown() override
    {
        TC_Reset_System();
    }
    // Starts the system again with the root's default attributes, for
    // the tests that read them.
    void restart_with_root_defaults()
    {
        // Defaults must be allowed before the reset, since the root is built during it. The reset
        // also discards the open segment, hence the second opening of /scene.
        bare_root_.allow_defaults();
        TC_Reset_System();
        enter_routine("Color_Attribute_Test");
        TC_Open_Segment("/scene");
    }
    tt_bare_root bare_root_;  // the root is made without its default attributes

    static const tt_color *local()
    {
        // The lookup hands back a counted reference, which is given up at once. Callers therefore
        // get a borrowed pointer that is good only until the segment's colour is changed or
        // removed.
        tt_object_header *found = find_local_attribute(TYPE_COLOR, nullptr);
        if (!found)
            return nullptr;
        release_reference(found);  // the segment's list still holds it
        return reinterpret_cast<const tt_color *>(found);
    }

    static std::vector<const tt_color_node *> nodes()
    {
        // Nodes are collected in list order, newest first. They point into the live record, so a
        // test has to call this again after each set instead of keeping the old vector.
        std::vector<const tt_color_node *> out;
        if (const tt_color *c = local())
            for (const tt_color_node *n = c->nodes; n; n = n->next)
                out.push_back(n);
        return out;
    }

    static std::string shown()
    {
        // The buffer starts with a marker because a show call that finds no colour leaves it
        // alone; an empty string could not be told from an empty answer.
        char buffer[1024] = "<untouched>";
        TC_Show_Color(buffer);
        return buffer;
    }

    static std::string text(const tt_counted_text &t)
    {
        // The text is measured by its length, not by a terminator, and with a length of zero the
        // pointer is not read at all.
        return t.length ? std::string(t.text, static_cast<size_t>(t.length)) : std::string();
    }
};

/* The node of a record that holds `target`, or null. */
const tt_color_node *node_for(const tt_color *record, uint32_t target)
{
    // Targets are bit masks, and sharing one bit is enough for a match. As a target belongs to one
    // node only, asking for a single bit has at most one answer; with a mask of several bits, the
    // first node that overlaps it wins.
    for (const tt_color_node *n = record ? record->nodes : nullptr; n; n = n->next)
        if (n->targets & target)
            return n;
    return nullptr;
}

/* The RGB colour a node gives its targets' diffuse channel. */
const float *diffuse_of(const tt_color_node *n)
{
    // A material keeps its colour in another member than a plain RGB node. An index node has its
    // value in `index`, so it must not be passed here.
    return n->kind == COLOR_NODE_MATERIAL ? n->material.diffuse : n->rgb;
}

void expect_rgb(const float *rgb, float r, float g, float b)
{
    EXPECT_NEAR(rgb[0], r, 1e-5f);
    EXPECT_NEAR(rgb[1], g, 1e-5f);
    EXPECT_NEAR(rgb[2], b, 1e-5f);
}

TEST_F(ColorAttributeTest, ANamedColourIsStoredAsRgbWithItsText)
{
    TC_Set_Color("faces=red");
    auto n = nodes();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]->kind, COLOR_NODE_RGB);
    EXPECT_EQ(n[0]->targets, TARGET_FACES);
    expect_rgb(n[0]->rgb, 1, 0, 0);
    EXPECT_EQ(text(n[0]->text), "red");
}

TEST_F(ColorAttributeTest, ANewValueTakesItsTargetsFromTheOlderNodes)
{
    TC_Set_Color("faces=red, edges=blue");
    ASSERT_EQ(nodes().size(), 2u);
    // The call starts from a record with faces red and edges blue. The faces bit moves to a new
    // node, but that node is not joined with the edges node although both are now blue, so two
    // nodes remain and the text shows two items instead of "polygon=blue".
    TC_Set_Color("faces=blue");
    auto n = nodes();
    ASSERT_EQ(n.size(), 2u);
    uint32_t covered = 0;
    // Each mask is compared with the union of those before it, so an overlap between any two nodes
    // is caught. The union afterwards shows that no target was lost either.
    for (const tt_color_node *node : n) {
        EXPECT_EQ(text(node->text), "blue");
        EXPECT_EQ(covered & node->targets, 0u) << "a target belongs to one node";
        covered |= node->targets;
    }
    EXPECT_EQ(covered, TARGET_FACES | TARGET_EDGE);
    EXPECT_EQ(shown(), "edge=blue,face=blue");
    EXPECT_EQ(local()->targets_set, TARGET_FACES | TARGET_EDGE);
}

TEST_F(ColorAttributeTest, APlainColourOverAMaterialChangesOnlyTheDiffusePart)
{
    TC_Set_Color("faces=(diffuse=red, specular=white)");
    auto before = nodes();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0]->kind, COLOR_NODE_MATERIAL);
    expect_rgb(before[0]->material.diffuse, 1, 0, 0);
    // The new value is a bare colour, yet the node stays a material: only the diffuse colour and
    // its text are replaced. The specular colour, held in channel_colors[0], survives as white.
    TC_Set_Color("faces=green");
    auto after = nodes();
    ASSERT_EQ(after.size(), 1u);
    ASSERT_EQ(after[0]->kind, COLOR_NODE_MATERIAL);
    const tt_material &m = after[0]->material;
    expect_rgb(m.diffuse, 0, 1, 0);
    EXPECT_EQ(text(m.diffuse_text), "green");
    ASSERT_TRUE(m.flags & MATERIAL_SPECULAR);
    expect_rgb(m.channel_colors[0], 1, 1, 1);
}

TEST_F(ColorAttributeTest, AMaterialOverAnRgbColourKeepsThatColourAsItsDiffuse)
{
    TC_Set_Color("faces=green");
    // The reverse order of the test above. The RGB node turns into a material, and since the new
    // text names no diffuse colour, the old green moves into that channel and its flag is set.
    TC_Set_Color("faces=(specular=white)");
    auto n = nodes();
    ASSERT_EQ(n.size(), 1u);
    ASSERT_EQ(n[0]->kind, COLOR_NODE_MATERIAL);
    EXPECT_TRUE(n[0]->material.flags & MATERIAL_DIFFUSE);
    expect_rgb(n[0]->material.diffuse, 0, 1, 0);
    EXPECT_TRUE(n[0]->material.flags & MATERIAL_SPECULAR);
}

TEST_F(ColorAttributeTest, ShowWritesGroupsAndNewestNodesFirst)
{
    // Targets chained with "=" share one node and are shown by a group name where one fits, as
    // faces and edges become "polygon". Targets set as separate items stay separate, the later one
    // first. A value without a target goes to "geometry", and the colour's own text is repeated as
    // it was written.
    struct Case {
        const char *set;
        const char *shown;
    } cases[] = {
        {"faces=edges=red", "polygon=red"},
        {"faces=red, markers=red", "marker=red,face=red"},
        {"everything=red", "everything=red"},
        {"#3", "geometry=#3"},
        {"cut edges=lines=r=1 g=0 b=0", "line=cut edge=r=1 g=0 b=0"},
        {"faces=diffuse=brick", "face=diffuse=brick"},
    };
    int i = 0;
    for (const Case &c : cases) {
        // Each case gets a segment of its own, /case0, /case1 and so on, because a second set on
        // the same segment would merge with the nodes of the case before.
        const std::string path = "/case" + std::to_string(i++);
        TC_Open_Segment(path.c_str());
        TC_Set_Color(c.set);
        EXPECT_EQ(shown(), c.shown) << c.set;
        TC_Close_Segment();
    }
}

TEST_F(ColorAttributeTest, BadTextAndOutOfRangeValuesSetNothing)
{
    // Text is accepted or refused as a whole: in "faces=red, edges=" the first item is well
    // formed, yet no colour is stored for it.
    for (const char *bad : {"#70000", "#-1", "faces=red, edges=", "faces=(red", "faces=red,", "faces=bump=red",
                            "faces=red, edges=gloss=red"}) {
        TC_Set_Color(bad);
        EXPECT_EQ(local(), nullptr) << bad;
    }
    // Whole indices run from 0 to 65535, so both neighbours of that range are refused. The
    // fractional form refuses 65535.5, while the next test shows that it takes -0.5.
    TC_Set_Color_By_Index("faces", 65536);
    TC_Set_Color_By_Index("faces", -1);
    TC_Set_Color_By_FIndex("faces", 65535.5);
    // The value setter wants a plain target list, so "faces=red" is refused as targets. The other
    // calls fail on a component above 1, on an unknown colour space and on one unknown name in an
    // otherwise good list.
    TC_Set_Color_By_Value("faces=red", "rgb", 1, 0, 0);
    TC_Set_Color_By_Value("faces", "rgb", 2, 0, 0);
    TC_Set_Color_By_Value("faces", "cmy", 0, 0, 0);
    TC_Set_Color_By_Value("faces, nothing", "rgb", 1, 0, 0);
    EXPECT_EQ(local(), nullptr);
    EXPECT_EQ(shown(), "<untouched>");
}

TEST_F(ColorAttributeTest, IndexAndValueSetters)
{
    // 65535 is the highest index allowed. Both targets come from one call and so share a node,
    // which is shown as "polygon".
    TC_Set_Color_By_Index("faces, edges", 65535);
    EXPECT_EQ(shown(), "polygon=#65535");
    // The latest node stands at the front of the list, so n[0] is the markers node with its
    // fraction kept.
    TC_Set_Color_By_FIndex("markers", -0.5);
    auto n = nodes();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0]->kind, COLOR_NODE_INDEX);
    EXPECT_FLOAT_EQ(n[0]->index, -0.5f);
    // Hue 0, lightness 0.5 and full saturation are converted on entry and stored as RGB 1, 0, 0.
    // No colour text was given, so the node's text is empty. The name of the space is matched
    // without regard to case.
    TC_Set_Color_By_Value("faces, edges", "HLS", 0, 0.5, 1);
    n = nodes();
    bool found = false;
    // The test is for the exact mask, not an overlap, so a hit proves that faces and edges sit in
    // one node. The flag makes the test fail if no such node exists, where the loop alone would
    // pass in silence.
    for (const tt_color_node *node : n)
        if (node->targets == TARGET_POLYGON) {
            found = true;
            EXPECT_EQ(node->kind, COLOR_NODE_RGB);
            expect_rgb(node->rgb, 1, 0, 0);
            EXPECT_EQ(node->text.length, 0);
        }
    EXPECT_TRUE(found);
}

TEST_F(ColorAttributeTest, ShowByValueAnswersOnlyWhenEveryTargetAgrees)
{
    char which[256] = "", space[16] = "";
    float a = -1, b = -1, c = -1;
    // Two nodes with the same value count as agreement, and the answer lists the targets of both.
    TC_Set_Color("faces=red, lines=red");
    TC_Show_Color_By_Value(which, space, &a, &b, &c);
    EXPECT_EQ(std::string(which), "line,face");
    EXPECT_EQ(std::string(space), "rgb");
    EXPECT_FLOAT_EQ(a, 1.0f);
    EXPECT_FLOAT_EQ(b, 0.0f);
    EXPECT_FLOAT_EQ(c, 0.0f);
    // With edges blue there is no longer a single value to report, so the call must leave its
    // outputs alone. The marker is copied in first to make that visible.
    TC_Set_Color("edges=blue");
    std::strcpy(which, "<untouched>");
    TC_Show_Color_By_Value(which, space, &a, &b, &c);
    EXPECT_EQ(std::string(which), "<untouched>");
}

TEST_F(ColorAttributeTest, QSetColoursEverySegmentTheRootPathMatches)
{
    TC_QSet_Color("lines=green");
    // The colour is looked up on the root, not on the open /scene, so local() would not do here.
    // The reference is held until the last read of the nodes, because they belong to the record.
    tt_object_header *found = find_segment_attribute(root_segment(false), TYPE_COLOR, false);
    ASSERT_NE(found, nullptr);
    const tt_color_node *lines = node_for(reinterpret_cast<const tt_color *>(found), TARGET_LINE);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->targets, TARGET_LINE);
    expect_rgb(diffuse_of(lines), 0, 1, 0);
    release_reference(found);
}

TEST_F(ColorAttributeTest, StartUpTakesColoursFromTheEnvironment)
{
    // Start-up reads the variable during the reset, so it has to be set before it. It is removed
    // straight afterwards, or the resets of later tests would pick up the blue text colour too.
    setenv("TOLVAR_COLORS", "text=blue", 1);
    TC_Reset_System();
    enter_routine("Color_Attribute_Test");
    unsetenv("TOLVAR_COLORS");
    tt_object_header *found = find_segment_attribute(root_segment(false), TYPE_COLOR, false);
    ASSERT_NE(found, nullptr);
    const tt_color_node *text_node = node_for(reinterpret_cast<const tt_color *>(found), TARGET_TEXT);
    ASSERT_NE(text_node, nullptr);
    EXPECT_EQ(text_node->targets, TARGET_TEXT);
    expect_rgb(diffuse_of(text_node), 0, 0, 1);
    release_reference(found);
}

TEST_F(ColorAttributeTest, TheRootCarriesTheDefaultColours)
{
    // SetUp has made a bare root by now, so the system is started again to get one with its
    // defaults.
    restart_with_root_defaults();
    tt_object_header *found = find_segment_attribute(root_segment(false), TYPE_COLOR, false);
    ASSERT_NE(found, nullptr);
    const auto *record = reinterpret_cast<const tt_color *>(found);
    EXPECT_EQ(record->targets_set, TARGET_EVERYTHING);
    const tt_color_node *faces = node_for(record, TARGET_FRONT);
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->kind, COLOR_NODE_MATERIAL);
    expect_rgb(faces->material.diffuse, 0, 0, 0);
    EXPECT_FLOAT_EQ(faces->material.gloss, 5.0f);
    const tt_color_node *window = node_for(record, TARGET_WINDOW);
    ASSERT_NE(window, nullptr);
    // Both nodes point into this record, so the reference is released only after the last check on
    // them.
    release_reference(found);
    tt_object_header *map = find_segment_attribute(root_segment(false), TYPE_COLOR_MAP, false);
    ASSERT_NE(map, nullptr) << "an empty colour map";
    release_reference(map);
}

/* A cube of 8 points and 6 quadrilateral faces. */
TC_Key insert_cube()
{
    // Eight x, y, z triples, then six faces, each a point count followed by that many indices. The
    // shell call takes the length of the whole face list, 6 * 5 = 30 integers, not the number of
    // faces.
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    const int32_t faces[] = {4, 0, 1, 2, 3, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4, 4, 2, 3, 7, 6, 4, 0, 3, 7, 4, 4, 1, 2, 6, 5};
    return TC_KInsert_Shell(8, points, static_cast<int32_t>(std::size(faces)), faces);
}

TEST_F(ColorAttributeTest, AnOpenFaceTakesItsColourInTheFaceArray)
{
    const TC_Key key = insert_cube();
    ASSERT_NE(key, NO_KEY);
    // The arrays are read straight from the shell's own record, as the tests check where a colour
    // is stored and not just how it is shown.
    auto *shell = reinterpret_cast<tt_shell *>(find_object_by_key(nullptr, key));
    ASSERT_NE(shell, nullptr);
    // The geometry has to be opened before one of its faces. While the face is open, the ordinary
    // colour call goes to that face and not to /scene.
    TC_Open_Geometry(key);
    TC_Open_Face(2);
    TC_Set_Color("faces=red");
    TC_Close_Face();
    ASSERT_NE(shell->face.colors, nullptr);
    EXPECT_EQ(shell->face.color_count, 1);
    EXPECT_TRUE(shell->face.flags[2] & FACE_COLOR);
    // The array holds three floats for every face, so face 2 starts at 2 * 3 = 6. The count of 1
    // above is the number of coloured faces, not the array's size.
    expect_rgb(shell->face.colors + 6, 1, 0, 0);
    TC_Open_Face(2);
    TC_Set_Color("#4");  // the index form replaces the value form
    TC_Close_Face();
    // A face holds a value or an index, never both: setting the index takes the colour count from
    // 1 back to 0 and clears the face's flag. Indices take one float a face, hence indices[2]
    // without a factor of 3.
    EXPECT_EQ(shell->face.color_count, 0);
    EXPECT_EQ(shell->face.index_count, 1);
    EXPECT_FALSE(shell->face.flags[2] & FACE_COLOR);
    EXPECT_FLOAT_EQ(shell->face.indices[2], 4.0f);
    TC_Close_Geometry();
    EXPECT_EQ(local(), nullptr) << "the segment itself takes no colour";
}

TEST_F(ColorAttributeTest, VertexColoursKeepTargetsThatAreNotSetApart)
{
    const TC_Key key = insert_cube();
    auto *shell = reinterpret_cast<tt_shell *>(find_object_by_key(nullptr, key));
    ASSERT_NE(shell, nullptr);
    TC_Open_Geometry(key);
    TC_Open_Vertex(3);
    TC_Set_Color("markers=faces=#7");
    TC_Close_Vertex();
    // This is a reference into the shell, so the array pointers are read afresh after each set,
    // which may replace them.
    tt_vertex_attributes &v = shell->vertex;
    ASSERT_NE(v.marker_indices, nullptr);
    EXPECT_EQ(v.marker_indices, v.face_indices) << "targets set together share one array";
    TC_Open_Vertex(3);
    // Writing 9 into the shared array would change the marker as well. Faces must therefore get an
    // array of their own first, leaving 7 for the marker at vertex 3.
    TC_Set_Color("faces=#9");
    TC_Close_Vertex();
    EXPECT_NE(v.marker_indices, v.face_indices);
    EXPECT_FLOAT_EQ(v.marker_indices[3], 7.0f);
    EXPECT_FLOAT_EQ(v.face_indices[3], 9.0f);
    TC_Open_Vertex(3);
    // Only the marker changes from index to RGB. Its colour array appears and its index flag goes,
    // while faces keep their index and get no colour array.
    TC_Set_Color("markers=red");
    TC_Close_Vertex();
    ASSERT_NE(v.marker_colors, nullptr);
    EXPECT_EQ(v.face_colors, nullptr);
    EXPECT_TRUE(v.flags[3] & VERTEX_MARKER_COLOR);
    EXPECT_FALSE(v.flags[3] & VERTEX_MARKER_INDEX);
    EXPECT_TRUE(v.flags[3] & VERTEX_FACE_INDEX);
    TC_Close_Geometry();
}

TEST_F(ColorAttributeTest, AnOpenEdgeTakesItsColourInTheEdgeArray)
{
    const TC_Key key = insert_cube();
    auto *shell = reinterpret_cast<tt_shell *>(find_object_by_key(nullptr, key));
    ASSERT_NE(shell, nullptr);
    TC_Open_Geometry(key);
    // An edge is named by its two end points, here points 0 and 1, where a face or vertex takes a
    // single number.
    TC_Open_Edge(0, 1);
    TC_Set_Color("edges=blue");
    TC_Close_Edge();
    TC_Close_Geometry();
    ASSERT_NE(shell->edge.colors, nullptr);
    EXPECT_EQ(shell->edge.color_count, 1);
}

} // namespace

namespace {

TEST_F(ColorAttributeTest, TheNetColourMergesTargetsFromTheRootDown)
{
    restart_with_root_defaults();
    TC_Set_Color("faces=red, edges=green");
    // The path is relative, so the child lies inside /scene and inherits from it. Faces are then
    // set at both levels, edges only in /scene and text only by the root's defaults, which gives
    // each level one target to supply.
    TC_Open_Segment("child");
    TC_Set_Color("faces=blue");
    tt_object_header *net = find_net_attribute(nullptr, TYPE_COLOR, nullptr);
    ASSERT_NE(net, nullptr);
    const auto *record = reinterpret_cast<const tt_color *>(net);
    const tt_color_node *faces = node_for(record, TARGET_FRONT);
    const tt_color_node *edges = node_for(record, TARGET_EDGE);
    const tt_color_node *text_node = node_for(record, TARGET_TEXT);
    ASSERT_NE(faces, nullptr);
    ASSERT_NE(edges, nullptr);
    ASSERT_NE(text_node, nullptr);
    // The material member can be read because the root's defaults are materials, and a plain
    // colour merged over a material replaces only its diffuse part and text.
    EXPECT_EQ(this->text(faces->material.diffuse_text), "blue");
    EXPECT_EQ(this->text(edges->material.diffuse_text), "green");
    EXPECT_EQ(record->targets_set, TARGET_EVERYTHING) << "the root's defaults under the rest";
    release_reference(net);
    // The size comes from the world's own limit for strings, plus one for the terminator, since
    // the net colour covers every target and its text can be long.
    std::vector<char> buffer(static_cast<size_t>(_TOLVAR->c_string_length) + 1);
    TC_Show_Net_Color(buffer.data());
    // Only the start of the faces item is searched for; the rest of the text depends on the root's
    // defaults.
    EXPECT_NE(std::string(buffer.data()).find("face=(diffuse=blue"), std::string::npos) << buffer.data();
    TC_Close_Segment();
}

} // namespace

namespace {

TEST_F(ColorAttributeTest, AMaterialThatLetsLightThroughSetsTheWorldsTransparency)
{
    // A specular channel alone leaves the flag at 0. Only the transmission channel, in the second
    // call, turns it on, and its true value is -1, not 1.
    TC_Set_Color("faces=red, edges=(diffuse=blue, specular=white)");
    EXPECT_EQ(_TOLVAR->transparency, 0);
    TC_Set_Color("faces=(diffuse=red, transmission=gray)");
    EXPECT_EQ(_TOLVAR->transparency, -1);
}

} // namespace

namespace {

TEST_F(ColorAttributeTest, WindowColoursOfAStreamingSegmentAlsoLandOnItself)
{
    TC_Open_Segment("/stream");
    TC_Set_Streaming_Mode("on");
    // The colour is set after geometry has been inserted in streaming mode, and it mixes a window
    // target with a geometry target so that the two can be told apart.
    TC_Insert_Line(0, 0, 0, 1, 1, 0);
    TC_Set_Color("windows=red, faces=blue");
    tt_segment *s = find_one_segment("/stream");
    ASSERT_NE(s, nullptr);
    // The segment's own attribute list is searched directly, so the record found is the one on
    // /stream itself. Its single node must carry the window target and nothing of the blue faces.
    const auto *own = reinterpret_cast<const tt_color *>(find_live_attribute(s->attributes, TYPE_COLOR));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->nodes, nullptr);
    EXPECT_EQ(own->nodes->targets, TARGET_WINDOW);
    EXPECT_EQ(own->nodes->next, nullptr) << "only the window part lands on the streaming segment itself";
    TC_Close_Segment();
}

} // namespace

namespace {

TEST_F(ColorAttributeTest, AnOpenElementShowsItsOwnColour)
{
    const TC_Key key = insert_cube();
    TC_Open_Geometry(key);
    TC_Open_Face(1);
    // With a face open, a value without a target applies to that face, so it is shown as "face"
    // and not as "geometry".
    TC_Set_Color("#5");
    EXPECT_EQ(shown(), "face=#5");
    TC_Close_Face();
    TC_Open_Face(0);
    // Face 0 belongs to the same shell but has no colour set, so nothing is written. Neither the
    // colour of face 1 nor one from the segment is given in its place.
    EXPECT_EQ(shown(), "<untouched>") << "a face without a colour of its own";
    TC_Close_Face();
    TC_Open_Vertex(2);
    TC_Set_Color("markers=red");
    TC_Set_Color("faces=#1");
    // The marker's "red" comes back as numbers, since the vertex arrays hold only the RGB values
    // and not the text that was set.
    EXPECT_EQ(shown(), "face=#1,marker=R=1 G=0 B=0");
    TC_Close_Vertex();
    TC_Close_Geometry();
}

} // namespace
