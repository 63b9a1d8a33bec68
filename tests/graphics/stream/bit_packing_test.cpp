// Bit packing and float quantisation: the word bit stream's layout, packed
// sizes, exact box ends, selection, clamping of values outside the box and
// the checks a reader makes before it unpacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/graphics/stream/geometry_test_support.h"

namespace {

// The size comes from the stream and covers whole words: after twelve bits are put it is four
// bytes, with the unused low bits included.
std::vector<unsigned char> stream_bytes(word_bit_stream const &s)
{
    return std::vector<unsigned char>(s.words, s.words + word_bit_stream_bytes(s));
}

// Packs values and answers the packed bytes (the buffer freed).
std::vector<unsigned char> pack(BStreamFileToolkit &tk, int count, int dim, float const *values,
                                int bits, float const *box, float *box_out = nullptr,
                                unsigned int const *flags = nullptr, unsigned int mask = 0,
                                int *capacity_out = nullptr)
{
    // A null buffer with capacity 0 makes the packer allocate. The array then belongs to this
    // function, which copies the used part and frees it, so callers have nothing to release.
    unsigned char *buffer = nullptr;
    int capacity = 0;
    // Starts at -1 and is clamped below, so a call that leaves it unset gives an empty result and
    // not a wild range.
    int written = -1;
    EXPECT_EQ(quantize_and_pack_floats(box, tk, count, dim, values, flags, mask, bits, box_out,
                                       &capacity, &written, &buffer),
              TK_Normal);
    std::vector<unsigned char> out(buffer, buffer + (written > 0 ? written : 0));
    if (capacity_out != nullptr)
        *capacity_out = capacity;
    delete[] buffer;
    return out;
}

// The n-bit fields of packed bytes, read independently of the stream:
// big-endian bit order within little-endian 32-bit words.
std::vector<uint32_t> fields(std::vector<unsigned char> const &bytes, int n, int count)
{
    // Reads without a bounds check, so bytes must hold whole words for all count fields. With n =
    // 12, field 2 starts at bit 24: eight of its bits end word 0 and four open word 1.
    std::vector<uint32_t> out;
    for (int f = 0; f < count; ++f) {
        uint32_t v = 0;
        for (int b = 0; b < n; ++b) {
            int bit = f * n + b;
            int word = bit / 32, in_word = bit % 32;
            uint32_t w = 0;
            // Builds the word by shifts and not by a copy, so the result is the same on a machine
            // of either byte order.
            for (int k = 0; k < 4; ++k)
                w |= static_cast<uint32_t>(bytes[static_cast<size_t>(4 * word + k)]) << (8 * k);
            v = v << 1 | ((w >> (31 - in_word)) & 1u);
        }
        out.push_back(v);
    }
    return out;
}

} // namespace

TEST(WordBitStream, FieldsFillWordsFromTheTopAndAreStoredLittleEndian)
{
    unsigned char buffer[16];
    // The fill shows that old buffer content does not shine through: the two low bytes are
    // expected to be 0x00, not 0xEE.
    std::memset(buffer, 0xEE, sizeof buffer);
    word_bit_stream s;
    word_bit_stream_attach(s, buffer, sizeof buffer);
    word_bit_stream_put(s, 1, 1);
    word_bit_stream_put(s, 0, 1);
    word_bit_stream_put(s, 0x3FF, 10);
    // The bits 1, 0 and ten ones are 0xBFF at the top of the word, which makes 0xBFF00000, stored
    // with its lowest byte first.
    EXPECT_EQ(stream_bytes(s), (std::vector<unsigned char>{0x00, 0x00, 0xF0, 0xBF}));
    EXPECT_EQ(word_bit_stream_get(s, 1), 1u);
    EXPECT_EQ(word_bit_stream_get(s, 1), 0u);
    EXPECT_EQ(word_bit_stream_get(s, 10), 0x3FFu);
    EXPECT_EQ(s.ok, 1);
}

