/*
 * opengl_regions.cpp - saved regions of the frame buffer: a pixel rectangle
 * of the colour and depth buffers kept aside and put back later, so that a
 * window's picture survives the passes that draw over it.
 *
 * A region is held by one of the methods of the display's preferred-method
 * word, tried from the preferred one upwards until one is usable:
 *   1 KTX buffer regions (never offered on this platform);
 *   2 rectangle textures of the display, kept and reused, the depth put
 *     back through the depth-copy program;
 *   3 as 2 with 2D textures of a power-of-two size (the depth-copy program
 *     in its 2D form);
 *   4 the binding's buffer regions (colour and depth in one record);
 *   6 memory blocks read and drawn with glReadPixels / glDrawPixels.
 * Every GL state the restore and the save change is pushed and popped, so
 * that the driver's state cache stays true.
 */
#include "opengl/opengl_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "database/driver_configs.h"
#include "platform/gl/gl.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/net_rendition.h"

/* The region record behind the core's opaque handle. */
struct tt_window_image {
    void *memory;            // method 6: the pixel block
    // The pool gets this number back when the block is freed, and a save checks a new area against
    // it, so for method 6 it must keep the value the block was allocated with.
    size_t size;             // bytes of the block (texture methods: the texture's byte size)
    int32_t method;          // OPENGL_REGION_SAVE_
    // Every restore clips to this rectangle and measures its source offset from the low corner, so
    // a save into another area has to update it.
    int32_t rectangle[4];    // x low, x high, y low, y high, inclusive
    // For methods 2 and 3 the texture belongs to the display and the record merely notes its name;
    // the save and the restore bind the display's current textures instead.
    uint32_t name;           // the GL name of the texture or KTX region
    uint32_t buffer_region;  // method 4: the binding's buffer region
    intptr_t pbuffer[3];     // a pixel buffer, its drawable and context (unused here)
    int32_t depth;           // the record holds depth (else colour)
};

