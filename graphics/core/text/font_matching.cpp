/*
 * font_matching.cpp - font searches of a display's font table and the
 * font choice for a rendition's text part (see font_matching.h).
 *
 * Relies on the font table (font_table.h), the discovery and preparation
 * of fonts (font_preparation.h), the display record (resolution, screen
 * size, driver-font actions, the default font-name list) and the net
 * rendition (text, window and transform parts). Selection runs at draw
 * time once per text whose rendition has no fitting font cached, so the
 * lists walked are short and nothing is indexed beyond the name chains.
 */
#include "text/font_matching.h"

#include <cmath>
#include <cstring>

#include "attributes/cameras.h"
#include "database/containers.h"
#include "database/definitions.h"
#include "database/name_utils.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/font_preparation.h"
#include "text/outline_catalogue.h"
#include "tolvar.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"

/* A font-name list entry of a generic kind names the category list of the
 * same index. */
static_assert(FONT_NAME_SYSTEM_DEFAULT == FONT_CATEGORY_SYSTEM_DEFAULT && FONT_NAME_SANS_SERIF == FONT_CATEGORY_SANS_SERIF &&
                  FONT_NAME_TYPEWRITER == FONT_CATEGORY_TYPEWRITER && FONT_NAME_ROMAN == FONT_CATEGORY_ROMAN &&
                  FONT_NAME_STROKED == FONT_CATEGORY_STROKED,
              "font-name kinds and category lists");

