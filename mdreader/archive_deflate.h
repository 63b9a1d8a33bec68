/*
 * archive_deflate.h - the compression of one entry a package archive
 * writes: raw deflate at level 9, window bits -15, memory level 8 and the
 * default strategy, with the CRC-32 and size of the bytes taken in.
 *
 * The archive compresses its entries itself and hands minizip the finished
 * deflate data, because minizip marks an entry that zlib guesses to be text
 * with internal attribute 1, and package entries carry attribute 0.
 */
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mdreader {

class EntryDeflater {
public:
    /* Takes compressed bytes; answers false to stop with a failure. */
    using Sink = std::function<bool(const uint8_t *bytes, size_t count)>;

    EntryDeflater();
    ~EntryDeflater();
    EntryDeflater(const EntryDeflater &) = delete;
    EntryDeflater &operator=(const EntryDeflater &) = delete;

    /* Sets up the compressor; false when zlib cannot (out of memory). */
    bool Start();
    /* Compresses length bytes of data, handing each filled output chunk to
     * sink. False when zlib fails or sink refuses. */
    bool Write(const void *data, size_t length, const Sink &sink);
    /* Ends the deflate stream, handing the rest to sink. */
    bool Finish(const Sink &sink);

    /* The CRC-32 and the count of the bytes Write took in. */
    uint32_t Crc() const { return m_Crc; }
    uint64_t Size() const { return m_Size; }

private:
    bool Run(int flush, const Sink &sink);

    z_stream m_Stream{};
    bool m_Started = false;
    std::vector<uint8_t> m_Out;
    uint32_t m_Crc = 0;
    uint64_t m_Size = 0;
};

} // namespace mdreader
