/*
 * data_accumulator.h - the byte pipe between opcode handlers and the
 * caller's blocks, with zlib-compressed runs.
 *
 * Reading: the caller's input block is attached and handlers take whole
 * fields out of it; a field cut by the end of the block stays in the block
 * until save() keeps the tail for the next block. Inside a compressed run
 * the input is inflated ahead into a staging buffer (the held buffer) in
 * runs of tens of KB, and fields are served from there by block copies.
 * Writing: the caller's output block is attached and handlers put whole
 * fields into it; what does not fit is held and flushed into the next
 * block by consume(). Inside a compressed run written fields gather in the
 * held buffer and go through deflate tens of KB at a time.
 *
 * Between the Start_Compression and Stop_Compression records every byte
 * runs through deflate (writing) or inflate (reading); the bytes written
 * are the same whatever the block sizes and however the fields are cut.
 * The held buffer grows only with bytes that are really there (a cut
 * field's tail, inflated data, overflowing output), geometrically.
 */
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/stream/tsf_types.h"
#include "platform/base/export.h"

struct z_stream_s;

class TOLVAR_EXPORT Internal_Data_Accumulator {
public:
    Internal_Data_Accumulator() = default;
    /* Stops a running compression or decompression without flushing and
     * frees the held buffer and the zlib stream. */
    ~Internal_Data_Accumulator();
    /* The accumulator owns its held buffer and zlib stream: not copyable. */
    Internal_Data_Accumulator(Internal_Data_Accumulator const &) = delete;
    Internal_Data_Accumulator &operator=(Internal_Data_Accumulator const &) = delete;

    /* Attaches the caller's block (input or output) of size bytes; the
     * caller keeps ownership and must keep it alive while it is attached. */
    void set_data(char *block, int size)
    {
        m_block_position = block;
        m_block_remaining = size < 0 ? 0 : size;
        m_block_size = m_block_remaining;
    }
    /* Bytes left in the attached block. */
    int unused() const { return m_block_remaining; }
    /* Bytes a read can take now, without waiting for the next block: the
     * held bytes and, outside a compressed run, the rest of the attached
     * block (inside a run only what is already inflated; more may follow
     * from the block). */
    int readable() const
    {
        int plain = decompressing() ? 0 : m_block_remaining;
        return m_held_count > INT32_MAX - plain ? INT32_MAX : m_held_count + plain;
    }
    /* Bytes produced into output blocks since restart() (compressed bytes
     * while compressing). Written fields still gathering for deflate are
     * pushed through it first (when the block has room), so the figure is
     * the one a field-by-field compressor would give. */
    int generated();
    /* Size of the attached block. */
    int block_size() const { return m_block_size; }
    /* Bytes held between blocks: a cut input field, inflated bytes not yet
     * read, output waiting for a block or fields waiting for deflate. */
    int held() const { return m_held_count; }
    bool compressing() const { return m_active && m_compressing; }
    bool decompressing() const { return m_active && !m_compressing; }

    /* Cap on the bytes inflated since restart(): limit plus per_byte for
     * every compressed byte inflated so far; both 0 (the default) is no
     * cap. Passing it makes the read that passes it TK_Error with
     * tk_msg::kInflatedLimit. */
    void set_inflated_limit(uint64_t limit, uint32_t per_byte = 0)
    {
        m_inflated_limit = limit;
        m_inflated_per_byte = per_byte;
    }
    uint64_t inflated_limit() const { return m_inflated_limit; }
    uint32_t inflated_per_byte() const { return m_inflated_per_byte; }
    /* Bytes inflated since restart(), and the compressed bytes they came
     * from. */
    uint64_t inflated() const { return m_inflated; }
    uint64_t deflated() const { return m_deflated; }

    /* Stops a running (de)compression without flushing; forgets held bytes,
     * the attached block, the generated, inflated and deflated counts. */
    void restart();
    /* Frees the held buffer and detaches the block; the zlib stream stays
     * allocated for reuse. */
    void clean();

    /* Puts n bytes as one field. TK_Normal when taken (overflow is held for
     * the next block), TK_Pending when the block has no free byte (nothing
     * taken), TK_Error on a compressor failure. */
    TK_Status write(char const *bytes, int n);
    /* Flushes held output into a newly attached block: TK_Normal when all
     * went out, TK_Pending when the block filled up again. */
    TK_Status consume();

    /* Takes n bytes as one field: TK_Normal when all n were delivered,
     * TK_Pending when the input does not yet hold them (the field is not
     * taken; call again after the next block), TK_Error on a damaged
     * compressed run or a passed inflated cap. */
    TK_Status read(char *out, int n)
    {
        // The common cases inline: the field lies whole in the staging or,
        // outside a compressed run with nothing held, in the block.
        if (n > 0 && n <= m_held_count) {
            std::memcpy(out, m_held_position, static_cast<size_t>(n));
            m_held_position += n;
            m_held_count -= n;
            return TK_Normal;
        }
        if (n > 0 && m_held_count == 0 && n <= m_block_remaining && !decompressing()) {
            std::memcpy(out, m_block_position, static_cast<size_t>(n));
            m_block_position += n;
            m_block_remaining -= n;
            return TK_Normal;
        }
        return read_slow(out, n);
    }
    /* Takes bytes up to and including the first byte equal to stop, at
     * most n: copies them to out and sets taken to their count. TK_Normal
     * when stop was found (out[taken - 1] == stop) or n bytes were taken,
     * TK_Pending when the input ran out first (the bytes before are taken:
     * call again after the next block). For byte runs such as text lines. */
    TK_Status read_until(char *out, int n, char stop, int &taken);
    /* Peeks at the next byte without consuming it. */
    TK_Status lookat(char &byte);
    /* Keeps the unread tail of the input block for the next block; called
     * when a handler returned TK_Pending. */
    void save();

    /* Starts deflate (level 9, zlib format) of everything written after. */
    TK_Status start_compression();
    /* Ends compression. With flush, writes the rest of the compressed
     * stream into the block: TK_Pending when the block fills first (call
     * again with a new block), TK_Normal when the stream is complete. */
    TK_Status stop_compression(bool flush);
    /* Starts inflate of everything read after; the decompressor ends by
     * itself at the end of the compressed stream. */
    TK_Status start_decompression();
    /* With end, ends a running decompression. Always TK_Normal. */
    TK_Status stop_decompression(bool end);

    /* Answers TK_Error and keeps message (a text of tk_msg) for message();
     * the accumulator never logs: the toolkit's forwarders report it. */
    TK_Status error(char const *message) const;
    /* The message of the last error, or null. */
    char const *message() const { return m_message; }

private:
    bool reserve_held(int capacity, bool keep);
    bool ensure_stream();
    TK_Status deflate_held();
    TK_Status inflate_ahead(int wanted);
    uint64_t inflated_allowance() const;
    TK_Status take_plain(char *out, int n);
    TK_Status read_slow(char *out, int n);

    char *m_held_buffer = nullptr;
    int m_held_capacity = 0;
    char *m_held_position = nullptr;
    int m_held_count = 0;
    char *m_block_position = nullptr;
    int m_block_remaining = 0;
    int m_wanted = 0;
    int m_generated = 0;
    uint64_t m_inflated = 0;
    uint64_t m_deflated = 0;
    uint64_t m_inflated_limit = 0;
    uint32_t m_inflated_per_byte = 0;
    z_stream_s *m_stream = nullptr;
    bool m_active = false;
    bool m_compressing = false;
    int m_block_size = 0;
    mutable char const *m_message = nullptr;
};
