/*
 * opengl_formats.cpp - what the graphics card offers, the choice of a
 * pixel format (by attribute queries, by descriptors, or for a bitmap),
 * the palette of a colour-index format, and the release of a display's
 * context.
 *
 * The formats are platform/gl's: its attribute names stand for the
 * window-system attributes, its drawables for device contexts. The
 * attribute-query choice examines each format's attributes in priority
 * order and stops at the first that fails; a format's score is the number
 * examined plus a bonus for depth bits and samples, so that a format
 * failing late beats one failing early.
 */
#include "opengl/opengl_internal.h"

#include <GL/gl.h>

#include <cfenv>
#include <vector>

#include "database/driver_configs.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl.h"
#include "update/display.h"
#include "opengl/opengl_material_shaders.h"

namespace pgl = platform::gl;
using platform::Handle;
using platform::kNullHandle;

namespace {

/* Makes a throw-away context current with the floating-point exceptions
 * masked, reads the renderer and version strings, and puts back what was
 * current. False when no context could be made. */
bool read_renderer(std::string &renderer, std::string &version)
{
    // The throw-away context needs no more than OpenGL on a pbuffer, so the display's window and
    // its pixel format are not touched by the probe.
    pgl::FormatRequest request;
    request.flags = pgl::kFormatSupportOpenGL | pgl::kFormatDrawToPbuffer;
    request.double_buffer_dont_care = true;
    const int format = pgl::choose_format(request);
    // Each step runs only when the one before gave a handle, so testing the context alone covers a
    // missing format, pbuffer or context. On that path a pbuffer may exist without a context, and
    // it is destroyed before returning.
    const Handle pbuffer = format ? pgl::create_pbuffer(format, 1, 1) : kNullHandle;
    const Handle context = pbuffer ? pgl::create_context(pbuffer) : kNullHandle;
    if (!context) {
        if (pbuffer)
            pgl::destroy_drawable(pbuffer);
        return false;
    }
    // Taken before make_current replaces them, so that the caller's context and drawable can be
    // put back below.
    const Handle previous_context = pgl::current_context();
    const Handle previous_drawable = pgl::current_drawable();
    std::fenv_t saved;
    std::feholdexcept(&saved);  // saves the environment and masks every exception
    const bool current = pgl::make_current(pbuffer, context) == platform::Status::Ok;
    // Exceptions raised while the context was made current are dropped here: the flags are cleared
    // and the saved environment, with its own flags and masks, comes back without raising them
    // again.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&saved);
    if (current) {
        const auto *r = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        const auto *v = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        // glGetString may answer null, from which a std::string must not be built. An empty
        // renderer makes probe_opengl_support keep the configuration row it already has.
        renderer = r ? r : "";
        version = v ? v : "";
    }
    // The previous pair returns before the deletions below, so the throw-away context and its
    // pbuffer are no longer current when they are destroyed.
    if (previous_context)
        pgl::make_current(previous_drawable, previous_context);
    else
        pgl::make_current(kNullHandle, kNullHandle);
    pgl::delete_context(context);
    pgl::destroy_drawable(pbuffer);
    return current;
}

int32_t attribute(int format, pgl::FormatAttribute which)
{
    // The query's status is not looked at. The value starts at 0, so an attribute that the query
    // does not write reads as 0, which callers treat as absent.
    int32_t value = 0;
    pgl::get_format_attribute(format, which, value);
    return value;
}

// The setter choose_pixel_format_arb uses when its caller passes none.
bool set_on_window_dc(tt_opengl_data *gl, int format)
{
    return pgl::set_pixel_format(gl->window_dc, format) == platform::Status::Ok;
}

} // namespace

void opengl_record_format(tt_display *display, int format)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    gl->pixel_format = format;
    const int32_t swap = attribute(format, pgl::FormatAttribute::SwapMethod);
    // XBIT_LIES_ABOUT_SWAP overrides the reported method: with it the value is 1 whatever the
    // format says. Otherwise a swap method other than copy gives 2.
    display->device.double_buffering =
        swap == pgl::kSwapCopy || driver_config_bit(gl->config, XBIT_LIES_ABOUT_SWAP) ? 1 : 2;
    gl->double_buffered = attribute(format, pgl::FormatAttribute::DoubleBuffer) ? 1 : 0;
    gl->stereo = attribute(format, pgl::FormatAttribute::Stereo) ? 1 : 0;
    display->device.stereo = gl->stereo;
    gl->accumulation_bits = attribute(format, pgl::FormatAttribute::AccumBits);
    gl->depth_bits = attribute(format, pgl::FormatAttribute::DepthBits);
    gl->stencil_available = attribute(format, pgl::FormatAttribute::StencilBits) ? 1 : 0;
    gl->sample_count = attribute(format, pgl::FormatAttribute::Samples);
    // Derived from the sample count just read, so the flag and the count cannot disagree.
    gl->multisampling = gl->sample_count > 0 ? 1 : 0;
}

