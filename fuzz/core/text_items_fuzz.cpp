// Fuzz target: text handed to the core from documents. The first byte
// picks an encoding name, a character offset and an edit; the rest is the
// text itself, inserted in that encoding, shown back, edited in place, and
// given again as text region options and character attribute options.
// Checks that no conversion, edit or option reader crashes, reads past the
// text or grows without bound.
#include <cstdint>
#include <cstring>
#include <vector>

#include "database/geometry_records.h"
#include "geometry/text.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_runs = 0;

const char *const encodings[] = {"iso latin one", "ascii", "iso latin", "jec", "euc", "16", "unicode", "runic"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    if (++g_runs % 64 == 1) {
        TC_Reset_System();
        TC_Open_Segment("/fuzz");
    }
    const uint8_t selector = data[0];
    // The text ends where the input ends: a zero unit on a unit boundary
    // ends every form (byte texts stop at the first zero byte before it).
    std::vector<uint8_t> text(data + 1, data + size);
    if (text.size() % 2)
        text.push_back(0);
    text.push_back(0);
    text.push_back(0);

    TC_Key key = TC_KInsert_Text_With_Encoding(0, 0, selector & 0x10 ? 1 : 0, encodings[selector & 7], text.data());
    if (key == -1)
        key = TC_KInsert_Text(0, 0, 0, reinterpret_cast<const char *>(text.data()));
    std::vector<char> out(2 * size + 64);
    int32_t count = 0, length = 0;
    TC_Show_Text_Count(key, &count);
    TC_Show_Text_Length(key, &length);
    TC_Show_Text_With_Encoding(key, nullptr, nullptr, nullptr, out.data(), out.data());

    const char *options = reinterpret_cast<const char *>(text.data());
    const int32_t offset = count > 0 ? (selector >> 5) % count : 0;
    TC_MSet_Character_Attributes(key, offset, options);
    std::vector<char> shown(4 * size + 1024);
    TC_Show_One_Character_Attribute(key, offset, "all", shown.data());
    TC_Show_One_Character_Attribute(key, offset, options, shown.data());
    TC_Show_Character_Attribute_Count(key, &count);

    TC_Open_Geometry(key);
    const float points[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    TC_Set_Text_Region(1 + (selector & 3), points, options);
    float read_back[12];
    TC_Show_Text_Region(&count, read_back, shown.data());
    TC_Close_Geometry();

    // An in-place edit with the input's own characters as the insertion.
    if (auto *item = reinterpret_cast<tt_text *>(find_internal_key_object(key))) {
        std::vector<char16_t> inserted;
        for (size_t i = 1; i < size && inserted.size() < 64; ++i)
            inserted.push_back(static_cast<char16_t>(data[i]));
        edit_text_characters(selector & 0x8 ? 1 : 0, inserted.data(), item, offset, (selector & 0x4) ? -1 : 2,
                             static_cast<int32_t>(inserted.size()));
    }
    TC_Delete_By_Key(key);
    return 0;
}
