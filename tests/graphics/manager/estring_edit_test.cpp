/*
 * estring_edit_test.cpp - EString searching, slicing, editing, case mapping,
 * comparison, concatenation and path operations, on both forms.
 */
#include "graphics/manager/EString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs EString operations over small tables of inputs and expected results, and reports a failing
// row through SCOPED_TRACE. Many tables go through both_forms, which hands the check one narrow
// and one wide string of the same text, so a single expected index or text has to hold for both.
// Results are turned into narrow text before they are compared, which lets one literal serve
// either form; IsUnicode is checked separately where the form matters. Where bytes and wide units
// count differently, the tests build the strings directly instead.
std::string narrow(EString const &s) { return s.GetAsMBCS(); }

/* Runs a check on a narrow and on a wide string of the same ASCII text, so
 * that both forms answer alike where the element counts agree. */
template <typename Fn>
void both_forms(const char *text, Fn fn)
{
    {
        // The trace lasts only for this block, so a failure in the second run is not also labelled
        // narrow.
        SCOPED_TRACE("narrow");
        fn(EString(text));
    }
    {
        SCOPED_TRACE("wide");
        // The wide string starts from the same narrow text and is converted in place, so the two
        // runs cannot differ in content.
        EString w(text);
        w.ForceToUnicode();
        fn(w);
    }
}

/* ---- searching ---- */

TEST(EStringSearch, FindAndReverseFind)
{
    // The start is the lowest index for Find and the highest index at which a ReverseFind match
    // may begin. For "bc" in "abcabc" with start 2, Find gives 4, while ReverseFind goes back to
    // 1. A start of -1 means the whole string in either direction. Past the end, Find gives -1 but
    // ReverseFind still searches from the last element, so "c" from 7 is found at 5.
    struct Case {
        const char *text;
        const char *what;
        int start;
        int find;
        int reverse;
    } cases[] = {
        {"abcabc", "bc", 0, 1, -1},
        {"abcabc", "bc", 2, 4, 1},
        {"abcabc", "bc", -1, 1, 4},
        {"abcabc", "x", 0, -1, -1},
        {"abcabc", "abc", 3, 3, 3},
        {"abcabc", "c", 6, -1, 5},
        {"abcabc", "c", 7, -1, 5},
        {"", "a", 0, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.what + " @" + std::to_string(c.start));
        // The lambda takes its string by value, so nothing done to it reaches the caller's copy.
        both_forms(c.text, [&](EString s) {
            EXPECT_EQ(s.Find(c.what, c.start), c.find);
            EXPECT_EQ(s.ReverseFind(c.what, c.start), c.reverse);
        });
    }
}

TEST(EStringSearch, IndexesCountElementsOfTheCurrentForm)
{
    // Each é takes two bytes in narrow text, so the elements are é at 0, t at 2, é at 3 and the
    // exclamation mark at 5. In the wide string below, the same characters sit at 0, 1, 2 and 3.
    // An index from one form must not be used on the other.
    EString n("\u00E9t\u00E9!");
    EXPECT_EQ(n.Find("!"), 5);                // bytes
    EXPECT_EQ(n.Find(EString(u"t\u00E9")), 2); // a wide text is searched as narrow
    EString w(u"\u00E9t\u00E9!");
    EXPECT_EQ(w.Find("!"), 3);                // units
    EXPECT_EQ(w.Find("t\u00E9"), 1);
}

TEST(EStringSearch, NoCase)
{
    both_forms("Hello World", [](EString s) {
        EXPECT_EQ(s.FindNoCase("WORLD"), 6);
        EXPECT_EQ(s.FindNoCase("o", 5), 7);
        // With no start given, the reverse search covers the whole string: the last o of "Hello
        // World" is at 7, the first at 4.
        EXPECT_EQ(s.ReverseFindNoCase("O"), 7);
        EXPECT_EQ(s.FindNoCase("xyz"), -1);
    });
    // Case folding in wide text reaches beyond ASCII: É and é have to match here.
    EString w(u"\u00C9COLE");
    EXPECT_EQ(w.FindNoCase(EString(u"\u00E9cole")), 0);
}

