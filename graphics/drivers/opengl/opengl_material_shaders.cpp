/*
 * opengl_material_shaders.cpp - the material shader manager: support
 * probe, programs, maps, the preset table, the uniforms per program and
 * the environment background.
 */
#include "opengl/opengl_material_shaders.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <mutex>
#include <type_traits>
#include <vector>

#include "opengl/opengl_dds.h"
#include "platform/base/named_files.h"
#include "platform/gl/gl.h"
#include "runtime/version.h"

namespace {

namespace pgl = platform::gl;

/* The entry points of shader objects, fetched by the probe. */
struct shader_entries {
    // Each pointer stays null until probe_shader_support fills it. Callers check the supported
    // flag before calling through this table, because that flag is true only when every entry was
    // found.
    PFNGLCREATESHADEROBJECTARBPROC create_shader = nullptr;
    PFNGLSHADERSOURCEARBPROC shader_source = nullptr;
    PFNGLCOMPILESHADERARBPROC compile_shader = nullptr;
    PFNGLCREATEPROGRAMOBJECTARBPROC create_program = nullptr;
    PFNGLATTACHOBJECTARBPROC attach = nullptr;
    PFNGLLINKPROGRAMARBPROC link = nullptr;
    PFNGLUSEPROGRAMOBJECTARBPROC use_program = nullptr;
    PFNGLUNIFORM1IARBPROC uniform1i = nullptr;
    PFNGLUNIFORM1FARBPROC uniform1f = nullptr;
    PFNGLUNIFORM2FARBPROC uniform2f = nullptr;
    PFNGLUNIFORM3FARBPROC uniform3f = nullptr;
    PFNGLUNIFORM4FARBPROC uniform4f = nullptr;
    PFNGLGETUNIFORMLOCATIONARBPROC get_uniform_location = nullptr;
    PFNGLDETACHOBJECTARBPROC detach = nullptr;
    PFNGLDELETEOBJECTARBPROC delete_object = nullptr;
    PFNGLACTIVETEXTUREARBPROC active_texture = nullptr;
    PFNGLMULTITEXCOORD2FARBPROC multi_tex_coord2f = nullptr;
    PFNGLGETOBJECTPARAMETERIVARBPROC get_object_parameter = nullptr;
    PFNGLGETINFOLOGARBPROC get_info_log = nullptr;
};

/* Module-wide shader support. */
struct shader_support {
    // The context that was current at the probe, or the next one seen by shader_preset_of after a
    // release. Only the release of this context makes the manager forget its object names.
    platform::Handle first_context = platform::kNullHandle;
    // Set on the first probe whatever its outcome, so a negative answer is remembered as well and
    // the extension check is not repeated.
    bool probed = false;
    bool supported = false;
    shader_entries gl;
};

// Recursive because the locked functions call one another: shader_preset_of holds it while
// load_shader_programs, build_shader_program and forget_shader_objects take it again. A plain
// mutex would deadlock there.
std::recursive_mutex g_lock;
shader_support g_support;
// The shared instance. Some functions take a manager as an argument, but uniform_location, and
// through it the uniform setters, reads the program names of this one.
tt_material_shader_manager g_manager;

// One mebibyte, 1048576 bytes. read_text_file answers a longer file with an empty string instead
// of a truncated source.
constexpr size_t MAX_SHADER_SOURCE = size_t(1) << 20;
constexpr size_t INFO_LOG_BYTES = 3500;

// Paths start with a slash, since base_path joins them to the directory without adding a
// separator.
struct program_files {
    const char *vertex, *fragment;
};
// The position in this table is the program number used by the preset rows, by the cases of
// apply_shader_material and by the uniform setters. Reordering the rows means changing all of
// those together.
constexpr program_files PROGRAM_FILES[SHADER_PROGRAMS] = {
    {"/images/shaders/diffuse_env.vert", "/images/shaders/diffuse_env.frag"},
    {"/images/shaders/default.vert", "/images/shaders/default.frag"},
    {"/images/shaders/texenvbump.vert", "/images/shaders/texenvbump.frag"},
    {"/images/shaders/texbump.vert", "/images/shaders/texbump.frag"},
    {"/images/shaders/background.vert", "/images/shaders/background.frag"},
};

constexpr const char *ENVIRONMENT_FILES[SHADER_ENVIRONMENTS] = {
    "/images/shaders/environment/factory.dds",
    "/images/shaders/environment/kitchen.dds",
    "/images/shaders/environment/striplights.dds",
};
// Runs parallel to ENVIRONMENT_FILES. Only the third cube is blurred: amount 6 becomes four passes
// of radius 4 in blur_passes.
constexpr int32_t ENVIRONMENT_BLUR[SHADER_ENVIRONMENTS] = {0, 0, 6};

/* One row of the preset table; a negative colour means the face's. */
struct preset_row {
    // The number written after the last plus sign of a material name. The rows need not be
    // contiguous, as row_of searches by this value and not by position.
    int32_t preset;
    int32_t program;
    // Only the first component is tested for being negative, so a row that takes the face's colour
    // must mark it there. The whole triple is then replaced.
    float grey[3];
    // Index into the manager's maps, shared with the normal maps; -1 means no map. Rows for
    // programs 0, 2 and 3 must give a real index, because apply_shader_material uses it to index
    // the array unchecked.
    int32_t diffuse;
    // Counts in the same index space as the diffuse maps, from SHADER_FIRST_NORMAL_MAP upwards.
    // Rows for programs 2 and 3 need a real index here, while program 0 ignores the field.
    int32_t normal;
    float scale;
    float mix;
    float specular;
    float shininess;
    // Index into the environment cubes, read for programs 0 and 4. Program 2 uses cube 0 whatever
    // the row says, and programs 1 and 3 bind no cube.
    int32_t environment;
};

// Lies outside the range of real colour components, so it cannot be mistaken for black.
constexpr float FACE = -1;
constexpr float DEFAULT_SCALE = 8, DEFAULT_MIX = 0.6f, DEFAULT_SPECULAR = 0.3f, DEFAULT_SHININESS = 8;

// Supplies the braces of the colour array as well as its three equal components. It is undefined
// again right after the table.
#define GREY(g) {g, g, g}
// The values are positional and must follow the field order of preset_row. Preset 1, for example,
// reads as program 0, pure blue, diffuse map 17, no normal map, scale 1, mix 0.5 and environment
// 2.
constexpr preset_row PRESETS[] = {
    {0, 0, GREY(0.75f), 0, -1, 1, 0.5f, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {1, 0, {0, 0, 1}, 17, -1, 1, 0.5f, DEFAULT_SPECULAR, DEFAULT_SHININESS, 2},
    {2, 0, {1, 1, 0}, 17, -1, 1, 0.5f, DEFAULT_SPECULAR, DEFAULT_SHININESS, 2},
    {3, 2, {1, 0, 0}, 1, 28, 8, DEFAULT_MIX, 0.2f, DEFAULT_SHININESS, 0},
    {4, 2, GREY(0.75f), 0, 29, 30, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {5, 2, GREY(0.85f), 2, 30, 30, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {6, 2, GREY(1.0f), 19, 30, 15, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {7, 2, GREY(0.67f), 0, 31, 30, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {8, 2, GREY(0.67f), 23, 45, 30, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {9, 0, GREY(1.0f), 4, -1, 10, 1, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {10, 0, GREY(1.0f), 11, -1, 10, 1, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {11, 0, GREY(1.0f), 3, -1, 10, 1, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {12, 2, GREY(1.0f), 15, 32, 15, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {13, 3, GREY(1.0f), 7, 33, 30, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {14, 2, GREY(0.7f), 12, 34, 30, 0.8f, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {15, 2, GREY(1.0f), 6, 35, 16, 0.9f, 0.1f, DEFAULT_SHININESS, 0},
    {16, 2, GREY(1.0f), 5, 36, 16, 0.95f, 0.1f, DEFAULT_SHININESS, 0},
    {17, 2, GREY(1.0f), 20, 42, 16, 0.95f, 0.1f, DEFAULT_SHININESS, 0},
    {18, 3, GREY(0.45f), 1, 39, 0.25f, DEFAULT_MIX, 0.1f, DEFAULT_SHININESS, 0},
    {19, 2, GREY(1.0f), 13, 37, 16, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {20, 2, GREY(1.0f), 14, 38, 16, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {21, 2, GREY(1.0f), 21, 43, 16, DEFAULT_MIX, 0.1f, DEFAULT_SHININESS, 0},
    {22, 2, GREY(1.0f), 16, 40, 16, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {23, 2, GREY(1.0f), 22, 44, 16, DEFAULT_MIX, 0.05f, 2, 0},
    {24, 2, GREY(1.0f), 18, 41, 16, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {25, 3, GREY(FACE), 17, 48, 60, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {26, 3, GREY(FACE), 17, 49, 30, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {27, 3, GREY(FACE), 17, 50, 30, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {99, 4, GREY(FACE), -1, -1, DEFAULT_SCALE, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {100, 4, GREY(FACE), -1, -1, DEFAULT_SCALE, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 1},
    {101, 2, GREY(1.0f), 24, 46, 16, DEFAULT_MIX, DEFAULT_SPECULAR, DEFAULT_SHININESS, 0},
    {102, 2, GREY(1.0f), 25, 47, 16, 0.95f, 0.1f, DEFAULT_SHININESS, 0},
};
#undef GREY
// The fallback for a number without a row, such as 50: program 1 in the face's own colour. That
// program receives only the colour, so the missing map indices are never used.
constexpr preset_row ANY_OTHER = {-1, 1, {FACE, FACE, FACE}, -1, -1, DEFAULT_SCALE, DEFAULT_MIX,
                                  DEFAULT_SPECULAR, DEFAULT_SHININESS, 0};

// Linear search that always finds an answer. The reference points into static tables, so it stays
// valid after the call.
const preset_row &row_of(int32_t preset)
{
    for (const preset_row &row : PRESETS)
        if (row.preset == preset)
            return row;
    return ANY_OTHER;
}

/* The text after the last "+" as a number the way a C conversion reads it,
 * but bounded: out: 0 or more, -1 for a negative number;
 * SHADER_PRESET_OUT_OF_RANGE for digits beyond a 32-bit value. */
int32_t preset_number(const char *text)
{
    // Text without leading digits gives 0, and anything after the digits is ignored: " 12abc"
    // gives 12 and "abc" gives 0.
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    bool too_large = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamping inside the loop keeps the 64-bit value from overflowing however many digits
        // follow. The largest intermediate value is 2147483647 * 10 + 9, and the flag remembers
        // that the limit was passed.
        if (value > INT32_MAX) {
            too_large = true;
            value = INT32_MAX;
        }
    }
    // Minus zero counts as plain 0, so "-0" is a valid preset while "-3" gives -1.
    if (negative && value != 0)
        return -1;
    return too_large ? SHADER_PRESET_OUT_OF_RANGE : int32_t(value);
}

bool clip_plane_zero_enabled()
{
    // The context is tested first because glIsEnabled needs a current one. Without a context the
    // plane counts as disabled.
    return pgl::current_context() != platform::kNullHandle && glIsEnabled(GL_CLIP_PLANE0);
}

void drain_gl_errors()
{
    // Empties the queue so that errors from building a shader do not surface at a later glGetError
    // elsewhere. The bound of 64 ends the loop even if every call keeps reporting an error.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

std::string base_path(const char *relative)
{
    return shader_base_directory() + relative;
}

void active_unit(int32_t unit)
{
    // Works because the texture unit constants are consecutive. The entry point is null before a
    // successful probe, so callers must have established support first.
    g_support.gl.active_texture(GLenum(GL_TEXTURE0_ARB + unit));
}

// Leaves the given unit active. A caller that binds several units has to select unit 0 again when
// it is done.
void bind_on_unit(int32_t unit, GLenum target, uint32_t name)
{
    active_unit(unit);
    glBindTexture(target, name);
}

// Writes to the program currently in use, while the location is looked up in the program given by
// number. The two must be the same, which is why each case of apply_shader_material calls
// use_program before setting uniforms. A name the linked program lacks is skipped.
void set_int(int32_t program, const char *name, int32_t value)
{
    const int32_t at = uniform_location(program, name);
    if (at != -1)
        g_support.gl.uniform1i(at, value);
}

void set_float(int32_t program, const char *name, float value)
{
    const int32_t at = uniform_location(program, name);
    if (at != -1)
        g_support.gl.uniform1f(at, value);
}

void set_color(int32_t program, const float color[3])
{
    const int32_t at = uniform_location(program, "matColor");
    // Alpha is fixed at 1, as the presets and the face supply only three components.
    if (at != -1)
        g_support.gl.uniform4f(at, color[0], color[1], color[2], 1.0f);
}

/* The map name of a 2D map index; null when the index names none. */
const char *map_name(int32_t index, bool &normal)
{
    int32_t count = 0;
    // Indices from SHADER_FIRST_NORMAL_MAP on are rebased to zero and looked up in the normal
    // names, lower ones in the diffuse names. An index of -1 stays on the diffuse side and fails
    // the range test, giving null.
    normal = index >= SHADER_FIRST_NORMAL_MAP;
    const char *const *names = normal ? normal_texture_names(&count) : diffuse_texture_names(&count);
    const int32_t position = normal ? index - SHADER_FIRST_NORMAL_MAP : index;
    return position >= 0 && position < count ? names[position] : nullptr;
}

/* Blur passes and radius for a blur amount. */
void blur_passes(int32_t amount, int32_t &passes, int32_t &radius)
{
    // Each band adds a pass and lowers the radius, so a larger amount is reached by repetition
    // before the kernel grows again. Amount 4 gives 3 passes of radius 4, 5 gives 4 of radius 3,
    // 10 gives 5 of radius 6 and 15 gives 6 of radius 9.
    if (amount <= 4)
        passes = 3, radius = amount;
    else if (amount <= 9)
        passes = 4, radius = amount - 2;
    else if (amount <= 14)
        passes = 5, radius = amount - 4;
    else
        passes = 6, radius = amount - 6;
}

} // namespace

tt_material_shader_manager &material_shader_manager()
{
    return g_manager;
}

// Finds the directory of the module that contains this very function, which is the shared library
// when the code is built into one. The shader files are looked up below it, so they do not depend
// on the working directory.
std::string shader_base_directory()
{
    std::string path;
    Dl_info info{};
    // The loader may report a relative name, which would depend on the working directory, so only
    // an absolute one is accepted. Otherwise the path of the running executable is used.
    if (dladdr(reinterpret_cast<void *>(&shader_base_directory), &info) && info.dli_fname && info.dli_fname[0] == '/')
        path = info.dli_fname;
    if (path.empty()) {
        std::vector<char> buffer(4096);
        // readlink does not terminate its result, so the string is built from the returned length.
        // A failure gives -1 and leaves the path empty.
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (n > 0)
            path.assign(buffer.data(), size_t(n));
    }
    const size_t slash = path.find_last_of('/');
    // A file directly under the root gives an empty directory, which still works because the
    // relative paths begin with a slash. Without any slash the current directory is used.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Normalises line ends: carriage returns are dropped and the last line gets a newline if it has
// none, so "a\r\nb" becomes "a\nb\n". A missing, oversized or unreadable file gives an empty
// string, the same as an empty file.
std::string read_text_file(const std::string &path)
{
    FILE *file = platform::files::open_stream_to_read(path);
    if (!file)
        return {};
    std::string text, line;
    bool ok = true;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\n') {
            text += line;
            text += '\n';
            line.clear();
        } else if (c != '\r') {
            line += char(c);
        }
        // Tested for each character, so even a file with no newline stops just past the limit
        // instead of filling memory.
        if (text.size() + line.size() > MAX_SHADER_SOURCE) {
            ok = false;
            break;
        }
    }
    if (!line.empty())
        text += line + '\n';
    // A read that failed part way is no program: nothing is answered.
    if (std::ferror(file))
        ok = false;
    std::fclose(file);
    return ok ? text : std::string();
}

// Runs the search once and answers from the cache afterwards. shader_preset_of calls it only when
// a context is current.
bool probe_shader_support()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (g_support.probed)
        return g_support.supported;
    g_support.first_context = pgl::current_context();
    g_support.probed = true;
    g_support.supported = false;
    if (!pgl::has_extension("GL_ARB_shader_objects") || !pgl::has_extension("GL_ARB_shading_language_100"))
        return false;
    shader_entries &e = g_support.gl;
    const auto fetch = [](auto &entry, const char *name) {
        // The entry parameter deduces to a reference, and a cast needs the plain function pointer
        // type, so the reference is stripped first.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(pgl::get_proc_address(name));
        return entry != nullptr;
    };
    bool all = true;
    // The fetch stands left of the operator on purpose: with the operands swapped, the first
    // missing entry would short-circuit all the later fetches.
    all = fetch(e.create_shader, "glCreateShaderObjectARB") && all;
    all = fetch(e.shader_source, "glShaderSourceARB") && all;
    all = fetch(e.compile_shader, "glCompileShaderARB") && all;
    all = fetch(e.create_program, "glCreateProgramObjectARB") && all;
    all = fetch(e.attach, "glAttachObjectARB") && all;
    all = fetch(e.link, "glLinkProgramARB") && all;
    all = fetch(e.use_program, "glUseProgramObjectARB") && all;
    all = fetch(e.uniform1i, "glUniform1iARB") && all;
    all = fetch(e.uniform1f, "glUniform1fARB") && all;
    all = fetch(e.uniform2f, "glUniform2fARB") && all;
    all = fetch(e.uniform3f, "glUniform3fARB") && all;
    all = fetch(e.uniform4f, "glUniform4fARB") && all;
    all = fetch(e.get_uniform_location, "glGetUniformLocationARB") && all;
    all = fetch(e.detach, "glDetachObjectARB") && all;
    all = fetch(e.delete_object, "glDeleteObjectARB") && all;
    all = fetch(e.active_texture, "glActiveTextureARB") && all;
    all = fetch(e.multi_tex_coord2f, "glMultiTexCoord2fARB") && all;
    all = fetch(e.get_object_parameter, "glGetObjectParameterivARB") && all;
    all = fetch(e.get_info_log, "glGetInfoLogARB") && all;
    g_support.supported = all;
    return all;
}

// Reports the cached result without probing, so it is false until a probe has succeeded.
bool shader_support_established()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_support.probed && g_support.supported;
}

// Takes the number after the last plus sign, so "Steel+12" gives 12 and a name ending in a plus
// gives 0. A name without a plus, a negative number or an enabled clip plane 0 gives false and
// leaves the output unset. A true result says only that the name carries a preset; it does not
// promise that shaders are supported.
bool shader_preset_of(const char *name, int32_t *preset)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // A null name is replaced by a word without a plus sign, so it takes the ordinary path to
    // false.
    const std::string text = name ? name : "Default";
    if (clip_plane_zero_enabled())
        return false;
    const size_t plus = text.rfind('+');
    if (plus == std::string::npos)
        return false;
    const int32_t value = preset_number(text.c_str() + plus + 1);
    if (value < 0)
        return false;
    if (preset)
        *preset = value;
    if (pgl::current_context() != platform::kNullHandle) {
        // The probe records a context only on its first run. After that context is released the
        // probe answers from its cache, so the replacement has to be recorded here.
        if (g_support.first_context == platform::kNullHandle)
            g_support.first_context = pgl::current_context();
        // Programs are built on first use of a preset name, and again once forget_shader_objects
        // has cleared the loaded flag.
        if (probe_shader_support() && !g_manager.loaded)
            load_shader_programs(g_manager);
    }
    return true;
}

// Drops the names without deleting the GL objects. Zero is the mark for "not loaded", so programs,
// cubes and maps are loaded again on demand, and the zoom reference is taken afresh.
void forget_shader_objects(tt_material_shader_manager &manager)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    std::fill(std::begin(manager.vertex_shaders), std::end(manager.vertex_shaders), 0u);
    std::fill(std::begin(manager.fragment_shaders), std::end(manager.fragment_shaders), 0u);
    std::fill(std::begin(manager.programs), std::end(manager.programs), 0u);
    std::fill(std::begin(manager.environment_cubes), std::end(manager.environment_cubes), 0u);
    std::fill(std::begin(manager.maps), std::end(manager.maps), 0u);
    manager.reference_zoom = -1;
    manager.loaded = false;
}

void shader_context_released(platform::Handle context)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Releases of other contexts change nothing. The null test matters because the stored context
    // is itself null after a release and would otherwise match.
    if (context == platform::kNullHandle || context != g_support.first_context)
        return;
    forget_shader_objects(g_manager);
    g_manager.applied = false;
    g_manager.background_requested = false;
    // The probe result and the entry points are kept; only the context and the object names are
    // given up.
    g_support.first_context = platform::kNullHandle;
}

bool build_shader_program(tt_material_shader_manager &manager, const std::string &vertex_path,
                          const std::string &fragment_path, int32_t index)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!g_support.supported || index < 0 || index >= SHADER_PROGRAMS)
        return false;
    const shader_entries &e = g_support.gl;
    // An occupied slot makes the manager forget all its objects, not just this one, so rebuilding
    // a single program also drops the other programs, the cubes and the maps.
    if (manager.vertex_shaders[index] || manager.fragment_shaders[index] || manager.programs[index])
        forget_shader_objects(manager);
    const auto compiled = [&](GLenum kind, const std::string &path, uint32_t &out) {
        const std::string source = read_text_file(path);
        const GLcharARB *text = source.c_str();
        const GLhandleARB shader = e.create_shader(kind);
        // Null lengths tell GL that the string is zero-terminated; it copies the text during the
        // call, so the local string may go out of scope afterwards.
        e.shader_source(shader, 1, &text, nullptr);
        e.compile_shader(shader);
        GLint status = 0;
        e.get_object_parameter(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
        // The handle is stored even when compilation fails, so the slot counts as occupied at the
        // next build of the same index.
        out = shader;
        if (!status) {
            std::vector<GLcharARB> log(INFO_LOG_BYTES);
            GLsizei length = 0;
            e.get_info_log(shader, GLsizei(log.size()), &length, log.data());
        }
        return status != 0;
    };
    const bool vertex_ok = compiled(GL_VERTEX_SHADER_ARB, vertex_path, manager.vertex_shaders[index]);
    const bool fragment_ok = compiled(GL_FRAGMENT_SHADER_ARB, fragment_path, manager.fragment_shaders[index]);
    if (!vertex_ok || !fragment_ok) {
        // A failed compile leaves the program slot at 0, which uniform_location treats as absent.
        manager.loaded = false;
        drain_gl_errors();
        return false;
    }
    const GLhandleARB program = e.create_program();
    e.attach(program, manager.vertex_shaders[index]);
    e.attach(program, manager.fragment_shaders[index]);
    e.link(program);
    GLint linked = 0, log_length = 0;
    e.get_object_parameter(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    e.get_object_parameter(program, GL_OBJECT_INFO_LOG_LENGTH_ARB, &log_length);
    if (log_length > 1) {
        std::vector<GLcharARB> log(size_t(std::min<GLint>(log_length, 1 << 16)));
        GLsizei length = 0;
        e.get_info_log(program, GLsizei(log.size()), &length, log.data());
    }
    manager.programs[index] = program;
    manager.loaded = true;
    e.use_program(0);
    drain_gl_errors();
    return true;
}

void load_shader_programs(tt_material_shader_manager &manager)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!g_support.supported)
        return;
    // A failed build does not stop the loop, so the remaining programs are still tried. The loaded
    // flag ends up with the outcome of the last build that changed it.
    for (int32_t i = 0; i < SHADER_PROGRAMS; ++i)
        build_shader_program(manager, base_path(PROGRAM_FILES[i].vertex), base_path(PROGRAM_FILES[i].fragment), i);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool load_environment_cube(int32_t blur, tt_material_shader_manager &manager, const std::string &path,
                           int32_t index)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (index < 0 || index >= SHADER_ENVIRONMENTS)
        return false;
    DDSImage image;
    // A readable image that is not a cube map is refused before any texture name is created.
    if (!image.load(path, true) || !image.cubemap)
        return false;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
    if (blur > 0) {
        int32_t passes = 0, radius = 0;
        blur_passes(blur, passes, radius);
        // At most six levels below the base are blurred, fewer if the image has fewer. The inner
        // loop includes level 0, the base, hence the inclusive upper bound. Blurring has to come
        // before the upload, as it changes the image in memory.
        const int32_t levels = std::min<int32_t>(6, int32_t(image.faces[0].mipmaps.size()));
        for (int32_t pass = 0; pass < passes; ++pass)
            for (int32_t level = 0; level <= levels; ++level)
                blur_cube_level(radius, image, level);
    }
    bool ok = true;
    for (int32_t face = 0; face < 6 && ok; ++face)
        ok = image.upload_face(face, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face));
    if (!ok) {
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
        glDeleteTextures(1, &name);
        return false;
    }
    const bool mips = !image.faces[0].mipmaps.empty();
    // A mipmap filter on a texture without mipmaps would make it incomplete and unusable for
    // sampling, so the plain linear filter is chosen then.
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // The name is stored only after a complete upload. After a failure the slot stays 0, and the
    // next load_shader_maps call for this cube tries again.
    manager.environment_cubes[index] = name;
    return true;
}

// Like the cube loader, this leaves the new texture bound on whichever unit is active and stores
// the name only on success. The wrap mode repeats, so coordinates beyond 0 to 1 tile the map.
bool load_map_texture(tt_material_shader_manager &manager, const std::string &path, int32_t index)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (index < 0 || index >= SHADER_MAPS)
        return false;
    DDSImage image;
    if (!image.load(path, true))
        return false;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (!image.upload_face(0, GL_TEXTURE_2D)) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &name);
        return false;
    }
    const bool mips = !image.faces[0].mipmaps.empty();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    manager.maps[index] = name;
    return true;
}

// Loads only what is still missing, so calling it for every material is cheap once the textures
// exist. An index of -1 skips that kind of map.
void load_shader_maps(int32_t environment, tt_material_shader_manager &manager, int32_t diffuse, int32_t normal)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (environment >= 0 && environment < SHADER_ENVIRONMENTS && !manager.environment_cubes[environment])
        load_environment_cube(ENVIRONMENT_BLUR[environment], manager, base_path(ENVIRONMENT_FILES[environment]),
                              environment);
    for (int32_t index : {diffuse, normal}) {
        if (index < 0 || index >= SHADER_MAPS || manager.maps[index])
            continue;
        bool is_normal = false;
        const char *name = map_name(index, is_normal);
        if (name)
            load_map_texture(manager,
                             shader_base_directory() + (is_normal ? "/images/shaders/bump/" : "/images/shaders/diffuse/") +
                                 name,
                             index);
    }
}

// Gives -1 for an unsupported system, a program number out of range, an unbuilt program or a name
// the program does not have. GL uses the same value for an unknown uniform, so callers need a
// single test.
int32_t uniform_location(int32_t program, const char *name)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!g_support.supported || program < 0 || program >= SHADER_PROGRAMS || !g_manager.programs[program])
        return -1;
    return g_support.gl.get_uniform_location(g_manager.programs[program], name);
}

void apply_shader_material(int32_t preset, float red, float green, float blue)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!g_support.probed || !g_support.supported)
        return;
    // With clip plane 0 enabled, presets below 90 are left out; 99 to 102 still go through.
    if (clip_plane_zero_enabled() && preset < 90)
        return;
    // Another context than the first needs nothing to share its objects:
    // every context of the process is in one share group.
    const preset_row &row = row_of(preset);
    float color[3] = {row.grey[0], row.grey[1], row.grey[2]};
    // Preset 25 takes red, green and blue from the arguments, while preset 1 stays blue whatever
    // the face's colour is.
    if (color[0] < 0)
        color[0] = red, color[1] = green, color[2] = blue;
    tt_material_shader_manager &m = g_manager;
    const shader_entries &e = g_support.gl;
    switch (row.program) {
    case 0:
        // Loading comes before binding in every case, because the loaders bind on the active unit
        // and would otherwise replace a texture just placed there.
        load_shader_maps(row.environment, m, row.diffuse, -1);
        e.use_program(m.programs[0]);
        bind_on_unit(0, GL_TEXTURE_CUBE_MAP_ARB, m.environment_cubes[row.environment]);
        bind_on_unit(1, GL_TEXTURE_2D, m.maps[row.diffuse]);
        // Sampler uniforms hold the unit number, not the texture name, so these values must match
        // the units bound above.
        set_int(0, "envCubeMap", 0);
        set_color(0, color);
        set_int(0, "diffMap", 1);
        set_float(0, "textureScale", row.scale);
        set_float(0, "fMixEnvDiff", row.mix);
        break;
    case 1:
        e.use_program(m.programs[1]);
        set_color(1, color);
        break;
    case 2:
        load_shader_maps(0, m, row.diffuse, row.normal);
        e.use_program(m.programs[2]);
        // Units 1 to 3 are used here, unlike program 0, which starts at unit 0. The sampler values
        // 1, 2 and 3 below follow this layout.
        bind_on_unit(1, GL_TEXTURE_CUBE_MAP_ARB, m.environment_cubes[0]);
        bind_on_unit(2, GL_TEXTURE_2D, m.maps[row.diffuse]);
        bind_on_unit(3, GL_TEXTURE_2D, m.maps[row.normal]);
        set_int(2, "envMapCUBE", 1);
        set_color(2, color);
        set_float(2, "fMixEnvDiff", row.mix);
        set_float(2, "specular", row.specular);
        set_float(2, "shininess", row.shininess);
        set_int(2, "diffMap2D", 2);
        set_int(2, "normalMap2D", 3);
        set_float(2, "textureScale", row.scale);
        break;
    case 3:
        // No environment is requested, so this program works with the diffuse and normal maps
        // alone.
        load_shader_maps(-1, m, row.diffuse, row.normal);
        e.use_program(m.programs[3]);
        bind_on_unit(1, GL_TEXTURE_2D, m.maps[row.diffuse]);
        bind_on_unit(2, GL_TEXTURE_2D, m.maps[row.normal]);
        set_color(3, color);
        set_int(3, "diffMap2D", 1);
        set_int(3, "normalMap2D", 2);
        set_float(3, "textureScale", row.scale);
        break;
    default:
        // Nothing is drawn or bound yet. The request is only recorded, and end_shader_material
        // draws the background later.
        load_shader_maps(row.environment, m, -1, -1);
        m.background_requested = true;
        m.background_environment = row.environment;
        break;
    }
    active_unit(0);
    // Tells end_shader_material that there is state to undo. The early returns above leave the
    // flag alone, so a material that was not applied by this call sets up no cleanup.
    m.applied = true;
}

// The first positive width becomes the reference and gives a factor of 1. Later widths change it
// by a tenth of their ratio: double the width gives 1.1.
double shader_background_zoom(tt_material_shader_manager &manager, double camera_width)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (manager.reference_zoom <= 0)
        manager.reference_zoom = camera_width;
    if (manager.reference_zoom <= 0)
        return 1.0;  // no width to compare with
    double z = camera_width / manager.reference_zoom * 0.1 + 0.9;
    // Beyond 2.5 growth slows to a hundredth: a ratio of 26 gives 3.5, which is reduced to 2.51.
    // At exactly 2.5 both formulas agree, so the zoom does not jump.
    if (z > 2.5)
        z = 2.5 + (z - 2.5) * 0.01;
    return z;
}

// Ends what apply_shader_material began and does nothing if no material was applied. An ordinary
// material is unbound; a requested background is drawn as a quad over the whole viewport.
void end_shader_material(const float camera[16], double camera_width)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    tt_material_shader_manager &m = g_manager;
    if (!m.applied)
        return;
    m.applied = false;
    const shader_entries &e = g_support.gl;
    // Without its program the background quad would cover the picture in
    // the current colour: it is left out then, as a failed build leaves out
    // every other shader material.
    if (m.background_requested && !m.programs[4])
        m.background_requested = false;
    if (!m.background_requested) {
        e.use_program(0);
        bind_on_unit(1, GL_TEXTURE_CUBE_MAP_ARB, 0);
        bind_on_unit(2, GL_TEXTURE_2D, 0);
        bind_on_unit(3, GL_TEXTURE_2D, 0);
        active_unit(0);
        glDisable(GL_TEXTURE_2D);
        return;
    }
    m.background_requested = false;
    e.use_program(m.programs[4]);
    bind_on_unit(1, GL_TEXTURE_CUBE_MAP_ARB, m.environment_cubes[m.background_environment]);
    set_int(4, "envCubeMap", 1);
    glMatrixMode(GL_TEXTURE);
    // Each texture unit has its own matrix stack and unit 1 is active here after the bind, so the
    // camera matrix goes to unit 1. The matching pop must also run with unit 1 active.
    glPushMatrix();
    if (camera)
        glLoadMatrixf(camera);
    else
        glLoadIdentity();
    active_unit(0);
    const double z = shader_background_zoom(m, camera_width);

    GLint matrix_mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    const GLboolean depth_test = glIsEnabled(GL_DEPTH_TEST), culling = glIsEnabled(GL_CULL_FACE);
    GLboolean depth_writes = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // With projection and modelview both identity, the corners at -1 and 1 are the corners of the
    // viewport, whatever the scene's camera.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    static constexpr float CORNERS[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    glBegin(GL_QUADS);
    for (const auto &c : CORNERS) {
        // The coordinate is a direction with depth 1 rather than a position in an image. A larger
        // zoom factor spreads the corner directions apart; at factor 1 the top right corner is (1,
        // 1, 1).
        glTexCoord3f(float(z * c[0]), float(z * c[1]), 1.0f);
        glVertex2f(c[0], c[1]);
    }
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (depth_test)
        glEnable(GL_DEPTH_TEST);
    if (culling)
        glEnable(GL_CULL_FACE);
    glDepthMask(depth_writes);

    // Besides unbinding the cube, this makes unit 1 active again, so the pop below reaches the
    // stack that was pushed.
    bind_on_unit(1, GL_TEXTURE_CUBE_MAP_ARB, 0);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GLenum(matrix_mode));
    active_unit(0);
    e.use_program(0);
}
