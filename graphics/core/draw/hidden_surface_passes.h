/*
 * hidden_surface_passes.h - the drawing passes of hidden surfaces and
 * transparency, the default geometry groups of a derived action table,
 * and the actions that set transparent items aside.
 *
 * A pass changes how primitives reach the driver without touching the
 * driver: it puts its pass bit in force in a private copy of the
 * rendition's pass flags, may push a derived action table
 * (update/driver_actions.h) whose slots send primitives elsewhere, walks
 * the same segment again through the draw_segment_tree slot of the table
 * in use, and pops what it pushed. The segment tree walk hands a segment
 * to these passes through its table of pass handlers (walk_passes.h),
 * which this unit fills:
 *   "hidden" (hidden surfaces, pass bit 0x8): captures the subtree into
 *     the display's hidden-line state (draw/hidden_lines.h) or into the
 *     depth-sort capture list (update/depth_sort_capture.h), then runs the
 *     finish routine that sorts and draws what was captured;
 *   "transparent 3d deferral" (0x80000): anti-aliased lines and
 *     transparent lines are set aside on the display's deferred item list
 *     (flushed by flush_deferred_items);
 *   "depth peeling deferral" / "transparency" (0x20000): transparent
 *     faces are set aside on the display's depth-peeling list (drawn by
 *     draw_peeled_transparency) or handled by the hidden-surface capture;
 *   "vanilla" (the default geometry groups 0x800, 0x1000, 0x4000,
 *     0x10000): the standard 3D actions are put back.
 *
 * The change word of an update decides whether a capture is worth it: a
 * pass whose update brings neither new contents nor region-less changes
 * (CHANGED_CONTENTS, CHANGED_NO_REGION) only marks itself in force.
 *
 * Every routine runs on the thread that updates the display, inside its
 * request; the rendition handed in is never written (changes go to
 * copies), and each pass leaves the display's table in use as it found
 * it.
 */
#pragma once

#include <cstdint>

#include "update/hidden_pass_words.h"

struct tt_display;
struct tt_driver_actions;
struct tt_net_rendition;
struct tt_object_header;
struct tt_polygon;
struct tt_polyedge;
struct tt_segment;
struct tt_tristrip;

/* Names of the derived tables the passes push. */
extern const char *const HIDDEN_TABLE_NAME;                 // "hidden"
extern const char *const TRANSPARENT_DEFERRAL_TABLE_NAME;   // "transparent 3d deferral"
extern const char *const DEPTH_PEELING_TABLE_NAME;          // "depth peeling deferral"
extern const char *const TRANSPARENCY_TABLE_NAME;           // "transparency"
extern const char *const DEFAULT_GEOMETRY_TABLE_NAME;       // "vanilla"

/* ---- the default geometry groups ---- */

/* Puts standard actions back into `table` by the groups of `groups` (pass
 * bits): RENDITION_DC_LINE_CALLBACKS (0x1000) the line slots (fast edges
 * cleared, elliptical arc, NURBS curve, polyline and polyedge standard,
 * the polyedge variant the no-op); RENDITION_DC_FACE_CALLBACKS (0x800) or
 * the line group the area slots (ellipse, polygon, polygon with holes,
 * strip set, cylinder, polycylinder, sphere, draw_dc_face standard, the
 * strip variant the no-op); RENDITION_DC_MARKER_CALLBACKS (0x4000) the
 * marker slots; always grid, mesh, shell and draw_segment standard and
 * NURBS surfaces the no-op. Null table: nothing. Fills the
 * install_default_geometry_actions slot of the window drawing services. */
void install_default_geometry_actions(tt_driver_actions *table, uint32_t groups);

/* ---- the passes (each: rendition, segment or instance record) ---- */

/* Hidden surfaces. `from_options` non-zero takes the algorithm from the
 * options part (and then runs the finish routine here), zero from the
 * drawing-mode part's transparency algorithm (the finish runs when the
 * window's deferred work is flushed). A flat-view request cancels the
 * hidden-surface, hardware and software depth-buffer requests instead.
 * With "hidden line" a faces walk draws the faces first; the captured
 * hidden-line state is kept on the segment between updates and used
 * again while the window keeps its pixel size and the rendering settings
 * do not change. */
void hidden_surface_pass(tt_net_rendition *rendition, tt_segment *segment, int32_t from_options);

