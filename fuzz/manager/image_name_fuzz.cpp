// Fuzz target: image format texts, as they reach an image from files, and
// the image value's choice of format for wrapped bytes. The first twelve
// bytes (zero-padded when the input is shorter) are a width, a height and a
// length, little-endian; the rest is a format text.
//   - EDbImage::GetName of the text must be a piece of it: what follows its
//     first "name=" up to the next comma or the end, or empty.
//   - EDbImage(width, height, length, null) must choose "RGB" or "RGBA"
//     without dividing by zero or overflowing, whatever the numbers.
//   - An owned image of the text's format, sized from the numbers (bytes
//     capped at 4096 to keep each run small), is read and written at pixels
//     named by the numbers, copied and assigned: no word outside its bytes
//     may be touched (the sanitizers end the run if one is).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/manager/EDbImage.h"

namespace {

int32_t read_int(const uint8_t *data, size_t size, size_t at)
{
    uint8_t b[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4; ++i)
        if (at + i < size)
            b[i] = data[at + i];
    uint32_t const u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                       static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

/* The name the format text gives by the definition of the name item,
 * found ignoring ASCII case. */
std::string expected_name(std::string const &text)
{
    for (size_t i = 0; i + 5 <= text.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < 5 && match; ++k) {
            char c = text[i + k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            match = c == "name="[k];
        }
        if (match) {
            size_t const start = i + 5;
            size_t const comma = text.find(',', start);
            return text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        }
    }
    return std::string();
}

/* v - 1, kept at the smallest int instead of wrapping round. */
int32_t before(int32_t v)
{
    return v == INT32_MIN ? v : v - 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int32_t const width = read_int(data, size, 0);
    int32_t const height = read_int(data, size, 4);
    int32_t const length = read_int(data, size, 8);
    std::string text;
    if (size > 12)
        text.assign(reinterpret_cast<const char *>(data) + 12, size - 12);
    if (text.find('\0') != std::string::npos)
        text.resize(text.find('\0'));
    // Plain ASCII texts are checked against the definition; others must
    // only not crash (their case folding is the string class's own).
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;

    EString const format(text.c_str());
    EDbImage const named(0, 0, format, 0);
    EString const name = named.GetName();
    if (ascii && name.GetAsSTLString() != expected_name(text))
        std::abort();

    EDbImage const wrapped(width, height, length, nullptr);
    std::string const chosen = wrapped.GetFormat().GetAsSTLString();
    if (chosen != "RGB" && chosen != "RGBA")
        std::abort();
    if (wrapped.GetPixel(0, 0).GetAlpha() != 0)
        std::abort();

    int const capped = length < 0 ? length : length % 4097;
    EDbImage owned(width, height, format, capped);
    owned.SetPixel(before(width), before(height), EColor(1, 2, 3, 4));
    owned.SetPixel(length, width, EColor(5, 6, 7, 8));
    (void)owned.GetPixel(height, length);
    (void)owned.GetPixel(width / 2, height / 2);
    EDbImage copy(owned);
    copy = wrapped;
    copy = owned;
    (void)copy.GetPixel(before(width), before(height));
    return 0;
}
