/*
 * EString_format.cpp - EString numbers, formatting and string resources.
 *
 * Numbers are scanned and formatted in a fixed locale ("C.UTF-8", else "C")
 * whatever the process locale, so that "1.5" is read and written the same
 * under a locale whose decimal separator is a comma. Narrow formatting runs
 * vsnprintf twice at most (the first result sizes the second buffer); wide
 * formatting writes into a growing wide memory stream, since the wide
 * formatter does not report the length it would need. String resources come
 * from the module string tables of platform/resource.
 */
#include "graphics/manager/EString.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdlib.h>
#include <vector>

#include "graphics/manager/EString_locale.h"
#include "platform/base/utf.h"

namespace estring_detail {

locale_t fixed_locale()
{
    static locale_t const loc = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (!l)
            l = duplocale(LC_GLOBAL_LOCALE);
        return l;
    }();
    return loc;
}

} // namespace estring_detail

namespace {

// Resource strings are loaded through buffers of this many elements, so
// they are cut at 1023.
constexpr int kResourceBuffer = 1024;
// Smallest first buffer of a narrow format.
constexpr size_t kFormatMinimum = 2048;

} // namespace

/* ---- numbers ---- */

// The "%d", "%ld" and "%lf" conversions are what strtol and strtod accept
// (leading white space, a sign, the digits); base 10 for the integers.

long EString::GetAsLong() const
{
    std::string text(NarrowView());
    return strtol_l(text.c_str(), nullptr, 10, estring_detail::fixed_locale());
}

int EString::GetAsInt() const
{
    long v = GetAsLong();
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

double EString::GetAsDouble() const
{
    std::string text(NarrowView());
    return strtod_l(text.c_str(), nullptr, estring_detail::fixed_locale());
}

float EString::GetAsFloat() const
{
    return static_cast<float>(GetAsDouble());
}

/* ---- formatting ---- */

void EString::FormatV(EString const &format, va_list args)
{
    estring_detail::FixedLocaleScope scope;
    if (format.mNarrowCurrent) {
        std::string fmt(format.NarrowView()); // format may be this string
        size_t size = std::max(fmt.size(), kFormatMinimum);
        std::vector<char> buf(size + 1);
        va_list ap;
        va_copy(ap, args);
        int n = std::vsnprintf(buf.data(), buf.size(), fmt.c_str(), ap);
        va_end(ap);
        if (n >= 0 && static_cast<size_t>(n) > size) {
            buf.resize(static_cast<size_t>(n) + 1);
            va_copy(ap, args);
            n = std::vsnprintf(buf.data(), buf.size(), fmt.c_str(), ap);
            va_end(ap);
        }
        std::string result;
        if (n >= 0)
            result.assign(buf.data(), std::min(static_cast<size_t>(n), buf.size() - 1));
        SetNarrow(std::move(result));
        ClearPtr();
        return;
    }

    std::u32string fmt32 = platform::utf16_to_utf32(format.WideView());
    std::wstring fmt(fmt32.begin(), fmt32.end());
    wchar_t *out = nullptr;
    size_t out_len = 0;
    std::u16string result;
    if (FILE *stream = open_wmemstream(&out, &out_len)) {
        va_list ap;
        va_copy(ap, args);
        int n = std::vfwprintf(stream, fmt.c_str(), ap);
        va_end(ap);
        std::fclose(stream); // sets out and out_len
        if (n >= 0 && out) {
            std::u32string u32(out, out + out_len);
            result = platform::utf32_to_utf16(u32);
        }
        std::free(out);
    }
    SetWide(std::move(result));
    ClearPtr();
}

void EString::FormatFrom(EString const *format, ...)
{
    va_list ap;
    va_start(ap, format);
    FormatV(*format, ap);
    va_end(ap);
}

void EString::Format8(unsigned int id, platform::ModuleHandle module, ...)
{
    EString format;
    format.LoadString8(id, module);
    va_list ap;
    va_start(ap, module);
    FormatV(format, ap);
    va_end(ap);
}

void EString::Format16(unsigned int id, platform::ModuleHandle module, ...)
{
    EString format;
    format.LoadString16(id, module);
    va_list ap;
    va_start(ap, module);
    FormatV(format, ap);
    va_end(ap);
}

EString EString::LoadEString8(unsigned int id, platform::ModuleHandle module, ...)
{
    EString format;
    format.LoadString8(id, module);
    EString result;
    va_list ap;
    va_start(ap, module);
    result.FormatV(format, ap);
    va_end(ap);
    return result;
}

EString EString::LoadEString16(unsigned int id, platform::ModuleHandle module, ...)
{
    EString format;
    format.LoadString16(id, module);
    EString result;
    va_list ap;
    va_start(ap, module);
    result.FormatV(format, ap);
    va_end(ap);
    return result;
}

/* ---- resources ---- */

bool EString::LoadString8(unsigned int id, platform::ModuleHandle module)
{
    char buf[kResourceBuffer];
    int n = platform::resource_load_string8(module, id, buf, kResourceBuffer);
    CopyFrom(buf, n > 0 ? n : 0);
    return n > 0;
}

bool EString::LoadString16(unsigned int id, platform::ModuleHandle module)
{
    char16_t buf[kResourceBuffer];
    int n = platform::resource_load_string16(module, id, buf, kResourceBuffer);
    CopyFrom(buf, n > 0 ? n : 0);
    return n > 0;
}

bool EString::LoadStringW(unsigned int id, platform::ModuleHandle module)
{
    return LoadString16(id, module);
}
