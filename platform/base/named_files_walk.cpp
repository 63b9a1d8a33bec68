/*
 * named_files_walk.cpp - the walk of a path a folder at a time
 * (named_files_walk.h).
 *
 * Relies on Linux's *at calls: a folder opened with O_PATH | O_DIRECTORY |
 * O_NOFOLLOW is the folder that was there when it was opened, whatever
 * later happens to its name, so that a check made on it holds for every
 * later step made relative to it.
 */
#include "platform/base/named_files_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

namespace platform::files::walk {

namespace {

/* The most links one path may pass through (the system's own limit). */
constexpr int kMostLinks = 40;

/* How often one name may turn out to be another kind of file between its
 * look-up and its open (a folder swapped for a link and back) before the
 * walk gives up. */
constexpr int kMostSwaps = 8;

/* Puts the names of a path in front of those still to walk (the next
 * name at the back); empty names and "." go. */
void push_names(std::string const &path, std::vector<std::string> *names)
{
    std::vector<std::string> own;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string name = path.substr(at, slash - at);
        if (!name.empty() && name != ".")
            own.push_back(std::move(name));
        at = slash + 1;
    }
    names->insert(names->end(), own.rbegin(), own.rend());
}

std::string joined(std::string const &folder, std::string const &name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

/* What the link `name` in folder names; false (errno set) when it cannot
 * be read. */
bool read_link(int folder, std::string const &name, std::string *content)
{
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t const length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length < 0)
        return false;
    if (static_cast<size_t>(length) >= buffer.size() || length == 0) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return false;
    }
    content->assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

/* Whether the caller may follow a link of `owner` found in folder: not a
 * link that another user planted in a folder anyone may write whose sticky
 * bit is set (such as /tmp), unless the folder is that user's. */
bool may_follow(int folder, uid_t owner)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    bool const shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
    return !shared || owner == ::geteuid() || owner == info.st_uid;
}

bool fail(int *fd, int error)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
    errno = error;
    return false;
}

} // namespace

Place::~Place()
{
    if (folder >= 0)
        ::close(folder);
}

Place::Place(Place &&other) noexcept { *this = std::move(other); }

Place &Place::operator=(Place &&other) noexcept
{
    if (this != &other) {
        if (folder >= 0)
            ::close(folder);
        folder = std::exchange(other.folder, -1);
        leaf = std::move(other.leaf);
        shown = std::move(other.shown);
        followed_link = other.followed_link;
        kernel_link = other.kernel_link;
    }
    return *this;
}

bool walk(const std::string &path, bool follow_last, Place *place)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::vector<std::string> names;
    push_names(path, &names);
    if (names.empty()) {
        errno = EISDIR;
        return false;
    }
    bool const from_root = path[0] == '/';
    int current = ::open(from_root ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return false;
    std::string shown = from_root ? "/" : "";
    bool followed = false;
    int links = 0;
    int swaps = 0;
    while (!names.empty()) {
        std::string const name = std::move(names.back());
        names.pop_back();
        bool const last = names.empty();
        if (name == "..") {
            // Never a link: the folder above the one walked.
            if (last)
                return fail(&current, EISDIR);
            int const above = ::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (above < 0)
                return fail(&current, errno);
            ::close(current);
            current = above;
            shown = joined(shown, name);
            continue;
        }
        struct stat entry {};
        bool const exists = ::fstatat(current, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return fail(&current, errno);
        if (exists && S_ISLNK(entry.st_mode) && (!last || follow_last)) {
            if (++links > kMostLinks)
                return fail(&current, ELOOP);
            if (!may_follow(current, entry.st_uid))
                return fail(&current, EACCES);
            struct statfs system {};
            if (last && ::fstatfs(current, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
                // A link of the kernel's (a descriptor's entry) names what
                // its text cannot: the kernel follows it, when opened.
                place->kernel_link = true;
                place->followed_link = true;
                if (place->folder >= 0)
                    ::close(place->folder);
                place->folder = current;
                place->leaf = name;
                place->shown = joined(shown, name);
                return true;
            }
            std::string content;
            if (!read_link(current, name, &content))
                return fail(&current, errno);
            followed = true;
            if (content[0] == '/') {
                int const root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0)
                    return fail(&current, errno);
                ::close(current);
                current = root;
                shown = "/";
            }
            size_t const before = names.size();
            push_names(content, &names);
            if (names.size() == before && last)
                return fail(&current, EISDIR); // the link names a folder
            continue;
        }
        if (last) {
            if (place->folder >= 0)
                ::close(place->folder);
            place->folder = current;
            place->leaf = name;
            place->shown = joined(shown, name);
            place->followed_link = followed;
            place->kernel_link = false;
            return true;
        }
        if (!exists)
            return fail(&current, ENOENT);
        int const next = ::openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int const error = errno;
            // Swapped for a link since its look-up: looked at again, as a
            // link this time, a bounded number of times.
            if ((error == ELOOP || error == ENOTDIR) && ++swaps <= kMostSwaps && ::fstatat(current, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(entry.st_mode)) {
                names.push_back(name);
                continue;
            }
            return fail(&current, error);
        }
        struct stat opened {};
        if (::fstat(next, &opened) != 0 || !S_ISDIR(opened.st_mode)) {
            ::close(next);
            return fail(&current, ENOTDIR);
        }
        ::close(current);
        current = next;
        shown = joined(shown, name);
    }
    return fail(&current, EISDIR);
}

int open_folder(const Place &place)
{
    return ::openat(place.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool is_null_device(struct stat const &file)
{
    struct stat null_device {};
    return S_ISCHR(file.st_mode) && ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
           file.st_rdev == null_device.st_rdev;
}

bool on_kernel_file_system(int fd)
{
    struct statfs system {};
    if (::fstatfs(fd, &system) != 0)
        return false;
    switch (system.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace platform::files::walk
