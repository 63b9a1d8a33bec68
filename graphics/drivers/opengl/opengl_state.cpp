/*
 * opengl_state.cpp - putting GL into 3D state (world coordinates under the
 * camera and modelling transforms) or device-coordinate state (window
 * pixels), face culling, the depth-range modes that push lines and faces
 * forward, user clip planes, the clip-region mask in stencil bit 0x80, the
 * repair of a singular modelling matrix, and polygons drawn as triangles
 * with an optional stipple.
 *
 * Every setter compares with the cache in tt_opengl_data and skips GL when
 * the value is in force.
 */
#include "opengl/opengl_internal.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "database/containers.h"
#include "database/driver_configs.h"
#include "geometry/face_triangulator.h"
#include "math/compute_matrix.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Turns the degree angles of the stereo and oblique settings into radians for std::tan.
constexpr float PI = 3.14159265358979f;
// Serves as reference value and as mask, so the stencil comparison looks at this one bit and the
// lower seven stay free for other stencil use.
constexpr GLint CLIP_STENCIL_BIT = 0x80;

// First index is 1 for a double-buffered window, second is the selector: 0 for no eye, 1 for the
// left eye, 2 for the right.
const GLenum DRAW_BUFFERS[2][3] = {{GL_FRONT, GL_FRONT_LEFT, GL_FRONT_RIGHT}, {GL_BACK, GL_BACK_LEFT, GL_BACK_RIGHT}};

GLenum draw_buffer_for(const tt_opengl_data *gl, int32_t selector)
{
    return opengl_draw_buffer_for(gl, selector);
}

int32_t selector_of(const tt_transform_rendition *transform)
{
    return opengl_draw_buffer_selector(transform);
}

