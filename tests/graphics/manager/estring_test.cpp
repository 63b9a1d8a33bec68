/*
 * estring_test.cpp - EString construction, the two forms and their
 * conversion, references, handed-out buffers and element access.
 */
#include "graphics/manager/EString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The helpers copy the returned text into a standard string, so checks compare content rather than
// addresses and the result outlives the EString it came from. The copy stops at the first zero
// element.
std::string narrow(EString const &s) { return s.GetAsMBCS(); }
std::u16string wide(EString const &s) { return s.GetAsUTF16(); }

/* ---- construction ---- */

struct ConstructCase {
    const char *name;
    EString value;
    std::string text;
    bool unicode;
    // Counts units of the form the value is in: bytes for narrow text, 16-bit units for wide text.
    // The single astral wchar_t therefore has length 2.
    int length;
};

TEST(EStringConstruct, EveryConstructorGivesItsTextAndForm)
{
    // Needs the closing zero, because the constructor is given no length.
    const unsigned short shorts[] = {'a', 0xE9, 'b', 0};
    const int ints[] = {0x10041, 'b', 0}; // high bits dropped: 'A'
    const std::string stl = "std";
    const std::wstring wstl = L"w\u00FCrde";
    const std::u16string u16 = u"\u6F22\u5B57";
    // The expected lengths follow from the output text: 1e20 prints 21 digits, a point and 6
    // decimals, which makes 28. The expected texts with escapes rely on narrow literals being
    // UTF-8.
    const ConstructCase cases[] = {
        {"default", EString(), "", false, 0},
        {"char", EString('x'), "x", false, 1},
        {"wchar_t", EString(L'\u00E9'), "\u00E9", true, 1},
        {"wchar_t astral", EString(static_cast<wchar_t>(0x1F600)), "\U0001F600", true, 2},
        {"char16_t", EString(u'\u20AC'), "\u20AC", true, 1},
        {"int", EString(-7), "-7", false, 2},
        {"long", EString(1234567890123L), "1234567890123", false, 13},
        {"float", EString(0.25f), "0.250000", false, 8},
        {"double", EString(1.5), "1.500000", false, 8},
        {"negative double", EString(-2.5), "-2.500000", false, 9},
        {"large double", EString(1e20), "100000000000000000000.000000", false, 28},
        {"rounded double", EString(0.1234567), "0.123457", false, 8},
        {"narrow", EString("hello"), "hello", false, 5},
        {"narrow n", EString("hello", 3), "hel", false, 3},
        {"narrow n past terminator", EString("hi", 10), "hi", false, 2},
        {"narrow null", EString(static_cast<const char *>(nullptr)), "", false, 0},
        {"wchar_t text", EString(L"gr\u00FC\u00DFe"), "gr\u00FC\u00DFe", true, 5},
        {"wchar_t text n", EString(L"abc", 2), "ab", true, 2},
        {"shorts", EString(shorts), "a\u00E9b", true, 3},
        {"char16_t text", EString(u"x\U0001F600", -1), "x\U0001F600", true, 3},
        {"ints", EString(ints), "Ab", true, 2},
        {"ints n", EString(ints, 1), "A", true, 1},
        {"std::string", EString(stl), "std", false, 3},
        {"std::string n", EString(stl, 2), "st", false, 2},
        {"std::wstring", EString(wstl), "w\u00FCrde", true, 5},
        {"std::u16string", EString(u16), "\u6F22\u5B57", true, 2},
        {"EString n", EString(EString(u"abcd"), 2), "ab", true, 2},
    };
    for (const ConstructCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrow(c.value), c.text);
        EXPECT_EQ(c.value.IsUnicode(), c.unicode);
        EXPECT_EQ(c.value.GetLength(), c.length);
    }
}

TEST(EStringConstruct, CopyAndMoveKeepTextAndForm)
{
    EString w(u"\u00E9t\u00E9");
    EString copy(w);
    EXPECT_TRUE(copy.IsUnicode());
    EXPECT_EQ(wide(copy), u"\u00E9t\u00E9");
    EString moved(std::move(copy));
    EXPECT_EQ(wide(moved), u"\u00E9t\u00E9");
    // Reads the moved-from object on purpose: EString is held to being empty afterwards, not
    // merely valid.
    EXPECT_TRUE(copy.IsEmpty());
    EString assigned;
    assigned = moved;
    EXPECT_EQ(assigned.Compare(w), 0);
    EString &alias = assigned;
    assigned = alias; // self-assignment keeps the text
    EXPECT_EQ(narrow(assigned), "\u00E9t\u00E9");
    EString target("old");
    // The target already has a text, so the move must replace it rather than add to it.
    target = std::move(assigned);
    EXPECT_EQ(narrow(target), "\u00E9t\u00E9");
}