namespace {

// A stencil needs both the display's option and a configuration row without XBIT_BAD_STENCIL. A
// false answer makes choose_pixel_format_arb prefer formats that have no stencil bits.
bool wants_stencil(const tt_display *display, const tt_opengl_data *gl)
{
    return display->options.stencil != 0 && !driver_config_bit(gl->config, XBIT_BAD_STENCIL);
}

/* The component tables of 1-, 2- and 3-bit fields. */
constexpr uint8_t ONE_BIT[2] = {0, 255};
constexpr uint8_t TWO_BITS[4] = {0, 85, 170, 255};
// Steps of 255 / 7, rounded to the nearest: 2 gives 72.86, stored as 73, and 7 gives the full 255.
constexpr uint8_t THREE_BITS[8] = {0, 36, 73, 109, 146, 182, 219, 255};

/* The fixed entries of the 3-3-2 palette: index, red, green, blue. */
constexpr uint8_t FIXED_ENTRIES[12][4] = {
    {3, 128, 0, 0},       {24, 0, 128, 0},      {27, 128, 128, 0},    {64, 0, 0, 128},
    {67, 128, 0, 128},    {88, 0, 128, 128},    {173, 192, 192, 192}, {181, 192, 220, 192},
    {236, 166, 202, 240}, {247, 255, 251, 240}, {164, 160, 160, 164}, {91, 128, 128, 128},
};

} // namespace

bool probe_opengl_support(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return false;
    std::string renderer, version;
    if (pgl::initialize() != platform::Status::Ok || !read_renderer(renderer, version)) {
        disable_driver(display);
        return false;
    }
    if (!renderer.empty()) {
        // The record holds one row at a time, so the old one is freed before the pointer is
        // replaced. Without a renderer string the earlier row stays in force.
        free_driver_config(gl->config);
        gl->config = find_driver_config(renderer.c_str(), version.c_str());
    }
    const pgl::BindingCapabilities binding = pgl::capabilities();
    gl->caps.wgl_pixel_format = binding.format_query ? 1 : 0;
    gl->caps.wgl_multisample = binding.multisample ? 1 : 0;
    gl->caps.wgl_buffer_region = binding.buffer_region ? 1 : 0;
    // Read from the card's own row, before the block below may replace that row and with it the
    // XBIT_BAD_PBUFFER bit.
    gl->caps.pbuffer = binding.pbuffer && !driver_config_bit(gl->config, XBIT_BAD_PBUFFER) ? 1 : 0;
    if (driver_config_bit(gl->config, XBIT_FORCE_DEFAULT_SOFTWARE)) {
        free_driver_config(gl->config);
        gl->config = find_driver_config("GDI Generic", "");
    }
    // Tested after the possible replacement, so a card forced to software is judged by the row
    // that took its place.
    if (gl->config && (gl->config->flags & DRIVER_CONFIG_SOFTWARE)) {
        gl->binding_type = "WGL_Software";
        gl->caps.wgl_buffer_region = 0;
        gl->software_renderer = 1;
    } else {
        gl->binding_type = "WGL_Hardware";
        // A renderer drawing on the CPU keeps the projection reloads the
        // state code gives it.
        gl->software_renderer = binding.software ? 1 : 0;
    }
    return true;
}

