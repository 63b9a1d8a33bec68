// Tests of attribute change reconciliation: marks by what a segment
// contains, windows moving subtree counters out of their ancestors, the
// repetition of changes on styled segments (counters adjusted once per
// net change), and settings changed on a display segment drawn again
// through the recording driver.
#include "attributes_fixture.h"
#include "rendering_options_setting.h"

#include <functional>
#include <memory>
#include <string>

#include "../recording_driver.h"
#include "update/net_rendition.h"

#include "attributes/callbacks.h"
#include "attributes/user_options.h"
#include "attributes/windows.h"

namespace {

using attribute_testing::AttributeStoreFixture;
using attribute_testing::set_rendering_options;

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
        EXPECT_EQ(reinterpret_cast<tt_color *>(s->attributes)->targets_given, 0u) << c.what;
        TC_Delete_Segment("/s");
        finish_update();
    }
}

TEST_F(ReconcileTest, ATechnologyThatLightsOtherwiseRelightsTheFaces)
{
    // No option word names the technologies that light otherwise: the
    // parsed "technology" setting is given their bits.
    auto set_technology = [](tt_segment *s, uint32_t bits) {
        set_rendering_options(s, "technology=standard", [bits](tt_rendering_options &r) { r.technology = bits; });
    };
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
        set_technology(s, c.before);
        finish_update();
        set_technology(s, c.after);
        EXPECT_TRUE(s->header.change_flags & CHANGED_REDRAW) << c.what;
        EXPECT_EQ((s->header.change_flags & CHANGED_LIGHTING) != 0, c.relit) << c.what;
        TC_Delete_Segment("/s");
        finish_update();
    }
}

/* Sets a window of `extent` on a segment through the window module's own
 * builder. */
void set_window(tt_segment *segment, tt_window_region extent)
{
    tt_window_setting setting{extent, nullptr};
    set_segment_attribute(&segment->header, tt_set_request{TYPE_WINDOW, build_window, &setting});
}

TEST_F(ReconcileTest, AWindowTakesItsLightsOutOfItsAncestors)
{

    tt_segment *top = segment("/top");
    tt_segment *view = segment("/top/view");
    tt_segment *lamp = segment("/top/view/lamp");
    insert_light(lamp);
    insert_light(lamp);
    ASSERT_EQ(top->light_count, 2);
    finish_update();

    set_window(view, {-1, 1, -1, 1});
    EXPECT_TRUE(view->segment_flags & SEGMENT_HAS_WINDOW);
    EXPECT_EQ(view->light_count, 2);
    EXPECT_EQ(top->light_count, 0);
    EXPECT_EQ(root_->light_count, 0);
    EXPECT_TRUE(top->contains & CONTAINS_WINDOWS);
    EXPECT_FALSE(view->contains & CONTAINS_WINDOWS);

    // A replaced extent keeps the counters where they are.
    finish_update();
    set_window(view, {-1, 0, -1, 1});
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
}

/* A change made with the segment at `path` open, through the entry point
 * a program calls, and whether it asks for a redraw there. */
struct open_change {
    const char *what;
    void (*change)();
    bool redraws_empty;  // on a segment that holds nothing drawn
    bool redraws_drawn;  // on a segment that holds, or is above, something drawn
    bool hides = false;  // the segment then hides everything put into it
};

void run_open(const char *path, void (*change)())
{
    TC_Open_Segment(path);
    change();
    TC_Close_Segment();
}

