// The polyhedron record base: the compressed point block, the attribute
// section's frame (codes, version drops, edges), the collection,
// reordering, the instancing test and the options from the write flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/stream/geometry_test_support.h"

namespace {

// Plain char may be signed, so a code such as 0x99 could compare as negative. Unsigned values let
// the tests list bytes as 0 to 255.
std::vector<unsigned char> bytes_u(std::vector<char> const &b)
{
    return std::vector<unsigned char>(b.begin(), b.end());
}

// The smallest and largest values per axis are -1.5 to 4, -2 to 4 and 0 to 8, which is the box the
// layout test expects.
float const kFivePoints[15] = {0, 0, 0, 1, 2, 3, -1.5f, 0.25f, 8, 4, 4, 4, 0.5f, -2, 1};

// An ASSERT failing in here leaves only this helper. The calling test is marked failed but runs
// on.
void set_five_points(TK_Polyhedron &p)
{
    ASSERT_EQ(p.set_points(5), 0);
    std::memcpy(p.GetPoints(), kFivePoints, sizeof kFivePoints);
}

// A section record of a 3 x 3 grid (edges exist) with the given arrays.
struct Section_Mesh : Test_Mesh {
    // The qualified call bypasses the mesh's own record and writes the attribute section alone, so
    // the first output byte is already a stream code or the end code.
    TK_Status Write(BStreamFileToolkit &tk) override { return TK_Polyhedron::Write(tk); }
    TK_Status Read(BStreamFileToolkit &tk) override { return TK_Polyhedron::Read(tk); }
};

} // namespace

TEST(PointBlock, NoPointsIsTheSchemeAndAZeroCount)
{
    Test_Toolkit tk;
    Part_Record p(Part_Record::Point_Block);
    ASSERT_EQ(p.set_points(0), 0);
    p.m_compression_scheme = 1;
    TK_Status status;
    std::vector<char> out = write_bytes(tk, p, status);
    EXPECT_EQ(status, TK_Normal);
    // With no points the block stops after the count: no box, no bits byte and no length word. A
    // reader must not wait for them.
    EXPECT_EQ(bytes_u(out), (std::vector<unsigned char>{0x01, 0, 0, 0, 0}));

    Part_Record r(Part_Record::Point_Block);
    EXPECT_EQ(read_part(tk, r, out), TK_Normal);
    EXPECT_EQ(r.GetPointCount(), 0);
}

TEST(PointBlock, LayoutAndRoundTripByDepthAndVersion)
{
    // Vertex bits are given per point and shared by three axes, so 36 becomes 12 and 2 would
    // become 0 but is raised to 1. Packed data is rounded up to whole 32-bit words: 5 * 3 * 1 = 15
    // bits take 4 bytes, 5 * 3 * 16 = 240 bits take 32. The eight-bit path has no padding, hence
    // 15 bytes.
    struct Case {
        int vertex_bits, version;
        int bits;         // expected bits byte
        size_t data;      // expected packed bytes
        bool length_word; // written from version 650
    } const cases[] = {
        {36, 1450, 12, 24, true}, // ((5 * 3 * 12 + 31) / 32) * 4
        {24, 1450, 8, 15, true},  // the eight-bit path: 3 bytes per point
        {48, 1450, 16, 32, true},
        {60, 600, 8, 15, false},  // old targets always take the eight-bit path
        {2, 1450, 1, 4, true},    // fewer than 3 bits still stores 1 bit per axis
    };
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        tk.SetNumVertexBits(c.vertex_bits);
        tk.SetTargetVersion(c.version);
        Part_Record p(Part_Record::Point_Block);
        set_five_points(p);
        p.m_compression_scheme = 1;
        TK_Status status;
        std::vector<char> out = write_bytes(tk, p, status);
        ASSERT_EQ(status, TK_Normal) << c.vertex_bits;
        // Scheme, count, box, bits byte, length word, data. The first row gives 1 + 4 + 24 + 1 + 4
        // + 24 = 58 bytes.
        size_t expected = 1 + 4 + 24 + 1 + (c.length_word ? 4 : 0) + c.data;
        ASSERT_EQ(out.size(), expected) << c.vertex_bits << " bits, version " << c.version;
        // The bits byte sits behind scheme, count and box, at 1 + 4 + 24 = 29.
        EXPECT_EQ(static_cast<unsigned char>(out[29]), c.bits);
        float box[6];
        // The box starts at offset 5, which is not aligned for a float, so it is copied out
        // instead of read through a cast pointer.
        std::memcpy(box, out.data() + 5, sizeof box);
        float const want_box[6] = {-1.5f, -2, 0, 4, 4, 8};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(box[i], want_box[i]) << "box computed over the points";
        EXPECT_GT(tk.GetQuantizationError(), 0.0f) << "the error is reported";

        Part_Record r(Part_Record::Point_Block);
        ASSERT_EQ(read_part(tk, r, out, c.version), TK_Normal) << c.vertex_bits;
        ASSERT_EQ(r.GetPointCount(), 5);
        for (int i = 0; i < 15; ++i) {
            int axis = i % 3;
            // The box side is divided into 2^bits - 1 steps. At 12 bits the x side of 5.5 gives
            // 5.5 / 4095, about 0.0013. At 1 bit the z side of 8 is a single step, and a point may
            // be off by 4.
            float step = (want_box[3 + axis] - want_box[axis]) /
                         static_cast<float>((1u << c.bits) - 1u);
            // Rounding to the nearest step is wrong by at most half a step. The small constant
            // covers float arithmetic.
            EXPECT_NEAR(r.GetPoints()[i], kFivePoints[i], 0.5f * step + 1e-5f) << i;
        }
    }
}

