/*
 * segment_records_test.cpp - the segment structure records read into the
 * scene: Open_Segment names (unnamed components, names that would reach
 * outside the segment read into), Close and Reopen, renumbering and
 * priority, Delete_Object, Streaming_Mode and the bounding records.
 */
#include <cstring>
#include <string>

#include "graphics/stream/binding/segment_handlers.h"
#include "graphics/stream/stream_messages.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

// Tests put together record objects, turn them into stream bytes and read these into "/target",
// then ask the graphics core what came of it: which segments exist, what keys, modes and volumes
// they carry, and which status and messages the toolkit gave. A finished stream makes the read
// return TK_Complete and runs the work left for its end, such as taking away "$" names; an
// unfinished one stops at TK_Pending with that work still to do. Handlers are also driven
// directly, Execute for the reading side and Interpret for the writing side, where a case is
// easier to reach without a stream.
class SegmentRecords : public Scene_Test {
protected:
    void SetUp() override
    {
        // The core is reset first. A "/target" made before the reset would be lost with it.
        Scene_Test::SetUp();
        target = TC_KCreate_Segment("/target");
    }

    /* Open_Segment records for each name, each closed again. */
    static std::vector<char> open_and_close(char const *name, bool finished = true)
    {
        // One close record undoes one open record, however many components the name has: "a/b"
        // opens two levels and a single close leaves both.
        TK_Open_Segment open;
        open.SetSegment(name);
        TK_Close_Segment close;
        std::vector<Keyed> records{{&open}, {&close}};
        // The unfinished form keeps the toolkit in mid-read, so a test can look at the unnamed
        // segments it has registered before the end of the read deals with them.
        return finished ? stream_of(records) : unfinished_stream_of(records);
    }

    // Kept so that a test can ask for the path of this very segment later, even if a read had
    // renamed it.
    TC_Key target = -1;
};

TEST_F(SegmentRecords, OpenSegmentCreatesBelowTheOpenSegmentAndRegistersUnnamedComponents)
{
    // A stream that stops early: the "$" names are still there.
    Capturing_Toolkit tk;
    // Of the three components, "$1a2" and "$00ff" are a dollar sign followed by hex digits and
    // count as unnamed; "part" keeps its name, which gives the count of 2.
    EXPECT_EQ(read_into("/target", open_and_close("$1a2/part/$00ff", false), tk), TK_Pending);
    EXPECT_TRUE(segment_exists("/target/$1a2/part/$00ff"));
    EXPECT_EQ(tk.unnamed_count(), 2);
    // Both segments exist already, so these calls return their present keys. The keys are taken
    // now because the paths stop working once the names are gone.
    TC_Key deep = TC_KCreate_Segment("/target/$1a2/part/$00ff");
    TC_Key outer = TC_KCreate_Segment("/target/$1a2");
    // Newest first: the outer one was registered last.
    ASSERT_NE(tk.GetUnnamedSegments(), nullptr);
    EXPECT_EQ(tk.GetUnnamedSegments()->key, outer);
    EXPECT_EQ(tk.GetUnnamedSegments()->next->key, deep);

    // A stream read to its end: both lose their names.
    Capturing_Toolkit whole;
    // The same names lead into the segments left by the first read, so the keys taken above show
    // what the end of this read does to them.
    EXPECT_EQ(read_into("/target", open_and_close("$1a2/part/$00ff"), whole), TK_Complete);
    EXPECT_EQ(whole.unnamed_count(), 0);
    EXPECT_FALSE(segment_exists("/target/$1a2"));
    std::string outer_path = key_path(outer);
    std::string deep_path = key_path(deep);
    // The nine characters compared are "/target/" and the "@" with which the core starts the name
    // of an unnamed segment.
    EXPECT_EQ(outer_path.compare(0, 9, "/target/@"), 0) << outer_path;
    // The inner path must start with the whole outer path: losing their names must not move the
    // segments apart.
    EXPECT_EQ(deep_path.compare(0, outer_path.size(), outer_path), 0) << deep_path;
    EXPECT_NE(deep_path.find("/part/@"), std::string::npos) << deep_path;
    EXPECT_TRUE(segment_exists("/target"));
}

