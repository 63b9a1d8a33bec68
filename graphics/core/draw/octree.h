/*
 * octree.h - the loose octree of segment boxes that obscuration culling
 * keeps per drawn segment, its building from the segment tree, the marks it
 * puts on segments, and the two passes around each draw: issuing
 * occlusion queries for the nodes due for a test and collecting their
 * results.
 *
 * Cells overlap (each child spans 65 percent of its parent on every axis),
 * so every box lies whole in exactly one node: the deepest whose cell
 * holds it. A tree whose segment asks for no octree degrades to a flat
 * collection of one-item nodes, queried one by one.
 *
 * A node found hidden marks itself and every segment below it culled
 * (SEGMENT_OCCLUDED), or, when it lies outside the view but near the eye,
 * SEGMENT_NEAR_OUTSIDE; the segment tree walk reads the marks. Retests are
 * spread over frames by randomized intervals drawn from the world's seed.
 *
 * Relies on the segment records, bounding volumes, the net rendition and
 * the display's occlusion-query actions. The tree belongs to the drawing
 * thread of its display; segments are held by counted references.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"

struct tt_segment;
struct tt_display;
struct tt_net_rendition;
struct tt_item_list;
struct tt_matrix;

/* ---- node flags ---- */
#define TT_OCTREE_NODE_FLAGS(X)                                                     \
    X(OCTREE_MARKED_BELOW, 0x1000)  /* some descendant carries marks */            \
    X(OCTREE_CULLED, 0x8000)        /* hidden: the node's segments are culled */    \
    X(OCTREE_NEAR_OUTSIDE, 0x10000) /* outside the view and near the eye */
#define TT_OCTREE_WORD(name, value) constexpr uint32_t name = value;
TT_OCTREE_NODE_FLAGS(TT_OCTREE_WORD)
#undef TT_OCTREE_WORD

/* The root carries this bit while it still grows to take every box, before
 * its first split; it is the culled mark's bit, used before any mark. */
constexpr uint32_t OCTREE_GROWING = OCTREE_CULLED;
constexpr uint32_t OCTREE_MARKS = OCTREE_CULLED | OCTREE_NEAR_OUTSIDE;
constexpr uint32_t OCTREE_ANY_MARK = OCTREE_MARKS | OCTREE_MARKED_BELOW;

/* Limits: a growing root splits past this many items; nodes are not split
 * and items not pushed down at this depth; walks stop at OCTREE_WALK_DEPTH. */
constexpr int32_t OCTREE_GROWING_LIMIT = 64;
constexpr int32_t OCTREE_MAX_DEPTH = 24;
constexpr int32_t OCTREE_WALK_DEPTH = 25;
constexpr int32_t OCTREE_MAX_RETEST_LEVEL = 4;
/* A growing root's cell grows by 1/0.65 per step: the old cell is then
 * exactly one child cell of the new root. */
constexpr float OCTREE_GROWTH = 1.5384616f;
constexpr float OCTREE_CHILD_SPAN = 0.65f;

/* A box: minimum x, y, z, then maximum x, y, z. */
struct tt_octree_box {
    float min[3];
    float max[3];
};

/* One indexed segment, with a counted reference. */
struct tt_octree_item {
    tt_octree_item *next;
    tt_segment *segment;
    tt_octree_box box;
};

struct tt_octree_node {
    tt_octree_node *parent;
    tt_octree_node **children;  // null, or 8 entries (null where never needed);
                                // child i takes the upper part of x with bit 0x1, y 0x2, z 0x4
    tt_octree_item *items;
    tt_octree_box cell;
    tt_octree_box content;      // union of the boxes placed in the node and, for a node made
                                // by an insertion, in its children
    int32_t item_count;         // items on this node's own list
    uint32_t flags;             // OCTREE_...
    int32_t pending_query;      // occlusion query id, 0 none
    int32_t culled_frames;      // frames still culled without a query
    int32_t frames_to_query;    // frames until the next query
};