TEST(PointBlock, GlobalQuantizationLeavesOutTheBox)
{
    Capture_Toolkit tk;
    tk.SetNumVertexBits(36);
    float const world[6] = {-10, -10, -10, 10, 10, 10};
    tk.SetWorldBounding(world);
    Part_Record p(Part_Record::Point_Block);
    set_five_points(p);
    p.m_compression_scheme = 1;
    // The option word takes effect only together with the option that announces it, so the writer
    // gets both.
    p.SetOptions(TK_Polyhedron::Option_Has_Word);
    p.SetOptionWord(TK_Polyhedron::Word_Global_Quantization);
    TK_Status status;
    std::vector<char> out = write_bytes(tk, p, status);
    ASSERT_EQ(status, TK_Normal);
    // The same points at 12 bits take 58 bytes with a box of their own, so leaving it out saves
    // 24.
    EXPECT_EQ(out.size(), 1u + 4 + 1 + 4 + 24) << "no box";

    Part_Record r(Part_Record::Point_Block);
    // The block doesn't say that its box is missing. The reader has to know it from the option
    // word beforehand, or it would take the bits byte and the data for a box.
    r.SetOptionWord(TK_Polyhedron::Word_Global_Quantization);
    ASSERT_EQ(read_part(tk, r, out), TK_Normal);
    EXPECT_EQ(r.m_bbox[3], 10.0f) << "the world bounding is the box";
    // The larger world box makes the steps coarser: 20 / 4095 is about 0.005, so half a step stays
    // well within 0.01.
    EXPECT_NEAR(r.GetPoints()[8], 8.0f, 0.01f);

    // This toolkit has no world bounding, so there is no box to scale the packed values with, and
    // the read must fail instead of making up points.
    Capture_Toolkit none;
    Part_Record n(Part_Record::Point_Block);
    n.SetOptionWord(TK_Polyhedron::Word_Global_Quantization);
    EXPECT_EQ(read_part(none, n, out), TK_Error);
    EXPECT_TRUE(none.reported(
        "internal error: global quantization requested but no bounding is available"));
}

TEST(PointBlock, DamagedBlocksAreRefusedBeforeUnpacking)
{
    // scheme, count 2, box, bits, length, data
    auto block = [](int count, int bits, int length, int data) {
        std::vector<char> b = {1};
        put_int(b, count);
        for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f})
            put_float(b, f);
        b.push_back(static_cast<char>(bits));
        put_int(b, length);
        b.insert(b.end(), static_cast<size_t>(data), '\x33');
        return b;
    };
    // Two points at 12 bits need 72 bits, rounded up to three words or 12 bytes; at eight bits
    // they need 6 bytes. Lengths of 8 and 5 are therefore short, 12 is exact and 20 is accepted
    // with bytes to spare. The rows with 32 and 40 bits declare enough data, so only the bit count
    // can be the reason for the refusal.
    struct Case {
        char const *what;
        std::vector<char> bytes;
        TK_Status status;
        char const *message;
    } const cases[] = {
        {"bits 0", block(2, 0, 8, 8), TK_Error, "bad bit count in quantized data"},
        {"bits 40", block(2, 40, 32, 32), TK_Error, "bad bit count in quantized data"},
        {"bits 32", block(2, 32, 32, 32), TK_Error, "bad bit count in quantized data"},
        {"length short of the data", block(2, 12, 8, 8), TK_Error,
         "quantized data shorter than its count asks for"},
        {"negative length", block(2, 12, -4, 0), TK_Error,
         "quantized data shorter than its count asks for"},
        {"eight-bit length short", block(2, 8, 5, 5), TK_Error,
         "quantized data shorter than its count asks for"},
        {"negative count", block(-1, 12, 12, 12), TK_Error, "bad Polyhedron Point count"},
        {"count too large", block(16777217, 12, 12, 12), TK_Error, "bad Polyhedron Point count"},
        {"exact", block(2, 12, 12, 12), TK_Normal, nullptr},
        {"longer than needed", block(2, 12, 20, 20), TK_Normal, nullptr},
    };
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        Part_Record r(Part_Record::Point_Block);
        EXPECT_EQ(read_part(tk, r, c.bytes), c.status) << c.what;
        // Only the refused rows have a message to look for.
        if (c.message != nullptr) {
            EXPECT_TRUE(tk.reported(c.message)) << c.what;
        }
    }
}