// A component counts as unnamed only when a dollar sign starts it and at least one hex digit, in
// either case, follows. In "$1f/$" the first component qualifies and the bare "$" does not, so one
// is registered.
TEST_F(SegmentRecords, OnlyDollarAndHexComponentsAreUnnamed)
{
    struct Case {
        char const *name;
        int registered;
    };
    Case const cases[] = {
        {"$xyz/a", 0}, {"a$1f", 0}, {"$", 0}, {"$1f/$", 1}, {"x/$AbC", 1}, {"$1/$2/$3", 3},
    };
    for (Case const &c : cases) {
        Capturing_Toolkit tk;
        // The streams are left unfinished because a completed read empties the list that is
        // counted here.
        EXPECT_EQ(read_into("/target", open_and_close(c.name, false), tk), TK_Pending) << c.name;
        EXPECT_EQ(tk.unnamed_count(), c.registered) << c.name;
        for (std::string const &m : tk.messages)
            ADD_FAILURE() << c.name << ": " << m;
    }
}

TEST_F(SegmentRecords, OpenSegmentNamesCannotReachOutsideTheTarget)
{
    // A second segment beside "/target" and the count of the root's children serve as witnesses: a
    // name that escaped would change one of them even where its exact path is not looked for.
    TC_Create_Segment("/outside");
    int top = subsegment_count("/");
    char const *refused[] = {
        "/driver/x", "^/x",  "^",     "?Picture/x", "@1f/x",     "a/@1f",  "../x",
        "a/../../x", "a//b", "a/",    "*",          "a,b",       "(a)",    "a/.../b",
        ".",         "./a",  "%a",    "a*",         "\"quoted\"", "<x",    "{x}",
        "/",         "..",   "a/^/x", "a/b/../../..",
    };
    // Depth is followed along the name. "a/b/../../.." goes 1, 2, 1, 0 and then above the target,
    // so it is refused although it starts with good components.
    for (char const *name : refused) {
        Capturing_Toolkit tk;
        EXPECT_EQ(read_into("/target", open_and_close(name), tk), TK_Error) << name;
        EXPECT_TRUE(tk.reported(tk_msg::kSegmentNameRefused)) << name;
        // A refused name makes nothing at all. For "a/../../x" even the harmless leading "a" must
        // not be left behind.
        EXPECT_EQ(subsegment_count("/target"), 0) << name;
        EXPECT_EQ(subsegment_count("/outside"), 0) << name;
        EXPECT_FALSE(segment_exists("/driver/x")) << name;
        EXPECT_FALSE(segment_exists("/x")) << name;
        EXPECT_FALSE(segment_exists("/a")) << name;
        EXPECT_EQ(subsegment_count("/"), top) << name;
    }
}

TEST_F(SegmentRecords, PlainRelativeNamesAreAccepted)
{
    struct Case {
        char const *name;
        char const *made;
    };
    Case const cases[] = {
        {"part", "/target/part"},
        {"a/b", "/target/a/b"},
        {"part 2", "/target/part 2"},
        {"x_1-2+3#4", "/target/x_1-2+3#4"},
        {"a/../b", "/target/b"},
        {"a/b/../c", "/target/a/c"},
    };
    // The cases share one "/target" and leave their segments in it. This works because the paths
    // in the table differ from one another, so no case can pass on a segment made by an earlier
    // one.
    for (Case const &c : cases) {
        Capturing_Toolkit tk;
        EXPECT_EQ(read_into("/target", open_and_close(c.name), tk), TK_Complete) << c.name;
        EXPECT_TRUE(segment_exists(c.made)) << c.name;
        for (std::string const &m : tk.messages)
            ADD_FAILURE() << c.name << ": " << m;
    }
    // An empty name makes a nameless subsegment.
    TC_Key before = subsegment_count("/target");
    Capturing_Toolkit tk;
    EXPECT_EQ(read_into("/target", open_and_close(""), tk), TK_Complete);
    // A nameless segment has no path to look for, so the test goes by the growth in the number of
    // children.
    EXPECT_EQ(subsegment_count("/target"), before + 1);
}

