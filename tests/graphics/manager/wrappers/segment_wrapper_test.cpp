/*
 * The segment wrapper: segments made by path, names, subsegments and
 * children, bounding volumes, flushing and copying, includes and styles,
 * and the insert operations with the exact points they hand to the core;
 * an invalid wrapper inserts and makes nothing.
 */
#include <cmath>
#include <string>
#include <vector>

#include "wrapper_fixture.h"

namespace {

using wrapper_test::existence;
using wrapper_test::segment_count;
using wrapper_test::text_of;
using wrapper_test::WrapperTest;

class SegmentWrapper : public WrapperTest {};

TEST_F(SegmentWrapper, PathThatDoesNotExistIsMade)
{
    // Read first, so that the 1 found below shows that the constructor made the segment, along
    // with its parent /a.
    ASSERT_EQ(existence("/a", "segments"), 0);
    EDbEnSegment segment(EString("/a/b"));
    ASSERT_TRUE(segment.IsValid());
    EXPECT_EQ(text_of(segment.GetFullPath()), "/a/b");
    EXPECT_EQ(existence("/a", "segments"), 1);
    // The same path again finds the same segment.
    EXPECT_EQ(EDbEnSegment(EString("/a/b")).GetID(), segment.GetID());
    // Nothing was left open.
    int32_t open = -1;
    ::TC_Begin_Open_Segment_Search();
    ::TC_Show_Open_Segment_Count(&open);
    ::TC_End_Open_Segment_Search();
    // Starting from -1 tells a count of 0 that was really written from a call that wrote nothing.
    EXPECT_EQ(open, 0);
}

TEST_F(SegmentWrapper, PathTheCoreCannotOpenLeavesTheCallersSegmentOpen)
{
    ::TC_Open_Segment("/outer");
    // A wildcard names no single segment to open, so the wrapper gets key -1. The constructor must
    // then not close a segment either, since the one it would close is the caller's.
    EDbEnSegment bad(EString("/wild/*"));
    EXPECT_EQ(bad.GetID(), -1);
    EXPECT_FALSE(bad.IsValid());
    // The caller's segment is still the open one: a marker lands there.
    ::TC_Insert_Marker(0, 0, 0);
    ::TC_Close_Segment();
    EXPECT_EQ(existence("/outer", "markers"), 1);
}

TEST_F(SegmentWrapper, SegmentNameIsTheLastComponent)
{
    EXPECT_EQ(text_of(EDbEnSegment(EString("/w/x/y/z")).GetSegmentName()), "z");
    // A path with one component has no second slash, and the leading one must not end up in the
    // name.
    EXPECT_EQ(text_of(EDbEnSegment(EString("/single")).GetSegmentName()), "single");
    EXPECT_EQ(text_of(EDbEnSegment().GetSegmentName()), "");
    EXPECT_EQ(text_of(EDbEnSegment().GetFullPath()), "");
}

TEST_F(SegmentWrapper, SegmentNameReadsAsThePathnamesLastComponentForEveryKindOfName)
{
    // Names the core keeps as the pathname shows them, and names the
    // pathname quotes, or shows otherwise; with the viewer's own manager
    // and with a manager derived from it, which may answer the pathname
    // its own way.
    struct Case {
        // The path is what the segment is made with, and the name is what must be read back. The
        // name follows the pathname's last slash even inside quotes: `a/b` is one quoted name, but
        // cutting after its slash leaves b and the closing quote.
        char const *path;
        char const *name;
    } const cases[] = {
        {"/n/plain", "plain"},
        {"/n/deeper/still", "still"},
        {"/n/one blank", "one blank"},
        {"/n/Folded", "folded"},
        {"/n/`Kept Capitals`", "`Kept Capitals`"},
        {"/n/`two  blanks`", "`two  blanks`"},
        {"/n/`colon:name`", "colon:name"},
        {"/n/`a/b`", "b`"},
    };
    // The viewer's own manager comes first and the derived one second, because the recorder is
    // installed partway through the test and the first pass has to run without it.
    for (bool derived : {false, true}) {
        if (derived)
            recorder();
        for (Case const &c : cases) {
            SCOPED_TRACE(std::string(c.path) + (derived ? " (derived manager)" : ""));
            EDbEnSegment const segment{EString(c.path)};
            ASSERT_TRUE(segment.IsValid());
            EXPECT_EQ(text_of(segment.GetSegmentName()), c.name);
            // Besides the fixed expectation, the name must equal what cutting the full pathname at
            // its last slash gives, so a quicker way of reading the name cannot drift from the
            // general one.
            EXPECT_EQ(text_of(segment.GetSegmentName()), text_of(segment.GetFullPath().GetFileName('/')));
        }
        // The root's pathname ends at its "/"; a deleted segment has none.
        EXPECT_EQ(text_of(EDbEnSegment(EString("/")).GetSegmentName()), "");
        // The wrapper keeps its key after the deletion, so this asks for the name of a key that no
        // longer has a segment. The answer is an empty string.
        EDbEnSegment const gone{EString("/n/gone")};
        ::TC_Delete_By_Key(gone.GetID());
        EXPECT_EQ(text_of(gone.GetSegmentName()), "");
    }
}

TEST_F(SegmentWrapper, SubsegmentKeysAreReadInOneCallOnlyByTheViewersOwnManager)
{
    // More children than the first call has room for, made out of name
    // order, beside geometry and a nameless child.
    EDbEnSegment const parent{EString("/p")};
    // Made from child99 down to child0, so the order of creation differs from the order of the
    // names and the comparison of keys below also checks the order.
    for (int i = 99; i >= 0; --i)
        parent.GetSubSegment(EString(("child" + std::to_string(i)).c_str()));
    ::TC_Open_Segment("/p");
    ::TC_Create_Segment("");
    ::TC_Insert_Marker(0, 0, 0);
    ::TC_Close_Segment();
    // The reference list comes from an ordinary contents search, which the quicker read has to
    // match key for key and in the same order.
    std::vector<TC_Key> searched;
    ::TC_Open_Segment_By_Key(parent.GetID());
    ::TC_Begin_Contents_Search(".", "subsegments");
    char type[64];
    TC_Key key = -1;
    while (::TC_Find_Contents(type, &key))
        searched.push_back(key);
    ::TC_End_Contents_Search();
    ::TC_Close_Segment();
    // 100 named children and the nameless one make 101. The marker is geometry and must not be
    // among them.
    ASSERT_EQ(searched.size(), 101u);

    // The -5 put in beforehand must be gone afterwards: a successful read replaces the contents of
    // the vector, it does not append.
    std::vector<TC_Key> keys{-5};
    ASSERT_TRUE(parent.GetSubsegmentKeys(keys));
    EXPECT_EQ(keys, searched);
    // A child without subsegments still answers true, with an empty list. This is how a caller
    // tells "there are none" from "this could not be read", which is false.
    ASSERT_TRUE(EDbEnSegment(searched.back()).GetSubsegmentKeys(keys));
    EXPECT_TRUE(keys.empty());

    // Not read so: the keys stay as they were.
    keys = {-5};
    EXPECT_FALSE(EDbEnSegment().GetSubsegmentKeys(keys));
    ::TC_Open_Segment("/p");
    // A live key that belongs to geometry rather than to a segment must be refused like a missing
    // one.
    TC_Key const marker = ::TC_KInsert_Marker(1, 1, 1);
    ::TC_Close_Segment();
    EXPECT_FALSE(EDbEnSegment(marker).GetSubsegmentKeys(keys));
    // The same parent that was read successfully above is now refused, so the change of manager is
    // the cause.
    recorder();
    EXPECT_FALSE(parent.GetSubsegmentKeys(keys));
    EXPECT_EQ(keys, std::vector<TC_Key>{-5});
}

// A walk for a word in the names below a segment answers "none" only
// where it read every name below, at any depth; a name it cannot read by
// itself (quoted, nameless, an include) leaves the answer to the caller's
// own walk.
TEST_F(SegmentWrapper, NoNameBelowHoldsAWordOnlyWhereEveryNameBelowWasRead)
{
    // A hundred children, each with a subsegment. In the second list c77 alone leads to the word,
    // as c77/sub/subassem, two levels below a child in the middle, so a walk that stops early or
    // stays shallow would miss it.
    std::vector<std::string> many, many_with_word;
    for (int i = 0; i < 100; ++i) {
        many.push_back("c" + std::to_string(i) + "/title");
        many_with_word.push_back("c" + std::to_string(i) + (i == 77 ? "/sub/subassem" : "/title"));
    }
    struct Case {
        // The label goes into the failure trace, the paths are made below the case's own top
        // segment, and the flag is the expected answer. False means either that the word was found
        // or that some name could not be read; the caller cannot tell which.
        char const *what;
        std::vector<std::string> below;
        bool none;
    } const cases[] = {
        {"nothing below", {}, true},
        {"comment parts", {"comment1-1/title", "comment1-1/description", "comment1-2/line_1"}, true},
        {"deep", {"c/x/y/z/w/subassem"}, false},
        {"folded capitals", {"c/ASSEMBLY"}, false},
        {"a word across no name", {"c/ass/em"}, true},
        {"quoted with the word", {"c/`Odd Assem`"}, false},
        {"quoted without it", {"c/`Odd Name`"}, false},
        {"many children", many, true},
        {"many children, one below with the word", many_with_word, false},
    };
    int n = 0;
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        // The segment's own name holds the word: only the names below count.
        std::string const top = "/assem top " + std::to_string(n++);
        EDbEnSegment const segment{EString(top.c_str())};
        // Making the full path also makes the segments in between, so c/x/y/z/w/subassem gives six
        // nested segments from one entry.
        for (std::string const &path : c.below)
            ASSERT_TRUE(EDbEnSegment(EString((top + "/" + path).c_str())).IsValid());
        EXPECT_EQ(segment.NoNameBelowHolds("assem"), c.none);
        // The word is folded as well as the names, so capitals in the argument must not change the
        // answer.
        EXPECT_EQ(segment.NoNameBelowHolds("ASSEM"), c.none);
    }

