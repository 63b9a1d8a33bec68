/*
 * opengl_data.cpp - the life of tt_opengl_data around a rendering
 * context: reset before the context is made current, GL set to the
 * driver's defaults once it is, the forgetting of cached state at every
 * update, the buffer limits, and the release of the display's GL objects.
 */
#include "opengl/opengl_internal.h"
#include "opengl/opengl_strip_emitters.h"
#include "opengl/opengl_textures.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "database/driver_configs.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/halftone_patterns.h"

namespace {

// Placeholders for table entries, so that a call through gl->functions before anything else is
// installed reaches a function and not a null pointer. The index colour one drops its argument,
// the two texture ones answer 0.
void no_index_colour(tt_opengl_data *, uint32_t) {}

int32_t no_texture(tt_opengl_data *, tt_net_rendition *, void *, int32_t, int32_t)
{
    return 0;
}

int32_t no_interpolation_texture(tt_opengl_data *, tt_net_rendition *)
{
    return 0;
}

void install_state_functions(tt_opengl_data *gl)
{
    tt_opengl_state_functions &f = gl->functions;
    f.set_3d_state = opengl_set_3d_state;
    f.set_dc_state = opengl_set_dc_state;
    f.lights_off = opengl_lights_off;
    f.load_lights = opengl_load_lights;
    f.set_culling = opengl_set_culling;
    f.set_line_state = opengl_set_line_state;
    f.set_material = opengl_set_material;
    f.set_texture_material = opengl_set_texture_material;
    f.set_index_colour = no_index_colour;
    f.load_texture = no_texture;
    f.set_interpolation_texture = no_interpolation_texture;
    // Runs after the placeholders are stored, so any entry it installs stands. Called earlier, its
    // entries would be overwritten by the assignments above.
    install_opengl_texture_functions(gl);  // the texture cache
}

/* Stipples 1 to 17 from the display's 16 x 16 fill patterns: each row
 * repeated side by side, the 16 rows repeated above themselves. Stipple
 * row j lies j rows above the window's bottom and its first column is the
 * word's high bit, as glPolygonStipple takes them (opengl_load_stipple);
 * the pattern table is read in the same order (halftone_patterns.h). A
 * missing pattern fills solid. */
void build_stipples(tt_opengl_data *gl, const tt_display *display)
{
    const int32_t size = display->fill_pattern_size;
    for (int32_t k = 1; k <= 17; ++k) {
        uint32_t *stipple = gl->stipples[k - 1];
        // Any size but 16 counts as missing. The test also guards the remainders below, which are
        // reached only when size is 16 and so never divide by zero.
        const bool present = display->fill_patterns[k] && size == 16;
        for (int32_t j = 0; j < 32; ++j) {
            uint32_t word = 0xFFFFFFFFu;
            if (present) {
                word = 0;
                // Stipple rows count upwards and pattern rows downwards, hence the reversal: j = 0
                // takes row 15 from the top, j = 15 takes row 0, and j = 16 starts again at row
                // 15.
                const int32_t row = fill_pattern_row_from_top(display, size - 1 - j % size);
                // Columns 0 and 16 both test pattern bit 0 and set 0x80000000 and 0x00008000,
                // which puts the 16-bit row into the word twice.
                for (int32_t c = 0; c < 32; ++c)
                    if (fill_pattern_bit(display, k, row, c % size))
                        word |= 0x80000000u >> c;
            }
            stipple[j] = word;
        }
    }
}

} // namespace

// Hands out working memory made on the first request for an index and kept until
// release_opengl_data. Later calls with the same index return the same block, so two users of one
// index overwrite each other, and callers must not free it. Its size is fixed by
// OPENGL_SCRATCH_SIZES. The result is null for a null gl or an index out of range, and a failed
// allocation is tried again on the next call.
void *opengl_scratch(tt_opengl_data *gl, int32_t index)
{
    if (!gl || index < 0 || index >= OPENGL_SCRATCH_BUFFERS)
        return nullptr;
    if (!gl->scratch[index])
        gl->scratch[index] = pool_alloc(static_cast<size_t>(OPENGL_SCRATCH_SIZES[index]));
    return gl->scratch[index];
}

