/*
 * material.cpp - the material record and the numeric colour forms of the
 * material grammar: "R=r G=g B=b" and "H=h L=l S=s".
 *
 * Relies on the option scanners for numbers (scan_float reads without the
 * locale) and on rgb_to_hls for the colour model. Texts come from callers
 * and from the environment: every read is bounded by the given length.
 */
#include "attributes/material.h"

#include <cmath>
#include <cstring>
#include <string>

#include "database/name_utils.h"
#include "database/options.h"

namespace {

struct tt_color_group {
    char letter;
    float value;
};

/* Reads "letter = number" groups separated by blanks; false on anything
 * else or more than three groups. */
bool read_groups(const std::string &text, tt_color_group *groups, int *count)
{
    *count = 0;
    const char *p = text.c_str();
    const char *end = p + text.size();
    while (p < end) {
        while (p < end && *p == ' ')
            ++p;
        if (p >= end)
            break;
        if (*count == 3)
            return false;
        const char letter = fold_char(*p++);
        while (p < end && *p == ' ')
            ++p;
        if (p >= end || *p != '=')
            return false;
        ++p;
        while (p < end && *p == ' ')
            ++p;
        float value = 0;
        const char *cursor = p;
        if (scan_float(&cursor, end, &value) || cursor == p || !std::isfinite(value))
            return false;
        p = cursor;
        groups[(*count)++] = {letter, value};
    }
    return *count == 3;
}

bool in_unit(float v) { return v >= 0.0f && v <= 1.0f; }

} // namespace

int32_t parse_material_spec(const char *text, int32_t length, tt_material *material)
{
    if (!text || length <= 0 || !material)
        return 0;
    const std::string value(text, static_cast<size_t>(length));
    tt_color_group g[3];
    int count = 0;
    if (!read_groups(value, g, &count))
        return 0;
    float hls[3];
    if (g[0].letter == 'r' && g[1].letter == 'g' && g[2].letter == 'b') {
        const float rgb[3] = {g[0].value, g[1].value, g[2].value};
        if (!in_unit(rgb[0]) || !in_unit(rgb[1]) || !in_unit(rgb[2]))
            return 0;
        rgb_to_hls(rgb, hls);
    } else if (g[0].letter == 'h' && g[1].letter == 'l' && g[2].letter == 's') {
        const float hue = g[0].value, lightness = g[1].value, chroma = g[2].value;
        if (std::fabs(hue) > 100000.0f || !in_unit(lightness) || chroma < 0.0f ||
            chroma > (lightness <= 0.5f ? 2.0f * lightness : 2.0f - 2.0f * lightness))
            return 0;
        float wrapped = std::fmod(hue, 360.0f);
        if (wrapped < 0.0f)
            wrapped += 360.0f;
        hls[0] = wrapped;
        hls[1] = lightness;
        hls[2] = chroma;
    } else {
        return 0;
    }
    std::memcpy(material->diffuse, hls, sizeof hls);
    material->diffuse_text = make_counted_text(text, length);
    material->general_words |= MATERIAL_DIFFUSE;
    material->flags |= MATERIAL_DIFFUSE;
    return -1;
}

void release_material(tt_material *material)
{
    if (!material)
        return;
    free_counted_text(&material->diffuse_text);
    for (tt_counted_text &t : material->channel_texts)
        free_counted_text(&t);
    for (tt_object_header *&t : material->textures) {
        release_reference(t);
        t = nullptr;
    }
    std::memset(material, 0, sizeof *material);
}
