/*
 * msw_objects.cpp - the GDI driver's colours, pens, brushes and fonts: the
 * colour functions of each colour mode (XOR drawing included) and the three
 * most-recently-used object caches, shared by the screen displays and
 * private to printer and metafile displays.
 *
 * Relies on platform/gdi for the objects, the display's fill patterns for
 * hatches and the draw services' colour cube for dithered true colours.
 *
 * Workload: a picture uses a handful of colours and weights, looked up once
 * per change of rendition part; a hit walks a short list from its front.
 * The caches are bounded by the device's NUMPENS, NUMBRUSHES and NUMFONTS
 * (2339, 2046 and 2339 by default, 8 outside the NT family); a full cache
 * gives back its least recently used entry.
 *
 * Entries live on the heap (the shared set outlives any one display's
 * pool blocks until the system is reset). Each entry lists every display
 * that selected its object, so that an object is taken out of every DC
 * that holds it before it is deleted.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/line_styles.h"
#include "update/device_units.h"
#include "draw/draw_services.h"
#include "draw/pixel_values.h"
#include "draw/styled_polyline.h"
#include "msw/msw_drawing.h"
#include "runtime/system_services.h"
#include "update/display.h"
#include "update/halftone_patterns.h"
#include "update/net_rendition.h"

namespace gdi = platform::gdi;
using platform::ColorRef;
using platform::Handle;
using platform::kNullHandle;

/* ---- the entries ---- */

struct tt_msw_pen_entry {
    // Entries form a singly linked list with the most recently used at the front, so take_last
    // finds the eviction candidate at the tail.
    tt_msw_pen_entry *next;
    uint32_t style;
    int32_t width;
    ColorRef color;
    tt_line_style *line_style;  // counted while the pen holds it, or null
    // The cache owns this handle. Callers of msw_find_pen select it but must not delete it;
    // release_pen_entry does that.
    Handle pen;
    // Plain pointers that own nothing. msw_free_object_caches removes a stopping display from
    // them, so a later eviction never reaches a display that is gone.
    std::vector<tt_msw_data *> users;
};

// One cached brush. The whole request is kept as the key, because the GDI handle cannot be asked
// which pattern, phase or pass it was built for.
struct tt_msw_brush_entry {
    tt_msw_brush_entry *next;
    tt_msw_brush_key key;       // image_bits is not kept (null)
    Handle brush;
    std::vector<tt_msw_data *> users;
};

// One cached font. The logical record alone does not identify it: the same record at another pixel
// size, angle or width scale needs its own GDI font, so those values are part of the match in
// msw_find_font.
struct tt_msw_font_entry {
    tt_msw_font_entry *next;
    tt_gdi_logical_font logical;
    int32_t pixel_size;
    int32_t escapement;
    float width_scale;
    Handle font;
    std::vector<tt_msw_data *> users;
};

