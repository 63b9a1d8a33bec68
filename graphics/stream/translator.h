/*
 * translator.h - file indices and keys: the index/key translator with its
 * per-key variant offsets and bounds, and the set of remembered segments.
 *
 * Records name earlier objects by file index. The translator maps indices to
 * keys by direct array access and keys to indices through 1024 hash buckets
 * of blocks of 32 indices, so that tagging a large scene stays linear. The
 * index array grows to 4096 entries beyond the highest index, by half its
 * size once it is larger than that.
 *
 * Memory follows what a stream really holds: entries exist up to the
 * highest index paired, hash blocks and per-index extra records only for
 * what was added. Everything the translator allocates is counted against a
 * byte limit (256 MiB by default, settable); past it, pairing and extra
 * records fail and the reader refuses the file with a message.
 */
#pragma once

#include <cstddef>

#include "graphics/stream/tsf_types.h"
#include "platform/base/export.h"

/* Bucket of a key in the translator and the remembered-segment set. */
inline int tk_key_bucket(ID_Key key)
{
    return static_cast<int>((key ^ (key >> 16)) & 0x3FF);
}

class TOLVAR_EXPORT Internal_Translator {
public:
    /* Max_Index bounds the table like every other count of the format
     * (16777216): a stream of Tag records cannot make it grow further. */
    enum {
        Bucket_Count = 1024,
        Block_Size = 32,
        Growth = 4096,
        Variant_Count = 8,
        Max_Index = 1 << 24
    };
    /* The default byte limit: 256 MiB, about nine million tagged objects,
     * or two million with dictionary data. */
    static constexpr size_t Default_Byte_Limit = size_t(256) << 20;

    /* Optional per-key data: offset and length of up to 8 variants of the
     * object's record, and its bounding cuboid when flags bit 0 is set. */
    struct Extra {
        int variants[Variant_Count][2] = {};
        int flags = 0;
        float bounds[6] = {};
    };
    /* One index entry; free when index is -1, assigned when index equals
     * the entry's own position. */
    struct Index_Key_Pair {
        int index = -1;
        ID_Key key = -1;
        Extra *extra = nullptr;
    };

    Internal_Translator();
    ~Internal_Translator();
    Internal_Translator(Internal_Translator const &) = delete;
    Internal_Translator &operator=(Internal_Translator const &) = delete;

    /* Pairs index with key, growing the entries to index + 4096 (or one
     * and a half times the old size, when that is more; never past the
     * byte limit) when needed. TK_Error for an index below 0 or above
     * Max_Index, or when the entries or the hash block would pass the byte
     * limit; else TK_Normal. */
    TK_Status add_pair(int index, ID_Key key);
    /* The key of an assigned index; TK_NotFound otherwise. */
    TK_Status index_to_key(int index, ID_Key &key) const;
    /* The index of a key; TK_NotFound when the key has none. */
    TK_Status key_to_index(ID_Key key, int &index) const;
    /* Records the offset and/or length of a variant (0..7; negative counts
     * as 0) of a key's record. A negative offset or length leaves that half
     * unchanged. TK_NotFound when the key has no index, TK_Error for a
     * variant above 7. */
    TK_Status add_variant(ID_Key key, int variant, int offset, int length);
    /* With a box, stores the 6 floats (min xyz, max xyz) as the key's
     * bounds; with null, clears them. TK_NotFound when the key has no index. */
    TK_Status add_bounds(ID_Key key, float const *box);
    /* Offset and length of a variant (0 and 0 without extra data) and the
     * key's index. TK_NotFound when the key has no index. */
    TK_Status key_variant_offset(ID_Key key, int variant, int &offset, int &length,
                                 int &index) const;
    TK_Status key_variant_offset(ID_Key key, int variant, int &offset, int &length) const;
    TK_Status key_variant_offset(ID_Key key, int variant, int &offset) const;
    /* The key's bounds; TK_NotFound without an index, extra data or bounds. */
    TK_Status key_bounds(ID_Key key, float *box) const;
    /* Frees every block, extra record and entry; keeps the byte limit. */
    void clean();

    /* Cap on the bytes of entries, hash blocks and extra records. A limit
     * below what is already allocated refuses only further growth. */
    void set_byte_limit(size_t bytes) { m_byte_limit = bytes; }
    size_t byte_limit() const { return m_byte_limit; }
    /* Bytes allocated now (entries, hash blocks and extra records). */
    size_t bytes() const { return m_bytes; }

    int capacity() const { return m_capacity; }
    /* One more than the highest index ever paired. */
    int used() const { return m_used; }
    /* Entry i (0 <= i < capacity()), for the dictionary writer and reader. */
    Index_Key_Pair const &entry(int i) const { return m_pairs[i]; }
    bool assigned(int i) const
    {
        return i >= 0 && i < m_capacity && m_pairs[i].index == i;
    }
    /* The extra record of index i, made when absent; null on failure (also
     * past the byte limit) or for an unassigned index. */
    Extra *extra_of(int i);

private:
    struct Block {
        Block *next;
        int count;
        int items[Block_Size];
    };
    int find_index(ID_Key key) const;
    bool allowed(size_t more) const { return more <= m_byte_limit && m_bytes <= m_byte_limit - more; }

    size_t m_bytes = 0;
    size_t m_byte_limit = Default_Byte_Limit;
    int m_capacity = 0;
    int m_used = 0;
    Index_Key_Pair *m_pairs = nullptr;
    Block *m_buckets[Bucket_Count];
};

/* A set of keys (the segments already written), hashed like the
 * translator. */
class TOLVAR_EXPORT Internal_Key_Record {
public:
    enum { Bucket_Count = 1024, Block_Size = 32 };

    Internal_Key_Record();
    ~Internal_Key_Record();
    Internal_Key_Record(Internal_Key_Record const &) = delete;
    Internal_Key_Record &operator=(Internal_Key_Record const &) = delete;

    /* Adds key (duplicates are the caller's concern). */
    TK_Status add_key(ID_Key key);
    /* TK_Normal when present, TK_NotFound otherwise. */
    TK_Status find_key(ID_Key key) const;
    void clean();

private:
    struct Block {
        Block *next;
        int count;
        ID_Key items[Block_Size];
    };
    Block *m_buckets[Bucket_Count];
};

/* An item queued for a later writing pass. */
struct Internal_Revisit_Item {
    Internal_Revisit_Item *m_next = nullptr;
    ID_Key m_key = -1;
    ID_Key m_context_key = -1;
    int m_variant = 0;
    float m_priority = 0.0f;
    unsigned char m_opcode = 0;
};

/* A queued external reference: a path to read after the current file and
 * the key of the segment it is read into. */
struct Internal_ExRef_List {
    Internal_ExRef_List *m_next = nullptr;
    char *m_path = nullptr;
    ID_Key m_context = -1;
};
