/*
 * EString.h - the dual narrow and wide string exported by the graphics
 * library and used by every deliverable.
 *
 * An EString holds its text in one of two forms: narrow (UTF-8) or wide
 * (UTF-16). The form that was last assigned is the authoritative one; the
 * other form is a cache rebuilt from it each time it is asked for. Lengths,
 * indexes and search results count elements of the current form: bytes for
 * narrow text, UTF-16 units for wide text. The wchar_t accessors (32-bit
 * here) give and take UTF-32 text.
 *
 * An EString can refer to a caller's text without copying it (ReferenceFrom)
 * until it is edited, searched or compared, and it can hand out a writable
 * buffer (GetBuffer8 / GetBuffer16) that a routine writing zero-terminated
 * text fills and that becomes the string's text on its next use. Buffers are
 * taken with malloc and released with free, and the class has no virtual
 * operations, so an EString made in one library may be destroyed in another.
 *
 * Getters are const but may update the cached form, absorb a handed-out
 * buffer or turn a reference into a copy: an EString is used by one thread
 * at a time. Pointers returned by the getters stay valid until the string's
 * next change or destruction, or the next getter of another form.
 *
 * Numbers are formatted and scanned in the C locale whatever the process
 * locale; formatting (Format, FormatV) takes the C library's printf
 * conversions, with UTF-8 for narrow "%s" arguments and UTF-32 for "%ls".
 */
#pragma once

#include <compare>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/export.h"
#include "platform/resource/string_table.h"

class TOLVAR_EXPORT EString {
public:
    /* Construction. Every constructor yields a string that owns its text.
     * A count n of -1 (any negative value) copies up to the terminator; a
     * null pointer gives the empty text of that form. */
    EString();
    EString(char c);               // one narrow character
    EString(wchar_t c);            // one character (UTF-32 code point), wide
    EString(char16_t c);           // one UTF-16 unit, wide
    EString(int value);            // "%d", narrow
    EString(long value);           // "%ld", narrow
    EString(float value);          // "%f" of the value widened to double
    EString(double value);         // "%lf": six decimals
    EString(char const *text, int n = -1);
    EString(wchar_t const *text, int n = -1);         // UTF-32, n in code points
    EString(unsigned short const *text, int n = -1);  // UTF-16 units
    EString(char16_t const *text, int n = -1);        // UTF-16 units
    EString(int const *text, int n = -1);             // UTF-16 units in ints (low 16 bits kept)
    EString(std::string const &text, int n = -1);
    EString(std::wstring const &text, int n = -1);
    EString(std::u16string const &text, int n = -1);
    EString(EString const &other, int n = -1);        // other's current form, at most n elements
    EString(EString &&other) noexcept;
    ~EString();

    EString &operator=(EString const &other);
    EString &operator=(EString &&other) noexcept;

    /* Replaces the text as the matching constructor does; a reference or a
     * handed-out buffer is dropped (the buffer freed) after the copy, so the
     * source may be the string's own referenced text. */
    void CopyFrom(char const *text, int n = -1);
    void CopyFrom(wchar_t const *text, int n = -1);
    void CopyFrom(unsigned short const *text, int n = -1);
    void CopyFrom(char16_t const *text, int n = -1);
    void CopyFrom(int const *text, int n = -1);
    void CopyFrom(std::string const &text, int n = -1);
    void CopyFrom(std::wstring const &text, int n = -1);
    void CopyFrom(std::u16string const &text, int n = -1);
    void CopyFrom(EString const &other, int n = -1);

    /* Refers to the caller's zero-terminated narrow or UTF-16 text without
     * copying it; the caller keeps the text alive and unchanged until the
     * string is changed or destroyed. A null pointer makes an empty copy.
     * UTF-32 and int texts cannot be referred to and are copied. The
     * EString form shares other's outside text when other refers to one,
     * and copies other otherwise. */
    void ReferenceFrom(char const *text);
    void ReferenceFrom(unsigned short const *text);
    void ReferenceFrom(char16_t const *text);
    void ReferenceFrom(wchar_t const *text);
    void ReferenceFrom(int const *text);
    void ReferenceFrom(EString const &other);

