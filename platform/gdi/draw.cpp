/*
 * draw.cpp - the drawing operations (lines, polygons, rectangles, ellipses,
 * Beziers, pixels), regions, clipping and paths.
 *
 * Each operation converts logical points to device points, records itself
 * when the DC records a metafile, adds to the path while one is open, and
 * otherwise rasterises into span sets that paint_spans writes through the
 * clip with the DC's mix. Point counts are checked before anything is
 * allocated.
 */
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

using namespace detail;

namespace {

// Callers check their point counts before they come here, which bounds the reservation.
std::vector<Point> device_points(const Dc &dc, const Point *pts, size_t n)
{
    std::vector<Point> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.push_back(to_device(dc, pts[i]));
    return out;
}

/* Dash pattern (pixels on, off, ...) of a cosmetic pen style. */
std::vector<uint32_t> cosmetic_dashes(const Pen &pen)
{
    // Even positions are drawn and odd ones are gaps. An empty result means an unbroken line,
    // which is what solid pens get.
    switch (pen.kind_bits()) {
    case kPenDash: return {18, 6};
    case kPenDot: return {3, 3};
    case kPenDashDot: return {9, 6, 3, 6};
    case kPenDashDotDot: return {9, 3, 3, 3, 3, 3};
    case kPenUserStyle: return pen.dashes;
    default: return {};
    }
}

/* Strokes a device polyline with the DC's pen. */
void stroke(Dc &dc, const Target &t, const std::vector<Point> &pts, bool closed)
{
    // A null pen, an empty list or an invalid target draws nothing, so callers may pass a target
    // they haven't checked.
    auto pen = get_as<Pen>(dc.st.pen, ObjectKind::Pen);
    if (!pen || pen->kind_bits() == kPenNull || pts.empty() || !t.valid())
        return;
    uint32_t raw = raw_of(dc, t, pen->color);
    if (pen->geometric()) {
        Spans s;
        std::vector<uint32_t> dashes = pen->kind_bits() == kPenSolid || pen->kind_bits() == kPenInsideFrame
                                           ? std::vector<uint32_t>{}
                                           : cosmetic_dashes(*pen);
        if (pen->kind_bits() != kPenUserStyle && !dashes.empty())
            for (uint32_t &d : dashes)
                d *= pen->width; // the stock styles scale with the width
        // All segments go into one span set that is painted by a single call, where the cosmetic
        // branch below paints pixel by pixel.
        wide_polyline(pts, closed, pen->width, pen->style, dashes, s);
        Paint p;
        p.raw = raw;
        paint_spans(dc, t, s, p);
        return;
    }
    std::vector<uint32_t> dashes = cosmetic_dashes(*pen);
    uint32_t gap_raw = raw_of(dc, t, dc.st.bk_color);
    // di and left are captured by reference and live across all segments, so the dash pattern runs
    // on around corners instead of restarting at each point.
    size_t di = 0;
    uint32_t left = dashes.empty() ? 0 : dashes[0];
    auto pixel = [&](int32_t x, int32_t y) {
        if (dashes.empty()) {
            paint_pixel(dc, t, x, y, raw);
            return;
        }
        // With kPenDot three pixels get the pen colour and the next three are gaps. Gaps take the
        // background colour in opaque mode and are otherwise left untouched.
        bool on = (di % 2) == 0;
        if (on)
            paint_pixel(dc, t, x, y, raw);
        else if (dc.st.bk_mode == kOpaque)
            paint_pixel(dc, t, x, y, gap_raw);
        if (--left == 0) {
            di = (di + 1) % dashes.size();
            left = dashes[di];
        }
    };
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        line_pixels(pts[i], pts[i + 1], pixel);
    // A two-point figure isn't closed, as the way back would run over the line just drawn.
    if (closed && pts.size() > 2)
        line_pixels(pts.back(), pts.front(), pixel);
}

// Sets the last error itself, so callers just return their failure value on null.
std::shared_ptr<Dc> drawing_dc(Handle h)
{
    auto dc = get_dc_rec(h);
    if (!dc)
        set_last_error(kErrorInvalidHandle);
    return dc;
}

// All figures are filled in one call, so the fill mode decides how they overlap; each is then
// outlined as a closed figure. The counts must add up to the number of points. Without a valid
// target nothing is drawn, which still counts as success.
bool fill_and_stroke(Dc &dc, const std::vector<Point> &pts, const std::vector<size_t> &counts)
{
    Target t = target_of(dc);
    if (!t.valid())
        return true;
    Spans s;
    fill_polygons(pts.data(), counts, dc.st.fill_mode, s);
    paint_spans(dc, t, s, brush_paint(dc, t));
    // Start of the current figure in pts: counts {4, 3} give figures starting at 0 and 4.
    size_t at = 0;
    for (size_t n : counts) {
        stroke(dc, t, std::vector<Point>(pts.begin() + static_cast<std::ptrdiff_t>(at),
                                         pts.begin() + static_cast<std::ptrdiff_t>(at + n)),
               true);
        at += n;
    }
    return true;
}

} // namespace