// A cache value of 1 means on and anything else counts as off, so a request for off against such a
// value makes no GL call. The cache is written before GL is told, which holds only while other
// code changes these capabilities through the same cache.
void set_enabled(GLenum capability, int32_t &cache, bool on)
{
    if ((cache == 1) == on)
        return;
    cache = on ? 1 : 0;
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void set_fog(tt_opengl_data *gl, bool on)
{
    set_enabled(GL_FOG, gl->fog_enabled, on);
}

// Switches off as many planes as clip_planes_loaded says, so it has to run before that count is
// reset or replaced. The count itself is kept: the planes stay loaded in GL and are merely
// disabled.
void disable_clip_planes(tt_opengl_data *gl)
{
    if (gl->clip_planes_enabled)
        for (int32_t i = 0; i < gl->clip_planes_loaded; ++i)
            glDisable(GL_CLIP_PLANE0 + i);
    gl->clip_planes_enabled = 0;
}

// Sent at most once while the cache holds GL_FASTEST, and only where the capability flag is set,
// because the hint's enum belongs to a GL extension.
void set_clip_volume_hint(tt_opengl_data *gl)
{
    if (!gl->caps.clip_volume_hint || gl->clip_volume_hint == GL_FASTEST)
        return;
    gl->clip_volume_hint = GL_FASTEST;
    glHint(GL_CLIP_VOLUME_CLIPPING_HINT_EXT, GL_FASTEST);
}

void set_stencil_test(tt_opengl_data *gl, bool on)
{
    set_enabled(GL_STENCIL_TEST, gl->stencil_test, on);
}

/* Leaves a depth shift pushed on the projection (mode 3 keeps the test). */
void leave_depth_shift(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    // The shift is one extra level on the projection stack. It has to come off before another
    // matrix is pushed or popped there, or the next glPopMatrix would remove the wrong level.
    if (gl->depth_shift != 0.0f)
        set_depth_mode(gl, rendition, OPENGL_DEPTH_PLAIN);
}

/* The window depth of device-coordinate drawing. */
float window_depth(const tt_net_rendition *rendition)
{
    // Takes the transform's own depth first, then the display's, then the largest 16-bit value.
    // The result is above zero in each case, which load_dc_projection needs because it divides by
    // it.
    const float depth = rendition->transform->maximum_depth;
    if (depth > 0.0f)
        return depth;
    const float device = rendition->display ? rendition->display->device.z_maximum : 0.0f;
    return device > 0.0f ? device : 65535.0f;
}

bool dc_depth_test(const tt_net_rendition *rendition)
{
    return opengl_depth_test(rendition->transform);
}

/* Loads the device-coordinate projection for the window (or, with
 * BAD_SCISSORING, the pixel extents). */
void load_dc_projection(tt_opengl_data *gl, tt_net_rendition *rendition, bool bad_scissoring)
{
    // The rectangle is ordered left, right, bottom, top with both ends inclusive, hence the + 1 in
    // widths and heights.
    const int32_t *px = rendition->transform->pixel_rectangle;
    float width = static_cast<float>(gl->window_width < 1 ? 1 : gl->window_width);
    float height = static_cast<float>(gl->window_height < 1 ? 1 : gl->window_height);
    float offset_x = -1.0f, offset_y = -1.0f;
    // Here the viewport covers just the pixel rectangle, so the offsets move its lower left corner
    // to -1. For pixels 100 to 299 the width is 200, the scale 0.01 and the offset -2: x = 100
    // lands on -1 and x = 300 on 1.
    if (bad_scissoring) {
        width = static_cast<float>(px[1] - px[0] + 1 < 1 ? 1 : px[1] - px[0] + 1);
        height = static_cast<float>(px[3] - px[2] + 1 < 1 ? 1 : px[3] - px[2] + 1);
        offset_x = -1.0f - 2.0f * static_cast<float>(px[0]) / width;
        offset_y = -1.0f - 2.0f * static_cast<float>(px[2]) / height;
    }
    // Depth 0 goes to -1, the near end, and the full window depth to 1, the far end.
    float z_scale = 2.0f / window_depth(rendition);
    float z_offset = -1.0f;
    // Without a depth test the z values are squeezed to almost nothing around 0, so no depth a
    // caller passes gets its geometry clipped at the near or far plane. A z of 65535 becomes about
    // 0.0000066.
    if (gl->colour_index_mode || !dc_depth_test(rendition)) {
        z_scale = 1e-10f;
        z_offset = 0.0f;
    }
    // Column-major as GL reads it: the scales lie on the diagonal and the offsets in the last four
    // elements.
    const GLfloat m[16] = {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, z_scale, 0,
                           offset_x,     offset_y, z_offset, 1};
    // Vertices are given directly in window pixels, so the model-view is identity. The matrix mode
    // is left at GL_MODELVIEW, the mode this code returns to after each projection change.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
    glMatrixMode(GL_MODELVIEW);
}

/* Pushes the device-coordinate projection (when not pushed) and loads it
 * when needed. */
void push_dc_projection(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    const bool bad_scissoring = driver_config_bit(gl->config, XBIT_BAD_SCISSORING);
    const bool pushed = gl->dc_projection_pushed != 0;
    // Both matrices are saved once, at the first entry, so that pop_dc_projection can bring the 3D
    // ones back. A later call replaces the loaded matrix in place and the stacks do not grow. A
    // depth shift is removed first because it sits on top of the projection being saved.
    if (!pushed) {
        leave_depth_shift(gl, rendition);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    const int32_t width = gl->window_width < 1 ? 1 : gl->window_width;
    const int32_t height = gl->window_height < 1 ? 1 : gl->window_height;
    const int32_t depth_test = dc_depth_test(rendition) ? 1 : 0;
    // The size and the depth-test choice are what the matrix is cached on. A software renderer
    // gets it loaded again at each call.
    if (!pushed || width != gl->dc_projection_width || height != gl->dc_projection_height ||
        gl->software_renderer || depth_test != gl->dc_projection_depth_test) {
        load_dc_projection(gl, rendition, bad_scissoring);
        gl->dc_projection_width = width;
        gl->dc_projection_height = height;
        gl->dc_projection_depth_test = depth_test;
    }
    gl->dc_projection_pushed = 1;
}

// Does nothing when device coordinates are not in force, so 3D set-up can call it without asking.
// The depth shift goes first because it lies above the device-coordinate projection on the stack.
void pop_dc_projection(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    if (!gl->dc_projection_pushed)
        return;
    leave_depth_shift(gl, rendition);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    gl->dc_projection_pushed = 0;
    // No clamped window size equals -1, so the cached size cannot match until the projection has
    // been loaded again.
    gl->dc_projection_width = gl->dc_projection_height = -1;
}

/* The stencil of the transform's clip regions (or its plain use). */
void apply_clip_region(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    const tt_transform_rendition *transform = rendition->transform;
    // The mask is drawn in window pixels, so the device-coordinate projection must be in force
    // when the region's serial differs from the one last drawn. With an equal serial the stencil
    // bits are still good and turning the test on is enough.
    if (transform->clip_region) {
        set_stencil_test(gl, true);
        if (gl->clip_region_identity != transform->clip_region->serial) {
            mask_clip_region(rendition, transform->clip_region);
            gl->clip_region_identity = transform->clip_region->serial;
        }
        return;
    }
    // Without a region the test stays on only if the stencil is shared with another use.
    set_stencil_test(gl, gl->stencil_shared != 0);
}

/* Row-vector matrix product: out = a x b (4 x 4, out may not alias). */
void multiply(const float *a, const float *b, float *out)
{
    // With row vectors the left factor acts first, so passing modelling as a and viewing as b
    // takes a point from modelling space through world space to the eye.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] +
                             a[4 * r + 3] * b[12 + c];
}

/* The 3D projection for the sub-window fractions (left, right, bottom,
 * top of -1..1). */
void load_3d_projection(tt_opengl_data *gl, tt_net_rendition *rendition, const float *fractions, bool large,
                        const float *large_scale, const float *large_shift)
{
    const tt_transform_rendition *transform = rendition->transform;
    const tt_camera *camera = transform->camera;
    const float pixel_aspect = rendition->extent ? rendition->extent->pixel_aspect : 1.0f;
    // The fractions span -1 to 1, so the full window has w = h = 2 and A is then simply the pixel
    // aspect.
    const float w = fractions[1] - fractions[0];
    const float h = fractions[3] - fractions[2];
    const float A = w != 0.0f ? h * (pixel_aspect != 0.0f ? pixel_aspect : 1.0f) / w : 1.0f;
    float X = 1.0f, Y = 1.0f;
    // Keeps the whole camera field visible without distortion by shrinking the axis that has room
    // to spare. With a 4 by 4 field K is 1; if A is 0.5, X becomes 0.5, the field's height fills
    // the window and its width takes the middle half. A stretched projection skips this and fills
    // both axes.
    if (camera->projection != PROJECTION_STRETCHED) {
        const float K = camera->field_width != 0.0f ? camera->field_height / camera->field_width : 1.0f;
        if (K >= A)
            X = K != 0.0f ? A / K : 1.0f;
        else
            Y = A != 0.0f ? K / A : 1.0f;
    }
    const float E = camera->distance != 0.0f ? camera->distance : 1.0f;
    const float S = opengl_depth_scale(transform);
    float m[16] = {};
    m[0] = 2.0f * X / (camera->field_width != 0.0f ? camera->field_width : 1.0f);
    // Negating the x scale mirrors the picture for right-handed world coordinates.
    if (transform->flags & TRANSFORM_RIGHT_HANDED)
        m[0] = -m[0];
    m[5] = 2.0f * Y / (camera->field_height != 0.0f ? camera->field_height : 1.0f);
    const bool perspective = camera->projection == PROJECTION_PERSPECTIVE;
    // A parallel view has w = 1 and its depth is linear in eye z, with the camera's target at z =
    // 0 in the middle of the range.
    if (!perspective) {
        m[10] = -S / E;
        m[15] = 1.0f;
    } else {
        // Here w is -z / E, which is 1 at the camera's target, and clip z is w - 2S. The window
        // depth is therefore 1 - S / w. With S = 0.01 the near plane lies at one hundredth of the
        // camera distance, the target gets depth 0.99, and there is no finite far plane.
        m[10] = m[11] = -1.0f / E;
        m[14] = -2.0f * S;
        m[15] = 0.0f;
        const int32_t selector = selector_of(transform);
        // The two terms add 2 tan(angle) (z / E + 1) to clip x. That is zero at z = -E, so the
        // target plane falls on the same pixels for both eyes, while nearer and farther points
        // move in opposite directions. The left eye takes the negative angle.
        if (selector) {
            const float angle = (selector == 1 ? -gl->stereo_angle : gl->stereo_angle) * PI / 180.0f;
            m[8] = 2.0f * std::tan(angle) / E;
            m[12] = 2.0f * std::tan(angle);
        }
    }
    // The shift elements are the w row times the shift, so after the divide by w the whole picture
    // moves by the same part of the window at any depth, in perspective as in parallel views.
    if (large) {
        m[0] *= large_scale[0];
        m[5] *= large_scale[1];
        m[8] = m[11] * large_shift[0];
        m[9] = m[11] * large_shift[1];
        m[12] = m[15] * large_shift[0];
        m[13] = m[15] * large_shift[1];
    }
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
    // The shear is multiplied onto the projection, so it acts on eye coordinates before
    // projecting. Its x and y translations cancel the slant at the target plane: at z = -E in
    // perspective, tx * -E + tx * E is 0, and in a parallel view the target is at z = 0 already.
    if (camera->oblique_x != 0.0f || camera->oblique_y != 0.0f) {
        float shear[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float z = 0.0f;
        if (perspective)
            z += E;
        const float tx = -std::tan(camera->oblique_x * PI / 180.0f);
        const float ty = -std::tan(camera->oblique_y * PI / 180.0f);
        shear[8] = tx;
        shear[12] = tx * z;
        shear[9] = ty;
        shear[13] = ty * z;
        if (perspective)
            shear[14] = 0.0f;  // the raised translation is lowered again
        glMultMatrixf(shear);
    }
    glMatrixMode(GL_MODELVIEW);
    gl->projection_reloaded = 0;
}

/* The viewing matrix (world to GL eye space) of the camera. */
void build_viewing_matrix(tt_opengl_data *gl, const tt_transform_rendition *transform)
{
    // The camera's view matrix is recomputed before it is copied, so the copy follows the camera's
    // current settings.
    tt_camera *camera = transform->camera;
    compute_camera_matrix(0.0f, camera);
    std::memcpy(gl->viewing_matrix, camera->view.elements, sizeof gl->viewing_matrix);
    float *v = gl->viewing_matrix;
    // These four elements produce the z coordinate of a row-vector product. GL looks along
    // negative z, so depth in front of the camera has to come out negative.
    v[2] = -v[2], v[6] = -v[6], v[10] = -v[10], v[14] = -v[14];
    // Perspective needs the eye at the origin, which puts the target at z = -distance. Parallel
    // views keep the target at z = 0; the projection, the shear and the fog range all count on
    // this difference.
    if (camera->projection == PROJECTION_PERSPECTIVE)
        v[14] -= camera->distance;
}

} // namespace

/* ---- what the primitives share of the transform ---- */

uint32_t opengl_draw_buffer_for(const tt_opengl_data *gl, int32_t selector)
{
    // An unknown selector falls back to 0, which also keeps the table index in range.
    if (selector < 0 || selector > 2)
        selector = 0;
    return DRAW_BUFFERS[gl->double_buffered ? 1 : 0][selector];
}

int32_t opengl_draw_buffer_selector(const tt_transform_rendition *transform)
{
    switch (transform->stereo_mode) {
    case STEREO_LEFT_EYE:
        return 1;
    case STEREO_RIGHT_EYE:
        return 2;
    default:
        return 0;
    }
}

// A depth adjustment of zero means the scene is drawn without a depth test, which also makes
// load_dc_projection flatten z.
bool opengl_depth_test(const tt_transform_rendition *transform)
{
    return transform->depth_adjustment != 0;
}

float opengl_depth_scale(const tt_transform_rendition *transform)
{
    // The core maps camera depth to device depth through its near limit h:
    // perspective depth 1 - h / w, orthographic depth h z, over the depth
    // range. With h as the projection's depth scale GL's window depth is
    // the same fraction of the range as the core's device depth.
    const float h = std::fabs(transform->near_limit);
    // A scale of zero would make clip z equal to w in perspective and put everything at depth 1,
    // so a missing near limit is replaced by a small one.
    return h > 0.0f ? h : 0.01f;
}

// Faces get the general displacement plus their own, lines the general one alone. With values of 1
// and 2, lines shift by 1 and faces by 3. Other modes return 0, which set_depth_mode takes as no
// matrix to push.
float opengl_depth_shift(const tt_transform_rendition *transform, int32_t mode)
{
    if (mode != OPENGL_DEPTH_LINES && mode != OPENGL_DEPTH_FACES)
        return 0.0f;
    float shift = transform->general_displacement;
    if (mode == OPENGL_DEPTH_FACES)
        shift += transform->face_displacement;
    return shift;
}

/* ---- caches ---- */

void opengl_viewport(tt_opengl_data *gl, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The cache is what GL is believed to hold, so a direct glViewport elsewhere would make a
    // later call with the old values skip wrongly.
    int32_t *v = gl->viewport;
    if (v[0] == x && v[1] == y && v[2] == width && v[3] == height)
        return;
    v[0] = x, v[1] = y, v[2] = width, v[3] = height;
    glViewport(x, y, width, height);
}

void opengl_scissor(tt_opengl_data *gl, int32_t x, int32_t y, int32_t width, int32_t height)
{
    int32_t *s = gl->scissor;
    if (s[0] == x && s[1] == y && s[2] == width && s[3] == height)
        return;
    s[0] = x, s[1] = y, s[2] = width, s[3] = height;
    glScissor(x, y, width, height);
}

void opengl_scissor_enable(tt_opengl_data *gl, bool on)
{
    set_enabled(GL_SCISSOR_TEST, gl->scissor_enabled, on);
}

// The word holds alpha, red, green and blue from the top byte down: 0xFF336699 is red 0x33, green
// 0x66, blue 0x99. gl->colour is not touched here, so a caller that relies on that cache updates
// it itself.
void opengl_send_colour(tt_opengl_data *gl, uint32_t colour)
{
    if (gl->colour_index_mode) {
        gl->functions.set_index_colour(gl, colour);
        return;
    }
    const auto blue = static_cast<GLubyte>(colour), green = static_cast<GLubyte>(colour >> 8),
               red = static_cast<GLubyte>(colour >> 16), alpha = static_cast<GLubyte>(colour >> 24);
    // glColor3ub sets alpha to full by itself, so an opaque colour needs no fourth component.
    if (alpha == 255)
        glColor3ub(red, green, blue);
    else
        glColor4ub(red, green, blue, alpha);
}

/* ---- device-coordinate state ---- */

void opengl_set_dc_state(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    const tt_transform_rendition *transform = rendition->transform;
    const bool bad_scissoring = driver_config_bit(gl->config, XBIT_BAD_SCISSORING);
    // The model-view becomes identity below, so no modelling matrix counts as loaded.
    gl->modelling_identity = -1;
    // The negated serial marks device-coordinate state for this transform, where 3D state stores
    // the serial itself. set_depth_mode reads the sign to pick the units of its shift.
    gl->transform_identity = -transform->serial;
    if (gl->lighting_state != OPENGL_LIGHTING_OFF)
        gl->functions.lights_off(gl);
    set_fog(gl, false);
    set_enabled(GL_CULL_FACE, gl->culling, false);
    // The order matters: the loaded count tells which planes to switch off, so it is zeroed
    // afterwards.
    disable_clip_planes(gl);
    gl->clip_planes_loaded = 0;

    const int32_t selector = selector_of(transform);
    if (gl->draw_buffer == GL_BACK && selector != gl->draw_buffer_selector) {
        gl->draw_buffer_selector = selector;
        glDrawBuffer(draw_buffer_for(gl, selector));
    }

    const int32_t *px = transform->pixel_rectangle;
    // The viewport has to match the choice made in load_dc_projection, which maps either the pixel
    // rectangle or the whole window onto -1 to 1. In both cases the scissor cuts drawing to the
    // rectangle.
    if (bad_scissoring)
        opengl_viewport(gl, px[0], px[2], px[1] - px[0] + 1, px[3] - px[2] + 1);
    else
        opengl_viewport(gl, 0, 0, gl->window_width, gl->window_height);
    opengl_scissor_enable(gl, true);
    opengl_scissor(gl, px[0], px[2], px[1] - px[0] + 1, px[3] - px[2] + 1);
    set_clip_volume_hint(gl);

    // The projection comes before the clip region, because the region's mask may be drawn now and
    // its points are window pixels.
    push_dc_projection(gl, rendition);
    apply_clip_region(gl, rendition);
}

/* ---- 3D state ---- */

void opengl_set_3d_state(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    tt_transform_rendition *transform = rendition->transform;
    // A positive serial tells set_depth_mode that world coordinates are in force.
    gl->transform_identity = transform->serial;
    // No line attributes match -1, so they are set up again for the new state.
    gl->line_identity = -1;
    const int32_t selector = selector_of(transform);
    if (selector != gl->draw_buffer_selector) {
        gl->draw_buffer_selector = selector;
        glDrawBuffer(draw_buffer_for(gl, selector));
    }
    if (gl->lighting_state != OPENGL_LIGHTING_OFF)
        gl->functions.lights_off(gl);
    disable_clip_planes(gl);

    // Fog.
    const tt_options_rendition *options = rendition->options;
    const bool fog = options && (options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_ATMOSPHERIC);
    if (fog) {
        set_fog(gl, true);
        const int32_t identity = rendition->effects ? rendition->effects->serial : 0;
        // Mode, colour and range are sent again only when the effects rendition changes; a
        // rendition without effects counts as identity 0.
        if (gl->fog_identity != identity) {
            gl->fog_identity = identity;
            glFogi(GL_FOG_MODE, GL_LINEAR);
            const uint32_t background = rendition->extent ? rendition->extent->window_color : 0xFFFFFFu;
            const GLfloat colour[4] = {static_cast<float>((background >> 16) & 0xFF) / 255.0f,
                                       static_cast<float>((background >> 8) & 0xFF) / 255.0f,
                                       static_cast<float>(background & 0xFF) / 255.0f, 1.0f};
            glFogfv(GL_FOG_COLOR, colour);
            glHint(GL_FOG_HINT, GL_FASTEST);
            float start = rendition->effects ? rendition->effects->attenuation_hither : 0.0f;
            float end = rendition->effects ? rendition->effects->attenuation_yon : 1.0f;
            // The viewing matrix moves the world back by the camera distance for perspective
            // alone, so for parallel views the distance comes off the fog range instead. With a
            // distance of 5, hither 4 and yon 8 give a range of -1 to 3.
            if (transform->camera && transform->camera->projection != PROJECTION_PERSPECTIVE) {
                start -= transform->camera->distance;
                end -= transform->camera->distance;
            }
            glFogf(GL_FOG_START, start);
            glFogf(GL_FOG_END, end);
        }
    } else {
        set_fog(gl, false);
    }

    const int32_t *px = transform->pixel_rectangle;
    opengl_scissor_enable(gl, true);
    opengl_scissor(gl, px[0], px[2], px[1] - px[0] + 1, px[3] - px[2] + 1);
    set_clip_volume_hint(gl);

    // The clip region's mask is drawn under a device-coordinate projection.
    if (transform->clip_region) {
        // A changed region has its mask drawn here, before the 3D matrices are loaded. The
        // viewport must fit the device-coordinate projection while that happens; the 3D viewport
        // is set at the end of the function.
        if (gl->clip_region_identity != transform->clip_region->serial) {
            const bool bad_scissoring = driver_config_bit(gl->config, XBIT_BAD_SCISSORING);
            if (bad_scissoring)
                opengl_viewport(gl, px[0], px[2], px[1] - px[0] + 1, px[3] - px[2] + 1);
            else
                opengl_viewport(gl, 0, 0, gl->window_width, gl->window_height);
            // The mask's triangles must be filled whichever way they wind, so culling is off while
            // they are drawn and put back afterwards.
            const int32_t culling = gl->culling;
            set_enabled(GL_CULL_FACE, gl->culling, false);
            push_dc_projection(gl, rendition);
            apply_clip_region(gl, rendition);
            set_enabled(GL_CULL_FACE, gl->culling, culling != 0);
        } else {
            set_stencil_test(gl, true);
        }
    } else {
        set_stencil_test(gl, gl->stencil_shared != 0);
    }
    // Whether pushed for the mask or left over from earlier device-coordinate drawing, that
    // projection has to go before the 3D matrices are loaded, or they would overwrite the pushed
    // level and be lost at the next pop.
    pop_dc_projection(gl, rendition);

    // Viewport from the sub-window (the screen range) of the window's
    // pixel extents.
    const int32_t *window = rendition->extent ? rendition->extent->pixel_extents : px;
    const float *range = transform->screen_range;
    // An empty range or one reaching outside -1 to 1 is dropped in favour of the full window.
    const bool ranged = range[0] < range[1] && range[2] < range[3] && range[0] >= -1.0f && range[1] <= 1.0f &&
                        range[2] >= -1.0f && range[3] <= 1.0f;
    const float l = ranged ? range[0] : -1.0f, r = ranged ? range[1] : 1.0f;
    const float b = ranged ? range[2] : -1.0f, t = ranged ? range[3] : 1.0f;
    int32_t box[4];
    // Window pixels 0 to 799 with a range of -1 to 0 give 0 and 399.5, cut to 399, so the
    // sub-window is 400 pixels wide once both ends are counted.
    box[0] = window[0] + static_cast<int32_t>(static_cast<float>(window[1] - window[0]) * (l + 1.0f) / 2.0f);
    box[1] = window[0] + static_cast<int32_t>(static_cast<float>(window[1] - window[0]) * (r + 1.0f) / 2.0f);
    box[2] = window[2] + static_cast<int32_t>(static_cast<float>(window[3] - window[2]) * (b + 1.0f) / 2.0f);
    box[3] = window[2] + static_cast<int32_t>(static_cast<float>(window[3] - window[2]) * (t + 1.0f) / 2.0f);
    const int32_t device_width = rendition->display ? rendition->display->device.pixels[0] : 0;
    const int32_t device_height = rendition->display ? rendition->display->device.pixels[1] : 0;
    bool large = false;
    float large_scale[2] = {1.0f, 1.0f}, large_shift[2] = {0.0f, 0.0f};
    int32_t vx = box[0], vy = box[2], vw = box[1] - box[0] + 1, vh = box[3] - box[2] + 1;
    if ((device_width > 0 && vw > device_width) || (device_height > 0 && vh > device_height)) {
        // Larger than the device: the whole window, with the projection
        // scaled and shifted to the sub-window.
        large = true;
        const float ww = static_cast<float>(gl->window_width < 1 ? 1 : gl->window_width);
        const float wh = static_cast<float>(gl->window_height < 1 ? 1 : gl->window_height);
        // Scale is the sub-window's size over the window's and shift is its centre in -1 to 1. A
        // box from 0 to 1999 in a window 1000 wide gives a scale of 2 and a shift of 0.999, so the
        // part inside the window shows at its right size and place.
        large_scale[0] = static_cast<float>(vw) / ww;
        large_scale[1] = static_cast<float>(vh) / wh;
        large_shift[0] = static_cast<float>(box[0] + box[1]) / ww - 1.0f;
        large_shift[1] = static_cast<float>(box[2] + box[3]) / wh - 1.0f;
        vx = vy = 0;
        vw = gl->window_width;
        vh = gl->window_height;
    }

    // Projection.
    const tt_camera *camera = transform->camera;
    // Without a camera the projection and model-view stay as they are; the viewport and culling
    // are still set.
    if (camera) {
        const int32_t handedness = (transform->flags & TRANSFORM_RIGHT_HANDED) ? 1 : 0;
        const float aspect = rendition->extent ? rendition->extent->pixel_aspect : 1.0f;
        if (vw != gl->projection_width || vh != gl->projection_height || camera != gl->projection_camera ||
            opengl_depth_scale(transform) != gl->projection_depth_scale || aspect != gl->projection_aspect ||
            handedness != gl->projection_handedness || gl->stereo_angle != transform->stereo_separation) {
            // load_3d_projection reads the angle from gl, so it is stored before the call.
            gl->stereo_angle = transform->stereo_separation;
            const float fractions[4] = {l, r, b, t};
            load_3d_projection(gl, rendition, fractions, large, large_scale, large_shift);
            gl->projection_width = vw;
            gl->projection_height = vh;
            gl->projection_camera = camera;
            gl->projection_depth_scale = opengl_depth_scale(transform);
            gl->projection_aspect = aspect;
            gl->projection_handedness = handedness;
        }
        // The viewing matrix, with the modelling matrix before it. The
        // device-coordinate state loads an identity model-view, so it goes
        // in again at every 3D set-up.
        const tt_matrix *modelling = transform->modelling;
        const int32_t modelling_identity = modelling ? modelling->serial : 0;
        build_viewing_matrix(gl, transform);
        // Modelling flags of 0 stand for an identity matrix, which saves the product.
        const bool identity = !modelling || modelling->flags == 0;
        if (identity) {
            std::memcpy(gl->modelview_matrix, gl->viewing_matrix, sizeof gl->modelview_matrix);
        } else {
            multiply(modelling->elements, gl->viewing_matrix, gl->modelview_matrix);
            // GL carries normals through the inverse of the model-view matrix, and a singular one
            // has none. The repair is confined to hardware lighting, so other drawing keeps the
            // exact matrix.
            if (modelling->scale == 0.0f && (transform->flags & TRANSFORM_HARDWARE_LIGHTING))
                fix_singular_matrix(gl->modelview_matrix);
        }
        // load_3d_clip_planes uses this to know whether the viewing matrix has to be loaded for
        // its planes.
        gl->modelview_is_viewing = identity ? 1 : 0;
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(gl->modelview_matrix);
        gl->modelling_identity = modelling_identity;
        gl->projection_modelling = modelling_identity;
        // A scaling model-view changes the length of normals and so the brightness of lighting; GL
        // renormalises them only where that can happen, as it costs time per vertex.
        const bool normalise = (transform->flags & TRANSFORM_HARDWARE_LIGHTING) && modelling &&
                               modelling->flags != 0 && modelling->scale != 1.0f;
        set_enabled(GL_NORMALIZE, gl->normalize, normalise);
    }
    // Comes last because drawing the mask may have left the device-coordinate viewport in place.
    opengl_viewport(gl, vx, vy, vw, vh);
    gl->functions.set_culling(gl, transform, 0);
}

/* ---- culling ---- */

void opengl_set_culling(tt_opengl_data *gl, const tt_transform_rendition *transform, uint32_t flags)
{
    auto two_sided = [gl](bool on) {
        if (gl->two_sided_lighting == (on ? 1 : 0))
            return;
        gl->two_sided_lighting = on ? 1 : 0;
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, on ? GL_TRUE : GL_FALSE);
    };
    auto front_face = [gl](GLenum face) {
        if (gl->front_face == face)
            return;
        gl->front_face = face;
        glFrontFace(face);
    };
    auto culled_face = [gl](GLenum face) {
        if (gl->culled_face == face)
            return;
        gl->culled_face = face;
        glCullFace(face);
    };
    // A negative determinant means the complete transform mirrors, which turns counter-clockwise
    // faces clockwise on the screen.
    const bool mirrored = transform->complete && determinant_3x3(transform->complete->elements) < 0.0f;
    uint32_t handedness = transform->heuristics & HEURISTIC_HANDEDNESS;
    // Swaps left for right when exactly one of them is set. With none or both there is no single
    // side to exchange.
    if ((flags & OPENGL_CULL_FORCE) && (flags & OPENGL_CULL_SWAP_HANDEDNESS) && handedness &&
        handedness != HEURISTIC_HANDEDNESS)
        handedness ^= HEURISTIC_HANDEDNESS;
    const bool cull = (transform->flags & TRANSFORM_CULL_BACK_FACES) || (flags & OPENGL_CULL_FORCE);
    // Two-sided lighting is for faces whose backs can be seen, so it is pointless once they are
    // culled. It also needs a known handedness, since GL decides by winding which side gets the
    // reversed normal.
    bool sided = !cull && handedness != 0 && !(flags & OPENGL_CULL_FORCE);
    if (sided && (opengl_debug_word(gl->display) & OPENGL_DEBUG_NO_TWO_SIDED_LIGHTING))
        sided = false;
    if (handedness & HEURISTIC_HANDEDNESS_RIGHT) {
        front_face(mirrored ? GL_CW : GL_CCW);
        culled_face(GL_BACK);
        two_sided(sided);
    } else if (handedness & HEURISTIC_HANDEDNESS_LEFT) {
        // With culling, left-handed faces keep counter-clockwise as GL's front and have that side
        // culled, which leaves their clockwise outer side. For two-sided lighting the outer side
        // itself must be GL's front to be lit with the normal as given, so the winding is
        // reversed; nothing is culled then. Mirroring swaps both cases.
        if (!mirrored)
            front_face(sided ? GL_CW : GL_CCW);
        else
            front_face(sided ? GL_CCW : GL_CW);
        culled_face(GL_FRONT);
        two_sided(sided);
    } else {
        // With no handedness the inner side cannot be told from the outer, so neither culling nor
        // two-sided lighting is used, even when culling was asked for.
        two_sided(false);
        set_enabled(GL_CULL_FACE, gl->culling, false);
        return;
    }
    set_enabled(GL_CULL_FACE, gl->culling, cull);
}

/* ---- depth modes ---- */

void set_depth_mode(tt_opengl_data *gl, tt_net_rendition *rendition, int32_t mode)
{
    const tt_transform_rendition *transform = rendition->transform;
    auto depth_range = [gl](float near_value, float far_value) {
        if (gl->depth_near == near_value && gl->depth_far == far_value)
            return;
        gl->depth_near = near_value;
        gl->depth_far = far_value;
        glDepthRange(near_value, far_value);
    };
    // A non-zero shift means one projection level is pushed, so it is popped before a new mode may
    // push its own. Such a mode already has the depth test on, which is why enabling it is left to
    // the other branch.
    if (gl->depth_shift != 0.0f) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        gl->depth_shift = 0.0f;
    } else if (gl->depth_mode == OPENGL_DEPTH_OFF && mode != OPENGL_DEPTH_OFF) {
        glEnable(GL_DEPTH_TEST);
    }
    float shift = 0.0f;
    switch (mode) {
    case OPENGL_DEPTH_OFF:
        glDisable(GL_DEPTH_TEST);
        depth_range(0.0f, 1.0f);
        break;
    case OPENGL_DEPTH_PLAIN:
        depth_range(0.0f, 1.0f);
        break;
    default:
        // Lines and faces arrive here. A zero shift pushes nothing, and leaving depth_shift at 0
        // tells the next call that there is nothing to pop.
        shift = opengl_depth_shift(transform, mode);
        if (shift != 0.0f) {
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            // The translation acts before projecting, in device depth units or in eye units.
            // Device depth grows away from the viewer and eye z towards him, hence the opposite
            // signs: a negative shift brings geometry forward in both. In 3D a shift of -2 at
            // distance 5 gives z = 0.001; in device coordinates with a depth scale of 0.01 it
            // gives -20.
            const bool dc = gl->transform_identity == -transform->serial;
            const float z = dc ? shift * opengl_depth_scale(transform) * 1000.0f
                               : shift * (transform->camera ? transform->camera->distance : 1.0f) * -0.0001f;
            glTranslatef(0.0f, 0.0f, z);
            glMatrixMode(GL_MODELVIEW);
        }
        depth_range(transform->depth_range[0], transform->depth_range[1]);
        break;
    }
    gl->depth_mode = mode;
    gl->depth_shift = shift;
}

