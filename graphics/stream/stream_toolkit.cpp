/*
 * stream_toolkit.cpp - construction, restart and destruction of the stream
 * toolkit, block parsing, the file and log services and the small state
 * tables (pauses, open segments, last keys, world bounding).
 *
 * Relies on the file module (platform/base/named_files.h) for every file
 * and log it opens, and on the C runtime's buffered streams it answers.
 * Parsing is allocation-free per byte: handlers take fields straight from
 * the caller's block (or, inside a compressed run, from the accumulator's
 * staging of inflated bytes), and only a field cut by the end of a block is
 * copied into the accumulator.
 */
#include "graphics/stream/stream_toolkit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "graphics/stream/instances.h"
#include "graphics/stream/opcode_table.h"
#include "graphics/stream/stream_messages.h"
#include "graphics/stream/structure_records.h"
#include "platform/base/named_files.h"
#include "platform/base/utf.h"

namespace {

// ParseBuffer falls back on this name when logging is on, no log is open and SetLogFile has given
// no name.
constexpr char kDefaultImportLog[] = "tsf_import_log.txt";

// The copy comes from malloc, so its owner releases it with free, not delete. Null is the answer
// both for a null text and for a failed allocation; SetNewFile rules out the first beforehand and
// so can report the second.
char *copy_text(char const *text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}

// The length counts 16-bit units with the closing zero, so the byte size is twice that: a name of
// 5 units takes 12 bytes.
char16_t *copy_text(char16_t const *text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = std::char_traits<char16_t>::length(text) + 1;
    char16_t *copy = static_cast<char16_t *>(std::malloc(n * sizeof(char16_t)));
    if (copy != nullptr)
        std::memcpy(copy, text, n * sizeof(char16_t));
    return copy;
}

// The text must not be null, since the view built here measures it up to its zero unit.
std::string narrow_of(char16_t const *text)
{
    return platform::utf16_to_utf8(std::u16string_view(text));
}

} // namespace

/* ---- life ------------------------------------------------------------------ */

BStreamFileToolkit::BStreamFileToolkit()
{
    for (auto &head : m_instance_hash)
        head = nullptr;
    // Every slot gets a refusing handler before the generic ones are installed, so a lookup by any
    // opcode byte finds an object, and Restart and the destructor can walk the table without null
    // checks.
    m_default_handler = new TK_Pseudo_Handler;
    for (int i = 0; i < 256; ++i)
        m_handlers[i] = new TK_Unhandled_Opcode(static_cast<unsigned char>(i));
    m_current_handler = m_default_handler;
    // One slot exists from the start because ClearLastKey and SetLastKey write element 0 without
    // looking at the allocation.
    m_last_keys = new ID_Key[1];
    m_last_keys[0] = -1;
    m_last_keys_allocated = 1;
    m_last_keys_used = 0;
    m_accumulator.set_inflated_limit(Default_Inflated_Limit, Default_Inflated_Per_Byte);
    tk_install_generic_handlers(*this);
}

// The open file is ended before the log is closed because CloseFile reports a failure through
// Error, which can write it only while the log is open. The toolkit owns its handlers: each slot
// and each walk list entry is deleted here, so one object must not be installed in two places.
BStreamFileToolkit::~BStreamFileToolkit()
{
    // A write still open was never finished: only CloseFile keeps it.
    if (m_fp != nullptr)
        end_unclosed_file();
    // A log is kept as far as it was written, as CloseLogFile keeps it.
    CloseLogFile();
    std::free(m_filename);
    std::free(m_wfilename);
    free_file_list();
    delete[] m_last_keys;
    std::free(m_log_file_name);
    // The qualified name binds to this class's own function, whatever a derived class may declare.
    BStreamFileToolkit::empty_lists();
    for (auto &h : m_handlers) {
        delete h;
        h = nullptr;
    }
    delete m_default_handler;
    for (int i = 0; i < m_prewalk_count; ++i)
        delete m_prewalk[i];
    for (int i = 0; i < m_postwalk_count; ++i)
        delete m_postwalk[i];
    delete[] m_prewalk;
    delete[] m_postwalk;
    delete[] m_pause_table;
    delete[] m_world_bounding;
    m_visited_items.clean();
    m_translator.clean();
}

