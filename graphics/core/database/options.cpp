/*
 * options.cpp - keyword tables: preparing static tables, the growing tables
 * of user options, unicode options and conditions, finding rows, freeing
 * rows and option lists, and the case-folding table.
 *
 * Prepared tables live in the system record's keyword cache, found by the
 * address of their static rows; they are pool memory and go with the pool
 * when the system is reset. A static table is hashed once; lookups walk one
 * short chain and compare lengths before bytes.
 *
 * The growing tables take whatever names callers send, tens of thousands in
 * one option text: the byte sum of the static tables would put names such
 * as "c1234" and "c4321" on one chain, so they hash with a mixing hash and
 * double their buckets whenever they hold more than two rows per bucket,
 * keeping a lookup a walk of a short chain however many rows they hold.
 * The condition-row array keeps the first-empty-slot rule of its codes with
 * a mark below which every slot is taken, and grows its storage by doubling
 * while its visible capacity still grows by 32 slots.
 */
#include "database/options.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

constexpr unsigned char fold_of(int c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    if ((c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE))
        return static_cast<unsigned char>(c + 32);
    return static_cast<unsigned char>(c);
}

struct fold_table_maker {
    unsigned char table[256];
    constexpr fold_table_maker() : table()
    {
        for (int c = 0; c < 256; ++c)
            table[c] = fold_of(c);
    }
};

constexpr fold_table_maker fold_maker;

} // namespace

const unsigned char latin1_fold[256] = {
#define F(i) fold_maker.table[i]
#define F8(i) F(i), F(i + 1), F(i + 2), F(i + 3), F(i + 4), F(i + 5), F(i + 6), F(i + 7)
#define F64(i) F8(i), F8(i + 8), F8(i + 16), F8(i + 24), F8(i + 32), F8(i + 40), F8(i + 48), F8(i + 56)
    F64(0), F64(64), F64(128), F64(192)
#undef F64
#undef F8
#undef F
};

/* ---- the keyword cache of the system record ---- */

/* One prepared static table, found by the address of its rows. */
struct tt_keyword_cache_entry {
    tt_keyword_cache_entry *next;
    const tt_option_keyword *rows;
    tt_option_table table;
};

struct tt_keyword_cache {
    tt_keyword_cache_entry *tables;
    tt_option_table user_options;
    tt_option_table unicode_options;
    tt_option_table conditions;
    int32_t user_option_code_counter;  // last code given to a user or unicode option
    tt_option_type **condition_rows;   // indexed by condition code
    int32_t condition_row_count;       // slots in use for codes: a multiple of 32
    int32_t condition_row_storage;     // slots allocated, at least condition_row_count
    int32_t condition_first_free;      // every slot below it holds a row
};

namespace {

/* Buckets of a growing table when it is made; it doubles them whenever it
 * holds more than GROWING_TABLE_LOAD rows per bucket. */
constexpr int32_t GROWING_TABLE_BUCKETS = 64;
constexpr int32_t GROWING_TABLE_LOAD = 2;
constexpr int32_t CONDITION_ROW_GROWTH = 32;

tt_keyword_cache *keyword_cache()
{
    tt_world *world = _TOLVAR;
    if (!world)
        world = create_world();
    if (!world->keyword_tables)
        world->keyword_tables = static_cast<tt_keyword_cache *>(pool_alloc_zeroed(sizeof(tt_keyword_cache)));
    return world->keyword_tables;
}

/* The sums wrap: they run in unsigned arithmetic, since a long name
 * would overflow a signed one. */
int32_t name_hash(const char *name, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += static_cast<uint32_t>(static_cast<signed char>(name[i]));
    return static_cast<int32_t>(sum);
}

int32_t wide_name_hash(const char16_t *name, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += name[i];
    return static_cast<int32_t>(sum);
}

/* The hash of the growing tables: 32-bit FNV-1a over the name's code
 * units, so that names differing only in the order of their characters
 * spread over the buckets. */
template <typename Char>
int32_t mixed_name_hash(const Char *name, int32_t length)
{
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < length; ++i) {
        hash ^= static_cast<uint32_t>(name[i]);
        hash *= 16777619u;
    }
    return static_cast<int32_t>(hash);
}