/* ---- lines and shapes -------------------------------------------------------------------------- */

static bool polyline_unlogged(Handle dc_handle, const Point *points, size_t count)
{
    Lock lock(layer_mutex());
    auto dc = drawing_dc(dc_handle);
    if (!dc)
        return false;
    if (!points || count < 2 || count > kMaxPolygonPoints)
        return fail(kErrorInvalidParameter, false);
    std::vector<Point> pts = device_points(*dc, points, count);
    // The metafile gets the logical points, while the path and the target get device points.
    // Recording comes before the path test, so a call inside an open path is recorded too.
    emf_points(*dc, EmrType::Polyline, points, count);
    if (dc->path_open) {
        // Figures are stored in device units, so a later change of the mapping doesn't move what
        // the path already holds.
        dc->path.push_back(pts);
        return true;
    }
    Target t = target_of(*dc);
    stroke(*dc, t, pts, false);
    return true;
}

static bool poly_polyline_unlogged(Handle dc_handle, const Point *points, const uint32_t *counts, size_t polylines)
{
    if (!capability(Capability::PolyPolyline))
        return fail(kErrorCallNotImplemented, false);
    Lock lock(layer_mutex());
    auto dc = drawing_dc(dc_handle);
    if (!dc)
        return false;
    if (polylines == 0)
        return fail(kErrorInvalidParameter, false);
    if (!points || !counts || polylines > kMaxPolygonPoints)
        return fail(kErrorInvalidParameter, false);
    // The sum is 64 bits wide because two counts of 0x80000000 would add up to 0 in 32 bits and
    // pass the limit below. No point is read until the total has passed.
    uint64_t total = 0;
    for (size_t i = 0; i < polylines; ++i) {
        if (counts[i] < 2)
            return fail(kErrorInvalidParameter, false);
        total += counts[i];
    }
    if (total > kMaxPolygonPoints)
        return fail(kErrorInvalidParameter, false);
    if (dc->emf) {
        // The words are four zeros, the number of figures, the point total, the counts, then x and
        // y of each logical point. Figures of 2 and 3 points make 4 + 2 + 2 + 10 = 18 words.
        std::vector<uint32_t> w{0, 0, 0, 0, uint32_t(polylines), uint32_t(total)};
        for (size_t i = 0; i < polylines; ++i)
            w.push_back(counts[i]);
        for (size_t i = 0; i < total; ++i) {
            w.push_back(uint32_t(points[i].x));
            w.push_back(uint32_t(points[i].y));
        }
        emf_record(*dc, EmrType::PolyPolyline, w);
    }
    Target t = target_of(*dc);
    size_t at = 0;
    for (size_t i = 0; i < polylines; ++i) {
        std::vector<Point> pts = device_points(*dc, points + at, counts[i]);
        // Each polyline becomes a path figure of its own, so no line joins the end of one to the
        // start of the next.
        if (dc->path_open)
            dc->path.push_back(pts);
        else
            stroke(*dc, t, pts, false);
        at += counts[i];
    }
    return true;
}

