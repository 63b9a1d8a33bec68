/*
 * imaging.cpp - NevraImaging: bitmaps, brushes and graphics as records of
 * one table of live objects, behind the C entries of imaging.h.
 *
 * Handles are numbers from a counter that never repeats, shown to callers
 * as opaque pointers; every entry looks its handles up in the table (under
 * one mutex) and answers kImagingInvalidParameter for anything it does not
 * find, so no released or made-up handle is ever followed. Bitmaps keep
 * straight ARGB pixels; work on them (decode, blend, convert) runs on a
 * copy of the record's shared pointer, so a record released meanwhile by
 * another thread stays valid until the work is done.
 */
#include "platform/image/imaging/imaging.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/base/utf.h"
#include "platform/base/named_files.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/resource/string_table.h"

namespace {

using platform::Status;
namespace image = platform::image;

// Pixels are held as ARGB whatever format was asked for; conversion happens when a caller's buffer
// is read or a lock is taken or released.
struct Bitmap {
    uint32_t width = 0, height = 0;
    // Holds width x height entries; pixel (x, y) is at y * width + x.
    std::vector<uint32_t> argb; // straight ARGB, rows top to bottom
    // These defaults stand when the source recorded no resolution.
    float dpi_x = 96, dpi_y = 96;
    int32_t format = kImagingFormat32bppArgb;
    // The lock in force, when locked.
    bool locked = false;
    // The rectangle, flags and format are kept from lock to unlock, because the write-back works
    // from them and not from what the caller passes then.
    ImagingRect lock_rect;
    uint32_t lock_flags = 0;
    int32_t lock_format = 0;
    // Backs the pointer handed out by a lock without a user buffer, so it must not be resized
    // until the unlock.
    std::vector<uint8_t> lock_buffer;
};

// A solid brush uses fore alone; style and back matter when hatch is set.
struct Brush {
    bool hatch = false;
    int32_t style = 0;
    uint32_t fore = 0, back = 0;
};

struct Graphics {
    // A handle number, not a pointer: each drawing call looks it up again, so drawing after the
    // image was disposed of answers invalid-parameter and the graphics does not keep the image
    // alive.
    uintptr_t target = 0; // the image drawn on
};

using Object = std::variant<std::shared_ptr<Bitmap>, std::shared_ptr<Brush>, std::shared_ptr<Graphics>>;

// The mutex covers the table, the tokens and both counters. It is not held while pixels are worked
// on.
struct Library {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Object> objects;
    // One token per start-up not yet shut down; the library counts as started while any remain.
    std::set<uintptr_t> tokens;
    uintptr_t next = 0x1000; // handles step by 16 from here and never repeat
    uintptr_t next_token = 1;
};

Library &library()
{
    // Destroyed when the library is unloaded: a loader that loads and
    // unloads it for every picture leaves nothing behind.
    static Library l;
    return l;
}

// The caller must hold l.mutex. started() below takes the lock itself and so must not be called
// with it held, as the mutex is not recursive.
bool started_locked(Library &l) { return !l.tokens.empty(); }

// Puts the object in the table under a fresh number: the first gets 0x1000, the next 0x1010. The
// table then owns a share of it until it is disposed of or the last shut-down clears the table.
uintptr_t add_object(Object o)
{
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    uintptr_t h = l.next;
    l.next += 16;
    l.objects.emplace(h, std::move(o));
    return h;
}

// Answers a shared pointer of its own, so the object outlives a concurrent release. Null means an
// unknown handle or one of another kind: find<Bitmap> on a brush's handle gives null.
template <typename T>
std::shared_ptr<T> find(const void *handle)
{
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == l.objects.end())
        return nullptr;
    const std::shared_ptr<T> *p = std::get_if<std::shared_ptr<T>>(&it->second);
    return p ? *p : nullptr;
}

bool started()
{
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    return started_locked(l);
}

bool known_format(int32_t f)
{
    return f == kImagingFormat24bppRgb || f == kImagingFormat32bppRgb || f == kImagingFormat32bppArgb ||
           f == kImagingFormat32bppPArgb;
}

uint32_t bytes_per_pixel(int32_t f) { return f == kImagingFormat24bppRgb ? 3 : 4; }

bool has_alpha(int32_t f) { return f == kImagingFormat32bppArgb || f == kImagingFormat32bppPArgb; }

/* A rectangle inside a width x height image, with positive extents. */
bool inside(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t width, uint32_t height)
{
    // The sums are 64-bit, so x = 2147483647 with w = 1 gives 2147483648 and fails the test
    // instead of wrapping to a negative number.
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width && y + h <= height;
}

