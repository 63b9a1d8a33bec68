/*
 * matrix_records.cpp - matrix-record products and compositions, the
 * window-to-device mapping, rotations about an axis, box and point tests
 * against cutting-plane sets and the planes of planar items.
 *
 * Relies on compute_matrix for the adjoint and the normalisations and on
 * the geometry records for the planes of polygons, circles and ellipses.
 * Every sum is formed in double and stored single, which keeps the exact
 * cases exact (a halved matrix, a composed scale) whatever the compiler
 * contracts.
 */
#include "math/matrix_records.h"

#include <cmath>
#include <cstring>

#include "database/encodings.h"
#include "database/geometry_records.h"
#include "runtime/object.h"

namespace {

// Works on 4 x 4 row-order float matrices and on plane equations held as four floats. The products
// build each result in a local buffer before storing it, and composition adds the flags, scale
// factor and inverse state that tell later readers how far to trust the elements. The box and
// point tests share one pattern: an outer loop over plane sets and an inner loop that stops at the
// first deciding plane. Carrying an item's plane through a matrix depends on that inverse state,
// so code that rewrites a record's elements has to clear it.
constexpr float degrees_to_radians = 0.017453292f;

/* The corner values of a box against one plane, as the two box tests read
 * them: v is the negated value at the first corner, aw and bh the steps to
 * the other corners. */
struct box_steps {
    double v, aw, bh;
};

// The first corner is (x, y - (h - 1)), whose plane value is -v; the others are -v + aw, -v + bh
// and -v + aw + bh. A corner is therefore cut exactly when its step exceeds v. With plane (1, 0,
// 0, -5), x = 2 and w = 3, v is 3 and aw is 2, so the right corner at x = 4 has value -1 and is
// kept.
box_steps steps_of(const float *plane, float x, float y, float z, int32_t w, int32_t h)
{
    double const a = plane[0], b = plane[1], c = plane[2], d = plane[3];
    box_steps s;
    s.v = -(a * x + b * (static_cast<double>(y) - (h - 1)) + c * z + d);
    s.aw = a * (w - 1);
    s.bh = b * (h - 1);
    return s;
}

double dot3(const float *a, const float *b)
{
    return static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] + static_cast<double>(a[2]) * b[2];
}

} // namespace

/* ---- small geometric tests ---- */

int32_t plane_set_keeps_box(int32_t set_count, const tt_plane_set *sets, float x, float y, float z, int32_t w,
                            int32_t h)
{
    for (int32_t s = 0; s < set_count; ++s) {
        bool kept = true;
        for (int32_t p = 0; p < sets[s].count && kept; ++p) {
            const box_steps k = steps_of(sets[s].planes + 4 * p, x, y, z, w, h);
            // Passed over only when every comparison holds; not-a-number fails them.
            kept = k.v >= 0.0 && k.aw <= k.v && k.bh <= k.v && k.aw + k.bh <= k.v;
        }
        // A set without planes keeps every box, while having no sets at all falls through to 0.
        if (kept)
            return -1;
    }
    return 0;
}

int32_t plane_sets_cut_box(int32_t set_count, const tt_plane_set *sets, float x, float y, float z, int32_t w,
                           int32_t h)
{
    // Without this test an empty list would skip the loop and report the box as cut.
    if (set_count <= 0)
        return 0;
    for (int32_t s = 0; s < set_count; ++s) {
        bool cut = false;
        for (int32_t p = 0; p < sets[s].count && !cut; ++p) {
            const box_steps k = steps_of(sets[s].planes + 4 * p, x, y, z, w, h);
            // One plane must cut all four corners by itself. A box removed only by several planes
            // together gives 0, as does a corner lying exactly on the plane or a value that is not
            // a number.
            cut = k.v < 0.0 && k.aw > k.v && k.bh > k.v && k.aw + k.bh > k.v;
        }
        if (!cut)
            return 0;
    }
    return -1;
}

void normalize_matrix_axes(tt_matrix *matrix)
{
    if (!matrix || matrix->scale == 0.0f)
        return;
    for (int row = 0; row < 3; ++row) {
        float *r = matrix->elements + 4 * row;
        double const length = std::sqrt(dot3(r, r));
        // A zero row has no direction to rescale, and dividing by its length would spread
        // infinities or not-a-number.
        if (length == 0.0)
            continue;
        // A row (3, 0, 4) with scale 10 has length 5, so the factor is 2 and the row becomes (6,
        // 0, 8). The fourth element of the row is left alone.
        double const factor = matrix->scale / length;
        for (int k = 0; k < 3; ++k)
            r[k] = static_cast<float>(r[k] * factor);
    }
}