namespace {

/* Points to centimetres for text sizes, and the slightly different factor
 * the tolerance has always used. */
constexpr float POINTS_TO_CM_SIZE = 0.035281304f;
constexpr float POINTS_TO_CM_TOLERANCE = 0.035277776f;

/* A name handed to a driver's font-name mapping has room for this many
 * bytes with its terminator. */
constexpr int32_t MAPPED_NAME_SIZE = 256;

/* Size units of the text part. */
constexpr uint8_t UNIT_ORU = 1, UNIT_SRU = 2, UNIT_WRU = 3, UNIT_PIXELS = 4, UNIT_POINTS = 5, UNIT_PERCENT = 6,
                  UNIT_WORLD = 8;

bool usable(const tt_display_font *font) { return font && !font->unusable; }

// A result of 0 means the font cannot serve the encoding. The category search also tells 1 apart
// from other non-zero results and tries those fonts first, so callers must not reduce the answer
// to a yes or no.
int32_t compatible(tt_text_encoding encoding, const tt_display_font *font)
{
    return encoding_compatibility(encoding, font->encoding);
}

// For a font whose character size is FONT_SIZE_SCALABLE, body_size holds the ratio of body to
// character height and not pixels; select_text_font multiplies or divides by it.
float size_of(const tt_display_font *font, bool body) { return body ? font->body_size : font->character_size; }

int32_t distance_of(const tt_display_font *font, const tt_font_size_request &r)
{
    // Truncation makes a font of 12.9 pixels count as 12, so it is at distance 0 from a nearest
    // size of 12 and ends the search in nearest_font.
    const auto size = static_cast<int32_t>(size_of(font, r.body));
    return size > r.nearest ? size - r.nearest : r.nearest - size;
}

/* Keeps a font in size order once its preparation has settled its size:
 * taken out of its family's variants and its category list and put back
 * before the first font of a larger character size. */
void reorder_font(tt_display_fonts *table, tt_display_font *font)
{
    // The font has to leave the chain before its new place is sought, because its old position no
    // longer agrees with its size. With variants {this font, 10, 14} and a settled size of 12, the
    // chain becomes {10, 12, 14}. A font that is not found in a chain is not added to it.
    tt_font_family *family = font->family;
    tt_display_font **link = &family->variants;
    while (*link && *link != font)
        link = &(*link)->next_variant;
    if (*link) {
        *link = font->next_variant;
        link = &family->variants;
        // Passing over equal sizes puts the font behind those already there, so fonts of one size
        // keep the order in which they were settled.
        while (*link && (*link)->character_size <= font->character_size)
            link = &(*link)->next_variant;
        font->next_variant = *link;
        *link = font;
    }
    // A category outside the list range means the font is in no category list, and the value must
    // not be used as an index.
    if (font->category >= FONT_CATEGORY_SYSTEM_DEFAULT && font->category < FONT_CATEGORY_LISTS) {
        link = &table->categories[font->category];
        while (*link && *link != font)
            link = &(*link)->next_in_category;
        if (*link) {
            *link = font->next_in_category;
            link = &table->categories[font->category];
            while (*link && (*link)->character_size <= font->character_size)
                link = &(*link)->next_in_category;
            font->next_in_category = *link;
            *link = font;
        }
    }
}

/* Prepares a font whose size is not settled yet; one that stays unsettled
 * is unusable. */
void settle_font_size(tt_display *display, tt_display_font *font)
{
    // A negative character size marks a size that is still unknown. Fonts that are settled or
    // already given up are left alone, so repeated calls do not prepare them again.
    if (font->character_size >= 0 || font->unusable)
        return;
    prepare_font_for_display(display, font);
    // The mark also ends the loops that settle the head of a list: a font that stayed negative and
    // unmarked would remain at the head and be prepared endlessly.
    if (font->character_size < 0)
        font->unusable = -1;
    else
        reorder_font(display_fonts(display), font);
}

/* Settles every unsettled font at the head of a family's variants. */
tt_display_font *first_settled_variant(tt_display *display, tt_font_family *family)
{
    // The head is read again after each step because settling moves the font to its place by size,
    // which brings another variant to the front. The loop ends at a head that is settled or
    // unusable, or at an empty family, so callers still have to test what they get.
    for (tt_display_font *v = family->variants; v && v->character_size < 0 && !v->unusable; v = family->variants)
        settle_font_size(display, v);
    return family->variants;
}

// Tells which families may be asked for sizes below two pixels; the name searches refuse such
// requests for the other renderer kinds before any font is prepared.
bool renderer_draws_small(const tt_font_family *family)
{
    return family->renderer_kind == FONT_RENDERER_OUTLINE || family->renderer_kind == FONT_RENDERER_DEFINED;
}

// Spares find_display_font a second round of discovery for a name that failed before. The lengths
// are compared first, so the folded comparison runs only on candidates of equal length.
bool in_unfound(const tt_display_fonts *table, const char *name)
{
    const auto length = static_cast<int32_t>(std::strlen(name));
    for (const tt_unfound_font_name *node = table->unfound_names; node; node = node->next)
        if (node->name.length == length && names_equal_folded(node->name.text, name))
            return true;
    return false;
}

// The name is copied with its terminator because the caller's text may be short-lived, as the
// mapped name on the stack of search_one_name is. Duplicates are not checked here; the caller asks
// in_unfound first.
void remember_unfound(tt_display_fonts *table, const char *name)
{
    auto *node = static_cast<tt_unfound_font_name *>(pool_alloc_zeroed(sizeof(tt_unfound_font_name)));
    const auto length = static_cast<int32_t>(std::strlen(name));
    node->name.text = static_cast<char *>(pool_alloc(static_cast<size_t>(length) + 1));
    std::memcpy(node->name.text, name, static_cast<size_t>(length) + 1);
    node->name.length = length;
    node->next = table->unfound_names;
    table->unfound_names = node;
}

/* The entry of a name that can serve the encoding: a font of that own
 * name, or a family whose first variant can. A defined family whose
 * definition was deleted is released on the way. */
tt_font_entry *take_entry(tt_display *display, const char *name, tt_text_encoding encoding)
{
    tt_font_entry *entry = lookup_font_entry(name, display_fonts(display));
    if (!entry)
        return nullptr;
    // Fonts and families share one name table, and entry_kind decides which cast is valid. A font
    // entry is judged by its own encoding, a family by that of its first variant.
    if (entry->entry_kind == FONT_ENTRY_FONT)
        return compatible(encoding, reinterpret_cast<tt_display_font *>(entry)) ? entry : nullptr;
    auto *family = reinterpret_cast<tt_font_family *>(entry);
    if (family->defined_font && !live(&family->defined_font->header)) {
        // The family must not be touched after this release. The null answer lets
        // find_display_font go on to the other sources, among them a new definition under the same
        // name.
        release_font_family_of_display(display, family);
        return nullptr;
    }
    return family->variants && compatible(encoding, family->variants) ? entry : nullptr;
}

/* The usable font nearest to the nearest size among `first` and the fonts
 * after it (linked through `next`) up to the first larger than the
 * largest size; a distance of 0 ends the search; the later font wins a
 * tie. `wanted` picks the compatibilities taken. */
template <typename Next, typename Accept>
tt_display_font *nearest_font(tt_display_font *first, Next next, Accept accept, const tt_font_size_request &r,
                              tt_display_font *best, int32_t *best_distance)
{
    // Stopping at the first font above the largest size depends on the ascending order that
    // reorder_font keeps. Unsettled fonts have negative sizes and sort to the front.
    for (tt_display_font *f = first; f && size_of(f, r.body) <= static_cast<float>(r.largest); f = next(f)) {
        if (size_of(f, r.body) < static_cast<float>(r.smallest) || !usable(f) || !accept(f))
            continue;
        const int32_t d = distance_of(f, r);
        // The distance is cleared along with the return so that the caller can recognise an exact
        // hit and skip a further pass.
        if (d == 0)
            return *best_distance = 0, f;
        // With a nearest size of 12 and fonts of 11 and 13 in range, both are at distance 1 and
        // the 13 wins, being later. A `best` handed in from an earlier pass competes with its
        // distance; without one, the incoming distance is ignored.
        if (!best || d <= *best_distance) {
            best = f;
            *best_distance = d;
        }
    }
    return best;
}

tt_display_font *next_variant(tt_display_font *f) { return f->next_variant; }
tt_display_font *next_in_category(tt_display_font *f) { return f->next_in_category; }

tt_display_font *match_in_family(tt_display *display, tt_font_family *family, const tt_font_size_request &r)
{
    // A size of 0 asks for whatever size is there: the first usable variant is returned without
    // settling anything.
    if (r.size == 0) {
        for (tt_display_font *v = family->variants; v; v = v->next_variant)
            if (usable(v))
                return v;
        return nullptr;
    }
    if (r.nearest < 2 && !renderer_draws_small(family))
        return nullptr;
    tt_display_font *first = first_settled_variant(display, family);
    // A scalable family reuses a variant made earlier for exactly this size. If there is none, its
    // first variant is returned although its size differs, and select_text_font derives the wanted
    // size when that variant is marked FONT_SIZE_SCALABLE.
    if (family->scalable) {
        for (tt_display_font *v = first; v; v = v->next_variant)
            if (size_of(v, r.body) == r.size)
                return usable(v) ? v : nullptr;
        return first;
    }
    int32_t distance = 0;
    // The filter accepts every variant because take_entry has already tested the family's encoding
    // on its first variant.
    return nearest_font(first, next_variant, [](tt_display_font *) { return true; }, r, nullptr, &distance);
}

// A name that denotes one font leaves nothing to choose between, so the size range only accepts or
// rejects it. The size must be settled before the comparison, since an unsettled one is negative.
// A requested size of 0 returns the font as it stands.
tt_display_font *match_own_name(tt_display *display, tt_display_font *font, const tt_font_size_request &r)
{
    if (r.size == 0)
        return font;
    if (r.nearest < 2 && !renderer_draws_small(font->family))
        return nullptr;
    settle_font_size(display, font);
    const float size = size_of(font, r.body);
    if (!usable(font) || size < static_cast<float>(r.smallest) || size > static_cast<float>(r.largest))
        return nullptr;
    return font;
}

} // namespace

