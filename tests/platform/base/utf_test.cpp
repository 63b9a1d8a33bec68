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
