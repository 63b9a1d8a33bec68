// Fuzz target: the attribute texts a program hands the core. The input is
// given to every reader of them on an open segment: line style
// definitions, line and edge patterns, marker symbols, sizes with units,
// face and window patterns, text alignment, selectability, spot and area
// light options and clip region options; each setting is shown back.
// Checks that no reader crashes, overruns or grows without bound.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tolvar.h"

namespace {

int g_runs = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Definitions pile up on the segment; start afresh now and then.
    if (++g_runs % 64 == 1) {
        TC_Reset_System();
        TC_Open_Segment("/fuzz");
    }
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char *p = text.data();
    // Shows may answer what an earlier input set (a longer definition), so
    // the result buffer holds the longest text any input can leave.
    if (size > 16384)
        return 0;
    std::vector<char> out(4 * 16384 + 256);

    TC_Define_Line_Style("fuzz", p);
    TC_Show_Line_Style("fuzz", out.data());
    TC_Define_Line_Style(p, "dash");
    TC_Set_Line_Pattern(p);
    TC_Show_Line_Pattern(out.data());
    TC_Set_Edge_Pattern(p);
    TC_Show_Edge_Pattern(out.data());
    TC_Set_Marker_Symbol(p);
    TC_Show_Marker_Symbol(out.data());
    TC_Set_Variable_Line_Weight(p);
    TC_Show_Variable_Line_Weight(out.data());
    TC_Set_Variable_Marker_Size(p);
    TC_Show_Variable_Marker_Size(out.data());
    TC_Set_Face_Pattern(p);
    TC_Show_Face_Pattern(out.data());
    TC_Set_Window_Pattern(p);
    TC_Show_Window_Pattern(out.data());
    TC_Set_Text_Alignment(p);
    TC_Show_Text_Alignment(out.data());
    TC_Set_Selectability(p);
    TC_Show_Selectability(out.data());
    const float position[3] = {0, 0, 0}, target[3] = {0, 0, 1};
    TC_Key spot = TC_KInsert_Spot_Light(position, target, p);
    TC_Show_Spot_Light(spot, nullptr, nullptr, out.data());
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TC_Key area = TC_KInsert_Area_Light(3, corners, p);
    int32_t count = 0;
    TC_Show_Area_Light_Count(area, &count, out.data());
    TC_Set_Polygonal_Clip_Region(3, corners, p);
    TC_Show_Clip_Region_Size(&count, &count, out.data());
    return 0;
}
