/*
 * cylinder_drawing.h - the standard draw_3d_polycylinder and
 * draw_3d_cylinder actions: a tube along a chain of points, one circle of
 * per-point radius in a per-point frame, tessellated into one ring of
 * vertices per point and handed on as one triangle-strip set (sides and
 * end caps) to draw_3d_tristrip and one edge record to draw_3d_polyedge
 * (draw/polycylinder_edges.h builds the edges).
 *
 * Every angle is a multiple of 5 degrees read from the shared angle table
 * (database/name_utils: cosine_table), so the number of sides divides 72
 * and no vertex costs a sine. A cylinder is drawn as a temporary
 * two-point polycylinder (geometry/analytic_items: cylinder_as_polycylinder).
 *
 * Drivers that keep display lists of strip and edge records (their own
 * draw_3d_tristrip and draw_3d_polyedge) leave entries on the records; the
 * action links them into the item's face and edge chains, keyed by the
 * tessellation level, and on later draws asks the driver to replay them
 * (a record with RECORD_DATA_REPLAY whose chain field is the item's
 * chain) instead of tessellating again. An entry built at another level
 * is freed through the display's free_display_list and rebuilt.
 *
 * Working arrays come from the pool for one call; the records handed on
 * borrow them (STRIP_BORROWED_VERTEX_DATA), so a driver that keeps a
 * record copies what it borrows.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_polycylinder;
struct tt_tristrip;
struct tt_polyedge;

/* The standard draw_3d_polycylinder (item of type 44). An item with fewer
 * than 2 points, a negative tessellation level or a culled bounding volume
 * draws nothing; a level below 2 or a single radius of 0 draws the axis. */
void default_draw_3d_polycylinder(tt_net_rendition *rendition, tt_object_header *item);

/* The standard draw_3d_cylinder (item of type 43): the cylinder as a
 * temporary polycylinder drawn by default_draw_3d_polycylinder directly,
 * then released. */
void default_draw_3d_cylinder(tt_net_rendition *rendition, tt_object_header *item);

/* The side count of a level that does not divide 72: 3 below 4, 4 below
 * 5, 6 below 7, 8 below 9, 9 below 10, 12 below 13, 18 below 19, 24 below
 * 25, 36 up to 36, else 72. */
int32_t polycylinder_side_count(int32_t level);

/* The sides a tube of tessellation level `level` (2 or more) is drawn
 * with: the level itself when it divides 72, else
 * polycylinder_side_count. */
int32_t polycylinder_sides(int32_t level);

/* The cylinder tessellation level in force: that of the selected level of
 * detail when levels of detail are on and the selection (the clamp) is
 * not negative, else that of level 0. */
int32_t polycylinder_tessellation_level(const tt_net_rendition *rendition);

/* A clone of `rendition` (the caller owns it) whose face part is private,
 * its front and back one private copy of the front material made opaque
 * (opacity 1.0, transmission colour black) and carrying the screen-door
 * stipple of the material's opacity as user pattern (code 127); on a
 * direct-colour display the alpha bytes of the front and back device
 * colours become 255. Spheres use it too. */
tt_net_rendition *cylinder_screen_door_rendition(tt_net_rendition *rendition);

/* The degenerate drawing: one edge record with one run through the
 * item's own points, coloured per point when the item's colour block
 * gives colours of the kind drawn (edge colours when `edge_kinds` is not
 * 0, else face colours) and colour interpolation applies to it. */
void draw_polycylinder_axis(tt_net_rendition *rendition, tt_polycylinder *item, uint32_t edge_kinds);

/* The seam line along the first vertex of every ring of the strip set
 * (its points, normals and colours), drawn as an edge in the face colour
 * and material so that the tube's outline along the seam is closed. */
void draw_polycylinder_seam(tt_polycylinder *item, tt_net_rendition *rendition, int32_t sides, tt_tristrip *strips);

/* The faces of a textured tube: the strip set, then the seam with the
 * near depth raised by 0.001 when generic edges and interior silhouettes
 * are off and the material is opaque. */
void draw_textured_polycylinder_faces(tt_net_rendition *rendition, tt_polycylinder *item, int32_t sides,
                                      tt_tristrip *strips);

/* ---- shared with draw/polycylinder_edges ---- */

/* The radius of point `point`: radii are taken first to last, or last to
 * first under "invert polycylinders radii", wrapping within the radius
 * count. */
float polycylinder_point_radius(const tt_polycylinder *item, int32_t point, bool inverted);

/* The colour of point `point` from its flag byte: its colour value, its
 * colour index on the rendition's colour map (black for an empty map;
 * entries blended when `blend` and the index is not whole), else
 * `fallback` (a material's diffuse colour, or black when null); grey when
 * `grey`. `edges` chooses the edge arrays, else the face arrays. */
void polycylinder_point_color(const tt_net_rendition *rendition, const tt_polycylinder *item, int32_t point,
                              bool edges, bool blend, const float *fallback, bool grey, float *rgb);

/* Hands an edge record to the "draw 3d polyedge" routine when one is
 * bound, else to draw_3d_polyedge of the table in use; a strip set
 * likewise to "draw 3d tristrip" or draw_3d_tristrip. */
void hand_on_polycylinder_edges(tt_net_rendition *rendition, tt_polyedge *edges);
void hand_on_polycylinder_strips(tt_net_rendition *rendition, tt_tristrip *strips);
