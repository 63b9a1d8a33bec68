/*
 * compute_matrix.cpp - matrix builders, products, adjoints and inverses,
 * point and plane transforms, vector measures, and the TC_Compute_ entry
 * points that offer them to programs.
 *
 * Relies on the entry frame of world.h for the public entries and on the
 * system record's processor features for the vector form of the point
 * transform. The point transform is on the drawing path: the affine and
 * projective forms are chosen by an exact test of the fourth column, the
 * projective division costs one reciprocal per point, and with a vector unit
 * four points are mapped per step. The vector form evaluates the same
 * expressions in the same order as the scalar one, so both give the same
 * bits unless the configured control bits flush denormals.
 */
#include "math/compute_matrix.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "database/containers.h"
#include "database/geometry_records.h"
#include "database/name_utils.h"
#include "runtime/hooks.h"
#include "tolvar.h"
#include "runtime/world.h"

namespace {

/* Degrees to radians, as a single-precision constant. */
constexpr float degrees_to_radians = 0.017453292f;
/* Components above this are scaled down before a length is measured, so
 * that no square overflows. */
constexpr float prescale_limit = 1e10f;
/* Below this homogeneous weight a point is not divided. */
constexpr float projective_guard = 0.001f;
/* The vector unit bit of the system record's processor features. */
constexpr uint32_t processor_vector_unit = 0x2;
/* Point counts from which the vector forms pay off. */
constexpr int32_t affine_vector_minimum = 80;
constexpr int32_t projective_vector_minimum = 24;

/* Sine and cosine of an angle in degrees, evaluated in double precision;
 * unlike the core's float form, the angle keeps its double precision. */
void sin_cos_degrees(double angle, float &sine, float &cosine)
{
    double const radians = angle * static_cast<double>(degrees_to_radians);
    sine = static_cast<float>(std::sin(radians));
    cosine = static_cast<float>(std::cos(radians));
}

/* Scales the first `count` components down so that no square overflows:
 * each of x, y and z in turn whose magnitude is above prescale_limit scales
 * all of them by prescale_limit over that magnitude. */
void prescale(float *v, int count)
{
    for (int i = 0; i < 3; ++i) {
        float const magnitude = std::fabs(v[i]);
        if (magnitude > prescale_limit) {
            float const factor = prescale_limit / magnitude;
            for (int k = 0; k < count; ++k)
                v[k] *= factor;
        }
    }
}

/* Reads a handedness word: "right" gives 0, "left" gives 1, letters
 * compared without regard to case and followed only by blanks. False for
 * anything else. */
bool scan_handedness(const char *word, int &code)
{
    if (word == nullptr)
        return false;
    auto matches = [word](const char *expected) {
        const char *w = word;
        for (const char *e = expected; *e != '\0'; ++e, ++w) {
            char c = *w;
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != *e)
                return false;
        }
        while (*w == ' ' || *w == '\t')
            ++w;
        return *w == '\0';
    };
    if (matches("right")) {
        code = 0;
        return true;
    }
    if (matches("left")) {
        code = 1;
        return true;
    }
    return false;
}

bool vector_unit_available()
{
    return _TOLVAR != nullptr && (_TOLVAR->processor_features & processor_vector_unit) != 0;
}

