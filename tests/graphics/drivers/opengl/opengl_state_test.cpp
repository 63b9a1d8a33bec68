// The OpenGL driver's drawing state, read back from GL with glGet: the
// device-coordinate and 3D set-up, clip planes, materials, line state and
// lights.
#include "opengl_image_fixture.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/size_units.h"
#include "database/containers.h"
#include "database/driver_configs.h"
#include "update/device_projection.h"

namespace gltest {
namespace {

// Calls the driver's state functions on small image displays and compares two records with the
// expected values: what GL reports, and what the driver's own structure (d.gl) remembers as
// loaded. The usual path is started(), which opens a display and begins a picture, then edits to a
// rendition, one or more calls through d.gl->functions, the checks, and finish(). The driver skips
// work it believes is done, so several tests change a serial, spoil GL state or reset a cached
// value to make the next call act. Tests that count pixels read them after finish(). Matrices are
// read as GL stores them, column by column, so indices 0, 5 and 10 are the scales and 12 to 14 the
// translation.
std::vector<float> projection_matrix()
{
    std::vector<float> m(16);
    glGetFloatv(GL_PROJECTION_MATRIX, m.data());
    return m;
}

class OpenGLStateTest : public OpenGLImageTest {
protected:
    /* A started display with a picture open. */
    image_display &started(int32_t width = 128, int32_t height = 128)
    {
        // The picture is left open on return, so the caller has to call finish() itself once its
        // checks are done.
        image_display &d = open(width, height);
        d.begin();
        return d;
    }
};

TEST_F(OpenGLStateTest, DeviceCoordinateProjectionMapsPixelsToTheWindow)
{
    image_display &d = started(128, 64);
    // Pixels 0 to 128 must cover -1 to 1, which gives the scale 2/128 and the translation -1: x =
    // 0 lands on -1, and x = 128 on 128 * 2/128 - 1 = 1. The height of 64 differs from the width
    // so that swapped axes would show.
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    // The sign tells the two states apart. Device-coordinate set-up records the transform's serial
    // negated and 3D set-up records it as it is, so one serial serves both without either being
    // taken for the other.
    EXPECT_EQ(d.gl->transform_identity, -d.rendition->transform->serial);
    const std::vector<float> m = projection_matrix();
    EXPECT_FLOAT_EQ(m[0], 2.0f / 128.0f);
    EXPECT_FLOAT_EQ(m[5], 2.0f / 64.0f);
    EXPECT_FLOAT_EQ(m[12], -1.0f);
    EXPECT_FLOAT_EQ(m[13], -1.0f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 128);
    EXPECT_EQ(viewport[3], 64);
    GLint scissor[4];
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(scissor[2], 128);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
    d.finish();
}

TEST_F(OpenGLStateTest, AWindowOfSizeZeroProjectsAsOneByOne)
{
    image_display &d = started();
    // The projection divides by the window size, so a size of 0 would put infinities into the
    // matrix. It is counted as 1 instead, which makes both scales 2/1 = 2.
    d.gl->window_width = 0;
    d.gl->window_height = 0;
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    const std::vector<float> m = projection_matrix();
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    EXPECT_FLOAT_EQ(m[5], 2.0f);
    EXPECT_TRUE(std::isfinite(m[0]) && std::isfinite(m[5]));
    // The zero size was meant for the projection alone, so the real size goes back before the
    // picture is finished.
    d.gl->window_width = d.gl->window_height = 128;
    d.finish();
}

TEST_F(OpenGLStateTest, SwitchingThreeDAndDeviceCoordinatesAppliesTheTransformEachTime)
{
    image_display &d = started();
    // The 3D set-up below needs a camera; stopping here gives a clearer failure than a wrong
    // matrix would.
    ASSERT_NE(d.rendition->transform->camera, nullptr);
    const int32_t serial = d.rendition->transform->serial;
    d.gl->functions.set_3d_state(d.gl, d.rendition);
    EXPECT_EQ(d.gl->transform_identity, serial);
    // Kept as the reference: after the trip through device coordinates, the 3D projection must
    // come back equal in all 16 elements.
    const std::vector<float> first = projection_matrix();

    d.gl->functions.set_dc_state(d.gl, d.rendition);
    EXPECT_EQ(d.gl->transform_identity, -serial);
    // The device-coordinate projection is pushed over the 3D one, and this flag records that there
    // is an entry to pop when 3D drawing resumes.
    EXPECT_EQ(d.gl->dc_projection_pushed, 1);
    EXPECT_FLOAT_EQ(projection_matrix()[0], 2.0f / 128.0f);

    // Spoil the model-view: the next 3D set-up must load it again.
    glMatrixMode(GL_MODELVIEW);
    // The change is made behind the driver's back, so only a real reload can bring the right
    // matrix back. If set_3d_state trusted its record, the identity would still be there at the
    // comparison below.
    glLoadIdentity();
    d.gl->functions.set_3d_state(d.gl, d.rendition);
    EXPECT_EQ(d.gl->transform_identity, serial);
    EXPECT_EQ(d.gl->dc_projection_pushed, 0);
    EXPECT_EQ(projection_matrix(), first);
    std::vector<float> modelview(16);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview.data());
    // Compares the bytes, not the values within a tolerance: GL must hold exactly the matrix the
    // driver remembers.
    EXPECT_EQ(std::memcmp(modelview.data(), d.gl->modelview_matrix, sizeof d.gl->modelview_matrix), 0);
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    // A depth of 1 means that the pushed projection was popped. If each switch left an entry
    // behind, repeated switching would overflow GL's small projection stack.
    EXPECT_EQ(depth, 1);
    d.finish();
}

/* Planes are loaded negated and moved outwards by the rounding allowance
 * of the plane tests (1e-5 of the sizes the plane's terms reach over the
 * display: its pixels across, its pixels up, its depth range), so that
 * what lies on a plane is kept. */
TEST_F(OpenGLStateTest, ClipPlanesAreLoadedNegatedAndMovedOutByTheirRounding)
{
    image_display &d = started();
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    // Built in reverse order because first links to second; the value-initialised next of second
    // is null and ends the list.
    tt_plane_node second{};
    second.transformed[0] = 0.0f, second.transformed[1] = 2.0f, second.transformed[2] = 0.0f;
    second.transformed[3] = 5.0f;
    tt_plane_node first{};
    first.next = &second;
    first.transformed[0] = 1.0f, first.transformed[1] = 0.0f, first.transformed[2] = 0.0f;
    first.transformed[3] = 0.0f;
    tt_plane_list list{};
    list.planes = &first;
    // The count is kept beside the chain and has to agree with the number of linked nodes.
    list.plane_count = 2;
    load_dc_clip_planes(&list, d.gl);
    EXPECT_EQ(d.gl->clip_planes_loaded, 2);
    const double across = d.display->device.pixels[0], up = d.display->device.pixels[1];
    // With a width of 0 the allowance would be 0 as well, and the check of plane[3] would pass for
    // a plane that had not been moved at all.
    ASSERT_GT(across, 0.0);
    GLdouble plane[4];
    // GL transforms a plane by the inverse of the model-view when it is loaded and returns that
    // result. The values can be compared directly only because device-coordinate state leaves the
    // plane's terms unchanged.
    glGetClipPlane(GL_CLIP_PLANE0, plane);
    EXPECT_DOUBLE_EQ(plane[0], -1.0);
    // GL keeps single precision.
    EXPECT_FLOAT_EQ(static_cast<float>(plane[3]), static_cast<float>(1e-5 * across));
    // The plane (0, 2, 0, 5) becomes (0, -2, 0, -5 plus the allowance). If up is 128, for
    // instance, the allowance is 1e-5 * (2 * 128 + 5) = 0.00261. The constant 5 counts towards the
    // sizes too, which the first plane, with its constant of 0, cannot show.
    glGetClipPlane(GL_CLIP_PLANE0 + 1, plane);
    EXPECT_DOUBLE_EQ(plane[1], -2.0);
    EXPECT_FLOAT_EQ(static_cast<float>(plane[3]), static_cast<float>(-5.0 + 1e-5 * (2.0 * up + 5.0)));
    d.finish();
}

TEST_F(OpenGLStateTest, GlossGivesShininess)
{
    image_display &d = started();
    struct Case {
        float gloss, shininess;
    };
    // The expected shininess is four times the gloss, held to at most 100: 10 gives 40 and 24
    // gives 96, 25 reaches the limit exactly, and 30 would give 120 but is cut to 100. The limit
    // lies below 128, the largest value GL accepts.
    const Case cases[] = {{30.0f, 100.0f}, {10.0f, 40.0f}, {25.0f, 100.0f}, {24.0f, 96.0f}, {0.0f, 0.0f}};
    for (const Case &c : cases) {
        tt_material_rendition material{};
        material.material.opacity = 1.0f;
        material.material.gloss = c.gloss;
        material.material.diffuse[0] = 0.5f;
        d.gl->functions.set_material(d.gl, d.rendition, &material, nullptr, nullptr);
        // Starts at a value no material can have, so a read that fails cannot pass for the case
        // with gloss 0.
        GLfloat shininess = -1.0f;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_FLOAT_EQ(shininess, c.shininess) << "gloss " << c.gloss;
        GLfloat diffuse[4];
        // Read from the back although only one material was given: it has to reach both sides.
        glGetMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
        EXPECT_FLOAT_EQ(diffuse[0], 0.5f);
    }
    // Colour material has to stay on after set_material, since it is what makes later changes of
    // the current colour reach the lit material.
    EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), GL_TRUE);
    d.finish();
}

