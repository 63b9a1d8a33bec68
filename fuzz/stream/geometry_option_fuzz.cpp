// Fuzz target: the scene binding's readers of the option texts of lights,
// text regions and images. The first byte chooses the reader (spot light,
// area light bright side, text region, image items after the format
// word); the rest is the text. Every text must end in a result, never a
// crash, a hang or a read past its end; a text that parses is turned back
// into the core's option text.
#include <cstdint>
#include <string>

#include "graphics/stream/binding/geometry_handlers.h"
#include "graphics/stream/binding/text_image_handlers.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    std::string const text(reinterpret_cast<char const *>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        int options = 0;
        float cone = 0, sharpness = 0, concentration = 0;
        std::string back;
        if (HTK_Spot_Light::parse_options(text.c_str(), &options, &cone, &sharpness, &concentration))
            HTK_Spot_Light::options_text(options, cone, sharpness, concentration, &back);
        break;
    }
    case 1: {
        int side = 0;
        std::string back;
        if (HTK_Area_Light::parse_bright_side(text.c_str(), &side))
            HTK_Area_Light::bright_side_text(side, &back);
        break;
    }
    case 2: {
        int bits = 0;
        if (HTK_Text::parse_region(text.c_str(), &bits))
            HTK_Text::region_text(bits);
        break;
    }
    default: {
        HTK_Image image;
        image.SetFormat(TKO_Image_RGB);
        if (image.parse_items(text.c_str()) == nullptr)
            image.option_text(1500);
        break;
    }
    }
    return 0;
}
