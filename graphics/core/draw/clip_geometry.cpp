/*
 * clip_geometry.cpp - window and outline planes, the parametric cut of a
 * line segment and the plane-by-plane cut of a polygon (Sutherland and
 * Hodgman), carrying colours, quadruples, parameters and depth weights.
 *
 * Relies on normalize_vector of the matrix module for the edge planes.
 * Vertices live in growable parallel arrays: a cut by one plane can at
 * most double a polygon's vertex count (a crossing per edge), so the
 * output is sized from its input before each plane and nothing is ever
 * written past an array.
 */
#include "draw/clip_geometry.h"

#include <cstring>

#include "math/compute_matrix.h"

namespace {

/* A crossing value of at most this below zero counts as on the plane: the
 * vertex itself stands for the crossing. */
constexpr float on_plane_margin = -1e-9f;

/* Above this, the crossing of the near end's plane is cut from the far end
 * instead (see clip_segment_parameters). */
constexpr float reversal_threshold = 0.999f;

inline float lerp(float a, float b, float t) { return a + t * (b - a); }

} // namespace

/* ---- planes ---- */

void window_rectangle_planes(int32_t left, int32_t right, int32_t bottom, int32_t top, float *planes)
{
    const float rows[16] = {
        -1.0f, 0.0f, 0.0f, static_cast<float>(left) - 0.5f,
        1.0f,  0.0f, 0.0f, static_cast<float>(-right) - 1.0f,
        0.0f, -1.0f, 0.0f, static_cast<float>(bottom) - 0.5f,
        0.0f,  1.0f, 0.0f, static_cast<float>(-top) - 1.0f,
    };
    std::memcpy(planes, rows, sizeof rows);
}

void outline_edge_planes(int32_t count, const float *points, float *planes)
{
    for (int32_t i = 0; i < count; ++i) {
        const float *p = points + 3 * static_cast<size_t>(i);
        const float *q = points + 3 * static_cast<size_t>((i + 1) % count);
        float n[3] = {q[1] - p[1], p[0] - q[0], 0.0f};
        normalize_vector(n);
        float *plane = planes + 4 * static_cast<size_t>(i);
        plane[0] = n[0];
        plane[1] = n[1];
        plane[2] = 0.0f;
        plane[3] = -(n[0] * p[0] + n[1] * p[1]);
    }
    if (count >= 2 && planes[0] * planes[5] - planes[1] * planes[4] < 0.0f)
        for (int32_t i = 0; i < 4 * count; ++i)
            planes[i] = -planes[i];
}

/* ---- per-vertex data ---- */

void tt_clip_vertices::clear()
{
    count_ = 0;
    points_.clear();
    colors_.clear();
    first_quads_.clear();
    second_quads_.clear();
    parameters_.clear();
    weights_.clear();
}

void tt_clip_vertices::reserve(int32_t count)
{
    size_t const n = static_cast<size_t>(count);
    points_.reserve(3 * n);
    if (layout_.colors)
        colors_.reserve(n);
    if (layout_.first_quads)
        first_quads_.reserve(4 * n);
    if (layout_.second_quads)
        second_quads_.reserve(4 * n);
    if (layout_.parameter_width > 0)
        parameters_.reserve(static_cast<size_t>(layout_.parameter_width) * n);
    if (layout_.weights)
        weights_.reserve(n);
}

void tt_clip_vertices::push_input(const float *points, const uint32_t *colors, const float *first_quads,
                                  const float *second_quads, const float *parameters, float weight, int32_t index)
{
    size_t const i = static_cast<size_t>(index);
    points_.insert(points_.end(), points + 3 * i, points + 3 * i + 3);
    if (layout_.colors)
        colors_.push_back(colors ? colors[i] : 0u);
    auto quad = [i](std::vector<float> &into, const float *from) {
        if (from)
            into.insert(into.end(), from + 4 * i, from + 4 * i + 4);
        else
            into.insert(into.end(), 4, 0.0f);
    };
    if (layout_.first_quads)
        quad(first_quads_, first_quads);
    if (layout_.second_quads)
        quad(second_quads_, second_quads);
    if (layout_.parameter_width > 0) {
        size_t const w = static_cast<size_t>(layout_.parameter_width);
        if (parameters)
            parameters_.insert(parameters_.end(), parameters + w * i, parameters + w * i + w);
        else
            parameters_.insert(parameters_.end(), w, 0.0f);
    }
    if (layout_.weights)
        weights_.push_back(weight);
    ++count_;
}

void tt_clip_vertices::push_copy(const tt_clip_vertices &from, int32_t index)
{
    push_input(from.points_.data(), from.colors_.data(), from.first_quads_.data(), from.second_quads_.data(),
               from.parameters_.data(), from.layout_.weights ? from.weights_[index] : 1.0f, index);
}

