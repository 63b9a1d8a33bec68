/*
 * switch_records.cpp - heuristics, visibility and selectability records.
 *
 * The heuristics writer puts the culling numbers (pixel threshold and
 * maximum extent) only behind the culling byte, the one place the reader
 * looks for them, so a record with culling named and off reads back in
 * step.
 */
#include "graphics/stream/switch_records.h"

#include "graphics/stream/stream_toolkit.h"

namespace {

// Target version gates for the writers. A target below a heuristics or visibility gate has the
// matching mask or culling bits cleared before anything is put, so the fields those bits announce
// are left out as well. A target below the selectability gate gets no record at all.
constexpr int kHeuristicsExtendedVersion = 705;
constexpr int kHeuristicsCullingVersion = 1201;
constexpr int kHeuristicsWeightsVersion = 1401;
constexpr int kHeuristicsCullExtendedVersion = 1415;
constexpr int kVisibilityHighVersion = 1305;
constexpr int kSelectabilityVersion = 650;

// These bits sit inside the masks they describe: a set bit tells the reader that more mask and
// value bits follow, or that the fields are wider. They are layout switches as well as mask bits,
// so changing one changes the record's length.
constexpr unsigned int kVisibilityMiddle = 0x80;
constexpr unsigned int kVisibilityHigh = 0x800000;
constexpr int kSelectabilityWide = 0x80;

} // namespace

/* ---- TK_Heuristics -------------------------------------------------------------------- */

TK_Status TK_Heuristics::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Heuristics>(tk, handler, "TK_Heuristics");
}

void TK_Heuristics::SetOrderedWeight(int i, float weight)
{
    // An index out of range is ignored without notice. Each accepted weight also sets bit i of the
    // one-byte weights mask, and only weights with their bit set are written; setting weights 0
    // and 2 gives mask 0x05 and two floats.
    if (i < 0 || i >= Weight_Count)
        return;
    m_weights[i] = weight;
    m_weights_mask = static_cast<unsigned char>(m_weights_mask | (1 << i));
}

TK_Status TK_Heuristics::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    int const target = tk.GetTargetVersion();
    // Version limits are applied to local copies, so the handler keeps its full settings and can
    // be written again for a newer target.
    unsigned int mask = m_mask;
    unsigned short culling = m_culling;
    // Without the extended bit, the upper 16 bits of both mask and value stay out of the record.
    // The reader decides from the same bit, so it has to be in the low half, which is read first.
    if (target < kHeuristicsExtendedVersion)
        mask &= ~static_cast<unsigned int>(TKO_Heuristic_Extended);
    if (target < kHeuristicsCullingVersion)
        mask &= ~static_cast<unsigned int>(TKO_Heuristic_Culling);
    if (target < kHeuristicsWeightsVersion)
        mask &= ~static_cast<unsigned int>(TKO_Heuristic_Ordered_Weights |
                                           TKO_Heuristic_Internal_Polyline_Limit);
    if (target < kHeuristicsCullExtendedVersion)
        culling = static_cast<unsigned short>(culling & ~TKO_Heur_Cull_Extended);
    // The limits, the extras field and the culling bytes travel only for heuristics that are both
    // named in the mask and switched on in the value. Read forms the same combination and must
    // test it in the same order, since nothing in the record labels the optional fields.
    unsigned int const active = mask & m_value;
    bool const culling_written = (active & TKO_Heuristic_Culling) != 0;

    begin_pass();
    put_opcode(tk);
    put(tk, static_cast<unsigned short>(mask & 0xFFFF));
    if (mask & TKO_Heuristic_Extended)
        put(tk, static_cast<unsigned short>(mask >> 16));
    // The value goes out without the version limits applied to the mask. A value bit whose mask
    // bit was cleared does no harm, because the reader combines the two before using it.
    put(tk, static_cast<unsigned short>(m_value & 0xFFFF));
    if (mask & TKO_Heuristic_Extended)
        put(tk, static_cast<unsigned short>(m_value >> 16));
    if (active & TKO_Heuristic_Related_Select_Limit)
        put(tk, m_related);
    if (active & TKO_Heuristic_Internal_Shell_Limit)
        put(tk, m_internal_shell);
    // Two heuristics share this one field. It is put once if either is active, and not twice when
    // both are.
    if (active & (TKO_Heuristic_Polygon_Handedness | TKO_Heuristic_Quick_Moves))
        put(tk, m_extras);
    if (culling_written) {
        put(tk, static_cast<unsigned char>(culling & 0xFF));
        if (culling & TKO_Heur_Cull_Extended)
            put(tk, static_cast<unsigned char>(culling >> 8));
        if (culling & TKO_Heur_Cull_Obscuration)
            put(tk, m_pixel_threshold);
        if (culling & TKO_Heur_Cull_Extent)
            put(tk, m_maximum_extent);
    }
    // The weights depend on the mask alone, not on the value bit, and Read applies the same test.
    // Using the active bits on one side only would put every later field out of step.
    if (mask & TKO_Heuristic_Ordered_Weights) {
        put(tk, m_weights_mask);
        for (int i = 0; i < Weight_Count; ++i)
            if (m_weights_mask & (1 << i))
                put(tk, m_weights[i]);
    }
    if (active & TKO_Heuristic_Internal_Polyline_Limit)
        put(tk, m_internal_polyline);
    return end_pass();
}

