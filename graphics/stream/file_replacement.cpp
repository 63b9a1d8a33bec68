/*
 * file_replacement.cpp - the new file beside the target, its checked end
 * and the rename that puts it in place (see file_replacement.h).
 *
 * Relies on POSIX: open with O_EXCL makes the new file under a name no
 * other writer holds, fsync makes its bytes durable before the rename, and
 * rename replaces the target in one step, so a reader of the target sees
 * the old file or the new one, never a mixture. The old file keeps a
 * second name (a hard link) until the folder is synced, so that a folder
 * sync that fails can still put it back.
 */
#include "graphics/stream/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

Internal_File_Steps g_steps = {
    [](FILE *stream) { return std::fflush(stream); },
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

/* Makes a new file beside the target under a name no file has. Answers
 * the open descriptor, or -1 (errno set). */
int make_new_file(std::string const &target, std::string *name)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        *name = new_file_name(target);
        // 0666 less the umask, as a file the target's name would get.
        int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
 * it may be writing them. */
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
        if (::fstatat(::dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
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

/* Opens path to be written where it is: an existing regular file (cut to
 * nothing), the null device, or with create a new file. Anything else is
 * refused (EINVAL), and the open never waits on a pipe or a device.
 * Answers the stream, or null (errno set). */
FILE *open_in_place(std::string const &path, bool create)
{
    int const flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && S_ISREG(info.st_mode))
        ok = ::ftruncate(fd, 0) == 0;
    else if (ok && !is_null_device(info)) {
        ok = false;
        errno = EINVAL;
    }
    int const status = ok ? ::fcntl(fd, F_GETFL) : -1;
    FILE *stream = nullptr;
    if (status != -1 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0)
        stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        int const error = errno;
        ::close(fd);
        errno = error;
    }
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
    struct stat old_file {};
    bool const exists = ::stat(target, &old_file) == 0;
    struct stat link {};
    bool const is_link = ::lstat(target, &link) == 0 && S_ISLNK(link.st_mode);
    if (exists && !S_ISREG(old_file.st_mode)) {
        // A rename cannot replace a folder, a pipe or a device, and writing
        // one may block for ever: only the null device is written.
        if (!is_null_device(old_file)) {
            errno = S_ISDIR(old_file.st_mode) ? EISDIR : EINVAL;
            return nullptr;
        }
        m_fp = open_in_place(target, false);
        if (m_fp != nullptr)
            m_target = target;
        return m_fp;
    }
    if (!exists && is_link) {
        // A link naming no file yet makes that file where the link leads.
        m_fp = open_in_place(target, true);
        if (m_fp != nullptr)
            m_target = target;
        return m_fp;
    }
    // A file the process may not write is not replaced behind its back.
    if (exists && ::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0)
        return nullptr;
    std::string path = target;
    if (is_link) {
        char *resolved = ::realpath(target, nullptr);
        if (resolved == nullptr)
            return nullptr;
        path = resolved;
        std::free(resolved);
    }
    remove_stale_new_files(path);
    std::string temporary;
    int fd = make_new_file(path, &temporary);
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
        if (::fchmod(fd, old_file.st_mode & 07777) != 0 ||
            (!same_owner && ::fchown(fd, old_file.st_uid, old_file.st_gid) != 0)) {
            ::close(fd);
            ::unlink(temporary.c_str());
            in_place = true;
        }
    }
    if (in_place) {
        m_fp = open_in_place(path, false);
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

bool Internal_File_Replacement::commit()
{
    if (m_fp == nullptr)
        return false;
    bool ok = std::ferror(m_fp) == 0 && g_steps.flush(m_fp) == 0;
    if (ok && g_steps.sync(fileno(m_fp)) != 0) {
        // The null device may not sync: that is no failure of the write. A
        // file must reach the disk, a new one before it replaces the old.
        ok = m_temporary.empty() && (errno == EINVAL || errno == EROFS || errno == ENOTSUP);
    }
    if (g_steps.close(m_fp) != 0)
        ok = false;
    m_fp = nullptr;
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
                ok = false;
                ::unlink(m_temporary.c_str());
            } else if (folder >= 0 && g_steps.sync_folder(folder) != 0) {
                // The rename may not last: the old file goes back (or, where
                // there was none, the new one goes), and the save fails.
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
    return ok;
}

void Internal_File_Replacement::abandon()
{
    if (m_fp != nullptr) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_target.clear();
    m_temporary.clear();
}
