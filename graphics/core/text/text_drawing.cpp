/*
 * text_drawing.cpp - the standard draw_text action and its character
 * placement (see text_drawing.h).
 */
#include "text/text_drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/text_font.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "update/cutting_planes.h"
#include "update/draw_flags.h"
#include "update/drawn_text.h"
#include "update/point_transforms.h"
#include "math/matrix_records.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/text_measuring.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Characters converted inside the action without a heap buffer. */
constexpr int32_t CONVERSION_BUFFER = 1024;
/* How near a rotation must lie to a right angle for a font that turns
 * only by quarters, degrees. */
constexpr float QUARTER_TURN_TOLERANCE = 0.25f;
/* The widening of the window box around a character's position beyond
 * the font size, pixels: a character whose position lies outside still
 * reaches in. */
constexpr float CHARACTER_BOX_MARGIN = 10.499f;

// Gives the list of names that select_text_font matches against. The font attribute is held
// through a general object header, so its type tag is checked before the cast. With no attribute,
// or one of another type, the answer is null.
const tt_font_name *text_part_names(const tt_net_rendition *rendition)
{
    const tt_object_header *attribute = rendition->text->font;
    if (!attribute || attribute->type != TYPE_TEXT_FONT)
        return nullptr;
    return reinterpret_cast<const tt_text_font *>(attribute)->names;
}

// Decides between plain and depth-cued drawing for draw_string and for the whole-string path of
// default_draw_text. A rendition without an options part counts as not fogged.
bool fogged(const tt_net_rendition *r)
{
    return r->options && (r->options->option_flags[1] & RO_SWITCH_ATMOSPHERIC);
}

/* The text part's font made ready for text of `encoding`, or null. */
tt_display_font *font_for(tt_net_rendition *r, tt_text_encoding encoding)
{
    // The font already selected is tried first, without taking the section. It is kept only when
    // its encoding suits the text and it is, or can be made, prepared; otherwise the search below
    // starts over from the font names.
    tt_display_font *font = selected_text_font(r);
    if (font && encoding_compatibility(encoding, font->encoding) != 0) {
        if (font->prepared || prepare_font_for_display(r->display, font))
            return font;
    }
    // Held until the function returns, so choosing a font and preparing it happen as one step
    // under the font section.
    tt_world_section hold(&tt_world::font_info_section);
    // Ends with a prepared font or when the selection yields none. Progress depends on a failed
    // preparation leaving its mark on the font; without it the same font would be chosen again
    // forever.
    for (;;) {
        select_text_font(r, text_part_names(r), encoding);
        font = selected_text_font(r);
        if (!font)
            return nullptr;
        if (font->prepared || prepare_font_for_display(r->display, font))
            return font;
        // An unusable font is marked so; the next choice passes it by.
    }
}

/* Draws a string through draw_font_text of the table in use, or its
 * depth-cued form under fog. */
void draw_string(tt_net_rendition *r, tt_display_font *font, const tt_dc_point *position, int32_t count,
                 const char16_t *characters, const void *records)
{
    if (fogged(r)) {
        draw_depth_cued_text(r, font, position, count, characters, records);
        return;
    }
    // Fields not set here stay zero or null, so the action receives a run with no layout records,
    // order or offsets.
    tt_drawn_text one{};
    one.font = font;
    one.position = *position;
    one.count = count;
    one.characters = characters;
    one.per_character = records;
    r->display->actions->draw_font_text(r, &one);
}

/* The rendition a character record is drawn with: its own, brought to the
 * line's text colour and material, or the line's. The answer carries one
 * reference the caller drops. */
tt_net_rendition *character_rendition(tt_net_rendition *line, const tt_drawn_character *record)
{
    tt_net_rendition *r = record && record->rendition ? record->rendition : line;
    // Taken in both cases, so the caller can drop one reference without knowing whether it got the
    // line's rendition or another.
    ++r->reference_count;
    if (r == line)
        return r;
    if (r->text->color != line->text->color || r->text->material != line->text->material) {
        // The record's rendition may be shared, so the colour and material go into a clone with
        // its own text part. The reference taken above is then dropped, and the clone's own
        // reference is the one handed back.
        tt_net_rendition *own = modify_text_rendition(clone_net_rendition(r));
        free_net_rendition(r);
        own->text->color = line->text->color;
        // The old material is released before the line's is shared, and the shared one gains a
        // reference because two text parts now hold it. A null material is carried over as null.
        if (own->text->material != line->text->material) {
            release_material_rendition(own->text->material);
            own->text->material = line->text->material;
            if (own->text->material)
                ++own->text->material->reference_count;
        }
        // The cached line part carries the text colour and material it was made with. Keeping it
        // would draw stroked characters in the old colour, so it is dropped and made again on
        // demand.
        if (own->text->cached_line) {
            release_line_rendition(own->text->cached_line);
            own->text->cached_line = nullptr;
        }
        r = own;
    }
    return r;
}

