/*
 * polyhedron_section.cpp - the three parts TK_Polyhedron writes and reads
 * inside a derived record's layout: the attribute section (the frame of
 * its streams), the compressed point block and the collection of nested
 * records.
 *
 * Every part is resumable: the section stage, the sub-stage and the
 * progress counter say where a call that ran out of input or output
 * stopped. Large blocks are read in pieces as their bytes arrive, so the
 * memory held grows with the data present, not with a declared length.
 */
#include "graphics/stream/polyhedron.h"

#include <cstring>
#include <new>

#include "graphics/stream/bit_packing.h"
#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/stream_toolkit.h"
#include "platform/base/fresh_memory.h"

namespace {

// Largest piece of a block read in one field: big enough to read fast,
// small enough that a declared length far beyond the data costs little.
constexpr int kPieceBytes = 1 << 16;

using Stream_Reader = TK_Status (TK_Polyhedron::*)(BStreamFileToolkit &);

// Both ends are included: 33 and 51 are face codes, 32 and 52 are not. Read relies on this answer
// to allocate the face flags before a face reader runs, so a face stream given a code outside the
// range would run without that step.
bool is_face_code(unsigned char code)
{
    return code >= 33 && code <= 51;
}

// Covers 71 to 82 inclusive. Read uses it to make sure the edge flags exist first, and a code in
// this range is refused with kNoEdges when set_edge_flags fails.
bool is_edge_code(unsigned char code)
{
    return code >= 71 && code <= 82;
}

// Section stages of the writer, in stream order.
enum Section_Stage {
    // Must stay the first stage, value 0: Write returns m_section_stage to 0 when done, and Read
    // uses the same field with 0 meaning that an attribute code comes next.
    Section_Vertex_Normals,
    Section_Vertex_Parameters,
    Section_Vertex_Face_Colors,
    Section_Vertex_Edge_Colors,
    Section_Vertex_Marker_Colors,
    Section_Vertex_Face_Indices,
    Section_Vertex_Edge_Indices,
    Section_Vertex_Marker_Indices,
    Section_Face_Colors,
    Section_Face_Indices,
    Section_Face_Regions,
    Section_Marker_Visibilities,
    Section_Marker_Symbols,
    Section_Marker_Sizes,
    Section_Face_Visibilities,
    Section_Face_Patterns,
    Section_Face_Normals,
    Section_Edge_Visibilities,
    Section_Edge_Patterns,
    Section_Edge_Colors,
    Section_Edge_Indices,
    Section_Edge_Weights,
    Section_Edge_Normals,
    // The code byte has a stage of its own, so a call that stops among the items resumes in
    // Section_Collection and does not put the code out a second time.
    Section_Collection_Code,
    Section_Collection,
    Section_End
};

// Streams that a target version below this leaves out of the section.
constexpr int kMarkerFaceEdgeVersion = 1105;
// Face regions and the collection need at least this target version.
constexpr int kRegionCollectionVersion = 705;
// From this version on the packed length word is written and the bits
// byte chooses between the general and the eight-bit paths.
constexpr int kPackedLengthVersion = 650;

} // namespace

// Naming the readers through a derived class lets their addresses be taken even where the base
// keeps them protected. The pointers still have the type of TK_Polyhedron members, so Read can
// call them on its own object.
class TK_Polyhedron_Dispatch : public TK_Polyhedron {
public:
    // The reader of each attribute code; null for codes outside the table.
    static Stream_Reader const *readers()
    {
        // Filled once, on the first call, by the lambda. The inner array has static storage, so it
        // starts out all null and outlives the lambda; its 256 entries mean an unsigned char can
        // index it without a range check.
        static Stream_Reader const *table = [] {
            static Stream_Reader built[256] = {};
#define TK_POLYHEDRON_READER_ENTRY(name, value, reader) built[value] = &TK_Polyhedron_Dispatch::reader;
            TK_POLYHEDRON_ATTRIBUTE_CODES(TK_POLYHEDRON_READER_ENTRY)
#undef TK_POLYHEDRON_READER_ENTRY
            return built;
        }();
        return table;
    }
};

/* ---- attribute section ------------------------------------------------------ */

