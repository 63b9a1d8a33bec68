/*
 * shell_record_test.cpp - the shell record 'S': layout choices, the plain
 * face list's packing, keys and tags, the short forms, the connectivity
 * layout through whole records and damaged records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/opcode_table.h"
#include "graphics/stream/shell.h"
#include "tests/graphics/stream/record_test_util.h"
#include "tests/graphics/stream/shell_shapes.h"

namespace {

// Joins four bytes, lowest first, so 05 00 00 00 gives 5. Each byte is widened to uint32_t before
// its shift, since a byte of 0x80 or more shifted by 24 as an int would run into the sign bit.
// There is no range check: at + 3 must lie inside b.
uint32_t get_word_le(Bytes const &b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Gives the shell its points, faces, options and option word. The arrays are sized before they are
// copied into. ASSERT_EQ returns only from this helper, so after a failure here the calling test
// still runs on.
void fill(TK_Shell &shell, test_shape const &s, unsigned char options, unsigned short word = 0)
{
    ASSERT_EQ(shell.set_points(s.point_count()), 0);
    std::copy(s.points.begin(), s.points.end(), shell.GetPoints());
    ASSERT_EQ(shell.set_faces(static_cast<int>(s.faces.size())), 0);
    std::copy(s.faces.begin(), s.faces.end(), shell.GetFaceList());
    shell.SetOptions(options);
    shell.SetOptionWord(word);
}

/* A shell that keeps what it read. */
struct read_back {
    // Starts as an error. The other members stay empty or zero unless the read ended with
    // TK_Normal.
    TK_Status status = TK_Error;
    std::vector<float> points;
    std::vector<int> faces;
    int face_count = 0;
    unsigned char options = 0;
};

// Reads a whole record into a local shell and copies out what the tests compare, since the shell
// ends with the call. A test that wants to look at the toolkit afterwards, for instance at m_last,
// passes its own as given.
read_back read_shell(Bytes const &record, int version = 1450, int block = 0, Msg_Toolkit *given = nullptr)
{
    Msg_Toolkit local;
    Msg_Toolkit &tk = given ? *given : local;
    set_file_version(tk, version);
    TK_Shell shell;
    read_back r;
    r.status = read_record(tk, shell, body_of(record), block);
    if (r.status == TK_Normal) {
        r.points.assign(shell.GetPoints(), shell.GetPoints() + 3 * shell.GetPointCount());
        r.faces.assign(shell.GetFaceList(), shell.GetFaceList() + shell.GetFaceListLength());
        r.face_count = shell.GetFaceCount();
        r.options = shell.GetOptions();
    }
    return r;
}

/* Triangles as sets of point triples (coordinates), rotation-normalised. */
std::multiset<std::array<std::array<float, 3>, 3>> geometric_triangles(std::vector<float> const &points,
                                                                       std::vector<int> const &faces)
{
    std::multiset<std::array<std::array<float, 3>, 3>> out;
    // Each entry is a count and then that many point indices, so the step is the count plus one.
    // This holds for positive counts only; a list with hole entries cannot be walked this way.
    for (size_t i = 0; i < faces.size(); i += static_cast<size_t>(faces[i]) + 1) {
        int n = faces[i];
        for (int k = 2; k < n; ++k) {
            std::array<std::array<float, 3>, 3> t;
            // Cuts a polygon into a fan around its first point: {4, a, b, c, d} gives (a, b, c) at
            // k = 2 and (a, c, d) at k = 3. Coordinates replace indices, so two shells that number
            // their points differently can still be compared.
            int v[3] = {faces[i + 1], faces[i + static_cast<size_t>(k)], faces[i + static_cast<size_t>(k) + 1]};
            for (int j = 0; j < 3; ++j)
                for (int a = 0; a < 3; ++a)
                    t[static_cast<size_t>(j)][static_cast<size_t>(a)] = points[3 * static_cast<size_t>(v[j]) + static_cast<size_t>(a)];
            // Turning the smallest corner to the front makes (b, c, a) and (a, b, c) equal but
            // keeps the winding: (a, c, b) stays a different triangle.
            std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
            out.insert(t);
        }
    }
    return out;
}

