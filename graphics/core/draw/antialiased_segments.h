/*
 * antialiased_segments.h - thin line segments drawn with soft edges by a
 * driver that cannot anti-alias lines itself: each segment becomes a
 * textured quad 4 pixels wide whose texture is a small alpha falloff
 * profile, so the driver's textured triangles make the soft edge.
 *
 * Relies on the texture definitions and image records of the attributes
 * and geometry layers, and the net rendition. The falloff texture is made
 * once per display (held by the display record until it is freed); the
 * vertex arrays live for one call, which makes one driver call whatever
 * the number of segments.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_net_rendition;
struct tt_dc_point;
struct tt_texture;

/* Alpha of the falloff texture's 8 rows, first row first. */
constexpr uint8_t LINE_FALLOFF_ALPHA[8] = {0, 0, 0, 0, 255, 255, 0, 0};

/* The flags word handed to draw_dc_textured_polytriangle with the quads. */
constexpr intptr_t ANTIALIASED_SEGMENT_TRIANGLE_FLAGS = 19;

/* Draws `count` segments (2 x count device points, start and end of each)
 * anti-aliased: every segment of non-zero length becomes two triangles
 * (S + 2N, S - 2N, E + 2N) and (S - 2N, E - 2N, E + 2N), N the segment's
 * unit left normal, each point at the depth of its end of the segment,
 * with texture u along the segment (0 at S, 1 at E) and v across it from
 * -q/8 - 1/8 on the +2N side to q/8 + 7/8 on the -2N side (q the square of
 * the sine of twice the segment's angle, so diagonal segments stretch the
 * profile). All triangles go in one call of draw_dc_textured_polytriangle
 * of the display's table in use, with count -(vertices), no normals, four
 * values (0, 0, 1, 0) per vertex, two texture coordinates per vertex and
 * flags ANTIALIASED_SEGMENT_TRIANGLE_FLAGS, on a clone of `rendition`
 * whose face part draws the falloff texture in the line colour with face
 * displacement 0. Only zero-length segments: no call.
 *
 * A table in use without textured triangles (the slot absent) would lose
 * the segments: they go instead, all of them, to draw_dc_polyline of the
 * table in use with count -2 x count, on a clone whose rendering options
 * no longer ask for anti-aliased lines (so that the standard polyline does
 * not send them back here). */
void draw_dc_antialiased_segments(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);

/* The display's falloff texture: a 1 x 8 RGBA image, white, with the
 * alphas of LINE_FALLOFF_ALPHA, clamped, bilinear, without mipmaps. Made on
 * first call and kept (one reference held by the display record, dropped
 * when the record is freed). Null for a null display. */
tt_texture *line_falloff_texture(tt_display *display);
