// The bytes the writer produces are the format: a change of buffering or of
// the compressor driving must not move one byte. Each case writes fixed
// content through output blocks of several sizes; every size must give the
// same bytes, and their hash is pinned to the value the writer gave before
// its buffering was reworked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// FNV-1a over the bytes in order, so a moved byte changes the hash as well as a changed one. The
// product wraps modulo 2 to the 64th, which unsigned arithmetic defines.
uint64_t fnv1a(std::vector<char> const &bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xFF would widen to all ones and alter the upper
        // bits too. The cast keeps the hash the same on every platform.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// A stream of mixed records: nested segments with keys, tags, bounding
// records, includes, long and short comments, pauses and a dictionary.
std::vector<char> mixed_stream(int flags, int block)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(flags);
    Tsf_Writer w(tk, block);
    EXPECT_EQ(w.header(), TK_Normal);
    // Decides both the 'Z' here and the matching 'z' after the records; the two must stay paired.
    bool compress = (flags & TK_Disable_Compression) == 0;
    if (compress) {
        EXPECT_EQ(w.opcode('Z'), TK_Normal);
    }
    // A fixed seed and an explicit 32-bit generator, so the content is identical in each run and
    // on each platform. Changing the seed, the constants or the number of draws changes the pinned
    // hashes.
    uint32_t state = 77;
    TK_Close_Segment close;
    for (int i = 0; i < 300; ++i) {
        // The first step gives 77 * 1664525 + 1013904223 = 1142072648, so the first segment is
        // "part 2648", its lower x bound is 80 and its comment is 248 letters long. Later steps
        // wrap at 32 bits.
        state = state * 1664525u + 1013904223u;
        TK_Open_Segment open;
        open.SetSegment(("part " + std::to_string(state % 5000)).c_str());
        EXPECT_EQ(w.record(open, 1000 + i), TK_Normal);
        TK_Renumber key('K', static_cast<ID_Key>(state >> 4));
        EXPECT_EQ(w.record(key), TK_Normal);
        float lo[3] = {static_cast<float>(state % 91), -1.5f, 0.25f};
        float hi[3] = {200.0f, static_cast<float>(state % 13), 9.0f};
        TK_Bounding box('b', lo, hi);
        EXPECT_EQ(w.record(box), TK_Normal);
        if (i % 7 == 0) {
            // The length runs from 0 to 699, so both empty and long comments occur. The letter
            // changes with i, and stays within a to z.
            std::string text(static_cast<size_t>(state % 700), 'a' + static_cast<char>(i % 26));
            TK_Comment note(text.c_str());
            EXPECT_EQ(w.record(note), TK_Normal);
        }
        if (i % 11 == 0) {
            TK_Referenced_Segment include('<');
            include.SetSegment(("/library/item " + std::to_string(i)).c_str());
            EXPECT_EQ(w.record(include, 5000 + i), TK_Normal);
        }
        // Closes the segment opened at the top of this round, so the nesting is back to zero after
        // each one.
        EXPECT_EQ(w.record(close), TK_Normal);
    }
    if (compress) {
        EXPECT_EQ(w.opcode('z'), TK_Normal);
    }
    // The tail has a fixed order: the compressed run is ended first, then comes opcode 0x01, then
    // the dictionary if asked for, and the terminating 0x00 last.
    EXPECT_EQ(w.opcode(0x01), TK_Normal);
    if ((flags & TK_Generate_Dictionary) != 0) {
        EXPECT_EQ(w.dictionary(), TK_Normal);
    }
    EXPECT_EQ(w.opcode(0x00), TK_Normal);
    return w.finish();
}

// A stream of comments only, long and short.
std::vector<char> comment_stream(int flags, int block)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(flags);
    Tsf_Writer w(tk, block);
    EXPECT_EQ(w.header(), TK_Normal);
    bool compress = (flags & TK_Disable_Compression) == 0;
    if (compress) {
        EXPECT_EQ(w.opcode('Z'), TK_Normal);
    }
    uint32_t state = 5;
    for (int i = 0; i < 200; ++i) {
        state = state * 1664525u + 1013904223u;
        std::string text;
        // The text has its own generator, seeded from the outer state, so its length does not
        // disturb the outer sequence. The first state is 1022226848, which gives 848 characters; a
        // state divisible by 3000 gives an empty comment.
        for (uint32_t n = state % 3000, s = state; n > 0; --n) {
            s = s * 69069u + 1u;
            // The remainder is 0 to 89, so the characters run from the space to 'y'. No line break
            // can occur, which matters because a line break ends a comment in the stream.
            text += static_cast<char>(' ' + (s >> 24) % 90);
        }
        TK_Comment note(text.c_str());
        EXPECT_EQ(w.record(note), TK_Normal);
    }
    if (compress) {
        EXPECT_EQ(w.opcode('z'), TK_Normal);
    }
    EXPECT_EQ(w.opcode(0x00), TK_Normal);
    return w.finish();
}

// One pinned stream: the function that makes it from flags and a block size, the flags to use, and
// the hash and byte count expected.
struct Pin {
    char const *name;
    std::vector<char> (*make)(int, int);
    int flags;
    uint64_t hash;
    size_t size;
};

} // namespace

