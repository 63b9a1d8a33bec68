/*
 * shell_record_memory_test.cpp - the memory a shell record takes while it
 * is written and read.
 *
 * The bytes in use are watched through the sanitizer runtime's allocation
 * hooks (tests/platform/image/alloc_probe), so the peak test runs in the
 * sanitizer builds and is skipped elsewhere. The read of a whole record may
 * hold at its peak the arrays it produces and half as much again (its
 * block, no second copy of the face list or the points, no work buffer
 * sized beyond the block), beyond what the connectivity decoder takes for
 * its own work when called on the same block a second time (a decoder that
 * keeps its working memory between calls takes nothing then, and the bound
 * is the arrays' alone). And long fields (the block, float points, the
 * plain face list) move block by block both ways instead of gathering whole
 * in the toolkit's held buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/shell.h"
#include "graphics/stream/shell_codec.h"
#include "tests/graphics/stream/record_test_util.h"
#include "tests/graphics/stream/shell_shapes.h"
#include "tests/platform/image/alloc_probe.h"

namespace {

struct memory_case {
    char const *name;
    int rings, segments; // the sphere's size
    int vertex_bits;     // the toolkit's vertex depth over three axes
    bool normals;        // vertex normals, carried in the block
    int block;           // input block size of the read (0: the record whole)
};

memory_case const kCases[] = {
    {"default depth, file blocks", 120, 160, 24, false, 32768},
    {"default depth, whole", 120, 160, 24, false, 0},
    {"deepest points, file blocks", 120, 160, 72, false, 32768},
    {"with normals, file blocks", 100, 120, 24, true, 32768},
};

/* The connectivity block of a record written whole with First_Write (no
 * option word, no index): opcode, option byte, level, scheme, length. */
bool block_of(Bytes const &record, unsigned char const *&block, int &length)
{
    if (record.size() < 8 || record[3] != TK_Shell::Scheme_Connectivity)
        return false;
    length = static_cast<int>(static_cast<uint32_t>(record[4]) | static_cast<uint32_t>(record[5]) << 8 |
                              static_cast<uint32_t>(record[6]) << 16 | static_cast<uint32_t>(record[7]) << 24);
    block = record.data() + 8;
    return length > 0 && static_cast<size_t>(length) <= record.size() - 8;
}

class ShellRecordMemory : public ::testing::TestWithParam<memory_case> {};

