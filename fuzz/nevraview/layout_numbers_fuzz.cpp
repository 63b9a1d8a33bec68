// The numbers of the document layout's user options: any bytes as an
// option's text. At most the wanted count is read, each a finite float,
// and a text read again from the numbers written back gives the same
// numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/nevraview/layout_numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char const *text = reinterpret_cast<char const *>(data);
    float values[16];
    int const wanted = size > 0 ? 1 + data[0] % 16 : 16;
    int const n = nevraview::parse_layout_numbers(text, size, values, wanted);
    if (n < 0 || n > wanted)
        std::abort();
    std::string again;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i]))
            std::abort();
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " %.9g", static_cast<double>(values[i]));
        again += buffer;
    }
    float back[16];
    if (nevraview::parse_layout_numbers(again.data(), again.size(), back, 16) != n)
        std::abort();
    for (int i = 0; i < n; ++i) {
        if (back[i] != values[i])
            std::abort();
    }
    return 0;
}