bool is_growing(const tt_option_table *table)
{
    return table->growth == TABLE_USER_OPTIONS || table->growth == TABLE_CONDITIONS ||
           table->growth == TABLE_UNICODE;
}

/* The hash a table chains a name by: the byte sum for static tables, the
 * mixing hash for the growing ones. */
int32_t table_hash(const tt_option_table *table, const char *name, int32_t length)
{
    return is_growing(table) ? mixed_name_hash(name, length) : name_hash(name, length);
}

int32_t table_hash_wide(const tt_option_table *table, const char16_t *name, int32_t length)
{
    return is_growing(table) ? mixed_name_hash(name, length) : wide_name_hash(name, length);
}

/* Puts a row at the head of a chain (the row's own links are overwritten). */
void push_on_chain(tt_option_type **head, tt_option_type *row)
{
    row->header.next = reinterpret_cast<tt_object_header *>(*head);
    row->header.back = reinterpret_cast<tt_object_header **>(head);
    if (*head)
        (*head)->header.back = &row->header.next;
    *head = row;
}

/* Doubles the buckets of a growing table and moves every row to the chain
 * of its hash under the new mask. Names in a growing table are unique, so
 * the order of a chain decides nothing. Runs under the reference-count
 * section (the adding of a row holds it); every row's back link is moved
 * to the new array, so a row leaves its chain afterwards as before. */
void grow_buckets(tt_option_table *table)
{
    const int32_t old_count = table->bucket_count;
    if (old_count > INT32_MAX / 2)
        return;
    const int32_t new_count = old_count * 2;
    tt_option_type **old_buckets = table->buckets;
    tt_option_type **buckets = pool_array<tt_option_type *>(static_cast<size_t>(new_count));
    for (int32_t b = 0; b < old_count; ++b) {
        for (tt_option_type *row = old_buckets[b], *next; row; row = next) {
            next = reinterpret_cast<tt_option_type *>(row->header.next);
            const int32_t hash = table->growth == TABLE_UNICODE
                                     ? mixed_name_hash(row->wide_name, row->name_length)
                                     : mixed_name_hash(row->name, row->name_length);
            push_on_chain(&buckets[hash & (new_count - 1)], row);
        }
    }
    table->buckets = buckets;
    table->bucket_count = new_count;
    pool_free(sizeof(tt_option_type *) * static_cast<size_t>(old_count), old_buckets);
}

/* Links a row at the head of its chain and counts it; a growing table
 * that passes its load doubles its buckets. */
void link_row(tt_option_table *table, tt_option_type *row, int32_t hash)
{
    push_on_chain(&table->buckets[hash & (table->bucket_count - 1)], row);
    row->table = table;
    ++table->row_count;
    if (is_growing(table) && table->row_count / GROWING_TABLE_LOAD > table->bucket_count)
        grow_buckets(table);
}

/* Takes a row out of its table's chain (a row that is in none does
 * nothing). */
void unlink_row(tt_option_type *row)
{
    if (!row->header.back)
        return;
    *row->header.back = row->header.next;
    if (row->header.next)
        row->header.next->back = row->header.back;
    row->header.next = nullptr;
    row->header.back = nullptr;
    if (row->table)
        --row->table->row_count;
    row->table = nullptr;
}

tt_option_type *new_row(int32_t code, int16_t kind, int16_t count, int32_t negatable)
{
    auto *row = reinterpret_cast<tt_option_type *>(new_object(sizeof(tt_option_type), TYPE_OPTION_TYPE,
                                                              reinterpret_cast<tt_object_header *>(_TOLVAR)));
    row->world = _TOLVAR;
    row->code = code;
    row->value_kind = kind;
    row->value_count = count;
    row->negatable = negatable;
    return row;
}

