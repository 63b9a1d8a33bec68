/*
 * named_files.h - the one door for every file that a person, a document or
 * a setting names: reading it, replacing it whole, writing it in place,
 * appending to it, making a new one, making folders, removing one.
 *
 * No other code of the program opens, creates, renames, links, cuts or
 * removes a file by name (a check of the test suite holds the program to
 * it); every rule about a person's files lives here once.
 *
 * The rules every call keeps:
 * - A path is looked up once, a folder at a time, each from the descriptor
 *   of the one before, never by name again: every later step (the checks,
 *   the new file, the lock, the rename, the removal) works relative to the
 *   descriptor of the last folder, or on the file's own descriptor. A folder
 *   or a link swapped while a call runs can make the call fail; it never
 *   sends the bytes to another folder.
 * - Links are followed, each checked as it is met: a link in a folder that
 *   anyone may write and whose sticky bit is set (such as /tmp) is followed
 *   only when it belongs to the caller or to the folder's owner; another
 *   user's link there is refused (EACCES). At most 40 links on one path
 *   (ELOOP).
 * - Only a regular file is read or written. A folder, a pipe, a socket or a
 *   device under the name is refused at once, never opened in a way that
 *   could wait; the null device is the one device a write may go to.
 * - Nothing waits: an open never waits for a writer, and a read that would
 *   wait (a file of the kernel that has nothing to give yet) ends with a
 *   reason instead.
 * - A file the caller may not write is not written, nor one that no one may
 *   write (no write bit at all), whoever the caller is, root included.
 * - Every failure is answered (errno, or a reason for a person), and leaves
 *   the old file as it was.
 */
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/base/status.h"

namespace platform::files {

/* ---- reading ------------------------------------------------------------ */

/* Opens the regular file at path to read. Answers a descriptor (the caller
 * closes it) or -1, with why, for a person, in *reason when given:
 * "no such file" (nothing has the name), "is a directory", "is a socket,
 * not a file", "is not a regular file" (a pipe, a device), "is a file of
 * the system's kernel, not a document" (the kernel's own file systems,
 * /proc and /sys, whose reads can wait for ever or take what they read),
 * or "cannot be opened: " and the system's reason ("Permission denied",
 * "No such file or directory" for a link to nothing). The descriptor does
 * not wait: a read that finds nothing yet fails with EAGAIN, which
 * read_some turns into a reason. */
int open_to_read(const std::string &path, std::string *reason = nullptr);

/* open_to_read as a stdio stream ("rb"); null with *reason on refusal. A
 * read that would wait sets the stream's error. */
FILE *open_stream_to_read(const std::string &path, std::string *reason = nullptr);

/* Reads up to size bytes from a descriptor of open_to_read, retrying after
 * a signal. Answers the count (0 at the end), or -1 with why in *reason:
 * "would wait for data that may never come" for a read that would block,
 * else "cannot be read: " and the system's reason. */
ssize_t read_some(int fd, void *buffer, size_t size, std::string *reason = nullptr);

/* The whole content of the regular file at path into *bytes; false, with
 * *reason as open_to_read and read_some give it, or "is larger than N
 * bytes" past `limit`. */
bool read_whole_file(const std::string &path, std::string *bytes, size_t limit, std::string *reason = nullptr);

/* ---- replacing a file whole --------------------------------------------- */

/* The system calls that end a replacement, one slot per step. The defaults
 * call the system (fflush, ftruncate, fsync, fclose, renameat2 in the
 * target's folder with the flags given, fsync of the folder; the cut is taken by a file written
 * in place only, the rename and the folder's sync by a new file only).
 * Tests replace a slot to make its step fail, and restore it. Each slot
 * answers what the system call answers (0, or EOF / -1 with errno set); the
 * close slot must close the stream whatever it answers. */
struct Steps {
    int (*flush)(FILE *stream);
    int (*truncate)(int fd, off_t length);
    int (*sync)(int fd);
    int (*close)(FILE *stream);
    int (*rename)(int folder, char const *from, char const *to, unsigned flags);
    int (*sync_folder)(int folder);
};
/* The steps every replacement of this process takes. */
Steps &steps();

/* A write that replaces a file only once it is complete.
 *
 * The bytes go to a new file beside the target (same folder, so the rename
 * stays on one file system), named ".<name>.<process>.<count>.tmp"; it is
 * flushed, synced and closed, then renamed over the target, and the folder
 * is synced so that the rename lasts (the old file keeps a second name
 * until then, so that a failed folder sync can put it back). The new file
 * takes the old one's mode, owner and group. A link stays: the file it
 * names is replaced (made, when it names no file yet). Other names of a
 * file with several (hard links) keep the old bytes.
 *
 * A file that a replacement would give another owner (another user's file
 * that only its owner may write) and a writable file in a folder that takes
 * no new file are written in place: the old bytes are read first and kept
 * in memory, the new ones written from the file's start, and the file cut
 * where they end. When any step of that fails, or the write is abandoned,
 * the old bytes are written back and the file cut where they end before the
 * call answers; where even that cut is refused, a copy of the old bytes is
 * made beside the file ("<name>.old", or "<name>.old.<n>"), when the folder
 * takes one. A file written in place must be readable by the saver.
 *
 * Every save of a name holds the advisory lock (flock) of the file the name
 * holds, from its open to the end of its commit, the rename path as well as
 * the in-place one, and the lock of its new file from before its rename, so
 * that two savers of one name, in one process or two, wait for each other,
 * and a save that answers success left its bytes at the name. A name with
 * no file yet is renamed to only while it still has none; one that got a
 * file meanwhile (another saver's) is locked first, as above. The wait ends after about thirty seconds
 * (EWOULDBLOCK). A reader that takes no lock sees the old file or the new
 * one whole on the rename path, and may see a file written in place half
 * written.
 *
 * The next save of a target removes the new files of that target that a
 * process no longer running left behind (a save killed half way): only
 * regular files of the pattern, of the saver, with no other name.
 */
class Replacement {
public:
    Replacement() = default;
    /* An open write is abandoned: the target stays as it was. */
    ~Replacement();
    Replacement(Replacement const &) = delete;
    Replacement &operator=(Replacement const &) = delete;

