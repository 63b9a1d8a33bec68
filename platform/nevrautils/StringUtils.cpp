/*
 * StringUtils.cpp - bar-separated texts, numbers in the user's language,
 * right-to-left text of old markup files and the user-interface language.
 *
 * The language comes from the POSIX locale variables; the table below maps
 * a language code to the language id the viewer's interface compares
 * (primary language in the low 10 bits, sub-language above).
 */
#include "platform/nevrautils/StringUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct LanguageRow {
    const char *code;     // ISO 639 language code
    const char *country;  // ISO 3166 country, or null for any
    uint16_t primary;
    uint16_t sub;
    bool decimal_comma;   // numbers are written with "," as the decimal point
};

/* The first row that matches language and country wins; rows with a
 * country come before the language's general row. */
const LanguageRow kLanguages[] = {
    {"zh", "TW", 0x04, 1, false}, {"zh", "HK", 0x04, 3, false}, {"zh", "SG", 0x04, 4, false},
    {"zh", "MO", 0x04, 5, false}, {"zh", nullptr, 0x04, 2, false},
    {"en", "GB", 0x09, 2, false}, {"en", "AU", 0x09, 3, false}, {"en", "CA", 0x09, 4, false},
    {"en", nullptr, 0x09, 1, false},
    {"he", nullptr, 0x0D, 1, false}, {"iw", nullptr, 0x0D, 1, false},
    {"ja", nullptr, 0x11, 1, false}, {"ko", nullptr, 0x12, 1, false},
    {"ar", nullptr, 0x01, 1, false},
    {"de", "CH", 0x07, 2, false}, {"de", nullptr, 0x07, 1, true},
    {"fr", "CA", 0x0C, 3, true}, {"fr", nullptr, 0x0C, 1, true},
    {"es", "MX", 0x0A, 2, false}, {"es", nullptr, 0x0A, 3, true},
    {"it", nullptr, 0x10, 1, true},
    {"nl", nullptr, 0x13, 1, true},
    {"pt", "BR", 0x16, 1, true}, {"pt", nullptr, 0x16, 2, true},
    {"ru", nullptr, 0x19, 1, true}, {"uk", nullptr, 0x22, 1, true},
    {"pl", nullptr, 0x15, 1, true}, {"cs", nullptr, 0x05, 1, true}, {"sk", nullptr, 0x1B, 1, true},
    {"hu", nullptr, 0x0E, 1, true}, {"ro", nullptr, 0x18, 1, true}, {"bg", nullptr, 0x02, 1, true},
    {"el", nullptr, 0x08, 1, true}, {"tr", nullptr, 0x1F, 1, true},
    {"sv", nullptr, 0x1D, 1, true}, {"da", nullptr, 0x06, 1, true}, {"fi", nullptr, 0x0B, 1, true},
    {"nb", nullptr, 0x14, 1, true}, {"no", nullptr, 0x14, 1, true}, {"nn", nullptr, 0x14, 2, true},
    {"th", nullptr, 0x1E, 1, false}, {"vi", nullptr, 0x2A, 1, true}, {"id", nullptr, 0x21, 1, true},
};

/* US English, for "C", "POSIX", unset and unknown locales. */
const LanguageRow kDefaultLanguage = {"en", "US", 0x09, 1, false};

const LanguageRow &language_row(const char *locale)
{
    if (!locale || !*locale || !std::strcmp(locale, "C") || !std::strcmp(locale, "POSIX"))
        return kDefaultLanguage;
    // "ll_CC.codeset@modifier": the language before "_", the country after.
    std::string text(locale);
    text = text.substr(0, text.find_first_of(".@"));
    const size_t underscore = text.find_first_of("_-");
    std::string code = text.substr(0, underscore);
    std::string country = underscore == std::string::npos ? std::string() : text.substr(underscore + 1);
    for (char &c : code)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (char &c : country)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const LanguageRow &row : kLanguages) {
        if (code != row.code)
            continue;
        if (!row.country || country == row.country)
            return row;
    }
    return kDefaultLanguage;
}

/* The first of the named variables that is set and not empty. */
const char *locale_from(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const char *value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return nullptr;
}

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

/* Letters written right to left: Hebrew, Arabic, Syriac, Thaana, N'Ko and
 * their presentation forms. */
bool is_right_to_left(char16_t c)
{
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

/* Blanks and punctuation take the direction of what surrounds them. */
bool is_neutral(char16_t c)
{
    return c == u' ' || c == u'\t' || (c < 0x80 && !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                                                    (c >= u'a' && c <= u'z')));
}

/* One line in display order (see ConvertR2L4OldData). */
std::u16string line_in_display_order(const std::u16string &line)
{
    // The line is mirrored; then every stretch between right-to-left
    // letters that holds left-to-right characters (letters of other
    // scripts, digits) is mirrored back from its first to its last such
    // character, so that words and numbers read as written while the
    // blanks and punctuation at its ends stay with the right-to-left text.
    std::u16string out(line.rbegin(), line.rend());
    size_t i = 0;
    while (i < out.size()) {
        if (is_right_to_left(out[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < out.size() && !is_right_to_left(out[j]))
            ++j;
        size_t first = i, last = j;
        while (first < last && is_neutral(out[first]))
            ++first;
        while (last > first && is_neutral(out[last - 1]))
            --last;
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.begin() + static_cast<std::ptrdiff_t>(last));
        i = j;
    }
    return out;
}

} // namespace

void StringUtils::ReplaceBarsWithNewlines(EString &text)
{
    text.Replace(EString("|"), EString("\n"));
}

void StringUtils::ConvertNumericStringToCurrentLanguage(EString &text)
{
    if (!language_row(locale_from({"LC_ALL", "LC_NUMERIC", "LANG"})).decimal_comma)
        return;
    std::u16string units = text.GetAsSTLU16String();
    bool changed = false;
    for (size_t i = 1; i + 1 < units.size(); ++i) {
        if (units[i] == u'.' && is_digit(units[i - 1]) && is_digit(units[i + 1])) {
            units[i] = u',';
            changed = true;
        }
    }
    if (changed) {
        const bool wide = text.IsUnicode();
        text = EString(units);
        if (!wide)
            text = EString(std::string(text.GetAsUTF8()));
    }
}

int Utils::ConvertR2L4OldData(char16_t *out, const char16_t *in, int length, bool reverse_lines)
{
    if (!out || !in || length <= 0)
        return 0;
    const std::u16string text(in, static_cast<size_t>(length));
    bool any = false;
    for (char16_t c : text)
        any = any || is_right_to_left(c);
    if (!any)
        return 0;
    std::vector<std::u16string> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find(u'\n', start);
        lines.push_back(line_in_display_order(text.substr(start, end == std::u16string::npos ? end : end - start)));
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    if (reverse_lines)
        std::vector<std::u16string>(lines.rbegin(), lines.rend()).swap(lines);
    std::u16string result;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            result += u'\n';
        result += lines[i];
    }
    std::memcpy(out, result.data(), result.size() * sizeof(char16_t));
    out[result.size()] = 0;
    return static_cast<int>(result.size());
}

uint16_t Utils::LanguageIdFromLocale(const char *locale)
{
    const LanguageRow &row = language_row(locale);
    return static_cast<uint16_t>((row.sub << 10) | row.primary);
}

uint16_t Utils::GetSystemDefaultUILanguge()
{
    return LanguageIdFromLocale(locale_from({"LC_ALL", "LC_MESSAGES", "LANG"}));
}
