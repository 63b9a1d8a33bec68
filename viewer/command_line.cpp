/*
 * command_line.cpp - the viewer program's command-line scanner and
 * argument text (command_line.h).
 *
 * The comparisons are those of the designed scanner: the whole rest of the
 * line for the registration and automation words, a prefix for the
 * self-extracted and title words. Only the places where a separator counts
 * differ: where an argument begins, never inside one.
 */
#include "viewer/command_line.h"

#include "platform/base/utf.h"

namespace viewer {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

bool is_separator(char16_t c, const char16_t *separators)
{
    for (const char16_t *s = separators; *s; ++s)
        if (*s == c)
            return true;
    return false;
}

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool equals_ignoring_case(const char16_t *text, std::u16string_view word)
{
    size_t i = 0;
    for (; i < word.size(); ++i)
        if (text[i] == 0 || ascii_lower(text[i]) != ascii_lower(word[i]))
            return false;
    return text[i] == 0;
}

bool begins_with(const char16_t *text, std::u16string_view word)
{
    for (size_t i = 0; i < word.size(); ++i)
        if (text[i] != word[i])
            return false;
    return true;
}

/* The text after the first argument (the program's path). */
const char16_t *after_first_argument(const char16_t *p)
{
    while (is_blank(*p))
        ++p;
    bool quoted = false;
    for (; *p; ++p) {
        if (*p == u'"')
            quoted = !quoted;
        else if (is_blank(*p) && !quoted)
            break;
    }
    return p;
}

} // namespace

const char16_t *FindCommandLineSwitch(const char16_t *text, const char16_t *separators, bool at_start)
{
    if (!text || !separators)
        return nullptr;
    bool quoted = false;
    bool argument_start = at_start;
    for (const char16_t *p = text; *p; ++p) {
        char16_t c = *p;
        if (!quoted && argument_start && is_separator(c, separators))
            return p + 1;
        if (c == u'"')
            quoted = !quoted;
        argument_start = !quoted && is_blank(c);
    }
    return nullptr;
}

StartupSwitches ScanCommandLine(const std::u16string &full_line)
{
    StartupSwitches result;
    const char16_t *p = after_first_argument(full_line.c_str());
    // p stands on the blank after the program's path (or the end), so the
    // next argument begins after it; nothing before counts.
    bool at_start = false;
    while (const char16_t *rest = FindCommandLineSwitch(p, u"-/", at_start)) {
        if (equals_ignoring_case(rest, u"UnregServer")) {
            result.action = StartupSwitches::Action::Unregister;
            return result;
        }
        if (equals_ignoring_case(rest, u"RegServer")) {
            result.action = StartupSwitches::Action::Register;
            return result;
        }
        if (equals_ignoring_case(rest, u"Automation") || equals_ignoring_case(rest, u"Embedding")) {
            result.automation = true;
            return result;
        }
        if (begins_with(rest, u"SelfExtracted")) {
            result.self_extracted = true;
            return result;
        }
        if (begins_with(rest, u"KRGenericMainWinTitle")) {
            result.generic_title = true;
            return result;
        }
        p = rest;
        at_start = false;
    }
    return result;
}

void SplitSelfExtracted(const std::u16string &argument_text, std::u16string *main, std::u16string *second)
{
    static constexpr std::u16string_view kMarker = u" -SelfExtracted ";
    size_t i = argument_text.find(kMarker);
    if (i == std::u16string::npos) {
        // The designed index 15 is i + 16 with i = -1; a shorter text has
        // nothing there.
        *main = std::u16string();
        *second = argument_text.size() > 15 ? argument_text.substr(15) : std::u16string();
        return;
    }
    *main = argument_text.substr(0, i);
    *second = argument_text.substr(i + kMarker.size());
}

std::u16string ArgumentText(const std::vector<std::string> &arguments)
{
    std::u16string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            text += u' ';
        // A file's name is bytes: those that are not UTF-8 travel in the
        // text as platform::name_to_utf16 carries them, to be the same
        // bytes again when the viewer opens the file.
        std::u16string arg = platform::name_to_utf16(arguments[i]);
        bool quote = arg.empty() || arg.find_first_of(u" \t") != std::u16string::npos;
        if (quote)
            text += u'"';
        text += arg;
        if (quote)
            text += u'"';
    }
    return text;
}

std::u16string FullCommandLine(const std::string &program_path, const std::u16string &argument_text)
{
    std::u16string path = platform::name_to_utf16(program_path);
    std::u16string line;
    if (path.find_first_of(u" \t") != std::u16string::npos)
        line = u"\"" + path + u"\"";
    else
        line = path;
    if (!argument_text.empty())
        line += u" " + argument_text;
    return line;
}

} // namespace viewer
