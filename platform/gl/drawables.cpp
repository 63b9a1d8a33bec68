/*
 * drawables.cpp - windows, pbuffers and bitmaps as things a context can
 * draw into: their pixel formats, their EGL surfaces, and the read-back of
 * rendered pixels into bitmaps and headless windows' front images.
 *
 * Bitmaps and headless windows render into EGL pbuffers; their pixels are
 * copied out with glReadPixels on the context current on them, leaving the
 * caller's pack and read state exactly as it was.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gl/gl_internal.h"
#include "platform/ui/native.h"
#include "platform/ui/ui.h"

namespace platform::gl {

using namespace detail;

namespace {

// Keeps windows, pbuffers and bitmaps behind handles in one shared table, gives each an EGL
// surface when its kind needs one, and copies rendered pictures back to memory. A pbuffer gets its
// surface at creation, a bitmap when its pixel format is set, and a window only when
// ensure_surface is called, since its format comes later and its size can change. Functions that
// take a handle lock the state mutex themselves; the helpers in detail take no lock. Read-back
// works on whatever surface and context are current on the calling thread, so it has to happen
// before either is released.
constexpr int32_t kMaxSide = 16384;

using BindBufferFn = void (*)(GLenum, GLuint);
using BindFramebufferFn = void (*)(GLenum, GLuint);

// The limit per side is the smaller of kMaxSide and the pbuffer limit held in the GL state: with
// 8192 there, a side of 8193 is refused. Zero and negative sides fail too, so later size products
// stay positive.
bool valid_size(int32_t w, int32_t h)
{
    const GlState &s = gl_state();
    return w >= 1 && h >= 1 && w <= std::min<int32_t>(kMaxSide, s.max_pbuffer_width) &&
           h <= std::min<int32_t>(kMaxSide, s.max_pbuffer_height);
}

EGLSurface make_pbuffer_surface(const Format &f, int32_t w, int32_t h)
{
    const EGLint attrs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    return eglCreatePbufferSurface(gl_state().display, f.config, attrs);
}

/* Converts GL's bottom-up RGBA rows into the bitmap's layout and order. */
void store_bitmap(Drawable &d, const uint8_t *rgba)
{
    const int32_t bpp = bytes_per_pixel(d.layout);
    for (int32_t y = 0; y < d.height; ++y) {
        // Row y counted from the top of the picture.
        const uint8_t *src = rgba + static_cast<size_t>(d.height - 1 - y) * static_cast<size_t>(d.width) * 4;
        // GL's first row is the bottom of the picture, so with height 3 the top row (y = 0) is
        // read from GL row 2. It lands in row 0 of a top-down bitmap and in row 2 of a bottom-up
        // one.
        int32_t dest_row = d.top_down ? y : d.height - 1 - y;
        // Rows start stride bytes apart, which may be more than width * bpp; the padding at the
        // end of a row is never written.
        uint8_t *dst = d.bits + static_cast<size_t>(dest_row) * static_cast<size_t>(d.stride);
        for (int32_t x = 0; x < d.width; ++x, src += 4, dst += bpp) {
            const uint8_t r = src[0], g = src[1], b = src[2], a = src[3];
            // The layout names give the order of bytes in memory, not of bits in a word, so the
            // result is the same on any byte order. The three-byte layouts drop alpha.
            switch (d.layout) {
            case PixelLayout::RGB: dst[0] = r; dst[1] = g; dst[2] = b; break;
            case PixelLayout::BGR: dst[0] = b; dst[1] = g; dst[2] = r; break;
            case PixelLayout::RGBA: dst[0] = r; dst[1] = g; dst[2] = b; dst[3] = a; break;
            case PixelLayout::BGRA: dst[0] = b; dst[1] = g; dst[2] = r; dst[3] = a; break;
            case PixelLayout::ARGB: dst[0] = a; dst[1] = r; dst[2] = g; dst[3] = b; break;
            }
        }
    }
}

// Answers 0 when no context is current, which makes read_framebuffer_rgba skip its
// version-dependent steps. It looks into the context table, so the caller must hold the state
// mutex.
int version_of_current()
{
    const GlState &s = gl_state();
    std::shared_ptr<Context> c = s.contexts.get(current_pair().context);
    return c ? c->version : 0;
}

} // namespace