TEST(WordBitStream, AFieldEndingAtBit32LeavesTheNextAtTheTopOfTheNextWord)
{
    unsigned char buffer[12] = {};
    word_bit_stream s;
    word_bit_stream_attach(s, buffer, sizeof buffer);
    word_bit_stream_put(s, 0x5555, 15);
    word_bit_stream_put(s, 0x1ABCD, 17);
    // After 15 + 17 bits the position rests at the end of word 0 and does not yet move on. The
    // size is therefore four bytes and grows to eight with the next field.
    EXPECT_EQ(s.write_word, 0);
    EXPECT_EQ(s.write_bits, 32);
    EXPECT_EQ(word_bit_stream_bytes(s), 4);
    word_bit_stream_put(s, 1, 1);
    EXPECT_EQ(word_bit_stream_bytes(s), 8);
    EXPECT_EQ(buffer[7], 0x80) << "top bit of the second word (its fourth byte)";
    EXPECT_EQ(buffer[4] | buffer[5] | buffer[6], 0);
    // Crossing a word boundary in the middle of a field.
    word_bit_stream_put(s, 0x7FFFFFFF, 31);
    // The 1-bit and 31-bit fields fill the second word exactly, so these six bits open the third
    // and last word of the buffer.
    word_bit_stream_put(s, 0x2A, 6);
    EXPECT_EQ(word_bit_stream_get(s, 15), 0x5555u);
    EXPECT_EQ(word_bit_stream_get(s, 17), 0x1ABCDu);
    EXPECT_EQ(word_bit_stream_get(s, 1), 1u);
    EXPECT_EQ(word_bit_stream_get(s, 31), 0x7FFFFFFFu);
    EXPECT_EQ(word_bit_stream_get(s, 6), 0x2Au);
    EXPECT_EQ(s.ok, 1);
}

TEST(WordBitStream, ReadingPastTheWordsAnswersZeroAndClearsOk)
{
    unsigned char buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    word_bit_stream s;
    word_bit_stream_attach(s, buffer, 4);
    buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0xFF; // attach cleared it
    EXPECT_EQ(word_bit_stream_get(s, 30), 0x3FFFFFFFu);
    // Two bits are left and four are asked for. The answer is zero, not the two remaining ones,
    // and ok tells the caller that it is no real value.
    EXPECT_EQ(word_bit_stream_get(s, 4), 0u);
    EXPECT_EQ(s.ok, 0);
}

TEST(WordBitStream, AForeignBufferThatOverflowsRestartsAndClearsOk)
{
    unsigned char buffer[8] = {};
    word_bit_stream s;
    word_bit_stream_attach(s, buffer, 8);
    // Three fields of 30 bits need 90 bits, while the buffer holds 64. The stream cannot enlarge
    // an array it does not own, so the write position must stay below word 2.
    for (int i = 0; i < 3; ++i)
        word_bit_stream_put(s, 0x155, 30);
    EXPECT_EQ(s.ok, 0);
    EXPECT_LT(s.write_word, 2);
}

TEST(Quantize, PackedSizeIsWholeWordsOfAllBits)
{
    BStreamFileToolkit tk;
    std::vector<float> v(30);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(i) * 0.37f - 4.0f;
    EXPECT_EQ(pack(tk, 10, 3, v.data(), 7, nullptr).size(), 28u) << "((210 + 31) / 32) * 4";
    // Three components of eight bits are stored as plain bytes, without rounding up to a word; the
    // word stream would take 32 bytes here.
    EXPECT_EQ(pack(tk, 10, 3, v.data(), 8, nullptr).size(), 30u) << "eight-bit path: 3 per point";
    EXPECT_EQ(pack(tk, 1, 1, v.data(), 31, nullptr).size(), 4u);
    EXPECT_EQ(pack(tk, 0, 3, v.data(), 12, nullptr).size(), 0u) << "count 0 writes nothing";
}

TEST(Quantize, BoxEndsUnpackExactlyAndAFlatComponentStaysExact)
{
    BStreamFileToolkit tk;
    // Component 0 spans an awkward range; component 1 is flat.
    float const values[] = {0.1f, 5.25f, 0.7f, 5.25f, 0.3f, 5.25f};
    for (int bits : {3, 12, 24, 31}) {
        // The box holds all minima first and then all maxima: with two components, entries 0 and 1
        // are the minimum and 2 and 3 the maximum.
        float box[4] = {};
        std::vector<unsigned char> bytes = pack(tk, 3, 2, values, bits, nullptr, box);
        EXPECT_EQ(box[0], 0.1f);
        EXPECT_EQ(box[2], 0.7f);
        // The shift is unsigned, so it holds up to the 31 bits used here.
        uint32_t top = (1u << bits) - 1u;
        std::vector<uint32_t> f = fields(bytes, bits, 6);
        EXPECT_EQ(f[0], 0u) << bits;
        EXPECT_EQ(f[1], 0u) << "a flat component packs as zero";
        EXPECT_EQ(f[2], top) << "the maximum packs as 2^bits - 1";
        EXPECT_EQ(f[3], 0u);
        float *out = nullptr;
        ASSERT_EQ(unpack_and_dequantize_floats(&out, bytes.data(), static_cast<int>(bytes.size()),
                                               2, tk, 3, bits, box),
                  TK_Normal);
        EXPECT_EQ(out[0], 0.1f) << "minimum exactly";
        EXPECT_EQ(out[1], 5.25f) << "flat component exactly";
        EXPECT_EQ(out[2], 0.7f) << "maximum exactly";
        // One step of the range 0.6 is allowed, about 0.086 at 3 bits. The small constant covers
        // float rounding where the step itself becomes tiny.
        EXPECT_NEAR(out[4], 0.3f, 0.6f / static_cast<float>(top) + 1e-6f);
        delete[] out;
    }
}

