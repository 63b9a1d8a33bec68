/*
 * driver_glyphs.cpp - GDI-rendered characters of driver fonts as glyph-cache
 * entries.
 */
#include "common/driver_glyphs.h"

#include <cstring>

#include "runtime/memory_pool.h"
#include "text/driver_font.h"
#include "text/gdi_fonts.h"
#include "text/glyph_cache.h"
#include "update/net_rendition.h"

int32_t render_driver_glyph_with_gdi(tt_net_rendition *rendition, int32_t character, tt_driver_font *font,
                                     int32_t size, tt_glyph_bitmap *glyph)
{
    if (!rendition || !font || !glyph || !font->gdi_font || font->gdi_font->font == platform::kNullHandle ||
        character < 0)
        return 0;
    const tt_text_rendition *text = rendition->text;
    tt_gdi_character c{};
    c.code = static_cast<uint32_t>(character);
    c.angle = text ? text->rotation : 0.0f;
    c.stretch = text && text->width_scale != 0.0f ? text->width_scale : 1.0f;
    c.slant = text ? text->slant : 0.0f;
    c.smooth = rendition->options && (rendition->options->anti_alias & 0x2);
    tt_gdi_glyph *rendered = render_gdi_glyph(c, font->gdi_font, size);
    if (!rendered)
        return 0;
    const size_t bytes = static_cast<size_t>(rendered->row_bytes) * static_cast<size_t>(rendered->height);
    if (bytes > 0 && rendered->bits) {
        glyph->bitmap = static_cast<uint8_t *>(pool_alloc(bytes));
        std::memcpy(glyph->bitmap, rendered->bits, bytes);
    }
    glyph->width = rendered->width;
    glyph->height = rendered->height;
    glyph->bytes_per_row = rendered->row_bytes;
    glyph->format = rendered->bits_per_pixel == 1 ? GLYPH_FORMAT_BITS : GLYPH_FORMAT_COVERAGE;
    glyph->advance_x = rendered->advance;
    glyph->advance_y = 0;
    // The GDI layer gives the origin's column from the box's left edge and
    // the baseline's row from its top, which is what the cache keeps: the
    // bottom row then lies (height - 1) - origin_y rows below the baseline.
    glyph->origin_x = rendered->origin_x;
    glyph->metrics[0] = rendered->height - 1;
    glyph->metrics[1] = rendered->origin_y;
    free_gdi_glyph(rendered);
    return -1;
}
