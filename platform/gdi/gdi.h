/*
 * gdi.h - the GDI layer: device contexts (window, memory, enhanced
 * metafile, printer), pens, brushes, fonts, regions, palettes, bitmaps and
 * DIBs with their blits, an in-process clipboard and movable memory.
 *
 * Every object is a small-integer handle (platform/base/handle_table.h) of
 * one table; each operation checks the kind of the handles it is given and
 * fails, as documented, when a handle names no live object of that kind.
 * Windows are the window layer's handles (platform/ui); window DCs draw into
 * the window's client surface (platform/ui/surface.h).
 *
 * Pixels follow one integer rasteriser: lines by Bresenham without their
 * last pixel; polygon fills sampled at pixel centres, so right and bottom
 * edges are excluded; rectangles and ellipses exclude the right and bottom
 * edges of their box, and a rectangle without a pen fills one pixel less in
 * width and height. Wide geometric pens become polygons with their caps and
 * joins; Beziers are flattened by fixed subdivision.
 *
 * Colours are packed 0x00BBGGRR values; palette_index(i) names entry i of
 * the DC's selected palette. The display a process draws on has one mode
 * (true colour, an emulated 8-bit palette display, an 8-bit grey display or
 * a 16-colour display), chosen from TOLVAR_DISPLAY_MODE ("truecolor",
 * "palette8", "grey8", "colors16") or by set_display_mode before first use.
 *
 * Threads: one layer mutex guards every table; any thread may call.
 * Operations that GDI answers with a count, a colour or a boolean answer the
 * same here; failures also set the last-error value (last_error()).
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/base/status.h"

namespace platform::gdi {

/* ---- object kinds, stock objects, errors ------------------------------------ */

enum class ObjectKind : uint32_t {
    None = 0,
    Pen = 1,
    Brush = 2,
    DC = 3,
    MetafileDC = 4,    // an old-style metafile DC; never made by this layer
    Palette = 5,
    Font = 6,
    Bitmap = 7,
    Region = 8,
    Metafile = 9,      // old-style metafile; never made
    MemoryDC = 10,
    EnhMetafileDC = 12,
    EnhMetafile = 13,
    MemoryBlock = 0x100, // movable memory; object_type answers None for it
};

/* The kind of a handle's object; None for a dead handle. */
ObjectKind object_type(Handle object);

enum class Stock : uint32_t {
    WhiteBrush = 0,
    LightGreyBrush = 1,
    GreyBrush = 2,
    DarkGreyBrush = 3,
    BlackBrush = 4,
    NullBrush = 5,
    WhitePen = 6,
    BlackPen = 7,
    NullPen = 8,
    DeviceDefaultFont = 14,
    DefaultPalette = 15,
    SystemFont = 13,
};

/* A stock object (made once, never deleted); kNullHandle for another value. */
Handle stock_object(Stock which);

/* The last-error value of the calling thread: 0 none, or one of these. */
enum ErrorCode : uint32_t {
    kErrorNone = 0,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidParameter = 87,
    kErrorCallNotImplemented = 120,
    kErrorBusy = 170,          // the object is selected into a DC
    kErrorFileExists = 80,
    kErrorClipboardNotOpen = 1418,
};
uint32_t last_error();
void set_last_error(uint32_t code);

/* Capabilities a test may switch off so that callers take their fallback
 * paths: an operation switched off fails with kErrorCallNotImplemented. */
enum class Capability : uint32_t {
    PolyPolyline,
    SetPixelFast,       // set_pixel_fast
    GeometricPens,      // create_geometric_pen
    DibPatternBrushes,  // both DIB pattern brush forms
    Paths,              // begin_path, end_path, path_to_region
    EnhancedMetafiles,  // create_enh_metafile
    Xor,                // set_rop2 with kRopXorPen
    Count
};
void set_capability(Capability cap, bool available);
bool capability(Capability cap);

