/*
 * glyph_cache.cpp - the world's glyph caches (see glyph_cache.h).
 *
 * The list is short (a cache per font, size and style in use) and the
 * cache drawn from last is found first, so a walk from the head is all
 * the indexing it needs.
 */
#include "text/glyph_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/textures.h"
#include "update/draw_flags.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/outline_fonts.h"
#include "text/outline_text.h"
#include "update/cache_release.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"

namespace {

// Keeps rendered characters for reuse and draws strings from them. A drawing call picks the cache
// that matches its font and style, looks each character up, renders the missing ones through the
// font's outline routine or the display driver, and hands the bitmaps to the driver. Text without
// a usable renderer goes to a stroked font instead. The caches hang off the world in one list that
// lookups reorder, and a glyph owns its bitmap and run form but shares its source and texture by
// count. A cache has to be unlinked from the list before it is freed.
void release_source(tt_glyph_source *source)
{
    if (!source)
        return;
    bool last = false;
    {
        tt_world_section section(&tt_world::reference_section);
        last = --source->reference_count == 0;
    }
    // The callback runs after the section has closed, so it is not called with the reference lock
    // held. Only the caller that took the count to zero gets here with last set.
    if (last && source->free)
        source->free(source);
}

void free_glyph_list(tt_cached_glyph *glyph)
{
    while (glyph) {
        // The link is read first because the entry's memory is gone after the next call.
        tt_cached_glyph *next = glyph->next;
        free_glyph_cache_entry(glyph);
        glyph = next;
    }
}

// Releases the glyphs and then the record itself. It does not touch the world's list, so the
// caller must have unlinked the cache already.
void free_cache(tt_glyph_cache *cache)
{
    clear_glyph_cache(cache);
    pool_free(sizeof(tt_glyph_cache), cache);
}

/* The draw side's release slot takes the entry untyped: deferred items
 * hold copies of glyph-cache entries without knowing the record. */
void free_glyph_cache_entry_slot(void *entry) { free_glyph_cache_entry(static_cast<tt_cached_glyph *>(entry)); }

// The constructor of this one static object fills the hooks during static initialisation, so no
// startup code has to call init_glyph_cache_hooks.
struct tt_glyph_cache_hooks_registration {
    tt_glyph_cache_hooks_registration() { init_glyph_cache_hooks(); }
} glyph_cache_hooks_registration;

} // namespace

void init_glyph_cache_hooks()
{
    core_hooks.startup.purge_glyph_cache = free_all_glyph_caches;
    // The setter takes a whole table, so the current one is copied, one slot is changed and the
    // table is written back. Starting from an empty table would wipe the slots other code has
    // filled.
    tt_draw_release_hooks hooks = *draw_release_hooks();
    hooks.free_glyph_cache_entry = free_glyph_cache_entry_slot;
    set_draw_release_hooks(&hooks);
    core_hooks.update_draw.copy_glyph_entry = copy_glyph_cache_entry;
}

tt_glyph_cache *find_glyph_cache(tt_display_font *font, int32_t size, int32_t emboldening, float slant,
                                 float rotation, float width_scale, int32_t anti_alias)
{
    tt_world *world = _TOLVAR;
    // Points at the pointer that leads to the current cache, either the list head or the previous
    // cache's next field. Unlinking is then one assignment, with no special case for the first
    // entry.
    tt_glyph_cache **link = &world->glyph_caches;
    tt_glyph_cache **tail_link = nullptr;  // the link holding the least recently used cache
    int32_t caches = 0;
    for (tt_glyph_cache *cache = *link; cache; link = &cache->next, cache = cache->next) {
        ++caches;
        tail_link = link;
        // All seven fields must agree. The font is compared by address, which is why its caches
        // have to go when the font record does.
        if (cache->font != font || cache->size != size || cache->emboldening != emboldening ||
            cache->slant != slant || cache->rotation != rotation || cache->width_scale != width_scale ||
            cache->anti_alias != anti_alias)
            continue;
        // A hit further down is moved to the front, which keeps the list in order of use and makes
        // its tail the one to evict. A hit at the head is already in place.
        if (link != &world->glyph_caches) {
            *link = cache->next;
            cache->next = world->glyph_caches;
            world->glyph_caches = cache;
        }
        return cache;
    }
    // Reached only after a full walk, so the count is exact and tail_link leads to the last cache.
    // With 64 caches the tail is freed, 63 remain and the new one makes 64 again. The last test
    // keeps the head from being evicted.
    if (caches >= GLYPH_CACHE_LIMIT && tail_link && tail_link != &world->glyph_caches) {
        tt_glyph_cache *oldest = *tail_link;
        *tail_link = nullptr;
        free_cache(oldest);
    }
    // Zeroed memory gives 256 empty chains, so only the key and the link need filling in.
    auto *cache = static_cast<tt_glyph_cache *>(pool_alloc_zeroed(sizeof(tt_glyph_cache)));
    cache->font = font;
    cache->size = size;
    cache->emboldening = emboldening;
    cache->slant = slant;
    cache->rotation = rotation;
    cache->width_scale = width_scale;
    cache->anti_alias = anti_alias;
    cache->next = world->glyph_caches;
    world->glyph_caches = cache;
    return cache;
}

