/*
 * image.cpp - format detection, dispatch to the codecs, and the file
 * routines of image.h.
 *
 * Files are read whole into memory (images are small) and written from a
 * finished encoding, so a decoder never sees a half-read file and a failed
 * write never leaves a half-written one behind.
 */
#include "platform/image/image.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/named_files.h"
#include "platform/image/codecs.h"

namespace platform::image {

// Sits between callers holding bytes or a path and the PNG, JPEG and BMP codecs, choosing the
// codec by content when reading and by the caller's Format when writing. Loading runs from file to
// byte buffer to decode, which asks detect_format and hands the buffer on; saving runs through an
// encoder into a buffer and then to write_file. A failed decode leaves an empty Image, while a
// failed encode leaves the caller's buffer as it was. No state is kept between calls.
const char *format_name(Format f)
{
    switch (f) {
    case Format::Png:
        return "PNG";
    case Format::Jpeg:
        return "JPEG";
    case Format::Bmp:
        return "BMP";
    case Format::Unknown:
        break;
    }
    return "unknown";
}

// Compares only leading bytes, testing the length before each look, so short or empty input falls
// through to Unknown. A match promises nothing about the rest: the two bytes "BM" alone give Bmp,
// and decode_bmp then answers Corrupt for lack of a header.
Format detect_format(const uint8_t *data, size_t size)
{
    static const uint8_t png_sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data == nullptr)
        return Format::Unknown;
    if (size >= sizeof png_sig && std::memcmp(data, png_sig, sizeof png_sig) == 0)
        return Format::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return Format::Jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return Format::Bmp;
    return Format::Unknown;
}

// The two failures stay distinct because callers tell them apart: the BMP decoder turns
// InvalidArgument into Corrupt but passes OutOfMemory on.
Status check_dimensions(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0)
        return Status::InvalidArgument;
    // Each side is tested before the product is formed, so an oversized side is turned away before
    // the multiplication.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return Status::OutOfMemory;
    return Status::Ok;
}

Status decode(const uint8_t *data, size_t size, Image &out, std::string *message)
{
    std::string why;
    Status st;
    switch (detect_format(data, size)) {
    case Format::Png:
        st = detail::decode_png(data, size, out, why);
        break;
    case Format::Jpeg:
        st = detail::decode_jpeg(data, size, out, why);
        break;
    case Format::Bmp:
        st = detail::decode_bmp(data, size, out, why);
        break;
    default:
        st = Status::Unsupported;
        why = "not a PNG, JPEG or BMP image";
        break;
    }
    if (st != Status::Ok) {
        // Drops whatever the caller's image held before, so a failure never leaves an older
        // picture looking like the result.
        out = Image();
        if (message)
            *message = why;
    }
    return st;
}

// A bitmap in memory has no "BM" file header to detect, so this goes straight to the codec; null
// is answered here and never reaches it.
Status decode_dib(const uint8_t *data, size_t size, Image &out, std::string *message)
{
    std::string why;
    Status st = data ? detail::decode_dib(data, size, out, why) : Status::InvalidArgument;
    if (!data)
        why = "no bitmap data";
    if (st != Status::Ok) {
        out = Image();
        if (message)
            *message = why;
    }
    return st;
}

namespace {

/* Closes the file on every path out of the routines below. */
struct FileCloser {
    // Stays null when the open fails, and the destructor then closes nothing.
    FILE *f = nullptr;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
};

} // namespace

