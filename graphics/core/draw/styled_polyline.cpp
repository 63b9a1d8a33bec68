/*
 * styled_polyline.cpp - the standard draw_dc_polyline: the pattern pieces
 * of each line style element walked along the points, leaving thin
 * segments, triangles (wide dashes, caps, joins) and glyph positions in
 * per-kind buffers that go to the driver once per element (see
 * styled_polyline.h; the preparation is line_pattern_spans.cpp).
 *
 * Relies on the window planes of draw/clipped_drawing, the anti-aliased
 * segments of draw/antialiased_segments and the net rendition; glyphs are
 * drawn by draw_dc_polymarker of the table in use. Pattern periods
 * outside the window (widened by twice the weight) are skipped whole, so
 * a long dashed line that leaves the window costs no geometry; buffers
 * are vectors of one call.
 *
 * While a selection records (the transform part's
 * TRANSFORM_SELECTION_RECORDING and the display's selection hit record of
 * draw/selection_record.h), the output goes to the catchers of the
 * "detailed selection" table segment by segment: the record names the
 * segment before each flush, and a hit the catchers flag is reported to
 * the selection (the hook table's selection_hit_entry), which may end the
 * element at once.
 */
#include "draw/styled_polyline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "attributes/glyph_definitions.h"
#include "attributes/line_styles.h"
#include "draw/antialiased_segments.h"
#include "draw/clipped_drawing.h"
#include "draw/line_pattern_spans.h"
#include "draw/selection_record.h"
#include "runtime/hooks.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

constexpr double DEGREES_PER_RADIAN = 57.29578;

/* Offset lines extend past a vertex by at most this many offsets. */
constexpr float OFFSET_EXTENSION_LIMIT = 5.0f;

/* Half the width of the visible range kept around a segment that lies
 * inside the margins: far more than any pattern piece needs. */
constexpr float WHOLE_SEGMENT_SLACK = 10000.0f;

/* Turns measured from float directions come out a few millionths of a
 * degree off: a turn of the cutoff angle itself still gets its mitre. */
constexpr float JOIN_CUTOFF_TOLERANCE = 1e-3f;

/* A piece ending this close to a segment's end reaches the end: a
 * flexible piece as long as the line must not leave a sliver behind. */
constexpr float END_TOLERANCE = 1e-3f;

using points = std::vector<tt_dc_point>;

struct direction {
    float x, y, z;
};

float degrees(float y, float x) { return static_cast<float>(std::atan2(y, x) * DEGREES_PER_RADIAN); }

/* The turn from direction d to direction u, in degrees: positive to the
 * left, negative to the right. */
float turn_angle(const direction &d, const direction &u)
{
    const float dot = d.x * u.x + d.y * u.y;
    float a = dot < -1.0f ? 180.0f : dot > 1.0f ? 0.0f : static_cast<float>(std::acos(dot) * DEGREES_PER_RADIAN);
    if (d.x * u.y - d.y * u.x < 0.0f)
        a = -a;
    return a;
}

/* The 2D unit direction from a to b (zero for coincident points). */
direction unit_between(const tt_dc_point &a, const tt_dc_point &b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::hypot(dx, dy);
    if (length == 0.0f)
        return {0.0f, 0.0f, 0.0f};
    return {dx / length, dy / length, (b.z - a.z) / length};
}

