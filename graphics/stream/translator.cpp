/*
 * translator.cpp - the index/key translator and the remembered-segment set.
 *
 * Index to key is a direct array access; key to index walks the key's
 * bucket, whose blocks of 32 indices are added at the head, newest first.
 */
#include "graphics/stream/translator.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Both tables hash into chains of fixed blocks, newest block at the head;
// these serve either Block type.

template <class Block, size_t N>
void clear_chains(Block *(&buckets)[N])
{
    // The bucket arrays have no initialiser in their classes, so the constructors must run this
    // before anything walks or frees a chain; an empty bucket is a null head.
    for (auto &b : buckets)
        b = nullptr;
}

template <class Block, size_t N>
void free_chains(Block *(&buckets)[N])
{
    // The heads are taken by reference and end up null, so the table can be filled again after
    // clean() and a second call finds nothing to free.
    for (auto &head : buckets) {
        while (head != nullptr) {
            // The link is read before the delete, since it lives inside the block being freed.
            Block *next = head->next;
            delete head;
            head = next;
        }
    }
}

// Makes sure the head block of a chain has a free slot, adding a new head
// when it is full or missing; false when that allocation fails.
template <class Block, int Size>
bool room_at_head(Block *&head)
{
    // Only the head of a chain can be partly filled; the blocks behind it hold Size items each.
    // With Size 32, the 33rd item of a bucket opens a second block.
    if (head == nullptr || head->count == Size) {
        Block *block = new (std::nothrow) Block;
        if (block == nullptr)
            return false;
        // A plain new leaves the block's members unset, so link and count are filled in before it
        // becomes the head. Slots at or above count are never read.
        block->next = head;
        block->count = 0;
        head = block;
    }
    return true;
}

} // namespace

Internal_Translator::Internal_Translator()
{
    clear_chains(m_buckets);
}

Internal_Translator::~Internal_Translator()
{
    clean();
}

void Internal_Translator::clean()
{
    free_chains(m_buckets);
    // The extra records are reachable only through the entries, so they go before the array. The
    // loop covers the whole capacity; entries without a record hold null, which delete ignores.
    for (int i = 0; i < m_capacity; ++i)
        delete m_pairs[i].extra;
    std::free(m_pairs);
    m_pairs = nullptr;
    m_capacity = 0;
    m_used = 0;
    m_bytes = 0;
}

