/*
 * formats.cpp - the EGL connection, the list of pixel formats and its
 * attribute, descriptor and choice queries, and the renderer probe.
 *
 * The connection is made once per process for the window layer's back end:
 * Mesa's surfaceless platform headless, the X11 platform on the window
 * layer's own connection otherwise. The list is built once from the EGL
 * configurations with 8-bit red, green and blue channels and never changes.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include <GL/gl.h>

#include "platform/gl/gl_internal.h"
#include "platform/ui/native.h"
#include "platform/ui/ui.h"

namespace platform::gl {

using namespace detail;

namespace {

// Matches whole blank-separated names, so a word that is merely the front part of a longer
// extension name does not count. A null list, which eglQueryString returns on failure, answers
// false like an absent name, so callers pass its result straight in.
bool has_word(const char *list, const char *word)
{
    // An empty word must be refused here: its length is 0, so the loop below would step by 0 and
    // could spin forever.
    if (!list || !word || !*word)
        return false;
    size_t n = std::strlen(word);
    for (const char *p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
        // The first test guards the second: p[-1] is read only when p lies past the start of the
        // list.
        bool starts = p == list || p[-1] == ' ';
        bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

// A failed query reads as 0, which the callers take as "no bits", "no such surface type" or "no
// caveat", so a configuration with a missing attribute is filtered out or described modestly
// instead of raising an error.
EGLint config_attrib(EGLDisplay dpy, EGLConfig c, EGLint attr)
{
    EGLint v = 0;
    if (!eglGetConfigAttrib(dpy, c, attr, &v))
        return 0;
    return v;
}

/* Order of the list: double-buffered first, window-capable first, alpha
 * first, then depth and stencil 24/8, 24, 32, 16, none, then fewer samples. */
auto sort_key(const Format &f)
{
    int depth_rank;
    if (f.depth == 24 && f.stencil == 8)
        depth_rank = 0;
    else if (f.depth == 24 && f.stencil == 0)
        depth_rank = 1;
    else if (f.depth == 32)
        depth_rank = 2;
    else if (f.depth == 16)
        depth_rank = 3;
    else if (f.depth == 0)
        depth_rank = 5;
    else
        depth_rank = 4;
    // Tuples compare from left to right, so an earlier field outweighs all later ones: a
    // double-buffered format without depth (rank 5) still comes before a single-buffered 24/8 one
    // (rank 0).
    return std::make_tuple(f.double_buffer ? 0 : 1, f.window ? 0 : 1, f.alpha > 0 ? 0 : 1, depth_rank, f.stencil > 0 ? 0 : 1,
                           f.samples);
}

// The EGL configuration handle and the slow flag are not compared. Configurations that differ only
// there or in something the list does not record collapse into one format, and list_formats keeps
// the one that sorted first.
bool same_format(const Format &a, const Format &b)
{
    return a.double_buffer == b.double_buffer && a.window == b.window && a.pbuffer == b.pbuffer &&
           a.bitmap == b.bitmap && a.swap_copy == b.swap_copy && a.red == b.red && a.green == b.green &&
           a.blue == b.blue && a.alpha == b.alpha && a.depth == b.depth && a.stencil == b.stencil &&
           a.samples == b.samples && a.sample_buffers == b.sample_buffers;
}

// Stores the reason for last_error() and the result that ensure_initialized() repeats on later
// calls. The caller holds s.mutex, under which both fields are read back.
Status fail(GlState &s, const std::string &why)
{
    s.error = why;
    s.init_status = Status::Failed;
    return Status::Failed;
}

