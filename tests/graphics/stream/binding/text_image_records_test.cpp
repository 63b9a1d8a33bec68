/*
 * text_image_records_test.cpp - text items (encodings, regions, character
 * attributes) and images (option texts, the compression Interpret
 * chooses, their size and name items) between stream records and the
 * scene.
 */
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/text_image_handlers.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

// Keeps /text open around each test, so what Execute inserts lands there and a test can look at
// the open segment directly. Most tests make the round trip through one tk: Execute puts a record
// into the scene, last_key gives the key of the new item, and Interpret fills a second handler
// from that key. TearDown closes /text before the base class tears down, the reverse of SetUp.
class TextImageRecords : public Scene_Test {
protected:
    void SetUp() override
    {
        Scene_Test::SetUp();
        TC_Open_Segment("/text");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        Scene_Test::TearDown();
    }
    ID_Key last_key()
    {
        ID_Key key = -1;
        // A failure here is recorded but does not stop the test; the caller then goes on with
        // whatever key holds, -1 if GetLastKey left it alone.
        EXPECT_EQ(tk.GetLastKey(key), TK_Normal);
        return key;
    }

    Capturing_Toolkit tk;
};

/* The 16-bit units the core holds for a "unicode" text item. */
std::u16string units_of(ID_Key key)
{
    int32_t length = 0;
    TC_Show_Text_Length(key, &length);
    // The length is taken as bytes, two to a unit: three units give 6 / 2 + 2 = 5 elements. The
    // spare zeros end the text for the u16string constructor, which stops at the first zero unit.
    std::vector<char16_t> text(static_cast<size_t>(length) / 2 + 2, u'\0');
    char encoding[64] = {};
    float x, y, z;
    TC_Show_Text_With_Encoding(key, &x, &y, &z, encoding, text.data());
    EXPECT_STREQ(encoding, "unicode");
    return std::u16string(text.data());
}

TEST_F(TextImageRecords, Unicode32TextKeepsCharactersAboveFFFFAsSurrogatePairs)
{
    HTK_Text text('x');
    char32_t const characters[] = {U'A', U'\U0001F600', U'\0'};
    text.SetString(characters);
    ASSERT_EQ(text.GetEncoding(), TKO_Enc_Unicode32);
    ASSERT_EQ(text.Execute(tk), TK_Normal);
    std::u16string units = units_of(last_key());
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, make 0xD83D and its lower ten,
    // 0x200, make 0xDE00, so two characters become three units.
    EXPECT_EQ(units, (std::u16string{u'A', char16_t(0xD83D), char16_t(0xDE00)}));

    // Written back, the item is 16-bit "unicode" text of the same units.
    HTK_Text back('T');
    ASSERT_EQ(back.Interpret(tk, last_key(), 0), TK_Normal);
    EXPECT_EQ(back.Opcode(), 'x');
    EXPECT_EQ(back.GetEncoding(), TKO_Enc_Unicode);
    // The length counts bytes, not characters or units: three units of two bytes each.
    ASSERT_EQ(back.GetLength(), 6);
    EXPECT_EQ(std::memcmp(back.GetString(), units.data(), 6), 0);
}

TEST_F(TextImageRecords, PlainTextIsWrittenAsText)
{
    HTK_Text text('T');
    text.SetString("hello");
    text.SetPosition(1, 2, 3);
    ASSERT_EQ(text.Execute(tk), TK_Normal);
    // Starting from the other opcode means the 'T' checked below has to come from Interpret, which
    // picks the opcode by the encoding of the item it reads.
    HTK_Text back('x');
    ASSERT_EQ(back.Interpret(tk, last_key(), 0), TK_Normal);
    EXPECT_EQ(back.Opcode(), 'T');
    EXPECT_STREQ(back.GetString(), "hello");
    EXPECT_FLOAT_EQ(back.GetPosition()[2], 3);
    EXPECT_EQ(back.GetOptions(), 0); // no region, no character attributes
    EXPECT_EQ(back.GetCharacterAttributeCount(), 0);

    HTK_Text odd('x');
    odd.SetString("x");
    // An encoding number that Execute does not know has to fail there, not pass as plain text,
    // even though the string itself is valid.
    odd.SetEncoding(7);
    EXPECT_EQ(odd.Execute(tk), TK_Error);
}