uint32_t pack(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

/* src over dst, straight alpha. */
uint32_t blend(uint32_t src, uint32_t dst)
{
    uint32_t sa = src >> 24;
    if (sa == 255)
        return src;
    if (sa == 0)
        return dst;
    uint32_t da = dst >> 24;
    // The result's alpha is the source's plus what the source lets through of the destination's.
    // For 0x80FF0000 over 0xFF0000FF this is 128 + 255 * 127 / 255 = 255.
    uint32_t oa = sa + da * (255 - sa) / 255;
    if (oa == 0)
        return 0;
    auto ch = [&](int shift) {
        uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        // Each colour is weighted by its alpha, then divided by the result's alpha to be straight
        // again. In the same example red is 255 * 128 / 255 = 128 and blue is 127, giving
        // 0xFF80007F. The largest product, 255 * 255 * 255, fits in 32 bits.
        return uint8_t((s * sa + d * da * (255 - sa) / 255) / oa);
    };
    return pack(uint8_t(oa), ch(16), ch(8), ch(0));
}

// Turns RGBA bytes into ARGB words. It relies on rgba holding width x height x 4 bytes, as a
// successful decode leaves it.
std::shared_ptr<Bitmap> from_decoded(const image::Image &img)
{
    auto b = std::make_shared<Bitmap>();
    b->width = img.width;
    b->height = img.height;
    b->argb.resize(size_t(img.width) * img.height);
    for (size_t i = 0; i < b->argb.size(); ++i) {
        const uint8_t *p = &img.rgba[4 * i];
        b->argb[i] = pack(p[3], p[0], p[1], p[2]);
    }
    // A resolution of 0 means none was recorded, so the 96 from Bitmap stays.
    if (img.dpi_x > 0)
        b->dpi_x = float(img.dpi_x);
    if (img.dpi_y > 0)
        b->dpi_y = float(img.dpi_y);
    return b;
}

// Narrows the platform's statuses to those callers of the table know; the rest, such as Corrupt
// for damaged data, become the generic error.
ImagingStatus status_of(Status s)
{
    switch (s) {
    case Status::Ok: return kImagingOk;
    case Status::NotFound: return kImagingFileNotFound;
    case Status::Unsupported: return kImagingUnknownImageFormat;
    case Status::OutOfMemory: return kImagingOutOfMemory;
    case Status::InvalidArgument: return kImagingInvalidParameter;
    default: return kImagingGenericError;
    }
}

/* GIF ("GIF8") and TIFF ("II*\0", "MM\0*") are named apart: the decoders
 * do not read them. */
bool gif_or_tiff(const uint8_t *d, size_t n)
{
    if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0)
        return true;
    // The signatures contain a zero byte, so all four bytes are compared with memcmp; a string
    // comparison would stop at the zero.
    if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
        return true;
    return false;
}

/* The file's name as the system has it: the 16-bit text carries a name's
 * bytes that are not UTF-8 as platform::name_to_utf16 does, and they are
 * given back as those very bytes, so that such a file is found. */
std::string path_of(const char16_t *file)
{
    std::u16string s;
    // Reading stops at the terminating zero or after 4096 units, whichever comes first.
    for (size_t i = 0; file[i] && i < 4096; ++i)
        s += file[i];
    return platform::name_from_utf16(s);
}

// Serves both file entries. The output is nulled before the other checks, so a caller given a
// valid out finds null there after any failure.
ImagingStatus bitmap_from_path(const char16_t *file, ImagingImage **out)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = nullptr;
    if (!file || !file[0])
        return kImagingInvalidParameter;
    if (!started())
        return kImagingNotInitialized;
    image::Image img;
    std::string path = path_of(file);
    // The signature first: an unreadable kind is named as such.
    // Only a regular file is read, and never waited on.
    int const fd = platform::files::open_to_read(path);
    if (fd < 0)
        return kImagingFileNotFound;
    uint8_t head[4] = {};
    ssize_t const read_now = platform::files::read_some(fd, head, sizeof head);
    close(fd);
    // A failed read counts as no bytes, which matches no signature, so load_file below decides the
    // outcome.
    size_t const got = read_now > 0 ? size_t(read_now) : 0;
    if (gif_or_tiff(head, got))
        return kImagingUnknownImageFormat;
    Status s = image::load_file(path, img);
    if (s != Status::Ok)
        return status_of(s);
    *out = reinterpret_cast<ImagingImage *>(add_object(from_decoded(img)));
    return kImagingOk;
}

/* The pixel of a bitmap in a lock format, written at p. */
void put_pixel(uint8_t *p, uint32_t argb, int32_t format)
{
    uint8_t a = uint8_t(argb >> 24), r = uint8_t(argb >> 16), g = uint8_t(argb >> 8), b = uint8_t(argb);
    switch (format) {
    case kImagingFormat24bppRgb:
        p[0] = b, p[1] = g, p[2] = r;
        break;
    case kImagingFormat32bppRgb:
        // The fourth byte carries no alpha in this format and is filled with 0xFF.
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
        break;
    case kImagingFormat32bppPArgb:
        // Colours are scaled by alpha and rounded down: 200 at alpha 128 is stored as 100.
        // get_pixel turns that back into 199, so a round trip through this format can lose a
        // little.
        p[0] = uint8_t(b * a / 255), p[1] = uint8_t(g * a / 255), p[2] = uint8_t(r * a / 255), p[3] = a;
        break;
    default:
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        break;
    }
}

