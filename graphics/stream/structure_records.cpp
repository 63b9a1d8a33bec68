/*
 * structure_records.cpp - reading, writing and executing the file-structure
 * records of a TSF stream.
 *
 * Every handler follows the resumable stage pattern: each stage moves one
 * field and falls through to the next; a field that does not fit returns
 * the accumulator's status with the stage unchanged, and the next call
 * resumes there. After the last field the stage is -1.
 */
#include "graphics/stream/structure_records.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_messages.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// Names, paths and conditions travel with a one-byte length.
constexpr int kMaxNameLength = 255;

// A comment line is taken in runs of at least this many characters; a
// buffer up to kKeptCommentBuffer stays with the handler between records.
constexpr int kCommentChunk = 4096;
constexpr int kKeptCommentBuffer = 64 * 1024;

// Segments open at once in one stream: deeper nesting is refused, so the
// count can never overflow.
constexpr int kMaxNesting = 1 << 24;

// Grows a terminated text buffer to hold length characters and terminates
// it at length (content kept up to the old length).
bool size_text(char *&text, int &allocated, int length)
{
    // A negative length counts as 0, so the terminator below lands on the first character and not
    // before the buffer.
    if (length < 0)
        length = 0;
    // The extra 1 is the terminator. A buffer that is already large enough is reused, and
    // shrinking only moves the terminator: setting length 3 in a 36-byte buffer writes text[3] and
    // frees nothing.
    if (length + 1 > allocated) {
        // The slack of 16 includes the terminator. A first length of 20 allocates 36 bytes, which
        // then serves any length up to 35 without another allocation.
        int capacity = length + 16;
        char *fresh = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
        if (fresh == nullptr)
            return false;
        // Clearing the whole block gives the characters between the old content and the new length
        // a defined value until a caller or a read fills them.
        std::memset(fresh, 0, static_cast<size_t>(capacity));
        // This copies the old allocation, not just the old text. It fits because this branch runs
        // only when allocated is below length + 1, which is less than capacity.
        if (text != nullptr)
            std::memcpy(fresh, text, static_cast<size_t>(allocated));
        // The old buffer is released only after its content has been copied. The failure return
        // above comes earlier, so it leaves both text and allocated as they were.
        std::free(text);
        text = fresh;
        allocated = capacity;
    }
    text[length] = '\0';
    return true;
}

// The length setters of the name, path and condition: room for length
// characters; the length changes only when the room is there.
void size_field(char *&text, int &allocated, int &field_length, int length)
{
    // A failed allocation is reported only through the unchanged field_length. The readers below
    // rely on this: they set a length, then compare the field with it to detect missing memory.
    if (size_text(text, allocated, length))
        field_length = length < 0 ? 0 : length;
}

// The text setters of the name, path and condition (null sets the empty
// text). A text whose length would overflow the room leaves the field as
// it was.
void copy_field(char *&text, int &allocated, int &field_length, char const *source)
{
    if (source == nullptr)
        source = "";
    size_t length = std::strlen(source);
    // size_text adds 16 to the length in int arithmetic, so INT_MAX - 16 is the largest length
    // whose capacity still fits in an int.
    if (length > static_cast<size_t>(INT_MAX - 16))
        return;
    size_field(text, allocated, field_length, static_cast<int>(length));
    if (text != nullptr)
        std::memcpy(text, source, length);
}

// File_Info logs its flags the same way when written and when read.
void log_flags(BStreamFileToolkit &tk, int flags)
{
    if (!tk.GetLogging())
        return;
    char text[16];
    // The flags are printed as eight hexadecimal digits; the cast is there because %X takes an
    // unsigned argument.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned int>(flags));
    tk.LogEntry(text);
}

// A comment is logged by its first 64 characters, written or read.
void log_comment(BStreamFileToolkit &tk, char const *comment)
{
    if (!tk.GetLogging())
        return;
    // Room for 64 characters and the terminator. The precision in the format stops the copy there,
    // so a long comment is never scanned to its end for the log.
    char head[65];
    std::snprintf(head, sizeof head, "%.64s", comment);
    tk.LogEntry(head);
}

// Logs a name between two marks: round brackets for opened segments, angle brackets for referenced
// paths and conditions. Both logging itself and the segment-name option must be on.
void log_bracketed(BStreamFileToolkit &tk, char const *open, char const *text,
                   char const *close)
{
    if (!tk.GetLogging() || tk.GetLoggingOptions(TK_Logging_Segment_Names) == 0)
        return;
    tk.LogEntry(open);
    tk.LogEntry(text);
    tk.LogEntry(close);
}

