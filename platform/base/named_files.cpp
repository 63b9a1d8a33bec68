/*
 * named_files.cpp - reading a person's file, and the writes that are not a
 * whole replacement: appending, making a new file, making folders,
 * removing and renaming (named_files.h; the replacement is in
 * named_files_replacement.cpp).
 *
 * Every call walks its path once (named_files_walk.h) and works relative
 * to the folder the walk ends in.
 */
#include "platform/base/named_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/base/named_files_walk.h"

namespace platform::files {

namespace {

bool refuse(std::string *reason, std::string why)
{
    if (reason)
        *reason = std::move(why);
    return false;
}

std::string system_reason(char const *what, int error) { return std::string(what) + std::strerror(error); }

/* Why a file of this kind is not read, or empty for a regular file. */
std::string kind_reason(struct stat const &file)
{
    if (S_ISREG(file.st_mode))
        return {};
    if (S_ISDIR(file.st_mode))
        return "is a directory";
    if (S_ISSOCK(file.st_mode))
        return "is a socket, not a file";
    return "is not a regular file";
}

} // namespace

int open_to_read(const std::string &path, std::string *reason)
{
    ignore_file_size_signal();
    walk::Place place;
    if (!walk::walk(path, true, &place)) {
        int const error = errno;
        if (error == ENOENT)
            refuse(reason, "no such file");
        else if (error == EISDIR)
            refuse(reason, "is a directory");
        else
            refuse(reason, system_reason("cannot be opened: ", error));
        return -1;
    }
    // The kind is known before any open: a device is never opened (an open
    // of some devices does something), nor a socket (which no open reads).
    struct stat named {};
    int const look = place.kernel_link ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(place.folder, place.leaf.c_str(), &named, look) != 0) {
        int const error = errno;
        if (error == ENOENT && !place.followed_link)
            refuse(reason, "no such file");
        else
            refuse(reason, system_reason("cannot be opened: ", error));
        return -1;
    }
    if (std::string why = kind_reason(named); !why.empty()) {
        refuse(reason, why);
        return -1;
    }
    int const follow = place.kernel_link ? 0 : O_NOFOLLOW;
    int const fd = ::openat(place.folder, place.leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow);
    if (fd < 0) {
        refuse(reason, system_reason("cannot be opened: ", errno));
        return -1;
    }
    struct stat opened {};
    std::string why;
    if (::fstat(fd, &opened) != 0)
        why = system_reason("cannot be opened: ", errno);
    else if (why = kind_reason(opened); why.empty() && walk::on_kernel_file_system(fd))
        why = "is a file of the system's kernel, not a document";
    if (!why.empty()) {
        ::close(fd);
        refuse(reason, why);
        return -1;
    }
    if (reason)
        reason->clear();
    return fd;
}

FILE *open_stream_to_read(const std::string &path, std::string *reason)
{
    int const fd = open_to_read(path, reason);
    if (fd < 0)
        return nullptr;
    FILE *stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        int const error = errno;
        ::close(fd);
        refuse(reason, system_reason("cannot be opened: ", error));
    }
    return stream;
}

ssize_t read_some(int fd, void *buffer, size_t size, std::string *reason)
{
    for (;;) {
        ssize_t const got = ::read(fd, buffer, size);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            refuse(reason, "would wait for data that may never come");
        else
            refuse(reason, system_reason("cannot be read: ", errno));
        return -1;
    }
}

bool read_whole_file(const std::string &path, std::string *bytes, size_t limit, std::string *reason)
{
    bytes->clear();
    int const fd = open_to_read(path, reason);
    if (fd < 0)
        return false;
    bool ok = true;
    try {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0 && static_cast<size_t>(info.st_size) <= limit)
            bytes->reserve(static_cast<size_t>(info.st_size));
        char block[65536];
        for (;;) {
            ssize_t const got = read_some(fd, block, sizeof block, reason);
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            if (bytes->size() + static_cast<size_t>(got) > limit) {
                ok = refuse(reason, "is larger than " + std::to_string(limit) + " bytes");
                break;
            }
            bytes->append(block, static_cast<size_t>(got));
        }
    } catch (...) { // no room for the bytes (bad_alloc, length_error)
        ok = refuse(reason, "is too large to be held in memory");
    }
    ::close(fd);
    if (!ok)
        bytes->clear();
    return ok;
}

