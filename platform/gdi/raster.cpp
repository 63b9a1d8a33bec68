/*
 * raster.cpp - the integer scanline rasteriser: span sets (the pixel sets
 * regions, fills and wide pens are made of) and their combination, lines,
 * polygon fills, ellipses, wide geometric pens and Bezier flattening.
 *
 * The pixel rules are GDI's: a line leaves out its last pixel; a polygon
 * covers the pixels whose centres lie inside it, so its right and bottom
 * edges stay outside; an ellipse covers the integer points inside the
 * ellipse inscribed in its box less the right and bottom edges.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi::detail {

/* ---- span sets ----------------------------------------------------------------------- */

bool Spans::empty() const
{
    // Rows can be present yet hold no spans, as when add has grown the set across a gap, so the
    // row count alone does not tell whether a pixel is covered.
    for (const auto &r : rows)
        if (!r.empty())
            return false;
    return true;
}

// Takes the first span's left and the last span's right of each row, so the rows must be sorted
// and merged, as normalize leaves them. The result is half-open like the spans, and a set without
// pixels gives the zero rectangle.
Rect Spans::box() const
{
    Rect b{};
    bool any = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].empty())
            continue;
        int32_t y = top + static_cast<int32_t>(i);
        Rect r{rows[i].front().x0, y, rows[i].back().x1, y + 1};
        b = any ? rect_union(b, r) : r;
        any = true;
    }
    return b;
}

bool Spans::contains(int32_t x, int32_t y) const
{
    if (y < top || y >= top + static_cast<int32_t>(rows.size()))
        return false;
    // This scan tests each span by itself, so unlike box it also works before normalize has run.
    for (const Span &s : rows[static_cast<size_t>(y - top)])
        if (x >= s.x0 && x < s.x1)
            return true;
    return false;
}

Spans Spans::rect(const Rect &r)
{
    Spans s;
    if (r.empty())
        return s;
    // The top is clamped first and the bottom is measured from it, which caps the rows allocated
    // below at kMaxRows; a taller rectangle loses its lower part.
    int32_t t = std::max(r.top, -kCoordLimit), b = std::min(r.bottom, t + kMaxRows);
    int32_t l = std::max(r.left, -kCoordLimit), rt = std::min(r.right, kCoordLimit);
    // Clamping can turn a rectangle that lies wholly beyond the limits inside out; without this
    // test the negative height would become a huge size_t in the assign.
    if (b <= t || rt <= l)
        return s;
    s.top = t;
    s.rows.assign(static_cast<size_t>(b - t), std::vector<Span>{Span{l, rt}});
    return s;
}

// Appends without sorting or merging, so a caller must run normalize once its adds are done. The
// row array stretches to reach y: with top 10 and 3 rows, adding at y 7 puts 3 empty rows in front
// and moves top to 7. A span that would stretch the set past kMaxRows is dropped silently.
void Spans::add(int32_t y, int32_t x0, int32_t x1)
{
    if (x1 <= x0)
        return;
    if (rows.empty()) {
        top = y;
        rows.resize(1);
    } else if (y < top) {
        if (top - y + static_cast<int64_t>(rows.size()) > kMaxRows)
            return;
        rows.insert(rows.begin(), static_cast<size_t>(top - y), {});
        top = y;
    } else if (y >= top + static_cast<int32_t>(rows.size())) {
        if (static_cast<int64_t>(y) - top + 1 > kMaxRows)
            return;
        rows.resize(static_cast<size_t>(y - top + 1));
    }
    rows[static_cast<size_t>(y - top)].push_back(Span{x0, x1});
}

