/*
 * stroked_text.cpp - stroked text drawing (see stroked_text.h).
 *
 * One call works on a rendition of its own: a clone of the caller's root
 * whose line, face and callback parts are swapped for the text's derived
 * ones, released at the end. Device strokes are collected in a vector
 * sized by the program being read; 3D strokes in temporary records that
 * grow with them.
 */
#include "text/stroked_text.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "attributes/text_font.h"
#include "database/definitions.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "update/fan_out.h"
#include "database/geometry_words.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/deferred_items.h"
#include "update/depth_sort_capture.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

const char *const STROKED_TEXT_DEFERRAL_PASS = "transparent stroked text deferral";

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

/* Callback points the stroked text reads or rebinds (codes of the callback
 * part). */
constexpr int32_t CALLBACK_POINT_DC_FACE = 4;
constexpr int32_t CALLBACK_POINT_DC_TEXT_STROKE = 15;
constexpr int32_t CALLBACK_POINT_DC_TEXT_AREA = 16;
constexpr int32_t CALLBACK_POINT_3D_POLYLINE = 21;
constexpr int32_t CALLBACK_POINT_3D_POLYGON = 22;
constexpr int32_t CALLBACK_POINT_3D_TEXT_STROKE = 28;
constexpr int32_t CALLBACK_POINT_3D_TEXT_AREA = 29;
constexpr int32_t CALLBACK_POINT_DC_POLYLINE = 60;

/* The line pattern code of the text's own line part (solid, drawn whole). */
constexpr uint16_t TEXT_LINE_PATTERN = 257;

/* Temporary 3D records start with room for this many points and grow. */
constexpr int32_t TEMPORARY_POINTS = 256;

using dc_points_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *);

/* ---- the rendition of one call ---- */

struct call_rendition {
    tt_net_rendition *caller;
    tt_net_rendition *r;   // the caller's until something must change
    bool own = false;

    explicit call_rendition(tt_net_rendition *rendition) : caller(rendition), r(rendition) {}
    ~call_rendition()
    {
        if (own)
            free_net_rendition(r);
    }
    call_rendition(const call_rendition &) = delete;
    call_rendition &operator=(const call_rendition &) = delete;

    /* A root of our own (a clone of the caller's) whose parts may be
     * swapped. */
    tt_net_rendition *root()
    {
        if (!own) {
            r = clone_net_rendition(caller);
            own = true;
        }
        return r;
    }
};

void retain_material(tt_material_rendition *material)
{
    if (material)
        ++material->reference_count;
}

} // namespace

tt_line_rendition *text_line_part(tt_net_rendition *rendition)
{
    tt_text_rendition *text = rendition->text;
    if (text->cached_line)
        return text->cached_line;
    tt_line_rendition *line = clone_line_rendition(rendition, rendition->line);
    if (line->material != text->material) {
        release_material_rendition(line->material);
        line->material = text->material;
        retain_material(line->material);
    }
    line->color = text->color;
    line->contrast_color = text->contrast_color;
    line->color_saved = text->second_color;
    line->contrast_saved = text->contrast_saved;
    tt_line_style_rendition *styles = rendition->line_styles;
    tt_line_style *solid = styles->solid ? styles->solid
                                         : find_line_style_by_name("-", styles->styles, styles->entry_count);
    if (line->style != solid) {
        free_line_style(line->style);
        line->style = solid;
        if (solid)
            retain_line_style(solid);
    }
    line->pattern = TEXT_LINE_PATTERN;
    const tt_display *display = rendition->display;
    line->pixel_weight = static_cast<int32_t>(1.0f * (display ? display->device.line_weight_scale : 1.0f));
    // The cached text part is a cache of the shared text part: it belongs
    // to that part and goes with it.
    text->cached_line = line;
    return line;
}