tt_display_font *load_defined_font(tt_display *display, const char *name, tt_text_encoding encoding,
                                   const tt_font_size_request &request)
{
    if (!name || !*name)
        return nullptr;
    tt_display_fonts *table = display_fonts(display);
    // A name the table holds already is not made a defined family: the
    // search would come straight back here.
    if (lookup_font_entry(name, table))
        return nullptr;
    tt_object_header *record = *find_font_name(name, static_cast<int32_t>(std::strlen(name)));
    auto *definition = reinterpret_cast<tt_font *>(record);
    if (!definition || !live(record) || encoding_compatibility(encoding, definition->encoding) == 0)
        return nullptr;
    // Registration comes first because the two calls after it address the family by its name in
    // the table. The family is registered as scalable, with a body ratio in place of a body size.
    register_font(nullptr, name, table, definition->encoding, FONT_SIZE_SCALABLE, DEFINED_FONT_BODY_RATIO);
    if (!link_defined_font(name, definition, table) || !set_font_capabilities(name, FONT_CAPABILITIES_DEFINED, table))
        return nullptr;
    // This goes back into the function that called here, and the recursion ends because the name
    // is now in the table: a second arrival would be turned away by the lookup above.
    return find_display_font(display, name, encoding, request);
}

// Looks in the table first, then tries driver fonts, outline fonts and finally font definitions,
// and picks a size only once an entry exists. The result may still be a scalable font without a
// pixel size.
tt_display_font *find_display_font(tt_display *display, const char *name, tt_text_encoding encoding,
                                   const tt_font_size_request &request)
{
    if (!name || !*name)
        return nullptr;
    tt_display_fonts *table = display_fonts(display);
    tt_font_entry *entry = take_entry(display, name, encoding);
    // The unfound list only suppresses discovery. The table is consulted before it and definitions
    // after it, so a name that failed once is still found if it is registered or defined later.
    if (!entry && !in_unfound(table, name)) {
        if (define_driver_font_by_name(display, name) || find_outline_font_on_demand(display, name))
            entry = take_entry(display, name, encoding);
        else
            remember_unfound(table, name);
    }
    // This is also reached when the table holds the name but its encoding does not fit;
    // load_defined_font then refuses, because the name is taken.
    if (!entry)
        return load_defined_font(display, name, encoding, request);
    if (entry->entry_kind == FONT_ENTRY_FAMILY)
        return match_in_family(display, reinterpret_cast<tt_font_family *>(entry), request);
    return match_own_name(display, reinterpret_cast<tt_display_font *>(entry), request);
}