// Brings the set to its canonical form: spans in each row sorted, disjoint and not touching, no
// empty rows at either end, and top 0 when nothing is left. Empty rows in the middle stay, because
// a row's index gives its y.
void Spans::normalize()
{
    for (auto &r : rows) {
        std::sort(r.begin(), r.end(), [](const Span &a, const Span &b) { return a.x0 < b.x0; });
        std::vector<Span> out;
        for (const Span &s : r) {
            // The <= joins spans that merely touch, and the max keeps the longer end when one span
            // lies within another. {0,3}, {3,6}, {5,9} become {0,9}, and {0,10}, {2,4} stay
            // {0,10}.
            if (!out.empty() && s.x0 <= out.back().x1)
                out.back().x1 = std::max(out.back().x1, s.x1);
            else
                out.push_back(s);
        }
        r.swap(out);
    }
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    size_t lead = 0;
    while (lead < rows.size() && rows[lead].empty())
        ++lead;
    if (lead) {
        rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(lead));
        // Dropping leading rows shifts every index, so top must move by the same count to keep the
        // remaining rows at their y.
        top += static_cast<int32_t>(lead);
    }
    if (rows.empty())
        top = 0;
}

// Moving every span by the same amount keeps a normalized set normalized. The results are not
// clamped to kCoordLimit.
void Spans::offset(int32_t dx, int32_t dy)
{
    top += dy;
    for (auto &r : rows)
        for (Span &s : r) {
            s.x0 += dx;
            s.x1 += dx;
        }
}

namespace {

// Membership in either row cannot change between two neighbouring boundaries, so testing the left
// end of a piece settles all of it. For {0,10} minus {4,6} the boundaries are 0, 4, 6, 10, and the
// pieces {0,4} and {6,10} are kept. The inputs need not be sorted; the output is sorted and
// merged.
std::vector<Span> combine_row(const std::vector<Span> &a, const std::vector<Span> &b, int32_t op)
{
    // Sweep over the boundaries of both rows, deciding membership per piece.
    std::vector<int32_t> xs;
    for (const Span &s : a) {
        xs.push_back(s.x0);
        xs.push_back(s.x1);
    }
    for (const Span &s : b) {
        xs.push_back(s.x0);
        xs.push_back(s.x1);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    auto in = [](const std::vector<Span> &r, int32_t x) {
        for (const Span &s : r)
            if (x >= s.x0 && x < s.x1)
                return true;
        return false;
    };
    std::vector<Span> out;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        bool ia = in(a, xs[i]), ib = in(b, xs[i]);
        bool keep = false;
        switch (op) {
        case kRegionAnd: keep = ia && ib; break;
        case kRegionOr: keep = ia || ib; break;
        case kRegionXor: keep = ia != ib; break;
        case kRegionDiff: keep = ia && !ib; break;
        default: keep = ia; break;
        }
        if (!keep)
            continue;
        // Kept pieces that meet are joined, so the union of {0,5} and {5,9} comes out as the
        // single span {0,9}.
        if (!out.empty() && out.back().x1 == xs[i])
            out.back().x1 = xs[i + 1];
        else
            out.push_back(Span{xs[i], xs[i + 1]});
    }
    return out;
}

} // namespace

Spans combine(const Spans &a, const Spans &b, int32_t op)
{
    // A copy hands back a as it is, without normalizing it; the other operations return a
    // normalized set.
    if (op == kRegionCopy)
        return a;
    Spans out;
    bool ae = a.rows.empty(), be = b.rows.empty();
    if (ae && be)
        return out;
    // A set without rows has no position of its own, and normalize gives it top 0. Counting that
    // in would stretch the range: rows 100 to 109 combined with an empty set would start at 0.
    int32_t top = ae ? b.top : be ? a.top : std::min(a.top, b.top);
    int32_t bottom = ae ? b.top + int32_t(b.rows.size())
                        : be ? a.top + int32_t(a.rows.size())
                             : std::max(a.top + int32_t(a.rows.size()), b.top + int32_t(b.rows.size()));
    static const std::vector<Span> none;
    out.top = top;
    // The range covers both sets whatever the operation, and an intersection's unused outer rows
    // are trimmed by normalize. Rows past kMaxRows are cut off at the bottom.
    out.rows.resize(static_cast<size_t>(std::min(bottom - top, kMaxRows)));
    for (size_t i = 0; i < out.rows.size(); ++i) {
        int32_t y = top + static_cast<int32_t>(i);
        const auto &ra = (y >= a.top && y < a.top + int32_t(a.rows.size())) ? a.rows[size_t(y - a.top)] : none;
        const auto &rb = (y >= b.top && y < b.top + int32_t(b.rows.size())) ? b.rows[size_t(y - b.top)] : none;
        out.rows[i] = combine_row(ra, rb, op);
    }
    out.normalize();
    return out;
}

