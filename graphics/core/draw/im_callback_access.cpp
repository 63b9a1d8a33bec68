/*
 * im_callback_access.cpp - draw-time access for routines bound to callback
 * points: the parts of a rendition that callbacks of the layers above
 * change or read (the window's pixel rectangle, the hidden-surface code,
 * the line weight and pattern, colours, the text part, the matrices, the
 * display's resolution, colour mode and flags), the text item a "draw
 * text" routine is handed, and the driver actions such routines draw with
 * (device polylines, polygons with edges and elliptical arcs, 3D
 * polylines, text), behind C entry points so that the rendition stays
 * opaque above the core.
 *
 * The text item comes from the layout as a constant record: routines read
 * it into the public tc_drawn_text, change that, and hand it back to
 * im_draw_text, which draws a private copy of the record with the changed
 * fields.
 *
 * Writes go through the intermediate-mode interface's writable parts
 * (IM_TRANSFORM_PART, IM_LINE_PART), so the caller must own the rendition
 * (a clone), as for every writable-part code.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/line_styles.h"
#include "attributes/size_units.h"
#include "attributes/text_font.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/dc_polygons.h"
#include "update/device_units.h"
#include "update/drawn_text.h"
#include "update/font_table.h"
#include "update/device_colors.h"
#include "attributes/driver_options.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "draw/im_interface.h"
#include "update/net_rendition.h"

namespace {

// Readers here test the rendition and the part they need and answer zero when either is absent;
// writers ask the interface dispatch for a part this rendition alone holds and change that. Text
// makes a round trip: im_show_drawn_text lays the layout record open as tc_drawn_text, the routine
// edits it, and im_draw_text or im_drawn_character_width merges it back through changed_copy.
// Drawing goes through the action table found on the display at the time of the call, so an empty
// slot turns the request into a no-op. Pointers handed out are borrowed from the rendition, the
// layout or the item and must not be freed.
template <typename Part>
Part *writable_part(tt_net_rendition *r, int32_t code)
{
    // The dispatch answers with an address carried in an integer, and nothing checks the cast:
    // Part has to be the type that belongs to the code, for example tt_line_rendition for both
    // IM_LINE_PART and IM_EDGE_PART.
    return reinterpret_cast<Part *>(im_interface_dispatch(r, code, nullptr, 0, 0, IM_INTERFACE_VERSION));
}

} // namespace

// The rectangle is in the order left, right, bottom, top with both ends included, so {0, 99, 0,
// 49} covers 100 by 50 pixels.
extern "C" void im_set_window_pixels(tt_net_rendition *clone, const int32_t rectangle[4])
{
    // The transform part is tested before the dispatch because the writable-part code reads its
    // reference count without a null test.
    if (!clone || !rectangle || !clone->transform)
        return;
    // A part shared with other renditions is copied first, so their rectangle and clipping flag
    // stay as they were.
    tt_transform_rendition *t = writable_part<tt_transform_rendition>(clone, IM_TRANSFORM_PART);
    if (!t)
        return;
    // Points are no longer known to lie inside the window: the drawing
    // must clip them to the new rectangle.
    t->flags &= ~static_cast<uint32_t>(TRANSFORM_NO_CLIPPING_NEEDED);
    std::copy(rectangle, rectangle + 4, t->pixel_rectangle);
}

extern "C" int32_t im_show_window_pixels(tt_net_rendition *rendition, int32_t rectangle[4])
{
    // On a zero answer the caller's array is left untouched.
    if (!rendition || !rectangle || !rendition->transform)
        return 0;
    std::copy(rendition->transform->pixel_rectangle, rendition->transform->pixel_rectangle + 4, rectangle);
    return 1;
}

extern "C" int32_t im_hidden_surface_code(tt_net_rendition *rendition)
{
    // A missing options part answers 0, which a caller cannot tell from an algorithm code of 0.
    if (!rendition || !rendition->options)
        return 0;
    return rendition->options->hsr_algorithm;
}

extern "C" int32_t im_show_line_pixel_weight(tt_net_rendition *rendition)
{
    if (!rendition || !rendition->line)
        return 0;
    const tt_line_rendition *line = rendition->line;
    // A pixel weight of zero or more is already resolved and needs no conversion; a negative one
    // means the weight must be worked out from its units. The answer is at least 1, so a stored 0
    // is shown as 1.
    if (line->pixel_weight >= 0)
        return std::max(line->pixel_weight, 1);
    // Unit codes below SIZE_UNIT_OBJECT are treated as pixels, so the conversion receives a unit
    // from SIZE_UNIT_OBJECT upwards or plain pixels.
    const int32_t kind = line->weight_units >= SIZE_UNIT_OBJECT ? line->weight_units : SIZE_UNIT_PIXELS;
    // Adding 0.5 before the cut to an integer rounds to the nearest pixel: 2.6 gives 3, while 0.2
    // gives 0 and is then raised to 1.
    return std::max(static_cast<int32_t>(size_to_device_units(rendition, kind, line->weight, 1.0f, 0, nullptr) + 0.5f),
                    1);
}

extern "C" void im_set_line_pixel_weight(tt_net_rendition *clone, int32_t weight)
{
    if (!clone || !clone->line)
        return;
    // Clamping at 0 keeps the field out of the negative range, which im_show_line_pixel_weight
    // reads as a weight still to be computed.
    if (tt_line_rendition *line = writable_part<tt_line_rendition>(clone, IM_LINE_PART))
        line->pixel_weight = std::max(weight, 0);
}

extern "C" float im_display_pixels_per_inch(tt_net_rendition *rendition)
{
    if (!rendition || !rendition->display)
        return 0.0f;
    // There are 2.54 centimetres to the inch: 40 pixels per centimetre come out as 101.6 per inch.
    return rendition->display->geometry.pixels_per_cm[1] * 2.54f;
}

extern "C" void im_draw_dc_polyline(tt_net_rendition *rendition, int32_t count, const float *points)
{
    if (!rendition || !points || count < 2 || !rendition->display || !rendition->display->actions ||
        !rendition->display->actions->draw_dc_polyline)
        return;
    // The caller's floats are handed on in place as device points, which holds as long as the
    // point type has no padding.
    static_assert(sizeof(tt_dc_point) == 3 * sizeof(float), "device points are three packed floats");
    rendition->display->actions->draw_dc_polyline(rendition, count, reinterpret_cast<const tt_dc_point *>(points));
}

/* ---- the text item of a "draw text" routine ---- */

