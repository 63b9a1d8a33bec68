/*
 * named_files_replacement.cpp - replacing a file whole: the new file
 * beside the target, its checked end and the rename that puts it in place,
 * or the write in place with its old bytes kept (named_files.h).
 *
 * Relies on POSIX: open with O_EXCL makes the new file under a name no
 * other writer holds, fsync makes its bytes durable before the rename, and
 * rename replaces the target in one step, so a reader of the target sees
 * the old file or the new one, never a mixture. Every step after the walk
 * is made relative to the target's folder, whose descriptor the walk left.
 * A file written in place keeps its old bytes in memory while the new ones
 * go over them (a file written in place is a markup, a document or a
 * setting, small beside memory). The advisory lock (flock) belongs to the
 * open file, so a second saver in this process waits as one in another
 * process does.
 */
#include "platform/base/named_files.h"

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
#include <cstring>
#include <thread>
#include <utility>

#include "platform/base/named_files_walk.h"

namespace platform::files {

namespace {

Steps g_steps = {
    [](FILE *stream) { return std::fflush(stream); },
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](int fd) { return ::fsync(fd); },
    [](FILE *stream) { return std::fclose(stream); },
    [](int folder, char const *from, char const *to, unsigned flags) {
        return ::renameat2(folder, from, folder, to, flags);
    },
    [](int folder) { return ::fsync(folder); },
};

/* Names of new files differ by process and by a count within it. */
std::atomic<unsigned> g_written_files{0};

/* The longest part of a target's name that its new files carry, so that
 * the whole stays within a file name's limit. */
constexpr size_t kNameKept = 200;

/* How long a save waits for another saver of the same name, and the
 * longest pause between two tries. */
constexpr std::chrono::seconds kLockWait(30);
constexpr std::chrono::milliseconds kLongestLockPause(10);

/* How often a cut that fails is tried again when old bytes go back. */
constexpr int kCutTries = 3;

/* "." + the target's name (cut short) + ".": what every new file of that
 * target is named with. */
std::string new_file_prefix(std::string const &leaf) { return "." + leaf.substr(0, kNameKept) + "."; }

/* A name beside the target for a new file of this process:
 * ".<name>.<process>.<count>.tmp". */
std::string new_file_name(std::string const &leaf)
{
    return new_file_prefix(leaf) + std::to_string(::getpid()) + "." + std::to_string(g_written_files.fetch_add(1)) +
           ".tmp";
}

/* Makes a new file in folder under a name no file has, with the
 * permission bits `mode` (less the umask). Answers the open descriptor, or
 * -1 (errno set). */
int make_new_file(int folder, std::string const &leaf, mode_t mode, std::string *name)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        *name = new_file_name(leaf);
        int const fd = ::openat(folder, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

/* Gives the target a second name in its folder (a hard link), so that the
 * old file can come back after the rename; answers the name, or empty where
 * the file system keeps no such link. */
std::string keep_old_file(int folder, std::string const &leaf)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = new_file_name(leaf);
        if (::linkat(folder, leaf.c_str(), folder, name.c_str(), 0) == 0)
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

/* Removes the new files of the target that processes which no longer run
 * left in its folder (a save killed before its end). A process that still
 * runs (or whose number another process has taken since) keeps its files:
 * it may be writing them. Only a regular file of the saver with no other
 * name goes: a folder, a link, a pipe, a file of another user or one with a
 * second name is no file this saver made, whatever its name says. */
void remove_stale_new_files(walk::Place const &place)
{
    int const listed = walk::open_folder(place);
    if (listed < 0)
        return;
    DIR *folder = ::fdopendir(listed);
    if (folder == nullptr) {
        ::close(listed);
        return;
    }
    std::string const prefix = new_file_prefix(place.leaf);
    pid_t const self = ::getpid();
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
        if (::fstatat(place.folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && info.st_nlink == 1)
            (void)::unlinkat(place.folder, name.c_str(), 0);
    }
    ::closedir(folder);
}

/* Takes the advisory lock of an open file or folder, waiting for another
 * saver that holds it: true once held, and where the file system keeps no
 * such locks; false (EWOULDBLOCK) when the deadline comes first. */
bool take_lock(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::chrono::milliseconds pause(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return true; // no locks here: written unlocked
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestLockPause);
    }
}

/* The whole content of an open file, read from its start, up to limit
 * bytes; false (errno set) when it cannot be read or held. */
bool read_whole(int fd, std::string *bytes, size_t limit)
{
    bytes->clear();
    try {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0) {
            if (static_cast<size_t>(info.st_size) > limit) {
                errno = EFBIG;
                return false;
            }
            bytes->reserve(static_cast<size_t>(info.st_size));
        }
        char block[65536];
        for (off_t at = 0;;) {
            ssize_t const got = ::pread(fd, block, sizeof block, at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            if (bytes->size() + static_cast<size_t>(got) > limit) {
                errno = EFBIG;
                return false;
            }
            bytes->append(block, static_cast<size_t>(got));
            at += got;
        }
    } catch (...) { // no room for the old bytes (bad_alloc, length_error)
        errno = ENOMEM;
        return false;
    }
}

/* Writes bytes over a file from its start: false (errno set) when a write
 * fails. */
bool write_from_start(int fd, std::string const &bytes)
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
    return true;
}