// Turns each usable EGL configuration into at most two formats, sorts them and appends those not
// yet present to s.formats. A format's number is its position there plus one, so the order made
// here is what callers see.
void list_formats(GlState &s)
{
    EGLint n = 0;
    // With a null array EGL just reports how many configurations exist; the second call fills an
    // array of that size.
    if (!eglGetConfigs(s.display, nullptr, 0, &n) || n <= 0)
        return;
    std::vector<EGLConfig> configs(static_cast<size_t>(n));
    eglGetConfigs(s.display, configs.data(), n, &n);
    // The second call may deliver fewer than the first one announced. Cutting the array to the
    // delivered count keeps unfilled handles out of the loop.
    configs.resize(static_cast<size_t>(std::max<EGLint>(n, 0)));
    unsigned long visual = s.x11 ? ui::native_visual_id() : 0;
    std::vector<Format> list;
    for (EGLConfig c : configs) {
        if (!(config_attrib(s.display, c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT))
            continue;
        if (config_attrib(s.display, c, EGL_COLOR_BUFFER_TYPE) != EGL_RGB_BUFFER)
            continue;
        Format f;
        f.config = c;
        f.red = config_attrib(s.display, c, EGL_RED_SIZE);
        f.green = config_attrib(s.display, c, EGL_GREEN_SIZE);
        f.blue = config_attrib(s.display, c, EGL_BLUE_SIZE);
        f.alpha = config_attrib(s.display, c, EGL_ALPHA_SIZE);
        // Everything listed therefore has 24 colour bits and either 0 or 8 alpha bits; a 10-bit or
        // 5-6-5 configuration is dropped. The shifts in describe_binding_format fit a 32-bit pixel
        // because of this.
        if (f.red != 8 || f.green != 8 || f.blue != 8 || (f.alpha != 0 && f.alpha != 8))
            continue;
        f.depth = config_attrib(s.display, c, EGL_DEPTH_SIZE);
        f.stencil = config_attrib(s.display, c, EGL_STENCIL_SIZE);
        // Depth buffers of 16 or 24 bits only (or none): a search that
        // rewards depth bits and stops before it looks at the stencil would
        // otherwise settle on a 32-bit depth buffer that has no stencil.
        if (f.depth != 0 && f.depth != 16 && f.depth != 24)
            continue;
        f.samples = config_attrib(s.display, c, EGL_SAMPLES);
        f.sample_buffers = config_attrib(s.display, c, EGL_SAMPLE_BUFFERS);
        f.slow = config_attrib(s.display, c, EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG;
        EGLint surfaces = config_attrib(s.display, c, EGL_SURFACE_TYPE);
        bool pbuffer = (surfaces & EGL_PBUFFER_BIT) != 0;
        bool window;
        // An X window can take only a configuration of its own visual, so on X11 the window bit
        // alone is not enough: the configuration's visual must equal the window layer's.
        if (s.x11)
            window = (surfaces & EGL_WINDOW_BIT) &&
                     static_cast<unsigned long>(config_attrib(s.display, c, EGL_NATIVE_VISUAL_ID)) == visual;
        else
            window = pbuffer; // the virtual windows are pbuffer-backed

        Format dbl = f;
        dbl.double_buffer = true;
        dbl.window = window;
        dbl.pbuffer = pbuffer;
        // Headless swaps copy the back buffer out, so it survives; on X11
        // only a preserving surface keeps it.
        dbl.swap_copy = s.x11 ? (surfaces & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) != 0 : true;
        // A configuration whose visual does not match can still be listed for pbuffers; with
        // neither use it gives no double-buffered format.
        if (dbl.window || dbl.pbuffer)
            list.push_back(dbl);
        // The single-buffered twin shares the configuration of the double-buffered format, which
        // is why a context made for one can be used with the other. Bitmaps are rendered off
        // screen, so this twin is the one that carries the bitmap capability.
        if (pbuffer) {
            Format single = f;
            single.pbuffer = true;
            single.bitmap = true;
            list.push_back(single);
        }
    }
    // The stable sort leaves formats with equal keys in the order EGL returned them, so the
    // numbering depends on nothing but EGL's answer.
    std::stable_sort(list.begin(), list.end(), [](const Format &a, const Format &b) { return sort_key(a) < sort_key(b); });
    for (const Format &f : list) {
        // Duplicates are dropped after sorting, so the survivor of a group is the one the order
        // prefers.
        bool dup = std::any_of(s.formats.begin(), s.formats.end(), [&](const Format &g) { return same_format(f, g); });
        if (!dup)
            s.formats.push_back(f);
    }
}

/* Reads the renderer strings and accumulation bits from a throw-away
 * pbuffer, putting back whatever the thread had current. */
void probe_renderer(GlState &s)
{
    // Takes the first pbuffer format in list order. Without one the probe is skipped, the renderer
    // strings stay empty and the software flag stays false.
    const Format *pf = nullptr;
    for (const Format &f : s.formats)
        if (f.pbuffer) {
            pf = &f;
            break;
        }
    if (!pf)
        return;
    // The calling thread may already be using EGL, perhaps on another display, so display, context
    // and both surfaces are noted before eglMakeCurrent replaces them.
    EGLDisplay old_dpy = eglGetCurrentDisplay();
    EGLContext old_ctx = eglGetCurrentContext();
    EGLSurface old_draw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface old_read = eglGetCurrentSurface(EGL_READ);
    // One pixel is enough: nothing is drawn, the surface just gives the context something to be
    // current on.
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLSurface surf = eglCreatePbufferSurface(s.display, pf->config, size);
    std::vector<EGLint> attrs = context_attributes();
    // Shares with s.root, so the root context has to exist before the probe runs.
    EGLContext ctx = eglCreateContext(s.display, pf->config, s.root, attrs.data());
    if (surf != EGL_NO_SURFACE && ctx != EGL_NO_CONTEXT && eglMakeCurrent(s.display, surf, surf, ctx)) {
        auto str = [](GLenum e) {
            // glGetString may return null, from which a std::string must not be built.
            const GLubyte *p = glGetString(e);
            return p ? std::string(reinterpret_cast<const char *>(p)) : std::string();
        };
        s.caps.renderer = str(GL_RENDERER);
        s.caps.version = str(GL_VERSION);
        GLint accum[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_ACCUM_RED_BITS, &accum[0]);
        glGetIntegerv(GL_ACCUM_GREEN_BITS, &accum[1]);
        glGetIntegerv(GL_ACCUM_BLUE_BITS, &accum[2]);
        glGetIntegerv(GL_ACCUM_ALPHA_BITS, &accum[3]);
        // The four channels are summed, so 16 bits each gives 64. This one measurement is then
        // reported as the accumulation size of every format in the binding's list.
        s.accum_bits = accum[0] + accum[1] + accum[2] + accum[3];
        // Released before the destroy calls, because EGL puts off destroying a context or surface
        // that is still current.
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // Context and surface are checked separately, since either creation can fail while the other
    // succeeds.
    if (ctx != EGL_NO_CONTEXT)
        eglDestroyContext(s.display, ctx);
    if (surf != EGL_NO_SURFACE)
        eglDestroySurface(s.display, surf);
    // Without an earlier context there is nothing to restore, and the thread is left with none
    // current.
    if (old_ctx != EGL_NO_CONTEXT && old_dpy != EGL_NO_DISPLAY)
        eglMakeCurrent(old_dpy, old_draw, old_read, old_ctx);
    const std::string &r = s.caps.renderer;
    // The flag rests on the names of Mesa's software rasterisers in the renderer string; an empty
    // string from a failed probe counts as hardware.
    s.caps.software = r.find("llvmpipe") != std::string::npos || r.find("softpipe") != std::string::npos ||
                      r.find("swrast") != std::string::npos || r.find("Software Rasterizer") != std::string::npos;
}

// Declared ahead because initialize_locked registers it as an observer before its definition
// appears.
void on_window_destroyed(Handle window);

// Runs with s.mutex held by ensure_initialized, so it must not call anything that locks that mutex
// again, such as last_error() or capabilities(). The order matters: extension flags come before
// context attributes, formats before the root context, and the root context before the probe.
Status initialize_locked(GlState &s)
{
    // Without a display EGL reports its client extensions, which tell whether the wanted platform
    // exists before a display is asked for.
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    ui::Backend backend = ui::active_backend();
    s.x11 = backend == ui::Backend::Xlib;
    if (s.x11) {
        if (!has_word(client, "EGL_KHR_platform_x11") && !has_word(client, "EGL_EXT_platform_x11"))
            return fail(s, "EGL has no X11 platform");
        s.display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, ui::native_display(), nullptr);
    } else {
        if (!has_word(client, "EGL_MESA_platform_surfaceless"))
            return fail(s, "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless); install Mesa's EGL");
        s.display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (s.display == EGL_NO_DISPLAY)
        return fail(s, "no EGL display for the window layer's back end");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(s.display, &major, &minor)) {
        char buf[80];
        // The error code is read right after the failed call, since the next EGL call would
        // overwrite it.
        std::snprintf(buf, sizeof buf, "eglInitialize failed (error 0x%04X)", eglGetError());
        s.display = EGL_NO_DISPLAY;
        return fail(s, buf);
    }
    const char *ext = eglQueryString(s.display, EGL_EXTENSIONS);
    s.khr_create_context = has_word(ext, "EGL_KHR_create_context");
    s.no_config_context = has_word(ext, "EGL_KHR_no_config_context");
    s.surfaceless_context = has_word(ext, "EGL_KHR_surfaceless_context");
    // EGL starts with OpenGL ES as the bound API; without this call the contexts created below
    // would not be desktop OpenGL ones.
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail(s, "EGL cannot bind the desktop OpenGL API");

    list_formats(s);
    if (s.formats.empty())
        return fail(s, "EGL offers no OpenGL configuration with 8-bit colour channels");
    // Lowers the stored pbuffer limits to those of the first pbuffer format that reports both as
    // positive, then stops. A limit that cannot be read comes back as 0 and must not shrink the
    // maximum to nothing.
    for (const Format &f : s.formats) {
        EGLint w = config_attrib(s.display, f.config, EGL_MAX_PBUFFER_WIDTH);
        EGLint h = config_attrib(s.display, f.config, EGL_MAX_PBUFFER_HEIGHT);
        if (f.pbuffer && w > 0 && h > 0) {
            s.max_pbuffer_width = std::min(s.max_pbuffer_width, w);
            s.max_pbuffer_height = std::min(s.max_pbuffer_height, h);
            break;
        }
    }
    std::vector<EGLint> attrs = context_attributes();
    // The root of the share group: the probe context names it as its share context. With
    // EGL_KHR_no_config_context it is tied to no configuration; otherwise it takes that of format
    // 1.
    s.root = eglCreateContext(s.display, s.no_config_context ? EGL_NO_CONFIG_KHR : s.formats.front().config,
                              EGL_NO_CONTEXT, attrs.data());
    if (s.root == EGL_NO_CONTEXT)
        return fail(s, "EGL cannot create an OpenGL compatibility-profile context");
    probe_renderer(s);

    s.caps.format_query = true;
    s.caps.pbuffer = std::any_of(s.formats.begin(), s.formats.end(), [](const Format &f) { return f.pbuffer; });
    s.caps.multisample =
        std::any_of(s.formats.begin(), s.formats.end(), [](const Format &f) { return f.sample_buffers > 0; });
    // Only a placeholder: capabilities() fills this in at each call, because a test hook can
    // switch buffer regions on and off after start-up.
    s.caps.buffer_region = false;
    s.caps.x11 = s.x11;
    // Reached only when everything above succeeded, and just once per process, so the observer is
    // registered at most once.
    ui::add_destroy_observer(on_window_destroyed);
    s.init_status = Status::Ok;
    return Status::Ok;
}

void on_window_destroyed(Handle window)
{
    // The handle is copied out under the lock and destroyed after the inner block ends. A
    // std::mutex cannot be locked twice by one thread, so destroy_drawable must not be called with
    // it held if it needs the state itself. A window that never had a drawable returns early.
    Handle d = kNullHandle;
    {
        GlState &s = gl_state();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.window_drawables.find(window);
        if (it == s.window_drawables.end())
            return;
        d = it->second;
    }
    destroy_drawable(d);
}

} // namespace

namespace detail {

GlState &gl_state()
{
    // Creation of a local static is thread-safe. The object is never deleted, so code that runs
    // late, such as static destructors, can still reach it.
    static GlState *s = new GlState; // lives to process exit
    return *s;
}

// The first caller does the work while others wait on the mutex; afterwards everyone gets the
// stored result. Code that has seen Ok may read the format list without the lock, as it no longer
// changes.
Status ensure_initialized()
{
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.tried) {
        // Set before the attempt, so a failure is final too: EGL is not tried again.
        s.tried = true;
        initialize_locked(s);
    }
    return s.init_status;
}

// Takes no lock and does not initialise, so callers run ensure_initialized() first. Numbers start
// at 1: with 12 formats, 1 gives element 0, 12 gives element 11, and 0 or 13 give null. The
// pointer stays valid because the list is not altered after start-up.
const Format *format_of(int format)
{
    GlState &s = gl_state();
    if (format < 1 || static_cast<size_t>(format) > s.formats.size())
        return nullptr;
    return &s.formats[static_cast<size_t>(format - 1)];
}

// Builds the attribute list, ended by EGL_NONE, for eglCreateContext. Without
// EGL_KHR_create_context it holds just the terminator, since EGL would reject the profile
// attributes. It reads khr_create_context, so that flag must be set first.
std::vector<EGLint> context_attributes()
{
    std::vector<EGLint> a;
    if (gl_state().khr_create_context) {
        a.push_back(EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR);
        a.push_back(EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT_KHR);
    }
    a.push_back(EGL_NONE);
    return a;
}

} // namespace detail

