// Tests of text encodings, code conversion, the small copies and the
// conversion of bounding volumes between forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "database/containers.h"
#include "database/encodings.h"
#include "database/options.h"
#include "runtime/world.h"

namespace {

// Checks the text and geometry conversions of the database: encoding names to codes, caller bytes
// to counted 16-bit codes, codes from a text's encoding to a font's, and bounding volumes from one
// form to another, along with small string and matrix copies. Most text tests run a table of
// inputs and expected answers through one function. Outputs are often filled beforehand with
// values the function would not produce, so that an untouched result can be told from a written
// one. Texts made by the encoding and copying functions belong to the test, which releases them
// with the matching free function.
class EncodingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Encodings_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    // Reads by length and not up to the zero code, so a wrong length shows up as a wrong vector. A
    // null text reads as an empty vector; tests that care about the difference check the pointer
    // too.
    static std::vector<char16_t> codes(const tt_internal_text &t)
    {
        return t.text ? std::vector<char16_t>(t.text, t.text + t.length) : std::vector<char16_t>();
    }
};

TEST_F(EncodingsTest, EncodingWords)
{
    struct row {
        const char *word;
        tt_text_encoding code;
    };
    // Case does not matter and a name may hold spaces, but the whole name has to match: "iso latin
    // one" and "ISO Latin" give different encodings, and "latin" alone gives none.
    for (row r : {row{"ASCII", ENCODING_LATIN1}, row{"iso latin one", ENCODING_LATIN1}, row{"ISO Latin", ENCODING_ISO_LATIN},
                  row{"jec", ENCODING_JEC}, row{"EUC", ENCODING_EUC}, row{"16", ENCODING_16},
                  row{"Unicode", ENCODING_UNICODE}, row{"latin", ENCODING_NONE}, row{"", ENCODING_NONE},
                  row{"utf8", ENCODING_NONE}})
        EXPECT_EQ(parse_encoding_name(r.word), r.code) << r.word;
}

TEST_F(EncodingsTest, EncodeEightBitAndMultiByteText)
{
    struct row {
        std::string bytes;
        tt_text_encoding encoding;
        std::vector<char16_t> expected;
    };
    // In the multi-byte encodings a lead byte and the next byte form one code, high byte first:
    // 0x82 0xA0 becomes 0x82A0, while the plain letter after it stays a code of its own.
    const std::vector<row> rows = {
        {"A\xE9", ENCODING_LATIN1, {0x41, 0xE9}},
        {"\x01\x41\x42", ENCODING_ISO_LATIN, {0x0141, 0x42}},
        {"\xA4\xA2\x41", ENCODING_EUC, {0xA4A2, 0x41}},
        {"\x82\xA0z", ENCODING_JEC, {0x82A0, 0x7A}},
        {"\xA0\x41", ENCODING_JEC, {0xA0, 0x41}},  // 0xA0 is no Shift JIS lead byte
        // A lead byte with only the terminator after it is dropped.
        {"\x41\xA4", ENCODING_EUC, {0x41}},
        {"\xA4", ENCODING_EUC, {}},
        {"\x41\x01", ENCODING_ISO_LATIN, {0x41}},
        {"\x41\x9F", ENCODING_JEC, {0x41}},
        {"", ENCODING_LATIN1, {}},
    };
    for (const row &r : rows) {
        // An exact-size copy so that a read past the terminator is caught.
        std::vector<char> exact(r.bytes.begin(), r.bytes.end());
        exact.push_back('\0');
        tt_internal_text out{};
        encode_text(&out, exact.data(), r.encoding);
        EXPECT_EQ(codes(out), r.expected) << r.bytes;
        // Text that yields no codes leaves a null pointer rather than an empty buffer, so reading
        // the closing zero code is valid only in the other branch.
        if (r.expected.empty()) {
            EXPECT_EQ(out.text, nullptr);
        } else {
            EXPECT_EQ(out.text[out.length], 0) << "codes end with a zero code";
        }
        free_counted_wide_text(&out);
    }
}

