// Tests of the generic containers: the hash map with supplied memory, the
// pool-based integer table, both lists and the identity initialisers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "database/containers.h"
#include "runtime/world.h"

namespace {

/* Supplied memory functions that count what is outstanding. */
int g_outstanding = 0;
// Stands in for the allocator of a container under test. Together with counting_free it keeps
// g_outstanding at blocks handed out minus blocks returned, so 0 after a destroy call means
// nothing was leaked.
void *counting_allocate(size_t size)
{
    ++g_outstanding;
    return std::malloc(size);
}
void counting_free(void *p)
{
    // A null pointer has no matching allocation, and std::free accepts it, so it must not lower
    // the count.
    if (p)
        --g_outstanding;
    std::free(p);
}

class ContainersTest : public ::testing::Test {
protected:
    // The system is reset here as well as in TearDown, so a test starts from a fresh state
    // whatever ran before it. The counter starts at 0 because the tests compare it with an
    // absolute value.
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Containers_Test");
        g_outstanding = 0;
    }
    void TearDown() override { TC_Reset_System(); }
};

// Walks the slots directly instead of calling a lookup, so duplicates show up. The state is tested
// along with the key, so a slot that is empty or deleted does not count, whatever key it holds.
int32_t used_slots_with_key(const tt_hash_map *map, int32_t key)
{
    int32_t n = 0;
    for (int32_t i = 0; i < map->slot_count; ++i)
        if (map->slots[i].state == SLOT_USED && map->slots[i].key == key)
            ++n;
    return n;
}

TEST_F(ContainersTest, MapGrowsBeforeHalfFull)
{
    tt_hash_map *map = hash_map_create(counting_allocate, 0, counting_free);
    EXPECT_EQ(map->slot_count, 1);
    hash_map_insert(map, 10, 100);
    EXPECT_EQ(map->slot_count, 1);
    hash_map_insert(map, 11, 110);
    EXPECT_EQ(map->slot_count, 2) << "1 slot < 2 x 1 used: grow on the second insert";
    for (int32_t k = 12; k < 40; ++k)
        hash_map_insert(map, k, k * 10);
    // Growth is decided from the count before an insert, so the last insert may leave the map one
    // entry over half full; hence used - 1. Here 30 keys are stored, which demands at least 58
    // slots.
    EXPECT_GE(map->slot_count, 2 * (map->used - 1));
    for (int32_t k = 10; k < 40; ++k)
        EXPECT_EQ(hash_map_lookup_item(map, k), k * 10) << k;
    hash_map_destroy(map);
    EXPECT_EQ(g_outstanding, 0);

    struct row {
        int32_t hint;
        int32_t slots;
    };
    // A size hint is rounded up to a power of two: 3 gives 4 slots and 100 gives 128. A hint of 0
    // still gives one slot.
    for (row r : {row{0, 1}, row{1, 1}, row{2, 2}, row{3, 4}, row{100, 128}}) {
        tt_hash_map *m = hash_map_create(counting_allocate, r.hint, counting_free);
        EXPECT_EQ(m->slot_count, r.slots) << r.hint;
        hash_map_destroy(m);
    }
}

TEST_F(ContainersTest, MapDuplicatesRemovalAndDeletedSlots)
{
    // The size matters below: with 16 slots the keys 3, 19 and 35 all leave 3 modulo 16 and so
    // collide.
    tt_hash_map *map = hash_map_create(counting_allocate, 16, counting_free);
    hash_map_insert(map, 5, 1);
    hash_map_insert(map, 5, 2);
    EXPECT_EQ(used_slots_with_key(map, 5), 2);
    intptr_t item = 0;
    EXPECT_EQ(hash_map_remove(map, 5, &item), 1);
    EXPECT_EQ(item, 1) << "the first slot in probe order goes";
    EXPECT_EQ(used_slots_with_key(map, 5), 1);
    // This call returns the item itself and 0 for an absent key, whereas hash_map_remove returns a
    // found flag and hands the item back through its pointer.
    EXPECT_EQ(hash_map_take(map, 5), 2);
    EXPECT_EQ(hash_map_take(map, 5), 0);
    EXPECT_EQ(hash_map_remove(map, 5, &item), 0);

    // Keys with one home slot chain; removing the first leaves a deleted
    // slot that lookups pass over.
    hash_map_insert(map, 3, 30);
    hash_map_insert(map, 3 + 16, 190);
    hash_map_insert(map, 3 + 32, 350);
    EXPECT_EQ(hash_map_take(map, 3), 30);
    EXPECT_EQ(hash_map_lookup_item(map, 3 + 32), 350);
    // The low four bits of -13 are 0011, so the search for this absent key also starts at slot 3
    // and must end in a miss rather than match a neighbour.
    EXPECT_EQ(hash_map_lookup_item(map, -13), 0);
    int32_t deleted = 0;
    for (int32_t i = 0; i < map->slot_count; ++i)
        deleted += map->slots[i].state == SLOT_DELETED;
    EXPECT_GT(deleted, 0);
    // In 4 slots the keys 19 and 35 still share home slot 3, so the lookups after the resize also
    // cover a collision that was rebuilt.
    hash_map_resize(map, 4);
    EXPECT_EQ(map->slot_count, 4) << "2 used, 4 requested";
    deleted = 0;
    for (int32_t i = 0; i < map->slot_count; ++i)
        deleted += map->slots[i].state == SLOT_DELETED;
    EXPECT_EQ(deleted, 0) << "a resize drops deleted slots";
    EXPECT_EQ(hash_map_lookup_item(map, 19), 190);
    EXPECT_EQ(hash_map_lookup_item(map, 35), 350);
    // Negative keys find their home slot by two's complement.
    hash_map_insert(map, -7, 77);
    EXPECT_EQ(hash_map_lookup_item(map, -7), 77);
    hash_map_destroy(map);
    EXPECT_EQ(g_outstanding, 0);
}