void tt_clip_vertices::push_between(const tt_clip_vertices &from, int32_t i, int32_t j, float t, float parameter_t,
                                    tt_alpha_rule alpha)
{
    size_t const a = static_cast<size_t>(i), b = static_cast<size_t>(j);
    for (int k = 0; k < 3; ++k)
        points_.push_back(lerp(from.points_[3 * a + k], from.points_[3 * b + k], t));
    if (layout_.colors)
        colors_.push_back(interpolate_packed_color(from.colors_[a], from.colors_[b], t, alpha));
    if (layout_.first_quads)
        for (int k = 0; k < 4; ++k)
            first_quads_.push_back(lerp(from.first_quads_[4 * a + k], from.first_quads_[4 * b + k], t));
    if (layout_.second_quads)
        for (int k = 0; k < 4; ++k)
            second_quads_.push_back(lerp(from.second_quads_[4 * a + k], from.second_quads_[4 * b + k], t));
    if (layout_.parameter_width > 0) {
        size_t const w = static_cast<size_t>(layout_.parameter_width);
        for (size_t k = 0; k < w; ++k)
            parameters_.push_back(lerp(from.parameters_[w * a + k], from.parameters_[w * b + k], parameter_t));
    }
    if (layout_.weights)
        weights_.push_back(lerp(from.weights_[a], from.weights_[b], t));
    ++count_;
}

void tt_clip_vertices::into_strip_order(tt_clip_vertices &out) const
{
    out.clear();
    out.reserve(count_);
    int32_t low = 0, high = count_ - 1;
    for (int32_t k = 0; k < count_; ++k)
        out.push_copy(*this, (k & 1) ? high-- : low++);
}

uint32_t interpolate_packed_color(uint32_t first, uint32_t second, float t, tt_alpha_rule alpha)
{
    uint32_t out = 0;
    int const interpolated = alpha == tt_alpha_rule::interpolate ? 4 : 3;
    for (int k = 0; k < interpolated; ++k) {
        float const x = static_cast<float>((first >> (8 * k)) & 0xFF);
        float const y = static_cast<float>((second >> (8 * k)) & 0xFF);
        float v = lerp(x, y, t);
        v = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
        out |= static_cast<uint32_t>(v) << (8 * k);
    }
    if (alpha == tt_alpha_rule::from_first)
        out |= first & 0xFF000000u;
    else if (alpha == tt_alpha_rule::from_second)
        out |= second & 0xFF000000u;
    return out;
}

/* ---- line segments ---- */

tt_segment_clip clip_segment_parameters(const float *const *planes, int32_t count, const float *p0, const float *p1,
                           bool may_reverse, float &t0, float &t1)
{
    t0 = 0.0f;
    t1 = 1.0f;
    bool cut = false;
    for (int32_t k = 0; k < count; ++k) {
        const float *plane = planes[k];
        bool const out0 = outside_plane(plane, p0), out1 = outside_plane(plane, p1);
        if (out0 && out1)
            return tt_segment_clip::outside;
        if (!out0 && !out1)
            continue;
        float const f0 = plane_value(plane, p0);
        float const f1 = plane_value(plane, p1);
        // The end inside lies on the plane (within rounding): only that
        // point of the segment is kept.
        if ((out0 && f1 > 0.0f) || (out1 && f0 > 0.0f))
            return tt_segment_clip::outside;
        float const slope = plane[0] * (p1[0] - p0[0]) + plane[1] * (p1[1] - p0[1]) + plane[2] * (p1[2] - p0[2]);
        float const t = -f0 / slope;
        if (out0) {
            if (t > reversal_threshold && t != 1.0f && may_reverse)
                return tt_segment_clip::reverse;
            if (t > t0) {
                t0 = t;
                cut = true;
                if (t0 > t1)
                    return tt_segment_clip::outside;
            }
        } else if (t < t1) {
            t1 = t;
            cut = true;
            if (t1 < t0)
                return tt_segment_clip::outside;
        }
    }
    return cut ? tt_segment_clip::cut : tt_segment_clip::whole;
}

/* ---- polygons ---- */

void clip_polygon_by_plane(const tt_clip_vertices &polygon, const float *plane, bool perspective,
                          tt_clip_vertices &out)
{
    out.clear();
    int32_t const n = polygon.size();
    if (n == 0)
        return;
    out.reserve(2 * n);
    bool const correct = perspective && polygon.layout().weights && polygon.layout().parameter_width > 0;
    auto crossing = [&](int32_t from, int32_t to, float f_from, float f_to) {
        float const t = f_from / (f_from - f_to);
        float parameter_t = t;
        if (correct) {
            float const w0 = polygon.weight(from), w1 = polygon.weight(to);
            if (w0 > 0.0f && w1 > 0.0f)
                parameter_t = perspective_fraction(t, w1 / w0);
        }
        out.push_between(polygon, from, to, t, parameter_t, tt_alpha_rule::interpolate);
    };
    // A vertex on the plane (within rounding) is inside and kept; a
    // crossing is made only between a vertex outside and one clearly
    // inside, so that it lies between them.
    int32_t previous = n - 1;
    float f_previous = plane_value(plane, polygon.point(previous));
    bool previous_outside = outside_plane(plane, polygon.point(previous));
    for (int32_t i = 0; i < n; ++i) {
        float const f = plane_value(plane, polygon.point(i));
        bool const outside = outside_plane(plane, polygon.point(i));
        if (!outside) {
            if (previous_outside && f < on_plane_margin)
                crossing(previous, i, f_previous, f);
            out.push_copy(polygon, i);
        } else if (!previous_outside && f_previous < on_plane_margin) {
            crossing(previous, i, f_previous, f);
        }
        previous = i;
        f_previous = f;
        previous_outside = outside;
    }
}
