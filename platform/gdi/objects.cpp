/*
 * objects.cpp - the GDI layer's object table, stock objects, the last-error
 * value, capability switches, selecting and deleting objects, pens and
 * brushes.
 *
 * Every object lives in one handle table; a handle is checked by kind on
 * every use, so a stale or foreign handle fails the operation instead of
 * reaching another object. An object selected into a DC (or held by a
 * saved DC state) cannot be deleted.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

using namespace detail;

namespace detail {

// Recursive because public operations call one another while holding it: create_printer_dc takes
// the lock and then calls stock_object, which takes it again. A plain mutex would deadlock there.
std::recursive_mutex &layer_mutex()
{
    static std::recursive_mutex m;
    return m;
}

HandleTable<Object> &objects()
{
    static HandleTable<Object> table{kGdiSlots};
    return table;
}

// The three DC kinds share the one Dc record, so the kind test is what makes the downcast valid.
// It sets no last error; callers do that themselves.
std::shared_ptr<Dc> get_dc_rec(Handle h)
{
    std::shared_ptr<Object> o = objects().get(h);
    if (!o || (o->kind != ObjectKind::DC && o->kind != ObjectKind::MemoryDC && o->kind != ObjectKind::EnhMetafileDC))
        return nullptr;
    return std::static_pointer_cast<Dc>(o);
}

// Scans the whole table, so its cost grows with the number of live objects. Regions need no test
// here because a DC keeps its clip as its own Spans, not as a region handle.
bool object_in_use(Handle object)
{
    bool used = false;
    objects().for_each([&](Handle, const std::shared_ptr<Object> &o) {
        // This return only ends the visit of one object; the scan goes on.
        if (o->kind != ObjectKind::DC && o->kind != ObjectKind::MemoryDC && o->kind != ObjectKind::EnhMetafileDC)
            return;
        const Dc &dc = static_cast<const Dc &>(*o);
        auto holds = [&](const DcState &s) {
            return s.pen == object || s.brush == object || s.font == object || s.palette == object;
        };
        // The bitmap is compared once per DC because DcState has no bitmap field: saving a DC does
        // not save its bitmap.
        if (holds(dc.st) || dc.bitmap == object)
            used = true;
        for (const DcState &s : dc.saved)
            if (holds(s))
                used = true;
    });
    return used;
}

} // namespace detail

namespace {

// One value per thread, so a failure on one thread does not replace the code another thread is
// about to read.
thread_local uint32_t t_last_error = 0;
// Switched-off capabilities, one bit each (all available at start).
std::atomic<uint32_t> g_caps_off{0};

struct StockTable {
    std::array<Handle, 16> handles{};
};

// Builds the stock objects on the first call and keeps them for the life of the process. The build
// inserts into the object table, so stock_object calls this with the layer lock held. Slots that
// no stock object fills stay zero.
StockTable &stocks()
{
    static StockTable *t = [] {
        auto *st = new StockTable;
        auto brush = [&](Stock s, ColorRef c, bool null) {
            auto b = std::make_shared<Brush>();
            b->type = null ? Brush::Type::Null : Brush::Type::Solid;
            b->color = c;
            b->stock = true;
            st->handles[static_cast<size_t>(s)] = objects().insert(b);
        };
        brush(Stock::WhiteBrush, 0xFFFFFF, false);
        brush(Stock::LightGreyBrush, 0xC0C0C0, false);
        brush(Stock::GreyBrush, 0x808080, false);
        brush(Stock::DarkGreyBrush, 0x404040, false);
        brush(Stock::BlackBrush, 0, false);
        brush(Stock::NullBrush, 0, true);
        auto pen = [&](Stock s, ColorRef c, uint32_t style) {
            auto p = std::make_shared<Pen>();
            p->style = style;
            p->color = c;
            p->stock = true;
            st->handles[static_cast<size_t>(s)] = objects().insert(p);
        };
        pen(Stock::WhitePen, 0xFFFFFF, kPenSolid);
        pen(Stock::BlackPen, 0, kPenSolid);
        pen(Stock::NullPen, 0, kPenNull);
        for (Stock s : {Stock::DeviceDefaultFont, Stock::SystemFont}) {
            auto f = std::make_shared<Font>();
            f->spec.face = "Liberation Sans";
            f->spec.height = -13;
            f->stock = true;
            st->handles[static_cast<size_t>(s)] = objects().insert(f);
        }
        auto pal = std::make_shared<Palette>();
        pal->stock = true;
        // The default palette holds the 20 static colours.
        for (int i = 0; i < 20; ++i)
            pal->entries.push_back(system_palette()[i < 10 ? i : 236 + i]);
        st->handles[static_cast<size_t>(Stock::DefaultPalette)] = objects().insert(pal);
        return st;
    }();
    return *t;
}

// Rejects 9 to 12 and everything above 15, which also keeps the index inside the 16 slots of
// StockTable.
bool valid_stock(Stock s)
{
    uint32_t v = static_cast<uint32_t>(s);
    return v <= 8 || v == 13 || v == 14 || v == 15;
}

} // namespace

uint32_t last_error()
{
    return t_last_error;
}

void set_last_error(uint32_t code)
{
    t_last_error = code;
}

// Needs no layer lock: the bit is set or cleared by one atomic operation, so simultaneous changes
// to different capabilities do not undo each other. A value outside the enum is ignored.
void set_capability(Capability cap, bool available)
{
    if (cap >= Capability::Count)
        return;
    uint32_t bit = 1u << static_cast<uint32_t>(cap);
    if (available)
        g_caps_off &= ~bit;
    else
        g_caps_off |= bit;
}

// The range test comes first, so an unknown capability answers false and is never used as a shift
// count.
bool capability(Capability cap)
{
    return cap < Capability::Count && !(g_caps_off.load() & (1u << static_cast<uint32_t>(cap)));
}

Handle stock_object(Stock which)
{
    if (!valid_stock(which))
        return kNullHandle;
    Lock lock(layer_mutex());
    return stocks().handles[static_cast<size_t>(which)];
}

// Memory blocks live in the same table but are not reported as drawing objects; they answer None
// just as a dead handle does.
ObjectKind object_type(Handle object)
{
    std::shared_ptr<Object> o = objects().get(object);
    if (!o || o->kind == ObjectKind::MemoryBlock)
        return ObjectKind::None;
    return o->kind;
}

// Puts the object into the matching slot of the DC and answers the handle it replaced, which the
// caller can select again to restore the DC. Palettes are not accepted here and fall to the
// default case.
static Handle select_object_unlogged(Handle dc_handle, Handle object)
{
    Lock lock(layer_mutex());
    std::shared_ptr<Dc> dc = get_dc_rec(dc_handle);
    std::shared_ptr<Object> o = objects().get(object);
    if (!dc || !o)
        return fail(kErrorInvalidHandle, kNullHandle);
    Handle previous = kNullHandle;
    switch (o->kind) {
    case ObjectKind::Pen: previous = dc->st.pen; dc->st.pen = object; break;
    case ObjectKind::Brush: previous = dc->st.brush; dc->st.brush = object; break;
    case ObjectKind::Font: previous = dc->st.font; dc->st.font = object; break;
    case ObjectKind::Region: {
        // For a region the answer is the number from select_clip_region cast to a Handle, not a
        // previous object, so it must not be selected back. This path returns before emf_select.
        int32_t k = select_clip_region(dc_handle, object);
        return static_cast<Handle>(k);
    }
    case ObjectKind::Bitmap: {
        if (dc->type != DcType::Memory)
            return fail(kErrorInvalidParameter, kNullHandle);
        auto bmp = std::static_pointer_cast<Bitmap>(o);
        // Selecting the bitmap the DC already holds is allowed; without the first test the DC's
        // own hold would make it look busy.
        if (object != dc->bitmap && object_in_use(object))
            return fail(kErrorBusy, kNullHandle); // a bitmap lives in one DC at a time
        previous = dc->bitmap;
        dc->bitmap = object;
        // The clip is in device coordinates of the old bitmap, so it is dropped and the whole new
        // surface can be drawn on.
        dc->st.clip.reset();
        return previous;
    }
    default:
        return fail(kErrorInvalidParameter, kNullHandle);
    }
    emf_select(*dc, object);
    return previous;
}

// Handles of DCs, memory blocks and metafiles are refused as invalid, even when live; a memory
// block, for example, is released by global_free, which checks its locks.
static bool delete_object_unlogged(Handle object)
{
    Lock lock(layer_mutex());
    std::shared_ptr<Object> o = objects().get(object);
    if (!o)
        return fail(kErrorInvalidHandle, false);
    switch (o->kind) {
    case ObjectKind::Pen: case ObjectKind::Brush: case ObjectKind::Font: case ObjectKind::Bitmap:
    case ObjectKind::Region: case ObjectKind::Palette:
        break;
    default:
        return fail(kErrorInvalidHandle, false);
    }
    // Deleting a stock object succeeds but leaves it in place. This comes before the in-use test,
    // so a selected stock object gives true and not a busy error. A printer's page bitmap is
    // marked stock too, so it stays with its DC.
    if (o->stock)
        return true;
    if (object_in_use(object))
        return fail(kErrorBusy, false);
    // The cache is released by handle, so this runs while the handle still names the font.
    if (o->kind == ObjectKind::Font)
        release_font_cache(object);
    objects().remove(object);
    return true;
}

/* ---- pens ------------------------------------------------------------------------------- */