TK_Status TK_Heuristics::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    int const version = tk.GetVersion();
    begin_pass();
    step([&] {
        unsigned short low = 0;
        TK_Status status = GetData(tk, low);
        m_mask = low;
        return status;
    });
    // The extended bit is known only once the low half is in, so the upper half is read as a
    // separate step and merged in: low 0x1234 and high 0x0002 give 0x00021234.
    if (m_mask & TKO_Heuristic_Extended)
        step([&] {
            unsigned short high = 0;
            TK_Status status = GetData(tk, high);
            m_mask |= static_cast<unsigned int>(high) << 16;
            return status;
        });
    step([&] {
        unsigned short low = 0;
        TK_Status status = GetData(tk, low);
        m_value = low;
        return status;
    });
    if (m_mask & TKO_Heuristic_Extended)
        step([&] {
            unsigned short high = 0;
            TK_Status status = GetData(tk, high);
            m_value |= static_cast<unsigned int>(high) << 16;
            return status;
        });
    // The choice of optional fields needs the complete mask and value. Leaving here keeps a
    // partial pair from selecting the wrong fields.
    if (m_pass != TK_Normal)
        return m_pass;
    unsigned int const active = m_mask & m_value;
    if (active & TKO_Heuristic_Related_Select_Limit)
        get(tk, m_related);
    if (active & TKO_Heuristic_Internal_Shell_Limit)
        get(tk, m_internal_shell);
    if (active & (TKO_Heuristic_Polygon_Handedness | TKO_Heuristic_Quick_Moves))
        get(tk, m_extras);
    // Streams of versions 706 to 1200 may carry the culling byte, and its extension, but not the
    // two numbers; these are read only above 1200, the same boundary at which Write starts to emit
    // culling.
    if (version > kHeuristicsExtendedVersion && (active & TKO_Heuristic_Culling)) {
        step([&] {
            unsigned char low = 0;
            TK_Status status = GetData(tk, low);
            m_culling = low;
            return status;
        });
        if (m_pass == TK_Normal && (m_culling & TKO_Heur_Cull_Extended))
            step([&] {
                unsigned char high = 0;
                TK_Status status = GetData(tk, high);
                m_culling = static_cast<unsigned short>(m_culling | (high << 8));
                return status;
            });
        if (m_pass == TK_Normal && version > 1200) {
            if (m_culling & TKO_Heur_Cull_Obscuration)
                get(tk, m_pixel_threshold);
            if (m_culling & TKO_Heur_Cull_Extent)
                get(tk, m_maximum_extent);
        }
    } else if (m_pass == TK_Normal) {
        // A record without culling data clears the field, so a handler used for several records
        // doesn't carry over the culling of an earlier one.
        m_culling = 0;
    }
    if (m_pass == TK_Normal && (m_mask & TKO_Heuristic_Ordered_Weights)) {
        get(tk, m_weights_mask);
        // The weights mask must have arrived before its bits can select weights, hence the check
        // of the pass on each turn. Weights whose bit is clear keep the value they had.
        for (int i = 0; i < Weight_Count && m_pass == TK_Normal; ++i)
            if (m_weights_mask & (1 << i))
                get(tk, m_weights[i]);
    }
    if (active & TKO_Heuristic_Internal_Polyline_Limit)
        get(tk, m_internal_polyline);
    return end_pass();
}

/* ---- TK_Visibility -------------------------------------------------------------------- */

TK_Status TK_Visibility::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Visibility>(tk, handler, "TK_Visibility");
}