tt_display_font *find_category_font(tt_display *display, int32_t category, tt_text_encoding encoding,
                                    const tt_font_size_request &r)
{
    if (category < FONT_CATEGORY_SYSTEM_DEFAULT || category >= FONT_CATEGORY_LISTS)
        return nullptr;
    // The category lists stay empty until their fonts are registered, so discovery has to run
    // before the list head is read.
    if (category == FONT_CATEGORY_STROKED)
        define_default_stroked_font(display);
    else
        find_driver_fonts_once(display);
    tt_display_fonts *table = display_fonts(display);
    tt_display_font *list = table->categories[category];
    if (!list)
        return nullptr;
    if (r.size == 0) {
        for (tt_display_font *f = list; f; f = f->next_in_category)
            if (usable(f) && compatible(encoding, f))
                return f;
        return nullptr;
    }
    if (r.nearest <= 1 && list->family->renderer_kind != FONT_RENDERER_DEFINED)
        return nullptr;
    // Works like first_settled_variant, but on the category chain. Settling puts the font back
    // into the same chain, so the head stays non-null while this runs.
    while (table->categories[category]->character_size < 0 && !table->categories[category]->unusable)
        settle_font_size(display, table->categories[category]);
    list = table->categories[category];

    // The head's family decides for the entire list whether sizes are matched exactly or by
    // nearness.
    if (list->family->scalable) {
        // The first pass takes only fonts of compatibility 1, the second any non-zero one, so a
        // better encoding wins over an earlier place in the list when both have the exact size.
        for (int32_t wanted : {1, 0}) {
            for (tt_display_font *f = list; f; f = f->next_in_category)
                if (size_of(f, r.body) == r.size && (wanted ? compatible(encoding, f) == 1 : compatible(encoding, f) != 0))
                    return usable(f) ? f : nullptr;
        }
        // No font has the exact size, so a font is chosen by encoding alone and its size is left
        // for the caller to adjust.
        for (tt_display_font *f = list; f; f = f->next_in_category)
            if (compatible(encoding, f) == 1)
                return f;
        for (tt_display_font *f = list; f; f = f->next_in_category)
            if (compatible(encoding, f) != 0)
                return f;
        if (category == FONT_CATEGORY_STROKED) {
            tt_display_font *first = list->family->variants;
            if (first && compatible(encoding, first) != 0)
                return first;
        }
        return nullptr;
    }

    int32_t distance = 0;
    tt_display_font *best = nearest_font(
        list, next_in_category, [encoding](tt_display_font *f) { return compatible(encoding, f) == 1; }, r, nullptr,
        &distance);
    // `best` has to be tested too, because the distance starts at 0 and keeps that value when
    // nothing was found.
    if (best && distance == 0)
        return best;
    // The second pass admits weaker encodings but starts from the first pass's result. A
    // compatibility 1 font at distance 2 therefore loses to a weaker one at distance 1, and also
    // to a later one at distance 2.
    return nearest_font(
        list, next_in_category, [encoding](tt_display_font *f) { return compatible(encoding, f) != 0; }, r, best,
        &distance);
}

