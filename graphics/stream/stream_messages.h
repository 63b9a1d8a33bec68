/*
 * stream_messages.h - every text the stream toolkit reports through
 * BStreamFileToolkit::Error, in one table.
 *
 * The texts are part of the toolkit's observable behaviour (logs and the
 * scene binding's reports): the older ones are kept exactly as the format's
 * tools have always written them. Texts with "%s" are formatted with an
 * opcode's log text. Each entry X(name, text) gives tk_msg::name; the
 * accumulator's messages are in the same table and reach the toolkit's
 * Error through its forwarders.
 */
#pragma once

#include <cstddef>

#include "graphics/stream/binding_messages.h"
#include "graphics/stream/polyhedron_messages.h"
#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/record_messages.h"

// Each user passes a macro as X, and every entry is expanded through it with its name and text, so
// one edit here changes both the constants and kAll below. Every line but the last ends in a
// backslash that joins it to the next, so remarks inside the list have to be block comments: a
// line comment would swallow all entries after it. Commas inside a quoted text do not split the
// arguments, and the pieces of kGetLastKey are joined by the compiler into one text. Error writes
// its message unformatted, so a text with "%s" has to be expanded before it gets there.
#define TK_STREAM_MESSAGES(X)                                                                  \
    /* Handler defaults, for operations a record kind does not offer. */                       \
    X(kAsciiDisabled, "Function not implemented build with ascii disabled")                   \
    X(kExecuteMissing, "Execute function not implemented for opcode %s")                      \
    X(kInterpretMissing, "Interpret function not implemented for opcode %s")                  \
    X(kInterpretStringMissing, "Interpret(string) function not implemented for opcode %s")    \
    X(kCloneMissing, "Clone function not implemented for opcode %s")                          \
    X(kCloneAllocation, "memory allocation in%s::clone failed")                                \
    X(kNoWriter, "record cannot be written by opcode %s")                                      \
    X(kNoReader, "record cannot be read by opcode %s")                                         \
    X(kBadStage, "internal error: opcode %s called past the end of its record")                \
    X(kFieldCount, "field count out of range")                                                 \
    /* Toolkit, files and log. */                                                              \
    X(kFileOpen, "file open failure")                                                          \
    X(kNoFileToClose, "no file open to close")                                                 \
    X(kFileClose, "file close failure")                                                        \
    X(kNoFileForRead, "no file open for read")                                                 \
    X(kReadPastEnd, "read past end of file")                                                   \
    X(kNoFileForWrite, "no file open for write")                                               \
    X(kFileWrite, "file write failure")                                                        \
    X(kNoFileToPosition, "no file open to position")                                           \
    X(kFilePosition, "file position failure")                                                  \
    X(kNoFileToQuery, "no file open to query")                                                 \
    X(kUnableToQuery, "unable to query file")                                                  \
    X(kNoFileName, "no file name given")                                                       \
    X(kFileList, "allocation failure in the file list")                                        \
    X(kLogOpen, "Log file open failure")                                                       \
    X(kLogNotOpen, "Log file not open")                                                        \
    X(kRecursiveGeometry, "recursive geometry open")                                           \
    X(kNoGeometry, "no geometry open")                                                         \
    X(kVersionNumber, "error reading version number")                                          \
    X(kAppendLastKey, "allocation failure in BStreamFileToolkit::append_last_key")           \
    X(kGetLastKey,                                                                             \
      "BStreamFileToolkit::GetLastKey should only be called when the number of keys is "      \
      "exactly 1")                                                                             \
    X(kRevisitAllocation, "allocation failure in the revisit list")                            \
    /* Framing and file-structure records. */                                                  \
    X(kUnhandledOpcode, "unhandled opcode %s read")                                            \
    X(kNotTsf, "file does not appear to be TSF format")                                        \
    X(kTermination, "termination record cannot be executed")                                   \
    X(kTagOpcode, "internal error in TK_Tag::Execute -- unrecognized opcode")                  \
    X(kTagInterpret, "TK_Tag::Interpret should never be possible")                             \
    X(kBoundingWrite, "internal error in TK_Bounding::Write")                                  \
    X(kBoundingRead, "internal error in TK_Bounding::Read")                                    \
    X(kCommentTooLong, "comment too long")                                                     \
    X(kNameTooLong, "segment name too long")                                                   \
    X(kPathTooLong, "segment path too long")                                                   \
    X(kConditionTooLong, "segment condition too long")                                         \
    X(kTextAllocation, "allocation failure for a segment name, path or condition")             \
    X(kCloseWithoutOpen, "close segment record with no segment open")                          \
    X(kNestingTooDeep, "segments nested too deeply")                                           \
    /* Indices, tags, revisits and the dictionary. */                                          \
    X(kNoDictionary, "file not generated with dictionary")                                     \
    X(kNoOpenFile, "no open file")                                                             \
    X(kBadEnding, "file does not end correctly")                                               \
    X(kDictionaryFormat, "dictionary format not known")                                        \
    X(kDictionaryCount, "dictionary entry count out of range")                                 \
    X(kDictionaryOffset, "dictionary offset outside the file")                                 \
    X(kDictionaryEntry, "dictionary entry names an unassigned index")                          \
    X(kDictionaryVariant, "dictionary variant offset outside the file")                        \
    X(kDictionaryTooLarge, "dictionary data passes the index table limit")                     \
    X(kLocateTranslation, "locate entity translation failure")                                 \
    X(kLocateSelect, "locate entity cannot select file")                                       \
    X(kTooManyTags, "too many tagged objects")                                                 \
    X(kRevisitNone, "illegal attempt to record nonexistent item for revisiting")               \
    X(kRevisitCompound, "illegal attempt to record compound item for revisiting")              \
    X(kInstanceIndex, "instance names an index outside the table")                             \
    /* The data accumulator and compressed runs. */                                            \
    X(kStartCompressionTwice, "start_compression called while already compressing")           \
    X(kCompressionInit, "compression initialization failed")                                   \
    X(kStopCompressionIdle, "stop_compression called while not compressing")                  \
    X(kCompressionFlush, "compression failure during flush")                                   \
    X(kCompressionEnd, "compression termination failed")                                       \
    X(kCompression, "compression failure")                                                     \
    X(kStartDecompressionTwice, "start_decompression called while already decompressing")     \
    X(kDecompressionInit, "decompression initialization failed")                               \
    X(kDecompression, "decompression failed")                                                  \
    X(kDecompressionEnd, "decompression termination failed")                                   \
    X(kDecompressionState, "decompression in unknown state")                                   \
    X(kInflatedLimit, "inflated data passes the limit set for this read")                      \
    X(kExpansionLimit, "records expand past the limit set for this read")                      \
    X(kNegativeField, "negative field size")                                                   \
    X(kHeldAllocation, "allocation failure in the data accumulator")

