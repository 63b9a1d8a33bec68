/*
 * shell_codec_test.cpp - the shell connectivity codec: escape codes and the
 * block header, round trips over the topologies the compressor must handle
 * or refuse, and damaged blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <set>
#include <thread>
#include <vector>

#include "graphics/stream/shell_codec.h"
#include "graphics/stream/shell_codec_support.h"
#include "tests/graphics/stream/shell_shapes.h"

using namespace shell_codec;

namespace {

// Result of one compression. order maps each vertex number in the block to the input vertex it
// came from, and the comparisons below need it because the decoded faces and points use the
// block's numbering.
struct encoded {
    int result = 0;
    std::vector<unsigned char> block;
    std::vector<int> order;
    int vertex_count = 0;
};

// Compresses a shape into a buffer sized by the bound function. When that function refuses the
// input, a 65536-byte buffer is used instead, so the compressor itself still runs and the caller
// sees its own result code.
encoded encode(test_shape const &s, shell_codec_options options = {}, float const *normals = nullptr)
{
    encoded e;
    int bound = 0;
    if (!shell_connectivity_size_bound(&options, static_cast<int>(s.faces.size()), &bound,
                                       s.point_count(), s.faces.data(), nullptr))
        bound = 1 << 16;
    e.block.assign(static_cast<size_t>(bound), 0);
    // Filled with -1, which is no vertex index, so an entry the compressor leaves unset can't pass
    // for vertex 0.
    e.order.assign(static_cast<size_t>(s.point_count()), -1);
    int length = bound;
    e.result = compress_shell_connectivity(s.point_count(), s.points.empty() ? nullptr : s.points.data(),
                                           normals, static_cast<int>(s.faces.size()), s.faces.data(),
                                           &length, e.block.data(), &e.vertex_count, e.order.data(),
                                           &options);
    // length goes in as the buffer's capacity and comes back as the bytes used. The block is
    // trimmed only on success; after a failure it keeps its full size and should not be decoded.
    if (e.result == SHELL_CODEC_READY)
        e.block.resize(static_cast<size_t>(length));
    return e;
}

struct decoded {
    int result = 0;
    int point_count = 0;
    std::vector<float> points, normals;
    std::vector<int> faces;
    bool strips = false;
};

// Reads the header first, because its counts size the output arrays. A refused header returns at
// once with result 0 and empty arrays, which looks the same to a test as a block the decoder
// itself refuses. A caller passes box when the block was written without one.
decoded decode(std::vector<unsigned char> const &block, float const *box = nullptr)
{
    decoded d;
    shell_block_header h;
    if (!shell_block_read_header(block.data(), static_cast<int>(block.size()), 1 << 24, &h))
        return d;
    // The three spare floats keep the array non-empty when the header declares no points.
    d.points.assign(3 * static_cast<size_t>(h.point_count) + 3, 0.0f);
    d.normals.assign(3 * static_cast<size_t>(h.point_count) + 3, 0.0f);
    // Room for four ints per operation: a triangle's count of 3 and its three indices. The filler
    // -7 is neither a count nor an index, so an entry the decoder skipped would stand out.
    d.faces.assign(4 * static_cast<size_t>(h.operation_count) + 1, -7);
    int length = 4 * h.operation_count;
    shell_decode_options options;
    options.box = box;
    d.result = decompress_shell_connectivity(block.data(), static_cast<int>(block.size()), &d.point_count,
                                             d.points.data(), d.normals.data(), &d.strips, &length,
                                             d.faces.data(), &options);
    // length now holds the ints written. Clamping at zero keeps a negative value from turning into
    // a huge size_t.
    d.faces.resize(static_cast<size_t>(std::max(length, 0)));
    return d;
}

/* Triangles as sets of rotation-normalised triples of input vertices. */
std::multiset<std::array<int, 3>> triangles_of(std::vector<int> const &faces, std::vector<int> const *order)
{
    std::multiset<std::array<int, 3>> out;
    // faces is a run of records, each a vertex count followed by that many indices, so the step is
    // the count plus one. With {3, 0, 1, 2, 3, 2, 1, 3} the records start at 0 and 4.
    for (size_t i = 0; i < faces.size(); i += static_cast<size_t>(faces[i]) + 1) {
        int n = faces[i];
        // A face of n vertices becomes n - 2 triangles fanned around its first vertex: 4, a, b, c,
        // d gives (a, b, c) and (a, c, d). Strips don't fan this way, so the strip tests compare
        // whole records instead.
        for (int k = 2; k < n; ++k) {
            std::array<int, 3> t{faces[i + 1], faces[i + k], faces[i + k + 1]};
            if (order)
                for (int &v : t)
                    v = (*order)[static_cast<size_t>(v)];
            // Bringing the smallest index to the front removes the choice of starting corner but
            // keeps the winding: (5, 2, 9) becomes (2, 9, 5), while its mirror (5, 9, 2) becomes
            // (2, 5, 9). A flipped triangle therefore still counts as a difference.
            std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
            out.insert(t);
        }
    }
    return out;
}