    // A nameless segment and an include below are not read by name.
    EDbEnSegment const nameless{EString("/nameless")};
    ::TC_Open_Segment("/nameless/c");
    ::TC_Create_Segment("");
    ::TC_Close_Segment();
    // One nameless segment two levels down is enough to withhold the answer, although no name
    // there holds the word.
    EXPECT_FALSE(nameless.NoNameBelowHolds("assem"));
    EDbEnSegment const including{EString("/including/c")};
    EDbEnSegment const library{EString("/library/part")};
    ::TC_Open_Segment_By_Key(including.GetID());
    ::TC_Include_Segment_By_Key(library.GetID());
    ::TC_Close_Segment();
    // The include sits in the child c and not in the segment asked, so the walk has to notice it
    // on the way down.
    EXPECT_FALSE(EDbEnSegment(EString("/including")).NoNameBelowHolds("assem"));

    // Nothing to read: no word, no segment, a deleted one, a manager
    // derived from the viewer's own.
    EDbEnSegment const plain{EString("/plain/c/title")};
    EDbEnSegment const plain_top{EString("/plain")};
    // This segment does give a positive answer first, so the refusals that follow come from the
    // argument or the manager and not from the names below it.
    ASSERT_TRUE(plain_top.NoNameBelowHolds("assem"));
    // An empty word and a null one are both refused; neither counts as a word that no name holds.
    EXPECT_FALSE(plain_top.NoNameBelowHolds(""));
    EXPECT_FALSE(plain_top.NoNameBelowHolds(nullptr));
    EXPECT_FALSE(EDbEnSegment().NoNameBelowHolds("assem"));
    // Made and then deleted, so the wrapper asks with a key that was once good.
    EDbEnSegment const gone{EString("/gone")};
    ::TC_Delete_By_Key(gone.GetID());
    EXPECT_FALSE(gone.NoNameBelowHolds("assem"));
    recorder();
    // The segment and the word are the ones accepted above; the manager has changed.
    EXPECT_FALSE(plain_top.NoNameBelowHolds("assem"));
}

