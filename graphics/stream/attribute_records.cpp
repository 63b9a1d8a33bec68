/*
 * attribute_records.cpp - matrix, size, enumerated, named, callback,
 * condition, user-option, user-index and user-value records.
 *
 * Lengths and counts read from a stream are refused when negative or above
 * the format's limit, and texts and arrays grow as their data arrives.
 * Names, indices and texts that do not fit their length fields are refused
 * before the record's first byte is written.
 */
#include "graphics/stream/attribute_records.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/stream/record_messages.h"
#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// A target version below one of these three thresholds makes the matching Write answer TK_Normal
// at stage 0 with nothing sent, not even the opcode.
constexpr int kNamedVersion = 1160;
constexpr int kConditionsVersion = 1150;
constexpr int kUnicodeOptionsVersion = 905;
// This value sits where the first index byte would be, so an index whose low byte is 255 cannot be
// written: 255 and 511 (0x01FF) are both refused by TK_Named::Write.
constexpr unsigned char kNameFollows = 255;
// Doubles as the largest unsigned short and the mark that an int length follows. A text of exactly
// 65535 units therefore also needs the long form, which is why the writers test with >=.
constexpr unsigned short kLongOptions = 0xFFFF;

} // namespace

/* ---- TK_Matrix ------------------------------------------------------------------------ */

void TK_Matrix::SetMatrix(float const *sixteen)
{
    std::memcpy(m_matrix, sixteen, sizeof m_matrix);
}

TK_Status TK_Matrix::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Matrix>(tk, handler, "TK_Matrix", m_opcode);
}

// Sends the opcode, then four rows of three floats. The fourth column is left out because Read
// rebuilds it as 0, 0, 0, 1, so a matrix with other values there does not survive a round trip.
TK_Status TK_Matrix::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // m_stage names the next piece to send. A status other than TK_Normal returns with the stage
    // unchanged, so calling Write again repeats that piece and not the earlier ones; -1 marks a
    // finished record. The other staged methods here follow the same pattern.
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    case 1: {
        float rows[12];
        // Packs 4x4 storage into 4x3: row 3, column 1 moves from m_matrix[13] to rows[10]. The
        // local array is rebuilt on a repeated call, so the matrix must not change between calls
        // for one record.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                rows[3 * r + c] = m_matrix[4 * r + c];
        if ((status = PutData(tk, rows, 12)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

TK_Status TK_Matrix::Read(BStreamFileToolkit &tk)
{
    // The payload is a single read, so 0 is the one valid stage. After success the stage is -1,
    // and another Read before it is back at 0 ends in Error.
    if (m_stage != 0)
        return tk.Error();
    // Reading into a local array keeps m_matrix whole until all twelve floats have arrived.
    float rows[12];
    TK_Status status = GetData(tk, rows, 12);
    if (status != TK_Normal)
        return status;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            m_matrix[4 * r + c] = rows[3 * r + c];
        // Restores the column the stream does not carry: 0 for the first three rows and 1 for the
        // last.
        m_matrix[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
    }
    m_stage = -1;
    return TK_Normal;
}

/* ---- TK_Size -------------------------------------------------------------------------- */

TK_Status TK_Size::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Size>(tk, handler, "TK_Size", m_opcode);
}

// Units travel through the sign of the size. A size of 2.5 with units goes out as -2.5 followed by
// the units byte; without units it goes out as 2.5 and nothing follows. The magnitude itself must
// therefore not be negative, or Read would take its sign as the mark for units.
TK_Status TK_Size::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    bool plain = m_units == TKO_Generic_Size_Unspecified;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, plain ? m_value : -m_value));
    case 2:
        if (!plain && (status = PutData(tk, m_units)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_Size::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        float value = 0;
        if ((status = GetData(tk, value)) != TK_Normal)
            return status;
        // The sign bit announces the units byte: a size of 0 with units is
        // written as -0.0 and must still be followed by its units.
        if (std::signbit(value)) {
            // Negating again gives back the magnitude, so -2.5 is stored as 2.5; the next stage
            // then fetches the units byte.
            m_value = -value;
            ++m_stage;
        } else {
            m_value = value;
            // Set explicitly so that a handler used for several records does not keep the units of
            // an earlier one.
            m_units = TKO_Generic_Size_Unspecified;
            m_stage = -1;
            return TK_Normal;
        }
    }
        [[fallthrough]];
        TK_STAGE_LAST(1, GetData(tk, m_units));
    default:
        return tk.Error();
    }
}

