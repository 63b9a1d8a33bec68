/*
 * coordinates.cpp - conversion matrices between the coordinate systems of
 * a segment on a display, and the TC_Compute_Transform and
 * TC_Compute_Coordinates entry points (see coordinates.h).
 *
 * Relies on the net attribute lookup (attributes/net_lookup.h), the camera
 * matrices (attributes/cameras.h), the driver lookup that brings a display
 * up to date (update/driver_lookup.h) and request 34 for the window
 * geometry. The arithmetic is single precision, step by step as the
 * systems are passed, so that programs that compose the same steps
 * themselves get the same bits. Conversions are asked for per mouse event,
 * not per point: every call reads its net values afresh.
 */
#include "queries/coordinates.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/cameras.h"
#include "attributes/driver.h"
#include "attributes/heuristics.h"
#include "attributes/matrices.h"
#include "attributes/net_lookup.h"
#include "attributes/rendering_options.h"
#include "database/encodings.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "math/compute_matrix.h"
#include "queries/key_path_entries.h"
#include "queries/outermost_section.h"
#include "queries/show_queries.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/display_query_payloads.h"
#include "update/driver_lookup.h"

namespace {

struct tt_system_word {
    const char *word;
    int32_t code;
};

constexpr tt_system_word system_words[] = {
#define TT_SYSTEM_WORD(name, value, word) {word, name},
    TT_COORDINATE_SYSTEMS(TT_SYSTEM_WORD)
#undef TT_SYSTEM_WORD
    {"camera", COORDINATES_WORLD},
};

/* The screen range of a rendering-options record that does not name one. */
constexpr float default_screen_range[4] = {-1.0f, 1.0f, -1.0f, 1.0f};

bool blank(char c) { return c == ' ' || c == '\t'; }

/* The window of the segment on its display, as request 34 gives it and as
 * the steps use it. */
struct tt_window_figures {
    float outer_width, outer_height;    // W, H
    float left, top;                    // local window edges in outer pixels
    float width, height;                // Wl, Hl
    float outer_left, outer_right;      // L, R: the local window in outer window units
    float outer_bottom, outer_top;      // B, T
    float size_x, size_y;               // sx, sy
    float range[4];                     // screen range: left, right, bottom, top
};

/* The view of the segment: net modelling matrix, camera and handedness. */
struct tt_view_figures {
    float modelling[16];                // affine
    float view[16];
    float projection[16];
    float distance;                     // d, the camera's target distance
    int32_t projection_kind;
    float aspect;                       // the camera's field height over width
    bool right_handed;
};

/* A counted reference dropped when the holder goes. */
struct tt_held_reference {
    tt_object_header *object = nullptr;
    tt_held_reference() = default;
    explicit tt_held_reference(tt_object_header *o) : object(o) {}
    ~tt_held_reference() { release_reference(object); }
    tt_held_reference(const tt_held_reference &) = delete;
    tt_held_reference &operator=(const tt_held_reference &) = delete;
};

/* Whether the segment or an ancestor carries a live driver attribute whose
 * driver is a real one (not the shared refusing function the root keeps). */
bool real_driver_above(tt_segment *segment)
{
    for (tt_object_header *s = segment ? &segment->header : nullptr; s && s->type == TYPE_SEGMENT; s = s->owner) {
        auto *driver =
            reinterpret_cast<tt_driver *>(find_live_attribute(reinterpret_cast<tt_segment *>(s)->attributes, TYPE_DRIVER));
        if (driver && driver->entry != null_driver_function)
            return true;
    }
    return false;
}

/* Sends request 34 with `request` as its payload; the driver's payload is
 * what it was afterwards. */
bool ask_window(tt_driver *driver, tt_window_info_request *request)
{
    install_display_answers();
    return send_driver_request_with(driver, DRIVER_REQUEST_WINDOW_INFO, request) != 0;
}

/* Fills the window figures from a display's answer and the screen range;
 * false for a geometry the steps cannot divide by: an outer window below
 * 2 x 2 pixels, a screen range of no width or height, a size figure that
 * is not positive, a local window less than 2 pixels wide (the aspect of
 * the mask transforms divides by Wl - 1) or without height. */
bool window_figures(const tt_window_info_request &answer, const float *range, tt_window_figures *g)
{
    if (answer.outer_width < 2 || answer.outer_height < 2)
        return false;
    const float range_width = range[1] - range[0];
    const float range_height = range[3] - range[2];
    if (!std::isfinite(range_width) || !std::isfinite(range_height) || range_width == 0.0f || range_height == 0.0f)
        return false;
    if (!(answer.size_x > 0.0f) || !(answer.size_y > 0.0f) || !std::isfinite(answer.size_x) ||
        !std::isfinite(answer.size_y))
        return false;
    const int64_t local_width = int64_t{answer.right} - answer.left + 1;
    const int64_t local_height = int64_t{answer.top} - answer.bottom + 1;
    if (local_width < 2 || local_height < 1)
        return false;
    g->outer_width = static_cast<float>(answer.outer_width);
    g->outer_height = static_cast<float>(answer.outer_height);
    g->left = static_cast<float>(answer.left);
    g->top = static_cast<float>(answer.top);
    g->width = static_cast<float>(local_width);
    g->height = static_cast<float>(local_height);
    const float w1 = g->outer_width - 1.0f, h1 = g->outer_height - 1.0f;
    g->outer_left = 2.0f * static_cast<float>(answer.left) / w1 - 1.0f;
    g->outer_right = 2.0f * static_cast<float>(answer.right) / w1 - 1.0f;
    g->outer_bottom = 2.0f * static_cast<float>(answer.bottom) / h1 - 1.0f;
    g->outer_top = 2.0f * static_cast<float>(answer.top) / h1 - 1.0f;
    g->size_x = answer.size_x;
    g->size_y = answer.size_y;
    std::memcpy(g->range, range, sizeof g->range);
    return true;
}

/* The aspect of the area the segment is drawn into, for the mask
 * transforms of the net modelling matrix. */
float window_aspect(const tt_window_figures &g)
{
    return ((g.range[3] - g.range[2]) / (g.range[1] - g.range[0])) * ((g.height - 1.0f) / (g.width - 1.0f)) *
           (g.size_y / g.size_x);
}

/* Sets x to fx(x, w) and y to fy(y, w) in every row of `m`: the product of
 * m with a matrix that touches x and y only. */
template <typename FX, typename FY>
void map_rows(float *m, FX fx, FY fy)
{
    for (int r = 0; r < 4; ++r) {
        float *row = m + 4 * r;
        const float x = row[0], y = row[1], w = row[3];
        row[0] = fx(x, w);
        row[1] = fy(y, w);
    }
}

/* The x and y scales between the camera field and the screen range: the
 * field keeps its aspect inside the range unless the camera is stretched;
 * x is mirrored for a right-handed system. */
void field_scales(const tt_view_figures &v, const tt_window_figures &g, float *rx, float *ry)
{
    float x = 1.0f, y = 1.0f;
    if (v.projection_kind != PROJECTION_STRETCHED) {
        const float rw =
            ((g.range[3] - g.range[2]) / (g.range[1] - g.range[0])) * (g.height / g.width) * (g.size_x / g.size_y);
        if (rw > v.aspect)
            y = v.aspect / rw;
        else
            x = rw / v.aspect;
    }
    if (v.right_handed)
        x = -x;
    *rx = x;
    *ry = y;
}

/* ---- the steps ---- */

void projection_to_local_window(float *m, const tt_view_figures &v, const tt_window_figures &g)
{
    float rx, ry;
    field_scales(v, g, &rx, &ry);
    const float hw = (g.range[1] - g.range[0]) / 2.0f, hh = (g.range[3] - g.range[2]) / 2.0f;
    const float cx = (g.range[0] + g.range[1]) / 2.0f, cy = (g.range[2] + g.range[3]) / 2.0f;
    map_rows(m, [&](float x, float w) { return cx * w + rx * hw * x; },
             [&](float y, float w) { return cy * w + ry * hh * y; });
}

bool local_window_to_projection(float *m, const tt_view_figures &v, const tt_window_figures &g)
{
    float rx, ry;
    field_scales(v, g, &rx, &ry);
    if (rx == 0.0f || ry == 0.0f)
        return false;
    const float hw = (g.range[1] - g.range[0]) / 2.0f, hh = (g.range[3] - g.range[2]) / 2.0f;
    const float cx = (g.range[0] + g.range[1]) / 2.0f, cy = (g.range[2] + g.range[3]) / 2.0f;
    map_rows(m, [&](float x, float w) { return (x - cx * w) / hw / rx; },
             [&](float y, float w) { return (y - cy * w) / hh / ry; });
    return true;
}

void local_window_to_local_pixels(float *m, const tt_window_figures &g)
{
    const float sx = (g.width - 1.0f) / 2.0f, sy = (g.height - 1.0f) / 2.0f;
    map_rows(m, [&](float x, float w) { return sx * (x + w); }, [&](float y, float w) { return sy * (w - y); });
}

void local_pixels_to_local_window(float *m, const tt_window_figures &g)
{
    const float sx = 2.0f / (g.width - 1.0f), sy = 2.0f / (g.height - 1.0f);
    map_rows(m, [&](float x, float w) { return sx * x - w; }, [&](float y, float w) { return w - sy * y; });
}

void local_window_to_outer_window(float *m, const tt_window_figures &g)
{
    const float l = g.outer_left, r = g.outer_right, b = g.outer_bottom, t = g.outer_top;
    map_rows(m, [&](float x, float w) { return (r - l) / 2.0f * x + (r + l) / 2.0f * w; },
             [&](float y, float w) { return (t - b) / 2.0f * y + (t + b) / 2.0f * w; });
}

bool outer_window_to_local_window(float *m, const tt_window_figures &g)
{
    const float l = g.outer_left, r = g.outer_right, b = g.outer_bottom, t = g.outer_top;
    if (r == l || t == b)
        return false;
    map_rows(m, [&](float x, float w) { return (x - (r + l) / 2.0f * w) * (2.0f / (r - l)); },
             [&](float y, float w) { return (y - (t + b) / 2.0f * w) * (2.0f / (t - b)); });
    return true;
}

void outer_window_to_outer_pixels(float *m, const tt_window_figures &g)
{
    const float sx = (g.outer_width - 1.0f) / 2.0f, sy = (g.outer_height - 1.0f) / 2.0f;
    map_rows(m, [&](float x, float w) { return sx * (x + w); }, [&](float y, float w) { return sy * (w - y); });
}

void outer_pixels_to_outer_window(float *m, const tt_window_figures &g)
{
    const float sx = 2.0f / (g.outer_width - 1.0f), sy = 2.0f / (g.outer_height - 1.0f);
    map_rows(m, [&](float x, float w) { return sx * x - w; }, [&](float y, float w) { return w - sy * y; });
}

/* Local pixels to outer pixels and back: a translation by the local
 * window's top left corner (y counted down from the outer window's top). */
void shift_pixels(float *m, const tt_window_figures &g, float sign)
{
    const float dx = sign * g.left, dy = sign * (g.outer_height - 1.0f - g.top);
    map_rows(m, [&](float x, float w) { return x + dx * w; }, [&](float y, float w) { return y + dy * w; });
}

/* Runs the steps from system `from` up to `to` onto m (the identity). */
bool run_upwards(float *m, int32_t from, int32_t to, const tt_view_figures &v, const tt_window_figures &g)
{
    bool fresh = true;  // m is still the identity
    for (int32_t at = from; at < to; fresh = false) {
        switch (at) {
        case COORDINATES_OBJECT:
            if (fresh)
                std::memcpy(m, v.modelling, sizeof v.modelling);
            else
                matrix_product(m, v.modelling, m);
            at = COORDINATES_WORLD;
            break;
        case COORDINATES_WORLD:
            if (fresh)
                std::memcpy(m, v.view, sizeof v.view);
            else
                matrix_product(m, v.view, m);
            m[14] += v.distance;
            at = COORDINATES_VIEWPOINT;
            break;
        case COORDINATES_VIEWPOINT:
            m[14] -= v.distance;
            matrix_product(m, v.projection, m);
            at = COORDINATES_PROJECTION;
            break;
        case COORDINATES_PROJECTION:
            projection_to_local_window(m, v, g);
            at = COORDINATES_LOCAL_WINDOW;
            break;
        case COORDINATES_LOCAL_WINDOW:
            if (to == COORDINATES_LOCAL_PIXELS) {
                local_window_to_local_pixels(m, g);
                at = COORDINATES_LOCAL_PIXELS;
            } else {
                local_window_to_outer_window(m, g);
                at = COORDINATES_OUTER_WINDOW;
            }
            break;
        case COORDINATES_LOCAL_PIXELS:
            if (to == COORDINATES_OUTER_PIXELS) {
                shift_pixels(m, g, 1.0f);
                at = COORDINATES_OUTER_PIXELS;
            } else {
                local_pixels_to_local_window(m, g);
                local_window_to_outer_window(m, g);
                at = COORDINATES_OUTER_WINDOW;
            }
            break;
        case COORDINATES_OUTER_WINDOW:
            outer_window_to_outer_pixels(m, g);
            at = COORDINATES_OUTER_PIXELS;
            break;
        default:
            return false;
        }
    }
    return true;
}

/* Runs the inverse steps from system `from` down to `to` onto m. */
bool run_downwards(float *m, int32_t from, int32_t to, const tt_view_figures &v, const tt_window_figures &g)
{
    float inverse[16];
    for (int32_t at = from; at > to;) {
        switch (at) {
        case COORDINATES_OUTER_PIXELS:
            if (to == COORDINATES_LOCAL_PIXELS) {
                shift_pixels(m, g, -1.0f);
                at = COORDINATES_LOCAL_PIXELS;
            } else {
                outer_pixels_to_outer_window(m, g);
                at = COORDINATES_OUTER_WINDOW;
            }
            break;
        case COORDINATES_OUTER_WINDOW:
            if (!outer_window_to_local_window(m, g))
                return false;
            if (to == COORDINATES_LOCAL_PIXELS) {
                local_window_to_local_pixels(m, g);
                at = COORDINATES_LOCAL_PIXELS;
            } else {
                at = COORDINATES_LOCAL_WINDOW;
            }
            break;
        case COORDINATES_LOCAL_PIXELS:
            local_pixels_to_local_window(m, g);
            at = COORDINATES_LOCAL_WINDOW;
            break;
        case COORDINATES_LOCAL_WINDOW:
            if (!local_window_to_projection(m, v, g))
                return false;
            at = COORDINATES_PROJECTION;
            break;
        case COORDINATES_PROJECTION:
            if (!matrix_inverse(v.projection, inverse))
                return false;
            matrix_product(m, inverse, m);
            m[10] += v.distance * m[11];
            m[14] += v.distance;
            at = COORDINATES_VIEWPOINT;
            break;
        case COORDINATES_VIEWPOINT:
            m[10] -= v.distance * m[11];
            m[14] -= v.distance;
            if (!matrix_inverse(v.view, inverse))
                return false;
            matrix_product(m, inverse, m);
            at = COORDINATES_WORLD;
            break;
        case COORDINATES_WORLD:
            if (!matrix_inverse(v.modelling, inverse))
                return false;
            matrix_product(m, inverse, m);
            at = COORDINATES_OBJECT;
            break;
        default:
            return false;
        }
    }
    return true;
}

/* The segment's net view: camera (matrices brought up to date), handedness
 * and, under the camera and window aspect for its mask transforms, the
 * affine net modelling matrix. `net` answers a counted net record. */
template <typename Net>
bool view_figures(Net net, float aspect, tt_view_figures *v)
{
    tt_held_reference camera_record(net(TYPE_CAMERA, nullptr));
    tt_held_reference handedness_record(net(TYPE_HANDEDNESS, nullptr));
    if (!camera_record.object || !handedness_record.object)
        return false;
    auto *camera = reinterpret_cast<tt_camera *>(camera_record.object);
    tt_matrix view, projection;
    if (copy_camera_matrices(0.0f, camera, &view, &projection, nullptr) == 0)
        return false;
    std::memcpy(v->view, view.elements, sizeof v->view);
    std::memcpy(v->projection, projection.elements, sizeof v->projection);
    v->distance = camera->distance;
    v->projection_kind = camera->projection;
    v->aspect = camera->aspect;
    v->right_handed = reinterpret_cast<const tt_handedness *>(handedness_record.object)->value == HANDEDNESS_RIGHT;

    const tt_net_context context{nullptr, NET_MASK_TRANSFORMS, camera, aspect};
    tt_held_reference modelling_record(net(TYPE_MODELLING_MATRIX, &context));
    const tt_matrix *modelling = attribute_matrix(modelling_record.object);
    if (!modelling)
        return false;
    copy_affine_matrix(v->modelling, modelling->elements);
    return true;
}

/* The screen range in force: the net rendering options' when they name it
 * on, else the whole window. */
template <typename Net>
void screen_range(Net net, float *range)
{
    tt_held_reference record(net(TYPE_RENDERING_OPTIONS, nullptr));
    const tt_rendering_options *options = rendering_options_of(record.object);
    const bool named = options && (options->switch_mask & options->switch_value & RO_SWITCH_SCREEN_RANGE);
    std::memcpy(range, named ? options->screen_range : default_screen_range, 4 * sizeof(float));
}

} // namespace

