/*
 * depth_sort_capture.cpp - the capture actions of the deferred passes and
 * the release of what they capture (see depth_sort_capture.h).
 *
 * Relies on the display record (capture list, blocks, open group, current
 * item, colour state), the net rendition (face, line and text parts, the
 * transform part's cutting-plane bit, the effects part's deferral word)
 * and the device units for line weights. The draw side's clip-and-draw
 * routines for local cutting planes, its glyph-cache copies and its text
 * measuring for font text are reached through the hook table
 * (core_hooks.update_draw).
 *
 * Workload: a frame's transparent geometry arrives in many small calls
 * (a strip, a polyline); every call costs one pool allocation, and the
 * plane and bounds of each primitive are computed once here so that the
 * ordering needs no further geometry.
 */
#include "update/depth_sort_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "update/drawn_text.h"
#include "update/device_units.h"
#include "geometry/insert_frame.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/pool_copy.h"
#include "update/cache_release.h"
#include "update/clip_requests.h"
#include "update/deferred_items.h"
#include "update/display.h"
#include "update/font_table.h"
#include "update/net_rendition.h"

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292519943295f;

/* Line-style flags that a device polyline cannot show by itself: gaps,
 * offsets, glyphs, weights and fitting. */
constexpr uint32_t LINE_STYLE_NEEDS_EXPANSION = 0x62bff8;

// Rounds up to the next multiple of 8: 12 becomes 16, while 16 stays 16. Nodes, items and
// attribute records are carved one after another from a single allocation and hold pointers, so
// each piece has to start on an 8-byte boundary.
size_t rounded(size_t bytes) { return (bytes + 7) & ~static_cast<size_t>(7); }

/* Colours of one primitive's attribute record. */
enum color_source { COLORS_NONE, COLORS_PER_PRIMITIVE, COLORS_SINGLE, COLORS_PER_VERTEX };

/* What a block-making call captures: `primitives` primitives of `vertices`
 * points each, primitive i starting at point i x step. */
struct capture_request {
    uint16_t kind;
    int32_t vertices;
    int32_t primitives;
    // Distance in points between the first points of neighbouring primitives: 1 where they share
    // points, as in a strip or a connected polyline, and the full vertex count where they are
    // separate.
    int32_t step;
    const tt_dc_point *points;
    // Tells how `colors` is indexed: one entry in all, one per primitive, or one per point. A mode
    // other than COLORS_NONE still means no colours when `colors` is null.
    color_source color_mode;
    const uint32_t *colors;
    // Four floats per point, as are the normals; the parameters take `width` floats per point. All
    // three are indexed by point, so for primitive i they start at i x step, just like the points.
    const float *float_colors;
    const float *normals;
    const float *parameters;
    int32_t width;
    intptr_t texture;
    bool arrays;                 // the phong and textured actions: an attribute record even when empty
};

// Both the size calculation and the carving ask this one question, so they agree on whether a
// record has an attribute part. A colour mode without a colour array does not count.
bool has_attributes(const capture_request &r)
{
    return r.arrays || (r.color_mode != COLORS_NONE && r.colors);
}

// Size of everything stored for one primitive. It has to count the same pieces, under the same
// conditions, as capture_block takes; a piece added there and not here would run past the end of
// the block. A plain triangle adds 36 bytes of points, rounded to 40; three vertex colours add 12,
// rounded to 16.
size_t record_bytes(const capture_request &r)
{
    size_t bytes = rounded(sizeof(tt_hidden_item_node)) + rounded(sizeof(tt_hidden_item)) +
                   rounded(sizeof(float) * 3 * static_cast<size_t>(r.vertices));
    if (has_attributes(r)) {
        const size_t v = static_cast<size_t>(r.vertices);
        bytes += rounded(sizeof(tt_capture_attributes));
        if (r.color_mode == COLORS_PER_VERTEX && r.colors)
            bytes += rounded(sizeof(uint32_t) * v);
        else if (r.color_mode != COLORS_NONE && r.colors)
            bytes += rounded(sizeof(uint32_t));
        // Four floats per point come to 16 bytes, already a multiple of 8, so these two sums need
        // no rounding to match what `take` advances by.
        if (r.float_colors)
            bytes += sizeof(float) * 4 * v;
        if (r.normals)
            bytes += sizeof(float) * 4 * v;
        if (r.parameters && r.width > 0)
            bytes += rounded(sizeof(float) * static_cast<size_t>(r.width) * v);
    }
    return bytes;
}

// Hands out the next piece of a block and moves the cursor past it by the rounded size. There is
// no limit check: the caller relies on record_bytes having counted the same pieces.
template <typename T>
T *take(char *&cursor, size_t bytes)
{
    T *at = reinterpret_cast<T *>(cursor);
    cursor += rounded(bytes);
    return at;
}

/* The list new nodes go to. */
void queue_node(tt_display *display, tt_hidden_item_node *node)
{
    (void)display;  // the display of the node's item rendition
    push_captured_item(node);
}

// Scales to unit length and turns the vector so that z is not negative: (0, 0, -2) ends up as z =
// 1. A zero vector, as from a triangle with all its points on one line, is left at zero instead of
// being divided by its length.
void normalise_upward(float n[3])
{
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0)
        for (int k = 0; k < 3; ++k)
            n[k] /= length;
    // The plane always faces the viewer, so that orderings compare like
    // with like.
    if (n[2] < 0)
        for (int k = 0; k < 3; ++k)
            n[k] = -n[k];
}

// Solves normal . p + offset = 0 at the item's first point, so the normal must already be
// normalised and turned. With normal (0, 0, 1) and a first point at z = 5 the offset is -5, the
// same form queue_single writes directly.
void set_offset(tt_hidden_item *item)
{
    const float *p = item->points;
    item->offset = -(item->normal[0] * p[0] + item->normal[1] * p[1] + item->normal[2] * p[2]);
}

/* Completes an item made in a call: rendition, priority, plane, bounds,
 * and queues its node. */
