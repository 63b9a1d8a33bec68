/*
 * gdi_fonts.cpp - the system's fonts as GDI fonts of a display (see
 * gdi_fonts.h).
 */
#include "text/gdi_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/gdi/gdi.h"
#include "update/font_table.h"
#include "runtime/hooks.h"

namespace gdi = platform::gdi;

namespace {

// Pairs a flag bit with its spelling in a font name. The same table serves both directions:
// word_text goes from bit to text when names are built, parse_gdi_font_name from text to bit.
struct word_row {
    uint32_t bit;
    const char *text;
};
#define TT_GDI_WORD_ROW(name, bit, text) {bit, text},
constexpr word_row WORDS[] = {TT_GDI_FONT_WORDS(TT_GDI_WORD_ROW)};
#undef TT_GDI_WORD_ROW

const char *word_text(uint32_t bit)
{
    for (const word_row &w : WORDS)
        if (w.bit == bit)
            return w.text;
    // A bit without a row gives an empty text, so add_word would then append only the hyphen.
    return "";
}

void add_word(std::string *name, uint32_t bit)
{
    *name += '-';
    *name += word_text(bit);
}

void add_number(std::string *name, int32_t n)
{
    // The longest result, a hyphen and -2147483648, takes 12 characters and the terminator, so 16
    // bytes are enough. A negative number shows two hyphens: -13 becomes "--13".
    char text[16];
    std::snprintf(text, sizeof text, "-%d", n);
    *name += text;
}

/* The face name of a logical font as a string (the field need not be
 * terminated). */
std::string face_of(const tt_gdi_logical_font &logical)
{
    return std::string(logical.face, strnlen(logical.face, sizeof logical.face));
}

void set_face(tt_gdi_logical_font *logical, const char *face)
{
    // Clearing the whole field first leaves zeros behind a short face; strncpy adds no terminator
    // of its own when the face fills the limit.
    std::memset(logical->face, 0, sizeof logical->face);
    std::strncpy(logical->face, face, GDI_FACE_NAME_LIMIT);
}

// Translates the stored description field by field for font creation; the byte flags become
// booleans, and the face is copied with its length bounded by the field.
gdi::FontSpec spec_of(const tt_gdi_logical_font &l)
{
    gdi::FontSpec spec;
    spec.height = l.height;
    spec.width = l.width;
    spec.escapement = l.escapement;
    spec.orientation = l.orientation;
    spec.weight = l.weight;
    spec.italic = l.italic != 0;
    spec.underline = l.underline != 0;
    spec.strike_out = l.strike_out != 0;
    spec.char_set = l.char_set;
    spec.out_precision = l.out_precision;
    spec.clip_precision = l.clip_precision;
    spec.quality = l.quality;
    spec.pitch_and_family = l.pitch_and_family;
    spec.face = face_of(l);
    return spec;
}

/* Measures a font on the desktop; false when it cannot. */
bool measure_font(platform::Handle font, gdi::TextMetrics *metrics)
{
    platform::Handle dc = gdi::get_dc(platform::kNullHandle);
    if (dc == platform::kNullHandle)
        return false;
    // Metrics describe the font selected in the device context, so the font is selected first. The
    // old one goes back before the release, which leaves the caller free to delete the measured
    // font.
    platform::Handle old = gdi::select_object(dc, font);
    const bool ok = old != platform::kNullHandle && gdi::text_metrics(dc, *metrics);
    if (old != platform::kNullHandle)
        gdi::select_object(dc, old);
    gdi::release_dc(platform::kNullHandle, dc);
    return ok;
}

float height_ratio(const gdi::TextMetrics &m)
{
    // The body is the ascent without the internal leading. With ascent 15, leading 3 and height 18
    // the ratio is 18 / 12 = 1.5; a body of zero or less gives 1.0 instead of a division by zero.
    const int32_t body = m.ascent - m.internal_leading;
    return body > 0 ? static_cast<float>(std::max(m.height, body)) / static_cast<float>(body) : 1.0f;
}

// Average width per pixel of ascent, for example 7 / 14 = 0.5. render_gdi_glyph multiplies it by
// the size to get the width it asks of a variant font.
float width_ratio(int32_t average_width, int32_t ascent)
{
    return ascent > 0 ? static_cast<float>(average_width) / static_cast<float>(ascent) : 1.0f;
}

void append_entry(tt_gdi_font_entry **list, tt_gdi_font_entry *entry)
{
    // Walking the addresses of the links makes an empty list an ordinary case. Appending keeps the
    // order of discovery, which matters because lookups return the first match.
    tt_gdi_font_entry **cell = list;
    while (*cell)
        cell = &(*cell)->next;
    *cell = entry;
}

// An empty stored name matches nothing, which keeps vector entries, whose alternate name stays
// empty, from answering to an empty request.
bool same_name(const std::string &a, const char *b) { return !a.empty() && strcasecmp(a.c_str(), b) == 0; }

/* Puts an entry into a display's font table. */
void register_entry(tt_display_fonts *table, const tt_gdi_font_entry *entry)
{
    // A name the table already has is left alone, so registering the same entry twice changes
    // nothing.
    if (!table || lookup_font_entry(entry->name.c_str(), table))
        return;
    const auto encoding = static_cast<tt_text_encoding>(entry->encoding);
    // A positive size marks a raster entry, whose height_ratio holds a height in pixels and can
    // therefore be compared with the size. Vector entries have size 0 and pass their name in the
    // other argument.
    if (entry->size > 0)
        register_font(entry->name.c_str(), nullptr, table, encoding, entry->size,
                      std::max(entry->size, entry->height_ratio));
    else
        register_font(nullptr, entry->name.c_str(), table, encoding, 0.0f, 0.0f);
    set_font_capabilities(entry->name.c_str(), static_cast<uint32_t>(entry->flags), table);
}

/* State of one enumeration: the list and the flag that keeps the style
 * variants of a TrueType font from being reported again. */
struct enumeration {
    tt_gdi_font_entry **list;
    bool in_variants;
};

// Turns one reported font into a list entry. Device fonts are ignored, raster fonts get one entry
// per distinct size, and a TrueType font also brings in its style variants by recursion.
void enumerate_one(enumeration *state, const tt_gdi_enumerated_font &font)
{
    if (font.device)
        return;
    const tt_gdi_logical_font &l = font.logical;
    const std::string face = face_of(l);
    const int32_t body = font.ascent - font.internal_leading;
    if (font.raster) {
        std::string name = face;
        add_word(&name, GDI_WORD_GDI);
        add_word(&name, GDI_WORD_RASTER);
        if (l.italic)
            add_word(&name, GDI_WORD_ITALIC);
        if (l.underline)
            add_word(&name, GDI_WORD_UNDERLINE);
        if (l.strike_out)
            add_word(&name, GDI_WORD_STRIKEOUT);
        // Several sizes of a raster face share one plain name, so the alternate name adds height,
        // width, weight and character set, such as -13-5-400-0. Duplicates are judged by this
        // name, not the plain one.
        std::string alternate = face;
        add_word(&alternate, GDI_WORD_GDI);
        add_word(&alternate, GDI_WORD_RASTER);
        add_number(&alternate, l.height);
        add_number(&alternate, l.width);
        add_number(&alternate, l.weight);
        add_number(&alternate, l.char_set);
        if (find_gdi_font_entry(*state->list, alternate.c_str()) || body == 0)
            return;
        auto *entry = new tt_gdi_font_entry{};
        entry->logical = l;
        entry->name = name;
        entry->alternate = alternate;
        entry->size = static_cast<float>(body);
        // For raster entries this is the taller of line height and body in pixels, not a quotient
        // as it is for vector entries.
        entry->height_ratio = static_cast<float>(std::max(font.height, body));
        entry->width_ratio = 1.0f;
        entry->flags = font.truetype ? GDI_FLAGS_DEFINED : GDI_FLAGS_RASTER;
        entry->encoding = GDI_ENCODING_RASTER;
        append_entry(state->list, entry);
        return;
    }
    std::string name = face;
    add_word(&name, GDI_WORD_GDI);
    add_word(&name, GDI_WORD_VECTOR);
    if (l.italic)
        add_word(&name, GDI_WORD_ITALIC);
    if (l.underline)
        add_word(&name, GDI_WORD_UNDERLINE);
    if (l.strike_out)
        add_word(&name, GDI_WORD_STRIKEOUT);
    // Only the exact bold weight earns the word. A font of another weight gets the same name as
    // the regular one and is dropped by the duplicate check if that is already listed.
    if (l.weight == GDI_BOLD_WEIGHT)
        add_word(&name, GDI_WORD_BOLD);
    if (find_gdi_font_entry(*state->list, name.c_str()))
        return;
    // The list owns the entry from the append on; free_gdi_font_list deletes it.
    auto *entry = new tt_gdi_font_entry{};
    entry->logical = l;
    entry->name = name;
    entry->size = 0.0f;
    entry->height_ratio = body > 0 ? static_cast<float>(std::max(font.height, body)) / static_cast<float>(body) : 1.0f;
    entry->width_ratio = width_ratio(font.average_width, font.ascent);
    entry->flags = GDI_FLAGS_ENUMERATED_VECTOR;
    entry->encoding = GDI_ENCODING_VECTOR;
    append_entry(state->list, entry);
    // The flag stops the recursion after one level: a variant adds its own entry and returns here
    // without producing variants again.
    if (!font.truetype || state->in_variants)
        return;
    state->in_variants = true;
    // Encodes the styles of the reported font as bits: italic 1, underline 2, strikeout 4, bold 8.
    // A bold italic font gives 9, and the loop skips 9 because that entry has just been made.
    const int current = (l.italic ? 1 : 0) | (l.underline ? 2 : 0) | (l.strike_out ? 4 : 0) |
                        (l.weight == GDI_BOLD_WEIGHT ? 8 : 0);
    for (int combination = 0; combination < 16; ++combination) {
        if (combination == current)
            continue;
        // The copy keeps the measurements of the reported font, so all variants share its height
        // and width ratios without being measured again.
        tt_gdi_enumerated_font variant = font;
        variant.logical.italic = (combination & 1) ? 1 : 0;
        variant.logical.underline = (combination & 2) ? 1 : 0;
        variant.logical.strike_out = (combination & 4) ? 1 : 0;
        // Without the bold bit a bold font falls back to 400, while any other weight is kept, so a
        // light font's non-bold variants stay light.
        variant.logical.weight = (combination & 8) ? GDI_BOLD_WEIGHT : (l.weight == GDI_BOLD_WEIGHT ? 400 : l.weight);
        enumerate_one(state, variant);
    }
    state->in_variants = false;
}

/* Enumerates the installed families: each TrueType family's regular font,
 * measured on the desktop at its natural size. */
void enumerate_system_fonts(tt_gdi_font_entry **list)
{
    enumeration state{list, false};
    for (const std::string &family : gdi::font_families()) {
        if (family.empty() || family.size() > static_cast<size_t>(GDI_FACE_NAME_LIMIT))
            continue;  // a longer face cannot be named
        // Value initialization leaves the device and raster flags false and the height 0, so the
        // font takes the vector path and GDI chooses the height at which it is measured.
        tt_gdi_enumerated_font font{};
        font.logical.weight = 400;
        font.logical.char_set = GDI_DEFAULT_CHARSET;
        set_face(&font.logical, family.c_str());
        platform::Handle handle = gdi::create_font(spec_of(font.logical));
        gdi::TextMetrics m;
        const bool measured = handle != platform::kNullHandle && measure_font(handle, &m);
        // The font exists only for the measurement; the list keeps the description, not a handle.
        if (handle != platform::kNullHandle)
            gdi::delete_object(handle);
        if (!measured)
            continue;
        font.logical.height = m.height;
        font.logical.width = m.ave_char_width;
        font.height = m.height;
        font.ascent = m.ascent;
        font.internal_leading = m.internal_leading;
        font.average_width = m.ave_char_width;
        // Marking the family as TrueType makes enumerate_one add the 15 other style combinations,
        // giving up to 16 entries for each measured family.
        font.truetype = true;
        enumerate_one(&state, font);
    }
}

/* ---- glyphs ---- */

tt_gdi_glyph *find_in_bucket(tt_gdi_glyph_sizes *sizes, uint32_t code)
{
    // The low eight bits pick the bucket, so 0x41 and 0x141 share one and the full code has to be
    // compared.
    for (tt_gdi_glyph *g = sizes->buckets[code & 0xFF]; g; g = g->next)
        if (g->code == code)
            return g;
    return nullptr;
}

// Returns the glyph record for a size and creates an empty one at the head of the font's list when
// there is none, so the result is not null. The font owns the records.
tt_gdi_glyph_sizes *glyph_sizes(tt_gdi_display_font *font, int32_t size)
{
    for (tt_gdi_glyph_sizes *s = font->glyphs; s; s = s->next)
        if (s->size == size)
            return s;
    auto *s = new tt_gdi_glyph_sizes{};
    s->size = size;
    s->next = font->glyphs;
    font->glyphs = s;
    return s;
}

void purge_glyphs(tt_gdi_display_font *font)
{
    // Each record and each glyph is unlinked before it is freed, so no link is read from freed
    // memory. The font ends with an empty list and can be filled again.
    while (tt_gdi_glyph_sizes *s = font->glyphs) {
        font->glyphs = s->next;
        for (tt_gdi_glyph *&head : s->buckets)
            while (tt_gdi_glyph *g = head) {
                head = g->next;
                free_gdi_glyph(g);
            }
        delete s;
    }
}

/* The character's width in the selected font: ABC widths (wide), else
 * the plain width, else the narrow forms. A character the font's own face
 * lacks keeps the width of what the GDI layer draws for it (the glyph of
 * a face that has it, or a box), so that it takes its room beside its
 * neighbours instead of being drawn over them. */
bool character_width(platform::Handle dc, uint32_t code, int32_t *advance, int32_t *box)
{
    gdi::AbcWidth abc;
    // The advance counts negative bearings, the box does not, so ink that overhangs still fits.
    // With a = -2, b = 10 and c = 1 the advance is 9 and the box 11.
    if (gdi::char_abc_widths(dc, code, code, &abc)) {
        *advance = abc.a + static_cast<int32_t>(abc.b) + abc.c;
        *box = std::max(abc.a, 0) + static_cast<int32_t>(abc.b) + std::max(abc.c, 0);
        return true;
    }
    int32_t width = 0;
    // The alternatives are tried left to right until one succeeds. The comma expression stores the
    // sum of the narrow ABC widths and then yields true; the narrow calls are limited to codes
    // below 256.
    if (gdi::char_widths(dc, code, code, &width) ||
        (code < 256 && gdi::char_abc_widths_narrow(dc, code, code, &abc) &&
         ((width = abc.a + static_cast<int32_t>(abc.b) + abc.c), true)) ||
        (code < 256 && gdi::char_widths_narrow(dc, code, code, &width))) {
        *advance = *box = width;
        return true;
    }
    return false;
}

constexpr int32_t BOX_TOP_MARGIN_BASE = 4;

// Room above the nominal size for accents and tall ink: 6 rows at size 16, 19 at size 120.
// render_gdi_glyph places the baseline with it and capital_rows subtracts from the same value, so
// both must use this function.
int32_t top_margin(int32_t size) { return BOX_TOP_MARGIN_BASE + size / 8; }

} // namespace

