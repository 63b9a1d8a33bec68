/*
 * codecs.h - the per-format decoders and encoders behind image.h.
 *
 * Each decoder gets the whole input in memory, fills out only on success and
 * sets message to a short reason on failure (message is never null here).
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace platform::image::detail {

Status decode_png(const uint8_t *data, size_t size, Image &out, std::string &message);
Status encode_png(const Image &img, std::vector<uint8_t> &out);
/* A PNG of a width x height picture whose rows come from `rows`. */
Status encode_png_rows(uint32_t width, uint32_t height, const RowSource &rows, std::vector<uint8_t> &out);

Status decode_jpeg(const uint8_t *data, size_t size, Image &out, std::string &message);
Status encode_jpeg(const Image &img, int quality, std::vector<uint8_t> &out);

/* A whole BMP file: the 14-byte file header, then a bitmap as decode_dib
 * reads it, with the pixel rows where the file header says. */
Status decode_bmp(const uint8_t *data, size_t size, Image &out, std::string &message);
Status decode_dib(const uint8_t *data, size_t size, Image &out, std::string &message);
Status encode_bmp(const Image &img, std::vector<uint8_t> &out);

/* Dots per inch from dots per metre and back, rounding to the nearest. */
double dpi_from_per_metre(double per_metre);
uint32_t per_metre_from_dpi(double dpi);

} // namespace platform::image::detail