TK_Status TK_Polyhedron::Write(BStreamFileToolkit &tk)
{
    int const version = tk.GetTargetVersion();
    // A target of 1104 loses the streams from marker visibilities through edge normals. The vertex
    // streams and the face colours and indices ahead of them get no version test here.
    bool const late = version >= kMarkerFaceEdgeVersion;
    TK_Status status = TK_Normal;
    // Each pass handles one stage. An absent stream leaves status at TK_Normal and the stage just
    // advances; a stream that stops early returns with m_section_stage unchanged, so the next call
    // enters the same case and its writer picks up from its own progress.
    for (;;) {
        switch (m_section_stage) {
        case Section_Vertex_Normals:
            if (m_normalcount > 0)
                status = write_vertex_normals_main(tk);
            break;
        case Section_Vertex_Parameters:
            if (m_paramcount > 0)
                status = write_vertex_parameters_main(tk);
            break;
        case Section_Vertex_Face_Colors:
            if (m_vfcolorcount > 0)
                status = write_vertex_colors_main(tk, Code_Vertex_Face_Colors_All);
            break;
        case Section_Vertex_Edge_Colors:
            if (m_vecolorcount > 0)
                status = write_vertex_colors_main(tk, Code_Vertex_Edge_Colors_All);
            break;
        case Section_Vertex_Marker_Colors:
            if (m_vmcolorcount > 0)
                status = write_vertex_colors_main(tk, Code_Vertex_Marker_Colors_All);
            break;
        case Section_Vertex_Face_Indices:
            if (m_vfindexcount > 0)
                status = write_vertex_indices_main(tk, Code_Vertex_Face_Indices_All);
            break;
        case Section_Vertex_Edge_Indices:
            if (m_veindexcount > 0)
                status = write_vertex_indices_main(tk, Code_Vertex_Edge_Indices_All);
            break;
        case Section_Vertex_Marker_Indices:
            if (m_vmindexcount > 0)
                status = write_vertex_indices_main(tk, Code_Vertex_Marker_Indices_All);
            break;
        case Section_Face_Colors:
            if (m_fcolorcount > 0)
                status = write_face_colors_main(tk);
            break;
        case Section_Face_Indices:
            if (m_findexcount > 0)
                status = write_face_indices_main(tk);
            break;
        case Section_Face_Regions:
            // Below its version the region stream writes nothing at all.
            if (m_fregions != nullptr && version >= kRegionCollectionVersion)
                status = write_face_regions(tk);
            break;
        case Section_Marker_Visibilities:
            if (late && m_vmvisibilities != nullptr)
                status = write_vertex_marker_visibilities(tk);
            break;
        case Section_Marker_Symbols:
            if (late && m_vmsymbols != nullptr)
                status = write_vertex_marker_symbols(tk);
            break;
        case Section_Marker_Sizes:
            if (late && m_vmsizes != nullptr)
                status = write_vertex_marker_sizes(tk);
            break;
        case Section_Face_Visibilities:
            if (late && m_fvisibilities != nullptr)
                status = write_face_visibilities(tk);
            break;
        case Section_Face_Patterns:
            if (late && m_fpatterns != nullptr)
                status = write_face_patterns(tk);
            break;
        case Section_Face_Normals:
            if (late && m_fnormals != nullptr)
                status = write_face_normals(tk);
            break;
        case Section_Edge_Visibilities:
            if (late && m_evisibilities != nullptr)
                status = write_edge_visibilities(tk);
            break;
        case Section_Edge_Patterns:
            if (late && m_epatterns != nullptr)
                status = write_edge_patterns(tk);
            break;
        case Section_Edge_Colors:
            if (late && m_ecolors != nullptr)
                status = write_edge_colors(tk);
            break;
        case Section_Edge_Indices:
            if (late && m_eindices != nullptr)
                status = write_edge_indices(tk);
            break;
        case Section_Edge_Weights:
            if (late && m_eweights != nullptr)
                status = write_edge_weights(tk);
            break;
        case Section_Edge_Normals:
            if (late && m_enormals != nullptr)
                status = write_edge_normals(tk);
            break;
        case Section_Collection_Code:
            // With no items write_collection would still put its closing zero byte, and no
            // collection code would stand before it. So the extra step below, with the common one
            // after the switch, goes from stage 23 to 25, straight to Section_End.
            if (m_collection_count != 0 && version >= kRegionCollectionVersion) {
                unsigned char code = Code_Collection;
                status = PutData(tk, code);
            } else {
                ++m_section_stage; // no collection: skip its items too
            }
            break;
        case Section_Collection:
            // No tag is asked for inside the section, so the variant passed here is not used.
            status = write_collection(tk, false, 0);
            break;
        case Section_End: {
            unsigned char end = Code_End;
            // Returns from inside the case because the common increment must not run after the end
            // code. The stage goes back to 0 only once the byte is out; until then a repeated call
            // tries the end code again.
            if ((status = PutData(tk, end)) != TK_Normal)
                return status;
            m_section_stage = 0;
            return TK_Normal;
        }
        default:
            return tk.Error();
        }
        if (status != TK_Normal)
            return status;
        ++m_section_stage;
    }
}

