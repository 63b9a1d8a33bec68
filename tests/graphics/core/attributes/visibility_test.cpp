// Visibility: the option grammar, merging, writing records back, the net
// value under attribute locks, and single shell elements.
#include <gtest/gtest.h>

#include <string>

#include "../bare_root.h"
#include "attributes/net_lookup.h"
#include "attributes/open_element.h"
#include "attributes/visibility.h"
#include "database/geometry_records.h"
#include "database/open_stack.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "runtime/world.h"
#include "runtime/hooks.h"
#include "tolvar.h"

namespace {

// Sets visibility from option texts and checks the result three ways: the mask and value words in
// the segment's record, the text shown back, and the state of single kinds. A reset and an open
// "/scene" come before each test, so a setting lands on that segment unless a shell element is
// open. With a face, edge or vertex open, the same call changes that element's flags and counts in
// the shell and leaves the segment without a record. The net forms and attribute locks are checked
// against a parent, a child and the root's defaults.
class VisibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first so that no segment or setting from an earlier test remains.
        // "/scene" then stays open for the test body, which can set and show without naming a
        // segment.
        TC_Reset_System();
        TC_Open_Segment("/scene");
    }
    void TearDown() override
    {
        // Tests may end with segments still open, as the lock test does with its child. This reset
        // clears them.
        TC_Reset_System();
    }
    // Starts the system again with the root's default attributes, for
    // the tests that read them.
    void restart_with_root_defaults()
    {
        // Defaults must be allowed before the reset, because the reset is what makes the root
        // again. The reset also drops "/scene", so it is opened anew.
        bare_root_.allow_defaults();
        TC_Reset_System();
        TC_Open_Segment("/scene");
    }
    // As a member it is constructed before SetUp runs, so it is already in force at the first
    // reset.
    tt_bare_root bare_root_;  // the root is made without its default attributes

    // Copies the record of the open item, then gives back the reference the lookup took. The copy
    // comes first because the record may not outlive the release. With no record found the result
    // is all zeros, which reads as no kind set.
    static tt_visibility local()
    {
        tt_visibility copy{};
        if (tt_object_header *found = find_local_attribute(TYPE_VISIBILITY, nullptr)) {
            copy = *reinterpret_cast<tt_visibility *>(found);
            release_reference(found);
        }
        return copy;
    }
    static std::string show()
    {
        // The preset word tells a call that wrote nothing from one that wrote an empty text.
        char buffer[1024] = "untouched";
        TC_Show_Visibility(buffer);
        return buffer;
    }
    // Resets before setting, since a new setting merges with the one before it. Each text is
    // therefore shown back on its own.
    static std::string written(const char *text)
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Set_Visibility(text);
        return show();
    }
    // Three answers are possible: a state such as "on" or "off", an empty text for a known kind
    // that is not set, and "untouched" when nothing was written. With net true the value in force
    // after inheritance and locks is asked for.
    static std::string one(const char *kind, bool net = false)
    {
        char buffer[256] = "untouched";
        if (net)
            TC_Show_One_Net_Visibility(kind, buffer);
        else
            TC_Show_One_Visibility(kind, buffer);
        return buffer;
    }

    /* A shell of two triangles sharing an edge, in the open segment. */
    static TC_Key insert_shell()
    {
        // The corners of a unit square, numbered 0 to 3 around it.
        const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        // Each face is a corner count followed by its corners: face 0 is 0-1-2 and face 1 is
        // 0-2-3. The shared edge is therefore 0-2, the one the element tests open. The 8 passed
        // below is the length of this array, not the number of faces.
        const int32_t faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
        return TC_KInsert_Shell(4, points, 8, faces);
    }
    static tt_shell *shell_of(TC_Key key) { return reinterpret_cast<tt_shell *>(find_object_by_key(nullptr, key)); }
};

TEST_F(VisibilityTest, PerimetersOnlyOnASegment)
{
    TC_Set_Visibility("edges=perimeters only");
    const tt_visibility v = local();
    // "Only" speaks for the whole edge group: all seven edge bits enter the mask, but a single one
    // is set in the value. The other six are thereby switched off rather than left unset.
    EXPECT_EQ(v.kind_mask, 0x3f0002u);
    EXPECT_EQ(v.kind_value, 0x20000u);
    EXPECT_EQ(show(), "edges=(perimeters only)");
}

