/*
 * comment_texts.cpp - readers and writers of the texts of reviews and
 * comments.
 *
 * The readers work on the UTF-8 form of the text with plain byte scans;
 * numbers are read digit by digit or through EString, whose scans use the
 * "C" locale, and written through EString::Format, which formats in the
 * "C" locale, so that a process running under a decimal-comma locale
 * writes and reads the same texts as any other.
 */
#include "redline/model/comment_texts.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "redline/model/segment_scopes.h"

using redline_model::utf8;

namespace {

std::string lowered(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/* The value of the option named key in an option text ("key=value, ..."):
 * what follows the first occurrence of key that blanks and "=" follow,
 * with the blanks after "=" skipped, up to the first character of stops
 * (or the end). False when no occurrence of key is followed by "=". */
bool option_value(const std::string &text, const char *key, const char *stops, std::string &value)
{
    size_t const length = std::strlen(key);
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t i = at + length;
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size() || text[i] != '=')
            continue;
        ++i;
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t const end = text.find_first_of(stops, i);
        value = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        return true;
    }
    return false;
}

} // namespace

int AcceptedStateOfText(const EString &value)
{
    std::string const text = utf8(value);
    if (text.empty())
        return 0;
    return text.find("yes") != std::string::npos ? 1 : 2;
}

bool SeenByHasName(const EString &seenby, const EString &name)
{
    std::string const names = utf8(seenby);
    std::string const wanted = utf8(name);
    if (wanted.empty())
        return true;
    // A whole name: bounded by the start or a "-" before it and by the end
    // or a "-" after it.
    for (size_t at = names.find(wanted); at != std::string::npos; at = names.find(wanted, at + 1)) {
        size_t const end = at + wanted.size();
        bool const starts = at == 0 || names[at - 1] == '-';
        bool const ends = end == names.size() || names[end] == '-';
        if (starts && ends)
            return true;
    }
    return false;
}

EString SeenByWithName(const EString &seenby, const EString &name)
{
    if (SeenByHasName(seenby, name))
        return seenby;
    if (seenby.IsEmpty())
        return name;
    return seenby + "-" + name;
}

bool ParseCommentDateTime(const EString &value, int64_t &seconds)
{
    std::string const text = utf8(value);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    // Accumulated as a negative number, whose range reaches INT64_MIN.
    int64_t number = 0;
    for (; i < text.size(); ++i) {
        unsigned char const c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9')
            return false;
        int const digit = c - '0';
        if (number < (INT64_MIN + digit) / 10)
            return false;
        number = number * 10 - digit;
    }
    if (!negative) {
        if (number == INT64_MIN)
            return false;
        number = -number;
    }
    seconds = number;
    return true;
}

EString CommentDateTimeOption(int64_t seconds)
{
    EString option;
    option.Format(EString("datetime=%lld"), static_cast<long long>(seconds));
    return option;
}

EString FormatCommentDate(int64_t seconds)
{
    time_t const when = static_cast<time_t>(seconds);
    if (static_cast<int64_t>(when) != seconds)
        return EString();
    struct tm local;
    if (!localtime_r(&when, &local))
        return EString();
    char text[128] = {};
    if (std::strftime(text, sizeof text, "%x - %X", &local) == 0)
        return EString();
    return EString(text);
}

EString CommentDateTextOf(const EString &value)
{
    int64_t seconds = 0;
    if (!ParseCommentDateTime(value, seconds))
        return EString();
    return FormatCommentDate(seconds);
}

int NumberAfterPrefixInName(const EString &name, const EString &prefix)
{
    std::string const text = utf8(name);
    std::string const wanted = utf8(prefix);
    if (text.find(wanted) == std::string::npos)
        return 0;
    return EString(text.substr(wanted.size()).c_str()).GetAsInt();
}

bool NumberFollowingPrefix(const EString &name, const EString &prefix, int &number)
{
    std::string const text = utf8(name);
    std::string const wanted = utf8(prefix);
    size_t const at = text.find(wanted);
    if (at == std::string::npos)
        return false;
    number = EString(text.substr(at + wanted.size()).c_str()).GetAsInt();
    return true;
}

void ParseMarkupFontName(EString &name, int &effects, const EString &font)
{
    std::string const text = utf8(font);
    std::string const folded = lowered(text);
    size_t const gdi = folded.find("-gdi");
    effects = 0;
    if (gdi == std::string::npos) {
        name = EString(text.c_str());
        return;
    }
    name = EString(text.substr(0, gdi).c_str());
    std::string const rest = folded.substr(gdi);
    if (rest.find("italic") != std::string::npos)
        effects |= 2;
    if (rest.find("bold") != std::string::npos)
        effects |= 1;
}

EString MarkupFontSuffix(int effects)
{
    std::string suffix = "-GDI-VECTOR";
    if (effects & 2)
        suffix += "-ITALIC";
    if (effects & 1)
        suffix += "-BOLD";
    return EString(suffix.c_str());
}

EString MarkupTextFontSpec(const EString &english_name, int effects, double size)
{
    std::string quoted;
    for (char c : utf8(english_name)) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    EString spec;
    spec.Format(EString("name='%s%s', size=%lf oru, size tolerance=0 pt, no transforms, line spacing = %f"),
                quoted.c_str(), MarkupFontSuffix(effects).GetAsUTF8(), size, 0.9);
    return spec;
}

EString FontNameOfFontText(const EString &font_text)
{
    std::string value;
    if (!option_value(utf8(font_text), "name", ",", value))
        return EString();
    size_t const first = value.find_first_not_of(" (\"'`");
    if (first == std::string::npos)
        return EString();
    size_t const last = value.find_last_not_of(" )\"'`");
    return EString(value.substr(first, last - first + 1).c_str());
}

float FontSizeOfFontText(const EString &font_text)
{
    std::string value;
    if (!option_value(utf8(font_text), "size", " ,", value))
        return 0.0f;
    return static_cast<float>(EString(value.c_str()).GetAsDouble());
}

EString LineSpacingOfFontText(const EString &font_text)
{
    std::string value;
    if (!option_value(utf8(font_text), "line spacing", " ,", value))
        return EString();
    return EString(value.c_str());
}
