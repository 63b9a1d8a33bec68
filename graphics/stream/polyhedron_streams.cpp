/*
 * polyhedron_streams.cpp - the per-point attribute streams of the
 * polyhedron section: vertex normals (quantised, direction codes, angle
 * pairs or plain), texture parameters, the three vertex colours and the
 * three vertex colour indices.
 *
 * Every stream is resumable: m_substage names the next field, m_progress
 * counts bytes of a block being read and m_progress_index the element
 * reached in an element loop, so a stream cut by the end of a block
 * resumes at the same field. Quantised data is packed into the record's
 * work buffer once, before the first field that depends on it (the box or
 * the length), and written from there.
 *
 * Reading trusts nothing: counts are held to the point count, indices
 * below it, lengths are read in pieces as their bytes arrive and decoding
 * never runs past the bytes read. The marker streams (plain values) share
 * the plain-stream engine of polyhedron_face_streams.cpp.
 */
#include "graphics/stream/polyhedron.h"

#include <cstring>
#include <new>

#include "graphics/stream/bit_packing.h"
#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/normal_codes.h"
#include "graphics/stream/polyhedron_stream_fields.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// From this version the quantised streams carry scheme, bits and length
// fields and use the general packer; below it the eight-bit forms.
constexpr int kPackedVersion = 650;
// From this version normals default to angle pairs (plain or quantised).
constexpr int kAngleNormalVersion = 907;
// From this version parameter streams carry their width and may be plain.
constexpr int kParameterWidthVersion = 1175;

} // namespace

/* ---- vertex normals ------------------------------------------------------------ */

TK_Status TK_Polyhedron::write_vertex_normals_main(BStreamFileToolkit &tk)
{
    // Three forms are chosen by the tool's settings: the full-resolution flag gives raw floats, a
    // normal depth above 15 bits gives box or angle quantising, and a smaller depth gives scheme
    // 3. The choice is stored in the record, so a call resumed after the opcode does not decide
    // again. The writers branched to below go on from substage 2.
    int const version = tk.GetTargetVersion();
    // This step puts no bytes in the stream; it just fixes the opcode, scheme and sample width. It
    // therefore cannot be cut by a full buffer, and the element index is zeroed here for the list
    // loops that follow.
    if (m_substage == 0) {
        bool const all = m_normalcount == m_pointcount;
        int const depth = tk.GetNumNormalBits();
        int bits = 0;
        if (tk.GetWriteFlags(TK_Full_Resolution_Normals)) {
            // The odd code of each pair covers the whole point array and the even code carries an
            // index list. Targets below 907 get three floats per normal (17 or 18), later ones get
            // two angles (19 or 20).
            m_optionals = version < kAngleNormalVersion ? (all ? 17 : 18) : (all ? 19 : 20);
            m_compression_scheme = 4;
        } else if (depth > 15) {
            // The depth is a total for the whole normal and is shared out over its samples. A
            // depth of 30 gives scheme 1 with 30 / 3 = 10 bits for each of three components below
            // version 907, and scheme 7 with 30 / 2 = 15 bits for each of two angles from 907 on.
            // Targets below 650 get 8 bits whatever the depth.
            m_optionals = all ? 1 : 2;
            if (version < kAngleNormalVersion) {
                m_compression_scheme = 1;
                bits = version < kPackedVersion ? 8 : depth / 3;
            } else {
                m_compression_scheme = 7;
                bits = depth / 2;
            }
        } else {
            // A depth of 9 gives 8 bits and a depth of 12 gives 10. Here the all form is chosen
            // once more than half of the points have normals, not just when they all do: with 10
            // points, 6 normals give opcode 1 and 5 give opcode 2.
            m_compression_scheme = 3;
            bits = depth < 10 ? 8 : 10;
            m_optionals = m_normalcount > m_pointcount / 2 ? 1 : 2;
        }
        m_bits_per_sample = static_cast<unsigned char>(clamp_bits(bits));
        m_progress_index = 0;
        m_substage = 1;
    }
    // If the put does not complete, m_substage stays at 1 and the next call repeats just the
    // opcode. Moving to 2 before the branch matters, because the first case of each normal writer
    // is 2.
    if (m_substage == 1) {
        Stream_Fields io;
        TK_Status status = io.PutData(tk, m_optionals);
        if (status != TK_Normal)
            return status;
        m_substage = 2;
    }
    // The polar and plain codes share a writer; that writer looks at m_optionals again to learn
    // whether a normal is two floats or three.
    switch (m_optionals) {
    case Code_Vertex_Normals_Compressed_All:
        return write_vertex_normals_compressed_all(tk);
    case Code_Vertex_Normals_Compressed:
        return write_vertex_normals_compressed(tk);
    case Code_Vertex_Normals_All:
    case Code_Vertex_Normals_Polar_All:
        return write_vertex_normals_all(tk);
    case Code_Vertex_Normals:
    case Code_Vertex_Normals_Polar:
        return write_vertex_normals(tk);
    default:
        return tk.Error(tk_msg::kWriteNormalsMain);
    }
}

// Writes scheme, bits, the length from version 650 on, then the packed block for the whole point
// array. Packing is a substage of its own between the bits and the length, so a resume while the
// length or the bytes are going out finds the finished block in the record and does not pack
// again.
TK_Status TK_Polyhedron::write_vertex_normals_compressed_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP(2, io.PutData(tk, m_compression_scheme));
        TK_STEP(3, io.PutData(tk, m_bits_per_sample));
    case 4:
        // The packers report the block size through m_workspace_used, while m_workspace_allocated
        // keeps the buffer's capacity, so the buffer can serve one stream after another. The used
        // size is reset here because an earlier stream may have left its own.
        m_workspace_used = 0;
        switch (m_compression_scheme) {
        case 1:
            // Below 650 the three components take one byte each. From 650 on the general packer
            // takes the width from m_bits_per_sample, which the reader gets from the field written
            // at substage 3.
            if (version < kPackedVersion)
                status = quantize_bytes_3d(kNormalBox, tk, m_pointcount, m_normals, nullptr, 0,
                                           nullptr, &m_workspace_allocated, &m_workspace_used,
                                           &m_workspace);
            else
                status = quantize_and_pack_floats(kNormalBox, tk, m_pointcount, 3, m_normals,
                                                  m_bits_per_sample, nullptr,
                                                  &m_workspace_allocated, &m_workspace_used,
                                                  &m_workspace);
            break;
        case 3:
            // Scheme 3 is handed the whole record instead of an array, as it encodes a normal as a
            // direction code and not as separate samples.
            status = repulse_compress_normals(*this, tk, m_bits_per_sample);
            break;
        case 7:
            // The conversion works in place: afterwards m_normals holds angle pairs, with the pair
            // of point i at 2 * i, and no longer the three components. The packer is therefore
            // told a tuple width of 2 and given the angle box.
            normals_to_angles(m_normals, m_pointcount);
            status = quantize_and_pack_floats(kAngleBox, tk, m_pointcount, 2, m_normals,
                                              m_bits_per_sample, nullptr, &m_workspace_allocated,
                                              &m_workspace_used, &m_workspace);
            break;
        default:
            return tk.Error(tk_msg::kWriteNormalsCase);
        }
        if (status != TK_Normal)
            return status;
        // Leaving substage 4 only after packing has succeeded keeps the conversion and packing out
        // of any later resume.
        m_substage = 5;
        [[fallthrough]];
        // Below 650 no length is written. The reader works it out from the point count instead, so
        // the block must then have exactly the size that read_vertex_normals_compressed_all
        // computes.
        TK_STEP_IF(5, version >= kPackedVersion, io.PutData(tk, m_workspace_used));
        TK_LAST(6, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kWriteNormalsCompressedAll);
    }
}

