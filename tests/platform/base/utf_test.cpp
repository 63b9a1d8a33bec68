// Conversions between UTF-8, UTF-16 and UTF-32, including ill-formed input.
#include <gtest/gtest.h>

#include "platform/base/utf.h"

using namespace platform;

TEST(Utf, RoundTripsMixedScripts)
{
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80";
    std::u16string w = utf8_to_utf16(text);
    EXPECT_EQ(utf16_to_utf8(w), text);
    EXPECT_EQ(utf32_to_utf8(utf8_to_utf32(text)), text);
    EXPECT_EQ(utf16_to_utf32(w), utf8_to_utf32(text));
    EXPECT_EQ(utf32_to_utf16(utf16_to_utf32(w)), w);
}

TEST(Utf, SupplementaryCharacterTakesTwoUnits)
{
    std::u16string w = utf8_to_utf16("\xF0\x9F\x98\x80");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], 0xD83D);
    EXPECT_EQ(w[1], 0xDE00);
}

TEST(Utf, LongTextConvertsCompletely)
{
    std::string s;
    for (int i = 0; i < 100; ++i)
        s += "\xE6\xBC\xA2";
    std::u16string w = utf8_to_utf16(s);
    EXPECT_EQ(w.size(), 100u);
    EXPECT_EQ(utf16_to_utf8(w), s);
}

struct IllFormed {
    const char *name;
    std::string in;
    std::u32string out;
};

TEST(Utf, IllFormedUtf8BecomesReplacementCharacters)
{
    const IllFormed cases[] = {
        {"stray continuation", "a\x80" "b", U"a\uFFFDb"},
        {"truncated at end", "a\xE6\xBC", U"a\uFFFD"},
        {"overlong two-byte", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"broken then ascii", "\xE6" "A", U"\uFFFDA"},
        {"invalid lead", "\xFF", U"\uFFFD"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utf8_to_utf32(c.in), c.out) << c.name;
        EXPECT_FALSE(is_valid_utf8(c.in)) << c.name;
    }
    EXPECT_TRUE(is_valid_utf8("plain \xEF\xBF\xBD ok"));
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters)
{
    std::u16string lone_high = u"a";
    lone_high.push_back(0xD800);
    lone_high += u"b";
    EXPECT_EQ(utf16_to_utf8(lone_high), "a\xEF\xBF\xBD" "b");
    std::u16string lone_low;
    lone_low.push_back(0xDC00);
    EXPECT_EQ(utf16_to_utf8(lone_low), "\xEF\xBF\xBD");
    EXPECT_EQ(utf32_to_utf8(std::u32string(1, char32_t(0x110000))), "\xEF\xBF\xBD");
}

TEST(Utf, PrintableTextEscapesControlCharactersAndShortens)
{
    struct Case {
        std::string text;
        size_t most;
        std::string shown;
    };
    const Case cases[] = {
        {"plain name", SIZE_MAX, "plain name"},
        {"a\x1b[2Jb\x07", SIZE_MAX, "a\\x1B[2Jb\\x07"},
        {std::string("nul\0tab\tdel\x7f", 12), SIZE_MAX, "nul\\x00tab\\x09del\\x7F"},
        {"csi \xc2\x9b" "31m", SIZE_MAX, "csi \\u009B31m"},
        {"bad \xff\xfe end", SIZE_MAX, "bad \\xFF\\xFE end"},
        {"caf\xc3\xa9 \xef\xbf\xbd", SIZE_MAX, "caf\xc3\xa9 \xef\xbf\xbd"},
        {"line\r\nbreak", SIZE_MAX, "line\\x0D\\x0Abreak"},
        {"caf\xc3\xa9s", 4, "caf\xc3\xa9..."},
        {"\x1b\x1b\x1b", 2, "\\x1B\\x1B..."},
        {"four", 4, "four"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(printable_text(c.text, c.most), c.shown) << c.text;
        // What was made printable stays as it is when printed again.
        if (c.most == SIZE_MAX)
            EXPECT_EQ(printable_text(c.shown), c.shown) << c.text;
    }
}
