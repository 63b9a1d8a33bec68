// Texture, glyph definition and line style records: bytes, version cuts,
// refusal of texts that do not fit their length fields, round trips.
#include <gtest/gtest.h>

#include <string>

#include "graphics/stream/resource_records.h"
#include "tests/graphics/stream/record_test_util.h"

TEST(ResourceRecords, TextureNamedAsItsImageWithNoFlagsWritesNothing)
{
    Test_Toolkit tk;
    TK_Texture t;
    t.SetName("wood");
    t.SetImage("wood");
    // Starting from TK_Error proves that the writer itself reported success. An empty result alone
    // would not, since a refused record is empty too.
    TK_Status status = TK_Error;
    EXPECT_TRUE(write_record(tk, t, &status).empty());
    EXPECT_EQ(status, TK_Normal);
}

TEST(ResourceRecords, TextureTilingBytes)
{
    Test_Toolkit tk;
    TK_Texture t;
    t.SetName("tex");
    t.SetImage("img");
    t.SetFlags(TKO_Texture_Tiling);
    t.SetTiling(2);
    // Each text goes out as a length byte and its characters, then come the 16-bit flags and one
    // byte for the tiling option: 1 + 1 + 3 + 1 + 3 + 2 + 1 = 12 bytes.
    Bytes expected = bytes({'t', 3});
    puts_(expected, "tex");
    put8(expected, 3);
    puts_(expected, "img");
    put16(expected, 0x0002);
    put8(expected, 2);
    Bytes rec = write_record(tk, t);
    EXPECT_EQ(rec, expected);
    TK_Texture in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    EXPECT_STREQ(in.GetName(), "tex");
    EXPECT_STREQ(in.GetImage(), "img");
    EXPECT_EQ(in.GetTiling(), 2);
}

TEST(ResourceRecords, AnisotropicDecimationForOldTargets)
{
    // The two targets lie on either side of the cut: 1409 must write a decimation of 7 as 3, while
    // 1410 keeps the 7.
    for (int target : {1409, 1410}) {
        Test_Toolkit tk;
        tk.SetTargetVersion(target);
        TK_Texture t;
        t.SetName("a");
        t.SetImage("b");
        t.SetFlags(TKO_Texture_Decimation);
        t.SetDecimation(7);
        Bytes rec = write_record(tk, t);
        // Opcode, two one-letter texts with a length byte each, 16-bit flags and the option byte.
        // The size must hold before rec.back() can be taken as the decimation.
        ASSERT_EQ(rec.size(), 1u + 2 + 2 + 2 + 1);
        EXPECT_EQ(rec.back(), target < 1410 ? 3 : 7);
    }
}

TEST(ResourceRecords, UpperFlagsAndEveryOptionRoundTrip)
{
    TK_Texture probe;
    // A flag above the low 16 bits brings bit 15 with it: 0x10000 reads back as 0x10000 | 0x8000 =
    // 0x18000.
    probe.SetFlags(0x10000);
    EXPECT_EQ(probe.GetFlags(), 0x18000);

    Test_Toolkit tk;
    TK_Texture t;
    std::string long_name(300, 'n');
    t.SetName(long_name.c_str());
    t.SetImage("picture");
    // The mask sets the nineteen lowest flags but one. Bit 15 is already among them, so the flags
    // read back can be compared with the same expression, without the bit that the probe above
    // gains.
    t.SetFlags(0x7FFFF & ~TKO_Texture_Modulate);
    t.SetParameterSource(3);
    t.SetTiling(3);
    t.SetInterpolation(5);
    t.SetDecimation(7);
    t.SetRedMapping(1);
    t.SetGreenMapping(2);
    t.SetBlueMapping(3);
    t.SetAlphaMapping(-1);
    t.SetParameterFunction(2);
    t.SetLayout(3);
    t.SetValueScale(0.5f, 2);
    t.SetTransform("seg/matrix");
    t.SetApplicationMode(2);
    t.SetParameterOffset(4);
    Bytes rec = write_record(tk, t);
    // A name above 254 characters: 255 and a 32-bit length.
    EXPECT_EQ(rec[1], 255);
    // 300 is 0x012C, so the low byte 0x2C comes first and 1 follows: the length is little-endian.
    EXPECT_EQ(rec[2], 300 & 0xFF);
    EXPECT_EQ(rec[3], 300 >> 8);
    for (int block : {0, 7}) {
        TK_Texture in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), block), TK_Normal);
        EXPECT_EQ(std::string(in.GetName()), long_name);
        EXPECT_STREQ(in.GetImage(), "picture");
        EXPECT_EQ(in.GetFlags(), 0x7FFFF & ~TKO_Texture_Modulate);
        EXPECT_EQ(in.GetAlphaMapping(), -1) << "parameter bytes are sign-extended";
        EXPECT_EQ(in.GetDecimation(), 7);
        EXPECT_EQ(in.GetLayout(), 3);
        EXPECT_FLOAT_EQ(in.GetValueScale()[1], 2);
        EXPECT_STREQ(in.GetTransform(), "seg/matrix");
        EXPECT_EQ(in.GetApplicationMode(), 2);
        EXPECT_EQ(in.GetParameterOffset(), 4);
        // Nothing may be left over after the record, or the next one would be read from the wrong
        // place.
        EXPECT_EQ(tk.accumulator().unused(), 0);
    }
}

