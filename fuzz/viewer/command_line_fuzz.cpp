// Fuzz target: the viewer program's command line (outside input). The
// scanner finds each switch inside the text, right after a separator that
// begins an argument; the scan decides at most one action or flag; the
// self-extracted split gives parts of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/utf.h"
#include "viewer/command_line.h"

using namespace viewer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::u16string text =
        platform::utf8_to_utf16(std::string_view(reinterpret_cast<const char *>(data), size)).c_str();
    const char16_t *begin = text.c_str(), *end = begin + text.size();
    const char16_t *p = begin;
    bool at_start = true;
    size_t found = 0;
    while (const char16_t *rest = FindCommandLineSwitch(p, u"-/", at_start)) {
        if (rest <= p || rest > end || (rest[-1] != u'-' && rest[-1] != u'/'))
            std::abort();
        // A separator begins an argument: the text's start or after a blank.
        if (rest - 1 != begin && rest[-2] != u' ' && rest[-2] != u'\t')
            std::abort();
        if (++found > text.size())
            std::abort();
        p = rest;
        at_start = false;
    }

    StartupSwitches s = ScanCommandLine(text);
    int decided = (s.action != StartupSwitches::Action::Run) + s.automation + s.self_extracted + s.generic_title;
    if (decided > 1)
        std::abort();

    std::u16string main, second;
    SplitSelfExtracted(text, &main, &second);
    if (main.size() + second.size() > text.size() || text.compare(0, main.size(), main) != 0 ||
        text.compare(text.size() - second.size(), second.size(), second) != 0)
        std::abort();
    return 0;
}
