/*
 * opengl_probe.cpp - the capability probe: the GL version, the extensions
 * and their entry points, decided once per rendering context, and the
 * actions that depend on them.
 *
 * Extension names are matched as whole blank-separated words of the
 * extension string, so that a name inside a longer one ("GL_ARB_shadow"
 * inside "GL_ARB_shadow_ambient") does not count as present. Entry points
 * come through the window-system binding's filtered lookup, which answers
 * a name only when the context offers it.
 */
#include "opengl/opengl_internal.h"

#include <GL/gl.h>

#include <cstring>
#include <string>

#include "attributes/driver_options.h"
#include "database/driver_configs.h"
#include "platform/gl/gl.h"
#include "runtime/system_services.h"
#include "update/display.h"
#include "update/window_drawing.h"

namespace {

const char *real_get_string(uint32_t name)
{
    // The extensions as the binding offers them (a test may hide some).
    if (name == GL_EXTENSIONS) {
        thread_local std::string extensions;
        extensions = platform::gl::extensions_string();
        return extensions.c_str();
    }
    return reinterpret_cast<const char *>(glGetString(name));
}

void *real_get_proc(const char *name)
{
    return platform::gl::get_proc_address(name);
}

void real_get_integer(uint32_t name, int32_t *value)
{
    glGetIntegerv(name, value);
}

const tt_opengl_probe_source g_real_source = {real_get_string, real_get_proc, real_get_integer};

/* The Windows 95/98/Me family of the system record's platform word. */
bool windows_9x_family()
{
    const int32_t platform = system_specific_record()->platform;
    return platform == 2 || platform == PLATFORM_OTHER;
}

} // namespace

const tt_opengl_probe_source &opengl_probe_gl()
{
    return g_real_source;
}

void probe_opengl_capabilities(tt_opengl_data *gl)
{
    probe_opengl_capabilities(gl, opengl_probe_gl());
}

namespace {

/* The probe's view of one context. */
struct probe_context {
    const tt_opengl_probe_source &source;
    const char *extensions;

