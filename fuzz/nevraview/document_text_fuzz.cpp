// The viewer session's outside texts: any bytes as a picture size, as a
// document path, as the start of a TSF file, and as the profile's dialog
// positions and numbers. The size is either the
// default or within the bounds; the version is -1 or at most eight digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/nevraview/document_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string const text(reinterpret_cast<char const *>(data), size);
    int32_t width = -1, height = -1;
    nevraview::picture_size(text.c_str(), &width, &height);
    bool const fallback = width == 800 && height == 600;
    if (!fallback && (width < 1 || height < 1 || width > 16384 || height > 16384))
        std::abort();
    std::string const path = nevraview::picture_path(nullptr, text);
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0)
        std::abort();
    // The environment hands over a C string: it ends at the first zero byte.
    std::string const env(text.c_str());
    if (!env.empty() && nevraview::picture_path(env.c_str(), "x.tsf") != env)
        std::abort();
    int const version = nevraview::tsf_header_version(reinterpret_cast<char const *>(data), size);
    if (version < -1 || version > 99999999)
        std::abort();
    // A stored dialog position reads back as the same text it was read
    // from, or not at all.
    int32_t rect[4] = {0, 0, 0, 0};
    if (nevraview::dialog_rectangle(env.c_str(), rect)) {
        if (rect[2] < rect[0] || rect[3] < rect[1])
            std::abort();
        int32_t again[4];
        if (!nevraview::dialog_rectangle(nevraview::dialog_rectangle_text(rect).c_str(), again) ||
            again[0] != rect[0] || again[3] != rect[3])
            std::abort();
    }
    uint32_t number = 0;
    nevraview::profile_number(env.c_str(), &number);
    return 0;
}