static Handle create_pen_unlogged(uint32_t style, int32_t width, ColorRef color)
{
    // Only a plain style is accepted, without type, cap or join bits. The negative test precedes
    // the cast, so the limit is compared with a true width.
    if ((style & ~kPenStyleMask) != 0 || (style & kPenStyleMask) > kPenInsideFrame || width < 0 ||
        static_cast<uint32_t>(width) > kMaxPenWidth)
        return fail(kErrorInvalidParameter, kNullHandle);
    Lock lock(layer_mutex());
    auto p = std::make_shared<Pen>();
    p->style = style;
    // Width 0 means one pixel: 0 and 1 both store 1 and get no geometric bit, while 5 stores 5 and
    // gets it. Pen::geometric() needs both the bit and a width above 1.
    p->width = static_cast<uint32_t>(std::max(1, width));
    // A wider pen made this way is geometric with round caps and joins.
    if (p->width > 1)
        p->style |= kPenGeometric;
    p->color = color;
    return objects().insert(p);
}

// All arguments are checked before the lock is taken, since nothing shared is touched until the
// insert.
static Handle create_geometric_pen_unlogged(uint32_t style, uint32_t width, const BrushSpec &brush, const uint32_t *dashes,
                            size_t dash_count)
{
    if (!capability(Capability::GeometricPens))
        return fail(kErrorCallNotImplemented, kNullHandle);
    uint32_t kind = style & kPenStyleMask;
    uint32_t type = style & kPenTypeMask;
    if (kind > kPenUserStyle || (type != kPenGeometric && type != kPenCosmetic) || width > kMaxPenWidth ||
        (style & ~(kPenStyleMask | kPenEndMask | kPenJoinMask | kPenTypeMask)) != 0 ||
        (style & kPenEndMask) > kPenEndFlat || (style & kPenJoinMask) > kPenJoinMiter)
        return fail(kErrorInvalidParameter, kNullHandle);
    // A cosmetic pen must be given width 1 exactly; 0 is refused here, while a geometric pen of
    // width 0 is accepted and stored as 1.
    if (type == kPenCosmetic && width != 1)
        return fail(kErrorInvalidParameter, kNullHandle);
    if (brush.style != kBrushSolid && brush.style != kBrushNull)
        return fail(kErrorInvalidParameter, kNullHandle);
    std::vector<uint32_t> d;
    // Dash lengths are copied, so the caller's array may go away after the call. A zero length is
    // refused, and so is a dash count given with any other style.
    if (kind == kPenUserStyle) {
        if (!dashes || dash_count == 0 || dash_count > kMaxDashCount)
            return fail(kErrorInvalidParameter, kNullHandle);
        for (size_t i = 0; i < dash_count; ++i) {
            if (dashes[i] == 0 || dashes[i] > kMaxPenWidth * 16)
                return fail(kErrorInvalidParameter, kNullHandle);
            d.push_back(dashes[i]);
        }
    } else if (dash_count != 0) {
        return fail(kErrorInvalidParameter, kNullHandle);
    }
    Lock lock(layer_mutex());
    auto p = std::make_shared<Pen>();
    // A null brush turns the pen into a null pen, and the type, cap and join bits that were asked
    // for are dropped.
    p->style = brush.style == kBrushNull ? kPenNull : style;
    p->width = std::max(1u, width);
    p->color = brush.color;
    p->dashes = std::move(d);
    return objects().insert(p);
}

