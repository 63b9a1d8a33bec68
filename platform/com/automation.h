/*
 * automation.h - the automation values: BSTR strings and VARIANTs, and the
 * dispatch-id tables our IDispatch objects answer from.
 *
 * A BSTR is UTF-16 text with its length in front: a 32-bit byte count sits
 * just before the first character and a NUL after the last, so the text
 * may itself hold NULs. A null BSTR means the empty string everywhere.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace platform::com {

using BSTR = char16_t *;

/* The longest BSTR made, in characters. */
constexpr uint32_t kMaxBstrLength = 0x3FFFFFF0u;

/* A new BSTR holding the `length` characters at text (which may hold NULs;
 * a null text gives `length` zero characters). Null when length passes
 * kMaxBstrLength or memory runs out. */
BSTR bstr_alloc(const char16_t *text, uint32_t length);
/* A new BSTR holding the zero-terminated text; null for a null text. */
BSTR bstr_alloc(const char16_t *text);
BSTR bstr_from(std::u16string_view text);
/* From UTF-8 text. */
BSTR bstr_from_utf8(std::string_view text);
/* Frees b; nothing for null. */
void bstr_free(BSTR b);
/* The length of b in characters; 0 for null. */
uint32_t bstr_length(const char16_t *b);
std::u16string_view bstr_view(const char16_t *b);
std::string bstr_to_utf8(const char16_t *b);
/* A file's name, which is any bytes, as a BSTR and back without loss: the
 * bytes that are not UTF-8 travel as platform::name_to_utf16 carries them
 * (one unit U+DC80 to U+DCFF a byte), so that a caller that hands over a
 * name it had from the system, or from bstr_from_name, names that file. A
 * name ends at its first NUL. */
BSTR bstr_from_name(std::string_view name);
std::string bstr_to_name(const char16_t *b);

/* An owned BSTR, freed when it goes. */
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(BSTR owned) : b_(owned) {}
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    Bstr(Bstr &&o) noexcept : b_(o.detach()) {}
    ~Bstr() { bstr_free(b_); }
    BSTR get() const { return b_; }
    BSTR *out()
    {
        bstr_free(b_);
        b_ = nullptr;
        return &b_;
    }
    BSTR detach()
    {
        BSTR b = b_;
        b_ = nullptr;
        return b;
    }
    uint32_t length() const { return bstr_length(b_); }

private:
    BSTR b_ = nullptr;
};

/* ------------------------------------------------------------------ */
/* VARIANT                                                             */

enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
};

using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

/* A tagged value. A VT_BSTR variant owns its string, a VT_DISPATCH
 * variant one reference to its object; variant_clear gives both back. */
struct Variant {
    uint16_t vt = VT_EMPTY;
    union {
        int32_t lVal;
        float fltVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IDispatch *pdispVal;
    };
    Variant() : lVal(0) {}
};

/* Gives back what v owns and makes it VT_EMPTY. */
void variant_clear(Variant *v);
/* Makes *to a copy of from (its own string copy, one more reference);
 * clears *to first. E_OUTOFMEMORY (to left VT_EMPTY) when the string
 * cannot be copied; DISP_E_TYPEMISMATCH for a type outside VarType. */
HRESULT variant_copy(Variant *to, const Variant &from);

Variant variant_i4(int32_t v);
Variant variant_r4(float v);
Variant variant_bool(bool v);
/* Takes over b. */
Variant variant_bstr(BSTR b);
/* Takes over the reference d carries. */
Variant variant_dispatch(IDispatch *d);

/* An owned Variant, cleared when it goes. */
struct VariantHolder {
    Variant v;
    VariantHolder() = default;
    explicit VariantHolder(Variant from) : v(from) {}
    VariantHolder(const VariantHolder &) = delete;
    VariantHolder &operator=(const VariantHolder &) = delete;
    ~VariantHolder() { variant_clear(&v); }
};

/* ------------------------------------------------------------------ */
/* Dispatch tables                                                     */

/* One member of an IDispatch object: its name, dispatch id, the flags it
 * answers (DispatchFlags), its argument count and the routine that runs
 * it on the object. */
template <class T> struct DispatchMember {
    const char16_t *name;
    int32_t id;
    uint16_t flags;
    uint32_t argc;
    HRESULT (*call)(T *self, const Variant *args, Variant *result);
};

/* The dispatch id of name in table (ASCII case ignored), -1 when absent. */
int32_t find_dispatch_name(const char16_t *name, const char16_t *const *names, const int32_t *ids, size_t count);

/* GetIDsOfNames and Invoke over a table of members. */
template <class T, size_t N>
HRESULT dispatch_ids_of_names(const DispatchMember<T> (&table)[N], const char16_t *const *names, uint32_t count,
                              int32_t *ids)
{
    if (!names || !ids)
        return E_POINTER;
    const char16_t *known[N];
    int32_t known_ids[N];
    for (size_t i = 0; i < N; ++i) {
        known[i] = table[i].name;
        known_ids[i] = table[i].id;
    }
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
        ids[i] = names[i] ? find_dispatch_name(names[i], known, known_ids, N) : -1;
        if (ids[i] == -1)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

template <class T, size_t N>
HRESULT dispatch_invoke(const DispatchMember<T> (&table)[N], T *self, int32_t id, uint16_t flags, const Variant *args,
                        uint32_t argc, Variant *result)
{
    for (const DispatchMember<T> &m : table) {
        if (m.id != id || (m.flags & flags) == 0)
            continue;
        if (argc != m.argc)
            return DISP_E_BADPARAMCOUNT;
        if (argc > 0 && !args)
            return E_POINTER;
        Variant scratch;
        HRESULT hr = m.call(self, args, result ? result : &scratch);
        variant_clear(&scratch);
        return hr;
    }
    return DISP_E_MEMBERNOTFOUND;
}

} // namespace platform::com
