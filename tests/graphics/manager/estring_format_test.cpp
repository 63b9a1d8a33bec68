/*
 * estring_format_test.cpp - EString numbers (C locale whatever the process
 * locale), formatting and string resources.
 */
#include "graphics/manager/EString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/resource/string_table.h"

namespace {

// Checks that EString reads and prints numbers by C locale rules, formats text of either form and
// length, and loads text from string tables. The number checks are shared functions that run once
// as plain tests and once under the CommaLocale fixture, so both runs expect the same results. The
// resource tests use a module that their fixture registers before the test and removes after it.
std::string narrow(EString const &s) { return s.GetAsMBCS(); }

/* Switches the process locale to one whose decimal separator is a comma for
 * the fixture's lifetime; the tests skip where no such locale is installed. */
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null locale name only asks for the current setting. The answer is copied into mOld
        // because later setlocale calls may overwrite the returned text.
        const char *old = std::setlocale(LC_ALL, nullptr);
        mOld = old ? old : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name)) {
                // A name that is accepted still has to prove its comma; otherwise the next name is
                // tried.
                if (std::localeconv()->decimal_point[0] == ',')
                    return;
            }
        }
        // A rejected candidate may have been left active, so the old locale is put back before
        // skipping.
        std::setlocale(LC_ALL, mOld.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, mOld.c_str()); }

    std::string mOld;
};

// The same text is read as three types, which stop at different places. "0x10" is 0 as an integer,
// since decimal reading ends at the x, but 16 as a double. "-0.25e2x" is 0 as an integer and -25
// as a double. Text without a leading number gives zero.
struct NumberCase {
    const char *text;
    int as_int;
    long as_long;
    double as_double;
};

// Out of range integers stop at the limit: 9999999999 becomes 2147483647 as int. The long column
// keeps the full value, so the table relies on a 64-bit long.
const NumberCase kNumberCases[] = {
    {"12ab", 12, 12, 12.0},
    {"ab", 0, 0, 0.0},
    {"", 0, 0, 0.0},
    {"  -42 ", -42, -42, -42.0},
    {"+7", 7, 7, 7.0},
    {"1.5", 1, 1, 1.5},
    {"1,5", 1, 1, 1.0},
    {"-0.25e2x", 0, 0, -25.0},
    {"0x10", 0, 0, 16.0},
    {"9999999999", 2147483647, 9999999999L, 9999999999.0},
    {"-9999999999", -2147483647 - 1, -9999999999L, -9999999999.0},
};

void check_numbers()
{
    for (const NumberCase &c : kNumberCases) {
        SCOPED_TRACE(c.text);
        EString n(c.text);
        EString w(c.text);
        w.ForceToUnicode();
        for (EString const *s : {&n, &w}) {
            EXPECT_EQ(s->GetAsInt(), c.as_int);
            EXPECT_EQ(s->GetAsLong(), c.as_long);
            EXPECT_DOUBLE_EQ(s->GetAsDouble(), c.as_double);
            EXPECT_FLOAT_EQ(s->GetAsFloat(), static_cast<float>(c.as_double));
        }
    }
}

// Floating values given to the constructor print with six decimals, so 1.5 becomes "1.500000". The
// last block takes the same rule through a wide format.
void check_number_text()
{
    EXPECT_EQ(narrow(EString(1.5)), "1.500000");
    EXPECT_EQ(narrow(EString(-0.125f)), "-0.125000");
    EXPECT_EQ(narrow(EString(-7)), "-7");
    EXPECT_EQ(narrow(EString(1234567L)), "1234567");
    EString f;
    f.Format("%.2f|%d", 2.5, 3);
    EXPECT_EQ(narrow(f), "2.50|3");
    EString w;
    w.Format(EString(u"%.1f"), 0.5);
    EXPECT_EQ(narrow(w), "0.5");
}

TEST(EStringNumbers, ScanInTheCLocale)
{
    check_numbers();
}

TEST(EStringNumbers, FormatInTheCLocale)
{
    check_number_text();
}

TEST_F(CommaLocale, ScanIgnoresTheProcessLocale)
{
    // Reading by the process locale would swap two rows: "1.5" would stop at 1 and "1,5" would
    // give 1.5.
    check_numbers();
}

TEST_F(CommaLocale, FormatIgnoresTheProcessLocale)
{
    check_number_text();
}

