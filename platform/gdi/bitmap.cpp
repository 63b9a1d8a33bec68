/*
 * bitmap.cpp - bitmaps, DIB sections, DIB descriptions read from caller
 * memory, the DIB transfers (to bitmaps, to devices, stretched), BitBlt and
 * DIB pattern brushes.
 *
 * A DIB description comes from caller memory of a stated size: the 40-byte
 * header, then the colour table (16-bit palette indices or 4-byte RGB
 * quads), then, for packed DIBs, the rows. Every field is checked against
 * that size before use; dimensions are capped and their products computed
 * in 64 bits.
 */
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

using namespace detail;

namespace {

// Turns DIB descriptions in caller memory into checked DibDesc values, and moves pixels between
// DIBs, bitmaps, device contexts and brushes. The entry points that take a DIB parse the header
// first, then check that the bits they need fit the stated size, and only then read pixels. Pixels
// pass from a stored value through the colour table to a raw value of the target surface. When the
// destination context records a metafile, the drawing calls append a record instead of touching
// pixels. The shared helpers take no lock themselves and rely on the entry point holding the layer
// mutex.
uint32_t rd32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

/* A checked description of a DIB. */
struct DibDesc {
    // The sign of the header's height is split off into top_down, so that row arithmetic can use a
    // positive height throughout.
    int32_t width = 0, height = 0; // height positive
    bool top_down = false;
    uint32_t bpp = 0;
    // Bytes from one stored row to the next, padding included.
    uint64_t stride = 0;
    uint32_t usage = kDibRgbColors;
    std::vector<uint32_t> table; // RGB ColorRef (usage RGB) or palette indices (usage PAL)
    size_t header_bytes = 0;     // header and table