static bool polygon_unlogged(Handle dc_handle, const Point *points, size_t count)
{
    Lock lock(layer_mutex());
    auto dc = drawing_dc(dc_handle);
    if (!dc)
        return false;
    if (!points || count < 2 || count > kMaxPolygonPoints)
        return fail(kErrorInvalidParameter, false);
    std::vector<Point> pts = device_points(*dc, points, count);
    emf_points(*dc, EmrType::Polygon, points, count);
    if (dc->path_open) {
        // The path needs the first point repeated to be closed, so a triangle is stored as four
        // points. The direct route below doesn't, because fill_and_stroke closes each outline
        // itself.
        pts.push_back(pts.front());
        dc->path.push_back(pts);
        return true;
    }
    return fill_and_stroke(*dc, pts, {pts.size()});
}

static bool poly_polygon_unlogged(Handle dc_handle, const Point *points, const int32_t *counts, size_t polygons)
{
    Lock lock(layer_mutex());
    auto dc = drawing_dc(dc_handle);
    if (!dc)
        return false;
    if (!points || !counts || polygons == 0 || polygons > kMaxPolygonPoints)
        return fail(kErrorInvalidParameter, false);
    uint64_t total = 0;
    std::vector<size_t> c;
    for (size_t i = 0; i < polygons; ++i) {
        // The counts are signed here; this test also rejects negative ones, so the casts below
        // can't turn them into huge sizes.
        if (counts[i] < 2)
            return fail(kErrorInvalidParameter, false);
        total += uint32_t(counts[i]);
        c.push_back(size_t(counts[i]));
    }
    if (total > kMaxPolygonPoints)
        return fail(kErrorInvalidParameter, false);
    if (dc->emf) {
        std::vector<uint32_t> w{0, 0, 0, 0, uint32_t(polygons), uint32_t(total)};
        for (size_t i = 0; i < polygons; ++i)
            w.push_back(uint32_t(counts[i]));
        for (size_t i = 0; i < total; ++i) {
            w.push_back(uint32_t(points[i].x));
            w.push_back(uint32_t(points[i].y));
        }
        emf_record(*dc, EmrType::PolyPolygon, w);
    }
    // All figures are converted into one array, and c tells fill_and_stroke where each one ends.
    std::vector<Point> pts = device_points(*dc, points, static_cast<size_t>(total));
    return fill_and_stroke(*dc, pts, c);
}

static bool rectangle_unlogged(Handle dc_handle, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Lock lock(layer_mutex());
    auto dc = drawing_dc(dc_handle);
    if (!dc)
        return false;
    // The corners are recorded as the caller gave them; they are put in order afterwards, in
    // logical units, for drawing.
    emf_record(*dc, EmrType::Rectangle, {uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom)});
    Point a = to_device(*dc, Point{std::min(left, right), std::min(top, bottom)});
    Point b = to_device(*dc, Point{std::max(left, right), std::max(top, bottom)});
    if (dc->path_open) {
        // Five points, the first repeated, make a closed figure. It uses the full corners, without
        // the one-pixel reduction that drawing applies.
        dc->path.push_back({a, Point{b.x, a.y}, b, Point{a.x, b.y}, a});
        return true;
    }
    Target t = target_of(*dc);
    if (!t.valid())
        return true;
    auto pen = get_as<Pen>(dc->st.pen, ObjectKind::Pen);
    bool has_pen = pen && pen->kind_bits() != kPenNull;
    // The box leaves out its right and bottom edges; without a pen the fill
    // loses one more pixel in each direction.
    Rect fill = has_pen ? Rect{a.x + 1, a.y + 1, b.x - 1, b.y - 1} : Rect{a.x, a.y, b.x - 1, b.y - 1};
    paint_spans(*dc, t, Spans::rect(fill), brush_paint(*dc, t));
    // A box with no width or height gets no outline. One pixel of width is enough, and left and
    // right edges then share the same column.
    if (has_pen && b.x - a.x >= 1 && b.y - a.y >= 1)
        stroke(*dc, t, {a, Point{b.x - 1, a.y}, Point{b.x - 1, b.y - 1}, Point{a.x, b.y - 1}}, true);
    return true;
}

