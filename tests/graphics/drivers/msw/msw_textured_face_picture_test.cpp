// A textured face on the GDI driver beside the OpenGL picture of the same
// scene: GDI has no texturing of its own, so the face is drawn as it would
// be without its texture, in the colour (and, under a light, the shading)
// of its material, where before it was not drawn at all. The same holds
// for a printed page and an enhanced metafile. Read back by pixels: the
// GDI window and page, the OpenGL image target, the metafile's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../opengl/opengl_image_fixture.h"
#include "msw_hard_outputs.h"
#include "msw_window_picture.h"

namespace gdi = platform::gdi;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr const char *kGdiWindow = "?driver/msw/textured";

/* The scene: a square of side 1 about the origin on a stretched camera
 * over -1..1, so that it covers the middle half of a picture each way.
 * Its face's material is red with a 4 x 4 texture of one colour (30, 160,
 * 90) over it, or, untextured, red alone; with `lit`, a distant light. */
void insert_scene(const char *path, bool textured, bool lit)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {30, 160, 90, 255});
    TC_Open_Segment(path);
    TC_Set_Visibility("images=off, faces=on, edges=off, lines=off, markers=off");
    if (textured) {
        TC_Insert_Image(0.0, 0.0, 0.0, "rgba, name=grain, local", 4, 4, pixels.data());
        TC_Set_Color("faces=(diffuse=(red, grain))");
    } else {
        TC_Set_Color("faces=red");
    }
    if (lit) {
        const float light[3] = {0.3f, 0.4f, 1.0f};
        TC_Insert_Distant_Light(light[0], light[1], light[2]);
    }
    const float points[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    const int32_t face[5] = {4, 0, 1, 2, 3};
    const TC_Key square = TC_KInsert_Shell(4, points, 5, face);
    const float parameters[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    TC_MSet_Vertex_Parameters(square, 0, 4, 2, parameters);
    TC_Close_Segment();
}

/* The box of the non-white pixels of a picture, as fractions of its size,
 * and their count. */
struct ink {
    double left = 1, right = 0, bottom = 1, top = 0;
    int32_t count = 0;
};

template <typename Pixel>
ink ink_of(int32_t width, int32_t height, Pixel pixel)
{
    ink k;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (pixel(x, y) == WHITE)
                continue;
            ++k.count;
            k.left = std::min(k.left, x / double(width));
            k.right = std::max(k.right, (x + 1) / double(width));
            k.bottom = std::min(k.bottom, y / double(height));
            k.top = std::max(k.top, (y + 1) / double(height));
        }
    return k;
}

class MswTexturedFaceTest : public gltest::OpenGLImageTest {
protected:
    void SetUp() override
    {
        gltest::OpenGLImageTest::SetUp();
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
    }

    /* The GDI own window's picture of the scene at `scene`. */
    static picture gdi_picture(const char *scene, const std::string &png)
    {
        open_picture_window(kGdiWindow);
        TC_Set_Color("window=white");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        TC_Include_Segment(scene);
        TC_Close_Segment();
        picture p = updated_window(kGdiWindow, png.c_str());
        TC_Delete_Segment(kGdiWindow);
        TC_Update_Display();
        return p;
    }
};

