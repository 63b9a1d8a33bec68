/*
 * rendering_options.cpp - the rendering options record.
 *
 * Writing and reading share one description of the record (transfer):
 * the same fields in the same order under the same conditions, so the two
 * directions cannot drift apart. The writer cuts its copies of the masks
 * for the target version first; the reader looks at the version of the
 * file. Counted lists hold at most Max_List values and a longer count read
 * from a stream is refused.
 *
 * The colour lock channel pairs travel for versions above 1105 and the
 * cut face and cut edge pairs from version 1220 on, on both sides, so a
 * file written for any target version reads back in step.
 */
#include "graphics/stream/rendering_options.h"

#include <cstring>
#include <type_traits>

namespace {

// Moves one rendering options record between a handler's members and a stream. Write and Read both
// end in transfer, which walks the record from its top on every call, while m_stage and m_pass
// carry the progress and the status of the pass. The option masks and their values move first,
// because they decide which later fields exist: active0 selects the fields of the first word and
// active1 those of the extended word. The setters only fill members, so an option travels only if
// its mask and value bits are set as well.
constexpr int kColorPairsVersion = 1105;   // pairs travel above this version
constexpr int kCutPairsVersion = 1220;     // cut pairs travel from this version
constexpr int kThresholdTypeVersion = 907; // threshold type travels above this
constexpr int kLodType4Version = 1315;
constexpr int kGeometryOptionsVersion = 1200;
constexpr int kImageTintVersion = 1209;
constexpr int kGeneralDisplacementVersion = 1334;
constexpr int kJoinCutoffVersion = 1404;

// Top bit of the first mask word. It announces that a second mask word and a second value word are
// in the stream.
constexpr unsigned int kExtended = 0x80000000u;
// 511 is 0x1FF, the low nine bits. It fills both halves of a cut pair that an older file does not
// carry.
constexpr unsigned short kAllChannels = 511;
constexpr float kNoWeight = -1.0f;

/* Colour lock kinds in stream order, with the colour lock bits that make
 * each present. */
struct Lock_Kind {
    int kind;
    // May hold several bits, and any one of them makes the pair present: 0x1001 matches a mask of
    // 0x0001 as well as one of 0x1000.
    int bits;
    bool cut;
};
// transfer walks this table from first to last, so the row order is the order of the pairs in the
// stream. Moving a row would make existing files read into the wrong kinds.
constexpr Lock_Kind kLockKinds[] = {
    {TKO_Lock_Face, 0x1001, false},           {TKO_Lock_Back, 0x2000, false},
    {TKO_Lock_Edge, 0x0002, false},           {TKO_Lock_Line, 0x0004, false},
    {TKO_Lock_Text, 0x0010, false},           {TKO_Lock_Markers, 0x0008, false},
    {TKO_Lock_Vertices, 0x4000, false},       {TKO_Lock_Window, 0x0020, false},
    {TKO_Lock_Face_Contrast, 0x0400, false},  {TKO_Lock_Edge_Contrast, 0x10000, false},
    {TKO_Lock_Line_Contrast, 0x20000, false}, {TKO_Lock_Text_Contrast, 0x100000, false},
    {TKO_Lock_Marker_Contrast, 0x40000, false}, {TKO_Lock_Vertex_Contrast, 0x80000, false},
    {TKO_Lock_Window_Contrast, 0x0800, false}, {TKO_Lock_Cut_Face, 0x400000, true},
    {TKO_Lock_Cut_Edge, 0x100000, true},
};

constexpr int kLockColor = 0x04;
constexpr int kLockVisibility = 0x8000000;

} // namespace

// Clears the words that select fields rather than every field. With m_mask and m_value at 0,
// active0 and active1 are 0 too, so values left over in the other members are not written until
// their bits are set again.
void TK_Rendering_Options::Reset()
{
    m_mask[0] = m_mask[1] = 0;
    m_value[0] = m_value[1] = 0;
    m_nurbs_mask = m_nurbs_value = 0;
    m_tessellations = 0;
    m_hlr_flags = 0;
    m_general_displacement = 0;
    m_join_cutoff_angle = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Rendering_Options::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Rendering_Options>(tk, handler, "TK_Rendering_Options");
}

