/*
 * polyline_set.cpp - the polyline-set record (opcode 0x10).
 *
 * Writing finds the coordinates that are constant within every polyline,
 * packs the remaining per-point coordinates followed by the constants
 * ("packed floats"), and writes them plain (scheme 4) or quantised
 * (scheme 1, with the constants as quantised "leftovers"). Reading
 * reverses it; scheme 6 (line-extend residuals) is read only.
 *
 * Reading trusts nothing: every count is capped, lengths must stay within
 * the point count, the packed floats may not exceed three per point, and
 * points, lengths and packed bytes are read in pieces as they arrive so
 * memory grows with the data present, never with a declared count.
 */
#include "graphics/stream/polyline_set.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "graphics/stream/bit_packing.h"
#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// The record exists from this target version; global quantisation needs
// the second.
constexpr int kPolylineSetVersion = 702;
constexpr int kGlobalQuantizationVersion = 806;
// Two bits of m_options per axis, starting at bit 8: axis 0 uses bits 8-9, axis 1 bits 10-11 and
// axis 2 bits 12-13. A result of zero under this mask means that all three axes are stored for
// each point and no constants follow them.
constexpr unsigned short kAxisCodes = 0x3F00;
// Largest piece of a block read in one field.
constexpr int kPieceBytes = 1 << 16;

// Keeps a bits-per-axis figure within 1 to 31, the range Read accepts. With the division by 3 in
// mangle, 24 vertex bits give 8 per axis, 0 gives 1, and 100 gives 33, which is cut to 31.
int clamp_bits(int bits)
{
    return bits < 1 ? 1 : bits > 31 ? 31 : bits;
}

// Values of m_stage while writing. The order is that of the fields in the record, with
// Write_Prepare and Write_Mangle as steps that put out nothing. Write falls through from one to
// the next, so a new stage must sit at the same place here and in the switch.
enum Write_Stage {
    Write_Prepare,
    Write_Opcode,
    Write_Options,
    Write_Point_Count,
    Write_Primitive_Count,
    Write_Lengths,
    Write_Scheme,
    Write_Mangle,
    Write_Points,
    Write_Leftovers,
    Write_Tag
};

// Values of m_stage while reading. Read_Decode and Read_Unmangle take no data from the stream;
// they turn what has been read into points. The order matters because later stages depend on
// counts and axis codes set by earlier ones.
enum Read_Stage {
    Read_Options,
    Read_Point_Count,
    Read_Primitive_Count,
    Read_Lengths,
    Read_Scheme,
    Read_Points,
    Read_Decode,
    Read_Leftovers,
    Read_Unmangle
};

} // namespace

// Reset gives the counts and options their starting values but does not touch the buffer pointers
// or their allocated sizes, so those cannot rely on this call for initialisation.
TK_PolyPolypoint::TK_PolyPolypoint(unsigned char opcode) : BBaseOpcodeHandler(opcode)
{
    Reset();
}

// The handler owns its three arrays. Code that swaps one for a larger or repacked array must
// delete the old one, as the growing, packing and unpacking steps below do.
TK_PolyPolypoint::~TK_PolyPolypoint()
{
    delete[] m_points;
    delete[] m_lengths;
    delete[] m_workspace;
}

// Clears the record's state but keeps the three buffers and their allocated sizes, so the next
// record can reuse the memory. The defaults describe a plain record: three stored axes and scheme
// 4.
void TK_PolyPolypoint::Reset()
{
    m_point_count = 0;
    m_points_num_floats = 0;
    m_primitive_count = 0;
    std::memset(m_bbox, 0, sizeof m_bbox);
    m_leftover_count = 0;
    m_leftover_range[0] = m_leftover_range[1] = 0.0f;
    m_options = 0;
    m_bits = 0;
    m_substage = 0;
    m_length_sum = 0;
    m_workspace_used = 0;
    m_stored_axes = 3;
    m_compression_scheme = 4;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_PolyPolypoint::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_PolyPolypoint>(tk, handler, "TK_PolyPolypoint", m_opcode);
}

// Appends one key of -1 per polyline and stops at the first failure. It relies on
// m_primitive_count, which for a record without an explicit count is only known once Read has been
// through the lengths.
TK_Status TK_PolyPolypoint::Execute(BStreamFileToolkit &tk)
{
    for (int i = 0; i < m_primitive_count; ++i) {
        TK_Status status = tk.AppendLastKey(-1);
        if (status != TK_Normal)
            return status;
    }
    return TK_Normal;
}

// Returns 0 on success and 1 when the count is out of range or memory runs out. An array that is
// already large enough is kept; when a larger one is made the old coordinates are dropped, not
// copied, so points must be filled in after this call.
int TK_PolyPolypoint::set_points(int count)
{
    if (count < 0 || count > Max_Count)
        return 1;
    m_point_count = count;
    if (m_points_allocated < 3 * count || m_points == nullptr) {
        float *made = new (std::nothrow) float[3 * static_cast<size_t>(count > 0 ? count : 1)];
        if (made == nullptr)
            return 1;
        delete[] m_points;
        m_points = made;
        m_points_allocated = 3 * count;
    }
    return 0;
}