/* ---- lines ------------------------------------------------------------------------------ */

void line_pixels(Point p0, Point p1, const PixelFn &fn)
{
    // Bresenham's walk in 64 bits, so that differences of far-apart 32-bit coordinates fit. It
    // stops on reaching p1 before drawing it, so equal end points draw nothing. From (0,0) to
    // (4,2) it draws (0,0), (1,1), (2,1), (3,2).
    int64_t x = p0.x, y = p0.y;
    int64_t dx = std::llabs(int64_t(p1.x) - p0.x), dy = -std::llabs(int64_t(p1.y) - p0.y);
    int sx = p0.x < p1.x ? 1 : -1, sy = p0.y < p1.y ? 1 : -1;
    int64_t err = dx + dy;
    while (!(x == p1.x && y == p1.y)) {
        fn(static_cast<int32_t>(x), static_cast<int32_t>(y));
        // The doubled error is taken once, before either step changes err; both tests must see the
        // same value, and when both pass the step is diagonal.
        int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

/* ---- polygons ----------------------------------------------------------------------------- */

void fill_polygons(const Point *pts, const std::vector<size_t> &counts, int32_t mode, Spans &out)
{
    // Stored with y0 above y1 so that the row tests have one form; dir keeps the direction the
    // side was drawn in, which the winding count needs.
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    // The polygons lie one after another in pts, counts giving the points of each, and all their
    // sides go into one list. Overlapping polygons therefore act on each other under the fill mode
    // instead of being filled separately.
    std::vector<Edge> edges;
    double ymin = 1e18, ymax = -1e18;
    size_t at = 0;
    for (size_t n : counts) {
        for (size_t i = 0; i < n; ++i) {
            // The modulo closes each polygon from its last point back to its first. Level sides
            // are skipped: no row centre crosses them, and their zero height would be a divisor in
            // the interpolation below.
            Point a = pts[at + i], b = pts[at + (i + 1) % n];
            if (a.y == b.y)
                continue;
            Edge e{double(a.x), double(a.y), double(b.x), double(b.y), a.y < b.y ? 1 : -1};
            if (e.y0 > e.y1) {
                std::swap(e.x0, e.x1);
                std::swap(e.y0, e.y1);
            }
            ymin = std::min(ymin, e.y0);
            ymax = std::max(ymax, e.y1);
            edges.push_back(e);
        }
        at += n;
    }
    if (edges.empty())
        return;
    // Active edge list: edges sorted by their top; each row visits only the
    // edges that cross it.
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.y0 < b.y0; });
    int32_t y0 = static_cast<int32_t>(std::max(std::floor(ymin), double(-kCoordLimit)));
    int32_t y1 = static_cast<int32_t>(std::min(std::ceil(ymax), double(kCoordLimit)));
    if (int64_t(y1) - y0 > kMaxRows)
        y1 = y0 + kMaxRows;
    std::vector<std::pair<double, int>> xs;
    std::vector<const Edge *> active;
    size_t next = 0;
    for (int32_t y = y0; y < y1; ++y) {
        // Rows are sampled at their centre. Since vertices have integer y, a sample never falls on
        // one, and a shape from y 2 to 5 fills rows 2, 3 and 4.
        double yc = y + 0.5;
        // The sort by top lets next move forward only. Edges that begin above a clamped first row
        // are all taken in on that row, and those already finished are erased at once.
        while (next < edges.size() && edges[next].y0 <= yc)
            active.push_back(&edges[next++]);
        std::erase_if(active, [&](const Edge *e) { return e->y1 <= yc; });
        xs.clear();
        for (const Edge *e : active)
            if (yc >= e->y0 && yc < e->y1)
                xs.emplace_back(e->x0 + (yc - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0), e->dir);
        if (xs.empty() && next < edges.size()) {
            // Skip empty rows up to the next edge.
            int32_t jump = static_cast<int32_t>(std::floor(edges[next].y0 - 0.5));
            // The loop's own increment follows, hence the minus one. If the next edge starts at y
            // 20, jump is 19 and y becomes 18, so the walk resumes at row 19 and the edge enters
            // at row 20.
            if (active.empty() && jump > y)
                y = std::min(jump, y1) - 1;
            continue;
        }
        std::sort(xs.begin(), xs.end());
        int wind = 0;
        // Each crossing updates the state for the stretch up to the next one. Two nested squares
        // drawn the same way count 1, 2, 1 under kWinding and fill whole; by parity the middle
        // stretch is even and stays a hole.
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            wind += mode == kWinding ? xs[i].second : 1;
            bool inside = mode == kWinding ? wind != 0 : (wind & 1) != 0;
            if (!inside)
                continue;
            // Pixels whose centre x + 0.5 lies in [xa, xb).
            double xa = std::clamp(xs[i].first, double(-kCoordLimit), double(kCoordLimit));
            double xb = std::clamp(xs[i + 1].first, double(-kCoordLimit), double(kCoordLimit));
            // A crossing at 1.25 gives ceil(0.75) = 1 and one at 4.5 gives ceil(4.0) = 4, so
            // pixels 1 to 3 are filled. Both ends round by the same rule, so shapes sharing an
            // edge neither overlap nor leave a gap. The clamp before this keeps the casts in
            // range.
            int32_t a = static_cast<int32_t>(std::ceil(xa - 0.5));
            int32_t b = static_cast<int32_t>(std::ceil(xb - 0.5));
            out.add(y, a, b);
        }
    }
    out.normalize();
}