namespace {

using create_object_fn = GLhandleARB (*)(GLenum);
using create_program_fn = GLhandleARB (*)();
using shader_source_fn = void (*)(GLhandleARB, GLsizei, const GLcharARB **, const GLint *);
using handle_fn = void (*)(GLhandleARB);
using pair_fn = void (*)(GLhandleARB, GLhandleARB);
using parameter_iv_fn = void (*)(GLhandleARB, GLenum, GLint *);
using info_log_fn = void (*)(GLhandleARB, GLsizei, GLsizei *, GLcharARB *);
using delete_fn = void (*)(GLuint);
using ktx_new_fn = GLuint (*)(GLenum);
using ktx_delete_fn = void (*)(GLuint);
using ktx_read_fn = void (*)(GLuint, GLint, GLint, GLsizei, GLsizei);
using ktx_draw_fn = void (*)(GLuint, GLint, GLint, GLsizei, GLsizei, GLint, GLint);
using active_texture_fn = void (*)(GLenum);

// The capabilities keep entry points as untyped procedures. The type given here must match the
// real signature, since the cast hides any mismatch from the compiler.
template <typename F>
F entry(tt_gl_proc proc)
{
    return reinterpret_cast<F>(proc);
}

constexpr GLenum KTX_COLOR_BACK = 0x1;   // the back colour buffer region
constexpr GLenum KTX_COLOR_FRONT = 0x2;  // the front one
constexpr GLenum KTX_DEPTH = 0x4;        // the depth region

// A rectangle sampler takes coordinates in texels, so this form is drawn with a scale of 1. The
// depth value arrives in the red component and is written as the fragment's depth.
const char *const kRectangleDepthCopy = "uniform sampler2DRect depth_sampler; \n"
                                        "void main(){ \n"
                                        "\tvec4 tmp = texture2DRect( depth_sampler, gl_TexCoord[0].xy ); \n"
                                        "\tgl_FragDepth = tmp.r; \n"
                                        "} \n";
// A 2D sampler takes coordinates from 0 to 1, so this form needs the quad's coordinates divided by
// the texture's side.
const char *const kPlainDepthCopy = "uniform sampler2D depth_sampler; \n"
                                    "void main(){ \n"
                                    "\tvec4 tmp = texture2D( depth_sampler, gl_TexCoord[0].xy ); \n"
                                    "\tgl_FragDepth = tmp.r; \n"
                                    "} \n";

bool g_fail_rectangle_copy = false;  // test switch: the rectangle form's compile reports a log

int32_t width_of(const int32_t r[4])
{
    // Both ends are inclusive: 10 to 19 is 10 pixels. An inverted pair gives zero or less, so
    // callers check the order before using the result as a size.
    return r[1] - r[0] + 1;
}

int32_t height_of(const int32_t r[4])
{
    return r[3] - r[2] + 1;
}

/* The rectangle asked for, or the window's; false when it is empty or
 * inverted. */
bool region_rectangle(const tt_net_rendition *rendition, const tt_pixel_rectangle *area, int32_t out[4])
{
    if (area) {
        // The output order is x low, x high, y low, y high, which differs from the usual left,
        // bottom, right, top.
        out[0] = area->left;
        out[1] = area->right;
        out[2] = area->bottom;
        out[3] = area->top;
    } else if (rendition->transform) {
        std::copy(rendition->transform->pixel_rectangle, rendition->transform->pixel_rectangle + 4, out);
    } else {
        return false;
    }
    return out[1] >= out[0] && out[3] >= out[2];
}

/* The smallest power of two at least 2048 covering both sides. */
int32_t power_of_two_size(int32_t width, int32_t height)
{
    int32_t size = 2048;
    while (size < width || size < height) {
        // The largest size returned is 2^30. Doubling that would overflow 32 bits, so a larger
        // side yields 0, which the caller takes as a refusal.
        if (size > (1 << 29))
            return 0;
        // A 3000 by 500 rectangle goes from 2048 to 4096 and stops there; a 640 by 480 one stays
        // at 2048.
        size *= 2;
    }
    return size;
}

bool shader_method(const tt_opengl_data *gl, int32_t method)
{
    // Both texture methods need shader objects because the depth part is put back by a fragment
    // program. The texture size is not looked at here; ensure_region_textures decides that later.
    return (method == OPENGL_REGION_SAVE_SHADER || method == OPENGL_REGION_SAVE_TEXTURE_2D) &&
           gl->caps.shader_objects;
}

/* The colour and depth textures of methods 2 and 3, made once per display
 * and grown (never shrunk) when a larger rectangle is asked for. False
 * when the size is beyond what the card takes. */
bool ensure_region_textures(tt_opengl_data *gl, int32_t method, int32_t width, int32_t height)
{
    const bool rectangle = method == OPENGL_REGION_SAVE_SHADER;
    const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    int32_t want_width = width, want_height = height;
    if (!rectangle) {
        want_width = want_height = power_of_two_size(width, height);
        if (!want_width)
            return false;
    }
    // The kept pair serves any rectangle that fits inside it, as long as it was made for the same
    // method. Both textures are made together, so testing the colour name covers the depth one
    // too.
    if (gl->region_texture_method == method && gl->region_colour_texture && gl->region_texture_width >= want_width &&
        gl->region_texture_height >= want_height)
        return true;
    GLint limit = 0;
    glGetIntegerv(rectangle ? GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB : GL_MAX_TEXTURE_SIZE, &limit);
    // The old sides are merged in before the release below resets them. With 800 by 600 kept and
    // 640 by 700 asked for, the new pair is 800 by 700, so neither side shrinks.
    want_width = std::max(want_width, gl->region_texture_method == method ? gl->region_texture_width : 0);
    want_height = std::max(want_height, gl->region_texture_method == method ? gl->region_texture_height : 0);
    // Refusing before the release leaves the existing pair and its contents untouched.
    if (want_width > limit || want_height > limit)
        return false;
    opengl_release_region_textures(gl);
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    // This group covers the texture bindings and the active unit, so the caller's bindings come
    // back at the pop.
    glPushAttrib(GL_TEXTURE_BIT);
    if (gl->caps.active_texture)
        entry<active_texture_fn>(gl->caps.active_texture)(GL_TEXTURE0_ARB);
    glBindTexture(target, names[0]);
    // Pixels and texels match one to one, so no filtering is wanted. For a 2D texture the default
    // minifying filter also expects mipmaps, and without them the texture would be incomplete.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A null pointer reserves storage with undefined contents; a save has to fill it before a
    // restore can show anything useful.
    glTexImage2D(target, 0, GL_RGBA8, want_width, want_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(target, names[1]);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The internal format follows the depth of the frame buffer, 16 bits or otherwise 24, so that
    // copied depth values keep their precision.
    glTexImage2D(target, 0, gl->depth_bits == 16 ? GL_DEPTH_COMPONENT16_ARB : GL_DEPTH_COMPONENT24_ARB, want_width,
                 want_height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glPopAttrib();
    gl->region_colour_texture = names[0];
    gl->region_depth_texture = names[1];
    gl->region_texture_width = want_width;
    gl->region_texture_height = want_height;
    gl->region_texture_method = method;
    // The side of the square 2D texture, from which the restore derives its coordinate scale.
    // Rectangle textures are addressed in texels and keep 0 here.
    gl->region_power_of_two = rectangle ? 0 : want_width;
    return true;
}

/* Compiles one depth-copy text into a fresh program and shader; false when
 * the compile fails or leaves a log. */
bool compile_depth_copy(tt_opengl_data *gl, const char *text, bool forced_failure)
{
    const tt_opengl_capabilities &caps = gl->caps;
    const GLhandleARB program = entry<create_program_fn>(caps.create_program_object)();
    const GLhandleARB shader = entry<create_object_fn>(caps.create_shader_object)(GL_FRAGMENT_SHADER_ARB);
    // Both names are stored before the outcome is known, so that after a failure the caller can
    // release them through delete_depth_copy.
    gl->depth_write_program = program;
    gl->depth_write_shader = shader;
    // A null length array tells GL that the text ends at its terminating zero.
    entry<shader_source_fn>(caps.shader_source)(shader, 1, &text, nullptr);
    entry<handle_fn>(caps.compile_shader)(shader);
    GLint compiled = 0;
    entry<parameter_iv_fn>(caps.get_object_parameter_iv)(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    char log[4096];
    GLsizei length = 0;
    entry<info_log_fn>(caps.get_info_log)(shader, static_cast<GLsizei>(sizeof log), &length, log);
    // The last index is kept for the terminator: the 4096-byte log holds at most 4095 characters,
    // and a missing or odd length cannot index outside it.
    length = std::clamp<GLsizei>(length, 0, static_cast<GLsizei>(sizeof log) - 1);
    log[length] = '\0';
    // The forced text is added only to an empty log, so a real message from the driver is kept.
    if (forced_failure && !log[0])
        std::strcpy(log, "0:1(1): error: test failure");
    // Any log text counts as failure, even a mere warning beside a successful compile. For the
    // rectangle form this means falling back to the 2D form.
    return compiled && !log[0];
}

void delete_depth_copy(tt_opengl_data *gl)
{
    const tt_opengl_capabilities &caps = gl->caps;
    // Nothing is done when no program exists, and the names are zeroed afterwards, so the call may
    // be repeated freely.
    if (gl->depth_write_program) {
        entry<pair_fn>(caps.detach_object)(gl->depth_write_program, gl->depth_write_shader);
        entry<delete_fn>(caps.delete_shader)(gl->depth_write_shader);
        entry<delete_fn>(caps.delete_program)(gl->depth_write_program);
    }
    gl->depth_write_program = gl->depth_write_shader = 0;
}

tt_window_image *new_record(int32_t method, const int32_t rectangle[4], bool depth)
{
    // Zeroed memory matters: free_record and the restores take a null block, name or buffer region
    // to mean that there is nothing to use.
    auto *record = static_cast<tt_window_image *>(pool_alloc_zeroed(sizeof(tt_window_image)));
    record->method = method;
    std::copy(rectangle, rectangle + 4, record->rectangle);
    record->depth = depth ? 1 : 0;
    return record;
}

/* Method 6's block: width x height x 4 bytes, formed in 64 bits; null
 * when the pool cannot give it. */
tt_window_image *new_memory_record(const int32_t rectangle[4], bool depth)
{
    // Four bytes a pixel fit depth floats exactly and also cover RGB rows padded to a multiple of
    // 4. A row of 3 pixels takes 9 bytes, padded to 12, which is 3 x 4; a row of 5 takes 16 of its
    // 20.
    const size_t size = static_cast<size_t>(width_of(rectangle)) * static_cast<size_t>(height_of(rectangle)) * 4u;
    // The block is requested before the record, so a refusal leaves nothing to undo.
    void *memory = pool_alloc_may_fail(size);
    if (!memory)
        return nullptr;
    tt_window_image *record = new_record(OPENGL_REGION_SAVE_DRAW_PIXELS, rectangle, depth);
    record->memory = memory;
    record->size = size;
    return record;
}

void free_record(tt_opengl_data *gl, tt_window_image *record)
{
    if (!record)
        return;
    // What is released depends on who owns it. The texture methods fall to the default case
    // because their textures are shared by the display's records and outlive this one.
    switch (record->method) {
    case OPENGL_REGION_SAVE_KTX:
        // The display data may be gone by now; the region is then left alone and the record itself
        // is still freed.
        if (gl && gl->caps.ktx_delete && record->name)
            entry<ktx_delete_fn>(gl->caps.ktx_delete)(record->name);
        break;
    case OPENGL_REGION_SAVE_WGL:
        if (record->buffer_region)
            platform::gl::delete_buffer_region(record->buffer_region);
        break;
    case OPENGL_REGION_SAVE_DRAW_PIXELS:
        if (record->memory)
            pool_free(record->size, record->memory);
        break;
    default:
        break;
    }
    pool_free(sizeof(tt_window_image), record);
}

/* The draw buffer of the rendition's buffer setting. */
GLenum draw_buffer_of(const tt_opengl_data *gl)
{
    // The same choice serves as the read buffer in a save and the draw buffer in a restore, so
    // pixels return to the buffer they came from.
    return gl->double_buffered ? GL_BACK : GL_FRONT;
}

/* The parts of a saved rectangle a restore asks for: the asked rectangle
 * clipped to the saved one. False when nothing is left. */
bool restore_part(const tt_window_image *record, const tt_pixel_rectangle *area, int32_t out[4])
{
    std::copy(record->rectangle, record->rectangle + 4, out);
    if (area) {
        // With x 0 to 99 saved and 50 to 149 asked for, 50 to 99 remains. An area wholly outside
        // gives a low end above its high end and so fails the final test.
        out[0] = std::max(out[0], area->left);
        out[1] = std::min(out[1], area->right);
        out[2] = std::max(out[2], area->bottom);
        out[3] = std::min(out[3], area->top);
    }
    return out[1] >= out[0] && out[3] >= out[2];
}

void save_textures(tt_opengl_data *gl, const int32_t r[4], tt_window_image *colour, tt_window_image *depth)
{
    // The target follows the method the kept textures were made for, because a texture name cannot
    // be bound to a different target later.
    const GLenum target = gl->region_texture_method == OPENGL_REGION_SAVE_SHADER ? GL_TEXTURE_RECTANGLE_ARB
                                                                                 : GL_TEXTURE_2D;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r[0], r[2], width_of(r), height_of(r));
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    if (gl->caps.active_texture) {
        // Counting down ends with unit 0 active, which is the unit the binds below must reach.
        for (int32_t unit = gl->caps.texture_units - 1; unit >= 0; --unit) {
            entry<active_texture_fn>(gl->caps.active_texture)(GL_TEXTURE0_ARB + unit);
            if (unit > 0)
                glDisable(GL_TEXTURE_2D);
        }
    }
    // glCopyTexSubImage2D takes its colour from the read buffer, so this must be set before the
    // copies.
    glReadBuffer(draw_buffer_of(gl));
    // The texture holds the rectangle from its origin.
    if (colour) {
        glBindTexture(target, gl->region_colour_texture);
        // The low corner of the rectangle lands on texel 0,0 wherever it lies in the window;
        // textured_quad relies on this when it subtracts the saved corner.
        glCopyTexSubImage2D(target, 0, 0, 0, r[0], r[2], width_of(r), height_of(r));
    }
    if (depth) {
        glBindTexture(target, gl->region_depth_texture);
        glCopyTexSubImage2D(target, 0, 0, 0, r[0], r[2], width_of(r), height_of(r));
    }
    glPopAttrib();
}

void save_memory(tt_opengl_data *gl, const int32_t r[4], tt_window_image *colour, tt_window_image *depth)
{
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // The pixel mode group contains the read buffer, which is changed below; the pack settings are
    // client state and need the separate push above.
    glPushAttrib(GL_PIXEL_MODE_BIT);
    // Rows are padded to multiples of 4 bytes with no extra row length. restore_memory computes
    // its row stride on this basis, so the two must change together.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(draw_buffer_of(gl));
    if (colour && colour->memory)
        glReadPixels(r[0], r[2], width_of(r), height_of(r), GL_RGB, GL_UNSIGNED_BYTE, colour->memory);
    if (depth && depth->memory)
        glReadPixels(r[0], r[2], width_of(r), height_of(r), GL_DEPTH_COMPONENT, GL_FLOAT, depth->memory);
    glPopAttrib();
    glPopClientAttrib();
}

/* Pixel space over the whole frame buffer: one unit a pixel. */
void pixel_space(tt_opengl_data *gl)
{
    // A window with no size yet is treated as one pixel, which keeps the projection from having
    // zero extent.
    const int32_t width = gl->window_width < 1 ? 1 : gl->window_width;
    const int32_t height = gl->window_height < 1 ? 1 : gl->window_height;
    glViewport(0, 0, width, height);
    // Texture coordinates are multiplied by the texture matrix, so a matrix left by the caller
    // would shift the picture. The push acts on the active unit's own stack.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const int32_t space[4] = {0, width, 0, height};
    load_pixel_projection(space, 1.0f);
}

void end_pixel_space()
{
    // This has to run before the attributes are popped: the texture stack popped here belongs to
    // the active unit, and the attribute pop may switch units. That pop also brings back the
    // caller's matrix mode.
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

/* The quad over `part` textured from the saved rectangle `saved`. */
void textured_quad(const int32_t part[4], const int32_t saved[4], float scale)
{
    // Coordinates count from the saved low corner, and the upper ends add 1 because they are
    // inclusive. With x 100 to 199 saved and 150 to 199 restored, s runs from 50 to 100 in texels,
    // or from 50/2048 to 100/2048 for a 2048 texture.
    const float s0 = static_cast<float>(part[0] - saved[0]) * scale;
    const float s1 = static_cast<float>(part[1] + 1 - saved[0]) * scale;
    const float t0 = static_cast<float>(part[2] - saved[2]) * scale;
    const float t1 = static_cast<float>(part[3] + 1 - saved[2]) * scale;
    const float x0 = static_cast<float>(part[0]), x1 = static_cast<float>(part[1] + 1);
    const float y0 = static_cast<float>(part[2]), y1 = static_cast<float>(part[3] + 1);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex3f(x0, y0, 0.0f);
    glTexCoord2f(s1, t0);
    glVertex3f(x1, y0, 0.0f);
    glTexCoord2f(s1, t1);
    glVertex3f(x1, y1, 0.0f);
    glTexCoord2f(s0, t1);
    glVertex3f(x0, y1, 0.0f);
    glEnd();
}

void restore_textures(tt_opengl_data *gl, const tt_pixel_rectangle *area, tt_window_image *colour,
                      tt_window_image *depth)
{
    const bool rectangle = gl->region_texture_method == OPENGL_REGION_SAVE_SHADER;
    const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    // Turns texel counts into the range each target expects: unchanged for a rectangle texture,
    // divided by the side for a 2D one.
    const float scale = rectangle ? 1.0f : 1.0f / static_cast<float>(gl->region_power_of_two);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Unit 0 only, selected before its texture matrix is pushed.
    if (gl->caps.active_texture) {
        for (int32_t unit = gl->caps.texture_units - 1; unit > 0; --unit) {
            entry<active_texture_fn>(gl->caps.active_texture)(GL_TEXTURE0_ARB + unit);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        }
        entry<active_texture_fn>(gl->caps.active_texture)(GL_TEXTURE0_ARB);
    }
    pixel_space(gl);
    glDisable(GL_SCISSOR_TEST);
    // GL writes depth only while the depth test is enabled, so the test stays on with a comparison
    // that always passes; the depth mask then decides whether a pass writes depth.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_ALPHA_TEST);
    // A clip plane left enabled by the caller would cut pieces out of the quad.
    for (int32_t plane = 0; plane < gl->largest_clip_planes && plane < 6; ++plane)
        glDisable(GL_CLIP_PLANE0 + plane);
    // Generated coordinates would replace the ones textured_quad supplies.
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    // When both targets are enabled on a unit the rectangle one takes precedence, so the unwanted
    // target is switched off explicitly.
    glDisable(rectangle ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB);
    glEnable(target);
    // The texel replaces the fragment colour outright, so the current colour and the caller's
    // environment mode have no effect.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDrawBuffer(draw_buffer_of(gl));
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    int32_t part[4];
    if (colour && restore_part(colour, area, part)) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The quad lies at a constant depth; without this mask it would overwrite the depth buffer
        // while putting the colours back.
        glDepthMask(GL_FALSE);
        glBindTexture(target, gl->region_colour_texture);
        textured_quad(part, colour->rectangle, scale);
    }
    // Depth can be put back only through the program. The colour mask below keeps this second quad
    // from painting over the picture.
    if (depth && gl->depth_write_program && restore_part(depth, area, part)) {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_TRUE);
        glBindTexture(target, gl->region_depth_texture);
        // The depth texture is read as a plain value, not compared.
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE_ARB, GL_NONE);
        entry<handle_fn>(gl->caps.use_program_object)(gl->depth_write_program);
        textured_quad(part, depth->rectangle, scale);
        // The program in use is not among the states glPushAttrib saves, so it is switched off by
        // hand; 0 returns to fixed-function drawing.
        entry<handle_fn>(gl->caps.use_program_object)(0);
    }
    end_pixel_space();
    glPopAttrib();
}

void restore_memory(tt_opengl_data *gl, const tt_pixel_rectangle *area, tt_window_image *colour,
                    tt_window_image *depth)
{
    const bool row_length = driver_config_bit(gl->config, XBIT_BAD_PIXEL_STORE);
    const bool depth_off = driver_config_bit(gl->config, XBIT_RESTORE_REGION_ZBUFFER_OFF);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    pixel_space(gl);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    // The caller's zoom would stretch or mirror the block drawn by glDrawPixels.
    glPixelZoom(1.0f, 1.0f);
    glDrawBuffer(draw_buffer_of(gl));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    int32_t part[4];
    auto draw = [&](tt_window_image *record, GLenum format, GLenum type, size_t pixel_bytes) {
        if (!record || !record->memory || !restore_part(record, area, part))
            return;
        const int32_t saved_width = width_of(record->rectangle);
        // The stride of a saved row, rounded up to 4 bytes as save_memory packed it: 10 RGB pixels
        // take 30 bytes, stored as 32.
        const size_t row = (static_cast<size_t>(saved_width) * pixel_bytes + 3u) & ~size_t(3);
        const size_t skip_rows = static_cast<size_t>(part[2] - record->rectangle[2]);
        const size_t skip_pixels = static_cast<size_t>(part[0] - record->rectangle[0]);
        glRasterPos2i(part[0], part[2]);
        // Rows are stepped at the saved width even when a narrower part is drawn, otherwise each
        // following row would start at the wrong pixel.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, saved_width);
        const uint8_t *data = static_cast<const uint8_t *>(record->memory);
        if (row_length) {
            // GL is told to skip to the part itself, with the pointer left at the start of the
            // block. The other branch reaches the same pixel by moving the pointer.
            glPixelStorei(GL_UNPACK_SKIP_ROWS, static_cast<GLint>(skip_rows));
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, static_cast<GLint>(skip_pixels));
        } else {
            // For RGB saved from x 10 to 19 and y 20 up, a part starting at 12, 25 skips 5 rows of
            // 32 bytes and 2 pixels of 3 bytes, 166 bytes in all.
            data += skip_rows * row + skip_pixels * pixel_bytes;
        }
        glDrawPixels(width_of(part), height_of(part), format, type, data);
    };
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // With the test off the colour pixels are neither rejected by the depth buffer nor written to
    // it.
    glDisable(GL_DEPTH_TEST);
    draw(colour, GL_RGB, GL_UNSIGNED_BYTE, 3);
    if (depth) {
        // glDrawPixels with depth data still produces fragments with the current raster colour, so
        // colour writes are masked off.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_TRUE);
        if (depth_off) {
            glDisable(GL_DEPTH_TEST);
        } else {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_ALWAYS);
        }
        draw(depth, GL_DEPTH_COMPONENT, GL_FLOAT, 4);
    }
    end_pixel_space();
    glPopAttrib();
    glPopClientAttrib();
}

