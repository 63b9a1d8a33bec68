// Tests of attribute change reconciliation: marks by what a segment
// contains, windows moving subtree counters out of their ancestors, and
// the repetition of changes on styled segments (counters adjusted once per
// net change).
#include "attributes_fixture.h"

#include "attributes/user_options.h"

namespace {

using attribute_testing::AttributeStoreFixture;
using attribute_testing::test_attribute;

class ReconcileTest : public AttributeStoreFixture {};

TEST_F(ReconcileTest, ColourMarksFollowWhatTheSegmentContains)
{
    // The bits this test watches, and what a colour change must leave in
    // them: drawn items redraw (again, with their contents, over their
    // region, in the special-drawing pass) and, where faces or lights are
    // lit by the colour, the lighting is computed again.
    constexpr uint32_t watched =
        CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REGION | CHANGED_LIGHTING | CHANGED_SPECIAL_DRAWING;
    constexpr uint32_t items_redraw = CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REGION | CHANGED_SPECIAL_DRAWING;
    constexpr uint32_t lit_items_redraw = items_redraw | CHANGED_LIGHTING;
    struct colour_case {
        const char *what;
        uint32_t targets;
        uint32_t contains;
        bool drawn;
        uint32_t expected;  // watched bits beyond the store's own CHANGED_BELOW
    };
    const colour_case cases[] = {
        {"face colour over polylines", COLOR_FRONT | COLOR_BACK, CONTAINS_LINES, true, 0},
        {"line colour over polylines", COLOR_LINE, CONTAINS_LINES, true, items_redraw},
        {"line colour on a new segment", COLOR_LINE, CONTAINS_LINES, false, items_redraw},
        {"face colour over faces", COLOR_FRONT | COLOR_BACK, CONTAINS_FACES, true, lit_items_redraw},
        {"lighting colour with lights", COLOR_LIGHTING, CONTAINS_FACE_LIGHTS, true, lit_items_redraw},
        {"marker colour without markers", COLOR_VERTEX, CONTAINS_LINES, true, 0},
    };
    for (const colour_case &c : cases) {
        tt_segment *s = segment("/s");
        s->contains |= c.contains;
        if (c.drawn)
            finish_update();
        set_value(&s->header, TYPE_COLOR, static_cast<int32_t>(c.targets));
        const uint32_t marks = s->header.change_flags & ~(CHANGED_BELOW | CHANGED_NEW);
        EXPECT_EQ(marks & watched, c.expected) << c.what;
        // The targets-given mask starts empty for the next merge.
        EXPECT_EQ(reinterpret_cast<test_attribute *>(s->attributes)->targets_given, 0u) << c.what;
        TC_Delete_Segment("/s");
        finish_update();
    }
}

/* Rendering options whose only setting is the technology, given by the
 * test value. */
void read_test_technology(const tt_object_header *record, tt_attribute_view *view)
{
    view->rendering.switch_mask = view->rendering.switch_value = RO_SWITCH_TECHNOLOGY;
    view->rendering.technology = static_cast<uint32_t>(reinterpret_cast<const test_attribute *>(record)->value);
}

TEST_F(ReconcileTest, ATechnologyThatLightsOtherwiseRelightsTheFaces)
{
    tt_attribute_reader previous = set_attribute_reader(TYPE_RENDERING_OPTIONS, read_test_technology);
    struct technology_case {
        const char *what;
        uint32_t before, after;
        bool relit;
    };
    const technology_case cases[] = {
        {"standard to another lit technology", TECHNOLOGY_STANDARD, TECHNOLOGY_STANDARD | TECHNOLOGY_OTHER_LIT_A, true},
        {"standard to the second lit technology", TECHNOLOGY_STANDARD, TECHNOLOGY_STANDARD | TECHNOLOGY_OTHER_LIT_B,
         true},
        {"one lit technology to both", TECHNOLOGY_OTHER_LIT_A, TECHNOLOGY_OTHER_LIT_A | TECHNOLOGY_OTHER_LIT_B, false},
        {"standard to the software frame buffer", TECHNOLOGY_STANDARD,
         TECHNOLOGY_STANDARD | TECHNOLOGY_SOFTWARE_FRAME_BUFFER, false},
    };
    for (const technology_case &c : cases) {
        tt_segment *s = segment("/s");
        s->contains |= CONTAINS_FACES;
        set_value(&s->header, TYPE_RENDERING_OPTIONS, static_cast<int32_t>(c.before));
        finish_update();
        set_value(&s->header, TYPE_RENDERING_OPTIONS, static_cast<int32_t>(c.after));
        EXPECT_TRUE(s->header.change_flags & CHANGED_REDRAW) << c.what;
        EXPECT_EQ((s->header.change_flags & CHANGED_LIGHTING) != 0, c.relit) << c.what;
        TC_Delete_Segment("/s");
        finish_update();
    }
    set_attribute_reader(TYPE_RENDERING_OPTIONS, previous);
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
    view->rendering.anti_alias_mask = ANTI_ALIAS_TEXT;
    if (value & 1) {
        view->rendering.group_value = RO_GROUP_ANTI_ALIAS;
        view->rendering.anti_alias_value = ANTI_ALIAS_TEXT;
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
        EXPECT_TRUE(styled->header.change_flags & CHANGED_REDRAW);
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
            set_value(&styled->header, c.type, COLOR_FRONT | COLOR_BACK);
        finish_update();
        if (c.type == TYPE_USER_OPTIONS) {
            // User options are real records of their own code.
            const tt_user_index_request index{1, 2};
            set_segment_attribute(&source->header, tt_set_request{TYPE_USER_OPTIONS, set_user_index_builder, &index});
        } else {
            set_value(&source->header, c.type, COLOR_LINE);
        }
        // A repeated change leaves the styled segment marked for a redraw
        // of what lies below it.
        const uint32_t redraw_below = CHANGED_REDRAW | CHANGED_BELOW;
        EXPECT_EQ((styled->header.change_flags & redraw_below) == redraw_below, c.repeated) << c.what;
        TC_Delete_Segment("/(library,scene)");
        finish_update();
    }
}


/* Callback bindings given by the test value: value / 1000 bindings, the
 * last at callback point value % 1000, the others at the finish-picture
 * point (which marks nothing). */
void read_test_callbacks(const tt_object_header *record, tt_attribute_view *view)
{
    const int32_t value = reinterpret_cast<const test_attribute *>(record)->value;
    const int32_t count = value / 1000;
    tt_callback_binding_view *bindings = callback_view_bindings(view, count);
    for (int32_t i = 0; i < view->callbacks.count; ++i) {
        bindings[i].point = i + 1 == count ? value % 1000 : CALLBACK_FINISH_PICTURE;
        bindings[i].name = "test_callback";
        bindings[i].length = 13;
    }
}

TEST_F(ReconcileTest, CallbackViewsOfAnySizeAreReadComparedAndGivenBack)
{
    // The records here are test records: they are read and freed by the
    // test's own routines, in place of the callback module's.
    tt_release_routine previous_release = set_release_routine(TYPE_CALLBACK, attribute_testing::free_test_attribute);
    tt_attribute_reader previous = set_attribute_reader(TYPE_CALLBACK, read_test_callbacks);
    tt_segment *s = segment("/s");
    finish_update();
    const int32_t large_blocks = pool_statistics(&_TOLVAR->memory_pool).large_blocks;
    struct callback_case {
        const char *what;
        int32_t value;
        bool activity;        // the segment calls back on activity changes
        bool camera_drawing;  // a camera-dependent draw callback came or went
    } cases[] = {
        {"one activity binding", 1 * 1000 + CALLBACK_SEGMENT_ACTIVITY_CHANGE, true, false},
        {"30 bindings ending in a segment draw", 30 * 1000 + CALLBACK_DRAW_SEGMENT, false, true},
        // The draw binding of the record it replaces goes: that change too
        // concerns camera-dependent drawing.
        {"the whole limit ending in an activity binding", CALLBACK_VIEW_LIMIT * 1000 + CALLBACK_SEGMENT_ACTIVITY_CHANGE,
         true, true},
        {"beyond the limit: the last binding read is a finish picture", (CALLBACK_VIEW_LIMIT + 5) * 1000 + 30, false,
         false},
    };
    for (const callback_case &c : cases) {
        s->contains &= ~CONTAINS_CAMERA_CALLBACKS;
        set_value(&s->header, TYPE_CALLBACK, c.value);
        EXPECT_EQ((s->segment_flags & SEGMENT_ACTIVITY_CALLBACK) != 0, c.activity) << c.what;
        EXPECT_EQ((s->contains & CONTAINS_CAMERA_CALLBACKS) != 0, c.camera_drawing) << c.what;
        finish_update();
        EXPECT_EQ(pool_statistics(&_TOLVAR->memory_pool).large_blocks, large_blocks)
            << c.what << ": the bindings went back to the pool";
    }
    if (tt_object_header *record = find_live_attribute(s->attributes, TYPE_CALLBACK))
        delete_object(record);
    finish_update();
    set_attribute_reader(TYPE_CALLBACK, previous);
    set_release_routine(TYPE_CALLBACK, previous_release);
}

} // namespace