/* Writes bytes to a new file of the folder made under `name` (or
 * "<name>.<n>" when taken), synced: true when all of it is there. */
bool write_copy_beside(int folder, std::string const &name, std::string const &bytes)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string const copy = attempt == 0 ? name : name + "." + std::to_string(attempt);
        int const fd = ::openat(folder, copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        bool const ok = write_from_start(fd, bytes) && ::fsync(fd) == 0;
        if (::close(fd) != 0 || !ok) {
            (void)::unlinkat(folder, copy.c_str(), 0);
            return false;
        }
        return true;
    }
    return false;
}

/* Opens the null device `leaf` of folder (a kernel link followed) to be
 * written. Answers the stream, or null (errno set). */
FILE *open_null_device(walk::Place const &place)
{
    int const follow = place.kernel_link ? 0 : O_NOFOLLOW;
    int const fd = ::openat(place.folder, place.leaf.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    bool const known = ::fstat(fd, &info) == 0;
    FILE *stream = nullptr;
    if (known && !walk::is_null_device(info))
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

bool same_file(struct stat const &a, struct stat const &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

/* Takes the lock of the file the name `leaf` of folder holds, waiting for
 * another saver until the deadline, and taking it again when the name
 * holds another file once it is held (another saver renamed its file in).
 * Answers the descriptor that holds it, with *file what it is; -2 when the
 * name holds no regular file any more (looked at again by the caller); -1
 * (errno set) on failure. */
int lock_name(int folder, std::string const &leaf, std::chrono::steady_clock::time_point deadline, struct stat *file)
{
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return -1;
        }
        int const flags = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(folder, leaf.c_str(), O_RDONLY | flags);
        if (fd < 0 && errno == EACCES)
            fd = ::openat(folder, leaf.c_str(), O_WRONLY | flags);
        if (fd < 0)
            return errno == ENOENT || errno == ELOOP ? -2 : -1;
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            int const error = errno;
            ::close(fd);
            errno = error;
            return S_ISREG(held.st_mode) ? -1 : -2;
        }
        if (!take_lock(fd, deadline)) {
            int const error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        // Still the name's file once held?
        struct stat now {};
        if (::fstatat(folder, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, held)) {
            *file = now;
            return fd;
        }
        ::close(fd);
    }
}

} // namespace

Steps &steps()
{
    return g_steps;
}

Replacement::~Replacement()
{
    abandon();
}

void Replacement::let_go()
{
    for (int *fd : {&m_in_place, &m_lock, &m_new_lock, &m_folder}) {
        if (*fd >= 0)
            ::close(*fd); // and with it any lock it holds
        *fd = -1;
    }
    m_leaf.clear();
    m_target.clear();
    m_temporary.clear();
    m_old_bytes.clear();
    m_old_bytes.shrink_to_fit();
    m_had_old = false;
}

