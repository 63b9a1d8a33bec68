/*
 * data_accumulator.cpp - the toolkit's byte pipe and its compressed runs.
 *
 * Relies on zlib: deflate at level 9 with a 15-bit window and memory level 8
 * in the zlib format (header and Adler-32 trailer), inflate for reading. One
 * z_stream record is allocated on first use and reused for every run.
 *
 * A field is moved whole or not at all: a read that finds too few bytes
 * takes nothing and remembers how many it wanted, so that save() can keep
 * the tail of the block; a write always takes the whole field once the
 * block has a free byte and holds the overflow for the next block.
 */
#include "graphics/stream/data_accumulator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

namespace {

// Compressed runs: best compression, 15-bit window, default memory level,
// zlib header and trailer (a positive window size).
constexpr int kDeflateLevel = 9;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;

// Slack added when the held buffer has to grow, so that a run of slightly
// larger fields does not reallocate each time.
constexpr int kHeldSlack = 1024;

} // namespace

Internal_Data_Accumulator::~Internal_Data_Accumulator()
{
    restart();
    if (m_stream != nullptr) {
        delete m_stream;
        m_stream = nullptr;
    }
    std::free(m_held_buffer);
}

TK_Status Internal_Data_Accumulator::error(char const *) const
{
    return TK_Error;
}

bool Internal_Data_Accumulator::ensure_stream()
{
    if (m_stream == nullptr) {
        m_stream = new (std::nothrow) z_stream;
        if (m_stream == nullptr)
            return false;
    }
    std::memset(m_stream, 0, sizeof *m_stream);
    m_stream->zalloc = Z_NULL;
    m_stream->zfree = Z_NULL;
    m_stream->opaque = Z_NULL;
    return true;
}

// Grows the held buffer to at least capacity bytes. With keep, the held
// bytes move to the start of the (possibly new) buffer; without, they are
// dropped.
bool Internal_Data_Accumulator::reserve_held(int capacity, bool keep)
{
    int count = keep ? m_held_count : 0;
    if (capacity <= m_held_capacity) {
        if (count > 0 && m_held_position != m_held_buffer)
            std::memmove(m_held_buffer, m_held_position, static_cast<size_t>(count));
        m_held_position = m_held_buffer;
        m_held_count = count;
        return true;
    }
    char *fresh = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
    if (fresh == nullptr)
        return false;
    if (count > 0)
        std::memcpy(fresh, m_held_position, static_cast<size_t>(count));
    std::free(m_held_buffer);
    m_held_buffer = fresh;
    m_held_capacity = capacity;
    m_held_position = fresh;
    m_held_count = count;
    return true;
}

void Internal_Data_Accumulator::restart()
{
    if (m_active) {
        if (m_compressing)
            deflateEnd(m_stream);
        else
            inflateEnd(m_stream);
        m_active = false;
    }
    m_held_count = 0;
    m_held_position = m_held_buffer;
    m_block_remaining = 0;
    m_generated = 0;
    m_wanted = 0;
}

void Internal_Data_Accumulator::clean()
{
    std::free(m_held_buffer);
    m_held_buffer = nullptr;
    m_held_capacity = 0;
    m_held_count = 0;
    m_held_position = nullptr;
    m_block_remaining = 0;
    m_wanted = 0;
}

/* ---- output ------------------------------------------------------------ */

TK_Status Internal_Data_Accumulator::write(char const *bytes, int n)
{
    if (n == 0)
        return TK_Normal;
    if (n < 0)
        return error("negative write");
    if (m_block_remaining == 0)
        return TK_Pending;

    // Output still waiting for a block goes first: append behind it so the
    // stream keeps its order (consume() flushes it).
    if (m_held_count > 0) {
        if (!reserve_held(m_held_count + n, true))
            return error("allocation failure");
        std::memcpy(m_held_buffer + m_held_count, bytes, static_cast<size_t>(n));
        m_held_count += n;
        if (!compressing())
            m_generated += n;
        return TK_Normal;
    }

    if (compressing()) {
        m_stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes));
        m_stream->avail_in = static_cast<uInt>(n);
        m_stream->next_out = reinterpret_cast<Bytef *>(m_block_position);
        m_stream->avail_out = static_cast<uInt>(m_block_remaining);
        int ret = deflate(m_stream, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            return error("compression failure");
        int produced = m_block_remaining - static_cast<int>(m_stream->avail_out);
        m_generated += produced;
        m_block_position += produced;
        m_block_remaining -= produced;
        int left = static_cast<int>(m_stream->avail_in);
        if (left > 0) {
            // The block filled up first: the rest of the field waits raw and
            // is deflated into the next block.
            if (!reserve_held(left, false))
                return error("allocation failure");
            std::memcpy(m_held_buffer, bytes + (n - left), static_cast<size_t>(left));
            m_held_count = left;
        }
        return TK_Normal;
    }

    m_generated += n;
    if (n <= m_block_remaining) {
        std::memcpy(m_block_position, bytes, static_cast<size_t>(n));
        m_block_position += n;
        m_block_remaining -= n;
        return TK_Normal;
    }
    int fits = m_block_remaining;
    std::memcpy(m_block_position, bytes, static_cast<size_t>(fits));
    m_block_position += fits;
    m_block_remaining = 0;
    int rest = n - fits;
    if (!reserve_held(rest, false))
        return error("allocation failure");
    std::memcpy(m_held_buffer, bytes + fits, static_cast<size_t>(rest));
    m_held_count = rest;
    return TK_Normal;
}

