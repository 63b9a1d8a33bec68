/*
 * resource_records.cpp - texture, glyph definition and line style records.
 *
 * Names and texts read from a stream grow as their characters arrive; a
 * transform, glyph or line-style name or definition that does not fit its
 * length field is refused before the record's first byte is written.
 */
#include "graphics/stream/resource_records.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "graphics/stream/record_support.h"

namespace {

// Targets below this version get a texture's flags cut to their low 15 bits.
constexpr int kTextureFlags32Version = 1165;
constexpr int kAnisotropicVersion = 1410;
// For targets below this version, glyph and line style definitions are left out of the stream
// altogether.
constexpr int kDefinitionVersion = 1160;
// Doubles as an escape: a length byte of 255 says that a 32-bit length follows, so 254 is the
// longest length that fits the byte alone.
constexpr unsigned char kLongLength = 255;
constexpr char kAnisotropic = 7;
constexpr char kMipmap = 3;

/* Sizes a text to length characters, zeroed and terminated, reusing the
 * buffer when it is large enough; a negative length empties it. Answers
 * false when memory ran out (the text is then empty). */
bool size_text(char *&text, int &capacity, int &length, int wanted)
{
    // Cleared first, so that each early return below leaves the text with length 0.
    length = 0;
    if (wanted < 0)
        wanted = 0;
    // One more character is needed for the terminator, and INT_MAX + 1 would overflow the int
    // arithmetic below.
    if (wanted == INT_MAX)
        return false;
    // Capacity counts the terminator: five characters need 6. A buffer that is too small is freed
    // and replaced, not extended, so the old characters are lost.
    if (text == nullptr || capacity < wanted + 1) {
        std::free(text);
        // Set before the allocation, so that if it fails a null pointer goes with a capacity of 0
        // and the next call allocates afresh.
        capacity = 0;
        text = static_cast<char *>(std::malloc(static_cast<size_t>(wanted) + 1));
        if (text == nullptr)
            return false;
        capacity = wanted + 1;
    }
    std::memset(text, 0, static_cast<size_t>(wanted) + 1);
    length = wanted;
    return true;
}

/* Copies a terminated text (null empties it) through size_text. */
void copy_text(char *&text, int &capacity, int &length, char const *from)
{
    // from must not point into text's own buffer, because size_text wipes or frees that buffer
    // before the copy. A null source still leaves an allocated, empty text.
    size_t n = from != nullptr ? std::strlen(from) : 0;
    if (n >= static_cast<size_t>(INT_MAX))
        n = 0;
    if (size_text(text, capacity, length, static_cast<int>(n)) && n > 0)
        std::memcpy(text, from, n);
}

} // namespace

/* ---- TK_Texture ----------------------------------------------------------------------- */

TK_Texture::~TK_Texture()
{
    std::free(m_name);
    std::free(m_image);
    std::free(m_transform);
}

void TK_Texture::Reset()
{
    m_name_length = 0;
    m_image_length = 0;
    if (m_name != nullptr)
        m_name[0] = 0;
    if (m_image != nullptr)
        m_image[0] = 0;
    // The transform goes to release together with its capacity and length, while the name and
    // image above keep their buffers for the next record.
    tk_record::release(m_transform, m_transform_capacity, m_transform_length);
    m_value_scale[0] = m_value_scale[1] = 0;
    m_flags = 0;
    m_param_source = m_interpolation = m_decimation = 0;
    m_red_mapping = m_green_mapping = m_blue_mapping = m_alpha_mapping = 0;
    m_param_function = m_layout = m_tiling = 0;
    m_apply_mode = 0;
    m_param_offset = 0;
    m_escape = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Texture::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Texture>(tk, handler, "TK_Texture");
}

