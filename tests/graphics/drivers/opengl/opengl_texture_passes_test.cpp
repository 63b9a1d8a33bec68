// Multi-pass texturing of shells in a 64 x 64 image target: the pass plan
// (two-sided materials, spot-light passes over a white base, bump maps,
// environment coordinates, the 64-pass limit, the falloff texture index),
// the GL state each pass sets and undoes, and a textured quad drawn
// between the start and the end of a pass.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/encodings.h"
#include "geometry/image.h"
#include "geometry/shell.h"
#include "opengl/opengl_texture_passes.h"
#include "opengl/opengl_textures.h"
#include "runtime/memory_pool.h"

namespace gltest {
namespace {

// The helpers build a rendition by hand (materials, lights, handedness), and the tests hand it to
// plan_texture_passes and inspect the plan. A plan is then either freed with
// free_texture_pass_plan or run as begin_texture_pass, checks, end_texture_pass until the latter
// returns 0; tests that run it to the end make no free call. GL state has to be read between begin
// and end, because end undoes it. Each test closes its picture with finish.
class OpenGLTexturePassesTest : public OpenGLTextureImageTest {
protected:
    image_display &start()
    {
        image_display &d = open(64, 64);
        d.begin();
        textured_faces(d);
        return d;
    }

    /* A definition of a 4 x 4 image of one colour (bytes r, g, b). */
    tt_texture *texture(uint8_t r = 0, uint8_t g = 255, uint8_t b = 0) { return one_colour_texture(r, g, b); }

    static void single_texture(tt_material &m, int32_t slot, tt_texture *t)
    {
        // The material slot takes a reference of its own. The pointer and the slot's bit in flags
        // are set together, so that the slot is marked as filled.
        add_reference(&t->header);
        m.textures[slot] = t;
        m.flags |= texture_slot_bit(slot);
    }

    /* A separate back material with its own diffuse colour. */
    static void separate_back(image_display &d, float red)
    {
        tt_face_rendition *face = d.rendition->face;
        // Front and back may be the same rendition, and recolouring it would then change both
        // sides. The back gets a clone first, and only then is the reference that back held on the
        // shared rendition given up. If the sides already differ, only the colour changes.
        if (face->back == face->front) {
            face->back = clone_material_rendition(d.rendition, face->front);
            release_material_rendition(face->front);
        }
        face->back->material.diffuse[0] = red;
        face->back->material.diffuse[1] = 0.0f;
        face->back->material.diffuse[2] = 0.0f;
    }

    static void handedness(image_display &d, uint32_t bits)
    {
        // The call returns the rendition to write to, so its result must be stored before the
        // transform is touched. Only the handedness bits are replaced; the other heuristics stay.
        d.rendition = modify_transform_rendition(d.rendition);
        d.rendition->transform->heuristics = (d.rendition->transform->heuristics & ~HEURISTIC_HANDEDNESS) | bits;
    }

    /* Adds a light to the face part: kind 2 spot at `position` pointing
     * along `direction`, inner and cut-off half angles. */
    static tt_light_entry *light(image_display &d, uint8_t kind, const float *position, const float *direction,
                                 float inner = 10.0f, float cutoff = 20.0f)
    {
        tt_face_rendition *face = d.rendition->face;
        if (!face->lights)
            face->lights = new_light_list(d.display);
        // Zeroed memory leaves next null, which ends the list once the entry is linked in.
        auto *e = static_cast<tt_light_entry *>(pool_alloc_zeroed(sizeof(tt_light_entry)));
        e->kind = kind;
        e->color[0] = e->color[1] = e->color[2] = 1.0f;
        std::memcpy(e->position, position, 3 * sizeof(float));
        std::memcpy(e->direction, direction, 3 * sizeof(float));
        e->inner_half_angle = inner;
        e->outer_half_angle = cutoff;
        // New lights go to the tail, so the list keeps the order of the calls. The first light
        // added stays at lights->entries, which the spot-light test compares with plan.light[1].
        tt_light_entry **tail = &face->lights->entries;
        while (*tail)
            tail = &(*tail)->next;
        *tail = e;
        return e;
    }

