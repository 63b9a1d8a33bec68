/*
 * shell.cpp - the shell record 'S'.
 *
 * Write decides everything in its first stage (key, proxy or placeholder,
 * attribute section, layout), then moves the record field by field so that
 * a full output buffer resumes where it stopped. The connectivity block is
 * built in the work buffer before the first byte is written; a compressor
 * result other than a ready block falls back to the plain layout.
 */
#include "graphics/stream/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/shell_codec.h"
#include "graphics/stream/stream_toolkit.h"
#include "platform/base/fresh_memory.h"

namespace {

// The enumerator order matters: Write tells the short forms from the full record with m_stage >=
// Shell_Short_Opcode, so a new stage of the full record has to go before Shell_Short_Opcode. The
// cases fall through in this order as well, which makes it the order of the fields in the stream.
enum Shell_Stage {
    Shell_Decide,
    Shell_Opcode,
    Shell_Options,
    Shell_Word,
    Shell_Index,
    Shell_Level,
    Shell_Geometry,
    Shell_Faces,
    Shell_Attributes,
    Shell_Tag,
    // short forms
    Shell_Short_Opcode,
    Shell_Short_Options,
    Shell_Short_Word,
    Shell_Short_Level,
    Shell_Short_Box,
    Shell_Short_Tag
};

// Version thresholds. Each one is compared with the target version when writing, and the first two
// have a counterpart on the version of the stream being read; both sides must agree on them or the
// reader will expect fields that were never written.
constexpr int kSignedFacesVersion = 650;
constexpr int kFloatsAfterBlockVersion = 651;
constexpr int kGlobalQuantizationVersion = 806;
// What compress_advanced returns when no block was built. Write only tests for 0, so any nonzero
// result selects the plain or compressed point layout.
constexpr int kCompressRefuse = 9;

// Decodes one little-endian entry of 8, 16 or 32 bits; other widths must be rejected beforehand,
// as they would be taken for 32. The bytes FE FF at width 16 form 0xFFFE, which gives -2 with sign
// and 65534 without. At width 32 the sign argument has no effect.
void unpack_value(unsigned char const *p, int width, bool sign, int *out)
{
    if (width == 8)
        *out = sign ? static_cast<signed char>(p[0]) : p[0];
    else if (width == 16) {
        uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
        *out = sign ? static_cast<int16_t>(v) : v;
    } else {
        *out = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
}

} // namespace

// Reset deletes m_flist and m_packed before it nulls them, so both need a null initial value by
// the time this body runs.
TK_Shell::TK_Shell() : TK_Polyhedron('S') { Reset(); }

TK_Shell::~TK_Shell()
{
    delete[] m_flist;
    delete[] m_packed;
}

// Frees the face list and its packed copy instead of keeping the buffers. set_faces depends on
// this, since it allocates only while m_flist is null.
void TK_Shell::Reset()
{
    m_shell_substage = 0;
    m_flist_length = 0;
    delete[] m_flist;
    m_flist = nullptr;
    delete[] m_packed;
    m_packed = nullptr;
    m_packed_length = 0;
    m_lod = 0;
    m_block_length = 0;
    m_index = 0;
    TK_Polyhedron::Reset();
}

// Returns nonzero on failure. An existing list is left alone, length included, and reported as
// success; a caller that wants a new size must delete m_flist and null it first, as both read
// paths do. A negative length with no list counts as failure. The entries are not initialised.
int TK_Shell::set_faces(int length)
{
    if (m_flist == nullptr && length >= 0) {
        m_flist = new (std::nothrow) int[static_cast<size_t>(length > 0 ? length : 1)];
        if (m_flist != nullptr)
            m_flist_length = length;
    }
    return m_flist == nullptr;
}

// Walks the list as runs of a count followed by that many point indices, and accepts it only if
// each run fits and each index lies in 0..m_pointcount-1. With 7 points, {4,0,1,2,3,-3,4,5,6}
// passes: the face moves i to 5, the hole needs 3 entries and 9-5-1 = 3 are left. An empty list is
// valid.
bool TK_Shell::face_list_valid() const
{
    bool strips = (m_options & Option_Tristrips) != 0;
    bool face_seen = false;
    for (int i = 0; i < m_flist_length;) {
        int n = m_flist[i];
        if (n < 0) {
            // A hole follows a face; in strip mode a fan.
            if (!strips && !face_seen)
                return false;
            // INT32_MIN has no positive counterpart in an int, so the negation below would
            // overflow.
            if (n == INT32_MIN)
                return false;
            n = -n;
        } else {
            face_seen = true;
        }
        // Comparing with what remains, rather than testing i + n against the length, avoids an
        // overflow when n is huge.
        if (n > m_flist_length - i - 1)
            return false;
        for (int j = 1; j <= n; ++j)
            if (m_flist[i + j] < 0 || m_flist[i + j] >= m_pointcount)
                return false;
        i += n + 1;
    }
    return true;
}

// Rebuilds the list of distinct edges as index pairs, lower index first, sorted. Returns nonzero
// when there is no face list or memory runs out; the old list is dropped up front, so in those
// cases m_edge_list is null and m_edgecount is 0.
int TK_Shell::enumerate_edges()
{
    delete[] m_edge_list;
    m_edge_list = nullptr;
    m_edgecount = 0;
    if (m_flist_length == 0 || m_flist == nullptr)
        return 1;
    std::vector<std::pair<int, int>> edges;
    // Ordering the two ends makes 2-1 and 1-2 the same pair, which lets the unique step below
    // merge an edge shared by two faces.
    auto add = [&](int a, int b) { edges.emplace_back(std::min(a, b), std::max(a, b)); };
    bool strips = (m_options & Option_Tristrips) != 0;
    try {
        for (int i = 0; i < m_flist_length;) {
            int n = m_flist[i];
            int count = n < 0 ? -n : n;
            // A run that claims more entries than remain ends the walk; the edges gathered so far
            // are kept.
            if (count > m_flist_length - i - 1)
                break;
            int const *u = m_flist + i + 1;
            // In a strip each vertex joins the next two: 0 1 2 3 gives 0-1, 0-2, 1-2, 1-3 and 2-3,
            // the five edges of two triangles.
            if (strips && n > 0) {
                for (int k = 0; k + 1 < count; ++k) {
                    add(u[k], u[k + 1]);
                    if (k + 2 < count)
                        add(u[k], u[k + 2]);
                }
            } else if (strips) {
                // A negative count in strip mode is a fan: u[0] joins every other vertex, and
                // neighbours along the rim join each other.
                for (int k = 1; k < count; ++k) {
                    add(u[0], u[k]);
                    if (k + 1 < count)
                        add(u[k], u[k + 1]);
                }
            } else {
                // Faces and holes are both closed loops, and the modulo links the last vertex back
                // to the first. The quads 0 1 2 3 and 1 4 5 2 add eight edges, of which 1-2 occurs
                // twice, so seven remain.
                for (int k = 0; k < count; ++k)
                    add(u[k], u[(k + 1) % count]);
            }
            i += count + 1;
        }
    } catch (std::bad_alloc const &) {
        return 1;
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Two ints per edge; the extra one keeps the array from having length zero.
    m_edge_list = new (std::nothrow) int[2 * edges.size() + 1];
    if (m_edge_list == nullptr)
        return 1;
    for (size_t i = 0; i < edges.size(); ++i) {
        m_edge_list[2 * i] = edges[i].first;
        m_edge_list[2 * i + 1] = edges[i].second;
    }
    m_edgecount = static_cast<int>(edges.size());
    return 0;
}

/* ---------------------------------------------------------------- write */

int TK_Shell::compress_advanced(BStreamFileToolkit &tk)
{
    int const version = tk.GetTargetVersion();
    // Raw point floats can follow the block only from version 651 on, so an older target needs the
    // points inside it. Short face lists and shells with face colors, indices or regions are
    // refused for every version.
    if ((version < kFloatsAfterBlockVersion && !(m_options & Option_Compressed_Points)) ||
        m_flist_length < Min_Compressed_Face_List || m_fcolors != nullptr || m_findices != nullptr ||
        m_fregions != nullptr)
        return kCompressRefuse;
    shell_codec_options options;
    options.target_version = version;
    // The toolkit holds a total for all three coordinates: 24 gives 8 bits each. A total below 3
    // would divide to 0 and is raised to 1.
    int bits = tk.GetNumVertexBits() / 3;
    options.point_bits[0] = options.point_bits[1] = options.point_bits[2] = bits < 1 ? 1 : bits;
    bool with_points = (m_options & Option_Compressed_Points) != 0;
    if (m_options & Option_Tristrips)
        options.flags = SHELL_CODEC_STRIPS;
    if (m_options2 & Word_Global_Quantization)
        options.box = tk.GetWorldBounding();
    int normal_bits = tk.GetNumNormalBits();
    // Normals join the block only when there is exactly one per point and full resolution was not
    // asked for. Otherwise they stay in m_normals for the attribute section.
    bool with_normals = version >= kFloatsAfterBlockVersion && !tk.GetWriteFlags(TK_Full_Resolution_Normals) &&
                        m_normals != nullptr && m_normalcount == m_pointcount && normal_bits != 8 &&
                        normal_bits != 10 && (version >= 1000 || normal_bits <= 48);
    if (with_normals)
        options.normal_bits[0] = options.normal_bits[1] = options.normal_bits[2] = normal_bits / 3;
    int bound = 0;
    if (!shell_connectivity_size_bound(&options, m_flist_length, &bound, m_pointcount, m_flist, nullptr))
        return kCompressRefuse;
    if (ensure_workspace(bound))
        return tk.Error(), kCompressRefuse;
    // The compressor writes every entry of the vertex order it uses.
    std::unique_ptr<int[]> order(new (std::nothrow) int[static_cast<size_t>(m_pointcount > 0 ? m_pointcount : 1)]);
    if (!order) {
        tk.Error();
        return kCompressRefuse;
    }
    platform::prepare_fresh_block(order.get(), sizeof(int) * static_cast<size_t>(m_pointcount));
    // length goes in as the room the compressor may use and comes back as the bytes it produced.
    // It is capped at bound because that is the size the work buffer was ensured for.
    int length = connectivity_block_capacity(bound), vertex_count = 0;
    if (length < 0 || length > bound)
        length = bound;
    int result = compress_shell_connectivity(m_pointcount, with_points ? m_points : nullptr,
                                             with_normals ? m_normals : nullptr, m_flist_length, m_flist,
                                             &length, m_workspace, &vertex_count, order.get(), &options);
    if (result != SHELL_CODEC_READY) {
        m_workspace_used = 0;
        return kCompressRefuse;
    }
    // The block now holds the normals, so the array is dropped and the flag cleared on every
    // point; otherwise the shell would still claim normals it no longer has. On the other side
    // read_advanced sets the flag again.
    if (with_normals) {
        delete[] m_normals;
        m_normals = nullptr;
        m_normalcount = 0;
        if (m_vflags)
            for (int i = 0; i < m_pointcount; ++i)
                m_vflags[i] &= ~unsigned{Vertex_Normal};
    }
    // The block numbers its vertices in the order the compressor chose. Points and point
    // attributes must follow that order, because the raw floats and the attribute section written
    // later are matched to vertices by position alone.
    TK_Status status = mangle_points(tk, vertex_count, order.get());
    if (status == TK_Normal)
        status = mangle_point_attributes(tk, vertex_count, order.get());
    if (status != TK_Normal) {
        m_workspace_used = 0;
        return kCompressRefuse;
    }
    // The reader does not need this option for a block: the decoder reports whether it produced
    // strips, and read_advanced sets the option from that.
    m_options &= static_cast<unsigned char>(~Option_Tristrips);
    m_workspace_used = length;
    return 0;
}

// Packs the face list into m_packed as one width byte followed by the entries, all at the
// narrowest width that holds them. {3,0,1,2} becomes 5 bytes: the width 8, then four entries.
// Returns false when the size exceeds an int or memory runs out.
bool TK_Shell::pack_faces(BStreamFileToolkit &tk)
{
    // Starting both at 0 lets an empty list settle on width 8 and a single byte.
    int maximum = 0, minimum = 0;
    for (int i = 0; i < m_flist_length; ++i) {
        maximum = std::max(maximum, m_flist[i]);
        minimum = std::min(minimum, m_flist[i]);
    }
    bool sign = tk.GetTargetVersion() >= kSignedFacesVersion && (m_options2 & Word_Signed_Faces);
    int width;
    // The sign costs one bit of range: a largest entry of 200 fits 8 bits unsigned but takes 16
    // here. The reader must reach the same decision about the sign, hence the same version and
    // Word_Signed_Faces test in read_uncompressed_faces.
    if (sign)
        width = (maximum > 32767 || minimum < -32768) ? 32 : (maximum < 128 && minimum >= -128 ? 8 : 16);
    else
        width = maximum < 256 ? 8 : (maximum >= 65536 ? 32 : 16);
    // Computed in 64 bits, since 600 million entries of 4 bytes would already overflow an int.
    int64_t bytes = 1 + int64_t{m_flist_length} * (width / 8);
    if (bytes > INT32_MAX)
        return false;
    delete[] m_packed;
    m_packed = new (std::nothrow) unsigned char[static_cast<size_t>(bytes)];
    if (m_packed == nullptr)
        return false;
    m_packed[0] = static_cast<unsigned char>(width);
    unsigned char *p = m_packed + 1;
    // Low byte first, whatever the byte order of the host: 300 at width 16 is stored as 2C 01.
    // Going through uint32_t keeps the two's complement bits, so -3 at width 8 is stored as FD and
    // sign extension restores it.
    for (int i = 0; i < m_flist_length; ++i) {
        uint32_t v = static_cast<uint32_t>(m_flist[i]);
        for (int k = 0; k < width / 8; ++k)
            *p++ = static_cast<unsigned char>(v >> (8 * k));
    }
    m_packed_length = static_cast<int>(bytes);
    return true;
}

// Writes the point count, then three floats per point. The substage moves on once the count is
// out, so a call resumed after a full buffer continues with the floats and does not repeat the
// count.
TK_Status TK_Shell::write_uncompressed_points(BStreamFileToolkit &tk)
{
    TK_Status status;
    if (m_shell_substage == 0) {
        if ((status = PutData(tk, m_pointcount)) != TK_Normal)
            return status;
        m_progress = 0;
        m_shell_substage = 1;
    }
    if ((status = write_in_pieces(tk, m_points, 3 * m_pointcount)) != TK_Normal)
        return status;
    m_shell_substage = 0;
    return TK_Normal;
}

// Writes a scheme byte, the packed length and the packed bytes. Packing happens only in substage
// 0, and m_packed then stays untouched across resumed calls, so the length already sent keeps
// matching the bytes that follow.
TK_Status TK_Shell::write_uncompressed_faces(BStreamFileToolkit &tk)
{
    TK_Status status;
    switch (m_shell_substage) {
    case 0:
        if (!pack_faces(tk))
            return tk.Error();
        m_shell_substage = 1;
        [[fallthrough]];
    case 1: {
        // This value is sent for both point layouts that have separate faces;
        // read_uncompressed_faces consumes the byte without acting on it.
        unsigned char scheme = Scheme_Compressed_Points;
        if ((status = PutData(tk, scheme)) != TK_Normal)
            return status;
        m_shell_substage = 2;
        [[fallthrough]];
    }
    case 2:
        // The length includes the width byte, so the reader subtracts one before it works out the
        // entry count.
        if ((status = PutData(tk, m_packed_length)) != TK_Normal)
            return status;
        m_progress = 0;
        m_shell_substage = 3;
        [[fallthrough]];
    case 3:
        if ((status = write_in_pieces(tk, m_packed, m_packed_length)) != TK_Normal)
            return status;
        m_shell_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kShellWrite2);
    }
}

// Writes the scheme byte, the length of the block and the block that compress_advanced left in
// m_workspace. Nothing else may use the work buffer until substage 2 is done.
TK_Status TK_Shell::write_advanced(BStreamFileToolkit &tk)
{
    TK_Status status;
    switch (m_shell_substage) {
    case 0: {
        unsigned char scheme = Scheme_Connectivity;
        if ((status = PutData(tk, scheme)) != TK_Normal)
            return status;
        m_shell_substage = 1;
        [[fallthrough]];
    }
    case 1:
        if ((status = PutData(tk, m_workspace_used)) != TK_Normal)
            return status;
        m_progress = 0;
        m_shell_substage = 2;
        [[fallthrough]];
    case 2:
        if ((status = write_in_pieces(tk, m_workspace, m_workspace_used)) != TK_Normal)
            return status;
        m_shell_substage = 3;
        [[fallthrough]];
    // Without compressed points the block holds connectivity only, and the coordinates follow as
    // full floats. read_advanced applies the same two conditions to know that they are there.
    case 3:
        if (!(m_options & Option_Compressed_Points) && tk.GetTargetVersion() >= kFloatsAfterBlockVersion &&
            (status = write_in_pieces(tk, m_points, 3 * m_pointcount)) != TK_Normal)
            return status;
        m_shell_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kShellWrite);
    }
}