/* ---- clip planes ---- */

namespace {

/* Loads a plane, negated, as GL user clip plane n. What lies on the plane
 * is kept: GL evaluates the plane at each vertex from float coordinates,
 * so the plane is moved outwards by the rounding allowance of the core's
 * own plane tests (beyond_plane) over the sizes its terms reach, `reach`
 * holding how far the coordinates of what is drawn reach along x, y and z.
 * An offset of exactly 0 with nothing to scale by still gets 1e-8. */
void load_plane(int32_t n, const float *plane, const double reach[3])
{
    // Sums the largest size of each term of the plane equation, because the rounding error of the
    // sum grows with its terms and not with its result.
    double const size = std::fabs(double(plane[0])) * reach[0] + std::fabs(double(plane[1])) * reach[1] +
                        std::fabs(double(plane[2])) * reach[2] + std::fabs(double(plane[3]));
    double offset = -static_cast<GLdouble>(plane[3]) + PLANE_ROUNDING * size;
    if (offset == 0.0)
        offset = 1e-8;
    // GL keeps what evaluates to zero or more, so negating the plane keeps the side where it is
    // negative. The plane 1, 0, 0, -5 becomes -1, 0, 0 and 5 plus the allowance, which keeps x up
    // to 5.
    const GLdouble equation[4] = {-plane[0], -plane[1], -plane[2], offset};
    glClipPlane(GL_CLIP_PLANE0 + n, equation);
}

} // namespace