/* Flushes pending output: window DCs push their dirty area to the screen. */
bool flush();
/* Accepted for compatibility; batching has no effect here. Answers the
 * previous limit. */
uint32_t set_batch_limit(uint32_t limit);

/* ---- display modes (tests) ----------------------------------------------------- */

enum class DisplayMode : uint32_t { TrueColor, Palette8, Grey8, Colors16 };

/* Sets the process's display mode; resets the system palette. Surfaces of
 * windows follow on their next use. */
void set_display_mode(DisplayMode mode);
DisplayMode display_mode();

/* The system font-smoothing setting (off by default). Glyphs render in
 * monochrome while it is off and in grey levels while it is on. */
bool font_smoothing();
void set_font_smoothing(bool on);

/* ---- device contexts ---------------------------------------------------------- */

/* A DC drawing into a window's client area (kNullHandle: the screen).
 * kNullHandle for a dead window. */
Handle get_dc(Handle window);
/* Gives back a DC from get_dc; answers 1, or 0 when dc is not that
 * window's DC. */
int release_dc(Handle window, Handle dc);

/* A memory DC of the reference DC's device (kNullHandle: the screen),
 * holding a 1 x 1 monochrome bitmap until another is selected. */
Handle create_memory_dc(Handle reference);

/* Deletes a memory, printer or metafile DC; a printer DC ends its job.
 * False for another handle. */
bool delete_dc(Handle dc);

/* Device mode of a printer DC. */
struct DeviceMode {
    std::string device;          // at most 31 characters are kept
    uint32_t spec_version = 0x300;
    uint32_t fields = 0;         // kDeviceModeOrientation when orientation is set
    int16_t orientation = 1;     // 1 portrait, 2 landscape
};
constexpr uint32_t kDeviceModeOrientation = 1;

/* A printer DC for the printer configured as device, driver and port (see
 * printer.cpp for the configuration); mode null takes the defaults.
 * kNullHandle (last error kErrorInvalidParameter) when no such printer is
 * configured or its configuration holds a size, resolution or colour count
 * out of range, including a page of more pixels than a page file can hold
 * (platform/image's kMaxPixels). */
Handle create_printer_dc(std::string_view driver, std::string_view device, std::string_view port,
                         const DeviceMode *mode);

/* The configured default printer: "device,driver,port" from the profile
 * entry ("windows", "device"); empty when none. */
std::string default_printer_entry();

/* Saves the DC state; answers the new level (1 and up), 0 on failure. */
int save_dc(Handle dc);
/* Restores a saved level (negative: relative to the current one); the
 * levels above it are dropped. False for a bad level. */
bool restore_dc(Handle dc, int level);

enum class Cap : uint32_t {
    Technology, HorzSize, VertSize, HorzRes, VertRes, BitsPixel, Planes, NumBrushes, NumPens, NumFonts,
    NumColors, RasterCaps, TextCaps, LogPixelsX, LogPixelsY, SizePalette, NumReserved,
};
enum Technology : int32_t { kTechPlotter = 0, kTechRasterDisplay = 1, kTechRasterPrinter = 2, kTechMetafile = 5 };
enum RasterCapsBits : int32_t { kRasterBitBlt = 0x1, kRasterPalette = 0x100, kRasterStretchBlt = 0x800, kRasterDiBitsToDevice = 0x200 };
enum TextCapsBits : int32_t { kTextRotate90 = 0x08, kTextRotateAny = 0x10 };

/* A device capability; 0 for a bad DC. A memory DC answers its reference
 * device's capabilities; a metafile DC those of the screen (or of its
 * printer reference) with the technology kTechMetafile. */
int32_t device_caps(Handle dc, Cap cap);

/* Mapping: logical to device is (p - window origin) + viewport origin; the
 * extents are kept and reported. Each answers false for a bad DC. */
