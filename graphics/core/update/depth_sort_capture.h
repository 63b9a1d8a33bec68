/*
 * depth_sort_capture.h - depth-sort capture: the records of device-space
 * primitives set aside during a deferred pass (painter's-algorithm hidden
 * surfaces, transparency ordering), and the capture actions that make them.
 *
 * A deferred pass derives an action table in which the device-coordinate
 * slots hold the capture actions below. Instead of drawing, each action
 * copies its primitive into a tt_hidden_item, computes the item's plane
 * and its bounds in device space once, and queues it with a
 * tt_hidden_item_node at the head of the display's capture list (or of the
 * open group's list). The ordering and drawing of the list belong to
 * transparency_ordering.h.
 *
 * Memory: one pool block per action call holds every record of the call
 * (nodes, items, attribute records with their colour storage, copied
 * points and per-vertex arrays); the block is a tt_deferred_block
 * (deferred_items.h) on the display's capture block list, whose count is
 * the number of its items not yet released. Images, raster text, font
 * text and polyhedra are allocated one by one.
 *
 * All coordinates are device coordinates (x and y in pixels, z the
 * device depth); colours are packed words, bytes blue, green, red, alpha
 * in memory order. Capture runs on the updating thread inside the
 * display's request; only counts of shared images take the world's
 * reference-count section.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"
#include "update/driver_actions.h"

struct tt_display;
struct tt_deferred_block;
struct tt_display_font;
struct tt_drawn_text;
struct tt_glyph_bitmap;
struct tt_object_header;
struct tt_tristrip;

/* Kinds of a tt_hidden_item. */
#define TT_HIDDEN_ITEM_KINDS(X)                                                        \
    X(HIDDEN_TRIANGLE, 1)         /* one triangle, 3 points */                          \
    X(HIDDEN_POLYGON, 2)          /* a filled polygon, n >= 3 points */                 \
    X(HIDDEN_OUTLINED_POLYGON, 3) /* a closed loop, filled and outlined */              \
    X(HIDDEN_EDGED_POLYGON, 4)    /* a filled polygon with per-edge visibility */       \
    X(HIDDEN_SEGMENT, 5)          /* one line segment, 2 points */                      \
    X(HIDDEN_IMAGE, 6)            /* a raster image (tt_capture_image) */               \
    X(HIDDEN_MARKER, 7)           /* a marker at the centre of its box */               \
    X(HIDDEN_RASTER_TEXT, 8)      /* text already rendered (tt_capture_raster_text) */  \
    X(HIDDEN_FONT_TEXT, 9)        /* text drawn through a font (tt_capture_font_text) */ \
    X(HIDDEN_DOT, 10)             /* a single-pixel dot, 1 point */                     \
    X(HIDDEN_POLYHEDRON, 11)      /* a whole transparent shell (tt_capture_polyhedron) */ \
    X(HIDDEN_GROUP, 12)           /* a group of nodes (tt_hidden_item_group) */

#define TT_DEFINE_HIDDEN_KIND(name, value) constexpr uint16_t name = value;
TT_HIDDEN_ITEM_KINDS(TT_DEFINE_HIDDEN_KIND)
#undef TT_DEFINE_HIDDEN_KIND

/* Content flags of a tt_capture_attributes record. The flags of a kind 1
 * or 5 record are also the colour kind of the triangle batch
 * (dc_primitive_batch.h). */
#define TT_CAPTURE_CONTENT_FLAGS(X)                                            \
    X(CAPTURE_ONE_COLOR, 0x1)         /* one packed colour for the primitive */ \
    X(CAPTURE_VERTEX_COLORS, 0x2)     /* one packed colour per vertex */        \
    X(CAPTURE_FLOAT_COLORS, 0x4)      /* four floats per vertex */              \
    X(CAPTURE_NORMALS, 0x8)           /* four floats per vertex */              \
    X(CAPTURE_PARAMETERS, 0x10)       /* parameter-width floats per vertex */

#define TT_DEFINE_CAPTURE_FLAG(name, value) constexpr uint16_t name = value;
TT_CAPTURE_CONTENT_FLAGS(TT_DEFINE_CAPTURE_FLAG)
#undef TT_DEFINE_CAPTURE_FLAG

/* The flags whose arrays go to the textured and phong actions. */
constexpr uint16_t CAPTURE_ARRAY_FLAGS = CAPTURE_FLOAT_COLORS | CAPTURE_NORMALS | CAPTURE_PARAMETERS;

/* The kind data of kinds 1, 2, 5 and 10 when present. The colour
 * storage follows the record in the same allocation. */
struct tt_capture_attributes {
    uint32_t *colors;            // one packed colour, or one per vertex
    float *float_colors;         // four floats per vertex, or null
    float *normals;              // four floats per vertex, or null
    float *parameters;           // parameter_width floats per vertex, or null
    int32_t parameter_width;
    intptr_t texture;            // the texture word of textured primitives, as given
    uint16_t content;            // CAPTURE_ flags
};

