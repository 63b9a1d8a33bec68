/*
 * draw_services.cpp - colour-cube pixels of a draw context's display, the
 * planes of planar items in the context's space, their facing, and the
 * facing test of face planes.
 *
 * Relies on the rendition and display records (update/), the geometry
 * records, the matrix module's adjoint completion and Newell's method, and
 * the pixel and facing arithmetic of pixel_values and face_planes.
 */
#include "draw/draw_services.h"

#include <cmath>
#include <cstring>

#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/face_planes.h"
#include "draw/pixel_values.h"
#include "math/compute_matrix.h"
#include "runtime/object.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* The rendering options' quantization that asks for undithered colour. */
constexpr int32_t quantization_threshold = 1;

/* The adjoint of a matrix record, completed on demand; null for none. */
const float *adjoint_of(tt_matrix *matrix)
{
    if (!matrix)
        return nullptr;
    if (!(matrix->inverse_state & MATRIX_INVERSE_VALID))
        matrix_complete_adjoint(matrix);
    return matrix->inverse;
}

/* The identity's third adjoint row: the eye looks along z. */
const float identity_eye[4] = {0.0f, 0.0f, 1.0f, 0.0f};

const float *eye_row(tt_matrix *matrix)
{
    const float *a = adjoint_of(matrix);
    return a ? a + 8 : identity_eye;
}

void zero_plane(float *p) { p[0] = p[1] = p[2] = p[3] = 0.0f; }

/* The stored plane of a circle, chord or wedge: (0, 0, -1, 0) in the short
 * form, zeros in the degenerate form of three points. */
void arc_plane(const tt_object_header *item, const float *stored, float *out)
{
    if (item->flags & OBJECT_COMPACT) {
        const float flat[4] = {0.0f, 0.0f, -1.0f, 0.0f};
        std::memcpy(out, flat, sizeof flat);
    } else if (item->type != TYPE_CIRCLE && (item->flags & ARC_DEGENERATE)) {
        zero_plane(out);
    } else {
        std::memcpy(out, stored, 4 * sizeof(float));
    }
}

/* The own plane of the planar items both plane services know; false for
 * any other item. */
bool planar_item_plane(tt_object_header *item, float *plane)
{
    switch (item->type) {
    case TYPE_GRID:
        std::memcpy(plane, reinterpret_cast<const tt_grid *>(item)->plane, 4 * sizeof(float));
        return true;
    case TYPE_POLYGON: {
        auto *polygon = reinterpret_cast<tt_polygon *>(item);
        ensure_polygon_plane(polygon);
        if (item->flags & POLYGON_PLANE_VALID)
            std::memcpy(plane, polygon->plane, 4 * sizeof(float));
        else
            zero_plane(plane);
        return true;
    }
    case TYPE_ELLIPSE:
        std::memcpy(plane, reinterpret_cast<const tt_ellipse *>(item)->plane, 4 * sizeof(float));
        return true;
    case TYPE_CIRCLE:
        arc_plane(item, reinterpret_cast<const tt_circle *>(item)->full.plane, plane);
        return true;
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
        arc_plane(item, reinterpret_cast<const tt_circular_arc *>(item)->full.plane, plane);
        return true;
    default:
        return false;
    }
}

} // namespace

int32_t rgb_to_pixel(const uint8_t *rgb, const tt_net_rendition *context, uint32_t *pixels, int32_t *patterns)
{
    const tt_window_geometry &g = context->display->geometry;
    tt_color_cube cube;
    for (int c = 0; c < 3; ++c) {
        cube.levels[c] = g.cube_sizes[c];
        cube.strides[c] = static_cast<uint16_t>(g.cube_strides[c]);
    }
    cube.base_pixel = static_cast<uint16_t>(g.cube_start);
    bool const dithered = context->options->quantization != quantization_threshold;
    return map_rgb_to_cube(rgb, cube, dithered, pixels, patterns);
}

void geometry_plane(const tt_net_rendition *context, tt_object_header *item, float *plane)
{
    float own[4];
    if (item->type == TYPE_LIGHT) {
        // Only an area light has a point loop; the other kinds have no plane.
        auto *light = reinterpret_cast<const tt_light *>(item);
        zero_plane(own);
        if (light->kind == LIGHT_AREA && light->point_count > 2 && light->points)
            polygon_plane(light->points, own, light->point_count);
    } else if (item->type == TYPE_NURBS_CURVE || item->type == TYPE_CIRCULAR_ARC ||
               item->type == TYPE_ELLIPTICAL_ARC) {
        zero_plane(own);
    } else if (!planar_item_plane(item, own)) {
        return;
    }

    float out[4];
    if (const float *a = adjoint_of(context->transform->complete)) {
        for (int i = 0; i < 4; ++i)
            out[i] = a[4 * i] * own[0] + a[4 * i + 1] * own[1] + a[4 * i + 2] * own[2] + a[4 * i + 3] * own[3];
    } else {
        std::memcpy(out, own, sizeof out);
    }
    float largest = std::fabs(out[0]);
    if (std::fabs(out[1]) > largest)
        largest = std::fabs(out[1]);
    if (std::fabs(out[2]) > largest)
        largest = std::fabs(out[2]);
    if (largest == 0.0f) {
        zero_plane(plane);
        return;
    }
    for (int i = 0; i < 4; ++i)
        plane[i] = out[i] / largest;
}

float planar_item_facing(const tt_net_rendition *context, tt_object_header *item)
{
    float own[4];
    if (!planar_item_plane(item, own))
        return 0.0f;
    const float *eye = eye_row(context->transform->complete);
    return own[0] * eye[0] + own[1] * eye[1] + own[2] * eye[2] + own[3] * eye[3];
}

void classify_face_planes(const tt_net_rendition *context, int32_t count, const float *planes, bool use_transform,
                          int32_t *results)
{
    if (count <= 0)
        return;
    tt_matrix *matrix = use_transform ? context->transform->complete : context->transform->modelling;
    float eye[4];
    std::memcpy(eye, eye_row(matrix), sizeof eye);
    bool const vectorised = _TOLVAR && (_TOLVAR->processor_features & PROCESSOR_SSE) != 0;
    classify_planes_against_eye(eye, count, planes, results, vectorised);
}
