// Fuzz target: the GDI driver's "output format" number and printer entry.
// A number answered must be what the text spells; a split entry must give
// three non-empty fields without blanks around them, found in the text in
// order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "msw/msw_option_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const uint32_t number = msw_output_format_number(text.c_str());
    if (number != 0) {
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        uint32_t back = 0;
        if (std::sscanf(text.c_str() + (hex ? 2 : 0), hex ? "%x" : "%u", &back) != 1 || back != number)
            std::abort();
    }
    std::string fields[3];
    if (msw_split_printer_entry(text, fields)) {
        size_t at = 0;
        for (const std::string &f : fields) {
            if (f.empty() || f.front() == ' ' || f.back() == ' ')
                std::abort();
            const size_t found = text.find(f, at);
            if (found == std::string::npos)
                std::abort();
            at = found + f.size();
        }
    }
    return 0;
}
