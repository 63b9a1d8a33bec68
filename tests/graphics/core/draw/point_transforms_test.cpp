// Tests of the point-transform routines (one per projection mode, with
// outcodes against a clip box), the eye vector of a matrix, the combined
// projection matrix, the box and shell culling tests and the flat colour
// of a face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "draw/cull_tests.h"
#include "update/device_projection.h"
#include "update/point_transforms.h"
#include "draw_context_fixture.h"
#include "math/compute_matrix.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/dc_primitive_batch.h"

namespace {

/* A transform part for the routines alone: clip test on, near limit 0.5,
 * depth 0..100. */
tt_transform_rendition transform_part()
{
    // Value-initialised, so the fields not set below are zero. In particular the flags start
    // clear, which means TRANSFORM_NO_CLIPPING_NEEDED is off until a test adds it.
    tt_transform_rendition t{};
    t.heuristics = HEURISTIC_CLIPPING;
    t.near_limit = 0.5f;
    t.maximum_depth = 100.0f;
    return t;
}

// What one run of a routine produced: three floats per point in out, one w and one outcode per
// point, and in inside the routine's own answer, the count of points it found inside.
struct Mapped {
    std::vector<float> out, w;
    std::vector<uint8_t> codes;
    int32_t inside = 0;
};

// Looks up the routine for the mode and runs it over x, y, z triples. The matrix is handed over
// even for the modes that ignore it, so all modes can share the call.
Mapped run(int32_t mode, const tt_transform_rendition &t, const std::vector<float> &points, const float *matrix)
{
    // The order is lowest x, highest x, lowest y, highest y. The bounds themselves count as
    // inside, so (100, 50) gets outcode 0.
    const float box[4] = {0, 100, 0, 50};
    auto const n = static_cast<int32_t>(points.size() / 3);
    Mapped m;
    // The outputs are filled with values the tests do not expect, so an element the routine leaves
    // unwritten shows up as a mismatch. 0xee matters most for the codes: a buffer of zeros would
    // look like a row of points inside.
    m.out.assign(points.size(), -7.0f);
    m.w.assign(n, -7.0f);
    m.codes.assign(n, 0xee);
    m.inside = point_transform_for(mode)(&t, n, points.data(), matrix, box, m.out.data(), m.w.data(), m.codes.data());
    return m;
}

/* x scaled by 2, translated by (1, 2, 3). */
void affine_matrix(float *m)
{
    // The translation sits in elements 12 to 14, so points are taken as row vectors. The point (3,
    // 4, 5) becomes x = 3 * 2 + 1 = 7, y = 4 + 2 = 6 and z = 5 + 3 = 8.
    TC_Compute_Identity_Matrix(m);
    m[0] = 2;
    m[12] = 1;
    m[13] = 2;
    m[14] = 3;
}

/* w = z: a point at depth z is divided by z. */
void perspective_matrix(float *m)
{
    // w is the sum of x, y and z times elements 3, 7 and 11, plus element 15. With element 11 at 1
    // and the constant at 0 only z remains, so a test chooses w directly through a point's z.
    TC_Compute_Identity_Matrix(m);
    m[11] = 1;
    m[15] = 0;
}

TEST(PointTransforms, OutcodesAgainstTheClipBox)
{
    float identity[16];
    TC_Compute_Identity_Matrix(identity);
    tt_transform_rendition const t = transform_part();
    struct Case {
        float x, y;
        uint8_t code;
    } const cases[] = {
        {0, 0, 0},
        {100, 50, 0}, // exactly on the edges: inside
        {-0.01f, 10, OUTCODE_LEFT},
        {100.01f, 10, OUTCODE_RIGHT},
        {10, -1, OUTCODE_BELOW},
        {10, 51, OUTCODE_ABOVE},
        {-1, 60, OUTCODE_LEFT | OUTCODE_ABOVE},
    };
    std::vector<float> points;
    int32_t expected_inside = 0;
    for (const Case &c : cases) {
        points.insert(points.end(), {c.x, c.y, 1.0f});
        // The comparison adds 1 for each case whose code is 0. Taking the expected count from the
        // table keeps the two in step when a case is added; here it comes to 2.
        expected_inside += c.code == 0;
    }
    // The modes that leave w at 1. The perspective modes also compare w with the near limit, which
    // would mix OUTCODE_BEHIND into the edge codes, so they have tests of their own.
    for (int32_t mode : {PROJECTION_MODE_AFFINE_DEPTH, PROJECTION_MODE_IDENTITY, PROJECTION_MODE_PLANAR,
                         PROJECTION_MODE_AFFINE}) {
        Mapped const m = run(mode, t, points, identity);
        EXPECT_EQ(m.inside, expected_inside) << "mode " << mode;
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(m.codes[i], cases[i].code) << "mode " << mode << " point " << i;
    }

    // Every point is inside when no clipping is needed or the clip test is off.
    for (int variant = 0; variant < 2; ++variant) {
        // A fresh part for each variant, so that only one of the two switches is thrown at a time
        // and each is shown to be enough by itself.
        tt_transform_rendition u = transform_part();
        if (variant == 0)
            u.flags |= TRANSFORM_NO_CLIPPING_NEEDED;
        else
            u.heuristics = 0;
        Mapped const m = run(PROJECTION_MODE_AFFINE, u, points, identity);
        EXPECT_EQ(m.inside, static_cast<int32_t>(std::size(cases)));
        // The codes must be written as 0 and not merely skipped, because run filled them with 0xee
        // beforehand.
        for (uint8_t code : m.codes)
            EXPECT_EQ(code, 0);
    }
}

TEST(PointTransforms, WhatEachModeWrites)
{
    float affine[16];
    affine_matrix(affine);
    tt_transform_rendition const t = transform_part();
    const std::vector<float> point = {3, 4, 5};
    struct Case {
        int32_t mode;
        float x, y, z;
    } const cases[] = {
        {PROJECTION_MODE_AFFINE_DEPTH, 7, 6, 8},
        {PROJECTION_MODE_IDENTITY, 3, 4, 5}, // the matrix is not used
        {PROJECTION_MODE_PLANAR, 7, 6, 0},   // z of the input ignored
        {PROJECTION_MODE_AFFINE, 7, 6, 0},
    };
    // The inputs and results are small whole numbers, which floats hold exactly, so plain equality
    // is enough. Both AFFINE_DEPTH and AFFINE give x = 7 and y = 6; they differ in z, 8 against 0.
    for (const Case &c : cases) {
        Mapped const m = run(c.mode, t, point, affine);
        EXPECT_EQ(m.out[0], c.x) << c.mode;
        EXPECT_EQ(m.out[1], c.y) << c.mode;
        EXPECT_EQ(m.out[2], c.z) << c.mode;
        EXPECT_EQ(m.w[0], 1.0f) << c.mode;
    }
}

TEST(PointTransforms, TheDepthClampHoldsZBetweenZeroAndTheMaximum)
{
    float identity[16];
    TC_Compute_Identity_Matrix(identity);
    // One depth below zero, one above the maximum of 100 and one between them. The last must come
    // through unchanged whether the clamp is on or off, so a clamp that altered valid depths would
    // fail too.
    const std::vector<float> points = {1, 1, -3, 1, 1, 250, 1, 1, 40};
    for (bool clamp : {true, false}) {
        tt_transform_rendition t = transform_part();
        t.depth_clamp = clamp ? RENDITION_YES : RENDITION_NO;
        // Only modes that write a depth taken from the point are of use here. PLANAR and AFFINE
        // write 0 whatever the input, so they could not show the clamp.
        for (int32_t mode : {PROJECTION_MODE_IDENTITY, PROJECTION_MODE_AFFINE_DEPTH}) {
            Mapped const m = run(mode, t, points, identity);
            EXPECT_EQ(m.out[2], clamp ? 0.0f : -3.0f) << mode;
            EXPECT_EQ(m.out[5], clamp ? 100.0f : 250.0f) << mode;
            EXPECT_EQ(m.out[8], 40.0f) << mode;
        }
    }
}

TEST(PointTransforms, PerspectiveDividesOnlyPointsInFrontOfTheNearLimit)
{
    float m[16];
    perspective_matrix(m);
    tt_transform_rendition const t = transform_part();
    // w = z: 2 (divided), 0.5 = the near limit (behind), 0.25 (behind).
    const std::vector<float> points = {20, 10, 2, 20, 10, 0.5f, 20, 10, 0.25f};
    for (int32_t mode : {PROJECTION_MODE_PERSPECTIVE, PROJECTION_MODE_PERSPECTIVE_DEPTH}) {
        // The first point has w = 2, so (20, 10) becomes (10, 5), well inside the box. The
        // comparison with the near limit is strict: w = 0.5 equals the limit and already counts as
        // behind.
        Mapped const r = run(mode, t, points, m);
        EXPECT_EQ(r.inside, 1) << mode;
        EXPECT_EQ(r.codes[0], 0) << mode;
        EXPECT_EQ(r.out[0], 10.0f) << mode;
        EXPECT_EQ(r.out[1], 5.0f) << mode;
        EXPECT_EQ(r.codes[1], OUTCODE_BEHIND) << mode;
        EXPECT_EQ(r.codes[2], OUTCODE_BEHIND) << mode;
        // Behind the near plane x and y stay undivided.
        EXPECT_EQ(r.out[6], 20.0f) << mode;
        EXPECT_EQ(r.out[7], 10.0f) << mode;
        // The w written is the one before any division, also for a point behind the near limit, so
        // a caller can still tell how far along an edge the limit is crossed.
        EXPECT_EQ(r.w[0], 2.0f) << mode;
        EXPECT_EQ(r.w[2], 0.25f) << mode;
    }
    // Without depth the depth is 0; with depth it is z / w.
    EXPECT_EQ(run(PROJECTION_MODE_PERSPECTIVE, t, points, m).out[2], 0.0f);
    // The first point has z = 2 and w = 2, hence depth 1.
    EXPECT_EQ(run(PROJECTION_MODE_PERSPECTIVE_DEPTH, t, points, m).out[2], 1.0f);
}

/* Without outcodes the perspective mode without depth once divided every
 * point by its w, so a point at w = 0 reached the drivers as infinities. */
TEST(PointTransforms, WithoutOutcodesNoPointIsDividedByAWBelowTheNearLimit)
{
    float m[16];
    perspective_matrix(m);
    tt_transform_rendition t = transform_part();
    t.flags |= TRANSFORM_NO_CLIPPING_NEEDED;
    // The w values are 0, 0.25 and 4 against a near limit of 0.5. Only the last point may be
    // divided, giving 20 / 4 = 5, although all three are reported inside because no outcodes are
    // wanted.
    const std::vector<float> points = {20, 10, 0, 20, 10, 0.25f, 20, 10, 4};
    for (int32_t mode : {PROJECTION_MODE_PERSPECTIVE, PROJECTION_MODE_PERSPECTIVE_DEPTH}) {
        Mapped const r = run(mode, t, points, m);
        EXPECT_EQ(r.inside, 3) << mode;
        for (int i = 0; i < 3; ++i) {
            // Finiteness is checked before the exact values because a division by w = 0 would give
            // infinities here.
            EXPECT_TRUE(std::isfinite(r.out[3 * i]) && std::isfinite(r.out[3 * i + 1])) << mode << " " << i;
            EXPECT_EQ(r.codes[i], 0) << mode;
        }
        EXPECT_EQ(r.out[0], 20.0f) << mode << ": w = 0 keeps x";
        EXPECT_EQ(r.out[3], 20.0f) << mode << ": w below the limit keeps x";
        EXPECT_EQ(r.out[6], 5.0f) << mode;
    }
    // Without outcodes the depth mode reports w as 1, the other the real w.
    EXPECT_EQ(run(PROJECTION_MODE_PERSPECTIVE_DEPTH, t, points, m).w[2], 1.0f);
    EXPECT_EQ(run(PROJECTION_MODE_PERSPECTIVE, t, points, m).w[2], 4.0f);
}

TEST(PointTransforms, TheFourWidePathGivesTheSameBitsAsTheScalarOne)
{
    float m[16];
    perspective_matrix(m);
    // Uneven factors make most results inexact, so a different order of operations in the two
    // paths would show in the last bits. Elements 3 and 7 stay 0, so w is still the z of the
    // point.
    m[0] = 1.37f;
    m[4] = -0.21f;
    m[9] = 0.73f;
    m[12] = 3.1f;
    m[14] = -0.9f;
    tt_transform_rendition const t = transform_part();
    // 61 is 15 * 4 + 1, so working four points at a time leaves one point over and the handling of
    // the remainder is compared as well.
    constexpr int n = 61;
    // 16-byte aligned arrays take the vector path, the same values one
    // float further on take the scalar one.
    alignas(16) float aligned[3 * n + 4];
    alignas(16) float out_aligned[3 * n + 4], w_aligned[n + 4];
    float shifted[3 * n + 4], out_shifted[3 * n + 4], w_shifted[n + 4];
    uint8_t codes_a[n], codes_s[n];
    // The sine spreads coordinates over about -7 to 7, and each third one, the z, is raised by 1.
    // Since w = z, the points fall on both sides of the near limit, and both the divided and the
    // undivided results are compared.
    for (int i = 0; i < 3 * n; ++i)
        aligned[i] = shifted[i + 1] = static_cast<float>(std::sin(i * 0.37) * 7.0 + (i % 3 == 2 ? 1.0 : 0.0));
    // The box is small beside the spread of the points, so the codes to be compared are a mixture
    // and not all zero.
    const float box[4] = {-3, 3, -3, 3};
    for (int32_t mode = 0; mode < 6; ++mode) {
        int32_t const a =
            point_transform_for(mode)(&t, n, aligned, m, box, out_aligned, w_aligned, codes_a);
        int32_t const s =
            point_transform_for(mode)(&t, n, shifted + 1, m, box, out_shifted + 1, w_shifted + 1, codes_s);
        EXPECT_EQ(a, s) << mode;
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as numbers but
        // fail here, and a NaN passes if its bits agree.
        EXPECT_EQ(std::memcmp(out_aligned, out_shifted + 1, sizeof(float) * 3 * n), 0) << mode;
        EXPECT_EQ(std::memcmp(w_aligned, w_shifted + 1, sizeof(float) * n), 0) << mode;
        EXPECT_EQ(std::memcmp(codes_a, codes_s, n), 0) << mode;
    }
}

TEST(EyeVector, IsTheThirdRowOfTheAdjoint)
{
    // diag(2, 3, 4): the adjoint is diag(12, 8, 6, 24); its third row (0, 0, 6, 0).
    float m[16];
    TC_Compute_Scale_Matrix(2, 3, 4, m);
    float eye[4];
    compute_eye_vector(m, eye);
    EXPECT_EQ(eye[0], 0.0f);
    EXPECT_EQ(eye[1], 0.0f);
    EXPECT_EQ(eye[2], 6.0f);
    EXPECT_EQ(eye[3], 0.0f);
    // A mirror turns the determinant negative: the vector is negated, as the adjoint is.
    TC_Compute_Scale_Matrix(-2, 3, 4, m);
    // The third diagonal element of the adjoint is -2 * 3 * 1 = -6, and the negation brings it
    // back to 6. The eye vector therefore keeps its direction under a mirror, which a test of
    // facing depends on.
    compute_eye_vector(m, eye);
    EXPECT_EQ(eye[2], 6.0f);

    // Any matrix: the same as the third row of the whole adjoint.
    const float g[16] = {0.8f, -0.3f, 0.2f, 0.01f, 0.4f, 1.1f, -0.5f, 0.02f,
                         -0.2f, 0.6f, 0.9f, 0.03f, 5.0f, -2.0f, 7.0f, 1.0f};
    float adjoint[16];
    adjoint_4x4(g, adjoint);
    compute_eye_vector(g, eye);
    // The third row is elements 8 to 11. The tolerance leaves room for rounding, since these
    // entries are sums of many products.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(eye[i], adjoint[8 + i], 1e-5f) << i;
}

/* ---- tests in a draw context ---- */

class CullTest : public DrawContextTest {
protected:
    // Puts the context into a known state for culling: affine mode, clipping on, and a window of
    // 100 by 50 pixels. The base set-up must come first, since it provides the context_ changed
    // here.
    void SetUp() override
    {
        DrawContextTest::SetUp();
        // The call may answer another rendition, so its result has to replace context_ before the
        // transform part is fetched. A pointer to the part taken earlier could belong to the old
        // rendition.
        context_ = modify_transform_rendition(context_);
        tt_transform_rendition *t = context_->transform;
        t->projection_mode = PROJECTION_MODE_AFFINE;
        t->heuristics |= HEURISTIC_CLIPPING;
        // Both switches have to agree: with this flag left set, points would be reported inside
        // whatever the heuristics say, and no box could be culled.
        t->flags &= ~TRANSFORM_NO_CLIPPING_NEEDED;
        // Left, right, bottom and top pixel, the last ones included.
        const int32_t window[4] = {0, 99, 0, 49};
        std::copy(window, window + 4, t->pixel_rectangle);
    }