TEST_F(TextImageRecords, RegionTexts)
{
    struct Case {
        int bits;
        char const *text;
    };
    // The bits and the text are not one to one. 0x10 alone gives top, but with 0x08 also set only
    // center is written; 0x05 shows two options joined by a comma, and no bits give an empty text,
    // which parses back to 0.
    Case const cases[] = {
        {0x18, "alignment=center"},
        {0x10, "alignment=top"},
        {0x05, "window space,adjust direction"},
        {0x02, "relative coordinates"},
        {0x00, ""},
    };
    for (Case const &c : cases) {
        EXPECT_EQ(HTK_Text::region_text(c.bits), c.text) << c.bits;
        int bits = -1;
        ASSERT_TRUE(HTK_Text::parse_region(c.text, &bits)) << c.text;
        // 0x18 is the one case that does not come back whole: its text names center alone, so
        // parsing yields 0x08 and the 0x10 bit is gone.
        EXPECT_EQ(bits, c.bits == 0x18 ? 0x08 : c.bits) << c.text;
    }
    int bits = 0;
    EXPECT_FALSE(HTK_Text::parse_region("no window space", &bits));
}

TEST_F(TextImageRecords, RegionAndCharacterAttributesReachTheCoreAndComeBack)
{
    HTK_Text text('T');
    text.SetString("abc");
    float const points[6] = {0, 0, 0, 4, 0, 0};
    // Two points of three floats each. The options are 0x19, and 0x09 is expected back below,
    // because the alignment text carries center and drops the 0x10 bit.
    ASSERT_TRUE(text.SetRegion(2, points, 0x18 | 0x01));
    ASSERT_TRUE(text.SetCharacterAttributes(3));
    TK_Character_Attribute *a = text.GetCharacterAttributes();
    // Only the middle one of the three characters is given attributes, so the zero flags expected
    // of character 0 afterwards show that they do not spread to a neighbour.
    a[1].flags = TKO_Character_Size | TKO_Character_Rotation | TKO_Character_Rotation_Fixed |
                 TKO_Character_Invisible;
    a[1].size = 12;
    a[1].size_units = 3; // "pt"
    // A rotation of zero still counts, since the flag and not the value marks it as set; it has to
    // come out as "rotation=0 fixed".
    a[1].rotation = 0;
    ASSERT_EQ(text.Execute(tk), TK_Normal);
    ID_Key key = last_key();

    std::string shown = binding::show_text([key](char *out) {
        int32_t count = 0;
        float p[12];
        // The region is asked of the open item, so the text is opened by its key first and closed
        // again before the callback returns.
        TC_Open_Geometry(key);
        TC_Show_Text_Region(&count, p, out);
        TC_Close_Geometry();
    });
    EXPECT_EQ(shown.find("alignment=top"), std::string::npos) << shown;
    EXPECT_NE(shown.find("alignment=center"), std::string::npos) << shown;

    HTK_Text back('T');
    ASSERT_EQ(back.Interpret(tk, key, 0), TK_Normal);
    EXPECT_EQ(back.GetOptions(), TKO_Text_Option_Region | TKO_Text_Option_Character_Attributes);
    EXPECT_EQ(back.GetRegionOptions(), 0x09);
    EXPECT_EQ(back.GetRegionCount(), 2);
    ASSERT_EQ(back.GetCharacterAttributeCount(), 3);
    TK_Character_Attribute const &b = back.GetCharacterAttributes()[1];
    // The mask limits the comparison to the flags set above, so other flags found on the character
    // do not matter here.
    EXPECT_EQ(b.flags & (TKO_Character_Size | TKO_Character_Rotation | TKO_Character_Rotation_Fixed |
                         TKO_Character_Invisible),
              TKO_Character_Size | TKO_Character_Rotation | TKO_Character_Rotation_Fixed |
                  TKO_Character_Invisible);
    EXPECT_FLOAT_EQ(b.size, 12);
    EXPECT_EQ(b.size_units, 3);
    EXPECT_EQ(back.GetCharacterAttributes()[0].flags, 0);

    std::string items[8];
    int count = 0;
    HTK_Text::character_items(b, items, &count);
    ASSERT_GE(count, 2);
    EXPECT_EQ(items[0], "size=12 pt");
    EXPECT_EQ(items[1], "rotation=0 fixed");
}

