/*
 * HUtilityAttributes.cpp - the attribute stack, the option queries and
 * HUserOptions (see HUtility.h).
 *
 * A pushed attribute lives in the open segment's own user options, under
 * the name "att <attribute>", with the commas of its value turned into "$"
 * so that they do not split the option list. Every text here grows with
 * its contents: user options are read through the core's length queries,
 * and attribute texts the core writes without one are read into a buffer
 * of the core's own bound ("c string length"), so that values of any
 * length the core accepts push and pop intact. Numbers are written and
 * read in the "C" numeric locale of the calling thread only.
 */
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HUtility.h"
#include "graphics/modelview/selection_support.h"

namespace {

/* The "C" numeric locale on the calling thread for the holder's lifetime. */
using CNumericLocale = selection_support::c_numeric_locale;

/* The size of a buffer that holds any text the core writes without a
 * length query: its "c string length" bound. When the bound is switched
 * off, a generous fixed size stands in. */
size_t core_text_capacity()
{
    char value[64] = "";
    TC_Show_One_System_Option("c string length", value);
    long n = std::strtol(value, nullptr, 10);
    if (n <= 0)
        return size_t(1) << 20;
    return static_cast<size_t>(n) + 1;
}

/* Runs a core query that writes a text into a caller's buffer; the text
 * (empty when the core wrote nothing). */
template <typename Query> std::string show_text(Query query)
{
    // Not filled: a large buffer costs only the pages the core writes.
    size_t capacity = core_text_capacity();
    std::unique_ptr<char[]> buffer(new char[capacity]);
    buffer[0] = '\0';
    query(buffer.get());
    buffer[capacity - 1] = '\0';
    return std::string(buffer.get());
}

std::string whole_user_options()
{
    HUserOptions options;
    if (!options.ShowUserOptions())
        return std::string();
    return std::string(options.m_data);
}

std::string net_user_options()
{
    int32_t length = 0;
    TC_Show_Net_User_Opt_Length(&length);
    if (length <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    TC_Show_Net_User_Options(buffer.data());
    buffer.back() = '\0';
    return std::string(buffer.data());
}

bool is_supported(const char *name)
{
    return std::strcmp(name, "color") == 0 || std::strcmp(name, "visibility") == 0 ||
           std::strcmp(name, "rendering options") == 0 || std::strcmp(name, "edge weight") == 0;
}

std::string pushed_option_name(const char *name)
{
    return std::string("att ") + name;
}

/* Takes the heap copy of `text` into `out`, replacing what it held. */
void assign(HUserOptions &out, std::vector<char> &&text)
{
    out.Clear();
    out.m_length = static_cast<int>(std::strlen(text.data()));
    out.m_data = static_cast<char *>(std::malloc(static_cast<size_t>(out.m_length) + 1));
    if (!out.m_data) {
        out.m_length = 0;
        return;
    }
    std::memcpy(out.m_data, text.data(), static_cast<size_t>(out.m_length) + 1);
}

/* Reads a text of `length` characters (a length query's answer) through
 * `query` into `out`; false, and `out` cleared, for an empty text. */
template <typename Query> bool read_sized(HUserOptions &out, int32_t length, Query query)
{
    out.Clear();
    if (length <= 0)
        return false;
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    query(buffer.data());
    buffer.back() = '\0';
    assign(out, std::move(buffer));
    return out.m_data != nullptr && out.m_length > 0;
}

void copy_out(char *out, std::string const &text)
{
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
}

}  // namespace

/* ---- HUserOptions ---- */

HUserOptions::HUserOptions() = default;

HUserOptions::HUserOptions(HUserOptions const &other)
{
    *this = other;
}

HUserOptions &HUserOptions::operator=(HUserOptions const &other)
{
    if (this == &other)
        return *this;
    Clear();
    if (other.m_data) {
        m_data = static_cast<char *>(std::malloc(static_cast<size_t>(other.m_length) + 1));
        if (m_data) {
            std::memcpy(m_data, other.m_data, static_cast<size_t>(other.m_length) + 1);
            m_length = other.m_length;
        }
    }
    return *this;
}

HUserOptions::~HUserOptions()
{
    Clear();
}

void HUserOptions::Clear()
{
    std::free(m_data);
    m_data = nullptr;
    m_length = 0;
}

bool HUserOptions::ShowUserOptions()
{
    int32_t length = 0;
    TC_Show_User_Options_Length(&length);
    return read_sized(*this, length, [](char *buffer) { TC_Show_User_Options(buffer); });
}

bool HUserOptions::ShowOneUserOption(const char *name)
{
    int32_t length = 0;
    TC_Show_One_User_Option_Length(name, &length);
    return read_sized(*this, length, [name](char *buffer) { TC_Show_One_User_Option(name, buffer); });
}

bool HUserOptions::ShowOneNetUserOption(const char *name)
{
    int32_t length = 0;
    TC_Show_One_Net_User_Opt_Len(name, &length);
    return read_sized(*this, length, [name](char *buffer) { TC_Show_One_Net_User_Option(name, buffer); });
}

/* ---- the attribute stack ---- */

bool HUtility::SetAttribute(const char *name, const char *value)
{
    if (std::strcmp(name, "color") == 0)
        TC_Set_Color(value);
    else if (std::strcmp(name, "visibility") == 0)
        TC_Set_Visibility(value);
    else if (std::strcmp(name, "rendering options") == 0)
        TC_Set_Rendering_Options(value);
    else if (std::strcmp(name, "edge weight") == 0) {
        double weight;
        {
            CNumericLocale c_locale;
            weight = std::strtod(value, nullptr);
        }
        TC_Set_Edge_Weight(weight);
    } else
        return false;
    return true;
}

bool HUtility::ShowAttribute(const char *name, std::string &out)
{
    if (std::strcmp(name, "color") == 0)
        out = show_text([](char *b) { TC_Show_Color(b); });
    else if (std::strcmp(name, "visibility") == 0)
        out = show_text([](char *b) { TC_Show_Visibility(b); });
    else if (std::strcmp(name, "rendering options") == 0)
        out = show_text([](char *b) { TC_Show_Rendering_Options(b); });
    else if (std::strcmp(name, "edge weight") == 0) {
        float weight = 0.0f;
        TC_Show_Edge_Weight(&weight);
        char text[64];
        CNumericLocale c_locale;
        std::snprintf(text, sizeof text, "%f", static_cast<double>(weight));
        out = text;
    } else
        return false;
    return true;
}

void HUtility::ReplaceCharacter(char *text, char from, char to)
{
    for (; *text; ++text)
        if (*text == from)
            *text = to;
}

bool HUtility::PushAttribute(const char *name)
{
    if (!name || !is_supported(name) || TC_Show_Existence(name) == 0)
        return false;
    std::string value;
    if (!ShowAttribute(name, value))
        return false;
    PushAttribute(name, value.c_str());
    return true;
}

void HUtility::PushAttribute(const char *name, const char *value)
{
    std::string option = "att ";
    option += name;
    option += " = ";
    option += value;
    ReplaceCharacter(option.data(), ',', '$');
    TC_Set_User_Options(option.c_str());
}

bool HUtility::RestoreAttributeFromOption(const char *name, HUserOptions &out)
{
    std::string option = pushed_option_name(name);
    std::string all = whole_user_options();
    if (all.find(option) == std::string::npos)
        return false;
    out.ShowOneUserOption(option.c_str());
    TC_UnSet_One_User_Option(option.c_str());
    if (out.m_data)
        ReplaceCharacter(out.m_data, '$', ',');
    return true;
}

bool HUtility::PopAttribute(const char *name)
{
    if (!name || TC_Show_Existence("user options") == 0)
        return false;
    HUserOptions value;
    if (!RestoreAttributeFromOption(name, value))
        return false;
    return SetAttribute(name, value.m_data ? value.m_data : "");
}

bool HUtility::ShowPushedAttribute(const char *name, HUserOptions &out)
{
    if (!name || TC_Show_Existence("user options") == 0)
        return false;
    return RestoreAttributeFromOption(name, out);
}

bool HUtility::ModifyPushedAttribute(const char *name, const char *value)
{
    if (!name || TC_Show_Existence("user options") == 0)
        return false;
    HUserOptions old;
    if (!RestoreAttributeFromOption(name, old))
        return false;
    // The scratch segment combines the pushed value with a partial new one
    // ("edges=red" over "faces=blue, edges=green") the way the core would.
    std::string combined;
    TC_Open_Segment("/att_temp");
    SetAttribute(name, old.m_data ? old.m_data : "");
    SetAttribute(name, value);
    ShowAttribute(name, combined);
    TC_Close_Segment();
    TC_Delete_Segment("/att_temp");
    PushAttribute(name, combined.c_str());
    return true;
}

void HUtility::UnsetAttributes()
{
    if (TC_Show_Existence("visibility") != 0)
        TC_UnSet_Visibility();
    if (TC_Show_Existence("rendering options") != 0)
        TC_UnSet_Rendering_Options();
    if (TC_Show_Existence("heuristics") != 0) {
        std::string heuristics = show_text([](char *b) { TC_Show_Heuristics(b); });
        if (heuristics.find("hidden") != std::string::npos)
            TC_UnSet_One_Heuristic("hidden surfaces");
        if (heuristics.find("culling") != std::string::npos)
            TC_UnSet_One_Heuristic("culling");
    }
    // The layer's callback manager removes a callback point of the open
    // segment with exactly this call.
    if (TC_Show_Existence("callbacks") != 0) {
        for (const char *point : {"draw segment", "draw 3d geometry", "draw segment tree"}) {
            std::string callbacks = show_text([](char *b) { TC_Show_Callback(b); });
            if (callbacks.find(point) != std::string::npos)
                TC_UnSet_One_Callback(point);
        }
    }
}

/* ---- option queries ---- */

bool HUtility::ShowOneHeuristic(const char *name, char *out)
{
    if (!name || TC_Show_Existence("heuristics") == 0)
        return false;
    std::string all = show_text([](char *b) { TC_Show_Heuristics(b); });
    if (all.find(name) == std::string::npos)
        return false;
    if (out)
        copy_out(out, show_text([name](char *b) { TC_Show_One_Heuristic(name, b); }));
    return true;
}

bool HUtility::ShowOneRenderingOption(const char *name, char *out)
{
    if (!name || TC_Show_Existence("rendering options") == 0)
        return false;
    std::string all = show_text([](char *b) { TC_Show_Rendering_Options(b); });
    if (all.find(name) == std::string::npos)
        return false;
    if (out)
        copy_out(out, show_text([name](char *b) { TC_Show_One_Rendering_Option(name, b); }));
    return true;
}

bool HUtility::ShowOneUserOption(const char *name, char *out)
{
    if (!name || TC_Show_Existence("user options") == 0)
        return false;
    if (whole_user_options().find(name) == std::string::npos)
        return false;
    if (out) {
        HUserOptions value;
        value.ShowOneUserOption(name);
        copy_out(out, value.m_data ? value.m_data : "");
    }
    return true;
}

TC_Key HUtility::UserOptionExists(TC_Key start, const char *name, char *out)
{
    if (!name)
        return -1;
    TC_Key answer = -1;
    TC_Key segment = start;
    while (segment != -1 && segment != 0) {
        TC_Open_Segment_By_Key(segment);
        bool found = net_user_options().find(name) != std::string::npos;
        if (found && out) {
            HUserOptions value;
            value.ShowOneNetUserOption(name);
            copy_out(out, value.m_data ? value.m_data : "");
        }
        TC_Close_Segment();
        if (!found)
            break;
        answer = segment;
        segment = TC_KShow_Owner_By_Key(segment);
    }
    return answer;
}

bool HUtility::SegmentExists(const char *path)
{
    return path && TC_QShow_Existence(path, "self") != 0;
}

bool HUtility::GetAllowAnimation(TC_Key key)
{
    TC_Open_Segment_By_Key(key);
    int32_t length = 0;
    TC_Show_One_Net_User_Opt_Len("hnoani", &length);
    TC_Close_Segment();
    return length <= 0;
}

void HUtility::SuppressAnimation()
{
    TC_Set_User_Options("hnoani");
}

bool HUtility::ExtractRGB(char *text, float &r, float &g, float &b)
{
    if (!text)
        return false;
    for (char *p = text; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    const char *red = std::strstr(text, "R=");
    const char *green = std::strstr(text, "G=");
    const char *blue = std::strstr(text, "B=");
    // All three parts must be there before any output changes.
    if (!red || !green || !blue)
        return false;
    CNumericLocale c_locale;
    r = std::strtof(red + 2, nullptr);
    g = std::strtof(green + 2, nullptr);
    b = std::strtof(blue + 2, nullptr);
    return true;
}
