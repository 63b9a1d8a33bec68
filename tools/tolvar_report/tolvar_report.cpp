// tolvar_report - the system's main job until the viewer program exists:
// starts what is built so far and prints what it reports.
#include <cstdio>

#include "platform/base/utf.h"

int main()
{
    std::u16string w = platform::utf8_to_utf16("Gr\xC3\xBC\xC3\x9F" "e");
    std::printf("platform base: UTF-16 conversion of a 5-letter word gives %zu units\n", w.size());
    return 0;
}