TEST_F(TextImageRecords, OlderGraphicsSystemsGetNoRegionOrCharacterAttributes)
{
    struct Versioned : Capturing_Toolkit {
        // Only the version the toolkit believes in changes; the core underneath is the same one. A
        // missing region or attribute is therefore the handler's choice and not a refusal by the
        // core.
        explicit Versioned(int v) { m_tolvar_version = v; }
    };
    for (int version : {949, 1249}) {
        Versioned old(version);
        HTK_Text text('T');
        text.SetString("ab");
        float const points[3] = {0, 0, 0};
        text.SetRegion(1, points, 0x01);
        text.SetCharacterAttributes(2);
        text.GetCharacterAttributes()[0].flags = TKO_Character_Invisible;
        ASSERT_EQ(text.Execute(old), TK_Normal);
        ID_Key key = -1;
        old.GetLastKey(key);
        int32_t count = -1;
        TC_Open_Geometry(key);
        binding::show_text([&](char *out) { TC_Show_Text_Region(&count, nullptr, out); });
        TC_Close_Geometry();
        // 949 gets no region and 1249 does, while neither gets character attributes. The count
        // starts at -1, which is not zero, so the 949 case passes only if the core really answers
        // 0.
        EXPECT_EQ(count != 0, version > 949) << version;
        int32_t attributed = -1;
        TC_Show_Character_Attribute_Count(key, &attributed);
        EXPECT_EQ(attributed, 0) << version;
    }
}

/* A text handler shown a region option no record can carry. */
class Odd_Region_Text : public HTK_Text {
public:
    Odd_Region_Text() : HTK_Text('T') {}

protected:
    std::string show_region(int32_t *count, float *points) override
    {
        // The base call runs first so that the item is handled as usual; then the answer is
        // replaced. A count of 1 makes a region appear present, and the known option ahead of
        // "spiral" means that parsing fails partway through the list.
        HTK_Text::show_region(count, points);
        *count = 1;
        return "window space,spiral";
    }
};

TEST_F(TextImageRecords, UnknownRegionOptionFailsWithTheTextItemClosed)
{
    // Gives /text a subsegment for the existence check at the end to find.
    TC_Open_Segment("child");
    TC_Close_Segment();
    ID_Key key = TC_KInsert_Text(0, 0, 0, "x");
    Odd_Region_Text text;
    EXPECT_EQ(text.Interpret(tk, key, 0), TK_Error);
    EXPECT_TRUE(tk.reported("unknown text region option"));
    // With the text item still open the open item would have no subsegment.
    EXPECT_EQ(TC_Show_Existence("subsegments"), 1);
}

/* ---- images ------------------------------------------------------------------------------ */

TEST_F(TextImageRecords, JpegOnlyForTrueColourAbove64PixelsEachWay)
{
    struct Case {
        char const *format;
        int width, height;
        int quality;
        int compression;
    };
    // Both sides must exceed 64: 64x200 stays uncompressed although it is tall, and 65x65 is
    // enough. A quality of 0 turns JPEG off whatever the size.
    Case const cases[] = {
        {"rgb", 64, 200, 75, TKO_Compression_None},
        {"rgb", 65, 65, 75, TKO_Compression_JPEG},
        {"rgb", 65, 65, 0, TKO_Compression_None},
        {"rgba", 100, 70, 75, TKO_Compression_JPEG},
        {"argb", 100, 70, 75, TKO_Compression_JPEG},
        {"argb", 60, 70, 75, TKO_Compression_None},
    };
    for (Case const &c : cases) {
        // Four bytes a pixel is enough for each format in the table; rgb uses only the first three
        // quarters. With a single fill value the comparison below does not depend on the order of
        // the channels.
        std::vector<unsigned char> pixels(size_t(c.width) * c.height * 4, 0x80);
        ID_Key key = TC_KInsert_Image(0, 0, 0, c.format, c.width, c.height, pixels.data());
        ASSERT_NE(key, -1) << c.format;
        tk.SetJpegQuality(c.quality);
        HTK_Image image;
        ASSERT_EQ(image.Interpret(tk, key, 0), TK_Normal) << c.format;
        EXPECT_EQ(image.GetCompression(), c.compression) << c.format << " " << c.width << "x" << c.height;
        EXPECT_EQ(image.GetSize()[0], c.width);
        // The bytes are still the raw pixels even where JPEG was chosen: Interpret only notes the
        // compression and does not apply it to what GetBytes returns.
        EXPECT_EQ(std::memcmp(image.GetBytes(), pixels.data(),
                              size_t(c.width) * c.height * HTK_Image::BytesPerPixel(image.GetFormat())),
                  0);
    }
}