bool aligned16(const void *p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

inline void affine_point(const float *p, const float *m, float *o)
{
    float const x = p[0], y = p[1], z = p[2];
    o[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    o[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    o[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

inline float projective_point(const float *p, const float *m, float *o, float guard)
{
    float const x = p[0], y = p[1], z = p[2];
    float const w = x * m[3] + y * m[7] + z * m[11] + m[15];
    float const tx = x * m[0] + y * m[4] + z * m[8] + m[12];
    float const ty = x * m[1] + y * m[5] + z * m[9] + m[13];
    float const tz = x * m[2] + y * m[6] + z * m[10] + m[14];
    if (w < guard) {
        o[0] = tx;
        o[1] = ty;
        o[2] = tz;
    } else {
        float const inv = 1.0f / w;
        o[0] = tx * inv;
        o[1] = ty * inv;
        o[2] = tz * inv;
    }
    return w;
}

#if defined(__SSE__)

/* Adds the system's configured control bits (flush-to-zero and the like)
 * to the vector unit's control register for its lifetime. */
class vector_control_scope {
public:
    vector_control_scope() : saved_(_mm_getcsr())
    {
        uint32_t const bits = _TOLVAR != nullptr ? _TOLVAR->mxcsr_mask : 0u;
        if (bits != 0)
            _mm_setcsr(saved_ | bits);
    }
    ~vector_control_scope() { _mm_setcsr(saved_); }
    vector_control_scope(const vector_control_scope &) = delete;
    vector_control_scope &operator=(const vector_control_scope &) = delete;

private:
    unsigned int saved_;
};

/* Four packed points (x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3) into
 * coordinate vectors, and back. */
inline void load_four_points(const float *p, __m128 &x, __m128 &y, __m128 &z)
{
    __m128 const v0 = _mm_load_ps(p);
    __m128 const v1 = _mm_load_ps(p + 4);
    __m128 const v2 = _mm_load_ps(p + 8);
    __m128 const x23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 1, 2, 2));
    x = _mm_shuffle_ps(v0, x23, _MM_SHUFFLE(2, 0, 3, 0));
    __m128 const y01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1));
    __m128 const y23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3));
    y = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 const z01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2));
    z = _mm_shuffle_ps(z01, v2, _MM_SHUFFLE(3, 0, 2, 0));
}

inline void store_four_points(float *p, __m128 x, __m128 y, __m128 z)
{
    __m128 const a0 = _mm_shuffle_ps(x, y, _MM_SHUFFLE(0, 0, 0, 0));
    __m128 const b0 = _mm_shuffle_ps(z, x, _MM_SHUFFLE(1, 1, 0, 0));
    __m128 const a1 = _mm_shuffle_ps(y, z, _MM_SHUFFLE(1, 1, 1, 1));
    __m128 const b1 = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 const a2 = _mm_shuffle_ps(z, x, _MM_SHUFFLE(3, 3, 2, 2));
    __m128 const b2 = _mm_shuffle_ps(y, z, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_store_ps(p, _mm_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_store_ps(p + 4, _mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_store_ps(p + 8, _mm_shuffle_ps(a2, b2, _MM_SHUFFLE(2, 0, 2, 0)));
}

/* One column of the transform for four points, in the scalar order. */
inline __m128 column(__m128 x, __m128 y, __m128 z, const float *m, int c)
{
    __m128 r = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(m[c])), _mm_mul_ps(y, _mm_set1_ps(m[4 + c])));
    r = _mm_add_ps(r, _mm_mul_ps(z, _mm_set1_ps(m[8 + c])));
    return _mm_add_ps(r, _mm_set1_ps(m[12 + c]));
}

/* Maps the leading multiple of four points; answers how many it did. */
int32_t affine_vector(int32_t count, const float *points, const float *m, float *out)
{
    vector_control_scope const control;
    int32_t const whole = count & ~3;
    for (int32_t i = 0; i < whole; i += 4) {
        __m128 x, y, z;
        load_four_points(points + 3 * i, x, y, z);
        store_four_points(out + 3 * i, column(x, y, z, m, 0), column(x, y, z, m, 1), column(x, y, z, m, 2));
    }
    return whole;
}

int32_t projective_vector(int32_t count, const float *points, const float *m, float *out, float *w_out,
                          float guard)
{
    vector_control_scope const control;
    __m128 const one = _mm_set1_ps(1.0f);
    __m128 const guard4 = _mm_set1_ps(guard);
    int32_t const whole = count & ~3;
    for (int32_t i = 0; i < whole; i += 4) {
        __m128 x, y, z;
        load_four_points(points + 3 * i, x, y, z);
        __m128 const w = column(x, y, z, m, 3);
        __m128 const tx = column(x, y, z, m, 0);
        __m128 const ty = column(x, y, z, m, 1);
        __m128 const tz = column(x, y, z, m, 2);
        __m128 const inv = _mm_div_ps(one, w);
        __m128 const keep = _mm_cmplt_ps(w, guard4);
        auto select = [&](__m128 t) {
            return _mm_or_ps(_mm_and_ps(keep, t), _mm_andnot_ps(keep, _mm_mul_ps(t, inv)));
        };
        store_four_points(out + 3 * i, select(tx), select(ty), select(tz));
        if (w_out != nullptr)
            _mm_store_ps(w_out + i, w);
    }
    return whole;
}

#endif

/* The dot product of two 3-vectors, summed in double so that the measures
 * of the entry points keep the precision of their double answers. */
double dot_in_double(const float *a, const float *b)
{
    return static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] + static_cast<double>(a[2]) * b[2];
}

