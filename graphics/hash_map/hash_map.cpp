/*
 * hash_map.cpp - tt_hash_map (see hash_map.h).
 *
 * Probing is linear from the home slot (the key masked with the slot count
 * minus one). Lookups stop at an empty slot or after a full turn and pass
 * over deleted ones; inserts take the first slot that is not used.
 */
#include "graphics/hash_map/hash_map.h"

#include <cstring>

namespace {

// Sets only the size of the string_weights array. Hashing never reads that array, and its pointer
// serves as the sign that a map's items are string entries.
constexpr int32_t STRING_WEIGHT_COUNT = 64;

} // namespace

// Doubles from 1 until n is reached, so 5 gives 8, and 1 or less gives 1. The result must be a
// power of two because probes wrap with a mask. The cap at 1 << 30 keeps the shift from
// overflowing, so a larger n gets a count below it.
int32_t hash_slot_count_for(int32_t n)
{
    int32_t count = 1;
    while (count < n && count < (1 << 30))
        count <<= 1;
    return count;
}

namespace {

// Adds up signed character values, so order does not matter: "ab" and "ba" both give 97 + 98 =
// 195. Such collisions are why probe_string compares the text. The sum can be negative, which the
// unsigned cast before masking allows for.
int32_t string_hash(const char *text)
{
    int32_t sum = 0;
    for (; *text; ++text)
        sum += static_cast<signed char>(*text);
    return sum;
}

} // namespace

// With 8 slots, key 13 starts at 13 & 7 = 5 and tries 6, 7, then 0 while slots are used. The loop
// has no other exit, so the caller must guarantee an unused slot. Equal keys are not looked for,
// so a duplicate gets a slot of its own.
void hash_slot_place(tt_hash_slot *slots, int32_t slot_count, int32_t key, intptr_t item)
{
    const uint32_t mask = static_cast<uint32_t>(slot_count - 1);
    uint32_t at = static_cast<uint32_t>(key) & mask;
    while (slots[at].state == SLOT_USED)
        at = (at + 1) & mask;
    slots[at].key = key;
    slots[at].item = item;
    slots[at].state = SLOT_USED;
}

// Here n picks among duplicates in probe order: 0 is the first match, 1 the second.
int32_t hash_slot_probe(const tt_hash_slot *slots, int32_t slot_count, int32_t key, int32_t n)
{
    if (!slots)
        return -1;
    const uint32_t mask = static_cast<uint32_t>(slot_count - 1);
    uint32_t at = static_cast<uint32_t>(key) & mask;
    for (int32_t step = 0; step < slot_count; ++step, at = (at + 1) & mask) {
        if (slots[at].state == SLOT_EMPTY)
            return -1;
        // The decrement comes last so that short-circuiting counts down only on real matches.
        if (slots[at].state == SLOT_USED && slots[at].key == key && n-- == 0)
            return static_cast<int32_t>(at);
    }
    return -1;
}

namespace {

/* The slot of a string entry, or -1: equal hashes are checked by text. */
int32_t probe_string(const tt_hash_map *map, const char *text)
{
    if (!map->slots || !map->string_weights)
        return -1;
    const int32_t key = string_hash(text);
    const uint32_t mask = static_cast<uint32_t>(map->slot_count - 1);
    uint32_t at = static_cast<uint32_t>(key) & mask;
    for (int32_t step = 0; step < map->slot_count; ++step, at = (at + 1) & mask) {
        const tt_hash_slot &slot = map->slots[at];
        if (slot.state == SLOT_EMPTY)
            return -1;
        if (slot.state == SLOT_USED && slot.key == key) {
            auto *entry = reinterpret_cast<const tt_hash_string_entry *>(slot.item);
            if (std::strcmp(entry->text, text) == 0)
                return static_cast<int32_t>(at);
        }
    }
    return -1;
}

void ensure_string_weights(tt_hash_map *map)
{
    if (map->string_weights)
        return;
    map->string_weights = static_cast<uint8_t *>(map->allocate_function(STRING_WEIGHT_COUNT));
    std::memset(map->string_weights, 1, STRING_WEIGHT_COUNT);
    map->string_weight_count = STRING_WEIGHT_COUNT;
}

/* Rebuilt slots at a new size; answers the new slot array. */
template <typename Allocate>
tt_hash_slot *rebuild(const tt_hash_slot *old, int32_t old_count, int32_t new_count, Allocate allocate)
{
    // The new array must arrive zeroed, since placing reads each slot's state. Keys are placed
    // afresh because the home slot depends on the count; deleted markers are left behind.
    tt_hash_slot *slots = allocate(new_count);
    for (int32_t i = 0; i < old_count; ++i)
        if (old[i].state == SLOT_USED)
            hash_slot_place(slots, new_count, old[i].key, old[i].item);
    return slots;
}

} // namespace

