/*
 * dc_primitive_batch.cpp - the display's triangle batch and the lit
 * device-space faces (see dc_primitive_batch.h).
 *
 * Relies on the display record (its batch and table in use), the net
 * rendition (serials, the effects part's deferral word, the transform
 * part's depth-writes word, the face part's lights and material, the
 * callback part), the captured attributes of depth_sort_capture.h and the
 * fan-out of single lines.
 */
#include "update/dc_primitive_batch.h"

#include <cstring>
#include <vector>

#include "database/geometry_records.h"
#include "update/fan_out.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "attributes/attribute_words.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/depth_sort_capture.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* Callback points of the device-coordinate faces and lines. */
constexpr int32_t CALLBACK_DRAW_DC_FACE = 4;
constexpr int32_t CALLBACK_DRAW_DC_COLORIZED_FACE = 6;
constexpr int32_t CALLBACK_DRAW_DC_POLYLINE = 60;

using tt_dc_face_routine = void (*)(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
using tt_dc_colorized_face_routine = void (*)(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                              uint32_t color);

/* The float nearest 1/255. */
constexpr float BYTE_TO_UNIT = 0.0039216f;

// Sizes the parameter array for the widest layout it must take: `capacity` floats for each of
// BATCH_POINTS points, so a capacity of 2 gives 8 bytes a point. The pool is told the size again
// on release, so allocation and release must both go through this function with the same capacity.
size_t parameter_bytes(int32_t capacity) { return sizeof(float) * static_cast<size_t>(capacity) * BATCH_POINTS; }

// Takes the batch's own count on the rendition, which keeps it alive until the flush or until the
// batch is freed. Any rendition held before must have been released by then, as the pointer is
// simply overwritten.
void hold(tt_dc_primitive_batch *batch, tt_net_rendition *rendition)
{
    ++rendition->reference_count;
    batch->rendition = rendition;
}

// Grows the parameter array to at least `width` floats a point and never shrinks it. The old
// contents are not carried over, so this may run only while the batch holds no triangles; its one
// caller, take_layout, is reached only at a count of zero.
void ensure_parameter_capacity(tt_dc_primitive_batch *batch, int32_t width)
{
    if (width <= batch->parameter_capacity)
        return;
    pool_free(parameter_bytes(batch->parameter_capacity), batch->parameters);
    batch->parameters = static_cast<float *>(pool_alloc(parameter_bytes(width)));
    batch->parameter_capacity = width;
}

/* Takes a layout from the attributes about to be added. */
void take_layout(tt_dc_primitive_batch *batch, const tt_capture_attributes *a)
{
    // The room must exist before the new width is recorded, because the width is also the stride
    // used when points are copied in.
    ensure_parameter_capacity(batch, a->parameter_width);
    batch->extra = a->texture;
    batch->parameter_width = a->parameter_width;
    batch->color_kind = a->content;
}

// Takes the bytes in memory order as blue, green, red, alpha and writes them out as red, green,
// blue, alpha. On a little-endian machine 0x80FF0000 becomes about 1, 0, 0, 0.502.
void unpack_color(uint32_t packed, float *out)
{
    uint8_t b[4];
    std::memcpy(b, &packed, 4);
    out[0] = b[2] * BYTE_TO_UNIT;
    out[1] = b[1] * BYTE_TO_UNIT;
    out[2] = b[0] * BYTE_TO_UNIT;
    out[3] = b[3] * BYTE_TO_UNIT;
}

bool transparency_deferred(const tt_net_rendition *rendition)
{
    return rendition->effects && rendition->effects->transparency_deferred;
}

// Looks up an application routine for a callback point; null means the rendition has no callback
// part or nothing is bound there, and the caller then uses the driver's action. The cast is
// unchecked, so `Routine` must match the signature that belongs to the point.
template <typename Routine>
Routine bound_callback(const tt_net_rendition *rendition, int32_t point)
{
    if (!rendition->callbacks)
        return nullptr;
    return reinterpret_cast<Routine>(rendition->callbacks->routines[point]);
}

} // namespace