TEST_F(TextImageRecords, SizeAndNameItems)
{
    struct Case {
        char const *items;
        char const *message; // null: parses
        float width, height;
        int width_unit, height_unit;
    };
    // A single size serves both directions, so "size=2 points" gives 2 and 2 with unit 3 twice. A
    // pair needs its closing parenthesis, and a bare word without a value is refused.
    Case const cases[] = {
        {"size=2 points", nullptr, 2, 2, 3, 3},
        {"size=(2 points,3 wru)", nullptr, 2, 3, 3, 2},
        {"name=tex,size=(1 oru,50 %)", nullptr, 1, 50, 0, 5},
        {"size=(2 points", "can't parse size units", 0, 0, 0, 0},
        {"size=(2 points,3 wru", "can't parse size units", 0, 0, 0, 0},
        {"xyz=1", "unrecognized image option", 0, 0, 0, 0},
        {"local", "unrecognized image option", 0, 0, 0, 0},
    };
    for (Case const &c : cases) {
        HTK_Image image;
        char const *message = image.parse_items(c.items);
        if (c.message != nullptr) {
            ASSERT_NE(message, nullptr) << c.items;
            EXPECT_STREQ(message, c.message) << c.items;
            continue;
        }
        ASSERT_EQ(message, nullptr) << c.items << ": " << message;
        EXPECT_TRUE(image.GetOptions() & TKO_Image_Explicit_Size);
        EXPECT_FLOAT_EQ(image.GetExplicitSize()[0], c.width) << c.items;
        EXPECT_FLOAT_EQ(image.GetExplicitSize()[1], c.height) << c.items;
        EXPECT_EQ(image.GetExplicitUnits()[0], c.width_unit) << c.items;
        EXPECT_EQ(image.GetExplicitUnits()[1], c.height_unit) << c.items;
    }
    HTK_Image named;
    ASSERT_EQ(named.parse_items("name=tex"), nullptr);
    EXPECT_STREQ(named.GetName(), "tex");
}

TEST_F(TextImageRecords, ImageRecordReachesTheCoreWithItsOptions)
{
    HTK_Image image;
    image.SetFormat(TKO_Image_RGB);
    image.SetSize(2, 2);
    unsigned char const pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    image.SetBytes(12, reinterpret_cast<char const *>(pixels));
    image.SetName("photo");
    image.SetExplicitSize(3, 4, 3, 2);
    // The flag is added to the options already set, so none of those are lost.
    image.SetOptions(image.GetOptions() | TKO_Image_Explicit_Size);
    // The argument is a graphics system version: at 1500 the size is included, at 1049 it is left
    // out while the name stays. Units 3 and 2 are spelled "points" and "wru".
    EXPECT_EQ(image.option_text(1500), "rgb,name=photo,size=(3 points,4 wru)");
    EXPECT_EQ(image.option_text(1049), "rgb,name=photo");
    ASSERT_EQ(image.Execute(tk), TK_Normal);
    ID_Key key = last_key();
    ASSERT_NE(key, -1);

    HTK_Image back;
    ASSERT_EQ(back.Interpret(tk, key, 0), TK_Normal);
    EXPECT_STREQ(back.GetName(), "photo");
    EXPECT_FLOAT_EQ(back.GetExplicitSize()[1], 4);
    EXPECT_EQ(back.GetExplicitUnits()[1], 2);
    EXPECT_EQ(std::memcmp(back.GetBytes(), pixels, 12), 0);

    // A 4x4 RGB image needs 4 * 4 * 3 = 48 bytes and is given 12. Execute has to refuse it, since
    // inserting it would read past the end of the pixels.
    HTK_Image short_pixels;
    short_pixels.SetFormat(TKO_Image_RGB);
    short_pixels.SetSize(4, 4);
    short_pixels.SetBytes(12, reinterpret_cast<char const *>(pixels));
    EXPECT_EQ(short_pixels.Execute(tk), TK_Error);
}

} // namespace
