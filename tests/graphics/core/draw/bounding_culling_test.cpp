// Culling bounding volumes against the view and the size limit, the
// projected size that picks a level of detail, the private
// level-of-detail part, and bounding volumes carried by a matrix.
#include <gtest/gtest.h>

#include <cmath>

#include "attributes/attribute_words.h"
#include "database/bounding.h"
#include "database/containers.h"
#include "draw/bounding_culling.h"
#include "draw/segment_walk.h"
#include "draw_context_fixture.h"

namespace {

// Value-initialising b leaves its flags at zero, so a volume from these three builders carries a
// flag only when a test sets one afterwards. The corners are stored as given, without sorting, so
// callers pass the minimum corner first.
tt_bounding cuboid(float x0, float y0, float z0, float x1, float y1, float z1)
{
    tt_bounding b{};
    b.form = BOUNDING_CUBOID;
    b.cuboid.min[0] = x0, b.cuboid.min[1] = y0, b.cuboid.min[2] = z0;
    b.cuboid.max[0] = x1, b.cuboid.max[1] = y1, b.cuboid.max[2] = z1;
    return b;
}
tt_bounding sphere(float x, float y, float z, float r)
{
    tt_bounding b{};
    b.form = BOUNDING_SPHERE;
    b.sphere.centre[0] = x, b.sphere.centre[1] = y, b.sphere.centre[2] = z;
    b.sphere.radius = r;
    return b;
}
// The arguments pair up by axis, both x limits and then both y limits, unlike cuboid, which takes
// whole corners: rectangle(0, 2, 0, 1) is 2 wide and 1 high.
tt_bounding rectangle(float x0, float x1, float y0, float y1)
{
    tt_bounding b{};
    b.form = BOUNDING_RECTANGLE;
    b.rectangle.x_min = x0, b.rectangle.x_max = x1, b.rectangle.y_min = y0, b.rectangle.y_max = y1;
    return b;
}

class BoundingCullingTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        take(modify_transform_rendition(context_));
        // Assigned rather than or-ed in, so clipping is the one heuristic left on whatever the
        // base fixture had set.
        context_->transform->heuristics = HEURISTIC_CLIPPING;
        // A window of 100 by 100 pixels agrees with the 0..99 ranges below, and it is the divisor
        // behind the shares expected of lod_projected_size.
        display_->geometry.pixel_size[0] = 100;
        display_->geometry.pixel_size[1] = 100;
    }
    /* Makes the complete matrix a perspective one: w = z, the near limit
     * at 0.5 (points at z <= 0.5 lie behind the near plane). */
    void perspective()
    {
        tt_matrix *m = context_->transform->complete;
        // The elements are written straight into the complete matrix, so the flags, projection
        // mode and near limit have to be set by hand to agree with them.
        float *e = m->elements;
        for (int k = 0; k < 16; ++k)
            e[k] = 0.0f;
        e[0] = e[5] = 1.0f;  // x, y
        // Element 11 carries z into w, so x and y are divided by the depth: (20, 20, 2) lands on
        // (10, 10).
        e[11] = 1.0f;        // w = z
        m->flags = MATRIX_PERSPECTIVE;
        context_->transform->projection_mode = PROJECTION_MODE_PERSPECTIVE;
        context_->transform->near_limit = 0.5f;
    }
    // With the default limit of 0 none of the volumes tested here counts as small, so the answer
    // shows the position alone.
    int32_t cull(const tt_bounding &b, int32_t limit = 0)
    {
        return cull_bounding_volume(context_, clip_, culling_, &b, limit);
    }
    // Both ranges include their last pixel: a cuboid reaching exactly 99 is still expected to be
    // inside.
    const int32_t clip_[4] = {0, 99, 0, 99};
    const float culling_[4] = {0.0f, 99.0f, 0.0f, 99.0f};
};