/* ---- TK_Enumerated -------------------------------------------------------------------- */

TK_Status TK_Enumerated::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Enumerated>(tk, handler, "TK_Enumerated", m_opcode);
}

TK_Status TK_Enumerated::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE_LAST(1, PutData(tk, m_value));
    default:
        return tk.Error();
    }
}

TK_Status TK_Enumerated::Read(BStreamFileToolkit &tk)
{
    if (m_stage != 0)
        return tk.Error();
    TK_Status status = GetData(tk, m_value);
    if (status != TK_Normal)
        return status;
    m_stage = -1;
    return TK_Normal;
}

/* ---- TK_Named ------------------------------------------------------------------------- */

TK_Named::~TK_Named()
{
    std::free(m_name);
}

// Drops the name and the index together, since a record carries one or the other. A length of 0 is
// what makes Write choose the index form.
void TK_Named::clear()
{
    std::free(m_name);
    m_name = nullptr;
    m_length = 0;
    m_index = 0;
}

void TK_Named::Reset()
{
    clear();
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Named::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The opcode has to go along because Read and Write choose the width of the index by it: one
    // byte for 0x40, two bytes otherwise.
    return clone_as<TK_Named>(tk, handler, "TK_Named", m_opcode);
}

// The old name is freed before the new one is copied, so the argument must not point into this
// record's own name. The index is left as it is, but Write ignores it while the name is not empty.
void TK_Named::SetName(char const *name)
{
    std::free(m_name);
    m_name = tk_record::copy_text(name, m_length);
}

// Makes a zero-filled buffer of length + 1 bytes for Read to fill; the extra byte stays zero and
// ends the string. A length of 0 still allocates one byte, so a null m_name after a valid length
// means that memory ran out. A negative length just clears the name.
void TK_Named::SetName(int length)
{
    std::free(m_name);
    m_name = nullptr;
    m_length = 0;
    if (length < 0)
        return;
    m_name = static_cast<char *>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (m_name != nullptr)
        m_length = length;
}

