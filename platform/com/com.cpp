/*
 * com.cpp - result names, GUID text and the live-object count of com.h.
 */
#include <cstdio>
#include <iterator>

#include "platform/com/com.h"
#include "platform/com/module.h"

namespace platform::com {

namespace {

// Converts result codes and GUIDs to text, parses GUID text, and counts live objects. The name
// table expands from the same macro list as the header's constants, so a code added there gets its
// name here. Object<T> calls object_created and object_destroyed from its constructor and
// destructor, which moves the count and the module's lock in step.
struct ResultRow {
    HRESULT value;
    const char *name;
};
#define PLATFORM_COM_RESULT_ROW(name, value) {static_cast<HRESULT>(value), #name},
constexpr ResultRow kResults[] = {PLATFORM_COM_RESULTS(PLATFORM_COM_RESULT_ROW)};
#undef PLATFORM_COM_RESULT_ROW

constexpr bool results_unique()
{
    for (size_t i = 0; i < std::size(kResults); ++i)
        for (size_t j = i + 1; j < std::size(kResults); ++j)
            if (kResults[i].value == kResults[j].value)
                return false;
    return true;
}
// result_name stops at the first match, so a second name for the same value would never be shown;
// the build fails instead.
static_assert(results_unique(), "one name per result code");

std::atomic<uint32_t> g_live_objects{0};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string result_name(HRESULT hr)
{
    for (const ResultRow &r : kResults)
        if (r.value == hr)
            return r.name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

bool parse_guid(std::string_view text, Guid *out)
{
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return false;
    uint8_t bytes[16];
    size_t n = 0;
    for (size_t i = 0; i < 36;) {
        // Dashes at these places leave groups of 8, 4, 4, 4 and 12 digits. All are even, so a pair
        // never straddles a dash and text[i + 1] stays within the 36 characters.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[n++] = uint8_t(hi * 16 + lo);
        i += 2;
    }
    Guid g;
    // Bytes are joined in text order by shifts, so "6C1A0A60" gives 0x6C1A0A60 whatever the
    // machine's byte order.
    g.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g.data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    g.data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = bytes[8 + i];
    // Reached only once the whole text has passed; a null out just checks the form.
    if (out)
        *out = g;
    return true;
}

std::string guid_text(const Guid &g, bool braces)
{
    // Holds the 36 characters and the NUL; the braces are added outside it.
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return braces ? "{" + std::string(text) + "}" : std::string(text);
}

uint32_t live_objects() { return g_live_objects.load(); }

void object_created()
{
    g_live_objects.fetch_add(1);
    this_module().lock();
}

void object_destroyed()
{
    g_live_objects.fetch_sub(1);
    this_module().unlock();
}

} // namespace platform::com
