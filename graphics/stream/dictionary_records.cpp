/*
 * dictionary_records.cpp - writing and reading the Dictionary and
 * Dictionary_Locater records.
 *
 * The dictionary is written from the toolkit's translator in index order
 * and read back into it: the Tag records read earlier in the stream have
 * assigned every index the dictionary names, so an entry naming a negative
 * or unassigned index is damage and is refused. Offsets and lengths are
 * checked against the size of the file being read when one is open.
 */
#include "graphics/stream/dictionary_records.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_messages.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// Dictionary formats by target version.
constexpr int kCompressedFormatVersion = 1155;
// Targets below this version get format 0, whatever format was asked for. The two limits work in
// steps: with format 3 requested, target 1200 keeps 3 unless compression is disabled, target 1100
// drops to 2 and target 700 drops to 0.
constexpr int kFormatVersion = 710;

} // namespace

// Clears the resume state, so that the next record starts at its first entry. m_format is left
// alone, which lets GetFormat still answer for the last record. m_pair and m_bounds need no
// clearing, since they are refilled before each use.
void TK_Dictionary::Reset()
{
    m_pause_count = 0;
    m_cursor = 0;
    m_count = 0;
    m_done = 0;
    m_mask = 0;
    m_substage = 0;
    m_variant = 0;
    m_index = 0;
    m_flags = 0;
    m_file_size_known = false;
    m_file_size = 0;
    BBaseOpcodeHandler::Reset();
}

// Nothing is left to do here: Read has already put the variants, pauses and offset into the
// toolkit as they arrived.
TK_Status TK_Dictionary::Execute(BStreamFileToolkit &)
{
    return TK_Normal;
}

// Nothing is gathered ahead of time, because Write takes the entries, pauses and offset straight
// from the toolkit.
TK_Status TK_Dictionary::Interpret(BStreamFileToolkit &, ID_Key, int)
{
    return TK_Normal;
}

/* ---- writing ----------------------------------------------------------------- */

TK_Status TK_Dictionary::write_entries(BStreamFileToolkit &tk)
{
    // Every position in the table is kept in members (m_cursor, m_substage, m_variant,
    // m_progress). When a put does not finish, its status is returned as it is, and the next call
    // comes back to that same put without repeating earlier ones.
    Internal_Translator &tr = tk.translator();
    TK_Status status = TK_Normal;
    for (; m_cursor < tr.used(); ++m_cursor, m_substage = 0) {
        // Gaps in the table are skipped by the same test that Write uses for its count, so the two
        // must change together or the announced count will not match the entries. The loop step
        // also runs on continue and sets m_substage back to 0.
        if (!tr.assigned(m_cursor))
            continue;
        // This may be null for an entry without extra data. The mask and flags then both come out
        // 0, which is what keeps the later uses of extra from being reached.
        Internal_Translator::Extra const *extra = tr.entry(m_cursor).extra;
        switch (m_substage) {
        case 0:
            if ((status = PutData(tk, m_cursor)) != TK_Normal)
                return status;
            // An offset of 0 means the variant is absent. With offsets set for variants 0 and 2
            // only, the mask is 1 | 4 = 5, and just those two are written below.
            m_mask = 0;
            if (extra != nullptr)
                for (int v = 0; v < Internal_Translator::Variant_Count; ++v)
                    if (extra->variants[v][0] != 0)
                        m_mask |= static_cast<unsigned char>(1u << v);
            m_variant = 0;
            m_progress = 0;
            ++m_substage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_mask)) != TK_Normal)
                return status;
            ++m_substage;
            [[fallthrough]];
        case 2:
            for (; m_variant < Internal_Translator::Variant_Count; ++m_variant, m_progress = 0) {
                if ((m_mask & (1u << m_variant)) == 0)
                    continue;
                // m_progress is 1 once the offset is out. If the length then has to wait, the next
                // call goes straight to the length instead of writing the offset twice.
                if (m_progress == 0) {
                    if ((status = PutData(tk, extra->variants[m_variant][0])) != TK_Normal)
                        return status;
                    m_progress = 1;
                }
                if (m_format != 0 &&
                    (status = PutData(tk, extra->variants[m_variant][1])) != TK_Normal)
                    return status;
            }
            // Only the flags that the dictionary options allow are written: flags 3 with options 2
            // give 2, so bit 0 is off and no bounds follow. The result is held in a member because
            // the next two parts may run in a later call.
            m_flags = extra != nullptr
                          ? static_cast<unsigned char>(extra->flags & tk.GetDictionaryOptions())
                          : 0;
            ++m_substage;
            [[fallthrough]];
        case 3:
            if (m_format != 0 && (status = PutData(tk, m_flags)) != TK_Normal)
                return status;
            ++m_substage;
            [[fallthrough]];
        case 4:
            // Bit 0 of the flags byte just written tells the reader that six bounds values follow,
            // so both sides have to test the same bit.
            if (m_format != 0 && (m_flags & 1) != 0 &&
                (status = PutData(tk, extra->bounds, 6)) != TK_Normal)
                return status;
            break;
        default:
            return error_naming_opcode(tk, tk_msg::kBadStage);
        }
    }
    return TK_Normal;
}

