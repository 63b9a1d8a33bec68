/*
 * selection_text.cpp - the text hit test and the "text selection" pass
 * (see selection_item_tests.h).
 *
 * The text is drawn with the standard 3D text action through a derived
 * table whose geometry slots measure what arrives instead of drawing it:
 * strings drawn in a device or outline font as their glyph boxes, stroked
 * (defined) fonts character by character as their strokes, whose device
 * polylines, triangles and 3D outlines reach the catchers below. Each
 * finding nearer than the best so far becomes the best, with the
 * character being drawn; the text's hit reports that character.
 *
 * The pass also catches draw_text, the line action, only to note where
 * the line being drawn starts in the text, so that a piece of it drawn in
 * a font can be turned into character indices; the line is then drawn by
 * the table below unchanged.
 */
#include "queries/selection_item_tests.h"

#include <algorithm>
#include <cmath>

#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/conic_drawing.h"
#include "update/cutting_planes.h"
#include "update/drawn_text.h"
#include "draw/text_layout.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_point_lists.h"
#include "queries/selection_tests.h"
#include "update/font_table.h"
#include "text/font_text_drawing.h"
#include "text/text_measuring.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

// Finds the character of a text nearest the selection point by replaying the text's ordinary
// drawing into routines that measure. select_text keeps a record on its stack, hangs it on the
// display and pushes the derived table; the catchers reach the record only through the display, so
// they do nothing useful outside that span. The line action must run before the pieces of its
// line, since it sets the start and counters that turn a piece into an index. Findings pass
// through take_if_nearer, and after the drawing select_text turns the winner into one hit.
const char *const TEXT_SELECTION_PASS = "text selection";

namespace {

constexpr uint8_t TEXT_FULL_TRANSFORMS = 1;

// Null unless default_select is running on this display, so callers test the answer before
// measuring.
tt_selection_context *context_of(const tt_net_rendition *r)
{
    return r && r->display ? r->display->selection_context : nullptr;
}

// Null while no text is being measured. The cast matches what select_text stores in the display's
// field.
tt_text_selection *record_of(const tt_net_rendition *r)
{
    return r && r->display ? static_cast<tt_text_selection *>(r->display->text_selection) : nullptr;
}

/* The index in the text of the first character of a piece of the line
 * being drawn: by its place in the line's characters when the piece
 * points into them; a single character drawn on its own (from a copy) by
 * the count of single characters drawn before it on the line. */
int32_t piece_index(tt_text_selection *record, const tt_drawn_text *piece)
{
    // With line_first 10, a piece pointing three characters into the line gives 13.
    const char16_t *at = piece->characters;
    // The range covers at least one character, so a piece at the start of a line with count 0
    // still matches.
    if (record->line_characters && at >= record->line_characters &&
        at < record->line_characters + std::max(record->line_count, 1))
        return record->line_first + static_cast<int32_t>(at - record->line_characters);
    // The counter advances with each copied character and is held at the line's last one:
    // line_first 10 and line_count 4 give 10, 11, 12, 13, then 13 again.
    if (piece->count == 1)
        return record->line_first + std::min(record->pieces++, std::max(record->line_count - 1, 0));
    return record->line_first;
}

// The comparison is strict, so of two equal findings the earlier one stays. The record starts at
// the proximity limit, which means a finding exactly at the limit is refused.
void take_if_nearer(tt_text_selection *record, float proximity, float depth, int32_t character)
{
    if (proximity < record->best_proximity) {
        record->best_proximity = proximity;
        record->best_depth = depth;
        record->character = character;
    }
}

/* 3D glyph-bitmap corners (object space) as a device quad. */
void glyph_bitmap_3d(tt_net_rendition *r, const tt_dc_point *corners, const tt_glyph_bitmap *)
{
    // The cast relies on a device point being three consecutive floats, as text_selection_3d_quad
    // steps through the corners by three.
    if (corners)
        text_selection_3d_quad(r, reinterpret_cast<const float *>(corners));
}

void glyph_bitmap_dc(tt_net_rendition *r, const tt_dc_point *corners, const tt_glyph_bitmap *)
{
    if (corners)
        text_selection_dc_quad(r, corners);
}

} // namespace

// Entry for tests that measured a piece of the text elsewhere. The finding is credited to
// record->current, so that index must be set before the piece is drawn.
void text_selection_update(tt_display *display, float proximity, float depth)
{
    auto *record = display ? static_cast<tt_text_selection *>(display->text_selection) : nullptr;
    if (!record || !record->text)
        return;
    take_if_nearer(record, proximity, depth, record->current);
}

