/*
 * display_driver_options.cpp - copying a driver options record into a
 * display's options in force and choosing its quick-move method (see
 * display_driver_options.h).
 */
#include "update/display_driver_options.h"

#include <cstring>

#include "database/options.h"
#include "runtime/memory_pool.h"
#include "update/display.h"

namespace {

/* The switch fields of the options, by switch. The subscreen creating,
 * spotlight interpolation and isolated switches live in the switch word
 * alone. */
int32_t *switch_field(tt_display_options *d, uint32_t bit)
{
    switch (bit) {
    case DRIVER_SWITCH_BACKING_STORE: return &d->backing_store;
    case DRIVER_SWITCH_BORDER: return &d->border;
    case DRIVER_SWITCH_CONTROL_AREA: return &d->control_area;
    case DRIVER_SWITCH_DOUBLE_BUFFERING: return &d->double_buffering;
    case DRIVER_SWITCH_FORCE_BLACK_AND_WHITE: return &d->force_black_and_white;
    case DRIVER_SWITCH_GAMMA_CORRECTION: return &d->gamma_correction;
    case DRIVER_SWITCH_SUBSCREEN_MOVING: return &d->subscreen_moving;
    case DRIVER_SWITCH_SUBSCREEN_RESIZING: return &d->subscreen_resizing;
    case DRIVER_SWITCH_SUBSCREEN_STRETCHING: return &d->subscreen_stretching;
    case DRIVER_SWITCH_SPECIAL_EVENTS: return &d->special_events;
    case DRIVER_SWITCH_STEREO: return &d->stereo;
    case DRIVER_SWITCH_STENCIL: return &d->stencil;
    case DRIVER_SWITCH_ABSOLUTE_LINE_WEIGHT: return &d->absolute_line_weight;
    case DRIVER_SWITCH_FORCE_GREYSCALE: return &d->force_gray_scale;
    case DRIVER_SWITCH_DISPLAY_STATISTICS: return &d->display_stats;
    // Null tells the caller that no separate field mirrors the switch. The caller has already
    // merged the bit into the switch word, so it just skips the store.
    default: return nullptr;
    }
}

// Each name in the switch list expands to one more "| name" after the leading 0, so the mask grows
// with the list. A record bit outside it still reaches the switch word but is never looked up as a
// field.
constexpr uint32_t every_switch = 0
#define TT_DRIVER_SWITCH_OR(name, value) | name
    TT_DRIVER_SWITCH_BITS(TT_DRIVER_SWITCH_OR)
#undef TT_DRIVER_SWITCH_OR
    ;

// Built the same way from the option list. A listed option that has no case in apply_option ends
// in its default branch and changes no field there.
constexpr uint32_t every_option = 0
#define TT_DRIVER_OPTION_OR(name, value) | name
    TT_DRIVER_OPTION_BITS(TT_DRIVER_OPTION_OR)
#undef TT_DRIVER_OPTION_OR
    ;

/* Replaces a display text (pointer and length) with a pool copy of
 * `source`, or with none. */
void replace_text(char **text, int32_t *length, const tt_counted_text *source)
{
    // The old text goes back to the pool before the copy is made, so the source must not be the
    // display's own text. The length is passed along with the pointer because the pair describes
    // the allocation.
    tt_counted_text old{*text, *length};
    free_counted_text(&old);
    // A null or empty source leaves this pair as it is, so the display ends with a null pointer
    // and length 0 rather than a pointer to freed text.
    tt_counted_text copy{nullptr, 0};
    if (source && source->length > 0)
        copy = make_counted_text(source->text, source->length);
    *text = copy.text;
    *length = copy.length;
}

/* One valued option the record names: its value when on, its unset value
 * when off. */
void apply_option(tt_display *display, const tt_driver_options *r, uint32_t bit, bool on)
{
    tt_display_options *d = &display->options;
    switch (bit) {
    case DRIVER_OPTION_DEBUG:
        // The old list is freed whether the option is on or off, because the copy below would
        // otherwise overwrite the only pointer to it.
        free_word_list(&d->debug_words, &d->debug_count);
        d->first_debug_word = 0;
        if (on) {
            d->debug_words = copy_word_list(r->debug_words, r->debug_count);
            // The count follows the copy, not the record: when no list comes back the count stays
            // 0, so a reader never walks a null list.
            d->debug_count = d->debug_words ? r->debug_count : 0;
            d->first_debug_word = r->first_debug_word;
        }
        break;
    case DRIVER_OPTION_DISABLE_INPUT:
        d->disable_input = on ? -1 : 0;
        // The conditional applies to the whole "on and equal" test, so this is 1 only for an
        // option that is on and asks for all input to be disabled. Any other value sets just the
        // flag above.
        d->disable_input_all = on && r->disable_input == DISABLE_INPUT_ALL ? 1 : 0;
        break;
    case DRIVER_OPTION_FIRST_COLOR:
        d->first_color = on ? r->first_color : display->device.first_color_index;
        break;
    case DRIVER_OPTION_FIXED_COLORS:
        // The cube fields are cleared first so that a plain count never keeps the sizes of an
        // earlier cube. The count then has three forms: -1 for off, the first number alone, or the
        // product of three. For example 64, 0, 0 gives count 64 with a zero product, while 6, 6, 5
        // keeps the three sizes and gives product and count 180.
        d->fixed_cube_sizes[0] = d->fixed_cube_sizes[1] = d->fixed_cube_sizes[2] = 0;
        d->fixed_cube_product = 0;
        if (!on) {
            d->fixed_color_count = -1;
        } else if (r->fixed_colors[1] == 0 && r->fixed_colors[2] == 0) {
            d->fixed_color_count = r->fixed_colors[0];
        } else {
            std::memcpy(d->fixed_cube_sizes, r->fixed_colors, sizeof d->fixed_cube_sizes);
            d->fixed_cube_product = r->fixed_colors[0] * r->fixed_colors[1] * r->fixed_colors[2];
            d->fixed_color_count = d->fixed_cube_product;
        }
        break;
    case DRIVER_OPTION_LANDSCAPE_ORIENTATION:
        d->landscape_orientation = on ? r->landscape_orientation : 0;
        break;
    case DRIVER_OPTION_LIGHT_SCALING:
        d->light_scaling = on ? r->light_scaling : -1.0f;
        break;
    case DRIVER_OPTION_COLOR_CONSOLIDATION:
        d->color_consolidation = on ? r->color_consolidation : 0.0f;
        break;
    case DRIVER_OPTION_LOCATER_TRANSFORM:
        if (on) {
            std::memcpy(d->locater_transform, r->locater_transform, sizeof d->locater_transform);
        } else {
            // Unset is the identity and not zeros: the first four numbers leave x and y as they
            // are and the last two add no offset. All zeros would send every location to one
            // point.
            static const float identity[6] = {1, 0, 0, 1, 0, 0};
            std::memcpy(d->locater_transform, identity, sizeof identity);
        }
        break;
    case DRIVER_OPTION_NUMBER_OF_COLORS:
        d->number_of_colors = on ? r->number_of_colors : display->device.color_count;
        break;
    case DRIVER_OPTION_PEN_SPEED:
        d->pen_speed = on ? r->pen_speed : 1.0f;
        break;
    case DRIVER_OPTION_PHYSICAL_SIZE:
        d->physical_size[0] = on ? r->physical_size[0] : -1.0f;
        d->physical_size[1] = on ? r->physical_size[1] : -1.0f;
        break;
    case DRIVER_OPTION_SELECTION_PROXIMITY:
        d->selection_proximity = on ? r->selection_proximity : SELECTION_PROXIMITY_UNSET;
        break;
    case DRIVER_OPTION_SUBSCREEN:
        if (on) {
            std::memcpy(d->subscreen, r->subscreen, sizeof d->subscreen);
        } else {
            // Unset is the full range from -1 to 1 in both directions; elements 0 and 2 are the
            // low ends, 1 and 3 the high ends.
            d->subscreen[0] = d->subscreen[2] = -1.0f;
            d->subscreen[1] = d->subscreen[3] = 1.0f;
        }
        d->subscreen_given = r->subscreen_given;
        break;
    case DRIVER_OPTION_TITLE:
        replace_text(&d->title, &d->title_length, on ? &r->title : nullptr);
        break;
    case DRIVER_OPTION_UPDATE_INTERRUPTS:
        d->update_interrupts = on ? r->update_interrupts : 0;
        break;
    case DRIVER_OPTION_USE_COLORMAP_ID:
        d->use_colormap_id = on ? r->use_colormap_id : 0;
        break;
    case DRIVER_OPTION_USE_WINDOW_ID:
        d->use_window_id = on ? r->use_window_id : 0;
        break;
    case DRIVER_OPTION_USE_WINDOW_ID_2:
        d->use_window_id2 = on ? r->use_window_id_2 : 0;
        break;
    case DRIVER_OPTION_WRITE_MASK:
        d->write_mask = on ? r->write_mask : -1;
        break;
    case DRIVER_OPTION_OUTPUT_FORMAT:
        replace_text(&d->output_format, &d->output_format_length, on ? &r->output_format : nullptr);
        break;
    case DRIVER_OPTION_HARDCOPY_RESOLUTION:
        d->hardcopy_resolution = on ? r->hardcopy_resolution : HARDCOPY_RESOLUTION_DEFAULT;
        break;
    case DRIVER_OPTION_TEXT_PREFERENCE:
        // "default", and a preference switched off, take the device's own.
        d->text_preference = on && r->text_preference != TEXT_PREFERENCE_DEFAULT ? r->text_preference
                                                                                 : d->default_text_preference;
        break;
    case DRIVER_OPTION_USE_CLIP_OVERRIDE:
        d->use_clip_override = on ? r->use_clip_override : 0;
        break;
    case DRIVER_OPTION_SHADOW_PREFERENCE:
        d->shadow_preference = r->shadow_preference;
        break;
    case DRIVER_OPTION_FALLBACK_FONT:
        // The previous list is released before the pointer is replaced, and null stands for no
        // fallback fonts.
        free_font_name_list(d->fallback_fonts);
        d->fallback_fonts = on ? copy_font_name_list(r->fallback_fonts) : nullptr;
        break;
    case DRIVER_OPTION_ANTI_ALIAS:
        // Switching it off keeps the sample count for the next time.
        d->anti_alias_on = on ? -1 : 0;
        if (on)
            d->anti_alias_value = r->anti_alias;
        break;
    default:
        // The quick-move preferences are read by the method choice below.
        break;
    }
}

/* Whether a supported method meets a preference: the default (and the
 * list's end) takes any, overlay takes either overlay form, the others
 * only themselves. */
bool method_meets(int32_t preference, int32_t method)
{
    if (preference == QUICK_MOVE_PREFER_DEFAULT)
        return true;
    if (preference == QUICK_MOVE_PREFER_OVERLAY)
        return method == QUICK_MOVE_OVERLAY || method == QUICK_MOVE_OVERLAY_B;
    // This comparison needs the preference and method constants to use the same numbers for the
    // same method.
    return method == preference;
}

int32_t choose_quick_move_method(const tt_device_info &device, const tt_driver_options *r)
{
    constexpr int methods = static_cast<int>(sizeof device.quick_move_methods / sizeof device.quick_move_methods[0]);
    // The device's list ends at the first none entry, so a none in front means no method at all
    // and the preferences are not read.
    if (device.quick_move_methods[0] == QUICK_MOVE_NONE)
        return QUICK_MOVE_NONE;
    // The preference list's terminating 0 is tried too, so that a list of
    // unsupported preferences still falls back to the first method.
    for (int p = 0; p <= QUICK_MOVE_PREFERENCES; ++p) {
        // The preferences are the outer loop, so the record's order wins over the device's. With
        // preferences overlay, 0 and device methods A, overlay B, the first round picks overlay B
        // although A is listed first. If the device has only A, overlay finds nothing and the 0
        // round picks A. The index runs up to and including QUICK_MOVE_PREFERENCES, so the array
        // must hold one more element than that.
        const int32_t preference = r->quick_moves_preferences[p];
        for (int m = 0; m < methods && device.quick_move_methods[m] != QUICK_MOVE_NONE; ++m)
            if (method_meets(preference, device.quick_move_methods[m]))
                return device.quick_move_methods[m];
        if (preference == QUICK_MOVE_PREFER_DEFAULT)
            break;
    }
    // Reached only when the device has methods but no preference matched and none of the elements
    // read was the default.
    return QUICK_MOVE_UNDECIDED;
}

} // namespace

