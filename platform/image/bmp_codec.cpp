/*
 * bmp_codec.cpp - BMP files and device-independent bitmaps in memory.
 *
 * Reads the information headers of every size in use (the 12-byte core
 * header and the 40- to 124-byte ones), palettes of 1, 4 and 8 bits,
 * 16-, 24- and 32-bit pixels with or without colour masks, run-length coded
 * 4- and 8-bit data, and bottom-up or top-down rows. Writes 32-bit bitmaps
 * with an explicit alpha mask, so that alpha survives a round trip.
 *
 * Every field is read little-endian through memcpy at a checked offset; the
 * rows must lie inside the input before the pixel buffer is made.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/image/codecs.h"

namespace platform::image::detail {

namespace {

enum : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kCoreHeaderSize = 12;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kV4HeaderSize = 108;
constexpr size_t kOs2HeaderSize = 64;

uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

/* One colour channel described by a mask: where it sits and how wide. */
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m = 0) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    /* The channel of pixel value v scaled to 0..255; fallback when the
     * mask is empty. */
    uint8_t get(uint32_t v, uint8_t fallback) const
    {
        if (!mask)
            return fallback;
        uint32_t x = (v & mask) >> shift;
        if (bits >= 8)
            return static_cast<uint8_t>(x >> (bits - 8));
        uint32_t max = (1u << bits) - 1;
        return static_cast<uint8_t>((x * 255 + max / 2) / max);
    }
};

struct Header {
    uint32_t size = 0;
    int64_t width = 0;
    int64_t height = 0; // as stored: negative means top-down
    uint16_t bit_count = 0;
    uint32_t compression = kRgb;
    uint32_t colours_used = 0;
    uint32_t ppm_x = 0;
    uint32_t ppm_y = 0;
    uint32_t masks[4] = {}; // red, green, blue, alpha
    bool has_masks = false;
    size_t palette_entry = 4; // bytes per colour table entry
    size_t table_at = 0;      // offset of the colour table from the header
};

/* Reads the information header at dib[0..size), and the masks that follow
 * a 40-byte header, into h. */
Status read_header(const uint8_t *dib, size_t size, Header &h, std::string &message)
{
    if (size < 4) {
        message = "bitmap header missing";
        return Status::Corrupt;
    }
    h.size = le32(dib);
    if (h.size > size) {
        message = "bitmap header runs past the data";
        return Status::Corrupt;
    }
    if (h.size == kCoreHeaderSize) {
        h.width = le16(dib + 4);
        h.height = le16(dib + 6);
        h.bit_count = le16(dib + 10);
        h.palette_entry = 3;
        h.table_at = kCoreHeaderSize;
        return Status::Ok;
    }
    if (h.size < kInfoHeaderSize) {
        message = "unknown bitmap header size";
        return Status::Corrupt;
    }
    h.width = static_cast<int32_t>(le32(dib + 4));
    h.height = static_cast<int32_t>(le32(dib + 8));
    h.bit_count = le16(dib + 14);
    h.compression = le32(dib + 16);
    h.ppm_x = le32(dib + 24);
    h.ppm_y = le32(dib + 28);
    h.colours_used = le32(dib + 32);
    h.table_at = h.size;
    if (h.size == kOs2HeaderSize && h.compression >= kBitFields) {
        message = "unsupported bitmap compression";
        return Status::Unsupported;
    }
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
        size_t count = h.compression == kAlphaBitFields ? 4 : 3;
        const uint8_t *at = dib + kInfoHeaderSize;
        if (h.size == kInfoHeaderSize) {
            // The masks follow the header and come before the colour table.
            if (size - kInfoHeaderSize < count * 4) {
                message = "colour masks missing";
                return Status::Corrupt;
            }
            h.table_at = kInfoHeaderSize + count * 4;
        } else if (h.size >= 56) {
            count = 4;
        } else if (h.size < kInfoHeaderSize + count * 4) {
            message = "colour masks missing";
            return Status::Corrupt;
        }
        for (size_t i = 0; i < count; ++i)
            h.masks[i] = le32(at + 4 * i);
        h.has_masks = true;
    }
    return Status::Ok;
}

/* Decodes the pixels of a bitmap whose header is at dib[0..dib_size) and
 * whose rows start bits_at bytes after the header (or right after the
 * colour table when bits_at is SIZE_MAX). */
