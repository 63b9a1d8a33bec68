/*
 * lod_record.cpp - the level-of-detail record.
 *
 * Layout: the opcode; for each level holding handlers, in ascending order,
 * the level byte, the level's records and a Termination byte; finally
 * 0xFF. A LOD record inside a level is read by a clone of the toolkit's
 * LOD handler one level deeper; deeper than Max_Depth is refused, so a
 * hostile stream cannot recurse without bound. A level holds at most
 * Max_Level_Objects objects, and every object is charged to the toolkit's
 * expansion account before it is made.
 */
#include "graphics/stream/lod_record.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/stream/record_messages.h"
#include "graphics/stream/stream_toolkit.h"
#include "graphics/stream/structure_records.h"

namespace {

constexpr int kLodVersion = 906; // written only for target versions above
// This value cannot collide with a level number, because AddObject refuses levels above 254 and
// Read tests for it before treating the byte as a level.
constexpr unsigned char kEndOfLevels = 0xFF;

} // namespace

TK_LOD::~TK_LOD()
{
    clean_up();
}

// Frees the stored handlers, the lists and the handlers of a half-read level, then returns the
// pointers and counts to their empty state. That makes a second call harmless, as when Reset is
// followed by the destructor. m_depth is not touched, so a nested record keeps its depth across a
// Reset.
void TK_LOD::clean_up()
{
    for (int level = 0; level < m_levels_allocated; ++level) {
        for (int i = 0; i < m_num_primitives[level]; ++i)
            delete m_primitives[level][i];
        delete[] m_primitives[level];
    }
    delete[] m_primitives;
    delete[] m_num_primitives;
    m_primitives = nullptr;
    m_num_primitives = nullptr;
    for (BBaseOpcodeHandler *h : m_temporary)
        delete h;
    m_temporary.clear();
    m_temporary.shrink_to_fit();
    // The handler being read is also in m_temporary and was deleted with it, so this pointer is
    // only dropped.
    m_reading = nullptr;
    m_highest_level = 0;
    m_levels_allocated = 0;
    m_substage = 0;
    m_current_level = 0;
}

void TK_LOD::Reset()
{
    clean_up();
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_LOD::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_LOD>(tk, handler, "TK_LOD");
}

bool TK_LOD::grow_levels(int level)
{
    if (level < m_levels_allocated)
        return true;
    int wanted = m_levels_allocated;
    // Capacity rises in whole steps: from an empty record, level 23 gives 10, 20, then 30 entries,
    // and level 254 gives 260.
    while (wanted <= level)
        wanted += Level_Step;
    // The trailing parentheses zero both arrays, so a new level starts with count 0 and a null
    // list, which the loops and delete[] elsewhere rely on. The old arrays are not touched until
    // both allocations have succeeded, so a failure leaves the record intact.
    auto *counts = new (std::nothrow) int[static_cast<size_t>(wanted)]();
    auto *lists = new (std::nothrow) BBaseOpcodeHandler **[static_cast<size_t>(wanted)]();
    if (counts == nullptr || lists == nullptr) {
        delete[] counts;
        delete[] lists;
        return false;
    }
    // Only the list pointers move across; the handlers and per-level lists are not copied, so just
    // the two outer arrays are deleted below.
    for (int i = 0; i < m_levels_allocated; ++i) {
        counts[i] = m_num_primitives[i];
        lists[i] = m_primitives[i];
    }
    delete[] m_num_primitives;
    delete[] m_primitives;
    m_num_primitives = counts;
    m_primitives = lists;
    m_levels_allocated = wanted;
    return true;
}

bool TK_LOD::AddObject(int level, BBaseOpcodeHandler *handler)
{
    if (level < 0 || level > Max_Level || handler == nullptr || !grow_levels(level)) {
        // Ownership passes to this method even on failure, so a caller must not use or delete the
        // handler after a false answer.
        delete handler;
        return false;
    }
    int n = m_num_primitives[level];
    auto *list = new (std::nothrow) BBaseOpcodeHandler *[static_cast<size_t>(n) + 1];
    if (list == nullptr) {
        delete handler;
        return false;
    }
    for (int i = 0; i < n; ++i)
        list[i] = m_primitives[level][i];
    list[n] = handler;
    // The list is replaced on each addition, so a pointer obtained earlier from GetLevelObjects
    // for this level is no longer valid.
    delete[] m_primitives[level];
    m_primitives[level] = list;
    m_num_primitives[level] = n + 1;
    if (level > m_highest_level)
        m_highest_level = level;
    return true;
}

int TK_LOD::GetLevelCount(int level) const
{
    return level >= 0 && level < m_levels_allocated ? m_num_primitives[level] : 0;
}

BBaseOpcodeHandler *const *TK_LOD::GetLevelObjects(int level) const
{
    return level >= 0 && level < m_levels_allocated ? m_primitives[level] : nullptr;
}