/* Draws one character of a line at `position` in the rendition's font,
 * or in the substitute font its measurement found; skips a character the
 * font has no entry for. */
void place_character(const tt_drawn_text *layout, tt_net_rendition *r, const tt_dc_point *position, char16_t c,
                     tt_text_encoding encoding, const void *record)
{
    tt_display_font *font = font_for(r, encoding);
    if (!font)
        return;
    float width = 0.0f;
    measure_text_width(r, 1, &c, encoding, &width);  // fills the font's entry for the character
    const auto *cache = static_cast<const tt_char_cache_entry *>(font->character_cache);
    // One-byte fonts are keyed by the low byte alone; other fonts use the full code.
    const int32_t code = font->encoding == ENCODING_LATIN1 ? (c & 0xff) : c;
    if (!cache)
        return;
    // The slot is picked by the low byte, so two-byte codes can share one: 0x3042 and 0x4E42 both
    // land in slot 0x42. The code stored in the entry tells whether the slot holds this character
    // now, which is why the measurement must come just before.
    const tt_char_cache_entry &entry = cache[code & 0xff];
    if (!entry.valid || entry.code != code)
        return;
    tt_net_rendition *drawn = r;
    // An extra reference lets the single release at the end serve both the plain case and the
    // substitute case.
    ++drawn->reference_count;
    char16_t drawn_code = c;
    // The substitute font goes into a clone, so the following characters of the line keep their
    // own font. It is set in the text part as well as in the local variable because
    // draw_text_character asks the rendition for its font. The code changes too, as the substitute
    // may number the character differently.
    if (entry.fallback_font) {
        free_net_rendition(drawn);
        drawn = modify_text_rendition(clone_net_rendition(r));
        drawn->text->cached_font = entry.fallback_font;
        drawn->text->cached_font_data = 0;
        font = entry.fallback_font;
        drawn_code = entry.fallback_code;
    }
    if (drawn->text->transforms_mode != TEXT_TRANSFORMS_OFF)
        draw_text_character(layout, drawn, position, drawn_code, record);
    else
        draw_string(drawn, font, position, 1, &drawn_code, record);
    free_net_rendition(drawn);
}

// Tells whether the font's own routine can draw the string in one call. Anything that moves
// characters individually (spacing, extra space, per-character layout, offsets, text transforms)
// forces the character-by-character path.
bool whole_string_fits(const tt_net_rendition *r, const tt_drawn_text *layout, const tt_display_font *font)
{
    const tt_text_rendition *text = r->text;
    if (text->spacing != 1.0f || (layout->flags & DRAWN_TEXT_PER_CHARACTER) ||
        text->transforms_mode != TEXT_TRANSFORMS_OFF || (r->transform->flags & TRANSFORM_TEXT_SELECTION) ||
        text->extra_space != 0.0f)
        return false;
    // Unrotated text at width scale 1 asks nothing of the font. Any other combination, even a
    // width scale of 2 without rotation, must pass the rotation test.
    if (!(text->rotation == 0.0f && text->width_scale == 1.0f) && !text_rotation_fits_font(r, font))
        return false;
    const bool slants = (font->capabilities & FONT_SLANTS) && !(font->capabilities & FONT_TRANSFORMS_TOO);
    if (text->slant != 0.0f && !slants)
        return false;
    return layout->offsets[0] == 0.0f && layout->offsets[1] == 0.0f;
}

} // namespace

