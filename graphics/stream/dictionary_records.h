/*
 * dictionary_records.h - the Dictionary record 'D', which ends a stream
 * with the table of tagged objects (file index, offsets and lengths of up
 * to 8 variants of each record, optional bounds) and the pause table, and
 * the Dictionary_Locater record '_'.
 *
 * A file written with write flag 0x400 ends with the dictionary's offset
 * (32-bit) and the Termination byte, so that a reader can seek straight to
 * the dictionary and from there to any tagged object.
 */
#pragma once

#include <cstdint>

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* 'D' Dictionary. Formats: 0 offsets only; 1 with lengths, flags, bounds
 * and the first pause; 2 with the pause table instead; 3 as 2 with the
 * entries in a compressed run. */
class TOLVAR_EXPORT TK_Dictionary : public BBaseOpcodeHandler {
public:
    TK_Dictionary() : BBaseOpcodeHandler('D') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using BBaseOpcodeHandler::Interpret;
    void Reset() override;

    /* The format of the record last written or read. */
    int GetFormat() const { return m_format; }

protected:
    TK_Status write_entries(BStreamFileToolkit &tk);
    TK_Status read_entries(BStreamFileToolkit &tk);

    unsigned char m_format = 0;
    int m_cursor = 0;       // translator entry being written or read
    int m_count = 0;        // entries in the record
    int m_done = 0;         // entries read so far
    unsigned char m_mask = 0;
    int m_substage = 0;     // part of the current entry
    int m_variant = 0;      // variant of the current entry
    int m_index = 0;        // index of the entry being read
    int m_pair[2] = {0, 0}; // offset and length being read
    unsigned char m_flags = 0;
    float m_bounds[6] = {};
    unsigned short m_pause_count = 0;
    bool m_file_size_known = false; // size of the file being read, if open
    uint32_t m_file_size = 0;
};

/* '_' Dictionary_Locater: the size and offset of the dictionary. */
class TOLVAR_EXPORT TK_Dictionary_Locater : public BBaseOpcodeHandler {
public:
    TK_Dictionary_Locater() : BBaseOpcodeHandler('_') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using BBaseOpcodeHandler::Interpret;

    void SetSize(int size) { m_size = size; }
    int GetSize() const { return m_size; }
    void SetOffset(int offset) { m_offset = offset; }
    int GetOffset() const { return m_offset; }

protected:
    int m_size = 0;
    int m_offset = 0;
};
