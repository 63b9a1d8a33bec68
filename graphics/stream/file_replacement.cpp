/*
 * file_replacement.cpp - the new file beside the target, its checked end
 * and the rename that puts it in place (see file_replacement.h).
 *
 * Relies on POSIX: open with O_EXCL makes the new file under a name no
 * other writer holds, fsync makes its bytes durable before the rename, and
 * rename replaces the target in one step, so a reader of the target sees
 * the old file or the new one, never a mixture. The old file keeps a
 * second name (a hard link) until the folder is synced, so that a folder
 * sync that fails can still put it back. A file written in place keeps
 * its old bytes in memory while the new ones go over them (a file written
 * in place is a markup or a document, small beside memory), and its
 * advisory lock (flock, which belongs to the open file and so survives
 * the other opens and closes of the process) keeps a second saver out.
 */
#include "graphics/stream/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

Internal_File_Steps g_steps = {
    [](FILE *stream) { return std::fflush(stream); },
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](int fd) { return ::fsync(fd); },
    [](FILE *stream) { return std::fclose(stream); },
    [](char const *from, char const *to) { return std::rename(from, to); },
    [](int folder_fd) { return ::fsync(folder_fd); },
};

/* Names of new files differ by process and by a count within it. */
std::atomic<unsigned> g_written_files{0};

/* The longest part of a target's name that its new files carry, so that
 * the whole stays within a file name's limit. */
constexpr size_t kNameKept = 200;

/* The most links one path may pass through (the system's own limit). */
constexpr int kMostLinks = 40;

/* How long a save in place waits for another saver of the same file, and
 * the longest pause between two tries. */
constexpr std::chrono::seconds kLockWait(30);
constexpr std::chrono::milliseconds kLongestLockPause(10);

/* The folder part of a path ("." for a bare name, "/" for the root). */
std::string folder_of(std::string const &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/* "." + the target's name (cut short) + ".": what every new file of that
 * target is named with. */
std::string new_file_prefix(std::string const &target)
{
    size_t slash = target.rfind('/');
    std::string prefix = ".";
    prefix += target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kNameKept);
    prefix += '.';
    return prefix;
}

/* A name beside the target for a new file of this process:
 * ".<name>.<process>.<count>.tmp". */
std::string new_file_name(std::string const &target)
{
    size_t slash = target.rfind('/');
    std::string const folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    return folder + new_file_prefix(target) + std::to_string(getpid()) + "." +
           std::to_string(g_written_files.fetch_add(1)) + ".tmp";
}

/* Makes a new file beside the target under a name no file has, with the
 * permission bits `mode` (less the umask). Answers the open descriptor, or
 * -1 (errno set). */
int make_new_file(std::string const &target, mode_t mode, std::string *name)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        *name = new_file_name(target);
        int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

/* Gives the target a second name beside it (a hard link), so that the old
 * file can come back after the rename; answers the name, or empty where the
 * file system keeps no such link. */
std::string keep_old_file(std::string const &target)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = new_file_name(target);
        if (::link(target.c_str(), name.c_str()) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

/* The number that text[at..] starts with up to `stop`; false when there
 * is none or it overflows. */
bool read_number(std::string const &text, size_t *at, char stop, unsigned long *value)
{
    size_t const start = *at;
    *value = 0;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
        *value = *value * 10 + static_cast<unsigned long>(text[*at] - '0');
        if (*value > INT_MAX)
            return false;
        ++*at;
    }
    if (*at == start || *at >= text.size() || text[*at] != stop)
        return false;
    ++*at;
    return true;
}

/* Removes the new files of target that processes which no longer run
 * left in its folder (a save killed before its end). A process that still
 * runs (or whose number another process has taken since) keeps its files:
 * it may be writing them. Only a regular file of the saver with no other
 * name goes: a file of another user, or one with a second name, is no
 * file this saver made, whatever its name says. */
