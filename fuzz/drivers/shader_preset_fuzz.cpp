// Fuzz target: preset numbers read from a diffuse texture name (no GL
// context: only the reading runs). A preset found is never negative, and a
// name without "+" never selects one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "opengl/opengl_material_shaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name(reinterpret_cast<const char *>(data), size);
    int32_t preset = -5;
    const bool found = shader_preset_of(name.c_str(), &preset);
    if (found && preset < 0)
        std::abort();
    if (!found && preset != -5)
        std::abort();
    if (found && std::string(name.c_str()).find('+') == std::string::npos)
        std::abort();
    return 0;
}