void make_buckets(tt_option_table *table, int32_t bucket_count)
{
    table->buckets = pool_array<tt_option_type *>(static_cast<size_t>(bucket_count));
    table->bucket_count = bucket_count;
    table->row_count = 0;
}

/* Frees the rows of a prepared table (each row's table reference) and its
 * bucket array, leaving it unprepared. */
void release_table_rows(tt_option_table *table, tt_release_list *pending)
{
    if (!table->buckets)
        return;
    for (int32_t b = 0; b < table->bucket_count; ++b) {
        while (tt_option_type *row = table->buckets[b]) {
            unlink_row(row);
            if (pending)
                release_held(pending, &row->header);
            else
                release_reference(&row->header);
        }
    }
    pool_free(sizeof(tt_option_type *) * static_cast<size_t>(table->bucket_count), table->buckets);
    table->buckets = nullptr;
    table->bucket_count = 0;
    table->row_count = 0;
}

/* The release routine of type 75: the name unless it is static, the nested
 * table with its rows unless it is borrowed, the condition slot of a condition row, the record. */
void free_option_type(tt_object_header *object, tt_release_list *pending)
{
    auto *row = reinterpret_cast<tt_option_type *>(object);
    // Chains and condition slots change inside the reference section, where
    // rows are added and looked up; a row's last release may come from any
    // thread, with or without the database lock.
    tt_world_section section(&tt_world::reference_section);
    unlink_row(row);
    if (!(row->header.flags & OBJECT_COMPACT)) {
        if (row->value_kind == OPTION_WIDE_TEXT && row->wide_name)
            pool_free(sizeof(char16_t) * static_cast<size_t>(row->name_length + 1),
                      const_cast<char16_t *>(row->wide_name));
        else if (row->name)
            pool_free(static_cast<size_t>(row->name_length + 1), const_cast<char *>(row->name));
    }
    if (row->nested && !(row->header.flags & OPTION_NESTED_BORROWED)) {
        release_table_rows(row->nested, pending);
        pool_free(sizeof(tt_option_table), row->nested);
    }
    if (row->value_kind == OPTION_CONDITION && _TOLVAR && _TOLVAR->keyword_tables) {
        tt_keyword_cache *cache = _TOLVAR->keyword_tables;
        if (row->code >= 0 && row->code < cache->condition_row_count && cache->condition_rows[row->code] == row) {
            cache->condition_rows[row->code] = nullptr;
            if (row->code < cache->condition_first_free)
                cache->condition_first_free = row->code;
        }
    }
    pool_free(sizeof(tt_option_type), row);
}

const tt_release_registration option_type_release(TYPE_OPTION_TYPE, free_option_type);

bool needs_nested_table(int16_t kind)
{
    return kind == OPTION_NESTED || kind == OPTION_UNITS || kind == OPTION_INTEGER_OR_NESTED ||
           kind == OPTION_NUMBER_OR_NESTED;
}

} // namespace

/* ---- tables ---- */

void prepare_keyword_table(const tt_option_keyword *rows, int32_t row_count, tt_option_table *table)
{
    if (table->buckets)
        return;
    int32_t buckets = 1;
    while (buckets * 2 <= row_count)
        buckets *= 2;
    make_buckets(table, buckets);
    for (int32_t i = row_count - 1; i >= 0; --i) {
        const tt_option_keyword &k = rows[i];
        tt_option_type *row = new_row(k.code, k.value_kind, k.value_count, k.negatable);
        row->header.flags |= OBJECT_COMPACT;
        row->name = k.name;
        row->name_length = k.name_length;
        if (needs_nested_table(k.value_kind) && k.nested) {
            row->nested = static_cast<tt_option_table *>(pool_alloc_zeroed(sizeof(tt_option_table)));
            prepare_keyword_table(k.nested->rows, k.nested->row_count, row->nested);
        }
        link_row(table, row, name_hash(k.name, k.name_length));
    }
}