/* ---- brushes -------------------------------------------------------------------------- */

static Handle create_solid_brush_unlogged(ColorRef color)
{
    Lock lock(layer_mutex());
    auto b = std::make_shared<Brush>();
    b->color = color;
    return objects().insert(b);
}

// Copies the bitmap's pixels into the brush, which keeps no handle to it; the bitmap may be
// redrawn or deleted afterwards without changing the brush.
static Handle create_pattern_brush_unlogged(Handle bitmap)
{
    Lock lock(layer_mutex());
    auto bmp = get_as<Bitmap>(bitmap, ObjectKind::Bitmap);
    if (!bmp)
        return fail(kErrorInvalidHandle, kNullHandle);
    auto b = std::make_shared<Brush>();
    Target t = target_of_bitmap(bmp);
    b->pw = bmp->width;
    b->ph = bmp->height;
    b->type = bmp->format == PixelFormat::Mono1 ? Brush::Type::MonoPattern : Brush::Type::ColorPattern;
    b->pattern.resize(static_cast<size_t>(b->pw) * b->ph);
    for (int32_t y = 0; y < b->ph; ++y)
        for (int32_t x = 0; x < b->pw; ++x) {
            uint32_t raw = t.get(x, y);
            // Rows follow each other from the top, the layout Paint::at also uses: with width 8,
            // pixel (3, 2) goes to 2 * 8 + 3 = 19. A mono bitmap keeps its 0/1 values and leaves
            // its colour table behind, while other formats are resolved to colours now.
            b->pattern[static_cast<size_t>(y) * b->pw + x] =
                b->type == Brush::Type::MonoPattern ? raw : color_of_raw(t, raw);
        }
    return objects().insert(b);
}


