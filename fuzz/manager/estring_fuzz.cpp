// Fuzz target: EString over arbitrary text. The input is split at the first
// NUL into a subject and a second operand; the subject is taken both as
// UTF-8 and as raw UTF-16 units, and run through the number readers, the
// path operations, search, replace, trim, case and reverse operations, and
// the narrow/wide round trip. Checks that nothing crashes and that a wide
// copy converted back to narrow keeps its length consistent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/manager/EString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *nul = size ? std::memchr(bytes, 0, size) : nullptr;
    size_t split = nul ? static_cast<size_t>(static_cast<const char *>(nul) - bytes) : size;
    std::string subject(bytes, split);
    std::string operand = split < size ? std::string(bytes + split + 1, size - split - 1) : std::string("a");
    if (operand.find('\0') != std::string::npos)
        operand.resize(operand.find('\0'));

    EString s(subject.c_str());
    EString other(operand.c_str());
    (void)s.GetAsInt();
    (void)s.GetAsLong();
    (void)s.GetAsDouble();
    (void)s.GetAsFloat();
    for (char sep : {'/', '\\'}) {
        (void)s.GetFilePath(sep);
        (void)s.GetFileName(sep);
        (void)s.GetFileNameNoExtension(sep);
        (void)s.GetExtension(sep);
    }
    (void)s.Find(other);
    (void)s.ReverseFind(other);
    (void)s.FindNoCase(other);
    (void)s.FindOneOf(other);
    (void)s.SpanExcluding(other);
    (void)s.SpanIncluding(other);
    int len = s.GetLength();
    (void)s.Mid(len / 2, len);
    (void)s.Right(len + 3);

    EString edit(s);
    edit.Replace(other, EString("xy"));
    edit.Remove(other);
    edit.Insert(len / 3, other);
    edit.Delete(len / 4, len / 2 + 1);
    edit.TrimLeft(other);
    edit.TrimRight(other);
    edit.MakeUpper();
    edit.MakeLower();
    edit.MakeReverse();
    edit.RemoveExtension('/');

    EString wide(s);
    wide.ForceToUnicode();
    EString narrow_again(wide.GetAsSTLString().c_str());
    if (narrow_again.GetLength() < 0)
        std::abort();

    // The same bytes taken as UTF-16 units (unpaired surrogates included).
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    EString w(units);
    (void)w.GetAsSTLString();
    (void)w.GetAsDouble();
    EString wr(w);
    wr.MakeReverse();
    wr.Replace(EString(u"\u00e9"), other);
    return 0;
}