/* Face lists of q quads and then t triangles taken from a grid's cells. */
test_shape quads_and_triangles(int quads, int triangles)
{
    // The grid has 4 x 5 = 20 cells, or 40 triangles. A quad uses up a whole cell and a triangle
    // half of one, so 2 * quads + triangles may not exceed 40.
    test_shape grid = open_grid(5, 6);
    test_shape s;
    s.points = grid.points;
    size_t cell = 0;
    for (int q = 0; q < quads; ++q, ++cell) {
        // A cell takes 8 ints, {3, a, b, e, 3, a, e, d}. Elements 1, 2, 3 and 7 are therefore its
        // corners a, b, e, d in order around the cell.
        int const *a = &grid.faces[8 * cell];
        s.faces.insert(s.faces.end(), {4, a[1], a[2], a[3], a[7]});
    }
    for (int t = 0; t < triangles; ++t) {
        // cell now equals quads, so the triangles begin at the first cell no quad has used, 4 ints
        // for each.
        int const *a = &grid.faces[8 * cell + 4 * static_cast<size_t>(t)];
        s.faces.insert(s.faces.end(), {3, a[1], a[2], a[3]});
    }
    return s;
}

/* The byte after opcode, option byte, [word], [index] and level: the scheme
 * byte, or for scheme 4 the first byte of the point count. */
int scheme_at(Bytes const &record, int at = 3) { return record[static_cast<size_t>(at)]; }

/* A shell whose connectivity block gets only 100 bytes. */
struct Cramped_Shell : TK_Shell {
    // Ignores the size asked about and leaves far too little room for the block of a 16 x 16 grid,
    // which drives the writer into its fallback.
    int connectivity_block_capacity(int) const override { return 100; }
};

} // namespace

TEST(ShellRecordTest, InstalledForItsOpcode)
{
    Msg_Toolkit tk;
    BBaseOpcodeHandler *handler = tk.GetOpcodeHandler('S');
    // dynamic_cast of a null pointer gives null, so a handler that was not installed also fails
    // here.
    EXPECT_NE(dynamic_cast<TK_Shell *>(handler), nullptr);
}

TEST(ShellRecordTest, NoPointsNoCompressedPointsNoBlock)
{
    Msg_Toolkit tk;
    TK_Shell shell;
    shell.SetOptions(TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity);
    Bytes record = write_record(tk, shell);
    ASSERT_GE(record.size(), 8u);
    EXPECT_EQ(record[0], 'S');
    // Both layouts were asked for, yet neither the compressed points bit (0x01) nor the
    // connectivity bit (0x40) may reach the option byte when there are no points.
    EXPECT_EQ(record[1] & 0x41, 0);
    // Scheme 4: the point count 0 follows the level directly.
    EXPECT_EQ(get_word_le(record, 3), 0u);
    read_back r = read_shell(record);
    EXPECT_EQ(r.status, TK_Normal);
    EXPECT_TRUE(r.points.empty());
}

TEST(ShellRecordTest, ShortFaceListsAreNeverCompressed)
{
    unsigned char options = TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity;
    struct row {
        int quads, triangles;
        size_t length;
        int scheme;
    } rows[] = {{1, 36, 149, TK_Shell::Scheme_Compressed_Points}, {2, 35, 150, TK_Shell::Scheme_Connectivity}};
    for (row const &r : rows) {
        test_shape s = quads_and_triangles(r.quads, r.triangles);
        ASSERT_EQ(s.faces.size(), r.length);
        Msg_Toolkit tk;
        TK_Shell shell;
        fill(shell, s, options);
        Bytes record = write_record(tk, shell);
        EXPECT_EQ(scheme_at(record), r.scheme) << r.length;
        EXPECT_EQ((record[1] & 0x40) != 0, r.scheme == TK_Shell::Scheme_Connectivity);
        EXPECT_EQ(read_shell(record).status, TK_Normal);
    }
}