/* ---- logged entry points ---------------------------------------------------------------------- */

Handle select_object(Handle dc, Handle object)
{
    Handle previous = select_object_unlogged(dc, object);
    if (call_recording())
        log_object_call(Call::SelectObject, dc, object, previous != kNullHandle);
    return previous;
}

// The log has no DC to name, so it gets a null handle. Deleting a stock object is logged as a
// success although the object remains.
bool delete_object(Handle object)
{
    bool ok = delete_object_unlogged(object);
    if (call_recording())
        log_object_call(Call::DeleteObject, kNullHandle, object, ok);
    return ok;
}

Handle create_pen(uint32_t style, int32_t width, ColorRef color)
{
    Handle made = create_pen_unlogged(style, width, color);
    if (call_recording()) {
        RecordedCall call;
        call.call = Call::CreatePen;
        // Logs the arguments as given, not as stored: width 0 is logged as 0 though the pen has 1,
        // the added geometric bit does not show, and a refused width of -1 appears as 4294967295.
        call.style = style;
        call.width = static_cast<uint32_t>(width);
        call.object = made;
        call.ok = made != kNullHandle;
        log_call(std::move(call));
    }
    return made;
}

Handle create_geometric_pen(uint32_t style, uint32_t width, const BrushSpec &brush, const uint32_t *dashes,
                            size_t dash_count)
{
    Handle made = create_geometric_pen_unlogged(style, width, brush, dashes, dash_count);
    if (call_recording()) {
        RecordedCall call;
        // Only style and width are copied into the record; the brush and dashes are not.
        call.call = Call::CreateGeometricPen;
        call.style = style;
        call.width = width;
        call.object = made;
        call.ok = made != kNullHandle;
        log_call(std::move(call));
    }
    return made;
}

Handle create_solid_brush(ColorRef color)
{
    Handle made = create_solid_brush_unlogged(color);
    if (call_recording())
        log_object_call(Call::CreateSolidBrush, kNullHandle, made, made != kNullHandle);
    return made;
}

// The logged object is the new brush, not the source bitmap; a failed call logs a null handle.
Handle create_pattern_brush(Handle bitmap)
{
    Handle made = create_pattern_brush_unlogged(bitmap);
    if (call_recording())
        log_object_call(Call::CreatePatternBrush, kNullHandle, made, made != kNullHandle);
    return made;
}

} // namespace platform::gdi