TEST(PointBlock, ADeclaredLengthBeyondTheDataHoldsOnlyWhatArrived)
{
    std::vector<char> b = {1};
    put_int(b, 2);
    for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f})
        put_float(b, f);
    b.push_back(12);
    // Two points need 12 bytes, and a length above the need is legal, so the reader can't refuse
    // this one. It has to wait for more input without reserving room for it.
    put_int(b, 0x7FFFFFF0); // 2 GB declared
    b.insert(b.end(), 100, '\x11');
    Capture_Toolkit tk;
    Part_Record r(Part_Record::Point_Block);
    // Only 100 of the declared bytes are there, so the read stays unfinished and isn't an error.
    EXPECT_EQ(read_part(tk, r, b), TK_Pending);
    EXPECT_LE(r.GetWorkspaceAllocated(), 1 << 16) << "no allocation of the declared length";
}

TEST(AttributeSection, WithoutAttributesItIsTheEndCode)
{
    Test_Toolkit tk;
    Part_Record p(Part_Record::Section);
    set_five_points(p);
    TK_Status status;
    // The points are set but don't appear here, because the section holds attributes and the
    // positions belong to the point block.
    EXPECT_EQ(bytes_u(write_bytes(tk, p, status)), (std::vector<unsigned char>{0x00}));
    EXPECT_EQ(status, TK_Normal);
}

TEST(AttributeSection, OldTargetsDropLateStreamsWithoutNotice)
{
    // Arrays a record may hold, each with the stream its writer reaches.
    enum What { Marker_Visibility, Marker_Size, Face_Visibility, Face_Normal, Edge_Visibility,
                Regions, Collection };
    // Most arrays are tried on both sides of the version that introduced their stream: 1105 for
    // markers, faces and edges, 705 for regions. At the earlier version the section must look as
    // if the array were not there.
    struct Case {
        What what;
        int version;
        int reached; // code of the stream written; 0: the section is the end code alone
    } const cases[] = {
        {Marker_Visibility, 1104, 0},
        {Marker_Visibility, 1105, 22},
        {Marker_Size, 1104, 0},
        {Marker_Size, 1105, 26},
        {Face_Visibility, 1104, 0},
        {Face_Visibility, 1105, 40},
        {Face_Normal, 1104, 0},
        {Face_Normal, 1105, 38},
        {Edge_Visibility, 1104, 0},
        {Edge_Visibility, 1105, 78},
        {Regions, 704, 0},
        {Regions, 705, 51},
        {Collection, 704, 0},
    };
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        tk.SetTargetVersion(c.version);
        Section_Mesh m;
        // The grid gives the mesh faces and edges. Without them the face and edge arrays would
        // have nothing to be sized by.
        ASSERT_EQ(m.SetGrid(3, 3), 0);
        switch (c.what) {
        case Marker_Visibility: ASSERT_EQ(m.set_vertex_marker_visibilities(), 0); break;
        case Marker_Size: ASSERT_EQ(m.set_vertex_marker_sizes(), 0); break;
        case Face_Visibility: ASSERT_EQ(m.set_face_visibilities(), 0); break;
        case Face_Normal: ASSERT_EQ(m.set_face_normals(), 0); break;
        case Edge_Visibility: ASSERT_EQ(m.set_edge_visibilities(), 0); break;
        case Regions: ASSERT_EQ(m.set_face_regions(), 0); break;
        case Collection: {
            float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
            ASSERT_EQ(m.AppendCollectionItem(new TK_Bounding('b', lo, hi)), 0);
            break;
        }
        }
        TK_Status status;
        std::vector<char> out = write_bytes(tk, m, status);
        // Leaving a stream out for an old target counts as success.
        EXPECT_EQ(status, TK_Normal) << c.what << " at " << c.version;
        if (c.reached == 0) {
            EXPECT_EQ(bytes_u(out), (std::vector<unsigned char>{0x00})) << c.what;
        } else {
            ASSERT_GT(out.size(), 1u) << c.what;
            EXPECT_EQ(static_cast<unsigned char>(out[0]), c.reached) << c.what << " at " << c.version;
            // Whatever stream was written, the end code must close the section, or a reader would
            // take the next byte of the file for another stream code.
            EXPECT_EQ(out.back(), 0) << c.what;
        }
    }
}

