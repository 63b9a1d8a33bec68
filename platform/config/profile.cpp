/*
 * profile.cpp - reading and writing the profile file of config.h.
 *
 * The file is small and read whole on every look-up. Every change is a
 * read-modify-write through the file module's Replacement
 * (platform/base/named_files.h): it takes the lock of profile.ini (waiting
 * for another writer, in this process or another), reads the file as it
 * stands under that lock, changes the entries and writes the whole text to
 * a new file of its own beside it, which is synced and renamed over the old
 * one. Two writers at once therefore each see the other's change, a reader
 * never sees half a file, and the rules of the file module hold (a profile
 * that no one may write is refused, a link at the name is kept).
 *
 * A write is checked against everything the reader trims, splits at or
 * refuses before anything is written, so that every write answered Ok reads
 * back exactly and the file stays readable. A file that is damaged all the
 * same (edited by hand, cut short) is copied to a new file beside it before
 * the first write replaces it, and a message names the copy.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/named_files.h"
#include "platform/base/utf.h"
#include "platform/config/config.h"

namespace platform::config {

namespace {

bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

/* Whether text stands on a profile line exactly as the reader gives it
 * back: no line feed (it would end the line), no carriage return (the
 * reader drops one that ends a line, and an editor takes a lone one for a
 * line break), no NUL (a caller holding the text as a C string would see it
 * end there) and no blank at either end (the reader trims those). */