    /* The colour of table entry or pixel value v as the DC understands it. */
    ColorRef value_color(uint32_t v) const
    {
        // Pixels deeper than 8 bits carry their colour themselves, with red in bits 16 to 23 and
        // blue lowest, as value() assembles them. The table and the usage play no part.
        if (bpp > 8)
            return make_colorref(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
        // A table may be shorter than the pixel depth allows, so a pixel can name an entry that
        // does not exist; it counts as 0. For example, an 8-bit DIB with 16 entries may still hold
        // the pixel value 200.
        if (v >= table.size())
            return 0;
        return usage == kDibPalColors ? palette_index(table[v]) : table[v];
    }
    /* Pixel value at (x, storage row r) of rows starting at bits. */
    uint32_t value(const uint8_t *bits, int32_t x, uint64_t r) const
    {
        // No bounds are checked here: the caller keeps x below width, and r within the rows that
        // bits really holds. When bits starts at a later scan, r counts from that scan and not
        // from the start of the image.
        const uint8_t *row = bits + r * stride;
        switch (bpp) {
        // The leftmost pixel is the highest bit of its byte. For x = 10 this reads byte 1 and
        // shifts by 7 - 2 = 5.
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        // Two pixels share a byte, the even x in the high half: x = 4 reads the upper four bits of
        // byte 2, x = 5 the lower four.
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
        case 8: return row[x];
        case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (uint32_t(row[3 * x + 2]) << 16);
        // 32-bit pixels: the fourth byte is left out of the value.
        default: return row[4 * x] | (row[4 * x + 1] << 8) | (uint32_t(row[4 * x + 2]) << 16);
        }
    }
};

/* Reads the header and colour table of a DIB from info (size bytes). */
bool parse_dib_info(const uint8_t *info, size_t size, uint32_t usage, DibDesc &out)
{
    if (!info || size < kDibHeaderSize || (usage != kDibRgbColors && usage != kDibPalColors))
        return false;
    uint32_t hsize = rd32(info);
    // Headers longer than 40 bytes are accepted, and the colour table is then looked for after the
    // stated length. The fields read below all lie within the first 40 bytes.
    if (hsize < kDibHeaderSize || hsize > size)
        return false;
    int32_t w = static_cast<int32_t>(rd32(info + 4)), h = static_cast<int32_t>(rd32(info + 8));
    uint16_t planes = rd16(info + 12), bpp = rd16(info + 14);
    uint32_t compression = rd32(info + 16), used = rd32(info + 32);
    // Only uncompressed single-plane DIBs pass. INT32_MIN must be refused before std::abs is
    // reached, because its absolute value does not fit in 32 bits.
    if (planes != 1 || compression != 0 || w <= 0 || h == 0 || h == INT32_MIN || w > kMaxBitmapSide ||
        std::abs(h) > kMaxBitmapSide)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return false;
    out.width = w;
    out.top_down = h < 0;
    out.height = std::abs(h);
    out.bpp = bpp;
    out.usage = usage;
    // Rows are padded to whole 32-bit words. A 24-bit DIB 5 pixels wide has 120 bits a row: (120 +
    // 31) / 32 = 4 words, or 16 bytes.
    out.stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
    // This bounds stride times height, so later products of the stride with a row number inside
    // the image cannot overflow 64 bits.
    if (out.stride * uint64_t(out.height) > kMaxBitmapBytes)
        return false;
    // A colours-used field of zero means a full table, so a 4-bit DIB then has 1 << 4 = 16
    // entries. Deeper pixels get no table.
    uint32_t entries = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
    if (entries > 256)
        return false;
    size_t entry_size = usage == kDibPalColors ? 2 : 4;
    if (bpp > 8)
        entry_size = 4;
    uint64_t table_bytes = uint64_t(entries) * entry_size;
    // The table must lie wholly inside the caller's memory before the loop below reads it. The sum
    // is made in 64 bits, so it cannot wrap.
    if (hsize + table_bytes > size)
        return false;
    out.table.clear();
    const uint8_t *t = info + hsize;
    for (uint32_t i = 0; i < entries; ++i) {
        // Palette usage stores 16-bit indices; otherwise each entry is four bytes in the order
        // blue, green, red and one ignored. The bytes 10, 20, 30, 0 become red 30, green 20, blue
        // 10.
        if (usage == kDibPalColors)
            out.table.push_back(rd16(t + 2 * i));
        else
            out.table.push_back(make_colorref(t[4 * i + 2], t[4 * i + 1], t[4 * i]));
    }
    out.header_bytes = hsize + static_cast<size_t>(table_bytes);
    return true;
}

// Writes the 40 header bytes one at a time in little-endian order, so the result does not depend
// on the host's byte order or on struct padding. out must have room for all 40. A negative height
// keeps its two's complement form: -2 is stored as FE FF FF FF, which parse_dib_info reads back as
// a top-down DIB of height 2.
void write_dib_header(const DibHeader &h, uint8_t *out)
{
    auto w32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = uint8_t(v >> (8 * i));
    };
    w32(0, h.size);
    w32(4, uint32_t(h.width));
    w32(8, uint32_t(h.height));
    out[12] = uint8_t(h.planes);
    out[13] = uint8_t(h.planes >> 8);
    out[14] = uint8_t(h.bit_count);
    out[15] = uint8_t(h.bit_count >> 8);
    w32(16, h.compression);
    w32(20, h.image_size);
    w32(24, uint32_t(h.x_pels_per_meter));
    w32(28, uint32_t(h.y_pels_per_meter));
    w32(32, h.colors_used);
    w32(36, h.colors_important);
}

namespace {

std::shared_ptr<Bitmap> make_bitmap(int32_t w, int32_t h, PixelFormat f)
{
    // A null result means that a side is not positive or too large, or that the product below
    // exceeds the byte cap. Callers must test for it and choose the error to report.
    if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide)
        return nullptr;
    uint64_t bits = f == PixelFormat::Mono1 ? 1 : f == PixelFormat::Index8 ? 8 : f == PixelFormat::Bgr24 ? 24 : 32;
    // Rows use the same 32-bit padding as a DIB row, which lets a DIB section hand out these bytes
    // directly.
    uint64_t stride = ((uint64_t(w) * bits + 31) / 32) * 4;
    if (stride * uint64_t(h) > kMaxBitmapBytes)
        return nullptr;
    auto b = std::make_shared<Bitmap>();
    b->width = w;
    b->height = h;
    b->format = f;
    b->stride = static_cast<int32_t>(stride);
    // A new bitmap starts with every byte zero, so a one-bit bitmap begins all black under the
    // table set below.
    b->bits.assign(static_cast<size_t>(stride * uint64_t(h)), 0);
    if (f == PixelFormat::Mono1)
        b->table = {0x000000, 0xFFFFFF};
    return b;
}

/* The device format of a DC's device for compatible bitmaps. */
std::shared_ptr<Bitmap> compatible_bitmap(Dc &dc, int32_t w, int32_t h)
{
    // A memory context that still holds the stock one-bit bitmap yields a one-bit bitmap, whatever
    // the display or printer format. This test must come before the printer test.
    if (dc.type == DcType::Memory) {
        auto cur = get_as<Bitmap>(dc.bitmap, ObjectKind::Bitmap);
        if (cur && cur->format == PixelFormat::Mono1 && cur->stock)
            return make_bitmap(w, h, PixelFormat::Mono1);
    }
    // A printer context does not use the display format: up to two colours give one bit a pixel,
    // anything more gives 32 bits.
    if (dc.printer_device)
        return make_bitmap(w, h, dc.colors <= 2 ? PixelFormat::Mono1 : PixelFormat::Bgrx32);
    DisplayInfo di = display_info();
    auto b = make_bitmap(w, h, di.format);
    // Marks the pixel bytes as device palette indices, which lets bit_blt copy them unchanged
    // between two such surfaces.
    if (b && di.format == PixelFormat::Index8)
        b->device_indexed = true;
    return b;
}

/* The device values of a DIB's colour table on the DC's target. A
 * one-bit DIB of palette indices drawn on a two-colour printer names
 * entries of a palette the printer does not have: there bit 0 prints white
 * and bit 1 black. */
std::vector<uint32_t> dib_table_raw(Dc &dc, const Target &t, const DibDesc &d)
{
    std::vector<uint32_t> raw;
    // The order is fixed here, white first, and the DIB's own table entries are not consulted.
    if (dc.printer_device && dc.colors <= 2 && d.bpp == 1 && d.usage == kDibPalColors) {
        raw.push_back(raw_of(dc, t, 0xFFFFFF));
        raw.push_back(raw_of(dc, t, 0x000000));
        return raw;
    }
    // Entry i of the result belongs to pixel value i, so the drawing loops can index it directly.
    // It is no longer than the DIB's table, and they must check the value against its size.
    for (size_t i = 0; i < d.table.size(); ++i)
        raw.push_back(raw_of(dc, t, d.value_color(static_cast<uint32_t>(i))));
    return raw;
}

/* Draws the DIB source rectangle (sx, sy top-based, sw x sh) stretched to
 * (x, y, w, h) on the DC by nearest pixel; rows outside [first_row,
 * first_row + rows) of storage are skipped. Answers the rows touched. */
int draw_dib(Dc &dc, const DibDesc &d, const uint8_t *bits, uint64_t first_row, uint64_t rows, int32_t x, int32_t y,
             int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh)
{
    Target t = target_of(dc);
    // An empty rectangle ends here, which also keeps the divisions by ah and aw below from
    // dividing by zero.
    if (!t.valid() || w == 0 || h == 0 || sw == 0 || sh == 0)
        return 0;
    // The table is converted once, ahead of the loops, so that indexed pixels need only a lookup.
    const std::vector<uint32_t> table_raw = dib_table_raw(dc, t, d);
    int32_t aw = std::abs(w), ah = std::abs(h);
    int drawn = 0;
    Rect touched{};
    for (int32_t j = 0; j < ah; ++j) {
        // A negative height runs upward from y, with y itself excluded: y = 10 and h = -3 fill
        // rows 9, 8 and 7. Source rows are still taken in order, so the image comes out flipped.
        // Negative widths mirror in the same way.
        int32_t dy = h > 0 ? y + j : y - j - 1;
        // The product is made in 64 bits and divided last. Stretching 2 source rows to 4 gives
        // offsets 0, 0, 1, 1; shrinking 4 to 2 gives 0, 2.
        int64_t iy = sy + (int64_t(j) * sh) / ah; // top-based image row
        if (iy < 0 || iy >= d.height)
            continue;
        // Bottom-up DIBs store the lowest image row first, so in a DIB of height 10 image row 0 is
        // storage row 9.
        uint64_t storage = d.top_down ? uint64_t(iy) : uint64_t(d.height - 1 - iy);
        // Callers may supply only a band of scans. Image rows outside it leave the destination as
        // it was.
        if (storage < first_row || storage >= first_row + rows)
            continue;
        // Counts destination rows whose source row is available, even if clipping then rejects
        // every pixel in them.
        ++drawn;
        for (int32_t i = 0; i < aw; ++i) {
            int32_t dx = w > 0 ? x + i : x - i - 1;
            int64_t ix = sx + (int64_t(i) * sw) / aw;
            if (ix < 0 || ix >= d.width || !clip_allows(dc, t, dx, dy))
                continue;
            // bits begins at storage row first_row, hence the subtraction. The range tests above
            // keep both coordinates inside the supplied rows.
            uint32_t v = d.value(bits, static_cast<int32_t>(ix), storage - first_row);
            uint32_t raw = d.bpp <= 8 ? (v < table_raw.size() ? table_raw[v] : 0) : raw_of(dc, t, d.value_color(v));
            t.put(dx, dy, raw);
            // The rectangle grows only by pixels really written, so clipped parts are not marked
            // dirty. It is half-open: a single pixel at (3, 4) gives 3, 4, 4, 5.
            touched = touched.empty() ? Rect{dx, dy, dx + 1, dy + 1} : rect_union(touched, Rect{dx, dy, dx + 1, dy + 1});
        }
    }
    if (!touched.empty())
        mark_dirty(dc, touched);
    present_dc(dc);
    return drawn;
}

} // namespace

