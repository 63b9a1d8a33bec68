/*
 * msw_primitives.cpp - the GDI driver's device-coordinate primitives:
 * polylines, polygons, faces, triangles, markers, ellipses and arcs, dots,
 * the window rectangle, and the per-call variants of metafiles recorded
 * without enhanced-metafile support and the hatched polygons of printers;
 * and three 3D curve actions (circles, ellipses and arcs, NURBS curves)
 * drawn as PolyBezier through the core's Bezier forms (draw/bezier_forms).
 *
 * Each primitive decides whether GDI draws it exactly as the core means it
 * and otherwise hands it, unchanged, to the standard action; cutting planes
 * go through the clip-and-draw routines, which come back here with the
 * pieces. Device points (y up, floats) become GDI points (y down,
 * integers): round(x), round(last line - y); ellipses and dots truncate.
 *
 * GDI's pixel rules decide the conversions: a thin polyline is extended by
 * one point one pixel beyond its end so that GDI paints the end pixel, and
 * the window rectangle is two pixels wider and higher than its last pixel
 * because a Rectangle without a pen leaves out its right and bottom edge.
 *
 * Workload: many short thin polylines and small polygons of few colours;
 * the selected pen and brush are reused while the rendition part's id is
 * the one cached, and thin polylines gather in the PolyPolyline batch.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/line_styles.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/bezier_forms.h"
#include "draw/clipped_drawing.h"
#include "update/cutting_planes.h"
#include "math/matrix_records.h"
#include "msw/msw_drawing.h"
#include "runtime/system_services.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace gdi = platform::gdi;
using platform::ColorRef;
using platform::Handle;
using platform::kNullHandle;
using platform::Point;

namespace {

tt_msw_data *ready(tt_net_rendition *rendition)
{
    tt_msw_data *msw = rendition ? msw_data(rendition->display) : nullptr;
    return msw && msw->drawing_dc ? msw : nullptr;
}

const tt_driver_actions &standard() { return standard_driver_actions(); }

bool cutting_planes(const tt_net_rendition *rendition)
{
    return rendition->transform && (rendition->transform->flags & TRANSFORM_CUTTING_PLANES);
}

bool small_platform(const tt_msw_data *msw) { return msw->platform == 2 || msw->platform == PLATFORM_OTHER; }

bool style_solid(const tt_line_style *style) { return !style || (style->flags & LINE_STYLE_SOLID); }

bool absolute_weight(const tt_display *display, const tt_line_style *style)
{
    return display->options.absolute_line_weight != 0 || (style && (style->flags & LINE_STYLE_ABSOLUTE_WEIGHT));
}

float weight_scale(const tt_display *display)
{
    const float scale = display->device.line_weight_scale;
    return scale == 0.0f ? 1.0f : scale;
}

/* True when GDI cannot draw a line of this part and weight the way the core
 * means it (scaled weights, caps and joins GDI lacks, styles with glyphs,
 * offsets and the like). */
bool line_needs_standard(const tt_net_rendition *rendition, const tt_msw_data *msw, const tt_line_rendition *line,
                         int32_t weight, uint32_t style_flags)
{
    const tt_display *display = rendition->display;
    const tt_line_style *style = line ? line->style : nullptr;
    const bool solid = style_solid(style);
    if (weight > 1 && weight_scale(display) != 1.0f && !absolute_weight(display, style))
        return true;
    // A pen has one cap for both ends and every dash: flat, round or
    // square. Triangle caps, caps on the dashes other than a pen's round
    // ones, and round line ends that a dashed pen would also put on every
    // dash are left to the standard action.
    const int32_t cap = msw_line_cap_code(line), dash_cap = msw_dash_cap_code(line);
    if (weight >= 3 && cap > 2)
        return true;
    if (dash_cap != 0 && !(dash_cap == 1 && cap == 1))
        return true;
    if (cap == 1 && !solid && dash_cap != 1)
        return true;
    // Lines above 3 pixels are stroked by the standard action, whose joins
    // and caps follow the line part; Windows 95/98 cannot draw wide styled
    // lines at all.
    if ((small_platform(msw) && weight > 1 && !solid) || weight > 3)
        return true;
    return style && (style->flags & style_flags);
}

bool outside_gdi_range(const tt_dc_point *points, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!(std::fabs(points[i].x) <= MSW_COORDINATE_LIMIT && std::fabs(points[i].y) <= MSW_COORDINATE_LIMIT))
            return true;
    return false;
}

int32_t point_count(int32_t count) { return count > 0 ? count : (-count / 2) * 2; }

std::vector<Point> gdi_points(const tt_msw_data *msw, const tt_dc_point *points, int32_t count, bool extend)
{
    std::vector<Point> out;
    out.reserve(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i)
        out.push_back(msw_gdi_point(msw, points[i].x, points[i].y));
    if (extend && !out.empty())
        out.push_back(Point{out.back().x + 1, out.back().y + 1});
    return out;
}

/* Fills a converted outline: an axis-aligned quadrilateral with
 * Rectangle, anything else with Polygon. */
void paint_polygon(const tt_msw_data *msw, const std::vector<Point> &p)
{
    if (p.size() == 4) {
        const bool columns_first = p[0].x == p[1].x && p[2].x == p[3].x && p[0].y == p[3].y && p[1].y == p[2].y;
        const bool rows_first = p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x;
        if (columns_first || rows_first) {
            const int32_t left = std::min(p[0].x, p[2].x), right = std::max(p[0].x, p[2].x);
            const int32_t top = std::min(p[0].y, p[2].y), bottom = std::max(p[0].y, p[2].y);
            gdi::rectangle(msw->drawing_dc, left, top, right + 1, bottom + 1);
            return;
        }
    }
    if (p.size() >= 2)
        gdi::polygon(msw->drawing_dc, p.data(), p.size());
}

/* True when GDI cannot fill this face as the core means it. */
bool face_needs_standard(const tt_msw_data *msw, const tt_msw_face_request &face, bool colorized)
{
    if (colorized && msw->bits_pixel == 4)
        return true;
    if (msw_metafile_like_kind(msw->output_kind) && !msw->enhanced_metafiles && face.pattern != 0)
        return true;
    if (face.pattern == MSW_IMAGE_PATTERN) {
        const tt_pixel_block *image = face.face ? face.face->user_pattern : nullptr;
        if (!image || !image->data || image->element_size <= 0 || image->element_count <= 0)
            return true;
        if ((image->element_size > 8 || image->element_count > 8) &&
            !(msw->dib_pattern_brushes && !small_platform(msw)))
            return true;
    }
    return false;
}

