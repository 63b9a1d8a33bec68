/*
 * contexts.cpp - rendering contexts: creation in the process's share group,
 * make-current with the bookkeeping of which thread holds which context,
 * buffer swaps, and what each context offers (version and extensions).
 *
 * EGL keeps the current context per thread; this file mirrors that in a
 * thread-local pair so that callers can ask for handles, and so that a
 * bitmap is written out before its context moves elsewhere.
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gl/gl_internal.h"

namespace platform::gl {

using namespace detail;

namespace {

/* The thread's current pair; a thread that ends lets go of its context so
 * that other threads can make it current. */
struct CurrentHolder {
    CurrentPair pair;
    ~CurrentHolder()
    {
        // A thread that holds no context leaves here without taking the lock or calling EGL.
        if (pair.context == kNullHandle)
            return;
        std::lock_guard<std::mutex> lock(gl_state().mutex);
        release_current_locked();
        eglReleaseThread();
        pair = CurrentPair{};
    }
};

thread_local CurrentHolder t_holder;

using GetStringiFn = const GLubyte *(*)(GLenum, GLuint);

} // namespace

namespace detail {

// The reference is to the calling thread's own pair, so it can be read without the state mutex.
// The handles in it may name objects since deleted, which is why callers look them up again.
CurrentPair &current_pair()
{
    return t_holder.pair;
}

// Queries GL, so the context must already be current; make_current calls it right after
// eglMakeCurrent has succeeded.
void load_context_info(Context &c)
{
    const GLubyte *v = glGetString(GL_VERSION);
    int major = 1, minor = 1;
    // Only the two leading numbers count: "4.6.0 ..." gives 4 and 6, stored as 46. A missing
    // string or one that does not parse is taken as 1.1, stored as 11.
    if (v && std::sscanf(reinterpret_cast<const char *>(v), "%d.%d", &major, &minor) != 2) {
        major = 1;
        minor = 1;
    }
    c.version = major * 10 + minor;
    c.extensions.clear();
    const GLubyte *e = glGetString(GL_EXTENSIONS);
    if (e) {
        // Core profiles return null for the single extension string. From 3.0 on the names are
        // then fetched one by one and joined with spaces, so both ways leave the same form for the
        // split below.
        c.extensions = reinterpret_cast<const char *>(e);
    } else if (c.version >= 30) {
        auto get_stringi = reinterpret_cast<GetStringiFn>(eglGetProcAddress("glGetStringi"));
        // Stays 0 if the query fails, which leaves the list empty.
        GLint n = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &n);
        for (GLint i = 0; get_stringi && i < n; ++i) {
            const GLubyte *name = get_stringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            if (!name)
                continue;
            if (!c.extensions.empty())
                c.extensions += ' ';
            c.extensions += reinterpret_cast<const char *>(name);
        }
    }
    // Whole names go into a set, so a lookup cannot match a name that is merely the beginning of a
    // longer one.
    c.extension_set.clear();
    std::istringstream words(c.extensions);
    std::string w;
    while (words >> w)
        c.extension_set.insert(w);
    c.info_ready = true;
}

} // namespace detail

Handle create_context(Handle drawable)
{
    if (ensure_initialized() != Status::Ok)
        return kNullHandle;
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Drawable> d = s.drawables.get(drawable);
    if (!d)
        return kNullHandle;
    const Format *f = format_of(d->format);
    if (!f)
        return kNullHandle;
    eglBindAPI(EGL_OPENGL_API);
    std::vector<EGLint> attrs = context_attributes();
    // The config comes from the drawable's format, and make_current later accepts only drawables
    // with that same config. Passing s.root makes the new context share its objects.
    EGLContext ctx = eglCreateContext(s.display, f->config, s.root, attrs.data());
    if (ctx == EGL_NO_CONTEXT)
        return kNullHandle;
    auto c = std::make_shared<Context>();
    c->context = ctx;
    c->format = d->format;
    Handle h = s.contexts.insert(c);
    // Without a handle nothing else refers to the EGL context, so it is destroyed here rather than
    // leaked.
    if (h == kNullHandle)
        eglDestroyContext(s.display, ctx);
    return h;
}

Status delete_context(Handle context)
{
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Context> c = s.contexts.get(context);
    if (!c)
        return Status::InvalidHandle;
    // Only the calling thread's own binding can be undone here, and it is undone before the
    // context is destroyed.
    if (current_pair().context == context)
        release_current_locked();
    // A context still current on another thread is freed by EGL once that
    // thread lets go of it.
    eglDestroyContext(s.display, c->context);
    s.contexts.remove(context);
    return Status::Ok;
}