TEST(ShellRecordTest, FaceColoursPreventTheConnectivityLayoutVertexColoursDoNot)
{
    // 49 cells make 98 triangles and a face list of 392 ints, well past the 150 needed, so the
    // list's length cannot be what decides the scheme here.
    test_shape s = open_grid(8, 8);
    unsigned char options = TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity;
    {
        Msg_Toolkit tk;
        TK_Shell shell;
        fill(shell, s, options);
        // Every entry is a triangle of 4 ints, so the division gives the exact face count.
        shell.SetFaceCount(static_cast<int>(s.faces.size() / 4));
        ASSERT_EQ(shell.set_face_colors(), 0);
        Bytes record = write_record(tk, shell);
        EXPECT_EQ(scheme_at(record), TK_Shell::Scheme_Compressed_Points);
    }
    {
        Msg_Toolkit tk;
        TK_Shell shell;
        fill(shell, s, options);
        ASSERT_EQ(shell.set_vertex_face_colors(), 0);
        ASSERT_EQ(shell.set_vertex_flags(), 0);
        for (int i = 0; i < shell.GetPointCount(); ++i)
            shell.GetVertexFlags()[i] = TK_Polyhedron::Vertex_Face_Color;
        Bytes record = write_record(tk, shell);
        EXPECT_EQ(scheme_at(record), TK_Shell::Scheme_Connectivity);
        EXPECT_EQ(read_shell(record).status, TK_Normal);
    }
}

TEST(ShellRecordTest, PlainFaceListWidths)
{
    test_shape s;
    for (int i = 0; i < 256; ++i)
        s.point(i, i % 7, 0);
    // 255 is the largest index that fits in 8 unsigned bits, so the narrowest width is expected.
    s.faces = {3, 0, 1, 255};
    // Opcode, option byte, level, count, floats: then scheme 1, length, width.
    size_t plain = 3 + 4 + 12 * 256;
    Msg_Toolkit tk;
    TK_Shell shell;
    fill(shell, s, 0);
    Bytes record = write_record(tk, shell);
    EXPECT_EQ(record[plain], 1);
    // The length counts the width byte as well: 1 + 4 one-byte values = 5.
    EXPECT_EQ(get_word_le(record, plain + 1), 5u);
    EXPECT_EQ(record[plain + 5], 8);
    read_back r = read_shell(record);
    ASSERT_EQ(r.status, TK_Normal);
    EXPECT_EQ(r.faces, s.faces);

    // A hole entry makes the list signed: 255 needs 16 bits; the option
    // word 0x0004 (2 bytes after the option byte) shifts everything by 2.
    s.faces = {3, 0, 1, 255, -3, 4, 5, 6};
    Msg_Toolkit tk2;
    TK_Shell holed;
    fill(holed, s, 0);
    record = write_record(tk2, holed);
    EXPECT_NE(record[1] & 0x80, 0);
    EXPECT_EQ(record[2] | record[3] << 8, TK_Polyhedron::Word_Signed_Faces);
    // Index 255 has outgrown a signed byte, which ends at 127. The width byte itself still lies 5
    // bytes after the scheme.
    EXPECT_EQ(record[plain + 2 + 5], 16);
    r = read_shell(record);
    ASSERT_EQ(r.status, TK_Normal);
    EXPECT_EQ(r.faces, s.faces);
    // The entry with count -3 is a hole in the face before it and adds nothing to the face count.
    EXPECT_EQ(r.face_count, 1);
}

TEST(ShellRecordTest, OneStripOfFivePointsCountsThreeFaces)
{
    test_shape s = open_grid(2, 3);
    s.faces = {5, 0, 3, 1, 4, 2};
    Msg_Toolkit tk;
    TK_Shell shell;
    fill(shell, s, TK_Polyhedron::Option_Tristrips);
    read_back r = read_shell(write_record(tk, shell));
    ASSERT_EQ(r.status, TK_Normal);
    // With the strip option a run of n points stands for n - 2 triangles, so 5 points give 3.
    EXPECT_EQ(r.face_count, 3);
}