// Same return convention as set_points. The 16 spare entries let the count grow a little without
// another allocation: asking for 1 length allocates 17. Old lengths are not carried over to a new
// array.
int TK_PolyPolypoint::set_lengths(int count)
{
    if (count < 0 || count > Max_Count)
        return 1;
    m_primitive_count = count;
    if (m_lengths_allocated < count || m_lengths == nullptr) {
        int *made = new (std::nothrow) int[static_cast<size_t>(count) + 16];
        if (made == nullptr)
            return 1;
        delete[] m_lengths;
        m_lengths = made;
        m_lengths_allocated = count + 16;
    }
    return 0;
}

/* ---- constant coordinates ---------------------------------------------------------- */

void TK_PolyPolypoint::find_constant_coordinates()
{
    // Works in two passes. The first rules out an axis as soon as a point differs from the first
    // point of its own polyline; the second picks the cheapest code for the axes that remain.
    // Lengths of 1 or more that add up to the point count are required, since each polyline's
    // first point is read. A polyline of one point rules out nothing.
    bool candidate[3] = {true, true, true};
    int start = 0;
    for (int p = 0; p < m_primitive_count; ++p) {
        float const *first = m_points + 3 * start;
        for (int i = 1; i < m_lengths[p]; ++i)
            for (int a = 0; a < 3; ++a)
                if (candidate[a] && m_points[3 * (start + i) + a] != first[a])
                    candidate[a] = false;
        start += m_lengths[p];
    }
    m_stored_axes = 3;
    if (m_primitive_count < 1 || !(candidate[0] || candidate[1] || candidate[2]))
        return;
    // Example: polylines of 2 and 1 points, (1,5,0) (2,5,0) (3,7,0). Axis 0 changes inside the
    // first polyline and stays stored. Axis 1 is 5 in one and 7 in the other, so it gets one value
    // per polyline. Axis 2 is 0 throughout and needs no value. m_stored_axes ends as 1.
    for (int a = 0; a < 3; ++a) {
        if (!candidate[a])
            continue;
        float const value = m_points[a];
        bool same = true;
        start = 0;
        for (int p = 0; p < m_primitive_count; ++p) {
            // Comparing the first points is enough here, because the first pass has shown that the
            // other points of each polyline share its value on this axis.
            if (m_points[3 * start + a] != value)
                same = false;
            start += m_lengths[p];
        }
        int code = !same ? Axis_Code_Per_Polyline
                   : value == 0.0f ? Axis_Code_Zero
                                   : Axis_Code_One_Value;
        // The code is ORed in, so the axis bits must be zero beforehand; Write clears them just
        // before the call. Otherwise codes left from an earlier pass would mix with the new ones.
        m_options |= static_cast<unsigned short>(code << (8 + 2 * a));
        --m_stored_axes;
    }
}

// Counts the floats in the packed layout from the axis codes, for both writing and reading. With 3
// points, 2 polylines and codes stored, per polyline and zero, the total is 3 + 2 + 0 = 5. It
// needs final point and polyline counts, and fails when there is no polyline.
TK_Status TK_PolyPolypoint::figure_m_points_num_floats(BStreamFileToolkit &tk)
{
    if (m_primitive_count < 1)
        return tk.Error(tk_msg::kPolylineFigure);
    // The sum is 64-bit so that three large counts cannot overflow before the check below. That
    // check can fail while reading, because zero lengths are accepted there: 5 polylines over 2
    // points with three per-polyline axes would need 15 floats, more than the 6 allowed.
    int64_t floats = 0;
    for (int a = 0; a < 3; ++a)
        switch (axis_code(a)) {
        case Axis_Code_Stored:
            floats += m_point_count;
            break;
        case Axis_Code_One_Value:
            floats += 1;
            break;
        case Axis_Code_Per_Polyline:
            floats += m_primitive_count;
            break;
        default:
            break;
        }
    // Three floats per point is the most a valid record carries.
    if (floats > 3 * static_cast<int64_t>(m_point_count))
        return tk.Error(tk_msg::kPolylineFloats);
    m_points_num_floats = static_cast<int>(floats);
    return TK_Normal;
}

// Fills m_bbox from the world bounding box for the stored axes only, lower bounds first and then
// upper bounds. If axis 1 is constant, two axes are stored and the result is low 0, low 2, high 0,
// high 2. Returns false, with m_bbox untouched, when the toolkit has no world box.
bool TK_PolyPolypoint::box_from_world(BStreamFileToolkit &tk)
{
    float const *world = tk.GetWorldBounding();
    if (world == nullptr)
        return false;
    int k = 0;
    for (int a = 0; a < 3; ++a)
        if (axis_code(a) == Axis_Code_Stored) {
            m_bbox[k] = world[a];
            m_bbox[m_stored_axes + k] = world[3 + a];
            ++k;
        }
    return true;
}

/* ---- writing ----------------------------------------------------------------------- */