    bool has(const char *name) const { return opengl_extension_listed(extensions, name); }
    tt_gl_proc proc(const char *name) const { return reinterpret_cast<tt_gl_proc>(source.get_proc(name)); }
    /* The first name found of two. */
    tt_gl_proc proc(const char *name, const char *otherwise) const
    {
        tt_gl_proc found = proc(name);
        return found ? found : proc(otherwise);
    }
};

/* Fetches every entry point of a group; all or none stay. */
bool fetch_group(const probe_context &probe, tt_gl_proc *const *slots, const char *const *names, int32_t count)
{
    bool all = true;
    for (int32_t i = 0; i < count; ++i) {
        *slots[i] = probe.proc(names[i]);
        all = all && *slots[i];
    }
    if (!all)
        for (int32_t i = 0; i < count; ++i)
            *slots[i] = nullptr;
    return all;
}

int32_t flag(bool value)
{
    return value ? 1 : 0;
}

void probe_ktx(tt_opengl_data *gl, const probe_context &probe)
{
    tt_opengl_capabilities &caps = gl->caps;
    caps.ktx_buffer_region = 0;
    if (driver_config_bit(gl->config, XBIT_BAD_KTX) || !probe.has("GL_KTX_buffer_region"))
        return;
    tt_gl_proc enabled = nullptr;
    tt_gl_proc *slots[] = {&caps.ktx_new, &caps.ktx_delete, &caps.ktx_read, &caps.ktx_draw, &enabled};
    static const char *const prefixed[] = {"glNewKTXBufferRegion", "glDeleteKTXBufferRegion",
                                           "glReadKTXBufferRegion", "glDrawKTXBufferRegion",
                                           "glKTXBufferRegionEnabled"};
    static const char *const plain[] = {"glNewBufferRegion", "glDeleteBufferRegion", "glReadBufferRegion",
                                        "glDrawBufferRegion", "glBufferRegionEnabled"};
    const bool all = fetch_group(probe, slots, probe.proc(prefixed[0]) ? prefixed : plain, 5);
    if (all && reinterpret_cast<GLuint (*)()>(enabled)() != 0) {
        caps.ktx_buffer_region = 1;
        return;
    }
    caps.ktx_new = caps.ktx_delete = caps.ktx_read = caps.ktx_draw = nullptr;
}

void probe_programs(tt_opengl_capabilities &caps, const probe_context &probe)
{
    caps.vertex_program = caps.fragment_program = caps.fragment_program_shadow = 0;
    if (!probe.has("GL_ARB_vertex_program") && !probe.has("GL_ARB_fragment_program"))
        return;
    tt_gl_proc *slots[] = {&caps.gen_programs, &caps.delete_programs, &caps.program_string, &caps.bind_program,
                           &caps.program_env_parameter};
    static const char *const names[] = {"glGenProgramsARB", "glDeleteProgramsARB", "glProgramStringARB",
                                        "glBindProgramARB", "glProgramEnvParameter4fARB"};
    if (!fetch_group(probe, slots, names, 5))
        return;
    caps.vertex_program = flag(probe.has("GL_ARB_vertex_program"));
    caps.fragment_program = flag(probe.has("GL_ARB_fragment_program"));
    caps.fragment_program_shadow = flag(probe.has("GL_ARB_fragment_program_shadow"));
}

void probe_shader_objects(tt_opengl_capabilities &caps, const probe_context &probe)
{
    caps.shader_objects = 0;
    tt_gl_proc *slots[] = {&caps.shader_source,          &caps.compile_shader,       &caps.get_info_log,
                           &caps.attach_object,          &caps.detach_object,        &caps.delete_shader,
                           &caps.link_program,           &caps.create_shader_object, &caps.create_program_object,
                           &caps.delete_program,         &caps.use_program_object,   &caps.get_object_parameter_fv,
                           &caps.get_object_parameter_iv};
    if (!caps.vertex_program || !probe.has("GL_ARB_shader_objects")) {
        for (tt_gl_proc *slot : slots)
            *slot = nullptr;
        return;
    }
    caps.shader_source = probe.proc("glShaderSourceARB");
    caps.compile_shader = probe.proc("glCompileShaderARB");
    caps.get_info_log = probe.proc("glGetInfoLogARB");
    caps.attach_object = probe.proc("glAttachObjectARB");
    caps.detach_object = probe.proc("glDetachObjectARB");
    caps.delete_shader = probe.proc("glDeleteShaderARB", "glDeleteShader");
    caps.link_program = probe.proc("glLinkProgramARB");
    caps.create_shader_object = probe.proc("glCreateShaderObjectARB");
    caps.create_program_object = probe.proc("glCreateProgramObjectARB");
    caps.delete_program = probe.proc("glDeleteProgramARB", "glDeleteProgram");
    caps.use_program_object = probe.proc("glUseProgramObjectARB");
    caps.get_object_parameter_fv = probe.proc("glGetObjectParameterfvARB");
    caps.get_object_parameter_iv = probe.proc("glGetObjectParameterivARB");
    bool all = true;
    for (tt_gl_proc *slot : slots)
        all = all && *slot;
    if (all) {
        caps.shader_objects = 1;
        return;
    }
    for (tt_gl_proc *slot : slots)
        *slot = nullptr;
}

void probe_occlusion_queries(tt_opengl_data *gl, const probe_context &probe)
{
    tt_opengl_capabilities &caps = gl->caps;
    tt_driver_actions &actions = gl->display->own_actions;
    // A probe of an earlier context may have installed a variant whose
    // entry points are cleared below: the standard actions come back first.
    if (opengl_occlusion_queries_are_arb(actions) || opengl_occlusion_queries_are_nv(actions)) {
        const tt_driver_actions &standard = standard_driver_actions();
        actions.begin_occlusion_query = standard.begin_occlusion_query;
        actions.end_occlusion_query = standard.end_occlusion_query;
        actions.get_occlusion_query_result = standard.get_occlusion_query_result;
        actions.delete_occlusion_query = standard.delete_occlusion_query;
    }
    caps.arb_get_queryiv = caps.arb_gen_queries = caps.arb_delete_queries = caps.arb_begin_query = nullptr;
    caps.arb_end_query = caps.arb_get_query_object_uiv = nullptr;
    caps.nv_gen_queries = caps.nv_delete_queries = caps.nv_begin_query = caps.nv_end_query = nullptr;
    caps.nv_get_query_uiv = nullptr;
    bool installed = false;
    if (probe.has("GL_ARB_occlusion_query")) {
        caps.arb_get_queryiv = probe.proc("glGetQueryivARB");
        if (caps.arb_get_queryiv) {
            GLint width = 0;
            reinterpret_cast<void (*)(GLenum, GLenum, GLint *)>(caps.arb_get_queryiv)(
                GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &width);
            tt_gl_proc *slots[] = {&caps.arb_gen_queries, &caps.arb_delete_queries, &caps.arb_begin_query,
                                   &caps.arb_end_query, &caps.arb_get_query_object_uiv};
            static const char *const names[] = {"glGenQueriesARB", "glDeleteQueriesARB", "glBeginQueryARB",
                                                "glEndQueryARB", "glGetQueryObjectuivARB"};
            if (width > 0 && fetch_group(probe, slots, names, 5)) {
                opengl_install_occlusion_queries(actions, false);
                installed = true;
            }
        }
    }
    if (!installed && probe.has("GL_NV_occlusion_query")) {
        tt_gl_proc *slots[] = {&caps.nv_gen_queries, &caps.nv_delete_queries, &caps.nv_begin_query,
                               &caps.nv_end_query, &caps.nv_get_query_uiv};
        static const char *const names[] = {"glGenOcclusionQueriesNV", "glDeleteOcclusionQueriesNV",
                                            "glBeginOcclusionQueryNV", "glEndOcclusionQueryNV",
                                            "glGetOcclusionQueryuivNV"};
        if (fetch_group(probe, slots, names, 5))
            opengl_install_occlusion_queries(actions, true);
    }
}

} // namespace