    static tt_bounding sphere(float x, float y, float z, float radius)
    {
        tt_bounding b{};
        b.form = BOUNDING_SPHERE;
        b.sphere.centre[0] = x;
        b.sphere.centre[1] = y;
        b.sphere.centre[2] = z;
        b.sphere.radius = radius;
        return b;
    }

    /* A quad of two triangles in z = 0 with (s, t) parameters. */
    struct quad : quad_strip {
        // The width of 2 has to agree with the width that the tests pass to plan_texture_passes
        // beside q.parameters. The set points into the quad itself, so the quad must outlive the
        // plan made from it.
        quad() : quad_strip(1.0f)
        {
            set.normals = normals;
            set.parameters = parameters;
            set.parameter_width = 2;
            set.reference_count = 1;
        }
    };
};

// Together with kAbove this puts a light at z = -10 shining along +z, straight at the quad in z =
// 0.
const float kDown[3] = {0, 0, 1};
const float kAbove[3] = {0, 0, -10};

// Two-sidedness depends on two things: a known handedness and materials that differ. The test
// first lacks the handedness, then has both, then makes the materials equal again, and expects 1,
// 2 and 1 passes.
TEST_F(OpenGLTexturePassesTest, TwoSidedMaterialDrawsEveryPassTwice)
{
    image_display &d = start();
    tt_texture *t = texture(), *reverse = texture(255, 0, 0);
    separate_back(d, 1.0f);
    diffuse_texture(d.rendition->face->front->material, t);
    diffuse_texture(d.rendition->face->back->material, reverse);
    quad q;
    tt_texture_pass_plan plan;

    // Without a handedness the sides are one.
    plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, nullptr, &q.set);
    ASSERT_EQ(plan.passes, 1);
    EXPECT_EQ(plan.usage[0], OPENGL_USE_DIFFUSE);
    EXPECT_EQ(plan.flags[0] & (PASS_FRONT | PASS_BACK), 0u);
    // The same plan variable is filled again below, so what the first plan holds must be released
    // before that.
    free_texture_pass_plan(&plan);

    handedness(d, HEURISTIC_HANDEDNESS_RIGHT);
    plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, nullptr, &q.set);
    ASSERT_EQ(plan.passes, 2);
    EXPECT_EQ(plan.usage[0], OPENGL_USE_DIFFUSE);
    EXPECT_EQ(plan.usage[1], OPENGL_USE_DIFFUSE);
    EXPECT_EQ(plan.flags[0] & (PASS_FRONT | PASS_BACK), PASS_FRONT);
    EXPECT_EQ(plan.flags[1] & (PASS_FRONT | PASS_BACK), PASS_BACK);
    EXPECT_EQ(plan.texture[0], t);
    EXPECT_EQ(plan.texture[1], reverse);
    // The textures give the colour: both lit white.
    EXPECT_EQ(plan.diffuse[0][1], 1.0f);
    // The back material is pure red after separate_back(d, 1.0f), so its own green is 0. A 1 here
    // shows that white has replaced the material colour under the texture; otherwise the texture
    // would be tinted.
    EXPECT_EQ(plan.diffuse[1][1], 1.0f);

