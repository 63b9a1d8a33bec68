/*
 * EString_edit.cpp - EString searching, slicing, editing, case mapping,
 * comparison, concatenation and path operations.
 *
 * Every routine works on the string's current form and counts its elements
 * (bytes or UTF-16 units); a text argument in the other form is converted to
 * this one first. Set operations (FindOneOf and its siblings, Span*, Trim*)
 * and MakeReverse treat a multibyte character or a surrogate pair as one
 * character, so that they never split one.
 */
#include "graphics/manager/EString.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <utility>
#include <vector>

#include "graphics/manager/EString_locale.h"
#include "platform/base/utf.h"

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

/* Decodes the character at pos and advances pos past it. */
char32_t next_char(std::string_view s, size_t &pos)
{
    return platform::decode_utf8(s, pos);
}

char32_t next_char(std::u16string_view s, size_t &pos)
{
    char16_t u = s[pos++];
    if (u >= 0xD800 && u <= 0xDBFF && pos < s.size() && s[pos] >= 0xDC00 && s[pos] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[pos++] - 0xDC00);
    if (u >= 0xD800 && u <= 0xDFFF)
        return platform::kReplacementChar;
    return u;
}

template <typename View>
std::u32string chars_of(View s)
{
    std::u32string out;
    for (size_t pos = 0; pos < s.size();)
        out.push_back(next_char(s, pos));
    return out;
}

struct CharSpan {
    size_t begin = npos;
    size_t end = npos;
};

/* The first (forward) or last (reverse) character of s that belongs (in_set)
 * or does not belong to set, starting at or after start (forward) or at or
 * before start (reverse; npos = from the end). */
template <typename View>
CharSpan find_in_set(View s, std::u32string const &set, size_t start, bool in_set, bool reverse)
{
    CharSpan found;
    for (size_t pos = 0; pos < s.size();) {
        size_t b = pos;
        char32_t c = next_char(s, pos);
        if (reverse ? (start != npos && b > start) : b < start) {
            if (reverse)
                break;
            continue;
        }
        bool member = set.find(c) != std::u32string::npos;
        if (member == in_set) {
            found = CharSpan{b, pos};
            if (!reverse)
                break;
        }
    }
    return found;
}

int to_index(size_t pos)
{
    return pos == npos ? -1 : static_cast<int>(pos);
}

size_t start_forward(int start)
{
    return start < 0 ? 0 : static_cast<size_t>(start);
}

size_t start_reverse(int start)
{
    return start < 0 ? npos : static_cast<size_t>(start);
}

/* Case mapping of a form in place: the narrow form maps ASCII letters only,
 * the wide form maps unit by unit in the fixed locale. */
void map_case(std::string &s, bool upper)
{
    for (char &c : s) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

void map_case(std::u16string &s, bool upper)
{
    locale_t loc = estring_detail::fixed_locale();
    for (char16_t &u : s) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue; // halves of a pair keep their values
        wint_t m = upper ? towupper_l(u, loc) : towlower_l(u, loc);
        // A unit whose mapping leaves the 16-bit plane keeps its value.
        if (m <= 0xFFFF && !(m >= 0xD800 && m <= 0xDFFF))
            u = static_cast<char16_t>(m);
    }
}

template <typename Str>
void reverse_chars(Str &s)
{
    using View = std::basic_string_view<typename Str::value_type>;
    std::vector<std::pair<size_t, size_t>> spans;
    View v(s);
    for (size_t pos = 0; pos < v.size();) {
        size_t b = pos;
        next_char(v, pos);
        spans.emplace_back(b, pos);
    }
    Str out;
    out.reserve(s.size());
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        out.append(v.substr(it->first, it->second - it->first));
    s = std::move(out);
}

template <typename Str>
int replace_all(Str &s, Str const &from, Str const &to)
{
    int count = 0;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != Str::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size(); // scanning goes on after the inserted text
        ++count;
    }
    return count;
}

