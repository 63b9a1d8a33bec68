/*
 * archive_read.h - reading a whole entry of a package into memory, shared
 * by the archive's own transfers and the package readers.
 */
#pragma once

#include <cstdint>
#include <vector>

class EFileArchive;

namespace mdreader {

/* Reads the entry open on archive's reading side into bytes, in chunks,
 * trusting none of the sizes the package declares: fails when the declared
 * size is 0 or above limit, when the data ends before or runs past that
 * size, or on a read error. Leaves the entry open and bytes unchanged on
 * failure. */
bool read_open_entry(EFileArchive &archive, std::vector<uint8_t> &bytes, uint64_t limit);

} // namespace mdreader
