/*
 * render_passes.h - the passes of the segment tree walk that change how a
 * subtree is rendered rather than what is captured: the flat view, the
 * lighting split between driver and software, cutting planes, the
 * hardware depth buffer, octree occlusion culling and prioritized
 * ordering; with the two services they share: the depth settings of the
 * transform part and the recomputation of lit colours.
 *
 * The walk (walk_passes.h) hands a segment to a pass when the pass is
 * requested in the rendition's flag part but not yet in force. Each pass
 * works on its own writable copy of the rendition (the rendition received
 * is never changed), puts its pass in force there, may push a derived
 * action table, walks the same segment again through the draw_segment_tree
 * slot of the table in use, pops what it pushed and releases its copy.
 * The handlers install themselves into the walk's table from this unit's
 * registration (init_render_passes).
 *
 * Relies on the net rendition, the derived tables of the driver actions,
 * the device projection, the cutting-plane sets, the octree and the
 * ordered-drawing queue. Runs on the thread that updates the display,
 * inside its request section.
 */
#pragma once

#include <cstdint>

#include "draw/hidden_surface_passes.h"  // the drawing stages (the display's hidden_line_state)
#include "runtime/word_checks.h"

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_segment;
struct tt_driver_actions;

/* Bits of the display's change word that the passes read or add. */
#define TT_PASS_CHANGE_BITS(X)                                                             \
    X(PASS_CHANGE_GEOMETRY, 0x2)             /* the geometry is drawn again */               \
    X(PASS_CHANGE_REFRESH, 0x10000)          /* a refresh of what the window shows */        \
    X(PASS_CHANGE_TEXT_BOUNDS, 0x10000000)   /* the extents of text must be measured again */

#define TT_RENDER_PASS_WORD(name, value) constexpr int32_t name = value;
TT_PASS_CHANGE_BITS(TT_RENDER_PASS_WORD)
#undef TT_RENDER_PASS_WORD

/* What a refresh becomes when the software depth buffer is dropped, and
 * what a depth clear adds: redraw everything, and everything but the
 * faces-again bit. */
constexpr int32_t PASS_CHANGE_FULL_REDRAW = 0x4109F;
constexpr int32_t PASS_CHANGE_AFTER_DEPTH_CLEAR = 0x4109A;

/* The largest hither ratio the automatic hither computation sets, and the
 * margin it keeps in front of the nearest depth. */
constexpr float HITHER_RATIO_LIMIT = 0.95f;
constexpr float HITHER_RATIO_MARGIN = 0.01f;
/* The hither ratio of a camera whose near limit is automatic. */
constexpr float HITHER_RATIO_DEFAULT = 0.01f;

/* ---- services ---- */

/* Changes the depth settings of the transform part: its depth mode (the
 * depth-buffer flag, `depth_adjustment`), its depth scale and maximum
 * depth, its hither ratio (`near_limit`) and its projection mode. A scale
 * of 0 keeps the part's scale when it is positive, else takes the
 * display's largest depth value. When the flag and the scale equal the
 * part's and either `add_depth` is 0 or the projection mode keeps depth
 * already, only cutting planes waiting to be transformed are transformed.
 * Otherwise the hither ratio is reset to the camera's floor when the
 * camera's near limit is automatic (not positive); in device mode the
 * complete matrix is taken out before and loaded again after the change;
 * the flag is stored only when it equals `add_depth`; cutting planes in
 * use are transformed again; and with `add_depth` non-zero the modes
 * without depth take depth (planar and affine become affine with depth,
 * perspective becomes perspective with depth). Callers pass (0, 0, 0) to
 * go back to the default depth mapping, (0, -1, 0) to refresh the scale
 * and the mode, and (-1, -1, scale) to turn the depth buffer on. Answers
 * the rendition to use (copy on write); a null rendition answers null.
 * Also known as update_line_rendition. */
tt_net_rendition *set_transform_depth_settings(tt_net_rendition *rendition, int32_t flag, int32_t add_depth,
                                               float scale);

