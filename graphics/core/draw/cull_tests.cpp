/*
 * cull_tests.cpp - the box and shell visibility tests of a draw context.
 */
#include "draw/cull_tests.h"

#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "update/cutting_planes.h"
#include "update/point_transforms.h"
#include "runtime/world.h"
#include "update/net_rendition.h"

namespace {

/* Shells with fewer points are transformed without the box first. */
constexpr int32_t box_test_minimum = 50;

// Both tests take their window limits from here, as floats because the point transform wants a
// float box.
void clip_box_of(const tt_transform_rendition *t, float *box)
{
    for (int i = 0; i < 4; ++i)
        box[i] = static_cast<float>(t->pixel_rectangle[i]);
}

// Checked before kept_by_planes, which follows the cutting_planes pointer without testing it.
bool planes_in_force(const tt_transform_rendition *t)
{
    return (t->flags & TRANSFORM_CUTTING_PLANES) && t->cutting_planes && t->cutting_planes->sets;
}

/* How many of the points the cutting-plane sets keep, marking the others. */
int32_t kept_by_planes(const tt_transform_rendition *t, int32_t count, const float *points, const float *w,
                       uint8_t *codes)
{
    tt_plane_set_arrays gathered;
    gather_plane_sets(t->cutting_planes->sets, (t->flags & TRANSFORM_DEVICE_MODE) != 0, &gathered);
    return mark_points_outside_planes(static_cast<int32_t>(gathered.sets.size()), gathered.sets.data(), count,
                                      points, w, codes, false);
}

// A bit survives only when every code has it: 1, 3, 1 give 1, while 1, 2 give 0. With no codes the
// result is 0xff, which would read as culled, so the count must be positive.
uint8_t and_of(const uint8_t *codes, int32_t count)
{
    uint8_t all = 0xff;
    for (int32_t i = 0; i < count; ++i)
        all &= codes[i];
    return all;
}

} // namespace

int32_t box_cull_test(const tt_net_rendition *context, const tt_bounding *volume)
{
    // The conversion writes into a local copy, so the caller's volume stays as it was.
    tt_bounding cuboid = *volume;
    if (cuboid.form != BOUNDING_CUBOID)
        convert_bounding_volume(BOUNDING_CUBOID, &cuboid, volume);
    const float *lo = cuboid.cuboid.min, *hi = cuboid.cuboid.max;
    float corners[24];
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose the x, y and z limit: i = 5 takes high x, low y, high z.
        corners[3 * i] = (i & 1) ? hi[0] : lo[0];
        corners[3 * i + 1] = (i & 2) ? hi[1] : lo[1];
        corners[3 * i + 2] = (i & 4) ? hi[2] : lo[2];
    }
    const tt_transform_rendition *t = context->transform;
    float box[4];
    clip_box_of(t, box);
    float out[24], w[8];
    uint8_t codes[8];
    int32_t const inside =
        point_transform_for(t->projection_mode)(t, 8, corners, t->complete->elements, box, out, w, codes);
    // Having no corner inside is not enough: a box larger than the window can surround it with its
    // corners beyond different edges.
    if (inside == 0 && and_of(codes, 8) != 0)
        return BOX_CULLED;
    int32_t answer = inside == 8 ? BOX_INSIDE : BOX_CROSSING;
    if (planes_in_force(t)) {
        int32_t const kept = kept_by_planes(t, 8, out, w, codes);
        // BOX_INSIDE equals the corner count, so the two compare directly. If the planes keep 5 of
        // 8 inside corners the answer is 5, so callers cannot expect only the three named values.
        if (kept < answer)
            answer = kept;
    }
    return answer;
}

int32_t shell_cull_test(const tt_bounding *volume, const tt_net_rendition *context, int32_t count,
                        const float *points, float *out, float *w, uint8_t *codes)
{
    if (count <= 0)
        return 0;
    const tt_transform_rendition *t = context->transform;
    // Stays at crossing when the box is not tested, so the plane test below still runs.
    int32_t box_answer = BOX_CROSSING;
    bool const test_box = !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED) && (t->heuristics & HEURISTIC_CLIPPING) &&
                          count >= box_test_minimum && _TOLVAR &&
                          (_TOLVAR->system_flags & SYSTEM_BOUNDING_VOLUMES) && volume &&
                          volume->form != BOUNDING_UNSET && !(volume->flags & BOUNDING_EMPTY);
    if (test_box) {
        box_answer = box_cull_test(context, volume);
        if (box_answer == BOX_CULLED)
            return 0;
    }
    float box[4];
    clip_box_of(t, box);
    int32_t answer =
        point_transform_for(t->projection_mode)(t, count, points, t->complete->elements, box, out, w, codes);
    if (answer == 0) {
        if (and_of(codes, count) != 0)
            return 0;
        // One triangle may span the window with every vertex outside; 1 keeps such a shell from
        // being taken as invisible.
        answer = 1;
    }
    // A box clear of the planes holds only points that are clear too, which saves testing them one
    // by one.
    if (planes_in_force(t) && box_answer != BOX_INSIDE) {
        int32_t const kept = kept_by_planes(t, count, out, w, codes);
        if (kept < answer)
            answer = kept;
    }
    return answer;
}
