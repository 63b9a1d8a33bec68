// The mesh record 'M': grid counts and the sorted edge list, the limits of
// the grid read from a stream, files without an option byte, plain and
// compressed points through whole streams, tagging and instancing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/graphics/stream/geometry_test_support.h"

namespace {

// The edges of a triangulated grid, built from the cells and sorted.
std::vector<std::pair<int, int>> grid_edges(int rows, int columns)
{
    std::vector<std::pair<int, int>> e;
    // The larger index goes first, so sorting orders the edges by their higher point and then by
    // the lower one, the order the mesh's own list must have.
    auto add = [&](int a, int b) { e.emplace_back(std::max(a, b), std::min(a, b)); };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Each point adds only the edges to its right and below, so no edge comes twice. In a
            // 2 x 2 grid point 0 gives (1,0), (2,0) and (2,1), point 1 gives (3,1), and point 2
            // gives (3,2).
            int p = r * columns + c;
            if (c + 1 < columns)
                add(p, p + 1);
            if (r + 1 < rows)
                add(p, p + columns);
            if (r + 1 < rows && c + 1 < columns)
                add(p + 1, p + columns); // the cell's diagonal
        }
    std::sort(e.begin(), e.end());
    return e;
}

// Ends after the two counts, so callers append the points themselves. Pass options as false for
// version 100, or the extra byte shifts both counts.
std::vector<char> mesh_stream(int rows, int columns, int version = 1450, bool options = true)
{
    std::vector<char> s = header_bytes(version);
    s.push_back('M');
    if (options)
        s.push_back(0);
    put_int(s, rows);
    put_int(s, columns);
    return s;
}

// Parses a whole stream in blocks of block bytes.
TK_Status parse(Capture_Toolkit &tk, std::vector<char> const &s, int block = 1 << 20)
{
    TK_Status status = TK_Pending;
    // Stops at the first status other than pending, so nothing is fed in after an error or the end
    // of the stream. The last block may be shorter than the others.
    for (size_t at = 0; at < s.size() && status == TK_Pending; at += static_cast<size_t>(block)) {
        int n = static_cast<int>(std::min(s.size() - at, static_cast<size_t>(block)));
        status = tk.ParseBuffer(s.data() + at, n);
    }
    return status;
}

// A mesh handler that keeps what it read when the record is executed
// (the toolkit resets its handler after each record).
struct Keeping_Mesh : Test_Mesh {
    int rows = 0, columns = 0, faces = 0;
    std::vector<float> points;
    TK_Status Execute(BStreamFileToolkit &tk) override
    {
        rows = GetRows();
        columns = GetColumns();
        faces = GetFaceCount();
        // Three floats per point are copied out, since the mesh's own array need not survive the
        // reset that follows the record.
        points.assign(GetPoints(), GetPoints() + 3 * GetPointCount());
        return TK_Mesh::Execute(tk);
    }
};

Keeping_Mesh &keep_meshes(BStreamFileToolkit &tk)
{
    // The toolkit gets the pointer and the caller a reference to the same object, to be used only
    // while tk still holds the handler.
    auto *m = new Keeping_Mesh;
    tk.SetOpcodeHandler('M', m);
    return *m;
}

} // namespace

TEST(Mesh, InstalledForItsOpcode)
{
    BStreamFileToolkit tk;
    auto *m = dynamic_cast<TK_Mesh *>(tk.GetOpcodeHandler('M'));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Opcode(), 'M');
}

TEST(Mesh, CountsAndSortedEdges)
{
    struct Case {
        // Each cell has two triangles, so the face count is 2 * (rows - 1) * (columns - 1): 3 x 4
        // gives 2 * 2 * 3 = 12, and a single row or column gives 0.
        int rows, columns, faces;
    } const cases[] = {{2, 2, 2}, {1, 5, 0}, {5, 1, 0}, {1, 1, 0}, {3, 4, 12}, {7, 2, 12}};
    for (auto const &c : cases) {
        Test_Mesh m;
        ASSERT_EQ(m.SetGrid(c.rows, c.columns), 0);
        EXPECT_EQ(m.GetPointCount(), c.rows * c.columns);
        EXPECT_EQ(m.GetFaceCount(), c.faces) << c.rows << " x " << c.columns;
        ASSERT_EQ(m.enumerate_edges(), 0);
        std::vector<std::pair<int, int>> want = grid_edges(c.rows, c.columns);
        ASSERT_EQ(m.GetEdgeCount(), static_cast<int>(want.size())) << c.rows << " x " << c.columns;
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < m.GetEdgeCount(); ++i)
            got.emplace_back(m.GetEdgeList()[2 * i], m.GetEdgeList()[2 * i + 1]);
        EXPECT_EQ(got, want) << c.rows << " x " << c.columns;
    }
    Test_Mesh two;
    ASSERT_EQ(two.SetGrid(2, 2), 0);
    ASSERT_EQ(two.enumerate_edges(), 0);
    // Five edges with two indices each make ten numbers: the four sides and the diagonal 2-1.
    std::vector<int> list(two.GetEdgeList(), two.GetEdgeList() + 10);
    EXPECT_EQ(list, (std::vector<int>{1, 0, 2, 0, 2, 1, 3, 1, 3, 2}));
}