/* ---- the text part's font ---- */

namespace {

// What one selection works out once from the text part and then applies to each name it tries, so
// that the repeated walks judge by the same criteria.
struct text_font_choice {
    tt_net_rendition *rendition;
    tt_display *display;
    tt_text_encoding encoding;
    tt_font_size_request request;
    uint8_t renderer;
    bool transforms_wanted;
    bool driver_fonts_refused;
    bool right_angle;
};

/* The window's pixel rectangle (left, right, bottom, top): the window
 * part's when it holds one, else the pixel extents the picture's start
 * fixed in the extent part (an empty window part would make every window
 * one pixel wide and high). */
const int32_t *window_pixels(const tt_net_rendition *r)
{
    const int32_t *own = r->window ? r->window->pixel_rectangle : nullptr;
    const bool own_set = own && (own[0] != 0 || own[1] != 0 || own[2] != 0 || own[3] != 0);
    if (!own_set && r->extent)
        return r->extent->pixel_extents;
    // The array is static because its address is returned. All zeros give a window of one by one
    // pixel, since the edges are inclusive.
    static const int32_t none[4] = {0, 0, 0, 0};
    return own ? own : none;
}

int32_t window_width(const tt_net_rendition *r)
{
    // Both edges belong to the window: 0 to 639 is 640 pixels wide.
    const int32_t *pixels = window_pixels(r);
    return pixels[1] - pixels[0] + 1;
}
int32_t window_height(const tt_net_rendition *r)
{
    const int32_t *pixels = window_pixels(r);
    return pixels[3] - pixels[2] + 1;
}

/* The window's aspect ratio (height over width, as the camera's): the
 * window part's when set, else the extent part's pixel aspect. */
float window_aspect_of(const tt_net_rendition *r)
{
    if (r->window && r->window->aspect > 0.0f)
        return r->window->aspect;
    return r->extent ? r->extent->pixel_aspect : 1.0f;
}

float display_resolution(const tt_display *display) { return display_pixels_per_cm(display); }
float screen_height(const tt_display *display) { return display_screen_height(display); }

/* The wanted size in pixels, and whether it is a body height. */
float text_size_in_pixels(const tt_net_rendition *r, bool *body)
{
    const tt_text_rendition *text = r->text;
    const tt_camera *camera = r->transform->camera;
    const float z = text->size;
    const auto W = static_cast<float>(window_width(r));
    const auto H = static_cast<float>(window_height(r));
    const float window_aspect = window_aspect_of(r);
    const float camera_aspect = camera ? camera->aspect : 1.0f;
    const bool transforms_on = text->transforms_mode == TEXT_TRANSFORMS_ON;
    *body = false;
    // A size unit not handled below leaves the size at 10 pixels.
    float s = 10.0f;
    switch (text->size_units) {
    case UNIT_ORU:
    case UNIT_WORLD:
        // With transforms on, the size is relative to half the window, and the camera's field is
        // left to compute_font_draw_size. Otherwise the field is divided out here: a size of 0.1
        // in a field 2 high and a window of 400 pixels gives 20. These units return early and skip
        // the aspect correction below.
        if (transforms_on)
            s = z * (window_aspect > camera_aspect ? W : H) * 0.5f;
        else if (!camera)
            s = z * H * 0.5f;
        else if (camera->projection == PROJECTION_STRETCHED || window_aspect <= camera_aspect)
            s = camera->field_height != 0 ? z / camera->field_height * H : 0.0f;
        else
            s = camera->field_width != 0 ? z / camera->field_width * W : 0.0f;
        return s;
    case UNIT_SRU:
        s = z * screen_height(r->display);
        break;
    case UNIT_WRU:
        s = z * H;
        break;
    case UNIT_PIXELS:
        s = z;
        break;
    case UNIT_POINTS:
        // At 40 pixels per centimetre, 12 points come to about 16.9 pixels. Only this unit names a
        // body height, so the search then compares body sizes.
        s = z * display_resolution(r->display) * POINTS_TO_CM_SIZE;
        *body = true;
        break;
    default:
        break;
    }
    // Corrects for the part of the window the camera's picture does not fill. With a window aspect
    // of 2 and a camera aspect of 1.25 the size is divided by 1.25; with 0.5 and 0.75 it is
    // multiplied by 0.75.
    if (transforms_on) {
        if (window_aspect > camera_aspect) {
            if (camera_aspect > 1 && window_aspect >= 1)
                s /= camera_aspect;
        } else if (camera_aspect < 1 && window_aspect <= 1) {
            s *= camera_aspect;
        }
    }
    return s;
}

// The tolerance has its own unit, independent of the size's. A percentage refers to the pixel size
// already computed, so 10 percent of 20 pixels is 2; an unknown unit allows none.
float tolerance_in_pixels(const tt_net_rendition *r, float size)
{
    const tt_text_rendition *text = r->text;
    const tt_camera *camera = r->transform->camera;
    const float t = text->size_tolerance;
    switch (text->size_tolerance_units) {
    case UNIT_ORU:
    case UNIT_WORLD:
        return camera && camera->field_height != 0 ? t / camera->field_height * static_cast<float>(window_height(r))
                                                   : 0.0f;
    case UNIT_SRU:
        return t * screen_height(r->display);
    case UNIT_WRU:
        return t * static_cast<float>(window_height(r));
    case UNIT_PIXELS:
        return t;
    case UNIT_POINTS:
        return t * display_resolution(r->display) * POINTS_TO_CM_TOLERANCE;
    case UNIT_PERCENT:
        return t * size * 0.01f;
    default:
        return 0.0f;
    }
}

bool suits_renderer(uint8_t renderer, const tt_display_font *font)
{
    const int32_t kind = font->family->renderer_kind;
    switch (renderer) {
    case TEXT_RENDERER_DRIVER:
        return kind == FONT_RENDERER_DRIVER;
    case TEXT_RENDERER_TRUETYPE:
        return kind == FONT_RENDERER_OUTLINE;
    case TEXT_RENDERER_DEFINED:
        return kind == FONT_RENDERER_DEFINED;
    default:
        return true;
    }
}

/* Whether a driver font can draw the text part as asked. */
bool driver_font_fits(const text_font_choice &c, const tt_display_font *font)
{
    const tt_text_rendition *text = c.rendition->text;
    const uint32_t caps = font->capabilities;
    if (c.driver_fonts_refused)
        return false;
    if (c.transforms_wanted && !(caps & (FONT_TRANSFORMS | FONT_TRANSFORMS_TOO)))
        return false;
    // A font without either rotation ability is accepted only at a rotation of exactly 0, while
    // one that turns by quarters gets the small allowance worked out in right_angle.
    if (!(caps & (FONT_ROTATES_BY_QUARTERS | FONT_ROTATES_FREELY)) && text->rotation != 0)
        return false;
    if ((caps & FONT_ROTATES_BY_QUARTERS) && !c.right_angle)
        return false;
    if (!(caps & FONT_SLANTS) && text->slant != 0)
        return false;
    if (!(caps & FONT_SCALES_WIDTH) && text->width_scale != 1)
        return false;
    return true;
}

tt_display_font *search_one_name(const text_font_choice &c, const tt_font_name *entry)
{
    if (entry->kind == FONT_NAME_NAMED) {
        if (!entry->name.text || entry->name.length == 0)
            return nullptr;
        // The length limit leaves room for the terminator in the buffer. A longer name is searched
        // unmapped, as is one the driver has no mapping for; once a mapping succeeds, the original
        // name is not tried.
        if (c.renderer == TEXT_RENDERER_DRIVER && entry->name.length < MAPPED_NAME_SIZE) {
            char mapped[MAPPED_NAME_SIZE];
            std::memcpy(mapped, entry->name.text, static_cast<size_t>(entry->name.length) + 1);
            if (map_driver_font_name(c.rendition, mapped, MAPPED_NAME_SIZE))
                return find_display_font(c.display, mapped, c.encoding, c.request);
        }
        return find_display_font(c.display, entry->name.text, c.encoding, c.request);
    }
    // The kind serves directly as the category index, which the static assertion at the top of the
    // file guarantees.
    if (entry->kind >= FONT_CATEGORY_SYSTEM_DEFAULT && entry->kind <= FONT_CATEGORY_STROKED)
        return find_category_font(c.display, entry->kind, c.encoding, c.request);
    return nullptr;
}

/* Walks a name list from position *i + 1 on: the first font that suits
 * the renderer and the text part, or null. */
tt_display_font *walk_names(const text_font_choice &c, const tt_font_name *names, int32_t *i)
{
    // `*i` counts entries across successive walks, so a default list continues the numbering of
    // the first list. Entries up to name_index are passed over: after a choice at position 2, a
    // new selection with that index still set starts at position 3.
    const int32_t skip = c.rendition->text->name_index;
    for (const tt_font_name *entry = names; entry; entry = entry->next) {
        ++*i;
        if (*i <= skip)
            continue;
        tt_display_font *font = search_one_name(c, entry);
        if (!font || !suits_renderer(c.renderer, font))
            continue;
        if (font->family->renderer_kind == FONT_RENDERER_DRIVER && !driver_font_fits(c, font))
            continue;
        return font;
    }
    return nullptr;
}

const tt_font_name *default_font_names(const tt_display *display)
{
    return display_default_font_names(display);
}

} // namespace