TEST_F(OpenGLStateTest, LineWeightsGiveWholeWidthsOfAtLeastOne)
{
    image_display &d = started();
    struct Case {
        int32_t pixel_weight;
        float weight;
        float width;
    };
    // A pixel weight of -1 leaves the width to weight and its units; otherwise the pixel weight
    // itself is used. Widths are rounded to whole pixels by adding 0.5 and truncating, so 1.2
    // gives 1.7 and then 1.
    const Case cases[] = {
        {0, 0.0f, 1.0f},   // weight 0 draws width 1
        {-1, 1.2f, 1.0f},  // computed from the size: 1.2 pixels
        {-1, 2.6f, 3.0f},  // 2.6 + 0.5 truncated
        {2, 0.0f, 2.0f},
    };
    for (const Case &c : cases) {
        // The modify functions return the rendition to go on with, which may not be the one passed
        // in, so the result must be stored before the line part is edited.
        d.rendition = modify_line_rendition(d.rendition);
        d.rendition->line->pixel_weight = c.pixel_weight;
        d.rendition->line->weight = c.weight;
        d.rendition->line->weight_units = SIZE_UNIT_PIXELS;
        d.rendition->line->color = kDeviceBlue;
        // The driver recognises a loaded line part by its serial. Without a fresh one, an edited
        // line could be taken for the one already set and the width would stay that of the
        // previous case.
        d.rendition->line->serial = next_rendition_serial(d.display);
        d.gl->functions.set_line_state(d.gl, d.rendition, d.rendition->line);
        GLfloat width = 0.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_FLOAT_EQ(width, c.width) << c.pixel_weight << " / " << c.weight;
    }
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // The colour is checked once, after the loop, as the cases share it. Testing red as well as
    // blue catches a swapped channel order.
    EXPECT_FLOAT_EQ(colour[2], 1.0f);
    EXPECT_FLOAT_EQ(colour[0], 0.0f);
    d.finish();
}

/* Two distant lights along x and y. */
struct two_lights {
    // The list points at members of the same object, so a two_lights has to stay where it was
    // built: the pointers in a copy would still lead to the original's entries.
    tt_light_entry first{}, second{};
    tt_light_list list{};
    two_lights()
    {
        for (tt_light_entry *e : {&first, &second}) {
            e->kind = LIGHT_DISTANT;
            e->color[0] = e->color[1] = e->color[2] = 1.0f;
        }
        first.direction[0] = 1.0f;
        second.direction[1] = 1.0f;
        first.next = &second;
        list.entries = &first;
        list.serial = 4242;
    }
};