// Alternates between two states kept in m_section_stage: 0 takes the next attribute code into
// m_optionals, 1 runs the reader of that code. Both fields outlast the call, so a reader that ran
// out of input is entered again directly, without taking another code. The section ends at
// Code_End with the stage at 0, ready for reuse.
TK_Status TK_Polyhedron::Read(BStreamFileToolkit &tk)
{
    // The vertex flags are made before the first code is known, unlike the face and edge flags,
    // which wait for a stream that needs them. A nonzero answer from the setter means failure.
    if (m_vflags == nullptr && set_vertex_flags())
        return tk.Error();
    Stream_Reader const *readers = TK_Polyhedron_Dispatch::readers();
    for (;;) {
        if (m_section_stage == 0) {
            TK_Status status = GetData(tk, m_optionals);
            if (status != TK_Normal)
                return status;
            if (m_optionals == Code_End)
                return TK_Normal;
            // No length is read between a code and its body, so a code without a reader gives
            // nothing to skip by and ends the read with an error.
            Stream_Reader reader = readers[m_optionals];
            if (reader == nullptr)
                return tk.Error(tk_msg::kPolyhedronReadCase);
            // Done while the stage is still 0, so that a reader finds its flags in place from its
            // first call; later calls for the same stream enter at stage 1 and pass this by.
            if (is_face_code(m_optionals) && m_fflags == nullptr && set_face_flags())
                return tk.Error();
            // An edge stream needs the edges: a record without an edge
            // structure cannot place its values.
            if (is_edge_code(m_optionals) && m_eflags == nullptr && set_edge_flags())
                return tk.Error(tk_msg::kNoEdges);
            m_section_stage = 1;
        }
        if (m_section_stage != 1)
            return tk.Error();
        // Any status but TK_Normal leaves the stage at 1 and m_optionals untouched, which is what
        // lets the next call continue this same stream.
        TK_Status status = (this->*readers[m_optionals])(tk);
        if (status != TK_Normal)
            return status;
        m_section_stage = 0;
    }
}

/* ---- piecewise reading ------------------------------------------------------------- */

namespace {

// The bytes a read can take now; with none, a look at the next byte first
// (which inflates more inside a compressed run). Answers the look's status
// when it must wait for the next block.
template <typename Readable, typename Look>
TK_Status ready_bytes(Readable readable, Look look, int &ready)
{
    // Asked before the look, so the extra step is taken only when nothing is at hand.
    ready = readable();
    if (ready > 0)
        return TK_Normal;
    unsigned char next = 0;
    TK_Status status = look(next);
    if (status == TK_Normal)
        ready = readable();
    // When the look does not succeed, ready holds no positive count, so callers test the status
    // before they use it.
    return status;
}

} // namespace

