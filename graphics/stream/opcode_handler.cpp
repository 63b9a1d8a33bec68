/*
 * opcode_handler.cpp - the handler base: defaults of the virtual
 * operations, typed little-endian field I/O, the stage runs of records made
 * of int fields, opcode writing and logging, the debug text and the
 * forwarders to the toolkit.
 *
 * Fields are converted with explicit byte order (memcpy and shifts, no
 * pointer casts of multi-byte values), so the layout on disk is the same on
 * every host. On a little-endian host the array forms move the bytes as
 * they lie in memory.
 */
#include "graphics/stream/opcode_handler.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "graphics/stream/opcode_table.h"
#include "graphics/stream/stream_messages.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// Fixed at compile time. A host that is not little-endian is taken to be big-endian, so turning a
// value round means reversing all of its bytes.
constexpr bool kLittleHost = std::endian::native == std::endian::little;

// Reverses the bytes of each of the n values where they stand. A four-byte value lying as 78 56 34
// 12 becomes 12 34 56 78: j = 0 swaps the outer pair and j = 1 the inner pair. The work is done on
// a byte copy, so a float whose bytes are in the wrong order is never handled as a float. With n
// of 0 or less the loop does not run.
template <typename T>
void swap_in_place(T *values, int n)
{
    for (int i = 0; i < n; ++i) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &values[i], sizeof(T));
        for (size_t j = 0; j < sizeof(T) / 2; ++j) {
            unsigned char t = b[j];
            b[j] = b[sizeof(T) - 1 - j];
            b[sizeof(T) - 1 - j] = t;
        }
        std::memcpy(&values[i], b, sizeof(T));
    }
}

// Puts the lowest byte first: 78 56 34 12 gives 0x12345678. Each byte is widened to uint32_t
// before its shift; left as a promoted int, a top byte of 0x80 or more shifted by 24 would reach
// the sign bit.
uint32_t load_le32(unsigned char const *b)
{
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Inverse of load_le32. Each cast keeps only the low eight bits of the shifted value, so no masks
// are needed.
void store_le32(unsigned char *b, uint32_t v)
{
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace

/* ---- allocation ---------------------------------------------------------- */

void *BControlledMemoryObject::operator new(size_t size)
{
    return ::operator new(size);
}

// A class that declares its own operator new hides the global forms, so this one must exist for
// the new (std::nothrow) in clone_as to compile. It answers null on failure, which clone_as tests.
void *BControlledMemoryObject::operator new(size_t size, std::nothrow_t const &tag) noexcept
{
    return ::operator new(size, tag);
}

void BControlledMemoryObject::operator delete(void *p)
{
    ::operator delete(p);
}

// The language calls this form by itself when a constructor throws during a nothrow new; an
// ordinary delete expression uses the form above.
void BControlledMemoryObject::operator delete(void *p, std::nothrow_t const &tag) noexcept
{
    ::operator delete(p, tag);
}

/* ---- life ------------------------------------------------------------------ */

BBaseOpcodeHandler::BBaseOpcodeHandler(int opcode)
    : m_opcode(static_cast<unsigned char>(opcode & 0xFF))
{
}

BBaseOpcodeHandler::~BBaseOpcodeHandler()
{
    // The pointer is null until the first SetDebug, and delete[] accepts null.
    delete[] m_debug_string;
}

/* ---- virtual defaults -------------------------------------------------------- */

TK_Status BBaseOpcodeHandler::error_naming_opcode(BStreamFileToolkit &tk, char const *format) const
{
    // The size is the one opcode_log_text writes up to; a smaller buffer would be overrun.
    char name[48];
    opcode_log_text(m_opcode, name);
    char message[160];
    // The message is spliced by hand instead of being used as a printf format, so any other
    // percent sign in it comes out literally. Only the first %s is replaced.
    char const *at = std::strstr(format, "%s");
    if (at == nullptr) {
        std::snprintf(message, sizeof message, "%s", format);
    } else {
        // For a format "No %s here", head is 3, so the pieces are "No ", the opcode text and "
        // here", which starts two characters past the hole. A result longer than the buffer is
        // cut, still terminated.
        int head = static_cast<int>(at - format);
        std::snprintf(message, sizeof message, "%.*s%s%s", head, format, name, at + 2);
    }
    return tk.Error(message);
}

TK_Status BBaseOpcodeHandler::Execute(BStreamFileToolkit &tk)
{
    // The keys are cleared before the flag is looked at, so they are gone even when the strict
    // mode reports an error.
    tk.ClearLastKey();
    if (tk.GetReadFlags(TK_Flag_Strict) != 0)
        return error_naming_opcode(tk, tk_msg::kExecuteMissing);
    return TK_Normal;
}

TK_Status BBaseOpcodeHandler::Interpret(BStreamFileToolkit &tk, ID_Key, char const *)
{
    return error_naming_opcode(tk, tk_msg::kInterpretStringMissing);
}

TK_Status BBaseOpcodeHandler::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    return error_naming_opcode(tk, tk_msg::kInterpretMissing);
}

void BBaseOpcodeHandler::Reset()
{
    // A completed int record leaves the stage at -1, and write_int_record and read_int_record
    // report an error for that value. The stage has to come back to 0 before the handler can take
    // another record.
    m_stage = 0;
    m_progress = 0;
    m_debug_length = 0;
    // There is no buffer to empty before the first SetDebug.
    if (m_debug_string != nullptr)
        m_debug_string[0] = '\0';
}

bool BBaseOpcodeHandler::Match_Instance(BStreamFileToolkit const &, Recorded_Instance *)
{
    return false;
}

TK_Status BBaseOpcodeHandler::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The result is nulled before the error is reported, so a caller that looks at it after the
    // failure finds no stale pointer. A null handler argument is accepted.
    if (handler != nullptr)
        *handler = nullptr;
    return error_naming_opcode(tk, tk_msg::kCloneMissing);
}