TEST(FormatPin, WrittenBytesAreTheSameWhateverTheBlockSize)
{
    // A new hash here means the format has changed, and streams already written no longer match
    // what the writer produces.
    Pin const pins[] = {
        {"mixed plain", mixed_stream, TK_Disable_Compression, 0x0d6dee7ea221cc3eull, 27726},
        {"mixed compressed", mixed_stream, 0, 0x885d12915b4a8a68ull, 3954},
        {"mixed compressed, tags and dictionary", mixed_stream,
         TK_Force_Tags | TK_Generate_Dictionary, 0x03ab2f7c521a4abbull, 4042},
        {"comments plain", comment_stream, TK_Disable_Compression, 0x14eabd41002d38afull, 300713},
        {"comments compressed", comment_stream, 0, 0x06f5ae02f6422f8bull, 246873},
    };
    for (Pin const &pin : pins) {
        // The other block sizes are compared with this stream byte for byte, so the hash needs
        // checking only once for each pin.
        std::vector<char> reference = pin.make(pin.flags, 32768);
        // A block of 1 forces a new block after each byte, so records are interrupted at all their
        // inner positions. The sizes 2 and 7 move the breaks, and the larger ones let several
        // records share a block.
        for (int block : {1, 2, 7, 64, 1000, 4096}) {
            std::vector<char> bytes = pin.make(pin.flags, block);
            EXPECT_EQ(bytes, reference) << pin.name << ", block " << block;
        }
        EXPECT_EQ(fnv1a(reference), pin.hash) << pin.name;
        // Checked beside the hash to tell a changed length from changed content of the same
        // length.
        EXPECT_EQ(reference.size(), pin.size) << pin.name;
    }
}

namespace {

// A comment handler that keeps every comment it reads.
class Recording_Comment : public TK_Comment {
public:
    // Keeps a reference, not a copy, so the vector must outlive the handler. In the test below it
    // is declared before the toolkit and therefore destroyed after it.
    explicit Recording_Comment(std::vector<std::string> &out) : m_out(out) {}
    TK_Status Execute(BStreamFileToolkit &tk) override
    {
        m_out.push_back(GetComment());
        // The base class must still run, since the first comment is the header and its version
        // check is done there.
        return TK_Comment::Execute(tk);
    }

private:
    std::vector<std::string> &m_out;
};

} // namespace

TEST(FormatPin, CommentsReadBackWhateverTheBlocksAndMode)
{
    // The texts the comment stream holds, made here from the same
    // generator, after the header comment.
    std::vector<std::string> expected;
    // Seed, constants and order of draws must stay the same as in comment_stream, or the expected
    // texts drift away from the stream.
    uint32_t state = 5;
    for (int i = 0; i < 200; ++i) {
        state = state * 1664525u + 1013904223u;
        std::string text;
        for (uint32_t n = state % 3000, s = state; n > 0; --n) {
            s = s * 69069u + 1u;
            text += static_cast<char>(' ' + (s >> 24) % 90);
        }
        expected.push_back(text);
    }
    for (int flags : {0, int(TK_Disable_Compression)}) {
        std::vector<char> stream = comment_stream(flags, 32768);
        // Each stream is read in both modes and with blocks from one byte up to 70000, so a
        // comment may be split over many calls or share one call with others.
        for (TK_Status mode : {TK_Normal, TK_Single}) {
            for (size_t block : {size_t(1), size_t(3), size_t(1000), size_t(70000)}) {
                std::vector<std::string> read;
                Test_Toolkit tk;
                tk.SetOpcodeHandler(';', new Recording_Comment(read));
                TK_Status status = TK_Pending;
                size_t at = 0;
                // The guard allows about four million calls, far more than the 300713 bytes of the
                // longer stream need one at a time. It turns a parser that stops advancing into a
                // failed check instead of an endless loop.
                for (int guard = 0; guard < 1 << 22 && at < stream.size(); ++guard) {
                    size_t n = std::min(block, stream.size() - at);
                    status = tk.ParseBuffer(stream.data() + at, static_cast<int>(n), mode);
                    if (status != TK_Pending && status != TK_Complete)
                        break;
                    // A call may return before it has used its whole block, so only the consumed
                    // part is skipped and the rest is offered again. With 1000 bytes given and 400
                    // unused, the position moves on by 600.
                    at += n - static_cast<size_t>(tk.Unused());
                }
                std::string where = std::to_string(flags) + " " + std::to_string(mode) + " " +
                                    std::to_string(block);
                EXPECT_EQ(status, TK_Complete) << where;
                // One more than expected, for the header comment. This is an ASSERT because the
                // loop below indexes read by the expected count.
                ASSERT_EQ(read.size(), expected.size() + 1) << where;
                // The first semicolon of the stream is the opcode and is not part of the text; the
                // second one is, so the text starts with it.
                EXPECT_EQ(read[0].substr(0, 8), "; TSF V1");
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(read[i + 1], expected[i]) << where << " #" << i;
            }
        }
    }
}