// Measures one list of device points and credits the finding to the current character. A missing
// record, an empty list or a list out of reach leaves the best unchanged.
void text_dc_point_list_proximity(tt_net_rendition *rendition, int32_t count, const float *points, bool filled)
{
    tt_text_selection *record = record_of(rendition);
    if (!record || !record->text || count <= 0 || !points)
        return;
    tt_proximity_frame frame;
    // The frame points into these arrays, so they must live until the measuring is done.
    tt_plane_set_arrays planes;
    // The points are already in device coordinates, hence no object matrix in the frame.
    if (!fill_selection_frame(rendition, false, &frame, &planes))
        return;
    tt_point_list_hit hit;
    if (!measure_point_list(frame, count, points, true, filled, nullptr, &hit))
        return;
    take_if_nearer(record, hit.proximity, hit.depth, record->current);
}

void text_selection_3d_polyline(tt_net_rendition *rendition, tt_object_header *line)
{
    if (line)
        select_polyline_or_polygon(rendition, line, 0);
}

void text_selection_3d_polygon(tt_net_rendition *rendition, tt_polygon *polygon)
{
    // The flag -1 makes the interior count, so a point inside a filled outline is a hit and not
    // just one near its edge.
    if (polygon)
        select_polyline_or_polygon(rendition, &polygon->line.geometry.header, -1);
}

void text_selection_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (!points || count == 0)
        return;
    const auto *flat = reinterpret_cast<const float *>(points);
    if (count > 0) {
        text_dc_point_list_proximity(rendition, count, flat, false);
        return;
    }
    // Each segment takes six floats. A count of -4 gives segments at offsets 0 and 6; an odd point
    // left over is dropped.
    for (int32_t i = 0; i < -count / 2; ++i)
        text_dc_point_list_proximity(rendition, 2, flat + 6 * i, false);
}

void text_selection_dc_triangles(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (!points)
        return;
    // A strip of 5 gives triangles 0-1-2, 1-2-3 and 2-3-4; a count of -6 gives two separate ones.
    // Strips of 1 or 2 points give no triangle.
    const int32_t triangles = count > 0 ? count - 2 : -count / 3;
    for (int32_t i = 0; i < triangles; ++i) {
        float corners[9];
        for (int k = 0; k < 3; ++k) {
            const tt_dc_point &q = count > 0 ? points[i + k] : points[3 * i + k];
            corners[3 * k] = q.x, corners[3 * k + 1] = q.y, corners[3 * k + 2] = q.z;
        }
        text_dc_point_list_proximity(rendition, 3, corners, true);
    }
}

void text_selection_dc_quad(tt_net_rendition *rendition, const tt_dc_point *corners)
{
    if (!corners)
        return;
    // A strip 0, 1, 3, 2 covers the quad 0-1-2-3.
    const tt_dc_point strip[4] = {corners[0], corners[1], corners[3], corners[2]};
    // Four strip points become the triangles 0-1-3 and 1-3-2, both measured as filled.
    text_selection_dc_triangles(rendition, 4, strip);
}

// Projects four object-space corners with the complete matrix, then measures them as a device
// quad. Points are row vectors, so the translation sits in elements 12 to 14.
void text_selection_3d_quad(tt_net_rendition *rendition, const float *corners)
{
    if (!rendition || !rendition->transform || !corners)
        return;
    const tt_transform_rendition *t = rendition->transform;
    tt_dc_point device[4];
    for (int i = 0; i < 4; ++i) {
        const float *p = corners + 3 * i;
        // Without a projection or a matrix the corners are taken as device coordinates already.
        if (t->projection_mode == PROJECTION_MODE_IDENTITY || !t->complete) {
            device[i] = {p[0], p[1], p[2]};
            continue;
        }
        const float *m = t->complete->elements;
        float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
        if (t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH) {
            const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
            // One corner at or before the near limit drops the whole quad, since dividing by such
            // a w would give a meaningless place. The negated test also refuses a NaN.
            if (!(w > t->near_limit))
                return;
            x /= w, y /= w, z /= w;
        }
        device[i] = {x, y, z};
    }
    text_selection_dc_quad(rendition, device);
}

