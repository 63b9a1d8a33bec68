// Fuzz target: font names as documents and the installed fonts give them.
// The input's first line is a font name, the rest "value name=data"
// lines of an installed-fonts key. A name joined with a font directory
// never brings a separator or ".." of its own, the value name built for a
// font name ends in "(TrueType)", and a name found among the values gives
// that value's data and the data's file name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "text/outline_catalogue.h"

namespace {

constexpr size_t MAX_VALUES = 64;

bool ends_with(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t line_end = input.find('\n');
    // Names are C strings: a NUL ends them.
    const std::string name = std::string(input.substr(0, line_end)).c_str();

    tt_counted_text directory{const_cast<char *>("/fonts"), 6};
    std::string path;
    if (join_font_directory(name.c_str(), directory, &path)) {
        const std::string tail = path.substr(7);
        if (path.compare(0, 7, "/fonts/") != 0 || tail != name || tail.find('/') != std::string::npos ||
            tail.find('\\') != std::string::npos || tail.find("..") != std::string::npos)
            std::abort();
    } else if (!path.empty()) {
        std::abort();
    }
    if (!ends_with(registry_font_value_name(name.c_str()), "(TrueType)"))
        std::abort();

    std::vector<std::pair<std::string, std::string>> values;
    for (size_t at = line_end; at != std::string::npos && at < input.size() && values.size() < MAX_VALUES;) {
        const size_t next = input.find('\n', at + 1);
        const std::string line = input.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values.emplace_back(std::string(line.substr(0, equals)).c_str(),
                                std::string(line.substr(equals + 1)).c_str());
        at = next;
    }
    std::string found_path, file_name;
    if (find_font_in_values(values, name.c_str(), &found_path, &file_name)) {
        bool from_values = false;
        for (const auto &value : values)
            from_values |= value.second == found_path;
        if (!from_values || !ends_with(found_path, file_name) || file_name.find('/') != std::string::npos ||
            file_name.find('\\') != std::string::npos)
            std::abort();
    }
    return 0;
}
