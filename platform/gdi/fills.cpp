/*
 * fills.cpp - the fills dialog panes draw with: a rectangle filled with a
 * brush, a flood fill from a seed pixel, the dotted focus rectangle, and
 * StretchBlt between two contexts.
 *
 * All four work on the pixels of window, memory and printer DCs through the
 * DC's clip, in device coordinates after the DC's mapping. Metafile DCs do
 * not record them: the panes never draw these into a metafile, so such a DC
 * is refused (kErrorCallNotImplemented) rather than recorded wrongly.
 *
 * The flood fill walks rows with an explicit stack of seed spans, so that
 * its memory grows with the number of spans it visits (never with a
 * recursion depth) and every pixel is tested a bounded number of times.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

using namespace detail;

namespace {

/* The DC a fill draws into, or null (with the last error set). */
std::shared_ptr<Dc> pixel_dc(Handle h)
{
    auto dc = get_dc_rec(h);
    if (!dc)
        return fail(kErrorInvalidHandle, std::shared_ptr<Dc>());
    if (dc->emf)
        return fail(kErrorCallNotImplemented, std::shared_ptr<Dc>());
    return dc;
}

/* A device rectangle of the logical one, normalised. */
Rect device_rect(const Dc &dc, const Rect &r)
{
    Point a = to_device(dc, Point{std::min(r.left, r.right), std::min(r.top, r.bottom)});
    Point b = to_device(dc, Point{std::max(r.left, r.right), std::max(r.top, r.bottom)});
    return Rect{a.x, a.y, b.x, b.y};
}

} // namespace

bool fill_rect(Handle dc_handle, const Rect &rect, Handle brush_handle)
{
    Lock lock(layer_mutex());
    auto dc = pixel_dc(dc_handle);
    if (!dc)
        return false;
    auto brush = get_as<Brush>(brush_handle, ObjectKind::Brush);
    if (!brush)
        return fail(kErrorInvalidHandle, false);
    Target t = target_of(*dc);
    if (!t.valid())
        return true;
    // The brush paints as if selected, with a plain copy whatever the mix.
    Handle saved = dc->st.brush;
    dc->st.brush = brush_handle;
    Paint p = brush_paint(*dc, t);
    dc->st.brush = saved;
    Rect r = device_rect(*dc, rect);
    if (!r.empty())
        paint_spans(*dc, t, Spans::rect(r), p, kRopCopyPen);
    present_dc(*dc);
    return true;
}

