// Text helpers: bars, numbers in the user's language, right-to-left text
// of old markup files and the user-interface language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/nevrautils/StringUtils.h"

namespace {

/* Sets an environment variable for the scope and puts the old value back. */
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : m_Name(name)
    {
        const char *old = std::getenv(name);
        m_Had = old != nullptr;
        if (old)
            m_Old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_Had)
            setenv(m_Name, m_Old.c_str(), 1);
        else
            unsetenv(m_Name);
    }

private:
    const char *m_Name;
    std::string m_Old;
    bool m_Had = false;
};

TEST(StringUtilsTest, BarsBecomeLineBreaks)
{
    EString text("Open|Save||Close");
    StringUtils::ReplaceBarsWithNewlines(text);
    EXPECT_STREQ(text.GetAsUTF8(), "Open\nSave\n\nClose");
    EString wide(u"A|\u00e9");
    StringUtils::ReplaceBarsWithNewlines(wide);
    EXPECT_EQ(wide.GetAsSTLU16String(), u"A\n\u00e9");
}

TEST(StringUtilsTest, NumbersTakeTheDecimalPointOfTheUsersLanguage)
{
    ScopedEnv numeric("LC_NUMERIC", nullptr);
    ScopedEnv lang("LANG", nullptr);
    struct Case {
        const char *locale, *in, *out;
    } cases[] = {
        {"de_DE.UTF-8", "12.500 mm", "12,500 mm"},
        {"de_DE.UTF-8", "-1.5e+03", "-1,5e+03"},
        {"fr_FR", "3' 2.25\"", "3' 2,25\""},
        {"de_DE", "1.2 x 3.4", "1,2 x 3,4"},
        {"de_DE", "v1. .5 5.", "v1. .5 5."},
        {"en_US.UTF-8", "12.500 mm", "12.500 mm"},
        {"C", "12.5", "12.5"},
        {"ja_JP", "12.5", "12.5"},
    };
    for (const Case &c : cases) {
        ScopedEnv all("LC_ALL", c.locale);
        EString text(c.in);
        StringUtils::ConvertNumericStringToCurrentLanguage(text);
        EXPECT_STREQ(text.GetAsUTF8(), c.out) << c.locale << " " << c.in;
    }
}

TEST(StringUtilsTest, LanguageIdsOfLocales)
{
    struct Case {
        const char *locale;
        uint16_t id;
    } cases[] = {
        {"zh_CN.UTF-8", 0x0804}, {"zh_TW.Big5", 0x0404}, {"zh_HK", 0x0C04}, {"he_IL.UTF-8", 0x040D},
        {"ja_JP.eucJP", 0x0411}, {"ko_KR", 0x0412},      {"en_US", 0x0409}, {"en_GB.UTF-8", 0x0809},
        {"de_DE@euro", 0x0407},  {"C", 0x0409},          {"POSIX", 0x0409}, {"", 0x0409},
        {"xx_YY", 0x0409},       {"pt_BR", 0x0416},      {"ZH_cn", 0x0804},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utils::LanguageIdFromLocale(c.locale), c.id) << c.locale;
    EXPECT_EQ(Utils::LanguageIdFromLocale(nullptr), 0x0409);
}

TEST(StringUtilsTest, InterfaceLanguageFollowsTheLocaleVariables)
{
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    ScopedEnv lang("LANG", "he_IL.UTF-8");
    // The primary part in the low 10 bits, the sub part above, as the
    // measurement styles read it.
    EXPECT_EQ(Utils::GetSystemDefaultUILanguge() & 0x3FF, 13);
    {
        ScopedEnv over("LC_MESSAGES", "zh_CN.UTF-8");
        const uint16_t id = Utils::GetSystemDefaultUILanguge();
        EXPECT_EQ(id & 0x3FF, 4);
        EXPECT_EQ(id >> 10, 2);
        ScopedEnv first("LC_ALL", "ko_KR.UTF-8");
        EXPECT_EQ(Utils::GetSystemDefaultUILanguge() & 0x3FF, 18);
    }
    ScopedEnv none("LANG", nullptr);
    EXPECT_EQ(Utils::GetSystemDefaultUILanguge(), 0x0409);
}

TEST(StringUtilsTest, RightToLeftTextComesInDisplayOrder)
{
    struct Case {
        std::u16string in;
        bool reverse_lines;
        std::u16string out;
    } cases[] = {
        // Hebrew letters alef, bet, gimel reversed.
        {u"\u05d0\u05d1\u05d2", false, u"\u05d2\u05d1\u05d0"},
        // Two words: the whole line mirrors.
        {u"\u05d0\u05d1 \u05d2\u05d3", false, u"\u05d3\u05d2 \u05d1\u05d0"},
        // A number keeps its digits in order; the runs swap places.
        {u"\u05d0 123", false, u"123 \u05d0"},
        // Lines are converted one by one, optionally in reverse order.
        {u"\u05d0\u05d1\n\u05d2\u05d3", false, u"\u05d1\u05d0\n\u05d3\u05d2"},
        {u"\u05d0\u05d1\n\u05d2\u05d3", true, u"\u05d3\u05d2\n\u05d1\u05d0"},
        // Latin words keep their order and inner blanks; the blank next to
        // the Hebrew stays on its side.
        {u"\u05d0 abc def", false, u"abc def \u05d0"},
        {u"\u05d0\u05d1 12.5 mm", false, u"12.5 mm \u05d1\u05d0"},
        // Arabic.
        {u"\u0627\u0628", false, u"\u0628\u0627"},
    };
    for (const Case &c : cases) {
        std::u16string out(c.in.size() + 1, u'#');
        const int n = Utils::ConvertR2L4OldData(out.data(), c.in.data(), static_cast<int>(c.in.size()), c.reverse_lines);
        ASSERT_EQ(n, static_cast<int>(c.out.size()));
        EXPECT_EQ(out.substr(0, n), c.out);
        EXPECT_EQ(out[n], u'\0');
    }
}

TEST(StringUtilsTest, RightToLeftConversionReportsFailureWithZero)
{
    char16_t out[8] = {u'#'};
    const std::u16string latin = u"abc";
    EXPECT_EQ(Utils::ConvertR2L4OldData(out, latin.data(), 3, false), 0);
    EXPECT_EQ(out[0], u'#');
    const std::u16string hebrew = u"\u05d0";
    EXPECT_EQ(Utils::ConvertR2L4OldData(nullptr, hebrew.data(), 1, false), 0);
    EXPECT_EQ(Utils::ConvertR2L4OldData(out, nullptr, 1, false), 0);
    EXPECT_EQ(Utils::ConvertR2L4OldData(out, hebrew.data(), 0, false), 0);
    EXPECT_EQ(Utils::ConvertR2L4OldData(out, hebrew.data(), -4, false), 0);
}

} // namespace
