/*
 * nurbs_tessellation.cpp - NURBS curve evaluation and the three sampling
 * strategies of tessellate_nurbs_curve (see nurbs_tessellation.h).
 *
 * Relies on the sampling record (options, and the device matrix of the
 * view-dependent form) its caller fills, the vector angle of
 * the matrix module and the world's random seed for the segment sort.
 * Curves are evaluated relative to their first control point, so that a
 * curve far from the origin keeps its float precision; the offset is
 * added back to every output point. Parameters are carried in double, so
 * that the stepping loops advance even on a domain whose knots are large.
 */
#include "geometry/nurbs_tessellation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/containers.h"
#include "math/world_random.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "database/geometry_words.h"
#include "tolvar.h"

namespace {

/* Parameter offsets that keep evaluation off the ends of the domain and
 * the shortest range that is sampled rather than taken as two points. */
constexpr double END_OFFSET = 0.00001;
constexpr double SHORTEST_RANGE = 0.00002;
/* Where a piece is sampled and cut: the refinement's two new parameters. */
constexpr double FIRST_CUT = 0.345;
constexpr double SECOND_CUT = 0.645;
/* View-dependent subdivision: depth per step, first output capacity and
 * the device-unit distance (|dx| + |dy| + |dz|) that is close enough. */
constexpr int32_t VIEW_DEPTH = 8;
constexpr int32_t VIEW_FIRST_CAPACITY = 256;
constexpr float SCREEN_CLOSE = 2.0f;
/* Segment sort: ranges this short go to the exchange sort; the depth at
 * which the quick sort gives up recursing. */
constexpr int32_t SHORT_RANGE = 32;
constexpr int32_t SORT_DEPTH_LIMIT = 1024;

struct nurbs_options {
    int64_t budget;
    float deviation;
    float angle;
    float length;
    bool view_dependent;
};

nurbs_options read_options(const tt_nurbs_curve *curve, const tt_nurbs_sampling &sampling)
{
    const int64_t budget = sampling.budget, continued = sampling.continued_budget;
    nurbs_options o{0, sampling.maximum_deviation, sampling.maximum_angle, sampling.maximum_length,
                    sampling.view_dependent};
    // Every factor fits in 32 bits, so the product fits in 64; the clamp
    // keeps a negative or huge budget from sizing the work.
    const int64_t spans = int64_t{curve->control_point_count} - curve->degree - 1;
    o.budget = std::clamp(spans * continued + budget, NURBS_MINIMUM_BUDGET, NURBS_MAXIMUM_BUDGET);
    return o;
}

/* ---- output ---- */

class point_output {
public:
    explicit point_output(tt_polyline *out) : out_(out) {}

