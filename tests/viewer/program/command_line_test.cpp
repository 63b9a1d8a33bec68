// The viewer program's command line: switches only where an argument
// begins, the designed comparisons (whole rest, prefix, case), the
// self-extracted split and the argument text.
#include <gtest/gtest.h>

#include "platform/base/utf.h"
#include "viewer/command_line.h"

using namespace viewer;
using Action = StartupSwitches::Action;

namespace {

// One row of the scan table: a whole command line in UTF-8, program name first, and the four
// results expected from it. Run with three false flags is what a line without a recognised switch
// must give, so such rows check that nothing was mistaken for a switch.
struct ScanCase {
    const char *line;
    Action action;
    bool automation, self_extracted, generic_title;
};

TEST(CommandLine, ScansSwitchesAtArgumentStartsOnly)
{
    // The rows pin three kinds of comparison. RegServer, like Embedding, must be the whole rest of
    // the line, in either case: "-RegServer x" stays Run. SelfExtracted is a prefix and minds
    // case: "-SelfExtractedABC" sets the flag, "-selfextracted" does not. KRGenericMainWinTitle
    // may have text after it. A separator counts after a blank, a tab or a closed quoted program
    // path, but not within quotes or at the very start of the line, where the program name stands.
    const ScanCase cases[] = {
        {"nevraviewer -RegServer", Action::Register, false, false, false},
        {"nevraviewer /UnregServer", Action::Unregister, false, false, false},
        {"nevraviewer -regserver", Action::Register, false, false, false},
        {"nevraviewer a.tsf /RegServer", Action::Register, false, false, false},
        {"nevraviewer -RegServer x", Action::Run, false, false, false},
        {"nevraviewer -Embedding x", Action::Run, false, false, false},
        {"nevraviewer -Embedding", Action::Run, true, false, false},
        {"nevraviewer -AUTOMATION", Action::Run, true, false, false},
        {"nevraviewer -SelfExtractedABC", Action::Run, false, true, false},
        {"nevraviewer -selfextracted", Action::Run, false, false, false},
        {"nevraviewer /KRGenericMainWinTitle x", Action::Run, false, false, true},
        {"nevraviewer /home/u/My-Docs/part.tsf", Action::Run, false, false, false},
        // A separator inside an argument is no switch: a path holding
        // "/SelfExtracted" would otherwise delete the installation, and
        // "-RegServer" after a folder name would register.
        {"/opt/SelfExtractedViewer/nevraviewer", Action::Run, false, false, false},
        {"/SelfExtracted/nevraviewer", Action::Run, false, false, false},
        {"/srv/RegServer", Action::Run, false, false, false},
        {"/RegServer", Action::Run, false, false, false},
        {"nevraviewer /data/x/SelfExtracted.tsf", Action::Run, false, false, false},
        {"nevraviewer /data/-RegServer", Action::Run, false, false, false},
        {"nevraviewer a-RegServer", Action::Run, false, false, false},
        {"nevraviewer \"/my docs/ -RegServer\"", Action::Run, false, false, false},
        {"\"/opt/my viewer/nevraviewer\" -RegServer", Action::Register, false, false, false},
        {"nevraviewer\t-Automation", Action::Run, true, false, false},
    };
    for (const ScanCase &c : cases) {
        StartupSwitches s = ScanCommandLine(platform::utf8_to_utf16(c.line));
        // Each expectation prints its line, since the loop would otherwise not tell which row
        // failed; EXPECT rather than ASSERT lets the remaining rows run.
        EXPECT_EQ(s.action, c.action) << c.line;
        EXPECT_EQ(s.automation, c.automation) << c.line;
        EXPECT_EQ(s.self_extracted, c.self_extracted) << c.line;
        EXPECT_EQ(s.generic_title, c.generic_title) << c.line;
    }
}

TEST(CommandLine, FindsTheTextAfterTheNextSeparatorThatBeginsAnArgument)
{
    // Walked from the left: the leading '-' begins an argument, the '/' in b/c lies inside one,
    // the '-' of "-d" follows a quote mark instead of a blank, and the '/' before e begins one
    // again. So two finds are expected, then null.
    const char16_t *text = u"-a b/c \"-d\" /e";
    const char16_t *rest = FindCommandLineSwitch(text, u"-/");
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::u16string(rest), u"a b/c \"-d\" /e");
    // The previous result starts just past a separator, in the middle of an argument. The false
    // says so, and keeps a separator at the very front of the text from counting as an argument's
    // start.
    rest = FindCommandLineSwitch(rest, u"-/", false);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::u16string(rest), u"e");
    EXPECT_EQ(FindCommandLineSwitch(rest, u"-/", false), nullptr);
    EXPECT_EQ(FindCommandLineSwitch(u"-x", u"-/", false), nullptr) << "inside an argument";
    EXPECT_EQ(FindCommandLineSwitch(u"", u"-/"), nullptr);
    EXPECT_EQ(FindCommandLineSwitch(nullptr, u"-/"), nullptr);
    // An empty result is not null: the separator was found and nothing follows it. Callers must
    // tell the two apart.
    EXPECT_EQ(std::u16string(FindCommandLineSwitch(u"-", u"-/")), u"") << "a separator that ends the text";
}

