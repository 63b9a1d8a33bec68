/*
 * key_path_entries.h - the entries of a key path, held for one query.
 *
 * key_path_to_segments (attributes/net_lookup.h) turns a key path into the
 * segments it passes, with the segments between two keys inserted. Most
 * paths are short: up to 64 entries live on the caller's stack; a longer
 * path, or one whose inserted segments do not fit there, takes a pool
 * block of KEY_PATH_LIMIT entries, given back when the holder goes.
 */
#pragma once

#include <cstdint>

#include "attributes/net_lookup.h"
#include "runtime/memory_pool.h"
#include "tolvar.h"

class tt_key_path_entries {
public:
    tt_key_path_entries() = default;
    ~tt_key_path_entries() { release(); }
    tt_key_path_entries(const tt_key_path_entries &) = delete;
    tt_key_path_entries &operator=(const tt_key_path_entries &) = delete;

    /* Converts `count` keys (innermost first); false, with no entries, for
     * a count of 0 or below, one above KEY_PATH_LIMIT, null keys or a path
     * that names nothing. May be called again to convert afresh. */
    bool convert(int32_t count, const TC_Key *keys)
    {
        count_ = 0;
        entries_ = nullptr;
        if (count <= 0 || count > KEY_PATH_LIMIT || !keys)
            return false;
        if (count <= STACK_ENTRIES) {
            count_ = key_path_to_segments(count, keys, stack_, STACK_ENTRIES);
            if (count_ > 0) {
                entries_ = stack_;
                return true;
            }
        }
        if (!pool_)
            pool_ = pool_array<tt_object_header *>(static_cast<size_t>(KEY_PATH_LIMIT));
        count_ = key_path_to_segments(count, keys, pool_, KEY_PATH_LIMIT);
        entries_ = count_ > 0 ? pool_ : nullptr;
        return count_ > 0;
    }

    /* The entries, outermost first, and their number (0 before a
     * successful convert). */
    tt_object_header *const *entries() const { return entries_; }
    int32_t count() const { return count_; }
    /* The last entry (the innermost segment, or a geometry item), or null. */
    tt_object_header *last() const { return count_ > 0 ? entries_[count_ - 1] : nullptr; }
    /* Drops the last entry (a geometry item measured on its own). */
    void drop_last()
    {
        if (count_ > 0)
            --count_;
    }
    /* Whether the entries live in a pool block (for tests of long paths). */
    bool in_pool() const { return entries_ != nullptr && entries_ == pool_; }

private:
    static constexpr int32_t STACK_ENTRIES = 64;

    void release()
    {
        if (pool_)
            pool_free(static_cast<size_t>(KEY_PATH_LIMIT) * sizeof(tt_object_header *), pool_);
        pool_ = nullptr;
    }

    tt_object_header *stack_[STACK_ENTRIES];
    tt_object_header **pool_ = nullptr;
    tt_object_header **entries_ = nullptr;
    int32_t count_ = 0;
};
