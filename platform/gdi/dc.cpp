/*
 * dc.cpp - device contexts: window, screen and memory DCs, their targets
 * and state (colours, modes, mapping, saved levels), device capabilities,
 * escapes, and the pixel writer every drawing operation ends in.
 *
 * A window DC draws into the window's client surface; what it drew is
 * pushed to the screen at flush(), at release_dc and after a blit. A memory
 * DC draws into its selected bitmap and answers the capabilities of the
 * device it was made for.
 */
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_internal.h"
#include "platform/ui/ui.h"

namespace platform::gdi {

using namespace detail;

namespace {

uint32_t g_batch_limit = 20;

Handle new_dc(ObjectKind kind, DcType type)
{
    auto dc = std::make_shared<Dc>(kind);
    dc->type = type;
    dc->st.pen = stock_object(Stock::BlackPen);
    dc->st.brush = stock_object(Stock::WhiteBrush);
    dc->st.font = stock_object(Stock::SystemFont);
    dc->st.palette = stock_object(Stock::DefaultPalette);
    Handle h = objects().insert(dc);
    dc->self = h;
    return h;
}

} // namespace

namespace detail {

uint32_t Target::mask() const
{
    switch (format) {
    case PixelFormat::Mono1: return 1;
    case PixelFormat::Index8: return 0xFF;
    default: return 0xFFFFFF;
    }
}

uint32_t Target::get(int32_t x, int32_t y) const
{
    const uint8_t *r = row(y);
    switch (format) {
    case PixelFormat::Mono1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case PixelFormat::Index8: return r[x];
    case PixelFormat::Bgr24: return r[3 * x] | (r[3 * x + 1] << 8) | (uint32_t(r[3 * x + 2]) << 16);
    case PixelFormat::Bgrx32: return r[4 * x] | (r[4 * x + 1] << 8) | (uint32_t(r[4 * x + 2]) << 16);
    }
    return 0;
}

void Target::put(int32_t x, int32_t y, uint32_t raw) const
{
    uint8_t *r = row(y);
    switch (format) {
    case PixelFormat::Mono1:
        if (raw & 1)
            r[x >> 3] |= uint8_t(0x80 >> (x & 7));
        else
            r[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        break;
    case PixelFormat::Index8: r[x] = uint8_t(raw); break;
    case PixelFormat::Bgr24:
        r[3 * x] = uint8_t(raw);
        r[3 * x + 1] = uint8_t(raw >> 8);
        r[3 * x + 2] = uint8_t(raw >> 16);
        break;
    case PixelFormat::Bgrx32:
        r[4 * x] = uint8_t(raw);
        r[4 * x + 1] = uint8_t(raw >> 8);
        r[4 * x + 2] = uint8_t(raw >> 16);
        r[4 * x + 3] = 0;
        break;
    }
}

Target target_of_bitmap(const std::shared_ptr<Bitmap> &bmp)
{
    Target t;
    if (!bmp || bmp->bits.empty())
        return t;
    t.data = bmp->bits.data();
    t.width = bmp->width;
    t.height = bmp->height;
    t.stride = bmp->stride;
    t.format = bmp->format;
    t.bottom_up = bmp->bottom_up;
    t.device_indexed = bmp->device_indexed;
    if (bmp->device_indexed) {
        t.table = display_table().data();
        t.table_size = display_table().size();
    } else {
        t.table = bmp->table.data();
        t.table_size = bmp->table.size();
    }
    t.bitmap = bmp;
    return t;
}

Target target_of(Dc &dc)
{
    Target t;
    if (dc.type == DcType::Window) {
        DisplayInfo di = display_info();
        auto s = ui::client_surface(dc.window, di.format == PixelFormat::Index8 ? 1 : 4);
        if (!s)
            return t;
        t.data = s->pixels.data();
        t.width = s->width;
        t.height = s->height;
        t.stride = s->stride;
        t.format = di.format;
        if (di.format == PixelFormat::Index8) {
            t.table = display_table().data();
            t.table_size = display_table().size();
            t.device_indexed = true;
            sync_surface_colors(*s); // the screen shows indices through today's palette
        }
        t.surface = s;
        return t;
    }
    if (dc.type == DcType::Memory || dc.type == DcType::Printer)
        return target_of_bitmap(get_as<Bitmap>(dc.bitmap, ObjectKind::Bitmap));
    return t;
}

ColorRef color_of_raw(const Target &t, uint32_t raw)
{
    switch (t.format) {
    case PixelFormat::Mono1:
    case PixelFormat::Index8:
        if (raw < t.table_size)
            return t.table[raw];
        if (t.format == PixelFormat::Mono1)
            return raw ? 0xFFFFFF : 0;
        return 0;
    default:
        return make_colorref(uint8_t(raw >> 16), uint8_t(raw >> 8), uint8_t(raw));
    }
}

uint32_t raw_of(Dc &dc, const Target &t, ColorRef color)
{
    ColorRef rgb;
    if ((color >> 24) == 1) {
        uint32_t index = color & 0xFFFF;
        std::shared_ptr<Palette> pal = dc_palette(dc);
        if (index >= pal->entries.size())
            index = 0;
        if (t.device_indexed && display_info().palette) {
            if (pal->realized && index < pal->map.size())
                return pal->map[index];
            if (pal->stock) // the default palette's entries are the static ones
                return index < 10 ? index : 236 + index;
        }
        rgb = entry_color(pal->entries[index]);
    } else {
        rgb = color & 0xFFFFFF;
    }
    switch (t.format) {
    case PixelFormat::Mono1:
        if (t.table_size == 2)
            return nearest_in(t.table, 2, rgb);
        return (colorref_red(rgb) * 299 + colorref_green(rgb) * 587 + colorref_blue(rgb) * 114) >= 128000 ? 1 : 0;
    case PixelFormat::Index8:
        if (t.table_size == 0)
            return 0;
        return nearest_in(t.table, t.table_size, rgb);
    default:
        return (uint32_t(colorref_red(rgb)) << 16) | (uint32_t(colorref_green(rgb)) << 8) | colorref_blue(rgb);
    }
}

uint32_t apply_rop(int32_t rop, uint32_t p, uint32_t d, uint32_t mask)
{
    uint32_t t = static_cast<uint32_t>(rop - 1) & 0xF, r = 0;
    // Bit k of rop - 1 is the result for pen bit (k >> 1) and destination bit (k & 1).
    if (t & 1) r |= ~p & ~d;
    if (t & 2) r |= ~p & d;
    if (t & 4) r |= p & ~d;
    if (t & 8) r |= p & d;
    return r & mask;
}

bool clip_allows(const Dc &dc, const Target &t, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= t.width || y >= t.height)
        return false;
    return !dc.st.clip || dc.st.clip->contains(x, y);
}

void mark_dirty(Dc &dc, const Rect &r)
{
    dc.dirty = dc.dirty.empty() ? r : rect_union(dc.dirty, r);
}

void paint_spans(Dc &dc, const Target &t, const Spans &s, const Paint &p, int32_t rop_override)
{
    if (p.none || !t.valid())
        return;
    int32_t rop = rop_override >= 0 ? rop_override : dc.st.rop;
    Spans clipped = s;
    Spans bounds = Spans::rect(Rect{0, 0, t.width, t.height});
    clipped = combine(clipped, bounds, kRegionAnd);
    if (dc.st.clip)
        clipped = combine(clipped, *dc.st.clip, kRegionAnd);
    uint32_t mask = t.mask();
    for (size_t i = 0; i < clipped.rows.size(); ++i) {
        int32_t y = clipped.top + static_cast<int32_t>(i);
        for (const Span &sp : clipped.rows[i])
            for (int32_t x = sp.x0; x < sp.x1; ++x) {
                uint32_t v = p.at(x, y);
                t.put(x, y, rop == kRopCopyPen ? v : apply_rop(rop, v, t.get(x, y), mask));
            }
    }
    if (!clipped.empty())
        mark_dirty(dc, clipped.box());
}

void paint_pixel(Dc &dc, const Target &t, int32_t x, int32_t y, uint32_t raw)
{
    if (!t.valid() || !clip_allows(dc, t, x, y))
        return;
    t.put(x, y, dc.st.rop == kRopCopyPen ? raw : apply_rop(dc.st.rop, raw, t.get(x, y), t.mask()));
    mark_dirty(dc, Rect{x, y, x + 1, y + 1});
}

Paint brush_paint(Dc &dc, const Target &t)
{
    Paint p;
    auto b = get_as<Brush>(dc.st.brush, ObjectKind::Brush);
    if (!b || b->type == Brush::Type::Null) {
        p.none = true;
        return p;
    }
    if (b->type == Brush::Type::Solid) {
        p.raw = raw_of(dc, t, b->color);
        return p;
    }
    p.pw = b->pw;
    p.ph = b->ph;
    p.pattern.resize(b->pattern.size());
    uint32_t fg = raw_of(dc, t, dc.st.text_color), bg = raw_of(dc, t, dc.st.bk_color);
    for (size_t i = 0; i < b->pattern.size(); ++i) {
        switch (b->type) {
        case Brush::Type::MonoPattern: p.pattern[i] = b->pattern[i] ? bg : fg; break;
        case Brush::Type::IndexPattern: p.pattern[i] = raw_of(dc, t, palette_index(b->pattern[i])); break;
        default: p.pattern[i] = raw_of(dc, t, b->pattern[i]); break;
        }
    }
    return p;
}

Point to_device(const Dc &dc, Point p)
{
    int64_t x = int64_t(p.x) - dc.st.window_org.x + dc.st.viewport_org.x;
    int64_t y = int64_t(p.y) - dc.st.window_org.y + dc.st.viewport_org.y;
    return Point{static_cast<int32_t>(std::clamp<int64_t>(x, -kCoordLimit, kCoordLimit)),
                 static_cast<int32_t>(std::clamp<int64_t>(y, -kCoordLimit, kCoordLimit))};
}

void present_dc(Dc &dc)
{
    if (dc.type != DcType::Window || dc.dirty.empty())
        return;
    if (display_info().format == PixelFormat::Index8)
        if (auto s = ui::client_surface(dc.window, 1))
            sync_surface_colors(*s);
    ui::present_surface(dc.window, dc.dirty);
    dc.dirty = Rect{};
}

} // namespace detail

/* ---- making and releasing DCs ------------------------------------------------------------------ */

Handle get_dc(Handle window)
{
    Lock lock(layer_mutex());
    if (window != kNullHandle && !ui::is_window(window))
        return fail(kErrorInvalidHandle, kNullHandle);
    Handle h = new_dc(ObjectKind::DC, DcType::Window);
    get_dc_rec(h)->window = window == kNullHandle ? ui::desktop_window() : window;
    return h;
}

int release_dc(Handle window, Handle dc_handle)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || dc->type != DcType::Window)
        return fail(kErrorInvalidHandle, 0);
    Handle w = window == kNullHandle ? ui::desktop_window() : window;
    if (dc->window != w)
        return fail(kErrorInvalidParameter, 0);
    present_dc(*dc);
    objects().remove(dc_handle);
    return 1;
}