TEST_F(ReconcileTest, ChangesOnASegmentThatDrawsNothingAskForNoRedraw)
{
    const open_change changes[] = {
        {"option texts", [] { TC_Set_User_Options("review=reviews/review1, commentcount=1"); }, false, false},
        {"a user index", [] { TC_Set_User_Index(7, 42); }, false, true},
        {"an attribute lock", [] { TC_Set_Rendering_Options("attribute lock=visibility"); }, false, true},
        {"visibility off", [] { TC_Set_Visibility("off"); }, false, true, true},
        {"lines hidden", [] { TC_Set_Visibility("lines=off"); }, false, true},
        {"a line colour", [] { TC_Set_Color("lines=red"); }, false, true},
        {"a line weight", [] { TC_Set_Line_Weight(3.0); }, false, true},
        {"a line pattern", [] { TC_Set_Line_Pattern("---"); }, false, true},
        // A segment where a visibility shows geometry is walked, empty or
        // not: only a segment-drawing callback in force there would draw.
        {"an attribute lock where lines are shown",
         [] {
             TC_Set_Visibility("lines=on");
             TC_Set_Rendering_Options("attribute lock=visibility");
         },
         false, true},
        {"an attribute lock where lines are shown, under a segment-drawing callback",
         [] {
             TC_Set_Callback("draw segment tree = reconcile_test_draws_segments");
             TC_Set_Visibility("lines=on");
             TC_Set_Rendering_Options("attribute lock=visibility");
         },
         true, true},
    };
    TC_Define_Callback_Name("reconcile_test_draws_segments", [] {});
    auto redraw = [](const tt_segment *s) { return (s->header.change_flags & CHANGED_REDRAW) != 0; };
    struct place {
        const char *what;
        const char *path;  // where the change is made
        bool drawn;        // it holds, or is above, the line of "/view/scene/model"
    };
    const place places[] = {
        {"an empty new segment", "/view/scene/review/comment", false},
        {"the segment holding the line", "/view/scene/model", true},
        {"the segment above the line", "/view/scene", true},
    };
    for (const place &p : places) {
        for (bool fresh : {true, false}) {
            for (const open_change &c : changes) {
                SCOPED_TRACE(std::string(c.what) + " on " + p.what + (fresh ? ", new" : ", after an update"));
                tt_segment *view = segment("/view");
                set_window(view, {-1, 1, -1, 1});
                TC_Open_Segment("/view/scene/model");
                const float line[6] = {-0.5f, 0, 0, 0.5f, 0, 0};
                TC_Insert_Polyline(2, line);
                TC_Close_Segment();
                finish_update();
                tt_segment *s = segment(p.path);
                if (!fresh)
                    finish_update();
                ASSERT_FALSE(redraw(s));
                run_open(p.path, c.change);
                const bool expected = p.drawn ? c.redraws_drawn : c.redraws_empty;
                // The segment's own mark (whether it climbs to a display
                // is the driver tests' matter).
                EXPECT_EQ(redraw(s), expected);
                if (!p.drawn) {
                    // A line put in afterwards asks for its own redraw
                    // (drawn by a display in the driver tests), unless the
                    // segment hides everything: then showing it does.
                    finish_update();
                    TC_Open_Segment(p.path);
                    const float later[6] = {-0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
                    TC_Insert_Polyline(2, later);
                    TC_Close_Segment();
                    EXPECT_EQ(redraw(s), !c.hides) << "the line put in afterwards";
                    if (c.hides) {
                        TC_Open_Segment(p.path);
                        TC_UnSet_Visibility();
                        TC_Close_Segment();
                        EXPECT_TRUE(redraw(s)) << "the hidden line shown";
                    }
                }
                TC_Delete_Segment("/view");
                finish_update();
            }
        }
    }
}

/* Clears the marks as a finished update does, and the world's flag that
 * some display must draw again. */
void settle(tt_segment *root)
{
    clear_change_flags(root);
    _TOLVAR->pending_changes = 0;
}

/* Whether some display must draw again. */
bool pending() { return _TOLVAR->pending_changes != 0; }

/* A comment as a markup tool makes it: "/view/scene/review/comment" with
 * the subsegments "Title" and "Camera", each holding a text and hidden by
 * its own visibility (set before or after the text goes in), beside a
 * drawn line in "/view/scene/model". */
void make_hidden_comment(bool hide_first)
{
    TC_Open_Segment("/view/scene/model");
    const float line[6] = {-0.5f, 0, 0, 0.5f, 0, 0};
    TC_Insert_Polyline(2, line);
    TC_Close_Segment();
    for (const char *name : {"/view/scene/review/comment/Title", "/view/scene/review/comment/Camera"}) {
        TC_Open_Segment(name);
        if (hide_first)
            TC_Set_Visibility("off");
        TC_Insert_Text(0, 0, 0, "a hidden text");
        if (!hide_first)
            TC_Set_Visibility("off");
        TC_Close_Segment();
    }
}

TEST_F(ReconcileTest, SettingsOnASegmentWhoseSubsegmentsHideTheirTextAskForNoRedraw)
{
    struct setting_case {
        const char *what;
        void (*setup)();   // run on the comment first (may be nothing)
        void (*change)();  // run on the comment
        bool redraws;
    };
    const setting_case cases[] = {
        {"a line weight", nullptr, [] { TC_Set_Line_Weight(2.0); }, false},
        {"a line colour", nullptr, [] { TC_Set_Color("lines=red, text=red"); }, false},
        {"a text alignment", nullptr, [] { TC_Set_Text_Alignment("<v"); }, false},
        {"option texts", nullptr, [] { TC_Set_User_Options("commentnumber=1"); }, false},
        // Showing kinds makes the walk visit the comment, where nothing
        // is drawn (no callback draws segments).
        {"the comment shown", nullptr, [] { TC_Set_Visibility("on"); }, false},
        // A lock on the comment's visibility forces the hidden texts on.
        {"a visibility lock", [] { TC_Set_Visibility("on"); },
         [] { TC_Set_Rendering_Options("attribute lock=visibility"); }, true},
        // So does one above the comment, when the comment changes later.
        {"a line weight under a visibility lock", [] {
             TC_Close_Segment();
             TC_Open_Segment("/view/scene/review");
             TC_Set_Visibility("on");
             TC_Set_Rendering_Options("attribute lock=visibility");
             TC_Close_Segment();
             TC_Open_Segment("/view/scene/review/comment");
         },
         [] { TC_Set_Line_Weight(2.0); }, true},
        // A text of the comment's own is drawn.
        {"a line weight over a shown text", [] { TC_Insert_Text(0, 0, 0, "shown"); },
         [] { TC_Set_Line_Weight(2.0); }, true},
        // A comment that shows kinds is visited by the walk: nothing is
        // drawn there but by a callback that draws segments.
        {"a line weight on a comment that shows lines", [] { TC_Set_Visibility("lines=on"); },
         [] { TC_Set_Line_Weight(2.0); }, false},
        {"a line weight on a comment that shows lines, under a segment-drawing callback", [] {
             TC_Set_Visibility("lines=on");
             TC_Close_Segment();
             TC_Open_Segment("/view/scene");
             TC_Set_Callback("draw segment = reconcile_test_draws_segments");
             TC_Close_Segment();
             TC_Open_Segment("/view/scene/review/comment");
         },
         [] { TC_Set_Line_Weight(2.0); }, true},
        {"a line weight on a comment that shows lines, under a callback of no segment drawing", [] {
             TC_Set_Visibility("lines=on");
             TC_Close_Segment();
             TC_Open_Segment("/view/scene");
             TC_Set_Callback("draw 3d polyline = reconcile_test_draws_segments");
             TC_Close_Segment();
             TC_Open_Segment("/view/scene/review/comment");
         },
         [] { TC_Set_Line_Weight(2.0); }, false},
    };
    TC_Define_Callback_Name("reconcile_test_draws_segments", [] {});
    auto redraw = [](const tt_segment *s) { return (s->header.change_flags & CHANGED_REDRAW) != 0; };
    for (bool hide_first : {true, false}) {
        for (const setting_case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (hide_first ? ", hidden before the texts" : ", hidden after"));
            set_window(segment("/view"), {-1, 1, -1, 1});
            make_hidden_comment(hide_first);
            if (c.setup)
                run_open("/view/scene/review/comment", c.setup);
            settle(root_);
            tt_segment *comment = segment("/view/scene/review/comment");
            run_open("/view/scene/review/comment", c.change);
            EXPECT_EQ(redraw(comment), c.redraws);
            EXPECT_EQ(pending(), c.redraws) << "a display draws again";
            // A hidden text shown later asks for its redraw.
            settle(root_);
            TC_Open_Segment("/view/scene/review/comment/Title");
            TC_UnSet_Visibility();
            TC_Close_Segment();
            EXPECT_TRUE(redraw(segment("/view/scene/review/comment/Title"))) << "the title shown";
            EXPECT_TRUE(pending()) << "the title shown: a display draws again";
            TC_Delete_Segment("/view");
            settle(root_);
        }
    }
}