/* ---- bitmaps ------------------------------------------------------------------------------- */

Handle create_bitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bits_per_pixel, const void *bits,
                     size_t size)
{
    if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 8 && bits_per_pixel != 24 && bits_per_pixel != 32))
        return fail(kErrorInvalidParameter, kNullHandle);
    PixelFormat f = bits_per_pixel == 1 ? PixelFormat::Mono1
                    : bits_per_pixel == 8 ? PixelFormat::Index8
                    : bits_per_pixel == 24 ? PixelFormat::Bgr24 : PixelFormat::Bgrx32;
    Lock lock(layer_mutex());
    auto b = make_bitmap(width, height, f);
    if (!b)
        return fail(kErrorInvalidParameter, kNullHandle);
    // The caller supplies no colour table here, so 8-bit values are taken as device palette
    // indices.
    if (f == PixelFormat::Index8)
        b->device_indexed = true;
    // Without bits the bitmap keeps its zeroed contents, and size is not looked at.
    if (bits) {
        // Rows of the caller's data are padded to 16 bits.
        uint64_t in_stride = ((uint64_t(width) * bits_per_pixel + 15) / 16) * 2;
        if (in_stride * uint64_t(height) > size)
            return fail(kErrorInvalidParameter, kNullHandle);
        const uint8_t *src = static_cast<const uint8_t *>(bits);
        // Source and destination rows differ in padding, so they are copied one by one. A one-bit
        // row 10 pixels wide takes 2 bytes in the caller's data and 4 in the bitmap; the last 2
        // stay zero.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&b->bits[static_cast<size_t>(y) * b->stride], src + uint64_t(y) * in_stride,
                        static_cast<size_t>(std::min<uint64_t>(in_stride, uint64_t(b->stride))));
    }
    return objects().insert(b);
}

