/*
 * FontUtils.cpp - a segment's text font, text boxes measured by the core,
 * English font family names (fontconfig), and font option strings made
 * fit to be set again.
 */
#include "platform/nevrautils/FontUtils.h"

#include <cmath>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevrautils/TolvarUtils.h"

namespace {

std::string utf8(const EString &text)
{
    const char *p = text.GetAsUTF8();
    return p ? p : "";
}

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/* The first name of a font name value: "'a'", "(a, 'b')" or a bare name,
 * without its quotes. */
std::string first_font_name(std::string value)
{
    value = trimmed(value);
    if (!value.empty() && value.front() == '(') {
        value.erase(0, 1);
        if (!value.empty() && value.back() == ')')
            value.pop_back();
    }
    value = trimmed(value);
    if (value.empty())
        return {};
    const char quote = value.front();
    if (quote == '"' || quote == '\'' || quote == '`') {
        std::string name;
        for (size_t i = 1; i < value.size(); ++i) {
            if (value[i] == quote) {
                if (i + 1 < value.size() && value[i + 1] == quote) {
                    name += quote;
                    ++i;
                    continue;
                }
                break;
            }
            name += value[i];
        }
        return name;
    }
    return trimmed(value.substr(0, value.find(',')));
}

/* The unit word the caller's unit code asks for. */
const char *unit_word(int unit)
{
    switch (unit) {
    case 0: return "points";
    case 1: return "pixels";
    case 2: return "wru";
    default: return "oru";
    }
}

/* Splits an option list at the commas outside quotes and parentheses. */
std::vector<std::string> split_options(const std::string &text)
{
    std::vector<std::string> items;
    std::string item;
    char quote = 0;
    int depth = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'' || c == '`') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == ',' && depth == 0) {
            items.push_back(item);
            item.clear();
            continue;
        }
        item += c;
    }
    items.push_back(item);
    return items;
}

/* A font name in single quotes: kept when already quoted, else quoted with
 * an inner single quote doubled. */
std::string quoted_name(const std::string &name)
{
    const std::string t = trimmed(name);
    if (t.empty())
        return t;
    if (t.front() == '"' || t.front() == '\'' || t.front() == '`')
        return t;
    std::string out = "'";
    for (char c : t) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

} // namespace

float FontUtils::FindFontNameAndSize(TC_Key key, EString &name, int unit)
{
    name = EString("");
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !TolvarUtils::IsValidSegmentKey(key))
        return 0;
    // The font in force: the nearest segment from key upwards that sets the
    // option, read one option at a time.
    std::string font_name, size;
    bool have_name = false, have_size = false;
    for (TC_Key at = key; at != -1 && TolvarUtils::IsValidSegmentKey(at) && !(have_name && have_size);
         at = manager->TC_KShow_Owner_By_Key(at)) {
        manager->TC_Open_Segment_By_Key(at);
        EString value;
        if (!have_name) {
            manager->TC_Show_One_Text_Font("name", value);
            if (!value.IsEmpty()) {
                font_name = first_font_name(utf8(value));
                have_name = true;
            }
        }
        if (!have_size) {
            value = EString("");
            manager->TC_Show_One_Text_Font("size", value);
            if (!value.IsEmpty()) {
                size = utf8(value);
                have_size = true;
            }
        }
        manager->TC_Close_Segment();
    }
    name = EString(font_name);
    if (!have_size)
        return 0;
    // "%f" and, when a unit is stored, a blank and the unit's name.
    char *end = nullptr;
    const float value = std::strtof(size.c_str(), &end);
    const std::string word = trimmed(end ? std::string(end) : std::string());
    if (word != unit_word(unit))
        return 0;
    return value;
}