// The reverse of put_pixel: bytes come in the order blue, green, red, and formats without alpha
// read as opaque.
uint32_t get_pixel(const uint8_t *p, int32_t format)
{
    switch (format) {
    case kImagingFormat24bppRgb:
        return pack(0xFF, p[2], p[1], p[0]);
    case kImagingFormat32bppRgb:
        return pack(0xFF, p[2], p[1], p[0]);
    case kImagingFormat32bppPArgb: {
        uint8_t a = p[3];
        // Fully transparent pixels have no colour to recover, and the division below would be by
        // zero.
        if (a == 0)
            return 0;
        // The cap handles bytes that are not validly premultiplied: a colour of 200 with alpha 100
        // would give 510, which does not fit a byte.
        auto un = [&](uint8_t c) { return uint8_t(std::min<uint32_t>(255, uint32_t(c) * 255 / a)); };
        return pack(a, un(p[2]), un(p[1]), un(p[0]));
    }
    default:
        return pack(p[3], p[2], p[1], p[0]);
    }
}

// Rounds a row up to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and get a stride
// of 16.
int32_t stride_of(uint32_t width, int32_t format) { return int32_t((width * bytes_per_pixel(format) + 3) & ~3u); }

/* The encoders: our own class ids, one per format platform/image writes. */
struct Encoder {
    // Matched byte for byte when saving, so a caller must pass the id exactly as the encoder list
    // gave it.
    ImagingGuid clsid;
    image::Format format;
    const char16_t *name, *description, *extension, *mime;
};
// The listing reports the encoders in this order, and both its count and its size are worked out
// from this array, so a new row needs no other change there.
const Encoder kEncoders[] = {
    {{0x4E49A001, 0x1E3A, 0x4B7F, {0x9A, 0x01, 0x50, 0x4E, 0x47, 0x00, 0x00, 0x01}}, image::Format::Png,
     u"Nevra PNG encoder", u"PNG", u"*.PNG", u"image/png"},
    {{0x4E49A002, 0x1E3A, 0x4B7F, {0x9A, 0x01, 0x4A, 0x50, 0x47, 0x00, 0x00, 0x02}}, image::Format::Jpeg,
     u"Nevra JPEG encoder", u"JPEG", u"*.JPG;*.JPEG", u"image/jpeg"},
    {{0x4E49A003, 0x1E3A, 0x4B7F, {0x9A, 0x01, 0x42, 0x4D, 0x50, 0x00, 0x00, 0x03}}, image::Format::Bmp,
     u"Nevra BMP encoder", u"BMP", u"*.BMP", u"image/bmp"},
};

// Counts the terminating zero too, as the texts are copied with it: "PNG" is 4 units.
size_t text_units(const char16_t *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n + 1;
}

} // namespace

// May be called repeatedly: each call adds a token of its own, and the library stays started until
// all of them are shut down. A failure leaves 0 in *token when token is not null.
ImagingStatus nevra_imaging_startup(uintptr_t *token, const ImagingStartupInput *input, void *)
{
    if (!token || !input)
        return kImagingInvalidParameter;
    *token = 0;
    if (input->version != 1)
        return kImagingUnsupportedVersion;
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    *token = l.next_token++;
    l.tokens.insert(*token);
    return kImagingOk;
}

void nevra_imaging_shutdown(uintptr_t token)
{
    // Locals are destroyed in reverse order, so being declared before the lock is what lets the
    // objects be freed after the mutex is released.
    std::unordered_map<uintptr_t, Object> released; // freed outside the lock
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    // An unknown token, or one already shut down, changes nothing, so a repeated shut-down cannot
    // end another user's session.
    if (!l.tokens.erase(token))
        return;
    // The last shut-down releases whatever the callers left alive (brushes
    // are never deleted by the loader's callers).
    if (l.tokens.empty())
        released.swap(l.objects);
}

namespace {

/* One field of a live bitmap into *out; invalid-parameter for a bad handle
 * or a null destination. */
template <class Out, class Field>
ImagingStatus read_bitmap_field(ImagingImage *image, Out *out, Field Bitmap::*field)
{
    auto b = find<Bitmap>(image);
    if (!b || !out)
        return kImagingInvalidParameter;
    *out = (*b).*field;
    return kImagingOk;
}

} // namespace

ImagingStatus nevra_imaging_image_width(ImagingImage *image, uint32_t *width)
{
    return read_bitmap_field(image, width, &Bitmap::width);
}

ImagingStatus nevra_imaging_image_height(ImagingImage *image, uint32_t *height)
{
    return read_bitmap_field(image, height, &Bitmap::height);
}

ImagingStatus nevra_imaging_image_dpi_x(ImagingImage *image, float *dpi)
{
    return read_bitmap_field(image, dpi, &Bitmap::dpi_x);
}

ImagingStatus nevra_imaging_image_dpi_y(ImagingImage *image, float *dpi)
{
    return read_bitmap_field(image, dpi, &Bitmap::dpi_y);
}

ImagingStatus nevra_imaging_set_resolution(ImagingImage *bitmap, float dpi_x, float dpi_y)
{
    auto b = find<Bitmap>(bitmap);
    // Written as !(dpi > 0) so that NaN is refused as well as zero and negative values; the
    // isfinite tests then refuse infinity.
    if (!b || !(dpi_x > 0) || !(dpi_y > 0) || !std::isfinite(dpi_x) || !std::isfinite(dpi_y))
        return kImagingInvalidParameter;
    b->dpi_x = dpi_x;
    b->dpi_y = dpi_y;
    return kImagingOk;
}

