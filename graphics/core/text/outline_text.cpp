/*
 * outline_text.cpp - outline fonts drawn as geometry (see outline_text.h).
 *
 * A string is drawn glyph by glyph from the face's outline cache. Each
 * glyph's points are carried by the text matrix M (width scale, slant,
 * rotation, the caller's scales times the raster scale) and the pen
 * position P; what follows depends on the text's decoration and its
 * "transforms" mode:
 *   - the outline decoration draws each contour as a closed polyline
 *     (a 3D polyline item with full transforms, device lines otherwise);
 *   - a display that asks for device triangles (outline_text_triangles)
 *     gets each face cut into triangles by the face triangulator, clipped
 *     by their clip codes;
 *   - full transforms draw the glyph's cached triangle strips over the
 *     carried points through draw_3d_tristrip, small glyphs also as
 *     shrunken triangles that keep them visible; a display that fills and
 *     outlines device polygons itself gets the faces as polygons instead
 *     (text/outline_faces);
 *   - without transforms the carried points are device points, and the
 *     faces go to the device as triangles;
 *   - with the character position only, the strips are drawn in the text's
 *     own rendition.
 * Carrying the points by M and P before the strips are drawn stands for a
 * rendition whose modelling matrix is M followed by the move to P: the
 * same points reach the device, and no modelling matrix has to be
 * recomposed per glyph.
 */
#include "text/outline_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/device_projection.h"
#include "text/outline_faces.h"
#include "geometry/face_triangulator.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "geometry/tristrip_builder.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "update/font_table.h"
#include "text/glyph_cache.h"
#include "text/outline_builder.h"
#include "text/outline_catalogue.h"
#include "text/outline_fonts.h"
#include "update/display.h"
#include "update/display_lists.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;

/* Change flags of the temporary polyline items of outlined 3D text. */
constexpr uint32_t OUTLINE_POLYLINE_CHANGE_FLAGS = 0x4199a;

/* Clip codes of device points: outside the window's pixel rectangle on
 * one side, or behind the eye. */
constexpr uint32_t CLIP_LEFT = 0x1, CLIP_RIGHT = 0x2, CLIP_BOTTOM = 0x4, CLIP_TOP = 0x8, CLIP_BEHIND = 0x10;
/* The bit a triangle's shared codes may carry and still be drawn. */
constexpr uint32_t CLIP_NOT_DECISIVE = 0x20;

/* Glyphs covering more than this share of the window's pixel area are
 * drawn as strips; those covering less than the second are also drawn as
 * shrunken triangles. */
constexpr double STRIPS_AREA_SHARE = 0.005 / 100.0;
constexpr double SMALL_GLYPH_AREA_SHARE = 0.03 / 100.0;
/* How far a shrunken triangle's corners move toward its centroid. */
constexpr float SHRINK_TOWARD_CENTROID = 0.4f;
constexpr float THIRD = 0.33333334f;

void free_entry(tt_outline_cache_entry *entry)
{
    if (!entry)
        return;
    if (entry->points)
        pool_free(static_cast<size_t>(entry->point_count) * 3 * sizeof(float), entry->points);
    if (entry->face_list)
        pool_free(static_cast<size_t>(entry->face_list_length) * sizeof(int32_t), entry->face_list);
    for (tt_tristrip *set = entry->strips; set; set = set->next)
        release_display_list_chain(&set->display_lists, nullptr);
    release_tristrip_sets(entry->strips);
    pool_free(sizeof(tt_outline_cache_entry), entry);
}

/* Row-vector 4 x 4 helpers (x' = x m0 + y m4 + z m8 + m12). */
void scale_matrix(float *m, float sx, float sy, float sz)
{
    float s[16];
    matrix_identity(s);
    s[0] = sx;
    s[5] = sy;
    s[10] = sz;
    matrix_product(m, s, m);
}

void carry_points(const tt_outline_cache_entry *entry, const float *m, const tt_dc_point &p, float *out)
{
    transform_points_affine(entry->point_count, entry->points, m, out);
    for (int32_t i = 0; i < entry->point_count; ++i) {
        out[3 * i] += p.x;
        out[3 * i + 1] += p.y;
        out[3 * i + 2] += p.z;
    }
}

