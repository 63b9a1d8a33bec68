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
 * old one as it was. A symbolic link stays: the file it names is replaced
 * (made, when it names no file yet). The other names of a file with
 * several (hard links) keep the old bytes: only the name saved is
 * replaced.
 *
 * The saver's rights are those of the old file: a file the process may not
 * write is refused, as an in-place write would refuse it, and so is a file
 * that no one may write (no write bit at all), whoever saves. A link in a
 * folder that anyone may write and whose sticky bit is set is followed
 * only when it belongs to the saver or to the folder's owner (a link
 * another user planted there is refused, EACCES), at every name of the
 * path.
 *
 * A file that a replacement would give another owner (one of another
 * user, which only its owner may write), and a writable file in a folder
 * that takes no new file, are written in place: the old bytes are read
 * first and kept in memory, the new ones written over them from the
 * file's start, and the file is cut where the new bytes end, then synced
 * and closed; when any of these steps fails, or the write is abandoned,
 * the old bytes are written back. Two savers of one file written in place
 * wait for each other: each holds the file's advisory lock (flock) from
 * its open to its commit, and gives up (EWOULDBLOCK) after about thirty
 * seconds. A reader that takes no lock can see the file half written, and
 * a process killed during such a write leaves what it wrote. A file
 * written in place must be readable as well as writable by the saver
 * (its old bytes are kept), or it is refused.
 *
 * A target that is no regular file (a folder, a pipe, a device that could
 * block the save for ever) is refused, except the null device, which is
 * written as it is.
 *
 * A new file is named ".<name>.<process>.<count>.tmp" after its target;
 * the next save of the same target removes such files that processes no
 * longer running left behind (a save killed half way), when they belong
 * to the saver and have no other name.
 */
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

/* The system calls that end a replacement, one slot per step. The defaults
 * call the system (fflush, ftruncate, fsync, fclose, rename, fsync of the
 * folder; the cut is taken by a file written in place only, the rename
 * and the folder's sync by a new file only);
 * tests replace a slot to make its step fail, and restore it. Each slot
 * answers what the system call answers (0, or EOF / -1 with errno set);
 * the close slot must close the stream whatever it answers. */
struct Internal_File_Steps {
    int (*flush)(FILE *stream);
    int (*truncate)(int fd, off_t length);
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
     * those of a new file (0666 less the umask). The stream is written
     * from the start, in order: written in place, the bytes past its
     * position are the old file's until the commit cuts them. */
    FILE *open(char const *target);
    /* Ends the write: flush, sync and close, then the rename over the
     * target and the sync of the folder (written in place: flush, the cut
     * where the stream stands, sync and close). True when every step
     * succeeded; false leaves the target as it was (written in place: its
     * old bytes written back) with errno telling the first failure. Either
     * way the stream is closed, no temporary file remains and the lock is
     * let go. */
    bool commit();
    /* Ends the write without replacing anything: closes the stream and
     * removes the new file (written in place: writes the old bytes back). */
    void abandon();
    /* Whether a write is under way. */
    bool active() const { return m_fp != nullptr; }

private:
    /* Puts the old bytes of a file written in place back and lets the
     * file go (errno kept). */
    void put_old_bytes_back();

    FILE *m_fp = nullptr;
    std::string m_target;     // the file to replace (links followed)
    std::string m_temporary;  // the new file; empty when written in place
    int m_in_place = -1;      // a regular file written in place: its locked descriptor
    std::string m_old_bytes;  // and the bytes it held before
};