Status initialize()
{
    return ensure_initialized();
}

std::string last_error()
{
    // Does not start the binding: before the first attempt the answer is empty. A copy is
    // returned, made under the lock.
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.error;
}

BindingCapabilities capabilities()
{
    if (ensure_initialized() != Status::Ok)
        return BindingCapabilities{};
    // Works on a copy, so the live answer about buffer regions does not alter the shared state.
    BindingCapabilities caps = gl_state().caps;
    caps.buffer_region = buffer_regions_offered();
    return caps;
}

namespace {

/* The fixed table of set_test_formats; empty when the binding's list is
 * answered. */
std::mutex g_test_mutex;
std::vector<TestFormat> g_test_formats;

// Gives three answers: true with out filled; false with active set, when a table is installed but
// lacks the number; false with active clear, when the caller should turn to the binding's list.
// With a table of 3, format 4 is the second case.
bool test_format(int format, TestFormat &out, bool &active)
{
    std::lock_guard<std::mutex> lock(g_test_mutex);
    active = !g_test_formats.empty();
    if (!active || format < 1 || static_cast<size_t>(format) > g_test_formats.size())
        return false;
    out = g_test_formats[static_cast<size_t>(format) - 1];
    return true;
}

int test_format_count()
{
    std::lock_guard<std::mutex> lock(g_test_mutex);
    return static_cast<int>(g_test_formats.size());
}

// Flag tests are compared with 0 so that the caller gets 0 or 1: kFormatDrawToPbuffer would
// otherwise come out as 65536.
Status test_attribute(const TestFormat &t, FormatAttribute attribute, int32_t &value)
{
    const FormatDescriptor &d = t.descriptor;
    switch (attribute) {
    case FormatAttribute::DrawToWindow: value = (d.flags & kFormatDrawToWindow) != 0; break;
    case FormatAttribute::DrawToBitmap: value = (d.flags & kFormatDrawToBitmap) != 0; break;
    // Either source suffices, the separate field or the descriptor flag; the logical or also
    // reduces the result to 0 or 1.
    case FormatAttribute::DrawToPbuffer: value = t.draw_to_pbuffer || (d.flags & kFormatDrawToPbuffer); break;
    case FormatAttribute::SupportOpenGL: value = (d.flags & kFormatSupportOpenGL) != 0; break;
    case FormatAttribute::Acceleration: value = t.acceleration; break;
    case FormatAttribute::SwapMethod: value = t.swap_method; break;
    case FormatAttribute::DoubleBuffer: value = (d.flags & kFormatDoubleBuffer) != 0; break;
    case FormatAttribute::Stereo: value = (d.flags & kFormatStereo) != 0; break;
    case FormatAttribute::PixelType: value = d.pixel_type; break;
    case FormatAttribute::ColorBits: value = d.color_bits; break;
    case FormatAttribute::RedBits: value = d.red_bits; break;
    case FormatAttribute::GreenBits: value = d.green_bits; break;
    case FormatAttribute::BlueBits: value = d.blue_bits; break;
    case FormatAttribute::AlphaBits: value = d.alpha_bits; break;
    case FormatAttribute::AccumBits: value = d.accum_bits; break;
    case FormatAttribute::DepthBits: value = d.depth_bits; break;
    case FormatAttribute::StencilBits: value = d.stencil_bits; break;
    case FormatAttribute::SampleBuffers: value = t.samples > 0; break;
    case FormatAttribute::Samples: value = t.samples; break;
    default: return Status::InvalidArgument;
    }
    return Status::Ok;
}

} // namespace