bool parse_gdi_font_name(const char *name, size_t length, tt_gdi_font_name *out)
{
    *out = tt_gdi_font_name{};
    if (!name)
        return false;
    // The length is an upper bound; an earlier terminator ends the name.
    length = strnlen(name, length);
    size_t at = 0;
    while (at < length && name[at] != '-')
        ++at;
    // An empty face is refused, and so is one longer than the limit, before the copy below can run
    // past the field.
    if (at == 0 || at > static_cast<size_t>(GDI_FACE_NAME_LIMIT))
        return false;
    std::memcpy(out->face, name, at);
    out->face[at] = 0;
    out->hyphen = at < length;
    while (at < length) {
        // Each pass steps over one hyphen and takes the text up to the next. In "Arial-GDI-VECTOR"
        // the face ends at 5 and the words start at 6 and 10.
        const size_t start = ++at;  // past the hyphen
        while (at < length && name[at] != '-')
            ++at;
        const size_t n = at - start;
        // Words match whole and without regard to case, in any order; unknown ones are ignored
        // rather than making the parse fail.
        for (const word_row &w : WORDS)
            if (std::strlen(w.text) == n && strncasecmp(name + start, w.text, n) == 0)
                out->words |= w.bit;
    }
    return true;
}

tt_gdi_font_entry *find_gdi_font_entry(tt_gdi_font_entry *list, const char *name)
{
    if (!name)
        return nullptr;
    // Either name may match. A plain raster name shared by several sizes finds the entry listed
    // first, and the alternate name reaches a particular size.
    for (tt_gdi_font_entry *e = list; e; e = e->next)
        if (same_name(e->name, name) || same_name(e->alternate, name))
            return e;
    return nullptr;
}