// The operation codes, one byte each, directly after the header. The header reader's result is not
// checked, so the block must be one the compressor has finished.
std::vector<uint8_t> operations(std::vector<unsigned char> const &block)
{
    shell_block_header h;
    shell_block_read_header(block.data(), static_cast<int>(block.size()), 1 << 24, &h);
    return {block.begin() + h.header_length, block.begin() + h.header_length + h.operation_count};
}

// The lists section starts at the first multiple of four after the operations, and its first word
// flags which lists are present. With a 24-byte header and one operation, the section starts at
// 28, not 25. The block must be valid here too.
int32_t list_presence(std::vector<unsigned char> const &block)
{
    shell_block_header h;
    shell_block_read_header(block.data(), static_cast<int>(block.size()), 1 << 24, &h);
    return static_cast<int32_t>(get_word(block.data() + align4(h.header_length + h.operation_count)));
}

/* Every decoded point within half a quantisation step of its input. */
void expect_points_close(test_shape const &s, encoded const &e, decoded const &d, int bits)
{
    float box[6];
    s.box(box);
    for (int i = 0; i < d.point_count; ++i)
        for (int k = 0; k < 3; ++k) {
            // b bits give 2^b - 1 steps across the box. An axis 4 units long at 11 bits has a step
            // of 4 / 2047, about 0.00195, so a point may be off by about 0.00098. The added 1e-6
            // absorbs float rounding and is the whole tolerance on an axis where the box is flat.
            float step = (box[k + 3] - box[k]) / static_cast<float>((1u << bits) - 1);
            float want = s.points[3 * static_cast<size_t>(e.order[static_cast<size_t>(i)]) + k];
            EXPECT_LE(std::fabs(d.points[3 * static_cast<size_t>(i) + k] - want), step / 2 + 1e-6f)
                << "point " << i << " axis " << k;
        }
}

// Encodes, decodes and compares triangles and points. The ASSERT lines return from this helper
// only, so a calling test goes on after a fatal failure here.
void expect_round_trip(test_shape const &s, shell_codec_options options = {})
{
    encoded e = encode(s, options);
    ASSERT_EQ(e.result, SHELL_CODEC_READY);
    // The caller's box is handed to the decoder as well, since a block compressed with an external
    // box does not carry one.
    decoded d = decode(e.block, options.box);
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.point_count, e.vertex_count);
    EXPECT_EQ(triangles_of(d.faces, &e.order), triangles_of(s.faces, nullptr));
    // Only the first axis's bit count is used, with -1 standing for the default of 11. Options
    // with different counts per axis would be checked against the wrong step.
    expect_points_close(s, e, d, options.point_bits[0] == -1 ? 11 : options.point_bits[0]);
}

} // namespace

TEST(ShellCodecEscapeTest, LadderFields)
{
    unsigned char buffer[16] = {};
    bit_writer w;
    w.attach(buffer, sizeof buffer);
    // A field of w bits stores the value plus 2^(w-1) - 1, and all ones means that the next width
    // follows. Two bits hold -1 to 1, so 1 is stored as 2, but 2 would become 3, the escape; it
    // moves on to six bits as 2 + 31 = 33. In the same way 40000 + 32767 overflows 16 bits and
    // goes on to 31.
    escape_code_put(w, RESIDUAL_LADDER, 1);  // 2 bits: 10
    escape_code_put(w, RESIDUAL_LADDER, 2);  // 2 bits 11, 6 bits 33 = 100001
    escape_code_put(w, COUNT_LADDER, 40000); // 16 bits ones, 31 bits 40000 + 2^30 - 1
    int64_t bytes = w.finish();
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(bytes, 8); // 2 + 8 + 16 + 31 = 57 bits in two words
    bit_reader r;
    // The first pass reads the raw fields without the escape decoder, so an error made alike in
    // writing and reading would still show. Attaching again below restarts at the first bit.
    r.attach(buffer, bytes);
    EXPECT_EQ(r.get(2), 2u);
    EXPECT_EQ(r.get(2), 3u);
    EXPECT_EQ(r.get(6), 33u);
    EXPECT_EQ(r.get(16), 65535u);
    EXPECT_EQ(r.get(31), 40000u + (1u << 30) - 1);
    r.attach(buffer, bytes);
    EXPECT_EQ(escape_code_get(r, RESIDUAL_LADDER), 1);
    EXPECT_EQ(escape_code_get(r, RESIDUAL_LADDER), 2);
    EXPECT_EQ(escape_code_get(r, COUNT_LADDER), 40000);
    EXPECT_TRUE(r.ok);
    // The first word holds the fields from its most significant bit on.
    EXPECT_EQ(get_word(buffer) >> 30, 2u);
}