// Logs a file index as "[n]", under the tagging option and not the segment-name one. The buffer of
// 24 holds the longest int with its sign, brackets and terminator.
void log_index(BStreamFileToolkit &tk, int index)
{
    if (!tk.GetLogging() || tk.GetLoggingOptions(TK_Logging_Tagging) == 0)
        return;
    char text[24];
    std::snprintf(text, sizeof text, "[%d]", index);
    tk.LogEntry(text);
}

} // namespace

/* ---- opcode reader and refused opcodes ------------------------------------ */

TK_Status TK_Pseudo_Handler::Read(BStreamFileToolkit &tk)
{
    // The accumulator's inline read: this runs once per record.
    char byte = 0;
    TK_Status status = tk.read(&byte, 1);
    // Returning here comes before the sequence number is taken and before a handler is chosen, so
    // an attempt that finds no byte leaves no trace in the numbering.
    if (status != TK_Normal)
        return status; // the next block starts with the opcode again
    unsigned char opcode = static_cast<unsigned char>(byte);
    unsigned int sequence = tk.NextOpcodeSequence();
    if (tk.GetLogging())
        log_opcode(tk, sequence, opcode);
    BBaseOpcodeHandler *handler = tk.opcode_handler(opcode);
    // The handler is made current before its own Read runs. A record cut off by the end of a block
    // can then be continued by that handler, without taking its next byte for an opcode.
    tk.set_current_handler(handler);
    // Handlers are reused from record to record and finish with the stage at -1. Reset must come
    // before Read, because readers such as TK_Comment::Read refuse any starting stage but 0.
    handler->Reset();
    if (opcode == 0x01)
        ++tk.m_pass;
    return handler->Read(tk);
}

// This handler only dispatches input. A write through it is an error that names the opcode.
TK_Status TK_Pseudo_Handler::Write(BStreamFileToolkit &tk)
{
    return error_naming_opcode(tk, tk_msg::kNoWriter);
}

// Reached for an opcode that has no handler of its own. Reading stops with an error, as nothing
// here tells how many bytes such a record would occupy.
TK_Status TK_Unhandled_Opcode::Read(BStreamFileToolkit &tk)
{
    return error_naming_opcode(tk, tk_msg::kUnhandledOpcode);
}

TK_Status TK_Unhandled_Opcode::Write(BStreamFileToolkit &tk)
{
    return error_naming_opcode(tk, tk_msg::kNoWriter);
}

/* ---- termination and pause ------------------------------------------------- */

TK_Status TK_Termination::Write(BStreamFileToolkit &tk)
{
    // The record is its opcode alone, so no stage is kept: if the byte does not fit, the next call
    // simply repeats the whole method.
    TK_Status status = PutOpcode(tk, 0);
    // The pause position is taken after the opcode has been accepted. A failed attempt therefore
    // records nothing, and the retry records the pause once.
    if (status == TK_Normal && m_opcode == 0x01)
        tk.RecordPause(tk.accumulator().generated());
    if (status == TK_Normal && tk.GetLogging())
        tk.LogEntry("\n");
    return status;
}

TK_Status TK_Termination::Read(BStreamFileToolkit &tk)
{
    if (tk.GetLogging())
        tk.LogEntry("\n");
    // The opcode has already been consumed by the dispatcher, so only the outcome is left: 0x00
    // ends the stream, and any other opcode served by this class pauses it.
    return m_opcode == 0x00 ? TK_Complete : TK_Pause;
}

TK_Status TK_Termination::Execute(BStreamFileToolkit &tk)
{
    // The end of the stream is signalled by Read through TK_Complete. Executing the 0x00 record is
    // treated as an error, while executing a pause does nothing.
    if (m_opcode == 0x00)
        return tk.Error(tk_msg::kTermination);
    return TK_Normal;
}

/* ---- comments and the header ------------------------------------------------ */

TK_Comment::TK_Comment(char const *comment) : BBaseOpcodeHandler(';')
{
    // A null text leaves the handler without a buffer, a state that Write and Execute treat as an
    // empty comment.
    if (comment != nullptr)
        SetComment(comment);
}

TK_Comment::~TK_Comment()
{
    std::free(m_comment);
}

// Ensures room for the given characters plus a terminator and keeps the existing text. On failure
// it returns false with the old buffer and its size still valid.
bool TK_Comment::reserve(int characters)
{
    if (characters + 1 <= m_allocated)
        return true;
    // Geometric growth keeps a long line linear to read.
    int capacity = m_allocated < 32 ? 32 : m_allocated;
    // Capacity doubles from at least 32: a request for 100 characters needs 101 bytes and goes 32,
    // 64, 128. Above half of INT_MAX it jumps straight to INT_MAX, since another doubling would
    // overflow.
    while (capacity < characters + 1)
        capacity = capacity > INT_MAX / 2 ? INT_MAX : capacity * 2;
    // The result goes to a separate pointer because realloc returns null on failure and leaves the
    // old block allocated; assigning directly would lose that block.
    char *fresh = static_cast<char *>(std::realloc(m_comment, static_cast<size_t>(capacity)));
    if (fresh == nullptr)
        return false;
    m_comment = fresh;
    m_allocated = capacity;
    return true;
}

