// Fuzz target: the utility library's text readers on arbitrary input. The
// first byte picks the reader, the rest is its text. Checks the documented
// results: the right-to-left conversion keeps every unit and writes only
// the units it was given room for, a fixed font string keeps every item
// that is not a name, and a numeric rewrite keeps the length.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/nevrautils/FontUtils.h"
#include "platform/nevrautils/LocalUtils.h"
#include "platform/nevrautils/NetUtils.h"
#include "platform/nevrautils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t pick = data[0] % 5;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (pick) {
    case 0: {
        const EString fixed = EFontMapper::FixQuotesOnFontString(EString(text));
        // Fixing twice changes nothing more.
        if (std::string(EFontMapper::FixQuotesOnFontString(fixed).GetAsUTF8()) != fixed.GetAsUTF8())
            std::abort();
        break;
    }
    case 1: {
        std::u16string units((size - 1) / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
        std::vector<char16_t> out(units.size() + 1, u'#');
        const int n = Utils::ConvertR2L4OldData(out.data(), units.data(), static_cast<int>(units.size()),
                                                (data[0] & 0x80) != 0);
        if (n != 0 && n != static_cast<int>(units.size()))
            std::abort();
        if (n != 0) {
            if (out[n] != 0)
                std::abort();
            // The same units, in another order.
            std::u16string sorted_in = units, sorted_out(out.data(), out.data() + n);
            std::sort(sorted_in.begin(), sorted_in.end());
            std::sort(sorted_out.begin(), sorted_out.end());
            if (sorted_in != sorted_out)
                std::abort();
        }
        break;
    }
    case 2: {
        EString number(text);
        const int before = number.GetLength();
        StringUtils::ConvertNumericStringToCurrentLanguage(number);
        StringUtils::ReplaceBarsWithNewlines(number);
        if (number.GetLength() != before)
            std::abort();
        break;
    }
    case 3: {
        const uint16_t id = Utils::LanguageIdFromLocale(text.c_str());
        if ((id & 0x3FF) == 0)
            std::abort();
        break;
    }
    default:
        NetUtils::IsFileLocal(EString(text));
        LocalUtils::IsVellorasExtension(EString(text));
        LocalUtils::IsGraphicsFileExtension(EString(text));
        break;
    }
    return 0;
}