// Each stage falls through to the next, and a put that does not finish returns with m_stage
// unchanged, so the next call repeats only that step. The format chosen in stage 1 decides which
// of the later stages write anything.
TK_Status TK_Dictionary::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    case 1: {
        int format = tk.GetDictionaryFormat();
        // This test has to come before the one on kFormatVersion, which overrides its result for
        // still older targets. Anything outside 0 to 3 ends up as format 0.
        if (format == 3 && (tk.GetTargetVersion() < kCompressedFormatVersion ||
                            tk.GetWriteFlags(TK_Disable_Compression) != 0))
            format = 2;
        if (tk.GetTargetVersion() < kFormatVersion)
            format = 0;
        if (format < 0 || format > 3)
            format = 0;
        m_format = static_cast<unsigned char>(format);
        if ((status = PutData(tk, m_format)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 2:
        if (m_format >= 2) {
            unsigned short count = static_cast<unsigned short>(tk.GetPauseCount());
            if ((status = PutData(tk, count)) != TK_Normal)
                return status;
        }
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(3, m_format >= 2, PutData(tk, tk.GetPauseTable(), tk.GetPauseCount()));
    case 4:
        // The format byte and the pause table stay ahead of the compressed run, since the reader
        // needs the format to know that a run follows. The entry count is already inside the run.
        if (m_format == 3) {
            // Plain bytes still waiting for a block (the tail of a pause
            // table that overflowed it) go out before the run starts.
            if (tk.accumulator().held() > 0)
                return TK_Pending;
            if ((status = tk.start_compression()) != TK_Normal)
                return status;
        }
        ++m_stage;
        [[fallthrough]];
    case 5: {
        Internal_Translator &tr = tk.translator();
        int count = 0;
        for (int i = 0; i < tr.used(); ++i)
            if (tr.assigned(i))
                ++count;
        if ((status = PutData(tk, count)) != TK_Normal)
            return status;
        // The cursor is set here and not in stage 6, because stage 6 is entered again after each
        // interruption and would otherwise start over from the first entry.
        m_cursor = 0;
        m_substage = 0;
        ++m_stage;
    }
        [[fallthrough]];
        TK_STAGE(6, write_entries(tk));
        // The run is closed before the dictionary offset is written, so the offset at the end can
        // be read without decompressing anything.
        TK_STAGE_IF(7, m_format == 3, tk.stop_compression());
    case 8:
        if (m_format == 1) {
            int first = tk.GetFirstPause();
            if ((status = PutData(tk, first)) != TK_Normal)
                return status;
        }
        ++m_stage;
        [[fallthrough]];
    case 9: {
        int offset = tk.GetDictionaryOffset();
        if ((status = PutData(tk, offset)) != TK_Normal)
            return status;
        // A stage of -1 marks the record as complete.
        m_stage = -1;
        break;
    }
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

/* ---- reading ----------------------------------------------------------------- */

TK_Status TK_Dictionary::read_entries(BStreamFileToolkit &tk)
{
    // Reads what write_entries wrote, part by part and in the same order. m_done counts finished
    // entries and m_substage the part reached in the current one, so an interrupted call picks up
    // at the value it lacked.
    Internal_Translator &tr = tk.translator();
    TK_Status status = TK_Normal;
    for (; m_done < m_count; ++m_done, m_substage = 0) {
        switch (m_substage) {
        case 0: {
            int index = 0;
            if ((status = GetData(tk, index)) != TK_Normal)
                return status;
            // The index in the file is relative to the toolkit's base: 5 with a base of 100 means
            // entry 105. The sum is made in 64 bits, so a damaged index near the top of int cannot
            // wrap round to a valid one. The range is tested before the cast and the lookup, which
            // rely on it.
            int64_t absolute = static_cast<int64_t>(index) + tk.m_index_base;
            if (absolute < 0 || absolute >= tr.capacity() ||
                !tr.assigned(static_cast<int>(absolute)))
                return tk.Error(tk_msg::kDictionaryEntry);
            m_index = static_cast<int>(absolute);
            ++m_substage;
        }
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_mask)) != TK_Normal)
                return status;
            m_variant = 0;
            m_progress = 0;
            ++m_substage;
            [[fallthrough]];
        case 2:
            for (; m_variant < Internal_Translator::Variant_Count; ++m_variant, m_progress = 0) {
                if ((m_mask & (1u << m_variant)) == 0)
                    continue;
                if (m_progress == 0) {
                    if ((status = GetData(tk, m_pair[0])) != TK_Normal)
                        return status;
                    // Format 0 carries no lengths, so the length must be 0 here and not the one
                    // left by the previous variant.
                    m_pair[1] = 0;
                    m_progress = 1;
                }
                if (m_format != 0 && (status = GetData(tk, m_pair[1])) != TK_Normal)
                    return status;
                int offset = m_pair[0], length = m_pair[1];
                // The offset is tested first, so the subtraction cannot go below zero, and no sum
                // is formed that could overflow. In a file of 1000 bytes, offset 900 allows a
                // length of 100 but not 101, and offset 1000 is refused. With no known file size,
                // only negative values are refused.
                if (offset < 0 || length < 0 ||
                    (m_file_size_known &&
                     (static_cast<uint32_t>(offset) >= m_file_size ||
                      static_cast<uint32_t>(length) > m_file_size - static_cast<uint32_t>(offset))))
                    return tk.Error(tk_msg::kDictionaryVariant);
                // The entry is assigned, so only the byte limit can refuse.
                if (tr.add_variant(tr.entry(m_index).key, m_variant, offset, length) !=
                    TK_Normal)
                    return tk.Error(tk_msg::kDictionaryTooLarge);
            }
            ++m_substage;
            [[fallthrough]];
        case 3:
            if (m_format != 0) {
                if ((status = GetData(tk, m_flags)) != TK_Normal)
                    return status;
                if (m_flags != 0) {
                    Internal_Translator::Extra *extra = tr.extra_of(m_index);
                    if (extra == nullptr)
                        return tk.Error(tk_msg::kDictionaryTooLarge);
                    extra->flags = m_flags;
                }
            } else {
                m_flags = 0;
            }
            ++m_substage;
            [[fallthrough]];
        case 4:
            if (m_format != 0 && (m_flags & 1) != 0) {
                // The six values arrive in m_bounds first, so the translator's entry changes only
                // once all of them are there. The extra block is looked up again afterwards, since
                // no pointer to it is kept between calls.
                if ((status = GetData(tk, m_bounds, 6)) != TK_Normal)
                    return status;
                Internal_Translator::Extra *extra = tr.extra_of(m_index);
                if (extra == nullptr)
                    return tk.Error(tk_msg::kDictionaryTooLarge);
                std::memcpy(extra->bounds, m_bounds, sizeof m_bounds);
            }
            break;
        default:
            return error_naming_opcode(tk, tk_msg::kBadStage);
        }
    }
    return TK_Normal;
}

