/*
 * msw_data.h - tt_msw_data, the GDI driver's private record of one display,
 * and the records it points at: the output kinds, the object cache set and
 * the batch state.
 *
 * One record per started display, zero-filled from the world's pool by
 * start_device and returned by stop_device; the display's driver_private
 * word points at it. Booleans are 32-bit words holding 0 or -1 unless the
 * field says it is a byte holding 0 or 255. Handles are platform/gdi and
 * platform/ui handles (small integers, platform/base/handle_table.h).
 *
 * The driver is split over these files:
 *   msw_driver.cpp     entry, action filler, output kinds, capability
 *                      probe, device information, start and stop
 *   msw_window.cpp     windows, window geometry, palettes, back buffer
 *   msw_update.cpp     update cycle, clipping, batching
 *   msw_objects.cpp    colours, pens, brushes, fonts and their caches
 *   msw_primitives.cpp device-coordinate primitives
 *   msw_input.cpp      window procedures, keys, mouse, paint and the pump
 *   msw_images.cpp     images, DIB sections, backgrounds and read-back
 * msw_internal.h declares what they call of one another.
 */
#pragma once

#include <cstdint>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/gdi/gdi.h"
#include "text/gdi_fonts.h"

struct tt_display;
struct tt_msw_data;

/* ---- output kinds ----
 * Low nibble: the device class (1 screen window, 2 hard copy, 4 metafile
 * or foreign DC); high nibble: who made the output (1 the driver, 2 the
 * application). Code tests the low nibble (cache sharing, palettes), the
 * shared-cache bit and the driver-made bit, through the helpers below. */
#define TT_MSW_OUTPUT_KINDS(X)                                                    \
    X(MSW_OWN_WINDOW, 0x11)                                                       \
    X(MSW_PRINTER, 0x12)                                                          \
    X(MSW_METAFILE, 0x14)                                                         \
    X(MSW_APPLICATION_WINDOW, 0x21)                                               \
    X(MSW_APPLICATION_HARD_COPY, 0x22)                                            \
    X(MSW_APPLICATION_WINDOW_AND_DC, 0x24)
#define TT_MSW_OUTPUT_KIND_WORD(name, value) constexpr int32_t name = value;
TT_MSW_OUTPUT_KINDS(TT_MSW_OUTPUT_KIND_WORD)
#undef TT_MSW_OUTPUT_KIND_WORD

constexpr int32_t MSW_CLASS_MASK = 0x0F;
constexpr int32_t MSW_CLASS_SCREEN = 0x1;     // also: the kind uses the shared caches
constexpr int32_t MSW_CLASS_HARD_COPY = 0x2;
constexpr int32_t MSW_CLASS_METAFILE = 0x4;   // metafile or foreign DC
constexpr int32_t MSW_MADE_BY_DRIVER = 0x10;  // the driver destroys the window

inline bool msw_screen_kind(int32_t kind) { return (kind & MSW_CLASS_SCREEN) != 0; }
inline bool msw_hard_copy_kind(int32_t kind) { return (kind & MSW_CLASS_MASK) == MSW_CLASS_HARD_COPY; }
inline bool msw_metafile_like_kind(int32_t kind) { return (kind & MSW_CLASS_MASK) == MSW_CLASS_METAFILE; }

/* Where the information DC comes from, and how it is given back. */
constexpr int32_t MSW_INFO_DC_DESKTOP = 0;      // get_dc(null) / release_dc
constexpr int32_t MSW_INFO_DC_APPLICATION = 1;  // the "use window id 2" DC (or GetDC of its window)
constexpr int32_t MSW_INFO_DC_PRINTER = 2;      // the default printer (create / delete)

/* Raster operations the driver draws with. */
constexpr int32_t MSW_ROP_COPY = platform::gdi::kRopCopyPen;  // 13
constexpr int32_t MSW_ROP_XOR = platform::gdi::kRopXorPen;    // 7

