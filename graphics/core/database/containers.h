/*
 * containers.h - small generic containers of the core, and the two
 * identity initialisers of 4x4 matrices.
 *
 *   tt_hash_map   open addressing, integer or string keys, memory from
 *                 functions its creator supplies (graphics/hash_map: its
 *                 own library, which the stream toolkit links too);
 *   tt_int_table  its twin on the core's pool, integer keys, a multimap;
 *   vlist_s       a singly linked list with a cursor, memory from supplied
 *                 functions (graphics/hash_map/vlist.h, beside the hash
 *                 map: the model/view layer hands such lists out);
 *   tt_item_list  its twin on the core's pool.
 *
 * Slot counts are powers of two and tables grow before they pass half
 * full, so probe runs stay short. Nothing here locks: each container
 * belongs to one owner at a time. Allocation results are not checked; a
 * null from a supplied allocate function is the supplier's failure.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/hash_map/hash_map.h"
#include "graphics/hash_map/vlist.h"

/* The pool-based twin: integer keys, several slots per key allowed. */
struct tt_int_table {
    tt_hash_slot *slots;
    int32_t used;
    int32_t slot_count;
};

/* A new empty table sized for about `hint` entries (pool memory); freed
 * with free_int_table, which also takes null. */
tt_int_table *new_int_table(int32_t hint);
void free_int_table(tt_int_table *table);
void int_table_insert(tt_int_table *table, int32_t key, intptr_t item);
/* 1 and the item of the n-th slot (from 0, in probe order) holding the
 * key, or 0. */
int32_t int_table_lookup(const tt_int_table *table, int32_t key, int32_t n, intptr_t *item);
void int_table_resize(tt_int_table *table, int32_t requested);

/* ---- lists ---- */

struct tt_item_list {
    vlist_node_s *head;
    vlist_node_s *tail;
    vlist_node_s *cursor;
    vlist_node_s *cursor_backlink;
    int32_t cursor_index;
    int32_t count;
};

/* A key and value pushed as one item by item_list_push_pair. */
struct tt_item_pair {
    intptr_t value;
    int32_t key;
};

/* A new empty item list on the core's pool. */
tt_item_list *new_item_list();
/* Frees the nodes and the list, not the items. */
void free_item_list(tt_item_list *list);
void item_list_push_front(tt_item_list *list, void *item);
void item_list_push_back(tt_item_list *list, void *item);
void *item_list_pop_front(tt_item_list *list);
void item_list_reverse(tt_item_list *list);
/* Pushes at the front a pool record (tt_item_pair) holding the value and
 * the key; the record belongs to whoever takes it off the list. */
void item_list_push_pair(tt_item_list *list, int32_t key, intptr_t value);

/* ---- matrices ---- */

/* The matrix record carried by the modelling and texture matrix attributes:
 * 16 floats in row order (points are row vectors, p x M), the inverse
 * filled on demand, the uniform scale of the linear part (0 when not
 * uniform) and the flags that tell which parts differ from the identity. */
struct tt_matrix {
    int32_t reference_count;  // 1 in a new record
    int32_t inverse_state;    // 0x1: the inverse is up to date
    float elements[16];
    float inverse[16];
    float scale;
    uint16_t flags;           // 0 for the identity
    int32_t serial;           // a display's rendition serial when a rendition made it; 0 in a copy
    void *cached;             // cleared on every copy
};

/* Flags of tt_matrix. */
constexpr uint16_t MATRIX_ROTATION = 0x1;      // off-diagonal linear elements
constexpr uint16_t MATRIX_SCALE = 0x2;         // scales or mirrors
constexpr uint16_t MATRIX_TRANSLATION = 0x4;   // a translation
constexpr uint16_t MATRIX_PERSPECTIVE = 0x8;   // a perspective column
constexpr uint16_t MATRIX_LEAVES_PLANE = 0x10; // moves points out of z = 0
/* The inverse state bit of tt_matrix: the inverse part is up to date. */
constexpr int32_t MATRIX_INVERSE_VALID = 0x1;

/* The 16 floats of the 4x4 identity. */
void identity_matrix(float *matrix);
/* An identity record: inverse state 0, the identity, scale 1, flags 0; the
 * reference count is not touched. */
void identity_matrix_record(tt_matrix *record);
