/*
 * inflating_stream.h - a TSF stream of a few KB or MB whose compressed run
 * inflates to a given number of one-byte records (Pause records, say),
 * built without compressing all those bytes: the run is deflated a MiB at
 * a time with a full flush after each, which makes every MiB after the
 * first come out as the same bytes, so one MiB's output is repeated and
 * the run's checksum set to that of all the bytes.
 * Header-only; links with zlib.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace inflating_stream {

/* The header comment, a File_Info record with no flags, then a compressed
 * run of count bytes `record` (count a whole number of MiB), the end of
 * the run ('z') inside it and the Termination record after it. Empty when
 * zlib fails. */
inline std::string make(uint64_t count, char record)
{
    size_t const chunk = size_t{1} << 20;
    std::string out = std::string(";; TSF V14.50 \nI") + std::string(4, '\0') + "Z";
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    std::vector<unsigned char> in(chunk, static_cast<unsigned char>(record));
    std::vector<unsigned char> buffer(chunk);
    bool failed = false;
    // One call's whole output for the input at `data`.
    auto pass = [&](unsigned char *data, size_t n, int flush) {
        std::string made;
        z.next_in = data;
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            int const ret = deflate(&z, flush);
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
                failed = true;
            made.append(reinterpret_cast<char *>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 && !failed);
        return made;
    };
    uint64_t const chunks = count / chunk;
    std::string repeated;
    for (uint64_t i = 0; i < chunks && !failed; ++i) {
        if (i >= 3) {
            out += repeated;
            continue;
        }
        std::string const made = pass(in.data(), chunk, Z_FULL_FLUSH);
        // From the second MiB on the output repeats: checked on the third.
        if (i == 2 && made != repeated)
            failed = true;
        repeated = made;
        out += made;
    }
    unsigned char end = 'z';
    out += pass(&end, 1, Z_FINISH);
    deflateEnd(&z);
    if (failed || out.size() < 4)
        return std::string();
    // The run's trailer is the checksum of what deflate was given: set it
    // to that of every byte the run stands for.
    uLong const one_chunk = adler32(adler32(0L, Z_NULL, 0), in.data(), static_cast<uInt>(chunk));
    uLong sum = adler32(0L, Z_NULL, 0);
    for (uint64_t i = 0; i < chunks; ++i)
        sum = adler32_combine(sum, one_chunk, static_cast<z_off_t>(chunk));
    sum = adler32(sum, &end, 1);
    for (int k = 0; k < 4; ++k)
        out[out.size() - 4 + static_cast<size_t>(k)] = static_cast<char>((sum >> (8 * (3 - k))) & 0xFF);
    out += std::string(1, '\0');
    return out;
}

} // namespace inflating_stream
