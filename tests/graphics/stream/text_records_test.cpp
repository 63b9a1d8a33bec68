// Text and font records: version-dependent layout, length escapes, wide
// encodings, regions and character attributes, and refusal of damaged or
// unwritable fields.
#include <gtest/gtest.h>

#include <string>

#include "graphics/stream/text_records.h"
#include "tests/graphics/stream/record_test_util.h"

// The tests write text and font handlers for a chosen target version, compare the bytes, and read
// the body back into a fresh handler. A text body is a position of three floats, an encoding byte
// for 'x' records, the length, the characters, and in newer versions an options byte that
// announces regions and character attributes. Since the layout depends on the version,
// set_file_version must tell the reading toolkit what the writer aimed at. Refusals are checked
// with Msg_Toolkit, whose m_last holds the latest error message.
TEST(TextRecords, PlainTextBytesByVersion)
{
    struct Case {
        int version;
        // The newer record is opcode 1, position 12, length 1, text 5 and options 1, which makes
        // 20; version 1001 has no options byte.
        size_t size;
    } const cases[] = {{1450, 20}, {1001, 19}};
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetTargetVersion(c.version);
        TK_Text t('T');
        t.SetString("hello");
        Bytes rec = write_record(tk, t);
        Bytes expected = bytes({'T'});
        expected.insert(expected.end(), 12, 0);
        put8(expected, 5);
        puts_(expected, "hello");
        if (c.size == 20)
            put8(expected, 0);
        EXPECT_EQ(rec, expected) << c.version;

        Test_Toolkit reader;
        set_file_version(reader, c.version);
        TK_Text in('T');
        // Stale options on purpose: reading has to reset them to 0 even for version 1001, where
        // the record holds no options byte to overwrite them.
        in.SetOptions(0x03);
        ASSERT_EQ(read_record(reader, in, body_of(rec)), TK_Normal);
        EXPECT_EQ(in.GetOptions(), 0);
        EXPECT_EQ(std::string(in.GetString()), "hello");
        // Index 5 is the usual terminator and index 6 the second zero, so text in 16-bit units
        // ends in a whole zero unit too.
        EXPECT_EQ(in.GetString()[6], '\0') << "two zero bytes follow the text";
        EXPECT_EQ(reader.accumulator().unused(), 0);
    }
}

TEST(TextRecords, LengthEscapes)
{
    struct Case {
        int version;
        int length;
        // Up to 253 the length is a single byte. 0xFE brings two more bytes, 0x012C for 300, and
        // 0xFF brings four, 0x00011170 for 70000. For version 600 the byte 0xFF is simply the
        // length 255, so the same byte means different things by version.
        Bytes prefix;
    } const cases[] = {
        {1450, 253, bytes({0xFD})},
        {1450, 300, bytes({0xFE, 0x2C, 0x01})},
        {1450, 70000, bytes({0xFF, 0x70, 0x11, 0x01, 0x00})},
        {600, 255, bytes({0xFF})},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetTargetVersion(c.version);
        TK_Text t('T');
        std::string text(static_cast<size_t>(c.length), 'a');
        t.SetString(text.c_str());
        Bytes rec = write_record(tk, t);
        // Makes sure the range taken next lies inside the record; the prefix starts at 13, after
        // the opcode and the position.
        ASSERT_GT(rec.size(), 13 + c.prefix.size());
        EXPECT_EQ(Bytes(rec.begin() + 13, rec.begin() + 13 + static_cast<long>(c.prefix.size())),
                  c.prefix)
            << c.length;
        Test_Toolkit reader;
        set_file_version(reader, c.version);
        TK_Text in('T');
        // Blocks of 977 bytes spread the longest text over more than seventy reads, so the handler
        // must keep its place within the characters.
        ASSERT_EQ(read_record(reader, in, body_of(rec), 977), TK_Normal);
        EXPECT_EQ(in.GetLength(), c.length);
        EXPECT_EQ(std::string(in.GetString()), text);
    }
}

TEST(TextRecords, LongTextForOldTargetsIsRefusedBeforeWriting)
{
    Msg_Toolkit tk;
    tk.SetTargetVersion(600);
    TK_Text t('T');
    // 256 is the first length that one byte cannot hold; the test above shows 255 still going
    // through for this version.
    t.SetString(std::string(256, 'z').c_str());
    TK_Status status = TK_Normal;
    EXPECT_TRUE(write_record(tk, t, &status).empty());
    EXPECT_EQ(status, TK_Error);
    EXPECT_EQ(tk.m_last, "text too long for the target version");
}