TEST(ShellCodecEscapeTest, FieldEndingAtWordEndAndShortStreams)
{
    unsigned char buffer[8] = {};
    bit_writer w;
    w.attach(buffer, sizeof buffer);
    // This field fills the first word exactly, so the single bit after it must open a new word,
    // where it lands in the top position and reads back as 0x80000000.
    w.put(0x12345678u, 32);
    w.put(1, 1);
    EXPECT_EQ(w.finish(), 8);
    EXPECT_EQ(get_word(buffer), 0x12345678u);
    EXPECT_EQ(get_word(buffer + 4), 0x80000000u);
    // A stream with no room clears its flag.
    bit_writer full;
    // Four bytes hold 32 bits, so the 33rd has nowhere to go.
    full.attach(buffer, 4);
    full.put(0, 32);
    full.put(0, 1);
    full.finish();
    EXPECT_FALSE(full.ok);
    // All ones at the ladder's last width is refused.
    unsigned char ones[12];
    // 96 one bits are more than the 16 + 31 the count ladder can consume, so the refusal comes
    // from the value and not from the stream running out.
    std::memset(ones, 0xFF, sizeof ones);
    bit_reader r;
    r.attach(ones, sizeof ones);
    escape_code_get(r, COUNT_LADDER);
    EXPECT_FALSE(r.ok);
}

TEST(ShellCodecHeaderTest, SchemeFollowsTargetVersion)
{
    struct row {
        // The rows sit on both sides of each switch: up to 650 is scheme 0 with a 20-byte header,
        // 651 to 905 is scheme 1, and 906 onwards is scheme 2, both with 24 bytes. Byte 0 of the
        // block holds the scheme.
        int version, scheme, header;
    } rows[] = {{650, 0, 20}, {651, 1, 24}, {905, 1, 24}, {906, 2, 24}};
    test_shape s = open_grid(4, 4);
    for (row const &r : rows) {
        shell_codec_options o;
        o.target_version = r.version;
        encoded e = encode(s, o);
        ASSERT_EQ(e.result, SHELL_CODEC_READY) << r.version;
        EXPECT_EQ(e.block[0], r.scheme) << r.version;
        shell_block_header h;
        ASSERT_TRUE(shell_block_read_header(e.block.data(), static_cast<int>(e.block.size()), 1 << 24, &h));
        EXPECT_EQ(h.header_length, r.header);
        expect_round_trip(s, o);
    }
}

TEST(ShellCodecHeaderTest, BitCountsAndBoxInTheLists)
{
    test_shape s = open_grid(4, 4);
    encoded plain = encode(s);
    ASSERT_EQ(plain.result, SHELL_CODEC_READY);
    EXPECT_EQ(list_presence(plain.block) & LIST_POINT_BITS, 0);
    EXPECT_NE(list_presence(plain.block) & LIST_BOX, 0);

    shell_codec_options twelve;
    // Only the second axis is changed, yet the block must list all three counts, with the defaults
    // written out as 11.
    twelve.point_bits[1] = 12;
    encoded e = encode(s, twelve);
    ASSERT_EQ(e.result, SHELL_CODEC_READY);
    int32_t presence = list_presence(e.block);
    ASSERT_NE(presence & LIST_POINT_BITS, 0);
    // The three counts are the last words of the lists section.
    shell_block_header h;
    shell_block_read_header(e.block.data(), static_cast<int>(e.block.size()), 1 << 24, &h);
    int64_t end = align4(h.header_length + h.operation_count) + h.lists_length;
    EXPECT_EQ(get_word(e.block.data() + end - 12), 11u);
    EXPECT_EQ(get_word(e.block.data() + end - 8), 12u);
    EXPECT_EQ(get_word(e.block.data() + end - 4), 11u);

    float box[6];
    s.box(box);
    shell_codec_options boxed;
    boxed.box = box;
    encoded b = encode(s, boxed);
    ASSERT_EQ(b.result, SHELL_CODEC_READY);
    EXPECT_EQ(list_presence(b.block) & LIST_BOX, 0);
    // The block holds quantised points but no box to scale them to, so decoding without one has to
    // fail. The round trip below supplies the same box on both sides.
    EXPECT_EQ(decode(b.block).result, 0); // no box anywhere
    expect_round_trip(s, boxed);
}