// Follows Write's order, but the opcode is not read here, so the stages up to the entries are
// numbered one lower than in Write. Values go into the toolkit as they are read, so a record
// refused halfway leaves its earlier entries there.
TK_Status TK_Dictionary::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
        if ((status = GetData(tk, m_format)) != TK_Normal)
            return status;
        if (m_format > 3)
            return tk.Error(tk_msg::kDictionaryFormat);
        // Entries are checked against the file being read, when there is one.
        m_file_size_known = false;
        // The size is asked for once and kept for the calls that resume. If it cannot be had, the
        // record is still read, with weaker checks on its entries.
        if (tk.m_fp != nullptr && tk.GetFileSize(m_file_size) == TK_Normal)
            m_file_size_known = true;
        ++m_stage;
        [[fallthrough]];
    case 1:
        if (m_format >= 2) {
            if ((status = GetData(tk, m_pause_count)) != TK_Normal)
                return status;
            // The old table is dropped only when the new count has arrived, and in this stage
            // rather than the next, which may be entered several times and would lose the offsets
            // already recorded.
            tk.ClearPauses();
        }
        // In Read, m_cursor counts pause offsets; the entries are counted by m_done.
        m_cursor = 0;
        ++m_stage;
        [[fallthrough]];
    case 2:
        // One offset at a time: the table grows with the offsets that are
        // really there, not with the count announced.
        if (m_format >= 2) {
            for (; m_cursor < m_pause_count; ++m_cursor) {
                int offset = 0;
                if ((status = GetData(tk, offset)) != TK_Normal)
                    return status;
                tk.RecordPause(offset);
            }
        }
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(3, m_format == 3, tk.start_decompression());
    case 4:
        if ((status = GetData(tk, m_count)) != TK_Normal)
            return status;
        // A count of 0 is valid and makes read_entries return at once.
        if (m_count < 0)
            return tk.Error(tk_msg::kDictionaryCount);
        m_done = 0;
        m_substage = 0;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE(5, read_entries(tk));
    case 6:
        if (m_format == 1) {
            int first = 0;
            if ((status = GetData(tk, first)) != TK_Normal)
                return status;
            tk.SetFirstPause(first);
        }
        ++m_stage;
        [[fallthrough]];
    case 7: {
        int offset = 0;
        if ((status = GetData(tk, offset)) != TK_Normal)
            return status;
        tk.SetDictionaryOffset(offset);
        m_stage = -1;
        break;
    }
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