    void reserve(int32_t capacity)
    {
        if (capacity > out_->point_capacity)
            grow(capacity);
    }
    void append(const float *p)
    {
        if (out_->point_count == out_->point_capacity)
            grow(out_->point_capacity > 0 ? out_->point_capacity * 2 : VIEW_FIRST_CAPACITY);
        std::memcpy(out_->points + 3 * static_cast<size_t>(out_->point_count), p, 3 * sizeof(float));
        ++out_->point_count;
    }
    const float *last() const { return out_->points + 3 * static_cast<size_t>(out_->point_count - 1); }
    bool full() const { return out_->point_count >= NURBS_MAXIMUM_VIEW_POINTS; }

private:
    void grow(int32_t capacity)
    {
        auto *points = static_cast<float *>(pool_alloc(static_cast<size_t>(capacity) * 3 * sizeof(float)));
        if (out_->points) {
            std::memcpy(points, out_->points, static_cast<size_t>(out_->point_count) * 3 * sizeof(float));
            pool_free(static_cast<size_t>(out_->point_capacity) * 3 * sizeof(float), out_->points);
        }
        out_->points = points;
        out_->point_capacity = capacity;
    }
    tt_polyline *out_;
};

/* ---- the work copy ---- */

/* Owns the shifted control points and the default knots and weights of
 * one tessellation; small curves use the static tables. */
class work_copy {
public:
    work_copy(const tt_nurbs_curve *curve) : n_(curve->control_point_count), p_(curve->degree)
    {
        std::memcpy(origin, curve->control_points, sizeof origin);
        points_ = pool_array<float>(3 * static_cast<size_t>(n_));
        for (int32_t i = 0; i < n_; ++i)
            for (int c = 0; c < 3; ++c)
                points_[3 * i + c] = curve->control_points[3 * i + c] - origin[c];
        work.degree = p_;
        work.count = n_;
        work.points = points_;
        work.rational = curve->weights != nullptr;
        const int32_t knots = p_ + n_ + 1;
        if (curve->knots) {
            work.knots = curve->knots;
        } else if (knots <= STATIC_TABLE) {
            work.knots = uniform_knots;
        } else {
            knots_ = pool_array<float>(static_cast<size_t>(knots));
            for (int32_t i = 0; i < knots; ++i)
                knots_[i] = static_cast<float>(i);
            work.knots = knots_;
        }
        if (curve->weights) {
            work.weights = curve->weights;
        } else if (n_ <= STATIC_TABLE) {
            work.weights = unit_weights;
        } else {
            weights_ = pool_array<float>(static_cast<size_t>(n_));
            std::fill(weights_, weights_ + n_, 1.0f);
            work.weights = weights_;
        }
    }
    ~work_copy()
    {
        pool_free(3 * static_cast<size_t>(n_) * sizeof(float), points_);
        if (knots_)
            pool_free(static_cast<size_t>(p_ + n_ + 1) * sizeof(float), knots_);
        if (weights_)
            pool_free(static_cast<size_t>(n_) * sizeof(float), weights_);
    }
    work_copy(const work_copy &) = delete;
    work_copy &operator=(const work_copy &) = delete;

    /* The curve point at u, in the shifted frame. */
    void at(double u, float *p) const { evaluate_nurbs_curve(&work, p, u); }

    tt_nurbs_work work{};
    float origin[3];

private:
    static constexpr int32_t STATIC_TABLE = 16;
    static constexpr float uniform_knots[STATIC_TABLE] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr float unit_weights[STATIC_TABLE] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t n_, p_;
    float *points_ = nullptr;
    float *knots_ = nullptr;
    float *weights_ = nullptr;
};

/* True when the knots never decrease (a NaN knot counts as out of order). */
bool knots_in_order(const float *knots, int32_t count)
{
    for (int32_t i = 1; i < count; ++i)
        if (!(knots[i] >= knots[i - 1]))
            return false;
    return true;
}

/* ---- view-dependent subdivision ---- */

/* A point mapped to device units by the sampling's device mapping. */
void transform_point_by_mode(const tt_nurbs_sampling *t, float *out, const float *p)
{
    if (!t || !t->device_matrix || t->mapping == NURBS_DEVICE_AS_GIVEN) {
        out[0] = p[0], out[1] = p[1], out[2] = 0.0f;
        return;
    }
    // Points are row vectors: p' = (x, y, z, 1) x M.
    const float *m = t->device_matrix;
    auto column = [&](int c) { return p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c]; };
    switch (t->mapping) {
    case NURBS_DEVICE_PLANAR:
        out[0] = p[0] * m[0] + p[1] * m[4] + m[12];
        out[1] = p[0] * m[1] + p[1] * m[5] + m[13];
        out[2] = 0.0f;
        return;
    case NURBS_DEVICE_AFFINE:
        out[0] = column(0), out[1] = column(1), out[2] = 0.0f;
        return;
    case NURBS_DEVICE_PERSPECTIVE_DEPTH:
    case NURBS_DEVICE_PERSPECTIVE: {
        const float w = column(3);
        if (w == 0.0f) {
            out[0] = out[1] = out[2] = 0.0f;
            return;
        }
        out[0] = column(0) / w, out[1] = column(1) / w;
        out[2] = t->mapping == NURBS_DEVICE_PERSPECTIVE_DEPTH ? column(2) / w : 0.0f;
        return;
    }
    default:
        out[0] = column(0), out[1] = column(1), out[2] = column(2);
        return;
    }
}