TEST(ShellCodecHeaderTest, NoOperationsDecodeToNothing)
{
    // A bare scheme 2 header: with all its counts zero, no operations, lists or points follow it.
    std::vector<unsigned char> block(24, 0);
    block[0] = 2;
    decoded d = decode(block);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.point_count, 0);
    EXPECT_TRUE(d.faces.empty());
}

TEST(ShellCodecHeaderTest, NoOperationsDeclareNoPoints)
{
    // Every point lies on a triangle, three at most per operation: a block
    // of no operations holds no point, whatever its header says.
    for (int scheme : {0, 2}) {
        for (uint32_t points : {0u, 1u, 3u, 1u << 24}) {
            std::vector<unsigned char> block(scheme == 0 ? 20 : 24, 0);
            block[0] = static_cast<unsigned char>(scheme);
            // The word at offset 16 is the point count; all the others stay zero, so the operation
            // count is zero in each case.
            put_word(block.data() + 16, points);
            shell_block_header h;
            EXPECT_EQ(shell_block_read_header(block.data(), static_cast<int>(block.size()), 1 << 24, &h),
                      points == 0 ? 1 : 0)
                << scheme << " " << points;
        }
    }
}

TEST(ShellCodecDamageTest, HandleSizeKeepsItsSplitInsideTheLoop)
{
    // S, handle, R x 4, E over an initial loop of 5: the handle's size is
    // the offset of the split it closes, which must leave the split's tip
    // inside the loop and at least two elements on each side.
    auto block_with_handle = [](int32_t size) {
        std::vector<uint8_t> const ops = {OP_S, OP_HANDLE, OP_R, OP_R, OP_R, OP_R, OP_E};
        // Header words used here: 4 is the operation count, 8 the lists length, 12 the points
        // length, left at zero, and 16 the point count. The 20-byte header and 7 operations end at
        // 27, padded to 28, and six list words follow, 52 bytes in all. With no points section the
        // block decodes without a box.
        std::vector<unsigned char> block(28 + 24, 0);
        block[0] = 0; // scheme 0: handles are known
        put_word(block.data() + 4, static_cast<uint32_t>(ops.size()));
        put_word(block.data() + 8, 24); // lists
        put_word(block.data() + 16, 5); // points
        std::copy(ops.begin(), ops.end(), block.begin() + 20);
        uint32_t const lists[6] = {LIST_HOLES | LIST_HANDLES, 1, 1, static_cast<uint32_t>(size), 0, 0};
        for (int i = 0; i < 6; ++i)
            put_word(block.data() + 28 + 4 * i, lists[i]);
        return block;
    };
    // 2 is the last size accepted and 3 the first refused, so the pair pins the limit. The
    // negative and very large sizes check that the range test itself holds at the extremes of the
    // type.
    struct Case {
        int32_t size;
        int result;
    } const cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {-1, 0}, {1000000, 0}, {INT32_MIN, 0}};
    for (Case const &c : cases) {
        decoded d = decode(block_with_handle(c.size));
        EXPECT_EQ(d.result, c.result) << c.size;
        if (d.result == 1) {
            // Seven operations at four ints each, so the handle operation yields a triangle just
            // as the others do.
            EXPECT_EQ(d.faces.size(), 28u) << c.size; // seven triangles
        }
    }
}

TEST(ShellCodecTopologyTest, ClosedTetrahedronIsOpenedByOneCut)
{
    for (int version : {905, 100000}) {
        shell_codec_options o;
        o.target_version = version;
        test_shape s = tetrahedron();
        encoded e = encode(s, o);
        ASSERT_EQ(e.result, SHELL_CODEC_READY);
        EXPECT_EQ(e.vertex_count, 4);
        EXPECT_NE(list_presence(e.block) & LIST_SPLITS, 0);
        EXPECT_EQ(list_presence(e.block) & LIST_DUMMIES, 0);
        // One operation per triangle. The surface is opened without adding a vertex, which is why
        // the dummy list must be absent.
        EXPECT_EQ(operations(e.block).size(), 4u);
        expect_round_trip(s, o);
    }
}