/* Whether the face's user pattern leaves some pixels undrawn (mode 1 draws
 * only its set pixels, mode 2 only its clear ones) and can be laid so: on
 * a true-colour DC outside XOR drawing, where the kept pixels are first
 * cleared and then given their colour. Elsewhere such a pattern is laid
 * whole. */
bool partial_user_pattern(const tt_msw_data *msw, const tt_msw_face_request &face)
{
    if (face.pattern != MSW_IMAGE_PATTERN || face.requested || !face.face || !face.face->user_pattern)
        return false;
    const int32_t mode = face.face->user_pattern_mode;
    return (mode == 1 || mode == 2) && msw->color_mode == 1 && msw->current_rop != MSW_ROP_XOR;
}

/* Lays a user pattern that keeps only some pixels over the outline: the
 * mask brush ANDed in, then the paint brush ORed in. */
void draw_partial_pattern(tt_net_rendition *rendition, tt_msw_data *msw, tt_msw_face_request face,
                          const tt_line_rendition *edge, const std::vector<Point> &points)
{
    const Handle dc = msw->drawing_dc;
    const int32_t rop = gdi::get_rop2(dc);
    int32_t pass = 0;
    for (const int32_t which : {MSW_IMAGE_PASS_MASK, MSW_IMAGE_PASS_PAINT}) {
        face.image_pass = which;
        msw_select_face_brush(rendition, msw, face, &pass, false);
        gdi::select_object(dc, gdi::stock_object(gdi::Stock::NullPen));
        gdi::set_rop2(dc, which == MSW_IMAGE_PASS_MASK ? gdi::kRopMaskPen : gdi::kRopMergePen);
        msw->batch.kind = MSW_BATCH_POLYGONS;
        paint_polygon(msw, points);
    }
    gdi::set_rop2(dc, rop);
    msw->batch.kind = MSW_BATCH_NONE;
    msw->cached_state_id = -1;
    msw->cached_edge_id = -1;
    if (edge && points.size() >= 2) {
        // The outline the one-pass face draws with its pen.
        int32_t edge_pass = 0;
        if (msw_select_line_pen(rendition, msw, edge, &edge_pass)) {
            gdi::select_object(dc, gdi::stock_object(gdi::Stock::NullBrush));
            std::vector<Point> closed = points;
            closed.push_back(points.front());
            gdi::polyline(dc, closed.data(), closed.size());
        }
    }
}

/* Draws a filled outline with the face's brush, and with the pen of `edge`
 * when one is given (a face), in one or two passes; keeps the cached ids. */
void draw_filled(tt_net_rendition *rendition, tt_msw_data *msw, const tt_msw_face_request &face,
                 const tt_line_rendition *edge, const std::vector<Point> &points)
{
    if (partial_user_pattern(msw, face)) {
        draw_partial_pattern(rendition, msw, face, edge, points);
        return;
    }
    const int32_t edge_id = edge ? edge->serial : -1;
    int32_t pass = 0, edge_pass = 0;
    const bool select = face.requested || face.id != msw->cached_state_id || edge_id != msw->cached_edge_id ||
                        msw_xor_palette(msw);
    if (select) {
        msw_select_face_brush(rendition, msw, face, &pass, false);
        if (edge && !msw_select_line_pen(rendition, msw, edge, &edge_pass))
            gdi::select_object(msw->drawing_dc, gdi::stock_object(gdi::Stock::NullPen));
    }
    msw->batch.kind = MSW_BATCH_POLYGONS;
    paint_polygon(msw, points);
    const bool second = pass && (!edge || edge_pass);
    if (second) {
        msw_select_face_brush(rendition, msw, face, &pass, false);
        if (edge)
            msw_select_line_pen(rendition, msw, edge, &edge_pass);
        paint_polygon(msw, points);
    }
    msw->batch.kind = MSW_BATCH_NONE;
    msw->cached_state_id = second || face.requested ? -1 : face.id;
    msw->cached_edge_id = second || face.requested ? -1 : edge_id;
}

/* ---- polylines ---- */

void msw_draw_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points)
        return;
    const tt_line_rendition *line = rendition->line;
    const int32_t weight = msw_line_weight(rendition, line);
    const bool deferred = rendition->effects && rendition->effects->transparency_deferred == RENDITION_YES;
    if (!line || deferred || line_needs_standard(rendition, msw, line, weight, MSW_LINE_STYLE_STANDARD_FLAGS)) {
        standard().draw_dc_polyline(rendition, count, points);
        return;
    }
    const int32_t n = point_count(count);
    if (outside_gdi_range(points, n)) {
        // GDI takes coordinates up to 32000 only, and the standard action
        // draws nothing for a thin solid line: the line is cut to the window
        // here and its pieces come back through this action. A piece still
        // out of range (a window beyond that size) goes to the standard
        // action.
        if (msw->batch.window_clip_depth > 0) {
            standard().draw_dc_polyline(rendition, count, points);
            return;
        }
        ++msw->batch.window_clip_depth;
        clip_draw_lines(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0, CLIP_WINDOW);
        --msw->batch.window_clip_depth;
        return;
    }
    if (cutting_planes(rendition)) {
        clip_draw_lines(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0, CLIP_CUTTING_PLANES);
        return;
    }
    msw_batch_check(rendition, msw, MSW_BATCH_POLYLINES, 2);
    msw_prepare_clip(rendition, msw);
    const int32_t line_id = line->serial;
    if (line_id != msw->cached_state_id || msw_xor_palette(msw)) {
        msw_flush_batch(msw, true);
        msw->cached_state_id = -1;
    }
    const bool extend = weight < 2 && !msw_metafile_like_kind(msw->output_kind);
    bool two_passes = false;

    auto draw_piece = [&](const tt_dc_point *piece, int32_t size) -> bool {
        if (size < 1 || (size < 2 && !extend))
            return true;
        msw_batch_check(rendition, msw, MSW_BATCH_POLYLINES, size + (extend ? 1 : 0));
        int32_t pass = 0;
        if (msw->cached_state_id != line_id) {
            if (!msw_select_line_pen(rendition, msw, line, &pass))
                return false;
            msw->cached_state_id = line_id;
        }
        if (msw->poly_polyline && weight < 2 && !pass && msw_batch_add(msw, piece, size, extend, false)) {
            msw->batch.kind = MSW_BATCH_POLYLINES;
            return true;
        }
        msw_flush_batch(msw, true);
        const std::vector<Point> p = gdi_points(msw, piece, size, extend);
        gdi::polyline(msw->drawing_dc, p.data(), p.size());
        if (pass) {
            msw_select_line_pen(rendition, msw, line, &pass);
            gdi::polyline(msw->drawing_dc, p.data(), p.size());
            two_passes = true;
            msw->cached_state_id = -1;  // the next piece starts its passes again
        }
        return true;
    };

    bool drawn = true;
    if (count <= 0) {
        for (int32_t i = 0; drawn && i < -count / 2; ++i)
            drawn = draw_piece(points + 2 * i, 2);
    } else if (count <= MSW_BATCH_LIMIT) {
        drawn = draw_piece(points, count);
    } else {
        for (int32_t start = 0; drawn && start < count - 1; start += MSW_POLYLINE_PIECE - 1)
            drawn = draw_piece(points + start, std::min(MSW_POLYLINE_PIECE, count - start));
    }
    if (!drawn) {
        // No pen can be made for this line: the standard action draws it.
        msw->cached_state_id = -1;
        standard().draw_dc_polyline(rendition, count, points);
        return;
    }
    msw->cached_state_id = two_passes ? -1 : line_id;
    msw->cached_edge_id = -1;
}