TEST_F(SegmentRecords, ClimbingNamesStayBelowTheSegmentReadInto)
{
    // Inside "a/b" the stream may climb back to the segment read into, not
    // above it.
    auto climbing = [](char const *climb, bool finished) {
        // The second name is resolved from "a/b", two levels below the segment read into. Hence
        // "../../c" arrives at depth 0 and makes "c" there, while "../../../c" would pass above
        // it.
        TK_Open_Segment outer;
        outer.SetSegment("a/b");
        TK_Open_Segment inner;
        inner.SetSegment(climb);
        TK_Close_Segment close;
        // Two closes match the two opens even when the inner name climbs: a close returns to the
        // segment that was open before its record, not to the parent in the tree.
        std::vector<Keyed> records{{&outer}, {&inner}, {&close}, {&close}};
        return finished ? stream_of(records) : unfinished_stream_of(records);
    };

    Capturing_Toolkit tk;
    EXPECT_EQ(read_into("/target", climbing("../../c", true), tk), TK_Complete);
    EXPECT_TRUE(segment_exists("/target/c"));

    Capturing_Toolkit refused;
    EXPECT_EQ(read_into("/target", climbing("../../../c", true), refused), TK_Error);
    EXPECT_TRUE(refused.reported(tk_msg::kSegmentNameRefused));
    EXPECT_FALSE(segment_exists("/c"));

    // One toolkit reading on into another segment without a Restart: the
    // limit follows the segment read into.
    TC_Create_Segment("/second/deeper");
    Capturing_Toolkit reused;
    // The stream is unfinished on purpose, so that the same toolkit can carry on with more records
    // in the next call.
    EXPECT_EQ(read_into("/second/deeper", climbing("../../c", false), reused), TK_Pending);
    EXPECT_TRUE(segment_exists("/second/deeper/c"));
    // /second/a/b/../../c lies below /second, not below /second/deeper.
    std::vector<char> more = climbing("../../c", false);
    // An unfinished stream without records is just what precedes the first record. Cutting off
    // that many bytes leaves records that continue the stream already begun, with no second header
    // in the middle of it.
    size_t header = unfinished_stream_of({}).size();
    std::vector<char> records_only(more.begin() + static_cast<long>(header), more.end());
    EXPECT_EQ(read_into("/second", records_only, reused), TK_Pending);
    EXPECT_FALSE(segment_exists("/c"));
    // From "/second/a/b" the name climbs two levels and makes "/second/c". Had the limit stayed at
    // "/second/deeper", this would have been refused.
    EXPECT_TRUE(segment_exists("/second/c"));
    for (std::string const &m : reused.messages)
        ADD_FAILURE() << m;
}

TEST_F(SegmentRecords, NameCheckTable)
{
    EXPECT_TRUE(HTK_Open_Segment::name_is_acceptable(""));
    EXPECT_TRUE(HTK_Open_Segment::name_is_acceptable("$00ff"));
    // Names starting with "?" are refused in general, but this exact path is let through; neither
    // another child of the library nor the library itself is.
    EXPECT_TRUE(HTK_Open_Segment::name_is_acceptable("?Include Library/texture images"));
    EXPECT_FALSE(HTK_Open_Segment::name_is_acceptable("?Include Library/other"));
    EXPECT_FALSE(HTK_Open_Segment::name_is_acceptable("?Include Library"));
    EXPECT_FALSE(HTK_Open_Segment::name_is_acceptable(nullptr));
    EXPECT_FALSE(HTK_Open_Segment::name_is_acceptable("a\tb"));
}

// Names made of parts: each part checked on its own, wherever it stands.
TEST_F(SegmentRecords, NameCheckOfEveryPart)
{
    // This check sees the text alone and not how deep the stream stands. So "../x" and "x/.." pass
    // here, while reading "../x" straight into a target is refused because of the depth. Dots are
    // accepted inside a part, as in "a.b", but not at its start, even after a blank, nor as a run
    // of three. A part of blanks only fails like an empty one.
    struct Case {
        char const *name;
        bool acceptable;
    } const cases[] = {
        {"comment1-2", true},   {"a/b/c", true},      {"a b/c#d", true},    {"../x", true},
        {"a/../b", true},       {"x/..", true},       {"a.b", true},        {"/a", false},
        {"a//b", false},        {"a/", false},        {".x", false},        {"a/ .x", false},
        {"a/   ", false},       {"a...b", false},     {"a/b...", false},    {"a/b\tc", false},
        {"a/b*", false},        {"...", false},       {"a/.", false},
    };
    for (Case const &c : cases)
        EXPECT_EQ(HTK_Open_Segment::name_is_acceptable(c.name), c.acceptable) << c.name;
}