// The listed form: scheme, bits, count, the indices of the points flagged Vertex_Normal, the
// length from 650 on, then the packed normals of those same points. Count, list and data are all
// driven by m_vflags, so the flags must not change between the calls that write one stream.
TK_Status TK_Polyhedron::write_vertex_normals_compressed(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    int const total = m_pointcount;
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP(2, io.PutData(tk, m_compression_scheme));
        TK_STEP(3, io.PutData(tk, m_bits_per_sample));
        // The count goes out in a compact form sized by the point total, so the reader must know
        // the same total to decode it. It is recounted from the flags, not taken from
        // m_normalcount, which keeps it equal to the length of the list that follows.
        TK_STEP(4, io.put_compact(tk, flagged_count(m_vflags, total, Vertex_Normal), total));
        TK_STEP(5, write_index_list(io, tk, m_progress_index, total, m_vflags, Vertex_Normal));
    case 6:
        m_workspace_used = 0;
        // Without a flag array no point is selected. The block then stays at zero length, which
        // agrees with a stream that lists no points.
        if (m_vflags == nullptr) {
            status = TK_Normal;
        } else if (version < kPackedVersion) {
            status = quantize_bytes_3d(kNormalBox, tk, total, m_normals, m_vflags, Vertex_Normal,
                                       nullptr, &m_workspace_allocated, &m_workspace_used,
                                       &m_workspace);
        } else if (m_compression_scheme == 7) {
            // The flags are passed to both calls so that they select the same points. The pairs
            // stay indexed by point, not closed up, which is what the packer expects when it walks
            // the array with the flags.
            normals_to_angles(m_normals, total, m_vflags, Vertex_Normal);
            status = quantize_and_pack_floats(kAngleBox, tk, total, 2, m_normals, m_vflags,
                                              Vertex_Normal, m_bits_per_sample, nullptr,
                                              &m_workspace_allocated, &m_workspace_used,
                                              &m_workspace);
        } else {
            // Scheme 3 comes this way as well as scheme 1. In the listed form it is packed as
            // three samples per normal against the normal box, and not as direction codes, and
            // read_vertex_normals_compressed likewise treats every scheme but 7 as three samples.
            status = quantize_and_pack_floats(kNormalBox, tk, total, 3, m_normals, m_vflags,
                                              Vertex_Normal, m_bits_per_sample, nullptr,
                                              &m_workspace_allocated, &m_workspace_used,
                                              &m_workspace);
        }
        if (status != TK_Normal)
            return status;
        m_substage = 7;
        [[fallthrough]];
        TK_STEP_IF(7, version >= kPackedVersion, io.PutData(tk, m_workspace_used));
        TK_LAST(8, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(version < kPackedVersion ? tk_msg::kWriteNormalsCompressedOld
                                                 : tk_msg::kWriteNormalsCompressed);
    }
}

// Writes the whole normal array as raw floats, two per point for the polar code and three
// otherwise. There is no count field, because the reader uses the point count it already has.
TK_Status TK_Polyhedron::write_vertex_normals_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    bool const polar = m_optionals == Code_Vertex_Normals_Polar_All;
    TK_Status status = TK_Normal;
    switch (m_substage) {
    case 2:
        // The conversion has its own substage because it overwrites m_normals. If it shared a step
        // with the put, a resumed call would take the angle pairs for components and convert them
        // a second time.
        if (polar)
            normals_to_angles(m_normals, m_pointcount);
        m_substage = 3;
        [[fallthrough]];
        TK_LAST(3, io.PutData(tk, m_normals, (polar ? 2 : 3) * m_pointcount));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kWriteNormalsAll);
    }
}

// Writes count, index list and then the raw floats of the flagged points in rising point order.
// The reader walks its own flags in the same order, so the data carries no indices of its own.
TK_Status TK_Polyhedron::write_vertex_normals(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    bool const polar = m_optionals == Code_Vertex_Normals_Polar;
    int const total = m_pointcount;
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP(2, io.put_compact(tk, flagged_count(m_vflags, total, Vertex_Normal), total));
        TK_STEP(3, write_index_list(io, tk, m_progress_index, total, m_vflags, Vertex_Normal));
    case 4:
        // As in the all form, the in-place conversion must run once only, so it is closed off by
        // the move to substage 5 before any value is written.
        if (polar)
            normals_to_angles(m_normals, total, m_vflags, Vertex_Normal);
        m_substage = 5;
        [[fallthrough]];
    case 5:
        // The loop starts from m_progress_index and so relies on the index list step leaving it at
        // zero. After a cut it holds the point whose value did not go out, and the next call
        // repeats that point.
        if (m_vflags != nullptr)
            for (; m_progress_index < total; ++m_progress_index)
                if (m_vflags[m_progress_index] & Vertex_Normal) {
                    // Converted pairs lie two floats apart and plain normals three, so the stride
                    // has to follow the width. For point 4 the data starts at float 8 in the polar
                    // form and at float 12 in the plain one.
                    int width = polar ? 2 : 3;
                    status = io.PutData(tk, m_normals + width * m_progress_index, width);
                    if (status != TK_Normal)
                        return status;
                }
        // The index is cleared along with the substage so that the next stream's element loop
        // begins at the first point.
        m_progress_index = 0;
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kWriteNormals);
    }
}

// Mirrors write_vertex_normals_compressed_all, but counts its substages from 0, since the opcode
// is already in m_optionals when a reader starts. It tests the version of the stream being read,
// not the target version. The packed bytes are gathered in the work buffer first and decoded in
// one go at substage 4.
TK_Status TK_Polyhedron::read_vertex_normals_compressed_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetVersion();
    int const total = m_pointcount;
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP(0, io.GetData(tk, m_compression_scheme));
        TK_STEP(1, io.GetData(tk, m_bits_per_sample));
    case 2:
        if (version >= kPackedVersion) {
            // The length is a signed field from the stream, so a negative value is refused here
            // before it can be used as a byte count.
            if ((status = io.GetData(tk, m_workspace_used)) != TK_Normal)
                return status;
            if (m_workspace_used < 0)
                return tk.Error(tk_msg::kShortPackedData);
        } else if (m_compression_scheme == 1) {
            // Older streams have no length field, so the size follows from the layout: three
            // one-byte components per point, which makes 300 bytes for 100 points.
            m_workspace_used = 3 * total;
        } else {
            // Other schemes take one code of m_bits_per_sample bits per point, rounded up to whole
            // bytes: 5 points at 10 bits are 50 bits, and (50 + 7) / 8 gives 7 bytes. The product
            // is formed in 64 bits because a large point count times the bit width could overflow
            // an int.
            m_workspace_used =
                static_cast<int>((static_cast<int64_t>(m_bits_per_sample) * total + 7) / 8);
        }
        // The byte counter has to be zero before the block read begins and must not be touched on
        // a resume, so it is reset here, in the step that runs before substage 3.
        m_progress = 0;
        m_substage = 3;
        [[fallthrough]];
        TK_STEP(3, read_workspace_bytes(tk, m_workspace_used));
    case 4:
        // The normal array and the flags used below must exist before decoding. A nonzero return
        // means they could not be provided, and the read ends with an error.
        if (set_vertex_normals())
            return tk.Error();
        if (m_compression_scheme == 1 || m_compression_scheme == 7) {
            if (m_compression_scheme == 1 && (version < kPackedVersion))
                status = dequantize_bytes_3d(&m_normals, m_workspace, m_workspace_used, tk, total,
                                             kNormalBox);
            else if (m_compression_scheme == 1)
                status = unpack_and_dequantize_floats(&m_normals, m_workspace, m_workspace_used,
                                                      3, tk, total, m_bits_per_sample,
                                                      kNormalBox);
            else
                status = unpack_and_dequantize_floats(&m_normals, m_workspace, m_workspace_used,
                                                      2, tk, total, m_bits_per_sample, kAngleBox);
            if (status != TK_Normal)
                return status;
            // The unpacker has left two angles per point in m_normals. They are widened in place
            // to three components, which is the form the rest of the record expects.
            if (m_compression_scheme == 7)
                angles_to_normals(m_normals, total);
            // The all form has no index list to set the flags, so they are set here, once the
            // values have been decoded. That way a failed decode does not mark points as having
            // normals.
            for (int i = 0; i < total; ++i)
                m_vflags[i] |= Vertex_Normal;
            m_normalcount = total;
        } else {
            // The direction code decoder works on the record itself, so the count is cleared
            // before it runs, and the flag loop and count of the other branch are not applied
            // here.
            m_normalcount = 0;
            if ((status = repulse_decompress_normals(*this, tk, m_bits_per_sample)) != TK_Normal)
                return status;
        }
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kReadNormalsCompressed);
    }
}