void load_dc_clip_planes(const tt_plane_list *planes, tt_opengl_data *gl)
{
    // Device coordinates reach across the display's pixels and depth range.
    const tt_display *display = gl->display;
    // Without a display the reach stays zero and the allowance comes from the plane's offset
    // alone.
    double reach[3] = {0.0, 0.0, 0.0};
    if (display) {
        reach[0] = display->device.pixels[0];
        reach[1] = display->device.pixels[1];
        reach[2] = std::fabs(double(display->device.z_maximum));
    }
    int32_t n = 0;
    // Planes beyond what GL supports are left out. Loading does not enable them; the count kept at
    // the end tells disable_clip_planes how many there may be.
    for (const tt_plane_node *node = planes ? planes->planes : nullptr; node && n < gl->largest_clip_planes;
         node = node->next)
        load_plane(n++, node->transformed, reach);
    gl->clip_planes_loaded = n;
}

void load_3d_clip_planes(const tt_plane_list *planes, tt_opengl_data *gl)
{
    // glClipPlane carries a plane to eye space by the inverse of the model-view current at the
    // call. These planes are in world coordinates, so the modelling part must be out of the matrix
    // while they load.
    const bool swap = !gl->modelview_is_viewing;
    if (swap) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadMatrixf(gl->viewing_matrix);
    }
    // World coordinates lie about as far from the eye as the world's
    // origin does (the viewing matrix's offset).
    const float *v = gl->viewing_matrix;
    // Elements 12 to 14 are the world origin in eye space, and their length is its distance from
    // the eye.
    const double distance = std::sqrt(double(v[12]) * v[12] + double(v[13]) * v[13] + double(v[14]) * v[14]);
    const double reach[3] = {distance, distance, distance};
    int32_t n = 0;
    for (const tt_plane_node *node = planes ? planes->planes : nullptr; node && n < gl->largest_clip_planes;
         node = node->next)
        load_plane(n++, node->plane, reach);
    if (swap)
        glPopMatrix();
    gl->clip_planes_loaded = n;
}

