/*
 * line_pattern_spans.cpp - the preparation of the standard polyline:
 * weights, working renditions and the pattern pieces of one element (see
 * line_pattern_spans.h).
 *
 * Relies on the line style records (attributes/line_styles), glyph
 * definitions, sizes in pixels (update/device_units) and the net rendition.
 * Styles have a handful of elements with tens of dash codes; the pieces
 * live in a small vector that is rebuilt for every element of every call.
 */
#include "draw/line_pattern_spans.h"

#include <algorithm>
#include <cmath>

#include "attributes/attribute_words.h"
#include "attributes/glyph_definitions.h"
#include "attributes/line_styles.h"
#include "attributes/size_units.h"
#include "update/device_units.h"
#include "draw/styled_polyline.h"
#include "draw/selection_record.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* Element flags that make a 1-pixel element more than a plain line:
 * offset and the start, middle and end glyphs. */
constexpr uint32_t ELEMENT_DECORATIONS =
    LINE_STYLE_OFFSET | LINE_STYLE_MIDDLE_GLYPH | LINE_STYLE_START_GLYPH | LINE_STYLE_END_GLYPH;
// Styles with one of these flags need the marker's half size, because glyph_piece measures glyphs
// by it.
constexpr uint32_t STYLE_GLYPH_ENDS = LINE_STYLE_MIDDLE_GLYPH | LINE_STYLE_START_GLYPH | LINE_STYLE_END_GLYPH;

// `reference` is the base size handed on to size_to_device_units. Callers pass the marker's half
// height, the line weight or 1, depending on what is being measured.
float to_pixels(const tt_net_rendition *r, int32_t unit, double value, float reference)
{
    return size_to_device_units(r, line_unit_kind(unit), value, reference, 0, nullptr);
}

/* The line part's solid part: a copy of the line part drawn with the
 * solid style, weight 1, no flags and no modifiers; made once and kept on
 * the line part. */
tt_line_rendition *solid_part(tt_net_rendition *r)
{
    // The result is owned by the line part and carries no extra reference, so a caller that keeps
    // it must count it itself, as working_clone does.
    tt_line_rendition *line = r->line;
    if (line->cached_lines[0])
        return line->cached_lines[0];
    tt_line_rendition *solid = clone_line_rendition(r, line);
    tt_line_style *style = nullptr;
    // Without a ready solid style the one named "-" is looked up. If neither exists, the part is
    // left with a null style.
    if (tt_line_style_rendition *styles = r->line_styles)
        style = styles->solid ? styles->solid : find_line_style_by_name("-", styles->styles, styles->entry_count);
    // The new style is retained before the clone's own is freed. The two may be the same object,
    // and freeing first could drop its last reference.
    if (style)
        retain_line_style(style);
    free_line_style(solid->style);
    solid->style = style;
    solid->pixel_weight = 1;
    solid->weight = 1.0f;
    solid->weight_units = SIZE_UNIT_PIXELS;
    solid->draw_flags = 0;
    solid->pattern = 0;
    line->cached_lines[0] = solid;
    return solid;
}

/* The contrast part: the solid part in the contrast colour, made once. */
tt_line_rendition *contrast_part(tt_net_rendition *r)
{
    tt_line_rendition *line = r->line;
    if (line->cached_lines[1])
        return line->cached_lines[1];
    // Cloning the solid part brings weight 1, the solid style and the cleared flags along. The
    // contrast colour is read from the original line part.
    tt_line_rendition *contrast = clone_line_rendition(r, solid_part(r));
    contrast->color = line->contrast_color;
    line->cached_lines[1] = contrast;
    return contrast;
}

/* The fill part of a solid or contrast part: the rendition's face part
 * filled in the part's line colour, made once and kept on the part. */
