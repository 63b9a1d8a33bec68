// Image file builders for tests.
#include "image_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <zlib.h>

namespace test_support {

namespace {

void put_be32(Bytes &b, uint32_t v)
{
    // The highest byte goes first, as PNG stores its integers: 0x01020304 becomes 01 02 03 04.
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes deflate_bytes(const Bytes &raw)
{
    // compressBound gives the worst-case size for the buffer. compress2 then overwrites len with
    // the size it really used, and the resize cuts the unused tail.
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(len);
    if (compress2(out.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(len);
    return out;
}

} // namespace

Bytes png_chunk(const std::string &type, const Bytes &data)
{
    // Length, type, data, then the CRC of type and data.
    Bytes c(12 + data.size());
    // The length counts the data alone, without the type or the CRC. Length fills bytes 0 to 3,
    // type 4 to 7, data starts at 8 and the CRC follows it. type.at() throws if the type has fewer
    // than four letters.
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) {
        c[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        c[4 + i] = static_cast<uint8_t>(type.at(i));
    }
    std::copy(data.begin(), data.end(), c.begin() + 8);
    // The CRC starts at offset 4, which leaves the length field out of it.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, c.data() + 4, static_cast<uInt>(4 + data.size())));
    for (int i = 0; i < 4; ++i)
        c[8 + data.size() + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return c;
}

Bytes png_ihdr(uint32_t width, uint32_t height, int depth, int color_type, int interlace)
{
    // The result is 13 bytes: two 4-byte sides and five single bytes. Nothing is checked, so a
    // test can build a header with a zero or an enormous side.
    Bytes d;
    put_be32(d, width);
    put_be32(d, height);
    d.push_back(static_cast<uint8_t>(depth));
    d.push_back(static_cast<uint8_t>(color_type));
    d.push_back(0);
    d.push_back(0);
    d.push_back(static_cast<uint8_t>(interlace));
    return d;
}

Bytes png_file(uint32_t width, uint32_t height, int depth, int color_type, const std::vector<Bytes> &rows,
               const std::vector<PngChunk> &extra, bool interlace, int bytes_per_pixel)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes raw;
    if (!interlace) {
        for (const Bytes &r : rows) {
            raw.push_back(0);
            raw.insert(raw.end(), r.begin(), r.end());
        }
    } else {
        // Adam7: seven passes over sub-grids, each row with its filter byte.
        static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
        // A pass takes every dx-th column from x0 and every dy-th row from y0. In a 13 x 11
        // picture the first pass holds columns 0 and 8 of rows 0 and 8, and the last one holds the
        // odd rows whole.
        static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            // A pass without columns contributes no bytes, not even filter bytes. With width 1
            // this drops the passes that start at columns 4, 2 and 1. A pass without rows needs no
            // such test, as its row loop does not run.
            if (static_cast<uint32_t>(x0[p]) >= width)
                continue;
            for (uint32_t y = y0[p]; y < height; y += dy[p]) {
                raw.push_back(0);
                // Pixels are copied as whole bytes, so the caller must pass bytes_per_pixel for an
                // interlaced file; with the default of 0 the rows would hold filter bytes alone.
                for (uint32_t x = x0[p]; x < width; x += dx[p])
                    raw.insert(raw.end(), rows[y].begin() + x * bytes_per_pixel,
                               rows[y].begin() + (x + 1) * bytes_per_pixel);
            }
        }
    }
    Bytes f(sig, sig + 8);
    Bytes c = png_chunk("IHDR", png_ihdr(width, height, depth, color_type, interlace ? 1 : 0));
    f.insert(f.end(), c.begin(), c.end());
    // The extra chunks keep the caller's order, which matters for a palette picture: PLTE has to
    // come before tRNS.
    for (const PngChunk &e : extra) {
        c = png_chunk(e.type, e.data);
        f.insert(f.end(), c.begin(), c.end());
    }
    c = png_chunk("IDAT", deflate_bytes(raw));
    f.insert(f.end(), c.begin(), c.end());
    c = png_chunk("IEND", {});
    f.insert(f.end(), c.begin(), c.end());
    return f;
}

Bytes png_claiming(uint32_t width, uint32_t height)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes f(sig, sig + 8);
    Bytes c = png_chunk("IHDR", png_ihdr(width, height, 8, 6, 0));
    f.insert(f.end(), c.begin(), c.end());
    // The header announces four bytes a pixel, so from width 16 on, one scanline with its filter
    // byte needs at least 65 bytes and these 64 cannot fill it.
    c = png_chunk("IDAT", deflate_bytes(Bytes(64, 0)));
    f.insert(f.end(), c.begin(), c.end());
    c = png_chunk("IEND", {});
    f.insert(f.end(), c.begin(), c.end());
    return f;
}

Bytes jpeg_file(uint32_t width, uint32_t height, int components, const Bytes &samples, bool progressive,
                int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buf = nullptr;
    unsigned long len = 0;
    // libjpeg allocates the output buffer itself and sets buf and len when compression finishes.
    // The caller owns that memory, hence the copy and the free() below.
    jpeg_mem_dest(&cinfo, &buf, &len);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    // The colour space must be set before jpeg_set_defaults, which derives the file's own colour
    // space from it. Quality and progressive mode come after, as the defaults would overwrite
    // them.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast is needed because libjpeg takes non-const rows. samples must hold height *
        // stride bytes, tightly packed without row padding.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buf, buf + len);
    std::free(buf);
    return out;
}

platform::image::Image test_picture(uint32_t width, uint32_t height, bool alpha)
{
    platform::image::Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = img.rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
            // The ramp runs from 0 in the first column to 255 in the last; at width 37, column 18
            // gives 18 * 255 / 36 = 127. A side of 1 divides by 1 instead of 0.
            p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            p[2] = static_cast<uint8_t>(128 + (x + y) % 64);
            // x + y stays below width + height, so less than 200 is taken off and alpha stays
            // above 55. At 37 x 23 the last pixel gets 255 - 58 * 200 / 60 = 62.
            p[3] = alpha ? static_cast<uint8_t>(255 - (x + y) * 200 / (width + height)) : 255;
        }
    return img;
}

Difference compare(const platform::image::Image &a, const platform::image::Image &b)
{
    Difference d;
    // 256 is more than two bytes can differ by, so a mismatch or a pair of empty images fails any
    // sensible limit instead of passing as equal.
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) {
        d.max = 256;
        d.mean = 256;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        int diff = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
        d.max = std::max(d.max, diff);
        sum += diff;
    }
    // The mean runs over alpha bytes too, so for two opaque images a quarter of the terms are
    // zero.
    d.mean = sum / static_cast<double>(a.rgba.size());
    return d;
}

} // namespace test_support