TEST_P(ShellRecordMemory, ReadHoldsItsArraysAndBlockBeyondTheDecodersWork)
{
    if (!test_support::AllocationProbe::Available())
        GTEST_SKIP() << "allocations cannot be watched in this build";
    memory_case const &c = GetParam();
    test_shape const s = sphere(c.rings, c.segments);

    Msg_Toolkit writer;
    writer.SetNumVertexBits(c.vertex_bits);
    writer.SetNumNormalBits(30); // 8 and 10 bits are the table codes, never in the block
    TK_Shell written;
    ASSERT_EQ(written.set_points(s.point_count()), 0);
    std::memcpy(written.GetPoints(), s.points.data(), s.points.size() * sizeof(float));
    ASSERT_EQ(written.set_faces(static_cast<int>(s.faces.size())), 0);
    std::memcpy(written.GetFaceList(), s.faces.data(), s.faces.size() * sizeof(int));
    if (c.normals) {
        // The sphere's points are their own unit normals.
        ASSERT_EQ(written.set_vertex_normals(), 0);
        std::memcpy(written.GetVertexNormals(), s.points.data(), s.points.size() * sizeof(float));
        written.SetVertexNormalCount(s.point_count());
    }
    written.SetOptions(TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity);
    Bytes const record = write_record(writer, written);
    unsigned char const *block = nullptr;
    int block_length = 0;
    ASSERT_TRUE(block_of(record, block, block_length)) << "the shell was not connectivity-compressed";
    shell_block_header header;
    ASSERT_EQ(shell_block_read_header(block, block_length, TK_Polyhedron::Max_Points, &header), 1);
    ASSERT_EQ(header.normals_length != 0, c.normals);

    // The decoder's own working memory on this block, into arrays made
    // before the watch: on its second call, since a decoder that keeps its
    // working memory between calls takes it anew only on the first.
    size_t decoder_work = 0;
    for (int call = 0; call < 2; ++call) {
        std::vector<float> points(3 * static_cast<size_t>(header.point_count));
        std::vector<float> normals(c.normals ? points.size() : 0);
        std::vector<int> faces(4 * static_cast<size_t>(header.operation_count));
        int point_count = 0, face_length = static_cast<int>(faces.size());
        bool strips = false;
        test_support::AllocationProbe probe;
        ASSERT_EQ(decompress_shell_connectivity(block, block_length, &point_count, points.data(),
                                                c.normals ? normals.data() : nullptr, &strips, &face_length,
                                                faces.data(), nullptr),
                  1);
        decoder_work = probe.PeakGrowth();
    }

    Msg_Toolkit reader;
    set_file_version(reader, TK_File_Format_Version);
    TK_Shell shell;
    Bytes const body = body_of(record);
    size_t record_peak = 0;
    {
        test_support::AllocationProbe probe;
        ASSERT_EQ(read_record(reader, shell, body, c.block), TK_Normal);
        record_peak = probe.PeakGrowth();
    }
    ASSERT_EQ(shell.GetPointCount(), header.point_count);
    size_t arrays = 12 * static_cast<size_t>(shell.GetPointCount()) +
                    4 * static_cast<size_t>(shell.GetFaceListLength());
    if (c.normals) {
        ASSERT_NE(shell.GetVertexNormals(), nullptr);
        arrays += 12 * static_cast<size_t>(shell.GetPointCount()) + 4 * static_cast<size_t>(shell.GetPointCount());
    }
    EXPECT_LE(static_cast<double>(record_peak), static_cast<double>(decoder_work) + 1.5 * static_cast<double>(arrays))
        << "the read held " << record_peak << " bytes at its peak; the decoder's work takes " << decoder_work
        << ", the arrays produced " << arrays << " and the block " << block_length;
}

/* ---- long fields move block by block ---------------------------------- */

/* Writes the shell as one record through output blocks of block bytes;
 * most_held receives the most bytes the toolkit held back for a later
 * block at any point. */
Bytes write_watching(Test_Toolkit &tk, TK_Shell &shell, int block, int &most_held)
{
    std::vector<char> out, buffer(static_cast<size_t>(block));
    most_held = 0;
    tk.PrepareBuffer(buffer.data(), block);
    auto hand_on = [&] {
        do {
            most_held = std::max(most_held, tk.accumulator().held());
            out.insert(out.end(), buffer.begin(), buffer.begin() + tk.CurrentBufferLength());
        } while (tk.PrepareBuffer(buffer.data(), block) == TK_Pending);
    };
    TK_Status status;
    while ((status = shell.Write(tk)) == TK_Pending)
        hand_on();
    EXPECT_EQ(status, TK_Normal);
    most_held = std::max(most_held, tk.accumulator().held());
    hand_on();
    out.insert(out.end(), buffer.begin(), buffer.begin() + tk.CurrentBufferLength());
    return Bytes(out.begin(), out.end());
}

/* Reads body in input blocks of block bytes; most_held receives the most
 * bytes the toolkit kept between blocks. */
TK_Status read_watching(Test_Toolkit &tk, TK_Shell &shell, Bytes const &body, int block, int &most_held)
{
    most_held = 0;
    TK_Status status = TK_Pending;
    for (size_t at = 0; at < body.size() && status == TK_Pending; at += static_cast<size_t>(block)) {
        size_t n = std::min(body.size() - at, static_cast<size_t>(block));
        tk.accumulator().set_data(reinterpret_cast<char *>(const_cast<unsigned char *>(body.data())) + at,
                                  static_cast<int>(n));
        status = shell.Read(tk);
        if (status == TK_Pending) {
            tk.accumulator().save();
            most_held = std::max(most_held, tk.accumulator().held());
        }
    }
    return status;
}

