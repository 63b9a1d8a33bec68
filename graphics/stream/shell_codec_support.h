/*
 * shell_codec_support.h - the pieces the shell connectivity compressor and
 * decompressor share: the per-call memory record and work arrays, the
 * block's bit streams and escape-coded integers, quantisation, vertex
 * prediction and the scheme-2 walk over a corner table.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/stream/shell_codec.h"

namespace shell_codec {

constexpr int32_t NONE = static_cast<int32_t>(0x80808080u);
constexpr int32_t NON_MANIFOLD = static_cast<int32_t>(0x80000001u);
constexpr int32_t DUMMY = static_cast<int32_t>(0x80000003u);

/* Operation codes. */
enum Operation : uint8_t { OP_C = 0, OP_L = 1, OP_E = 2, OP_R = 3, OP_S = 4, OP_HOLE = 5, OP_HANDLE = 6 };

/* Presence bits of the lists section. */
enum List_Bits : int32_t {
    LIST_HOLES = 0x01,
    LIST_HANDLES = 0x02,
    LIST_HANDLE_STEPS = 0x04,
    LIST_DUMMIES = 0x08,
    LIST_SPLITS = 0x10,
    LIST_BOX = 0x20,
    LIST_POINT_BITS = 0x40,
    LIST_NORMAL_BITS = 0x80
};

inline int32_t next_corner(int32_t c) { return c - c % 3 + (c % 3 == 2 ? 0 : c % 3 + 1); }
inline int32_t prev_corner(int32_t c) { return c - c % 3 + (c % 3 == 0 ? 2 : c % 3 - 1); }

/* Working memory kept between calls. A call made with the default memory
 * hooks takes its work arrays from a store of blocks its thread keeps:
 * a block given back when an array is done waits in the store for the
 * next call, so a thread that codes shell after shell touches no fresh
 * pages. take_kept answers a block of at least `bytes` (the store's
 * smallest that fits, else a new one) and its size in *granted, or null
 * when memory runs out;
 * give_kept puts a block back (the store keeps at most KEPT_BLOCKS, the
 * smallest is freed beyond). The stores of all threads are counted in
 * shell_codec_working_memory and emptied by
 * shell_codec_release_working_memory (shell_codec.h); a thread's store is
 * freed when the thread ends. */
constexpr int KEPT_BLOCKS = 48;
struct kept_block {
    void *memory;
    size_t bytes;
};
void *take_kept(size_t bytes, size_t *granted);
void give_kept(void *memory, size_t bytes);

/* The memory record of one call: the hooks with their defaults filled, and
 * whether its work arrays come from the thread's kept store (the caller
 * gave no allocate and no free hook). */
struct codec_memory {
    shell_codec_hooks hooks;
    bool kept = false;
    void *allocate(size_t size) const { return hooks.allocate(size, hooks.user); }
    void release(void *memory) const
    {
        if (memory)
            hooks.release(memory, hooks.user);
    }
};

/* Fills the defaults of a hooks record (malloc, free, nothing). */
shell_codec_hooks complete_hooks(shell_codec_hooks const *given);
/* Allocates the call's memory record with its own allocate hook; null on
 * failure. kept says whether the work arrays use the thread's kept store.
 * end_call runs the third hook and frees the record with its own free
 * hook. */
codec_memory *begin_call(shell_codec_hooks const &hooks, bool kept);
void end_call(codec_memory *memory);
/* Whether a caller's hooks leave the allocation to the codec (no allocate
 * and no free hook given), so that kept working memory may serve it. */
inline bool default_allocation(shell_codec_hooks const *given)
{
    return !given || (!given->allocate && !given->release);
}

/* A growable array whose memory comes from the call's hooks or, for a call
 * with the default hooks, from the thread's kept store. Sizes are checked
 * in 64 bits; every growth reports failure instead of throwing. The
 * entries of a grown array beyond its size hold no set values. */
template <typename T>
class work_array {
public:
    explicit work_array(codec_memory const *memory) : memory_(memory) {}
    ~work_array() { drop(); }
    work_array(work_array const &) = delete;
    work_array &operator=(work_array const &) = delete;

