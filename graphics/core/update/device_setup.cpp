/*
 * device_setup.cpp - window extents, colour allotment and the colour cube
 * of a display, computed the same way for every driver.
 *
 * Counts that come from drivers and options are combined in 64 bits, so
 * that a large "first color" or colour count cannot wrap; the colour
 * arrays are sized from the allotment they serve.
 */
#include "update/device_setup.h"

#include <cmath>
#include <cstring>

#include "database/change_words.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "update/color_planning.h"
#include "update/display.h"
#include "attributes/driver_options.h"

namespace {

// The count reported for a direct-colour device is 256 * 256 * 256, one for each combination of
// three 8-bit channels.
constexpr int32_t DIRECT_COLOR_COUNT = 16777216;
constexpr int32_t COLOR_MODE_MAPPED = 0, COLOR_MODE_DIRECT = 1, COLOR_MODE_GREY = 2;

/* The cubes offered when none is given, largest first: levels per channel
 * and entry count. */
constexpr struct {
    // The order matters: choose_cube_size takes the first rung that fits. The entry count must
    // stay the cube of the levels (5 levels, 125 entries), because setup_color_cube places entries
    // by levels while the colour split uses the count.
    int32_t levels;
    int32_t entries;
} cube_ladder[] = {{6, 216}, {5, 125}, {4, 64}, {3, 27}, {2, 8}};

// The 0.99 keeps a maximum inside its last pixel, so truncating it gives that pixel's index.
// Snapping twice changes nothing: 639.99 floors to 639 and becomes 639.99 again.
float snapped_maximum(float value) { return std::floor(value) + 0.99f; }

void snap(float *extents)
{
    extents[0] = std::floor(extents[0]);
    extents[1] = snapped_maximum(extents[1]);
    extents[2] = std::floor(extents[2]);
    extents[3] = snapped_maximum(extents[3]);
}

// Saturates instead of wrapping, so a sum formed in 64 bits from large options ends at the nearest
// int32_t limit.
int32_t clamp_to_int32(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

/* The colour count and first fixed colour of a colour-mapped device. */
void allot_mapped_colors(tt_display *display)
{
    const tt_device_info &device = display->device;
    const tt_display_options &options = display->options;
    tt_window_geometry &g = display->geometry;
    const int64_t maximum = device.maximum_color_count;
    // Usable indices start here, so the map ends just before usable + maximum; the fit test below
    // compares against that end.
    const int64_t usable = device.first_color_index;

    int64_t count = device.color_count;
    // An option of 1 or less leaves the device's own count in force.
    if (options.number_of_colors > 1)
        count = options.number_of_colors < maximum ? options.number_of_colors : maximum;
    int64_t first_fixed = options.first_color > usable ? options.first_color : usable;
    // With a maximum of 256, usable 0 and a count of 256, a first colour of 100 would end at 356.
    // If that option was set alone, the count shrinks to 156 and the start stays at 100; if the
    // number of colours was set too, the count stays at 256 and the start moves down to 0. A first
    // colour of 300 gives a shrunk count of -44, so it also moves to 0.
    if (usable + maximum < count + first_fixed) {
        const bool first_color_set = (options.valued_on & DRIVER_OPTION_FIRST_COLOR) != 0;
        const bool number_set = (options.valued_on & DRIVER_OPTION_NUMBER_OF_COLORS) != 0;
        const int64_t shrunk = maximum + usable - first_fixed;
        // A "first color" beyond the map would leave no colours at all:
        // the fixed colours move down to fit instead.
        if (!first_color_set || number_set || shrunk < 1)
            first_fixed = maximum + usable - count;
        else
            count = shrunk;
    }
    g.allotted_colors = clamp_to_int32(count);
    g.first_fixed_color = clamp_to_int32(first_fixed);
}

/* Widens one axis of the window to `minimum` pixels: towards the larger
 * values when the device extent leaves room, else towards the smaller. */
void widen(float *low, float *high, float device_high, float minimum)
{
    // For a minimum of 17 and a device end of 799.99, a low edge of 700 moves the high edge to
    // 717. A low edge of 790 would need 807, so the low edge is moved down from the high one
    // instead.
    if (*high - *low >= minimum)
        return;
    if (*low + minimum <= device_high)
        *high = *low + minimum;
    else
        *low = *high - minimum;
}

/* Frees the display's colour index array and colour table. */
void free_color_arrays(tt_display *display)
{
    // The pool takes the block size back on release, so the counts must still hold their
    // allocation values here and are zeroed only afterwards. The cleared pointers make a second
    // call harmless.
    if (display->color_index)
        pool_free(sizeof(int32_t) * static_cast<size_t>(display->color_index_count), display->color_index);
    display->color_index = nullptr;
    display->color_index_count = 0;
    if (display->color_table)
        pool_free(sizeof(float) * 3 * static_cast<size_t>(display->color_table_count), display->color_table);
    display->color_table = nullptr;
    display->color_table_count = 0;
}

/* The level intensity a colour map entry is loaded with. */
int32_t level_intensity(float fraction, int32_t levels)
{
    // Taking 0.01 off the level count keeps a full fraction on the top level: with 256 levels, 1.0
    // gives 255.99, which truncates to 255, and 0.5 gives 127. The clamps below cover fractions
    // outside 0 to 1 and a level count of 0, which answers 0.
    const float top = static_cast<float>(levels) - 0.01f;
    int32_t value = static_cast<int32_t>(fraction * top);
    if (value > levels - 1)
        value = levels - 1;
    return value < 0 ? 0 : value;
}

} // namespace

void reset_subscreen(tt_display *display)
{
    if (!display)
        return;
    float *s = display->options.subscreen;
    s[0] = s[2] = -1.0f;
    s[1] = s[3] = 1.0f;
}

int32_t choose_cube_size(const tt_display *display, int32_t sizes[3], int32_t requested)
{
    // A null display counts as having no colours, so a negative or positive request ends without a
    // cube.
    const int32_t available = display ? display->geometry.allotted_colors : 0;
    int32_t wanted = requested;
    if (requested < 0) {
        // An automatic request leaves half the colours for other uses: 256 available gives 128 and
        // so the 125-entry cube. With 12 available, half would be 6, too few for the smallest
        // cube, so it is raised to 8.
        wanted = available / 2;
        if (wanted < 8 && available >= 8)
            wanted = 8;
    } else if (requested > available) {
        wanted = available;
    }
    // Sizes of all zeros mean that none were given. If one of the given sizes is below 2, all
    // three are replaced from the ladder.
    const bool given = sizes[0] != 0 || sizes[1] != 0 || sizes[2] != 0;
    if (given && sizes[0] >= 2 && sizes[1] >= 2 && sizes[2] >= 2 && requested >= 0 && requested <= available)
        return requested;
    for (const auto &cube : cube_ladder)
        if (wanted >= cube.entries) {
            sizes[0] = sizes[1] = sizes[2] = cube.levels;
            return cube.entries;
        }
    // Fewer than 8 colours cannot hold two levels per channel.
    sizes[0] = sizes[1] = sizes[2] = 0;
    return 0;
}

void compute_window_extents(tt_display *display)
{
    if (!display)
        return;
    const tt_device_info &device = display->device;
    tt_display_options &options = display->options;
    tt_window_geometry &g = display->geometry;

    float physical[2] = {device.physical_size[0], device.physical_size[1]};
    // A negative value on either axis leaves the device's size in force for both.
    if (options.physical_size[0] >= 0.0f && options.physical_size[1] >= 0.0f) {
        physical[0] = options.physical_size[0];
        physical[1] = options.physical_size[1];
    }

    const float *s = options.subscreen;
    const bool outside = s[0] < -1.0f || s[1] > 1.0f || s[2] < -1.0f || s[3] > 1.0f;
    // The reset writes into the same option array that s points to, so the extents computed below
    // already use the full range.
    if ((!device.windowing_system && outside) || s[1] < s[0] || s[3] < s[2])
        reset_subscreen(display);

    // A device that turns its pages for landscape output lends its y axis
    // to the window's x and its x axis to the window's y.
    const bool turned = options.landscape_orientation != 0 && device.turns_pages != 0;
    // ax and ay pick the device axis that serves the window's x and y; extents are stored as low
    // and high pairs, hence the 2 * ax and 2 * ax + 1 below.
    const int ax = turned ? 1 : 0, ay = turned ? 0 : 1;
    g.pixels_per_cm[0] = static_cast<float>(device.pixels[ax]) / physical[ax];
    g.pixels_per_cm[1] = static_cast<float>(device.pixels[ay]) / physical[ay];
    const float x_low = device.extents[2 * ax], x_span = device.extents[2 * ax + 1] - x_low;
    const float y_low = device.extents[2 * ay], y_span = device.extents[2 * ay + 1] - y_low;
    float *e = g.extents;
    // Maps -1..1 linearly onto the device range. On a device from 0 to 799, a subscreen of -0.5 to
    // 0.5 gives 199.75 to 599.25, which snaps to 199 and 599.99.
    e[0] = x_low + x_span * (s[0] + 1.0f) / 2.0f;
    e[1] = x_low + x_span * (s[1] + 1.0f) / 2.0f;
    e[2] = y_low + y_span * (s[2] + 1.0f) / 2.0f;
    e[3] = y_low + y_span * (s[3] + 1.0f) / 2.0f;
    snap(e);
    g.pixel_aspect_ratio = g.pixels_per_cm[0] / g.pixels_per_cm[1];

    if (device.color_mode == COLOR_MODE_DIRECT) {
        g.allotted_colors = DIRECT_COLOR_COUNT;
        g.cube_request = options.fixed_color_count;
    } else if (device.color_mode == COLOR_MODE_GREY) {
        g.allotted_colors = 0;
        // Zero asks for no cube at all, unlike a negative request, which leaves the choice to
        // choose_cube_size.
        g.cube_request = 0;
    } else {
        allot_mapped_colors(display);
        g.cube_request = options.fixed_color_count;
    }

    // Cleared before the driver is asked, so insets left from an earlier run cannot shrink the
    // window again if the driver sets none.
    for (int32_t &inset : display->window_insets)
        inset = 0;
    // Saved first because e points into the geometry, which the driver call may rewrite.
    const float snapped[4] = {e[0], e[1], e[2], e[3]};
    if (display->own_actions.get_physical_info)
        display->own_actions.get_physical_info(display);
    const int32_t *inset = display->window_insets;
    // A subscreen the options give is measured from the window as placed;
    // otherwise from what the driver made of it.
    const float *base = options.subscreen_given ? snapped : e;
    const float placed[4] = {base[0] + static_cast<float>(inset[0]), base[1] - static_cast<float>(inset[1]),
                             base[2] + static_cast<float>(inset[2]), base[3] - static_cast<float>(inset[3])};
    std::memcpy(e, placed, sizeof placed);

    // This must come before the cube is settled: with two colours available, a request above 2
    // ends with no cube.
    if (options.force_black_and_white)
        g.allotted_colors = 2;

    const float minimum = static_cast<float>(4 * device.window_frame_width + 1);
    widen(&e[0], &e[1], device.extents[1], minimum);
    widen(&e[2], &e[3], device.extents[3], minimum);

    // A negative request stays open here; setup_color_cube settles it once it knows whether the
    // instance segment asks for special drawing.
    if (g.cube_request >= 0) {
        int32_t sizes[3];
        std::memcpy(sizes, options.fixed_cube_sizes, sizeof sizes);
        const int32_t chosen = choose_cube_size(display, sizes, g.cube_request);
        if (chosen != g.cube_request) {
            std::memcpy(options.fixed_cube_sizes, sizes, sizeof sizes);
            options.fixed_color_count = chosen;
            options.fixed_cube_product = chosen;
        }
    }

    // Insets and widening can leave an edge without its 0.99 ending, so the extents are snapped
    // again before pixels are counted.
    snap(e);
    g.pixel_origin[0] = static_cast<int32_t>(e[0]);
    g.pixel_origin[1] = static_cast<int32_t>(e[2]);
    // Both end pixels belong to the window: 199 to 599.99 truncates to 400, and adding one gives
    // 401 pixels.
    g.pixel_size[0] = static_cast<int32_t>(e[1] - e[0]) + 1;
    g.pixel_size[1] = static_cast<int32_t>(e[3] - e[2]) + 1;
    g.size_cm[0] = static_cast<float>(g.pixel_size[0]) / g.pixels_per_cm[0];
    g.size_cm[1] = static_cast<float>(g.pixel_size[1]) / g.pixels_per_cm[1];
}

// Runs after compute_window_extents, whose cube request, allotted colours and first fixed colour
// it reads.
void setup_color_cube(tt_display *display)
{
    if (!display)
        return;
    const tt_device_info &device = display->device;
    const tt_display_options &options = display->options;
    tt_window_geometry &g = display->geometry;

    if (device.color_mode == COLOR_MODE_DIRECT) {
        // The preset holds the three channel sizes followed by the cube's start. This branch
        // leaves the index array and colour table as they are.
        std::memcpy(g.cube_sizes, device.cube_preset, sizeof g.cube_sizes);
        g.cube_start = device.cube_preset[3];
        g.cube_entries = 0;
    } else {
        const tt_segment *instance = display->driver_segment;
        const bool asks_for_cube = instance && (instance->contains & CONTAINS_SPECIAL_DRAWING);
        if (g.cube_request < 0 && !asks_for_cube) {
            g.cube_entries = 0;
            g.cube_sizes[0] = g.cube_sizes[1] = g.cube_sizes[2] = 0;
            display->color_cube_allocated = 0;
        } else {
            std::memcpy(g.cube_sizes, options.fixed_cube_sizes, sizeof g.cube_sizes);
            g.cube_entries = choose_cube_size(display, g.cube_sizes, g.cube_request);
            display->color_cube_allocated = -1;
        }

        // The cube takes the top of the allotment and the fixed colours keep the rest. With 256
        // colours from index 0 and a 125-entry cube, 131 stay fixed and the cube fills 131 to 255.
        int64_t fixed = static_cast<int64_t>(g.allotted_colors) - g.cube_entries;
        if (fixed < 0)
            fixed = 0;
        const int64_t start = static_cast<int64_t>(g.first_fixed_color) + fixed;
        g.cube_start = clamp_to_int32(start);

        // The colour-table plan is made over the table; both start anew.
        free_color_plan(display);
        free_color_arrays(display);
        // The index array covers the indices below the cube and has at least one element, so the
        // allocation is never empty.
        int64_t index_count = start > g.first_fixed_color ? start : g.first_fixed_color;
        if (index_count < 1)
            index_count = 1;
        // The table reaches every index the allotment hands out: the
        // device's usable range and the fixed colours and cube above the
        // first fixed colour.
        int64_t table_count = static_cast<int64_t>(g.allotted_colors) + device.first_color_index;
        // The loop below writes one entry per combination of levels, so the table must reach the
        // product of the sizes, whatever count was answered for the request.
        const int64_t cube_span = g.cube_entries > 0 ? static_cast<int64_t>(g.cube_sizes[0]) * g.cube_sizes[1] *
                                                           g.cube_sizes[2]
                                                     : 0;
        const int64_t reached = start + cube_span;
        if (reached > table_count)
            table_count = reached;
        if (table_count < 1)
            table_count = 1;
        display->color_index = static_cast<int32_t *>(pool_alloc_array(static_cast<size_t>(index_count), sizeof(int32_t)));
        std::memset(display->color_index, 0, sizeof(int32_t) * static_cast<size_t>(index_count));
        display->color_index_count = static_cast<int32_t>(index_count);
        display->color_table = static_cast<float *>(pool_alloc_array(static_cast<size_t>(table_count) * 3, sizeof(float)));
        display->color_table_count = static_cast<int32_t>(table_count);
        // Colours lie in 0 to 1, so -1 cannot be mistaken for one. The fill must come before the
        // cube entries are stored.
        for (int64_t i = 0; i < table_count * 3; ++i)
            display->color_table[i] = -1.0f;

        if (g.cube_entries > 0) {
            const bool gamma = options.gamma_correction != 0 && device.gamma_allowed != 0;
            const int32_t levels = device.intensity_levels;
            const int32_t *n = g.cube_sizes;
            // Spreads the levels evenly from 0 to 1, so level 2 of 5 is 0.5; a single level
            // answers 0 instead of dividing by zero.
            auto fraction = [](int32_t i, int32_t count) {
                return count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
            };
            // Gamma affects only what the driver is sent; the colour table keeps the plain
            // fraction. With 256 levels, 0.25 is sent as 63 without gamma and as 127 with it.
            auto intensity = [&](float f) {
                return static_cast<float>(level_intensity(gamma ? std::sqrt(f) : f, levels));
            };
            for (int32_t r = n[0] - 1; r >= 0; --r)
                for (int32_t gr = n[1] - 1; gr >= 0; --gr)
                    for (int32_t b = n[2] - 1; b >= 0; --b) {
                        // Blue varies fastest. In a 5-level cube starting at 131, red 1, green 2
                        // and blue 3 give (1 * 5 + 2) * 5 + 3 = 38, so index 169.
                        const int64_t index = start + (static_cast<int64_t>(r) * n[1] + gr) * n[2] + b;
                        const float fr = fraction(r, n[0]), fg = fraction(gr, n[1]), fb = fraction(b, n[2]);
                        if (display->own_actions.set_color_map_entry)
                            display->own_actions.set_color_map_entry(display, intensity(fr), intensity(fg),
                                                                     intensity(fb), static_cast<int32_t>(index));
                        float *entry = display->color_table + 3 * index;
                        entry[0] = fr;
                        entry[1] = fg;
                        entry[2] = fb;
                    }
        }
    }

    // The strides repeat the index order used above: sizes 5, 5, 5 give 25, 5, 1 and highest
    // levels of 4. Without a cube the sizes are 0 and the highest levels become -1.
    const int32_t *n = g.cube_sizes;
    g.cube_strides[0] = n[1] * n[2];
    g.cube_strides[1] = n[2];
    g.cube_strides[2] = 1;
    for (int c = 0; c < 3; ++c)
        g.cube_highest[c] = n[c] - 1;
}
