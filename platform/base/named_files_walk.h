/*
 * named_files_walk.h - the walk of a path a folder at a time, shared by the
 * files of the file module (named_files.h) and by nothing else.
 */
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform::files::walk {

/* A path walked to the folder that holds its last name: that folder's
 * descriptor (opened O_PATH: usable with the *at calls, not for reading)
 * and the name in it. Closes the descriptor when it ends. */
struct Place {
    Place() = default;
    ~Place();
    Place(Place &&other) noexcept;
    Place &operator=(Place &&other) noexcept;
    Place(Place const &) = delete;
    Place &operator=(Place const &) = delete;

    int folder = -1;
    std::string leaf;
    std::string shown;          // the folders walked and the name, for messages
    bool followed_link = false; // a link was followed on the way
    bool kernel_link = false;   // the name is a link of the kernel's own files
                                // (/proc/self/fd/...): only the kernel can follow it
};

/* Walks path from "/" (or the working folder), opening each folder from the
 * descriptor of the one before with O_NOFOLLOW, and following each link met
 * by its text once it passes the link rule (a link in a folder that anyone
 * may write and whose sticky bit is set, of neither the caller nor the
 * folder's owner, is refused: EACCES). A link at the last name is followed
 * too when follow_last is true. True with *place filled; false, errno set
 * (ENOENT for a missing folder, ENOTDIR, EACCES, ELOOP past 40 links,
 * EISDIR when the path names a folder itself). */
bool walk(const std::string &path, bool follow_last, Place *place);

/* Opens the folder of a place for reading (listing, syncing, locking):
 * a descriptor or -1 (errno set). */
int open_folder(const Place &place);

/* Whether a file is the null device. */
bool is_null_device(struct stat const &file);

/* Whether the descriptor's file lies on a file system of the kernel's own
 * (proc, sysfs and their kin), whose files are not documents. */
bool on_kernel_file_system(int fd);

} // namespace platform::files::walk