TEST_F(SegmentRecords, CloseReopenAndTags)
{
    // a is tagged (index 0) after it is closed; Reopen_Segment 0 goes back
    // into it and b is made there.
    TK_Open_Segment a;
    a.SetSegment("a");
    TK_Open_Segment b;
    b.SetSegment("b");
    TK_Close_Segment close;
    TK_Tag tag;
    TK_Reopen_Segment reopen;
    reopen.SetIndex(0);
    Capturing_Toolkit tk;
    // The segment open after each step is a, target, target (tag 0 goes to a), a again, b, a,
    // target. The last two closes belong to b and to the reopening, which needs a close just as an
    // opening does.
    EXPECT_EQ(read_into("/target",
                        stream_of({{&a}, {&close}, {&tag}, {&reopen}, {&b}, {&close}, {&close}}), tk),
              TK_Complete);
    EXPECT_TRUE(segment_exists("/target/a/b"));

    // An index nobody tagged, and an index that names no segment, are
    // refused and make nothing.
    TK_Reopen_Segment unknown;
    unknown.SetIndex(7);
    Capturing_Toolkit bad;
    // The records after the failed reopening must not be carried out: if they were, b would land
    // in "/target" itself.
    EXPECT_EQ(read_into("/target", stream_of({{&unknown}, {&b}, {&close}, {&close}}), bad), TK_Error);
    EXPECT_FALSE(segment_exists("/target/b"));

    // An index of an include: not a segment the stream can go back into.
    TK_Open_Segment lib;
    lib.SetSegment("lib");
    TK_Close_Segment close_lib;
    TK_Referenced_Segment include('<');
    include.SetSegment("lib");
    TK_Tag include_tag;
    TK_Reopen_Segment reopen_include;
    reopen_include.SetIndex(0);
    TK_Open_Segment inside;
    inside.SetSegment("inside");
    TK_Close_Segment close_inside;
    TK_Close_Segment close_reopened;
    Capturing_Toolkit not_segment;
    // The tag follows the include, so index 0 stands for the include and not for "lib". The index
    // is known here, unlike in the case above, and the refusal rests on what kind of object it
    // leads to.
    EXPECT_EQ(read_into("/target",
                        stream_of({{&lib}, {&close_lib}, {&include}, {&include_tag},
                                   {&reopen_include}, {&inside}, {&close_inside},
                                   {&close_reopened}}),
                        not_segment),
              TK_Error);
    EXPECT_FALSE(segment_exists("/target/inside"));
    EXPECT_TRUE(segment_exists("/target"));

    // In the writing direction the handler looks up the index for a key. It fails while the
    // toolkit has no entry for the key; with the pairs 0 for -77 and 1 for -78, the key -78 gives
    // index 1.
    HTK_Reopen_Segment handler;
    HStreamFileToolkit writer;
    EXPECT_EQ(handler.Interpret(writer, -77, 0), TK_Error);
    ASSERT_EQ(writer.AddIndexKeyPair(0, -77), TK_Normal);
    ASSERT_EQ(writer.AddIndexKeyPair(1, -78), TK_Normal);
    EXPECT_EQ(handler.Interpret(writer, -78, 0), TK_Normal);
    EXPECT_EQ(handler.GetIndex(), 1);
}

