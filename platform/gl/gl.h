/*
 * gl.h - the OpenGL window-system binding: pixel formats and their
 * attributes, drawables (windows, pbuffers and bitmaps), compatibility-
 * profile rendering contexts in one share group, make-current, swap, and
 * extension and entry-point lookup filtered by what the current context
 * offers.
 *
 * Built on EGL. Without a display (headless window layer) it uses Mesa's
 * surfaceless platform: pbuffers only, and the layer's virtual windows are
 * backed by a pbuffer of their client size whose picture becomes the
 * window's front image at each swap. With the Xlib window layer it uses EGL
 * on the same X connection, with real window surfaces.
 *
 * Pixel formats are numbered from 1. Each EGL configuration with 8-bit
 * colour channels gives two formats: a double-buffered one that draws to
 * windows and pbuffers, and a single-buffered one that draws to pbuffers and
 * bitmaps. The attributes answer what the configuration really offers;
 * formats are listed most generally useful first (double-buffered, with
 * alpha, 24-bit depth and 8-bit stencil, without multisampling), so that a
 * format search that ties on everything it can check settles on a sound one.
 *
 * A drawable takes one pixel format for its life; contexts are made for a
 * drawable's format and share display lists and textures with every other
 * context of the process. Handles are small integers of this layer's own
 * tables (one for drawables, one for contexts).
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/base/status.h"

namespace platform::gl {

/* ---- set-up --------------------------------------------------------------- */

/* Connects to EGL for the window layer's back end (choosing it when none is
 * chosen yet), lists the pixel formats and probes the renderer. Later calls
 * answer the first result. Failed (with last_error() saying why) when EGL,
 * the surfaceless platform or an OpenGL configuration is missing. Every
 * other entry point initialises on demand and fails the same way. */
Status initialize();

/* A readable reason for the last initialisation failure ("" when none). */
std::string last_error();

struct BindingCapabilities {
    bool format_query = false;   // attribute queries over the format list
    bool multisample = false;    // some format has sample buffers
    bool pbuffer = false;        // pbuffers can be made
    bool buffer_region = false;  // saving and restoring buffer regions (create_buffer_region)
    bool software = false;       // the renderer rasterises on the CPU
    bool x11 = false;            // formats draw to X windows
    std::string renderer;        // GL_RENDERER of the probe context
    std::string version;         // GL_VERSION of the probe context
};

/* What the binding offers; all false and empty when initialisation fails. */
BindingCapabilities capabilities();

/* ---- pixel formats -------------------------------------------------------- */

enum class FormatAttribute {
    DrawToWindow,
    DrawToBitmap,
    DrawToPbuffer,
    SupportOpenGL,
    Acceleration,  // Acceleration value
    SwapMethod,    // SwapMethod value
    DoubleBuffer,
    Stereo,
    PixelType,     // PixelType value
    ColorBits,     // red + green + blue
    RedBits,
    GreenBits,
    BlueBits,
    AlphaBits,
    AccumBits,
    DepthBits,
    StencilBits,
    SampleBuffers,
    Samples,
};

enum Acceleration : int32_t { kAccelerationNone = 0, kAccelerationGeneric = 1, kAccelerationFull = 2 };
enum SwapMethod : int32_t { kSwapUndefined = 0, kSwapCopy = 1, kSwapExchange = 2 };
enum PixelType : int32_t { kPixelTypeRgba = 0, kPixelTypeColorIndex = 1 };

/* Number of pixel formats (0 when initialisation fails). */
int format_count();

/* One attribute of format (1..format_count()). InvalidArgument for a format
 * out of range; Failed when the binding cannot start. */
Status get_format_attribute(int format, FormatAttribute attribute, int32_t &value);

enum FormatFlags : uint32_t {
    kFormatDoubleBuffer = 0x1,
    kFormatStereo = 0x2,
    kFormatDrawToWindow = 0x4,
    kFormatDrawToBitmap = 0x8,
    kFormatSupportOpenGL = 0x20,
    kFormatGeneric = 0x40,            // rendered by a generic software implementation
    kFormatNeedPalette = 0x80,
    kFormatSwapExchange = 0x200,
    kFormatSwapCopy = 0x400,
    kFormatGenericAccelerated = 0x1000,
    kFormatDrawToPbuffer = 0x10000,
};

/* A format in descriptor form: flags, channel sizes and their bit positions
 * in a 32-bit pixel (blue lowest), depth, stencil and plane counts. */