// Works out the fill and the ring as separate span sets that share no pixel, so the mix is applied
// once to each pixel even where it depends on what was there before.
static bool ellipse_unlogged(Handle dc_handle, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Lock lock(layer_mutex());
    auto dc = drawing_dc(dc_handle);
    if (!dc)
        return false;
    emf_record(*dc, EmrType::Ellipse, {uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom)});
    Point a = to_device(*dc, Point{left, top}), b = to_device(*dc, Point{right, bottom});
    Target t = target_of(*dc);
    if (!t.valid())
        return true;
    Spans area;
    ellipse_spans(a.x, a.y, b.x, b.y, 0, area);
    auto pen = get_as<Pen>(dc->st.pen, ObjectKind::Pen);
    // Without a pen the whole area is filled and there is no ring to keep out of it.
    if (!pen || pen->kind_bits() == kPenNull) {
        paint_spans(*dc, t, area, brush_paint(*dc, t));
        return true;
    }
    Spans ring;
    if (pen->width > 1) {
        Spans outer, inner;
        ellipse_spans(a.x, a.y, b.x, b.y, pen->width / 2.0, outer);
        ellipse_spans(a.x, a.y, b.x, b.y, -pen->width / 2.0, inner);
        // The ring is what the outer shape has beyond the inner one, and the fill then shrinks to
        // the inner shape so that the two don't overlap.
        ring = combine(outer, inner, kRegionDiff);
        area = inner;
    } else {
        // For a thin pen the ring is the outline of the area itself, and those pixels are taken
        // out of the fill.
        ring = outline_of(area);
        area = combine(area, ring, kRegionDiff);
    }
    paint_spans(*dc, t, area, brush_paint(*dc, t));
    Paint p;
    p.raw = raw_of(*dc, t, pen->color);
    paint_spans(*dc, t, ring, p);
    return true;
}

static bool poly_bezier_unlogged(Handle dc_handle, const Point *points, size_t count)
{
    Lock lock(layer_mutex());
    auto dc = drawing_dc(dc_handle);
    if (!dc)
        return false;
    // One start point plus three for each curve: 4, 7 and 10 points pass, 5 fails because 4 % 3 is
    // 1. Testing count < 4 first also keeps count - 1 from wrapping at zero.
    if (!points || count < 4 || (count - 1) % 3 != 0 || count > kMaxPolygonPoints)
        return fail(kErrorInvalidParameter, false);
    emf_points(*dc, EmrType::PolyBezier, points, count);
    // Curves are flattened in logical units and the resulting line is converted afterwards. The
    // metafile has received the control points, not the flattened line.
    std::vector<Point> flat = flatten_bezier(points, count);
    std::vector<Point> pts = device_points(*dc, flat.data(), flat.size());
    if (dc->path_open) {
        dc->path.push_back(pts);
        return true;
    }
    stroke(*dc, target_of(*dc), pts, false);
    return true;
}

/* ---- pixels ---------------------------------------------------------------------------------------- */

static ColorRef set_pixel_unlogged(Handle dc_handle, int32_t x, int32_t y, ColorRef color)
{
    Lock lock(layer_mutex());
    auto dc = drawing_dc(dc_handle);
    if (!dc)
        return kInvalidColor;
    emf_record(*dc, EmrType::SetPixelV, {uint32_t(x), uint32_t(y), color});
    // A DC that records a metafile paints nothing here and answers with the requested colour.
    if (dc->emf)
        return color & 0xFFFFFF;
    Target t = target_of(*dc);
    Point p = to_device(*dc, Point{x, y});
    // A pixel outside the clip is a failure here, unlike the shapes, which are cut off and still
    // succeed.
    if (!t.valid() || !clip_allows(*dc, t, p.x, p.y))
        return fail(kErrorInvalidParameter, kInvalidColor);
    uint32_t raw = raw_of(*dc, t, color);
    t.put(p.x, p.y, raw);
    // The pixel is put straight into the target, so the changed area has to be reported here; the
    // rectangle leaves out its right and bottom edges and covers one pixel.
    mark_dirty(*dc, Rect{p.x, p.y, p.x + 1, p.y + 1});
    // Converts the stored value back, so the caller learns the colour the target really holds,
    // which can differ from the requested one on an indexed surface.
    return color_of_raw(t, raw);
}

