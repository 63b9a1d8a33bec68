/*
 * fs.cpp - paths and directory listings over POSIX directories.
 */
#include "platform/fs/fs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// Lists POSIX directories, filtered by a simple wildcard pattern. The directory name is first
// brought to forward slashes, then each name read is matched, classified with stat or lstat and
// kept, and the result is sorted at the end. The matcher walks name and pattern together and on a
// mismatch goes back only to the latest star, so several stars do not multiply the work
// exponentially.
bool match_from(const char *name, const char *pattern)
{
    // Iterative match with one back-tracking point for the last "*".
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                    std::tolower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (star) {
            // The latest star takes one more character and matching restarts just after it. With
            // name "aab" and pattern "*ab", the first a matches, b fails against the second a,
            // resume moves to index 1, and "ab" then matches.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

} // namespace

std::string native_path(const std::string &path)
{
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool match_pattern(const std::string &name, const std::string &pattern)
{
    if (pattern == "*.*")
        return true;
    return match_from(name.c_str(), pattern.c_str());
}

Status list_directory(const std::string &directory, const std::string &pattern, std::vector<DirectoryEntry> *out,
                      int *error)
{
    return list_directory(directory, pattern, out, error, LinkMode::Follow);
}

Status list_directory(const std::string &directory, const std::string &pattern, std::vector<DirectoryEntry> *out,
                      int *error, LinkMode links)
{
    out->clear();
    const std::string path = native_path(directory.empty() ? std::string(".") : directory);
    DIR *dir = opendir(path.c_str());
    if (!dir) {
        // The error number is stored only when the directory cannot be opened; a successful
        // listing leaves *error as it was.
        if (error)
            *error = errno;
        return errno == ENOENT || errno == ENOTDIR ? Status::NotFound : Status::Failed;
    }
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !match_pattern(name, pattern))
            continue;
        // Only matching names count toward the cap. It applies in readdir order, before the sort,
        // so the entries left out are not necessarily the last by name.
        if (out->size() >= kMaxListingEntries)
            break;
        DirectoryEntry e;
        e.name = name;
        struct stat st {};
        const std::string full = path + "/" + name;
        const int got = links == LinkMode::Follow ? stat(full.c_str(), &st) : lstat(full.c_str(), &st);
        // If the entry cannot be examined, as with a dangling link under Follow, it is still
        // listed, with its flags left false.
        if (got == 0) {
            e.directory = S_ISDIR(st.st_mode);
            e.link = S_ISLNK(st.st_mode);
            // Read-only means that nobody has a write bit: mode 0444 qualifies, 0644 does not. It
            // does not tell whether this process may write.
            e.read_only = !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
        }
        out->push_back(std::move(e));
    }
    closedir(dir);
    std::sort(out->begin(), out->end(),
              [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.name < b.name; });
    return Status::Ok;
}

} // namespace platform::fs