Handle create_compatible_bitmap(Handle dc_handle, int32_t width, int32_t height)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, kNullHandle);
    // The context only decides the format; the new bitmap is not selected into it.
    auto b = compatible_bitmap(*dc, width, height);
    if (!b)
        return fail(kErrorInvalidParameter, kNullHandle);
    return objects().insert(b);
}

bool bitmap_size(Handle bitmap, Size &out)
{
    Lock lock(layer_mutex());
    auto b = get_as<Bitmap>(bitmap, ObjectKind::Bitmap);
    if (!b)
        return fail(kErrorInvalidHandle, false);
    out = Size{b->width, b->height};
    return true;
}

Handle create_dib_section(Handle dc_handle, const void *info, size_t info_size, uint32_t usage, void **bits)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, kNullHandle);
    DibDesc d;
    // Four-bit DIBs parse correctly but are refused here, because none of the pixel formats chosen
    // below holds 4 bits.
    if (!parse_dib_info(static_cast<const uint8_t *>(info), info_size, usage, d) || d.bpp == 4)
        return fail(kErrorInvalidParameter, kNullHandle);
    PixelFormat f = d.bpp == 1 ? PixelFormat::Mono1
                    : d.bpp == 8 ? PixelFormat::Index8
                    : d.bpp == 24 ? PixelFormat::Bgr24 : PixelFormat::Bgrx32;
    auto b = make_bitmap(d.width, d.height, f);
    if (!b)
        return fail(kErrorNotEnoughMemory, kNullHandle);
    b->dib_section = true;
    // Rows stay in the DIB's own storage order, as the caller fills the memory directly; this flag
    // records which end comes first.
    b->bottom_up = !d.top_down;
    if (d.bpp <= 8) {
        b->table.clear();
        std::shared_ptr<Palette> pal = dc_palette(*dc);
        for (size_t i = 0; i < d.table.size(); ++i) {
            ColorRef c = d.value_color(static_cast<uint32_t>(i));
            // A top byte of 1 marks a palette index rather than a colour. It is looked up now in
            // the context's palette and stored as a colour, so later changes to that palette do
            // not reach this table. An index past the palette's end becomes 0.
            if ((c >> 24) == 1) {
                uint32_t k = c & 0xFFFF;
                c = k < pal->entries.size() ? entry_color(pal->entries[k]) : 0;
            }
            b->table.push_back(c);
        }
        // Brings the table to 2 or 256 entries whatever the header stated: missing entries become
        // 0 and surplus ones are dropped. An 8-bit section with 16 colours gets 240 zero entries.
        b->table.resize(size_t(1) << d.bpp, 0);
    }
    // The pointer leads into the bitmap's own storage, so it holds only while the bitmap lives and
    // its bits vector is not resized.
    if (bits)
        *bits = b->bits.data();
    return objects().insert(b);
}