    /* Makes room for n entries (content kept); false on failure. */
    bool reserve(int64_t n)
    {
        if (n <= capacity_)
            return true;
        if (n > (int64_t{1} << 31) || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T))
            return false;
        size_t bytes = static_cast<size_t>(n) * sizeof(T);
        T *grown;
        size_t granted = bytes;
        if (memory_->kept) {
            grown = static_cast<T *>(take_kept(bytes, &granted));
        } else {
            grown = static_cast<T *>(memory_->allocate(bytes));
        }
        if (!grown)
            return false;
        if (data_ && size_ > 0)
            std::memcpy(grown, data_, static_cast<size_t>(size_) * sizeof(T));
        drop();
        data_ = grown;
        bytes_ = granted;
        capacity_ = static_cast<int64_t>(granted / sizeof(T));
        return true;
    }
    /* Sets the size to n, new entries filled with fill; false on failure. */
    bool resize(int64_t n, T fill)
    {
        if (n > capacity_ && !reserve(n > 2 * capacity_ ? n : 2 * capacity_) && !reserve(n))
            return false;
        for (int64_t i = size_; i < n; ++i)
            data_[i] = fill;
        size_ = n;
        return true;
    }
    /* Sets the size to n, growing the room as needed, and leaves the
     * entries unset: for an array whose every entry is written before it
     * is read. false on failure. */
    bool resize_unset(int64_t n)
    {
        if (n > capacity_ && !reserve(n))
            return false;
        size_ = n;
        return true;
    }
    /* Sets the size to n within the capacity, leaving the entries as they
     * are (the caller has written them); false beyond the capacity. */
    bool set_size(int64_t n)
    {
        if (n < 0 || n > capacity_)
            return false;
        size_ = n;
        return true;
    }
    bool push(T value)
    {
        if (size_ == capacity_ && !reserve(capacity_ < 6 ? 6 : 2 * capacity_))
            return false;
        data_[size_++] = value;
        return true;
    }
    /* Three pushes with one check of the room. */
    bool push3(T a, T b, T c)
    {
        if (size_ + 3 > capacity_ && !reserve(capacity_ < 6 ? 6 : 2 * capacity_ + 3))
            return false;
        data_[size_] = a;
        data_[size_ + 1] = b;
        data_[size_ + 2] = c;
        size_ += 3;
        return true;
    }
    T pop() { return data_[--size_]; }
    void clear() { size_ = 0; }
    T &operator[](int64_t i) { return data_[i]; }
    T const &operator[](int64_t i) const { return data_[i]; }
    int64_t size() const { return size_; }
    T *data() { return data_; }
    T const *data() const { return data_; }

private:
    void drop()
    {
        if (!data_)
            return;
        if (memory_->kept)
            give_kept(data_, bytes_);
        else
            memory_->release(data_);
    }

    codec_memory const *memory_;
    T *data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    size_t bytes_ = 0; // bytes of the block behind data_
};

/* ---- bit streams: 32-bit little-endian words filled from the most
 * significant bit; fields of 1 to 32 bits ---- */

struct bit_writer {
    unsigned char *out = nullptr; // first byte of the section
    int64_t capacity_words = 0;
    int64_t words = 0;            // whole words written
    uint64_t pending = 0;         // bits not yet in a word (low `count` bits)
    int count = 0;
    bool ok = true;               // false once a field passed the end

    void attach(unsigned char *at, int64_t bytes)
    {
        out = at;
        capacity_words = bytes / 4;
        words = 0;
        pending = 0;
        count = 0;
        ok = true;
    }
    void put(uint32_t value, int width)
    {
        pending = (pending << width) | (width == 32 ? value : (value & ((1u << width) - 1)));
        count += width;
        if (count >= 32) {
            count -= 32;
            emit(static_cast<uint32_t>(pending >> count));
            pending &= (uint64_t{1} << count) - 1;
        }
    }
    /* Flushes a partly filled word; answers the section's byte length. */
    int64_t finish()
    {
        if (count > 0) {
            emit(static_cast<uint32_t>(pending << (32 - count)));
            count = 0;
            pending = 0;
        }
        return 4 * words;
    }

private:
    void emit(uint32_t word)
    {
        if (words >= capacity_words) {
            ok = false;
            return;
        }
        unsigned char *p = out + 4 * words++;
        p[0] = static_cast<unsigned char>(word);
        p[1] = static_cast<unsigned char>(word >> 8);
        p[2] = static_cast<unsigned char>(word >> 16);
        p[3] = static_cast<unsigned char>(word >> 24);
    }
};

struct bit_reader {
    unsigned char const *in = nullptr;
    int64_t limit_words = 0;
    int64_t next_word = 0;
    uint64_t buffer = 0; // low `count` bits unread
    int count = 0;
    bool ok = true;      // false once a read passed the end