/* Bits of the first "debug" driver option word the driver reads. */
#define TT_MSW_DEBUG_BITS(X)                                                      \
    X(MSW_DEBUG_PALETTE_QUERY, 0x10)          /* unused bit kept for its name */  \
    X(MSW_DEBUG_NO_END_DOC, 0x20)             /* never send ENDDOC / NEWFRAME */  \
    X(MSW_DEBUG_NO_MESSAGES, 0x40)            /* never pump, never validate */    \
    X(MSW_DEBUG_EDGE_PEN, 0x80)               /* faces get a solid edge pen */    \
    X(MSW_DEBUG_SWAP_HATCH, 0x100)            /* hatch colour and contrast swap */ \
    X(MSW_DEBUG_RGB_DIBS, 0x2000)             /* no palette-index DIBs */         \
    X(MSW_DEBUG_NO_PAINT_POST, 0x10000)       /* realize never posts a paint */   \
    X(MSW_DEBUG_SEPARATE_HARD_COPY, 0x20000)  /* the found DC is hard copy */     \
    X(MSW_DEBUG_OUTPUT_FORMAT_DC, 0x40000)    /* DC from "output format" */
#define TT_MSW_DEBUG_WORD(name, value) constexpr int32_t name = value;
TT_MSW_DEBUG_BITS(TT_MSW_DEBUG_WORD)
#undef TT_MSW_DEBUG_WORD

/* ---- object caches (msw_objects.cpp) ----
 * Three most-recently-used lists of GDI objects. Screen displays share one
 * process-wide set (msw_shared_caches); printer, metafile and foreign-DC
 * displays use the set inside their own record. The entry records are
 * defined by msw_objects.cpp. */
struct tt_msw_pen_entry;
struct tt_msw_brush_entry;
struct tt_msw_font_entry;

struct tt_msw_cache_set {
    tt_msw_pen_entry *pens;       // list heads, most recently used first
    tt_msw_brush_entry *brushes;
    tt_msw_font_entry *fonts;
    int32_t pen_limit;            // NUMPENS (2339 when below 1; 8 outside the NT family)
    int32_t brush_limit;          // NUMBRUSHES (2046 ...)
    int32_t font_limit;           // NUMFONTS (2339 ...)
    int32_t pen_count;
    int32_t brush_count;
    int32_t font_count;
};

/* ---- batch state (msw_update.cpp) ----
 * Polylines gathered into one PolyPolyline call. */
constexpr int32_t MSW_BATCH_NONE = 0;
constexpr int32_t MSW_BATCH_POLYLINES = 1;
constexpr int32_t MSW_BATCH_POLYGONS = 2;
constexpr int32_t MSW_BATCH_TEXT = 3;
constexpr int32_t MSW_BATCH_BEZIER = 4;
constexpr int32_t MSW_BATCH_KINDS = 5;
constexpr int32_t MSW_BATCH_POINT_CAPACITY = 4097;
constexpr int32_t MSW_BATCH_COUNT_CAPACITY = 2048;
constexpr int32_t MSW_BATCH_LIMIT = 4096;

struct tt_msw_batch {
    int32_t kind;                       // MSW_BATCH_
    int32_t point_capacity;             // points the buffer holds (MSW_BATCH_POINT_CAPACITY)
    int32_t count_capacity;             // polylines the count buffer holds
    platform::Point *points;            // pool, point_capacity points, or null
    int32_t points_used;
    uint32_t *counts;                   // pool, count_capacity words, or null
    int32_t polylines;
    int32_t limits[MSW_BATCH_KINDS];    // points per batch of each kind; 0: never batched
    int32_t window_clip_depth;          // > 0 while a polyline beyond GDI's range is cut to the window
};

