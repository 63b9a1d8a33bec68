/*
 * transparency_ordering.cpp - sorting captured primitives back to front,
 * merging transparent shells through a heap, drawing everything through
 * the display's table in use, and the finish routine of the deferred
 * passes (see transparency_ordering.h).
 *
 * Relies on the captured records (depth_sort_capture.h), the triangle
 * batch (dc_primitive_batch.h), the world's random seed for quick-sort
 * pivots, the float-key sort for shell triangles, and the font text
 * drawing.
 *
 * Workload: a frame's transparent items number in the thousands and a
 * shell's triangles in the hundreds of thousands; keys are built once,
 * sorted as plain arrays, and shell triangles are merged lazily.
 */
#include "update/transparency_ordering.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "attributes/material.h"
#include "database/geometry_records.h"
#include "database/name_utils.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "math/world_random.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "update/dc_primitive_batch.h"
#include "update/depth_sort_capture.h"
#include "update/display.h"
#include "update/font_table.h"
#include "update/net_rendition.h"

namespace {

/* Ranges this short (or a spent depth limit) go to the exchange sort. */
constexpr int32_t EXCHANGE_SORT_SPAN = 32;

/* Bits of flag word 0 (passes in force) that say the hidden-surface pass
 * draws with a depth buffer, hardware or software: the order then comes
 * from the transparency settings. */
constexpr uint32_t PASS_HARDWARE_DEPTH_BUFFER = 0x40;
constexpr uint32_t PASS_SOFTWARE_DEPTH_BUFFER = 0x400;

/* Parts at this opacity or above draw with depth writes as they are. */
constexpr float DEPTH_WRITE_OPACITY = 0.9f;

/* Items of the edged-polygon kind up to this many points (plus the
 * closing point) use a buffer on the stack. */
constexpr int32_t LOCAL_EDGE_POINTS = 256;

// Lies above the minus infinity that settle_current_key gives a used-up shell, so a drain with
// this threshold still stops at such a shell.
constexpr float DRAIN_EVERYTHING = -1e30f;

void swap_entries(float *keys, void **companions, int32_t a, int32_t b)
{
    // A key and its companion move together; sorting the keys alone would lose track of which item
    // each belongs to.
    std::swap(keys[a], keys[b]);
    std::swap(companions[a], companions[b]);
}

const tt_material_rendition *part_material(const tt_net_rendition *r, uint16_t kind)
{
    // Kinds not listed, such as images, have no material here, and drawing_rendition then leaves
    // their depth writes alone.
    switch (kind) {
    case HIDDEN_POLYGON:
    case HIDDEN_OUTLINED_POLYGON:
    case HIDDEN_EDGED_POLYGON:
        return r->face ? r->face->front : nullptr;
    case HIDDEN_SEGMENT:
    case HIDDEN_DOT:
        return r->line ? r->line->material : nullptr;
    case HIDDEN_MARKER:
        return r->marker ? r->marker->material : nullptr;
    case HIDDEN_RASTER_TEXT:
    case HIDDEN_FONT_TEXT:
        return r->text ? r->text->material : nullptr;
    default:
        return nullptr;
    }
}

/* The rendition an item of kinds 2 to 10 draws with: a clear enough part
 * of a deferred transparent item writes no depth, so that what lies
 * behind it and is drawn later still shows. Answers a counted reference. */
tt_net_rendition *drawing_rendition(tt_hidden_item *item)
{
    tt_net_rendition *r = item->rendition;
    const tt_material_rendition *material = part_material(r, item->kind);
    // With the limit at 0.9, a deferred face of opacity 0.5 gets a clone without depth writes,
    // while one of 0.95 keeps its rendition as it is.
    if (r->effects && r->effects->transparency_deferred && material &&
        material->material.opacity < DEPTH_WRITE_OPACITY && r->transform) {
        // The change is made on a clone, since the item's own rendition may be shared with other
        // items that do write depth.
        tt_net_rendition *clone = modify_transform_rendition(clone_net_rendition(r));
        clone->transform->depth_writes_off = RENDITION_YES;
        return clone;
    }
    // The count taken here matches the reference the clone carries, so the caller frees the answer
    // in the same way on both paths.
    ++r->reference_count;
    return r;
}

// Relies on tt_dc_point being three consecutive floats, the layout in which the item's points are
// stored.
const tt_dc_point *dc_points(const tt_hidden_item *item) { return reinterpret_cast<const tt_dc_point *>(item->points); }

/* A polygon with per-edge visibility: the fill, then each run of visible
 * edges as one polyline (the closing edge is never joined to a run that
 * starts at the first point). */
void draw_edged_polygon(tt_net_rendition *r, const tt_hidden_item *item)
{
    const tt_driver_actions *actions = r->display->actions;
    const int32_t n = item->point_count;
    actions->draw_dc_polygon(r, n, dc_points(item));
    const auto *edges = static_cast<const tt_capture_edges *>(item->data);
    if (!edges || !edges->edge_flags || n < 2)
        return;
    // flag[i] belongs to the edge that ends at point i, and flag[0] to the closing edge from point
    // n - 1 back to point 0.
    const int32_t *flag = edges->edge_flags;
    tt_dc_point local[LOCAL_EDGE_POINTS];
    tt_dc_point *buffer = local;
    // The closing point counts too: 255 points fill the stack buffer exactly, and 256 go to the
    // pool.
    if (n + 1 > LOCAL_EDGE_POINTS)
        buffer = static_cast<tt_dc_point *>(pool_alloc(sizeof(tt_dc_point) * static_cast<size_t>(n + 1)));
    std::memcpy(buffer, item->points, sizeof(tt_dc_point) * static_cast<size_t>(n));
    // Repeating the first point at the end lets the closing edge be drawn from consecutive points
    // like the others.
    buffer[n] = buffer[0];
    int32_t t = 0;
    for (;;) {
        // Point n - 1 starts no edge but the closing one, so that is all there is left to draw.
        if (t >= n - 1) {
            if (flag[0])
                actions->draw_dc_polyline(r, 2, buffer + n - 1);
            break;
        }
        if (!flag[t + 1]) {
            ++t;
            continue;
        }
        // The edge from t to t + 1 is visible, so k searches on for the first hidden edge. With n
        // = 4 and flags 1, 1, 0, 1 the first run is points 0 and 1, and the second is points 2, 3
        // and the closing 0.
        int32_t k = t + 2;
        while (k < n && flag[k])
            ++k;
        // The run reaches the last point, so a visible closing edge adds one more point to the
        // same polyline.
        if (k >= n) {
            actions->draw_dc_polyline(r, n - t + (flag[0] ? 1 : 0), buffer + t);
            break;
        }
        actions->draw_dc_polyline(r, k - t, buffer + t);
        // The edge from k - 1 to k is known to be hidden, so the scan goes on from point k.
        t = k;
    }
    // The pool is given the size again on release, so this expression must stay equal to the one
    // used to allocate.
    if (buffer != local)
        pool_free(sizeof(tt_dc_point) * static_cast<size_t>(n + 1), buffer);
}

/* An image clipped to the window's pixel extents. */
void draw_clipped_image(tt_net_rendition *r, const tt_hidden_item *item)
{
    const auto *image = static_cast<const tt_capture_image *>(item->data);
    if (!image)
        return;
    float x_min = item->x_min, x_max = item->x_max, y_min = item->y_min, y_max = item->y_max;
    int32_t column = image->start_column;
    const void **rows = image->rows;
    if (r->transform) {
        const int32_t *window = r->transform->pixel_rectangle;  // left, right, bottom, top
        // Cutting the left side must skip as many source columns, or the picture would shift: with
        // the window's left at 10 and x_min at 4, the start column moves on by 6.
        if (x_min < window[0]) {
            column += static_cast<int32_t>(window[0] - x_min);
            x_min = static_cast<float>(window[0]);
        }
        // Row 0 lies at the top, so cutting the top skips leading rows: y_max 110 against a window
        // top of 99 steps over 11 row pointers.
        if (y_max > window[3]) {
            const int32_t skipped = static_cast<int32_t>(y_max) - window[3];
            if (rows)
                rows += skipped;
            y_max = static_cast<float>(window[3]);
        }
        // The image is placed from its upper left corner, so cutting the right and bottom sides
        // needs no change to the source column or rows.
        x_max = std::min(x_max, static_cast<float>(window[1]));
        y_min = std::max(y_min, static_cast<float>(window[2]));
    }
    // Equal limits are kept, as an image one pixel wide or high has them; only crossed limits mean
    // that nothing is left.
    if (x_max < x_min || y_min > y_max)
        return;
    const tt_dc_point upper_left{x_min, y_max, item->depth_min};
    const tt_dc_point lower_right{x_max, y_min, item->depth_max};
    r->display->actions->draw_dc_image(r, &upper_left, &lower_right, column, static_cast<uint8_t>(image->format),
                                       image->row_bytes, rows, image->extra[0], image->extra[1], image->shared);
}

void draw_segment_item(tt_net_rendition *r, const tt_hidden_item *item)
{
    const tt_driver_actions *actions = r->display->actions;
    const auto *a = static_cast<const tt_capture_attributes *>(item->data);
    // The first three cases need an exact match of the content word, so a colour bit combined with
    // another bit does not take the plain colour path. Content that matches none of them and has a
    // bit outside CAPTURE_ARRAY_FLAGS draws nothing.
    const uint16_t kind = a ? a->content : 0;
    if (kind == 0)
        actions->draw_dc_polyline(r, 2, dc_points(item));
    else if (kind == CAPTURE_ONE_COLOR)
        actions->draw_dc_colorized_polyline(r, 2, dc_points(item), a->colors, -1);
    else if (kind == CAPTURE_VERTEX_COLORS)
        actions->draw_dc_gouraud_polyline(r, 2, dc_points(item), a->colors);
    else if ((kind & ~CAPTURE_ARRAY_FLAGS) == 0)
        actions->draw_dc_textured_polyline(r, 2, dc_points(item), a->float_colors, a->normals, a->parameters,
                                           a->parameter_width, a->texture);
}

/* Draws one item of kinds 2 to 10 with the rendition chosen for it. */
void draw_item(tt_net_rendition *r, tt_hidden_item *item)
{
    const tt_driver_actions *actions = r->display->actions;
    switch (item->kind) {
    case HIDDEN_POLYGON: {
        const auto *a = static_cast<const tt_capture_attributes *>(item->data);
        // The bit is tested rather than the whole word, and the colour array must be present too;
        // otherwise the polygon falls back to the rendition's own colour.
        if (a && (a->content & CAPTURE_ONE_COLOR) && a->colors)
            actions->draw_dc_colorized_polygon(r, item->point_count, dc_points(item), a->colors[0]);
        else
            actions->draw_dc_polygon(r, item->point_count, dc_points(item));
        break;
    }
    case HIDDEN_OUTLINED_POLYGON:
        actions->draw_dc_face(r, item->point_count, dc_points(item));
        break;
    case HIDDEN_EDGED_POLYGON:
        draw_edged_polygon(r, item);
        break;
    case HIDDEN_SEGMENT:
        draw_segment_item(r, item);
        break;
    case HIDDEN_IMAGE:
        draw_clipped_image(r, item);
        break;
    case HIDDEN_MARKER: {
        // A marker is kept as its box, so its position is the centre: x from 10 to 20 puts it at
        // 15.
        const tt_dc_point at{(item->x_min + item->x_max) * 0.5f, (item->y_min + item->y_max) * 0.5f,
                             item->depth_min};
        actions->draw_dc_polymarker(r, 1, &at, nullptr, nullptr);
        break;
    }
    case HIDDEN_RASTER_TEXT: {
        const auto *text = static_cast<const tt_capture_raster_text *>(item->data);
        // The corners go round the box from (x_min, y_min) by way of (x_min, y_max), all at the
        // one depth.
        const tt_dc_point corners[4] = {{item->x_min, item->y_min, item->depth_min},
                                        {item->x_min, item->y_max, item->depth_min},
                                        {item->x_max, item->y_max, item->depth_min},
                                        {item->x_max, item->y_min, item->depth_min}};
        actions->draw_dc_glyph_bitmap(r, corners, text ? text->glyph : nullptr);
        break;
    }
    case HIDDEN_FONT_TEXT: {
        const auto *text = static_cast<const tt_capture_font_text *>(item->data);
        if (!text)
            break;
        if (text->font) {
            // The font may have been handed out at other sizes since.
            text->font->current_size = text->font_size;
            text->font->draw_scale = text->font_scale;
        }
        // Text drawing goes through a hook that may be unset, in which case the text is passed
        // over.
        if (core_hooks.update_draw.draw_text_by_font)
            core_hooks.update_draw.draw_text_by_font(r, text->font, dc_points(item), text->count, text->characters,
                                                     nullptr);
        break;
    }
    case HIDDEN_DOT: {
        const auto *a = static_cast<const tt_capture_attributes *>(item->data);
        if (a && (a->content & CAPTURE_ONE_COLOR) && a->colors)
            actions->draw_dc_colorized_dots(r, 1, dc_points(item), a->colors, 1);
        else
            actions->draw_dc_dots(r, 1, dc_points(item));
        break;
    }
    default:
        break;
    }
}

float item_key(const tt_hidden_item_node *node, int32_t code)
{
    const tt_hidden_item *item = node->item;
    // Sorting puts the greatest key first, so the priority is negated to bring low ones to the
    // front: 3 becomes -3 and comes before 7 as -7. Widening first keeps the lowest 32-bit value
    // from overflowing. This test comes first, so priority wins when both bits are set.
    if (code & ORDER_PRIORITY)
        return static_cast<float>(-static_cast<int64_t>(node->priority));
    if (code & ORDER_Z_SORT_ONLY) {
        // The sum of the two depths orders items as their midpoint would: depths 2 and 4 give 6,
        // which comes before 1 and 3 with 4.
        float key = item->depth_min + item->depth_max;
        if (const tt_transform_rendition *t = item->rendition ? item->rendition->transform : nullptr) {
            // Kinds up to HIDDEN_EDGED_POLYGON take the face displacement on top of the general
            // one, which applies to every kind.
            if (item->kind <= HIDDEN_EDGED_POLYGON)
                key += t->face_displacement;
            key += t->general_displacement;
        }
        return key;
    }
    // Other orders go by the greatest depth alone.
    return item->depth_max;
}

tt_hidden_item_node *last_node(tt_hidden_item_node *head)
{
    // An empty list answers null, which callers must expect of a tail.
    tt_hidden_item_node *last = head;
    while (last && last->next)
        last = last->next;
    return last;
}

int32_t list_length(const tt_hidden_item_node *head)
{
    int32_t n = 0;
    for (; head; head = head->next)
        ++n;
    return n;
}

void free_heap(tt_display *display)
{
    tt_transparent_shell_heap *heap = display->shell_heap;
    if (!heap)
        return;
    // The display lets go of the heap before its shells are freed, so it does not point at a heap
    // that is being taken apart.
    display->shell_heap = nullptr;
    for (int32_t i = 0; i < heap->count; ++i)
        free_transparent_shell(heap->entries[i]);
    // The array is released by its capacity, the size it was allocated with, not by the count of
    // shells in it.
    if (heap->entries)
        pool_free(sizeof(tt_transparent_shell *) * static_cast<size_t>(heap->capacity), heap->entries);
    pool_free(sizeof(tt_transparent_shell_heap), heap);
}

/* The vertex-index positions of a kept triangle. */
void triangle_vertices(const tt_tristrip *strips, const tt_transparent_shell::triangle_entry &entry, int32_t *v)
{
    // A positive strip length means a strip and a negative one a fan. With first_vertex 10 and
    // triangle 1, i is 13: a strip takes entries 13, 12 and 11, a fan 13, 12 and 10. The winding
    // is not alternated along a strip, so facing must come from the front flags and not from the
    // corner order.
    const int32_t i = entry.first_vertex + 2 + entry.triangle;
    const int32_t *indices = strips->vertex_indices;
    v[0] = indices[i];
    v[1] = indices[i - 1];
    v[2] = strips->lengths[entry.strip] > 0 ? indices[i - 2] : indices[entry.first_vertex];
}

} // namespace