/* ---- the clip-region mask ---- */

namespace {

// Called back between mask_clip_region's glBegin and glEnd, so it may issue nothing but vertices.
// A z of 0 is enough because the depth test is off for the mask.
void triangle_to_gl(void *, int32_t, const tt_sweep_vertex *a, const tt_sweep_vertex *b, const tt_sweep_vertex *c,
                    int32_t, int32_t, int32_t, const tt_sweep_origin *, const tt_sweep_origin *,
                    const tt_sweep_origin *)
{
    glVertex3f(a->x, a->y, 0.0f);
    glVertex3f(b->x, b->y, 0.0f);
    glVertex3f(c->x, c->y, 0.0f);
}

void set_colour_writes(tt_opengl_data *gl, bool on)
{
    if (gl->colour_writes == (on ? 1 : 0))
        return;
    gl->colour_writes = on ? 1 : 0;
    const GLboolean value = on ? GL_TRUE : GL_FALSE;
    glColorMask(value, value, value, value);
}

void set_depth_writes(tt_opengl_data *gl, bool on)
{
    if (gl->depth_writes == (on ? 1 : 0))
        return;
    gl->depth_writes = on ? 1 : 0;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

} // namespace

// Marks the pixels inside the regions in bit 0x80: the bit is set everywhere, then cleared outside
// each outline. It expects device-coordinate projection and viewport, and puts back the colour
// writes, the depth writes and the depth mode it found.
void mask_clip_region(tt_net_rendition *rendition, const tt_draw_clip_region *region)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl || !region)
        return;
    GLint saved_function = GL_EQUAL, saved_reference = CLIP_STENCIL_BIT, saved_mask = CLIP_STENCIL_BIT;
    GLint saved_pass = GL_KEEP;
    const bool shared = gl->stencil_shared != 0;
    // A shared stencil carries someone else's function and pass operation, which are not cached,
    // so GL is asked for them before they are overwritten.
    if (shared) {
        glGetIntegerv(GL_STENCIL_FUNC, &saved_function);
        glGetIntegerv(GL_STENCIL_REF, &saved_reference);
        glGetIntegerv(GL_STENCIL_VALUE_MASK, &saved_mask);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &saved_pass);
    }
    // Clearing and drawing both obey this mask, so the other stencil bits keep their contents.
    glStencilMask(CLIP_STENCIL_BIT);
    glStencilFunc(GL_ALWAYS, CLIP_STENCIL_BIT, CLIP_STENCIL_BIT);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    const bool colour_writes = gl->colour_writes != 0;
    const bool depth_writes = gl->depth_writes != 0;
    set_colour_writes(gl, false);
    set_depth_writes(gl, false);
    // A fragment that failed the depth test would leave its stencil bit unchanged, so the test is
    // off while the mask is drawn.
    const int32_t mode = gl->depth_mode;
    if (mode != OPENGL_DEPTH_OFF)
        set_depth_mode(gl, rendition, OPENGL_DEPTH_OFF);
    // Marks the pixels within the scissor as inside; the clear value then goes back to 0 for later
    // clears.
    glClearStencil(CLIP_STENCIL_BIT);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);

    // From here each fragment drawn zeroes the bit. Every region in the list removes what lies
    // outside it, so a pixel stays marked only if it is inside all of them.
    glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
    const int32_t *px = rendition->transform->pixel_rectangle;
    for (const tt_draw_clip_region *r = region; r; r = r->next) {
        // An outline of fewer than three points encloses nothing and is passed over, so it does
        // not restrict the others.
        if (r->point_count < 3 || !r->points)
            continue;
        // The window rectangle with the region's outline as a hole.
        std::vector<float> points = {static_cast<float>(px[0]),     static_cast<float>(px[2]),     0.0f,
                                     static_cast<float>(px[1] + 1), static_cast<float>(px[2]),     0.0f,
                                     static_cast<float>(px[1] + 1), static_cast<float>(px[3] + 1), 0.0f,
                                     static_cast<float>(px[0]),     static_cast<float>(px[3] + 1), 0.0f};
        // The outline's points follow the rectangle's four, so their indices start at 4.
        points.insert(points.end(), r->points, r->points + 3 * r->point_count);
        // A negative count introduces a hole. For a triangular region the list reads 4, 0, 1, 2,
        // 3, -3, 4, 5, 6.
        std::vector<int32_t> face = {4, 0, 1, 2, 3, -r->point_count};
        for (int32_t i = 0; i < r->point_count; ++i)
            face.push_back(4 + i);
        static const float normal[3] = {0.0f, 0.0f, 1.0f};
        glBegin(GL_TRIANGLES);
        triangulate_face(face.data(), points.data(), normal, face.data() + face.size(), triangle_to_gl, nullptr);
        glEnd();
    }
    if (!shared) {
        // From now on drawing passes only where the bit is set, and keeping the stencil in all
        // three cases means drawing does not wear the mask away.
        glStencilFunc(GL_EQUAL, CLIP_STENCIL_BIT, CLIP_STENCIL_BIT);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    } else {
        glStencilFunc(static_cast<GLenum>(saved_function), saved_reference, static_cast<GLuint>(saved_mask));
        glStencilOp(GL_KEEP, GL_KEEP, static_cast<GLenum>(saved_pass));
    }
    // Opens the stencil planes again so that later users can write their own bits.
    glStencilMask(0xFFFF);
    set_colour_writes(gl, colour_writes);
    set_depth_writes(gl, depth_writes);
    // A line or face mode is resumed only if the transform uses depth at all; otherwise the test
    // stays off. A mode that was off on entry needs nothing.
    if (mode == OPENGL_DEPTH_LINES || mode == OPENGL_DEPTH_FACES)
        set_depth_mode(gl, rendition, rendition->transform->depth_adjustment ? mode : OPENGL_DEPTH_OFF);
    else if (mode != OPENGL_DEPTH_OFF)
        set_depth_mode(gl, rendition, mode);
}

