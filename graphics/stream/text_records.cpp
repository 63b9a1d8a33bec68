/*
 * text_records.cpp - text and font records.
 *
 * Lengths and counts read from a stream are checked before anything is
 * sized: a text region holds at most four points, attribute counts and
 * lengths stay within the format's count limit, and the text, the
 * attribute array, attribute names and font data grow as they arrive.
 * Fields that do not fit their length fields (texts above 255 bytes for
 * old target versions, font names above 255 characters) are refused
 * before anything of the record is written.
 */
#include "graphics/stream/text_records.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/record_messages.h"
#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

constexpr int kLongTextVersion = 601;       // escaped lengths from here on
constexpr int kTextOptionsVersion = 1002;   // the options byte and regions
constexpr int kAttributesVersion = 1210;    // character attributes
constexpr int kUnicode32FontVersion = 1210; // fonts of encoding 6

/* The text's options cut to what the target version knows. */
int options_for(int options, int version)
{
    // The result works on a copy, so m_options keeps its bits and the same text can go to another
    // target later. For target 1100 a region survives and the attributes are cut; for target 1001
    // both are cut.
    if (version < kTextOptionsVersion)
        options &= ~TKO_Text_Option_Region;
    if (version < kAttributesVersion)
        options &= ~TKO_Text_Option_Character_Attributes;
    return options;
}

// Counts units up to, but not including, the first zero unit. The result is not a byte count:
// callers multiply it by 2 or 4.
template <class T>
size_t units_of(T const *text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

} // namespace

/* ---- TK_Text -------------------------------------------------------------------------- */

TK_Text::TK_Text(unsigned char opcode) : BBaseOpcodeHandler(opcode)
{
    // Reset tests m_string and frees the attributes, so those members must already hold valid
    // initial values when this body runs.
    Reset();
}

TK_Text::~TK_Text()
{
    free_attributes();
    std::free(m_string);
}

void TK_Text::free_attributes()
{
    // The loop runs over the started entries, not over m_attribute_count. During a read the count
    // is the announced number, while only started entries exist and have been zeroed. If 10 are
    // announced and the record is dropped in the third, exactly 3 names are released.
    for (int i = 0; i < m_attributes_started; ++i)
        std::free(m_attributes[i].name);
    std::free(m_attributes);
    m_attributes = nullptr;
    m_attribute_count = 0;
    m_attributes_started = 0;
    m_attribute_capacity = 0;
}

void TK_Text::Reset()
{
    m_position[0] = m_position[1] = m_position[2] = 0;
    m_length = 0;
    // The text buffer is kept for the next record and only emptied; the destructor or a larger
    // SetString releases it. Two zero bytes are written so that the buffer also ends properly for
    // 16-bit units.
    if (m_string != nullptr && m_capacity >= 2)
        m_string[0] = m_string[1] = '\0';
    m_encoding = 0;
    m_options = 0;
    m_region_options = 0;
    m_region_count = 0;
    free_attributes();
    m_substage = 0;
    m_name_length = 0;
    m_name_progress = 0;
    m_name_capacity = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Text::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The opcode is handed on because the class serves more than one record kind: Read and Write
    // handle an encoding byte only when the opcode is 'x'.
    return clone_as<TK_Text>(tk, handler, "TK_Text", m_opcode);
}

int TK_Text::unit_size() const
{
    // Bytes per text unit. Encodings other than the two Unicode ones named here count as single
    // bytes. Since m_length is in bytes, Read and Write divide by this to get the number of units.
    return m_encoding == TKO_Enc_Unicode32 ? 4 : m_encoding == TKO_Enc_Unicode ? 2 : 1;
}

