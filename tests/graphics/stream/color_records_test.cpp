// Colour records: the target mask, the material channels and their name
// lengths, the index widths, the colour map's limits and version rule.
#include <gtest/gtest.h>

#include <string>

#include "graphics/stream/color_records.h"
#include "tests/graphics/stream/record_test_util.h"

// The mask goes out low byte first, and bit 0x80 of a byte says another byte follows. That marker
// shares its place with a mask bit, so writing a mask above one byte can change it: the value read
// back may hold bits that were never set.
TEST(ColorRecords, TargetMaskBytes)
{
    struct Case {
        int mask;
        Bytes written;
        // For 0x10001 the low byte 0x01 becomes 0x81 and the middle byte 0x00 becomes 0x80 so that
        // the reader goes on to the third byte. The markers stay in the result, hence 0x18081.
        int read_back;
    } const cases[] = {
        {0x0001, bytes({0x01}), 0x0001},
        {0x18081, bytes({0x81, 0x80, 0x01}), 0x18081},
        {0x10001, bytes({0x81, 0x80, 0x01}), 0x18081}, // continuation bits added
        {0x0101, bytes({0x81, 0x01}), 0x0181},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        TK_Color_RGB rgb;
        rgb.SetGeometry(c.mask);
        rgb.SetRGB(1.0f, 0.5f, 0.0f);
        // The opcode comes first in the written record. The reading side is given the body without
        // it.
        Bytes expected = bytes({'~'});
        expected.insert(expected.end(), c.written.begin(), c.written.end());
        Bytes tail = bytes({255, 127, 0}); // 1.0, 0.5 and 0.0 times 255.999, truncated
        expected.insert(expected.end(), tail.begin(), tail.end());
        Bytes rec = write_record(tk, rgb);
        EXPECT_EQ(rec, expected) << std::hex << c.mask;
        TK_Color_RGB in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
        EXPECT_EQ(in.GetGeometry(), c.read_back);
        EXPECT_FLOAT_EQ(in.GetRGB()[0], 1.0f);
        // One byte per component loses precision: 0.5 is stored as 127 and comes back as about
        // 0.498, so the comparison is with the stored value and not with 0.5.
        EXPECT_FLOAT_EQ(in.GetRGB()[1], 127.0f / 255.0f);
    }
}

TEST(ColorRecords, DiffuseColourWithoutName)
{
    Test_Toolkit tk;
    TK_Color c;
    c.SetGeometry(TKO_Geo_Face);
    c.SetChannelRGB(TK_Color::Diffuse, 0.0f, 1.0f, 0.25f);
    Bytes rec = write_record(tk, c);
    // Opcode, geometry mask, channel mask, a diffuse name length of 0, then the colour. The zero
    // length is what tells the reader that RGB bytes follow instead of a name; 0.25 times 255.999
    // truncates to 63.
    EXPECT_EQ(rec, bytes({0x22, 0x01, 0x01, 0x00, 0, 255, 63}));
    TK_Color in;
    ASSERT_EQ(read_record(tk, in, body_of(rec)), TK_Normal);
    EXPECT_EQ(in.GetChannels(), TKO_Channel_Diffuse);
    EXPECT_EQ(in.GetChannelName(TK_Color::Diffuse), nullptr);
    EXPECT_FLOAT_EQ(in.GetChannelRGB(TK_Color::Diffuse)[1], 1.0f);
}

TEST(ColorRecords, DiffuseNameLengths)
{
    // 254 is the longest name with a one-byte length, 255 the first that needs the long form, and
    // 70000 would not fit in 16 bits either.
    for (int length : {254, 255, 70000}) {
        Test_Toolkit tk;
        TK_Color c;
        std::string name(static_cast<size_t>(length), 'd');
        c.SetChannelName(TK_Color::Diffuse, name.c_str());
        Bytes rec = write_record(tk, c);
        Bytes expected = bytes({0x22, 0x00, 0x01});
        // A length byte of 255 is an escape announcing a 32-bit length, so a name of exactly 255
        // characters must use the long form too. No RGB bytes follow a name.
        if (length <= 254) {
            put8(expected, length);
        } else {
            put8(expected, 255);
            put32(expected, length);
        }
        puts_(expected, name);
        EXPECT_EQ(rec, expected) << length;
        TK_Color in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), 999), TK_Normal) << length;
        ASSERT_NE(in.GetChannelName(TK_Color::Diffuse), nullptr);
        EXPECT_EQ(std::string(in.GetChannelName(TK_Color::Diffuse)), name);
    }
}