void set_test_formats(const std::vector<TestFormat> &formats)
{
    // The table has its own mutex, so installing or reading it neither waits for nor triggers EGL
    // start-up.
    std::lock_guard<std::mutex> lock(g_test_mutex);
    g_test_formats = formats;
}

int format_count()
{
    // An installed table answers first, so tests can count formats on a machine without EGL.
    if (const int n = test_format_count())
        return n;
    if (ensure_initialized() != Status::Ok)
        return 0;
    return static_cast<int>(gl_state().formats.size());
}

Status get_format_attribute(int format, FormatAttribute attribute, int32_t &value)
{
    // Cleared up front, so the caller reads 0 after any failure below.
    value = 0;
    TestFormat test;
    bool table = false;
    if (test_format(format, test, table))
        return test_attribute(test, attribute, value);
    // A number outside an installed table is an error and must not fall through to the binding's
    // format of that number.
    if (table)
        return Status::InvalidArgument;
    if (ensure_initialized() != Status::Ok)
        return Status::Failed;
    const Format *f = format_of(format);
    if (!f)
        return Status::InvalidArgument;
    const GlState &s = gl_state();
    switch (attribute) {
    case FormatAttribute::DrawToWindow: value = f->window; break;
    case FormatAttribute::DrawToBitmap: value = f->bitmap; break;
    case FormatAttribute::DrawToPbuffer: value = f->pbuffer; break;
    case FormatAttribute::SupportOpenGL: value = 1; break;
    // The configuration's caveat: a slow one is not fully accelerated.
    case FormatAttribute::Acceleration: value = f->slow ? kAccelerationGeneric : kAccelerationFull; break;
    case FormatAttribute::SwapMethod:
        // The first match wins: single-buffered formats have nothing to swap, the exchange test
        // hook affects headless formats alone, and swap_copy decides the rest. Headless
        // double-buffered formats normally answer kSwapCopy, since list_formats sets swap_copy for
        // them.
        value = !f->double_buffer                      ? kSwapUndefined
                : !s.x11 && swaps_by_exchange()        ? kSwapExchange
                : f->swap_copy                         ? kSwapCopy
                                                       : kSwapUndefined;
        break;
    case FormatAttribute::DoubleBuffer: value = f->double_buffer; break;
    case FormatAttribute::Stereo: value = 0; break;
    case FormatAttribute::PixelType: value = kPixelTypeRgba; break;
    // Alpha is left out of the sum, so a format with 8 bits in each of four channels answers 24.
    case FormatAttribute::ColorBits: value = f->red + f->green + f->blue; break;
    case FormatAttribute::RedBits: value = f->red; break;
    case FormatAttribute::GreenBits: value = f->green; break;
    case FormatAttribute::BlueBits: value = f->blue; break;
    case FormatAttribute::AlphaBits: value = f->alpha; break;
    case FormatAttribute::AccumBits: value = s.accum_bits; break;
    case FormatAttribute::DepthBits: value = f->depth; break;
    case FormatAttribute::StencilBits: value = f->stencil; break;
    case FormatAttribute::SampleBuffers: value = f->sample_buffers; break;
    case FormatAttribute::Samples: value = f->samples; break;
    default: return Status::InvalidArgument;
    }
    return Status::Ok;
}