TK_Status TK_LOD::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        bool any = false;
        for (int level = 0; level < m_levels_allocated && !any; ++level)
            any = m_num_primitives[level] != 0;
        // With no objects, or for a target version of 906 or lower, the record leaves no bytes at
        // all, not even an opcode, and still reports success.
        if (!any || tk.GetTargetVersion() <= kLodVersion)
            return TK_Normal;
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        m_current_level = 0;
        m_progress = 0;
        m_substage = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 1:
        // m_progress: 0 before the level byte, then 1 + the index of the
        // next handler; m_substage 1 once the handlers are all written.
        for (; m_current_level <= m_highest_level; ++m_current_level) {
            int const level = m_current_level;
            // Empty levels are skipped entirely. With objects only in levels 0 and 2 the stream is
            // the opcode, 0, the records, 0x00, 2, the records, 0x00, 0xFF.
            if (level >= m_levels_allocated || m_num_primitives[level] == 0)
                continue;
            if (m_progress == 0) {
                if ((status = PutData(tk, static_cast<unsigned char>(level))) != TK_Normal)
                    return status;
                m_progress = 1;
            }
            while (m_progress - 1 < m_num_primitives[level]) {
                if ((status = m_primitives[level][m_progress - 1]->Write(tk)) != TK_Normal)
                    return status;
                ++m_progress;
            }
            // If this byte cannot be written yet, m_progress already stands past the last handler,
            // so the next call skips the level byte and the handlers and comes straight back here.
            TK_Termination end(0x00);
            if ((status = end.Write(tk)) != TK_Normal)
                return status;
            m_progress = 0;
        }
        ++m_stage;
        [[fallthrough]];
    case 2:
        if ((status = PutData(tk, kEndOfLevels)) != TK_Normal)
            return status;
        // Stage 0 lets the same object be written again without a Reset.
        m_stage = 0;
        m_progress = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kLodUnrecognizedCase);
    }
}

// Alternates between stage 0, which expects a level byte or the end mark, and stage 1, which
// collects that level's records. Progress is held in members, so after an early return the next
// call picks up at the same stage and substage.
TK_Status TK_LOD::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    for (;;) {
        switch (m_stage) {
        case 0: {
            unsigned char level = 0;
            if ((status = GetData(tk, level)) != TK_Normal)
                return status;
            if (level == kEndOfLevels)
                return TK_Normal;
            if (!grow_levels(level))
                return tk.Error(tk_msg::kLodMemory);
            if (level > m_highest_level)
                m_highest_level = level;
            m_current_level = level;
            m_substage = 0;
            ++m_stage;
            break;
        }
        case 1:
            switch (m_substage) {
            case 0: {
                unsigned char opcode = 0;
                if ((status = GetData(tk, opcode)) != TK_Normal)
                    return status;
                if (opcode == 0x00) {
                    // The break leaves only the inner switch; the outer loop then comes round
                    // again and enters substage 2.
                    m_substage = 2;
                    break;
                }
                // The object cap and the expansion charge are both checked before the clone is
                // made, so a refused object costs no handler memory.
                if (m_temporary.size() >= static_cast<size_t>(Max_Level_Objects))
                    return tk.Error(tk_msg::kLodTooManyObjects);
                if ((status = tk.ChargeExpansion(Object_Charge)) != TK_Normal)
                    return status;
                BBaseOpcodeHandler *source = Opcode_Handler(tk, opcode);
                BBaseOpcodeHandler *clone = nullptr;
                if (source == nullptr || source->Clone(tk, &clone) != TK_Normal || clone == nullptr)
                    return tk.Error(tk_msg::kLodCloneFailed);
                if (auto *nested = dynamic_cast<TK_LOD *>(clone)) {
                    // The depth has to be set before the clone reads anything, since its own Read
                    // derives the depth of the next level from it. A top-level record has depth 1,
                    // so depth 16 is accepted and 17 is refused.
                    nested->m_depth = m_depth + 1;
                    if (nested->m_depth > Max_Depth) {
                        // The clone is not in m_temporary yet, so clean_up would not find it and
                        // it must be deleted here.
                        delete clone;
                        return tk.Error(tk_msg::kLodTooDeep);
                    }
                }
                // Storing the clone before reading it gives it an owner: if its Read stops early
                // or fails, clean_up can still free it.
                m_temporary.push_back(clone);
                m_reading = clone;
                m_substage = 1;
            }
                [[fallthrough]];
            case 1:
                if ((status = m_reading->Read(tk)) != TK_Normal)
                    return status;
                m_reading = nullptr;
                m_substage = 0;
                break;
            case 2: {
                // The level is complete: its handlers replace any it held.
                int const level = m_current_level;
                int const n = static_cast<int>(m_temporary.size());
                // Allocated before anything changes hands, so on failure the new handlers remain
                // in m_temporary and the level keeps its old list.
                auto *list = new (std::nothrow) BBaseOpcodeHandler *[static_cast<size_t>(n) + 1];
                if (list == nullptr)
                    return tk.Error(tk_msg::kLodMemory);
                for (int i = 0; i < n; ++i)
                    list[i] = m_temporary[static_cast<size_t>(i)];
                // The handlers now belong to list, so the vector forgets them without deleting
                // them. The handlers deleted next are those the level held before, which happens
                // when a stream names the same level twice: the later group wins.
                m_temporary.clear();
                for (int i = 0; i < m_num_primitives[level]; ++i)
                    delete m_primitives[level][i];
                delete[] m_primitives[level];
                m_primitives[level] = list;
                m_num_primitives[level] = n;
                m_substage = 0;
                m_stage = 0;
                break;
            }
            default:
                return tk.Error(tk_msg::kLodBadSubstage);
            }
            break;
        default:
            return tk.Error(tk_msg::kLodBadStage);
        }
    }
}