// Goes through set_pixel, so it shows up in the call log as SetPixel. A failure is recognised by
// kInvalidColor.
bool set_pixel_fast(Handle dc_handle, int32_t x, int32_t y, ColorRef color)
{
    if (!capability(Capability::SetPixelFast))
        return fail(kErrorCallNotImplemented, false);
    return set_pixel(dc_handle, x, y, color) != kInvalidColor;
}

ColorRef get_pixel(Handle dc_handle, int32_t x, int32_t y)
{
    Lock lock(layer_mutex());
    auto dc = drawing_dc(dc_handle);
    if (!dc)
        return kInvalidColor;
    Target t = target_of(*dc);
    Point p = to_device(*dc, Point{x, y});
    // Points outside the clip can't be read. This route returns kInvalidColor without setting the
    // last error here.
    if (!t.valid() || !clip_allows(*dc, t, p.x, p.y))
        return kInvalidColor;
    return color_of_raw(t, t.get(p.x, p.y));
}

/* ---- regions -------------------------------------------------------------------------------------- */

Handle create_rect_region(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The corners may come in any order; they are sorted first, so (10, 10, 0, 0) gives the same
    // region as (0, 0, 10, 10).
    Lock lock(layer_mutex());
    auto r = std::make_shared<Region>();
    r->spans = Spans::rect(Rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
                                std::max(top, bottom)});
    return objects().insert(r);
}

// Replaces the shape behind an existing handle. DCs that already clip to the region aren't
// affected, as combine_clip_region gives them a copy of the spans.
bool set_rect_region(Handle region, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Lock lock(layer_mutex());
    auto r = get_as<Region>(region, ObjectKind::Region);
    if (!r)
        return fail(kErrorInvalidHandle, false);
    r->spans = Spans::rect(Rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
                                std::max(top, bottom)});
    return true;
}

// Needs three points where polygon accepts two. The fill mode is checked here because it comes
// from the caller and not from a DC.
Handle create_polygon_region(const Point *points, size_t count, int32_t fill_mode)
{
    if (!points || count < 3 || count > kMaxPolygonPoints || (fill_mode != kAlternate && fill_mode != kWinding))
        return fail(kErrorInvalidParameter, kNullHandle);
    Lock lock(layer_mutex());
    auto r = std::make_shared<Region>();
    std::vector<Point> pts(points, points + count);
    // Limits each coordinate on its own, in a copy, to keep the rasteriser's input in range. An
    // edge reaching past the limit therefore changes its slope.
    for (Point &p : pts)
        p = Point{std::clamp(p.x, -kCoordLimit, kCoordLimit), std::clamp(p.y, -kCoordLimit, kCoordLimit)};
    fill_polygons(pts.data(), {count}, fill_mode, r->spans);
    return objects().insert(r);
}

// An invalid handle reads as a point outside, and no error is set here.
bool region_contains(Handle region, int32_t x, int32_t y)
{
    Lock lock(layer_mutex());
    auto r = get_as<Region>(region, ObjectKind::Region);
    return r && r->spans.contains(x, y);
}

namespace {
// A region is simple when every row holds one span and all those spans are equal, as in a
// rectangle. An L shape has rows of different widths and is complex. Testing the row size first
// keeps front() off an empty row.
int32_t kind_of(const Spans &s)
{
    if (s.empty())
        return kRegionNull;
    for (const auto &row : s.rows)
        if (row.size() != 1 || !(row.front() == s.rows.front().front()))
            return kRegionComplex;
    return kRegionSimple;
}
} // namespace

int32_t region_box(Handle region, Rect &out)
{
    Lock lock(layer_mutex());
    auto r = get_as<Region>(region, ObjectKind::Region);
    // On failure out is left as it was.
    if (!r)
        return fail(kErrorInvalidHandle, int32_t(kRegionError));
    out = r->spans.box();
    return kind_of(r->spans);
}