TEST(ShellCodecTopologyTest, SquareAndSingleTriangle)
{
    // Rules for small shapes: 4 points need 2 shared ones, beyond 20 % of 6.
    test_shape square = open_grid(2, 2);
    encoded e = encode(square);
    ASSERT_EQ(e.result, SHELL_CODEC_READY);
    EXPECT_EQ(operations(e.block), (std::vector<uint8_t>{OP_R, OP_E}));
    EXPECT_EQ(list_presence(e.block) & LIST_DUMMIES, 0);
    expect_round_trip(square);

    // A single triangle shares no vertex: it passes only with the 20 %
    // threshold below zero, which a factor of 1 does not give; the decoder
    // still reads the one-operation block a compressor would write.
    test_shape one;
    one.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    one.faces = {3, 0, 1, 2};
    EXPECT_EQ(encode(one).result, SHELL_CODEC_FAILED);
    // 24 bytes of header, one operation, three of padding and the presence word at 28, left at
    // zero since no list follows. No points section means no box is needed.
    std::vector<unsigned char> block(32, 0); // header, E, padding, presence word
    block[0] = 2;
    put_word(block.data() + 4, 1);  // one operation
    put_word(block.data() + 8, 4);  // lists: the presence word
    put_word(block.data() + 16, 3); // three points
    block[24] = OP_E;
    decoded d = decode(block);
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.faces, (std::vector<int>{3, 0, 1, 2}));
}

TEST(ShellCodecTopologyTest, SecondHoleClosedWithADummyVertex)
{
    test_shape tube = open_tube(8, 3);
    encoded e = encode(tube);
    ASSERT_EQ(e.result, SHELL_CODEC_READY);
    EXPECT_NE(list_presence(e.block) & LIST_DUMMIES, 0);
    expect_round_trip(tube);
    decoded d = decode(e.block);
    // The dummy vertex is used only inside the block: the decoder must neither count it nor leave
    // a triangle that refers to it.
    EXPECT_EQ(d.point_count, tube.point_count());
    for (size_t i = 0; i < d.faces.size(); i += 4)
        for (int k = 1; k <= 3; ++k)
            EXPECT_LT(d.faces[i + static_cast<size_t>(k)], tube.point_count());
}

TEST(ShellCodecTopologyTest, PinchSplitAndConesRefused)
{
    test_shape pinch = two_squares_sharing_a_corner();
    encoded e = encode(pinch);
    ASSERT_EQ(e.result, SHELL_CODEC_READY);
    EXPECT_NE(list_presence(e.block) & LIST_SPLITS, 0);
    expect_round_trip(pinch);

    EXPECT_EQ(encode(two_cones()).result, SHELL_CODEC_FAILED);
    EXPECT_EQ(encode(loose_triangles(20)).result, SHELL_CODEC_FAILED);

    shell_codec_options wide;
    wide.point_bits[0] = 17;
    wide.target_version = 905;
    // The size bound refuses 17 bits too, as checked below, so this call runs on the fallback
    // buffer and the failure comes from the compressor.
    EXPECT_EQ(encode(open_grid(4, 4), wide).result, SHELL_CODEC_FAILED);
    int bound = 0;
    EXPECT_EQ(shell_connectivity_size_bound(&wide, 4, &bound, 4, pinch.faces.data(), nullptr), 0);
}

TEST(ShellCodecTopologyTest, StripsComeBackAsStrips)
{
    test_shape s;
    // Two separate zigzags of four points: vertices 0 to 3 alternate between y = 0 and 1, vertices
    // 4 to 7 between y = 3 and 4. Vertex 5, for example, lies at (1, 4).
    for (int i = 0; i < 8; ++i) {
        s.points.push_back(static_cast<float>(i % 4));
        s.points.push_back(static_cast<float>(i / 4 * 3 + (i % 2)));
        s.points.push_back(0.0f);
    }
    s.faces = {4, 0, 1, 2, 3, 4, 4, 5, 6, 7};
    shell_codec_options o;
    o.flags = SHELL_CODEC_STRIPS;
    encoded e = encode(s, o);
    ASSERT_EQ(e.result, SHELL_CODEC_READY);
    decoded d = decode(e.block);
    ASSERT_EQ(d.result, 1);
    ASSERT_TRUE(d.strips);
    std::vector<int> mapped = d.faces;
    // Both strips have four vertices, so records are five ints apart. Only the indices are mapped
    // back to input vertices; the leading count stays.
    for (size_t i = 0; i < mapped.size(); i += 5)
        for (size_t k = 1; k <= 4; ++k)
            mapped[i + k] = e.order[static_cast<size_t>(mapped[i + k])];
    // Sets, because the decoder may return the strips in either order. Within a strip the vertices
    // must match one by one, starting vertex included.
    std::set<std::vector<int>> got{{mapped.begin(), mapped.begin() + 5}, {mapped.begin() + 5, mapped.end()}};
    std::set<std::vector<int>> want{{4, 0, 1, 2, 3}, {4, 4, 5, 6, 7}};
    EXPECT_EQ(got, want);
}