// Changes only the driver's record and makes no GL call. The cached values become ones that
// ordinary state does not have, such as a width of -1, so code that compares before calling GL
// finds a difference and sends its value again. A newly added cached field belongs here too, or a
// stale match could suppress a needed GL call.
void forget_opengl_state(tt_opengl_data *gl)
{
    if (!gl)
        return;
    gl->line_width = -1.0f;
    for (float *v : {gl->ambient, gl->front_diffuse, gl->specular, gl->emission})
        v[0] = v[1] = v[2] = -1.0f;
    gl->shininess = -1.0f;
    gl->depth_near = gl->depth_far = -1.0f;
    gl->projection_depth_scale = -1.0f;
    gl->projection_aspect = -1.0f;

    gl->transform_identity = gl->line_identity = gl->light_list_identity = -1;
    gl->modelling_identity = gl->fog_identity = gl->clip_region_identity = -1;
    gl->projection_width = gl->projection_height = -1;
    gl->dc_projection_width = gl->dc_projection_height = -1;
    gl->projection_modelling = -1;
    gl->face_identity = -1;

    gl->colour = OPENGL_UNKNOWN;
    gl->clear_colour = OPENGL_UNKNOWN;
    gl->stipple = OPENGL_UNKNOWN_INT;
    gl->local_viewer = OPENGL_UNKNOWN;
    gl->bound_texture = OPENGL_UNKNOWN;
    for (int32_t unit = 0; unit < 2; ++unit) {
        gl->wrap_s[unit] = gl->wrap_t[unit] = OPENGL_UNKNOWN;
        gl->texture_env_mode[unit] = gl->texture_gen_mode[unit] = OPENGL_UNKNOWN;
        gl->perspective_hint[unit] = OPENGL_UNKNOWN;
    }
    for (int32_t &v : gl->scissor)
        v = OPENGL_UNKNOWN_INT;
    for (int32_t &v : gl->viewport)
        v = OPENGL_UNKNOWN_INT;
    gl->antialiasing = OPENGL_UNKNOWN;
    gl->clip_volume_hint = OPENGL_UNKNOWN;
    gl->depth_function = OPENGL_UNKNOWN;

    // These fields take zero or null instead of an unknown marker. GL is not touched, so a zero
    // here does not show that GL has the matching state switched off.
    gl->line_pattern = 0;
    gl->colour_index_mode = 0;
    gl->colour_material = 0;
    gl->interpolation_colour_map = 0;
    gl->projection_camera = nullptr;
    gl->projection_reloaded = 0;
    gl->depth_writes = 0;
}

// Prepares the record without needing a current context. Capability flags are cleared because they
// describe one particular context. init_opengl_defaults relies on this having run: it reads the
// configuration chosen here and probes the capabilities afresh.
void reset_opengl_data(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    gl->display = display;
    install_state_functions(gl);
    forget_opengl_state(gl);
    gl->caps.vertex_program = gl->caps.fragment_program = gl->caps.fragment_program_shadow = 0;
    gl->caps.shader_objects = 0;
    gl->caps.wgl_multisample = gl->caps.wgl_buffer_region = gl->caps.pbuffer = 0;
    gl->multisampling = 0;
    gl->specular_cube_map_usable = 0;
    gl->caps.ktx_buffer_region = 0;
    // After this the plane-disabling loop in init_opengl_defaults has nothing to do, which suits a
    // new context, where GL starts with all clip planes disabled.
    gl->clip_planes_loaded = gl->clip_planes_enabled = 0;
    gl->region_save_method = OPENGL_REGION_SAVE_NONE;
    gl->lights_enabled = 0;
    gl->lighting_state = OPENGL_LIGHTING_OFF;
    for (int32_t &flag : gl->spot_flags)
        flag = 0;
    // The record owns its configuration, so the previous one is released before the pointer is
    // replaced. A pointer into the old configuration must not be kept across a reset.
    free_driver_config(gl->config);
    gl->config = find_driver_config("DEFAULT", "*");
}