TEST_F(VisibilityTest, OffNamesWhatTheOpenItemCanShow)
{
    // On a segment "off" fills the mask with all the kinds a segment can show and leaves the value
    // zero. A set mask bit with a clear value bit means off, while a clear mask bit means not set
    // here.
    TC_Set_Visibility("off");
    EXPECT_EQ(local().kind_mask, 0x3f3fffu);
    EXPECT_EQ(local().kind_value, 0u);
    EXPECT_EQ(show(), "off");

    tt_visibility_words words;
    ASSERT_TRUE(parse_visibility("off", visibility_everything(), &words));
    EXPECT_EQ(words.kind_mask, 0x3f3fffu);
    const TC_Key key = insert_shell();
    TC_Open_Geometry(key);
    // The same text is now parsed with an edge open, and the mask shrinks from 0x3f3fff to
    // 0x3f0002, the edge bits alone. The result of the parse thus depends on what is open at the
    // time.
    TC_Open_Edge(0, 2);
    ASSERT_TRUE(parse_visibility("off", visibility_everything(), &words));
    EXPECT_EQ(words.kind_mask, 0x3f0002u);
    EXPECT_EQ(words.kind_value, 0u);
    TC_Close_Edge();
    TC_Close_Geometry();
}

TEST_F(VisibilityTest, WrittenBack)
{
    // The text shown is rebuilt from the stored words, so order and wording may differ from the
    // input. "casting, no receiving" comes back with "no receiving" first, and hard edges with the
    // rest off come back as "hard only". "everything" does not shorten to "on" until "cut
    // geometry" is added to it.
    struct row {
        const char *text, *expected;
    } rows[] = {
        {"shadows=(casting, no receiving)", "shadows=(no receiving,casting)"},
        {"everything, cut geometry", "on"},
        {"everything",
         "polygons=on,markers=on,images=on,cutting planes=on,lines=on,lights=(on),text=on,string cursors=on,"
         "windows=on,cut geometry=on"},
        {"geometry", "geometry=on"},
        {"cut geometry", "cut geometry=on"},
        {"faces=off, markers only", "faces=off,markers only=on"},
        {"lights=(faces, no edges)", "lights=(faces,no edges)"},
        {"edges=(everything=off, hard)", "edges=(hard only)"},
        {"edges=(no perimeter, adjacent)", "edges=(no perimeters,adjacent)"},
        {"cut edges", "cut geometry=edges"},
        {"markers=off", "markers=off"},
        {"no text, windows", "text=off,windows=on"},
    };
    for (const row &r : rows)
        EXPECT_EQ(written(r.text), r.expected) << r.text;
}

TEST_F(VisibilityTest, MergeAndOneKind)
{
    TC_Set_Visibility("markers only");
    // The second setting covers both bits that "markers" stands for, 0x18, so nothing of "markers
    // only" survives the merge.
    TC_Set_Visibility("markers=off");
    EXPECT_EQ(local().kind_mask, 0x18u);
    EXPECT_EQ(local().kind_value, 0u);
    EXPECT_EQ(show(), "markers=off");
    EXPECT_EQ(one("markers"), "off");
    EXPECT_EQ(one("vertices"), "off");
    // A known kind that is not set answers with an empty text, while an unknown name, at the end
    // of this test, leaves the buffer alone.
    EXPECT_EQ(one("faces"), "");
    TC_Set_Visibility("faces");
    EXPECT_EQ(one("faces"), "on");
    EXPECT_EQ(one("polygons"), "");
    EXPECT_EQ(one("no such kind"), "untouched");
}