namespace {

/* Puts the text's line part in the call's rendition. */
void use_text_line_part(call_rendition &call)
{
    tt_line_rendition *line = text_line_part(call.r);
    if (call.r->line == line)
        return;
    tt_net_rendition *root = call.root();
    release_line_rendition(root->line);
    root->line = line;
    ++line->reference_count;
}

/* Filled areas: the line part's face part (drawing mode 3, the line
 * material front and back, the line colour in front), made once, becomes
 * the face part, and the line part the edge part. */
void use_area_parts(call_rendition &call)
{
    tt_line_rendition *line = call.r->line;
    if (!line->cached_face) {
        tt_face_rendition *face = clone_face_rendition(call.r, call.r->face);
        if (face->front != line->material) {
            release_material_rendition(face->front);
            face->front = line->material;
            retain_material(face->front);
        }
        if (face->back != line->material) {
            release_material_rendition(face->back);
            face->back = line->material;
            retain_material(face->back);
        }
        face->drawing_mode = FACE_DRAW_FACES_AND_EDGES;
        face->front_color = line->color;
        line->cached_face = face;
    }
    tt_net_rendition *root = call.root();
    if (root->face != line->cached_face) {
        release_face_rendition(root->face);
        root->face = line->cached_face;
        ++root->face->reference_count;
    }
    if (root->edge != line) {
        release_line_rendition(root->edge);
        root->edge = line;
        ++line->reference_count;
    }
}

/* The callback routines of text strokes and areas take the places of the
 * polyline and face routines; the part is cloned only when one differs. */
void rebind_text_callbacks(call_rendition &call, bool transforms)
{
    struct rebinding {
        int32_t to, from;
    };
    const rebinding all[] = {
        {CALLBACK_POINT_DC_POLYLINE, CALLBACK_POINT_DC_TEXT_STROKE},
        {CALLBACK_POINT_DC_FACE, CALLBACK_POINT_DC_TEXT_AREA},
        {CALLBACK_POINT_3D_POLYLINE, CALLBACK_POINT_3D_TEXT_STROKE},
        {CALLBACK_POINT_3D_POLYGON, CALLBACK_POINT_3D_TEXT_AREA},
    };
    const int used = transforms ? 4 : 2;
    for (int i = 0; i < used; ++i) {
        const tt_callback_rendition *part = call.r->callbacks;
        if (part->routines[all[i].to] == part->routines[all[i].from])
            continue;
        tt_net_rendition *root = modify_callback_rendition(call.root());
        // The own root has count 1, so the modifier answers it.
        call.r = root;
        tt_callback_rendition *own = root->callbacks;
        own->routines[all[i].to] = own->routines[all[i].from];
        own->owners[all[i].to] = own->owners[all[i].from];
        own->data[all[i].to] = own->data[all[i].from];
    }
}

void (*callback_routine(const tt_net_rendition *rendition, int32_t point))()
{
    return rendition->callbacks ? rendition->callbacks->routines[point] : nullptr;
}

tt_display *display_of(const tt_net_rendition *rendition) { return rendition_display(rendition); }

/* Anti-aliased text while lines are not: the strokes are drawn as
 * anti-aliased lines, which need blending, so they are captured for the
 * depth-sorted transparent drawing instead of drawn now. The derived table
 * is in use from construction to destruction. */
class stroke_deferral {
public:
    stroke_deferral(call_rendition &call, tt_display *display)
    {
        const uint32_t anti_alias = call.r->options ? call.r->options->anti_alias : 0;
        if (display->selection_in_progress || !(anti_alias & ANTI_ALIAS_TEXT) || (anti_alias & ANTI_ALIAS_LINES))
            return;
        call.r = modify_options_rendition(call.root());
        call.r->options->anti_alias = static_cast<uint16_t>(call.r->options->anti_alias | ANTI_ALIAS_LINES);
        tt_driver_actions *table = push_derived_actions(display, STROKED_TEXT_DEFERRAL_PASS);
        if (core_hooks.text_draw.defer_transparent_polyline)
            table->draw_3d_polyline = core_hooks.text_draw.defer_transparent_polyline;
        table->draw_dc_polyline = capture_dc_polyline;
        display_ = display;
    }
    ~stroke_deferral()
    {
        if (display_)
            pop_derived_actions(display_);
    }
    stroke_deferral(const stroke_deferral &) = delete;
    stroke_deferral &operator=(const stroke_deferral &) = delete;

private:
    tt_display *display_ = nullptr;
};

/* ---- device strokes ---- */

void draw_dc_stroke(tt_net_rendition *rendition, const std::vector<tt_dc_point> &points)
{
    const auto count = static_cast<int32_t>(points.size());
    if (count <= 0)
        return;
    tt_display *display = display_of(rendition);
    if (count == 1) {
        display->actions->draw_dc_dots(rendition, 1, points.data());
        return;
    }
    if (auto routine = callback_routine(rendition, CALLBACK_POINT_DC_POLYLINE)) {
        reinterpret_cast<dc_points_routine>(routine)(rendition, count, points.data());
        return;
    }
    if (callback_routine(rendition, CALLBACK_DRAW_DC_LINE)) {
        fan_out_3d_polyline(rendition, count, points.data());
        return;
    }
    display->actions->draw_dc_polyline(rendition, count, points.data());
}

void draw_dc_area(tt_net_rendition *rendition, const tt_dc_point *points, int32_t count)
{
    if (auto routine = callback_routine(rendition, CALLBACK_POINT_DC_FACE)) {
        reinterpret_cast<dc_points_routine>(routine)(rendition, count, points);
        return;
    }
    display_of(rendition)->actions->draw_dc_polygon(rendition, count, points);
}

/* How grid points become places: scaled about the origin, slanted, rotated
 * and moved to the pen. */
struct glyph_frame {
    float pen_x, pen_y, z;
    float x_scale, y_scale;
    float x_origin, y_origin;
    float slant, sine, cosine;