    // Front culls the back faces, back culls the front faces.
    const GLint culled[2] = {GL_BACK, GL_FRONT};
    // This counts the passes and also indexes culled, which has two entries. The assertion of
    // exactly two passes above keeps the index in range.
    int32_t drawn = 0;
    do {
        ASSERT_EQ(begin_texture_pass(d.rendition, &plan, &q.set), 1);
        GLint mode = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &mode);
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_EQ(mode, culled[drawn]);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        ++drawn;
    } while (end_texture_pass(d.rendition, &plan));
    EXPECT_EQ(drawn, 2);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    // The same materials on both sides: one pass.
    free_color_spec_items(d.rendition->face->back->material.diffuse_textures);
    // The items have just been freed, so the pointer is cleared before diffuse_texture attaches
    // the front's texture to this material.
    d.rendition->face->back->material.diffuse_textures = nullptr;
    diffuse_texture(d.rendition->face->back->material, t);
    // Red is already 1 from separate_back, so green and blue complete the white. Front and back
    // are still separate renditions, which means that the single pass expected below depends on
    // comparing their contents, not their addresses.
    d.rendition->face->back->material.diffuse[1] = 1.0f;
    d.rendition->face->back->material.diffuse[2] = 1.0f;
    plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, nullptr, &q.set);
    EXPECT_EQ(plan.passes, 1);
    free_texture_pass_plan(&plan);
    d.finish();
}

// The picture is built as (base + spot) * texture. The base must come first, the spot is added to
// it, and the texture multiplies the sum last; a spot added after the texture would not take on
// the texture's colour.
TEST_F(OpenGLTexturePassesTest, DiffuseTextureOverSpotLightPlansWhiteBaseSpotThenTexture)
{
    image_display &d = start();
    diffuse_texture(d.rendition->face->front->material, texture());
    light(d, 2, kAbove, kDown);
    quad q;
    // The quad's corners lie sqrt 2, about 1.41, from the origin, so a radius of 1.5 encloses the
    // whole quad.
    const tt_bounding b = sphere(0, 0, 0, 1.5f);
    tt_texture_pass_plan plan;
    plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, &b, &q.set);
    ASSERT_EQ(plan.passes, 3);
    EXPECT_EQ(plan.usage[0], TEXTURE_PASS_BASE);
    EXPECT_EQ(plan.usage[1], OPENGL_USE_SPOT_FALLOFF);
    EXPECT_EQ(plan.usage[2], OPENGL_USE_DIFFUSE);
    for (int32_t p = 0; p < 3; ++p)
        EXPECT_NE(plan.flags[p] & PASS_OVER_SPOT_LIGHTS, 0u) << p;
    // The light array is indexed by pass, so the first light of the list belongs to pass 1, after
    // the base in pass 0.
    EXPECT_EQ(plan.light[1], d.rendition->face->lights->entries);
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(plan.diffuse[1][c], 1.0f);
        EXPECT_EQ(plan.diffuse[2][c], 1.0f);
    }

    int32_t p = 0;
    do {
        ASSERT_EQ(begin_texture_pass(d.rendition, &plan, &q.set), 1);
        GLint source = 0, destination = 0;
        // The blend factors tell the passes apart: GL_ONE, GL_ONE adds to what is in the buffer,
        // while GL_ZERO, GL_SRC_COLOR drops the source term and scales the buffer by the source
        // colour.
        glGetIntegerv(GL_BLEND_SRC, &source);
        glGetIntegerv(GL_BLEND_DST, &destination);
        if (p == 0) {
            // The white base: lighting with a black light 0, material white.
            GLfloat diffuse[4] = {};
            glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
            EXPECT_EQ(diffuse[0], 1.0f);
            EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        } else if (p == 1) {
            EXPECT_TRUE(glIsEnabled(GL_BLEND));
            EXPECT_EQ(source, GL_ONE);
            EXPECT_EQ(destination, GL_ONE);
            ASSERT_NE(plan.coordinates[1], nullptr);
            EXPECT_EQ(plan.width[1], 2);
            // Every corner of the quad lies inside the cone (atan(sqrt 2 / 10) < 20 degrees).
            for (int32_t v = 0; v < 4; ++v) {
                // Coordinates are packed as two floats a vertex, so vertex v starts at 2 * v. The
                // corners are about 8 degrees off the axis, well inside the 20 degree cut-off,
                // hence strictly between 0 and 1.
                EXPECT_GT(plan.coordinates[1][2 * v], 0.0f);
                EXPECT_LT(plan.coordinates[1][2 * v], 1.0f);
            }
        } else {
            // The texture multiplies the light of the base and the spot.
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
            GLint mode = 0;
            glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
            EXPECT_EQ(mode, GL_DECAL);
            EXPECT_TRUE(glIsEnabled(GL_BLEND));
            EXPECT_EQ(source, GL_ZERO);
            EXPECT_EQ(destination, GL_SRC_COLOR);
        }
        ++p;
    } while (end_texture_pass(d.rendition, &plan));
    EXPECT_EQ(p, 3);
    // After the last end_texture_pass the ordinary alpha blend must be back. If the multiplying
    // factors stayed, later transparent drawing would use them.
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
    d.finish();
}

