/*
 * device_defaults.cpp - the defaults of the device information block and
 * the values derived from what the driver reports.
 */
#include "update/device_defaults.h"

#include <cmath>
#include <cstring>

#include "update/display.h"

namespace {

constexpr int32_t DEFAULT_PIXELS_X = 1280;
constexpr int32_t DEFAULT_PIXELS_Y = 1024;
constexpr float DEFAULT_WIDTH_CM = 25.4f;
constexpr float DEFAULT_HEIGHT_CM = 20.32f;
constexpr int32_t INTENSITY_TABLE_SIZE = 256;

/* The cube a colour-mapped device gets by default, by its colour count. */
int32_t default_cube_size(int32_t colors)
{
    // Tested from the largest threshold down, so the first match wins: 256 colours give 125 (5 per
    // axis), 100 give 27 (3 per axis), and fewer than 10 give no cube.
    if (colors >= 250)
        return 125;
    if (colors >= 128)
        return 64;
    if (colors >= 54)
        return 27;
    if (colors >= 10)
        return 8;
    return 0;
}

} // namespace

void build_intensity_table(tt_display *display, bool gamma_on)
{
    if (!display)
        return;
    tt_device_info &device = display->device;
    int32_t levels = device.intensity_levels;
    if (levels > INTENSITY_TABLE_SIZE)
        levels = INTENSITY_TABLE_SIZE;
    if (levels < 1)
        return;
    const int32_t top = levels - 1;
    for (int32_t i = top; i >= 0; --i) {
        int32_t value = i;
        // With a single level top is 0, and the division below would be 0 / 0; the entry then
        // stays 0.
        if (gamma_on && top > 0) {
            // Gamma raises the middle and keeps both ends: with 256 levels, entry 64 becomes 255 x
            // sqrt(64 / 255) = 127.7, stored as 127, while 0 and 255 map to themselves.
            value = static_cast<int32_t>(static_cast<float>(top) *
                                         std::sqrt(static_cast<float>(i) / static_cast<float>(top)));
            if (value > top)
                value = top;
        }
        device.intensity_table[i] = static_cast<uint8_t>(value);
    }
}

void reset_device_defaults(tt_display *display)
{
    if (!display)
        return;
    tt_device_info &device = display->device;
    std::memset(&device, 0, sizeof device);
    device.intensity_levels = 256;
    device.window_frame_width = 1;
    device.cube_preset[0] = device.cube_preset[1] = device.cube_preset[2] = 6;
    device.display_present = -1;
    device.locater_present = -1;
    device.keyboard_present = -1;
    device.locater_buttons = 1;
    device.revision = "$Revision: 1.106 $";
    device.display_type = "frame buffer";
    device.locater_type = "mouse";
    device.windowing_system = -1;
    device.gamma_allowed = -1;
    device.capabilities[0] = device.capabilities[1] = -1;
    device.line_pattern_scale = 1.0f;
    device.line_weight_scale = 1.0f;

    // The driver runs after the defaults, so it can override them, and before the derived values
    // below, which must see what it reported.
    if (display->own_actions.get_device_info)
        display->own_actions.get_device_info(display);

    if (!device.driver_type)
        device.driver_type = "unknown";
    // One bad axis replaces both, so a reported width is never paired with a default height.
    if (device.pixels[0] < 1 || device.pixels[1] < 1) {
        device.pixels[0] = DEFAULT_PIXELS_X;
        device.pixels[1] = DEFAULT_PIXELS_Y;
    }
    // The negated comparisons also catch NaN, which a plain <= 0 test would let through to the
    // divisions in refresh_device_information.
    if (!(device.physical_size[0] > 0.0f) || !(device.physical_size[1] > 0.0f)) {
        device.physical_size[0] = DEFAULT_WIDTH_CM;
        device.physical_size[1] = DEFAULT_HEIGHT_CM;
    }
    if (device.maximum_color_count < device.color_count)
        device.maximum_color_count = device.color_count;
    // The upper extents stop just short of the next pixel: origin 0 with 1280 pixels gives
    // 1279.999, which truncates to 1279.
    device.extents[0] = static_cast<float>(device.pixel_origin[0]);
    device.extents[1] = static_cast<float>(device.pixel_origin[0] + device.pixels[0]) - 0.001f;
    device.extents[2] = static_cast<float>(device.pixel_origin[1]);
    device.extents[3] = static_cast<float>(device.pixel_origin[1] + device.pixels[1]) - 0.001f;
    if (device.color_mode == 0)
        device.default_cube_size = default_cube_size(device.color_count);
    build_intensity_table(display, device.gamma_allowed != 0 && display->options.gamma_correction != 0);
    // Depths beyond 64 bits are nonsense from a driver; they get the default.
    device.z_maximum = device.z_depth_bits > 0 && device.z_depth_bits <= 64
                           ? static_cast<float>(std::ldexp(1.0, device.z_depth_bits) - 1.0)
                           : 65535.0f;
    for (int32_t &inset : display->window_insets)
        inset = 0;
}

void refresh_device_information(tt_display *display)
{
    if (!display)
        return;
    // A null driver type marks a block not yet set up; the reset always leaves one set, so later
    // calls keep the block and only recompute the geometry.
    if (!display->device.driver_type)
        reset_device_defaults(display);
    tt_window_geometry &geometry = display->geometry;
    const tt_device_info &device = display->device;
    geometry.pixels_per_cm[0] = static_cast<float>(device.pixels[0]) / device.physical_size[0];
    geometry.pixels_per_cm[1] = static_cast<float>(device.pixels[1]) / device.physical_size[1];
    geometry.pixel_aspect_ratio = geometry.pixels_per_cm[0] / geometry.pixels_per_cm[1];
}