TEST(Mesh, GridLimitsOfTheReader)
{
    // The limit of 16777216 is on the product, and the cases sit on both sides of it. 65536 *
    // 65537 is 4295032832, which leaves 65536 in 32 bits and would look small enough. -1 * -1 is
    // 1, so the sign of each count must be checked, not just the product.
    struct Case {
        int rows, columns;
        bool accepted;
    } const cases[] = {
        {4096, 4096, true},   // 16777216 points
        {16777217, 1, false}, {1, 16777217, false},
        {65536, 65537, false}, // the 32-bit product wraps to 65536
        {65537, 65536, false}, {0, 5, false},  {5, 0, false},
        {-1, -1, false},       {-2, 3, false}, {1, 1, true},
    };
    for (auto const &c : cases) {
        Capture_Toolkit tk;
        TK_Status status = parse(tk, mesh_stream(c.rows, c.columns));
        if (c.accepted) {
            // The stream stops after the counts, so a grid that was accepted leaves the reader
            // waiting for its points.
            EXPECT_EQ(status, TK_Pending) << c.rows << " x " << c.columns << ": points follow";
            EXPECT_TRUE(tk.messages.empty());
        } else {
            EXPECT_EQ(status, TK_Error) << c.rows << " x " << c.columns;
            EXPECT_TRUE(tk.reported("bad Mesh Point count")) << c.rows << " x " << c.columns;
        }
    }
}

TEST(Mesh, Version100FilesHaveNoOptionByte)
{
    for (int version : {100, 101}) {
        Capture_Toolkit tk;
        Keeping_Mesh &m = keep_meshes(tk);
        // The option byte is present from version 101 on. If the reader got this wrong, rows and
        // columns would be read one byte off.
        std::vector<char> s = mesh_stream(2, 3, version, version >= 101);
        // 2 * 3 points with three floats each make 18 values. The last, 17, proves that the points
        // were read to their end.
        for (int i = 0; i < 18; ++i)
            put_float(s, static_cast<float>(i));
        s.push_back(0);
        ASSERT_EQ(parse(tk, s), TK_Complete) << version;
        EXPECT_EQ(m.rows, 2) << version;
        EXPECT_EQ(m.columns, 3);
        ASSERT_EQ(m.points.size(), 18u);
        EXPECT_EQ(m.points[17], 17.0f);
    }
}

TEST(Mesh, RoundTripPlainAndCompressedInAnyBlocks)
{
    // Blocks of 3, 5 and 2 bytes split the four-byte numbers, so the reader must carry partial
    // values from one ParseBuffer call to the next.
    struct Case {
        unsigned char options;
        int block;
    } const cases[] = {{0, 1 << 20}, {0, 3}, {TK_Polyhedron::Option_Compressed_Points, 1 << 20},
                       {TK_Polyhedron::Option_Compressed_Points, 5},
                       {TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Attributes, 2}};
    for (auto const &c : cases) {
        Capture_Toolkit writer;
        writer.SetWriteFlags(TK_Disable_Compression);
        Tsf_Writer w(writer, 11);
        ASSERT_EQ(w.header(), TK_Normal);
        Test_Mesh m;
        ASSERT_EQ(m.SetGrid(3, 4), 0);
        // i % 7 runs from 0 to 6, so the values go from -2 to 5.5 on each axis, a range of 7.5.
        for (int i = 0; i < 36; ++i)
            m.GetPoints()[i] = static_cast<float>(i % 7) * 1.25f - 2.0f;
        m.SetOptions(c.options);
        ASSERT_EQ(w.record(m, 42), TK_Normal);
        ASSERT_EQ(w.opcode(0x00), TK_Normal);
        std::vector<char> s = w.finish();

        Capture_Toolkit reader;
        Keeping_Mesh &got = keep_meshes(reader);
        ASSERT_EQ(parse(reader, s, c.block), TK_Complete) << int{c.options} << " in blocks of "
                                                          << c.block;
        ASSERT_EQ(got.points.size(), 36u);
        EXPECT_EQ(got.faces, 12);
        // Compressed points may be off by one step of 8 bits over the range, 7.5 / 255 or about
        // 0.03. Plain points must come back exactly.
        float tolerance = (c.options & TK_Polyhedron::Option_Compressed_Points) ? 7.5f / 255 : 0;
        for (int i = 0; i < 36; ++i)
            EXPECT_NEAR(got.points[i], static_cast<float>(i % 7) * 1.25f - 2.0f, tolerance)
                << i;
    }
}