namespace detail {

/* Releases whatever is current on this thread, writing a bitmap first. */
void release_current_locked()
{
    GlState &s = gl_state();
    CurrentPair &cur = current_pair();
    std::shared_ptr<Drawable> d = s.drawables.get(cur.drawable);
    std::shared_ptr<Context> c = s.contexts.get(cur.context);
    // The read-back needs the surface and context still current, so it must precede
    // eglMakeCurrent; afterwards glReadPixels could no longer reach the picture.
    if (d && c && d->kind == DrawableKind::Bitmap)
        write_bitmap_locked_out(*d, c->version);
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // The default thread id matches no running thread, so the context no longer counts as held by
    // this one.
    if (c)
        c->current_thread = std::thread::id{};
    cur = CurrentPair{};
}

// Fills out with width * height * 4 bytes, bottom row first and without padding. The version is
// major * 10 + minor and decides which bindings exist to be saved.
void read_framebuffer_rgba(int32_t width, int32_t height, uint8_t *out, int version)
{
    GLint align = 4, row_length = 0, skip_rows = 0, skip_pixels = 0, read_buffer = GL_BACK;
    GLint pack_buffer = 0, read_fb = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_pixels);
    BindBufferFn bind_buffer = nullptr;
    BindFramebufferFn bind_framebuffer = nullptr;
    // With a pixel pack buffer bound, glReadPixels would take out as an offset into that buffer
    // instead of a memory address. The binding is core from 2.1; asking an older context for it
    // could leave a GL error behind for the caller to find.
    if (version >= 21) {
        bind_buffer = reinterpret_cast<BindBufferFn>(eglGetProcAddress("glBindBuffer"));
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    }
    if (version >= 30) {
        bind_framebuffer = reinterpret_cast<BindFramebufferFn>(eglGetProcAddress("glBindFramebuffer"));
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    }
    if (bind_buffer && pack_buffer)
        bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
    if (bind_framebuffer && read_fb)
        bind_framebuffer(GL_READ_FRAMEBUFFER, 0);
    // The read buffer is a setting of each framebuffer object, so it is queried only after
    // framebuffer 0 is bound and put back before the caller's framebuffer returns. Any other order
    // would mix up the settings of the two.
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    // A row length or skip left over from the caller would move rows apart or shift them, and the
    // read could run past the end of out.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // The picture is in the back buffer until a swap (single-buffered
    // surfaces have only that one buffer).
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glReadBuffer(static_cast<GLenum>(read_buffer));
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_pixels);
    if (bind_framebuffer && read_fb)
        bind_framebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    if (bind_buffer && pack_buffer)
        bind_buffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
}

// Does nothing for other kinds, or for a bitmap without a surface yet. The pixels come from the
// current framebuffer, not from d.surface, so the caller must make sure that d is the current
// drawable.
void write_bitmap_locked_out(Drawable &d, int version)
{
    if (d.kind != DrawableKind::Bitmap || !d.bits || d.surface == EGL_NO_SURFACE)
        return;
    // The scratch copy has four bytes per pixel whatever the bitmap's layout: 100 by 50 pixels
    // take 20000 bytes.
    std::vector<uint8_t> rgba(static_cast<size_t>(d.width) * static_cast<size_t>(d.height) * 4);
    read_framebuffer_rgba(d.width, d.height, rgba.data(), version);
    store_bitmap(d, rgba.data());
}

// Bitmaps and pbuffers get back the surface they have, if any. A window's surface is made on first
// use and, when headless, replaced after a size change, so a value returned earlier may already be
// destroyed.
EGLSurface ensure_surface(const std::shared_ptr<Drawable> &d)
{
    GlState &s = gl_state();
    if (d->kind != DrawableKind::Window)
        return d->surface;
    const Format *f = format_of(d->format);
    if (!f)
        return EGL_NO_SURFACE;
    if (s.x11) {
        if (d->surface == EGL_NO_SURFACE) {
            unsigned long xid = ui::native_window(d->window);
            if (!xid)
                return EGL_NO_SURFACE;
            const EGLAttrib attrs[] = {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_NONE};
            // EGL's X11 platform expects the address of the window id, not the id itself.
            d->surface = eglCreatePlatformWindowSurface(s.display, f->config, &xid, attrs);
            // Without preserved swap behavior EGL may leave the back buffer undefined after a
            // swap; formats marked swap_copy ask for its picture to be kept.
            if (d->surface != EGL_NO_SURFACE && f->swap_copy)
                eglSurfaceAttrib(s.display, d->surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);
            // GL draws the window from now on: the window layer's own
            // client surface would only cover its picture.
            if (d->surface != EGL_NO_SURFACE)
                ui::set_drawn_natively(d->window, true);
        }
        return d->surface;
    }
    Rect client;
    if (ui::get_client_rect(d->window, client) != Status::Ok)
        return EGL_NO_SURFACE;
    // An empty client area still gets a 1 by 1 surface, because the context needs something to
    // draw into.
    int32_t w = std::clamp<int32_t>(client.width(), 1, std::min<int32_t>(kMaxSide, s.max_pbuffer_width));
    int32_t h = std::clamp<int32_t>(client.height(), 1, std::min<int32_t>(kMaxSide, s.max_pbuffer_height));
    // The comparison uses the clamped size, so a window larger than the limit does not get a new
    // surface on each call.
    if (d->surface != EGL_NO_SURFACE && d->surface_width == w && d->surface_height == h)
        return d->surface;
    // The new surface is made before the old one is touched: on failure the old surface and its
    // recorded size stay as they were, and the next call tries again.
    EGLSurface fresh = make_pbuffer_surface(*f, w, h);
    if (fresh == EGL_NO_SURFACE)
        return EGL_NO_SURFACE;
    EGLSurface old = d->surface;
    // If this thread is drawing into the old surface, its context moves to the new one first;
    // otherwise it would go on drawing into a surface marked for destruction. The old picture is
    // not carried over.
    if (old != EGL_NO_SURFACE && eglGetCurrentSurface(EGL_DRAW) == old)
        eglMakeCurrent(s.display, fresh, fresh, eglGetCurrentContext());
    if (old != EGL_NO_SURFACE)
        eglDestroySurface(s.display, old);
    d->surface = fresh;
    d->surface_width = w;
    d->surface_height = h;
    d->pbuffer_backed = true;
    return fresh;
}

} // namespace detail

