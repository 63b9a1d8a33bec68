// Package, zip and picture helpers for the reader's tests.
#include "package_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "mdreader/EFileArchive.h"

namespace test_support {

ScratchDir::ScratchDir()
{
    // The process id keeps test processes running side by side apart, the serial keeps the folders
    // within one process apart.
    static int serial = 0;
    m_Root = std::filesystem::temp_directory_path() /
             ("mdreader_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    // A folder left by an earlier process with the same id would otherwise bring its files into
    // this test.
    std::filesystem::remove_all(m_Root);
    std::filesystem::create_directories(m_Root);
}

ScratchDir::~ScratchDir()
{
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(m_Root, ec);
}

std::string ScratchDir::path(const std::string &name) const
{
    return (m_Root / name).string();
}

Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives the same empty result as an empty file, so callers cannot
    // tell the two apart.
    if (!in)
        return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes text_bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes encoded(const platform::image::Image &picture, platform::image::Format f)
{
    Bytes b;
    // A failed encoding marks the running test as failed but does not stop it; the caller still
    // gets whatever the buffer holds.
    EXPECT_EQ(platform::image::encode(picture, f, b), platform::Status::Ok);
    return b;
}

bool write_package(const std::string &path, const std::vector<std::pair<std::string, Bytes>> &entries)
{
    EFileArchive archive{EFile(EString(path))};
    if (!archive.OpenArchiveForWrite())
        return false;
    // Once an entry fails, the short circuit skips the remaining ones, but the archive is still
    // closed below.
    bool ok = true;
    for (const auto &[name, bytes] : entries) {
        // An entry without bytes is made by opening and closing it with no write in between.
        if (bytes.empty())
            ok = ok && archive.OpenFileForWrite(EString(name)) && archive.CloseFileForWrite();
        else
            ok = ok && archive.WriteFileFromVector(EString(name), bytes);
    }
    // The close stands on the left so that it runs even when an entry has failed.
    return archive.CloseArchiveForWrite() && ok;
}

bool python_available()
{
    return std::system("python3 -c 'import zipfile, zlib' >/dev/null 2>&1") == 0;
}

namespace {

// Makes one shell word of the text. Nothing is special inside single quotes except the quote
// itself, which is written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

} // namespace

// Returns the exit status of the command, or -1 when the pipe cannot be opened or the command did
// not exit normally. The output holds standard output only.
int run_python(const std::string &script, const std::vector<std::string> &args, std::string &output)
{
    std::string cmd = "python3 -c ";
    cmd += quote(script);
    for (const std::string &a : args) {
        cmd += ' ';
        cmd += quote(a);
    }
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    output.clear();
    char buf[4096];
    size_t n;
    // Reading to the end before pclose keeps the child from blocking on a full pipe or failing on
    // a closed one.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    int rc = ::pclose(p);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool python_list(const std::string &path, std::vector<std::string> &lines)
{
    // Prints one line per entry: name, size, compression method, 1 or 0 for the flag bit, and the
    // CRC-32 of the data read. A bad entry exits with 2, which makes the function return false and
    // leave lines untouched.
    static const char *script = R"PY(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("bad entry", bad)
        sys.exit(2)
    for i in z.infolist():
        data = z.read(i)
        print("%s|%d|%d|%d|%s" % (i.filename, i.file_size, i.compress_type,
              1 if i.flag_bits & 0x800 else 0, "%08x" % zlib.crc32(data)))
)PY";
    std::string out;
    if (run_python(script, {path}, out) != 0)
        return false;
    lines.clear();
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return true;
}

std::string crc32_hex(const Bytes &bytes)
{
    // Eight hex digits and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    return text;
}

uint32_t get32(const Bytes &b, size_t at)
{
    // The top byte is widened before its shift, because a byte promotes to int and a value from
    // 0x80 up shifted by 24 would not fit. Reads past the end throw through at().
    return static_cast<uint32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16)) |
           (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

void set32(Bytes &b, size_t at, uint32_t v)
{
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

uint16_t get16(const Bytes &b, size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

} // namespace

bool parse_zip(const Bytes &zip, ZipLayout &layout)
{
    if (zip.size() < 22)
        return false;
    // Searches backwards from the last place where the 22 fixed bytes of an end record fit. The
    // decrement inside the condition lets the loop visit index 0 and stop without wrapping: for 22
    // bytes, i starts at 1 and the body sees 0.
    for (size_t i = zip.size() - 22 + 1; i-- > 0;) {
        if (get32(zip, i) != 0x06054b50)
            continue;
        layout.end_record = i;
        uint32_t size = get32(zip, i + 12);
        layout.stored_directory_offset = get32(zip, i + 16);
        // A directory larger than what lies before the end record would make the subtraction below
        // wrap.
        if (size > i)
            return false;
        layout.directory = i - size;
        // Bytes placed before the archive shift each stored offset. With the directory found at
        // 150 and stored as 100, the prefix is 50, and a stored local offset of 0 means position
        // 50.
        layout.prefix = layout.directory - layout.stored_directory_offset;
        layout.entries.clear();
        size_t at = layout.directory;
        uint16_t count = get16(zip, i + 10);
        for (uint16_t k = 0; k < count; ++k) {
            if (get32(zip, at) != 0x02014b50)
                return false;
            CentralEntry e;
            e.record = at;
            e.stored_local_offset = get32(zip, at + 42);
            e.local = layout.prefix + e.stored_local_offset;
            uint16_t n = get16(zip, at + 28), x = get16(zip, at + 30), c = get16(zip, at + 32);
            e.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                          zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + n));
            layout.entries.push_back(e);
            // Name, extra field and comment follow the 46 fixed bytes; an entry "data.bin" without
            // the other two takes 54.
            at += 46 + n + x + c;
        }
        return true;
    }
    return false;
}

namespace {

// Writes the value into the central record and the local header of the first entry with that name,
// so that the two still agree. The field offsets count from the start of each header, and no byte
// moves. Returns false when the archive does not parse or lacks the name.
bool patch_entry(Bytes &zip, const std::string &name, size_t central_field, size_t local_field, uint32_t v)
{
    ZipLayout layout;
    if (!parse_zip(zip, layout))
        return false;
    for (const CentralEntry &e : layout.entries) {
        if (e.name != name)
            continue;
        set32(zip, e.record + central_field, v);
        set32(zip, e.local + local_field, v);
        return true;
    }
    return false;
}

} // namespace

bool patch_uncompressed_size(Bytes &zip, const std::string &name, uint32_t size)
{
    return patch_entry(zip, name, 24, 22, size);
}

bool patch_crc(Bytes &zip, const std::string &name, uint32_t crc)
{
    return patch_entry(zip, name, 16, 14, crc);
}

bool patch_compressed_size(Bytes &zip, const std::string &name, uint32_t size)
{
    return patch_entry(zip, name, 20, 18, size);
}

bool patch_name_byte(Bytes &zip, const std::string &name, size_t index, uint8_t value)
{
    ZipLayout layout;
    if (!parse_zip(zip, layout) || index >= name.size())
        return false;
    for (const CentralEntry &e : layout.entries) {
        if (e.name != name)
            continue;
        // The name follows 46 fixed bytes in the central record and 30 in the local header, so
        // index 2 lands at offsets 48 and 32. The length stays the same, so no other field needs a
        // change.
        zip.at(e.record + 46 + index) = value;
        zip.at(e.local + 30 + index) = value;
        return true;
    }
    return false;
}

namespace {

void set16(Bytes &b, size_t at, uint16_t v)
{
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

} // namespace

// Adds a second directory record that points to the same local header under another name. The
// local header keeps the old name.
bool add_central_alias(Bytes &zip, const std::string &name, const std::string &alias)
{
    ZipLayout layout;
    // Equal lengths let the alias overwrite the copied name in place, with the record's length
    // field still true.
    if (!parse_zip(zip, layout) || alias.size() != name.size())
        return false;
    for (const CentralEntry &e : layout.entries) {
        if (e.name != name)
            continue;
        const size_t length = 46 + get16(zip, e.record + 28) + get16(zip, e.record + 30) + get16(zip, e.record + 32);
        // Copied out first, since a vector must not insert a range of its own elements.
        Bytes record(zip.begin() + static_cast<std::ptrdiff_t>(e.record),
                     zip.begin() + static_cast<std::ptrdiff_t>(e.record + length));
        std::copy(alias.begin(), alias.end(), record.begin() + 46);
        const size_t end = layout.end_record;
        zip.insert(zip.begin() + static_cast<std::ptrdiff_t>(end), record.begin(), record.end());
        // The insertion pushed the end record back by length, so its fields are now found from end
        // + length. The directory still starts where it did, so its stored offset stays; its size
        // grows, for example from 108 to 162 with a record of 54.
        const uint16_t count = static_cast<uint16_t>(get16(zip, end + length + 10) + 1);
        set16(zip, end + length + 8, count);
        set16(zip, end + length + 10, count);
        set32(zip, end + length + 12, get32(zip, end + length + 12) + static_cast<uint32_t>(length));
        return true;
    }
    return false;
}

bool patch_entry_count(Bytes &zip, uint16_t count)
{
    ZipLayout layout;
    if (!parse_zip(zip, layout))
        return false;
    // Both count fields change while the directory records stay as they are, so the count can be
    // made to disagree with them.
    set16(zip, layout.end_record + 8, count);
    set16(zip, layout.end_record + 10, count);
    return true;
}

} // namespace test_support