TEST(Quantize, SelectionPacksOnlySelectedTuplesInABufferSizedForAll)
{
    BStreamFileToolkit tk;
    float const values[] = {-100, 1, 2, 3, 4, 5, 6, 7, 8, 100, 10, 11, 12, 13, 14};
    // With mask 0x2, the flags 0x2, 0x3 and 0x2 select tuples 1, 2 and 4. The -100 and 100 sit in
    // the tuples left out and would stretch the box if they were counted.
    unsigned int const flags[] = {0x1, 0x2, 0x3, 0x0, 0x2};
    float box[6] = {};
    int capacity = 0;
    std::vector<unsigned char> bytes =
        pack(tk, 5, 3, values, 10, nullptr, box, flags, 0x2, &capacity);
    EXPECT_EQ(capacity, 20) << "((5 * 3 * 10 + 31) / 32) * 4";
    EXPECT_EQ(bytes.size(), 12u) << "three tuples of 30 bits";
    float const expected_box[6] = {3, 4, 5, 12, 13, 14};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(box[i], expected_box[i]) << "box over tuples 1, 2 and 4 only";
    float *out = nullptr;
    // The count is now 3, the number of tuples packed: the data holds no trace of the two left
    // out.
    ASSERT_EQ(unpack_and_dequantize_floats(&out, bytes.data(), static_cast<int>(bytes.size()), 3,
                                           tk, 3, 10, box),
              TK_Normal);
    float const expected[] = {3, 4, 5, 6, 7, 8, 12, 13, 14};
    // At 10 bits the range of 9 has a step of 9 / 1023, about 0.0088, so the tolerance is roughly
    // one step.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(out[i], expected[i], 0.01f) << i;
    delete[] out;
}

TEST(Quantize, ValuesOutsideTheBoxAreClampedAndDoNotSpill)
{
    BStreamFileToolkit tk;
    float const box[4] = {0, 0, 1, 1};
    // At 4 bits an unclamped 2.0 would become 30, which needs a fifth bit and would run into the
    // field beside it. NaN is expected as 0, and 0.5 gives 7.5, rounded up to 8.
    float const values[] = {2.0f, 0.0f, -1.0f, 1.0f, NAN, 0.5f};
    for (int bits : {4, 8, 20}) {
        std::vector<unsigned char> bytes = pack(tk, 3, 2, values, bits, box);
        uint32_t top = (1u << bits) - 1u;
        EXPECT_EQ(fields(bytes, bits, 6),
                  (std::vector<uint32_t>{top, 0, 0, top, 0, (top + 1) / 2}))
            << bits;
    }
    // The eight-bit three-component path clamps as well.
    float const box3[6] = {0, 0, 0, 1, 1, 1};
    float const p[] = {1.5f, -0.5f, 0.5f};
    EXPECT_EQ(pack(tk, 1, 3, p, 8, box3), (std::vector<unsigned char>{255, 0, 128}));
}

