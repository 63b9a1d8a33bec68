/*
 * file_replacement.cpp - the new file beside the target, its checked end
 * and the rename that puts it in place (see file_replacement.h).
 *
 * Relies on POSIX: open with O_EXCL makes the new file under a name no
 * other writer holds, fsync makes its bytes durable before the rename, and
 * rename replaces the target in one step, so a reader of the target sees
 * the old file or the new one, never a mixture.
 */
#include "graphics/stream/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

/* Names of new files differ by process and by a count within it. */
std::atomic<unsigned> g_written_files{0};

/* The folder part of a path ("." for a bare name, "/" for the root). */
std::string folder_of(std::string const &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/* A name beside the target that no file has: "." + the target's name
 * (cut short so the whole stays within a file name's limit) + the process
 * and a count + ".tmp". Answers the open descriptor, or -1. */
int make_new_file(std::string const &target, std::string *name)
{
    size_t slash = target.rfind('/');
    std::string const prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string const base = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
    for (int attempt = 0; attempt < 64; ++attempt) {
        *name = prefix + "." + base + "." + std::to_string(getpid()) + "." +
                std::to_string(g_written_files.fetch_add(1)) + ".tmp";
        // 0666 less the umask, as a file the target's name would get.
        int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

/* Syncs a folder, so that a rename in it lasts; a folder that cannot be
 * opened or synced keeps the rename all the same. */
void sync_folder(std::string const &folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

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
    if ((exists && !S_ISREG(old_file.st_mode)) || (!exists && is_link)) {
        // A device or pipe (or a link naming no file yet) is written
        // where it is: there is nothing a rename could replace.
        m_fp = std::fopen(target, "wb");
        if (m_fp != nullptr)
            m_target = target;
        return m_fp;
    }
    std::string path = target;
    if (is_link) {
        char *resolved = ::realpath(target, nullptr);
        if (resolved == nullptr)
            return nullptr;
        path = resolved;
        std::free(resolved);
    }
    std::string temporary;
    int fd = make_new_file(path, &temporary);
    if (fd < 0)
        return nullptr;
    if (exists) {
        // The new file stands in for the old: same permissions and, where
        // the process may give them, the same owner and group.
        (void)::fchmod(fd, old_file.st_mode & 07777);
        if (old_file.st_uid != ::geteuid() || old_file.st_gid != ::getegid())
            (void)::fchown(fd, old_file.st_uid, old_file.st_gid);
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
    bool ok = std::ferror(m_fp) == 0 && std::fflush(m_fp) == 0;
    if (ok && ::fsync(fileno(m_fp)) != 0) {
        // A device or pipe written in place may not sync: that is no
        // failure of the write. A new file must reach the disk before it
        // replaces the old one.
        ok = m_temporary.empty() && (errno == EINVAL || errno == EROFS || errno == ENOTSUP);
    }
    if (std::fclose(m_fp) != 0)
        ok = false;
    m_fp = nullptr;
    if (!m_temporary.empty()) {
        if (ok && std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
            ok = false;
        if (ok)
            sync_folder(folder_of(m_target));
        else
            ::unlink(m_temporary.c_str());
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
