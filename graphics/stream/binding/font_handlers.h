/*
 * font_handlers.h - the scene-bound text font ('F') and font definition
 * ('f') handlers.
 *
 * HTK_Text_Font sets the text-font attribute one option at a time
 * (TC_Set_Text_Font) and parses the core's text-font text back; HTK_Font
 * defines a font from the stream (TC_Define_Font) and fills the record
 * from a defined font, which the writer puts ahead of the scene so that
 * text fonts naming it apply when the file is read. The conventions of
 * segment_handlers.h hold.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/stream/text_records.h"
#include "graphics/stream/view_records.h"
#include "platform/base/export.h"

/* 'F' Text_Font. */
class TOLVAR_EXPORT HTK_Text_Font : public TK_Text_Font {
public:
    HTK_Text_Font() = default;
    /* One TC_Set_Text_Font per setting the record carries, on the geometry
     * of the last key inside a Geometry_Attributes block. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* TC_Show_Text_Font of what is open, parsed back; "interpret parse
     * error" for an item that fits no setting. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Text_Font::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The option texts Execute sends, in order, for version. */
    std::vector<std::string> option_texts(int version) const;
    /* Fills the record from a text-font text in the core's form (after
     * resetting it); false for an item that fits no setting. */
    bool parse(std::string const &text);
};

/* 'f' Font. */
class TOLVAR_EXPORT HTK_Font : public TK_Font {
public:
    HTK_Font() = default;
    /* TC_Define_Font of the name with "encoding=<name>[, lookup=<text>]"
     * and the data. An encoding beyond the seven names is an Error. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Fills the record from the defined font name (the writer passes each
     * font's name). */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *name) override;
    using TK_Font::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* From a font's options text as the core shows it ("encoding=<name>
     * [, lookup=<text>]"): the index of the longest encoding name the text
     * continues with after "encoding=" (0 for none), and the lookup text
     * after ", lookup=" ("" for none). */
    static void read_options(std::string const &options, int *encoding, std::string *lookup);
    /* The encoding names by index: "iso latin one", "iso latin", "jec",
     * "euc", "16", "unicode", "unicode32". */
    static char const *encoding_name(int index);
};