// Reads the listed form in two stages: the index list sets Vertex_Normal in m_vflags, then the
// packed normals are decoded into a temporary array and spread over the flagged points. The stream
// stores the normals without gaps, while the record keeps one slot per point, hence the detour.
TK_Status TK_Polyhedron::read_vertex_normals_compressed(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetVersion();
    int const total = m_pointcount;
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP(0, io.GetData(tk, m_compression_scheme));
        TK_STEP(1, io.GetData(tk, m_bits_per_sample));
    case 2:
        // The count is held to the point total, as at most one normal per point can be stored. The
        // list and the block length below both depend on it.
        if ((status = io.get_count(tk, m_normalcount, total,
                                       tk_msg::kNormalCountCompressed)) != TK_Normal)
            return status;
        m_progress_index = 0;
        m_substage = 3;
        [[fallthrough]];
        TK_STEP(3, read_index_list(io, tk, m_progress_index, m_normalcount, total, m_vflags,
                                   Vertex_Normal, tk_msg::kNormalIndex2));
    case 4:
        // From 650 on the length is a field of the stream. Below that there is none, and three
        // bytes for each of the m_normalcount normals are assumed, matching the eight-bit packer.
        if ((status = io.get_block_length(tk, version >= kPackedVersion, 3, m_normalcount,
                                              m_workspace_used)) != TK_Normal)
            return status;
        m_progress = 0;
        m_substage = 5;
        [[fallthrough]];
        TK_STEP(5, read_workspace_bytes(tk, m_workspace_used));
    case 6: {
        // Decoding into a separate array means a block that fails to decode leaves m_normals as it
        // was.
        Float_Array decoded;
        int width = 3;
        if (version < kPackedVersion) {
            status = dequantize_bytes_3d(&decoded.p, m_workspace, m_workspace_used, tk,
                                         m_normalcount, kNormalBox);
        } else if (m_compression_scheme == 7) {
            // Scheme 7 yields pairs, so the spreading loop has to step through the decoded array
            // by 2 and convert each pair on its way to the three-float slot.
            width = 2;
            status = unpack_and_dequantize_floats(&decoded.p, m_workspace, m_workspace_used, 2,
                                                  tk, m_normalcount, m_bits_per_sample,
                                                  kAngleBox);
        } else {
            status = unpack_and_dequantize_floats(&decoded.p, m_workspace, m_workspace_used, 3,
                                                  tk, m_normalcount, m_bits_per_sample,
                                                  kNormalBox);
        }
        if (status != TK_Normal)
            return status;
        if (set_vertex_normals())
            return tk.Error();
        // k counts the decoded normals and i the points. With points 2 and 5 flagged, normal 0
        // goes to float 6 and normal 1 to float 15. This needs the writer's rising index order.
        // The test on k stops the loop from reading past the decoded normals if more points are
        // flagged than this stream counted, and the test on i ends it if fewer are.
        int k = 0;
        for (int i = 0; i < total && k < m_normalcount; ++i)
            if (m_vflags[i] & Vertex_Normal) {
                float *out = m_normals + 3 * i;
                if (width == 2)
                    angle_to_normal(decoded.p[2 * k], decoded.p[2 * k + 1], out);
                else
                    std::memcpy(out, decoded.p + 3 * k, 3 * sizeof(float));
                ++k;
            }
        m_substage = 0;
        return TK_Normal;
    }
    default:
        return tk.Error(version < kPackedVersion ? tk_msg::kReadNormalsCompressedOld
                                                 : tk_msg::kReadNormalsCompressed);
    }
}

// Reads the single raw block of the all form. With just one field there is no substage to keep, so
// a resumed call starts at the top again, including the call that provides the array.
TK_Status TK_Polyhedron::read_vertex_normals_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    bool const polar = m_optionals == Code_Vertex_Normals_Polar_All;
    if (set_vertex_normals())
        return tk.Error();
    TK_Status status = io.GetData(tk, m_normals, (polar ? 2 : 3) * m_pointcount);
    if (status != TK_Normal)
        return status;
    // The pairs were read into the front of the three-float array and are now expanded in place.
    // This must wait until the whole block has arrived, because it overwrites the pairs.
    if (polar)
        angles_to_normals(m_normals, m_pointcount);
    m_normalcount = m_pointcount;
    return TK_Normal;
}