/* ---- ellipses ------------------------------------------------------------------------------- */

void ellipse_spans(int32_t l, int32_t t, int32_t r, int32_t b, double grow, Spans &out)
{
    // The box corners may come in either order.
    if (r < l)
        std::swap(l, r);
    if (b < t)
        std::swap(t, b);
    // Centre and radii refer to integer pixel positions, hence the minus one. A box from 0 to 11
    // has centre 5 and radius 5, so its middle row covers pixels 0 to 10. A positive grow enlarges
    // both radii and a negative one shrinks them; below zero nothing is added.
    double cx = (double(l) + r - 1) / 2, cy = (double(t) + b - 1) / 2;
    double rx = (double(r) - l - 1) / 2 + grow, ry = (double(b) - t - 1) / 2 + grow;
    if (rx < 0 || ry < 0)
        return;
    // The small tolerance keeps rows that lie exactly on the ellipse from being lost to
    // floating-point rounding; the column limits below use it too.
    int32_t ya = static_cast<int32_t>(std::ceil(cy - ry - 1e-9)), yb = static_cast<int32_t>(std::floor(cy + ry + 1e-9));
    // An ellipse that is too tall is left out whole, where fill_polygons would cut it short.
    if (int64_t(yb) - ya >= kMaxRows)
        return;
    for (int32_t y = ya; y <= yb; ++y) {
        double dy = y - cy;
        // A vertical radius of zero would divide by zero; the single row at the centre then gets
        // the full width.
        double f = ry > 0 ? 1.0 - (dy * dy) / (ry * ry) : (std::fabs(dy) < 1e-9 ? 1.0 : -1.0);
        if (f < -1e-12)
            continue;
        double half = rx * std::sqrt(std::max(0.0, f));
        int32_t xa = static_cast<int32_t>(std::ceil(cx - half - 1e-9));
        int32_t xb = static_cast<int32_t>(std::floor(cx + half + 1e-9));
        // xb is the last pixel covered, so one is added for the half-open span. When no integer
        // lies between the limits, add discards the span.
        out.add(y, xa, xb + 1);
    }
    out.normalize();
}