TEST_F(CommaLocale, ProcessLocaleIsRestoredAfterFormatting)
{
    EString s;
    s.Format("%f", 1.0);
    // SetUp made sure of a comma before the test body, so a point here would mean that Format had
    // left its own locale active.
    EXPECT_EQ(std::localeconv()->decimal_point[0], ',');
}

/* ---- formatting ---- */

TEST(EStringFormat, NarrowAndWideFormats)
{
    struct Case {
        const char *name;
        EString result;
        const char *expected;
        bool unicode;
    };
    // Despite its name it also takes wide formats: the type of the first argument picks the
    // overload. Arguments are taken by value, so literals arrive as plain pointers.
    auto narrow_fmt = [](auto... args) {
        EString s;
        s.Format(args...);
        return s;
    };
    const wchar_t wide_arg[] = L"w\u00FC";
    // The form of the result follows the format and not the arguments: wide text put into a narrow
    // format stays narrow, and narrow text in a wide format comes out wide.
    Case cases[] = {
        {"ints", narrow_fmt("%d-%05d-%x", 1, 42, 255), "1-00042-ff", false},
        {"text", narrow_fmt("[%s|%-4s|%.2s]", "\u00E9t\u00E9", "ab", "xyz"), "[\u00E9t\u00E9|ab  |xy]", false},
        {"wide text in narrow", narrow_fmt("%ls", wide_arg), "w\u00FC", false},
        {"char", narrow_fmt("%c%c", 'o', 'k'), "ok", false},
        {"percent", narrow_fmt("100%%"), "100%", false},
        {"wide format", narrow_fmt(EString(u"%ls=%d"), wide_arg, 7), "w\u00FC=7", true},
        {"wide format narrow arg", narrow_fmt(EString(u"<%s>"), "\u6F22"), "<\u6F22>", true},
        {"wide astral", narrow_fmt(EString(u"\U0001F600%d"), 1), "\U0001F6001", true},
        {"static", EString::LoadEString("%s+%s", "a", "b"), "a+b", false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrow(c.result), c.expected);
        EXPECT_EQ(c.result.IsUnicode(), c.unicode);
    }
}

TEST(EStringFormat, LongResultsAreComplete)
{
    std::string big(10000, 'q');
    EString s;
    s.Format("<%s>%d", big.c_str(), 5);
    EXPECT_EQ(narrow(s), "<" + big + ">5");

    std::wstring wbig(5000, L'\u00E9');
    EString w;
    w.Format(EString(u"%ls!"), wbig.c_str());
    // The 5000 letters fill indexes 0 to 4999 and the exclamation mark is at 5000, so the next
    // check looks at the last letter.
    EXPECT_EQ(w.GetLength(), 5001);
    EXPECT_EQ(w.GetAt(4999), 0xE9);
}

TEST(EStringFormat, LongFormatTextItself)
{
    std::string fmt(3000, 'f');
    fmt += "%d";
    EString s;
    s.Format(EString(fmt), 9);
    EXPECT_EQ(narrow(s), std::string(3000, 'f') + "9");
}

TEST(EStringFormat, ArgumentListIsNotConsumed)
{
    // The narrow path runs twice for a long result; both runs must see the
    // same arguments.
    std::string big(4000, 'r');
    EString s;
    // With a number on both sides of the long text, a list left advanced by the first run would
    // show up in the second.
    s.Format("%d %s %d", 11, big.c_str(), 22);
    EXPECT_EQ(narrow(s), "11 " + big + " 22");
}

TEST(EStringFormat, FormatIntoItsOwnFormat)
{
    EString s("%d%%");
    // The format is also the target, so its text must be read before the result replaces it.
    s.Format(s, 50);
    EXPECT_EQ(narrow(s), "50%");
}

TEST(EStringFormat, UnconvertibleArgumentGivesEmptyText)
{
    // A stray byte cannot become a wide character, nor a surrogate code
    // point a narrow one.
    EString w;
    w.Format(EString(u"x%sy"), "\xFF");
    EXPECT_TRUE(w.IsEmpty());
    const wchar_t surrogate[] = {static_cast<wchar_t>(0xD800), 0};
    // Starting from a filled string shows that a failed conversion clears the old text instead of
    // keeping it.
    EString n("previous");
    n.Format("x%lsy", surrogate);
    EXPECT_TRUE(n.IsEmpty());
}

/* ---- resources ---- */