FILE *Replacement::open(const std::string &target)
{
    abandon();
    ignore_file_size_signal();
    walk::Place place;
    if (!walk::walk(target, true, &place))
        return nullptr;
    auto refuse = [this](int error) -> FILE * {
        let_go();
        errno = error;
        return nullptr;
    };
    m_target = place.shown;
    m_leaf = place.leaf;

    // The lock of the file the name holds, taken again when another saver
    // put a new file under the name while this one waited; a name with no
    // file: the lock of its folder, until the name holds a file.
    // The wait covers every try: a name that keeps changing file ends it as
    // a saver that keeps the lock does.
    auto const deadline = std::chrono::steady_clock::now() + kLockWait;
    struct stat old_file {};
    bool exists = false;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return refuse(EWOULDBLOCK);
        int const look = place.kernel_link ? 0 : AT_SYMLINK_NOFOLLOW;
        exists = ::fstatat(place.folder, place.leaf.c_str(), &old_file, look) == 0;
        if (!exists && errno != ENOENT)
            return refuse(errno);
        if (exists && S_ISLNK(old_file.st_mode))
            return refuse(ELOOP); // a link put there since the walk: not followed unchecked
        if (exists && !S_ISREG(old_file.st_mode)) {
            // A rename cannot replace a folder, a pipe or a device, and
            // writing one may block for ever: only the null device is written.
            if (!walk::is_null_device(old_file))
                return refuse(S_ISDIR(old_file.st_mode) ? EISDIR : EINVAL);
            m_fp = open_null_device(place);
            if (m_fp == nullptr)
                return refuse(errno);
            return m_fp;
        }
        if (place.kernel_link)
            return refuse(EINVAL); // a descriptor's entry names no file to replace
        if (exists) {
            // A file the process may not write is not replaced behind its
            // back, nor one that no one may write, whatever the process may.
            if ((old_file.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
                return refuse(EACCES);
            if (::faccessat(place.folder, place.leaf.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
                return refuse(errno);
        }
        if (!exists)
            break; // nothing to lock: the rename will not replace a file that comes meanwhile
        int const held = lock_name(place.folder, place.leaf, deadline, &old_file);
        if (held == -2)
            continue; // gone or swapped since the look: looked at again
        if (held < 0)
            return refuse(errno);
        m_lock = held;
        break;
    }
    m_had_old = exists;

    remove_stale_new_files(place);
    // Made for the saver alone until it has the old file's bits, so that no
    // one opens it meanwhile under wider ones; a new file gets those of a
    // new file (0666 less the umask).
    std::string temporary;
    int const fd = make_new_file(place.folder, place.leaf, exists ? 0600 : 0666, &temporary);
    bool in_place = false;
    if (fd < 0) {
        // A writable file in a folder that takes no new file is still
        // written, where it is.
        if (!exists || (errno != EACCES && errno != EPERM))
            return refuse(errno);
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
            (void)::unlinkat(place.folder, temporary.c_str(), 0);
            in_place = true;
        }
    }
    m_folder = std::exchange(place.folder, -1);
    if (in_place) {
        int const flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
        int const written = ::openat(m_folder, m_leaf.c_str(), flags);
        if (written < 0)
            return refuse(errno);
        m_in_place = written;
        struct stat info {};
        int status = -1;
        int stream_fd = -1;
        if (::fstat(written, &info) != 0)
            return refuse(errno);
        if (!S_ISREG(info.st_mode) || !same_file(info, old_file))
            return refuse(EAGAIN); // swapped since it was locked
        if (!read_whole(written, &m_old_bytes, SIZE_MAX))
            return refuse(errno);
        // A file that refuses to be cut cannot get its old bytes back
        // whole after a longer new file: refused before a byte is written.
        if (g_steps.truncate(written, static_cast<off_t>(m_old_bytes.size())) != 0)
            return refuse(errno);
        if ((status = ::fcntl(written, F_GETFL)) == -1 || ::fcntl(written, F_SETFL, status & ~O_NONBLOCK) != 0 ||
            (stream_fd = ::fcntl(written, F_DUPFD_CLOEXEC, 0)) < 0)
            return refuse(errno);
        // "w" does not cut the file: the old bytes stay until the commit.
        m_fp = ::fdopen(stream_fd, "wb");
        if (m_fp == nullptr) {
            int const error = errno;
            ::close(stream_fd);
            return refuse(error);
        }
        return m_fp;
    }
    m_temporary = temporary;
    // The new file is locked from the start, so that a saver that finds it
    // under the name after the rename waits for this save's end.
    m_new_lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_new_lock < 0 || ::flock(m_new_lock, LOCK_EX | LOCK_NB) != 0) {
        int const error = errno;
        ::close(fd);
        (void)::unlinkat(m_folder, m_temporary.c_str(), 0);
        return refuse(error);
    }
    m_fp = ::fdopen(fd, "wb");
    if (m_fp == nullptr) {
        int const error = errno;
        ::close(fd);
        (void)::unlinkat(m_folder, m_temporary.c_str(), 0);
        return refuse(error);
    }
    return m_fp;
}

bool Replacement::read_old(std::string *bytes, size_t limit) const
{
    bytes->clear();
    if (!m_had_old)
        return true;
    int const from = m_in_place >= 0 ? m_in_place : m_lock;
    if (m_in_place >= 0 && !m_old_bytes.empty()) {
        if (m_old_bytes.size() > limit) {
            errno = EFBIG;
            return false;
        }
        *bytes = m_old_bytes;
        return true;
    }
    if (from < 0) {
        errno = EBADF;
        return false;
    }
    int const flags = ::fcntl(from, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_WRONLY) {
        errno = EACCES;
        return false;
    }
    return read_whole(from, bytes, limit);
}

void Replacement::put_old_bytes_back()
{
    int const error = errno;
    if (m_in_place >= 0) {
        // The old bytes over the start, then the cut where they end; where
        // the file will not be cut, a copy of the old bytes beside it keeps
        // them whole. Nothing more can be done where this fails too: the
        // save has already answered failure.
        bool cut = false;
        if (write_from_start(m_in_place, m_old_bytes)) {
            for (int attempt = 0; attempt < kCutTries && !cut; ++attempt)
                cut = g_steps.truncate(m_in_place, static_cast<off_t>(m_old_bytes.size())) == 0;
        }
        (void)::fsync(m_in_place);
        struct stat info {};
        if (!cut && (::fstat(m_in_place, &info) != 0 || static_cast<size_t>(info.st_size) != m_old_bytes.size()))
            (void)write_copy_beside(m_folder, m_leaf + ".old", m_old_bytes);
    }
    errno = error;
}

bool Replacement::commit()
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
    bool const to_device = m_temporary.empty() && m_in_place < 0;
    if (ok && g_steps.sync(::fileno(m_fp)) != 0) {
        // The null device may not sync: that is no failure of the write. A
        // file must reach the disk, a new one before it replaces the old.
        error = errno;
        ok = to_device && (errno == EINVAL || errno == EROFS || errno == ENOTSUP);
    }
    if (g_steps.close(m_fp) != 0 && ok) {
        error = errno;
        ok = false;
    }
    m_fp = nullptr;
    if (m_in_place >= 0 && !ok) {
        errno = error;
        put_old_bytes_back();
    }
    if (!m_temporary.empty()) {
        if (!ok) {
            (void)::unlinkat(m_folder, m_temporary.c_str(), 0);
        } else {
            // The folder is opened before the rename: a folder that cannot
            // be opened cannot be synced, and the rename then stands
            // unsynced, as it would on a system without folder syncs.
            int const folder = ::openat(m_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            std::string kept = m_had_old ? keep_old_file(m_folder, m_leaf) : std::string();
            // A name that had no file is taken only while it still has none;
            // one that got a file since (another saver's) waits for that
            // saver's lock, then is replaced.
            int renamed = g_steps.rename(m_folder, m_temporary.c_str(), m_leaf.c_str(), m_had_old ? 0 : RENAME_NOREPLACE);
            if (renamed != 0 && !m_had_old && errno == EEXIST) {
                struct stat now {};
                int const held = lock_name(m_folder, m_leaf, std::chrono::steady_clock::now() + kLockWait, &now);
                if (held >= 0) {
                    m_lock = held;
                    renamed = g_steps.rename(m_folder, m_temporary.c_str(), m_leaf.c_str(), 0);
                } else if (held == -2) {
                    renamed = g_steps.rename(m_folder, m_temporary.c_str(), m_leaf.c_str(), RENAME_NOREPLACE);
                }
            }
            if (renamed != 0) {
                error = errno;
                ok = false;
                (void)::unlinkat(m_folder, m_temporary.c_str(), 0);
            } else if (folder >= 0 && g_steps.sync_folder(folder) != 0) {
                // The rename may not last: the old file goes back (or, where
                // there was none, the new one goes), and the save fails.
                error = errno;
                ok = false;
                if (!kept.empty() && ::renameat(m_folder, kept.c_str(), m_folder, m_leaf.c_str()) == 0)
                    kept.clear();
                else if (!m_had_old)
                    (void)::unlinkat(m_folder, m_leaf.c_str(), 0);
                (void)::fsync(folder);
            }
            if (!kept.empty())
                (void)::unlinkat(m_folder, kept.c_str(), 0);
            if (folder >= 0)
                ::close(folder);
        }
    }
    let_go();
    if (!ok)
        errno = error;
    return ok;
}

void Replacement::abandon()
{
    int const error = errno;
    if (m_fp != nullptr) {
        std::fclose(m_fp);
        m_fp = nullptr;
        put_old_bytes_back();
        if (!m_temporary.empty())
            (void)::unlinkat(m_folder, m_temporary.c_str(), 0);
    }
    let_go();
    errno = error;
}

Status write_whole_file(const std::string &path, const void *data, size_t size, int *error)
{
    Replacement replacement;
    FILE *stream = replacement.open(path);
    bool ok = stream != nullptr && (size == 0 || std::fwrite(data, 1, size, stream) == size);
    int code = ok ? 0 : errno;
    if (stream != nullptr) {
        if (ok) {
            ok = replacement.commit();
            code = ok ? 0 : errno;
        } else {
            replacement.abandon();
        }
    }
    if (ok)
        return Status::Ok;
    if (error)
        *error = code;
    return Status::Failed;
}

} // namespace platform::files