tt_face_rendition *fill_part(tt_net_rendition *r, tt_line_rendition *part)
{
    if (part->cached_face)
        return part->cached_face;
    tt_face_rendition *fill = clone_face_rendition(r, r->face);
    fill->front_color = part->color;
    fill->back_color = part->color;
    fill->second_front_color = part->color;
    fill->second_back_color = part->color;
    fill->contrast_color = part->contrast_color;
    fill->pattern = 0;
    fill->drawing_mode = FACE_DRAW_FACES;
    part->cached_face = fill;
    return fill;
}

/* A clone of `r` whose line part is `line` and, when `filled`, whose face
 * part is the line's fill part with the face displacement 0. */
tt_net_rendition *working_clone(tt_net_rendition *r, tt_line_rendition *line, bool filled)
{
    tt_net_rendition *c = clone_net_rendition(r);
    // The clone takes its own reference to the part, because the part also stays cached on the
    // line part and the two are released independently.
    ++line->reference_count;
    release_line_rendition(c->line);
    c->line = line;
    if (filled) {
        tt_face_rendition *fill = fill_part(r, line);
        ++fill->reference_count;
        release_face_rendition(c->face);
        c->face = fill;
        // The transform part goes through modify_transform_rendition before the write, and its
        // answer replaces `c`, so later uses must take the returned pointer.
        c = modify_transform_rendition(c);
        c->transform->face_displacement = 0.0f;
    }
    return c;
}

bool plain_solid(uint32_t flags) { return (flags & LINE_STYLE_SOLID) && !(flags & ELEMENT_DECORATIONS); }

/* A glyph piece (or start, middle, end glyph) from a record. */
tt_pattern_piece glyph_piece(const tt_styled_call &call, const tt_line_style_record &record)
{
    const tt_net_rendition *r = call.main;
    tt_pattern_piece p;
    p.kind = PIECE_GLYPH;
    if (const tt_glyph_rendition *glyphs = r->glyphs; glyphs && record.name)
        p.glyph = find_glyph_definition(glyphs->glyphs, glyphs->hashes, glyphs->entry_count, record.name, nullptr,
                                        record.name_hash);
    // A name that is missing or has no definition falls back to the marker's glyph.
    if (!p.glyph)
        p.glyph = r->marker->glyph;
    p.rotation = record.rotation;
    p.flags = record.flags;
    const float marker_half = r->marker->half_height;
    // The record gives a full size while the piece keeps half of it, so a glyph 10 pixels high
    // gets length 5. A value of 0 takes the marker's half height as it is, which
    // prepare_styled_call must have worked out first.
    if (record.value == 0.0f)  // no size given
        p.length = marker_half;
    else
        p.length = to_pixels(r, record.unit, record.value, marker_half) * 0.5f;
    return p;
}

/* The next piece around the circle and the one before. */
size_t next_of(const std::vector<tt_pattern_piece> &pieces, size_t i) { return (i + 1) % pieces.size(); }
size_t previous_of(const std::vector<tt_pattern_piece> &pieces, size_t i)
{
    // Adding the size before subtracting 1 keeps the unsigned index from wrapping below zero: for
    // i = 0 of 4 pieces the answer is 3.
    return (i + pieces.size() - 1) % pieces.size();
}

// Such pieces stop the walk of an inset glyph, so it never eats another glyph or the blanks made
// around one.
bool spacer_or_glyph(const tt_pattern_piece &p) { return p.kind == PIECE_GLYPH || (p.flags & PIECE_GLYPH_SPACE); }

// The flag sets this blank apart from the blanks of the style, so that fit_pattern can leave it
// unstretched while dashes are stretched around it.
tt_pattern_piece glyph_space(float length)
{
    tt_pattern_piece b;
    b.kind = PIECE_BLANK;
    b.length = length;
    b.flags = PIECE_GLYPH_SPACE;
    return b;
}

/* An inset glyph eats into its neighbours: walking away from it over
 * plain pieces, those not longer than its half size go, and the first
 * longer one is shortened by the half size. Answers the glyph's index
 * afterwards. */
