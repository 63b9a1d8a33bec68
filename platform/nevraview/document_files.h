/*
 * document_files.h - whether a person's file (a document, a ".markup"
 * file or the animation file beside it) can be read, and why not.
 *
 * A name in the document's folder may be anything: a folder, a FIFO or a
 * device, a link to nothing or to itself, a file nobody may read. Such a
 * file is never handed to a reader, which would block on a FIFO for ever
 * or report what went wrong later in the read ("header comment was never
 * processed") instead of what is wrong with the file.
 */
#pragma once

#include <string>

#include "platform/base/export.h"

/* Why the file at path cannot be read: empty when it is a regular file
 * that opens for reading; else "no such file" (nothing has the name), "is
 * a directory", "is not a regular file" or "cannot be opened: " and the
 * system's reason ("No such file or directory" for a link to nothing,
 * "Too many levels of symbolic links" for a link loop, "Permission
 * denied"). The file is opened without waiting (a FIFO without a writer
 * does not block) and closed again. */
PLATFORM_EXPORT std::string UnreadableFileReason(std::string const &path);
/* UnreadableFileReason for a document given to the viewer, where a FIFO
 * is most often a shell's pipe ("<(...)"): its reason goes on with ": it
 * is a pipe, and the viewer reads files, not pipes". */
PLATFORM_EXPORT std::string UnreadableDocumentReason(std::string const &path);
/* Whether anything at all has the name path, a link to nothing included
 * (the link itself is not followed). */
PLATFORM_EXPORT bool NameIsTaken(std::string const &path);