bool text_rotation_fits_font(const tt_net_rendition *rendition, const tt_display_font *font)
{
    if (!rendition || !font)
        return false;
    // A rendition without a flags part is treated as having no flags in force.
    const uint32_t in_force = rendition->flags ? rendition->flags->words[0] : 0;
    if ((in_force & RENDITION_SOFTWARE_Z_BUFFER) || (font->capabilities & FONT_TRANSFORMS_TOO) ||
        rendition->text->rotation_follows_path)
        return false;
    if (font->capabilities & FONT_ROTATES_FREELY)
        return true;
    const float rotation = rendition->text->rotation;
    // Written as a negated comparison so that a NaN fails it too. The bound also keeps the
    // conversion to an integer below within range.
    if (!(std::fabs(rotation) < 1.0e6f))
        return false;  // no angle this far out (or not a number) counts as a right angle
    // The factor is 1/90. For a rotation of zero or more, adding a half and truncating gives the
    // nearest quarter: 89.9 gives 1.4989, so 1, and lies 0.1 degrees from 90, inside the
    // tolerance; 80 also gives 1 but is 10 degrees off and fails.
    const auto quarters = static_cast<int32_t>(rotation * 0.011111111f + 0.5f);
    const bool near_quarter = std::fabs(rotation - 90.0f * static_cast<float>(quarters)) <= QUARTER_TURN_TOLERANCE;
    return near_quarter && (font->capabilities & FONT_ROTATES_BY_QUARTERS);
}

// Draws a laid-out string by the cheapest path that keeps its look: the whole string at once, else
// each character at its recorded position, else each character at a pen advanced from measured
// widths. Empty strings and strings with no usable font draw nothing.
void default_draw_text(tt_net_rendition *rendition, const tt_drawn_text *layout)
{
    if (!rendition || !rendition->display || !rendition->text || !layout || layout->count <= 0 ||
        !layout->characters)
        return;
    tt_display_font *font = font_for(rendition, layout->encoding);
    if (!font)
        return;
    tt_text_encoding encoding = layout->encoding;
    const char16_t *characters = layout->characters;
    const int32_t count = layout->count;
    char16_t local[CONVERSION_BUFFER];
    std::vector<char16_t> heap;
    // Codes are converted only when the compatibility answer is 2. If the conversion fails, the
    // original codes and encoding stay in use together. Both buffers live to the end of the
    // function because the character pointer may refer to either.
    if (encoding != font->encoding && encoding_compatibility(encoding, font->encoding) == 2) {
        char16_t *into = local;
        if (count > CONVERSION_BUFFER) {
            heap.resize(static_cast<size_t>(count));
            into = heap.data();
        }
        if (convert_character_codes(into, characters, encoding, count, font->encoding)) {
            characters = into;
            encoding = font->encoding;
        }
    }

    if (whole_string_fits(rendition, layout, font)) {
        if (fogged(rendition)) {
            draw_depth_cued_text(rendition, font, &layout->position, count, characters, layout->per_character);
        } else {
            // The caller's layout is const, so the chosen font and the possibly converted codes go
            // into a copy.
            tt_drawn_text whole = *layout;
            whole.font = font;
            whole.characters = characters;
            whole.encoding = encoding;
            rendition->display->actions->draw_font_text(rendition, &whole);
        }
        return;
    }

    if (layout->records) {
        for (int32_t i = 0; i < count; ++i) {
            // The order array maps a place in the string to its record, while the code is still
            // read by string place. With order {1, 0} the first code is drawn at the position of
            // record 1. A negative index means the character has no record and is passed over.
            const int32_t index = layout->order ? layout->order[i] : i;
            if (index < 0)
                continue;
            const tt_drawn_character *record = &layout->records[index];
            if (record->flags & DRAWN_CHARACTER_NOT_DRAWN)
                continue;  // keeps its place only
            // May be the line's rendition or a private clone; either way the reference is dropped
            // after the character is drawn.
            tt_net_rendition *r = character_rendition(rendition, record);
            const tt_dc_point at{record->drawing_position[0], record->drawing_position[1],
                                 record->drawing_position[2]};
            place_character(layout, r, &at, characters[i], encoding, record);
            free_net_rendition(r);
        }
        return;
    }

    const tt_text_rendition *text = rendition->text;
    tt_dc_point pen = layout->position;
    float previous = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        float w = 0.0f;
        measure_text_width(rendition, 1, &characters[i], encoding, &w);
        w *= text->width_scale;
        if (i > 0) {
            // The pen steps from one character position to the next. With uniform spacing, a total
            // length of 120 over 5 characters gives steps of 30. Otherwise the step is half of
            // both widths plus the size and offset terms: widths 10 and 6 with a width factor of 1
            // and the other terms zero give 8.
            const float a = text->uniform_spacing && count > 1
                                ? layout->total_length / static_cast<float>(count - 1)
                                : (w + previous) * 0.5f * layout->width_factor +
                                      font->current_size * layout->font_size_factor + layout->offsets[0] +
                                      layout->offsets[1];
            // A sideways shift by half the width difference, along the second vector. The shifts
            // cancel between neighbours, so over the line they add up to half of the first width
            // minus the current one: widths 10, 6 and 8 give 2, then -1, in total 1.
            const float across = (previous - w) * 0.5f;
            pen.x += a * layout->advance[0] + across * layout->second_vector[0];
            pen.y += a * layout->advance[1] + across * layout->second_vector[1];
            pen.z += a * layout->advance[2];
        }
        place_character(layout, rendition, &pen, characters[i], encoding, nullptr);
        previous = w;
    }
}

