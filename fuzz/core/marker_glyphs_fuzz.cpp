// Fuzz target: glyph programs from documents drawn as markers. A program
// that validates becomes the marker glyph of a display without a device
// (its device-coordinate actions do nothing; the standard ellipses and
// polygons run) and is drawn at two sizes, mirrored and rotated, with
// colours per marker, so that the interpreter meets every operation,
// fill sections past its vertex buffer and colour-map indices beyond the
// map.
#include <cstdint>
#include <cstring>
#include <vector>

#include "attributes/glyph_definitions.h"
#include "draw/dc_markers.h"
#include "runtime/memory_pool.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

int g_runs = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    if (g_runs++ % 256 == 0)
        TC_Reset_System();
    std::vector<char> program(data, data + size);
    tt_counted_text name = make_counted_text("fuzzed", 6);
    tt_glyph *glyph = make_glyph_definition(&name, static_cast<int32_t>(size), program.data());
    if (!glyph)
        return 0;
    auto *display = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
    fill_default_actions(&display->own_actions, nullptr);
    display->actions = &display->own_actions;
    display->device.color_mode = 1;
    display->device.intensity_levels = 256;
    tt_net_rendition *r = modify_marker_rendition(new_display_rendition(display));
    if (r->marker->glyph)
        release_glyph_definition(r->marker->glyph);
    r->marker->glyph = glyph;
    r->marker->mirror = size % 2 ? -1 : 0;
    const tt_dc_point at[2] = {{10.0f, 20.0f, 0.0f}, {-5.0f, 3.5f, 1.0f}};
    const float rotations[2] = {0.0f, 37.0f};
    const float sizes[2] = {1.0f, 3.0f};
    const uint32_t colors[2] = {0xFF102030u, 0xFF405060u};
    for (float half : {0.05f, 2.0f, 40.0f}) {
        r->marker->half_width = half;
        r->marker->half_height = half * 0.5f;
        default_draw_dc_polymarker(r, 2, at, rotations, sizes);
        default_draw_dc_colorized_polymarker(r, 2, at, colors, 0, nullptr, nullptr);
    }
    free_net_rendition(r);
    pool_free(sizeof(tt_display), display);
    return 0;
}