// Needs a current context. It fills both the driver's record and the device description that the
// rest of the program sees, and can be repeated, since it only queries and assigns.
void read_buffer_limits(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    // The variable is zeroed before each query because a failing glGetIntegerv leaves it
    // untouched. Without that, a failed query would report the previous limit.
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_BITS, &value);
    gl->stencil_bits = value;
    gl->stencil_available = value > 0 ? 1 : 0;
    gl->fog_enabled = 0;
    value = 0;
    glGetIntegerv(GL_DEPTH_BITS, &value);
    // Capping at 24 keeps the shift below the width of an unsigned int and the largest depth exact
    // as a float. A 16-bit buffer gives 65535, a 32-bit one is treated as 24 and gives 16777215,
    // and no depth buffer gives 0.
    gl->depth_bits = value > 24 ? 24 : value;
    gl->largest_depth = gl->depth_bits > 0 ? (1u << gl->depth_bits) - 1u : 0u;
    gl->largest_dc_line_width = OPENGL_LARGEST_DC_LINE_WIDTH;
    value = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &value);
    gl->largest_light_count = value;
    value = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &value);
    gl->largest_clip_planes = value;
    value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    gl->largest_texture_size = value;

    tt_device_info &device = display->device;
    device.first_color_index = 0;
    device.color_count = 16777216;
    device.maximum_color_count = 16777216;
    device.z_depth_bits = gl->depth_bits;
    device.z_maximum = static_cast<float>(gl->largest_depth);
    device.hardware_lights = gl->largest_light_count;
    device.hardware_cutting_planes = gl->largest_clip_planes;
    // Depends on a flag that reset_opengl_data clears, so the value is settled only by the second
    // call, after the capabilities are probed.
    device.shading = gl->specular_cube_map_usable ? 2 : 1;
    device.lighting = 1;
    device.capabilities[0] = device.capabilities[1] = 1;
    device.anti_alias = 1;  // GL draws anti-aliased one-pixel lines (line smoothing or multisampling)
    device.stereo = gl->stereo;
    // The depth clear is scissored to its rectangle (the clear-depth
    // action), so a window's walk need not clear, and then redraw, all of
    // its depth buffer when only part of the window changed.
    display->partial_depth_clear = 1;
}

