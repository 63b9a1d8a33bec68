/*
 * object.cpp - object headers, type names, internal keys, the user key
 * tables, reference counting and the renumbering entry points.
 *
 * Internal keys index a table of live objects (see object.h); user keys
 * are found through two chained hash tables that double before their
 * chains grow past eight entries on average. Freeing is iterative: objects
 * that reach 0 while another is freed wait on a pending list.
 */
#include "runtime/object.h"

#include <atomic>
#include <cstring>

#include "runtime/deferred_releases.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/naming_serial.h"
#include "runtime/world.h"
#include "platform/thread/thread.h"

#define TT_OBJECT_TYPE_NAME(name, code, text) {text, static_cast<int32_t>(sizeof(text) - 1)},
const tt_type_name object_type_names[OBJECT_TYPE_COUNT] = {TT_OBJECT_TYPES(TT_OBJECT_TYPE_NAME)};
#undef TT_OBJECT_TYPE_NAME

namespace {

/* Release routines by type; filled while static objects are made, so the
 * array itself must be constant-initialised. */

uint32_t fold_address(const void *address)
{
    auto a = reinterpret_cast<uintptr_t>(address);
    return static_cast<uint32_t>(a) ^ static_cast<uint32_t>(static_cast<uint64_t>(a) >> 32);
}

uint32_t global_bucket(const tt_key_table *table, TC_Key key)
{
    return static_cast<uint32_t>(key_hash(static_cast<uint32_t>(key))) & static_cast<uint32_t>(table->bucket_count - 1);
}

uint32_t local_bucket(const tt_key_table *table, const tt_object_header *owner, TC_Key key)
{
    uint32_t sum = static_cast<uint32_t>(key_hash(fold_address(owner))) + static_cast<uint32_t>(key_hash(static_cast<uint32_t>(key)));
    return sum & static_cast<uint32_t>(table->bucket_count - 1);
}

uint32_t bucket_of(const tt_key_table *table, bool owner_scoped, const tt_object_header *object)
{
    return owner_scoped ? local_bucket(table, object->owner, object->key) : global_bucket(table, object->key);
}

/* Makes the bucket array on the first insertion and doubles it before an
 * insertion that finds more than eight entries per bucket. */
void prepare_insertion(tt_key_table *table, bool owner_scoped)
{
    if (!table->buckets) {
        table->buckets = pool_array<tt_key_entry *>(KEY_TABLE_INITIAL_BUCKETS);
        table->bucket_count = KEY_TABLE_INITIAL_BUCKETS;
        table->entry_count = 0;
        return;
    }
    if (table->entry_count <= KEY_TABLE_LOAD_LIMIT * table->bucket_count)
        return;
    tt_key_entry **old_buckets = table->buckets;
    int32_t old_count = table->bucket_count;
    table->bucket_count = old_count * 2;
    table->buckets = pool_array<tt_key_entry *>(static_cast<size_t>(table->bucket_count));
    for (int32_t i = 0; i < old_count; ++i) {
        tt_key_entry *entry = old_buckets[i];
        while (entry) {
            tt_key_entry *next = entry->next;
            uint32_t b = bucket_of(table, owner_scoped, entry->object);
            entry->next = table->buckets[b];
            table->buckets[b] = entry;
            entry = next;
        }
    }
    pool_free(static_cast<size_t>(old_count) * sizeof(tt_key_entry *), old_buckets);
}

/* Removes the entry of `object` from one bucket; true when found. */
bool remove_from_bucket(tt_key_table *table, uint32_t bucket, const tt_object_header *object)
{
    for (tt_key_entry **cell = &table->buckets[bucket]; *cell; cell = &(*cell)->next) {
        tt_key_entry *entry = *cell;
        if (entry->object == object) {
            *cell = entry->next;
            pool_free(sizeof(tt_key_entry), entry);
            --table->entry_count;
            return true;
        }
    }
    return false;
}

tt_internal_key_slot *key_slot(tt_internal_key_table *table, uint32_t index)
{
    return &table->chunks[index / INTERNAL_KEY_CHUNK_SLOTS][index % INTERNAL_KEY_CHUNK_SLOTS];
}

TC_Key encode_internal_key(uint32_t index, uint32_t generation)
{
    uint32_t bits = 0x80000000u | ((generation & INTERNAL_KEY_GENERATION_MASK) << INTERNAL_KEY_INDEX_BITS) | index;
    return static_cast<TC_Key>(bits);
}

/* The innermost open segment of the calling thread, or null. */
tt_object_header *innermost_open_segment()
{
    tt_thread_context *context = current_context();
    if (!context || !context->open_top || context->open_top == &context->open_marker.header)
        return nullptr;
    if (context->open_top->open_kind != OPEN_SEGMENT)
        return nullptr;
    return reinterpret_cast<tt_open_list *>(context->open_top)->segment;
}

void push_pending(tt_release_list *pending, tt_object_header *object)
{
    // A dead object is no longer in any list, so its back field is free
    // to carry the pending chain.
    object->back = reinterpret_cast<tt_object_header **>(pending->head);
    pending->head = object;
}

tt_object_header *pop_pending(tt_release_list *pending)
{
    tt_object_header *object = pending->head;
    pending->head = reinterpret_cast<tt_object_header *>(object->back);
    object->back = nullptr;
    return object;
}

/* Drops one count; answers true when this drop brought it to 0. */
bool drop_count(tt_object_header *object)
{
    tt_world_section section(&tt_world::reference_section);
    return --object->reference_count == 0;
}

void release_internal_key_slot(tt_object_header *object)
{
    tt_world *world = _TOLVAR;
    if (!world || !is_internal_key(object->internal_key))
        return;
    tt_internal_key_table *table = world->internal_keys;
    uint32_t bits = static_cast<uint32_t>(object->internal_key);
    uint32_t index = bits & INTERNAL_KEY_INDEX_MASK;
    tt_world_section section(&tt_world::reference_section);
    if (index >= table->slots_made)
        return;
    tt_internal_key_slot *slot = key_slot(table, index);
    if (slot->object != object)
        return;
    slot->object = nullptr;
    slot->next_free = 0;
    --table->live_count;
    if (slot->generation >= INTERNAL_KEY_GENERATION_MASK) {
        // Every generation of the slot has been given: a further one would
        // wrap and let a stale key name a new object, so the slot retires.
        return;
    }
    ++slot->generation;
    // Freed slots are reused oldest first, which keeps stale keys stale
    // for as long as possible.
    if (table->free_tail)
        key_slot(table, table->free_tail - 1)->next_free = index + 1;
    else
        table->free_head = index + 1;
    table->free_tail = index + 1;
}

} // namespace