/* ---- sorting ---- */

void exchange_sort_depth_keys(int32_t low, float *keys, void **companions, int32_t high)
{
    // Both ends are inclusive. After each round of p the greatest key left stands at p, so the
    // range ends up in falling order.
    for (int32_t p = low; p <= high; ++p)
        for (int32_t q = p + 1; q <= high; ++q)
            if (keys[q] > keys[p])
                swap_entries(keys, companions, p, q);
}

void quick_sort_depth_keys(float *keys, void **companions, int32_t low, int32_t high, int32_t depth_limit)
{
    // Only the part with greater keys is handed to a recursive call; the loop itself carries on
    // with the lesser part. Both bounds are inclusive, and an empty or single range falls straight
    // through.
    while (low < high) {
        // The depth limit falls by one with each partition, so an unlucky run of pivots ends in
        // the exchange sort instead of ever deeper recursion.
        if (depth_limit <= 0 || high - low <= EXCHANGE_SORT_SPAN) {
            exchange_sort_depth_keys(low, keys, companions, high);
            return;
        }
        // Median of three random keys as the pivot, moved to `high`.
        const uint32_t n = static_cast<uint32_t>(high - low + 1);
        // The three picks may coincide, which does no harm: the median is still a key of the
        // range.
        int32_t pick[3];
        for (int32_t &p : pick)
            p = low + static_cast<int32_t>(world_random(n));
        // Three compare-and-swap steps order the picks by key. Keys 5, 1, 3 become 1, 5, 3 and
        // then 1, 3, 5, which leaves the median in the middle.
        if (keys[pick[0]] > keys[pick[1]])
            std::swap(pick[0], pick[1]);
        if (keys[pick[1]] > keys[pick[2]])
            std::swap(pick[1], pick[2]);
        if (keys[pick[0]] > keys[pick[1]])
            std::swap(pick[0], pick[1]);
        if (pick[1] != high)
            swap_entries(keys, companions, pick[1], high);
        const float pivot = keys[high];

        // Three-way partition, greatest first: keys equal to the pivot are
        // parked at both ends during the scan and gathered round it after.
        int32_t i = low - 1, j = high, p = low - 1, q = high;
        for (;;) {
            // This scan needs no bounds check, because the pivot itself stands at high and stops
            // it there.
            while (keys[++i] > pivot) {
            }
            // Nothing stops the downward scan by itself, so it is ended by hand at low.
            while (pivot > keys[--j])
                if (j == low)
                    break;
            if (i >= j)
                break;
            swap_entries(keys, companions, i, j);
            // p is the last index of the equal keys parked at the left end, and q the first of
            // those parked at the right.
            if (keys[i] == pivot)
                swap_entries(keys, companions, ++p, i);
            if (keys[j] == pivot)
                swap_entries(keys, companions, --q, j);
        }
        // Everything before i is now at least the pivot and everything after it at most the pivot,
        // so the pivot goes to its final place.
        swap_entries(keys, companions, i, high);
        j = i - 1;
        i = i + 1;
        // The two loops bring the parked keys next to the pivot, leaving the strictly greater keys
        // in low to j and the strictly lesser from i to high. Equal keys are not sorted again, so
        // a list whose keys are all the same is finished after one partition.
        for (int32_t k = low; k <= p; ++k, --j)
            swap_entries(keys, companions, k, j);
        for (int32_t k = high - 1; k >= q; --k, ++i)
            swap_entries(keys, companions, i, k);
        --depth_limit;
        quick_sort_depth_keys(keys, companions, low, j, depth_limit);
        low = i;
    }
}