template <typename View>
int compare_views(View a, View b)
{
    int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace

template <typename Edit>
void EString::EditCurrentForm(Edit edit)
{
    MakeOwn();
    if (mNarrowCurrent) {
        edit(mNarrow);
        mWide.clear();
    } else {
        edit(mWide);
        mNarrow.clear();
    }
}

/* ---- searching ---- */

int EString::Find(EString const &text, int start) const
{
    ForceReferenceIntoCopy();
    size_t from = start_forward(start);
    if (mNarrowCurrent) {
        std::string needle(text.NarrowView());
        return to_index(mNarrow.find(needle, from));
    }
    std::u16string needle(text.WideView());
    return to_index(mWide.find(needle, from));
}

int EString::ReverseFind(EString const &text, int start) const
{
    ForceReferenceIntoCopy();
    size_t from = start_reverse(start);
    if (mNarrowCurrent) {
        std::string needle(text.NarrowView());
        return to_index(mNarrow.rfind(needle, from));
    }
    std::u16string needle(text.WideView());
    return to_index(mWide.rfind(needle, from));
}

int EString::FindNoCase(EString const &text, int start) const
{
    ForceReferenceIntoCopy();
    EString hay(*this), needle(text);
    hay.MakeLower();
    needle.MakeLower();
    return hay.Find(needle, start);
}

int EString::ReverseFindNoCase(EString const &text, int start) const
{
    ForceReferenceIntoCopy();
    EString hay(*this), needle(text);
    hay.MakeLower();
    needle.MakeLower();
    return hay.ReverseFind(needle, start);
}

int EString::FindInSet(EString const &set, size_t start, bool in_set, bool reverse) const
{
    ForceReferenceIntoCopy();
    if (mNarrowCurrent)
        return to_index(find_in_set(std::string_view(mNarrow), chars_of(set.NarrowView()), start,
                                    in_set, reverse).begin);
    return to_index(find_in_set(std::u16string_view(mWide), chars_of(set.WideView()), start,
                                in_set, reverse).begin);
}

int EString::FindOneOf(EString const &set, int start) const
{
    return FindInSet(set, start_forward(start), true, false);
}

int EString::ReverseFindOneOf(EString const &set, int start) const
{
    return FindInSet(set, start_reverse(start), true, true);
}

int EString::FindOneNotOf(EString const &set, int start) const
{
    return FindInSet(set, start_forward(start), false, false);
}

int EString::ReverseFindOneNotOf(EString const &set, int start) const
{
    return FindInSet(set, start_reverse(start), false, true);
}

EString EString::SpanExcluding(EString const &set) const
{
    int i = FindOneOf(set, 0);
    return i < 0 ? EString(*this) : Left(i);
}

EString EString::SpanIncluding(EString const &set) const
{
    int i = FindOneNotOf(set, 0);
    // Designed answer: a text made only of set characters spans to nothing.
    return i < 0 ? Left(0) : Left(i);
}

/* ---- slicing ---- */

EString EString::Mid(int pos, int count) const
{
    // Unsigned on purpose: a negative count reaches the end, a negative
    // position lies past it (Right relies on this).
    size_t p = static_cast<unsigned int>(pos);
    size_t c = static_cast<unsigned int>(count);
    if (mNarrowCurrent) {
        std::string_view v = NarrowView();
        return EString(p >= v.size() ? std::string() : std::string(v.substr(p, c)));
    }
    std::u16string_view v = WideView();
    return EString(p >= v.size() ? std::u16string() : std::u16string(v.substr(p, c)));
}

EString EString::Mid(int pos) const
{
    return Mid(pos, -1);
}

EString EString::Left(int n) const
{
    return Mid(0, n);
}

EString EString::Right(int n) const
{
    unsigned int pos = static_cast<unsigned int>(GetLength()) - static_cast<unsigned int>(n);
    return Mid(static_cast<int>(pos), -1);
}

/* ---- editing ---- */

int EString::Delete(int pos, int count)
{
    EditCurrentForm([&](auto &s) {
        if (pos < 0 || static_cast<size_t>(pos) >= s.size())
            return;
        size_t p = static_cast<size_t>(pos);
        if (count < 0 || p + static_cast<size_t>(count) >= s.size())
            s.resize(p);
        else
            s.erase(p, static_cast<size_t>(count));
    });
    return GetLength();
}

int EString::Insert(int pos, EString const &text)
{
    EString result = Left(pos);
    result += text;
    result += Mid(pos);
    *this = std::move(result);
    return GetLength();
}

int EString::Replace(EString const &oldText, EString const &newText)
{
    // An empty search text would match at every position without progress.
    if (oldText.GetLength() == 0)
        return 0;
    MakeOwn();
    if (mNarrowCurrent && oldText.mNarrowCurrent && newText.mNarrowCurrent) {
        std::string from(oldText.NarrowView()), to(newText.NarrowView());
        int n = replace_all(mNarrow, from, to);
        mWide.clear();
        return n;
    }
    std::u16string from(oldText.WideView()), to(newText.WideView());
    ForceToUnicode();
    int n = replace_all(mWide, from, to);
    mNarrow.clear();
    return n;
}

int EString::Remove(EString const &text)
{
    return Replace(text, EString());
}

EString &EString::TrimLeft(EString const &set)
{
    int i = FindOneNotOf(set, 0);
    // i < 0: empty, or made only of set characters: stays as it is.
    if (i > 0)
        Delete(0, i);
    return *this;
}

EString &EString::TrimRight(EString const &set)
{
    MakeOwn();
    CharSpan last;
    if (mNarrowCurrent) {
        last = find_in_set(std::string_view(mNarrow), chars_of(set.NarrowView()), npos, false, true);
        if (last.end != npos)
            mNarrow.resize(last.end);
        mWide.clear();
    } else {
        last = find_in_set(std::u16string_view(mWide), chars_of(set.WideView()), npos, false, true);
        if (last.end != npos)
            mWide.resize(last.end);
        mNarrow.clear();
    }
    return *this;
}

EString &EString::Trim(EString const &set)
{
    TrimRight(set);
    return TrimLeft(set);
}

void EString::MakeUpper()
{
    EditCurrentForm([](auto &s) { map_case(s, true); });
}

void EString::MakeLower()
{
    EditCurrentForm([](auto &s) { map_case(s, false); });
}

void EString::MakeReverse()
{
    EditCurrentForm([](auto &s) { reverse_chars(s); });
}

/* ---- comparison and concatenation ---- */

int EString::Compare(EString const &other, bool) const
{
    ForceReferenceIntoCopy();
    if (mNarrowCurrent && other.mNarrowCurrent)
        return compare_views(std::string_view(mNarrow), other.NarrowView());
    std::u16string mine(WideView());
    return compare_views(std::u16string_view(mine), other.WideView());
}

int EString::CompareNoCase(EString const &other, bool flag) const
{
    EString a(*this), b(other);
    a.MakeLower();
    b.MakeLower();
    return a.Compare(b, flag);
}

EString &EString::operator+=(EString const &other)
{
    if (other.GetLength() == 0)
        return *this;
    if (GetLength() == 0) {
        CopyFrom(other);
        return *this;
    }
    MakeOwn();
    if (mNarrowCurrent && other.mNarrowCurrent) {
        std::string tail(other.NarrowView()); // other may be this string
        mNarrow += tail;
        mWide.clear();
    } else {
        std::u16string tail(other.WideView());
        ForceToUnicode();
        mWide += tail;
        mNarrow.clear();
    }
    return *this;
}

EString operator+(EString const &a, EString const &b)
{
    EString r(a);
    r += b;
    return r;
}

EString operator+(EString const &a, char const *b)
{
    return a + EString(b);
}

EString operator+(char const *a, EString const &b)
{
    return EString(a) + b;
}

bool operator==(EString const &a, EString const &b) { return a.Compare(b) == 0; }
bool operator==(EString const &a, char const *b) { return a.Compare(EString(b)) == 0; }
bool operator==(EString const &a, wchar_t const *b) { return a.Compare(EString(b)) == 0; }
bool operator==(EString const &a, char16_t const *b) { return a.Compare(EString(b)) == 0; }

std::strong_ordering operator<=>(EString const &a, EString const &b)
{
    return a.Compare(b) <=> 0;
}

std::strong_ordering operator<=>(EString const &a, char const *b) { return a <=> EString(b); }
std::strong_ordering operator<=>(EString const &a, wchar_t const *b) { return a <=> EString(b); }
std::strong_ordering operator<=>(EString const &a, char16_t const *b) { return a <=> EString(b); }

/* ---- paths ---- */

namespace {

/* Positions in the current form: just after the last separator (0 when
 * there is none), and of the extension dot (npos when there is none). A
 * dot that is the first character of the file name does not count. */
template <typename View>
std::pair<size_t, size_t> path_split(View s, char sep)
{
    using C = typename View::value_type;
    size_t last = s.rfind(static_cast<C>(static_cast<unsigned char>(sep)));
    size_t name = last == View::npos ? 0 : last + 1;
    size_t dot = s.rfind(static_cast<C>('.'));
    if (dot == View::npos || dot <= name)
        dot = npos;
    return {name, dot};
}

} // namespace

EString EString::GetFilePath(char sep) const
{
    size_t name = mNarrowCurrent ? path_split(NarrowView(), sep).first
                                 : path_split(WideView(), sep).first;
    return Left(static_cast<int>(name));
}

EString EString::GetFileName(char sep) const
{
    size_t name = mNarrowCurrent ? path_split(NarrowView(), sep).first
                                 : path_split(WideView(), sep).first;
    return Mid(static_cast<int>(name));
}

EString EString::GetFileNameNoExtension(char sep) const
{
    auto [name, dot] = mNarrowCurrent ? path_split(NarrowView(), sep) : path_split(WideView(), sep);
    if (dot == npos)
        return Mid(static_cast<int>(name));
    return Mid(static_cast<int>(name), static_cast<int>(dot - name));
}

EString EString::GetExtension(char sep) const
{
    size_t dot = mNarrowCurrent ? path_split(NarrowView(), sep).second
                                : path_split(WideView(), sep).second;
    if (dot == npos)
        return Left(0);
    return Mid(static_cast<int>(dot + 1));
}

void EString::RemoveExtension(char sep)
{
    size_t dot = mNarrowCurrent ? path_split(NarrowView(), sep).second
                                : path_split(WideView(), sep).second;
    if (dot != npos)
        Delete(static_cast<int>(dot), -1);
}