/* Transparency deferral: with anti-aliased lines, lines and edges go
 * through the "transparent 3d deferral" table, whose actions set them
 * aside when they need blending. */
void transparency_deferral_pass(tt_net_rendition *rendition, tt_segment *segment);

/* Depth peeling and transparency: screen door under XOR quick moves or
 * without blending; nothing under "hidden line", without a transparency
 * style or with the options' debug bit; otherwise blending on and either
 * the "depth peeling deferral" table (a depth buffer and the depth-peeling
 * algorithm), the hidden-surface capture (hidden surfaces or quick moves
 * in force) or the "transparency" table. */
void depth_peeling_pass(tt_net_rendition *rendition, tt_segment *segment);

/* Default geometry: "vanilla" with the requested groups installed; the
 * passes in force become those without quick moves plus the requested
 * groups. */
void default_geometry_pass(tt_net_rendition *rendition, tt_segment *segment);

/* ---- finishing and flushing ---- */

/* The finish routine of the depth-sort capture, which sorts and draws
 * the display's captured transparent items, is defer_hidden_transparency
 * of update/transparency_ordering.h. */

/* Draws a window background that was postponed: when the rendition's
 * extent part names a window's cache holding a deferral record, and that
 * record has no saved window image or the display is selecting, the
 * window's images are revalidated and a background rendition saved on
 * the record is drawn (the user "draw window" routine or draw_window of
 * the table in use, with its own pixel extents), then released and the
 * background-pending word cleared; the record then needs a redraw (its
 * pending work -1). Fills the finish_window_background slot of the window
 * drawing services. Null, or no record: nothing. */
void flush_window_background(tt_net_rendition *rendition);

/* Walks a subtree whose hidden-line state is kept: `change_word` is the
 * display's change word for the walk, and a derived "hidden" table draws
 * no geometry, so that windows below refresh their extents and nothing is
 * captured. The table in use and the change word are restored. */
void walk_saved_hidden_line(tt_net_rendition *rendition, tt_segment *segment, int32_t change_word);

/* The standard draw_peeled_transparency action: takes the display's
 * depth-peeling list and draws each item through the table in use with a
 * clone of its rendition whose options part is private and carries the
 * deferred-window mark (options further_word = RENDITION_YES); frees the
 * list. Empty list: nothing. */
void default_draw_peeled_transparency(tt_net_rendition *rendition);

/* Links an item at the head of the display's depth-peeling list with one
 * more reference of its rendition and of the object (strip sets and
 * polyedge sets by their own counts, other objects as database objects;
 * freed by free_deferred_items). */
void push_depth_peeling_item(tt_net_rendition *rendition, void *object, int32_t kind);

/* ---- the deferring actions ----
 * Each has the signature of the slot it occupies; an item that must be
 * set aside goes on its list with its rendition (one more reference
 * each), any other is drawn through the table below. */

/* draw_3d_polyline of "transparent 3d deferral": set aside (deferred item
 * list, kind its object type) when the line material is transparent or
 * lines are anti-aliased; else the parent's draw_3d_polyline. */
void defer_transparent_polyline(tt_net_rendition *rendition, tt_object_header *line);
/* draw_3d_polyedge: set aside (kind DEFERRED_DRAW_POLYEDGE_SET) when the
 * face material is transparent or lines are anti-aliased; else the
 * parent's draw_3d_polyedge_variant (a set carrying its run points, with
 * its run lengths) or draw_3d_polyedge. */
void defer_transparent_polyedge(tt_net_rendition *rendition, tt_polyedge *edges);
/* draw_3d_ellipse and draw_3d_polygon of "depth peeling deferral": set
 * aside (depth-peeling list, kind the object type) when the face material
 * is transparent; else the parent's slot. */
void peel_defer_ellipse(tt_net_rendition *rendition, tt_object_header *item);
void peel_defer_polygon(tt_net_rendition *rendition, tt_polygon *polygon);
/* draw_3d_tristrip of "depth peeling deferral": a set replayed from a
 * deferred list is drawn at once; otherwise set aside (depth-peeling
 * list, kind DEFERRED_DRAW_TRISTRIP_SET, its borrowed data made its own)
 * when the face material is transparent or its diffuse texture has
 * transparency; else drawn through the table below "depth peeling
 * deferral" (its strip variant when the set owns its vertex data). */
void peel_defer_tristrip(tt_net_rendition *rendition, tt_tristrip *strips);