TEST(TextRecords, WideEncodings)
{
    Test_Toolkit tk;
    TK_Text t16('x');
    t16.SetString(u"\u00e9\u4e2d");
    // The length counts bytes, not characters: two 16-bit units make 4.
    EXPECT_EQ(t16.GetLength(), 4);
    Bytes rec = write_record(tk, t16);
    Bytes expected = bytes({'x'});
    expected.insert(expected.end(), 12, 0);
    // Encoding 5, length 4, both units low byte first, then the empty options byte.
    Bytes tail = bytes({5, 4, 0xE9, 0x00, 0x2D, 0x4E, 0});
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(rec, expected);
    TK_Text in('x');
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    EXPECT_EQ(in.GetEncoding(), 5);
    // The third unit comes from beyond the 4 bytes of text, so it checks the two zero bytes that
    // follow them.
    char16_t units[3] = {};
    std::memcpy(units, in.GetString(), 6);
    EXPECT_EQ(units[0], u'\u00e9');
    EXPECT_EQ(units[1], u'\u4e2d');
    EXPECT_EQ(units[2], 0);

    TK_Text t32('x');
    t32.SetString(U"\U0001F600");
    Bytes rec32 = write_record(tk, t32);
    // Encoding 6 keeps the character as one 32-bit unit, 0x0001F600 low byte first, and not as a
    // surrogate pair; the length is 4 bytes again.
    Bytes tail32 = bytes({6, 4, 0x00, 0xF6, 0x01, 0x00, 0});
    EXPECT_EQ(Bytes(rec32.begin() + 13, rec32.end()), tail32);
    TK_Text in32('x');
    ASSERT_EQ(read_record(tk, in32, body_of(rec32)), TK_Normal);
    char32_t unit = 0;
    std::memcpy(&unit, in32.GetString(), 4);
    EXPECT_EQ(unit, U'\U0001F600');
}