bool reads_back_on_a_line(std::string_view text)
{
    if (text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return false;
    return trim(text) == text;
}

namespace files = platform::files;

std::string profile_path()
{
    std::string dir = config_dir();
    return dir.empty() ? std::string() : dir + "/profile.ini";
}

/* The status of a refused file operation, from its errno: AccessDenied
 * when the caller may not read or write the file or its folder (a profile
 * that no one may write among them), Failed otherwise. */
Status status_of_error(int error) { return error == EACCES || error == EPERM ? Status::AccessDenied : Status::Failed; }

/* Reads and parses the profile file at path for a look-up: Ok, or another
 * status (the file is missing, cannot be read or is damaged) with no
 * entries. */
Status read_profile_file(const std::string &path, Profile &out)
{
    out.entries.clear();
    if (path.empty())
        return Status::NotFound;
    std::string data;
    if (!files::read_whole_file(path, &data, kMaxProfileBytes))
        return Status::Failed;
    return parse_profile(data.data(), data.size(), out);
}

Status read_profile(Profile &out) { return read_profile_file(profile_path(), out); }

bool find_entry(const Profile &p, std::string_view section, std::string_view key, std::string *value)
{
    for (const Profile::Entry &e : p.entries)
        if (iequal(e.section, section) && iequal(e.key, key)) {
            if (value)
                *value = e.value;
            return true;
        }
    return false;
}

/* Ok when (section, key) = value can be written so that the reader gives
 * it back unchanged; InvalidArgument otherwise. */
Status check_profile_entry(std::string_view section, std::string_view key, std::string_view value)
{
    // The section is written as "[section]". A ']' inside the name would
    // make the header ambiguous (a profile editor or an INI reader of
    // another program ends the name at the first one), so it is refused.
    if (!reads_back_on_a_line(section) || section.find(']') != std::string_view::npos)
        return Status::InvalidArgument;
    // The key opens its line "key=value": the reader takes a line starting
    // with '[' for a section and one starting with ';' or '#' for a comment,
    // and splits at the first '='.
    if (key.empty() || !reads_back_on_a_line(key) || key.front() == '[' || key.front() == ';' ||
        key.front() == '#' || key.find('=') != std::string_view::npos)
        return Status::InvalidArgument;
    if (!reads_back_on_a_line(value))
        return Status::InvalidArgument;
    // A line longer than the reader's cap makes the whole file unreadable.
    if (section.size() + 2 > kMaxLineBytes || key.size() + 1 + value.size() > kMaxLineBytes)
        return Status::InvalidArgument;
    return Status::Ok;
}

/* The text of profile p as the writer lays it out: a "[section]" line
 * wherever the section changes, then "key=value" lines. */
std::string profile_text(const Profile &p)
{
    std::string text;
    std::string current;
    bool first = true;
    for (const Profile::Entry &e : p.entries) {
        if (first || !iequal(e.section, current)) {
            text.append("[").append(e.section).append("]\n");
            current = e.section;
            first = false;
        }
        text.append(e.key).append("=").append(e.value).append("\n");
    }
    return text;
}

/* Writes size bytes to the descriptor fd, retrying after a signal and
 * after a short write. False (errno set) when a write fails. */
bool write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

/* Copies the whole content of the regular file at path to fd, a piece at
 * a time (a file past the profile's size cap is not held in memory). */
bool copy_file_to(const std::string &path, int fd)
{
    int from = files::open_to_read(path);
    if (from < 0)
        return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = files::read_some(from, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 || !write_all(fd, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    int error = errno;
    ::close(from);
    errno = error;
    return ok;
}

/* The number of names "<profile>.damaged.<n>" tried after
 * "<profile>.damaged" before a copy of a damaged profile is given up: a
 * folder holding that many copies is kept by no one. */
constexpr unsigned kMaxDamagedNames = 1000;

/* Keeps the bytes of a damaged profile at path in a new file beside it,
 * "<path>.damaged", or "<path>.damaged.<n>" (n from 1) when that name is
 * taken: `bytes` when given, else the file at path copied as it stands
 * (one past the size cap, which read_old does not give). The copy is
 * synced before the call answers, so that the rename of a new profile
 * over the damaged one cannot reach the disk without it. Ok with *kept
 * naming the copy; otherwise the status of the failure, and no copy is
 * left behind. */
Status keep_damaged_profile(const std::string &path, const std::string *bytes, std::string *kept)
{
    int fd = -1;
    for (unsigned n = 0; fd < 0; ++n) {
        if (n > kMaxDamagedNames)
            return Status::Failed;
        *kept = path + ".damaged" + (n == 0 ? std::string() : "." + std::to_string(n));
        fd = files::create_new_file(*kept, 0600);
        if (fd < 0 && errno != EEXIST)
            return status_of_error(errno);
    }
    bool ok = bytes ? write_all(fd, bytes->data(), bytes->size()) : copy_file_to(path, fd);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        int error = errno;
        files::remove_file(*kept);
        return status_of_error(error);
    }
    return Status::Ok;
}

/* Changes the profile under the lock of its file. Replacement::open takes
 * the lock (waiting for another writer) and the file is read as it stands
 * then, so that no writer's change is lost between the read and the
 * rename. edit(p, &changed) changes the entries: Ok with changed true
 * writes them, Ok with changed false leaves the file as it was, any other
 * status refuses the change (the file stays).
 *
 * A file that cannot be read answers AccessDenied or Failed: it is there
 * and its settings are not lost by a rewrite. A damaged file (one the
 * reader refuses) is edited as an empty profile; when the edit changes
 * it, the damaged bytes are first kept in a copy beside it
 * (keep_damaged_profile) and a message on stderr names the copy, once the
 * new file is in place. make_folder makes the configuration folder when
 * missing; without it a missing folder is an empty store (nothing to
 * remove). */
template <class Edit> Status change_profile(bool make_folder, Edit edit)
{
    const std::string dir = config_dir();
    if (dir.empty())
        return Status::Failed;
    if (make_folder && !files::make_folders(dir, 0700))
        return status_of_error(errno);
    const std::string path = dir + "/profile.ini";
    if (make_folder) {
        // A profile that is not there yet is made empty first: the lock that
        // keeps two writers' read-modify-writes apart is the lock of the
        // file at the name, and a name with no file has none to hold.
        int const made = files::create_new_file(path, 0600);
        if (made >= 0 && ::close(made) != 0)
            return status_of_error(errno);
        if (made < 0 && errno != EEXIST)
            return status_of_error(errno);
    }
    files::Replacement replacement;
    FILE *out = replacement.open(path);
    if (!out)
        return !make_folder && errno == ENOENT ? Status::Ok : status_of_error(errno);

    std::string old, why;
    bool oversized = false;
    if (!replacement.read_old(&old, kMaxProfileBytes)) {
        if (errno != EFBIG)
            return status_of_error(errno);
        oversized = true;
        why = "the profile is larger than 1 MB";
    }
    Profile p;
    const bool damaged = oversized || parse_profile(old.data(), old.size(), p, &why) != Status::Ok;
    bool changed = false;
    Status s = edit(p, &changed);
    if (s != Status::Ok || !changed)
        return s;
    const std::string text = profile_text(p);
    // The reader's size cap: a file past it would refuse every look-up.
    if (text.size() > kMaxProfileBytes)
        return Status::OutOfMemory;

    std::string kept;
    if (damaged) {
        s = keep_damaged_profile(path, oversized ? nullptr : &old, &kept);
        if (s != Status::Ok)
            return s;
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || !replacement.commit()) {
        int error = errno;
        if (replacement.active())
            replacement.abandon();
        // The damaged file is still in place: its copy is not needed.
        if (damaged)
            files::remove_file(kept);
        return status_of_error(error);
    }
    if (damaged)
        std::fprintf(stderr, "tolvar: the settings file %s was damaged (%s); its bytes are kept in %s, and a new "
                     "settings file holds the setting just written\n",
                     printable_text(path).c_str(), printable_text(why).c_str(), printable_text(kept).c_str());
    return Status::Ok;
}

/* Whether section lies at or below `root` (compared without regard to
 * ASCII case; "\\" or "/" after root starts a subkey). */
bool section_in_tree(std::string_view section, std::string_view root)
{
    if (section.size() < root.size() || !iequal(section.substr(0, root.size()), root))
        return false;
    return section.size() == root.size() || section[root.size()] == '\\';
}

/* Removes the entries for which drop() answers true and rewrites the file
 * when any went; Ok with nothing to remove (also without a file, or with a
 * damaged one, which holds nothing the reader gives). */
template <class Drop> Status remove_entries(Drop drop)
{
    return change_profile(false, [&](Profile &p, bool *changed) {
        size_t before = p.entries.size();
        std::erase_if(p.entries, drop);
        *changed = p.entries.size() != before;
        return Status::Ok;
    });
}

} // namespace

Status parse_profile(const char *data, size_t size, Profile &out, std::string *message)
{
    out.entries.clear();
    auto bad = [&](const std::string &why) {
        if (message)
            *message = why;
        out.entries.clear();
        return Status::Corrupt;
    };
    if (size > kMaxProfileBytes)
        return bad("the profile is larger than 1 MB");
    if (!data && size)
        return bad("no data");
    std::string section;
    size_t pos = 0, line_no = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && data[end] != '\n')
            ++end;
        ++line_no;
        if (end - pos > kMaxLineBytes)
            return bad("line " + std::to_string(line_no) + " is too long");
        std::string_view line = trim(std::string_view(data + pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return bad("line " + std::to_string(line_no) + ": unterminated section name");
            section = std::string(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || trim(line.substr(0, eq)).empty())
            return bad("line " + std::to_string(line_no) + ": expected key=value");
        if (out.entries.size() >= kMaxEntries)
            return bad("too many entries");
        out.entries.push_back(
            {section, std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1)))});
    }
    return Status::Ok;
}

