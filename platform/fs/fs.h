/*
 * fs.h - paths, directory listings and whole-file writes. Paths may use
 * "/" or "\" as separators; both are taken as "/".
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

/* Writes `size` bytes as the whole content of the file at `path`.
 *
 * A regular file (or a name that does not exist yet) is never written in
 * place: the bytes go to a new file beside it, which is flushed to the
 * disk and then renamed over the old name, so that a failed write leaves
 * the old file exactly as it was and a reader never sees a part of the
 * new one. The new file takes the old one's mode (and, where the saver
 * may, its owner); a symbolic link stays and the file it names is
 * replaced. A name that is no regular file (a device, a pipe) is written
 * directly, opened without waiting for a reader.
 *
 * Ok on success; Failed otherwise, with the system's error number in
 * *error (when given). On failure nothing the call made is left behind. */
Status write_whole_file(const std::string &path, const void *data, size_t size, int *error);

} // namespace platform::fs