// Fills values with n floats over as many calls as needed. m_progress counts the floats already
// stored, so a resumed call must pass the same array and the same n. With n of 0 nothing is read
// and the counter is simply cleared.
TK_Status TK_Polyhedron::read_in_pieces(BStreamFileToolkit &tk, float *values, int n)
{
    while (m_progress < n) {
        int ready = 0;
        TK_Status status = ready_bytes([&] { return ReadableData(tk); },
                                       [&](unsigned char &b) { return LookatData(tk, b); }, ready);
        if (status != TK_Normal)
            return status;
        // A float cut by the end of the block is asked for alone and waits
        // (its bytes held) for the next block.
        int piece = ready / static_cast<int>(sizeof(float));
        // For example, 130 ready bytes give a piece of 32 floats; 2 ready bytes give 0, raised
        // here to 1, so the loop always asks for something.
        if (piece < 1)
            piece = 1;
        // The ready bytes may run on past this array into the next field, so the piece is cut to
        // what is still missing.
        if (piece > n - m_progress)
            piece = n - m_progress;
        // GetData delivers the whole piece or none of it as far as this loop is concerned:
        // progress moves only on TK_Normal, and an unfinished piece is requested again from the
        // same position.
        if ((status = GetData(tk, values + m_progress, piece)) != TK_Normal)
            return status;
        m_progress += piece;
    }
    // The counter is shared by the piecewise readers and writers of the record, so each leaves it
    // at 0 for the next one.
    m_progress = 0;
    return TK_Normal;
}

// Collects n bytes in m_workspace, resuming at m_progress. The record owns the buffer and keeps it
// between blocks, so a later block that fits reuses it without allocating.
TK_Status TK_Polyhedron::read_workspace_bytes(BStreamFileToolkit &tk, int n)
{
    while (m_progress < n) {
        // What the input holds now is taken straight from it.
        int ready = 0;
        TK_Status status = ready_bytes([&] { return ReadableData(tk); },
                                       [&](unsigned char &b) { return LookatData(tk, b); }, ready);
        if (status != TK_Normal)
            return status;
        int const remaining = n - m_progress;
        int const piece = ready < remaining ? ready : remaining;
        // Example with 1000 bytes allocated and all of them filled: a piece of 300 gives a buffer
        // of 2000, a piece of 3000 gives 4000, and if n is only 1500 the first case stops at 1500.
        // The doubling is done in 64 bits because twice a large int would overflow; the cap at n
        // makes the cast back to int fit.
        if (m_workspace_allocated < m_progress + piece) {
            // The buffer grows with the bytes really here: to n at once when
            // the input holds the rest, else geometrically (what was read
            // kept); never beyond n.
            int64_t wanted = 2 * static_cast<int64_t>(m_workspace_allocated);
            if (wanted < m_progress + piece)
                wanted = m_progress + piece;
            if (wanted > n)
                wanted = n;
            auto *grown = new (std::nothrow) unsigned char[static_cast<size_t>(wanted)];
            if (grown == nullptr)
                return tk.Error();
            // At most twice what the input has delivered, which fills it
            // soon: resident in one go.
            platform::prepare_fresh_block(grown, static_cast<size_t>(wanted));
            // Only the first m_progress bytes belong to the current block; older contents are
            // dropped. The test also keeps a null m_workspace away from memcpy on the first
            // allocation.
            if (m_progress > 0)
                std::memcpy(grown, m_workspace, static_cast<size_t>(m_progress));
            // Freed only after the copy, and after the new allocation has succeeded, so a failed
            // allocation leaves the record with its old buffer and a matching size.
            delete[] m_workspace;
            m_workspace = grown;
            m_workspace_allocated = static_cast<int>(wanted);
        }
        if ((status = GetData(tk, m_workspace + m_progress, piece)) != TK_Normal)
            return status;
        m_progress += piece;
    }
    m_progress = 0;
    // Set once every byte has arrived, so the used length then describes a completely filled
    // block.
    m_workspace_used = n;
    return TK_Normal;
}

namespace {

// The piecewise writer of write_in_pieces: pieces of at most kPieceBytes,
// progress counting the values written.
template <typename T, typename Put>
TK_Status put_pieces(T const *values, int n, int &progress, Put put)
{
    // A piece is 65536 values for bytes and 16384 for floats.
    int const per_piece = kPieceBytes / static_cast<int>(sizeof(T));
    // When put stops, progress still points at the unfinished piece. The caller must come back
    // with the same array and n, since the pieces are cut again from those.
    while (progress < n) {
        int piece = n - progress < per_piece ? n - progress : per_piece;
        TK_Status status = put(values + progress, piece);
        if (status != TK_Normal)
            return status;
        progress += piece;
    }
    progress = 0;
    return TK_Normal;
}

} // namespace