namespace {

// Character arrays cross between the layout's char16_t and the public uint16_t by a pointer cast,
// so both must have the same size.
static_assert(sizeof(char16_t) == sizeof(uint16_t), "16-bit character codes");

/* The layout's record with the routine's fields in place of its own. The
 * layout steps from one character to the next by offsets[0] (its copy of
 * the extra space), so a changed extra space goes there too. */
tt_drawn_text changed_copy(const tt_drawn_text *text, const tc_drawn_text *fields)
{
    // The copy is shallow: characters, records and order still point at arrays of the layout or of
    // the routine, which have to outlive the use of the copy.
    tt_drawn_text copy = *text;
    if (!fields)
        return copy;
    copy.characters = reinterpret_cast<const char16_t *>(fields->characters);
    // Null characters force the count to 0 and a negative count is raised to 0, so both callers
    // see an empty text and stop.
    copy.count = fields->characters ? std::max(fields->count, 0) : 0;
    copy.position = {fields->position[0], fields->position[1], fields->position[2]};
    copy.width_index = fields->width_index;
    // With the extra space unchanged, offsets[0] keeps the value the layout gave it.
    if (copy.extra_space != fields->extra_space) {
        copy.extra_space = fields->extra_space;
        copy.offsets[0] = fields->extra_space;
    }
    // The public field is an untyped pointer, so it must lead to tt_drawn_character records, as
    // the one filled in by im_show_drawn_text does.
    copy.records = static_cast<tt_drawn_character *>(const_cast<void *>(fields->records));
    copy.order = const_cast<int32_t *>(fields->order);
    // The per-character flag promises records; once the routine has removed them the flag must go
    // too, or it would announce data that is not there.
    if (!copy.records)
        copy.flags &= ~DRAWN_TEXT_PER_CHARACTER;
    return copy;
}

// The font recorded by the layout comes before the one cached on the text part. The answer may be
// null, for which callers must be ready.
const tt_display_font *text_font(const tt_net_rendition *r, const tt_drawn_text *text)
{
    if (text && text->font)
        return text->font;
    return r->text ? r->text->cached_font : nullptr;
}

/* Copies a counted name into `out` (size bytes), cut to fit. */
void copy_name(const tt_counted_text &name, char *out, size_t size)
{
    size_t length = name.text && name.length > 0 ? static_cast<size_t>(name.length) : 0;
    // A counted length may include the terminator. Dropping it here keeps it from using up room:
    // six bytes holding "Arial" and its zero count as 5.
    if (length > 0 && name.text[length - 1] == '\0')
        --length;
    // One byte is kept for the terminator, so a size of 4 cuts "solid" to "sol". The size must be
    // at least 1, since size - 1 is unsigned and would wrap.
    length = std::min(length, size - 1);
    if (length > 0)
        std::memcpy(out, name.text, length);
    out[length] = '\0';
}

} // namespace