// A segment has no subsegment of a name only where every subsegment's
// name was read: a name read by itself is compared as the core folds it, a
// name it does not read by itself (quoted, nameless, an include) leaves the
// answer to the caller's search.
TEST_F(SegmentWrapper, NoSubsegmentNamedOnlyWhereEverySubsegmentNameWasRead)
{
    // Both lists have 100 names. In the second, entry 63 is icon in place of part63, so the match
    // lies well inside a long list.
    std::vector<std::string> many, many_with_icon;
    for (int i = 0; i < 100; ++i) {
        many.push_back("part" + std::to_string(i));
        many_with_icon.push_back(i == 63 ? std::string("icon") : "part" + std::to_string(i));
    }
    struct Case {
        // The paths below are made under the case's top segment, and the flag is the expected
        // answer. Whole names count, so icons and xicon are no match, and only direct children
        // count, so line_1/icon leaves the answer true.
        char const *what;
        std::vector<std::string> below;
        bool none;
    } const cases[] = {
        {"no subsegments", {}, true},
        {"other parts", {"title", "description", "line_1"}, true},
        {"the name", {"title", "icon"}, false},
        {"the name in capitals", {"ICON"}, false},
        {"a longer name", {"icons", "xicon"}, true},
        {"the name one level down", {"line_1/icon"}, true},
        {"a quoted name", {"`Icon`"}, false},
        {"many parts", many, true},
        {"many parts, one of the name", many_with_icon, false},
    };
    int n = 0;
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        // The top segments are called /icon0, /icon1 and so on: they begin with the name sought,
        // which must not matter, because the segment's own name is not one of its subsegments.
        std::string const top = "/icon" + std::to_string(n++);
        EDbEnSegment const segment{EString(top.c_str())};
        for (std::string const &path : c.below)
            ASSERT_TRUE(EDbEnSegment(EString((top + "/" + path).c_str())).IsValid());
        EXPECT_EQ(segment.NoSubsegmentNamed("icon"), c.none);
        // The argument is folded like the stored names, so Icon must get the same answer as icon.
        EXPECT_EQ(segment.NoSubsegmentNamed("Icon"), c.none);
    }

    EDbEnSegment const nameless{EString("/icon nameless/title")};
    ::TC_Open_Segment("/icon nameless");
    ::TC_Create_Segment("");
    ::TC_Close_Segment();
    // The named child title is no match, but the nameless one beside it cannot be compared, so the
    // answer stays false.
    EXPECT_FALSE(EDbEnSegment(EString("/icon nameless")).NoSubsegmentNamed("icon"));
    EDbEnSegment const including{EString("/icon including")};
    EDbEnSegment const library{EString("/icon library/part")};
    ::TC_Open_Segment_By_Key(including.GetID());
    ::TC_Include_Segment_By_Key(library.GetID());
    ::TC_Close_Segment();
    // Here the include lies directly in the segment asked, beside no subsegment of its own, and
    // still prevents a positive answer.
    EXPECT_FALSE(including.NoSubsegmentNamed("icon"));

    EDbEnSegment const plain{EString("/icon plain/title")};
    EDbEnSegment const plain_top{EString("/icon plain")};
    // The control for the refusals below: this segment answers true while the name is given and
    // the manager is the viewer's own.
    ASSERT_TRUE(plain_top.NoSubsegmentNamed("icon"));
    EXPECT_FALSE(plain_top.NoSubsegmentNamed(""));
    EXPECT_FALSE(plain_top.NoSubsegmentNamed(nullptr));
    EXPECT_FALSE(EDbEnSegment().NoSubsegmentNamed("icon"));
    EDbEnSegment const gone{EString("/icon gone")};
    ::TC_Delete_By_Key(gone.GetID());
    EXPECT_FALSE(gone.NoSubsegmentNamed("icon"));
    recorder();
    // Asked again about the segment accepted above, now under the derived manager, which must not
    // be given the quick answer.
    EXPECT_FALSE(plain_top.NoSubsegmentNamed("icon"));
}

// A key is known for a live segment in one call only where the core names
// the segment by itself; every other key is left to the general question.
TEST_F(SegmentWrapper, KnownSegmentKeysAreLiveNamedSegments)
{
    EDbEnSegment const named{EString("/known/named")};
    ::TC_Open_Segment("/known");
    // Opened and closed at once, so /known is the open segment again when the marker is inserted.
    TC_Key const nameless = ::TC_KOpen_Segment("");
    ::TC_Close_Segment();
    TC_Key const marker = ::TC_KInsert_Marker(0, 0, 0);
    ::TC_Close_Segment();
    EDbEnSegment const gone{EString("/known/gone")};
    // Read before the deletion, to be asked about as a key whose segment is gone.
    TC_Key const gone_key = gone.GetID();
    ::TC_Delete_By_Key(gone_key);
    TC_Key const root = EDbEnSegment(EString("/")).GetID();
    // Makes sure that the false expected for the root below is about a real key and not about -1.
    ASSERT_NE(root, -1);

    EXPECT_TRUE(EDbEnSegment::IsKnownSegmentKey(named.GetID()));
    // False does not mean that the key is no segment: the nameless segment and the root are live
    // ones and still get false. A caller may rely on true, and must ask further on false.
    EXPECT_FALSE(EDbEnSegment::IsKnownSegmentKey(nameless));
    EXPECT_FALSE(EDbEnSegment::IsKnownSegmentKey(marker));
    EXPECT_FALSE(EDbEnSegment::IsKnownSegmentKey(gone_key));
    EXPECT_FALSE(EDbEnSegment::IsKnownSegmentKey(root));
    EXPECT_FALSE(EDbEnSegment::IsKnownSegmentKey(-1));
    // The named key was known a moment ago; under a derived manager the quick answer is no longer
    // given, though the segment still exists.
    recorder();
    EXPECT_FALSE(EDbEnSegment::IsKnownSegmentKey(named.GetID()));
}