TEST(CommandLine, SplitsTheSelfExtractedArgumentText)
{
    // The text given, then the parts expected before and after the switch. The blanks next to the
    // switch belong to neither part, while those further out stay: "a b -SelfExtracted c d" gives
    // "a b" and "c d". Letters attached to the switch, as in "-SelfExtractedX", do not reach the
    // second part.
    struct Case {
        const char16_t *text, *main, *second;
    } cases[] = {
        {u"-SelfExtracted /data/x", u"", u"/data/x"},
        {u"x -SelfExtracted y", u"x", u"y"},
        {u"a b -SelfExtracted c d", u"a b", u"c d"},
        {u"-SelfExtractedX", u"", u""},
        {u"", u"", u""},
        {u"-SelfExtracted", u"", u""},
        {u"x -SelfExtracted ", u"x", u""},
    };
    for (const Case &c : cases) {
        // No row expects "?", so an output that the split leaves unwritten fails the comparison.
        std::u16string main = u"?", second = u"?";
        SplitSelfExtracted(c.text, &main, &second);
        EXPECT_EQ(main, c.main) << platform::utf16_to_utf8(c.text);
        EXPECT_EQ(second, c.second) << platform::utf16_to_utf8(c.text);
    }
}

TEST(CommandLine, JoinsArgumentsQuotingThoseWithBlanks)
{
    EXPECT_EQ(ArgumentText({}), u"");
    EXPECT_EQ(ArgumentText({"/home/u/My-Docs/part.tsf"}), u"/home/u/My-Docs/part.tsf");
    // A blank or a tab calls for quotes, and so does an empty argument, which would otherwise
    // vanish between its neighbours.
    EXPECT_EQ(ArgumentText({"a", "my file.tsf", "", "t\tab"}), u"a \"my file.tsf\" \"\" \"t\tab\"");
    // Three UTF-8 bytes become one UTF-16 unit.
    EXPECT_EQ(ArgumentText({"\xE6\xBC\xA2.tsf"}), u"\u6F22.tsf");
    // With no argument text, no blank trails the program path.
    EXPECT_EQ(FullCommandLine("/opt/nv/nevraviewer", u""), u"/opt/nv/nevraviewer");
    // Only the path is quoted here; the argument text is appended as it stands, because
    // ArgumentText has already quoted its parts.
    EXPECT_EQ(FullCommandLine("/opt/my nv/nevraviewer", u"-RegServer"), u"\"/opt/my nv/nevraviewer\" -RegServer");
}

TEST(CommandLine, ArgumentsThatAreNotUtf8KeepTheirBytes)
{
    // File names are bytes: a Latin-1 name, a sequence cut short, stray
    // bytes and a name of a real replacement character each come back as
    // given from the argument text, and a self-extracted start's two
    // strings as well.
    struct Case {
        std::vector<std::string> arguments;
        // Includes the quotes and joining blanks that ArgumentText adds, so it is not merely the
        // arguments' bytes run together.
        std::string text; // the argument text's bytes
    } const cases[] = {
        {{"caf\xE9.tsf"}, "caf\xE9.tsf"},
        {{"a\xE2\x80.tsf", "b\xFF\xFE.markup"}, "a\xE2\x80.tsf b\xFF\xFE.markup"},
        {{"my caf\xE9.tsf"}, "\"my caf\xE9.tsf\""},
        {{"\xEF\xBF\xBD.tsf", "\xC0\xAF"}, "\xEF\xBF\xBD.tsf \xC0\xAF"},
    };
    for (Case const &c : cases) {
        std::u16string const text = ArgumentText(c.arguments);
        // name_from_utf16 has to undo what ArgumentText did to undecodable bytes. A genuine EF BF
        // BD must also return as itself, so it cannot share its form with a bad byte.
        EXPECT_EQ(platform::name_from_utf16(text), c.text);
        // Switches are found as before around such names.
        EXPECT_EQ(ScanCommandLine(FullCommandLine("/opt/nv/nevraviewer", text)).action,
                  StartupSwitches::Action::Run);
    }
    std::u16string main, second;
    // The bad bytes stand on both sides of the switch, so each half must convert back by itself
    // after the cut.
    SplitSelfExtracted(ArgumentText({"d\xE9.tsf", "-SelfExtracted", "n\xE9.markup"}), &main, &second);
    EXPECT_EQ(platform::name_from_utf16(main), "d\xE9.tsf");
    EXPECT_EQ(platform::name_from_utf16(second), "n\xE9.markup");
    EXPECT_EQ(platform::name_from_utf16(FullCommandLine("/opt/caf\xE9/nevraviewer", u"")), "/opt/caf\xE9/nevraviewer");
}

} // namespace