void apply_driver_options_to_display(tt_display *display, const tt_driver_options *r)
{
    // The flag is raised by the callers around a fold from the root down, so a record met outside
    // such a fold leaves the display untouched.
    if (!display || !r || !display->ancestor_folding)
        return;
    tt_display_options *d = &display->options;
    // The mask says which bits the record names and the value says how they are set; unnamed bits
    // keep their state. With switches 0110, mask 0011 and value 0001, the kept part is 0100 and
    // the result 0101. Because each record merges this way, one applied later overrides an earlier
    // one only where it names the same bits.
    d->switches = (d->switches & ~r->second_mask) | (r->second_value & r->second_mask);
    d->valued_on = (d->valued_on & ~r->first_mask) | (r->first_value & r->first_mask);

    // Shifting the top bit out of the unsigned word gives 0, which ends the loop after 32 rounds.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (!(r->second_mask & bit & every_switch))
            continue;
        // On is stored as -1, not 1, so code reading these fields should test for nonzero.
        if (int32_t *field = switch_field(d, bit))
            *field = (r->second_value & bit) ? -1 : 0;
    }
    for (uint32_t bit = 1; bit != 0; bit <<= 1)
        if (r->first_mask & bit & every_option)
            apply_option(display, r, bit, (r->first_value & bit) != 0);

    d->quick_move_method = QUICK_MOVE_UNDECIDED;
    // The choice runs for every record applied, whether or not its mask names a quick-move option,
    // so the last record of a fold decides the method.
    d->quick_move_method = choose_quick_move_method(display->device, r);
}