void free_gdi_font_list(tt_gdi_font_entry **list)
{
    // The head moves on before its entry is deleted, so the list pointer is null at the end and
    // can be used for a new enumeration.
    while (tt_gdi_font_entry *e = *list) {
        *list = e->next;
        delete e;
    }
}

void enumerate_gdi_font(tt_gdi_font_entry **list, const tt_gdi_enumerated_font &font)
{
    // A fresh state for each reported font; the variants flag matters only within the recursion of
    // this one call.
    enumeration state{list, false};
    enumerate_one(&state, font);
}

void enumerate_gdi_fonts(tt_gdi_font_entry **enumerated, tt_gdi_font_display *display)
{
    // The system is asked only while the list is empty. Later displays reuse the same entries and
    // just register them in their own tables.
    if (!*enumerated)
        enumerate_system_fonts(enumerated);
    for (const tt_gdi_font_entry *e = *enumerated; e; e = e->next)
        if (!find_gdi_font_entry(display->defined, e->name.c_str()))
            register_entry(display->table, e);
    // From here on define_gdi_font accepts names from the enumerated list as known to this
    // display.
    display->enumerated_registered = -1;
}

int32_t define_gdi_font(tt_gdi_font_display *display, const char *name, tt_gdi_font_entry *enumerated)
{
    if (!name)
        return 0;
    // A known name succeeds at once, without a second entry. Enumerated names count only when they
    // have been registered for this display.
    if ((display->enumerated_registered && find_gdi_font_entry(enumerated, name)) ||
        find_gdi_font_entry(display->defined, name))
        return -1;
    tt_gdi_font_name parsed;
    if (!parse_gdi_font_name(name, std::strlen(name), &parsed) || !parsed.hyphen)
        return 0;
    // Only vector fonts can be made from a name. A raster name succeeds solely through the lookup
    // above, when the font is already listed.
    if (!(parsed.words & GDI_WORD_GDI) || !(parsed.words & GDI_WORD_VECTOR) || (parsed.words & GDI_WORD_RASTER))
        return 0;
    tt_gdi_logical_font logical{};
    logical.weight = (parsed.words & GDI_WORD_BOLD) ? GDI_BOLD_WEIGHT : 400;
    logical.italic = (parsed.words & GDI_WORD_ITALIC) ? 1 : 0;
    logical.underline = (parsed.words & GDI_WORD_UNDERLINE) ? 1 : 0;
    logical.strike_out = (parsed.words & GDI_WORD_STRIKEOUT) ? 1 : 0;
    logical.char_set = GDI_DEFAULT_CHARSET;
    logical.clip_precision = GDI_CLIP_EMBEDDED;
    set_face(&logical, parsed.face);
    platform::Handle font = gdi::create_font(spec_of(logical));
    if (font == platform::kNullHandle)
        return 0;
    gdi::TextMetrics m;
    // The trial font proves that the description can be created and supplies the ratios. It is
    // deleted either way, and a failure leaves the lists untouched.
    const bool measured = measure_font(font, &m);
    gdi::delete_object(font);
    if (!measured)
        return 0;
    auto *entry = new tt_gdi_font_entry{};
    entry->logical = logical;
    // The requested spelling is kept, so the same request finds this entry next time; the same
    // words in another order would make a separate one.
    entry->name = name;
    entry->height_ratio = height_ratio(m);
    entry->width_ratio = width_ratio(m.ave_char_width, m.ascent);
    entry->flags = GDI_FLAGS_DEFINED;
    entry->encoding = GDI_ENCODING_VECTOR;
    append_entry(&display->defined, entry);
    register_entry(display->table, entry);
    return -1;
}