struct FormatDescriptor {
    uint32_t flags = 0;
    PixelType pixel_type = kPixelTypeRgba;
    int32_t color_bits = 0;
    int32_t red_bits = 0, red_shift = 0;
    int32_t green_bits = 0, green_shift = 0;
    int32_t blue_bits = 0, blue_shift = 0;
    int32_t alpha_bits = 0, alpha_shift = 0;
    int32_t accum_bits = 0;
    int32_t depth_bits = 0;
    int32_t stencil_bits = 0;
    int32_t aux_buffers = 0;
    int32_t overlay_planes = 0;
    int32_t underlay_planes = 0;
    bool main_plane = true;
};

/* Describes format; InvalidArgument out of range. */
Status describe_format(int format, FormatDescriptor &out);

struct FormatRequest {
    uint32_t flags = kFormatSupportOpenGL; // FormatFlags that must all be present
    bool double_buffer_dont_care = false;   // accept either buffering
    PixelType pixel_type = kPixelTypeRgba;
    int32_t color_bits = 24;
    int32_t alpha_bits = 0;
    int32_t depth_bits = 0;
    int32_t stencil_bits = 0;
    int32_t accum_bits = 0;
};

/* The format closest to the request among those with every asked-for flag
 * and pixel type (and the asked-for buffering unless don't-care): at least
 * the asked colour, alpha, depth and stencil sizes when some format has
 * them, the smallest excess first, no multisampling preferred. 0 when no
 * format has the flags. */
int choose_format(const FormatRequest &request);

/* ---- drawables ------------------------------------------------------------ */

/* The drawable of a window of the window layer; the same handle on every
 * call for one window. It lives until the window is destroyed or
 * destroy_drawable is called. kNullHandle for a dead window. */
Handle window_drawable(Handle window);

/* A pbuffer of width by height pixels (1..16384 and at most what EGL
 * allows) in format, which must draw to pbuffers. The pbuffer has its
 * format set already. kNullHandle on failure. */
Handle create_pbuffer(int format, int32_t width, int32_t height);

enum class PixelLayout {
    RGB,   // 3 bytes per pixel: red, green, blue
    BGR,   // 3 bytes: blue, green, red
    RGBA,  // 4 bytes: red, green, blue, alpha
    BGRA,  // 4 bytes: blue, green, red, alpha
    ARGB,  // 4 bytes: alpha, red, green, blue
};

/* Bytes per pixel of a layout. */
int32_t bytes_per_pixel(PixelLayout layout);

struct BitmapSpec {
    int32_t width = 0;
    int32_t height = 0;
    PixelLayout layout = PixelLayout::BGRA;
    int32_t stride = 0;    // bytes per row; 0: width * bytes per pixel rounded up to 4
    bool top_down = true;  // false: the first row in memory is the bottom row
    void *bits = nullptr;  // caller memory of stride * height bytes, kept alive by the
                           // caller until destroy_drawable; null: the layer allocates
};

/* A bitmap to render into (1..16384 pixels each way). Rendering happens in
 * an off-screen buffer; its pixels are written into the bitmap, in the
 * requested layout, by update_bitmap, by swap_buffers and whenever the context
 * is made current elsewhere or released. The bitmap needs a pixel format
 * that draws to bitmaps. kNullHandle for an invalid BitmapSpec. */
Handle create_bitmap(const BitmapSpec &spec);

/* The bitmap's bytes (stride * height), null for other drawables. */
uint8_t *bitmap_bits(Handle bitmap);

/* The bitmap's row stride in bytes, 0 for other drawables. */
int32_t bitmap_stride(Handle bitmap);

/* Writes the bitmap's rendered pixels into its bytes. The bitmap must be
 * current on the calling thread (Failed otherwise); GL state the caller set
 * (pack alignment, bound pack buffer, read buffer and framebuffer) is left
 * as it was. */
Status update_bitmap(Handle bitmap);

/* Size in pixels (a window's client size). */
Status drawable_size(Handle drawable, int32_t &width, int32_t &height);

/* Destroys a pbuffer or bitmap, or forgets a window's drawable (the window
 * lives on). Releases it from the calling thread's context first when it is
 * current there. InvalidHandle when unknown. */
Status destroy_drawable(Handle drawable);

/* Sets the drawable's pixel format. Ok when it already has this format;
 * AlreadyExists when it has another; InvalidArgument for a format out of
 * range; Unsupported when the format cannot draw to this kind of drawable. */
Status set_pixel_format(Handle drawable, int format);

/* The drawable's format, 0 when none is set or the handle is unknown. */
int get_pixel_format(Handle drawable);

/* ---- contexts ------------------------------------------------------------- */

/* A compatibility-profile context for the drawable's pixel format, sharing
 * objects with every other context. kNullHandle when the drawable has no
 * format or EGL refuses. */
Handle create_context(Handle drawable);

/* Deletes a context, releasing it first when current on this thread.
 * InvalidHandle when unknown. */
