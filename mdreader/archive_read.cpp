/*
 * archive_read.cpp - the whole-entry read of a package entry into memory.
 * The entry's declared size is a claim of the file, so the read checks it
 * against what the compressed data can inflate to before it sizes its
 * buffer, and against what the data really holds as it reads. The buffer
 * is allocated once, at the declared size plus the one byte that shows an
 * overrun: a read never holds more than that, nor a copy of it.
 */
#include "mdreader/archive_read.h"

#include <algorithm>
#include <new>

#include "mdreader/EFileArchive.h"

namespace {

constexpr size_t kReadChunk = 65536;
// Deflate inflates at most 1032 bytes per compressed byte (a 258-byte match
// coded in two bits); a stored entry inflates to its own size.
constexpr uint64_t kMaxInflation = 1032;

} // namespace

namespace mdreader {

EArchiveError read_open_entry(EFileArchive &archive, std::vector<uint8_t> &bytes, uint64_t limit)
{
    int64_t declared = archive.GetUnCompressedSizeOfOpenFile();
    if (declared <= 0)
        return EArchiveError::EntryEmpty;
    if (static_cast<uint64_t>(declared) > limit)
        return EArchiveError::EntryTooLarge;
    const uint64_t expected = static_cast<uint64_t>(declared);
    // The buffer is sized once from the declared size, so the declared size
    // must be one the compressed bytes can really inflate to.
    const int64_t compressed = archive.GetCompressedSizeOfOpenFile();
    const uint64_t inflatable = static_cast<uint64_t>(std::max<int64_t>(compressed, 0)) + 1;
    if (inflatable <= UINT64_MAX / kMaxInflation && expected > inflatable * kMaxInflation)
        return EArchiveError::EntrySizeImplausible;
    // One byte beyond the declared size shows an entry that runs on; the
    // buffer never grows past it.
    std::vector<uint8_t> out;
    try {
        out.resize(static_cast<size_t>(expected) + 1);
    } catch (const std::bad_alloc &) {
        return EArchiveError::OutOfMemory;
    }
    uint64_t got = 0;
    for (;;) {
        const auto want = static_cast<unsigned>(std::min<uint64_t>(kReadChunk, expected + 1 - got));
        int n = archive.ReadDataFromOpenFile(out.data() + got, want);
        if (n < 0)
            return EArchiveError::EntryDataDamaged;
        if (n == 0)
            break;
        got += static_cast<uint64_t>(n);
        if (got > expected)
            return EArchiveError::EntryLong;
    }
    if (got != expected)
        return EArchiveError::EntryShort;
    out.resize(static_cast<size_t>(expected)); // shrinking keeps the block
    bytes.swap(out);
    return EArchiveError::None;
}

} // namespace mdreader
