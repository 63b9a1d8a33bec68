/*
 * archive_deflate.cpp - raw deflate of the entries a package archive
 * writes, in 64 KiB output chunks.
 */
#include "mdreader/archive_deflate.h"

#include <algorithm>
#include <climits>

namespace {

// Compresses one entry as a stream: Start comes first, then Write as often as needed, then Finish.
// Write and Finish set zlib's input and leave it to Run to empty the one reused output buffer into
// the sink.
constexpr size_t kOutChunk = 65536;
constexpr int kLevel = 9;
constexpr int kMemoryLevel = 8;

} // namespace

namespace mdreader {

EntryDeflater::EntryDeflater() = default;

EntryDeflater::~EntryDeflater()
{
    // Start sets the flag only once deflateInit2 succeeds, so a stream that was never set up is
    // not ended.
    if (m_Started)
        deflateEnd(&m_Stream);
}

bool EntryDeflater::Start()
{
    if (m_Started)
        return false;
    m_Out.resize(kOutChunk);
    if (deflateInit2(&m_Stream, kLevel, Z_DEFLATED, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    m_Started = true;
    m_Crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
    return true;
}

bool EntryDeflater::Run(int flush, const Sink &sink)
{
    for (;;) {
        m_Stream.next_out = m_Out.data();
        m_Stream.avail_out = static_cast<uInt>(m_Out.size());
        int rc = deflate(&m_Stream, flush);
        // Z_BUF_ERROR is let through: if the last round filled the chunk exactly, this call may
        // have nothing left to do, and the test below ends the loop.
        if (rc == Z_STREAM_ERROR)
            return false;
        size_t produced = m_Out.size() - m_Stream.avail_out;
        if (produced > 0 && !sink(m_Out.data(), produced))
            return false;
        if (flush == Z_FINISH) {
            if (rc == Z_STREAM_END)
                return true;
        } else if (m_Stream.avail_in == 0 && m_Stream.avail_out != 0) {
            // A full chunk may leave output pending inside zlib, so used-up input alone does not
            // end the loop.
            return true;
        }
    }
}

bool EntryDeflater::Write(const void *data, size_t length, const Sink &sink)
{
    if (!m_Started || (!data && length))
        return false;
    const auto *p = static_cast<const Bytef *>(data);
    while (length > 0) {
        // zlib counts input in a uInt; with 32 bits, 5 GiB goes in as 4294967295 bytes, then
        // 1073741825.
        uInt n = static_cast<uInt>(std::min<size_t>(length, UINT_MAX));
        m_Crc = static_cast<uint32_t>(crc32(m_Crc, p, n));
        m_Size += n;
        m_Stream.next_in = const_cast<Bytef *>(p);
        m_Stream.avail_in = n;
        if (!Run(Z_NO_FLUSH, sink))
            return false;
        p += n;
        length -= n;
    }
    return true;
}

bool EntryDeflater::Finish(const Sink &sink)
{
    if (!m_Started)
        return false;
    m_Stream.next_in = nullptr;
    m_Stream.avail_in = 0;
    return Run(Z_FINISH, sink);
}

} // namespace mdreader