struct layout_case {
    char const *name;
    unsigned char options;
    int scheme; // the byte after the level: the scheme (5 or 1), or 4's point count
};

layout_case const kLayouts[] = {
    {"connectivity block", TK_Polyhedron::Option_Compressed_Points | TK_Polyhedron::Option_Connectivity,
     TK_Shell::Scheme_Connectivity},
    {"connectivity block and float points", TK_Polyhedron::Option_Connectivity, TK_Shell::Scheme_Connectivity},
    {"compressed points and plain faces", TK_Polyhedron::Option_Compressed_Points,
     TK_Shell::Scheme_Compressed_Points},
    {"plain points and faces", 0, -1},
};

class ShellRecordPieces : public ::testing::TestWithParam<layout_case> {};

// The largest piece a long field is written in.
constexpr int kLargestPiece = 1 << 16;

TEST_P(ShellRecordPieces, LongFieldsMoveBlockByBlock)
{
    layout_case const &c = GetParam();
    // 72-bit points: a connectivity block and a point block of some
    // hundreds of KB, as long as the float points and the face list.
    test_shape const s = sphere(100, 120);
    auto fill = [&](TK_Shell &shell) {
        ASSERT_EQ(shell.set_points(s.point_count()), 0);
        std::memcpy(shell.GetPoints(), s.points.data(), s.points.size() * sizeof(float));
        ASSERT_EQ(shell.set_faces(static_cast<int>(s.faces.size())), 0);
        std::memcpy(shell.GetFaceList(), s.faces.data(), s.faces.size() * sizeof(int));
        shell.SetOptions(c.options);
    };
    Msg_Toolkit writer;
    writer.SetNumVertexBits(72);
    TK_Shell shell;
    fill(shell);
    int most_held = 0;
    Bytes const record = write_watching(writer, shell, 4096, most_held);
    ASSERT_GT(record.size(), 2u * kLargestPiece);
    if (c.scheme > 0)
        EXPECT_EQ(record[3], c.scheme);
    EXPECT_LE(most_held, kLargestPiece) << "a long field waited whole in the held buffer";

    // The same bytes as a write into one block that takes the record whole.
    Msg_Toolkit whole_writer;
    whole_writer.SetNumVertexBits(72);
    TK_Shell again;
    fill(again);
    int unused = 0;
    EXPECT_EQ(write_watching(whole_writer, again, 8 << 20, unused), record);

    // Read in small blocks, every long field is taken as it arrives: only a
    // short field cut by a block's end is kept for the next block.
    Msg_Toolkit reader;
    set_file_version(reader, TK_File_Format_Version);
    TK_Shell read;
    ASSERT_EQ(read_watching(reader, read, body_of(record), 4096, most_held), TK_Normal);
    EXPECT_LE(most_held, 32) << "a long field gathered in the held buffer";
    Msg_Toolkit whole_reader;
    set_file_version(whole_reader, TK_File_Format_Version);
    TK_Shell whole;
    ASSERT_EQ(read_record(whole_reader, whole, body_of(record)), TK_Normal);
    ASSERT_EQ(read.GetPointCount(), whole.GetPointCount());
    ASSERT_EQ(read.GetFaceListLength(), whole.GetFaceListLength());
    EXPECT_EQ(std::memcmp(read.GetPoints(), whole.GetPoints(), 12 * static_cast<size_t>(read.GetPointCount())), 0);
    EXPECT_EQ(std::memcmp(read.GetFaceList(), whole.GetFaceList(), 4 * static_cast<size_t>(read.GetFaceListLength())),
              0);
}

std::string case_name(char const *text)
{
    std::string name = text;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShellRecordPieces, ::testing::ValuesIn(kLayouts),
                         [](::testing::TestParamInfo<layout_case> const &info) { return case_name(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, ShellRecordMemory, ::testing::ValuesIn(kCases),
                         [](::testing::TestParamInfo<memory_case> const &info) { return case_name(info.param.name); });

} // namespace