/* ---- the window rectangle, polygons, faces and triangles ---- */

void msw_fill_window_rectangle(tt_net_rendition *rendition, int32_t left, int32_t right, int32_t bottom, int32_t top)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw)
        return;
    const tt_msw_face_request face = msw_face_request(rendition);
    if (face.pattern != 0) {
        // Its hatch would start at GDI's origin, not the window's: the
        // standard polygon takes it, widened to the pixels Rectangle covers.
        standard().fill_window_rectangle(rendition, left, right + 1, bottom - 1, top);
        return;
    }
    msw_batch_check(rendition, msw, MSW_BATCH_POLYGONS, 5);
    msw_prepare_clip(rendition, msw);
    const int32_t L = msw->last_line;
    int32_t box[4];
    if ((msw_debug_word(msw->display) & MSW_DEBUG_EDGE_PEN) || msw->output_kind == MSW_APPLICATION_HARD_COPY) {
        box[0] = left, box[1] = L - top, box[2] = right + 1, box[3] = L - bottom + 1;
    } else if (msw->technology != gdi::kTechPlotter || msw->raster_device) {
        box[0] = left, box[1] = L - top, box[2] = right + 2, box[3] = L - bottom + 2;
    } else {
        box[0] = left - 1, box[1] = L - top - 1, box[2] = right + 1, box[3] = L - bottom + 1;
    }
    int32_t pass = 0;
    if (face.id != msw->cached_state_id || msw->cached_edge_id != -1 || msw_xor_palette(msw))
        msw_select_face_brush(rendition, msw, face, &pass, true);
    gdi::rectangle(msw->drawing_dc, box[0], box[1], box[2], box[3]);
    const bool second = pass != 0;
    if (second) {
        msw_select_face_brush(rendition, msw, face, &pass, true);
        gdi::rectangle(msw->drawing_dc, box[0], box[1], box[2], box[3]);
    }
    pass = second;
    msw->cached_state_id = pass || msw_xor_palette(msw) ? -1 : face.id;
    msw->cached_edge_id = -1;
}

void fill_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                  const tt_msw_face_request &face, void (*fallback)(tt_net_rendition *, int32_t, const tt_dc_point *))
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points || count < 3)
        return;
    if (face_needs_standard(msw, face, face.requested) || count + 1 > MSW_BATCH_LIMIT) {
        fallback(rendition, count, points);
        return;
    }
    if (cutting_planes(rendition)) {
        clip_draw_polygon(rendition, count, points, face.requested ? &face.requested_rgb : nullptr,
                          CLIP_CUTTING_PLANES | (face.requested ? CLIP_ONE_COLOR : 0));
        return;
    }
    msw_batch_check(rendition, msw, MSW_BATCH_POLYGONS, count + 1);
    msw_prepare_clip(rendition, msw);
    draw_filled(rendition, msw, face, nullptr, gdi_points(msw, points, count, false));
}

void msw_draw_dc_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    fill_polygon(rendition, count, points, msw_face_request(rendition), standard().draw_dc_polygon);
}

void standard_colorized_polygon_of(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
thread_local uint32_t colorized_fallback_color = 0;

void standard_colorized_polygon_of(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    standard().draw_dc_colorized_polygon(rendition, count, points, colorized_fallback_color);
}

void msw_draw_dc_colorized_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                   uint32_t color)
{
    tt_msw_face_request face = msw_face_request(rendition);
    face.id = -1;
    face.pattern = 0;
    face.requested = true;
    face.requested_rgb = color & 0xFFFFFFu;
    colorized_fallback_color = color;
    fill_polygon(rendition, count, points, face, standard_colorized_polygon_of);
}

void msw_draw_dc_face(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points || count < 3)
        return;
    const tt_msw_face_request face = msw_face_request(rendition);
    const tt_line_rendition *edge = rendition->edge;
    const int32_t edge_weight = msw_line_weight(rendition, edge);
    const tt_line_style *edge_style = edge ? edge->style : nullptr;
    bool standard_face = face_needs_standard(msw, face, false) || count > MSW_BATCH_LIMIT;
    if (edge && !standard_face) {
        if (!style_solid(edge_style) && !(msw->platform == PLATFORM_WIN32S && edge_weight == 1))
            standard_face = true;
        else if (edge_style && (edge_style->flags & MSW_EDGE_STYLE_STANDARD_FLAGS))
            standard_face = true;
        else if (small_platform(msw) && edge_weight >= 4 && msw_line_join_code(edge) != 1)
            standard_face = true;
        else if (edge_weight > 1 && weight_scale(rendition->display) != 1.0f &&
                 !absolute_weight(rendition->display, edge_style))
            standard_face = true;
    }
    if (standard_face) {
        standard().draw_dc_face(rendition, count, points);
        return;
    }
    if (cutting_planes(rendition)) {
        standard().draw_dc_face(rendition, count, points);  // fill and outline each cut through these actions
        return;
    }
    // The outline is closed: GDI closes the polygon itself.
    int32_t n = count;
    if (n > 3 && points[n - 1].x == points[0].x && points[n - 1].y == points[0].y)
        --n;
    msw_batch_check(rendition, msw, MSW_BATCH_POLYGONS, n + 1);
    msw_prepare_clip(rendition, msw);
    draw_filled(rendition, msw, face, edge, gdi_points(msw, points, n, false));
}

