/*
 * drawn_text.h - the record a string travels in to the draw_font_text
 * action: a font already prepared for the display, the device position of
 * the string's reference point and its characters.
 *
 * The record belongs to the caller and lives only for the call; an action
 * that keeps anything copies it.
 */
#pragma once

#include <cstdint>

#include "update/driver_actions.h"

struct tt_display_font;

struct tt_drawn_text {
    tt_display_font *font;            // prepared for the display of the rendition
    tt_dc_point position;             // device coordinates of the reference point (left end of the baseline)
    int32_t count;                    // characters
    const char16_t *characters;       // `count` codes in the font's encoding
    const void *per_character;        // per-character attribute records, or null when none
};