void finish_item(tt_net_rendition *rendition, tt_hidden_item_node *node)
{
    tt_hidden_item *item = node->item;
    // The item keeps the rendition for the later draw, so it takes a count of its own, which
    // release_hidden_item gives back. It must be set before the bounds are computed, because a
    // segment's box is widened by the line weight found through it.
    item->rendition = rendition;
    ++rendition->reference_count;
    node->priority = current_item_priority(rendition->display);
    const float *p = item->points;
    if (item->kind == HIDDEN_TRIANGLE) {
        // (p0 - p1) x (p1 - p2)
        const float a[3] = {p[0] - p[3], p[1] - p[4], p[2] - p[5]};
        // For points (0,0,0), (1,0,0), (0,1,0) the two edges are (-1,0,0) and (1,-1,0), and their
        // cross product is (0,0,1). The opposite winding gives z = -1, which normalise_upward
        // turns round, so alternate triangles of a strip need no special handling.
        const float b[3] = {p[3] - p[6], p[4] - p[7], p[5] - p[8]};
        item->normal[0] = a[1] * b[2] - a[2] * b[1];
        item->normal[1] = a[2] * b[0] - a[0] * b[2];
        item->normal[2] = a[0] * b[1] - a[1] * b[0];
        normalise_upward(item->normal);
        set_offset(item);
    } else if (item->kind == HIDDEN_POLYGON || item->kind == HIDDEN_OUTLINED_POLYGON) {
        // Newell's method over the whole outline, the last point being the
        // predecessor of the first.
        float n[3] = {0, 0, 0};
        const int32_t count = item->point_count;
        // Each edge from point j to point i adds its share, so points in a line or a slightly
        // uneven outline do not spoil the result as three chosen points could. A unit square in
        // the xy plane sums to z = 2, twice its area, before normalising. A repeated closing point
        // adds nothing, since its edge has no length.
        for (int32_t i = 0, j = count - 1; i < count; j = i++) {
            const float *pi = p + 3 * i, *pj = p + 3 * j;
            n[0] += (pj[1] + pi[1]) * (pi[2] - pj[2]);
            n[1] += (pi[0] - pj[0]) * (pj[2] + pi[2]);
            n[2] += (pi[1] - pj[1]) * (pj[0] + pi[0]);
        }
        std::memcpy(item->normal, n, sizeof n);
        normalise_upward(item->normal);
        set_offset(item);
    }
    // Segments and dots keep the zero plane.
    compute_depth_bounds(node);
    // Queued last, when rendition, priority, plane and box are all filled in.
    queue_node(rendition->display, node);
}

/* The block-making call shared by the triangle, polygon, segment and dot
 * actions. */
void capture_block(tt_net_rendition *rendition, const capture_request &r)
{
    // Covers runs too short to hold a primitive: a strip of two points gives 0 triangles and one
    // of a single point gives -1. Returning here also keeps a negative number out of the size
    // calculation below.
    if (r.primitives <= 0)
        return;
    tt_display *display = rendition->display;
    const size_t each = record_bytes(r);
    // One allocation holds the block header followed by a fixed-size record for each primitive, so
    // a strip of 100 triangles costs one pool call rather than several hundred.
    const size_t total = rounded(sizeof(tt_deferred_block)) + each * static_cast<size_t>(r.primitives);
    // The zeroed memory matters: the block's count and each record's content bits are built up
    // with ++ and |=, and the fields not set below, such as the plane of a dot, are expected to
    // read as zero.
    auto *memory = static_cast<char *>(pool_alloc_zeroed(total));
    push_capture_block(memory, display, static_cast<uint32_t>(total));
    auto *block = reinterpret_cast<tt_deferred_block *>(memory);
    char *cursor = memory + rounded(sizeof(tt_deferred_block));
    const size_t v = static_cast<size_t>(r.vertices);
    for (int32_t i = 0; i < r.primitives; ++i) {
        // For i = 2 a strip (step 1) starts at point 2 and uses points 2, 3 and 4; separate
        // triangles (step 3) start at point 6 and use 6, 7 and 8.
        const int32_t first = i * r.step;
        // One count per item, matched by one release_deferred_block for each item that is
        // released. The block therefore has to last until its last item is gone, even when the
        // items are released in another order.
        ++block->reference_count;
        auto *node = take<tt_hidden_item_node>(cursor, sizeof(tt_hidden_item_node));
        auto *item = take<tt_hidden_item>(cursor, sizeof(tt_hidden_item));
        node->item = item;
        // Tells release_hidden_node that this node is part of the block's memory and must not be
        // returned to the pool by itself.
        node->in_block = 1;
        item->block = block;
        item->reference_count = 1;
        item->kind = r.kind;
        item->point_count = r.vertices;
        if (has_attributes(r)) {
            auto *a = take<tt_capture_attributes>(cursor, sizeof(tt_capture_attributes));
            item->data = a;
            // Vertex colours are looked up by point, so neighbouring triangles of a strip each get
            // their own copy of the colours they share.
            if (r.colors && r.color_mode == COLORS_PER_VERTEX) {
                a->content |= CAPTURE_VERTEX_COLORS;
                a->colors = take<uint32_t>(cursor, sizeof(uint32_t) * v);
                std::memcpy(a->colors, r.colors + first, sizeof(uint32_t) * v);
            } else if (r.colors && r.color_mode != COLORS_NONE) {
                a->content |= CAPTURE_ONE_COLOR;
                a->colors = take<uint32_t>(cursor, sizeof(uint32_t));
                // Colours per primitive are indexed by the primitive number i and not by its first
                // point: triangle 2 of a list of separate triangles takes colour 2, although its
                // points start at 6.
                a->colors[0] = r.colors[r.color_mode == COLORS_SINGLE ? 0 : i];
            }
            if (r.float_colors) {
                a->content |= CAPTURE_FLOAT_COLORS;
                a->float_colors = take<float>(cursor, sizeof(float) * 4 * v);
                std::memcpy(a->float_colors, r.float_colors + 4 * first, sizeof(float) * 4 * v);
            }
            if (r.normals) {
                a->content |= CAPTURE_NORMALS;
                a->normals = take<float>(cursor, sizeof(float) * 4 * v);
                std::memcpy(a->normals, r.normals + 4 * first, sizeof(float) * 4 * v);
            }
            if (r.parameters && r.width > 0) {
                const size_t w = static_cast<size_t>(r.width);
                a->content |= CAPTURE_PARAMETERS;
                a->parameters = take<float>(cursor, sizeof(float) * w * v);
                // The source offset is in floats: with a width of 2, a primitive starting at point
                // 3 reads from float 6.
                std::memcpy(a->parameters, r.parameters + w * static_cast<size_t>(first), sizeof(float) * w * v);
            }
            // The width is stored even when no parameters were copied; the CAPTURE_PARAMETERS bit
            // is what says that the array is there.
            a->parameter_width = r.width;
            a->texture = r.texture;
        }
        item->points = take<float>(cursor, sizeof(float) * 3 * v);
        // Copies three floats per point straight out of the caller's array, so tt_dc_point has to
        // be laid out as exactly x, y, z. After the copy, the item no longer depends on the
        // caller's points.
        std::memcpy(item->points, r.points + first, sizeof(float) * 3 * v);
        finish_item(rendition, node);
    }
}

/* Triangles of a polytriangle count: a strip of n points, or -n/3
 * separate triangles. */
void triangle_layout(int32_t count, capture_request &r)
{
    r.kind = HIDDEN_TRIANGLE;
    r.vertices = 3;
    // A count of 5 gives 3 triangles starting at points 0, 1 and 2; a count of -9 gives 3
    // triangles starting at 0, 3 and 6. Points left over in a separate list are ignored, and a
    // count of 0 gives none.
    if (count > 0) {
        r.primitives = count - 2;
        r.step = 1;
    } else {
        r.primitives = -count / 3;
        r.step = 3;
    }
}

/* Segments of a polyline count: n - 1 connected, or -(n/2) separate. */
void segment_layout(int32_t count, capture_request &r)
{
    r.kind = HIDDEN_SEGMENT;
    r.vertices = 2;
    // A count of 4 gives 3 segments starting at points 0, 1 and 2; -6 gives 3 starting at 0, 2 and
    // 4. Integer division drops an odd last point, so -7 also gives 3.
    if (count > 0) {
        r.primitives = count - 1;
        r.step = 1;
    } else {
        r.primitives = -(count / 2);
        r.step = 2;
    }
}

