/*
 * user_data_records.cpp - user data, XML, URL and external reference
 * records.
 *
 * Sizes and lengths read from a stream are refused when negative or above
 * the format's count limit, and the data buffers grow as the bytes arrive
 * (record_support.h), so a record that announces more than the stream
 * carries costs no more memory than what it does carry.
 */
#include "graphics/stream/user_data_records.h"

#include <cstdlib>
#include <cstring>

#include "graphics/stream/record_messages.h"
#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

constexpr unsigned char kUserDataEnd = ']';
constexpr int kXmlVersion = 705;
constexpr int kReferenceVersion = 805;

} // namespace

/* ---- user data ---------------------------------------------------------------------- */

TK_User_Data::TK_User_Data() : BBaseOpcodeHandler('[') {}

TK_User_Data::~TK_User_Data()
{
    // The buffer comes from malloc, so it is released with free, not delete.
    std::free(m_data);
}

void TK_User_Data::set_data(int size, char const *bytes)
{
    if (size < 0)
        size = 0;
    // The old buffer goes before the new one is filled, so bytes must not point into it.
    tk_record::release(m_data, m_capacity, m_size);
    if (size == 0)
        return;
    m_data = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
    if (m_data == nullptr)
        return;
    // Size and capacity are set only once the memory exists. The method returns nothing, so a
    // caller detects a failed allocation by GetSize() being 0.
    m_size = size;
    m_capacity = size;
    if (bytes != nullptr)
        std::memcpy(m_data, bytes, static_cast<size_t>(size));
}

void TK_User_Data::Resize(int n)
{
    if (n < 0)
        n = 0;
    // The new buffer is obtained before the old one is freed, so a failed allocation leaves data,
    // size and capacity as they were. With size 10, Resize(4) keeps 4 bytes and cuts the size to
    // 4, while Resize(20) keeps the size at 10. Resize(0) frees the buffer.
    char *fresh = n > 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(n))) : nullptr;
    if (n > 0 && fresh == nullptr)
        return;
    if (m_size > 0 && m_data != nullptr && fresh != nullptr)
        std::memcpy(fresh, m_data, static_cast<size_t>(m_size < n ? m_size : n));
    std::free(m_data);
    m_data = fresh;
    m_capacity = n;
    // Write puts size bytes from the buffer: it must never claim more.
    if (m_size > n)
        m_size = n;
}

void TK_User_Data::SetSize(int n)
{
    if (n < 0)
        n = 0;
    // Resize reports no failure, so the capacity is tested again and the size stays unchanged if
    // it did not grow. Bytes gained by growing are uninitialised until the caller fills them;
    // shrinking keeps the buffer and its capacity.
    if (m_capacity < n) {
        Resize(n);
        if (m_capacity < n)
            return;
    }
    m_size = n;
}

void TK_User_Data::Reset()
{
    tk_record::release(m_data, m_capacity, m_size);
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_User_Data::Execute(BStreamFileToolkit &)
{
    return TK_Normal;
}

TK_Status TK_User_Data::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The type is fixed here, so a class derived from this one needs its own Clone to be copied as
    // itself.
    return clone_as<TK_User_Data>(tk, handler, "TK_User_Data");
}

TK_Status TK_User_Data::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // m_stage holds the next field to write, so a call that ended with TK_Pending can be taken up
    // again later. Size and buffer must not change in between, as the size may already be in the
    // stream.
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 0));
        TK_STAGE(1, PutData(tk, m_size));
        TK_STAGE(2, PutData(tk, m_data, m_size));
        TK_STAGE_LAST(3, PutData(tk, kUserDataEnd));
    default:
        return tk.Error();
    }
}

TK_Status TK_User_Data::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        int size = 0;
        if ((status = GetData(tk, size)) != TK_Normal)
            return status;
        // The size is checked before it is stored or used for any allocation.
        if (!tk_record::count_ok(size))
            return tk.Error(tk_msg::kBadUserDataSize);
        // set_data(0) also zeroes the size, so the announced size is stored after it. Until stage
        // 1 has finished, m_size may be larger than the buffer.
        set_data(0);
        m_size = size;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        auto get = [&](char *out, int n) { return GetData(tk, out, n); };
        // m_progress counts the bytes already received, so a read interrupted for lack of input
        // continues where it stopped instead of starting the array again.
        if ((status = tk_record::read_array(tk, get, m_data, m_capacity, m_size, m_progress,
                                            0)) != TK_Normal)
            return status;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 2: {
        unsigned char end = 0;
        if ((status = GetData(tk, end)) != TK_Normal)
            return status;
        // The closing byte confirms that the announced size matched the data; anything else means
        // the reader has lost its place in the stream.
        if (end != kUserDataEnd)
            return tk.Error();
        // Stage -1 marks the record as finished. Another Read before the stage is set back ends in
        // the default case and reports an error.
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

/* ---- XML ---------------------------------------------------------------------------- */

TK_XML::~TK_XML()
{
    std::free(m_data);
}

void TK_XML::Reset()
{
    tk_record::release(m_data, m_capacity, m_size);
    BBaseOpcodeHandler::Reset();
}

void TK_XML::SetXML(int size, char const *data)
{
    // The old text is dropped even when the new one is refused or cannot be allocated, so failure
    // leaves the record empty. data must not point into the present buffer.
    tk_record::release(m_data, m_capacity, m_size);
    if (size <= 0 || data == nullptr)
        return;
    m_data = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
    if (m_data == nullptr)
        return;
    std::memcpy(m_data, data, static_cast<size_t>(size));
    m_size = size;
    m_capacity = size;
}

TK_Status TK_XML::Execute(BStreamFileToolkit &)
{
    return TK_Normal;
}

TK_Status TK_XML::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_XML>(tk, handler, "TK_XML");
}

