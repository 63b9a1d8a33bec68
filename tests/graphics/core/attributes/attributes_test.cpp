// Tests of the attribute store: list order and replacement, the builder's
// no-change answer, accepted attributes of open geometry, streaming mode
// and its entry points, the automatic "?picture", and the boolean words.
#include "attributes_fixture.h"

#include "database/keyword_parsers.h"
#include "tests/graphics/core/exclusive_hold_probe.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using attribute_testing::AttributeStoreFixture;
using attribute_testing::value_of;

/* Weights in the size module's form, for set_attribute. */
const tt_size_value weight_one{1, SIZE_UNIT_NONE}, weight_two{2, SIZE_UNIT_NONE}, weight_three{3, SIZE_UNIT_NONE};

class AttributeStoreTest : public AttributeStoreFixture {};

// The expected list holds type codes in ascending order: attributes sit in one list sorted by
// type, and a new type is put in at its sorted place.
TEST_F(AttributeStoreTest, ANewTypeIsLinkedBetweenTheTypesAroundIt)
{
    tt_segment *s = segment("/s");
    set_value(&s->header, TYPE_COLOR, 1);
    set_value(&s->header, TYPE_LINE_WEIGHT, 1);
    set_value(&s->header, TYPE_WINDOW_PATTERN, 3);
    EXPECT_EQ(attribute_types(s->attributes), (std::vector<int>{5, 7, 20}));
    // A record's back link is the address of the pointer that leads to it, not of the record
    // before it; for the first record that is the segment's own list head. Unlinking can then
    // write through back without treating the head as a special case.
    for (tt_object_header *a = s->attributes; a; a = a->next) {
        EXPECT_EQ(a->owner, &s->header);
        EXPECT_EQ(a->reference_count, 1);
        // Compared for equality, not masked: a fresh record carries this one bit and no other
        // mark.
        EXPECT_EQ(a->change_flags, CHANGED_NEW_RECORD);
        EXPECT_EQ(a->back, a == s->attributes ? &s->attributes : &reinterpret_cast<tt_object_header *>(
                                                                      reinterpret_cast<char *>(a->back) -
                                                                      offsetof(tt_object_header, next))->next);
    }
}

/* Records the store's steps as the colour reader sees them; the colour
 * module's own reader fills the view. */
struct replacement_trace {
    // Taken from OBJECT_DELETED in the old record's flags, a different word from the change_flags
    // tested for the third field. That is how a record can be hidden for a while without being
    // deleted.
    bool old_hidden_during_reconcile = false;
    bool new_linked_before_old = false;
    bool old_still_linked_and_undeleted = false;  // the deletion comes after the reconciliation
    // Counts reads of records other than the old one. The three booleans are overwritten at each
    // such read, so they describe the last one; a count of zero would mean they still hold their
    // initial false.
    int reads = 0;
};
// A reader is a plain function pointer without a user argument, so the trace, the old record and
// the wrapped reader reach it through these globals.
replacement_trace *g_trace = nullptr;
tt_object_header *g_old_record = nullptr;
tt_attribute_reader g_color_reader = nullptr;

// Wraps the colour module's reader for the length of one replacement. The real reader runs first,
// so the store gets a properly filled view whether or not anything is recorded.
void tracing_color_reader(const tt_object_header *record, tt_attribute_view *view)
{
    g_color_reader(record, view);
    // The old record may be read as well, and it must not be recorded: its next is not itself, so
    // new_linked_before_old would be overwritten with false.
    if (!g_trace || record == g_old_record)
        return;
    ++g_trace->reads;
    g_trace->old_hidden_during_reconcile = (g_old_record->flags & OBJECT_DELETED) != 0;
    g_trace->new_linked_before_old = record->next == g_old_record;
    g_trace->old_still_linked_and_undeleted =
        g_old_record->back == &record->next && (g_old_record->change_flags & CHANGED_BELOW) == 0;
}