void restore_ktx(tt_opengl_data *gl, const tt_pixel_rectangle *area, tt_window_image *record)
{
    int32_t part[4];
    if (!record || !record->name || !restore_part(record, area, part))
        return;
    // These two groups hold the viewport and the draw buffer, which are the states changed below.
    glPushAttrib(GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, gl->window_width, gl->window_height);
    glDrawBuffer(draw_buffer_of(gl));
    entry<ktx_draw_fn>(gl->caps.ktx_draw)(record->name, part[0], part[2], width_of(part), height_of(part),
                                          part[0] - record->rectangle[0], part[2] - record->rectangle[2]);
    glPopAttrib();
}

void restore_buffer_region(tt_opengl_data *gl, const tt_pixel_rectangle *area, tt_window_image *record)
{
    int32_t part[4];
    if (!record || !record->buffer_region || !restore_part(record, area, part))
        return;
    glPushAttrib(GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, gl->window_width, gl->window_height);
    glDrawBuffer(draw_buffer_of(gl));
    // The last two arguments give the part's offset inside the saved rectangle: saved from x 100
    // and restored from x 150, the offset is 50.
    platform::gl::restore_buffer_region(record->buffer_region, part[0], part[2], width_of(part), height_of(part),
                                        part[0] - record->rectangle[0], part[2] - record->rectangle[2]);
    glPopAttrib();
}

