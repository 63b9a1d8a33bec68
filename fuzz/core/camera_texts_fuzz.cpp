// Fuzz target: the texts of outside origin that cameras and windows read:
// projection texts (the word form and the "oblique ..." option lists) and
// window frame words. Checks that an accepted projection has a known code
// and angles strictly inside (-90, 90), and that its written form reads
// back as the same projection (angles that round to 90 when written
// aside).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "attributes/cameras.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_runs = 0;

void projection(const char *text)
{
    tt_camera camera{};
    if (!parse_projection(text, &camera))
        return;
    if (camera.projection < 0 || camera.projection > 2 || !(camera.oblique_x > -90.0f && camera.oblique_x < 90.0f) ||
        !(camera.oblique_y > -90.0f && camera.oblique_y < 90.0f))
        std::abort();
    // An angle that rounds to 90 in the written form cannot read back.
    if (camera.oblique_x > 89.99f || camera.oblique_x < -89.99f || camera.oblique_y > 89.99f ||
        camera.oblique_y < -89.99f)
        return;
    char written[128] = {};
    format_camera_projection(&camera, written);
    tt_camera again{};
    if (!parse_projection(written, &again) || again.projection != camera.projection)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (++g_runs % 256 == 0)
        TC_Reset_System();
    enter_routine("Camera_Texts_Fuzz");
    const uint8_t control = size > 0 ? data[0] : 0;
    std::string text(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    text = text.c_str();  // up to the first NUL, as callers' texts end
    switch (control % 3) {
    case 0:
        projection(text.c_str());
        break;
    case 1:
        TC_Open_Segment("/fuzz");
        TC_Set_Camera_Projection(text.c_str());
        TC_Set_Window_Frame(text.c_str());
        TC_Close_Segment();
        break;
    default: {
        TC_Open_Segment("/fuzz");
        const float eye[3] = {0, 0, -5}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        TC_Set_Camera(eye, at, up, text.c_str(), 2, 2);
        char shown[128] = {};
        TC_Show_Net_Camera_Projection(shown);
        TC_Close_Segment();
        break;
    }
    }
    return 0;
}