void define_default_gdi_fonts(tt_gdi_font_entry *enumerated, tt_gdi_font_display *display)
{
    struct default_font {
        const char *vector;
        const char *raster;
        int32_t category;
    };
    static const default_font defaults[] = {
        {"Arial-GDI-VECTOR", "MS Sans Serif-GDI-RASTER", FONT_CATEGORY_SANS_SERIF},
        {"Times New Roman-GDI-VECTOR", "MS Serif-GDI-RASTER", FONT_CATEGORY_ROMAN},
        {"Courier New-GDI-VECTOR", "Courier-GDI-RASTER", FONT_CATEGORY_TYPEWRITER},
    };
    // Each category receives at most one name: the vector font if it can be defined, else the
    // raster one.
    for (const default_font &d : defaults) {
        const char *chosen = d.vector;
        if (!define_gdi_font(display, d.vector, enumerated)) {
            chosen = d.raster;
            // This can succeed only for a raster font that is already listed; otherwise the
            // category is left without a GDI font.
            if (!define_gdi_font(display, d.raster, enumerated))
                continue;
        }
        if (display->table)
            add_font_name_to_category(d.category, display->table, chosen);
    }
}

std::string gdi_font_request_name(const char *face, bool italic, bool bold)
{
    // A null face counts as empty. The style words are added in the order enumerate_one uses, so
    // the result matches the names of enumerated entries.
    std::string name = face ? face : "";
    add_word(&name, GDI_WORD_GDI);
    add_word(&name, GDI_WORD_VECTOR);
    if (italic)
        add_word(&name, GDI_WORD_ITALIC);
    if (bold)
        add_word(&name, GDI_WORD_BOLD);
    return name;
}