/* The method of record `colour` or, without it, of `depth`. */
int32_t method_of(const tt_window_image *colour, const tt_window_image *depth)
{
    return colour ? colour->method : depth ? depth->method : OPENGL_REGION_SAVE_NONE;
}

} // namespace

void opengl_set_failing_rectangle_depth_copy(bool failing)
{
    g_fail_rectangle_copy = failing;
}

int32_t opengl_choose_region_method(tt_opengl_data *gl, bool colour, int32_t width)
{
    if (!gl)
        return OPENGL_REGION_SAVE_NONE;
    // The search only moves upwards and changes nothing in the display data. Starting at 2 without
    // shader objects it passes 2 and 3, tries 4, steps over 5 and ends at 6; a preferred method of
    // none ends it at once.
    for (int32_t m = gl->region_save_method; m != OPENGL_REGION_SAVE_NONE && m <= OPENGL_REGION_SAVE_DRAW_PIXELS;
         ++m) {
        switch (m) {
        case OPENGL_REGION_SAVE_KTX:
            // Buffer regions are offered only when colour is wanted; a request for depth alone
            // moves on to a later method.
            if (gl->caps.ktx_buffer_region && colour)
                return m;
            break;
        case OPENGL_REGION_SAVE_SHADER:
        case OPENGL_REGION_SAVE_TEXTURE_2D:
            if (shader_method(gl, m))
                return m;
            break;
        case OPENGL_REGION_SAVE_WGL:
            // Under the width limit 1023 pixels are still accepted and 1024 are refused, which
            // sends the search on to memory blocks.
            if (gl->caps.wgl_buffer_region && colour &&
                !(driver_config_bit(gl->config, XBIT_WGL_ARB_BUFFER_1024_LIMIT) && width > 1023))
                return m;
            break;
        case OPENGL_REGION_SAVE_DRAW_PIXELS:
            // Memory blocks are the last resort and need the configuration's consent; without it
            // no method is found and no record is made.
            if (driver_config_bit(gl->config, XBIT_ALLOW_DRAWPIXEL_RESTORE))
                return m;
            break;
        default:  // 5 names no method
            break;
        }
    }
    return OPENGL_REGION_SAVE_NONE;
}

