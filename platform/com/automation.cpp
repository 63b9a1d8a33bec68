/*
 * automation.cpp - BSTR strings and VARIANT values of automation.h.
 *
 * A BSTR is one heap block: the 32-bit byte count, the characters, a NUL;
 * the pointer handed out is that of the first character, 4 bytes in.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/com/automation.h"

namespace platform::com {

namespace {

// Allocates, measures and frees length-prefixed strings, and copies and clears the tagged values
// that may own them. Every new string comes from the two-argument bstr_alloc and must go back
// through bstr_free, because the pointer handed out is not the one malloc returned. variant_copy
// clears its target through variant_clear before filling it. The variant makers wrap what they are
// given, with no string copy and no added reference.
constexpr size_t kPrefix = sizeof(uint32_t);

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

} // namespace

BSTR bstr_alloc(const char16_t *text, uint32_t length)
{
    if (length > kMaxBstrLength)
        return nullptr;
    // The length check above keeps this at 0x7FFFFFE0 or less, so it fits the 32-bit prefix. Three
    // characters give 6 bytes in a block of 4 + 6 + 2 = 12.
    size_t bytes = size_t(length) * sizeof(char16_t);
    auto *block = static_cast<unsigned char *>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    uint32_t count = static_cast<uint32_t>(bytes);
    std::memcpy(block, &count, kPrefix);
    auto *chars = reinterpret_cast<char16_t *>(block + kPrefix);
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR bstr_alloc(const char16_t *text)
{
    if (!text)
        return nullptr;
    size_t n = std::char_traits<char16_t>::length(text);
    return n > kMaxBstrLength ? nullptr : bstr_alloc(text, static_cast<uint32_t>(n));
}

BSTR bstr_from(std::u16string_view text)
{
    // An empty view still gives a real block of length 0, not null, so null here means failure.
    return text.size() > kMaxBstrLength ? nullptr : bstr_alloc(text.data(), static_cast<uint32_t>(text.size()));
}

BSTR bstr_from_utf8(std::string_view text) { return bstr_from(utf8_to_utf16(text)); }

void bstr_free(BSTR b)
{
    if (b)
        std::free(reinterpret_cast<unsigned char *>(b) - kPrefix);
}

uint32_t bstr_length(const char16_t *b)
{
    if (!b)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char *>(b) - kPrefix, kPrefix);
    return bytes / sizeof(char16_t);
}

std::u16string_view bstr_view(const char16_t *b) { return b ? std::u16string_view(b, bstr_length(b)) : std::u16string_view(); }

std::string bstr_to_utf8(const char16_t *b) { return utf16_to_utf8(bstr_view(b)); }

BSTR bstr_from_name(std::string_view name)
{
    // Without a NUL, find answers npos, and min turns that into the whole size.
    return bstr_from(name_to_utf16(name.substr(0, std::min(name.find('\0'), name.size()))));
}

std::string bstr_to_name(const char16_t *b)
{
    std::u16string_view text = bstr_view(b);
    return name_from_utf16(text.substr(0, std::min(text.find(u'\0'), text.size())));
}

void variant_clear(Variant *v)
{
    if (!v)
        return;
    if (v->vt == VT_BSTR)
        bstr_free(v->bstrVal);
    else if (v->vt == VT_DISPATCH && v->pdispVal)
        v->pdispVal->Release();
    // The emptied tag makes a second clear harmless: nothing is freed or released twice.
    v->vt = VT_EMPTY;
    v->lVal = 0;
}

HRESULT variant_copy(Variant *to, const Variant &from)
{
    if (!to)
        return E_POINTER;
    // Copying a variant onto itself must stop here, since the clear below would free the string
    // before it is copied.
    if (to == &from)
        return S_OK;
    // From here on a failing return leaves *to as VT_EMPTY.
    variant_clear(to);
    switch (from.vt) {
    case VT_EMPTY:
        return S_OK;
    case VT_I4:
    case VT_R4:
    case VT_BOOL:
        *to = from;
        return S_OK;
    case VT_BSTR: {
        BSTR copy = nullptr;
        if (from.bstrVal) {
            // The length comes from the prefix, so characters after an embedded NUL are copied
            // too. A null string skips this and stays a null VT_BSTR.
            copy = bstr_alloc(from.bstrVal, bstr_length(from.bstrVal));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        to->vt = VT_BSTR;
        to->bstrVal = copy;
        return S_OK;
    }
    case VT_DISPATCH:
        if (from.pdispVal)
            from.pdispVal->AddRef();
        to->vt = VT_DISPATCH;
        to->pdispVal = from.pdispVal;
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

Variant variant_i4(int32_t v)
{
    Variant r;
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}

Variant variant_r4(float v)
{
    Variant r;
    r.vt = VT_R4;
    r.fltVal = v;
    return r;
}

Variant variant_bool(bool v)
{
    Variant r;
    r.vt = VT_BOOL;
    // True is stored as -1, all 16 bits set, not as 1.
    r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}

Variant variant_bstr(BSTR b)
{
    Variant r;
    r.vt = VT_BSTR;
    r.bstrVal = b;
    return r;
}

Variant variant_dispatch(IDispatch *d)
{
    Variant r;
    r.vt = VT_DISPATCH;
    r.pdispVal = d;
    return r;
}

int32_t find_dispatch_name(const char16_t *name, const char16_t *const *names, const int32_t *ids, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const char16_t *a = name, *b = names[i];
        while (*a && *b && ascii_lower(*a) == ascii_lower(*b)) {
            ++a;
            ++b;
        }
        // Both names must end together, so "Show" does not match "ShowAll". With duplicate names
        // the first id wins.
        if (*a == 0 && *b == 0)
            return ids[i];
    }
    return -1;
}

} // namespace platform::com