// Writes the short record of a shell reduced to its bounding box. Progress is kept in m_stage
// alone: m_shell_substage has to stay 0, because Write uses it to route resumed calls back here.
// The order of the fields is the one read_bounding_only expects.
TK_Status TK_Shell::write_bounding_only(BStreamFileToolkit &tk)
{
    TK_Status status;
    switch (m_stage) {
    case Shell_Short_Opcode:
        if ((status = PutOpcode(tk, 0)) != TK_Normal)
            return status;
        m_stage = Shell_Short_Options;
        [[fallthrough]];
    case Shell_Short_Options:
        if ((status = PutData(tk, m_options)) != TK_Normal)
            return status;
        m_stage = Shell_Short_Word;
        [[fallthrough]];
    case Shell_Short_Word:
        if ((m_options & Option_Has_Word) && (status = PutData(tk, m_options2)) != TK_Normal)
            return status;
        m_stage = Shell_Short_Level;
        [[fallthrough]];
    case Shell_Short_Level:
        if ((status = PutData(tk, static_cast<char const &>(m_lod))) != TK_Normal)
            return status;
        m_stage = Shell_Short_Box;
        [[fallthrough]];
    case Shell_Short_Box:
        if ((status = PutData(tk, m_bbox, 6)) != TK_Normal)
            return status;
        m_stage = Shell_Short_Tag;
        [[fallthrough]];
    case Shell_Short_Tag:
        if ((status = Tag(tk, -1)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kShellWrite);
    }
}

// Returns any status other than TK_Normal at once and leaves m_stage on the unfinished field, so
// calling again with room in the buffer picks up there. At the end m_stage is -1, which matches no
// stage: a further call ends in the error case.
TK_Status TK_Shell::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    if (m_stage == Shell_Decide) {
        int index = 0;
        // A key that already has an index is referred to by that index later in the record. It
        // cannot be a placeholder any more, so that bit is dropped.
        if (tk.KeyToIndex(m_key, index) != TK_Normal) {
            m_options |= Option_First_Write;
        } else {
            m_options &= static_cast<unsigned char>(~Option_First_Write);
            m_options2 &= static_cast<unsigned short>(~Word_Placeholder);
        }
        // m_stage is still Shell_Decide here, so every resumed call passes through this line again
        // and the instance tracks its own progress.
        if (m_instance != nullptr)
            return m_instance->Write(tk);
        if (m_options2 & Word_Placeholder) {
            m_options &= 0x90;
            m_options |= Option_Has_Word;
            m_stage = Shell_Short_Opcode;
            // In the short stages m_shell_substage serves as a selector: 0 for the bounding form,
            // 1 for the placeholder.
            m_shell_substage = 1; // placeholder: no box
        } else if (m_options & Option_Bounding_Only) {
            m_stage = Shell_Short_Opcode;
            m_shell_substage = 0;
            return write_bounding_only(tk);
        } else {
            if (has_vertex_attributes() || has_face_attributes() || has_edge_attributes() ||
                (m_options2 == 0 && m_collection_count > 0))
                m_options |= Option_Attributes;
            // With no points there is nothing to compress. Clearing both options leads to the
            // plain layout with a count of 0.
            if (m_pointcount == 0)
                m_options &= static_cast<unsigned char>(~(Option_Compressed_Points | Option_Connectivity));
            // One negative entry is enough to need signed storage. The bit has to be set before
            // faces are packed and before the word is written, since pack_faces and the reader
            // both consult it.
            for (int i = 0; i < m_flist_length; ++i)
                if (m_flist[i] < 0) {
                    m_options2 |= Word_Signed_Faces;
                    break;
                }
            // Quantizing against the world box needs a target that knows the option and a box to
            // use. Without either the bit is removed, and the word itself is left out if that was
            // its only content.
            if ((m_options2 & Word_Global_Quantization) &&
                (tk.GetTargetVersion() < kGlobalQuantizationVersion || tk.GetWorldBounding() == nullptr)) {
                if (m_options2 == Word_Global_Quantization)
                    m_options &= static_cast<unsigned char>(~Option_Has_Word);
                m_options2 &= static_cast<unsigned short>(~Word_Global_Quantization);
            }
            m_compression_scheme = (m_options & Option_Compressed_Points) ? Scheme_Compressed_Points : Scheme_Plain;
            // After a refusal the option must be cleared: the reader decides from the option bits
            // whether a scheme byte is present, and with neither compression option set it assumes
            // plain points.
            if (m_options & Option_Connectivity) {
                if (compress_advanced(tk) == 0)
                    m_compression_scheme = Scheme_Connectivity;
                else
                    m_options &= static_cast<unsigned char>(~Option_Connectivity);
            }
            // This comes after the steps above because they add and remove bits of the word.
            if (m_options2 != 0)
                m_options |= Option_Has_Word;
            m_stage = Shell_Opcode;
            m_shell_substage = 0;
        }
    }
    if (m_stage >= Shell_Short_Opcode) {
        if (m_shell_substage == 0)
            return write_bounding_only(tk);
        // The placeholder: opcode, option byte, word, level, tag.
        switch (m_stage) {
        case Shell_Short_Opcode:
            if ((status = PutOpcode(tk, 0)) != TK_Normal)
                return status;
            m_stage = Shell_Short_Options;
            [[fallthrough]];
        case Shell_Short_Options:
            if ((status = PutData(tk, m_options)) != TK_Normal)
                return status;
            m_stage = Shell_Short_Word;
            [[fallthrough]];
        case Shell_Short_Word:
            if ((status = PutData(tk, m_options2)) != TK_Normal)
                return status;
            m_stage = Shell_Short_Level;
            [[fallthrough]];
        case Shell_Short_Level:
            if ((status = PutData(tk, static_cast<char const &>(m_lod))) != TK_Normal)
                return status;
            m_stage = Shell_Short_Tag;
            [[fallthrough]];
        case Shell_Short_Tag:
            if ((status = Tag(tk, -1)) != TK_Normal)
                return status;
            m_stage = -1;
            return TK_Normal;
        default:
            return tk.Error(tk_msg::kShellWrite);
        }
    }
    switch (m_stage) {
    case Shell_Opcode:
        if ((status = PutOpcode(tk, (m_lod == 0 && (m_pointcount > 0 || Pass(tk) != 0)) ? 1 : 0)) != TK_Normal)
            return status;
        m_stage = Shell_Options;
        [[fallthrough]];
    case Shell_Options:
        if ((status = PutData(tk, m_options)) != TK_Normal)
            return status;
        m_stage = Shell_Word;
        [[fallthrough]];
    case Shell_Word:
        if ((m_options & Option_Has_Word) && (status = PutData(tk, m_options2)) != TK_Normal)
            return status;
        m_stage = Shell_Index;
        [[fallthrough]];
    case Shell_Index:
        // Only a key written before is sent as an index. The lookup is repeated on each resumed
        // call, which is harmless as it just refills m_index.
        if (!(m_options & Option_First_Write)) {
            if (tk.KeyToIndex(m_key, m_index) != TK_Normal)
                return tk.Error();
            if ((status = PutData(tk, m_index)) != TK_Normal)
                return status;
        }
        m_stage = Shell_Level;
        [[fallthrough]];
    case Shell_Level:
        if ((status = PutData(tk, static_cast<char const &>(m_lod))) != TK_Normal)
            return status;
        m_stage = Shell_Geometry;
        // The geometry writers start at substage 0, so leftovers from an earlier step would make
        // them skip their first fields.
        m_shell_substage = 0;
        m_substage = 0;
        [[fallthrough]];
    case Shell_Geometry:
        // write_collection completes the record: on success the face, attribute and tag stages
        // below are not run.
        if (m_options2 & Word_Collection) {
            status = write_collection(tk, true, variant());
            if (status == TK_Normal)
                m_stage = -1;
            return status;
        }
        switch (m_compression_scheme) {
        case Scheme_Compressed_Points:
            status = write_trivial_points(tk);
            break;
        case Scheme_Plain:
            status = write_uncompressed_points(tk);
            break;
        case Scheme_Connectivity:
            status = write_advanced(tk);
            break;
        default:
            return tk.Error(tk_msg::kShellWrite);
        }
        if (status != TK_Normal)
            return status;
        m_stage = Shell_Faces;
        m_shell_substage = 0;
        [[fallthrough]];
    // A connectivity block already contains the faces, so nothing is written for it here.
    case Shell_Faces:
        if (m_compression_scheme == Scheme_Compressed_Points || m_compression_scheme == Scheme_Plain) {
            if ((status = write_uncompressed_faces(tk)) != TK_Normal)
                return status;
        } else if (m_compression_scheme != Scheme_Connectivity) {
            return tk.Error(tk_msg::kShellWrite2);
        }
        m_stage = Shell_Attributes;
        [[fallthrough]];
    case Shell_Attributes:
        if ((m_options & Option_Attributes) && (status = TK_Polyhedron::Write(tk)) != TK_Normal)
            return status;
        m_stage = Shell_Tag;
        [[fallthrough]];
    case Shell_Tag:
        if ((status = Tag(tk, variant())) != TK_Normal)
            return status;
        if (is_instance_candidate(tk))
            Record_Instance(tk, m_key, variant(), m_pointcount, m_flist_length, m_vertex_attributes);
        if (tk.GetLogging() && tk.GetLoggingOptions(TK_Logging_Tagging) && !(m_options & Option_First_Write)) {
            int index = 0;
            if ((status = tk.KeyToIndex(m_key, index)) != TK_Normal) {
                tk.LogEntry(tk_msg::kShellNoKey);
                return status;
            }
            char text[64];
            std::snprintf(text, sizeof text, "[%d:%d]", index, static_cast<int>(m_lod));
            tk.LogEntry(text);
        }
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kShellWrite);
    }
}