TEST(EStringSearch, FindOneOfAndNotOf)
{
    // Forward and reverse searches treat a start outside the text differently. In "a,b;c" a
    // forward start of 5 finds nothing, while a reverse start of 9 begins at the last element and
    // finds the semicolon at 3. An empty set matches no character, so the NotOf searches stop at
    // the first character they look at: 0 forward and 2 backward in "abc".
    struct Case {
        const char *text;
        const char *set;
        int start, rstart; // forward and reverse starts
        int one_of, rev_one_of, not_of, rev_not_of;
    } cases[] = {
        {"a,b;c", ",;", 0, -1, 1, 3, 0, 4},
        {"a,b;c", ",;", 2, 2, 3, 1, 2, 2},
        {"a,b;c", ",;", -1, 0, 1, -1, 0, 0},
        {"a,b;c", ",;", 5, 9, -1, 3, -1, 4},
        {"   ", " ", 0, -1, 0, 2, -1, -1},
        {"abc", "", 0, -1, -1, -1, 0, 2},
        {"", "a", 0, -1, -1, -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.set + " @" + std::to_string(c.start) + "," +
                     std::to_string(c.rstart));
        both_forms(c.text, [&](EString s) {
            EXPECT_EQ(s.FindOneOf(c.set, c.start), c.one_of);
            EXPECT_EQ(s.ReverseFindOneOf(c.set, c.rstart), c.rev_one_of);
            EXPECT_EQ(s.FindOneNotOf(c.set, c.start), c.not_of);
            EXPECT_EQ(s.ReverseFindOneNotOf(c.set, c.rstart), c.rev_not_of);
        });
    }
}

TEST(EStringSearch, SetCharactersMatchWhole)
{
    // "é" is C3 A9 and "è" C3 A8: sharing a byte makes no match.
    EString n("\u00E8a\u00E9");
    // Indexes are in bytes: è fills 0 and 1, a is at 2 and é starts at 3. A search byte by byte
    // would stop at 0 here, on the C3 that both letters share.
    EXPECT_EQ(n.FindOneOf("\u00E9"), 3);
    EXPECT_EQ(n.FindOneNotOf("\u00E8"), 2);
    // The emoji is a surrogate pair at units 1 and 2, with y at 3. Searching backward for
    // something other than y must give 1, the start of the pair, and not 2, its second half.
    EString w(u"x\U0001F600y");
    EXPECT_EQ(w.FindOneOf(EString(u"\U0001F600")), 1);
    EXPECT_EQ(w.ReverseFindOneNotOf("y"), 1);
}

TEST(EStringSearch, Spans)
{
    // Both spans are prefixes: SpanExcluding stops before the first character in the set,
    // SpanIncluding before the first one outside it. For "  x " and a space, that gives an empty
    // text and the two leading spaces; the trailing space plays no part.
    struct Case {
        const char *text;
        const char *set;
        const char *excluding;
        const char *including;
    } cases[] = {
        {"abc", ",", "abc", ""},
        {"ab,c", ",", "ab", ""},
        {"   ", " ", "", ""},
        {"  x ", " ", "", "  "},
        {"123abc", "0123456789", "", "123"},
        {"abc123", "0123456789", "abc", ""},
        {"", "a", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.set);
        both_forms(c.text, [&](EString s) {
            EXPECT_EQ(narrow(s.SpanExcluding(c.set)), c.excluding);
            EXPECT_EQ(narrow(s.SpanIncluding(c.set)), c.including);
        });
    }
}

/* ---- slicing ---- */