// Does the same as the load-image entry below, since bitmaps are the one kind of image kept here.
ImagingStatus nevra_imaging_bitmap_from_file(const char16_t *file, ImagingImage **out)
{
    return bitmap_from_path(file, out);
}

ImagingStatus nevra_imaging_load_image_from_file(const char16_t *file, ImagingImage **out)
{
    return bitmap_from_path(file, out);
}

// The input bytes are decoded into pixels of the bitmap's own, so the caller may free data on
// return.
ImagingStatus nevra_imaging_bitmap_from_memory(const uint8_t *data, size_t size, ImagingImage **out)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = nullptr;
    if (!data || size == 0)
        return kImagingInvalidParameter;
    if (!started())
        return kImagingNotInitialized;
    // Tested before decoding so that these kinds answer unknown-format without depending on what
    // the decoder says of them.
    if (gif_or_tiff(data, size))
        return kImagingUnknownImageFormat;
    image::Image img;
    Status s = image::decode(data, size, img);
    if (s != Status::Ok)
        return status_of(s);
    *out = reinterpret_cast<ImagingImage *>(add_object(from_decoded(img)));
    return kImagingOk;
}

// The header and the rows come as two separate blocks, while decode_dib wants one. This entry
// joins them in a buffer and decodes that. Neither pointer carries a length, so the caller's
// blocks must be as large as the header implies.
ImagingStatus nevra_imaging_bitmap_from_dib(const void *info, void *bits, ImagingImage **out)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = nullptr;
    if (!info || !bits)
        return kImagingInvalidParameter;
    if (!started())
        return kImagingNotInitialized;
    // The header says how much the description and the rows take; both are
    // checked before anything is copied.
    const uint8_t *h = static_cast<const uint8_t *>(info);
    // Copied with memcpy because the caller's header need not be aligned for 32-bit reads.
    auto rd32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, h + at, 4);
        return v;
    };
    uint32_t header = rd32(0);
    int32_t width = int32_t(rd32(4)), height = int32_t(rd32(8));
    uint16_t bpp;
    std::memcpy(&bpp, h + 14, 2);
    uint32_t compression = rd32(16), colors_used = rd32(32);
    // INT32_MIN is refused as a height because it has no positive counterpart in 32 bits.
    if (header != 40 || width <= 0 || height == 0 || height == INT32_MIN ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) || (compression != 0 && compression != 3))
        return kImagingInvalidParameter;
    // A negative height marks rows stored top to bottom; its size is what counts here, and the
    // sign stays in the copied header for decode_dib.
    uint32_t abs_height = uint32_t(height < 0 ? -int64_t(height) : height);
    // Comes before the size arithmetic, so the row and buffer sizes below are computed from
    // bounded sides.
    if (image::check_dimensions(uint32_t(width), abs_height) != Status::Ok)
        return kImagingOutOfMemory;
    // Up to 8 bits per pixel there is a colour table; a count of 0 means the full table and a
    // larger one is cut to it. At 8 bits both 0 and 300 give 256 entries.
    uint32_t colors = bpp <= 8 ? (colors_used ? std::min<uint32_t>(colors_used, 1u << bpp) : (1u << bpp)) : 0;
    // Each colour takes 4 bytes; compression 3 adds three 32-bit masks, 12 bytes, after the
    // header.
    size_t table = size_t(colors) * 4 + (compression == 3 ? 12 : 0);
    // Rows are padded to whole 32-bit words: 10 pixels of 1 bit take 4 bytes, and 5 pixels of 24
    // bits need 120 bits and take 16.
    size_t stride = ((size_t(width) * bpp + 31) / 32) * 4;
    size_t rows = stride * abs_height;
    std::vector<uint8_t> packed(header + table + rows);
    std::memcpy(packed.data(), info, header + table);
    std::memcpy(packed.data() + header + table, bits, rows);
    image::Image img;
    Status s = image::decode_dib(packed.data(), packed.size(), img);
    if (s != Status::Ok)
        return status_of(s);
    *out = reinterpret_cast<ImagingImage *>(add_object(from_decoded(img)));
    return kImagingOk;
}

// Copies the pixels, so the caller may free scan0 afterwards. A null scan0 asks for a blank bitmap
// and the stride is then ignored.
ImagingStatus nevra_imaging_bitmap_from_scan0(int32_t width, int32_t height, int32_t stride, int32_t format,
                                              uint8_t *scan0, ImagingImage **out)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = nullptr;
    if (width <= 0 || height <= 0 || !known_format(format))
        return kImagingInvalidParameter;
    if (!started())
        return kImagingNotInitialized;
    if (image::check_dimensions(uint32_t(width), uint32_t(height)) != Status::Ok)
        return kImagingOutOfMemory;
    int64_t row = int64_t(width) * bytes_per_pixel(format);
    // A stride may be negative, in which case scan0 is the top row and later rows lie at lower
    // addresses, but its size must cover a full row.
    if (scan0 && (stride == INT32_MIN || std::abs(int64_t(stride)) < row))
        return kImagingInvalidParameter;
    auto b = std::make_shared<Bitmap>();
    b->width = uint32_t(width);
    b->height = uint32_t(height);
    b->format = format;
    // A blank bitmap starts transparent when its format has alpha and opaque black when it has
    // none.
    b->argb.assign(size_t(width) * size_t(height), has_alpha(format) ? 0u : 0xFF000000u);
    if (scan0) {
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *r = scan0 + int64_t(y) * stride;
            for (int32_t x = 0; x < width; ++x)
                b->argb[size_t(y) * width + x] = get_pixel(r + int64_t(x) * bytes_per_pixel(format), format);
        }
    }
    *out = reinterpret_cast<ImagingImage *>(add_object(b));
    return kImagingOk;
}