// Sizes the buffer for a text of length bytes and ends it with two zero bytes; the caller fills in
// the content. Growing does not carry the old content over. On failure it returns false with the
// old text and its length untouched.
bool TK_Text::SetString(int length)
{
    // The upper bound keeps length + 16 within int.
    if (length < 0 || length > INT_MAX - 16)
        return false;
    // Two bytes of the capacity belong to the terminator. A first length of 10 allocates 26 bytes;
    // a later length of 24 still fits, since 26 - 2 is not below 24, while 25 allocates again.
    if (m_capacity - 2 < length || m_string == nullptr) {
        char *fresh = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 16));
        if (fresh == nullptr)
            return false;
        std::free(m_string);
        m_string = fresh;
        m_capacity = length + 16;
    }
    m_length = length;
    m_string[length] = '\0';
    m_string[length + 1] = '\0';
    return true;
}

void TK_Text::SetString(char const *text)
{
    // A null text is stored as an empty string. If the size is refused or memory runs out, the
    // earlier text stays and the caller is not told.
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > static_cast<size_t>(INT_MAX - 16) || !SetString(static_cast<int>(n)))
        return;
    // Copies without the terminator, which the sizing call has already placed behind the n bytes.
    std::memcpy(m_string, text != nullptr ? text : "", n);
}

void TK_Text::SetString(char16_t const *text)
{
    size_t n = text != nullptr ? units_of(text) : 0;
    // The limit is halved so that 2 * n cannot overflow before it is passed on as a byte length.
    // Three units give an m_length of 6.
    if (n > static_cast<size_t>((INT_MAX - 16) / 2) || !SetString(static_cast<int>(2 * n)))
        return;
    if (n > 0)
        std::memcpy(m_string, text, 2 * n);
    // Set only once the text is stored, so that a refused text does not change how the old bytes
    // are divided into units.
    m_encoding = TKO_Enc_Unicode;
}

void TK_Text::SetString(char32_t const *text)
{
    size_t n = text != nullptr ? units_of(text) : 0;
    // As for 16-bit text, but with four bytes to a unit: three units give an m_length of 12, and
    // the limit is a quarter of the byte limit.
    if (n > static_cast<size_t>((INT_MAX - 16) / 4) || !SetString(static_cast<int>(4 * n)))
        return;
    if (n > 0)
        std::memcpy(m_string, text, 4 * n);
    m_encoding = TKO_Enc_Unicode32;
}

// Takes 0 to Max_Region_Points points of three floats each and switches the region option on,
// which is what makes Write emit the region. With null points the count and options change but the
// stored coordinates stay. A refused count changes nothing.
bool TK_Text::SetRegion(int count, float const *points, int region_options)
{
    if (count < 0 || count > Max_Region_Points)
        return false;
    m_region_count = static_cast<unsigned char>(count);
    m_region_options = static_cast<unsigned char>(region_options);
    if (points != nullptr && count > 0)
        std::memcpy(m_region, points, sizeof(float) * 3 * static_cast<size_t>(count));
    m_options |= TKO_Text_Option_Region;
    return true;
}

bool TK_Text::SetCharacterAttributes(int count)
{
    // The old attributes go first in every case, so a refused count or a failed allocation leaves
    // the text with none.
    free_attributes();
    if (count < 0)
        return false;
    if (count > 0) {
        if (!tk_record::reserve(m_attributes, m_attribute_capacity, count, count))
            return false;
        // Zeroing gives each entry empty flags and a null name. SetCharacterAttributeName and
        // free_attributes rely on that, because both pass the name to free.
        std::memset(m_attributes, 0, sizeof(TK_Character_Attribute) * static_cast<size_t>(count));
    }
    m_attribute_count = count;
    // All entries are valid from the start here, unlike in Read, where this number climbs towards
    // the count as attributes arrive.
    m_attributes_started = count;
    m_options |= TKO_Text_Option_Character_Attributes;
    return true;
}

void TK_Text::SetCharacterAttributeName(int i, char const *name)
{
    if (i < 0 || i >= m_attributes_started)
        return;
    TK_Character_Attribute &a = m_attributes[i];
    // The old name is released before the new one is copied, so name must not point into this
    // attribute's present name.
    std::free(a.name);
    int length = 0;
    a.name = tk_record::copy_text(name, length);
    // The flag follows the pointer, because write_attribute decides by the flag whether a name is
    // written. A null result from the copy therefore takes the name out of the record.
    if (a.name != nullptr)
        a.flags |= TKO_Character_Name;
    else
        a.flags &= ~TKO_Character_Name;
}