TEST(EStringSlice, MidLeftRight)
{
    // Left and Right differ when asked for too much: Left(99) gives all six characters, but
    // Right(7) gives an empty text. For Mid, a negative start gives an empty text, a negative
    // count means the rest, and a count that runs past the end is cut, so Mid(4,10) is "ef".
    struct Case {
        const char *what;
        EString (*fn)(EString const &);
        const char *expected;
    } cases[] = {
        {"Mid(1,2)", [](EString const &s) { return s.Mid(1, 2); }, "bc"},
        {"Mid(4,10)", [](EString const &s) { return s.Mid(4, 10); }, "ef"},
        {"Mid(6,1)", [](EString const &s) { return s.Mid(6, 1); }, ""},
        {"Mid(9)", [](EString const &s) { return s.Mid(9); }, ""},
        {"Mid(2)", [](EString const &s) { return s.Mid(2); }, "cdef"},
        {"Mid(-1,2)", [](EString const &s) { return s.Mid(-1, 2); }, ""},
        {"Mid(2,-1)", [](EString const &s) { return s.Mid(2, -1); }, "cdef"},
        {"Left(2)", [](EString const &s) { return s.Left(2); }, "ab"},
        {"Left(0)", [](EString const &s) { return s.Left(0); }, ""},
        {"Left(99)", [](EString const &s) { return s.Left(99); }, "abcdef"},
        {"Right(2)", [](EString const &s) { return s.Right(2); }, "ef"},
        {"Right(6)", [](EString const &s) { return s.Right(6); }, "abcdef"},
        {"Right(7)", [](EString const &s) { return s.Right(7); }, ""},
        {"Right(100)", [](EString const &s) { return s.Right(100); }, ""},
        {"Right(0)", [](EString const &s) { return s.Right(0); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        both_forms("abcdef", [&](EString s) {
            EString r = c.fn(s);
            EXPECT_EQ(narrow(r), c.expected);
            // Slicing must leave the source as it was.
            EXPECT_EQ(narrow(s), "abcdef");
        });
    }
}

TEST(EStringSlice, SliceKeepsTheForm)
{
    // The form is checked apart from the text, since narrow() would hide a slice that changed
    // form.
    EXPECT_TRUE(EString(u"abc").Mid(1).IsUnicode());
    EXPECT_FALSE(EString("abc").Mid(1).IsUnicode());
}

/* ---- editing ---- */

TEST(EStringEdit, Delete)
{
    // Delete returns the length after the edit. A count of -1 or one beyond the end removes
    // everything from the position on, so (2,100) leaves "ab". A position of -1, 6 or more in this
    // text of six, or a count of zero, changes nothing and returns 6.
    struct Case {
        int pos, count;
        const char *expected;
        int length;
    } cases[] = {
        {2, -1, "ab", 2},
        {2, 2, "abef", 4},
        {2, 4, "ab", 2},
        {2, 100, "ab", 2},
        {0, 1, "bcdef", 5},
        {6, 1, "abcdef", 6},
        {10, 1, "abcdef", 6},
        {-1, 1, "abcdef", 6},
        {1, 0, "abcdef", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pos) + "," + std::to_string(c.count));
        both_forms("abcdef", [&](EString s) {
            EXPECT_EQ(s.Delete(c.pos, c.count), c.length);
            EXPECT_EQ(narrow(s), c.expected);
        });
    }
}

TEST(EStringEdit, Insert)
{
    // A position outside the text appends: both -1 and 10 turn "ab" into "abx". This differs from
    // Delete, which does nothing for such positions.
    struct Case {
        const char *text;
        int pos;
        const char *what;
        const char *expected;
    } cases[] = {
        {"ab", 10, "x", "abx"},
        {"ab", 2, "x", "abx"},
        {"ab", 1, "xy", "axyb"},
        {"ab", 0, "x", "xab"},
        {"ab", -1, "x", "abx"},
        {"", 0, "x", "x"},
        {"ab", 1, "", "ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.pos));
        both_forms(c.text, [&](EString s) {
            // Insert returns the new length. The rows are ASCII, so the byte count of the expected
            // text is also its length in wide units.
            EXPECT_EQ(s.Insert(c.pos, c.what), static_cast<int>(std::string(c.expected).size()));
            EXPECT_EQ(narrow(s), c.expected);
        });
    }
}

TEST(EStringEdit, InsertWideIntoNarrowMakesItWide)
{
    EString s("ab");
    // é could be stored as narrow text too; it is the form of the argument, not its content, that
    // makes the result wide.
    s.Insert(1, EString(u"\u00E9"));
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_EQ(narrow(s), "a\u00E9b");
}

TEST(EStringEdit, Replace)
{
    // Matches are taken left to right without overlap, and text already written is not searched
    // again. In "aab", replacing "ab" with "b" gives "ab" with a count of 1, although the result
    // holds "ab" once more. Likewise "aaa" with "a" to "aa" stops after 3 replacements. A
    // replacement equal to the search text still counts.
    struct Case {
        const char *text, *from, *to, *expected;
        int count;
    } cases[] = {
        {"aab", "ab", "b", "ab", 1},
        {"aaa", "a", "aa", "aaaaaa", 3},
        {"abcabc", "bc", "", "aa", 2},
        {"abc", "x", "y", "abc", 0},
        {"abc", "", "y", "abc", 0},
        {"", "", "", "", 0},
        {"abab", "ab", "ab", "abab", 2},
        {"xxxx", "xx", "x", "xx", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + ": " + c.from + " -> " + c.to);
        both_forms(c.text, [&](EString s) {
            EXPECT_EQ(s.Replace(c.from, c.to), c.count);
            EXPECT_EQ(narrow(s), c.expected);
        });
    }
}

TEST(EStringEdit, ReplaceWithAWideArgumentWorksWide)
{
    EString s("na\u00EFve na\u00EFve");
    // Here the search text is wide and the replacement narrow; one wide argument is enough to make
    // the string wide.
    EXPECT_EQ(s.Replace(EString(u"\u00EF"), "i"), 2);
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_EQ(narrow(s), "naive naive");
}

TEST(EStringEdit, ReplaceAndRemoveWithEmptySearchTextChangeNothing)
{
    both_forms("text", [](EString s) {
        EXPECT_EQ(s.Replace("", "x"), 0);
        // An empty search text would match at any position, so the edits have to treat it as no
        // match, even when the replacement is empty too.
        EXPECT_EQ(s.Replace(EString(), EString()), 0);
        EXPECT_EQ(s.Remove(""), 0);
        EXPECT_EQ(narrow(s), "text");
    });
}

TEST(EStringEdit, ReplaceWithItself)
{
    EString s("abc");
    // The search text is the very string being rewritten, so it has to stay readable until the
    // matching is done.
    EXPECT_EQ(s.Replace(s, "x"), 1);
    EXPECT_EQ(narrow(s), "x");
}

TEST(EStringEdit, Remove)
{
    both_forms("a-b-c", [](EString s) {
        EXPECT_EQ(s.Remove("-"), 2);
        EXPECT_EQ(narrow(s), "abc");
    });
}

TEST(EStringEdit, Trim)
{
    // A text made up only of characters in the set is left whole: three spaces stay three spaces,
    // not an empty string. Callers cannot use Trim to test for blank text. The order of characters
    // in the set does not matter, and characters inside the text stay, as in "a b".
    struct Case {
        const char *text, *set, *left, *right, *both;
    } cases[] = {
        {"   ", " ", "   ", "   ", "   "},
        {"  a  ", " ", "a  ", "  a", "a"},
        {"a", " ", "a", "a", "a"},
        {"", " ", "", "", ""},
        {"xyaxy", "yx", "axy", "xya", "a"},
        {" \t a b \n", " \t\n", "a b \n", " \t a b", "a b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        both_forms(c.text, [&](EString s) {
            // Trim edits the string it is called on, so each of the three calls gets a copy with
            // both ends still in place.
            EString l(s), r(s), b(s);
            EXPECT_EQ(narrow(l.TrimLeft(c.set)), c.left);
            EXPECT_EQ(narrow(r.TrimRight(c.set)), c.right);
            EXPECT_EQ(narrow(b.Trim(c.set)), c.both);
        });
    }
}

TEST(EStringEdit, TrimNeverSplitsACharacter)
{
    // The bytes of è are C3 A8. Trimming by single bytes would go on into the following é, take
    // its C3 and leave a stray A9 at the front.
    EString s("\u00E8\u00E9x\u00E9\u00E8");
    s.Trim("\u00E8");
    EXPECT_EQ(narrow(s), "\u00E9x\u00E9");
}

TEST(EStringEdit, CaseMapping)
{
    struct Case {
        EString text;
        const char *upper, *lower;
    } cases[] = {
        {EString("Mixed Case 123"), "MIXED CASE 123", "mixed case 123"},
        // Narrow text maps ASCII letters only and keeps multibyte characters.
        {EString("\u00E9t\u00E9"), "\u00E9T\u00E9", "\u00E9t\u00E9"},
        {EString(u"\u00E9t\u00E9"), "\u00C9T\u00C9", "\u00E9t\u00E9"},
        {EString(u"\u0391\u03B2\u0436"), "\u0391\u0392\u0416", "\u03B1\u03B2\u0436"},
        {EString(u"a\U0001F600"), "A\U0001F600", "a\U0001F600"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(narrow(c.text));
        EString u(c.text), l(c.text);
        u.MakeUpper();
        l.MakeLower();
        EXPECT_EQ(narrow(u), c.upper);
        EXPECT_EQ(narrow(l), c.lower);
        // Mapping must keep the form as well as the text.
        EXPECT_EQ(u.IsUnicode(), c.text.IsUnicode());
    }
}

TEST(EStringEdit, MakeReverseKeepsCharactersWhole)
{
    // Reversing by element would break the last two rows: é and 漢 take two and three bytes in
    // narrow text, and the emoji takes two units in wide text. Their elements must keep their
    // order while the characters change places.
    struct Case {
        EString text;
        const char *expected;
    } cases[] = {
        {EString("abc"), "cba"},
        {EString(""), ""},
        {EString("a\u00E9\u6F22"), "\u6F22\u00E9a"},
        {EString(u"x\U0001F600y"), "y\U0001F600x"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.expected);
        c.text.MakeReverse();
        EXPECT_EQ(narrow(c.text), c.expected);
    }
}

/* ---- comparison and concatenation ---- */

TEST(EStringCompare, CompareAcrossForms)
{
    // Strings of different form compare by content. Elements compare as unsigned values: é starts
    // with byte C3, which as a signed char would be negative and sort before "a", and the unit
    // FFFF has to sort after "a" for the same reason.
    struct Case {
        EString a, b;
        int sign;
    } cases[] = {
        {EString("a"), EString(u"a"), 0},
        {EString(u"a"), EString("a"), 0},
        {EString("a"), EString("b"), -1},
        {EString("b"), EString("a"), 1},
        {EString("ab"), EString("a"), 1},
        {EString(""), EString(u""), 0},
        {EString("\u00E9"), EString(u"\u00E9"), 0},
        {EString("a"), EString("\u00E9"), -1}, // bytes compare unsigned
        {EString(u"\uFFFF"), EString(u"a"), 1},
        {EString("A"), EString("a"), -1},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(narrow(c.a) + " vs " + narrow(c.b));
        int r = c.a.Compare(c.b);
        // Only the sign of the result is tested, so its size is free to vary: a result of -5 gives
        // 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST(EStringCompare, CompareNoCase)
{
    EXPECT_EQ(EString("HeLLo").CompareNoCase("hello"), 0);
    EXPECT_EQ(EString(u"\u00C9T\u00C9").CompareNoCase(EString(u"\u00E9t\u00E9")), 0);
    // Compared by raw value, B (42 hex) would come before a (61 hex); ignoring case reverses that.
    EXPECT_LT(EString("a").CompareNoCase("B"), 0);
}

TEST(EStringCompare, Operators)
{
    // One operand is narrow and the other wide, so the operators below are tried across forms and
    // against plain literals on either side.
    EString a("apple"), b(u"banana");
    EXPECT_TRUE(a == "apple");
    EXPECT_TRUE("apple" == a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > "apple");
    EXPECT_TRUE(a <= EString(u"apple"));
    EXPECT_TRUE(a >= "apple");
    EXPECT_TRUE(b == L"banana");
    EXPECT_TRUE(b == u"banana");
}

TEST(EStringConcat, Forms)
{
    // The sum is wide as soon as either side is wide, even if the wide or the narrow side is
    // empty.
    struct Case {
        EString a, b;
        const char *expected;
        bool unicode;
    } cases[] = {
        {EString("ab"), EString("cd"), "abcd", false},
        {EString("ab"), EString(u"cd"), "abcd", true},
        {EString(u"ab"), EString("cd"), "abcd", true},
        {EString(""), EString(u"cd"), "cd", true}, // takes the other's form
        {EString(u"ab"), EString(""), "ab", true},
        {EString("\u00E9"), EString(u"\u6F22"), "\u00E9\u6F22", true},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // The sum is taken and checked before the += below changes its left operand.
        EString sum = c.a + c.b;
        EXPECT_EQ(narrow(sum), c.expected);
        EXPECT_EQ(sum.IsUnicode(), c.unicode);
        c.a += c.b;
        EXPECT_EQ(narrow(c.a), c.expected);
    }
}

TEST(EStringConcat, WithNarrowTextAndItself)
{
    EString s("mid");
    EXPECT_EQ(narrow("pre-" + s + "-post"), "pre-mid-post");
    // Source and target are the same string, so growing the target must not lose the text still to
    // be appended.
    s += s;
    EXPECT_EQ(narrow(s), "midmid");
    EString w(u"w");
    w += w;
    EXPECT_EQ(narrow(w), "ww");
}

/* ---- paths ---- */

TEST(EStringPath, Operations)
{
    // The extension starts at the last dot of the name, so "a.b.c" has stem "a.b". A dot that
    // begins the name, as in ".profile", or one in a directory, as in "dir.x/file", starts no
    // extension. "file." has an empty extension, yet RemoveExtension still drops its dot. The
    // separator is only the one passed in, so with a slash "dir\win.txt" is all name.
    struct Case {
        const char *text;
        const char *path, *name, *stem, *ext, *removed;
    } cases[] = {
        {"dir/.profile", "dir/", ".profile", ".profile", "", "dir/.profile"},
        {"dir/a.b.c", "dir/", "a.b.c", "a.b", "c", "dir/a.b"},
        {"dir.x/file", "dir.x/", "file", "file", "", "dir.x/file"},
        {"name", "", "name", "name", "", "name"},
        {"a/b", "a/", "b", "b", "", "a/b"},
        {"a/b/", "a/b/", "", "", "", "a/b/"},
        {"/root.txt", "/", "root.txt", "root", "txt", "/root"},
        {"file.", "", "file.", "file", "", "file"},
        {"", "", "", "", "", ""},
        {"dir\\win.txt", "", "dir\\win.txt", "dir\\win", "txt", "dir\\win"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        both_forms(c.text, [&](EString s) {
            EXPECT_EQ(narrow(s.GetFilePath('/')), c.path);
            EXPECT_EQ(narrow(s.GetFileName('/')), c.name);
            EXPECT_EQ(narrow(s.GetFileNameNoExtension('/')), c.stem);
            EXPECT_EQ(narrow(s.GetExtension('/')), c.ext);
            // This call edits the string, so it has to come after the four getters.
            s.RemoveExtension('/');
            EXPECT_EQ(narrow(s), c.removed);
        });
    }
}

TEST(EStringPath, OtherSeparatorAndWideNames)
{
    // With the backslash as separator the same kind of path does split, and the drive stays in the
    // path part.
    EString s("C:\\docs\\plan.v2.tsf");
    EXPECT_EQ(narrow(s.GetFilePath('\\')), "C:\\docs\\");
    EXPECT_EQ(narrow(s.GetExtension('\\')), "tsf");
    EString w(u"d/\u6F22\u5B57.txt");
    EXPECT_EQ(narrow(w.GetFileNameNoExtension('/')), "\u6F22\u5B57");
    EXPECT_TRUE(w.GetFileName('/').IsUnicode());
}

} // namespace