tt_display_font *selected_text_font(const tt_net_rendition *rendition)
{
    return rendition->text->cached_font;
}

void select_text_font(tt_net_rendition *rendition, const tt_font_name *names, tt_text_encoding encoding)
{
    tt_text_rendition *text = rendition->text;
    tt_display *display = rendition->display;
    if (tt_display_font *cached = selected_text_font(rendition))
        if (usable(cached) && compatible(encoding, cached) != 0) {
            // compute_font_draw_size may have changed the current size for another text that
            // shares this font, so it is put back even when the choice stands.
            cached->current_size = cached->character_size;
            return;
        }
    define_default_stroked_font(display);

    text_font_choice c{};
    c.rendition = rendition;
    c.display = display;
    c.encoding = encoding;
    c.renderer = text->renderers[0];
    bool body = false;
    const float s = text_size_in_pixels(rendition, &body);
    const float t = tolerance_in_pixels(rendition, s);
    c.request.size = s;
    c.request.body = body;
    // For a size of 12.3 and a tolerance of 1, nearest is 12, largest 13 and smallest 10. The
    // tolerance widens the range only downwards; upwards the limit stays at s + 1.49, truncated.
    c.request.nearest = static_cast<int32_t>(s + 0.5f);
    c.request.largest = static_cast<int32_t>(s + 1.49f);
    c.request.smallest = static_cast<int32_t>(s - t - 0.5f);
    c.transforms_wanted = text->transforms_mode == TEXT_TRANSFORMS_ON || text->width_scale < 0;
    c.driver_fonts_refused =
        (rendition->transform->flags & TRANSFORM_TEXT_SELECTION) && display_fonts(display)->driver_fonts_refused;
    // Rounds to the closest quarter turn and allows a quarter of a degree: 89.9 gives quarter 1
    // and a difference of 0.1, which passes.
    const auto quarter = static_cast<int32_t>(text->rotation / 90 + 0.5f);
    c.right_angle = std::fabs(text->rotation - 90.0f * static_cast<float>(quarter)) <= 0.25f;

    int32_t i = 0;
    int32_t fallback = 0;
    bool defaults_walked = false;
    tt_display_font *font = walk_names(c, names, &i);
    // Each failed walk moves on to a costlier or less specific source: outline fonts discovered
    // now, then the display's default names, then the stroked category. The first step relies on
    // outline_fonts_found being set after discovery, or it would repeat.
    while (!font) {
        if (!_TOLVAR->no_extended_font_search && !display_fonts(display)->outline_fonts_found) {
            find_outline_fonts_once(display);
            // The same list is walked again, so counting restarts and the positions keep their
            // meaning against name_index.
            i = 0;
            font = walk_names(c, names, &i);
        } else if (!defaults_walked && default_font_names(display)) {
            defaults_walked = true;
            font = walk_names(c, default_font_names(display), &i);
        } else {
            // This last resort is not put through the renderer and driver-font tests of
            // walk_names. It may also find nothing, in which case a null font is cached and the
            // next call searches again.
            font = find_category_font(display, FONT_CATEGORY_STROKED, encoding, c.request);
            if (font)
                fallback = -1;
            break;
        }
    }
    // A scalable font has no pixel size yet, so a variant is made for this one. With a ratio of
    // 1.2, a body height of 24 gives a character size of 20, while a character size of 24 gives a
    // body of 28.8.
    if (font && font->character_size == FONT_SIZE_SCALABLE && s != 0) {
        const float ratio = font->body_size;
        if (body)
            font = make_font_size_variant(font, display_fonts(display), ratio != 0 ? s / ratio : s, s);
        else
            font = make_font_size_variant(font, display_fonts(display), s, s * ratio);
    }
    text->name_index = i;
    text->cached_font = font;
    text->fallback = fallback;
    if (font)
        font->current_size = font->character_size;
}