Status load_file(const std::string &path, Image &out, std::string *message)
{
    // Cleared first, so the early returns below, which never reach decode, also leave an empty
    // image.
    out = Image();
    auto fail = [&](Status st, const char *why) {
        if (message)
            *message = why;
        return st;
    };
    if (path.empty())
        return fail(Status::InvalidArgument, "empty path");
    // Only a regular file is read, and never waited on (a FIFO would
    // hold the reader until a writer came).
    FileCloser file;
    std::string reason;
    file.f = platform::files::open_stream_to_read(path, &reason);
    if (!file.f) {
        std::string const text = "cannot open the file: " + reason;
        return fail(Status::NotFound, text.c_str());
    }
    if (fseeko(file.f, 0, SEEK_END) != 0)
        return fail(Status::Failed, "cannot seek in the file");
    off_t end = ftello(file.f);
    // The sign is tested before the cast below, since -1 from a failed ftello would turn into a
    // huge size. The seek back is needed because the read starts at the current position.
    if (end < 0 || fseeko(file.f, 0, SEEK_SET) != 0)
        return fail(Status::Failed, "cannot seek in the file");
    if (static_cast<uint64_t>(end) > kMaxFileBytes)
        return fail(Status::OutOfMemory, "file too large");
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    // An empty file skips the read and goes on to decode, which reports it as Unsupported.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.f) != bytes.size())
        return fail(Status::Failed, "cannot read the file");
    return decode(bytes.data(), bytes.size(), out, message);
}

Status encode(const Image &img, Format f, std::vector<uint8_t> &out, int jpeg_quality)
{
    // The encoders index rgba by width and height, so the buffer must match exactly: a 2 x 3 image
    // needs 24 bytes. Oversized images also give InvalidArgument here.
    if (check_dimensions(img.width, img.height) != Status::Ok ||
        img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4)
        return Status::InvalidArgument;
    std::vector<uint8_t> bytes;
    Status st;
    switch (f) {
    case Format::Png:
        st = detail::encode_png(img, bytes);
        break;
    case Format::Jpeg:
        // Quality matters to JPEG alone; the other formats accept any value.
        if (jpeg_quality < 1 || jpeg_quality > 100)
            return Status::InvalidArgument;
        st = detail::encode_jpeg(img, jpeg_quality, bytes);
        break;
    case Format::Bmp:
        st = detail::encode_bmp(img, bytes);
        break;
    default:
        return Status::InvalidArgument;
    }
    if (st == Status::Ok)
        out.swap(bytes);
    return st;
}

namespace {

/* Writes an encoded file to path. A file already there is replaced only
 * once the new one is whole on the disk: a failed write keeps it. */
Status write_file(const std::vector<uint8_t> &bytes, const std::string &path)
{
    return platform::files::write_whole_file(path, bytes.data(), bytes.size());
}

} // namespace

Status save_file(const Image &img, Format f, const std::string &path, int jpeg_quality)
{
    if (path.empty())
        return Status::InvalidArgument;
    std::vector<uint8_t> bytes;
    Status st = encode(img, f, bytes, jpeg_quality);
    if (st != Status::Ok)
        return st;
    return write_file(bytes, path);
}

Status save_png_rows(uint32_t width, uint32_t height, const RowSource &rows, const std::string &path)
{
    // Also refuses an empty row callback, before anything is encoded.
    if (path.empty() || !rows || width == 0 || height == 0 || check_dimensions(width, height) != Status::Ok)
        return Status::InvalidArgument;
    std::vector<uint8_t> bytes;
    Status st = detail::encode_png_rows(width, height, rows, bytes);
    if (st != Status::Ok)
        return st;
    return write_file(bytes, path);
}

namespace detail {

double dpi_from_per_metre(double per_metre)
{
    // Zero, negative and NaN densities all give 0. For example, 3780 per metre gives 96.012.
    return per_metre > 0 ? per_metre * 0.0254 : 0.0;
}

uint32_t per_metre_from_dpi(double dpi)
{
    // Written as !(dpi > 0) so that NaN is caught too. The upper bound keeps the rounded result
    // within 32 bits: 1.0e6 gives about 39.4 million, and 96 gives 3780.
    if (!(dpi > 0) || dpi > 1.0e6)
        return 0;
    return static_cast<uint32_t>(std::lround(dpi / 0.0254));
}

} // namespace detail

} // namespace platform::image