TK_Status TK_XML::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // For an older target nothing is written, not even the opcode, and TK_Normal lets the caller
    // go on as if the record were done.
    if (tk.GetTargetVersion() < kXmlVersion)
        return TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 0));
        TK_STAGE(1, PutData(tk, m_size));
        TK_STAGE_LAST(2, PutData(tk, m_data, m_size));
    default:
        return tk.Error();
    }
}

TK_Status TK_XML::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        int size = 0;
        if ((status = GetData(tk, size)) != TK_Normal)
            return status;
        if (!tk_record::count_ok(size))
            return tk.Error(tk_msg::kBadXmlSize);
        // Capacity is zeroed together with the pointer so that the array read starts from an empty
        // buffer. The size is already the announced one while the bytes are still to come.
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        m_size = size;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        auto get = [&](char *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_array(tk, get, m_data, m_capacity, m_size, m_progress,
                                            0)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

/* ---- URL and external reference ----------------------------------------------------- */

TK_Reference_Text::~TK_Reference_Text()
{
    std::free(m_string);
}

void TK_Reference_Text::Reset()
{
    // The buffer outlives the reset, so it is cut at its first character; otherwise GetString
    // would still return the old text.
    m_length = 0;
    if (m_string != nullptr)
        m_string[0] = '\0';
    BBaseOpcodeHandler::Reset();
}

void TK_Reference_Text::SetString(int length)
{
    if (length < 0)
        length = 0;
    // The extra byte is for the terminator. On failure m_length keeps its former value, which is
    // how the text overload notices it.
    if (!tk_record::reserve(m_string, m_capacity, length + 1, length + 16))
        return;
    // Clearing the whole range, terminator included, makes the text read as empty until characters
    // are copied in.
    std::memset(m_string, 0, static_cast<size_t>(length) + 1);
    m_length = length;
}

void TK_Reference_Text::SetString(char const *text)
{
    size_t n = text != nullptr ? std::strlen(text) : 0;
    // The length overload adds up to 16 to the length, and this bound keeps that sum within int.
    if (n > static_cast<size_t>(INT_MAX - 16))
        return;
    // This call zeroes the buffer before the copy below, so text must not point into the string
    // already held.
    SetString(static_cast<int>(n));
    if (m_length == static_cast<int>(n) && n > 0)
        std::memcpy(m_string, text, n);
}

TK_Status TK_Reference_Text::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // The version is tested only before the first field, so a record already begun is always
    // carried through to its end.
    if (m_stage == 0 && tk.GetTargetVersion() < kReferenceVersion)
        return TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        // A length of 200 is this one byte and stage 2 adds nothing. A length of 300 is byte 254
        // here, followed by 300 in 16 bits from stage 2.
        TK_STAGE(1, PutData(tk, tk_record::escape_byte(m_length)));
    case 2:
        status = tk_record::put_escaped_length([&](auto v) { return PutData(tk, v); }, m_length);
        if (status != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_LAST(3, PutData(tk, m_string, m_length));
    default:
        return tk.Error();
    }
}

TK_Status TK_Reference_Text::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        unsigned char byte = 0;
        if ((status = GetData(tk, byte)) != TK_Normal)
            return status;
        // The first byte is kept in m_length itself, so it survives a pause between the stages.
        // Stage 1 replaces it with the real length when it is 254 or 255.
        m_length = byte;
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        status = tk_record::get_escaped_length([&](auto &v) { return GetData(tk, v); }, tk,
                                               m_length, tk_msg::kBadUrlLength);
        if (status != TK_Normal)
            return status;
        // A buffer already large enough is reused; otherwise it grows as
        // the characters arrive.
        if (m_string != nullptr && m_length < m_capacity)
            m_string[m_length] = '\0';
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 2: {
        auto get = [&](char *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_array(tk, get, m_string, m_capacity, m_length, m_progress,
                                            16)) != TK_Normal)
            return status;
        // The characters alone do not guarantee room for the terminator, so one more byte is
        // secured first. This also gives an empty text a buffer when there was none.
        if (!tk_record::reserve(m_string, m_capacity, m_length + 1, m_length + 16))
            return tk.Error(tk_msg::kRecordMemory);
        m_string[m_length] = '\0';
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

TK_Status TK_URL::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_URL>(tk, handler, "TK_URL");
}

TK_Status TK_External_Reference::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_External_Reference>(tk, handler, "TK_External_Reference");
}

// The toolkit's status is passed back unchanged. With no buffer, GetString supplies an empty
// string instead of null.
TK_Status TK_External_Reference::Execute(BStreamFileToolkit &tk)
{
    // The toolkit resolves the path against the referring file's folder,
    // refuses absolute and escaping paths unless allowed, and never queues
    // a file twice for reading.
    return tk.AddExternalReference(GetString(), tk.CurrentSegment());
}