// Brings the stream state back to its beginning so that the same object can take another stream.
// Installed handlers and the walk lists stay and are only reset, and the pause and last-key tables
// keep their memory while their counts return to zero.
void BStreamFileToolkit::Restart()
{
    m_accumulator.restart();
    m_translator.clean();
    m_visited_items.clean();
    m_current_handler = m_default_handler;
    ClearLastKey();
    m_pass = 0;
    m_next_tag_index = 0;
    m_stage = 0;
    m_substage = 0;
    m_version = 0;
    m_target_version = TK_File_Format_Version;
    m_header_comment_seen = false;
    m_position = 0;
    m_file_offset = 0;
    m_objects_written = 0;
    m_nesting_level = 0;
    m_pause_count = 0;
    m_jpeg_quality = 75;
    m_geometry_open = false;
    m_expanded = 0;
    m_stream_bytes = 0;
    m_block_bytes = 0;
    m_placeholder = Shared_Pixels();
    // As in the destructor, the file goes before the log. A write still open is discarded here,
    // not kept.
    if (m_fp != nullptr)
        end_unclosed_file();
    if (m_log_fp != nullptr)
        CloseLogFile();
    std::free(m_log_file_name);
    m_log_file_name = nullptr;
    m_log_line_length = 0;
    m_opcode_sequence = 0;
    free_file_list();
    std::free(m_filename);
    m_filename = nullptr;
    std::free(m_wfilename);
    m_wfilename = nullptr;
    empty_lists();
    for (int i = 0; i < m_prewalk_count; ++i)
        m_prewalk[i]->Reset();
    for (int i = 0; i < m_postwalk_count; ++i)
        m_postwalk[i]->Reset();
    for (auto *h : m_handlers)
        h->Reset();
}

void BStreamFileToolkit::empty_lists()
{
    free_instances();
    while (m_active_segments != nullptr) {
        // The link is read before the node that holds it is deleted; the loops below keep the same
        // order.
        Segment_Node *next = m_active_segments->next;
        delete m_active_segments;
        m_active_segments = next;
    }
    for (Internal_Revisit_Item **list : {&m_revisit, &m_revisit_working}) {
        while (*list != nullptr) {
            Internal_Revisit_Item *next = (*list)->m_next;
            delete *list;
            *list = next;
        }
    }
    while (m_external_references != nullptr) {
        Internal_ExRef_List *next = m_external_references->m_next;
        std::free(m_external_references->m_path);
        delete m_external_references;
        m_external_references = next;
    }
    // The tail pointed into the list just freed, so it is cleared with it.
    m_external_ref_tail = nullptr;
}

void BStreamFileToolkit::free_file_list()
{
    for (int i = 0; i < m_file_count; ++i)
        std::free(m_file_names[i]);
    delete[] m_file_names;
    delete[] m_file_index_bases;
    m_file_names = nullptr;
    m_file_index_bases = nullptr;
    m_file_count = 0;
    m_file_allocated = 0;
    // The current name is a pointer into the list and not a copy, so it cannot outlive the entries
    // freed above.
    m_current_filename = nullptr;
    m_index_base = 0;
}

/* ---- context defaults --------------------------------------------------------- */

void BStreamFileToolkit::ActivateContext(ID_Key) {}
// Does nothing here. ParseBuffer calls it for the old top segment before it activates a new one,
// and again at the end of a call unless an Execute failed.
void BStreamFileToolkit::DeactivateContext(ID_Key) {}
void BStreamFileToolkit::NewFileContext(ID_Key) {}

/* ---- handlers ------------------------------------------------------------------ */

void BStreamFileToolkit::SetOpcodeHandler(int opcode, BBaseOpcodeHandler *handler)
{
    // The table takes ownership of an installed handler, but with an opcode outside 0 to 255
    // nothing is stored and the object stays with the caller.
    if (opcode < 0 || opcode > 255)
        return;
    // Installing the handler that is already there must stop here; going on would delete it and
    // then store the dead pointer.
    if (handler == m_handlers[opcode])
        return;
    // Every slot keeps a handler: clearing one restores the refusal.
    if (handler == nullptr)
        handler = new TK_Unhandled_Opcode(static_cast<unsigned char>(opcode));
    // A parse may be holding the handler about to be deleted, so the current one falls back to the
    // default first.
    if (m_current_handler == m_handlers[opcode])
        m_current_handler = m_default_handler;
    delete m_handlers[opcode];
    m_handlers[opcode] = handler;
}