// Asked for runs of triangles and segments only; polygons and dots are recorded without this test.
bool cutting_locally(const tt_net_rendition *rendition)
{
    return rendition->transform && (rendition->transform->flags & TRANSFORM_CUTTING_PLANES);
}

// When this holds, the plain triangle, polygon, outlined polygon and polyline actions work out a
// packed colour at once and store it with the item, instead of leaving the colour out of the
// record.
bool transparency_deferred(const tt_net_rendition *rendition)
{
    return rendition->effects && rendition->effects->transparency_deferred;
}

// Translates the colour layout into the clipper's request bits, so that the clipper indexes the
// same array in the same way as capture_block would. No colours means no bits.
uint32_t clip_color_request(color_source mode)
{
    switch (mode) {
    case COLORS_SINGLE:
        return CLIP_ONE_COLOR;
    case COLORS_PER_PRIMITIVE:
        return CLIP_COLOR_PER_PRIMITIVE;
    case COLORS_PER_VERTEX:
        return CLIP_COLOR_PER_VERTEX;
    default:
        return 0;
    }
}

// The factor just under 256 spreads the range evenly over the 256 values while keeping 1.0 at 255;
// 0.5 gives 127. The clamp comes first because converting an out-of-range float to a byte is
// undefined.
uint8_t unit_byte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.99f); }

/* The packed colour a transparent pass gives a plain primitive: the
 * part's colour in the display's colour mode, with the material's
 * opacity as alpha. */
uint32_t pass_color(const tt_display *display, uint32_t part_color, const tt_material_rendition *material)
{
    // Black is the fallback: it stays when there is no colour table, when the index lies beyond
    // the table, or when the colour mode is none of those handled below.
    uint8_t bytes[4] = {0, 0, 0, 255};  // blue, green, red, alpha
    switch (display->device.color_mode) {
    case 0: {
        const int32_t index = static_cast<int32_t>(part_color & 0xFFFF);
        if (display->color_table && index < display->color_table_count) {
            const float *rgb = display->color_table + 3 * index;
            bytes[2] = unit_byte(rgb[0]);
            bytes[1] = unit_byte(rgb[1]);
            bytes[0] = unit_byte(rgb[2]);
        }
        break;
    }
    case 1:
        // Here the part colour already is a packed colour and is taken byte for byte; its alpha
        // byte is replaced below.
        std::memcpy(bytes, &part_color, 4);
        break;
    case 2: {
        const int32_t levels = display->device.intensity_levels;
        // Spreads the levels over 0 to 255: with 16 levels, level 5 gives 85 and level 15 gives
        // 255.99, cut to 255. With one level or none the division would have no valid divisor, so
        // the result is 0.
        const float grey =
            levels > 1 ? static_cast<float>(part_color & 0xFFFF) * 255.99f / static_cast<float>(levels - 1) : 0.0f;
        bytes[0] = bytes[1] = bytes[2] = static_cast<uint8_t>(std::clamp(grey, 0.0f, 255.0f));
        break;
    }
    default:
        break;
    }
    const float opacity = material ? material->material.opacity : 1.0f;
    // Written after the switch so that the material's opacity replaces whatever alpha the colour
    // carried. Without a material the primitive is opaque.
    bytes[3] = unit_byte(opacity);
    uint32_t packed;
    // The bytes are copied in memory order, so blue stays in the first byte whatever the byte
    // order of the machine.
    std::memcpy(&packed, bytes, 4);
    return packed;
}

// Uses the front colour and the front material only. Without a face part the colour value is 0,
// still read through the display's colour mode, and the opacity is 1.
uint32_t face_pass_color(const tt_net_rendition *rendition)
{
    const tt_face_rendition *face = rendition->face;
    return pass_color(rendition->display, face ? face->front_color : 0, face ? face->front : nullptr);
}

uint32_t line_pass_color(const tt_net_rendition *rendition)
{
    const tt_line_rendition *line = rendition->line;
    return pass_color(rendition->display, line ? line->color : 0, line ? line->material : nullptr);
}

/* The pixel weight of the line part (computed when not yet known). */
int32_t line_pixel_weight(const tt_net_rendition *rendition)
{
    const tt_line_rendition *line = rendition->line;
    if (!line)
        return 1;
    // A negative stored weight means that it has not been worked out yet. The rendition is const
    // here, so the result computed below is returned but not kept, and is computed again at the
    // next call.
    if (line->pixel_weight >= 0)
        return line->pixel_weight;
    const float pixels = size_to_device_units(rendition, line->weight_units, line->weight, 1.0f, 0, nullptr);
    // Adding a half before the cut rounds to the nearest pixel: 2.4 gives 2 and 2.5 gives 3.
    return static_cast<int32_t>(pixels + 0.5f);
}

/* Whether a polyline must be expanded by the default device polyline
 * before it is captured: a styled or wider line. */
bool needs_expansion(const tt_net_rendition *rendition)
{
    const tt_line_rendition *line = rendition->line;
    if (!line)
        return false;
    // A style counts as plain only if it has the solid flag and none of the flags that need
    // expansion. A plain style, or no style at all, still leaves the weight to be compared with
    // the widest line the device draws by itself.
    if (const tt_line_style *style = line->style)
        if (!(style->flags & LINE_STYLE_SOLID) || (style->flags & LINE_STYLE_NEEDS_EXPANSION))
            return true;
    return static_cast<float>(line_pixel_weight(rendition)) > rendition->display->widest_native_line;
}

/* An item allocated alone (images, text, polyhedra), zeroed. */
tt_hidden_item_node *single_node(uint16_t kind)
{
    // Node and item are two separate allocations. Being zeroed, the node's in_block and the item's
    // block are unset, which is how the release routines know to return each of them to the pool.
    auto *node = static_cast<tt_hidden_item_node *>(pool_alloc_zeroed(sizeof(tt_hidden_item_node)));
    auto *item = static_cast<tt_hidden_item *>(pool_alloc_zeroed(sizeof(tt_hidden_item)));
    node->item = item;
    item->kind = kind;
    item->reference_count = 1;
    return node;
}

/* Queues an item allocated alone, with the plane z = depth facing the
 * viewer. */
void queue_single(tt_net_rendition *rendition, tt_hidden_item_node *node, float depth)
{
    tt_hidden_item *item = node->item;
    item->rendition = rendition;
    ++rendition->reference_count;
    node->priority = current_item_priority(rendition->display);
    // The plane z - depth = 0: an item at depth 0.25 gets normal (0, 0, 1) and offset -0.25. The
    // caller must have set the box already, because the item goes onto the list at the end of this
    // routine.
    item->normal[2] = 1.0f;
    item->offset = -depth;
    queue_node(rendition->display, node);
}

// Needed only when a caller of the image action gives no row size. Formats not listed here count
// as one byte per pixel.
int32_t bytes_per_pixel(int32_t format)
{
    switch (format) {
    case 2:
        return 2;
    case 3:
        return 3;
    case 4:
    case 5:
    case 7:
        return 4;
    default:
        return 1;
    }
}