// Makes the batch on first use and answers the existing one afterwards, so it can be called before
// every addition. The zeroed record starts with no triangles, no flags and no held rendition.
tt_dc_primitive_batch *new_dc_primitive_batch(tt_display *display)
{
    if (display->primitive_batch)
        return display->primitive_batch;
    auto *batch = static_cast<tt_dc_primitive_batch *>(pool_alloc_zeroed(sizeof(tt_dc_primitive_batch)));
    batch->points = static_cast<tt_dc_point *>(pool_alloc(sizeof(tt_dc_point) * BATCH_POINTS));
    batch->colors = static_cast<uint32_t *>(pool_alloc(sizeof(uint32_t) * BATCH_POINTS));
    // The colour array is not cleared as a whole, but its first entry is compared with later
    // colours and may be passed on even when a triangle came without any, so it needs a defined
    // value.
    batch->colors[0] = 0;
    batch->first = static_cast<float *>(pool_alloc(sizeof(float) * 4 * BATCH_POINTS));
    // Cleared, unlike the other arrays, because several kinds pass it to the driver as normals
    // whether or not the added triangles supplied them.
    batch->second = static_cast<float *>(pool_alloc_zeroed(sizeof(float) * 4 * BATCH_POINTS));
    batch->parameter_capacity = 2;
    batch->parameters = static_cast<float *>(pool_alloc(parameter_bytes(2)));
    display->primitive_batch = batch;
    return batch;
}

// Releases the arrays with exactly the sizes they were allocated with, and gives up the batch's
// count on its rendition. Triangles still held are dropped without being drawn, so a caller that
// wants them must flush first.
void free_dc_primitive_batch(tt_display *display)
{
    tt_dc_primitive_batch *batch = display ? display->primitive_batch : nullptr;
    if (!batch)
        return;
    // Detached before anything is released, so the display no longer refers to the batch while it
    // is being taken apart.
    display->primitive_batch = nullptr;
    free_net_rendition(batch->rendition);
    pool_free(sizeof(tt_dc_point) * BATCH_POINTS, batch->points);
    pool_free(sizeof(uint32_t) * BATCH_POINTS, batch->colors);
    pool_free(sizeof(float) * 4 * BATCH_POINTS, batch->first);
    pool_free(sizeof(float) * 4 * BATCH_POINTS, batch->second);
    pool_free(parameter_bytes(batch->parameter_capacity), batch->parameters);
    pool_free(sizeof(tt_dc_primitive_batch), batch);
}