int32_t scan_coordinate_system(const char *word)
{
    if (!word)
        return COORDINATES_UNKNOWN;
    while (blank(*word))
        ++word;
    for (const tt_system_word &candidate : system_words) {
        const char *w = word;
        const char *c = candidate.word;
        while (*c && fold_char(*w) == *c) {
            ++w;
            ++c;
        }
        if (*c)
            continue;
        while (blank(*w))
            ++w;
        if (*w == '\0')
            return candidate.code;
    }
    return COORDINATES_UNKNOWN;
}

bool compute_transform(const tt_transform_subject &subject, int32_t from, int32_t to, float *matrix)
{
    const auto known = [](int32_t code) { return code >= COORDINATES_OBJECT && code <= COORDINATES_OUTER_PIXELS; };
    if (!matrix || !known(from) || !known(to))
        return false;
    if (subject.by_path && (subject.key_count <= 0 || !subject.keys))
        return false;
    matrix_identity(matrix);
    if (from == to)
        return true;
    tt_thread_context *context = current_context();
    const char *pathname = subject.pathname ? subject.pathname : ".";
    tt_key_path_entries path;

    // The segment and the display first, outside this entry's hold of the
    // lock: the pathname walk marks the segments it passes, which a reader
    // may not, and a display never updated yet is brought up to date here,
    // which cannot run under a reader of its own thread either. Counted
    // references keep both records readable until the lock is held.
    bool needs_window = subject.by_path || from > COORDINATES_PROJECTION || to > COORDINATES_PROJECTION;
    tt_driver *driver = nullptr;
    tt_segment *segment = nullptr;
    tt_held_reference segment_hold;
    if (subject.by_path) {
        if (!path.convert(subject.key_count, subject.keys))
            return false;
        tt_segment *innermost = nullptr;
        driver = find_updated_driver_by_path(path.entries(), path.count(), &innermost);
    } else {
        segment = find_one_segment(pathname);
        if (!segment)
            return false;
        add_reference(&segment->header);
        segment_hold.object = &segment->header;
        if (!needs_window) {
            tt_outermost_shared_section lock(context);
            needs_window = real_driver_above(segment);
        }
        if (needs_window) {
            tt_segment *found = nullptr;
            driver = find_net_updated_driver(&found, pathname);
        }
    }
    if (needs_window && !driver)
        return false;
    tt_held_reference driver_hold;
    if (driver) {
        add_reference(&driver->header);
        driver_hold.object = &driver->header;
    }

    tt_outermost_shared_section lock(context);
    if (subject.by_path) {
        if (!path.convert(subject.key_count, subject.keys))
            return false;
    } else if (!live(&segment->header)) {
        return false;
    }
    const auto net = [&](int type, const tt_net_context *net_context) -> tt_object_header * {
        return subject.by_path ? fold_path_attributes(path.count(), path.entries(), type, net_context)
                               : find_net_attribute_of(segment, type, net_context);
    };

    tt_window_figures window{};
    float aspect = 1.0f;
    if (needs_window) {
        if (!live(&driver->header))
            return false;
        tt_window_info_request request{};
        request.segment = segment;
        if (subject.by_path) {
            request.path = path.entries();
            request.path_count = path.count();
        }
        if (!ask_window(driver, &request))
            return false;
        float range[4];
        screen_range(net, range);
        if (!window_figures(request, range, &window))
            return false;
        aspect = window_aspect(window);
    }
    tt_view_figures view{};
    if (!view_figures(net, aspect, &view))
        return false;
    // Pixels of the local window are counted across its width and height
    // less one: one pixel high has no extent to divide.
    if ((from == COORDINATES_LOCAL_PIXELS || to == COORDINATES_LOCAL_PIXELS) && window.height < 2.0f)
        return false;
    return from < to ? run_upwards(matrix, from, to, view, window) : run_downwards(matrix, from, to, view, window);
}

