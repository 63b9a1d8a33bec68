/*
 * attribute_records.h - the small attribute records of a segment:
 * modelling and texture matrices ('%', '$'), sizes and weights (' ', '+',
 * '=', 0x0E), one-byte enumerations ('#', '*', 'P', 'h', 'p'), named or
 * numbered patterns and symbols ('@', '-', 0x0D), callback names (0x07),
 * conditions ('?'), user options as text ('U') and as UTF-16 text (0x16),
 * indexed user values ('n') and one user value ('v').
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* Units of TK_Size. */
enum TK_Size_Units {
    TKO_Generic_Size_Object = 0,    // "oru"
    TKO_Generic_Size_Screen = 1,    // "sru"
    TKO_Generic_Size_Window = 2,    // "wru"
    TKO_Generic_Size_Points = 3,    // "points"
    TKO_Generic_Size_Pixels = 4,    // "pixels"
    TKO_Generic_Size_Percent = 5,   // "%"
    TKO_Generic_Size_Unspecified = 6, // a plain value
    TKO_Generic_Size_World = 7      // "wsu"
};

/* '%' Modelling_Matrix and '$' Texture_Matrix: 16 floats, row by row; the
 * stream carries the first three columns, the fourth is (0, 0, 0, 1). */
class TOLVAR_EXPORT TK_Matrix : public BBaseOpcodeHandler {
public:
    explicit TK_Matrix(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetMatrix(float const *sixteen);
    float const *GetMatrix() const { return m_matrix; }

protected:
    float m_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

/* ' ' Text_Spacing, '+' Marker_Size, '=' Line_Weight, 0x0E Edge_Weight: a
 * float and its units; a plain value (units 6) travels alone, any other
 * as its negation followed by the units byte. */
class TOLVAR_EXPORT TK_Size : public BBaseOpcodeHandler {
public:
    explicit TK_Size(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetSize(float value, int units = TKO_Generic_Size_Unspecified)
    {
        m_value = value;
        m_units = static_cast<unsigned char>(units);
    }
    float GetSize() const { return m_value; }
    int GetUnits() const { return m_units; }

protected:
    float m_value = 0.0f;
    unsigned char m_units = TKO_Generic_Size_Unspecified;
};

/* '#' Window_Frame, '*' Text_Alignment, 'P' Face_Pattern, 'h'
 * Handedness, 'p' Window_Pattern: one byte. */
class TOLVAR_EXPORT TK_Enumerated : public BBaseOpcodeHandler {
public:
    explicit TK_Enumerated(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetIndex(int value) { m_value = static_cast<unsigned char>(value); }
    int GetIndex() const { return m_value; }

protected:
    unsigned char m_value = 0;
};

/* 0x40 Marker_Symbol, '-' Line_Pattern, 0x0D Edge_Pattern: a name of up
 * to 255 characters (after the byte 255) or an index (one byte for
 * symbols, 16 bits for patterns, never with the low byte 255). Left out
 * of streams for target versions below 1160. */
class TOLVAR_EXPORT TK_Named : public BBaseOpcodeHandler {
public:
    enum { Max_Name = 255 };

    explicit TK_Named(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    ~TK_Named() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Name freed, length 0, index 0. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Copies the name (null clears it). */
    void SetName(char const *name);
    /* Sizes the name to length characters, terminated. */
    void SetName(int length);
    char const *GetName() const { return m_name; }
    int GetLength() const { return m_length; }
    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }

protected:
    void clear();

    int m_length = 0;
    char *m_name = nullptr;
    int m_index = 0;
};

/* The text of the records that carry one (callback, conditions, user
 * options): a length and an owned, terminated text of length characters. */
class TOLVAR_EXPORT TK_Text_Record : public BBaseOpcodeHandler {
public:
    ~TK_Text_Record() override;
    /* Text freed, length 0. */
    void Reset() override;

    /* Copies the text (null clears it). */
    void SetText(char const *text);
    /* Sizes the text to length characters, zeroed and terminated. */
    void SetText(int length);
    char const *GetText() const { return m_text; }
    int GetLength() const { return m_length; }

protected:
    explicit TK_Text_Record(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    void clear();

    int m_length = 0;
    int m_capacity = 0;
    char *m_text = nullptr;
};

/* 0x07 Callback: a signed 16-bit length (at most 32767) and the name. An
 * empty callback writes nothing. */
class TOLVAR_EXPORT TK_Callback : public TK_Text_Record {
public:
    enum { Max_Length = 32767 };

    TK_Callback() : TK_Text_Record(0x07) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* '?' Conditional: an escaped length and the conditions. Left out of
 * streams for target versions below 1150. */
class TOLVAR_EXPORT TK_Conditions : public TK_Text_Record {
public:
    TK_Conditions() : TK_Text_Record('?') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'U' User_Options: a 16-bit length (0xFFFF and a 32-bit length from
 * 65535 on) and the text; then the records of the attached user-index and
 * unicode-options handlers, which the scene binding attaches before
 * writing (not owned). */
class TOLVAR_EXPORT TK_User_Options : public TK_Text_Record {
public:
    TK_User_Options() : TK_Text_Record('U') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Text freed; each attached handler is Reset and detached. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void AttachIndices(BBaseOpcodeHandler *indices) { m_indices = indices; }
    void AttachUnicodeOptions(BBaseOpcodeHandler *unicode) { m_unicode = unicode; }

protected:
    BBaseOpcodeHandler *m_indices = nullptr;
    BBaseOpcodeHandler *m_unicode = nullptr;
};

/* 0x16 Unicode_Options: user options as UTF-16 text, the length in 16-bit
 * units in the user options' 16/32-bit form. Left out of streams for
 * target versions up to 904; an empty text writes nothing. */
class TOLVAR_EXPORT TK_Unicode_Options : public BBaseOpcodeHandler {
public:
    TK_Unicode_Options() : BBaseOpcodeHandler(0x16) {}
    ~TK_Unicode_Options() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Copies a terminated UTF-16 text (null clears it). */
    void SetOptions(char16_t const *text);
    /* Sizes the text to length units, zeroed and terminated. */
    void SetOptions(int length);
    char16_t const *GetOptions() const { return m_text; }
    int GetLength() const { return m_length; }

protected:
    int m_length = 0;
    int m_capacity = 0;
    char16_t *m_text = nullptr;
};

/* 'n' User_Index: a 32-bit count, the indices and the values. */
class TOLVAR_EXPORT TK_User_Index : public BBaseOpcodeHandler {
public:
    TK_User_Index() : BBaseOpcodeHandler('n') {}
    ~TK_User_Index() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Replaces both arrays by n entries, copied when given; answers false
     * when memory ran out (count is then 0). */
    bool SetIndices(int n, int const *indices = nullptr, int const *values = nullptr);
    int const *GetIndices() const { return m_indices; }
    int const *GetValues() const { return m_values; }
    int GetCount() const { return m_count; }

protected:
    void clear();

    int m_count = 0;
    int *m_indices = nullptr;
    int m_indices_capacity = 0;
    int *m_values = nullptr;
    int m_values_capacity = 0;
};

/* 'v' User_Value: one 32-bit value. */
class TOLVAR_EXPORT TK_User_Value : public BBaseOpcodeHandler {
public:
    TK_User_Value() : BBaseOpcodeHandler('v') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetValue(int value) { m_value = value; }
    int GetValue() const { return m_value; }

protected:
    int m_value = 0;
};
