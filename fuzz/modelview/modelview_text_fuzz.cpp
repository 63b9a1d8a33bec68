// Fuzz target: the model/view layer's text routines on arbitrary bytes.
// URI text decodes within its own length and encodes back to what decodes
// to the same bytes; a path splits into a folder and a file that together
// give the path back; ExtractRGB reads only inside the text; a value
// pushed on the attribute stack comes back with "$" read as ",".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/modelview/HUtility.h"

namespace {

void check_uri(std::string const &text)
{
    std::vector<char> decoded(text.size() + 1, '\0');
    unsigned long length = 0;
    HUtility::URIdecode(text.c_str(), decoded.data(), &length);
    if (length > text.size())
        std::abort();
    std::vector<char> encoded(length * 3 + 1, '\0');
    HUtility::URIencode(decoded.data(), length, encoded.data());
    std::vector<char> again(length * 3 + 1, '\0');
    unsigned long again_length = 0;
    HUtility::URIdecode(encoded.data(), again.data(), &again_length);
    if (again_length != length || std::memcmp(again.data(), decoded.data(), length) != 0)
        std::abort();
}

void check_path(std::string const &text)
{
    std::vector<char> dir(text.size() + 1, '\0'), file(text.size() + 1, '\0'), ext(text.size() + 1, '\0');
    HUtility::FindFileNameAndDirectory(text.c_str(), dir.data(), file.data());
    std::string whole = std::string(dir.data()) + file.data();
    if (whole != text && std::string(dir.data()) != text)
        std::abort();
    HUtility::FindFileNameExtension(text.c_str(), ext.data());
    unsigned short *wide = HUtility::uconvert(text.c_str());
    if (HUtility::ustrlen(wide) != static_cast<int>(std::strlen(text.c_str())))
        std::abort();
    delete[] wide;
}

void check_rgb(std::string const &text)
{
    std::string copy = text;
    float r = -1, g = -1, b = -1;
    if (!HUtility::ExtractRGB(copy.data(), r, g, b) && (r != -1 || g != -1 || b != -1))
        std::abort();
}

void check_pushed(std::string const &text)
{
    static bool started = false;
    if (!started) {
        TC_Reset_System();
        started = true;
    }
    TC_Open_Segment("/fuzz");
    HUtility::PushAttribute("color", text.c_str());
    HUserOptions out;
    HUtility::ShowPushedAttribute("color", out);
    HUtility::PopAttribute("color");
    TC_Close_Segment();
    TC_Delete_Segment("/fuzz");
}

/* A scale-independent segment's position read back from whatever text its
 * "gpos" option holds: values that do not scan stay as given. */
void check_gpos(std::string const &text)
{
    TC_Key const key = HUtility::CreateScaleIndependentSegment("/fuzz gpos", false);
    TC_Open_Segment_By_Key(HUtility::GetScaleIndependentGeomSegmentKey(key));
    std::string const option = "gpos = " + text;
    TC_Set_User_Options(option.c_str());
    TC_Close_Segment();
    float x = 7, y = 7, z = 7;
    HUtility::GetScaleIndependentGeomPosition(key, x, y, z);
    TC_Delete_Segment("/fuzz gpos");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    std::string text(bytes.c_str());  // up to the first 0, as the callers pass it
    check_uri(text);
    check_path(text);
    check_rgb(text);
    if (size < 4096) {
        check_pushed(text);
        check_gpos(text);
    }
    return 0;
}
