// Fuzz target: the scene binding's parsers of the core's option texts.
// The first byte chooses the parser (colour description split into colour
// records, heuristics, visibility, selectability, text font, font
// options, the plain item splitter, texture definitions); the rest is the text. Every text must
// end in a result, never a crash, a hang or a read past its end, and the
// core's "errors" option must be as it was after each colour description.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/color_handlers.h"
#include "graphics/stream/binding/definition_handlers.h"
#include "graphics/stream/binding/font_handlers.h"
#include "graphics/stream/binding/mode_handlers.h"
#include "graphics/stream/binding/option_items.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tolvar.h"

namespace {

void quiet(int32_t, int32_t, int32_t, int32_t, char const *const *, int32_t, char const *const *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    static bool started = false;
    if (!started) {
        TC_Define_Error_Handler(quiet);
        started = true;
    }
    if (size < 1 || size > (1u << 16))
        return 0;
    std::string const text(reinterpret_cast<char const *>(data) + 1, size - 1);
    switch (data[0] % 8) {
    case 0: {
        std::string const before = binding::show_one_system_option("errors");
        static HStreamFileToolkit tk;
        HTK_Color_Composite composite;
        composite.Interpret_Description(tk, text.c_str());
        if (binding::show_one_system_option("errors") != before)
            std::abort();
        break;
    }
    case 1: {
        HTK_Heuristics h;
        if (h.parse(text))
            h.option_texts(1502);
        break;
    }
    case 2: {
        HTK_Visibility v;
        if (v.parse(text))
            v.option_texts(1502, 1502, true);
        break;
    }
    case 3: {
        HTK_Selectability s;
        if (s.parse(text))
            s.option_texts(1502);
        break;
    }
    case 4: {
        HTK_Text_Font f;
        if (f.parse(text))
            f.option_texts(1502);
        break;
    }
    case 5: {
        int encoding = 0;
        std::string lookup;
        HTK_Font::read_options(text, &encoding, &lookup);
        break;
    }
    case 7: {
        HTK_Texture t;
        char const *message = nullptr;
        std::string definition;
        if (t.parse(text.c_str(), &message))
            t.definition_text(1502, 1502, &definition, &message);
        break;
    }
    default:
        binding::split_option_items(text);
        break;
    }
    return 0;
}
