// Fuzz target: the profile writer. The input decodes into a starting store
// and a sequence of writes (section, key, value). Whatever set_profile_string
// answers, the file must stay readable and keep every entry it held; a write
// it answers Ok must read back exactly, one it refuses must leave the file
// byte for byte as it was, and a plain short entry on a store far from its
// caps must be taken.
//
// Input: the first byte picks the starting store: 'B' a store a few bytes
// short of its size cap (the next two bytes give how many, mod 4096), 'E' a
// store a few entries short of its entry cap (the next byte, mod 4), anything
// else a store holding only the printer's entry. Then up to kMaxWrites
// writes, each three fields: a length byte below 0xF0 followed by that many
// bytes, or a byte from 0xF0 up followed by a 16-bit big-endian count (mod
// 8192) and the byte repeated that many times, so that lines past the line
// cap are within reach of small inputs.
//
// Every write rewrites the file, so the store lives on a memory file system
// where there is one. A run from a store near its caps parses a file of
// 1 MB or 65536 entries several times, so the seeds start from the small
// store and leave 'B' and 'E' to the fuzzer (the size and entry caps have
// their own tests): the replay build runs a thousand mutations of each seed.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "platform/config/config.h"

namespace {

using platform::Status;
using namespace platform::config;

constexpr int kMaxWrites = 8;

std::string g_dir;

std::string profile_file() { return g_dir + "/profile.ini"; }

std::string file_bytes()
{
    std::ifstream in(profile_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &text)
{
    std::ofstream out(profile_file(), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        std::abort();
}

void remove_dir()
{
    std::remove(profile_file().c_str());
    std::remove((profile_file() + ".tmp").c_str());
    ::rmdir(g_dir.c_str());
}

struct Input {
    const uint8_t *p;
    size_t n;

    bool byte(uint8_t &b)
    {
        if (n == 0)
            return false;
        b = *p++;
        --n;
        return true;
    }

    bool field(std::string &out)
    {
        uint8_t len;
        if (!byte(len))
            return false;
        if (len < 0xF0) {
            size_t take = len < n ? len : n;
            out.assign(reinterpret_cast<const char *>(p), take);
            p += take;
            n -= take;
            return true;
        }
        uint8_t hi, lo, c;
        if (!byte(hi) || !byte(lo) || !byte(c))
            return false;
        out.assign(size_t((hi << 8) | lo) % 8192, static_cast<char>(c));
        return true;
    }
};

struct Written {
    std::string section, key, value;
};

std::string folded(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool plain(const std::string &s)
{
    if (s.size() > 1000)
        return false;
    for (unsigned char c : s)
        if (!std::isalnum(c))
            return false;
    return true;
}

// The printer's entry, written first in every starting store.
const char kGuard[] = "[windows]\ndevice=P,drv,LPT1\n";

// A canonical file (as the writer writes it) `slack` bytes short of the
// size cap: long lines of one section after the printer's entry.
std::string near_size_cap(size_t slack)
{
    std::string text = std::string(kGuard) + "[fill]\n";
    const size_t target = kMaxProfileBytes - slack;
    for (int i = 0; text.size() < target; ++i) {
        std::string head = "p" + std::to_string(i) + "=";
        size_t room = target - text.size();
        size_t take = room < 4000 ? room : 4000;
        if (room > take && room - take < head.size() + 1)
            take = room; // no tail too short for a line of its own
        text += head + std::string(take - head.size() - 1, 'x') + "\n";
    }
    return text;
}

// A file `slack` entries short of the entry cap.
std::string near_entry_cap(size_t slack)
{
    std::string text = std::string(kGuard) + "[fill]\n";
    for (size_t i = 0; i + 1 + slack < kMaxEntries; ++i)
        text += "e" + std::to_string(i) + "=\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (::access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    std::string tmpl = base + "/profile_writer_fuzz_XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        std::abort();
    g_dir = tmpl;
    ::setenv("TOLVAR_CONFIG_DIR", g_dir.c_str(), 1);
    std::atexit(remove_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    uint8_t mode = 0;
    in.byte(mode);
    bool near_cap = false;
    if (mode == 'B') {
        uint8_t hi = 0, lo = 0;
        in.byte(hi);
        in.byte(lo);
        write_file(near_size_cap(size_t((hi << 8) | lo) % 4096));
        near_cap = true;
    } else if (mode == 'E') {
        uint8_t slack = 0;
        in.byte(slack);
        write_file(near_entry_cap(slack % 4));
        near_cap = true;
    } else {
        write_file(kGuard);
    }

    // What the writer answered Ok to, by section and key without regard to
    // ASCII case as the store compares them: the last value written wins.
    std::map<std::pair<std::string, std::string>, Written> model;
    model[{"windows", "device"}] = {"windows", "device", "P,drv,LPT1"};

    for (int w = 0; w < kMaxWrites; ++w) {
        std::string section, key, value;
        if (!in.field(section) || !in.field(key) || !in.field(value))
            break;
        const std::string before = file_bytes();
        Status s = set_profile_string(section, key, value);
        std::string after = file_bytes();
        if (s == Status::Ok) {
            model[{folded(section), folded(key)}] = {section, key, value};
            std::string got;
            if (!find_store_value(section, key, &got) || got != value)
                std::abort(); // answered Ok but does not read back
        } else if (s == Status::InvalidArgument || s == Status::OutOfMemory) {
            if (after != before)
                std::abort(); // refused, yet the file changed
            if (!near_cap && !key.empty() && plain(section) && plain(key) && plain(value))
                std::abort(); // a plain short entry on a roomy store is refused
        } else {
            std::abort(); // Corrupt or Failed: the store was damaged or unwritable
        }
    }

    // The file still parses, and every entry answered Ok (the printer's
    // entry among them) reads back as last written.
    std::string bytes = file_bytes();
    Profile p;
    if (parse_profile(bytes.data(), bytes.size(), p) != Status::Ok)
        std::abort();
    for (const auto &entry : model) {
        const Written &written = entry.second;
        std::string got;
        if (!find_store_value(written.section, written.key, &got) || got != written.value)
            std::abort();
    }
    return 0;
}