// Returns the method whose program form was built, which the caller must store as the preferred
// one: the textures have to match the sampler type of the program.
int32_t build_depth_copy_program(tt_opengl_data *gl)
{
    if (!gl || !gl->caps.shader_objects)
        return OPENGL_REGION_SAVE_NONE;
    // Any earlier program is released first, so a rebuild does not leak its objects.
    delete_depth_copy(gl);
    int32_t result = OPENGL_REGION_SAVE_SHADER;
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    // Without rectangle textures the first text is not compiled at all and the 2D form is used
    // directly.
    const bool rectangle_ok = gl->caps.texture_rectangle &&
                              compile_depth_copy(gl, kRectangleDepthCopy, g_fail_rectangle_copy);
    glPopAttrib();
    if (!rectangle_ok) {
        delete_depth_copy(gl);
        compile_depth_copy(gl, kPlainDepthCopy, false);
        result = OPENGL_REGION_SAVE_TEXTURE_2D;
    }
    // Attaching and linking are common to both forms, since either way the display data now names
    // the shader and program to use.
    entry<pair_fn>(gl->caps.attach_object)(gl->depth_write_program, gl->depth_write_shader);
    entry<handle_fn>(gl->caps.link_program)(gl->depth_write_program);
    // The sampler reads texture unit 0, its default.
    return result;
}