// Static, because clone_as calls it from a static template. The class name fills the hole of the
// message by the same splice as in error_naming_opcode, so kCloneAllocation has to contain %s.
TK_Status BBaseOpcodeHandler::clone_failed(BStreamFileToolkit &tk, char const *class_name)
{
    char message[128];
    char const *format = tk_msg::kCloneAllocation;
    char const *hole = std::strstr(format, "%s");
    std::snprintf(message, sizeof message, "%.*s%s%s", static_cast<int>(hole - format), format,
                  class_name, hole + 2);
    return tk.Error(message);
}

/* ---- public helpers ------------------------------------------------------ */

int BBaseOpcodeHandler::Pass(BStreamFileToolkit &tk) const
{
    return tk.pass();
}

TK_Status BBaseOpcodeHandler::Tag(BStreamFileToolkit &tk, int variant) const
{
    return tk.tag(variant);
}

bool BBaseOpcodeHandler::Tagging(BStreamFileToolkit &tk) const
{
    return tk.GetWriteFlags(TK_Force_Tags) != 0;
}

void BBaseOpcodeHandler::SetDebug(int length)
{
    if (length < 0)
        length = 0;
    // The comparison is >= so that one byte stays free for the terminator. The first call with
    // length 0 allocates 16 bytes, which serve lengths up to 15; length 16 then allocates 32. A
    // new buffer is zero-filled, a kept one holds its old characters.
    if (length >= m_debug_allocated) {
        delete[] m_debug_string;
        m_debug_allocated = length + 16;
        m_debug_string = new char[static_cast<size_t>(m_debug_allocated)]();
    }
    m_debug_length = length;
    m_debug_string[length] = '\0';
}