/* ----------------------------------------------------------------- read */

enum Shell_Read_Stage {
    Read_Options,
    Read_Word,
    Read_Index,
    Read_Level,
    Read_Scheme,
    Read_Geometry,
    Read_Faces,
    Read_Attributes,
    Read_Bounding
};

// Reads the optional word, the level and the six floats of the box. Unlike the placeholder path,
// this form has no index field to read.
TK_Status TK_Shell::read_bounding_only(BStreamFileToolkit &tk)
{
    TK_Status status;
    switch (m_shell_substage) {
    case 0:
        if ((m_options & Option_Has_Word) && (status = GetData(tk, m_options2)) != TK_Normal)
            return status;
        m_shell_substage = 1;
        [[fallthrough]];
    case 1:
        if ((status = GetData(tk, reinterpret_cast<char &>(m_lod))) != TK_Normal)
            return status;
        m_shell_substage = 2;
        [[fallthrough]];
    case 2:
        if ((status = GetData(tk, m_bbox, 6)) != TK_Normal)
            return status;
        m_shell_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kShellReadCase);
    }
}

// Mirrors write_uncompressed_points. The count is checked against Max_Points before anything is
// allocated, which also bounds the later 3 * m_pointcount.
TK_Status TK_Shell::read_uncompressed_points(BStreamFileToolkit &tk)
{
    TK_Status status;
    if (m_shell_substage == 0) {
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        if (count < 0 || count > Max_Points)
            return tk.Error(tk_msg::kBadShellPointCount);
        if (set_points(count))
            return tk.Error();
        m_progress = 0;
        m_shell_substage = 1;
    }
    if ((status = read_in_pieces(tk, m_points, 3 * m_pointcount)) != TK_Normal)
        return status;
    m_shell_substage = 0;
    return TK_Normal;
}

