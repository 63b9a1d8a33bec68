// A pick on an OpenGL image display, from the entry point through the
// select action, the walk and the polyline's hit test to the results the
// show entries read back.
#include "opengl_image_fixture.h"

#include <cstring>

namespace gltest {
namespace {

constexpr const char *kDisplay = "/driver/opengl/window0";

class OpenGLSelectionTest : public OpenGLImageTest {
protected:
    /* A 200 x 200 image display at kDisplay, window frame off, the
     * orthographic camera by volume (-1, 1, -1, 1), "selection proximity =
     * 0.5", lines selectable on press, and the polyline (-0.5, 0, 0) to
     * (0.5, 0, 0) in a/b. */
    void SetUp() override
    {
        OpenGLImageTest::SetUp();
        std::vector<uint8_t> white(200 * 200 * 4, 255);
        TC_Open_Segment("/opengl test images");
        const TC_Key image = TC_KInsert_Image(0.0, 0.0, 0.0, "rgba", 200, 200, white.data());
        TC_Close_Segment();
        TC_Open_Segment(kDisplay);
        char options[160];
        std::snprintf(options, sizeof options,
                      "use window id = %d, debug = 1048576, no border, no update interrupts, "
                      "selection proximity = 0.5",
                      static_cast<int>(image));
        TC_Set_Driver_Options(options);
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
        TC_Set_Selectability("lines=v");
        TC_Open_Segment("a");
        TC_Open_Segment("b");
        const float line[6] = {-0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
        polyline_ = TC_KInsert_Polyline(2, line);
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Close_Segment();
        find_started_driver(kDisplay);
        TC_Update_Display();
    }

    static TC_Key key_of(const char *path) { return TC_KCreate_Segment(path); }

    std::vector<TC_Key> keys()
    {
        int32_t count = -1;
        TC_Show_Selection_Keys_Count(&count);
        std::vector<TC_Key> keys(count > 0 ? static_cast<size_t>(count) : 0u);
        int32_t written = -1;
        if (count > 0)
            TC_Show_Selection_Keys(&written, keys.data());
        EXPECT_EQ(written, count > 0 ? count : -1);
        return keys;
    }

    TC_Key polyline_ = -1;
};

TEST_F(OpenGLSelectionTest, APolylineUnderThePointIsHitThenTheWindowThenNothing)
{
    ASSERT_EQ(TC_Compute_Selection(kDisplay, "", "v", 0.1, 0.02), 2);

    TC_Key item = -1;
    int32_t offsets[3] = {-9, -9, -9};
    TC_Show_Selection_Element(&item, &offsets[0], &offsets[1], &offsets[2]);
    EXPECT_EQ(item, polyline_);
    EXPECT_EQ(offsets[0], 1);
    EXPECT_EQ(offsets[1], 0);
    EXPECT_EQ(offsets[2], 0);
    const std::vector<TC_Key> first = {polyline_,
                                       key_of("/driver/opengl/window0/a/b"),
                                       key_of("/driver/opengl/window0/a"),
                                       key_of(kDisplay),
                                       key_of("/driver/opengl"),
                                       key_of("/driver")};
    EXPECT_EQ(keys(), first);

    ASSERT_TRUE(TC_Find_Related_Selection());
    const std::vector<TC_Key> window = {key_of(kDisplay), key_of("/driver/opengl"), key_of("/driver")};
    EXPECT_EQ(keys(), window);

    EXPECT_FALSE(TC_Find_Related_Selection());
    int32_t count = -1;
    TC_Show_Selection_Keys_Count(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(OpenGLSelectionTest, AHitThroughAnIncludeNamesBothPaths)
{
    TC_Delete_Segment("/driver/opengl/window0/a");
    TC_Open_Segment("/library/part/sub");
    const float line[6] = {-0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    const TC_Key included = TC_KInsert_Polyline(2, line);
    TC_Close_Segment();
    TC_Open_Segment("/driver/opengl/window0/x");
    TC_Include_Segment("/library/part");
    TC_Close_Segment();
    TC_Update_Display();

    ASSERT_GT(TC_Compute_Selection(kDisplay, "", "v", 0.1, 0.02), 0);
    TC_Key item = -1;
    int32_t offsets[3];
    TC_Show_Selection_Element(&item, &offsets[0], &offsets[1], &offsets[2]);
    EXPECT_EQ(item, included);
    char pathname[5000] = {};
    TC_Show_Selection_Pathname(pathname);
    EXPECT_STREQ(pathname, "/library/part/sub << /driver/opengl/window0/x");
    EXPECT_EQ(keys().size(), 8u);  // polyline, sub, part, the include, x, window0, opengl, driver
}

} // namespace
} // namespace gltest
