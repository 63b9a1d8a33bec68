// Tests of object headers, internal keys, the user key tables, renumbering
// and reference counting.
//
// The objects here are bare records of the right type made with
// new_object; they are never released through their type's release
// routine (which belongs to the module that makes real ones) and go with
// the pool when the system is reset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"

namespace {

/* Room for the whole record of any type, zeroed. */
constexpr size_t RECORD = 512;

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        context = enter_routine("Keys_Test");
        // Taken after the reset, so that the pointer is to the system record this test works on.
        world = _TOLVAR;
        root = new_object(RECORD, TYPE_SEGMENT, &world->header);
    }
    void TearDown() override
    {
        // open() leaves the list pointing at a member of this fixture. It must be unhooked before
        // the reset and before the fixture is destroyed.
        if (_TOLVAR && context)
            context->open_top = &context->open_marker.header;
        TC_Reset_System();
    }

    tt_object_header *make(uint8_t type, tt_object_header *owner) { return new_object(RECORD, type, owner); }

    /* Makes `segment` the innermost open segment of the calling thread. */
    void open(tt_object_header *segment)
    {
        // There is one entry for the whole fixture, so opening a second segment replaces the first
        // instead of nesting inside it.
        entry = tt_open_list{};
        entry.header.type = TYPE_OPEN_LIST;
        entry.header.open_kind = OPEN_SEGMENT;
        entry.header.opened = segment;
        entry.segment = segment;
        context->open_top = &entry.header;
    }
    void close_all() { context->open_top = &context->open_marker.header; }

    tt_thread_context *context = nullptr;
    tt_world *world = nullptr;
    tt_object_header *root = nullptr;
    // Kept as a member because the thread context goes on pointing at it after open() returns.
    tt_open_list entry{};
};

TEST_F(KeysTest, TypeNamesCoverEveryCode)
{
    struct {
        int type;
        const char *name;
    } cases[] = {{TYPE_STYLE, "style"},       {TYPE_STREAMING_MODE, "streaming mode"},
                 {TYPE_CUTTING_PLANE, "cutting plane"}, {TYPE_MISSING_GEOMETRY, "missing geometry"},
                 {TYPE_SEGMENT, "segment"},   {TYPE_OPEN_LIST, "open list"},
                 {TYPE_WORLD, "world"},       {TYPE_ERROR_HANDLER, "error handler"},
                 {TYPE_VERTEX, "vertex"},     {92, ""},
                 {-1, ""}};
    for (const auto &c : cases)
        EXPECT_STREQ(object_type_name(c.type), c.name) << c.type;
    // The length is stored beside the name, so changing a name in the table means changing its
    // length too.
    for (int t = 0; t < OBJECT_TYPE_COUNT; ++t)
        EXPECT_EQ(object_type_names[t].length, static_cast<int32_t>(std::strlen(object_type_names[t].name))) << t;
}

TEST_F(KeysTest, NewObjectsHaveAFreshInternalKey)
{
    // Two objects of the same type and owner show that the key belongs to the object alone. Each
    // starts with one reference, and its current key equals its internal key until a user key is
    // given.
    tt_object_header *a = make(TYPE_POLYLINE, root);
    tt_object_header *b = make(TYPE_POLYLINE, root);
    EXPECT_EQ(a->reference_count, 1);
    EXPECT_EQ(a->owner, root);
    EXPECT_LT(a->key, -1);
    EXPECT_EQ(a->key, a->internal_key);
    EXPECT_NE(a->key, b->key);
    EXPECT_EQ(find_object_by_key(nullptr, a->key), a);
    EXPECT_EQ(find_object_by_key(nullptr, b->key), b);
    EXPECT_EQ(find_object_by_key(nullptr, NO_KEY), nullptr);
    EXPECT_EQ(find_object_by_key(nullptr, 12345), nullptr) << "a user key entered nowhere";
}