size_t inset_glyph(std::vector<tt_pattern_piece> &pieces, size_t g)
{
    const float half = pieces[g].length;
    for (int direction = 0; direction < 2; ++direction) {
        // A lone glyph is its own neighbour on the circle, so the walk ends once nothing else is
        // left.
        while (pieces.size() > 1) {
            const size_t j = direction == 0 ? next_of(pieces, g) : previous_of(pieces, g);
            tt_pattern_piece &p = pieces[j];
            if (j == g || spacer_or_glyph(p))
                break;
            // With a half size of 3, a neighbour of 2 is erased and the 5 behind it becomes 2. A
            // piece of PIECE_NO_LENGTH survives this: just below 2^31 floats lie 128 apart, so
            // taking off less than 64 rounds back to the same value and plan_element still
            // recognises it.
            if (p.length > half) {
                p.length -= half;
                break;
            }
            // Erasing a piece in front of the glyph moves the glyph down by one. This also happens
            // in the forward direction: for a glyph at 3 of 4 pieces the next one is 0, and after
            // the erase the glyph is at 2.
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
            if (j < g)
                --g;
        }
    }
    return g;
}

/* Spacing around glyph pieces: inset glyphs shorten their neighbours,
 * inset and inline glyphs get a blank of their half size on each side,
 * and two glyphs in a row get a blank of both half sizes between them. */
void space_glyphs(std::vector<tt_pattern_piece> &pieces)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].kind != PIECE_GLYPH)
            continue;
        // The flags are copied because the erasing and inserting below move the pieces about in
        // the vector.
        const uint32_t flags = pieces[i].flags;
        if (flags & LINE_RECORD_INSET)
            i = inset_glyph(pieces, i);
        const float half = pieces[i].length;
        if (flags & (LINE_RECORD_INSET | LINE_RECORD_INLINE)) {
            // The blank behind goes in first, while `i` still names the glyph. The one in front
            // then pushes the glyph to i + 1.
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, glyph_space(half));
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i), glyph_space(half));
            ++i;  // the glyph again; the blank after it follows
        }
        // The circle wraps, so a last glyph is checked against the first piece, and a lone glyph
        // against itself. With half size 4 the lone glyph gets a blank of 8, which sets its
        // repeats edge to edge and gives the pattern a length to advance by.
        const size_t next = next_of(pieces, i);
        if (pieces[next].kind == PIECE_GLYPH) {
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                          glyph_space(half + pieces[next].length));
            ++i;
        }
    }
}