TEST_F(VisibilityTest, ASegmentLocksVisibilityByItsOwnLockOptions)
{
    // A lock on some visibility kinds is enough for the segment to count as locking, as
    // "visibility = faces" shows. In the last row the later item cancels the earlier one, so order
    // within the list matters.
    struct row {
        const char *options;
        bool locks;
    } const rows[] = {
        {"attribute lock = visibility", true},
        {"attribute lock = (visibility = faces)", true},
        {"attribute lock = (visibility = (faces, no edges))", true},
        {"attribute lock = (color, visibility)", true},
        {"attribute lock = everything", true},
        {"attribute lock = color", false},
        {"attribute lock = (visibility = off)", false},
        {"no attribute lock", false},
        {"attribute lock = (visibility, no visibility)", false},
    };
    for (const row &r : rows) {
        // Each twice over, on two segments: the second shares the first's
        // settings, and the option text is a repeat.
        for (const char *name : {"/scene/a", "/scene/b"}) {
            TC_Open_Segment(name);
            TC_Set_Rendering_Options(r.options);
            tt_segment *segment = innermost_open_segment(current_context());
            ASSERT_NE(segment, nullptr);
            EXPECT_EQ(locks_visibility(segment), r.locks) << r.options << " on " << name;
            // Unsetting must take the lock away at once, and setting the same text again must
            // bring it back. An answer kept from the first setting would fail one of these checks.
            TC_UnSet_Rendering_Options();
            EXPECT_FALSE(locks_visibility(segment)) << r.options << " unset on " << name;
            TC_Set_Rendering_Options(r.options);
            EXPECT_EQ(locks_visibility(segment), r.locks) << r.options << " set again on " << name;
            TC_Close_Segment();
        }
        // Both segments go before the next row, so it starts on new ones without rendering
        // options.
        TC_Delete_Segment("/scene/a");
        TC_Delete_Segment("/scene/b");
    }
}

TEST_F(VisibilityTest, LockedVisibilityWinsOverTheChild)
{
    // The check on lines below expects "on" from the root, which the fixture's bare root would not
    // supply.
    restart_with_root_defaults();
    TC_Set_Rendering_Options("attribute lock=visibility");
    TC_Set_Visibility("faces=off");
    TC_Open_Segment("child");
    TC_Set_Visibility("faces=on, lines=off");
    EXPECT_EQ(one("faces", true), "off");
    // Every kind is locked: the child's lines setting is not taken either,
    // and the root's default stands.
    EXPECT_EQ(one("lines", true), "on");
    TC_Close_Segment();
    // Without the lock the child's own setting wins.
    TC_Set_Rendering_Options("attribute lock=off");
    // Reopens the same child, which still holds "faces=on" from before. The lock had only
    // overridden that setting, not removed it.
    TC_Open_Segment("child");
    EXPECT_EQ(one("faces", true), "on");
}

TEST_F(VisibilityTest, AnOpenFaceIsMadeVisibleItself)
{
    const TC_Key key = insert_shell();
    TC_Open_Geometry(key);
    TC_Open_Face(1);
    TC_Set_Visibility("faces=on");
    TC_Close_Face();
    TC_Close_Geometry();
    // With the face closed the lookup is back on the segment, which must have received nothing.
    EXPECT_EQ(find_local_attribute(TYPE_VISIBILITY, nullptr), nullptr);
    tt_shell *shell = shell_of(key);
    ASSERT_NE(shell->face.flags, nullptr);
    // Face 0 keeps neither flag, since visible and invisible are both explicit states. Face 1
    // carries the visible flag and a change mark.
    EXPECT_EQ(shell->face.flags[0] & (FACE_VISIBLE | FACE_INVISIBLE), 0u);
    EXPECT_EQ(shell->face.flags[1] & (FACE_VISIBLE | FACE_INVISIBLE | FACE_CHANGED), FACE_VISIBLE | FACE_CHANGED);
    EXPECT_EQ(shell->face.visible_count, 1);
    EXPECT_EQ(shell->geometry.geometry_flags & GEOMETRY_FACES_CHANGED, GEOMETRY_FACES_CHANGED);

    // Invisible, then a string that names no face kind does nothing.
    TC_Open_Geometry(key);
    TC_Open_Face(1);
    TC_Set_Visibility("faces=off");
    // Turning the face off moves it from one count to the other, so a face is not counted in both.
    EXPECT_EQ(shell->face.visible_count, 0);
    EXPECT_EQ(shell->face.invisible_count, 1);
    TC_Set_Visibility("lines=on");
    EXPECT_EQ(shell->face.flags[1] & (FACE_VISIBLE | FACE_INVISIBLE), FACE_INVISIBLE);
    TC_Close_Face();
    TC_Close_Geometry();
}

