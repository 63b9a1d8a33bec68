/*
 * archive_directory.cpp - the central-directory check and listing of a
 * package open for reading, over minizip's directory walk.
 *
 * minizip reads a 16-bit entry count of 0xFFFF as "count unknown" and walks
 * on until a record fails to read; such a walk ends at the first record
 * that is not one.
 */
#include "mdreader/archive_directory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The fixed part of a local header, before the name and the extra field.
constexpr uint64_t kLocalHeaderBytes = 30;
// The 16-bit count that minizip takes as "walk until the records end".
constexpr uint64_t kUnknownCount = 0xFFFF;

/* Bytes of the package that one entry spans: [start, end). */
struct Span {
    uint64_t start;
    uint64_t end;
};

/* Walks the directory of u, calling visit(info, name, name_length) for each
 * entry; visit answers None to go on. Checks the walk's end against the
 * declared count. */
template <typename Visit> EArchiveError walk(unzFile u, Visit visit)
{
    unz_global_info64 global;
    if (unzGetGlobalInfo64(u, &global) != UNZ_OK)
        return EArchiveError::DirectoryDamaged;
    if (global.number_entry == 0)
        return EArchiveError::None;
    std::string name;
    uint64_t count = 0;
    int rc = unzGoToFirstFile(u);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(u)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(u, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return EArchiveError::DirectoryDamaged;
        // The buffer is sized from the name itself, so no name is cut.
        name.assign(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(u, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            return EArchiveError::DirectoryDamaged;
        ++count;
        EArchiveError e = visit(u, info, name.data(), static_cast<size_t>(info.size_filename));
        if (e != EArchiveError::None)
            return e;
    }
    const bool open_ended = global.number_entry == kUnknownCount && count >= kUnknownCount;
    if (rc != UNZ_END_OF_LIST_OF_FILE && !(open_ended && rc == UNZ_BADZIPFILE))
        return EArchiveError::DirectoryDamaged;
    if (!open_ended && count != global.number_entry)
        return EArchiveError::EntryCountMismatch;
    return EArchiveError::None;
}

} // namespace

namespace mdreader {

EArchiveError check_directory(unzFile u, uint64_t total_cap)
{
    std::vector<Span> spans;
    uint64_t total = 0;
    EArchiveError e = walk(u, [&](unzFile file, const unz_file_info64 &info, const char *name, size_t length) {
        // A NUL would cut the name short: the entry would list under one
        // name and be found under none.
        if (std::memchr(name, 0, length))
            return EArchiveError::NameHoldsNul;
        if (info.uncompressed_size > total_cap - total)
            return EArchiveError::TotalTooLarge;
        total += info.uncompressed_size;
        // Opening raw reads the local header without starting to inflate
        // and tells where the compressed data begins.
        if (unzOpenCurrentFile2(file, nullptr, nullptr, 1) != UNZ_OK)
            return EArchiveError::None;
        const uint64_t data = unzGetCurrentFileZStreamPos64(file);
        const int local_extra = unzGetLocalExtrafield(file, nullptr, 0);
        unzCloseCurrentFile(file);
        if (local_extra < 0)
            return EArchiveError::DirectoryDamaged;
        const uint64_t header = kLocalHeaderBytes + length + static_cast<uint64_t>(local_extra);
        if (data < header || info.compressed_size > UINT64_MAX - data)
            return EArchiveError::DirectoryDamaged;
        spans.push_back(Span{data - header, data + info.compressed_size});
        return EArchiveError::None;
    });
    if (e != EArchiveError::None)
        return e;
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].start < spans[i - 1].end)
            return EArchiveError::EntriesOverlap;
    return EArchiveError::None;
}

EArchiveError list_directory(unzFile u, std::vector<EString> &names)
{
    std::vector<EString> found;
    EArchiveError e = walk(u, [&](unzFile, const unz_file_info64 &, const char *name, size_t length) {
        found.push_back(EString(name, static_cast<int>(length)));
        return EArchiveError::None;
    });
    if (e != EArchiveError::None)
        return e;
    names.insert(names.end(), found.begin(), found.end());
    return EArchiveError::None;
}

} // namespace mdreader
