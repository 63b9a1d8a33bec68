// Fuzz target: the option texts of analytic items: cylinder and
// polycylinder cap texts and grid type texts, parsed directly and through
// the insert entries (whose items are then read back and converted into
// shells). Checks that a parsed cap mask holds only the two end bits, that
// a grid type is one of the two kinds, and that a cap text that parses
// reads back as one of the four cap words.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "geometry/analytic_items.h"
#include "geometry/shell_conversion.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_runs = 0;

void caps(const char *text)
{
    int32_t mask = -1;
    const bool ok = parse_cap_option(text, &mask);
    if (mask & ~(CAP_FIRST | CAP_SECOND))
        std::abort();
    if (!ok && mask != 0)
        std::abort();
    const float a[3] = {0, 0, 0}, b[3] = {0, 0, 1};
    TC_Open_Segment("/fuzz");
    const TC_Key key = TC_KInsert_Cylinder(a, b, 0.5, text);
    if ((key != -1) != ok)
        std::abort();
    if (key != -1) {
        char shown[16] = {};
        TC_Show_Cylinder(key, nullptr, nullptr, nullptr, shown);
        const std::string word(shown);
        if (word != cap_option_text(mask))
            std::abort();
        int32_t points = 0;
        TC_Show_Shell_Size(key, &points, nullptr);
        if (points != 24 * (2 + (mask & CAP_FIRST ? 1 : 0) + (mask & CAP_SECOND ? 1 : 0)))
            std::abort();
        TC_Delete_By_Key(key);
    }
    TC_Close_Segment();
}

void grid(const char *text)
{
    const int32_t type = parse_grid_type(text);
    if (type != 0 && type != GRID_QUADRILATERAL && type != GRID_RADIAL)
        std::abort();
    const float o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {1, 1, 0};
    TC_Open_Segment("/fuzz");
    const TC_Key key = TC_KInsert_Grid(text, o, x, y, 3, -2);
    if ((key != -1) != (type != 0))
        std::abort();
    if (key != -1) {
        char shown[16] = {};
        TC_Show_Grid(key, shown, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (parse_grid_type(shown) != type)
            std::abort();
        TC_Delete_By_Key(key);
    }
    TC_Close_Segment();
}

void tube(const char *text)
{
    const float points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const float radius = 0.25f;
    TC_Open_Segment("/fuzz");
    const TC_Key key = TC_KInsert_PolyCylinder(3, points, 1, &radius, text);
    if (key != -1) {
        char shown[16] = {};
        int32_t count = 0;
        TC_Show_PolyCylinder_Counts(key, &count, nullptr, shown);
        if (count != 3)
            std::abort();
        TC_Delete_By_Key(key);
    }
    TC_Close_Segment();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (++g_runs % 256 == 0)
        TC_Reset_System();
    enter_routine("Analytic_Texts_Fuzz");
    const uint8_t control = size > 0 ? data[0] : 0;
    std::string text(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    text = text.c_str();  // up to the first NUL, as callers' texts end
    switch (control % 3) {
    case 0: caps(text.c_str()); break;
    case 1: grid(text.c_str()); break;
    default: tube(text.c_str()); break;
    }
    return 0;
}