    /* A scaled offset (X, Y) slanted in x by Y, rotated and moved. */
    void place(float x, float y, float *out) const
    {
        const float sx = x + y * slant;
        out[0] = pen_x + sx * cosine - y * sine;
        out[1] = pen_y + y * cosine + sx * sine;
        out[2] = z;
    }
    /* A grid point, scaled about the origin and placed. */
    void grid(int8_t gx, int8_t gy, float *out) const
    {
        place((static_cast<float>(gx) - x_origin) * x_scale, (static_cast<float>(gy) - y_origin) * y_scale, out);
    }
    /* A grid point scaled about the origin, not placed. */
    void scaled(int8_t gx, int8_t gy, float *out) const
    {
        out[0] = (static_cast<float>(gx) - x_origin) * x_scale;
        out[1] = (static_cast<float>(gy) - y_origin) * y_scale;
        out[2] = z;
    }
};

/* Points of the -5 arc through three grid points: fills `out` with the
 * placed points (three straight points when they are collinear). */
void arc_points(const glyph_frame &frame, const int8_t *operands, std::vector<tt_dc_point> &out)
{
    float s[3], m[3], e[3];
    frame.scaled(operands[0], operands[1], s);
    frame.scaled(operands[2], operands[3], m);
    frame.scaled(operands[4], operands[5], e);
    float radius[3], centre[3], normal[3], sweep = 0.0f;
    out.clear();
    if (!circle_through_three_points(s, radius, centre, m, e, normal, &sweep)) {
        for (const float *p : {s, m, e}) {
            tt_dc_point q;
            frame.place(p[0], p[1], &q.x);
            out.push_back(q);
        }
        return;
    }
    auto emit = [&](float degrees) {
        const float a = degrees * DEGREES_TO_RADIANS;
        const float c = std::cos(a), n = std::sin(a);
        tt_dc_point q;
        frame.place(centre[0] + c * radius[0] + n * normal[0], centre[1] + c * radius[1] + n * normal[1], &q.x);
        out.push_back(q);
    };
    for (int32_t k = 0; static_cast<float>(k) * STROKE_ARC_STEP_DEGREES < sweep; ++k)
        emit(static_cast<float>(k) * STROKE_ARC_STEP_DEGREES);
    emit(sweep);
}

/* The 73 points of an ellipse sampled every 5 degrees from 0 to 360. */
void ellipse_points(const glyph_frame &frame, const float *centre_offset, float a, float b,
                    std::vector<tt_dc_point> &out)
{
    out.clear();
    for (int32_t k = 0; k <= 72; ++k) {
        const float t = static_cast<float>(k) * STROKE_ARC_STEP_DEGREES * DEGREES_TO_RADIANS;
        tt_dc_point q;
        frame.place(centre_offset[0] + a * std::cos(t), centre_offset[1] + b * std::sin(t), &q.x);
        out.push_back(q);
    }
}

/* The box of a -4 ellipse: centre offset (scaled about the origin) and
 * half axes. False when the box is degenerate. */
bool ellipse_box(const glyph_frame &frame, const int8_t *o, float *centre_offset, float *a, float *b)
{
    if (o[0] == o[2] || o[1] == o[3])
        return false;
    const float cx = (static_cast<float>(o[0]) + static_cast<float>(o[2])) * 0.5f;
    const float cy = (static_cast<float>(o[1]) + static_cast<float>(o[3])) * 0.5f;
    centre_offset[0] = (cx - frame.x_origin) * frame.x_scale;
    centre_offset[1] = (cy - frame.y_origin) * frame.y_scale;
    *a = (std::fabs(static_cast<float>(o[2]) - static_cast<float>(o[0])) + 1.0f) * 0.5f * frame.x_scale;
    *b = (std::fabs(static_cast<float>(o[3]) - static_cast<float>(o[1])) + 1.0f) * 0.5f * frame.y_scale;
    return true;
}

/* Walks one glyph program: strokes, areas of joined strokes closed by
 * -2 and -3, ellipses and arcs. The sink draws what the walk makes:
 *   stroke(points)            one stroke outside an area;
 *   area(contour)             one closed contour of an area;
 *   begin_area(in_area)       a -1, `in_area` set when one is already open;
 *   oval(offset, a, b, area, scratch)  a -4 ellipse with a box.
 * The walk stops at the end byte or at a byte that is no operation. */
template <typename Sink>
void walk_glyph_program(const int8_t *program, const glyph_frame &frame, Sink &sink)
{
    std::vector<tt_dc_point> contour, stroke;
    bool area = false;
    auto close_contour = [&]() {
        sink.area(contour);
        contour.clear();
    };
    auto take_stroke = [&]() {
        if (area)
            contour.insert(contour.end(), stroke.begin(), stroke.end());
        else
            sink.stroke(stroke);
    };
    for (const int8_t *p = program; *p != 0;) {
        const int8_t op = *p++;
        if (op > 0) {
            stroke.clear();
            for (int8_t i = 0; i < op; ++i, p += 2) {
                tt_dc_point q;
                frame.grid(p[0], p[1], &q.x);
                stroke.push_back(q);
            }
            take_stroke();
        } else if (op == STROKE_BEGIN_AREA) {
            sink.begin_area(area);
            area = true;
        } else if (op == STROKE_CLOSE_CONTOUR) {
            close_contour();
        } else if (op == STROKE_END_AREA) {
            close_contour();
            area = false;
        } else if (op == STROKE_ELLIPSE) {
            float centre_offset[2], a = 0.0f, b = 0.0f;
            // Validated glyph data has no degenerate boxes: only a lookup
            // callback's program can bring one, and it is skipped.
            const bool box = ellipse_box(frame, p, centre_offset, &a, &b);
            p += 4;
            if (box)
                sink.oval(centre_offset, a, b, area, stroke);
        } else if (op == STROKE_ARC) {
            arc_points(frame, p, stroke);
            p += 6;
            take_stroke();
        } else {
            break;  // not an operation of the format
        }
    }
    if (area)
        close_contour();
}

/* Draws a program's strokes and areas in device coordinates. */
struct dc_program_sink {
    call_rendition &call;
    const glyph_frame &frame;

