/*
 * command_line.h - the viewer program's command line: the argument text
 * made from the program's arguments, the switch scanner and the split of a
 * self-extracted start's argument text.
 *
 * Switches are "-" or "/" followed by a word, and count only where they
 * begin an argument: at the start of the text or after a blank outside
 * double quotes. Paths here are full of "/" (and names hold "-"), so a
 * separator inside an argument is never taken for a switch, and the
 * program's own path, the first argument, is never scanned.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

/* What the scan of the full command line decided. */
struct StartupSwitches {
    enum class Action { Run, Register, Unregister };
    Action action = Action::Run;
    bool automation = false;
    bool self_extracted = false;
    bool generic_title = false;
};

/* The text after the next separator character of text (any of the
 * characters of separators) that begins an argument, or null when the
 * text ends first. at_start tells whether text[0] begins an argument (the
 * start of a line) or lies inside one (the text after a separator already
 * found); quotes are counted from text[0], which must lie outside quotes. */
const char16_t *FindCommandLineSwitch(const char16_t *text, const char16_t *separators, bool at_start = true);

/* Scans the full command line (the program's path, then the argument
 * text): the first rest after "-" or "/" that equals "UnregServer" or
 * "RegServer" (whole rest, any case) ends the scan with that action;
 * "Automation" or "Embedding" (whole rest, any case) sets automation,
 * a rest beginning with "SelfExtracted" (case counts) sets self-extracted
 * and one beginning with "KRGenericMainWinTitle" sets the generic title,
 * each ending the scan. */
StartupSwitches ScanCommandLine(const std::u16string &full_line);

/* The main and second strings of a self-extracted start: the argument text
 * before " -SelfExtracted " (with both blanks) and the text after it; when
 * the text lacks it, an empty main string and the text from index 15 (the
 * length of "-SelfExtracted ") on, empty when the text is shorter. */
void SplitSelfExtracted(const std::u16string &argument_text, std::u16string *main, std::u16string *second);

/* The argument text of the arguments (file names and words, any bytes):
 * joined by single blanks, each argument that holds a blank or a tab, or
 * is empty, in double quotes. Each argument is converted by
 * platform::name_to_utf16, so that platform::name_from_utf16 gives back
 * its very bytes, those that are not UTF-8 too. */
std::u16string ArgumentText(const std::vector<std::string> &arguments);

/* The full command line: the program's path (converted as an argument,
 * quoted when it holds a blank or a tab), then a blank and the argument
 * text when there is one. */
std::u16string FullCommandLine(const std::string &program_path, const std::u16string &argument_text);

} // namespace viewer