float distance_squared(const float *a, const float *b)
{
    double const dx = static_cast<double>(b[0]) - a[0];
    double const dy = static_cast<double>(b[1]) - a[1];
    double const dz = static_cast<double>(b[2]) - a[2];
    return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

/* ---- products ---- */

void multiply_matrices(const float *a, float *r, const float *b)
{
    float out[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += static_cast<double>(b[4 * i + k]) * a[4 * k + j];
            out[4 * i + j] = static_cast<float>(sum);
        }
    // Storing only after all sums are done lets compose_matrix_records pass a result that is also
    // an operand.
    std::memcpy(r, out, sizeof out);
}

void multiply_affine_matrices(const float *a, float *r, const float *b)
{
    float out[16];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += static_cast<double>(b[4 * i + k]) * a[4 * k + j];
            out[4 * i + j] = static_cast<float>(sum);
        }
    for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        // The fourth term brings in a's own translation: moving by 1 in x, then scaling by 2 and
        // moving by 5, gives 1 * 2 + 1 * 5 = 7.
        for (int k = 0; k < 4; ++k)
            sum += static_cast<double>(b[12 + k]) * a[4 * k + j];
        out[12 + j] = static_cast<float>(sum);
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
    std::memcpy(r, out, sizeof out);
}

void compose_matrix_records(const tt_matrix *a, tt_matrix *r, const tt_matrix *b)
{
    // Flags of 0 stand for the identity, whatever the elements hold. b is tested first, so two
    // such records yield a copy of a.
    const tt_matrix *copied = b->flags == 0 ? a : a->flags == 0 ? b : nullptr;
    if (copied) {
        if (copied == r)
            return;
        // The count belongs to the holders of r, not to its contents, so it is saved across the
        // copy and put back.
        int32_t const count = r->reference_count;
        copy_matrix_record(r, copied);
        r->reference_count = count;
        return;
    }
    uint16_t const flags = static_cast<uint16_t>(a->flags | b->flags);
    float const scale = a->scale * b->scale;
    if (flags & MATRIX_PERSPECTIVE)
        multiply_matrices(a->elements, r->elements, b->elements);
    else
        multiply_affine_matrices(a->elements, r->elements, b->elements);
    // An inverse completed for the old elements would otherwise be taken as valid by
    // transform_item_plane.
    r->inverse_state = 0;
    r->flags = flags;
    r->scale = scale;
    // Must follow the scale assignment, because the rows are rescaled to the stored value: factors
    // 2 and 3 give axis rows of length 6.
    normalize_matrix_axes(r);
}

void scale_translate_matrix(const tt_matrix *s, tt_matrix *r, float sx, float sy, float sz, float tx, float ty,
                            float tz)
{
    float out[16];
    for (int i = 0; i < 4; ++i) {
        const float *row = s->elements + 4 * i;
        double const w = row[3];
        // Weighting the offset by w makes it come out whole after the division by w. With x = 4, w
        // = 2, scale 10 and offset 5 the sum is 50, and 50 / 2 = 25 equals 2 * 10 + 5.
        out[4 * i] = static_cast<float>(static_cast<double>(row[0]) * sx + w * tx);
        out[4 * i + 1] = static_cast<float>(static_cast<double>(row[1]) * sy + w * ty);
        out[4 * i + 2] = static_cast<float>(static_cast<double>(row[2]) * sz + w * tz);
        out[4 * i + 3] = row[3];
    }
    std::memcpy(r->elements, out, sizeof out);
    r->inverse_state = 0;
    // A zero scale factor makes normalize_matrix_axes skip the record, which keeps unequal axis
    // scales intact.
    r->scale = 0.0f;
    r->flags = 0xFFFF;
}

/* ---- rotation about an axis ---- */

void rotate_about_axis(float *result, const float *p, const float *u, float degrees)
{
    float const theta = degrees * degrees_to_radians;
    // The point and result parameters are in the opposite order here from this function's own.
    rotate_about_axis_by_sine_cosine(p, result, u, static_cast<float>(std::sin(theta)),
                                     static_cast<float>(std::cos(theta)));
}