namespace {

// Grows the array by exactly one and keeps the order of registration. The list then owns the
// handler, and the destructor deletes it. The first call copies nothing and deletes a null array,
// which is allowed.
void append_handler(BBaseOpcodeHandler **&list, int &count, BBaseOpcodeHandler *handler)
{
    BBaseOpcodeHandler **grown = new BBaseOpcodeHandler *[count + 1];
    for (int i = 0; i < count; ++i)
        grown[i] = list[i];
    grown[count] = handler;
    delete[] list;
    list = grown;
    ++count;
}

} // namespace

void BStreamFileToolkit::SetPrewalkHandler(BBaseOpcodeHandler *handler)
{
    if (handler != nullptr)
        append_handler(m_prewalk, m_prewalk_count, handler);
}

void BStreamFileToolkit::SetPostwalkHandler(BBaseOpcodeHandler *handler)
{
    if (handler != nullptr)
        append_handler(m_postwalk, m_postwalk_count, handler);
}

/* ---- blocks --------------------------------------------------------------------- */

TK_Status BStreamFileToolkit::ParseBuffer(char const *buffer, int size, TK_Status stop_mode)
{
    bool opened_log = false;
    if (m_logging && m_log_fp == nullptr) {
        // Once opcodes have been counted the log is appended to, so a stream parsed over several
        // calls does not lose what earlier calls logged. With the count at zero a new log is
        // begun. A failure here returns before the block is handed to the accumulator.
        char const *name = m_log_file_name ? m_log_file_name : kDefaultImportLog;
        if (OpenLogFile(name, m_opcode_sequence != 0 ? "a+" : "w") != TK_Normal)
            return TK_Error;
        opened_log = true;
    }

    // Reading never writes into the block.
    m_accumulator.set_data(const_cast<char *>(buffer), buffer ? size : 0);
    // Together with the bytes consumed by earlier calls, this is what ExpansionAllowance measures
    // expanded data against while the block is being read.
    m_block_bytes = static_cast<uint64_t>(m_accumulator.unused());

    // The previous call deactivated the segment on top when it ended, so it is activated again
    // before any record is handled.
    bool have_context = m_active_segments != nullptr;
    ID_Key context = CurrentSegment();
    if (have_context)
        ActivateContext(context);

    TK_Status status = TK_Normal;
    bool failed_execute = false;
    // Set when the call ends because the stop mode was met rather than at
    // the Termination record: the stream goes on in the next call.
    bool stopped_early = false;
    // Each pass takes one record through Read and then Execute. The first Read may resume a record
    // that the last block cut, because a pending handler stays current between calls.
    for (;;) {
        status = m_current_handler->Read(*this);
        if (status == TK_Pause) {
            // A pause ends the call only if the caller asked to stop at pauses and the dictionary
            // flag is set in the write flags. Otherwise it counts as a normal read, and the record
            // goes on to Execute like any other.
            stopped_early = stop_mode == TK_Pause && (m_write_flags & TK_Generate_Dictionary) != 0;
            status = stopped_early ? TK_Complete : TK_Normal;
        }
        if (status == TK_Pending) {
            // The handler is neither reset nor replaced here: its progress within the record is
            // needed when the next block arrives. The accumulator is told to save before the
            // caller's block goes out of use.
            m_accumulator.save();
            break;
        }
        if (status == TK_Complete) {
            if (m_geometry_open) {
                // The Termination closes a geometry-attribute scope only.
                CloseGeometry();
                m_current_handler = m_default_handler;
                stopped_early = false;
                continue;
            }
            m_current_handler->Reset();
            m_current_handler = m_default_handler;
            break;
        }
        if (status != TK_Normal)
            break;

        // Presence is compared as well as the key, so going from no segment to some segment, or
        // back, is noticed whatever key CurrentSegment gives for an empty stack.
        bool had_top = m_active_segments != nullptr;
        ID_Key old_top = CurrentSegment();
        status = m_current_handler->Execute(*this);
        bool has_top = m_active_segments != nullptr;
        ID_Key new_top = CurrentSegment();
        if (had_top != has_top || old_top != new_top) {
            if (had_top)
                DeactivateContext(old_top);
            if (has_top)
                ActivateContext(new_top);
            have_context = has_top;
            context = new_top;
        }
        // Done whatever Execute answered, so the next record starts from the default handler and
        // no state of this one remains in its handler.
        m_current_handler->Reset();
        m_current_handler = m_default_handler;
        // Goes straight to the next record and skips the single-record test below, so a call in
        // that mode does not end here.
        if (status == TK_Continue)
            continue;
        if (status != TK_Normal) {
            failed_execute = true;
            break;
        }
        // Single-record mode ends the call only at nesting level zero with no geometry scope open,
        // so it does not stop in the middle of a nested object.
        if (stop_mode == TK_Single && m_nesting_level == 0 && !m_geometry_open) {
            status = TK_Complete;
            stopped_early = true;
            break;
        }
    }

    // After a failed Execute the segment on top stays open: the scene
    // reader counts and closes what a failed read left open.
    if (have_context && !failed_execute)
        DeactivateContext(context);
    m_unused = m_accumulator.unused();
    // Bytes left for the next call (single-record mode) are handed in again.
    m_stream_bytes += m_block_bytes - static_cast<uint64_t>(m_unused);
    m_block_bytes = 0;
    if (status == TK_Complete && !failed_execute) {
        // A compressed run ends with the stream, not with an object read
        // in single-record mode or a pause: stopping it there would make
        // the rest of the run unreadable.
        if (m_accumulator.decompressing() && !stopped_early)
            m_accumulator.stop_decompression(true);
        read_completed();
        // After a stop inside the stream the held bytes (inflated ahead, or
        // a cut field) are the stream's next bytes: they stay.
        if (!stopped_early)
            m_accumulator.clean();
    } else if (status == TK_Error) {
        m_accumulator.clean();
    }
    // A log this call opened and cannot keep fails the call, unless it
    // failed already.
    if (opened_log && CloseLogFile() != TK_Normal && status != TK_Error)
        status = TK_Error;
    return status;
}

