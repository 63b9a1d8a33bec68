/*
 * archive_layers.h - the minizip file-function tables under a package
 * archive.
 *
 * minizip reaches a file through a table of functions (open, read, write,
 * tell, seek, close, error and an opaque value). A package archive stacks
 * two: an inner table that does the real input and output (the file
 * module on a UTF-8 path, or a caller's EStream) and the header layer above it, which
 * writes the 92-byte block of a new package and hides it from minizip.
 */
#pragma once

#include <minizip/ioapi.h>

class EStream;

namespace mdreader {

/* What the path functions of one archive share, the table's opaque value.
 * The writing side sets commit just before its last close, when every
 * entry was written whole: only a close with commit set puts the new
 * package in place; any other close (a failed open inside minizip, a
 * package whose writing failed) drops it, answers failure and leaves the
 * old file as it was. */
struct PathIoState {
    bool commit = false;
};

/* Fills table with functions on the UTF-8 path minizip passes to its open,
 * all of it through the file module: reading opens the regular file to read
 * (never waiting on a pipe); creation writes a new package through a
 * replacement of the file, which the close puts in place only when
 * state->commit is set and every write, seek and tell succeeded. An
 * existing file opened for writing (adding entries to a package in place)
 * is refused: nothing in the program asks for it. state is the opaque value
 * and must outlive every handle opened through the table. */
void fill_path_io(zlib_filefunc64_def &table, PathIoState *state);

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