namespace {

/* ---- colours ---- */

ColorRef true_color(uint32_t color)
{
    // Swaps the red and blue bytes, since a GDI colour keeps red in the low byte: 0x112233 becomes
    // 0x332211. The top byte is dropped. Applying the function twice gives back the original 24
    // bits.
    return ((color >> 16) & 0xFFu) | (color & 0xFF00u) | ((color & 0xFFu) << 16);
}

/* The colour-index table of the DIB header (mapped colour mode). */
uint32_t mapped_index(const tt_msw_data *msw, uint32_t color)
{
    // The table holds 16-bit entries directly behind the header, so 512 bytes beyond the header
    // make 256 entries. Index 300 would then lie past the end and is returned unchanged, as is
    // every index when there is no table.
    const uint32_t index = color & 0xFFFFu;
    if (!msw->dib_header || msw->dib_header_size < static_cast<int32_t>(gdi::kDibHeaderSize))
        return index;
    const int32_t entries = (msw->dib_header_size - static_cast<int32_t>(gdi::kDibHeaderSize)) / 2;
    if (static_cast<int32_t>(index) >= entries)
        return index;
    uint16_t value = 0;
    // Copied bytewise because the header is a byte buffer with no promised alignment for 16-bit
    // reads.
    std::memcpy(&value, msw->dib_header + gdi::kDibHeaderSize + 2 * index, sizeof value);
    return value;
}

// True colour needs a single pass even under XOR, so the pass is reset to 0. Drawing color ^ base
// over a background of base leaves color, and drawing it again brings base back. Red 0xFF0000 on
// blue 0x0000FF gives 0x0000FF ^ 0xFF0000 = 0xFF00FF in GDI order.
ColorRef true_color_function(tt_msw_data *msw, uint32_t color, uint32_t base, int32_t *pass)
{
    *pass = 0;
    if (msw->current_rop != MSW_ROP_XOR)
        return true_color(color);
    return true_color(color) ^ true_color(base);
}

// The pass value is a small protocol with the caller: it starts at 0, and a 1 on return means the
// same primitive has to be drawn again with the colour of a second call, which sets it back to 0.
// Outside XOR one call is enough.
ColorRef palette_color_function(tt_msw_data *msw, uint32_t color, uint32_t base, int32_t *pass)
{
    if (msw->current_rop != MSW_ROP_XOR) {
        *pass = 0;
        return gdi::palette_index(color & 0xFFFFu);
    }
    // XOR of palette indices: first the background index (taking the
    // background to index 0), then the colour's own index.
    if (!*pass) {
        *pass = 1;
        return gdi::palette_index(base & 0xFFFFu);
    }
    *pass = 0;
    return gdi::palette_index(color & 0xFFFFu);
}

// Mapped indices are XORed after translation, since the translated index is what reaches the
// palette. With a mapped colour of 6 and a mapped background of 3 the single-pass index is 5, and
// 3 ^ 5 = 6.
ColorRef mapped_color_function(tt_msw_data *msw, uint32_t color, uint32_t base, int32_t *pass)
{
    if (msw->current_rop != MSW_ROP_XOR) {
        *pass = 0;
        return gdi::palette_index(mapped_index(msw, color));
    }
    const ColorRef x = gdi::palette_index(mapped_index(msw, color) ^ mapped_index(msw, base));
    // One pass is enough when the device answers that it can show the combined index exactly.
    // Otherwise the two passes of palette_color_function are used: background index first, then
    // the colour's own. A call with the pass already at 1 skips this test, so a sequence once
    // begun is completed.
    if (!*pass && msw->drawing_dc && gdi::nearest_color(msw->drawing_dc, x) == x)
        return x;
    if (!*pass) {
        *pass = 1;
        return gdi::palette_index(mapped_index(msw, base));
    }
    *pass = 0;
    return gdi::palette_index(mapped_index(msw, color));
}

ColorRef plain_color(tt_msw_data *msw, uint32_t color)
{
    // The colour without any XOR treatment and without a pass, for text, text background and the
    // contrast colour of a face drawn normally.
    switch (msw->color_mode) {
    case 0: return gdi::palette_index(color & 0xFFFFu);
    case 2: return gdi::palette_index(mapped_index(msw, color));
    default: return true_color(color);
    }
}

void set_text_color(tt_msw_data *msw, uint32_t color)
{
    if (msw->drawing_dc)
        gdi::set_text_color(msw->drawing_dc, plain_color(msw, color));
    // The cache keeps the caller's colour value, not the GDI colour sent to the DC, so comparisons
    // against it must use the untranslated value.
    msw->cached_text_color = static_cast<int32_t>(color);
}

void set_background_color(tt_msw_data *msw, uint32_t color)
{
    if (msw->drawing_dc)
        gdi::set_background_color(msw->drawing_dc, plain_color(msw, color));
    msw->cached_background_color = static_cast<int32_t>(color);
}

/* ---- users ---- */

/* Every display that selected the entry's object is listed once, so that
 * an eviction can take the object out of each of their DCs. */
void add_user(std::vector<tt_msw_data *> &users, tt_msw_data *msw)
{
    // Listing a display twice would break msw_free_object_caches, which erases a single occurrence
    // per entry.
    if (std::find(users.begin(), users.end(), msw) == users.end())
        users.push_back(msw);
}

// Answers the least recently used entry without unlinking it, or null for an empty list.
// cache_slot reuses the entry in place and then moves it to the front.
template <typename Entry>
Entry *take_last(Entry **head)
{
    Entry **link = head;
    while (*link && (*link)->next)
        link = &(*link)->next;
    return *link;
}

// Relinks through the address of the pointer that leads to the entry, so no predecessor is needed.
// Moving C in A, B, C first makes B's link null, then C points at A and the head at C. An entry
// that is not in the list leaves the list as it was.
template <typename Entry>
void move_to_front(Entry **head, Entry *entry)
{
    if (*head == entry)
        return;
    for (Entry **link = head; *link; link = &(*link)->next)
        if (*link == entry) {
            *link = entry->next;
            entry->next = *head;
            *head = entry;
            // The links have just been rewritten, so the walk has to stop here.
            return;
        }
}

// Empties an entry but does not free it, so that cache_slot can reuse it. The order matters: GDI
// does not delete a pen that is still selected into a DC, so every user lets go of it first.
void release_pen_entry(tt_msw_pen_entry *entry)
{
    for (tt_msw_data *user : entry->users)
        msw_deselect_pen(user);
    entry->users.clear();
    if (entry->line_style) {
        // Gives back the count taken by retain_line_style in msw_find_pen. Clearing the pointer
        // keeps a reused entry from giving it back twice.
        free_line_style(entry->line_style);
        entry->line_style = nullptr;
    }
    if (entry->pen)
        gdi::delete_object(entry->pen);
    entry->pen = kNullHandle;
}

// The same order as for pens: out of every user's DC, then deleted. The entry itself stays
// allocated for reuse.
void release_brush_entry(tt_msw_brush_entry *entry)
{
    for (tt_msw_data *user : entry->users)
        msw_deselect_brush(user);
    entry->users.clear();
    if (entry->brush)
        gdi::delete_object(entry->brush);
    entry->brush = kNullHandle;
}

void release_font_entry(tt_msw_font_entry *entry)
{
    // msw_deselect_font also copes with displays that hold no drawing DC at the moment, by going
    // through the window's own DC.
    for (tt_msw_data *user : entry->users)
        msw_deselect_font(user);
    entry->users.clear();
    if (entry->font)
        gdi::delete_object(entry->font);
    entry->font = kNullHandle;
}

/* Finds the entry matching `same` or makes room for a new one at the front:
 * a full cache gives back its last entry (released and reused in place),
 * otherwise a new entry is allocated. `fresh` tells the caller to make the
 * object. */
template <typename Entry, typename Same, typename Release>
Entry *cache_slot(Entry **head, int32_t *count, int32_t limit, Same same, Release release, bool *fresh)
{
    *fresh = false;
    for (Entry *e = *head; e; e = e->next)
        if (same(*e)) {
            // Reordering during the walk is harmless because the function returns at once. This
            // step is what keeps the list in order of last use.
            move_to_front(head, e);
            return e;
        }
    Entry *entry;
    // A limit of 0 or less counts as 1, so a lookup can always store its object. With limit 2 and
    // the list A, B, a miss releases B and reuses it: the list becomes B, A and the count stays 2.
    if (*count >= std::max(limit, 1) && *head) {
        entry = take_last(head);
        release(entry);
    } else {
        // A new entry is linked at the front and counted before its object exists. The caller must
        // fill it in or undo this with drop_front.
        entry = new Entry{};
        entry->next = *head;
        *head = entry;
        ++*count;
    }
    // Only matters for a reused entry, which is still at the tail; a newly allocated one is
    // already at the front.
    move_to_front(head, entry);
    *fresh = true;
    // A reused entry still carries the key fields of its former object, so the caller has to
    // overwrite all of them when fresh is set.
    return entry;
}

/* Drops the entry at the front when its object could not be made. */
template <typename Entry>
void drop_front(Entry **head, int32_t *count)
{
    // Relies on cache_slot having left the failed entry at the front, with no other lookup in
    // between. The entry has no object, no users and no line style count at this point, so
    // deleting it is enough.
    Entry *e = *head;
    if (!e)
        return;
    *head = e->next;
    delete e;
    --*count;
}

/* ---- DIB pattern brushes ---- */

/* Makes a brush of a width x height pattern whose pixel (x, y), y counted
 * from the top, is value(x, y): a GDI colour in true colour, a colour
 * index (through the mapped table or the palette) otherwise. */
template <typename Value>
Handle dib_brush(tt_msw_data *msw, int32_t width, int32_t height, Value value)
{
    // A pattern without pixels or with a side above 256 gets no brush here; msw_find_brush then
    // falls back to a solid one for hatches and images.
    if (width <= 0 || height <= 0 || width > 256 || height > 256)
        return kNullHandle;
    const bool rgb = msw->color_mode == 1;
    // DIB rows are padded to a multiple of 4 bytes. A width of 5 takes (15 + 3) & ~3 = 16 bytes in
    // true colour and (5 + 3) & ~3 = 8 bytes with indices.
    const int32_t row = rgb ? (3 * width + 3) & ~3 : (width + 3) & ~3;
    // With palette colours the colour table holds 256 two-byte indices instead of RGB entries,
    // hence 512 bytes; 24-bit pixels need no table.
    const size_t table = rgb ? 0 : 2 * 256;
    std::vector<uint8_t> packed(gdi::kDibHeaderSize + table + static_cast<size_t>(row) * height, 0);
    gdi::DibHeader header;
    header.width = width;
    header.height = -height;  // rows top-down
    header.bit_count = rgb ? 24 : 8;
    header.colors_used = rgb ? 0 : 256;
    gdi::write_dib_header(header, packed.data());
    if (!rgb)
        for (uint32_t i = 0; i < 256; ++i) {
            // Pixels are stored as bare indices and translated here once, so the callbacks must
            // not map them themselves. In palette mode the table is the identity.
            const uint16_t index = static_cast<uint16_t>(msw->color_mode == 2 ? mapped_index(msw, i) : i);
            std::memcpy(packed.data() + gdi::kDibHeaderSize + 2 * i, &index, 2);
        }
    uint8_t *bits = packed.data() + gdi::kDibHeaderSize + table;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = value(x, y);
            uint8_t *p = bits + static_cast<size_t>(y) * row;
            if (rgb) {
                // A GDI colour has blue in its high byte while a 24-bit DIB stores blue first, so
                // the bytes are written from high to low.
                p[3 * x] = static_cast<uint8_t>(v >> 16);  // blue
                p[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                p[3 * x + 2] = static_cast<uint8_t>(v);
            } else {
                // Keeps the low 8 bits, which is what the 256-entry table can address.
                p[x] = static_cast<uint8_t>(v);
            }
        }
    // Tells GDI how to read the colour table: as indices into the palette of the DC, or as RGB. It
    // has to agree with the table size chosen above.
    const uint32_t usage = rgb ? gdi::kDibRgbColors : gdi::kDibPalColors;
    if (msw->dib_pattern_brushes)
        return gdi::create_dib_pattern_brush(packed.data(), packed.size(), usage);
    // Without the direct form the pattern goes through the movable pattern
    // block, grown when the pattern does not fit.
    tt_msw_pattern_block &block = msw->pattern;
    // The block is kept and stays locked between calls, so a pattern no larger than an earlier one
    // costs only a copy.
    if (!block.handle || block.size < static_cast<int32_t>(packed.size())) {
        if (block.handle) {
            gdi::global_unlock(block.handle);
            gdi::global_free(block.handle);
        }
        // Clearing the record before allocating means that a failed allocation leaves an empty
        // block, and the next call tries again instead of using the freed handle.
        block = tt_msw_pattern_block{};
        block.handle = gdi::global_alloc(gdi::kMemMoveable | gdi::kMemZeroInit, packed.size());
        if (!block.handle)
            return kNullHandle;
        block.locked = static_cast<uint8_t *>(gdi::global_lock(block.handle));
        block.size = static_cast<int32_t>(packed.size());
        block.capacity = block.size - static_cast<int32_t>(gdi::kDibHeaderSize + table);
        block.bits = block.locked ? block.locked + gdi::kDibHeaderSize + table : nullptr;
    }
    if (!block.locked)
        return kNullHandle;
    std::memcpy(block.locked, packed.data(), packed.size());
    return gdi::create_dib_pattern_brush_block(block.handle, usage);
}

/* The fill pattern bit of pattern `index` at (x, y) of a brush's pattern,
 * y counted from the top (the brush's first row is its top row). */
bool pattern_bit(const tt_display *display, int32_t index, int32_t x, int32_t y)
{
    // An index with no pattern behind it reads as set everywhere: a hatch then takes its contrast
    // colour throughout, and a dither value with such a pattern covers the values before it.
    if (!display || index < 0 || index >= DISPLAY_NAMED_PATTERNS + DISPLAY_LEVEL_PATTERNS)
        return true;
    const int32_t size = display->fill_pattern_size;
    if (!display->fill_patterns[index] || size <= 0)
        return true;
    // Columns repeat every pattern size, so x = 11 with a size of 8 reads column 3. Rows go
    // through the display's own conversion from top-down order.
    return fill_pattern_bit(display, index, fill_pattern_row_from_top(display, y), x % size);
}

int32_t pattern_side(const tt_display *display)
{
    const int32_t size = display ? display->fill_pattern_size : 0;
    // Accepts sides of 4 and 16 and uses 8 for anything else, including a missing display, so
    // dib_brush always gets a valid size.
    return size == 4 || size == 16 ? size : 8;
}

Handle make_brush(tt_msw_data *msw, const tt_msw_brush_key &key)
{
    const tt_display *display = msw->display;
    // A dither of one value needs no pattern. It falls through to the solid case, where key.color
    // already holds that value's colour.
    if (key.requested && key.dither_count > 1) {
        // A dithered true colour: the first pixel value where no further
        // value's pattern has its bit set.
        const int32_t side = pattern_side(display);
        return dib_brush(msw, side, side, [&](int32_t x, int32_t y) {
            uint32_t v = key.dither_pixels[0];
            // The loop runs to the end on purpose, so the highest-numbered value with its bit set
            // wins. If the patterns of values 1 and 2 are both set at a pixel, it takes value 2;
            // if neither is, value 0.
            for (int32_t i = 1; i < key.dither_count; ++i)
                if (pattern_bit(display, key.dither_patterns[i], x, y))
                    v = key.dither_pixels[i];
            // Dither values are the caller's pixel values. They are turned into GDI colours only
            // for 24-bit patterns; otherwise the DIB's table translates them.
            return msw->color_mode == 1 ? true_color(v) : v;
        });
    }
    switch (key.kind) {
    case MSW_BRUSH_HATCH: {
        const int32_t side = pattern_side(display);
        // A pattern's set bits take the contrast colour over the face
        // colour, as on every other path (the GL stipple pass, the hatch
        // lines of printers and metafiles). Colour indices in the pattern
        // are the bare indices (the DIB's table maps them); true colours
        // are GDI colours.
        const uint32_t set = msw->color_mode == 1 ? key.contrast : key.contrast & 0xFFFFu;
        const uint32_t clear = msw->color_mode == 1 ? key.color : key.color & 0xFFFFu;
        return dib_brush(msw, side, side, [&](int32_t x, int32_t y) {
            return pattern_bit(display, key.pattern, x, y) ? set : clear;
        });
    }
    case MSW_BRUSH_IMAGE: {
        if (!key.image_bits)
            return kNullHandle;
        const uint32_t set = msw->color_mode == 1 ? key.contrast : key.contrast & 0xFFFFu;
        const uint32_t clear = msw->color_mode == 1 ? key.color : key.color & 0xFFFFu;
        const int32_t w = key.image_width, h = key.image_height;
        // The brush is laid from the DC's top row; the pattern from the
        // device's bottom row (user_pattern_row), so the brush's row y,
        // which lands on device rows last_line - y (mod h), shows the
        // pattern row of those.
        return dib_brush(msw, w, h, [&](int32_t x, int32_t y) {
            // The difference turns negative once y passes the phase, for example 3 - 5 = -2, so
            // this relies on user_pattern_row bringing the row back into 0 to h - 1 before it
            // indexes the image.
            const int32_t source_row = user_pattern_row(key.image_phase - y, h, key.image_flipped != 0);
            const bool on = key.image_bits[static_cast<size_t>(source_row) * w + x] != 0;
            if (key.image_pass == MSW_IMAGE_PASS_WHOLE)
                return on ? set : clear;
            // A keep value of 1 retains the image's set pixels; any other value retains the clear
            // ones.
            const bool kept = key.image_keep == 1 ? on : !on;
            // The two partial passes complement each other. ANDing the mask clears kept pixels to
            // 0 and leaves the rest alone; ORing the colour pass then fills the kept pixels, while
            // its 0 elsewhere changes nothing.
            if (key.image_pass == MSW_IMAGE_PASS_MASK)
                return kept ? 0u : 0xFFFFFFu;
            return kept ? (on ? set : clear) : 0u;
        });
    }
    default:
        // key.color is already a GDI colour here, with any XOR applied by msw_select_face_brush.
        return gdi::create_solid_brush(key.color);
    }
}

// Decides whether a cached brush can stand in for a request. Image bits cannot be compared because
// the entry does not keep them; the image's id, phase, orientation, pass and keep mode stand for
// them.
bool same_brush(const tt_msw_brush_key &a, const tt_msw_brush_key &b)
{
    if (a.kind != b.kind || a.requested != b.requested)
        return false;
    // For a dithered request the RGB value decides, since the pixel values and patterns in the key
    // were derived from it.
    const bool color = a.requested ? a.requested_rgb == b.requested_rgb : a.color == b.color;
    switch (a.kind) {
    case MSW_BRUSH_HATCH: return a.pattern == b.pattern && a.contrast == b.contrast && color;
    case MSW_BRUSH_IMAGE:
        return a.image_id == b.image_id && a.image_phase == b.image_phase && a.image_flipped == b.image_flipped &&
               a.image_pass == b.image_pass && a.image_keep == b.image_keep && a.contrast == b.contrast && color;
    default: return color;
    }
}

/* The dash and gap lengths of a user-styled pen, from the style's first
 * element: plain lengths in the sequence and the lengths of its dash,
 * blank and contrast records, scaled unless the lengths are absolute. */
std::vector<uint32_t> style_lengths(const tt_msw_data *msw, const tt_line_style *style)
{
    std::vector<uint32_t> lengths;
    const tt_line_style_element *element = style ? style->elements : nullptr;
    if (!element)
        return lengths;
    while (element->next)  // the first parallel line is the last of the list
        element = element->next;
    float scale = 1.0f;
    // A missing display or a scale of 0 or less leaves the lengths unscaled.
    if (!(style->flags & LINE_STYLE_ABSOLUTE_LENGTH) && msw->display && msw->display->device.line_pattern_scale > 0)
        scale = msw->display->device.line_pattern_scale;
    int32_t record = 0;
    // Stops at the number of dashes a GDI pen can take; the rest of a longer sequence is left out.
    for (int32_t i = 0; i < element->sequence_count && lengths.size() < gdi::kMaxDashCount; ++i) {
        const int32_t entry = element->sequence[i];
        float length = 0.0f;
        // Non-negative entries are lengths themselves. A negative entry is a kind code whose
        // length is in the next unused record, so the record counter runs separately from the
        // sequence index.
        if (entry >= 0) {
            length = static_cast<float>(entry);
        } else if (record < element->record_count) {
            const tt_line_style_record &r = element->records[record++];
            // Glyphs and whole-line lengths have no fixed dash length and are left out. Their
            // record has already been consumed, so later entries still meet their own records.
            if (entry == LINE_ENTRY_GLYPH || r.value >= LINE_LENGTH_WHOLE)
                continue;
            length = r.value;
        }
        const long rounded = std::lround(length * scale);
        // The lower bound of 1 keeps a zero-length dot visible. A length of 4 at scale 1.5 becomes
        // 6, and a length of 0 becomes 1.
        lengths.push_back(static_cast<uint32_t>(std::clamp<long>(rounded, 1, gdi::kMaxPenWidth * 16)));
    }
    return lengths;
}

Handle make_pen(tt_msw_data *msw, uint32_t style, int32_t width, ColorRef color, const tt_line_style *line_style)
{
    // A one-pixel solid line takes the simple pen form, and any cap and join bits in the style are
    // ignored for it.
    if ((style & gdi::kPenStyleMask) == 0 && width == 1)
        return gdi::create_pen(gdi::kPenSolid, 1, color);
    const gdi::BrushSpec brush{gdi::kBrushSolid, color};
    if ((style & gdi::kPenStyleMask) == gdi::kPenUserStyle) {
        const std::vector<uint32_t> lengths = style_lengths(msw, line_style);
        // Only a style that yields at least one length can become a user-styled pen. Otherwise the
        // style bits are cleared, which leaves a solid pen that keeps its cap and join bits.
        if (!lengths.empty())
            return gdi::create_geometric_pen(style, static_cast<uint32_t>(width), brush, lengths.data(),
                                             lengths.size());
        style &= ~gdi::kPenStyleMask;
    }
    return gdi::create_geometric_pen(style, static_cast<uint32_t>(width), brush, nullptr, 0);
}

} // namespace