/* The first `components` coefficients of the polygon's plane, turned for
 * the given handedness: -1, or 0 with `out` untouched for a degenerate
 * polygon or an unknown handedness. The normal is the plane's first three. */
int32_t handed_polygon_plane(int32_t count, const float *points, const char *handedness, int components, float *out)
{
    float plane[4];
    if (points == nullptr || !polygon_plane(points, plane, count))
        return 0;
    int code = 0;
    if (!scan_handedness(handedness, code))
        return 0;
    float const sign = code == 1 ? -1.0f : 1.0f;
    for (int i = 0; i < components; ++i)
        out[i] = sign * plane[i];
    return -1;
}

} // namespace

/* ---- internal routines ---- */

bool normalize_vector(float *v)
{
    float t[3] = {v[0], v[1], v[2]};
    prescale(t, 3);
    double const len = std::sqrt(static_cast<double>(t[0]) * t[0] + static_cast<double>(t[1]) * t[1] +
                                 static_cast<double>(t[2]) * t[2]);
    if (len == 0.0)
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(t[i] / len);
    return true;
}

bool normalize_vectors(float *v, int32_t n)
{
    bool all = true;
    for (int32_t i = 0; i < n; ++i)
        if (!normalize_vector(v + 3 * static_cast<size_t>(i)))
            all = false;
    return all;
}

bool normalize_plane(float *p)
{
    float t[4] = {p[0], p[1], p[2], p[3]};
    prescale(t, 4);
    double const len = std::sqrt(static_cast<double>(t[0]) * t[0] + static_cast<double>(t[1]) * t[1] +
                                 static_cast<double>(t[2]) * t[2]);
    if (len == 0.0)
        return false;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<float>(t[i] / len);
    return true;
}

bool polygon_plane(const float *points, float *plane, int32_t count)
{
    plane[0] = plane[1] = plane[2] = plane[3] = 0.0f;
    if (count < 3)
        return false;
    double nx = 0.0, ny = 0.0, nz = 0.0, cx = 0.0, cy = 0.0, cz = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const float *p = points + 3 * i;
        const float *q = points + 3 * ((i + 1) % count);
        nx += (static_cast<double>(q[2]) - p[2]) * (static_cast<double>(p[1]) + q[1]);
        ny += (static_cast<double>(p[2]) + q[2]) * (static_cast<double>(q[0]) - p[0]);
        nz += (static_cast<double>(q[1]) - p[1]) * (static_cast<double>(q[0]) + p[0]);
        cx += p[0];
        cy += p[1];
        cz += p[2];
    }
    float normal[3] = {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
    if (!normalize_vector(normal))
        return false;
    double const n = count;
    double const d = -(normal[0] * (cx / n) + normal[1] * (cy / n) + normal[2] * (cz / n));
    plane[0] = normal[0];
    plane[1] = normal[1];
    plane[2] = normal[2];
    plane[3] = static_cast<float>(d);
    return true;
}


void ensure_polygon_plane(tt_polygon *polygon)
{
    uint8_t &flags = polygon->line.geometry.header.flags;
    if (flags & POLYGON_PLANE_COMPUTED)
        return;
    flags |= POLYGON_PLANE_COMPUTED;
    if (polygon->line.point_count > 2 && polygon_plane(polygon->line.points, polygon->plane, polygon->line.point_count))
        flags |= POLYGON_PLANE_VALID;
}

