/*
 * outline_faces.cpp - faces drawn filled and outlined through the 3D
 * polygon slot (see outline_faces.h).
 *
 * Each face is drawn with a rendition whose face drawing mode asks for
 * what that call must draw: fill and outline for a face without holes,
 * fill only for the triangles of a face with holes, outline only for its
 * loops. The three renditions share every part with the caller's but the
 * face part, and are made at most once per call.
 */
#include "text/outline_faces.h"

#include <cstdlib>
#include <vector>

#include "database/geometry_records.h"
#include "geometry/face_triangulator.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* The caller's rendition with its face drawing mode set to `mode`: the
 * rendition itself with one more reference when it already has that mode,
 * else a clone with its own face part. */
tt_net_rendition *with_drawing_mode(tt_net_rendition *rendition, int32_t mode)
{
    if (rendition->face && rendition->face->drawing_mode == mode) {
        ++rendition->reference_count;
        return rendition;
    }
    tt_net_rendition *r = clone_net_rendition(rendition);
    tt_face_rendition *face = clone_face_rendition(r, r->face);
    face->drawing_mode = mode;
    release_face_rendition(r->face);
    r->face = face;
    return r;
}

/* The renditions of one call, made on first need. */
class mode_renditions {
public:
    explicit mode_renditions(tt_net_rendition *rendition) : rendition_(rendition) {}
    ~mode_renditions()
    {
        for (tt_net_rendition *r : made_)
            if (r)
                free_net_rendition(r);
    }
    mode_renditions(const mode_renditions &) = delete;
    mode_renditions &operator=(const mode_renditions &) = delete;

    tt_net_rendition *get(int32_t mode)
    {
        tt_net_rendition *&r = made_[mode == FACE_DRAW_FACES ? 0 : mode == FACE_DRAW_NONE ? 1 : 2];
        if (!r)
            r = with_drawing_mode(rendition_, mode);
        return r;
    }

private:
    tt_net_rendition *rendition_;
    tt_net_rendition *made_[3] = {nullptr, nullptr, nullptr};
};

/* Draws the loop of `count` point indices as one polygon record through
 * the 3D polygon slot of the table in use. */
void draw_loop(tt_net_rendition *rendition, const int32_t *indices, int32_t count, const float *points)
{
    std::vector<float> loop(static_cast<size_t>(count) * 3);
    for (int32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            loop[3 * static_cast<size_t>(i) + k] = points[3 * static_cast<size_t>(indices[i]) + k];
    tt_polygon polygon{};
    polygon.line.geometry.header.type = TYPE_POLYGON;
    polygon.line.geometry.header.reference_count = 1;
    polygon.line.points = loop.data();
    polygon.line.point_count = count;
    polygon.line.point_capacity = count;
    rendition->display->actions->draw_3d_polygon(rendition, &polygon);
}

struct tt_hole_fill {
    tt_net_rendition *rendition;
    const float *points;
};

void fill_triangle(void *data, int32_t, int32_t a, int32_t b, int32_t c)
{
    const auto *fill = static_cast<const tt_hole_fill *>(data);
    const int32_t corners[3] = {a, b, c};
    draw_loop(fill->rendition, corners, 3, fill->points);
}

/* Whether the loop's indices all name points. */
bool indices_valid(const int32_t *indices, int32_t count, int32_t point_count)
{
    for (int32_t i = 0; i < count; ++i)
        if (indices[i] < 0 || indices[i] >= point_count)
            return false;
    return true;
}

} // namespace

bool display_draws_outlined_polygons(const tt_net_rendition *rendition)
{
    const tt_display *display = rendition ? rendition->display : nullptr;
    if (!display || !display->actions)
        return false;
    const auto slot = display->actions->draw_dc_face;
    // The standard table's device face is the drawing side's own polygon
    // fill, registered when the core loads.
    return !action_is_absent(slot) && slot != standard_driver_actions().draw_dc_face;
}

void draw_outline_faces(const int32_t *face_list, int32_t face_list_length, tt_net_rendition *rendition,
                        const float *points, int32_t point_count)
{
    if (!face_list || face_list_length <= 0 || !rendition || !points || point_count <= 0 || !rendition->display ||
        !rendition->display->actions)
        return;
    mode_renditions renditions(rendition);
    const int32_t *end = face_list + face_list_length;
    const int32_t *face = face_list;
    while (face < end) {
        const int32_t count = *face;
        if (count <= 0 || count >= end - face || !indices_valid(face + 1, count, point_count))
            return;  // a hole without its face, or a count or index past the arrays
        // The holes that follow belong to this face.
        const int32_t *next = face + count + 1;
        while (next < end && *next < 0) {
            const int32_t hole = -*next;
            if (hole >= end - next || !indices_valid(next + 1, hole, point_count))
                return;
            next += hole + 1;
        }
        if (count >= 3) {
            if (next == face + count + 1) {
                draw_loop(renditions.get(FACE_DRAW_FACES_AND_EDGES), face + 1, count, points);
            } else {
                tt_hole_fill fill{renditions.get(FACE_DRAW_FACES), points};
                triangulate_face_by_index(face, points, nullptr, next, fill_triangle, &fill);
                tt_net_rendition *outline = renditions.get(FACE_DRAW_NONE);
                for (const int32_t *loop = face; loop < next; loop += std::abs(*loop) + 1)
                    if (std::abs(*loop) >= 2)
                        draw_loop(outline, loop + 1, std::abs(*loop), points);
            }
        }
        face = next;
    }
}