TEST_F(KeysTest, KeysBelowMinusOneThatNameNoLiveObjectFindNothing)
{
    tt_object_header *item = make(TYPE_POLYLINE, root);
    // An internal key has the sign bit set, a generation above INTERNAL_KEY_INDEX_BITS and a slot
    // number below. Unsigned arithmetic lets the probes change one part and keep the others.
    uint32_t bits = static_cast<uint32_t>(item->key);
    const TC_Key probes[] = {
        // Slot 0 holds an object made at start-up, so its generation 0 key
        // (INT32_MIN) names it; another generation of slot 0 names nothing.
        static_cast<TC_Key>(0x80000000u | (0x7Fu << INTERNAL_KEY_INDEX_BITS)),
        -2,
        static_cast<TC_Key>(0x80FFFFFEu),                          // a slot never given out
        static_cast<TC_Key>(bits ^ (1u << INTERNAL_KEY_INDEX_BITS)), // the right slot, another generation
        static_cast<TC_Key>(0xDEADBEEFu),
        static_cast<TC_Key>(0xC0000000u),
    };
    for (TC_Key key : probes) {
        // A probe could happen to equal the key just given out, which would rightly be found.
        if (key == item->key)
            continue;
        EXPECT_EQ(find_object_by_key(nullptr, key), nullptr) << std::hex << key;
        EXPECT_EQ(TC_KRenumber_Key(key, 5, "global"), NO_KEY) << std::hex << key;
    }
}

TEST_F(KeysTest, AFreedObjectsKeyFindsNothingEvenAfterItsSlotIsReused)
{
    // Type 70 objects are freed by their own release routine.
    tt_object_header *record = new_object(sizeof(tt_error_handler_record), TYPE_ERROR_HANDLER, &world->header);
    // Read before the release, because the record can't be touched afterwards.
    TC_Key old_key = record->key;
    release_reference(record);
    EXPECT_EQ(find_object_by_key(nullptr, old_key), nullptr);
    // Make many objects, so that the freed slot is given out again.
    std::vector<tt_object_header *> made;
    for (int i = 0; i < 200; ++i)
        made.push_back(make(TYPE_POLYLINE, root));
    EXPECT_EQ(find_object_by_key(nullptr, old_key), nullptr);
    for (tt_object_header *o : made) {
        EXPECT_NE(o->key, old_key);
        EXPECT_EQ(find_object_by_key(nullptr, o->key), o);
    }
}

TEST_F(KeysTest, NoFreedKeyEverNamesAnotherObjectHoweverOftenItsSlotIsReused)
{
    // With no other slot free, each object made takes the slot the last one
    // gave back. 300 cycles run well past the 128 generations a slot has.
    std::vector<TC_Key> freed;
    tt_object_header *object = make(TYPE_POLYLINE, root);
    // The slot number is kept so that the keys this slot served can be counted at the end.
    const uint32_t first_slot = static_cast<uint32_t>(object->internal_key) & INTERNAL_KEY_INDEX_MASK;
    for (int cycle = 0; cycle < 300; ++cycle) {
        freed.push_back(object->internal_key);
        // Only the key goes back. The record itself stays in the pool until the reset, which is
        // harmless because no lookup reaches it any more.
        release_internal_key(object);
        object = make(TYPE_POLYLINE, root);
        ASSERT_EQ(find_object_by_key(nullptr, object->key), object) << cycle;
        // Comparing with the whole history, not just the last key, catches a generation that wraps
        // round to an early one.
        for (TC_Key key : freed)
            ASSERT_NE(key, object->key) << cycle;
    }
    for (TC_Key key : freed) {
        EXPECT_EQ(find_object_by_key(nullptr, key), nullptr) << std::hex << key;
        EXPECT_EQ(TC_KRenumber_Key(key, 5, "global"), NO_KEY) << std::hex << key;
    }
    // The first slot served 128 objects and then retired.
    int served = 0;
    for (TC_Key key : freed)
        served += (static_cast<uint32_t>(key) & INTERNAL_KEY_INDEX_MASK) == first_slot;
    // At 128 keys a slot, 300 freed keys need at least three slots. A higher count here would mean
    // that a generation was used twice.
    EXPECT_EQ(served, 128);
}

