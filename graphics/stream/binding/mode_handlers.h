/*
 * mode_handlers.h - the scene-bound handlers of the three mask-and-value
 * attributes: heuristics ('H'), visibility ('V') and selectability ('!').
 *
 * Execute turns a record that was read into option texts for
 * TC_Set_Heuristics, TC_Set_Visibility and TC_Set_Selectability, one call
 * per setting the record carries, for the graphics system's version and
 * (visibility) the file's version; inside a Geometry_Attributes block
 * they apply to the geometry of the toolkit's last key. Interpret parses
 * the core's local setting of what is open back into the record; an item
 * the parser cannot place ends it with "interpret parse error". The
 * conventions of segment_handlers.h hold.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/stream/switch_records.h"
#include "platform/base/export.h"

/* 'H' Heuristics. */
class TOLVAR_EXPORT HTK_Heuristics : public TK_Heuristics {
public:
    HTK_Heuristics() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Heuristics::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The option texts Execute sends, in order, for version. */
    std::vector<std::string> option_texts(int version) const;
    /* Fills the record from a heuristics text in the core's form; false
     * for an item that fits no setting. */
    bool parse(std::string const &text);
};

/* 'V' Visibility. */
class TOLVAR_EXPORT HTK_Visibility : public TK_Visibility {
public:
    HTK_Visibility() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Visibility::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The option texts Execute sends, in order, for the graphics-system
     * version, the file's version and whether the optional rendering
     * package (shadows) is present. */
    std::vector<std::string> option_texts(int version, int file_version, bool shadows) const;
    bool parse(std::string const &text);
};

/* '!' Selectability. */
class TOLVAR_EXPORT HTK_Selectability : public TK_Selectability {
public:
    HTK_Selectability() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Selectability::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    std::vector<std::string> option_texts(int version) const;
    bool parse(std::string const &text);
};