tt_hidden_item_node *sort_transparent_item_list(int32_t count, tt_hidden_item_node *head, int32_t code)
{
    // The list decides how many keys there are, whatever the caller says.
    (void)count;
    const int32_t n = list_length(head);
    // An empty or single-item list is already in order, and leaving here also spares the pool
    // requests of size zero.
    if (n < 2)
        return head;
    auto *keys = static_cast<float *>(pool_alloc(sizeof(float) * static_cast<size_t>(n)));
    auto *nodes = static_cast<void **>(pool_alloc(sizeof(void *) * static_cast<size_t>(n)));
    int32_t i = 0;
    for (tt_hidden_item_node *node = head; node; node = node->next, ++i) {
        keys[i] = item_key(node, code);
        nodes[i] = node;
    }
    // The sort is not stable, and its pivots are random, so items with equal keys may come out in
    // either order.
    quick_sort_depth_keys(keys, nodes, 0, n - 1, DEPTH_SORT_LIMIT);
    // The nodes are relinked in place; none is copied, and each must appear exactly once in the
    // array.
    for (i = 0; i + 1 < n; ++i)
        static_cast<tt_hidden_item_node *>(nodes[i])->next = static_cast<tt_hidden_item_node *>(nodes[i + 1]);
    // The last node still points at its old successor, which may now stand before it, so without
    // this the list could run in a circle.
    static_cast<tt_hidden_item_node *>(nodes[n - 1])->next = nullptr;
    head = static_cast<tt_hidden_item_node *>(nodes[0]);
    pool_free(sizeof(float) * static_cast<size_t>(n), keys);
    pool_free(sizeof(void *) * static_cast<size_t>(n), nodes);
    return head;
}