// Appends one triangle, three points, to the batch. All held triangles go out in a single call, so
// they must agree in rendition, colour kind and parameter width; a triangle that differs forces
// out the held ones first and then starts a new layout. `a` may be null, which means a plain
// triangle.
void add_dc_points_to_batch(tt_display *display, tt_net_rendition *rendition, const tt_dc_point *points,
                            const tt_capture_attributes *a)
{
    tt_dc_primitive_batch *batch = new_dc_primitive_batch(display);
    if (batch->count != 0) {
        // Renditions are compared by serial, not by address: a different object with the same
        // serial joins the batch and is drawn with the rendition held since its first triangle.
        const bool other = rendition->serial != batch->rendition->serial;
        const bool change = a ? other || a->content != batch->color_kind || a->parameter_width != batch->parameter_width
                              : other || batch->color_kind != BATCH_PLAIN;
        // The limit makes room before the copy below, which does not check bounds itself. It works
        // as long as BATCH_FLUSH_ABOVE is at most BATCH_POINTS - 3.
        if (change || batch->count > BATCH_FLUSH_ABOVE)
            flush_dc_primitive_batch(display);
    }
    // True for a new batch and also straight after the flush above, so the layout and rendition
    // are taken exactly once for each run of triangles.
    if (batch->count == 0) {
        if (a) {
            take_layout(batch, a);
            if (a->content == BATCH_ONE_COLOR && a->colors)
                batch->colors[0] = a->colors[0];
        } else {
            batch->color_kind = BATCH_PLAIN;
        }
        free_net_rendition(batch->rendition);
        hold(batch, rendition);
    } else if (a) {
        batch->extra = a->texture;
    }

    // The count is in points, not triangles, and is always a multiple of three. It is the index at
    // which each per-point array receives this triangle.
    const int32_t at = batch->count;
    std::memcpy(batch->points + at, points, sizeof(tt_dc_point) * 3);
    const uint16_t kind = batch->color_kind;
    const bool one_color = (kind & CAPTURE_ONE_COLOR) != 0;
    if (kind == BATCH_ONE_COLOR && a && a->colors) {
        const uint32_t color = a->colors[0];
        // For the first triangle the two are equal, since colors[0] was just set from the same
        // value. A later difference marks the batch as mixed, and the flush then tells the driver
        // to read one colour per triangle instead of one for all.
        if (color != batch->colors[0])
            batch->flags |= BATCH_MIXED_COLORS;
        // This kind stores one colour per triangle: the third triangle has `at` 6 and writes entry
        // 2.
        batch->colors[at / 3] = color;
    } else if (kind == BATCH_VERTEX_COLORS && a && a->colors) {
        std::memcpy(batch->colors + at, a->colors, sizeof(uint32_t) * 3);
    } else if (a) {
        // Packed colours beside normals (one for the triangle or one per
        // point) are kept per point for the conversion at the flush.
        if ((kind & (CAPTURE_ONE_COLOR | CAPTURE_VERTEX_COLORS)) && a->colors)
            for (int32_t k = 0; k < 3; ++k)
                batch->colors[at + k] = a->colors[one_color ? 0 : k];
        // Colours and normals take four floats a point, so three points are 12 floats; with `at` 6
        // they start at float 24.
        if (a->float_colors)
            std::memcpy(batch->first + 4 * at, a->float_colors, sizeof(float) * 12);
        if (a->normals)
            std::memcpy(batch->second + 4 * at, a->normals, sizeof(float) * 12);
        // Parameters are packed at the batch's current width, not at the array's capacity. With
        // width 3 and `at` 6 the copy starts at float 18 and takes 9 floats.
        if (a->parameters && a->parameter_width > 0)
            std::memcpy(batch->parameters + static_cast<size_t>(a->parameter_width) * at, a->parameters,
                        sizeof(float) * 3 * static_cast<size_t>(a->parameter_width));
    }
    batch->count = at + 3;
}

// Feeds a captured item back into its display's batch. Only the first three points are used, and
// an item without a rendition or with fewer points is passed over. The item's data serves as the
// attributes; when it is null the triangle is added as plain.
void add_dc_triangle_to_batch(tt_hidden_item_node *node)
{
    tt_hidden_item *item = node->item;
    if (!item || !item->rendition || item->point_count < 3)
        return;
    add_dc_points_to_batch(item->rendition->display, item->rendition,
                           reinterpret_cast<const tt_dc_point *>(item->points),
                           static_cast<const tt_capture_attributes *>(item->data));
}

namespace {

/* Sends the held triangles through the action their colour kind names;
 * -1 when a call was made, 0 for a kind no action takes. */
int32_t draw_batch(tt_net_rendition *rendition, tt_dc_primitive_batch *batch, int32_t n, const tt_dc_point *points);

} // namespace

/* ---- triangles a driver cannot shade ---- */

