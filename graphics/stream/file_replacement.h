/*
 * file_replacement.h - writing a whole file so that it replaces the old
 * one only once it is complete.
 *
 * A stream file is written into a new file beside its target (same
 * folder, so the final rename stays on one file system); the written file
 * is flushed, synced and closed, and only then renamed over the target,
 * and the folder is synced so that the rename lasts. A failure at any step
 * (a full disk at a write, the flush, the sync or the close; a rename
 * refused; a folder sync that fails) removes the new file and leaves the
 * old one as it was. A symbolic link stays: the file it names is replaced.
 *
 * The saver's rights are those of the old file: a file the process may not
 * write is refused, as an in-place write would refuse it. A file that a
 * replacement would give another owner (one of another user, which only
 * its owner may write), and a writable file in a folder that takes no new
 * file, are written in place, every step still checked. A target that is
 * no regular file (a folder, a pipe, a device that could block the save
 * for ever) is refused, except the null device, which is written as it is.
 *
 * A new file is named ".<name>.<process>.<count>.tmp" after its target;
 * the next save of the same target removes such files that processes no
 * longer running left behind (a save killed half way).
 */
#pragma once

#include <cstdio>
#include <string>

/* The system calls that end a replacement, one slot per step. The defaults
 * call the system (fflush, fsync, fclose, rename, fsync of the folder);
 * tests replace a slot to make its step fail, and restore it. Each slot
 * answers what the system call answers (0, or EOF / -1 with errno set);
 * the close slot must close the stream whatever it answers. */
struct Internal_File_Steps {
    int (*flush)(FILE *stream);
    int (*sync)(int fd);
    int (*close)(FILE *stream);
    int (*rename)(char const *from, char const *to);
    int (*sync_folder)(int folder_fd);
};
/* The steps every replacement of this process takes. */
Internal_File_Steps &internal_file_steps();

class Internal_File_Replacement {
public:
    Internal_File_Replacement() = default;
    /* An open write is abandoned: the target stays as it was. */
    ~Internal_File_Replacement();
    Internal_File_Replacement(Internal_File_Replacement const &) = delete;
    Internal_File_Replacement &operator=(Internal_File_Replacement const &) = delete;

    /* Starts a write that will replace target (abandoning one under way):
     * answers the stream to write, owned by this object until commit or
     * abandon, or null when the target is refused or no file can be made
     * for it (errno tells why; nothing is left behind and the target is
     * untouched). A new file takes the old file's permission bits, or
     * those of a new file (0666 less the umask). */
    FILE *open(char const *target);
    /* Ends the write: flush, sync and close, then the rename over the
     * target and the sync of the folder. True when every step succeeded;
     * false leaves the target as it was (a target written in place holds
     * what reached it). Either way the stream is closed and no temporary
     * file remains. */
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
