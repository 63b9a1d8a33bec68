/*
 * driver_font.h - the record a driver answers load_driver_font with: one
 * font of the GDI font layer (gdi_fonts.h) made ready for a display.
 *
 * The GDI driver and the OpenGL driver both draw and measure their driver
 * fonts through the GDI font layer, so both hand the core this record. It
 * comes from the world's small-block pool (pool_alloc of its size) and
 * goes back through the driver's free_driver_font, which also frees the
 * GDI font record it holds.
 */
#pragma once

#include <cstdint>

#include "text/gdi_fonts.h"

/* Bytes of the name buffer choose_driver_font_name writes into (the name
 * and its terminator); a name that would not fit is left as it is. */
constexpr int32_t DRIVER_FONT_NAME_SIZE = 256;

/* The name the GDI font layer gives all fonts it cannot find. */
constexpr const char *DRIVER_FALLBACK_FONT = "Arial-GDI-VECTOR";

struct tt_driver_font {
    char face_name[GDI_FACE_NAME_LIMIT + 1];  // face of the font definition ("Arial")
    int32_t max_char_width;                   // widest character in pixels (tmMaxCharWidth)
    int32_t definition_flags;                 // GDI_FLAGS_ word of the definition's entry
    tt_gdi_display_font *gdi_font;            // made by find_gdi_font, or null
};