FILE *open_to_append(const std::string &path)
{
    ignore_file_size_signal();
    walk::Place place;
    if (!walk::walk(path, true, &place))
        return nullptr;
    struct stat named {};
    bool const exists = ::fstatat(place.folder, place.leaf.c_str(), &named, place.kernel_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return nullptr;
    if (exists && !S_ISREG(named.st_mode) && !walk::is_null_device(named)) {
        errno = S_ISDIR(named.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    if (exists && place.kernel_link && !walk::is_null_device(named)) {
        errno = EINVAL;
        return nullptr;
    }
    if (exists && S_ISREG(named.st_mode) && (named.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return nullptr;
    }
    int const follow = place.kernel_link ? 0 : O_NOFOLLOW;
    int const fd = ::openat(place.folder, place.leaf.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow, 0666);
    if (fd < 0)
        return nullptr;
    struct stat opened {};
    FILE *stream = nullptr;
    if (::fstat(fd, &opened) != 0)
        ;
    else if (!S_ISREG(opened.st_mode) && !walk::is_null_device(opened))
        errno = EINVAL;
    else
        stream = ::fdopen(fd, "ab");
    if (stream == nullptr) {
        int const error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

int create_new_file(const std::string &path, mode_t mode)
{
    ignore_file_size_signal();
    walk::Place place;
    // A link at the name is no place for a new file: never followed.
    if (!walk::walk(path, false, &place))
        return -1;
    return ::openat(place.folder, place.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    mode);
}

int create_temporary_file(const std::string &start, const std::string &suffix, std::string *name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A taken name is tried again with other letters; a folder that keeps
    // answering so is not searched for ever.
    constexpr int kTries = 100;
    static std::atomic<unsigned> count{0};
    for (int attempt = 0; attempt < kTries; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
            // No random bytes yet (early boot): the clock, the process and
            // a count still make a name no other caller is making.
            uint64_t mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           (static_cast<uint64_t>(::getpid()) << 32) ^ (count.fetch_add(1) * 0x9E3779B97F4A7C15ull);
            for (unsigned char &c : random) {
                c = static_cast<unsigned char>(mix);
                mix = (mix >> 8) | (mix << 56);
            }
        }
        std::string candidate = start;
        for (unsigned char c : random)
            candidate += kLetters[c % (sizeof kLetters - 1)];
        candidate += suffix;
        int const fd = create_new_file(candidate, 0600);
        if (fd >= 0) {
            *name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool make_folders(const std::string &path, mode_t mode)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Each folder from the top down: the first walk that fails for a
    // missing folder makes it, and the walk goes on from there.
    size_t at = path[0] == '/' ? 1 : 0;
    for (;;) {
        size_t const slash = path.find('/', at);
        std::string const part = path.substr(0, slash);
        if (!part.empty() && part != "/") {
            walk::Place place;
            if (!walk::walk(part, true, &place)) {
                if (errno != EISDIR)
                    return false; // a root or "." or ".." named: there already
            } else if (place.leaf != "." && place.leaf != "..") {
                struct stat named {};
                if (::fstatat(place.folder, place.leaf.c_str(), &named, 0) == 0) {
                    if (!S_ISDIR(named.st_mode)) {
                        errno = ENOTDIR;
                        return false;
                    }
                } else if (errno != ENOENT ||
                           (::mkdirat(place.folder, place.leaf.c_str(), mode) != 0 && errno != EEXIST)) {
                    return false;
                }
            }
        }
        if (slash == std::string::npos)
            return true;
        at = slash + 1;
    }
}

bool remove_file(const std::string &path)
{
    walk::Place place;
    if (!walk::walk(path, false, &place))
        return false;
    struct stat named {};
    if (::fstatat(place.folder, place.leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(named.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode)) {
        errno = EPERM;
        return false;
    }
    return ::unlinkat(place.folder, place.leaf.c_str(), 0) == 0;
}

bool rename_file(const std::string &from, const std::string &to, bool replace)
{
    walk::Place source, target;
    if (!walk::walk(from, false, &source) || !walk::walk(to, true, &target))
        return false;
    struct stat named {};
    if (::fstatat(source.folder, source.leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(named.st_mode)) {
        errno = S_ISDIR(named.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (::fstatat(target.folder, target.leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!replace || !S_ISREG(named.st_mode))) {
        errno = !replace ? EEXIST : S_ISDIR(named.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    unsigned const flags = replace ? 0u : RENAME_NOREPLACE;
    return ::renameat2(source.folder, source.leaf.c_str(), target.folder, target.leaf.c_str(), flags) == 0;
}

void ignore_file_size_signal()
{
    // Only the default action (the end of the process) goes: a handler the
    // program set stays.
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0)
        ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform::files