// Gives the accumulator a new block and lets it work through what it holds. A null buffer is
// passed with size zero, whatever size says.
TK_Status BStreamFileToolkit::PrepareBuffer(char *buffer, int size)
{
    m_accumulator.set_data(buffer, buffer ? size : 0);
    return reported(m_accumulator.consume());
}

int BStreamFileToolkit::ParseVersion(char const *block) const
{
    // The sizes below leave out the closing zero, so only the visible header characters are
    // compared. A null block or another beginning gives 0.
    static char const kHeader[] = ";; TSF V";
    if (block == nullptr || std::strncmp(block, kHeader, sizeof kHeader - 1) != 0)
        return 0;
    int version = 0;
    for (char const *p = block + sizeof kHeader - 1;; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Tested before the multiplication: the largest value let through, 100000000, becomes
            // at most 1000000009, which still fits a 32-bit int.
            if (version > 100000000)
                return Error(tk_msg::kVersionNumber);
            version = version * 10 + (*p - '0');
        } else if (*p == '.') {
            // Dots are dropped, so "15.00 " is read as 1500. Only a space ends the number well;
            // the closing zero of a short text falls into the error branch, so the scan does not
            // run past it.
            continue;
        } else if (*p == ' ') {
            return version;
        } else {
            return Error(tk_msg::kVersionNumber);
        }
    }
}

/* ---- logging ----------------------------------------------------------------------- */

void BStreamFileToolkit::SetLogFile(char const *name)
{
    std::free(m_log_file_name);
    m_log_file_name = copy_text(name);
}

TK_Status BStreamFileToolkit::OpenLogFile(char const *path, char const *mode)
{
    if (m_log_fp != nullptr)
        CloseLogFile();
    if (path != nullptr && mode != nullptr) {
        // Only the first letter of the mode counts, so "a+" appends just as "a" does. A log begun
        // with "w" goes through the replacement object and has to be committed by CloseLogFile.
        // Any other letter leaves no stream and ends in the error below.
        if (mode[0] == 'w')
            m_log_fp = m_log_replacement.open(path);
        else if (mode[0] == 'a')
            m_log_fp = platform::files::open_to_append(path);
    }
    if (m_log_fp == nullptr)
        return Error(tk_msg::kLogOpen);
    return TK_Normal;
}

TK_Status BStreamFileToolkit::CloseLogFile()
{
    if (m_log_fp == nullptr)
        return TK_Normal;
    // The replacement object is active only for a log opened with "w"; an appended log is a plain
    // stream and is closed directly. The pointer is cleared even on failure, so the stream is not
    // used or closed a second time.
    bool const kept = m_log_replacement.active() ? m_log_replacement.commit() : std::fclose(m_log_fp) == 0;
    m_log_fp = nullptr;
    return kept ? TK_Normal : TK_Error;
}

