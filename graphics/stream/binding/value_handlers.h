/*
 * value_handlers.h - the scene-bound handlers of the attributes that carry
 * one value each: sizes with units (HTK_Size), choices from fixed lists
 * (HTK_Enumerated), patterns and symbols by list index or by name
 * (HTK_Named), conditions, user options as narrow and as 16-bit text,
 * indexed user values and the one user value.
 *
 * They keep the contract of segment_handlers.h. Sizes, user options,
 * unicode options, user indices and the user value read inside a
 * Geometry_Attributes block apply to the geometry of the toolkit's last
 * key; enumerations, named patterns and conditions always apply to the
 * open segment.
 */
#pragma once

#include <cstdint>
#include <string>

#include "graphics/stream/attribute_records.h"
#include "platform/base/export.h"

/* The fixed lists the records index (the index is what a record stores). */
namespace tk_lists {
inline constexpr int kUnitCount = 8;           // TK_Size_Units; 6 has an empty name
inline constexpr int kLinePatternCount = 10;
inline constexpr int kFillPatternCount = 19;   // face and window patterns
inline constexpr int kMarkerSymbolCount = 49;
inline constexpr int kAlignmentCount = 12;
inline constexpr int kJustificationCount = 4;  // 0 has no name

extern char const *const kUnits[kUnitCount];
extern char const *const kLinePatterns[kLinePatternCount];
extern char const *const kFillPatterns[kFillPatternCount];
extern char const *const kMarkerSymbols[kMarkerSymbolCount];
extern char const *const kAlignments[kAlignmentCount];
extern char const *const kJustifications[kJustificationCount];
} // namespace tk_lists

/* 0x0E Edge_Weight, ' ' Text_Spacing, '+' Marker_Size, '=' Line_Weight. */
class TOLVAR_EXPORT HTK_Size : public TK_Size {
public:
    explicit HTK_Size(unsigned char opcode) : TK_Size(opcode) {}
    /* Units 6: the plain setter with the value; other units: the variable
     * setter with the value, a blank and the unit's name. Text spacing
     * always takes the plain value. Another opcode: Error. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The plain query; a negative answer (not for text spacing) is a size
     * with units, read from the variable query: a number, blanks and one
     * of the unit names, else the Error "can't parse size units". A value
     * not above 0 is stored as 0 with units 6. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Size::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* '#' Window_Frame, '*' Text_Alignment, '@' Marker_Symbol, 'P'
 * Face_Pattern, 'h' Handedness, 'p' Window_Pattern. */
class TOLVAR_EXPORT HTK_Enumerated : public TK_Enumerated {
public:
    explicit HTK_Enumerated(unsigned char opcode) : TK_Enumerated(opcode) {}
    /* Sets the list entry of the value. A text alignment sets the
     * alignment of the low nibble (when below 12) and then, for a value
     * above 15, the justification of the high nibble. A window pattern of
     * index 10 or more is set as "solid" on a graphics system below
     * version 850. An index outside its list, or another opcode: Error
     * (what was set before stays). */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The open segment's answer looked up in its list; an answer not in
     * the list leaves the value as it was. A text alignment is the first
     * alignment the answer begins with (9 for another text beginning with
     * '.', else 15) and the justification after it in the high nibble. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Enumerated::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x0D Edge_Pattern, '-' Line_Pattern, '@' Marker_Symbol. */
class TOLVAR_EXPORT HTK_Named : public TK_Named {
public:
    explicit HTK_Named(unsigned char opcode) : TK_Named(opcode) {}
    /* The name when the record has one; else a pattern built from the
     * index (start cap, line pattern of the low byte, end cap) or the
     * marker symbol of the index. A cap code above 2 sets the pattern
     * without that cap and answers Error; an index outside its list sets
     * nothing and answers Error. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* A marker symbol of the list, or a pattern of the ten line patterns
     * (or their aliases) with its caps, becomes the index; anything else
     * is stored whole as the name. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Named::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The pattern text of an index: start cap "(" or "[", the line
     * pattern of the low byte, end cap ")" or "|". Answers false for a
     * cap code above 2 (the pattern is still made, without that cap) and
     * for a low byte outside the list (*out empty). */
    static bool pattern_text(int index, std::string *out);
    /* The index of a pattern text with its caps; -1 when the middle is
     * none of the line patterns or aliases. */
    static int pattern_index(std::string const &text);
};

/* '?' Conditional. */
class TOLVAR_EXPORT HTK_Conditions : public TK_Conditions {
public:
    HTK_Conditions() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Conditions::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'U' User_Options. */
class TOLVAR_EXPORT HTK_User_Options : public TK_User_Options {
public:
    HTK_User_Options() = default;
    /* Sets the text on the open segment or item. Every option of it
     * (kUserOptionCharge bytes each) and the text are charged to the
     * read's expansion account first: past its allowance the record fails
     * with the account's message and sets nothing. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* What one option costs the scene beyond its text: its list item and
     * its share of the keyword table's row. */
    static constexpr uint64_t kUserOptionCharge = 64;
    /* The open item's user options, whole whatever their length: the
     * core's "C string length" is raised for the reading and restored on
     * every path. The toolkit's Unicode_Options handler is attached when
     * the item has unicode options, its User_Index handler when it has
     * user indices; their records follow this one. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_User_Options::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x16 Unicode_Options. */
class TOLVAR_EXPORT HTK_Unicode_Options : public TK_Unicode_Options {
public:
    HTK_Unicode_Options() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The open item's unicode options up to their terminating 0; empty
     * when it has none. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Unicode_Options::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'n' User_Index. */
class TOLVAR_EXPORT HTK_User_Index : public TK_User_Index {
public:
    HTK_User_Index() = default;
    /* One TC_Set_User_Index per pair, in order. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* All user indices of the open item; the record carries the low 32
     * bits of each value. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_User_Index::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'v' User_Value. */
class TOLVAR_EXPORT HTK_User_Value : public TK_User_Value {
public:
    HTK_User_Value() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The low 32 bits of the open item's user value. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_User_Value::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};