TEST(ResourceRecords, GlyphLengthIsSixteenBits)
{
    Test_Toolkit tk;
    TK_Glyph_Definition g;
    g.SetName("star");
    std::string def(300, '\x07');
    def[0] = 0; // raw bytes, not a text
    g.SetDefinition(300, def.data());
    Bytes rec = write_record(tk, g);
    // Opcode, length byte, "star", 16-bit length and the data. The definition's length therefore
    // sits at bytes 6 and 7, as 0x2C and 0x01 for 300.
    ASSERT_EQ(rec.size(), 1u + 1 + 4 + 2 + 300);
    EXPECT_EQ(rec[6], 0x2C);
    EXPECT_EQ(rec[7], 0x01);
    TK_Glyph_Definition in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 13), TK_Normal);
    EXPECT_STREQ(in.GetName(), "star");
    ASSERT_EQ(in.GetDefinitionSize(), 300);
    // The size is passed explicitly because the definition starts with a zero byte, at which a C
    // string comparison would stop.
    EXPECT_EQ(std::string(in.GetDefinition(), 300), def);
}

TEST(ResourceRecords, LineStyleRoundTripAndOldTargets)
{
    Test_Toolkit tk;
    TK_Line_Style l;
    l.SetName("dots");
    l.SetDefinition("1 pixel, 2 blank");
    Bytes rec = write_record(tk, l);
    Bytes expected = bytes({'J', 4});
    puts_(expected, "dots");
    // The definition has 16 characters and its length takes two bytes, where the name's takes one.
    put16(expected, 16);
    puts_(expected, "1 pixel, 2 blank");
    EXPECT_EQ(rec, expected);
    TK_Line_Style in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    EXPECT_STREQ(in.GetDefinition(), "1 pixel, 2 blank");

    Test_Toolkit old;
    // For a target of 1159 both kinds of record are left out: the result is empty but the status
    // stays normal, unlike the refusals in the next test.
    old.SetTargetVersion(1159);
    TK_Glyph_Definition g;
    g.SetName("x");
    g.SetDefinition(1, "a");
    for (BBaseOpcodeHandler *h : {static_cast<BBaseOpcodeHandler *>(&l),
                                  static_cast<BBaseOpcodeHandler *>(&g)}) {
        TK_Status status = TK_Error;
        EXPECT_TRUE(write_record(old, *h, &status).empty());
        EXPECT_EQ(status, TK_Normal);
    }
}

TEST(ResourceRecords, TextsThatDoNotFitAreRefusedBeforeWriting)
{
    // 256 and 65536 are the smallest lengths that an 8-bit and a 16-bit count cannot hold. A
    // texture name has the 255 escape for longer texts, but glyph and line style names are
    // refused.
    std::string long_name(256, 'x');
    std::string long_def(65536, 'd');
    std::string long_transform(256, 't');
    TK_Glyph_Definition glyph_name, glyph_def;
    glyph_name.SetName(long_name.c_str());
    glyph_def.SetName("g");
    glyph_def.SetDefinition(65536, long_def.data());
    TK_Line_Style style_name, style_def;
    style_name.SetName(long_name.c_str());
    style_def.SetName("s");
    style_def.SetDefinition(long_def.c_str());
    TK_Texture texture;
    texture.SetName("t");
    texture.SetImage("i");
    texture.SetFlags(TKO_Texture_Transform);
    texture.SetTransform(long_transform.c_str());
    struct Case {
        BBaseOpcodeHandler *handler;
        char const *message;
    } const cases[] = {
        {&glyph_name, "glyph or line style name too long"},
        {&glyph_def, "glyph or line style definition too long"},
        {&style_name, "glyph or line style name too long"},
        {&style_def, "glyph or line style definition too long"},
        {&texture, "texture transform too long"},
    };
    for (auto const &c : cases) {
        // A new toolkit for each case keeps the message of an earlier refusal from satisfying the
        // check on m_last.
        Msg_Toolkit tk;
        // The status starts as normal, so the TK_Error expected below must come from the writer.
        TK_Status status = TK_Normal;
        EXPECT_TRUE(write_record(tk, *c.handler, &status).empty()) << c.message;
        EXPECT_EQ(status, TK_Error);
        EXPECT_EQ(tk.m_last, c.message);
    }
}

TEST(ResourceRecords, DamagedTextureNameLengthIsRefused)
{
    Msg_Toolkit tk;
    TK_Texture in;
    // The body starts after the opcode. Its 255 announces a 32-bit length, which is signed here:
    // -5 must be refused and not taken for a huge count.
    Bytes body = bytes({255});
    put32(body, -5);
    EXPECT_EQ(read_record(tk, in, body), TK_Error);
    EXPECT_EQ(tk.m_last, "bad Texture name length");
    // A huge announced length with little data behind it stays pending
    // without allocating the announced size.
    TK_Texture big;
    Bytes huge = bytes({255});
    put32(huge, 1 << 24);
    puts_(huge, "abc");
    EXPECT_EQ(read_record(tk, big, huge), TK_Pending);
}