TEST_F(AttributeStoreTest, ReplacingLinksBeforeTheOldReconcilesMarksThenDeletesTheOld)
{
    tt_segment *s = segment("/s");
    // The contents bit is set by hand, so no face geometry has to be built for the face colour to
    // have something to mark.
    s->contains |= CONTAINS_FACES;
    set_value(&s->header, TYPE_COLOR, 0x3);  // front and back faces
    // The update makes the first record count as drawn and clears the marks. Without it the
    // replacement would release that record at once, as the next test shows, and nothing would be
    // left to inspect.
    finish_update();
    tt_object_header *old = s->attributes;
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(s->header.change_flags, 0u);

    replacement_trace trace;
    g_trace = &trace;
    g_old_record = old;
    // Installing a reader returns the one it displaces. The wrapper needs it to delegate to, and
    // the same call puts it back after the set.
    g_color_reader = set_attribute_reader(TYPE_COLOR, tracing_color_reader);
    ASSERT_NE(g_color_reader, nullptr);
    // A value different from 0x3, so that the builder has a change to report and a new record
    // really takes the old one's place.
    set_value(&s->header, TYPE_COLOR, 0x1);
    set_attribute_reader(TYPE_COLOR, g_color_reader);
    // The trace is a local of this test; clearing the pointer keeps later reads from writing to it
    // after it is gone.
    g_trace = nullptr;

    EXPECT_GT(trace.reads, 0);
    EXPECT_TRUE(trace.old_hidden_during_reconcile);
    EXPECT_TRUE(trace.new_linked_before_old);
    EXPECT_TRUE(trace.old_still_linked_and_undeleted);
    // The face colour on a segment with faces marks the faces for redraw
    // besides the store's own mark.
    constexpr uint32_t lit_faces_redraw = CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_BELOW | CHANGED_LIGHTING | CHANGED_SPECIAL_DRAWING;
    // Masking and comparing with the whole mask demands all eight bits. A plain truth test of the
    // masked word would pass with a single one of them set.
    EXPECT_EQ(s->header.change_flags & lit_faces_redraw, lit_faces_redraw);
    EXPECT_TRUE(s->header.change_flags & CHANGED_BELOW);
    // The old record had been drawn: it stays, flagged, behind the new one
    // until the next update releases it.
    EXPECT_EQ(attribute_types(s->attributes), (std::vector<int>{5, -105}));
    // The bit that the trace found clear while the new record was being read is set now, so the
    // deletion mark came after the reconciliation.
    EXPECT_EQ(old->change_flags & CHANGED_BELOW, CHANGED_BELOW);
    // The key is saved while the record still exists. After the update the old pointer may not be
    // followed, but a key can still be looked up.
    const TC_Key old_key = old->internal_key;
    finish_update();
    EXPECT_FALSE(alive(old_key));
    EXPECT_EQ(attribute_types(s->attributes), (std::vector<int>{5}));
}

// No update runs between the two sets, so the first record has not been drawn and nothing has to
// wait for it. It is gone straight away instead of staying flagged in the list like the old colour
// record above.
TEST_F(AttributeStoreTest, ANewRecordReplacedBeforeAnyUpdateIsReleasedAtOnce)
{
    tt_segment *s = segment("/s");
    set_value(&s->header, TYPE_LINE_WEIGHT, 1);
    // Identified by key, since the address is no proof: freed memory can be handed out again, even
    // to the replacing record.
    const TC_Key first = s->attributes->internal_key;
    set_value(&s->header, TYPE_LINE_WEIGHT, 2);
    EXPECT_FALSE(alive(first));
    EXPECT_EQ(attribute_types(s->attributes), (std::vector<int>{TYPE_LINE_WEIGHT}));
    EXPECT_EQ(value_of(s->attributes), 2);
}

TEST_F(AttributeStoreTest, ABuilderAnsweringNoChangeCausesNoMark)
{
    // The size builder answers no change for the weight already set; a
    // change of weight over lines would mark them.
    tt_segment *s = segment("/s");
    s->contains |= CONTAINS_LINES;
    set_value(&s->header, TYPE_LINE_WEIGHT, 3);
    // Clears the marks of the first set, so that the zero words checked below speak for the second
    // set alone.
    finish_update();
    tt_object_header *record = s->attributes;
    set_value(&s->header, TYPE_LINE_WEIGHT, 3);
    // The same pointer means that no new record took its place, and the clear OBJECT_DELETED bit
    // means that the refused attempt did not leave the old one hidden.
    EXPECT_EQ(s->attributes, record);
    EXPECT_EQ(record->flags & OBJECT_DELETED, 0);
    EXPECT_EQ(s->header.change_flags, 0u);
    // The root is checked too, so that a mark passed up the tree would not go unnoticed.
    EXPECT_EQ(root_->header.change_flags, 0u);
}