void free_capture_image(tt_capture_image *image)
{
    if (--image->reference_count > 0)
        return;
    // With a shared image the row table was borrowed, so only the reference is given back.
    // Otherwise pixels and row table are the item's own copies.
    if (image->shared) {
        release_reference(image->shared);
    } else {
        // The pool wants the size back with the memory, so row_count and row_bytes must still hold
        // the values used for the allocation. Changing either after the capture would return the
        // wrong size.
        const size_t rows = image->row_count > 0 ? static_cast<size_t>(image->row_count) : 0;
        if (image->pixels)
            pool_free(rows * static_cast<size_t>(std::max(image->row_bytes, 0)), image->pixels);
        if (image->rows)
            pool_free(sizeof(void *) * rows, image->rows);
    }
    pool_free(sizeof(tt_capture_image), image);
}

void free_capture_polyhedron(tt_capture_polyhedron *record)
{
    free_net_rendition(record->front);
    free_net_rendition(record->back);
    // The record holds one count of the arrays. They can still be in use elsewhere, so they are
    // freed only when this was the last one.
    if (record->arrays && --record->arrays->reference_count == 0)
        free_tristrip_set(record->arrays);
    if (record->front_flags)
        pool_free(sizeof(int32_t) * static_cast<size_t>(record->face_count), record->front_flags);
    pool_free(sizeof(tt_capture_polyhedron), record);
}

/* Frees what an item allocated alone holds, by kind. */
void free_single_data(tt_hidden_item *item)
{
    // The kind decides what `data` points to, so a new kind that allocates something needs its own
    // case here. Items in a block never come this way: their data lies inside the block.
    switch (item->kind) {
    case HIDDEN_IMAGE:
        if (item->data)
            free_capture_image(static_cast<tt_capture_image *>(item->data));
        break;
    case HIDDEN_RASTER_TEXT:
        if (auto *text = static_cast<tt_capture_raster_text *>(item->data); text && --text->reference_count <= 0) {
            // The glyph is the item's own copy from the glyph cache and goes back through the draw
            // side's hook.
            if (text->glyph && draw_release_hooks()->free_glyph_cache_entry)
                draw_release_hooks()->free_glyph_cache_entry(text->glyph);
            pool_free(sizeof(tt_capture_raster_text), text);
        }
        break;
    case HIDDEN_FONT_TEXT:
        if (auto *text = static_cast<tt_capture_font_text *>(item->data)) {
            // One character more than the count, for the terminating zero that
            // capture_text_by_font added.
            pool_free(sizeof(char16_t) * (static_cast<size_t>(text->count) + 1), text->characters);
            pool_free(sizeof(tt_capture_font_text), text);
        }
        if (item->points)
            pool_free(sizeof(float) * 3, item->points);
        break;
    case HIDDEN_POLYHEDRON:
        if (item->data)
            free_capture_polyhedron(static_cast<tt_capture_polyhedron *>(item->data));
        break;
    case HIDDEN_GROUP:
        if (auto *group = static_cast<tt_hidden_item_group *>(item->data)) {
            // A group's members are nodes like any others, so a group inside a group is released
            // through this same path, one call level deeper.
            release_hidden_node_list(group->head);
            pool_free(sizeof(tt_hidden_item_group), group);
        }
        break;
    default:
        // Primitives with nothing but points; point_count gives the size to return, so it must
        // still match the allocation.
        if (item->points && item->point_count > 0)
            pool_free(sizeof(float) * 3 * static_cast<size_t>(item->point_count), item->points);
        break;
    }
}

} // namespace

/* ---- supporting routines ---- */

void push_capture_block(void *memory, tt_display *display, uint32_t size)
{
    // The memory must begin with its tt_deferred_block header, since the pointer is used as one
    // directly.
    link_deferred_block(&display->capture_blocks, static_cast<tt_deferred_block *>(memory), size);
}

int32_t current_item_priority(const tt_display *display)
{
    const tt_object_header *item = display ? display->current_item : nullptr;
    if (!item)
        return 0;
    // The type word decides which record the header belongs to before it is cast. Anything but a
    // segment or an include, and also a missing display or item, has priority 0.
    if (item->type == TYPE_SEGMENT)
        return reinterpret_cast<const tt_segment *>(item)->priority;
    if (item->type == TYPE_INCLUDE)
        return reinterpret_cast<const tt_include *>(item)->priority;
    return 0;
}

void compute_depth_bounds(tt_hidden_item_node *node)
{
    tt_hidden_item *item = node->item;
    // Without points the box is left as it was, which for a freshly zeroed item means all zero.
    if (item->point_count <= 0 || !item->points)
        return;
    const float *p = item->points;
    item->x_min = item->x_max = p[0];
    item->y_min = item->y_max = p[1];
    item->depth_min = item->depth_max = p[2];
    for (int32_t i = 1; i < item->point_count; ++i) {
        const float *q = p + 3 * i;
        item->x_min = std::min(item->x_min, q[0]);
        item->x_max = std::max(item->x_max, q[0]);
        item->y_min = std::min(item->y_min, q[1]);
        item->y_max = std::max(item->y_max, q[1]);
        item->depth_min = std::min(item->depth_min, q[2]);
        item->depth_max = std::max(item->depth_max, q[2]);
    }
    // The box of a line has to cover its drawn width, not just its end points. The half is an
    // integer division: weight 5 widens each side by 2 and weight 1 by nothing. Depth is not
    // widened. The rendition must be set by now, or the step is skipped.
    if (item->kind == HIDDEN_SEGMENT && item->rendition) {
        const float half = static_cast<float>(line_pixel_weight(item->rendition) / 2);
        item->x_min -= half;
        item->x_max += half;
        item->y_min -= half;
        item->y_max += half;
    }
}

void capture_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points, uint16_t kind,
                     const uint32_t *color)
{
    // Fewer than three points enclose no area. The outlined action passes one point less than it
    // was given, so a loop of three points with the closing one included is dropped here too.
    if (count < 3)
        return;
    capture_request r{};
    r.kind = kind;
    r.vertices = count;
    r.primitives = 1;
    r.step = count;
    r.points = points;
    // A single colour is copied into the block, so callers can pass the address of a local
    // variable.
    r.color_mode = color ? COLORS_SINGLE : COLORS_NONE;
    r.colors = color;
    capture_block(rendition, r);
}

/* ---- runs of triangles and segments ---- */

/* Triangles and line segments are captured alike: under local cutting
 * planes the run goes through the clipper of its kind (which draws the
 * pieces through the table in use, and so captures them), otherwise one
 * block records it with its layout. */
using run_clipper = void (*)(tt_net_rendition *context, int32_t n, const tt_dc_point *points,
                             const uint32_t *colors, const float *first_quads, const float *second_quads,
                             const float *parameters, int32_t width, intptr_t extra, uint32_t request);
struct run_kind {
    // Turns the signed point count into kind, vertices, primitives and step.
    void (*layout)(int32_t count, capture_request &r);
    run_clipper tt_update_draw_hooks::*clip;  // the clipper's slot of the hook table
};
// The member pointer names the slot in the hook table, not what is in it. The hook is read at each
// capture, so one installed after these constants were set up is still found.
const run_kind TRIANGLE_RUNS{triangle_layout, &tt_update_draw_hooks::clip_draw_triangles};
const run_kind SEGMENT_RUNS{segment_layout, &tt_update_draw_hooks::clip_draw_lines};

