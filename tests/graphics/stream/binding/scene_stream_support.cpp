/*
 * scene_stream_support.cpp - the aids of scene_stream_support.h.
 */
#include "tests/graphics/stream/binding/scene_stream_support.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace scene_stream {

namespace {

// Gives the scene stream tests a temporary folder, whole-file reading and writing, a builder of
// raw stream bytes and dumps of a segment tree as sorted text. dump_tree opens the root and lets
// dump_open walk down by recursion; paths are shown relative to that root, so trees under
// different roots can be compared. The record methods of Raw_Stream append to one byte string in
// call order and return the object, so calls chain into a stream. The folder carries the process
// id, which keeps test processes running at once apart, and is removed when the process ends.
struct Temp_Folder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tolvar_scene_stream_" + std::to_string(getpid()));
    ~Temp_Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

/* Every "@..." component of a pathname becomes "@". */
std::string mask_unnamed(std::string const &path)
{
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        // An "@" counts only at the start of a component: "/a/@12/b@c" becomes "/a/@/b@c".
        if (path[i] == '@' && (i == 0 || path[i - 1] == '/')) {
            out += '@';
            while (i < path.size() && path[i] != '/')
                ++i;
            continue;
        }
        out += path[i++];
    }
    return out;
}

// With root "/dst", "/dst/a" becomes "./a" and the root itself ".". The root is cut off before
// masking, since it may contain "@" components of its own.
std::string relative_to(std::string const &root, std::string const &path)
{
    if (path.compare(0, root.size(), root) == 0)
        return "." + mask_unnamed(path.substr(root.size()));
    return mask_unnamed(path);
}

std::string show_segment(TC_Key key)
{
    std::vector<char> text(4096, '\0');
    TC_Show_Segment(key, text.data());
    return text.data();
}

void dump_open(std::string const &root, std::vector<std::string> &out)
{
    char type[256];
    TC_Key key = -1;
    // Collects the contents and ends the search before opening anything, because the recursion
    // below starts searches of its own.
    std::vector<std::pair<std::string, TC_Key>> items;
    TC_Begin_Contents_Search(".", "segment, include, style");
    while (TC_Find_Contents(type, &key) != 0)
        items.emplace_back(type, key);
    TC_End_Contents_Search();
    for (auto const &[kind, item] : items) {
        std::vector<char> text(4096, '\0');
        if (kind == "segment") {
            std::string path = show_segment(item);
            std::string line = relative_to(root, path);
            // Keys of zero and above are shown with their status. Negative ones are left out, so
            // scenes that differ in those alone give the same dump.
            if (item >= 0) {
                char status[64] = {};
                TC_Show_Key_Status(item, status);
                line += " key " + std::to_string(item) + " " + status;
            }
            out.push_back(line);
            TC_Open_Segment_By_Key(item);
            dump_open(root, out);
            TC_Close_Segment();
        } else if (kind == "include") {
            TC_Show_Include_Segment(item, text.data());
            // "." is the open segment, the one that holds the include, so the line reads as
            // holder, then target.
            std::string line = relative_to(root, show_segment(TC_KCreate_Segment("."))) + " includes " +
                               relative_to(root, text.data());
            if (item >= 0) {
                char status[64] = {};
                TC_Show_Key_Status(item, status);
                line += " key " + std::to_string(item) + " " + status;
            }
            out.push_back(line);
        } else if (kind == "style") {
            TC_Show_Style_Segment(item, text.data());
            out.push_back(relative_to(root, show_segment(TC_KCreate_Segment("."))) + " styles " +
                          relative_to(root, text.data()));
        }
    }
}

} // namespace

// The static folder is set up at the first call; creating a directory that already exists is no
// error.
std::string temp_file(std::string const &leaf)
{
    static Temp_Folder folder;
    std::filesystem::create_directories(folder.dir);
    return (folder.dir / leaf).string();
}

std::string read_bytes(std::string const &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_bytes(std::string const &path, std::string const &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int open_segments()
{
    int32_t count = 0;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    return count;
}

// Writes the lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00. The
// unsigned copy makes the shifts well defined for negative values.
void Raw_Stream::int32(int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        m_bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
}

Raw_Stream &Raw_Stream::header()
{
    m_bytes += ";; TSF V14.50 \n";
    return file_info();
}

Raw_Stream &Raw_Stream::file_info(int32_t flags)
{
    m_bytes += 'I';
    int32(flags);
    return *this;
}

Raw_Stream &Raw_Stream::open(std::string const &name)
{
    m_bytes += '(';
    // The length takes a single byte, so a name can have at most 255 bytes; the same holds for the
    // path in reference().
    m_bytes += static_cast<char>(name.size());
    m_bytes += name;
    return *this;
}

Raw_Stream &Raw_Stream::close()
{
    m_bytes += ')';
    return *this;
}

Raw_Stream &Raw_Stream::tag()
{
    m_bytes += 'q';
    return *this;
}

Raw_Stream &Raw_Stream::delete_object(int32_t index)
{
    m_bytes += '\x7F';
    int32(index);
    return *this;
}

Raw_Stream &Raw_Stream::reopen(int32_t index)
{
    m_bytes += 's';
    int32(index);
    return *this;
}

Raw_Stream &Raw_Stream::reference(std::string const &path)
{
    m_bytes += '\x12';
    m_bytes += static_cast<char>(path.size());
    m_bytes += path;
    return *this;
}

Raw_Stream &Raw_Stream::end()
{
    m_bytes += '\0';
    return *this;
}

bool Recording_Toolkit::reported(std::string const &message) const
{
    return std::find(m_messages.begin(), m_messages.end(), message) != m_messages.end();
}

std::vector<std::string> dump_tree(char const *path)
{
    std::vector<std::string> out;
    TC_Key key = TC_KCreate_Segment(path);
    std::string root = show_segment(key);
    TC_Open_Segment_By_Key(key);
    dump_open(root, out);
    TC_Close_Segment();
    // Sorted, so that two dumps can be compared without regard to the order in which the core
    // finds things.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> segments_below(char const *path)
{
    std::vector<std::string> out;
    std::vector<char> text(4096, '\0');
    TC_Begin_Segment_Search((std::string(path) + "/...").c_str());
    while (TC_Find_Segment(text.data()) != 0)
        out.push_back(text.data());
    TC_End_Segment_Search();
    // Drops the starting segment from the results, so an empty list means that nothing lies below
    // it.
    out.erase(std::remove(out.begin(), out.end(), std::string(path)), out.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace scene_stream