TEST_F(ReconcileTest, GeometryPutIntoAHiddenSegmentAsksForNoRedraw)
{
    struct hiding_case {
        const char *what;
        void (*setup)();  // builds around "/view/scene/a/b", the segment the text goes into
        bool redraws;
    };
    const hiding_case cases[] = {
        {"nothing hidden", [] {}, true},
        {"hidden by its own visibility", [] { TC_QSet_Visibility("/view/scene/a/b", "off"); }, false},
        {"hidden by its owner's", [] { TC_QSet_Visibility("/view/scene/a", "off"); }, false},
        {"text alone hidden", [] { TC_QSet_Visibility("/view/scene/a/b", "text=off"); }, true},
        {"the owner hidden, text shown again", [] {
             TC_QSet_Visibility("/view/scene/a", "off");
             TC_QSet_Visibility("/view/scene/a/b", "text=on");
         },
         true},
        {"hidden under a lock that hides", [] {
             TC_QSet_Visibility("/view/scene", "off");
             TC_QSet_Rendering_Options("/view/scene", "attribute lock=visibility");
             TC_QSet_Visibility("/view/scene/a/b", "off");
         },
         false},
        {"hidden under a lock that shows", [] {
             TC_QSet_Visibility("/view/scene", "on");
             TC_QSet_Rendering_Options("/view/scene", "attribute lock=visibility");
             TC_QSet_Visibility("/view/scene/a/b", "off");
         },
         true},
        {"hidden, but included by a segment under a lock that shows", [] {
             TC_QSet_Visibility("/view/scene/a/b", "off");
             TC_Open_Segment("/view/other");
             TC_Set_Visibility("on");
             TC_Set_Rendering_Options("attribute lock=visibility");
             TC_Include_Segment("/view/scene/a");
             TC_Close_Segment();
         },
         true},
        {"hidden, and included by a segment that shows", [] {
             TC_QSet_Visibility("/view/scene/a/b", "off");
             TC_Open_Segment("/view/other");
             TC_Set_Visibility("on");
             TC_Include_Segment("/view/scene/a");
             TC_Close_Segment();
         },
         false},
    };
    auto redraw = [](const tt_segment *s) { return (s->header.change_flags & CHANGED_REDRAW) != 0; };
    for (const hiding_case &c : cases) {
        for (bool faces : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (faces ? ", a shell" : ", a text"));
            set_window(segment("/view"), {-1, 1, -1, 1});
            segment("/view/scene/a/b");
            c.setup();
            settle(root_);
            TC_Open_Segment("/view/scene/a/b");
            if (faces) {
                const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
                const int list[4] = {3, 0, 1, 2};
                TC_Insert_Shell(3, points, 4, list);
            } else {
                TC_Insert_Text(0, 0, 0, "a text");
            }
            TC_Close_Segment();
            // A hidden shell may still cast a simple shadow: it is marked.
            const bool expected = c.redraws || faces;
            EXPECT_EQ(redraw(segment("/view/scene/a/b")), expected);
            EXPECT_EQ(pending(), expected) << "a display draws again";
            if (!expected) {
                settle(root_);
                for (const char *hiding : {"/view/scene/a/b", "/view/scene/a", "/view/scene"}) {
                    TC_Open_Segment(hiding);
                    TC_UnSet_Visibility();
                    TC_Close_Segment();
                }
                EXPECT_TRUE(pending()) << "the hidden text shown: a display draws again";
            }
            TC_Delete_Segment("/view");
            settle(root_);
        }
    }
}

