/*
 * archive_read.cpp - the whole-entry read of a package entry into memory.
 * The entry's declared size is a claim of the file, so the read checks it
 * against what the data really holds.
 */
#include "mdreader/archive_read.h"

#include <algorithm>
#include <new>

#include "mdreader/EFileArchive.h"

namespace {

constexpr size_t kReadChunk = 65536;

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
    std::vector<uint8_t> out;
    uint64_t got = 0;
    for (;;) {
        // Asking for one byte more than is left shows an entry that runs on.
        size_t want = static_cast<size_t>(std::min<uint64_t>(kReadChunk, expected - got + 1));
        try {
            out.resize(static_cast<size_t>(got) + want);
        } catch (const std::bad_alloc &) {
            return EArchiveError::OutOfMemory;
        }
        int n = archive.ReadDataFromOpenFile(out.data() + got, static_cast<unsigned>(want));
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
    out.resize(static_cast<size_t>(got));
    bytes.swap(out);
    return EArchiveError::None;
}

} // namespace mdreader
