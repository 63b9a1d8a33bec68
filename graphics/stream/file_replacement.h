/*
 * file_replacement.h - writing a whole file so that it replaces the old
 * one only once it is complete.
 *
 * A stream file is written into a new file beside its target (same
 * folder, so the final rename stays on one file system); the written file
 * is flushed, synced and closed, and only then renamed over the target. A
 * failure at any step (a full disk at a write, the flush, the sync or the
 * close; a rename refused) removes the new file and leaves the old one as
 * it was. A target that exists and is no regular file (a device, a pipe)
 * cannot be replaced by a rename: it is written in place, and its flush
 * and close are still checked. A symbolic link stays: the file it names
 * is replaced.
 */
#pragma once

#include <cstdio>
#include <string>

class Internal_File_Replacement {
public:
    Internal_File_Replacement() = default;
    /* An open write is abandoned: the target stays as it was. */
    ~Internal_File_Replacement();
    Internal_File_Replacement(Internal_File_Replacement const &) = delete;
    Internal_File_Replacement &operator=(Internal_File_Replacement const &) = delete;

    /* Starts a write that will replace target (abandoning one under way):
     * answers the stream to write, owned by this object until commit or
     * abandon, or null when no file can be made beside the target (errno
     * tells why; nothing is left behind). A new file takes the old file's
     * permission bits, or those of a new file (0666 less the umask). */
    FILE *open(char const *target);
    /* Ends the write: flush, sync and close, then the rename over the
     * target (and a sync of the folder, which only makes the rename last).
     * True when every step succeeded; false leaves the target as it was
     * (a target written in place holds what reached it). Either way the
     * stream is closed and no temporary file remains. */
    bool commit();
    /* Ends the write without replacing anything: closes the stream and
     * removes the new file. */
    void abandon();
    /* Whether a write is under way. */
    bool active() const { return m_fp != nullptr; }

private:
    FILE *m_fp = nullptr;
    std::string m_target;     // the file to replace (a link's target resolved)
    std::string m_temporary;  // the new file; empty when written in place
};