// Checks the rule twice: first the mask table directly, then through the setters with a polyline
// open, where a refused attribute must land neither on the line nor on the segment that owns it.
TEST_F(AttributeStoreTest, OpenGeometryAcceptsOnlyItsKindsOfAttributes)
{
    struct accepted_case {
        int geometry;
        int attribute;
        bool accepted;
    };
    const accepted_case cases[] = {
        {TYPE_SHELL, TYPE_COLOR, true},       {TYPE_SHELL, TYPE_LINE_WEIGHT, false},
        {TYPE_POLYLINE, TYPE_USER_OPTIONS, true}, {TYPE_POLYLINE, TYPE_COLOR, false},
        {TYPE_TEXT, TYPE_TEXT_FONT, true},    {TYPE_TEXT, TYPE_COLOR, false},
        {TYPE_LIGHT, TYPE_USER_VALUE, true},  {TYPE_MISSING_GEOMETRY, TYPE_USER_VALUE, false},
        {TYPE_CUTTING_PLANE, TYPE_USER_VALUE, true}, {TYPE_SEGMENT, TYPE_LINE_WEIGHT, true},
    };
    // Bit n of the mask stands for attribute type n. Colour is type 5, so for a shell the mask
    // shifted right by 5 must end in a 1, and for a polyline in a 0.
    for (const accepted_case &c : cases)
        EXPECT_EQ((accepted_attribute_mask(c.geometry) >> c.attribute) & 1u, c.accepted ? 1u : 0u)
            << c.geometry << " / " << c.attribute;

    tt_segment *s = segment("/s");
    tt_object_header *line = insert_line(&s->header);
    // From here to the close, the setters act on the line and not on a segment.
    TC_Open_Geometry(line->key);
    const attribute_testing::red_setting red(COLOR_LINE);
    set_attribute(TYPE_COLOR, build_color, &red.color);
    // The refused colour leaves the line without any attribute list. The matching check on the
    // segment comes after the user value, and covers both calls.
    EXPECT_EQ(as_geometry(line)->attributes, nullptr);
    TC_Set_User_Value(7);
    ASSERT_NE(as_geometry(line)->attributes, nullptr);
    // An accepted attribute belongs to the geometry itself: its owner is the line, and the
    // segment's list stays empty.
    EXPECT_EQ(as_geometry(line)->attributes->owner, line);
    EXPECT_EQ(s->attributes, nullptr);
    // Types past the mask's 32 bits are refused too, not shifted out of range.
    TC_Set_Conditions("day");
    TC_Set_Streaming_Mode("on");
    EXPECT_EQ(attribute_types(as_geometry(line)->attributes), (std::vector<int>{TYPE_USER_VALUE}));
    EXPECT_EQ(s->attributes, nullptr);
    TC_Close_Geometry();
}

TEST_F(AttributeStoreTest, QSetFormSetsEveryMatchedSegmentAgainstItsOwnRecord)
{
    tt_segment *a = segment("/a");
    tt_segment *b = segment("/b");
    set_value(&a->header, TYPE_LINE_WEIGHT, 5);
    tt_object_header *a_record = a->attributes;
    const tt_size_value five{5, SIZE_UNIT_NONE};
    set_attribute_by_pathname(TYPE_LINE_WEIGHT, "/*", build_size, &five);
    ASSERT_NE(b->attributes, nullptr);
    EXPECT_EQ(value_of(b->attributes), 5);
    // a already had 5: its builder answered no change and its record stayed.
    EXPECT_EQ(a->attributes, a_record);
    EXPECT_EQ(attribute_types(a->attributes), (std::vector<int>{TYPE_LINE_WEIGHT}));
}

/* ---- streaming mode ---- */

class StreamingModeTest : public AttributeStoreFixture {};

// Walks one segment through refusal and another through the accepted words. Show writes nothing
// when there is no record, which makes "no record" and a recorded "off" distinguishable.
TEST_F(StreamingModeTest, SwitchingOnIsRefusedWithSubsegmentsAndOffIsRecordedOnPlainSegments)
{
    TC_Open_Segment("/parent");
    TC_Create_Segment("child");
    // The child made just before is what causes the refusal; the same call succeeds on childless
    // segments in the tests below.
    TC_Set_Streaming_Mode("On");
    tt_segment *parent = find_one_segment("/parent");
    // A refusal must leave neither the segment flag nor the attribute record, as the two are kept
    // in separate places and could otherwise disagree.
    EXPECT_EQ(parent->segment_flags & SEGMENT_STREAMING, 0u);
    EXPECT_EQ(find_live_attribute(parent->attributes, TYPE_STREAMING_MODE), nullptr);
    char buffer[16] = "untouched";
    TC_Show_Streaming_Mode(buffer);
    EXPECT_STREQ(buffer, "untouched");
    TC_Close_Segment();

    TC_Open_Segment("/plain");
    TC_Set_Streaming_Mode("off");
    TC_Show_Streaming_Mode(buffer);
    EXPECT_STREQ(buffer, "off");
    TC_Set_Streaming_Mode("bogus");
    TC_Show_Streaming_Mode(buffer);
    // A word that cannot be read leaves the earlier record as it was.
    EXPECT_STREQ(buffer, "off");
    TC_Set_Streaming_Mode("yes");
    TC_Show_Streaming_Mode(buffer);
    // Set with "yes" but shown as "on": the record keeps the answer, not the word it was given.
    EXPECT_STREQ(buffer, "on");
    // Once on, it stays on.
    TC_Set_Streaming_Mode("no");
    TC_Show_Streaming_Mode(buffer);
    EXPECT_STREQ(buffer, "on");
    TC_Close_Segment();
}

