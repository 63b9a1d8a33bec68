// Fuzz target: the registry-script reader, with the system's replacement
// map and the module path. A script that reads holds only keys whose names
// are not empty and hold no "\" or control character, values without
// control characters, and no deeper nesting than the cap; one that does not
// read leaves nothing behind and says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/com/nevra_ids.h"
#include "platform/com/registry_script.h"

using namespace platform::com;

namespace {

bool clean(std::string_view s, bool name)
{
    if (name && (s.empty() || s.find('\\') != std::string_view::npos))
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    return s.size() <= kMaxScriptToken;
}

void check(const ScriptKey &key, int depth)
{
    if (depth > kMaxScriptDepth || !clean(key.name, true))
        std::abort();
    for (const ScriptValue &v : key.values)
        if ((!v.name.empty() && !clean(v.name, true)) || !clean(v.data, false))
            std::abort();
    for (const ScriptKey &sub : key.subkeys)
        check(sub, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ReplacementMap map = [] {
        ReplacementMap m = nevra_replacement_map();
        m.emplace_back("MODULE", "/opt/nevra/nevraviewer");
        m.emplace_back("MDREADER_CLSID", "6A7C3A83-6223-4AEB-A129-1DA1B9DD33C0");
        return m;
    }();
    RegistryScript script;
    std::string message;
    HRESULT hr = parse_registry_script(std::string_view(reinterpret_cast<const char *>(data), size), map, &script,
                                       &message);
    if (succeeded(hr)) {
        for (const RegistryScript::Root &root : script.roots)
            for (const ScriptKey &key : root.keys)
                check(key, 1);
    } else if (hr != E_INVALIDARG || !script.roots.empty() || message.empty()) {
        std::abort();
    }
    return 0;
}
