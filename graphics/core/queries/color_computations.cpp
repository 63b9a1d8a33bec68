/*
 * color_computations.cpp - colours as numbers: TC_Compute_Color turns a
 * colour specification into three values of a named colour space, and
 * TC_Compute_Color_By_Value converts three values between spaces.
 *
 * Every conversion passes through the core's own colour model (hue in
 * degrees, lightness and chroma 0 .. 1; attributes/color_expressions.h),
 * reached from RGB by rgb_to_hls and left by hls_to_rgb. Specifications
 * are parsed by the material grammar (attributes/material.h) under the
 * shared side of the database lock, since colour names and definitions
 * live in the database. Values come from programs: each is checked
 * against its range, and NaN, which no range comparison catches, is
 * refused first.
 */
#include <cmath>
#include <cstring>

#include "attributes/color_expressions.h"
#include "attributes/material.h"
#include "database/name_utils.h"
#include "database/options.h"
#include "queries/outermost_section.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* The colour spaces a word can name. */
enum class tt_color_space { unknown, rgb, hls, hsv, hic };

/* Hues are taken within this magnitude and brought into 0 .. 360 by whole
 * turns; a larger one is refused rather than turned for ever. */
constexpr float hue_limit = 100000.0f;
/* Below and above these lightnesses the chromaticity of "hic" is 0. */
constexpr float hic_dark = 0.001f;
constexpr float hic_light = 0.999f;

const char *skip_blanks(const char *word)
{
    while (*word == ' ' || *word == '\t')
        ++word;
    return word;
}

/* Whether the word holds something besides blanks and tabs. */
bool non_empty(const char *word) { return word && *skip_blanks(word) != '\0'; }

/* The space a word names by its first three letters, in either case, after
 * any blanks and tabs; nothing after them is looked at. */
tt_color_space scan_color_space(const char *word)
{
    if (!word)
        return tt_color_space::unknown;
    word = skip_blanks(word);
    char first[3];
    for (int i = 0; i < 3; ++i) {
        if (word[i] == '\0')
            return tt_color_space::unknown;
        first[i] = fold_char(word[i]);
    }
    const auto is = [&first](const char *name) { return std::memcmp(first, name, 3) == 0; };
    if (is("rgb"))
        return tt_color_space::rgb;
    if (is("hls") || is("his"))
        return tt_color_space::hls;
    if (is("hsv"))
        return tt_color_space::hsv;
    if (is("hic"))
        return tt_color_space::hic;
    return tt_color_space::unknown;
}

bool outside(float value, float low, float high) { return value < low || value > high; }

/* The largest chroma a lightness allows. */
float chroma_bound(float lightness) { return lightness <= 0.5f ? 2.0f * lightness : 2.0f - 2.0f * lightness; }

/* Three values of `space` into the model; false for a value outside its
 * range. The caller has refused NaN. */
bool to_model(tt_color_space space, const float *in, float *hls)
{
    if (space == tt_color_space::rgb) {
        for (int i = 0; i < 3; ++i)
            if (outside(in[i], 0.0f, 1.0f))
                return false;
        rgb_to_hls(in, hls);
        return true;
    }
    float hue = in[0];
    if (outside(hue, -hue_limit, hue_limit))
        return false;
    while (hue < 0.0f)
        hue += 360.0f;
    while (hue >= 360.0f)
        hue -= 360.0f;
    hls[0] = hue;
    switch (space) {
    case tt_color_space::hls:
        if (outside(in[1], 0.0f, 1.0f) || outside(in[2], 0.0f, chroma_bound(in[1])))
            return false;
        hls[1] = in[1];
        hls[2] = in[2];
        return true;
    case tt_color_space::hsv: {
        const float s = in[1], v = in[2];
        if (outside(v, 0.0f, 1.0f) || outside(s, 0.0f, v))
            return false;
        hls[1] = v - s / 2.0f;
        hls[2] = s;
        return true;
    }
    case tt_color_space::hic: {
        const float i = in[1], c = in[2];
        if (outside(i, 0.0f, 1.0f) || outside(c, 0.0f, 1.0f))
            return false;
        hls[1] = i;
        hls[2] = i <= 0.5f ? 2.0f * i * c : c * (2.0f - 2.0f * i);
        return true;
    }
    default:
        return false;
    }
}

/* The model's triple written in `space`; false for an unknown space. */
bool from_model(tt_color_space space, const float *hls, float *out)
{
    const float h = hls[0], l = hls[1], s = hls[2];
    switch (space) {
    case tt_color_space::rgb:
        hls_to_rgb(out, hls);
        return true;
    case tt_color_space::hls:
        out[0] = h;
        out[1] = l;
        out[2] = s;
        return true;
    case tt_color_space::hsv:
        out[0] = h;
        out[1] = s;
        out[2] = l + s / 2.0f;
        return true;
    case tt_color_space::hic:
        out[0] = h;
        out[1] = l;
        if (l < hic_dark || l > hic_light)
            out[2] = 0.0f;
        else
            out[2] = l <= 0.5f ? s / (2.0f * l) : s / (2.0f - 2.0f * l);
        return true;
    default:
        return false;
    }
}

} // namespace

TC_API int32_t TC_Compute_Color(const char *color, const char *space, float *out)
{
    tt_thread_context *context = enter_routine("Compute_Color");
    if (!color || !out)
        return 0;
    tt_counted_text text{nullptr, 0};
    trim_blanks(color, &text);
    if (text.length == 0)
        return 0;
    float hls[3];
    bool plain = false;
    {
        tt_outermost_shared_section lock(context);
        tt_material material{};
        if (parse_material_spec(text.text, text.length, &material)) {
            // A bare colour, or "diffuse=" with one, names exactly the
            // diffuse colour and the (empty) diffuse texture list.
            plain = material.flags == MATERIAL_DIFFUSE_BOTH && !material.diffuse_textures;
            if (plain)
                std::memcpy(hls, material.diffuse, sizeof hls);
            release_material(&material);
        }
    }
    free_counted_text(&text);
    if (!plain)
        return 0;
    return from_model(scan_color_space(space), hls, out) ? -1 : 0;
}

TC_API int32_t TC_Compute_Color_By_Value(const char *in_space, const float *in, const char *out_space, float *out)
{
    enter_routine("Compute_Color_By_Value");
    if (!non_empty(in_space) || !non_empty(out_space) || !in || !out)
        return 0;
    if (std::isnan(in[0]) || std::isnan(in[1]) || std::isnan(in[2]))
        return 0;
    const tt_color_space from = scan_color_space(in_space);
    const tt_color_space to = scan_color_space(out_space);
    if (from == tt_color_space::unknown)
        return 0;
    float hls[3];
    if (!to_model(from, in, hls))
        return 0;
    if (from == tt_color_space::rgb && to == tt_color_space::rgb) {
        std::memmove(out, in, 3 * sizeof(float));
        return -1;
    }
    return from_model(to, hls, out) ? -1 : 0;
}