extern "C" int32_t im_show_drawn_text(const tt_drawn_text *text, tc_drawn_text *fields)
{
    if (!text || !fields)
        return 0;
    *fields = {};
    // The character, record and order pointers are lent, not copied: they are good while the
    // layout record and its arrays live.
    fields->characters = reinterpret_cast<const uint16_t *>(text->characters);
    fields->count = text->count;
    fields->position[0] = text->position.x;
    fields->position[1] = text->position.y;
    fields->position[2] = text->position.z;
    std::copy(text->path, text->path + 3, fields->path);
    std::copy(text->up, text->up + 3, fields->up);
    std::copy(text->line_extent, text->line_extent + 3, fields->line_extent);
    std::copy(text->total_extent, text->total_extent + 3, fields->total_extent);
    fields->width_index = text->width_index;
    fields->extra_space = text->extra_space;
    fields->records = text->records;
    fields->order = text->order;
    // A record without a source text counts as one line as long as the item itself; the values are
    // replaced below when line lengths are known.
    fields->line_count = 1;
    fields->longest_line = std::max(text->count, 0);
    if (const tt_text *source = text->text; source && source->line_count > 0 && source->line_lengths) {
        fields->line_count = source->line_count;
        fields->longest_line = 0;
        // The maximum starts from 0, so lengths 4, 9 and 2 give 9.
        for (int32_t i = 0; i < source->line_count; ++i)
            fields->longest_line = std::max(fields->longest_line, source->line_lengths[i]);
    }
    return 1;
}

extern "C" void im_draw_text(tt_net_rendition *rendition, const tt_drawn_text *text, const tc_drawn_text *fields)
{
    if (!rendition || !text || !rendition->display || !rendition->display->actions ||
        !rendition->display->actions->draw_text)
        return;
    // The count is tested after the merge because the routine may have emptied a text that had
    // characters, or filled one that had none.
    const tt_drawn_text copy = changed_copy(text, fields);
    if (copy.count <= 0)
        return;
    rendition->display->actions->draw_text(rendition, &copy);
}

extern "C" float im_drawn_character_width(tt_net_rendition *rendition, const tt_drawn_text *text,
                                          const tc_drawn_text *fields)
{
    if (!rendition || !text)
        return 0.0f;
    // Measuring goes through the same merge as drawing, so the width belongs to the character that
    // im_draw_text would draw with these fields.
    tt_drawn_text copy = changed_copy(text, fields);
    if (copy.count <= 0 || !copy.characters)
        return 0.0f;
    // The answer is a pair of floats, width then height, in storage that the next size query on
    // this thread overwrites; the width is taken out at once.
    const auto *size = reinterpret_cast<const float *>(
        im_interface_dispatch(rendition, IM_CURSOR_WIDTH, &copy, 0, 0, IM_INTERFACE_VERSION));
    return size ? size[0] : 0.0f;
}

/* ---- the text part ---- */

extern "C" int32_t im_show_text_part(tt_net_rendition *rendition, const tt_drawn_text *text, tc_text_part *part)
{
    if (!rendition || !rendition->text || !part)
        return 0;
    const tt_text_rendition *t = rendition->text;
    *part = {};
    part->rotation = t->rotation;
    part->transforms = t->transforms_mode;
    part->extra_space = t->extra_space;
    const tt_display_font *font = text_font(rendition, text);
    // Without a font the height stays at the 0 set by the clearing above. A current size of 12 at
    // a draw scale of 1.5 gives 18.
    if (font)
        part->font_height = font->current_size * font->draw_scale;
    // The name asked for comes first: the font drawn may be a stand-in
    // for a name the display lacks.
    const tt_object_header *attribute = t->font;
    // The attribute is held as a plain object header, so its type has to be confirmed before it is
    // read as a text font.
    if (attribute && attribute->type == TYPE_TEXT_FONT) {
        const tt_font_name *names = reinterpret_cast<const tt_text_font *>(attribute)->names;
        if (names && names->name.text && names->name.length > 0) {
            copy_name(names->name, part->font_name, sizeof part->font_name);
            return 1;
        }
    }
    // The font's own entry name is tried first, then that of its family; if both are missing the
    // name stays empty.
    if (font && font->entry.name.text)
        copy_name(font->entry.name, part->font_name, sizeof part->font_name);
    else if (font && font->family && font->family->entry.name.text)
        copy_name(font->family->entry.name, part->font_name, sizeof part->font_name);
    return 1;
}