bool set_window_extent(Handle dc, int32_t cx, int32_t cy, Size *previous);
bool set_window_origin(Handle dc, int32_t x, int32_t y, Point *previous);
bool get_window_extent(Handle dc, Size &out);
bool get_viewport_extent(Handle dc, Size &out);
bool get_viewport_origin(Handle dc, Point &out);

enum EscapeCode : int32_t {
    kEscNewFrame = 1,
    kEscEndDoc = 11,
    kEscGetPhysPageSize = 12,
    kEscGetScalingFactor = 14,
    kEscQuerySupport = 8,
    kEscGetTechnology = 20,
    kEscEpsPrinting = 33,
};
/* A printer escape. kEscQuerySupport takes a 4-byte escape code as input
 * and answers 1 when supported; kEscGetPhysPageSize and
 * kEscGetScalingFactor write a Point into out (8 bytes); kEscGetTechnology
 * writes "Raster printer" or "Raster display"; kEscNewFrame ends a printer
 * page; kEscEndDoc ends the job. Answers > 0 on success, 0 when
 * unsupported, < 0 on failure. */
int escape(Handle dc, int32_t code, const void *in, size_t in_size, void *out, size_t out_size);

/* Printer jobs: a page is written when it ends (end_page or kEscNewFrame). */
int start_doc(Handle dc, std::string_view name);
int start_page(Handle dc);
int end_page(Handle dc);
int end_doc(Handle dc);

/* ---- DC state --------------------------------------------------------------------- */

enum Rop2 : int32_t {
    kRopBlack = 1, kRopNotMergePen, kRopMaskNotPen, kRopNotCopyPen, kRopMaskPenNot, kRopNot, kRopXorPen,
    kRopNotMaskPen, kRopMaskPen, kRopNotXorPen, kRopNop, kRopMergeNotPen, kRopCopyPen, kRopMergePenNot,
    kRopMergePen, kRopWhite
};
/* Sets the mix of pen and brush output; answers the previous one, 0 on
 * failure (a bad DC or mode, or kRopXorPen switched off). */
int32_t set_rop2(Handle dc, int32_t rop);
int32_t get_rop2(Handle dc);

enum BackgroundMode : int32_t { kTransparent = 1, kOpaque = 2 };
int32_t set_background_mode(Handle dc, int32_t mode); // previous, 0 on failure
constexpr ColorRef kInvalidColor = 0xFFFFFFFF;
ColorRef set_background_color(Handle dc, ColorRef color); // previous, kInvalidColor on failure
ColorRef set_text_color(Handle dc, ColorRef color);

enum TextAlign : uint32_t {
    kAlignLeft = 0, kAlignRight = 2, kAlignCenter = 6, kAlignTop = 0, kAlignBottom = 8, kAlignBaseline = 24,
};
uint32_t set_text_align(Handle dc, uint32_t align); // previous; 0xFFFFFFFF on failure

enum PolyFillMode : int32_t { kAlternate = 1, kWinding = 2 };
int32_t set_poly_fill_mode(Handle dc, int32_t mode);
enum StretchMode : int32_t { kBlackOnWhite = 1, kWhiteOnBlack = 2, kColorOnColor = 3, kHalftone = 4 };
int32_t set_stretch_mode(Handle dc, int32_t mode);

/* The colour the device shows for color (grey on the grey display, the
 * nearest system palette colour on the palette display). kInvalidColor
 * for a bad DC. */
ColorRef nearest_color(Handle dc, ColorRef color);

/* Selects a pen, brush, font, bitmap (memory DCs only; a bitmap is in one
 * DC at a time) or region (a copy becomes the clip) into the DC; answers the
 * previous object of that kind, for a region the clip's RegionKind, and
 * kNullHandle on failure. A metafile DC records the selection. */
Handle select_object(Handle dc, Handle object);

/* Deletes a pen, brush, font, bitmap, region or palette. Fails (false,
 * kErrorBusy) while the object is selected into a DC or held by a saved DC
 * state; stock objects answer true and stay. */
bool delete_object(Handle object);

/* ---- pens and brushes ------------------------------------------------------------ */