TEST(Mesh, APointBlockOfAnotherCountIsRefused)
{
    std::vector<char> s = mesh_stream(2, 2);
    // The stream ends with the option byte and two four-byte counts, so that byte is the ninth
    // from the end.
    s[s.size() - 9] = TK_Polyhedron::Option_Compressed_Points; // the option byte
    s.push_back(1);   // scheme
    put_int(s, 3);    // three points, not four
    for (int i = 0; i < 6; ++i)
        put_float(s, static_cast<float>(i % 2));
    s.push_back(8);
    // Nine bytes are right for three points at 8 bits per axis. The block agrees with itself, and
    // only its count disagrees with the 2 x 2 grid.
    put_int(s, 9);
    s.insert(s.end(), 9, '\x10');
    Capture_Toolkit tk;
    EXPECT_EQ(parse(tk, s), TK_Error);
    EXPECT_TRUE(tk.reported("bad Mesh Point count"));
}

TEST(Mesh, TaggingAndInstancingFollowTheWriteFlags)
{
    // A mesh is tagged when instancing is on or tags are forced, but it is recorded for later
    // comparison only when instancing is on. The last case separates the two: tagged, yet not
    // recorded.
    struct Case {
        int flags;
        bool tagged, recorded;
    } const cases[] = {
        {0, true, true},
        {TK_Force_Tags, true, true},
        {TK_Disable_Instancing, false, false},
        {TK_Disable_Instancing | TK_Force_Tags, true, false},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetWriteFlags(c.flags | TK_Disable_Compression);
        Test_Mesh m;
        ASSERT_EQ(m.SetGrid(2, 5), 0);
        for (int i = 0; i < 30; ++i)
            m.GetPoints()[i] = static_cast<float>(i * i % 11);
        m.SetKey(77);
        // The vertex attribute union is the third number of the lookup below, next to rows and
        // columns, so both places must use the same value.
        m.SetAttributeUnions(TK_Polyhedron::Vertex_Normal, 0, 0);
        TK_Status status;
        write_bytes(tk, m, status, 77);
        ASSERT_EQ(status, TK_Normal) << c.flags;
        int index = -1;
        EXPECT_EQ(tk.KeyToIndex(77, index) == TK_Normal, c.tagged) << c.flags;
        // A recorded mesh is offered to a later mesh of the same counts.
        struct Probe : Test_Mesh {
            int offered = 0;
            bool Match_Instance(BStreamFileToolkit const &, Recorded_Instance *r) override
            {
                // Counts only the entry with this mesh's key and variant -1, the one recorded for
                // the whole mesh.
                offered += r->m_key == 77 && r->m_variant == -1;
                return false;
            }
        } probe;
        // The probe is empty and has no grid. Only the opcode it inherits and the three numbers
        // passed here select the candidates.
        tk.find_instance(&probe, 2, 5, TK_Polyhedron::Vertex_Normal);
        EXPECT_EQ(probe.offered == 1, c.recorded) << c.flags;
    }
}

TEST(Mesh, AnInstanceRecordIsWrittenInstead)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Test_Mesh m;
    ASSERT_EQ(m.SetGrid(2, 2), 0);
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With an instance set, the mesh writes that record in its own place, so the first byte is '&'
    // and not 'M'.
    m.SetInstance(new TK_Instance(1, 0, 2, 0, 0, matrix));
    TK_Status status;
    std::vector<char> out = write_bytes(tk, m, status);
    ASSERT_EQ(status, TK_Normal);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], '&');
}

TEST(Mesh, NeverWritesAnOptionWordOrLeavesOutItsBox)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression | TK_Disable_Instancing | TK_Global_Quantization);
    float const world[6] = {-1, -1, -1, 1, 1, 1};
    // The world box is set before the options are worked out, so that global quantization has a
    // box to refer to.
    tk.SetWorldBounding(world);
    Test_Mesh m;
    ASSERT_EQ(m.SetGrid(1, 2), 0);
    m.set_options_from_flags(tk, 0, true);
    // Makes sure global quantization really was chosen; without it the checks below would pass
    // without testing anything.
    ASSERT_NE(m.GetOptionWord() & TK_Polyhedron::Word_Global_Quantization, 0);
    TK_Status status;
    std::vector<char> out = write_bytes(tk, m, status);
    ASSERT_EQ(status, TK_Normal);
    // opcode, options, rows, columns, scheme, count, box, bits, length and
    // two points of three bytes (the default depth packs 8 bits per axis)
    ASSERT_EQ(out.size(), 1u + 1 + 4 + 4 + 1 + 4 + 24 + 1 + 4 + 6);
    EXPECT_EQ(static_cast<unsigned char>(out[1]) & TK_Polyhedron::Option_Has_Word, 0);
}
