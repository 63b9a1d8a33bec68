// The data accumulator: fields cut by block ends, held output, and
// compressed runs written and read with blocks of any size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/data_accumulator.h"

namespace {

// Compressible but not trivial: words from a small vocabulary picked by an
// LCG, so deflate works on real matches.
std::vector<char> sample_run(size_t size)
{
    // The last entry ends in a zero byte that strlen would not count, so index 7 takes its length
    // of 3 by hand and the run contains real zeros.
    static char const *const words[] = {"shell ", "segment ", "colour ", "0.5 ", "tag ",
                                        "\x01\x02", "include ", "\xff\xfe\x00"};
    std::vector<char> out;
    uint32_t state = 12345;
    while (out.size() < size) {
        // The fixed seed makes each call with the same size answer the same bytes. The word index
        // comes from bits 16 to 18 and the byte after the word from the top eight, so repeated
        // words are broken up by varying bytes.
        state = state * 1103515245u + 12345u;
        char const *w = words[(state >> 16) % 8];
        size_t n = (state >> 16) % 8 == 7 ? 3 : std::strlen(w);
        out.insert(out.end(), w, w + n);
        out.push_back(static_cast<char>(state >> 24));
    }
    // The loop stops after a whole word and its extra byte, which may overshoot, so the tail is
    // cut to the exact size.
    out.resize(size);
    return out;
}

// Writes data as fields of 1..13 bytes through a compressed run with output
// blocks of block_size bytes; answers the whole output.
std::vector<char> compress_through(std::vector<char> const &data, int block_size)
{
    Internal_Data_Accumulator acc;
    std::vector<char> block(static_cast<size_t>(block_size));
    std::vector<char> out;
    // Empties the current block into out and offers it again. The copy has to come before
    // set_data, because the same memory is reused for the next output. While consume answers
    // pending, the held bytes have filled the whole block, so all of it is copied; after the last
    // consume the block may be partly filled and is collected by the next call or at the end.
    auto next_block = [&] {
        out.insert(out.end(), block.begin(), block.begin() + (acc.block_size() - acc.unused()));
        acc.set_data(block.data(), block_size);
        while (acc.consume() == TK_Pending) {
            out.insert(out.end(), block.begin(), block.end());
            acc.set_data(block.data(), block_size);
        }
    };
    acc.set_data(block.data(), block_size);
    EXPECT_EQ(acc.start_compression(), TK_Normal);
    size_t at = 0;
    int field = 1;
    while (at < data.size()) {
        int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(field), data.size() - at));
        TK_Status s;
        // A pending write has taken none of the field, so the same bytes are offered again after
        // the block is changed. Moving on instead would drop the field.
        while ((s = acc.write(data.data() + at, n)) == TK_Pending)
            next_block();
        EXPECT_EQ(s, TK_Normal);
        at += static_cast<size_t>(n);
        // Runs 1, 2, up to 13 and then back to 1, so field ends keep shifting against block ends.
        field = field % 13 + 1;
    }
    TK_Status s;
    // Finishing may need more room than the block has left, so the stop is repeated with fresh
    // blocks until it answers normal.
    while ((s = acc.stop_compression(true)) == TK_Pending)
        next_block();
    EXPECT_EQ(s, TK_Normal);
    EXPECT_FALSE(acc.compressing());
    // The last block is rarely full; block_size less unused is the part really written.
    out.insert(out.end(), block.begin(), block.begin() + (acc.block_size() - acc.unused()));
    return out;
}

// Reads the run back as fields of 1..13 bytes, feeding input_block bytes at
// a time and saving the tail whenever a field does not fit.
std::vector<char> decompress_through(std::vector<char> const &run, size_t expected,
                                     int input_block)
{
    Internal_Data_Accumulator acc;
    std::vector<char> out;
    size_t fed = 0;
    // Hands over the next slice of the run, shorter at the end, and answers false once nothing is
    // left. The cast is needed because set_data takes a writable pointer: the same call also
    // supplies output blocks.
    auto feed = [&] {
        if (fed >= run.size())
            return false;
        int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(input_block), run.size() - fed));
        acc.set_data(const_cast<char *>(run.data()) + fed, n);
        fed += static_cast<size_t>(n);
        return true;
    };
    feed();
    EXPECT_EQ(acc.start_decompression(), TK_Normal);
    int field = 1;
    // Large enough for the longest field, 13 bytes.
    char buffer[16];
    while (out.size() < expected) {
        int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(field), expected - out.size()));
        TK_Status s;
        // A read that cannot be completed is repeated whole. The save must come before feed, since
        // set_data replaces the block and its unread tail would be lost.
        while ((s = acc.read(buffer, n)) == TK_Pending) {
            acc.save();
            if (!feed()) {
                // The ASSERT macros return without a value and cannot be used in a function that
                // answers a vector, so the failure is recorded and the partial output returned.
                ADD_FAILURE() << "run ended early at " << out.size();
                return out;
            }
        }
        if (s != TK_Normal) {
            ADD_FAILURE() << "read failed at " << out.size();
            return out;
        }
        out.insert(out.end(), buffer, buffer + n);
        field = field % 13 + 1;
    }
    return out;
}

} // namespace

