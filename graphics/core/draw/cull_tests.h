/*
 * cull_tests.h - whether a box or a shell's points can be seen at all in
 * a draw context, before anything of them is drawn.
 *
 * Both run the context's point-transform routine (update/point_transforms.h)
 * against the transform part's pixel rectangle and, while cutting planes
 * are in force in software, test the transformed points against the
 * cutting-plane sets. The shell test spends the eight corners of the
 * shell's box only on shells of 50 points or more, and transforms no point
 * of a shell whose box is wholly outside.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_bounding;

/* Answers of box_cull_test. */
constexpr int32_t BOX_CULLED = 0;    // nothing of the box can be seen
constexpr int32_t BOX_CROSSING = 1;  // some corners outside, or cut by planes
constexpr int32_t BOX_INSIDE = 8;    // all eight corners inside and clear of the planes

/* Tests the eight corners of a cuboid (form BOUNDING_CUBOID; another form
 * is converted first) through the context's point transform: BOX_CULLED
 * when no corner is inside and all lie beyond one and the same edge,
 * BOX_INSIDE when all are inside, else BOX_CROSSING. With cutting planes in
 * force, the count of corners the planes keep replaces the answer when it
 * is smaller (0 when the planes cut every corner away). */
int32_t box_cull_test(const tt_net_rendition *context, const tt_bounding *cuboid);

/* Transforms a shell's `count` points (three floats each) through the
 * context's point transform into `out` (three floats each), `w` and
 * `codes` (one each), first testing the shell's box `volume` (may be null)
 * when the clip test is on, the shell has 50 points or more and the
 * "bounding volumes" system option is on. Answers 0 when nothing can be
 * seen (the points are then possibly not transformed), else a positive
 * count: the number of points inside, or 1 when none is inside but they
 * do not all lie beyond one edge. With cutting planes in force and a box
 * not wholly inside, `codes` also receive POINT_OUTSIDE_PLANE for points
 * the planes cut away and the answer is at most what the planes keep. A
 * count equal to `count` means no point needs clipping. */
int32_t shell_cull_test(const tt_bounding *volume, const tt_net_rendition *context, int32_t count,
                        const float *points, float *out, float *w, uint8_t *codes);