TEST_F(BoundingCullingTest, VolumesAgainstTheViewAndTheSizeLimit)
{
    ASSERT_EQ(context_->transform->complete->flags, 0) << "identity: object space is device space";
    struct row {
        const char *name;
        tt_bounding volume;
        int32_t limit;
        int32_t expected;
    };
    // This box overlaps the corner of the view, so only its flag can account for the answer
    // CULL_OUTSIDE.
    tt_bounding empty = cuboid(0, 0, 0, 1, 1, 1);
    empty.flags = BOUNDING_EMPTY;
    // At 500..600 the box lies far outside the view, yet CULL_CROSSING is expected: where the
    // extent depends on the transform, the stored corners must not be used to cull.
    tt_bounding anchored = cuboid(500, 500, 0, 600, 600, 0);
    anchored.flags = BOUNDING_ANCHOR_POINT;
    // With no form there is nothing to test, and the expected answer is the cautious one,
    // CULL_CROSSING, which keeps the contents drawn.
    tt_bounding no_form{};
    // CULL_SMALL is added on top of the position. The limit itself still counts as small: 10..12
    // is 2 pixels each way and small at limit 2, while 10..12.5 by 10..12 is not, so one side over
    // the limit is enough to lose the mark.
    const row rows[] = {
        {"inside", cuboid(10, 10, 0, 50, 50, 1), 0, CULL_INSIDE},
        {"inside and small", cuboid(10, 10, 0, 12, 12, 1), 2, CULL_INSIDE + CULL_SMALL},
        {"just over the limit", cuboid(10, 10, 0, 12.5f, 12, 1), 2, CULL_INSIDE},
        {"on the clip edge is inside", cuboid(0, 0, 0, 99, 99, 0), 0, CULL_INSIDE},
        {"left of the view", cuboid(-50, 10, 0, -10, 50, 0), 0, CULL_OUTSIDE},
        {"crossing", cuboid(-50, 10, 0, 10, 50, 0), 0, CULL_CROSSING},
        {"crossing and small", cuboid(-1, 10, 0, 1, 11, 0), 5, CULL_CROSSING + CULL_SMALL},
        {"corners outside on different sides", cuboid(-10, -10, 0, 200, 200, 0), 0, CULL_CROSSING},
        {"sphere inside", sphere(50, 50, 0, 10), 0, CULL_INSIDE},
        {"sphere outside", sphere(500, 50, 0, 10), 0, CULL_OUTSIDE},
        {"rectangle inside", rectangle(10, 20, 10, 20), 0, CULL_INSIDE},
        {"rectangle outside", rectangle(200, 300, 10, 20), 0, CULL_OUTSIDE},
        {"empty", empty, 0, CULL_OUTSIDE},
        {"transform dependent", anchored, 0, CULL_CROSSING},
        {"no form", no_form, 0, CULL_CROSSING},
    };
    for (const row &r : rows)
        EXPECT_EQ(cull(r.volume, r.limit), r.expected) << r.name;
}

TEST_F(BoundingCullingTest, ACuboidPartlyBehindTheEyeIsNeverCulled)
{
    // Each cuboid is placed in depth relative to the near limit of 0.5, because w = z is too small
    // or negative behind it and the divided corners mean nothing there.
    perspective();
    // Tiny and mostly off to the left, but reaching behind the near plane.
    EXPECT_EQ(cull(cuboid(-30, 10, 0.1f, -29.9f, 10.1f, 2), 1000), CULL_CROSSING);
    // Dividing would mislead here: x = 200 gives 100 at z = 2, past the right edge, but -40 at z =
    // -5, past the left one. Even with a size limit of 1000 the answer must be neither outside nor
    // small.
    EXPECT_EQ(cull(cuboid(200, 200, -5, 201, 201, 2), 1000), CULL_CROSSING);
    // Wholly behind it is culled; wholly in front the usual answers.
    EXPECT_EQ(cull(cuboid(10, 10, -5, 20, 20, 0.2f)), CULL_OUTSIDE);
    // Dividing by depths 1 to 2 puts the corners between 10 / 2 = 5 and 20 / 1 = 20 in x and y,
    // well inside 0..99.
    EXPECT_EQ(cull(cuboid(10, 10, 1, 20, 20, 2)), CULL_INSIDE);
}

TEST_F(BoundingCullingTest, RectanglesInAFlatViewGoStraightThroughTheMatrix)
{
    take(modify_flags_rendition(context_));
    // The flat-view flag is what this test depends on: it selects the path where a rectangle's
    // limits are carried directly by the matrix.
    context_->flags->words[0] = PASS_FLAT_VIEW;
    float *e = context_->transform->complete->elements;
    // Device x is 2x + 10 and y likewise, so the unit square two lines further on covers 10..12,
    // exactly the limit of 2 pixels, and counts as small.
    e[0] = 2.0f, e[5] = 2.0f, e[12] = 10.0f, e[13] = 10.0f;
    context_->transform->complete->flags = MATRIX_SCALE | MATRIX_TRANSLATION;
    EXPECT_EQ(cull(rectangle(0, 10, 0, 10)), CULL_INSIDE) << "10..30 both ways";
    EXPECT_EQ(cull(rectangle(0, 1, 0, 1), 2), CULL_INSIDE + CULL_SMALL);
    EXPECT_EQ(cull(rectangle(40, 60, 0, 10)), CULL_CROSSING) << "90..130 in x";
    EXPECT_EQ(cull(rectangle(-100, -50, 0, 10)), CULL_OUTSIDE);
    // A rotation: the square that holds the rectangle at any angle.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // Both rectangles tested with this matrix are centred on the origin, so their centre moves to
    // (5, 50) and only the half diagonal decides whether they reach past x = 0.
    e[0] = c, e[1] = s, e[4] = -s, e[5] = c, e[12] = 5.0f, e[13] = 50.0f;
    context_->transform->complete->flags = MATRIX_ROTATION | MATRIX_TRANSLATION;
    EXPECT_EQ(cull(rectangle(-5, 5, -4, 4)), CULL_CROSSING) << "half the diagonal is 6.4: -1.4..11.4 in x";
    // Half the diagonal is sqrt(13), about 3.6, which gives 1.4..8.6 in x and 46.4..53.6 in y.
    EXPECT_EQ(cull(rectangle(-3, 3, -2, 2)), CULL_INSIDE);
}

