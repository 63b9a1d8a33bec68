/*
 * fs.h - paths, directory listings and the opening of a person's file to
 * read. Paths may use "/" or "\" as separators; both are taken as "/".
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

/* Opens the regular file at path to read, without waiting: a FIFO, a
 * device or a folder under the name is refused at once (a FIFO opened as a
 * file would block the reader until a writer came, for ever when none
 * does). Answers a descriptor that blocks as usual (the caller closes it),
 * or -1 with why, for a person, in *reason when reason is given:
 * "no such file" (nothing has the name), "is a directory", "is not a
 * regular file", or "cannot be opened: " and the system's reason ("No such
 * file or directory" for a link to nothing, "Permission denied"). */
int open_regular_file(const std::string &path, std::string *reason = nullptr);

} // namespace platform::fs