/* ---- shared with the other files of the driver ---- */

int32_t msw_cache_limit(int32_t device_value, int32_t fallback, int32_t platform)
{
    // With a fallback of 2339, a device count of -1 gives 2339 on NT and 8 elsewhere; a count of
    // 20 gives 20 and 8; a count of 4 gives 4 on both.
    int32_t limit = device_value < 1 ? fallback : device_value;
    if (platform != PLATFORM_NT)
        limit = std::min(limit, SMALL_PLATFORM_CACHE_LIMIT);
    return limit;
}

void msw_point_at_caches(tt_msw_data *msw, tt_msw_cache_set *set)
{
    // The record gets pointers, not copies, so an entry added or evicted by one screen display is
    // seen at once by the others. The set must therefore outlive its use by the display.
    msw->pen_cache = &set->pens;
    msw->brush_cache = &set->brushes;
    msw->font_cache = &set->fonts;
    msw->pen_limit = &set->pen_limit;
    msw->brush_limit = &set->brush_limit;
    msw->font_limit = &set->font_limit;
    msw->pen_count = &set->pen_count;
    msw->brush_count = &set->brush_count;
    msw->font_count = &set->font_count;
}

tt_msw_cache_set *msw_cache_set(tt_msw_data *msw)
{
    // Binding happens at the first lookup, when the output kind and a DC to ask are more likely to
    // be known than at creation. Later calls only identify the set already bound.
    if (!msw->pen_cache) {
        tt_msw_cache_set *set = msw_screen_kind(msw->output_kind) ? msw_shared_caches() : &msw->per_device;
        // A limit of 0 marks a per-device set whose limits were not read yet. With the positive
        // default limits msw_cache_limit never answers 0, so the device is asked once.
        if (set == &msw->per_device && set->pen_limit == 0) {
            // With neither DC at hand the device counts are taken as 0, which selects the default
            // limits.
            const Handle dc = msw->drawing_dc ? msw->drawing_dc : msw->information_dc;
            set->pen_limit = msw_cache_limit(dc ? gdi::device_caps(dc, gdi::Cap::NumPens) : 0, DEFAULT_MAX_PENS,
                                         msw->platform);
            set->brush_limit = msw_cache_limit(dc ? gdi::device_caps(dc, gdi::Cap::NumBrushes) : 0,
                                           DEFAULT_MAX_BRUSHES, msw->platform);
            set->font_limit = msw_cache_limit(dc ? gdi::device_caps(dc, gdi::Cap::NumFonts) : 0, DEFAULT_MAX_FONTS,
                                          msw->platform);
        }
        msw_point_at_caches(msw, set);
    }
    // The address of the pen list head tells which set is bound, so all the cache pointers have to
    // be changed together, as msw_point_at_caches does.
    if (msw->pen_cache == &msw_shared_caches()->pens)
        return msw_shared_caches();
    return &msw->per_device;
}