// Reads count and index list, then the raw values straight into the slots of the flagged points.
// No temporary array is needed, since the values are read one point at a time.
TK_Status TK_Polyhedron::read_vertex_normals(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    bool const polar = m_optionals == Code_Vertex_Normals_Polar;
    int const total = m_pointcount;
    TK_Status status = TK_Normal;
    switch (m_substage) {
    case 0:
        if ((status = io.get_count(tk, m_normalcount, total, tk_msg::kNormalCount)) != TK_Normal)
            return status;
        m_progress_index = 0;
        m_substage = 1;
        [[fallthrough]];
        TK_STEP(1, read_index_list(io, tk, m_progress_index, m_normalcount, total, m_vflags,
                                   Vertex_Normal, tk_msg::kNormalIndex));
    case 2:
        // This runs again whenever the loop below is resumed, as both share substage 2. An array
        // made by an earlier call therefore has to be kept, or the normals already read would be
        // lost.
        if (set_vertex_normals())
            return tk.Error();
        for (; m_progress_index < total; ++m_progress_index)
            if (m_vflags[m_progress_index] & Vertex_Normal) {
                float *out = m_normals + 3 * m_progress_index;
                if (polar) {
                    // The pair goes through a local because a point's slot takes three components.
                    // The slot is written only when both angles are there, and the index does not
                    // move on before that.
                    float pair[2];
                    if ((status = io.GetData(tk, pair, 2)) != TK_Normal)
                        return status;
                    angle_to_normal(pair[0], pair[1], out);
                } else if ((status = io.GetData(tk, out, 3)) != TK_Normal) {
                    return status;
                }
            }
        m_progress_index = 0;
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- vertex parameters ----------------------------------------------------------- */

namespace {

// Width of the quantised parameter tuples a target version carries:
// below 1175 no width field exists and readers take 3.
int quantised_parameter_width(int version, int width)
{
    // A pair of texture coordinates sent to version 1100 therefore goes out as three values, and a
    // tuple of four is cut to three; from 1175 on both keep their own width.
    return version < kParameterWidthVersion ? 3 : width;
}

} // namespace

// Settles opcode, scheme and sample width once, writes the opcode, then goes on in the all or the
// listed writer. The quantised and plain codes of one coverage share a writer, which tells them
// apart by m_optionals.
TK_Status TK_Polyhedron::write_vertex_parameters_main(BStreamFileToolkit &tk)
{
    int const version = tk.GetTargetVersion();
    if (m_substage == 0) {
        // Without values or a usable width there is nothing to size the tuples by, so the call
        // fails before the opcode is written and the stream is left untouched.
        if (m_params == nullptr || m_paramwidth < 1)
            return tk.Error(tk_msg::kWriteParametersMain);
        bool const all = m_paramcount == m_pointcount;
        // The plain form begins with a width byte, which readers before 1175 do not know. A
        // request for plain values is therefore dropped for older targets and they get the
        // quantised form.
        bool const plain =
            tk.GetWriteFlags(TK_Vertex_Attribute_Scheme) && version >= kParameterWidthVersion;
        m_optionals = plain ? (all ? Code_Vertex_Parameters_All : Code_Vertex_Parameters)
                            : (all ? Code_Vertex_Parameters_Compressed_All
                                   : Code_Vertex_Parameters_Compressed);
        m_compression_scheme = plain ? 4 : 1;
        // The parameter depth is a total for three components: a setting of 24 gives 8 bits per
        // sample. The tuple width does not enter, so a pair also gets 8 bits per value.
        m_bits_per_sample = static_cast<unsigned char>(
            version < kPackedVersion ? 8 : clamp_bits(tk.GetNumParameterBits() / 3));
        m_progress_index = 0;
        m_substage = 1;
    }
    if (m_substage == 1) {
        Stream_Fields io;
        TK_Status status = io.PutData(tk, m_optionals);
        if (status != TK_Normal)
            return status;
        m_substage = 2;
    }
    switch (m_optionals) {
    case Code_Vertex_Parameters_Compressed_All:
    case Code_Vertex_Parameters_All:
        return write_vertex_parameters_all(tk);
    case Code_Vertex_Parameters_Compressed:
    case Code_Vertex_Parameters:
        return write_vertex_parameters(tk);
    default:
        return tk.Error(tk_msg::kWriteParametersMain);
    }
}

namespace {

// Packs the parameter tuples of width out_width (the record's tuples cut
// or padded with zeros) into the work buffer, with the range computed
// over the selected tuples into box; the eight-bit form below 650.
TK_Status pack_parameters(BStreamFileToolkit &tk, int version, int count, float const *params,
                          int width, int out_width, unsigned int const *flags, unsigned int mask,
                          int bits, float *box, int *capacity, int *used, unsigned char **buffer)
{
    // When the widths differ, values points into this copy, so the copy must live until the packer
    // has returned. When they agree, the caller's array is used directly and nothing is allocated.
    Float_Array copy;
    float const *values = params;
    if (out_width != width) {
        // At least one tuple is allocated even for a count of zero. The product is formed in
        // size_t so that a large count times the width does not overflow an int.
        copy.p = new (std::nothrow) float[static_cast<size_t>(count > 0 ? count : 1) * out_width];
        if (copy.p == nullptr)
            return tk.Error();
        // The whole array is copied, flagged or not, because the packer applies the flags by point
        // index. Cut down to the flagged tuples, the copy would no longer line up with them. A
        // tuple (0.25, 0.5) widened to three becomes (0.25, 0.5, 0).
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < out_width; ++c)
                copy.p[static_cast<size_t>(i) * out_width + c] =
                    c < width ? params[static_cast<size_t>(i) * width + c] : 0.0f;
        values = copy.p;
    }
    *used = 0;
    // The eight-bit packer has no width argument and takes three components. That holds here
    // because versions below 650 are also below 1175, where the width is fixed at 3. The null
    // first argument stands in place of a fixed box, so the range is computed and returned in box.
    if (version < kPackedVersion)
        return quantize_bytes_3d(nullptr, tk, count, values, flags, mask, box, capacity, used,
                                 buffer);
    return quantize_and_pack_floats(nullptr, tk, count, out_width, values, flags, mask, bits, box,
                                    capacity, used, buffer);
}

} // namespace

// Writes the parameters of the whole point array, either as width and raw floats or quantised
// together with their range. Field order depends on the target version: the bits stand before the
// box below 650 and after it from 650 on, and the width byte appears from 1175.
TK_Status TK_Polyhedron::write_vertex_parameters_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    int const width = quantised_parameter_width(version, m_paramwidth);
    // A one-byte copy of the width actually written, which is viewed as a char to match the byte
    // form of PutData. It can be rebuilt at each call because it depends just on the version and
    // m_paramwidth.
    signed char const width_byte = static_cast<signed char>(width);
    TK_Status status = TK_Normal;
    if (m_optionals == Code_Vertex_Parameters_All) {
        switch (m_substage) {
            TK_STEP(2, io.PutData(tk, reinterpret_cast<char const &>(m_paramwidth)));
            TK_LAST(3, io.PutData(tk, m_params, m_paramwidth * m_pointcount));
            m_substage = 0;
            return TK_Normal;
        default:
            return tk.Error(tk_msg::kWriteParametersAllPlain);
        }
    }
    switch (m_substage) {
        // Packing comes before the first field because the box precedes the data in the stream and
        // is known only once the tuples have been scanned. Box and block are kept in the record,
        // so they outlive a cut between the fields.
        TK_STEP(2, pack_parameters(tk, version, m_pointcount, m_params, m_paramwidth, width,
                                   nullptr, 0, m_bits_per_sample, m_bbox, &m_workspace_allocated,
                                   &m_workspace_used, &m_workspace));
        TK_STEP(3, io.PutData(tk, m_compression_scheme));
        TK_STEP_IF(4, version < kPackedVersion, io.PutData(tk, m_bits_per_sample));
        TK_STEP_IF(5, version >= kParameterWidthVersion,
                   io.PutData(tk, reinterpret_cast<char const &>(width_byte)));
        // The box holds two floats per component of the written width: four for pairs and six for
        // triples.
        TK_STEP(6, io.PutData(tk, m_bbox, 2 * width));
        TK_STEP_IF(7, version >= kPackedVersion, io.PutData(tk, m_bits_per_sample));
        TK_STEP_IF(8, version >= kPackedVersion, io.PutData(tk, m_workspace_used));
        TK_LAST(9, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kWriteParametersAll);
    }
}