tt_hidden_item_node *sort_transparent_items(tt_hidden_item_node *head, int32_t count, int32_t code,
                                            tt_hidden_item_node **tail)
{
    // Order 0 leaves the list as it is given, and the caller has to arrange it beforehand.
    if (code != 0)
        head = sort_transparent_item_list(count, head, code);
    // Groups are opened only under the priority order, after they have been placed among their
    // neighbours by their own priority.
    if (code & ORDER_PRIORITY) {
        // Groups open into their own ordered contents.
        tt_hidden_item_node **link = &head;
        // link addresses the pointer that leads to the current node, so a group at the head is
        // replaced in the same way as one further on. A, group(B, C), D becomes A, B, C, D.
        while (tt_hidden_item_node *node = *link) {
            if (node->item->kind != HIDDEN_GROUP) {
                link = &node->next;
                continue;
            }
            auto *group = static_cast<tt_hidden_item_group *>(node->item->data);
            tt_hidden_item_node *sub_tail = nullptr;
            tt_hidden_item_node *sub = nullptr;
            if (group) {
                sub = sort_transparent_items(group->head, group->count, code, &sub_tail);
                // The contents now belong to the sorted sublist, so the group is emptied before
                // its node is released.
                group->head = nullptr;
                group->count = 0;
            }
            // The successor is read first, because the node may be gone after its release.
            tt_hidden_item_node *after = node->next;
            release_hidden_node(node);
            if (sub) {
                *link = sub;
                // A list that is not empty always has a tail, so sub_tail is set whenever sub is.
                sub_tail->next = after;
                // The scan goes on after the spliced contents, since the recursive call has
                // already opened the groups inside them.
                link = &sub_tail->next;
            } else {
                *link = after;
            }
        }
    }
    if (tail)
        *tail = last_node(head);
    return head;
}

/* ---- shells ---- */

uint32_t tristrip_attribute_signature(const tt_tristrip *strips)
{
    // The signature packs at most one choice from each of two groups. A set with normals and
    // colours gives 0x10001010, and the top digit keeps the value from being zero when the set has
    // neither. Where several kinds are present, only the first one tested is counted.
    uint32_t signature = 0x10000000;
    if (strips->parameter_width != 0)
        signature += 0x10000;
    else if (strips->normals)
        signature += 0x1000;
    else if (strips->face_colors)
        signature += 0x100;
    if (strips->colors)
        signature += 0x10;
    else if (strips->face_planes)
        signature += 0x1;
    return signature;
}

void free_transparent_shell(tt_transparent_shell *shell)
{
    // A null shell is accepted, and so is one only partly filled, because order_transparent_shell
    // starts from zeroed memory and each array is tested before it is released.
    if (!shell)
        return;
    free_net_rendition(shell->front);
    free_net_rendition(shell->back);
    // The strips are counted and may be shared, so the set is freed only with its last reference.
    if (shell->strips && --shell->strips->reference_count == 0)
        free_tristrip_set(shell->strips);
    if (shell->front_flags)
        pool_free(sizeof(int32_t) * static_cast<size_t>(shell->face_count), shell->front_flags);
    // The order and key arrays are released by the triangle count, so they must have been
    // allocated with exactly that many entries.
    const size_t n = shell->triangle_count > 0 ? static_cast<size_t>(shell->triangle_count) : 0;
    if (shell->order)
        pool_free(sizeof(tt_transparent_shell::triangle_entry) * n, shell->order);
    if (shell->keys)
        pool_free(sizeof(float) * n, shell->keys);
    if (shell->vertex_cache)
        pool_free(sizeof(int32_t) * static_cast<size_t>(shell->vertex_cache_size), shell->vertex_cache);
    pool_free(sizeof(tt_transparent_shell), shell);
}