TEST_F(OpenGLStateTest, DistantLightsLoadAsDirections)
{
    image_display &d = started();
    // GL transforms a light's position by the model-view in force when the light is loaded. With
    // an identity viewing matrix the directions read back are the ones that were put in.
    std::memcpy(d.gl->viewing_matrix, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data(),
                sizeof d.gl->viewing_matrix);
    // Says that the model-view does not hold the viewing matrix now, so load_lights has to load
    // the identity set above before it sends the positions.
    d.gl->modelview_is_viewing = 0;
    two_lights lights;
    d.gl->functions.load_lights(d.gl, d.rendition, &lights.list);
    GLfloat position[4];
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[1], 1.0f);
    // A fourth coordinate of 0 makes the light a direction rather than a point.
    EXPECT_FLOAT_EQ(position[3], 0.0f);
    EXPECT_EQ(d.gl->lights_enabled, 2);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_LIGHT1), GL_TRUE);
    // The light after the last one loaded must be off, or a light from a longer list loaded
    // earlier would go on shining.
    EXPECT_EQ(glIsEnabled(GL_LIGHT2), GL_FALSE);
    d.gl->functions.lights_off(d.gl);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
    d.finish();
}

TEST_F(OpenGLStateTest, WithBadMultilightTheSecondDistantLightIsAFarPoint)
{
    // The configuration is defined before the display is opened, because the driver has its
    // configuration bits by the time opening is done. The assertion below makes sure that the
    // pattern matched the renderer in use.
    TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(BAD_MULTILIGHT)");
    image_display &d = started();
    ASSERT_TRUE(driver_config_bit(d.gl->config, XBIT_BAD_MULTILIGHT));
    std::memcpy(d.gl->viewing_matrix, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data(),
                sizeof d.gl->viewing_matrix);
    d.gl->modelview_is_viewing = 0;
    two_lights lights;
    d.gl->functions.load_lights(d.gl, d.rendition, &lights.list);
    GLfloat position[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    // The first distant light is still loaded as a true direction, with fourth coordinate 0; only
    // the second one changes form.
    EXPECT_FLOAT_EQ(position[0], 1.0f);
    EXPECT_FLOAT_EQ(position[3], 0.0f);
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    // The direction (0, 1, 0) is multiplied by 1e10 and given the fourth coordinate 1. A point
    // that far off lights the scene almost as a direction would.
    EXPECT_FLOAT_EQ(position[1], 1e10f);
    EXPECT_FLOAT_EQ(position[3], 1.0f);
    d.finish();
}

TEST_F(OpenGLStateTest, ASingularModellingMatrixIsNudged)
{
    // Scale 0 in z: the 3 x 3 part has determinant 0.
    float m[16] = {2, 0, 0, 0, 0, -4, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1};
    // An exact comparison is sound here, since every product in the determinant has a zero factor.
    EXPECT_EQ(determinant_3x3(m), 0.0f);
    // Each element checked in the 3 x 3 part rises by 0.004, a thousandth of the largest
    // magnitude, 4. With all nine raised by that amount the determinant is 0.004 * (2 * -4) =
    // -0.032, so the matrix can be inverted.
    fix_singular_matrix(m);
    EXPECT_FLOAT_EQ(m[0], 2.004f);
    EXPECT_FLOAT_EQ(m[5], -3.996f);
    EXPECT_FLOAT_EQ(m[10], 0.004f);
    EXPECT_FLOAT_EQ(m[1], 0.004f);
    EXPECT_FLOAT_EQ(m[12], 1.0f);  // translation untouched
    EXPECT_NE(determinant_3x3(m), 0.0f);
    // A matrix that can be inverted has to pass through unchanged; nudging it as well would skew
    // ordinary models slightly.
    float regular[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    fix_singular_matrix(regular);
    EXPECT_FLOAT_EQ(regular[1], 0.0f);
}


TEST_F(OpenGLStateTest, ForgettingSetsEveryCacheUnknown)
{
    image_display &d = started();
    // Real values are put into the caches first, so that the checks see them being reset and not
    // merely their starting values.
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    d.gl->functions.set_line_state(d.gl, d.rendition, d.rendition->line);
    forget_opengl_state(d.gl);
    EXPECT_EQ(d.gl->colour, OPENGL_UNKNOWN);
    EXPECT_EQ(d.gl->transform_identity, -1);
    EXPECT_EQ(d.gl->line_identity, -1);
    // No line width or shininess can be negative, so -1 never equals a requested value and the
    // next request has to reach GL.
    EXPECT_EQ(d.gl->line_width, -1.0f);
    EXPECT_EQ(d.gl->viewport[0], OPENGL_UNKNOWN_INT);
    EXPECT_EQ(d.gl->scissor[3], OPENGL_UNKNOWN_INT);
    EXPECT_EQ(d.gl->depth_function, OPENGL_UNKNOWN);
    EXPECT_EQ(d.gl->stipple, OPENGL_UNKNOWN_INT);
    EXPECT_EQ(d.gl->shininess, -1.0f);
    d.finish();
}

TEST_F(OpenGLStateTest, DepthModesShiftLinesAndFacesForward)
{
    image_display &d = started();
    d.rendition = modify_transform_rendition(d.rendition);
    // A range other than GL's default 0 to 1, so that it shows below when the range is applied and
    // when it is taken back.
    d.rendition->transform->depth_range[0] = 0.25f;
    d.rendition->transform->depth_range[1] = 0.75f;
    d.rendition->transform->general_displacement = 2.0f;
    d.rendition->transform->face_displacement = 3.0f;
    d.rendition->transform->near_limit = 0.5f;
    d.rendition->transform->depth_adjustment = 1;  // the depth test of device-coordinate drawing
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    // Device-coordinate set-up may have pushed a projection of its own, so the depths below are
    // counted from this value and not from 1.
    const GLint base = depth;

    const std::vector<float> before = projection_matrix();
    // Faces are shifted by the general and the face displacement together, 2 + 3 = 5, while lines
    // get the general 2 alone. Lines that lie on a face therefore differ from it in depth by the
    // face displacement.
    set_depth_mode(d.gl, d.rendition, OPENGL_DEPTH_FACES);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    // In device-coordinate state z moves by shift x depth scale (the near
    // limit 0.5) x 1000.
    const float z = 5.0f * opengl_depth_scale(d.rendition->transform) * 1000.0f;
    // With a depth scale of 0.5, z is 5 * 0.5 * 1000 = 2500. The shift is multiplied in on the
    // right of the projection, so it adds the z column times 2500 to the translation; element 14
    // is the depth part of that.
    EXPECT_FLOAT_EQ(projection_matrix()[14], before[14] + before[10] * z);
    EXPECT_EQ(d.gl->depth_shift, 5.0f);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, base + 1);
    GLfloat range[2];
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_FLOAT_EQ(range[0], 0.25f);
    EXPECT_FLOAT_EQ(range[1], 0.75f);

    // A new mode pops the shift first.
    set_depth_mode(d.gl, d.rendition, OPENGL_DEPTH_LINES);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    // Still only one entry above the base: the shift for faces was replaced, not stacked under the
    // new one. Shifts that piled up would add together and in the end overflow the projection
    // stack.
    EXPECT_EQ(depth, base + 1);
    EXPECT_EQ(d.gl->depth_shift, 2.0f);

    set_depth_mode(d.gl, d.rendition, OPENGL_DEPTH_OFF);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, base);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
    glGetFloatv(GL_DEPTH_RANGE, range);
    // Turning depth off also gives back the full range, so that the transform's 0.25 to 0.75 does
    // not leak into later drawing.
    EXPECT_FLOAT_EQ(range[0], 0.0f);
    EXPECT_FLOAT_EQ(range[1], 1.0f);
    d.finish();
}