TEST_F(SegmentRecords, RenumberGivesTheLastKeyAUserKeyAndPriorityChangesNothing)
{
    TK_Open_Segment g;
    g.SetSegment("g");
    TK_Open_Segment l;
    l.SetSegment("l");
    TK_Open_Segment p;
    p.SetSegment("p");
    // Renumbering acts on the last key, so each of these records is placed right after the opening
    // of the segment it is meant for.
    TK_Renumber global('K', 77);
    TK_Renumber local('k', 78);
    TK_Renumber priority('0', 5);
    TK_Close_Segment close;
    Capturing_Toolkit tk;
    ASSERT_EQ(read_into("/target",
                        stream_of({{&g}, {&global}, {&close}, {&l}, {&local}, {&close}, {&p},
                                   {&priority}, {&close}}),
                        tk),
              TK_Complete);
    // The segment now answers to its user key.
    EXPECT_EQ(TC_KCreate_Segment("/target/g"), 77);
    EXPECT_NE(TC_KShow_Original_Key(77), -1);
    char status[64] = {};
    TC_Show_Key_Status(77, status);
    EXPECT_STREQ(status, "global");
    // The local key is looked up with "/target" open, whereas the global key 77 was found with no
    // segment open.
    TC_Open_Segment("/target");
    std::memset(status, 0, sizeof status);
    TC_Show_Key_Status(78, status);
    EXPECT_STREQ(status, "local");
    TC_Close_Segment();

    // The priority record leaves p as a segment made without it.
    TC_Key pk = TC_KCreate_Segment("/target/p");
    TC_Key fresh = TC_KCreate_Segment("/target/fresh");
    // The two start values differ, so the comparison below cannot succeed merely because neither
    // call wrote anything.
    int32_t with = -1, without = -2;
    TC_Show_Priority(pk, &with);
    TC_Show_Priority(fresh, &without);
    EXPECT_EQ(with, without);
    std::memset(status, 0, sizeof status);
    // The 5 of the priority record must not have turned into a user key either.
    TC_Show_Key_Status(5, status);
    EXPECT_STREQ(status, "invalid");

    // With no last key nothing is renumbered.
    HTK_Renumber handler('K', 90);
    HStreamFileToolkit none;
    none.ClearLastKey();
    EXPECT_EQ(handler.Execute(none), TK_Error);
    std::memset(status, 0, sizeof status);
    TC_Show_Key_Status(90, status);
    EXPECT_STREQ(status, "invalid");
    HTK_Renumber odd('x', 91);
    none.SetLastKey(fresh);
    Capturing_Toolkit reports;
    // A valid last key is set so that the opcode is the only thing left to fail on.
    reports.SetLastKey(fresh);
    EXPECT_EQ(odd.Execute(reports), TK_Error);
    EXPECT_TRUE(reports.reported(tk_msg::kRenumberOpcode));

    // The writer fills renumber records itself.
    EXPECT_EQ(handler.Interpret(none, fresh, 0), TK_Error);
    EXPECT_EQ(handler.Interpret(none, fresh, "x"), TK_Error);
}

TEST_F(SegmentRecords, DeleteObjectDeletesTaggedObjects)
{
    TK_Open_Segment a;
    a.SetSegment("a");
    TK_Open_Segment keep;
    keep.SetSegment("keep");
    TK_Close_Segment close;
    TK_Tag tag;
    TK_Delete_Object del;
    del.SetIndex(0);
    Capturing_Toolkit tk;
    // The tag comes between the closing of a and the opening of keep, which ties index 0 to a. The
    // deletion then goes by that index, although keep was made more recently.
    EXPECT_EQ(read_into("/target", stream_of({{&a}, {&close}, {&tag}, {&keep}, {&close}, {&del}}), tk),
              TK_Complete);
    EXPECT_FALSE(segment_exists("/target/a"));
    EXPECT_TRUE(segment_exists("/target/keep"));

    TK_Delete_Object unknown;
    unknown.SetIndex(3);
    Capturing_Toolkit bad;
    EXPECT_EQ(read_into("/target", stream_of({{&keep}, {&close}, {&unknown}}), bad), TK_Error);
    EXPECT_TRUE(segment_exists("/target/keep"));

    HTK_Delete_Object handler;
    EXPECT_EQ(handler.Interpret(bad, -3, 0), TK_Error);
}