Status decode_pixels(const uint8_t *dib, size_t dib_size, size_t bits_at, Image &out,
                     std::string &message)
{
    Header h;
    Status st = read_header(dib, dib_size, h, message);
    if (st != Status::Ok)
        return st;

    bool top_down = h.height < 0;
    uint64_t width = h.width > 0 ? static_cast<uint64_t>(h.width) : 0;
    uint64_t height = top_down ? static_cast<uint64_t>(-h.height) : static_cast<uint64_t>(h.height);
    st = check_dimensions(width, height);
    if (st != Status::Ok) {
        message = st == Status::OutOfMemory ? "bitmap too large" : "bitmap has no pixels";
        return st == Status::OutOfMemory ? st : Status::Corrupt;
    }

    const uint32_t bits = h.bit_count;
    bool rle = h.compression == kRle8 || h.compression == kRle4;
    bool supported = false;
    switch (h.compression) {
    case kRgb:
        supported = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        break;
    case kBitFields:
    case kAlphaBitFields:
        supported = bits == 16 || bits == 32;
        break;
    case kRle8:
        supported = bits == 8;
        break;
    case kRle4:
        supported = bits == 4;
        break;
    default:
        break;
    }
    if (!supported) {
        message = "unsupported bitmap compression or bit count";
        return Status::Unsupported;
    }
    if (rle && top_down) {
        message = "run-length bitmap stored top-down";
        return Status::Corrupt;
    }

    // Colour table: the used count, or the full table of a palette bitmap.
    // When the rows' place is known, an optional table of a bitmap without
    // a palette is skipped, and a table that would run into the rows keeps
    // only the entries before them.
    uint64_t table_count = h.colours_used ? h.colours_used : (bits <= 8 ? (1u << bits) : 0);
    if (bits > 8 && bits_at != SIZE_MAX)
        table_count = 0;
    uint64_t table_bytes = table_count * h.palette_entry;
    size_t table_end = bits_at == SIZE_MAX ? dib_size : std::min(dib_size, bits_at);
    size_t room = h.table_at <= table_end ? table_end - h.table_at : 0;
    if (table_bytes > room) {
        if (bits_at == SIZE_MAX) {
            message = "colour table runs past the data";
            return Status::Corrupt;
        }
        table_count = room / h.palette_entry;
        table_bytes = table_count * h.palette_entry;
    }
    Rgba palette[256];
    uint32_t palette_size = 0;
    if (bits <= 8) {
        palette_size = static_cast<uint32_t>(std::min<uint64_t>(table_count, 256));
        for (uint32_t i = 0; i < palette_size; ++i) {
            const uint8_t *e = dib + h.table_at + i * h.palette_entry;
            palette[i] = Rgba{e[2], e[1], e[0], 255};
        }
    }
    if (bits_at == SIZE_MAX)
        bits_at = h.table_at + static_cast<size_t>(table_bytes);
    if (bits_at > dib_size) {
        message = "pixel data missing";
        return Status::Corrupt;
    }
    const uint8_t *px = dib + bits_at;
    const size_t avail = dib_size - bits_at;
    const uint64_t stride = (width * bits + 31) / 32 * 4;
    if (!rle && stride * height > avail) {
        message = "pixel data shorter than the bitmap";
        return Status::Corrupt;
    }

    std::vector<uint8_t> rgba;
    try {
        rgba.resize(static_cast<size_t>(width * height * 4));
    } catch (const std::bad_alloc &) {
        message = "out of memory for the bitmap";
        return Status::OutOfMemory;
    }
    auto put = [&](uint64_t x, uint64_t file_row, Rgba c) {
        uint64_t y = top_down ? file_row : height - 1 - file_row;
        uint8_t *d = rgba.data() + (y * width + x) * 4;
        d[0] = c.r;
        d[1] = c.g;
        d[2] = c.b;
        d[3] = c.a;
    };
    auto from_palette = [&](uint32_t index) {
        return index < palette_size ? palette[index] : Rgba{0, 0, 0, 255};
    };

    if (rle) {
        // Pixels the codes never reach take the first colour of the table.
        Rgba background = from_palette(0);
        for (uint64_t r = 0; r < height; ++r)
            for (uint64_t x = 0; x < width; ++x)
                put(x, r, background);
        const bool four = h.compression == kRle4;
        uint64_t x = 0, row = 0;
        size_t i = 0;
        bool ended = false;
        auto plot = [&](uint32_t index) {
            if (x < width && row < height)
                put(x, row, from_palette(index));
            ++x;
        };
        while (!ended && row < height) {
            if (avail - i < 2) {
                message = "run-length data ends early";
                return Status::Corrupt;
            }
            uint8_t count = px[i], value = px[i + 1];
            i += 2;
            if (count > 0) {
                for (uint32_t k = 0; k < count && x < width; ++k)
                    plot(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
                continue;
            }
            switch (value) {
            case 0: // end of line
                x = 0;
                ++row;
                break;
            case 1: // end of bitmap
                ended = true;
                break;
            case 2: // move right and up (rows are stored bottom-up)
                if (avail - i < 2) {
                    message = "run-length data ends early";
                    return Status::Corrupt;
                }
                x += px[i];
                row += px[i + 1];
                i += 2;
                break;
            default: { // a literal run of value pixels, padded to 16 bits
                uint32_t n = value;
                size_t bytes = four ? (n + 1) / 2 : n;
                size_t padded = (bytes + 1) & ~size_t(1);
                if (avail - i < padded) {
                    message = "run-length data ends early";
                    return Status::Corrupt;
                }
                for (uint32_t k = 0; k < n && x < width; ++k) {
                    uint8_t b = px[i + (four ? k / 2 : k)];
                    plot(four ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
                }
                i += padded;
                break;
            }
            }
        }
    } else {
        Channel red, green, blue, alpha;
        if (h.has_masks) {
            red = Channel(h.masks[0]);
            green = Channel(h.masks[1]);
            blue = Channel(h.masks[2]);
            alpha = Channel(h.masks[3]);
        } else if (bits == 16) {
            red = Channel(0x7C00);
            green = Channel(0x03E0);
            blue = Channel(0x001F);
        } else if (bits == 32) {
            // Plain 32-bit rows carry an unused fourth byte: opaque.
            red = Channel(0x00FF0000);
            green = Channel(0x0000FF00);
            blue = Channel(0x000000FF);
        }
        for (uint64_t r = 0; r < height; ++r) {
            const uint8_t *s = px + r * stride;
            for (uint64_t x = 0; x < width; ++x) {
                switch (bits) {
                case 1:
                    put(x, r, from_palette((s[x >> 3] >> (7 - (x & 7))) & 1));
                    break;
                case 4:
                    put(x, r, from_palette((x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4)));
                    break;
                case 8:
                    put(x, r, from_palette(s[x]));
                    break;
                case 24:
                    put(x, r, Rgba{s[3 * x + 2], s[3 * x + 1], s[3 * x], 255});
                    break;
                case 16: {
                    uint32_t v = le16(s + 2 * x);
                    put(x, r, Rgba{red.get(v, 0), green.get(v, 0), blue.get(v, 0), alpha.get(v, 255)});
                    break;
                }
                default: { // 32
                    uint32_t v = le32(s + 4 * x);
                    put(x, r, Rgba{red.get(v, 0), green.get(v, 0), blue.get(v, 0), alpha.get(v, 255)});
                    break;
                }
                }
            }
        }
    }

    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);
    out.rgba.swap(rgba);
    out.dpi_x = dpi_from_per_metre(h.ppm_x);
    out.dpi_y = dpi_from_per_metre(h.ppm_y);
    return Status::Ok;
}

} // namespace

