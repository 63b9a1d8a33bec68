/*
 * polymarker_drawing.h - the standard draw_3d_polymarker action: the
 * vertex markers of a shell or mesh, or a run of marker items the segment
 * walk gathered into one record.
 *
 * The points are transformed once per drawing cache (shared with the
 * item's strips and edges), per-vertex colours resolved by value or by
 * colour-map index (fractional indices blended when the record asks for
 * it, entry numbers wrapped into the map), lit when normals, texture
 * parameters or fog ask for it, markers outside the view or cut away by
 * cutting planes dropped, and one device polymarker handed to the driver.
 * Temporaries come from the world's pool for the time of one call.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_polymarker;
struct tt_material;

/* The standard draw_3d_polymarker. A record with neither a vertex count
 * nor indices, or whose points all lie beyond one clip plane, draws
 * nothing. Colours by index on an empty colour map are black and mark the
 * cache's colour-map-missing flag. */
void default_draw_3d_polymarker(tt_net_rendition *rendition, tt_polymarker *markers);

/* The lit colour of a marker at object-space `point`: carried through the
 * transform part's modelling matrix, then compute_lit_color with the
 * vertex-marker part's lights, `material`, `plane` and the marker's
 * `parameters` (`width` floats, may be null). Writes four floats. */
void lit_marker_color_at_world_point(const float *point, tt_net_rendition *rendition, const tt_material *material,
                                     const float *plane, const float *parameters, int32_t width, float *color);