void BBaseOpcodeHandler::SetDebug(char const *text)
{
    // Null is treated as empty text, so the debug text is cleared and a buffer exists afterwards.
    if (text == nullptr)
        text = "";
    // The cap keeps length + 16 in SetDebug(int) within an int; longer text is cut.
    size_t length = std::strlen(text);
    if (length > INT_MAX - 16)
        length = INT_MAX - 16;
    // Sizing comes first: it guarantees a buffer of at least length + 1 bytes for the copy.
    SetDebug(static_cast<int>(length));
    std::memcpy(m_debug_string, text, length);
    m_debug_string[length] = '\0';
}

void BBaseOpcodeHandler::LogDebug(BStreamFileToolkit &tk, char const *text)
{
    // Null means "log what is already set", not "clear it". Text that is given is stored even when
    // logging is off.
    if (text != nullptr)
        SetDebug(text);
    // A length above 0 does not prove there is text: after SetDebug(int) a new buffer is all zeros
    // until the caller fills it. The first character is therefore tested too.
    if (tk.GetLogging() && m_debug_length > 0 && m_debug_string != nullptr &&
        m_debug_string[0] != '\0')
        tk.LogEntry(m_debug_string);
}

char const *BBaseOpcodeHandler::opcode_log_text(unsigned char opcode, char *out)
{
    // Both forms put twelve characters before the name, "0x41 (A)    " or "0x07        ", so the
    // names line up in the log. Bytes outside 0x20..0x7E are not printed as characters.
    char const *name = tk_opcode_name(opcode);
    if (opcode >= 0x20 && opcode <= 0x7E)
        std::snprintf(out, 48, "0x%02X (%c)    %s", opcode, opcode, name);
    else
        std::snprintf(out, 48, "0x%02X        %s", opcode, name);
    return out;
}

/* ---- field input ------------------------------------------------------------- */

namespace {

// Array input in one accumulator read, so that the field arrives whole,
// then turned to host order. raw is the accumulator's read, handed in by
// the (friend) caller.
template <typename T, typename Raw>
TK_Status get_array(BStreamFileToolkit &tk, T *values, int n, Raw raw)
{
    // Bounds n so that the byte count below fits an int. For a four-byte type the limit is
    // 536870911 elements. A bad count is reported before any input is taken.
    if (n < 0 || n > INT_MAX / static_cast<int>(sizeof(T)))
        return tk.Error(tk_msg::kFieldCount);
    // The bytes land directly in the caller's array, and the swap waits for TK_Normal. A call that
    // did not complete must not reorder the array, since the field is read again from its start.
    TK_Status status = raw(reinterpret_cast<char *>(values), n * static_cast<int>(sizeof(T)));
    if (status == TK_Normal && !kLittleHost)
        swap_in_place(values, n);
    return status;
}

} // namespace

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, char *b, int n)
{
    return tk.read(b, n);
}

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, unsigned char *b, int n)
{
    return tk.read(reinterpret_cast<char *>(b), n);
}

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, short *s, int n)
{
    // The lambda is written inside the member function and so has that function's access to the
    // toolkit, which the free template get_array lacks.
    return get_array(tk, s, n, [&tk](char *b, int c) { return tk.read(b, c); });
}

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, unsigned short *s, int n)
{
    return get_array(tk, s, n, [&tk](char *b, int c) { return tk.read(b, c); });
}

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, int *i, int n)
{
    return get_array(tk, i, n, [&tk](char *b, int c) { return tk.read(b, c); });
}

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, unsigned int *i, int n)
{
    return get_array(tk, i, n, [&tk](char *b, int c) { return tk.read(b, c); });
}

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, float *f, int n)
{
    return get_array(tk, f, n, [&tk](char *b, int c) { return tk.read(b, c); });
}

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, char &c)
{
    return tk.read(&c, 1);
}

// As in the other scalar forms that go through a local, the caller's variable is assigned only on
// TK_Normal; a pending read leaves it unchanged.
TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, unsigned char &b)
{
    char c = 0;
    TK_Status status = tk.read(&c, 1);
    if (status == TK_Normal)
        b = static_cast<unsigned char>(c);
    return status;
}