extern "C" void im_set_text_extra_space(tt_net_rendition *clone, float space)
{
    if (!clone || !clone->text)
        return;
    // This changes the part. A layout record that already exists keeps its own extra space, which
    // is changed through im_draw_text's fields instead.
    if (auto *text = writable_part<tt_text_rendition>(clone, IM_TEXT_PART))
        text->extra_space = space;
}

/* ---- colours ---- */

extern "C" uint32_t im_show_color_word(tt_net_rendition *rendition, int32_t which)
{
    if (!rendition)
        return 0;
    // A missing part and an unknown selector both answer 0. For faces the front colour is the one
    // shown.
    switch (which) {
    case TC_IM_TEXT_COLOR: return rendition->text ? rendition->text->color : 0;
    case TC_IM_FACE_COLOR: return rendition->face ? rendition->face->front_color : 0;
    case TC_IM_LINE_COLOR: return rendition->line ? rendition->line->color : 0;
    case TC_IM_EDGE_COLOR: return rendition->edge ? rendition->edge->color : 0;
    default: return 0;
    }
}

extern "C" void im_set_line_color(tt_net_rendition *clone, const float rgb[3])
{
    if (!clone || !clone->line || !rgb)
        return;
    tt_line_rendition *line = clone->line;
    // A part with a single holder can be written in place, which saves the dispatch.
    if (line->reference_count != 1)
        line = writable_part<tt_line_rendition>(clone, IM_LINE_PART);
    if (!line)
        return;
    // The request carries the colour in and has room for a word coming back; the result starts at
    // 0 for the case that neither way yields a colour.
    tt_device_color_request request{rgb, 0};
    const auto *entry = reinterpret_cast<const uint32_t *>(
        im_interface_dispatch(clone, IM_DEVICE_COLOR, &request, 0, 0, IM_INTERFACE_VERSION));
    // When the dispatch returns no entry, the word is taken from the request instead.
    const uint32_t word = entry ? *entry : request.result;
    line->color = word;
    line->contrast_color = word;
    if (line->material)
        std::copy(rgb, rgb + 3, line->material->material.diffuse);
}

extern "C" void im_set_face_color_word(tt_net_rendition *clone, uint32_t word)
{
    if (!clone || !clone->face)
        return;
    // The word is stored as given: unlike im_set_line_color, no conversion from red, green and
    // blue takes place, so it must already suit the display.
    if (auto *face = writable_part<tt_face_rendition>(clone, IM_FACE_PART)) {
        face->front_color = word;
        face->contrast_color = word;
    }
}

extern "C" void im_set_edge_color_word(tt_net_rendition *clone, uint32_t word)
{
    if (!clone || !clone->edge)
        return;
    // Edges are described by a line record, hence the line type with the edge code.
    if (auto *edge = writable_part<tt_line_rendition>(clone, IM_EDGE_PART)) {
        edge->color = word;
        edge->contrast_color = word;
    }
}

/* ---- the display, the matrices, the line pattern ---- */

extern "C" int32_t im_show_display(tt_net_rendition *rendition, tc_display_info *info)
{
    if (!rendition || !rendition->display || !info)
        return 0;
    const tt_display *display = rendition->display;
    *info = {};
    info->color_mode = display->device.color_mode;
    // A mapped display shows its table and the number of its entries. With grey levels there is no
    // table, and the size field carries the number of levels. Other modes leave both fields zero.
    if (info->color_mode == COLOR_MODE_MAPPED) {
        info->color_map = display->color_table;
        info->color_map_size = display->color_table ? display->color_table_count : 0;
    } else if (info->color_mode == COLOR_MODE_GREY_LEVELS) {
        info->color_map_size = display->device.intensity_levels;
    }
    info->windowing_system = display->device.windowing_system;
    // The debug word is shown when the option is marked as having a value; otherwise the flags
    // remain 0.
    if (display->options.valued_on & DRIVER_OPTION_DEBUG)
        info->flags = static_cast<uint32_t>(display->options.first_debug_word);
    return 1;
}