uint32_t set_dib_color_table(Handle dc_handle, uint32_t start, uint32_t count, const uint8_t *quads)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || dc->type != DcType::Memory || !quads)
        return fail(kErrorInvalidParameter, 0u);
    auto b = get_as<Bitmap>(dc->bitmap, ObjectKind::Bitmap);
    // Only sections of up to 8 bits have a table to change. The test on start also keeps the
    // subtraction below from wrapping.
    if (!b || !b->dib_section || b->table.empty() || start >= b->table.size())
        return fail(kErrorInvalidParameter, 0u);
    // A count that runs past the end is cut short: with 256 entries, start 250 and count 20 set 6.
    // quads must hold four bytes for each entry set; its length is not passed and cannot be
    // checked here.
    uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(b->table.size()) - start);
    for (uint32_t i = 0; i < n; ++i)
        b->table[start + i] = make_colorref(quads[4 * i + 2], quads[4 * i + 1], quads[4 * i]);
    return n;
}

/* ---- DIB transfers -------------------------------------------------------------------------------- */

int set_dib_bits(Handle dc_handle, Handle bitmap, uint32_t start, uint32_t lines, const void *bits, size_t bits_size,
                 const void *info, size_t info_size, uint32_t usage)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    auto b = get_as<Bitmap>(bitmap, ObjectKind::Bitmap);
    if (!dc || !b)
        return fail(kErrorInvalidHandle, 0);
    DibDesc d;
    if (!parse_dib_info(static_cast<const uint8_t *>(info), info_size, usage, d) || !bits)
        return fail(kErrorInvalidParameter, 0);
    // A band that starts beyond the last scan is not an error; it transfers nothing and answers 0.
    if (start >= uint32_t(d.height))
        return 0;
    uint64_t rows = std::min<uint64_t>(lines, uint64_t(d.height) - start);
    if (rows * d.stride > bits_size)
        return fail(kErrorInvalidParameter, 0);
    Target t = target_of_bitmap(b);
    // The context serves only to interpret colours; the pixels go straight to the bitmap, whether
    // or not it is selected there, and no clipping applies.
    const std::vector<uint32_t> table_raw = dib_table_raw(*dc, t, d);
    const uint8_t *src = static_cast<const uint8_t *>(bits);
    for (uint64_t r = 0; r < rows; ++r) {
        uint64_t storage = start + r;
        // Turns the scan number into an image row counted from the top. In a bottom-up DIB of
        // height 10, scan 0 is row 9.
        int64_t iy = d.top_down ? int64_t(storage) : int64_t(d.height) - 1 - int64_t(storage);
        // DIB and bitmap may differ in size. Rows and columns that the bitmap lacks are skipped,
        // yet the answer still counts those scans.
        if (iy < 0 || iy >= b->height)
            continue;
        for (int32_t x = 0; x < std::min(d.width, b->width); ++x) {
            uint32_t v = d.value(src, x, r);
            t.put(x, static_cast<int32_t>(iy),
                  d.bpp <= 8 ? (v < table_raw.size() ? table_raw[v] : 0) : raw_of(*dc, t, d.value_color(v)));
        }
    }
    return static_cast<int>(rows);
}

