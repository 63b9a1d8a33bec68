// A lit cube shell on the GDI own window: a unit cube seen from a corner
// (three faces visible) on a black window, one distant light. With
// "lighting interpolation=off" each face is one flat shade, the face
// towards the light the brightest; with the default rendering options
// (smooth lighting through the gouraud triangles) the cube covers the
// same pixels. The faces are read back from the window's client surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "msw/msw_internal.h"
#include "msw_window_picture.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

constexpr uint32_t BLACK = 0x000000;

int channel(uint32_t c, int k) { return static_cast<int>((c >> (8 * k)) & 0xFF); }
int brightness(uint32_t c) { return channel(c, 0) + channel(c, 1) + channel(c, 2); }

bool near_colour(uint32_t a, uint32_t b, int tolerance)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(channel(a, k) - channel(b, k)) > tolerance)
            return false;
    return true;
}

/* The cube from -0.5 to 0.5, faces wound counter-clockwise seen from
 * outside. */
void insert_cube()
{
    const float p[24] = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f,
                         -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  0.5f, 0.5f, 0.5f,  -0.5f, 0.5f, 0.5f};
    const int32_t faces[30] = {4, 0, 3, 2, 1,   // -z
                               4, 4, 5, 6, 7,   // +z
                               4, 0, 1, 5, 4,   // -y
                               4, 3, 7, 6, 2,   // +y
                               4, 0, 4, 7, 3,   // -x
                               4, 1, 2, 6, 5};  // +x
    TC_Insert_Shell(8, p, 30, faces);
}

class MswShellPictureTest : public MswPictureTest {
protected:

    /* Draws the cube under `options` and reads the window back. */
    picture draw_cube(const char *segment, const char *options, const char *png)
    {
        open_picture_window(segment);
        TC_Set_Color("window=black, faces=white, ambient=black");
        TC_Set_Visibility("faces=on, edges=off, lines=off, markers=off, vertices=off, text=off, lights=on");
        if (options)
            TC_Set_Rendering_Options(options);
        const float position[3] = {3.0f, 2.5f, 4.0f}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        TC_Set_Camera(position, target, up, "orthographic", 2.4, 2.4);
        TC_Insert_Distant_Light(0.3, 0.5, 1.0);
        insert_cube();
        TC_Close_Segment();
        return updated_window(segment, png);
    }
};

/* The pixels around (x, y): their most frequent colour and whether every
 * pixel of a 7 x 7 box lies within `tolerance` of it. */
uint32_t face_colour(const picture &p, int32_t x, int32_t y, int tolerance, bool *uniform)
{
    std::map<uint32_t, int> counts;
    for (int32_t dy = -3; dy <= 3; ++dy)
        for (int32_t dx = -3; dx <= 3; ++dx)
            ++counts[p.at(x + dx, y + dy)];
    uint32_t mode = 0;
    int best = -1;
    for (auto [c, n] : counts)
        if (n > best) {
            best = n;
            mode = c;
        }
    *uniform = true;
    for (auto [c, n] : counts)
        if (!near_colour(c, mode, tolerance))
            *uniform = false;
    return mode;
}

TEST_F(MswShellPictureTest, ThreeFlatShadesTheFaceTowardsTheLightBrightest)
{
    const picture flat = draw_cube("?driver/msw/cube_flat", "lighting interpolation=off", "msw_cube_flat.png");
    ASSERT_NEAR(flat.width, 300, 2);
    ASSERT_NEAR(flat.height, 200, 2);
    const int32_t cx = flat.width / 2, cy = flat.height / 2;
    // Seen from (3, 2.5, 4) in the default left-handed world: the top face
    // (+y) above the nearest corner, the front face (+z) below it on the
    // right, the side face (+x) below it on the left.
    bool top_uniform = false, front_uniform = false, side_uniform = false;
    const uint32_t top = face_colour(flat, cx + 2, cy - 30, 2, &top_uniform);
    const uint32_t front = face_colour(flat, cx + 28, cy + 20, 2, &front_uniform);
    const uint32_t side = face_colour(flat, cx - 25, cy + 20, 2, &side_uniform);
    EXPECT_TRUE(top_uniform);
    EXPECT_TRUE(front_uniform);
    EXPECT_TRUE(side_uniform);
    EXPECT_NE(top, BLACK);
    EXPECT_NE(front, BLACK);
    EXPECT_NE(side, BLACK);
    EXPECT_FALSE(near_colour(top, front, 2));
    EXPECT_FALSE(near_colour(top, side, 2));
    EXPECT_FALSE(near_colour(front, side, 2));
    // The light comes from (0.3, 0.5, 1): the front face faces it most.
    EXPECT_GT(brightness(front), brightness(top));
    EXPECT_GT(brightness(front), brightness(side));

    // Every lit pixel of the window is one of the three shades.
    int32_t covered = 0, others = 0;
    for (uint32_t c : flat.pixels) {
        if (c == BLACK)
            continue;
        ++covered;
        if (!near_colour(c, top, 2) && !near_colour(c, front, 2) && !near_colour(c, side, 2))
            ++others;
    }
    EXPECT_GT(covered, flat.width * flat.height / 10);
    EXPECT_LT(others, covered / 50) << "pixels of no face's shade";

    // The default options light smoothly: the same cube covers the same
    // pixels (it does not vanish).
    TC_Reset_System();
    const picture smooth = draw_cube("?driver/msw/cube_smooth", nullptr, "msw_cube_smooth.png");
    ASSERT_EQ(smooth.pixels.size(), flat.pixels.size());
    int32_t differ = 0, smooth_covered = 0;
    for (size_t i = 0; i < flat.pixels.size(); ++i) {
        const bool a = flat.pixels[i] != BLACK, b = smooth.pixels[i] != BLACK;
        smooth_covered += b;
        differ += a != b;
    }
    EXPECT_GT(smooth_covered, covered * 9 / 10);
    EXPECT_LT(differ, covered / 50) << "pixels covered by one picture only";
}

/* A grey square (diffuse 0.5, no highlight) facing the viewer, under an
 * ambient light of 0.5 and one white distant light, lit in software. The
 * light list is scaled so that light and ambient light sum to full
 * intensity: the brightest channel sum 1 + 0.5 gives the factor 2/3, the
 * light 2/3 and the ambient light 1/3. Light straight on (J = 1): 0.5 x
 * (1/3 + 2/3) = 0.5, level 127 or 128. Light from behind the square: only
 * the ambient term, 0.5 x 1/3 = 0.1667, level 42 or 43. (An ambient light
 * left unscaled gives 0.583 and 0.25: levels 148 and 63.) */
TEST_F(MswShellPictureTest, TheAmbientLightIsScaledWithTheLights)
{
    struct Case {
        float light_z;
        int level;
        const char *png;
    } const cases[] = {{-1.0f, 128, "msw_ambient_front_light.png"}, {1.0f, 43, "msw_ambient_back_light.png"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.png);
        TC_Reset_System();
        const char *segment = "?driver/msw/ambient";
        open_picture_window(segment);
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
        const picture p = updated_window(segment, c.png);
        ASSERT_GT(p.width, 0);
        bool uniform = false;
        const uint32_t centre = face_colour(p, p.width / 2, p.height / 2, 1, &uniform);
        EXPECT_TRUE(uniform);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(channel(centre, k), c.level, 1) << std::hex << centre;
    }
}

} // namespace
