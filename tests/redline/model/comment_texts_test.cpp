// The readers and writers of the texts reviews and comments carry.
#include "redline/model/comment_texts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "tests/redline/model/redline_fixture.h"

namespace {

using redline_test::CommaLocale;
using redline_test::ScopedLocale;
using redline_test::UtcZone;

// Feeds literal strings to the free functions that translate between stored comment texts and
// values, in both directions: accepted states, seen-by lists, dates, numbered names and font
// descriptions. No scene is needed, so a result depends on the arguments and, for dates and
// decimals, on the process locale and time zone. Tests that touch those hold a scoped guard which
// restores the old setting on exit. Larger sets of cases sit in tables whose loops stream the
// input into the failure message.
std::string text(const EString &s) { return s.GetAsUTF8(); }

TEST(CommentTexts, AcceptedStateIsEmptyYesOrAnythingElse)
{
    // "yes" is matched with its case but may stand inside a longer text: "oh yes" gives 1, while
    // "YES" and "Yes" give 2, just as "no" does.
    struct Case {
        const char *value;
        int state;
    } const cases[] = {{"", 0}, {"yes", 1}, {"no", 2}, {"YES", 2}, {"oh yes", 1}, {"Yes", 2}};
    for (const Case &c : cases)
        EXPECT_EQ(AcceptedStateOfText(EString(c.value)), c.state) << c.value;
}

TEST(CommentTexts, SeenByComparesWholeNames)
{
    // Names in the list are joined by "-", yet a name may hold a "-" itself, so "Ann-Marie" has to
    // be found whole. In "Bob-Anna-Ann" the search must go on after the partial hit in "Anna". An
    // empty name counts as present.
    struct Case {
        const char *seenby;
        const char *name;
        bool present;
    } const cases[] = {
        {"Anna", "Ann", false},       {"Anna-Bob", "Ann", false}, {"Bob-Anna", "Ann", false},
        {"Joanne", "Ann", false},     {"Ann", "Ann", true},       {"Bob-Ann", "Ann", true},
        {"Ann-Bob", "Ann", true},     {"Bob-Ann-Cy", "Ann", true}, {"Bob-Anna-Ann", "Ann", true},
        {"", "Ann", false},           {"ann", "Ann", false},      {"Ann-Marie", "Ann-Marie", true},
        {"Bob", "", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SeenByHasName(EString(c.seenby), EString(c.name)), c.present) << c.seenby << " / " << c.name;
}

TEST(CommentTexts, SeenByAddsANameOnce)
{
    // The first name gets no leading "-", and a name already in the list leaves the text as it
    // was.
    EXPECT_EQ(text(SeenByWithName(EString(""), EString("Ann"))), "Ann");
    EXPECT_EQ(text(SeenByWithName(EString("Anna"), EString("Ann"))), "Anna-Ann");
    EXPECT_EQ(text(SeenByWithName(EString("Bob-Ann"), EString("Ann"))), "Bob-Ann");
}

TEST(CommentTexts, DateTimeIsReadAsAWhole64BitNumber)
{
    // The whole text must be a decimal number: a sign is accepted, but blanks on either side, a
    // fraction or a hex prefix are refused. 9223372036854775808 is one above INT64_MAX and must
    // fail instead of being clamped.
    struct Case {
        const char *value;
        bool ok;
        int64_t seconds;
    } const cases[] = {
        {"0", true, 0},
        {"4102444800", true, 4102444800LL},
        {"-86400", true, -86400},
        {"+12", true, 12},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"soon", false, 0},
        {"12 ", false, 0},
        {" 12", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
    };
    for (const Case &c : cases) {
        // A failed parse must leave the output alone. No row expects 7 as its parsed value, so an
        // unwanted write shows up.
        int64_t seconds = 7;
        EXPECT_EQ(ParseCommentDateTime(EString(c.value), seconds), c.ok) << c.value;
        EXPECT_EQ(seconds, c.ok ? c.seconds : 7) << c.value;
    }
    EXPECT_EQ(text(CommentDateTimeOption(4102444800LL)), "datetime=4102444800");
    EXPECT_EQ(text(CommentDateTimeOption(-1)), "datetime=-1");
}

TEST(CommentTexts, TheDateIsShownInTheUsersLocale)
{
    // The text is in local time; without the pinned zone the hours would shift with the machine's
    // offset.
    UtcZone utc;
    {
        ScopedLocale c(LC_TIME, {"C"});
        // 4102444800 s = 47482 days = 1 January 2100, 00:00 UTC; "%x" of the
        // C locale is "%m/%d/%y".
        EXPECT_EQ(text(CommentDateTextOf(EString("4102444800"))), "01/01/00 - 00:00:00");
        // 86399 = 23 * 3600 + 59 * 60 + 59, the last second of the first day.
        EXPECT_EQ(text(CommentDateTextOf(EString("86399"))), "01/01/70 - 23:59:59");
        EXPECT_EQ(text(CommentDateTextOf(EString("soon"))), "");
        EXPECT_EQ(text(CommentDateTextOf(EString(""))), "");
    }
    // The block above has ended, so its guard has already put the old LC_TIME back before this one
    // saves it.
    ScopedLocale german(LC_TIME, {"de_DE.UTF-8", "de_DE.utf8"});
    if (!german.ok())
        GTEST_SKIP() << "no German locale installed for the four-digit year of \"%x\"";
    EXPECT_EQ(text(CommentDateTextOf(EString("4102444800"))), "01.01.2100 - 00:00:00");
}

TEST(CommentTexts, NumbersAfterAPrefix)
{
    // The number starts at the prefix's length, wherever the prefix is.
    EXPECT_EQ(NumberAfterPrefixInName(EString("review7"), EString("review")), 7);
    EXPECT_EQ(NumberAfterPrefixInName(EString("comment3-12"), EString("comment")), 3);
    // "info" has four characters and the prefix six, so there is nothing to read at that position
    // and the result is 0.
    EXPECT_EQ(NumberAfterPrefixInName(EString("info"), EString("review")), 0);
    EXPECT_EQ(NumberAfterPrefixInName(EString("reviews"), EString("review")), 0);
    int number = -1;
    EXPECT_TRUE(NumberFollowingPrefix(EString("comment3-12"), EString("comment3-"), number));
    EXPECT_EQ(number, 12);
    EXPECT_FALSE(NumberFollowingPrefix(EString("comment4-12"), EString("comment3-"), number));
    // Here the digits are taken from right behind the place where the prefix is found. Counting
    // six characters from the start of "xreview9" would land on the "w" instead.
    EXPECT_TRUE(NumberFollowingPrefix(EString("xreview9"), EString("review"), number));
    EXPECT_EQ(number, 9);
}

TEST(CommentTexts, MarkupFontNamesAndSuffixes)
{
    // In effects, 1 is bold and 2 is italic, so both give 3. The suffix is recognised in either
    // case, and style words without it stay part of the name, as in "bold italic".
    struct Case {
        const char *font;
        const char *name;
        int effects;
    } const cases[] = {
        {"arial-gdi-vector-bold", "arial", 1},
        {"arial-gdi-vector-italic-bold", "arial", 3},
        {"Times New Roman-GDI-VECTOR-ITALIC", "Times New Roman", 2},
        {"arial-gdi-vector", "arial", 0},
        {"arial", "arial", 0},
        {"", "", 0},
        {"bold italic", "bold italic", 0},
    };
    for (const Case &c : cases) {
        // The preset values prove that both outputs are overwritten even for an empty font text.
        EString name("stale");
        int effects = -1;
        ParseMarkupFontName(name, effects, EString(c.font));
        EXPECT_EQ(text(name), c.name) << c.font;
        EXPECT_EQ(effects, c.effects) << c.font;
    }
    EXPECT_EQ(text(MarkupFontSuffix(0)), "-GDI-VECTOR");
    EXPECT_EQ(text(MarkupFontSuffix(1)), "-GDI-VECTOR-BOLD");
    EXPECT_EQ(text(MarkupFontSuffix(2)), "-GDI-VECTOR-ITALIC");
    EXPECT_EQ(text(MarkupFontSuffix(3)), "-GDI-VECTOR-ITALIC-BOLD");
}

TEST(CommentTexts, FontSpecificationAndItsValues)
{
    EXPECT_EQ(text(MarkupTextFontSpec(EString("arial"), 3, 12.5)),
              "name='arial-GDI-VECTOR-ITALIC-BOLD', size=12.500000 oru, size tolerance=0 pt, no transforms, "
              "line spacing = 0.900000");
    // A quote inside the name is doubled, because the name itself stands between single quotes.
    EXPECT_EQ(text(MarkupTextFontSpec(EString("o'hara"), 0, 1)).substr(0, 30), "name='o''hara-GDI-VECTOR', siz");
    EString const shown("name=arial-gdi-vector-bold,size=12.5 oru,size tolerance=0 pt,line spacing=1.2");
    // The suffix stays on the name here; splitting it off is the work of ParseMarkupFontName.
    EXPECT_EQ(text(FontNameOfFontText(shown)), "arial-gdi-vector-bold");
    EXPECT_FLOAT_EQ(FontSizeOfFontText(shown), 12.5f);
    EXPECT_EQ(text(LineSpacingOfFontText(shown)), "1.2");
    // Blanks, parentheses and quotes around the value are stripped. A field that is absent gives
    // an empty text or 0, and so does a size that is no number.
    EXPECT_EQ(text(FontNameOfFontText(EString("name = ( 'arial' ), size=3 oru"))), "arial");
    EXPECT_EQ(text(FontNameOfFontText(EString("size=3 oru"))), "");
    EXPECT_EQ(FontSizeOfFontText(EString("name=arial")), 0.0f);
    EXPECT_EQ(FontSizeOfFontText(EString("size=big")), 0.0f);
    EXPECT_EQ(text(LineSpacingOfFontText(EString("line spacing = 0.9, size=1"))), "0.9");
}

TEST(CommentTexts, NumbersAreWrittenAndReadInTheCLocale)
{
    // Commas separate the fields of a font text, so a size written as "12,500000" would break it,
    // and reading "12.5" by the locale's rules could stop at the point.
    CommaLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(text(MarkupTextFontSpec(EString("arial"), 0, 12.5)).substr(0, 41),
              "name='arial-GDI-VECTOR', size=12.500000 o");
    EXPECT_FLOAT_EQ(FontSizeOfFontText(EString("name=arial,size=12.5 oru")), 12.5f);
}

} // namespace