TK_Status TK_PolyPolypoint::mangle(BStreamFileToolkit &tk)
{
    // Replaces the xyz points in m_points with the packed layout: the stored axes of each point
    // interleaved, then the constants in axis order. The points (1,5,0) (2,5,0) (3,7,0) in
    // polylines of 2 and 1 become 1, 2, 3, 5, 7. unmangle walks the same order, so the two must
    // change together.
    if ((m_options & kAxisCodes) != 0) {
        // Room for three floats per point is enough, because the writer insists on lengths of at
        // least 1, so there are never more polylines than points. The new array is also no smaller
        // than the old one, so the capacity does not shrink.
        int capacity = m_points_allocated > 3 * m_point_count ? m_points_allocated
                                                              : 3 * m_point_count;
        float *packed = new (std::nothrow) float[static_cast<size_t>(capacity > 0 ? capacity : 1)];
        if (packed == nullptr)
            return tk.Error(tk_msg::kPolylineWriteAlloc);
        int k = 0;
        for (int i = 0; i < m_point_count; ++i)
            for (int a = 0; a < 3; ++a)
                if (axis_code(a) == Axis_Code_Stored)
                    packed[k++] = m_points[3 * i + a];
        for (int a = 0; a < 3; ++a) {
            if (axis_code(a) == Axis_Code_One_Value) {
                packed[k++] = m_points[a];
            } else if (axis_code(a) == Axis_Code_Per_Polyline) {
                int start = 0;
                for (int p = 0; p < m_primitive_count; ++p) {
                    packed[k++] = m_points[3 * start + a];
                    start += m_lengths[p];
                }
            }
        }
        delete[] m_points;
        m_points = packed;
        m_points_allocated = capacity;
    }
    if (m_compression_scheme == 4)
        return TK_Normal;
    // Needed before the points are quantised and again for the leftovers, which share this bit
    // count. The toolkit's figure covers a whole vertex, hence the division by three.
    m_bits = clamp_bits(tk.GetNumVertexBits() / 3);
    if (m_compression_scheme == 1)
        return compute_trivial_points(tk);
    return tk.Error(tk_msg::kPolylineWriteScheme);
}

TK_Status TK_PolyPolypoint::compute_trivial_points(BStreamFileToolkit &tk)
{
    // Quantises the per-point part of the packed floats into m_workspace and leaves the box used
    // in m_bbox. Constants after that part are left for write_trivial_leftovers. With no points or
    // no stored axes, the workspace count is 0 and an empty block is written.
    std::memset(m_bbox, 0, sizeof m_bbox);
    bool const global = (m_options & Option_Global_Quantization) != 0;
    // The result can be ignored, because Write_Prepare has already dropped the global option when
    // there is no world box.
    if (global)
        box_from_world(tk);
    // m_bbox is handed to the quantisers as the box they fill in, so the world box goes in as a
    // separate copy. A null box is passed instead when the option is off.
    float given[6];
    std::memcpy(given, m_bbox, sizeof given);
    m_workspace_used = 0;
    if (m_point_count == 0 || m_stored_axes == 0)
        return TK_Normal;
    TK_Status status;
    // Eight bits on three axes has its own byte format. Read_Decode selects the matching decoder
    // by this same test, so changing one side alone would make records unreadable.
    if (m_bits == 8 && m_stored_axes == 3)
        status = quantize_bytes_3d(global ? given : nullptr, tk, m_point_count, m_points, nullptr,
                                   0, m_bbox, &m_workspace_allocated, &m_workspace_used,
                                   &m_workspace);
    else
        status = quantize_and_pack_floats(global ? given : nullptr, tk, m_point_count,
                                          m_stored_axes, m_points, m_bits, m_bbox,
                                          &m_workspace_allocated, &m_workspace_used,
                                          &m_workspace);
    if (status != TK_Normal)
        return status;
    tk.ReportQuantizationError(m_bits, m_bbox, m_stored_axes);
    return TK_Normal;
}

// Puts out the box, the bit count, the byte count and the bytes. m_substage remembers the item
// reached, so after a status other than TK_Normal the next call repeats that item and not those
// before it. It must be 0 on entry and is set back to 0 at the end for the leftovers.
TK_Status TK_PolyPolypoint::write_compressed_points(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_substage) {
    case 0:
        // Under global quantisation the box is left out, since the reader takes it from its own
        // world bounding box. Otherwise it holds two floats per stored axis, for example 4 floats
        // when one axis is constant.
        if (!(m_options & Option_Global_Quantization) &&
            (status = PutData(tk, m_bbox, 2 * m_stored_axes)) != TK_Normal)
            return status;
        m_substage = 1;
        [[fallthrough]];
    case 1:
        if ((status = PutData(tk, m_bits)) != TK_Normal)
            return status;
        m_substage = 2;
        [[fallthrough]];
    case 2:
        if ((status = PutData(tk, m_workspace_used)) != TK_Normal)
            return status;
        m_substage = 3;
        [[fallthrough]];
    case 3:
        if ((status = PutData(tk, m_workspace, m_workspace_used)) != TK_Normal)
            return status;
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kPolylineCompressedStage);
    }
}