/* The pieces of an element's dash codes. */
void build_pieces(const tt_styled_call &call, const tt_line_style_element *e, tt_element_plan &plan)
{
    const tt_net_rendition *r = call.main;
    const bool wide = plan.weight > 1;
    const int32_t dash = wide ? PIECE_WIDE_DASH : PIECE_THIN_DASH;
    const int32_t contrast = wide ? PIECE_WIDE_CONTRAST : PIECE_THIN_CONTRAST;
    // Plain numbers alternate between dash and blank, starting with a dash. Glyphs leave the
    // alternation alone: 4, glyph, 4 gives a dash, the glyph and a blank.
    bool dash_next = true;
    int32_t record = 0;
    const int32_t codes = e ? e->sequence_count : 0;
    for (int32_t k = 0; k < codes; ++k) {
        const int32_t code = e->sequence[k];
        tt_pattern_piece p;
        if (code >= 0) {
            p.length = static_cast<float>(code);
            // A length that was not given must stay exactly PIECE_NO_LENGTH, since later code
            // tests it by equality. The largest int32_t code becomes this value, because it rounds
            // to 2^31 as a float.
            if (p.length != PIECE_NO_LENGTH)
                p.length *= plan.length_scale;
            p.kind = dash_next ? dash : PIECE_BLANK;
            dash_next = !dash_next;
            plan.pieces.push_back(std::move(p));
            continue;
        }
        if (record >= e->record_count || !e->records)
            continue;  // a code without its record: nothing to draw for it
        // Negative codes use up the records in order, one each, even a code that the switch below
        // does not know. Skipping a record here would pair the later codes with the wrong ones.
        const tt_line_style_record &item = e->records[record++];
        if (code == LINE_ENTRY_GLYPH) {
            tt_pattern_piece g = glyph_piece(call, item);
            plan.pieces.push_back(std::move(g));
            continue;
        }
        if (item.value == PIECE_NO_LENGTH) {
            p.length = PIECE_NO_LENGTH;
        } else if (item.unit == LINE_UNIT_PERCENT) {
            // The length stays 0 until fit_pattern knows the length of the line.
            p.flags |= PIECE_PERCENT;
            p.percentage = item.value;
        } else {
            p.length = to_pixels(r, item.unit, item.value, 1.0f);
            // The pattern scale applies to lengths in pixels. Those in other units are used as
            // converted.
            if (line_unit_kind(item.unit) == LINE_UNIT_PIXELS)
                p.length *= plan.length_scale;
        }
        // An explicit kind also sets what the next plain number means: a blank after a dash or
        // contrast dash, a dash after a blank.
        switch (code) {
        case LINE_ENTRY_DASH:
            p.kind = dash;
            dash_next = false;
            break;
        case LINE_ENTRY_BLANK:
            p.kind = PIECE_BLANK;
            dash_next = true;
            break;
        case LINE_ENTRY_CONTRAST:
            p.kind = contrast;
            dash_next = false;
            break;
        default:
            continue;
        }
        plan.pieces.push_back(std::move(p));
    }
    // A null element or one without usable codes becomes a single flexible dash, which fit_pattern
    // stretches over the whole line.
    if (plan.pieces.empty()) {
        tt_pattern_piece p;
        p.kind = dash;
        p.length = PIECE_NO_LENGTH;
        plan.pieces.push_back(std::move(p));
    }
    // Spacing has to wait for the complete circle, because the first and last pieces are
    // neighbours too.
    space_glyphs(plan.pieces);
}

} // namespace

// Codes outside the range from LINE_UNIT_OBJECT to LINE_UNIT_PERCENT count as pixels.
int32_t line_unit_kind(int32_t unit)
{
    return unit >= LINE_UNIT_OBJECT && unit <= LINE_UNIT_PERCENT ? unit : LINE_UNIT_PIXELS;
}