/* The kind data of kind 6. Without a shared image the rows are the
 * item's own (one buffer of row_count x row_bytes bytes behind the row
 * table); with one, the caller's row table is used as given. */
struct tt_capture_image {
    int32_t start_column;        // the first column of every row to draw
    int32_t format;
    int32_t row_bytes;
    const void **rows;           // one pointer per row, top row first
    const void *extra[2];        // passed through to draw_dc_image
    int32_t reference_count;     // 1
    tt_object_header *shared;    // the shared image record (counted), or null
    // Own rows only:
    int32_t row_count;
    uint8_t *pixels;
};

/* The kind data of kind 8: a copy of the glyph-cache entry. */
struct tt_capture_raster_text {
    tt_glyph_bitmap *glyph;      // owned copy of the glyph-cache entry
    int32_t reference_count;     // 1
};

/* The kind data of kind 9 (also the text data of hidden-line text). The
 * font is the text part's font; the two font values are the character
 * size and draw scale the font was handed out with, set back on the font
 * before the text is drawn (the font may be handed out at other sizes
 * meanwhile). */
struct tt_capture_font_text {
    char16_t *characters;        // count + 1 characters, zero-terminated
    int32_t count;
    tt_display_font *font;       // the display's font (lives as long as the display)
    float font_size;
    float font_scale;
};

/* The kind data of kind 11, completed into a tt_transparent_shell by the
 * ordering. */
struct tt_capture_polyhedron {
    tt_net_rendition *front;     // counted
    tt_net_rendition *back;      // counted, or null
    tt_tristrip *arrays;         // counted, vertex data owned
    uint16_t capture_flags;
    int32_t *front_flags;        // one word per face, or null
    int32_t face_count;          // entries of front_flags
};

/* The kind data of kind 4: one edge flag per point (flag k, k >= 1, the
 * edge from point k - 1 to k; flag 0 the closing edge). Not made by the
 * capture actions. */
struct tt_capture_edges {
    int32_t *edge_flags;         // point_count entries
};

/* A group: its own list of nodes. */
struct tt_hidden_item_node;
struct tt_hidden_item_group {
    tt_hidden_item_node *head;
    int32_t count;
};

/* One captured primitive. */
struct tt_hidden_item {
    tt_hidden_item *chained;     // released together with this one; none at capture
    tt_net_rendition *rendition; // counted
    void *data;                  // kind data, or null
    float *points;               // point_count points of three floats, or null
    tt_deferred_block *block;    // the block holding the item, or null when allocated alone
    float normal[3];             // unit length, z >= 0
    float offset;                // normal . p + offset = 0 for the first point
    float depth_min, depth_max;
    float x_min, x_max, y_min, y_max;
    int32_t point_count;
    uint16_t kind;               // HIDDEN_
    int32_t reference_count;     // 1 at capture
};

/* One entry of a capture list. */
struct tt_hidden_item_node {
    tt_hidden_item_node *next;
    tt_hidden_item *item;
    int32_t priority;            // drawing priority of the item being drawn at capture, else 0
    uint16_t in_block;           // 1: lives in a block and is not freed alone
};

/* ---- capture actions: each fills the slot of its name ---- */

void capture_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void capture_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                       const uint32_t *colors, int32_t single);
void capture_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors);
void capture_dc_phong_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                   const float *float_colors, const float *normals);
void capture_dc_textured_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      const float *float_colors, const float *normals, const float *parameters,
                                      int32_t width, intptr_t texture);
void capture_dc_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void capture_dc_colorized_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  uint32_t color);
/* The outlined polygon (a closed loop, filled and outlined): the
 * draw_dc_face slot. */
void capture_dc_outlined_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void capture_dc_polydot(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void capture_dc_colorized_polydot(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  const uint32_t *colors, int32_t single);
void capture_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void capture_dc_colorized_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                   const uint32_t *colors, int32_t single);
void capture_dc_gouraud_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                 const uint32_t *colors);
void capture_dc_phong_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                               const float *float_colors, const float *normals);
void capture_dc_textured_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  const float *float_colors, const float *normals, const float *parameters,
                                  int32_t width, intptr_t texture);
/* An image from `upper_left` to `lower_right` (the draw_dc_image slot's
 * arguments; extra3 is the shared image record or null). */
void capture_dc_image(tt_net_rendition *rendition, const tt_dc_point *upper_left, const tt_dc_point *lower_right,
                      int32_t start_column, int32_t format, int32_t row_bytes, const void *const *rows,
                      const void *extra1, const void *extra2, const void *shared_image);
/* Raster text: four corners (the first and third opposite) and a
 * glyph-cache entry, copied. */
void capture_dc_raster_text(tt_net_rendition *rendition, const tt_dc_point *corners, const tt_glyph_bitmap *glyph);
/* A string drawn through a font at `anchor`. */
void capture_text_by_font(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *anchor,
                          int32_t count, const char16_t *characters);

/* The capture action of the draw_font_text slot: the record's string
 * (its font, position, count and characters) through
 * capture_text_by_font. A null record does nothing. */
void capture_font_text(tt_net_rendition *rendition, const tt_drawn_text *text);