// Writes the constants that follow the per-point floats. None puts out nothing, a single one goes
// out as a plain float, and two or more are quantised as one-component data with their own range.
// m_workspace is reused, so the point bytes must have been written in full before this runs.
TK_Status TK_PolyPolypoint::write_trivial_leftovers(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    float *const leftovers = m_points + static_cast<size_t>(m_stored_axes) * m_point_count;
    switch (m_substage) {
    case 0:
        m_leftover_count = m_points_num_floats - m_stored_axes * m_point_count;
        if (m_leftover_count >= 2) {
            m_workspace_used = 0;
            status = quantize_and_pack_floats(nullptr, tk, m_leftover_count, 1, leftovers, m_bits,
                                              m_leftover_range, &m_workspace_allocated,
                                              &m_workspace_used, &m_workspace);
            if (status != TK_Normal)
                return status;
        }
        // Moving on before any output means that a retry does not quantise the leftovers a second
        // time.
        m_substage = 1;
        [[fallthrough]];
    case 1:
        if (m_leftover_count == 1) {
            if ((status = PutData(tk, leftovers[0])) != TK_Normal)
                return status;
        } else if (m_leftover_count >= 2) {
            // This byte precedes the range when there are several leftovers. The reader consumes
            // it and ignores its value, but it has to be present to keep the following fields in
            // place.
            unsigned char one = 1;
            if ((status = PutData(tk, one)) != TK_Normal)
                return status;
        }
        if (m_leftover_count < 2) {
            m_substage = 0;
            return TK_Normal;
        }
        m_substage = 2;
        [[fallthrough]];
    case 2:
        if ((status = PutData(tk, m_leftover_range, 2)) != TK_Normal)
            return status;
        m_substage = 3;
        [[fallthrough]];
    case 3:
        if ((status = PutData(tk, m_workspace_used)) != TK_Normal)
            return status;
        m_substage = 4;
        [[fallthrough]];
    case 4:
        if ((status = PutData(tk, m_workspace, m_workspace_used)) != TK_Normal)
            return status;
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kPolylineLeftoverStage);
    }
}

TK_Status TK_PolyPolypoint::Write(BStreamFileToolkit &tk)
{
    // A status other than TK_Normal leaves m_stage as it was, so the caller can call again and the
    // same field is tried once more. Everything the header fields depend on is settled in
    // Write_Prepare, before the first byte goes out.
    int const version = tk.GetTargetVersion();
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case Write_Prepare: {
        // For an older target nothing is written at all, and this still counts as success.
        if (version < kPolylineSetVersion)
            return TK_Normal;
        // Without the option the box travels in the record instead, so dropping it changes the
        // encoding and not the points that are meant.
        if ((m_options & Option_Global_Quantization) &&
            (version < kGlobalQuantizationVersion || tk.GetWorldBounding() == nullptr))
            m_options &= static_cast<unsigned short>(~Option_Global_Quantization);
        // A single polyline carries no lengths: only true of one polyline.
        if ((m_options & Option_Single_Polyline) && m_primitive_count != 1)
            m_options &= static_cast<unsigned short>(~Option_Single_Polyline);
        int64_t sum = 0;
        for (int p = 0; p < m_primitive_count; ++p) {
            // Zero lengths are refused when writing. Without an explicit polyline count the reader
            // stops as soon as the lengths add up to the point count, so a trailing empty polyline
            // would be lost and its zero taken for the next field.
            if (m_lengths[p] < 1)
                return tk.Error(tk_msg::kPolylineLengths);
            sum += m_lengths[p];
        }
        if (m_primitive_count > 0 && sum != m_point_count)
            return tk.Error(tk_msg::kPolylineLengths);
        // The axis codes are worked out afresh from the points, and the option word must be
        // complete before Write_Options sends it.
        m_options &= static_cast<unsigned short>(~kAxisCodes);
        find_constant_coordinates();
        if ((status = figure_m_points_num_floats(tk)) != TK_Normal)
            return status;
        m_compression_scheme = (m_options & Option_Compressed) ? 1 : 4;
        m_substage = 0;
        m_stage = Write_Opcode;
    }
        [[fallthrough]];
    case Write_Opcode:
        if ((status = PutOpcode(tk, m_primitive_count)) != TK_Normal)
            return status;
        m_stage = Write_Options;
        [[fallthrough]];
    case Write_Options:
        if ((status = PutData(tk, m_options)) != TK_Normal)
            return status;
        m_stage = Write_Point_Count;
        [[fallthrough]];
    case Write_Point_Count:
        if ((status = PutData(tk, m_point_count)) != TK_Normal)
            return status;
        m_stage = Write_Primitive_Count;
        [[fallthrough]];
    case Write_Primitive_Count:
        if ((m_options & Option_Primitive_Count) &&
            (status = PutData(tk, m_primitive_count)) != TK_Normal)
            return status;
        m_stage = Write_Lengths;
        [[fallthrough]];
    case Write_Lengths:
        // For a single polyline the reader uses the point count as its length, so nothing needs to
        // be sent.
        if (!(m_options & Option_Single_Polyline) &&
            (status = PutData(tk, m_lengths, m_primitive_count)) != TK_Normal)
            return status;
        m_stage = Write_Scheme;
        [[fallthrough]];
    case Write_Scheme:
        if ((m_options & Option_Compressed) &&
            (status = PutData(tk, m_compression_scheme)) != TK_Normal)
            return status;
        m_stage = Write_Mangle;
        [[fallthrough]];
    case Write_Mangle:
        // Has a stage of its own because it overwrites m_points: once it succeeds, a retry of the
        // point data must not pack the already packed floats again. From here on m_points no
        // longer holds xyz triples.
        if ((status = mangle(tk)) != TK_Normal)
            return status;
        m_stage = Write_Points;
        [[fallthrough]];
    case Write_Points:
        // In scheme 4 the count includes the constants, so points and leftovers go out in one
        // block and the leftovers stage has nothing to do.
        if (m_compression_scheme == 4)
            status = PutData(tk, m_points, m_points_num_floats);
        else
            status = write_compressed_points(tk);
        if (status != TK_Normal)
            return status;
        m_stage = Write_Leftovers;
        [[fallthrough]];
    case Write_Leftovers:
        if (m_compression_scheme != 4 && (status = write_trivial_leftovers(tk)) != TK_Normal)
            return status;
        m_stage = Write_Tag;
        [[fallthrough]];
        TK_TAG_STAGE(Write_Tag);
    default:
        return tk.Error(tk_msg::kPolylineWriteStage);
    }
}