TEST_F(SegmentWrapper, SubSegmentIsMadeOnlyBelowAValidWrapper)
{
    EDbEnSegment parent(EString("/parent"));
    EDbEnSegment child = parent.GetSubSegment(EString("child"));
    ASSERT_TRUE(child.IsValid());
    EXPECT_EQ(text_of(child.GetFullPath()), "/parent/child");
    // Asking for the same name again finds the existing child, so the call can be used both to
    // make and to look up.
    EXPECT_EQ(parent.GetSubSegment(EString("child")).GetID(), child.GetID());

    // The count is compared because a wrapper with key -1 alone would not show that no segment
    // called orphan was made somewhere else.
    int const before = segment_count();
    EDbEnSegment none = EDbEnSegment().GetSubSegment(EString("orphan"));
    EXPECT_EQ(none.GetID(), -1);
    EXPECT_EQ(segment_count(), before);
}

TEST_F(SegmentWrapper, ChildSegmentsAreAppended)
{
    EDbEnSegment parent(EString("/kids"));
    parent.GetSubSegment(EString("one"));
    parent.GetSubSegment(EString("two")).GetSubSegment(EString("grandchild"));
    EDbEnSegment const earlier(EString("/earlier"));
    // The vector starts with an unrelated segment, which must stay in front: this call appends,
    // unlike GetSubsegmentKeys, which replaces.
    std::vector<EDbEnSegment> children{earlier};
    parent.GetChildSegments(children);
    // The earlier entry and the two direct children make 3; the grandchild is not collected.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].GetID(), earlier.GetID());
    std::vector<std::string> names{text_of(children[1].GetFullPath()), text_of(children[2].GetFullPath())};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names[0], "/kids/one");
    EXPECT_EQ(names[1], "/kids/two");

    EXPECT_TRUE(parent.DoesSubSegmentExist(EString("two")));
    // The grandchild exists, but one level further down, so the parent does not have it as a
    // subsegment.
    EXPECT_FALSE(parent.DoesSubSegmentExist(EString("grandchild")));
    // Even a pattern that would match whatever name there is finds nothing from an invalid
    // wrapper.
    EXPECT_FALSE(EDbEnSegment().DoesSubSegmentExist(EString("*")));

    std::vector<EDbEnSegment> none;
    EDbEnSegment().GetChildSegments(none);
    EXPECT_TRUE(none.empty());
}

TEST_F(SegmentWrapper, InsertRectIsAClosedOutlineAtHeightZ)
{
    EDbEnSegment segment(EString("/rect"));
    // The rectangle left 0, top 0, right 2, bottom 1 (top is the smaller y).
    EDbEnPolyline outline = segment.InsertRect(EGeoRect(0, 0, 2, 1), 3);
    ASSERT_TRUE(outline.IsValid());
    std::vector<EGeoPoint> const points = wrapper_test::polyline_points(outline.GetID());
    // The four corners run left-top, right-top, right-bottom, left-bottom, and the first is
    // repeated to close the outline, which makes five points. Each has z 3 from the second
    // argument.
    float const expected[5][3] = {{0, 0, 3}, {2, 0, 3}, {2, 1, 3}, {0, 1, 3}, {0, 0, 3}};
    ASSERT_EQ(points.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(points[i].x, expected[i][0]) << i;
        EXPECT_EQ(points[i].y, expected[i][1]) << i;
        EXPECT_EQ(points[i].z, expected[i][2]) << i;
    }
}

TEST_F(SegmentWrapper, BoundingVolumes)
{
    EDbEnSegment segment(EString("/bounds"));
    segment.InsertLine(EGeoLine(EGeoPoint(-1, 0, 0), EGeoPoint(1, 2, 4)));
    EGeoBox box;
    ASSERT_TRUE(segment.GetBoundingCuboid(box));
    // Compared with inequalities, because the box has to contain the line but need not fit it
    // exactly. Front is the side of the larger z: the line reaches z 4.
    EXPECT_LE(box.GetLeft(), -1);
    EXPECT_GE(box.GetRight(), 1);
    EXPECT_GE(box.GetFront(), 4);
    EGeoSphere sphere;
    ASSERT_TRUE(segment.GetBoundingSphere(sphere));
    EXPECT_GT(sphere.GetRadius(), 0);

    // Filled with nonzero values so that the reset can be seen: a failed query zeroes the box
    // instead of leaving the caller with old bounds.
    EGeoBox stale(1, 2, 3, 4, 5, 6);
    EXPECT_FALSE(EDbEnSegment().GetBoundingCuboid(stale));
    for (float v : {stale.GetLeft(), stale.GetRight(), stale.GetTop(), stale.GetBottom(), stale.GetFront(),
                    stale.GetBack()})
        EXPECT_EQ(v, 0);
    EGeoSphere stale_sphere(EGeoPoint(1, 1, 1), 5);
    EXPECT_FALSE(EDbEnSegment().GetBoundingSphere(stale_sphere));
    // The sphere follows the same rule as the box, with radius and center cleared on failure.
    EXPECT_EQ(stale_sphere.GetRadius(), 0);
    EXPECT_EQ(stale_sphere.GetCenter().x, 0);
}