TEST_F(OpenGLTexturePassesTest, BumpMapNeedsLights)
{
    image_display &d = start();
    // A byte of 128 is about 0.5, which a DOT3 combiner counts as zero, so this colour stands for
    // the flat normal (0, 0, 1).
    single_texture(d.rendition->face->front->material, 4, texture(128, 128, 255));
    quad q;
    tt_texture_pass_plan plan;
    plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, nullptr, &q.set);
    for (int32_t p = 0; p < plan.passes; ++p)
        EXPECT_NE(plan.usage[p], OPENGL_USE_BUMP);
    EXPECT_EQ(plan.bump[0], nullptr);
    free_texture_pass_plan(&plan);

    // The half without lights has already run here, so it is checked on contexts that lack
    // combiners or multiple texture units too.
    if (!d.gl->caps.texture_env_combine || !d.gl->caps.active_texture)
        GTEST_SKIP() << "no texture combiners";
    light(d, 0, kAbove, kDown);
    plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, nullptr, &q.set);
    // The plan may hold other passes as well, so the bump pass is searched for by its usage, and
    // -1 means that none was found.
    int32_t bump = -1;
    for (int32_t p = 0; p < plan.passes; ++p)
        if (plan.usage[p] == OPENGL_USE_BUMP)
            bump = p;
    ASSERT_GE(bump, 0);
    EXPECT_NE(plan.flags[bump] & PASS_BUMP_PAIR, 0u);
    ASSERT_NE(plan.bump[3], nullptr);
    // A flat quad with s along x and t along y: its frame is the axes; the
    // light shines along +z, so the way to it is (0, 0, -1) in tangent
    // space, the colour (0.5, 0.5, 0).
    for (int32_t v = 0; v < 4; ++v) {
        // Sums over the vertex's one or two triangles.
        EXPECT_GT(plan.bump[0][3 * v], 0.9f);               // tangent along x
        // In a strip of four vertices the middle two belong to both triangles and the outer two to
        // one. The summed axes can therefore differ in length from vertex to vertex, which is why
        // the main component is only held above 0.9 while the others must be 0.
        EXPECT_NEAR(plan.bump[0][3 * v + 1], 0.0f, 1e-5f);
        EXPECT_GT(plan.bump[2][3 * v + 2], 0.9f);           // normal along z
        EXPECT_NEAR(plan.bump[2][3 * v], 0.0f, 1e-5f);
        // Directions are stored as colours by (x + 1) / 2: the -1 along z becomes 0, and the 0
        // along x becomes 0.5.
        EXPECT_NEAR(plan.bump[3][3 * v + 2], 0.0f, 1e-5f);  // towards the light: -z
        EXPECT_NEAR(plan.bump[3][3 * v], 0.5f, 1e-5f);
    }
    // The combiner is read while the first pass is open, so the check below also expects the bump
    // pair to open the plan.
    ASSERT_EQ(begin_texture_pass(d.rendition, &plan, &q.set), 1);
    GLint combine = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, &combine);
    EXPECT_EQ(combine, GL_DOT3_RGB_ARB);
    // A pass is already open, so this loop ends first and begins the next one after that. Running
    // to the last end also releases the bump arrays, as the null check after the loop shows.
    while (end_texture_pass(d.rendition, &plan))
        begin_texture_pass(d.rendition, &plan, &q.set);
    EXPECT_EQ(plan.bump[0], nullptr);
    d.finish();
}