void msw_install_color_mode(tt_display *display, tt_msw_data *msw, int32_t color_mode)
{
    msw->color_mode = color_mode;
    // The text setters are the same for every mode because plain_color looks at the mode on each
    // call; only the XOR-aware colour function differs.
    msw->text_color_function = set_text_color;
    msw->background_color_function = set_background_color;
    switch (color_mode) {
    case 0:
        msw->color_function = palette_color_function;
        // A null display is accepted: the record is still set up, and only the dot routine is left
        // as it was.
        if (display)
            display->own_actions.draw_dc_dots = msw_draw_dots_palette;
        break;
    case 2:
        msw->color_function = mapped_color_function;
        if (display)
            display->own_actions.draw_dc_dots = msw_draw_dots_mapped;
        break;
    default:
        msw->color_function = true_color_function;
        if (display)
            display->own_actions.draw_dc_dots = msw_draw_dots_true_color;
        break;
    }
}

int32_t msw_line_weight(const tt_net_rendition *rendition, const tt_line_rendition *line)
{
    if (!line)
        return 1;
    // A pixel weight of 0 or more takes precedence; a negative one means the weight is still in
    // its own units and has to be converted.
    if (line->pixel_weight >= 0)
        return line->pixel_weight;
    const float pixels = size_to_device_units(rendition, line->weight_units, line->weight, 1.0f, 0, nullptr);
    // Rounds half up: 2.5 becomes 3 and 0.3 becomes 0. Callers that need a visible line must raise
    // the result to 1 themselves, as msw_select_line_pen does.
    return static_cast<int32_t>(pixels + 0.5f);
}