    void stroke(const std::vector<tt_dc_point> &points) { draw_dc_stroke(call.r, points); }
    void area(const std::vector<tt_dc_point> &contour)
    {
        if (contour.size() > 2)
            draw_dc_area(call.r, contour.data(), static_cast<int32_t>(contour.size()));
    }
    void begin_area(bool) { use_area_parts(call); }
    void oval(const float *centre_offset, float a, float b, bool area, std::vector<tt_dc_point> &scratch)
    {
        const bool plain = frame.slant == 0.0f && frame.sine == 0.0f && frame.cosine == 1.0f;
        tt_display *display = display_of(call.r);
        if (plain && !callback_routine(call.r, area ? CALLBACK_POINT_DC_FACE : CALLBACK_POINT_DC_POLYLINE)) {
            tt_dc_point centre, radii{a, b, 0.0f};
            frame.place(centre_offset[0], centre_offset[1], &centre.x);
            if (area)
                display->actions->draw_dc_ellipse(call.r, &centre, &radii);
            else
                display->actions->draw_dc_outline_ellipse(call.r, &centre, &radii);
            return;
        }
        ellipse_points(frame, centre_offset, a, b, scratch);
        if (area)
            draw_dc_area(call.r, scratch.data(), 72);
        else
            draw_dc_stroke(call.r, scratch);
    }
};

/* Interprets one program in device coordinates. */
void draw_dc_program(call_rendition &call, const int8_t *program, const glyph_frame &frame)
{
    dc_program_sink sink{call, frame};
    walk_glyph_program(program, frame, sink);
}

/* ---- 3D strokes ---- */

/* A temporary item record of the 3D strokes. */
struct temporary_item {
    tt_object_header *record = nullptr;

