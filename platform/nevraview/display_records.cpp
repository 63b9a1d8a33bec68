/*
 * display_records.cpp - reading a component record of a comment.
 *
 * The reader splits the text at commas into at most a dozen parts and
 * reads each value with a cursor bounded by the value's end.
 */
#include "platform/nevraview/display_records.h"

#include <charconv>
#include <cmath>
#include <strings.h>

namespace nevraview {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Strips blanks and tabs from both ends only; inner ones stay, and a text of nothing but blanks
// comes back empty.
std::string trimmed(std::string const &text)
{
    size_t first = 0, last = text.size();
    while (first < last && is_blank(text[first]))
        ++first;
    while (last > first && is_blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

/* Exactly count finite numbers separated by blanks, nothing else. */
bool read_numbers(std::string const &value, float *out, int count)
{
    // The values go into out as they are read, so a failure can leave the first ones written.
    // ParseComponentRecordParts passes fields of its local record, which it then drops.
    char const *p = value.data();
    char const *const end = p + value.size();
    for (int i = 0; i < count; ++i) {
        char const *const before = p;
        while (p < end && is_blank(*p))
            ++p;
        // From the second number on at least one blank must have been skipped. Without this test
        // "1.5.5" would read as 1.5 and .5, because from_chars stops at the second point and could
        // start again there.
        if (i > 0 && p == before)
            return false;
        float v = 0;
        // from_chars ignores the process locale and never reads past end, so the text needs no
        // terminator. It also accepts "inf" and "nan", which is why the result is tested for being
        // finite.
        std::from_chars_result const r = std::from_chars(p, end, v, std::chars_format::general);
        if (r.ec != std::errc() || r.ptr == p || !std::isfinite(v))
            return false;
        out[i] = v;
        p = r.ptr;
    }
    while (p < end && is_blank(*p))
        ++p;
    return p == end;
}

// The values index kPartNames, values and seen, so both lists must keep the same order; kPartCount
// stays last because it sizes the arrays.
enum Part { kPath, kVis, kTransmission, kColor, kDisplayMode, kEdgesInShaded, kTexName, kTexAngle, kTexScale,
            kTranslation, kMatrix, kPartCount };

char const *const kPartNames[kPartCount] = {"path",     "vis",      "transmission", "color",
                                            "displaymode", "edgesinshaded", "texname", "texangle",
                                            "texscale", "translation", "matrix"};

} // namespace

bool ParseComponentRecord(char const *text, size_t length, ComponentRecord *record)
{
    if (!text || !record)
        return false;
    std::vector<ComponentRecordPart> parts;
    size_t p = 0;
    // Each round reads one part. A trailing comma starts another round at the end of the text,
    // where no "=" is found, so "path=a," is refused, as is an empty text.
    for (;;) {
        // More parts than a record has cannot make a whole one.
        if (parts.size() >= kPartCount)
            return false;
        ComponentRecordPart part;
        while (p < length && text[p] != '=' && text[p] != ',')
            part.name += text[p++];
        if (p == length || text[p] != '=')
            return false;
        ++p;
        while (p < length && is_blank(text[p]))
            ++p;
        char const quote = p < length ? text[p] : '\0';
        if (quote == '"' || quote == '\'' || quote == '`') {
            // A quoted value runs to its closing quote; a doubled quote
            // stands for one.
            ++p;
            bool closed = false;
            while (p < length && !closed) {
                // The doubled quote is tested before the closing one: in "a""b" the second quote
                // is followed by another, so the value becomes a"b and only the last quote closes
                // it.
                if (text[p] == quote && p + 1 < length && text[p + 1] == quote) {
                    part.value += quote;
                    p += 2;
                } else if (text[p] == quote) {
                    closed = true;
                    ++p;
                } else {
                    part.value += text[p++];
                }
            }
            if (!closed)
                return false;
            // Only blanks may stand between a closing quote and the next comma, so "a"b is
            // refused.
            while (p < length && is_blank(text[p]))
                ++p;
            if (p < length && text[p] != ',')
                return false;
        } else {
            // An unquoted value ends only at a comma; a later "=" or quote is kept as an ordinary
            // character.
            while (p < length && text[p] != ',')
                part.value += text[p++];
        }
        parts.push_back(std::move(part));
        if (p == length)
            break;
        ++p; // the comma
    }
    return ParseComponentRecordParts(parts, record);
}

bool ParseComponentRecordParts(std::vector<ComponentRecordPart> const &parts, ComponentRecord *record)
{
    if (!record || parts.size() > kPartCount)
        return false;
    // A part that was not given leaves its value empty, so seen is what tells a missing part from
    // an empty one.
    std::string values[kPartCount];
    bool seen[kPartCount] = {};
    for (ComponentRecordPart const &part : parts) {
        std::string const name = trimmed(part.name);
        int which = -1;
        for (int i = 0; i < kPartCount; ++i)
            if (strcasecmp(name.c_str(), kPartNames[i]) == 0)
                which = i;
        if (which < 0 || seen[which])
            return false;
        seen[which] = true;
        // Trimming happens after the quotes are gone, so blanks at the ends of a quoted value are
        // dropped too.
        values[which] = trimmed(part.value);
    }

    // Filled separately and moved to the caller's record only at the end, so each early return
    // leaves that record as it was.
    ComponentRecord read;
    if (!seen[kPath] || values[kPath].empty())
        return false;
    read.path = values[kPath];
    if (seen[kVis]) {
        read.has_visibility = true;
        if (strcasecmp(values[kVis].c_str(), "on") == 0)
            read.visible = true;
        else if (strcasecmp(values[kVis].c_str(), "off") == 0)
            read.visible = false;
        else
            return false;
    }
    if (seen[kTransmission]) {
        read.has_transmission = true;
        if (!read_numbers(values[kTransmission], &read.transmission, 1))
            return false;
    }
    if (seen[kColor]) {
        read.has_color = true;
        if (!read_numbers(values[kColor], read.color, 3))
            return false;
    }
    if (seen[kEdgesInShaded] && !seen[kDisplayMode])
        return false;
    if (seen[kDisplayMode]) {
        if (values[kDisplayMode].empty())
            return false;
        read.has_display_mode = true;
        read.display_mode = values[kDisplayMode];
        // Empty when the part was not given; ApplyComponentRecord then leaves that option alone.
        read.edges_in_shaded = values[kEdgesInShaded];
    }
    // Each flag counts as 0 or 1, so a sum of 1 or 2 means an incomplete texture.
    int const texture_parts = seen[kTexName] + seen[kTexAngle] + seen[kTexScale];
    if (texture_parts != 0 && texture_parts != 3)
        return false;
    if (texture_parts == 3) {
        read.has_texture = true;
        read.texture_name = values[kTexName];
        read.texture_angle = values[kTexAngle];
        read.texture_scale = values[kTexScale];
    }
    // ApplyComponentRecord turns either one into the component's modelling matrix, so only one can
    // hold.
    if (seen[kTranslation] && seen[kMatrix])
        return false;
    if (seen[kTranslation]) {
        read.has_translation = true;
        if (!read_numbers(values[kTranslation], read.translation, 3))
            return false;
    }
    if (seen[kMatrix]) {
        read.has_matrix = true;
        if (!read_numbers(values[kMatrix], read.matrix, 16))
            return false;
    }
    *record = std::move(read);
    return true;
}

} // namespace nevraview