void text_selection_draw_text(tt_net_rendition *rendition, const tt_drawn_text *line)
{
    tt_text_selection *record = record_of(rendition);
    if (!record || !line)
        return;
    // The line's state is set before the line is drawn, because the pieces drawn from it look up
    // their index here. Resetting pieces restarts the count of copied characters for each line.
    record->line_characters = line->characters;
    record->line_count = line->count;
    record->line_first = 0;
    record->pieces = 0;
    // The line's start is its distance from the text's first code: a start 12 characters in gives
    // 12. Without a usable line table it stays 0.
    if (line->text && line->text->line_starts && line->text->codes && line->line_index >= 0 &&
        line->line_index < line->text->line_count)
        record->line_first = static_cast<int32_t>(line->text->line_starts[line->line_index] - line->text->codes);
    // The call goes to the table saved before the push; the derived table's own draw_text is this
    // function and would call itself.
    if (record->below && record->below->draw_text)
        record->below->draw_text(rendition, line);
}

void text_selection_font_string(tt_net_rendition *rendition, const tt_drawn_text *piece)
{
    tt_text_selection *record = record_of(rendition);
    tt_selection_context *c = context_of(rendition);
    if (!record || !c || !record->text || !piece || piece->count <= 0 || !piece->characters || !piece->font)
        return;
    // Taken once per piece and before the box test, because it may advance the counter: a copied
    // character outside the box must still be counted, or those after it would get wrong indices.
    const int32_t first = piece_index(record, piece);
    tt_display_font *font = piece->font;
    const float x = piece->position.x, y = piece->position.y;
    if (x > c->box[1] || y > c->box[3])
        return;
    const tt_text_encoding encoding = font->encoding;

    // Stroked fonts: each character's strokes are measured by the catchers.
    if (font->family && font->family->renderer_kind == FONT_RENDERER_DEFINED) {
        // The factor turns degrees into radians. Characters advance along the rotated baseline, so
        // at 90 degrees they move in y only.
        const float angle = rendition->text ? rendition->text->rotation * 0.017453292f : 0.0f;
        const float ca = std::cos(angle), sa = std::sin(angle);
        float advanced = 0.0f;
        for (int32_t i = 0; i < piece->count; ++i) {
            record->first_character = piece->characters + i;
            // Set before the drawing call, since the strokes it produces are credited to this
            // index.
            record->current = first + i;
            const tt_dc_point at{x + advanced * ca, y + advanced * sa, piece->position.z};
            default_draw_text_by_font(rendition, font, &at, 1, piece->characters + i, nullptr);
            float width = 0.0f;
            measure_text_width(rendition, 1, piece->characters + i, encoding, &width);
            // Widths of 8 and 6 put the third character 14 pixels along the baseline.
            advanced += width;
        }
        return;
    }

    // Other fonts: the glyph box of the piece.
    float width = 0.0f;
    measure_text_width(rendition, piece->count, piece->characters, encoding, &width);
    // Edges are cut to whole pixels: x 100.7 with width 23.9 gives left 100 and right 123.
    int32_t left = static_cast<int32_t>(x), bottom = static_cast<int32_t>(y);
    int32_t right = left + static_cast<int32_t>(width);
    const int32_t top = bottom + static_cast<int32_t>(font->current_size);
    const float spacing = rendition->text ? rendition->text->spacing : 1.0f;
    // A lone character in spaced text also claims its gap, on the side given by the sign of
    // extra_space. Width 10 at spacing 1.5 adds 15 pixels. A spacing above 1 implies that the text
    // part exists.
    if (piece->count == 1 && spacing > 1.0f) {
        const auto extra = static_cast<int32_t>(static_cast<float>(right - left) * spacing);
        if (rendition->text->extra_space > 0.0f)
            right += extra;
        else
            left -= extra;
    }
    if (static_cast<float>(right) < c->box[0] || static_cast<float>(top) < c->box[2])
        return;
    // The gap to the box, 0 inside it: with edges 100 and 123, a point at 90 gives 10, at 130
    // gives 7 and at 110 gives 0.
    float dx = static_cast<float>(left) - c->pixel_x;
    if (dx <= 0.0f)
        dx = std::max(0.0f, c->pixel_x - static_cast<float>(right));
    float dy = static_cast<float>(bottom) - c->pixel_y;
    if (dy <= 0.0f)
        dy = std::max(0.0f, c->pixel_y - static_cast<float>(top));
    float proximity = 0.0f;
    if (dx != 0.0f || dy != 0.0f) {
        if (dx > c->half_width_x || dy > c->half_width_y)
            return;
        // Pixels become centimetres before squaring: 20 pixels at 40 per centimetre add 0.25.
        const float px = dx / c->pixel_scale_x, py = dy / c->pixel_scale_y;
        proximity = py * py + px * px;
        if (!(proximity < c->proximity_limit))
            return;
    }

    // The depth.
    const tt_transform_rendition *t = rendition->transform;
    float depth = piece->position.z;
    // Under these projections the depth is that of the text's own position, so all its pieces rank
    // at one depth; otherwise the piece's z serves.
    if ((t->projection_mode & 3) != 0 && t->complete) {
        const float *p = reinterpret_cast<const tt_text *>(record->text)->position;
        const float *m = t->complete->elements;
        depth = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
        if (t->projection_mode > PROJECTION_MODE_AFFINE) {
            const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
            if (w != 0.0f)
                depth /= w;
        }
    }
    if (depth < c->depth_low || depth > c->depth_high)
        return;

    // A string cursor of the text.
    if (tt_object_header *cursor = rendition->display->drawn_string_cursor) {
        // While a cursor is being drawn the piece belongs to it: it is reported at once if cursors
        // are selectable, and never competes as a character of the text.
        record->string_cursor = cursor;
        if (record->selectable & SELECTION_HIT_STRING_CURSORS)
            record_selection_hit(rendition, cursor, 0, 0, 0, depth, proximity, SELECTION_HIT_STRING_CURSORS,
                                 nullptr);
        return;
    }

    // The character.
    int32_t which = 0;
    if (c->pixel_x > static_cast<float>(right)) {
        which = piece->count - 1;
    } else if (c->pixel_x >= static_cast<float>(left)) {
        float edge = static_cast<float>(left);
        for (int32_t i = 0; i < piece->count; ++i) {
            float w = 0.0f;
            measure_text_width(rendition, 1, piece->characters + i, encoding, &w);
            edge += w;
            which = i;
            if (edge > c->pixel_x)
                break;
        }
    }
    take_if_nearer(record, proximity, depth, first + which);
}