const char *object_type_name(int type)
{
    return type >= 0 && type < OBJECT_TYPE_COUNT ? object_type_names[type].name : "";
}

int32_t key_hash(uint32_t x)
{
    auto high = static_cast<int32_t>(static_cast<int16_t>(x >> 16));
    auto low = static_cast<int32_t>(static_cast<int16_t>(x & 0xFFFF));
    return high ^ low;
}

/* ---- the naming count ---- */

namespace {

std::atomic<uint64_t> g_naming_serial{0};

} // namespace

uint64_t naming_serial() { return g_naming_serial.load(std::memory_order_acquire); }

void note_naming_change() { g_naming_serial.fetch_add(1, std::memory_order_acq_rel); }

void note_naming_object(int type)
{
    if (type == TYPE_SEGMENT || type == TYPE_INCLUDE || type == TYPE_ALIAS)
        note_naming_change();
}

/* ---- making objects ---- */

void init_object_header(tt_object_header *object, uint8_t type, tt_object_header *owner)
{
    object->next = nullptr;
    object->back = nullptr;
    object->reference_count = 1;
    object->type = type;
    object->flags = 0;
    object->owner = owner;
    object->key = NO_KEY;
    object->internal_key = NO_KEY;

    tt_world *world = _TOLVAR ? _TOLVAR : create_world();
    note_naming_object(type);
    tt_internal_key_table *table = world->internal_keys;
    tt_world_section section(&tt_world::reference_section);
    uint32_t index;
    if (table->free_head) {
        index = table->free_head - 1;
        table->free_head = key_slot(table, index)->next_free;
        if (!table->free_head)
            table->free_tail = 0;
    } else {
        if (table->slots_made >= INTERNAL_KEY_MAX_SLOTS)
            report_memory_exhausted();
        index = table->slots_made;
        uint32_t chunk = index / INTERNAL_KEY_CHUNK_SLOTS;
        if (!table->chunks[chunk])
            table->chunks[chunk] = pool_array<tt_internal_key_slot>(INTERNAL_KEY_CHUNK_SLOTS);
        ++table->slots_made;
    }
    tt_internal_key_slot *slot = key_slot(table, index);
    slot->object = object;
    slot->next_free = 0;
    ++table->live_count;
    object->internal_key = encode_internal_key(index, slot->generation);
    object->key = object->internal_key;
}

tt_object_header *new_object(size_t size, uint8_t type, tt_object_header *owner)
{
    auto *object = static_cast<tt_object_header *>(pool_alloc_zeroed(size));
    init_object_header(object, type, owner);
    return object;
}