/* Captures `count` points of `kind` with the vertex data already set in
 * `r`; `clip_colors` says how the clipper reads the colours. */
void capture_run(const run_kind &kind, tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                 capture_request r, uint32_t clip_colors)
{
    // The clipper gets the count with its sign unchanged, because the layout has not been worked
    // out yet. If no clipper is installed the run is captured uncut rather than lost.
    if (cutting_locally(rendition)) {
        if (const run_clipper clip = core_hooks.update_draw.*kind.clip) {
            clip(rendition, count, points, r.colors, r.float_colors, r.normals, r.parameters, r.width, r.texture,
                 CLIP_CUTTING_PLANES | clip_colors);
            return;
        }
    }
    // The layout fills in kind, vertices, primitives and step, which the builders of `r` leave at
    // zero; with zero primitives capture_block would record nothing.
    kind.layout(count, r);
    r.points = points;
    capture_block(rendition, r);
}

/* A run with one colour per primitive, or one for all when `single`. */
capture_request colored_run(const uint32_t *colors, int32_t single, uint32_t *clip_colors)
{
    // The clip bits are derived from the same mode that is stored in the request, so the clipped
    // and the direct path cannot read the colours differently.
    capture_request r{};
    r.colors = colors;
    r.color_mode = single ? COLORS_SINGLE : COLORS_PER_PRIMITIVE;
    *clip_colors = clip_color_request(r.color_mode);
    return r;
}

/* A run with one colour per vertex. */
capture_request gouraud_run(const uint32_t *colors)
{
    capture_request r{};
    r.colors = colors;
    r.color_mode = COLORS_PER_VERTEX;
    return r;
}

/* A run with float colours, normals and texture parameters. */
capture_request textured_run(const float *float_colors, const float *normals, const float *parameters, int32_t width,
                             intptr_t texture)
{
    capture_request r{};
    r.float_colors = float_colors;
    r.normals = normals;
    r.parameters = parameters;
    r.width = width;
    r.texture = texture;
    // Forces an attribute record even if all the arrays are null, so the texture value and the
    // width are still stored with each primitive.
    r.arrays = true;
    return r;
}

/* ---- triangles ---- */

void capture_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    // The colour is worked out now, from the face part as it stands at capture time. Passing
    // `single` as 1 makes every triangle of the run take this one colour.
    if (transparency_deferred(rendition)) {
        const uint32_t color = face_pass_color(rendition);
        capture_dc_colorized_polytriangle(rendition, count, points, &color, 1);
        return;
    }
    capture_run(TRIANGLE_RUNS, rendition, count, points, capture_request{}, 0);
}

void capture_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                       const uint32_t *colors, int32_t single)
{
    uint32_t clip_colors = 0;
    const capture_request r = colored_run(colors, single, &clip_colors);
    capture_run(TRIANGLE_RUNS, rendition, count, points, r, clip_colors);
}

void capture_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors)
{
    capture_run(TRIANGLE_RUNS, rendition, count, points, gouraud_run(colors), CLIP_COLOR_PER_VERTEX);
}

void capture_dc_phong_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                   const float *float_colors, const float *normals)
{
    // The same capture with no parameters, width 0 and texture 0; the item then has no
    // CAPTURE_PARAMETERS bit.
    capture_dc_textured_polytriangle(rendition, count, points, float_colors, normals, nullptr, 0, 0);
}

void capture_dc_textured_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      const float *float_colors, const float *normals, const float *parameters,
                                      int32_t width, intptr_t texture)
{
    capture_run(TRIANGLE_RUNS, rendition, count, points, textured_run(float_colors, normals, parameters, width, texture),
                CLIP_COLOR_PER_VERTEX);
}

/* ---- polygons ---- */

void capture_dc_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (transparency_deferred(rendition)) {
        const uint32_t color = face_pass_color(rendition);
        capture_polygon(rendition, count, points, HIDDEN_POLYGON, &color);
        return;
    }
    capture_polygon(rendition, count, points, HIDDEN_POLYGON, nullptr);
}

void capture_dc_colorized_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  uint32_t color)
{
    capture_polygon(rendition, count, points, HIDDEN_POLYGON, &color);
}

void capture_dc_outlined_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (transparency_deferred(rendition)) {
        // The loop's last point repeats its first: the fill takes the
        // others, the outline all of them.
        const uint32_t color = face_pass_color(rendition);
        // A square arrives as 5 points with the first repeated: the fill takes 4 and the polyline
        // takes 5, giving 4 edges. The fill is queued before its outline.
        capture_polygon(rendition, count - 1, points, HIDDEN_POLYGON, &color);
        capture_dc_polyline(rendition, count, points);
        return;
    }
    // All points are kept here, the repeated one included. It does not disturb the plane, because
    // its edge to the first point has no length.
    capture_polygon(rendition, count, points, HIDDEN_OUTLINED_POLYGON, nullptr);
}

/* ---- dots ---- */

void capture_dc_polydot(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    // Every dot becomes an item of its own, so each is ordered by its own depth. Its plane stays
    // zero and its box is the single point.
    capture_request r{};
    r.kind = HIDDEN_DOT;
    r.vertices = 1;
    r.primitives = count;
    r.step = 1;
    r.points = points;
    capture_block(rendition, r);
}

void capture_dc_colorized_polydot(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  const uint32_t *colors, int32_t single)
{
    capture_request r{};
    r.kind = HIDDEN_DOT;
    r.vertices = 1;
    r.primitives = count;
    r.step = 1;
    r.points = points;
    r.colors = colors;
    r.color_mode = single ? COLORS_SINGLE : COLORS_PER_PRIMITIVE;
    capture_block(rendition, r);
}

/* ---- polylines ---- */

void capture_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    // Two-point lines and separate segments (negative counts) skip the expansion. A two-point
    // piece that comes back here from the expansion is therefore captured and not expanded again.
    if (count > 2 && needs_expansion(rendition)) {
        // The default device polyline breaks weights, patterns, joins and
        // caps into polygons and segments through the table in use, which
        // captures them.
        // Without a default device polyline the line is captured as it is.
        auto expand = standard_driver_actions().draw_dc_polyline;
        // The second test prevents endless recursion: if the default action were this very
        // routine, calling it would come straight back here.
        if (!action_is_absent(expand) && expand != capture_dc_polyline) {
            expand(rendition, count, points);
            return;
        }
    }
    if (transparency_deferred(rendition)) {
        const uint32_t color = line_pass_color(rendition);
        if (count > 0) {
            // One call per segment with the same colour: a count of 4 makes three calls, starting
            // at points 0, 1 and 2. A separate list of -6 makes three as well, starting at 0, 2
            // and 4.
            for (int32_t i = 0; i + 1 < count; ++i)
                capture_dc_colorized_polyline(rendition, 2, points + i, &color, 1);
        } else {
            for (int32_t i = 0; i < -(count / 2); ++i)
                capture_dc_colorized_polyline(rendition, 2, points + 2 * i, &color, 1);
        }
        return;
    }
    capture_run(SEGMENT_RUNS, rendition, count, points, capture_request{}, 0);
}