// Only the four direct neighbours count, not the diagonal ones: a 5 by 5 square has a 3 by 3
// inside and an outline of 16 pixels. The rows must be merged beforehand, since two touching spans
// would show false ends where they meet.
Spans outline_of(const Spans &s)
{
    // A pixel is inside when it is not at either end of its span and the
    // rows above and below also hold it; the outline is the rest.
    Spans out;
    static const std::vector<Span> none;
    auto row = [&](int64_t y) -> const std::vector<Span> & {
        return (y >= s.top && y < s.top + int64_t(s.rows.size())) ? s.rows[size_t(y - s.top)] : none;
    };
    out.top = s.top;
    out.rows.resize(s.rows.size());
    for (size_t i = 0; i < s.rows.size(); ++i) {
        int64_t y = s.top + int64_t(i);
        std::vector<Span> shrunk;
        // A span of one or two pixels consists of ends only and has no inside; {3,9} shrinks to
        // {4,8}.
        for (const Span &sp : s.rows[i])
            if (sp.x1 - sp.x0 > 2)
                shrunk.push_back(Span{sp.x0 + 1, sp.x1 - 1});
        // Rows beyond the set read as empty, so the intersection leaves no inside in the first and
        // last rows and they go to the outline whole.
        std::vector<Span> inner = combine_row(combine_row(shrunk, row(y - 1), kRegionAnd), row(y + 1), kRegionAnd);
        out.rows[i] = combine_row(s.rows[i], inner, kRegionDiff);
    }
    out.normalize();
    return out;
}

/* ---- wide pens ----------------------------------------------------------------------------------- */