Handle create_memory_dc(Handle reference)
{
    Lock lock(layer_mutex());
    std::shared_ptr<Dc> ref;
    if (reference != kNullHandle) {
        ref = get_dc_rec(reference);
        if (!ref)
            return fail(kErrorInvalidHandle, kNullHandle);
    }
    Handle h = new_dc(ObjectKind::MemoryDC, DcType::Memory);
    auto dc = get_dc_rec(h);
    if (ref && ref->printer_device) {
        dc->printer_device = true;
        dc->page_width = ref->page_width;
        dc->page_height = ref->page_height;
        dc->dpi = ref->dpi;
        dc->colors = ref->colors;
    }
    Handle bmp = create_bitmap(1, 1, 1, 1, nullptr, 0);
    dc->bitmap = bmp;
    dc->own_bitmap = bmp;
    // The initial 1 x 1 bitmap belongs to the DC; it goes with it.
    objects().get(bmp)->stock = true;
    return h;
}

bool delete_dc(Handle dc_handle)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || dc->type == DcType::Window)
        return fail(kErrorInvalidHandle, false);
    if (dc->type == DcType::Printer)
        printer_end_job(*dc);
    Handle own = dc->own_bitmap;
    objects().remove(dc_handle);
    // The DC's own bitmap goes with it unless another DC holds it now.
    if (own != kNullHandle && !object_in_use(own))
        objects().remove(own);
    return true;
}