int32_t bytes_per_pixel(PixelLayout layout)
{
    return (layout == PixelLayout::RGB || layout == PixelLayout::BGR) ? 3 : 4;
}

// Repeated calls for one window return the same handle until destroy_drawable removes it. No
// surface is made here, as the format is still unset.
Handle window_drawable(Handle window)
{
    if (ensure_initialized() != Status::Ok || !ui::is_window(window))
        return kNullHandle;
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.window_drawables.find(window);
    if (it != s.window_drawables.end())
        return it->second;
    auto d = std::make_shared<Drawable>();
    d->kind = DrawableKind::Window;
    d->window = window;
    Handle h = s.drawables.insert(d);
    if (h != kNullHandle)
        s.window_drawables[window] = h;
    return h;
}

Handle create_pbuffer(int format, int32_t width, int32_t height)
{
    if (ensure_initialized() != Status::Ok)
        return kNullHandle;
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const Format *f = format_of(format);
    if (!f || !f->pbuffer || !valid_size(width, height))
        return kNullHandle;
    EGLSurface surf = make_pbuffer_surface(*f, width, height);
    if (surf == EGL_NO_SURFACE)
        return kNullHandle;
    auto d = std::make_shared<Drawable>();
    d->kind = DrawableKind::Pbuffer;
    d->format = format;
    d->surface = surf;
    d->surface_width = d->width = width;
    d->surface_height = d->height = height;
    d->pbuffer_backed = true;
    Handle h = s.drawables.insert(d);
    // Without a handle nothing could reach the surface later, so it is destroyed here.
    if (h == kNullHandle)
        eglDestroySurface(s.display, surf);
    return h;
}

// When spec.bits is given, later read-backs write straight into that memory, so it must hold
// stride * height bytes and outlive the drawable.
Handle create_bitmap(const BitmapSpec &spec)
{
    if (ensure_initialized() != Status::Ok)
        return kNullHandle;
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!valid_size(spec.width, spec.height))
        return kNullHandle;
    const int32_t bpp = bytes_per_pixel(spec.layout);
    const int64_t min_row = static_cast<int64_t>(spec.width) * bpp;
    // A stride of 0 means rows padded to four bytes: 5 RGB pixels take 15 bytes and get a stride
    // of 16.
    int64_t stride = spec.stride == 0 ? (min_row + 3) & ~int64_t(3) : spec.stride;
    // A stride shorter than a row, negative ones included, would make rows overlap; the upper
    // bound lets the value fit the int32_t field.
    if (stride < min_row || stride > 0x7FFFFFFF)
        return kNullHandle;
    auto d = std::make_shared<Drawable>();
    d->kind = DrawableKind::Bitmap;
    d->width = spec.width;
    d->height = spec.height;
    d->layout = spec.layout;
    d->stride = static_cast<int32_t>(stride);
    d->top_down = spec.top_down;
    if (spec.bits) {
        d->bits = static_cast<uint8_t *>(spec.bits);
    } else {
        try {
            d->owned_bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(spec.height), 0);
        } catch (const std::bad_alloc &) {
            return kNullHandle;
        }
        d->bits = d->owned_bits.data();
    }
    return s.drawables.insert(d);
}