/* Puts the capture actions into the device-coordinate slots of a derived
 * table: the five polytriangles, the five polylines, the two polygons and
 * the face, the two dot slots, the image and the glyph bitmap slot, and
 * draw_font_text. */
void install_capture_actions(tt_driver_actions *actions);

/* ---- supporting routines ---- */

/* Starts a block of `size` bytes at `memory` and links it at the head of
 * the display's capture block list (count 0). */
void push_capture_block(void *memory, tt_display *display, uint32_t size);

/* A polygon of `count` points (fewer than 3 make nothing) as one item of
 * `kind` (2 or 3), with one packed colour when `color` is given. */
void capture_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points, uint16_t kind,
                     const uint32_t *color);

/* Fills the node's item's depth and x, y bounds from its points; a
 * segment's x and y ranges widen by half the line weight. */
void compute_depth_bounds(tt_hidden_item_node *node);

/* A whole transparent shell as one kind 11 item: the arrays are made
 * owned and counted once more; renditions that write depth are replaced
 * by clones that do not. The item has no points or plane; its box is
 * that of the arrays' device points. */
void capture_polyhedron(tt_net_rendition *front, tt_net_rendition *back, uint16_t capture_flags,
                        tt_tristrip *arrays, const int32_t *front_flags, int32_t face_count);

/* Makes drawing arrays whose vertex data is borrowed (and not yet owned)
 * own copies of it. */
void own_polyhedron_arrays(tt_tristrip *arrays);

/* Kind flags of a captured strip set (the sorted replay reads them). */
#define TT_SORTED_SET_FLAGS(X)                                                              \
    X(SORTED_SET_WORLD_POINTS, 0x1)   /* points go through the modelling matrix before lighting */ \
    X(SORTED_SET_RECOMPUTE, 0x2)      /* colours are computed for every triangle, never cached */ \
    X(SORTED_SET_NORMALS, 0x4)        /* lit by the vertex normal planes, else by face planes */

#define TT_SORTED_SET_FLAG_DEFINE(name, value) constexpr uint16_t name = value;
TT_SORTED_SET_FLAGS(TT_SORTED_SET_FLAG_DEFINE)
#undef TT_SORTED_SET_FLAG_DEFINE

/* Flags of capture_transparent_strip_set: what the strip action found in
 * force for the set. */
constexpr int32_t CAPTURE_STRIPS_FACE_SIDES = 0x1;      // back faces are told by the face-side values
constexpr int32_t CAPTURE_STRIPS_VERTEX_PLANES = 0x2;   // the vertex normal planes light it
constexpr int32_t CAPTURE_STRIPS_SIXTH_TEXTURE = 0x4;   // the material's sixth texture reference is set

/* Captures a transparent strip set for the sorted replay at the end of
 * the update: a kept copy of the set (its index arrays, the device points
 * of its drawing cache, its per-vertex colours and parameters, one count
 * on the cache, whose planes and item light the triangles when they are
 * drawn) goes to the display's capture list with the rendition and the
 * back-face rendition (counted; null drops back faces). With
 * CAPTURE_STRIPS_FACE_SIDES the set's face-side values tell the back
 * faces. The caller keeps its set. A set without a transformed cache is
 * not captured. */
void capture_transparent_strip_set(tt_tristrip *strips, tt_net_rendition *rendition, tt_net_rendition *back,
                                   int32_t flags);

/* Marks a strip set as held by a deferred record: the vertex data it
 * borrows becomes its own copy and the holder's count is taken. Null does
 * nothing. */
void keep_tristrip_set(tt_tristrip *strips);

/* The item's priority source: the display's current item's drawing
 * priority (segments and includes), 0 for none. */
int32_t current_item_priority(const tt_display *display);

/* ---- release ---- */

/* Drops one reference of an item; at 0 releases its chained item, its
 * rendition, and then gives its block's count back (the block is
 * unlinked and freed at 0) or frees its own storage by kind. Null does
 * nothing. */
void release_hidden_item(tt_hidden_item *item);

/* Releases a node's item and frees the node unless it lives in a block. */
void release_hidden_node(tt_hidden_item_node *node);

/* Releases every node of a list (groups with their sub-lists). */
void release_hidden_node_list(tt_hidden_item_node *head);

/* Releases the display's capture list (clearing head and count) and its
 * open group. */
void free_captured_items(tt_display *display);

namespace hidden_item_words_check {
#define TT_HIDDEN_WORD_VALUE(name, value) value,
constexpr uint16_t kinds[] = {TT_HIDDEN_ITEM_KINDS(TT_HIDDEN_WORD_VALUE)};
constexpr uint16_t content[] = {TT_CAPTURE_CONTENT_FLAGS(TT_HIDDEN_WORD_VALUE)};
#undef TT_HIDDEN_WORD_VALUE
static_assert(sizeof kinds / sizeof kinds[0] == 12, "hidden item kinds 1 to 12");
static_assert(word_checks::single_distinct_bits(content), "capture content flags: one bit, one name");
} // namespace hidden_item_words_check