bool flush()
{
    Lock lock(layer_mutex());
    std::vector<std::shared_ptr<Dc>> dcs;
    objects().for_each([&](Handle h, const std::shared_ptr<Object> &o) {
        if (o->kind == ObjectKind::DC)
            if (auto dc = get_dc_rec(h))
                dcs.push_back(dc);
    });
    for (auto &dc : dcs)
        present_dc(*dc);
    return true;
}

uint32_t set_batch_limit(uint32_t limit)
{
    Lock lock(layer_mutex());
    uint32_t old = g_batch_limit;
    g_batch_limit = limit;
    return old;
}

/* ---- saved states ---------------------------------------------------------------------------------- */

int save_dc(Handle dc_handle)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || dc->saved.size() >= 1024)
        return fail(kErrorInvalidParameter, 0);
    dc->saved.push_back(dc->st);
    emf_record(*dc, EmrType::SaveDc, {});
    return static_cast<int>(dc->saved.size());
}

bool restore_dc(Handle dc_handle, int level)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    int n = static_cast<int>(dc->saved.size());
    int target = level < 0 ? n + level + 1 : level;
    if (target < 1 || target > n)
        return fail(kErrorInvalidParameter, false);
    dc->st = dc->saved[static_cast<size_t>(target - 1)];
    dc->saved.resize(static_cast<size_t>(target - 1));
    emf_record(*dc, EmrType::RestoreDc, {static_cast<uint32_t>(level)});
    return true;
}