// Limits the sizes at which fonts are really created: 1 becomes 2, 50 stays 50, and everything
// from 127 up becomes 254. Callers make up the difference by scaling.
int32_t gdi_created_size(int32_t requested)
{
    if (requested <= 2)
        return 2;
    return requested <= 126 ? requested : 254;
}

void free_gdi_glyph(tt_gdi_glyph *glyph)
{
    // Null is accepted. The glyph is not unlinked here, so a cached one must be taken out of its
    // bucket first.
    if (!glyph)
        return;
    delete[] glyph->bits;
    delete glyph;
}

namespace {

/* The rows from the baseline of an "A" of font drawn at size to the top
 * of its ink, as the glyph box of that size lays it out; 0 where it
 * cannot be drawn. */
int32_t capital_rows(tt_gdi_display_font *font, int32_t size)
{
    // Upright, unstretched and not smoothed, so the bitmap has one bit per pixel and any nonzero
    // byte in a row means ink.
    tt_gdi_character a{'A', 0.0f, 1.0f, 0.0f, false};
    tt_gdi_glyph *glyph = render_gdi_glyph(a, font, size);
    if (!glyph)
        return 0;
    int32_t empty = 0;
    for (int32_t row = 0; row < glyph->height; ++row) {
        const uint8_t *bits = glyph->bits + static_cast<size_t>(row) * glyph->row_bytes;
        if (std::any_of(bits, bits + glyph->row_bytes, [](uint8_t b) { return b != 0; }))
            break;
        ++empty;
    }
    free_gdi_glyph(glyph);
    // The baseline lies top_margin(size) + size rows down. At size 120 that is 139, so ink
    // starting at row 50 gives 89 rows. A glyph without ink counts every row as empty and gives
    // zero or less, which the callers reject.
    return top_margin(size) + size - empty;
}

} // namespace