TK_Status TK_Polyhedron::write_in_pieces(BStreamFileToolkit &tk, unsigned char const *bytes, int n)
{
    // An empty or negative count goes to PutData unchanged, so PutData decides its result;
    // put_pieces would answer TK_Normal without calling it.
    if (n <= 0)
        return PutData(tk, bytes, n);
    return put_pieces(bytes, n, m_progress,
                      [&](unsigned char const *at, int count) { return PutData(tk, at, count); });
}

// Here m_progress counts floats, not bytes, so a write begun by one overload has to be finished by
// the same one.
TK_Status TK_Polyhedron::write_in_pieces(BStreamFileToolkit &tk, float const *values, int n)
{
    if (n <= 0)
        return PutData(tk, values, n);
    return put_pieces(values, n, m_progress, [&](float const *at, int count) { return PutData(tk, at, count); });
}

// Reads n floats into an array that the caller owns and that is replaced as it grows. Room is made
// one piece ahead of the data: for n of 100000 from an empty array the capacity goes 16384, 32768,
// 65536, then 100000, where doubling would pass n.
TK_Status TK_Polyhedron::read_growing_floats(BStreamFileToolkit &tk, float *&array,
                                             int &capacity, int n)
{
    int const piece_floats = kPieceBytes / 4;
    while (m_progress < n) {
        int piece = n - m_progress < piece_floats ? n - m_progress : piece_floats;
        // On a resumed call the room made for the unfinished piece is still there, so nothing is
        // allocated again. A null array is allocated whatever capacity says.
        if (array == nullptr || capacity < m_progress + piece) {
            int64_t wanted = 2 * static_cast<int64_t>(capacity);
            if (wanted < m_progress + piece)
                wanted = m_progress + piece;
            if (wanted > n)
                wanted = n;
            auto *grown = new (std::nothrow) float[static_cast<size_t>(wanted)];
            if (grown == nullptr)
                return tk.Error();
            // Floats beyond m_progress are not part of this read and are not carried over.
            if (array != nullptr && m_progress > 0)
                std::memcpy(grown, array, sizeof(float) * static_cast<size_t>(m_progress));
            delete[] array;
            array = grown;
            capacity = static_cast<int>(wanted);
        }
        TK_Status status = GetData(tk, array + m_progress, piece);
        if (status != TK_Normal)
            return status;
        m_progress += piece;
    }
    if (array == nullptr) { // nothing to read: an empty, valid array
        array = new (std::nothrow) float[1];
        if (array == nullptr)
            return tk.Error();
        // The capacity stays 0 although one float exists, so a later read that needs room
        // allocates instead of using this placeholder.
        capacity = 0;
    }
    m_progress = 0;
    return TK_Normal;
}

/* ---- compressed point block ------------------------------------------------------- */

namespace {

// Shared by writer and reader, which both start from and return to Points_Prepare, value 0. The
// writer has no decode step; the reader has no scheme step, so the scheme byte the writer puts
// first must be consumed before read_trivial_points is called.
enum Point_Block_Stage {
    Points_Prepare,
    Points_Scheme,
    Points_Count,
    Points_Box,
    Points_Bits,
    Points_Length,
    Points_Data,
    Points_Decode
};

} // namespace

