/*
 * point_transforms.cpp - the six point-transform routines, one per
 * projection mode, and the table that picks one.
 *
 * Each routine maps a whole array with the mode decided once per call.
 * The affine modes hand the arithmetic to the matrix module's array
 * routine (four points at a time where the processor and the alignment
 * allow) and then compute the outcodes; the perspective mode with depth
 * hands it to project_points_near_limited, the same batch routine. Single
 * precision throughout, with contraction off, so that the vector and the
 * scalar paths give the same bits.
 */
#include "update/point_transforms.h"

#include "math/compute_matrix.h"
#include "update/net_rendition.h"
#include "attributes/attribute_words.h"

namespace {

/* Whether the caller wants outcodes: not when every point is known inside
 * or when the view's clip test is off. */
bool wants_outcodes(const tt_transform_rendition *t)
{
    return !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED) && (t->heuristics & HEURISTIC_CLIPPING);
}

uint8_t box_code(float x, float y, const float *box)
{
    uint8_t code = 0;
    if (x < box[0])
        code |= OUTCODE_LEFT;
    else if (x > box[1])
        code |= OUTCODE_RIGHT;
    if (y < box[2])
        code |= OUTCODE_BELOW;
    else if (y > box[3])
        code |= OUTCODE_ABOVE;
    return code;
}

/* Outcodes of mapped points against the box, counting the inside ones;
 * or, without outcodes, all zero and every point counted. */
int32_t code_points(const tt_transform_rendition *t, int32_t count, const float *out, const float *box,
                    uint8_t *outcodes)
{
    if (!wants_outcodes(t)) {
        for (int32_t i = 0; i < count; ++i)
            outcodes[i] = 0;
        return count;
    }
    int32_t inside = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t const code = box_code(out[3 * i], out[3 * i + 1], box);
        outcodes[i] = code;
        inside += code == 0;
    }
    return inside;
}

void clamp_depths(const tt_transform_rendition *t, int32_t count, float *out)
{
    if (t->depth_clamp == 0)
        return;
    float const far = t->maximum_depth;
    for (int32_t i = 0; i < count; ++i) {
        float &z = out[3 * i + 2];
        if (z > far)
            z = far;
        else if (z < 0.0f)
            z = 0.0f;
    }
}

void unit_w(int32_t count, float *w)
{
    for (int32_t i = 0; i < count; ++i)
        w[i] = 1.0f;
}

int32_t point_transform_affine_depth(const tt_transform_rendition *t, int32_t count, const float *points,
                                     const float *m, const float *box, float *out, float *w, uint8_t *outcodes)
{
    transform_points_affine(count, points, m, out);
    clamp_depths(t, count, out);
    unit_w(count, w);
    return code_points(t, count, out, box, outcodes);
}

int32_t point_transform_identity(const tt_transform_rendition *t, int32_t count, const float *points,
                                 const float *, const float *box, float *out, float *w, uint8_t *outcodes)
{
    for (int32_t i = 0; i < 3 * count; ++i)
        out[i] = points[i];
    clamp_depths(t, count, out);
    unit_w(count, w);
    return code_points(t, count, out, box, outcodes);
}

int32_t point_transform_planar(const tt_transform_rendition *t, int32_t count, const float *points,
                               const float *m, const float *box, float *out, float *w, uint8_t *outcodes)
{
    for (int32_t i = 0; i < count; ++i) {
        float const x = points[3 * i], y = points[3 * i + 1];
        out[3 * i] = x * m[0] + y * m[4] + m[12];
        out[3 * i + 1] = x * m[1] + y * m[5] + m[13];
        out[3 * i + 2] = 0.0f;
    }
    unit_w(count, w);
    return code_points(t, count, out, box, outcodes);
}

int32_t point_transform_affine(const tt_transform_rendition *t, int32_t count, const float *points,
                               const float *m, const float *box, float *out, float *w, uint8_t *outcodes)
{
    transform_points_affine(count, points, m, out);
    for (int32_t i = 0; i < count; ++i)
        out[3 * i + 2] = 0.0f;
    unit_w(count, w);
    return code_points(t, count, out, box, outcodes);
}

int32_t point_transform_perspective_depth(const tt_transform_rendition *t, int32_t count, const float *points,
                                          const float *m, const float *box, float *out, float *w,
                                          uint8_t *outcodes)
{
    float const near = t->near_limit;
    transform_points_projective(count, points, m, out, w, near);
    if (!wants_outcodes(t)) {
        unit_w(count, w);
        for (int32_t i = 0; i < count; ++i)
            outcodes[i] = 0;
        return count;
    }
    int32_t inside = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t const code = w[i] <= near ? OUTCODE_BEHIND : box_code(out[3 * i], out[3 * i + 1], box);
        outcodes[i] = code;
        inside += code == 0;
    }
    return inside;
}

/* Divides by w only where w is above the near limit (at the limit itself
 * too when no outcodes are wanted, as the depth-keeping mode does): a w at
 * or near 0 would hand the drivers infinite coordinates, so such a point
 * keeps its undivided x and y and, with outcodes, is marked behind. */
int32_t point_transform_perspective(const tt_transform_rendition *t, int32_t count, const float *points,
                                    const float *m, const float *box, float *out, float *w, uint8_t *outcodes)
{
    float const near = t->near_limit;
    bool const codes = wants_outcodes(t);
    int32_t inside = 0;
    for (int32_t i = 0; i < count; ++i) {
        float const x = points[3 * i], y = points[3 * i + 1], z = points[3 * i + 2];
        float const X = x * m[0] + y * m[4] + z * m[8] + m[12];
        float const Y = x * m[1] + y * m[5] + z * m[9] + m[13];
        float const W = x * m[3] + y * m[7] + z * m[11] + m[15];
        w[i] = W;
        out[3 * i + 2] = 0.0f;
        bool const behind = codes ? W <= near : W < near;
        if (behind) {
            out[3 * i] = X;
            out[3 * i + 1] = Y;
        } else {
            out[3 * i] = X / W;
            out[3 * i + 1] = Y / W;
        }
        if (!codes) {
            outcodes[i] = 0;
            continue;
        }
        uint8_t const code = behind ? OUTCODE_BEHIND : box_code(out[3 * i], out[3 * i + 1], box);
        outcodes[i] = code;
        inside += code == 0;
    }
    return codes ? inside : count;
}

/* Indexed by the projection mode. */
constexpr tt_point_transform routines[] = {
    point_transform_affine_depth,      // PROJECTION_MODE_AFFINE_DEPTH
    point_transform_identity,          // PROJECTION_MODE_IDENTITY
    point_transform_planar,            // PROJECTION_MODE_PLANAR
    point_transform_affine,            // PROJECTION_MODE_AFFINE
    point_transform_perspective_depth, // PROJECTION_MODE_PERSPECTIVE_DEPTH
    point_transform_perspective,       // PROJECTION_MODE_PERSPECTIVE
};
static_assert(PROJECTION_MODE_AFFINE_DEPTH == 0 && PROJECTION_MODE_IDENTITY == 1 && PROJECTION_MODE_PLANAR == 2 &&
                  PROJECTION_MODE_AFFINE == 3 && PROJECTION_MODE_PERSPECTIVE_DEPTH == 4 &&
                  PROJECTION_MODE_PERSPECTIVE == 5,
              "the table is indexed by the projection mode");

} // namespace

tt_point_transform point_transform_for(int32_t mode)
{
    if (mode < 0 || mode >= static_cast<int32_t>(sizeof routines / sizeof routines[0]))
        return point_transform_affine;
    return routines[mode];
}