// Like the all form, with count and index list placed between the bits and the length. The plain
// branch writes its values point by point instead of as one block, since the flagged tuples do not
// lie next to each other.
TK_Status TK_Polyhedron::write_vertex_parameters(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    int const total = m_pointcount;
    int const width = quantised_parameter_width(version, m_paramwidth);
    signed char const width_byte = static_cast<signed char>(width);
    // Worked out anew at each call, as a local does not survive a cut. The result stays the same
    // as long as the flags are not changed while the stream is being written.
    int const listed = flagged_count(m_vflags, total, Vertex_Parameter);
    TK_Status status = TK_Normal;
    if (m_optionals == Code_Vertex_Parameters) {
        switch (m_substage) {
            TK_STEP(2, io.PutData(tk, reinterpret_cast<char const &>(m_paramwidth)));
            TK_STEP(3, io.put_compact(tk, listed, total));
            TK_STEP(4, write_index_list(io, tk, m_progress_index, total, m_vflags,
                                        Vertex_Parameter));
        case 5:
            // A cut leaves m_progress_index at the tuple that did not go out, and it is offered
            // again on the next call. The stride is m_paramwidth, as plain values are neither cut
            // nor padded.
            if (m_vflags != nullptr)
                for (; m_progress_index < total; ++m_progress_index)
                    if (m_vflags[m_progress_index] & Vertex_Parameter) {
                        status = io.PutData(tk, m_params + m_paramwidth * m_progress_index,
                                            m_paramwidth);
                        if (status != TK_Normal)
                            return status;
                    }
            m_progress_index = 0;
            m_substage = 0;
            return TK_Normal;
        default:
            return tk.Error(tk_msg::kWriteParametersPlain);
        }
    }
    switch (m_substage) {
        TK_STEP(2, m_vflags == nullptr
                       ? TK_Normal
                       : pack_parameters(tk, version, total, m_params, m_paramwidth, width,
                                         m_vflags, Vertex_Parameter, m_bits_per_sample, m_bbox,
                                         &m_workspace_allocated, &m_workspace_used,
                                         &m_workspace));
        TK_STEP(3, io.PutData(tk, m_compression_scheme));
        TK_STEP_IF(4, version < kPackedVersion, io.PutData(tk, m_bits_per_sample));
        TK_STEP_IF(5, version >= kParameterWidthVersion,
                   io.PutData(tk, reinterpret_cast<char const &>(width_byte)));
        TK_STEP(6, io.PutData(tk, m_bbox, 2 * width));
        TK_STEP_IF(7, version >= kPackedVersion, io.PutData(tk, m_bits_per_sample));
        // The compact count and the list come before the length, so the reader can set its flags
        // and size the decoded array before it reaches the packed bytes.
        TK_STEP(8, io.put_compact(tk, listed, total));
        TK_STEP(9, write_index_list(io, tk, m_progress_index, total, m_vflags, Vertex_Parameter));
        TK_STEP_IF(10, version >= kPackedVersion, io.PutData(tk, m_workspace_used));
        TK_LAST(11, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(version < kPackedVersion ? tk_msg::kWriteParametersOld
                                                 : tk_msg::kWriteParameters);
    }
}

namespace {

// Reads the signed width byte of a parameter stream; a width below 1
// cannot size tuples.
TK_Status read_parameter_width(Stream_Fields &io, BStreamFileToolkit &tk, int &width)
{
    // The byte is read as a plain char, whose sign depends on the platform, and then turned into a
    // signed char. A stored 0xFF thus gives -1 everywhere and is refused, and the largest width
    // accepted is 127.
    char byte = 0;
    TK_Status status = io.GetData(tk, byte);
    if (status != TK_Normal)
        return status;
    width = static_cast<signed char>(byte);
    if (width < 1)
        return tk.Error(tk_msg::kBadParameterWidth);
    return TK_Normal;
}

} // namespace

// Reads the parameters of the whole point array in either form. The width is a local that is lost
// when a call is cut, so steps after the one that reads it use m_paramwidth.
TK_Status TK_Polyhedron::read_vertex_parameters_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetVersion();
    int const total = m_pointcount;
    TK_Status status = TK_Normal;
    int width = m_paramwidth;
    if (m_optionals == Code_Vertex_Parameters_All) {
        switch (m_substage) {
        case 0:
            if ((status = read_parameter_width(io, tk, width)) != TK_Normal)
                return status;
            // The array is sized for the width from the stream, and the next step relies on
            // m_paramwidth having been set here. Both happen within substage 0, so a resume of the
            // value block neither reads the width again nor replaces the array.
            if (set_vertex_parameters(width))
                return tk.Error();
            m_substage = 1;
            [[fallthrough]];
            TK_LAST(1, io.GetData(tk, m_params, m_paramwidth * total));
            m_paramcount = total;
            m_substage = 0;
            return TK_Normal;
        default:
            return tk.Error(tk_msg::kReadParametersAllPlain);
        }
    }
    switch (m_substage) {
        TK_STEP(0, io.GetData(tk, m_compression_scheme));
        // The bits have two possible places, here for streams below 650 and after the box for
        // later ones, so one of the two steps applies to any given version.
        TK_STEP_IF(1, version < kPackedVersion, io.GetData(tk, m_bits_per_sample));
    case 2:
        // Streams below 1175 have no width byte and carry triples.
        width = 3;
        if (version >= kParameterWidthVersion &&
            (status = read_parameter_width(io, tk, width)) != TK_Normal)
            return status;
        // An array of another width never stays beside the new width.
        if (m_params != nullptr && width != m_paramwidth) {
            delete[] m_params;
            m_params = nullptr;
        }
        // The width is stored before the array is made, because the box that follows is sized by
        // it and may be read in a later call. The array itself waits until the packed bytes have
        // arrived.
        m_paramwidth = static_cast<signed char>(width);
        m_substage = 3;
        [[fallthrough]];
        TK_STEP(3, io.GetData(tk, m_bbox, 2 * m_paramwidth));
        TK_STEP_IF(4, version >= kPackedVersion, io.GetData(tk, m_bits_per_sample));
    case 5:
        // The factor of 3 matters just for streams without a length field. Those are older than
        // the width byte, so their tuples do have three components of one byte each.
        if ((status = io.get_block_length(tk, version >= kPackedVersion, 3, total,
                                              m_workspace_used)) != TK_Normal)
            return status;
        m_progress = 0;
        m_substage = 6;
        [[fallthrough]];
        TK_STEP(6, read_workspace_bytes(tk, m_workspace_used));
    case 7: {
        // The stored width may differ from an array already present.
        width = m_paramwidth;
        m_paramwidth = 0;
        if (m_params != nullptr) {
            delete[] m_params;
            m_params = nullptr;
        }
        if (set_vertex_parameters(width))
            return tk.Error();
        if (version < kPackedVersion)
            status = dequantize_bytes_3d(&m_params, m_workspace, m_workspace_used, tk, total,
                                         m_bbox);
        else
            status = unpack_and_dequantize_floats(&m_params, m_workspace, m_workspace_used, width,
                                                  tk, total, m_bits_per_sample, m_bbox);
        if (status != TK_Normal)
            return status;
        m_paramcount = total;
        m_substage = 0;
        return TK_Normal;
    }
    default:
        return tk.Error(tk_msg::kReadParameters);
    }
}

// Reads the listed form. Unlike the quantised all form, it provides the array as soon as the width
// is known, and the decoded tuples are moved into it at the end by way of the flags.
TK_Status TK_Polyhedron::read_vertex_parameters(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetVersion();
    int const total = m_pointcount;
    TK_Status status = TK_Normal;
    int width = m_paramwidth;
    if (m_optionals == Code_Vertex_Parameters) {
        switch (m_substage) {
        case 0:
            if ((status = read_parameter_width(io, tk, width)) != TK_Normal)
                return status;
            if (set_vertex_parameters(width))
                return tk.Error();
            m_substage = 1;
            [[fallthrough]];
        case 1:
            // The count goes straight into the record and is held to the point total. The list
            // step needs it on every resume, which a local could not offer.
            if ((status = io.get_count(tk, m_paramcount, total,
                                           tk_msg::kParameterCount)) != TK_Normal)
                return status;
            m_progress_index = 0;
            m_substage = 2;
            [[fallthrough]];
            TK_STEP(2, read_index_list(io, tk, m_progress_index, m_paramcount, total, m_vflags,
                                       Vertex_Parameter, tk_msg::kParameterIndex));
        case 3:
            // The array was provided in substage 0, so a resumed loop goes on filling the same
            // one. The tuple of point i starts at float m_paramwidth * i.
            for (; m_progress_index < total; ++m_progress_index)
                if (m_vflags[m_progress_index] & Vertex_Parameter) {
                    status = io.GetData(tk, m_params + m_paramwidth * m_progress_index,
                                        m_paramwidth);
                    if (status != TK_Normal)
                        return status;
                }
            m_progress_index = 0;
            m_substage = 0;
            return TK_Normal;
        default:
            return tk.Error(tk_msg::kReadParametersPlain);
        }
    }
    switch (m_substage) {
        TK_STEP(0, io.GetData(tk, m_compression_scheme));
        TK_STEP_IF(1, version < kPackedVersion, io.GetData(tk, m_bits_per_sample));
    case 2:
        // The default of 3 serves streams older than the width byte, as in the all form.
        width = 3;
        if (version >= kParameterWidthVersion &&
            (status = read_parameter_width(io, tk, width)) != TK_Normal)
            return status;
        // A different width releases the old array before anything uses it.
        if (set_vertex_parameters(width))
            return tk.Error();
        m_substage = 3;
        [[fallthrough]];
        // The size of the box comes from m_paramwidth and not from the local width, because a call
        // resumed here has not read the width byte itself.
        TK_STEP(3, io.GetData(tk, m_bbox, 2 * m_paramwidth));
        TK_STEP_IF(4, version >= kPackedVersion, io.GetData(tk, m_bits_per_sample));
    case 5:
        if ((status = io.get_count(tk, m_paramcount, total, tk_msg::kParameterCount)) != TK_Normal)
            return status;
        m_progress_index = 0;
        m_substage = 6;
        [[fallthrough]];
        TK_STEP(6, read_index_list(io, tk, m_progress_index, m_paramcount, total, m_vflags,
                                   Vertex_Parameter,
                                   version < kPackedVersion ? tk_msg::kParameterIndex2
                                                            : tk_msg::kParameterIndex));
    case 7:
        if ((status = io.get_block_length(tk, version >= kPackedVersion, 3, m_paramcount,
                                              m_workspace_used)) != TK_Normal)
            return status;
        m_progress = 0;
        m_substage = 8;
        [[fallthrough]];
        TK_STEP(8, read_workspace_bytes(tk, m_workspace_used));
    case 9: {
        // The tuples arrive without gaps and are decoded to a temporary array first. place_tuples
        // then moves them to the slots of the points flagged by the list, and points outside it
        // have no tuple in the stream.
        Float_Array decoded;
        if (version < kPackedVersion)
            status = dequantize_bytes_3d(&decoded.p, m_workspace, m_workspace_used, tk,
                                         m_paramcount, m_bbox);
        else
            status = unpack_and_dequantize_floats(&decoded.p, m_workspace, m_workspace_used,
                                                  m_paramwidth, tk, m_paramcount,
                                                  m_bits_per_sample, m_bbox);
        if (status != TK_Normal)
            return status;
        place_tuples(m_params, m_paramwidth, decoded.p, m_paramwidth, m_paramcount, total,
                     m_vflags, Vertex_Parameter);
        m_substage = 0;
        return TK_Normal;
    }
    default:
        return tk.Error(version < kPackedVersion ? tk_msg::kReadParametersOld
                                                 : tk_msg::kReadParameters);
    }
}