/* The object-to-device mapping of the rendition's complete matrix. */
void project_to_device(const tt_net_rendition *rendition, int32_t count, const float *points, tt_dc_point *out,
                       uint32_t *codes)
{
    const tt_transform_rendition *transform = rendition->transform;
    std::vector<float> mapped(static_cast<size_t>(count) * 3);
    std::vector<float> w(static_cast<size_t>(count));
    transform_points_projective(count, points, transform->complete->elements, mapped.data(), w.data(), 0.001f);
    float scale[3] = {1.0f, 1.0f, 1.0f}, centre[3] = {0.0f, 0.0f, 0.0f};
    if (!(transform->flags & TRANSFORM_DEVICE_MODE))
        window_pixel_scale(rendition, scale, centre);
    const int32_t *r = transform->pixel_rectangle;
    for (int32_t i = 0; i < count; ++i) {
        tt_dc_point &q = out[i];
        q.x = mapped[3 * i] * scale[0] + centre[0];
        q.y = mapped[3 * i + 1] * scale[1] + centre[1];
        q.z = mapped[3 * i + 2] * scale[2] + centre[2];
        uint32_t code = 0;
        if (w[i] < 0.001f)
            code |= CLIP_BEHIND;
        if (q.x < static_cast<float>(r[0]))
            code |= CLIP_LEFT;
        if (q.x > static_cast<float>(r[1]))
            code |= CLIP_RIGHT;
        if (q.y < static_cast<float>(r[2]))
            code |= CLIP_BOTTOM;
        if (q.y > static_cast<float>(r[3]))
            code |= CLIP_TOP;
        codes[i] = code;
    }
}

/* The rendition outline text draws in: faces, edges and lines in the
 * text's colour and material, through the text part's cached line part;
 * no guard band and no back-face culling for the glyphs. */
tt_net_rendition *outline_rendition(tt_net_rendition *rendition)
{
    tt_text_rendition *text = rendition->text;
    if (!text->cached_line) {
        tt_line_rendition *line = clone_line_rendition(rendition, rendition->line);
        if (text->material) {
            release_material_rendition(line->material);
            line->material = text->material;
            ++text->material->reference_count;
        }
        line->color = line->color_saved = text->color;
        line->contrast_color = line->contrast_saved = text->contrast_color;
        text->cached_line = line;
    }
    tt_net_rendition *drawn = clone_net_rendition(rendition);
    tt_line_rendition *line = text->cached_line;
    for (tt_line_rendition **slot : {&drawn->line, &drawn->edge}) {
        ++line->reference_count;
        release_line_rendition(*slot);
        *slot = line;
    }
    tt_face_rendition *face = clone_face_rendition(drawn, rendition->face);
    if (text->material) {
        release_material_rendition(face->front);
        release_material_rendition(face->back);
        face->front = face->back = text->material;
        text->material->reference_count += 2;
    }
    face->front_color = face->back_color = face->second_front_color = face->second_back_color = text->color;
    release_face_rendition(drawn->face);
    drawn->face = face;
    tt_transform_rendition *transform = clone_transform_rendition(drawn, rendition->transform);
    transform->flags &= ~(TRANSFORM_SOFTWARE_LIGHTING | TRANSFORM_CULL_BACK_FACES);
    if (--drawn->transform->reference_count == 0)
        free_transform_rendition(drawn->transform);
    drawn->transform = transform;
    return drawn;
}

/* ---- drawing one glyph ---- */

void draw_contours_as_polylines(tt_net_rendition *rendition, const tt_outline_cache_entry *entry,
                                const float *points, bool three_d)
{
    const tt_driver_actions *actions = rendition->display->actions;
    for (int32_t at = 0; at < entry->face_list_length;) {
        const int32_t count = std::abs(entry->face_list[at]);
        const int32_t *indices = entry->face_list + at + 1;
        at += count + 1;
        if (count < 2)
            continue;
        std::vector<float> loop(static_cast<size_t>(count + 1) * 3);
        for (int32_t i = 0; i <= count; ++i)
            std::memcpy(&loop[3 * static_cast<size_t>(i)], points + 3 * static_cast<size_t>(indices[i % count]),
                        3 * sizeof(float));
        if (three_d) {
            tt_polyline item{};
            item.geometry.header.type = TYPE_POLYLINE;
            item.geometry.header.reference_count = 1;
            item.geometry.header.change_flags = OUTLINE_POLYLINE_CHANGE_FLAGS;
            item.points = loop.data();
            item.point_count = item.point_capacity = count + 1;
            if (actions->draw_3d_polyline)
                actions->draw_3d_polyline(rendition, &item.geometry.header);
        } else if (actions->draw_dc_polyline) {
            auto *dc = reinterpret_cast<const tt_dc_point *>(loop.data());
            actions->draw_dc_polyline(rendition, count, dc);
            actions->draw_dc_polyline(rendition, 2, dc + count - 1);
        }
    }
}

