// Many comment segments hidden with their visibility locked, beside a
// model, in an OpenGL window drawn by whole updates (TC_Update_Display):
// the picture is the model's alone, the one a fresh window draws of the
// model without them. Shown again, a comment's lines are drawn, and the
// picture is the one a fresh window draws of the same state.
#include "opengl_image_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace gltest {
namespace {

constexpr int32_t kSize = 64;
constexpr char kDriver[] = "?driver/opengl/hidden";
constexpr int kComments = 200;

class OpenGLHiddenSubtreesTest : public OpenGLHeadlessTest {
protected:
    /* A white image-target window with a -1..1 camera holding the red
     * square "scene/model"; `scene` then runs with the driver segment
     * open. */
    void build(const std::function<void()> &scene)
    {
        TC_Key key = -1;
        image_ = white_image_target(kSize, &key);
        ASSERT_NE(image_, nullptr);
        open_image_target_window(kDriver, key);
        TC_Set_Color("window=white, faces=red, lines=blue");
        TC_Set_Visibility("edges=off, markers=off");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        insert_square_model();
        if (scene)
            scene();
        TC_Close_Segment();
    }

    std::vector<uint8_t> picture(const std::string &png) const { return target_pixels(image_, kSize, png); }

    /* Green pixels in rows 4 to 8 (around y = 0.8), where a comment's line
     * lies. */
    int green_in_comment_rows() const
    {
        int green = 0;
        for (int32_t row = 4; row <= 8; ++row)
            for (int32_t x = 0; x < kSize; ++x)
                green += target_pixel(image_, x, row) == kGreen;
        return green;
    }

    tt_image *image_ = nullptr;
};

/* The comment `i` below the open driver segment: what a markup tool puts
 * in, hidden (its visibility off and locked) when `hidden`. Each comment
 * holds a green line across the window at y = 0.8 and a subsegment whose
 * own visibility shows its lines and edges, with a line and a polygon. */
void comment(int i, bool hidden)
{
    TC_Open_Segment(("scene/reviews/review1/comment" + std::to_string(i)).c_str());
    TC_Set_User_Options(("commentid=" + std::to_string(i)).c_str());
    if (hidden) {
        TC_Set_Visibility("off");
        TC_Set_Rendering_Options("attribute lock=visibility");
    } else {
        TC_Set_Visibility("edges=on, lines=on, faces=off");
    }
    TC_Set_Color("lines=green, edges=green, faces=green");
    TC_Set_Line_Weight(3.0);
    TC_Set_Text_Alignment("<v");
    TC_Insert_Line(-0.9, 0.8, 0.0, 0.9, 0.8, 0.0);
    TC_Open_Segment("markup");
    TC_Set_Visibility("geometry=on, faces=off");
    TC_Insert_Line(-0.9, -0.8, 0.0, 0.9, -0.8, 0.0);
    const float points[] = {-0.9f, 0.6f, 0.0f, 0.9f, 0.6f, 0.0f, 0.9f, 0.7f, 0.0f, -0.9f, 0.7f, 0.0f};
    TC_Insert_Polygon(4, points);
    TC_Close_Segment();
    TC_Close_Segment();
}

void hidden_comments()
{
    for (int i = 0; i < kComments; ++i)
        comment(i, true);
}

/* Shows comment 7 as a markup tool does: its visibility and lock unset,
 * lines and edges set visible. */
void show_one()
{
    TC_Open_Segment("scene/reviews/review1/comment7");
    TC_UnSet_Visibility();
    TC_UnSet_One_Rendering_Option("attribute lock");
    TC_Set_Visibility("edges=on, lines=on, faces=off");
    TC_Close_Segment();
}

TEST_F(OpenGLHiddenSubtreesTest, HiddenLockedCommentsDrawTheModelAloneUntilOneIsShown)
{
    build(nullptr);
    TC_Update_Display();
    const std::vector<uint8_t> model = picture("opengl_hidden_model_alone");
    ASSERT_NE(target_pixel(image_, 32, 32), kWhite) << "the model's middle";

    ASSERT_NO_FATAL_FAILURE(restart());
    build(hidden_comments);
    TC_Update_Display();
    EXPECT_EQ(picture("opengl_hidden_comments"), model) << "hidden comments show";
    EXPECT_EQ(green_in_comment_rows(), 0);

    TC_Open_Segment(kDriver);
    show_one();
    TC_Close_Segment();
    TC_Update_Display();
    const std::vector<uint8_t> shown = picture("opengl_hidden_one_shown");
    EXPECT_GT(green_in_comment_rows(), 40) << "the shown comment's line";
    EXPECT_NE(shown, model);

    // The same state drawn by a fresh window.
    ASSERT_NO_FATAL_FAILURE(restart());
    build([] {
        hidden_comments();
        show_one();
    });
    TC_Update_Display();
    EXPECT_EQ(picture("opengl_hidden_one_shown_fresh"), shown);
}

} // namespace
} // namespace gltest