// Accepts the resource id either as a small number in place of the pointer or as text, and hands
// the resource's bytes to the from-memory entry.
ImagingStatus nevra_imaging_bitmap_from_resource(uintptr_t module, const char16_t *name, ImagingImage **out)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = nullptr;
    if (!name)
        return kImagingInvalidParameter;
    if (!started())
        return kImagingNotInitialized;
    uint32_t id = 0;
    uintptr_t value = reinterpret_cast<uintptr_t>(name);
    // A value up to 0xFFFF is an id and must not be followed as a pointer.
    if (value <= 0xFFFF) {
        id = uint32_t(value);
    } else {
        // The id in decimal digits, "#" in front allowed.
        size_t i = name[0] == u'#' ? 1 : 0;
        if (!name[i])
            return kImagingInvalidParameter;
        for (; name[i]; ++i) {
            // The size test runs before the next digit is added, so id never passes 65535 * 10 + 9
            // = 655359 and cannot overflow, however long the text. "#123" gives 123.
            if (name[i] < u'0' || name[i] > u'9' || id > 0xFFFF)
                return kImagingInvalidParameter;
            id = id * 10 + uint32_t(name[i] - u'0');
        }
    }
    if (module > 0xFFFFFFFFu)
        return kImagingInvalidParameter;
    std::vector<uint8_t> bytes;
    // Any failure to fetch the resource is reported as invalid-parameter, whatever its cause.
    if (platform::resource_get_bitmap(platform::ModuleHandle(module), id, &bytes) != Status::Ok)
        return kImagingInvalidParameter;
    return nevra_imaging_bitmap_from_memory(bytes.data(), bytes.size(), out);
}

ImagingStatus nevra_imaging_dispose_image(ImagingImage *image)
{
    Library &l = library();
    Object gone; // freed outside the lock
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.objects.find(reinterpret_cast<uintptr_t>(image));
    // Brush and graphics handles are refused here, although they live in the same table.
    if (it == l.objects.end() || !std::holds_alternative<std::shared_ptr<Bitmap>>(it->second))
        return kImagingInvalidParameter;
    // A locked bitmap stays alive because the caller may still hold a pointer into its lock
    // buffer; it has to be unlocked first.
    if (std::get<std::shared_ptr<Bitmap>>(it->second)->locked)
        return kImagingObjectBusy;
    // Moved out before the erase, so that the pixels are freed when gone is destroyed, after the
    // lock is released.
    gone = std::move(it->second);
    l.objects.erase(it);
    return kImagingOk;
}

// Lays the bitmap over the background colour and answers a new GDI bitmap holding the result; the
// source is unchanged.
ImagingStatus nevra_imaging_make_gdi_bitmap(ImagingImage *bitmap, platform::Handle *out, uint32_t background)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = platform::kNullHandle;
    auto b = find<Bitmap>(bitmap);
    if (!b || b->width > uint32_t(platform::gdi::kMaxBitmapSide) || b->height > uint32_t(platform::gdi::kMaxBitmapSide))
        return kImagingInvalidParameter;
    if (b->locked)
        return kImagingObjectBusy;
    platform::gdi::DibHeader hd;
    hd.width = int32_t(b->width);
    // The negative height asks for rows top to bottom, the order of argb, so the copy below can
    // run straight through.
    hd.height = -int32_t(b->height);
    hd.bit_count = 32;
    uint8_t info[platform::gdi::kDibHeaderSize];
    platform::gdi::write_dib_header(hd, info);
    platform::Handle dc = platform::gdi::create_memory_dc(platform::kNullHandle);
    void *bits = nullptr;
    platform::Handle hbm = platform::gdi::create_dib_section(dc, info, sizeof info, platform::gdi::kDibRgbColors, &bits);
    // The device context serves just to create the section; the bitmap and its bits are used after
    // it is gone.
    platform::gdi::delete_dc(dc);
    if (hbm == platform::kNullHandle || !bits)
        return kImagingOutOfMemory;
    // The background is made opaque, so each blended pixel comes out with alpha 255 even if the
    // caller's colour had none.
    const uint32_t under = background | 0xFF000000u;
    auto *p = static_cast<uint8_t *>(bits);
    // Rows of 32-bit pixels need no padding, so pixel i is always at byte 4 * i.
    for (size_t i = 0; i < b->argb.size(); ++i)
        put_pixel(p + 4 * i, blend(b->argb[i], under), kImagingFormat32bppArgb);
    *out = hbm;
    return kImagingOk;
}