int32_t order_transparent_shell(tt_display *display, tt_hidden_item_node *node)
{
    tt_hidden_item *item = node->item;
    auto *record = static_cast<tt_capture_polyhedron *>(item->data);
    // The record is detached before the node is released, so that what it holds passes to the
    // shell. The function takes the node over in every case, and the caller must not touch it
    // again.
    item->data = nullptr;
    release_hidden_node(node);
    // Answers 0 when there is nothing to draw and -1 when a shell has joined the heap.
    if (!record)
        return 0;
    auto *shell = static_cast<tt_transparent_shell *>(pool_alloc_zeroed(sizeof(tt_transparent_shell)));
    shell->front = record->front;
    shell->back = record->back;
    shell->strips = record->arrays;
    shell->front_flags = record->front_flags;
    shell->face_count = record->face_count;
    shell->capture_flags = record->capture_flags;
    pool_free(sizeof(tt_capture_polyhedron), record);

    const tt_tristrip *strips = shell->strips;
    const tt_transform_rendition *transform = shell->front ? shell->front->transform : nullptr;
    // The front rendition's displacement is used for all the triangles, including those later
    // drawn with the back rendition.
    const float displacement = transform ? transform->face_displacement + transform->general_displacement : 0.0f;
    const bool culling = transform && (transform->flags & TRANSFORM_CULL_BACK_FACES);

    // At most one triangle per vertex entry.
    const int32_t entries = strips && strips->points ? strips->vertex_entry_count : 0;
    int32_t kept = 0;
    tt_transparent_shell::triangle_entry *order = nullptr;
    float *keys = nullptr;
    int32_t *index = nullptr;
    if (entries > 0) {
        order = static_cast<tt_transparent_shell::triangle_entry *>(
            pool_alloc(sizeof(tt_transparent_shell::triangle_entry) * static_cast<size_t>(entries)));
        keys = static_cast<float *>(pool_alloc(sizeof(float) * static_cast<size_t>(entries)));
        int32_t m = 0, running_face = 0;
        // m is the entry at which the current strip starts, and moves on by the strip's size after
        // each one.
        for (int32_t s = 0; s < strips->strip_count && m < entries; ++s) {
            const int32_t length = strips->lengths[s];
            const int32_t size = length < 0 ? -length : length;
            // A strip that claims more entries than remain ends the scan, so the index array is
            // not read past its end. The triangles kept so far are still drawn.
            if (size > entries - m)
                break;
            // A triangle is named by its last entry, so the first one ends at the third entry, and
            // a strip shorter than three gives none.
            for (int32_t i = m + 2; i < m + size; ++i) {
                // Without face numbers each triangle counts as its own face. The number advances
                // before the culling test, so a culled triangle uses one up and the later ones
                // stay in step with the front flags.
                const int32_t face = strips->face_numbers ? strips->face_numbers[i] : running_face++;
                // Only a face known to be a back face is culled; a number outside the flags keeps
                // its triangle.
                if (culling && shell->front_flags && face >= 0 && face < shell->face_count &&
                    shell->front_flags[face] == 0)
                    continue;
                tt_transparent_shell::triangle_entry entry{s, i - m - 2, m, face};
                int32_t v[3];
                triangle_vertices(strips, entry, v);
                // The vertex indices are checked here, before the points are read. Triangles that
                // fail do not enter the order, so draw_next_shell_triangle can index the points
                // without checking again.
                if (std::min({v[0], v[1], v[2]}) < 0 || std::max({v[0], v[1], v[2]}) >= strips->vertex_count)
                    continue;
                const float z0 = strips->points[3 * v[0] + 2], z1 = strips->points[3 * v[1] + 2],
                            z2 = strips->points[3 * v[2] + 2];
                order[kept] = entry;
                // The key is the middle of the triangle's depth range, not the mean of its
                // corners: depths 1, 2 and 5 give 3. It is on the same scale as the midpoint
                // threshold that draw_sorted_items uses for other items.
                keys[kept] = (std::max({z0, z1, z2}) + std::min({z0, z1, z2})) * 0.5f + displacement;
                ++kept;
            }
            m += size;
        }
    }
    // The work arrays are not yet part of the shell, so they are released here by hand before the
    // shell itself.
    if (kept == 0) {
        if (order)
            pool_free(sizeof(tt_transparent_shell::triangle_entry) * static_cast<size_t>(entries), order);
        if (keys)
            pool_free(sizeof(float) * static_cast<size_t>(entries), keys);
        free_transparent_shell(shell);
        return 0;
    }

    // Sort the keys greatest first with their triangle numbers, then lay
    // the triangles out in that order.
    index = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(kept)));
    for (int32_t k = 0; k < kept; ++k)
        index[k] = k;
    sort_keys(kept, keys, index);
    // The shell gets copies of exactly the kept size, because free_transparent_shell releases
    // these arrays by triangle_count, while the work arrays were sized by entries.
    shell->order = static_cast<tt_transparent_shell::triangle_entry *>(
        pool_alloc(sizeof(tt_transparent_shell::triangle_entry) * static_cast<size_t>(kept)));
    shell->keys = static_cast<float *>(pool_alloc(sizeof(float) * static_cast<size_t>(kept)));
    for (int32_t k = 0; k < kept; ++k) {
        shell->order[k] = order[index[k]];
        shell->keys[k] = keys[k];
    }
    pool_free(sizeof(int32_t) * static_cast<size_t>(kept), index);
    pool_free(sizeof(tt_transparent_shell::triangle_entry) * static_cast<size_t>(entries), order);
    pool_free(sizeof(float) * static_cast<size_t>(entries), keys);
    shell->triangle_count = kept;
    shell->signature = tristrip_attribute_signature(strips);
    // The colour cache is indexed by vertex under smooth lighting and by face otherwise, so it is
    // made long enough for either. The 1 keeps it from being empty.
    shell->vertex_cache_size = std::max({strips->vertex_count, strips->own_face_count, shell->face_count, 1});
    shell->vertex_cache =
        static_cast<int32_t *>(pool_alloc_zeroed(sizeof(int32_t) * static_cast<size_t>(shell->vertex_cache_size)));
    // The heap compares shells by current_key, so it must hold the first and greatest key before
    // the push.
    shell->current_key = shell->keys[0];
    if (!display->shell_heap)
        display->shell_heap =
            static_cast<tt_transparent_shell_heap *>(pool_alloc_zeroed(sizeof(tt_transparent_shell_heap)));
    push_transparent_shell(display->shell_heap, shell);
    return -1;
}

