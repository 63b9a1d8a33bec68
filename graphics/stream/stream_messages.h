/*
 * stream_messages.h - the texts the stream toolkit reports through
 * BStreamFileToolkit::Error, in one table.
 *
 * They are part of the toolkit's observable behaviour (logs and the scene
 * binding's reports), so they are kept exactly as the format's tools have
 * always written them. Texts with "%s" are formatted with an opcode's log
 * text.
 */
#pragma once

namespace tk_msg {

// Messages of the handler defaults, for operations a record kind does not offer.
inline constexpr char kAsciiDisabled[] = "Function not implemented build with ascii disabled";
inline constexpr char kExecuteMissing[] = "Execute function not implemented for opcode %s";
inline constexpr char kInterpretMissing[] = "Interpret function not implemented for opcode %s";
inline constexpr char kInterpretStringMissing[] =
    "Interpret(string) function not implemented for opcode %s";

// Toolkit, files and log.
inline constexpr char kFileOpen[] = "file open failure";
inline constexpr char kNoFileToClose[] = "no file open to close";
inline constexpr char kFileClose[] = "file close failure";
inline constexpr char kNoFileForRead[] = "no file open for read";
inline constexpr char kReadPastEnd[] = "read past end of file";
inline constexpr char kNoFileForWrite[] = "no file open for write";
inline constexpr char kFileWrite[] = "file write failure";
inline constexpr char kNoFileToPosition[] = "no file open to position";
inline constexpr char kFilePosition[] = "file position failure";
inline constexpr char kNoFileToQuery[] = "no file open to query";
inline constexpr char kUnableToQuery[] = "unable to query file";
inline constexpr char kLogOpen[] = "Log file open failure";
inline constexpr char kLogNotOpen[] = "Log file not open";
inline constexpr char kRecursiveGeometry[] = "recursive geometry open";
inline constexpr char kNoGeometry[] = "no geometry open";
inline constexpr char kVersionNumber[] = "error reading version number";
inline constexpr char kAppendLastKey[] = "allocation failure in BStreamFileToolkit::append_last_key";
inline constexpr char kGetLastKey[] =
    "BStreamFileToolkit::GetLastKey should only be called when the number of keys is exactly 1";

// Framing and file-structure records.
inline constexpr char kUnhandledOpcode[] = "unhandled opcode %s read";
inline constexpr char kNotTsf[] = "file does not appear to be TSF format";
inline constexpr char kTagOpcode[] = "internal error in TK_Tag::Execute -- unrecognized opcode";
inline constexpr char kTagInterpret[] = "TK_Tag::Interpret should never be possible";
inline constexpr char kBoundingWrite[] = "internal error in TK_Bounding::Write";
inline constexpr char kBoundingRead[] = "internal error in TK_Bounding::Read";
inline constexpr char kCommentTooLong[] = "comment too long";
inline constexpr char kNameTooLong[] = "segment name too long";
inline constexpr char kPathTooLong[] = "segment path too long";
inline constexpr char kConditionTooLong[] = "segment condition too long";

// Indices, tags, revisits and the dictionary.
inline constexpr char kNoDictionary[] = "file not generated with dictionary";
inline constexpr char kNoOpenFile[] = "no open file";
inline constexpr char kBadEnding[] = "file does not end correctly";
inline constexpr char kDictionaryOffset[] = "dictionary offset outside the file";
inline constexpr char kDictionaryEntry[] = "dictionary entry names an unassigned index";
inline constexpr char kDictionaryVariant[] = "dictionary variant offset outside the file";
inline constexpr char kLocateTranslation[] = "locate entity translation failure";
inline constexpr char kLocateSelect[] = "locate entity cannot select file";
inline constexpr char kTooManyTags[] = "too many tagged objects";
inline constexpr char kRevisitNone[] = "illegal attempt to record nonexistent item for revisiting";
inline constexpr char kRevisitCompound[] = "illegal attempt to record compound item for revisiting";

} // namespace tk_msg