TEST_F(OpenGLStateTest, CullingFollowsHandednessAndMirroring)
{
    image_display &d = started();
    struct Case {
        uint32_t handedness;
        bool cull, mirrored;
        GLint front, culled;
        GLboolean enabled, two_sided;
    };
    // Right-handed faces cull GL_BACK and left-handed ones GL_FRONT; mirroring reverses the
    // front-face winding, since it turns every polygon round. With culling off, both sides can be
    // seen and two-sided lighting takes over; there the left-handed winding is reversed too, so
    // left-handed and mirrored together give GL_CCW again. With handedness 0 there is no telling
    // which side is the back, so neither culling nor two-sided lighting is used, even with the
    // cull flag set.
    const Case cases[] = {
        {HEURISTIC_HANDEDNESS_RIGHT, true, false, GL_CCW, GL_BACK, GL_TRUE, GL_FALSE},
        {HEURISTIC_HANDEDNESS_RIGHT, true, true, GL_CW, GL_BACK, GL_TRUE, GL_FALSE},
        {HEURISTIC_HANDEDNESS_RIGHT, false, false, GL_CCW, GL_BACK, GL_FALSE, GL_TRUE},
        {HEURISTIC_HANDEDNESS_LEFT, true, false, GL_CCW, GL_FRONT, GL_TRUE, GL_FALSE},
        {HEURISTIC_HANDEDNESS_LEFT, false, false, GL_CW, GL_FRONT, GL_FALSE, GL_TRUE},
        {HEURISTIC_HANDEDNESS_LEFT, false, true, GL_CCW, GL_FRONT, GL_FALSE, GL_TRUE},
        {0, true, false, GL_CCW, GL_BACK, GL_FALSE, GL_FALSE},
    };
    // Both start as identities, as 5 * i runs along the diagonal (0, 5, 10, 15). Negating x in one
    // of them makes its determinant -1, which is what marks it as mirroring.
    tt_matrix plain{}, mirror{};
    for (tt_matrix *m : {&plain, &mirror})
        for (int32_t i = 0; i < 4; ++i)
            m->elements[5 * i] = 1.0f;
    mirror.elements[0] = -1.0f;
    for (const Case &c : cases) {
        // A copy on the stack takes the changes, so the display's own transform stays as it was
        // for the next case and for finish().
        tt_transform_rendition transform = *d.rendition->transform;
        transform.heuristics = c.handedness;
        transform.flags = c.cull ? TRANSFORM_CULL_BACK_FACES : 0;
        transform.complete = c.mirrored ? &mirror : &plain;
        // Start from the defaults so that each case is read on its own.
        glFrontFace(GL_CCW);
        // GL and the driver's record have to be reset together. If only GL were, set_culling could
        // find its wanted winding already recorded and leave GL at the wrong one.
        d.gl->front_face = GL_CCW;
        d.gl->functions.set_culling(d.gl, &transform, 0);
        GLint front = 0, culled = 0, two_sided = 0;
        glGetIntegerv(GL_FRONT_FACE, &front);
        glGetIntegerv(GL_CULL_FACE_MODE, &culled);
        glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two_sided);
        SCOPED_TRACE(testing::Message() << c.handedness << " cull " << c.cull << " mirrored " << c.mirrored);
        EXPECT_EQ(front, c.front);
        // Without a handedness nothing is culled, so the cull face mode has no effect and is not
        // compared.
        if (c.handedness) {
            EXPECT_EQ(culled, c.culled);
        }
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.enabled);
        EXPECT_EQ(two_sided != 0, c.two_sided == GL_TRUE);
    }
    d.finish();
}