void probe_opengl_capabilities(tt_opengl_data *gl, const tt_opengl_probe_source &source)
{
    if (!gl || !gl->display)
        return;
    tt_opengl_capabilities &caps = gl->caps;
    tt_display *display = gl->display;

    // 1. Version and extension string.
    read_opengl_version(source.get_string(GL_VERSION), caps);
    const char *extensions = source.get_string(GL_EXTENSIONS);
    const probe_context probe{source, extensions ? extensions : ""};

    // 2. Flags from presence alone.
    caps.anisotropic_filter = flag(probe.has("GL_EXT_texture_filter_anisotropic"));
    caps.clip_volume_hint = flag(probe.has("GL_EXT_clip_volume_hint"));
    caps.mirrored_repeat = flag(probe.has("GL_ARB_texture_mirrored_repeat"));
    caps.bgra = flag(probe.has("GL_EXT_bgra"));
    caps.fences = flag(probe.has("GL_NV_fence"));
    caps.non_power_of_two = flag(probe.has("GL_ARB_texture_non_power_of_two"));

    // 3. Texture rectangle.
    caps.texture_rectangle = flag(probe.has("GL_ARB_texture_rectangle") || probe.has("GL_EXT_texture_rectangle") ||
                                  probe.has("GL_NV_texture_rectangle"));

    // 4. Point parameters.
    caps.point_parameters = 0;
    caps.point_parameter_f = caps.point_parameter_fv = nullptr;
    if (probe.has("GL_ARB_point_parameters") || probe.has("GL_EXT_point_parameters")) {
        caps.point_parameter_f = probe.proc("glPointParameterfARB", "glPointParameterfEXT");
        caps.point_parameter_fv = probe.proc("glPointParameterfvARB", "glPointParameterfvEXT");
        caps.point_parameters = flag(caps.point_parameter_f && caps.point_parameter_fv);
    }

    // 5. Depth textures and shadows.
    caps.depth_texture = flag(probe.has("GL_ARB_depth_texture"));
    caps.shadow = flag(probe.has("GL_ARB_shadow"));

    // 6. Compression.
    caps.s3tc = 0;
    caps.texture_compression = 0;
    caps.compressed_tex_image_2d = nullptr;
    if (probe.has("GL_ARB_texture_compression")) {
        caps.s3tc = flag(probe.has("GL_EXT_texture_compression_s3tc") || probe.has("GL_S3_s3tc"));
        caps.compressed_tex_image_2d = probe.proc("glCompressedTexImage2DARB");
        caps.texture_compression = flag(caps.s3tc && caps.compressed_tex_image_2d);
    }

    // 7. Fences.
    {
        tt_gl_proc *slots[] = {&caps.gen_fences, &caps.delete_fences, &caps.set_fence, &caps.test_fence,
                               &caps.finish_fence, &caps.is_fence, &caps.get_fence_iv};
        static const char *const names[] = {"glGenFencesNV",    "glDeleteFencesNV", "glSetFenceNV", "glTestFenceNV",
                                            "glFinishFenceNV", "glIsFenceNV",      "glGetFenceivNV"};
        if (caps.fences)
            caps.fences = flag(fetch_group(probe, slots, names, 7));
        else
            for (tt_gl_proc *slot : slots)
                *slot = nullptr;
    }

    // 8 to 10. KTX buffer regions, programs, shader objects.
    probe_ktx(gl, probe);
    probe_programs(caps, probe);
    probe_shader_objects(caps, probe);

    // 11. Multitexture.
    caps.active_texture = caps.client_active_texture = caps.multi_tex_coord_2fv = nullptr;
    caps.texture_units = 1;
    if (probe.has("GL_ARB_multitexture")) {
        caps.active_texture = probe.proc("glActiveTextureARB");
        caps.client_active_texture = probe.proc("glClientActiveTextureARB");
        caps.multi_tex_coord_2fv = probe.proc("glMultiTexCoord2fvARB");
        int32_t units = 1;
        source.get_integer(GL_MAX_TEXTURE_UNITS_ARB, &units);
        caps.texture_units = units > OPENGL_TEXTURE_UNITS ? OPENGL_TEXTURE_UNITS : units;
    }

    // 12. Combine.
    caps.texture_env_combine = flag(probe.has("GL_EXT_texture_env_combine"));

    // 13. Specular cube map.
    gl->specular_cube_map_usable =
        flag(caps.active_texture && caps.texture_units >= 2 &&
             (probe.has("GL_EXT_texture_env_add") || probe.has("GL_ARB_texture_env_add")) &&
             (probe.has("GL_EXT_texture_cube_map") || probe.has("GL_ARB_texture_cube_map")) &&
             !driver_config_bit(gl->config, XBIT_BAD_PHONG));
    if (windows_9x_family())
        gl->specular_cube_map_usable = 0;

    // 14. Occlusion queries.
    probe_occlusion_queries(gl, probe);

    // 15. Vertex arrays.
    gl->vertex_arrays_allowed = flag(!(opengl_debug_word(display) & OPENGL_OPTION_NO_VERTEX_ARRAYS) &&
                                     !driver_config_bit(gl->config, XBIT_BAD_VERTEX_ARRAYS));

    // 16. Depth peeling through fragment programs; without them the
    // standard action draws the peeling list.
    if (opengl_depth_peeling_usable(gl))
        display->own_actions.draw_peeled_transparency = opengl_depth_peel;
    else if (display->own_actions.draw_peeled_transparency == opengl_depth_peel)
        display->own_actions.draw_peeled_transparency = standard_driver_actions().draw_peeled_transparency;

    // 17. Region save method.
    if (caps.ktx_buffer_region)
        gl->region_save_method = OPENGL_REGION_SAVE_KTX;
    else if (caps.shader_objects)
        gl->region_save_method = OPENGL_REGION_SAVE_SHADER;
    else if (caps.wgl_buffer_region)
        gl->region_save_method = OPENGL_REGION_SAVE_WGL;
    else if (caps.pbuffer && caps.second_pbuffer)
        gl->region_save_method = OPENGL_REGION_SAVE_PBUFFER;
    else if (driver_config_bit(gl->config, XBIT_ALLOW_DRAWPIXEL_RESTORE))
        gl->region_save_method = OPENGL_REGION_SAVE_DRAW_PIXELS;
    else
        gl->region_save_method = OPENGL_REGION_SAVE_NONE;

    // Windows save and restore regions only when some method serves.
    display->windows.saved_region_capable = opengl_choose_region_method(gl, true, 1) != OPENGL_REGION_SAVE_NONE ? 1 : 0;
    // Quick moves need them: a quick-moves segment is left out of the
    // window's picture and drawn over it, and the next update puts the saved
    // picture back where it was before drawing it again. The method the
    // device names is XOR, the one its quick-move actions implement;
    // overlay planes and an accumulation buffer are not asked of the
    // surfaces here. Without saved regions quick-moves segments are drawn
    // with the rest of the scene.
    display->device.quick_move_methods[0] = display->windows.saved_region_capable ? QUICK_MOVE_XOR : QUICK_MOVE_NONE;
    display->device.quick_move_methods[1] = QUICK_MOVE_NONE;

    // 18. Buffer description. A window whose pixel format swaps by
    // exchange keeps the kind its format gave it (2): drawing as if the
    // swap copied would draw quick moves and partial updates over a back
    // buffer that no longer holds the last picture.
    display->device.double_buffering = gl->stereo ? 4 : display->device.double_buffering == 2 ? 2 : 1;
    display->device.stereo = gl->stereo ? 1 : 0;
}