tt_cached_glyph *lookup_glyph(int32_t code, const tt_glyph_cache *cache)
{
    // Codes are stored in 16 bits, so the wanted code is narrowed the same way before comparing.
    // The low byte picks the chain: 0x0041 and 0x0141 share chain 0x41 and are told apart by the
    // full comparison.
    const auto wanted = static_cast<uint16_t>(code);
    for (tt_cached_glyph *glyph = cache->chains[code & (GLYPH_CACHE_CHAINS - 1)]; glyph; glyph = glyph->next)
        if (glyph->code == wanted)
            return glyph;
    return nullptr;
}

void add_glyph(tt_glyph_cache *cache, tt_cached_glyph *glyph)
{
    // Uses the same mask as lookup_glyph, and the two must stay in step. Nothing checks for a
    // duplicate code: a second entry would hide the first until the cache is cleared, so look the
    // code up before adding.
    tt_cached_glyph **chain = &cache->chains[glyph->code & (GLYPH_CACHE_CHAINS - 1)];
    glyph->next = *chain;
    *chain = glyph;
}

void free_glyph_cache_entry(tt_cached_glyph *glyph)
{
    if (!glyph)
        return;
    // The pool is told the size on release, and it is worked out from the glyph's own fields.
    // Neither bytes_per_row nor height may change while the glyph holds a bitmap.
    if (glyph->bitmap)
        pool_free(static_cast<size_t>(glyph->bytes_per_row) * static_cast<size_t>(glyph->height), glyph->bitmap);
    // In the same way run_length must be the allocated size of the run form, not merely the part
    // in use.
    if (glyph->runs)
        pool_free(static_cast<size_t>(glyph->run_length), glyph->runs);
    release_source(glyph->source);
    // Drops one reference only; a copy of this glyph may still hold the texture.
    if (glyph->texture)
        release_reference(&glyph->texture->header);
    pool_free(sizeof(tt_cached_glyph), glyph);
}

void clear_glyph_cache(tt_glyph_cache *cache)
{
    // With no font in its key the emptied cache cannot match a lookup for a real font, even if it
    // is still in the list.
    cache->font = nullptr;
    // The loop variable is a reference to the array slot, so setting it to null resets the chain
    // itself and leaves no pointer to freed glyphs.
    for (tt_cached_glyph *&chain : cache->chains) {
        free_glyph_list(chain);
        chain = nullptr;
    }
}

void free_all_glyph_caches()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    while (tt_glyph_cache *cache = world->glyph_caches) {
        // The head is moved on before the cache is freed, so the list never leads to released
        // memory.
        world->glyph_caches = cache->next;
        free_cache(cache);
    }
}

void purge_font_glyphs(const tt_display_font *font)
{
    // Removes every cache of the font, whatever its size or style. Since the key holds the font's
    // address, a cache left behind could later match a different font record placed at the same
    // address.
    tt_world *world = _TOLVAR;
    if (!world || !font)
        return;
    tt_glyph_cache **link = &world->glyph_caches;
    while (tt_glyph_cache *cache = *link) {
        if (cache->font == font) {
            *link = cache->next;
            free_cache(cache);
        } else {
            // The link advances only past a cache that is kept. After a removal it already leads
            // to the next one, so neighbours of the same font are both caught.
            link = &cache->next;
        }
    }
}

/* ---- copies and run forms ---- */