/* ---- vertex colours and colour indices ------------------------------------------- */

namespace {

// The array, count, flag bit and allocator of one kind of vertex colour
// or colour index, chosen by the code of its all form.
struct Vertex_Kind {
    // Address of the record's own pointer, not a copy of it, so an array made by ensure or by a
    // decoder is seen through the same entry. It is null when the code matched no kind, which is
    // what the callers test.
    float **array;
    // Points to the record's counter for this kind, so readers store the count from the stream
    // directly in the record.
    int *count;
    // The bit in m_vflags that marks a point as having this attribute. It selects the points for
    // the listed forms.
    unsigned int bit;
    // Provides the array before values are stored in it; a nonzero return means failure. It is
    // called on the record as (this->*k.ensure)().
    int (TK_Polyhedron::*ensure)();
};

} // namespace

// Declares a Vertex_Kind and fills it from a stream code. An even, listed code is lowered to the
// odd code of its all form first, so 8 and 7 both select the edge colours. An unknown code leaves
// the entry zeroed with a null array. It takes the addresses of the record's members and so works
// only inside a member function. The even codes need no cases of their own, which keeps the table
// at one entry per kind.
#define TK_VERTEX_KIND(code, kind)                                                          \
    Vertex_Kind kind{};                                                                     \
    switch (((code) & 1) ? (code) : (code) - 1) {                                          \
    case 5:                                                                                 \
        kind = {&m_vfcolors, &m_vfcolorcount, Vertex_Face_Color,                            \
                &TK_Polyhedron::set_vertex_face_colors};                                    \
        break;                                                                              \
    case 7:                                                                                 \
        kind = {&m_vecolors, &m_vecolorcount, Vertex_Edge_Color,                            \
                &TK_Polyhedron::set_vertex_edge_colors};                                    \
        break;                                                                              \
    case 9:                                                                                 \
        kind = {&m_vmcolors, &m_vmcolorcount, Vertex_Marker_Color,                          \
                &TK_Polyhedron::set_vertex_marker_colors};                                  \
        break;                                                                              \
    case 11:                                                                                \
        kind = {&m_vfindices, &m_vfindexcount, Vertex_Face_Index,                           \
                &TK_Polyhedron::set_vertex_face_indices};                                   \
        break;                                                                              \
    case 13:                                                                                \
        kind = {&m_veindices, &m_veindexcount, Vertex_Edge_Index,                           \
                &TK_Polyhedron::set_vertex_edge_indices};                                   \
        break;                                                                              \
    case 15:                                                                                \
        kind = {&m_vmindices, &m_vmindexcount, Vertex_Marker_Index,                         \
                &TK_Polyhedron::set_vertex_marker_indices};                                 \
        break;                                                                              \
    default:                                                                                \
        break;                                                                              \
    }

// One entry point serves the three colour kinds; the caller names the kind by its all code 5, 7 or
// 9. That code, raised by one for the listed form, becomes m_optionals, from which the later calls
// find the kind again.
TK_Status TK_Polyhedron::write_vertex_colors_main(BStreamFileToolkit &tk, unsigned char kind)
{
    int const version = tk.GetTargetVersion();
    if (m_substage == 0) {
        // The kind table also knows the index codes 11 to 15, so the colour codes have to be
        // checked before the lookup.
        if (kind != 5 && kind != 7 && kind != 9)
            return tk.Error(tk_msg::kWriteColorsMain);
        TK_VERTEX_KIND(kind, k);
        if (*k.array == nullptr)
            return tk.Error(tk_msg::kWriteColorsMain);
        // With kind 7 and 10 points, 10 colours give code 7 and 6 colours give code 8. The parity
        // of the code is what later selects the writer.
        m_optionals = static_cast<unsigned char>(*k.count == m_pointcount ? kind : kind + 1);
        m_compression_scheme = 1;
        // The colour depth is a total for three components, so 24 gives 8 bits each. Older targets
        // always get bytes.
        m_bits_per_sample = static_cast<unsigned char>(
            version < kPackedVersion ? 8 : clamp_bits(tk.GetNumColorBits() / 3));
        m_progress_index = 0;
        m_substage = 1;
    }
    if (m_substage == 1) {
        Stream_Fields io;
        TK_Status status = io.PutData(tk, m_optionals);
        if (status != TK_Normal)
            return status;
        m_substage = 2;
    }
    return (m_optionals & 1) ? write_vertex_colors_all(tk) : write_vertex_colors(tk);
}

// Writes one colour per point. From 650 on the packed bytes follow scheme, bits and length; below
// 650 the stream is nothing but the bytes, since the reader knows both their width and the point
// count.
TK_Status TK_Polyhedron::write_vertex_colors_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    bool const packed = version >= kPackedVersion;
    TK_VERTEX_KIND(m_optionals, k);
    if (k.array == nullptr)
        return tk.Error(tk_msg::kWriteColorsAllCase);
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP_IF(2, packed, io.PutData(tk, m_compression_scheme));
        TK_STEP_IF(3, packed, io.PutData(tk, m_bits_per_sample));
    case 4:
        m_workspace_used = 0;
        // The packed argument selects the general packer or the eight-bit form. The false says
        // that no flags select the points, so the flag array is passed as null. Colours use a
        // fixed box, so no range is written.
        status = quantize_colors(tk, packed, false, m_pointcount, *k.array, nullptr, 0,
                                 m_bits_per_sample, &m_workspace_allocated, &m_workspace_used,
                                 &m_workspace);
        if (status != TK_Normal)
            return status;
        m_substage = 5;
        [[fallthrough]];
        TK_STEP_IF(5, packed, io.PutData(tk, m_workspace_used));
        TK_LAST(6, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(packed ? tk_msg::kWriteColorsAll : tk_msg::kWriteColorsAllOld);
    }
}

// The listed counterpart: the count and index list come between the sample width and the packed
// colours. Even below 650 they are present, because the point count alone no longer tells which
// points have a colour.
TK_Status TK_Polyhedron::write_vertex_colors(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    bool const packed = version >= kPackedVersion;
    int const total = m_pointcount;
    // The lookup is repeated at every call, as the entry is a local. It depends on m_optionals
    // alone, so a resumed stream gets the same kind.
    TK_VERTEX_KIND(m_optionals, k);
    if (k.array == nullptr)
        return tk.Error(tk_msg::kWriteColorsCase);
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP_IF(2, packed, io.PutData(tk, m_compression_scheme));
        TK_STEP_IF(3, packed, io.PutData(tk, m_bits_per_sample));
        TK_STEP(4, io.put_compact(tk, flagged_count(m_vflags, total, k.bit), total));
        TK_STEP(5, write_index_list(io, tk, m_progress_index, total, m_vflags, k.bit));
    case 6:
        m_workspace_used = 0;
        // Here the true makes the flags select the points, with the same bit that drove the count
        // and the list above. The three must agree, or the reader would give colours to the wrong
        // points.
        status = quantize_colors(tk, packed, true, total, *k.array, m_vflags, k.bit,
                                 m_bits_per_sample, &m_workspace_allocated, &m_workspace_used,
                                 &m_workspace);
        if (status != TK_Normal)
            return status;
        m_substage = 7;
        [[fallthrough]];
        TK_STEP_IF(7, packed, io.PutData(tk, m_workspace_used));
        TK_LAST(8, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(packed ? tk_msg::kWriteColors : tk_msg::kWriteColorsOld);
    }
}