void capture_dc_colorized_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                   const uint32_t *colors, int32_t single)
{
    uint32_t clip_colors = 0;
    const capture_request r = colored_run(colors, single, &clip_colors);
    capture_run(SEGMENT_RUNS, rendition, count, points, r, clip_colors);
}

void capture_dc_gouraud_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                 const uint32_t *colors)
{
    capture_run(SEGMENT_RUNS, rendition, count, points, gouraud_run(colors), CLIP_COLOR_PER_VERTEX);
}

void capture_dc_phong_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                               const float *float_colors, const float *normals)
{
    capture_dc_textured_polyline(rendition, count, points, float_colors, normals, nullptr, 0, 0);
}

void capture_dc_textured_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  const float *float_colors, const float *normals, const float *parameters,
                                  int32_t width, intptr_t texture)
{
    capture_run(SEGMENT_RUNS, rendition, count, points, textured_run(float_colors, normals, parameters, width, texture),
                CLIP_COLOR_PER_VERTEX);
}

/* ---- images and text ---- */

void capture_dc_image(tt_net_rendition *rendition, const tt_dc_point *upper_left, const tt_dc_point *lower_right,
                      int32_t start_column, int32_t format, int32_t row_bytes, const void *const *rows,
                      const void *extra1, const void *extra2, const void *shared_image)
{
    tt_hidden_item_node *node = single_node(HIDDEN_IMAGE);
    tt_hidden_item *item = node->item;
    auto *image = static_cast<tt_capture_image *>(pool_alloc_zeroed(sizeof(tt_capture_image)));
    item->data = image;
    // y grows upwards, so the lower right corner gives the smallest y. The two corner depths are
    // taken as given, without being compared, while the item's plane uses the upper left depth
    // alone.
    item->x_min = upper_left->x;
    item->x_max = lower_right->x;
    item->y_min = lower_right->y;
    item->y_max = upper_left->y;
    item->depth_min = upper_left->z;
    item->depth_max = lower_right->z;
    image->start_column = start_column;
    image->format = format;
    image->extra[0] = extra1;
    image->extra[1] = extra2;
    image->reference_count = 1;
    // A shared image is kept by one reference and its rows are not copied, so the row table must
    // stay valid as long as that reference is held. The row count stays 0 in this case.
    if (shared_image) {
        image->shared = const_cast<tt_object_header *>(static_cast<const tt_object_header *>(shared_image));
        add_reference(image->shared);
        image->row_bytes = row_bytes;
        image->rows = const_cast<const void **>(rows);
    } else {
        if (row_bytes == 0) {
            // Both end columns count: from x = 10 to x = 13 there are 4 pixels, which at 4 bytes
            // each make rows of 16 bytes. Corners in the wrong order give a negative width, raised
            // to 0, and then nothing is copied.
            const double width = std::trunc(static_cast<double>(lower_right->x) - upper_left->x + 1);
            row_bytes = static_cast<int32_t>(std::max(width, 0.0)) * bytes_per_pixel(format);
        }
        const double height = std::trunc(static_cast<double>(upper_left->y) - lower_right->y + 1);
        // From y = 20 down to y = 18 there are 3 rows. Without a row table there is nothing to
        // copy and the count is 0.
        const int32_t row_count = rows ? static_cast<int32_t>(std::max(height, 0.0)) : 0;
        image->row_bytes = row_bytes;
        image->row_count = row_count;
        if (row_count > 0 && row_bytes > 0) {
            const size_t bytes = static_cast<size_t>(row_bytes);
            image->rows = static_cast<const void **>(pool_alloc(sizeof(void *) * static_cast<size_t>(row_count)));
            // One contiguous allocation for all rows; the row table points into it, row r starting
            // at r x row_bytes. The release then has just two pieces to free.
            image->pixels = static_cast<uint8_t *>(pool_alloc(bytes * static_cast<size_t>(row_count)));
            for (int32_t r = 0; r < row_count; ++r) {
                uint8_t *row = image->pixels + bytes * static_cast<size_t>(r);
                // A missing row is filled with zeros, so the stored image has no null rows.
                if (rows[r])
                    std::memcpy(row, rows[r], bytes);
                else
                    std::memset(row, 0, bytes);
                image->rows[r] = row;
            }
        } else {
            // Nothing was allocated, so the count is cleared to agree with the null pointers.
            image->row_count = 0;
        }
    }
    queue_single(rendition, node, upper_left->z);
}

void capture_dc_raster_text(tt_net_rendition *rendition, const tt_dc_point *corners, const tt_glyph_bitmap *glyph)
{
    tt_hidden_item_node *node = single_node(HIDDEN_RASTER_TEXT);
    tt_hidden_item *item = node->item;
    auto *text = static_cast<tt_capture_raster_text *>(pool_alloc_zeroed(sizeof(tt_capture_raster_text)));
    const auto copy = core_hooks.update_draw.copy_glyph_entry;
    // The item holds a copy of the glyph entry and does not depend on the one passed in. Without
    // the hook the glyph is null, but the item is still queued with its box.
    text->glyph = copy ? copy(glyph) : nullptr;
    text->reference_count = 1;
    item->data = text;
    // Corners 0 and 2 are taken as the opposite corners with the smallest and the largest
    // coordinates; the depth comes from corner 0 alone.
    item->x_min = corners[0].x;
    item->x_max = corners[2].x;
    item->y_min = corners[0].y;
    item->y_max = corners[2].y;
    item->depth_min = item->depth_max = corners[0].z;
    queue_single(rendition, node, corners[0].z);
}

void capture_text_by_font(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *anchor,
                          int32_t count, const char16_t *characters)
{
    // An empty text is allowed, even with a null pointer, and still makes an item holding just the
    // terminating zero.
    if (count < 0 || (count > 0 && !characters))
        return;
    tt_hidden_item_node *node = single_node(HIDDEN_FONT_TEXT);
    tt_hidden_item *item = node->item;
    auto *text = static_cast<tt_capture_font_text *>(pool_alloc_zeroed(sizeof(tt_capture_font_text)));
    text->characters = static_cast<char16_t *>(pool_alloc(sizeof(char16_t) * (static_cast<size_t>(count) + 1)));
    if (count > 0)
        std::memcpy(text->characters, characters, sizeof(char16_t) * static_cast<size_t>(count));
    text->characters[count] = 0;
    text->count = count;
    text->font = font;
    if (font) {
        // Size and scale are copied as they are now, because the item keeps only a pointer to the
        // font, whose current values can be different by the time the text is drawn.
        text->font_size = font->current_size;
        text->font_scale = font->draw_scale;
    }
    item->data = text;
    // The anchor is the item's only point. It is three floats, the size that the release of font
    // text gives back.
    item->points = static_cast<float *>(pool_alloc(sizeof(float) * 3));
    std::memcpy(item->points, anchor, sizeof(float) * 3);
    item->point_count = 1;

    // Without the measuring hook the width stays 0, and the box is then only as wide as the slant
    // makes it.
    float w = 0;
    if (core_hooks.update_draw.measure_text_width)
        core_hooks.update_draw.measure_text_width(rendition, count, characters,
                                                  font ? font->encoding : tt_text_encoding{}, &w);
    const float h = font ? font->current_size : 0.0f;
    const tt_text_rendition *part = rendition->text;
    if (part && part->slant != 0)
        w += std::tan(part->slant * DEGREES_TO_RADIANS) * h;
    if (part && part->rotation != 0) {
        // The angle itself is not used: the box becomes a square around the anchor with the larger
        // of width and height on each side. A text 30 wide and 10 high gets 30 in every direction.
        const float r = std::max(w, h);
        item->x_min = anchor->x - r;
        item->x_max = anchor->x + r;
        item->y_min = anchor->y - r;
        item->y_max = anchor->y + r;
    } else {
        item->x_min = anchor->x;
        item->x_max = anchor->x + w;
        item->y_min = anchor->y;
        item->y_max = anchor->y + h;
    }
    item->depth_min = item->depth_max = anchor->z;
    queue_single(rendition, node, anchor->z);
}