void TK_Texture::set_name(char const *name) { copy_text(m_name, m_name_capacity, m_name_length, name); }
// Sizes a zeroed name for the caller to fill, where the overload above copies one. The image and
// transform pairs follow the same pattern.
void TK_Texture::set_name(int length) { size_text(m_name, m_name_capacity, m_name_length, length); }
void TK_Texture::set_image(char const *image)
{
    copy_text(m_image, m_image_capacity, m_image_length, image);
}
void TK_Texture::set_image(int length) { size_text(m_image, m_image_capacity, m_image_length, length); }
void TK_Texture::set_transform(char const *transform)
{
    copy_text(m_transform, m_transform_capacity, m_transform_length, transform);
}
void TK_Texture::set_transform(int length)
{
    size_text(m_transform, m_transform_capacity, m_transform_length, length);
}

// Write sends the upper half of the flags only under the extended bit, so that bit is added
// whenever a higher one is present: 0x10000 gains it, 0x0005 stays as it is.
void TK_Texture::SetFlags(int flags)
{
    m_flags = static_cast<unsigned int>(flags);
    if (m_flags > 0xFFFF)
        m_flags |= TKO_Texture_Extended;
}

TK_Status TK_Texture::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    int const target = tk.GetTargetVersion();
    unsigned int flags = m_flags;
    // Bit 15 and everything above it go: 0x18005 becomes 0x0005. The tests below use this local
    // copy, so fields belonging to dropped bits are left out too, and m_flags keeps the full set
    // for another target.
    if (target < kTextureFlags32Version)
        flags &= 0x7FFF;
    if (m_stage == 0) {
        char const *name = m_name != nullptr ? m_name : "";
        char const *image = m_image != nullptr ? m_image : "";
        // A texture without flags whose name equals its image name produces no record, and this
        // counts as success. The test uses m_flags and not the cut copy, so a texture that lost
        // its flags only to an old target is still written.
        if (m_flags == 0 && std::strcmp(name, image) == 0)
            return TK_Normal;
        // The length travels in one byte, so it is checked here, ahead of the opcode. A transform
        // whose flag was cut for an old target is not checked, as it will not be written.
        if ((flags & TKO_Texture_Transform) && m_transform_length > Max_Transform)
            return tk.Error(tk_msg::kTextureTransformTooLong);
    }
    auto length = [&](int n) {
        // A length of 254 goes out as the single byte 254; 255 goes out as the byte 255 followed
        // by the int 255, since the byte alone would be taken for the escape.
        if (n <= 254) {
            put(tk, static_cast<unsigned char>(n));
        } else {
            put(tk, kLongLength);
            put(tk, n);
        }
    };
    begin_pass();
    put_opcode(tk);
    length(m_name_length);
    put(tk, m_name, m_name_length);
    length(m_image_length);
    put(tk, m_image, m_image_length);
    put(tk, static_cast<unsigned short>(flags & 0xFFFF));
    if (flags & TKO_Texture_Extended)
        put(tk, static_cast<unsigned short>(flags >> 16));
    if (flags & TKO_Texture_Param_Source)
        put(tk, m_param_source);
    if (flags & TKO_Texture_Tiling)
        put(tk, m_tiling);
    if (flags & TKO_Texture_Interpolation)
        put(tk, m_interpolation);
    if (flags & TKO_Texture_Decimation) {
        // Works on a copy: an old target receives 3 in place of 7, while m_decimation stays 7 for
        // a later write to a newer one.
        char decimation = m_decimation;
        if (decimation == kAnisotropic && target < kAnisotropicVersion)
            decimation = kMipmap;
        put(tk, decimation);
    }
    if (flags & TKO_Texture_Red_Mapping)
        put(tk, m_red_mapping);
    if (flags & TKO_Texture_Green_Mapping)
        put(tk, m_green_mapping);
    if (flags & TKO_Texture_Blue_Mapping)
        put(tk, m_blue_mapping);
    if (flags & TKO_Texture_Alpha_Mapping)
        put(tk, m_alpha_mapping);
    if (flags & TKO_Texture_Param_Function)
        put(tk, m_param_function);
    if (flags & TKO_Texture_Layout)
        put(tk, m_layout);
    if (flags & TKO_Texture_Value_Scale)
        put(tk, m_value_scale, 2);
    if (flags & TKO_Texture_Transform) {
        put(tk, static_cast<unsigned char>(m_transform_length));
        put(tk, m_transform, m_transform_length);
    }
    // Both flags share one field, so a texture with both set still carries a single apply mode.
    // Read uses the same combined test.
    if (flags & (TKO_Texture_Decal | TKO_Texture_Modulate))
        put(tk, m_apply_mode);
    if (flags & TKO_Texture_Param_Offset)
        put(tk, m_param_offset);
    return end_pass();
}

