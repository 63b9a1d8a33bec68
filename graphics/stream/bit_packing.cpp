/*
 * bit_packing.cpp - the word bit stream, the float quantiser and its
 * inverse, and the eight-bit three-component path.
 *
 * Quantisation is one pass for the box and one for the packing, with no
 * per-value allocation. The scale of each component is held in single
 * precision and the build keeps floating-point contraction off, so a
 * value quantises to the same integer on every build.
 */
#include "graphics/stream/bit_packing.h"

#include <cmath>
#include <cstring>
#include <new>

#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// Assembles the word byte by byte, so the result does not depend on the machine's byte order or on
// the alignment of words. The bytes 01 02 03 04 load as 0x04030201.
uint32_t load_word(unsigned char const *words, int index)
{
    unsigned char const *p = words + 4 * static_cast<size_t>(index);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Inverse of load_word, with the same little-endian order; the two must change together. It
// replaces all four bytes, so a caller that wants to keep bits already there must merge them
// first.
void store_word(unsigned char *words, int index, uint32_t value)
{
    unsigned char *p = words + 4 * static_cast<size_t>(index);
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// Both ends need their own case: shifting a 32-bit one by 32 is undefined, and n = 0 would shift
// by -1. For example mask[3] is 7 and half[3] is 3, while half[32] is 2147483647, the largest
// value that still fits int32_t.
void fill_tables(word_bit_stream &s)
{
    for (int n = 0; n <= 32; ++n) {
        s.mask[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
        s.half[n] = n == 0 ? 0 : static_cast<int32_t>((uint64_t{1} << (n - 1)) - 1);
    }
}

// Grows an owned stream to twice its words; a foreign or failed stream
// restarts at word 0 with ok cleared (the data is lost).
bool grow(word_bit_stream &s)
{
    if (s.owns) {
        int64_t wanted = s.capacity > 0 ? 2 * static_cast<int64_t>(s.capacity) : 16;
        if (wanted <= INT32_MAX / 4) {
            unsigned char *bigger =
                new (std::nothrow) unsigned char[static_cast<size_t>(wanted) * 4]();
            if (bigger != nullptr) {
                // The word being filled is copied along with the finished ones, because the caller
                // goes on to merge the high part of a split field into it.
                std::memcpy(bigger, s.words, static_cast<size_t>(s.write_word + 1) * 4);
                delete[] s.words;
                s.words = bigger;
                s.capacity = static_cast<int32_t>(wanted);
                return true;
            }
        }
    }
    // write_bits is left alone, so put continues at the same bit offset in word 0 and only ok
    // tells the caller that the contents are no longer usable.
    s.write_word = 0;
    s.ok = 0;
    return false;
}

// Quantises v against [lo, lo + (top / scale)] with the field clamped to
// 0..top, so a value outside the box cannot spill into the next field.
uint32_t quantize(float v, float lo, float scale, uint32_t top)
{
    float scaled = (v - lo) * scale;
    // Adding a half and truncating rounds to the nearest integer. With lo 0, scale 511.5 (ten bits
    // over a range of 2) and v 1, scaled is 511.5 and q becomes 512.
    double q = std::trunc(static_cast<double>(scaled) + 0.5);
    if (!(q > 0.0)) // negative, zero or not a number
        return 0;
    // The comparison is made in double, which holds top exactly even at 31 bits. It also has to
    // precede the cast, since converting a double too large for uint32_t is undefined.
    if (q >= static_cast<double>(top))
        return top;
    return static_cast<uint32_t>(q);
}

// Compares exactly, so one nonzero bound, however small, makes the box count as given.
bool box_is_zero(float const *box, int floats)
{
    for (int i = 0; i < floats; ++i)
        if (box[i] != 0.0f)
            return false;
    return true;
}

// With null flags the mask is ignored and each tuple counts as selected.
bool selected(unsigned int const *flags, unsigned int mask, int i)
{
    return flags == nullptr || (flags[i] & mask) != 0;
}

// Makes *buffer hold at least size bytes, replacing it when smaller.
TK_Status ensure_buffer(BStreamFileToolkit &tk, int64_t size, int *capacity,
                        unsigned char **buffer)
{
    // Sizes are kept in int by the callers, so a larger request is refused before the old buffer
    // is touched.
    if (size > INT32_MAX)
        return tk.Error(tk_msg::kPackAllocation);
    // The pointer is tested as well as the capacity because a failed allocation leaves the
    // capacity at the requested size with a null buffer.
    if (*capacity >= size && (*buffer != nullptr || size == 0))
        return TK_Normal;
    *capacity = static_cast<int>(size);
    // The old contents are not carried over; each call packs from the start of the buffer.
    delete[] *buffer;
    *buffer = new (std::nothrow) unsigned char[static_cast<size_t>(size > 0 ? size : 1)];
    if (*buffer == nullptr)
        return tk.Error(tk_msg::kPackAllocation);
    return TK_Normal;
}

} // namespace

/* ---- word bit stream ---------------------------------------------------- */

void word_bit_stream_attach(word_bit_stream &s, void *buffer, int size)
{
    // Words the stream owned before are not freed here, so release such a stream before attaching
    // it again.
    s.words = static_cast<unsigned char *>(buffer);
    s.capacity = size > 0 ? size / 4 : 0;
    s.write_word = s.write_bits = s.read_word = s.read_bits = 0;
    s.owns = 0;
    s.ok = 1;
    fill_tables(s);
    // put merges into the current word with OR, so stale bits in the first word would corrupt the
    // first fields. Later words need no clearing because put overwrites each one whole on entering
    // it.
    if (s.capacity > 0)
        store_word(s.words, 0, 0);
}

void word_bit_stream_put(word_bit_stream &s, uint32_t value, int n)
{
    if (n < 1 || n > 31 || s.capacity <= 0) {
        s.ok = 0;
        return;
    }
    // Drops bits above the field, which the OR below would otherwise mix into the fields already
    // written.
    value &= s.mask[n];
    // Fields fill a word from the top: a ten-bit value put into an empty word is shifted left by
    // 22. A word filled exactly stays current with write_bits at 32, and the next put moves on.
    if (s.write_bits + n <= 32) {
        uint32_t w = load_word(s.words, s.write_word);
        store_word(s.words, s.write_word, w | value << (32 - s.write_bits - n));
        s.write_bits += n;
        return;
    }
    // over is the number of low bits that go to the next word. With 30 bits used and n = 10, over
    // is 8: the top 2 bits end the current word and the other 8 start the next. If the word is
    // already full, over equals n and nothing is added to it.
    int over = s.write_bits + n - 32;
    if (s.write_word + 1 >= s.capacity && !grow(s)) {
        // Lost: the fields that follow land in the first words again.
    }
    uint32_t w = load_word(s.words, s.write_word);
    store_word(s.words, s.write_word, w | value >> over);
    s.write_word += 1;
    if (s.write_word >= s.capacity) { // a one-word foreign buffer
        s.write_word = 0;
        s.ok = 0;
    }
    // Stores without merging, which clears whatever the buffer held there. over lies in 1..31
    // here, so the shift stays within the word width.
    store_word(s.words, s.write_word, value << (32 - over));
    s.write_bits = over;
}

uint32_t word_bit_stream_get(word_bit_stream &s, int n)
{
    if (n < 1 || n > 31 || s.read_word >= s.capacity) {
        s.ok = 0;
        return 0;
    }
    // read_bits may be 32 after a field that ended on a word boundary; the split case below then
    // takes the whole field from the next word.
    uint32_t w = load_word(s.words, s.read_word);
    if (s.read_bits + n <= 32) {
        uint32_t field = (w >> (32 - s.read_bits - n)) & s.mask[n];
        s.read_bits += n;
        return field;
    }
    int over = s.read_bits + n - 32;
    // Fails before the position moves, so a refused read consumes nothing.
    if (s.read_word + 1 >= s.capacity) {
        s.ok = 0;
        return 0;
    }
    uint32_t next = load_word(s.words, s.read_word + 1);
    // Rejoins what put split: with 30 bits consumed and n = 10, the last 2 bits of w move up by 8
    // and the top 8 bits of next fill the gap. The mask removes the bits of w already consumed.
    uint32_t field = ((w << over) & s.mask[n]) | (next >> (32 - over));
    s.read_word += 1;
    s.read_bits = over;
    return field;
}

void word_bit_stream_release(word_bit_stream &s)
{
    // Only the pointer is reset, not the capacity or positions, so attach the stream again before
    // further use.
    if (s.owns)
        delete[] s.words;
    s.words = nullptr;
}

int word_bit_stream_bytes(word_bit_stream const &s)
{
    // A word filled to 32 bits is still the current one and is counted by the first branch: 32
    // bits written give 4 bytes, 33 give 8.
    return 4 * (s.write_bits != 0 ? s.write_word + 1 : s.write_word);
}

int64_t packed_float_bytes(int count, int dim, int bits)
{
    // Widened before multiplying so that large counts do not overflow int. 100 tuples of 3
    // components at 10 bits are 3000 bits, which round up to 94 words or 376 bytes.
    int64_t total_bits = static_cast<int64_t>(count) * dim * bits;
    return ((total_bits + 31) / 32) * 4;
}

/* ---- quantiser ------------------------------------------------------------ */

TK_Status quantize_and_pack_floats(float const *box, BStreamFileToolkit &tk, int count, int dim,
                                   float const *values, unsigned int const *flags,
                                   unsigned int mask, int bits, float *box_out, int *capacity,
                                   int *bytes_written, unsigned char **buffer)
{
    if (bytes_written != nullptr)
        *bytes_written = 0;
    // An empty request succeeds before dim and bits are checked, and leaves box_out and the buffer
    // untouched.
    if (count <= 0)
        return TK_Normal;
    if (dim < 1 || dim > 128)
        return tk.Error(tk_msg::kBadComponents);
    if (bits < 1 || bits > 31)
        return tk.Error(tk_msg::kBadBits);
    // Without box_out the caller could not learn a computed box, so a zero box is then used as
    // given.
    if (box != nullptr && box_out != nullptr && box_is_zero(box, 2 * dim))
        box = nullptr;
    if (bits == 8 && dim == 3)
        return quantize_bytes_3d(box, tk, count, values, flags, mask, box_out, capacity,
                                 bytes_written, buffer);

    // Room for a minimum and a maximum of each of the 128 components the check above allows.
    float computed[256];
    if (box == nullptr) {
        for (int c = 0; c < dim; ++c) {
            computed[c] = 1.0e20f;
            computed[dim + c] = -1.0e20f;
        }
        for (int i = 0; i < count; ++i) {
            if (!selected(flags, mask, i))
                continue;
            for (int c = 0; c < dim; ++c) {
                float v = values[static_cast<size_t>(i) * dim + c];
                if (computed[c] > v)
                    computed[c] = v;
                if (computed[dim + c] < v)
                    computed[dim + c] = v;
            }
        }
        box = computed;
    }
    // memmove allows box_out to overlap the caller's box; when they are the same array there is
    // nothing to copy.
    if (box_out != nullptr && box_out != box)
        std::memmove(box_out, box, sizeof(float) * 2 * static_cast<size_t>(dim));

    uint32_t const top = (1u << bits) - 1u;
    float scale[128];
    for (int c = 0; c < dim; ++c) {
        float range = box[dim + c] - box[c];
        // A component with no extent gets scale 0 instead of a division by zero; its fields come
        // out 0 and decode to the minimum.
        scale[c] = range == 0.0f ? 0.0f : static_cast<float>(top) / range;
    }

    // Sized for all count tuples even when flags select fewer, so the puts below cannot run past
    // the buffer.
    TK_Status status = ensure_buffer(tk, packed_float_bytes(count, dim, bits), capacity, buffer);
    if (status != TK_Normal)
        return status;

    word_bit_stream stream;
    word_bit_stream_attach(stream, *buffer, *capacity);
    for (int i = 0; i < count; ++i) {
        if (!selected(flags, mask, i))
            continue;
        float const *tuple = values + static_cast<size_t>(i) * dim;
        for (int c = 0; c < dim; ++c)
            word_bit_stream_put(stream, quantize(tuple[c], box[c], scale[c], top), bits);
    }
    if (bytes_written != nullptr)
        *bytes_written = word_bit_stream_bytes(stream);
    return TK_Normal;
}

TK_Status quantize_and_pack_floats(float const *box, BStreamFileToolkit &tk, int count, int dim,
                                   float const *values, int bits, float *box_out, int *capacity,
                                   int *bytes_written, unsigned char **buffer)
{
    return quantize_and_pack_floats(box, tk, count, dim, values, nullptr, 0, bits, box_out,
                                    capacity, bytes_written, buffer);
}

TK_Status unpack_and_dequantize_floats(float **slot, unsigned char const *packed, int packed_bytes,
                                       int dim, BStreamFileToolkit &tk, int count, int bits,
                                       float const *box)
{
    if (bits < 1 || bits > 31)
        return tk.Error(tk_msg::kBadBits);
    if (dim < 1 || dim > 128 || count < 0)
        return tk.Error(tk_msg::kBadComponents);
    if (bits == 8 && dim == 3)
        return dequantize_bytes_3d(slot, packed, packed_bytes, tk, count, box);
    // Checked before anything is allocated, so a count larger than the data can back is refused
    // early.
    int64_t needed = packed_float_bytes(count, dim, bits);
    if (packed_bytes < needed || (needed > 0 && packed == nullptr))
        return tk.Error(tk_msg::kShortPackedData);
    // A value of a few bits becomes a float: what that builds beyond the
    // packed bytes is charged to the read before it is built.
    uint64_t const built = 4 * static_cast<uint64_t>(count) * static_cast<uint64_t>(dim);
    // For 100 tuples of 3 components at 10 bits, 1200 bytes are built from 376 packed ones and 824
    // are charged.
    if (TK_Status charged = tk.ChargeExpansion(built > static_cast<uint64_t>(needed)
                                                   ? built - static_cast<uint64_t>(needed)
                                                   : 0);
        charged != TK_Normal)
        return charged;

    uint32_t const top = (1u << bits) - 1u;
    float step[128];
    for (int c = 0; c < dim; ++c)
        step[c] = (box[dim + c] - box[c]) * (1.0f / static_cast<float>(top));

    // An array supplied by the caller is filled without a size check; one allocated here is left
    // in *slot for the caller to delete[].
    float *out = *slot;
    if (out == nullptr) {
        size_t floats = static_cast<size_t>(count) * static_cast<size_t>(dim);
        out = new (std::nothrow) float[floats > 0 ? floats : 1];
        if (out == nullptr)
            return tk.Error();
        *slot = out;
    }
    word_bit_stream stream;
    // A null buffer of size 0 makes attach write nothing, yet it still resets the positions and
    // fills the mask table that get relies on.
    word_bit_stream_attach(stream, nullptr, 0);
    // Reading only: point the stream at the caller's bytes without
    // clearing the first word as attach would.
    stream.words = const_cast<unsigned char *>(packed);
    // Limited to the words the tuples need, so extra bytes after them are ignored.
    stream.capacity = static_cast<int32_t>(needed / 4);
    for (int i = 0; i < count; ++i) {
        float *tuple = out + static_cast<size_t>(i) * dim;
        for (int c = 0; c < dim; ++c) {
            uint32_t field = word_bit_stream_get(stream, bits);
            // The top field takes the maximum from the box, since multiplying it out could miss
            // that value by a rounding error.
            tuple[c] = field == top ? box[dim + c]
                                    : box[c] + static_cast<float>(field) * step[c];
        }
    }
    return TK_Normal;
}

/* ---- eight-bit path ---------------------------------------------------------- */

TK_Status quantize_bytes_3d(float const *box, BStreamFileToolkit &tk, int count,
                            float const *values, unsigned int const *flags, unsigned int mask,
                            float *box_out, int *capacity, int *bytes_written,
                            unsigned char **buffer)
{
    if (bytes_written != nullptr)
        *bytes_written = 0;
    if (count <= 0)
        return TK_Normal;
    if (box != nullptr && box_is_zero(box, 6))
        box = nullptr;
    float computed[6] = {0, 0, 0, 0, 0, 0};
    if (box == nullptr) {
        // With no point selected the box stays all zeros.
        bool first = true;
        for (int i = 0; i < count; ++i) {
            if (!selected(flags, mask, i))
                continue;
            float const *p = values + 3 * static_cast<size_t>(i);
            for (int c = 0; c < 3; ++c) {
                // The first selected point sets both bounds, so the starting zeros do not widen
                // the box: points at 5 and 7 give 5..7, not 0..7.
                if (first || computed[c] > p[c])
                    computed[c] = p[c];
                if (first || computed[3 + c] < p[c])
                    computed[3 + c] = p[c];
            }
            first = false;
        }
        box = computed;
    }
    if (box_out != nullptr && box_out != box)
        std::memmove(box_out, box, 6 * sizeof(float));

    float scale[3];
    for (int c = 0; c < 3; ++c) {
        float range = box[3 + c] - box[c];
        scale[c] = range == 0.0f ? 0.0f : 255.0f / range;
    }
    // One byte per component for all count points, selected or not; out therefore stays inside the
    // buffer and the byte count fits int.
    TK_Status status = ensure_buffer(tk, 3 * static_cast<int64_t>(count), capacity, buffer);
    if (status != TK_Normal)
        return status;
    unsigned char *out = *buffer;
    for (int i = 0; i < count; ++i) {
        if (!selected(flags, mask, i))
            continue;
        float const *p = values + 3 * static_cast<size_t>(i);
        for (int c = 0; c < 3; ++c)
            *out++ = static_cast<unsigned char>(quantize(p[c], box[c], scale[c], 255));
    }
    // Only selected points advance out, so this may be less than 3 * count, and a reader must be
    // given the selected count.
    if (bytes_written != nullptr)
        *bytes_written = static_cast<int>(out - *buffer);
    return TK_Normal;
}

TK_Status dequantize_bytes_3d(float **slot, unsigned char const *packed, int packed_bytes,
                              BStreamFileToolkit &tk, int count, float const *box)
{
    if (count < 0)
        return tk.Error(tk_msg::kBadComponents);
    if (packed_bytes < 3 * static_cast<int64_t>(count) || (count > 0 && packed == nullptr))
        return tk.Error(tk_msg::kShortPackedData);
    // Each byte becomes a float: three more bytes a value, charged first.
    if (TK_Status charged = tk.ChargeExpansion(9 * static_cast<uint64_t>(count)); charged != TK_Normal)
        return charged;
    // Reached only after the length check and the charge have passed, so a refusal by either
    // leaves the old array in place. That array must come from new[].
    delete[] *slot;
    *slot = new (std::nothrow) float[count > 0 ? 3 * static_cast<size_t>(count) : 1];
    if (*slot == nullptr)
        return tk.Error();
    float step[3];
    for (int c = 0; c < 3; ++c)
        step[c] = (box[3 + c] - box[c]) * (1.0f / 255.0f);
    float *out = *slot;
    // 3 * count cannot overflow, because the length check has shown it is no larger than
    // packed_bytes.
    for (int i = 0; i < 3 * count; ++i) {
        int c = i % 3;
        unsigned char b = packed[i];
        // For a box of 0 to 1, byte 51 decodes to about 0.2, and 255 to exactly 1.
        out[i] = b == 255 ? box[3 + c] : box[c] + static_cast<float>(b) * step[c];
    }
    return TK_Normal;
}