bool flood_fill(Handle dc_handle, int32_t x, int32_t y, ColorRef color, FloodFillKind kind)
{
    Lock lock(layer_mutex());
    auto dc = pixel_dc(dc_handle);
    if (!dc)
        return false;
    if (kind != FloodFillKind::Border && kind != FloodFillKind::Surface)
        return fail(kErrorInvalidParameter, false);
    Target t = target_of(*dc);
    if (!t.valid())
        return fail(kErrorInvalidParameter, false);
    Point seed = to_device(*dc, Point{x, y});
    if (!clip_allows(*dc, t, seed.x, seed.y))
        return false;
    const uint32_t key = raw_of(*dc, t, color);
    // Border: fill every pixel that is not the border colour. Surface: fill
    // every pixel that is the surface colour.
    auto inside = [&](int32_t px, int32_t py) {
        bool same = t.get(px, py) == key;
        return kind == FloodFillKind::Border ? !same : same;
    };
    if (!inside(seed.x, seed.y))
        return false;

    // Which pixels are taken is decided first, on the untouched picture, so
    // that a brush of the border or surface colour cannot change the walk.
    const int32_t w = t.width, h = t.height;
    std::vector<uint8_t> taken(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    auto open = [&](int32_t px, int32_t py) {
        return !taken[size_t(py) * size_t(w) + size_t(px)] && clip_allows(*dc, t, px, py) && inside(px, py);
    };
    Spans area;
    std::vector<Point> stack{seed};
    while (!stack.empty()) {
        Point s = stack.back();
        stack.pop_back();
        if (!open(s.x, s.y))
            continue;
        int32_t x0 = s.x, x1 = s.x + 1;
        while (x0 > 0 && open(x0 - 1, s.y))
            --x0;
        while (x1 < w && open(x1, s.y))
            ++x1;
        std::fill(taken.begin() + ptrdiff_t(size_t(s.y) * size_t(w) + size_t(x0)),
                  taken.begin() + ptrdiff_t(size_t(s.y) * size_t(w) + size_t(x1)), uint8_t(1));
        area.add(s.y, x0, x1);
        // One seed per run of open pixels above and below.
        for (int32_t ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            bool in_run = false;
            for (int32_t px = x0; px < x1; ++px) {
                bool o = open(px, ny);
                if (o && !in_run)
                    stack.push_back(Point{px, ny});
                in_run = o;
            }
        }
    }
    area.normalize();
    paint_spans(*dc, t, area, brush_paint(*dc, t));
    present_dc(*dc);
    return true;
}

bool draw_focus_rect(Handle dc_handle, const Rect &rect)
{
    Lock lock(layer_mutex());
    auto dc = pixel_dc(dc_handle);
    if (!dc)
        return false;
    Target t = target_of(*dc);
    if (!t.valid())
        return true;
    Rect r = device_rect(*dc, rect);
    if (r.empty())
        return true;
    // Every other pixel of the outline, starting at the top left corner,
    // inverted: drawing the same rectangle again takes it away.
    const uint32_t mask = t.mask();
    Rect touched{};
    auto invert = [&](int32_t px, int32_t py) {
        if (((px - r.left) + (py - r.top)) % 2 != 0 || !clip_allows(*dc, t, px, py))
            return;
        t.put(px, py, apply_rop(kRopNot, 0, t.get(px, py), mask));
        touched = rect_union(touched, Rect{px, py, px + 1, py + 1});
    };
    for (int32_t px = r.left; px < r.right; ++px) {
        invert(px, r.top);
        if (r.bottom - 1 > r.top)
            invert(px, r.bottom - 1);
    }
    for (int32_t py = r.top + 1; py < r.bottom - 1; ++py) {
        invert(r.left, py);
        if (r.right - 1 > r.left)
            invert(r.right - 1, py);
    }
    if (!touched.empty())
        mark_dirty(*dc, touched);
    present_dc(*dc);
    return true;
}

bool stretch_blt(Handle dst_handle, int32_t x, int32_t y, int32_t width, int32_t height, Handle src_handle,
                 int32_t src_x, int32_t src_y, int32_t src_width, int32_t src_height, uint32_t rop)
{
    Lock lock(layer_mutex());
    auto dst = pixel_dc(dst_handle);
    if (!dst)
        return false;
    auto src = get_dc_rec(src_handle);
    if (!src)
        return fail(kErrorInvalidHandle, false);
    if (rop != kSrcCopy)
        return fail(kErrorInvalidParameter, false);
    const int32_t aw = std::abs(width), ah = std::abs(height);
    const int32_t asw = std::abs(src_width), ash = std::abs(src_height);
    if (aw > kMaxBitmapSide || ah > kMaxBitmapSide || asw > kMaxBitmapSide || ash > kMaxBitmapSide)
        return fail(kErrorInvalidParameter, false);
    if (aw == 0 || ah == 0 || asw == 0 || ash == 0)
        return true;
    Target dt = target_of(*dst), st = target_of(*src);
    if (!dt.valid() || !st.valid())
        return fail(kErrorInvalidParameter, false);
    Point dp = to_device(*dst, Point{x, y}), sp = to_device(*src, Point{src_x, src_y});
    // A negative extent mirrors along that axis: the rectangle then reaches
    // from the origin backwards, and the opposite signs of the two extents
    // flip the picture.
    const int32_t dx0 = width < 0 ? dp.x + width + 1 : dp.x, dy0 = height < 0 ? dp.y + height + 1 : dp.y;
    const int32_t sx0 = src_width < 0 ? sp.x + src_width + 1 : sp.x, sy0 = src_height < 0 ? sp.y + src_height + 1 : sp.y;
    const bool flip_x = (width < 0) != (src_width < 0), flip_y = (height < 0) != (src_height < 0);

    // Nearest source pixel for each destination pixel centre, read into a
    // buffer first so that a stretch within one surface reads the picture
    // as it was.
    std::vector<uint32_t> buf(size_t(aw) * size_t(ah));
    std::vector<uint8_t> have(buf.size(), 0);
    for (int32_t j = 0; j < ah; ++j) {
        int32_t sj = int32_t((int64_t(2 * j + 1) * ash) / (2 * int64_t(ah)));
        if (flip_y)
            sj = ash - 1 - sj;
        int32_t sy = sy0 + sj;
        if (sy < 0 || sy >= st.height)
            continue;
        for (int32_t i = 0; i < aw; ++i) {
            int32_t si = int32_t((int64_t(2 * i + 1) * asw) / (2 * int64_t(aw)));
            if (flip_x)
                si = asw - 1 - si;
            int32_t sx = sx0 + si;
            if (sx < 0 || sx >= st.width)
                continue;
            uint32_t v = st.get(sx, sy);
            uint32_t out;
            if (st.format == PixelFormat::Mono1 && dt.format != PixelFormat::Mono1)
                out = v ? raw_of(*dst, dt, dst->st.bk_color) : raw_of(*dst, dt, dst->st.text_color);
            else if (dt.format == st.format && dt.format != PixelFormat::Index8 && dt.format != PixelFormat::Mono1)
                out = v;
            else
                out = raw_of(*dst, dt, color_of_raw(st, v));
            buf[size_t(j) * size_t(aw) + size_t(i)] = out;
            have[size_t(j) * size_t(aw) + size_t(i)] = 1;
        }
    }
    Rect touched{};
    for (int32_t j = 0; j < ah; ++j)
        for (int32_t i = 0; i < aw; ++i) {
            int32_t px = dx0 + i, py = dy0 + j;
            if (!have[size_t(j) * size_t(aw) + size_t(i)] || !clip_allows(*dst, dt, px, py))
                continue;
            dt.put(px, py, buf[size_t(j) * size_t(aw) + size_t(i)]);
            touched = rect_union(touched, Rect{px, py, px + 1, py + 1});
        }
    if (!touched.empty())
        mark_dirty(*dst, touched);
    present_dc(*dst);
    return true;
}

} // namespace platform::gdi