// Checks come first, then the write-out of the old bitmap, then the EGL switch, and the
// bookkeeping last. A refused call therefore leaves the thread's pair as it was.
Status make_current(Handle drawable, Handle context)
{
    if (ensure_initialized() != Status::Ok)
        return Status::Failed;
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    eglBindAPI(EGL_OPENGL_API);
    // Two null handles mean letting go of the current context; a single null one is an error.
    if (drawable == kNullHandle && context == kNullHandle) {
        release_current_locked();
        return Status::Ok;
    }
    if (drawable == kNullHandle || context == kNullHandle)
        return Status::InvalidArgument;
    std::shared_ptr<Drawable> d = s.drawables.get(drawable);
    std::shared_ptr<Context> c = s.contexts.get(context);
    if (!d || !c)
        return Status::InvalidHandle;
    const Format *df = format_of(d->format);
    const Format *cf = format_of(c->format);
    // Configs are compared, not format numbers, so two formats that map to the same config can be
    // mixed.
    if (!df || !cf || df->config != cf->config)
        return Status::InvalidArgument;
    const std::thread::id self = std::this_thread::get_id();
    // A default thread id means that no thread holds the context. Making it current again on the
    // thread that has it is allowed, for example to change the drawable.
    if (c->current_thread != std::thread::id{} && c->current_thread != self)
        return Status::AccessDenied;

    // A bitmap that stops being current keeps what was drawn into it.
    std::shared_ptr<Drawable> old_d = s.drawables.get(current_pair().drawable);
    std::shared_ptr<Context> old_c = s.contexts.get(current_pair().context);
    // Must run before eglMakeCurrent, while the old context can still read its pixels. Repeating
    // the same pair skips it, since nothing stops being current.
    if (old_d && old_c && old_d->kind == DrawableKind::Bitmap &&
        (current_pair().drawable != drawable || current_pair().context != context))
        write_bitmap_locked_out(*old_d, old_c->version);

    EGLSurface surface = ensure_surface(d);
    if (surface == EGL_NO_SURFACE)
        return Status::Failed;
    if (!eglMakeCurrent(s.display, surface, surface, c->context))
        return eglGetError() == EGL_BAD_ACCESS ? Status::AccessDenied : Status::Failed;
    // The old context is marked free only now that EGL has really switched, so another thread may
    // take it from here on.
    if (old_c && old_c != c)
        old_c->current_thread = std::thread::id{};
    c->current_thread = self;
    current_pair() = CurrentPair{drawable, context};
    // The version and extensions are read once per context, at its first make-current.
    if (!c->info_ready)
        load_context_info(*c);
    return Status::Ok;
}

Handle current_context()
{
    return current_pair().context;
}

Handle current_drawable()
{
    return current_pair().drawable;
}

namespace {

using window_pos_fn = void (*)(GLint, GLint);
using use_program_fn = void (*)(GLuint);

/* Puts into the current drawable's back buffer (w x h) the picture shown
 * before a swap (RGBA, top row first), or magenta where there is none:
 * what a swap by exchange leaves there. GL state is left as found. */
void exchange_back_buffer(int32_t w, int32_t h, const std::vector<uint8_t> &shown_before)
{
    auto position = reinterpret_cast<window_pos_fn>(eglGetProcAddress("glWindowPos2i"));
    auto use_program = reinterpret_cast<use_program_fn>(eglGetProcAddress("glUseProgram"));
    GLint program = 0;
    if (use_program) {
        // The current program is not part of the attribute stack, so it is saved by hand. Program
        // 0 lets glDrawPixels go through the fixed pipeline instead of the caller's shader.
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        use_program(0);
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The scissor, colour mask and draw buffer also limit glClear, so they are set before either
    // branch.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_COLOR_LOGIC_OP);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDrawBuffer(GL_BACK);
    if (shown_before.empty() || !position) {
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        // GL rows run upwards.
        const size_t row = static_cast<size_t>(w) * 4;
        std::vector<uint8_t> rows(shown_before.size());
        // The stored picture has its top row first. With h = 3, row 0 is copied from row 2, row 1
        // from itself and row 2 from row 0.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(rows.data() + static_cast<size_t>(y) * row,
                        shown_before.data() + static_cast<size_t>(h - 1 - y) * row, row);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glDisable(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_FOG);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glPixelZoom(1.0f, 1.0f);
        position(0, 0);
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    }
    glPopAttrib();
    glPopClientAttrib();
    // Puts back the program that was bound on entry, or 0 if there was none.
    if (use_program)
        use_program(static_cast<GLuint>(program));
}

} // namespace

