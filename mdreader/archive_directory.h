/*
 * archive_directory.h - checking and listing the central directory of a
 * package open for reading.
 *
 * The directory is a claim of the file: its entry count, names, sizes and
 * offsets are checked before any entry is read, so that a hostile package
 * is refused as a whole rather than entry by entry.
 */
#pragma once

#include <minizip/unzip.h>

#include <vector>

#include "graphics/manager/EString.h"
#include "mdreader/EArchiveError.h"

namespace mdreader {

/* Walks every entry of the package open on u and answers EArchiveError::None
 * when the directory is sound:
 * - every record reads, and the walk ends where the declared count says;
 * - no entry name holds a NUL byte;
 * - the declared uncompressed sizes add up to at most total_cap;
 * - no two entries share a byte of the package: each entry spans its local
 *   header and its compressed data, and the spans are disjoint. An entry
 *   whose local header minizip cannot open is left out of this check, since
 *   it can be neither read nor copied.
 * Memory grows with the records really present, never with the declared
 * count. Leaves u positioned on some entry, with no entry open. */
EArchiveError check_directory(unzFile u, uint64_t total_cap);

/* Appends the name of every entry of the package open on u, in directory
 * order, to names. On a damaged directory answers the reason and leaves
 * names as they were. */
EArchiveError list_directory(unzFile u, std::vector<EString> &names);

} // namespace mdreader