template <typename ColorOf>
void each_triangle(int32_t count, const tt_dc_point *points, ColorOf fn)
{
    if (count > 0) {
        for (int32_t i = 0; i + 2 < count; ++i)
            fn(i, points + i);
    } else {
        for (int32_t i = 0; i < -count / 3; ++i)
            fn(i, points + 3 * i);
    }
}

void msw_draw_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points)
        return;
    const tt_msw_face_request face = msw_face_request(rendition);
    if (face_needs_standard(msw, face, false)) {
        standard().draw_dc_polytriangle(rendition, count, points);
        return;
    }
    if (cutting_planes(rendition)) {
        clip_draw_triangles(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0, CLIP_CUTTING_PLANES);
        return;
    }
    msw_batch_check(rendition, msw, MSW_BATCH_POLYGONS, 4);
    msw_prepare_clip(rendition, msw);
    each_triangle(count, points, [&](int32_t, const tt_dc_point *t) {
        draw_filled(rendition, msw, face, nullptr, gdi_points(msw, t, 3, false));
    });
}

void msw_draw_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                        const uint32_t *colors, int32_t single)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points || !colors)
        return;
    tt_msw_face_request face = msw_face_request(rendition);
    face.pattern = 0;
    face.id = -1;
    face.requested = true;
    if (face_needs_standard(msw, face, true))
        return;
    if (cutting_planes(rendition)) {
        clip_draw_triangles(rendition, count, points, colors, nullptr, nullptr, nullptr, 0, 0,
                            CLIP_CUTTING_PLANES | (single ? CLIP_ONE_COLOR : CLIP_COLOR_PER_PRIMITIVE));
        return;
    }
    msw_batch_check(rendition, msw, MSW_BATCH_POLYGONS, 4);
    msw_prepare_clip(rendition, msw);
    each_triangle(count, points, [&](int32_t i, const tt_dc_point *t) {
        face.requested_rgb = colors[single ? 0 : i] & 0xFFFFFFu;
        draw_filled(rendition, msw, face, nullptr, gdi_points(msw, t, 3, false));
    });
}

/* A gouraud polytriangle on GDI, which has no shaded fill: each triangle is
 * filled in the mean of its three vertex colours (channel by channel,
 * truncated) through the colorized triangle path, so that a smooth lit
 * surface shows its shading face by face instead of nothing. */
void msw_draw_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      const uint32_t *colors)
{
    if (!rendition || !points || !colors)
        return;
    const int32_t triangles = count > 0 ? count - 2 : -count / 3;
    if (triangles <= 0)
        return;
    constexpr int32_t kStackTriangles = 128;
    uint32_t stack_colors[kStackTriangles];
    std::vector<uint32_t> heap_colors;
    uint32_t *means = stack_colors;
    if (triangles > kStackTriangles) {
        heap_colors.resize(static_cast<size_t>(triangles));
        means = heap_colors.data();
    }
    for (int32_t i = 0; i < triangles; ++i) {
        const uint32_t *v = count > 0 ? colors + i : colors + 3 * i;
        uint32_t mean = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t sum = ((v[0] >> shift) & 0xFFu) + ((v[1] >> shift) & 0xFFu) + ((v[2] >> shift) & 0xFFu);
            mean |= (sum / 3) << shift;
        }
        means[i] = mean;
    }
    msw_draw_dc_colorized_polytriangle(rendition, count, points, means, 0);
}

/* ---- markers, ellipses and arcs ---- */

void msw_draw_dc_polymarker(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                            const float *rotations, const float *sizes)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw) {
        standard().draw_dc_polymarker(rendition, count, points, rotations, sizes);
        return;
    }
    // Marker faces get a solid pen of their own colour, so that small
    // markers are not eaten by GDI's null-pen rule.
    const int32_t saved = msw->ellipse_fill;
    msw->ellipse_fill = -1;
    msw->cached_state_id = -1;
    standard().draw_dc_polymarker(rendition, count, points, rotations, sizes);
    if ((msw = msw_data(rendition->display)) != nullptr) {
        msw->ellipse_fill = saved;
        msw->cached_state_id = -1;
    }
}

struct ellipse_box {
    int32_t left, top, right, bottom;
};

ellipse_box box_of(const tt_msw_data *msw, const tt_dc_point *centre, const tt_dc_point *radii)
{
    const int32_t cx = msw_truncate(centre->x), cy = msw_truncate(centre->y);
    const int32_t rx = msw_truncate(radii->x), ry = msw_truncate(radii->y);
    const int32_t L = msw->last_line;
    return ellipse_box{cx - rx, L - cy - ry, cx + rx + 1, L - cy + ry + 1};
}

void msw_draw_dc_ellipse(tt_net_rendition *rendition, const tt_dc_point *centre, const tt_dc_point *radii)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !centre || !radii)
        return;
    msw_batch_check(rendition, msw, MSW_BATCH_POLYGONS, 5);
    msw_prepare_clip(rendition, msw);
    const tt_msw_face_request face = msw_face_request(rendition);
    const ellipse_box b = box_of(msw, centre, radii);
    const int32_t saved = msw->ellipse_fill;
    msw->ellipse_fill = -1;
    int32_t pass = 0;
    msw_select_face_brush(rendition, msw, face, &pass, false);
    gdi::ellipse(msw->drawing_dc, b.left, b.top, b.right, b.bottom);
    if (pass) {
        msw_select_face_brush(rendition, msw, face, &pass, false);
        gdi::ellipse(msw->drawing_dc, b.left, b.top, b.right, b.bottom);
    }
    msw->ellipse_fill = saved;
    // The edge pen is the face colour's, not what a polygon of this face
    // selects.
    msw->cached_state_id = -1;
    msw->cached_edge_id = -1;
}

