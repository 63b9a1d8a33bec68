/*
 * png_codec.cpp - PNG decoding and encoding over libpng.
 *
 * libpng reports errors by longjmp, so each routine that calls it keeps its
 * C++ objects in a state record that outlives the setjmp frame, and the
 * frame itself holds nothing with a destructor. Callbacks never let a C++
 * exception run through libpng: they catch it and turn it into png_error.
 */
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "platform/image/codecs.h"

namespace platform::image::detail {

namespace {

// Deflate turns one input byte into at most 1032 output bytes; image data
// larger than that bound over the whole input cannot be genuine, whatever
// the header claims, so such an image is refused before its buffer exists.
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kDeflateSlack = 4096;

// The deflate level pictures are written at. A shaded model's picture comes
// out no larger at level 3 than at zlib's default of 6, in two thirds of
// the time or less; a picture of a few flat colours comes out larger (tens
// of kilobytes where it took a few), which costs little. The row filters
// stay libpng's adaptive choice.
constexpr int kWriteLevel = 3;

struct ReadState {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    Status status = Status::Corrupt;
    char message[160] = {};
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    uint32_t width = 0;
    uint32_t height = 0;
    double dpi_x = 0;
    double dpi_y = 0;
};

struct WriteState {
    std::vector<uint8_t> bytes;
    char message[160] = {};
};

void copy_message(char (&dst)[160], const char *msg)
{
    std::strncpy(dst, msg ? msg : "libpng error", sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}

void on_error(png_structp png, png_const_charp msg)
{
    auto *message = static_cast<char(*)[160]>(png_get_error_ptr(png));
    if (message)
        copy_message(*message, msg);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp)
{
    // Warnings (bad ancillary chunks and the like) do not stop a decode.
}

void read_bytes(png_structp png, png_bytep out, size_t n)
{
    auto *st = static_cast<ReadState *>(png_get_io_ptr(png));
    if (n > st->size - st->pos)
        png_error(png, "unexpected end of PNG data");
    std::memcpy(out, st->data + st->pos, n);
    st->pos += n;
}

void write_bytes(png_structp png, png_bytep data, size_t n)
{
    auto *st = static_cast<WriteState *>(png_get_io_ptr(png));
    bool ok = true;
    try {
        st->bytes.insert(st->bytes.end(), data, data + n);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok)
        png_error(png, "out of memory");
}

void flush_bytes(png_structp) {}

/* The part of the decode that runs under libpng's error jump. Holds no
 * objects with destructors; all state lives in st. */
Status run_decode(png_structp png, png_infop info, ReadState &st)
{
    if (setjmp(png_jmpbuf(png)))
        return st.status == Status::Ok ? Status::Corrupt : st.status;

    png_set_read_fn(png, &st, read_bytes);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    if (check_dimensions(w, h) != Status::Ok) {
        st.status = Status::OutOfMemory;
        copy_message(st.message, "PNG image too large");
        return st.status;
    }
    uint64_t channels = png_get_channels(png, info);
    uint64_t raw_row = (static_cast<uint64_t>(w) * channels * static_cast<uint64_t>(depth) + 7) / 8 + 1;
    if (raw_row * h > kDeflateMaxRatio * st.size + kDeflateSlack) {
        st.status = Status::Corrupt;
        copy_message(st.message, "PNG data too short for the image size it declares");
        return st.status;
    }

    bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (has_trns)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(color & PNG_COLOR_MASK_ALPHA) && !has_trns)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) {
        st.status = Status::Unsupported;
        copy_message(st.message, "PNG pixel layout not convertible to RGBA");
        return st.status;
    }

    bool allocated = true;
    try {
        st.pixels.resize(static_cast<size_t>(w) * h * 4);
        st.rows.resize(h);
    } catch (const std::bad_alloc &) {
        allocated = false;
    }
    if (!allocated) {
        st.status = Status::OutOfMemory;
        copy_message(st.message, "out of memory for the PNG image");
        return st.status;
    }
    for (png_uint_32 y = 0; y < h; ++y)
        st.rows[y] = st.pixels.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, st.rows.data());

    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        st.dpi_x = dpi_from_per_metre(rx);
        st.dpi_y = dpi_from_per_metre(ry);
    }
    st.width = w;
    st.height = h;
    st.status = Status::Ok;
    return Status::Ok;
}

/* Writes the picture row by row: each row is `row(y)`, which may
 * report a failure by answering null. */
template <typename Row>
Status run_encode(png_structp png, png_infop info, uint32_t width, uint32_t height, double dpi_x, double dpi_y,
                  WriteState &st, Row row)
{
    if (setjmp(png_jmpbuf(png)))
        return Status::Failed;
    png_set_write_fn(png, &st, write_bytes, flush_bytes);
    png_set_compression_level(png, kWriteLevel);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    uint32_t px = per_metre_from_dpi(dpi_x), py = per_metre_from_dpi(dpi_y);
    if (px && py)
        png_set_pHYs(png, info, px, py, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        png_bytep bytes = row(y);
        if (!bytes)
            png_error(png, st.message[0] ? st.message : "the picture's rows could not be read");
        png_write_row(png, bytes);
    }
    png_write_end(png, info);
    return Status::Ok;
}

/* Runs an encode with its own write structures; out gets the file's bytes
 * on success. */
template <typename Row>
Status encode_with(uint32_t width, uint32_t height, double dpi_x, double dpi_y, std::vector<uint8_t> &out, Row row)
{
    WriteState st;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st.message, on_error, on_warning);
    if (!png)
        return Status::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    Status result = info ? run_encode(png, info, width, height, dpi_x, dpi_y, st, row) : Status::OutOfMemory;
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (result == Status::Ok)
        out.swap(st.bytes);
    return result;
}

} // namespace

Status decode_png(const uint8_t *data, size_t size, Image &out, std::string &message)
{
    ReadState st;
    st.data = data;
    st.size = size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st.message, on_error, on_warning);
    if (!png) {
        message = "cannot start the PNG decoder";
        return Status::OutOfMemory;
    }
    png_infop info = png_create_info_struct(png);
    Status result = info ? run_decode(png, info, st) : Status::OutOfMemory;
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (result != Status::Ok) {
        message = st.message[0] ? st.message : "damaged PNG data";
        return result;
    }
    out.width = st.width;
    out.height = st.height;
    out.rgba.swap(st.pixels);
    out.dpi_x = st.dpi_x;
    out.dpi_y = st.dpi_y;
    return Status::Ok;
}

Status encode_png(const Image &img, std::vector<uint8_t> &out)
{
    const size_t stride = static_cast<size_t>(img.width) * 4;
    return encode_with(img.width, img.height, img.dpi_x, img.dpi_y, out, [&img, stride](uint32_t y) {
        return const_cast<png_bytep>(img.rgba.data() + static_cast<size_t>(y) * stride);
    });
}

Status encode_png_rows(uint32_t width, uint32_t height, const RowSource &rows, std::vector<uint8_t> &out)
{
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(static_cast<size_t>(width) * 4);
    } catch (const std::bad_alloc &) {
        return Status::OutOfMemory;
    }
    // The source is C++ and may throw: that must not run through libpng.
    return encode_with(width, height, 0.0, 0.0, out, [&rows, &buffer](uint32_t y) -> png_bytep {
        try {
            rows(y, buffer.data());
        } catch (...) {
            return nullptr;
        }
        return buffer.data();
    });
}

} // namespace platform::image::detail