enum PenStyle : uint32_t {
    kPenSolid = 0, kPenDash = 1, kPenDot = 2, kPenDashDot = 3, kPenDashDotDot = 4, kPenNull = 5,
    kPenInsideFrame = 6, kPenUserStyle = 7, kPenStyleMask = 0xF,
    kPenEndRound = 0x0, kPenEndSquare = 0x100, kPenEndFlat = 0x200, kPenEndMask = 0xF00,
    kPenJoinRound = 0x0, kPenJoinBevel = 0x1000, kPenJoinMiter = 0x2000, kPenJoinMask = 0xF000,
    kPenCosmetic = 0x0, kPenGeometric = 0x10000, kPenTypeMask = 0xF0000,
};
constexpr uint32_t kMaxPenWidth = 4096;
constexpr uint32_t kMaxDashCount = 16;

/* A cosmetic pen (width 0 or 1 is one pixel); kNullHandle for a bad
 * style or a width above kMaxPenWidth. */
Handle create_pen(uint32_t style, int32_t width, ColorRef color);

enum BrushStyle : uint32_t { kBrushSolid = 0, kBrushNull = 1 };
struct BrushSpec {
    uint32_t style = kBrushSolid;
    ColorRef color = 0;
};
/* A geometric (or cosmetic) pen with caps, joins and, for kPenUserStyle,
 * dash and gap lengths alternating (1 to kMaxDashCount, each > 0). */
Handle create_geometric_pen(uint32_t style, uint32_t width, const BrushSpec &brush, const uint32_t *dashes,
                            size_t dash_count);

Handle create_solid_brush(ColorRef color);

/* A brush repeating a bitmap; a monochrome bitmap paints its 0 bits in the
 * DC's text colour and its 1 bits in the background colour. */
Handle create_pattern_brush(Handle bitmap);

enum DibUsage : uint32_t { kDibRgbColors = 0, kDibPalColors = 1 };
/* A brush from a packed DIB (header, colour table, bits) of size bytes;
 * 1-, 8-, 24- and 32-bit patterns. kNullHandle (kErrorInvalidParameter)
 * for a null or damaged DIB. */
Handle create_dib_pattern_brush(const void *packed_dib, size_t size, uint32_t usage);
/* The same from a movable memory block holding the packed DIB. */
Handle create_dib_pattern_brush_block(Handle memory_block, uint32_t usage);

/* ---- fonts and text ------------------------------------------------------------------- */

struct FontSpec {
    int32_t height = 0;      // < 0: character height in pixels; > 0: cell height; 0: default
    int32_t width = 0;       // average width, 0: natural
    int32_t escapement = 0;  // tenths of a degree, counter-clockwise
    int32_t orientation = 0;
    int32_t weight = 400;    // 700 bold
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    uint8_t char_set = 0;
    uint8_t out_precision = 0;
    uint8_t clip_precision = 0;
    uint8_t quality = 0;
    uint8_t pitch_and_family = 0;
    std::string face;        // at most 31 characters are used
};
/* A font; the face is found at first use through fontconfig. kNullHandle
 * for a height or width beyond 4096 pixels. */
Handle create_font(const FontSpec &spec);

struct TextMetrics {
    int32_t height = 0, ascent = 0, descent = 0, internal_leading = 0, external_leading = 0;
    int32_t ave_char_width = 0, max_char_width = 0, weight = 0;
    bool italic = false;
};
bool text_metrics(Handle dc, TextMetrics &out);

struct AbcWidth {
    int32_t a = 0;
    uint32_t b = 0;
    int32_t c = 0;
};
/* Widths of the characters first..last (at most 65536) of the selected
 * font; out holds last - first + 1 entries. The narrow forms take Latin-1
 * codes 0..255. False for a bad DC or range. */