/* The pattern block: movable memory where DIB pattern brushes are built. */
struct tt_msw_pattern_block {
    uint8_t *bits;                      // where the pattern bits start (inside the locked block)
    platform::Handle handle;            // platform::gdi::global_alloc block, or null
    uint8_t *locked;                    // global_lock of handle
    int32_t size;                       // bytes of the block
    int32_t capacity;                   // pattern bytes that fit after the header and table
};

/* Colour functions chosen per colour mode (msw_objects.cpp). */
using tt_msw_color_function = platform::ColorRef (*)(tt_msw_data *msw, uint32_t color, uint32_t xor_base,
                                                     int32_t *pass);
using tt_msw_color_setter = void (*)(tt_msw_data *msw, uint32_t color);

struct tt_msw_data {
    int32_t oem_multi_byte;             // the OEM code page has characters wider than one byte
    int32_t ansi_multi_byte;            // the same for the ANSI code page
    int32_t size_move;                  // between enter and exit of a size-move loop
    void *dib_sections;                 // images held as DIB sections
    int32_t raster_device;              // the technology is not a plotter
    int32_t keep_dc;                    // the drawing DC lives as long as the display
    uint8_t *palette_entries;           // 1024 bytes: palette entries read back
    uint8_t *color_table;               // 1024 bytes: the same as a DIB colour table
    tt_display *display;                // back pointer
    int32_t creation_size[2];           // outer size at creation (aspect reference)
    int32_t position[2];                // outer position
    int32_t current_size[2];            // outer size now
    int32_t pending_position[2];        // reported during a size-move loop
    int32_t pending_size[2];
    // Capability bytes (0 or 255), from the probe of get_device_info.
    uint8_t dib_pattern_brushes;
    uint8_t set_pixel_fast;
    uint8_t geometric_pens;
    uint8_t enhanced_metafiles;
    uint8_t poly_polyline;
    uint8_t poly_polygon;
    uint8_t poly_text_out;
    uint8_t paths;
    tt_gdi_font_display fonts;          // the GDI font records defined on this display (text/gdi_fonts.h)
    tt_msw_pen_entry **pen_cache;       // the list heads in use: the shared set or per_device
    tt_msw_brush_entry **brush_cache;
    tt_msw_font_entry **font_cache;
    int32_t *pen_limit;
    int32_t *brush_limit;
    int32_t *font_limit;
    int32_t *pen_count;
    int32_t *brush_count;
    int32_t *font_count;
    tt_msw_cache_set per_device;        // caches of hard-copy and metafile kinds
    int32_t metafile_to_file;           // the metafile kind writes a ".emf" file
    platform::Handle metafile_dc;       // the recording enhanced-metafile DC
    int32_t platform;                   // PLATFORM_ (runtime/system_services.h)
    int32_t saved_dc_level;             // save_dc level of an application window's DC
    platform::Handle previous_palette;  // selected before this driver's palette
    platform::Handle back_old_bitmap;   // what the back-buffer DC held before
    void *saved_window_procedure;       // a subclassed application window's procedure
    int32_t application_rop;           // the application DC's raster operation
    platform::Handle window;            // output window; null for printers and metafiles
    platform::Handle palette_owner;     // window owning the foreground palette (null: this window)
    int32_t technology;                 // device_caps Technology
    int32_t output_kind;                // MSW_ kind
    platform::Handle drawing_dc;        // where primitives go (the back buffer while double buffering)
    platform::Handle information_dc;    // capability and metric queries
    int32_t information_dc_source;      // MSW_INFO_DC_
    platform::Handle front_dc;          // the window's DC while drawing goes to the back buffer
    platform::Handle back_dc;           // memory DC holding the back-buffer bitmap
    platform::Handle scratch_dc;        // memory DC for image blits
    platform::Handle page_dc;           // application DC whose page images are fitted to
    platform::Handle target_dc;         // the DC receiving them
    int32_t fit_to_page;
    int32_t hard_copy;                  // treat the device as true colour
    int32_t no_double_buffering;        // the back buffer is forbidden
    int32_t separate_target;            // page DC and target DC differ
    platform::Rect dirty;               // client area the current picture covers
    platform::Handle rectangle_region;  // reused clip region
    platform::Rect last_client;         // client area seen by the last start_update
    platform::Handle polygon_region;    // clip polygon region
    int32_t polygon_region_id;          // the clip polygon it was built from
    platform::Handle back_bitmap;
    int32_t double_buffering;           // back buffer in use
    int32_t picture_complete;           // the back buffer holds the last finished picture
    int32_t palette_changed;            // set_color_map_entry changed an entry
    int32_t bitblt;                     // RASTERCAPS has RC_BITBLT
    int32_t text_rotation;              // 2 any angle, 1 steps of 90 degrees, 0 none
    uint8_t *dib_header;                // DIB header and its table of 16-bit palette indices
    int32_t dib_header_size;
    tt_msw_pattern_block pattern;
    int32_t window_resized;             // a size message was seen
    int32_t ellipse_fill;               // faces get a solid edge pen of the face colour
    int32_t rc_palette;                 // RASTERCAPS has RC_PALETTE
    int32_t size_palette;               // SIZEPALETTE
    int32_t planes;                     // PLANES
    int32_t bits_pixel;                 // BITSPIXEL
    platform::gdi::PaletteEntry *logical_palette;  // pool, palette_entry_count entries, or null
    int32_t *palette_entry_changed;     // pool, one word per entry, or null
    platform::Handle palette;
    int32_t log_pixels[2];              // LOGPIXELSX, LOGPIXELSY
    int32_t frame_bottom;               // window border sizes in pixels (top includes the caption)
    int32_t frame_right;
    int32_t frame_left;
    int32_t frame_top;
    int32_t last_line;                  // client height - 1: GDI y = last line - device y
    int32_t screen_last_line;           // height - 1 of the information DC at start
    int32_t mouse_x;
    int32_t mouse_y;
    int32_t button_state;
    int32_t no_location_pending;
    int32_t outside_window_procedure;
    int32_t cached_state_id;            // what is selected into the drawing DC
    int32_t cached_edge_id;
    int32_t cached_clip_id;
    int32_t cached_text_color;
    int32_t cached_background_color;
    int32_t cached_background_mode;
    int32_t current_rop;                // MSW_ROP_COPY or MSW_ROP_XOR
    platform::Handle selected_font;     // font selected for measuring
    tt_msw_color_function color_function;
    tt_msw_color_setter text_color_function;
    tt_msw_color_setter background_color_function;
    int32_t palette_index_dibs;         // "debug" bit MSW_DEBUG_RGB_DIBS clear
    int32_t dib_sections_allowed;       // -1 unless BITSPIXEL is 4
    tt_msw_batch batch;
    uint8_t window_closed;              // byte: a close message was seen
    uint8_t foreground;                 // byte: the palette is realized in the foreground
    int32_t palette_reselect;           // select the palette into the next fetched DC
    int32_t child_window;               // the application window is a child window
    int32_t xor_capable;                // set_rop2 with the XOR mix works
    int32_t color_mode;                 // copy of the display's colour mode
    platform::gdi::DibHeader true_color_header;  // for draw_dc_true_color_image
    uint8_t *image_rows;                // pool row buffer
    int32_t image_rows_size;
    platform::Handle stock_font;        // DEVICE_DEFAULT_FONT
    platform::Handle stock_null_brush;
    platform::Handle stock_null_pen;
    platform::Handle stock_palette;     // DEFAULT_PALETTE
    int32_t saved_fpu_control;          // Windows 95/98 only; kept, never loaded here

    // ---- added beside the designed fields ----
    int32_t palette_entry_count;        // N of the logical palette
    int32_t application_dc_fetched;     // create_window fetched the application window's DC
    int32_t document_started;           // a printer document is open (the first picture started it)
    int32_t page_open;                  // a printer page is open
    int32_t back_size[2];               // pixels of the back-buffer bitmap
};
