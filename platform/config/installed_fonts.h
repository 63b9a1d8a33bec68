/*
 * installed_fonts.h - the installed fonts as the store's synthetic
 * "installed fonts" key, and the folders that hold font files, both built
 * from fontconfig.
 *
 * The key lists one value per TrueType font file that fontconfig knows:
 * the value name is the face names of the file joined by " & " (a
 * collection) followed by " (TrueType)", a face name being the family and,
 * unless it is the regular style ("Regular" or "Book"), a blank and the
 * style; the value is the file's absolute path. Values are sorted by name.
 * The key is built once per process (fontconfig's configuration does not
 * change under a running program).
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::config {

/* The store section the installed fonts are read from. */
constexpr const char *kInstalledFontsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\FONTS";

/* The values of the installed-fonts key, as (value name, absolute path)
 * pairs sorted by name; empty when fontconfig cannot start. */
const std::vector<std::pair<std::string, std::string>> &installed_fonts();

/* fontconfig's font folders (every folder it scans, subfolders listed on
 * their own), in its order, without a trailing separator; empty when
 * fontconfig cannot start. */
std::vector<std::string> font_directories();

} // namespace platform::config