bool display_lacks_shading(const tt_display *display, bool phong)
{
    // Without a display or an action table the answer is false, which leads callers to the
    // ordinary drawing path.
    if (!display || !display->actions)
        return false;
    // The action counts as lacking only when it is absent both from the table in use and from the
    // display's own actions; one present in either is enough to keep the shaded path.
    if (phong)
        return action_is_absent(display->actions->draw_dc_phong_polytriangle) &&
               action_is_absent(display->own_actions.draw_dc_phong_polytriangle);
    return action_is_absent(display->actions->draw_dc_textured_polytriangle) &&
           action_is_absent(display->own_actions.draw_dc_textured_polytriangle);
}

// Clamps each component to 0..1 and scales by 255.99, so that 1.0 gives 255 and 0.5 gives 127.
// `alpha` is neither clamped nor gamma-corrected and must already be in 0..255, since higher bits
// would be lost in the shift.
uint32_t pack_device_color(const tt_display *display, const float *rgb, uint32_t alpha)
{
    auto byte = [](float c) {
        const float v = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
        return static_cast<uint32_t>(v * 255.99f);
    };
    uint32_t bytes[3] = {byte(rgb[0]), byte(rgb[1]), byte(rgb[2])};
    // Gamma is applied to the finished bytes, as they are the index into the intensity table. It
    // needs both the option and the device's permission.
    if (display->options.gamma_correction && display->device.gamma_allowed)
        for (uint32_t &b : bytes)
            b = display->device.intensity_table[b];
    return bytes[2] | bytes[1] << 8 | bytes[0] << 16 | alpha << 24;
}

// Replaces per-pixel shading by a colour computed at each vertex and sent as Gouraud triangles.
// `colors` and `planes` hold four floats a vertex and either may be null. A negative count is
// accepted and handed on with its sign; only the loop uses its magnitude.
void draw_dc_triangles_unshaded(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                const float *colors, const float *planes)
{
    tt_display *display = rendition ? rendition->display : nullptr;
    if (!display || !points)
        return;
    const tt_driver_actions *actions = display->actions;
    const int32_t n = count < 0 ? -count : count;
    if (n < 3)
        return;
    // With neither colours nor normals there is nothing to vary over the vertices, so the
    // triangles go out plain in the rendition's own colour.
    if (!colors && !planes) {
        actions->draw_dc_polytriangle(rendition, count, points);
        return;
    }
    const tt_face_rendition *face = rendition->face;
    const tt_material *material = face && face->front ? &face->front->material : nullptr;
    const tt_light_list *lights = face ? face->lights : nullptr;
    // Lighting needs a normal, a front material and a driver routine. If one is missing, the
    // vertex keeps its unlit colour.
    const bool lit = planes && material && actions->compute_lit_color;
    std::vector<uint32_t> words(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // Vertex colours come first, then the front material's diffuse colour and opacity, and
        // opaque white when there is neither.
        float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (colors)
            std::memcpy(rgba, colors + 4 * static_cast<size_t>(i), sizeof rgba);
        else if (material)
            rgba[0] = material->diffuse[0], rgba[1] = material->diffuse[1], rgba[2] = material->diffuse[2],
            rgba[3] = material->opacity;
        float rgb[4] = {rgba[0], rgba[1], rgba[2], 1.0f};
        if (lit) {
            // A shallow working copy with the vertex's colour: nothing of it
            // is released.
            tt_material working;
            std::memcpy(static_cast<void *>(&working), material, sizeof working);
            working.diffuse[0] = rgba[0], working.diffuse[1] = rgba[1], working.diffuse[2] = rgba[2];
            // The result starts from black, because the vertex colour now reaches the lighting
            // routine through the working material's diffuse colour.
            rgb[0] = rgb[1] = rgb[2] = 0.0f;
            actions->compute_lit_color(rendition, lights, &working, planes + 4 * static_cast<size_t>(i), nullptr,
                                       rgb);
        }
        // Opacity bypasses the lighting and is clamped here, which keeps the alpha passed to
        // pack_device_color within 0..255.
        const float opacity = rgba[3] < 0.0f ? 0.0f : (rgba[3] > 1.0f ? 1.0f : rgba[3]);
        words[static_cast<size_t>(i)] = pack_device_color(display, rgb, static_cast<uint32_t>(opacity * 255.99f));
    }
    actions->draw_dc_gouraud_polytriangle(rendition, count, points, words.data());
}