void capture_font_text(tt_net_rendition *rendition, const tt_drawn_text *text)
{
    if (!rendition || !text)
        return;
    capture_text_by_font(rendition, text->font, &text->position, text->count, text->characters);
}

/* ---- polyhedra ---- */

void own_polyhedron_arrays(tt_tristrip *arrays)
{
    // Works at most once per set: the flags are switched from borrowed to owned below, so a later
    // call returns here. Sets that own their data already are left alone.
    if (!arrays || !(arrays->strip_flags & STRIP_BORROWED_VERTEX_DATA) ||
        (arrays->strip_flags & STRIP_OWNS_VERTEX_DATA))
        return;
    arrays->strip_flags = static_cast<uint16_t>((arrays->strip_flags & ~STRIP_BORROWED_VERTEX_DATA) |
                                                STRIP_OWNS_VERTEX_DATA);
    const size_t v = arrays->vertex_count > 0 ? static_cast<size_t>(arrays->vertex_count) : 0;
    const size_t f = arrays->own_face_count > 0 ? static_cast<size_t>(arrays->own_face_count) : 0;
    // An empty or missing array becomes null, so no pointer to the lender's memory is left behind
    // in a set that is now marked as the owner.
    auto copy = [](const void *source, size_t bytes) -> void * {
        if (!source || bytes == 0)
            return nullptr;
        void *out = pool_alloc(bytes);
        std::memcpy(out, source, bytes);
        return out;
    };
    if (arrays->points && v > 0) {
        float *points = new_point_block(arrays->vertex_count);
        std::memcpy(points, arrays->points, v * 3 * sizeof(float));
        arrays->points = points;
    } else {
        arrays->points = nullptr;
    }
    arrays->normals = static_cast<float *>(copy(arrays->normals, v * 3 * sizeof(float)));
    arrays->vertex_words = static_cast<int32_t *>(copy(arrays->vertex_words, v * sizeof(int32_t)));
    arrays->colors = static_cast<float *>(copy(arrays->colors, v * 3 * sizeof(float)));
    if (arrays->parameter_width > 0)
        arrays->parameters = static_cast<float *>(
            copy(arrays->parameters, v * static_cast<size_t>(arrays->parameter_width) * sizeof(float)));
    else
        arrays->parameters = nullptr;
    arrays->face_colors = static_cast<float *>(copy(arrays->face_colors, f * 3 * sizeof(float)));
    if (arrays->face_planes && f > 0) {
        void *planes = new_aligned_block(f, 16);
        // Copies one 16-byte record more than there are faces: 6 faces make 112 bytes. Both the
        // source and the new block must have room for that extra record.
        std::memcpy(planes, arrays->face_planes, (f + 1) * 16);
        arrays->face_planes = static_cast<float *>(planes);
    } else {
        arrays->face_planes = nullptr;
    }
}

namespace {

/* A rendition that draws without writing depth: the given one when it
 * already does (one more count), else a clone with its own transform
 * part. */
tt_net_rendition *depth_writes_off(tt_net_rendition *rendition)
{
    if (!rendition)
        return nullptr;
    if (!rendition->transform || rendition->transform->depth_writes_off) {
        // Both outcomes hand the caller one count to give back, so it can release the result
        // without knowing which of them it got. A rendition without a transform part is also
        // returned as it is.
        ++rendition->reference_count;
        return rendition;
    }
    // The flag is set on a clone because other users of the given rendition would otherwise stop
    // writing depth too.
    tt_net_rendition *clone = clone_net_rendition(rendition);
    clone = modify_transform_rendition(clone);
    clone->transform->depth_writes_off = RENDITION_YES;
    return clone;
}

} // namespace

void capture_polyhedron(tt_net_rendition *front, tt_net_rendition *back, uint16_t capture_flags,
                        tt_tristrip *arrays, const int32_t *front_flags, int32_t face_count)
{
    if (!front || !arrays)
        return;
    // Done before the record takes hold of the arrays: the item is drawn later, when vertex data
    // borrowed from the caller may no longer exist.
    own_polyhedron_arrays(arrays);
    ++arrays->reference_count;
    tt_hidden_item_node *node = single_node(HIDDEN_POLYHEDRON);
    tt_hidden_item *item = node->item;
    auto *record = static_cast<tt_capture_polyhedron *>(pool_alloc_zeroed(sizeof(tt_capture_polyhedron)));
    record->front = depth_writes_off(front);
    record->back = depth_writes_off(back);
    record->arrays = arrays;
    record->capture_flags = capture_flags;
    // face_count is stored only together with a copy of the flags, as it is also the size used to
    // free that copy.
    if (front_flags && face_count > 0) {
        record->face_count = face_count;
        record->front_flags = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(face_count)));
        std::memcpy(record->front_flags, front_flags, sizeof(int32_t) * static_cast<size_t>(face_count));
    }
    item->data = record;
    // The item's box is that of the shell's device points, so that the
    // shell sorts by its deepest triangle and its triangles merge with the
    // items behind and in front of them.
    if (arrays->points && arrays->vertex_count > 0) {
        // The points are lent to the item just for the bounds calculation and taken away again,
        // since they belong to the arrays. Without points the box stays zero. The plane stays zero
        // either way, because this item does not go through queue_single.
        item->points = arrays->points;
        item->point_count = arrays->vertex_count;
        compute_depth_bounds(node);
        item->points = nullptr;
        item->point_count = 0;
    }
    // The item holds a count of the front rendition of its own.
    item->rendition = record->front;
    // The front rendition now has two holders here: the record, released in
    // free_capture_polyhedron, and the item, released in release_hidden_item.
    ++record->front->reference_count;
    node->priority = current_item_priority(front->display);
    queue_node(front->display, node);
}

/* ---- strip sets ---- */

void keep_tristrip_set(tt_tristrip *strips)
{
    // Makes the set independent of borrowed data and adds a count, which the caller has to give
    // back later.
    if (!strips)
        return;
    own_polyhedron_arrays(strips);
    ++strips->reference_count;
}