TK_Status Internal_Data_Accumulator::consume()
{
    if (m_held_count == 0)
        return TK_Normal;
    if (m_block_remaining == 0)
        return TK_Pending;

    if (compressing()) {
        m_stream->next_in = reinterpret_cast<Bytef *>(m_held_position);
        m_stream->avail_in = static_cast<uInt>(m_held_count);
        m_stream->next_out = reinterpret_cast<Bytef *>(m_block_position);
        m_stream->avail_out = static_cast<uInt>(m_block_remaining);
        int ret = deflate(m_stream, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            return error("compression failure");
        int produced = m_block_remaining - static_cast<int>(m_stream->avail_out);
        int taken = m_held_count - static_cast<int>(m_stream->avail_in);
        m_generated += produced;
        m_block_position += produced;
        m_block_remaining -= produced;
        m_held_position += taken;
        m_held_count -= taken;
        if (m_held_count == 0)
            m_held_position = m_held_buffer;
        return m_block_remaining == 0 ? TK_Pending : TK_Normal;
    }

    if (m_held_count > m_block_remaining) {
        int fits = m_block_remaining;
        std::memcpy(m_block_position, m_held_position, static_cast<size_t>(fits));
        m_block_position += fits;
        m_block_remaining = 0;
        m_held_position += fits;
        m_held_count -= fits;
        return TK_Pending;
    }
    std::memcpy(m_block_position, m_held_position, static_cast<size_t>(m_held_count));
    m_block_position += m_held_count;
    m_block_remaining -= m_held_count;
    m_held_count = 0;
    m_held_position = m_held_buffer;
    return TK_Normal;
}

TK_Status Internal_Data_Accumulator::start_compression()
{
    if (m_active)
        return error("start_compression called while already compressing");
    if (!ensure_stream())
        return error("compression initialization failed");
    if (deflateInit2(m_stream, kDeflateLevel, Z_DEFLATED, kWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return error("compression initialization failed");
    m_active = true;
    m_compressing = true;
    return TK_Normal;
}

TK_Status Internal_Data_Accumulator::stop_compression(bool flush)
{
    if (!m_active || !m_compressing)
        return error("stop_compression called while not compressing");

    if (!flush) {
        int ret = deflateEnd(m_stream);
        m_active = false;
        if (ret != Z_OK && ret != Z_DATA_ERROR)
            return error("compression termination failed");
        return TK_Normal;
    }

    if (m_block_remaining == 0)
        return TK_Pending;
    // Raw input still held from an overflowing write goes in first.
    if (m_held_count > 0) {
        TK_Status status = consume();
        if (status != TK_Normal)
            return status;
    }
    m_stream->next_in = Z_NULL;
    m_stream->avail_in = 0;
    m_stream->next_out = reinterpret_cast<Bytef *>(m_block_position);
    m_stream->avail_out = static_cast<uInt>(m_block_remaining);
    int ret = deflate(m_stream, Z_FINISH);
    int produced = m_block_remaining - static_cast<int>(m_stream->avail_out);
    m_generated += produced;
    m_block_position += produced;
    m_block_remaining -= produced;
    if (ret == Z_STREAM_END) {
        int end = deflateEnd(m_stream);
        m_active = false;
        if (end != Z_OK)
            return error("compression termination failed");
        return TK_Normal;
    }
    if (ret == Z_OK || ret == Z_BUF_ERROR)
        return TK_Pending; // more compressed output than the block holds
    return error("compression failure during flush");
}

/* ---- input ------------------------------------------------------------- */

TK_Status Internal_Data_Accumulator::start_decompression()
{
    if (m_active)
        return error("start_decompression called while already decompressing");
    if (!ensure_stream())
        return error("decompression initialization failed");
    if (inflateInit2(m_stream, kWindowBits) != Z_OK)
        return error("decompression initialization failed");
    m_active = true;
    m_compressing = false;
    return TK_Normal;
}

TK_Status Internal_Data_Accumulator::stop_decompression(bool end)
{
    if (end && m_active && !m_compressing) {
        inflateEnd(m_stream);
        m_active = false;
    }
    return TK_Normal;
}

// Inflates from the block into out, asking for n bytes. produced is what
// arrived; ended tells whether the compressed stream finished (the
// decompressor is then ended and inactive).
TK_Status Internal_Data_Accumulator::inflate_into(char *out, int n, int &produced, bool &ended)
{
    m_stream->next_in = reinterpret_cast<Bytef *>(m_block_position);
    m_stream->avail_in = static_cast<uInt>(m_block_remaining);
    m_stream->next_out = reinterpret_cast<Bytef *>(out);
    m_stream->avail_out = static_cast<uInt>(n);
    int ret = inflate(m_stream, Z_NO_FLUSH);
    int consumed = m_block_remaining - static_cast<int>(m_stream->avail_in);
    m_block_position += consumed;
    m_block_remaining -= consumed;
    produced = n - static_cast<int>(m_stream->avail_out);
    ended = false;
    if (ret == Z_STREAM_END) {
        ended = true;
        m_active = false;
        if (inflateEnd(m_stream) != Z_OK)
            return error("decompression termination failed");
        return TK_Normal;
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR)
        return error("decompression failed");
    return TK_Normal;
}

TK_Status Internal_Data_Accumulator::read(char *out, int n)
{
    if (n == 0)
        return TK_Normal;
    if (n < 0)
        return error("negative read");
    if (m_held_count >= n) {
        std::memcpy(out, m_held_position, static_cast<size_t>(n));
        m_held_position += n;
        m_held_count -= n;
        if (m_held_count == 0)
            m_held_position = m_held_buffer;
        return TK_Normal;
    }

    if (decompressing()) {
        if (m_block_remaining == 0)
            return TK_Pending;
        int produced = 0;
        bool ended = false;
        if (m_held_count > 0) {
            // Inflate behind the held bytes so that the field ends up whole
            // at the start of the held buffer.
            int capacity = m_held_capacity < n ? n + kHeldSlack : m_held_capacity;
            if (!reserve_held(capacity, true))
                return error("allocation failure");
            TK_Status status = inflate_into(m_held_buffer + m_held_count, n - m_held_count,
                                            produced, ended);
            if (status != TK_Normal)
                return status;
            m_held_count += produced;
            if (m_held_count == n) {
                std::memcpy(out, m_held_buffer, static_cast<size_t>(n));
                m_held_count = 0;
                m_held_position = m_held_buffer;
                return TK_Normal;
            }
        } else {
            TK_Status status = inflate_into(out, n, produced, ended);
            if (status != TK_Normal)
                return status;
            if (produced == n)
                return TK_Normal;
            if (produced > 0) {
                int capacity = m_held_capacity < n ? n + kHeldSlack : m_held_capacity;
                if (!reserve_held(capacity, false))
                    return error("allocation failure");
                std::memcpy(m_held_buffer, out, static_cast<size_t>(produced));
                m_held_count = produced;
            }
        }
        if (m_block_remaining == 0 && !ended)
            return TK_Pending;
        if (!ended)
            return error("decompression in unknown state");
        // The compressed run ended inside the field: the rest is plain.
    }

    if (m_held_count + m_block_remaining < n) {
        m_wanted = n;
        return TK_Pending;
    }
    int from_held = m_held_count;
    if (from_held > 0)
        std::memcpy(out, m_held_position, static_cast<size_t>(from_held));
    m_held_count = 0;
    m_held_position = m_held_buffer;
    int from_block = n - from_held;
    std::memcpy(out + from_held, m_block_position, static_cast<size_t>(from_block));
    m_block_position += from_block;
    m_block_remaining -= from_block;
    return TK_Normal;
}

TK_Status Internal_Data_Accumulator::lookat(char &byte)
{
    if (m_held_count > 0) {
        byte = *m_held_position;
        return TK_Normal;
    }
    if (decompressing()) {
        if (m_block_remaining == 0)
            return TK_Pending;
        if (m_held_capacity == 0 && !reserve_held(kHeldSlack, false))
            return error("allocation failure");
        int produced = 0;
        bool ended = false;
        TK_Status status = inflate_into(m_held_buffer, 1, produced, ended);
        if (status != TK_Normal)
            return status;
        if (produced == 1) {
            m_held_position = m_held_buffer;
            m_held_count = 1;
            byte = m_held_buffer[0];
            return TK_Normal;
        }
        if (m_block_remaining == 0 && !ended)
            return TK_Pending;
        if (!ended)
            return error("decompression in unknown state");
    }
    if (m_block_remaining == 0) {
        m_wanted = 1;
        return TK_Pending;
    }
    byte = *m_block_position;
    return TK_Normal;
}

void Internal_Data_Accumulator::save()
{
    if (m_wanted == 0)
        return;
    // A plain read fails only when held plus remaining is below wanted, so
    // a buffer of wanted bytes always takes the tail.
    int need = std::max(m_wanted, m_held_count + m_block_remaining);
    int capacity = m_held_capacity < need ? need + kHeldSlack : m_held_capacity;
    if (!reserve_held(capacity, true))
        return; // out of memory: the tail stays unread and the next read fails
    if (m_block_remaining > 0) {
        std::memcpy(m_held_buffer + m_held_count, m_block_position,
                    static_cast<size_t>(m_block_remaining));
        m_held_count += m_block_remaining;
        m_block_position += m_block_remaining;
        m_block_remaining = 0;
    }
    m_wanted = 0;
}