tt_cached_glyph *copy_glyph_cache_entry(const tt_cached_glyph *glyph)
{
    auto *copy = static_cast<tt_cached_glyph *>(pool_alloc_zeroed(sizeof(tt_cached_glyph)));
    // The caller gets an entry even without a glyph to copy, so the result can be released in the
    // usual way.
    if (!glyph)
        return copy;
    *copy = *glyph;
    // The structure assignment also copied the pointers. They are cleared before the copy gets its
    // own buffers, otherwise both entries would release the same memory.
    copy->next = nullptr;
    copy->bitmap = nullptr;
    copy->runs = nullptr;
    const size_t bytes = static_cast<size_t>(glyph->bytes_per_row) * static_cast<size_t>(glyph->height);
    if (glyph->bitmap && bytes > 0) {
        copy->bitmap = static_cast<uint8_t *>(pool_alloc(bytes));
        std::memcpy(copy->bitmap, glyph->bitmap, bytes);
    }
    if (glyph->runs && glyph->run_length > 0) {
        copy->runs = static_cast<uint8_t *>(pool_alloc(static_cast<size_t>(glyph->run_length)));
        std::memcpy(copy->runs, glyph->runs, static_cast<size_t>(glyph->run_length));
    } else {
        // Keeps the length in step with the null run pointer, for instance when the original has a
        // length but no run form.
        copy->run_length = 0;
    }
    // The copied source pointer is shared, so it is counted here, in the same section
    // release_source uses to count down. Each copy therefore needs its own free_glyph_cache_entry.
    if (copy->source) {
        tt_world_section section(&tt_world::reference_section);
        ++copy->source->reference_count;
    }
    if (copy->texture)
        add_reference(&copy->texture->header);
    return copy;
}

namespace {

// Sizes must stay below this value, so columns and rows run from 0 to 254 at most and fit the
// single bytes of the run form.
constexpr int32_t RUN_FORM_SIZE_LIMIT = 256;
// The largest count one byte can hold.
constexpr int32_t RUN_PIECE_MOST = 255;

bool bit_set(const tt_cached_glyph *glyph, int32_t x, int32_t y)
{
    // The leftmost pixel is the top bit of a byte. Column 10 is in byte 1 of its row, under the
    // mask 0x80 >> 2 = 0x20.
    const uint8_t byte = glyph->bitmap[static_cast<size_t>(y) * static_cast<size_t>(glyph->bytes_per_row) +
                                       static_cast<size_t>(x / 8)];
    return (byte & (0x80 >> (x % 8))) != 0;
}

// Scans each row from left to right and writes only the set stretches. Pixels 3 to 7 set in row 2
// give the triple 3, 2, 5, and a row with nothing set writes nothing.
void encode_bit_runs(const tt_cached_glyph *glyph, std::vector<uint8_t> *out)
{
    out->push_back(GLYPH_RUNS_BITS);
    for (int32_t y = 0; y < glyph->height; ++y) {
        int32_t x = 0;
        while (x < glyph->width) {
            if (!bit_set(glyph, x, y)) {
                ++x;
                continue;
            }
            int32_t start = x;
            while (x < glyph->width && bit_set(glyph, x, y))
                ++x;
            // Start moves along with each piece, so the triples of a split run join up without gap
            // or overlap.
            for (int32_t left = x - start; left > 0;) {
                const int32_t piece = left > RUN_PIECE_MOST ? RUN_PIECE_MOST : left;
                out->push_back(static_cast<uint8_t>(start));
                out->push_back(static_cast<uint8_t>(y));
                out->push_back(static_cast<uint8_t>(piece));
                start += piece;
                left -= piece;
            }
        }
    }
}

// Counts the pixels of each value first, then walks the bitmap once per value in use to list their
// positions. Value 0 is left out because it covers nothing.
void encode_coverage_runs(const tt_cached_glyph *glyph, std::vector<uint8_t> *out)
{
    out->push_back(GLYPH_RUNS_COVERAGE);
    int32_t counts[256] = {};
    for (int32_t y = 0; y < glyph->height; ++y)
        for (int32_t x = 0; x < glyph->width; ++x)
            ++counts[glyph->bitmap[static_cast<size_t>(y) * static_cast<size_t>(glyph->bytes_per_row) +
                                   static_cast<size_t>(x)]];
    std::vector<int32_t> values;
    for (int32_t v = 1; v < 256; ++v)
        if (counts[v] > 0)
            values.push_back(v);
    // Most pixels first; a stable sort keeps the lower value first on ties.
    std::stable_sort(values.begin(), values.end(), [&](int32_t a, int32_t b) { return counts[a] > counts[b]; });
    for (const int32_t v : values) {
        int32_t left = counts[v];
        // The scan position lives outside the group loop, so a second group carries on where the
        // first stopped. A value with 600 pixels gives groups of 255, 255 and 90.
        int32_t x = 0, y = 0;
        while (left > 0) {
            const int32_t group = left > RUN_PIECE_MOST ? RUN_PIECE_MOST : left;
            out->push_back(static_cast<uint8_t>(v));
            out->push_back(static_cast<uint8_t>(group));
            // There is no check against the bottom row: the loop ends because the counts came from
            // this same bitmap, so the pixels still to be taken are known to lie ahead.
            for (int32_t taken = 0; taken < group; ++x) {
                if (x == glyph->width) {
                    x = 0;
                    ++y;
                }
                if (glyph->bitmap[static_cast<size_t>(y) * static_cast<size_t>(glyph->bytes_per_row) +
                                  static_cast<size_t>(x)] != v)
                    continue;
                out->push_back(static_cast<uint8_t>(x));
                out->push_back(static_cast<uint8_t>(y));
                ++taken;
            }
            left -= group;
        }
    }
}

} // namespace