/* True when two points lie within SCREEN_CLOSE device units. */
bool screen_close_enough(const float *a, const tt_nurbs_sampling *t, const float *b)
{
    float da[3], db[3];
    transform_point_by_mode(t, da, a);
    transform_point_by_mode(t, db, b);
    return std::fabs(da[0] - db[0]) + std::fabs(da[1] - db[1]) + std::fabs(da[2] - db[2]) <= SCREEN_CLOSE;
}

struct view_context {
    const work_copy *curve;
    const tt_nurbs_sampling *sampling;
    point_output *out;
};

void add_origin(const float *origin, const float *p, float *out)
{
    for (int c = 0; c < 3; ++c)
        out[c] = p[c] + origin[c];
}

/* Appends the midpoint of [a, b] and, while the chord's midpoint and the
 * curve's lie apart on the screen, the midpoints of the halves around it. */
void subdivide_view_dependent(const view_context &v, const float *pa, const float *pb, double a, double b,
                              int32_t depth)
{
    const double m = (a + b) / 2;
    float chord[3], q[3];
    for (int c = 0; c < 3; ++c)
        chord[c] = (pa[c] + pb[c]) / 2;
    v.curve->at(m, q);
    bool close = true;
    if (depth > 0 && !v.out->full()) {
        float chord_world[3], q_world[3];
        add_origin(v.curve->origin, chord, chord_world);
        add_origin(v.curve->origin, q, q_world);
        close = screen_close_enough(chord_world, v.sampling, q_world);
    }
    if (!close)
        subdivide_view_dependent(v, pa, q, a, m, depth - 1);
    v.out->append(q);
    if (!close)
        subdivide_view_dependent(v, q, pb, m, b, depth - 1);
}

void tessellate_view_dependent(const work_copy &curve, const tt_nurbs_sampling *sampling, point_output &out,
                               double s, double e, double step, int64_t steps)
{
    out.reserve(VIEW_FIRST_CAPACITY);
    const view_context v{&curve, sampling, &out};
    float p[3], last[3];
    curve.at(s + END_OFFSET, p);
    // Parameters are counted from s, so every round advances by a whole
    // step whatever the size of s; the count bounds the loop as well.
    double t = s;
    for (int64_t i = 1;; ++i) {
        out.append(p);
        t = s + static_cast<double>(i) * step;
        if (e <= t || i > steps || out.full())
            break;
        curve.at(t, p);
        std::memcpy(last, out.last(), sizeof last);
        subdivide_view_dependent(v, last, p, t - step, t, VIEW_DEPTH);
    }
    curve.at(e, p);
    std::memcpy(last, out.last(), sizeof last);
    subdivide_view_dependent(v, last, p, t - step, e - END_OFFSET, VIEW_DEPTH);
    out.append(p);
}

/* ---- max-heap on a float key ---- */

struct heap_entry {
    float key;
    int32_t index;
};

class max_heap {
public:
    void push(float key, int32_t index)
    {
        entries_.push_back({key, index});
        size_t i = entries_.size() - 1;
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            if (!(entries_[parent].key < entries_[i].key))
                break;
            std::swap(entries_[parent], entries_[i]);
            i = parent;
        }
    }
    heap_entry pop()
    {
        heap_entry top = entries_.front();
        std::swap(entries_.front(), entries_.back());
        entries_.pop_back();
        size_t i = 0;
        for (;;) {
            size_t left = 2 * i + 1, right = left + 1, greater = left;
            if (left >= entries_.size())
                break;
            if (right < entries_.size() && entries_[right].key > entries_[left].key)
                greater = right;
            if (!(entries_[i].key < entries_[greater].key))
                break;
            std::swap(entries_[i], entries_[greater]);
            i = greater;
        }
        return top;
    }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<heap_entry> &entries() const { return entries_; }

private:
    std::vector<heap_entry> entries_;
};

/* ---- deviation mode ---- */

struct curve_segment {
    float key;                     // how far the chord strays from the curve
    double a, b;
    float pa[3], pb[3];            // the curve just inside a and b
    float first[3], second[3];     // the curve at the two cut parameters
};