/* ---- matrices ---- */

float determinant_3x3(const float *m)
{
    // Works on the upper left 3 by 3 of a 4 by 4 matrix, leaving out translation. The sign tells
    // whether it mirrors, and zero that it flattens.
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

void fix_singular_matrix(float *matrix)
{
    if (determinant_3x3(matrix) != 0.0f)
        return;
    // The nudge is scaled by the largest element, so it is equally slight for small and large
    // matrices.
    float largest = 0.0f;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            largest = std::fmax(largest, std::fabs(matrix[4 * r + c]));
    // The same amount goes onto all nine elements. A matrix with 1, 1, 0 on its diagonal, which
    // flattens z, gets 0.001 added throughout and its determinant goes from 0 to about 0.001,
    // enough for an inverse at almost no visible change.
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            matrix[4 * r + c] += 0.001f * largest;
}

/* ---- polygons as triangles ---- */

namespace {

// Passes the driver data and the polygon through the triangulator's untyped data pointer to
// polygon_triangle.
struct triangle_walk {
    tt_opengl_data *gl;
    const tt_opengl_polygon *polygon;
};

// Repacks the triangulator's vertices as plain float triples and hands them to the polygon's own
// triangle function, which decides how they are painted.
void polygon_triangle(void *data, int32_t, const tt_sweep_vertex *a, const tt_sweep_vertex *b,
                      const tt_sweep_vertex *c, int32_t, int32_t, int32_t, const tt_sweep_origin *,
                      const tt_sweep_origin *, const tt_sweep_origin *)
{
    auto *walk = static_cast<triangle_walk *>(data);
    const float pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z}, pc[3] = {c->x, c->y, c->z};
    walk->polygon->triangle(walk->gl, walk->polygon, pa, pb, pc);
}

// Opens and closes GL for a single triangle, because draw_stippled_triangle switches stipple and
// colour between triangles, which GL forbids inside glBegin and glEnd.
void triangle_vertices(const float *a, const float *b, const float *c)
{
    glBegin(GL_TRIANGLES);
    glVertex3fv(a);
    glVertex3fv(b);
    glVertex3fv(c);
    glEnd();
}

// In XOR mode the frame buffer combines what is drawn with what is there, so the colour is
// combined with the background beforehand. Red 0xFF0000 over white is sent as 0x00FFFF and shows
// as red again. The top byte is left alone.
uint32_t xored(const tt_opengl_data *gl, const tt_net_rendition *rendition, uint32_t colour)
{
    if (!gl->xor_mode || !rendition->extent)
        return colour;
    return colour ^ (rendition->extent->window_color & 0xFFFFFFu);
}

} // namespace

