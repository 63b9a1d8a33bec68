/*
 * opengl_depth_peel.cpp - transparent items drawn layer by layer: each
 * layer keeps, through a shadow comparison against the previous layer's
 * depth, only the fragments behind it; the layers are then laid over the
 * picture from the farthest to the nearest.
 *
 * The layers are drawn with blending off (each layer holds the colour and
 * opacity of one surface), a stencil count limits each layer to the pixels
 * that still have a surface left, and an occlusion query ends the peeling
 * when a layer adds fewer samples than the minimum area. One layer is
 * drawn by the two-pass fallback instead: depth first without colour,
 * then colour.
 */
#include "opengl/opengl_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "update/display.h"
#include "update/deferred_items.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

namespace {

using gen_programs_fn = void (*)(GLsizei, GLuint *);
using delete_programs_fn = void (*)(GLsizei, const GLuint *);
using bind_program_fn = void (*)(GLenum, GLuint);
using program_string_fn = void (*)(GLenum, GLenum, GLsizei, const void *);
using env_parameter_fn = void (*)(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
using active_texture_fn = void (*)(GLenum);

// GL entry points are held as one generic pointer type, and the cast gives back the real
// signature. F must match the entry, since nothing checks it here.
template <typename F>
F entry(tt_gl_proc proc)
{
    return reinterpret_cast<F>(proc);
}

// Sizes the texture arrays in peel, so opengl_depth_peel caps the layer count at it. It also keeps
// the stencil reference i + 128 at 143 or less, within 8 bits.
constexpr int32_t kMostLayers = 16;

// The fragment's window position serves as texture coordinate and compared depth. With the
// GL_GREATER comparison the lookup gives 1 behind the previous layer and 0 elsewhere; taking off
// 0.5 makes the second case negative, and KIL drops it. The small step taken from z keeps a
// surface from passing against its own stored depth.
const char *const kPeelProgram = "!!ARBfp1.0\n"
                                 "\tOPTION ARB_fragment_program_shadow;\n"
                                 "\tATTRIB tex0 = fragment.texcoord[0]; \n"
                                 "\tTEMP R0;\n"
                                 "\tMOV R0, fragment.position;\n"
                                 "\tADD R0.z, R0.z, -0.00001;\n"
                                 "\tTEX R0.x, R0, texture[0], SHADOWRECT;\n"
                                 "\tADD R0.x, R0.x, -0.5;\n"
                                 "\tKIL R0.x;\n"
                                 "\tMOV result.color, fragment.color;\n"
                                 "\tEND\n";
// For a window that does not start at 0, 0: the texture does, so env[0] is taken off the position
// first. With a window at 100, 50, the fragment at 110.5, 60.5 reads texel position 10.5, 10.5.
const char *const kPeelProgramWithOffset = "!!ARBfp1.0\n"
                                           "\tOPTION ARB_fragment_program_shadow;\n"
                                           "\tPARAM offset = program.env[0];\n"
                                           "\tTEMP R0;\n"
                                           "\tMOV R0, fragment.position;\n"
                                           "\tADD R0, R0, -offset;\n"
                                           "\tADD R0.z, R0.z, -0.00001;\n"
                                           "\tTEX R0.x, R0, texture[0], SHADOWRECT;\n"
                                           "\tADD R0.x, R0.x, -0.5;\n"
                                           "\tKIL R0.x;\n"
                                           "\tMOV result.color, fragment.color;\n"
                                           "\tEND\n";

/* Draws every item of the list once, in order, with a clone of its
 * rendition marked as a replay; `depth_off` draws without writing depth. */
void draw_items(tt_deferred_draw_item *list, bool depth_off)
{
    // peel and draw_two_passes go over the same list several times, so each item must come out of
    // the loop exactly as it went in.
    for (tt_deferred_draw_item *item = list; item; item = item->next) {
        tt_net_rendition *own = item->rendition;
        if (!own || !own->display)
            continue;
        tt_net_rendition *replay = modify_options_rendition(clone_net_rendition(own));
        replay->options->further_word = RENDITION_YES;
        tt_deferred_draw_item *next = item->next;
        // Cut off from the rest, so that the call gets a list of one item and this loop alone
        // decides the order.
        item->next = nullptr;
        item->rendition = replay;
        draw_deferred_items(item, depth_off ? 1 : 0);
        // The item's own rendition and link go back before the clone is freed, so that the item
        // never points at freed memory.
        item->rendition = own;
        item->next = next;
        free_net_rendition(replay);
    }
}

// Changes GL's mask and the cached flag together, so the state cache stays true to GL.
void colour_writes(tt_opengl_data *gl, bool on)
{
    const GLboolean value = on ? GL_TRUE : GL_FALSE;
    glColorMask(value, value, value, value);
    gl->colour_writes = on ? 1 : 0;
}

/* Depth first without colour, then colour over the same depths. */
void draw_two_passes(tt_opengl_data *gl, tt_deferred_draw_item *list)
{
    // The second pass draws at depths the first has already stored, so it shows just where the
    // depth test lets equal depths through. The previous colour-write setting is put back at the
    // end.
    const int32_t kept = gl->colour_writes;
    colour_writes(gl, false);
    draw_items(list, false);
    colour_writes(gl, true);
    draw_items(list, false);
    colour_writes(gl, kept != 0);
}

/* A rendition's window in pixels (left, right, bottom, top), or null. */
const int32_t *pixel_window(const tt_net_rendition *rendition)
{
    if (!rendition)
        return nullptr;
    // A rendition's extent, when it has one, takes precedence over its transform's rectangle.
    if (rendition->extent)
        return rendition->extent->pixel_extents;
    return rendition->transform ? rendition->transform->pixel_rectangle : nullptr;
}

/* The pixel rectangle (x0, y0, width, height) the items' windows cover. */
bool peeling_window(const tt_net_rendition *rendition, const tt_deferred_draw_item *list, int32_t out[4])
{
    // Bounds are inclusive, so right = left - 1 means empty. Windows of 10 to 109 by 20 to 69 and
    // 50 to 149 by 0 to 39 join to 10 to 149 by 0 to 69, which comes out as 10, 0, 140, 70.
    int32_t r[4] = {0, -1, 0, -1};
    bool any = false;
    for (const tt_deferred_draw_item *item = list; item; item = item->next) {
        const int32_t *p = pixel_window(item->rendition);
        if (!p)
            continue;
        if (p[1] < p[0] || p[3] < p[2])
            continue;
        if (!any) {
            std::copy(p, p + 4, r);
            any = true;
        } else {
            r[0] = std::min(r[0], p[0]);
            r[1] = std::max(r[1], p[1]);
            r[2] = std::min(r[2], p[2]);
            r[3] = std::max(r[3], p[3]);
        }
    }
    // Without a usable item window, the window of the rendition that asked for the drawing is
    // taken, if it is not empty.
    if (!any && pixel_window(rendition)) {
        std::copy(pixel_window(rendition), pixel_window(rendition) + 4, r);
        any = r[1] >= r[0] && r[3] >= r[2];
    }
    if (!any)
        return false;
    out[0] = r[0];
    out[1] = r[2];
    out[2] = r[1] - r[0] + 1;
    out[3] = r[3] - r[2] + 1;
    return true;
}

// Allocates storage without contents; the copies from the frame buffer fill it later. The texture
// stays bound, and peel relies on that when it sets the comparison mode of the depth texture.
void new_rectangle_texture(GLuint name, GLenum internal, GLenum format, GLenum type, int32_t width, int32_t height)
{
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, static_cast<GLint>(internal), width, height, 0, format, type, nullptr);
}

/* A full-window quad of rectangle texture `name` (window-sized texels). */
void window_quad(GLuint name, int32_t width, int32_t height)
{
    // Rectangle textures are addressed in texels, not from 0 to 1, so the same numbers serve as
    // coordinates and positions. With the projection peel sets up, one texel lands on one pixel.
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(w, 0.0f);
    glVertex2f(w, 0.0f);
    glTexCoord2f(w, h);
    glVertex2f(w, h);
    glTexCoord2f(0.0f, h);
    glVertex2f(0.0f, h);
    glEnd();
}

bool has_query_actions(const tt_display *display)
{
    // The standard action does not count as a query, so with it peel draws its full number of
    // layers without an early end.
    const tt_driver_actions &own = display->own_actions;
    const tt_driver_actions &standard = standard_driver_actions();
    return own.begin_occlusion_query && own.end_occlusion_query && own.get_occlusion_query_result &&
           own.begin_occlusion_query != standard.begin_occlusion_query;
}

/* The layers, then their composition. False when the card refuses what
 * peeling needs (the caller draws the two passes instead). */
bool peel(tt_opengl_data *gl, tt_net_rendition *rendition, tt_deferred_draw_item *list, int32_t layers)
{
    tt_display *display = gl->display;
    int32_t window[4];
    if (!peeling_window(rendition, list, window))
        return false;
    const int32_t x0 = window[0], y0 = window[1], w = window[2], h = window[3];
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, &limit);
    if (w > limit || h > limit)
        return false;
    // A negative setting is a number of samples, a positive one a percentage of the window: 0.5 on
    // 200 x 100 pixels gives 100 samples, and -50 gives 50. Zero turns the counting off.
    const float area = display->depth_peeling_minimum_area;
    const double minimum = area < 0.0f ? -static_cast<double>(area)
                                       : static_cast<double>(w) * static_cast<double>(h) * area * 0.01;
    const bool counting = minimum > 0.0 && has_query_actions(display);