int32_t msw_line_cap_code(const tt_line_rendition *line)
{
    return line ? static_cast<int32_t>(line->pattern & LINE_MODIFIER_START_CAP) : 0;
}

int32_t msw_line_join_code(const tt_line_rendition *line)
{
    // The join lies in the second byte of the pattern word and is shifted down to a small code:
    // 0x200 gives 2, which msw_select_line_pen takes as bevelled.
    return line ? static_cast<int32_t>((line->pattern & LINE_MODIFIER_JOIN) >> 8) : 0;
}

int32_t msw_dash_cap_code(const tt_line_rendition *line)
{
    return line ? static_cast<int32_t>((line->pattern & LINE_MODIFIER_DASH_CAP) >> 12) : 0;
}

Handle msw_find_pen(tt_msw_data *msw, uint32_t style, int32_t width, ColorRef color, tt_line_style *line_style)
{
    tt_msw_cache_set *set = msw_cache_set(msw);
    const bool solid = (style & gdi::kPenStyleMask) == 0;
    // Dropping the style lets solid lines of different line styles share one pen, and avoids
    // holding a count on a style the pen does not use.
    if (solid)
        line_style = nullptr;
    bool fresh = false;
    tt_msw_pen_entry *entry = cache_slot(
        &set->pens, &set->pen_count, set->pen_limit,
        [&](const tt_msw_pen_entry &e) {
            // Line styles are matched by address. That works because the entry holds a count on
            // its style, so the address cannot pass to another style while the entry lives.
            return e.style == style && e.width == width && e.color == color &&
                   (solid || e.line_style == line_style);
        },
        release_pen_entry, &fresh);
    if (fresh) {
        entry->style = style;
        entry->width = width;
        entry->color = color;
        entry->pen = make_pen(msw, style, width, color, line_style);
        if (!entry->pen) {
            drop_front(&set->pens, &set->pen_count);
            return kNullHandle;
        }
        // Recorded and counted only once the pen exists, so the failure path above has no count to
        // give back.
        entry->line_style = line_style;
        if (line_style)
            retain_line_style(line_style);
    }
    // Runs on hits too, since a pen made for one display may now be selected into another
    // display's DC and must be taken out of both before deletion.
    add_user(entry->users, msw);
    return entry->pen;
}