tt_option_table *keyword_table(const tt_option_keyword *rows, int32_t row_count)
{
    tt_keyword_cache *cache = keyword_cache();
    // The list is read without a lock: a prepared table is published whole
    // with a release store and found with an acquire load.
    std::atomic_ref<tt_keyword_cache_entry *> tables(cache->tables);
    for (tt_keyword_cache_entry *e = tables.load(std::memory_order_acquire); e; e = e->next)
        if (e->rows == rows)
            return &e->table;
    tt_world_section section(&tt_world::reference_section);
    for (tt_keyword_cache_entry *e = tables.load(std::memory_order_acquire); e; e = e->next)
        if (e->rows == rows)
            return &e->table;
    auto *entry = static_cast<tt_keyword_cache_entry *>(pool_alloc_zeroed(sizeof(tt_keyword_cache_entry)));
    entry->rows = rows;
    prepare_keyword_table(rows, row_count, &entry->table);
    entry->next = tables.load(std::memory_order_relaxed);
    tables.store(entry, std::memory_order_release);
    return &entry->table;
}

void prepare_growing_table(tt_option_table *table, tt_option_table_growth growth)
{
    // The bucket array is made here on first use and replaced when the
    // table grows, both inside the reference section: it is read there.
    tt_world_section section(&tt_world::reference_section);
    if (table->buckets)
        return;
    make_buckets(table, GROWING_TABLE_BUCKETS);
    table->growth = growth;
}

tt_option_table *user_option_table()
{
    tt_keyword_cache *cache = keyword_cache();
    prepare_growing_table(&cache->user_options, TABLE_USER_OPTIONS);
    return &cache->user_options;
}

tt_option_table *unicode_option_table()
{
    tt_keyword_cache *cache = keyword_cache();
    prepare_growing_table(&cache->unicode_options, TABLE_UNICODE);
    return &cache->unicode_options;
}

tt_option_table *condition_table()
{
    tt_keyword_cache *cache = keyword_cache();
    prepare_growing_table(&cache->conditions, TABLE_CONDITIONS);
    return &cache->conditions;
}

namespace {

tt_option_type *find_in_chain(const tt_option_table *table, const char *name, int32_t length)
{
    const int32_t hash = table_hash(table, name, length);
    for (tt_option_type *row = table->buckets[hash & (table->bucket_count - 1)]; row;
         row = reinterpret_cast<tt_option_type *>(row->header.next)) {
        if (row->name_length == length && (length == 0 || std::memcmp(row->name, name, static_cast<size_t>(length)) == 0))
            return row;
    }
    return nullptr;
}

tt_option_type *find_in_chain_wide(const tt_option_table *table, const char16_t *name, int32_t length)
{
    const int32_t hash = table_hash_wide(table, name, length);
    for (tt_option_type *row = table->buckets[hash & (table->bucket_count - 1)]; row;
         row = reinterpret_cast<tt_option_type *>(row->header.next)) {
        if (row->name_length == length &&
            (length == 0 || std::memcmp(row->wide_name, name, sizeof(char16_t) * static_cast<size_t>(length)) == 0))
            return row;
    }
    return nullptr;
}

} // namespace

bool option_table_ready(const tt_option_table *table)
{
    if (!table)
        return false;
    if (!is_growing(table))
        return table->buckets != nullptr;
    tt_world_section section(&tt_world::reference_section);
    return table->buckets != nullptr;
}

tt_option_type *find_option_row(const tt_option_table *table, const char *name, int32_t length)
{
    if (!table)
        return nullptr;
    if (!is_growing(table))
        return table->buckets ? find_in_chain(table, name, length) : nullptr;
    // A growing table may move its rows to a new bucket array while another
    // thread adds a name: its walks run under the section its growth holds.
    tt_world_section section(&tt_world::reference_section);
    return table->buckets ? find_in_chain(table, name, length) : nullptr;
}