// Adjustments are made on a temporary clone, from which the main and contrast renditions are then
// cloned. The caller's rendition thus keeps its own marker size and clipping flag, and both
// working clones inherit the adjusted ones.
bool prepare_styled_call(tt_styled_call &call, tt_net_rendition *rendition)
{
    if (!rendition || !rendition->display || !rendition->display->actions || !rendition->line)
        return false;
    tt_display *display = rendition->display;
    const tt_line_rendition *line = rendition->line;
    call.rendition = rendition;
    call.style = line->style;
    call.modifier = line->pattern;
    call.line_flags = line->draw_flags;
    call.join_cutoff = line->join_cutoff;
    call.pixel_aspect = display->geometry.pixel_aspect_ratio > 0.0f ? display->geometry.pixel_aspect_ratio : 1.0f;
    call.antialiased_lines = rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES);
    call.driver_antialiases = display->device.anti_alias != 0;
    if (rendition->transform && (rendition->transform->flags & TRANSFORM_SELECTION_RECORDING))
        call.recording = display_selection_hit_record(display);

    // A negative pixel weight means it has not been worked out yet. It is then converted here and
    // rounded to the nearest pixel, so 2.6 gives 3, and the result is at least 1.
    int32_t weight = line->pixel_weight;
    if (weight < 0)
        weight = static_cast<int32_t>(to_pixels(rendition, line->weight_units, line->weight, 1.0f) + 0.5f);
    call.base_weight = std::max(weight, 1);

    const uint32_t style_flags = call.style ? call.style->flags : LINE_STYLE_SOLID;
    tt_net_rendition *r = clone_net_rendition(rendition);
    // A negative half height likewise marks a size not yet converted. It must be settled before
    // the working clones are made, because glyph_piece reads it from the main one.
    if ((style_flags & STYLE_GLYPH_ENDS) && r->marker->half_height < 0.0f) {
        r = modify_marker_rendition(r);
        const float size = to_pixels(r, r->marker->size_units, r->marker->size, 1.0f);
        r->marker->half_height = size * 0.5f;
        r->marker->half_width = size * 0.5f * call.pixel_aspect;
    }
    // Wide and styled lines reach outside the window although their points
    // lie inside it.
    if ((r->transform->flags & TRANSFORM_NO_CLIPPING_NEEDED) &&
        (call.base_weight > 1 || !(style_flags & LINE_STYLE_SOLID) || (style_flags & ELEMENT_DECORATIONS))) {
        r = modify_transform_rendition(r);
        r->transform->flags &= ~TRANSFORM_NO_CLIPPING_NEEDED;
    }
    // Fill parts are needed for wide lines, and also at base weight 1 when an element of the style
    // brings a weight of its own.
    const bool filled = call.base_weight > 1 || (style_flags & LINE_STYLE_WEIGHT);
    call.main = working_clone(r, solid_part(r), filled);
    if (style_flags & LINE_STYLE_CONTRAST)
        call.contrast = working_clone(r, contrast_part(r), filled);
    // The working clones hold their own references to their parts, so the temporary one can go.
    free_net_rendition(r);
    return true;
}

// Must follow each successful prepare_styled_call. The pointers are cleared so that none to a
// released rendition stays in the call.
void release_styled_call(tt_styled_call &call)
{
    free_net_rendition(call.main);
    free_net_rendition(call.contrast);
    free_net_rendition(call.wide_main);
    free_net_rendition(call.wide_contrast);
    call.main = call.contrast = call.wide_main = call.wide_contrast = nullptr;
}

