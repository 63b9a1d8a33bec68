/*
 * sphere_drawing.h - the standard draw_3d_sphere action: a sphere
 * tessellated on a latitude-longitude grid whose density comes from the
 * cylinder/sphere tessellation levels of the rendition, handed on as one
 * triangle-strip set (one strip per band) to draw_3d_tristrip and one edge
 * record (parallels and meridians, or the silhouette between quads facing
 * towards and away from the eye) to draw_3d_polyedge.
 *
 * Angles are read from the shared angle table at 5-degree steps where the
 * density allows; the rows of 8 and 24 bands, which fall between table
 * entries, are computed with sine and cosine. A sphere of radius 0 is one
 * point-like edge at its centre.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;

/* The standard draw_3d_sphere (item of type 45). */
void default_draw_3d_sphere(tt_net_rendition *rendition, tt_object_header *item);

/* The divisor of 72 a density `n` is drawn with: 0 for n <= 0, 2 up to 2,
 * then 3, 4, 6, 8, 9, 12, 18, 24 for n up to each, 36 up to 36, else 72. */
int32_t sphere_step_count(int32_t n);

/* The columns and bands a sphere of tessellation level `level` is drawn
 * with: columns = sphere_step_count(level); bands =
 * sphere_step_count(level / 2), at most 36 and, for any level that draws
 * columns, at least 2 (rows 0 and bands are the poles). Level 0 or less
 * gives 0 and 0. */
void sphere_density(int32_t level, int32_t *columns, int32_t *bands);

/* The sphere tessellation level in force: that of the selected level of
 * detail when levels of detail are on and the selection is not negative,
 * else that of level 0. */
int32_t sphere_tessellation_level(const tt_net_rendition *rendition);

/* A clone of `rendition` for screen-door transparency, as
 * cylinder_screen_door_rendition (draw/cylinder_drawing.h). */
tt_net_rendition *sphere_screen_door_rendition(tt_net_rendition *rendition);