TEST_F(VisibilityTest, OpenEdgeAndVertexElements)
{
    const TC_Key key = insert_shell();
    TC_Open_Geometry(key);
    // An edge is opened by its two end points, here the diagonal the triangles share.
    TC_Open_Edge(0, 2);
    TC_Set_Visibility("edges=off");
    TC_Close_Edge();
    TC_Open_Vertex(3);
    TC_Set_Visibility("markers only");
    TC_Close_Vertex();
    TC_Close_Geometry();
    tt_shell *shell = shell_of(key);
    EXPECT_EQ(shell->edge.invisible_count, 1);
    EXPECT_EQ(shell->vertex.visible_count, 1);
    ASSERT_NE(shell->vertex.flags, nullptr);
    // Flags are indexed by vertex number, so entry 3 belongs to the vertex opened above.
    EXPECT_EQ(shell->vertex.flags[3] & (VERTEX_VISIBLE | VERTEX_INVISIBLE), VERTEX_VISIBLE);
    EXPECT_EQ(find_local_attribute(TYPE_VISIBILITY, nullptr), nullptr);
}

/* Show_Visibility with an element open answers the element's own state,
 * in the kinds that name it: edges every edge kind, vertices "markers
 * only", faces "faces"; an element with no state of its own answers
 * nothing. */
TEST_F(VisibilityTest, AnOpenElementShowsItsOwnState)
{
    enum Kind { EDGE, VERTEX, FACE };
    struct Case {
        Kind kind;
        int32_t a, b;         // the edge a-b, the vertex a, the face a
        const char *setting;  // null: none
        const char *shown;
        const char *one_kind;
        const char *one_value;
    } cases[] = {
        {EDGE, 0, 2, "off", "edges=(off)", "edges", "off"},
        {EDGE, 0, 2, "edges=on", "edges=(on)", "edges", "on"},
        {EDGE, 1, 2, nullptr, "untouched", "edges", "untouched"},
        {VERTEX, 3, 0, "off", "markers only=off", "markers only", "off"},
        {VERTEX, 3, 0, "markers only", "markers only=on", "markers only", "on"},
        {VERTEX, 0, 0, nullptr, "untouched", "markers only", "untouched"},
        {FACE, 1, 0, "faces=off", "faces=off", "faces", "off"},
        {FACE, 1, 0, "on", "faces=on", "faces", "on"},
        {FACE, 0, 0, nullptr, "untouched", "faces", "untouched"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.a) + " " + (c.setting ? c.setting : "-"));
        // A new shell for each case keeps an element state set by one case out of the next.
        TC_Reset_System();
        TC_Open_Segment("/scene");
        const TC_Key key = insert_shell();
        TC_Open_Geometry(key);
        if (c.kind == EDGE)
            TC_Open_Edge(c.a, c.b);
        else if (c.kind == VERTEX)
            TC_Open_Vertex(c.a);
        else
            TC_Open_Face(c.a);
        if (c.setting)
            TC_Set_Visibility(c.setting);
        EXPECT_EQ(show(), c.shown);
        EXPECT_EQ(one(c.one_kind), c.one_value);
        const tt_visibility record = local();
        // Value bits must stay within the mask, also in the record made up for an open element. An
        // element without state passes with zeros.
        EXPECT_EQ(record.kind_value & ~record.kind_mask, 0u);
        if (c.kind == EDGE)
            TC_Close_Edge();
        else if (c.kind == VERTEX)
            TC_Close_Vertex();
        else
            TC_Close_Face();
        TC_Close_Geometry();
        // The segment itself still has no visibility of its own.
        EXPECT_EQ(show(), "untouched");
    }
}

} // namespace