void remove_stale_new_files(std::string const &target)
{
    DIR *folder = ::opendir(folder_of(target).c_str());
    if (folder == nullptr)
        return;
    std::string const prefix = new_file_prefix(target);
    pid_t const self = getpid();
    while (dirent const *entry = ::readdir(folder)) {
        std::string const name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        // Exactly "<process>.<count>" between the prefix and ".tmp".
        std::string const numbers = name.substr(prefix.size(), name.size() - prefix.size() - 3);
        size_t at = 0;
        unsigned long process = 0, count = 0;
        if (!read_number(numbers, &at, '.', &process) || !read_number(numbers, &at, '.', &count) ||
            at != numbers.size() || process == 0)
            continue;
        pid_t const owner = static_cast<pid_t>(process);
        if (owner == self || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && info.st_nlink == 1)
            (void)::unlinkat(::dirfd(folder), name.c_str(), 0);
    }
    ::closedir(folder);
}

/* Whether a file is the null device. */
bool is_null_device(struct stat const &file)
{
    struct stat null_device {};
    return S_ISCHR(file.st_mode) && ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
           file.st_rdev == null_device.st_rdev;
}

/* Puts the names of a path in front of those still to walk (the next
 * name at the back); empty names and "." go. */
void push_names(std::string const &path, std::vector<std::string> *names)
{
    std::vector<std::string> own;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string name = path.substr(at, slash - at);
        if (!name.empty() && name != ".")
            own.push_back(std::move(name));
        at = slash + 1;
    }
    names->insert(names->end(), own.rbegin(), own.rend());
}

/* What the link at path names; false (errno set) when it cannot be read. */
bool read_link(std::string const &path, std::string *content)
{
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t const length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0)
        return false;
    if (static_cast<size_t>(length) >= buffer.size() || length == 0) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return false;
    }
    content->assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

/* Whether the saver may follow a link of `owner` found in `folder`: not a
 * link that another user planted in a folder anyone may write whose
 * sticky bit is set (such as /tmp), unless the folder is that user's. */
bool may_follow(std::string const &folder, uid_t owner)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return true; // the walk past it fails on its own
    bool const shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
    return !shared || owner == ::geteuid() || owner == info.st_uid;
}

/* The path with every link on it followed, each checked by may_follow:
 * true with *resolved the file the path names (which need not exist); the
 * path itself, as written, when no link is on it. False, with errno EACCES
 * for a link that may not be followed or ELOOP for too many, otherwise. A
 * name that does not exist ends the walk (the rest follows as written). */
bool follow_links(std::string const &path, std::string *resolved)
{
    std::vector<std::string> names;
    push_names(path, &names);
    // The part walked holds no link: "..", and a link's relative content,
    // are read against it as the system would.
    std::string walked = path[0] == '/' ? "/" : "";
    bool followed = false;
    int links = 0;
    while (!names.empty()) {
        std::string const name = std::move(names.back());
        names.pop_back();
        std::string const next = walked.empty() ? name : walked.back() == '/' ? walked + name : walked + "/" + name;
        struct stat entry {};
        if (name == ".." || ::lstat(next.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
            walked = next;
            continue;
        }
        if (++links > kMostLinks) {
            errno = ELOOP;
            return false;
        }
        if (!may_follow(walked.empty() ? "." : walked, entry.st_uid)) {
            errno = EACCES;
            return false;
        }
        std::string content;
        if (!read_link(next, &content))
            return false;
        if (content[0] == '/')
            walked = "/";
        push_names(content, &names);
        followed = true;
    }
    *resolved = !followed ? path : walked.empty() ? "." : walked;
    return true;
}

/* Takes the advisory lock of a file written in place, waiting for another
 * saver that holds it: true once held, and where the file system keeps no
 * such locks; false (EWOULDBLOCK) when the wait ends first. */
bool lock_for_saving(int fd)
{
    auto const deadline = std::chrono::steady_clock::now() + kLockWait;
    std::chrono::milliseconds pause(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return true; // no locks here: written unlocked, as before
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestLockPause);
    }
}

/* The whole content of an open file, read from its start; false (errno
 * set) when it cannot be read or held. */