curve_segment new_curve_segment(const work_copy &curve, double a, double b)
{
    curve_segment s{};
    s.a = a, s.b = b;
    curve.at(a + END_OFFSET, s.pa);
    curve.at(b - END_OFFSET, s.pb);
    curve.at(a + FIRST_CUT * (b - a), s.first);
    curve.at(a + SECOND_CUT * (b - a), s.second);
    float key = 0;
    for (int c = 0; c < 3; ++c) {
        key += std::fabs(static_cast<float>(FIRST_CUT) * s.pb[c] + static_cast<float>(1 - FIRST_CUT) * s.pa[c] -
                         s.first[c]);
        key += std::fabs(static_cast<float>(SECOND_CUT) * s.pb[c] + static_cast<float>(1 - SECOND_CUT) * s.pa[c] -
                         s.second[c]);
    }
    s.key = key;
    return s;
}

void exchange_sort_segments(std::vector<curve_segment> &v, int32_t first, int32_t last)
{
    for (int32_t i = first; i <= last; ++i)
        for (int32_t j = i + 1; j <= last; ++j)
            if (v[j].a < v[i].a)
                std::swap(v[i], v[j]);
}

void quick_sort_segments(std::vector<curve_segment> &v, int32_t first, int32_t last, int32_t depth)
{
    while (first < last) {
        if (depth <= 0) {
            report_sort_depth_limit();
            exchange_sort_segments(v, first, last);
            return;
        }
        if (last - first <= SHORT_RANGE) {
            exchange_sort_segments(v, first, last);
            return;
        }
        const uint32_t n = static_cast<uint32_t>(last - first + 1);
        int32_t picks[3];
        for (int32_t &pick : picks)
            pick = first + static_cast<int32_t>(world_random(n));
        // The median of the three draws is the pivot.
        if (v[picks[0]].a > v[picks[1]].a)
            std::swap(picks[0], picks[1]);
        if (v[picks[1]].a > v[picks[2]].a)
            std::swap(picks[1], picks[2]);
        if (v[picks[0]].a > v[picks[1]].a)
            std::swap(picks[0], picks[1]);
        const double pivot = v[picks[1]].a;
        int32_t i = first, j = last;
        while (i <= j) {
            while (v[i].a < pivot)
                ++i;
            while (v[j].a > pivot)
                --j;
            if (i <= j)
                std::swap(v[i++], v[j--]);
        }
        --depth;
        if (j - first < last - i) {
            quick_sort_segments(v, first, j, depth);
            first = i;
        } else {
            quick_sort_segments(v, i, last, depth);
            last = j;
        }
    }
}

/* Splits the segment that strays most into three until the budget is
 * used or every segment keeps within `deviation`; writes the start of
 * each segment in parameter order and the end of the last. */
void tessellate_by_deviation(const work_copy &curve, std::vector<curve_segment> segments, point_output &out,
                             int64_t budget, float deviation)
{
    max_heap heap;
    for (size_t i = 0; i < segments.size(); ++i)
        heap.push(segments[i].key, static_cast<int32_t>(i));
    while (static_cast<int64_t>(heap.size()) < budget - 2) {
        heap_entry top = heap.pop();
        if (top.key < deviation) {
            heap.push(top.key, top.index);
            break;
        }
        const curve_segment s = segments[static_cast<size_t>(top.index)];
        const double cut1 = s.a + FIRST_CUT * (s.b - s.a), cut2 = s.a + SECOND_CUT * (s.b - s.a);
        segments[static_cast<size_t>(top.index)] = new_curve_segment(curve, s.a, cut1);
        heap.push(segments[static_cast<size_t>(top.index)].key, top.index);
        segments.push_back(new_curve_segment(curve, cut1, cut2));
        heap.push(segments.back().key, static_cast<int32_t>(segments.size() - 1));
        segments.push_back(new_curve_segment(curve, cut2, s.b));
        heap.push(segments.back().key, static_cast<int32_t>(segments.size() - 1));
    }
    if (segments.empty())
        return;
    quick_sort_segments(segments, 0, static_cast<int32_t>(segments.size() - 1), SORT_DEPTH_LIMIT);
    out.reserve(static_cast<int32_t>(segments.size() + 1));
    for (const curve_segment &s : segments)
        out.append(s.pa);
    out.append(segments.back().pb);
}

