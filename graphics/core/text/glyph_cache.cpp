/*
 * glyph_cache.cpp - the world's glyph caches (see glyph_cache.h).
 *
 * The list is short (a cache per font, size and style in use) and the
 * cache drawn from last is found first, so a walk from the head is all
 * the indexing it needs.
 */
#include "text/glyph_cache.h"

#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

void release_source(tt_glyph_source *source)
{
    if (!source)
        return;
    bool last = false;
    {
        tt_world_section section(&tt_world::reference_section);
        last = --source->reference_count == 0;
    }
    if (last && source->free)
        source->free(source);
}

void free_glyph_list(tt_cached_glyph *glyph)
{
    while (glyph) {
        tt_cached_glyph *next = glyph->next;
        free_glyph_cache_entry(glyph);
        glyph = next;
    }
}

void free_cache(tt_glyph_cache *cache)
{
    clear_glyph_cache(cache);
    pool_free(sizeof(tt_glyph_cache), cache);
}

struct tt_glyph_cache_hooks_registration {
    tt_glyph_cache_hooks_registration() { core_hooks.startup.purge_glyph_cache = free_all_glyph_caches; }
} glyph_cache_hooks_registration;

} // namespace

tt_glyph_cache *find_glyph_cache(tt_display_font *font, int32_t size, int32_t emboldening, float slant,
                                 float rotation, float width_scale, int32_t anti_alias)
{
    tt_world *world = _TOLVAR;
    tt_glyph_cache **link = &world->glyph_caches;
    for (tt_glyph_cache *cache = *link; cache; link = &cache->next, cache = cache->next) {
        if (cache->font != font || cache->size != size || cache->emboldening != emboldening ||
            cache->slant != slant || cache->rotation != rotation || cache->width_scale != width_scale ||
            cache->anti_alias != anti_alias)
            continue;
        if (link != &world->glyph_caches) {
            *link = cache->next;
            cache->next = world->glyph_caches;
            world->glyph_caches = cache;
        }
        return cache;
    }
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
    const auto wanted = static_cast<uint16_t>(code);
    for (tt_cached_glyph *glyph = cache->chains[code & (GLYPH_CACHE_CHAINS - 1)]; glyph; glyph = glyph->next)
        if (glyph->code == wanted)
            return glyph;
    return nullptr;
}

void add_glyph(tt_glyph_cache *cache, tt_cached_glyph *glyph)
{
    tt_cached_glyph **chain = &cache->chains[glyph->code & (GLYPH_CACHE_CHAINS - 1)];
    glyph->next = *chain;
    *chain = glyph;
}

void free_glyph_cache_entry(tt_cached_glyph *glyph)
{
    if (!glyph)
        return;
    if (glyph->bitmap)
        pool_free(static_cast<size_t>(glyph->bytes_per_row) * static_cast<size_t>(glyph->height), glyph->bitmap);
    if (glyph->runs)
        pool_free(static_cast<size_t>(glyph->run_length), glyph->runs);
    release_source(glyph->source);
    pool_free(sizeof(tt_cached_glyph), glyph);
}

void clear_glyph_cache(tt_glyph_cache *cache)
{
    cache->font = nullptr;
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
        world->glyph_caches = cache->next;
        free_cache(cache);
    }
}

void purge_font_glyphs(const tt_display_font *font)
{
    tt_world *world = _TOLVAR;
    if (!world || !font)
        return;
    tt_glyph_cache **link = &world->glyph_caches;
    while (tt_glyph_cache *cache = *link) {
        if (cache->font == font) {
            *link = cache->next;
            free_cache(cache);
        } else {
            link = &cache->next;
        }
    }
}