TK_Status Internal_Translator::add_pair(int index, ID_Key key)
{
    // realloc copies raw bytes and runs no constructors, so each entry's extra pointer must stay
    // valid after a plain byte copy.
    static_assert(std::is_trivially_copyable_v<Index_Key_Pair>,
                  "entries move with realloc");
    if (index < 0 || index > Max_Index)
        return TK_Error;
    if (index >= m_capacity) {
        // At least 4096 entries beyond the index; a large table grows by
        // half so that pairing n indices one by one stays linear. Near the
        // byte limit it takes half of the room left each time, leaving the
        // rest for hash blocks and extra records.
        int64_t capacity = static_cast<int64_t>(index) + Growth;
        // Pairing 0, 1, 2 and so on gives capacities 4096, 8192, 12288 and then 18432, the first
        // time that half the old size beats the fixed step.
        if (m_capacity > Growth && capacity < m_capacity + m_capacity / 2)
            capacity = m_capacity + m_capacity / 2;
        if (capacity > Max_Index + Growth)
            capacity = Max_Index + Growth;
        size_t entry = sizeof(Index_Key_Pair);
        size_t old_bytes = static_cast<size_t>(m_capacity) * entry;
        // The old array counts as free room because the new one replaces it. With a limit of 1000
        // and 700 bytes in use, 400 of them entries, room is 700. A limit lowered below the other
        // allocations gives 0 instead of wrapping round.
        size_t room = m_byte_limit > m_bytes - old_bytes ? m_byte_limit - (m_bytes - old_bytes) : 0;
        if (static_cast<size_t>(capacity) * entry > room) {
            size_t needed = (static_cast<size_t>(index) + 1) * entry;
            if (needed > room)
                return TK_Error;
            // For 16-byte entries, index 99 and room for 4800 bytes, 1600 are needed and half of
            // the other 3200 is taken, which makes 200 entries.
            capacity = index + 1 + static_cast<int64_t>((room - needed) / (2 * entry));
        }
        if (capacity <= index)
            return TK_Error;
        // When realloc fails the old array is still valid, and as m_pairs and m_capacity are not
        // yet changed, earlier pairs stay usable.
        void *grown = std::realloc(m_pairs, static_cast<size_t>(capacity) * entry);
        if (grown == nullptr)
            return TK_Error;
        m_pairs = static_cast<Index_Key_Pair *>(grown);
        // The added tail is raw memory. assigned() relies on index -1 and clean() on a null extra
        // in entries never paired.
        for (int64_t i = m_capacity; i < capacity; ++i)
            new (&m_pairs[i]) Index_Key_Pair();
        m_bytes += static_cast<size_t>(capacity) * entry - old_bytes;
        m_capacity = static_cast<int>(capacity);
    }
    // The mask keeps the bucket within 0 to 1023 for negative keys too. Key 70000 is 0x11170; XOR
    // with 1, its upper half, gives 0x11171, so bucket 0x171 or 369.
    Block *&head = m_buckets[tk_key_bucket(key)];
    if (head == nullptr || head->count == Block_Size) {
        if (!allowed(sizeof(Block)))
            return TK_Error;
        if (!room_at_head<Block, Block_Size>(head))
            return TK_Error;
        m_bytes += sizeof(Block);
    }
    // The entry is written only once a hash slot is certain, so a failed call leaves no index that
    // key lookup cannot reach. Pairing an index again leaves its old item in the former key's
    // bucket, where find_index rejects it by comparing keys.
    m_pairs[index].index = index;
    m_pairs[index].key = key;
    if (index + 1 > m_used)
        m_used = index + 1;
    head->items[head->count++] = index;
    return TK_Normal;
}

TK_Status Internal_Translator::index_to_key(int index, ID_Key &key) const
{
    if (!assigned(index))
        return TK_NotFound;
    key = m_pairs[index].key;
    return TK_Normal;
}

// The newest assigned index paired with key, or -1.
int Internal_Translator::find_index(ID_Key key) const
{
    // Blocks run newest first and each is read from its last item down. A key paired with 5 and
    // then 9 gives 9; if 9 is later paired with another key, the search falls back to 5.
    for (Block const *b = m_buckets[tk_key_bucket(key)]; b != nullptr; b = b->next) {
        for (int i = b->count - 1; i >= 0; --i) {
            int index = b->items[i];
            if (assigned(index) && m_pairs[index].key == key)
                return index;
        }
    }
    return -1;
}

TK_Status Internal_Translator::key_to_index(ID_Key key, int &index) const
{
    // The result goes through a local, so the caller's index is untouched when the key is not
    // found.
    int found = find_index(key);
    if (found < 0)
        return TK_NotFound;
    index = found;
    return TK_Normal;
}

Internal_Translator::Extra *Internal_Translator::extra_of(int i)
{
    if (!assigned(i))
        return nullptr;
    if (m_pairs[i].extra == nullptr) {
        if (!allowed(sizeof(Extra)))
            return nullptr;
        // The record starts zeroed, so variants never recorded read as offset 0 and length 0. Its
        // bytes are counted only after the allocation succeeds.
        m_pairs[i].extra = new (std::nothrow) Extra();
        if (m_pairs[i].extra != nullptr)
            m_bytes += sizeof(Extra);
    }
    return m_pairs[i].extra;
}