/* ---- tt_hash_map ---- */

tt_hash_map *hash_map_create(tt_allocate_function allocate, int32_t hint, tt_free_function free)
{
    auto *map = static_cast<tt_hash_map *>(allocate(sizeof(tt_hash_map)));
    std::memset(map, 0, sizeof *map);
    map->allocate_function = allocate;
    map->free_function = free;
    // At least one slot always exists, so the mask is never computed from a count of 0.
    map->slot_count = hash_slot_count_for(hint < 1 ? 1 : hint);
    map->slots = static_cast<tt_hash_slot *>(allocate(sizeof(tt_hash_slot) * static_cast<size_t>(map->slot_count)));
    std::memset(map->slots, 0, sizeof(tt_hash_slot) * static_cast<size_t>(map->slot_count));
    return map;
}

// Accepts null. String entries and their text copies belong to the map and are freed here, but the
// caller's items are not.
void hash_map_destroy(tt_hash_map *map)
{
    if (!map)
        return;
    // With this pointer set, every used slot is read as a string entry, so integer keys and string
    // keys must not share a map.
    if (map->string_weights) {
        for (int32_t i = 0; i < map->slot_count; ++i) {
            if (map->slots[i].state != SLOT_USED)
                continue;
            auto *entry = reinterpret_cast<tt_hash_string_entry *>(map->slots[i].item);
            map->free_function(entry->text);
            map->free_function(entry);
        }
        map->free_function(map->string_weights);
    }
    map->free_function(map->slots);
    map->free_function(map);
}

// The request can shrink the table but not below the entries held: with 5 used, a request of 0
// still gives 8 slots.
void hash_map_resize(tt_hash_map *map, int32_t requested)
{
    int32_t target = requested > map->used ? requested : map->used;
    int32_t count = hash_slot_count_for(target < 1 ? 1 : target);
    tt_hash_slot *slots = rebuild(map->slots, map->slot_count, count, [map](int32_t n) {
        auto *s = static_cast<tt_hash_slot *>(map->allocate_function(sizeof(tt_hash_slot) * static_cast<size_t>(n)));
        std::memset(s, 0, sizeof(tt_hash_slot) * static_cast<size_t>(n));
        return s;
    });
    map->free_function(map->slots);
    map->slots = slots;
    map->slot_count = count;
}

// Growth depends on used alone, which leaves out deleted slots. With 8 slots, the sixth insert
// finds used at 5 and doubles to 16 first. The check also ensures that hash_slot_place finds a
// free slot.
void hash_map_insert(tt_hash_map *map, int32_t key, intptr_t item)
{
    // Grow before passing half full.
    if (map->slot_count < 2 * map->used)
        hash_map_resize(map, 2 * map->slot_count);
    hash_slot_place(map->slots, map->slot_count, key, item);
    ++map->used;
}

// On a miss the item is left untouched, unlike hash_map_remove, which sets it to 0.
int32_t hash_map_lookup(const tt_hash_map *map, int32_t key, intptr_t *item)
{
    int32_t at = hash_slot_probe(map->slots, map->slot_count, key, 0);
    if (at < 0)
        return 0;
    if (item)
        *item = map->slots[at].item;
    return 1;
}