TEST(ShellRecordTest, FirstWriteOfAKeyHasNoIndexTheSecondHasIt)
{
    Msg_Toolkit tk;
    tk.SetWriteFlags(TK_Force_Tags);
    test_shape s = open_grid(2, 2);
    TK_Shell shell;
    fill(shell, s, 0);
    // Each call makes its own writer on the same toolkit. The toolkit has to be shared, because
    // the second record refers to the index the first one gave the key.
    auto write_keyed = [&](TK_Shell &h) {
        Tsf_Writer w(tk, 4096);
        w.record(h, 4242);
        std::vector<char> const &out = w.finish();
        return Bytes(out.begin(), out.end());
    };
    shell.SetKey(4242);
    Bytes first = write_keyed(shell);
    EXPECT_NE(first[1] & TK_Polyhedron::Option_First_Write, 0);
    int index = -1;
    ASSERT_EQ(tk.KeyToIndex(4242, index), TK_Normal);
    fill(shell, s, 0);
    shell.SetKey(4242);
    shell.SetLevel(2);
    Bytes second = write_keyed(shell);
    EXPECT_EQ(second[1] & TK_Polyhedron::Option_First_Write, 0);
    // With no option word the index takes bytes 2 to 5, right after the option byte, and pushes
    // the level from byte 2 to byte 6.
    EXPECT_EQ(static_cast<int>(get_word_le(second, 2)), index);
    EXPECT_EQ(second[6], 2); // the level after the index
}

TEST(ShellRecordTest, BoundingProxyCarriesTheWordAfterTheOptionByte)
{
    Msg_Toolkit tk;
    TK_Shell shell;
    shell.SetOptions(TK_Polyhedron::Option_Bounding_Only | TK_Polyhedron::Option_Has_Word);
    shell.SetOptionWord(0x0100);
    shell.SetLevel(3);
    float const box[6] = {-1, -2, -3, 4, 5, 6};
    std::copy(box, box + 6, shell.GetBox());
    Bytes record = write_record(tk, shell);
    // Opcode, option byte, option word, level and the six floats of the box, 29 bytes in all; no
    // point count, scheme or face list follows.
    ASSERT_EQ(record.size(), 1u + 1 + 2 + 1 + 24);
    EXPECT_EQ(record[2] | record[3] << 8, 0x0100);
    EXPECT_EQ(record[4], 3);
    read_back r = read_shell(record);
    EXPECT_EQ(r.status, TK_Normal);
}

TEST(ShellRecordTest, DamagedPlainFaceListsAreRefused)
{
    // A plain record built by hand: 3 points, face list width byte w.
    auto record = [](int width, std::vector<int> values) {
        Bytes b = {'S', TK_Polyhedron::Option_First_Write, 0};
        put32(b, 3);
        for (int i = 0; i < 9; ++i)
            putf(b, static_cast<float>(i));
        put8(b, 1);
        // The length covers the width byte and one byte per value, so it stays consistent with the
        // list and only the intended damage is left to find.
        put32(b, 1 + static_cast<int64_t>(values.size()));
        put8(b, width);
        for (int v : values)
            put8(b, v);
        return b;
    };
    Msg_Toolkit tk;
    read_back r = read_shell(record(7, {3, 0, 1, 2}), 1450, 0, &tk);
    EXPECT_EQ(r.status, TK_Error);
    EXPECT_EQ(tk.m_last, tk_msg::kBadShellFaceWidth);
    Msg_Toolkit tk2;
    // With 3 points the valid indices are 0 to 2, so index 3 is one past the end.
    r = read_shell(record(8, {3, 0, 1, 3}), 1450, 0, &tk2);
    EXPECT_EQ(r.status, TK_Error);
    EXPECT_EQ(tk2.m_last, tk_msg::kBadShellFaceList);
    EXPECT_EQ(read_shell(record(8, {4, 0, 1, 2})).status, TK_Error); // count past the list
    // The same builder with nothing wrong must be accepted; otherwise the refusals above could
    // come from a mistake in the builder.
    EXPECT_EQ(read_shell(record(8, {3, 0, 1, 2})).status, TK_Normal);
}