bool char_abc_widths(Handle dc, uint32_t first, uint32_t last, AbcWidth *out);
bool char_abc_widths_narrow(Handle dc, uint32_t first, uint32_t last, AbcWidth *out);
bool char_widths(Handle dc, uint32_t first, uint32_t last, int32_t *out);
bool char_widths_narrow(Handle dc, uint32_t first, uint32_t last, int32_t *out);

/* Glyph indices of count characters (0 = the face lacks the character);
 * answers the width and height of the string (packed as width | height <<
 * 16) or 0 on failure. */
uint32_t character_placement(Handle dc, const char16_t *text, size_t count, uint16_t *glyphs);

/* Character sets of FontSpec::char_set the layer tells apart: the default
 * set follows the user-interface language; Hebrew and Arabic are the
 * right-to-left ones. Other values are taken as written. */
constexpr uint8_t kAnsiCharSet = 0;
constexpr uint8_t kDefaultCharSet = 1;
constexpr uint8_t kHebrewCharSet = 177;
constexpr uint8_t kArabicCharSet = 178;

/* Bit of font_language_info: text in the font needs its glyphs reordered
 * (it is shown right to left). */
constexpr uint32_t kGcpReorder = 0x0002;

/* Where the layer learns the user-interface language that the default
 * character set follows: a language id (primary language in the low 10
 * bits: Hebrew 0x0D, Arabic 0x01, Farsi 0x29, Urdu 0x20, Yiddish 0x3D are
 * right to left). Null, the start value, stands for US English. */
void set_ui_language_source(uint16_t (*source)());

/* The language information of the font selected into dc: kGcpReorder when
 * its character set (the default set through the user-interface language)
 * is a right-to-left one and the face that fontconfig resolves for it has
 * that script's letters; 0 otherwise. 0, with kErrorInvalidHandle, for a
 * bad DC. */
uint32_t font_language_info(Handle dc);

/* Draws count characters at (x, y) as the text alignment says, in the text
 * colour, over the background colour when the background mode is opaque. */
bool text_out(Handle dc, int32_t x, int32_t y, const char16_t *text, size_t count);

struct PolyTextItem {
    int32_t x = 0, y = 0;
    std::string text;
};
/* Draws several narrow strings; the callers only probe it with no items. */
bool poly_text_out(Handle dc, const PolyTextItem *items, size_t count);

/* The families of the installed TrueType faces, sorted, each once. */
std::vector<std::string> font_families();

/* ---- regions, clipping and paths ------------------------------------------------------------ */

enum RegionKind : int32_t { kRegionError = 0, kRegionNull = 1, kRegionSimple = 2, kRegionComplex = 3 };
enum RegionOp : int32_t { kRegionAnd = 1, kRegionOr = 2, kRegionXor = 3, kRegionDiff = 4, kRegionCopy = 5 };
constexpr size_t kMaxPolygonPoints = 1u << 20;

Handle create_rect_region(int32_t left, int32_t top, int32_t right, int32_t bottom);
bool set_rect_region(Handle region, int32_t left, int32_t top, int32_t right, int32_t bottom);
Handle create_polygon_region(const Point *points, size_t count, int32_t fill_mode);
/* True when the pixel (x, y) is in the region. */
bool region_contains(Handle region, int32_t x, int32_t y);
/* The region's bounding box; answers the region kind. */
int32_t region_box(Handle region, Rect &out);

/* Selects a copy of region as the DC's clip (kNullHandle: the whole
 * surface); answers the clip's RegionKind. */
int32_t select_clip_region(Handle dc, Handle region);
/* Combines the clip with region (kNullHandle with kRegionCopy: no clip). */
int32_t combine_clip_region(Handle dc, Handle region, int32_t op);

bool begin_path(Handle dc);
bool end_path(Handle dc);
/* Turns the DC's closed path into a region (the figures filled with the
 * DC's fill mode) and discards the path. */
Handle path_to_region(Handle dc);

/* ---- drawing --------------------------------------------------------------------------------- */