TEST(Accumulator, FieldCutByBlockEndResumesWhole)
{
    Internal_Data_Accumulator acc;
    char first[3] = {1, 2, 3};
    char second[1] = {4};
    char out[4] = {};
    acc.set_data(first, 3);
    EXPECT_EQ(acc.read(out, 4), TK_Pending);
    acc.save();
    // Saving takes the three unread bytes out of the block, so one more byte completes the field
    // of four.
    EXPECT_EQ(acc.unused(), 0);
    acc.set_data(second, 1);
    ASSERT_EQ(acc.read(out, 4), TK_Normal);
    EXPECT_EQ(std::string(out, 4), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(acc.unused(), 0);
}

TEST(Accumulator, OverflowingWriteIsHeldForTheNextBlock)
{
    Internal_Data_Accumulator acc;
    char block[4];
    acc.set_data(block, 4);
    char const data[] = "0123456789";
    EXPECT_EQ(acc.write(data, 10), TK_Normal);
    EXPECT_EQ(acc.unused(), 0);
    // Four of the ten bytes fit in the block; the other six are held, and the write still counts
    // as done.
    EXPECT_EQ(acc.held(), 6);
    EXPECT_EQ(std::string(block, 4), "0123");
    EXPECT_EQ(acc.write("x", 1), TK_Pending);
    EXPECT_EQ(acc.held(), 6) << "a refused write takes nothing";

    char next[8] = {};
    acc.set_data(next, 8);
    EXPECT_EQ(acc.consume(), TK_Normal);
    EXPECT_EQ(std::string(next, 6), "456789");
    EXPECT_EQ(acc.write("x", 1), TK_Normal);
    EXPECT_EQ(next[6], 'x');
    // Ten bytes from the first write and one from the last: held bytes are counted once, not again
    // when consume delivers them.
    EXPECT_EQ(acc.generated(), 11);
}

TEST(Accumulator, HeldOutputLongerThanABlockTakesSeveralBlocks)
{
    Internal_Data_Accumulator acc;
    char block[2];
    acc.set_data(block, 2);
    ASSERT_EQ(acc.write("abcdefg", 7), TK_Normal);
    std::string out(block, 2);
    // Seven bytes in blocks of two: "ab" is written at once, "cd" leaves three held and "ef"
    // leaves one, so both answers are pending. The third consume delivers "g" and answers normal.
    for (int i = 0; i < 2; ++i) {
        acc.set_data(block, 2);
        EXPECT_EQ(acc.consume(), TK_Pending);
        out.append(block, 2);
    }
    acc.set_data(block, 2);
    EXPECT_EQ(acc.consume(), TK_Normal);
    out.append(block, 1);
    EXPECT_EQ(out, "abcdefg");
}

TEST(Accumulator, LookatPeeksWithoutConsuming)
{
    Internal_Data_Accumulator acc;
    char data[2] = {'q', 'r'};
    char c = 0;
    acc.set_data(data, 2);
    ASSERT_EQ(acc.lookat(c), TK_Normal);
    EXPECT_EQ(c, 'q');
    ASSERT_EQ(acc.read(&c, 1), TK_Normal);
    EXPECT_EQ(c, 'q');
    // A block of length zero stands for exhausted input, where even a peek has to wait.
    acc.set_data(data, 0);
    EXPECT_EQ(acc.lookat(c), TK_Pending);
}

// Block sizes in bytes for writing and for reading. A size of 1 puts a block end after every byte
// of the run.
struct RunCase {
    int output_block;
    int input_block;
};

class CompressedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(CompressedRun, ReadsBackIdentically)
{
    std::vector<char> data = sample_run(100 * 1024);
    std::vector<char> run = compress_through(data, GetParam().output_block);
    ASSERT_GT(run.size(), 2u);
    EXPECT_LT(run.size(), data.size()) << "the run should actually compress";
    EXPECT_EQ(static_cast<unsigned char>(run[0]), 0x78) << "zlib header";
    std::vector<char> back = decompress_through(run, data.size(), GetParam().input_block);
    EXPECT_TRUE(back == data);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, CompressedRun,
                         ::testing::Values(RunCase{1, 1}, RunCase{32768, 1}, RunCase{7, 4096},
                                           RunCase{32768, 32768}));

// Plain tests may share the suite name, because the parameterized ones are registered as
// BlockSizes/CompressedRun. They do not use the fixture, so GetParam is not available here.
TEST(CompressedRun, SameBytesWhateverTheOutputBlockSize)
{
    std::vector<char> data = sample_run(20000);
    EXPECT_TRUE(compress_through(data, 1) == compress_through(data, 32768));
}

TEST(CompressedRun, StateErrors)
{
    Internal_Data_Accumulator acc;
    char block[64];
    acc.set_data(block, 64);
    EXPECT_EQ(acc.stop_compression(true), TK_Error) << "not compressing";
    EXPECT_EQ(acc.stop_compression(false), TK_Error);
    ASSERT_EQ(acc.start_compression(), TK_Normal);
    EXPECT_EQ(acc.start_compression(), TK_Error) << "starting twice";
    EXPECT_EQ(acc.start_decompression(), TK_Error) << "while compressing";
    EXPECT_EQ(acc.stop_compression(false), TK_Normal);

    // Starting succeeds here because stopping with false also ended the compression.
    ASSERT_EQ(acc.start_decompression(), TK_Normal);
    EXPECT_EQ(acc.stop_decompression(true), TK_Normal);
    EXPECT_EQ(acc.stop_decompression(true), TK_Normal) << "stopping twice is harmless";
    EXPECT_FALSE(acc.decompressing());
}

TEST(CompressedRun, StopOnAFullBlockWritesNothing)
{
    Internal_Data_Accumulator acc;
    char block[4];
    acc.set_data(block, 4);
    ASSERT_EQ(acc.start_compression(), TK_Normal);
    ASSERT_EQ(acc.write("abcdefgh", 8), TK_Normal);
    // deflate keeps the input to itself; fill the block by hand.
    acc.set_data(block, 0);
    int before = acc.generated();
    EXPECT_EQ(acc.stop_compression(true), TK_Pending);
    EXPECT_EQ(acc.generated(), before);
    // The run stays open after a pending stop, so the caller can supply a block and stop again.
    EXPECT_TRUE(acc.compressing());
}

TEST(CompressedRun, DamagedRunIsAnError)
{
    std::vector<char> run = compress_through(sample_run(4000), 32768);
    run[run.size() / 2] ^= 0x55;
    run[run.size() / 2 + 1] ^= 0x3C;
    // Byte 2 follows the two-byte zlib header and opens the first deflate block. Its low three
    // bits are all set, which gives block type 3, a reserved value that inflate rejects.
    run[2] = static_cast<char>(0xFF); // an invalid block type early on
    Internal_Data_Accumulator acc;
    acc.set_data(run.data(), static_cast<int>(run.size()));
    ASSERT_EQ(acc.start_decompression(), TK_Normal);
    char out[4000];
    EXPECT_EQ(acc.read(out, 4000), TK_Error);

    Internal_Data_Accumulator garbage;
    char bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78};
    garbage.set_data(bytes, 8);
    // Starting does not look at the input; the bad header shows up at the first read.
    ASSERT_EQ(garbage.start_decompression(), TK_Normal);
    EXPECT_EQ(garbage.read(out, 4), TK_Error) << "not a zlib header";
}

