// Fuzz target: the OpenGL driver's reading of a context's strings. The
// first line is a name (and a version text), the rest an extension
// string. A name is listed exactly when it is one of the blank-separated
// words; the version flags are exclusive and follow major and minor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "opengl/opengl_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const size_t newline = text.find('\n');
    const std::string name = text.substr(0, newline);
    const std::string extensions = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    const std::string name_text = name.c_str();  // as far as a C string reaches
    const std::string extension_text = extensions.c_str();

    bool expected = false;
    if (!name_text.empty()) {
        size_t at = 0;
        while (at <= extension_text.size()) {
            const size_t blank = extension_text.find(' ', at);
            const std::string word = extension_text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
            expected = expected || word == name_text;
            if (blank == std::string::npos)
                break;
            at = blank + 1;
        }
    }
    if (opengl_extension_listed(extensions.c_str(), name.c_str()) != expected)
        std::abort();

    tt_opengl_capabilities caps{};
    read_opengl_version(name.c_str(), caps);
    if (caps.version_1_0_or_1_1 + caps.version_1_2_or_later > 1)
        std::abort();
    const bool modern = caps.major_version > 1 || (caps.major_version == 1 && caps.minor_version >= 2);
    if ((caps.version_1_2_or_later == 1) != modern)
        std::abort();
    return 0;
}
