// Fuzz target: image format texts from documents. The input is split of
// its texture options, read as a format text, and used to insert a small
// image whose format text is shown back; a text that inserts an image must
// show back a text that reads as the same format.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "geometry/image.h"
#include "geometry/image_items.h"
#include "database/options.h"
#include "tolvar.h"

namespace {

int g_runs = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // A fresh system now and then, so that images and textures do not pile up.
    if (g_runs++ % 256 == 0) {
        TC_Reset_System();
        TC_Open_Segment("/fuzz");
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    tt_image_args args{};
    split_texture_options(&args, text.c_str());
    const std::string remaining =
        args.split ? std::string(args.remaining.text ? args.remaining.text : "") : text;
    free_image_insert_texts(&args);
    tt_image_options options{};
    const int32_t format = parse_image_format(&options, remaining.c_str());
    free_counted_text(&options.name);
    const std::vector<uint8_t> pixels(2 * 2 * 4, 0x80);
    const TC_Key key = TC_KInsert_Image(0, 0, 0, text.c_str(), 2, 2, pixels.data());
    if ((key != -1) != (format != 0))
        std::abort();
    if (key != -1) {
        // The caller's buffer holds the name written with its quotes.
        std::vector<char> shown(2 * size + 1024, '\0');
        TC_Show_Image_Size(key, nullptr, nullptr, nullptr, shown.data(), nullptr, nullptr);
        tt_image_options again{};
        const int32_t reread = parse_image_format(&again, shown.data());
        free_counted_text(&again.name);
        // Only "rgb" and "rgba" are written back; other formats show none.
        // A name holding quote characters need not read back the same, so
        // only texts without a name are held to it.
        const bool named = std::string(shown.data()).find(",name=") != std::string::npos;
        if ((format == IMAGE_RGB || format == IMAGE_RGBA) && !named && reread != format)
            std::abort();
        std::vector<uint8_t> back(2 * 2 * 4);
        TC_Show_Image(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, back.data());
        TC_Show_Partial_Image(key, 1, 1, 1, 1, back.data());
        TC_Move_Image(key, 1, 2, 3);
        TC_Delete_By_Key(key);
    }
    return 0;
}