TEST_F(EncodingsTest, EncodeSixteenBitText)
{
    // The bytes are read high byte first whatever the host's order, so 0x30 0x42 gives 0x3042. The
    // text ends at a unit whose two bytes are both zero.
    const unsigned char big_endian[] = {0x30, 0x42, 0x00, 0x41, 0x00, 0x00};
    tt_internal_text out{};
    encode_text(&out, big_endian, ENCODING_16);
    EXPECT_EQ(codes(out), (std::vector<char16_t>{0x3042, 0x41}));
    free_counted_wide_text(&out);

    // Here the units are already 16-bit values in the host's own order, so no bytes are put
    // together.
    const char16_t native[] = {0x3042, 0x00FF, 0};
    encode_text(&out, native, ENCODING_UNICODE);
    EXPECT_EQ(codes(out), (std::vector<char16_t>{0x3042, 0x00FF}));
    free_counted_wide_text(&out);

    // A unit whose one byte is zero does not end the text.
    const unsigned char inner_zero[] = {0x00, 0x41, 0x41, 0x00, 0x00, 0x00};
    encode_text(&out, inner_zero, ENCODING_16);
    EXPECT_EQ(codes(out), (std::vector<char16_t>{0x0041, 0x4100}));
    free_counted_wide_text(&out);

    encode_text(&out, "abc", 7);
    EXPECT_EQ(out.length, 0) << "an encoding outside 1..6 gives nothing";
}

TEST_F(EncodingsTest, Compatibility)
{
    struct row {
        tt_text_encoding text;
        tt_text_encoding font;
        int32_t result;
    };
    // Each row is text encoding, font encoding and answer. The answer has three grades, so the
    // number is compared and not its truth, which would let 1 pass for 2.
    const row rows[] = {
        {4, 3, 2}, {1, 6, 1}, {2, 6, 0}, {6, 5, 1}, {3, 1, 0}, {3, 3, 1}, {6, 3, 2}, {1, 3, 0},
        {3, 4, 2}, {6, 4, 2}, {2, 4, 0}, {5, 6, 1}, {4, 6, 2}, {1, 5, 1}, {1, 2, 0}, {1, 0, 0},
    };
    for (row r : rows)
        EXPECT_EQ(encoding_compatibility(r.text, r.font), r.result) << int(r.text) << "->" << int(r.font);
}

TEST_F(EncodingsTest, ConvertCharacterCodes)
{
    EXPECT_EQ(shift_jis_to_euc(0x82A0), 0xA4A2);
    EXPECT_EQ(euc_to_shift_jis(0xA4A2), 0x82A0);
    // Round trips over every JIS X 0208 row and cell.
    for (unsigned row = 0x21; row <= 0x74; ++row)
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            // An EUC code is the JIS row and cell with the high bit of both bytes set: row 0x24,
            // cell 0x22 gives 0x2422, then 0xA4A2, the code used above.
            auto euc = static_cast<char16_t>((row << 8 | cell) | 0x8080);
            ASSERT_EQ(shift_jis_to_euc(euc_to_shift_jis(euc)), euc) << std::hex << static_cast<int>(euc);
        }

    struct row {
        tt_text_encoding text;
        tt_text_encoding font;
        std::vector<char16_t> in;
        int32_t result;
        std::vector<char16_t> out;
    };
    // A result of -1 means the codes were converted, with 0 in place of a code the font cannot
    // take: 0x3042 becomes 0 while 0x41 passes. For a Latin-1 font 0x100 still passes and 0x101
    // does not. A result of 0 means the pair was refused.
    const std::vector<row> rows = {
        {ENCODING_JEC, ENCODING_EUC, {0x82A0, 0x41}, -1, {0xA4A2, 0x41}},
        {ENCODING_EUC, ENCODING_JEC, {0xA4A2}, -1, {0x82A0}},
        {ENCODING_UNICODE, ENCODING_EUC, {0x3042, 0x41}, -1, {0, 0x41}},
        {ENCODING_UNICODE, ENCODING_JEC, {0x3042, 0x41}, -1, {0, 0x41}},
        {ENCODING_JEC, ENCODING_UNICODE, {0x82A0, 0x7A}, -1, {0, 0x7A}},
        {ENCODING_LATIN1, ENCODING_LATIN1, {0x100, 0x101, 0x41}, -1, {0x100, 0, 0x41}},
        {ENCODING_UNICODE, ENCODING_LATIN1, {0x3042}, -1, {0}},
        {ENCODING_ISO_LATIN, ENCODING_UNICODE, {0x141}, 0, {0x7777}},
        {ENCODING_LATIN1, ENCODING_ISO_LATIN, {0x141}, 0, {0x7777}},
        {ENCODING_LATIN1, ENCODING_16, {0x3042}, -1, {0x3042}},
    };
    for (const row &r : rows) {
        // The filler 0x7777 shows that a refused pair leaves the output unwritten.
        std::vector<char16_t> out(r.in.size(), 0x7777);
        EXPECT_EQ(convert_character_codes(out.data(), r.in.data(), r.text, static_cast<int32_t>(r.in.size()), r.font),
                  r.result)
            << int(r.text) << "->" << int(r.font);
        EXPECT_EQ(out, r.out) << int(r.text) << "->" << int(r.font);
    }
}