struct triangle_sink {
    tt_net_rendition *rendition;
    const tt_dc_point *points;
    const uint32_t *codes;
};

void sink_triangle(void *data, int32_t, int32_t a, int32_t b, int32_t c)
{
    auto *sink = static_cast<triangle_sink *>(data);
    if (a < 0 || b < 0 || c < 0)
        return;
    outline_triangle_callback(sink->rendition, &sink->points[a], &sink->points[b], &sink->points[c],
                              sink->codes[a], sink->codes[b], sink->codes[c]);
}

/* Cuts each face with its holes into triangles over the device points. */
void draw_device_triangles(tt_net_rendition *rendition, const tt_outline_cache_entry *entry,
                           const tt_dc_point *device, const uint32_t *codes)
{
    uint32_t shared = ~0u;
    for (int32_t i = 0; i < entry->point_count; ++i)
        shared &= codes[i];
    if (shared & ~CLIP_NOT_DECISIVE)
        return;  // the whole glyph lies beyond one side
    std::vector<float> flat(static_cast<size_t>(entry->point_count) * 3);
    for (int32_t i = 0; i < entry->point_count; ++i) {
        flat[3 * i] = device[i].x;
        flat[3 * i + 1] = device[i].y;
        flat[3 * i + 2] = device[i].z;
    }
    triangle_sink sink{rendition, device, codes};
    const int32_t *list = entry->face_list, *end = entry->face_list + entry->face_list_length;
    for (const int32_t *face = list; face < end;) {
        const int32_t *next = face + std::abs(*face) + 1;
        while (next < end && *next < 0)
            next += -*next + 1;
        if (*face > 0) {
            const float up[3] = {0.0f, 0.0f, 1.0f};
            triangulate_face_by_index(face, flat.data(), up, next, sink_triangle, &sink);
        }
        face = next;
    }
}

/* Draws strip sets over `points` (the sets index them) through
 * draw_3d_tristrip: each set lends the points for the call. */
void draw_strips_over(tt_net_rendition *rendition, tt_tristrip *strips, int32_t point_count, const float *points)
{
    auto draw = rendition->display->actions->draw_3d_tristrip;
    if (!draw || !strips || point_count <= 0)
        return;
    float *block = new_point_block(point_count);
    std::memcpy(block, points, static_cast<size_t>(point_count) * 3 * sizeof(float));
    for (tt_tristrip *set = strips; set; set = set->next) {
        float *own_points = set->points;
        const int32_t own_count = set->vertex_count;
        const uint16_t own_flags = set->strip_flags;
        set->points = block;
        set->vertex_count = point_count;
        set->strip_flags = static_cast<uint16_t>(set->strip_flags | STRIP_OWNS_VERTEX_DATA);
        draw(rendition, set);
        set->points = own_points;
        set->vertex_count = own_count;
        set->strip_flags = own_flags;
    }
    free_point_block(block, point_count);
}

tt_tristrip *entry_strips(tt_outline_cache_entry *entry)
{
    if (!entry->strips && entry->face_list_length > 0)
        build_tristrips(nullptr, entry->point_count, entry->points, entry->face_list_length, entry->face_list, 0,
                        false, &entry->strips);
    return entry->strips;
}

/* Small glyphs: each fan triangle of each face, its corners moved toward
 * its centroid, as a face of its own. */
