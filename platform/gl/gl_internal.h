/*
 * gl_internal.h - records shared by the files of the OpenGL binding: the
 * EGL connection and format list, drawables, contexts and the calling
 * thread's current pair.
 *
 * Locking: one binding mutex guards the tables' records and the window map.
 * EGL calls that may take long (surface creation, make-current, swap) are
 * made with the mutex released, on records kept alive by shared pointers.
 */
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/gl/gl.h"

namespace platform::gl::detail {

struct Format {
    EGLConfig config = nullptr;
    bool double_buffer = false;
    bool window = false;
    bool pbuffer = false;
    bool bitmap = false;
    bool swap_copy = false;
    int32_t red = 0, green = 0, blue = 0, alpha = 0;
    int32_t depth = 0, stencil = 0;
    int32_t samples = 0, sample_buffers = 0;
    bool slow = false; // the configuration's caveat says slow: not fully accelerated
};

enum class DrawableKind { Window, Pbuffer, Bitmap };

struct Drawable {
    DrawableKind kind = DrawableKind::Pbuffer;
    Handle window = kNullHandle; // window layer handle (Window kind)
    int format = 0;
    EGLSurface surface = EGL_NO_SURFACE;
    int32_t surface_width = 0, surface_height = 0; // of pbuffer-backed surfaces
    bool pbuffer_backed = false;                   // headless windows, pbuffers and bitmaps

    // Bitmap: requested size and layout, and the bytes written by update_bitmap.
    int32_t width = 0, height = 0;
    PixelLayout layout = PixelLayout::BGRA;
    int32_t stride = 0;
    bool top_down = true;
    uint8_t *bits = nullptr;
    std::vector<uint8_t> owned_bits;

    // Headless window: the picture of the last swap, RGBA, top row first.
    std::vector<uint8_t> front;
    int32_t front_width = 0, front_height = 0;
    bool has_front = false;
};

struct Context {
    EGLContext context = EGL_NO_CONTEXT;
    int format = 0;
    std::thread::id current_thread; // default id: not current anywhere
    // What the context offers, read on its first make-current.
    bool info_ready = false;
    int version = 0; // major * 10 + minor
    std::string extensions;
    std::set<std::string, std::less<>> extension_set;
};

struct GlState {
    std::mutex mutex;
    bool tried = false;
    Status init_status = Status::Failed;
    std::string error;

    EGLDisplay display = EGL_NO_DISPLAY;
    bool x11 = false;
    bool khr_create_context = false;
    bool no_config_context = false;
    bool surfaceless_context = false;
    EGLint max_pbuffer_width = 16384, max_pbuffer_height = 16384;
    EGLContext root = EGL_NO_CONTEXT; // never current; every context shares with it
    std::vector<Format> formats;      // format n is formats[n - 1]
    BindingCapabilities caps;
    int32_t accum_bits = 0;

    HandleTable<Drawable> drawables;
    HandleTable<Context> contexts;
    std::map<Handle, Handle> window_drawables; // window -> drawable
};

/* The binding's one state record, made on first use and kept to process exit. */
GlState &gl_state();

/* Initialises on demand; Ok when the binding is usable. */
Status ensure_initialized();

/* The format record, or null when out of range. */
const Format *format_of(int format);

/* Attributes of the compatibility-profile contexts made here. */
std::vector<EGLint> context_attributes();

/* The calling thread's current pair. */
struct CurrentPair {
    Handle drawable = kNullHandle;
    Handle context = kNullHandle;
};
CurrentPair &current_pair();

/* Whether headless windows swap by exchange (set_test_swap_exchange). */
bool swaps_by_exchange();

/* Reads the bound default framebuffer (width by height from the origin)
 * as RGBA bytes, bottom row first, leaving the caller's pack and read
 * state as it was. */
void read_framebuffer_rgba(int32_t width, int32_t height, uint8_t *out, int version);

/* Writes a bitmap drawable's rendered pixels into its bytes; the bitmap
 * must be current on the calling thread with a context of GL version
 * `version`. No effect for other drawables. */
void write_bitmap_locked_out(Drawable &d, int version);

/* Makes sure a drawable has an EGL surface of the right size; answers it
 * (EGL_NO_SURFACE on failure). May replace a headless window's pbuffer. */
EGLSurface ensure_surface(const std::shared_ptr<Drawable> &d);

/* Releases whatever is current on the calling thread, writing a bitmap's
 * pixels first. Caller holds the binding mutex. */
void release_current_locked();

/* Reads the current context's version and extensions once. */
void load_context_info(Context &c);

/* Whether buffer regions are offered (a test may hide them). */
bool buffer_regions_offered();

/* Whether a test hid the extension (set_test_hidden_extensions). */
bool extension_hidden(std::string_view name);

} // namespace platform::gl::detail