/* Ends the process with a message when `work` has not returned within the
 * time limit: a self-deadlock would otherwise hang the test for good. */
template <typename Work>
void within_seconds(int seconds, const char *what, Work work)
{
    // The work runs on the calling thread and the second thread just waits, so the call under test
    // keeps the test's own thread and whatever is bound to it.
    std::promise<void> done;
    // The future is moved into the closure, and since wait_for is a const member the lambda needs
    // no mutable.
    std::thread watchdog([future = done.get_future(), seconds, what]() {
        if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
            std::fprintf(stderr, "%s did not return within %d s (deadlock)\n", what, seconds);
            // A blocked thread cannot be stopped from outside. _Exit ends the process without
            // running destructors or exit handlers, which might wait for the same lock.
            std::_Exit(1);
        }
    });
    work();
    // Must come before the join: without it the watchdog would sit out its full time and then end
    // the process although the work had returned.
    done.set_value();
    watchdog.join();
}

TEST_F(StreamingModeTest, FullThreadingRunsTheContinuousUpdateAfterTheExclusiveSideIsReleased)
{
    TC_Open_Segment("/stream");
    ASSERT_NE(_TOLVAR->database_lock, nullptr);
    // Set by hand so that the update has something pending to act on.
    _TOLVAR->pending_changes = 1;
    {
        // The inner block limits the probe to this one call; it is removed before the counters are
        // read.
        exclusive_hold_probe::installed probe;
        within_seconds(20, "TC_Set_Streaming_Mode", [] { TC_Set_Streaming_Mode("on"); });
    }
    // Guards the next line, which would also hold if the update had not run at all.
    EXPECT_GT(exclusive_hold_probe::g_runs.load(), 0);
    EXPECT_EQ(exclusive_hold_probe::g_runs_under_exclusive.load(), 0);
    char buffer[16] = "";
    TC_Show_Streaming_Mode(buffer);
    EXPECT_STREQ(buffer, "on");
    TC_Close_Segment();
}

// The chain that results: /stream holds weight 1 and the first line; a nameless segment inside it
// holds weight 2, edge weight 3 and the second line. Geometry already inserted thus keeps the
// attributes it was inserted with.
TEST_F(StreamingModeTest, AnAttributeAfterGeometryStartsANestedStreamingSegment)
{
    TC_Open_Segment("/stream");
    tt_segment *s = find_one_segment("/stream");
    TC_Set_Streaming_Mode("On");
    ASSERT_TRUE(s->segment_flags & SEGMENT_STREAMING);
    // Nothing has been inserted yet, so this weight goes on the segment itself.
    set_attribute(TYPE_LINE_WEIGHT, build_size, &weight_one);
    tt_object_header *first_line = insert_line(context()->open_top);
    set_attribute(TYPE_LINE_WEIGHT, build_size, &weight_two);
    // A second attribute before any new geometry stays on the same nested
    // segment.
    set_attribute(TYPE_EDGE_WEIGHT, build_size, &weight_three);
    tt_object_header *second_line = insert_line(context()->open_top);

    ASSERT_NE(first_line, nullptr);
    ASSERT_NE(second_line, nullptr);
    EXPECT_EQ(first_line->owner, &s->header);
    EXPECT_EQ(local_value(s, TYPE_LINE_WEIGHT), 1);
    EXPECT_EQ(find_live_attribute(s->attributes, TYPE_EDGE_WEIGHT), nullptr);

    tt_segment *nested = as_segment(s->contents);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->name.length, 0);
    EXPECT_TRUE(nested->segment_flags & SEGMENT_STREAMING);
    EXPECT_EQ(nested->contents, nullptr);
    EXPECT_EQ(second_line->owner, &nested->header);
    EXPECT_EQ(local_value(nested, TYPE_LINE_WEIGHT), 2);
    EXPECT_EQ(local_value(nested, TYPE_EDGE_WEIGHT), 3);
    // There is one streaming record, on the outermost segment; its current field names the segment
    // that receives the next insertion.
    auto *mode = reinterpret_cast<tt_streaming_mode *>(find_live_attribute(s->attributes, TYPE_STREAMING_MODE));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->current, nested);
    // The open entry has moved to the nested segment by itself. The caller made no open call, and
    // one close is still enough.
    EXPECT_EQ(context()->open_top->opened, &nested->header);

    // A Show_ on the nested segment climbs back to the streaming record.
    char buffer[8] = "";
    TC_Show_Streaming_Mode(buffer);
    EXPECT_STREQ(buffer, "on");
    TC_Close_Segment();
}