TEST(ShellRecordTest, ConnectivityLayoutRoundTrips)
{
    struct row {
        unsigned char options;
        int version;
    } rows[] = {{0x41, 1450}, {0x40, 1450}, {0x41, 905}, {0x40, 700}, {0x41, 650}};
    test_shape s = sphere(14, 18);
    for (row const &r : rows) {
        SCOPED_TRACE(testing::Message() << int{r.options} << " " << r.version);
        Msg_Toolkit tk;
        tk.SetTargetVersion(r.version);
        tk.SetNumVertexBits(r.version >= 1000 ? 72 : 48);
        TK_Shell shell;
        fill(shell, s, r.options);
        Bytes record = write_record(tk, shell);
        ASSERT_EQ(scheme_at(record), TK_Shell::Scheme_Connectivity);
        // Block 0 hands over the record whole; blocks of 7 bytes cut fields at changing places, so
        // the reader has to resume in the middle of them.
        for (int block : {0, 7}) {
            read_back back = read_shell(record, r.version, block);
            ASSERT_EQ(back.status, TK_Normal);
            ASSERT_EQ(back.points.size(), s.points.size());
            if (!(r.options & 0x01)) {
                // Floats travel exactly: the triangles are the same ones.
                EXPECT_EQ(geometric_triangles(back.points, back.faces), geometric_triangles(s.points, s.faces));
            } else {
                // The points come back rounded and renumbered, so they cannot be matched one by
                // one. The test settles for the unit sphere's range, with a little slack for
                // rounding, and the length of the face list.
                for (size_t i = 0; i < back.points.size(); ++i)
                    EXPECT_LE(std::fabs(back.points[i]), 1.0f + 1e-4f);
                EXPECT_EQ(back.faces.size(), s.faces.size());
            }
        }
    }
}

TEST(ShellRecordTest, BlockThatRanOutOfRoomFallsBackToThePlainLayout)
{
    test_shape s = open_grid(16, 16);
    Msg_Toolkit tk;
    Cramped_Shell shell;
    fill(shell, s, TK_Polyhedron::Option_Connectivity);
    Bytes record = write_record(tk, shell);
    EXPECT_EQ(record[1] & 0x40, 0);
    read_back r = read_shell(record);
    ASSERT_EQ(r.status, TK_Normal);
    // The plain layout keeps the order of points and faces, and the points were not compressed, so
    // both lists must come back exactly.
    EXPECT_EQ(r.points, s.points);
    EXPECT_EQ(r.faces, s.faces);
}

TEST(ShellRecordTest, DamagedBlocksEndInAnErrorNeverAFault)
{
    test_shape s = open_grid(10, 12);
    Msg_Toolkit tk;
    TK_Shell shell;
    fill(shell, s, TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity);
    Bytes record = write_record(tk, shell);
    ASSERT_EQ(scheme_at(record), TK_Shell::Scheme_Connectivity);
    // The block's operation count, 4 + 4 + 4 bytes after the scheme byte.
    Bytes bad = record;
    // Byte 12 of the record: 4 bytes up to and including the scheme, 4 of block length, then 4
    // into the block. Flipping 0x40 changes the count by 64.
    bad[4 + 4 + 4] ^= 0x40;
    Msg_Toolkit tk2;
    EXPECT_EQ(read_shell(bad, 1450, 0, &tk2).status, TK_Error);
    EXPECT_EQ(tk2.m_last, tk_msg::kShellEdgebreaker);
    // A shortened record may end in an error or still be waiting for more bytes; it may not pass
    // as complete.
    for (size_t cut = 1; cut < record.size(); cut += 5) {
        Bytes shorter(record.begin(), record.begin() + static_cast<long>(cut));
        EXPECT_NE(read_shell(shorter).status, TK_Normal);
    }
    // The opcode and option byte are left alone, so each damaged record still enters the reader by
    // the same route.
    for (size_t i = 2; i < record.size(); ++i) {
        Bytes flipped = record;
        flipped[i] ^= 0x10;
        read_shell(flipped); // any status, never a fault
    }
}