TEST_F(SegmentRecords, DeletingASegmentTheStreamStillUsesIsRefused)
{
    // a (index 0) is reopened under c (index 1); deleting c while a is
    // current would leave the stream returning into a deleted segment and
    // its close closing the caller's segment.
    TK_Open_Segment a;
    a.SetSegment("a");
    TK_Open_Segment c;
    c.SetSegment("c");
    TK_Close_Segment close;
    TK_Tag tag;
    TK_Reopen_Segment reopen;
    reopen.SetIndex(0);
    TK_Delete_Object del;
    del.SetIndex(1);
    Capturing_Toolkit tk;
    // Tag 0 is a and tag 1 is c. Since c is not closed before the reopening, the stream stands in
    // a with c still to return to. In the tree a lies beside c, not below it, so the refusal has
    // to come from the segments the stream has open and not from the tree.
    EXPECT_EQ(read_into("/target",
                        stream_of({{&a}, {&close}, {&tag}, {&c}, {&tag}, {&reopen}, {&del},
                                   {&close}, {&close}}),
                        tk),
              TK_Error);
    EXPECT_TRUE(segment_exists("/target/c"));
}

TEST_F(SegmentRecords, UnnamedSegmentDeletedBeforeTheEndIsSkipped)
{
    // "$1f" is registered as unnamed, then deleted by a later record: the
    // end of the read must not rename whatever is open instead.
    TK_Open_Segment open;
    open.SetSegment("$1f");
    TK_Close_Segment close;
    TK_Tag tag;
    TK_Delete_Object del;
    del.SetIndex(0);
    Capturing_Toolkit tk;
    // The registered key no longer leads to a segment at the end of the read. That is passed over
    // without an error, so the read still completes.
    EXPECT_EQ(read_into("/target", stream_of({{&open}, {&close}, {&tag}, {&del}}), tk), TK_Complete);
    EXPECT_FALSE(segment_exists("/target/$1f"));
    EXPECT_TRUE(segment_exists("/target"));
    // If the end of the read had renamed the open segment instead, this path would show an "@"
    // name.
    EXPECT_EQ(key_path(target), "/target");
}

