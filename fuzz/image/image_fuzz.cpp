// Fuzz target: PNG, JPEG and BMP decoding, and device-independent bitmaps
// in memory. Whatever decodes must hold exactly width x height RGBA pixels
// within the caps, and must survive a lossless PNG round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/image/image.h"

namespace {

void check(const platform::image::Image &img)
{
    using namespace platform::image;
    if (check_dimensions(img.width, img.height) != platform::Status::Ok ||
        img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4)
        std::abort();
    if (static_cast<uint64_t>(img.width) * img.height > 4096)
        return;
    std::vector<uint8_t> png;
    Image back;
    if (encode(img, Format::Png, png) != platform::Status::Ok ||
        decode(png.data(), png.size(), back) != platform::Status::Ok || back.rgba != img.rgba)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::image::Image img;
    if (platform::image::decode(data, size, img) == platform::Status::Ok)
        check(img);
    if (platform::image::decode_dib(data, size, img) == platform::Status::Ok)
        check(img);
    return 0;
}