tt_option_type *find_option_row_wide(const tt_option_table *table, const char16_t *name, int32_t length)
{
    if (!table)
        return nullptr;
    if (!is_growing(table))
        return table->buckets ? find_in_chain_wide(table, name, length) : nullptr;
    tt_world_section section(&tt_world::reference_section);
    return table->buckets ? find_in_chain_wide(table, name, length) : nullptr;
}

tt_option_type *add_user_option_row(tt_option_table *table, const char *name, int32_t length)
{
    tt_keyword_cache *cache = keyword_cache();
    tt_world_section section(&tt_world::reference_section);
    tt_option_type *row = new_row(++cache->user_option_code_counter, OPTION_TEXT, -1, 1);
    // The table holds a row added at run time without a count: the items
    // that name it hold it, and the last of them to go frees it.
    row->header.reference_count = 0;
    row->name = make_counted_text(name, length).text;
    row->name_length = row->name ? length : 0;
    link_row(table, row, table_hash(table, name, length));
    return row;
}

tt_option_type *add_unicode_option_row(tt_option_table *table, const char16_t *name, int32_t length)
{
    tt_keyword_cache *cache = keyword_cache();
    tt_world_section section(&tt_world::reference_section);
    tt_option_type *row = new_row(++cache->user_option_code_counter, OPTION_WIDE_TEXT, -1, 1);
    row->header.reference_count = 0;  // held by its items alone, as a user-option row
    row->wide_name = make_counted_wide_text(name, length).text;
    row->name_length = row->wide_name ? length : 0;
    link_row(table, row, table_hash_wide(table, name, length));
    return row;
}

tt_option_type *add_condition_row(tt_option_table *table, const char *name, int32_t length)
{
    tt_world_section section(&tt_world::reference_section);
    tt_option_type *row = new_row(0, OPTION_CONDITION, 0, 1);
    row->name = make_counted_text(name, length).text;
    row->name_length = row->name ? length : 0;
    row->code = allocate_condition_index(row);
    link_row(table, row, table_hash(table, name, length));
    return row;
}

int32_t allocate_condition_index(tt_option_type *row)
{
    tt_keyword_cache *cache = keyword_cache();
    // Every slot below the mark holds a row, so the first empty slot is
    // found from it; the mark only moves back when a row's slot empties.
    for (int32_t i = cache->condition_first_free; i < cache->condition_row_count; ++i) {
        if (!cache->condition_rows[i]) {
            cache->condition_rows[i] = row;
            cache->condition_first_free = i + 1;
            return i;
        }
    }
    bool was_empty = cache->condition_row_count == 0;
    int32_t old_count = cache->condition_row_count;
    int32_t new_count = old_count + CONDITION_ROW_GROWTH;
    if (new_count > cache->condition_row_storage) {
        // The storage doubles, so that a table of n conditions is copied
        // O(n) slots in all; the slots past the count stay zero.
        const int32_t storage = cache->condition_row_storage > INT32_MAX / 2
                                    ? new_count
                                    : std::max(new_count, cache->condition_row_storage * 2);
        tt_option_type **grown = pool_array<tt_option_type *>(static_cast<size_t>(storage));
        if (old_count)
            std::memcpy(grown, cache->condition_rows, sizeof(tt_option_type *) * static_cast<size_t>(old_count));
        if (cache->condition_rows)
            pool_free(sizeof(tt_option_type *) * static_cast<size_t>(cache->condition_row_storage),
                      cache->condition_rows);
        cache->condition_rows = grown;
        cache->condition_row_storage = storage;
    }
    cache->condition_row_count = new_count;
    int32_t index = old_count;
    if (was_empty) {
        // Slot 0 holds a nameless row that is in no table, so that no
        // named condition ever has code 0.
        cache->condition_rows[0] = new_row(0, OPTION_CONDITION, 0, 1);
        index = 1;
    }
    cache->condition_rows[index] = row;
    cache->condition_first_free = index + 1;
    return index;
}