// The encoder is chosen by class id, not by the file's extension. Encoder parameters are not
// taken: a non-null pointer is refused, and JPEG is written at save_file's default quality.
ImagingStatus nevra_imaging_save_image_to_file(ImagingImage *img, const char16_t *file, const ImagingGuid *clsid,
                                               const void *parameters)
{
    auto b = find<Bitmap>(img);
    if (!b || !file || !file[0] || !clsid || parameters)
        return kImagingInvalidParameter;
    const Encoder *enc = nullptr;
    for (const Encoder &e : kEncoders)
        if (std::memcmp(&e.clsid, clsid, sizeof(ImagingGuid)) == 0)
            enc = &e;
    if (!enc)
        return kImagingUnknownImageFormat;
    image::Image out;
    out.width = b->width;
    out.height = b->height;
    out.dpi_x = b->dpi_x;
    out.dpi_y = b->dpi_y;
    out.rgba.resize(b->argb.size() * 4);
    for (size_t i = 0; i < b->argb.size(); ++i) {
        uint32_t c = b->argb[i];
        // Unpacks ARGB words into the red, green, blue, alpha byte order that save_file expects,
        // the reverse of from_decoded.
        out.rgba[4 * i] = uint8_t(c >> 16);
        out.rgba[4 * i + 1] = uint8_t(c >> 8);
        out.rgba[4 * i + 2] = uint8_t(c);
        out.rgba[4 * i + 3] = uint8_t(c >> 24);
    }
    // Every failure to encode or write answers the same status.
    return image::save_file(out, enc->format, path_of(file)) == Status::Ok ? kImagingOk : kImagingWin32Error;
}

// The size covers the records and the texts placed after them. The PNG row's texts take 18 + 4 + 6
// + 10 = 38 units, or 76 bytes.
ImagingStatus nevra_imaging_encoders_size(uint32_t *count, uint32_t *size)
{
    if (!count || !size)
        return kImagingInvalidParameter;
    size_t bytes = sizeof kEncoders / sizeof kEncoders[0] * sizeof(ImagingCodecInfo);
    for (const Encoder &e : kEncoders)
        bytes += (text_units(e.name) + text_units(e.description) + text_units(e.extension) + text_units(e.mime)) *
                 sizeof(char16_t);
    *count = uint32_t(sizeof kEncoders / sizeof kEncoders[0]);
    *size = uint32_t(bytes);
    return kImagingOk;
}

// Call the size entry first, allocate that many bytes and pass both numbers back unchanged;
// anything else is refused, as the texts would not fit as laid out.
ImagingStatus nevra_imaging_encoders(uint32_t count, uint32_t size, ImagingCodecInfo *out)
{
    uint32_t want_count = 0, want_size = 0;
    nevra_imaging_encoders_size(&want_count, &want_size);
    if (!out || count != want_count || size != want_size)
        return kImagingInvalidParameter;
    // Texts start right behind the last record. The records point into this same buffer, so they
    // are valid only while it stays allocated and in place.
    auto *texts = reinterpret_cast<char16_t *>(out + count);
    // Copies one text with its zero, moves the write position past it and answers where the copy
    // starts.
    auto put = [&](const char16_t *s) {
        const char16_t *at = texts;
        size_t n = text_units(s);
        std::memcpy(texts, s, n * sizeof(char16_t));
        texts += n;
        return at;
    };
    for (uint32_t i = 0; i < count; ++i) {
        ImagingCodecInfo info;
        info.clsid = kEncoders[i].clsid;
        info.format_id = kEncoders[i].clsid;
        // Flipping these bits gives the format an id distinct from the encoder's: 0x4E49A001
        // becomes 0x4EB6A001.
        info.format_id.data1 ^= 0x00FF0000u;
        info.codec_name = put(kEncoders[i].name);
        info.format_description = put(kEncoders[i].description);
        info.filename_extension = put(kEncoders[i].extension);
        info.mime_type = put(kEncoders[i].mime);
        info.flags = 0x7; // encoder, decoder, supports bitmaps
        info.version = 1;
        out[i] = info;
    }
    return kImagingOk;
}