std::string config_dir()
{
    if (const char *d = std::getenv("TOLVAR_CONFIG_DIR"); d && *d)
        return d;
    if (const char *d = std::getenv("XDG_CONFIG_HOME"); d && *d)
        return std::string(d) + "/tolvar";
    if (const char *d = std::getenv("HOME"); d && *d)
        return std::string(d) + "/.config/tolvar";
    return {};
}

std::string get_profile_string(std::string_view section, std::string_view key, std::string_view fallback)
{
    Profile p;
    if (read_profile(p) != Status::Ok)
        return std::string(fallback);
    for (const Profile::Entry &e : p.entries)
        if (iequal(e.section, section) && iequal(e.key, key))
            return e.value;
    return std::string(fallback);
}

Status set_profile_string(std::string_view section, std::string_view key, std::string_view value)
{
    Status s = check_profile_entry(section, key, value);
    if (s != Status::Ok)
        return s;
    return change_profile(true, [&](Profile &p, bool *changed) {
        bool found = false;
        for (Profile::Entry &e : p.entries)
            if (iequal(e.section, section) && iequal(e.key, key)) {
                e.value = std::string(value);
                found = true;
            }
        if (!found) {
            // The reader refuses a file of more entries than the cap, so
            // one more is refused here while the file still reads.
            if (p.entries.size() >= kMaxEntries)
                return Status::OutOfMemory;
            p.entries.push_back({std::string(section), std::string(key), std::string(value)});
        }
        *changed = true;
        return Status::Ok;
    });
}

bool find_store_value(std::string_view section, std::string_view key, std::string *value)
{
    Profile p;
    return read_profile(p) == Status::Ok && find_entry(p, section, key, value);
}

bool store_section_exists(std::string_view section)
{
    Profile p;
    if (read_profile(p) != Status::Ok)
        return false;
    for (const Profile::Entry &e : p.entries)
        if (iequal(e.section, section))
            return true;
    return false;
}

Status delete_store_value(std::string_view section, std::string_view key)
{
    return remove_entries(
        [&](const Profile::Entry &e) { return iequal(e.section, section) && iequal(e.key, key); });
}

Status delete_store_tree(std::string_view section)
{
    if (section.empty())
        return Status::InvalidArgument;
    return remove_entries([&](const Profile::Entry &e) { return section_in_tree(e.section, section); });
}

std::vector<std::string> store_subkeys(std::string_view section)
{
    std::vector<std::string> names;
    Profile p;
    if (read_profile(p) != Status::Ok)
        return names;
    for (const Profile::Entry &e : p.entries) {
        std::string_view s = e.section;
        if (s.size() <= section.size() || !section_in_tree(s, section))
            continue;
        std::string_view rest = s.substr(section.size() + 1);
        std::string_view name = rest.substr(0, rest.find('\\'));
        if (name.empty())
            continue;
        bool known = false;
        for (const std::string &n : names)
            known = known || iequal(n, name);
        if (!known)
            names.emplace_back(name);
    }
    return names;
}

bool find_ini_value(const std::string &file, std::string_view section, std::string_view key, std::string *value)
{
    std::string path = file;
    if (path.find('/') == std::string::npos) {
        const std::string dir = config_dir();
        if (dir.empty())
            return false;
        path = dir + "/" + path;
    }
    Profile p;
    return read_profile_file(path, p) == Status::Ok && find_entry(p, section, key, value);
}

} // namespace platform::config
