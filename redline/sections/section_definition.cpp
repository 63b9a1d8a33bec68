/*
 * section_definition.cpp - reading and writing a section plane's stored
 * definition text.
 */
#include "redline/sections/section_definition.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Converts a section definition between its stored text and the struct, with no state between
// calls. Reading splits the text at "#", scans the numbers into a copy and hands that copy over
// once the first part has proved complete; writing prints all four parts, of which reading uses
// three.
bool ParseSectionDefinition(char const *text, SectionDefinition &definition)
{
    if (!text)
        return false;
    // The parts between "#" signs, empty ones skipped. Each part is copied
    // out on its own, so no part is cut short.
    std::vector<std::string> parts;
    // Skipping empty parts shifts later ones forward: in "1 2 3 0 0 1 1##1" the final 1 is taken
    // as the second part, fails as a centre, and the grid stays shown.
    for (char const *p = text; *p && parts.size() < 3;) {
        char const *end = std::strchr(p, '#');
        size_t const n = end ? size_t(end - p) : std::strlen(p);
        if (n)
            parts.emplace_back(p, n);
        p += n;
        if (*p == '#')
            ++p;
    }
    if (parts.empty())
        return false;
    // Starting from the caller's values keeps its centre when the text gives none.
    SectionDefinition read = definition;
    int side = 0;
    if (std::sscanf(parts[0].c_str(), "%f %f %f %f %f %f %d", &read.offset[0], &read.offset[1], &read.offset[2],
                    &read.normal[0], &read.normal[1], &read.normal[2], &side) != 7)
        return false;
    if (parts.size() > 1) {
        float c[3];
        if (std::sscanf(parts[1].c_str(), "%f %f %f", &c[0], &c[1], &c[2]) == 3)
            std::memcpy(read.centre, c, sizeof c);
    }
    int hidden = 0;
    if (parts.size() > 2 && std::sscanf(parts[2].c_str(), "%d", &hidden) != 1)
        hidden = 0;
    read.side = side > 0;
    read.gridHidden = hidden != 0;
    definition = read;
    return true;
}

std::string FormatSectionDefinition(SectionDefinition const &d)
{
    char const format[] = "%f %f %f %f %f %f %d#%f %f %f#%d#%d";
    auto print = [&](char *out, size_t size) {
        return std::snprintf(out, size, format, d.offset[0], d.offset[1], d.offset[2], d.normal[0], d.normal[1],
                             d.normal[2], d.side ? 1 : 0, d.centre[0], d.centre[1], d.centre[2],
                             d.gridHidden ? 1 : 0, d.cutFacesShown ? 1 : 0);
    };
    // The first pass only measures. The buffer gets one extra char for the terminator snprintf
    // writes, and resize then drops it.
    int const n = print(nullptr, 0);
    if (n <= 0)
        return std::string();
    std::string text(size_t(n) + 1, '\0');
    print(&text[0], text.size());
    text.resize(size_t(n));
    return text;
}