TEST(TextRecords, RegionAndCharacterAttributesRoundTrip)
{
    Test_Toolkit tk;
    TK_Text t('T');
    t.SetPosition(1, 2, 3);
    t.SetString("ab");
    float region[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    ASSERT_TRUE(t.SetRegion(4, region, TKO_Text_Region_Center));
    // Five points are refused, and the four set before must survive, as the count read back shows.
    // The array holds just four points, so the refusal may not read a fifth.
    EXPECT_FALSE(t.SetRegion(5, region));
    ASSERT_TRUE(t.SetCharacterAttributes(2));
    t.SetCharacterAttributeName(0, "serif");
    TK_Character_Attribute *a = t.GetCharacterAttributes();
    // Added with |= so that flags already in slot 0, which has just been given a name, are kept.
    // Slot 1 has no name and is assigned outright.
    a[0].flags |= TKO_Character_Size;
    a[0].size = 12;
    a[0].size_units = 3;
    a[1].flags = TKO_Character_Vertical_Offset | TKO_Character_Slant | TKO_Character_Rotation |
                 TKO_Character_Width_Scale;
    a[1].vertical_offset = -0.5f;
    a[1].vertical_offset_units = 5;
    a[1].slant = 10;
    a[1].rotation = 90;
    a[1].width_scale = 1.5f;
    // Written in blocks of 9 and read in blocks of 2, so fields are split at different places on
    // the two sides.
    Bytes rec = write_record(tk, t, nullptr, 9);

    TK_Text in('T');
    set_file_version(tk, 1450);
    ASSERT_EQ(read_record(tk, in, body_of(rec), 2), TK_Normal);
    EXPECT_EQ(in.GetOptions(), 0x03);
    EXPECT_EQ(in.GetRegionCount(), 4);
    EXPECT_EQ(in.GetRegionOptions(), TKO_Text_Region_Center);
    // Index 10 is the y of the fourth point, which shows that the last point arrived too.
    EXPECT_FLOAT_EQ(in.GetRegionPoints()[10], 1);
    ASSERT_EQ(in.GetCharacterAttributeCount(), 2);
    TK_Character_Attribute const *b = in.GetCharacterAttributes();
    EXPECT_STREQ(b[0].name, "serif");
    EXPECT_FLOAT_EQ(b[0].size, 12);
    EXPECT_EQ(b[0].size_units, 3);
    EXPECT_EQ(b[1].name, nullptr);
    EXPECT_FLOAT_EQ(b[1].vertical_offset, -0.5f);
    EXPECT_EQ(b[1].vertical_offset_units, 5);
    EXPECT_FLOAT_EQ(b[1].rotation, 90);
    EXPECT_FLOAT_EQ(b[1].width_scale, 1.5f);

    // Versions that do not know regions or attributes lose them.
    Test_Toolkit old;
    old.SetTargetVersion(1209);
    t.SetString("ab");
    ASSERT_TRUE(t.SetRegion(1, region));
    ASSERT_TRUE(t.SetCharacterAttributes(1));
    Bytes rec_old = write_record(old, t);
    // Opcode, position, length, "ab", options, two bytes of region header and one point of 12
    // bytes. Target 1209 still gets the region; the character attributes are what is dropped.
    EXPECT_EQ(rec_old.size(), 1u + 12u + 1u + 2u + 1u + 2u + 12u);
    // Offset 16 is the options byte, after 1 + 12 + 1 + 2 bytes. It names the region alone, so a
    // reader will not look for attributes.
    EXPECT_EQ(rec_old[16], TKO_Text_Option_Region);
}

TEST(TextRecords, DamagedRegionAndAttributeCountsAreRefused)
{
    Bytes head;
    for (int i = 0; i < 12; ++i)
        put8(head, 0);
    put8(head, 0); // empty text

    Msg_Toolkit tk;
    set_file_version(tk, 1450);
    TK_Text region('T');
    Bytes body = head;
    // The options byte announces a region, then come region options 0 and the count 5, one more
    // than the four points a region may have.
    Bytes tail = bytes({TKO_Text_Option_Region, 0, 5});
    body.insert(body.end(), tail.begin(), tail.end());
    EXPECT_EQ(read_record(tk, region, body), TK_Error);
    EXPECT_EQ(tk.m_last, "bad Text region count");
    EXPECT_EQ(region.GetRegionCount(), 5) << "refused before any point was read";

    // One count below zero and one just above the limit of 1 << 24. Both must fail before an array
    // is made, which the null pointer below confirms.
    for (int count : {-1, (1 << 24) + 1}) {
        TK_Text attrs('T');
        Bytes b = head;
        put8(b, TKO_Text_Option_Character_Attributes);
        put32(b, count);
        EXPECT_EQ(read_record(tk, attrs, b), TK_Error) << count;
        EXPECT_EQ(tk.m_last, "bad Text attribute count");
        EXPECT_EQ(attrs.GetCharacterAttributes(), nullptr);
    }

    TK_Text huge('T');
    Bytes b = head;
    put8(b, TKO_Text_Option_Character_Attributes);
    // The largest count that is accepted. Four bytes of attribute data follow, far too few for it,
    // so the reader waits for more input and reports no error.
    put32(b, 1 << 24);
    put16(b, 0);
    put16(b, 0);
    EXPECT_EQ(read_record(tk, huge, b), TK_Pending);
    EXPECT_LE(huge.GetCharacterAttributeCount(), 1 << 24);

    TK_Text length('T');
    Bytes lb;
    for (int i = 0; i < 12; ++i)
        put8(lb, 0);
    // 255 is the escape for a four-byte length. That number is signed, so a negative one has to be
    // caught before it is used as a size.
    put8(lb, 255);
    put32(lb, -3);
    EXPECT_EQ(read_record(tk, length, lb), TK_Error);
    EXPECT_EQ(tk.m_last, "bad Text length");
}

TEST(TextRecords, FontBytesVersionAndRefusals)
{
    Test_Toolkit tk;
    TK_Font f;
    f.SetName("Sans");
    f.SetEncoding(5);
    f.SetLookup("sans-serif");
    f.SetFontData(3, "\x01\x02\x03");
    Bytes rec = write_record(tk, f);
    // Type 0 and the name length 4; after the name come the encoding, the lookup name with its own
    // length byte, and the data with a four-byte count.
    Bytes expected = bytes({'f', 0, 4});
    puts_(expected, "Sans");
    put8(expected, 5);
    put8(expected, 10);
    puts_(expected, "sans-serif");
    put32(expected, 3);
    Bytes data = bytes({1, 2, 3});
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(rec, expected);
    TK_Font in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
    EXPECT_STREQ(in.GetName(), "Sans");
    EXPECT_STREQ(in.GetLookup(), "sans-serif");
    EXPECT_EQ(in.GetEncoding(), 5);
    // The length is given because font data is raw bytes with a count, not a terminated string.
    EXPECT_EQ(std::string(in.GetFontData(), 3), "\x01\x02\x03");

    TK_Font wide;
    wide.SetName("Wide");
    wide.SetEncoding(6);
    Test_Toolkit old;
    old.SetTargetVersion(1209);
    // Preset to TK_Error to show that leaving the font out for target 1209 is reported as success.
    // Encoding 6 is first written at 1210.
    TK_Status status = TK_Error;
    EXPECT_TRUE(write_record(old, wide, &status).empty());
    EXPECT_EQ(status, TK_Normal);
    wide.SetName("Wide");
    wide.SetEncoding(6);
    old.SetTargetVersion(1210);
    EXPECT_FALSE(write_record(old, wide).empty());

    Msg_Toolkit bad;
    TK_Font type;
    EXPECT_EQ(read_record(bad, type, bytes({1})), TK_Error);
    EXPECT_EQ(bad.m_last, "Unknown font type");
    TK_Font count;
    // Type, name length, encoding and lookup length, all zero, lead up to the data count, which is
    // then negative.
    Bytes cb = bytes({0, 0, 0, 0});
    put32(cb, -1);
    EXPECT_EQ(read_record(bad, count, cb), TK_Error);
    EXPECT_EQ(bad.m_last, "bad Font data count");

    struct Case {
        bool name;
        char const *message;
    } const cases[] = {{true, "font name too long"}, {false, "font lookup name too long"}};
    for (auto const &c : cases) {
        TK_Font longer;
        // Name and lookup each have a one-byte length, so 256 characters are one too many. The
        // refusal leaves no bytes behind.
        std::string text(256, 'n');
        if (c.name)
            longer.SetName(text.c_str());
        else
            longer.SetLookup(text.c_str());
        EXPECT_TRUE(write_record(bad, longer, &status).empty());
        EXPECT_EQ(status, TK_Error);
        EXPECT_EQ(bad.m_last, c.message);
    }
}
