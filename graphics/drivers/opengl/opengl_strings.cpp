/*
 * opengl_strings.cpp - reading the strings a GL context answers: the
 * version ("major.minor" first, "1.1" when there is none) and whether a
 * name is one of the blank-separated words of the extension string.
 */
#include "opengl/opengl_data.h"

#include <cstdio>
#include <cstring>

bool opengl_extension_listed(const char *extensions, const char *name)
{
    if (!extensions || !name || !*name)
        return false;
    // Word by word: a name is listed only as a whole blank-separated word,
    // so neither a name inside a longer one nor a name holding a blank
    // (which no single word can be) is taken for listed.
    const size_t length = std::strlen(name);
    for (const char *word = extensions;;) {
        const char *blank = std::strchr(word, ' ');
        const size_t word_length = blank ? static_cast<size_t>(blank - word) : std::strlen(word);
        if (word_length == length && std::memcmp(word, name, length) == 0)
            return true;
        if (!blank)
            return false;
        word = blank + 1;
    }
}

void read_opengl_version(const char *version, tt_opengl_capabilities &caps)
{
    int major = 0, minor = 0;
    if (std::sscanf(version ? version : "1.1", "%d.%d", &major, &minor) != 2) {
        major = 1;
        minor = 1;
    }
    caps.major_version = major;
    caps.minor_version = minor;
    caps.version_1_0_or_1_1 = major == 1 && minor < 2 ? 1 : 0;
    caps.version_1_2_or_later = major > 1 || (major == 1 && minor >= 2) ? 1 : 0;
}