void push_transparent_shell(tt_transparent_shell_heap *heap, tt_transparent_shell *shell)
{
    if (heap->count == heap->capacity) {
        // The capacity starts at 32 and doubles, so a long run of pushes copies the array only a
        // few times.
        const int32_t capacity = heap->capacity ? heap->capacity * 2 : 32;
        auto *entries = static_cast<tt_transparent_shell **>(
            pool_alloc(sizeof(tt_transparent_shell *) * static_cast<size_t>(capacity)));
        if (heap->entries) {
            std::memcpy(entries, heap->entries, sizeof(tt_transparent_shell *) * static_cast<size_t>(heap->count));
            pool_free(sizeof(tt_transparent_shell *) * static_cast<size_t>(heap->capacity), heap->entries);
        }
        heap->entries = entries;
        heap->capacity = capacity;
    }
    int32_t at = heap->count++;
    heap->entries[at] = shell;
    // The new shell climbs while its key is greater than its parent's, which keeps the greatest
    // key at entry 0. A shell at entry 5 is compared with entry 2, then with entry 0.
    while (at > 0) {
        const int32_t parent = (at - 1) / 2;
        if (!(heap->entries[parent]->current_key < heap->entries[at]->current_key))
            break;
        std::swap(heap->entries[parent], heap->entries[at]);
        at = parent;
    }
}

void sift_down_transparent_shell(tt_transparent_shell_heap *heap)
{
    // Only the root may be out of place when this is called. An empty or single-entry heap returns
    // at once, as entry 1 is then beyond the count.
    int32_t at = 0;
    for (;;) {
        const int32_t left = 2 * at + 1, right = left + 1;
        if (left >= heap->count)
            return;
        // The greater child is the one to move up; raising the lesser would put it above its
        // sibling and break the heap order.
        int32_t child = left;
        if (right < heap->count && heap->entries[right]->current_key > heap->entries[left]->current_key)
            child = right;
        if (!(heap->entries[child]->current_key > heap->entries[at]->current_key))
            return;
        std::swap(heap->entries[child], heap->entries[at]);
        at = child;
    }
}