namespace {

// Fractional coordinates, so that half-width offsets stay unrounded until add_poly turns them into
// pixel points.
struct V {
    double x, y;
};

// Fills one piece into a set of its own and appends its spans to acc. fill_polygons normalizes the
// set it is given, so passing acc directly would sort everything gathered so far again for each
// piece; wide_polyline normalizes once at the end instead.
void add_poly(const std::vector<V> &poly, Spans &acc)
{
    std::vector<Point> p;
    // The clamp keeps the rounded values within 32 bits, as mitre points and long offsets can land
    // far out.
    for (const V &v : poly)
        p.push_back(Point{static_cast<int32_t>(std::lround(std::clamp(v.x, -1e8, 1e8))),
                          static_cast<int32_t>(std::lround(std::clamp(v.y, -1e8, 1e8)))});
    Spans s;
    // Winding fill makes a piece solid whichever way round its corners run.
    fill_polygons(p.data(), {p.size()}, kWinding, s);
    for (size_t i = 0; i < s.rows.size(); ++i)
        for (const Span &sp : s.rows[i])
            acc.add(s.top + static_cast<int32_t>(i), sp.x0, sp.x1);
}

void add_disc(V c, double radius, Spans &acc)
{
    std::vector<V> poly;
    // The number of sides grows with the radius within bounds: radius 1.5 gives 6, raised to 8,
    // radius 10 gives 40, and from 16 on it stays at 64.
    const int n = std::clamp(static_cast<int>(radius * 4), 8, 64);
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n;
        poly.push_back(V{c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
    }
    add_poly(poly, acc);
}

/* One straight piece a..b of a wide line with the given caps at its ends. */
void add_segment(V a, V b, double hw, uint32_t cap_start, uint32_t cap_end, Spans &acc)
{
    double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    // A piece without length has no direction to divide by. It becomes a dot shaped by cap_start
    // alone, and a flat cap draws nothing.
    if (len < 1e-9) {
        if (cap_start == kPenEndRound)
            add_disc(a, hw, acc);
        else if (cap_start == kPenEndSquare)
            add_poly({{a.x - hw, a.y - hw}, {a.x + hw, a.y - hw}, {a.x + hw, a.y + hw}, {a.x - hw, a.y + hw}}, acc);
        return;
    }
    // The unit direction carries the square caps and the normal, scaled to hw, carries the width.
    // From (0,0) to (10,0) with hw 2 the normal is (0,2), so the body spans y -2 to 2, and square
    // caps stretch it to x -2 and 12.
    double ux = dx / len, uy = dy / len, nx = -uy * hw, ny = ux * hw;
    V s = a, e = b;
    if (cap_start == kPenEndSquare)
        s = V{a.x - ux * hw, a.y - uy * hw};
    if (cap_end == kPenEndSquare)
        e = V{b.x + ux * hw, b.y + uy * hw};
    add_poly({{s.x + nx, s.y + ny}, {e.x + nx, e.y + ny}, {e.x - nx, e.y - ny}, {s.x - nx, s.y - ny}}, acc);
    if (cap_start == kPenEndRound)
        add_disc(a, hw, acc);
    if (cap_end == kPenEndRound)
        add_disc(b, hw, acc);
}

void add_join(V prev, V at, V next, double hw, uint32_t join, Spans &acc)
{
    if (join == kPenJoinRound) {
        add_disc(at, hw, acc);
        return;
    }
    double d1x = at.x - prev.x, d1y = at.y - prev.y, d2x = next.x - at.x, d2y = next.y - at.y;
    double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
    // A repeated point gives a side without direction, so there is no corner to fill.
    if (l1 < 1e-9 || l2 < 1e-9)
        return;
    V n1{-d1y / l1 * hw, d1x / l1 * hw}, n2{-d2y / l2 * hw, d2x / l2 * hw};
    // Fill both sides; only the outer one shows beyond the segments.
    add_poly({at, {at.x + n1.x, at.y + n1.y}, {at.x + n2.x, at.y + n2.y}}, acc);
    // These two triangles are the whole of a bevel join, and also what remains of a mitre that is
    // given up below.
    add_poly({at, {at.x - n1.x, at.y - n1.y}, {at.x - n2.x, at.y - n2.y}}, acc);
    if (join != kPenJoinMiter)
        return;
    for (int side : {1, -1}) {
        V p1{at.x + side * n1.x, at.y + side * n1.y}, p2{at.x + side * n2.x, at.y + side * n2.y};
        // Intersection of the two offset lines.
        double den = d1x * d2y - d1y * d2x;
        // Parallel sides, straight on or doubling back, have offset lines that never meet.
        if (std::fabs(den) < 1e-9)
            continue;
        // Solves for where the offset of the first side meets that of the second. For (0,0),
        // (10,0), (10,10) and hw 2, the outer side has p1 (10,-2) and p2 (12,0), so t is 0.2 and
        // the tip is (12,-2).
        double t = ((p2.x - p1.x) * d2y - (p2.y - p1.y) * d2x) / den;
        V m{p1.x + t * d1x, p1.y + t * d1y};
        if (std::hypot(m.x - at.x, m.y - at.y) > 10 * hw) // miter limit of GDI's default, 10
            continue;
        add_poly({at, p1, m, p2}, acc);
    }
}

} // namespace

void wide_polyline(const std::vector<Point> &pts, bool closed, uint32_t width, uint32_t style,
                   const std::vector<uint32_t> &dashes, Spans &out)
{
    if (pts.empty())
        return;
    double hw = width / 2.0;
    uint32_t cap = style & kPenEndMask, join = style & kPenJoinMask;
    std::vector<V> v;
    for (const Point &p : pts)
        v.push_back(V{double(p.x), double(p.y)});
    // Repeating the first point makes the closing side an ordinary segment in the loops below.
    if (closed && v.size() > 1)
        v.push_back(v.front());
    if (v.size() == 1) {
        add_segment(v[0], v[0], hw, cap, cap, out);
        out.normalize();
        return;
    }
    if (!dashes.empty()) {
        // Dashes run along the whole polyline; each dash is a piece with caps.
        size_t di = 0;
        double left = dashes[0];
        // Kept apart from di, so a pattern with an odd count swaps its roles on each round:
        // {5,3,2} draws 5, skips 3, draws 2, then skips 5.
        bool on = true;
        // A bound on the pieces keeps a long line of tiny dashes finite;
        // far beyond any surface, the rest of the line is left out.
        constexpr size_t kMaxDashPieces = size_t(1) << 18;
        size_t pieces = 0;
        for (size_t i = 0; i + 1 < v.size() && pieces < kMaxDashPieces; ++i) {
            V a = v[i], b = v[i + 1];
            double len = std::hypot(b.x - a.x, b.y - a.y), pos = 0;
            // Gaps count as pieces too. Dashes that are all zero never advance pos, so the count
            // is what ends the loop.
            while (pos < len - 1e-9 && pieces++ < kMaxDashPieces) {
                // What is left of a dash carries over a corner: with dashes {4,2} and a side of
                // length 9, the second dash covers 6 to 9 and its last unit falls on the next
                // side. Each part gets its own caps, and no join is drawn.
                double step = std::min(left, len - pos);
                V s{a.x + (b.x - a.x) * pos / len, a.y + (b.y - a.y) * pos / len};
                V e{a.x + (b.x - a.x) * (pos + step) / len, a.y + (b.y - a.y) * (pos + step) / len};
                if (on)
                    add_segment(s, e, hw, cap, cap, out);
                pos += step;
                left -= step;
                if (left <= 1e-9) {
                    di = (di + 1) % dashes.size();
                    left = dashes[di];
                    on = !on;
                }
            }
        }
        out.normalize();
        return;
    }
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        // Only the two free ends of an open line get the pen's cap; inner ends are flat, and the
        // joins fill the corners.
        bool first = i == 0 && !closed, last = i + 2 == v.size() && !closed;
        add_segment(v[i], v[i + 1], hw, first ? cap : kPenEndFlat, last ? cap : kPenEndFlat, out);
        if (i + 2 < v.size())
            add_join(v[i], v[i + 1], v[i + 2], hw, join, out);
    }
    // The last entry repeats v[0], so the point before the seam is the one next to last. The loop
    // above joins inner points only and would leave this corner open.
    if (closed && v.size() > 2)
        add_join(v[v.size() - 2], v[0], v[1], hw, join, out);
    out.normalize();
}

