/*
 * profile.cpp - reading and writing the profile file of config.h.
 *
 * The file is small and read whole on every look-up; writes rewrite it
 * through a temporary file renamed over the old one, so a reader never sees
 * half a file.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

std::string profile_path()
{
    std::string dir = config_dir();
    return dir.empty() ? std::string() : dir + "/profile.ini";
}

Status read_profile_file(const std::string &path, Profile &out)
{
    if (path.empty())
        return Status::NotFound;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Status::NotFound;
    std::string data;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        data.append(buf, static_cast<size_t>(in.gcount()));
        if (data.size() > kMaxProfileBytes)
            return Status::Corrupt;
    }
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
    auto has_break = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    if (has_break(section) || has_break(key) || has_break(value) || key.empty() ||
        key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos ||
        trim(key) != key || trim(section) != section)
        return Status::InvalidArgument;
    Profile p;
    Status s = read_profile(p);
    if (s == Status::Corrupt)
        return s;
    bool found = false;
    for (Profile::Entry &e : p.entries)
        if (iequal(e.section, section) && iequal(e.key, key)) {
            e.value = std::string(value);
            found = true;
        }
    if (!found)
        p.entries.push_back({std::string(section), std::string(key), std::string(value)});
    std::string dir = config_dir();
    if (dir.empty())
        return Status::Failed;
    // Make the folder and its parents.
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/')
            ::mkdir(dir.substr(0, i).c_str(), 0700);
    std::ostringstream text;
    std::string current;
    bool first = true;
    for (const Profile::Entry &e : p.entries) {
        if (first || !iequal(e.section, current)) {
            text << "[" << e.section << "]\n";
            current = e.section;
            first = false;
        }
        text << e.key << "=" << e.value << "\n";
    }
    std::string path = profile_path(), tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out)
            return Status::Failed;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return Status::Failed;
    return Status::Ok;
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