TEST(ColorRecords, AllChannelsRoundTrip)
{
    Test_Toolkit tk;
    TK_Color c;
    c.SetGeometry(TKO_Geo_Face | TKO_Geo_Back);
    c.SetChannelRGB(TK_Color::Diffuse, 1, 0, 0);
    c.SetChannelName(TK_Color::Specular, "shiny");
    c.SetChannelRGB(TK_Color::Mirror, 0, 1, 0);
    c.SetChannelRGB(TK_Color::Transmission, 0, 0, 1);
    c.SetChannelName(TK_Color::Emission, "glow");
    c.SetGloss(12.5f);
    c.SetIndex(3.0f);
    c.SetChannelName(TK_Color::Environment, "sky");
    // An empty name still counts as set: it must come back as an empty string, whereas a channel
    // without a name answers nullptr.
    c.SetChannelName(TK_Color::Bump, "");
    Bytes rec = write_record(tk, c, nullptr, 5);
    TK_Color in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    // Extended was not set above; the mask gains it on the way through the record, as the
    // continuation bits do in TargetMaskBytes.
    EXPECT_EQ(in.GetGeometry(), TKO_Geo_Face | TKO_Geo_Back | TKO_Geo_Extended);
    // Nine properties are set above but 0x3FF has ten bits, so one of them comes from the encoding
    // and not from a setter.
    EXPECT_EQ(in.GetChannels(), 0x3FF);
    EXPECT_STREQ(in.GetChannelName(TK_Color::Specular), "shiny");
    EXPECT_STREQ(in.GetChannelName(TK_Color::Emission), "glow");
    EXPECT_STREQ(in.GetChannelName(TK_Color::Environment), "sky");
    EXPECT_STREQ(in.GetChannelName(TK_Color::Bump), "");
    EXPECT_FLOAT_EQ(in.GetChannelRGB(TK_Color::Transmission)[2], 1.0f);
    EXPECT_FLOAT_EQ(in.GetGloss(), 12.5f);
    EXPECT_FLOAT_EQ(in.GetIndex(), 3.0f);
}

// Diffuse is absent from the table because it alone has the long length form. The other names have
// a single length byte, so 256 characters cannot be expressed, and the write must fail before it
// puts out a byte.
TEST(ColorRecords, LongChannelNamesAreRefusedBeforeWriting)
{
    struct Case {
        TK_Color::Channel channel;
        char const *message;
    } const cases[] = {
        {TK_Color::Specular, ">255 specular texture not yet supported"},
        {TK_Color::Mirror, ">255 mirror texture not yet supported"},
        {TK_Color::Transmission, ">255 transmission texture not yet supported"},
        {TK_Color::Emission, ">255 emission texture not yet supported"},
        {TK_Color::Environment, ">255 environment texture not yet supported"},
        {TK_Color::Bump, ">255 bump texture not yet supported"},
    };
    for (auto const &c : cases) {
        Msg_Toolkit tk;
        TK_Color color;
        color.SetChannelName(c.channel, std::string(256, 'n').c_str());
        // Starts at the opposite of the expected status, so that the check proves the call set it.
        TK_Status status = TK_Normal;
        EXPECT_TRUE(write_record(tk, color, &status).empty()) << c.message;
        EXPECT_EQ(status, TK_Error);
        EXPECT_EQ(tk.m_last, c.message);
    }
    Test_Toolkit tk;
    TK_Color ok;
    ok.SetChannelName(TK_Color::Bump, std::string(255, 'n').c_str());
    TK_Status status = TK_Error;
    // Opcode, geometry byte, two channel bytes and one length byte make 5, plus 255 characters.
    // Here 255 is a plain length and not an escape, so no 32-bit length follows.
    EXPECT_EQ(write_record(tk, ok, &status).size(), 3u + 1u + 1u + 255u);
    EXPECT_EQ(status, TK_Normal);
}

TEST(ColorRecords, DamagedDiffuseLengthIsRefused)
{
    Msg_Toolkit tk;
    TK_Color c;
    // No geometry, the diffuse channel, then the escape byte, so the next four bytes are taken as
    // a signed length and -5 must be refused.
    Bytes body = bytes({0x00, 0x01, 0xFF});
    put32(body, -5);
    EXPECT_EQ(read_record(tk, c, body), TK_Error);
    EXPECT_EQ(tk.m_last, "bad Color texture name length");

    TK_Color big;
    Bytes huge = bytes({0x00, 0x01, 0xFF});
    // A large positive length is not an error in itself: with 10 of 16777216 characters present,
    // the reader asks for more input.
    put32(huge, 1 << 24);
    huge.insert(huge.end(), 10, 'x');
    EXPECT_EQ(read_record(tk, big, huge), TK_Pending) << "waits for the characters";
}