TEST_F(EncodingsTest, SmallCopies)
{
    char buffer[16];
    // The return value points at the terminator, not past it, so another copy can continue from
    // there.
    char *end = copy_string_end(buffer, "abc");
    EXPECT_EQ(end, buffer + 3);
    EXPECT_STREQ(buffer, "abc");

    tt_counted_text t{};
    copy_c_string(&t, "hello");
    EXPECT_EQ(t.length, 5);
    EXPECT_STREQ(t.text, "hello");
    tt_counted_text u{};
    copy_counted_string(&u, &t);
    // The copy has a buffer of its own, which is why both texts are freed below.
    EXPECT_NE(u.text, t.text);
    EXPECT_STREQ(u.text, "hello");
    free_counted_text(&u);
    free_counted_text(&t);
    // An empty string is stored as a null text of length 0, so nothing is left to free afterwards.
    copy_c_string(&t, "");
    EXPECT_EQ(t.text, nullptr);
    EXPECT_EQ(t.length, 0);

    const char16_t wide[] = u"xy";
    // The source borrows the local array and must not be freed; the cast is needed only because
    // the field is not const.
    tt_internal_text source{const_cast<char16_t *>(wide), 2};
    tt_internal_text copy{};
    copy_wide_string(&copy, &source);
    EXPECT_EQ(copy.length, 2);
    EXPECT_EQ(copy.text[2], 0);
    EXPECT_EQ(std::u16string(copy.text), u"xy");
    free_counted_wide_text(&copy);

    float m[16];
    // Values 1 to 16 are distinct and nonzero, so a skipped or misplaced element shows.
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i + 1);
    float affine[16];
    // Elements 3, 7, 11 and 15 are set to 0, 0, 0 and 1 whatever the source holds, here 4, 8, 12
    // and 16.
    copy_affine_matrix(affine, m);
    for (int i = 0; i < 16; ++i) {
        float expected = (i == 3 || i == 7 || i == 11) ? 0.0f : i == 15 ? 1.0f : m[i];
        EXPECT_EQ(affine[i], expected) << i;
    }
    float plain[16];
    // This function takes the source first, the reverse of copy_affine_matrix.
    copy_matrix(m, plain);
    EXPECT_EQ(std::memcmp(plain, m, sizeof m), 0);

    // A copied record starts with one reference and no cached matrix, whatever the source had; the
    // flags and elements carry over.
    tt_matrix a{};
    a.reference_count = 5;
    a.flags = MATRIX_TRANSLATION;
    a.elements[12] = 3.0f;
    a.cached = &a;
    tt_matrix b{};
    copy_matrix_record(&b, &a);
    EXPECT_EQ(b.reference_count, 1);
    EXPECT_EQ(b.cached, nullptr);
    EXPECT_EQ(b.flags, MATRIX_TRANSLATION);
    EXPECT_EQ(b.elements[12], 3.0f);
}

