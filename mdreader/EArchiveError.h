/*
 * EArchiveError.h - why a package archive refused to open, list or read:
 * one list gives each reason's name and its message.
 */
#pragma once

#include <cstdint>

#include "platform/base/export.h"

/* X(name, message) for every reason a package read can fail. */
#define EARCHIVE_ERRORS(X)                                                                                         \
    X(None, "no error")                                                                                            \
    X(CannotOpen, "the package cannot be opened as a zip archive")                                                 \
    X(NotOpen, "the package is not open for reading")                                                              \
    X(DirectoryDamaged, "the package's central directory cannot be read")                                         \
    X(EntryCountMismatch, "the central directory holds a different number of entries than the package declares")  \
    X(NameHoldsNul, "an entry name holds a NUL byte")                                                              \
    X(EntriesOverlap, "two entries share bytes of the package")                                                    \
    X(TotalTooLarge, "the entries declare more data in all than a package may hold")                               \
    X(EntryNotFound, "the package has no entry of that name")                                                      \
    X(EntryEmpty, "the entry is empty")                                                                            \
    X(EntryTooLarge, "the entry declares more bytes than the read accepts")                                        \
    X(EntrySizeImplausible, "the entry declares more bytes than its compressed data can hold")                     \
    X(EntryShort, "the entry's data ends before its declared size")                                                \
    X(EntryLong, "the entry's data runs past its declared size")                                                   \
    X(EntryDataDamaged, "the entry's compressed data cannot be read")                                              \
    X(ChecksumMismatch, "the entry's CRC-32 does not match its data")                                              \
    X(OutOfMemory, "there is not enough memory to read the entry")

/* The values count up from zero in list order: None is 0, CannotOpen is 1 and OutOfMemory, the
   last, is 16. EArchiveErrorMessage uses the value as an index into a table built from the same
   list, so a new reason belongs in the list and no enumerator may get a value of its own. A reason
   added in the middle shifts the number of each one after it; one added at the end leaves the
   others alone. The int32_t base makes a cast from any 32-bit number well defined, which the
   lookup's range check relies on. */
enum class EArchiveError : int32_t {
/* Keeps the name and drops the message. The comma separates the enumerators, and C++ allows the
   one left after the last. */
#define EARCHIVE_ERROR_NAME(name, message) name,
    EARCHIVE_ERRORS(EARCHIVE_ERROR_NAME)
#undef EARCHIVE_ERROR_NAME
};

/* The message of error; "unknown error" for a value outside the list. */
MDREADER_EXPORT const char *EArchiveErrorMessage(EArchiveError error);
