/*
 * hash_map.h - tt_hash_map, the open-addressing hash map with integer or
 * string keys whose memory comes from functions its creator supplies.
 *
 * It lives in its own small library (tolvar_hash_map) so that the graphics
 * core and the stream toolkit, which never links the core, share one map.
 * The core reaches it through database/containers.h. Slot counts are powers
 * of two and the map grows before it passes half full. Nothing here locks.
 * Allocation results are not checked; a null from a supplied allocate
 * function is the supplier's failure.
 */
#pragma once

#include <cstddef>
#include <cstdint>

/* Memory functions a creator supplies. */
using tt_allocate_function = void *(*)(size_t size);
using tt_free_function = void (*)(void *memory);

/* Slot states. */
constexpr uint8_t SLOT_EMPTY = 0;
constexpr uint8_t SLOT_DELETED = 1;
constexpr uint8_t SLOT_USED = 2;

struct tt_hash_slot {
    int32_t key;      // an integer key, or the hash of a string entry's text
    intptr_t item;    // a pointer or a 32-bit value; a string entry for string keys
    uint8_t state;    // SLOT_EMPTY, SLOT_DELETED, SLOT_USED
};

/* A string entry: the copy of the key text and the caller's item. */
struct tt_hash_string_entry {
    char *text;
    intptr_t item;
};

struct tt_hash_map {
    tt_hash_slot *slots;
    int32_t used;
    int32_t slot_count;        // a power of two
    uint8_t *string_weights;   // present once a string key was used
    int32_t string_weight_count;
    tt_free_function free_function;
    tt_allocate_function allocate_function;
};

/* A map of at least `hint` slots (1 for a hint of 0 or 1), all empty. */
tt_hash_map *hash_map_create(tt_allocate_function allocate, int32_t hint, tt_free_function free);
/* Frees the map; when string keys were used, every used slot is taken as a
 * string entry and its text and entry are freed too. */
void hash_map_destroy(tt_hash_map *map);
/* Stores (key, item); a key inserted twice is stored twice. */
void hash_map_insert(tt_hash_map *map, int32_t key, intptr_t item);
/* 1 and the item of the first slot holding the key, or 0. */
int32_t hash_map_lookup(const tt_hash_map *map, int32_t key, intptr_t *item);
/* The item of the key, or 0. */
intptr_t hash_map_lookup_item(const tt_hash_map *map, int32_t key);
/* Removes the first slot holding the key: 1 and its item, or 0. */
int32_t hash_map_remove(tt_hash_map *map, int32_t key, intptr_t *item);
/* Removes the key and answers its item, or 0. */
intptr_t hash_map_take(tt_hash_map *map, int32_t key);
/* Stores a copy of `text` with the item. */
void hash_map_insert_string(tt_hash_map *map, const char *text, intptr_t item);
/* 1 and the item of the text (compared byte for byte), or 0. */
int32_t hash_map_find_string(const tt_hash_map *map, const char *text, intptr_t *item);
intptr_t hash_map_find_string_item(const tt_hash_map *map, const char *text);
/* Removes the entry of the text (freeing its copy and record): 1 and its
 * item, or 0. */
int32_t hash_map_take_string(tt_hash_map *map, const char *text, intptr_t *item);
intptr_t hash_map_take_string_item(tt_hash_map *map, const char *text);
/* Rebuilds the slots with the smallest power of two not below the larger
 * of `requested` and the used count; deleted slots vanish. */
void hash_map_resize(tt_hash_map *map, int32_t requested);
/* Calls callback(item, key, data) for every used slot; the callback may
 * remove the slot it was given. */
void hash_map_for_each(tt_hash_map *map, void (*callback)(intptr_t item, int32_t key, void *data), void *data);
/* Calls callback(item, text, data) for every string entry. */
void hash_map_for_each_string(tt_hash_map *map, void (*callback)(intptr_t item, const char *text, void *data),
                              void *data);

/* Slot helpers shared with the core's pool-based integer table. */
/* The smallest power of two not below n (at most 2^30). */
int32_t hash_slot_count_for(int32_t n);
/* Stores (key, item) in the first slot from the key's home that is not
 * used; the caller makes sure one is free. */
void hash_slot_place(tt_hash_slot *slots, int32_t slot_count, int32_t key, intptr_t item);
/* Index of the n-th used slot holding the key, or -1. */
int32_t hash_slot_probe(const tt_hash_slot *slots, int32_t slot_count, int32_t key, int32_t n);