bool compute_coordinates(const tt_transform_subject &subject, int32_t from, const float *point, int32_t to,
                         float *out)
{
    if (!point || !out)
        return false;
    float m[16];
    if (!compute_transform(subject, from, to, m))
        return false;
    const float x = point[0], y = point[1], z = point[2];
    const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
    if (!(w > 0.0f))
        return false;
    float result[3] = {
        x * m[0] + y * m[4] + z * m[8] + m[12],
        x * m[1] + y * m[5] + z * m[9] + m[13],
        x * m[2] + y * m[6] + z * m[10] + m[14],
    };
    if (w != 1.0f) {
        const float inverse = 1.0f / w;
        for (float &c : result)
            c *= inverse;
    }
    std::memcpy(out, result, sizeof result);
    return true;
}

/* ---- entry points ---- */

TC_API int32_t TC_Compute_Transform(const char *segment, const char *from, const char *to, float *matrix)
{
    enter_routine("Compute_Transform");
    const tt_transform_subject subject{false, segment, 0, nullptr};
    return compute_transform(subject, scan_coordinate_system(from), scan_coordinate_system(to), matrix) ? -1 : 0;
}

TC_API int32_t TC_Compute_Transform_By_Path(int32_t count, const TC_Key *keys, const char *from, const char *to,
                                            float *matrix)
{
    enter_routine("Compute_Transform_By_Path");
    const tt_transform_subject subject{true, nullptr, count, keys};
    return compute_transform(subject, scan_coordinate_system(from), scan_coordinate_system(to), matrix) ? -1 : 0;
}

TC_API int32_t TC_Compute_Coordinates(const char *segment, const char *from, const float *point, const char *to,
                                      float *out)
{
    enter_routine("Compute_Coordinates");
    const tt_transform_subject subject{false, segment, 0, nullptr};
    return compute_coordinates(subject, scan_coordinate_system(from), point, scan_coordinate_system(to), out) ? -1
                                                                                                                  : 0;
}

TC_API int32_t TC_Compute_Coordinates_By_Path(int32_t count, const TC_Key *keys, const char *from,
                                              const float *point, const char *to, float *out)
{
    enter_routine("Compute_Coordinates_By_Path");
    const tt_transform_subject subject{true, nullptr, count, keys};
    return compute_coordinates(subject, scan_coordinate_system(from), point, scan_coordinate_system(to), out) ? -1
                                                                                                                  : 0;
}