bool read_whole(int fd, std::string *bytes)
{
    bytes->clear();
    try {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0)
            bytes->reserve(static_cast<size_t>(info.st_size));
        char block[65536];
        for (off_t at = 0;;) {
            ssize_t const got = ::pread(fd, block, sizeof block, at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            bytes->append(block, static_cast<size_t>(got));
            at += got;
        }
    } catch (...) { // no room for the old bytes (bad_alloc, length_error)
        errno = ENOMEM;
        return false;
    }
}

/* Writes bytes over a file from its start, cuts it where they end and
 * syncs it: false (errno set) when a step fails. */
bool write_whole(int fd, std::string const &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

/* Opens the null device at path to be written. Answers the stream, or
 * null (errno set). */
FILE *open_null_device(std::string const &path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    bool const known = ::fstat(fd, &info) == 0;
    FILE *stream = nullptr;
    if (known && !is_null_device(info))
        errno = EINVAL;
    else if (known)
        stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        int const error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

/* Opens the existing regular file at path (no link) to be written where
 * it is: waits for its lock, reads its bytes into *old_bytes, and answers
 * the stream (on a descriptor of its own) with *locked the descriptor that
 * holds the lock, or null (errno set) with nothing held. The open never
 * waits on a pipe or a device put there meanwhile: those are refused. */
FILE *open_in_place(std::string const &path, int *locked, std::string *old_bytes)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    bool const known = ::fstat(fd, &info) == 0;
    FILE *stream = nullptr;
    int status = -1;
    int written = -1;
    if (known && !S_ISREG(info.st_mode))
        errno = EINVAL;
    else if (known && lock_for_saving(fd) && read_whole(fd, old_bytes) && (status = ::fcntl(fd, F_GETFL)) != -1 &&
             ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0 && (written = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) >= 0)
        // "w" does not cut the file: the old bytes stay until the commit.
        stream = ::fdopen(written, "wb");
    if (stream == nullptr) {
        int const error = errno;
        if (written >= 0)
            ::close(written);
        ::close(fd);
        old_bytes->clear();
        errno = error;
        return nullptr;
    }
    *locked = fd;
    return stream;
}

} // namespace

Internal_File_Steps &internal_file_steps()
{
    return g_steps;
}

Internal_File_Replacement::~Internal_File_Replacement()
{
    abandon();
}