TK_Status TK_Visibility::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    unsigned int mask = m_mask;
    // Clearing this bit drops the top byte of both mask and value, and also clears the bit in the
    // middle part. A mask of 0x81800080 then goes out as 0x80 and 0x0000, and the reader looks for
    // no fourth byte.
    if (tk.GetTargetVersion() < kVisibilityHighVersion)
        mask &= ~kVisibilityHigh;
    begin_pass();
    put_opcode(tk);
    put(tk, static_cast<unsigned char>(mask & 0xFF));
    put(tk, static_cast<unsigned char>(m_value & 0xFF));
    // Mask and value alternate by part: 8 bits each, then 16, then 8. The later parts are nested,
    // so the top byte can be present only when the middle part is. A mask of 0x180 is sent as
    // 0x80, then 0x0001, each followed by the matching value bits.
    if (mask & kVisibilityMiddle) {
        put(tk, static_cast<unsigned short>((mask >> 8) & 0xFFFF));
        put(tk, static_cast<unsigned short>((m_value >> 8) & 0xFFFF));
        if (mask & kVisibilityHigh) {
            put(tk, static_cast<unsigned char>(mask >> 24));
            put(tk, static_cast<unsigned char>(m_value >> 24));
        }
    }
    return end_pass();
}

TK_Status TK_Visibility::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    // Each part lands in its place of the word; the first clears the rest.
    auto part = [&](unsigned int &word, int shift, bool wide, bool first) {
        step([&] {
            TK_Status status;
            unsigned int bits;
            if (wide) {
                unsigned short v = 0;
                status = GetData(tk, v);
                bits = v;
            } else {
                unsigned char v = 0;
                status = GetData(tk, v);
                bits = v;
            }
            // The word changes only when the part was read in full, so a failed read leaves
            // earlier parts intact. Clearing on the first part removes bits left by a previous
            // record that had more parts.
            if (status == TK_Normal)
                word = (first ? 0u : word) | (bits << shift);
            return status;
        });
    };
    begin_pass();
    part(m_mask, 0, false, true);
    part(m_value, 0, false, true);
    // The mask part of each size must be complete before it can tell whether a larger part
    // follows, which is why the pass is checked before each test.
    if (m_pass == TK_Normal && (m_mask & kVisibilityMiddle)) {
        part(m_mask, 8, true, false);
        part(m_value, 8, true, false);
        if (m_pass == TK_Normal && (m_mask & kVisibilityHigh)) {
            part(m_mask, 24, false, false);
            part(m_value, 24, false, false);
        }
    }
    return end_pass();
}

/* ---- TK_Selectability ----------------------------------------------------------------- */

TK_Status TK_Selectability::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Selectability>(tk, handler, "TK_Selectability");
}

TK_Status TK_Selectability::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    // An older target gets nothing, not even the opcode, and the call still counts as success. The
    // test applies only at stage 0, so a record already begun is not dropped halfway.
    if (m_stage == 0 && tk.GetTargetVersion() < kSelectabilityVersion)
        return TK_Normal;
    // One bit of the mask sets the width of every field, the mask included: all are 16 bits when
    // it is set and 8 bits otherwise, in which case higher bits are cut off.
    bool const wide = (m_mask & kSelectabilityWide) != 0;
    auto field = [&](int v) {
        if (wide)
            put(tk, static_cast<unsigned short>(v & 0xFFFF));
        else
            put(tk, static_cast<unsigned char>(v & 0xFF));
    };
    begin_pass();
    put_opcode(tk);
    field(m_mask);
    for (int set : m_sets)
        field(set);
    return end_pass();
}

TK_Status TK_Selectability::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    begin_pass();
    // The width bit is in the low byte, so the mask can't be read as a short from the start. It is
    // taken as a low byte and, if that asks for it, a high byte: 0x80 then 0x01 gives 0x180.
    step([&] {
        unsigned char low = 0;
        TK_Status status = GetData(tk, low);
        m_mask = low;
        return status;
    });
    if (m_pass == TK_Normal && (m_mask & kSelectabilityWide))
        step([&] {
            unsigned char high = 0;
            TK_Status status = GetData(tk, high);
            m_mask |= high << 8;
            return status;
        });
    // Taken from the mask after both of its bytes, this applies the width to all the sets,
    // matching the single choice made in Write.
    bool const wide = (m_mask & kSelectabilityWide) != 0;
    for (int &set : m_sets) {
        if (wide) {
            step([&] {
                unsigned short v = 0;
                TK_Status status = GetData(tk, v);
                set = v;
                return status;
            });
        } else {
            step([&] {
                unsigned char v = 0;
                TK_Status status = GetData(tk, v);
                set = v;
                return status;
            });
        }
    }
    return end_pass();
}
