/*
 * text_bounding_pass.h - the step the segment walk runs after applying a
 * segment's attributes when the camera's near limit is automatic: the
 * extents of the subtree's text are measured once per change (a walk
 * through the "text bounding" table, in which nothing reaches the device),
 * and the transform's hither ratio is raised to just in front of the
 * nearest depth of the segment's bounding volume, so that depth
 * precision is not spent in front of the scene.
 *
 * Relies on the derived action tables, the standard segment tree walk
 * (reached through the standard action table), the draw_3d_text action
 * (whose standard records the extent of a text), the bounds walk of the
 * queries and the device projection. Runs on the thread that updates the
 * display, inside its request section.
 */
#pragma once

#include <cstdint>

struct tt_camera;
struct tt_matrix;
struct tt_bounding;
struct tt_net_rendition;
struct tt_object_header;
struct tt_segment;

/* The text-bounding and hither step for `segment` (a segment or an
 * instance standing for one) drawn with `rendition`:
 *  - anything that is not a segment or instance, or a streaming segment,
 *    is left alone;
 *  - the segment's driver cache (made when missing) keeps one reference
 *    to the transform's modelling matrix, dropping the one it held;
 *  - nothing more with the world's bounding-volume culling off or the
 *    flat view in force;
 *  - when the display's change word asks for text extents and the
 *    segment has not measured its text since it changed
 *    (CHANGED_TEXT_BOUNDED clear), the subtree is walked through the
 *    "text bounding" table at drawing stage 6 with a copy of the
 *    rendition, and the segment is marked CHANGED_TEXT_BOUNDED;
 *  - when the segment has a non-empty bounding volume whose depth range
 *    is known (segment_depth_range), the hither ratio r follows it (a
 *    perspective camera: nearest depth / eye distance, nothing when that
 *    depth is not positive; otherwise eye distance / the depth of larger
 *    magnitude), less a margin of 0.01; a ratio below the current one
 *    changes nothing, so the ratio never falls; else it becomes
 *    min(r, 0.95), the complete matrix is loaded again and cutting planes
 *    in use are transformed again.
 * The hither changes the transform part of `rendition` itself (made
 * private to it when shared), since the walk goes on with it. Fills the
 * compute_text_bounding slot of the window drawing services. */
void compute_text_bounding(tt_net_rendition *rendition, tt_segment *segment);

/* The draw_segment_tree action of the "text bounding" table: returns at
 * once when the window pass is requested, for a record that is neither a
 * segment nor an instance, and for a streaming segment; otherwise walks
 * the segment with the standard segment tree walk, with a copy of the
 * rendition whose passes in force and requested are the flat view only. */
void text_bounding_walk(tt_net_rendition *rendition, tt_segment *segment);

/* The draw_segment action of the "text bounding" table: every live text
 * item of the segment that owns the list is given to draw_3d_text of the
 * table in use. */
void text_bounding_segment(tt_net_rendition *rendition, tt_object_header *first_item);

/* The nearest and farthest depth, measured from the camera's eye along
 * its view direction, of `volume` (null: the segment's own) placed by
 * `modelling` (null: none): the four corners of a rectangle, the eight of
 * a cuboid. A sphere is replaced by the cuboid of the segment tree
 * computed afresh (bound_segment_tree), which also replaces the
 * segment's stored volume unless that volume was given explicitly or the
 * cuboid depends on the view; an empty cuboid answers false, unless it
 * depends on the view, when the sphere itself gives its centre depth
 * minus and plus its radius scaled by the depth column. Answers false,
 * leaving the outputs alone, for any other form, an empty volume, or a
 * camera whose position is its target. */
bool segment_depth_range(const tt_matrix *modelling, tt_segment *segment, tt_camera *camera,
                         const tt_bounding *volume, float *near_depth, float *far_depth);

/* Fills the compute_text_bounding slot of the window drawing services,
 * keeping the other slots. Run once by the unit's static registration. */
void init_text_bounding_pass();