int set_dib_bits_to_device(Handle dc_handle, int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t src_x,
                           int32_t src_y, uint32_t start, uint32_t lines, const void *bits, size_t bits_size,
                           const void *info, size_t info_size, uint32_t usage)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, 0);
    DibDesc d;
    // Capping width and height as unsigned values also makes the later casts to int32_t exact.
    if (!parse_dib_info(static_cast<const uint8_t *>(info), info_size, usage, d) || !bits ||
        width > uint32_t(kMaxBitmapSide) || height > uint32_t(kMaxBitmapSide))
        return fail(kErrorInvalidParameter, 0);
    if (start >= uint32_t(d.height))
        return 0;
    uint64_t rows = std::min<uint64_t>(lines, uint64_t(d.height) - start);
    if (rows * d.stride > bits_size)
        return fail(kErrorInvalidParameter, 0);
    if (dc->emf) {
        // Bounds, destination, source, then the header and bits with their
        // offsets, the usage, the first scan and the scan count.
        std::vector<uint32_t> w{0, 0, 0, 0, uint32_t(x), uint32_t(y), uint32_t(src_x), uint32_t(src_y), width,
                                height, 0, 0, 0, 0, usage, start, uint32_t(rows)};
        // The numbers 10 and 12 are positions in w: the four zero words from 10 on are left for
        // the place and size of the header and of the bits. Adding a word before them means
        // changing both numbers. Only the scans supplied are recorded.
        emf_dib_record(*dc, EmrType::SetDiBitsToDevice, w, 10, static_cast<const uint8_t *>(info), d.header_bytes, 12,
                       static_cast<const uint8_t *>(bits), static_cast<size_t>(rows * d.stride));
        return static_cast<int>(rows);
    }
    // Only the origin is converted to device coordinates. Source and destination extents passed
    // below are equal, so pixels are copied one to one.
    Point p = to_device(*dc, Point{x, y});
    // The source origin of a bottom-up DIB is its lower-left corner.
    int32_t top = d.top_down ? src_y : d.height - src_y - static_cast<int32_t>(height);
    draw_dib(*dc, d, static_cast<const uint8_t *>(bits), start, rows, p.x, p.y, int32_t(width), int32_t(height),
             src_x, top, int32_t(width), int32_t(height));
    return static_cast<int>(rows);
}

int stretch_dib_bits(Handle dc_handle, int32_t x, int32_t y, int32_t width, int32_t height, int32_t src_x,
                     int32_t src_y, int32_t src_width, int32_t src_height, const void *bits, size_t bits_size,
                     const void *info, size_t info_size, uint32_t usage, uint32_t rop)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, 0);
    DibDesc d;
    // Negative extents are allowed, so their magnitudes are capped. They are widened to 64 bits
    // first because INT32_MIN has no positive counterpart in 32 bits.
    if (rop != kSrcCopy || !parse_dib_info(static_cast<const uint8_t *>(info), info_size, usage, d) || !bits ||
        std::abs(int64_t(width)) > kMaxBitmapSide || std::abs(int64_t(height)) > kMaxBitmapSide ||
        std::abs(int64_t(src_width)) > kMaxBitmapSide || std::abs(int64_t(src_height)) > kMaxBitmapSide)
        return fail(kErrorInvalidParameter, 0);
    // There is no scan range in this call, so the bits of the whole image must be present even
    // when a small part is drawn.
    if (uint64_t(d.height) * d.stride > bits_size)
        return fail(kErrorInvalidParameter, 0);
    if (dc->emf) {
        std::vector<uint32_t> w{0, 0, 0, 0, uint32_t(x), uint32_t(y), uint32_t(src_x), uint32_t(src_y),
                                uint32_t(src_width), uint32_t(src_height), 0, 0, 0, 0, usage, rop, uint32_t(width),
                                uint32_t(height)};
        emf_dib_record(*dc, EmrType::StretchDiBits, w, 10, static_cast<const uint8_t *>(info), d.header_bytes, 12,
                       static_cast<const uint8_t *>(bits), static_cast<size_t>(uint64_t(d.height) * d.stride));
        // The answer is the DIB's full height, both when recording and when drawing, and not the
        // number of rows that became visible.
        return d.height;
    }
    Point p = to_device(*dc, Point{x, y});
    int32_t top = d.top_down ? src_y : d.height - src_y - src_height;
    draw_dib(*dc, d, static_cast<const uint8_t *>(bits), 0, uint64_t(d.height), p.x, p.y, width, height, src_x, top,
             src_width, src_height);
    return d.height;
}