TEST_F(OpenGLStateTest, AClipRegionMasksTheStencilOutsideIt)
{
    image_display &d = started(64, 64);
    // The region is kept in the stencil buffer, so the test means nothing on a context without
    // one.
    ASSERT_GT(d.gl->stencil_bits, 0);
    // A square from 16 to 48 both ways, which covers 32 x 32 pixels and leaves a margin of 16 on
    // every side of the 64 x 64 window.
    float square[12] = {16, 16, 0, 48, 16, 0, 48, 48, 0, 16, 48, 0};
    tt_draw_clip_region region{};
    region.reference_count = 1;
    region.serial = 77;
    region.point_count = 4;
    region.points = square;
    d.rendition = modify_transform_rendition(d.rendition);
    d.rendition->transform->clip_region = &region;
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    EXPECT_EQ(d.gl->clip_region_identity, 77);
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_TRUE);
    std::vector<GLubyte> stencil(64 * 64);
    // Rows must follow each other without padding, because the lookup below finds a pixel at y *
    // 64 + x.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 64, 64, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    // Only the top stencil bit is looked at, as this is the one that marks the inside of the
    // region; the other bits may hold anything.
    auto at = [&](int32_t x, int32_t y) { return stencil[static_cast<size_t>(y) * 64 + x] & 0x80; };
    EXPECT_EQ(at(32, 32), 0x80);
    // One pixel in from the corner, to show that the mask reaches the region's edge. The three
    // points after it lie outside: near the origin, to the right and above.
    EXPECT_EQ(at(17, 17), 0x80);
    EXPECT_EQ(at(2, 2), 0);
    EXPECT_EQ(at(60, 30), 0);
    EXPECT_EQ(at(30, 60), 0);
    // Colour drawn now stays inside the region.
    glColor3ub(255, 0, 0);
    // The strip covers the whole window, so whatever stays white was held back by the stencil test
    // and not by the shape drawn.
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(0, 0);
    glVertex2f(64, 0);
    glVertex2f(0, 64);
    glVertex2f(64, 64);
    glEnd();
    // The region is a local variable, so the rendition must let go of it before the test returns.
    d.rendition->transform->clip_region = nullptr;
    d.finish();
    EXPECT_EQ(d.pixel(32, 32), kRed);
    EXPECT_EQ(d.pixel(4, 4), kWhite);
    // Exactly 32 * 32 = 1024 pixels: the region neither loses a row at its edges nor lets one
    // through.
    EXPECT_EQ(d.count_of(kRed), 32 * 32);
    d.save_png("opengl_clip_region");
}

TEST_F(OpenGLStateTest, DisplayStipplesRepeatTheSixteenBitPatterns)
{
    image_display &d = started();
    for (int32_t k = 1; k <= 17; ++k) {
        const auto *rows = static_cast<const uint8_t *>(d.display->fill_patterns[k]);
        ASSERT_NE(rows, nullptr);
        for (int32_t j = 0; j < 16; ++j) {
            // Each pattern row is two bytes, the low one first. For example, 0x0F and 0xF0 give
            // 0xF00F, and doubled side by side 0xF00FF00F. GL stipples are 32 x 32, so the 16 rows
            // are repeated as well, at j + 16.
            const uint32_t row = rows[2 * j] | uint32_t(rows[2 * j + 1]) << 8;
            EXPECT_EQ(d.gl->stipples[k - 1][j], row << 16 | row);
            EXPECT_EQ(d.gl->stipples[k - 1][j + 16], row << 16 | row);
        }
    }
    d.finish();
}

TEST_F(OpenGLStateTest, AStippledPolygonDrawsItsColourThenThePatternInTheContrastColour)
{
    image_display &d = started(64, 64);
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    // A half-and-half stipple of alternate columns.
    for (uint32_t &row : d.gl->stipples[OPENGL_USER_STIPPLE])
        row = 0xAAAAAAAAu;
    // The square is 32 pixels wide, one full stipple period, so exactly half of its columns fall
    // on set bits wherever the pattern starts.
    const float square[12] = {0.0f, 0.0f, 0.0f, 32.0f, 0.0f, 0.0f, 32.0f, 32.0f, 0.0f, 0.0f, 32.0f, 0.0f};
    tt_opengl_polygon polygon{};
    polygon.set_first_colour = 1;
    polygon.points = square;
    // The polygon is first filled in this colour, and the contrast colour is then drawn over it
    // through the stipple's set bits.
    polygon.colour = kDeviceRed;
    polygon.contrast_colour = kDeviceBlue;
    polygon.pattern = 127;
    polygon.triangle = draw_stippled_triangle;
    draw_polygon_triangles(d.rendition, &polygon, 4);
    d.finish();
    d.save_png("opengl_stippled_polygon");
    // The two colours together have to fill the square, 1024 pixels, with 512 of them blue. A gap
    // between the passes would lower the sum.
    EXPECT_EQ(d.count_of(kRed) + d.count_of(kBlue), 32 * 32);
    EXPECT_EQ(d.count_of(kBlue), 16 * 32);
    // Neighbours in a row differ and neighbours in a column agree, so the stripes stand upright.
    // The counts alone would also fit other patterns that set half of the bits.
    EXPECT_NE(d.pixel(10, 10), d.pixel(11, 10));
    EXPECT_EQ(d.pixel(10, 10), d.pixel(10, 11));
    EXPECT_EQ(d.pixel(40, 40), kWhite);
}

TEST_F(OpenGLStateTest, TheCubeMapServesOnlyDistantLights)
{
    image_display &d = started();
    ASSERT_EQ(d.gl->specular_cube_map_usable, 1);
    tt_material_rendition material{};
    material.material.opacity = 1.0f;
    material.material.gloss = 5.0f;
    tt_light_entry local{};
    local.kind = LIGHT_LOCAL;
    local.color[0] = 1.0f;
    tt_light_list locals{};
    locals.entries = &local;
    // Differs from the serial in two_lights, so the two lists cannot be taken for one another.
    locals.serial = 9001;
    EXPECT_EQ(enable_specular_cube_map(d.rendition, &locals, &material), 0);
    EXPECT_EQ(d.gl->lighting_state, OPENGL_LIGHTING_NO_CUBE_MAP);
    // Asked again with the same list, the function has to give the same refusal; the state
    // recorded by the first call must not be read as success.
    EXPECT_EQ(enable_specular_cube_map(d.rendition, &locals, &material), 0);

    two_lights distant;
    // The refusal holds only for the list it was given for: a list of distant lights after it must
    // switch the map on.
    EXPECT_EQ(enable_specular_cube_map(d.rendition, &distant.list, &material), 1);
    EXPECT_EQ(d.gl->lighting_state, OPENGL_LIGHTING_CUBE_MAP);
    const uint32_t texture = d.gl->cube_map_texture;
    EXPECT_NE(texture, 0u);
    EXPECT_EQ(d.gl->cube_map_gloss, 5.0f);
    // Only the gloss changes: the map is built again for it.
    material.material.gloss = 7.0f;
    EXPECT_EQ(enable_specular_cube_map(d.rendition, &distant.list, &material), 1);
    EXPECT_EQ(d.gl->cube_map_gloss, 7.0f);
    // The texture name stays the same, so rebuilding fills the existing texture and does not
    // create another one at each change of gloss.
    EXPECT_EQ(d.gl->cube_map_texture, texture);
    d.gl->functions.lights_off(d.gl);
    EXPECT_EQ(d.gl->lighting_state, OPENGL_LIGHTING_OFF);
    d.finish();
}