TEST(Quantize, EightBitPathWithNothingSelectedGivesAZeroBox)
{
    BStreamFileToolkit tk;
    float const values[] = {5, 6, 7, 8, 9, 10};
    unsigned int const flags[] = {0, 0};
    // The sevens must be overwritten: without a selected tuple there is no minimum or maximum, and
    // the zeros keep the box defined.
    float box[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_TRUE(pack(tk, 2, 3, values, 8, nullptr, box, flags, 1).empty());
    for (float b : box)
        EXPECT_EQ(b, 0.0f);
}

TEST(Quantize, AllZeroBoxGivenWithABoxOutIsComputed)
{
    BStreamFileToolkit tk;
    float const values[] = {1, 2, 3, 4};
    float box[4] = {0, 0, 0, 0};
    // The same array is passed as the box given and the box to fill. All zeros count as no box, so
    // the ends are computed from the points (1, 2) and (3, 4).
    pack(tk, 2, 2, values, 6, box, box);
    EXPECT_EQ(box[0], 1.0f);
    EXPECT_EQ(box[1], 2.0f);
    EXPECT_EQ(box[2], 3.0f);
    EXPECT_EQ(box[3], 4.0f);
}

TEST(Quantize, UnpackRefusesBadBitsAndShortData)
{
    Capture_Toolkit tk;
    float const box[6] = {0, 0, 0, 1, 1, 1};
    std::vector<unsigned char> bytes(64, 0x5A);
    // The cases come in pairs around the size needed: 28 bytes for 210 bits, 30 on the byte path
    // and 8 for 62 bits, each with one byte less refused.
    struct Case {
        int bits, count, dim, available;
        TK_Status expected;
    } const cases[] = {
        {0, 4, 3, 64, TK_Error},   {40, 4, 3, 64, TK_Error},  {32, 1, 1, 64, TK_Error},
        {-3, 1, 1, 64, TK_Error},  {7, 10, 3, 27, TK_Error},  {7, 10, 3, 28, TK_Normal},
        {8, 10, 3, 29, TK_Error},  {8, 10, 3, 30, TK_Normal}, {31, 2, 1, 7, TK_Error},
        {31, 2, 1, 8, TK_Normal},  {5, 1, 0, 64, TK_Error},   {5, 1, 129, 64, TK_Error},
    };
    for (auto const &c : cases) {
        tk.messages.clear();
        // Null before each call, so that a pointer left set on refusal would be noticed. Deleting
        // it afterwards is harmless when it stayed null.
        float *out = nullptr;
        EXPECT_EQ(unpack_and_dequantize_floats(&out, bytes.data(), c.available, c.dim, tk,
                                               c.count, c.bits, box),
                  c.expected)
            << c.bits << " bits, " << c.available << " bytes";
        EXPECT_EQ(out != nullptr, c.expected == TK_Normal) << "nothing allocated on refusal";
        EXPECT_EQ(tk.messages.empty(), c.expected == TK_Normal);
        delete[] out;
    }
    float values[3] = {0.5f, 0.5f, 0.5f};
    unsigned char *buffer = nullptr;
    int capacity = 0;
    EXPECT_EQ(quantize_and_pack_floats(nullptr, tk, 1, 3, values, 0, nullptr, &capacity, nullptr,
                                       &buffer),
              TK_Error)
        << "a writer refuses 0 bits too";
    EXPECT_TRUE(tk.reported("bad bit count in quantized data"));
    delete[] buffer;
}

TEST(Quantize, TheBufferIsReusedUntilARecordNeedsMore)
{
    BStreamFileToolkit tk;
    std::vector<float> v(300, 1.0f);
    unsigned char *buffer = nullptr;
    int capacity = 0;
    int written = 0;
    ASSERT_EQ(quantize_and_pack_floats(nullptr, tk, 100, 3, v.data(), 16, nullptr, &capacity,
                                       &written, &buffer),
              TK_Normal);
    // Remembered to show that the smaller record goes into the same array. The first needs 100 * 3
    // * 16 bits, which is 600 bytes, and the second 60. Capacity stays at 600 while written tells
    // how much is in use.
    unsigned char *first = buffer;
    EXPECT_EQ(capacity, 600);
    ASSERT_EQ(quantize_and_pack_floats(nullptr, tk, 10, 3, v.data(), 16, nullptr, &capacity,
                                       &written, &buffer),
              TK_Normal);
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(capacity, 600);
    EXPECT_EQ(written, 60);
    delete[] buffer;
}

TEST(Quantize, RoundTripStaysWithinHalfAStep)
{
    BStreamFileToolkit tk;
    uint32_t seed = 12345;
    std::vector<float> v(3 * 500);
    for (float &x : v) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly; divided by 2^24 and scaled, they spread the
        // values between -10 and 10.
        x = static_cast<float>(seed >> 8) / 16777216.0f * 20.0f - 10.0f;
    }
    // Eight bits with three components take the byte path, the other sizes the word stream, so
    // both are held to the same bound.
    for (int bits : {5, 8, 13, 24}) {
        float box[6] = {};
        std::vector<unsigned char> bytes = pack(tk, 500, 3, v.data(), bits, nullptr, box);
        float *out = nullptr;
        ASSERT_EQ(unpack_and_dequantize_floats(&out, bytes.data(), static_cast<int>(bytes.size()),
                                               3, tk, 500, bits, box),
                  TK_Normal);
        for (size_t i = 0; i < v.size(); ++i) {
            int c = static_cast<int>(i % 3);
            // The step is the range of that component over 2^bits - 1, about 20 / 31 or 0.65 at 5
            // bits. Rounding to the nearest step errs by half of it at most; at 24 bits the added
            // 1e-4 for float rounding is by far the larger part.
            float step = (box[3 + c] - box[c]) / static_cast<float>((1u << bits) - 1u);
            ASSERT_NEAR(out[i], v[i], 0.5f * step + 1e-4f) << bits << " bits, value " << i;
        }
        delete[] out;
    }
}