TK_Status BStreamFileToolkit::LogEntry(char const *text) const
{
    if (!m_logging)
        return TK_Normal;
    if (m_log_fp == nullptr)
        return Error(tk_msg::kLogNotOpen);
    if (text == nullptr)
        return TK_Normal;
    // The two results are taken separately so that the flush is tried even when the write failed.
    // Flushing each entry hands it to the system at once, so it outlasts a crash of the program.
    bool const written = std::fputs(text, m_log_fp) != EOF;
    bool const flushed = std::fflush(m_log_fp) == 0;
    // Tracks how many characters stand on the current log line. From a length of 5, "ab\ncd"
    // counts to 7, drops to 0 at the line break and ends at 2.
    for (char const *p = text; *p != '\0'; ++p) {
        if (*p == '\n')
            m_log_line_length = 0;
        else
            ++m_log_line_length;
    }
    // Reported to the caller only: the log cannot take its own failure.
    return written && flushed ? TK_Normal : TK_Error;
}

// Writes the text twice, first as a readable line where units above 255 become dots, then as the
// hex value of each unit. The letter A followed by U+4E2D gives "A." and, on the next line,
// "/0041/4e2d/".
TK_Status BStreamFileToolkit::LogEntry(char16_t const *text) const
{
    if (!m_logging)
        return TK_Normal;
    if (text == nullptr)
        return TK_Normal;
    std::string line;
    for (char16_t const *p = text; *p != 0; ++p)
        line += *p < 256 ? static_cast<char>(*p) : '.';
    line += '\n';
    for (char16_t const *p = text; *p != 0; ++p) {
        if (*p == u'\n') {
            line += "/\n";
        } else {
            // The longest unit, "/ffff", takes 6 bytes with its zero.
            char unit[8];
            std::snprintf(unit, sizeof unit, "/%04x", static_cast<unsigned int>(*p));
            line += unit;
        }
    }
    line += '/';
    return LogEntry(line.c_str());
}

void BStreamFileToolkit::log_separator(int length, char fill)
{
    if (!m_logging)
        return;
    // The length is held between 30 and 80: a request for 10 draws 30 characters and one for 200
    // draws 80.
    if (length < 30)
        length = 30;
    if (length > 80)
        length = 80;
    std::string line(static_cast<size_t>(length), fill);
    line += '\n';
    LogEntry(line.c_str());
}

// The answer is TK_Error whether or not anything was logged, which lets callers report and return
// in one statement.
TK_Status BStreamFileToolkit::Error(char const *message) const
{
    // Written directly: a failure here must not be reported again.
    if (m_logging && m_log_fp != nullptr) {
        std::fputs("\nTK_Error.  ", m_log_fp);
        // The line break starts a new line, and "TK_Error.  " has 11 characters. With the 16 of
        // "no geometry open" the line length becomes 27.
        m_log_line_length = 11;
        if (message != nullptr) {
            std::fputs(message, m_log_fp);
            m_log_line_length += static_cast<unsigned int>(std::strlen(message));
        }
        std::fflush(m_log_fp);
    }
    return TK_Error;
}

uint64_t BStreamFileToolkit::ExpansionAllowance() const
{
    // Saturating: a large per-byte figure over a long read must not wrap.
    uint64_t const bytes = m_stream_bytes + m_block_bytes;
    // The product is checked by dividing the headroom, so the check itself cannot wrap, and the
    // zero test keeps the division valid. With a limit of 1000, 10 per byte and 50 bytes, the
    // allowance is 1500.
    uint64_t const headroom = UINT64_MAX - m_expansion_limit;
    if (m_expansion_per_byte != 0 && bytes > headroom / m_expansion_per_byte)
        return UINT64_MAX;
    return m_expansion_limit + bytes * m_expansion_per_byte;
}

TK_Status BStreamFileToolkit::ChargeExpansion(uint64_t bytes)
{
    uint64_t const allowance = ExpansionAllowance();
    // The first test keeps the subtraction in the second from wrapping below zero. With an
    // allowance of 1500 and 1400 already charged, 100 more is accepted and 101 is refused. A
    // refused charge leaves the total as it was.
    if (m_expanded > allowance || bytes > allowance - m_expanded)
        return Error(tk_msg::kExpansionLimit);
    m_expanded += bytes;
    return TK_Normal;
}

TK_Status BStreamFileToolkit::SetAsciiMode(bool)
{
    return Error(tk_msg::kAsciiDisabled);
}

bool BStreamFileToolkit::GetAsciiMode()
{
    Error(tk_msg::kAsciiDisabled);
    return false;
}