// Both lights stand at (0, 0, -10), one shining along +z and the other along +x. A shell is
// skipped for a light only if its whole bounding sphere misses the cone, so the radius counts as
// well as the centre.
TEST_F(OpenGLTexturePassesTest, ShellOutsideEverySpotConeHasNoSpotPasses)
{
    image_display &d = start();
    light(d, 2, kAbove, kDown, 10.0f, 20.0f);
    const float sideways[3] = {1, 0, 0};
    light(d, 2, kAbove, sideways, 10.0f, 20.0f);
    quad q;
    // For the sphere at (20, 0, 0) the distance from the lights is sqrt(500), about 22.4, so a
    // radius of 1 widens it by some 2.6 degrees. Against the second light 26.6 - 2.6 = 24 degrees,
    // still beyond the cut-off of 20.
    struct {
        tt_bounding bound;
        int32_t spot_passes;
    } cases[] = {
        {sphere(0, 0, 0, 1), 1},     // under the first light
        {sphere(20, 0, 0, 1), 0},    // 63 degrees off the first, 27 off the second
        {sphere(0, 0, -30, 1), 0},   // behind both
        {sphere(0, 0, -10, 3), 2},   // round the lights themselves
    };
    for (const auto &c : cases) {
        tt_texture_pass_plan plan;
        plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, &c.bound, &q.set);
        int32_t spots = 0;
        for (int32_t p = 0; p < plan.passes; ++p)
            spots += plan.usage[p] == OPENGL_USE_SPOT_FALLOFF ? 1 : 0;
        EXPECT_EQ(spots, c.spot_passes) << c.bound.sphere.centre[0] << " " << c.bound.sphere.centre[2];
        // A shell that no spot reaches must still be drawn once, so the base pass remains alone.
        if (c.spot_passes == 0) {
            EXPECT_EQ(plan.passes, 1);
            EXPECT_EQ(plan.usage[0], TEXTURE_PASS_BASE);
        }
        free_texture_pass_plan(&plan);
    }
    d.finish();
}

// A perspective camera with parameterization 0 leaves the coordinates to GL's sphere map
// generation. An orthographic camera, or parameterization 7, makes the driver compute an array of
// its own.
TEST_F(OpenGLTexturePassesTest, EnvironmentCoordinatesByCameraAndSource)
{
    image_display &d = start();
    tt_texture *environment = texture(0, 0, 255);
    single_texture(d.rendition->face->front->material, 5, environment);
    quad q;
    struct {
        int32_t projection;
        uint8_t parameterization;
        uint32_t expected;
    } cases[] = {
        {PROJECTION_PERSPECTIVE, 0, PASS_SPHERE_MAP},
        {PROJECTION_ORTHOGRAPHIC, 0, PASS_DRIVER_COORDINATES},
        {PROJECTION_PERSPECTIVE, 7, PASS_DRIVER_COORDINATES},
    };
    for (const auto &c : cases) {
        d.rendition = modify_transform_rendition(d.rendition);
        // The new camera is made from the old one, so the old reference may be released only after
        // this call. The transform has no camera at first if none was set, hence the null test
        // before the release.
        tt_camera *camera = new_camera_record(d.rendition->transform->camera);
        camera->projection = c.projection;
        if (d.rendition->transform->camera)
            release_reference(&d.rendition->transform->camera->header);
        d.rendition->transform->camera = camera;
        // The texture is one object shared by the cases and is changed in place, so every round
        // has to set the value again.
        environment->parameterization = c.parameterization;
        tt_texture_pass_plan plan;
        plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, nullptr, &q.set);
        ASSERT_EQ(plan.passes, 1);
        ASSERT_EQ(plan.usage[0], OPENGL_USE_ENVIRONMENT);
        EXPECT_EQ(plan.flags[0] & (PASS_SPHERE_MAP | PASS_DRIVER_COORDINATES), c.expected);
        begin_texture_pass(d.rendition, &plan, &q.set);
        // Generated coordinates and an array exclude each other: with GL_TEXTURE_GEN_S enabled the
        // plan must carry no array, and without it the array must be there to draw from.
        if (c.expected == PASS_SPHERE_MAP) {
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
            EXPECT_EQ(plan.coordinates[0], nullptr);
        } else {
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
            ASSERT_NE(plan.coordinates[0], nullptr);
            if (c.projection == PROJECTION_ORTHOGRAPHIC) {
                // A normal along the view maps to the centre of the map.
                for (int32_t v = 0; v < 4; ++v)
                    for (int32_t k = 0; k < 2; ++k)
                        EXPECT_NEAR(plan.coordinates[0][2 * v + k], 0.5f, 1e-4f);
            }
        }
        // The plan has a single pass, so the first end already returns 0 and no loop is needed.
        EXPECT_EQ(end_texture_pass(d.rendition, &plan), 0);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    }
    d.finish();
}