int choose_pixel_format_arb(tt_display *display, opengl_set_format_fn set)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return 0;
    if (!set)
        set = set_on_window_dc;
    // Formats are numbered from 1 to count, which leaves 0 free to mean that none was chosen.
    const int count = pgl::format_count();
    if (count <= 0)
        return 0;
    using A = pgl::FormatAttribute;
    const bool pbuffer = gl->output_kind == OPENGL_IMAGE;
    const bool multisample = gl->caps.wgl_multisample != 0;
    const bool stencil = wants_stencil(display, gl);
    const bool software = (opengl_debug_word(display) & OPENGL_OPTION_SOFTWARE_FORMAT) != 0;
    // "anti-alias" asks for multisampling; a count given with it is the
    // sample count wanted (2 when none is given).
    const bool want_samples = display->options.anti_alias_on != 0;
    const int32_t requested_samples = display->options.anti_alias_value > 0 ? display->options.anti_alias_value : 2;
    // One element more than there are formats, so that a format number indexes it directly.
    std::vector<bool> refused(static_cast<size_t>(count) + 1, false);
    // Each round either returns or marks one more format as refused, so the loop ends after at
    // most count refusals, when no candidate is left and best stays 0.
    for (;;) {
        int best = 0;
        double best_score = -1.0;
        for (int format = 1; format <= count; ++format) {
            if (refused[static_cast<size_t>(format)])
                continue;
            int examined = 0;
            double bonus = 0.0;
            // Counts the attribute before its outcome is known, so the attribute that fails adds 1
            // to the score as well.
            auto pass = [&](bool ok) {
                ++examined;
                return ok;
            };
            // The lambda is called on the spot; a return inside it ends the examination of this
            // format and goes on to the score. A failed attribute lowers the rank of a format but
            // does not exclude it, so a poor format can still win when nothing better can be set.
            [&] {
                if (!pass(attribute(format, A::SupportOpenGL) != 0))
                    return;
                const int32_t acceleration = attribute(format, A::Acceleration);
                // For a software format, acceleration other than full passes, so a partly
                // accelerated format qualifies too.
                if (!pass(software ? acceleration != pgl::kAccelerationFull : acceleration == pgl::kAccelerationFull))
                    return;
                // Skipped and not counted for other output kinds. As the condition is the same for
                // each format, the scores remain comparable.
                if (pbuffer && !pass(attribute(format, A::DrawToPbuffer) != 0))
                    return;
                if (!pass(attribute(format, A::DoubleBuffer) != 0))
                    return;
                const int32_t depth = attribute(format, A::DepthBits);
                if (!pass(depth != 0))
                    return;
                // 24 depth bits add 0.75 and 32 add 1.0. A 24-bit format that fails at the alpha
                // bits, the fifth attribute without a pbuffer, scores 5.75; one that passes them
                // and fails at accumulation scores 6.75.
                bonus += depth / 32.0;
                if (!pass(attribute(format, A::AlphaBits) != 0))
                    return;
                if (!pass(attribute(format, A::AccumBits) != 0))
                    return;
                if (!pass(attribute(format, A::PixelType) == pgl::kPixelTypeRgba))
                    return;
                if (!pass(attribute(format, A::ColorBits) >= 24))
                    return;
                if (!pass((attribute(format, A::Stereo) != 0) == (display->options.stereo != 0)))
                    return;
                if (!pass((attribute(format, A::StencilBits) != 0) == stencil))
                    return;
                if (multisample) {
                    ++examined;  // samples never fail
                    const int32_t samples = attribute(format, A::Samples);
                    const double share = samples / 1024.0;
                    // The share is small, so it mostly separates formats that got equally far.
                    // With 4 samples asked for, a 4-sample format gains 4/1024 + 0.25, about
                    // 0.254, while an 8-sample one gains 8/1024, about 0.008, and one without
                    // samples gains nothing.
                    bonus += (want_samples && samples > 0) || (!want_samples && samples == 0) ? share : -share;
                    if (samples == requested_samples)
                        bonus += 0.25;
                }
                if (!pass(attribute(format, A::SwapMethod) == pgl::kSwapCopy))
                    return;
                pass(attribute(format, A::DrawToWindow) != 0);
            }();
            const double score = examined + bonus;
            // The strict comparison leaves a tie with the lower format number.
            if (score > best_score) {
                best_score = score;
                best = format;
            }
        }
        if (!best)
            return 0;
        // The record is filled in only once the drawable has accepted the format, so a refused
        // candidate leaves no trace in it.
        if (set(gl, best)) {
            opengl_record_format(display, best);
            return best;
        }
        refused[static_cast<size_t>(best)] = true;
    }
}