Status swap_buffers(Handle drawable)
{
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Drawable> d = s.drawables.get(drawable);
    if (!d)
        return Status::InvalidHandle;
    // The pixels are read from the calling thread's current framebuffer, so a drawable that is not
    // current here cannot be swapped.
    if (current_pair().drawable != drawable)
        return Status::Failed;
    std::shared_ptr<Context> c = s.contexts.get(current_pair().context);
    int version = c ? c->version : 0;
    switch (d->kind) {
    case DrawableKind::Pbuffer:
        // A pbuffer has nothing to show, so pending commands are only flushed.
        glFlush();
        return Status::Ok;
    case DrawableKind::Bitmap:
        // For a bitmap a swap means copying what was drawn out to the bitmap, as make_current does
        // when it moves on.
        write_bitmap_locked_out(*d, version);
        return Status::Ok;
    case DrawableKind::Window:
        break;
    }
    if (s.x11)
        return eglSwapBuffers(s.display, d->surface) ? Status::Ok : Status::Failed;

    // Headless: the back buffer becomes the window's front image, top row
    // first; then the surface follows a changed client size.
    const int32_t w = d->surface_width, h = d->surface_height;
    // Swapping by exchange, the picture shown until now goes to the back.
    std::vector<uint8_t> shown_before;
    // Copied before d->front is overwritten below. A picture of another size is not used, because
    // exchange_back_buffer expects exactly w * h pixels; the vector then stays empty and the back
    // buffer turns magenta.
    if (swaps_by_exchange() && d->has_front && d->front_width == w && d->front_height == h)
        shown_before = d->front;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    read_framebuffer_rgba(w, h, rgba.data(), version);
    d->front.resize(rgba.size());
    const size_t row = static_cast<size_t>(w) * 4;
    // glReadPixels order has the bottom row first, so rows are turned over: with h = 3, front row
    // 0 comes from row 2.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(d->front.data() + static_cast<size_t>(y) * row,
                    rgba.data() + static_cast<size_t>(h - 1 - y) * row, row);
    d->front_width = w;
    d->front_height = h;
    d->has_front = true;
    // Runs after the read above, as it overwrites the back buffer that was just taken as the front
    // image.
    if (swaps_by_exchange())
        exchange_back_buffer(w, h, shown_before);
    // Left to the end because w and h describe the surface as it was drawn, before any change of
    // size.
    return ensure_surface(d) != EGL_NO_SURFACE ? Status::Ok : Status::Failed;
}

namespace {
std::atomic<bool> g_swap_exchange{false};
} // namespace

bool detail::swaps_by_exchange()
{
    return g_swap_exchange.load();
}

void set_test_swap_exchange(bool exchange)
{
    g_swap_exchange.store(exchange);
}

namespace {

std::mutex g_hidden_mutex;
// The transparent comparison lets extension_hidden look up a string_view without building a
// string.
std::set<std::string, std::less<>> g_hidden_extensions;

} // namespace

bool detail::extension_hidden(std::string_view name)
{
    std::lock_guard<std::mutex> lock(g_hidden_mutex);
    return g_hidden_extensions.count(name) != 0;
}

void set_test_hidden_extensions(const std::vector<std::string> &names)
{
    std::lock_guard<std::mutex> lock(g_hidden_mutex);
    // Replaces the whole set, so an empty list makes all extensions visible again.
    g_hidden_extensions = std::set<std::string, std::less<>>(names.begin(), names.end());
}

std::string extensions_string()
{
    std::string all;
    {
        GlState &s = gl_state();
        std::lock_guard<std::mutex> lock(s.mutex);
        std::shared_ptr<Context> c = s.contexts.get(current_pair().context);
        if (!c)
            return std::string();
        // Copied so that the state mutex is released before extension_hidden takes its own; the
        // two are not held together here.
        all = c->extensions;
    }
    std::string shown;
    std::istringstream words(all);
    for (std::string word; words >> word;) {
        if (extension_hidden(word))
            continue;
        if (!shown.empty())
            shown += ' ';
        // Joined with single spaces and none at the ends: "A B C" with B hidden gives "A C".
        shown += word;
    }
    return shown;
}

bool has_extension(const char *name)
{
    // The hidden set is asked first, before the state mutex is taken, so a hidden name reads as
    // absent even when the driver has it.
    if (!name || extension_hidden(name))
        return false;
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Context> c = s.contexts.get(current_pair().context);
    return c && c->extension_set.count(std::string_view(name)) != 0;
}

// Gives major * 10 + minor, so 46 for 4.6, or 0 when the thread has no live context.
int context_version()
{
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Context> c = s.contexts.get(current_pair().context);
    return c ? c->version : 0;
}

} // namespace platform::gl