TK_Status TK_Shell::read_uncompressed_faces(BStreamFileToolkit &tk)
{
    TK_Status status;
    switch (m_shell_substage) {
    case 0: {
        unsigned char scheme = 0;
        if ((status = GetData(tk, scheme)) != TK_Normal)
            return status;
        m_shell_substage = 1;
        [[fallthrough]];
    }
    case 1:
        if ((status = GetData(tk, m_block_length)) != TK_Normal)
            return status;
        // At least the width byte must be there, and at most Max_Face_List entries of 4 bytes plus
        // that byte. The product is taken in 64 bits.
        if (m_block_length < 1 || m_block_length > 4 * int64_t{Max_Face_List} + 1)
            return tk.Error(tk_msg::kBadShellFaceList);
        m_progress = 0;
        m_shell_substage = 2;
        [[fallthrough]];
    case 2: {
        if ((status = read_workspace_bytes(tk, m_block_length)) != TK_Normal)
            return status;
        int width = m_workspace[0];
        if (width != 8 && width != 16 && width != 32)
            return tk.Error(tk_msg::kBadShellFaceWidth);
        // A block of 17 bytes at width 16 holds (17 - 1) / 2 = 8 entries. Bytes left over after
        // the division are ignored.
        int count = (m_block_length - 1) / (width / 8);
        bool sign = tk.GetVersion() > 649 && (m_options2 & Word_Signed_Faces);
        // set_faces would keep an existing list at its old length, so it is removed first.
        delete[] m_flist;
        m_flist = nullptr;
        m_flist_length = 0;
        if (set_faces(count))
            return tk.Error();
        for (int i = 0; i < count; ++i)
            unpack_value(m_workspace + 1 + static_cast<size_t>(i) * (width / 8), width, sign, m_flist + i);
        // From here on the list can be walked without further checks; the face count in Read steps
        // through it relying on that.
        if (!face_list_valid())
            return tk.Error(tk_msg::kBadShellFaceList);
        m_shell_substage = 0;
        return TK_Normal;
    }
    default:
        return tk.Error(tk_msg::kShellReadCase);
    }
}