/* ---- reading ----------------------------------------------------------------------- */

TK_Status TK_PolyPolypoint::read_point_floats(BStreamFileToolkit &tk, int n)
{
    // 65536 bytes make 16384 floats per piece. m_progress counts the floats that have arrived and
    // moves on only after a full piece, so a call that stops early resumes with the same piece. It
    // must be 0 when a new block starts.
    int const piece_floats = kPieceBytes / 4;
    while (m_progress < n) {
        int piece = n - m_progress < piece_floats ? n - m_progress : piece_floats;
        if (m_points == nullptr || m_points_allocated < m_progress + piece) {
            // Doubling keeps the copying low, and the cap at n avoids overshoot. For n = 100000
            // and no buffer yet, the capacity goes 16384, 32768, 65536, then 100000 where doubling
            // would give 131072. The 64-bit type keeps the doubling from overflowing.
            int64_t wanted = 2 * static_cast<int64_t>(m_points_allocated);
            if (wanted < m_progress + piece)
                wanted = m_progress + piece;
            if (wanted > n)
                wanted = n;
            float *grown = new (std::nothrow) float[static_cast<size_t>(wanted)];
            if (grown == nullptr)
                return tk.Error(tk_msg::kPolylineReadAlloc);
            if (m_points != nullptr && m_progress > 0)
                std::memcpy(grown, m_points, sizeof(float) * static_cast<size_t>(m_progress));
            delete[] m_points;
            m_points = grown;
            m_points_allocated = static_cast<int>(wanted);
        }
        TK_Status status = GetData(tk, m_points + m_progress, piece);
        if (status != TK_Normal)
            return status;
        m_progress += piece;
    }
    m_progress = 0;
    return TK_Normal;
}

// Byte version of read_point_floats, filling m_workspace. It serves both the compressed points and
// the leftovers, so the second block overwrites the first, which must be decoded by then.
TK_Status TK_PolyPolypoint::read_work_bytes(BStreamFileToolkit &tk, int n)
{
    while (m_progress < n) {
        int piece = n - m_progress < kPieceBytes ? n - m_progress : kPieceBytes;
        if (m_workspace == nullptr || m_workspace_allocated < m_progress + piece) {
            int64_t wanted = 2 * static_cast<int64_t>(m_workspace_allocated);
            if (wanted < m_progress + piece)
                wanted = m_progress + piece;
            if (wanted > n)
                wanted = n;
            auto *grown = new (std::nothrow) unsigned char[static_cast<size_t>(wanted)];
            if (grown == nullptr)
                return tk.Error(tk_msg::kPolylineWorkAlloc);
            if (m_workspace != nullptr && m_progress > 0)
                std::memcpy(grown, m_workspace, static_cast<size_t>(m_progress));
            delete[] m_workspace;
            m_workspace = grown;
            m_workspace_allocated = static_cast<int>(wanted);
        }
        TK_Status status = GetData(tk, m_workspace + m_progress, piece);
        if (status != TK_Normal)
            return status;
        m_progress += piece;
    }
    m_progress = 0;
    m_workspace_used = n;
    return TK_Normal;
}

// Mirrors write_compressed_points item by item, with m_substage marking the place to resume. The
// bytes are only collected here; decoding waits for Read_Decode, once they are all present.
TK_Status TK_PolyPolypoint::read_compressed_points(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_substage) {
    case 0:
        if (m_options & Option_Global_Quantization) {
            if (!box_from_world(tk))
                return tk.Error(tk_msg::kPolylineNoBounding);
        } else if ((status = GetData(tk, m_bbox, 2 * m_stored_axes)) != TK_Normal) {
            return status;
        }
        m_substage = 1;
        [[fallthrough]];
    case 1:
        if ((status = GetData(tk, m_bits)) != TK_Normal)
            return status;
        // Scheme 6 stores bits + 1 bits per component, so its limit is one lower to keep a field
        // within 31 bits. These limits also keep the shift that computes the largest quantised
        // value in range.
        if (m_bits < 1 || m_bits > 31 || (m_compression_scheme == 6 && m_bits > 30))
            return tk.Error(tk_msg::kBadBits);
        m_substage = 2;
        [[fallthrough]];
    case 2:
        if ((status = GetData(tk, m_workspace_used)) != TK_Normal)
            return status;
        if (m_workspace_used < 0)
            return tk.Error(tk_msg::kShortPackedData);
        m_progress = 0;
        m_substage = 3;
        [[fallthrough]];
    case 3:
        if ((status = read_work_bytes(tk, m_workspace_used)) != TK_Normal)
            return status;
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kPolylineReadPointsStage);
    }
}

