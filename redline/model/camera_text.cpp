/*
 * camera_text.cpp - writing and reading the "Camera" text of a comment.
 *
 * The reader walks the text with a cursor bounded by its length: it never
 * reads past the end and never copies more than the longest projection the
 * core reports, whatever the text claims.
 */
#include "redline/model/camera_text.h"
#include "redline/model/c_locale_scope.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Used just to trim the tail of the text. Between numbers only is_blank characters count, so a
// line break there makes the text unreadable.
bool is_space(char c) { return is_blank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

/* One finite number at *p (before end); std::from_chars reads the same
 * digits in every locale. Advances *p past it. */
bool read_number(const char **p, const char *end, float *value)
{
    // std::from_chars skips no leading blanks and takes no leading "+", so the caller must place
    // the cursor on the number's first character.
    float v = 0;
    std::from_chars_result const r = std::from_chars(*p, end, v, std::chars_format::general);
    // A value too large for a float, such as "1e99", comes back as an error. "inf" and "nan" parse
    // without one, so isfinite has to refuse them. On failure the cursor stays where it was.
    if (r.ec != std::errc() || r.ptr == *p || !std::isfinite(v))
        return false;
    *p = r.ptr;
    *value = v;
    return true;
}

// The cursor must land exactly on the end, so "1.5x" and "1.5 " both fail.
bool whole_number(const std::string &text)
{
    const char *p = text.data();
    float v = 0;
    return !text.empty() && read_number(&p, text.data() + text.size(), &v) && p == text.data() + text.size();
}

const char *const kProjectionWords[] = {"perspective", "orthographic", "stretched"};

bool is_projection_word(const std::string &word)
{
    for (const char *known : kProjectionWords)
        if (word == known)
            return true;
    return false;
}

} // namespace

bool IsKnownProjection(const std::string &projection)
{
    if (projection.empty() || projection.size() > kSavedProjectionMax)
        return false;
    if (is_projection_word(projection))
        return true;
    // "oblique <word>=<x>" or "oblique <word>=(<x>,<y>)".
    static const char oblique[] = "oblique ";
    if (projection.compare(0, sizeof oblique - 1, oblique) != 0)
        return false;
    // The prefix holds no "=", so equals is at least its length and the subtraction below cannot
    // wrap. An empty word fails the word list.
    size_t const equals = projection.find('=');
    if (equals == std::string::npos)
        return false;
    if (!is_projection_word(projection.substr(sizeof oblique - 1, equals - (sizeof oblique - 1))))
        return false;
    std::string const value = projection.substr(equals + 1);
    // The size test keeps a lone "(" or ")" out of the pair branch.
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
        size_t const comma = value.find(',');
        if (comma == std::string::npos)
            return false;
        // For "(0.5,-1)" the size is 8 and the comma is at 4, giving "0.5" (3 characters from 1)
        // and "-1" (2 from 5). A second comma stays in the second part and fails there.
        return whole_number(value.substr(1, comma - 1)) && whole_number(value.substr(comma + 1, value.size() - comma - 2));
    }
    return whole_number(value);
}

std::string FormatSavedCamera(const SavedCameraText &camera)
{
    // snprintf takes its decimal mark from the thread's locale, so this must live until the last
    // number is printed.
    CLocaleScope scope;
    const float numbers[11] = {camera.position[0], camera.position[1], camera.position[2],
                               camera.target[0],   camera.target[1],   camera.target[2],
                               camera.up[0],       camera.up[1],       camera.up[2],
                               camera.width,       camera.height};
    std::string text = "CAMERA-";
    for (float number : numbers) {
        char buffer[64];
        int const n = std::snprintf(buffer, sizeof buffer, " %f", static_cast<double>(number));
        // snprintf returns the length it wanted to write, so the append is capped at what the
        // buffer holds.
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
    }
    text += ' ';
    text += camera.projection;
    return text;
}

bool ParseSavedCamera(const char *text, size_t length, SavedCameraText *camera)
{
    if (!text || !camera)
        return false;
    static const char prefix[] = "CAMERA-";
    const char *p = text;
    const char *end = text + length;
    if (length < sizeof prefix - 1 || std::memcmp(p, prefix, sizeof prefix - 1) != 0)
        return false;
    p += sizeof prefix - 1;
    float numbers[11];
    for (float &number : numbers) {
        // Remembers where the blanks began: without this, "1.5-2" would pass as the two numbers
        // 1.5 and -2.
        const char *const before = p;
        while (p < end && is_blank(*p))
            ++p;
        // The numbers are separated (after the prefix, a blank may be
        // missing, as a "%f" scan allows).
        if (p == before && before != text + sizeof prefix - 1)
            return false;
        if (!read_number(&p, end, &number))
            return false;
    }
    const char *const before = p;
    while (p < end && is_blank(*p))
        ++p;
    if (p == before)
        return false;
    // Trimming comes before the length check, so trailing blanks do not count towards the limit.
    while (end > p && is_space(end[-1]))
        --end;
    if (static_cast<size_t>(end - p) > kSavedProjectionMax)
        return false;
    std::string projection(p, static_cast<size_t>(end - p));
    if (!IsKnownProjection(projection))
        return false;
    // The offsets 0, 3, 6, 9 and 10 follow the order in which FormatSavedCamera writes the
    // numbers; change both together.
    SavedCameraText read;
    std::memcpy(read.position, numbers, sizeof read.position);
    std::memcpy(read.target, numbers + 3, sizeof read.target);
    std::memcpy(read.up, numbers + 6, sizeof read.up);
    read.width = numbers[9];
    read.height = numbers[10];
    read.projection = std::move(projection);
    *camera = std::move(read);
    return true;
}