bool bit_blt(Handle dst_handle, int32_t x, int32_t y, int32_t width, int32_t height, Handle src_handle, int32_t src_x,
             int32_t src_y, uint32_t rop)
{
    Lock lock(layer_mutex());
    auto dst = get_dc_rec(dst_handle);
    auto src = get_dc_rec(src_handle);
    if (!dst || !src)
        return fail(kErrorInvalidHandle, false);
    // Unlike the stretching call, this one takes no negative extents. Zero is accepted and copies
    // nothing.
    if (rop != kSrcCopy || width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return fail(kErrorInvalidParameter, false);
    if (dst->emf) {
        // The source pixels travel in the record as a top-down 32-bit DIB.
        Target st = target_of(*src);
        uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
        // Room is asked for before the pixel buffer is allocated. The 100 bytes are the 23 words
        // of w, 92 bytes, plus 8 for the record's type and length; the 40 are the DIB header.
        if (!emf_room(*dst, 100 + 40 + bytes))
            return fail(kErrorNotEnoughMemory, false);
        DibHeader hd;
        hd.width = width;
        // A negative height marks the DIB as top-down, which matches the order in which the loop
        // below fills pixels.
        hd.height = -height;
        hd.bit_count = 32;
        std::vector<uint8_t> info(kDibHeaderSize);
        write_dib_header(hd, info.data());
        // Pixels that fall outside the source surface keep this fill and are recorded as white. If
        // the source has no valid surface, the loop does not run and the whole block is white.
        std::vector<uint8_t> pixels(static_cast<size_t>(bytes), 0xFF);
        Point sp = to_device(*src, Point{src_x, src_y});
        for (int32_t j = 0; j < height && st.valid(); ++j)
            for (int32_t i = 0; i < width; ++i) {
                int32_t sx = sp.x + i, sy = sp.y + j;
                if (sx < 0 || sy < 0 || sx >= st.width || sy >= st.height)
                    continue;
                // Colours are resolved now, from the source surface, so the record does not depend
                // on that surface's format or table later.
                ColorRef c = color_of_raw(st, st.get(sx, sy));
                uint8_t *p = &pixels[(size_t(j) * width + i) * 4];
                p[0] = colorref_blue(c);
                p[1] = colorref_green(c);
                p[2] = colorref_red(c);
                p[3] = 0;
            }
        // Bounds, destination rectangle, raster operation, source origin,
        // the source transform (identity, as 6 floats), background colour,
        // usage, then header and bits with their offsets.
        const uint32_t one = 0x3F800000; // 1.0f
        std::vector<uint32_t> w{0, 0, 0, 0, uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height), rop,
                                uint32_t(src_x), uint32_t(src_y), one, 0, 0, one, 0, 0, src->st.bk_color,
                                kDibRgbColors, 0, 0, 0, 0};
        // Positions 19 and 21 in w are the first of the two pairs of zero words at its end, for
        // the header and for the bits. They must move along with any change to the words before
        // them.
        emf_dib_record(*dst, EmrType::BitBlt, w, 19, info.data(), info.size(), 21, pixels.data(), pixels.size());
        return true;
    }
    Target dt = target_of(*dst), st = target_of(*src);
    if (!dt.valid() || !st.valid())
        return fail(kErrorInvalidParameter, false);
    Point dp = to_device(*dst, Point{x, y}), sp = to_device(*src, Point{src_x, src_y});
    // Equal index values mean the same colour only if both surfaces use device palette indices.
    // Otherwise 8-bit pixels go through their colours, as two tables may differ.
    bool same_indices = dt.format == PixelFormat::Index8 && st.format == PixelFormat::Index8 && dt.device_indexed &&
                        st.device_indexed;
    // A one-bit source is coloured by the text and background colours of the destination context;
    // going the other way, the background of the source context decides.
    uint32_t fg = raw_of(*dst, dt, dst->st.text_color), bg = raw_of(*dst, dt, dst->st.bk_color);
    ColorRef src_bk = src->st.bk_color;
    // Copy through a buffer so that overlapping blits within one surface work.
    std::vector<uint32_t> buf(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // Marks which buffer cells were read. Zero is a valid pixel value, so buf alone could not tell
    // a source pixel from one outside the source, which must leave the destination untouched.
    std::vector<uint8_t> have(buf.size(), 0);
    for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i) {
            int32_t sx = sp.x + i, sy = sp.y + j;
            if (sx < 0 || sy < 0 || sx >= st.width || sy >= st.height)
                continue;
            uint32_t v = st.get(sx, sy);
            uint32_t out;
            // Raw values are copied unchanged only where they mean the same on both sides. Two
            // one-bit surfaces are left to the last branch, since their tables may differ.
            if (same_indices || (dt.format == st.format && dt.format != PixelFormat::Index8 &&
                                 dt.format != PixelFormat::Mono1))
                out = v;
            else if (st.format == PixelFormat::Mono1 && dt.format != PixelFormat::Mono1)
                out = v ? bg : fg; // 0 bits take the text colour, 1 bits the background
            else if (dt.format == PixelFormat::Mono1 && st.format != PixelFormat::Mono1)
                out = color_of_raw(st, v) == (src_bk & 0xFFFFFF) ? 1 : 0;
            else
                out = raw_of(*dst, dt, color_of_raw(st, v));
            buf[size_t(j) * width + i] = out;
            have[size_t(j) * width + i] = 1;
        }
    Rect touched{};
    // Writing starts only after the whole source has been read, so a shift within one surface does
    // not pick up pixels it has just written.
    for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i) {
            int32_t dx = dp.x + i, dy = dp.y + j;
            if (!have[size_t(j) * width + i] || !clip_allows(*dst, dt, dx, dy))
                continue;
            dt.put(dx, dy, buf[size_t(j) * width + i]);
            touched = touched.empty() ? Rect{dx, dy, dx + 1, dy + 1} : rect_union(touched, Rect{dx, dy, dx + 1, dy + 1});
        }
    if (!touched.empty())
        mark_dirty(*dst, touched);
    present_dc(*dst);
    return true;
}

