/*
 * face_planes.cpp - the facing test of face planes against an eye row, one
 * plane at a time or four per step with SSE2.
 *
 * Exactness: both forms compute every product and sum in single precision
 * in the same order (the build does not contract multiply and add), and
 * SSE2 arithmetic on four lanes rounds exactly like the scalar SSE
 * arithmetic of x86-64. The control register is neither read nor changed,
 * so a caller's rounding and denormal settings apply to both forms alike.
 */
#include "draw/face_planes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline int32_t classify_one(const float *eye, const float *plane)
{
    float const value = plane[0] * eye[0] + plane[1] * eye[1] + plane[2] * eye[2] + plane[3] * eye[3];
    return value < 0.0f ? -1 : 0;
}

} // namespace

void classify_planes_against_eye(const float *eye, int32_t count, const float *planes, int32_t *results,
                                 bool vectorised)
{
    int32_t i = 0;
#if defined(__SSE2__)
    if (vectorised) {
        __m128 const e0 = _mm_set1_ps(eye[0]);
        __m128 const e1 = _mm_set1_ps(eye[1]);
        __m128 const e2 = _mm_set1_ps(eye[2]);
        __m128 const e3 = _mm_set1_ps(eye[3]);
        for (; count - i >= 4; i += 4) {
            // Four planes as rows; the transpose gives the a, b, c and d lanes.
            __m128 a = _mm_loadu_ps(planes + 4 * i);
            __m128 b = _mm_loadu_ps(planes + 4 * i + 4);
            __m128 c = _mm_loadu_ps(planes + 4 * i + 8);
            __m128 d = _mm_loadu_ps(planes + 4 * i + 12);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            __m128 sum = _mm_mul_ps(a, e0);
            sum = _mm_add_ps(sum, _mm_mul_ps(b, e1));
            sum = _mm_add_ps(sum, _mm_mul_ps(c, e2));
            sum = _mm_add_ps(sum, _mm_mul_ps(d, e3));
            // All ones (-1) where the sum is below zero; a NaN compares false, as in the scalar form.
            __m128i const facing = _mm_castps_si128(_mm_cmplt_ps(sum, _mm_setzero_ps()));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(results + i), facing);
        }
    }
#else
    (void)vectorised;
#endif
    for (; i < count; ++i)
        results[i] = classify_one(eye, planes + 4 * i);
}