class EStringResource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module takes the name of the running test, so tests of this fixture do not share
        // one. ASSERT stops here on failure, because the calls below need a valid handle.
        ASSERT_EQ(platform::resource_register_module(
                      ::testing::UnitTest::GetInstance()->current_test_info()->name(), &mModule),
                  platform::Status::Ok);
        const platform::StringResource table[] = {
            {100, "Hello"},
            {101, "Count: %d of %s"},
            {102, "Gr\u00FC\u00DFe \u20AC"},
            {103, ""},
        };
        // The count must follow the table above when rows are added.
        ASSERT_EQ(platform::resource_add_strings(mModule, table, 4), platform::Status::Ok);
        ASSERT_EQ(platform::resource_add_string16(mModule, 200, u"\u6F22%ls"), platform::Status::Ok);
    }
    void TearDown() override { platform::resource_unregister_module(mModule); }

    platform::ModuleHandle mModule = platform::kNullModule;
};

TEST_F(EStringResource, LoadStrings)
{
    EString s;
    EXPECT_TRUE(s.LoadString8(100, mModule));
    EXPECT_EQ(narrow(s), "Hello");
    EXPECT_FALSE(s.IsUnicode());
    EXPECT_TRUE(s.LoadString16(102, mModule));
    EXPECT_TRUE(s.IsUnicode());
    // "Grüße €" is seven wide units; in narrow form it would be eleven bytes.
    EXPECT_EQ(s.GetLength(), 7);
    EXPECT_EQ(narrow(s), "Gr\u00FC\u00DFe \u20AC");
    EXPECT_TRUE(s.LoadStringW(200, mModule));
    EXPECT_EQ(narrow(s), "\u6F22%ls");
    // The table entry was added as UTF-16 and is read here as narrow text. Loading does not
    // format, so the %ls comes back unchanged.
    EXPECT_TRUE(s.LoadString8(200, mModule));
    EXPECT_EQ(narrow(s), "\u6F22%ls");
}

TEST_F(EStringResource, FailedLoadsGiveEmptyTextAndFalse)
{
    // An entry that exists but is empty counts as a failed load, just like an unknown id.
    struct Case {
        const char *name;
        unsigned int id;
        platform::ModuleHandle module;
    } cases[] = {
        {"unknown id", 999, mModule},
        {"empty string", 103, mModule},
        {"null module", 100, platform::kNullModule},
        {"stale module", 100, mModule ^ 0x00100000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EString s("previous");
        EXPECT_FALSE(s.LoadString8(c.id, c.module));
        EXPECT_TRUE(s.IsEmpty());
        // The string is filled again so that the second check cannot pass on the emptiness left by
        // the first load.
        s = "previous";
        EXPECT_FALSE(s.LoadString16(c.id, c.module));
        EXPECT_TRUE(s.IsEmpty());
    }
}

TEST_F(EStringResource, LongStringsAreCutAt1023)
{
    std::string longer(1500, 'L');
    ASSERT_EQ(platform::resource_add_string(mModule, 300, longer), platform::Status::Ok);
    EString s;
    // A cut string still counts as loaded: 1500 characters become 1023 and the call returns true.
    EXPECT_TRUE(s.LoadString8(300, mModule));
    EXPECT_EQ(s.GetLength(), 1023);
    EXPECT_TRUE(s.LoadString16(300, mModule));
    EXPECT_EQ(s.GetLength(), 1023);
}

TEST_F(EStringResource, FormatFromResources)
{
    const wchar_t arg[] = L"\u5B57";
    EString a;
    // The arguments must match the loaded text, here "Count: %d of %s": first an int, then narrow
    // text. The 8 and 16 variants set the form of the result, not the type of the arguments.
    a.Format8(101, mModule, 3, "ten");
    EXPECT_EQ(narrow(a), "Count: 3 of ten");
    EXPECT_FALSE(a.IsUnicode());
    EString b;
    b.Format16(101, mModule, 4, "x");
    EXPECT_EQ(narrow(b), "Count: 4 of x");
    EXPECT_TRUE(b.IsUnicode());
    EString c;
    c.Format(200u, mModule, arg);
    EXPECT_EQ(narrow(c), "\u6F22\u5B57");
    EXPECT_EQ(narrow(EString::LoadEString8(101, mModule, 1, "a")), "Count: 1 of a");
    EXPECT_TRUE(EString::LoadEString16(101, mModule, 1, "a").IsUnicode());
    EXPECT_EQ(narrow(EString::LoadEString(200u, mModule, arg)), "\u6F22\u5B57");
    // An unknown id leaves no format to apply, so the result is empty.
    EXPECT_TRUE(EString::LoadEString8(999, mModule).IsEmpty());
}

} // namespace