// Expects at least one point and a freshly constructed plan: pieces are appended and the totals
// added to, so a reused plan would mix two elements. After false the plan may be only partly
// filled.
bool plan_element(const tt_styled_call &call, const tt_line_style_element *e, int32_t count,
                  const tt_dc_point *points, tt_element_plan &plan)
{
    const tt_net_rendition *r = call.main;
    const tt_display *display = r->display;
    plan.element = e;
    plan.flags = e ? e->flags : LINE_STYLE_SOLID;
    const tt_dc_point &first = points[0], &last = points[count - 1];
    // The comparison is exact and includes the depth. A single point counts as closed.
    plan.closed = first.x == last.x && first.y == last.y && first.z == last.z;

    int32_t w = call.base_weight;
    // An element's weight multiplies the base weight unless it is fixed: weight 2 on base 3 gives
    // 6, or 2 when fixed.
    if (e && (plan.flags & LINE_STYLE_WEIGHT)) {
        w = std::max(static_cast<int32_t>(to_pixels(r, e->weight_unit, e->weight, 1.0f) + 0.5f), 1);
        if (!(plan.flags & LINE_STYLE_FIXED_WEIGHT))
            w *= call.base_weight;
    }
    // The device scale spares 1-pixel lines and weights declared absolute or in pixels. Otherwise
    // a weight of 6 at scale 1.5 becomes 9.
    if (w > 1 && !(call.line_flags & LINE_DRAW_WEIGHT_IN_PIXELS) && !display->options.absolute_line_weight &&
        !(plan.flags & LINE_STYLE_ABSOLUTE_WEIGHT))
        w = std::max(static_cast<int32_t>(static_cast<float>(w) * display->device.line_weight_scale), 1);
    plan.weight = w;

    if ((call.line_flags & LINE_DRAW_NO_MIDDLE) && (plan.flags & LINE_STYLE_JOIN))
        return false;
    const bool solid = plain_solid(plan.flags);
    if (w == 1 && solid && !call.antialiased_lines)
        return false;

    plan.half_width = static_cast<float>(w) * 0.5f;
    plan.driver_wide = w > 1 && !solid && static_cast<float>(w) <= display->widest_native_line;
    if (e && (plan.flags & LINE_STYLE_OFFSET)) {
        plan.has_offset = true;
        // The sign turns because the plan counts along the right normal, so a positive style
        // offset goes to the left. Unless fixed, it is counted in line weights: an offset of 2 at
        // weight 3 gives -6.
        plan.offset = -to_pixels(r, e->offset_unit, e->offset, static_cast<float>(w));
        if (!(plan.flags & LINE_STYLE_FIXED_OFFSET))
            plan.offset *= static_cast<float>(w);
    }
    plan.length_scale = (plan.flags & LINE_STYLE_ABSOLUTE_LENGTH) ? 1.0f : display->device.line_pattern_scale;
    if (plan.length_scale <= 0.0f)
        plan.length_scale = 1.0f;
    const int32_t *window = r->transform->pixel_rectangle;
    // With weight 3, a window from 0 to 100 is widened to -6 to 106, leaving room for line bodies
    // whose centre line runs outside it.
    const auto margin = static_cast<float>(2 * w);
    plan.margins[0] = static_cast<float>(window[0]) - margin;
    plan.margins[1] = static_cast<float>(window[1]) + margin;
    plan.margins[2] = static_cast<float>(window[2]) - margin;
    plan.margins[3] = static_cast<float>(window[3]) + margin;

    // The weight and length scale must be set by now: build_pieces picks thin or wide kinds by the
    // one and scales lengths by the other.
    build_pieces(call, e, plan);

    if (e) {
        if ((plan.flags & LINE_STYLE_START_GLYPH) && e->start_glyph && !(call.line_flags & LINE_DRAW_NO_START)) {
            plan.start = glyph_piece(call, *e->start_glyph);
            plan.has_start = true;
        }
        // A middle glyph needs a point between the two ends, hence more than two points.
        if ((plan.flags & LINE_STYLE_MIDDLE_GLYPH) && e->middle_glyph && count > 2 &&
            !(call.line_flags & LINE_DRAW_NO_MIDDLE)) {
            plan.middle = glyph_piece(call, *e->middle_glyph);
            plan.has_middle = true;
        }
        if ((plan.flags & LINE_STYLE_END_GLYPH) && e->end_glyph && !(call.line_flags & LINE_DRAW_NO_END)) {
            plan.end = glyph_piece(call, *e->end_glyph);
            plan.has_end = true;
        }
    }

    // Glyphs are left out of the totals: their length is a half size, and the room they take is
    // held by the blanks beside them.
    float period = 0.0f;
    for (tt_pattern_piece &p : plan.pieces) {
        // Saved before any fitting, so that restore_piece_lengths can return to the unfitted
        // pattern.
        p.saved_length = p.length;
        if (p.kind == PIECE_GLYPH)
            continue;
        if (p.length == PIECE_NO_LENGTH) {
            p.flags |= PIECE_FLEXIBLE;
            ++plan.flexible_count;
        } else if (p.flags & PIECE_PERCENT) {
            plan.percent_sum += p.percentage;
        } else {
            plan.fixed_sum += p.length;
        }
        period += p.length;
    }
    // A pattern without any length never moves along the line.
    return period > 0.0f || plan.flexible_count > 0 || plan.percent_sum > 0.0f;
}

// Needed before the plan is fitted to another length: fit_pattern scales the current lengths, so
// an already stretched pattern would be stretched again.
void restore_piece_lengths(tt_element_plan &plan)
{
    for (tt_pattern_piece &p : plan.pieces)
        p.length = p.saved_length;
}