// Needs a current context and a preceding reset_opengl_data. GL calls are paired with the fields
// that cache them, so the record agrees with GL from the start. Changing one half of a pair alone
// would make later comparisons skip calls that are needed.
void init_opengl_defaults(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    read_buffer_limits(display);
    // build_stipples accepts only 16 x 16 patterns, so they are built first when absent or of
    // another size. Otherwise the stipples would all come out solid.
    if (!display->fill_patterns[1] || display->fill_pattern_size != 16)
        build_fill_patterns_16(display);
    build_stipples(gl, display);

    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearStencil(0);
    gl->clear_colour = 0xFFFFFFFFu;
    glClearDepth(1.0);

    glDisable(GL_SCISSOR_TEST);
    gl->scissor_enabled = 0;
    glDisable(GL_NORMALIZE);
    gl->normalize = 0;
    glShadeModel(GL_FLAT);
    gl->shade_model = GL_FLAT;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->blend_source = GL_SRC_ALPHA;
    gl->blend_destination = GL_ONE_MINUS_SRC_ALPHA;
    glDisable(GL_BLEND);
    gl->blending = 0;
    glDepthMask(GL_TRUE);
    gl->depth_writes = 1;
    gl->blending_requested = 0;

    // The old count bounds the loop, so it may be zeroed only afterwards.
    for (int32_t i = 0; i < gl->clip_planes_loaded; ++i)
        glDisable(GL_CLIP_PLANE0 + i);
    gl->clip_planes_loaded = gl->clip_planes_enabled = 0;

    glFrontFace(GL_CCW);
    gl->front_face = GL_CCW;
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    gl->two_sided_lighting = 0;
    gl->depth_mode = OPENGL_DEPTH_OFF;
    gl->depth_shift = 0.0f;
    glDepthFunc(GL_LEQUAL);
    gl->depth_function = GL_LEQUAL;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl->colour_writes = 0;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    gl->lighting_state = OPENGL_LIGHTING_ON;  // so that lights_off really switches GL lighting off
    opengl_lights_off(gl);
    gl->lighting_state = OPENGL_LIGHTING_OFF;
    glCullFace(GL_BACK);
    gl->culled_face = GL_BACK;
    glDisable(GL_CULL_FACE);
    gl->culling = 0;
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    gl->colour_material_face = GL_FRONT_AND_BACK;
    glDisable(GL_COLOR_MATERIAL);
    gl->colour_material = 0;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    gl->xor_mode = 0;
    gl->bound_texture = gl->interpolation_texture = gl->plain_colour_texture = OPENGL_UNKNOWN;
    gl->draw_buffer_selector = 0;
    const GLenum plain = gl->double_buffered ? GL_BACK : GL_FRONT;
    glDrawBuffer(plain);
    gl->draw_buffer = GL_BACK;

    const int32_t debug = opengl_debug_word(display);
    if (debug & OPENGL_DEBUG_BLACK_FIRST_CLEAR)
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // glClear obeys the colour mask, which was switched off above, so the mask is opened for this
    // clear and closed again to agree with colour_writes. Front and back are cleared together,
    // then the drawing buffer is chosen again.
    if (!(debug & OPENGL_DEBUG_NO_FIRST_CLEAR)) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDrawBuffer(GL_FRONT_AND_BACK);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        GLenum buffer = plain;
        if (driver_config_bit(gl->config, XBIT_BAD_SINGLE_BUFFERING))
            buffer = gl->double_buffered ? GL_BACK : GL_FRONT_AND_BACK;
        glDrawBuffer(buffer);
        // GL_FRONT_AND_BACK is valid for drawing but not for glReadBuffer, so reading uses the
        // front buffer in that case.
        glReadBuffer(buffer == GL_FRONT_AND_BACK ? GL_FRONT : buffer);
        glFlush();
    }
    // Undoes the black debugging colour, so GL again matches the white recorded in clear_colour.
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);

    // An existing renderer is kept when the defaults are set again. If GLU cannot make one the
    // pointer stays null, and draw_through_glu then draws nothing.
    if (!gl->nurbs)
        gl->nurbs = gluNewNurbsRenderer();
    if (gl->nurbs) {
        gluNurbsProperty(gl->nurbs, GLU_SAMPLING_METHOD, GLU_PATH_LENGTH);
        gluNurbsProperty(gl->nurbs, GLU_SAMPLING_TOLERANCE, 5.0f);
        // GLU fetches the matrices and viewport from GL itself when sampling, so the view
        // transform must be loaded before a curve is drawn.
        gluNurbsProperty(gl->nurbs, GLU_AUTO_LOAD_MATRIX, GL_TRUE);
    }
    // Even indexes fill and odd ones draw lines. If OPENGL_QUADRICS grew beyond four, the added
    // entries would be zero, which is not a GLU draw style.
    static const GLenum styles[OPENGL_QUADRICS] = {GLU_FILL, GLU_LINE, GLU_FILL, GLU_LINE};
    for (int32_t i = 0; i < OPENGL_QUADRICS; ++i) {
        if (!gl->quadrics[i])
            gl->quadrics[i] = gluNewQuadric();
        if (gl->quadrics[i])
            gluQuadricDrawStyle(gl->quadrics[i], styles[i]);
    }

    probe_opengl_capabilities(gl);
    // This light model parameter arrived with GL 1.2, and an older GL would raise an error. It
    // keeps the specular part apart, to be added after texturing.
    if (gl->caps.version_1_2_or_later)
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    read_buffer_limits(display);

    if (gl->vertex_arrays_allowed) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        gl->texture_coord_array = gl->normal_array = gl->colour_array = gl->vertex_array = 0;
    }
    gl->dc_projection_pushed = 0;
    gl->dc_projection_depth_test = 0;
    gl->projection_reloaded = 0;
    // Display lists are off when the configuration has the bad-display-list bit or the output kind
    // is bitmap or image, and on otherwise. Set after the probe, this has the last word here.
    gl->caps.display_lists = driver_config_bit(gl->config, XBIT_BAD_DISPLAY_LIST) ||
                                     gl->output_kind == OPENGL_BITMAP || gl->output_kind == OPENGL_IMAGE
                                 ? 0
                                 : 1;
}