void matrix_identity(float *out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void matrix_product(const float *a, const float *b, float *out)
{
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                           a[4 * i + 3] * b[12 + j];
    std::memcpy(out, r, sizeof r);
}

void matrix_adjoint(const float *m, float *out)
{
    /* 2 x 2 minors of rows 2 and 3 (s) and of rows 0 and 1 (t), each kept as
     * a float; every 3 x 3 cofactor is expanded along the remaining row. */
    auto minor2 = [m](int r0, int r1, int c0, int c1) {
        return m[4 * r0 + c0] * m[4 * r1 + c1] - m[4 * r0 + c1] * m[4 * r1 + c0];
    };
    float s[4][4], t[4][4];
    for (int c0 = 0; c0 < 4; ++c0)
        for (int c1 = 0; c1 < 4; ++c1) {
            s[c0][c1] = minor2(2, 3, c0, c1);
            t[c0][c1] = minor2(0, 1, c0, c1);
        }

    float cofactor[16];
    for (int c = 0; c < 4; ++c) {
        int cols[3], k = 0;
        for (int j = 0; j < 4; ++j)
            if (j != c)
                cols[k++] = j;
        int const a = cols[0], b = cols[1], d = cols[2];
        auto expand = [m, a, b, d](int row, float const (&minors)[4][4]) {
            return m[4 * row + a] * minors[b][d] - m[4 * row + b] * minors[a][d] + m[4 * row + d] * minors[a][b];
        };
        float const sign = (c % 2 == 0) ? 1.0f : -1.0f;
        cofactor[c] = sign * expand(1, s);
        cofactor[4 + c] = -sign * expand(0, s);
        cofactor[8 + c] = sign * expand(3, t);
        cofactor[12 + c] = -sign * expand(2, t);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = cofactor[4 * j + i];
}

void adjoint_4x4(const float *source, float *destination)
{
    matrix_adjoint(source, destination);
    if (destination[15] < 0.0f)
        for (int i = 0; i < 16; ++i)
            destination[i] = -destination[i];
}

void matrix_complete_adjoint(tt_matrix *record)
{
    if (!record)
        return;
    float *a = record->inverse;
    if (record->flags == 0)
        matrix_identity(a);
    else
        adjoint_4x4(record->elements, a);
    record->inverse_state |= MATRIX_INVERSE_VALID;
    if (a[15] != 1.0f && a[15] != 0.0f) {
        double const scale = 1.0 / static_cast<double>(a[15]);
        for (int i = 0; i < 15; ++i)
            a[i] = static_cast<float>(a[i] * scale);
        a[15] = 1.0f;
    }
}

namespace {

/* The determinant of the 3 x 3 minor of the row-major 4 x 4 `m` that
 * leaves out row `row` and column `column`. */
double minor_3x3(const float *m, int row, int column)
{
    double e[9];
    int k = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == row)
            continue;
        for (int j = 0; j < 4; ++j)
            if (j != column)
                e[k++] = m[4 * i + j];
    }
    return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) +
           e[2] * (e[3] * e[7] - e[4] * e[6]);
}

} // namespace

void compute_eye_vector(const float *matrix, float *out)
{
    // Cofactor (i, 2) is (-1)^(i+2) times the minor without row i and column 2.
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = ((i & 1) ? -1.0 : 1.0) * minor_3x3(matrix, i, 2);
    // The minor without row 3 and column 3 is the upper-left 3 x 3.
    double const sign = minor_3x3(matrix, 3, 3) < 0.0 ? -1.0 : 1.0;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<float>(sign * v[i]);
}

bool matrix_inverse(const float *m, float *out)
{
    float adj[16];
    matrix_adjoint(m, adj);
    /* Row 0 of m times column 0 of the adjoint (the cofactors of row 0). */
    float const det = m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
    if (det == 0.0f)
        return false;
    double const inv = 1.0 / static_cast<double>(det);
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<float>(adj[i] * inv);
    return true;
}

void transform_points_affine(int32_t count, const float *points, const float *matrix, float *out)
{
    int32_t done = 0;
#if defined(__SSE__)
    if (count >= affine_vector_minimum && vector_unit_available() && aligned16(points) && aligned16(out))
        done = affine_vector(count, points, matrix, out);
#endif
    for (int32_t i = done; i < count; ++i)
        affine_point(points + 3 * i, matrix, out + 3 * i);
}