TEST_F(KeysTest, FindOfTypeChecksTheKind)
{
    tt_object_header *segment = make(TYPE_SEGMENT, root);
    // The two type codes are an inclusive range, so giving the same code twice asks for exactly
    // that type.
    EXPECT_EQ(find_object_by_key_of_type(segment->key, TYPE_SEGMENT, TYPE_SEGMENT), segment);
    EXPECT_EQ(find_object_by_key_of_type(segment->key, FIRST_GEOMETRY_TYPE, LAST_GEOMETRY_TYPE), nullptr);
}

TEST_F(KeysTest, LocalKeysAreScopedByTheOpenSegment)
{
    tt_object_header *first = make(TYPE_SEGMENT, root);
    tt_object_header *second = make(TYPE_SEGMENT, root);
    tt_object_header *other = make(TYPE_SEGMENT, root);
    tt_object_header *in_first = make(TYPE_POLYLINE, first);
    tt_object_header *in_second = make(TYPE_POLYLINE, second);
    // Both items take 7 without a clash, since each entry is local to its own segment. The scope
    // word is accepted in either case.
    EXPECT_EQ(TC_KRenumber_Key(in_first->key, 7, "local"), 7);
    EXPECT_EQ(TC_KRenumber_Key(in_second->key, 7, "Local"), 7);

    open(first);
    EXPECT_EQ(find_object_by_key(nullptr, 7), in_first);
    open(second);
    EXPECT_EQ(find_object_by_key(nullptr, 7), in_second);
    // The second segment is still open here, so the answer can only come from the owner passed in.
    EXPECT_EQ(find_object_by_key(first, 7), in_first) << "an explicit owner wins";
    close_all();
    EXPECT_EQ(find_object_by_key(nullptr, 7), nullptr) << "nothing open: no local scope";

    // A global 7 answers where the open segment has no local 7.
    tt_object_header *global = make(TYPE_POLYLINE, other);
    EXPECT_EQ(TC_KRenumber_Key(global->key, 7, "global"), 7);
    open(other);
    EXPECT_EQ(find_object_by_key(nullptr, 7), global);
    // Now a local and a global 7 both apply, and the local one hides the global one.
    open(first);
    EXPECT_EQ(find_object_by_key(nullptr, 7), in_first);

    // The question is about this item's own entry, which is local to the first segment. The global
    // 7 that also exists doesn't make it true for another segment or for the system record.
    EXPECT_TRUE(key_used_in_owner_scope(first, in_first));
    EXPECT_FALSE(key_used_in_owner_scope(other, in_first));
    EXPECT_FALSE(key_used_in_owner_scope(&world->header, in_first));
}