namespace tk_msg {

// The entry for kFileOpen becomes an array of 18 chars, 17 for "file open failure" and one for the
// closing zero. The inline matters: a plain constexpr variable at namespace scope is private to
// each source file, so the addresses that kAll stores would differ between files, which the
// one-definition rule forbids for an inline array.
#define TK_STREAM_MESSAGE_TEXT(name, text) inline constexpr char name[] = text;
// No semicolon follows because each expansion brings its own. This has to come before kAll, which
// refers to the constants by name. Only this table's entries are defined here; those of the four
// other lists that kAll takes in must already be visible from this namespace through the headers
// included above. Two entries with the same name stop the build as a redefinition, while two
// entries with the same text are accepted.
TK_STREAM_MESSAGES(TK_STREAM_MESSAGE_TEXT)
#undef TK_STREAM_MESSAGE_TEXT

/* Every text the stream layer reports, in table order: the toolkit's own,
 * then those of the record families (their lists sit beside the records),
 * then those of the scene binding, for tests and tools that list them. */
#define TK_STREAM_MESSAGE_ENTRY(name, text) name,
inline constexpr char const *kAll[] = {TK_STREAM_MESSAGES(TK_STREAM_MESSAGE_ENTRY)
                                           TK_RECORD_MESSAGES(TK_STREAM_MESSAGE_ENTRY)
                                               TK_GEOMETRY_MESSAGES(TK_STREAM_MESSAGE_ENTRY)
                                                   TK_BINDING_MESSAGES(TK_STREAM_MESSAGE_ENTRY)
                                                       TK_POLYHEDRON_BINDING_MESSAGES(TK_STREAM_MESSAGE_ENTRY)};
#undef TK_STREAM_MESSAGE_ENTRY
// The length follows the lists by itself: with 8-byte pointers, 100 entries take 800 bytes and
// give 100. No null pointer ends kAll, so a loop over it has to stop at kCount. The lists join
// without separators because each entry expands to its name and a comma, and an initializer may
// end in a comma.
inline constexpr size_t kCount = sizeof kAll / sizeof kAll[0];

} // namespace tk_msg