    static tt_bounding cuboid(float x0, float y0, float x1, float y1)
    {
        // The lower z stays at the zero of the initialiser, so each box reaches from z = 0 to 1.
        // Only x and y decide the answers in these tests.
        tt_bounding b{};
        b.form = BOUNDING_CUBOID;
        b.cuboid.min[0] = x0;
        b.cuboid.min[1] = y0;
        b.cuboid.max[0] = x1;
        b.cuboid.max[1] = y1;
        b.cuboid.max[2] = 1;
        return b;
    }
};

TEST_F(CullTest, BoxAnswers)
{
    struct Case {
        const char *name;
        tt_bounding box;
        int32_t expected;
    } const cases[] = {
        {"inside", cuboid(10, 10, 20, 20), BOX_INSIDE},
        {"straddling the right edge", cuboid(90, 10, 120, 20), BOX_CROSSING},
        {"all right of the window", cuboid(120, 10, 130, 20), BOX_CULLED},
        // Corners left of and above the window, but not all beyond one edge.
        {"around the top-left corner", cuboid(-30, 60, -5, 90), BOX_CULLED},
        {"left and above, not one edge", cuboid(-30, 40, 20, 90), BOX_CROSSING},
    };
    // A box is culled when its corners share an outside edge: x from 120 to 130 lies wholly beyond
    // 99. The last box has corners beyond the left and the top edge, but its corner (20, 40) is in
    // the window, so it has to be crossing.
    for (const Case &c : cases)
        EXPECT_EQ(box_cull_test(context_, &c.box), c.expected) << c.name;
}

TEST_F(CullTest, TheShellTestSpendsTheBoxOnlyOnLargeShellsWithBoundingVolumesOn)
{
    // A box that says "outside" while every point is inside shows whether it was tested.
    tt_bounding const wrong = cuboid(500, 500, 600, 600);
    // Every point has x from 0 to 49 and y = 10, so all are inside and the count that comes back
    // equals the number of points.
    auto points_of = [](int n) {
        std::vector<float> p;
        for (int i = 0; i < n; ++i)
            p.insert(p.end(), {static_cast<float>(i % 50), 10.0f, 0.0f});
        return p;
    };
    // With the misleading box, 0 means that the box was tested and ended the work, while the full
    // count means that the points were transformed instead. The pair 49 and 50 fixes the threshold
    // exactly.
    struct Case {
        const char *name;
        int points;
        bool volumes_on;
        int32_t expected;
    } const cases[] = {
        {"49 points never test the box", 49, true, 49},
        {"50 points test it", 50, true, 0},
        {"with bounding volumes off the box is never tested", 80, false, 80},
    };
    // The flags belong to the whole system and not to this context, so they are saved here and put
    // back after the loop. The checks in the loop do not leave the test on failure, so the
    // restoring line is reached.
    uint32_t const saved = _TOLVAR->system_flags;
    for (const Case &c : cases) {
        _TOLVAR->system_flags = c.volumes_on ? (saved | SYSTEM_BOUNDING_VOLUMES) : (saved & ~SYSTEM_BOUNDING_VOLUMES);
        std::vector<float> const p = points_of(c.points);
        std::vector<float> out(p.size()), w(c.points);
        std::vector<uint8_t> codes(c.points);
        EXPECT_EQ(shell_cull_test(&wrong, context_, c.points, p.data(), out.data(), w.data(), codes.data()),
                  c.expected)
            << c.name;
    }
    _TOLVAR->system_flags = saved;

    // Points all beyond the left edge: 0; some left and some above, none inside: 1.
    const std::vector<float> left = {-5, 10, 0, -6, 20, 0, -7, 30, 0};
    // The outcodes are left, above and left, with no bit common to all three. An edge between such
    // points might cross the window, so the answer must not be 0 even though no point is inside.
    const std::vector<float> split = {-5, 10, 0, 10, 80, 0, -7, 30, 0};
    float out[9], w[3];
    uint8_t codes[3];
    // No box is needed for a shell this small. The zero tells the caller that nothing of the shell
    // can be visible.
    EXPECT_EQ(shell_cull_test(nullptr, context_, 3, left.data(), out, w, codes), 0);
    EXPECT_EQ(shell_cull_test(nullptr, context_, 3, split.data(), out, w, codes), 1);
}

/* The lighting slot as the flat face colour calls it. */
struct LitCall {
    int calls = 0;
    float normal[3] = {0, 0, 0};
    bool had_point = false;
    float point[3] = {0, 0, 0};
};
// The routine below has no argument through which it could reach the test, so it reports through
// this global. It must be reset before each call that is checked.
LitCall lit_call;

void record_lit_color(tt_net_rendition *, const tt_light_list *, const tt_material *, const float *normal,
                      const float *point, float *color)
{
    ++lit_call.calls;
    if (normal)
        std::memcpy(lit_call.normal, normal, sizeof lit_call.normal);
    lit_call.had_point = point != nullptr;
    if (point)
        std::memcpy(lit_call.point, point, sizeof lit_call.point);
    // Four different values, so a colour that comes back to the caller with its channels swapped,
    // or not from this slot at all, can be recognised.
    color[0] = 0.25f;
    color[1] = 0.5f;
    color[2] = 0.75f;
    color[3] = 1.0f;
}

TEST_F(CullTest, TheFlatFaceColourLightsThePlaneAndPlacesItOnlyForLocalLights)
{
    display_->own_actions.compute_lit_color = record_lit_color;
    TC_Open_Segment("/scene");
    // Four corners at z = 2 with x and y from 0 to 4, so the plane has a normal along z and the
    // centre is (2, 2, 2).
    const float square[12] = {0, 0, 2, 4, 0, 2, 4, 4, 2, 0, 4, 2};
    TC_Key const key = TC_KInsert_Polygon(4, square);
    TC_Close_Segment();
    tt_object_header *polygon = find_object_by_key(nullptr, key);
    ASSERT_NE(polygon, nullptr);
    context_ = modify_face_rendition(context_);
    tt_light_list *lights = new_light_list(display_);
    context_->face->lights = lights;
    for (bool local : {false, true}) {
        // Only lights that are not distant need a position, as their direction varies over the
        // face. The lighting slot must get a null point in the other case.
        lights->non_distant = local ? RENDITION_YES : RENDITION_NO;
        lit_call = {};
        float color[4];
        compute_flat_face_color(polygon, context_, color);
        EXPECT_EQ(lit_call.calls, 1);
        // The sign of the normal depends on which way round the corners run, so only its size
        // along z is tested.
        EXPECT_EQ(std::fabs(lit_call.normal[2]), 1.0f) << "the plane z = 2";
        EXPECT_EQ(lit_call.had_point, local);
        if (local) {
            EXPECT_EQ(lit_call.point[0], 2.0f) << "the centre of the square";
            EXPECT_EQ(lit_call.point[1], 2.0f);
            EXPECT_EQ(lit_call.point[2], 2.0f);
        }
        EXPECT_EQ(color[2], 0.75f);
    }
}

TEST_F(CullTest, TheCombinedProjectionMatrixTakesModellingSpaceThroughTheCamera)
{
    // The build takes the address of a rendition pointer and may put another rendition there. A
    // local copy keeps context_ unchanged until the answer is known.
    tt_net_rendition *r = context_;
    ASSERT_EQ(r->transform->camera, nullptr);
    EXPECT_EQ(build_modelling_projection_matrix(&r), 0) << "no camera, nothing built";
    EXPECT_EQ(modelling_projection_matrix(r), nullptr);

    // An orthographic camera at the default place, and a modelling
    // translation by (0.5, 0, 0): the combined matrix takes the modelling
    // origin where the camera's matrix takes (0.5, 0, 0).
    tt_camera *camera = new_camera_record(nullptr);
    init_object_header(&camera->header, TYPE_CAMERA, nullptr);
    camera->projection = PROJECTION_ORTHOGRAPHIC;
    context_->transform->camera = camera;
    float translation[16];
    TC_Compute_Translation_Matrix(0.5, 0, 0, translation);
    tt_matrix *modelling = context_->transform->modelling;
    // The matrix is copied before its record is released below, because that release may be the
    // last one. The flags must describe the new elements, so they are replaced together with them.
    tt_matrix moved = *modelling;
    std::memcpy(moved.elements, translation, sizeof translation);
    moved.flags = MATRIX_TRANSLATION;
    release_matrix_record(modelling);
    auto *record = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    copy_matrix_record(record, &moved);
    // Set after the copy, so the count is 1 whatever the copy wrote: one reference, held by the
    // transform part.
    record->reference_count = 1;
    context_->transform->modelling = record;

    r = context_;
    ASSERT_NE(build_modelling_projection_matrix(&r), 0);
    // The rendition that came back through r becomes the context before anything is read from it;
    // the built matrix belongs to that one.
    take(r);
    const tt_matrix *combined = modelling_projection_matrix(context_);
    ASSERT_NE(combined, nullptr);
    EXPECT_NE(context_->transform->flags & TRANSFORM_PROJECTION_MATRIX_BUILT, 0u);

    tt_matrix camera_matrix;
    ASSERT_NE(copy_camera_matrices(0, camera, nullptr, nullptr, &camera_matrix), 0);
    const float origin[3] = {0, 0, 0}, shifted[3] = {0.5f, 0, 0};
    float through_combined[3], through_camera[3];
    transform_points(1, origin, combined->elements, through_combined);
    transform_points(1, shifted, camera_matrix.elements, through_camera);
    // Modelling has to be applied first and the camera second: the origin moves to (0.5, 0, 0) and
    // then goes through the camera, exactly as the shifted point does by itself.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(through_combined[i], through_camera[i], 1e-6f) << i;
}

} // namespace