// Copying replaces the clip whatever it was, and a null region removes it.
int32_t select_clip_region(Handle dc_handle, Handle region)
{
    return combine_clip_region(dc_handle, region, kRegionCopy);
}

// Order matters: everything is checked first, then the change is recorded, then applied, so a
// rejected call leaves neither a record nor a changed clip.
int32_t combine_clip_region(Handle dc_handle, Handle region, int32_t op)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, int32_t(kRegionError));
    // Relies on the region operations being numbered without gaps from kRegionAnd to kRegionCopy.
    if (op < kRegionAnd || op > kRegionCopy)
        return fail(kErrorInvalidParameter, int32_t(kRegionError));
    std::shared_ptr<Region> r;
    // A null handle has a meaning just for kRegionCopy, where it removes the clip; the other
    // operations need a second region to work with.
    if (region != kNullHandle) {
        r = get_as<Region>(region, ObjectKind::Region);
        if (!r)
            return fail(kErrorInvalidHandle, int32_t(kRegionError));
    } else if (op != kRegionCopy) {
        return fail(kErrorInvalidParameter, int32_t(kRegionError));
    }
    if (dc->emf)
        emf_clip(*dc, r ? &r->spans : nullptr, op);
    Target t = target_of(*dc);
    // Stands for the clip of a DC that has none. Both sides are at least 1, so a target without a
    // size still gives a non-empty rectangle.
    Spans whole = Spans::rect(Rect{0, 0, std::max(t.width, 1), std::max(t.height, 1)});
    if (!r) {
        dc->st.clip.reset();
        return kRegionSimple;
    }
    // Region coordinates are device coordinates.
    Spans current = dc->st.clip ? *dc->st.clip : whole;
    Spans next = op == kRegionCopy ? r->spans : combine(current, r->spans, op);
    // The DC keeps its own copy, so the region can be changed later without moving the clip.
    dc->st.clip = next;
    return kind_of(next);
}

/* ---- paths ---------------------------------------------------------------------------------------- */

bool begin_path(Handle dc_handle)
{
    // Drops the figures collected so far, even those of a path still open or finished but not yet
    // used.
    if (!capability(Capability::Paths))
        return fail(kErrorCallNotImplemented, false);
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    dc->path.clear();
    dc->path_open = true;
    dc->path_done = false;
    emf_record(*dc, EmrType::BeginPath, {});
    return true;
}

bool end_path(Handle dc_handle)
{
    if (!capability(Capability::Paths))
        return fail(kErrorCallNotImplemented, false);
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    // Fails unless begin_path came before. Ending moves the path from open to done, the state
    // path_to_region asks for; from here on drawing goes to the target again.
    if (!dc->path_open)
        return fail(kErrorInvalidParameter, false);
    dc->path_open = false;
    dc->path_done = true;
    emf_record(*dc, EmrType::EndPath, {});
    return true;
}

// Uses up the finished path: the figures are cleared and path_done is reset, so a second call
// fails until another begin_path and end_path.
Handle path_to_region(Handle dc_handle)
{
    if (!capability(Capability::Paths))
        return fail(kErrorCallNotImplemented, kNullHandle);
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, kNullHandle);
    if (!dc->path_done)
        return fail(kErrorInvalidParameter, kNullHandle);
    std::vector<Point> all;
    std::vector<size_t> counts;
    // Joins the figures into one point array with their lengths beside it, the form fill_polygons
    // takes. A figure of fewer than two points is left out.
    for (const auto &fig : dc->path) {
        if (fig.size() < 2)
            continue;
        all.insert(all.end(), fig.begin(), fig.end());
        counts.push_back(fig.size());
    }
    // A path with no usable figure still succeeds and gives an empty region. The points are
    // already in device units, as clip regions expect.
    auto r = std::make_shared<Region>();
    if (!all.empty())
        fill_polygons(all.data(), counts, dc->st.fill_mode, r->spans);
    dc->path.clear();
    dc->path_done = false;
    return objects().insert(r);
}


