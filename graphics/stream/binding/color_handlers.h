/*
 * color_handlers.h - the scene-bound handlers of the colour attributes:
 * materials (0x22 Color), one RGB colour ('~'), three values in a colour
 * space (0x0B), colour-map indices (0x08, 0x09, 0x0A), the colour map
 * (0x0C), the writer's group of colour records (HTK_Color_Composite) and
 * the callback attribute (0x07).
 *
 * A colour record names the channels it applies to by the bits of its
 * target mask (TK_Color_Target); Execute turns them into the core's
 * channel words in one common walk and sets each. Read inside a
 * Geometry_Attributes block the colour lands on the geometry of the
 * toolkit's last key, else on the open segment. The conventions of
 * segment_handlers.h hold: Execute after Read, Interpret before Write,
 * Clone in the construction state.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/stream/attribute_records.h"
#include "graphics/stream/color_records.h"
#include "platform/base/export.h"

namespace binding {

/* The core's channel words for a target mask, in the order they are set,
 * for the graphics system's version (see color_handlers.cpp). */
std::vector<char const *> color_channel_words(int mask, int version);

} // namespace binding

/* 0x22 Color: a whole material. */
class TOLVAR_EXPORT HTK_Color : public TK_Color {
public:
    HTK_Color() = default;
    /* TC_Set_Color of "<word>=(<components>)" for each channel word. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Colours are written as HTK_Color_Composite's members: Error. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Color::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The text set for one channel word: "w=(" then the diffuse colour
     * (its name, or "R=.. G=.. B=.."), then "specular=", "mirror=",
     * "transmission=", "emission=" colours, "gloss=", "index=" numbers,
     * "environment=" and "bump=" colours, each followed by ","; the last
     * comma becomes ")". Empty when the record has no component. */
    std::string channel_text(char const *word) const;
};

/* '~' Color_RGB. */
class TOLVAR_EXPORT HTK_Color_RGB : public TK_Color_RGB {
public:
    HTK_Color_RGB() = default;
    /* TC_Set_Color_By_Value(word, "RGB", r, g, b) for each channel word. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Color_RGB::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x0B Color_By_Value. */
class TOLVAR_EXPORT HTK_Color_By_Value : public TK_Color_By_Value {
public:
    HTK_Color_By_Value() = default;
    /* TC_Set_Color_By_Value(word, space, values) for each channel word,
     * the space 0 "rgb", 1 "hls", 2 "hic", 3 "hsv"; any other space is an
     * Error and sets nothing. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Color_By_Value::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x08 Color_By_Index and 0x09 Color_By_Index_16. */
class TOLVAR_EXPORT HTK_Color_By_Index : public TK_Color_By_Index {
public:
    explicit HTK_Color_By_Index(unsigned char opcode) : TK_Color_By_Index(opcode) {}
    /* TC_Set_Color_By_Index(word, index) for each channel word. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Color_By_Index::Interpret;
    /* Keeps the opcode. */
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x0A Color_By_FIndex. */
class TOLVAR_EXPORT HTK_Color_By_FIndex : public TK_Color_By_FIndex {
public:
    HTK_Color_By_FIndex() = default;
    /* TC_Set_Color_By_FIndex(word, index) for each channel word. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Color_By_FIndex::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x0C Color_Map. */
class TOLVAR_EXPORT HTK_Color_Map : public TK_Color_Map {
public:
    HTK_Color_Map() = default;
    /* Format 0: TC_Set_Color_Map_By_Value("rgb", length, values); format
     * 1: TC_Set_Color_Map(text); other formats, and lengths the record
     * cannot hold, are an Error. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The open segment's map: by value, or, where some entries are named
     * colours and the target version is 1345 or later, as the core's text
     * (read whole, whatever "c string length" holds). A map of more than
     * 256 entries, or a text longer than the record carries, cannot be
     * written: Error. The core's error reporting is back as it was
     * afterwards. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Color_Map::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* The writer's group of colour records for one colour attribute. Its
 * members are clones of the toolkit's installed colour handlers, written
 * one after another as a single object; the group itself has no opcode of
 * the format (0xFE) and is never read. */
class TOLVAR_EXPORT HTK_Color_Composite : public BBaseOpcodeHandler {
public:
    HTK_Color_Composite() : BBaseOpcodeHandler(0xFE) {}
    ~HTK_Color_Composite() override = default;

    /* A composite is never read: Error with no message. */
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Splits the colour of what the core has open (TC_Show_Color) into
     * one member per item, of the smallest fitting record (index, RGB or
     * material); key and variant are not consulted. The list grows with
     * the description, so every item is written. An item with a name and
     * no value ("face,") is passed over. The core's "errors" option is
     * back as it was on every path. TK_Normal, or the status of a member's
     * Clone that failed (the members made so far stay). */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using BBaseOpcodeHandler::Interpret;
    /* The splitting step of Interpret on a description the caller gives
     * (a colour text in the form TC_Show_Color writes); members are
     * appended. */
    TK_Status Interpret_Description(BStreamFileToolkit &tk, char const *description);
    /* Writes the members in order, resuming where a full buffer stopped
     * it; the group counts as one object written. */
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Members deleted; stage 0. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    int GetCount() const { return static_cast<int>(m_members.size()); }
    BBaseOpcodeHandler *GetMember(int i) const { return m_members[static_cast<size_t>(i)].get(); }

    /* The target-mask bits of an item name of the core's colour text
     * ("face", "cut edge", "marker" ...), matched as the first entry of
     * the name list that begins with the word; 0 for none. */
    static int item_name_bits(std::string const &word);

private:
    /* A clone of the toolkit's handler for opcode, appended. */
    TK_Status add_member(BStreamFileToolkit &tk, unsigned char opcode, BBaseOpcodeHandler **made);

    std::vector<std::unique_ptr<BBaseOpcodeHandler>> m_members;
};

/* 0x07 Callback. */
class TOLVAR_EXPORT HTK_Callback : public TK_Callback {
public:
    HTK_Callback() = default;
    /* TC_Set_Callback of the text on the open geometry or segment. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* TC_Show_Callback of what is open, whole. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Callback::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};