    ~temporary_item() { release_reference(record); }

    /* The record of `type` of `size` bytes, reused when only we hold it
     * and it has that type, else a new one. */
    tt_object_header *take(uint8_t type, size_t size)
    {
        if (record && (record->reference_count != 1 || record->type != type)) {
            release_reference(record);
            record = nullptr;
        }
        if (!record) {
            record = new_object(size, type, nullptr);
            record->change_flags = CHANGED_NEW_GEOMETRY;
        }
        return record;
    }
};

/* Fills a temporary polyline or polygon record with `points`, growing its
 * point block when the stroke needs more room than it has. */
tt_polyline *fill_point_record(temporary_item &item, uint8_t type, const std::vector<tt_dc_point> &points)
{
    const size_t size = type == TYPE_POLYGON ? sizeof(tt_polygon) : sizeof(tt_polyline);
    auto *line = reinterpret_cast<tt_polyline *>(item.take(type, size));
    const auto count = static_cast<int32_t>(points.size());
    if (!line->points || line->point_capacity < count) {
        int32_t capacity = line->point_capacity > 0 ? line->point_capacity : TEMPORARY_POINTS;
        while (capacity < count)
            capacity *= 2;
        if (line->points)
            pool_free(static_cast<size_t>(line->point_capacity) * 12, line->points);
        line->points = static_cast<float *>(pool_alloc(static_cast<size_t>(capacity) * 12));
        line->point_capacity = capacity;
    }
    std::memcpy(line->points, points.data(), points.size() * sizeof(tt_dc_point));
    line->point_count = count;
    if (type == TYPE_POLYGON)
        line->geometry.header.flags &= static_cast<uint8_t>(~(POLYGON_PLANE_COMPUTED | POLYGON_PLANE_VALID));
    return line;
}

struct glyph_3d_drawer {
    tt_net_rendition *rendition;
    glyph_frame frame;
    temporary_item polyline, polygon, ellipse;