/* Strips of many lengths, more of them than the decoder walks at once:
 * each row of a grid cut into pieces of 3 to 24 vertices, a piece starting
 * where the one before leaves its last edge. Every strip comes back whole,
 * with its vertices in its own order. */
TEST(ShellCodecTopologyTest, StripsOfManyLengthsComeBackAsGiven)
{
    int const n = 13; // points per row
    test_shape s = open_grid(9, n);
    s.faces.clear();
    std::multiset<std::vector<int>> want;
    int const lengths[] = {4, 3, 8, 6, 24, 5, 10, 4, 14, 7};
    int cut = 0;
    for (int r = 0; r + 1 < 9; ++r) {
        std::vector<int> row; // the row's cells as one strip, two vertices a column
        for (int c = 0; c < n; ++c) {
            // Upper and lower vertices alternate, so any three in a row form a triangle. Row 0
            // begins 13, 0, 14, 1 and has 26 vertices.
            row.push_back((r + 1) * n + c);
            row.push_back(r * n + c);
        }
        // Pieces start on an even vertex so that each keeps the row's turn.
        for (size_t at = 0; at + 2 < row.size();) {
            size_t length = static_cast<size_t>(lengths[cut++ % 10]);
            if (length % 2 == 1 && at + length < row.size())
                length += 1; // an inner piece ends on an even vertex too
            // The last piece takes what is left of the row. The first row is cut into pieces of 4,
            // 4, 8, 6 and 12, starting at 0, 2, 4, 10 and 14.
            length = std::min(length, row.size() - at);
            std::vector<int> strip(row.begin() + static_cast<long>(at), row.begin() + static_cast<long>(at + length));
            s.faces.push_back(static_cast<int>(length));
            s.faces.insert(s.faces.end(), strip.begin(), strip.end());
            // The count goes in front only after the bare vertices have been copied to faces, so
            // that want holds records of the same form as the decoded ones.
            strip.insert(strip.begin(), static_cast<int>(length));
            want.insert(strip);
            // Stepping back two vertices makes the next piece begin with this one's last edge.
            // Each piece has at least four vertices, so the loop moves on, and it ends when only
            // that shared edge remains.
            at += length - 2;
        }
    }
    // The eight rows give 39 strips. Changing the grid or the lengths must keep the number above
    // 32, or the test no longer covers what it is for.
    ASSERT_GT(want.size(), 32u);
    shell_codec_options o;
    o.flags = SHELL_CODEC_STRIPS;
    encoded e = encode(s, o);
    ASSERT_EQ(e.result, SHELL_CODEC_READY);
    decoded d = decode(e.block);
    ASSERT_EQ(d.result, 1);
    ASSERT_TRUE(d.strips);
    std::multiset<std::vector<int>> got;
    for (size_t i = 0; i < d.faces.size();) {
        size_t length = static_cast<size_t>(d.faces[i]);
        // Checks the count before it is used, so a wrong one fails the test instead of reading
        // past the end of faces.
        ASSERT_LE(i + 1 + length, d.faces.size());
        std::vector<int> strip{d.faces[i]};
        for (size_t k = 1; k <= length; ++k)
            strip.push_back(e.order[static_cast<size_t>(d.faces[i + k])]);
        got.insert(strip);
        i += 1 + length;
    }
    EXPECT_EQ(got, want);
}

TEST(ShellCodecRoundTripTest, GridsAtEverySchemeAndBitCount)
{
    test_shape grid = open_grid(20, 17);
    // Two versions for each scheme, including both sides of the change from 905 to 906.
    for (int version : {600, 650, 800, 905, 906, 1200})
        for (int bits : {6, 11, 16}) {
            shell_codec_options o;
            o.target_version = version;
            // All three axes get the same count because expect_round_trip reads only the first.
            o.point_bits[0] = o.point_bits[1] = o.point_bits[2] = bits;
            SCOPED_TRACE(testing::Message() << version << " " << bits);
            expect_round_trip(grid, o);
        }
    expect_round_trip(sphere(12, 16));
}

