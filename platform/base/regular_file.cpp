/*
 * regular_file.cpp - the opening of a person's file to read
 * (regular_file.h).
 */
#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

} // namespace platform