void TK_Comment::SetComment(char const *text)
{
    if (text == nullptr) {
        // Null empties the text but keeps the buffer for later use.
        m_length = 0;
        if (m_comment != nullptr)
            m_comment[0] = '\0';
        return;
    }
    size_t length = std::strlen(text);
    // The bound leaves room for the terminator that reserve adds in int arithmetic. A text that is
    // too long, or one that finds no memory, leaves the previous comment in place.
    if (length > static_cast<size_t>(INT_MAX - 1) || !reserve(static_cast<int>(length)))
        return;
    std::memcpy(m_comment, text, length + 1);
    m_length = static_cast<int>(length);
}

void TK_Comment::SetComment(int length)
{
    if (length < 0)
        length = 0;
    if (!reserve(length))
        return;
    // Clears the requested characters and the terminator, so the buffer is a valid empty string
    // until the caller fills it.
    std::memset(m_comment, 0, static_cast<size_t>(length) + 1);
    m_length = length;
}

TK_Status TK_Comment::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // The length comes from the text itself and not from m_length, so a buffer sized in advance is
    // written only up to its first null character.
    int characters = m_comment ? static_cast<int>(std::strlen(m_comment)) : 0;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_comment, characters));
    case 2:
        // The line break ends the record for the reader, so one is added unless the text already
        // ends with it. This has its own stage: if the break does not fit, the retry does not send
        // the text again.
        if (characters == 0 || m_comment[characters - 1] != '\n') {
            if ((status = PutData(tk, '\n')) != TK_Normal)
                return status;
        }
        log_comment(tk, m_comment ? m_comment : "");
        m_stage = -1;
        break;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

TK_Status TK_Comment::Read(BStreamFileToolkit &tk)
{
    if (m_stage != 0)
        return error_naming_opcode(tk, tk_msg::kBadStage);
    // progress counts the characters stored, so a line cut by the end of a
    // block resumes where it stopped. The line is taken in runs up to its
    // line break; the text grows only with the characters that arrived.
    for (;;) {
        // Room for the characters allowed and the line break.
        int allowed = Max_Length + 1 - m_progress;
        // The run size follows the amount already stored, so full runs double the text: 4096, then
        // another 4096 for 8192 in all, then 8192 more.
        int want = m_progress < kCommentChunk ? kCommentChunk : m_progress;
        if (want > allowed)
            want = allowed;
        // reserve adds one byte beyond this sum, which keeps room for the terminator even when the
        // run is filled completely. It may move the buffer, so the read address is formed
        // afterwards.
        if (!reserve(m_progress + want))
            return tk.Error(tk_msg::kCommentTooLong);
        int taken = 0;
        TK_Status status = tk.read_until(m_comment + m_progress, want, '\n', taken);
        // Progress is advanced before the status is checked, because a read that stops at the end
        // of a block may still have delivered characters.
        m_progress += taken;
        if (status != TK_Normal)
            return status;
        // The test on taken keeps the index from going below zero when nothing has arrived. The
        // break itself is dropped from the count and then overwritten by the terminator.
        if (taken > 0 && m_comment[m_progress - 1] == '\n') {
            --m_progress;
            break;
        }
        // Getting here means the run ended without a line break. With more than Max_Length
        // characters stored, even a break arriving next would come too late.
        if (m_progress > Max_Length)
            return tk.Error(tk_msg::kCommentTooLong);
    }
    m_comment[m_progress] = '\0';
    m_length = m_progress + 1;
    log_comment(tk, m_comment);
    m_stage = -1;
    return TK_Normal;
}