    tt_driver_actions *actions() const { return display_of(rendition)->actions; }

    void stroke(const std::vector<tt_dc_point> &points)
    {
        if (points.empty())
            return;
        tt_polyline *line = fill_point_record(polyline, TYPE_POLYLINE, points);
        actions()->draw_3d_polyline(rendition, &line->geometry.header);
    }
    void area(const std::vector<tt_dc_point> &points)
    {
        if (points.size() <= 2)
            return;
        auto *record = reinterpret_cast<tt_polygon *>(fill_point_record(polygon, TYPE_POLYGON, points));
        actions()->draw_3d_polygon(rendition, record);
    }
    void oval(const float *centre_offset, float a, float b, bool filled)
    {
        const uint8_t type = filled ? TYPE_ELLIPSE : TYPE_ELLIPTICAL_ARC;
        auto *e = reinterpret_cast<tt_ellipse *>(ellipse.take(type, sizeof(tt_ellipse)));
        frame.place(centre_offset[0], centre_offset[1], e->centre);
        // The half axes slanted and rotated (placed without the pen).
        const glyph_frame axes{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, frame.slant, frame.sine, frame.cosine};
        axes.place(a, 0.0f, e->major_axis);
        axes.place(0.0f, b, e->minor_axis);
        for (int i = 0; i < 3; ++i) {
            e->major_point[i] = e->centre[i] + e->major_axis[i];
            e->minor_point[i] = e->centre[i] + e->minor_axis[i];
        }
        e->plane[0] = 0.0f;
        e->plane[1] = 0.0f;
        e->plane[2] = 1.0f;
        e->plane[3] = -frame.z;
        e->start = 0.0f;
        e->end = 1.0f;
        if (filled)
            actions()->draw_3d_ellipse(rendition, &e->geometry.header);
        else
            actions()->draw_3d_elliptical_arc(rendition, &e->geometry.header);
    }
};

/* ---- characters ---- */

int32_t code_of_record(const uint8_t *record) { return (static_cast<int32_t>(record[0]) << 8) | record[1]; }

} // namespace