// Hands out a rectangle's pixels in the format asked for, in a buffer of the bitmap's own or in
// the caller's. The bitmap itself changes only at unlock, and disposing, drawing, cloning and GDI
// conversion are refused until then.
ImagingStatus nevra_imaging_lock_bits(ImagingImage *bitmap, const ImagingRect *rect, uint32_t flags, int32_t format,
                                      ImagingBitmapData *data)
{
    auto b = find<Bitmap>(bitmap);
    // At least one of read and write must be asked for, and unknown flag bits are refused.
    if (!b || !data || !known_format(format) || !(flags & (kImagingLockRead | kImagingLockWrite)) ||
        (flags & ~uint32_t(kImagingLockRead | kImagingLockWrite | kImagingLockUserBuffer)))
        return kImagingInvalidParameter;
    // A null rectangle means the whole bitmap.
    ImagingRect r = rect ? *rect : ImagingRect{0, 0, int32_t(b->width), int32_t(b->height)};
    if (!inside(r.x, r.y, r.width, r.height, b->width, b->height))
        return kImagingInvalidParameter;
    // There is room for one lock's state, so a second lock is refused, even for a separate
    // rectangle.
    if (b->locked)
        return kImagingWrongState;
    const bool user = (flags & kImagingLockUserBuffer) != 0;
    // With a user buffer, scan0 and stride are inputs. The stride may be negative, but its size
    // must cover a row of the rectangle.
    if (user && (!data->scan0 || data->stride == INT32_MIN ||
                 std::abs(int64_t(data->stride)) < int64_t(r.width) * bytes_per_pixel(format)))
        return kImagingInvalidParameter;
    const int32_t stride = user ? data->stride : stride_of(uint32_t(r.width), format);
    uint8_t *base;
    if (user) {
        base = static_cast<uint8_t *>(data->scan0);
    } else {
        // A write-only lock leaves this buffer zeroed instead of filled from the bitmap. Unlock
        // writes the whole rectangle back, so such a caller must set every pixel or lose what was
        // there.
        b->lock_buffer.assign(size_t(stride) * size_t(r.height), 0);
        base = b->lock_buffer.data();
    }
    if (flags & kImagingLockRead)
        for (int32_t y = 0; y < r.height; ++y)
            for (int32_t x = 0; x < r.width; ++x)
                put_pixel(base + int64_t(y) * stride + int64_t(x) * bytes_per_pixel(format),
                          b->argb[size_t(r.y + y) * b->width + size_t(r.x + x)], format);
    b->locked = true;
    b->lock_rect = r;
    b->lock_flags = flags;
    b->lock_format = format;
    data->width = uint32_t(r.width);
    data->height = uint32_t(r.height);
    data->stride = stride;
    data->pixel_format = format;
    data->scan0 = base;
    return kImagingOk;
}

// Ends the lock, first converting the buffer back into the bitmap if writing was asked for.
// Changes made under a read-only lock are dropped.
ImagingStatus nevra_imaging_unlock_bits(ImagingImage *bitmap, ImagingBitmapData *data)
{
    auto b = find<Bitmap>(bitmap);
    if (!b || !data)
        return kImagingInvalidParameter;
    if (!b->locked)
        return kImagingWrongState;
    const ImagingRect r = b->lock_rect;
    if (b->lock_flags & kImagingLockWrite) {
        // The bitmap does not remember a user buffer, so its address and stride are taken from
        // data again and must still be those given at lock. For its own buffer, data's values are
        // ignored.
        const auto *base = static_cast<const uint8_t *>((b->lock_flags & kImagingLockUserBuffer)
                                                            ? data->scan0
                                                            : static_cast<void *>(b->lock_buffer.data()));
        const int32_t stride = (b->lock_flags & kImagingLockUserBuffer) ? data->stride
                                                                          : stride_of(uint32_t(r.width), b->lock_format);
        // With no buffer nothing is written back, but the lock still ends.
        if (base)
            for (int32_t y = 0; y < r.height; ++y)
                for (int32_t x = 0; x < r.width; ++x)
                    b->argb[size_t(r.y + y) * b->width + size_t(r.x + x)] =
                        get_pixel(base + int64_t(y) * stride + int64_t(x) * bytes_per_pixel(b->lock_format),
                                  b->lock_format);
    }
    b->locked = false;
    // After this the scan0 handed out by a lock on the bitmap's own buffer must not be used.
    b->lock_buffer.clear();
    b->lock_buffer.shrink_to_fit();
    return kImagingOk;
}

// The colour is ARGB, and an alpha below 255 lets the target show through when filling. The brush
// stays in the table until the last shut-down.
ImagingStatus nevra_imaging_solid_fill(uint32_t color, ImagingBrush **out)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = nullptr;
    if (!started())
        return kImagingNotInitialized;
    auto b = std::make_shared<Brush>();
    b->fore = color;
    *out = reinterpret_cast<ImagingBrush *>(add_object(b));
    return kImagingOk;
}

ImagingStatus nevra_imaging_hatch_brush(int32_t style, uint32_t fore, uint32_t back, ImagingBrush **out)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = nullptr;
    // The large checker board is the one pattern fill_rectangle draws, so other styles are refused
    // here.
    if (style != kImagingHatchLargeCheckerBoard)
        return kImagingInvalidParameter;
    if (!started())
        return kImagingNotInitialized;
    auto b = std::make_shared<Brush>();
    b->hatch = true;
    b->style = style;
    b->fore = fore;
    b->back = back;
    *out = reinterpret_cast<ImagingBrush *>(add_object(b));
    return kImagingOk;
}

// A locked image is accepted, as the lock is tested by each drawing call instead.
ImagingStatus nevra_imaging_image_graphics(ImagingImage *image, ImagingGraphics **out)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = nullptr;
    if (!find<Bitmap>(image))
        return kImagingInvalidParameter;
    auto g = std::make_shared<Graphics>();
    g->target = reinterpret_cast<uintptr_t>(image);
    *out = reinterpret_cast<ImagingGraphics *>(add_object(g));
    return kImagingOk;
}