TEST_F(MswTexturedFaceTest, TheFaceShowsInItsMaterialWhereOpenGLShowsItsTexture)
{
    for (bool lit : {false, true}) {
        SCOPED_TRACE(lit ? "lit" : "unlit");
        const std::string suffix = lit ? "_lit" : "";
        insert_scene("/textured", true, lit);
        insert_scene("/plain", false, lit);

        // OpenGL: the texture's colour over the middle half.
        gltest::image_display &d = open(64, 64);
        TC_Open_Segment(d.segment.c_str());
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        TC_Include_Segment("/textured");
        TC_Close_Segment();
        TC_Update_Display();
        d.save_png("msw_textured_face_opengl" + suffix);
        const ink gl = ink_of(d.width, d.height, [&](int32_t x, int32_t y) { return d.pixel(x, y); });
        if (!lit)
            EXPECT_EQ(d.pixel(32, 32), 0x1EA05Au) << std::hex << d.pixel(32, 32);
        TC_Delete_Segment(d.segment.c_str());

        // GDI: the textured face drawn as the untextured one, pixel for
        // pixel (within a step of rounding where it is shaded), over the
        // part of the picture OpenGL covers.
        const picture textured = gdi_picture("/textured", "msw_textured_face_gdi" + suffix + ".png");
        const picture plain = gdi_picture("/plain", "msw_textured_face_gdi_plain" + suffix + ".png");
        ASSERT_GT(textured.width, 0);
        ASSERT_EQ(textured.pixels.size(), plain.pixels.size());
        int32_t differ = 0;
        for (size_t i = 0; i < plain.pixels.size(); ++i) {
            const uint32_t a = textured.pixels[i], b = plain.pixels[i];
            bool near = true;
            for (int k = 0; k < 3; ++k)
                near = near && std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF)) <= (lit ? 2 : 0);
            differ += near ? 0 : 1;
        }
        EXPECT_EQ(differ, 0);
        const ink gdi_ink = ink_of(textured.width, textured.height,
                                   [&](int32_t x, int32_t y) { return textured.at(x, textured.height - 1 - y); });
        EXPECT_GT(gdi_ink.count, textured.width * textured.height / 5);
        if (!lit)
            EXPECT_EQ(textured.at(textured.width / 2, textured.height / 2), 0xFF0000u);
        for (auto [g, o] : {std::pair{gdi_ink.left, gl.left}, {gdi_ink.right, gl.right}, {gdi_ink.bottom, gl.bottom},
                            {gdi_ink.top, gl.top}})
            EXPECT_NEAR(g, o, 0.03) << "the face covers the same part of both pictures";

        TC_Delete_Segment("/textured");
        TC_Delete_Segment("/plain");
        TC_Update_Display();
    }
}

/* The textured face on a printed page and in an enhanced metafile. */
class MswTexturedFaceOutputTest : public mswtest::MswHardOutputTest {};

TEST_F(MswTexturedFaceOutputTest, APrintedPageAndAMetafileShowTheFace)
{
    ASSERT_NO_FATAL_FAILURE(configure_printer(200, 200));
    insert_scene("/textured", true, false);
    draw_to({"?driver/msw/'face.emf'", "?driver/msw/printer"}, "/textured",
            [] { TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0); });

    // The metafile holds the face's polygons (without them it would hold
    // the background alone).
    ASSERT_TRUE(fs::exists("face.emf"));
    EXPECT_TRUE(mswtest::holds_polygon(mswtest::emf_record_types(mswtest::file_bytes("face.emf"))));

    // The page: red over the middle half each way.
    platform::image::Image page;
    ASSERT_NO_FATAL_FAILURE(printed_page(page));
    fs::copy_file(page_path_, previous_ / "msw_textured_face_page.png", fs::copy_options::overwrite_existing);
    const ink printed = ink_of(static_cast<int32_t>(page.width), static_cast<int32_t>(page.height),
                               [&](int32_t x, int32_t y) {
                                   const uint8_t *p = &page.rgba[(static_cast<size_t>(page.height - 1 - y) *
                                                                      page.width + x) * 4];
                                   // The face's red only: the page has its window frame too.
                                   const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                                   return c == 0xFF0000u ? c : WHITE;
                               });
    EXPECT_NEAR(printed.left, 0.25, 0.03);
    EXPECT_NEAR(printed.right, 0.75, 0.03);
    EXPECT_NEAR(printed.bottom, 0.25, 0.03);
    EXPECT_NEAR(printed.top, 0.75, 0.03);
    EXPECT_GT(printed.count, 200 * 200 / 5);
}

} // namespace