FILE *Internal_File_Replacement::open(char const *target)
{
    abandon();
    if (target == nullptr || *target == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    // Every link on the way is followed here, once, and checked: what
    // follows works on the file itself.
    std::string path;
    if (!follow_links(target, &path))
        return nullptr;
    struct stat old_file {};
    bool const exists = ::lstat(path.c_str(), &old_file) == 0;
    if (exists && S_ISLNK(old_file.st_mode)) {
        // A link put there since the walk: not followed unchecked.
        errno = ELOOP;
        return nullptr;
    }
    if (exists && !S_ISREG(old_file.st_mode)) {
        // A rename cannot replace a folder, a pipe or a device, and writing
        // one may block for ever: only the null device is written.
        if (!is_null_device(old_file)) {
            errno = S_ISDIR(old_file.st_mode) ? EISDIR : EINVAL;
            return nullptr;
        }
        m_fp = open_null_device(path);
        if (m_fp != nullptr)
            m_target = path;
        return m_fp;
    }
    if (exists) {
        // A file the process may not write is not replaced behind its back,
        // nor one that no one may write, whatever the process may.
        if ((old_file.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            errno = EACCES;
            return nullptr;
        }
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return nullptr;
    }
    remove_stale_new_files(path);
    std::string temporary;
    // Made for the saver alone until it has the old file's bits, so that no
    // one opens it meanwhile under wider ones; a new file gets those of a
    // new file (0666 less the umask).
    int fd = make_new_file(path, exists ? 0600 : 0666, &temporary);
    bool in_place = false;
    if (fd < 0) {
        // A writable file in a folder that takes no new file is still
        // written, where it is.
        if (!exists || (errno != EACCES && errno != EPERM))
            return nullptr;
        in_place = true;
    } else if (exists) {
        // The new file stands in for the old: same permissions, owner and
        // group. Where the process may not give the owner or the group (a
        // file of another user), the old file is written in place rather
        // than handed to the saver.
        bool const same_owner = old_file.st_uid == ::geteuid() && old_file.st_gid == ::getegid();
        if ((!same_owner && ::fchown(fd, old_file.st_uid, old_file.st_gid) != 0) ||
            ::fchmod(fd, old_file.st_mode & 07777) != 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            in_place = true;
        }
    }
    if (in_place) {
        m_fp = open_in_place(path, &m_in_place, &m_old_bytes);
        if (m_fp != nullptr)
            m_target = path;
        return m_fp;
    }
    m_fp = ::fdopen(fd, "wb");
    if (m_fp == nullptr) {
        int const error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = error;
        return nullptr;
    }
    m_target = path;
    m_temporary = temporary;
    return m_fp;
}

void Internal_File_Replacement::put_old_bytes_back()
{
    int const error = errno;
    if (m_in_place >= 0) {
        // Nothing more can be done where this fails too: the save has
        // already answered failure.
        (void)write_whole(m_in_place, m_old_bytes);
        ::close(m_in_place); // and with it the lock
        m_in_place = -1;
    }
    m_old_bytes.clear();
    m_old_bytes.shrink_to_fit();
    errno = error;
}

bool Internal_File_Replacement::commit()
{
    if (m_fp == nullptr)
        return false;
    bool ok = std::ferror(m_fp) == 0 && g_steps.flush(m_fp) == 0;
    if (ok && m_in_place >= 0) {
        // The old bytes past the new ones go; the stream was written from
        // the start, so its position is where the new file ends.
        off_t const end = ::ftello(m_fp);
        ok = end >= 0 && g_steps.truncate(m_in_place, end) == 0;
    }
    int error = ok ? 0 : errno;
    if (ok && g_steps.sync(fileno(m_fp)) != 0) {
        // The null device may not sync: that is no failure of the write. A
        // file must reach the disk, a new one before it replaces the old.
        error = errno;
        ok = m_temporary.empty() && m_in_place < 0 && (errno == EINVAL || errno == EROFS || errno == ENOTSUP);
    }
    if (g_steps.close(m_fp) != 0 && ok) {
        error = errno;
        ok = false;
    }
    m_fp = nullptr;
    if (m_in_place >= 0) {
        if (ok) {
            ::close(m_in_place);
            m_in_place = -1;
            m_old_bytes.clear();
            m_old_bytes.shrink_to_fit();
        } else {
            errno = error;
            put_old_bytes_back();
        }
    }
    if (!m_temporary.empty()) {
        if (!ok) {
            ::unlink(m_temporary.c_str());
        } else {
            // The folder is opened before the rename: a folder that cannot be
            // opened cannot be synced, and the rename then stands unsynced,
            // as it would on a system without folder syncs.
            int const folder = ::open(folder_of(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat old_file {};
            bool const had_old = ::lstat(m_target.c_str(), &old_file) == 0;
            std::string kept = had_old && S_ISREG(old_file.st_mode) ? keep_old_file(m_target) : std::string();
            if (g_steps.rename(m_temporary.c_str(), m_target.c_str()) != 0) {
                error = errno;
                ok = false;
                ::unlink(m_temporary.c_str());
            } else if (folder >= 0 && g_steps.sync_folder(folder) != 0) {
                // The rename may not last: the old file goes back (or, where
                // there was none, the new one goes), and the save fails.
                error = errno;
                ok = false;
                if (!kept.empty() && std::rename(kept.c_str(), m_target.c_str()) == 0)
                    kept.clear();
                else if (!had_old)
                    ::unlink(m_target.c_str());
                (void)::fsync(folder);
            }
            if (!kept.empty())
                ::unlink(kept.c_str());
            if (folder >= 0)
                ::close(folder);
        }
    }
    m_target.clear();
    m_temporary.clear();
    if (!ok)
        errno = error;
    return ok;
}

void Internal_File_Replacement::abandon()
{
    if (m_fp != nullptr) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    put_old_bytes_back();
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_target.clear();
    m_temporary.clear();
}