// The base and 70 spots would need 71 passes for one side alone, and two differing sides ask for
// still more. The plan must stop at the limit: the base in entry 0 and spots in the 63 entries
// after it.
TEST_F(OpenGLTexturePassesTest, SeventySpotLightsPlanSixtyFourPasses)
{
    image_display &d = start();
    for (int32_t i = 0; i < 70; ++i)
        light(d, 2, kAbove, kDown);
    handedness(d, HEURISTIC_HANDEDNESS_RIGHT);
    separate_back(d, 0.5f);
    quad q;
    const tt_bounding b = sphere(0, 0, 0, 1);
    // The plan sits between guard words that must stay untouched.
    struct {
        tt_texture_pass_plan plan;
        uint32_t guard[64];
    } framed{};
    // The guard follows the plan directly in memory, so a write past the end of the plan lands
    // here. The pattern is not zero, so that a stray zero is noticed too.
    for (uint32_t &g : framed.guard)
        g = 0xA5A5A5A5u;
    plan_texture_passes(&framed.plan, d.rendition, q.parameters, 2, 0, &b, &q.set);
    EXPECT_EQ(framed.plan.passes, TEXTURE_PASS_LIMIT);
    EXPECT_EQ(framed.plan.usage[0], TEXTURE_PASS_BASE);
    for (int32_t p = 1; p < TEXTURE_PASS_LIMIT; ++p)
        EXPECT_EQ(framed.plan.usage[p], OPENGL_USE_SPOT_FALLOFF) << p;
    for (uint32_t g : framed.guard)
        EXPECT_EQ(g, 0xA5A5A5A5u);
    free_texture_pass_plan(&framed.plan);
    d.finish();
}

// With a cut-off of 20 the index is the whole part of the inner angle, so 19.99 gives 19, and
// results outside 0 to 20 are clamped. Zero or negative cut-offs and NaN must give 20 without
// reaching the conversion to an integer, which is undefined in C++ for NaN and for values out of
// range. No GL context is needed.
TEST(OpenGLSpotFalloff, IndexStaysInsideTheTwentyOneTextures)
{
    struct {
        float inner, cutoff;
        int32_t index;
    } cases[] = {
        {0.0f, 20.0f, 0},     {10.0f, 20.0f, 10}, {19.99f, 20.0f, 19}, {20.0f, 20.0f, 20},
        {30.0f, 20.0f, 20},   {90.0f, 1.0f, 20},  {10.0f, 0.0f, 20},   {0.0f, 0.0f, 20},
        {-5.0f, 20.0f, 0},    {10.0f, -5.0f, 20}, {NAN, 20.0f, 20},
    };
    for (const auto &c : cases)
        EXPECT_EQ(spot_falloff_index(c.inner, c.cutoff), c.index) << c.inner << " / " << c.cutoff;
}