/* ---- finding objects by key ---- */

tt_object_header *find_internal_key_object(TC_Key key)
{
    tt_world *world = _TOLVAR;
    if (!world || !is_internal_key(key))
        return nullptr;
    tt_internal_key_table *table = world->internal_keys;
    uint32_t bits = static_cast<uint32_t>(key);
    uint32_t index = bits & INTERNAL_KEY_INDEX_MASK;
    uint32_t generation = (bits >> INTERNAL_KEY_INDEX_BITS) & INTERNAL_KEY_GENERATION_MASK;
    // Objects are made and freed under any side of the database lock
    // (queries make temporary ones), and both change the table inside the
    // reference section: the lookup reads it there too.
    tt_world_section section(&tt_world::reference_section);
    if (index >= table->slots_made)
        return nullptr;
    const tt_internal_key_slot *slot = key_slot(table, index);
    if (!slot->object || slot->generation != generation)
        return nullptr;
    return slot->object;
}

tt_object_header *find_object_by_key(tt_object_header *owner, TC_Key key)
{
    if (key == NO_KEY)
        return nullptr;
    if (is_internal_key(key))
        return find_internal_key_object(key);
    tt_world *world = _TOLVAR;
    if (!world)
        return nullptr;
    tt_key_table *local = &world->local_keys;
    if (local->buckets) {
        tt_object_header *scope = owner ? owner : innermost_open_segment();
        if (scope) {
            for (tt_key_entry *e = local->buckets[local_bucket(local, scope, key)]; e; e = e->next)
                if (e->object->key == key && e->object->owner == scope)
                    return e->object;
        }
    }
    tt_key_table *global = &world->global_keys;
    if (global->buckets) {
        for (tt_key_entry *e = global->buckets[global_bucket(global, key)]; e; e = e->next)
            if (e->object->key == key)
                return e->object;
    }
    return nullptr;
}

tt_object_header *find_object_by_key_of_type(TC_Key key, int first_type, int last_type)
{
    tt_object_header *object = find_object_by_key(nullptr, key);
    if (!object || object->type < first_type || object->type > last_type)
        return nullptr;
    return object;
}

bool key_used_in_owner_scope(tt_object_header *owner, tt_object_header *object)
{
    tt_world *world = _TOLVAR;
    if (!world || owner == &world->header || !world->local_keys.buckets)
        return false;
    tt_key_table *local = &world->local_keys;
    for (tt_key_entry *e = local->buckets[local_bucket(local, owner, object->key)]; e; e = e->next)
        if (e->object->owner == owner && e->object->key == object->key)
            return true;
    return false;
}

void insert_user_key(tt_object_header *object, TC_Key key, bool owner_scoped)
{
    if (key < 0)
        return;
    tt_world *world = _TOLVAR ? _TOLVAR : create_world();
    if (is_user_key(object->key))
        remove_user_key(object);
    object->key = key;
    tt_key_table *table = owner_scoped ? &world->local_keys : &world->global_keys;
    prepare_insertion(table, owner_scoped);
    auto *entry = static_cast<tt_key_entry *>(pool_alloc(sizeof(tt_key_entry)));
    uint32_t b = bucket_of(table, owner_scoped, object);
    entry->object = object;
    entry->next = table->buckets[b];
    table->buckets[b] = entry;
    ++table->entry_count;
}

void remove_user_key(tt_object_header *object)
{
    tt_world *world = _TOLVAR;
    if (!world || !is_user_key(object->key))
        return;
    // The owner-scoped table first (an object keyed there under the system
    // record is found there too), then the global one.
    tt_key_table *local = &world->local_keys;
    if (local->buckets && remove_from_bucket(local, local_bucket(local, object->owner, object->key), object))
        return;
    tt_key_table *global = &world->global_keys;
    if (global->buckets)
        remove_from_bucket(global, global_bucket(global, object->key), object);
}

/* ---- reference counting ---- */

void add_reference(tt_object_header *object)
{
    tt_world_section section(&tt_world::reference_section);
    ++object->reference_count;
}

void release_reference(tt_object_header *object)
{
    if (object && drop_count(object))
        generic_object_free(object);
}


void link_object_at(tt_object_header **cell, tt_object_header *object)
{
    object->next = *cell;
    object->back = cell;
    if (*cell)
        (*cell)->back = &object->next;
    *cell = object;
}

void unlink_listed_object(tt_object_header *object)
{
    if (!object->back)
        return;
    *object->back = object->next;
    if (object->next)
        object->next->back = object->back;
    object->next = nullptr;
    object->back = nullptr;
}