TEST_F(ReconcileTest, StyledSegmentsWithTheirOwnMergingRecordMoveCountersOncePerChange)
{
    // Anti-aliased text is drawn with transparency: 1 sets it, 0 names it
    // switched off.
    auto set_text_anti_alias = [](tt_segment *s, int32_t on) {
        set_rendering_options(s, on ? "anti-alias=text" : "anti-alias=(no text)");
    };
    tt_segment *source = segment("/library/source");
    tt_segment *styled = segment("/scene/styled");
    tt_segment *scene = find_one_segment("/scene");
    style(styled, source);
    set_text_anti_alias(styled, 1);  // its own anti-aliasing
    ASSERT_EQ(styled->transparency_count, 1);
    finish_update();

    struct step {
        int32_t value;
        int32_t styled_count;
    };
    const step steps[] = {{1, 2}, {0, 1}, {1, 2}, {0, 1}};
    for (const step &st : steps) {
        set_text_anti_alias(source, st.value);
        EXPECT_EQ(styled->transparency_count, st.styled_count) << st.value;
        EXPECT_EQ(scene->transparency_count, st.styled_count) << st.value;
        EXPECT_EQ(source->transparency_count, st.value) << st.value;
        EXPECT_TRUE(styled->header.change_flags & CHANGED_REDRAW);
        finish_update();
    }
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


void callback_routine() {}

TEST_F(ReconcileTest, CallbackViewsOfAnySizeAreReadComparedAndGivenBack)
{
    TC_Define_Callback_Name("test_callback", callback_routine);
    tt_segment *s = segment("/s");
    finish_update();
    const int32_t large_blocks = pool_statistics(&_TOLVAR->memory_pool).large_blocks;
    // Every draw point up to "draw segment": a view of 29 bindings, more
    // than a small pool slot holds.
    std::string every_draw_point;
    for (int32_t point = 1; point <= CALLBACK_DRAW_SEGMENT; ++point)
        if (const char *keyword = callback_point_keyword(point))
            every_draw_point += std::string(every_draw_point.empty() ? "" : ", ") + keyword + "=test_callback";
    struct callback_case {
        const char *what;
        std::string text;     // set over the record before (bindings merge by point)
        bool activity;        // the segment calls back on activity changes
        bool camera_drawing;  // a camera-dependent draw callback came or went
    } cases[] = {
        {"one activity binding", "segment activity change=test_callback", true, false},
        {"every draw point up to a segment draw", every_draw_point, true, true},
        {"a finish picture binding more", "finish picture=test_callback", true, false},
    };
    for (const callback_case &c : cases) {
        s->contains &= ~CONTAINS_CAMERA_CALLBACKS;
        TC_Open_Segment_By_Key(s->header.key);
        TC_Set_Callback(c.text.c_str());
        TC_Close_Segment();
        EXPECT_EQ((s->segment_flags & SEGMENT_ACTIVITY_CALLBACK) != 0, c.activity) << c.what;
        EXPECT_EQ((s->contains & CONTAINS_CAMERA_CALLBACKS) != 0, c.camera_drawing) << c.what;
        finish_update();
        EXPECT_EQ(pool_statistics(&_TOLVAR->memory_pool).large_blocks, large_blocks)
            << c.what << ": the bindings went back to the pool";
    }
    if (tt_object_header *record = find_live_attribute(s->attributes, TYPE_CALLBACK))
        delete_object(record);
    finish_update();

    // No record holds more than one binding a point, but a view asked for
    // more than the limit holds the limit, and goes back whole.
    tt_attribute_view view{};
    ASSERT_NE(callback_view_bindings(&view, CALLBACK_VIEW_LIMIT + 5), nullptr);
    EXPECT_EQ(view.callbacks.count, CALLBACK_VIEW_LIMIT);
    release_attribute_view(&view);
    EXPECT_EQ(view.callbacks.bindings, nullptr);
    EXPECT_EQ(pool_statistics(&_TOLVAR->memory_pool).large_blocks, large_blocks);
}

} // namespace