TEST(AttributeSection, CollectionIsCode99ItsItemsAndATermination)
{
    Test_Toolkit tk;
    // This is the first version with collections; the version test above shows them dropped at
    // 704.
    tk.SetTargetVersion(705);
    Part_Record p(Part_Record::Section);
    float lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    ASSERT_EQ(p.AppendCollectionItem(new TK_Bounding('b', lo, hi)), 0);
    ASSERT_EQ(p.AppendCollectionItem(new TK_Bounding('b', hi, hi)), 0);
    TK_Status status;
    std::vector<char> out = write_bytes(tk, p, status);
    ASSERT_EQ(status, TK_Normal);
    // 99, two records of opcode + type + six floats, Termination, end code.
    ASSERT_EQ(out.size(), 1u + 2 * (1 + 1 + 24) + 1 + 1);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 99);
    EXPECT_EQ(out[1], 'b');
    // Each item takes 26 bytes, so the first fills 1 to 26, the second 27 to 52, and the two
    // closing zeros follow at 53 and 54.
    EXPECT_EQ(out[27], 'b');
    EXPECT_EQ(out[53], 0);
    EXPECT_EQ(out[54], 0);

    Part_Record r(Part_Record::Section);
    ASSERT_EQ(read_part(tk, r, out), TK_Normal);
    ASSERT_EQ(r.GetCollectionCount(), 2);
    auto *second = dynamic_cast<TK_Bounding *>(r.GetCollectionItem(1));
    ASSERT_NE(second, nullptr);
}

TEST(AttributeSection, ReaderAcceptsOnlyTheCodesOfItsTable)
{
    // Spells out the accepted codes apart from the reader's own table, so a change to either one
    // shows up as a failure here.
    auto valid = [](int code) {
        return (code >= 1 && code <= 28) || (code >= 33 && code <= 42) || code == 51 ||
               (code >= 71 && code <= 82) || code == 99;
    };
    // Code 0 is left out because it ends the section.
    for (int code = 1; code < 256; ++code) {
        Capture_Toolkit tk;
        Section_Mesh m;
        // A mesh with a grid is used so that the edge codes 71 to 82 get past the check for an
        // edge structure.
        ASSERT_EQ(m.SetGrid(3, 3), 0);
        std::vector<char> bytes = {static_cast<char>(code)};
        // A collection needs its own termination, so the first zero closes it and the next one
        // closes the section. For other codes the single zero may be taken as the stream's own
        // data.
        if (code == 99)
            bytes.push_back(0); // an empty collection
        bytes.push_back(0);
        TK_Status status = read_part(tk, m, bytes);
        bool unrecognized = tk.reported("unrecognized case in TK_Polyhedron::Read");
        // For the stream codes the status is left open, since two bytes are not a full stream.
        // What counts is that the code was not reported as unknown.
        if (valid(code)) {
            EXPECT_FALSE(unrecognized) << code;
            if (code == 99)
                EXPECT_EQ(status, TK_Normal);
        } else {
            EXPECT_EQ(status, TK_Error) << code;
            EXPECT_TRUE(unrecognized) << code;
        }
    }
}

TEST(AttributeSection, EdgeStreamsNeedAnEdgeStructure)
{
    // A record kind without edges (the base) refuses an edge stream.
    for (int code : {71, 77, 82}) {
        Capture_Toolkit tk;
        Part_Record p(Part_Record::Section);
        set_five_points(p);
        EXPECT_EQ(read_part(tk, p, {static_cast<char>(code), 0}), TK_Error);
        EXPECT_TRUE(tk.reported("edge attributes for a record without edges")) << code;
    }
    // A mesh enumerates its edges first and reaches the stream's reader.
    Capture_Toolkit tk;
    Section_Mesh m;
    // Four points form two triangles with five edges: four sides and the shared diagonal.
    ASSERT_EQ(m.SetGrid(2, 2), 0);
    // Edge visibilities in the all form: scheme 4 and one byte per edge.
    EXPECT_EQ(read_part(tk, m, {77, 4, 1, 0, 1, 0, 1, 0}), TK_Normal);
    EXPECT_EQ(m.GetEdgeCount(), 5);
    ASSERT_NE(m.m_eflags, nullptr);
    ASSERT_NE(m.m_evisibilities, nullptr);
    for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(m.m_evisibilities[e], e % 2 == 0 ? 1 : 0) << e;
        // The flag says that an edge has a visibility value, not that it is visible. The all form
        // gives a value to each edge, so the hidden ones carry the flag too.
        EXPECT_EQ(m.m_eflags[e] & TK_Polyhedron::Edge_Visibility, TK_Polyhedron::Edge_Visibility);
    }
}