void msw_draw_dc_outline_ellipse(tt_net_rendition *rendition, const tt_dc_point *centre, const tt_dc_point *radii)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !centre || !radii)
        return;
    const tt_line_rendition *line = rendition->line;
    const int32_t weight = msw_line_weight(rendition, line);
    if (!line || line_needs_standard(rendition, msw, line, weight, MSW_EDGE_STYLE_STANDARD_FLAGS)) {
        standard().draw_dc_outline_ellipse(rendition, centre, radii);
        return;
    }
    msw_batch_check(rendition, msw, MSW_BATCH_BEZIER, 5);
    msw_prepare_clip(rendition, msw);
    const ellipse_box b = box_of(msw, centre, radii);
    int32_t pass = 0;
    if (!msw_select_line_pen(rendition, msw, line, &pass)) {
        standard().draw_dc_outline_ellipse(rendition, centre, radii);
        return;
    }
    gdi::select_object(msw->drawing_dc, msw->stock_null_brush ? msw->stock_null_brush
                                                              : gdi::stock_object(gdi::Stock::NullBrush));
    gdi::ellipse(msw->drawing_dc, b.left, b.top, b.right, b.bottom);
    if (pass) {
        msw_select_line_pen(rendition, msw, line, &pass);
        gdi::ellipse(msw->drawing_dc, b.left, b.top, b.right, b.bottom);
    }
    msw->cached_state_id = -1;  // the null brush is selected: faces select theirs again
    msw->cached_edge_id = -1;
}

/* Whether every point (x, y, z triples) is kept by the rendition's
 * cutting planes; true without cutting planes. */
bool kept_by_cutting_planes(const tt_net_rendition *rendition, const float *points, int32_t count)
{
    const tt_transform_rendition *t = rendition->transform;
    if (!t || !(t->flags & TRANSFORM_CUTTING_PLANES) || !t->cutting_planes || !t->cutting_planes->sets)
        return true;
    tt_plane_set_arrays gathered;
    gather_plane_sets(t->cutting_planes->sets, (t->flags & TRANSFORM_DEVICE_MODE) != 0, &gathered);
    const int32_t sets = static_cast<int32_t>(gathered.sets.size());
    for (int32_t i = 0; i < count; ++i)
        if (!point_inside_cutting_planes(sets, gathered.sets.data(), points[3 * i], points[3 * i + 1],
                                         points[3 * i + 2]))
            return false;
    return true;
}

bool bezier_outside_gdi_range(const float *points, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!(std::fabs(points[3 * i]) <= MSW_COORDINATE_LIMIT && std::fabs(points[3 * i + 1]) <= MSW_COORDINATE_LIMIT))
            return true;
    return false;
}

/* Draws `count` Bezier points (device coordinates, y up) with the pen of
 * `line`: PolyBezier, twice for a second XOR pass. False, with nothing
 * drawn, when no pen can be had. */
bool draw_device_bezier(tt_net_rendition *rendition, tt_msw_data *msw, const tt_line_rendition *line,
                        const float *points, int32_t count)
{
    const int32_t L = msw->last_line;
    std::vector<Point> p;
    p.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        p.push_back(Point{msw_truncate(points[3 * i]), L - msw_truncate(points[3 * i + 1])});
    msw_batch_check(rendition, msw, MSW_BATCH_BEZIER, count);
    msw_prepare_clip(rendition, msw);
    const int32_t line_id = line->serial;
    int32_t pass = 0;
    if (line_id != msw->cached_state_id || msw_xor_palette(msw)) {
        if (!msw_select_line_pen(rendition, msw, line, &pass))
            return false;
    }
    msw_flush_batch(msw, true);
    gdi::poly_bezier(msw->drawing_dc, p.data(), p.size());
    if (pass) {
        msw_select_line_pen(rendition, msw, line, &pass);
        gdi::poly_bezier(msw->drawing_dc, p.data(), p.size());
    }
    msw->cached_state_id = pass || msw_xor_palette(msw) ? -1 : line_id;
    msw->cached_edge_id = -1;
    return true;
}

void msw_draw_dc_elliptical_arc(tt_net_rendition *rendition, const tt_dc_point *centre, const tt_dc_point *radii,
                                float start, float end)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !centre || !radii)
        return;
    const tt_line_rendition *line = rendition->line;
    const int32_t weight = msw_line_weight(rendition, line);
    if (!line || line_needs_standard(rendition, msw, line, weight, MSW_LINE_STYLE_STANDARD_FLAGS)) {
        standard().draw_dc_elliptical_arc(rendition, centre, radii, start, end);
        return;
    }
    const float q[3] = {centre->x, centre->y, 0.0f}, u[3] = {radii->x, 0.0f, 0.0f}, v[3] = {0.0f, radii->y, 0.0f};
    float points[3 * ELLIPSE_BEZIER_POINTS];
    int32_t count = 0;
    ellipse_arc_to_bezier(q, u, v, start, end, &count, points);
    for (int32_t i = 0; i < count; ++i)
        points[3 * i + 2] = centre->z;
    // A Bezier cannot be cut: an arc the planes cut is drawn as the
    // standard polyline, which they do cut.
    if (count < 4 || !kept_by_cutting_planes(rendition, points, count) ||
        !draw_device_bezier(rendition, msw, line, points, count))
        standard().draw_dc_elliptical_arc(rendition, centre, radii, start, end);
}

/* ---- 3D curves as Bezier curves ---- */

/* Whether a 3D point lies in front of the eye under a perspective
 * transform (always under the others). */
bool in_front(const tt_transform_rendition *t, const float *p)
{
    if (t->projection_mode != PROJECTION_MODE_PERSPECTIVE && t->projection_mode != PROJECTION_MODE_PERSPECTIVE_DEPTH)
        return true;
    if (!t->complete)
        return false;
    const float *m = t->complete->elements;
    return p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15] >= t->near_limit;
}

/* The device point of a 3D point by the transform part; false behind the
 * eye. */