// Draws what is held and empties the batch, keeping its arrays for reuse. Answers 0 when nothing
// was held or no action takes the colour kind, and -1 after drawing.
int32_t flush_dc_primitive_batch(tt_display *display)
{
    tt_dc_primitive_batch *batch = display ? display->primitive_batch : nullptr;
    if (!batch || batch->count == 0)
        return 0;
    tt_net_rendition *rendition = batch->rendition;
    // The batch's count on the rendition passes to this function, which releases it once after
    // drawing. Clearing the pointer keeps the next addition from releasing it again.
    batch->rendition = nullptr;
    if (transparency_deferred(rendition) && rendition->transform && !rendition->transform->depth_writes_off) {
        // Transparent triangles must not hide what is drawn after them.
        tt_net_rendition *clone = clone_net_rendition(rendition);
        // Released only after the clone is made from it. The change goes into a clone because
        // other holders of the rendition must not see depth writing turned off.
        free_net_rendition(rendition);
        rendition = modify_transform_rendition(clone);
        rendition->transform->depth_writes_off = RENDITION_YES;
    }
    const tt_driver_actions *actions = display->actions;
    // The batch's separate triangles are announced by a negative point count: four held triangles
    // are passed as -12.
    const int32_t n = -batch->count;
    const tt_dc_point *points = batch->points;
    int32_t called = -1;
    // Phong and textured triangles of a display that shades neither are
    // drawn as the faces they are without the shading.
    const bool phong_kind = batch->color_kind == 8 || batch->color_kind == 12;
    const bool textured_kind = batch->color_kind == 9 || batch->color_kind == 10 || batch->color_kind == 16 ||
                               batch->color_kind == 24 || batch->color_kind == 28;
    if ((phong_kind || textured_kind) && display_lacks_shading(display, phong_kind)) {
        // The kind is a set of bits: 8 stands for normals and 4 for float colours. Kind 24 thus
        // passes normals only, 28 passes both, and 16 passes neither and ends up as plain
        // triangles.
        const bool normals = batch->color_kind & 8, floats = batch->color_kind & 4;
        if (batch->color_kind == 9)
            actions->draw_dc_colorized_polytriangle(rendition, n, points, batch->colors,
                                                    (batch->flags & BATCH_MIXED_COLORS) ? 0 : 1);
        else if (batch->color_kind == 10)
            actions->draw_dc_gouraud_polytriangle(rendition, n, points, batch->colors);
        else
            draw_dc_triangles_unshaded(rendition, n, points, floats ? batch->first : nullptr,
                                       normals ? batch->second : nullptr);
    } else {
        called = draw_batch(rendition, batch, n, points);
    }
    // Rendition and count are given up only after the driver call, which reads the batch's arrays
    // directly. Clearing the flags keeps a mixed-colour mark from reaching the next run.
    free_net_rendition(rendition);
    batch->count = 0;
    batch->flags = 0;
    batch->signature = 0;
    return called;
}

