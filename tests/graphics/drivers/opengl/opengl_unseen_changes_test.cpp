// Whole updates (TC_Update_Display) of an OpenGL window after changes no
// pixel can show: settings made on a new segment of the scene that holds
// nothing drawn, as a markup tool makes its review and comment segments,
// and option texts set on the model itself. The model must not be drawn
// again for them; a line put into the once-empty segment afterwards is
// drawn with those settings, in the picture a fresh window draws of the
// same state. A line put into a hidden segment draws nothing until the
// segment is shown. The same settings on the model's segment draw it
// again.
#include "opengl_image_fixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>


namespace gltest {
namespace {

constexpr int32_t kSize = 64;
constexpr char kDriver[] = "?driver/opengl/unseen";

class OpenGLUnseenChangesTest : public OpenGLHeadlessTest {
protected:
    /* An image target with a white window and a -1..1 camera holding a
     * "model" (a red square of two triangles in a shell, under a light)
     * and an empty "review/comment" segment beside it. */
    void build()
    {
        TC_Key key = -1;
        image_ = white_image_target(kSize, &key);
        ASSERT_NE(image_, nullptr);
        TC_Open_Segment(kDriver);
        char text[160];
        std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576, no border, no control area",
                      static_cast<int>(key));
        TC_Set_Driver_Options(text);
        TC_Set_Window_Frame("off");
        TC_Set_Color("window=white, faces=red, lines=blue");
        TC_Set_Visibility("edges=off, markers=off");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        insert_square_model();
        TC_Close_Segment();
    }

    /* Runs `change` with the segment `path` (below the scene) open. */
    static void in_segment(const char *path, const std::function<void()> &change)
    {
        TC_Open_Segment(kDriver);
        TC_Open_Segment("scene");
        TC_Open_Segment(path);
        change();
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Close_Segment();
    }

    /* Updates the display; answers how many shell triangles it drew (0
     * when it drew nothing, or no update ran). */
    int32_t update()
    {
        tt_driver *driver = find_started_driver(kDriver);
        if (driver && driver->display) {
            int32_t *s = driver->display->statistics;
            s[STATISTIC_3D_TRIANGLES] = s[STATISTIC_TRISTRIPS] = s[STATISTIC_POLYHEDRONS] = 0;
        }
        TC_Update_Display();
        return shell_triangles_drawn(kDriver);
    }

    std::vector<uint8_t> picture(const std::string &png) const { return target_pixels(image_, kSize, png); }
    uint32_t pixel(int32_t x, int32_t y) const { return target_pixel(image_, x, y); }

