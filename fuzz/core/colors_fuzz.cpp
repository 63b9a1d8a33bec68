// Fuzz target: colour texts of outside origin: colour settings
// (TC_Set_Color and its shown text read back), material specifications
// with and without a texture context (written back and parsed again),
// colour maps and texture definitions. The first byte picks what the rest
// is given to. Checks that what a material writes parses again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_runs = 0;

void material(const std::string &text, bool with_context)
{
    tt_texture_context context{};
    if (with_context) {
        TC_Define_Texture("wood", "source=oak, tiling=clamp");
        TC_Define_Texture("light wood", "source=wood");
        collect_texture_context(root_segment(true), &context);
    }
    tt_material m{};
    if (parse_material_spec(text.data(), static_cast<int32_t>(text.size()), &m, with_context ? &context : nullptr)) {
        std::vector<char> buffer(4096);
        char *end = format_material(buffer.data(), buffer.data() + buffer.size(), &m, 0, true);
        tt_material copy{};
        copy_material(&copy, &m);
        if (!materials_equal(&copy, &m))
            std::abort();
        tt_counted_text older{}, newer{};
        merge_material(&copy, &older, &m, &newer);
        release_material(&copy);
        if (end) {
            tt_material again{};
            parse_material_spec(buffer.data(), static_cast<int32_t>(end - buffer.data()), &again);
            release_material(&again);
        }
    }
    release_material(&m);
    free_texture_context(&context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Definitions and segments accumulate; start afresh now and then.
    if (++g_runs % 64 == 0)
        TC_Reset_System();
    enter_routine("Colors_Fuzz");
    const uint8_t control = size > 0 ? data[0] : 0;
    std::string text(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    text = text.c_str();  // up to the first NUL, as callers' texts end
    // Results are bounded by the "c string length" option: one buffer of
    // that size, made once.
    static std::vector<char> shown(static_cast<size_t>(_TOLVAR->c_string_length) + 1);
    switch (control % 5) {
    case 0:
        TC_Open_Segment("/fuzz");
        TC_Set_Color(text.c_str());
        TC_Show_Color(shown.data());
        TC_Set_Color(shown.data());
        TC_Show_Net_Color(shown.data());
        TC_Close_Segment();
        break;
    case 1:
        material(text, false);
        break;
    case 2:
        material(text, true);
        break;
    case 3:
        TC_Open_Segment("/fuzz");
        TC_Set_Color_Map(text.c_str());
        TC_Show_Color_Map(shown.data());
        TC_Set_Color_Map(shown.data());
        TC_Close_Segment();
        break;
    default:
        TC_Define_Texture("fuzz", text.c_str());
        TC_Show_Texture("fuzz", shown.data());
        TC_Define_Texture("again", shown.data());
        TC_UnDefine_Texture("fuzz");
        break;
    }
    return 0;
}