namespace {

int32_t draw_batch(tt_net_rendition *rendition, tt_dc_primitive_batch *batch, int32_t n, const tt_dc_point *points)
{
    const tt_driver_actions *actions = rendition->display->actions;
    int32_t called = -1;
    // Which arrays go to the driver follows from the bits of the kind: kinds with 16 send the
    // parameters, 8 the normals and 4 the float colours, so 28 sends all three. An array the kind
    // lacks is passed as null, since it may hold values from an earlier run.
    switch (batch->color_kind) {
    case 0:
        actions->draw_dc_polytriangle(rendition, n, points);
        break;
    case 1:
        actions->draw_dc_colorized_polytriangle(rendition, n, points, batch->colors,
                                                (batch->flags & BATCH_MIXED_COLORS) ? 0 : 1);
        break;
    case 2:
        actions->draw_dc_gouraud_polytriangle(rendition, n, points, batch->colors);
        break;
    case 8:
        actions->draw_dc_phong_polytriangle(rendition, n, points, nullptr, batch->second);
        break;
    case 9:
    case 10: {
        // Packed colours to floats; a colour equal to the one before takes
        // the floats made for that one.
        unpack_color(batch->colors[0], batch->first);
        // The first colour is converted before the loop, so entry i - 1 always has its floats.
        // Points of a triangle with one colour repeat it, so at least two of their three
        // conversions become copies.
        for (int32_t i = 1; i < batch->count; ++i) {
            if (batch->colors[i] == batch->colors[i - 1])
                std::memcpy(batch->first + 4 * i, batch->first + 4 * (i - 1), sizeof(float) * 4);
            else
                unpack_color(batch->colors[i], batch->first + 4 * i);
        }
        actions->draw_dc_textured_polytriangle(rendition, n, points, batch->first, batch->second, nullptr, 0,
                                               batch->extra);
        break;
    }
    case 12:
        actions->draw_dc_phong_polytriangle(rendition, n, points, batch->first, batch->second);
        break;
    case 16:
        actions->draw_dc_textured_polytriangle(rendition, n, points, nullptr, nullptr, batch->parameters,
                                               batch->parameter_width, batch->extra);
        break;
    case 24:
        actions->draw_dc_textured_polytriangle(rendition, n, points, nullptr, batch->second, batch->parameters,
                                               batch->parameter_width, batch->extra);
        break;
    case 28:
        actions->draw_dc_textured_polytriangle(rendition, n, points, batch->first, batch->second,
                                               batch->parameters, batch->parameter_width, batch->extra);
        break;
    default:
        called = 0;
        break;
    }
    return called;
}

} // namespace

/* ---- lit faces ---- */

