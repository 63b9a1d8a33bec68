/*
 * lod_record.h - the 0x19 LOD record: the simplified levels of detail of a
 * piece of geometry, each level a list of complete records (normally
 * shells) read and written by handlers of their own opcodes, cloned from
 * the toolkit's opcode table.
 *
 * The plain toolkit leaves 0x19 unbound; a toolkit that wants levels of
 * detail binds a TK_LOD (or a handler derived from it) there. The records
 * of a level are read, not executed: the derived handler decides what to
 * do with them.
 */
#pragma once

#include <vector>

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT TK_LOD : public BBaseOpcodeHandler {
public:
    /* Levels run from 0 to 254; 255 ends the record. */
    enum { Max_Level = 254, Level_Step = 10 };
    /* Deepest nesting of LOD records inside LOD records a stream may hold. */
    enum { Max_Depth = 16 };
    /* Most objects one level read from a stream may hold; a level is
     * normally a few shells. An object takes a few bytes of stream and a
     * whole handler in memory; past the cap the read fails with "level of
     * detail holds too many objects". Every object read, at any depth, is
     * also charged Object_Charge bytes (more than the largest handler, a
     * shell, takes) to the toolkit's expansion account, which bounds a
     * record's levels and nested records taken together. */
    enum { Max_Level_Objects = 1 << 14, Object_Charge = 2048 };

    TK_LOD() : BBaseOpcodeHandler(0x19) {}
    ~TK_LOD() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Deletes every stored and pending handler and frees the levels. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Takes handler (owned from then on) to the end of a level's list.
     * Answers false for a level outside 0 to 254 or when memory ran out
     * (the handler is then deleted). */
    bool AddObject(int level, BBaseOpcodeHandler *handler);
    int GetLevelCount(int level) const;
    BBaseOpcodeHandler *const *GetLevelObjects(int level) const;
    /* The highest level in use and the number of levels allocated. */
    int GetHighestLevel() const { return m_highest_level; }
    int GetLevelsAllocated() const { return m_levels_allocated; }

protected:
    /* Grows the level arrays in steps of Level_Step until level fits. */
    bool grow_levels(int level);
    void clean_up();

    int *m_num_primitives = nullptr;
    BBaseOpcodeHandler ***m_primitives = nullptr;
    int m_highest_level = 0;
    int m_levels_allocated = 0;
    int m_substage = 0;
    int m_current_level = 0;
    std::vector<BBaseOpcodeHandler *> m_temporary; // handlers of the level being read
    BBaseOpcodeHandler *m_reading = nullptr;       // the one being read (in m_temporary)
    int m_depth = 1;                               // 1 for a top-level record
};
