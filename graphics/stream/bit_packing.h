/*
 * bit_packing.h - the word bit stream and the float quantiser shared by
 * every quantised stream of the geometry records (points, normals,
 * parameters, colours, colour indices).
 *
 * A quantised component is an n-bit integer q standing for
 * min + q * (max - min) / (2^n - 1) against a bounding box; the integers
 * are packed into 32-bit words filled from the most significant bit, the
 * words stored little-endian. Three-component data at eight bits takes a
 * byte-per-component fast path.
 *
 * Everything here is plain computation over caller buffers; failures are
 * reported through the toolkit's Error. The packed buffer belongs to the
 * caller (new[]/delete[] of unsigned char) and is reused across records:
 * it is reallocated only when a record needs more than its capacity.
 */
#pragma once

#include <cstdint>

#include "graphics/stream/tsf_types.h"
#include "platform/base/export.h"

/* A bit stream over an array of 32-bit words, kept as little-endian bytes
 * so that any byte buffer can carry it whatever its alignment. */
struct TOLVAR_EXPORT word_bit_stream {
    unsigned char *words = nullptr; // capacity words of 4 bytes each
    int32_t capacity = 0;           // words available
    int32_t write_word = 0;         // word being filled
    int32_t write_bits = 0;         // bits used in it, 0..32
    int32_t read_word = 0;          // word being read
    int32_t read_bits = 0;          // bits consumed in it
    int32_t owns = 0;               // nonzero: the stream may grow and frees the words
    int32_t ok = 1;                 // 0 once a write or read ran past the words
    uint32_t mask[33] = {};         // mask[n] = 2^n - 1
    int32_t half[33] = {};          // half[0] = 0, half[n] = 2^(n-1) - 1
};

/* Attaches stream to buffer (size bytes, rounded down to whole words):
 * all positions 0, not owned, ok, tables filled; the first word is
 * cleared. */
TOLVAR_EXPORT void word_bit_stream_attach(word_bit_stream &stream, void *buffer, int size);
/* Appends the low n bits of value (1 <= n <= 31). A field that ends
 * exactly at bit 32 leaves the next field at the top of the next word. An
 * owned stream doubles its words when full; a foreign buffer that
 * overflows restarts at word 0 and clears ok. n outside 1..31 writes
 * nothing and clears ok. */
TOLVAR_EXPORT void word_bit_stream_put(word_bit_stream &stream, uint32_t value, int n);
/* The next n bits (1 <= n <= 31). Reading past the last word, or n out of
 * range, answers 0 and clears ok. */
TOLVAR_EXPORT uint32_t word_bit_stream_get(word_bit_stream &stream, int n);
/* Frees the words when owned; the words pointer becomes null either way. */
TOLVAR_EXPORT void word_bit_stream_release(word_bit_stream &stream);
/* Bytes the written data occupies: whole words, a partly filled one
 * included. */
TOLVAR_EXPORT int word_bit_stream_bytes(word_bit_stream const &stream);

/* Bytes a packed stream of count tuples of dim components at bits bits
 * occupies: ((count * dim * bits + 31) / 32) * 4, in 64 bits. */
TOLVAR_EXPORT int64_t packed_float_bytes(int count, int dim, int bits);

/* Quantises count tuples of dim floats (values) against a box (2 * dim
 * floats: the minimum of each component, then the maximum) and packs them
 * at bits (1..31) bits per component into *buffer.
 *   box: the box to use; null, or all zeros when box_out is given, means
 *        "compute it over the selected tuples".
 *   flags, mask: a tuple i is written when flags is null or
 *        flags[i] & mask is nonzero.
 *   box_out: receives the box used (2 * dim floats) when not null.
 *   capacity, buffer: the caller's buffer and its size; when smaller than
 *        the packed size of all count tuples the buffer is replaced by a
 *        larger one (the old one deleted) and capacity raised.
 *   bytes_written: the bytes produced, when not null.
 * Values outside the box are clamped to it. bits 8 with dim 3 takes the
 * eight-bit path (quantize_bytes_3d). count 0 writes nothing. Answers
 * TK_Normal; TK_Error through tk.Error on allocation failure (the buffer
 * is then null) or bits/dim out of range. */
TOLVAR_EXPORT TK_Status quantize_and_pack_floats(float const *box, BStreamFileToolkit &tk,
                                                 int count, int dim, float const *values,
                                                 unsigned int const *flags, unsigned int mask,
                                                 int bits, float *box_out, int *capacity,
                                                 int *bytes_written, unsigned char **buffer);
/* The same without selection: every tuple is written. */
TOLVAR_EXPORT TK_Status quantize_and_pack_floats(float const *box, BStreamFileToolkit &tk,
                                                 int count, int dim, float const *values,
                                                 int bits, float *box_out, int *capacity,
                                                 int *bytes_written, unsigned char **buffer);

/* Decodes count tuples of dim components at bits bits from packed
 * (packed_bytes bytes available) against box. A component whose field is
 * 2^bits - 1 decodes to the box maximum exactly. When *slot is null a float
 * array of count * dim is allocated (new[]) and stored there; otherwise the
 * caller's array, which must hold count * dim floats, is filled. bits 8
 * with dim 3 takes the eight-bit path. Refuses (TK_Error through tk.Error)
 * bits outside 1..31, dim outside 1..128, a negative count, packed data
 * shorter than the tuples need, and allocation failure. The floats built
 * beyond the packed bytes are charged to tk's expansion account before
 * any is written (BStreamFileToolkit::ChargeExpansion); past its
 * allowance the call answers that charge's TK_Error. */
TOLVAR_EXPORT TK_Status unpack_and_dequantize_floats(float **slot, unsigned char const *packed,
                                                     int packed_bytes, int dim,
                                                     BStreamFileToolkit &tk, int count, int bits,
                                                     float const *box);

/* The eight-bit, three-component path: three bytes per selected point,
 * x then y then z, each round((v - min) * 255 / (max - min)) clamped to
 * 0..255. The box is computed over the selected points when absent (all
 * zeros counts as absent); with no point selected it is all zeros. The
 * buffer is grown to count * 3 bytes when smaller. Arguments as for
 * quantize_and_pack_floats. */
TOLVAR_EXPORT TK_Status quantize_bytes_3d(float const *box, BStreamFileToolkit &tk, int count,
                                          float const *values, unsigned int const *flags,
                                          unsigned int mask, float *box_out, int *capacity,
                                          int *bytes_written, unsigned char **buffer);
/* Decodes count points of three bytes: 255 gives the maximum exactly,
 * b gives min + b * ((max - min) * (1 / 255)). Always allocates a new
 * array of count * 3 floats into *slot (an array already there is
 * deleted first). Refuses packed data shorter than 3 * count bytes;
 * allocation failure reports through tk.Error with no text. The three
 * bytes a value gains are charged to tk's expansion account first, as
 * above. */
TOLVAR_EXPORT TK_Status dequantize_bytes_3d(float **slot, unsigned char const *packed,
                                            int packed_bytes, BStreamFileToolkit &tk, int count,
                                            float const *box);