/* ---- capabilities -------------------------------------------------------------------------------- */

int32_t device_caps(Handle dc_handle, Cap cap)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, 0);
    if (int32_t limit = object_limit_override(cap); limit > 0)
        return limit;
    DisplayInfo di = display_info();
    if (dc->printer_device) {
        int32_t bits = dc->colors <= 2 ? 1 : 24;
        int32_t colors = dc->colors <= 2 ? 2 : -1;
        switch (cap) {
        case Cap::Technology: return dc->type == DcType::EnhMetafile ? kTechMetafile : kTechRasterPrinter;
        case Cap::HorzRes: return dc->page_width;
        case Cap::VertRes: return dc->page_height;
        case Cap::HorzSize: return static_cast<int32_t>(int64_t(dc->page_width) * 254 / (dc->dpi * 10));
        case Cap::VertSize: return static_cast<int32_t>(int64_t(dc->page_height) * 254 / (dc->dpi * 10));
        case Cap::BitsPixel: return bits;
        case Cap::Planes: return 1;
        case Cap::NumColors: return colors;
        case Cap::RasterCaps: return kRasterBitBlt | kRasterStretchBlt | kRasterDiBitsToDevice;
        case Cap::TextCaps: return kTextRotate90 | kTextRotateAny;
        case Cap::LogPixelsX: case Cap::LogPixelsY: return dc->dpi;
        case Cap::SizePalette: case Cap::NumReserved: return 0;
        case Cap::NumPens: case Cap::NumFonts: return 2339;
        case Cap::NumBrushes: return 2046;
        }
        return 0;
    }
    Rect screen = ui::desktop_rect();
    switch (cap) {
    case Cap::Technology: return dc->type == DcType::EnhMetafile ? kTechMetafile : kTechRasterDisplay;
    case Cap::HorzRes: return screen.width();
    case Cap::VertRes: return screen.height();
    case Cap::HorzSize: return ui::get_system_metric(ui::kMetricScreenWidthMM);
    case Cap::VertSize: return ui::get_system_metric(ui::kMetricScreenHeightMM);
    case Cap::BitsPixel: return di.bits_pixel;
    case Cap::Planes: return 1;
    case Cap::NumColors: return di.num_colors;
    case Cap::RasterCaps:
        return kRasterBitBlt | kRasterStretchBlt | kRasterDiBitsToDevice | (di.palette ? kRasterPalette : 0);
    case Cap::TextCaps: return kTextRotate90 | kTextRotateAny;
    case Cap::LogPixelsX: case Cap::LogPixelsY: return 96;
    case Cap::SizePalette: return di.size_palette;
    case Cap::NumReserved: return di.num_reserved;
    case Cap::NumPens: case Cap::NumFonts: return 2339;
    case Cap::NumBrushes: return 2046;
    }
    return 0;
}