/* The line, marker, polygon and polyline inserts put their object into
 * the wrapper's segment with the points given, whatever segment the caller
 * has open, and leave the caller's segment open: on the thread's own
 * manager (one call into the segment by key) and on a manager derived from
 * it (open by key, insert, close through its operations) alike. */
TEST_F(SegmentWrapper, InsertsGoIntoTheWrappersSegmentAndLeaveTheCallersOpen)
{
    for (bool const derived : {false, true}) {
        SCOPED_TRACE(derived ? "derived manager" : "own manager");
        // The pointer stays null in the first pass, which therefore runs on the thread's own
        // manager. The recorder is installed for the second pass, and the call counts at the end
        // are read there alone.
        wrapper_test::RecordingManager *m = derived ? recorder() : nullptr;
        EDbEnSegment const target(EString(derived ? "/target/derived" : "/target/own"));
        // Opened before the inserts and closed after them, so each insert runs while a different
        // segment from its target is open.
        TC_Key const caller = ::TC_KOpen_Segment(derived ? "/caller/derived" : "/caller/own");

        TC_Key const line = target.InsertLine(EGeoLine(EGeoPoint(1, 2, 3), EGeoPoint(-4, 5, 6))).GetID();
        TC_Key const marker = target.InsertMarker(EGeoPoint(7, 8, 9)).GetID();
        std::vector<EGeoPoint> const triangle{EGeoPoint(0, 0, 0), EGeoPoint(2, 0, 0), EGeoPoint(0, 3, 0)};
        TC_Key const polygon = target.InsertPolygon(triangle).GetID();
        EGeoPolyline outline;
        outline.AppendPoint(EGeoPoint(0, 0, 1));
        outline.AppendPoint(EGeoPoint(1, 2, 1));
        outline.AppendPoint(EGeoPoint(3, 2, 1));
        TC_Key const polyline = target.InsertPolyline(outline).GetID();

        for (TC_Key key : {line, marker, polygon, polyline}) {
            ASSERT_NE(key, -1);
            // The owner is asked for by key, so an object that landed in the caller's segment
            // would show up here even though its own key is valid.
            EXPECT_EQ(::TC_KShow_Owner_By_Key(key), target.GetID());
        }
        float l[6] = {};
        ::TC_Show_Line(line, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5]);
        EXPECT_EQ(std::vector<float>(l, l + 6), (std::vector<float>{1, 2, 3, -4, 5, 6}));
        float p[3] = {};
        ::TC_Show_Marker(marker, &p[0], &p[1], &p[2]);
        EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{7, 8, 9}));
        int32_t count = 0;
        // Three corners of three floats each. Index 3 is the x of the second corner, 2, and index
        // 7 is the y of the third corner, 3.
        float corners[9] = {};
        ::TC_Show_Polygon(polygon, &count, corners);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(corners[3], 2.0f);
        EXPECT_EQ(corners[7], 3.0f);
        std::vector<EGeoPoint> const points = wrapper_test::polyline_points(polyline);
        ASSERT_EQ(points.size(), 3u);
        EXPECT_EQ(points[1].y, 2.0f);
        EXPECT_EQ(points[2].x, 3.0f);
        // The line, the marker, the polygon and the polyline make 4 in the target.
        EXPECT_EQ(existence(derived ? "/target/derived" : "/target/own", "geometry"), 4);

        // The caller's segment is still the one open.
        EXPECT_EQ(::TC_KShow_Owner_By_Key(::TC_KInsert_Marker(0, 0, 0)), caller);
        ::TC_Close_Segment();
        // Under a derived manager each insert has to pass through that manager's own operations
        // exactly once, or a manager that watches or changes them would miss it.
        if (m) {
            EXPECT_EQ(m->calls("TC_KInsert_Line"), 1);
            EXPECT_EQ(m->calls("TC_KInsert_Polygon"), 1);
            EXPECT_EQ(m->calls("TC_KInsert_Polyline"), 1);
        }
    }
}

// A wrapper keeps its segment's key after the segment is deleted; what it
// is then asked to do must not land in the segment the caller has open, nor
// close it.
TEST_F(SegmentWrapper, AWrapperOfADeletedSegmentLeavesTheCallersSegmentAlone)
{
    for (bool const derived : {false, true}) {
        SCOPED_TRACE(derived ? "derived manager" : "own manager");
        if (derived)
            recorder();
        char const *const gone_path = derived ? "/gone/derived" : "/gone/own";
        char const *const caller_path = derived ? "/caller/derived" : "/caller/own";
        // The wrapper outlives its segment: after the deletion it still holds the old key, and
        // each call below starts from that key.
        EDbEnSegment const gone{EString(gone_path)};
        ASSERT_TRUE(gone.IsValid());
        ::TC_Delete_By_Key(gone.GetID());
        TC_Key const caller = ::TC_KOpen_Segment(caller_path);

        // The opening of the deleted segment fails. If the insert went ahead regardless, the line
        // would land in the open segment, and a close after it would shut the caller's.
        EXPECT_EQ(gone.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 1, 1))).GetID(), -1);
        EXPECT_EQ(gone.InsertMarker(EGeoPoint(1, 2, 3)).GetID(), -1);
        EXPECT_EQ(gone.InsertText(EString("t"), EGeoPoint()).GetID(), -1);
        // Setting an attribute and flushing return nothing to check, so their harm would show in
        // the caller's segment, which is examined at the end.
        gone.Color().Set(EString("faces=red"));
        gone.FlushContents(EString("everything"));
        // Mask -1 would match whatever the caller's segment holds; over a deleted segment the
        // search must come out empty and still end properly.
        EDbEntitySearch const search(gone, -1, EString("."), true);
        EXPECT_EQ(search.Count(), 0);

        // The caller's segment is still the one open, and holds nothing.
        EXPECT_EQ(::TC_KShow_Owner_By_Key(::TC_KInsert_Marker(0, 0, 0)), caller);
        ::TC_Close_Segment();
        // The one object is the marker just inserted for the owner check. A line, marker or text
        // that had strayed here would raise the count.
        EXPECT_EQ(existence(caller_path, "geometry"), 1);
        EXPECT_EQ(existence(caller_path, "color"), 0);
    }
}

