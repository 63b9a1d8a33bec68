/*
 * bounding_culling.h - what the segment walk asks of a bounding volume:
 * whether it lies outside the view or under the size limit, how much of
 * the window it covers (for the level of detail), and the rendition with a
 * private level-of-detail part that keeps a substituted level from
 * choosing again.
 *
 * Volumes are tt_bounding records (database/encodings.h) in the object
 * space of the rendition's complete matrix; points go through the
 * point-transform routine of the transform part's projection mode
 * (update/point_transforms.h), which gives every point an outcode against a
 * clip box at the same time. Nothing here allocates except
 * writable_lod_part.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_bounding;

/* Results of cull_bounding_volume. */
#define TT_CULL_RESULTS(X)                                              \
    X(CULL_OUTSIDE, 0)    /* wholly outside the culling rectangle: culled */ \
    X(CULL_INSIDE, 1)     /* wholly inside the clip rectangle */            \
    X(CULL_CROSSING, 2)   /* crossing an edge, or undecidable */            \
    X(CULL_SMALL, 4)      /* added: no larger than the size limit both ways */
#define TT_CULL_RESULT_DEFINE(name, value) constexpr int32_t name = value;
TT_CULL_RESULTS(TT_CULL_RESULT_DEFINE)
#undef TT_CULL_RESULT_DEFINE

/* The index of the size-culling limit (pixels) among the options part's
 * heuristic words. */
constexpr int CULLING_SIZE_LIMIT_WORD = 3;

/* Culls `volume` against the view of `rendition` (its transform part gives
 * the projection mode, the complete matrix and the flags): `clip` is the
 * clip rectangle in integer pixels (x0, x1, y0, y1), `culling` the culling
 * rectangle (floats, the clip rectangle widened to the window's exact
 * edges), `size_limit` pixels. Answers CULL_OUTSIDE, CULL_INSIDE or
 * CULL_CROSSING, with CULL_SMALL added to the last two when the projected
 * box is no larger than the limit in width and height. An empty volume is
 * outside; a volume that stands for an anchor point (its extent depends on
 * the transformation) and any form that is no rectangle, cuboid or sphere
 * answer CULL_CROSSING. A box with some corner at or behind the near plane
 * is never culled (CULL_CROSSING). A rendition without a transform part or
 * complete matrix answers CULL_CROSSING. */
int32_t cull_bounding_volume(tt_net_rendition *rendition, const int32_t *clip, const float *culling,
                             const tt_bounding *volume, int32_t size_limit);

/* The fraction of the display's pixel area covered by the screen box of
 * `volume` (a cuboid, or a sphere taken as its enclosing cube) under the x
 * and y columns of the rendition's complete matrix, without perspective
 * division. Any other form, an empty volume or a display without a pixel
 * size answers 0. */
float lod_projected_size(const tt_bounding *volume, tt_net_rendition *rendition);

/* A rendition whose level-of-detail part (the geometry part) is private,
 * with its level-of-detail switch cleared, so that nothing drawn with it
 * chooses a level again: `rendition` itself when it and its part are
 * unshared, else a clone the caller then owns beside it (the rule of the
 * rendition modifiers). */
tt_net_rendition *writable_lod_part(tt_net_rendition *rendition);

/* The view culling of the occlusion index (core_hooks.view_cull_test):
 * cull_bounding_volume with the transform's pixel rectangle, the culling
 * rectangle the walk uses and the options part's size limit. */
int32_t view_cull_cuboid(tt_net_rendition *rendition, const tt_bounding *cuboid);

/* The culling rectangle of a rendition: its transform's pixel rectangle
 * widened on every side by the distance between the window's clipped left
 * pixel edge and its exact left edge (extent part). Writes four floats. */
void culling_rectangle(const tt_net_rendition *rendition, float *rectangle);