// Reads the block whole, takes the array sizes from its header, allocates and decodes, then reads
// raw points if they follow. The substage reaches 2 only after decoding, so a read resumed among
// the floats does not decode again.
TK_Status TK_Shell::read_advanced(BStreamFileToolkit &tk)
{
    TK_Status status;
    switch (m_shell_substage) {
    case 0:
        if ((status = GetData(tk, m_block_length)) != TK_Normal)
            return status;
        if (m_block_length < SHELL_HEADER_SHORT || m_block_length > Max_Block_Bytes)
            return tk.Error(tk_msg::kShellEdgebreaker);
        m_progress = 0;
        m_shell_substage = 1;
        [[fallthrough]];
    case 1: {
        if ((status = read_workspace_bytes(tk, m_block_length)) != TK_Normal)
            return status;
        shell_block_header header;
        if (!shell_block_read_header(m_workspace, m_block_length, Max_Points, &header))
            return tk.Error(tk_msg::kShellEdgebreaker);
        // Room for the most the block can decode to; the decoder later reports how much it used.
        int64_t faces = 4 * int64_t{header.operation_count};
        if (faces > Max_Face_List)
            return tk.Error(tk_msg::kShellEdgebreaker);
        bool with_normals = header.scheme >= 1 && header.normals_length != 0;
        // An operation byte decodes to four face list integers and a few
        // bits to a point: what the block builds beyond its own bytes is
        // charged to the read before anything is allocated.
        uint64_t const built = 16 * static_cast<uint64_t>(header.operation_count) +
                               12 * static_cast<uint64_t>(header.point_count) * (with_normals ? 2 : 1);
        uint64_t const carried = static_cast<uint64_t>(m_block_length);
        if ((status = tk.ChargeExpansion(built > carried ? built - carried : 0)) != TK_Normal)
            return status;
        if (set_points(header.point_count))
            return tk.Error();
        delete[] m_flist;
        m_flist = nullptr;
        m_flist_length = 0;
        if (set_faces(static_cast<int>(faces)))
            return tk.Error();
        if (with_normals) {
            if (set_vertex_normals() || set_vertex_flags())
                return tk.Error();
        }
        // The decoder fills these arrays whole, and their sizes rest on the
        // block's bytes (checked and charged above): make them resident in
        // one go rather than one fault per page.
        platform::prepare_fresh_block(m_points, 12 * static_cast<size_t>(m_pointcount));
        platform::prepare_fresh_block(m_flist, 4 * static_cast<size_t>(m_flist_length));
        if (with_normals)
            platform::prepare_fresh_block(m_normals, 12 * static_cast<size_t>(m_pointcount));
        shell_decode_options options;
        // The record does not contain the world box, so points quantized against it cannot be
        // restored unless the toolkit has one.
        if (m_options2 & Word_Global_Quantization) {
            if (tk.GetWorldBounding() == nullptr)
                return tk.Error(tk_msg::kNoGlobalBounding);
            options.box = tk.GetWorldBounding();
        }
        // length goes in as the capacity of m_flist and comes back as the entries filled;
        // m_flist_length is then lowered to it, so the unused tail is never walked.
        int point_count = 0, length = static_cast<int>(faces);
        bool strips = false;
        if (!decompress_shell_connectivity(m_workspace, m_block_length, &point_count, m_points,
                                           with_normals ? m_normals : nullptr, &strips, &length, m_flist,
                                           &options))
            return tk.Error(tk_msg::kShellEdgebreaker);
        m_flist_length = length;
        if (with_normals) {
            m_normalcount = m_pointcount;
            for (int i = 0; i < m_pointcount; ++i)
                m_vflags[i] |= Vertex_Normal;
        }
        if (strips)
            m_options |= Option_Tristrips;
        m_progress = 0;
        m_shell_substage = 2;
        [[fallthrough]];
    }
    // The floats overwrite whatever the decoder put in m_points. Both conditions repeat those of
    // write_advanced.
    case 2:
        if (!(m_options & Option_Compressed_Points) && tk.GetVersion() >= kFloatsAfterBlockVersion &&
            (status = read_in_pieces(tk, m_points, 3 * m_pointcount)) != TK_Normal)
            return status;
        m_shell_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kShellReadCase);
    }
}