bool device_point_of(const tt_transform_rendition *t, const float *p, float *out)
{
    if (!t->complete || t->projection_mode == PROJECTION_MODE_IDENTITY) {
        out[0] = p[0], out[1] = p[1], out[2] = 0.0f;
        return true;
    }
    const float *m = t->complete->elements;
    if (t->projection_mode == PROJECTION_MODE_PLANAR) {
        out[0] = p[0] * m[0] + p[1] * m[4] + m[12];
        out[1] = p[0] * m[1] + p[1] * m[5] + m[13];
        out[2] = 0.0f;
        return true;
    }
    float h[4];
    for (int k = 0; k < 4; ++k)
        h[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
    const bool perspective = t->projection_mode == PROJECTION_MODE_PERSPECTIVE ||
                             t->projection_mode == PROJECTION_MODE_PERSPECTIVE_DEPTH;
    const bool depth = t->projection_mode == PROJECTION_MODE_AFFINE_DEPTH ||
                       t->projection_mode == PROJECTION_MODE_PERSPECTIVE_DEPTH;
    const float w = perspective ? h[3] : 1.0f;
    if (perspective && !(w >= t->near_limit))
        return false;
    out[0] = h[0] / w, out[1] = h[1] / w, out[2] = depth ? h[2] / w : 0.0f;
    return true;
}

void msw_draw_3d_elliptical_arc(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !item)
        return;
    const tt_line_rendition *line = rendition->line;
    const tt_transform_rendition *t = rendition->transform;
    // Chords and wedges are closed by straight edges a Bezier of the
    // outline does not have; an arc of three collinear points is a
    // polyline.
    bool standard_action = item->type == TYPE_CIRCULAR_CHORD || item->type == TYPE_CIRCULAR_WEDGE ||
                           (item->type == TYPE_CIRCULAR_ARC && (item->flags & ARC_DEGENERATE)) || !line || !t ||
                           cutting_planes(rendition);
    if (!standard_action)
        standard_action =
            line_needs_standard(rendition, msw, line, msw_line_weight(rendition, line), MSW_LINE_STYLE_STANDARD_FLAGS);
    float points[3 * ELLIPSE_BEZIER_POINTS];
    int32_t count = 0;
    if (!standard_action) {
        // Under a perspective the outline must lie wholly in front of the
        // eye: the Bezier of points behind it means nothing.
        tt_ellipse_frame frame;
        conic_arc_frame(item, &frame);
        for (int corner = 0; corner < 4 && !standard_action; ++corner) {
            float p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = frame.centre[k] + (corner & 1 ? -1.0f : 1.0f) * frame.major[k] +
                       (corner & 2 ? -1.0f : 1.0f) * frame.minor[k];
            standard_action = !in_front(t, p);
        }
    }
    if (!standard_action) {
        conic_to_device_bezier(rendition, item, &count, points);
        standard_action = count < 4 || bezier_outside_gdi_range(points, count);
    }
    if (standard_action || !draw_device_bezier(rendition, msw, line, points, count))
        standard().draw_3d_elliptical_arc(rendition, item);
}

void msw_draw_3d_ellipse(tt_net_rendition *rendition, tt_object_header *item)
{
    if (!rendition || !item)
        return;
    if (!rendition->face || rendition->face->drawing_mode != FACE_DRAW_NONE || !rendition->edge) {
        standard().draw_3d_ellipse(rendition, item);
        return;
    }
    // Edges only: the outline is the conic's arc drawn with the edge part.
    tt_net_rendition *clone = clone_net_rendition(rendition);
    if (clone->line != clone->edge) {
        release_line_rendition(clone->line);
        clone->line = clone->edge;
        ++clone->edge->reference_count;
    }
    clone->display->actions->draw_3d_elliptical_arc(clone, item);
    free_net_rendition(clone);
}

void msw_draw_3d_nurbs_curve(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !item || item->type != TYPE_NURBS_CURVE)
        return;
    const tt_line_rendition *line = rendition->line;
    const tt_transform_rendition *t = rendition->transform;
    const bool view_dependent = rendition->geometry && rendition->geometry->nurbs_view_dependent;
    if (view_dependent || !line || !t ||
        line_needs_standard(rendition, msw, line, msw_line_weight(rendition, line), MSW_LINE_STYLE_STANDARD_FLAGS)) {
        standard().draw_3d_nurbs_curve(rendition, item);
        return;
    }
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(item);
    tt_polyline polyline;
    if (!nurbs_curve_polyline(rendition, curve, &polyline))
        return;  // a curve that gives no points draws nothing either way
    const int32_t n = polyline.point_count;
    bool standard_action = n < 2 || int64_t{4} * n > MSW_BATCH_LIMIT;
    std::vector<float> bezier;
    if (!standard_action) {
        bezier.resize(3 * static_cast<size_t>(3 * n - 2));
        polyline_to_bezier(bezier.data(), polyline.points, n);
        const int32_t count = 3 * n - 2;
        for (int32_t i = 0; i < count && !standard_action; ++i) {
            float device[3];
            standard_action = !device_point_of(t, &bezier[3 * static_cast<size_t>(i)], device);
            std::copy(device, device + 3, &bezier[3 * static_cast<size_t>(i)]);
        }
        standard_action = standard_action || bezier_outside_gdi_range(bezier.data(), count) ||
                          !kept_by_cutting_planes(rendition, bezier.data(), count) ||
                          !draw_device_bezier(rendition, msw, line, bezier.data(), count);
    }
    release_nurbs_curve_polyline(&polyline);
    if (standard_action)
        standard().draw_3d_nurbs_curve(rendition, item);
}

/* ---- dots ---- */

template <ColorRef (*Convert)(const tt_msw_data *, uint32_t)>
void draw_dots(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points || count <= 0)
        return;
    msw_flush_batch(msw, true);
    msw_prepare_clip(rendition, msw);
    const ColorRef color = Convert(msw, rendition->line ? rendition->line->color : 0);
    const int32_t L = msw->last_line;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = msw_truncate(points[i].x), y = L - msw_truncate(points[i].y);
        if (msw->set_pixel_fast)
            gdi::set_pixel_fast(msw->drawing_dc, x, y, color);
        else
            gdi::set_pixel(msw->drawing_dc, x, y, color);
    }
}