    tt_image *image_ = nullptr;
};

/* What a markup tool sets on its new review and comment segments. */
void markup_settings()
{
    TC_Set_User_Options("review=reviews/review1, commentcount=1");
    TC_Set_Rendering_Options("attribute lock=visibility");
    TC_Set_Visibility("faces=off, markers=off");
    TC_Set_Color("lines=green");
    TC_Set_Line_Weight(3.0);
    TC_Set_Text_Alignment("<v");
}

/* The comment's line: a horizontal line across the window at y = 0.8,
 * above the model. */
void comment_line() { TC_Insert_Line(-0.9, 0.8, 0.0, 0.9, 0.8, 0.0); }

TEST_F(OpenGLUnseenChangesTest, SettingsOnAnEmptySegmentDrawNothingUntilItHoldsALine)
{
    build();
    ASSERT_GT(update(), 0) << "the first update draws the model";
    const std::vector<uint8_t> first = picture("opengl_unseen_first");
    const uint32_t middle = pixel(32, 32);
    ASSERT_NE(middle, kWhite) << "the model's middle";

    in_segment("review/comment", markup_settings);
    EXPECT_EQ(update(), 0) << "settings on an empty segment drew the model again";
    EXPECT_EQ(picture("opengl_unseen_settings"), first);

    // Option texts on the model itself: no drawing reads them.
    in_segment("model", [] { TC_Set_User_Options("commentcount=2"); });
    EXPECT_EQ(update(), 0) << "option texts on the model drew it again";

    // The line put in afterwards marks its own redraw and is drawn with
    // the comment's settings (green, lines on).
    in_segment("review/comment", comment_line);
    EXPECT_GT(update(), 0) << "the line's redraw draws the scene";
    const std::vector<uint8_t> with_line = picture("opengl_unseen_line");
    // Row 6 from the top is y = 0.8 in a 64-pixel window.
    int green = 0;
    for (int32_t row = 4; row <= 8; ++row)
        for (int32_t x = 8; x < 56; ++x)
            green += pixel(x, row) == kGreen;
    EXPECT_GT(green, 40) << "the comment's line is drawn in the comment's colour";
    EXPECT_EQ(pixel(32, 32), middle) << "the model is drawn under it";

    // The same state drawn by a fresh window.
    ASSERT_NO_FATAL_FAILURE(restart());
    build();
    in_segment("model", [] { TC_Set_User_Options("commentcount=2"); });
    in_segment("review/comment", [] {
        markup_settings();
        comment_line();
    });
    ASSERT_GT(update(), 0);
    EXPECT_EQ(picture("opengl_unseen_line_fresh"), with_line);
}

/* The comment's colour and weight, set on it after its hidden line. */
void comment_look()
{
    TC_Set_Color("lines=green");
    TC_Set_Line_Weight(3.0);
}

TEST_F(OpenGLUnseenChangesTest, ALineInAHiddenSegmentDrawsNothingUntilShown)
{
    build();
    ASSERT_GT(update(), 0) << "the first update draws the model";
    const std::vector<uint8_t> first = picture("opengl_unseen_hidden_first");

    // Hidden, then a line put in; the comment above it takes its look.
    in_segment("review/comment/title", [] {
        TC_Set_Visibility("off");
        comment_line();
    });
    EXPECT_EQ(update(), 0) << "a line put into a hidden segment drew the model again";
    in_segment("review/comment", comment_look);
    EXPECT_EQ(update(), 0) << "the look of a segment whose subsegment hides its line drew the model again";
    EXPECT_EQ(picture("opengl_unseen_hidden_line"), first) << "the hidden line shows";

    // Shown: the line is drawn, in the comment's colour, over the model.
    in_segment("review/comment/title", [] { TC_UnSet_Visibility(); });
    EXPECT_GT(update(), 0) << "the shown line's redraw draws the scene";
    const std::vector<uint8_t> shown = picture("opengl_unseen_hidden_shown");
    int green = 0;
    for (int32_t row = 4; row <= 8; ++row)
        for (int32_t x = 8; x < 56; ++x)
            green += pixel(x, row) == kGreen;
    EXPECT_GT(green, 40) << "the shown line is drawn in the comment's colour";

    // The same state drawn by a fresh window.
    ASSERT_NO_FATAL_FAILURE(restart());
    build();
    in_segment("review/comment", comment_look);
    in_segment("review/comment/title", comment_line);
    ASSERT_GT(update(), 0);
    EXPECT_EQ(picture("opengl_unseen_hidden_shown_fresh"), shown);
}

TEST_F(OpenGLUnseenChangesTest, TheSameSettingsOnTheModelDrawItAgain)
{
    struct setting_case {
        const char *what;
        std::function<void()> change;
    };
    const setting_case cases[] = {
        {"attribute lock", [] { TC_Set_Rendering_Options("attribute lock=visibility"); }},
        {"visibility", [] { TC_Set_Visibility("edges=on"); }},
        {"face colour", [] { TC_Set_Color("faces=green"); }},
        {"user index", [] { TC_Set_User_Index(7, 42); }},
    };
    // On the model's segment, and on the scene above it.
    for (const char *target : {"model", "."}) {
        for (const setting_case &c : cases) {
            ASSERT_NO_FATAL_FAILURE(restart());
            build();
            ASSERT_GT(update(), 0) << c.what;
            in_segment(target, c.change);
            EXPECT_GT(update(), 0) << c.what << " on " << target << ": the model is drawn again";
        }
    }
}

/* What a pick sets up on the display segment and sets back after it: the
 * proximity it reaches, the limit of related hits, nothing selectable
 * there, and a lock that keeps that from being overridden below. */
void pick_setup()
{
    TC_Set_Driver_Options("selection proximity=0.3");
    TC_Set_Heuristics("related selection limit=9");
    TC_Set_Selectability("everything=off");
    TC_Set_Rendering_Options("attribute lock=selectability");
}
void pick_setdown()
{
    TC_UnSet_One_Rendering_Option("attribute lock");
    TC_UnSet_Selectability();
}

/* Runs `change` with the display segment open. */
void on_display(const std::function<void()> &change)
{
    TC_Open_Segment(kDriver);
    change();
    TC_Close_Segment();
}

TEST_F(OpenGLUnseenChangesTest, APicksSetUpAndSetDownOnTheDisplayDrawNothingAndAChangeAfterDrawsRight)
{
    build();
    ASSERT_GT(update(), 0) << "the first update draws the model";
    const std::vector<uint8_t> first = picture("opengl_unseen_pick_first");
    // The lit model: one channel well above the other two.
    auto mostly = [](uint32_t p, int shift) {
        const int c = static_cast<int>((p >> shift) & 0xFF);
        int others = 0;
        for (int k : {0, 8, 16})
            if (k != shift)
                others = std::max(others, static_cast<int>((p >> k) & 0xFF));
        return c > others + 40;
    };
    ASSERT_TRUE(mostly(pixel(32, 32), 16)) << "the model's middle is red: " << std::hex << pixel(32, 32);

    on_display(pick_setup);
    EXPECT_EQ(update(), 0) << "the pick's set-up drew the model again";
    on_display(pick_setdown);
    EXPECT_EQ(update(), 0) << "the pick's set-down drew the model again";
    // A second pick with other limits, as another tool's.
    on_display([] {
        TC_Set_Driver_Options("selection proximity=2");
        TC_Set_Heuristics("related selection limit=5");
        TC_Set_Selectability("everything=off, lines=on");
        TC_Set_Rendering_Options("attribute lock=selectability");
    });
    EXPECT_EQ(update(), 0) << "a second pick's set-up drew the model again";
    EXPECT_EQ(picture("opengl_unseen_pick_set_up"), first);

    // A real change then: the model in green, a line across the top.
    in_segment("model", [] { TC_Set_Color("faces=green"); });
    in_segment("review/comment", comment_line);
    EXPECT_GT(update(), 0) << "the change draws the model again";
    const std::vector<uint8_t> changed = picture("opengl_unseen_pick_changed");
    EXPECT_TRUE(mostly(pixel(32, 32), 8)) << "the model is drawn in its new colour: " << std::hex << pixel(32, 32);
    int blue = 0;
    for (int32_t row = 4; row <= 8; ++row)
        for (int32_t x = 8; x < 56; ++x)
            blue += pixel(x, row) == kBlue;
    EXPECT_GT(blue, 40) << "the line is drawn";

    // The same state drawn by a fresh window.
    ASSERT_NO_FATAL_FAILURE(restart());
    build();
    on_display(pick_setup);
    on_display(pick_setdown);
    on_display([] {
        TC_Set_Driver_Options("selection proximity=2");
        TC_Set_Heuristics("related selection limit=5");
        TC_Set_Selectability("everything=off, lines=on");
        TC_Set_Rendering_Options("attribute lock=selectability");
    });
    in_segment("model", [] { TC_Set_Color("faces=green"); });
    in_segment("review/comment", comment_line);
    ASSERT_GT(update(), 0);
    EXPECT_EQ(picture("opengl_unseen_pick_changed_fresh"), changed);
}

TEST_F(OpenGLUnseenChangesTest, APickSetUpThatAlsoChangesADrawnSettingDrawsAgain)
{
    struct setting_case {
        const char *what;
        const char *driver, *heuristics, *options;
    };
    const setting_case cases[] = {
        {"a lock on visibility too", "selection proximity=0.3", "related selection limit=9",
         "attribute lock=(selectability, visibility)"},
        {"no hidden surfaces too", "selection proximity=0.3", "related selection limit=9, no hidden surfaces",
         "attribute lock=selectability"},
        {"light scaling too", "selection proximity=0.3, light scaling=0.5", "related selection limit=9",
         "attribute lock=selectability"},
    };
    for (const setting_case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(restart());
        build();
        ASSERT_GT(update(), 0) << c.what;
        on_display([&c] {
            TC_Set_Driver_Options(c.driver);
            TC_Set_Heuristics(c.heuristics);
            TC_Set_Rendering_Options(c.options);
        });
        EXPECT_GT(update(), 0) << c.what << ": the model is drawn again";
    }
}

} // namespace
} // namespace gltest