void push_triangle(points &out, const tt_dc_point &a, const tt_dc_point &b, const tt_dc_point &c)
{
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

/* A cap at P: round, square or triangle by `shape` (LINE_CAP_), on the
 * axis g; r = hw for a cap behind P, -hw for one ahead of it. */
void emit_cap(points &out, int32_t shape, const tt_dc_point &p, const direction &g, float r, float hw)
{
    const float nx = -g.y, ny = g.x;
    switch (shape) {
    case LINE_CAP_ROUND: {
        const int32_t n = std::max(4, static_cast<int32_t>(std::fabs(hw) / 2.0f));
        auto at = [&](int32_t k) {
            const double a = static_cast<double>(k) * M_PI / n;
            const auto c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
            return tt_dc_point{p.x - r * (g.y * c + g.x * s), p.y - r * (-g.x * c + g.y * s), p.z};
        };
        for (int32_t k = 0; k < n; ++k)
            push_triangle(out, p, at(k), at(k + 1));
        break;
    }
    case LINE_CAP_SQUARE: {
        const float far_z = p.z - r * g.z;
        const tt_dc_point left{p.x + r * nx, p.y + r * ny, p.z}, right{p.x - r * nx, p.y - r * ny, p.z};
        const tt_dc_point far_left{left.x - r * g.x, left.y - r * g.y, far_z};
        const tt_dc_point far_right{right.x - r * g.x, right.y - r * g.y, far_z};
        push_triangle(out, p, left, far_left);
        push_triangle(out, p, right, far_right);
        push_triangle(out, p, far_right, far_left);
        break;
    }
    case LINE_CAP_TRIANGLE:
        push_triangle(out, {p.x + r * nx, p.y + r * ny, p.z}, {p.x - r * g.x, p.y - r * g.y, p.z},
                      {p.x - r * nx, p.y - r * ny, p.z});
        break;
    default:
        break;
    }
}

/* The shape of a start cap code: other non-zero codes are square. */
int32_t start_cap_shape(uint32_t modifier)
{
    const auto code = static_cast<int32_t>(modifier & LINE_MODIFIER_START_CAP);
    if (code == 0 || code == LINE_CAP_ROUND || code == LINE_CAP_TRIANGLE)
        return code;
    return LINE_CAP_SQUARE;
}

/* The shape of the end cap: the start cap's code when none is given;
 * codes other than the three shapes draw none. */
int32_t end_cap_shape(uint32_t modifier)
{
    auto code = static_cast<int32_t>((modifier & LINE_MODIFIER_END_CAP) >> 4);
    if (code == 0)
        code = static_cast<int32_t>(modifier & LINE_MODIFIER_START_CAP);
    return code == LINE_CAP_ROUND || code == LINE_CAP_SQUARE || code == LINE_CAP_TRIANGLE ? code : 0;
}

int32_t dash_cap_shape(uint32_t modifier) { return static_cast<int32_t>((modifier & LINE_MODIFIER_DASH_CAP) >> 12); }

bool contrast_kind(int32_t kind) { return kind == PIECE_THIN_CONTRAST || kind == PIECE_WIDE_CONTRAST; }
bool line_kind(int32_t kind) { return kind != PIECE_BLANK && kind != PIECE_GLYPH; }

/* The walk of one element along one polyline. */
class element_walk {
public:
    element_walk(tt_styled_call &call, tt_element_plan &plan, int32_t count, const tt_dc_point *pts,
                 const tt_plane_node *window)
        : call_(call), plan_(plan), count_(count), pts_(pts), window_(window), hw_(plan.half_width)
    {
    }

    void run();

private:
    /* Output buffers by kind. */
    points thin_, thin_contrast_, triangles_, contrast_triangles_, wide_, wide_contrast_;

    tt_styled_call &call_;
    tt_element_plan &plan_;
    int32_t count_;
    const tt_dc_point *pts_;
    const tt_plane_node *window_;
    float hw_;

    // Segment state.
    tt_dc_point s_{}, e_{};
    direction d_{};
    float length_ = 0.0f;
    float lo_ = 0.0f, hi_ = 0.0f;
    tt_dc_point a_{};      // the current point
    float phase_ = 0.0f;   // where the current piece ends (on entry to a segment: where it starts)
    size_t current_ = 0;
    bool continued_ = false;  // the current piece runs on from the previous segment
    bool started_ = false;    // the first line piece of the element has been met
    bool first_segment_ = true;

    const tt_pattern_piece &piece() const { return plan_.pieces[current_]; }
    float advance_of(const tt_pattern_piece &p) const { return p.kind == PIECE_GLYPH ? 0.0f : p.length; }
    void take_next()
    {
        current_ = (current_ + 1) % plan_.pieces.size();
        continued_ = false;
    }
    float period() const
    {
        float sum = 0.0f;
        for (const tt_pattern_piece &p : plan_.pieces)
            sum += advance_of(p);
        return sum;
    }

    bool in_margins(const tt_dc_point &p) const
    {
        return p.x >= plan_.margins[0] && p.x <= plan_.margins[1] && p.y >= plan_.margins[2] &&
               p.y <= plan_.margins[3];
    }
    bool overlaps_margins(const tt_dc_point &p, float s) const
    {
        return p.y - s < plan_.margins[3] && plan_.margins[2] < p.y + s && p.x - s < plan_.margins[1] &&
               plan_.margins[0] < p.x + s;
    }
    void add_glyph(tt_pattern_piece &glyph, const tt_dc_point &p, float angle)
    {
        if (!overlaps_margins(p, glyph.length))
            return;
        glyph.positions.push_back(p);
        glyph.angles.push_back(angle);
    }
    float glyph_angle(const tt_pattern_piece &glyph, float along) const
    {
        return (glyph.flags & LINE_RECORD_FIXED) ? glyph.rotation : along + glyph.rotation;
    }
    tt_dc_point offset_point(const tt_dc_point &p, const direction &d) const
    {
        if (!plan_.has_offset)
            return p;
        return {p.x + plan_.offset * d.y, p.y - plan_.offset * d.x, p.z};
    }

    bool end_glyphs(int32_t &first, int32_t &last, float &t_start, float &t_end);
    void visible_range();
    void start_cap_if_first(const tt_pattern_piece &p, float end);
    void emit(const tt_pattern_piece &p, const tt_dc_point &a, const tt_dc_point &q, bool backward_cap,
              bool forward_cap);
    void join(const direction &u, int32_t kind);
    void flush();
    bool flush_recorded(int32_t segment);
    void draw_glyphs(tt_pattern_piece &glyph);
    tt_net_rendition *wide_rendition(bool contrast);
};

/* The start and end glyphs, and the shortening of the line that inset
 * and inline ones ask for. False when nothing of the line is left. */
bool element_walk::end_glyphs(int32_t &first, int32_t &last, float &t_start, float &t_end)
{
    if (plan_.has_start) {
        tt_pattern_piece &g = plan_.start;
        const float s = g.length;
        const tt_dc_point &p0 = pts_[0];
        const float segment = std::hypot(pts_[1].x - p0.x, pts_[1].y - p0.y);
        // An arrow cannot point along a segment without length.
        if (!(segment < 1.0f && g.rotation == 90.0f)) {
            const direction d = unit_between(p0, pts_[1]);
            add_glyph(g, offset_point(p0, d), glyph_angle(g, degrees(d.y, d.x)));
            if (g.flags & LINE_RECORD_INSET)
                plan_.start_phase -= s;
            if (g.flags & (LINE_RECORD_INSET | LINE_RECORD_INLINE)) {
                int32_t k = 1;
                while (k < count_ && std::hypot(pts_[k].x - p0.x, pts_[k].y - p0.y) < s)
                    ++k;
                if (k >= count_)
                    return false;
                const float ex = pts_[k].x - pts_[k - 1].x, ey = pts_[k].y - pts_[k - 1].y;
                const float vx = p0.x - pts_[k - 1].x, vy = p0.y - pts_[k - 1].y;
                const float e2 = ex * ex + ey * ey, c = ex * vy - ey * vx, g2 = ex * vx + ey * vy;
                first = k - 1;
                t_start = e2 > 0.0f ? (std::sqrt(std::max(s * s * e2 - c * c, 0.0f)) + g2) / e2 : 0.0f;
            }
        }
    }
    if (plan_.has_end) {
        tt_pattern_piece &g = plan_.end;
        const float s = g.length;
        const tt_dc_point &pn = pts_[count_ - 1];
        const tt_dc_point &before = pts_[count_ - 2];
        const float segment = std::hypot(pn.x - before.x, pn.y - before.y);
        if (!(segment < 1.0f && g.rotation == 270.0f)) {
            const direction d = unit_between(before, pn);
            add_glyph(g, offset_point(pn, d), glyph_angle(g, degrees(d.y, d.x)));
            if (g.flags & (LINE_RECORD_INSET | LINE_RECORD_INLINE)) {
                int32_t k = count_ - 2;
                while (k >= 0 && std::hypot(pts_[k].x - pn.x, pts_[k].y - pn.y) < s)
                    --k;
                if (k < 0)
                    return false;
                const float ex = pts_[k].x - pts_[k + 1].x, ey = pts_[k].y - pts_[k + 1].y;
                const float vx = pn.x - pts_[k + 1].x, vy = pn.y - pts_[k + 1].y;
                const float e2 = ex * ex + ey * ey, c = ex * vy - ey * vx, g2 = ex * vx + ey * vy;
                last = k + 1;
                t_end = e2 > 0.0f ? (std::sqrt(std::max(s * s * e2 - c * c, 0.0f)) + g2) / e2 : 0.0f;
            }
        }
    }
    return first < last;
}

/* The part of the segment worth walking: everything when both ends lie
 * inside the margins, else the part inside the window planes widened by a
 * pattern period on each side. */
void element_walk::visible_range()
{
    if (in_margins(s_) && in_margins(e_)) {
        lo_ = -WHOLE_SEGMENT_SLACK;
        hi_ = length_ + WHOLE_SEGMENT_SLACK;
        return;
    }
    float tmin = 0.0f, tmax = 1.0f;
    for (const tt_plane_node *node = window_; node; node = node->next) {
        const float *f = node->plane;
        const float fs = f[0] * s_.x + f[1] * s_.y + f[2] * s_.z + f[3];
        const float fe = f[0] * e_.x + f[1] * e_.y + f[2] * e_.z + f[3];
        if (fs <= 0.0f && fe > 0.0f) {
            tmax = std::min(tmax, fs / (fs - fe));
        } else if (fs > 0.0f && fe > 0.0f) {
            tmin = 1.0f;
            tmax = 0.0f;
        } else if (fs > 0.0f && fe <= 0.0f) {
            tmin = std::max(tmin, fs / (fs - fe));
        }
    }
    // A period on either side of the visible part: a piece is passed over
    // by where it ends, so the last piece the window shows ends up to a
    // period past the exit.
    const float p = period();
    lo_ = std::max(0.0f, length_ * tmin - p);
    hi_ = length_ * tmax + p;
}

/* The line's start cap, before the first line piece of the element. */
void element_walk::start_cap_if_first(const tt_pattern_piece &p, float end)
{
    if (started_ || p.kind == PIECE_GLYPH)
        return;
    started_ = true;
    const int32_t shape = start_cap_shape(call_.modifier);
    if (plan_.weight > 1 && !plan_.closed && p.kind != PIECE_BLANK && end >= lo_ && shape != 0 &&
        !(call_.line_flags & LINE_DRAW_NO_START) && first_segment_)
        emit_cap(contrast_kind(p.kind) ? contrast_triangles_ : triangles_, shape, s_, d_, hw_, hw_);
}

/* A piece from a to q by its kind, with its dash caps. */
void element_walk::emit(const tt_pattern_piece &p, const tt_dc_point &a, const tt_dc_point &q, bool backward_cap,
                        bool forward_cap)
{
    switch (p.kind) {
    case PIECE_THIN_DASH:
        thin_.push_back(a);
        thin_.push_back(q);
        return;
    case PIECE_THIN_CONTRAST:
        thin_contrast_.push_back(a);
        thin_contrast_.push_back(q);
        return;
    case PIECE_WIDE_DASH:
    case PIECE_WIDE_CONTRAST:
        break;
    default:
        return;
    }
    const bool contrast = p.kind == PIECE_WIDE_CONTRAST;
    points &tris = contrast ? contrast_triangles_ : triangles_;
    const float rx = hw_ * d_.y, ry = -hw_ * d_.x;  // hw along the right normal
    if (p.length == 1.0f) {
        // A one-pixel dash of a wide line: a thin stroke across it.
        points &thin = contrast ? thin_contrast_ : thin_;
        thin.push_back({a.x + rx, a.y + ry, a.z});
        thin.push_back({a.x - rx, a.y - ry, a.z});
    } else if (plan_.driver_wide) {
        points &wide = contrast ? wide_contrast_ : wide_;
        wide.push_back(a);
        wide.push_back(q);
    } else {
        const tt_dc_point a_left{a.x - rx, a.y - ry, a.z}, q_left{q.x - rx, q.y - ry, q.z};
        const tt_dc_point a_right{a.x + rx, a.y + ry, a.z}, q_right{q.x + rx, q.y + ry, q.z};
        push_triangle(tris, a, a_left, q);
        push_triangle(tris, a_left, q_left, q);
        push_triangle(tris, a, q, q_right);
        push_triangle(tris, a, q_right, a_right);
    }
    if (const int32_t shape = dash_cap_shape(call_.modifier)) {
        if (backward_cap)
            emit_cap(tris, shape, a, d_, hw_, hw_);
        if (forward_cap)
            emit_cap(tris, shape, q, d_, -hw_, hw_);
    }
}

/* The join at the segment's end toward the direction u. */
void element_walk::join(const direction &u, int32_t kind)
{
    const float a = turn_angle(d_, u);
    if (a == 0.0f)
        return;
    points &tris = contrast_kind(kind) ? contrast_triangles_ : triangles_;
    const uint32_t code = call_.modifier & LINE_MODIFIER_JOIN;
    if (code == 0 || code == LINE_JOIN_BEVEL) {
        const float s = a >= 0.0f ? 1.0f : -1.0f;
        const tt_dc_point from{e_.x + s * hw_ * d_.y, e_.y - s * hw_ * d_.x, e_.z};
        const tt_dc_point to{e_.x + s * hw_ * u.y, e_.y - s * hw_ * u.x, e_.z};
        if (code == 0 && std::fabs(a) <= call_.join_cutoff + JOIN_CUTOFF_TOLERANCE) {
            const auto reach = static_cast<float>(hw_ * std::fabs(std::tan(a / 2.0 / DEGREES_PER_RADIAN)));
            const tt_dc_point tip{from.x + reach * d_.x, from.y + reach * d_.y, e_.z};
            push_triangle(tris, e_, from, tip);
            push_triangle(tris, e_, tip, to);
        } else {
            push_triangle(tris, e_, from, to);
        }
    } else if (code == LINE_JOIN_ROUND) {
        direction b{u.x - d_.x, u.y - d_.y, 0.0f};
        const float squared = b.x * b.x + b.y * b.y;
        if (squared > 0.00001f) {
            const float length = std::sqrt(squared);
            b = {b.x / length, b.y / length, 0.0f};
            emit_cap(tris, LINE_CAP_ROUND, e_, b, hw_, hw_);
        }
    }
}

void element_walk::run()
{
    const bool segmented = plan_.flags & LINE_STYLE_SEGMENTED;
    if (!segmented) {
        float total = 0.0f;
        for (int32_t i = 0; i + 1 < count_; ++i)
            total += std::hypot(pts_[i + 1].x - pts_[i].x, pts_[i + 1].y - pts_[i].y);
        fit_pattern(plan_, total);
    }
    // After the fit, which sets the starting phase, so that an inset start
    // glyph moves the pattern on by its half size.
    int32_t first = 0, last = count_ - 1;
    float t_start = 0.0f, t_end = 0.0f;
    if (!end_glyphs(first, last, t_start, t_end)) {
        if (call_.recording)
            flush_recorded(count_ - 2);
        else
            flush();
        return;
    }
    phase_ = plan_.start_phase;
    current_ = 0;
    float carried = 0.0f;  // the offset line's extension past the previous vertex
    for (int32_t i = first; i < last; ++i) {
        const bool has_next = i + 1 < last;
        tt_dc_point s = pts_[i], e = pts_[i + 1];
        const float ex = e.x - s.x, ey = e.y - s.y, ez = e.z - s.z;
        if (i == first && t_start != 0.0f)
            s = {s.x + t_start * ex, s.y + t_start * ey, s.z + t_start * ez};
        if (i == last - 1 && t_end != 0.0f)
            e = {e.x - t_end * ex, e.y - t_end * ey, e.z - t_end * ez};
        float dx = e.x - s.x, dy = e.y - s.y, dz = e.z - s.z;
        float length = std::hypot(dx, dy);
        if (length > 0.0f) {
            dx /= length;
            dy /= length;
            dz /= length;
        }
        d_ = {dx, dy, dz};
        const direction u = has_next ? unit_between(pts_[i + 1], pts_[i + 2])
                                     : (plan_.closed ? unit_between(pts_[0], pts_[1]) : direction{});
        if (plan_.has_offset) {
            const float off = plan_.offset;
            s = {s.x - carried * dx + dy * off, s.y - carried * dy - dx * off, s.z - carried * dz};
            length += carried;
            float extension = 0.0f;
            if (has_next) {
                const float a = turn_angle(d_, u);
                extension = static_cast<float>(off * std::tan(a / 2.0 / DEGREES_PER_RADIAN));
                extension = std::min(extension, OFFSET_EXTENSION_LIMIT * std::fabs(off));
            }
            e = {e.x + extension * dx + dy * off, e.y + extension * dy - dx * off, e.z + extension * dz};
            length += extension;
            carried = extension;
        }
        s_ = s;
        e_ = e;
        length_ = length;
        if (plan_.has_middle && has_next && length > 0.0f)
            add_glyph(plan_.middle, e_, glyph_angle(plan_.middle, degrees(d_.y + u.y, d_.x + u.x)));
        if (segmented) {
            restore_piece_lengths(plan_);
            plan_.start_phase = 0.0f;
            fit_pattern(plan_, std::hypot(ex, ey));
            phase_ = plan_.start_phase;
            current_ = 0;
            continued_ = false;
        }
        visible_range();
        a_ = s_;
        const float p = period();
        for (;;) {
            tt_pattern_piece &cur = plan_.pieces[current_];
            const float before = phase_;
            phase_ += advance_of(cur);
            if (advance_of(cur) > 0.0f && phase_ == before) {
                // Coordinates so large that a piece no longer moves the
                // phase: the piece runs to the segment's end.
                phase_ = std::max(phase_, length_);
                break;
            }
            if (phase_ < 0.0f) {
                take_next();
                continue;
            }
            if (cur.kind == PIECE_GLYPH) {
                add_glyph(cur, a_, glyph_angle(cur, degrees(d_.y, d_.x)));
                take_next();
                continue;
            }
            if (phase_ >= length_ - END_TOLERANCE)
                break;
            if (phase_ == 0.0f) {
                take_next();
                continue;
            }
            if (phase_ < lo_ || phase_ > hi_) {
                const float whole = phase_ < lo_ ? std::trunc((lo_ - phase_) / p) : std::trunc((length_ - phase_) / p);
                phase_ += whole * p;
                a_ = {s_.x + phase_ * d_.x, s_.y + phase_ * d_.y, s_.z + phase_ * d_.z};
                take_next();
                continue;
            }
            const tt_dc_point q{s_.x + phase_ * d_.x, s_.y + phase_ * d_.y, s_.z + phase_ * d_.z};
            start_cap_if_first(cur, phase_);
            emit(cur, a_, q, !continued_, true);
            a_ = q;
            take_next();
        }
        // The current piece reaches past the segment's end.
        const tt_pattern_piece &cur = piece();
        start_cap_if_first(cur, phase_);
        if (length_ > 0.0f && length_ <= hi_)
            emit(cur, a_, e_, !continued_, has_next);
        if (i == last - 1 && plan_.weight > 1 && !plan_.closed && line_kind(cur.kind) &&
            !(call_.line_flags & LINE_DRAW_NO_END)) {
            if (const int32_t shape = end_cap_shape(call_.modifier))
                emit_cap(contrast_kind(cur.kind) ? contrast_triangles_ : triangles_, shape, e_, d_, -hw_, hw_);
        }
        if (plan_.weight > 1 && length_ > 0.0f && (has_next || (plan_.closed && i == last - 1)) &&
            line_kind(cur.kind))
            join(u, cur.kind);
        // The piece runs on: its start in the next segment's terms.
        phase_ -= advance_of(cur) + length_;
        while (phase_ > 0.0f) {
            current_ = (current_ + plan_.pieces.size() - 1) % plan_.pieces.size();
            phase_ -= advance_of(piece());
        }
        continued_ = true;
        first_segment_ = false;
        started_ = true;
        // Recording a selection, each segment goes out on its own, so
        // that a hit names the segment it was drawn for.
        if (call_.recording && flush_recorded(i))
            return;
    }
    flush();
}

/* The flush of a segment's output while a selection records: the hit
 * record names the segment and its hit flag is cleared; a catcher that
 * hits sets the flag again, and the hit is reported. True when the
 * element ends here (the selection stops at its first hit). */
bool element_walk::flush_recorded(int32_t segment)
{
    tt_selection_detail *record = call_.recording;
    const int32_t index = call_.first_index + segment;
    record->sub_item = index;
    record->hit = 0;
    flush();
    if (!record->hit)
        return false;
    const tt_selection_hit_entry_recorder report = core_hooks.selection_hit_entry;
    return report && report(call_.rendition, record, index);
}

/* The rendition of wide segments a driver draws itself: the main or
 * contrast clone with a line part of weight w in pixels and no modifiers,
 * made again when the weight changes. */
tt_net_rendition *element_walk::wide_rendition(bool contrast)
{
    tt_net_rendition *&slot = contrast ? call_.wide_contrast : call_.wide_main;
    if (call_.wide_weight != plan_.weight) {
        free_net_rendition(call_.wide_main);
        free_net_rendition(call_.wide_contrast);
        call_.wide_main = call_.wide_contrast = nullptr;
        call_.wide_weight = plan_.weight;
    }
    if (!slot) {
        tt_net_rendition *r = clone_net_rendition(contrast ? call_.contrast : call_.main);
        r = modify_line_rendition(r);
        r->line->pixel_weight = plan_.weight;
        r->line->draw_flags |= LINE_DRAW_WEIGHT_IN_PIXELS;
        r->line->pattern = 0;
        slot = r;
    }
    return slot;
}

void element_walk::draw_glyphs(tt_pattern_piece &glyph)
{
    if (glyph.positions.empty())
        return;
    tt_net_rendition *r = clone_net_rendition(call_.main);
    r = modify_marker_rendition(r);
    tt_marker_rendition *marker = r->marker;
    if (glyph.glyph != marker->glyph) {
        retain_glyph_definition(glyph.glyph);
        release_glyph_definition(marker->glyph);
        marker->glyph = glyph.glyph;
    }
    marker->color = call_.rendition->line->color;
    marker->contrast_color = call_.rendition->line->contrast_color;
    marker->half_height = glyph.length;
    marker->half_width = glyph.length * call_.pixel_aspect;
    r->display->actions->draw_dc_polymarker(r, static_cast<int32_t>(glyph.positions.size()), glyph.positions.data(),
                                            glyph.angles.data(), nullptr);
    free_net_rendition(r);
    glyph.positions.clear();
    glyph.angles.clear();
}

void element_walk::flush()
{
    const tt_driver_actions *table = call_.main->display->actions;
    auto segments = [](const points &p) { return static_cast<int32_t>(p.size() / 2); };
    if (!triangles_.empty())
        table->draw_dc_polytriangle(call_.main, -static_cast<int32_t>(triangles_.size()), triangles_.data());
    if (!contrast_triangles_.empty() && call_.contrast)
        table->draw_dc_polytriangle(call_.contrast, -static_cast<int32_t>(contrast_triangles_.size()),
                                    contrast_triangles_.data());
    if (!thin_.empty()) {
        if (plan_.weight == 1 && call_.antialiased_lines &&
            (!call_.driver_antialiases || action_is_absent(table->draw_dc_polyline)))
            draw_dc_antialiased_segments(call_.main, segments(thin_), thin_.data());
        else
            table->draw_dc_polyline(call_.main, -static_cast<int32_t>(thin_.size()), thin_.data());
    }
    if (!thin_contrast_.empty() && call_.contrast) {
        if (!call_.driver_antialiases && call_.antialiased_lines)
            draw_dc_antialiased_segments(call_.contrast, segments(thin_contrast_), thin_contrast_.data());
        else
            table->draw_dc_polyline(call_.contrast, -static_cast<int32_t>(thin_contrast_.size()),
                                    thin_contrast_.data());
    }
    if (!wide_.empty())
        table->draw_dc_polyline(wide_rendition(false), -static_cast<int32_t>(wide_.size()), wide_.data());
    if (!wide_contrast_.empty() && call_.contrast)
        table->draw_dc_polyline(wide_rendition(true), -static_cast<int32_t>(wide_contrast_.size()),
                                wide_contrast_.data());
    for (tt_pattern_piece &p : plan_.pieces)
        if (p.kind == PIECE_GLYPH)
            draw_glyphs(p);
    draw_glyphs(plan_.end);
    draw_glyphs(plan_.middle);
    draw_glyphs(plan_.start);
    // What went out is not sent again by a later flush of the element.
    for (points *buffer : {&thin_, &thin_contrast_, &triangles_, &contrast_triangles_, &wide_, &wide_contrast_})
        buffer->clear();
}

/* Every element of the style along one polyline (or one pair). */
void draw_elements(tt_styled_call &call, int32_t count, const tt_dc_point *pts, const tt_plane_node *window)
{
    const tt_line_style_element *e = call.style ? call.style->elements : nullptr;
    do {
        tt_element_plan plan;
        if (plan_element(call, e, count, pts, plan))
            element_walk(call, plan, count, pts, window).run();
        e = e ? e->next : nullptr;
    } while (e);
}

} // namespace

