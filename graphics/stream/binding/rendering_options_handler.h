/*
 * rendering_options_handler.h - the scene-bound Rendering_Options record
 * ('R'): the record's mask and value words and their fields turned into
 * the option texts TC_Set_Rendering_Options reads (Execute), and the
 * rendering options the core shows for the open segment or geometry
 * parsed back into the record (Interpret).
 *
 * It keeps the contract of segment_handlers.h. Settings that need a newer
 * graphics system than the toolkit reports are left out on Execute.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/stream/rendering_options.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT HTK_Rendering_Options : public TK_Rendering_Options {
public:
    HTK_Rendering_Options() = default;
    /* One TC_Set_Rendering_Options call per setting the record carries,
     * in the record's order, on the open segment or, inside a
     * Geometry_Attributes block, on the last key's geometry. An LOD
     * algorithm or fallback code outside its list stops the record with
     * "unrecognised lod algorithm" or "unexpected fallback method"; what
     * was sent before stays set. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Fills the record from the open item's local rendering options. A
     * text it cannot read answers "interpret parse error", "unknown cut
     * geometry option", "unknown cut geometry level" or "unrecognised
     * transparency option" (the record is then incomplete). */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Rendering_Options::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The option texts Execute sends for a graphics system of version, in
     * order; TK_Error (with the message in *message) where Execute stops,
     * the texts made before it kept. */
    TK_Status option_texts(int version, std::vector<std::string> *texts, char const **message) const;
    /* Fills the record from a rendering-options text as the core shows
     * it; TK_Error with the message in *message for a text it cannot
     * read. */
    TK_Status parse_options(std::string const &text, char const **message);
};