void encode_glyph_runs(tt_cached_glyph *glyph)
{
    if (!glyph || !glyph->bitmap || glyph->width <= 0 || glyph->height <= 0 || glyph->width >= RUN_FORM_SIZE_LIMIT ||
        glyph->height >= RUN_FORM_SIZE_LIMIT)
        return;
    // A row must hold the full width: 10 pixels need 2 bytes in the bit format and 10 in the
    // coverage format. The encoders index by width and rely on this check.
    const int32_t least_row = glyph->format == GLYPH_FORMAT_BITS ? (glyph->width + 7) / 8 : glyph->width;
    if (glyph->bytes_per_row < least_row)
        return;  // a bitmap narrower than its width says cannot be read whole
    std::vector<uint8_t> runs;
    runs.reserve(4096);
    if (glyph->format == GLYPH_FORMAT_BITS)
        encode_bit_runs(glyph, &runs);
    else
        encode_coverage_runs(glyph, &runs);
    // The old form is released with its old length, so this has to come before run_length is
    // overwritten.
    if (glyph->runs)
        pool_free(static_cast<size_t>(glyph->run_length), glyph->runs);
    // The buffer holds at least the marker byte, so a blank glyph still gets a run form, of length
    // 1.
    glyph->runs = static_cast<uint8_t *>(pool_alloc(runs.size()));
    std::memcpy(glyph->runs, runs.data(), runs.size());
    glyph->run_length = static_cast<int32_t>(runs.size());
}

/* ---- drawing through the cache ---- */