struct tt_octree {
    tt_octree_node *root;
    tt_item_list *collection;   // flat collection of one-item nodes, or null
    int32_t split_threshold;    // a leaf with more items splits
    int32_t retest_level;       // 0 to OCTREE_MAX_RETEST_LEVEL: base of the retest intervals
    tt_octree_box overall;
    float size;                 // a tenth of the overall box's diagonal: "near the eye"
};

/* ---- building ---- */

/* The tree of the segments below `segment` as the rendition draws them
 * (its modelling matrix the starting matrix). With the rendition's "use
 * octree" culling setting off, a flat collection; otherwise a loose octree
 * whose split threshold is raised until the node count per retest level is
 * below 1000. The caller owns the tree (free_octree). */
tt_octree *build_octree(tt_net_rendition *rendition, tt_segment *segment);

/* Frees the tree: every node with its items (clearing their segments'
 * marks and dropping their references), its pending queries (deleted
 * through the rendition's display when it has one and can delete them),
 * the collection list and the record. The driver cache record of a segment
 * calls it when the cache is freed or the index must be rebuilt, with the
 * draw-time state it keeps. Null tree does nothing; a null rendition frees
 * without deleting queries. */
void free_octree(tt_octree *tree, tt_net_rendition *rendition);

/* ---- the passes around a draw ---- */

/* Clears every mark, then issues occlusion queries for the nodes that are
 * due (and marks those found outside the view or still within their
 * culled interval). */
void octree_occlusion_pass(tt_octree *tree, tt_net_rendition *rendition);

/* Reads the results of the queries the previous pass issued: a node whose
 * query passed no more pixels than the culling pixel threshold is marked
 * culled for a randomized number of frames. */
void octree_collect_pass(tt_octree *tree, tt_net_rendition *rendition);

/* Releases every pending query of the nodes below `node` through the
 * display (when it can delete queries), clearing the marks on their
 * segments. */
void release_octree_queries(tt_display *display, tt_octree_node *node);

/* Releases the pending queries of the index of every segment of the
 * subtree of `segment` (through includes and subsegments) through the
 * display, clearing their marks; a display that stops calls it before its
 * device goes. */
void release_segment_octree_queries(tt_display *display, tt_segment *segment);

/* ---- the structure (for the build and for tests) ---- */

/* The tree of the segments below `segment` under `matrix` (null: the
 * identity), as build_octree makes it once the rendition is read. */
tt_octree *build_segment_octree(tt_segment *segment, const tt_matrix *matrix, bool use_octree);

/* A new empty tree (no root; a collection list when `collection`). */
tt_octree *new_octree(int32_t split_threshold, int32_t retest_level, bool collection);

/* Indexes `segment` with `box` below `node` (the root, or null when the
 * tree has none yet) at `depth` (1 for the root): into the collection,
 * into the growing root, down to the deepest cell that holds the box, or
 * by growing the root upward when the box lies outside it. A box with a
 * NaN coordinate or an inverted axis is not indexed. */
void octree_insert(tt_octree *tree, tt_octree_node *node, tt_segment *segment, const tt_octree_box &box,
                   int32_t depth);

/* Gives the node its 8 child slots and moves each item, in list order, to
 * the first child cell that holds its box (made on first use); items no
 * child holds stay. */
void split_octree_node(tt_octree_node *node);

/* The cell of child `index` of a node with `cell`. */
tt_octree_box octree_child_cell(const tt_octree_box &cell, int32_t index);

/* Raises the maximum so that all three extents equal the largest. */
tt_octree_box make_cube_box(const tt_octree_box &box);

/* 1 plus the counts of the node's children (0 for null). */
int32_t count_octree_nodes(const tt_octree_node *node);

/* Sets `bits` on the node, its items' segments and, recursively, its
 * children, and OCTREE_MARKED_BELOW on the node (when it has children)
 * and its ancestors. Nothing when the node holds them already. */
void mark_octree_node(tt_octree_node *node, uint32_t bits);

/* Clears the marks of the node and below, and on their segments. */
void clear_octree_marks(tt_octree_node *node);
