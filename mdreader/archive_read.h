/*
 * archive_read.h - reading a whole entry of a package into memory, shared
 * by the archive's own transfers and the package readers.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "mdreader/EArchiveError.h"

class EFileArchive;

namespace mdreader {

/* Reads the entry open on archive's reading side into bytes, trusting none
 * of the sizes the package declares, and answers None or why it failed:
 * the declared size is 0 (EntryEmpty), above limit (EntryTooLarge) or more
 * than the compressed size can inflate to (EntrySizeImplausible), the
 * data ends before that size (EntryShort) or runs past it (EntryLong), or
 * the compressed data cannot be read (EntryDataDamaged). Leaves the entry
 * open and bytes unchanged on failure; the caller's close checks the
 * CRC-32. It allocates one block of the declared size plus one byte, which
 * bytes receives on success. */
EArchiveError read_open_entry(EFileArchive &archive, std::vector<uint8_t> &bytes, uint64_t limit);

} // namespace mdreader