void transform_points_projective(int32_t count, const float *points, const float *matrix, float *out,
                                 float *w_out, float guard)
{
    int32_t done = 0;
#if defined(__SSE__)
    if (count >= projective_vector_minimum && vector_unit_available() && aligned16(points) && aligned16(out) &&
        (w_out == nullptr || aligned16(w_out)))
        done = projective_vector(count, points, matrix, out, w_out, guard);
#endif
    for (int32_t i = done; i < count; ++i) {
        float const w = projective_point(points + 3 * i, matrix, out + 3 * i, guard);
        if (w_out != nullptr)
            w_out[i] = w;
    }
}

void transform_points(int32_t count, const float *points, const float *matrix, float *out)
{
    if (count <= 0)
        return;
    if (matrix[3] == 0.0f && matrix[7] == 0.0f && matrix[11] == 0.0f && matrix[15] == 1.0f)
        transform_points_affine(count, points, matrix, out);
    else
        transform_points_projective(count, points, matrix, out, nullptr, projective_guard);
}

namespace {

/* The database bounds items and folds modelling matrices with these. */
const struct matrix_arithmetic_registration {
    matrix_arithmetic_registration()
    {
        core_hooks.matrix_arithmetic.product = matrix_product;
        core_hooks.matrix_arithmetic.transform_points = transform_points;
    }
} matrix_arithmetic;

} // namespace

void vector_cross_product(const float *a, const float *b, float *out)
{
    float const x = a[1] * b[2] - a[2] * b[1];
    float const y = a[2] * b[0] - a[0] * b[2];
    float const z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void transform_vector_pair(const float *m, float *first, float *second)
{
    for (float *v : {first, second}) {
        float const x = v[0], y = v[1], z = v[2];
        v[0] = x * m[0] + y * m[4] + z * m[8];
        v[1] = x * m[1] + y * m[5] + z * m[9];
        v[2] = x * m[2] + y * m[6] + z * m[10];
    }
}

bool carry_plane(const float *adjoint, const float *plane, float *out)
{
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = adjoint[4 * i] * plane[0] + adjoint[4 * i + 1] * plane[1] + adjoint[4 * i + 2] * plane[2] +
               adjoint[4 * i + 3] * plane[3];
    bool const ok = normalize_plane(r);
    std::memcpy(out, r, sizeof r);
    return ok;
}

void transform_plane(const float *point, const float *normal, const float *adjoint, float *out)
{
    float const plane[4] = {normal[0], normal[1], normal[2],
                            -(normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2])};
    if (adjoint == nullptr)
        std::memcpy(out, plane, sizeof plane);
    else
        carry_plane(adjoint, plane, out);
}

void transform_plane_list(int32_t count, const float *planes, const float *adjoint, float *out)
{
    for (int32_t i = 0; i < count; ++i) {
        if (adjoint == nullptr)
            std::memmove(out + 4 * i, planes + 4 * i, 4 * sizeof(float));
        else
            carry_plane(adjoint, planes + 4 * i, out + 4 * i);
    }
}

void make_transformed_planes(int32_t count, const float *points, const float *normals, const float *adjoint,
                             float *out)
{
    for (int32_t i = 0; i < count; ++i)
        transform_plane(points + 3 * i, normals + 3 * i, adjoint, out + 4 * i);
}

bool transform_face_planes(tt_matrix *record, const tt_shell *shell, float *out)
{
    if (!shell || !out || shell->face_count <= 0 || !shell->face.normals)
        return false;
    const float *adjoint = nullptr;
    if (record && record->flags != 0) {
        if (!(record->inverse_state & MATRIX_INVERSE_VALID))
            matrix_complete_adjoint(record);
        adjoint = record->inverse;
    }
    const float *block = shell->face.normals;
    const int32_t faces = shell->face_count;
    const auto from_vertex = [&](int32_t face, int32_t vertex) {
        const float *normal = block + 4 * static_cast<size_t>(face);
        static const float origin[3] = {0.0f, 0.0f, 0.0f};
        const bool valid = vertex >= 0 && vertex < shell->point_count && shell->points;
        transform_plane(valid ? shell->points + 3 * static_cast<size_t>(vertex) : origin, normal, adjoint,
                        out + 4 * static_cast<size_t>(face));
    };
    if (shell->geometry.header.type == TYPE_MESH) {
        const int32_t k = shell->columns;
        if (k < 2)
            return false;
        for (int32_t face = 0; face < faces; ++face) {
            const int32_t quad = face / 2;
            const int32_t first = quad / (k - 1) * k + quad % (k - 1);
            from_vertex(face, face % 2 == 0 ? first : first + 1);
        }
        return true;
    }
    if (shell->face_list) {
        // Faces without vertices keep the offset 0 (a plane through the
        // origin), as the face plane block does.
        int32_t face = -1;
        for (int32_t at = 0; at < shell->face_list_length;) {
            const int32_t n = shell->face_list[at];
            const int32_t m = n < 0 ? -n : n;
            if (n >= 0 && ++face < faces)
                from_vertex(face, m > 0 && at + 1 < shell->face_list_length ? shell->face_list[at + 1] : -1);
            at += 1 + m;
        }
        for (int32_t rest = face + 1; rest < faces; ++rest)
            from_vertex(rest, -1);
        return true;
    }
    transform_plane_list(faces, block, adjoint, out);
    return true;
}