// Reads a colour for each point. The packed bytes are collected in full before the colour array is
// provided, so a stream cut short in its data has not yet changed the record's colours.
TK_Status TK_Polyhedron::read_vertex_colors_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetVersion();
    bool const packed = version >= kPackedVersion;
    int const total = m_pointcount;
    TK_VERTEX_KIND(m_optionals, k);
    if (k.array == nullptr)
        return tk.Error(packed ? tk_msg::kReadColorsAllCase : tk_msg::kReadColorsAllCaseOld);
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP_IF(0, packed, io.GetData(tk, m_compression_scheme));
        TK_STEP_IF(1, packed, io.GetData(tk, m_bits_per_sample));
    case 2:
        // Without a length field the size is three bytes per point, so 50 points take 150 bytes.
        if ((status = io.get_block_length(tk, packed, 3, total, m_workspace_used)) != TK_Normal)
            return status;
        m_progress = 0;
        m_substage = 3;
        [[fallthrough]];
        TK_STEP(3, read_workspace_bytes(tk, m_workspace_used));
    case 4:
        if ((this->*k.ensure)())
            return tk.Error();
        if (packed)
            status = unpack_and_dequantize_floats(k.array, m_workspace, m_workspace_used, 3, tk,
                                                  total, m_bits_per_sample, kColorBox);
        else
            status = dequantize_bytes_3d(k.array, m_workspace, m_workspace_used, tk, total,
                                         kColorBox);
        if (status != TK_Normal)
            return status;
        // Flags and count are set only after a successful decode. No index list exists in this
        // form, so this loop is the one place where the points are marked.
        for (int i = 0; i < total; ++i)
            m_vflags[i] |= k.bit;
        *k.count = total;
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(packed ? tk_msg::kReadColorsAll : tk_msg::kReadColorsAllOld);
    }
}

// Reads count and list, which set the flag bit of the kind, then decodes the colours to a
// temporary array and distributes them by flag.
TK_Status TK_Polyhedron::read_vertex_colors(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetVersion();
    bool const packed = version >= kPackedVersion;
    int const total = m_pointcount;
    TK_VERTEX_KIND(m_optionals, k);
    if (k.array == nullptr)
        return tk.Error(tk_msg::kReadColorsCase);
    TK_Status status = TK_Normal;
    switch (m_substage) {
        TK_STEP_IF(0, packed, io.GetData(tk, m_compression_scheme));
        TK_STEP_IF(1, packed, io.GetData(tk, m_bits_per_sample));
    case 2:
        // The count lands in the record's own counter through k. It therefore survives a cut, and
        // the list, the block length and the decoding all use the same number.
        if ((status = io.get_count(tk, *k.count, total, tk_msg::kColorCount)) != TK_Normal)
            return status;
        m_progress_index = 0;
        m_substage = 3;
        [[fallthrough]];
        TK_STEP(3, read_index_list(io, tk, m_progress_index, *k.count, total, m_vflags, k.bit,
                                   packed ? tk_msg::kColorIndex : tk_msg::kColorIndex2));
    case 4:
        if ((status = io.get_block_length(tk, packed, 3, *k.count, m_workspace_used)) != TK_Normal)
            return status;
        m_progress = 0;
        m_substage = 5;
        [[fallthrough]];
        TK_STEP(5, read_workspace_bytes(tk, m_workspace_used));
    case 6: {
        Float_Array decoded;
        if (packed)
            status = unpack_and_dequantize_floats(&decoded.p, m_workspace, m_workspace_used, 3,
                                                  tk, *k.count, m_bits_per_sample, kColorBox);
        else
            status = dequantize_bytes_3d(&decoded.p, m_workspace, m_workspace_used, tk, *k.count,
                                         kColorBox);
        if (status != TK_Normal)
            return status;
        // The colour array is provided after decoding has succeeded. The decoded colours are
        // dense, so with points 1 and 4 flagged the second one goes to float 12.
        if ((this->*k.ensure)())
            return tk.Error();
        place_tuples(*k.array, 3, decoded.p, 3, *k.count, total, m_vflags, k.bit);
        m_substage = 0;
        return TK_Normal;
    }
    default:
        return tk.Error(packed ? tk_msg::kReadColors : tk_msg::kReadColorsOld);
    }
}

// The counterpart of write_vertex_colors_main for the three index kinds, whose all codes are 11,
// 13 and 15. An index is a single float per point, so its sample width is not divided by three.
TK_Status TK_Polyhedron::write_vertex_indices_main(BStreamFileToolkit &tk, unsigned char kind)
{
    int const version = tk.GetTargetVersion();
    if (m_substage == 0) {
        if (kind != 11 && kind != 13 && kind != 15)
            return tk.Error(tk_msg::kWriteIndicesMain);
        TK_VERTEX_KIND(kind, k);
        if (*k.array == nullptr)
            return tk.Error(tk_msg::kWriteIndicesMain);
        m_optionals = static_cast<unsigned char>(*k.count == m_pointcount ? kind : kind + 1);
        m_compression_scheme = 1;
        // Targets below 650 get the indices as raw floats and no bits field, so the 32 is not
        // written to the stream for them.
        m_bits_per_sample = static_cast<unsigned char>(
            version < kPackedVersion ? 32 : clamp_bits(tk.GetNumIndexBits()));
        m_progress_index = 0;
        m_substage = 1;
    }
    if (m_substage == 1) {
        Stream_Fields io;
        TK_Status status = io.PutData(tk, m_optionals);
        if (status != TK_Normal)
            return status;
        m_substage = 2;
    }
    return (m_optionals & 1) ? write_vertex_indices_all(tk) : write_vertex_indices(tk);
}

namespace {

// The six range floats of an index stream: minimum, maximum, then four
// floats no reader uses (zeros).
void index_range(float const *box, float *range)
{
    // An index tuple has one component, so its box is just a minimum and a maximum. Indices from 0
    // to 41 give 0, 41, 0, 0, 0, 0.
    range[0] = box[0];
    range[1] = box[1];
    range[2] = range[3] = range[4] = range[5] = 0.0f;
}

} // namespace

// Writes one index per point: raw floats below 650, otherwise quantised against the range of the
// array itself. Unlike colours, indices have no fixed box, so the range is part of the stream and
// packing has to come first.
TK_Status TK_Polyhedron::write_vertex_indices_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    bool const packed = version >= kPackedVersion;
    TK_VERTEX_KIND(m_optionals, k);
    if (k.array == nullptr)
        return tk.Error(tk_msg::kWriteIndicesAllCase);
    TK_Status status = TK_Normal;
    if (!packed) {
        switch (m_substage) {
            TK_LAST(2, io.PutData(tk, *k.array, m_pointcount));
            m_substage = 0;
            return TK_Normal;
        default:
            return tk.Error(tk_msg::kWriteIndicesAllOld);
        }
    }
    float range[6];
    switch (m_substage) {
    case 2:
        m_workspace_used = 0;
        status = quantize_and_pack_floats(nullptr, tk, m_pointcount, 1, *k.array,
                                          m_bits_per_sample, m_bbox, &m_workspace_allocated,
                                          &m_workspace_used, &m_workspace);
        if (status != TK_Normal)
            return status;
        m_substage = 3;
        [[fallthrough]];
        TK_STEP(3, io.PutData(tk, m_compression_scheme));
        // The six floats live in a local, so they are rebuilt from m_bbox inside the step itself.
        // A call resumed at this field would otherwise write an unset array.
        TK_STEP(4, (index_range(m_bbox, range), io.PutData(tk, range, 6)));
        TK_STEP(5, io.PutData(tk, m_bits_per_sample));
        TK_STEP(6, io.PutData(tk, m_workspace_used));
        TK_LAST(7, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kWriteIndicesAll);
    }
}

