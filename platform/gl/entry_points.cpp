/*
 * entry_points.cpp - the allow-list behind get_proc_address.
 *
 * EGL hands out an address for any name, offered or not, so every lookup is
 * checked against this table: an entry point is answered only when the
 * current context lists one of the extensions that define it, or when its
 * GL version reaches the entry point's core version. The table covers the
 * extensions the display drivers probe for and the core entry points of
 * versions 1.2 to 3.2 they may reach by name; names outside it answer null.
 * Lookups are rare (once per context per name), so a linear scan serves.
 */
#include <cstring>

#include "platform/gl/gl_internal.h"

namespace platform::gl {

using namespace detail;

namespace {

// Decides whether a GL function name may be handed out for the context current on the calling
// thread. get_proc_address finds the name in a fixed table, offered compares that entry with the
// context's version and extension set, and only then is EGL asked for the address. An unknown
// name, a thread with no current context and an entry the context does not qualify for all end in
// null. The table is constant, so the state mutex is needed only while the context is examined.
struct EntryPoint {
    // Compared in full and with case, so the suffix matters: glBindBuffer and glBindBufferARB are
    // separate entries with separate conditions.
    const char *name;
    // Uses the same scale as the version of a Context, so the two compare as plain integers: 15
    // stands for 1.5, and a 2.1 context (21) passes it.
    int core_version;        // major * 10 + minor; 0: extension only
    // Any one of the names is enough. It must never be null, because offered reads its first
    // character without a check; an entry without extensions uses "" instead.
    const char *extensions;  // blank-separated names that define it; "" for core only
};

// A version and an extension in the same entry are alternatives, not joint conditions: glFenceSync
// is offered from 3.2 on, or on an older context that lists GL_ARB_sync. Entries with version 0
// depend on their extension alone, so even a 4.5 context gets glActiveTextureARB only if it lists
// GL_ARB_multitexture. An entry with version 0 and an empty extension string could never be
// offered. The order of entries matters only if a name appears twice, since the first match wins.
constexpr EntryPoint kEntryPoints[] = {
    // Multitexture.
    {"glActiveTextureARB", 0, "GL_ARB_multitexture"},
    {"glClientActiveTextureARB", 0, "GL_ARB_multitexture"},
    {"glMultiTexCoord1fARB", 0, "GL_ARB_multitexture"},
    {"glMultiTexCoord2fARB", 0, "GL_ARB_multitexture"},
    {"glMultiTexCoord2fvARB", 0, "GL_ARB_multitexture"},
    {"glMultiTexCoord3fARB", 0, "GL_ARB_multitexture"},
    {"glMultiTexCoord3fvARB", 0, "GL_ARB_multitexture"},
    {"glMultiTexCoord4fARB", 0, "GL_ARB_multitexture"},
    {"glMultiTexCoord4fvARB", 0, "GL_ARB_multitexture"},
    {"glActiveTexture", 13, ""},
    {"glClientActiveTexture", 13, ""},
    {"glMultiTexCoord2f", 13, ""},
    {"glMultiTexCoord2fv", 13, ""},
    {"glMultiTexCoord3f", 13, ""},
    {"glMultiTexCoord3fv", 13, ""},
    {"glMultiTexCoord4fv", 13, ""},
    {"glLoadTransposeMatrixfARB", 0, "GL_ARB_transpose_matrix"},
    {"glLoadTransposeMatrixf", 13, ""},
    {"glSampleCoverageARB", 0, "GL_ARB_multisample"},
    {"glSampleCoverage", 13, ""},

    // Texture compression.
    {"glCompressedTexImage2DARB", 0, "GL_ARB_texture_compression"},
    {"glCompressedTexSubImage2DARB", 0, "GL_ARB_texture_compression"},
    {"glGetCompressedTexImageARB", 0, "GL_ARB_texture_compression"},
    {"glCompressedTexImage2D", 13, ""},
    {"glCompressedTexSubImage2D", 13, ""},
    {"glGetCompressedTexImage", 13, ""},

    // Three-dimensional textures and ranged drawing.
    {"glTexImage3DEXT", 0, "GL_EXT_texture3D"},
    {"glTexSubImage3DEXT", 0, "GL_EXT_texture3D"},
    {"glTexImage3D", 12, ""},
    {"glTexSubImage3D", 12, ""},
    {"glCopyTexSubImage3D", 12, ""},
    {"glDrawRangeElementsEXT", 0, "GL_EXT_draw_range_elements"},
    {"glDrawRangeElements", 12, ""},

    // Blending.
    {"glBlendColorEXT", 0, "GL_EXT_blend_color"},
    {"glBlendEquationEXT", 0, "GL_EXT_blend_minmax"},
    {"glBlendFuncSeparateEXT", 0, "GL_EXT_blend_func_separate"},
    {"glBlendColor", 14, ""},
    {"glBlendEquation", 14, ""},
    {"glBlendFuncSeparate", 14, ""},
    {"glBlendEquationSeparate", 20, ""},

    // Point parameters.
    {"glPointParameterfARB", 0, "GL_ARB_point_parameters"},
    {"glPointParameterfvARB", 0, "GL_ARB_point_parameters"},
    {"glPointParameterfEXT", 0, "GL_EXT_point_parameters"},
    {"glPointParameterfvEXT", 0, "GL_EXT_point_parameters"},
    {"glPointParameterf", 14, ""},
    {"glPointParameterfv", 14, ""},
    {"glPointParameteri", 14, ""},

    // Window position.
    {"glWindowPos2iARB", 0, "GL_ARB_window_pos"},
    {"glWindowPos2fARB", 0, "GL_ARB_window_pos"},
    {"glWindowPos3fARB", 0, "GL_ARB_window_pos"},
    {"glWindowPos2i", 14, ""},
    {"glWindowPos2f", 14, ""},
    {"glWindowPos3f", 14, ""},

    // Fences.
    {"glGenFencesNV", 0, "GL_NV_fence"},
    {"glDeleteFencesNV", 0, "GL_NV_fence"},
    {"glSetFenceNV", 0, "GL_NV_fence"},
    {"glTestFenceNV", 0, "GL_NV_fence"},
    {"glFinishFenceNV", 0, "GL_NV_fence"},
    {"glIsFenceNV", 0, "GL_NV_fence"},
    {"glGetFenceivNV", 0, "GL_NV_fence"},
    {"glFenceSync", 32, "GL_ARB_sync"},
    {"glClientWaitSync", 32, "GL_ARB_sync"},
    {"glWaitSync", 32, "GL_ARB_sync"},
    {"glDeleteSync", 32, "GL_ARB_sync"},

    // Buffer regions.
    {"glNewKTXBufferRegion", 0, "GL_KTX_buffer_region"},
    {"glDeleteKTXBufferRegion", 0, "GL_KTX_buffer_region"},
    {"glReadKTXBufferRegion", 0, "GL_KTX_buffer_region"},
    {"glDrawKTXBufferRegion", 0, "GL_KTX_buffer_region"},
    {"glKTXBufferRegionEnabled", 0, "GL_KTX_buffer_region"},
    {"glNewBufferRegion", 0, "GL_KTX_buffer_region"},
    {"glDeleteBufferRegion", 0, "GL_KTX_buffer_region"},
    {"glReadBufferRegion", 0, "GL_KTX_buffer_region"},
    {"glDrawBufferRegion", 0, "GL_KTX_buffer_region"},
    {"glBufferRegionEnabled", 0, "GL_KTX_buffer_region"},

    // Assembly programs.
    {"glGenProgramsARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glDeleteProgramsARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glProgramStringARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glBindProgramARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glIsProgramARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glProgramEnvParameter4fARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glProgramEnvParameter4fvARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glProgramLocalParameter4fARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glProgramLocalParameter4fvARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glGetProgramivARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glGetProgramStringARB", 0, "GL_ARB_vertex_program GL_ARB_fragment_program"},
    {"glVertexAttribPointerARB", 0, "GL_ARB_vertex_program"},
    {"glEnableVertexAttribArrayARB", 0, "GL_ARB_vertex_program"},
    {"glDisableVertexAttribArrayARB", 0, "GL_ARB_vertex_program"},

    // Shader objects.
    {"glCreateShaderObjectARB", 0, "GL_ARB_shader_objects"},
    {"glCreateProgramObjectARB", 0, "GL_ARB_shader_objects"},
    {"glShaderSourceARB", 0, "GL_ARB_shader_objects"},
    {"glCompileShaderARB", 0, "GL_ARB_shader_objects"},
    {"glAttachObjectARB", 0, "GL_ARB_shader_objects"},
    {"glDetachObjectARB", 0, "GL_ARB_shader_objects"},
    {"glLinkProgramARB", 0, "GL_ARB_shader_objects"},
    {"glUseProgramObjectARB", 0, "GL_ARB_shader_objects"},
    {"glDeleteObjectARB", 0, "GL_ARB_shader_objects"},
    {"glGetInfoLogARB", 0, "GL_ARB_shader_objects"},
    {"glGetObjectParameterfvARB", 0, "GL_ARB_shader_objects"},
    {"glGetObjectParameterivARB", 0, "GL_ARB_shader_objects"},
    {"glGetUniformLocationARB", 0, "GL_ARB_shader_objects"},
    {"glUniform1iARB", 0, "GL_ARB_shader_objects"},
    {"glUniform1fARB", 0, "GL_ARB_shader_objects"},
    {"glUniform2fARB", 0, "GL_ARB_shader_objects"},
    {"glUniform3fARB", 0, "GL_ARB_shader_objects"},
    {"glUniform4fARB", 0, "GL_ARB_shader_objects"},
    {"glUniform4fvARB", 0, "GL_ARB_shader_objects"},
    {"glUniformMatrix4fvARB", 0, "GL_ARB_shader_objects"},
    {"glCreateShader", 20, ""},
    {"glCreateProgram", 20, ""},
    {"glShaderSource", 20, ""},
    {"glCompileShader", 20, ""},
    {"glGetShaderiv", 20, ""},
    {"glGetShaderInfoLog", 20, ""},
    {"glAttachShader", 20, ""},
    {"glDetachShader", 20, ""},
    {"glLinkProgram", 20, ""},
    {"glGetProgramiv", 20, ""},
    {"glGetProgramInfoLog", 20, ""},
    {"glUseProgram", 20, ""},
    {"glDeleteShader", 20, ""},
    {"glDeleteProgram", 20, ""},
    {"glGetUniformLocation", 20, ""},
    {"glGetAttribLocation", 20, ""},
    {"glBindAttribLocation", 20, ""},
    {"glUniform1i", 20, ""},
    {"glUniform1f", 20, ""},
    {"glUniform2f", 20, ""},
    {"glUniform3f", 20, ""},
    {"glUniform4f", 20, ""},
    {"glUniform4fv", 20, ""},
    {"glUniformMatrix4fv", 20, ""},
    {"glVertexAttribPointer", 20, ""},
    {"glEnableVertexAttribArray", 20, ""},
    {"glDisableVertexAttribArray", 20, ""},
    {"glDrawBuffers", 20, ""},
    {"glDrawBuffersARB", 0, "GL_ARB_draw_buffers"},
    {"glStencilOpSeparate", 20, ""},
    {"glStencilFuncSeparate", 20, ""},
    {"glActiveStencilFaceEXT", 0, "GL_EXT_stencil_two_side"},

    // Occlusion queries.
    {"glGenQueriesARB", 0, "GL_ARB_occlusion_query"},
    {"glDeleteQueriesARB", 0, "GL_ARB_occlusion_query"},
    {"glIsQueryARB", 0, "GL_ARB_occlusion_query"},
    {"glBeginQueryARB", 0, "GL_ARB_occlusion_query"},
    {"glEndQueryARB", 0, "GL_ARB_occlusion_query"},
    {"glGetQueryivARB", 0, "GL_ARB_occlusion_query"},
    {"glGetQueryObjectivARB", 0, "GL_ARB_occlusion_query"},
    {"glGetQueryObjectuivARB", 0, "GL_ARB_occlusion_query"},
    {"glGenQueries", 15, ""},
    {"glDeleteQueries", 15, ""},
    {"glIsQuery", 15, ""},
    {"glBeginQuery", 15, ""},
    {"glEndQuery", 15, ""},
    {"glGetQueryiv", 15, ""},
    {"glGetQueryObjectiv", 15, ""},
    {"glGetQueryObjectuiv", 15, ""},
    {"glGenOcclusionQueriesNV", 0, "GL_NV_occlusion_query"},
    {"glDeleteOcclusionQueriesNV", 0, "GL_NV_occlusion_query"},
    {"glIsOcclusionQueryNV", 0, "GL_NV_occlusion_query"},
    {"glBeginOcclusionQueryNV", 0, "GL_NV_occlusion_query"},
    {"glEndOcclusionQueryNV", 0, "GL_NV_occlusion_query"},
    {"glGetOcclusionQueryivNV", 0, "GL_NV_occlusion_query"},
    {"glGetOcclusionQueryuivNV", 0, "GL_NV_occlusion_query"},

    // Buffer objects.
    {"glGenBuffersARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glDeleteBuffersARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glBindBufferARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glBufferDataARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glBufferSubDataARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glMapBufferARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glUnmapBufferARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glGenBuffers", 15, ""},
    {"glDeleteBuffers", 15, ""},
    {"glBindBuffer", 15, ""},
    {"glBufferData", 15, ""},
    {"glBufferSubData", 15, ""},
    {"glMapBuffer", 15, ""},
    {"glUnmapBuffer", 15, ""},
    {"glIsBuffer", 15, ""},
    {"glMapBufferRange", 30, "GL_ARB_map_buffer_range"},
    {"glGenVertexArrays", 30, "GL_ARB_vertex_array_object"},
    {"glBindVertexArray", 30, "GL_ARB_vertex_array_object"},
    {"glDeleteVertexArrays", 30, "GL_ARB_vertex_array_object"},

    // Framebuffer objects.
    {"glGenFramebuffersEXT", 0, "GL_EXT_framebuffer_object"},
    {"glBindFramebufferEXT", 0, "GL_EXT_framebuffer_object"},
    {"glDeleteFramebuffersEXT", 0, "GL_EXT_framebuffer_object"},
    {"glFramebufferTexture2DEXT", 0, "GL_EXT_framebuffer_object"},
    {"glFramebufferRenderbufferEXT", 0, "GL_EXT_framebuffer_object"},
    {"glCheckFramebufferStatusEXT", 0, "GL_EXT_framebuffer_object"},
    {"glGenRenderbuffersEXT", 0, "GL_EXT_framebuffer_object"},
    {"glBindRenderbufferEXT", 0, "GL_EXT_framebuffer_object"},
    {"glRenderbufferStorageEXT", 0, "GL_EXT_framebuffer_object"},
    {"glDeleteRenderbuffersEXT", 0, "GL_EXT_framebuffer_object"},
    {"glGenerateMipmapEXT", 0, "GL_EXT_framebuffer_object"},
    {"glBlitFramebufferEXT", 0, "GL_EXT_framebuffer_blit"},
    {"glGenFramebuffers", 30, "GL_ARB_framebuffer_object"},
    {"glBindFramebuffer", 30, "GL_ARB_framebuffer_object"},
    {"glDeleteFramebuffers", 30, "GL_ARB_framebuffer_object"},
    {"glFramebufferTexture2D", 30, "GL_ARB_framebuffer_object"},
    {"glFramebufferRenderbuffer", 30, "GL_ARB_framebuffer_object"},
    {"glCheckFramebufferStatus", 30, "GL_ARB_framebuffer_object"},
    {"glGenRenderbuffers", 30, "GL_ARB_framebuffer_object"},
    {"glBindRenderbuffer", 30, "GL_ARB_framebuffer_object"},
    {"glRenderbufferStorage", 30, "GL_ARB_framebuffer_object"},
    {"glRenderbufferStorageMultisample", 30, "GL_ARB_framebuffer_object"},
    {"glDeleteRenderbuffers", 30, "GL_ARB_framebuffer_object"},
    {"glGenerateMipmap", 30, "GL_ARB_framebuffer_object"},
    {"glBlitFramebuffer", 30, "GL_ARB_framebuffer_object"},
    {"glGetStringi", 30, ""},

    // Debug output.
    {"glDebugMessageCallbackARB", 0, "GL_ARB_debug_output"},
    {"glDebugMessageCallback", 43, "GL_KHR_debug"},
};

// Tries the version first and then each extension name in turn, stopping at the first that
// qualifies. It reads the context's fields without locking, so the caller has to hold the state
// mutex, as get_proc_address does.
bool offered(const EntryPoint &e, const Context &c)
{
    // The test for a nonzero core version is needed because every ordinary version is at least 0:
    // without it, extension-only entries would be offered to all contexts. Passing here skips the
    // extensions altogether, so a hidden extension does not take away a function that the
    // context's version already includes.
    if (e.core_version && c.version >= e.core_version)
        return true;
    const char *p = e.extensions;
    // Walks the names in place without copying. For "GL_ARB_vertex_program
    // GL_ARB_fragment_program" the first pass finds the blank and takes 21 characters, the second
    // finds none and takes the remaining 23, and the loop then stops at the terminating null. An
    // empty string never enters the loop and falls through to false.
    while (*p) {
        const char *end = std::strchr(p, ' ');
        // The last name has no blank after it, so its length runs to the end of the string.
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // The set is asked for the complete name, so an extension whose name merely begins the
        // same way does not match. A name that the context lists but extension_hidden reports does
        // not count; the search then goes on, and another name in the entry can still qualify.
        if (c.extension_set.count(std::string_view(p, n)) && !extension_hidden(std::string_view(p, n)))
            return true;
        // Moves to the blank or the terminating null just after the name. This always makes
        // progress, because each pass starts on a character that is not a blank.
        p += n;
        // Runs of several blanks are skipped as one, so the next pass never sees an empty name.
        while (*p == ' ')
            ++p;
    }
    return false;
}

} // namespace

// The answer holds for the context that is current at the time of the call. The same name can be
// answered under one context and refused under another, so callers should look names up again for
// each context instead of sharing the result.
void *get_proc_address(const char *name)
{
    // An empty name is turned away together with null before either reaches strcmp or EGL.
    if (!name || !*name)
        return nullptr;
    // Points into the constant table, so it stays valid for the whole call and can be used inside
    // and outside the lock.
    const EntryPoint *entry = nullptr;
    for (const EntryPoint &e : kEntryPoints)
        if (std::strcmp(e.name, name) == 0) {
            entry = &e;
            break;
        }
    // Names outside the table stop here, before the mutex is taken, and are refused even if EGL
    // would return an address for them.
    if (!entry)
        return nullptr;
    GlState &s = gl_state();
    {
        // Holds the context table and the context's version and extensions steady during the
        // check. The block ends before EGL is called, so the mutex is not held during that lookup.
        // The context pointer is declared after the guard and is therefore released first, while
        // the lock is still held.
        std::lock_guard<std::mutex> lock(s.mutex);
        std::shared_ptr<Context> c = s.contexts.get(current_pair().context);
        // With nothing current on this thread the lookup yields no context, and the answer is null
        // even for functions of the oldest core version in the table.
        if (!c || !offered(*entry, *c))
            return nullptr;
    }
    // The result can still be null if EGL has no such function, so passing the table check does
    // not promise an address. The cast drops the function's type; the caller must cast back to the
    // exact signature before calling it.
    return reinterpret_cast<void *>(eglGetProcAddress(name));
}

} // namespace platform::gl
