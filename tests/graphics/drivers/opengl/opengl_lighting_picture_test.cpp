// GL lighting of a scene read back from an image target: the ambient light
// goes to GL scaled with the light list it lights with, so that light and
// ambient light together stay within the colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "opengl_image_fixture.h"

namespace {

using namespace gltest;

class OpenGLLightingPictureTest : public OpenGLImageTest {};

/* A grey square (diffuse 0.5, no highlight) facing the viewer, under an
 * ambient light of 0.5 and one white distant light, lit by GL (the
 * material's colour is its ambient and diffuse reflectance). The light
 * list is scaled so that light and ambient light sum to full intensity:
 * the brightest channel sum 1 + 0.5 gives the factor 2/3, the light 2/3
 * and the ambient light 1/3. Light straight on: 0.5 x (1/3 + 2/3) = 0.5,
 * level 127 or 128. Light from behind the square: only the ambient term,
 * 0.5 x 1/3 = 0.1667, level 42 or 43. (An ambient light left unscaled
 * gives 0.583 and 0.25: levels 148 and 63.) */
TEST_F(OpenGLLightingPictureTest, TheAmbientLightIsScaledWithTheLights)
{
    struct Case {
        float light_z;
        int level;
        const char *png;
    } const cases[] = {{-1.0f, 128, "opengl_ambient_front_light"}, {1.0f, 43, "opengl_ambient_back_light"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.png);
        ASSERT_NO_FATAL_FAILURE(restart());
        image_display &d = open(64, 64);
        TC_Open_Segment(d.segment.c_str());
        TC_Set_Window_Frame("off");
        TC_Set_Color("window=black, faces=(diffuse=(R=0.5 G=0.5 B=0.5), specular=black), "
                     "ambient=(R=0.5 G=0.5 B=0.5)");
        TC_Set_Visibility("faces=on, edges=off, lines=off, markers=off, vertices=off, text=off, lights=on");
        TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
        TC_Insert_Distant_Light(0.0, 0.0, c.light_z);  // towards the light; the viewer is at -z
        const float points[12] = {-0.6f, -0.6f, 0, 0.6f, -0.6f, 0, 0.6f, 0.6f, 0, -0.6f, 0.6f, 0};
        const int32_t face[5] = {4, 0, 3, 2, 1};
        const TC_Key square = TC_KInsert_Shell(4, points, 5, face);
        const float normals[12] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
        TC_MSet_Vertex_Normals(square, 0, 4, normals);
        TC_Close_Segment();
        TC_Update_Display();
        d.save_png(c.png);
        for (int32_t y : {24, 32, 40})
            for (int32_t x : {24, 32, 40}) {
                const uint32_t p = d.pixel(x, y);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(static_cast<int>((p >> (8 * k)) & 0xFF), c.level, 1)
                        << x << ", " << y << ": " << std::hex << p;
            }
        // Outside the square the window stays black.
        EXPECT_EQ(d.pixel(4, 4), kBlack);
        displays_.clear();
    }
}

} // namespace