    /* Turns a referenced text or a handed-out buffer into the string's own
     * text (freeing the buffer). Answers true when it copied. */
    bool ForceReferenceIntoCopy() const;

    /* Length in elements of the current form (of the referenced text or the
     * handed-out buffer while there is one). */
    int GetLength() const;
    bool IsEmpty() const;
    /* Sets the empty narrow text. */
    void Empty();
    /* True when the wide form is current. */
    bool IsUnicode() const;
    /* True when the wide form is current and holds a unit above 127. */
    bool RequiresUnicode() const;
    /* Makes the wide form current (converting the narrow text). */
    void ForceToUnicode();

    /* The narrow (UTF-8) text, zero-terminated; a referenced narrow text is
     * returned itself. Never null. The three spellings are the same. */
    char const *GetAsMBCS() const;
    char const *GetAsUTF8() const;
    operator char const *() const;

    /* The wide text as zero-terminated UTF-16 units; a referenced UTF-16
     * text is returned itself. Never null. */
    unsigned short const *GetAsShorts() const;
    operator unsigned short const *() const;
    char16_t const *GetAsUTF16() const;

    /* The text as zero-terminated UTF-32 (wchar_t), converted from the wide
     * form (an unpaired surrogate gives U+FFFD). Never null. */
    wchar_t const *GetAsWChar_T() const;
    operator wchar_t const *() const;

    /* The string's own copy of the narrow, UTF-32 or UTF-16 text. */
    std::string const &GetAsSTLString() const;
    operator std::string const &() const;
    std::wstring const &GetAsSTLWString() const;
    operator std::wstring const &() const;
    std::u16string const &GetAsSTLU16String() const;

    /* The wide text as 32-bit ints, one per UTF-16 unit, ending in 0; owned
     * by the string and valid until its next change or destruction. */
    int const *GetAsInts() const;
    operator int const *() const;

    /* The element at index as a UTF-16 unit value: a narrow byte is taken as
     * a signed char, so bytes 0x80..0xFF give 0xFF80..0xFFFF. 0 when index
     * is out of range. */
    wchar_t GetAt(int index) const;
    /* Stores one element at index; nothing when index is not below the
     * length. A value of 128 or more on narrow text makes the wide form
     * current first (the index then names the same character there). A value
     * above 0xFFFF does not fit one unit and is stored as U+FFFD. */
    void SetAt(int index, wchar_t ch);

    /* Hands out a writable buffer of max(n, length) + 1 elements holding the
     * current text; the caller writes zero-terminated text into it, and the
     * string takes that text (and frees the buffer) on its next use. The
     * buffer belongs to the string. GetBufferT is GetBuffer16. */
    char *GetBuffer8(int n);
    char16_t *GetBuffer16(int n);
    char16_t *GetBufferT(int n);

    /* Searches. Indexes count elements of the string's current form; the
     * search text is taken in that form. -1 when nothing is found. A start of
     * -1 makes a reverse search begin at the end. */
    int Find(EString const &text, int start = 0) const;
    int ReverseFind(EString const &text, int start = -1) const;
    int FindNoCase(EString const &text, int start = 0) const;
    int ReverseFindNoCase(EString const &text, int start = -1) const;
    /* First or last character that belongs (does not belong) to set. A
     * character of several elements matches as a whole, and its first
     * element's index is answered. */
    int FindOneOf(EString const &set, int start = 0) const;
    int ReverseFindOneOf(EString const &set, int start = -1) const;
    int FindOneNotOf(EString const &set, int start = 0) const;
    int ReverseFindOneNotOf(EString const &set, int start = -1) const;

    /* Left up to the first character of set; the whole text when none is. */
    EString SpanExcluding(EString const &set) const;
    /* Left up to the first character outside set; empty when every
     * character belongs to set and for an empty text. */
    EString SpanIncluding(EString const &set) const;