TEST_F(ContainersTest, MapStringKeys)
{
    tt_hash_map *map = hash_map_create(counting_allocate, 4, counting_free);
    // "ad" and "bc" have the same byte sum.
    hash_map_insert_string(map, "ad", 1);
    // Both texts sum to 197 (97 + 100 and 98 + 99), so a hash that ignored character order could
    // not separate them. Each must still return its own item.
    hash_map_insert_string(map, "bc", 2);
    hash_map_insert_string(map, "Zebra", 3);
    EXPECT_NE(map->string_weights, nullptr);
    EXPECT_EQ(map->string_weight_count, 64);
    EXPECT_EQ(hash_map_find_string_item(map, "ad"), 1);
    EXPECT_EQ(hash_map_find_string_item(map, "bc"), 2);
    EXPECT_EQ(hash_map_find_string_item(map, "zebra"), 0) << "case-sensitive";
    std::set<std::string> visited;
    // The visitor captures nothing; the set reaches it through the data pointer that is passed on
    // with each call.
    hash_map_for_each_string(
        map, [](intptr_t, const char *text, void *data) { static_cast<std::set<std::string> *>(data)->insert(text); },
        &visited);
    EXPECT_EQ(visited, (std::set<std::string>{"ad", "bc", "Zebra"}));
    intptr_t item = 0;
    EXPECT_EQ(hash_map_take_string(map, "ad", &item), 1);
    EXPECT_EQ(item, 1);
    // Taking "ad" must not cut off the other text.
    EXPECT_EQ(hash_map_find_string_item(map, "bc"), 2);
    EXPECT_EQ(hash_map_take_string_item(map, "missing"), 0);
    hash_map_destroy(map);
    EXPECT_EQ(g_outstanding, 0) << "texts and entries are freed with the map";
}

// The callback removes the entry it is being shown. The walk must neither skip nor repeat an entry
// because of that: 6 visits, with keys 0, 2 and 4 gone and 3 entries left.
TEST_F(ContainersTest, MapForEachMayRemoveItsSlot)
{
    tt_hash_map *map = hash_map_create(counting_allocate, 8, counting_free);
    for (int32_t k = 0; k < 6; ++k)
        hash_map_insert(map, k, k + 100);
    struct context {
        tt_hash_map *map;
        int visits;
    } c{map, 0};
    hash_map_for_each(
        map,
        [](intptr_t item, int32_t key, void *data) {
            auto *c = static_cast<context *>(data);
            ++c->visits;
            EXPECT_EQ(item, key + 100);
            if (key % 2 == 0)
                hash_map_take(c->map, key);
        },
        &c);
    EXPECT_EQ(c.visits, 6);
    EXPECT_EQ(map->used, 3);
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_EQ(hash_map_lookup_item(map, k), k % 2 ? k + 100 : 0);
    hash_map_destroy(map);
}

TEST_F(ContainersTest, IntTableIsAMultimap)
{
    tt_int_table *table = new_int_table(0);
    int_table_insert(table, 7, 1);
    int_table_insert(table, 7, 2);
    int_table_insert(table, 8, 3);
    // Both copies are found, in probe order (a resize may reorder them).
    intptr_t item = 0;
    intptr_t other = 0;
    // The third argument picks among entries with the same key: 0 and 1 reach the two copies of
    // key 7, and 2 runs past them and returns 0.
    EXPECT_EQ(int_table_lookup(table, 7, 0, &item), 1);
    EXPECT_EQ(int_table_lookup(table, 7, 1, &other), 1);
    EXPECT_EQ(std::set<intptr_t>({item, other}), std::set<intptr_t>({1, 2}));
    EXPECT_EQ(int_table_lookup(table, 7, 2, &item), 0);
    EXPECT_EQ(int_table_lookup(table, 9, 0, &item), 0);
    // Multiples of 3 never equal 7 or 8, so the entries made above cannot answer for these keys
    // and match number 0 is the one inserted here.
    for (int32_t k = 0; k < 500; ++k)
        int_table_insert(table, k * 3, k);
    for (int32_t k = 0; k < 500; ++k) {
        ASSERT_EQ(int_table_lookup(table, k * 3, 0, &item), 1) << k;
        EXPECT_EQ(item, k);
    }
    // The same bound as for the hash map: 503 entries need at least 1004 slots.
    EXPECT_GE(table->slot_count, 2 * (table->used - 1));
    free_int_table(table);
}