TEST_F(KeysTest, RenumberingFollowsItsRules)
{
    tt_object_header *item = make(TYPE_SHELL, root);
    // Saved up front because item->key changes with each successful step, while this key goes on
    // naming the item throughout.
    TC_Key internal = item->internal_key;

    struct Step {
        TC_Key new_key;
        const char *scope;
        TC_Key expected;  // INT32_MAX stands for the internal key
        bool old_user_key_found;
    };
    // The rows build on each other, since each renumbers from the key the row before left. Asking
    // for -5 leaves 43 in place, while NO_KEY or the item's own internal key takes the user key
    // away.
    const Step steps[] = {
        {42, "global", 42, true},
        {43, "global", 43, false},           // 42 is gone
        {-5, "global", 43, false},           // another key below -1: unchanged
        {NO_KEY, "global", INT32_MAX, false},
        {44, nullptr, 44, false},
        {INT32_MAX, "global", INT32_MAX, false},  // its own internal key
    };
    TC_Key previous_user = NO_KEY;
    for (const Step &s : steps) {
        TC_Key new_key = s.new_key == INT32_MAX ? internal : s.new_key;
        TC_Key expected = s.expected == INT32_MAX ? internal : s.expected;
        TC_Key answer = TC_KRenumber_Key(item->key, new_key, s.scope);
        EXPECT_EQ(answer, expected) << "renumber to " << new_key;
        EXPECT_EQ(item->key, expected);
        // The old key is checked only when it has changed: after the -5 row the item still answers
        // to 43. Following the return to the internal key, 43 stays remembered and is checked once
        // more when 44 is given.
        if (previous_user >= 0 && previous_user != expected) {
            EXPECT_EQ(find_object_by_key(nullptr, previous_user), nullptr) << previous_user;
        }
        if (expected >= 0)
            previous_user = expected;
        EXPECT_EQ(find_object_by_key(nullptr, internal), item) << "the internal key always finds the item";
    }
    EXPECT_EQ(find_object_by_key(nullptr, 44), nullptr);
    EXPECT_EQ(world->global_keys.entry_count, 0);

    TC_Renumber_Key(internal, 99, "global");
    EXPECT_EQ(find_object_by_key(nullptr, 99), item);
    EXPECT_EQ(routine_depth(context), 0);
}

TEST_F(KeysTest, OnlyStylesGeometryIncludesAndSegmentsCanBeRenumbered)
{
    struct {
        uint8_t type;
        bool allowed;
    } cases[] = {{TYPE_STYLE, true},    {TYPE_COLOR, false},   {TYPE_CUTTING_PLANE, true},
                 {TYPE_MISSING_GEOMETRY, true}, {TYPE_INCLUDE, true}, {TYPE_SEGMENT, true},
                 {TYPE_LODS, false},    {TYPE_ALIAS, false},   {TYPE_ERROR_HANDLER, false},
                 {TYPE_STREAMING_MODE, false}};
    for (const auto &c : cases) {
        tt_object_header *item = make(c.type, root);
        EXPECT_EQ(TC_KRenumber_Key(item->key, 11, "global"), c.allowed ? 11 : NO_KEY)
            << object_type_name(c.type);
        // Key 11 is handed back before the next row, so that no two items in the table compete for
        // it.
        if (c.allowed)
            TC_KRenumber_Key(11, NO_KEY, "global");
    }
    tt_object_header *deleted = make(TYPE_POLYLINE, root);
    // The flag alone is enough to refuse the renumbering, even though the record still exists. An
    // object without an owner is refused as well.
    deleted->flags |= OBJECT_DELETED;
    EXPECT_EQ(TC_KRenumber_Key(deleted->key, 12, "global"), NO_KEY);
    tt_object_header *orphan = make(TYPE_POLYLINE, nullptr);
    EXPECT_EQ(TC_KRenumber_Key(orphan->key, 12, "global"), NO_KEY);
    EXPECT_EQ(TC_KRenumber_Key(NO_KEY, 12, "global"), NO_KEY);
}

TEST_F(KeysTest, TheNewestEntryOfAKeyWins)
{
    tt_object_header *older = make(TYPE_POLYLINE, root);
    tt_object_header *newer = make(TYPE_POLYLINE, root);
    // insert_user_key is called directly to put two objects under one global number.
    insert_user_key(older, 3, false);
    insert_user_key(newer, 3, false);
    EXPECT_EQ(find_object_by_key(nullptr, 3), newer);
    // This takes out the table entry but is given no key, so it runs while the header still holds
    // 3. The header is then set back to the internal key by hand.
    remove_user_key(newer);
    newer->key = newer->internal_key;
    EXPECT_EQ(find_object_by_key(nullptr, 3), older);
}