// Limits how many different glyph sizes are drawn. In coarse mode 20 stays 20, 40 becomes 62, 100
// becomes 126 and anything above 126 becomes 254; otherwise sizes up to 126 are kept. The result
// is at least 2.
int32_t quantize_glyph_size(int32_t size, int32_t coarse)
{
    if (size <= 2)
        return 2;
    if (coarse) {
        if (size <= 32)
            return size;
        if (size <= 62)
            return 62;
        if (size <= 126)
            return 126;
        return 254;
    }
    return size < 127 ? size : 254;
}

void compute_font_draw_size(tt_net_rendition *rendition, tt_display_font *font)
{
    const float a = font->scale * font->character_size;
    const tt_transform_rendition *transform = rendition->transform;
    const tt_camera *camera = transform->camera;
    if (rendition->text->transforms_mode == TEXT_TRANSFORMS_ON && camera && camera->field_height > 0) {
        float m = transform->modelling ? transform->modelling->scale : 1.0f;
        // A modelling scale of 0 is replaced by the length of the longest of the matrix's first
        // three rows, taken four elements apart, so an uneven scaling is sized for its largest
        // stretch.
        if (m == 0 && transform->modelling) {
            const float *e = transform->modelling->elements;
            push_routine_name();
            for (int row = 0; row < 3; ++row) {
                const auto length = static_cast<float>(TC_Compute_Vector_Length(e + row * 4));
                if (length > m)
                    m = length;
            }
            pop_routine_name();
        }
        // With a character size of 20 after scaling, m = 1 and a field height of 1, the size is 40
        // and is rounded up to 62. draw_scale is then 20 / 62, so that current_size times
        // draw_scale still gives 20.
        const int32_t size = quantize_glyph_size(static_cast<int32_t>(m * a / (camera->field_height * 0.5f)), -1);
        font->current_size = static_cast<float>(size < 1 ? 1 : size);
        font->draw_scale = a / font->current_size;
        return;
    }
    // A size below one pixel would truncate to nothing: draw at one pixel.
    const auto size = static_cast<int32_t>(a);
    font->current_size = static_cast<float>(size < 1 ? 1 : size);
    font->draw_scale = 1.0f;
}