TK_Status TK_PolyPolypoint::process_line_extend_points(BStreamFileToolkit &tk)
{
    // Decodes scheme 6, where each component is stored as its distance from a straight-line guess
    // based on the two points before it. Results go into m_points as packed per-point floats, so
    // m_points must already have room for them.
    int const dims = m_stored_axes;
    int const top = static_cast<int>((1u << m_bits) - 1u);
    // Size in bytes, rounded up to whole 32-bit words. For 8 bits, 10 points and 3 axes: 9 * 30 =
    // 270 bits, which takes 9 words or 36 bytes. Checking it first keeps the stream's word
    // capacity within the bytes that were read.
    int64_t const needed =
        ((static_cast<int64_t>(m_bits + 1) * m_point_count * dims + 31) / 32) * 4;
    if (m_workspace_used < needed)
        return tk.Error(tk_msg::kPolylineBitUnpack);
    word_bit_stream stream;
    word_bit_stream_attach(stream, nullptr, 0);
    // Reading only: the stream points at the bytes read without clearing
    // them as attach would.
    stream.words = m_workspace;
    stream.capacity = static_cast<int32_t>(needed / 4);
    float step[3];
    for (int c = 0; c < dims; ++c)
        step[c] = (m_bbox[dims + c] - m_bbox[c]) * (1.0f / static_cast<float>(top));
    int64_t previous[3] = {}, before[3] = {};
    for (int i = 0; i < m_point_count; ++i)
        for (int c = 0; c < dims; ++c) {
            // The first point is predicted as 0, the second as equal to the first, and later ones
            // by continuing the last step, limited to 0 through top. After 90 and 100 the guess is
            // 110.
            int64_t predicted = 0;
            if (i == 1) {
                predicted = previous[c];
            } else if (i > 1) {
                predicted = 2 * previous[c] - before[c];
                predicted = predicted < 0 ? 0 : predicted > top ? top : predicted;
            }
            int64_t field = word_bit_stream_get(stream, m_bits + 1);
            // A field equal to top means that the guess was exact. With top = 255 and a guess of
            // 110, field 255 gives 110 and field 250 gives 115. When the field equals the guess, q
            // is top, and the upper bound is used directly so that rounding in step cannot shift
            // it.
            int64_t q = predicted + top - field;
            m_points[static_cast<size_t>(i) * dims + c] =
                field == predicted ? m_bbox[dims + c]
                                   : m_bbox[c] + static_cast<float>(q) * step[c];
            // The history keeps quantised integers, not the floats, so rounding does not build up
            // from point to point.
            before[c] = previous[c];
            previous[c] = q;
        }
    if (!stream.ok)
        return tk.Error(tk_msg::kPolylineBitUnpack);
    return TK_Normal;
}

// Reads what write_trivial_leftovers puts out and places the floats straight after the per-point
// ones in m_points. Read_Decode must have sized that array for m_points_num_floats beforehand.
TK_Status TK_PolyPolypoint::read_trivial_leftovers(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    size_t const offset = static_cast<size_t>(m_stored_axes) * m_point_count;
    switch (m_substage) {
    case 0:
        m_leftover_count = (m_options & kAxisCodes) != 0
                               ? m_points_num_floats - m_stored_axes * m_point_count
                               : 0;
        if (m_leftover_count == 0)
            return TK_Normal;
        // A lone constant is a plain float with no marker byte, range or packed block. The
        // substage is still 0 here, so an interrupted read simply starts over at this float.
        if (m_leftover_count == 1) {
            if ((status = GetData(tk, m_points[offset])) != TK_Normal)
                return status;
            return TK_Normal;
        } else {
            unsigned char ignored = 0;
            if ((status = GetData(tk, ignored)) != TK_Normal)
                return status;
        }
        m_substage = 1;
        [[fallthrough]];
    case 1:
        if ((status = GetData(tk, m_leftover_range, 2)) != TK_Normal)
            return status;
        m_substage = 2;
        [[fallthrough]];
    case 2:
        if ((status = GetData(tk, m_workspace_used)) != TK_Normal)
            return status;
        if (m_workspace_used < 0)
            return tk.Error(tk_msg::kShortPackedData);
        m_progress = 0;
        m_substage = 3;
        [[fallthrough]];
    case 3:
        if ((status = read_work_bytes(tk, m_workspace_used)) != TK_Normal)
            return status;
        m_substage = 4;
        [[fallthrough]];
    case 4: {
        // The decoder takes the address of a pointer, so a local copy is passed and m_points keeps
        // pointing at the start of the array. The bit count is the one read with the points.
        float *out = m_points + offset;
        status = unpack_and_dequantize_floats(&out, m_workspace, m_workspace_used, 1, tk,
                                              m_leftover_count, m_bits, m_leftover_range);
        if (status != TK_Normal)
            return status;
        m_substage = 0;
        return TK_Normal;
    }
    default:
        return tk.Error(tk_msg::kPolylineReadPointsStage);
    }
}