/* ---- refinement by turning angle and parameter length ---- */

struct sample_node {
    double u;
    float point[3];
    int32_t next;                  // -1 at the end
};

/* The vector angle of the matrix module, called from inside another
 * routine: its routine name must not replace the caller's. */
class nested_routine {
public:
    nested_routine() { push_routine_name(); }
    ~nested_routine() { pop_routine_name(); }
    nested_routine(const nested_routine &) = delete;
    nested_routine &operator=(const nested_routine &) = delete;
};

/* The turning angle at the node after x, in degrees. */
float sample_turning_angle(const std::vector<sample_node> &nodes, int32_t x)
{
    const sample_node &a = nodes[static_cast<size_t>(x)];
    const sample_node &b = nodes[static_cast<size_t>(a.next)];
    const sample_node &c = nodes[static_cast<size_t>(b.next)];
    float d1[3], d2[3];
    for (int i = 0; i < 3; ++i) {
        d1[i] = b.point[i] - a.point[i];
        d2[i] = c.point[i] - b.point[i];
    }
    return static_cast<float>(TC_Compute_Vector_Angle(d1, d2));
}

int32_t insert_node_after(const work_copy &curve, std::vector<sample_node> &nodes, int32_t after, double u)
{
    sample_node node{};
    node.u = u;
    curve.at(u, node.point);
    node.next = nodes[static_cast<size_t>(after)].next;
    nodes.push_back(node);
    const int32_t index = static_cast<int32_t>(nodes.size() - 1);
    nodes[static_cast<size_t>(after)].next = index;
    return index;
}