    /* Starts a write that will replace target (abandoning one under way):
     * takes the target's lock (waiting for another saver), then answers the
     * stream to write, owned by this object until commit or abandon; or
     * null when the target is refused or no file can be made for it (errno
     * tells why; nothing is left behind, the target is untouched and the
     * lock let go). The null device is written as it is. */
    FILE *open(const std::string &target);
    /* The bytes the target held when open took its lock (empty when there
     * was no file): under the lock, so that a read-modify-write of the file
     * loses no other saver's change. A name with no file has no lock to
     * hold: a read-modify-write makes the file first (create_new_file). False (errno set) when the old file
     * cannot be read, or holds more than `limit` bytes (EFBIG). */
    bool read_old(std::string *bytes, size_t limit) const;
    /* Whether the target held a file when open took its lock. */
    bool had_old() const { return m_had_old; }
    /* Ends the write: flush, sync and close, then the rename over the
     * target and the sync of the folder (written in place: flush, the cut
     * where the stream stands, sync and close). True when every step
     * succeeded; false leaves the target as it was (written in place: its
     * old bytes written back) with errno telling the first failure. Either
     * way, when it answers, the stream is closed, no temporary file remains
     * and the lock is let go. */
    bool commit();
    /* Ends the write without replacing anything: closes the stream and
     * removes the new file (written in place: writes the old bytes back). */
    void abandon();
    /* Whether a write is under way. */
    bool active() const { return m_fp != nullptr; }
    /* The folder and name of the file being written (links followed),
     * for messages; empty when none is. */
    const std::string &target() const { return m_target; }

private:
    void put_old_bytes_back();
    void let_go();

    FILE *m_fp = nullptr;
    int m_folder = -1;        // the target's folder (walked once)
    std::string m_leaf;       // the target's name in it
    std::string m_target;     // folder and name, for messages
    std::string m_temporary;  // the new file's name in the folder; empty when written in place
    int m_lock = -1;          // holds the lock of the name's file (or of the folder)
    int m_new_lock = -1;      // holds the lock of the new file, from before its rename
    int m_in_place = -1;      // a file written in place: its descriptor
    bool m_had_old = false;
    std::string m_old_bytes;  // written in place: the bytes it held before
};

/* Writes `size` bytes as the whole content of the file at path through a
 * Replacement. Ok, or Failed with the system's error number in *error
 * (when given); on failure the old file is as it was and nothing the call
 * made is left behind. */
Status write_whole_file(const std::string &path, const void *data, size_t size, int *error = nullptr);

/* ---- other writes -------------------------------------------------------- */

/* Opens the regular file at path to add to its end (made, with mode 0666
 * less the umask, when no file has the name), or the null device. Null
 * (errno set) for anything else, or where the file may not be written. The
 * caller closes the stream, and checks fclose: a failed close is a failed
 * write. */
FILE *open_to_append(const std::string &path);

/* Makes a new regular file at path (nothing may be there, not even a link
 * to nothing) with permission bits `mode` (less the umask), to be written.
 * Answers the descriptor (the caller closes it, and checks the close), or
 * -1 (errno set; EEXIST when the name is taken). */
int create_new_file(const std::string &path, mode_t mode);

/* Makes a new regular file of the caller alone (mode 0600) in the folder
 * `start` names the start of (a path up to and with the first part of the
 * name), as create_new_file does: named start + six random letters and
 * digits + suffix, another six where that name is taken. Answers the
 * descriptor with *name the file's path (the caller closes it), or -1
 * (errno set; EEXIST when a hundred names in a row were taken). */
int create_temporary_file(const std::string &start, const std::string &suffix, std::string *name);

/* Makes the folder at path and the folders above it that are missing,
 * each with `mode` (less the umask). True when the folder is there (made,
 * or found); false (errno set) otherwise, ENOTDIR when a file has a name
 * on the way. */
bool make_folders(const std::string &path, mode_t mode);

/* Removes the file or link at path from its folder (a link goes, not the
 * file it names). A folder, or a device, a pipe or a socket, is not
 * removed (EISDIR, EPERM). True when it went; false (errno set). */
bool remove_file(const std::string &path);

/* Renames the regular file at `from` to `to`, both in the same folder or
 * on the same file system, replacing a file at `to` only when `replace` is
 * true (otherwise EEXIST). True when done; false (errno set). */
bool rename_file(const std::string &from, const std::string &to, bool replace);

/* ---- the process --------------------------------------------------------- */

/* Ignores SIGXFSZ for the whole process, so that a write past a file-size
 * limit fails (EFBIG) and the save that made it handles it, rather than
 * the process being killed half way through the write. Every program that
 * saves calls it first; every write of this module calls it too. */
void ignore_file_size_signal();

} // namespace platform::files