TEST_F(OpenGLStateTest, ATwoSidedMaterialWithoutHandednessIsSetOneSided)
{
    image_display &d = started();
    tt_material_rendition front{}, back{};
    front.material.opacity = back.material.opacity = 1.0f;
    front.material.diffuse[0] = 1.0f;
    back.material.diffuse[2] = 1.0f;
    // The face part is copied and pointed at two local materials. The original pointer is kept so
    // that it can be put back before finish(), when these locals must no longer be in use.
    tt_face_rendition face = *d.rendition->face;
    face.front = &front;
    face.back = &back;
    tt_face_rendition *own = d.rendition->face;
    d.rendition->face = &face;
    d.gl->functions.set_material(d.gl, d.rendition, &front, nullptr, nullptr);
    GLint mode = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &mode);
    // Without a handedness the driver cannot tell front from back, so one material is applied to
    // both sides and the back's blue is ignored.
    EXPECT_EQ(mode, GL_FRONT_AND_BACK);
    // With a handedness the back takes its own colour.
    d.rendition = modify_transform_rendition(d.rendition);
    d.rendition->transform->heuristics |= HEURISTIC_HANDEDNESS_RIGHT;
    // The material passed is the same as before and only the handedness has changed, so the driver
    // must not skip this call as a repeat.
    d.gl->functions.set_material(d.gl, d.rendition, &front, nullptr, nullptr);
    GLfloat colour[4];
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, colour);
    EXPECT_FLOAT_EQ(colour[2], 1.0f);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    d.rendition->face = own;
    d.finish();
}

TEST_F(OpenGLStateTest, TheContextStartsWithTheDriversDefaults)
{
    image_display &d = started();
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // With no component above 1, a sum of 4 means that all of them are 1: opaque white.
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 4.0f);
    GLint value = 0;
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_FLAT);
    glGetIntegerv(GL_BLEND_SRC, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    // The blend factors are set ahead of time while blending itself is off, so transparent drawing
    // needs only to enable it.
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    // Less-or-equal lets something drawn again at the same depth replace what is there, which
    // plain less would reject.
    EXPECT_EQ(value, GL_LEQUAL);
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CCW);
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &value);
    EXPECT_EQ(value, GL_AMBIENT_AND_DIFFUSE);  // the ambient light is reflected in the colour
    glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &value);
    // The highlight is kept apart and added after texturing, so a texture does not darken it.
    EXPECT_EQ(value, GL_SEPARATE_SPECULAR_COLOR);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), GL_FALSE);
    // The picture's start turned colour writes on.
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    EXPECT_EQ(d.gl->caps.display_lists, 0);  // never for an image target
    EXPECT_EQ(d.gl->vertex_arrays_allowed, 1);
    EXPECT_NE(d.gl->nurbs, nullptr);
    for (GLUquadric *quadric : d.gl->quadrics)
        EXPECT_NE(quadric, nullptr);
    // The largest value of a 24-bit depth buffer, 16777215.
    EXPECT_EQ(d.gl->largest_depth, (1u << 24) - 1);
    EXPECT_EQ(d.gl->stencil_available, 1);
    d.finish();
}

TEST_F(OpenGLStateTest, VertexArraysAreOffByDebugBitOrConfiguration)
{
    image_display &plain = open(16, 16);
    EXPECT_EQ(plain.gl->vertex_arrays_allowed, 1);
    // 0x10000 besides the image bit.
    image_display &debug = open(16, 16, "debug = 1114112");
    ASSERT_NE(debug.gl, nullptr);
    EXPECT_EQ(debug.gl->output_kind, OPENGL_IMAGE);
    EXPECT_EQ(debug.gl->vertex_arrays_allowed, 0);
    // Defined only after the first two displays are open, so it cannot be the cause of their
    // results.
    TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(BAD_VERTEX_ARRAYS)");
    image_display &configured = open(16, 16);
    EXPECT_EQ(configured.gl->vertex_arrays_allowed, 0);
}

/* Where the core's own device mapping puts a world point (y up), through
 * the camera-to-device matrix of rendition r. */
std::array<float, 2> device_point(const tt_matrix *m, const float *p)
{
    // The point is a row vector with fourth coordinate 1: output c is the sum of p[i] * e[4 * i +
    // c], plus the translation e[12 + c].
    const float *e = m->elements;
    float v[4];
    for (int32_t c = 0; c < 4; ++c)
        v[c] = p[0] * e[c] + p[1] * e[4 + c] + p[2] * e[8 + c] + e[12 + c];
    // The division by the fourth coordinate gives the perspective; it needs a point for which that
    // is not 0.
    return {v[0] / v[3], v[1] / v[3]};
}