std::vector<Point> flatten_bezier(const Point *pts, size_t count)
{
    std::vector<Point> out;
    if (count == 0)
        return out;
    out.push_back(pts[0]);
    constexpr int kSteps = 16; // fixed subdivision of every cubic piece
    // Pieces share end points, so each takes three more: 7 points make two cubics. Points left
    // over that do not complete a piece are ignored, and fewer than four return the first alone.
    for (size_t i = 0; i + 3 < count + 0 && i + 3 <= count - 1; i += 3) {
        double x0 = pts[i].x, y0 = pts[i].y, x1 = pts[i + 1].x, y1 = pts[i + 1].y;
        double x2 = pts[i + 2].x, y2 = pts[i + 2].y, x3 = pts[i + 3].x, y3 = pts[i + 3].y;
        for (int k = 1; k <= kSteps; ++k) {
            // The last step has t exactly 1 and u 0, so each piece ends on its own end point and
            // the next one starts there without a gap.
            double t = double(k) / kSteps, u = 1 - t;
            double x = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
            double y = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
            Point p{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
            // Neighbouring samples of a short curve often round to the same pixel; dropping
            // repeats avoids sides without length, which have no direction for a join.
            if (!(p == out.back()))
                out.push_back(p);
        }
    }
    return out;
}

} // namespace platform::gdi::detail