void fit_pattern(tt_element_plan &plan, float total)
{
    // Centring wins when an element carries both fit flags.
    const bool center = plan.flags & LINE_STYLE_FIT_CENTER;
    const bool stretch = !center && (plan.flags & LINE_STYLE_FIT_STRETCH);
    if (plan.flexible_count == 0 && plan.percent_sum == 0.0f && !center && !stretch &&
        std::none_of(plan.pieces.begin(), plan.pieces.end(),
                     [](const tt_pattern_piece &p) { return p.flags & PIECE_PERCENT; }))
        return;
    // Flexible pieces share the remainder equally: for a total of 100 with 20 fixed, 30 percent
    // and two flexible pieces, each gets (100 - 20 - 30) / 2 = 25. The result is negative when the
    // others already exceed the line, which the minimum of 1 below catches.
    const float flexible =
        plan.flexible_count > 0
            ? (total - plan.fixed_sum - plan.percent_sum * 0.01f * total) / static_cast<float>(plan.flexible_count)
            : 0.0f;
    for (tt_pattern_piece &p : plan.pieces) {
        if (p.kind == PIECE_GLYPH)
            continue;
        if (p.flags & PIECE_FLEXIBLE)
            p.length = flexible;
        else if (p.flags & PIECE_PERCENT)
            p.length = p.percentage * 0.01f * total;
        p.length = std::max(p.length, 1.0f);
    }
    if (!center && !stretch)
        return;
    // The period is summed anew, since the lengths have just changed and may have been raised to
    // 1.
    float period = 0.0f, spaces = 0.0f;
    for (const tt_pattern_piece &p : plan.pieces) {
        if (p.kind == PIECE_GLYPH)
            continue;
        period += p.length;
        if (p.flags & PIECE_GLYPH_SPACE)
            spaces += p.length;
    }
    if (period <= 0.0f)
        return;
    const float first = plan.pieces.front().length;
    if (center) {
        if (period - first < total) {
            // `a` puts the middle of the line in the centre of what follows the first piece, `b`
            // in the centre of the first piece itself. The smaller shift that is not negative
            // wins, cutting least off the first piece. For a dash of 10, a blank of 4 and a total
            // of 50, a = 10 - 9 = 1 and b = 14 - 6 = 8, so the phase is -1 and 9 pixels of dash
            // show at both ends.
            const float a = first - std::fmod((total - period + first) / 2.0f, period);
            const float b = period - std::fmod((total - first) / 2.0f, period);
            plan.start_phase = -(a < 0.0f ? b : b < 0.0f ? a : std::min(a, b));
        }
        return;
    }
    // The pattern is scaled so that a whole number of periods fills the line, at least one even on
    // a short line.
    const int32_t n = std::max(static_cast<int32_t>(total / period + 0.5f), 1);
    const float f = total / (static_cast<float>(n) * period);
    // Glyph blanks keep their size, so the other pieces take up their share of the stretch. With
    // period 30, of which 10 are glyph blanks, and total 100: n = 3, f = 1.11 and factor = (33.3 -
    // 10) / 20 = 1.17, so three periods of 23.3 + 10 fill the line. If the period is all glyph
    // blanks, they are scaled themselves, which also avoids dividing by zero.
    const float factor = spaces == period ? f : (f * period - spaces) / (period - spaces);
    for (tt_pattern_piece &p : plan.pieces) {
        if (p.kind == PIECE_GLYPH || (spaces != period && (p.flags & PIECE_GLYPH_SPACE)))
            continue;
        p.length = std::max(p.length * factor, 1.0f);
    }
    // Starting halfway into the first piece lets the line begin and end with half of it: a first
    // dash stretched to 12 gives a phase of -6.
    plan.start_phase = -plan.pieces.front().length / 2.0f;
}