TEST(Collection, NestingDeeperThanTheLimitIsRefused)
{
    // Meshes of one point whose attribute section holds a collection with
    // the next mesh, depth levels deep.
    auto nested = [](int depth) {
        std::vector<char> b;
        // The closing bytes gather here and are appended after the innermost mesh, because no
        // outer collection can end before the meshes inside it.
        std::vector<char> tail;
        for (int level = 0; level < depth; ++level) {
            b.push_back('M');
            b.push_back(TK_Polyhedron::Option_Attributes);
            put_int(b, 1);
            put_int(b, 1);
            for (int i = 0; i < 3; ++i)
                put_float(b, static_cast<float>(level));
            b.push_back(99);
            tail.push_back(0); // end of that collection
            tail.push_back(0); // end of that section
        }
        // The innermost mesh has no attribute option, so its record ends with its point and needs
        // no end code. That is why the tail holds two zeros per level and none for this mesh.
        b.push_back('M');
        b.push_back(0);
        put_int(b, 1);
        put_int(b, 1);
        for (int i = 0; i < 3; ++i)
            put_float(b, 7);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    int const limit = TK_Polyhedron::Max_Collection_Depth;
    // The limit itself must still pass and one more must fail. The depth of 200 shows that the
    // refusal also holds far beyond the limit.
    for (int depth : {1, limit, limit + 1, 200}) {
        Capture_Toolkit tk;
        // Nested meshes need a handler that can be copied, since the one reading the outer mesh is
        // still in use. The plain mesh handler has no copy, so the test class takes its place.
        tk.SetOpcodeHandler('M', new Test_Mesh);
        std::vector<char> s = header_bytes(1450);
        std::vector<char> body = nested(depth);
        s.insert(s.end(), body.begin(), body.end());
        s.push_back(0); // Termination
        TK_Status status = tk.ParseBuffer(s.data(), static_cast<int>(s.size()));
        if (depth <= TK_Polyhedron::Max_Collection_Depth) {
            EXPECT_EQ(status, TK_Complete) << depth;
            EXPECT_TRUE(tk.messages.empty()) << depth;
        } else {
            EXPECT_EQ(status, TK_Error) << depth;
            EXPECT_TRUE(tk.reported("collections nested too deeply")) << depth;
        }
    }
}

TEST(Collection, AnItemTheToolkitCannotCopyIsReadOnceAndDropped)
{
    // A comment (its handler has no copy) between two bounding records.
    std::vector<char> b = {99, ';', 'n', 'o', 't', 'e', '\n'};
    // A bounding record is its opcode, a type byte and six floats.
    std::vector<char> box = {'b', 0};
    for (int i = 0; i < 6; ++i)
        put_float(box, static_cast<float>(i));
    b.insert(b.end(), box.begin(), box.end());
    b.insert(b.end(), {';', 'x', '\n'});
    b.insert(b.end(), box.begin(), box.end());
    // The first zero ends the collection, the second the section.
    b.push_back(0);
    b.push_back(0);
    Capture_Toolkit tk;
    Part_Record r(Part_Record::Section);
    ASSERT_EQ(read_part(tk, r, b), TK_Normal);
    // The dropped items must still be read to their end. Otherwise the letters of the comment
    // would be taken for opcodes, and the second box would not be found.
    EXPECT_EQ(r.GetCollectionCount(), 2) << "the comments are consumed, not kept";
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(dynamic_cast<TK_Bounding *>(r.GetCollectionItem(i)), nullptr) << i;
}

TEST(Collection, AnItemOfTheOwnersKindThatCannotBeCopiedIsAnError)
{
    // The plain mesh handler has no copy; it is busy reading the owner.
    std::vector<char> s = header_bytes(1450);
    s.push_back('M');
    s.push_back(TK_Polyhedron::Option_Attributes);
    put_int(s, 1);
    put_int(s, 1);
    for (int i = 0; i < 3; ++i)
        put_float(s, 1);
    // Opens the collection and starts an inner mesh without options.
    s.insert(s.end(), {99, 'M', 0});
    put_int(s, 1);
    put_int(s, 1);
    for (int i = 0; i < 3; ++i)
        put_float(s, 2);
    // Ends the collection, the section and the stream. The input is complete, so the error can
    // only come from the inner mesh.
    s.insert(s.end(), {0, 0, 0});
    Capture_Toolkit tk;
    // Reading the item with the toolkit's own handler, as is done for a comment, won't work here:
    // that handler still holds the half-read outer mesh.
    EXPECT_EQ(tk.ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Error);
}

TEST(Reordering, APermutationKeepsCountsAndFewerPointsRecount)
{
    Capture_Toolkit tk;
    Test_Mesh m;
    ASSERT_EQ(m.SetGrid(2, 3), 0); // 6 points, 4 faces
    for (int i = 0; i < 18; ++i)
        m.GetPoints()[i] = static_cast<float>(i);
    ASSERT_EQ(m.set_vertex_flags(), 0);
    ASSERT_EQ(m.set_vertex_normals(), 0);
    ASSERT_EQ(m.set_vertex_face_colors(), 0);
    ASSERT_EQ(m.set_vertex_marker_visibilities(), 0);
    ASSERT_EQ(m.set_vertex_marker_symbol_names(), 0);
    // Normals on points 0, 2, 4; face colours on every point.
    for (int i = 0; i < 6; ++i) {
        // The flags decide which points count as having an attribute. The arrays have a slot for
        // each point, whether it is flagged or not.
        m.m_vflags[i] = TK_Polyhedron::Vertex_Face_Color;
        if (i % 2 == 0)
            m.m_vflags[i] |= TK_Polyhedron::Vertex_Normal;
        for (int c = 0; c < 3; ++c) {
            m.m_normals[3 * i + c] = static_cast<float>(10 * i + c);
            m.m_vfcolors[3 * i + c] = static_cast<float>(i) / 10;
        }
        m.m_vmvisibilities[i] = static_cast<unsigned char>(i);
    }
    m.m_vmsymbolstrings[4] = new char[2]{'x', 0};
    // The arrays were filled directly, so the counts must be set by hand to agree with the flags.
    m.m_normalcount = 3;
    m.m_vfcolorcount = 6;
    m.m_vmvisibilitycount = 6;

    // Entry i names the old point that moves to place i, so this order reverses the points.
    int const permutation[6] = {5, 4, 3, 2, 1, 0};
    // Positions and attributes move in separate calls. Both need the same order, or normals and
    // names would end up on other points.
    ASSERT_EQ(m.mangle_points(tk, 6, permutation), TK_Normal);
    ASSERT_EQ(m.mangle_point_attributes(tk, 6, permutation), TK_Normal);
    EXPECT_EQ(m.GetPointCount(), 6);
    EXPECT_EQ(m.m_normalcount, 3);
    EXPECT_EQ(m.m_vfcolorcount, 6);
    EXPECT_EQ(m.GetPoints()[0], 15.0f) << "new point 0 is old point 5";
    EXPECT_EQ(m.m_normals[3], 40.0f) << "new point 1 is old point 4";
    EXPECT_EQ(m.m_vmvisibilities[0], 5);
    ASSERT_NE(m.m_vmsymbolstrings[1], nullptr) << "a name moves with its point";
    EXPECT_STREQ(m.m_vmsymbolstrings[1], "x");
    // Old point 4 has an even index and so carried a normal; its flag has to travel with it.
    // Adding 0u makes both sides of the comparison unsigned.
    EXPECT_EQ(m.m_vflags[1] & TK_Polyhedron::Vertex_Normal, 0u + TK_Polyhedron::Vertex_Normal);

    // Keep new points 0 and 1 (old 5 and 4): one normal, two colours.
    int const fewer[2] = {0, 1};
    ASSERT_EQ(m.mangle_points(tk, 2, fewer), TK_Normal);
    ASSERT_EQ(m.mangle_point_attributes(tk, 2, fewer), TK_Normal);
    EXPECT_EQ(m.GetPointCount(), 2);
    // Old point 5 had no normal and old point 4 had one, so one remains. Both had a colour.
    EXPECT_EQ(m.m_normalcount, 1);
    EXPECT_EQ(m.m_vfcolorcount, 2);
    // The marker count is not taken again from the flags, so it can exceed the number of points
    // and is no bound for a loop over them.
    EXPECT_EQ(m.m_vmvisibilitycount, 6) << "marker counts stay as they were";
    EXPECT_STREQ(m.m_vmsymbolstrings[1], "x");

    // Only points 0 and 1 are left by now, so 7 lies outside the record.
    int const bad[1] = {7};
    EXPECT_EQ(m.mangle_points(tk, 1, bad), TK_Error) << "an order naming no point";
}

TEST(Reordering, FacesGatherAndRecount)
{
    Capture_Toolkit tk;
    Test_Mesh m;
    ASSERT_EQ(m.SetGrid(2, 3), 0);
    ASSERT_EQ(m.GetFaceCount(), 4);
    ASSERT_EQ(m.set_face_flags(), 0);
    ASSERT_EQ(m.set_face_colors(), 0);
    ASSERT_EQ(m.set_face_regions(), 0);
    ASSERT_EQ(m.set_face_visibilities(), 0);
    for (int f = 0; f < 4; ++f) {
        m.m_fflags[f] = TK_Polyhedron::Face_Color;
        m.m_fcolors[3 * f] = static_cast<float>(f);
        m.m_fregions[f] = 100 + f;
        // The values are f + 1, so that face 0 also has a nonzero one and a moved value can be
        // told from a cleared one.
        m.m_fvisibilities[f] = static_cast<unsigned char>(f + 1);
    }
    // Only face 2 is flagged as having a visibility, which matches the count of 1 set below.
    m.m_fflags[2] |= TK_Polyhedron::Face_Visibility;
    m.m_fcolorcount = 4;
    m.m_fvisibilitycount = 1;
    // Face 1 is dropped and the rest are rearranged: old 2, 0 and 3 become 0, 1 and 2.
    int const order[3] = {2, 0, 3};
    ASSERT_EQ(m.mangle_faces(tk, 3, order), TK_Normal);
    EXPECT_EQ(m.GetFaceCount(), 3);
    EXPECT_EQ(m.m_fcolors[0], 2.0f);
    // New face 2 is old face 3, whose region was 100 + 3.
    EXPECT_EQ(m.m_fregions[2], 103);
    EXPECT_EQ(m.m_fvisibilities[0], 3) << "a face with the attribute keeps its value";
    EXPECT_EQ(m.m_fcolorcount, 3);
    // The one flagged face was kept, so this count stays at 1, while the colour count falls from 4
    // to 3 with the dropped face.
    EXPECT_EQ(m.m_fvisibilitycount, 1);
}

TEST(InstanceCandidate, TenPointsWithOnlyNormalsAndInstancingOn)
{
    // Each refused row differs in one respect from an accepted one, so a failure points to a
    // single condition. Ten points is the smallest count that qualifies.
    struct Case {
        char const *what;
        int points;
        unsigned short vertex, face, edge;
        bool collection;
        int write_flags;
        bool expected;
    } const cases[] = {
        {"10 points, normals only", 10, TK_Polyhedron::Vertex_Normal, 0, 0, false, 0, true},
        {"10 points, nothing", 10, 0, 0, 0, false, 0, true},
        {"9 points", 9, TK_Polyhedron::Vertex_Normal, 0, 0, false, 0, false},
        {"vertex colours", 10, TK_Polyhedron::Vertex_Face_Color, 0, 0, false, 0, false},
        {"face attributes", 10, 0, TK_Polyhedron::Face_Color, 0, false, 0, false},
        {"edge attributes", 10, 0, 0, TK_Polyhedron::Edge_Weight, false, 0, false},
        {"a collection", 10, 0, 0, 0, true, 0, false},
        {"instancing off", 10, 0, 0, 0, false, TK_Disable_Instancing, false},
    };
    for (auto const &c : cases) {
        BStreamFileToolkit tk;
        tk.SetWriteFlags(c.write_flags);
        Test_Mesh m;
        ASSERT_EQ(m.set_points(c.points), 0);
        // Sets the summary of attribute bits directly. The test for a candidate goes by these
        // unions, so no attribute arrays are needed here.
        m.SetAttributeUnions(c.vertex, c.face, c.edge);
        if (c.collection)
            m.AppendCollectionItem(new TK_Comment("item"));
        EXPECT_EQ(m.is_instance_candidate(tk), c.expected) << c.what;
    }
}

TEST(Options, FromTheWriteFlags)
{
    // With no flags the options are 0x07. Full resolution and disabled strips take away 0x01 and
    // 0x04, leaving 0x02; connectivity compression adds 0x40. Suppressing LOD adds 0x20 only when
    // the variant is nonzero and first is true, so the two rows that miss one of these stay at
    // 0x07. Global quantization adds 0x80 and the word 0x0008, but only with a world bounding.
    struct Case {
        int flags;
        bool world, first;
        int variant;
        unsigned char options;
        unsigned short word;
    } const cases[] = {
        {0, false, false, 0, 0x01 | 0x02 | 0x04, 0},
        {TK_Full_Resolution_Vertices | TK_Disable_Tristrips, false, false, 0, 0x02, 0},
        {TK_Suppress_LOD, false, true, 1, 0x20 | 0x07, 0},
        {TK_Suppress_LOD, false, true, 0, 0x07, 0},
        {TK_Suppress_LOD, false, false, 2, 0x07, 0},
        {TK_Connectivity_Compression, false, false, 0, 0x47, 0},
        {TK_Global_Quantization, true, false, 0, 0x87, 0x0008},
        {TK_Global_Quantization, false, false, 0, 0x07, 0},
    };
    for (auto const &c : cases) {
        BStreamFileToolkit tk;
        tk.SetWriteFlags(c.flags);
        float const world[6] = {0, 0, 0, 1, 1, 1};
        // Without a world bounding the quantization flag has no effect. A record marked for it
        // would have no box that a reader could unpack it with.
        if (c.world)
            tk.SetWorldBounding(world);
        Test_Mesh m;
        EXPECT_EQ(m.set_options_from_flags(tk, c.variant, c.first), 0);
        EXPECT_EQ(m.GetOptions(), c.options) << c.flags;
        EXPECT_EQ(m.GetOptionWord(), c.word) << c.flags;
    }
}

TEST(Allocation, EnsureKeepsFreshClearsAndSizesAreChecked)
{
    Test_Mesh m;
    ASSERT_EQ(m.SetGrid(2, 2), 0);
    ASSERT_EQ(m.set_vertex_normals(), 0);
    float *first = m.m_normals;
    EXPECT_EQ(m.set_vertex_normals(), 0);
    EXPECT_EQ(m.m_normals, first) << "ensure keeps an existing array";
    ASSERT_EQ(m.set_vertex_flags(), 0);
    // Marks a flag to show the difference from the value arrays: a second call keeps the normals
    // but clears the flags, so the allocation has to come before any marking.
    m.m_vflags[3] = 7;
    ASSERT_EQ(m.set_vertex_flags(), 0);
    EXPECT_EQ(m.m_vflags[3], 0u) << "flags are fresh";
    ASSERT_EQ(m.set_vertex_parameters(2), 0);
    float *params = m.m_params;
    ASSERT_EQ(m.set_vertex_parameters(0), 0);
    EXPECT_EQ(m.m_params, params) << "width 0 keeps the stored width";
    // No one has asked for the edges yet. The call has to enumerate them itself, because the array
    // is sized by the edge count.
    EXPECT_EQ(m.set_edge_weights(), 0) << "edge arrays enumerate the edges";
    EXPECT_EQ(m.GetEdgeCount(), 5);
    EXPECT_TRUE(m.has_vertex_attributes());
    EXPECT_FALSE(m.has_face_attributes());
    EXPECT_TRUE(m.has_edge_attributes());
    // 200000000 points of 12 bytes make 2400000000, above the signed 32-bit maximum of 2147483647.
    // The size must be checked before it is used, or a wrapped product would allocate too little.
    EXPECT_NE(m.set_points(200000000), 0) << "2.4 GB does not fit in 32 bits";
    Part_Record base(Part_Record::Section);
    EXPECT_NE(base.set_edge_flags(), 0) << "no edge structure";
    m.Reset();
    // -1 stands for edges not enumerated yet, which differs from a mesh that has none.
    EXPECT_EQ(m.GetEdgeCount(), -1);
    EXPECT_EQ(m.GetKey(), -1);
    EXPECT_FALSE(m.has_vertex_attributes());
}

TEST(Collection, AToolkitGoesCleanlyWhileAnItemIsBeingDropped)
{
    // The mesh's collection starts a comment (dropped, read by the
    // toolkit's own handler) and the input ends inside it. Restarting and
    // destroying the toolkit then must not touch a handler already freed.
    for (bool restart : {false, true}) {
        // Allocated on the heap so that the loop decides when the toolkit goes, with the read
        // still unfinished.
        auto *tk = new Capture_Toolkit;
        std::vector<char> s = header_bytes(1450);
        s.push_back('M');
        s.push_back(TK_Polyhedron::Option_Attributes);
        put_int(s, 1);
        put_int(s, 1);
        for (int i = 0; i < 3; ++i)
            put_float(s, 1);
        // The comment has no closing newline, so the input stops in the middle of the dropped
        // item.
        s.insert(s.end(), {99, ';', 'a', 'b'});
        EXPECT_EQ(tk->ParseBuffer(s.data(), static_cast<int>(s.size())), TK_Pending);
        if (restart) {
            // Restart must also give up the half-read comment. If the handler kept its state, the
            // comment in the next stream would be read as the rest of the old one.
            tk->Restart();
            // The comment handler is ready for a record of its own again.
            std::vector<char> again = header_bytes(1450);
            again.insert(again.end(), {';', 'o', 'k', '\n', 0});
            EXPECT_EQ(tk->ParseBuffer(again.data(), static_cast<int>(again.size())), TK_Complete);
        }
        // Without the restart, the toolkit is destroyed while the collection is still inside its
        // item. No expectation follows, so a fault here shows as a crash or in a memory checker.
        delete tk;
    }
}