TEST(ShellCodecRoundTripTest, NormalsTravelInSchemesOneAndTwo)
{
    test_shape s = sphere(10, 12);
    std::vector<float> normals = s.points; // unit sphere: points are normals
    for (int version : {905, 2000}) {
        shell_codec_options o;
        o.target_version = version;
        encoded e = encode(s, o, normals.data());
        ASSERT_EQ(e.result, SHELL_CODEC_READY);
        decoded d = decode(e.block);
        ASSERT_EQ(d.result, 1);
        // Components run from -1 to 1, a range of 2 cut into 2047 steps at 11 bits. The tolerance
        // is one whole step, twice what the points are allowed.
        float step = 2.0f / 2047.0f;
        for (int i = 0; i < d.point_count; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(d.normals[3 * static_cast<size_t>(i) + k],
                            normals[3 * static_cast<size_t>(e.order[static_cast<size_t>(i)]) + k], step);
    }
}

TEST(ShellCodecDamageTest, ShortBlocksAreOutOfSpace)
{
    test_shape grid = open_grid(10, 10);
    encoded e = encode(grid);
    ASSERT_EQ(e.result, SHELL_CODEC_READY);
    // Two words less than the finished block takes. length tells the compressor this smaller
    // capacity, and it has to report the shortage as its own result code, distinct from the
    // general failure.
    std::vector<unsigned char> small(e.block.size() - 8);
    int length = static_cast<int>(small.size());
    std::vector<int> order(static_cast<size_t>(grid.point_count()));
    EXPECT_EQ(compress_shell_connectivity(grid.point_count(), grid.points.data(), nullptr,
                                          static_cast<int>(grid.faces.size()), grid.faces.data(), &length,
                                          small.data(), nullptr, order.data(), nullptr),
              SHELL_CODEC_OUT_OF_SPACE);
}

TEST(ShellCodecDamageTest, TruncatedAndFlippedBlocksAreRefusedSafely)
{
    test_shape grid = open_grid(12, 9);
    for (int version : {650, 905, 100000}) {
        shell_codec_options o;
        o.target_version = version;
        encoded e = encode(grid, o);
        ASSERT_EQ(e.result, SHELL_CODEC_READY);
        // Every third length from zero up, each shorter than the whole block, so each must be
        // refused.
        for (size_t cut = 0; cut < e.block.size(); cut += 3) {
            std::vector<unsigned char> shorter(e.block.begin(), e.block.begin() + static_cast<long>(cut));
            EXPECT_EQ(decode(shorter).result, 0) << cut;
        }
        for (size_t i = 0; i < e.block.size(); ++i)
            for (int bit : {0, 3, 7}) {
                std::vector<unsigned char> flipped = e.block;
                flipped[i] ^= static_cast<unsigned char>(1 << bit);
                // A flipped bit in a coordinate can still give a valid block, so no result is
                // expected. The header's counts are hit as well, and they size the arrays in
                // decode.
                decode(flipped); // any result, never a fault
            }
    }
}

TEST(ShellCodecDamageTest, DamagedCountsAndListsAreRefused)
{
    test_shape grid = open_grid(6, 6);
    encoded e = encode(grid);
    ASSERT_EQ(e.result, SHELL_CODEC_READY);
    struct change {
        int offset;
        uint32_t value;
    } changes[] = {
        {4, 0x7FFFFFFF},  // operation count far past the block
        {8, 0xFFFFFFF0},  // negative lists length
        {12, 0x40000000}, // points length past the block
        {16, 0x7FFFFFFF}, // point count beyond three per operation
        {16, 1},          // point count the operations do not reach
    };
    for (change const &c : changes) {
        std::vector<unsigned char> bad = e.block;
        put_word(bad.data() + c.offset, c.value);
        EXPECT_EQ(decode(bad).result, 0) << c.offset;
    }
    std::vector<unsigned char> bad_op = e.block;
    // Offset 24 is the first operation byte, right after the header, and 9 must be refused as an
    // operation code.
    bad_op[24] = 9;
    EXPECT_EQ(decode(bad_op).result, 0);
}

// Two threads compress different shapes at the same time, 20 times each, and each block must equal
// the one made alone, byte for byte. Working state shared between calls would show up as a
// difference.
TEST(ShellCodecThreadTest, TwoThreadsProduceTheBlocksOfOne)
{
    test_shape a = open_grid(40, 30), b = sphere(20, 24);
    encoded want_a = encode(a), want_b = encode(b);
    ASSERT_EQ(want_a.result, SHELL_CODEC_READY);
    ASSERT_EQ(want_b.result, SHELL_CODEC_READY);
    std::vector<encoded> got_a(20), got_b(20);
    std::thread one([&] {
        for (auto &g : got_a)
            g = encode(a);
    });
    std::thread two([&] {
        for (auto &g : got_b)
            g = encode(b);
    });
    one.join();
    two.join();
    // Compared only after both joins, when no thread is writing to the results any more.
    for (auto &g : got_a)
        EXPECT_EQ(g.block, want_a.block);
    for (auto &g : got_b)
        EXPECT_EQ(g.block, want_b.block);
}

namespace {

/* The fuzz seeds of the block decoder: blocks of every scheme, with
 * splits, dummies, strips and normals. */
std::vector<std::pair<std::string, std::vector<unsigned char>>> block_seeds()
{
    std::vector<std::pair<std::string, std::vector<unsigned char>>> out;
    // The version selects the scheme: 650 gives 0, 905 gives 1 and 1450 gives 2. With normals set,
    // the shape's points are passed as its normals, which is enough to fill that part of the
    // block.
    auto add = [&](char const *name, test_shape const &s, int version, int flags, bool normals) {
        shell_codec_options o;
        o.target_version = version;
        o.flags = flags;
        std::vector<float> n = s.points;
        encoded e = encode(s, o, normals ? n.data() : nullptr);
        EXPECT_EQ(e.result, SHELL_CODEC_READY) << name;
        out.emplace_back(name, e.block);
    };
    add("grid_scheme0.bin", open_grid(5, 4), 650, -1, false);
    add("tube_scheme1.bin", open_tube(6, 3), 905, -1, true);
    add("tetrahedron_scheme2.bin", tetrahedron(), 1450, -1, false);
    add("sphere_scheme2_normals.bin", sphere(4, 6), 1450, -1, true);
    add("pinch_scheme2.bin", two_squares_sharing_a_corner(), 1450, -1, false);
    test_shape strips = open_grid(2, 4);
    // Replaces the grid's own faces with two strips over its 2 by 4 points. Each covers one cell,
    // and they share no vertex.
    strips.faces = {4, 0, 4, 1, 5, 4, 2, 6, 3, 7};
    add("strips_scheme2.bin", strips, 1450, SHELL_CODEC_STRIPS, false);
    return out;
}

} // namespace

TEST(ShellCodecSeedTest, FuzzSeedsDecode)
{
    std::string folder = std::string(TOLVAR_SOURCE_DIR) + "/fuzz/stream/shell_block_seeds/";
    // When the variable is set, each block is also written to the folder it names. The comparison
    // still reads the seed folder in the source tree; if both are the same folder, the file has
    // been rewritten and closed before it is read.
    char const *write = std::getenv("TOLVAR_WRITE_SEEDS");
    for (auto const &seed : block_seeds()) {
        if (write) {
            std::FILE *f = std::fopen((std::string(write) + "/" + seed.first).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(seed.second.data(), 1, seed.second.size(), f);
            std::fclose(f);
        }
        float box[6] = {-1, -1, -1, 1, 1, 1};
        EXPECT_EQ(decode(seed.second, box).result, 1) << seed.first;
        std::FILE *f = std::fopen((folder + seed.first).c_str(), "rb");
        ASSERT_NE(f, nullptr) << seed.first;
        // One byte more than expected, so that a longer file on disk reads as a longer vector and
        // fails the comparison instead of matching on its beginning.
        std::vector<unsigned char> kept(seed.second.size() + 1);
        size_t n = std::fread(kept.data(), 1, kept.size(), f);
        std::fclose(f);
        kept.resize(n);
        EXPECT_EQ(kept, seed.second) << seed.first << " differs from the compressor's block";
    }
}

TEST(ShellCodecTopologyTest, TorusHandlesAreCutByRetryPasses)
{
    // One version each for schemes 1 and 2, where the handles of a torus have to be cut open.
    for (int version : {905, 1450}) {
        shell_codec_options o;
        o.target_version = version;
        test_shape s = torus(24, 18);
        encoded e = encode(s, o);
        ASSERT_EQ(e.result, SHELL_CODEC_READY) << version;
        // The retry passes close the cut loops with vertices the decoder drops.
        EXPECT_NE(list_presence(e.block) & LIST_DUMMIES, 0);
        expect_round_trip(s, o);
    }
}