// Builds /stream, first and second, each inside the one before, then deletes one of the nested
// two. Deleting first takes second with it, so the holder is /stream at level 1 and first at level
// 2.
TEST_F(StreamingModeTest, DeletingANestedStreamingSegmentCutsTheChainBackToItsHolder)
{
    struct cut_case {
        bool drawn;        // an update ran before the deletion (the segment stays until the next one)
        int delete_level;  // 1: the first nested segment, 2: the second
    };
    const cut_case cases[] = {{false, 1}, {true, 1}, {false, 2}, {true, 2}};
    for (const cut_case &c : cases) {
        TC_Open_Segment("/stream");
        tt_segment *s = find_one_segment("/stream");
        TC_Set_Streaming_Mode("On");
        insert_line(context()->open_top);
        set_attribute(TYPE_LINE_WEIGHT, build_size, &weight_one);
        insert_line(context()->open_top);
        set_attribute(TYPE_LINE_WEIGHT, build_size, &weight_two);
        tt_segment *first = as_segment(s->contents);
        ASSERT_NE(first, nullptr);
        tt_segment *second = as_segment(first->contents);
        ASSERT_NE(second, nullptr);
        // Closed before the deletion, so that the reopening below has to find its place from the
        // streaming record.
        TC_Close_Segment();
        if (c.drawn)
            finish_update();

        tt_segment *gone = c.delete_level == 1 ? first : second;
        tt_segment *holder = c.delete_level == 1 ? s : first;
        // The nested segments have no name, so the key is the way to address them.
        TC_Delete_By_Key(gone->header.internal_key);
        auto *mode = reinterpret_cast<tt_streaming_mode *>(find_live_attribute(s->attributes, TYPE_STREAMING_MODE));
        ASSERT_NE(mode, nullptr);
        // Checked before the next update, since the record must not go on naming a deleted segment
        // even for a while.
        EXPECT_EQ(mode->current, holder) << c.drawn << c.delete_level;
        finish_update();

        // Reopening inserts into the holder, and the next attribute after
        // that geometry starts a new nested segment inside it.
        TC_Open_Segment("/stream");
        EXPECT_EQ(context()->open_top->opened, &holder->header);
        tt_object_header *line = insert_line(context()->open_top);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->owner, &holder->header);
        set_attribute(TYPE_LINE_WEIGHT, build_size, &weight_three);
        tt_segment *fresh = mode->current;
        ASSERT_NE(fresh, holder);
        EXPECT_EQ(fresh->header.owner, &holder->header);
        EXPECT_EQ(local_value(fresh, TYPE_LINE_WEIGHT), 3);
        TC_Close_Segment();
        // Streaming cannot be switched off again, so each round needs a new /stream; reusing it
        // would carry the chain over.
        TC_Delete_Segment("/stream");
        finish_update();
    }
}