/* ---- files ------------------------------------------------------------------------------ */

void BStreamFileToolkit::SetFilename(char const *name)
{
    // The copy is made before the old name is freed, so the toolkit's own current name may be
    // passed in. At most one of the narrow and wide names is held at a time, which is why the
    // other is cleared.
    char *copy = copy_text(name);
    std::free(m_filename);
    m_filename = copy;
    std::free(m_wfilename);
    m_wfilename = nullptr;
}

void BStreamFileToolkit::SetFilename(char16_t const *name)
{
    char16_t *copy = copy_text(name);
    std::free(m_wfilename);
    m_wfilename = copy;
    std::free(m_filename);
    m_filename = nullptr;
}

TK_Status BStreamFileToolkit::OpenFile(char const *name, bool write)
{
    if (m_fp != nullptr)
        end_unclosed_file();
    if (name != nullptr)
        m_fp = write ? m_written_file.open(name) : platform::files::open_stream_to_read(name);
    if (m_fp == nullptr)
        return Error(tk_msg::kFileOpen);
    // The name cannot be null here, since a null name opens nothing and has already returned. A
    // failed open leaves the earlier name in place.
    if (m_filename == nullptr || std::strcmp(name, m_filename) != 0)
        SetFilename(name);
    return TK_Normal;
}

TK_Status BStreamFileToolkit::OpenFile(char16_t const *name, bool write)
{
    if (m_fp != nullptr)
        end_unclosed_file();
    if (name != nullptr) {
        // Files are opened by the UTF-8 form, while the name is remembered in the 16-bit form the
        // caller gave.
        std::string const narrow = narrow_of(name);
        m_fp = write ? m_written_file.open(narrow) : platform::files::open_stream_to_read(narrow);
    }
    if (m_fp == nullptr)
        return Error(tk_msg::kFileOpen);
    if (m_wfilename == nullptr || std::u16string_view(name) != std::u16string_view(m_wfilename))
        SetFilename(name);
    return TK_Normal;
}

TK_Status BStreamFileToolkit::CloseFile()
{
    if (m_fp == nullptr)
        return Error(tk_msg::kNoFileToClose);
    bool closed;
    // A file being written is kept by the commit, and one being read is simply closed. The pointer
    // is cleared before the result is looked at, so a failed close is not tried again.
    if (m_written_file.active()) {
        closed = m_written_file.commit();
    } else {
        closed = std::fclose(m_fp) == 0;
    }
    m_fp = nullptr;
    if (!closed)
        return Error(tk_msg::kFileClose);
    return TK_Normal;
}

TK_Status BStreamFileToolkit::DiscardFile()
{
    if (m_fp == nullptr)
        return Error(tk_msg::kNoFileToClose);
    if (m_written_file.active())
        m_written_file.abandon();
    else
        std::fclose(m_fp);
    m_fp = nullptr;
    return TK_Normal;
}

// Used where a file is ended without the caller's CloseFile: an unfinished write is abandoned and
// a file open for reading is closed.
void BStreamFileToolkit::end_unclosed_file()
{
    if (m_written_file.active())
        DiscardFile();
    else
        CloseFile();
}

TK_Status BStreamFileToolkit::ReadBuffer(char *buffer, int size, int &amount)
{
    amount = 0;
    if (m_fp == nullptr)
        return Error(tk_msg::kNoFileForRead);
    // A short read is a success, with the smaller count in amount; only a read of zero bytes is an
    // error. A 100-byte file read in blocks of 64 gives 64, then 36, then the error. A size of
    // zero or less also ends in that error.
    size_t got = size > 0 ? std::fread(buffer, 1, static_cast<size_t>(size), m_fp) : 0;
    if (got == 0)
        return Error(tk_msg::kReadPastEnd);
    amount = static_cast<int>(got);
    return TK_Normal;
}

TK_Status BStreamFileToolkit::WriteBuffer(char *buffer, int size)
{
    if (m_fp == nullptr)
        return Error(tk_msg::kNoFileForWrite);
    if (size <= 0)
        return TK_Normal;
    // The stream is buffered, so a full disk may show only when the file is closed. A writer
    // therefore has to check the result of CloseFile too.
    if (std::fwrite(buffer, 1, static_cast<size_t>(size), m_fp) != static_cast<size_t>(size))
        return Error(tk_msg::kFileWrite);
    return TK_Normal;
}