TK_Status TK_Comment::Execute(BStreamFileToolkit &tk)
{
    // Only the first comment after Restart is the header.
    if (tk.m_header_comment_seen)
        return TK_Normal;
    // Set before the text is checked, so a header that fails the checks still counts as the first
    // comment, and later ones are not examined.
    tk.m_header_comment_seen = true;
    char const *text = m_comment ? m_comment : "";
    static char const kPrefix[] = "; TSF V";
    if (std::strncmp(text, kPrefix, sizeof kPrefix - 1) != 0)
        return tk.Error(tk_msg::kNotTsf);
    int version = 0;
    // Digits are collected and points are skipped until a space: "; TSF V11.50 " gives 1150. The
    // minor part needs two digits, as TK_Header writes it, since "11.5" would give 115. The space
    // is required; reaching the end of the text instead is an error.
    for (char const *p = text + sizeof kPrefix - 1;; ++p) {
        if (*p >= '0' && *p <= '9') {
            // The check comes before the multiplication. The largest value let through, 100000000,
            // becomes at most 1000000009, which still fits in an int.
            if (version > 100000000)
                return tk.Error(tk_msg::kVersionNumber);
            version = version * 10 + (*p - '0');
        } else if (*p == '.') {
            continue;
        } else if (*p == ' ') {
            break;
        } else {
            return tk.Error(tk_msg::kVersionNumber);
        }
    }
    // The version is stored before it is compared, so it is available to the caller even when
    // TK_Version is returned for a newer stream.
    tk.m_version = version;
    if (version > TK_File_Format_Version && tk.GetReadFlags(TK_Flag_Accept_Newer) == 0)
        return TK_Version;
    return TK_Normal;
}

void TK_Comment::Reset()
{
    // A buffer of ordinary size is kept for the next comment; a long one
    // goes.
    if (m_allocated > kKeptCommentBuffer) {
        std::free(m_comment);
        m_comment = nullptr;
        m_allocated = 0;
    } else if (m_comment != nullptr) {
        m_comment[0] = '\0';
    }
    m_length = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Header::~TK_Header()
{
    // The header owns the sub-record being written. It is still set here if writing stopped
    // halfway through.
    delete m_current_object;
}

TK_Status TK_Header::Read(BStreamFileToolkit &tk)
{
    // A header has no opcode of its own: it goes out as a comment followed by a file-information
    // record, and those two handlers read it back.
    return error_naming_opcode(tk, tk_msg::kNoReader);
}

TK_Status TK_Header::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
        // The comment is built only on the first attempt. It stays in m_current_object when its
        // Write cannot finish, so the next call continues the same object at the stage it had
        // reached.
        if (m_current_object == nullptr) {
            char text[64];
            int version = tk.GetTargetVersion();
            // The target version is split into hundreds and remainder, so 1150 becomes "11.50" and
            // 105 becomes "1.05". The trailing space is what ends the number in
            // TK_Comment::Execute.
            std::snprintf(text, sizeof text, "; TSF V%d.%02d ", version / 100, version % 100);
            m_current_object = new TK_Comment(text);
        }
        if ((status = m_current_object->Write(tk)) != TK_Normal)
            return status;
        delete m_current_object;
        // The pointer must be null before the next stage, which uses it to decide whether its own
        // record still has to be created.
        m_current_object = nullptr;
        ++m_stage;
        [[fallthrough]];
    case 1:
        if (m_current_object == nullptr) {
            TK_File_Info *info = new TK_File_Info;
            // Interpret loads the toolkit's current write flags into the record; it ignores the
            // key and variant, so the values passed here do not matter.
            info->Interpret(tk, -1, 0);
            m_current_object = info;
        }
        if ((status = m_current_object->Write(tk)) != TK_Normal)
            return status;
        delete m_current_object;
        m_current_object = nullptr;
        // With the header written, a comment executed later on this toolkit is not examined as a
        // header.
        tk.m_header_comment_seen = true;
        m_stage = -1;
        break;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

void TK_Header::Reset()
{
    // Drops a half-written sub-record, so that writing starts again with a new version comment.
    delete m_current_object;
    m_current_object = nullptr;
    BBaseOpcodeHandler::Reset();
}

/* ---- file information ---------------------------------------------------------- */

TK_Status TK_File_Info::Write(BStreamFileToolkit &tk)
{
    TK_Status status = write_int_record(tk, m_flags, 1);
    // Logged only after the whole record has been accepted, so a write that needs several calls
    // gives one log entry.
    if (status == TK_Normal)
        log_flags(tk, m_flags);
    return status;
}

TK_Status TK_File_Info::Read(BStreamFileToolkit &tk)
{
    TK_Status status = GetData(tk, m_flags);
    if (status != TK_Normal)
        return status;
    // Before 1.05 the dictionary bit had the opposite sense.
    if (tk.GetVersion() < 105)
        m_flags ^= TK_Generate_Dictionary;
    log_flags(tk, m_flags);
    m_stage = -1;
    return TK_Normal;
}

TK_Status TK_File_Info::Execute(BStreamFileToolkit &tk)
{
    // The flags read become the toolkit's write flags, the same ones that Interpret picks up when
    // a record is made for writing.
    tk.SetWriteFlags(m_flags);
    return TK_Normal;
}

TK_Status TK_File_Info::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    m_flags = tk.GetWriteFlags();
    return TK_Normal;
}