int choose_pixel_format_pfd(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return 0;
    const bool swap_only = driver_config_bit(gl->config, XBIT_DOUBLE_BUFFER_SWAP_ONLY);
    const bool stereo = display->options.stereo != 0;
    const bool hardware = !(opengl_debug_word(display) & OPENGL_OPTION_SOFTWARE_FORMAT) &&
                          !driver_config_bit(gl->config, XBIT_FORCE_DEFAULT_SOFTWARE);
    const int count = pgl::format_count();
    int best = 0, best_score = -1;
    pgl::FormatDescriptor winner;
    for (int format = 1; format <= count; ++format) {
        pgl::FormatDescriptor d;
        if (pgl::describe_format(format, d) != platform::Status::Ok) {
            // One descriptor that cannot be read ends the whole choice and disables the driver,
            // even when an earlier format already qualified.
            disable_driver(display);
            return 0;
        }
        // These are requirements, not preferences: a format lacking one of the flags, not RGBA, or
        // with fewer than 16 depth bits gets no score.
        const uint32_t needed = pgl::kFormatDrawToWindow | pgl::kFormatSupportOpenGL | pgl::kFormatDoubleBuffer;
        if ((d.flags & needed) != needed || d.pixel_type != pgl::kPixelTypeRgba || d.depth_bits <= 15)
            continue;
        // The weights are powers of two, so each property outweighs all the lesser ones together:
        // a format with just the wanted kind of acceleration scores 32 and beats one that has
        // everything below it, 1 + 2 + 4 + 8 + 16 = 31.
        int score = 0;
        score += d.stencil_bits ? 1 : 0;
        score += d.alpha_bits ? 2 : 0;
        score += !d.overlay_planes && !d.underlay_planes ? 4 : 0;
        score += d.main_plane ? 8 : 0;
        score += !swap_only && (d.flags & pgl::kFormatSwapCopy) ? 16 : 0;
        // Either generic flag makes the format count as software here, including the generic
        // accelerated kind.
        const bool is_hardware = !(d.flags & (pgl::kFormatGeneric | pgl::kFormatGenericAccelerated));
        // Compares with the kind wanted, so when software is asked for the 32 points go to the
        // software formats instead.
        score += is_hardware == hardware ? 32 : 0;
        score += stereo && (d.flags & pgl::kFormatStereo) ? 64 : 0;
        if (score > best_score) {
            best_score = score;
            best = format;
            winner = d;
        }
    }
    // No format met the requirements: format 1 is tried all the same, and its own descriptor is
    // read so that the fields below describe it.
    if (!best) {
        best = 1;
        pgl::describe_format(best, winner);
    }
    display->device.double_buffering = !swap_only && (winner.flags & pgl::kFormatSwapCopy) ? 1 : 2;
    gl->stereo = (winner.flags & pgl::kFormatStereo) ? 1 : 0;
    display->device.stereo = gl->stereo;
    if (pgl::set_pixel_format(gl->window_dc, best) != platform::Status::Ok)
        return choose_bitmap_pixel_format(display);
    gl->pixel_format = best;
    gl->double_buffered = (winner.flags & pgl::kFormatDoubleBuffer) ? 1 : 0;
    gl->depth_bits = winner.depth_bits;
    gl->stencil_available = winner.stencil_bits ? 1 : 0;
    return best;
}

int choose_bitmap_pixel_format(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return 0;
    pgl::FormatRequest request;
    request.flags = pgl::kFormatDrawToBitmap | pgl::kFormatSupportOpenGL;
    request.depth_bits = 24;
    request.stencil_bits = 1;
    int format = pgl::choose_format(request);
    // A format that was found but refused by the drawable leads to the same search as no format at
    // all.
    if (!format || pgl::set_pixel_format(gl->window_dc, format) != platform::Status::Ok) {
        format = 0;
        for (int f = 1; f <= pgl::format_count(); ++f) {
            pgl::FormatDescriptor d;
            if (pgl::describe_format(f, d) != platform::Status::Ok)
                continue;
            const uint32_t needed = pgl::kFormatDrawToBitmap | pgl::kFormatSupportOpenGL;
            // Setting the format is the last part of the condition, so it is tried only on formats
            // that qualify, and the first one accepted is already in force when the loop stops.
            if ((d.flags & needed) == needed && d.pixel_type == pgl::kPixelTypeRgba &&
                pgl::set_pixel_format(gl->window_dc, f) == platform::Status::Ok) {
                format = f;
                break;
            }
        }
    }
    if (!format)
        return 0;
    gl->pixel_format = format;
    // Bitmap drawing is recorded as single-buffered without asking the format.
    gl->double_buffered = 0;
    gl->depth_bits = attribute(format, pgl::FormatAttribute::DepthBits);
    gl->stencil_available = attribute(format, pgl::FormatAttribute::StencilBits) ? 1 : 0;
    return format;
}

uint8_t palette_component(uint32_t index, int32_t shift, int32_t bits)
{
    // Shifting a 32-bit value by 32 or more, or by a negative count, is undefined in C++, so such
    // a shift yields 0 instead.
    if (shift < 0 || shift > 31)
        return 0;
    // In the 3-3-2 layout index 173 is binary 10101101: red is 101 and gives 182, green is 101 and
    // gives 182, blue is 10 and gives 170.
    const uint32_t value = index >> shift;
    switch (bits) {
    case 1: return ONE_BIT[value & 0x1];
    case 2: return TWO_BITS[value & 0x3];
    case 3: return THREE_BITS[value & 0x7];
    default: return 0;
    }
}