// Draws one character under a text transforms mode. In the full mode the font's routine receives a
// text-space point and does the transforming; in the other modes only the position is transformed,
// tested against the window and cutting planes, and the glyph is then drawn at that device point.
void draw_text_character(const tt_drawn_text *layout, tt_net_rendition *rendition, const tt_dc_point *position,
                         char16_t character, const void *record)
{
    if (!rendition || !rendition->display || !position)
        return;
    tt_display_font *font = selected_text_font(rendition);
    if (!font || (!font->prepared && !prepare_font_for_display(rendition->display, font)))
        return;
    const tt_text_rendition *text = rendition->text;
    if (text->transforms_mode == TEXT_TRANSFORMS_ON) {
        // The font's own routine carries the text-space point through the
        // transforms. A layout position goes back to the text's own space
        // by the layout's scales and offsets first, and the glyph is sized
        // by the same scales: the layout measured it in pixels of the
        // window's half field, so its size in the text's space is that
        // times the inverse scale, as the distance to the next character
        // is. The glyph is flat in its plane; its depth is not scaled.
        tt_dc_point at = *position;
        float scales[3] = {1.0f, 1.0f, 1.0f};
        if (layout && layout->text) {
            const float from[3] = {position->x, position->y, position->z};
            float to[3];
            // Undoes the layout per axis. With a position of 30, a reference start of 10, an
            // inverse scale of 0.05 and a text position of 2, the result is 20 * 0.05 + 2 = 3.
            for (int i = 0; i < 3; ++i)
                to[i] = (from[i] - layout->reference_start[i]) * layout->inverse_scales[i] + layout->text->position[i];
            at = {to[0], to[1], to[2]};
            scales[0] = layout->inverse_scales[0];
            scales[1] = layout->inverse_scales[1];
        }
        // A font without a draw_string routine draws nothing in this mode; there is no fall back
        // to the device path below.
        if (font->routines && font->routines->draw_string)
            font->routines->draw_string(rendition, font, &at, 1, &character, scales);
        return;
    }
    const tt_transform_rendition *t = rendition->transform;
    if (!t->complete)
        return;
    const float in[3] = {position->x, position->y, position->z};
    float out[3], w = 1.0f;
    uint8_t code = 0;
    // The box is practically unbounded so that the transform does not reject a point for lying
    // beside the window. That test follows below with a margin for the glyph's size, leaving only
    // points behind the viewer to drop here.
    const float no_box[4] = {-1e30f, 1e30f, -1e30f, 1e30f};
    point_transform_for(t->projection_mode)(t, 1, in, t->complete->elements, no_box, out, &w, &code);
    if (code & OUTCODE_BEHIND)
        return;
    const tt_extent_rendition *extent = rendition->extent;
    const auto f = static_cast<float>(static_cast<int32_t>(font->current_size));
    // The gap between the right extent and the visible right edge, never below zero. It already
    // covers part of the glyph's reach, so only the excess widens the box: size 40 with a gap of
    // 10 widens it by 30 + 10.499 = 40.499 pixels, while size 8 does not widen it.
    const auto g = static_cast<float>(
        std::max(0, static_cast<int32_t>(extent->extents[1] - static_cast<float>(extent->visible_pixel_extents[1]))));
    const float widen = f > g ? (f - g) + CHARACTER_BOX_MARGIN : 0.0f;
    if (out[0] < extent->extents[0] - widen || out[0] > extent->extents[1] + widen ||
        out[1] < extent->extents[2] - widen || out[1] > extent->extents[3] + widen)
        return;
    // Only the character's position is tested, so a glyph is drawn whole or left out, never cut by
    // a plane.
    if ((t->flags & TRANSFORM_CUTTING_PLANES) && t->cutting_planes && t->cutting_planes->sets) {
        tt_plane_set_arrays gathered;
        gather_plane_sets(t->cutting_planes->sets, true, &gathered);
        if (!point_inside_cutting_planes(static_cast<int32_t>(gathered.sets.size()), gathered.sets.data(), out[0],
                                         out[1], out[2]))
            return;
    }
    const tt_dc_point device{out[0], out[1], out[2]};
    draw_string(rendition, font, &device, 1, &character, record);
}