int32_t mark_points_outside_planes(int32_t set_count, const tt_plane_set *sets, int32_t point_count,
                                   const float *points, const float *w, uint8_t *flags, bool two_dimensional)
{
    int32_t best = 0;
    for (int32_t s = 0; s < set_count; ++s) {
        int32_t fewest = point_count;
        for (int32_t k = 0; k < sets[s].count; ++k) {
            const float *pl = sets[s].planes + 4 * k;
            float const a = pl[0], b = pl[1], c = pl[2];
            int32_t inside = 0;
            for (int32_t i = 0; i < point_count; ++i) {
                const float *p = points + 3 * i;
                float const pw = (w != nullptr && (flags[i] & POINT_HAS_W) != 0) ? w[i] : 1.0f;
                bool outside;
                if (two_dimensional)
                    outside = beyond_plane(pl, p[0], p[1], 0.0);
                else
                    outside = (a != 0.0f || b != 0.0f || c != 0.0f) && beyond_plane(pl, p[0], p[1], p[2], pw);
                if (outside)
                    flags[i] |= POINT_OUTSIDE_PLANE;
                else
                    ++inside;
            }
            if (inside < fewest)
                fewest = inside;
        }
        if (fewest > best)
            best = fewest;
    }
    return best;
}

/* ---- entry points ---- */

TC_API void TC_Compute_Identity_Matrix(float *out)
{
    enter_routine("Compute_Identity_Matrix");
    matrix_identity(out);
}

TC_API void TC_Compute_Scale_Matrix(double x, double y, double z, float *out)
{
    enter_routine("Compute_Scale_Matrix");
    matrix_identity(out);
    out[0] = static_cast<float>(x);
    out[5] = static_cast<float>(y);
    out[10] = static_cast<float>(z);
}

TC_API void TC_Compute_Translation_Matrix(double x, double y, double z, float *out)
{
    enter_routine("Compute_Translation_Matrix");
    matrix_identity(out);
    out[12] = static_cast<float>(x);
    out[13] = static_cast<float>(y);
    out[14] = static_cast<float>(z);
}

TC_API void TC_Compute_Rotation_Matrix(double x, double y, double z, float *out)
{
    enter_routine("Compute_Rotation_Matrix");
    /* An angle of exactly zero is left out, so a rotation about one axis
     * keeps exact zeros and ones off its plane. */
    float sx = 0.0f, cx = 1.0f, sy = 0.0f, cy = 1.0f, sz = 0.0f, cz = 1.0f;
    if (x != 0.0)
        sin_cos_degrees(x, sx, cx);
    if (y != 0.0)
        sin_cos_degrees(y, sy, cy);
    if (z != 0.0)
        sin_cos_degrees(z, sz, cz);
    matrix_identity(out);
    out[0] = cy * cz;
    out[1] = cy * sz;
    out[2] = -sy;
    out[4] = sx * sy * cz - cx * sz;
    out[5] = sx * sy * sz + cx * cz;
    out[6] = sx * cy;
    out[8] = cx * sy * cz + sx * sz;
    out[9] = cx * sy * sz - sx * cz;
    out[10] = cx * cy;
}

