// Builders of small image files for tests: PNG files assembled chunk by
// chunk (so that headers can claim anything), JPEG files in colour spaces
// and modes the encoder under test does not write, and test pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

struct PngChunk {
    std::string type; // four letters
    Bytes data;
};

/* One PNG chunk with its length and CRC. */
Bytes png_chunk(const std::string &type, const Bytes &data);

/* An IHDR chunk's data. */
Bytes png_ihdr(uint32_t width, uint32_t height, int depth, int color_type, int interlace);

/* A PNG file: signature, IHDR, the extra chunks (PLTE, tRNS, pHYs...), one
 * IDAT holding the zlib-compressed scanlines, IEND. rows holds height rows
 * of packed samples without filter bytes; each gets filter 0. With
 * interlace, depth must be 8 or 16 and bytes_per_pixel says how many bytes
 * a pixel takes. */
Bytes png_file(uint32_t width, uint32_t height, int depth, int color_type, const std::vector<Bytes> &rows,
               const std::vector<PngChunk> &extra = {}, bool interlace = false, int bytes_per_pixel = 0);

/* A PNG whose header claims width x height but whose image data is only
 * a few compressed bytes. */
Bytes png_claiming(uint32_t width, uint32_t height);

/* A JPEG from raw samples with libjpeg: components 1 (grey), 3 (RGB) or 4
 * (CMYK, written with an Adobe marker when adobe is true); progressive
 * chooses the progressive mode. */
Bytes jpeg_file(uint32_t width, uint32_t height, int components, const Bytes &samples, bool progressive = false,
                int quality = 95);

/* A width x height picture with smooth colour ramps and, when alpha is
 * true, an alpha ramp; opaque otherwise. */
platform::image::Image test_picture(uint32_t width, uint32_t height, bool alpha);

/* Largest per-channel difference and mean absolute difference of two
 * images of equal size. */
struct Difference {
    int max = 0;
    double mean = 0;
};
Difference compare(const platform::image::Image &a, const platform::image::Image &b);

} // namespace test_support