// Copies the full size of the member array, so six must point to that many readable floats. The
// values travel only when bit 0x80 is set in both the LOD flags and the LOD values.
void TK_Rendering_Options::SetLODBounding(float const *six)
{
    std::memcpy(m_lod_bounding, six, sizeof m_lod_bounding);
}

void TK_Rendering_Options::SetSimpleShadowPlane(float const *four)
{
    std::memcpy(m_shadow_plane, four, sizeof m_shadow_plane);
}

// Checks n before touching anything, so a refused call leaves the old list and count intact. A
// null values with a valid n changes the count only and keeps the floats already stored; n of 0
// empties the list.
bool TK_Rendering_Options::set_list(float *list, unsigned char &count, int n, float const *values)
{
    if (n < 0 || n > Max_List)
        return false;
    count = static_cast<unsigned char>(n);
    if (n > 0 && values != nullptr)
        std::memcpy(list, values, sizeof(float) * static_cast<size_t>(n));
    return true;
}

bool TK_Rendering_Options::set_levels(char *list, unsigned char &count, int n, char const *values)
{
    if (n < 0 || n > Max_List)
        return false;
    count = static_cast<unsigned char>(n);
    if (n > 0 && values != nullptr)
        std::memcpy(list, values, static_cast<size_t>(n));
    return true;
}

TK_Status TK_Rendering_Options::Write(BStreamFileToolkit &tk)
{
    // A negative m_stage marks a record that has already ended, as in the shared stage macros, so
    // a further call is an error instead of a second record.
    if (m_stage < 0)
        return tk.Error();
    return transfer(tk, true);
}

TK_Status TK_Rendering_Options::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    return transfer(tk, false);
}

