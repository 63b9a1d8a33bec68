/*
 * fs.h - paths and directory listings. Paths may use "/" or "\" as
 * separators; both are taken as "/".
 */
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/status.h"

namespace platform::fs {

/* The path with every "\" turned into "/". */
std::string native_path(const std::string &path);

/* One entry of a listing. */
struct DirectoryEntry {
    std::string name;
    bool directory = false;
    bool read_only = false;
    /* A symbolic link; set only by listings that do not follow links. */
    bool link = false;
};

/* Whether a listing classifies an entry by what a symbolic link names
 * (stat) or by the link itself (lstat: a link is never a directory). */
enum class LinkMode { Follow, NoFollow };

/* At most this many entries are listed; the rest are left out. */
constexpr size_t kMaxListingEntries = 65536;

/* Whether `name` matches `pattern` without regard to ASCII case: "*" any
 * run, "?" any one character; "*.*" matches every name. */
bool match_pattern(const std::string &name, const std::string &pattern);

/* The entries of `directory` (without "." and "..") whose names match
 * `pattern`, sorted by name. Ok (possibly with no entries); NotFound when
 * the directory does not exist; Failed otherwise, with the system's error
 * number in *error. */
Status list_directory(const std::string &directory, const std::string &pattern, std::vector<DirectoryEntry> *out,
                      int *error);

/* The same listing, with the links classified as `links` says. Under
 * NoFollow a link to a folder is listed as a link (directory false, link
 * true), so that a walk over the listing never leaves the tree it walks. */
Status list_directory(const std::string &directory, const std::string &pattern, std::vector<DirectoryEntry> *out,
                      int *error, LinkMode links);

} // namespace platform::fs