tt_bounding rectangle(float x0, float x1, float y0, float y1)
{
    tt_bounding b{};
    b.form = BOUNDING_RECTANGLE;
    b.rectangle = {x0, x1, y0, y1};
    return b;
}

TEST_F(EncodingsTest, ConvertBoundingVolumes)
{
    // The sphere is centred on the rectangle and reaches its corners: half-sides of 1 and 1 give a
    // radius of the square root of 2, and the flat rectangle puts the centre at z 0.
    tt_bounding in = rectangle(0, 2, 0, 2);
    tt_bounding out{};
    EXPECT_EQ(convert_bounding_volume(BOUNDING_SPHERE, &out, &in), -1);
    EXPECT_EQ(out.form, BOUNDING_SPHERE);
    EXPECT_FLOAT_EQ(out.sphere.centre[0], 1);
    EXPECT_FLOAT_EQ(out.sphere.centre[1], 1);
    EXPECT_FLOAT_EQ(out.sphere.centre[2], 0);
    EXPECT_FLOAT_EQ(out.sphere.radius, std::sqrt(2.0f));

    tt_bounding sphere{};
    // Each axis spans centre minus radius to centre plus radius, 1 - 1 = 0 to 1 + 1 = 2.
    sphere.form = BOUNDING_SPHERE;
    sphere.sphere = {{1, 1, 1}, 1};
    EXPECT_EQ(convert_bounding_volume(BOUNDING_CUBOID, &out, &sphere), -1);
    EXPECT_EQ(out.form, BOUNDING_CUBOID);
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(out.cuboid.min[a], 0);
        EXPECT_FLOAT_EQ(out.cuboid.max[a], 2);
    }

    // Cuboid to rectangle changes nothing but the flags.
    tt_bounding cuboid = out;
    cuboid.flags = BOUNDING_TEXT_ANCHOR;
    // These edges differ from the cuboid's 0 and 2, so a write to the coordinates would show.
    tt_bounding kept = rectangle(5, 6, 7, 8);
    EXPECT_EQ(convert_bounding_volume(BOUNDING_RECTANGLE, &kept, &cuboid), 0) << "an anchor answers 0";
    EXPECT_EQ(kept.form, BOUNDING_RECTANGLE);
    EXPECT_EQ(kept.flags, BOUNDING_TEXT_ANCHOR);
    EXPECT_FLOAT_EQ(kept.rectangle.x_min, 5);
    EXPECT_FLOAT_EQ(kept.rectangle.y_max, 8);

    // In place, rectangle to cuboid.
    tt_bounding same = rectangle(-1, 1, -2, 2);
    // One record is both target and source, so the y range of -2 to 2 has to survive the change of
    // form. The missing z range becomes 0.
    EXPECT_EQ(convert_bounding_volume(BOUNDING_CUBOID, &same, &same), -1);
    EXPECT_EQ(same.form, BOUNDING_CUBOID);
    EXPECT_FLOAT_EQ(same.cuboid.min[1], -2);
    EXPECT_FLOAT_EQ(same.cuboid.max[1], 2);
    EXPECT_FLOAT_EQ(same.cuboid.min[2], 0);

    tt_bounding empty{};
    empty.form = BOUNDING_RECTANGLE;
    empty.flags = BOUNDING_EMPTY;
    // An empty volume answers 0, yet the target still takes the requested form and the empty flag.
    EXPECT_EQ(convert_bounding_volume(BOUNDING_SPHERE, &out, &empty), 0);
    EXPECT_EQ(out.form, BOUNDING_SPHERE);
    EXPECT_EQ(out.flags, BOUNDING_EMPTY);
    tt_bounding unset{};
    EXPECT_EQ(convert_bounding_volume(BOUNDING_SPHERE, &out, &unset), 0);
}

} // namespace