int32_t condition_capacity()
{
    if (!_TOLVAR || !_TOLVAR->keyword_tables)
        return 0;
    // Parses outside the database lock add conditions: the slot array grows
    // inside the reference section.
    tt_world_section section(&tt_world::reference_section);
    return _TOLVAR->keyword_tables->condition_row_count;
}

tt_option_type *condition_row(int32_t code)
{
    if (!_TOLVAR || !_TOLVAR->keyword_tables)
        return nullptr;
    tt_world_section section(&tt_world::reference_section);
    tt_keyword_cache *cache = _TOLVAR->keyword_tables;
    if (code < 0 || code >= cache->condition_row_count)
        return nullptr;
    return cache->condition_rows[code];
}

/* ---- freeing lists ---- */

namespace {

void free_text_array(void *values, int32_t count)
{
    auto *texts = static_cast<tt_counted_text *>(values);
    for (int32_t i = 0; i < count; ++i)
        free_counted_text(&texts[i]);
    pool_free(sizeof(tt_counted_text) * static_cast<size_t>(count), values);
}

void free_wide_text_array(void *values, int32_t count)
{
    auto *texts = static_cast<tt_counted_wide_text *>(values);
    for (int32_t i = 0; i < count; ++i)
        free_counted_wide_text(&texts[i]);
    pool_free(sizeof(tt_counted_wide_text) * static_cast<size_t>(count), values);
}

/* Frees an item's values by the kind of its row. */
void free_item_values(tt_option_list *item)
{
    if (!item->values)
        return;
    int32_t count = item->value_count;
    int16_t row_kind = item->row ? item->row->value_kind : static_cast<int16_t>(item->value_kind);
    switch (row_kind) {
    case OPTION_NAME:
    case OPTION_STRING:
    case OPTION_TEXT:
        free_text_array(item->values, count);
        break;
    case OPTION_WIDE_TEXT:
    case OPTION_WIDE_TEXT_B:
    case OPTION_WIDE_TEXT_C:
        free_wide_text_array(item->values, count);
        break;
    case OPTION_NESTED:
        free_option_list(static_cast<tt_option_list *>(item->values));
        break;
    case OPTION_UNITS:
        pool_free(sizeof(tt_option_units) * static_cast<size_t>(count), item->values);
        break;
    case OPTION_CONDITION:
        break;
    case OPTION_INTEGER_OR_NESTED:
        if (item->value_kind == OPTION_INTEGER)
            pool_free(sizeof(int32_t) * static_cast<size_t>(count), item->values);
        else
            free_option_list(static_cast<tt_option_list *>(item->values));
        break;
    case OPTION_NUMBER_OR_NESTED:
        if (item->value_kind == OPTION_NUMBER)
            pool_free(sizeof(int32_t) * static_cast<size_t>(count), item->values);
        else
            free_option_list(static_cast<tt_option_list *>(item->values));
        break;
    default:
        pool_free(sizeof(int32_t) * static_cast<size_t>(count), item->values);
        break;
    }
    item->values = nullptr;
}

} // namespace

void free_option_item(tt_option_list *item)
{
    free_item_values(item);
    if (tt_option_type *row = item->row) {
        // A row whose only holder is this item leaves its table before the
        // last reference goes. Other threads take and drop counts of the
        // same row, and add rows to its table, inside the reference
        // section: the count is read, the row unlinked and the count
        // dropped there too, as one step.
        tt_world_section section(&tt_world::reference_section);
        if (row->header.reference_count == 1)
            unlink_row(row);
        release_reference(&row->header);
    }
    pool_free(sizeof(tt_option_list), item);
}

void free_option_list(tt_option_list *list)
{
    while (list) {
        tt_option_list *next = list->next;
        free_option_item(list);
        list = next;
    }
}
