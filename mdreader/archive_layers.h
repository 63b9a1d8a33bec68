/*
 * archive_layers.h - the minizip file-function tables under a package
 * archive.
 *
 * minizip reaches a file through a table of functions (open, read, write,
 * tell, seek, close, error and an opaque value). A package archive stacks
 * two: an inner table that does the real input and output (stdio on a
 * UTF-8 path, or a caller's EStream) and the header layer above it, which
 * writes the 92-byte block of a new package and hides it from minizip.
 */
#pragma once

#include <minizip/ioapi.h>

class EStream;

namespace mdreader {

/* Fills table with stdio functions on the UTF-8 path minizip passes to its
 * open: "rb" for reading, "r+b" for an existing file opened for writing,
 * "wb" for creation, no file for any other mode. The opaque value is null.
 * Close flushes, so a failed last write shows as a failed close. */
void fill_path_io(zlib_filefunc64_def &table);

/* Fills table with functions on stream, which is the opaque value and must
 * outlive every handle opened through the table. Open neither moves nor
 * checks the stream; close leaves it to its owner. Positions past INT64_MAX
 * are refused. */
void fill_stream_io(zlib_filefunc64_def &table, EStream *stream);

/* Fills layer with the header layer over inner, which becomes its opaque
 * value and must outlive every handle opened through it. Creating a file
 * writes the package block through inner first and from then on shows
 * minizip positions that start after it; opening to read or to append
 * passes positions through unchanged. Each open handle keeps its own
 * shift, so a reading and a writing handle of one archive do not disturb
 * each other. */
void fill_header_layer(zlib_filefunc64_def &layer, zlib_filefunc64_def *inner);

} // namespace mdreader