bool polyline(Handle dc, const Point *points, size_t count);
bool poly_polyline(Handle dc, const Point *points, const uint32_t *counts, size_t polylines);
bool polygon(Handle dc, const Point *points, size_t count);
bool poly_polygon(Handle dc, const Point *points, const int32_t *counts, size_t polygons);
bool rectangle(Handle dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool ellipse(Handle dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
/* count = 1 + 3n points: a start point and n cubic pieces. */
bool poly_bezier(Handle dc, const Point *points, size_t count);
/* Sets one pixel to the device's nearest colour; false outside the clip. */
bool set_pixel_fast(Handle dc, int32_t x, int32_t y, ColorRef color);
/* The same, answering the colour set, or kInvalidColor. */
ColorRef set_pixel(Handle dc, int32_t x, int32_t y, ColorRef color);
/* The colour of a pixel, kInvalidColor outside the surface. On the palette
 * display the index is answered through the system palette. */
ColorRef get_pixel(Handle dc, int32_t x, int32_t y);

/* Fills rect (logical coordinates, right and bottom edges excluded) with
 * brush, whatever the DC's mix and selected brush. False with
 * kErrorInvalidHandle for a bad DC or brush, kErrorCallNotImplemented for
 * a metafile DC. */
bool fill_rect(Handle dc, const Rect &rect, Handle brush);

enum class FloodFillKind : uint32_t {
    Border = 0,  // fill outwards up to pixels of the given colour
    Surface = 1, // fill the pixels of the given colour that touch the seed
};
/* Fills, with the DC's brush, the 4-connected area around the seed (x, y)
 * that kind and color describe, within the DC's clip. Answers false when
 * the seed lies outside the clip or is not part of such an area (nothing is
 * drawn), and for a bad DC or kind; a metafile DC is refused with
 * kErrorCallNotImplemented. */
bool flood_fill(Handle dc, int32_t x, int32_t y, ColorRef color, FloodFillKind kind);

/* Inverts every other pixel of the one-pixel outline of rect (logical
 * coordinates, right and bottom edges excluded), starting with the top left
 * corner; drawing the same rectangle again restores the picture. */
bool draw_focus_rect(Handle dc, const Rect &rect);

/* ---- bitmaps and DIBs -------------------------------------------------------------------------- */

constexpr int32_t kMaxBitmapSide = 32768;
constexpr uint64_t kMaxBitmapBytes = uint64_t(256) << 20;

/* The 40-byte header of a DIB as it lies in memory (little-endian). */
struct DibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;       // > 0 bottom-up, < 0 top-down
    uint16_t planes = 1;
    uint16_t bit_count = 0;   // 1, 8, 24 or 32
    uint32_t compression = 0; // only uncompressed DIBs
    uint32_t image_size = 0;
    int32_t x_pels_per_meter = 0;
    int32_t y_pels_per_meter = 0;
    uint32_t colors_used = 0;
    uint32_t colors_important = 0;
};
constexpr size_t kDibHeaderSize = 40;

/* Writes header into 40 bytes of out (little-endian). */
void write_dib_header(const DibHeader &header, uint8_t *out);

/* A bitmap of w x h pixels, planes x bpp bits (1 or the device's);
 * bits (rows padded to 16 bits, of size bytes) may be null. */
Handle create_bitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bits_per_pixel, const void *bits,
                     size_t size);
Handle create_compatible_bitmap(Handle dc, int32_t width, int32_t height);
/* The width and height of a bitmap in pixels; false for another handle. */
bool bitmap_size(Handle bitmap, Size &out);

/* A DIB section described by info (header and colour table, info_size
 * bytes); *bits receives the pixel memory, owned by the bitmap. DIB_PAL
 * colour tables are resolved through the DC's palette. */
Handle create_dib_section(Handle dc, const void *info, size_t info_size, uint32_t usage, void **bits);

/* Copies DIB rows into a bitmap; answers the number of rows copied. */
int set_dib_bits(Handle dc, Handle bitmap, uint32_t start, uint32_t lines, const void *bits, size_t bits_size,
                 const void *info, size_t info_size, uint32_t usage);
