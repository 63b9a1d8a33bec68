// The width of a shell's edges in pictures drawn by TC_Update_Display into
// an image: the edges keep the weight they are given (the display's
// default of 1 when none is set) when a line weight changes elsewhere in
// the scene, as a tool's wide marks change it beside a model.
#include "opengl_picture_support.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gltest {
namespace {

class OpenGLEdgeWeightPictureTest : public OpenGLImageTest {
protected:
    static constexpr int32_t kSize = 96;

    /* An image target "?driver/opengl/edges" with a white window and a
     * -1..1 camera, and below it "model": a blue square of one face over
     * the middle half, its edges black. */
    void build()
    {
        image_ = open_picking_display("?driver/opengl/edges", kSize);
        ASSERT_NE(image_, nullptr);
        TC_Set_Color("window=white, faces=blue, edges=black, lines=red");
        TC_Set_Visibility("faces=on, edges=on, lines=on, markers=off");
        TC_Set_Heuristics("no hidden surfaces");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        TC_Open_Segment("model");
        const float square[] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, 0.5f, 0.0f};
        const int32_t faces[] = {4, 0, 1, 2, 3};
        TC_Insert_Shell(4, square, 5, faces);
        TC_Close_Segment();
        TC_Close_Segment();
    }

    /* Adds "marks" beside "model": a horizontal line near the top of
     * weight `weight`. */
    static void add_marks(double weight)
    {
        TC_Open_Segment("?driver/opengl/edges/marks");
        TC_Set_Line_Weight(weight);
        const float line[] = {-0.8f, 0.8f, 0.0f, 0.8f, 0.8f, 0.0f};
        TC_Insert_Polyline(2, line);
        TC_Close_Segment();
    }

    /* 0xRRGGBB of pixel (x, y), row 0 at the top. */
    uint32_t pixel(int32_t x, int32_t y) const
    {
        const uint8_t *p = image_->rows[y] + 4 * x;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    /* The longest run of `colour` along row y (dy 0) or column x (dx 0),
     * from (x, y) over `steps` pixels. */
    int32_t run_of(uint32_t colour, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t steps) const
    {
        int32_t longest = 0, now = 0;
        for (int32_t i = 0; i < steps; ++i, x += dx, y += dy) {
            now = pixel(x, y) == colour ? now + 1 : 0;
            longest = std::max(longest, now);
        }
        return longest;
    }

    /* The widths of the square's left edge (across the middle row) and of
     * its bottom edge (across the middle column), in black pixels. */
    std::pair<int32_t, int32_t> edge_widths() const
    {
        const int32_t quarter = kSize / 4;
        return {run_of(kBlack, quarter - 8, kSize / 2, 1, 0, 16), run_of(kBlack, kSize / 2, 3 * quarter - 8, 0, 1, 16)};
    }

    void save(const std::string &name) const { save_image_png(image_, kSize, kSize, name); }

    tt_image *image_ = nullptr;
};

/* The root's edge weight is a bare number whose pixels a line-weight
 * change makes the update work out again: the edges stay one pixel wide
 * both when the wide marks come with the first picture and when they come
 * between two pictures, while the marks themselves are drawn wide. */
TEST_F(OpenGLEdgeWeightPictureTest, ShellEdgesKeepOnePixelBesideWideLines)
{
    struct weight_case {
        const char *name;
        bool marks_first;  // the marks are there before the first update
        double weight;
    };
    const weight_case cases[] = {
        {"marks_before_first_picture", true, 3.0},
        {"marks_between_pictures", false, 3.0},
        {"thin_marks_between_pictures", false, 1.0},
    };
    for (const weight_case &c : cases) {
        SCOPED_TRACE(c.name);
        TC_Reset_System();
        build();
        if (c.marks_first)
            add_marks(c.weight);
        TC_Update_Display();
        save(std::string("opengl_edge_weight_") + c.name + "_first");
        const std::pair<int32_t, int32_t> first = edge_widths();
        EXPECT_EQ(first.first, 1) << "left edge, first picture";
        EXPECT_EQ(first.second, 1) << "bottom edge, first picture";
        if (!c.marks_first)
            add_marks(c.weight);
        TC_Update_Display();
        save(std::string("opengl_edge_weight_") + c.name);
        const std::pair<int32_t, int32_t> widths = edge_widths();
        EXPECT_EQ(widths.first, 1) << "left edge";
        EXPECT_EQ(widths.second, 1) << "bottom edge";
        // The marks' line, across the middle column near the top.
        EXPECT_EQ(run_of(kRed, kSize / 2, 2, 0, 1, kSize / 4), static_cast<int32_t>(c.weight)) << "the marks";
        EXPECT_EQ(pixel(kSize / 2, kSize / 2), kBlue) << "the face";
    }
}

} // namespace
} // namespace gltest
