// Conversions between UTF-8, UTF-16 and UTF-32, including ill-formed input.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

/* What printable_text printed, read back: the inverse of its escapes, as
 * a person reading the line would take it. False when the text holds a
 * backslash that no escape explains. */
bool read_back(const std::string &printed, std::string *text)
{
    text->clear();
    for (size_t i = 0; i < printed.size();) {
        if (printed[i] != '\\') {
            text->push_back(printed[i++]);
            continue;
        }
        if (i + 1 >= printed.size())
            return false;
        char const kind = printed[i + 1];
        if (kind == '\\') {
            text->push_back('\\');
            i += 2;
            continue;
        }
        size_t const digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        if (digits == 0 || i + 2 + digits > printed.size())
            return false;
        std::string const hex = printed.substr(i + 2, digits);
        if (hex.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            return false;
        unsigned long const value = std::stoul(hex, nullptr, 16);
        if (kind == 'x')
            text->push_back(static_cast<char>(value));
        else
            append_utf8(*text, static_cast<char32_t>(value));
        i += 2 + digits;
    }
    return true;
}

TEST(Utf, PrintableTextEscapesWhatCouldHideOrForgeAName)
{
    struct Case {
        std::string text;
        size_t most;
        std::string shown;
    };
    const Case cases[] = {
        {"plain name", SIZE_MAX, "plain name"},
        // Control characters, and the backslash that would forge them.
        {"a\x1b[2Jb\x07", SIZE_MAX, "a\\x1B[2Jb\\x07"},
        {"a\\x1B[2Jb", SIZE_MAX, "a\\\\x1B[2Jb"},
        {"C:\\dir\\", SIZE_MAX, "C:\\\\dir\\\\"},
        {std::string("nul\0tab\tdel\x7f", 12), SIZE_MAX, "nul\\x00tab\\x09del\\x7F"},
        {"csi \xc2\x9b" "31m", SIZE_MAX, "csi \\u009B31m"},
        {"line\r\nbreak", SIZE_MAX, "line\\x0D\\x0Abreak"},
        // Bytes that are not UTF-8, each as its value.
        {"bad \xff\xfe end", SIZE_MAX, "bad \\xFF\\xFE end"},
        {"caf\xe9.tsf", SIZE_MAX, "caf\\xE9.tsf"},
        {"cut \xe2\x80", SIZE_MAX, "cut \\xE2\\x80"},
        {"over\xc0\xaf", SIZE_MAX, "over\\xC0\\xAF"},
        {"sur\xed\xa0\x80", SIZE_MAX, "sur\\xED\\xA0\\x80"},
        // Letters of any script and a real replacement character stay.
        {"caf\xc3\xa9 \xef\xbf\xbd \xe6\xbc\xa2 \xd7\xa9\xd7\x9c \xf0\x9f\x98\x80", SIZE_MAX,
         "caf\xc3\xa9 \xef\xbf\xbd \xe6\xbc\xa2 \xd7\xa9\xd7\x9c \xf0\x9f\x98\x80"},
        // Bidirectional controls.
        {"evil\xe2\x80\xaegpj.exe", SIZE_MAX, "evil\\u202Egpj.exe"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", SIZE_MAX, "\\u202A\\u202B\\u202C\\u202D"},
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", SIZE_MAX, "\\u200E\\u200F\\u061C"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", SIZE_MAX, "\\u2066\\u2067\\u2068\\u2069"},
        // Characters that show nothing.
        {"a\xe2\x80\x8b" "b\xe2\x80\x8c" "c\xe2\x80\x8d", SIZE_MAX, "a\\u200Bb\\u200Cc\\u200D"},
        {"\xe2\x81\xa0\xe2\x81\xa4\xef\xbb\xbf", SIZE_MAX, "\\u2060\\u2064\\uFEFF"},
        {"soft\xc2\xad" "hyphen", SIZE_MAX, "soft\\u00ADhyphen"},
        {"vs\xef\xb8\x8f", SIZE_MAX, "vs\\uFE0F"},
        {"tag\xf3\xa0\x81\x81", SIZE_MAX, "tag\\U000E0041"},
        {"\xd8\x80\xf0\x9d\x85\xb3", SIZE_MAX, "\\u0600\\U0001D173"},
        // Line and paragraph separators.
        {"l\xe2\x80\xa8p\xe2\x80\xa9", SIZE_MAX, "l\\u2028p\\u2029"},
        // Their neighbours are letters and spaces, kept.
        {"\xe2\x80\x90\xe2\x80\xaf\xe2\x81\x9f", SIZE_MAX, "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\x9f"},
        // Shortened after `most` characters.
        {"caf\xc3\xa9s", 4, "caf\xc3\xa9..."},
        {"\x1b\x1b\x1b", 2, "\\x1B\\x1B..."},
        {"\\\\\\", 2, "\\\\\\\\..."},
        {"four", 4, "four"},
    };
    for (const Case &c : cases) {
        std::string const shown = printable_text(c.text, c.most);
        EXPECT_EQ(shown, c.shown) << c.text;
        if (c.most != SIZE_MAX)
            continue;
        // Nothing raw that a terminal acts on or that shows nothing...
        for (unsigned char b : shown)
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << c.text;
        // ...and the text can be read back from what is printed.
        std::string back;
        EXPECT_TRUE(read_back(shown, &back)) << shown;
        EXPECT_EQ(back, c.text) << shown;
    }
}

TEST(Utf, DifferentTextsNeverPrintTheSame)
{
    // The forgeries a name could try: a literal escape beside the
    // character it names, a backslash before a stray byte, a doubled
    // backslash, the two kinds of escape of the same value.
    const std::string texts[] = {
        "\x1b",         "\\x1B",         "\\\\x1B",    "\\\x1b",         "\xe9",
        "\\xE9",        "\xc3\xa9",      "\\u00E9",    "\xe2\x80\xae",   "\\u202E",
        "\\\xe2\x80\xae", "\xc2\x9b",    "\\u009B",    "\\x9B",          "\x9b",
        "\xf3\xa0\x81\x81", "\\U000E0041", "\\",       "\\\\",           "",
        "a\\",          "a\\\\",         "\xe2\x80\x8b", "\\u200B",       "\\x",
    };
    std::vector<std::string> shown;
    for (const std::string &t : texts)
        shown.push_back(printable_text(t));
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_NE(shown[i], shown[j]) << i << " \"" << shown[i] << "\" and " << j;

    // Every text of up to two bytes, and of up to three drawn from the
    // bytes that make escapes and characters: each reads back as itself.
    std::vector<std::string> all = {""};
    for (int a = 0; a < 256; ++a) {
        all.push_back(std::string(1, char(a)));
        for (int b = 0; b < 256; ++b)
            all.push_back(std::string{char(a), char(b)});
    }
    const char alphabet[] = {'\\', 'x', 'u', '1', 'B', '\x1b', '\xe2', '\x80', '\xae', '\xc2', '\xad', 'a'};
    for (char a : alphabet)
        for (char b : alphabet)
            for (char c : alphabet)
                all.push_back(std::string{a, b, c});
    for (const std::string &t : all) {
        std::string back;
        std::string const printed = printable_text(t);
        ASSERT_TRUE(read_back(printed, &back)) << printed;
        ASSERT_EQ(back, t) << printed;
    }
}

TEST(Utf, AFileNameCrossesSixteenBitTextWithItsBytes)
{
    struct Case {
        const char *what;
        std::string name;
        std::u16string carried;
    };
    const Case cases[] = {
        {"UTF-8", "caf\xc3\xa9 \xf0\x9f\x98\x80.tsf", u"caf\u00E9 \U0001F600.tsf"},
        {"a Latin-1 byte", "caf\xe9.tsf", u"caf\xDCE9.tsf"},
        {"stray continuations", "\x80\xbf", u"\xDC80\xDCBF"},
        {"a sequence cut short", "a\xe2\x80" "b", u"a\xDCE2\xDC80" "b"},
        {"an overlong slash", "\xc0\xaf", u"\xDCC0\xDCAF"},
        {"a surrogate in UTF-8", "\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"invalid leads", "\xf5\xff\xfe", u"\xDCF5\xDCFF\xDCFE"},
        {"a real replacement character", "\xef\xbf\xbd", u"\uFFFD"},
        {"mixed", "\xe9\xc3\xa9\xe9", u"\xDCE9\u00E9\xDCE9"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(name_to_utf16(c.name), c.carried) << c.what;
        EXPECT_EQ(name_from_utf16(c.carried), c.name) << c.what;
    }
    // Well-formed names convert as any UTF-8 does.
    EXPECT_EQ(name_to_utf16("Gr\xC3\xBC\xC3\x9F" "e"), utf8_to_utf16("Gr\xC3\xBC\xC3\x9F" "e"));
    // Every name of up to two bytes, and of three over a set of bytes that
    // make and break sequences, comes back as itself; different names are
    // carried differently.
    std::vector<std::string> names;
    for (int a = 1; a < 256; ++a) {
        names.push_back(std::string(1, char(a)));
        for (int b = 1; b < 256; ++b)
            names.push_back(std::string{char(a), char(b)});
    }
    const char bytes[] = {'a', '\x80', '\xbf', '\xc2', '\xe2', '\xed', '\xf0', '\xf4', '\x9f', '\xa0'};
    for (char a : bytes)
        for (char b : bytes)
            for (char c : bytes)
                names.push_back(std::string{a, b, c});
    std::set<std::u16string> carried;
    for (const std::string &n : names) {
        std::u16string const wide = name_to_utf16(n);
        ASSERT_EQ(name_from_utf16(wide), n);
        carried.insert(wide);
    }
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(carried.size(), distinct.size());
    // A surrogate that is no byte of a name reads as U+FFFD, as elsewhere.
    EXPECT_EQ(name_from_utf16(u"\xDC7F\xD800" "a"), "\xEF\xBF\xBD\xEF\xBF\xBD" "a");
}