namespace {

uint32_t color_byte(float c)
{
    // Clamping first keeps the conversion to an unsigned value in range for negative input. The
    // factor just under 256 gives 255 for 1.0 and 127 for 0.5.
    const float clamped = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
    return static_cast<uint32_t>(clamped * 255.99f);
}

/* The object point of a vertex of the set's item (split vertices stand on
 * their point), or null when the cache names no item. */
const float *object_point(const tt_polyhedron_cache *cache, int32_t v)
{
    const tt_shell *item = cache->item;
    if (!item || !item->points || v < 0)
        return nullptr;
    // Split vertices are numbered after the item's own points: with 100 points, vertex 103 is
    // entry 3 of the split map, which gives the point it stands on. Both the entry and its result
    // are checked.
    if (v >= item->point_count) {
        const int32_t split = v - item->point_count;
        if (split >= item->split_vertex_count || !item->vertex.split_map)
            return nullptr;
        v = item->vertex.split_map[split];
        if (v < 0 || v >= item->point_count)
            return nullptr;
    }
    return item->points + 3 * static_cast<size_t>(v);
}

/* The lit colours of a triangle of a captured set whose drawing cache
 * keeps the planes it was lit by: by its vertex normal planes (one colour
 * a vertex) or its face's plane (one colour for the three), through the
 * display's compute_lit_color with the rendition's face lights, each
 * colour blue, green, red and alpha (the material's opacity) in bytes.
 * The front rendition's colours are kept in the shell's colour cache
 * unless the set asks for them to be recomputed. Answers the number of
 * colours written (3, or 1 by face planes), 0 when the set is not lit in
 * software. */
int32_t light_shell_triangle(tt_display *display, tt_transparent_shell *shell, tt_net_rendition *rendition,
                          const int32_t *v, int32_t face, uint32_t *out)
{
    const tt_tristrip *strips = shell->strips;
    const tt_polyhedron_cache *cache = strips->cache;
    if (!cache || !rendition->face || !rendition->face->lights || !rendition->transform ||
        !(rendition->transform->flags & TRANSFORM_SOFTWARE_LIGHTING) || !display->actions->compute_lit_color)
        return 0;
    // Smooth lighting needs both the flag and the normal planes; without either one the face
    // planes are used.
    const bool smooth = (shell->capture_flags & SORTED_SET_NORMALS) && cache->vertex_normal_planes;
    if (!smooth && !cache->face_planes)
        return 0;
    const tt_material *material = rendition->face->front ? &rendition->face->front->material : nullptr;
    const uint32_t alpha = color_byte(material ? material->opacity : 1.0f);
    // The cache key does not say which side was lit, so only the front rendition's colours go in.
    // Back colours under the same key would show up on front faces.
    const bool keep = rendition == shell->front && !(shell->capture_flags & SORTED_SET_RECOMPUTE);
    for (int k = 0; k < 3; ++k) {
        const int32_t key = smooth ? v[k] : face;
        const bool cached = keep && key >= 0 && key < shell->vertex_cache_size;
        // Zero marks an entry that has not been lit yet, which is what the zeroed allocation
        // provides.
        if (cached && shell->vertex_cache[key] != 0) {
            out[k] = static_cast<uint32_t>(shell->vertex_cache[key]);
            continue;
        }
        // A face has a single colour, so the first corner is enough. With the cache in use the
        // later corners are normally found there before this line, and the answer is 1 in both
        // cases.
        if (!smooth && k > 0)
            break;
        // The plane stays null when the vertex or face number is outside the cache, and is handed
        // on like that.
        const float *plane = nullptr;
        if (smooth && v[k] >= 0 && v[k] < cache->vertex_count)
            plane = cache->vertex_normal_planes + 4 * static_cast<size_t>(v[k]);
        else if (!smooth && face >= 0 && face < cache->face_count)
            plane = cache->face_planes + 4 * static_cast<size_t>(face);
        tt_material working;
        if (material && strips->colors && v[k] >= 0 && v[k] < strips->vertex_count) {
            // A shallow working copy: nothing of it is released.
            std::memcpy(static_cast<void *>(&working), material, sizeof working);
            // The vertex's own colour takes the place of the diffuse colour for this one
            // computation, and the rendition's material stays untouched. Under face lighting this
            // is the colour of the first corner.
            std::memcpy(working.diffuse, strips->colors + 3 * static_cast<size_t>(v[k]), sizeof working.diffuse);
            material = &working;
        }
        float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const float *point = object_point(cache, v[k]);
        if ((shell->capture_flags & SORTED_SET_WORLD_POINTS) && point && core_hooks.world_point_lit_color)
            core_hooks.world_point_lit_color(rendition, material, point, plane, c);
        else
            display->actions->compute_lit_color(rendition, rendition->face->lights, material, plane, point, c);
        // working goes out of scope at the end of each round, so material must point back at the
        // rendition's own before the next.
        material = rendition->face->front ? &rendition->face->front->material : nullptr;
        // c[0] goes to bits 16 to 23 and c[2] to the lowest byte, so c = (1, 0, 0) with full
        // opacity packs to 0xFFFF0000.
        out[k] = color_byte(c[2]) | color_byte(c[1]) << 8 | color_byte(c[0]) << 16 | alpha << 24;
        // A colour of zero would read as "not lit yet", so it is stored as 0x01000000 instead,
        // which differs only by an alpha of 1 in 255.
        if (cached)
            shell->vertex_cache[key] = static_cast<int32_t>(out[k] | (out[k] == 0 ? 0x01000000u : 0));
    }
    return smooth ? 3 : 1;
}

/* Adds the shell's next triangle in sorted order to the batch. */
void draw_next_shell_triangle(tt_display *display, tt_transparent_shell *shell)
{
    const tt_tristrip *strips = shell->strips;
    const float *points = strips->points;
    // The count moves on before anything else, so a triangle that has no rendition to draw with is
    // still used up and the draining loops make progress.
    const tt_transparent_shell::triangle_entry &entry = shell->order[shell->drawn_count++];
    const int32_t face = entry.face;
    tt_net_rendition *rendition = shell->front;
    // Under culling such triangles were already left out of the order, so the back rendition is
    // used only when back faces are drawn.
    if (shell->front_flags && face >= 0 && face < shell->face_count && shell->front_flags[face] == 0)
        rendition = shell->back;
    if (!rendition)
        return;
    int32_t v[3];
    triangle_vertices(strips, entry, v);
    tt_dc_point corners[3];
    // The work arrays hold four floats a corner while the strips hold three, hence the two strides
    // below. The fourth float of a normal stays 0, and that of a colour is set to 1.
    float normals[12] = {}, colors[12] = {};
    for (int k = 0; k < 3; ++k) {
        std::memcpy(&corners[k], points + 3 * v[k], sizeof(tt_dc_point));
        if (strips->normals)
            std::memcpy(normals + 4 * k, strips->normals + 3 * v[k], sizeof(float) * 3);
        if (strips->colors) {
            std::memcpy(colors + 4 * k, strips->colors + 3 * v[k], sizeof(float) * 3);
            colors[4 * k + 3] = 1.0f;
        }
    }
    tt_capture_attributes attributes{};
    uint32_t lit[3];
    // Colours lit in software already include the vertex colours as diffuse, so the plain vertex
    // colours are passed only when no lighting took place.
    if (const int32_t lit_count = light_shell_triangle(display, shell, rendition, v, face, lit)) {
        attributes.content |= lit_count == 1 ? CAPTURE_ONE_COLOR : CAPTURE_VERTEX_COLORS;
        attributes.colors = lit;
    } else if (strips->colors) {
        attributes.content |= CAPTURE_FLOAT_COLORS;
        attributes.float_colors = colors;
    }
    if (strips->normals) {
        attributes.content |= CAPTURE_NORMALS;
        attributes.normals = normals;
    }
    constexpr int32_t MOST_PARAMETERS = 8;
    float parameters[3 * MOST_PARAMETERS];
    // Parameters wider than the local array are left out, and the triangle is then drawn without
    // them.
    if (strips->parameters && strips->parameter_width > 0 && strips->parameter_width <= MOST_PARAMETERS) {
        const int32_t w = strips->parameter_width;
        // The parameters are packed without gaps: at a width of 2 the third corner's values start
        // at index 4.
        for (int k = 0; k < 3; ++k)
            std::memcpy(parameters + w * k, strips->parameters + static_cast<size_t>(w) * static_cast<size_t>(v[k]),
                        sizeof(float) * static_cast<size_t>(w));
        attributes.content |= CAPTURE_PARAMETERS;
        attributes.parameters = parameters;
        attributes.parameter_width = w;
    }
    add_dc_points_to_batch(display, rendition, corners, attributes.content ? &attributes : nullptr);
    display->primitive_batch->signature = shell->signature;
}

void settle_current_key(tt_transparent_shell *shell)
{
    // Minus infinity ranks a used-up shell below any with triangles left and stops a drain that
    // meets it at the top.
    shell->current_key = shell->drawn_count < shell->triangle_count ? shell->keys[shell->drawn_count]
                                                                    : -std::numeric_limits<float>::infinity();
}

} // namespace

void draw_transparent_shell_triangles(tt_display *display, tt_transparent_shell *shell, float bound)
{
    // The keys fall from one triangle to the next, so the first that is not above the bound ends
    // the run. The new current_key makes the shell's place in the heap out of date, and the caller
    // has to sift it down.
    while (shell->drawn_count < shell->triangle_count && shell->keys[shell->drawn_count] > bound)
        draw_next_shell_triangle(display, shell);
    settle_current_key(shell);
}