// Writes the indices of the flagged points. Count and list stand directly at the front below 650;
// from 650 on they follow scheme, range and bits.
TK_Status TK_Polyhedron::write_vertex_indices(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetTargetVersion();
    bool const packed = version >= kPackedVersion;
    int const total = m_pointcount;
    TK_VERTEX_KIND(m_optionals, k);
    if (k.array == nullptr)
        return tk.Error(tk_msg::kWriteIndicesCase);
    int const listed = flagged_count(m_vflags, total, k.bit);
    TK_Status status = TK_Normal;
    if (!packed) {
        switch (m_substage) {
            TK_STEP(2, io.put_compact(tk, listed, total));
            TK_STEP(3, write_index_list(io, tk, m_progress_index, total, m_vflags, k.bit));
        case 4:
            if (m_vflags != nullptr)
                for (; m_progress_index < total; ++m_progress_index)
                    if (m_vflags[m_progress_index] & k.bit) {
                        // One float per flagged point, with the index moved on only after the put
                        // has succeeded, so a cut neither repeats nor skips a value.
                        if ((status = io.PutData(tk, (*k.array)[m_progress_index])) != TK_Normal)
                            return status;
                    }
            m_progress_index = 0;
            m_substage = 0;
            return TK_Normal;
        default:
            return tk.Error(tk_msg::kWriteIndicesOld);
        }
    }
    float range[6];
    switch (m_substage) {
    case 2:
        m_workspace_used = 0;
        // When there are no flags the packer is not called and would not set the range. Clearing
        // it first gives the range field a defined value and not what an earlier stream left in
        // m_bbox.
        m_bbox[0] = m_bbox[1] = 0.0f;
        status = m_vflags == nullptr
                     ? TK_Normal
                     : quantize_and_pack_floats(nullptr, tk, total, 1, *k.array, m_vflags, k.bit,
                                                m_bits_per_sample, m_bbox,
                                                &m_workspace_allocated, &m_workspace_used,
                                                &m_workspace);
        if (status != TK_Normal)
            return status;
        m_substage = 3;
        [[fallthrough]];
        TK_STEP(3, io.PutData(tk, m_compression_scheme));
        TK_STEP(4, (index_range(m_bbox, range), io.PutData(tk, range, 6)));
        TK_STEP(5, io.PutData(tk, m_bits_per_sample));
        TK_STEP(6, io.put_compact(tk, listed, total));
        TK_STEP(7, write_index_list(io, tk, m_progress_index, total, m_vflags, k.bit));
        TK_STEP(8, io.PutData(tk, m_workspace_used));
        TK_LAST(9, io.PutData(tk, m_workspace, m_workspace_used));
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kWriteIndices);
    }
}

// Reads an index for each point. The two version branches differ in how the values arrive, then
// both leave their switch by a break and meet in the common tail, which marks the points and sets
// the count.
TK_Status TK_Polyhedron::read_vertex_indices_all(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetVersion();
    bool const packed = version >= kPackedVersion;
    int const total = m_pointcount;
    TK_VERTEX_KIND(m_optionals, k);
    if (k.array == nullptr)
        return tk.Error(tk_msg::kReadIndicesAllCase1);
    TK_Status status = TK_Normal;
    if (!packed) {
        switch (m_substage) {
        case 0:
            // Plain floats replace whatever array was there.
            delete[] *k.array;
            *k.array = nullptr;
            // The new array is made in substage 0 and filled in substage 1, so resuming the value
            // block does not throw away the array again.
            if ((this->*k.ensure)())
                return tk.Error();
            m_substage = 1;
            [[fallthrough]];
            TK_LAST(1, io.GetData(tk, *k.array, total));
            break;
        default:
            return tk.Error(tk_msg::kReadIndicesAllOld);
        }
    } else {
        switch (m_substage) {
            TK_STEP(0, io.GetData(tk, m_compression_scheme));
            // All six range floats must be read to stay in step with the stream, though decoding
            // with a tuple width of 1 needs just the minimum and maximum at the front.
            TK_STEP(1, io.GetData(tk, m_bbox, 6));
            TK_STEP(2, io.GetData(tk, m_bits_per_sample));
        case 3:
            if ((status = io.GetData(tk, m_workspace_used)) != TK_Normal)
                return status;
            // A negative length is refused before it reaches the block read.
            if (m_workspace_used < 0)
                return tk.Error(tk_msg::kShortPackedData);
            m_progress = 0;
            m_substage = 4;
            [[fallthrough]];
            TK_STEP(4, read_workspace_bytes(tk, m_workspace_used));
        case 5:
            if ((this->*k.ensure)())
                return tk.Error();
            status = unpack_and_dequantize_floats(k.array, m_workspace, m_workspace_used, 1, tk,
                                                  total, m_bits_per_sample, m_bbox);
            if (status != TK_Normal)
                return status;
            break;
        default:
            return tk.Error(tk_msg::kReadIndicesAll);
        }
    }
    // Reached only once the values are complete, as every early exit above returns. The count and
    // the flag bits are set together so that they agree.
    for (int i = 0; i < total; ++i)
        m_vflags[i] |= k.bit;
    *k.count = total;
    m_substage = 0;
    return TK_Normal;
}

// Reads the listed indices. Below 650 the raw floats go directly to the flagged slots one by one;
// from 650 on the block is decoded to a temporary array and then distributed.
TK_Status TK_Polyhedron::read_vertex_indices(BStreamFileToolkit &tk)
{
    Stream_Fields io;
    int const version = tk.GetVersion();
    bool const packed = version >= kPackedVersion;
    int const total = m_pointcount;
    TK_VERTEX_KIND(m_optionals, k);
    if (k.array == nullptr)
        return tk.Error(tk_msg::kReadIndicesCase);
    TK_Status status = TK_Normal;
    if (!packed) {
        switch (m_substage) {
        case 0:
            if ((status = io.get_count(tk, *k.count, total, tk_msg::kIndexCount)) != TK_Normal)
                return status;
            m_progress_index = 0;
            m_substage = 1;
            [[fallthrough]];
            TK_STEP(1, read_index_list(io, tk, m_progress_index, *k.count, total, m_vflags, k.bit,
                                       tk_msg::kIndexIndex2));
        case 2:
            // This is repeated when the loop is resumed, so it has to keep an array that is partly
            // filled. The all form, by contrast, replaces the array in a step that is not run
            // again.
            if ((this->*k.ensure)())
                return tk.Error();
            for (; m_progress_index < total; ++m_progress_index)
                if (m_vflags[m_progress_index] & k.bit) {
                    if ((status = io.GetData(tk, (*k.array)[m_progress_index])) != TK_Normal)
                        return status;
                }
            m_progress_index = 0;
            m_substage = 0;
            return TK_Normal;
        default:
            return tk.Error(tk_msg::kReadIndicesOld);
        }
    }
    switch (m_substage) {
        TK_STEP(0, io.GetData(tk, m_compression_scheme));
        // The range is kept in m_bbox because it is read long before it is used: count, list and
        // data may each be cut in between.
        TK_STEP(1, io.GetData(tk, m_bbox, 6));
        TK_STEP(2, io.GetData(tk, m_bits_per_sample));
    case 3:
        if ((status = io.get_count(tk, *k.count, total, tk_msg::kIndexCount)) != TK_Normal)
            return status;
        m_progress_index = 0;
        m_substage = 4;
        [[fallthrough]];
        TK_STEP(4, read_index_list(io, tk, m_progress_index, *k.count, total, m_vflags, k.bit,
                                   tk_msg::kIndexIndex));
    case 5:
        // Packed index streams occur from 650 on, where the length is always a field. It is read
        // directly here, with no size to derive for older versions.
        if ((status = io.GetData(tk, m_workspace_used)) != TK_Normal)
            return status;
        if (m_workspace_used < 0)
            return tk.Error(tk_msg::kShortPackedData);
        m_progress = 0;
        m_substage = 6;
        [[fallthrough]];
        TK_STEP(6, read_workspace_bytes(tk, m_workspace_used));
    case 7: {
        Float_Array decoded;
        status = unpack_and_dequantize_floats(&decoded.p, m_workspace, m_workspace_used, 1, tk,
                                              *k.count, m_bits_per_sample, m_bbox);
        if (status != TK_Normal)
            return status;
        if ((this->*k.ensure)())
            return tk.Error();
        // Both widths are 1, so a decoded value goes to the slot with the point's own number: with
        // points 3 and 7 flagged, value 1 lands at entry 7.
        place_tuples(*k.array, 1, decoded.p, 1, *k.count, total, m_vflags, k.bit);
        m_substage = 0;
        return TK_Normal;
    }
    default:
        return tk.Error(tk_msg::kReadIndices);
    }
}

#undef TK_VERTEX_KIND
#undef TK_STEP
#undef TK_STEP_IF
#undef TK_LAST