TEST_F(SegmentRecords, StreamingModeRecordSetsOnWhateverItsFlag)
{
    TK_Open_Segment s;
    s.SetSegment("s");
    Bare_Opcode streaming(',');
    TK_Close_Segment close;
    Capturing_Toolkit tk;
    ASSERT_EQ(read_into("/target", stream_of({{&s}, {&streaming}, {&close}}), tk), TK_Complete);
    char mode[16] = {};
    TC_Open_Segment("/target/s");
    TC_Show_Streaming_Mode(mode);
    TC_Close_Segment();
    EXPECT_STREQ(mode, "on");

    HTK_Streaming handler;
    // Execute turns streaming on without regard to the flag; the flag matters as the place where
    // Interpret puts what it finds.
    handler.SetFlag(false);
    TC_Open_Segment("/target/t");
    EXPECT_EQ(handler.Execute(tk), TK_Normal);
    std::memset(mode, 0, sizeof mode);
    TC_Show_Streaming_Mode(mode);
    EXPECT_STREQ(mode, "on");
    // Interpret reads the setting back.
    EXPECT_EQ(handler.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_TRUE(handler.GetFlag());
    TC_Close_Segment();
    TC_Open_Segment("/target/u");
    // Set to true beforehand so that the false below must come from Interpret. A segment without
    // the setting is a normal result, not an error.
    handler.SetFlag(true);
    EXPECT_EQ(handler.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_FALSE(handler.GetFlag());
    TC_Close_Segment();
}

TEST_F(SegmentRecords, BoundingInfoLeavesNothingBehind)
{
    float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6};
    // The opcode decides what a volume does: 'B' is read and dropped, whereas 'b' sets the volume
    // on the open segment, as the next test shows.
    TK_Bounding info('B', lo, hi);
    float centre[3] = {1, 2, 3};
    TK_Bounding sphere_info('B', centre, 2.5f);
    Capturing_Toolkit tk;
    int before = open_segment_count();
    ASSERT_EQ(read_into("/target", stream_of({{&info}, {&sphere_info}}), tk), TK_Complete);
    EXPECT_EQ(open_segment_count(), before);
    EXPECT_EQ(subsegment_count("/target"), 0);
    char text[256] = {};
    TC_Open_Segment("/target");
    TC_Show_Bounding_Info(text);
    TC_Close_Segment();
    EXPECT_EQ(std::string(text).find("user-defined"), std::string::npos) << text;

    // An unknown type fails, and the scratch segment is still gone.
    HTK_Bounding odd('B', lo, hi);
    odd.SetType(7);
    TC_Open_Segment("/target");
    EXPECT_EQ(odd.Execute(tk), TK_Error);
    // The one extra open segment is the test's own "/target". A failing Execute has to close and
    // delete its scratch segment just as a successful one does.
    EXPECT_EQ(open_segment_count(), before + 1);
    TC_Close_Segment();
    EXPECT_EQ(subsegment_count("/target"), 0);
}

TEST_F(SegmentRecords, BoundingGoesOnTheCurrentSegment)
{
    float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6};
    TK_Open_Segment box_segment;
    box_segment.SetSegment("box");
    TK_Bounding box('b', lo, hi);
    TK_Open_Segment ball_segment;
    ball_segment.SetSegment("ball");
    float centre[3] = {1, 2, 3};
    TK_Bounding ball('b', centre, 2.5f);
    TK_Close_Segment close;
    Capturing_Toolkit tk;
    ASSERT_EQ(read_into("/target",
                        stream_of({{&box_segment}, {&box}, {&close}, {&ball_segment}, {&ball},
                                   {&close}}),
                        tk),
              TK_Complete);

    // One reader serves several segments in turn, so each Interpret must replace the type and
    // values left by the one before.
    HTK_Bounding reader('b');
    float got_lo[3] = {}, got_hi[3] = {};
    TC_Open_Segment("/target/box");
    EXPECT_NE(TC_Show_Bounding_Cuboid(got_lo, got_hi), 0);
    ASSERT_EQ(reader.Interpret(tk, -1, 0), TK_Normal);
    TC_Close_Segment();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(got_lo[i], lo[i]);
        EXPECT_FLOAT_EQ(got_hi[i], hi[i]);
        // A cuboid is held as six values, the low corner in 0 to 2 and the high corner in 3 to 5.
        EXPECT_FLOAT_EQ(reader.GetValues()[i], lo[i]);
        EXPECT_FLOAT_EQ(reader.GetValues()[3 + i], hi[i]);
    }
    EXPECT_EQ(reader.GetType(), TK_Bounding::Type_Cuboid);

    TC_Open_Segment("/target/ball");
    ASSERT_EQ(reader.Interpret(tk, -1, 0), TK_Normal);
    TC_Close_Segment();
    EXPECT_EQ(reader.GetType(), TK_Bounding::Type_Sphere);
    // A sphere is held as its centre in 0 to 2 and its radius in 3. That slot held 4 from the
    // cuboid, so 2.5 shows it was written anew.
    EXPECT_FLOAT_EQ(reader.GetValues()[3], 2.5f);
    EXPECT_FLOAT_EQ(reader.GetValues()[1], 2.0f);

    // A segment with no volume of its own: type 255 and an error.
    TC_Open_Segment("/target/none");
    EXPECT_EQ(reader.Interpret(tk, -1, 0), TK_Error);
    EXPECT_EQ(reader.GetType(), 255);
    TC_Close_Segment();

    // Bounding_Info is the circumcuboid of the open segment.
    TC_Open_Segment("/target/lines");
    // The line from the origin to (2, 3, 4) spans a cuboid with these two points as corners, so
    // values 4 and 5 are the high y and z, 3 and 4.
    TC_Insert_Line(0, 0, 0, 2, 3, 4);
    HTK_Bounding whole('B');
    ASSERT_EQ(whole.Interpret(tk, -1, 0), TK_Normal);
    TC_Close_Segment();
    EXPECT_EQ(whole.GetType(), TK_Bounding::Type_Cuboid);
    EXPECT_FLOAT_EQ(whole.GetValues()[0], 0.0f);
    EXPECT_FLOAT_EQ(whole.GetValues()[4], 3.0f);
    EXPECT_FLOAT_EQ(whole.GetValues()[5], 4.0f);
}

} // namespace