/* ---- DIB pattern brushes ---------------------------------------------------------------------------- */

namespace {

Handle dib_brush(const uint8_t *packed, size_t size, uint32_t usage)
{
    DibDesc d;
    if (!parse_dib_info(packed, size, usage, d))
        return fail(kErrorInvalidParameter, kNullHandle);
    // A packed DIB has its rows directly after the table, so header, table and all rows must fit
    // in the one block.
    uint64_t need = d.header_bytes + d.stride * uint64_t(d.height);
    // The pattern is unpacked to one element a pixel, so a one-bit DIB grows a great deal. The cap
    // of 1 << 22 pixels allows, for example, 2048 by 2048.
    if (need > size || uint64_t(d.width) * d.height > (uint64_t(1) << 22))
        return fail(kErrorInvalidParameter, kNullHandle);
    const uint8_t *bits = packed + d.header_bytes;
    auto b = std::make_shared<Brush>();
    b->pw = d.width;
    b->ph = d.height;
    // With palette usage the pattern keeps palette indices, and no palette is consulted here.
    // Pixels deeper than 8 bits hold their own colour, so they make a colour pattern under either
    // usage.
    b->type = (d.bpp <= 8 && usage == kDibPalColors) ? Brush::Type::IndexPattern : Brush::Type::ColorPattern;
    b->pattern.resize(size_t(d.width) * d.height);
    for (int32_t y = 0; y < d.height; ++y) {
        // The pattern is stored top row first, whichever way the DIB is stored.
        uint64_t storage = d.top_down ? uint64_t(y) : uint64_t(d.height - 1 - y);
        for (int32_t x = 0; x < d.width; ++x) {
            uint32_t v = d.value(bits, x, storage);
            uint32_t out;
            if (d.bpp > 8)
                out = d.value_color(v);
            else if (v >= d.table.size())
                out = 0;
            else
                out = usage == kDibPalColors ? d.table[v] : d.table[v];
            b->pattern[size_t(y) * d.width + x] = out;
        }
    }
    return objects().insert(b);
}

} // namespace

static Handle create_dib_pattern_brush_unlogged(const void *packed_dib, size_t size, uint32_t usage)
{
    // The capability is tested before the arguments, so a platform without these brushes reports
    // the call as not implemented even for a null pointer.
    if (!capability(Capability::DibPatternBrushes))
        return fail(kErrorCallNotImplemented, kNullHandle);
    if (!packed_dib)
        return fail(kErrorInvalidParameter, kNullHandle);
    Lock lock(layer_mutex());
    return dib_brush(static_cast<const uint8_t *>(packed_dib), size, usage);
}

static Handle create_dib_pattern_brush_block_unlogged(Handle memory_block, uint32_t usage)
{
    if (!capability(Capability::DibPatternBrushes))
        return fail(kErrorCallNotImplemented, kNullHandle);
    Lock lock(layer_mutex());
    auto m = get_as<MemoryBlock>(memory_block, ObjectKind::MemoryBlock);
    if (!m)
        return fail(kErrorInvalidHandle, kNullHandle);
    // The block's own size serves as the limit for parsing. The layer mutex stays held until the
    // brush has its own copy of the pixels, after which it no longer needs the block.
    return dib_brush(m->data.data(), m->data.size(), usage);
}


/* ---- logged entry points ---------------------------------------------------------------------- */

Handle create_dib_pattern_brush(const void *packed_dib, size_t size, uint32_t usage)
{
    // The inner function has released the layer mutex by the time it returns, so logging happens
    // outside that lock. Failed calls are logged too, with a null handle and a false result.
    Handle made = create_dib_pattern_brush_unlogged(packed_dib, size, usage);
    if (call_recording())
        log_object_call(Call::CreateDibPatternBrush, kNullHandle, made, made != kNullHandle);
    return made;
}

Handle create_dib_pattern_brush_block(Handle memory_block, uint32_t usage)
{
    Handle made = create_dib_pattern_brush_block_unlogged(memory_block, usage);
    // Logged under the same call value as the pointer form, so a recording does not show which of
    // the two was used.
    if (call_recording())
        log_object_call(Call::CreateDibPatternBrush, kNullHandle, made, made != kNullHandle);
    return made;
}

} // namespace platform::gdi