// Reads the unsigned form and reinterprets it as two's complement: bytes FE FF give 0xFFFE, which
// becomes -2.
TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, short &s)
{
    unsigned short u = 0;
    TK_Status status = GetData(tk, u);
    if (status == TK_Normal)
        s = static_cast<short>(u);
    return status;
}

// Assembled by shifts, so no host test is needed: bytes 34 12 give 0x1234 everywhere.
TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, unsigned short &s)
{
    unsigned char b[2];
    TK_Status status = tk.read(reinterpret_cast<char *>(b), 2);
    if (status == TK_Normal)
        s = static_cast<unsigned short>(b[0] | (b[1] << 8));
    return status;
}

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, int &i)
{
    unsigned int u = 0;
    TK_Status status = GetData(tk, u);
    if (status == TK_Normal)
        i = static_cast<int>(u);
    return status;
}

TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, unsigned int &i)
{
    unsigned char b[4];
    TK_Status status = tk.read(reinterpret_cast<char *>(b), 4);
    if (status == TK_Normal)
        i = load_le32(b);
    return status;
}

// The four bytes are first put in host order as an integer, then its bit pattern is copied. A
// numeric conversion would turn the pattern 0x3F800000 into 1065353216 instead of 1.0.
TK_Status BBaseOpcodeHandler::GetData(BStreamFileToolkit &tk, float &f)
{
    unsigned int u = 0;
    TK_Status status = GetData(tk, u);
    if (status == TK_Normal)
        std::memcpy(&f, &u, 4);
    return status;
}

int BBaseOpcodeHandler::ReadableData(BStreamFileToolkit &tk) const
{
    return tk.accumulator().readable();
}

TK_Status BBaseOpcodeHandler::LookatData(BStreamFileToolkit &tk, unsigned char &b)
{
    char c = 0;
    TK_Status status = tk.lookat(c);
    if (status == TK_Normal)
        b = static_cast<unsigned char>(c);
    return status;
}

/* ---- field output ------------------------------------------------------------- */

namespace {

// Array output in one accumulator write, so that the field moves whole.
// raw is the accumulator's write, handed in by the (friend) caller.
template <typename T, typename Raw>
TK_Status put_array(BStreamFileToolkit &tk, T const *values, int n, Raw raw)
{
    // Same bound as in get_array, checked before anything is written or copied.
    if (n < 0 || n > INT_MAX / static_cast<int>(sizeof(T)))
        return tk.Error(tk_msg::kFieldCount);
    int bytes = n * static_cast<int>(sizeof(T));
    if (kLittleHost)
        return raw(reinterpret_cast<char const *>(values), bytes);
    // The caller's array is const and must stay in host order, so the swap works on a copy. The
    // copy lives until raw returns.
    std::vector<T> copy(values, values + n);
    swap_in_place(copy.data(), n);
    return raw(reinterpret_cast<char const *>(copy.data()), bytes);
}

} // namespace

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, char const *b, int n)
{
    return tk.write(b, n);
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, unsigned char const *b, int n)
{
    return tk.write(reinterpret_cast<char const *>(b), n);
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, short const *s, int n)
{
    return put_array(tk, s, n, [&tk](char const *b, int c) { return tk.write(b, c); });
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, unsigned short const *s, int n)
{
    return put_array(tk, s, n, [&tk](char const *b, int c) { return tk.write(b, c); });
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, int const *i, int n)
{
    return put_array(tk, i, n, [&tk](char const *b, int c) { return tk.write(b, c); });
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, unsigned int const *i, int n)
{
    return put_array(tk, i, n, [&tk](char const *b, int c) { return tk.write(b, c); });
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, float const *f, int n)
{
    return put_array(tk, f, n, [&tk](char const *b, int c) { return tk.write(b, c); });
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, char const &c)
{
    return tk.write(&c, 1);
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, unsigned char const &b)
{
    char c = static_cast<char>(b);
    return tk.write(&c, 1);
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, short const &s)
{
    unsigned short u = static_cast<unsigned short>(s);
    return PutData(tk, u);
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, unsigned short const &s)
{
    // Low byte first, matching the read side: 0x1234 goes out as 34 12.
    char b[2] = {static_cast<char>(s & 0xFF), static_cast<char>(s >> 8)};
    return tk.write(b, 2);
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, int const &i)
{
    unsigned int u = static_cast<unsigned int>(i);
    return PutData(tk, u);
}

TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, unsigned int const &i)
{
    unsigned char b[4];
    store_le32(b, i);
    return tk.write(reinterpret_cast<char const *>(b), 4);
}

// Copies the bit pattern, so every value, infinities and NaNs included, goes out with its exact
// bits.
TK_Status BBaseOpcodeHandler::PutData(BStreamFileToolkit &tk, float const &f)
{
    unsigned int u;
    std::memcpy(&u, &f, 4);
    return PutData(tk, u);
}

/* ---- records of one int ------------------------------------------------------- */

TK_Status BBaseOpcodeHandler::write_int_record(BStreamFileToolkit &tk, int value, int adjust)
{
    TK_Status status = TK_Normal;
    // If the opcode fits but the value does not, the stage is already 1, and the next call enters
    // at case 1. Without that step the opcode would be written and counted twice.
    switch (m_stage) {
    case 0:
        if ((status = PutOpcode(tk, adjust)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
    case 1:
        if ((status = PutData(tk, value)) != TK_Normal)
            return status;
        // Marks the record as complete. A further call without Reset falls into the default case
        // and gets an error instead of writing a second record.
        m_stage = -1;
        return TK_Normal;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
}

TK_Status BBaseOpcodeHandler::read_int_record(BStreamFileToolkit &tk, int &value)
{
    // Checked before reading, so a call past the end consumes no input. Only the int is read here,
    // not the opcode byte.
    if (m_stage != 0)
        return error_naming_opcode(tk, tk_msg::kBadStage);
    TK_Status status = GetData(tk, value);
    if (status != TK_Normal)
        return status;
    m_stage = -1;
    return TK_Normal;
}

/* ---- runs of int fields ------------------------------------------------------- */

TK_Status BBaseOpcodeHandler::PutStagedData(BStreamFileToolkit &tk, int const *const *fields,
                                            int count, int first)
{
    // With first = 1 and count = 3, stages 1, 2 and 3 write fields[0], fields[1] and fields[2],
    // and the stage is left at 4 for whatever follows. A stage outside the run moves nothing and
    // still answers TK_Normal.
    while (m_stage >= first && m_stage < first + count) {
        TK_Status status = PutData(tk, *fields[m_stage - first]);
        if (status != TK_Normal)
            return status;
        // Advanced only after the field has gone out, so a retry repeats the field that did not
        // fit and none before it.
        ++m_stage;
    }
    return TK_Normal;
}

TK_Status BBaseOpcodeHandler::GetStagedData(BStreamFileToolkit &tk, int *const *fields, int count,
                                            int first)
{
    // Mirror of PutStagedData: given the same field order and first, it takes the fields back in
    // the order they were written. Fields already read keep their values across a pending return.
    while (m_stage >= first && m_stage < first + count) {
        TK_Status status = GetData(tk, *fields[m_stage - first]);
        if (status != TK_Normal)
            return status;
        ++m_stage;
    }
    return TK_Normal;
}

/* ---- opcodes and the log --------------------------------------------------- */

TK_Status BBaseOpcodeHandler::PutOpcode(BStreamFileToolkit &tk, int adjust)
{
    unsigned char op = m_opcode;
    TK_Status status = PutData(tk, op);
    // Leaves before any bookkeeping, so an opcode that has to be retried is neither counted,
    // numbered nor logged twice.
    if (status != TK_Normal)
        return status;
    tk.adjust_written(adjust);
    // Taken whether or not logging is on, so the sequence keeps step with the opcodes written even
    // if logging is switched on midway.
    unsigned int sequence = tk.NextOpcodeSequence();
    if (tk.GetLogging())
        log_opcode(tk, sequence, op);
    return TK_Normal;
}

void BBaseOpcodeHandler::log_opcode(BStreamFileToolkit &tk, unsigned int sequence,
                                    unsigned char opcode) const
{
    // Ends a line that already has text, so each opcode starts a line of its own; no empty line
    // appears when the log is already at a line start.
    if (tk.m_log_line_length != 0)
        tk.LogEntry("\n");
    if (tk.GetLoggingOptions(TK_Logging_Sequence) != 0) {
        char prefix[24];
        // Right-aligned in six columns: 42 becomes "    42: ". Longer numbers widen the prefix and
        // still fit the buffer.
        std::snprintf(prefix, sizeof prefix, "%6d: ", static_cast<int>(sequence));
        tk.LogEntry(prefix);
    }
    char text[48];
    tk.LogEntry(opcode_log_text(opcode, text));
}

// Works on the unsigned form so that the right shift brings in zeros, not copies of the sign:
// 0x1234 becomes 0x3412.
short BBaseOpcodeHandler::flip(short s)
{
    unsigned short u = static_cast<unsigned short>(s);
    return static_cast<short>(static_cast<unsigned short>((u >> 8) | (u << 8)));
}

int BBaseOpcodeHandler::flip(int i)
{
    unsigned int u = static_cast<unsigned int>(i);
    // The outer bytes trade places by the shifts of 24, the inner ones by shift and mask:
    // 0x12345678 becomes 0x78563412.
    u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
    return static_cast<int>(u);
}

/* ---- forwarders ------------------------------------------------------------------ */

void BBaseOpcodeHandler::add_segment(BStreamFileToolkit &tk, ID_Key key) const
{
    tk.add_segment(key);
}

ID_Key BBaseOpcodeHandler::remove_segment(BStreamFileToolkit &tk) const
{
    return tk.remove_segment();
}

void BBaseOpcodeHandler::set_last_key(BStreamFileToolkit &tk, ID_Key key) const
{
    tk.set_last_key(key);
}

ID_Key BBaseOpcodeHandler::last_key(BStreamFileToolkit &tk) const
{
    return tk.last_key();
}

// Changes the same count that PutOpcode adjusts, without writing an opcode.
void BBaseOpcodeHandler::adjust_written(BStreamFileToolkit &tk, int n) const
{
    tk.adjust_written(n);
}

void BBaseOpcodeHandler::increase_nesting(BStreamFileToolkit &tk, int n) const
{
    tk.increase_nesting(n);
}

void BBaseOpcodeHandler::decrease_nesting(BStreamFileToolkit &tk, int n) const
{
    tk.decrease_nesting(n);
}

int BBaseOpcodeHandler::nesting_level(BStreamFileToolkit &tk) const
{
    return tk.nesting();
}

// Always passes this handler's own opcode, so a handler can queue a revisit only for its own kind
// of record.
TK_Status BBaseOpcodeHandler::Revisit(BStreamFileToolkit &tk, float priority, int variant) const
{
    return tk.revisit(m_opcode, priority, variant);
}

BBaseOpcodeHandler *BBaseOpcodeHandler::Opcode_Handler(BStreamFileToolkit &tk,
                                                       unsigned char op) const
{
    return tk.opcode_handler(op);
}

void BBaseOpcodeHandler::Record_Instance(BStreamFileToolkit &tk, ID_Key key, int variant, int a,
                                         int b, int c) const
{
    tk.record_instance(key, variant, this, a, b, c);
}

bool BBaseOpcodeHandler::Find_Instance(BStreamFileToolkit &tk, int a, int b, int c)
{
    return tk.find_instance(this, a, b, c);
}

void BBaseOpcodeHandler::Remember_Segment(BStreamFileToolkit &tk, ID_Key key) const
{
    tk.remember_segment(key);
}

bool BBaseOpcodeHandler::Find_Segment(BStreamFileToolkit &tk, ID_Key key) const
{
    return tk.find_segment(key);
}

/* ---- colour components ----------------------------------------------------------- */

void BBaseOpcodeHandler::floats_to_bytes(float const *in, unsigned char *out, int n)
{
    // 1.0 scales to 255.999 and truncates to 255, and 0.5 scales to 127.9995 and gives 127. The
    // first test is written as a negation so that a NaN, for which every comparison is false,
    // becomes 0 and never reaches the cast.
    for (int i = 0; i < n; ++i) {
        float v = in[i] * 255.999f;
        // Components outside 0..1 saturate instead of wrapping.
        if (!(v > 0.0f))
            out[i] = 0;
        else if (v >= 255.0f)
            out[i] = 255;
        else
            out[i] = static_cast<unsigned char>(v);
    }
}

// Byte 255 gives about 1.0 and 128 about 0.502. Passing the result through floats_to_bytes gives
// the same byte back, because its slightly larger factor outweighs the rounding before truncation.
void BBaseOpcodeHandler::bytes_to_floats(unsigned char const *in, float *out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(in[i]) * (1.0f / 255.0f);
}

/* ---- the text form ------------------------------------------------------------------ */

TK_Status BBaseOpcodeHandler::PutAsciiOpcode(BStreamFileToolkit &tk, int, bool, bool)
{
    // This and the other text operations down to Read_Referenced_Segment only report the same
    // error; their arguments are ignored and output parameters stay as they were. The two string
    // helpers after them do real work.
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::PutAsciiData(BStreamFileToolkit &tk, char const *, char const *)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::GetAsciiData(BStreamFileToolkit &tk, char const *, char *, int)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::GetAsciiHex(BStreamFileToolkit &tk, char const *, unsigned char &)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::PutAsciiHex(BStreamFileToolkit &tk, char const *, int)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::PutAsciiFlag(BStreamFileToolkit &tk, char const *, int)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::PutAsciiMask(BStreamFileToolkit &tk, char const *, int)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::GetAsciiImageData(BStreamFileToolkit &tk, char const *,
                                                unsigned char *, unsigned int)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::ReadAsciiLine(BStreamFileToolkit &tk, unsigned int *)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::ReadAsciiWord(BStreamFileToolkit &tk, unsigned int *)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::SkipNewlineAndTabs(BStreamFileToolkit &tk, unsigned int *)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::PutStartXMLTag(BStreamFileToolkit &tk, char const *)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::PutEndXMLTag(BStreamFileToolkit &tk, char const *)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::ReadEndOpcode(BStreamFileToolkit &tk)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status BBaseOpcodeHandler::Read_Referenced_Segment(BStreamFileToolkit &tk, int &)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

bool BBaseOpcodeHandler::RemoveQuotes(char *text)
{
    if (text == nullptr)
        return true;
    // Moving strlen(text) bytes from the second character on carries the terminator along. The
    // text is edited in place and never grows.
    if (text[0] == '"')
        std::memmove(text, text + 1, std::strlen(text));
    // The search runs after the shift, so it finds the closing quote: "abc" def in which abc is
    // quoted becomes abc. Without another quote the text is kept to its end.
    char *quote = std::strchr(text, '"');
    if (quote != nullptr)
        *quote = '\0';
    return true;
}

bool BBaseOpcodeHandler::RemoveAngularBrackets(char *text)
{
    if (text == nullptr)
        return true;
    if (text[0] == '<')
        std::memmove(text, text + 1, std::strlen(text));
    // Stops at the first blank, slash or closing bracket, so <Tag a=1> and <Tag/> both leave Tag.
    // If none occurs, p rests on the terminator and the write there changes nothing.
    char *p = text;
    while (*p != '\0' && *p != ' ' && *p != '/' && *p != '>')
        ++p;
    *p = '\0';
    return true;
}
