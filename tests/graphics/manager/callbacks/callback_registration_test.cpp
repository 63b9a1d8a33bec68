/*
 * Tests of the callbacks' definition through the manager on a thread with
 * a viewer context (slots 331 and 332), and of a measurement text drawn
 * through the OpenGL driver into an image once the names are defined.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../object/manager_fixture.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"

namespace {

/* A manager that notes the callback names it defines. */
class DefiningManager : public NevraTolvarManager {
public:
    void TC_Define_Callback_Name(const char *name, TC_Callback_Routine routine) override
    {
        names.push_back(name);
        NevraTolvarManager::TC_Define_Callback_Name(name, routine);
    }
    std::vector<std::string> names;
};

class CallbackRegistrationTest : public manager_test::ManagerTest {
protected:
    DefiningManager *defining()
    {
        auto *m = new DefiningManager;
        session->context->SetGraphicsManager(m);
        manager = m;
        return m;
    }

    /* The "draw text" callback a segment holds after it was set to `name`;
     * empty when the core refused the name. */
    static std::string bound_after_setting(const char *name)
    {
        TC_Open_Segment("/binding");
        TC_UnSet_Callback();
        std::string setting = std::string("draw text = ") + name;
        TC_Set_Callback(setting.c_str());
        char bound[256] = "";
        TC_Show_One_Callback("draw text", bound);
        TC_Close_Segment();
        return bound;
    }
};

TEST_F(CallbackRegistrationTest, Slot331DefinesTheEightNamesInOrderAndSlot332None)
{
    DefiningManager *m = defining();
    m->NevrasInitProCallbacks();
    EXPECT_TRUE(m->names.empty());
    EXPECT_EQ(bound_after_setting("KRDrawPostIt"), "") << "no name is defined yet";

    m->NevrasInitCallbacks();
    EXPECT_EQ(m->names, (std::vector<std::string>{"KRDrawPostIt", "KRDrawDiamSym", "KRUnderlineText",
                                                  "KRDrawSpacedText", "KRDrawFontPolyline", "KRDrawFontPolygon",
                                                  "KRDrawMarkupMeasure", "KRDrawTextFlag"}));
    // The core keeps callback names folded to lower case.
    for (const std::string &name : m->names) {
        std::string folded = name;
        for (char &c : folded)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(bound_after_setting(name.c_str()), folded);
    }
}

/* A display of the OpenGL driver drawing into a white RGBA image. */
class MeasurePictureTest : public CallbackRegistrationTest {
protected:
    static constexpr int kWidth = 200, kHeight = 100;

    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        CallbackRegistrationTest::SetUp();
        platform::ui::select_backend(platform::ui::Backend::Headless);
        std::vector<uint8_t> white(static_cast<size_t>(kWidth) * kHeight * 4, 255);
        TC_Open_Segment("/callback pictures");
        image_ = TC_KInsert_Image(0, 0, 0, "rgba", kWidth, kHeight, white.data());
        TC_Close_Segment();
        TC_Open_Segment("?driver/opengl/measure");
        char options[160];
        std::snprintf(options, sizeof options, "use window id = %d, debug = 1048576, no border, no update interrupts",
                      static_cast<int>(image_));
        TC_Set_Driver_Options(options);
        TC_Set_Color("window = white");
        TC_Open_Segment("dimension");
        TC_Set_Text_Font("size = 20 pixels, transforms = off");
        TC_Set_Color("faces = red, edges = red, text = black");
        TC_Insert_Text(0, 0, 0, "12.5");
        TC_Close_Segment();
        TC_Close_Segment();
    }

    void draw(const char *callback)
    {
        TC_Open_Segment("?driver/opengl/measure/dimension");
        TC_UnSet_Callback();
        if (callback)
            TC_Set_Callback(callback);
        TC_Close_Segment();
        TC_Update_Display();
        pixels_.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        TC_Show_Partial_Image(image_, 0, 0, kWidth, kHeight, pixels_.data());
    }

    /* Pixel (x, y), rows from the top, as 0xRRGGBB. */
    uint32_t pixel(int x, int y) const
    {
        const uint8_t *p = &pixels_[(static_cast<size_t>(y) * kWidth + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    static bool reddish(uint32_t c) { return (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) < 60 && (c & 0xFF) < 60; }
    static bool dark(uint32_t c) { return (c >> 16 & 0xFF) < 100 && (c >> 8 & 0xFF) < 100 && (c & 0xFF) < 100; }

    void save_png(const std::string &name) const
    {
        platform::image::Image picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.rgba = pixels_;
        platform::image::save_file(picture, platform::image::Format::Png, name + ".png");
    }

    TC_Key image_ = -1;
    std::vector<uint8_t> pixels_;
};

// The box of a 20-pixel text reaches 4 pixels below the baseline and 21
// above it: 26 rows of red, with the dark text inside. Without the
// callback the text is drawn alone.
TEST_F(MeasurePictureTest, MeasureTextIsDrawnOnASolidBoxInTheFaceColour)
{
    manager->NevrasInitCallbacks();
    draw(nullptr);
    int plain_red = 0, plain_dark = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            plain_red += reddish(pixel(x, y));
            plain_dark += dark(pixel(x, y));
        }
    EXPECT_EQ(plain_red, 0);
    EXPECT_GT(plain_dark, 20) << "the text alone";

    draw("draw text = KRDrawMarkupMeasure");
    save_png("callbacks_measure_box");
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (reddish(pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "a red box";
    EXPECT_NEAR(bottom - top + 1, 26, 1);
    EXPECT_GT(right - left + 1, 8 + 20) << "the text's width and 4 pixels either side";
    int dark_inside = 0, red_inside = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            dark_inside += dark(pixel(x, y));
            red_inside += reddish(pixel(x, y));
        }
    EXPECT_GT(dark_inside, 20) << "the text is drawn over the box";
    EXPECT_GT(red_inside, (right - left + 1) * (bottom - top + 1) / 2) << "the box is solid";
}

} // namespace