TEST_F(KeysTest, KeyHashFoldsTheHalvesSignExtended)
{
    // The two 16-bit halves are sign-extended and combined by exclusive or. For 0x00018000 the low
    // half extends to 0xFFFF8000, and with the high half 1 this gives 0xFFFF8001. The result can
    // be negative, so a plain signed remainder wouldn't do as a bucket index.
    EXPECT_EQ(key_hash(0x00000001u), 1);
    EXPECT_EQ(key_hash(0x00010000u), 1);
    EXPECT_EQ(key_hash(0x00018000u), static_cast<int32_t>(0xFFFF8001u));
    EXPECT_EQ(key_hash(0xFFFF0000u), -1);
    EXPECT_EQ(key_hash(0x12345678u), 0x1234 ^ 0x5678);
}

TEST_F(KeysTest, TablesDoubleAfterEightEntriesPerBucketAndKeepEveryKey)
{
    for (bool local : {false, true}) {
        tt_key_table *table = local ? &world->local_keys : &world->global_keys;
        // A new owner for each round keeps the scopes apart. In the global round it has no local
        // keys, so the same lookup with an owner falls through to the global table.
        tt_object_header *owner = make(TYPE_SEGMENT, root);
        std::vector<tt_object_header *> items;
        const int limit = KEY_TABLE_INITIAL_BUCKETS * KEY_TABLE_LOAD_LIMIT;  // 4096
        // The loop includes the limit and so inserts 4097 entries. The load is judged before an
        // entry is added: the 4097th finds 4096, which is still allowed, and the 4098th finds 4097
        // and makes the table double.
        for (int i = 0; i <= limit; ++i) {
            items.push_back(make(TYPE_POLYLINE, owner));
            insert_user_key(items.back(), 1000 + i, local);
        }
        EXPECT_EQ(table->entry_count, limit + 1);
        EXPECT_EQ(table->bucket_count, 512) << "4097 entries still fit 512 buckets";
        items.push_back(make(TYPE_POLYLINE, owner));
        insert_user_key(items.back(), 1000 + limit + 1, local);
        EXPECT_EQ(table->bucket_count, 1024) << "the next insertion doubles";
        // Doubling moves entries to new buckets, so every key is looked up again, not just the
        // latest.
        for (size_t i = 0; i < items.size(); ++i)
            ASSERT_EQ(find_object_by_key(owner, static_cast<TC_Key>(1000 + i)), items[i]) << i;
        for (tt_object_header *item : items)
            remove_user_key(item);
        EXPECT_EQ(table->entry_count, 0);
    }
}

/* A record holding one reference to another, for the release tests. It
 * borrows the type code of trim collections, a type nothing builds yet
 * (no module installs a release routine for it), so that the stand-in
 * release routine below takes the place of no real one. */
struct chain_record {
    // The header must stay the first member, because records are cast to and from tt_object_header
    // pointers.
    tt_object_header header;
    // Holds one counted reference, or null in the last record of the chain.
    tt_object_header *held;
};

int g_freed = 0;
// The held reference is passed to the pending list instead of being released here, which is what
// keeps the stack flat on a long chain. It has to be read before pool_free takes the record away.
void free_stand_in_chain_record(tt_object_header *object, tt_release_list *pending)
{
    auto *record = reinterpret_cast<chain_record *>(object);
    release_held(pending, record->held);
    ++g_freed;
    pool_free(sizeof(chain_record), record);
}