TEST_F(SegmentWrapper, InsertIntoAnInvalidSegmentInsertsNothing)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment none;
    EDbEnLine line = none.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 1, 1)));
    EXPECT_EQ(line.GetID(), -1);
    // The wrapper returned for a failed insert still has the class and type of the request; its
    // key of -1 is what marks the failure.
    EXPECT_EQ(line.GetType(), EDbEntity::LineType);
    // The insert must not even be tried: the count of calls to the manager stays at 0.
    EXPECT_EQ(m->calls("TC_KInsert_Line"), 0);
    EXPECT_EQ(none.InsertMarker(EGeoPoint(1, 2, 3)).GetID(), -1);
    EXPECT_EQ(none.InsertText(EString("t"), EGeoPoint()).GetID(), -1);
    EXPECT_EQ(none.InsertCircle(EGeoCircle(EGeoPoint(0, 0, 0), 2)).GetID(), -1);
    // An include or a style needs two good segments, so these calls try an invalid target first
    // and then an invalid source.
    EXPECT_EQ(none.IncludeSegment(EDbEnSegment(EString("/x"))).GetID(), -1);
    EXPECT_EQ(EDbEnSegment(EString("/y")).IncludeSegment(none).GetID(), -1);
    EXPECT_EQ(EDbEnSegment(EString("/y")).StyleSegment(none, EString("")).GetID(), -1);
    // The whole tree is searched, because an insert gone astray could have landed in /x, /y or
    // elsewhere.
    EXPECT_EQ(existence("/...", "geometry, includes, styles"), 0);
}

/* Inserting from an empty point or face list inserts nothing. */
TEST_F(SegmentWrapper, EmptyListsInsertNothing)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/empty"));
    std::vector<EGeoPoint> const no_points;
    std::vector<EGeoPoint> const triangle{EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0), EGeoPoint(0, 1, 0)};
    std::vector<int> const no_faces;
    // A face is a count followed by that many point indices: 3, then 0, 1 and 2.
    std::vector<int> const face{3, 0, 1, 2};

    EDbEnPolygon polygon = segment.InsertPolygon(no_points);
    EDbEnPolyline polyline = segment.InsertPolyline(EGeoPolyline());
    // A shell takes two lists, and each is left empty in turn while the other is good, so both
    // checks are exercised.
    EDbEnShell no_point_shell = segment.InsertShell(no_points, face);
    EDbEnShell no_face_shell = segment.InsertShell(triangle, no_faces);
    EXPECT_EQ(polygon.GetID(), -1);
    EXPECT_EQ(polyline.GetID(), -1);
    EXPECT_EQ(no_point_shell.GetID(), -1);
    EXPECT_EQ(no_face_shell.GetID(), -1);
    // The empty lists are turned away before the manager is called, so the counts stay at 0 for
    // all three kinds.
    EXPECT_EQ(m->calls("TC_KInsert_Polygon"), 0);
    EXPECT_EQ(m->calls("TC_KInsert_Polyline"), 0);
    EXPECT_EQ(m->calls("TC_KInsert_Shell"), 0);
    EXPECT_EQ(existence("/empty", "geometry"), 0);

    // The same calls with points insert one object each.
    EXPECT_TRUE(segment.InsertPolygon(triangle).IsValid());
    EGeoPolyline line;
    line.AppendPoint(EGeoPoint(0, 0, 0));
    line.AppendPoint(EGeoPoint(1, 1, 0));
    EXPECT_TRUE(segment.InsertPolyline(line).IsValid());
    EXPECT_TRUE(segment.InsertShell(triangle, face).IsValid());
    // The polygon, the polyline and the shell, one each, make 3: the empty calls before them have
    // left nothing behind.
    EXPECT_EQ(existence("/empty", "geometry"), 3);
}

TEST_F(SegmentWrapper, InsertedGeometryReadsBack)
{
    EDbEnSegment segment(EString("/geometry"));
    EDbEnLine line = segment.InsertLine(EGeoLine(EGeoPoint(1, 2, 3), EGeoPoint(4, 5, 6)));
    float a[3], b[3];
    ::TC_Show_Line(line.GetID(), &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[2], 3);
    EXPECT_EQ(b[1], 5);

    EDbEnMarker marker = segment.InsertMarker(EGeoPoint(7, 8, 9));
    float m[3];
    ::TC_Show_Marker(marker.GetID(), &m[0], &m[1], &m[2]);
    EXPECT_EQ(m[0], 7);
    EXPECT_EQ(m[2], 9);

    std::vector<EGeoPoint> const square{EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0), EGeoPoint(1, 1, 0),
                                        EGeoPoint(0, 1, 0)};
    EDbEnPolygon polygon = segment.InsertPolygon(square);
    int32_t count = 0;
    ::TC_Show_Polygon_Count(polygon.GetID(), &count);
    EXPECT_EQ(count, 4);

    // One face with four corners: the count 4 and the indices 0 to 3 make a list of five numbers,
    // which is the length read back below.
    std::vector<int> const faces{4, 0, 1, 2, 3};
    EDbEnShell shell = segment.InsertShell(square, faces);
    int32_t points = 0, length = 0;
    ::TC_Show_Shell_Size(shell.GetID(), &points, &length);
    EXPECT_EQ(points, 4);
    EXPECT_EQ(length, 5);

    EDbEnText text = segment.InsertText(EString("hello"), EGeoPoint(1, 2, 3));
    EXPECT_EQ(text_of(text.GetText()), "hello");
    EGeoPoint const at = text.GetPosition();
    EXPECT_EQ(at.x, 1);
    EXPECT_EQ(at.y, 2);
    EXPECT_EQ(at.z, 3);
    // Characters above 127 are kept.
    EDbEnText wide = segment.InsertText(EString(u"\u00e9t\u00e9"), EGeoPoint(0, 0, 0));
    EXPECT_EQ(wide.GetText().GetAsSTLU16String(), u"\u00e9t\u00e9");
    // Reading from a wrapper without an object gives an empty text and a zero position.
    EXPECT_EQ(text_of(EDbEnText().GetText()), "");
    EXPECT_EQ(EDbEnText().GetPosition().x, 0);

    // The line, marker, polygon and shell and the two texts make 6.
    EXPECT_EQ(existence("/geometry", "lines, markers, polygons, shells, text"), 6);
}