/* ---- logged entry points ---------------------------------------------------------------------- */

namespace {

// Runs for failed calls too, so the arguments can be bad: points are copied when the pointer is
// set and the count is within the limit, and otherwise the entry is logged without them.
void log_points(Call kind, Handle dc, const Point *points, size_t count, bool ok)
{
    RecordedCall call;
    call.call = kind;
    call.dc = dc;
    if (points && count <= kMaxPolygonPoints)
        call.points.assign(points, points + count);
    call.ok = ok;
    log_call(std::move(call));
}

void log_box(Call kind, Handle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, bool ok)
{
    RecordedCall call;
    call.call = kind;
    call.dc = dc;
    call.box[0] = left;
    call.box[1] = top;
    call.box[2] = right;
    call.box[3] = bottom;
    call.ok = ok;
    log_call(std::move(call));
}

// A template because poly_polyline has unsigned counts and poly_polygon signed ones. A count of -1
// becomes 4294967295, which pushes the total over the limit, so the counts are logged but no
// points are read.
template <typename Count>
void log_poly(Call kind, Handle dc, const Point *points, const Count *counts, size_t figures, bool ok)
{
    RecordedCall call;
    call.call = kind;
    call.dc = dc;
    call.ok = ok;
    if (points && counts && figures <= kMaxPolygonPoints) {
        uint64_t total = 0;
        for (size_t i = 0; i < figures; ++i) {
            call.counts.push_back(static_cast<uint32_t>(counts[i]));
            total += static_cast<uint32_t>(counts[i]);
        }
        if (total <= kMaxPolygonPoints)
            call.points.assign(points, points + total);
    }
    log_call(std::move(call));
}

} // namespace

// The public functions below share this shape: the work is done and its lock released first, then
// the arguments and the result are logged if recording is on.
bool polyline(Handle dc, const Point *points, size_t count)
{
    bool ok = polyline_unlogged(dc, points, count);
    if (call_recording())
        log_points(Call::Polyline, dc, points, count, ok);
    return ok;
}

bool poly_polyline(Handle dc, const Point *points, const uint32_t *counts, size_t polylines)
{
    bool ok = poly_polyline_unlogged(dc, points, counts, polylines);
    if (call_recording())
        log_poly(Call::PolyPolyline, dc, points, counts, polylines, ok);
    return ok;
}

bool polygon(Handle dc, const Point *points, size_t count)
{
    bool ok = polygon_unlogged(dc, points, count);
    if (call_recording())
        log_points(Call::Polygon, dc, points, count, ok);
    return ok;
}

bool poly_polygon(Handle dc, const Point *points, const int32_t *counts, size_t polygons)
{
    bool ok = poly_polygon_unlogged(dc, points, counts, polygons);
    if (call_recording())
        log_poly(Call::PolyPolygon, dc, points, counts, polygons, ok);
    return ok;
}

// The box is logged as the caller passed it, in logical units and with its corners unsorted.
bool rectangle(Handle dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    bool ok = rectangle_unlogged(dc, left, top, right, bottom);
    if (call_recording())
        log_box(Call::Rectangle, dc, left, top, right, bottom, ok);
    return ok;
}

bool ellipse(Handle dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    bool ok = ellipse_unlogged(dc, left, top, right, bottom);
    if (call_recording())
        log_box(Call::Ellipse, dc, left, top, right, bottom, ok);
    return ok;
}

bool poly_bezier(Handle dc, const Point *points, size_t count)
{
    bool ok = poly_bezier_unlogged(dc, points, count);
    if (call_recording())
        log_points(Call::PolyBezier, dc, points, count, ok);
    return ok;
}

// Logged as a list of one point. The entry holds the position and whether the call succeeded, but
// not the colour.
ColorRef set_pixel(Handle dc, int32_t x, int32_t y, ColorRef color)
{
    ColorRef answer = set_pixel_unlogged(dc, x, y, color);
    if (call_recording()) {
        Point p{x, y};
        log_points(Call::SetPixel, dc, &p, 1, answer != kInvalidColor);
    }
    return answer;
}

} // namespace platform::gdi