// Puts out the scheme, the count, the box unless it is global, the bits byte, the length from
// version 650 on, and then the quantised bytes. m_substage names the field still to be written,
// and the cases fall through so that one call goes as far as the output allows.
TK_Status TK_Polyhedron::write_trivial_points(BStreamFileToolkit &tk)
{
    int const version = tk.GetTargetVersion();
    bool const global = (m_options2 & Word_Global_Quantization) != 0;
    TK_Status status = TK_Normal;
    switch (m_substage) {
    case Points_Prepare: {
        if (global) {
            // With global quantisation the box is the toolkit's world box and is not stored in the
            // block; the reader fetches it from its own toolkit, so both sides need the same one.
            float const *world = tk.GetWorldBounding();
            if (world == nullptr)
                return tk.Error(tk_msg::kNoGlobalBounding);
            std::memcpy(m_bbox, world, 6 * sizeof(float));
        }
        // The toolkit's setting covers a whole point, so it is divided among three axes: 24 gives
        // 8 bits, 10 gives 3, 2 gives 0 and is raised to 1, and 100 gives 33 and is held to 31.
        int bits = tk.GetNumVertexBits() / 3;
        // A depth below 3 bits per point still stores one bit per axis;
        // no reader accepts a zero-bit stream.
        if (bits < 1)
            bits = 1;
        if (bits > 31)
            bits = 31;
        // Older targets get no length word, and the reader then assumes three bytes per point,
        // which holds only at 8 bits per axis.
        if (version < kPackedLengthVersion)
            bits = 8;
        m_bits_per_sample = static_cast<unsigned char>(bits);
        m_workspace_used = 0;
        if (m_pointcount > 0) {
            // Eight bits has its own byte layout. The reader makes the same choice from the bits
            // byte, so the two conditions have to change together.
            if (bits == 8)
                status = quantize_bytes_3d(m_bbox, tk, m_pointcount, m_points, nullptr, 0, m_bbox,
                                           &m_workspace_allocated, &m_workspace_used,
                                           &m_workspace);
            else
                status = quantize_and_pack_floats(m_bbox, tk, m_pointcount, 3, m_points, bits,
                                                  m_bbox, &m_workspace_allocated,
                                                  &m_workspace_used, &m_workspace);
            if (status != TK_Normal)
                return status;
            tk.ReportQuantizationError(bits, m_bbox, 3);
        }
        // Moving on only after quantising means a call that resumes later finds the finished bytes
        // and box in the record and does not quantise again.
        m_substage = Points_Scheme;
    }
        [[fallthrough]];
    case Points_Scheme:
        if ((status = PutData(tk, m_compression_scheme)) != TK_Normal)
            return status;
        m_substage = Points_Count;
        [[fallthrough]];
    case Points_Count:
        if ((status = PutData(tk, m_pointcount)) != TK_Normal)
            return status;
        // An empty block ends after its count; the reader stops at the same place.
        if (m_pointcount == 0) {
            m_substage = 0;
            return TK_Normal;
        }
        m_substage = Points_Box;
        [[fallthrough]];
    case Points_Box:
        if (!global && (status = PutData(tk, m_bbox, 6)) != TK_Normal)
            return status;
        m_substage = Points_Bits;
        [[fallthrough]];
    case Points_Bits:
        if ((status = PutData(tk, m_bits_per_sample)) != TK_Normal)
            return status;
        m_substage = Points_Length;
        [[fallthrough]];
    case Points_Length:
        if (version >= kPackedLengthVersion &&
            (status = PutData(tk, m_workspace_used)) != TK_Normal)
            return status;
        // Cleared before the data stage is entered, not within it, so a resumed call keeps its
        // place in the block.
        m_progress = 0;
        m_substage = Points_Data;
        [[fallthrough]];
    case Points_Data:
        if ((status = write_in_pieces(tk, m_workspace, m_workspace_used)) != TK_Normal)
            return status;
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kWriteTrivialPoints);
    }
}