// Draws a run in one colour faded toward the window colour by the distance of its position from
// the camera. The distance is taken once, so all characters passed together share the same fade.
void draw_depth_cued_text(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *position,
                          int32_t count, const char16_t *characters, const void *records)
{
    if (!rendition || !rendition->display || !position)
        return;
    const tt_text_rendition *text = rendition->text;
    float color[3];
    // Both sources are brought to a scale of about 0 to 255. A material takes precedence over the
    // packed colour, which holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
    if (text->material) {
        for (int i = 0; i < 3; ++i)
            color[i] = text->material->material.diffuse[i] * 255.99f;
    } else {
        color[0] = static_cast<float>((text->color >> 16) & 0xff);
        color[1] = static_cast<float>((text->color >> 8) & 0xff);
        color[2] = static_cast<float>(text->color & 0xff);
    }
    const tt_transform_rendition *t = rendition->transform;
    float p[3] = {position->x, position->y, position->z};
    if (t->modelling) {
        const float *m = t->modelling->elements;
        const float q[3] = {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12],
                            p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
                            p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]};
        std::copy(q, q + 3, p);
    }
    float d = 0.0f;
    if (t->camera) {
        const float dx = p[0] - t->camera->position[0], dy = p[1] - t->camera->position[1],
                    dz = p[2] - t->camera->position[2];
        d = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const float s = rendition->effects->attenuation_hither, e = rendition->effects->attenuation_yon;
    // The share of the text's own colour: 1 up to the hither distance, 0 from the yon distance on,
    // linear between. With 10 and 30, a distance of 15 gives (15 - 30) / (10 - 30) = 0.75. When
    // both distances are equal, one of the first two tests catches each distance, so the division
    // by zero is not reached.
    const float v = d <= s ? 1.0f : d >= e ? 0.0f : (d - e) / (s - e);
    float faded[3];
    // With a share of 0.75, a component of 200 over a window component of 0.2 becomes 150 + 12.75
    // = 162.75.
    for (int i = 0; i < 3; ++i)
        faded[i] = v * color[i] + (1.0f - v) * 255.0f * rendition->extent->window_color_rgb[i];

    // The faded colour is written to a clone with its own text part, so the caller's rendition
    // keeps its colour. A cached line part made with the unfaded colour is dropped for the same
    // reason as in character_rendition.
    tt_net_rendition *r = modify_text_rendition(clone_net_rendition(rendition));
    if (r->text->cached_line) {
        release_line_rendition(r->text->cached_line);
        r->text->cached_line = nullptr;
    }
    const uint32_t in_force = r->flags ? r->flags->words[0] : 0;
    // The software z-buffer takes the colour packed directly, with the top byte full; otherwise
    // the components return to the 0 to 1 scale and the display's colour lookup picks the value.
    // The clamp is needed because a material component can reach 255.99.
    if (in_force & RENDITION_SOFTWARE_Z_BUFFER) {
        auto byte = [](float value) { return static_cast<uint32_t>(std::clamp(value, 0.0f, 255.0f)); };
        r->text->color = 0xFF000000u | byte(faded[0]) << 16 | byte(faded[1]) << 8 | byte(faded[2]);
    } else {
        const float rgb[3] = {faded[0] / 255.99f, faded[1] / 255.99f, faded[2] / 255.99f};
        r->text->color = find_device_color(r, rgb);
    }
    tt_drawn_text one{};
    one.font = font;
    one.position = *position;
    one.count = count;
    one.characters = characters;
    one.per_character = records;
    // Calls the action directly, since draw_string would lead back here while fog is on.
    r->display->actions->draw_font_text(r, &one);
    free_net_rendition(r);
}

namespace {

// The constructor of the static instance installs default_draw_text as the standard draw_text
// action during program start-up, so no explicit call is needed.
struct text_drawing_registration {
    text_drawing_registration() { set_standard_action(&tt_driver_actions::draw_text, &default_draw_text); }
} const text_drawing_registration_instance;

} // namespace