void release_object_chain(tt_object_header *first)
{
    while (first) {
        tt_object_header *next = first->next;
        release_reference(first);
        first = next;
    }
}

void release_held(tt_release_list *pending, tt_object_header *held)
{
    if (held && drop_count(held))
        push_pending(pending, held);
}

tt_release_routine set_release_routine(int type, tt_release_routine routine)
{
    if (type < 0 || type >= OBJECT_TYPE_COUNT)
        return nullptr;
    tt_release_routine old = core_hooks.release_routines[type];
    core_hooks.release_routines[type] = routine;
    return old;
}

void release_internal_key(tt_object_header *object)
{
    release_internal_key_slot(object);
}

namespace {

/* The releases that wait (deferred_releases.h), under the reference-count
 * section, with the serial of the system record they belong to; the flag
 * tells whether the list holds anything without taking the section. */
tt_object_header *g_deferred_releases = nullptr;
uint64_t g_deferred_serial = 0;
std::atomic<bool> g_releases_deferred{false};

} // namespace

bool release_must_wait(const tt_object_header *dead)
{
    tt_world *world = _TOLVAR;
    return world && (dead->flags & OBJECT_DELETED) && world->threading_mode == THREADING_FULL &&
           world->database_lock && !world->resetting && !thread_writes_database(world->database_lock);
}

void defer_release(tt_object_header *dead)
{
    tt_world *world = _TOLVAR;
    tt_world_section section(&tt_world::reference_section);
    if (g_deferred_serial != world->serial) {
        // What waited for an earlier system record went with its pool.
        g_deferred_releases = nullptr;
        g_deferred_serial = world->serial;
    }
    dead->back = reinterpret_cast<tt_object_header **>(g_deferred_releases);
    g_deferred_releases = dead;
    g_releases_deferred.store(true, std::memory_order_release);
}

void generic_object_free(tt_object_header *object)
{
    if (!object)
        return;
    tt_release_list pending{nullptr};
    push_pending(&pending, object);
    while (pending.head) {
        tt_object_header *dead = pop_pending(&pending);
        release_internal_key_slot(dead);
        if (release_must_wait(dead)) {
            // Found by key no more; freed once no reader can hold it.
            defer_release(dead);
            continue;
        }
        if (is_user_key(dead->key))
            remove_user_key(dead);
        tt_release_routine routine = dead->type < OBJECT_TYPE_COUNT ? core_hooks.release_routines[dead->type] : nullptr;
        if (routine)
            routine(dead, &pending);
    }
}

void release_deferred_objects()
{
    if (!g_releases_deferred.load(std::memory_order_acquire))
        return;
    tt_world *world = _TOLVAR;
    tt_object_header *list = nullptr;
    {
        tt_world_section section(&tt_world::reference_section);
        if (world && g_deferred_serial == world->serial)
            list = g_deferred_releases;
        g_deferred_releases = nullptr;
        g_releases_deferred.store(false, std::memory_order_relaxed);
    }
    if (!world || world->resetting)
        return;
    while (list) {
        tt_object_header *dead = list;
        list = reinterpret_cast<tt_object_header *>(dead->back);
        dead->back = nullptr;
        generic_object_free(dead);
    }
}

/* ---- renumbering ---- */

TC_Key TC_KRenumber_Key(TC_Key key, TC_Key new_key, const char *scope)
{
    enter_routine("KRenumber_Key");
    tt_exclusive_database_section lock;
    tt_object_header *item = find_object_by_key(nullptr, key);
    if (!item || (item->flags & OBJECT_DELETED))
        return NO_KEY;
    int type = item->type;
    if (type != TYPE_STYLE && !is_geometry_type(type) && type != TYPE_INCLUDE && type != TYPE_SEGMENT)
        return NO_KEY;
    if (!item->owner)
        return NO_KEY;
    if (new_key == NO_KEY || new_key == item->internal_key) {
        if (is_user_key(item->key))
            remove_user_key(item);
        item->key = item->internal_key;
    } else if (is_user_key(new_key)) {
        bool local = scope && (scope[0] == 'l' || scope[0] == 'L');
        insert_user_key(item, new_key, local);
    }
    // Another key below -1 changes nothing.
    return item->key;
}

void TC_Renumber_Key(TC_Key key, TC_Key new_key, const char *scope)
{
    tt_thread_context *context = enter_routine("Renumber_Key");
    push_routine_name(context);
    TC_KRenumber_Key(key, new_key, scope);
    pop_routine_name(context);
}