/* ---- forms ---- */

TEST(EStringForms, NarrowToWideToNarrowIsExact)
{
    const char *texts[] = {
        "plain ascii",
        "Gr\u00FC\u00DFe \u20AC \u6F22\u5B57",
        "\U0001F600 astral \U00010348",
        "",
    };
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        EString s(t);
        // Two routes to the wide form are checked, through 16-bit units here and through wchar_t
        // below. The astral entry is where they differ, with a surrogate pair on one side and a
        // single wchar_t on the other.
        EString w(s.GetAsUTF16());
        EXPECT_TRUE(w.IsUnicode());
        EXPECT_STREQ(w.GetAsMBCS(), t);
        // The temporary EString lives until the comparison is done, so the pointer it hands out
        // may be used here but not kept.
        EXPECT_STREQ(EString(s.GetAsWChar_T()).GetAsMBCS(), t);
    }
}

TEST(EStringForms, HundredWideCharactersConvertCompletely)
{
    std::u16string w(100, u'\u6F22');
    EString s(w);
    EXPECT_EQ(s.GetLength(), 100);
    std::string n = s.GetAsMBCS();
    EXPECT_EQ(n.size(), 300u); // three bytes each, nothing cut
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "\u6F22";
    EXPECT_EQ(n, expected);
}

TEST(EStringForms, AstralCharacterCountsTwoUnitsAndRoundTrips)
{
    EString s(L"\U0001D11E");
    EXPECT_EQ(s.GetLength(), 2);
    // U+1D11E less 0x10000 is 0xD11E. Its upper bits, 0x34, added to 0xD800 give 0xD834, and its
    // low ten bits, 0x11E, added to 0xDC00 give 0xDD1E.
    EXPECT_EQ(s.GetAt(0), 0xD834);
    EXPECT_EQ(s.GetAt(1), 0xDD1E);
    EXPECT_STREQ(s.GetAsMBCS(), "\U0001D11E");
    EXPECT_EQ(std::wstring(s.GetAsWChar_T()), L"\U0001D11E");
    EString back(s.GetAsMBCS());
    EXPECT_EQ(back.GetLength(), 4); // four UTF-8 bytes
    back.ForceToUnicode();
    EXPECT_EQ(back.GetLength(), 2);
    EXPECT_EQ(back.Compare(s), 0);
}

TEST(EStringForms, UnconvertibleTextBecomesReplacementCharacters)
{
    // A lone surrogate in the wide form and a stray byte in the narrow form.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_STREQ(EString(lone).GetAsMBCS(), "a\uFFFDb");
    // The hex escape ends at the y, which is no hex digit, so the string holds three bytes. 0xFF
    // cannot occur in UTF-8, and only that byte is replaced while its neighbours stay.
    EString bad("x\xFFy");
    EXPECT_EQ(wide(bad), u"x\uFFFDy");
}

TEST(EStringForms, CachedFormFollowsTheCurrentOne)
{
    EString s("abc");
    // Asks for the wide form before the text changes, so that a conversion kept from here would
    // show up as stale text in the later checks.
    EXPECT_EQ(wide(s), u"abc");
    // Appending wide text to a narrow string turns the whole string wide; CopyFrom with narrow
    // text below turns it back.
    s += EString(u"\u00E9");
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_STREQ(s.GetAsMBCS(), "abc\u00E9");
    s.CopyFrom("new");
    EXPECT_FALSE(s.IsUnicode());
    EXPECT_EQ(wide(s), u"new");
    EXPECT_EQ(s.GetAsSTLString(), "new");
    EXPECT_EQ(s.GetAsSTLWString(), L"new");
    EXPECT_EQ(s.GetAsSTLU16String(), u"new");
}

TEST(EStringForms, RequiresUnicodeOnlyForWideTextAbove127)
{
    // The form decides first: this narrow text holds a character above 127 and still answers
    // false.
    EXPECT_FALSE(EString("\u00E9").RequiresUnicode()); // narrow
    EXPECT_FALSE(EString(u"abc").RequiresUnicode());
    EXPECT_TRUE(EString(u"ab\u00E9").RequiresUnicode());
}

TEST(EStringForms, ForceToUnicodeKeepsTheText)
{
    EString s("Gr\u00FC\u00DFe");
    // Seven bytes, because two of the five characters take two bytes each in UTF-8.
    EXPECT_EQ(s.GetLength(), 7);
    s.ForceToUnicode();
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_STREQ(s.GetAsMBCS(), "Gr\u00FC\u00DFe");
}

