// Arbitrary bytes through the resource script reader: it must end in a
// script or in an error with a line and a reason, and what it read must
// keep the rules the compiler relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/rescomp/resource_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rescomp::ResourceScript script;
    rescomp::ScriptError error;
    if (!rescomp::read_resource_script(reinterpret_cast<const char *>(data), size, &script, &error)) {
        if (error.reason.empty())
            std::abort();
        return 0;
    }
    for (const auto &[id, dialog] : script.dialogs) {
        if (id == 0 || id > 0xFFFF || dialog.items.size() > rescomp::kMaxControls)
            std::abort();
        for (const auto &item : dialog.items)
            if (item.x + item.width > dialog.width || item.y + item.height > dialog.height)
                std::abort();
    }
    // No file may leave the script's folder: no absolute name, no ".." part.
    for (const auto *list : {&script.bitmaps, &script.icons, &script.cursors})
        for (const auto &img : *list) {
            if (img.file.empty() || img.file[0] == '/')
                std::abort();
            size_t start = 0;
            for (;;) {
                size_t end = img.file.find('/', start);
                if (img.file.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
                    std::abort();
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
    return 0;
}