Status delete_context(Handle context);

/* Makes context current on drawable for the calling thread; both null
 * releases the current one. A bitmap that stops being current gets its
 * pixels written. InvalidArgument when only one of the two is given, when
 * the drawable has no format, or when its format belongs to another EGL
 * configuration than the context's (the double- and single-buffered
 * formats of one configuration mix); AccessDenied when the context is
 * current on another thread; InvalidHandle for unknown handles. */
Status make_current(Handle drawable, Handle context);

/* The calling thread's current context and drawable (kNullHandle: none).
 * A thread that ends releases its current context (writing a bitmap). */
Handle current_context();
Handle current_drawable();

/* Shows the back buffer of a window drawable: an EGL swap on X11; a copy
 * into the window's front image headless. Flushes a pbuffer and writes a
 * bitmap's pixels. The drawable must be current on the calling thread. */
Status swap_buffers(Handle drawable);

/* The front image of a headless window drawable after its last swap, as
 * RGBA bytes, top row first. Unsupported for other drawables; NotFound
 * before the first swap. */
Status read_front_image(Handle drawable, std::vector<uint8_t> &rgba, int32_t &width, int32_t &height);

/* ---- extensions ----------------------------------------------------------- */

/* The current context's extension names, blank-separated ("" without a
 * current context). */
std::string extensions_string();

/* True when the current context lists the extension (whole-name match). */
bool has_extension(const char *name);

/* The GL version of the current context as major * 10 + minor (0: none). */
int context_version();

/* The address of an OpenGL entry point, or null. Answered only for names
 * the layer knows, when the current context really offers them: through
 * one of the extensions that define the name, or through its core version.
 * Null without a current context, for unknown names, and for OpenGL 1.0 and
 * 1.1 entry points (link those directly). */
void *get_proc_address(const char *name);

/* ---- buffer regions --------------------------------------------------------- */

/* What a buffer region holds. */
enum BufferRegionKind : uint32_t { kRegionFrontColor = 0x1, kRegionBackColor = 0x2, kRegionDepth = 0x4 };

/* A region of the current context's buffers: the front or back colour
 * buffer and, with kRegionDepth, the depth buffer. kNullHandle without a
 * current context, without a kind, or when regions are not offered
 * (capabilities().buffer_region). */
Handle create_buffer_region(uint32_t kinds);

/* Keeps the rectangle (x, y from the bottom left, width x height pixels,
 * each 1..16384) of the region's buffers. */
Status save_buffer_region(Handle region, int32_t x, int32_t y, int32_t width, int32_t height);

/* Draws the part of the saved rectangle from (source_x, source_y) of
 * width x height pixels at window position (x, y), into the draw buffer
 * in force; depth with colour writes off. InvalidArgument for a part
 * outside what was saved. GL state is left as found. */
Status restore_buffer_region(Handle region, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t source_x, int32_t source_y);

/* Forgets a region. */
Status delete_buffer_region(Handle region);

/* Regions not yet deleted. */
size_t buffer_region_count();

/* ---- test hooks ------------------------------------------------------------ */

/* Offers buffer regions (the default) or hides them: capabilities() then
 * reports none and create_buffer_region answers kNullHandle. Tests only. */
void set_test_buffer_regions(bool offered);

/* Makes the headless back end's windows swap their buffers by exchange:
 * their double-buffered formats answer SwapMethod kSwapExchange (and carry
 * kFormatSwapExchange in place of kFormatSwapCopy), and a swap of a window
 * leaves in its back buffer not the picture just shown but the one the
 * window showed before it, or, where it showed none of that size, magenta
 * (0xFF00FF) for what is undefined. Off (the default): swaps copy. Tests
 * only. */
void set_test_swap_exchange(bool exchange);


/* A pixel format of a fixed table a test installs: its descriptor and the
 * attributes the descriptor does not carry. */
struct TestFormat {
    FormatDescriptor descriptor;
    int32_t acceleration = kAccelerationFull;
    int32_t swap_method = kSwapCopy;
    bool draw_to_pbuffer = false;
    int32_t samples = 0;
};

/* Makes format_count, get_format_attribute and describe_format answer the
 * given table (formats numbered from 1) instead of the binding's list; an
 * empty table puts the binding's list back. Drawables, contexts and
 * choose_format keep using the binding's list. Tests only. */
void set_test_formats(const std::vector<TestFormat> &formats);

/* Hides the named extensions of every context: extensions_string leaves
 * them out, has_extension answers false and get_proc_address answers null
 * for entry points that only they define (core versions still answer).
 * An empty list shows everything again. Tests only. */
void set_test_hidden_extensions(const std::vector<std::string> &names);

} // namespace platform::gl