tt_gdi_display_font *find_gdi_font(const char *name, tt_gdi_font_display *display, tt_gdi_font_entry *enumerated)
{
    // Enumerated fonts take precedence over those defined for the display.
    tt_gdi_font_entry *entry = find_gdi_font_entry(enumerated, name);
    if (!entry)
        entry = find_gdi_font_entry(display->defined, name);
    if (!entry)
        return nullptr;
    auto *font = new tt_gdi_display_font{};
    const float requested = display->text_size;
    // The fraction is dropped before limiting, and the scale below restores it: a text size of
    // 12.5 creates size 12 with scale 1.04, and 300 creates 254 with scale about 1.18.
    const int32_t created = gdi_created_size(static_cast<int32_t>(requested));
    font->requested_size = requested;
    font->created_size = created;
    font->scale = requested / static_cast<float>(created);
    font->defined = entry->logical;
    font->used = entry->logical;
    // A negative height asks GDI for the character height without the internal leading, and width
    // 0 lets it choose the natural proportions.
    font->used.height = -created;
    font->used.width = 0;
    font->used.escapement = 0;
    font->used.orientation = 0;
    font->width_ratio = entry->width_ratio;
    font->font = gdi::create_font(spec_of(font->used));
    gdi::TextMetrics m;
    if (font->font == platform::kNullHandle || !measure_font(font->font, &m)) {
        // The partly filled font can be released this way because free_gdi_font skips null handles
        // and an empty glyph list.
        free_gdi_font(font);
        return nullptr;
    }
    font->descent = m.descent;
    font->max_width = m.max_char_width;
    font->capital_correction = 1.0f;
    {
        // Measured at a size large enough that a pixel more or less of
        // the "A" does not matter.
        constexpr int32_t reference = 120;
        // Unless the created size is itself 120, this measurement makes render_gdi_glyph create a
        // variant font. If the "A" rises 80 rows, the correction is 120 / 80 = 1.5; unusable
        // results leave it at 1.0.
        const int32_t above = capital_rows(font, reference);
        if (above > 0 && above <= reference)
            font->capital_correction = static_cast<float>(reference) / static_cast<float>(above);
        // The font made for the measure is no variant anything asked for:
        // the first glyph of another size or angle makes its own.
        if (font->variant != platform::kNullHandle && font->variant_size == reference) {
            // The handle must be cleared along with the deletion, or render_gdi_glyph could reuse
            // it and free_gdi_font would delete it again.
            gdi::delete_object(font->variant);
            font->variant = platform::kNullHandle;
        }
    }
    // This correction is stored on the display, not the font, so the font found last determines
    // it. With size 20 and 16 rows it becomes 1.25; at sizes up to 3 the old value stays.
    if (created > 3) {
        const int32_t divisor = capital_rows(font, created);
        if (divisor > 0)
            display->height_correction = static_cast<float>(created) / static_cast<float>(divisor);
    }
    return font;
}