TEST_F(BoundingCullingTest, TheProjectedSizeIsTheShareOfTheWindow)
{
    // The matrix is still the identity, so the cuboid covers 10 x 10 of 100 x 100 pixels: 100 /
    // 10000 = 0.01.
    const tt_bounding c = cuboid(0, 0, 0, 10, 10, 10);
    EXPECT_FLOAT_EQ(lod_projected_size(&c, context_), 0.01f);
    // Radius 5 stands for a cube of side 10, hence the same share as the cuboid.
    const tt_bounding s = sphere(50, 50, 0, 5);
    EXPECT_FLOAT_EQ(lod_projected_size(&s, context_), 0.01f) << "a sphere counts as its cube";
    const tt_bounding r = rectangle(0, 10, 0, 10);
    EXPECT_EQ(lod_projected_size(&r, context_), 0.0f) << "rectangles have no projected size";
    // A window without width has no area to take a share of, and the expected result is 0 rather
    // than a division by zero.
    display_->geometry.pixel_size[0] = 0;
    const tt_bounding b = cuboid(0, 0, 0, 10, 10, 10);
    EXPECT_EQ(lod_projected_size(&b, context_), 0.0f);
}

TEST_F(BoundingCullingTest, TheLevelOfDetailPartIsMadePrivate)
{
    take(modify_geometry_rendition(context_));
    // LOD_ON is the flag expected to go from the private copy, while LOD_THRESHOLD must survive.
    // Setting both lets the test see the difference.
    context_->geometry->lod_flags = LOD_ON | LOD_THRESHOLD;
    // A clone shares the part: the part is copied, the clone's root kept.
    tt_net_rendition *own_root = clone_net_rendition(context_);
    // The clone's root has a single holder, so the same pointer comes back and only the geometry
    // part is replaced.
    EXPECT_EQ(writable_lod_part(own_root), own_root);
    EXPECT_NE(own_root->geometry, context_->geometry);
    EXPECT_EQ(own_root->geometry->lod_flags, LOD_THRESHOLD);
    EXPECT_EQ(context_->geometry->lod_flags, LOD_ON | LOD_THRESHOLD);
    // A shared root is cloned as well.
    ++own_root->reference_count;
    // The first call cleared this flag, so it is set again to make the second clearing visible.
    // The part is private by now, so the context is not touched.
    own_root->geometry->lod_flags |= LOD_ON;
    tt_net_rendition *w = writable_lod_part(own_root);
    ASSERT_NE(w, own_root);
    EXPECT_EQ(w->geometry->lod_flags, LOD_THRESHOLD);
    EXPECT_EQ(own_root->geometry->lod_flags, LOD_ON | LOD_THRESHOLD);
    // One free for the new root and two for own_root, which still holds the clone's reference and
    // the one added above.
    free_net_rendition(w);
    free_net_rendition(own_root);
    free_net_rendition(own_root);
}

TEST_F(BoundingCullingTest, TheOcclusionIndexCullsThroughTheSameTest)
{
    take(modify_options_rendition(context_));
    // view_cull_cuboid is given neither a limit nor a rectangle, so both are placed in the
    // context: the limit in the options, the window in the transform's pixel rectangle. The
    // 1-pixel cuboid then falls under the limit of 3.
    context_->options->heuristics[CULLING_SIZE_LIMIT_WORD] = 3;
    int32_t *px = context_->transform->pixel_rectangle;
    px[0] = 0, px[1] = 99, px[2] = 0, px[3] = 99;
    const tt_bounding small = cuboid(10, 10, 0, 11, 11, 0);
    const tt_bounding outside = cuboid(200, 200, 0, 300, 300, 0);
    EXPECT_EQ(view_cull_cuboid(context_, &small), CULL_INSIDE + CULL_SMALL);
    EXPECT_EQ(view_cull_cuboid(context_, &outside), CULL_OUTSIDE);
}