// One body serves both directions, so a field added here is written and read at the same place.
// Whatever makes a reader expect a field must come from the file version or from words earlier in
// the stream, since nothing else is known at that point.
TK_Status TK_Rendering_Options::transfer(BStreamFileToolkit &tk, bool writing)
{
    int const version = writing ? tk.GetTargetVersion() : tk.GetVersion();

    // The writer's cut copies; the reader works on the handler's own words.
    unsigned int cut_mask0 = m_mask[0], cut_mask1 = m_mask[1];
    // These copies are locals built afresh on each call. A write that stops halfway and resumes
    // therefore derives the same cut masks again, as long as the members and the target version
    // stay unchanged in between, and the handler's own options are never reduced by writing.
    unsigned short cut_nurbs_mask = m_nurbs_mask;
    unsigned int cut_hlr = m_hlr_flags;
    unsigned short cut_shadow = m_shadow_flags;
    unsigned int cut_lod_flags = m_lod_flags;
    unsigned char cut_fallback = m_lod_fallback;
    if (writing) {
        if (version < 650) {
            // Keeps the low 23 bits, which also drops the extended bit; the second word goes
            // altogether.
            cut_mask0 &= 0x7FFFFF;
            cut_mask1 = 0;
        }
        if (version < 710)
            cut_mask1 &= ~0x0006u;
        if (version < 806) {
            cut_mask1 &= ~0x0018u;
            // Among the bits cleared is 0x80, which announces a second byte, so these targets get
            // one byte each of the NURBS mask and value.
            cut_nurbs_mask = static_cast<unsigned short>(cut_nurbs_mask & ~0x07C0);
        }
        if (version < 1001)
            cut_mask1 &= ~0x0060u;
        if (version < 1002)
            cut_mask1 &= ~0x0120u;
        // Dropping 0x8000 as well as everything above it means the 16-bit upper part of the hidden
        // line flags is not announced to older targets.
        if (version < 1150)
            cut_hlr &= 0x7FFF;
        if (version < 1205)
            cut_mask1 &= ~0x0200u;
        if (version < 1210)
            cut_mask1 &= ~0x0400u;
        if (version < 1310)
            cut_mask1 &= ~0x2000u;
        if (version < 1335)
            cut_mask1 &= ~0x4000u;
        if (version < 1405)
            cut_mask1 &= ~0x8000u;
        // Runs after all the cuts, so the extended bit matches what is left. With a target of 1200
        // and a second mask of 0x0400, the cut below 1210 leaves 0, the bit is cleared and neither
        // extended word is written; with a target of 1210 the mask survives and the bit is set.
        if (cut_mask1 == 0)
            cut_mask0 &= ~kExtended;
        else
            cut_mask0 |= kExtended;
        if (version < 1170)
            cut_shadow &= 0xFE7F;
        if (version < 1410)
            cut_shadow &= 0xFDFF;
        if (version < kLodType4Version) {
            // Threshold type 4 is withheld from these targets together with its list, by clearing
            // the flag that announces both. The fallback is replaced instead: 5 goes out as 1.
            if (m_lod_threshold_type == 4)
                cut_lod_flags &= ~0x200u;
            if (cut_fallback == 5)
                cut_fallback = 1;
        }
    }
    // When reading, these names refer to the members themselves, so each word lands in the handler
    // and steers the conditions below in the same pass.
    unsigned int &mask0 = writing ? cut_mask0 : m_mask[0];
    unsigned int &mask1 = writing ? cut_mask1 : m_mask[1];
    unsigned short &nurbs_mask = writing ? cut_nurbs_mask : m_nurbs_mask;
    unsigned int &hlr = writing ? cut_hlr : m_hlr_flags;
    unsigned short &shadow = writing ? cut_shadow : m_shadow_flags;
    unsigned int &lod_flags = writing ? cut_lod_flags : m_lod_flags;
    unsigned char &fallback = writing ? cut_fallback : m_lod_fallback;

    auto xfer = [&](auto &field) { return writing ? put(tk, field) : get(tk, field); };
    auto xfer_n = [&](auto *fields, int n) { return writing ? put(tk, fields, n) : get(tk, fields, n); };
    // A piece of a word: bits shift upwards, 8 or 16 of them; reading the
    // first piece clears the word.
    auto piece = [&](auto &word, int shift, bool wide, bool first) {
        if (writing) {
            if (wide)
                return put(tk, static_cast<unsigned short>((word >> shift) & 0xFFFF));
            return put(tk, static_cast<unsigned char>((word >> shift) & 0xFF));
        }
        return step([&] {
            unsigned int bits = 0;
            TK_Status status;
            if (wide) {
                unsigned short v = 0;
                status = GetData(tk, v);
                bits = v;
            } else {
                unsigned char v = 0;
                status = GetData(tk, v);
                bits = v;
            }
            // The word changes only once its piece has arrived, so an incomplete read leaves it as
            // it was. The first piece replaces the old content and later ones are merged in: 0x81
            // followed by 0x02 at shift 8 gives 0x0281.
            if (status == TK_Normal) {
                using W = std::remove_reference_t<decltype(word)>;
                word = static_cast<W>((first ? 0u : static_cast<unsigned int>(word)) | (bits << shift));
            }
            return status;
        });
    };
    // Colours as three bytes.
    auto color = [&](float *rgb) {
        // Each channel is stored in one byte, so a colour that is written and read back is only as
        // fine as that byte allows.
        if (writing) {
            unsigned char bytes[3];
            floats_to_bytes(rgb, bytes, 3);
            return put(tk, bytes, 3);
        }
        return step([&] {
            unsigned char bytes[3];
            TK_Status status = GetData(tk, bytes, 3);
            if (status == TK_Normal)
                bytes_to_floats(bytes, rgb, 3);
            return status;
        });
    };
    // A count byte and that many values, at most Max_List.
    auto list = [&](auto *values, unsigned char &count) {
        if (writing) {
            put(tk, count);
            return xfer_n(values, count);
        }
        step([&] {
            TK_Status status = GetData(tk, count);
            // The count comes from the stream while the array has room for Max_List values, so it
            // has to be refused before any value is fetched.
            if (status == TK_Normal && count > Max_List)
                return tk.Error(tk_msg::kBadRenderingOptionsCount);
            return status;
        });
        return xfer_n(values, count);
    };

    begin_pass();
    if (writing)
        put_opcode(tk);
    xfer(mask0);
    // Without the extended bit the stream holds no second words. Clearing both keeps values of an
    // earlier record from switching on extended options in this one.
    if (m_pass == TK_Normal && !writing && !(mask0 & kExtended))
        mask1 = m_value[1] = 0;
    if (mask0 & kExtended)
        xfer(mask1);
    // The value word goes out uncut. Bits whose mask was removed do no harm, because they count
    // only when combined with the mask.
    xfer(m_value[0]);
    if (mask0 & kExtended)
        xfer(m_value[1]);
    // The selections below are built from these words, so a pass that has not got all of them must
    // stop before it picks fields from incomplete masks.
    if (m_pass != TK_Normal)
        return m_pass;
    unsigned int const active0 = mask0 & m_value[0];

    // Tested against the mask alone: these fields travel even when the option is being switched
    // off, unlike those that depend on active0.
    if (mask0 & (TKO_Rendo_HSR_Algorithm | TKO_Rendo_THSR_Algorithm))
        xfer(m_hsr);
    if (mask0 & (TKO_Rendo_Technology | TKO_Rendo_Quantization))
        xfer(m_tq);
    if (active0 & TKO_Rendo_Face_Displacement)
        xfer(m_face_displacement);

    if (active0 & TKO_Rendo_Attribute_Lock) {
        xfer(m_lock_mask);
        xfer(m_lock_value);
        int const locks = m_lock_mask & m_lock_value;
        if (m_pass == TK_Normal && (locks & kLockColor)) {
            xfer(m_color_lock_mask);
            xfer(m_color_lock_value);
            for (auto const &k : kLockKinds) {
                if (m_pass != TK_Normal || !(m_color_lock_mask & k.bits))
                    continue;
                bool const travels = k.cut ? version >= kCutPairsVersion : version > kColorPairsVersion;
                if (travels) {
                    xfer(m_channel_locks[k.kind][0]);
                    xfer(m_channel_locks[k.kind][1]);
                } else if (!writing) {
                    // Stands in for a pair the file is too old to hold. An ordinary kind gets a
                    // full mask and takes its value from the single lock bit, so in a version 1105
                    // file a set face bit gives 0xFFFF and a clear one 0. Cut kinds get
                    // kAllChannels in both halves whatever that bit says.
                    unsigned short v = (m_color_lock_value & k.bits) ? 0xFFFF : 0;
                    if (k.cut)
                        v = kAllChannels;
                    m_channel_locks[k.kind][0] = k.cut ? kAllChannels : 0xFFFF;
                    m_channel_locks[k.kind][1] = v;
                }
            }
        }
        if (m_pass == TK_Normal && (locks & kLockVisibility)) {
            xfer(m_visibility_lock_mask);
            xfer(m_visibility_lock_value);
        }
    }
    if (active0 & TKO_Rendo_Fog)
        xfer_n(m_fog, 2);
    if (active0 & TKO_Rendo_Debug)
        xfer(m_debug);
    if (active0 & TKO_Rendo_Stereo_Separation)
        xfer(m_stereo_separation);
    if (active0 & TKO_Rendo_Buffer_Options) {
        xfer(m_buffer_mask);
        xfer(m_buffer_value);
        if (m_pass == TK_Normal && (m_buffer_mask & m_buffer_value & 0x01))
            xfer(m_buffer_size_limit);
    }

    if (active0 & TKO_Rendo_Hidden_Line_Options) {
        // The flags travel in up to three pieces, each announced by the top bit of the one before.
        // For 0x18084 the bytes 0x84 and 0x80 go first, then 0x0001 as 16 bits; the pattern (0x4)
        // and the colour (0x10000) follow.
        piece(hlr, 0, false, true);
        if (m_pass == TK_Normal && (hlr & 0x80))
            piece(hlr, 8, false, false);
        if (m_pass == TK_Normal && (hlr & 0x8000))
            piece(hlr, 16, true, false);
        if (m_pass == TK_Normal) {
            if (hlr & 0x4)
                xfer(m_hlr_pattern);
            if (hlr & 0x10)
                xfer(m_hlr_dim_factor);
            if (hlr & 0x8)
                xfer(m_hlr_face_displacement);
            if (hlr & 0x10000)
                xfer_n(m_hlr_color, 3);
            if (hlr & 0x20000) {
                xfer(m_hlr_weight);
                // A weight of exactly -1 has no units after it. Both sides make the same
                // comparison, so the reader knows whether another field is coming.
                if (m_pass == TK_Normal && m_hlr_weight != kNoWeight)
                    xfer(m_hlr_weight_units);
            }
            if (hlr & 0x100000)
                xfer(m_hlr_hsr);
        }
    }

    // The mask and value travel as soon as either NURBS option is in the mask; the individual
    // limits also need their option switched on in active0.
    if (mask0 & (TKO_Rendo_NURBS_Curve_Options | TKO_Rendo_NURBS_Surface_Options)) {
        piece(nurbs_mask, 0, false, true);
        if (m_pass == TK_Normal && (nurbs_mask & 0x80))
            piece(nurbs_mask, 8, false, false);
        piece(m_nurbs_value, 0, false, true);
        // The value has no length mark of its own. Its second byte follows the mask's 0x80 bit, so
        // both words always have the same size.
        if (m_pass == TK_Normal && (nurbs_mask & 0x80))
            piece(m_nurbs_value, 8, false, false);
        if (m_pass == TK_Normal) {
            unsigned int const on = nurbs_mask & m_nurbs_value;
            bool const curve = (active0 & TKO_Rendo_NURBS_Curve_Options) != 0;
            bool const surface = (active0 & TKO_Rendo_NURBS_Surface_Options) != 0;
            if (curve && (on & 0x1))
                xfer(m_curve_budget);
            if (curve && (on & 0x2))
                xfer(m_curve_continued_budget);
            if (surface && (on & 0x10))
                xfer(m_surface_budget);
            if (surface && (on & 0x20))
                xfer(m_surface_trim_budget);
            // From here the order is that of the stream, not of the bits: 0x400 comes before
            // 0x100, 0x200 and 0x40. Sorting these tests would break existing files.
            if (surface && (on & 0x400))
                xfer(m_surface_max_trim_deviation);
            if (surface && (on & 0x100))
                xfer(m_surface_max_facet_angle);
            if (surface && (on & 0x200))
                xfer(m_surface_max_facet_deviation);
            if (surface && (on & 0x40))
                xfer(m_surface_max_facet_width);
            if (curve && (on & 0x1000))
                xfer(m_curve_max_angle);
            if (curve && (on & 0x8))
                xfer(m_curve_max_deviation);
            if (curve && (on & 0x2000))
                xfer(m_curve_max_length);
        }
    }

    if (active0 & TKO_Rendo_LOD_Options) {
        xfer(lod_flags);
        xfer(m_lod_values);
        if (m_pass == TK_Normal) {
            // Fields tested with on need both the flag and its value bit; those tested with
            // lod_flags alone travel whenever the flag is set.
            unsigned int const on = lod_flags & m_lod_values;
            if (lod_flags & 0x80000)
                xfer(m_lod_algorithm);
            if (on & 0x80)
                xfer_n(m_lod_bounding, 6);
            if (on & 0x10000)
                list(m_lod_cutoffs, m_lod_cutoff_count);
            if (on & 0x800)
                xfer(m_lod_clamp);
            if (on & 0x20000)
                xfer(fallback);
            if (on & 0x2000)
                xfer(m_lod_max_degree);
            if (lod_flags & 0x400)
                xfer(m_lod_min_triangles);
            if (lod_flags & 0x1000)
                xfer(m_lod_levels);
            if (lod_flags & 0x100)
                list(m_lod_ratios, m_lod_ratio_count);
            if (lod_flags & 0x200) {
                list(m_lod_thresholds, m_lod_threshold_count);
                if (version > kThresholdTypeVersion)
                    xfer(m_lod_threshold_type);
            }
            if (on & 0x8000)
                xfer(m_lod_heuristic);
        }
    }
    if (m_pass != TK_Normal)
        return m_pass;

    unsigned int const active1 = mask1 & m_value[1];
    if (active1 & TKO_Rendo_Tessellation) {
        xfer(m_tessellations);
        if (m_pass == TK_Normal && (m_tessellations & 0x1))
            list(m_cylinder, m_cylinder_count);
        if (m_pass == TK_Normal && (m_tessellations & 0x2))
            list(m_sphere, m_sphere_count);
    }
    // The two options share one byte of flags, so it moves once even when both are active.
    if (active1 & (TKO_Rendo_Transparency_Style | TKO_Rendo_Transparency_Depth_Peeling)) {
        xfer(m_transparency);
        if (m_pass == TK_Normal && (m_transparency & 0x10))
            xfer(m_peeling_layers);
        if (m_pass == TK_Normal && (m_transparency & 0x20))
            xfer(m_peeling_min_area);
    }
    if (active1 & TKO_Rendo_Cut_Geometry) {
        xfer(m_cut_geometry);
        if (m_pass == TK_Normal && (m_cut_geometry & 0x01))
            xfer(m_cut_level);
        if (m_pass == TK_Normal && (m_cut_geometry & 0x02))
            xfer(m_cut_tolerance);
        if (m_pass == TK_Normal && (m_cut_geometry & 0x04))
            xfer(m_cut_match);
    }
    if (active1 & TKO_Rendo_Depth_Range)
        xfer_n(m_depth_range, 2);
    if (active1 & TKO_Rendo_Mask_Transform)
        xfer(m_mask_transform);
    if (active1 & TKO_Rendo_Image_Scale)
        xfer_n(m_image_scale, 2);
    if (active1 & TKO_Rendo_Simple_Shadow) {
        // Works like the hidden line flags but with two pieces at most: bit 0x80 of the low byte
        // announces the high one, where the opacity bit 0x200 lives.
        piece(shadow, 0, false, true);
        if (m_pass == TK_Normal && (shadow & 0x80))
            piece(shadow, 8, false, false);
        if (m_pass == TK_Normal) {
            if (shadow & 0x4)
                xfer_n(m_shadow_plane, 4);
            if (shadow & 0x8)
                xfer_n(m_shadow_light, 3);
            if (shadow & 0x10)
                color(m_shadow_color);
            if (shadow & 0x40)
                xfer(m_shadow_blur);
            if (shadow & 0x20)
                xfer(m_shadow_resolution);
            if (shadow & 0x200)
                xfer(m_shadow_opacity);
        }
    }
    if ((active1 & TKO_Rendo_Geometry_Options) && (!writing || version > kGeometryOptionsVersion)) {
        xfer(m_geometry_options);
        if (m_pass == TK_Normal && (m_geometry_options & 0x1))
            xfer(m_hard_edge_angle);
    }
    if ((active1 & TKO_Rendo_Image_Tint) && (!writing || version > kImageTintVersion))
        color(m_image_tint);
    if (active1 & TKO_Rendo_General_Displacement) {
        if (version > kGeneralDisplacementVersion)
            xfer(m_general_displacement);
        else if (!writing && m_pass == TK_Normal)
            m_mask[1] &= ~static_cast<unsigned int>(TKO_Rendo_General_Displacement);
    }
    if (active1 & TKO_Rendo_Join_Cutoff_Angle) {
        if (version > kJoinCutoffVersion)
            xfer(m_join_cutoff_angle);
        else if (!writing && m_pass == TK_Normal)
            m_mask[1] &= ~static_cast<unsigned int>(TKO_Rendo_Join_Cutoff_Angle);
    }
    return end_pass();
}