void compute_flat_face_color(tt_object_header *item, tt_net_rendition *rendition, float *color)
{
    const tt_face_rendition *part = rendition->face;
    const tt_driver_actions *actions = rendition->display->actions;
    const tt_light_list *lights = part ? part->lights : nullptr;
    const tt_material *material = part && part->front ? &part->front->material : nullptr;
    // Where the face lies matters only to local lights and to effects that
    // depend on the distance from the viewer.
    const tt_options_rendition *o = rendition->options;
    bool const position_matters = (lights && lights->non_distant == RENDITION_YES) ||
                                  (o && (o->option_flags[OPTIONS_SWITCH_WORD] &
                                         (RO_SWITCH_ATMOSPHERIC | RO_SWITCH_LOCAL_VIEWER | RO_SWITCH_FACE_TRIANGLES)));
    // This plane facing along negative z stands in when there is no item to take one from.
    float plane[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    float centre[3] = {0.0f, 0.0f, 0.0f};
    // The centre is requested only when position matters, and it is handed to the lighting only if
    // the item really yielded a plane; otherwise the lighting gets null instead of the zero point.
    bool const placed = item && transform_item_plane(rendition->transform->modelling, item,
                                                     position_matters ? centre : nullptr, plane);
    color[0] = color[1] = color[2] = 0.0f;
    color[3] = 1.0f;
    if (actions->compute_lit_color)
        actions->compute_lit_color(rendition, lights, material, plane, placed && position_matters ? centre : nullptr,
                                   color);
}

// Draws a face in one lit colour. Unlike draw_dc_triangles_unshaded it takes positive counts only
// and ignores others. A routine bound by the application takes precedence over the driver's
// action, both for the coloured face and for the uncoloured one.
void draw_dc_face_triangles(tt_object_header *face, tt_net_rendition *rendition, int32_t count,
                            const tt_dc_point *points)
{
    if (count <= 0 || !points)
        return;
    const tt_face_rendition *part = rendition->face;
    const tt_driver_actions *actions = rendition->display->actions;
    if (part && part->lights && face && face->type == TYPE_POLYGON) {
        auto *polygon = reinterpret_cast<tt_polygon *>(face);
        // Must run before the flag is read, as the flag tells whether the polygon has a usable
        // plane. Without one there is no normal to light, so the face is drawn without a computed
        // colour.
        ensure_polygon_plane(polygon);
        if (!(polygon->line.geometry.header.flags & POLYGON_PLANE_VALID)) {
            if (auto routine = bound_callback<tt_dc_face_routine>(rendition, CALLBACK_DRAW_DC_FACE))
                routine(rendition, count, points);
            else
                actions->draw_dc_polygon(rendition, count, points);
            return;
        }
    }
    const tt_material *material = part && part->front ? &part->front->material : nullptr;
    const float opacity = material ? material->opacity : 1.0f;
    // The material's opacity reaches the alpha byte only when transparency is deferred; otherwise
    // the face is drawn opaque. An opacity of 0.5 gives 127 here.
    const float alpha = transparency_deferred(rendition) ? static_cast<float>(static_cast<int32_t>(opacity * 255.99f))
                                                         : 255.0f;
    float lit[4];
    compute_flat_face_color(face, rendition, lit);
    auto byte = [](float value) -> uint8_t {
        const float scaled = value * 255.99f;
        return static_cast<uint8_t>(scaled < 0 ? 0 : scaled > 255 ? 255 : scaled);
    };
    // The added 0.99 keeps truncation from losing a step when the lit alpha falls slightly below
    // 1. With alpha 127 and lit alpha 1 the product is 127.99, stored as 127; 255 gives 255.99,
    // which is clamped to 255.
    const float a = (alpha + 0.99f) * lit[3];
    // Blue, green, red, alpha in memory, the same order that unpack_color reads.
    const uint8_t bytes[4] = {byte(lit[2]), byte(lit[1]), byte(lit[0]),
                              static_cast<uint8_t>(a < 0 ? 0 : a > 255 ? 255 : a)};
    uint32_t color;
    std::memcpy(&color, bytes, 4);
    if (auto routine = bound_callback<tt_dc_colorized_face_routine>(rendition, CALLBACK_DRAW_DC_COLORIZED_FACE))
        routine(rendition, count, points, color);
    else
        actions->draw_dc_colorized_polygon(rendition, count, points, color);
}

// Fills the face first and then draws its points as a line over it. Two points or fewer make no
// face, but the line is still attempted. The points are used as given, with no closing point
// added.
void draw_dc_face_triangles_and_outline(tt_object_header *face, tt_net_rendition *rendition, int32_t count,
                                        const tt_dc_point *points)
{
    if (count > 2)
        draw_dc_face_triangles(face, rendition, count, points);
    // A bound polyline routine wins. Failing that, a bound single-line routine makes the polyline
    // go through the fan-out, so that the application still sees its lines; the driver draws it
    // only when neither is bound. The line lookup merely tests for presence, so its placeholder
    // type is never called through.
    if (auto routine = bound_callback<tt_dc_face_routine>(rendition, CALLBACK_DRAW_DC_POLYLINE))
        routine(rendition, count, points);
    else if (bound_callback<void (*)()>(rendition, CALLBACK_DRAW_DC_LINE))
        fan_out_3d_polyline(rendition, count, points);
    else
        rendition->display->actions->draw_dc_polyline(rendition, count, points);
}

namespace {

/* The lit faces serve the guard band's outlines that must be drawn as lit
 * triangles. */
struct face_triangles_registration {
    // Runs during static initialisation, so the hook is set without any explicit call, and callers
    // reach the lit faces through core_hooks alone.
    face_triangles_registration() { core_hooks.face_triangles = draw_dc_face_triangles; }
} const face_triangles_registered;

} // namespace