    /* Slices. Positions and counts are taken as unsigned: a negative count
     * reaches the end and a negative position lies past the end. */
    EString Mid(int pos, int count) const;
    EString Mid(int pos) const;
    EString Left(int n) const;
    /* Mid(length - n): empty when n exceeds the length. */
    EString Right(int n) const;

    /* Removes count elements at pos (a negative count cuts the text at
     * pos); answers the new length. */
    int Delete(int pos, int count = 1);
    /* Left(pos) + text + Mid(pos); answers the new length. */
    int Insert(int pos, EString const &text);
    /* Replaces every occurrence of oldText by newText, going on after each
     * inserted text; answers the count. Works on the wide forms when any of
     * the three is wide. An empty oldText changes nothing and answers 0. */
    int Replace(EString const &oldText, EString const &newText);
    /* Replace(text, ""). */
    int Remove(EString const &text);

    /* Remove the leading, trailing or both runs of set characters; a text
     * made only of set characters stays unchanged. */
    EString &TrimLeft(EString const &set);
    EString &TrimRight(EString const &set);
    EString &Trim(EString const &set);

    /* Case mapping in place: ASCII letters of narrow text (multibyte
     * characters stay as they are), simple Unicode case mapping of wide
     * units; independent of the process locale. */
    void MakeUpper();
    void MakeLower();
    /* Reverses the order of the characters in place (a multibyte character
     * or a surrogate pair keeps its inner order). */
    void MakeReverse();

    /* Byte-wise comparison of the narrow texts when both are narrow, else
     * unit-wise comparison of the wide texts. Below, equal to or above 0.
     * The flag is not used. */
    int Compare(EString const &other, bool flag = true) const;
    int CompareNoCase(EString const &other, bool flag = true) const;

    EString &operator+=(EString const &other);

    /* Path operations; sep is the separator, "." the extension dot. */
    EString GetFilePath(char sep) const;            // up to and including the last sep
    EString GetFileName(char sep) const;            // after the last sep
    EString GetFileNameNoExtension(char sep) const; // file name without its extension
    EString GetExtension(char sep) const;           // after the extension dot
    void RemoveExtension(char sep);                 // cuts at the extension dot

    /* Numbers scanned from the start of the text ("%d", "%ld", "%lf"), in
     * the C locale; 0 when nothing is read. */
    int GetAsInt() const;
    long GetAsLong() const;
    double GetAsDouble() const;
    float GetAsFloat() const;

    /* Loads string id of module (narrow or wide), cut at 1023 elements.
     * True when more than 0 elements were loaded; else the text is empty. */
    bool LoadString8(unsigned int id, platform::ModuleHandle module);
    bool LoadString16(unsigned int id, platform::ModuleHandle module);
    bool LoadStringW(unsigned int id, platform::ModuleHandle module);

    /* Formats the arguments by format into this string (FormatV). */
    template <typename... Args>
    void Format(EString const &format, Args... args)
    {
        static_assert((std::is_trivially_copyable_v<Args> && ...),
                      "pass text arguments as pointers (GetAsMBCS, GetAsWChar_T)");
        FormatFrom(&format, args...);
    }
    /* The same with a format loaded from module (narrow, wide, wide). */
    void Format8(unsigned int id, platform::ModuleHandle module, ...);
    void Format16(unsigned int id, platform::ModuleHandle module, ...);
    template <typename... Args>
    void Format(unsigned int id, platform::ModuleHandle module, Args... args)
    {
        static_assert((std::is_trivially_copyable_v<Args> && ...),
                      "pass text arguments as pointers (GetAsMBCS, GetAsWChar_T)");
        Format16(id, module, args...);
    }
    /* Formats args by format: narrow result for a narrow format, wide for a
     * wide one; args is not consumed (each attempt works on a copy). An
     * argument that cannot be converted gives the empty text. */
    void FormatV(EString const &format, va_list args);