    void attach(unsigned char const *at, int64_t bytes)
    {
        in = at;
        limit_words = bytes / 4;
        next_word = 0;
        buffer = 0;
        count = 0;
        ok = true;
    }
    uint32_t get(int width)
    {
        if (count < width) {
            if (next_word >= limit_words) {
                ok = false;
                return 0;
            }
            unsigned char const *p = in + 4 * next_word++;
            uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
            buffer = (buffer << 32) | word;
            count += 32;
        }
        count -= width;
        uint64_t field = buffer >> count;
        buffer &= (uint64_t{1} << count) - 1;
        return static_cast<uint32_t>(width == 32 ? field : field & ((uint64_t{1} << width) - 1));
    }
};

/* ---- escape-coded integers ---- */

struct ladder {
    int const *widths;
    int count;
};
extern const ladder RESIDUAL_LADDER;       // 2, 6, 10, 14, 18, 22, 26, 31, 32
extern const ladder POINT_RESIDUAL_LADDER; // 2, 6, 10, 14, 18, 22, 26, 31
extern const ladder COUNT_LADDER;          // 16, 31, 32

inline int64_t half_of(int width) { return (int64_t{1} << (width - 1)) - 1; }

/* The prediction rule over quantised triples (3 int32 per vertex, values
 * taken modulo 2^32): a none -> b, else c, else zero; a known and b or c
 * none -> a; else a + b - c. */
void predict_vertex(int32_t const *triple, uint32_t const *values, uint32_t *predicted);

/* Quantisation of one component. */
uint32_t quantize_float(float v, float minimum, float maximum, int bits);
uint32_t quantize_double(float v, float minimum, float maximum, int bits);
float dequantize_float(uint32_t q, float minimum, float maximum, int bits);
float dequantize_double(uint32_t q, float minimum, float maximum, int bits);
uint32_t quantize_normal(float v, int bits);
float dequantize_normal(uint32_t q, int bits);
inline uint32_t field_mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

/* The escape codes run once per coordinate of every vertex: inline. */

/* Writes value on the ladder; a value beyond the last width clears the
 * stream's ok flag. */
inline void escape_code_put(bit_writer &stream, ladder const &widths, int64_t value)
{
    for (int i = 0; i < widths.count; ++i) {
        int width = widths.widths[i];
        int64_t half = half_of(width);
        if (value >= -half && value <= half) {
            stream.put(static_cast<uint32_t>(value + half), width);
            return;
        }
        if (i + 1 == widths.count)
            break;
        stream.put(field_mask(width), width);
    }
    stream.ok = false;
}

/* Reads a value from the ladder; a damaged field (all ones at the last
 * width) or a short stream clears ok and answers 0. */
inline int64_t escape_code_get(bit_reader &stream, ladder const &widths)
{
    for (int i = 0; i < widths.count; ++i) {
        int width = widths.widths[i];
        uint32_t field = stream.get(width);
        if (!stream.ok)
            return 0;
        if (field == field_mask(width)) {
            if (i + 1 < widths.count)
                continue;
            // All ones at the last width: more than any value it may hold.
            stream.ok = false;
            return 0;
        }
        return static_cast<int64_t>(field) - half_of(width);
    }
    stream.ok = false;
    return 0;
}

/* The scheme-2 walk over a corner table (vertex per corner, twin per
 * corner, NONE for none, DUMMY marking a dummy triangle's corners), with
 * vertex_count vertices: calls seed(v) and predict(v, a, b, c) in walk
 * order. Answers false when a corner names a vertex outside the range or
 * an allocation fails. */
struct walk_event {
    int32_t vertex;
    int32_t a, b, c; // NONE for a seed
};
bool vertex_walk(codec_memory const *memory, int32_t const *corner_vertex,
                 int32_t const *twin, int64_t corner_count, int32_t vertex_count,
                 work_array<walk_event> &events);

/* Little-endian 32-bit words. */
inline void put_word(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline uint32_t get_word(unsigned char const *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int64_t align4(int64_t n) { return (n + 3) & ~int64_t{3}; }

/* Whether the compressor renumbers a shell's triangles and vertices into
 * spatial order before coding it (shell_compress.cpp): automatically (a
 * large shell given with points whose consecutive triangles mostly share
 * no vertex), always (any shell with points) or never. The choice never
 * changes the block; it is the calling thread's, and tests force it. */
enum class locality_order { automatic, always, never };
void set_locality_order(locality_order order);

/* The scheme a target version selects. */
inline int scheme_for_version(int version) { return version >= 906 ? 2 : (version > 650 ? 1 : 0); }

} // namespace shell_codec