void opengl_load_stipple(tt_opengl_data *gl, int32_t pattern)
{
    // Patterns count from 1 while the table counts from 0, and 127 selects the user's own slot.
    // Pattern 0 gives -1 and returns without a change.
    const int32_t index = pattern == 127 ? OPENGL_USER_STIPPLE : pattern - 1;
    if (index < 0 || index >= OPENGL_STIPPLES)
        return;
    // The user pattern can hold new bits under the same number, so it is sent again each time.
    if (pattern != 127 && gl->stipple == pattern)
        return;
    GLubyte bytes[128];
    for (int32_t row = 0; row < 32; ++row) {
        const uint32_t bits = gl->stipples[index][row];
        // The top byte goes first, so that bit 31 of a row is its leftmost pixel under GL's
        // default unpacking.
        bytes[4 * row] = static_cast<GLubyte>(bits >> 24);
        bytes[4 * row + 1] = static_cast<GLubyte>(bits >> 16);
        bytes[4 * row + 2] = static_cast<GLubyte>(bits >> 8);
        bytes[4 * row + 3] = static_cast<GLubyte>(bits);
    }
    glPolygonStipple(bytes);
    gl->stipple = pattern;
}

void draw_plain_triangle(tt_opengl_data *, const tt_opengl_polygon *, const float *a, const float *b, const float *c)
{
    triangle_vertices(a, b, c);
}