    /* A new string formatted from format, or from a format loaded from
     * module (LoadEString with an id is LoadEString16). */
    template <typename... Args>
    static EString LoadEString(EString const &format, Args... args)
    {
        static_assert((std::is_trivially_copyable_v<Args> && ...),
                      "pass text arguments as pointers (GetAsMBCS, GetAsWChar_T)");
        EString s;
        s.FormatFrom(&format, args...);
        return s;
    }
    static EString LoadEString8(unsigned int id, platform::ModuleHandle module, ...);
    static EString LoadEString16(unsigned int id, platform::ModuleHandle module, ...);
    template <typename... Args>
    static EString LoadEString(unsigned int id, platform::ModuleHandle module, Args... args)
    {
        static_assert((std::is_trivially_copyable_v<Args> && ...),
                      "pass text arguments as pointers (GetAsMBCS, GetAsWChar_T)");
        return LoadEString16(id, module, args...);
    }

private:
    void FormatFrom(EString const *format, ...);
    /* Frees an owned buffer or int array and drops a reference. */
    void ClearPtr() const;
    /* Takes the text of a handed-out buffer (mode 5 or 6) as the string's. */
    void Absorb() const;
    /* ForceReferenceIntoCopy, then ClearPtr: before every edit. */
    void MakeOwn() const;
    /* Make the given form current (the other form empty); mPtr untouched. */
    void SetNarrow(std::string &&text) const;
    void SetWide(std::u16string &&text) const;
    /* The text in narrow or wide form, converted from the current form when
     * needed; valid until the string's next change. */
    std::string_view NarrowView() const;
    std::u16string_view WideView() const;
    /* Whether text lies inside storage the string owns (an owned buffer or
     * either form), which pointing elsewhere would release or overwrite. */
    bool HoldsAddress(void const *text) const;
    /* Drops both forms and any text at mPtr, then points at p in mode `mode`:
     * outside text to refer to (size 0), or a handed-out buffer of size
     * elements, terminator excluded, which the string then owns. */
    void PointAt(void *p, int mode, size_t size);
    /* FindOneOf and its siblings: the index of the first (or, reverse, last)
     * character of the current form that is (in_set) or is not in set,
     * counting from start (npos: from the end); -1 when there is none. */
    int FindInSet(EString const &set, size_t start, bool in_set, bool reverse) const;
    /* MakeOwn, then applies edit to the current form, called with the
     * std::string or the std::u16string, and empties the stale other form.
     * Defined beside its callers in EString_edit.cpp. */
    template <typename Edit>
    void EditCurrentForm(Edit edit);

    mutable std::string mNarrow;         // the narrow form (UTF-8)
    mutable std::u16string mWide;        // the wide form (UTF-16)
    mutable bool mNarrowCurrent = true;  // which form is the truth
    mutable int mPtrMode = 0;            // bit 1 narrow, bit 2 wide text at mPtr; bit 4 owned
    mutable void *mPtr = nullptr;        // outside text or owned buffer
    mutable size_t mPtrSize = 0;         // elements in an owned buffer, terminator excluded
    mutable std::wstring mWideView;      // UTF-32 view handed out by GetAsWChar_T
};

TOLVAR_EXPORT EString operator+(EString const &a, EString const &b);
TOLVAR_EXPORT EString operator+(EString const &a, char const *b);
TOLVAR_EXPORT EString operator+(char const *a, EString const &b);

/* Comparisons from Compare. The forms with a zero-terminated text keep
 * comparisons with literals from being taken for pointer comparisons. */
TOLVAR_EXPORT bool operator==(EString const &a, EString const &b);
TOLVAR_EXPORT bool operator==(EString const &a, char const *b);
TOLVAR_EXPORT bool operator==(EString const &a, wchar_t const *b);
TOLVAR_EXPORT bool operator==(EString const &a, char16_t const *b);
TOLVAR_EXPORT std::strong_ordering operator<=>(EString const &a, EString const &b);
TOLVAR_EXPORT std::strong_ordering operator<=>(EString const &a, char const *b);
TOLVAR_EXPORT std::strong_ordering operator<=>(EString const &a, wchar_t const *b);
TOLVAR_EXPORT std::strong_ordering operator<=>(EString const &a, char16_t const *b);