/* ---- mapping ---------------------------------------------------------------------------------------- */

bool set_window_extent(Handle dc_handle, int32_t cx, int32_t cy, Size *previous)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || cx == 0 || cy == 0)
        return fail(kErrorInvalidParameter, false);
    if (previous)
        *previous = dc->st.window_ext;
    dc->st.window_ext = Size{cx, cy};
    emf_record(*dc, EmrType::SetWindowExtEx, {uint32_t(cx), uint32_t(cy)});
    return true;
}

bool set_window_origin(Handle dc_handle, int32_t x, int32_t y, Point *previous)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    if (previous)
        *previous = dc->st.window_org;
    dc->st.window_org = Point{std::clamp(x, -kCoordLimit, kCoordLimit), std::clamp(y, -kCoordLimit, kCoordLimit)};
    emf_record(*dc, EmrType::SetWindowOrgEx, {uint32_t(x), uint32_t(y)});
    return true;
}

bool get_window_extent(Handle dc_handle, Size &out)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    out = dc->st.window_ext;
    return true;
}

bool get_viewport_extent(Handle dc_handle, Size &out)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    out = dc->st.viewport_ext;
    return true;
}

bool get_viewport_origin(Handle dc_handle, Point &out)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    out = dc->st.viewport_org;
    return true;
}

/* ---- escapes ------------------------------------------------------------------------------------------ */

int escape(Handle dc_handle, int32_t code, const void *in, size_t in_size, void *out, size_t out_size)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, -1);
    bool printer = dc->type == DcType::Printer;
    auto supported = [&](int32_t c) {
        switch (c) {
        case kEscQuerySupport: case kEscGetTechnology: return true;
        case kEscNewFrame: case kEscEndDoc: case kEscGetPhysPageSize: case kEscGetScalingFactor:
            return printer;
        default: return false; // EPS printing among them: no PostScript here
        }
    };
    switch (code) {
    case kEscQuerySupport: {
        if (!in || in_size < 4)
            return fail(kErrorInvalidParameter, -1);
        int32_t asked;
        std::memcpy(&asked, in, 4);
        return supported(asked) ? 1 : 0;
    }
    case kEscGetTechnology: {
        const char *text = printer ? "Raster printer" : "Raster display";
        if (out && out_size > 0) {
            size_t n = std::min(out_size - 1, std::strlen(text));
            std::memcpy(out, text, n);
            static_cast<char *>(out)[n] = 0;
        }
        return 1;
    }
    case kEscGetPhysPageSize:
    case kEscGetScalingFactor: {
        if (!printer)
            return 0;
        if (!out || out_size < sizeof(Point))
            return fail(kErrorInvalidParameter, -1);
        Point p = code == kEscGetPhysPageSize ? Point{dc->page_width, dc->page_height} : Point{0, 0};
        std::memcpy(out, &p, sizeof p);
        return 1;
    }
    case kEscNewFrame:
        if (!printer)
            return 0;
        return printer_end_page(*dc) ? 1 : -1;
    case kEscEndDoc:
        if (!printer)
            return 0;
        printer_end_job(*dc);
        return 1;
    default:
        return 0;
    }
}