void default_draw_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (!points || (count > 0 && count < 2) || (count <= 0 && count > -2))
        return;
    const int32_t n = count > 0 ? count : -count / 2 * 2;
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
            return;
    tt_styled_call call;
    if (!prepare_styled_call(call, rendition))
        return;
    // The hit record's segment index is the caller's again afterwards.
    const int32_t recorded_item = call.recording ? call.recording->sub_item : -1;
    const int32_t *window = call.main->transform->pixel_rectangle;
    tt_plane_node *planes = window_clip_planes(window[0], window[1], window[2], window[3]);
    if (count > 0) {
        draw_elements(call, count, points, planes);
    } else {
        for (int32_t pair = 0; pair < -count / 2; ++pair) {
            call.first_index = pair;
            draw_elements(call, 2, points + 2 * pair, planes);
            if (call.recording && call.recording->candidate_budget < 0 && call.recording->best_vertex >= 0)
                break;
        }
    }
    if (call.recording)
        call.recording->sub_item = recorded_item;
    free_clip_plane_nodes(planes);
    release_styled_call(call);
}

namespace {

/* The standard action of draw_dc_polyline. */
struct styled_polyline_registration {
    styled_polyline_registration()
    {
        set_standard_action(&tt_driver_actions::draw_dc_polyline, &default_draw_dc_polyline);
    }
} const styled_polyline_registration_instance;

} // namespace