TK_Status TK_PolyPolypoint::unmangle(BStreamFileToolkit &tk)
{
    // Undoes mangle by spreading the packed floats back into xyz triples. Without axis codes the
    // packed layout is already xyz, so nothing is done.
    if ((m_options & kAxisCodes) == 0)
        return TK_Normal;
    if (m_points_num_floats <= 0)
        return tk.Error(tk_msg::kPolylineUnmangle);
    // One float for an axis of every point stands for point count floats:
    // a record of a few bytes asks for three floats a point, so what it
    // builds beyond its packed floats is charged first.
    uint64_t const built = 12 * static_cast<uint64_t>(m_point_count);
    uint64_t const carried = 4 * static_cast<uint64_t>(m_points_num_floats);
    TK_Status status = tk.ChargeExpansion(built > carried ? built - carried : 0);
    if (status != TK_Normal)
        return status;
    size_t const floats = 3 * static_cast<size_t>(m_point_count > 0 ? m_point_count : 1);
    float *points = new (std::nothrow) float[floats];
    if (points == nullptr)
        return tk.Error(tk_msg::kPolylineWriteAlloc);
    // k runs once through the packed floats: stored axes first, then the constants by axis. The
    // loops consume just as many floats as figure_m_points_num_floats counted for the same codes.
    int k = 0;
    for (int i = 0; i < m_point_count; ++i)
        for (int a = 0; a < 3; ++a)
            if (axis_code(a) == Axis_Code_Stored)
                points[3 * i + a] = m_points[k++];
    for (int a = 0; a < 3; ++a) {
        switch (axis_code(a)) {
        case Axis_Code_Zero:
            for (int i = 0; i < m_point_count; ++i)
                points[3 * i + a] = 0.0f;
            break;
        case Axis_Code_One_Value: {
            float value = m_points[k++];
            for (int i = 0; i < m_point_count; ++i)
                points[3 * i + a] = value;
            break;
        }
        case Axis_Code_Per_Polyline: {
            // The indices stay inside the point array because Read_Lengths has made sure that the
            // lengths add up to the point count. A polyline of length 0 still uses up one packed
            // value.
            int start = 0;
            for (int p = 0; p < m_primitive_count; ++p) {
                float value = m_points[k++];
                for (int i = 0; i < m_lengths[p]; ++i)
                    points[3 * (start + i) + a] = value;
                start += m_lengths[p];
            }
            break;
        }
        default:
            break;
        }
    }
    delete[] m_points;
    m_points = points;
    m_points_allocated = static_cast<int>(floats);
    return TK_Normal;
}

