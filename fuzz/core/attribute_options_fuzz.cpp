// Fuzz target: the option strings of rendering options, visibility,
// heuristics and handedness as callers give them, set twice on one
// segment (the second merging into the first), written back whole and
// one option at a time, read back from the written text, and edited by
// the UnSet_One_ entries with the same text. The first byte picks the
// family.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "attributes/color_targets.h"
#include "database/options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_runs = 0;
char g_buffer[8192];

/* Sets, writes back, sets the written text again (it must read back),
 * asks for one option and removes it. */
void round_trip(void (*set)(const char *), void (*show)(char *), void (*show_one)(const char *, char *),
                void (*unset_one)(const char *), const std::string &text)
{
    set(text.c_str());
    set(text.c_str());
    g_buffer[0] = '\0';
    show(g_buffer);
    const std::string written = g_buffer;
    set(written.c_str());
    show_one(text.c_str(), g_buffer);
    unset_one(text.c_str());
    show(g_buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (++g_runs % 64 == 1) {
        TC_Reset_System();
        TC_Define_System_Options("c string length=8192");
    }
    enter_routine("Attribute_Options_Fuzz");
    const uint8_t control = size > 0 ? data[0] : 0;
    std::string text(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    text = text.c_str();
    TC_Open_Segment("/fuzz");
    switch (control % 4) {
    case 0:
        round_trip(TC_Set_Rendering_Options, TC_Show_Rendering_Options, TC_Show_One_Rendering_Option,
                   TC_UnSet_One_Rendering_Option, text);
        TC_Show_One_Net_Rendering_Optio(text.c_str(), g_buffer);
        break;
    case 1:
        round_trip(TC_Set_Visibility, TC_Show_Visibility, TC_Show_One_Visibility, TC_UnSet_One_Visibility, text);
        TC_Show_One_Net_Visibility(text.c_str(), g_buffer);
        break;
    case 2:
        round_trip(TC_Set_Heuristics, TC_Show_Heuristics, TC_Show_One_Heuristic, TC_UnSet_One_Heuristic, text);
        TC_Show_Net_Heuristics(g_buffer);
        break;
    default:
        TC_Set_Handedness(text.c_str());
        TC_Show_Handedness(g_buffer);
        if (tt_option_list *targets = parse_color_targets(0, text.c_str()))
            free_option_list(targets);
        TC_UnSet_One_Color(text.c_str());
        break;
    }
    TC_Close_Segment();
    return 0;
}