void opengl_release_region_textures(tt_opengl_data *gl)
{
    if (!gl)
        return;
    for (uint32_t *name : {&gl->region_colour_texture, &gl->region_depth_texture}) {
        if (*name) {
            const GLuint texture = *name;
            glDeleteTextures(1, &texture);
        }
        *name = 0;
    }
    // Clearing the sizes and the method along with the names makes the next ensure_region_textures
    // build a new pair rather than trust stale sizes.
    gl->region_texture_width = gl->region_texture_height = 0;
    gl->region_power_of_two = 0;
    gl->region_texture_method = OPENGL_REGION_SAVE_NONE;
}

void create_frame_buffer_regions(tt_net_rendition *rendition, const tt_pixel_rectangle *area,
                                 tt_window_image **colour, tt_window_image **depth)
{
    // The outputs are cleared before any check, so each early return leaves the caller with null
    // instead of an old pointer.
    if (colour)
        *colour = nullptr;
    if (depth)
        *depth = nullptr;
    tt_opengl_data *gl = opengl_data(rendition);
    int32_t r[4];
    if (!gl || (!colour && !depth) || !region_rectangle(rendition, area, r))
        return;
    int32_t method = opengl_choose_region_method(gl, colour != nullptr, width_of(r));
    if (method == OPENGL_REGION_SAVE_SHADER || method == OPENGL_REGION_SAVE_TEXTURE_2D) {
        // The program is built at the first texture request. The outcome replaces the preferred
        // method, so later requests start from the form that worked.
        if (!gl->depth_write_program) {
            method = build_depth_copy_program(gl);
            gl->region_save_method = method;
        } else {
            // With a program already built, the preferred method tells which form it is: a search
            // that began lower or higher must not pick textures the program cannot sample.
            method = gl->region_save_method == OPENGL_REGION_SAVE_TEXTURE_2D ? OPENGL_REGION_SAVE_TEXTURE_2D
                                                                             : OPENGL_REGION_SAVE_SHADER;
        }
        // A rectangle too large for the card's textures falls back to memory blocks, subject to
        // the same configuration bit as in the search.
        if (!ensure_region_textures(gl, method, width_of(r), height_of(r)))
            method = OPENGL_REGION_SAVE_DRAW_PIXELS;
        if (method == OPENGL_REGION_SAVE_DRAW_PIXELS && !driver_config_bit(gl->config, XBIT_ALLOW_DRAWPIXEL_RESTORE))
            return;
    }
    switch (method) {
    case OPENGL_REGION_SAVE_KTX:
        if (colour) {
            *colour = new_record(method, r, false);
            (*colour)->name = entry<ktx_new_fn>(gl->caps.ktx_new)(gl->double_buffered ? KTX_COLOR_BACK : KTX_COLOR_FRONT);
        }
        if (depth) {
            *depth = new_record(method, r, true);
            (*depth)->name = entry<ktx_new_fn>(gl->caps.ktx_new)(KTX_DEPTH);
        }
        break;
    case OPENGL_REGION_SAVE_SHADER:
    case OPENGL_REGION_SAVE_TEXTURE_2D: {
        // Four bytes a texel over the kept textures, which may be larger than the rectangle asked
        // for.
        const size_t bytes = static_cast<size_t>(gl->region_texture_width) *
                             static_cast<size_t>(gl->region_texture_height) * 4u;
        if (colour) {
            *colour = new_record(method, r, false);
            (*colour)->name = gl->region_colour_texture;
            (*colour)->size = bytes;
        }
        if (depth) {
            *depth = new_record(method, r, true);
            (*depth)->name = gl->region_depth_texture;
            (*depth)->size = bytes;
        }
        break;
    }
    case OPENGL_REGION_SAVE_DRAW_PIXELS:
        // The two blocks are requested independently, so one record can exist while the other is
        // null when the pool runs short.
        if (colour)
            *colour = new_memory_record(r, false);
        if (depth)
            *depth = new_memory_record(r, true);
        break;
    case OPENGL_REGION_SAVE_WGL: {
        // One region for colour and depth, used as both records.
        uint32_t kinds = gl->double_buffered ? platform::gl::kRegionBackColor : platform::gl::kRegionFrontColor;
        if (depth)
            kinds |= platform::gl::kRegionDepth;
        const platform::Handle region = platform::gl::create_buffer_region(kinds);
        // When the binding gives no region both outputs stay null.
        if (!region)
            break;
        // Colour is certain to be wanted here, because the search offers this method only then.
        // Both outputs may point to this one record, so whoever frees them must release it once.
        tt_window_image *record = new_record(method, r, false);
        record->buffer_region = region;
        *colour = record;
        if (depth)
            *depth = record;
        break;
    }
    default:  // no method
        break;
    }
}