tt_gdi_glyph *render_gdi_glyph(const tt_gdi_character &character, tt_gdi_display_font *font, int32_t size)
{
    if (!font || size <= 0 || size > 4096)
        return nullptr;
    // Only an unrotated, unslanted glyph at the created size can use the base font. A stretch of 0
    // counts as none, like 1.
    const bool upright = character.angle == 0.0f && (character.stretch == 1.0f || character.stretch == 0.0f) &&
                         character.slant == 0.0f && size == font->created_size;
    platform::Handle handle = font->font;
    int32_t descent = font->descent;
    if (!upright) {
        // The font keeps one variant, reused while angle, stretch, slant and size all match.
        // Drawing a run with the same values creates it once; alternating values recreate it each
        // time.
        const bool same = font->variant != platform::kNullHandle && font->variant_angle == character.angle &&
                          font->variant_stretch == character.stretch && font->variant_slant == character.slant &&
                          font->variant_size == size;
        if (!same) {
            if (font->variant != platform::kNullHandle)
                gdi::delete_object(font->variant);
            tt_gdi_logical_font l = font->used;
            // GDI takes angles in tenths of a degree, so 30 degrees becomes 300.
            l.escapement = l.orientation = static_cast<int32_t>(std::lround(character.angle * 10.0f));
            l.height = -size;
            // With size 20, width ratio 0.5 and stretch 1.5 the requested average width is 15. A
            // stretch of 0 leaves the width to GDI.
            l.width = character.stretch != 0.0f
                          ? static_cast<int32_t>(std::lround(static_cast<float>(size) * font->width_ratio * character.stretch))
                          : 0;
            // Any nonzero slant selects italic; its amount affects only whether the variant can be
            // reused.
            l.italic = character.slant != 0.0f ? 1 : font->used.italic;
            font->variant = gdi::create_font(spec_of(l));
            gdi::TextMetrics m;
            if (font->variant == platform::kNullHandle || !measure_font(font->variant, &m)) {
                if (font->variant != platform::kNullHandle)
                    gdi::delete_object(font->variant);
                font->variant = platform::kNullHandle;
                return nullptr;
            }
            // The keys are recorded only after creation and measurement have succeeded; a failure
            // leaves a null variant, which the next call does not take for a match.
            font->variant_angle = character.angle;
            font->variant_stretch = character.stretch;
            font->variant_slant = character.slant;
            font->variant_size = size;
            font->variant_descent = m.descent;
            font->variant_width = m.max_char_width;
        }
        handle = font->variant;
        descent = font->variant_descent;
    }

    platform::Handle dc = gdi::create_memory_dc(platform::kNullHandle);
    if (dc == platform::kNullHandle)
        return nullptr;
    const int saved = gdi::save_dc(dc);
    tt_gdi_glyph *glyph = nullptr;
    platform::Handle old_font = gdi::select_object(dc, handle);
    int32_t advance = 0, cell = 0;
    if (old_font != platform::kNullHandle && character_width(dc, character.code, &advance, &cell)) {
        int32_t width, height, x, y;
        if (character.angle == 0.0f) {
            // The quarter and the 6 extra columns leave room for overhang beside the cell: a cell
            // of 12 gives 21 columns, with the origin 3 in from the left.
            width = cell + cell / 4 + 6;
            height = descent + size + top_margin(size);
            x = 3;
            y = top_margin(size) + size;  // baseline, from the top
        } else {
            // The box is a square on the cell's diagonal, so any rotation fits its length. Size
            // 16, descent 4 and cell 15 give 25, plus the descent again makes 29.
            const double diagonal = std::sqrt(double(size + descent) * (size + descent) + double(cell) * cell);
            width = height = static_cast<int32_t>(std::lround(diagonal)) + descent;
            // Place the origin so that the rotated cell stays inside.
            const double radians = character.angle * 3.14159265358979323846 / 180.0;
            const double c = std::cos(radians), s = std::sin(radians);
            // The origin depends on the quadrant in which the text runs. In a box of 29 with
            // descent 4, text at 30 degrees starts at x 4, y 25, near the lower left, and at -30
            // degrees at 14, 14.
            x = c >= 0 ? (s >= 0 ? descent : width / 2) : (s >= 0 ? width / 2 : width - descent);
            y = s >= 0 ? height - descent : height / 2;
            if (c < 0 && s < 0)
                y = descent + size;
        }
        const bool smooth = character.smooth && gdi::font_smoothing();
        const int32_t bits_per_pixel = smooth ? 24 : 8;
        // Bitmap rows are padded to four bytes: 21 columns take 24 bytes at 8 bits per pixel and
        // 64 at 24 bits.
        const int32_t stride = ((width * bits_per_pixel / 8) + 3) & ~3;
        // The 8 bytes behind the header hold two palette entries; the second stays zero and so is
        // black.
        std::vector<uint8_t> info(gdi::kDibHeaderSize + 8, 0);
        gdi::DibHeader header;
        header.width = width;
        header.height = height;  // bottom-up
        header.bit_count = static_cast<uint16_t>(bits_per_pixel);
        header.colors_used = smooth ? 0 : 2;
        gdi::write_dib_header(header, info.data());
        if (!smooth) {
            uint8_t *palette = info.data() + gdi::kDibHeaderSize;
            palette[0] = palette[1] = palette[2] = 255;  // white, then black
        }
        void *bits = nullptr;
        platform::Handle dib = gdi::create_dib_section(dc, info.data(), smooth ? gdi::kDibHeaderSize : info.size(),
                                                  gdi::kDibRgbColors, &bits);
        if (dib != platform::kNullHandle && bits) {
            platform::Handle old_bitmap = gdi::select_object(dc, dib);
            auto *pixels = static_cast<uint8_t *>(bits);
            // White is 0xFF in the three-byte format but palette index 0 in the other, hence the
            // two fill values.
            std::memset(pixels, smooth ? 0xFF : 0, static_cast<size_t>(stride) * height);  // white
            gdi::set_background_mode(dc, gdi::kTransparent);
            gdi::set_text_color(dc, 0x000000);
            gdi::set_text_align(dc, gdi::kAlignBaseline | gdi::kAlignLeft);
            const char16_t c = static_cast<char16_t>(character.code);
            // Baseline alignment makes x and y the glyph origin, the same values that are stored
            // with the glyph below.
            gdi::text_out(dc, x, y, &c, 1);

            glyph = new tt_gdi_glyph{};
            glyph->code = character.code;
            glyph->advance = advance;
            glyph->width = width;
            glyph->height = height;
            glyph->origin_x = x;
            glyph->origin_y = y;
            glyph->bits_per_pixel = smooth ? 8 : 1;
            glyph->row_bytes = smooth ? width : (width + 7) / 8;
            // The buffer must start zeroed, since the one-bit branch only sets bits and leaves
            // background pixels alone.
            glyph->bits = new uint8_t[static_cast<size_t>(glyph->row_bytes) * height]();
            for (int32_t row = 0; row < height; ++row) {
                // The bitmap stores its bottom row first, so rows are read in reverse to put the
                // top row first in the glyph.
                const uint8_t *source = pixels + static_cast<size_t>(height - 1 - row) * stride;  // bottom-up
                uint8_t *target = glyph->bits + static_cast<size_t>(row) * glyph->row_bytes;
                for (int32_t col = 0; col < width; ++col) {
                    // Smoothed text is black on white, so inverting gives coverage: 0 for
                    // background, 255 for full ink. Otherwise the leftmost pixel is the highest
                    // bit; column 10 sets 0x20 in byte 1.
                    if (smooth)
                        target[col] = static_cast<uint8_t>(255 - source[col * 3]);
                    else if (source[col] != 0)
                        target[col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
                }
            }
            // A bitmap cannot be deleted while it is selected, so the old one is put back first;
            // the font is deselected below for the same reason.
            if (old_bitmap != platform::kNullHandle)
                gdi::select_object(dc, old_bitmap);
        }
        if (dib != platform::kNullHandle)
            gdi::delete_object(dib);
    }
    if (old_font != platform::kNullHandle)
        gdi::select_object(dc, old_font);
    if (saved)
        gdi::restore_dc(dc, saved);
    gdi::delete_dc(dc);
    // The caller owns the result and releases it with free_gdi_glyph, unless it links it into a
    // font's cache. It is null when the context, the width or the bitmap could not be had.
    return glyph;
}

int32_t gdi_glyph_width(tt_gdi_display_font *font, uint32_t code, float explicit_size, float requested_size,
                        float height_correction, tt_gdi_glyph_width *out)
{
    *out = {0.0f, -1, 0};
    // A nonzero explicit size is taken as it is; the display's height correction applies only to
    // the requested size. The result is then cut to whole pixels.
    const float wanted = explicit_size != 0.0f ? explicit_size : requested_size * height_correction;
    const int32_t s = static_cast<int32_t>(wanted);
    const int32_t c = gdi_created_size(s);
    tt_gdi_glyph_sizes *sizes = glyph_sizes(font, c);
    tt_gdi_glyph *glyph = find_in_bucket(sizes, code);
    if (!glyph) {
        glyph = render_gdi_glyph(tt_gdi_character{code, 0.0f, 1.0f, 0.0f, false}, font, c);
        // Only successful glyphs enter the cache, so a character that failed is tried again on the
        // next call.
        if (glyph) {
            glyph->next = sizes->buckets[code & 0xFF];
            sizes->buckets[code & 0xFF] = glyph;
        }
    }
    // Scales the advance from the created size to the wanted one: at size 300 the glyph is made at
    // 254, and an advance of 127 becomes 150.
    if (glyph)
        *out = {static_cast<float>(glyph->advance) * static_cast<float>(s) / static_cast<float>(c), 0, 1};
    // The answer is the same whether or not a glyph was found; callers tell the cases apart by the
    // values in out.
    return -1;
}

void free_gdi_font(tt_gdi_display_font *font)
{
    if (!font)
        return;
    // Releases all that the font owns: cached glyphs, the base font and the variant if there is
    // one. The list entry it was made from is not touched, since its description was copied.
    purge_glyphs(font);
    if (font->font != platform::kNullHandle)
        gdi::delete_object(font->font);
    if (font->variant != platform::kNullHandle)
        gdi::delete_object(font->variant);
    delete font;
}

namespace {

/* The system-specific record keeps the enumerated list; it frees the list
 * through the hook table. */
struct gdi_font_list_registration {
    gdi_font_list_registration() { core_hooks.font_list_release = free_gdi_font_list; }
};
// Constructing this object during static initialization installs the release hook, so nothing has
// to call a setup routine.
const gdi_font_list_registration font_list_registration;

} // namespace
