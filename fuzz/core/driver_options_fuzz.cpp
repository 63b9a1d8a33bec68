// Fuzz target: driver option strings as programs and the environment give
// them, parsed into a record, applied to a display's options twice (the
// second application replacing what the first one copied), and the
// "isolated" switch read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "attributes/driver_options.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/display_driver_options.h"

namespace {
int g_runs = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (++g_runs % 256 == 1)
        TC_Reset_System();
    enter_routine("Driver_Options_Fuzz");
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();

    tt_driver_options record{};
    record.header.type = TYPE_DRIVER_OPTIONS;
    if (parse_driver_options_text(text.c_str(), &record)) {
        auto *display = static_cast<tt_display *>(std::calloc(1, sizeof(tt_display)));
        init_display_options(&display->options);
        display->ancestor_folding = -1;
        display->device.quick_move_methods[0] = 2;
        display->device.quick_move_methods[1] = 1;
        apply_driver_options_to_display(display, &record);
        apply_driver_options_to_display(display, &record);
        bool on = false;
        driver_options_names_isolated(&record.header, &on);
        free_display_options(&display->options);
        std::free(display);
        free_driver_options_values(&record);
    }
    return 0;
}