// Must run while the context is still current, since it makes GL calls, and before
// reset_opengl_data, which clears flags it reads. Pointers are nulled once released, so a second
// call does not free them twice and init_opengl_defaults makes the GLU objects anew. The record
// itself and its configuration are not freed here.
void release_opengl_data(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    opengl_lights_off(gl);
    opengl_free_cache_list(gl);
    opengl_free_strip_buffers(gl);
    // Both 0 and OPENGL_UNKNOWN mean that there is no texture. init_opengl_defaults overwrites the
    // first two names without deleting them, so existing textures have to be released here first.
    for (uint32_t *name : {&gl->interpolation_texture, &gl->plain_colour_texture, &gl->cube_map_texture}) {
        if (*name != 0 && *name != OPENGL_UNKNOWN) {
            const GLuint texture = *name;
            glDeleteTextures(1, &texture);
        }
        *name = OPENGL_UNKNOWN;
    }
    if (gl->nurbs)
        gluDeleteNurbsRenderer(gl->nurbs);
    gl->nurbs = nullptr;
    for (GLUquadric *&quadric : gl->quadrics) {
        if (quadric)
            gluDeleteQuadric(quadric);
        quadric = nullptr;
    }
    for (int32_t i = 0; i < 2; ++i) {
        // The pool wants the block's size back, so vertex_buffer_sizes must hold the allocated
        // size in bytes until this call.
        if (gl->vertex_buffers[i])
            pool_free(static_cast<size_t>(gl->vertex_buffer_sizes[i]), gl->vertex_buffers[i]);
        gl->vertex_buffers[i] = nullptr;
        gl->vertex_buffer_sizes[i] = 0;
    }
    for (tt_object_header *&falloff : gl->spot_falloff) {
        // These objects are reference counted: the record gives up its own reference, and other
        // holders keep theirs.
        if (falloff)
            release_reference(falloff);
        falloff = nullptr;
    }
    for (int32_t i = 0; i < OPENGL_SCRATCH_BUFFERS; ++i) {
        if (gl->scratch[i])
            pool_free(static_cast<size_t>(OPENGL_SCRATCH_SIZES[i]), gl->scratch[i]);
        gl->scratch[i] = nullptr;
    }
    opengl_release_region_textures(gl);
    // The entry points are stored untyped and used only when shader_objects is set. The shader is
    // detached first because GL only marks an attached shader for deletion.
    if (gl->depth_write_program && gl->caps.shader_objects) {
        using detach_fn = void (*)(GLuint, GLuint);
        using delete_fn = void (*)(GLuint);
        reinterpret_cast<detach_fn>(gl->caps.detach_object)(gl->depth_write_program, gl->depth_write_shader);
        reinterpret_cast<delete_fn>(gl->caps.delete_shader)(gl->depth_write_shader);
        reinterpret_cast<delete_fn>(gl->caps.delete_program)(gl->depth_write_program);
    }
    gl->depth_write_program = gl->depth_write_shader = 0;
}