ColorRef dot_true_color(const tt_msw_data *, uint32_t c)
{
    return ((c >> 16) & 0xFFu) | (c & 0xFF00u) | ((c & 0xFFu) << 16);
}

ColorRef dot_palette(const tt_msw_data *, uint32_t c) { return gdi::palette_index(c & 0xFFFFu); }

ColorRef dot_mapped(const tt_msw_data *msw, uint32_t c)
{
    uint32_t index = c & 0xFFFFu;
    if (msw->dib_header && msw->dib_header_size > static_cast<int32_t>(gdi::kDibHeaderSize + 2 * index)) {
        uint16_t mapped = 0;
        std::memcpy(&mapped, msw->dib_header + gdi::kDibHeaderSize + 2 * index, 2);
        index = mapped;
    }
    return gdi::palette_index(index);
}

/* ---- metafiles without enhanced-metafile support ---- */

/* A GDI colour for a one-call object: true colour RGB, a palette index, or
 * none in the mapped mode (false). */
bool one_call_color(const tt_msw_data *msw, uint32_t color, ColorRef *out)
{
    switch (msw->color_mode) {
    case 0: *out = gdi::palette_index(color & 0xFFFFu); return true;
    case 2: return false;
    default: *out = dot_true_color(msw, color); return true;
    }
}

void metafile_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points)
        return;
    const tt_line_rendition *line = rendition->line;
    const int32_t weight = msw_line_weight(rendition, line);
    if (!line || weight > 1 || (!style_solid(line->style) && msw->platform != PLATFORM_WIN32S)) {
        standard().draw_dc_polyline(rendition, count, points);
        return;
    }
    ColorRef color = 0;
    if (!one_call_color(msw, line->color, &color))
        return;
    msw_flush_batch(msw, true);
    msw_prepare_clip(rendition, msw);
    auto piece = [&](const tt_dc_point *p, int32_t size) {
        if (size < 2)
            return;
        const std::vector<Point> q = gdi_points(msw, p, size, false);
        Handle pen = gdi::create_pen(gdi::kPenSolid, 1, color);
        if (!pen)
            return;
        gdi::select_object(msw->drawing_dc, pen);
        gdi::polyline(msw->drawing_dc, q.data(), q.size());
        gdi::select_object(msw->drawing_dc, gdi::stock_object(gdi::Stock::NullPen));
        gdi::delete_object(pen);
    };
    if (count <= 0) {
        for (int32_t i = 0; i < -count / 2; ++i)
            piece(points + 2 * i, 2);
    } else {
        for (int32_t start = 0; start < count - 1; start += MSW_POLYLINE_PIECE - 1)
            piece(points + start, std::min(MSW_POLYLINE_PIECE, count - start));
    }
    msw->cached_state_id = -1;
    msw->cached_edge_id = -1;
}

void metafile_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points)
        return;
    const tt_msw_face_request face = msw_face_request(rendition);
    if (face.pattern == MSW_IMAGE_PATTERN)
        return;
    ColorRef color = 0, contrast = 0;
    if (!one_call_color(msw, face.color, &color))
        return;
    one_call_color(msw, face.contrast_color, &contrast);
    msw_flush_batch(msw, true);
    msw_prepare_clip(rendition, msw);
    const tt_system_specific *world = system_specific_record();
    each_triangle(count, points, [&](int32_t, const tt_dc_point *t) {
        Handle brush = kNullHandle;
        if (face.pattern > 0 && face.pattern < GDI_OBJECT_SLOTS && world->gdi_objects &&
            world->gdi_objects[face.pattern]) {
            brush = gdi::create_pattern_brush(world->gdi_objects[face.pattern]);
            gdi::set_background_color(msw->drawing_dc, contrast);
            gdi::set_text_color(msw->drawing_dc, color);
        } else {
            brush = gdi::create_solid_brush(color);
        }
        if (!brush)
            return;
        gdi::select_object(msw->drawing_dc, gdi::stock_object(gdi::Stock::NullPen));
        gdi::select_object(msw->drawing_dc, brush);
        const std::vector<Point> q = gdi_points(msw, t, 3, false);
        gdi::polygon(msw->drawing_dc, q.data(), q.size());
        gdi::select_object(msw->drawing_dc, gdi::stock_object(gdi::Stock::NullBrush));
        gdi::delete_object(brush);
    });
    msw_reset_cached_state(msw);
}

/* ---- hatched polygons of printers and enhanced metafiles ---- */

/* A GDI colour of a device colour for objects made per call, in every
 * colour mode (the mapped mode through its table). */
ColorRef hatch_color(const tt_msw_data *msw, uint32_t color)
{
    switch (msw->color_mode) {
    case 0: return gdi::palette_index(color & 0xFFFFu);
    case 2: return dot_mapped(msw, color);
    default: return dot_true_color(msw, color);
    }
}

void hatch_line(Handle dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const Point p[2] = {{x0, y0}, {x1, y1}};
    gdi::polyline(dc, p, 2);
}

/* Fills the polygon with the face colour and draws its hatch as lines of
 * the contrast colour, clipped to the polygon by a region made from its
 * path: a printer's own hatch brushes differ from device to device, and a
 * metafile player's from ours. */