/* ---- locater ------------------------------------------------------------------ */

TK_Status TK_Dictionary_Locater::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    // Each field has a stage of its own, size at 1 and offset at 2, so both labels lead to the
    // same call. Its last argument is the stage of the first field, which is 0 in Read, where no
    // opcode comes first.
    case 1:
    case 2: {
        int const *fields[] = {&m_size, &m_offset};
        if ((status = PutStagedData(tk, fields, 2, 1)) != TK_Normal)
            return status;
        m_stage = -1;
        break;
    }
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

// Fills only the members; the toolkit learns the values when Execute runs. The fields must be
// listed in the order Write uses.
TK_Status TK_Dictionary_Locater::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
    case 1: {
        int *fields[] = {&m_size, &m_offset};
        if ((status = GetStagedData(tk, fields, 2, 0)) != TK_Normal)
            return status;
        m_stage = -1;
        break;
    }
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

TK_Status TK_Dictionary_Locater::Execute(BStreamFileToolkit &tk)
{
    tk.SetDictionarySize(m_size);
    tk.SetDictionaryOffset(m_offset);
    return TK_Normal;
}

// Loads the toolkit's values into the members that Write sends. Without this call, Write sends
// whatever the setters or an earlier Read left there. The key and variant play no part.
TK_Status TK_Dictionary_Locater::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    m_size = tk.GetDictionarySize();
    m_offset = tk.GetDictionaryOffset();
    return TK_Normal;
}