/* ---- compressed runs ------------------------------------------------------------ */

TK_Status TK_Compression::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 0));
    case 1:
        // The one-byte opcode went into a block with room, so nothing plain
        // is held back when compression starts.
        if (m_opcode == 'Z') {
            // The opcode has its own stage before this one, so a call that must be repeated starts
            // or stops compression again without sending a second opcode.
            status = tk.start_compression();
        } else {
            status = tk.stop_compression();
        }
        if (status != TK_Normal)
            return status;
        m_stage = -1;
        break;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

TK_Status TK_Compression::Read(BStreamFileToolkit &)
{
    // The record has no data after the opcode; the switch to decompression is made in Execute.
    return TK_Normal;
}

TK_Status TK_Compression::Execute(BStreamFileToolkit &tk)
{
    // Only 'Z' calls for action. For the other opcode Execute makes no call to the toolkit and
    // just returns TK_Continue.
    if (m_opcode == 'Z') {
        TK_Status status = tk.start_decompression();
        if (status != TK_Normal)
            return status;
    }
    return TK_Continue;
}

TK_Status TK_Compression::Interpret(BStreamFileToolkit &, ID_Key, int)
{
    return TK_Normal;
}

/* ---- geometry-attribute scope ---------------------------------------------------- */

TK_Status TK_Geometry_Attributes::Write(BStreamFileToolkit &tk)
{
    // Opcode and stage form the whole record, so any stage but 0 means the handler was used again
    // without Reset.
    if (m_stage != 0)
        return error_naming_opcode(tk, tk_msg::kBadStage);
    TK_Status status = PutOpcode(tk, 0);
    if (status != TK_Normal)
        return status;
    m_stage = -1;
    return TK_Normal;
}

TK_Status TK_Geometry_Attributes::Read(BStreamFileToolkit &tk)
{
    if (m_stage != 0)
        return error_naming_opcode(tk, tk_msg::kBadStage);
    m_stage = -1;
    return TK_Normal;
}

TK_Status TK_Geometry_Attributes::Execute(BStreamFileToolkit &tk)
{
    tk.OpenGeometry(); // a nested scope is logged, not fatal
    return TK_Continue;
}

/* ---- segments ---------------------------------------------------------------------- */

TK_Open_Segment::~TK_Open_Segment()
{
    std::free(m_string);
}

void TK_Open_Segment::SetSegment(char const *name)
{
    copy_field(m_string, m_allocated, m_length, name);
}

void TK_Open_Segment::SetSegment(int length)
{
    size_field(m_string, m_allocated, m_length, length);
}

TK_Status TK_Open_Segment::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
        // Refused before anything is written: the length is one byte.
        if (m_length > kMaxNameLength)
            return tk.Error(tk_msg::kNameTooLong);
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
    case 1: {
        // The cast loses nothing because stage 0 refused lengths above 255. The name must not be
        // changed between calls while the record is being written, since that check is not
        // repeated.
        unsigned char length = static_cast<unsigned char>(m_length);
        if ((status = PutData(tk, length)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 2:
        if ((status = PutData(tk, m_string, m_length)) != TK_Normal)
            return status;
        log_bracketed(tk, "(", GetSegment(), ")");
        m_stage = -1;
        break;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

TK_Status TK_Open_Segment::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        unsigned char length = 0;
        if ((status = GetData(tk, length)) != TK_Normal)
            return status;
        SetSegment(static_cast<int>(length));
        // size_field keeps the old length when memory runs out, so a difference means the buffer
        // is too small for the name. Reset has set the length to 0 beforehand, so a length left by
        // the previous record cannot hide this.
        if (m_length != length)
            return tk.Error(tk_msg::kTextAllocation);
        ++m_stage;
    }
        [[fallthrough]];
    case 1:
        if ((status = GetData(tk, m_string, m_length)) != TK_Normal)
            return status;
        log_bracketed(tk, "(", GetSegment(), ")");
        // The level is counted only once the name is complete. Stage 1 may be entered several
        // times for one record, and counting earlier would open the segment more than once.
        if (nesting_level(tk) >= kMaxNesting)
            return tk.Error(tk_msg::kNestingTooDeep);
        increase_nesting(tk, 1);
        m_stage = -1;
        break;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

void TK_Open_Segment::Reset()
{
    // Empties the name but keeps the buffer, so the next segment usually needs no allocation.
    m_length = 0;
    if (m_string != nullptr)
        m_string[0] = '\0';
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Open_Segment::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Open_Segment>(tk, handler, "TK_Open_Segment");
}

TK_Status TK_Close_Segment::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    case 1:
        // A pending tag repeats only this step.
        if (Tagging(tk) && (status = Tag(tk, 0)) != TK_Normal)
            return status;
        m_stage = -1;
        break;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

TK_Status TK_Close_Segment::Read(BStreamFileToolkit &tk)
{
    // Every close matches an open of the same stream.
    if (nesting_level(tk) <= 0)
        return tk.Error(tk_msg::kCloseWithoutOpen);
    decrease_nesting(tk, 1);
    m_stage = -1;
    return TK_Normal;
}

TK_Status TK_Close_Segment::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Close_Segment>(tk, handler, "TK_Close_Segment");
}

/* ---- records of one file index -------------------------------------------------------- */

TK_Status TK_Index_Record::Write(BStreamFileToolkit &tk)
{
    TK_Status status = write_int_record(tk, m_index, 1);
    if (status == TK_Normal)
        log_index(tk, m_index);
    return status;
}

TK_Status TK_Index_Record::Read(BStreamFileToolkit &tk)
{
    TK_Status status = read_int_record(tk, m_index);
    // The index is logged only when it has been read completely; an interrupted read passes its
    // status on and logs nothing.
    if (status == TK_Normal)
        log_index(tk, m_index);
    return status;
}

void TK_Index_Record::Reset()
{
    m_index = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Reopen_Segment::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Index_Record::Read(tk);
    // The level opens only once the whole index is in.
    if (status == TK_Normal) {
        if (nesting_level(tk) >= kMaxNesting)
            return tk.Error(tk_msg::kNestingTooDeep);
        increase_nesting(tk, 1);
    }
    return status;
}

TK_Status TK_Reopen_Segment::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Reopen_Segment>(tk, handler, "TK_Reopen_Segment");
}