// Writes one attribute in ten substages. When a put does not finish, m_substage stays where it is,
// and the next call, made with the same attribute, goes on from there. Each value has its own
// substage, so one already written is not repeated. The field order must match read_attribute.
TK_Status TK_Text::write_attribute(BStreamFileToolkit &tk, TK_Character_Attribute const &a)
{
    TK_Status status = TK_Normal;
    // Worked out afresh on every call, since a resumed call may enter at the substage that writes
    // the name, past the one that wrote the length.
    int name_length = a.name != nullptr ? static_cast<int>(std::strlen(a.name)) : 0;
    switch (m_substage) {
    case 0:
        if ((status = PutData(tk, a.flags)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 1:
        if ((a.flags & TKO_Character_Name) != 0 && (status = PutData(tk, name_length)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 2:
        if ((a.flags & TKO_Character_Name) != 0 &&
            (status = PutData(tk, a.name, name_length)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 3:
        if ((a.flags & TKO_Character_Size) != 0 && (status = PutData(tk, a.size)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 4:
        if ((a.flags & TKO_Character_Size) != 0 &&
            (status = PutData(tk, a.size_units)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 5:
        if ((a.flags & TKO_Character_Vertical_Offset) != 0 &&
            (status = PutData(tk, a.vertical_offset)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 6:
        if ((a.flags & TKO_Character_Vertical_Offset) != 0 &&
            (status = PutData(tk, a.vertical_offset_units)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 7:
        if ((a.flags & TKO_Character_Slant) != 0 && (status = PutData(tk, a.slant)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 8:
        if ((a.flags & TKO_Character_Rotation) != 0 &&
            (status = PutData(tk, a.rotation)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 9:
        if ((a.flags & TKO_Character_Width_Scale) != 0 &&
            (status = PutData(tk, a.width_scale)) != TK_Normal)
            return status;
        // Back to zero so that the next attribute in Write's loop begins with its flags.
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

// Writes the record stage by stage; m_stage, m_substage and m_progress carry the position across
// calls that return early. The text and its attributes must not change until the record is
// finished, because lengths and counts already written describe the bytes still to come.
TK_Status TK_Text::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    int version = tk.GetTargetVersion();
    int options = options_for(m_options, version);
    switch (m_stage) {
    case 0:
        // Old targets have a single length byte. The test comes before the opcode, so a refused
        // text of 256 bytes leaves no half-written record behind.
        if (version < kLongTextVersion && m_length > 255)
            return tk.Error(tk_msg::kTextTooLong);
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        m_substage = 0;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE(1, PutData(tk, m_position, 3));
        TK_STAGE_IF(2, m_opcode == 'x', PutData(tk, m_encoding));
    case 3: {
        // For old targets this byte is the whole length, and stage 0 has already refused anything
        // above 255. For newer ones it is the escape byte, and stage 4 completes the length from
        // the same m_length.
        unsigned char byte = version < kLongTextVersion
                                 ? static_cast<unsigned char>(m_length < 256 ? m_length : 255)
                                 : tk_record::escape_byte(m_length);
        if ((status = PutData(tk, byte)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 4:
        if (version >= kLongTextVersion) {
            status = tk_record::put_escaped_length([&](auto v) { return PutData(tk, v); },
                                                   m_length);
            if (status != TK_Normal)
                return status;
        }
        ++m_stage;
        [[fallthrough]];
    case 5: {
        int unit = unit_size();
        // Only whole units are written. With m_length 7 and 2-byte units, 3 units go out although
        // the length field says 7; Read rounds down in the same way, so the two stay in step.
        int units = m_length / unit;
        if (unit == 1) {
            status = PutData(tk, m_string, m_length);
        } else if (unit == 2) {
            // The bytes are copied into an array of the unit's own type so that PutData handles
            // them as 16-bit values rather than single characters. A resumed call rebuilds the
            // same array.
            std::vector<unsigned short> values(static_cast<size_t>(units));
            if (units > 0)
                std::memcpy(values.data(), m_string, 2 * static_cast<size_t>(units));
            status = PutData(tk, values.data(), units);
        } else {
            std::vector<unsigned int> values(static_cast<size_t>(units));
            if (units > 0)
                std::memcpy(values.data(), m_string, 4 * static_cast<size_t>(units));
            status = PutData(tk, values.data(), units);
        }
        if (status != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
        // From here on the stages test the local options, not m_options. The byte written and the
        // fields that follow it thus agree, and a target too old for the byte gets no region or
        // attributes either.
        TK_STAGE_IF(6, version >= kTextOptionsVersion,
                    PutData(tk, static_cast<unsigned char>(options)));
        TK_STAGE_IF(7, (options & TKO_Text_Option_Region) != 0, PutData(tk, m_region_options));
        TK_STAGE_IF(8, (options & TKO_Text_Option_Region) != 0, PutData(tk, m_region_count));
        TK_STAGE_IF(9, (options & TKO_Text_Option_Region) != 0,
                    PutData(tk, m_region, 3 * m_region_count));
    case 10:
        if ((options & TKO_Text_Option_Character_Attributes) != 0 &&
            (status = PutData(tk, m_attribute_count)) != TK_Normal)
            return status;
        // From here m_progress is the index of the attribute being written and m_substage the
        // position inside it, so both must start at zero.
        m_progress = 0;
        m_substage = 0;
        ++m_stage;
        [[fallthrough]];
    case 11:
        if ((options & TKO_Text_Option_Character_Attributes) != 0) {
            // m_progress moves on only after a complete attribute. If the output stops in
            // attribute 2, the next call enters the loop at 2 and write_attribute resumes at its
            // saved substage.
            while (m_progress < m_attribute_count) {
                if ((status = write_attribute(tk, m_attributes[m_progress])) != TK_Normal)
                    return status;
                ++m_progress;
            }
        }
        m_progress = 0;
        ++m_stage;
        [[fallthrough]];
        TK_TAG_STAGE(12);
    default:
        return tk.Error();
    }
}

// Counterpart of write_attribute: the flags come first and decide which later fields are present.
// The entry must have been zeroed before its first call, since fields whose flag is clear are not
// touched.
TK_Status TK_Text::read_attribute(BStreamFileToolkit &tk, TK_Character_Attribute &a)
{
    TK_Status status = TK_Normal;
    switch (m_substage) {
    case 0:
        if ((status = GetData(tk, a.flags)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 1:
        if ((a.flags & TKO_Character_Name) != 0) {
            // The length is read into a local and stored only after the check, so m_name_length
            // never takes a refused value. The name's progress and capacity are members because
            // its bytes may arrive over several calls; capacity 0 matches the null name of a fresh
            // entry.
            int length = 0;
            if ((status = GetData(tk, length)) != TK_Normal)
                return status;
            if (!tk_record::count_ok(length))
                return tk.Error(tk_msg::kBadTextAttributeName);
            m_name_length = length;
            m_name_progress = 0;
            m_name_capacity = 0;
        }
        ++m_substage;
        [[fallthrough]];
    case 2:
        if ((a.flags & TKO_Character_Name) != 0) {
            auto get = [&](char *out, int n) { return GetData(tk, out, n); };
            if ((status = tk_record::read_text(tk, get, a.name, m_name_capacity, m_name_length,
                                               m_name_progress)) != TK_Normal)
                return status;
        }
        ++m_substage;
        [[fallthrough]];
    case 3:
        if ((a.flags & TKO_Character_Size) != 0 && (status = GetData(tk, a.size)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 4:
        if ((a.flags & TKO_Character_Size) != 0 &&
            (status = GetData(tk, a.size_units)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 5:
        if ((a.flags & TKO_Character_Vertical_Offset) != 0 &&
            (status = GetData(tk, a.vertical_offset)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 6:
        if ((a.flags & TKO_Character_Vertical_Offset) != 0 &&
            (status = GetData(tk, a.vertical_offset_units)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 7:
        if ((a.flags & TKO_Character_Slant) != 0 && (status = GetData(tk, a.slant)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 8:
        if ((a.flags & TKO_Character_Rotation) != 0 &&
            (status = GetData(tk, a.rotation)) != TK_Normal)
            return status;
        ++m_substage;
        [[fallthrough]];
    case 9:
        if ((a.flags & TKO_Character_Width_Scale) != 0 &&
            (status = GetData(tk, a.width_scale)) != TK_Normal)
            return status;
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

// Reads the stages in the order Write emits them, without the opcode, so its stage numbers are one
// lower. The stream's version decides which fields are expected. An early return keeps m_stage,
// and the next call continues there.
TK_Status TK_Text::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    int version = tk.GetVersion();
    switch (m_stage) {
        TK_STAGE(0, GetData(tk, m_position, 3));
        TK_STAGE_IF(1, m_opcode == 'x', GetData(tk, m_encoding));
    case 2: {
        unsigned char byte = 0;
        if ((status = GetData(tk, byte)) != TK_Normal)
            return status;
        // Final for streams before kLongTextVersion. For later ones it is only the raw byte, which
        // the next stage turns into the real length.
        m_length = byte;
        ++m_stage;
    }
        [[fallthrough]];
    case 3:
        if (version >= kLongTextVersion) {
            status = tk_record::get_escaped_length([&](auto &v) { return GetData(tk, v); }, tk,
                                                   m_length, tk_msg::kBadTextLength);
            if (status != TK_Normal)
                return status;
        }
        m_progress = 0;
        ++m_stage;
        [[fallthrough]];
    case 4: {
        int unit = unit_size();
        // Rounded down to whole units, in bytes. A length of 7 with 4-byte units gives a total of
        // 4.
        int total = m_length / unit * unit;
        // Units arrive little-endian and are kept in host order.
        auto get = [&](char *out, int n) {
            if (unit == 1)
                return GetData(tk, out, n);
            if (unit == 2) {
                // The local arrays hold one chunk, so n must not exceed kReadChunkBytes; n is in
                // bytes, hence the divisions. The bytes reach out only when the whole piece has
                // been read.
                unsigned short values[tk_record::kReadChunkBytes / 2];
                TK_Status s = GetData(tk, values, n / 2);
                if (s == TK_Normal)
                    std::memcpy(out, values, static_cast<size_t>(n / 2) * 2);
                return s;
            }
            unsigned int values[tk_record::kReadChunkBytes / 4];
            TK_Status s = GetData(tk, values, n / 4);
            if (s == TK_Normal)
                std::memcpy(out, values, static_cast<size_t>(n / 4) * 4);
            return s;
        };
        if ((status = tk_record::read_array(tk, get, m_string, m_capacity, total, m_progress,
                                            16 + unit)) != TK_Normal)
            return status;
        // The room for the terminator is secured separately, because total can be smaller than
        // m_length and can be zero.
        if (!tk_record::reserve(m_string, m_capacity, m_length + 2, m_length + 16))
            return tk.Error(tk_msg::kRecordMemory);
        // Clears the bytes beyond the last whole unit and adds the two terminating zeros. With
        // length 7 and total 4 that is 5 bytes, at offsets 4 to 8.
        std::memset(m_string + total, 0, static_cast<size_t>(m_length - total) + 2);
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 5:
        // Streams older than the options byte leave this at zero, which makes the remaining stages
        // skip their fields.
        m_options = 0;
        if (version >= kTextOptionsVersion && (status = GetData(tk, m_options)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(6, (m_options & TKO_Text_Option_Region) != 0, GetData(tk, m_region_options));
    case 7:
        if ((m_options & TKO_Text_Option_Region) != 0) {
            if ((status = GetData(tk, m_region_count)) != TK_Normal)
                return status;
            // Must come before the next stage, which reads three floats per point straight into
            // the fixed m_region array.
            if (m_region_count > Max_Region_Points)
                return tk.Error(tk_msg::kBadTextRegionCount);
        }
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(8, (m_options & TKO_Text_Option_Region) != 0,
                    GetData(tk, m_region, 3 * m_region_count));
    case 9:
        if ((m_options & TKO_Text_Option_Character_Attributes) != 0) {
            int count = 0;
            if ((status = GetData(tk, count)) != TK_Normal)
                return status;
            if (!tk_record::count_ok(count))
                return tk.Error(tk_msg::kBadTextAttributeCount);
            // Frees before the count is stored, since free_attributes sets the count to zero as
            // well.
            free_attributes();
            m_attribute_count = count;
        }
        m_progress = 0;
        m_substage = 0;
        ++m_stage;
        [[fallthrough]];
    case 10:
        if ((m_options & TKO_Text_Option_Character_Attributes) != 0) {
            while (m_progress < m_attribute_count) {
                // The array grows one attribute at a time, as they arrive.
                if (m_progress == m_attributes_started) {
                    if (!tk_record::reserve(m_attributes, m_attribute_capacity, m_progress + 1,
                                            m_attribute_count))
                        return tk.Error(tk_msg::kRecordMemory);
                    // Zeroed before it is counted as started, so free_attributes never meets an
                    // unset name pointer. A resumed read of entry 2 finds m_attributes_started at
                    // 3, skips this block and keeps the fields already read.
                    std::memset(&m_attributes[m_progress], 0, sizeof(TK_Character_Attribute));
                    ++m_attributes_started;
                }
                if ((status = read_attribute(tk, m_attributes[m_progress])) != TK_Normal)
                    return status;
                ++m_progress;
            }
        }
        m_progress = 0;
        // Marks the record as complete. No case matches -1, so another Read without a reset ends
        // in the error branch.
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- TK_Font -------------------------------------------------------------------------- */

TK_Font::~TK_Font()
{
    std::free(m_name);
    std::free(m_lookup);
    std::free(m_data);
}

void TK_Font::Reset()
{
    // Unlike TK_Text, nothing is kept for reuse: each pointer goes back to null together with its
    // length, and the data also with its capacity.
    std::free(m_name);
    std::free(m_lookup);
    std::free(m_data);
    m_name = m_lookup = m_data = nullptr;
    m_name_length = m_lookup_length = m_data_length = m_data_capacity = 0;
    m_encoding = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Font::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Font>(tk, handler, "TK_Font");
}

void TK_Font::SetName(char const *name)
{
    std::free(m_name);
    // The copy also supplies the length. No limit is applied here; Write refuses a name or lookup
    // above 255 bytes.
    m_name = tk_record::copy_text(name, m_name_length);
}

void TK_Font::SetLookup(char const *lookup)
{
    std::free(m_lookup);
    m_lookup = tk_record::copy_text(lookup, m_lookup_length);
}

// Replaces the font data with a copy of count bytes, or with count zero bytes when bytes is null.
// A count of zero or less just clears the data and counts as success.
bool TK_Font::SetFontData(int count, char const *bytes)
{
    std::free(m_data);
    m_data = nullptr;
    m_data_length = m_data_capacity = 0;
    if (count <= 0)
        return true;
    if (!tk_record::reserve(m_data, m_data_capacity, count, count))
        return false;
    if (bytes != nullptr)
        std::memcpy(m_data, bytes, static_cast<size_t>(count));
    else
        std::memset(m_data, 0, static_cast<size_t>(count));
    // Set last, so a failed allocation leaves a font with no data rather than a length without a
    // buffer.
    m_data_length = count;
    return true;
}

TK_Status TK_Font::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // A target that does not know this encoding gets no font record at all, and the caller sees
    // success. The test applies only at stage 0, so a record already begun is always carried on.
    if (m_stage == 0 && m_encoding == TKO_Enc_Unicode32 &&
        tk.GetTargetVersion() < kUnicode32FontVersion)
        return TK_Normal;
    switch (m_stage) {
    case 0:
        // Both lengths go out as one byte. Without these tests a 256-byte name would announce a
        // length of 0 and still be followed by 256 bytes. They precede the opcode so that a
        // refusal writes nothing.
        if (m_name_length > 255)
            return tk.Error(tk_msg::kFontNameTooLong);
        if (m_lookup_length > 255)
            return tk.Error(tk_msg::kFontLookupTooLong);
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE(1, PutData(tk, m_type));
        TK_STAGE(2, PutData(tk, static_cast<unsigned char>(m_name_length)));
        TK_STAGE(3, PutData(tk, m_name, m_name_length));
        TK_STAGE(4, PutData(tk, m_encoding));
        TK_STAGE(5, PutData(tk, static_cast<unsigned char>(m_lookup_length)));
        TK_STAGE_IF(6, m_lookup_length > 0, PutData(tk, m_lookup, m_lookup_length));
        // The data length goes out in the full width of the member, so the 255-byte limit of the
        // two strings does not apply to it.
        TK_STAGE(7, PutData(tk, m_data_length));
        TK_STAGE_LAST(8, PutData(tk, m_data, m_data_length));
    default:
        return tk.Error();
    }
}

TK_Status TK_Font::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
        if ((status = GetData(tk, m_type)) != TK_Normal)
            return status;
        // Only type 0 is accepted; any other value ends the read before a length is taken from the
        // stream.
        if (m_type != 0)
            return tk.Error(tk_msg::kUnknownFontType);
        ++m_stage;
        [[fallthrough]];
    case 1: {
        unsigned char length = 0;
        if ((status = GetData(tk, length)) != TK_Normal)
            return status;
        // A one-byte length: at most 256 bytes, sized at once.
        std::free(m_name);
        // Zero until the allocation succeeds, so that a failure leaves a null name with a matching
        // length. The extra byte from calloc stays zero and terminates the name: a length of 5
        // allocates 6.
        m_name_length = 0;
        m_name = static_cast<char *>(std::calloc(static_cast<size_t>(length) + 1, 1));
        if (m_name == nullptr)
            return tk.Error(tk_msg::kRecordMemory);
        m_name_length = length;
        ++m_stage;
    }
        [[fallthrough]];
        TK_STAGE(2, GetData(tk, m_name, m_name_length));
        TK_STAGE(3, GetData(tk, m_encoding));
    case 4: {
        unsigned char length = 0;
        if ((status = GetData(tk, length)) != TK_Normal)
            return status;
        std::free(m_lookup);
        // A lookup of length zero is kept as a null pointer, and the next stage is then skipped.
        m_lookup = nullptr;
        m_lookup_length = 0;
        if (length > 0) {
            m_lookup = static_cast<char *>(std::calloc(static_cast<size_t>(length) + 1, 1));
            if (m_lookup == nullptr)
                return tk.Error(tk_msg::kRecordMemory);
            m_lookup_length = length;
        }
        ++m_stage;
    }
        [[fallthrough]];
        TK_STAGE_IF(5, m_lookup_length > 0, GetData(tk, m_lookup, m_lookup_length));
    case 6: {
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        if (!tk_record::count_ok(count))
            return tk.Error(tk_msg::kBadFontDataCount);
        std::free(m_data);
        // Pointer and capacity are cleared together, since read_array starts from both.
        // m_data_length already holds the announced size while the bytes are still to come;
        // m_progress, zeroed here, tracks how far the reading has got.
        m_data = nullptr;
        m_data_capacity = 0;
        m_data_length = count;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 7: {
        auto get = [&](char *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_array(tk, get, m_data, m_data_capacity, m_data_length,
                                            m_progress, 0)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}