void save_frame_buffer_regions(tt_net_rendition *rendition, const tt_pixel_rectangle *area,
                               tt_window_image *colour, tt_window_image *depth)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl || (!colour && !depth))
        return;
    // Records of different methods are handled one at a time. Each inner call has a single record,
    // so the recursion goes no deeper.
    if (colour && depth && colour->method != depth->method) {
        save_frame_buffer_regions(rendition, area, colour, nullptr);
        save_frame_buffer_regions(rendition, area, nullptr, depth);
        return;
    }
    // Without an area the records keep the rectangle they already have, from their creation or
    // from an earlier save.
    if (area) {
        const int32_t r[4] = {area->left, area->right, area->bottom, area->top};
        if (r[1] < r[0] || r[3] < r[2])
            return;
        for (tt_window_image *record : {colour, depth}) {
            if (!record)
                continue;
            // A memory block holds the rectangle it was made for; a larger
            // one would not fit.
            if (record->method == OPENGL_REGION_SAVE_DRAW_PIXELS &&
                static_cast<size_t>(width_of(r)) * static_cast<size_t>(height_of(r)) * 4u > record->size)
                return;
            // The new rectangle is recorded because the restore takes its clipping and offsets
            // from it; a stale one would put the pixels in the wrong place.
            std::copy(r, r + 4, record->rectangle);
        }
    }
    // One rectangle serves both records, the colour record's when there is one.
    const int32_t *r = colour ? colour->rectangle : depth->rectangle;
    glFlush();
    switch (method_of(colour, depth)) {
    case OPENGL_REGION_SAVE_KTX:
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glDrawBuffer(draw_buffer_of(gl));
        for (tt_window_image *record : {colour, depth})
            if (record && record->name)
                entry<ktx_read_fn>(gl->caps.ktx_read)(record->name, r[0], r[2], width_of(r), height_of(r));
        glPopAttrib();
        break;
    case OPENGL_REGION_SAVE_SHADER:
    case OPENGL_REGION_SAVE_TEXTURE_2D:
        // The area may be larger than the one the records were created for, so the textures are
        // checked again and grown if needed.
        if (!ensure_region_textures(gl, method_of(colour, depth), width_of(r), height_of(r)))
            return;
        save_textures(gl, r, colour, depth);
        break;
    case OPENGL_REGION_SAVE_WGL: {
        // A shared record is saved once; the region was created with the buffers it covers, so a
        // single call takes colour and depth together.
        tt_window_image *record = colour ? colour : depth;
        if (record->buffer_region)
            platform::gl::save_buffer_region(record->buffer_region, r[0], r[2], width_of(r), height_of(r));
        break;
    }
    case OPENGL_REGION_SAVE_DRAW_PIXELS:
        save_memory(gl, r, colour, depth);
        break;
    default:
        break;
    }
}