void draw_shrunken_triangles(tt_net_rendition *rendition, const tt_outline_cache_entry *entry, const float *points)
{
    std::vector<float> corners;
    std::vector<int32_t> faces;
    for (int32_t at = 0; at < entry->face_list_length;) {
        const int32_t count = std::abs(entry->face_list[at]);
        const int32_t *indices = entry->face_list + at + 1;
        const bool face = entry->face_list[at] > 0;
        at += count + 1;
        if (!face)
            continue;
        for (int32_t i = 1; i + 1 < count; ++i) {
            const float *v[3] = {points + 3 * static_cast<size_t>(indices[0]),
                                 points + 3 * static_cast<size_t>(indices[i]),
                                 points + 3 * static_cast<size_t>(indices[i + 1])};
            float centre[3];
            for (int k = 0; k < 3; ++k)
                centre[k] = (v[0][k] + v[1][k] + v[2][k]) * THIRD;
            faces.push_back(3);
            for (const float *corner : v) {
                faces.push_back(static_cast<int32_t>(corners.size() / 3));
                for (int k = 0; k < 3; ++k)
                    corners.push_back(corner[k] + (centre[k] - corner[k]) * SHRINK_TOWARD_CENTROID);
            }
        }
    }
    if (faces.empty())
        return;
    if (display_draws_outlined_polygons(rendition)) {
        draw_outline_faces(faces.data(), static_cast<int32_t>(faces.size()), rendition, corners.data(),
                           static_cast<int32_t>(corners.size() / 3));
        return;
    }
    tt_tristrip *strips = nullptr;
    const auto count = static_cast<int32_t>(corners.size() / 3);
    build_tristrips(nullptr, count, corners.data(), static_cast<int32_t>(faces.size()), faces.data(), 0, false,
                    &strips);
    draw_strips_over(rendition, strips, count, corners.data());
    release_tristrip_sets(strips);
}

/* A glyph's faces over the carried points: as outlined polygons on a
 * display that draws them itself, else as the entry's triangle strips. */
void draw_glyph_faces(tt_net_rendition *rendition, tt_outline_cache_entry *entry, const float *points)
{
    if (display_draws_outlined_polygons(rendition))
        draw_outline_faces(entry->face_list, entry->face_list_length, rendition, points, entry->point_count);
    else
        draw_strips_over(rendition, entry_strips(entry), entry->point_count, points);
}

/* The share of the window's pixel area the glyph's device box covers. */
double device_area_share(const tt_net_rendition *rendition, int32_t count, const float *points)
{
    std::vector<tt_dc_point> device(static_cast<size_t>(count));
    std::vector<uint32_t> codes(static_cast<size_t>(count));
    project_to_device(rendition, count, points, device.data(), codes.data());
    float left = device[0].x, right = device[0].x, bottom = device[0].y, top = device[0].y;
    for (const tt_dc_point &p : device) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        bottom = std::min(bottom, p.y);
        top = std::max(top, p.y);
    }
    const int32_t *r = rendition->transform->pixel_rectangle;
    const double window = static_cast<double>(r[1] - r[0] + 1) * static_cast<double>(r[3] - r[2] + 1);
    if (!(window > 0.0))
        return 1.0;
    return static_cast<double>(right - left) * static_cast<double>(top - bottom) / window;
}

void draw_glyph(tt_net_rendition *rendition, tt_outline_cache_entry *entry, const float *m, const tt_dc_point &p)
{
    const tt_text_rendition *text = rendition->text;
    const tt_display *display = rendition->display;
    const bool full_transforms = text->transforms_mode == TEXT_TRANSFORMS_ON;
    std::vector<float> carried(static_cast<size_t>(entry->point_count) * 3);
    carry_points(entry, m, p, carried.data());

    if (text->outline) {
        draw_contours_as_polylines(rendition, entry, carried.data(), full_transforms);
        return;
    }
    if (display->outline_text_triangles || text->transforms_mode == TEXT_TRANSFORMS_OFF) {
        std::vector<tt_dc_point> device(static_cast<size_t>(entry->point_count));
        std::vector<uint32_t> codes(static_cast<size_t>(entry->point_count));
        if (text->transforms_mode == TEXT_TRANSFORMS_OFF) {
            // Without transforms the carried points are device points.
            const int32_t *r = rendition->transform->pixel_rectangle;
            for (int32_t i = 0; i < entry->point_count; ++i) {
                device[i] = tt_dc_point{carried[3 * i], carried[3 * i + 1], carried[3 * i + 2]};
                uint32_t code = 0;
                if (device[i].x < static_cast<float>(r[0]))
                    code |= CLIP_LEFT;
                if (device[i].x > static_cast<float>(r[1]))
                    code |= CLIP_RIGHT;
                if (device[i].y < static_cast<float>(r[2]))
                    code |= CLIP_BOTTOM;
                if (device[i].y > static_cast<float>(r[3]))
                    code |= CLIP_TOP;
                codes[i] = code;
            }
        } else {
            project_to_device(rendition, entry->point_count, carried.data(), device.data(), codes.data());
        }
        draw_device_triangles(rendition, entry, device.data(), codes.data());
        return;
    }
    if (full_transforms) {
        const double share = device_area_share(rendition, entry->point_count, carried.data());
        if (share > STRIPS_AREA_SHARE)
            draw_glyph_faces(rendition, entry, carried.data());
        if (share < SMALL_GLYPH_AREA_SHARE)
            draw_shrunken_triangles(rendition, entry, carried.data());
        return;
    }
    draw_glyph_faces(rendition, entry, carried.data());
}

} // namespace