TEST_F(ContainersTest, VlistCursor)
{
    vlist_s *list = vlist_create(counting_allocate, counting_free);
    int values[5] = {0, 1, 2, 3, 4};
    for (int &v : values)
        vlist_push_back(list, &v);
    EXPECT_EQ(list->count, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(vlist_item_at(list, i), &values[i]);
    EXPECT_EQ(list->cursor_index, 4);
    // A copy of the list structure keeps the cursor fields as they were before the failing lookup,
    // for comparison afterwards.
    vlist_s before = *list;
    EXPECT_EQ(vlist_item_at(list, 5), nullptr);
    EXPECT_EQ(list->cursor, before.cursor) << "an index past the end leaves the cursor";
    EXPECT_EQ(list->cursor_index, before.cursor_index);
    EXPECT_EQ(vlist_item_at(list, 1), &values[1]) << "walking back restarts from the head";

    int front = 9;
    vlist_push_front(list, &front);
    // A push at the front shifts the index of the existing entries by one, so the cursor left at
    // index 1 would be wrong. It has to move to the new head.
    EXPECT_EQ(list->cursor, list->head);
    EXPECT_EQ(list->cursor_index, 0);
    EXPECT_EQ(vlist_remove_item(list, &values[4]), 1);
    // The removed item was the last one, so the tail must step back to its predecessor.
    EXPECT_EQ(list->tail->item, &values[3]);
    EXPECT_EQ(vlist_remove_item(list, &values[4]), 0);
    EXPECT_EQ(vlist_pop_front(list), &front);
    EXPECT_EQ(list->count, 4);
    // The stored items are addresses of variables and never null, so a null result can only mean
    // that the list is empty.
    while (vlist_pop_front(list)) {
    }
    EXPECT_EQ(list->tail, nullptr);
    EXPECT_EQ(vlist_pop_front(list), nullptr);
    vlist_push_back(list, &values[0]);
    // The list still holds one entry here, so the zero count below shows that destroying it frees
    // remaining nodes too. The item is a local variable and stays with the test.
    vlist_destroy(list);
    EXPECT_EQ(g_outstanding, 0);
}

TEST_F(ContainersTest, ItemListReverseAndPairs)
{
    tt_item_list *list = new_item_list();
    int a = 1, b = 2, c = 3;
    item_list_push_back(list, &b);
    item_list_push_back(list, &c);
    item_list_push_front(list, &a);
    item_list_reverse(list);
    EXPECT_EQ(list->head->item, &c);
    EXPECT_EQ(list->tail->item, &a);
    EXPECT_EQ(item_list_pop_front(list), &c);
    EXPECT_EQ(item_list_pop_front(list), &b);
    EXPECT_EQ(item_list_pop_front(list), &a);
    EXPECT_EQ(item_list_pop_front(list), nullptr);
    // Popping the last entry has to clear the tail as well as the head; otherwise the push that
    // follows could link to a node that is gone.
    EXPECT_EQ(list->tail, nullptr);
    item_list_push_pair(list, 42, 4200);
    auto *pair = static_cast<tt_item_pair *>(item_list_pop_front(list));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->key, 42);
    EXPECT_EQ(pair->value, 4200);
    free_item_list(list);
}

TEST_F(ContainersTest, IdentityInitialisers)
{
    float m[16];
    // Bytes of 0x7F make floats of about 3.4e38, neither 0 nor 1, so an element left unwritten
    // fails the check.
    std::memset(m, 0x7F, sizeof m);
    identity_matrix(m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], (i == 0 || i == 5 || i == 10 || i == 15) ? 1.0f : 0.0f) << i;
    tt_matrix record{};
    record.reference_count = 7;
    record.flags = 0x1F;
    record.scale = 3.0f;
    identity_matrix_record(&record);
    EXPECT_EQ(record.reference_count, 7) << "the reference count is not touched";
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(record.scale, 1.0f);
    // A comparison of bytes is stricter than the one above: it would reject -0.0 where the matrix
    // holds 0.0.
    EXPECT_EQ(std::memcmp(record.elements, m, sizeof m), 0);
}

} // namespace