TK_Status TK_Delete_Object::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Delete_Object>(tk, handler, "TK_Delete_Object");
}

/* ---- renumbering and tags ------------------------------------------------------------- */

TK_Status TK_Renumber::Write(BStreamFileToolkit &tk)
{
    // The key travels as 32 bits; renumbering is not an object written.
    return write_int_record(tk, static_cast<int>(m_key), 0);
}

TK_Status TK_Renumber::Read(BStreamFileToolkit &tk)
{
    int key = 0;
    TK_Status status = read_int_record(tk, key);
    // m_key changes only when the whole value is in; until then it keeps its earlier value.
    if (status == TK_Normal)
        m_key = key;
    return status;
}

TK_Status TK_Renumber::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The clone is given key 0 and not m_key, so it does not carry over the number of the current
    // record.
    return clone_as<TK_Renumber>(tk, handler, "TK_Renumber", m_opcode, ID_Key(0));
}

TK_Status TK_Tag::Write(BStreamFileToolkit &tk)
{
    if (m_stage != 0)
        return error_naming_opcode(tk, tk_msg::kBadStage);
    TK_Status status = PutOpcode(tk, 0);
    if (status != TK_Normal)
        return status;
    // Logs the text that Execute may have stored through SetDebug.
    LogDebug(tk);
    m_stage = -1;
    return TK_Normal;
}

TK_Status TK_Tag::Read(BStreamFileToolkit &)
{
    // A tag has no data after its opcode. The keys it refers to are those remembered by the
    // toolkit and are paired in Execute.
    m_stage = -1;
    return TK_Normal;
}

TK_Status TK_Tag::Execute(BStreamFileToolkit &tk)
{
    if (m_opcode != 'q')
        return tk.Error(tk_msg::kTagOpcode);
    // The index list is collected only when it will be logged; the pairing below happens either
    // way.
    bool describe = tk.GetLogging() && tk.GetLoggingOptions(TK_Logging_Tagging) != 0;
    std::string text;
    int count = tk.GetLastKeyCount();
    ID_Key const *keys = tk.GetLastKeys();
    // With no last keys the index is still used up, paired with no key, so
    // that the indices of both sides stay in step.
    for (int i = 0; i < (count > 0 ? count : 1); ++i) {
        ID_Key key = count > 0 ? keys[i] : -1;
        int index = tk.NextTagIndex();
        // Pairs entered before a failure stay in the translator; nothing here takes them back.
        if (tk.m_translator.add_pair(index, key) != TK_Normal)
            return tk.Error(tk_msg::kTooManyTags);
        if (describe && count > 0) {
            char piece[16];
            std::snprintf(piece, sizeof piece, "[%d]", index);
            text += piece;
            // A line break after every tenth index keeps long lists readable in the log.
            if ((i + 1) % 10 == 0)
                text += "\n\t\t\t\t";
        }
    }
    if (describe)
        SetDebug(text.c_str());
    LogDebug(tk);
    return TK_Normal;
}

