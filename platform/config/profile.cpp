/*
 * profile.cpp - reading and writing the profile file of config.h.
 *
 * The file is small and read whole on every look-up; writes rewrite it
 * through a temporary file renamed over the old one, so a reader never sees
 * half a file. A write is checked against everything the reader trims,
 * splits at or refuses before anything is written, so that every write
 * answered Ok reads back exactly and the file stays readable.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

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

std::string profile_path()
{
    std::string dir = config_dir();
    return dir.empty() ? std::string() : dir + "/profile.ini";
}

/* Reads and parses the profile file at path. NotFound only when no file
 * is there (nothing to keep); a file that is there but cannot be read (no
 * permission, a folder or device in its place, a read error) answers
 * AccessDenied or Failed, so that a writer refuses to replace it and the
 * user's settings in it are not lost. */
Status read_profile_file(const std::string &path, Profile &out)
{
    out.entries.clear();
    if (path.empty())
        return Status::NotFound;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return Status::NotFound;
        return errno == EACCES || errno == EPERM ? Status::AccessDenied : Status::Failed;
    }
    Status status = Status::Ok;
    std::string data;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        status = Status::Failed;
    char buf[4096];
    while (status == Status::Ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            status = Status::Failed;
        else if (n == 0)
            break;
        else if (data.append(buf, static_cast<size_t>(n)).size() > kMaxProfileBytes)
            status = Status::Corrupt;
    }
    ::close(fd);
    if (status != Status::Ok)
        return status;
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

/* Writes the whole profile p over the file: through a temporary file
 * renamed over the old one. OutOfMemory (the old file stays) when the text
 * would pass the reader's size cap; Failed when the file cannot be
 * written. */
Status write_profile(const Profile &p)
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
    // Likewise the reader's size cap: the old file stays as it is.
    if (text.size() > kMaxProfileBytes)
        return Status::OutOfMemory;
    std::string dir = config_dir();
    if (dir.empty())
        return Status::Failed;
    // Make the folder and its parents.
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/')
            ::mkdir(dir.substr(0, i).c_str(), 0700);
    std::string path = profile_path(), tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::remove(tmp.c_str());
            return Status::Failed;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return Status::Failed;
    }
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
 * when any went; Ok with nothing to remove (also without a file). */
template <class Drop> Status remove_entries(Drop drop)
{
    Profile p;
    Status s = read_profile(p);
    if (s == Status::NotFound)
        return Status::Ok;
    if (s != Status::Ok)
        return s;
    size_t before = p.entries.size();
    std::erase_if(p.entries, drop);
    if (p.entries.size() == before)
        return Status::Ok;
    return write_profile(p);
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
    Profile p;
    // Only a missing file starts a new one: a damaged file, or one that is
    // there but cannot be read, holds settings a rewrite would lose.
    s = read_profile(p);
    if (s != Status::Ok && s != Status::NotFound)
        return s;
    bool found = false;
    for (Profile::Entry &e : p.entries)
        if (iequal(e.section, section) && iequal(e.key, key)) {
            e.value = std::string(value);
            found = true;
        }
    if (!found) {
        // The reader refuses a file of more entries than the cap, so one
        // more is refused here while the file still reads.
        if (p.entries.size() >= kMaxEntries)
            return Status::OutOfMemory;
        p.entries.push_back({std::string(section), std::string(key), std::string(value)});
    }
    return write_profile(p);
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