TC_API void TC_Compute_Offaxis_Rotation(double x, double y, double z, double angle, float *out)
{
    enter_routine("Compute_Offaxis_Rotation");
    matrix_identity(out);
    float axis[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    if (!normalize_vector(axis))
        return;
    float s, c;
    sin_cos_degrees(angle, s, c);
    float const t = 1.0f - c;
    float const ax = axis[0], ay = axis[1], az = axis[2];
    out[0] = c + t * ax * ax;
    out[1] = t * ax * ay + s * az;
    out[2] = t * ax * az - s * ay;
    out[4] = t * ax * ay - s * az;
    out[5] = c + t * ay * ay;
    out[6] = t * ay * az + s * ax;
    out[8] = t * ax * az + s * ay;
    out[9] = t * ay * az - s * ax;
    out[10] = c + t * az * az;
}

TC_API void TC_Compute_Matrix_Product(const float *a, const float *b, float *out)
{
    enter_routine("Compute_Matrix_Product");
    matrix_product(a, b, out);
}

TC_API void TC_Compute_Matrix_Adjoint(const float *m, float *out)
{
    enter_routine("Compute_Matrix_Adjoint");
    matrix_adjoint(m, out);
}

TC_API int32_t TC_Compute_Matrix_Inverse(const float *m, float *out)
{
    enter_routine("Compute_Matrix_Inverse");
    return matrix_inverse(m, out) ? -1 : 0;
}

TC_API void TC_Compute_Transformed_Points(int32_t count, const float *points, const float *matrix, float *out)
{
    enter_routine("Compute_Transformed_Points");
    transform_points(count, points, matrix, out);
}

TC_API void TC_Compute_Transformed_Plane(const float *plane, const float *matrix, float *out)
{
    tt_thread_context *context = enter_routine("Compute_Transformed_Plane");
    float adjoint[16];
    push_routine_name(context);
    TC_Compute_Matrix_Adjoint(matrix, adjoint);
    pop_routine_name(context);
    carry_plane(adjoint, plane, out);
}

TC_API double TC_Compute_Vector_Angle(const float *a, const float *b)
{
    enter_routine("Compute_Vector_Angle");
    double const la2 = dot_in_double(a, a);
    double const lb2 = dot_in_double(b, b);
    if (la2 < 0.00001 || lb2 < 0.00001)
        return 0.0;
    /* Unit vectors are taken as they are. */
    double const la = la2 == 1.0 ? 1.0 : std::sqrt(la2);
    double const lb = lb2 == 1.0 ? 1.0 : std::sqrt(lb2);
    double const cosine = (a[0] / la) * (b[0] / lb) + (a[1] / la) * (b[1] / lb) + (a[2] / la) * (b[2] / lb);
    if (cosine >= 1.0)
        return 0.0;
    if (cosine <= -1.0)
        return 180.0;
    return acos_degrees(cosine);
}

TC_API void TC_Compute_Cross_Product(const float *a, const float *b, float *out)
{
    enter_routine("Compute_Cross_Product");
    vector_cross_product(a, b, out);
}

TC_API double TC_Compute_Dot_Product(const float *a, const float *b)
{
    enter_routine("Compute_Dot_Product");
    return dot_in_double(a, b);
}

TC_API double TC_Compute_Vector_Length(const float *a)
{
    enter_routine("Compute_Vector_Length");
    double const l2 = dot_in_double(a, a);
    return l2 == 1.0 ? 1.0 : std::sqrt(l2);
}

TC_API int32_t TC_Compute_Normalized_Vector(const float *a, float *out)
{
    enter_routine("Compute_Normalized_Vector");
    float v[3] = {a[0], a[1], a[2]};
    bool const ok = normalize_vector(v);
    std::memcpy(out, v, sizeof v);
    return ok ? -1 : 0;
}

TC_API int32_t TC_Compute_Polygon_Normal(int32_t count, const float *points, const char *handedness, float *out)
{
    enter_routine("Compute_Polygon_Normal");
    return handed_polygon_plane(count, points, handedness, 3, out);
}

TC_API int32_t TC_Compute_Polygon_Plane(int32_t count, const float *points, const char *handedness, float *out)
{
    enter_routine("Compute_Polygon_Plane");
    return handed_polygon_plane(count, points, handedness, 4, out);
}