/* ---- changes on a display segment, through updates on the recording driver ---- */

namespace {

/* "/screen" holds a square and a line and is drawn by a recording driver
 * whose device actions record. A setting changed on the
 * display segment after the first picture must draw the contents again,
 * and the rendition the device is handed then must carry the setting. */
class DisplaySegmentChangeTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { finish(); }

    /* A fresh system with the recording display's segment filled. */
    void prepare()
    {
        TC_Reset_System();
        drawn_ = carrying_ = 0;
        probe_ = nullptr;
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        recorder_->intercept<driver_action_types::draw_dc_polyline_action>(
            &tt_driver_actions::draw_dc_polyline,
            [this](tt_net_rendition *r, int32_t, const tt_dc_point *) { seen(r); });
        recorder_->intercept<driver_action_types::draw_dc_face_action>(
            &tt_driver_actions::draw_dc_face,
            [this](tt_net_rendition *r, int32_t, const tt_dc_point *) { seen(r); });
        TC_Open_Segment("/screen");
        const float square[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
        TC_Insert_Polygon(4, square);
        const float line[6] = {-0.8f, -0.8f, 0, 0.8f, 0.8f, 0};
        TC_Insert_Polyline(2, line);
        TC_Close_Segment();
    }
    void finish()
    {
        recorder_.reset();
        TC_Reset_System();
    }

    /* A fresh system whose display segment holds the settings `before`
     * makes and has drawn its first picture; the counts start again
     * after it. */
    void draw_first_picture(const std::function<void()> &before)
    {
        prepare();
        change_screen(before);
        ASSERT_NE(recorder_->set_on("/screen"), nullptr);
        TC_Update_Display();
        ASSERT_GT(drawn_, 0) << "the first picture";
        drawn_ = carrying_ = 0;
    }

    /* Makes `change` with the display segment open. */
    static void change_screen(const std::function<void()> &change)
    {
        TC_Open_Segment("/screen");
        change();
        TC_Close_Segment();
    }

    void seen(tt_net_rendition *r)
    {
        ++drawn_;
        if (probe_ && probe_(r))
            ++carrying_;
    }

    std::unique_ptr<recording_driver> recorder_;
    std::function<bool(const tt_net_rendition *)> probe_;
    int drawn_ = 0;
    int carrying_ = 0;
};

struct display_change {
    const char *what;
    bool every;                                        // every primitive carries it (else some: lines only)
    std::function<void()> before;                      // settings the segment holds before the first picture
    std::function<void()> change;                      // the change made on the open display segment
    std::function<bool(const tt_net_rendition *)> in_force;  // the change is in the rendition drawn with
};

bool option_switch(const tt_net_rendition *r, uint32_t bit)
{
    return (r->options->option_flags[OPTIONS_SWITCH_WORD] & bit) != 0;
}

TEST_F(DisplaySegmentChangeTest, AChangedSettingDrawsTheContentsAgainWithTheSetting)
{
    auto none = [] {};
    auto options = [](const char *text) { return [text] { TC_Set_Rendering_Options(text); }; };
    const display_change cases[] = {
        {"debug word", true, none, options("debug=5"), [](const tt_net_rendition *r) { return r->options->debug == 5u; }},
        {"debug word again", true, options("debug=3"), options("debug=5"),
         [](const tt_net_rendition *r) { return r->options->debug == 5u; }},
        {"display lists", true, none, options("display lists"),
         [](const tt_net_rendition *r) { return r->options->display_lists == 1; }},
        {"join cutoff angle", false, options("join cutoff angle=120"), options("join cutoff angle=100"),
         [](const tt_net_rendition *r) { return r->line->join_cutoff == 100.0f; }},
        {"image scale", true, none, options("image scale=(2,3)"),
         [](const tt_net_rendition *r) { return r->geometry->image_scale[0] == 2.0f && r->geometry->image_scale[1] == 3.0f; }},
        {"image tint", true, none, options("image tint=red"),
         [](const tt_net_rendition *r) { return r->geometry->image_tint[1] == 0.0f && r->geometry->image_tint[0] > 0.9f; }},
        {"local viewer", true, none, options("local viewer"),
         [](const tt_net_rendition *r) { return option_switch(r, RO_SWITCH_LOCAL_VIEWER); }},
        {"perspective correction", true, none, options("no perspective correction"),
         [](const tt_net_rendition *r) { return !option_switch(r, RO_SWITCH_PERSPECTIVE_CORRECTION); }},
        {"local cutting planes", true, none, options("local cutting planes"),
         [](const tt_net_rendition *r) { return option_switch(r, RO_SWITCH_LOCAL_CUTTING_PLANES); }},
        {"hard edge angle", true, none, options("geometry options=(dihedral=90)"),
         [](const tt_net_rendition *r) { return r->geometry->hard_edge_angle == 90.0f; }},
        {"hard edge angle again", true, options("geometry options=(dihedral=120)"), options("geometry options=(dihedral=90)"),
         [](const tt_net_rendition *r) { return r->geometry->hard_edge_angle == 90.0f; }},
        {"window frame off", true, none, [] { TC_Set_Window_Frame("off"); },
         [](const tt_net_rendition *r) { return !(r->window->frame_flags & WINDOW_DRAW_FRAME); }},
    };
    for (const display_change &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(draw_first_picture(c.before));
        probe_ = c.in_force;
        change_screen(c.change);
        TC_Update_Display();
        EXPECT_GT(drawn_, 0) << c.what << ": drawn again";
        if (c.every)
            EXPECT_EQ(carrying_, drawn_) << c.what << ": drawn with the new setting";
        else
            EXPECT_GT(carrying_, 0) << c.what << ": drawn with the new setting";
        finish();
    }
}

} // namespace

