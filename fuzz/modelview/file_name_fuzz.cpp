// Fuzz target: file names as the model reads them. A name chooses its
// handler by extension and the metafile handlers split it into folder and
// name for the core's options; the result of a read is always one of the
// defined results, a name over 4097 bytes is refused, and the options
// always begin with the fixed words and end with the folder in quotes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HIOManager.h"

namespace {

void check_options(std::string const &text)
{
    for (bool reading : {true, false}) {
        std::vector<char> options(text.size() + 128, '\0'), name(text.size() + 1, '\0');
        bool made = HIOUtilityMetafile::MakeOptions(text.c_str(), reading, options.data(), options.size(),
                                                    name.data(), name.size());
        if (!made)
            continue;
        std::string file = name.data();
        if (file.empty() || text.size() < file.size() ||
            text.compare(text.size() - file.size(), file.size(), file) != 0)
            std::abort();
        char const *fixed = reading ? "restore state = (color names, fonts, textures)"
                                    : "use color names, follow cross-references, save state = texture";
        if (std::strncmp(options.data(), fixed, std::strlen(fixed)) != 0)
            std::abort();
        std::string rest = options.data() + std::strlen(fixed);
        std::string folder = text.substr(0, text.size() - file.size());
        if (rest != (folder.empty() ? std::string() : ", directory = \"" + folder + "\""))
            std::abort();
    }
}

void check_read(std::string const &text)
{
    static HBaseModel *model = nullptr;
    if (!model) {
        TC_Reset_System();
        model = new HBaseModel();
        HDB::GetHIOManager();
    }
    HFileInputResult result = model->Read(text.c_str());
    if (text.size() > HFILE_NAME_MAX && result != InputBadFileName)
        std::abort();
    if (result != InputOK && result != InputFail && result != InputNotHandled && result != InputBadFileName)
        std::abort();
    if (!model->GetFileLoadComplete() && result != InputNotHandled && result != InputBadFileName)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    std::string text(bytes.c_str()); // up to the first 0, as the callers pass it
    check_options(text);
    if (size < 8192)
        check_read(text);
    return 0;
}
