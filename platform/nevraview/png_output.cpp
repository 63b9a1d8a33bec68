/*
 * png_output.cpp - PNG files of a view's picture (see png_output.h).
 */
#include "platform/nevraview/png_output.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace nevraview {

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

    size_t const pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> source(pixels * static_cast<size_t>(depth));
    TC_Show_Partial_Image(image_key, 0, 0, width, height, source.data());
    platform::image::Image picture;
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    picture.rgba.resize(pixels * 4);
    uint8_t const *in = source.data();
    uint8_t *out = picture.rgba.data();
    // Where red, green and blue sit in a source pixel. A picture is opaque:
    // the window colour stands behind every pixel.
    int const r = layout == "argb" ? 1 : layout == "bgra" ? 2 : 0, g = layout == "argb" ? 2 : 1,
              b = layout == "argb" ? 3 : layout == "bgra" ? 0 : 2;
    for (size_t i = 0; i < pixels; ++i, in += depth, out += 4) {
        out[0] = in[r];
        out[1] = in[g];
        out[2] = in[b];
        out[3] = 255;
    }
    return platform::image::save_file(picture, platform::image::Format::Png, file) == platform::Status::Ok
               ? OutputOK
               : OutputFail;
}

} // namespace nevraview