TK_Status TK_Tag::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    // A tag is not made from a key, so interpreting one is an error.
    return tk.Error(tk_msg::kTagInterpret);
}

/* ---- include and style references ------------------------------------------------------ */

TK_Referenced_Segment::~TK_Referenced_Segment()
{
    std::free(m_string);
    std::free(m_condition);
    // The referee is owned by this handler and goes with it, here or in Reset.
    delete m_referee;
}

void TK_Referenced_Segment::SetSegment(char const *path)
{
    copy_field(m_string, m_allocated, m_length, path);
}

void TK_Referenced_Segment::SetSegment(int length)
{
    size_field(m_string, m_allocated, m_length, length);
}

void TK_Referenced_Segment::SetCondition(char const *condition)
{
    copy_field(m_condition, m_cond_allocated, m_cond_length, condition);
}

void TK_Referenced_Segment::SetCondition(int length)
{
    size_field(m_condition, m_cond_allocated, m_cond_length, length);
}

TK_Status TK_Referenced_Segment::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // A condition is sent only to targets of version 11.50 or later; for older ones it is left out
    // and its length is not checked. This is worked out again on each call, so the target version
    // and the condition must stay the same until the record is finished.
    bool with_condition = tk.GetTargetVersion() >= 1150 && m_cond_length > 0;
    switch (m_stage) {
    case 0:
        // Refused before anything is written: the lengths are one byte.
        if (m_length > kMaxNameLength)
            return tk.Error(tk_msg::kPathTooLong);
        if (with_condition && m_cond_length > kMaxNameLength)
            return tk.Error(tk_msg::kConditionTooLong);
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
    case 1:
        // A zero byte ahead of the path length announces a condition. Path "ab" with condition "c"
        // goes out after the opcode as 0, 2, "ab", 1, "c"; without a condition it is just 2, "ab".
        if (with_condition) {
            unsigned char marker = 0;
            if ((status = PutData(tk, marker)) != TK_Normal)
                return status;
        }
        ++m_stage;
        [[fallthrough]];
    case 2: {
        unsigned char length = static_cast<unsigned char>(m_length);
        if ((status = PutData(tk, length)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 3:
        if ((status = PutData(tk, m_string, m_length)) != TK_Normal)
            return status;
        log_bracketed(tk, "<", GetSegment(), ">");
        ++m_stage;
        [[fallthrough]];
    case 4:
        if (with_condition) {
            unsigned char length = static_cast<unsigned char>(m_cond_length);
            if ((status = PutData(tk, length)) != TK_Normal)
                return status;
        }
        ++m_stage;
        [[fallthrough]];
    case 5:
        if (with_condition) {
            if ((status = PutData(tk, m_condition, m_cond_length)) != TK_Normal)
                return status;
            log_bracketed(tk, "<", GetCondition(), ">");
        }
        ++m_stage;
        [[fallthrough]];
    case 6:
        // Tagging comes last and has its own stage, so a tag that cannot be completed yet is tried
        // again without repeating any part of the reference.
        if (Tagging(tk) && (status = Tag(tk, -1)) != TK_Normal)
            return status;
        m_stage = -1;
        break;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

TK_Status TK_Referenced_Segment::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        unsigned char first = 0;
        if ((status = GetData(tk, first)) != TK_Normal)
            return status;
        m_progress = first; // 0 marks a condition after the path
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        // A nonzero first byte is itself the path length and no more is read here. After a zero
        // marker the real length is fetched from the stream. m_progress keeps the first byte
        // because stages 3 and 4 test it again.
        unsigned char length = static_cast<unsigned char>(m_progress);
        if (m_progress == 0 && (status = GetData(tk, length)) != TK_Normal)
            return status;
        SetSegment(static_cast<int>(length));
        if (m_length != length)
            return tk.Error(tk_msg::kTextAllocation);
        ++m_stage;
    }
        [[fallthrough]];
    case 2:
        if ((status = GetData(tk, m_string, m_length)) != TK_Normal)
            return status;
        log_bracketed(tk, "<", GetSegment(), ">");
        ++m_stage;
        [[fallthrough]];
    case 3:
        if (m_progress != 0) {
            // Without the marker the condition is set to empty, not left with an earlier value.
            SetCondition(0);
        } else {
            unsigned char length = 0;
            if ((status = GetData(tk, length)) != TK_Normal)
                return status;
            SetCondition(static_cast<int>(length));
            // The same test as for the path: an unchanged length shows that the buffer could not
            // be made large enough.
            if (m_cond_length != length)
                return tk.Error(tk_msg::kTextAllocation);
        }
        ++m_stage;
        [[fallthrough]];
    case 4:
        if (m_progress == 0) {
            if ((status = GetData(tk, m_condition, m_cond_length)) != TK_Normal)
                return status;
            log_bracketed(tk, "<", GetCondition(), ">");
        }
        m_stage = -1;
        break;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

void TK_Referenced_Segment::Reset()
{
    // Both texts are emptied with their buffers kept, while the referee is deleted, so it does not
    // outlive the record it belonged to.
    m_length = 0;
    m_cond_length = 0;
    if (m_string != nullptr)
        m_string[0] = '\0';
    if (m_condition != nullptr)
        m_condition[0] = '\0';
    delete m_referee;
    m_referee = nullptr;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Referenced_Segment::Clone(BStreamFileToolkit &tk,
                                       BBaseOpcodeHandler **handler) const
{
    // The opcode is passed on because this class serves more than one kind of reference, and the
    // clone must answer to the same one.
    return clone_as<TK_Referenced_Segment>(tk, handler, "TK_Referenced_Segment", m_opcode);
}

/* ---- bounding volumes ---------------------------------------------------------------- */

TK_Bounding::TK_Bounding(unsigned char opcode, float const *min, float const *max)
    : BBaseOpcodeHandler(opcode)
{
    // A cuboid keeps its minimum corner in values 0 to 2 and its maximum in 3 to 5. That is also
    // the order in the stream.
    for (int i = 0; i < 3; ++i) {
        m_values[i] = min[i];
        m_values[3 + i] = max[i];
    }
    m_type = Type_Cuboid;
}

TK_Bounding::TK_Bounding(unsigned char opcode, float const *centre, float radius)
    : BBaseOpcodeHandler(opcode)
{
    for (int i = 0; i < 3; ++i)
        m_values[i] = centre[i];
    // A sphere uses only four values, the radius following the centre; Read and Write transfer
    // four floats for it and not six.
    m_values[3] = radius;
    m_type = Type_Sphere;
}

TK_Bounding::TK_Bounding(TK_Bounding const &other) : BBaseOpcodeHandler(other.m_opcode)
{
    // Only the volume and its type are copied. The base is built afresh from the opcode, so a copy
    // made during a transfer does not take over its stage.
    std::memcpy(m_values, other.m_values, sizeof m_values);
    m_type = other.m_type;
}

TK_Bounding &TK_Bounding::operator=(TK_Bounding const &other)
{
    // The opcode is not assigned: a 'b' record given the volume of a 'B' record remains a 'b' and
    // still does not publish world bounds.
    std::memcpy(m_values, other.m_values, sizeof m_values);
    m_type = other.m_type;
    return *this;
}

void TK_Bounding::publish_world(BStreamFileToolkit &tk) const
{
    // Only Bounding_Info speaks for the whole stream; 'b' bounds one segment
    // or geometry.
    if (m_opcode != 'B')
        return;
    if (m_type == Type_Sphere)
        tk.SetWorldBoundingBySphere(m_values, m_values[3]);
    else
        tk.SetWorldBounding(m_values);
}

TK_Status TK_Bounding::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_type));
    case 2:
        if ((status = PutData(tk, m_values, m_type == Type_Sphere ? 4 : 6)) != TK_Normal)
            return status;
        // Published after the last value is out, so a write that is resumed sets the world bounds
        // once and not at each attempt.
        publish_world(tk);
        m_stage = -1;
        break;
    default:
        return tk.Error(tk_msg::kBoundingWrite);
    }
    return status;
}

TK_Status TK_Bounding::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, GetData(tk, m_type));
    case 1:
        // The type read in stage 0 decides how much follows. Any value other than Type_Sphere is
        // read as a cuboid with six floats, so the type must be in place first.
        if ((status = GetData(tk, m_values, m_type == Type_Sphere ? 4 : 6)) != TK_Normal)
            return status;
        // Reading publishes the bounds just as writing does, and only when all values have
        // arrived, so partly read numbers never reach the toolkit.
        publish_world(tk);
        m_stage = -1;
        break;
    default:
        return tk.Error(tk_msg::kBoundingRead);
    }
    return status;
}

TK_Status TK_Bounding::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Bounding>(tk, handler, "TK_Bounding", m_opcode);
}

/* ---- streaming mode ------------------------------------------------------------------- */

TK_Status TK_Streaming::Read(BStreamFileToolkit &)
{
    // The record carries no data; reading it just hands control back to the caller with TK_Pause.
    return TK_Pause;
}

TK_Status TK_Streaming::Write(BStreamFileToolkit &)
{
    // Puts nothing into the stream, not even the opcode, and reports success.
    return TK_Normal;
}

TK_Status TK_Streaming::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Streaming>(tk, handler, "TK_Streaming");
}