TEST_F(SegmentWrapper, CircleKindsGoThroughTheThreePoints)
{
    EDbEnSegment segment(EString("/circles"));
    EGeoCircle const circle(EGeoPoint(0, 0, 0), EGeoPoint(1, 1, 0), EGeoPoint(2, 0, 0), true);
    EGeoPoint p1, p2, p3;
    // The points are asked back from the circle, since these are what the inserts are expected to
    // hand over. The arc read back below is compared with them.
    circle.GetThreePoints(p1, p2, p3);
    EDbEnCircle whole = segment.InsertCircle(circle);
    EDbEnCircularArc arc = segment.InsertCircularArc(circle);
    EDbEnCircularChord chord = segment.InsertCircularChord(circle);
    EDbEnCircularWedge wedge = segment.InsertCircularWedge(circle);
    // The four wrappers have different classes, so they are looped over through pointers to their
    // common base.
    for (EDbEntity const *e : std::initializer_list<EDbEntity const *>{&whole, &arc, &chord, &wedge})
        EXPECT_TRUE(e->IsValid());
    float a[3], b[3], c[3];
    ::TC_Show_Circular_Arc(arc.GetID(), a, b, c);
    // One coordinate is compared for each of the three points: x of the first, y of the second and
    // x of the third.
    EXPECT_FLOAT_EQ(a[0], p1.x);
    EXPECT_FLOAT_EQ(b[1], p2.y);
    EXPECT_FLOAT_EQ(c[0], p3.x);
    // The same circle is inserted four times, each time as another kind, and each kind is counted
    // by itself, so an arc stored as a full circle would fail.
    EXPECT_EQ(existence("/circles", "circles"), 1);
    EXPECT_EQ(existence("/circles", "circular arcs"), 1);
    EXPECT_EQ(existence("/circles", "circular chords"), 1);
    EXPECT_EQ(existence("/circles", "circular wedges"), 1);
}

TEST_F(SegmentWrapper, CircleAsArcsIsTwoHalves)
{
    EDbEnSegment segment(EString("/halves"));
    EGeoCircle const circle(EGeoPoint(0, 0, 0), 2);  // radius 1 in the plane z = 0
    EGeoPoint q1, q2, q3, q4;
    // The four points are used in order round the circle: the first arc goes from q1 through q2 to
    // q3, and the second from q3 through q4 back to q1.
    circle.GetFourPointsOnCircle(q1, q2, q3, q4);
    segment.InsertCircleAsArcs(circle);
    ASSERT_EQ(existence("/halves", "circular arcs"), 2);
    ::TC_Begin_Contents_Search("/halves", "circular arcs");
    char type[64];
    TC_Key key = -1;
    std::vector<std::vector<EGeoPoint>> arcs;
    while (::TC_Find_Contents(type, &key)) {
        // The address of x is passed where the call fills three floats, so this relies on x, y and
        // z lying next to each other in EGeoPoint in that order.
        EGeoPoint a, b, c;
        ::TC_Show_Circular_Arc(key, &a.x, &b.x, &c.x);
        arcs.push_back({a, b, c});
    }
    ::TC_End_Contents_Search();
    ASSERT_EQ(arcs.size(), 2u);
    // The search hands the two arcs out in its own order.
    if (std::fabs(arcs[0][0].x - q3.x) < 1e-5f && std::fabs(arcs[0][0].y - q3.y) < 1e-5f)
        std::swap(arcs[0], arcs[1]);
    // After the swap the arc that starts at q1 comes first. The arcs share both end points, so
    // together they close the circle without a gap.
    EGeoPoint const expected[2][3] = {{q1, q2, q3}, {q3, q4, q1}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            // Compared with a tolerance, because the points on the circle are computed in floating
            // point.
            EXPECT_NEAR(arcs[i][j].x, expected[i][j].x, 1e-5) << i << j;
            EXPECT_NEAR(arcs[i][j].y, expected[i][j].y, 1e-5) << i << j;
            // Every point lies on the circle.
            EXPECT_NEAR(std::hypot(arcs[i][j].x, arcs[i][j].y), 1.0, 1e-5);
        }
}