// Paints the triangle solid in the current colour and then again through the stipple in the
// contrast colour, so the pattern lies on the face colour and not on whatever was behind.
void draw_stippled_triangle(tt_opengl_data *gl, const tt_opengl_polygon *polygon, const float *a, const float *b,
                            const float *c)
{
    triangle_vertices(a, b, c);
    if (!polygon->pattern)
        return;
    glEnable(GL_POLYGON_STIPPLE);
    opengl_load_stipple(gl, polygon->pattern);
    opengl_send_colour(gl, polygon->contrast_colour);
    triangle_vertices(a, b, c);
    glDisable(GL_POLYGON_STIPPLE);
    // The polygon's next triangle starts with a solid pass in the current colour, so the contrast
    // colour must not remain.
    opengl_send_colour(gl, polygon->colour);
    // The GL colour was changed without the line and face set-ups knowing, so both are made to set
    // themselves up again.
    gl->line_identity = gl->face_identity = -1;
}

// Expects at least three points of three floats each and a triangle function, and draws nothing
// otherwise. Concave outlines are handled because the splitting is left to triangulate_face.
void draw_polygon_triangles(tt_net_rendition *rendition, tt_opengl_polygon *polygon, int32_t count)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl || !polygon || count < 3 || !polygon->points || !polygon->triangle)
        return;
    if (polygon->pattern && polygon->set_first_colour) {
        const uint32_t colour = xored(gl, rendition, polygon->colour);
        // An unknown cached colour forces a send, even if the new colour happens to equal the
        // marker value.
        if (colour != gl->colour || gl->colour == OPENGL_UNKNOWN) {
            gl->colour = colour;
            opengl_send_colour(gl, colour);
            gl->line_identity = gl->face_identity = -1;
        }
    }
    // The triangulator takes a count followed by point indices; a four-sided polygon becomes 4, 0,
    // 1, 2, 3.
    std::vector<int32_t> face(static_cast<size_t>(count) + 1);
    face[0] = count;
    for (int32_t i = 0; i < count; ++i)
        face[static_cast<size_t>(i) + 1] = i;
    triangle_walk walk{gl, polygon};
    // No normal is at hand here, so a null one is passed, unlike the mask, which lies flat and
    // gives the z axis.
    triangulate_face(face.data(), polygon->points, nullptr, face.data() + face.size(), polygon_triangle, &walk);
}