namespace {

/* The margin, in pixels, the outline renderer leaves around a glyph. */
constexpr int32_t OUTLINE_RASTER_MARGIN = 2;

/* Renders one glyph of the font into a new cache entry, or null. */
tt_cached_glyph *render_glyph(tt_net_rendition *rendition, tt_display_font *font, int32_t code, int32_t size,
                              int32_t emboldening, float slant, float rotation, float width_scale,
                              int32_t anti_alias)
{
    const tt_font_routines *routines = font->routines;
    // Outline fonts are rasterised by their own routine. The others go to the display's driver,
    // further down.
    if (font->family && font->family->renderer_kind == FONT_RENDERER_OUTLINE && routines && routines->raster_glyph) {
        const tt_raster_glyph_request request{code, size, static_cast<float>(emboldening), slant, rotation,
                                              width_scale, anti_alias};
        auto *raster = static_cast<tt_outline_raster_glyph *>(routines->raster_glyph(rendition, font, &request));
        if (!raster)
            return nullptr;
        auto *glyph = static_cast<tt_cached_glyph *>(pool_alloc_zeroed(sizeof(tt_cached_glyph)));
        glyph->code = static_cast<uint16_t>(code);
        glyph->width = raster->width;
        glyph->height = raster->rows;
        glyph->bytes_per_row = raster->pitch;
        // One bit per pixel is kept as bits; any other depth is treated as one coverage byte per
        // pixel.
        glyph->format = raster->bits_per_pixel == 1 ? GLYPH_FORMAT_BITS : GLYPH_FORMAT_COVERAGE;
        glyph->advance_x = raster->advance_x;
        glyph->advance_y = raster->advance_y;
        // The bitmap's left column and bottom row lie this far from the
        // origin, less the renderer's margin.
        glyph->origin_x = raster->offset_x - OUTLINE_RASTER_MARGIN;
        glyph->metrics[0] = 0;
        glyph->metrics[1] = OUTLINE_RASTER_MARGIN - raster->offset_y;
        // The bitmap changes owner instead of being copied. It is cleared in the raster record,
        // along with its dimensions, before that record is freed, so that it stays with the glyph.
        glyph->bitmap = raster->bitmap;
        raster->bitmap = nullptr;
        raster->pitch = raster->rows = 0;
        free_outline_raster_glyph(raster);
        return glyph;
    }
    tt_display *display = rendition->display;
    auto render = display ? display->actions->render_driver_glyph : nullptr;
    // A driver without a glyph renderer has either no action or the stock one that returns 0. Both
    // count as unable to render, as does a font without driver data.
    if (!render || action_is_return_0(render) || !font->driver_data)
        return nullptr;
    auto *glyph = static_cast<tt_cached_glyph *>(pool_alloc_zeroed(sizeof(tt_cached_glyph)));
    glyph->code = static_cast<uint16_t>(code);
    if (!render(rendition, code, static_cast<tt_driver_font *>(font->driver_data), glyph)) {
        // The entry was never added to a cache, so it is released here with whatever the driver
        // had already put into it.
        free_glyph_cache_entry(glyph);
        return nullptr;
    }
    return glyph;
}

/* Whether drawing is kept in depth order for blended text: a depth-buffer
 * pass (hardware or software) is in force or the device has a depth
 * buffer of its own. */
bool depth_buffered_text(const tt_net_rendition *rendition)
{
    const uint32_t in_force = rendition->flags ? rendition->flags->words[0] : 0;
    if (in_force & (RENDITION_HARDWARE_Z_BUFFER | RENDITION_SOFTWARE_Z_BUFFER))
        return true;
    return rendition->display && rendition->display->device.z_depth_bits > 0;
}

// Asks, without rendering, whether render_glyph has a route for this font. Its conditions mirror
// those in render_glyph, so a change to one belongs in the other as well.
bool has_glyph_renderer(const tt_net_rendition *rendition, const tt_display_font *font)
{
    if (font->family && font->family->renderer_kind == FONT_RENDERER_OUTLINE)
        return font->routines && font->routines->raster_glyph;
    const tt_display *display = rendition->display;
    auto render = display ? display->actions->render_driver_glyph : nullptr;
    return render && !action_is_return_0(render) && font->driver_data;
}

} // namespace