// Writes either the byte 255, a length byte and the name, or the bare index. With an opcode other
// than 0x40, index 300 (0x012C) is sent as a two-byte value whose low byte, 44, is what Read
// examines first.
TK_Status TK_Named::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // Tested at stage 0 alone, so a record whose opcode is already out is still completed.
    if (m_stage == 0 && tk.GetTargetVersion() < kNamedVersion)
        return TK_Normal;
    bool named = m_length > 0;
    switch (m_stage) {
    case 0:
        // Max_Name guards the cast of the length to one byte at stage 2. Both refusals come before
        // PutOpcode, so a rejected record leaves no stray opcode in the stream.
        if (named && m_length > Max_Name)
            return tk.Error(tk_msg::kNamedNameTooLong);
        // An index must fit its field, and its low byte must not read back
        // as the byte that announces a name.
        if (!named && (m_index < 0 || m_index > (m_opcode == 0x40 ? 255 : 65535) ||
                       (m_index & 0xFF) == kNameFollows))
            return tk.Error(tk_msg::kNamedIndexNotWritable);
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
    case 1:
        if (named)
            status = PutData(tk, kNameFollows);
        else if (m_opcode == 0x40)
            status = PutData(tk, static_cast<unsigned char>(m_index));
        else
            status = PutData(tk, static_cast<unsigned short>(m_index));
        if (status != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(2, named, PutData(tk, static_cast<unsigned char>(m_length)));
    case 3:
        if (named && (status = PutData(tk, m_name, m_length)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

// The first byte decides the form. 255 leads through stages 1 and 2 for the length and the name;
// any other value is the low byte of the index, and stage 3 adds the high byte for opcodes other
// than 0x40.
TK_Status TK_Named::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        unsigned char byte = 0;
        if ((status = GetData(tk, byte)) != TK_Normal)
            return status;
        // Old contents are dropped once the first byte is here, so a call that gets no data
        // changes nothing. It must come before m_index is set, because clear zeroes the index.
        clear();
        if (byte != kNameFollows) {
            m_index = byte;
            if (m_opcode == 0x40) {
                m_stage = -1;
                return TK_Normal;
            }
            // Stage 3 lies beyond the two name stages, and falling through would read a name
            // length instead. Calling Read again enters the switch at the high byte, and a later
            // call resumes there too if that byte has not arrived.
            m_stage = 3;
            return Read(tk);
        }
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        unsigned char length = 0;
        if ((status = GetData(tk, length)) != TK_Normal)
            return status;
        SetName(static_cast<int>(length));
        if (m_name == nullptr)
            return tk.Error(tk_msg::kRecordMemory);
        ++m_stage;
    }
        [[fallthrough]];
        // The name form has to end here, as the next case belongs to the two-byte index.
        TK_STAGE_LAST(2, GetData(tk, m_name, m_length));
    case 3: {
        unsigned char high = 0;
        if ((status = GetData(tk, high)) != TK_Normal)
            return status;
        // Adds the high byte to the low one kept since stage 0: 44 | (1 << 8) gives 300.
        m_index |= static_cast<int>(high) << 8;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

/* ---- texts ---------------------------------------------------------------------------- */

TK_Text_Record::~TK_Text_Record()
{
    std::free(m_text);
}

void TK_Text_Record::clear()
{
    tk_record::release(m_text, m_capacity, m_length);
}

void TK_Text_Record::Reset()
{
    clear();
    BBaseOpcodeHandler::Reset();
}

// Clears first and copies afterwards, so the argument must not point into this record's own text.
// The capacity counts the terminating zero, hence one more than the length.
void TK_Text_Record::SetText(char const *text)
{
    clear();
    m_text = tk_record::copy_text(text, m_length);
    if (m_text != nullptr)
        m_capacity = m_length + 1;
}

// Gives a zero-filled text of the wanted length that can be filled in place, with one further zero
// as terminator. After a negative length or a failed allocation the record stays empty.
void TK_Text_Record::SetText(int length)
{
    clear();
    if (length < 0)
        return;
    m_text = static_cast<char *>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (m_text == nullptr)
        return;
    m_length = length;
    m_capacity = length + 1;
}

TK_Status TK_Callback::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Callback>(tk, handler, "TK_Callback");
}

// An empty callback name produces no record at all, unlike TK_Conditions, which sends its opcode
// and a length of 0.
TK_Status TK_Callback::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    if (m_stage == 0 && m_length <= 0)
        return TK_Normal;
    switch (m_stage) {
    case 0:
        // Has to precede the opcode: the cast to short at stage 1 relies on this limit, and a
        // refusal after the opcode would leave a broken record in the stream.
        if (m_length > Max_Length)
            return tk.Error(tk_msg::kCallbackTooLong);
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE(1, PutData(tk, static_cast<short>(m_length)));
        TK_STAGE_LAST(2, PutData(tk, m_text, m_length));
    default:
        return tk.Error();
    }
}

TK_Status TK_Callback::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        short length = 0;
        if ((status = GetData(tk, length)) != TK_Normal)
            return status;
        // The length field is signed, so a stored value with the top bit set arrives negative and
        // is refused before the old text is dropped. Zero is accepted.
        if (length < 0)
            return tk.Error(tk_msg::kBadCallbackLength);
        // clear passes m_length to release along with the text, so the new length is stored after
        // it, not before.
        clear();
        m_length = length;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        // read_text fetches the text through this callable in pieces. m_progress is kept when it
        // returns early, so the next call goes on from there; it is set to 0 beforehand to start a
        // new text at its first character.
        auto get = [&](char *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_text(tk, get, m_text, m_capacity, m_length,
                                           m_progress)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

TK_Status TK_Conditions::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Conditions>(tk, handler, "TK_Conditions");
}

// The length takes a first byte from escape_byte and, at stage 2, whatever put_escaped_length adds
// for lengths that byte cannot express. Both derive from m_length, so the text must stay unchanged
// until the record is finished.
TK_Status TK_Conditions::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    if (m_stage == 0 && tk.GetTargetVersion() < kConditionsVersion)
        return TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, tk_record::escape_byte(m_length)));
    case 2:
        status = tk_record::put_escaped_length([&](auto v) { return PutData(tk, v); }, m_length);
        if (status != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_LAST(3, PutData(tk, m_text, m_length));
    default:
        return tk.Error();
    }
}