TEST_F(KeysTest, ReleasingALongChainOfSingleHoldersDoesNotRecurse)
{
    tt_release_routine saved = set_release_routine(TYPE_TRIM_COLLECTION, free_stand_in_chain_record);
    EXPECT_EQ(saved, nullptr) << "trim collections are built now: the stand-in must borrow a type still unbuilt";
    const int length = 200000;  // deep enough to overflow the stack if freeing recursed
    chain_record *head = nullptr;
    std::vector<TC_Key> keys;
    for (int i = 0; i < length; ++i) {
        auto *record = reinterpret_cast<chain_record *>(new_object(sizeof(chain_record), TYPE_TRIM_COLLECTION, nullptr));
        // The new record takes over the single reference that the previous head was created with,
        // so no add_reference is needed.
        record->held = head ? &head->header : nullptr;
        head = record;
        if (i % 1000 == 0)
            keys.push_back(record->header.key);
    }
    // A second holder keeps the middle of the chain alive.
    tt_object_header *middle = find_object_by_key(nullptr, keys[keys.size() / 2]);
    ASSERT_NE(middle, nullptr);
    add_reference(middle);
    g_freed = 0;
    // The release runs from the newest record down to the middle one, whose count only drops from
    // two to one. That frees 99999 records and stops there.
    release_reference(&head->header);
    int freed_first = g_freed;
    EXPECT_GT(freed_first, 0);
    EXPECT_LT(freed_first, length);
    EXPECT_EQ(find_object_by_key(nullptr, keys.back()), nullptr);
    EXPECT_EQ(find_object_by_key(nullptr, keys[keys.size() / 2]), middle);
    // This gives up the last reference to the middle record, and the remaining 100001 records
    // follow it.
    release_reference(middle);
    EXPECT_EQ(g_freed, length);
    for (TC_Key key : keys)
        EXPECT_EQ(find_object_by_key(nullptr, key), nullptr);
    set_release_routine(TYPE_TRIM_COLLECTION, saved);
}

TEST_F(KeysTest, ReleasingAnObjectWithAUserKeyTakesTheKeyOut)
{
    tt_release_routine saved = set_release_routine(TYPE_TRIM_COLLECTION, free_stand_in_chain_record);
    EXPECT_EQ(saved, nullptr) << "trim collections are built now: the stand-in must borrow a type still unbuilt";
    auto *record = reinterpret_cast<chain_record *>(new_object(sizeof(chain_record), TYPE_TRIM_COLLECTION, root));
    insert_user_key(&record->header, 77, false);
    EXPECT_EQ(find_object_by_key(nullptr, 77), &record->header);
    release_reference(&record->header);
    EXPECT_EQ(find_object_by_key(nullptr, 77), nullptr);
    set_release_routine(TYPE_TRIM_COLLECTION, saved);
}

TEST_F(KeysTest, ObjectChainsReleaseEachMember)
{
    tt_release_routine saved = set_release_routine(TYPE_TRIM_COLLECTION, free_stand_in_chain_record);
    EXPECT_EQ(saved, nullptr) << "trim collections are built now: the stand-in must borrow a type still unbuilt";
    tt_object_header *list = nullptr;
    for (int i = 0; i < 5; ++i) {
        tt_object_header *o = new_object(sizeof(chain_record), TYPE_TRIM_COLLECTION, root);
        // The members are linked through next and hold no references to each other. Each has only
        // the one from its creation, which the chain release gives up.
        o->next = list;
        list = o;
    }
    g_freed = 0;
    release_object_chain(list);
    EXPECT_EQ(g_freed, 5);
    set_release_routine(TYPE_TRIM_COLLECTION, saved);
}

TEST_F(KeysTest, DriverRegistrationIsMembershipOfEitherList)
{
    tt_object_header *listed = make(TYPE_DRIVER, root);
    tt_object_header *isolated = make(TYPE_DRIVER, root);
    tt_object_header *unlisted = make(TYPE_DRIVER, root);
    // The new records are zeroed, so their next pointers end each list after one driver.
    world->driver_list = listed;
    world->isolated_driver_list = isolated;
    EXPECT_TRUE(driver_is_registered(listed));
    EXPECT_TRUE(driver_is_registered(isolated));
    EXPECT_FALSE(driver_is_registered(unlisted));
    EXPECT_FALSE(driver_is_registered(nullptr));
    // Both lists are emptied before TearDown, because these are bare records and the reset must
    // not treat them as real drivers.
    world->driver_list = nullptr;
    world->isolated_driver_list = nullptr;
}

} // namespace