void restore_frame_buffer_regions(tt_net_rendition *rendition, const tt_pixel_rectangle *area,
                                  tt_window_image *colour, tt_window_image *depth)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl || (!colour && !depth))
        return;
    if (colour && depth && colour->method != depth->method) {
        restore_frame_buffer_regions(rendition, area, colour, nullptr);
        restore_frame_buffer_regions(rendition, area, nullptr, depth);
        return;
    }
    switch (method_of(colour, depth)) {
    case OPENGL_REGION_SAVE_KTX:
        // A missing record is passed on as null, which restore_ktx ignores.
        restore_ktx(gl, area, colour);
        restore_ktx(gl, area, depth);
        break;
    case OPENGL_REGION_SAVE_SHADER:
    case OPENGL_REGION_SAVE_TEXTURE_2D:
        if (gl->region_colour_texture)
            restore_textures(gl, area, colour, depth);
        break;
    case OPENGL_REGION_SAVE_WGL:
        // When both arguments are the same shared record, one call puts back everything it holds;
        // a second would only repeat it.
        restore_buffer_region(gl, area, colour ? colour : depth);
        break;
    case OPENGL_REGION_SAVE_DRAW_PIXELS:
        restore_memory(gl, area, colour, depth);
        break;
    default:
        break;
    }
}

void free_frame_buffer_regions(tt_net_rendition *rendition, tt_window_image *colour, tt_window_image *depth)
{
    tt_opengl_data *gl = opengl_data(rendition);
    // The kept textures of methods 2 and 3 stay with the display, which
    // frees them when it stops; only the records go here.
    free_record(gl, colour);
    // With method 4 both pointers can name one record, and freeing it twice would corrupt the
    // pool.
    if (depth != colour)
        free_record(gl, depth);
}

int32_t opengl_region_method(const tt_window_image *record)
{
    // A null record is a valid question and answers with no method.
    return record ? record->method : OPENGL_REGION_SAVE_NONE;
}

void opengl_install_region_actions(tt_driver_actions *actions)
{
    // The core reaches regions through these four entries: create makes the storage, save fills
    // it, restore may then run any number of times, and free ends the records.
    actions->create_window_image = create_frame_buffer_regions;
    actions->save_window_image = save_frame_buffer_regions;
    actions->restore_window_image = restore_frame_buffer_regions;
    actions->free_window_image = free_frame_buffer_regions;
}