TK_Status BStreamFileToolkit::PositionFile(int offset)
{
    if (m_fp == nullptr)
        return Error(tk_msg::kNoFileToPosition);
    // A negative offset counts back from the end, so -8 lands 8 bytes before it, while zero and
    // above count from the start.
    if (std::fseek(m_fp, offset, offset < 0 ? SEEK_END : SEEK_SET) != 0)
        return Error(tk_msg::kFilePosition);
    return TK_Normal;
}

TK_Status BStreamFileToolkit::GetFileSize(uint32_t &size)
{
    if (m_fp == nullptr)
        return Error(tk_msg::kNoFileToQuery);
    struct stat info;
    // The open stream is asked first, and the remembered names are tried only if that fails. On
    // failure size is left untouched.
    bool known = fstat(fileno(m_fp), &info) == 0;
    if (!known && m_filename != nullptr)
        known = stat(m_filename, &info) == 0;
    if (!known && m_wfilename != nullptr)
        known = stat(narrow_of(m_wfilename).c_str(), &info) == 0;
    // Stream offsets are 32-bit: a larger file cannot be addressed.
    if (!known || info.st_size < 0 || info.st_size > static_cast<off_t>(UINT32_MAX))
        return Error(tk_msg::kUnableToQuery);
    size = static_cast<uint32_t>(info.st_size);
    return TK_Normal;
}

TK_Status BStreamFileToolkit::SetNewFile(char const *name)
{
    if (name == nullptr)
        return Error(tk_msg::kNoFileName);
    if (m_file_count == m_file_allocated) {
        int capacity = m_file_allocated + 16;
        char **names = new (std::nothrow) char *[capacity];
        int *bases = new (std::nothrow) int[capacity];
        // Either allocation may have failed alone, so both are released, which does nothing for a
        // null one. The old list is still whole at this point.
        if (names == nullptr || bases == nullptr) {
            delete[] names;
            delete[] bases;
            return Error(tk_msg::kFileList);
        }
        for (int i = 0; i < m_file_count; ++i) {
            // Only the pointers move to the larger array and the strings stay where they are, so
            // m_current_filename remains valid.
            names[i] = m_file_names[i];
            bases[i] = m_file_index_bases[i];
        }
        delete[] m_file_names;
        delete[] m_file_index_bases;
        m_file_names = names;
        m_file_index_bases = bases;
        m_file_allocated = capacity;
    }
    char *copy = copy_text(name);
    if (copy == nullptr)
        return Error(tk_msg::kFileList);
    m_file_names[m_file_count] = copy;
    // A file's base is the number of indices in use when it is added: if the translator reports 40
    // after the first file, the second one starts at 40.
    m_file_index_bases[m_file_count] = m_translator.used();
    m_current_filename = copy;
    m_index_base = m_file_index_bases[m_file_count];
    ++m_file_count;
    return TK_Normal;
}

TK_Status BStreamFileToolkit::SelectFile(char const *name)
{
    if (name == nullptr)
        return TK_NotFound;
    for (int i = 0; i < m_file_count; ++i) {
        // With the same name listed twice, the first entry wins. A name that is not found leaves
        // the current selection unchanged and is answered without a report to Error.
        if (std::strcmp(m_file_names[i], name) == 0) {
            m_current_filename = m_file_names[i];
            m_index_base = m_file_index_bases[i];
            return TK_Normal;
        }
    }
    return TK_NotFound;
}

/* ---- pauses, segments, last keys ------------------------------------------------------------ */

void BStreamFileToolkit::RecordPause(int offset)
{
    // The dictionary carries the count in 16 bits.
    if (m_pause_count == 0xFFFF)
        return;
    if (m_pause_count >= m_pause_table_size) {
        // Geometric, so that a long table stays linear to build.
        int capacity = m_pause_table_size < 8 ? 8 : m_pause_table_size * 2;
        // Doubling from 8 reaches 32768 and would then give 65536, one more than the count may
        // reach, so the last step is cut to 65535.
        if (capacity > 0xFFFF)
            capacity = 0xFFFF;
        int *table = new (std::nothrow) int[capacity];
        // If memory runs out, this pause is dropped without a report and the ones already recorded
        // stay.
        if (table == nullptr)
            return;
        for (int i = 0; i < m_pause_count; ++i)
            table[i] = m_pause_table[i];
        delete[] m_pause_table;
        m_pause_table = table;
        m_pause_table_size = capacity;
    }
    m_pause_table[m_pause_count++] = offset;
}