/* ---- volumes carried by a matrix ---- */

struct carried_row {
    const char *name;
    tt_bounding in;
    // Elements 12 to 14 hold the translation, so a point is multiplied as a row vector from the
    // left.
    float matrix[16];
    tt_bounding expected;
};

void expect_volume(const tt_bounding &got, const tt_bounding &want, const char *name)
{
    // A failed form check leaves only this helper, so the caller's loop still goes on to the
    // remaining rows. Comparing numbers across two different forms would tell nothing.
    ASSERT_EQ(got.form, want.form) << name;
    EXPECT_EQ(got.flags, want.flags) << name;
    float g[6], w[6];
    // Spheres and rectangles fill four values. The last two entries of g and w are set for cuboids
    // alone and must not be read otherwise.
    int n = 4;
    if (want.form == BOUNDING_CUBOID) {
        n = 6;
        for (int a = 0; a < 3; ++a)
            g[a] = got.cuboid.min[a], g[3 + a] = got.cuboid.max[a], w[a] = want.cuboid.min[a],
            w[3 + a] = want.cuboid.max[a];
    } else if (want.form == BOUNDING_SPHERE) {
        for (int a = 0; a < 3; ++a)
            g[a] = got.sphere.centre[a], w[a] = want.sphere.centre[a];
        g[3] = got.sphere.radius, w[3] = want.sphere.radius;
    } else {
        g[0] = got.rectangle.x_min, g[1] = got.rectangle.x_max, g[2] = got.rectangle.y_min, g[3] = got.rectangle.y_max;
        w[0] = want.rectangle.x_min, w[1] = want.rectangle.x_max, w[2] = want.rectangle.y_min,
        w[3] = want.rectangle.y_max;
    }
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(g[k], w[k], 1e-4f) << name << " value " << k;
}

TEST(TransformBoundingVolume, EachFormFollowsTheMatrix)
{
    const float sq2 = std::sqrt(2.0f) / 2.0f;
    tt_bounding flagged = rectangle(0, 2, 0, 1);
    flagged.flags = BOUNDING_TEXT_ANCHOR;
    tt_bounding flagged_out = rectangle(10, 14, 20, 23);
    flagged_out.flags = BOUNDING_TEXT_ANCHOR;
    // In the scaled cuboid row the factor -1 turns y from 0..2 into 1..-1, so the limits have to
    // be put back in order as -1..1. In the stretched sphere row the radius follows the largest of
    // the scales 1, 3 and 2, giving 2 * 3 = 6.
    const carried_row rows[] = {
        {"rectangle scaled and moved", flagged, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1}, flagged_out},
        {"rectangle mirrored", rectangle(1, 2, 1, 3), {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         rectangle(-2, -1, 1, 3)},
        // Rotated by 45 degrees about z: a square of half-size half the
        // diagonal (sqrt(5)/2 * 1) around the moved centre.
        {"rectangle rotated in its plane", rectangle(0, 2, 0, 1),
         {sq2, sq2, 0, 0, -sq2, sq2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         rectangle(sq2 * 0.5f - std::sqrt(5.0f) / 2, sq2 * 0.5f + std::sqrt(5.0f) / 2,
                   sq2 * 1.5f - std::sqrt(5.0f) / 2, sq2 * 1.5f + std::sqrt(5.0f) / 2)},
        // Moved out of z = 0: the sphere grown through the four corners.
        {"rectangle lifted", rectangle(0, 2, 0, 0), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1},
         sphere(1, 0, 5, 1)},
        {"cuboid scaled", cuboid(0, 0, 0, 1, 2, 3), {2, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1},
         cuboid(1, -1, 1, 3, 1, 4)},
        // Off-diagonal terms: the circumsphere (centre (1, 1, 1), radius
        // sqrt(3)) carried as a sphere.
        {"cuboid rotated", cuboid(0, 0, 0, 2, 2, 2), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         sphere(-1, 1, 1, std::sqrt(3.0f))},
        {"sphere stretched", sphere(1, 2, 3, 2), {1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1},
         sphere(1, 6, 6, 6)},
    };
    for (const carried_row &r : rows) {
        tt_bounding out{};
        transform_bounding_volume(&r.in, r.matrix, &out);
        expect_volume(out, r.expected, r.name);
        // The second pass uses one object as input and output. Its result must match the first, so
        // no input value may be overwritten while it is still needed.
        tt_bounding same = r.in;
        transform_bounding_volume(&same, r.matrix, &same);
        expect_volume(same, r.expected, r.name);
    }
}

} // namespace
