/*
 * Tests of windows and window frames: the edge snapping and the empty
 * windows refused, repeated values, the frame words, nested net windows,
 * the window fields change marks reach through the window record, and the
 * metafile entry.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "attributes/windows.h"
#include "database/change_marks.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Sets windows and window frames on segments and reads them back, both through the public calls
// and from the records themselves. Record keys show whether a repeated or refused setting left the
// stored record in place. Other tests follow what a window affects: its place among its siblings,
// the net extent of nested windows, and the damage collected when something inside it changes. The
// metafile calls are checked for touching one internal flag and nothing in the open segment.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Test");
    }
    void TearDown() override { TC_Reset_System(); }

    // Leaves the segment open and returns its record, found by the same path. The paths used are
    // absolute, so nested calls work whatever is open, and a caller that wants siblings must close
    // the segment itself.
    static tt_segment *open(const char *path)
    {
        TC_Open_Segment(path);
        return create_segment_by_path(path);
    }

    static tt_window_region shown()
    {
        // Nines are not used as an edge by these tests, so a 9 read back means the call wrote
        // nothing.
        tt_window_region r{9, 9, 9, 9};
        TC_Show_Window(&r.left, &r.right, &r.bottom, &r.top);
        return r;
    }
};

TEST_F(WindowTest, EdgesJustOutsideTheParentSnapAndEmptyWindowsAreRefused)
{
    tt_segment *s = open("/w");
    // Each edge lies 0.00005 outside the parent's range of -1 to 1 and is pulled onto it. The
    // edges at -2 and 2 further down are too far out for that and stay as given.
    TC_Set_Window(-1.00005, 1.00005, -1.00005, 1.00005);
    tt_window_region r = shown();
    EXPECT_EQ(r.left, -1.0f);
    EXPECT_EQ(r.right, 1.0f);
    EXPECT_EQ(r.bottom, -1.0f);
    EXPECT_EQ(r.top, 1.0f);
    EXPECT_TRUE(s->segment_flags & SEGMENT_HAS_WINDOW);

    TC_Set_Window(-2, 2, -1, 1);  // further out: stored as given
    r = shown();
    EXPECT_EQ(r.left, -2.0f);
    EXPECT_EQ(r.right, 2.0f);

    // Three windows without area: no width, left and right reversed, and no height. Each is
    // refused, so the left edge stays at the -2 stored before.
    TC_Set_Window(0, 0, -1, 1);
    TC_Set_Window(0.5, -0.5, -1, 1);
    TC_Set_Window(-1, 1, 0.5, 0.5);
    r = shown();
    EXPECT_EQ(r.left, -2.0f);

    // The same window again makes no new record.
    const TC_Key key = find_live_attribute(s->attributes, TYPE_WINDOW)->internal_key;
    TC_Set_Window(-2, 2, -1, 1);
    EXPECT_EQ(find_live_attribute(s->attributes, TYPE_WINDOW)->internal_key, key);
}

TEST_F(WindowTest, ASegmentThatBecomesAWindowComesToTheFront)
{
    tt_segment *parent = open("/parent");
    TC_Close_Segment();
    tt_segment *a = open("/parent/a");
    TC_Close_Segment();
    tt_segment *b = open("/parent/b");
    TC_Close_Segment();
    // Gives the index of a segment in the parent's contents list, or -1 if it is not there. A
    // later place in the list is drawn later, so a larger index means further to the front.
    auto position = [parent](const tt_segment *s) {
        int i = 0;
        for (tt_object_header *c = parent->contents; c; c = c->next, ++i)
            if (c == &s->header)
                return i;
        return -1;
    };
    // The move can be seen only if a starts out behind b.
    ASSERT_LT(position(a), position(b));
    TC_Open_Segment("/parent/a");
    TC_Set_Window(-1, 0, -1, 1);
    EXPECT_GT(position(a), position(b));  // drawn after its sibling
    EXPECT_TRUE(parent->segment_flags & SEGMENT_FRONT_CONTENTS);

    // A new extent for a window it has already does not move it again.
    TC_Close_Segment();
    // Puts b in front again, so that a second move of a would show. Here a already has a window
    // and gets just a new extent.
    TC_Bring_To_Front("/parent/b");
    ASSERT_GT(position(b), position(a));
    TC_Open_Segment("/parent/a");
    TC_Set_Window(0, 1, -1, 1);
    EXPECT_GT(position(b), position(a));
}

TEST_F(WindowTest, ShowWritesNothingWithoutAWindow)
{
    open("/plain");
    // With no window set, the preset edges come back as they were, and the frame text below
    // likewise.
    tt_window_region r = shown();
    EXPECT_EQ(r.left, 9.0f);
    char text[8] = "same";
    TC_Show_Window_Frame(text);
    EXPECT_STREQ(text, "same");
}

TEST_F(WindowTest, FrameWords)
{
    tt_segment *s = open("/f");
    struct Case {
        const char *word;
        const char *shown;
    };
    // Case does not matter, and yes/no and true/false stand for on/off. "maybe" is not a known
    // word and changes nothing: its "off" is left over from the row before, so it must follow a
    // word that means off.
    const Case cases[] = {{"on", "on"}, {"OFF", "off"}, {"Yes", "on"}, {"no", "off"}, {"true", "on"},
                          {"false", "off"}, {"maybe", "off"}};
    for (const Case &c : cases) {
        TC_Set_Window_Frame(c.word);
        char text[8] = {};
        TC_Show_Window_Frame(text);
        EXPECT_STREQ(text, c.shown) << c.word;
    }
    TC_Set_Window_Frame("on");
    const TC_Key key = find_live_attribute(s->attributes, TYPE_WINDOW_FRAME)->internal_key;
    // Had the unknown word been taken as "off", the record would have been replaced and the key
    // would differ.
    TC_Set_Window_Frame("maybe");
    TC_Set_Window_Frame("Yes");  // the same value: no new record
    EXPECT_EQ(find_live_attribute(s->attributes, TYPE_WINDOW_FRAME)->internal_key, key);
}

TEST_F(WindowTest, NestedWindowsGiveTheNetWindow)
{
    tt_segment *outer = open("/outer");
    TC_Set_Window(-1, 1, -1, 1);
    tt_segment *middle = open("/outer/middle");
    TC_Set_Window(0, 1, 0, 1);
    tt_segment *inner = open("/outer/middle/inner");
    TC_Set_Window(0, 1, 0, 1);

    struct Case {
        tt_segment *segment;
        tt_window_region expected;
    };
    // A nested extent is measured in its parent window's own range of -1 to 1. The inner 0 to 1 is
    // the upper half of the middle window, which itself covers 0 to 1 of the outer one, so its net
    // extent is 0.5 to 1.
    const Case cases[] = {{outer, {-1, 1, -1, 1}}, {middle, {0, 1, 0, 1}}, {inner, {0.5f, 1, 0.5f, 1}}};
    for (const Case &c : cases) {
        tt_object_header *net = find_net_attribute_of(c.segment, TYPE_WINDOW, nullptr);
        const tt_window_fields *fields = window_record_fields(net);
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ(fields->extent.left, c.expected.left);
        EXPECT_EQ(fields->extent.right, c.expected.right);
        EXPECT_EQ(fields->extent.bottom, c.expected.bottom);
        EXPECT_EQ(fields->extent.top, c.expected.top);
        // The fields lie inside the net record, so the reference is given back only after the last
        // comparison.
        release_reference(net);
    }
    // The stored windows are not changed by the lookups.
    EXPECT_EQ(shown().left, 0.0f);
}

TEST_F(WindowTest, ChangeMarksReachTheWindowsDamageRegions)
{
    tt_segment *view = open("/view");
    TC_Set_Window(-1, 0, -1, 1);
    const float points[6] = {-0.5f, -0.5f, 0, 0.25f, 0.5f, 0};
    const TC_Key line = TC_KInsert_Polyline(2, points);
    // Making the window and the line leaves change marks of its own. They are cleared so that the
    // damage read below comes from the one mark that follows.
    clear_change_flags(_TOLVAR->root);
    tt_object_header *record = find_live_attribute(view->attributes, TYPE_WINDOW);
    tt_window_fields *fields = window_record_fields(record);
    ASSERT_NE(fields, nullptr);
    // A part of the window changes: the window records the damage.
    const tt_window_region part{-0.5f, 0.25f, -0.5f, 0.5f};
    // The mark is put on the line, yet the flag and the region are read from the window record of
    // the segment that holds it.
    mark_changed(find_object_by_key(nullptr, line), CHANGED_REDRAW | CHANGED_REGION, part, 0);
    EXPECT_TRUE(record->change_flags & CHANGED_DAMAGE);
    EXPECT_EQ(fields->damage.left, part.left);
    EXPECT_EQ(fields->damage.right, part.right);
    EXPECT_EQ(fields->damage.top, part.top);
    // After the update the damage becomes the previous damage.
    clear_change_flags(_TOLVAR->root);
    EXPECT_EQ(fields->previous_damage.right, part.right);
}

TEST_F(WindowTest, WriteMetafileAsksForCodeGenerationAndChangesNothingElse)
{
    tt_segment *s = open("/meta");
    // Opening a new segment marks it as changed, so the marks go first and the zero checked below
    // speaks for the metafile call alone.
    clear_change_flags(_TOLVAR->root);
    TC_Write_Metafile();
    EXPECT_TRUE(_TOLVAR->internal_flags & INTERNAL_CODE_GENERATION);
    EXPECT_EQ(s->header.change_flags, 0u);
    EXPECT_EQ(s->attributes, nullptr);
}

} // namespace

namespace {

TEST_F(WindowTest, ReadingAMetafileMarksTheSupportAbsentAndReadsNothing)
{
    tt_segment *s = open("/meta");
    clear_change_flags(_TOLVAR->root);
    // The flag is cleared before the other bits are noted. The comparison after the call then
    // shows that this flag was set by it and that no other bit moved.
    _TOLVAR->internal_flags &= ~INTERNAL_CODE_GENERATION;
    const uint32_t others = _TOLVAR->internal_flags;
    TC_Read_Metafile();
    EXPECT_EQ(_TOLVAR->internal_flags, others | INTERNAL_CODE_GENERATION);
    EXPECT_EQ(s->header.change_flags, 0u);
    EXPECT_EQ(s->attributes, nullptr);
    EXPECT_EQ(s->geometry, nullptr);
}

} // namespace