float squared_distance(const float *a, const float *b)
{
    float d = 0;
    for (int c = 0; c < 3; ++c)
        d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

void tessellate_nurbs_adaptive(const work_copy &curve, point_output &out, double s, double e, int64_t budget,
                               float deviation, float angle, float length)
{
    if (e - s < SHORTEST_RANGE) {
        float p[3];
        out.reserve(2);
        curve.at(s + END_OFFSET * (e - s), p);
        out.append(p);
        curve.at(e - END_OFFSET * (e - s), p);
        out.append(p);
        return;
    }
    const double first = s + END_OFFSET, last = e - END_OFFSET;
    if (!(angle > 0) && !(length > 0 && length < 1)) {
        tessellate_by_deviation(curve, {new_curve_segment(curve, first, last)}, out, budget, deviation);
        return;
    }
    const int32_t n = curve.work.count;
    std::vector<sample_node> nodes(static_cast<size_t>(n) + 3);
    const double delta = (last - first) / (n + 2);
    for (int32_t i = 0; i < n + 3; ++i) {
        sample_node &node = nodes[static_cast<size_t>(i)];
        node.u = i == n + 2 ? last : first + delta * i;
        curve.at(node.u, node.point);
        node.next = i == n + 2 ? -1 : i + 1;
    }
    if (angle > 0) {
        nested_routine nested;
        max_heap heap;
        for (int32_t i = 0; i <= n; ++i)
            heap.push(sample_turning_angle(nodes, i), i);
        while (static_cast<int64_t>(heap.size()) < budget - 2) {
            const heap_entry top = heap.pop();
            if (top.key < angle)
                break;
            const int32_t x = top.index;
            const int32_t y = nodes[static_cast<size_t>(x)].next;
            const int32_t z = nodes[static_cast<size_t>(y)].next;
            const double xu = nodes[static_cast<size_t>(x)].u, zu = nodes[static_cast<size_t>(z)].u;
            const int32_t w = insert_node_after(curve, nodes, x, xu + FIRST_CUT * (zu - xu));
            sample_node &moved = nodes[static_cast<size_t>(y)];
            moved.u = xu + SECOND_CUT * (zu - xu);
            curve.at(moved.u, moved.point);
            heap.push(sample_turning_angle(nodes, x), x);
            heap.push(sample_turning_angle(nodes, w), w);
        }
    }
    if (length > 0 && length < 1) {
        for (int32_t i = 0; i >= 0; i = nodes[static_cast<size_t>(i)].next) {
            for (;;) {
                const int32_t next = nodes[static_cast<size_t>(i)].next;
                if (next < 0 || static_cast<int64_t>(nodes.size()) >= budget ||
                    !(nodes[static_cast<size_t>(next)].u - nodes[static_cast<size_t>(i)].u > length))
                    break;
                insert_node_after(curve, nodes, i,
                                  (nodes[static_cast<size_t>(i)].u + nodes[static_cast<size_t>(next)].u) / 2);
            }
        }
    }
    if (deviation > 0 && static_cast<int64_t>(nodes.size()) < budget) {
        const float limit = deviation * deviation;
        for (int32_t i = 0; nodes[static_cast<size_t>(i)].next >= 0; i = nodes[static_cast<size_t>(i)].next) {
            const sample_node &p1 = nodes[static_cast<size_t>(i)];
            const sample_node &p2 = nodes[static_cast<size_t>(p1.next)];
            const float apart = std::fabs(p1.point[0] - p2.point[0]) + std::fabs(p1.point[1] - p2.point[1]) +
                                std::fabs(p1.point[2] - p2.point[2]);
            if (!(apart > deviation))
                continue;
            float chord[3], mid[3];
            for (int c = 0; c < 3; ++c)
                chord[c] = (p1.point[c] + p2.point[c]) / 2;
            curve.at((p1.u + p2.u) / 2, mid);
            if (squared_distance(chord, mid) > limit) {
                // The refinement misses the curve: split by deviation from
                // the pieces it found instead.
                std::vector<curve_segment> segments;
                segments.reserve(nodes.size() - 1);
                for (int32_t k = 0; nodes[static_cast<size_t>(k)].next >= 0; k = nodes[static_cast<size_t>(k)].next)
                    segments.push_back(new_curve_segment(curve, nodes[static_cast<size_t>(k)].u,
                                                         nodes[static_cast<size_t>(nodes[static_cast<size_t>(k)].next)].u));
                tessellate_by_deviation(curve, std::move(segments), out, budget, deviation);
                return;
            }
        }
    }
    out.reserve(static_cast<int32_t>(nodes.size()));
    for (int32_t i = 0; i >= 0; i = nodes[static_cast<size_t>(i)].next)
        out.append(nodes[static_cast<size_t>(i)].point);
}

} // namespace

/* ---- evaluation ---- */