void rotate_about_axis_by_sine_cosine(const float *p, float *result, const float *u, float sine, float cosine)
{
    double const s = sine, c = cosine, t = 1.0 - c;
    double const ux = u[0], uy = u[1], uz = u[2];
    double const px = p[0], py = p[1], pz = p[2];
    // Rows of the axis-angle rotation matrix, valid only for a unit axis, which is not checked.
    // For axis (0, 0, 1), sine 1 and cosine 0, the point (1, 0, 0) goes to (0, 1, 0).
    double const x = (t * ux * ux + c) * px + (t * ux * uy - s * uz) * py + (t * ux * uz + s * uy) * pz;
    double const y = (t * ux * uy + s * uz) * px + (t * uy * uy + c) * py + (t * uy * uz - s * ux) * pz;
    double const z = (t * ux * uz - s * uy) * px + (t * uy * uz + s * ux) * py + (t * uz * uz + c) * pz;
    result[0] = static_cast<float>(x);
    result[1] = static_cast<float>(y);
    result[2] = static_cast<float>(z);
}

/* ---- points against cutting planes ---- */

int32_t point_inside_cutting_planes(int32_t set_count, const tt_plane_set *sets, float x, float y, float z)
{
    for (int32_t s = 0; s < set_count; ++s) {
        bool cut = false;
        for (int32_t p = 0; p < sets[s].count && !cut; ++p)
            cut = beyond_plane(sets[s].planes + 4 * p, x, y, z);
        // A set without planes keeps the point, but an empty list of sets returns 0, the same
        // answer as a point cut by every set.
        if (!cut)
            return -1;
    }
    return 0;
}

/* ---- planes of planar items ---- */

bool transform_item_plane(tt_matrix *matrix, tt_object_header *item, float *centre, float *plane)
{
    if (!item)
        return false;
    float c[3] = {0.0f, 0.0f, 0.0f};
    float p[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    switch (item->type) {
    case TYPE_POLYGON: {
        auto *polygon = reinterpret_cast<tt_polygon *>(item);
        ensure_polygon_plane(polygon);
        // This exit comes before the matrix step, so the default plane is returned untransformed.
        if (!(polygon->line.geometry.header.flags & POLYGON_PLANE_VALID)) {
            std::memcpy(plane, p, sizeof p);
            if (centre)
                std::memcpy(centre, c, sizeof c);
            return true;
        }
        double sum[3] = {0.0, 0.0, 0.0};
        const int32_t n = polygon->line.point_count;
        for (int32_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                sum[k] += polygon->line.points[3 * i + k];
        // The centre is the mean of the vertices, not the centroid of the area, so closely spaced
        // points pull it towards them.
        for (int k = 0; k < 3; ++k)
            c[k] = static_cast<float>(sum[k] / n);
        std::memcpy(p, polygon->plane, sizeof p);
        break;
    }
    case TYPE_CIRCLE: {
        auto *circle = reinterpret_cast<tt_circle *>(item);
        // The compact form supplies only x and y; the defaults set above provide z and the plane.
        if (item->flags & OBJECT_COMPACT) {
            c[0] = circle->compact.centre_x;
            c[1] = circle->compact.centre_y;
        } else {
            std::memcpy(c, circle->full.centre, sizeof c);
            std::memcpy(p, circle->full.plane, sizeof p);
        }
        break;
    }
    case TYPE_ELLIPSE: {
        auto *ellipse = reinterpret_cast<tt_ellipse *>(item);
        std::memcpy(c, ellipse->centre, sizeof c);
        std::memcpy(p, ellipse->plane, sizeof p);
        break;
    }
    default:
        return false;
    }
    if (matrix && matrix->flags != 0) {
        if (!(matrix->inverse_state & MATRIX_INVERSE_VALID))
            matrix_complete_adjoint(matrix);
        const float *inv = matrix->inverse;
        float q[4];
        // Points multiply the matrix from the left, so a plane is multiplied by the inverse from
        // the other side. For a move of 5 along z, the plane (0, 0, -1, 0) becomes (0, 0, -1, 5),
        // which is zero at z = 5.
        for (int i = 0; i < 3; ++i)
            q[i] = static_cast<float>(dot3(inv + 4 * i, p));
        q[3] = static_cast<float>(dot3(inv + 12, p) + static_cast<double>(inv[15]) * p[3]);
        normalize_plane(q);
        std::memcpy(p, q, sizeof q);
        const float *m = matrix->elements;
        // Each moved component reads all three old ones, so c cannot be overwritten in place.
        float moved[3];
        for (int k = 0; k < 3; ++k)
            moved[k] = static_cast<float>(static_cast<double>(c[0]) * m[k] + static_cast<double>(c[1]) * m[4 + k] +
                                          static_cast<double>(c[2]) * m[8 + k] + m[12 + k]);
        std::memcpy(c, moved, sizeof moved);
    }
    std::memcpy(plane, p, sizeof p);
    if (centre)
        std::memcpy(centre, c, sizeof c);
    return true;
}