intptr_t hash_map_lookup_item(const tt_hash_map *map, int32_t key)
{
    // The starting 0 is what a miss returns, so a stored 0 looks the same as a missing key.
    intptr_t item = 0;
    hash_map_lookup(map, key, &item);
    return item;
}

int32_t hash_map_remove(tt_hash_map *map, int32_t key, intptr_t *item)
{
    int32_t at = hash_slot_probe(map->slots, map->slot_count, key, 0);
    if (at < 0) {
        if (item)
            *item = 0;
        return 0;
    }
    if (item)
        *item = map->slots[at].item;
    // Marking the slot empty instead would cut the probe run and hide keys placed beyond it.
    map->slots[at].state = SLOT_DELETED;
    --map->used;
    return 1;
}

intptr_t hash_map_take(tt_hash_map *map, int32_t key)
{
    intptr_t item = 0;
    hash_map_remove(map, key, &item);
    return item;
}

// The map keeps its own copy of the text, terminator included. Inserting the same text again adds
// a second entry.
void hash_map_insert_string(tt_hash_map *map, const char *text, intptr_t item)
{
    ensure_string_weights(map);
    size_t length = std::strlen(text);
    auto *entry = static_cast<tt_hash_string_entry *>(map->allocate_function(sizeof(tt_hash_string_entry)));
    entry->text = static_cast<char *>(map->allocate_function(length + 1));
    std::memcpy(entry->text, text, length + 1);
    entry->item = item;
    hash_map_insert(map, string_hash(text), reinterpret_cast<intptr_t>(entry));
}

int32_t hash_map_find_string(const tt_hash_map *map, const char *text, intptr_t *item)
{
    int32_t at = probe_string(map, text);
    if (at < 0)
        return 0;
    if (item)
        *item = reinterpret_cast<const tt_hash_string_entry *>(map->slots[at].item)->item;
    return 1;
}

intptr_t hash_map_find_string_item(const tt_hash_map *map, const char *text)
{
    intptr_t item = 0;
    hash_map_find_string(map, text, &item);
    return item;
}

int32_t hash_map_take_string(tt_hash_map *map, const char *text, intptr_t *item)
{
    ensure_string_weights(map);
    int32_t at = probe_string(map, text);
    if (at < 0) {
        if (item)
            *item = 0;
        return 0;
    }
    auto *entry = reinterpret_cast<tt_hash_string_entry *>(map->slots[at].item);
    // The item has to be read before the entry is freed below.
    if (item)
        *item = entry->item;
    map->slots[at].state = SLOT_DELETED;
    --map->used;
    map->free_function(entry->text);
    map->free_function(entry);
    return 1;
}

intptr_t hash_map_take_string_item(tt_hash_map *map, const char *text)
{
    intptr_t item = 0;
    hash_map_take_string(map, text, &item);
    return item;
}

// In a string map the callback gets the entry pointer and the hash, not the caller's item. An
// insert from the callback may resize and move slots mid-walk, so entries could be skipped or
// repeated.
void hash_map_for_each(tt_hash_map *map, void (*callback)(intptr_t item, int32_t key, void *data), void *data)
{
    for (int32_t i = 0; i < map->slot_count; ++i)
        if (map->slots[i].state == SLOT_USED)
            callback(map->slots[i].item, map->slots[i].key, data);
}

void hash_map_for_each_string(tt_hash_map *map, void (*callback)(intptr_t item, const char *text, void *data),
                              void *data)
{
    for (int32_t i = 0; i < map->slot_count; ++i) {
        if (map->slots[i].state != SLOT_USED)
            continue;
        auto *entry = reinterpret_cast<tt_hash_string_entry *>(map->slots[i].item);
        // The text is the map's own copy and is valid only until its entry is taken or the map
        // destroyed.
        callback(entry->item, entry->text, data);
    }
}