TEST_F(OpenGLTexturePassesTest, WideInnerAngleAndZeroCutOffUseFalloffTwenty)
{
    image_display &d = start();
    quad q;
    const tt_bounding b = sphere(0, 0, 0, 1);
    struct {
        float inner, cutoff;
    } cases[] = {{30.0f, 20.0f}, {10.0f, 0.0f}};
    for (const auto &c : cases) {
        tt_face_rendition *face = d.rendition->face;
        // The previous case's light must go, or the plan would hold a spot pass for it as well and
        // not the two passes expected. With the pointer null, light() starts a new list.
        release_light_list(face->lights);
        face->lights = nullptr;
        light(d, 2, kAbove, kDown, c.inner, c.cutoff);
        tt_texture_pass_plan plan;
        // A cut-off of 0 reaches a shell only round the light.
        const tt_bounding round = sphere(0, 0, -10, 1);
        plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, c.cutoff > 0 ? &b : &round, &q.set);
        ASSERT_EQ(plan.passes, 2);
        ASSERT_EQ(plan.usage[1], OPENGL_USE_SPOT_FALLOFF);
        ASSERT_NE(d.gl->spot_falloff[20], nullptr);
        // The pass must use the cached texture object itself, not a copy of it, so addresses are
        // compared.
        EXPECT_EQ(&plan.texture[1]->header, d.gl->spot_falloff[20]);
        EXPECT_NE(plan.name[1], 0u);
        // Texture 20 lights the whole cone: full at the centre and out to
        // the middle of an edge, nothing in the corners beyond the cone.
        const tt_image *image = plan.texture[1]->image;
        ASSERT_NE(image, nullptr);
        const int32_t n = OPENGL_FALLOFF_SIDE;
        // Pixels take four bytes, hence the factor 4 on the column. The three probes are the
        // centre, the second texel of the middle row, which is still inside the circle, and a
        // corner, which lies about sqrt 2 times as far from the centre as an edge does.
        EXPECT_EQ(image->rows[n / 2][4 * (n / 2)], 255);
        EXPECT_EQ(image->rows[n / 2][4 * 1], 255);
        EXPECT_EQ(image->rows[0][0], 0);
        free_texture_pass_plan(&plan);
    }
    d.finish();
}

TEST_F(OpenGLTexturePassesTest, TexturedQuadDrawnBetweenBeginAndEnd)
{
    image_display &d = start();
    diffuse_texture(d.rendition->face->front->material, texture(0, 255, 0));
    quad q;
    tt_texture_pass_plan plan;
    plan_texture_passes(&plan, d.rendition, q.parameters, 2, 0, nullptr, &q.set);
    ASSERT_EQ(plan.passes, 1);
    ASSERT_NE(plan.name[0], 0u);
    ASSERT_EQ(begin_texture_pass(d.rendition, &plan, &q.set), 1);
    // With both matrices set to identity the vertices are clip coordinates. The halved corners at
    // -0.5 and 0.5 then land on pixels 16 and 48 of 64, so (32, 32) is covered while (4, 4) and
    // (59, 59) stay background.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_TRIANGLE_STRIP);
    for (int32_t v = 0; v < 4; ++v) {
        // Vertex v is read at width * v + offset, since the coordinates may sit inside wider
        // parameter records.
        glTexCoord2fv(plan.coordinates[0] + plan.width[0] * v + plan.offset[0]);
        const float *p = q.points + 3 * v;
        glVertex3f(p[0] * 0.5f, p[1] * 0.5f, 0.0f);
    }
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // The modelview stack was popped while it was current, then the projection stack. The mode
    // goes back to modelview so that the driver goes on with the matrix it had before.
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(end_texture_pass(d.rendition, &plan), 0);
    d.finish();
    d.save_png("opengl_texture_pass_quad");
    EXPECT_EQ(d.pixel(32, 32), kGreen);
    EXPECT_EQ(d.pixel(4, 4), kWhite);
    EXPECT_EQ(d.pixel(59, 59), kWhite);
}

} // namespace
} // namespace gltest
