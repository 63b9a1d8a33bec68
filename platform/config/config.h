/*
 * config.h - the profile: a key/value store of sections and keys in a
 * text file, in place of the registry and the profile files a desktop
 * system keeps.
 *
 * The store is the file "profile.ini" in the configuration folder:
 * $TOLVAR_CONFIG_DIR when set (tests), else $XDG_CONFIG_HOME/tolvar, else
 * $HOME/.config/tolvar. Its lines are "[section]" and "key=value";
 * sections and keys compare without regard to ASCII case; blank lines and
 * lines starting with ';' or '#' are ignored. Nothing is configured by
 * default: in particular no default printer (section "windows", key
 * "device").
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/status.h"

namespace platform::config {

/* The parsed contents of a profile file, in file order. */
struct Profile {
    struct Entry {
        std::string section, key, value;
    };
    std::vector<Entry> entries;
};

constexpr size_t kMaxProfileBytes = size_t(1) << 20;
constexpr size_t kMaxLineBytes = 4096;
constexpr size_t kMaxEntries = 65536;

/* Parses profile text. Corrupt (with message) for a file over
 * kMaxProfileBytes, a line over kMaxLineBytes, more than kMaxEntries
 * entries, an unterminated section header or a line that is neither a
 * section, a key=value pair, a comment nor blank. */
Status parse_profile(const char *data, size_t size, Profile &out, std::string *message = nullptr);

/* The configuration folder (see above); empty when no variable names one. */
std::string config_dir();

/* The value of (section, key) in the profile file, or fallback when the
 * file, the section or the key is absent or the file is damaged. */
std::string get_profile_string(std::string_view section, std::string_view key, std::string_view fallback = {});

/* Sets (section, key) = value in the profile file, creating the folder and
 * file as needed; a write answered Ok reads back exactly. The file is read,
 * changed and replaced under its lock (named_files.h), so writers at once,
 * in one process or several, wait for each other and each keeps the
 * others' settings; the new file is synced before it takes the name.
 * Refused before anything is written, leaving the file as it was:
 * - InvalidArgument for a section, key or value holding a line feed,
 *   carriage return or NUL, or starting or ending with a space or tab (the
 *   reader trims those); a section holding ']'; an empty key, a key holding
 *   '=' or starting with '[', ';' or '#' (read as a section or a comment);
 *   a "[section]" or "key=value" line longer than kMaxLineBytes;
 * - OutOfMemory when the file would grow past kMaxProfileBytes or
 *   kMaxEntries entries;
 * - AccessDenied (no permission, or a profile file that no one may write,
 *   root or not) or Failed (a folder or other non-file in its place, a read
 *   error) when a profile file is there but cannot be read or replaced:
 *   only a missing file is started anew, so settings are never lost.
 * A damaged file (one parse_profile refuses, a size past kMaxProfileBytes
 * included) does not refuse the write: its bytes are first copied, byte for
 * byte, to a new file beside it, "profile.ini.damaged" (or
 * "profile.ini.damaged.<n>", n from 1, when that name is taken), then a new
 * profile holding only this setting replaces it, and one line on stderr
 * names the damaged file and its copy; when the copy or the new file
 * cannot be written, the damaged file stays and no copy is left.
 * Failed when the file cannot be written (AccessDenied when the caller may
 * not write it or its folder); the old file then stays as it was. */
Status set_profile_string(std::string_view section, std::string_view key, std::string_view value);

/* The store that stands in for the registry lives in the same file: a
 * registry key is the section named by its root and path
 * ("HKEY_LOCAL_MACHINE\Software\..."), a registry value one of its keys. */

/* The value `key` of store section `section`; true when it exists, even
 * with an empty value. `value` may be null. */
bool find_store_value(std::string_view section, std::string_view key, std::string *value);

/* Whether the store holds any value under `section` (the key can be
 * opened). */
bool store_section_exists(std::string_view section);

/* Removes the value `key` of store section `section`, under the file's
 * lock as set_profile_string. Ok also when there was no such value
 * (nothing changes), a damaged file included: it holds no value a look-up
 * gives, and is left for the next set_profile_string to keep aside;
 * AccessDenied or Failed when it is there but cannot be read (as
 * set_profile_string), Failed when it cannot be rewritten. */
Status delete_store_value(std::string_view section, std::string_view key);

/* Removes store section `section` with every value in it and every section
 * below it ("section\..."), as a registry key is deleted with its
 * subkeys. Ok also when there was nothing to remove; the errors of
 * delete_store_value. */
Status delete_store_tree(std::string_view section);

/* The names of the sections directly below `section` that hold values
 * (the subkeys of a registry key), in file order, each once; a section
 * that exists only below a subkey ("section\a\b" with nothing in
 * "section\a") gives "a". */
std::vector<std::string> store_subkeys(std::string_view section);

/* The value of (section, key) in the INI file `file`; a file name without
 * a folder lies in the configuration folder. False when the file, the
 * section or the key is absent or the file is damaged. */
bool find_ini_value(const std::string &file, std::string_view section, std::string_view key, std::string *value);

} // namespace platform::config