void BStreamFileToolkit::SetFirstPause(int offset)
{
    if (m_pause_count == 0)
        RecordPause(offset);
    else
        m_pause_table[0] = offset;
}

void BStreamFileToolkit::AddSegment(ID_Key key)
{
    // The new node takes the old head as its next before the head is replaced, so the newest
    // segment is the one on top.
    m_active_segments = new Segment_Node{m_active_segments, key};
}

ID_Key BStreamFileToolkit::RemoveSegment()
{
    // An empty stack gives -1 and is not reported, so the caller has to recognise that value.
    if (m_active_segments == nullptr)
        return -1;
    Segment_Node *top = m_active_segments;
    ID_Key key = top->key;
    m_active_segments = top->next;
    delete top;
    return key;
}

void BStreamFileToolkit::ClearLastKey()
{
    m_last_keys[0] = -1;
    m_last_keys_used = 0;
}

void BStreamFileToolkit::SetLastKey(ID_Key key)
{
    m_last_keys[0] = key;
    m_last_keys_used = 1;
}

TK_Status BStreamFileToolkit::AppendLastKey(ID_Key key)
{
    if (m_last_keys_used == m_last_keys_allocated) {
        // Doubles up to 128 and then adds 16 at a time: 1, 2, 4 and so on to 64, 128, 144, 160.
        int capacity = m_last_keys_allocated <= 100 ? m_last_keys_allocated * 2
                                                    : m_last_keys_allocated + 16;
        ID_Key *grown = new (std::nothrow) ID_Key[capacity];
        if (grown == nullptr)
            return Error(tk_msg::kAppendLastKey);
        for (int i = 0; i < m_last_keys_used; ++i)
            grown[i] = m_last_keys[i];
        delete[] m_last_keys;
        m_last_keys = grown;
        m_last_keys_allocated = capacity;
    }
    m_last_keys[m_last_keys_used++] = key;
    return TK_Normal;
}

TK_Status BStreamFileToolkit::GetLastKey(ID_Key &key) const
{
    // None and several both count as failure, since a single last key is then not defined; the
    // caller gets -1 along with the error.
    if (m_last_keys_used == 1) {
        key = m_last_keys[0];
        return TK_Normal;
    }
    key = -1;
    return Error(tk_msg::kGetLastKey);
}

/* ---- world bounding, quantisation error, geometry scope ------------------------------------- */

void BStreamFileToolkit::SetWorldBounding(float const *box)
{
    if (box == nullptr)
        return;
    // The array is allocated on the first call and reused afterwards. It holds the three minima
    // followed by the three maxima, the layout SetWorldBoundingBySphere builds.
    if (m_world_bounding == nullptr)
        m_world_bounding = new float[6];
    std::memcpy(m_world_bounding, box, 6 * sizeof(float));
}

void BStreamFileToolkit::SetWorldBoundingBySphere(float const *centre, float radius)
{
    if (centre == nullptr)
        return;
    float box[6];
    for (int i = 0; i < 3; ++i) {
        // A centre of (1, 2, 3) with radius 2 gives minima -1, 0, 1 and maxima 3, 4, 5.
        box[i] = centre[i] - radius;
        box[3 + i] = centre[i] + radius;
    }
    SetWorldBounding(box);
}

void BStreamFileToolkit::ReportQuantizationError(int steps, float const *box, int dims)
{
    for (int i = 0; i < dims; ++i) {
        // The box holds dims minima followed by dims maxima, and each axis is reported on its own.
        // An extent of 10 over 1000 steps reports 0.01. The sign is dropped, so swapped corners
        // give the same figure; steps must not be zero.
        float extent = box[dims + i] - box[i];
        if (extent < 0.0f)
            extent = -extent;
        ReportQuantizationError(extent / static_cast<float>(steps));
    }
}

TK_Status BStreamFileToolkit::OpenGeometry()
{
    // The scope is a flag and not a depth, so a second open is refused and the first one stays in
    // force.
    if (m_geometry_open)
        return Error(tk_msg::kRecursiveGeometry);
    m_geometry_open = true;
    return TK_Normal;
}

TK_Status BStreamFileToolkit::CloseGeometry()
{
    // ParseBuffer tests the flag before it calls this on a Termination record, so the error is met
    // only by a caller that closes without an open scope.
    if (!m_geometry_open)
        return Error(tk_msg::kNoGeometry);
    m_geometry_open = false;
    return TK_Normal;
}