Handle msw_find_brush(tt_msw_data *msw, const tt_msw_brush_key &key)
{
    tt_msw_cache_set *set = msw_cache_set(msw);
    bool fresh = false;
    tt_msw_brush_entry *entry = cache_slot(
        &set->brushes, &set->brush_count, set->brush_limit,
        [&](const tt_msw_brush_entry &e) { return same_brush(e.key, key); }, release_brush_entry, &fresh);
    if (fresh) {
        entry->key = key;
        // The pixels belong to the caller's image and may be gone by the next lookup, so the
        // pointer is not kept. The brush is built from the caller's key below, which still has it.
        entry->key.image_bits = nullptr;
        entry->brush = make_brush(msw, key);
        // The solid substitute is stored under the pattern's key, so later requests for that
        // pattern get it from the cache without trying to build the pattern again.
        if (!entry->brush && key.kind != MSW_BRUSH_SOLID)
            entry->brush = gdi::create_solid_brush(key.color);  // no pattern could be built
        if (!entry->brush) {
            drop_front(&set->brushes, &set->brush_count);
            return kNullHandle;
        }
    }
    add_user(entry->users, msw);
    return entry->brush;
}

Handle msw_find_font(tt_msw_data *msw, const tt_gdi_logical_font *record, int32_t pixel_size, int32_t escapement,
                     float width_scale, float aspect)
{
    if (!record)
        return kNullHandle;
    tt_msw_cache_set *set = msw_cache_set(msw);
    bool fresh = false;
    tt_msw_font_entry *entry = cache_slot(
        &set->fonts, &set->font_count, set->font_limit,
        [&](const tt_msw_font_entry &e) {
            // Compares the fields that shape the font. The face name is compared over at most the
            // array's length, because it may fill the array without a terminator. The width scale
            // must match exactly.
            const tt_gdi_logical_font &a = e.logical;
            return a.weight == record->weight && a.italic == record->italic &&
                   a.underline == record->underline && a.strike_out == record->strike_out &&
                   a.char_set == record->char_set && a.out_precision == record->out_precision &&
                   a.clip_precision == record->clip_precision && a.quality == record->quality &&
                   a.pitch_and_family == record->pitch_and_family &&
                   std::strncmp(a.face, record->face, sizeof a.face) == 0 && e.pixel_size == pixel_size &&
                   e.escapement == escapement && e.width_scale == width_scale;
        },
        release_font_entry, &fresh);
    if (fresh) {
        entry->logical = *record;
        entry->pixel_size = pixel_size;
        entry->escapement = escapement;
        entry->width_scale = width_scale;
        gdi::FontSpec spec;
        // A negative height asks GDI for a character height of that many units rather than a cell
        // height that includes internal leading.
        spec.height = -pixel_size;
        // A width of 0 lets GDI choose the natural width. Otherwise an average character width is
        // given: 20 pixels at scale 0.5 and aspect 1.0 gives 10.
        spec.width = width_scale == 1.0f ? 0 : static_cast<int32_t>(pixel_size * width_scale * aspect + 0.5f);
        spec.escapement = escapement;
        // Orientation follows escapement because in GDI's compatible graphics mode the two have to
        // be equal. Both are in tenths of a degree, so 900 is a quarter turn.
        spec.orientation = escapement;
        spec.weight = record->weight;
        spec.italic = record->italic != 0;
        spec.underline = record->underline != 0;
        spec.strike_out = record->strike_out != 0;
        spec.char_set = record->char_set;
        spec.out_precision = record->out_precision;
        spec.clip_precision = record->clip_precision;
        spec.quality = record->quality;
        spec.pitch_and_family = record->pitch_and_family;
        // The length is bounded by the array, so a name that fills it completely is taken whole
        // without reading past it.
        spec.face.assign(record->face, strnlen(record->face, sizeof record->face));
        entry->font = gdi::create_font(spec);
        if (!entry->font) {
            drop_front(&set->fonts, &set->font_count);
            return kNullHandle;
        }
    }
    add_user(entry->users, msw);
    return entry->font;
}

void msw_deselect_pen(tt_msw_data *msw)
{
    // GDI has no plain deselect; an object leaves a DC only when another of its kind takes its
    // place. The stock pen is never deleted, so it can stay there.
    if (msw->drawing_dc)
        gdi::select_object(msw->drawing_dc, msw->stock_null_pen ? msw->stock_null_pen
                                                                : gdi::stock_object(gdi::Stock::NullPen));
    // The cached state would otherwise still claim that the old pen is selected, and the next
    // primitive could skip selecting its own.
    msw_reset_cached_state(msw);
}

void msw_deselect_brush(tt_msw_data *msw)
{
    // As with pens, a stock object pushes the brush out, and the cached state is forgotten so that
    // the next fill selects its brush again.
    if (msw->drawing_dc)
        gdi::select_object(msw->drawing_dc, msw->stock_null_brush ? msw->stock_null_brush
                                                                  : gdi::stock_object(gdi::Stock::NullBrush));
    msw_reset_cached_state(msw);
}

void msw_deselect_font(tt_msw_data *msw)
{
    // The font the DC started with is preferred; the device default stands in when none was
    // recorded.
    const Handle font = msw->stock_font ? msw->stock_font : gdi::stock_object(gdi::Stock::DeviceDefaultFont);
    if (msw->drawing_dc) {
        gdi::select_object(msw->drawing_dc, font);
    } else if (msw->window) {
        // A display between updates holds no DC: the font may still be
        // selected into the window's own DC, so one is fetched for it.
        if (Handle dc = gdi::get_dc(msw->window)) {
            gdi::select_object(dc, font);
            gdi::release_dc(msw->window, dc);
        }
    }
    msw_reset_cached_state(msw);
}