void draw_glyphs_through_cache(const tt_dc_point *position, tt_display_font *font, tt_net_rendition *rendition,
                               int32_t count, const char16_t *characters, const float *scales)
{
    if (!position || !font || !rendition || !characters || count <= 0)
        return;
    // Decided once for the whole string, so the fallback font gets all the characters in one call
    // and spaces them itself.
    if (!has_glyph_renderer(rendition, font)) {
        draw_text_with_fallback_font(rendition, position, count, characters, scales);
        return;
    }
    const tt_text_rendition *text = rendition->text;
    const tt_options_rendition *options = rendition->options;
    const bool full_transforms = text->transforms_mode == TEXT_TRANSFORMS_ON;
    int32_t anti_alias = options && (options->anti_alias & ANTI_ALIAS_TEXT) ? 1 : 0;
    // Transformed glyphs become blended quads, which only a depth buffer
    // keeps in order; hidden-line pictures take plain glyphs.
    if (full_transforms && !depth_buffered_text(rendition))
        anti_alias = 0;
    if (options && options->hsr_algorithm == HSR_HIDDEN_LINE)
        anti_alias = 0;
    const float slant = outline_text_slant(text->slant, text->italic);
    const auto wanted = static_cast<int32_t>(font->current_size);
    const int32_t size = quantize_glyph_size(wanted, full_transforms ? 1 : 0);
    // Bold text is thickened in proportion to its size: size 13 gives 1 and size 40 gives 40 / 32
    // + 1 = 2. At 12 and below bold adds nothing.
    const int32_t emboldening = text->bold && size > 12 ? size / 32 + 1 : 0;
    tt_glyph_cache *cache =
        find_glyph_cache(font, size, emboldening, slant, text->rotation, text->width_scale, anti_alias);

    // Makes up for the difference between the size asked for and the size rasterised. A font
    // wanted at 50 but rasterised at 40 is drawn 1.25 times larger, before draw_scale.
    const float f = font->current_size / static_cast<float>(size) * font->draw_scale;
    const float sx = full_transforms && scales ? f * scales[0] : f;
    const float sy = full_transforms && scales ? f * scales[1] : f;
    const tt_driver_actions *actions = rendition->display->actions;
    tt_dc_point pen = *position;
    for (int32_t i = 0; i < count; ++i) {
        // Fonts with an index routine are cached by glyph index, the others by the character
        // itself. Both fit one cache because the font is part of its key.
        const int32_t code = font->routines && font->routines->char_index
                                 ? font->routines->char_index(rendition, font, characters[i])
                                 : characters[i];
        tt_cached_glyph *glyph = lookup_glyph(code, cache);
        if (!glyph) {
            glyph = render_glyph(rendition, font, code, size, emboldening, slant, text->rotation, text->width_scale,
                                 anti_alias);
            // Failures are not stored, so a character that cannot be rendered is tried again the
            // next time it is drawn.
            if (glyph)
                add_glyph(cache, glyph);
        }
        if (!glyph) {
            draw_text_with_fallback_font(rendition, &pen, 1, &characters[i], scales);
            continue;
        }
        // The corners lie on the outermost pixels, hence width - 1 and height - 1: a glyph 10
        // pixels wide spans 9 steps. If its baseline is row 7 of 10, the metrics 9 and 7 put the
        // bottom 2 steps below the pen.
        const float left = pen.x - static_cast<float>(glyph->origin_x) * sx;
        const float bottom = pen.y + static_cast<float>(glyph->metrics[1] - glyph->metrics[0]) * sy;
        const float right = left + static_cast<float>(glyph->width - 1) * sx;
        const float top = bottom + static_cast<float>(glyph->height - 1) * sy;
        const tt_dc_point corners[4] = {{left, bottom, pen.z}, {left, top, pen.z}, {right, bottom, pen.z},
                                        {right, top, pen.z}};
        auto draw = full_transforms ? actions->draw_3d_glyph_bitmap : actions->draw_dc_glyph_bitmap;
        // A driver without this action draws nothing, yet the pen still advances.
        if (draw)
            draw(rendition, corners, glyph);
        pen.x += static_cast<float>(glyph->advance_x) * f;
        pen.y += static_cast<float>(glyph->advance_y) * f;
    }
}

void draw_text_with_fallback_font(tt_net_rendition *rendition, const tt_dc_point *position, int32_t count,
                                  const char16_t *characters, const float *scales)
{
    if (!rendition || !rendition->display || !position || !characters || count <= 0)
        return;
    // All changes go to a clone, so the caller's rendition keeps its font and options. The modify
    // calls answer the rendition to go on with, which is why own is assigned again below.
    tt_net_rendition *own = modify_text_rendition(clone_net_rendition(rendition));
    // Without a depth buffer smoothing is turned off for lines as well as text, since the
    // characters of this font are strokes.
    if (own->options && (own->options->anti_alias & (ANTI_ALIAS_TEXT | ANTI_ALIAS_LINES)) &&
        !depth_buffered_text(own)) {
        own = modify_options_rendition(own);
        own->options->anti_alias &= static_cast<uint16_t>(~(ANTI_ALIAS_TEXT | ANTI_ALIAS_LINES));
    }
    // Clears the font remembered from the caller's text before the stroked one is selected on the
    // clone.
    own->text->cached_font = nullptr;
    own->text->cached_font_data = 0;
    tt_font_name stroked{};
    stroked.kind = FONT_NAME_STROKED;
    select_text_font(own, &stroked, ENCODING_UNICODE);
    tt_display_font *font = selected_text_font(own);
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    if (font && prepare_font_for_display(own->display, font) && font->routines && font->routines->draw_string)
        font->routines->draw_string(own, font, position, count, characters, scales ? scales : ones);
    // Reached whether or not a font could be prepared, so the clone is released on each path that
    // made it.
    free_net_rendition(own);
}
