/*
 * gdi_internal.h - records shared by the files of the GDI layer: the object
 * table and its kinds, device contexts and their state, pixel targets,
 * regions as row spans, and the rasteriser's entry points.
 *
 * Locking: one recursive layer mutex (lock()) is held by every public
 * operation for its whole run; the window layer is called with it held only
 * for surfaces and for sending the palette broadcast (after unlocking).
 */
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/ui/surface.h"

namespace platform::gdi::detail {

std::recursive_mutex &layer_mutex();
using Lock = std::lock_guard<std::recursive_mutex>;

/* Fails an operation: sets the last error and answers fallback. */
template <typename T>
T fail(uint32_t code, T fallback)
{
    set_last_error(code);
    return fallback;
}

/* ---- regions ------------------------------------------------------------------ */

struct Span {
    int32_t x0, x1; // [x0, x1)
    friend bool operator==(const Span &, const Span &) = default;
};

/* A set of pixels as sorted, disjoint spans per row, rows top..top+size-1. */
struct Spans {
    int32_t top = 0;
    std::vector<std::vector<Span>> rows;

    bool empty() const;
    Rect box() const;
    bool contains(int32_t x, int32_t y) const;
    static Spans rect(const Rect &r);
    /* Adds [x0, x1) on row y (unsorted until normalize()). */
    void add(int32_t y, int32_t x0, int32_t x1);
    void normalize();
    void offset(int32_t dx, int32_t dy);
};
Spans combine(const Spans &a, const Spans &b, int32_t op);

/* Largest number of rows a span set may have. */
constexpr int32_t kMaxRows = 1 << 16;
/* Coordinates are clamped to this magnitude before rasterising. */
constexpr int32_t kCoordLimit = 1 << 26;

/* ---- rasteriser (raster.cpp) --------------------------------------------------- */

using PixelFn = std::function<void(int32_t x, int32_t y)>;

/* Pixels of the line p0..p1 without its last pixel (Bresenham). */
void line_pixels(Point p0, Point p1, const PixelFn &fn);
/* Spans of polygons filled at pixel centres; counts per polygon. */
void fill_polygons(const Point *pts, const std::vector<size_t> &counts, int32_t mode, Spans &out);
/* Pixels of the ellipse inscribed in [l, r) x [t, b), grown by grow pixels. */
void ellipse_spans(int32_t l, int32_t t, int32_t r, int32_t b, double grow, Spans &out);
/* The outline of a filled set: its pixels with a 4-neighbour outside. */
Spans outline_of(const Spans &s);
/* The area a wide geometric pen covers along a polyline (closed: also the
 * closing segment and join). */
void wide_polyline(const std::vector<Point> &pts, bool closed, uint32_t width, uint32_t style,
                   const std::vector<uint32_t> &dashes, Spans &out);
/* Flattens 1 + 3n Bezier points into a polyline. */
std::vector<Point> flatten_bezier(const Point *pts, size_t count);

/* ---- objects -------------------------------------------------------------------- */

struct Object {
    explicit Object(ObjectKind k) : kind(k) {}
    virtual ~Object() = default;
    ObjectKind kind;
    bool stock = false;
};

struct Pen : Object {
    Pen() : Object(ObjectKind::Pen) {}
    uint32_t style = 0;
    uint32_t width = 1;
    ColorRef color = 0;
    std::vector<uint32_t> dashes;
    bool geometric() const { return (style & kPenTypeMask) == kPenGeometric && width > 1; }
    uint32_t kind_bits() const { return style & kPenStyleMask; }
};

struct Brush : Object {
    Brush() : Object(ObjectKind::Brush) {}
    enum class Type { Solid, Null, MonoPattern, ColorPattern, IndexPattern } type = Type::Solid;
    ColorRef color = 0;
    int32_t pw = 0, ph = 0;
    std::vector<uint32_t> pattern; // Mono: 0/1; Color: ColorRef; Index: palette index
};

struct Font : Object {
    Font() : Object(ObjectKind::Font) {}
    FontSpec spec;
};

struct Palette : Object {
    Palette() : Object(ObjectKind::Palette) {}
    std::vector<PaletteEntry> entries;
    std::vector<uint8_t> map; // logical entry -> system index, from the last realization
    bool realized = false;
};

enum class PixelFormat { Mono1, Index8, Bgr24, Bgrx32 };

struct Bitmap : Object {
    Bitmap() : Object(ObjectKind::Bitmap) {}
    int32_t width = 1, height = 1;
    PixelFormat format = PixelFormat::Mono1;
    int32_t stride = 0;
    bool bottom_up = false;
    bool dib_section = false;
    bool device_indexed = false; // Index8 holding device (system palette) indices
    std::vector<uint8_t> bits;
    std::vector<ColorRef> table; // colours of Index8 / Mono1 values
};

struct Region : Object {
    Region() : Object(ObjectKind::Region) {}
    Spans spans;
};

struct MemoryBlock : Object {
    MemoryBlock() : Object(ObjectKind::MemoryBlock) {}
    std::vector<uint8_t> data;
    uint32_t locks = 0;
};

struct Metafile : Object {
    Metafile() : Object(ObjectKind::EnhMetafile) {}
    std::vector<uint8_t> bytes;
};

/* ---- device contexts --------------------------------------------------------------- */

enum class DcType { Window, Memory, Printer, EnhMetafile };

struct DcState {
    Handle pen = 0, brush = 0, font = 0, palette = 0;
    int32_t rop = kRopCopyPen;
    int32_t bk_mode = kOpaque;
    ColorRef bk_color = 0xFFFFFF;
    ColorRef text_color = 0;
    uint32_t align = 0;
    int32_t fill_mode = kAlternate;
    int32_t stretch_mode = kBlackOnWhite;
    Size window_ext{1, 1}, viewport_ext{1, 1};
    Point window_org, viewport_org;
    std::optional<Spans> clip; // device coordinates; none: the whole surface
};

/* The records of a metafile DC so far (emf.cpp). */
struct EmfRecorder {
    std::string file;
    std::vector<uint8_t> body; // records after the header
    uint32_t records = 0;
    bool overflow = false; // a record was refused by the size cap
    std::map<Handle, uint32_t> indices; // objects recorded so far and their metafile index
    uint32_t next_index = 1;
    Rect bounds{};
    Size device{1024, 768};
    Size millimeters{271, 203};
};

/* A printer DC's job (printer.cpp). */
struct PrintJob {
    std::string folder;
    std::string stem;
    bool ended = false;
    uint32_t pages_written = 0;
};

struct Dc : Object {
    Dc(ObjectKind k) : Object(k) {}
    DcType type = DcType::Window;
    Handle window = 0;    // window DCs
    Handle bitmap = 0;    // memory DCs: the selected bitmap
    Handle own_bitmap = 0; // the 1 x 1 bitmap (or printer page) made with the DC
    Handle self = 0;
    DcState st;
    std::vector<DcState> saved;
    bool background_palette = false;
    // Paths: figures in device coordinates.
    bool path_open = false, path_done = false;
    std::vector<std::vector<Point>> path;
    Rect dirty{};                 // window DCs: area drawn since the last present
    std::unique_ptr<EmfRecorder> emf;
    std::unique_ptr<PrintJob> job;
    // Printer device (also for memory DCs made from a printer DC).
    bool printer_device = false;
    int32_t page_width = 0, page_height = 0, dpi = 96, colors = 0;
};

/* The one object table and typed look-ups (null for a dead handle or
 * another kind). */
HandleTable<Object> &objects();
template <typename T>
std::shared_ptr<T> get_as(Handle h, ObjectKind kind)
{
    std::shared_ptr<Object> o = objects().get(h);
    if (!o || o->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(o);
}
std::shared_ptr<Dc> get_dc_rec(Handle h); // any DC kind

/* ---- pixel targets -------------------------------------------------------------------- */

/* Where a DC draws, fetched per operation. */
struct Target {
    uint8_t *data = nullptr;
    int32_t width = 0, height = 0, stride = 0;
    PixelFormat format = PixelFormat::Bgrx32;
    bool bottom_up = false;
    const ColorRef *table = nullptr; // Index8 / Mono1 colours
    size_t table_size = 0;
    bool device_indexed = false;     // indices are system palette indices
    std::shared_ptr<ui::Surface> surface;
    std::shared_ptr<Bitmap> bitmap;

    bool valid() const { return data != nullptr; }
    uint8_t *row(int32_t y) const { return data + static_cast<size_t>(bottom_up ? height - 1 - y : y) * stride; }
    uint32_t get(int32_t x, int32_t y) const;
    void put(int32_t x, int32_t y, uint32_t raw) const;
    uint32_t mask() const;
};
/* The target of a DC; invalid for metafile DCs and dead windows. */
Target target_of(Dc &dc);
Target target_of_bitmap(const std::shared_ptr<Bitmap> &bmp);

/* Colour conversion for a DC and its target. */
uint32_t raw_of(Dc &dc, const Target &t, ColorRef color);
ColorRef color_of_raw(const Target &t, uint32_t raw);
uint32_t apply_rop(int32_t rop, uint32_t pen, uint32_t dst, uint32_t mask);

/* A fill source resolved for one operation. */
struct Paint {
    bool none = false;
    uint32_t raw = 0;
    int32_t pw = 0, ph = 0;
    std::vector<uint32_t> pattern; // raw values, pw x ph
    uint32_t at(int32_t x, int32_t y) const
    {
        if (pw == 0)
            return raw;
        int32_t px = ((x % pw) + pw) % pw, py = ((y % ph) + ph) % ph;
        return pattern[static_cast<size_t>(py) * pw + px];
    }
};
Paint brush_paint(Dc &dc, const Target &t);

/* Paints a span set through the DC's clip with the DC's ROP (rop_override
 * >= 0 replaces it) and marks the dirty area. */
void paint_spans(Dc &dc, const Target &t, const Spans &s, const Paint &p, int32_t rop_override = -1);
/* Paints one pixel (clip and ROP as above). */
void paint_pixel(Dc &dc, const Target &t, int32_t x, int32_t y, uint32_t raw);
/* The device clip of a DC as spans intersected with the target bounds. */
bool clip_allows(const Dc &dc, const Target &t, int32_t x, int32_t y);

/* Logical to device coordinates. */
Point to_device(const Dc &dc, Point p);

/* ---- display and palettes (display.cpp) ----------------------------------------------- */

struct DisplayInfo {
    PixelFormat format;
    int32_t bits_pixel, num_colors, size_palette, num_reserved;
    bool palette;
};
DisplayInfo display_info();
/* The system palette (256 entries) and its use. */
std::array<PaletteEntry, 256> &system_palette();
/* Colour table of the display's indexed surfaces. */
const std::vector<ColorRef> &display_table();
uint32_t nearest_in(const ColorRef *table, size_t n, ColorRef c);
ColorRef entry_color(const PaletteEntry &e);
/* Updates a 1-byte window surface's presentation colours. */
void sync_surface_colors(ui::Surface &s);
/* Drops a palette's realization on a DC deletion etc. */
std::shared_ptr<Palette> dc_palette(Dc &dc);

/* ---- device capability of a DC (dc.cpp) ---------------------------------------------- */
void mark_dirty(Dc &dc, const Rect &r);
/* Pushes a window DC's dirty area to the screen. */
void present_dc(Dc &dc);
/* True when object is selected into some DC or held by a saved state. */
bool object_in_use(Handle object);

/* ---- metafile recording (emf.cpp) ------------------------------------------------------ */

enum class EmrType : uint32_t {
    Header = 1, PolyBezier = 2, Polygon = 3, Polyline = 4, PolyPolyline = 7, PolyPolygon = 8,
    SetWindowExtEx = 9, SetWindowOrgEx = 10, Eof = 14, SetPixelV = 15, SetBkMode = 18,
    SetPolyFillMode = 19, SetRop2 = 20, SetStretchBltMode = 21, SetTextAlign = 22, SetTextColor = 24,
    SetBkColor = 25, SaveDc = 33, RestoreDc = 34, SelectObject = 37, CreatePen = 38,
    CreateBrushIndirect = 39, DeleteObject = 40, Ellipse = 42, Rectangle = 43, SelectPalette = 48,
    CreatePalette = 49, SetPaletteEntries = 50, RealizePalette = 52, BeginPath = 59, EndPath = 60,
    ExtSelectClipRgn = 75, BitBlt = 76, SetDiBitsToDevice = 80, StretchDiBits = 81,
    ExtCreateFontIndirectW = 82, ExtTextOutW = 84, CreateMonoBrush = 93, CreateDibPatternBrushPt = 94,
    ExtCreatePen = 95,
};

/* Appends a record of 32-bit words (and raw bytes, padded to 4) to the
 * DC's metafile; no effect for other DCs. */
void emf_record(Dc &dc, EmrType type, const std::vector<uint32_t> &words, const uint8_t *extra = nullptr,
                size_t extra_size = 0);
/* Appends a record whose fields end in a pair (offset, size) of a DIB
 * header and a pair of its bits, the two blobs following the fields; the
 * offsets are filled in here at the field indices given. */
void emf_dib_record(Dc &dc, EmrType type, std::vector<uint32_t> words, size_t off_info_field,
                    const uint8_t *info, size_t info_size, size_t off_bits_field, const uint8_t *bits,
                    size_t bits_size);
/* True when bytes more fit into the DC's metafile; otherwise marks the
 * recording as overflowed (closing then fails). */
bool emf_room(Dc &dc, uint64_t bytes);
/* Records a clip change with the region's rectangles. */
void emf_clip(Dc &dc, const Spans *region, int32_t op);
/* Records the creation (first use) and selection of an object. */
void emf_select(Dc &dc, Handle object);
/* Records a point list with its bounds. */
void emf_points(Dc &dc, EmrType type, const Point *pts, size_t n);

/* ---- printer (printer.cpp) --------------------------------------------------------------- */
/* Writes the current page of a printer DC and starts a clean one. */
bool printer_end_page(Dc &dc);
void printer_end_job(Dc &dc);

/* ---- text (text.cpp) ------------------------------------------------------------------------ */
void release_font_cache(Handle font);

/* ---- call log (call_log.cpp) ----------------------------------------------------------------------- */
/* True while the test hook records calls (a relaxed atomic read). */
bool call_recording();
/* Appends a call to the log (no effect while recording is off). */
void log_call(RecordedCall call);
/* Appends a call that names only a DC and an object. */
void log_object_call(Call kind, Handle dc, Handle object, bool ok);
/* The test override of NumPens, NumBrushes or NumFonts; 0 when none. */
int32_t object_limit_override(Cap cap);

} // namespace platform::gdi::detail