/* Recomputes what depends on who lights the scene after the transform's
 * lighting bits changed: every light list of the face, edge, marker and
 * vertex parts is copied afresh for the camera (new serials, so that lit
 * colours cached against the old lists are computed again; parts that
 * shared a list share the copy), and the effective colours are resolved
 * again. Answers the rendition to use (copy on write). */
tt_net_rendition *rendition_update_lighting(tt_net_rendition *rendition);

/* The number of lights of the longest light list among the face, edge and
 * vertex-marker parts. */
int32_t largest_light_list(const tt_net_rendition *rendition);

/* Puts the actions of the "lighting" table into a derived table: the
 * fast edges cleared, the variants and NURBS surfaces made no-ops, and
 * the standard actions back in the 3D slots whose drivers would light
 * with their own lights (cylinders, polycylinders, spheres, ellipses,
 * grids, polygons with and without holes, strips, polyedges, polymarkers,
 * and shells and meshes unless the table captures hidden lines). */
void install_lighting_actions(tt_driver_actions *table);

/* ---- the pass handlers: (rendition, segment or instance) ---- */

/* Flat view: cancels the hidden-surface, hardware-depth and deferred
 * kind B requests for the subtree, draws planar (unless the transform
 * passes device points through) and without the depth buffer. */
void flat_view_pass(tt_net_rendition *rendition, tt_segment *segment);

/* Lighting: when any light list holds more lights than the display's
 * driver lights, lights in software through the "lighting" table; else
 * lets the driver light everything. */
void lighting_pass(tt_net_rendition *rendition, tt_segment *segment);

/* Cutting planes: the driver clips when it has clip planes enough for the
 * largest plane set; otherwise the default-geometry pass draws the
 * subtree so that the software pipeline cuts. */
void cutting_plane_pass(tt_net_rendition *rendition, tt_segment *segment);

/* Hardware depth buffer: turns depth on and clears the window's depth
 * buffer where needed; dropped under a flat view, during quick-move
 * capture and on a display without depth bits. */
void depth_buffer_pass(tt_net_rendition *rendition, tt_segment *segment);

/* Octree occlusion culling, only with the hardware depth buffer requested
 * and at the normal drawing stage: keeps the segment's octree in its
 * driver cache (rebuilt when the segment's occlusion index changed),
 * applies the query results, walks with the octree in use and issues the
 * queries of the next update. */
void octree_pass(tt_net_rendition *rendition, tt_segment *segment);

/* Prioritized ordering: the subtree's geometry is collected by priority
 * through the "prioritized ordering" table, then drawn highest priority
 * first. */
void prioritized_ordering_pass(tt_net_rendition *rendition, tt_segment *segment);

/* The draw_segment action of the "prioritized ordering" table: queues
 * each live item of the list from `first_item` on the display's
 * ordered-drawing queue with its priority and one reference to the
 * rendition. An item owned by no segment is drawn at once through the
 * table below. A segment handed in (a unit of ordered drawing by units)
 * is queued alone. */
void collect_by_priority(tt_net_rendition *rendition, tt_object_header *first_item);

/* Draws the items collected on the display's ordered-drawing queue,
 * highest priority first, each alone through the draw_segment action of
 * the table in use with the rendition it was collected with; a queued
 * segment is drawn whole, its subtree walked through the table's
 * draw_segment_tree with ordering by units taken off. Frees the records
 * and the queue. Nothing without a queue. */
void draw_collected_by_priority(tt_display *display);

/* Installs the six handlers into the walk's table (set_walk_pass_handlers).
 * Run once by the unit's static registration. */
void init_render_passes();

namespace render_passes_words_check {
#define TT_RENDER_PASS_VALUE(name, value) value,
constexpr uint32_t change_bits[] = {TT_PASS_CHANGE_BITS(TT_RENDER_PASS_VALUE)};
#undef TT_RENDER_PASS_VALUE
static_assert(word_checks::single_distinct_bits(change_bits), "each pass change bit is one bit with one name");
} // namespace render_passes_words_check
