/*
 * installed_fonts.cpp - the synthetic "installed fonts" key and the font
 * folders, from fontconfig (see installed_fonts.h).
 *
 * fontconfig is started once per process; its own leak of a parser buffer
 * is made known to the leak checker by platform/gdi, which starts it too.
 */
#include "platform/config/installed_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::config {

namespace {

// Takes the first value of the property and copies it, because the pattern owns the string
// fontconfig hands back; a missing property gives an empty text.
std::string pattern_string(FcPattern *pattern, const char *object)
{
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char *>(value);
}

bool regular_style(const std::string &style) { return style.empty() || style == "Regular" || style == "Book"; }

std::vector<std::pair<std::string, std::string>> build_installed_fonts()
{
    std::vector<std::pair<std::string, std::string>> values;
    if (!FcInit())
        return values;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8 *>("TrueType"));
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, nullptr);
    // The null configuration means fontconfig's current one. The patterns returned carry just the
    // four properties named in the object set, so a property read below must be listed there.
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    // Face names per file, in face order.
    std::map<std::string, std::map<int, std::string>> files;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern *font = set->fonts[i];
            const std::string file = pattern_string(font, FC_FILE);
            const std::string family = pattern_string(font, FC_FAMILY);
            if (file.empty() || file[0] != '/' || family.empty())
                continue;
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            if (index < 0 || index > 0xFFFF)
                continue;  // variable-font instances carry their number above the face index
            const std::string style = pattern_string(font, FC_STYLE);
            // emplace keeps the first name seen for a face index and ignores later ones. Family
            // "Foo" with style "Bold" gives "Foo Bold"; with "Book" it stays "Foo".
            files[file].emplace(index, regular_style(style) ? family : family + " " + style);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // The inner map is ordered by face index, so a collection with faces "Foo" at 0 and "Bar" at 1
    // becomes "Foo & Bar (TrueType)".
    for (const auto &[file, faces] : files) {
        std::string name;
        for (const auto &[index, face] : faces)
            name += (name.empty() ? "" : " & ") + face;
        values.emplace_back(name + " (TrueType)", file);
    }
    // The map yielded the files in path order; sorting the pairs orders them by name, and by path
    // where names are equal.
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

const std::vector<std::pair<std::string, std::string>> &installed_fonts()
{
    // Built on the first call, with concurrent callers waiting for it; an empty result is kept
    // too, and the reference stays good until the process exits.
    static const std::vector<std::pair<std::string, std::string>> values = build_installed_fonts();
    return values;
}

std::vector<std::string> font_directories()
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> folders;
    if (!FcInit())
        return folders;
    FcStrList *list = FcConfigGetFontDirs(nullptr);
    if (!list)
        return folders;
    while (FcChar8 *folder = FcStrListNext(list)) {
        std::string text = reinterpret_cast<const char *>(folder);
        // Stopping at one character keeps the root "/" intact. Trimming comes before the duplicate
        // check, so "/a/fonts/" and "/a/fonts" count as one folder.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        if (!text.empty() && std::find(folders.begin(), folders.end(), text) == folders.end())
            folders.push_back(text);
    }
    FcStrListDone(list);
    return folders;
}

} // namespace platform::config