    // The fragment program of this window.
    const tt_opengl_capabilities &caps = gl->caps;
    GLuint program = 0;
    entry<gen_programs_fn>(caps.gen_programs)(1, &program);
    entry<bind_program_fn>(caps.bind_program)(GL_FRAGMENT_PROGRAM_ARB, program);
    const bool offset = x0 != 0 || y0 != 0;
    const char *text = offset ? kPeelProgramWithOffset : kPeelProgram;
    // Empties the error queue, so that the check after loading the program sees no errors left by
    // earlier calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    entry<program_string_fn>(caps.program_string)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                                                 static_cast<GLsizei>(std::strlen(text)), text);
    // A position of -1 means the program text was accepted. On refusal the program is unbound and
    // deleted here, before the viewport, stencil or buffers are touched, so the caller can still
    // draw the two passes.
    GLint error_position = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &error_position);
    if (glGetError() != GL_NO_ERROR || error_position != -1) {
        entry<bind_program_fn>(caps.bind_program)(GL_FRAGMENT_PROGRAM_ARB, 0);
        entry<delete_programs_fn>(caps.delete_programs)(1, &program);
        return false;
    }
    if (offset)
        entry<env_parameter_fn>(caps.program_env_parameter)(GL_FRAGMENT_PROGRAM_ARB, 0, static_cast<float>(x0),
                                                            static_cast<float>(y0), 0.0f, 0.0f);

    // Viewport, scissor and the textures: one depth texture, layers + 1
    // colour textures, the last holding the picture so far.
    glViewport(x0, y0, w, h);
    glScissor(x0, y0, w, h);
    glEnable(GL_SCISSOR_TEST);
    // GL's viewport and scissor were set directly, so the cached values are marked unknown and
    // cannot be mistaken for the current ones.
    for (int32_t &v : gl->viewport)
        v = OPENGL_UNKNOWN_INT;
    for (int32_t &v : gl->scissor)
        v = OPENGL_UNKNOWN_INT;
    if (caps.active_texture)
        entry<active_texture_fn>(caps.active_texture)(GL_TEXTURE0_ARB);
    gl->active_texture_unit = 0;
    GLuint depth_texture = 0;
    GLuint colour[kMostLayers + 1] = {};
    bool used[kMostLayers + 1] = {};
    glGenTextures(1, &depth_texture);
    glGenTextures(layers + 1, colour);
    new_rectangle_texture(depth_texture, gl->depth_bits == 16 ? GL_DEPTH_COMPONENT16_ARB : GL_DEPTH_COMPONENT24_ARB,
                          GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, w, h);
    // Acts on the depth texture, still bound from the call above. GL_GREATER makes a lookup give 1
    // where the fragment is farther than the stored depth.
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_COMPARE_FUNC_ARB, GL_GREATER);
    for (int32_t i = 0; i <= layers; ++i)
        new_rectangle_texture(colour[i], GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, w, h);
    glReadBuffer(gl->double_buffered ? GL_BACK : GL_FRONT);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, colour[layers]);
    // The layers are drawn into this same buffer and cleared between, so the picture so far must
    // be saved before the first clear.
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, x0, y0, w, h);
    used[layers] = true;

    // Stencil counting: how many surfaces each pixel has. The stencil is
    // shared meanwhile, so that the primitives' state keeps its test on.
    const int32_t kept_shared = gl->stencil_shared;
    gl->stencil_shared = 1;
    glEnable(GL_STENCIL_TEST);
    gl->stencil_test = 1;
    glStencilMask(0xFF);
    // Counting starts from 128: a pixel where three surfaces pass the depth test ends at 131.
    glClearStencil(128);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
    // Counts just the fragments that pass the depth test. This pass writes no depth, so the
    // surfaces do not hide one another, but whatever the depth buffer already holds still hides
    // those behind it.
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    colour_writes(gl, false);
    draw_items(list, true);
    // Freezes the counts, since each layer tests against them.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    colour_writes(gl, true);
    // An alpha of 0 makes pixels without a surface vanish when the layer is blended over the
    // picture.
    glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
    gl->clear_colour = OPENGL_UNKNOWN;

    // The layers, nearest first.
    int32_t drawn = 0;
    for (int32_t i = 0; i < layers; ++i) {
        glScissor(x0, y0, w, h);
        // glClear leaves the depth buffer alone while depth writes are off, so they are turned on
        // before the clear.
        glDepthMask(GL_TRUE);
        gl->depth_writes = 1;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Passes where i + 128 is less than the stencil value, so layer i reaches pixels that
        // counted more than i surfaces. With a count of 3, layers 0, 1 and 2 draw there and layer
        // 3 does not. As the clear has removed the picture's depth, this count is also what keeps
        // out surfaces behind it.
        glStencilFunc(GL_LESS, i + 128, 0xFF);
        int32_t query = 0;
        if (counting)
            query = display->own_actions.begin_occlusion_query(rendition, 0);
        draw_items(list, false);
        int32_t samples = 0;
        if (counting) {
            display->own_actions.end_occlusion_query(rendition);
            samples = display->own_actions.get_occlusion_query_result(rendition, query);
        }
        // Drawing the items may have chosen another texture unit, and the copies below must go to
        // unit 0.
        if (caps.active_texture)
            entry<active_texture_fn>(caps.active_texture)(GL_TEXTURE0_ARB);
        gl->active_texture_unit = 0;
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, colour[i]);
        glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, x0, y0, w, h);
        used[i] = true;
        ++drawn;
        // Keeps this layer's depth for the next one to compare with, so the last layer needs no
        // copy. It also leaves the depth texture bound again after the colour copy, as the program
        // needs.
        if (i != layers - 1) {
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, depth_texture);
            glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, x0, y0, w, h);
        }
        // The layer that falls below the minimum has already been copied, so it still takes part
        // in the composition.
        if (counting && static_cast<double>(samples) < minimum)
            break;
        // The first layer has no earlier depth to compare with, so the program is switched on only
        // after it.
        if (i == 0) {
            glEnable(GL_FRAGMENT_PROGRAM_ARB);
            glEnable(GL_TEXTURE_RECTANGLE_ARB);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, depth_texture);
        }
    }
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glDisable(GL_STENCIL_TEST);
    gl->stencil_test = 0;
    gl->stencil_shared = kept_shared;
    gl->peeled_layers = drawn;

    // The composition: the picture, then the layers from the farthest.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel of the window, which window_quad depends on.
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    for (int32_t plane = 0; plane < gl->largest_clip_planes && plane < 6; ++plane)
        glDisable(GL_CLIP_PLANE0 + plane);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    // The texture's colour and alpha are used as they are, without the current colour tinting
    // them.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The saved picture is laid down unblended, so its own alpha has no effect; blending starts
    // with the layers.
    glDisable(GL_BLEND);
    window_quad(colour[layers], w, h);
    glEnable(GL_BLEND);
    // After an early end the remaining textures were never filled, so used keeps their undefined
    // contents off the screen.
    for (int32_t i = layers - 1; i >= 0; --i)
        if (used[i])
            window_quad(colour[i], w, h);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();

    // GL back to what the state cache holds.
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    gl->clear_colour = 0xFFFFFFFFu;
    // The test was switched on whatever the cache said, so it goes off again if the cache has it
    // off.
    if (!gl->scissor_enabled)
        glDisable(GL_SCISSOR_TEST);
    glDeleteTextures(1, &depth_texture);
    glDeleteTextures(layers + 1, colour);
    entry<bind_program_fn>(caps.bind_program)(GL_FRAGMENT_PROGRAM_ARB, 0);
    entry<delete_programs_fn>(caps.delete_programs)(1, &program);
    return true;
}

} // namespace

