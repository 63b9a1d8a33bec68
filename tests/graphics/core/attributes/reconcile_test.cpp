// Tests of attribute change reconciliation: marks by what a segment
// contains, windows moving subtree counters out of their ancestors, and
// the repetition of changes on styled segments (counters adjusted once per
// net change).
#include "attributes_fixture.h"

namespace {

using attribute_testing::AttributeStoreFixture;
using attribute_testing::test_attribute;

class ReconcileTest : public AttributeStoreFixture {};

TEST_F(ReconcileTest, ColourMarksFollowWhatTheSegmentContains)
{
    struct colour_case {
        const char *what;
        uint32_t targets;
        uint32_t contains;
        bool drawn;
        uint32_t expected;  // redraw marks beyond the store's 0x1000 (bits the mark keeps)
    };
    const colour_case cases[] = {
        {"face colour over polylines", 0x3, CONTAINS_LINES, true, 0},
        {"line colour over polylines", 0x20, CONTAINS_LINES, true, 0x4008A},
        {"line colour on a new segment", 0x20, CONTAINS_LINES, false, 0x4008A},
        {"face colour over faces", 0x3, CONTAINS_FACES, true, 0x4808A},
        {"lighting colour with lights", 0x20000, 0x400, true, 0x4808A},
        {"marker colour without markers", 0x200, CONTAINS_LINES, true, 0},
    };
    for (const colour_case &c : cases) {
        tt_segment *s = segment("/s");
        s->contains |= c.contains;
        if (c.drawn)
            finish_update();
        set_value(&s->header, TYPE_COLOR, static_cast<int32_t>(c.targets));
        const uint32_t marks = s->header.change_flags & ~(CHANGED_BELOW | CHANGED_NEW);
        EXPECT_EQ(marks & 0x4808Au, c.expected) << c.what;
        // The targets-given mask starts empty for the next merge.
        EXPECT_EQ(reinterpret_cast<test_attribute *>(s->attributes)->targets_given, 0u) << c.what;
        TC_Delete_Segment("/s");
        finish_update();
    }
}

tt_window_fields g_window_fields[4];

tt_window_fields *test_window_fields(tt_object_header *record)
{
    return &g_window_fields[reinterpret_cast<test_attribute *>(record)->value & 3];
}

void read_test_window(const tt_object_header *record, tt_attribute_view *view)
{
    view->window.extent = g_window_fields[reinterpret_cast<const test_attribute *>(record)->value & 3].extent;
}

TEST_F(ReconcileTest, AWindowTakesItsLightsOutOfItsAncestors)
{
    tt_attribute_reader previous = set_attribute_reader(TYPE_WINDOW, read_test_window);
    set_window_fields_reader(test_window_fields);
    g_window_fields[1].extent = {-1, 1, -1, 1};
    g_window_fields[2].extent = {-1, 0, -1, 1};

    tt_segment *top = segment("/top");
    tt_segment *view = segment("/top/view");
    tt_segment *lamp = segment("/top/view/lamp");
    insert_light(lamp);
    insert_light(lamp);
    ASSERT_EQ(top->light_count, 2);
    finish_update();

    set_value(&view->header, TYPE_WINDOW, 1);
    EXPECT_TRUE(view->segment_flags & SEGMENT_HAS_WINDOW);
    EXPECT_EQ(view->light_count, 2);
    EXPECT_EQ(top->light_count, 0);
    EXPECT_EQ(root_->light_count, 0);
    EXPECT_TRUE(top->contains & CONTAINS_WINDOWS);
    EXPECT_FALSE(view->contains & CONTAINS_WINDOWS);

    // A replaced extent keeps the counters where they are.
    finish_update();
    set_value(&view->header, TYPE_WINDOW, 2);
    EXPECT_EQ(top->light_count, 0);
    EXPECT_EQ(view->light_count, 2);

    // Removing the window (by deleting its record) brings them back.
    finish_update();
    tt_object_header *window = find_live_attribute(view->attributes, TYPE_WINDOW);
    ASSERT_NE(window, nullptr);
    propagate_attribute_change(&view->header, TYPE_WINDOW, window, nullptr);
    delete_object(window);
    EXPECT_FALSE(view->segment_flags & SEGMENT_HAS_WINDOW);
    EXPECT_EQ(top->light_count, 2);
    EXPECT_EQ(root_->light_count, 2);

    set_window_fields_reader(nullptr);
    set_attribute_reader(TYPE_WINDOW, previous);
}

void read_test_rendering(const tt_object_header *record, tt_attribute_view *view)
{
    const int32_t value = reinterpret_cast<const test_attribute *>(record)->value;
    view->rendering.group_mask = RO_GROUP_ANTI_ALIAS;
    view->rendering.anti_alias_mask = 0x2;
    if (value & 1) {
        view->rendering.group_value = RO_GROUP_ANTI_ALIAS;
        view->rendering.anti_alias_value = 0x2;  // text
    }
}

TEST_F(ReconcileTest, StyledSegmentsWithTheirOwnMergingRecordMoveCountersOncePerChange)
{
    tt_attribute_reader previous = set_attribute_reader(TYPE_RENDERING_OPTIONS, read_test_rendering);
    tt_segment *source = segment("/library/source");
    tt_segment *styled = segment("/scene/styled");
    tt_segment *scene = find_one_segment("/scene");
    style(styled, source);
    set_value(&styled->header, TYPE_RENDERING_OPTIONS, 1);  // its own anti-aliasing
    ASSERT_EQ(styled->transparency_count, 1);
    finish_update();

    struct step {
        int32_t value;
        int32_t styled_count;
    };
    const step steps[] = {{1, 2}, {0, 1}, {1, 2}, {0, 1}};
    for (const step &st : steps) {
        set_value(&source->header, TYPE_RENDERING_OPTIONS, st.value);
        EXPECT_EQ(styled->transparency_count, st.styled_count) << st.value;
        EXPECT_EQ(scene->transparency_count, st.styled_count) << st.value;
        EXPECT_EQ(source->transparency_count, st.value) << st.value;
        EXPECT_TRUE(styled->header.change_flags & 0x1010);
        finish_update();
    }
    set_attribute_reader(TYPE_RENDERING_OPTIONS, previous);
}

TEST_F(ReconcileTest, ChangesRepeatOnStyledSegmentsUnlessTheyHideThemOrAreUserValues)
{
    struct repeat_case {
        const char *what;
        int type;
        bool own_record;
        bool repeated;
    };
    const repeat_case cases[] = {
        {"colour without an own colour", TYPE_COLOR, false, true},
        {"colour hidden by an own colour", TYPE_COLOR, true, false},
        {"user options", TYPE_USER_OPTIONS, false, true},
        {"user value", TYPE_USER_VALUE, false, false},
    };
    for (const repeat_case &c : cases) {
        tt_segment *source = segment("/library/source");
        tt_segment *styled = segment("/scene/styled");
        style(styled, source);
        if (c.own_record)
            set_value(&styled->header, c.type, 0x3);
        finish_update();
        set_value(&source->header, c.type, 0x20);
        EXPECT_EQ((styled->header.change_flags & 0x1010) == 0x1010, c.repeated) << c.what;
        TC_Delete_Segment("/(library,scene)");
        finish_update();
    }
}

} // namespace