namespace {

/* A shell that keeps its points as the compressor reordered them. */
struct Ordered_Shell : TK_Shell {
    std::vector<float> ordered;
    // Runs during the write. The copy must be taken after the base call, since that is what
    // reorders the points; the result is passed on unchanged so the writer behaves as usual.
    int compress_advanced(BStreamFileToolkit &tk) override
    {
        int result = TK_Shell::compress_advanced(tk);
        ordered.assign(GetPoints(), GetPoints() + 3 * GetPointCount());
        return result;
    }
};

} // namespace

TEST(ShellRecordTest, ClosedTorusGoesThroughTheConnectivityLayout)
{
    test_shape s = torus(200, 200);
    ASSERT_EQ(s.faces.size() / 4, 80000u);
    Msg_Toolkit tk;
    // 33 bits over three axes are 11 per axis, which gives 2^11 - 1 = 2047 steps across the box.
    tk.SetNumVertexBits(33);
    Ordered_Shell shell;
    fill(shell, s, TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity);
    Bytes record = write_record(tk, shell);
    ASSERT_EQ(scheme_at(record), TK_Shell::Scheme_Connectivity);
    read_back r = read_shell(record);
    ASSERT_EQ(r.status, TK_Normal);
    ASSERT_EQ(r.points.size(), s.points.size());
    // Every point within half a quantisation step of the box.
    float box[6];
    s.box(box);
    for (size_t i = 0; i < r.points.size(); ++i) {
        size_t k = i % 3;
        // The torus is 6 wide in x, so a step there is 6 / 2047, about 0.0029, and a point may be
        // off by about 0.0015. The added 1e-5 allows for float arithmetic.
        float step = (box[k + 3] - box[k]) / 2047.0f;
        ASSERT_LE(std::fabs(r.points[i] - shell.ordered[i]), step / 2 + 1e-5f) << i;
    }
    // The same triangles, through the compressor's vertex order.
    std::map<std::array<float, 3>, int> input;
    // Exact floats serve as keys. That works because the torus has no two points alike and the
    // compressor moves the points without changing their values; at() below throws if one is not
    // found.
    for (int i = 0; i < s.point_count(); ++i)
        input[{s.points[3 * static_cast<size_t>(i)], s.points[3 * static_cast<size_t>(i) + 1],
               s.points[3 * static_cast<size_t>(i) + 2]}] = i;
    std::vector<int> order(static_cast<size_t>(s.point_count()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = input.at({shell.ordered[3 * i], shell.ordered[3 * i + 1], shell.ordered[3 * i + 2]});
    // Takes lists of triangles only, hence the fixed step of 4. Indices are mapped before the
    // rotation, because which corner is smallest depends on the numbering: (7, 2, 5) becomes (2,
    // 5, 7).
    auto normalised = [](std::vector<int> const &faces, std::vector<int> const *map) {
        std::multiset<std::array<int, 3>> out;
        for (size_t i = 0; i < faces.size(); i += 4) {
            std::array<int, 3> t{faces[i + 1], faces[i + 2], faces[i + 3]};
            if (map)
                for (int &v : t)
                    v = (*map)[static_cast<size_t>(v)];
            std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
            out.insert(t);
        }
        return out;
    };
    // The decoded faces count in the compressor's order and are mapped back to input numbers. As
    // multisets, the lists may differ in the order of triangles but not in winding or in how often
    // one occurs.
    EXPECT_EQ(normalised(r.faces, &order), normalised(s.faces, nullptr));
}
