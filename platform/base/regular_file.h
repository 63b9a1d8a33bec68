/*
 * regular_file.h - the opening of a person's file to read (regular files
 * only, never waiting) and the writing of a whole file (beside its name,
 * then renamed over it).
 */
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/status.h"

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

/* Writes `size` bytes as the whole content of the file at `path`.
 *
 * A regular file (or a name that does not exist yet) is never written in
 * place: the bytes go to a new file beside it, which is flushed to the
 * disk and then renamed over the old name, so that a failed write leaves
 * the old file exactly as it was and a reader never sees a part of the
 * new one. The new file takes the old one's mode (and, where the saver
 * may, its owner); a symbolic link stays and the file it names is
 * replaced. A name that is no regular file (a device, a pipe) is written
 * directly, opened without waiting for a reader.
 *
 * Ok on success; Failed otherwise, with the system's error number in
 * *error (when given). On failure nothing the call made is left behind. */
Status write_whole_file(const std::string &path, const void *data, size_t size, int *error);

} // namespace platform