/* Draws DIB rows at (x, y) without stretching; answers the rows drawn. */
int set_dib_bits_to_device(Handle dc, int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t src_x,
                           int32_t src_y, uint32_t start, uint32_t lines, const void *bits, size_t bits_size,
                           const void *info, size_t info_size, uint32_t usage);
constexpr uint32_t kSrcCopy = 0x00CC0020;
/* Stretches a DIB rectangle onto the DC (nearest pixel); answers the rows
 * drawn, 0 on failure. */
int stretch_dib_bits(Handle dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t src_x, int32_t src_y,
                     int32_t src_width, int32_t src_height, const void *bits, size_t bits_size, const void *info,
                     size_t info_size, uint32_t usage, uint32_t rop);
bool bit_blt(Handle dst, int32_t x, int32_t y, int32_t width, int32_t height, Handle src, int32_t src_x,
             int32_t src_y, uint32_t rop);
/* Stretches the source rectangle (src_x, src_y, src_width, src_height) of
 * src onto the destination rectangle of dst, taking for each destination
 * pixel the source pixel under its centre; a negative extent mirrors the
 * picture along that axis. Only kSrcCopy is known. False with
 * kErrorInvalidHandle for a bad DC, kErrorInvalidParameter for another
 * raster operation or an extent beyond kMaxBitmapSide, and
 * kErrorCallNotImplemented for a metafile destination. Zero extents draw
 * nothing and answer true. */
bool stretch_blt(Handle dst, int32_t x, int32_t y, int32_t width, int32_t height, Handle src, int32_t src_x,
                 int32_t src_y, int32_t src_width, int32_t src_height, uint32_t rop);
/* Sets colour table entries (4 bytes each: blue, green, red, 0) of the DIB
 * section selected into dc; answers the number set. */
uint32_t set_dib_color_table(Handle dc, uint32_t start, uint32_t count, const uint8_t *quads);

/* ---- palettes ----------------------------------------------------------------------------------- */

enum PaletteFlags : uint8_t { kPcReserved = 0x1, kPcExplicit = 0x2, kPcNoCollapse = 0x4 };
struct PaletteEntry {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
    friend bool operator==(const PaletteEntry &, const PaletteEntry &) = default;
};
constexpr uint16_t kPaletteVersion = 0x300;
constexpr ColorRef palette_index(uint32_t index) { return 0x01000000u | (index & 0xFFFFu); }

/* A logical palette (version kPaletteVersion, 1..1024 entries). */
Handle create_palette(uint16_t version, const PaletteEntry *entries, size_t count);
Handle select_palette(Handle dc, Handle palette, bool force_background);
/* Maps the DC's palette into the system palette; answers the number of
 * system entries changed (or GDI_ERROR -1 for a bad DC). A foreground
 * realization that changes entries sends the palette-changed message,
 * naming the DC's window, to the top-level windows. */
int realize_palette(Handle dc);
bool unrealize_object(Handle palette);
uint32_t set_palette_entries(Handle palette, uint32_t start, uint32_t count, const PaletteEntry *entries);
uint32_t get_palette_entries(Handle palette, uint32_t start, uint32_t count, PaletteEntry *out);
uint32_t get_system_palette_entries(Handle dc, uint32_t start, uint32_t count, PaletteEntry *out);
enum SystemPaletteUse : uint32_t { kSysPalError = 0, kSysPalStatic = 1, kSysPalNoStatic = 2 };
uint32_t get_system_palette_use(Handle dc);
uint32_t set_system_palette_use(Handle dc, uint32_t use);
/* The entry of palette nearest to color; 0xFFFFFFFF (CLR_INVALID) for a bad palette. */
uint32_t nearest_palette_index(Handle palette, ColorRef color);

/* ---- enhanced metafiles -------------------------------------------------------------------------- */