TEST_F(OpenGLStateTest, ThreeDStatePutsWorldPointsWhereAndAsDeepAsTheCoreMapsThem)
{
    struct Case {
        const char *projection;
        float oblique_x, oblique_y;
        bool sub_window;     // the screen range (-0.5, 0.75, -0.25, 0.5)
        int32_t device_size; // the device's pixels both ways (0: as the display has them)
    };
    // The cases cover each projection alone, then oblique views, then a sub-window, and last a
    // device of 40 pixels, smaller than the window it is drawn in.
    const Case cases[] = {{"perspective", 0, 0, false, 0},   {"orthographic", 0, 0, false, 0},
                          {"stretched", 0, 0, false, 0},     {"perspective", 20, -10, false, 0},
                          {"orthographic", -15, 25, false, 0}, {"perspective", 0, 0, true, 0},
                          {"orthographic", 0, 0, true, 0},   {"perspective", 0, 0, true, 40},
                          {"stretched", 0, 0, true, 40}};
    for (const Case &c : cases) {
        const char *projection = c.projection;
        SCOPED_TRACE(testing::Message() << projection << " oblique " << c.oblique_x << ", " << c.oblique_y
                                        << " sub-window " << c.sub_window << " device " << c.device_size);
        image_display &d = open(160, 120);
        TC_Open_Segment(d.segment.c_str());
        TC_Set_Camera_Projection(projection);
        TC_Close_Segment();
        // The projection was changed in the segment, so the display is updated before the root
        // rendition is read; otherwise the rendition would not yet carry it.
        TC_Update_Display();
        d.begin();
        tt_net_rendition *r = d.display->root_rendition;
        if (c.oblique_x != 0.0f || c.oblique_y != 0.0f) {
            tt_camera *camera = r->transform->camera;
            camera->oblique_x = c.oblique_x;
            camera->oblique_y = c.oblique_y;
            // The angles were written straight into the camera, so its stored matrices are out of
            // date and must be marked for rebuilding.
            camera->matrices_valid = 0;
        }
        ++r->reference_count;  // shared: building the device matrix copies it
        if (c.sub_window) {
            r = modify_transform_rendition(r);
            const float range[4] = {-0.5f, 0.75f, -0.25f, 0.5f};
            std::memcpy(r->transform->screen_range, range, sizeof range);
        }
        // A device smaller than the sub-window: the whole window is the
        // viewport and the projection makes up for it.
        if (c.device_size)
            d.display->device.pixels[0] = d.display->device.pixels[1] = c.device_size;
        // Takes the address of r because it may put a copy in its place; everything after this has
        // to use the new r.
        ASSERT_EQ(build_device_projection_matrix(&r), -1);
        const tt_matrix *m = device_projection_matrix(r);
        ASSERT_NE(m, nullptr);
        const float points[][3] = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.25f, 0.0f}, {-0.8f, -0.6f, 0.0f}, {0.3f, -0.7f, 0.4f}};
        d.gl->functions.set_3d_state(d.gl, r);
        set_depth_mode(d.gl, r, OPENGL_DEPTH_PLAIN);
        // glClear clears the depth buffer only while depth writes are on, and the points need them
        // on to leave their depth behind.
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glColor3ub(255, 0, 0);
        glBegin(GL_POINTS);
        for (const auto &p : points)
            glVertex3fv(p);
        glEnd();
        // GL's window depth is the core's device depth over its depth scale.
        for (const auto &p : points) {
            const float *e = m->elements;
            float v[4];
            for (int32_t c = 0; c < 4; ++c)
                v[c] = p[0] * e[c] + p[1] * e[4 + c] + p[2] * e[8 + c] + e[12 + c];
            const float expected = v[2] / v[3] / r->transform->depth_scale;
            // Starts at the far value 1, which is also what the cleared pixels hold. The smallest
            // depth in the 3 x 3 block is then the point's own, even if rounding put it in a
            // neighbouring pixel.
            float nearest = 1.0f;
            const int32_t x0 = static_cast<int32_t>(v[0] / v[3]), y0 = static_cast<int32_t>(v[1] / v[3]);
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    float depth = 1.0f;
                    glReadPixels(x0 + dx, y0 + dy, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
                    nearest = std::fmin(nearest, depth);
                }
            EXPECT_NEAR(nearest, expected, 1e-4) << p[0] << "," << p[1] << "," << p[2];
        }
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        if (c.device_size) {
            EXPECT_EQ(viewport[2], 160);  // the whole window
            EXPECT_EQ(viewport[3], 120);
        } else if (c.sub_window) {
            // The range -0.5 to 0.75 maps to the fractions 0.25 and 0.875 of 159: 39.75 is cut to
            // 39 and 139.125 to 139. Both end pixels count, hence the + 1 and a width of 101.
            EXPECT_EQ(viewport[0], 39);   // 159 x 0.25
            EXPECT_EQ(viewport[2], 139 - 39 + 1);
            EXPECT_EQ(viewport[1], 44);   // 119 x 0.375
        }
        d.finish();
        d.save_png(std::string("opengl_world_points_") + projection + (c.oblique_x != 0.0f ? "_oblique" : "") +
                   (c.sub_window ? "_sub" : "") + (c.device_size ? "_large" : ""));

        for (const auto &p : points) {
            const std::array<float, 2> at = device_point(m, p);
            bool found = false;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    // Floor and not a cast, since a cast would round a slightly negative position
                    // up to 0.
                    const int32_t x = static_cast<int32_t>(std::floor(at[0])) + dx;
                    const int32_t y = static_cast<int32_t>(std::floor(at[1])) + dy;
                    if (x >= 0 && y >= 0 && x < d.width && y < d.height && d.pixel(x, y) == kRed)
                        found = true;
                }
            EXPECT_TRUE(found) << p[0] << "," << p[1] << "," << p[2] << " -> " << at[0] << "," << at[1];
        }
        // One pixel for each of the four points: none was clipped away, none drawn twice and no
        // two fell together.
        EXPECT_EQ(d.count_of(kRed), 4);
        // Gives back the reference taken before the device matrix was built.
        free_net_rendition(r);
    }
}

TEST_F(OpenGLStateTest, ALineDrawnAfterAMaterialSetsItsColourAgain)
{
    image_display &d = started();
    d.line(kDeviceBlue);
    d.gl->functions.set_line_state(d.gl, d.rendition, d.rendition->line);
    tt_material_rendition material{};
    material.material.opacity = 1.0f;
    material.material.diffuse[1] = 1.0f;  // green
    // Colour material ties the material to GL's current colour, so setting the material overwrites
    // the line's blue with green.
    d.gl->functions.set_material(d.gl, d.rendition, &material, nullptr, nullptr);
    // The same line part again: its colour must be sent again.
    d.gl->functions.set_line_state(d.gl, d.rendition, d.rendition->line);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // The line's serial has not changed, so a check of the serial alone would skip the call and
    // draw the line green. Setting a material therefore has to make the driver forget the line
    // colour.
    EXPECT_FLOAT_EQ(colour[2], 1.0f);
    EXPECT_FLOAT_EQ(colour[1], 0.0f);
    d.finish();
}