namespace {
/* The descriptor of a format of the binding's list. */
void describe_binding_format(const Format *f, FormatDescriptor &out);
} // namespace

Status describe_format(int format, FormatDescriptor &out)
{
    // Reset before any check, so a failed call leaves a default descriptor and not old contents.
    out = FormatDescriptor{};
    TestFormat test;
    bool table = false;
    if (test_format(format, test, table)) {
        out = test.descriptor;
        return Status::Ok;
    }
    if (table)
        return Status::InvalidArgument;
    if (ensure_initialized() != Status::Ok)
        return Status::Failed;
    const Format *f = format_of(format);
    if (!f)
        return Status::InvalidArgument;
    describe_binding_format(f, out);
    return Status::Ok;
}

namespace {

void describe_binding_format(const Format *f, FormatDescriptor &out)
{
    const GlState &s = gl_state();
    out = FormatDescriptor{};
    out.flags = kFormatSupportOpenGL;
    // Exchange replaces the copy flag, so the two are not set together. A double-buffered X11
    // format whose surface does not preserve its back buffer carries neither.
    if (f->double_buffer && !s.x11 && swaps_by_exchange())
        out.flags |= kFormatDoubleBuffer | kFormatSwapExchange;
    else if (f->double_buffer)
        out.flags |= kFormatDoubleBuffer | (f->swap_copy ? uint32_t(kFormatSwapCopy) : 0u);
    if (f->window)
        out.flags |= kFormatDrawToWindow;
    if (f->bitmap)
        out.flags |= kFormatDrawToBitmap;
    if (f->pbuffer)
        out.flags |= kFormatDrawToPbuffer;
    // Generic follows the probed renderer name and so applies to the whole list, while the
    // Acceleration attribute follows each configuration's caveat; the two can differ for one
    // format.
    if (s.caps.software)
        out.flags |= kFormatGeneric;
    out.pixel_type = kPixelTypeRgba;
    out.color_bits = f->red + f->green + f->blue;
    // Channel positions in a 32-bit pixel with blue in the lowest byte.
    out.blue_bits = f->blue;
    out.blue_shift = 0;
    out.green_bits = f->green;
    out.green_shift = f->blue;
    out.red_bits = f->red;
    out.red_shift = f->blue + f->green;
    out.alpha_bits = f->alpha;
    // With 8 bits per channel the shifts are blue 0, green 8, red 16 and alpha 24; without alpha
    // its shift is 0.
    out.alpha_shift = f->alpha ? f->blue + f->green + f->red : 0;
    out.accum_bits = s.accum_bits;
    out.depth_bits = f->depth;
    out.stencil_bits = f->stencil;
}

} // namespace