TEST(ColorRecords, ColourByIndexWidthsAndValue)
{
    Test_Toolkit tk;
    TK_Color_By_Index narrow(0x08), wide(0x09);
    narrow.SetIndex(300);
    wide.SetIndex(300);
    narrow.SetGeometry(TKO_Geo_Line);
    wide.SetGeometry(TKO_Geo_Line);
    // 300 is 0x12C. Opcode 0x08 has one index byte and keeps only 0x2C without an error; 0x09 has
    // two, low byte first, and keeps the whole value.
    EXPECT_EQ(write_record(tk, narrow), bytes({0x08, 0x04, 0x2C}));
    Bytes rec = write_record(tk, wide);
    EXPECT_EQ(rec, bytes({0x09, 0x04, 0x2C, 0x01}));
    TK_Color_By_Index in(0x09);
    ASSERT_EQ(read_record(tk, in, body_of(rec)), TK_Normal);
    EXPECT_EQ(in.GetIndex(), 300);

    Msg_Toolkit bad;
    // The opcode chooses the index width, and 0x07 stands for neither, so both writing and reading
    // must fail.
    TK_Color_By_Index wrong(0x07);
    TK_Status status = TK_Normal;
    EXPECT_TRUE(write_record(bad, wrong, &status).empty());
    EXPECT_EQ(status, TK_Error);
    EXPECT_EQ(read_record(bad, wrong, bytes({0, 0})), TK_Error);

    TK_Color_By_Value v;
    v.SetSpace(3);
    v.SetValue(10, 0.5f, 1);
    Bytes vrec = write_record(tk, v);
    // Opcode, geometry and colour space take a byte each; the three values follow as floats, so 10
    // survives where a colour byte could not hold it.
    Bytes vexp = bytes({0x0B, 0x00, 0x03});
    putf(vexp, 10);
    putf(vexp, 0.5f);
    putf(vexp, 1);
    EXPECT_EQ(vrec, vexp);
    TK_Color_By_Value vin;
    ASSERT_EQ(read_record(tk, vin, body_of(vrec), 2), TK_Normal);
    EXPECT_EQ(vin.GetSpace(), 3);
    EXPECT_FLOAT_EQ(vin.GetValue()[0], 10);

    TK_Color_By_FIndex f;
    f.SetIndex(2.5f);
    Bytes frec = write_record(tk, f);
    Bytes fexp = bytes({0x0A, 0x00});
    putf(fexp, 2.5f);
    EXPECT_EQ(frec, fexp);
}

TEST(ColorRecords, ColourMapBytesLimitsAndVersion)
{
    Test_Toolkit tk;
    TK_Color_Map empty;
    EXPECT_EQ(write_record(tk, empty), bytes({0x0C, 0, 0, 0, 0, 0}));

    float rgb[6] = {1, 0, 0, 0, 0, 1};
    TK_Color_Map two;
    two.SetValues(2, rgb);
    Bytes rec = write_record(tk, two);
    // Opcode, format byte 0 for values, a 32-bit count of colours (not of floats), then three
    // bytes for each colour.
    EXPECT_EQ(rec, bytes({0x0C, 0, 2, 0, 0, 0, 255, 0, 0, 0, 0, 255}));
    TK_Color_Map in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    EXPECT_EQ(in.GetLength(), 2);
    EXPECT_FLOAT_EQ(in.GetValues()[5], 1.0f);

    // The body ends after the length, so the error has to come from the length itself, before any
    // colour is read.
    for (int length : {257, -1}) {
        Msg_Toolkit bad;
        TK_Color_Map h;
        Bytes body = bytes({0});
        put32(body, length);
        EXPECT_EQ(read_record(bad, h, body), TK_Error) << length;
        EXPECT_EQ(bad.m_last, "bad Color Map length");
    }
    Msg_Toolkit bad;
    TK_Color_Map long_string;
    // Format byte 1 marks a string map, whose length has its own, higher limit.
    Bytes body = bytes({1});
    put32(body, 65537);
    EXPECT_EQ(read_record(bad, long_string, body), TK_Error);

    TK_Color_Map text;
    text.SetString("red green");
    Msg_Toolkit old;
    // String maps depend on the target version: the write is refused for 1344, while a toolkit
    // left at its default version accepts the same text below.
    old.SetTargetVersion(1344);
    TK_Status status = TK_Normal;
    EXPECT_TRUE(write_record(old, text, &status).empty());
    EXPECT_EQ(status, TK_Error);
    EXPECT_EQ(old.m_last, "String Color Maps not supported in this file version");

    text.SetString("red green");
    Test_Toolkit now;
    Bytes srec = write_record(now, text);
    TK_Color_Map sin;
    ASSERT_EQ(read_record(now, sin, body_of(srec), 3), TK_Normal);
    EXPECT_EQ(sin.GetFormat(), TK_Color_Map::String);
    EXPECT_STREQ(sin.GetString(), "red green");
}

TEST(ColorRecords, OversizedColourMapsAreRefusedBeforeWriting)
{
    std::vector<float> rgb(3 * 300, 0.5f);
    TK_Color_Map values;
    // 257 colours use 771 of the 900 floats, so the count passed stays within the buffer. Both
    // sizes in this test are the ones the reader refuses above.
    values.SetValues(257, rgb.data());
    Msg_Toolkit tk;
    TK_Status status = TK_Normal;
    EXPECT_TRUE(write_record(tk, values, &status).empty());
    EXPECT_EQ(status, TK_Error);

    TK_Color_Map text;
    text.SetString(std::string(65537, 'c').c_str());
    EXPECT_TRUE(write_record(tk, text, &status).empty());
    EXPECT_EQ(status, TK_Error);
    EXPECT_EQ(tk.m_last, "color map too long");
}