TEST_F(OpenGLStateTest, ALitModellingMatrixOfScaleZeroIsNudgedInTheModelView)
{
    image_display &d = started();
    tt_matrix flat{};
    flat.reference_count = 1;
    flat.elements[0] = 2.0f;
    flat.elements[5] = 2.0f;  // z squashed to nothing
    flat.elements[15] = 1.0f;
    flat.flags = MATRIX_SCALE;
    flat.scale = 0.0f;
    flat.serial = 31;
    d.rendition = modify_transform_rendition(d.rendition);
    // The local matrix stands in for the display's own, which is put back before finish() so that
    // no pointer to the stack is left behind.
    tt_matrix *own = d.rendition->transform->modelling;
    d.rendition->transform->modelling = &flat;
    for (const bool lit : {false, true}) {
        if (lit)
            d.rendition->transform->flags |= TRANSFORM_HARDWARE_LIGHTING;
        else
            d.rendition->transform->flags &= ~TRANSFORM_HARDWARE_LIGHTING;
        // Only a flag changes between the two passes. The fresh serial keeps set_3d_state from
        // taking the second transform for the one already loaded.
        d.rendition->transform->serial = next_rendition_serial(d.display);
        d.gl->functions.set_3d_state(d.gl, d.rendition);
        std::vector<float> modelview(16);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview.data());
        EXPECT_EQ(d.gl->modelview_is_viewing, 0);
        if (lit) {
            // Lighting transforms normals by the inverse of the model-view, which a singular
            // matrix does not have, so the matrix is nudged. GL_NORMALIZE brings the normals back
            // to unit length after the scaling.
            EXPECT_NE(determinant_3x3(modelview.data()), 0.0f);
            EXPECT_EQ(glIsEnabled(GL_NORMALIZE), GL_TRUE);
        } else {
            // Unlit drawing needs no normals, so the matrix stays exact. Its third column is zero,
            // which makes the determinant exactly 0.
            EXPECT_EQ(determinant_3x3(modelview.data()), 0.0f);
        }
    }
    d.rendition->transform->modelling = own;
    d.finish();
}

TEST_F(OpenGLStateTest, WithBadScissoringTheViewportIsTheClipRectangle)
{
    TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(BAD_SCISSORING)");
    image_display &d = started(128, 64);
    ASSERT_TRUE(driver_config_bit(d.gl->config, XBIT_BAD_SCISSORING));
    // The bounds are inclusive: 10 to 73 is 64 pixels across and 20 to 51 is 32 up, as the
    // viewport shows below.
    d.clip(10, 73, 20, 51);
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[1], 20);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);
    const std::vector<float> m = projection_matrix();
    EXPECT_FLOAT_EQ(m[0], 2.0f / 64.0f);
    // The projection has to undo the viewport's offset. Across, the translation is -1 - 20/64 =
    // -1.3125, so x = 10 gives 10 * 2/64 - 1.3125 = -1, the left edge, and x = 74 gives 1.
    EXPECT_FLOAT_EQ(m[12], -1.0f - 2.0f * 10.0f / 64.0f);
    EXPECT_FLOAT_EQ(m[13], -1.0f - 2.0f * 20.0f / 32.0f);
    // A pixel's centre still lands on that pixel.
    glColor3ub(255, 0, 0);
    glBegin(GL_POINTS);
    // Worked through, 30.5 * 2/64 - 1.3125 = -0.359375, and the viewport takes that to 10 +
    // 0.640625 * 32 = 30.5, the same position again.
    glVertex3f(30.5f, 40.5f, 0.0f);
    glEnd();
    d.finish();
    EXPECT_EQ(d.pixel(30, 40), kRed);
    EXPECT_EQ(d.count_of(kRed), 1);
}

TEST_F(OpenGLStateTest, FogRunsFromTheAttenuationDistancesInTheBackgroundColour)
{
    image_display &d = started();
    d.rendition = modify_options_rendition(d.rendition);
    d.rendition->options->option_flags[OPTIONS_SWITCH_WORD] |= RO_SWITCH_ATMOSPHERIC;
    d.rendition = modify_effects_rendition(d.rendition);
    d.rendition->effects->attenuation_hither = 4.0f;
    d.rendition->effects->attenuation_yon = 9.0f;
    d.rendition->effects->serial = next_rendition_serial(d.display);
    d.rendition = modify_extent_rendition(d.rendition);
    d.rendition->extent->window_color = 0xFF336699u;  // blue 0x99, green 0x66, red 0x33
    d.rendition = modify_transform_rendition(d.rendition);
    // The transform gets a new serial too, so that set_3d_state does a full set-up and does not
    // pass over the changed fog.
    d.rendition->transform->serial = next_rendition_serial(d.display);
    d.gl->functions.set_3d_state(d.gl, d.rendition);
    EXPECT_EQ(glIsEnabled(GL_FOG), GL_TRUE);
    GLfloat start = 0.0f, end = 0.0f, colour[4];
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    glGetFloatv(GL_FOG_COLOR, colour);
    const bool perspective = d.rendition->transform->camera->projection == PROJECTION_PERSPECTIVE;
    // Without perspective the distances are moved by the camera's distance: at a distance of 5,
    // for instance, 4 and 9 become -1 and 4. With perspective they are used as they are.
    const float eye = perspective ? 0.0f : d.rendition->transform->camera->distance;
    EXPECT_FLOAT_EQ(start, 4.0f - eye);
    EXPECT_FLOAT_EQ(end, 9.0f - eye);
    // The tolerance allows for GL's own conversion of the colour; 0x33 / 255 is 0.2 and 0x99 / 255
    // is 0.6.
    EXPECT_NEAR(colour[0], 0x33 / 255.0f, 1e-6);
    EXPECT_NEAR(colour[2], 0x99 / 255.0f, 1e-6);
    // Device-coordinate drawing has no fog.
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE);
    d.finish();
}

} // namespace
} // namespace gltest
