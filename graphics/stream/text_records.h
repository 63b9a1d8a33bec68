/*
 * text_records.h - text placed at a point ('T' Text with 8-bit text, 'x'
 * Text_With_Encoding with an encoding byte and 16- or 32-bit characters),
 * with an optional text region and per-character attributes, and font
 * definitions ('f' Font).
 *
 * Text of encoding 5 is UTF-16 (char16_t units) and of encoding 6 UTF-32
 * (char32_t units); the handler keeps them in its byte buffer in host
 * order and the stream carries them as little-endian 16- or 32-bit values.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* Text encodings as the scene binding names them. */
enum TK_Text_Encoding {
    TKO_Enc_ISO_Latin_One = 0,
    TKO_Enc_ISO_Latin = 1,
    TKO_Enc_JEC = 2,
    TKO_Enc_EUC = 3,
    TKO_Enc_Raw_16 = 4,
    TKO_Enc_Unicode = 5,
    TKO_Enc_Unicode32 = 6
};

/* Options of TK_Text. */
enum TK_Text_Options {
    TKO_Text_Option_Region = 0x01,
    TKO_Text_Option_Character_Attributes = 0x02
};

/* Region options of TK_Text. */
enum TK_Text_Region_Options {
    TKO_Text_Region_Window = 0x01,
    TKO_Text_Region_Relative = 0x02,
    TKO_Text_Region_Adjusted = 0x04,
    TKO_Text_Region_Center = 0x08,
    TKO_Text_Region_Top = 0x10
};

/* Flags of one character attribute. */
enum TK_Character_Attribute_Flags {
    TKO_Character_Name = 0x001,
    TKO_Character_Size = 0x002,
    TKO_Character_Vertical_Offset = 0x004,
    TKO_Character_Omitted = 0x008,
    TKO_Character_Invisible = 0x010,
    TKO_Character_Slant = 0x020,
    TKO_Character_Width_Scale = 0x040,
    TKO_Character_Rotation = 0x080,
    TKO_Character_Rotation_Fixed = 0x100
};

/* One character's attributes; the name is owned by the text handler. */
struct TK_Character_Attribute {
    char *name;
    float size;
    float vertical_offset;
    float slant;
    float rotation;
    float width_scale;
    unsigned short flags;
    unsigned char size_units;
    unsigned char vertical_offset_units;
};

/* 'T' Text and 'x' Text_With_Encoding. */
class TOLVAR_EXPORT TK_Text : public BBaseOpcodeHandler {
public:
    enum { Max_Region_Points = 4 };

    explicit TK_Text(unsigned char opcode);
    ~TK_Text() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Position, length, encoding, options and region cleared; the
     * character attributes freed; the text buffer kept. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetPosition(float x, float y, float z) { m_position[0] = x; m_position[1] = y; m_position[2] = z; }
    float const *GetPosition() const { return m_position; }
    /* Room for length bytes followed by two zero bytes (the buffer is
     * replaced by one of length + 16 bytes when too small); answers false
     * when memory ran out. */
    bool SetString(int length);
    /* 8-bit text; the encoding is left as it is. */
    void SetString(char const *text);
    /* UTF-16 text: encoding 5, length twice the units. */
    void SetString(char16_t const *text);
    /* UTF-32 text: encoding 6, length four times the units. */
    void SetString(char32_t const *text);
    /* The text bytes (host-order units for encodings 5 and 6), followed by
     * two zero bytes. */
    char const *GetString() const { return m_string ? m_string : ""; }
    int GetLength() const { return m_length; }
    void SetEncoding(int encoding) { m_encoding = static_cast<unsigned char>(encoding); }
    int GetEncoding() const { return m_encoding; }
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options); }
    int GetOptions() const { return m_options; }
    /* A region of up to Max_Region_Points points (sets the region option);
     * answers false, changing nothing, for more points. */
    bool SetRegion(int count, float const *points, int region_options = 0);
    int GetRegionCount() const { return m_region_count; }
    float const *GetRegionPoints() const { return m_region; }
    int GetRegionOptions() const { return m_region_options; }
    /* Replaces the character attributes by count zeroed ones (sets the
     * attribute option); answers false when memory ran out. */
    bool SetCharacterAttributes(int count);
    TK_Character_Attribute *GetCharacterAttributes() { return m_attributes; }
    TK_Character_Attribute const *GetCharacterAttributes() const { return m_attributes; }
    int GetCharacterAttributeCount() const { return m_attribute_count; }
    /* Copies name as attribute i's name and sets its name flag. */
    void SetCharacterAttributeName(int i, char const *name);

protected:
    /* Bytes of one character unit of the encoding: 4, 2 or 1. */
    int unit_size() const;
    void free_attributes();
    TK_Status write_attribute(BStreamFileToolkit &tk, TK_Character_Attribute const &a);
    TK_Status read_attribute(BStreamFileToolkit &tk, TK_Character_Attribute &a);

    float m_position[3] = {0, 0, 0};
    int m_length = 0;
    int m_capacity = 0;
    char *m_string = nullptr;
    unsigned char m_encoding = 0;
    unsigned char m_options = 0;
    unsigned char m_region_options = 0;
    unsigned char m_region_count = 0;
    float m_region[Max_Region_Points * 3] = {};
    int m_attribute_count = 0;
    int m_attributes_started = 0; // elements whose name field is set (to free)
    int m_attribute_capacity = 0;
    TK_Character_Attribute *m_attributes = nullptr;
    int m_substage = 0;
    int m_name_length = 0;
    int m_name_progress = 0;
    int m_name_capacity = 0;
};

/* 'f' Font: a font definition (name, encoding, optional lookup name and
 * the font's data bytes). Left out of streams for target versions below
 * 1210 when its encoding is 6. */
class TOLVAR_EXPORT TK_Font : public BBaseOpcodeHandler {
public:
    TK_Font() : BBaseOpcodeHandler('f') {}
    ~TK_Font() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Frees name, lookup and data; lengths and encoding 0. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Copies the name (at most 255 characters can be written). */
    void SetName(char const *name);
    char const *GetName() const { return m_name ? m_name : ""; }
    int GetNameLength() const { return m_name_length; }
    void SetLookup(char const *lookup);
    char const *GetLookup() const { return m_lookup ? m_lookup : ""; }
    int GetLookupLength() const { return m_lookup_length; }
    /* Copies count bytes of font data; answers false when memory ran out. */
    bool SetFontData(int count, char const *bytes);
    char const *GetFontData() const { return m_data; }
    int GetFontDataLength() const { return m_data_length; }
    void SetType(int type) { m_type = static_cast<unsigned char>(type); }
    int GetType() const { return m_type; }
    void SetEncoding(int encoding) { m_encoding = static_cast<unsigned char>(encoding); }
    int GetEncoding() const { return m_encoding; }

protected:
    char *m_name = nullptr;
    char *m_lookup = nullptr;
    char *m_data = nullptr;
    int m_name_length = 0;
    int m_lookup_length = 0;
    int m_data_length = 0;
    int m_data_capacity = 0;
    unsigned char m_type = 0;
    unsigned char m_encoding = 0;
};