void drain_transparent_shell_heap(tt_display *display, tt_transparent_shell_heap *heap, float threshold)
{
    // The root has the greatest key, so once it is not above the threshold no shell has anything
    // to draw yet. Triangles exactly at the threshold wait for a later call.
    while (heap->count > 0 && threshold < heap->entries[0]->current_key) {
        tt_transparent_shell *top = heap->entries[0];
        // The next greatest key in the heap is held by one of the root's two children, so the top
        // shell may draw until it reaches that key. With keys 9, 7, 4 in the top, a child at 6 and
        // a threshold of 2, it draws 9 and 7 and then sinks with 4.
        float bound = threshold;
        for (int32_t child = 1; child <= 2 && child < heap->count; ++child)
            bound = std::max(bound, heap->entries[child]->current_key);
        const int32_t before = top->drawn_count;
        draw_transparent_shell_triangles(display, top, bound);
        // Going ahead here keeps the order right, since the loop condition has shown the top's key
        // to be above the threshold and no other shell's key is greater.
        if (top->drawn_count == before) {
            // A child ties with the top: the top's next triangle goes all
            // the same, so that every round makes progress.
            draw_next_shell_triangle(display, top);
            settle_current_key(top);
        }
        if (top->drawn_count >= top->triangle_count) {
            // The last entry takes the root's place and is sifted down. When the top was the only
            // shell, it is copied onto itself and the count drops to 0.
            heap->entries[0] = heap->entries[--heap->count];
            sift_down_transparent_shell(heap);
            free_transparent_shell(top);
        } else {
            // Drawing can only lower the shell's key, so it may have to sink but never to rise.
            sift_down_transparent_shell(heap);
        }
    }
}

/* ---- drawing ---- */

void draw_sorted_items(tt_display *display, tt_hidden_item_node *head)
{
    while (tt_hidden_item_node *node = head) {
        // The successor is taken and the node unlinked first, because each path below gives the
        // node away or releases it.
        head = node->next;
        node->next = nullptr;
        // Called before anything else in the round, since the code below reads
        // display->primitive_batch without a null test.
        new_dc_primitive_batch(display);
        tt_hidden_item *item = node->item;
        // Shell triangles lying behind this item's midpoint must be drawn before it: depths 2 and
        // 4 draw all those with keys above 3. A polyhedron draws nothing at this point, so it only
        // adds its triangles to the heap.
        if (display->shell_heap && item->kind != HIDDEN_POLYHEDRON)
            drain_transparent_shell_heap(display, display->shell_heap, (item->depth_min + item->depth_max) * 0.5f);
        if (item->kind == HIDDEN_POLYHEDRON) {
            order_transparent_shell(display, node);
            // order_transparent_shell has already released the node, so the release at the end of
            // the loop must be skipped.
            continue;
        }
        if (item->kind == HIDDEN_TRIANGLE) {
            add_dc_triangle_to_batch(node);
        } else if (item->kind >= HIDDEN_POLYGON && item->kind <= HIDDEN_DOT && item->rendition) {
            // Items of these kinds are drawn at once, while triangles wait in the batch. Flushing
            // first keeps triangles that come earlier in the order from being drawn after this
            // item.
            if (display->primitive_batch->count)
                flush_dc_primitive_batch(display);
            tt_net_rendition *r = drawing_rendition(item);
            draw_item(r, item);
            free_net_rendition(r);
        }
        release_hidden_node(node);
    }
    if (display->shell_heap) {
        // Shells nearer than the last item still have triangles left, and a list of shells alone
        // is drawn entirely here.
        drain_transparent_shell_heap(display, display->shell_heap, DRAIN_EVERYTHING);
        free_heap(display);
    }
}

/* ---- the finish routine ---- */

void defer_hidden_transparency(tt_display *display)
{
    if (!display || !display->capture_list)
        return;
    tt_hidden_item_node *first = display->capture_list;
    const tt_net_rendition *r = first->item->rendition;
    int32_t code = 0;
    bool derived = false;
    // A group, or an item without a rendition, has no settings to choose by, so the whole list
    // goes by priority.
    if (first->item->kind == HIDDEN_GROUP || !r) {
        code = ORDER_PRIORITY;
    } else {
        // The transparency settings choose the order when the first item
        // was drawn depth-buffered, else those of the first item drawn
        // with blending; without either, the first item's hidden-surface
        // algorithm does.
        const tt_net_rendition *chooser = nullptr;
        if (r->flags && (r->flags->words[0] & (PASS_HARDWARE_DEPTH_BUFFER | PASS_SOFTWARE_DEPTH_BUFFER)))
            chooser = r;
        // The search is skipped when the first item has already settled the matter. Items without
        // a rendition or effects are passed over.
        for (const tt_hidden_item_node *node = first; node && !chooser; node = node->next) {
            const tt_net_rendition *nr = node->item ? node->item->rendition : nullptr;
            if (nr && nr->effects && nr->effects->transparency_deferred)
                chooser = nr;
        }
        // Kept until the end, because the push and the pop of the derived actions must go by the
        // same answer.
        derived = chooser != nullptr;
        if (chooser)
            code = chooser->effects ? chooser->effects->transparency_hsr_algorithm : 0;
        else
            code = r->options ? r->options->hsr_algorithm : 0;
    }

    tt_hidden_item_node *head = display->capture_list;
    const int32_t count = display->capture_count;
    // The display gives up the list before it is sorted and drawn, as its nodes are relinked and
    // released along the way.
    display->capture_list = nullptr;
    display->capture_count = 0;
    if (code == 0) {
        // The list holds the newest first: without an order the items are
        // drawn as they were met.
        tt_hidden_item_node *reversed = nullptr;
        while (head) {
            tt_hidden_item_node *next = head->next;
            head->next = reversed;
            reversed = head;
            head = next;
        }
        head = reversed;
    }
    head = sort_transparent_items(head, count, code, nullptr);
    // Leaving here comes before the flag is set and the actions are pushed, so there is nothing to
    // undo.
    if (!head)
        return;
    display->sorted_transparency = -1;
    if (derived)
        push_derived_actions(display, "hidden transparency");
    draw_sorted_items(display, head);
    // The last triangles may still be waiting in the batch. They must go out while the derived
    // actions and the sorted_transparency flag are still in force, so the flush comes before both
    // are withdrawn.
    if (display->primitive_batch)
        flush_dc_primitive_batch(display);
    display->sorted_transparency = 0;
    if (derived)
        pop_derived_actions(display);
}