// Mirrors write_trivial_points from the count on. The bytes are first gathered whole in
// m_workspace and decoded in a last stage of its own, so waiting for input never leaves partly
// decoded points.
TK_Status TK_Polyhedron::read_trivial_points(BStreamFileToolkit &tk)
{
    int const version = tk.GetVersion();
    TK_Status status = TK_Normal;
    switch (m_substage) {
    case Points_Prepare:
    // The reader has nothing to prepare, so the starting value 0 leads straight to the count.
    case Points_Count: {
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        // Checked before anything is sized from it, as the number comes from the stream.
        if (count < 0 || count > Max_Points)
            return tk.Error(tk_msg::kBadPointBlockCount);
        // The decoder allocates the points; until then the record holds
        // none (an empty array when the block has no point).
        if (set_points(0))
            return tk.Error();
        m_progress = 0;
        if (count == 0) {
            m_substage = 0;
            return TK_Normal;
        }
        delete[] m_points;
        m_points = nullptr;
        // From here until the decode stage succeeds the record has a positive count but a null
        // point array, so m_points must not be read by way of the count in between.
        m_pointcount = count;
        m_substage = Points_Box;
    }
        [[fallthrough]];
    case Points_Box:
        if (m_options2 & Word_Global_Quantization) {
            float const *world = tk.GetWorldBounding();
            if (world == nullptr)
                return tk.Error(tk_msg::kNoGlobalBounding);
            std::memcpy(m_bbox, world, 6 * sizeof(float));
        } else if ((status = GetData(tk, m_bbox, 6)) != TK_Normal) {
            return status;
        }
        m_substage = Points_Bits;
        [[fallthrough]];
    case Points_Bits:
        if ((status = GetData(tk, m_bits_per_sample)) != TK_Normal)
            return status;
        // The same limits the writer holds its depth to.
        if (m_bits_per_sample < 1 || m_bits_per_sample > 31)
            return tk.Error(tk_msg::kBadBits);
        m_substage = Points_Length;
        [[fallthrough]];
    case Points_Length: {
        // The least number of bytes the decoder needs: 100 points in the byte form take 300. It is
        // computed in 64 bits so that the product cannot overflow before the comparison.
        int64_t needed = version < kPackedLengthVersion || m_bits_per_sample == 8
                             ? 3 * static_cast<int64_t>(m_pointcount)
                             : packed_float_bytes(m_pointcount, 3, m_bits_per_sample);
        if (version < kPackedLengthVersion) {
            m_workspace_used = static_cast<int>(needed);
        } else {
            if ((status = GetData(tk, m_workspace_used)) != TK_Normal)
                return status;
            // A block shorter than its points need is refused before it is read. A longer one is
            // accepted, and all its declared bytes are consumed, so the next field is read from
            // the right place.
            if (m_workspace_used < needed)
                return tk.Error(tk_msg::kShortPackedData);
        }
        m_progress = 0;
        m_substage = Points_Data;
    }
        [[fallthrough]];
    case Points_Data:
        if ((status = read_workspace_bytes(tk, m_workspace_used)) != TK_Normal)
            return status;
        m_substage = Points_Decode;
        [[fallthrough]];
    case Points_Decode:
        // Must be the same test that chose the needed length above; otherwise the length would be
        // checked for one layout and the bytes decoded as the other.
        if (version < kPackedLengthVersion || m_bits_per_sample == 8)
            status = dequantize_bytes_3d(&m_points, m_workspace, m_workspace_used, tk,
                                         m_pointcount, m_bbox);
        else
            status = unpack_and_dequantize_floats(&m_points, m_workspace, m_workspace_used, 3,
                                                  tk, m_pointcount, m_bits_per_sample, m_bbox);
        if (status != TK_Normal)
            return status;
        m_substage = 0;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- collection -------------------------------------------------------------------- */

TK_Status TK_Polyhedron::write_collection(BStreamFileToolkit &tk, bool tag, int variant)
{
    TK_Status status = TK_Normal;
    // m_substage counts the finished items; count + 1 once the Termination
    // byte is out.
    while (m_substage < m_collection_count) {
        // An item that cannot finish keeps its own position, and m_substage stays on it, so the
        // next call continues that item and not the one after.
        if ((status = m_collection[m_substage]->Write(tk)) != TK_Normal)
            return status;
        ++m_substage;
    }
    // With 3 items, m_substage 0 to 2 writes them, 3 writes the zero byte and 4 is left for the
    // tag. A tag that has to wait therefore resumes without repeating the items or the zero.
    if (m_substage == m_collection_count) {
        unsigned char end = 0;
        if ((status = PutData(tk, end)) != TK_Normal)
            return status;
        ++m_substage;
    }
    if (tag && (status = Tag(tk, variant)) != TK_Normal)
        return status;
    m_substage = 0;
    return TK_Normal;
}

// Reads items until an opcode of 0. m_collection_index is the item in progress, and its slot tells
// where to resume: null means an opcode comes next, otherwise the handler there is still reading
// its record.
TK_Status TK_Polyhedron::read_collection(BStreamFileToolkit &tk)
{
    // Nested polyhedra read their own collections through this method, so the limit bounds how
    // deeply the calls can recurse on input that keeps nesting.
    if (m_collection_depth >= Max_Collection_Depth)
        return tk.Error(tk_msg::kCollectionTooDeep);
    if (m_collection == nullptr) {
        // The trailing parentheses set every slot to null, which the loop depends on to recognise
        // a slot without an item.
        m_collection = new (std::nothrow) BBaseOpcodeHandler *[10]();
        if (m_collection == nullptr)
            return tk.Error();
        m_collection_capacity = 10;
        m_collection_count = 0;
        m_collection_index = 0;
    }
    for (;;) {
        if (m_collection_skip != nullptr) {
            // An item this toolkit cannot copy is read by its own handler
            // and dropped; the slot stays free for the next item.
            TK_Status status = m_collection_skip->Read(tk);
            if (status != TK_Normal)
                return status;
            // The handler was borrowed from the toolkit, so it is reset and let go, not deleted.
            m_collection_skip->Reset();
            m_collection_skip = nullptr;
        }
        if (m_collection_index == m_collection_capacity) {
            int capacity = 2 * m_collection_capacity;
            auto **grown = new (std::nothrow) BBaseOpcodeHandler *[static_cast<size_t>(capacity)]();
            if (grown == nullptr)
                return tk.Error();
            // Only the pointers move, from 10 slots to 20, then 40; the items stay where they are.
            // Slots past the copied ones are null from the allocation.
            for (int i = 0; i < m_collection_capacity; ++i)
                grown[i] = m_collection[i];
            delete[] m_collection;
            m_collection = grown;
            m_collection_capacity = capacity;
        }
        // Taken after any growth, since a reference into the old array would dangle once that is
        // deleted.
        BBaseOpcodeHandler *&slot = m_collection[m_collection_index];
        if (slot == nullptr) {
            unsigned char opcode = 0;
            TK_Status status = GetData(tk, opcode);
            if (status != TK_Normal)
                return status;
            if (opcode == 0) {
                m_collection_count = m_collection_index;
                m_collection_index = 0;
                return TK_Normal;
            }
            BBaseOpcodeHandler *prototype = Opcode_Handler(tk, opcode);
            BBaseOpcodeHandler *made = nullptr;
            status = prototype->Clone(tk, &made);
            // A clone that fails may still have handed back an object, so it is deleted; deleting
            // null does nothing. A null result counts as failure even with a normal status.
            if (status != TK_Normal || made == nullptr) {
                delete made;
                // The toolkit's handler of this record kind is busy reading
                // this record (or a record that holds it): it cannot read
                // the item too.
                if (opcode == m_opcode || prototype == this)
                    return tk.Error();
                // Follows the chain of enclosing records upward. Resetting a handler found there
                // would wipe the state of a read that is still under way further up the call
                // stack.
                for (TK_Polyhedron *owner = m_collection_owner; owner != nullptr;
                     owner = owner->m_collection_owner)
                    if (owner == prototype)
                        return tk.Error();
                // Clears whatever an earlier record left in the handler. The loop then starts over
                // and reads it at the top, where a call that runs out of input will also resume.
                prototype->Reset();
                m_collection_skip = prototype;
                continue;
            }
            // Depth and owner must be set before the item is read, because its own read_collection
            // tests the depth and walks the owners.
            if (auto *nested = dynamic_cast<TK_Polyhedron *>(made)) {
                nested->m_collection_depth = m_collection_depth + 1;
                nested->m_collection_owner = this;
            }
            // Stored before the first Read, so that an item cut off by the end of the input is
            // found again and no second opcode is taken for it.
            slot = made;
        }
        TK_Status status = slot->Read(tk);
        if (status != TK_Normal)
            return status;
        // Advances only past a completely read item, so the count leaves out one that is still in
        // progress.
        ++m_collection_index;
        m_collection_count = m_collection_index;
    }
}
