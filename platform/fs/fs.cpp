/*
 * fs.cpp - paths and directory listings over POSIX directories.
 */
#include "platform/fs/fs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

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
        if (error)
            *error = errno;
        return errno == ENOENT || errno == ENOTDIR ? Status::NotFound : Status::Failed;
    }
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !match_pattern(name, pattern))
            continue;
        if (out->size() >= kMaxListingEntries)
            break;
        DirectoryEntry e;
        e.name = name;
        struct stat st {};
        const std::string full = path + "/" + name;
        const int got = links == LinkMode::Follow ? stat(full.c_str(), &st) : lstat(full.c_str(), &st);
        if (got == 0) {
            e.directory = S_ISDIR(st.st_mode);
            e.link = S_ISLNK(st.st_mode);
            e.read_only = !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
        }
        out->push_back(std::move(e));
    }
    closedir(dir);
    std::sort(out->begin(), out->end(),
              [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.name < b.name; });
    return Status::Ok;
}

namespace {

/* Writes every byte to fd, retrying after a signal. */
bool write_all(int fd, const unsigned char *p, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

Status failed(int *error, int code)
{
    if (error)
        *error = code;
    return Status::Failed;
}

/* A device or a pipe named as the target: written as it is. */
Status write_direct(const std::string &path, const unsigned char *data, size_t size, int *error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failed(error, errno);
    bool ok = write_all(fd, data, size);
    int code = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    return ok ? Status::Ok : failed(error, code);
}

} // namespace

Status write_whole_file(const std::string &path, const void *data, size_t size, int *error)
{
    if (path.empty())
        return failed(error, ENOENT);
    auto const *bytes = static_cast<const unsigned char *>(data);
    // A link stays a link: the file it names is the one replaced. A link
    // to nothing is replaced by the file itself.
    std::string target = path;
    struct stat link_st;
    if (::lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr)
            target = resolved;
    }
    struct stat old_st;
    bool const existed = ::stat(target.c_str(), &old_st) == 0;
    if (existed && !S_ISREG(old_st.st_mode))
        return write_direct(target, bytes, size, error);

    size_t slash = target.rfind('/');
    std::string const folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string const name = slash == std::string::npos ? target : target.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    std::string const temp = folder + "/." + name + "." + std::to_string(::getpid()) + "." +
                             std::to_string(counter.fetch_add(1)) + ".part";
    // The new file is the saver's alone until it has the old file's mode.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, existed ? 0600 : 0666);
    if (fd < 0)
        return failed(error, errno);
    bool ok = write_all(fd, bytes, size);
    int code = ok ? 0 : errno;
    if (ok && existed) {
        // Only a privileged saver can give the file another's owner; the
        // owner is set before the mode, which a change of owner may clear.
        if (::fchown(fd, old_st.st_uid, old_st.st_gid) != 0) {
        }
        if (::fchmod(fd, old_st.st_mode & 07777) != 0) {
            ok = false;
            code = errno;
        }
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        code = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return failed(error, code);
    }
    // The rename is on the disk once the folder is.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Status::Ok;
}

} // namespace platform::fs