float outline_text_slant(float slant, int32_t italic) { return italic ? slant + ITALIC_EXTRA_SLANT : slant; }

int32_t outline_text_emboldening(int32_t bold, int32_t size) { return bold && size > 12 ? size / 32 + 1 : 0; }

tt_outline_cache *ensure_outline_cache(int32_t emboldening, tt_outline_font *outline, int32_t size)
{
    if (!outline)
        return nullptr;
    tt_outline_cache *cache = outline->outline_cache;
    if (!cache) {
        cache = static_cast<tt_outline_cache *>(pool_alloc_zeroed(sizeof(tt_outline_cache)));
        cache->size = size;
        cache->emboldening = emboldening;
        outline->outline_cache = cache;
        return cache;
    }
    if (cache->size != size || cache->emboldening != emboldening) {
        for (tt_outline_cache_entry *&entry : cache->entries) {
            free_entry(entry);
            entry = nullptr;
        }
        cache->size = size;
        cache->emboldening = emboldening;
    }
    return cache;
}

void free_outline_cache(tt_outline_cache *cache)
{
    if (!cache)
        return;
    for (tt_outline_cache_entry *entry : cache->entries)
        free_entry(entry);
    pool_free(sizeof(tt_outline_cache), cache);
}

tt_outline_cache_entry *outline_cache_glyph(tt_outline_font *outline, tt_outline_cache *cache, int32_t glyph_index)
{
    if (!outline || !cache || glyph_index < 0)
        return nullptr;
    tt_outline_cache_entry *&slot = cache->entries[glyph_index % OUTLINE_CACHE_ENTRIES];
    if (slot && slot->glyph_index == static_cast<uint16_t>(glyph_index))
        return slot;
    free_entry(slot);
    slot = static_cast<tt_outline_cache_entry *>(pool_alloc_zeroed(sizeof(tt_outline_cache_entry)));
    slot->glyph_index = static_cast<uint16_t>(glyph_index);

    // The builder takes characters; the glyph is loaded by index here,
    // so the face's code offset does not apply.
    tt_outline_buffers buffers;
    init_outline_buffers(&buffers, cache->size, OUTLINE_GLYPH_BUFFER_POINTS);
    build_glyph_outline(outline, cache->size, cache->emboldening, glyph_index, &buffers, &slot->advance_x,
                        &slot->advance_y);
    if (buffers.point_count > 0 && buffers.face_list_length > 0) {
        slot->point_count = buffers.point_count;
        slot->face_list_length = buffers.face_list_length;
        slot->points =
            static_cast<float *>(pool_alloc(static_cast<size_t>(buffers.point_count) * 3 * sizeof(float)));
        std::memcpy(slot->points, buffers.points, static_cast<size_t>(buffers.point_count) * 3 * sizeof(float));
        slot->face_list =
            static_cast<int32_t *>(pool_alloc(static_cast<size_t>(buffers.face_list_length) * sizeof(int32_t)));
        std::memcpy(slot->face_list, buffers.face_list, static_cast<size_t>(buffers.face_list_length) * sizeof(int32_t));
        orient_outline_faces(slot->points, slot->face_list, slot->face_list_length);
    }
    free_outline_buffers(&buffers);
    return slot;
}

void draw_outline_string(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *position,
                         int32_t count, const char16_t *characters, const float *scales)
{
    if (draw_outline_as_geometry(rendition, font))
        draw_outline_text(rendition, font, position, count, characters, scales);
    else
        draw_glyphs_through_cache(position, font, rendition, count, characters, scales);
}