TEST_F(SegmentWrapper, IncludesStylesFlushAndCopy)
{
    EDbEnSegment target(EString("/target"));
    EDbEnSegment library(EString("/library"));
    library.InsertMarker(EGeoPoint(0, 0, 0));
    EDbEnInclude include = target.IncludeSegment(library);
    ASSERT_TRUE(include.IsValid());
    // The include has a key of its own, and the core leads from that key to the segment included.
    EXPECT_EQ(::TC_KShow_Include_Segment(include.GetID()), library.GetID());

    EDbEnSegment plain_style(EString("/styles/plain"));
    EDbEnSegment cond_style(EString("/styles/conditional"));
    // An empty condition gives an unconditional style, while the word red below makes a
    // conditional one. Both come from the same call.
    EDbEnStyle plain = target.StyleSegment(plain_style, EString(""));
    EDbEnStyle conditional = target.StyleSegment(cond_style, EString("red"));
    ASSERT_TRUE(plain.IsValid());
    ASSERT_TRUE(conditional.IsValid());
    EXPECT_EQ(::TC_KShow_Style_Segment(plain.GetID()), plain_style.GetID());
    char path[256] = "", condition[256] = "";
    ::TC_Show_Conditional_Style(conditional.GetID(), path, condition);
    EXPECT_STREQ(condition, "red");
    ::TC_Show_Conditional_Style(plain.GetID(), path, condition);
    EXPECT_STREQ(condition, "");

    // The library is copied while it holds one marker. The search below takes in the levels under
    // /copy, so it does not matter at which depth the marker arrives.
    EDbEnSegment copy(EString("/copy"));
    copy.CopySegment(library);
    EXPECT_EQ(existence("/copy/...", "markers"), 1);

    target.GetSubSegment(EString("child"));
    target.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0)));
    // Flushing takes the kinds to remove: the child goes and the line stays, which shows that the
    // filter is respected. Everything then removes the line, the include and the styles as well.
    target.FlushContents(EString("subsegments"));
    EXPECT_EQ(existence("/target", "segments"), 0);
    EXPECT_EQ(existence("/target", "lines"), 1);
    target.FlushContents(EString("everything"));
    EXPECT_EQ(existence("/target", "everything"), 0);
}

TEST_F(SegmentWrapper, AttributeWrappersReferToThisSegment)
{
    EDbEnSegment segment(EString("/attributes"));
    EDbAtColor const color = segment.Color();
    // The addresses are compared, not the keys: the attribute wrapper refers to the very segment
    // object it came from, so that object has to outlive it.
    EXPECT_EQ(&color.GetSegment(), &segment);
    EXPECT_EQ(color.GetAttributeType(), EDbAttribute::ColorAttribute);
    EXPECT_EQ(text_of(color.GetAttributeName()), "color");
    // Each row keeps the type and name read from a wrapper beside the number and text expected.
    // They are held by value, because the attribute wrappers in the table are temporaries that are
    // gone once it is built.
    struct Row {
        EDbAttribute::EDbAttributeType type;
        EString name;
        int code;
        char const *text;
    };
    Row const rows[] = {
        {segment.Camera().GetAttributeType(), segment.Camera().GetAttributeName(), 10, "camera"},
        {segment.ClipRegion().GetAttributeType(), segment.ClipRegion().GetAttributeName(), 25, "clip region"},
        {segment.Condition().GetAttributeType(), segment.Condition().GetAttributeName(), 9, "condition"},
        {segment.DriverOptions().GetAttributeType(), segment.DriverOptions().GetAttributeName(), 11,
         "driver options"},
        {segment.EdgePattern().GetAttributeType(), segment.EdgePattern().GetAttributeName(), 16, "edge pattern"},
        {segment.EdgeWeight().GetAttributeType(), segment.EdgeWeight().GetAttributeName(), 13, "edge weight"},
        {segment.Handedness().GetAttributeType(), segment.Handedness().GetAttributeName(), 19, "handedness"},
        {segment.Heuristics().GetAttributeType(), segment.Heuristics().GetAttributeName(), 7, "heuristics"},
        {segment.LinePattern().GetAttributeType(), segment.LinePattern().GetAttributeName(), 15, "line pattern"},
        {segment.LineWeight().GetAttributeType(), segment.LineWeight().GetAttributeName(), 14, "line weight"},
        {segment.MarkerSize().GetAttributeType(), segment.MarkerSize().GetAttributeName(), 18, "marker size"},
        {segment.MarkerSymbol().GetAttributeType(), segment.MarkerSymbol().GetAttributeName(), 17,
         "marker symbol"},
        {segment.RenderingOptions().GetAttributeType(), segment.RenderingOptions().GetAttributeName(), 1,
         "rendering options"},
        {segment.Selectability().GetAttributeType(), segment.Selectability().GetAttributeName(), 6,
         "selectability"},
        {segment.Transform().GetAttributeType(), segment.Transform().GetAttributeName(), 8, "modelling matrix"},
        {segment.Visibility().GetAttributeType(), segment.Visibility().GetAttributeName(), 5, "visibility"},
        {segment.Window().GetAttributeType(), segment.Window().GetAttributeName(), 27, "window"},
        {segment.WindowFrame().GetAttributeType(), segment.WindowFrame().GetAttributeName(), 28, "window frame"},
        {segment.WindowPattern().GetAttributeType(), segment.WindowPattern().GetAttributeName(), 29,
         "window pattern"},
        {EDbAtTextAlignment(segment).GetAttributeType(), EDbAtTextAlignment(segment).GetAttributeName(), 12,
         "text alignment"},
        {EDbAtTextFont(segment).GetAttributeType(), EDbAtTextFont(segment).GetAttributeName(), 3, "text font"},
        {EDbAtTextPath(segment).GetAttributeType(), EDbAtTextPath(segment).GetAttributeName(), 22, "text path"},
        {EDbAtTextSpacing(segment).GetAttributeType(), EDbAtTextSpacing(segment).GetAttributeName(), 23,
         "text spacing"},
        {EDbAtTextRegion(segment).GetAttributeType(), EDbAtTextRegion(segment).GetAttributeName(), 24,
         "text region"},
        {EDbAtUserOptions(segment).GetAttributeType(), EDbAtUserOptions(segment).GetAttributeName(), 2,
         "user options"},
        {EDbAtUnicodeOptions(segment).GetAttributeType(), EDbAtUnicodeOptions(segment).GetAttributeName(), 4,
         "user options"},
    };
    // The numbers are spelled out, so reordering the enumeration fails here. The name alone does
    // not identify a type: the last two rows both read user options, with the codes 2 and 4.
    for (Row const &row : rows) {
        EXPECT_EQ(static_cast<int>(row.type), row.code) << row.text;
        EXPECT_EQ(text_of(row.name), row.text);
    }
}

} // namespace
