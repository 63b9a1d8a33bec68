/*
 * regular_file.cpp - the opening of a person's file to read
 * (regular_file.h).
 */
#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

int open_regular_file(const std::string &path, std::string *reason)
{
    auto refuse = [reason](std::string why) {
        if (reason)
            *reason = std::move(why);
        return -1;
    };
    int const fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int const error = errno;
        struct stat named {};
        if (error == ENOENT && lstat(path.c_str(), &named) != 0 && errno == ENOENT)
            return refuse("no such file");
        return refuse(std::string("cannot be opened: ") + std::strerror(error));
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        int const error = errno;
        close(fd);
        return refuse(std::string("cannot be opened: ") + std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return refuse(S_ISDIR(status.st_mode) ? "is a directory" : "is not a regular file");
    }
    // The reads that follow wait for the disk as any read does.
    int const flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (reason)
        reason->clear();
    return fd;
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

} // namespace platform