void draw_outline_text(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *position,
                       int32_t count, const char16_t *characters, const float *scales)
{
    if (!start_outline_fonts(false) || !rendition || !font || !position || !characters || count <= 0)
        return;
    tt_outline_font *outline = loaded_face(font);
    if (!outline)
        return;
    const tt_text_rendition *text = rendition->text;
    tt_net_rendition *drawn = outline_rendition(rendition);

    const auto size = static_cast<int32_t>(font->current_size);
    const float k = font->draw_scale;
    const float slant = outline_text_slant(text->slant, text->italic);
    tt_outline_cache *cache = ensure_outline_cache(outline_text_emboldening(text->bold, size), outline, size);

    const float v[3] = {scales ? scales[0] : 1.0f, scales ? scales[1] : 1.0f, scales ? scales[2] : 1.0f};
    const float width_scale = text->width_scale;
    float m[16];
    matrix_identity(m);
    scale_matrix(m, width_scale, 1.0f, 1.0f);
    if (slant != 0.0f) {
        float shear[16];
        matrix_identity(shear);
        shear[4] = static_cast<float>(std::tan(static_cast<double>(slant) * DEGREES_TO_RADIANS));  // x += tan . y
        matrix_product(m, shear, m);
    }
    const double theta = static_cast<double>(text->rotation) * DEGREES_TO_RADIANS;
    const auto cosine = static_cast<float>(std::cos(theta)), sine = static_cast<float>(std::sin(theta));
    if (text->rotation != 0.0f) {
        float turn[16];
        matrix_identity(turn);
        turn[0] = cosine;
        turn[1] = sine;
        turn[4] = -sine;
        turn[5] = cosine;
        matrix_product(m, turn, m);
    }
    scale_matrix(m, v[0] * k, v[1] * k, v[2]);

    tt_dc_point pen = *position;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t glyph = outline_char_index(rendition, font, characters[i]);
        tt_outline_cache_entry *entry = outline_cache_glyph(outline, cache, glyph);
        if (!entry)
            continue;
        if (entry->point_count > 0)
            draw_glyph(drawn, entry, m, pen);
        float step_x = entry->advance_x * v[0] * k * width_scale;
        float step_y = entry->advance_y * v[1] * k * width_scale;
        if (text->rotation != 0.0f) {
            const float x = step_x * cosine - step_y * sine;
            step_y = step_x * sine + step_y * cosine;
            step_x = x;
        }
        pen.x += step_x;
        pen.y += step_y;
    }
    free_net_rendition(drawn);
}

void outline_triangle_callback(tt_net_rendition *rendition, const tt_dc_point *a, const tt_dc_point *b,
                               const tt_dc_point *c, uint32_t code_a, uint32_t code_b, uint32_t code_c)
{
    if (code_a & code_b & code_c & ~CLIP_NOT_DECISIVE)
        return;
    auto draw = rendition->display->actions->draw_dc_polytriangle;
    if (!draw)
        return;
    const tt_dc_point triangle[3] = {*a, *b, *c};
    draw(rendition, -3, triangle);
}

bool compute_string_outline(tt_net_rendition *rendition, tt_display_font *font, int32_t count,
                            const char16_t *characters, float *points, int32_t point_capacity, int32_t *face_list,
                            int32_t face_list_capacity, int32_t *point_count, int32_t *face_list_length)
{
    tt_outline_font *outline = loaded_face(font);
    if (!outline || !rendition)
        return false;
    const tt_text_rendition *text = rendition->text;
    const float raster_scale = font->draw_scale;
    const double wanted = std::trunc(static_cast<double>(raster_scale) * static_cast<double>(font->current_size));
    const int32_t b = wanted >= 24.0 && wanted < 4096.0 ? static_cast<int32_t>(wanted) : (wanted >= 4096.0 ? 4096 : 24);
    tt_outline_buffers buffers;
    init_outline_buffers(&buffers, b, OUTLINE_STRING_BUFFER_POINTS);
    build_string_outline(outline, b, 0, count, text->slant, text->rotation, text->width_scale, characters, &buffers,
                         nullptr, nullptr);
    *point_count = buffers.point_count;
    *face_list_length = buffers.face_list_length;
    if (points && face_list && point_capacity >= buffers.point_count && face_list_capacity >= buffers.face_list_length) {
        const float factor = raster_scale / static_cast<float>(b);
        for (int32_t i = 0; i < buffers.point_count; ++i) {
            points[3 * i] = buffers.points[3 * i] * factor;
            points[3 * i + 1] = buffers.points[3 * i + 1] * factor;
            points[3 * i + 2] = buffers.points[3 * i + 2];
        }
        std::memcpy(face_list, buffers.face_list, static_cast<size_t>(buffers.face_list_length) * sizeof(int32_t));
    }
    free_outline_buffers(&buffers);
    return true;
}