// Memory allocated by create_bitmap belongs to the drawable, so the pointer must not be used after
// destroy_drawable. It shows the last read-back, not drawing done since.
uint8_t *bitmap_bits(Handle bitmap)
{
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Drawable> d = s.drawables.get(bitmap);
    return d && d->kind == DrawableKind::Bitmap ? d->bits : nullptr;
}

int32_t bitmap_stride(Handle bitmap)
{
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Drawable> d = s.drawables.get(bitmap);
    return d && d->kind == DrawableKind::Bitmap ? d->stride : 0;
}

Status update_bitmap(Handle bitmap)
{
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Drawable> d = s.drawables.get(bitmap);
    if (!d || d->kind != DrawableKind::Bitmap)
        return Status::InvalidHandle;
    // The pixels can only be read while this bitmap is current on the calling thread.
    if (current_pair().drawable != bitmap)
        return Status::Failed;
    write_bitmap_locked_out(*d, version_of_current());
    return Status::Ok;
}

Status drawable_size(Handle drawable, int32_t &width, int32_t &height)
{
    width = height = 0;
    GlState &s = gl_state();
    std::shared_ptr<Drawable> d;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        d = s.drawables.get(drawable);
    }
    // The shared pointer keeps the drawable alive although the lock is already released.
    if (!d)
        return Status::InvalidHandle;
    if (d->kind == DrawableKind::Window) {
        Rect r;
        Status st = ui::get_client_rect(d->window, r);
        width = r.width();
        height = r.height();
        return st;
    }
    width = d->width;
    height = d->height;
    return Status::Ok;
}

Status destroy_drawable(Handle drawable)
{
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Drawable> d = s.drawables.get(drawable);
    if (!d)
        return Status::InvalidHandle;
    // Releasing first lets a bitmap receive its last picture while its surface still exists.
    if (current_pair().drawable == drawable)
        release_current_locked();
    // Worked out before the surface field is cleared, since the answer depends on it.
    bool const native_window = d->kind == DrawableKind::Window && s.x11 && d->surface != EGL_NO_SURFACE;
    if (d->surface != EGL_NO_SURFACE)
        eglDestroySurface(s.display, d->surface);
    d->surface = EGL_NO_SURFACE;
    if (native_window)
        ui::set_drawn_natively(d->window, false);
    // A stale entry would make window_drawable return a dead handle for this window.
    if (d->kind == DrawableKind::Window)
        s.window_drawables.erase(d->window);
    s.drawables.remove(drawable);
    return Status::Ok;
}

// A format can be set once: repeating the same one succeeds, a different one answers
// AlreadyExists. A format of 0 means not set yet.
Status set_pixel_format(Handle drawable, int format)
{
    if (ensure_initialized() != Status::Ok)
        return Status::Failed;
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Drawable> d = s.drawables.get(drawable);
    if (!d)
        return Status::InvalidHandle;
    const Format *f = format_of(format);
    if (!f)
        return Status::InvalidArgument;
    if (d->format == format)
        return Status::Ok;
    if (d->format != 0)
        return Status::AlreadyExists;
    bool fits = d->kind == DrawableKind::Window ? f->window
              : d->kind == DrawableKind::Bitmap ? f->bitmap
                                                : f->pbuffer;
    if (!fits)
        return Status::Unsupported;
    // A bitmap's size is fixed, so its surface can be made now; on failure the format stays 0 and
    // the call can be repeated.
    if (d->kind == DrawableKind::Bitmap) {
        d->surface = make_pbuffer_surface(*f, d->width, d->height);
        if (d->surface == EGL_NO_SURFACE)
            return Status::Failed;
        d->surface_width = d->width;
        d->surface_height = d->height;
        d->pbuffer_backed = true;
    }
    d->format = format;
    return Status::Ok;
}

int get_pixel_format(Handle drawable)
{
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Drawable> d = s.drawables.get(drawable);
    return d ? d->format : 0;
}

// Hands out a copy of the stored front image of a headless window. The outputs are emptied first,
// so a failed call leaves no old picture in them.
Status read_front_image(Handle drawable, std::vector<uint8_t> &rgba, int32_t &width, int32_t &height)
{
    rgba.clear();
    width = height = 0;
    GlState &s = gl_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Drawable> d = s.drawables.get(drawable);
    if (!d)
        return Status::InvalidHandle;
    if (d->kind != DrawableKind::Window || s.x11)
        return Status::Unsupported;
    if (!d->has_front)
        return Status::NotFound;
    rgba = d->front;
    width = d->front_width;
    height = d->front_height;
    return Status::Ok;
}

} // namespace platform::gl
