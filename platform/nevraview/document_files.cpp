/*
 * document_files.cpp - whether a person's file can be read, and why not
 * (document_files.h).
 */
#include "platform/nevraview/document_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/named_files.h"

std::string UnreadableFileReason(std::string const &path)
{
    std::string reason;
    int const fd = platform::files::open_to_read(path, &reason);
    if (fd >= 0)
        close(fd);
    return reason;
}

std::string UnreadableDocumentReason(std::string const &path)
{
    std::string reason = UnreadableFileReason(path);
    struct stat status {};
    // A pipe is what a shell hands over for "<(...)": the document has to
    // be saved as a file first.
    if (reason == "is not a regular file" && stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
        reason += ": it is a pipe, and the viewer reads files, not pipes";
    return reason;
}

bool NameIsTaken(std::string const &path)
{
    struct stat status {};
    return !path.empty() && lstat(path.c_str(), &status) == 0;
}