/* ---- state setters ------------------------------------------------------------------------------------------ */

int32_t set_rop2(Handle dc_handle, int32_t rop)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || rop < kRopBlack || rop > kRopWhite)
        return fail(kErrorInvalidParameter, 0);
    if (rop == kRopXorPen && !capability(Capability::Xor))
        return fail(kErrorCallNotImplemented, 0);
    int32_t old = dc->st.rop;
    dc->st.rop = rop;
    emf_record(*dc, EmrType::SetRop2, {uint32_t(rop)});
    return old;
}

int32_t get_rop2(Handle dc_handle)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    return dc ? dc->st.rop : fail(kErrorInvalidHandle, 0);
}

int32_t set_background_mode(Handle dc_handle, int32_t mode)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || (mode != kTransparent && mode != kOpaque))
        return fail(kErrorInvalidParameter, 0);
    int32_t old = dc->st.bk_mode;
    dc->st.bk_mode = mode;
    emf_record(*dc, EmrType::SetBkMode, {uint32_t(mode)});
    return old;
}

ColorRef set_background_color(Handle dc_handle, ColorRef color)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, kInvalidColor);
    ColorRef old = dc->st.bk_color;
    dc->st.bk_color = color;
    emf_record(*dc, EmrType::SetBkColor, {color});
    return old;
}

ColorRef set_text_color(Handle dc_handle, ColorRef color)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, kInvalidColor);
    ColorRef old = dc->st.text_color;
    dc->st.text_color = color;
    emf_record(*dc, EmrType::SetTextColor, {color});
    return old;
}

uint32_t set_text_align(Handle dc_handle, uint32_t align)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || (align & ~uint32_t(0x1F)) != 0)
        return fail(kErrorInvalidParameter, 0xFFFFFFFFu);
    uint32_t old = dc->st.align;
    dc->st.align = align;
    emf_record(*dc, EmrType::SetTextAlign, {align});
    return old;
}

int32_t set_poly_fill_mode(Handle dc_handle, int32_t mode)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || (mode != kAlternate && mode != kWinding))
        return fail(kErrorInvalidParameter, 0);
    int32_t old = dc->st.fill_mode;
    dc->st.fill_mode = mode;
    emf_record(*dc, EmrType::SetPolyFillMode, {uint32_t(mode)});
    return old;
}

int32_t set_stretch_mode(Handle dc_handle, int32_t mode)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || mode < kBlackOnWhite || mode > kHalftone)
        return fail(kErrorInvalidParameter, 0);
    int32_t old = dc->st.stretch_mode;
    dc->st.stretch_mode = mode;
    emf_record(*dc, EmrType::SetStretchBltMode, {uint32_t(mode)});
    return old;
}

ColorRef nearest_color(Handle dc_handle, ColorRef color)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, kInvalidColor);
    if (dc->printer_device) {
        if (dc->colors > 2)
            return color & 0xFFFFFF;
        Target t;
        t.format = PixelFormat::Mono1;
        return raw_of(*dc, t, color) ? 0xFFFFFF : 0;
    }
    Target t;
    DisplayInfo di = display_info();
    t.format = di.format;
    if (di.format == PixelFormat::Index8) {
        t.table = display_table().data();
        t.table_size = display_table().size();
        t.device_indexed = true;
    }
    return color_of_raw(t, raw_of(*dc, t, color));
}

} // namespace platform::gdi