TK_Status TK_PolyPolypoint::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case Read_Options:
        if ((status = GetData(tk, m_options)) != TK_Normal)
            return status;
        // Counted from the codes because later stages use it as the number of components per
        // point. Reset's value of 3 would be wrong for a record with constant axes.
        m_stored_axes = 0;
        for (int a = 0; a < 3; ++a)
            if (axis_code(a) == Axis_Code_Stored)
                ++m_stored_axes;
        m_length_sum = 0;
        m_stage = Read_Point_Count;
        [[fallthrough]];
    case Read_Point_Count:
        if ((status = GetData(tk, m_point_count)) != TK_Normal)
            return status;
        if (!validate_count(m_point_count, Max_Count))
            return tk.Error(tk_msg::kPolylineCount);
        m_stage = Read_Primitive_Count;
        [[fallthrough]];
    case Read_Primitive_Count:
        if (m_options & Option_Single_Polyline) {
            // One polyline of all the points; no lengths follow.
            if (set_lengths(1))
                return tk.Error(tk_msg::kPolylineReadAlloc);
            m_lengths[0] = m_point_count;
            m_length_sum = m_point_count;
        } else if (m_options & Option_Primitive_Count) {
            int count = 0;
            if ((status = GetData(tk, count)) != TK_Normal)
                return status;
            if (!validate_count(count, Max_Count))
                return tk.Error(tk_msg::kPolylineCount);
            m_primitive_count = count;
        } else {
            m_primitive_count = 0;
        }
        m_progress = 0;
        m_stage = Read_Lengths;
        [[fallthrough]];
    case Read_Lengths:
        if (!(m_options & Option_Single_Polyline)) {
            bool const counted = (m_options & Option_Primitive_Count) != 0;
            // m_progress counts the lengths read; the array grows with them.
            while (counted ? m_progress < m_primitive_count : m_length_sum < m_point_count) {
                if (m_progress >= Max_Count)
                    return tk.Error(tk_msg::kPolylineCount);
                if (m_lengths == nullptr || m_progress >= m_lengths_allocated) {
                    // Small arrays grow by 16 and larger ones double: 0, 16, 32 and so on up to
                    // 112, then 224. The new size always exceeds m_progress, so the next length
                    // fits.
                    int64_t grown_size = m_lengths_allocated <= 100
                                             ? int64_t{m_lengths_allocated} + 16
                                             : 2 * int64_t{m_lengths_allocated};
                    int *grown = new (std::nothrow) int[static_cast<size_t>(grown_size)];
                    if (grown == nullptr)
                        return tk.Error(tk_msg::kPolylineReadAlloc);
                    if (m_lengths != nullptr && m_progress > 0)
                        std::memcpy(grown, m_lengths, sizeof(int) * static_cast<size_t>(m_progress));
                    delete[] m_lengths;
                    m_lengths = grown;
                    m_lengths_allocated = static_cast<int>(grown_size);
                }
                int length = 0;
                if ((status = GetData(tk, length)) != TK_Normal)
                    return status;
                // Compared with the points still unassigned, so the running sum can neither pass
                // the point count nor overflow. With 10 points and 7 used, 3 is accepted and 4 is
                // refused.
                if (length < 0 || length > m_point_count - m_length_sum)
                    return tk.Error(tk_msg::kPolylineLengths);
                m_lengths[m_progress++] = length;
                m_length_sum += length;
            }
            // Catches a counted list that ends short of the points. The uncounted loop cannot stop
            // short, as the sum is its own end condition.
            if (m_length_sum != m_point_count)
                return tk.Error(tk_msg::kPolylineLengths);
            // For an uncounted record this is where the number of polylines becomes known, and
            // figure_m_points_num_floats below depends on it.
            m_primitive_count = m_progress;
            m_progress = 0;
        }
        if ((status = figure_m_points_num_floats(tk)) != TK_Normal)
            return status;
        m_stage = Read_Scheme;
        [[fallthrough]];
    case Read_Scheme:
        if (m_options & Option_Compressed) {
            if ((status = GetData(tk, m_compression_scheme)) != TK_Normal)
                return status;
        } else {
            m_compression_scheme = 4;
        }
        // Both counters are shared by several steps, so they are cleared before the point data
        // begins.
        m_progress = 0;
        m_substage = 0;
        m_stage = Read_Points;
        [[fallthrough]];
    case Read_Points:
        // Plain data arrives with its constants already behind the per-point floats, in the layout
        // unmangle expects, so the decode and leftovers stages pass it through.
        if (m_compression_scheme == 4)
            status = read_point_floats(tk, m_points_num_floats);
        else
            status = read_compressed_points(tk);
        if (status != TK_Normal)
            return status;
        m_stage = Read_Decode;
        [[fallthrough]];
    case Read_Decode:
        // Scheme numbers other than 1, 4 and 6 are refused here, after their block has been read
        // in the compressed layout.
        if (m_compression_scheme != 4) {
            if (m_compression_scheme != 1 && m_compression_scheme != 6)
                return tk.Error(tk_msg::kPolylineReadScheme);
            if (m_compression_scheme == 6) {
                // Line-extend data: bits + 1 bits a component unpack to a
                // float each. (Scheme 1 unpacks through the bit packing,
                // which charges for itself.)
                uint64_t const built = 4 * static_cast<uint64_t>(m_points_num_floats);
                uint64_t const carried = static_cast<uint64_t>(m_workspace_used);
                if ((status = tk.ChargeExpansion(built > carried ? built - carried : 0)) != TK_Normal)
                    return status;
            }
            // The packed floats: the per-point ones decoded now, the
            // leftovers after them.
            float *packed = new (std::nothrow)
                float[static_cast<size_t>(m_points_num_floats > 0 ? m_points_num_floats : 1)];
            if (packed == nullptr)
                return tk.Error(tk_msg::kPolylineReadAlloc);
            // Anything held in m_points from before is dropped, as the compressed input is in
            // m_workspace. The new array has room for the leftovers as well, which the next stage
            // adds without another allocation.
            delete[] m_points;
            m_points = packed;
            m_points_allocated = m_points_num_floats;
            if (m_compression_scheme == 6) {
                if ((status = process_line_extend_points(tk)) != TK_Normal)
                    return status;
            } else if (m_point_count > 0 && m_stored_axes > 0) {
                // The same test as in compute_trivial_points, choosing the byte format for eight
                // bits on three axes.
                if (m_bits == 8 && m_stored_axes == 3)
                    status = dequantize_bytes_3d(&m_points, m_workspace, m_workspace_used, tk,
                                                 m_point_count, m_bbox);
                else
                    status = unpack_and_dequantize_floats(&m_points, m_workspace,
                                                          m_workspace_used, m_stored_axes, tk,
                                                          m_point_count, m_bits, m_bbox);
                if (status != TK_Normal)
                    return status;
            }
        }
        // The leftovers use m_substage for their own steps and must start at 0.
        m_substage = 0;
        m_stage = Read_Leftovers;
        [[fallthrough]];
    case Read_Leftovers:
        if (m_compression_scheme != 4 && (status = read_trivial_leftovers(tk)) != TK_Normal)
            return status;
        m_stage = Read_Unmangle;
        [[fallthrough]];
        TK_STAGE_LAST(Read_Unmangle, unmangle(tk));
    default:
        return tk.Error(tk_msg::kPolylineReadStage);
    }
}