void FontUtils::CalcTextBox(const EString &text, float size, float &width, float &height, const EString &font)
{
    width = 0;
    height = 0;
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || text.IsEmpty())
        return;
    // A scratch segment below the open one inherits its display; it goes
    // again before the answer.
    const TC_Key scratch = manager->TC_KOpen_Segment("");
    if (scratch == -1)
        return;
    std::string options = "size=" + std::to_string(size) + " oru";
    if (!font.IsEmpty())
        options = "name=" + quoted_name(utf8(font)) + "," + options;
    manager->TC_Set_Text_Font(options.c_str());
    // The core answers extents in the window's units, 2 across each way;
    // the box is wanted in the units of the size. One line's height is
    // the size, so the extents are scaled by it, the width first turned
    // into the pixels of the height's axis (the window need not be
    // square).
    float line_x = 0, line_y = 0;
    manager->TC_Compute_Text_Extent(".", EString("."), &line_x, &line_y);
    const float corners[2][3] = {{-1, -1, 0}, {1, 1, 0}};
    float pixels[2][3] = {{0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 2; ++i)
        manager->TC_Compute_Coordinates(".", "local window", corners[i], "local pixels", pixels[i]);
    const float across = std::fabs(pixels[1][0] - pixels[0][0]);
    const float down = std::fabs(pixels[1][1] - pixels[0][1]);
    if (line_y > 0 && across > 0 && down > 0) {
        std::u16string units = text.GetAsSTLU16String();
        size_t start = 0;
        for (;;) {
            const size_t end = units.find(u'\n', start);
            const std::u16string line = units.substr(start, end == std::u16string::npos ? end : end - start);
            float x = 0, y = 0;
            if (!line.empty())
                manager->TC_Compute_Text_Extent(".", EString(line), &x, &y);
            width = x > width ? x : width;
            height += y;
            if (end == std::u16string::npos)
                break;
            start = end + 1;
        }
        width = size * (width * across) / (line_y * down);
        height = size * height / line_y;
    }
    manager->TC_Close_Segment();
    manager->TC_Delete_By_Key(scratch);
}

EString FontUtils::GetEnglishFontName(const EString &font)
{
    std::string name = trimmed(utf8(font));
    if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    // Suffixes of the markup font specification, in any order at the end.
    static const char *const kSuffixes[] = {"-gdi-vector", "-italic", "-bold"};
    for (bool again = true; again;) {
        again = false;
        for (const char *suffix : kSuffixes) {
            const std::string s(suffix);
            if (name.size() > s.size() && lower(name.substr(name.size() - s.size())) == s) {
                name.erase(name.size() - s.size());
                again = true;
            }
        }
    }
    // A family fontconfig knows under a name in another language answers
    // its English name (or its first name when it has no English one).
    if (FcInit()) {
        FcPattern *pattern = FcPatternCreate();
        FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
        FcFontSet *set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
        const std::string wanted = lower(name);
        bool found = false;
        for (int i = 0; set && i < set->nfont && !found; ++i) {
            FcChar8 *family = nullptr;
            bool match = false;
            for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
                match = match || lower(reinterpret_cast<const char *>(family)) == wanted;
            if (!match)
                continue;
            std::string english;
            FcChar8 *language = nullptr;
            for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
                if (n == 0)
                    english = reinterpret_cast<const char *>(family);
                if (FcPatternGetString(set->fonts[i], FC_FAMILYLANG, n, &language) == FcResultMatch &&
                    lower(reinterpret_cast<const char *>(language)) == "en") {
                    english = reinterpret_cast<const char *>(family);
                    break;
                }
            }
            name = english;
            found = true;
        }
        if (set)
            FcFontSetDestroy(set);
        if (objects)
            FcObjectSetDestroy(objects);
        if (pattern)
            FcPatternDestroy(pattern);
    }
    return EString(name);
}

EString EFontMapper::FixQuotesOnFontString(const EString &text)
{
    std::vector<std::string> items = split_options(utf8(text));
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string item = items[i];
        const size_t equals = item.find('=');
        if (equals != std::string::npos && lower(trimmed(item.substr(0, equals))) == "name") {
            std::string value = trimmed(item.substr(equals + 1));
            std::string fixed;
            if (!value.empty() && value.front() == '(' && value.back() == ')') {
                std::vector<std::string> names = split_options(value.substr(1, value.size() - 2));
                fixed = "(";
                for (size_t n = 0; n < names.size(); ++n)
                    fixed += (n ? "," : "") + quoted_name(names[n]);
                fixed += ")";
            } else {
                fixed = quoted_name(value);
            }
            item = item.substr(0, equals + 1) + fixed;
        }
        out += (i ? "," : "") + item;
    }
    return EString(out);
}
