// Fuzz target: the texts of the searches. The input (after a first byte
// that picks what to try) is split at its first '|' into a segment
// pathname specification and a search-type specification, which begin a
// contents search over a small scene (and, now and then, flush what it
// names); the second text also serves as a font-search filter. Checks that
// a search hands out no more items than it counts, each with a type name,
// and that every search ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_runs = 0;

/* The scene every run starts from: attributes, geometry, an include, a
 * style, subsegments, a streaming segment and a shell with an edge
 * colour. */
void build_scene()
{
    const float line[] = {0, 0, 0, 1, 1, 0};
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const int32_t faces[] = {3, 0, 1, 2};
    TC_Create_Segment("/u");
    TC_Open_Segment("/s");
    TC_Set_Color("red");
    TC_Set_Visibility("edges=off");
    TC_Insert_Polyline(2, line);
    TC_Include_Segment("/u");
    TC_Style_Segment("/u");
    TC_Open_Segment("t");
    TC_Insert_Text(0, 0, 0, "words");
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment("/stream");
    TC_Set_Streaming_Mode("on");
    TC_Insert_Polyline(2, line);
    TC_Set_Color("blue");
    TC_Insert_Polyline(2, line);
    TC_Close_Segment();
    TC_Open_Segment("/shell");
    const TC_Key shell = TC_KInsert_Shell(3, points, 4, faces);
    TC_Open_Geometry(shell);
    TC_Open_Edge(0, 1);
    TC_Set_Color("green");
    TC_Close_Edge();
    TC_Close_Geometry();
    TC_Close_Segment();
}

void drain_contents()
{
    int32_t count = 0;
    TC_Show_Contents_Count(&count);
    char type[256];
    TC_Key key = -1;
    int32_t found = 0;
    while (TC_Find_Contents(type, &key)) {
        if (++found > count || type[0] == '\0')
            std::abort();
    }
    TC_End_Contents_Search();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Flushes change the scene; start from a fresh one now and then.
    if (g_runs++ % 64 == 0) {
        TC_Reset_System();
        build_scene();
    }
    const uint8_t control = size > 0 ? data[0] : 0;
    std::string text(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    text = text.c_str();  // up to the first zero byte
    const size_t bar = text.find('|');
    const std::string pathname = bar == std::string::npos ? std::string("/s") : text.substr(0, bar);
    const std::string types = bar == std::string::npos ? text : text.substr(bar + 1);

    if (control & 1) {
        // Searches over the open shell's edge and the open geometry.
        TC_Open_Segment("/shell");
        TC_Begin_Contents_Search(".", "geometry");
        char type[64];
        TC_Key key = -1;
        if (TC_Find_Contents(type, &key)) {
            TC_Open_Geometry(key);
            if (control & 2)
                TC_Open_Edge(0, 1);
            TC_Begin_Contents_Search(pathname.c_str(), types.c_str());
            drain_contents();
            if (control & 2)
                TC_Close_Edge();
            TC_Close_Geometry();
        }
        TC_End_Contents_Search();
        TC_Close_Segment();
    } else {
        TC_Begin_Contents_Search(pathname.c_str(), types.c_str());
        drain_contents();
    }

    TC_Begin_Segment_Search(pathname.c_str());
    char path[1024];
    int32_t segments = 0, handed = 0;
    TC_Show_Segment_Count(&segments);
    while (TC_Find_Segment(path))
        if (++handed > segments)
            std::abort();
    TC_End_Segment_Search();

    TC_Begin_Font_Search("/", types.c_str());
    char font[1024];
    while (TC_Find_Font(font)) {
    }
    TC_End_Font_Search();

    if (control & 4)
        TC_Flush_Contents(pathname.c_str(), types.c_str());
    return 0;
}