/* A DC recording into an enhanced metafile, with the reference DC's
 * device (kNullHandle: the screen); file null or empty keeps it in memory. */
Handle create_enh_metafile(Handle reference, const char *file);
/* Largest metafile a recording may grow to; beyond it the recording is
 * refused at close. */
constexpr uint64_t kMaxMetafileSize = uint64_t(64) << 20;
/* Ends the recording (writing the file) and answers the metafile;
 * kNullHandle when the file cannot be written or the recording outgrew
 * kMaxMetafileSize (the DC is gone in every case). */
Handle close_enh_metafile(Handle dc);
bool delete_enh_metafile(Handle metafile);
/* The bytes of a metafile (tests). */
std::vector<uint8_t> enh_metafile_bytes(Handle metafile);

/* ---- clipboard ---------------------------------------------------------------------------------- */

enum ClipboardFormat : uint32_t { kClipPalette = 9, kClipEnhMetafile = 14 };
bool open_clipboard(Handle owner);
bool empty_clipboard();
/* The clipboard takes the object (an enhanced metafile or a palette);
 * answers it, kNullHandle when the clipboard is not open or the object is
 * of another kind. */
Handle set_clipboard_data(uint32_t format, Handle object);
Handle get_clipboard_data(uint32_t format);
bool close_clipboard();

/* ---- movable memory -------------------------------------------------------------------------------- */

enum MemoryFlags : uint32_t { kMemMoveable = 0x2, kMemZeroInit = 0x40 };
constexpr size_t kMaxMemoryBlock = size_t(256) << 20;
/* An owned block of size bytes (1..kMaxMemoryBlock); kNullHandle on failure. */
Handle global_alloc(uint32_t flags, size_t size);
void *global_lock(Handle block);
bool global_unlock(Handle block); // true while still locked
bool global_free(Handle block);   // false for a bad or locked block
size_t global_size(Handle block);
inline Handle local_alloc(uint32_t flags, size_t size) { return global_alloc(flags, size); }

} // namespace platform::gdi

/* ---- test hooks: recorded calls and object limits ------------------------------------------------ */

namespace platform::gdi {

/* The operations the call log records. */
enum class Call : uint32_t {
    Polyline, PolyPolyline, Polygon, PolyPolygon, Rectangle, Ellipse, PolyBezier, SetPixel,
    CreatePen, CreateGeometricPen, CreateSolidBrush, CreatePatternBrush, CreateDibPatternBrush, DeleteObject,
    SelectObject, Count
};

/* One recorded call: the DC it was made on (kNullHandle for object
 * creation and deletion), its points as given (logical coordinates), the
 * per-figure counts of the poly forms, the four coordinates of Rectangle
 * and Ellipse (left, top, right, bottom), and for pens the style and width
 * and for object calls the object's handle (the one made, deleted or
 * selected). Failed calls are recorded too, with ok false. */
struct RecordedCall {
    Call call = Call::Count;
    Handle dc = kNullHandle;
    std::vector<Point> points;
    std::vector<uint32_t> counts;
    int32_t box[4] = {0, 0, 0, 0};
    uint32_t style = 0;
    uint32_t width = 0;
    Handle object = kNullHandle;
    bool ok = false;
};

/* Starts (on, with an empty log) or stops (the log is kept for reading)
 * recording the calls above for the whole process. Recording is off until
 * switched on. */
void set_call_recording(bool on);
/* The calls recorded since recording started, in order. */
std::vector<RecordedCall> recorded_calls();
/* How many calls of one kind were recorded on dc (kNullHandle: the object
 * calls, which have no DC). */
uint32_t recorded_call_count(Handle dc, Call call);

/* Overrides what device_caps answers for NumPens, NumBrushes or NumFonts
 * on every DC (a device with few object slots); value <= 0 restores the
 * device's own answer. Other capabilities are left alone (false). */
bool set_object_limit(Cap cap, int32_t value);

} // namespace platform::gdi