void capture_transparent_strip_set(tt_tristrip *strips, tt_net_rendition *rendition, tt_net_rendition *back,
                                   int32_t flags)
{
    tt_polyhedron_cache *cache = strips ? strips->cache : nullptr;
    // The captured points come from the cache's device points, so a set without them cannot be
    // captured and is passed over.
    if (!strips || !rendition || !rendition->display || !cache || !cache->device_points || cache->vertex_count <= 0)
        return;
    const int32_t vertices = cache->vertex_count;
    const size_t v = static_cast<size_t>(vertices);
    tt_tristrip *kept = copy_tristrip_set(strips);
    // The copy's vertex data is its own: device points in place of the
    // object points, so that the replay sorts and draws by them.
    kept->strip_flags = static_cast<uint16_t>(
        (kept->strip_flags & ~(STRIP_BORROWED_VERTEX_DATA | STRIP_DRAWN_DEFERRED)) | STRIP_OWNS_VERTEX_DATA);
    kept->vertex_count = vertices;
    // The cache's face count goes with the cached points; the set's own count is used only when
    // the cache has none.
    kept->own_face_count = cache->face_count > 0 ? cache->face_count : strips->own_face_count;
    kept->points = new_point_block(vertices);
    std::memcpy(kept->points, cache->device_points, v * 3 * sizeof(float));
    // The copies are sized by the cache's vertex count, so the set's colour and parameter arrays
    // must hold at least that many entries.
    kept->colors = strips->colors ? static_cast<float *>(pool_copy(strips->colors, v * 3 * sizeof(float))) : nullptr;
    if (strips->parameters && strips->parameter_width > 0) {
        kept->parameters = static_cast<float *>(
            pool_copy(strips->parameters, v * static_cast<size_t>(strips->parameter_width) * sizeof(float)));
        kept->parameter_width = strips->parameter_width;
    } else {
        kept->parameters = nullptr;
        kept->parameter_width = 0;
    }
    // The copy is marked as the owner of its vertex data, so a pointer left here that belongs to
    // the source set would be treated as the copy's own.
    kept->normals = nullptr;
    kept->vertex_words = nullptr;
    kept->face_colors = nullptr;
    kept->face_planes = nullptr;
    kept->face_sides = nullptr;
    kept->vertex_planes = nullptr;

    uint16_t kind = 0;
    if (flags & CAPTURE_STRIPS_VERTEX_PLANES)
        kind |= SORTED_SET_NORMALS;
    const tt_transform_rendition *t = rendition->transform;
    const tt_light_list *lights = rendition->face ? rendition->face->lights : nullptr;
    const bool positional = lights && lights->non_distant;
    const bool fog_or_viewer =
        rendition->options && (rendition->options->option_flags[OPTIONS_SWITCH_WORD] &
                               (RO_SWITCH_ATMOSPHERIC | RO_SWITCH_LOCAL_VIEWER | RO_SWITCH_FACE_TRIANGLES));
    // World points are asked for only when there is a modelling matrix in effect and something
    // depends on positions: a light that is not distant, or one of the three option switches
    // tested above.
    if (t && t->modelling && (t->flags & TRANSFORM_MODELLING) && (positional || fog_or_viewer))
        kind |= SORTED_SET_WORLD_POINTS;
    // Read from the source set, since the copy's own face_sides was cleared. capture_polyhedron
    // makes its own copy of them, and without sides it gets a count of 0.
    const int32_t *sides = (flags & CAPTURE_STRIPS_FACE_SIDES) ? strips->face_sides : nullptr;
    capture_polyhedron(rendition, back, kind, kept, sides, sides ? kept->own_face_count : 0);
    // Gives up this routine's hold on the copy. It has to come after capture_polyhedron, whose own
    // count is what keeps the copy for the queued item.
    release_tristrip_sets(kept);
}

/* ---- the table ---- */

void install_capture_actions(tt_driver_actions *actions)
{
    // Only the entries named here are replaced; the rest of the table is left as the caller set it
    // up. With the table in use, pieces that a clipper or the default polyline draws through it
    // arrive at these same actions and are captured.
    actions->draw_dc_polytriangle = capture_dc_polytriangle;
    actions->draw_dc_colorized_polytriangle = capture_dc_colorized_polytriangle;
    actions->draw_dc_gouraud_polytriangle = capture_dc_gouraud_polytriangle;
    actions->draw_dc_phong_polytriangle = capture_dc_phong_polytriangle;
    actions->draw_dc_textured_polytriangle = capture_dc_textured_polytriangle;
    actions->draw_dc_polyline = capture_dc_polyline;
    actions->draw_dc_colorized_polyline = capture_dc_colorized_polyline;
    actions->draw_dc_gouraud_polyline = capture_dc_gouraud_polyline;
    actions->draw_dc_phong_polyline = capture_dc_phong_polyline;
    actions->draw_dc_textured_polyline = capture_dc_textured_polyline;
    actions->draw_dc_polygon = capture_dc_polygon;
    actions->draw_dc_colorized_polygon = capture_dc_colorized_polygon;
    // A face is captured with its edges, so it takes the outlined action and not the plain polygon
    // one.
    actions->draw_dc_face = capture_dc_outlined_polygon;
    actions->draw_dc_dots = capture_dc_polydot;
    actions->draw_dc_colorized_dots = capture_dc_colorized_polydot;
    actions->draw_dc_image = capture_dc_image;
    actions->draw_dc_glyph_bitmap = capture_dc_raster_text;
    actions->draw_font_text = capture_font_text;
}

/* ---- release ---- */

void release_hidden_item(tt_hidden_item *item)
{
    // A chain is released in a loop: chains can be long.
    while (item && --item->reference_count <= 0) {
        // Read before the item is freed. The loop stops at the first item that still has other
        // holders, and the rest of the chain stays with that item.
        tt_hidden_item *chained = item->chained;
        free_net_rendition(item->rendition);
        // An item in a block is not returned to the pool itself; it only gives back its count of
        // the block that contains it.
        if (item->block) {
            release_deferred_block(item->block);
        } else {
            free_single_data(item);
            pool_free(sizeof(tt_hidden_item), item);
        }
        item = chained;
    }
}

void release_hidden_node(tt_hidden_item_node *node)
{
    if (!node)
        return;
    // A node in a block goes with its item's block.
    const bool alone = !node->in_block;
    // Releasing the item can free the block in which the node itself lies, so the node must not be
    // read after this call.
    release_hidden_item(node->item);
    if (alone)
        pool_free(sizeof(tt_hidden_item_node), node);
}

void release_hidden_node_list(tt_hidden_item_node *head)
{
    while (head) {
        // The link is read first because the node can be gone after its release.
        tt_hidden_item_node *next = head->next;
        release_hidden_node(head);
        head = next;
    }
}

void free_captured_items(tt_display *display)
{
    if (!display)
        return;
    tt_hidden_item_node *list = display->capture_list;
    // The list is taken off the display and the count cleared before anything is released, so the
    // display never points at freed nodes.
    display->capture_list = nullptr;
    display->capture_count = 0;
    release_hidden_node_list(list);
    // A group still open has its own node list, separate from the capture list, so it is released
    // here as well. The group record was allocated alone and is freed after its members.
    if (tt_hidden_item_group *group = display->open_group) {
        display->open_group = nullptr;
        release_hidden_node_list(group->head);
        pool_free(sizeof(tt_hidden_item_group), group);
    }
}