TEST(EStringForms, IntsArrayHasOneIntPerUnitAndAZero)
{
    EString s(u"a\U0001F600");
    const int *ints = s.GetAsInts();
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(ints[0], 'a');
    EXPECT_EQ(ints[1], 0xD83D);
    EXPECT_EQ(ints[2], 0xDE00);
    EXPECT_EQ(ints[3], 0);
    EXPECT_EQ(s.GetAsInts(), ints); // unchanged string, same array
    // The constructor takes each int as one 16-bit unit, so the surrogate pair 0xD83D, 0xDE00
    // comes back as it was.
    EXPECT_EQ(EString(ints).Compare(s), 0);
    // The old pointer must not be read after this, so the array is asked for again. The z then
    // stands at index 3, where the terminator was.
    s += EString("z"); // a change releases the array
    EXPECT_EQ(s.GetAsInts()[3], 'z');
}

/* ---- references ---- */

TEST(EStringReference, RefersWithoutCopyingUntilEdited)
{
    char text[] = "shared";
    EString s;
    s.ReferenceFrom(text);
    // EXPECT_EQ on two char pointers compares addresses; EXPECT_STREQ would also pass for a copy.
    EXPECT_EQ(s.GetAsMBCS(), text); // the caller's text itself
    EXPECT_EQ(s.GetLength(), 6);
    text[0] = 'S'; // still referred to
    EXPECT_STREQ(s.GetAsMBCS(), "Shared");
    EXPECT_EQ(s.Find("red"), 3); // searching makes the copy
    EXPECT_NE(s.GetAsMBCS(), text);
    text[0] = 'x';
    EXPECT_STREQ(s.GetAsMBCS(), "Shared");
}

TEST(EStringReference, WideReferenceAndSharing)
{
    const char16_t text[] = u"w\u00E9de";
    EString s;
    s.ReferenceFrom(text);
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_EQ(s.GetAsUTF16(), text);
    EXPECT_STREQ(s.GetAsMBCS(), "w\u00E9de");
    EString other;
    other.ReferenceFrom(s);
    // Holds even though the narrow form of s was read before: that conversion did not make s give
    // up its reference.
    EXPECT_EQ(other.GetAsUTF16(), text); // shares the outside text
    EString owned("own");
    other.ReferenceFrom(owned);
    // Sharing here would tie the string to storage that belongs to another EString and can change
    // or go away with it.
    EXPECT_NE(other.GetAsMBCS(), owned.GetAsMBCS()); // an own text is copied
    EXPECT_STREQ(other.GetAsMBCS(), "own");
}

TEST(EStringReference, NullAndUnreferableTextsAreCopied)
{
    EString s("x");
    // The cast picks the narrow overload. Null replaces the old text with an empty one instead of
    // leaving it.
    s.ReferenceFrom(static_cast<const char *>(nullptr));
    EXPECT_TRUE(s.IsEmpty());
    wchar_t w[] = L"utf32";
    s.ReferenceFrom(w);
    // Changing the source after the call shows that nothing refers to it any more.
    w[0] = L'X';
    EXPECT_STREQ(s.GetAsMBCS(), "utf32");
    const int ints[] = {'i', 0};
    s.ReferenceFrom(ints);
    EXPECT_STREQ(s.GetAsMBCS(), "i");
}

TEST(EStringReference, OwnTextIsCopiedNotReferred)
{
    EString s("abc");
    // The source lies in the string's own storage, so it has to be read before that storage is
    // released. The second call repeats this with the wide form.
    s.ReferenceFrom(s.GetAsMBCS());
    EXPECT_STREQ(s.GetAsMBCS(), "abc");
    s.ReferenceFrom(s.GetAsUTF16());
    EXPECT_STREQ(s.GetAsMBCS(), "abc");
}

/* ---- buffers ---- */

TEST(EStringBuffer, NarrowBufferIsAbsorbedOnNextUse)
{
    EString s("old text");
    char *buf = s.GetBuffer8(4096);
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(buf, "old text");
    std::strcpy(buf, "abc");
    // The length comes from what was written, 3, and neither from the old text's 8 nor from the
    // 4096 asked for.
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_STREQ(s.GetAsMBCS(), "abc");
    EXPECT_FALSE(s.IsUnicode());
    EXPECT_EQ(s.GetLength(), 3); // the buffer is gone, the text stays
}

TEST(EStringBuffer, WideBufferIsAbsorbedOnNextUse)
{
    EString s;
    char16_t *buf = s.GetBufferT(16);
    ASSERT_NE(buf, nullptr);
    std::u16string text = u"\u00E9l\u00E8ve";
    std::copy(text.begin(), text.end(), buf);
    // std::copy writes only the five units, so the terminator has to be added by hand.
    buf[text.size()] = 0;
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_STREQ(s.GetAsMBCS(), "\u00E9l\u00E8ve");
}