// Before the flush: /stream has weight 1, the segment in it weight 2, and the innermost one edge
// weight 1, each with a line. Flushing removes geometry and nested segments but moves their
// attributes up, outermost first, so weight 2 replaces weight 1.
TEST_F(StreamingModeTest, FlushingAStreamingSegmentFoldsItsChainBack)
{
    TC_Open_Segment("/stream");
    tt_segment *s = find_one_segment("/stream");
    TC_Set_Streaming_Mode("On");
    set_attribute(TYPE_LINE_WEIGHT, build_size, &weight_one);
    insert_line(context()->open_top);
    set_attribute(TYPE_LINE_WEIGHT, build_size, &weight_two);
    insert_line(context()->open_top);
    set_attribute(TYPE_EDGE_WEIGHT, build_size, &weight_one);
    insert_line(context()->open_top);
    ASSERT_NE(s->contents, nullptr);

    TC_Flush_Geometry(".");
    EXPECT_EQ(s->contents, nullptr);
    EXPECT_EQ(s->geometry, nullptr);
    // The open entry pointed at the innermost segment, which is gone; it has to be set back, or
    // the insertion below would go into a deleted segment.
    EXPECT_EQ(context()->open_top->opened, &s->header);
    // One live record per type, sorted, the later weight winning, the
    // streaming record kept with the segment as its current segment.
    std::vector<int> live_types;
    for (tt_object_header *a = s->attributes; a; a = a->next) {
        EXPECT_EQ(a->owner, &s->header);
        // Replaced records may still be in the list, flagged, until an update; they are passed
        // over here.
        if (!(a->flags & OBJECT_DELETED))
            live_types.push_back(a->type);
    }
    EXPECT_EQ(live_types, (std::vector<int>{TYPE_EDGE_WEIGHT, TYPE_LINE_WEIGHT, TYPE_STREAMING_MODE}));
    EXPECT_EQ(local_value(s, TYPE_LINE_WEIGHT), 2);
    EXPECT_EQ(reinterpret_cast<tt_streaming_mode *>(find_live_attribute(s->attributes, TYPE_STREAMING_MODE))->current,
              s);
    tt_object_header *line = insert_line(context()->open_top);
    EXPECT_EQ(line->owner, &s->header);
    TC_Close_Segment();
}

TEST_F(StreamingModeTest, NothingOpenOpensPictureOnceUntilASegmentIsMadeByPathname)
{
    // The automatic open goes through the alias "picture", so the test defines it as /picture
    // unless it exists already.
    if (!lookup_alias("picture", 7)) {
        tt_path_token *expansion = parse_pathname_specification("/picture", 0);
        ASSERT_NE(expansion, nullptr);
        link_alias_definition(make_counted_text("picture", 7), expansion);
    }
    // Says that no segment has been made by pathname yet, the condition under which an attribute
    // with nothing open may open the picture.
    _TOLVAR->segment_created = 0;

    set_attribute(TYPE_LINE_WEIGHT, build_size, &weight_one);
    tt_segment *picture = innermost_open_segment(context());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->segment_flags & SEGMENT_STREAMING);
    EXPECT_NE(find_live_attribute(picture->attributes, TYPE_LINE_WEIGHT), nullptr);
    EXPECT_EQ(context()->open_top->open_kind, OPEN_SEGMENT);
    EXPECT_TRUE(context()->open_top->flags & OBJECT_COMPACT);

    TC_Close_Segment();
    // Nothing is open again, but this time the picture is not reopened: the open list stays empty
    // and the weight is dropped, not stored on the earlier picture.
    set_attribute(TYPE_EDGE_WEIGHT, build_size, &weight_two);
    EXPECT_EQ(context()->open_top->open_kind, OPEN_NOTHING);
    EXPECT_EQ(find_live_attribute(picture->attributes, TYPE_EDGE_WEIGHT), nullptr);
}

// The answer is -1 for a word that was read and 0 for one that was not; the value is -1 for true
// and 0 for false. F, N, T and Y decide on the first letter, so "fish" is false and "tomato" true.
// O needs its second letter, so "o" alone is refused.
TEST(BooleanWordTest, ReadsTheFirstLettersOnly)
{
    struct word_case {
        const char *text;
        int32_t answer;
        int32_t value;
    };
    const word_case cases[] = {
        {"On", -1, -1},   {"off", -1, 0}, {"OFF", -1, 0},  {"yes", -1, -1}, {"No", -1, 0},
        {"true", -1, -1}, {"F", -1, 0},   {"fish", -1, 0}, {"tomato", -1, -1}, {"o", 0, 99},
        {"x", 0, 99},     {"", 0, 99},    {"1", 0, 99},    {" on", 0, 99},
    };
    for (const word_case &c : cases) {
        // 99 is neither answer, so it shows that a refused word leaves the caller's variable
        // untouched. Leading blanks and digits are refused as well.
        int32_t value = 99;
        EXPECT_EQ(parse_boolean_word(c.text, &value), c.answer) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int32_t value = 99;
    EXPECT_EQ(parse_boolean_word(nullptr, &value), 0);
    EXPECT_EQ(value, 99);
}

} // namespace