int32_t msw_select_line_pen(tt_net_rendition *rendition, tt_msw_data *msw, const tt_line_rendition *line,
                            int32_t *pass)
{
    // An answer of 0 means that no pen was selected and the line cannot be drawn; -1 means the DC
    // is ready.
    if (!line || !msw->drawing_dc || !msw->color_function)
        return 0;
    // Batched primitives belong to the pen and brush selected now, so they must be drawn before
    // either changes.
    msw_flush_batch(msw, true);
    // The window background is what XOR drawing is computed against; without a window it counts as
    // 0.
    const uint32_t base = rendition->window ? rendition->window->color[0] : 0;
    // Called once per selection, because in the index modes each call can move the pass on to its
    // next step.
    const ColorRef color = msw->color_function(msw, line->color, base, pass);
    const int32_t width = std::max(msw_line_weight(rendition, line), 1);
    tt_line_style *style = line->style;
    const bool solid = !style || (style->flags & LINE_STYLE_SOLID);
    Handle pen = kNullHandle;
    if (msw->geometric_pens) {
        // Caps and joins from the line's pattern word: no cap is flat, 2
        // square, any other round; join 0 mitred, 2 bevelled, any other
        // round.
        const int32_t cap = msw_line_cap_code(line), join = msw_line_join_code(line);
        uint32_t pen_style = gdi::kPenGeometric;
        pen_style |= cap == 0 ? gdi::kPenEndFlat : cap == 2 ? gdi::kPenEndSquare : gdi::kPenEndRound;
        pen_style |= join == 0 ? gdi::kPenJoinMiter : join == 2 ? gdi::kPenJoinBevel : gdi::kPenJoinRound;
        if (!solid)
            pen_style |= gdi::kPenUserStyle;
        pen = msw_find_pen(msw, pen_style, width, color, solid ? nullptr : style);
    }
    // Reached when the device has no geometric pens or the pen could not be made. The line then
    // becomes one pixel wide without cap or join bits, since GDI's cosmetic pens allow no other
    // width.
    if (!pen)
        pen = msw_find_pen(msw, solid ? gdi::kPenSolid : gdi::kPenUserStyle, 1, color, solid ? nullptr : style);
    if (!pen)
        return 0;
    gdi::select_object(msw->drawing_dc, pen);
    // Transparent mode leaves the gaps of a dashed line showing what lies beneath. The cached mode
    // saves the GDI call when nothing changes.
    if (msw->cached_background_mode != gdi::kTransparent) {
        gdi::set_background_mode(msw->drawing_dc, gdi::kTransparent);
        msw->cached_background_mode = gdi::kTransparent;
    }
    return -1;
}

tt_msw_face_request msw_face_request(const tt_net_rendition *rendition)
{
    // Without a face the request stays zero: pattern 0 and no direct RGB colour. It is handed on
    // by value, so msw_select_face_brush can alter its copy freely.
    tt_msw_face_request request{};
    const tt_face_rendition *face = rendition->face;
    if (!face)
        return request;
    request.id = face->serial;
    request.color = face->front_color;
    request.contrast_color = face->contrast_color;
    request.pattern = face->pattern;
    request.face = face;
    return request;
}

void msw_select_face_brush(tt_net_rendition *rendition, tt_msw_data *msw, tt_msw_face_request face, int32_t *pass,
                           bool plotter_fill)
{
    if (!msw->drawing_dc || !msw->color_function)
        return;
    msw_flush_batch(msw, true);
    const bool xor_mode = msw->current_rop == MSW_ROP_XOR;
    const uint32_t base = rendition->window ? rendition->window->color[0] : 0;
    const bool plotter = msw->technology == gdi::kTechPlotter && !msw->raster_device;
    if (xor_mode && msw->color_mode == 0 && face.requested && msw->palette) {
        // XOR of palette indices needs an index, never a dithered colour.
        const uint32_t rgb = face.requested_rgb;
        // The palette search expects a GDI colour, hence the byte swap. From here on the face is
        // treated as an ordinary indexed one and goes through the two-pass XOR.
        face.color = gdi::nearest_palette_index(msw->palette, true_color(rgb)) & 0xFFFFu;
        face.requested = false;
    }
    ColorRef color = 0;
    // A plotter fill has no brush of its own: the else branch selects the null brush, and the edge
    // pen further down carries the colour.
    if (!(plotter && plotter_fill)) {
        tt_msw_brush_key key{};
        // The device can show the RGB value directly, so no dithering is needed and one pass is
        // enough under XOR as well. Devices with 4 bits per pixel take the dithering branch
        // instead.
        if (face.requested && msw->color_mode == 1 && msw->bits_pixel != 4) {
            key.color = true_color(face.requested_rgb);
            if (xor_mode)
                key.color ^= true_color(base);
            *pass = 0;
            face.requested = false;
        } else if (face.requested) {
            // A true colour on a colour-mapped display: dithered over the
            // colour cube.
            const uint8_t rgb[3] = {static_cast<uint8_t>(face.requested_rgb >> 16),
                                    static_cast<uint8_t>(face.requested_rgb >> 8),
                                    static_cast<uint8_t>(face.requested_rgb)};
            uint32_t pixels[DITHER_PIXEL_LIMIT] = {};
            int32_t patterns[DITHER_PIXEL_LIMIT] = {};
            // Keeps the count within the two arrays and at 1 or more, so pixels[0] is always a
            // usable value below.
            const int32_t n = std::clamp(rgb_to_pixel(rgb, rendition, pixels, patterns), 1, DITHER_PIXEL_LIMIT);
            key.requested = true;
            // The unused top byte is masked off so that equal colours find the same cache entry.
            key.requested_rgb = face.requested_rgb & 0xFFFFFFu;
            key.dither_count = n;
            for (int32_t i = 0; i < n; ++i) {
                key.dither_pixels[i] = pixels[i];
                key.dither_patterns[i] = patterns[i];
            }
            // Used for the brush when the dither has a single value, and for the edge pen in any
            // case, since a pen cannot be dithered.
            key.color = msw->color_mode == 2 ? gdi::palette_index(mapped_index(msw, pixels[0]))
                                             : gdi::palette_index(pixels[0]);
            *pass = 0;
        } else {
            if (xor_mode && face.pattern != 0) {
                // The contrast colour works on a copy of the pass. If it advanced the real one,
                // the face colour below would get the second pass's value while the contrast had
                // the first's.
                int32_t contrast_pass = *pass;
                key.contrast = msw->color_function(msw, face.contrast_color, base, &contrast_pass);
            } else {
                key.contrast = plain_color(msw, face.contrast_color);
            }
            key.color = msw->color_function(msw, face.color, base, pass);
        }
        // A dithered face ignores its fill pattern, because the brush pattern is already taken up
        // by the dither.
        if (face.pattern == 0 || face.requested) {
            key.kind = MSW_BRUSH_SOLID;
        } else if (face.pattern == MSW_IMAGE_PATTERN && face.face && face.face->user_pattern) {
            const tt_pixel_block *image = face.face->user_pattern;
            key.kind = MSW_BRUSH_IMAGE;
            key.image_id = static_cast<int32_t>(reinterpret_cast<uintptr_t>(image) >> 3);
            key.image_width = image->element_size;
            key.image_height = image->element_count;
            key.image_bits = static_cast<const uint8_t *>(image->data);
            key.image_flipped = face.face->user_pattern_flipped;
            // Anchors the image to the device's bottom row: with last_line 767 and 10 rows the
            // phase is 7. An image without rows gets 0, which avoids a division by zero.
            key.image_phase = image->element_count > 0 ? msw->last_line % image->element_count : 0;
            key.image_pass = face.image_pass;
            // The keep mode has no effect on a whole-image brush, so it is set to 0 there and
            // faces that differ only in that mode share one brush.
            key.image_keep = face.image_pass != MSW_IMAGE_PASS_WHOLE ? face.face->user_pattern_mode : 0;
        } else {
            // An image pattern with no image attached is drawn solid in the face colour.
            key.kind = face.pattern == MSW_IMAGE_PATTERN ? MSW_BRUSH_SOLID : MSW_BRUSH_HATCH;
            key.pattern = face.pattern;
            if (key.kind == MSW_BRUSH_HATCH && (msw_debug_word(msw->display) & MSW_DEBUG_SWAP_HATCH))
                std::swap(key.color, key.contrast);
        }
        // Taken after a possible swap, so an edge pen matches the colour that ended up as the
        // brush's main one.
        color = key.color;
        if (Handle brush = msw_find_brush(msw, key))
            gdi::select_object(msw->drawing_dc, brush);
    } else {
        color = plain_color(msw, face.color);
        gdi::select_object(msw->drawing_dc, msw->stock_null_brush ? msw->stock_null_brush
                                                                  : gdi::stock_object(gdi::Stock::NullBrush));
    }
    const bool edge_pen = msw->ellipse_fill || (msw_debug_word(msw->display) & MSW_DEBUG_EDGE_PEN) ||
                          (plotter && plotter_fill);
    Handle pen = edge_pen ? msw_find_pen(msw, gdi::kPenSolid, 1, color, nullptr) : kNullHandle;
    // GDI outlines filled shapes with the current pen, so without an edge pen the null pen keeps
    // the fill to its interior. It also stands in when the edge pen cannot be made.
    if (!pen)
        pen = msw->stock_null_pen ? msw->stock_null_pen : gdi::stock_object(gdi::Stock::NullPen);
    gdi::select_object(msw->drawing_dc, pen);
    // The counterpart of the transparent mode in msw_select_line_pen. Both go through the cached
    // mode, so GDI is called only when drawing switches between lines and faces.
    if (msw->cached_background_mode != gdi::kOpaque) {
        gdi::set_background_mode(msw->drawing_dc, gdi::kOpaque);
        msw->cached_background_mode = gdi::kOpaque;
    }
}

