/*
 * definition_handlers.h - the scene-bound handlers of named definitions:
 * textures ('t'), glyphs ('j') and line styles ('J'), and the writer's
 * three groups that gather every definition of one kind a segment holds
 * (opcode 0xFE, never read).
 *
 * A texture travels as option values; Execute turns them into the core's
 * texture option text and Interpret parses the core's text back. A
 * texture whose transform names a segment has that segment's tree written
 * ahead of it. Glyphs and line styles travel as they are defined. The
 * conventions of segment_handlers.h hold.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/stream/resource_records.h"
#include "platform/base/export.h"

class HTK_Segment_Walker;

/* 't' Texture. */
class TOLVAR_EXPORT HTK_Texture : public TK_Texture {
public:
    HTK_Texture() = default;
    ~HTK_Texture() override;
    /* Defines the texture from the record's values: globally when the
     * stream's open segment is "?Include Library/texture images", else
     * locally on the open segment. A value outside its table is an Error
     * naming it, and nothing is defined. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Fills the record from the texture name: key 0 the open segment's
     * own definition, any other key the global one. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *name) override;
    using TK_Texture::Interpret;
    /* Writes the transform segment's tree (when it is not in the stream
     * yet) and its tag ahead of the record. */
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The core's option text Execute defines for the record, for the
     * graphics system's version and the stream's version; false with
     * *message set for a value outside its table. */
    bool definition_text(int tolvar_version, int stream_version, std::string *text,
                         char const **message) const;
    /* Fills the record's option values from a core texture option text
     * (after clearing them); false with *message set for an item it does
     * not know. */
    bool parse(char const *definition, char const **message);

private:
    int m_write_stage = 0;
    HTK_Segment_Walker *m_walker = nullptr;
    ID_Key m_transform_key = -1;
};

/* 'j' Glyph Definition. */
class TOLVAR_EXPORT HTK_Glyph_Definition : public TK_Glyph_Definition {
public:
    HTK_Glyph_Definition() = default;
    /* TC_Define_Glyph on the open segment. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The open segment's glyph of that name. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *name) override;
    using TK_Glyph_Definition::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'J' Line_Style. */
class TOLVAR_EXPORT HTK_Line_Style : public TK_Line_Style {
public:
    HTK_Line_Style() = default;
    /* TC_Define_Line_Style on the open segment. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The open segment's line style of that name. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *name) override;
    using TK_Line_Style::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* The writer's group of every definition of one kind on the open segment:
 * Interpret clones the toolkit's handler of the member opcode once per
 * definition found and fills it; Write writes the members in order and
 * counts the group as one object. A group is never read. */
class TOLVAR_EXPORT HTK_Definition_Group : public BBaseOpcodeHandler {
public:
    ~HTK_Definition_Group() override;
    HTK_Definition_Group(HTK_Definition_Group const &) = delete;
    HTK_Definition_Group &operator=(HTK_Definition_Group const &) = delete;

    /* Groups are made by the writer only: Error. */
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Gathers the open segment's definitions. A member that fails ends
     * the gathering with its status; the search is ended on every path. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using BBaseOpcodeHandler::Interpret;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Deletes the members. */
    void Reset() override;

    int GetCount() const { return static_cast<int>(m_members.size()); }
    BBaseOpcodeHandler *GetMember(int i) const { return m_members[static_cast<size_t>(i)]; }

protected:
    /* kind: 't', 'j' or 'J', the opcode of the members. */
    explicit HTK_Definition_Group(unsigned char kind) : BBaseOpcodeHandler(0xFE), m_kind(kind) {}

    unsigned char m_kind;
    std::vector<BBaseOpcodeHandler *> m_members; // owned
};

class TOLVAR_EXPORT HTK_Texture_Definitions : public HTK_Definition_Group {
public:
    HTK_Texture_Definitions() : HTK_Definition_Group('t') {}
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

class TOLVAR_EXPORT HTK_Glyph_Definitions : public HTK_Definition_Group {
public:
    HTK_Glyph_Definitions() : HTK_Definition_Group('j') {}
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

class TOLVAR_EXPORT HTK_Line_Styles : public HTK_Definition_Group {
public:
    HTK_Line_Styles() : HTK_Definition_Group('J') {}
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};