TK_Status TK_Conditions::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        unsigned char byte = 0;
        if ((status = GetData(tk, byte)) != TK_Normal)
            return status;
        clear();
        // Holds the raw first byte for now. get_escaped_length receives it at the next stage and
        // settles the final length there, so m_length is not to be used as a text length before
        // stage 2.
        m_length = byte;
        ++m_stage;
    }
        [[fallthrough]];
    case 1:
        status = tk_record::get_escaped_length([&](auto &v) { return GetData(tk, v); }, tk,
                                               m_length, tk_msg::kBadConditionsLength);
        if (status != TK_Normal)
            return status;
        m_progress = 0;
        ++m_stage;
        [[fallthrough]];
    case 2: {
        auto get = [&](char *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_text(tk, get, m_text, m_capacity, m_length,
                                           m_progress)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

/* ---- user options --------------------------------------------------------------------- */

void TK_User_Options::Reset()
{
    if (m_indices != nullptr)
        m_indices->Reset();
    if (m_unicode != nullptr)
        m_unicode->Reset();
    m_indices = nullptr;
    m_unicode = nullptr;
    TK_Text_Record::Reset();
}

TK_Status TK_User_Options::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_User_Options>(tk, handler, "TK_User_Options");
}

// Without text this record's own opcode, length and characters are skipped, yet the stages still
// run through to the attached records. These can thus be written even when there is no option
// text.
TK_Status TK_User_Options::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    bool has_text = m_length > 0;
    switch (m_stage) {
        TK_STAGE_IF(0, has_text, PutOpcode(tk, 1));
    case 1:
        if (has_text) {
            // A text of 70000 characters sends 65535 here and the int 70000 at stage 2; one of 300
            // characters sends 300 and skips stage 2.
            unsigned short length =
                m_length >= kLongOptions ? kLongOptions : static_cast<unsigned short>(m_length);
            if ((status = PutData(tk, length)) != TK_Normal)
                return status;
        }
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(2, has_text && m_length >= kLongOptions, PutData(tk, m_length));
        TK_STAGE_IF(3, has_text, PutData(tk, m_text, m_length));
    case 4:
        // The attached records follow as complete records of their own.
        if (m_indices != nullptr && (status = m_indices->Write(tk)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
    case 5:
        if (m_unicode != nullptr && (status = m_unicode->Write(tk)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

// Reads the text alone. Attached records were written with opcodes of their own, so they are not
// part of this record's payload.
TK_Status TK_User_Options::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        unsigned short length = 0;
        if ((status = GetData(tk, length)) != TK_Normal)
            return status;
        clear();
        m_length = length;
        ++m_stage;
    }
        [[fallthrough]];
    case 1:
        // m_length keeps the mark 65535 until the int has arrived, so a repeated call takes this
        // branch again. An int that count_ok rejects is refused before read_text starts on the
        // text.
        if (m_length == kLongOptions) {
            int length = 0;
            if ((status = GetData(tk, length)) != TK_Normal)
                return status;
            if (!tk_record::count_ok(length))
                return tk.Error(tk_msg::kBadUserOptionsLength);
            m_length = length;
        }
        m_progress = 0;
        ++m_stage;
        [[fallthrough]];
    case 2: {
        auto get = [&](char *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_text(tk, get, m_text, m_capacity, m_length,
                                           m_progress)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

/* ---- unicode options ------------------------------------------------------------------ */

TK_Unicode_Options::~TK_Unicode_Options()
{
    std::free(m_text);
}

void TK_Unicode_Options::Reset()
{
    tk_record::release(m_text, m_capacity, m_length);
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Unicode_Options::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Unicode_Options>(tk, handler, "TK_Unicode_Options");
}

// Lengths count 16-bit units, not characters: one outside the Basic Multilingual Plane takes two.
// The buffer is zero-filled with one unit more than asked for, which serves as terminator.
void TK_Unicode_Options::SetOptions(int length)
{
    tk_record::release(m_text, m_capacity, m_length);
    if (length < 0)
        return;
    m_text = static_cast<char16_t *>(std::calloc(static_cast<size_t>(length) + 1, sizeof(char16_t)));
    if (m_text == nullptr)
        return;
    m_length = length;
    m_capacity = length + 1;
}

void TK_Unicode_Options::SetOptions(char16_t const *text)
{
    int n = 0;
    // The count stops at INT_MAX - 1 so that length + 1, the capacity, still fits an int.
    if (text != nullptr)
        while (text[n] != 0 && n < INT_MAX - 1)
            ++n;
    // Passing -1 for a null text releases the old one and leaves the record empty. Since the old
    // buffer goes before the copy below, text must not point into it.
    SetOptions(text != nullptr ? n : -1);
    if (m_text != nullptr && n > 0)
        std::memcpy(m_text, text, sizeof(char16_t) * static_cast<size_t>(n));
}

TK_Status TK_Unicode_Options::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // An empty text is skipped at stage 0, so the later stages can count on at least one unit.
    if (m_stage == 0 && (tk.GetTargetVersion() < kUnicodeOptionsVersion || m_length <= 0))
        return TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    case 1: {
        unsigned short length =
            m_length >= kLongOptions ? kLongOptions : static_cast<unsigned short>(m_length);
        if ((status = PutData(tk, length)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
        TK_STAGE_IF(2, m_length >= kLongOptions, PutData(tk, m_length));
    case 3: {
        // Units go out little-endian whatever the host order.
        std::vector<unsigned short> units(static_cast<size_t>(m_length));
        std::memcpy(units.data(), m_text, sizeof(char16_t) * static_cast<size_t>(m_length));
        if ((status = PutData(tk, units.data(), m_length)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

TK_Status TK_Unicode_Options::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        unsigned short length = 0;
        if ((status = GetData(tk, length)) != TK_Normal)
            return status;
        // Text and capacity are cleared together so that read_text starts without a buffer; the
        // announced length is then stored for the next stage.
        std::free(m_text);
        m_text = nullptr;
        m_capacity = 0;
        m_length = length;
        ++m_stage;
    }
        [[fallthrough]];
    case 1:
        if (m_length == kLongOptions) {
            int length = 0;
            if ((status = GetData(tk, length)) != TK_Normal)
                return status;
            if (!tk_record::count_ok(length))
                return tk.Error(tk_msg::kBadUnicodeOptionsLength);
            m_length = length;
        }
        m_progress = 0;
        ++m_stage;
        [[fallthrough]];
    case 2: {
        auto get = [&](char16_t *out, int n) {
            // This fixed buffer bounds a single request: n must not exceed kReadChunkBytes / 2
            // units. A change to the piece size used by read_text has to keep to that limit.
            unsigned short units[tk_record::kReadChunkBytes / 2];
            TK_Status s = GetData(tk, units, n);
            if (s == TK_Normal)
                std::memcpy(out, units, sizeof(char16_t) * static_cast<size_t>(n));
            return s;
        };
        if ((status = tk_record::read_text(tk, get, m_text, m_capacity, m_length,
                                           m_progress)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

/* ---- user index and user value -------------------------------------------------------- */

TK_User_Index::~TK_User_Index()
{
    clear();
}

// Pointers, capacities and count go back to empty together, because SetIndices and Read hand the
// pointers and capacities to helpers that grow the arrays and need them to agree.
void TK_User_Index::clear()
{
    std::free(m_indices);
    std::free(m_values);
    m_indices = m_values = nullptr;
    m_indices_capacity = m_values_capacity = 0;
    m_count = 0;
}

void TK_User_Index::Reset()
{
    clear();
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_User_Index::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_User_Index>(tk, handler, "TK_User_Index");
}

// Replaces both parallel arrays with n entries; a null source gives zeros. With n of 0 or less the
// record ends up empty and the answer is still true. The old arrays are freed first, so the
// sources must not point into them.
bool TK_User_Index::SetIndices(int n, int const *indices, int const *values)
{
    clear();
    if (n <= 0)
        return true;
    if (!tk_record::reserve(m_indices, m_indices_capacity, n, n) ||
        !tk_record::reserve(m_values, m_values_capacity, n, n)) {
        // The first array may already exist when the second cannot be allocated; clearing both
        // avoids an index array without its values.
        clear();
        return false;
    }
    size_t bytes = sizeof(int) * static_cast<size_t>(n);
    if (indices != nullptr)
        std::memcpy(m_indices, indices, bytes);
    else
        std::memset(m_indices, 0, bytes);
    if (values != nullptr)
        std::memcpy(m_values, values, bytes);
    else
        std::memset(m_values, 0, bytes);
    // Set last, so the count does not cover entries that have not been filled.
    m_count = n;
    return true;
}

// Layout is the count, all indices, then all values, not pairs. The values go out one at a time
// with m_progress as the next position: if the third of five is held up, m_progress stays 2 and
// the next call starts with that value.
TK_Status TK_User_Index::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_count));
    case 2:
        if ((status = PutData(tk, m_indices, m_count)) != TK_Normal)
            return status;
        m_progress = 0;
        ++m_stage;
        [[fallthrough]];
    case 3:
        while (m_progress < m_count) {
            if ((status = PutData(tk, m_values[m_progress])) != TK_Normal)
                return status;
            ++m_progress;
        }
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_User_Index::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    auto get = [&](int *out, int n) { return GetData(tk, out, n); };
    switch (m_stage) {
    case 0: {
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        if (!tk_record::count_ok(count))
            return tk.Error(tk_msg::kBadUserIndexCount);
        clear();
        // From here to the end of the record this is the announced count, not the number of
        // entries already read. The arrays match it once Read has answered TK_Normal.
        m_count = count;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 1:
        if ((status = tk_record::read_array(tk, get, m_indices, m_indices_capacity, m_count,
                                            m_progress, 0)) != TK_Normal)
            return status;
        // Both arrays share this counter. Without going back to 0 the values would start at
        // position m_count instead of at the first entry.
        m_progress = 0;
        ++m_stage;
        [[fallthrough]];
    case 2:
        if ((status = tk_record::read_array(tk, get, m_values, m_values_capacity, m_count,
                                            m_progress, 0)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_User_Value::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_User_Value>(tk, handler, "TK_User_Value");
}

// No stage switch is needed here, as the whole record is a single integer handed to the shared
// helper; Read is its counterpart.
TK_Status TK_User_Value::Write(BStreamFileToolkit &tk)
{
    return write_int_record(tk, m_value, 1);
}

TK_Status TK_User_Value::Read(BStreamFileToolkit &tk)
{
    return read_int_record(tk, m_value);
}