void nurbs_basis_functions(const float *knots, int32_t span, double *values, double u, int32_t degree)
{
    double left[NURBS_BASIS_LIMIT], right[NURBS_BASIS_LIMIT];
    values[0] = 1.0;
    for (int32_t j = 1; j <= degree; ++j) {
        left[j] = u - knots[span + 1 - j];
        right[j] = knots[span + j] - u;
        double saved = 0.0;
        for (int32_t r = 0; r < j; ++r) {
            const double sum = right[r + 1] + left[j - r];
            const double temp = sum != 0.0 ? values[r] / sum : 0.0;
            values[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        values[j] = saved;
    }
}

void evaluate_nurbs_curve(const tt_nurbs_work *work, float *point, double u)
{
    const int32_t n = work->count, p = work->degree;
    const float *knots = work->knots;
    // The span k with knot k <= u < knot k + 1, from p to n - 1; the end of
    // the domain (and a parameter past it) takes the last span.
    int32_t k = n - 1;
    if (u < knots[n]) {
        if (u < knots[p])
            u = knots[p];
        int32_t low = p, high = n;
        k = (low + high) / 2;
        for (int guard = 0; guard < 64 && (u < knots[k] || u >= knots[k + 1]); ++guard) {
            if (u < knots[k])
                high = k;
            else
                low = k;
            k = (low + high) / 2;
        }
    } else {
        u = knots[n];
    }
    double basis[NURBS_BASIS_LIMIT];
    nurbs_basis_functions(knots, k, basis, u, p);
    double denominator = 1.0;
    if (work->rational) {
        denominator = 0.0;
        for (int32_t i = 0; i <= p; ++i) {
            basis[i] *= work->weights[k - p + i];
            denominator += std::fabs(basis[i]);
        }
    }
    double sum[3] = {0, 0, 0};
    for (int32_t i = 0; i <= p; ++i) {
        const float *control = work->points + 3 * static_cast<size_t>(k - p + i);
        for (int c = 0; c < 3; ++c)
            sum[c] += basis[i] * control[c];
    }
    if (denominator != 1.0 && denominator != 0.0)
        for (double &c : sum)
            c /= denominator;
    for (int c = 0; c < 3; ++c)
        point[c] = static_cast<float>(sum[c]);
}

/* ---- tessellation ---- */

void tessellate_nurbs_curve_sampled(const tt_nurbs_curve *curve, const tt_nurbs_sampling *sampling,
                                    tt_polyline *out)
{
    std::memset(out, 0, sizeof *out);
    out->geometry.header.reference_count = 1;
    out->geometry.header.type = TYPE_POLYLINE;
    out->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    const int32_t n = curve->control_point_count, p = curve->degree;
    // A curve needs more control points than its degree, and a degree the
    // basis functions can carry; anything else has no polyline.
    if (p < 0 || p > NURBS_BASIS_LIMIT - 1 || n <= p || !curve->control_points)
        return;
    point_output output(out);
    if (p == 1 && curve->start < 0.00001f && curve->end > 0.99999f) {
        output.reserve(n);
        for (int32_t i = 0; i < n; ++i)
            output.append(curve->control_points + 3 * static_cast<size_t>(i));
        return;
    }
    if (curve->knots && !knots_in_order(curve->knots, p + n + 1))
        return;
    const work_copy work(curve);
    if (!sampling)
        sampling = &NURBS_DEFAULT_SAMPLING;
    const nurbs_options options = read_options(curve, *sampling);
    const double lo = work.work.knots[p], hi = work.work.knots[n];
    if (!(hi >= lo))
        return;
    const double step = (hi - lo) / (static_cast<double>(n - p) * 2);
    double s = lo, e = hi;
    if (curve->start > 0 && lo + (hi - lo) * curve->start >= lo)
        s = lo + (hi - lo) * curve->start;
    if (curve->end < 1 && lo + (hi - lo) * curve->end <= hi)
        e = lo + (hi - lo) * curve->end;
    if (e < s + SHORTEST_RANGE) {
        float point[3];
        output.reserve(2);
        work.at(std::max((e + 2 * s) / 3, s), point);
        output.append(point);
        work.at(std::min((s + 2 * e) / 3, e), point);
        output.append(point);
    } else if (options.view_dependent) {
        tessellate_view_dependent(work, sampling, output, s, e, step, int64_t{n - p} * 2 + 1);
    } else {
        tessellate_nurbs_adaptive(work, output, s, e, options.budget, options.deviation, options.angle,
                                  options.length);
    }
    for (int32_t i = 0; i < out->point_count; ++i)
        for (int c = 0; c < 3; ++c)
            out->points[3 * static_cast<size_t>(i) + c] += work.origin[c];
}

float *nurbs_curve_points(const tt_nurbs_curve *curve, int32_t *count)
{
    tt_polyline line;
    tessellate_nurbs_curve_sampled(curve, nullptr, &line);
    *count = 0;
    if (line.point_count <= 0) {
        if (line.points)
            pool_free(static_cast<size_t>(line.point_capacity) * 3 * sizeof(float), line.points);
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(line.point_count) * 3 * sizeof(float);
    auto *points = static_cast<float *>(pool_alloc(bytes));
    std::memcpy(points, line.points, bytes);
    pool_free(static_cast<size_t>(line.point_capacity) * 3 * sizeof(float), line.points);
    *count = line.point_count;
    return points;
}
