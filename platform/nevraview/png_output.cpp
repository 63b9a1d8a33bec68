/*
 * png_output.cpp - PNG files of a view's picture (see png_output.h).
 */
#include "platform/nevraview/png_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace nevraview {

namespace {

/* Bytes of the band of image rows read at a time. */
constexpr size_t kBandBytes = 256u << 10;

} // namespace

void HIOUtilityPNG::RegisterOutputHandlerTypes()
{
    HIOManager::GetCurrentHIOManager()->RegisterOutputHandler("png", this);
}

HFileOutputResult HIOUtilityPNG::FileOutputFromImageKey(char const *file, TC_Key image_key, HOutputHandlerOptions *)
{
    if (!file || !*file)
        return OutputBadFileName;
    char type[64] = {};
    TC_Show_Key_Type(image_key, type);
    if (std::strcmp(type, "image") != 0)
        return OutputFail;
    float x = 0, y = 0, z = 0;
    char format[4098] = {};
    int32_t width = 0, height = 0;
    TC_Show_Image_Size(image_key, &x, &y, &z, format, &width, &height);
    if (platform::image::check_dimensions(static_cast<uint64_t>(width > 0 ? width : 0),
                                          static_cast<uint64_t>(height > 0 ? height : 0)) != platform::Status::Ok)
        return OutputFail;
    // The pixel layout is the first word of the format text.
    std::string layout(format);
    layout = layout.substr(0, layout.find_first_of(", "));
    int const depth = layout == "rgb" ? 3 : layout == "rgba" || layout == "argb" || layout == "bgra" ? 4 : 0;
    if (depth == 0)
        return OutputFail;

    // Where red, green and blue sit in a source pixel. A picture is opaque:
    // the window colour stands behind every pixel.
    int const r = layout == "argb" ? 1 : layout == "bgra" ? 2 : 0, g = layout == "argb" ? 2 : 1,
              b = layout == "argb" ? 3 : layout == "bgra" ? 0 : 2;
    // The image's rows come over a band at a time and go to the file a row
    // at a time, so that no second copy of the whole picture is made.
    size_t const row_bytes = static_cast<size_t>(width) * static_cast<size_t>(depth);
    uint32_t const band_rows = static_cast<uint32_t>(
        std::max<size_t>(1, std::min<size_t>(kBandBytes / row_bytes, static_cast<size_t>(height))));
    std::vector<uint8_t> band(row_bytes * band_rows);
    uint32_t band_first = 0, band_count = 0;
    auto const row = [&](uint32_t y, uint8_t *out) {
        if (y < band_first || y >= band_first + band_count) {
            band_first = y;
            band_count = std::min(band_rows, static_cast<uint32_t>(height) - y);
            TC_Show_Partial_Image(image_key, 0, static_cast<int32_t>(y), width, static_cast<int32_t>(band_count),
                                  band.data());
        }
        uint8_t const *in = band.data() + (y - band_first) * row_bytes;
        for (int32_t x = 0; x < width; ++x, in += depth, out += 4) {
            out[0] = in[r];
            out[1] = in[g];
            out[2] = in[b];
            out[3] = 255;
        }
    };
    return platform::image::save_png_rows(static_cast<uint32_t>(width), static_cast<uint32_t>(height), row, file) ==
                   platform::Status::Ok
               ? OutputOK
               : OutputFail;
}

} // namespace nevraview