TK_Status TK_Texture::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    // A length: the escape byte, then a 32-bit length after 255; the text
    // is sized once the length is known.
    auto length = [&](char *&text, int &capacity, int &n) {
        // Kept in a member and not a local, because the next step still needs the byte if the call
        // returns between the two for lack of data.
        step([&] { return GetData(tk, m_escape); });
        step([&] {
            int value = m_escape;
            if (m_escape == kLongLength) {
                TK_Status status = GetData(tk, value);
                if (status != TK_Normal)
                    return status;
            }
            if (!tk_record::count_ok(value))
                return tk.Error(tk_msg::kBadTextureNameLength);
            // The characters grow as they arrive: only a first piece now.
            if (!size_text(text, capacity, n, 0))
                return tk.Error(tk_msg::kRecordMemory);
            // size_text has just set n to 0 for the empty first piece, so the full length is
            // stored after it, for get_text to work towards.
            n = value;
            return TK_Normal;
        });
        get_text(tk, text, capacity, n);
    };
    begin_pass();
    length(m_name, m_name_capacity, m_name_length);
    length(m_image, m_image_capacity, m_image_length);
    step([&] {
        unsigned short low = 0;
        TK_Status status = GetData(tk, low);
        // Assigning the low half also clears upper bits left from an earlier record. The extended
        // bit must lie in this half, since it decides whether the upper half is read at all.
        m_flags = low;
        return status;
    });
    if (m_pass == TK_Normal && (m_flags & TKO_Texture_Extended))
        step([&] {
            unsigned short high = 0;
            TK_Status status = GetData(tk, high);
            m_flags |= static_cast<unsigned int>(high) << 16;
            return status;
        });
    // The flags decide which fields follow, so no optional field may be considered until both
    // halves are complete.
    if (m_pass != TK_Normal)
        return m_pass;
    unsigned int const flags = m_flags;
    // From here the tests must keep the same order and conditions as in Write; a field moved or
    // added on one side alone would shift every later byte.
    if (flags & TKO_Texture_Param_Source)
        get(tk, m_param_source);
    if (flags & TKO_Texture_Tiling)
        get(tk, m_tiling);
    if (flags & TKO_Texture_Interpolation)
        get(tk, m_interpolation);
    if (flags & TKO_Texture_Decimation)
        get(tk, m_decimation);
    if (flags & TKO_Texture_Red_Mapping)
        get(tk, m_red_mapping);
    if (flags & TKO_Texture_Green_Mapping)
        get(tk, m_green_mapping);
    if (flags & TKO_Texture_Blue_Mapping)
        get(tk, m_blue_mapping);
    if (flags & TKO_Texture_Alpha_Mapping)
        get(tk, m_alpha_mapping);
    if (flags & TKO_Texture_Param_Function)
        get(tk, m_param_function);
    if (flags & TKO_Texture_Layout)
        get(tk, m_layout);
    if (flags & TKO_Texture_Value_Scale)
        get(tk, m_value_scale, 2);
    if (flags & TKO_Texture_Transform) {
        step([&] {
            unsigned char n = 0;
            TK_Status status = GetData(tk, n);
            if (status != TK_Normal)
                return status;
            // The length byte allows at most 255 characters, so the buffer is sized in full at
            // once, unlike the name and image that grow piece by piece.
            if (!size_text(m_transform, m_transform_capacity, m_transform_length, n))
                return tk.Error(tk_msg::kRecordMemory);
            return TK_Normal;
        });
        get(tk, m_transform, m_transform_length);
    }
    if (flags & (TKO_Texture_Decal | TKO_Texture_Modulate))
        get(tk, m_apply_mode);
    if (flags & TKO_Texture_Param_Offset)
        get(tk, m_param_offset);
    return end_pass();
}