// Filters the binding's list by flags, then keeps the lowest key. The result is a format number
// from 1, and 0 means that start-up failed, the pixel type is not RGBA or no format passed the
// filter.
int choose_format(const FormatRequest &request)
{
    if (ensure_initialized() != Status::Ok || request.pixel_type != kPixelTypeRgba)
        return 0;
    const GlState &s = gl_state();
    // Only these flags are binding; others in the request, such as kFormatSwapCopy, are ignored.
    // No listed format carries kFormatStereo, so asking for stereo yields 0.
    const uint32_t must = request.flags & (kFormatDrawToWindow | kFormatDrawToBitmap | kFormatDrawToPbuffer |
                                           kFormatSupportOpenGL | kFormatStereo |
                                           (request.double_buffer_dont_care ? 0u : uint32_t(kFormatDoubleBuffer)));
    int best = 0;
    std::tuple<int, int, int, int, int, int> best_key{};
    for (size_t i = 0; i < s.formats.size(); ++i) {
        // The binding's own list, whatever table a test installed.
        FormatDescriptor d;
        describe_binding_format(&s.formats[i], d);
        if ((d.flags & must) != must)
            continue;
        // The mask above already rejects single-buffered formats when double buffering is asked
        // for; this also rejects double-buffered ones when it is not.
        if (!request.double_buffer_dont_care && (d.flags & kFormatDoubleBuffer) != (request.flags & kFormatDoubleBuffer))
            continue;
        const Format &f = s.formats[i];
        // Shortfalls first (fewer is better), then the smallest excess.
        auto shortfall = [](int have, int want) { return have < want ? want - have : 0; };
        auto excess = [](int have, int want) { return have > want ? have - want : 0; };
        // Missing bits are added up across the sizes. Asking for depth 32 and stencil 8, a 24/8
        // format falls short by 8, a 24/0 one by 16 and one with neither by 40. Accumulation bits
        // are the same for the whole list, so they do not affect the ranking.
        int shortfalls = shortfall(d.color_bits, request.color_bits) + shortfall(f.alpha, request.alpha_bits) +
                         shortfall(f.depth, request.depth_bits) + shortfall(f.stencil, request.stencil_bits) +
                         shortfall(s.accum_bits, request.accum_bits);
        // Among equal shortfalls the smallest depth excess decides, then stencil, alpha and
        // samples. For depth 16 and stencil 0, a 16/0 format has excesses 0 and 0 and beats 24/8
        // with 8 and 8. The index comes last, so full ties go to the format listed earlier.
        auto key = std::make_tuple(shortfalls, excess(f.depth, request.depth_bits),
                                   excess(f.stencil, request.stencil_bits), excess(f.alpha, request.alpha_bits),
                                   f.samples, static_cast<int>(i));
        // While best is 0 nothing has been accepted yet, and the zero-filled best_key must not be
        // compared: no candidate could be smaller than an exact match at index 0.
        if (best == 0 || key < best_key) {
            best = static_cast<int>(i + 1);
            best_key = key;
        }
    }
    return best;
}

} // namespace platform::gl