namespace {

/* Settings that only steer picking (what is selectable, the lock that
 * keeps a selectability from being overridden below, the proximity a pick
 * reaches and the limits of what it answers), set on the display segment
 * after the first picture, change no pixel: the next update draws nothing
 * and leaves the segment without a redraw mark. Changed together with
 * something drawn, the same calls draw the contents again as before. */
struct picking_change {
    const char *what;
    std::function<void()> before;  // on the display segment before the first picture
    std::function<void()> change;  // made on the open display segment after it
    bool draws;
};

TEST_F(DisplaySegmentChangeTest, SettingsThatOnlySteerPickingDrawNothingAgain)
{
    auto none = [] {};
    auto options = [](const char *text) { return [text] { TC_Set_Rendering_Options(text); }; };
    auto heuristics = [](const char *text) { return [text] { TC_Set_Heuristics(text); }; };
    auto driver = [](const char *text) { return [text] { TC_Set_Driver_Options(text); }; };
    const picking_change cases[] = {
        {"nothing selectable", none, [] { TC_Set_Selectability("everything=off"); }, false},
        {"lines selectable again", [] { TC_Set_Selectability("everything=off"); },
         [] { TC_Set_Selectability("lines=on"); }, false},
        {"selectability unset", [] { TC_Set_Selectability("everything=off"); }, [] { TC_UnSet_Selectability(); },
         false},
        {"a lock on selectability", none, options("attribute lock=selectability"), false},
        {"a lock on selectability beside a drawn setting", options("debug=3"), options("attribute lock=selectability"),
         false},
        {"the lock on selectability taken off", options("attribute lock=selectability"),
         [] { TC_UnSet_One_Rendering_Option("attribute lock"); }, false},
        {"a lock on selectability and visibility", none, options("attribute lock=(selectability, visibility)"), true},
        {"a lock on selectability and colour", none, options("attribute lock=(selectability, color)"), true},
        {"a lock on selectability and a changed debug word", none, options("attribute lock=selectability, debug=5"),
         true},
        {"a related selection limit", none, heuristics("related selection limit=9"), false},
        {"a changed related selection limit", heuristics("related selection limit=9"),
         heuristics("related selection limit=5"), false},
        {"no related selection limit", heuristics("related selection limit=9"),
         heuristics("no related selection limit"), false},
        {"an internal selection limit", none, heuristics("internal selection limit=4"), false},
        {"a related selection limit and no hidden surfaces", none,
         heuristics("related selection limit=3, no hidden surfaces"), true},
        {"a related selection limit and polygon handedness", none,
         heuristics("related selection limit=3, polygon handedness=left"), true},
        {"a selection proximity", none, driver("selection proximity=0.3"), false},
        {"a changed selection proximity", driver("selection proximity=0.3"), driver("selection proximity=2"), false},
        {"no selection proximity", driver("selection proximity=0.3"), driver("no selection proximity"), false},
        {"a selection proximity and light scaling", none, driver("selection proximity=0.3, light scaling=0.5"), true},
        {"light scaling alone", driver("selection proximity=0.3"), driver("light scaling=0.5"), true},
    };
    for (const picking_change &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(draw_first_picture(c.before));
        change_screen(c.change);
        tt_segment *screen = find_one_segment("/screen");
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ((screen->header.change_flags & CHANGED_REDRAW) != 0, c.draws) << "the display segment's mark";
        TC_Update_Display();
        if (c.draws)
            EXPECT_GT(drawn_, 0) << "drawn again";
        else
            EXPECT_EQ(drawn_, 0) << "drawn again for a setting no picture reads";
        // A real change afterwards still draws the contents.
        drawn_ = 0;
        change_screen([] { TC_Set_Color("lines=blue"); });
        TC_Update_Display();
        EXPECT_GT(drawn_, 0) << "a line colour set afterwards";
        finish();
    }
}

} // namespace
