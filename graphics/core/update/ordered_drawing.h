/*
 * ordered_drawing.h - the display's deferred lists and its ordered-drawing
 * queue.
 *
 * The draw traversal puts items aside for later passes on one of the
 * display's three deferred lists (the work queues of the display record),
 * chosen by the passes the rendition has in force. While the "ordered
 * drawing" heuristic is on, segments and geometry are instead queued with
 * a priority computed from the six ordered weights of the heuristics
 * (world volume, screen extent, distance, divergence, density, priority)
 * and, at the end of the walk, drained onto the general deferred list,
 * highest priority first.
 *
 * The queue is a binary heap over two parallel arrays (records and their
 * float priorities): every entry's priority is at least that of the
 * entries at twice its index plus one and plus two. It exists from the
 * first queued item of an update until the drain; it starts with room for
 * 1024 entries and doubles when full.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;

/* A deferred item: what the consumer of a deferred list draws later. */
struct tt_deferred_record {
    tt_deferred_record *next;
    int32_t marker;                // the display's change word when the item was put aside
    tt_object_header *item;        // a segment or geometry item (not counted)
    tt_net_rendition *rendition;   // one counted reference
};

/* The three deferred lists, as the display's work queues hold them. */
constexpr int32_t DEFERRED_WINDOW_LIST = 0;   // windows and quick moves
constexpr int32_t DEFERRED_HIDDEN_LIST = 1;   // the hidden-surface passes
constexpr int32_t DEFERRED_GENERAL_LIST = 2;  // everything else; the ordered queue drains here

/* Passes requested in a rendition's flags (flag word 1) that choose the
 * list. */
constexpr uint32_t DEFERRAL_WINDOW_PASSES = 0x12;
constexpr uint32_t DEFERRAL_GENERAL_PASS = 0x1;
constexpr uint32_t DEFERRAL_HIDDEN_PASS = 0x8;

/* The deferral bit of the rendition's drawing flags (flag word 0) that
 * takes an item's alternative bounding volume (for a segment: the volume
 * of its own geometry) instead of its own. */
constexpr uint32_t DEFERRAL_ALTERNATIVE_VOLUME = 0x2000000;

/* The ordered-drawing queue. */
struct tt_priority_queue {
    tt_deferred_record **records;
    float *priorities;
    int32_t count;
    int32_t capacity;
};
constexpr int32_t PRIORITY_QUEUE_START = 1024;

/* The list the passes requested (flag word 1) choose: DEFERRED_WINDOW_LIST when
 * any of DEFERRAL_WINDOW_PASSES is set, else DEFERRED_GENERAL_LIST when
 * DEFERRAL_GENERAL_PASS is set or DEFERRAL_HIDDEN_PASS clear, else
 * DEFERRED_HIDDEN_LIST. */
int32_t deferred_list_for(const tt_net_rendition *rendition);

/* A new record {null, the display's change word, item, rendition with one
 * more reference}. */
tt_deferred_record *new_deferred_record(tt_net_rendition *rendition, tt_object_header *item);

/* Drops the record's rendition reference and frees it (not the records
 * after it). */
void free_deferred_record(tt_deferred_record *record);

/* Appends a record to list `list` of the display. */
void append_deferred_record(tt_display *display, int32_t list, tt_deferred_record *record);

/* Puts the item aside on the deferred list the rendition's drawing flags
 * choose. */
void push_deferred_item(tt_net_rendition *rendition, tt_object_header *item);

/* Queues a segment or geometry item by its priority on the display's
 * ordered-drawing queue (made on first use). An item that is neither a
 * segment nor owned by one is drawn at once (draw_segment action). */
void queue_ordered_item(tt_net_rendition *rendition, tt_object_header *item);

/* The priority the ordered weights give an item (0 with no weight set). */
float ordered_item_priority(const tt_net_rendition *rendition, tt_object_header *item);

/* Moves every queued record, highest priority first, onto the display's
 * general deferred list and frees the queue. Nothing without a queue. */
void drain_ordered_items(tt_net_rendition *rendition);

/* Queue support. new_priority_queue answers an empty queue with room for
 * `capacity` entries (at least 1). grow_priority_queue gives it room for
 * `capacity` entries (no smaller than its count). swap_queue_entries
 * exchanges two entries. push_priority_queue adds a record and sifts it up;
 * pop_priority_queue takes the highest (null when empty). free_priority_queue
 * frees the arrays and the queue, not the records. */
tt_priority_queue *new_priority_queue(int32_t capacity);
void grow_priority_queue(tt_priority_queue *queue, int32_t capacity);
void swap_queue_entries(tt_priority_queue *queue, int32_t i, int32_t j);
void push_priority_queue(tt_priority_queue *queue, tt_deferred_record *record, float priority);
tt_deferred_record *pop_priority_queue(tt_priority_queue *queue);
void free_priority_queue(tt_priority_queue *queue);
