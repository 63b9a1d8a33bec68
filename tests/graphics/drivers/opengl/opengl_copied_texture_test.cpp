// A copied segment draws its texture from its own copy of the image: the
// source segment deleted, the copy's textured square still shows the
// texture, read back from an image target.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "opengl_image_fixture.h"

namespace {

using namespace gltest;

class OpenGLCopiedTextureTest : public OpenGLImageTest {};

TEST_F(OpenGLCopiedTextureTest, ACopiedTextureStillShowsOnceTheSourceIsDeleted)
{
    image_display &d = open(64, 64);
    const std::string source = d.segment + "/source", copy = d.segment + "/copy";
    TC_Open_Segment(d.segment.c_str());
    TC_Set_Window_Frame("off");
    TC_Set_Color("window=white");
    TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
    TC_Close_Segment();

    // A 4 x 4 texture of one colour (30, 160, 90), defined by its image in
    // the source segment, on an unlit square whose corners take the
    // texture's corners.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {30, 160, 90, 255});
    TC_Open_Segment(source.c_str());
    TC_Set_Visibility("images=off, faces=on, edges=off, lines=off, markers=off");
    TC_Insert_Image(0.0, 0.0, 0.0, "rgba, name=grain, local", 4, 4, pixels.data());
    TC_Set_Color("faces=(diffuse=grain)");
    const float points[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    const int32_t face[5] = {4, 0, 3, 2, 1};
    const TC_Key square = TC_KInsert_Shell(4, points, 5, face);
    const float parameters[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    TC_MSet_Vertex_Parameters(square, 0, 4, 2, parameters);
    TC_Close_Segment();

    TC_Copy_Segment(source.c_str(), copy.c_str());
    TC_Delete_Segment(source.c_str());
    TC_Update_Display();
    d.save_png("opengl_copied_texture");

    // The square covers pixels 16 to 47; inside it the texture's colour,
    // outside the white window.
    for (int32_t y : {20, 32, 44})
        for (int32_t x : {20, 32, 44})
            EXPECT_EQ(d.pixel(x, y), 0x1EA05Au) << x << ", " << y << ": " << std::hex << d.pixel(x, y);
    EXPECT_EQ(d.pixel(4, 4), kWhite);
    EXPECT_EQ(d.pixel(60, 60), kWhite);
}

} // namespace