TEST(CompressedRun, PlainBytesFollowTheEndOfTheRun)
{
    // The compressed stream ends by itself; what follows is read plain.
    std::vector<char> data = sample_run(300);
    std::vector<char> stream = compress_through(data, 32768);
    stream.push_back('P');
    stream.push_back('Q');
    Internal_Data_Accumulator acc;
    acc.set_data(stream.data(), static_cast<int>(stream.size()));
    ASSERT_EQ(acc.start_decompression(), TK_Normal);
    std::vector<char> out(300);
    ASSERT_EQ(acc.read(out.data(), 300), TK_Normal);
    EXPECT_TRUE(out == data);
    char tail[2];
    // This read crosses the end of the run, including the checksum after the compressed data, and
    // decompression ends without a call to stop_decompression.
    ASSERT_EQ(acc.read(tail, 2), TK_Normal);
    EXPECT_EQ(std::string(tail, 2), "PQ");
    EXPECT_FALSE(acc.decompressing());
}

TEST(Accumulator, RestartForgetsHeldBytesAndStopsARun)
{
    Internal_Data_Accumulator acc;
    char block[2];
    acc.set_data(block, 2);
    ASSERT_EQ(acc.start_compression(), TK_Normal);
    acc.restart();
    EXPECT_FALSE(acc.compressing());
    EXPECT_EQ(acc.generated(), 0);
    // The restart drops the block as well, so set_data has to be called again before writing.
    EXPECT_EQ(acc.unused(), 0);
    acc.set_data(block, 2);
    ASSERT_EQ(acc.write("abcd", 4), TK_Normal);
    acc.restart();
    // Two of the four bytes were held at this point and are discarded.
    EXPECT_EQ(acc.held(), 0);
    EXPECT_EQ(acc.start_compression(), TK_Normal) << "idle again after restart";
}