/* ---- glyphs and line styles ----------------------------------------------------------- */

TK_Named_Definition::~TK_Named_Definition()
{
    std::free(m_name);
    std::free(m_definition);
}

void TK_Named_Definition::SetName(char const *name)
{
    copy_text(m_name, m_name_capacity, m_name_length, name);
}

void TK_Named_Definition::SetName(int length)
{
    size_text(m_name, m_name_capacity, m_name_length, length);
}

bool TK_Named_Definition::size_definition(int size)
{
    return size_text(m_definition, m_definition_capacity, m_size, size);
}

TK_Status TK_Named_Definition::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    if (m_stage == 0) {
        // An older target gets no record and no error. As this comes before the length checks, a
        // name or definition that is too long is refused only for targets that would receive it.
        if (tk.GetTargetVersion() < kDefinitionVersion)
            return TK_Normal;
        if (m_name_length > Max_Name)
            return tk.Error(tk_msg::kDefinitionNameTooLong);
        if (m_size > Max_Definition)
            return tk.Error(tk_msg::kDefinitionTooLong);
    }
    begin_pass();
    put_opcode(tk);
    put(tk, static_cast<unsigned char>(m_name_length));
    put(tk, m_name, m_name_length);
    // The limits checked at stage 0 keep the size within these 16 bits, as they keep the name
    // length within its byte, so the casts lose nothing.
    put(tk, static_cast<unsigned short>(m_size));
    put(tk, m_definition, m_size);
    return end_pass();
}

TK_Status TK_Named_Definition::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    begin_pass();
    step([&] {
        unsigned char n = 0;
        TK_Status status = GetData(tk, n);
        if (status != TK_Normal)
            return status;
        if (!size_text(m_name, m_name_capacity, m_name_length, n))
            return tk.Error(tk_msg::kRecordMemory);
        return TK_Normal;
    });
    get(tk, m_name, m_name_length);
    step([&] {
        unsigned short n = 0;
        TK_Status status = GetData(tk, n);
        if (status != TK_Normal)
            return status;
        // A 16-bit size asks for at most 65536 bytes with the terminator, so the definition is
        // allocated whole before its bytes are read.
        if (!size_definition(n))
            return tk.Error(tk_msg::kRecordMemory);
        return TK_Normal;
    });
    get(tk, m_definition, m_size);
    return end_pass();
}

void TK_Glyph_Definition::Reset()
{
    m_name_length = 0;
    if (m_name != nullptr)
        m_name[0] = 0;
    // The definition buffer is handed to release here, whereas TK_Line_Style::Reset keeps its
    // buffer and only empties it.
    tk_record::release(m_definition, m_definition_capacity, m_size);
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Glyph_Definition::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Glyph_Definition>(tk, handler, "TK_Glyph_Definition");
}

void TK_Glyph_Definition::SetDefinition(int size, char const *bytes)
{
    // The bytes may contain zeros, which is why the size is passed in. Null bytes leave a
    // definition of the asked size filled with zeros, and a negative size leaves it empty.
    if (size_definition(size) && bytes != nullptr && m_size > 0)
        std::memcpy(m_definition, bytes, static_cast<size_t>(m_size));
}

void TK_Line_Style::Reset()
{
    m_name_length = 0;
    m_size = 0;
    if (m_name != nullptr)
        m_name[0] = 0;
    if (m_definition != nullptr)
        m_definition[0] = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Line_Style::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Line_Style>(tk, handler, "TK_Line_Style");
}

void TK_Line_Style::SetDefinition(char const *definition)
{
    // A line style is a terminated text, so m_size becomes its length without the terminator, and
    // null empties it.
    copy_text(m_definition, m_definition_capacity, m_size, definition);
}

void TK_Line_Style::SetDefinition(int length)
{
    // Leaves a zeroed definition of this length to be filled in; m_size is 0 afterwards if memory
    // ran out.
    size_definition(length);
}