TEST(EStringBuffer, NarrowBufferHoldsTheWholeTextOfAWideString)
{
    // Three wide units, nine UTF-8 bytes: the buffer must hold all nine.
    EString s(u"\u6F22\u5B57\u6F22");
    // The size asked for is only a minimum: with 0 the buffer still has room for the existing
    // text. Handing it out also makes the string narrow, hence the length of 9 below instead of 3.
    char *buf = s.GetBuffer8(0);
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(buf, "\u6F22\u5B57\u6F22");
    EXPECT_EQ(s.GetLength(), 9);
}

TEST(EStringBuffer, UnterminatedBufferIsReadOnlyToItsEnd)
{
    EString s;
    char *buf = s.GetBuffer8(4);
    std::memset(buf, 'z', 4); // fills every element, keeps the last terminator
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_STREQ(s.GetAsMBCS(), "zzzz");
}

TEST(EStringBuffer, SecondBufferReplacesTheFirst)
{
    EString s;
    std::strcpy(s.GetBuffer8(8), "one");
    // The pointer from the first call is dead once this call returns.
    std::strcpy(s.GetBuffer8(8), "two"); // the first is absorbed, then freed
    EXPECT_STREQ(s.GetAsMBCS(), "two");
    EString copy(s);
    EXPECT_STREQ(copy.GetAsMBCS(), "two");
}

/* ---- elements ---- */

TEST(EStringElements, GetAtSignExtendsNarrowBytes)
{
    EString s("a\xE9");
    EXPECT_EQ(s.GetAt(0), L'a');
    // As a signed byte 0xE9 is -23, which widens to 0xFFE9 in 16 bits. The wide string below holds
    // 0xE9 as a unit of its own and gives it back unextended.
    EXPECT_EQ(s.GetAt(1), 0xFFE9);
    // An index equal to the length and a negative one both answer 0 instead of reading outside the
    // text.
    EXPECT_EQ(s.GetAt(2), 0);
    EXPECT_EQ(s.GetAt(-1), 0);
    EXPECT_EQ(EString(u"\u00E9").GetAt(0), 0xE9);
}

TEST(EStringElements, SetAt)
{
    struct Case {
        const char *name;
        EString start;
        // Counts in the form the string starts in. The narrow text of the third case is the bytes
        // C3 A9 61 62, so index 3 is the b; after the change to wide that character is at index 2,
        // and it is the one replaced.
        int index;
        // A value that does not fit one 16-bit unit, such as 0x1F600, is stored as U+FFFD and not
        // as a pair, so the length stays the same.
        wchar_t ch;
        std::string expected;
        bool unicode;
    } cases[] = {
        {"narrow ascii", EString("abc"), 1, L'X', "aXc", false},
        {"narrow above 127 makes it wide", EString("abc"), 1, L'\u00FC', "a\u00FCc", true},
        {"index names the same character in the wide form", EString("\u00E9ab"), 3, L'\u00FC',
         "\u00E9a\u00FC", true},
        {"past the end", EString("abc"), 3, L'X', "abc", false},
        {"negative", EString("abc"), -1, L'X', "abc", false},
        {"wide", EString(u"abc"), 2, L'\u20AC', "ab\u20AC", true},
        {"beyond 16 bits", EString(u"abc"), 0, static_cast<wchar_t>(0x1F600), "\uFFFDbc", true},
    };
    // The loop variable is a non-const reference because SetAt edits the string in the table.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.start.SetAt(c.index, c.ch);
        EXPECT_EQ(narrow(c.start), c.expected);
        EXPECT_EQ(c.start.IsUnicode(), c.unicode);
    }
}

TEST(EStringElements, EmptyAndIsEmpty)
{
    EString s(u"wide");
    EXPECT_FALSE(s.IsEmpty());
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    // Emptying drops the wide form as well, so the string ends up like a default-constructed one.
    EXPECT_FALSE(s.IsUnicode());
}

TEST(EStringElements, ConversionOperatorsGiveTheForms)
{
    EString s("op\u00E9");
    // The type of each variable selects the conversion operator, so changing a declaration here
    // changes what is tested.
    const char *n = s;
    EXPECT_STREQ(n, "op\u00E9");
    const wchar_t *w = s;
    EXPECT_EQ(std::wstring(w), L"op\u00E9");
    const unsigned short *u = s;
    // Index 2 is the whole character in the wide form; in the narrow form it would be only the
    // first of its two bytes.
    EXPECT_EQ(u[2], 0xE9);
    const std::string &stl = s;
    EXPECT_EQ(stl, "op\u00E9");
    const std::wstring &wstl = s;
    EXPECT_EQ(wstl, L"op\u00E9");
    const int *ints = s;
    EXPECT_EQ(ints[2], 0xE9);
}

} // namespace
