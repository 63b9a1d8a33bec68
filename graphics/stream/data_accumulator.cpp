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
 *
 * The held buffer has three uses, never two at once: the tail of a plain
 * input field cut by a block end, the staging of inflated input (inflate
 * runs ahead by up to the buffer's size, so that zlib is called once per
 * tens of KB rather than once per field), and written bytes waiting for a
 * block or, inside a compressed run, for deflate. deflate's output depends
 * only on the byte sequence it is given without flushes, so gathering the
 * fields changes no byte of the stream.
 */
#include "graphics/stream/data_accumulator.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

#include "graphics/stream/stream_messages.h"

namespace {

// Compressed runs: best compression, 15-bit window, default memory level,
// zlib header and trailer (a positive window size).
constexpr int kDeflateLevel = 9;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;

// Size of the staging of inflated input and of gathered deflate input:
// large enough that zlib's per-call cost vanishes, small enough to stay in
// the cache.
constexpr int kStagingSize = 64 * 1024;

// Smallest held buffer made for a cut plain field.
constexpr int kHeldSlack = 1024;

// The capacity a held buffer grows to when it must hold need bytes:
// geometric, so that a long run of appends stays linear.
int grown_capacity(int capacity, int need, int floor)
{
    int doubled = capacity > INT_MAX / 2 ? INT_MAX : capacity * 2;
    return std::max({need, doubled, floor});
}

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

TK_Status Internal_Data_Accumulator::error(char const *message) const
{
    m_message = message;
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
    m_inflated = 0;
    m_deflated = 0;
    m_wanted = 0;
    m_message = nullptr;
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

// Deflates the gathered fields into the block, without flushing; what the
// block cannot take stays held for the next block.
TK_Status Internal_Data_Accumulator::deflate_held()
{
    if (m_held_count == 0 || m_block_remaining == 0)
        return TK_Normal;
    m_stream->next_in = reinterpret_cast<Bytef *>(m_held_position);
    m_stream->avail_in = static_cast<uInt>(m_held_count);
    m_stream->next_out = reinterpret_cast<Bytef *>(m_block_position);
    m_stream->avail_out = static_cast<uInt>(m_block_remaining);
    int ret = deflate(m_stream, Z_NO_FLUSH);
    if (ret != Z_OK && ret != Z_BUF_ERROR)
        return error(tk_msg::kCompression);
    int produced = m_block_remaining - static_cast<int>(m_stream->avail_out);
    int taken = m_held_count - static_cast<int>(m_stream->avail_in);
    m_generated += produced;
    m_block_position += produced;
    m_block_remaining -= produced;
    m_held_position += taken;
    m_held_count -= taken;
    if (m_held_count == 0)
        m_held_position = m_held_buffer;
    return TK_Normal;
}

int Internal_Data_Accumulator::generated()
{
    if (compressing())
        deflate_held(); // a failure shows again at the next write or flush
    return m_generated;
}

TK_Status Internal_Data_Accumulator::write(char const *bytes, int n)
{
    if (n == 0)
        return TK_Normal;
    if (n < 0)
        return error(tk_msg::kNegativeField);
    if (m_block_remaining == 0)
        return TK_Pending;

    if (compressing()) {
        // Gather behind the fields already waiting; deflate once the
        // staging is full.
        if (m_held_count + n > m_held_capacity - (m_held_position - m_held_buffer)) {
            if (n > INT_MAX - m_held_count)
                return error(tk_msg::kHeldAllocation);
            int need = m_held_count + n;
            int capacity = need <= m_held_capacity
                               ? m_held_capacity
                               : grown_capacity(m_held_capacity, need, kStagingSize);
            if (!reserve_held(capacity, true))
                return error(tk_msg::kHeldAllocation);
        }
        std::memcpy(m_held_position + m_held_count, bytes, static_cast<size_t>(n));
        m_held_count += n;
        if (m_held_count >= kStagingSize)
            return deflate_held();
        return TK_Normal;
    }

    // Plain output still waiting for a block goes first: append behind it
    // so the stream keeps its order (consume() flushes it).
    m_generated += n;
    if (m_held_count > 0) {
        if (n > INT_MAX - m_held_count)
            return error(tk_msg::kHeldAllocation);
        int need = m_held_count + n;
        if (!reserve_held(need <= m_held_capacity ? m_held_capacity
                                                  : grown_capacity(m_held_capacity, need, 0),
                          true))
            return error(tk_msg::kHeldAllocation);
        std::memcpy(m_held_buffer + m_held_count, bytes, static_cast<size_t>(n));
        m_held_count += n;
        return TK_Normal;
    }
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
        return error(tk_msg::kHeldAllocation);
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
        TK_Status status = deflate_held();
        if (status != TK_Normal)
            return status;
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
        return error(tk_msg::kStartCompressionTwice);
    if (!ensure_stream())
        return error(tk_msg::kCompressionInit);
    if (deflateInit2(m_stream, kDeflateLevel, Z_DEFLATED, kWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return error(tk_msg::kCompressionInit);
    m_active = true;
    m_compressing = true;
    return TK_Normal;
}

TK_Status Internal_Data_Accumulator::stop_compression(bool flush)
{
    if (!m_active || !m_compressing)
        return error(tk_msg::kStopCompressionIdle);

    if (!flush) {
        int ret = deflateEnd(m_stream);
        m_active = false;
        m_held_count = 0;
        m_held_position = m_held_buffer;
        if (ret != Z_OK && ret != Z_DATA_ERROR)
            return error(tk_msg::kCompressionEnd);
        return TK_Normal;
    }

    if (m_block_remaining == 0)
        return TK_Pending;
    // Gathered fields go in first.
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
            return error(tk_msg::kCompressionEnd);
        return TK_Normal;
    }
    if (ret == Z_OK || ret == Z_BUF_ERROR)
        return TK_Pending; // more compressed output than the block holds
    return error(tk_msg::kCompressionFlush);
}

/* ---- input ------------------------------------------------------------- */

TK_Status Internal_Data_Accumulator::start_decompression()
{
    // Inflated bytes still held mean the call comes from inside a run whose
    // end inflate has already reached: a nested start all the same.
    if (m_active || m_held_count > 0)
        return error(tk_msg::kStartDecompressionTwice);
    if (!ensure_stream())
        return error(tk_msg::kDecompressionInit);
    if (inflateInit2(m_stream, kWindowBits) != Z_OK)
        return error(tk_msg::kDecompressionInit);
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

// What the bytes inflated so far may reach: the limit and per_byte for
// each compressed byte taken in, saturating; no cap when both are 0.
uint64_t Internal_Data_Accumulator::inflated_allowance() const
{
    if (m_inflated_limit == 0 && m_inflated_per_byte == 0)
        return UINT64_MAX;
    uint64_t const headroom = UINT64_MAX - m_inflated_limit;
    if (m_inflated_per_byte != 0 && m_deflated > headroom / m_inflated_per_byte)
        return UINT64_MAX;
    return m_inflated_limit + m_deflated * m_inflated_per_byte;
}

// Inflates from the block into the free end of the held buffer until at
// least wanted bytes are held, the block is used up or the compressed
// stream ends (the decompressor is then ended and inactive). Each call of
// inflate fills as much of the staging as it can, so fields that follow are
// served without calling zlib again. The buffer grows only when it is full
// of inflated bytes and a longer field needs more.
TK_Status Internal_Data_Accumulator::inflate_ahead(int wanted)
{
    while (m_active && m_held_count < wanted && m_block_remaining > 0) {
        if (m_held_capacity < kStagingSize) {
            if (!reserve_held(kStagingSize, true))
                return error(tk_msg::kHeldAllocation);
        } else if (m_held_count == m_held_capacity) {
            // Full of inflated bytes and the field needs more.
            if (!reserve_held(grown_capacity(m_held_capacity, m_held_count + 1, 0), true))
                return error(tk_msg::kHeldAllocation);
        } else if (m_held_position != m_held_buffer) {
            reserve_held(m_held_capacity, true); // moves the held bytes to the front
        }
        char *free_at = m_held_buffer + m_held_count;
        int room = m_held_capacity - m_held_count;
        m_stream->next_in = reinterpret_cast<Bytef *>(m_block_position);
        m_stream->avail_in = static_cast<uInt>(m_block_remaining);
        m_stream->next_out = reinterpret_cast<Bytef *>(free_at);
        m_stream->avail_out = static_cast<uInt>(room);
        int ret = inflate(m_stream, Z_NO_FLUSH);
        int consumed = m_block_remaining - static_cast<int>(m_stream->avail_in);
        int produced = room - static_cast<int>(m_stream->avail_out);
        m_block_position += consumed;
        m_block_remaining -= consumed;
        m_held_count += produced;
        m_inflated += static_cast<uint64_t>(produced);
        m_deflated += static_cast<uint64_t>(consumed);
        if (m_inflated > inflated_allowance())
            return error(tk_msg::kInflatedLimit);
        if (ret == Z_STREAM_END) {
            m_active = false;
            if (inflateEnd(m_stream) != Z_OK)
                return error(tk_msg::kDecompressionEnd);
            return TK_Normal;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            return error(tk_msg::kDecompression);
        if (consumed == 0 && produced == 0)
            return error(tk_msg::kDecompressionState);
    }
    return TK_Normal;
}

// A plain field: the held bytes (a cut tail or inflated bytes left after
// the end of a run) first, then the block.
TK_Status Internal_Data_Accumulator::take_plain(char *out, int n)
{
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

TK_Status Internal_Data_Accumulator::read_slow(char *out, int n)
{
    if (n <= 0)
        return n == 0 ? TK_Normal : error(tk_msg::kNegativeField);
    if (m_held_count < n && decompressing()) {
        TK_Status status = inflate_ahead(n);
        if (status != TK_Normal)
            return status;
        if (m_held_count < n && decompressing())
            return TK_Pending; // the block ran out; the inflated part stays held
        // Otherwise the field is held, or the run ended inside it and the
        // rest of it is plain.
    }
    if (m_held_count >= n) {
        std::memcpy(out, m_held_position, static_cast<size_t>(n));
        m_held_position += n;
        m_held_count -= n;
        if (m_held_count == 0)
            m_held_position = m_held_buffer;
        return TK_Normal;
    }
    return take_plain(out, n);
}

TK_Status Internal_Data_Accumulator::read_until(char *out, int n, char stop, int &taken)
{
    taken = 0;
    if (n < 0)
        return error(tk_msg::kNegativeField);
    while (taken < n) {
        if (m_held_count == 0 && decompressing()) {
            TK_Status status = inflate_ahead(1);
            if (status != TK_Normal)
                return status;
        }
        char *from;
        int available;
        bool held = m_held_count > 0;
        if (held) {
            from = m_held_position;
            available = m_held_count;
        } else if (decompressing() || m_block_remaining == 0) {
            return TK_Pending; // what was taken stays taken
        } else {
            from = m_block_position;
            available = m_block_remaining;
        }
        int look = std::min(available, n - taken);
        void const *hit = std::memchr(from, static_cast<unsigned char>(stop), static_cast<size_t>(look));
        int k = hit != nullptr ? static_cast<int>(static_cast<char const *>(hit) - from) + 1 : look;
        std::memcpy(out + taken, from, static_cast<size_t>(k));
        taken += k;
        if (held) {
            m_held_position += k;
            m_held_count -= k;
            if (m_held_count == 0)
                m_held_position = m_held_buffer;
        } else {
            m_block_position += k;
            m_block_remaining -= k;
        }
        if (hit != nullptr)
            return TK_Normal;
    }
    return TK_Normal;
}

TK_Status Internal_Data_Accumulator::lookat(char &byte)
{
    if (m_held_count == 0 && decompressing()) {
        TK_Status status = inflate_ahead(1);
        if (status != TK_Normal)
            return status;
        if (m_held_count == 0 && decompressing())
            return TK_Pending;
    }
    if (m_held_count > 0) {
        byte = *m_held_position;
        return TK_Normal;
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
    // Only the bytes that are there are kept: a field announced as large
    // takes memory only as its bytes arrive.
    int need = m_held_count + m_block_remaining;
    int capacity = need <= m_held_capacity ? m_held_capacity
                                           : grown_capacity(m_held_capacity, need, kHeldSlack);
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