const uint8_t *find_stroked_character(const tt_font *definition, int32_t code, bool *through_lookup)
{
    if (!definition || !definition->data || definition->data_length < GLYPH_DATA_HEADER)
        return nullptr;
    if (definition->lookup) {
        using lookup_routine = const uint8_t *(*)(const tt_font *, const uint8_t *, int32_t);
        const auto *name = reinterpret_cast<const tt_callback_name *>(definition->lookup);
        if (through_lookup)
            *through_lookup = true;
        return name->routine ? reinterpret_cast<lookup_routine>(name->routine)(definition, definition->data, code)
                             : nullptr;
    }
    if (!definition->glyphs || definition->glyph_count <= 0)
        return nullptr;
    if (definition->encoding == ENCODING_LATIN1)
        return definition->glyph_count > (code & 0xff) ? definition->glyphs[code & 0xff] : nullptr;
    const int32_t wanted = code & 0xffff;
    int32_t low = 0, high = definition->glyph_count - 1;
    if (wanted < code_of_record(definition->glyphs[low]) || wanted > code_of_record(definition->glyphs[high]))
        return nullptr;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const int32_t at = code_of_record(definition->glyphs[middle]);
        if (at == wanted)
            return definition->glyphs[middle];
        if (at < wanted)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

int32_t circle_through_three_points(const float *s, float *radius_vector, float *centre, const float *m,
                                    const float *e, float *normal, float *sweep)
{
    const double smx = static_cast<double>(s[0]) - m[0], smy = static_cast<double>(s[1]) - m[1];
    const double emx = static_cast<double>(e[0]) - m[0], emy = static_cast<double>(e[1]) - m[1];
    const double d = smx * emy - smy * emx;
    if (d == 0.0)
        return 0;
    const double sm2 = smx * smx + smy * smy, em2 = emx * emx + emy * emy;
    const double cx = m[0] + 0.5 / d * (emy * sm2 - smy * em2);
    const double cy = m[1] + 0.5 / d * (smx * em2 - emx * sm2);
    centre[0] = static_cast<float>(cx);
    centre[1] = static_cast<float>(cy);
    centre[2] = m[2];
    const double rx = s[0] - cx, ry = s[1] - cy;
    radius_vector[0] = static_cast<float>(rx);
    radius_vector[1] = static_cast<float>(ry);
    radius_vector[2] = 0.0f;
    if (d > 0.0) {
        normal[0] = static_cast<float>(ry);
        normal[1] = static_cast<float>(-rx);
    } else {
        normal[0] = static_cast<float>(-ry);
        normal[1] = static_cast<float>(rx);
    }
    normal[2] = 0.0f;
    auto angle = [&](const float *p, const float *q) {
        const double px = p[0] - cx, py = p[1] - cy, qx = q[0] - cx, qy = q[1] - cy;
        const double lp = std::sqrt(px * px + py * py), lq = std::sqrt(qx * qx + qy * qy);
        const double c = (px * qx + py * qy) / (lp * lq);
        if (c >= 1.0)
            return 0.0;
        if (c <= -1.0)
            return 180.0;
        return std::acos(c) / 0.017453292519943295;
    };
    const double a1 = angle(s, m), a2 = angle(m, e), a3 = angle(s, e);
    *sweep = static_cast<float>(std::fabs(a1 + a2 - a3) > 1.0 ? 360.0 - a3 : a3);
    return -1;
}

void draw_stroked_glyph_3d(tt_net_rendition *rendition, const int8_t *program, float pen_x, float pen_y, float z,
                           float x_scale, float y_scale, float x_origin, float y_origin, float slant_tangent,
                           float sine, float cosine, bool callback_font)
{
    // Only a lookup callback's program can hold a degenerate ellipse box;
    // such boxes are skipped whatever the source.
    (void)callback_font;
    if (!rendition || !program || !display_of(rendition))
        return;
    call_rendition call(rendition);
    glyph_3d_drawer drawer{rendition, {pen_x, pen_y, z, x_scale, y_scale, x_origin, y_origin, slant_tangent, sine,
                                       cosine}, {}, {}, {}};
    // Areas draw with the line's material on both faces: the parts are
    // switched once, when the first area opens.
    struct sink_3d {
        glyph_3d_drawer &drawer;
        call_rendition &call;

        void stroke(const std::vector<tt_dc_point> &points) { drawer.stroke(points); }
        void area(const std::vector<tt_dc_point> &contour) { drawer.area(contour); }
        void begin_area(bool in_area)
        {
            if (!in_area) {
                use_area_parts(call);
                drawer.rendition = call.r;
            }
        }
        void oval(const float *centre_offset, float a, float b, bool area, std::vector<tt_dc_point> &)
        {
            drawer.oval(centre_offset, a, b, area);
        }
    } sink{drawer, call};
    walk_glyph_program(program, drawer.frame, sink);
}

void draw_stroked_text(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *start, int32_t count,
                       const char16_t *codes, const float *scales)
{
    tt_display *display = display_of(rendition);
    if (!display || !font || !start || count < 0 || (count > 0 && !codes))
        return;
    const tt_font *definition = font->family ? font->family->defined_font : nullptr;
    if (!definition || !live(&definition->header) || !definition->data ||
        definition->data_length < GLYPH_DATA_HEADER || definition->data[STROKED_HEADER_EM_HEIGHT] == 0)
        return;
    const uint8_t *header = definition->data;
    const bool one_byte = definition->encoding == ENCODING_LATIN1;
    const float scale_x = scales ? scales[0] : 1.0f;
    const float scale_y = scales ? scales[1] : 1.0f;

    call_rendition call(rendition);
    const stroke_deferral deferral(call, display);
    const tt_text_rendition *text = rendition->text;
    const bool transforms = text->transforms_mode == TEXT_TRANSFORMS_ON;

    use_text_line_part(call);
    rebind_text_callbacks(call, transforms);

    // With full transforms the current size is the raster size the font
    // was quantized to for the camera; the size the text was laid out
    // with is that times the draw scale (a font whose draw scale was
    // never set draws at its current size).
    const float draw_scale = transforms && font->draw_scale > 0.0f ? font->draw_scale : 1.0f;
    const float size = font->current_size * draw_scale;
    const float em = static_cast<float>(header[STROKED_HEADER_EM_HEIGHT]);
    const float font_scale = definition->start_scale;
    // A text part that was never given a width scale draws at full width.
    const float width_scale = text->width_scale > 0.0f ? text->width_scale : 1.0f;
    const float unit_x = width_scale * scale_x * size / em * font_scale;  // one grid unit of advance
    const float slant = std::tan(text->slant * DEGREES_TO_RADIANS);
    const float rotation = text->rotation * DEGREES_TO_RADIANS;
    const float sine = text->rotation == 0.0f ? 0.0f : std::sin(rotation);
    const float cosine = text->rotation == 0.0f ? 1.0f : std::cos(rotation);
    glyph_frame frame{0.0f, 0.0f, start->z, size * font_scale / em * width_scale * scale_x, size / em * scale_y,
                      0.0f, 0.0f, slant, sine, cosine};

    const float spacing = static_cast<float>(header[STROKED_HEADER_SPACING]);
    float pen_x = start->x + spacing * 0.5f * unit_x * cosine;
    float pen_y = start->y + spacing * 0.5f * unit_x * sine;
    const bool greeking = size < 2.0f && text->greeking_mode != GREEKING_MODE_NONE && !transforms;

    for (int32_t i = 0; i < count; ++i) {
        bool callback_font = false;
        const uint8_t *record = find_stroked_character(definition, codes[i], &callback_font);
        const int32_t code_bytes = one_byte ? 1 : 2;
        float advance;
        const int8_t *program = nullptr;
        if (record) {
            advance = static_cast<float>(static_cast<int8_t>(record[code_bytes + STROKED_CHAR_ADVANCE]));
            program = reinterpret_cast<const int8_t *>(record + code_bytes + STROKED_CHAR_PROGRAM);
            frame.x_origin = static_cast<float>(static_cast<int8_t>(record[code_bytes + STROKED_CHAR_X_ORIGIN]));
            frame.y_origin = static_cast<float>(static_cast<int8_t>(record[code_bytes + STROKED_CHAR_Y_ORIGIN]));
        } else {
            advance = static_cast<float>(header[one_byte ? STROKED_HEADER_MISSING_ADVANCE : STROKED_HEADER_SPACING]);
        }
        if (program && !greeking) {
            if (transforms) {
                draw_stroked_glyph_3d(call.r, program, pen_x, pen_y, start->z, frame.x_scale, frame.y_scale,
                                      frame.x_origin, frame.y_origin, slant, sine, cosine, callback_font);
            } else if (size >= 2.0f) {
                frame.pen_x = std::trunc(pen_x);
                frame.pen_y = std::trunc(pen_y);
                draw_dc_program(call, program, frame);
            }
        }
        const float step = (advance + spacing) * unit_x;
        pen_x += step * cosine;
        pen_y += step * sine;
    }

    if (greeking && count > 0) {
        tt_dc_point line[2] = {*start, {pen_x, pen_y, start->z}};
        if (std::fabs(pen_x - start->x) >= 1.0f || std::fabs(pen_y - start->y) >= 1.0f)
            display->actions->draw_dc_polyline(call.r, 2, line);
        else
            display->actions->draw_dc_dots(call.r, 1, line);
    }
}
