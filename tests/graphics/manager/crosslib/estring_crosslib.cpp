/*
 * estring_crosslib.cpp - the shared library side of the cross-library
 * EString test: every routine makes, edits or frees strings whose other
 * half of life is spent in the test program.
 */
#include "estring_crosslib.h"

#include <cstring>

#include "platform/resource/string_table.h"

EString *crosslib_new_narrow(const char *text)
{
    return new EString(text);
}

EString *crosslib_new_wide(const char16_t *text)
{
    return new EString(text);
}

EString *crosslib_new_from_buffer(const char *text)
{
    auto *s = new EString;
    std::strcpy(s->GetBuffer8(static_cast<int>(std::strlen(text)) + 16), text);
    return s;
}

EString crosslib_pending_buffer(const char *text)
{
    EString s;
    std::strcpy(s.GetBuffer8(static_cast<int>(std::strlen(text))), text);
    return s;
}

EString crosslib_load(const char *module_name, unsigned int id, int value)
{
    return EString::LoadEString8(id, platform::resource_find_module(module_name), value);
}

void crosslib_delete(EString *s)
{
    delete s;
}

void crosslib_edit(EString &s, const char *text)
{
    s += EString(text);
    (void)s.GetAsInts();
    const char16_t word[] = u"buffer";
    char16_t *buf = s.GetBuffer16(64);
    std::memcpy(buf + s.GetLength(), word, sizeof word);
}
