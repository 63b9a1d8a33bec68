/*
 * transparency_ordering.h - ordering the captured primitives of a display
 * (depth_sort_capture.h) back to front and drawing them, and the finish
 * routine of the deferred passes that does both.
 *
 * The list is sorted once by float keys (depth or priority) with their
 * node pointers; transparent shells arrive as one item each and are not
 * mixed into that sort: each shell sorts its own triangles once and is
 * merged lazily with the other items through a max-heap on the depth of
 * its next triangle. Triangles reach the driver through the display's
 * triangle batch (dc_primitive_batch.h).
 *
 * Runs on the updating thread inside the display's request.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_hidden_item_node;
struct tt_net_rendition;
struct tt_tristrip;

/* Ordering codes: the hidden-surface algorithm values that choose a key. */
#define TT_ORDERING_CODES(X)                                                        \
    X(ORDER_PAINTERS, 0x2)      /* key: the item's greatest depth */                 \
    X(ORDER_Z_SORT_ONLY, 0x10)  /* key: depth minimum + maximum, plus displacements */ \
    X(ORDER_PRIORITY, 0x20)     /* key: the negated capture priority; groups open */

#define TT_DEFINE_ORDERING_CODE(name, value) constexpr int32_t name = value;
TT_ORDERING_CODES(TT_DEFINE_ORDERING_CODE)
#undef TT_DEFINE_ORDERING_CODE

/* The depth limit of the quick sort. */
constexpr int32_t DEPTH_SORT_LIMIT = 1024;

/* A transparent shell: the kind 11 item's record completed with the
 * triangle order. */
struct tt_transparent_shell {
    tt_net_rendition *front;        // counted
    tt_net_rendition *back;         // counted, or null: triangles of back faces are skipped
    tt_tristrip *strips;            // counted
    int32_t *front_flags;           // one word per face (non-zero: faces the viewer), or null
    int32_t face_count;             // entries of front_flags
    uint16_t capture_flags;
    int32_t triangle_count;
    int32_t drawn_count;
    // One entry per kept triangle in drawing order.
    struct triangle_entry {
        int32_t strip;              // strip index
        int32_t triangle;           // triangle index within the strip
        int32_t first_vertex;       // index of the strip's first entry in the vertex-index array
        int32_t face;               // its face (the strip set's face number, else its ordinal)
    } *order;
    float *keys;                    // one per kept triangle, greatest first
    float current_key;              // the key of the next triangle to draw
    uint32_t signature;
    int32_t *vertex_cache;          // zeroed, max(vertex count, face count) entries
    int32_t vertex_cache_size;
};

/* Max-heap of shells on their current key. */
struct tt_transparent_shell_heap {
    tt_transparent_shell **entries;
    int32_t capacity;
    int32_t count;
};

/* Sorts a list of `count` nodes as `code` says and answers the new head
 * (and, when `tail` is given, the last node). Code 0 leaves the list as
 * it is. With ORDER_PRIORITY every group node is replaced by its own
 * ordered list (an empty group is dropped). Also known as
 * order_transparent_items. */
tt_hidden_item_node *sort_transparent_items(tt_hidden_item_node *head, int32_t count, int32_t code,
                                            tt_hidden_item_node **tail);

/* Builds the keys of the list, sorts them greatest first and relinks the
 * nodes in that order; answers the new head. */
tt_hidden_item_node *sort_transparent_item_list(int32_t count, tt_hidden_item_node *head, int32_t code);

/* Sorts keys[low..high] greatest first, moving each companion with its
 * key (random median-of-three pivot from the world's seed, three-way
 * partition, exchange sort for ranges of 33 keys or fewer or at depth
 * limit 0). Equal keys end in no defined order. */
void quick_sort_depth_keys(float *keys, void **companions, int32_t low, int32_t high, int32_t depth_limit);
/* The exchange sort of short ranges (equal keys are not swapped). */
void exchange_sort_depth_keys(int32_t low, float *keys, void **companions, int32_t high);

/* Draws every node of the list in order through the display's table in
 * use and releases it: triangles go to the batch (made when missing),
 * other kinds flush the batch first; shells go to the heap and are
 * drained before each later item by its mid depth and fully at the end.
 * Also known as draw_sorted_transparent_items. */
void draw_sorted_items(tt_display *display, tt_hidden_item_node *head);

/* Completes a kind 11 node's record into a shell (releasing the node and
 * its item), sorts its kept triangles and pushes it on the display's heap
 * (made when missing): answers -1; a shell with no triangle left to draw
 * is freed: answers 0. */
int32_t order_transparent_shell(tt_display *display, tt_hidden_item_node *node);

void push_transparent_shell(tt_transparent_shell_heap *heap, tt_transparent_shell *shell);
void sift_down_transparent_shell(tt_transparent_shell_heap *heap);
/* Draws the shells' triangles whose keys lie above `threshold`, deepest
 * first across shells; shells drawn completely leave the heap and are
 * freed. Every round draws at least one triangle, so shells whose keys
 * tie still drain. */
void drain_transparent_shell_heap(tt_display *display, tt_transparent_shell_heap *heap, float threshold);
/* Frees a shell with its arrays and counts. */
void free_transparent_shell(tt_transparent_shell *shell);

/* Draws the shell's next triangles in sorted order while their key lies
 * above `bound`, adding them to the display's batch with the front or the
 * back rendition by each face's front flag (back faces are skipped
 * without a back rendition); advances the drawn count and current key. */
void draw_transparent_shell_triangles(tt_display *display, tt_transparent_shell *shell, float bound);

/* The attribute signature of a strip record. */
uint32_t tristrip_attribute_signature(const tt_tristrip *strips);

/* The finish routine of depth-sort capture: when the display holds
 * captured items, chooses the ordering code, takes the list off the
 * display, sorts it and draws it with the display's sorted-transparency
 * word at -1 (under a derived table named "hidden transparency" when the
 * code comes from the transparency settings), flushes the batch, and sets
 * the word back to 0. Also known as draw_hidden_transparency. */
void defer_hidden_transparency(tt_display *display);
