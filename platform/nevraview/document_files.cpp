/*
 * document_files.cpp - whether a file beside a document can be read
 * (document_files.h).
 */
#include "platform/nevraview/document_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string UnreadableFileReason(std::string const &path)
{
    int const fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot be opened: ") + std::strerror(errno);
    struct stat status {};
    int const got = fstat(fd, &status);
    int const error = errno;
    close(fd);
    if (got != 0)
        return std::string("cannot be opened: ") + std::strerror(error);
    if (S_ISDIR(status.st_mode))
        return "is a directory";
    if (!S_ISREG(status.st_mode))
        return "is not a regular file";
    return std::string();
}

bool NameIsTaken(std::string const &path)
{
    struct stat status {};
    return !path.empty() && lstat(path.c_str(), &status) == 0;
}