void msw_free_object_caches(tt_display *, tt_msw_data *msw)
{
    // A display that never looked up an object has no set bound, and asking for one here would
    // bind it just to release it.
    if (!msw->pen_cache) {
        msw_reset_cached_state(msw);
        return;
    }
    tt_msw_cache_set *set = msw_cache_set(msw);
    if (set == msw_shared_caches()) {
        // The objects stay for the other screen displays; this display only
        // leaves their user lists, giving back what its DC holds.
        const bool deselect = msw->keep_dc && msw->drawing_dc;
        for (tt_msw_pen_entry *e = set->pens; e; e = e->next)
            if (auto it = std::find(e->users.begin(), e->users.end(), msw); it != e->users.end()) {
                if (deselect)
                    gdi::select_object(msw->drawing_dc, msw->stock_null_pen ? msw->stock_null_pen
                                                                            : gdi::stock_object(gdi::Stock::NullPen));
                // One erase is enough because add_user lists a display once. The iterator is not
                // used afterwards, and the outer loop runs over the entries, not over this vector.
                e->users.erase(it);
            }
        for (tt_msw_brush_entry *e = set->brushes; e; e = e->next)
            if (auto it = std::find(e->users.begin(), e->users.end(), msw); it != e->users.end()) {
                if (deselect)
                    gdi::select_object(msw->drawing_dc,
                                       msw->stock_null_brush ? msw->stock_null_brush
                                                             : gdi::stock_object(gdi::Stock::NullBrush));
                e->users.erase(it);
            }
        for (tt_msw_font_entry *e = set->fonts; e; e = e->next)
            if (auto it = std::find(e->users.begin(), e->users.end(), msw); it != e->users.end()) {
                if (deselect)
                    gdi::select_object(msw->drawing_dc,
                                       msw->stock_font ? msw->stock_font
                                                       : gdi::stock_object(gdi::Stock::DeviceDefaultFont));
                e->users.erase(it);
            }
    } else {
        if (msw->drawing_dc) {
            // The stock objects go in first so that none of the cached ones is still selected when
            // it is deleted below.
            gdi::select_object(msw->drawing_dc, gdi::stock_object(gdi::Stock::NullPen));
            gdi::select_object(msw->drawing_dc, gdi::stock_object(gdi::Stock::NullBrush));
            gdi::select_object(msw->drawing_dc, gdi::stock_object(gdi::Stock::DeviceDefaultFont));
        }
        // With the user lists emptied, the release functions skip deselecting object by object,
        // which the three stock selections above have already done in one step.
        for (tt_msw_pen_entry *e = set->pens; e; e->users.clear(), e = e->next) {}
        for (tt_msw_brush_entry *e = set->brushes; e; e->users.clear(), e = e->next) {}
        for (tt_msw_font_entry *e = set->fonts; e; e->users.clear(), e = e->next) {}
        msw_release_shared_caches(set);
    }
    msw_reset_cached_state(msw);
}

void msw_release_shared_caches(tt_msw_cache_set *caches)
{
    if (!caches)
        return;
    while (tt_msw_pen_entry *e = caches->pens) {
        // The entry is unlinked before it is released, so the list head never points at an entry
        // about to be freed.
        caches->pens = e->next;
        release_pen_entry(e);
        delete e;
    }
    while (tt_msw_brush_entry *e = caches->brushes) {
        caches->brushes = e->next;
        release_brush_entry(e);
        delete e;
    }
    while (tt_msw_font_entry *e = caches->fonts) {
        caches->fonts = e->next;
        release_font_entry(e);
        delete e;
    }
    // Heads and counts are now those of an empty set while the limits stay, so a later lookup can
    // fill the same set again.
    caches->pen_count = caches->brush_count = caches->font_count = 0;
}