// Reads the fields in the order Write produced them. A status other than TK_Normal leaves m_stage
// where it was, so the next call resumes at the same field; the options read first decide which
// later fields exist.
TK_Status TK_Shell::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case Read_Options:
        if ((status = GetData(tk, m_options)) != TK_Normal)
            return status;
        m_shell_substage = 0;
        if (m_options & Option_Bounding_Only) {
            // The stage is set before the jump so that a resumed read enters at the Read_Bounding
            // case directly.
            m_stage = Read_Bounding;
            goto bounding;
        }
        m_stage = Read_Word;
        [[fallthrough]];
    case Read_Word:
        if ((m_options & Option_Has_Word) && (status = GetData(tk, m_options2)) != TK_Normal)
            return status;
        m_stage = Read_Index;
        [[fallthrough]];
    case Read_Index:
        if (!(m_options & Option_First_Write)) {
            if ((status = GetData(tk, m_index)) != TK_Normal)
                return status;
            if (tk.IndexToKey(m_index, m_key) != TK_Normal)
                return tk.Error();
        }
        m_stage = Read_Level;
        [[fallthrough]];
    case Read_Level:
        if ((status = GetData(tk, reinterpret_cast<char &>(m_lod))) != TK_Normal)
            return status;
        m_stage = Read_Scheme;
        [[fallthrough]];
    case Read_Scheme:
        // A placeholder ends after its level: no geometry follows.
        if (m_options2 & Word_Placeholder) {
            m_stage = -1;
            return TK_Normal;
        }
        if (m_options2 & Word_Collection) {
            if ((status = read_collection(tk)) != TK_Normal)
                return status;
            m_stage = -1;
            return TK_Normal;
        }
        // Plain points carry no scheme byte, so one is read only if either option announces it.
        if (m_options & (Option_Compressed_Points | Option_Connectivity)) {
            if ((status = GetData(tk, m_compression_scheme)) != TK_Normal)
                return status;
        } else {
            m_compression_scheme = Scheme_Plain;
        }
        m_shell_substage = 0;
        m_substage = 0;
        m_stage = Read_Geometry;
        [[fallthrough]];
    case Read_Geometry:
        switch (m_compression_scheme) {
        case Scheme_Compressed_Points:
            status = read_trivial_points(tk);
            break;
        case Scheme_Plain:
            status = read_uncompressed_points(tk);
            break;
        case Scheme_Connectivity:
            status = read_advanced(tk);
            break;
        default:
            return tk.Error();
        }
        if (status != TK_Normal)
            return status;
        m_shell_substage = 0;
        m_stage = Read_Faces;
        [[fallthrough]];
    case Read_Faces: {
        if (m_compression_scheme != Scheme_Connectivity &&
            (status = read_uncompressed_faces(tk)) != TK_Normal)
            return status;
        // Counts faces for m_facecount. In strip mode a run of n vertices gives n - 2 triangles,
        // so 5 vertices count as 3, and fans count alike through the absolute value. Otherwise
        // holes are skipped: {4,0,1,2,3,-3,4,5,6} is one face. The count is set before the
        // attribute section is read.
        int faces = 0;
        for (int i = 0; i < m_flist_length;) {
            int n = m_flist[i];
            int count = n < 0 ? -n : n;
            if (m_options & Option_Tristrips)
                faces += count >= 2 ? count - 2 : 0;
            else if (n > 0)
                ++faces;
            i += count + 1;
        }
        m_facecount = faces;
        m_stage = Read_Attributes;
        [[fallthrough]];
    }
    case Read_Attributes:
        if ((m_options & Option_Attributes) && (status = TK_Polyhedron::Read(tk)) != TK_Normal)
            return status;
        if (tk.GetLogging() && tk.GetLoggingOptions(TK_Logging_Tagging) && !(m_options & Option_First_Write)) {
            char text[64];
            std::snprintf(text, sizeof text, "[%d:%d]", m_index, static_cast<int>(m_lod));
            tk.LogEntry(text);
        }
        m_stage = -1;
        return TK_Normal;
    case Read_Bounding:
    bounding:
        if ((status = read_bounding_only(tk)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kShellReadCase);
    }
}