extern "C" int32_t im_show_matrix(tt_net_rendition *rendition, int32_t which, float matrix[16])
{
    if (!rendition || !rendition->transform || !matrix)
        return 0;
    const float *elements = nullptr;
    switch (which) {
    // The camera matrix is brought up to date by the dispatch before it is handed out, whereas the
    // other two are read from the transform part as they stand.
    case TC_IM_CAMERA_MATRIX:
        elements = reinterpret_cast<const float *>(
            im_interface_dispatch(rendition, IM_PROJECTION_MATRIX, nullptr, 0, 0, IM_INTERFACE_VERSION));
        break;
    case TC_IM_COMPOSITE_MATRIX:
        elements = rendition->transform->complete ? rendition->transform->complete->elements : nullptr;
        break;
    case TC_IM_MODELLING_MATRIX:
        elements = rendition->transform->modelling ? rendition->transform->modelling->elements : nullptr;
        break;
    default: break;
    }
    // No camera, no matrix record or an unknown selector ends here, with the caller's array
    // untouched.
    if (!elements)
        return 0;
    std::copy(elements, elements + 16, matrix);
    return 1;
}

extern "C" int32_t im_show_line_pattern(tt_net_rendition *rendition, char *name, int32_t size)
{
    if (!rendition || !rendition->line || !name || size <= 0)
        return 0;
    const tt_line_style *style = rendition->line->style;
    // A line without a named style is reported as "-".
    if (style && style->name.text && style->name.length > 0)
        copy_name(style->name, name, static_cast<size_t>(size));
    else
        copy_name(tt_counted_text{const_cast<char *>("-"), 1}, name, static_cast<size_t>(size));
    // The length is that of the name after cutting, so a buffer of one byte yields an empty name
    // and 0.
    return static_cast<int32_t>(std::strlen(name));
}

/* ---- drawing ---- */

extern "C" int32_t im_show_item_points(const void *item, const float **points)
{
    const auto *header = static_cast<const tt_object_header *>(item);
    if (!header || !points)
        return 0;
    // These types can be read through the polyline fields; an item of another type is refused
    // before the cast below.
    if (header->type != TYPE_POLYLINE && header->type != TYPE_LINE && header->type != TYPE_POLYGON)
        return 0;
    const auto *line = reinterpret_cast<const tt_polyline *>(header);
    if (!line->points || line->point_count <= 0)
        return 0;
    *points = line->points;
    // The count is in points of three floats: an answer of 4 means 12 floats behind the pointer,
    // which still belong to the item.
    return line->point_count;
}

extern "C" void im_draw_polyline(tt_net_rendition *rendition, void *item)
{
    auto *header = static_cast<tt_object_header *>(item);
    if (!rendition || !header || !rendition->display || !rendition->display->actions ||
        !rendition->display->actions->draw_3d_polyline)
        return;
    // The item's type is not tested here, so it must be one that the polyline slot can draw.
    rendition->display->actions->draw_3d_polyline(rendition, header);
}

extern "C" void im_draw_dc_elliptical_arc(tt_net_rendition *rendition, const float centre[3], const float radii[3],
                                          float start, float end)
{
    if (!rendition || !centre || !radii || !rendition->display || !rendition->display->actions ||
        !rendition->display->actions->draw_dc_elliptical_arc)
        return;
    const tt_dc_point c{centre[0], centre[1], centre[2]};
    const tt_dc_point r{radii[0], radii[1], radii[2]};
    // The two points live on this call's stack, so they are good for the duration of the action;
    // the angles pass through unchanged.
    rendition->display->actions->draw_dc_elliptical_arc(rendition, &c, &r, start, end);
}

extern "C" void im_draw_dc_edged_polygon(tt_net_rendition *rendition, int32_t count, const float *points)
{
    if (!rendition || !points || count < 2 || !rendition->display || !rendition->display->actions)
        return;
    const auto *dc = reinterpret_cast<const tt_dc_point *>(points);
    // The point list is closed, its last point repeating the first, and the fill leaves that
    // repeat out. A triangle comes as 4 points: 3 are filled and 4 outlined. With 3 points or
    // fewer there is no area, and just the outline is drawn.
    if (count - 1 >= 3 && rendition->display->actions->draw_dc_polygon)
        rendition->display->actions->draw_dc_polygon(rendition, count - 1, dc);
    tt_net_rendition *outline = edge_outline_rendition(rendition);
    // The outline's table may differ from the fill's after a pass pushed
    // one: read the table in use again.
    if (outline->display->actions->draw_dc_polyline)
        outline->display->actions->draw_dc_polyline(outline, count, dc);
    // The outline rendition was obtained for this call and is given back once the outline is
    // drawn.
    free_net_rendition(outline);
}