Status decode_bmp(const uint8_t *data, size_t size, Image &out, std::string &message)
{
    if (size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') {
        message = "not a BMP file";
        return Status::Corrupt;
    }
    uint32_t off_bits = le32(data + 10);
    size_t bits_at = SIZE_MAX;
    if (off_bits != 0) {
        if (off_bits < kFileHeaderSize + kCoreHeaderSize || off_bits > size) {
            message = "pixel data offset out of range";
            return Status::Corrupt;
        }
        bits_at = off_bits - kFileHeaderSize;
    }
    return decode_pixels(data + kFileHeaderSize, size - kFileHeaderSize, bits_at, out, message);
}

Status decode_dib(const uint8_t *data, size_t size, Image &out, std::string &message)
{
    return decode_pixels(data, size, SIZE_MAX, out, message);
}

Status encode_bmp(const Image &img, std::vector<uint8_t> &out)
{
    const uint64_t row = static_cast<uint64_t>(img.width) * 4;
    const uint64_t pixels = row * img.height;
    const uint64_t total = kFileHeaderSize + kV4HeaderSize + pixels;
    if (total > 0xFFFFFFFFu)
        return Status::InvalidArgument;
    std::vector<uint8_t> b;
    b.reserve(static_cast<size_t>(total));
    // File header.
    b.push_back('B');
    b.push_back('M');
    put32(b, static_cast<uint32_t>(total));
    put32(b, 0);
    put32(b, static_cast<uint32_t>(kFileHeaderSize + kV4HeaderSize));
    // Version 4 information header with explicit masks, alpha included.
    put32(b, static_cast<uint32_t>(kV4HeaderSize));
    put32(b, img.width);
    put32(b, img.height); // positive: rows bottom-up
    put16(b, 1);
    put16(b, 32);
    put32(b, kBitFields);
    put32(b, static_cast<uint32_t>(pixels));
    put32(b, per_metre_from_dpi(img.dpi_x));
    put32(b, per_metre_from_dpi(img.dpi_y));
    put32(b, 0); // colours used
    put32(b, 0); // colours important
    put32(b, 0x00FF0000);
    put32(b, 0x0000FF00);
    put32(b, 0x000000FF);
    put32(b, 0xFF000000);
    put32(b, 0x73524742); // colour space: sRGB
    for (int i = 0; i < 12; ++i)
        put32(b, 0); // end points and gamma, unused with sRGB
    for (uint32_t y = img.height; y-- > 0;) {
        const uint8_t *s = img.rgba.data() + y * row;
        for (uint32_t x = 0; x < img.width; ++x, s += 4) {
            b.push_back(s[2]);
            b.push_back(s[1]);
            b.push_back(s[0]);
            b.push_back(s[3]);
        }
    }
    out.swap(b);
    return Status::Ok;
}

} // namespace platform::image::detail