bool create_opengl_palette(tt_opengl_data *gl, int format, uint8_t (*entries)[3])
{
    // Formats without a palette, and colour depths outside 1 to 8 bits, are turned away before
    // anything is written. The palette therefore has at most 256 entries, and a caller's array
    // needs room for 2 to the power of the colour bits.
    pgl::FormatDescriptor d;
    if (!gl || pgl::describe_format(format, d) != platform::Status::Ok || !(d.flags & pgl::kFormatNeedPalette) ||
        d.color_bits <= 0 || d.color_bits > 8)
        return false;
    const size_t count = size_t(1) << d.color_bits;
    std::vector<platform::gdi::PaletteEntry> palette(count);
    for (size_t i = 0; i < count; ++i) {
        palette[i].red = palette_component(static_cast<uint32_t>(i), d.red_shift, d.red_bits);
        palette[i].green = palette_component(static_cast<uint32_t>(i), d.green_shift, d.green_bits);
        palette[i].blue = palette_component(static_cast<uint32_t>(i), d.blue_shift, d.blue_bits);
    }
    // The fixed indices reach 247 and belong to this exact layout, so the full check also keeps
    // them inside the 256 entries. Index 173 changes here from the computed 182, 182, 170 to 192,
    // 192, 192.
    if (d.color_bits == 8 && d.red_bits == 3 && d.red_shift == 0 && d.green_bits == 3 && d.green_shift == 3 &&
        d.blue_bits == 2 && d.blue_shift == 6) {
        for (const auto &fixed : FIXED_ENTRIES) {
            platform::gdi::PaletteEntry &e = palette[fixed[0]];
            e.red = fixed[1], e.green = fixed[2], e.blue = fixed[3];
        }
    }
    // The caller's copy is taken after the fixed entries are in, and does not depend on a device
    // context being present.
    if (entries)
        for (size_t i = 0; i < count; ++i) {
            entries[i][0] = palette[i].red;
            entries[i][1] = palette[i].green;
            entries[i][2] = palette[i].blue;
        }
    if (gl->gdi_dc) {
        gl->palette = platform::gdi::create_palette(platform::gdi::kPaletteVersion, palette.data(), count);
        if (gl->palette) {
            // The palette that was selected before is kept, so release_opengl_context can select
            // it again before deleting this one.
            gl->previous_palette = platform::gdi::select_palette(gl->gdi_dc, gl->palette, false);
            platform::gdi::realize_palette(gl->gdi_dc);
        }
    }
    return true;
}

void release_opengl_context(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    // Nothing may be current while the drawables and the context are taken apart below.
    pgl::make_current(kNullHandle, kNullHandle);
    // The palette leaves its DC before that DC goes.
    if (gl->palette) {
        if (gl->gdi_dc)
            platform::gdi::select_palette(gl->gdi_dc, gl->previous_palette, false);
        platform::gdi::delete_object(gl->palette);
        // Both handles are cleared, so a second call does not delete the palette again.
        gl->palette = gl->previous_palette = kNullHandle;
    }
    if (gl->bitmap_rendering)
        close_bitmap_surface(gl);
    if (gl->gdi_dc && gl->window)
        platform::gdi::release_dc(gl->window, gl->gdi_dc);
    gl->gdi_dc = kNullHandle;
    if (gl->context) {
        // The shader side is told while the handle still names a live context, before it is
        // deleted.
        shader_context_released(gl->context);
        pgl::delete_context(gl->context);
    }
    // An image's pbuffer is the driver's own; a window's drawable is only
    // forgotten (the window lives on).
    if (gl->drawing_dc)
        pgl::destroy_drawable(gl->drawing_dc);
    gl->context = kNullHandle;
    // With the handles cleared, a repeated call finds nothing left to release, and window_dc no
    // longer names a drawable that may be gone.
    gl->window_dc = gl->drawing_dc = gl->offscreen_dc = kNullHandle;
}

bool opengl_software_row(const tt_opengl_data *gl)
{
    // Looks at the configuration row alone. The record's software_renderer flag can also be set
    // under a hardware row, when the binding itself reports software, so the two are not
    // interchangeable.
    return gl && gl->config && (gl->config->flags & DRIVER_CONFIG_SOFTWARE);
}
