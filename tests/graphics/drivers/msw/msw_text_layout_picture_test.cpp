// A text item in the scene on the GDI own window: the update lays it out
// (draw_3d_text) and draws it in the driver font "Arial-GDI-VECTOR" at 24
// pixels, white on a black window. Left and bottom aligned, its ink starts
// at the text's position, the middle of the window, and lies on the
// baseline there within the face's ascent and descent; the same scene
// without the text has no ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "attributes/driver.h"
#include "msw/msw_internal.h"
#include "msw_window_picture.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

namespace {

class MswTextLayoutPictureTest : public MswPictureTest {
protected:

    /* The window of `segment` after an update, with the text "AB" when
     * `with_text`. */
    static picture draw(const char *segment, bool with_text, const char *png)
    {
        open_picture_window(segment);
        TC_Set_Color("window=black, text=white");
        TC_Set_Text_Font("name = Arial-GDI-VECTOR, size = 24 pixels, transforms = off");
        TC_Set_Text_Alignment("<v");
        TC_Set_Visibility("text=on");
        if (with_text)
            TC_Insert_Text(0.0, 0.0, 0.0, "AB");
        TC_Close_Segment();
        return updated_window(segment, png);
    }
};

TEST_F(MswTextLayoutPictureTest, TheTextsInkStartsAtItsPositionOnTheBaseline)
{
    const picture text = draw("?driver/msw/text_ab", true, "msw_text_layout_ab.png");
    ASSERT_GT(text.width, 100);
    ASSERT_GT(text.height, 100);
    const picture empty = draw("?driver/msw/text_none", false, "msw_text_layout_none.png");
    EXPECT_EQ(ink_of(empty).count, 0);

    // The text's position is the middle of the window: x = (width - 1) / 2,
    // the baseline on the middle row (rows counted from the top).
    const ink_box ink = ink_of(text);
    const float cx = static_cast<float>(text.width - 1) / 2.0f;
    const float baseline = static_cast<float>(text.height - 1) / 2.0f;
    ASSERT_GT(ink.count, 40);
    EXPECT_GE(static_cast<float>(ink.left), cx - 1.5f);
    EXPECT_LE(static_cast<float>(ink.left), cx + 4.0f);
    // Capital letters of 24 pixels: above the baseline by at most the
    // face's ascent, below it by at most its descent.
    EXPECT_GE(static_cast<float>(ink.top), baseline - 24.0f);
    EXPECT_LE(static_cast<float>(ink.bottom), baseline + 1.5f);
    EXPECT_GT(ink.bottom - ink.top, 10);
    // Two capitals of a 24-pixel face span some 30 pixels.
    EXPECT_GT(ink.right - ink.left, 20);
    EXPECT_LT(ink.right - ink.left, 45);
}

} // namespace
