// Fuzz target: text font option strings as documents give them, set twice
// on one segment (the second merging into the first), written back and
// set again from what was written, asked for one option, merged along the
// path, and folded into a rendition's text part.
#include <cstdint>
#include <string>

#include "attributes/net_lookup.h"
#include "attributes/text_font.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/text_font_folding.h"

namespace {

int g_runs = 0;
char g_buffer[8192];
char g_again[8192];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (++g_runs % 64 == 1) {
        TC_Reset_System();
        TC_Define_System_Options("c string length=8192");
    }
    enter_routine("Text_Font_Fuzz");
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();
    TC_Open_Segment("/fuzz");
    TC_Set_Text_Font(text.c_str());
    TC_Set_Text_Font(text.c_str());
    g_buffer[0] = '\0';
    TC_Show_Text_Font(g_buffer);
    TC_UnSet_Text_Font();
    TC_Set_Text_Font(g_buffer);
    TC_Show_Text_Font(g_again);
    TC_Show_One_Text_Font(text.c_str(), g_buffer);
    TC_QSet_Text_Font("/fuzz", text.c_str());

    tt_display display{};
    tt_net_rendition *rendition = new_display_rendition(&display);
    for (int pass = 0; pass < 2; ++pass) {
        tt_object_header *net = find_net_attribute(nullptr, TYPE_TEXT_FONT, nullptr);
        tt_net_rendition *folded = rendition_apply_text_font(rendition, net);
        if (folded != rendition) {
            free_net_rendition(rendition);
            rendition = folded;
        }
        release_reference(net);
    }
    free_net_rendition(rendition);
    TC_Close_Segment();
    return 0;
}