// active_texture is not asked for here, because peel tests it at each use and stays on the current
// unit without it.
bool opengl_depth_peeling_usable(const tt_opengl_data *gl)
{
    const tt_opengl_capabilities &caps = gl->caps;
    return caps.vertex_program && caps.fragment_program && caps.fragment_program_shadow && caps.depth_texture &&
           caps.shadow && caps.texture_rectangle && caps.gen_programs && caps.program_string &&
           caps.program_env_parameter;
}

void opengl_depth_peel(tt_net_rendition *rendition)
{
    tt_opengl_data *gl = opengl_data(rendition);
    tt_display *display = rendition ? rendition->display : nullptr;
    if (!gl || !display || !display->depth_peeling_items)
        return;
    // More than kMostLayers would overrun the arrays in peel. With one layer or fewer, the two
    // passes are drawn.
    int32_t layers = display->depth_peeling_layers;
    if (layers > kMostLayers)
        layers = kMostLayers;
    // The list is taken off the display before drawing and belongs to this function from here on;
    // it is freed at the end whichever way it was drawn.
    tt_deferred_draw_item *list = display->depth_peeling_items;
    display->depth_peeling_items = nullptr;
    gl->depth_peeling_pass = 1;
    // Each layer holds one surface's own colour and opacity: no blending
    // while the items are drawn.
    const int32_t kept_shadow_pass = gl->shadow_map_pass;
    gl->shadow_map_pass = 1;
    bool peeled = false;
    if (layers > 1 && opengl_depth_peeling_usable(gl))
        peeled = peel(gl, rendition, list, layers);
    // Put back before the fallback, so that the two passes draw with the setting that was in force
    // before.
    gl->shadow_map_pass = kept_shadow_pass;
    if (!peeled) {
        gl->peeled_layers = 0;
        draw_two_passes(gl, list);
    }
    free_deferred_items(list);
    gl->depth_peeling_pass = 0;
}