void select_text(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item || item->type != TYPE_TEXT)
        return;
    auto *text = reinterpret_cast<tt_text *>(item);
    if (text->character_count <= 0 || !text->codes)
        return;
    const tt_text_rendition *part = rendition->text;
    const bool geometric = part && part->transforms_mode == TEXT_FULL_TRANSFORMS &&
                           (part->size_units == 1 || part->size_units == 8);
    // In volume mode other text is tested by its position alone, without drawing its glyphs.
    if ((c->flags & SELECTION_VOLUME) && !geometric) {
        select_point_position(rendition, item, SELECTION_HIT_TEXT, text->position);
        return;
    }
    tt_display *display = rendition->display;
    const tt_options_rendition *o = rendition->options;
    tt_text_selection record{};
    record.text = item;
    record.first_character = text->codes;
    record.best_proximity = c->proximity_limit;
    record.best_depth = 0.0f;
    // Stays -1 when nothing comes near enough, and then no hit is recorded.
    record.character = -1;
    // The same mask as the dispatcher's; here it decides whether string cursors are reported.
    record.selectable = o ? (o->visibility | o->selectability[2]) & o->selectability[0] : 0u;
    // Must be read before the push, which puts the derived table in its place.
    record.below = display->actions;
    void *saved = display->text_selection;
    display->text_selection = &record;
    tt_driver_actions *table = push_derived_actions(display, TEXT_SELECTION_PASS);
    // If the table could not be pushed nothing is drawn or popped, and the text is simply not hit.
    if (table) {
        table->draw_3d_ellipse = default_draw_3d_conic;
        table->draw_3d_elliptical_arc = default_draw_3d_conic;
        table->draw_3d_polyline = text_selection_3d_polyline;
        table->draw_3d_polygon = text_selection_3d_polygon;
        table->draw_3d_glyph_bitmap = glyph_bitmap_3d;
        table->draw_dc_polytriangle = text_selection_dc_triangles;
        table->draw_dc_polyline = text_selection_dc_polyline;
        table->draw_dc_glyph_bitmap = glyph_bitmap_dc;
        table->draw_text = text_selection_draw_text;
        table->draw_font_text = text_selection_font_string;
        default_draw_3d_text(rendition, item);
        pop_derived_actions(display);
    }
    // The record lives on this stack frame, so the display must let go of it before the function
    // returns. Restoring the earlier pointer keeps an enclosing measurement intact.
    display->text_selection = saved;
    if (record.character < 0)
        return;
    record_selection_hit(rendition, item, 0, record.character, 0, record.best_depth, record.best_proximity,
                         SELECTION_HIT_TEXT, nullptr);
}