ImagingStatus nevra_imaging_fill_rectangle(ImagingGraphics *graphics, ImagingBrush *brush, float x, float y,
                                           float width, float height)
{
    auto g = find<Graphics>(graphics);
    auto br = find<Brush>(brush);
    if (!g || !br || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        width < 0 || height < 0)
        return kImagingInvalidParameter;
    auto t = find<Bitmap>(reinterpret_cast<void *>(g->target));
    if (!t)
        return kImagingInvalidParameter;
    if (t->locked)
        return kImagingObjectBusy;
    // Pixels whose centres lie inside, clipped to the image.
    auto first = [](double v) { return int64_t(std::ceil(v - 0.5)); };
    // Pixel n has its centre at n + 0.5. With x = 1.2 and width = 2 the bounds become 1 and 3, so
    // pixels 1 and 2 are filled. A rectangle wholly outside leaves an empty range.
    int64_t x0 = std::max<int64_t>(0, first(x)), y0 = std::max<int64_t>(0, first(y));
    // Added as double, since a float sum could round the edge onto another pixel.
    int64_t x1 = std::min<int64_t>(t->width, first(double(x) + width));
    int64_t y1 = std::min<int64_t>(t->height, first(double(y) + height));
    for (int64_t py = y0; py < y1; ++py)
        for (int64_t px = x0; px < x1; ++px) {
            uint32_t c = br->fore;
            // Squares of 4 x 4 pixels alternate, counted from the image's corner and not the
            // rectangle's, so neighbouring fills line up. Pixel (0, 0) gets fore, (4, 0) back and
            // (4, 4) fore.
            if (br->hatch && ((px / 4 + py / 4) % 2) != 0)
                c = br->back;
            uint32_t &d = t->argb[size_t(py) * t->width + size_t(px)];
            d = blend(c, d);
        }
    return kImagingOk;
}

// Draws one source pixel on one target pixel, without scaling; the resolutions of the two images
// play no part.
ImagingStatus nevra_imaging_draw_image(ImagingGraphics *graphics, ImagingImage *image, float x, float y)
{
    auto g = find<Graphics>(graphics);
    auto src = find<Bitmap>(image);
    if (!g || !src || !std::isfinite(x) || !std::isfinite(y))
        return kImagingInvalidParameter;
    auto t = find<Bitmap>(reinterpret_cast<void *>(g->target));
    if (!t)
        return kImagingInvalidParameter;
    // The source is tested too, as its pixels may be replaced when its lock ends.
    if (t->locked || src->locked)
        return kImagingObjectBusy;
    // Positions go to the nearest whole pixel, halves away from zero: 2.5 becomes 3 and -0.5
    // becomes -1.
    const int64_t ox = int64_t(std::lround(x)), oy = int64_t(std::lround(y));
    // A copy of the source, so that an image drawn on itself reads what it was.
    const std::vector<uint32_t> pixels = src->argb;
    for (int64_t sy = 0; sy < src->height; ++sy) {
        int64_t ty = oy + sy;
        // Rows and columns that fall outside the target are skipped, so a source may hang over any
        // edge.
        if (ty < 0 || ty >= t->height)
            continue;
        for (int64_t sx = 0; sx < src->width; ++sx) {
            int64_t tx = ox + sx;
            if (tx < 0 || tx >= t->width)
                continue;
            uint32_t &d = t->argb[size_t(ty) * t->width + size_t(tx)];
            d = blend(pixels[size_t(sy) * src->width + size_t(sx)], d);
        }
    }
    return kImagingOk;
}

// Releases the graphics alone; the image it draws on stays and is disposed of separately.
ImagingStatus nevra_imaging_delete_graphics(ImagingGraphics *graphics)
{
    Library &l = library();
    Object gone;
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.objects.find(reinterpret_cast<uintptr_t>(graphics));
    if (it == l.objects.end() || !std::holds_alternative<std::shared_ptr<Graphics>>(it->second))
        return kImagingInvalidParameter;
    gone = std::move(it->second);
    l.objects.erase(it);
    return kImagingOk;
}

// The copy has pixels of its own, so later changes to either bitmap, or the disposal of the
// source, do not touch the other.
ImagingStatus nevra_imaging_clone_area(int32_t x, int32_t y, int32_t width, int32_t height, int32_t format,
                                       ImagingImage *src, ImagingImage **out)
{
    if (!out)
        return kImagingInvalidParameter;
    *out = nullptr;
    auto s = find<Bitmap>(src);
    // The area must lie wholly inside the source; it is refused rather than clipped.
    if (!s || !known_format(format) || !inside(x, y, width, height, s->width, s->height))
        return kImagingInvalidParameter;
    if (s->locked)
        return kImagingObjectBusy;
    auto b = std::make_shared<Bitmap>();
    b->width = uint32_t(width);
    b->height = uint32_t(height);
    b->format = format;
    b->dpi_x = s->dpi_x;
    b->dpi_y = s->dpi_y;
    b->argb.resize(size_t(width) * size_t(height));
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col) {
            // For a format without alpha, 0x80112233 is stored as 0xFF112233.
            uint32_t c = s->argb[size_t(y + row) * s->width + size_t(x + col)];
            // A format without alpha keeps the colour and drops the transparency.
            b->argb[size_t(row) * width + col] = has_alpha(format) ? c : (c | 0xFF000000u);
        }
    *out = reinterpret_cast<ImagingImage *>(add_object(b));
    return kImagingOk;
}
