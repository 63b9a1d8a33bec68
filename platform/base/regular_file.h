/*
 * regular_file.h - the opening of a person's file to read: regular files
 * only, never waiting.
 */
#pragma once

#include <string>

namespace platform {

/* Opens the regular file at path to read, without waiting: a FIFO, a
 * device or a folder under the name is refused at once (a FIFO opened as a
 * file would block the reader until a writer came, for ever when none
 * does). Answers a descriptor that blocks as usual (the caller closes it),
 * or -1 with why, for a person, in *reason when reason is given:
 * "no such file" (nothing has the name), "is a directory", "is not a
 * regular file", or "cannot be opened: " and the system's reason ("No such
 * file or directory" for a link to nothing, "Permission denied"). */
int open_regular_file(const std::string &path, std::string *reason = nullptr);

} // namespace platform
