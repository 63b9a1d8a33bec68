/*
 * text_image_handlers.h - the scene-bound handlers of text items ('T'
 * Text, 'x' Text_With_Encoding) with their regions and per-character
 * attributes, and of raster images ('i' Image).
 *
 * They keep the contract of segment_handlers.h. Text of "unicode32" is
 * handed to the core as UTF-16, characters above U+FFFF as surrogate
 * pairs. The image handler chooses how the record compresses the pixels
 * it is filled with: JPEG for true-colour images above 64 pixels each way
 * (unless the toolkit's JPEG quality is 0), run lengths for "mapped 8".
 */
#pragma once

#include <cstdint>
#include <string>

#include "graphics/stream/image_records.h"
#include "graphics/stream/text_records.h"
#include "platform/base/export.h"

/* 'T' Text and 'x' Text_With_Encoding. */
class TOLVAR_EXPORT HTK_Text : public TK_Text {
public:
    explicit HTK_Text(unsigned char opcode = 'T') : TK_Text(opcode) {}
    /* Inserts the text, then its region (graphics system above 949) and
     * character attributes (above 1249). An opcode other than the two, or
     * an encoding index above 6, is an Error and inserts nothing. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* A region option the core shows but the record cannot carry is the
     * Error "unknown text region option"; the text item is closed again on
     * that path as on every other. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Text::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The core's region option text of region options bits (no trailing
     * comma; alignment=center wins over alignment=top). */
    static std::string region_text(int region_options);
    /* The region bits of a region option text; false for an item that is
     * none of the five. */
    static bool parse_region(char const *text, int *region_options);
    /* The single-item option texts of one character's attributes, in the
     * order they are set. */
    static void character_items(TK_Character_Attribute const &a, std::string *items, int *count);

protected:
    /* The open text item's region: count, points (room for four) and the
     * option text (TC_Show_Text_Region); a seam for texts this core does
     * not show. */
    virtual std::string show_region(int32_t *count, float *points);
};

/* 'i' Image. */
class TOLVAR_EXPORT HTK_Image : public TK_Image {
public:
    HTK_Image() = default;
    /* Inserts the image with an option text of the format word, ",name="
     * and, from graphics system version 1050, the explicit size and
     * ",local". The pixels of a referenced image are the reader's shared
     * placeholder: each copy the scene gets after the first is charged to
     * the read's expansion account (its error ends the read). */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Errors: "can't parse size units", "unrecognized image option", an
     * unknown format (no message), "Failed to allocate memory in
     * TK_Image::Interpret". */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Image::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The core's option text for the record's fields. */
    std::string option_text(int tolvar_version) const;
    /* Reads the items after the format word of a format text into the
     * record's name, explicit size and options; answers the message of a
     * failure, or null. */
    char const *parse_items(char const *items);
};