void draw_hatched(tt_net_rendition *rendition, tt_msw_data *msw, const tt_msw_face_request &face,
                  const std::vector<Point> &points)
{
    const tt_display *display = rendition->display;
    const float width_cm = display->device.physical_size[0];
    const int32_t w = width_cm > 0.0f
                          ? std::max(1, static_cast<int32_t>(display->device.pixels[0] / width_cm * (1.0f / 36.0f)))
                          : 1;
    const Handle dc = msw->drawing_dc;
    msw_flush_batch(msw, true);
    Handle brush = gdi::create_solid_brush(hatch_color(msw, face.color));
    Handle pen = gdi::create_pen(gdi::kPenSolid, w, hatch_color(msw, face.contrast_color));
    if (!brush || !pen) {
        if (brush)
            gdi::delete_object(brush);
        if (pen)
            gdi::delete_object(pen);
        return;
    }
    gdi::select_object(dc, brush);
    gdi::select_object(dc, gdi::stock_object(gdi::Stock::NullPen));
    gdi::polygon(dc, points.data(), points.size());
    gdi::select_object(dc, pen);

    const int32_t code = face.pattern > 8 ? face.pattern - 8 : face.pattern;
    if (code >= 1 && code <= 8 && msw->paths) {
        std::vector<Point> closed = points;
        closed.push_back(points.front());
        gdi::begin_path(dc);
        gdi::polyline(dc, closed.data(), closed.size());
        gdi::end_path(dc);
        if (Handle region = gdi::path_to_region(dc)) {
            gdi::combine_clip_region(dc, region, gdi::kRegionAnd);
            gdi::delete_object(region);
        }
        int32_t left = 65536, top = 65536, right = 0, bottom = 0;
        for (const Point &p : points) {
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
        const int32_t step = 8 * w;
        auto floor_to = [step](int32_t v) { return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step; };
        const int32_t x0 = floor_to(left), y0 = floor_to(top);
        const bool horizontal = code == 2 || code == 4;
        const bool vertical = code == 2 || code == 8;
        const bool rising = code == 3 || code == 5;
        const bool falling = code == 3 || code == 6;
        if (horizontal)
            for (int32_t y = y0; y <= bottom; y += step)
                hatch_line(dc, left, y, right + 1, y);
        if (vertical)
            for (int32_t x = x0; x <= right; x += step)
                hatch_line(dc, x, top, x, bottom + 1);
        const int32_t span = (right - left) + (bottom - top) + 2 * step;
        if (rising)  // x + y constant: rising to the right on the page
            for (int32_t c = floor_to(left + top); c <= right + bottom + step; c += step)
                hatch_line(dc, c - top, top, c - top - span, top + span);
        if (falling)  // x - y constant
            for (int32_t c = floor_to(left - bottom); c <= right - top + step; c += step)
                hatch_line(dc, c + top - span, top - span, c + top + span, top + span);
        if (code == 1 || code == 7)
            for (int32_t y = y0; y <= bottom; y += step)
                for (int32_t x = x0; x <= right; x += step) {
                    if (code == 7) {
                        gdi::rectangle(dc, x, y, x + 2 * w, y + 2 * w);
                    } else {
                        const Point square[5] = {{x + 4 * w, y}, {x + step, y}, {x + step, y + 4 * w},
                                                 {x + 4 * w, y + 4 * w}, {x + 4 * w, y}};
                        gdi::polyline(dc, square, 5);
                    }
                }
    }
    gdi::select_object(dc, gdi::stock_object(gdi::Stock::NullPen));
    gdi::select_object(dc, gdi::stock_object(gdi::Stock::NullBrush));
    gdi::delete_object(pen);
    gdi::delete_object(brush);
    // The hatch clip is gone with the next clip set from a rendition.
    msw_reset_cached_state(msw);
    msw_flush_batch(msw, true);
}

void hatched_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points || count < 3)
        return;
    const tt_msw_face_request face = msw_face_request(rendition);
    if (face.pattern == MSW_IMAGE_PATTERN || cutting_planes(rendition)) {
        standard().draw_dc_polygon(rendition, count, points);
        return;
    }
    msw_prepare_clip(rendition, msw);
    draw_hatched(rendition, msw, face, gdi_points(msw, points, count, false));
}

void hatched_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_msw_data *msw = ready(rendition);
    if (!msw || !points)
        return;
    const tt_msw_face_request face = msw_face_request(rendition);
    if (face.pattern == MSW_IMAGE_PATTERN)
        return;
    if (cutting_planes(rendition)) {
        clip_draw_triangles(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0, CLIP_CUTTING_PLANES);
        return;
    }
    each_triangle(count, points, [&](int32_t, const tt_dc_point *t) {
        msw_prepare_clip(rendition, msw);
        draw_hatched(rendition, msw, face, gdi_points(msw, t, 3, false));
    });
}

} // namespace

/* ---- shared with the other files of the driver ---- */

void msw_draw_dots_true_color(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    draw_dots<dot_true_color>(rendition, count, points);
}

void msw_draw_dots_palette(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    draw_dots<dot_palette>(rendition, count, points);
}

void msw_draw_dots_mapped(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    draw_dots<dot_mapped>(rendition, count, points);
}

void msw_install_primitive_actions(tt_driver_actions *actions)
{
    actions->fill_window_rectangle = msw_fill_window_rectangle;
    actions->draw_dc_polyline = msw_draw_dc_polyline;
    actions->draw_dc_polygon = msw_draw_dc_polygon;
    actions->draw_dc_face = msw_draw_dc_face;
    actions->draw_dc_colorized_polygon = msw_draw_dc_colorized_polygon;
    actions->draw_dc_polytriangle = msw_draw_dc_polytriangle;
    actions->draw_dc_colorized_polytriangle = msw_draw_dc_colorized_polytriangle;
    actions->draw_dc_gouraud_polytriangle = msw_draw_dc_gouraud_polytriangle;
    actions->draw_dc_polymarker = msw_draw_dc_polymarker;
    actions->draw_dc_ellipse = msw_draw_dc_ellipse;
    actions->draw_dc_elliptical_arc = msw_draw_dc_elliptical_arc;
    actions->draw_dc_outline_ellipse = msw_draw_dc_outline_ellipse;
    actions->draw_3d_ellipse = msw_draw_3d_ellipse;
    actions->draw_3d_elliptical_arc = msw_draw_3d_elliptical_arc;
    actions->draw_3d_nurbs_curve = msw_draw_3d_nurbs_curve;
}

void msw_install_device_primitives(tt_display *display, tt_msw_data *msw)
{
    if (!display || !msw)
        return;
    if (msw_metafile_like_kind(msw->output_kind) && !msw->enhanced_metafiles) {
        display->own_actions.draw_dc_polyline = metafile_polyline;
        display->own_actions.draw_dc_polytriangle = metafile_polytriangle;
    }
    const bool printer = msw->output_kind == MSW_PRINTER || msw->output_kind == MSW_APPLICATION_HARD_COPY;
    if ((printer && msw->paths) || (msw_metafile_like_kind(msw->output_kind) && msw->enhanced_metafiles)) {
        display->own_actions.draw_dc_polygon = hatched_polygon;
        display->own_actions.draw_dc_polytriangle = hatched_polytriangle;
    }
}