TK_Status Internal_Translator::add_variant(ID_Key key, int variant, int offset, int length)
{
    int index = find_index(key);
    if (index < 0)
        return TK_NotFound;
    // The key is checked before the variant, so an unknown key gives TK_NotFound even with a
    // variant out of range.
    if (variant < 0)
        variant = 0;
    if (variant >= Variant_Count)
        return TK_Error;
    Extra *extra = m_pairs[index].extra;
    if (extra == nullptr) {
        // With neither half to store, no record is allocated just to hold zeros.
        if (offset < 0 && length < 0)
            return TK_Normal;
        extra = extra_of(index);
        if (extra == nullptr)
            return TK_Error;
    }
    if (offset >= 0)
        extra->variants[variant][0] = offset;
    if (length >= 0)
        extra->variants[variant][1] = length;
    return TK_Normal;
}

TK_Status Internal_Translator::add_bounds(ID_Key key, float const *box)
{
    int index = find_index(key);
    if (index < 0)
        return TK_NotFound;
    // Clearing drops only the flag bit: the old floats stay but key_bounds no longer returns them,
    // and no record is made for a key that has none.
    if (box == nullptr) {
        if (m_pairs[index].extra != nullptr)
            m_pairs[index].extra->flags &= ~1;
        return TK_Normal;
    }
    Extra *extra = extra_of(index);
    if (extra == nullptr)
        return TK_Error;
    extra->flags |= 1;
    std::memcpy(extra->bounds, box, sizeof extra->bounds);
    return TK_Normal;
}

TK_Status Internal_Translator::key_variant_offset(ID_Key key, int variant, int &offset,
                                                  int &length, int &index) const
{
    int found = find_index(key);
    if (found < 0)
        return TK_NotFound;
    if (variant < 0)
        variant = 0;
    // Reading a variant above 7 is TK_NotFound, whereas add_variant calls it TK_Error. The three
    // outputs are set only on success.
    if (variant >= Variant_Count)
        return TK_NotFound;
    index = found;
    Extra const *extra = m_pairs[found].extra;
    if (extra == nullptr) {
        offset = 0;
        length = 0;
    } else {
        offset = extra->variants[variant][0];
        length = extra->variants[variant][1];
    }
    return TK_Normal;
}

TK_Status Internal_Translator::key_variant_offset(ID_Key key, int variant, int &offset,
                                                  int &length) const
{
    int index = 0;
    return key_variant_offset(key, variant, offset, length, index);
}

TK_Status Internal_Translator::key_variant_offset(ID_Key key, int variant, int &offset) const
{
    int length = 0, index = 0;
    return key_variant_offset(key, variant, offset, length, index);
}

TK_Status Internal_Translator::key_bounds(ID_Key key, float *box) const
{
    int index = find_index(key);
    if (index < 0)
        return TK_NotFound;
    Extra const *extra = m_pairs[index].extra;
    // A record may exist for variant data alone, so its presence does not prove that there are
    // bounds.
    if (extra == nullptr || (extra->flags & 1) == 0)
        return TK_NotFound;
    std::memcpy(box, extra->bounds, sizeof extra->bounds);
    return TK_Normal;
}

/* ---- remembered segments ------------------------------------------------ */

Internal_Key_Record::Internal_Key_Record()
{
    clear_chains(m_buckets);
}

Internal_Key_Record::~Internal_Key_Record()
{
    clean();
}

void Internal_Key_Record::clean()
{
    free_chains(m_buckets);
}

TK_Status Internal_Key_Record::add_key(ID_Key key)
{
    // The blocks hold the keys themselves, so find_key needs no second table, and no byte limit
    // applies here.
    Block *&head = m_buckets[tk_key_bucket(key)];
    if (!room_at_head<Block, Block_Size>(head))
        return TK_Error;
    head->items[head->count++] = key;
    return TK_Normal;
}

TK_Status Internal_Key_Record::find_key(ID_Key key) const
{
    for (Block const *b = m_buckets[tk_key_bucket(key)]; b != nullptr; b = b->next)
        for (int i = 0; i < b->count; ++i)
            if (b->items[i] == key)
                return TK_Normal;
    return TK_NotFound;
}
