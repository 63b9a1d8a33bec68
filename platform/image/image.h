/*
 * image.h - PNG, JPEG and BMP images in memory and in files.
 *
 * Decoding goes by content (the signature of the bytes), never by a file
 * name, and always yields 8-bit RGBA with straight (not premultiplied) alpha,
 * rows top to bottom and no padding. Encoding writes the format the caller
 * names. PNG goes through libpng, JPEG through libjpeg; BMP and the
 * in-memory device-independent bitmap form are read and written here.
 *
 * Every decoder checks the declared size against kMaxSide and kMaxPixels and
 * against what the input can plausibly hold before it allocates pixels, so a
 * hostile header cannot make it ask for gigabytes. Images are small (preview
 * pictures, textures); a whole image always fits in memory.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/status.h"

namespace platform::image {

enum class Format {
    Unknown,
    Png,
    Jpeg,
    Bmp,
};

/* Largest width or height any decoder accepts. */
constexpr uint32_t kMaxSide = 65535;
/* Largest pixel count any decoder accepts: 32 Mi pixels, 128 MiB of RGBA. */
constexpr uint64_t kMaxPixels = uint64_t(1) << 25;
/* Largest image file load_file reads. */
constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    /* width x height x 4 bytes: red, green, blue, alpha per pixel. */
    std::vector<uint8_t> rgba;
    /* Resolution in dots per inch; 0 when the source recorded none. */
    double dpi_x = 0;
    double dpi_y = 0;

    bool empty() const { return width == 0 || height == 0; }
};

/* The format's name ("PNG", "JPEG", "BMP", "unknown"). Never null. */
const char *format_name(Format f);

/* Recognises PNG, JPEG and BMP by their leading bytes; Unknown otherwise. */
Format detect_format(const uint8_t *data, size_t size);

/* Answers Ok when a width x height image is within kMaxSide and kMaxPixels,
 * InvalidArgument for a zero side, OutOfMemory when it is too large. */
Status check_dimensions(uint64_t width, uint64_t height);

/* Decodes a PNG, JPEG or BMP held in memory into out (replaced on success,
 * emptied on failure). Answers Unsupported for an unrecognised format or an
 * unsupported variant, Corrupt for damaged data, OutOfMemory when the image
 * exceeds the caps. When message is not null it receives a short reason on
 * failure. */
Status decode(const uint8_t *data, size_t size, Image &out, std::string *message = nullptr);

/* Decodes a device-independent bitmap held in memory: an information header
 * (its first 32-bit field is its size), the colour masks and colour table
 * where the header calls for them, then the pixel rows, all within size
 * bytes. Results as decode(). */
Status decode_dib(const uint8_t *data, size_t size, Image &out, std::string *message = nullptr);

/* Reads the file at path (UTF-8) and decodes it as decode() does. Answers
 * NotFound when the file cannot be opened and OutOfMemory when it is larger
 * than kMaxFileBytes. */
Status load_file(const std::string &path, Image &out, std::string *message = nullptr);

/* Encodes img in format f into out (replaced). JPEG drops the alpha channel
 * and uses jpeg_quality (1 to 100); BMP is written as 32-bit with an alpha
 * mask. Answers InvalidArgument for an empty or inconsistent image or an
 * Unknown format. */
Status encode(const Image &img, Format f, std::vector<uint8_t> &out, int jpeg_quality = 90);

/* Encodes img and writes it to path (UTF-8), replacing any file there.
 * Every write and the close are checked; on failure the partial file is
 * removed and Failed (or the encoder's status) is answered. */
Status save_file(const Image &img, Format f, const std::string &path, int jpeg_quality = 90);

/* Fills `rgba` (width x 4 bytes) with row y of a picture, rows counted
 * from the top. */
using RowSource = std::function<void(uint32_t y, uint8_t *rgba)>;

/* Writes a width x height picture to path as PNG, as save_file does, asking
 * `rows` for each row in turn, so that no whole copy of the picture is made.
 * Answers InvalidArgument for an empty picture, one beyond check_dimensions
 * or an empty source. */
Status save_png_rows(uint32_t width, uint32_t height, const RowSource &rows, const std::string &path);

} // namespace platform::image
