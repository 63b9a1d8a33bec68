/*
 * software_lighting.h - the standard compute_lit_color action: the colour
 * of one point of a surface, line or marker from its material, the lights
 * that reach it, the camera and the fog settings, as a fixed-function
 * lighting stage computes it.
 *
 * Every 3D default that lights in software (3D markers, polyedges, 3D
 * polylines, tristrips and shells, polymarkers, sorted transparent
 * triangles) calls it once per vertex, face or marker and turns the four
 * floats it answers into a device colour; callers without lights use it
 * for fog alone. Neither display driver replaces it.
 *
 * Pure computation on records the caller holds, no locks, and no
 * allocation except the first time a texture's colours are read: its
 * device image is then prepared (update/driver_images.h), on the drawing
 * thread, under the database lock the update holds.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_light_list;
struct tt_material;
struct tt_texture;

/* The lit colour of one point:
 *   lights     the lights that reach the geometry, or null;
 *   material   the front or back material, or null (white, no gloss);
 *   point      the point in world coordinates (the lights' and camera's),
 *              or null for the origin;
 *   diffuse    three floats replacing the material's diffuse colour, or
 *              null;
 *   plane      (a, b, c, d) of the surface, the normal (a, b, c) used
 *              unnormalised, or null;
 *   parameters the point's texture parameters (`width` floats), or null;
 *              the textures' colours are read from the definitions'
 *              device images.
 * Writes red, green, blue and alpha into `result`. Lighting applies when
 * lights and a plane are given and the transform part lights in software
 * (TRANSFORM_SOFTWARE_LIGHTING); otherwise the result is the diffuse
 * colour, changed only by the environment reflection, the clamp to 1 and
 * fog. Fog applies with atmospheric attenuation: the colour fades to the
 * window's background colour between the fog start and end distances
 * from the camera. */
void compute_lit_color_at(const tt_net_rendition *rendition, const tt_light_list *lights,
                          const tt_material *material, const float *point, const float *diffuse,
                          const float *plane, const float *parameters, int32_t width, float *result);

/* The standard compute_lit_color slot: compute_lit_color_at with the
 * slot's arguments (`plane` four floats or null, `point` or null) and no
 * diffuse override or texture parameters. */
void default_compute_lit_color(tt_net_rendition *rendition, const tt_light_list *lights,
                               const tt_material *material, const float *plane, const float *point, float *result);

/* The colour of `texture` at parameters (u, v): the nearest texel of the
 * definition's source image, u across and v down its rows from row 0,
 * the parameters wrapped by the definition's tiling (repeat, clamp or
 * mirror); no filtering. Writes red, green, blue and alpha (0..1); false,
 * with opaque white written, when the definition has no image with
 * pixels in a colour format. */
bool sample_texture_nearest(const tt_texture *texture, float u, float v, float *rgba);
