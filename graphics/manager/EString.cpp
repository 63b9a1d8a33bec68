/*
 * EString.cpp - EString construction, assignment, references, the two forms
 * and their conversion, element access and handed-out buffers.
 *
 * Conversions between the forms go through platform/base/utf.h and are
 * exact: text that cannot convert becomes U+FFFD, nothing is cut. The
 * non-current form is rebuilt on every request, so callers that read one
 * form repeatedly keep that form current.
 */
#include "graphics/manager/EString.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/base/utf.h"

static_assert(sizeof(wchar_t) == sizeof(char32_t), "wchar_t carries UTF-32 text here");

namespace {

// Reference and buffer modes of mPtr.
constexpr int kModeNone = 0;
constexpr int kRefNarrow = 1;
constexpr int kRefWide = 2;
constexpr int kOwned = 4;
constexpr int kBufNarrow = kOwned | kRefNarrow;
constexpr int kBufWide = kOwned | kRefWide;

/* Elements of p up to its terminator, or up to n (n >= 0) when that comes
 * first. */
template <typename T>
size_t bounded_length(T const *p, int n)
{
    size_t len = 0;
    if (n < 0) {
        while (p[len] != 0)
            ++len;
    } else {
        while (len < static_cast<size_t>(n) && p[len] != 0)
            ++len;
    }
    return len;
}

/* Elements of the text at mPtr in mode `mode`: up to its terminator, and no
 * further than `size` in an owned buffer, whose holder may have overwritten
 * the terminator. */
template <typename T>
size_t referenced_length(T const *p, int mode, size_t size)
{
    size_t len = 0;
    if (mode & kOwned) {
        while (len < size && p[len] != 0)
            ++len;
    } else {
        len = std::char_traits<T>::length(p);
    }
    return len;
}

size_t clamp_count(size_t size, int n)
{
    return n < 0 ? size : std::min(size, static_cast<size_t>(n));
}

std::u16string utf16_from_wchar(wchar_t const *p, size_t len)
{
    std::u32string u32(len, U'\0');
    for (size_t i = 0; i < len; ++i)
        u32[i] = static_cast<char32_t>(p[i]);
    return platform::utf32_to_utf16(u32);
}

/* UTF-16 units taken as they are from 16-bit or int elements; an int keeps
 * its low 16 bits. */
template <typename T>
std::u16string utf16_from_units(T const *p, size_t len)
{
    std::u16string w(len, u'\0');
    for (size_t i = 0; i < len; ++i)
        w[i] = static_cast<char16_t>(static_cast<unsigned int>(p[i]) & 0xFFFFu);
    return w;
}

/* A malloc'ed copy of `current` with room for at least n elements (and the
 * terminator); size receives that room, terminator excluded. Both the end of
 * the text and the end of the room are terminated. nullptr when out of
 * memory. */
template <typename C>
C *new_buffer(std::basic_string_view<C> current, int n, size_t &size)
{
    size = std::max(current.size(), n < 0 ? size_t{0} : static_cast<size_t>(n));
    C *buf = static_cast<C *>(std::malloc((size + 1) * sizeof(C)));
    if (!buf)
        return nullptr;
    std::memcpy(buf, current.data(), current.size() * sizeof(C));
    buf[current.size()] = C(0);
    buf[size] = C(0);
    return buf;
}

template <typename T>
std::string format_number(T value)
{
    char buf[512]; // "%f" of the largest double needs 317 characters
    std::to_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    else
        r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

} // namespace

/* ---- construction and assignment ---- */

EString::EString() = default;

EString::EString(char c)
{
    SetNarrow(std::string(1, c));
}

EString::EString(wchar_t c)
{
    std::u16string w;
    if (c == 0)
        w.push_back(u'\0');
    else
        platform::append_utf16(w, static_cast<char32_t>(c));
    SetWide(std::move(w));
}

EString::EString(char16_t c)
{
    SetWide(std::u16string(1, c));
}

// Numbers are formatted with to_chars, which follows the C locale's "%d"
// and "%f" whatever the process locale.
EString::EString(int value) { SetNarrow(format_number(value)); }
EString::EString(long value) { SetNarrow(format_number(value)); }
EString::EString(float value) { SetNarrow(format_number(static_cast<double>(value))); }
EString::EString(double value) { SetNarrow(format_number(value)); }

EString::EString(char const *text, int n) { CopyFrom(text, n); }
EString::EString(wchar_t const *text, int n) { CopyFrom(text, n); }
EString::EString(unsigned short const *text, int n) { CopyFrom(text, n); }
EString::EString(char16_t const *text, int n) { CopyFrom(text, n); }
EString::EString(int const *text, int n) { CopyFrom(text, n); }
EString::EString(std::string const &text, int n) { CopyFrom(text, n); }
EString::EString(std::wstring const &text, int n) { CopyFrom(text, n); }
EString::EString(std::u16string const &text, int n) { CopyFrom(text, n); }
EString::EString(EString const &other, int n) { CopyFrom(other, n); }

EString::EString(EString &&other) noexcept
    : mNarrow(std::move(other.mNarrow)), mWide(std::move(other.mWide)),
      mNarrowCurrent(other.mNarrowCurrent), mPtrMode(other.mPtrMode), mPtr(other.mPtr),
      mPtrSize(other.mPtrSize)
{
    other.mNarrow.clear();
    other.mWide.clear();
    other.mNarrowCurrent = true;
    other.mPtrMode = kModeNone;
    other.mPtr = nullptr;
    other.mPtrSize = 0;
}

EString::~EString()
{
    ClearPtr();
}

EString &EString::operator=(EString const &other)
{
    CopyFrom(other);
    return *this;
}

EString &EString::operator=(EString &&other) noexcept
{
    if (this != &other) {
        ClearPtr();
        mNarrow = std::move(other.mNarrow);
        mWide = std::move(other.mWide);
        mNarrowCurrent = other.mNarrowCurrent;
        mPtrMode = other.mPtrMode;
        mPtr = other.mPtr;
        mPtrSize = other.mPtrSize;
        mWideView.clear();
        other.mNarrow.clear();
        other.mWide.clear();
        other.mNarrowCurrent = true;
        other.mPtrMode = kModeNone;
        other.mPtr = nullptr;
        other.mPtrSize = 0;
    }
    return *this;
}

// Each CopyFrom builds the new text before ClearPtr, so that the source may
// be the string's own referenced text or handed-out buffer.

void EString::CopyFrom(char const *text, int n)
{
    std::string s;
    if (text)
        s.assign(text, bounded_length(text, n));
    SetNarrow(std::move(s));
    ClearPtr();
}

void EString::CopyFrom(wchar_t const *text, int n)
{
    std::u16string w;
    if (text)
        w = utf16_from_wchar(text, bounded_length(text, n));
    SetWide(std::move(w));
    ClearPtr();
}

void EString::CopyFrom(unsigned short const *text, int n)
{
    std::u16string w;
    if (text)
        w = utf16_from_units(text, bounded_length(text, n));
    SetWide(std::move(w));
    ClearPtr();
}

void EString::CopyFrom(char16_t const *text, int n)
{
    std::u16string w;
    if (text)
        w.assign(text, bounded_length(text, n));
    SetWide(std::move(w));
    ClearPtr();
}

void EString::CopyFrom(int const *text, int n)
{
    std::u16string w;
    if (text)
        w = utf16_from_units(text, bounded_length(text, n));
    SetWide(std::move(w));
    ClearPtr();
}

void EString::CopyFrom(std::string const &text, int n)
{
    SetNarrow(text.substr(0, clamp_count(text.size(), n)));
    ClearPtr();
}

void EString::CopyFrom(std::wstring const &text, int n)
{
    SetWide(utf16_from_wchar(text.data(), clamp_count(text.size(), n)));
    ClearPtr();
}

void EString::CopyFrom(std::u16string const &text, int n)
{
    SetWide(text.substr(0, clamp_count(text.size(), n)));
    ClearPtr();
}

void EString::CopyFrom(EString const &other, int n)
{
    if (other.mNarrowCurrent) {
        std::string_view v = other.NarrowView();
        std::string s(v.substr(0, clamp_count(v.size(), n)));
        SetNarrow(std::move(s));
    } else {
        std::u16string_view v = other.WideView();
        std::u16string w(v.substr(0, clamp_count(v.size(), n)));
        SetWide(std::move(w));
    }
    ClearPtr();
}

/* ---- references ---- */

bool EString::HoldsAddress(void const *text) const
{
    auto inside = [&](void const *p, size_t bytes) {
        auto a = reinterpret_cast<uintptr_t>(p), t = reinterpret_cast<uintptr_t>(text);
        return p && t >= a && t <= a + bytes;
    };
    // An owned buffer is sized for its widest elements, ints.
    return (mPtrMode & kOwned && inside(mPtr, mPtrSize * 4 + 4)) ||
           inside(mNarrow.data(), mNarrow.capacity()) ||
           inside(mWide.data(), mWide.capacity() * sizeof(char16_t));
}

void EString::PointAt(void *p, int mode, size_t size)
{
    ClearPtr();
    mNarrow.clear();
    mWide.clear();
    mNarrowCurrent = (mode & kRefNarrow) != 0;
    mPtrMode = mode;
    mPtr = p;
    mPtrSize = size;
}

// A text inside one of the string's own buffers would be released or
// overwritten by PointAt: it is copied instead.

void EString::ReferenceFrom(char const *text)
{
    if (!text || HoldsAddress(text))
        CopyFrom(text);
    else
        PointAt(const_cast<char *>(text), kRefNarrow, 0);
}

void EString::ReferenceFrom(char16_t const *text)
{
    if (!text || HoldsAddress(text))
        CopyFrom(text);
    else
        PointAt(const_cast<char16_t *>(text), kRefWide, 0);
}

void EString::ReferenceFrom(unsigned short const *text)
{
    static_assert(sizeof(unsigned short) == sizeof(char16_t));
    ReferenceFrom(reinterpret_cast<char16_t const *>(text));
}

void EString::ReferenceFrom(wchar_t const *text)
{
    CopyFrom(text);
}

void EString::ReferenceFrom(int const *text)
{
    CopyFrom(text);
}

void EString::ReferenceFrom(EString const &other)
{
    if (&other == this)
        return;
    if (other.mPtrMode == kRefNarrow)
        ReferenceFrom(static_cast<char const *>(other.mPtr));
    else if (other.mPtrMode == kRefWide)
        ReferenceFrom(static_cast<char16_t const *>(other.mPtr));
    else
        CopyFrom(other);
}

bool EString::ForceReferenceIntoCopy() const
{
    if (mPtrMode & kRefNarrow) {
        char const *p = static_cast<char const *>(mPtr);
        std::string s(p, referenced_length(p, mPtrMode, mPtrSize));
        ClearPtr();
        SetNarrow(std::move(s));
        return true;
    }
    if (mPtrMode & kRefWide) {
        char16_t const *p = static_cast<char16_t const *>(mPtr);
        std::u16string w(p, referenced_length(p, mPtrMode, mPtrSize));
        ClearPtr();
        SetWide(std::move(w));
        return true;
    }
    return false;
}

void EString::ClearPtr() const
{
    if (mPtrMode & kOwned)
        std::free(mPtr);
    mPtr = nullptr;
    mPtrMode = kModeNone;
    mPtrSize = 0;
}

void EString::Absorb() const
{
    if (mPtrMode == kBufNarrow || mPtrMode == kBufWide)
        ForceReferenceIntoCopy();
}

void EString::MakeOwn() const
{
    ForceReferenceIntoCopy();
    ClearPtr();
}

void EString::SetNarrow(std::string &&text) const
{
    mNarrow = std::move(text);
    mWide.clear();
    mNarrowCurrent = true;
}

void EString::SetWide(std::u16string &&text) const
{
    mWide = std::move(text);
    mNarrow.clear();
    mNarrowCurrent = false;
}

/* ---- the two forms ---- */

std::string_view EString::NarrowView() const
{
    Absorb();
    if (mPtrMode == kRefNarrow)
        return std::string_view(static_cast<char const *>(mPtr));
    if (mPtrMode == kRefWide) {
        mNarrow = platform::utf16_to_utf8(static_cast<char16_t const *>(mPtr));
        return mNarrow;
    }
    if (!mNarrowCurrent)
        mNarrow = platform::utf16_to_utf8(mWide);
    return mNarrow;
}

std::u16string_view EString::WideView() const
{
    Absorb();
    if (mPtrMode == kRefWide)
        return std::u16string_view(static_cast<char16_t const *>(mPtr));
    if (mPtrMode == kRefNarrow) {
        mWide = platform::utf8_to_utf16(static_cast<char const *>(mPtr));
        return mWide;
    }
    if (mNarrowCurrent)
        mWide = platform::utf8_to_utf16(mNarrow);
    return mWide;
}

int EString::GetLength() const
{
    if (mPtrMode & kRefNarrow)
        return static_cast<int>(referenced_length(static_cast<char const *>(mPtr), mPtrMode, mPtrSize));
    if (mPtrMode & kRefWide)
        return static_cast<int>(referenced_length(static_cast<char16_t const *>(mPtr), mPtrMode, mPtrSize));
    // No text at mPtr (at most the int array of GetAsInts): the current form.
    return static_cast<int>(mNarrowCurrent ? mNarrow.size() : mWide.size());
}

bool EString::IsEmpty() const
{
    return GetLength() == 0;
}

void EString::Empty()
{
    SetNarrow(std::string());
    ClearPtr();
}

bool EString::IsUnicode() const
{
    return !mNarrowCurrent;
}

bool EString::RequiresUnicode() const
{
    if (mNarrowCurrent)
        return false;
    for (char16_t u : WideView())
        if (u > 127)
            return true;
    return false;
}

void EString::ForceToUnicode()
{
    ForceReferenceIntoCopy();
    if (mNarrowCurrent)
        SetWide(platform::utf8_to_utf16(mNarrow));
}

char const *EString::GetAsMBCS() const
{
    std::string_view v = NarrowView();
    // A referenced text is its own terminator-ended storage; the stored
    // forms are std::strings, terminated too.
    return v.data();
}

char const *EString::GetAsUTF8() const
{
    return GetAsMBCS();
}

EString::operator char const *() const
{
    return GetAsMBCS();
}

char16_t const *EString::GetAsUTF16() const
{
    return WideView().data();
}

unsigned short const *EString::GetAsShorts() const
{
    return reinterpret_cast<unsigned short const *>(GetAsUTF16());
}

EString::operator unsigned short const *() const
{
    return GetAsShorts();
}

wchar_t const *EString::GetAsWChar_T() const
{
    std::u32string u32 = platform::utf16_to_utf32(WideView());
    mWideView.assign(u32.begin(), u32.end());
    return mWideView.c_str();
}

EString::operator wchar_t const *() const
{
    return GetAsWChar_T();
}

std::string const &EString::GetAsSTLString() const
{
    ForceReferenceIntoCopy();
    NarrowView();
    return mNarrow;
}

EString::operator std::string const &() const
{
    return GetAsSTLString();
}

std::wstring const &EString::GetAsSTLWString() const
{
    ForceReferenceIntoCopy();
    GetAsWChar_T();
    return mWideView;
}

EString::operator std::wstring const &() const
{
    return GetAsSTLWString();
}

std::u16string const &EString::GetAsSTLU16String() const
{
    ForceReferenceIntoCopy();
    WideView();
    return mWide;
}

int const *EString::GetAsInts() const
{
    if (mPtrMode == kOwned)
        return static_cast<int const *>(mPtr); // built since the last change
    MakeOwn();
    std::u16string_view w = WideView();
    int *ints = static_cast<int *>(std::malloc((w.size() + 1) * sizeof(int)));
    if (!ints)
        return nullptr;
    for (size_t i = 0; i < w.size(); ++i)
        ints[i] = w[i];
    ints[w.size()] = 0;
    mPtr = ints;
    mPtrMode = kOwned;
    mPtrSize = w.size();
    return ints;
}

EString::operator int const *() const
{
    return GetAsInts();
}

/* ---- elements ---- */

wchar_t EString::GetAt(int index) const
{
    if (index < 0 || index >= GetLength())
        return 0;
    if (mNarrowCurrent) {
        // Narrow bytes are signed chars widened to a 16-bit unit.
        auto b = static_cast<signed char>(NarrowView()[static_cast<size_t>(index)]);
        return static_cast<wchar_t>(static_cast<uint16_t>(b));
    }
    return static_cast<wchar_t>(WideView()[static_cast<size_t>(index)]);
}

void EString::SetAt(int index, wchar_t ch)
{
    if (index < 0 || index >= GetLength())
        return;
    MakeOwn();
    size_t at = static_cast<size_t>(index);
    if (mNarrowCurrent) {
        if (ch >= 0 && ch < 128) {
            mNarrow[at] = static_cast<char>(ch);
            mWide.clear();
            return;
        }
        // The wide index of the character that holds byte `at`.
        size_t pos = 0, wide_at = 0;
        while (pos < mNarrow.size()) {
            size_t start = pos;
            char32_t cp = platform::decode_utf8(mNarrow, pos);
            if (start <= at && at < pos)
                break;
            wide_at += cp > 0xFFFF ? 2 : 1;
        }
        SetWide(platform::utf8_to_utf16(mNarrow));
        at = wide_at;
    }
    if (at < mWide.size())
        mWide[at] = (ch < 0 || ch > 0xFFFF) ? u'\uFFFD' : static_cast<char16_t>(ch);
}

/* ---- handed-out buffers ---- */

char *EString::GetBuffer8(int n)
{
    // Sized by the narrow text itself, which may be longer in bytes than the
    // wide text it comes from is in units.
    size_t size = 0;
    char *buf = new_buffer(NarrowView(), n, size);
    if (buf)
        PointAt(buf, kBufNarrow, size);
    return buf;
}

char16_t *EString::GetBuffer16(int n)
{
    size_t size = 0;
    char16_t *buf = new_buffer(WideView(), n, size);
    if (buf)
        PointAt(buf, kBufWide, size);
    return buf;
}

char16_t *EString::GetBufferT(int n)
{
    return GetBuffer16(n);
}
