/*
 * clipped_drawing.cpp - the clip-and-draw routines: the set-up of a clipped
 * call on a private clone of the draw context, the plane lists it gathers
 * (window rectangle, clip-region edges, one cutting-plane set at a time),
 * and the cut of dots, segments, triangles and polygons, whose pieces go
 * to the display's device-coordinate actions through the table in use.
 *
 * Relies on clip_geometry for the cutting itself, on the rendition's copy
 * on write and records (update/net_rendition), the action table
 * (update/driver_actions), the cutting-plane sets (update/cutting_planes),
 * the device projection for perspective-correct parameters and the face
 * triangulator for concave polygons.
 *
 * These routines run for every primitive that needs cutting: a clip
 * region's edge planes are built once and kept with it, a segment leaves
 * at the first plane that rejects it, and a polygon's buffers are sized
 * once for its input and grown only when a concave outline crosses a
 * plane more than twice.
 */
#include "draw/clipped_drawing.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/cameras.h"
#include "database/containers.h"
#include "draw/clip_geometry.h"
#include "update/cutting_planes.h"
#include "update/device_projection.h"
#include "update/draw_flags.h"
#include "geometry/face_triangulator.h"
#include "math/compute_matrix.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Depth weights never fall below this (a vertex at the eye would divide
 * by zero). */
constexpr float minimum_depth_weight = 1e-6f;

// The casts treat a tt_dc_point as three consecutive floats x, y, z, which is why point i is found
// at offset 3 * i throughout. A field added to the point type would break that indexing.
const float *as_floats(const tt_dc_point *points) { return reinterpret_cast<const float *>(points); }
const tt_dc_point *as_points(const float *points) { return reinterpret_cast<const tt_dc_point *>(points); }

// The node comes zeroed, so its next pointer is null and a list made by appending such nodes is
// already terminated. The plane's four floats are copied, so the caller's array may be a local
// that disappears.
tt_plane_node *new_clip_node(const float *plane, int32_t tag)
{
    auto *node = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
    std::memcpy(node->plane, plane, 4 * sizeof(float));
    // The device-space form is the plane itself: these planes are made in device space.
    std::memcpy(node->transformed, plane, 4 * sizeof(float));
    node->tag = tag;
    return node;
}

/* One clipped call: the clone it draws with, the planes gathered in list
 * order (pointers into plane nodes), and where the cutting-plane set's
 * planes begin so that each further set replaces them. */
class tt_clip_call {
public:
    tt_clip_call(tt_net_rendition *context, uint32_t request, bool detach_cutting_planes);
    ~tt_clip_call();
    // The destructor frees the clone, the window nodes and the detached record, so a copied call
    // would free them twice.
    tt_clip_call(const tt_clip_call &) = delete;
    tt_clip_call &operator=(const tt_clip_call &) = delete;

    tt_net_rendition *clone() const { return clone_; }
    const tt_driver_actions &actions() const { return *clone_->display->actions; }

    /* Calls `draw` with the plane list of each set in turn (once when there
     * are no cutting planes). */
    template <typename Draw>
    void for_each_set(Draw draw)
    {
        // The fixed planes stay at the front and the previous set's planes are cut off before the
        // next set is appended. With four window planes and a three-edge region the fixed count is
        // 7: a set of two planes gives a list of 9, and a following set of one gives 8. The
        // pointer handed to draw is good for that one call, since the next round may reallocate
        // the vector.
        const tt_plane_list *set = first_set_;
        do {
            planes_.resize(fixed_count_);
            if (set)
                for (const tt_plane_node *node = set->planes; node; node = node->next)
                    planes_.push_back(device_space_ ? node->transformed : node->plane);
            // A point must pass the whole list to be kept, so planes within one list intersect,
            // while successive sets are drawn independently and so add up to a union.
            draw(planes_.data(), static_cast<int32_t>(planes_.size()));
            set = set ? set->next : nullptr;
        } while (set);
    }

    /* Whether parameters are interpolated perspective-correctly (a
     * perspective camera in device mode; the device projection and its
     * inverse are made on the first question), and the camera depth of a
     * device point for it. */
    bool perspective();
    float depth_of(const float *point) const;

private:
    tt_net_rendition *clone_;
    tt_plane_node *window_planes_ = nullptr;
    tt_cutting_planes *detached_ = nullptr;
    std::vector<const float *> planes_;
    int32_t fixed_count_ = 0;
    const tt_plane_list *first_set_ = nullptr;
    bool device_space_ = false;
    // Three states: -1 until the first question, then 0 or 1 for the rest of the call.
    int perspective_ = -1;  // not yet asked
    // Filled by perspective() and meaningful only once that has answered true; depth_of reads it
    // without checking.
    float inverse_[16];
};

// The order matters. Window and region planes are gathered first because they hold for every set,
// and their number is then frozen in fixed_count_. The cutting-plane sets are merely remembered
// here and are appended later by for_each_set. Changes to flags and pointers go to the clone's own
// transform part, so modify_transform_rendition has to come before them.
tt_clip_call::tt_clip_call(tt_net_rendition *context, uint32_t request, bool detach_cutting_planes)
{
    clone_ = modify_transform_rendition(clone_net_rendition(context));
    tt_transform_rendition *t = clone_->transform;

    // A context that already carries the no-clipping flag gets no window planes, even when the
    // request asks for them. Otherwise the flag is set on the clone once the planes are gathered.
    if ((request & CLIP_WINDOW) && !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED)) {
        window_planes_ = window_clip_planes(t->pixel_rectangle[0], t->pixel_rectangle[1], t->pixel_rectangle[2],
                                           t->pixel_rectangle[3]);
        for (const tt_plane_node *node = window_planes_; node; node = node->next)
            planes_.push_back(node->plane);
        t->flags |= TRANSFORM_NO_CLIPPING_NEEDED;
    }

    if ((request & CLIP_REGION) && t->clip_region) {
        // The edges of all chained regions go into one list, so a point must lie inside each
        // region to survive. A region without edges contributes a plane whose value is 0x + 0y +
        // 0z + 1 = 1 everywhere, which is positive and therefore outside.
        for (tt_draw_clip_region *region = t->clip_region; region; region = region->next) {
            const tt_plane_node *edges = build_clip_region_edges(region);
            if (!edges) {
                // A region without area keeps nothing: a plane every point is outside of.
                static const float nothing[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                planes_.push_back(nothing);
            }
            for (; edges; edges = edges->next)
                planes_.push_back(edges->plane);
        }
        // The plane list keeps pointing into the regions' edge nodes after the clone gives up its
        // reference, so the caller's context has to keep its regions alive until the call is over.
        release_draw_clip_region(t->clip_region);
        t->clip_region = nullptr;
    }
    fixed_count_ = static_cast<int32_t>(planes_.size());

    if ((request & CLIP_CUTTING_PLANES) && (t->flags & TRANSFORM_CUTTING_PLANES) && t->cutting_planes) {
        // Planes not yet transformed are carried over before any set is read. The call returns the
        // rendition to go on with, so both clone_ and t must be fetched again from its result.
        if (t->flags & TRANSFORM_PLANES_UNTRANSFORMED) {
            clone_ = transform_net_cutting_planes(clone_);
            t = clone_->transform;
        }
        tt_cutting_planes *record = t->cutting_planes;
        // Where sets overlap, a piece is drawn once per set. That would blend a transparent
        // primitive twice in the overlap, so transparent contexts use the exclusive sets. These
        // are built when the record has sections but no disjoint sets yet.
        bool const disjoint = ((clone_->flags->words[1] & RENDITION_TRANSPARENT) != 0) ||
                              ((clone_->flags->words[0] & RENDITION_TRANSPARENT_BOTH) != 0);
        if (disjoint && !record->disjoint_sets && record->sections)
            build_disjoint_cutting_plane_sets(record);
        first_set_ = disjoint ? record->disjoint_sets : record->sets;
        device_space_ = (t->flags & TRANSFORM_DEVICE_MODE) != 0;
        t->flags &= ~TRANSFORM_CUTTING_PLANES;
        // When detaching, ownership of the record moves from the clone to this call, and the
        // destructor releases it. Without detaching, the record stays on the clone with its flag
        // cleared and goes when the clone is freed; first_set_ points into it in both cases.
        if (detach_cutting_planes) {
            // The sets stay readable through the detached record until the end.
            detached_ = record;
            t->cutting_planes = nullptr;
        }
    }
}

// The answer is worked out once and remembered, so asking inside a loop over planes costs little.
// Without an invertible device projection it stays false and parameters are interpolated linearly
// on the screen.
bool tt_clip_call::perspective()
{
    if (perspective_ < 0) {
        perspective_ = 0;
        const tt_transform_rendition *t = clone_->transform;
        if (t->camera && t->camera->projection == PROJECTION_PERSPECTIVE && (t->flags & TRANSFORM_DEVICE_MODE)) {
            // The clone and its transform part are private: building changes no other context.
            if (!(t->flags & TRANSFORM_DEVICE_MATRIX_BUILT))
                build_device_projection_matrix(&clone_);
            if (tt_matrix *device = device_projection_matrix(clone_))
                perspective_ = matrix_inverse(device->elements, inverse_) ? 1 : 0;
        }
    }
    return perspective_ != 0;
}

tt_clip_call::~tt_clip_call()
{
    // Window nodes belong to this call and are freed here. Region edges are left alone, because
    // they belong to their region.
    free_clip_plane_nodes(window_planes_);
    release_cutting_planes(detached_);
    free_net_rendition(clone_);
}

// Takes the device point back through the inverse projection as a row vector, computing just the z
// and w columns because x and y are not needed. Dividing by w gives the depth, and a w of zero
// leaves z undivided. The lower bound keeps the result positive, so callers may divide by it. Call
// this only after perspective() has returned true.
float tt_clip_call::depth_of(const float *p) const
{
    const float *m = inverse_;
    float const z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    float const w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    float const depth = w != 0.0f ? z / w : z;
    return depth < minimum_depth_weight ? minimum_depth_weight : depth;
}

/* ---- segments ---- */

/* The per-vertex data of one segment: two ends of each array given. */
struct tt_segment_ends {
    // The two ends are held as pointers into the caller's arrays, so swapping them for a reversed
    // cut moves no vertex data. A null pointer at index 0 means that the array was not given.
    const float *points[2];
    uint32_t colors[2];
    bool has_colors;
    const float *first_quads[2];
    const float *second_quads[2];
    const float *parameters[2];
    int32_t width;
    intptr_t extra;
    bool per_vertex_colors;
};

// The richest data decides the action: parameters first, then second quadruples, then colours. A
// textured or phong piece is therefore sent without the packed colours, and first quadruples alone
// do not select an action. The clone is fetched for each piece because perspective() may have
// changed it.
void draw_segment_piece(tt_clip_call &call, const tt_segment_ends &s, const float *points, const uint32_t *colors,
                        const float *first, const float *second, const float *parameters)
{
    const tt_driver_actions &a = call.actions();
    tt_net_rendition *r = call.clone();
    if (s.parameters[0])
        a.draw_dc_textured_polyline(r, 2, as_points(points), first, second, parameters, s.width, s.extra);
    else if (s.second_quads[0])
        a.draw_dc_phong_polyline(r, 2, as_points(points), first, second);
    else if (!s.has_colors)
        a.draw_dc_polyline(r, 2, as_points(points));
    else if (s.per_vertex_colors)
        a.draw_dc_gouraud_polyline(r, 2, as_points(points), colors);
    else
        a.draw_dc_colorized_polyline(r, 2, as_points(points), colors, -1);
}

// Cuts the segment to a parameter range [t0, t1] measured from its first end, then builds two new
// ends from that range. An outside result draws nothing, and a whole one keeps the input values
// exactly instead of recomputing them with rounding.
void clip_segment_and_draw(tt_clip_call &call, const float *const *planes, int32_t count, const tt_segment_ends &s,
                           int reversals)
{
    float t0, t1;
    // The fifth argument is true while fewer than two swaps have been made. The first call has the
    // ends as given, the second has them exchanged, and the third has them back in their original
    // order with the argument false, which bounds the recursion.
    tt_segment_clip const result =
        clip_segment_parameters(planes, count, s.points[0], s.points[1], reversals < 2, t0, t1);
    if (result == tt_segment_clip::outside)
        return;
    if (result == tt_segment_clip::reverse) {
        tt_segment_ends swapped = s;
        for (int k = 0; k < 2; ++k) {
            swapped.points[k] = s.points[1 - k];
            swapped.colors[k] = s.colors[1 - k];
            swapped.first_quads[k] = s.first_quads[1 - k];
            swapped.second_quads[k] = s.second_quads[1 - k];
            swapped.parameters[k] = s.parameters[1 - k];
        }
        clip_segment_and_draw(call, planes, count, swapped, reversals + 1);
        return;
    }

    float points[6];
    uint32_t colors[2] = {s.colors[0], s.colors[1]};
    float first[8], second[8];
    // A width of zero or less yields an empty buffer, so a negative value is never converted to a
    // huge size.
    std::vector<float> parameters(2 * static_cast<size_t>(s.width > 0 ? s.width : 0));
    auto copy_pair = [](float *out, const float *const *ends, int n) {
        for (int k = 0; k < 2; ++k)
            if (ends[k])
                std::memcpy(out + n * k, ends[k], n * sizeof(float));
    };

    if (result == tt_segment_clip::whole) {
        std::memcpy(points, s.points[0], 3 * sizeof(float));
        std::memcpy(points + 3, s.points[1], 3 * sizeof(float));
        copy_pair(first, s.first_quads, 4);
        copy_pair(second, s.second_quads, 4);
        if (s.parameters[0])
            copy_pair(parameters.data(), s.parameters, s.width);
    } else {
        const float *p0 = s.points[0], *p1 = s.points[1];
        float const ts[2] = {t0, t1};
        // Points, colours and quadruples use the screen fraction, but parameters get their own.
        // Equal steps on the screen are not equal steps in space under perspective: with end
        // depths 1 and 3 the ratio is 3, and the screen midpoint t = 0.5 lies a quarter of the way
        // along the segment.
        float ps[2] = {t0, t1};
        if (s.parameters[0] && call.perspective()) {
            float const d0 = call.depth_of(p0), d1 = call.depth_of(p1);
            float const ratio = d1 / d0;
            for (int k = 0; k < 2; ++k)
                ps[k] = perspective_fraction(ts[k], ratio);
        }
        for (int k = 0; k < 2; ++k) {
            float const t = ts[k];
            for (int c = 0; c < 3; ++c)
                points[3 * k + c] = p0[c] + t * (p1[c] - p0[c]);
            // With a single colour for the segment, both entries already hold it from the
            // initialisation and need no interpolation.
            if (s.has_colors && s.per_vertex_colors)
                colors[k] = interpolate_packed_color(s.colors[0], s.colors[1], t,
                                                     k == 0 ? tt_alpha_rule::from_first : tt_alpha_rule::from_second);
            for (int c = 0; c < 4; ++c) {
                if (s.first_quads[0])
                    first[4 * k + c] = s.first_quads[0][c] + t * (s.first_quads[1][c] - s.first_quads[0][c]);
                if (s.second_quads[0])
                    second[4 * k + c] = s.second_quads[0][c] + t * (s.second_quads[1][c] - s.second_quads[0][c]);
            }
            if (s.parameters[0])
                for (int32_t c = 0; c < s.width; ++c)
                    parameters[static_cast<size_t>(k * s.width + c)] =
                        s.parameters[0][c] + ps[k] * (s.parameters[1][c] - s.parameters[0][c]);
        }
    }
    draw_segment_piece(call, s, points, colors, s.first_quads[0] ? first : nullptr,
                       s.second_quads[0] ? second : nullptr, s.parameters[0] ? parameters.data() : nullptr);
}

/* ---- polygons ---- */

/* What travels with a polygon's vertices, and how it is drawn. */
struct tt_polygon_input {
    int32_t count;
    const float *points;
    const uint32_t *colors;        // per vertex, or the one colour
    bool one_color;
    const float *first_quads;
    const float *second_quads;
    const float *parameters;
    int32_t width;
    intptr_t extra;
};

// Loads the polygon into a vertex buffer, cuts it by one plane after another and sends the
// remainder to the action matching its data. This is repeated from the untouched input for each
// cutting-plane set, because one set's cut must not affect the next. The input must be convex, as
// the result goes out as one strip.
void clip_polygon_and_draw(tt_clip_call &call, const tt_polygon_input &in)
{
    tt_clip_layout layout;
    // With first quadruples the drivers colour from them: per-vertex colours are not carried.
    layout.colors = in.colors && !in.one_color && !in.first_quads;
    layout.first_quads = in.first_quads != nullptr;
    layout.second_quads = in.second_quads != nullptr;
    layout.parameter_width = in.parameters ? in.width : 0;
    // Depth weights are set up only when there are parameters or second quadruples to correct.
    // Testing those first avoids building the device projection for plain polygons here.
    layout.weights = (in.parameters || in.second_quads) && call.perspective();

    call.for_each_set([&](const float *const *planes, int32_t plane_count) {
        tt_clip_vertices a(layout), b(layout);
        // A plane cuts a convex outline at two places at most and removes at least one vertex when
        // it cuts, so the outline grows by one vertex at most. A triangle against four window
        // planes ends with no more than 7 vertices, against the 14 reserved.
        a.reserve(2 * (plane_count + in.count));
        b.reserve(2 * (plane_count + in.count));
        for (int32_t i = 0; i < in.count; ++i)
            a.push_input(in.points, in.colors, in.first_quads, in.second_quads, in.parameters,
                         layout.weights ? call.depth_of(in.points + 3 * static_cast<size_t>(i)) : 1.0f, i);
        // The two buffers take turns: the cut reads a and writes b, and the swap makes the result
        // the next input. After the loop the outline is therefore in a, whether or not a plane was
        // applied. An emptied outline ends the loop early.
        for (int32_t k = 0; k < plane_count && a.size() > 0; ++k) {
            clip_polygon_by_plane(a, planes[k], call.perspective(), b);
            std::swap(a, b);
        }
        int32_t const n = a.size();
        // Fewer than three vertices enclose no area. The return leaves the lambda only, so the
        // remaining sets are still tried.
        if (n <= 2)
            return;
        const tt_clip_vertices *out = &a;
        tt_clip_vertices strip(layout);
        // The outline runs around its border, while the actions expect a triangle strip. Three
        // vertices are the same triangle either way and skip the reordering.
        if (n > 3) {
            a.into_strip_order(strip);
            out = &strip;
        }
        const tt_driver_actions &actions = call.actions();
        tt_net_rendition *r = call.clone();
        const tt_dc_point *points = as_points(out->points());
        if (in.parameters)
            actions.draw_dc_textured_polytriangle(r, n, points, out->first_quads(), out->second_quads(),
                                                  out->parameters(), in.width, in.extra);
        else if (in.second_quads)
            actions.draw_dc_phong_polytriangle(r, n, points, out->first_quads(), out->second_quads());
        else if (in.colors && in.one_color)
            actions.draw_dc_colorized_polytriangle(r, n, points, in.colors, -1);
        else if (in.colors && out->colors())
            actions.draw_dc_gouraud_polytriangle(r, n, points, out->colors());
        else
            actions.draw_dc_polytriangle(r, n, points);
    });
}

/* The triangulator's triangles of a concave polygon, each clipped alone. */
struct tt_polygon_triangles {
    // Carries the arguments of clip_draw_polygon through the triangulator's untyped data pointer.
    // It lives on that function's stack, so it is valid only while the triangulation runs.
    tt_net_rendition *context;
    const float *points;
    const uint32_t *colors;
    uint32_t request;
};

// Collects the three indexed corners into consecutive points and hands them back to
// clip_draw_polygon. A count of 3 skips the concavity test there, so this cannot lead to another
// triangulation. Each triangle makes its own clone of the unchanged context.
void clip_draw_triangle(void *data, int32_t, int32_t a, int32_t b, int32_t c)
{
    auto *t = static_cast<tt_polygon_triangles *>(data);
    float corners[9];
    const int32_t index[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        std::memcpy(corners + 3 * k, t->points + 3 * static_cast<size_t>(index[k]), 3 * sizeof(float));
    clip_draw_polygon(t->context, 3, as_points(corners), t->colors, t->request);
}

} // namespace

/* ---- planes ---- */

tt_plane_node *window_clip_planes(int32_t left, int32_t right, int32_t bottom, int32_t top)
{
    float planes[16];
    window_rectangle_planes(left, right, bottom, top, planes);
    tt_plane_node *first = nullptr, **tail = &first;
    // Appending through the tail pointer keeps the list in the order in which the planes lie in
    // the array, four floats per plane.
    for (int k = 0; k < 4; ++k) {
        *tail = new_clip_node(planes + 4 * k, CLIP_PLANE_WINDOW);
        tail = &(*tail)->next;
    }
    return first;
}

tt_plane_node *build_clip_region_edges(tt_draw_clip_region *region)
{
    // Edges already built are returned as they are, so changing a region's points afterwards would
    // leave stale planes. For a region with too few points the answer is null, which callers must
    // read as keeping nothing, not as having no limit.
    if (region->edge_planes || region->point_count < 3 || !region->points)
        return region->edge_planes;
    // One plane per point, so a four-point outline gives sixteen floats and four nodes. The array
    // can be temporary because the nodes copy from it.
    std::vector<float> planes(4 * static_cast<size_t>(region->point_count));
    outline_edge_planes(region->point_count, region->points, planes.data());
    tt_plane_node **tail = &region->edge_planes;
    for (int32_t i = 0; i < region->point_count; ++i) {
        *tail = new_clip_node(planes.data() + 4 * static_cast<size_t>(i), CLIP_PLANE_REGION);
        tail = &(*tail)->next;
    }
    return region->edge_planes;
}

/* ---- the clip-and-draw routines ---- */

void clip_draw_dots(tt_net_rendition *context, int32_t count, const tt_dc_point *points, const uint32_t *colors,
                    uint32_t request)
{
    if (!context || count <= 0 || !points)
        return;
    tt_clip_call call(context, request, true);
    // Both colour flags mean the same here, since a dot is one vertex and one primitive. Without
    // either, colors[0] serves every dot.
    bool const advance = (request & (CLIP_COLOR_PER_VERTEX | CLIP_COLOR_PER_PRIMITIVE)) != 0;
    call.for_each_set([&](const float *const *planes, int32_t plane_count) {
        const tt_driver_actions &a = call.actions();
        for (int32_t i = 0; i < count; ++i) {
            const float *p = as_floats(points + i);
            bool kept = true;
            for (int32_t k = 0; k < plane_count && kept; ++k)
                kept = !outside_plane(planes[k], p);
            if (!kept)
                continue;
            if (colors)
                a.draw_dc_colorized_dots(call.clone(), 1, points + i, colors + (advance ? i : 0), -1);
            else
                a.draw_dc_dots(call.clone(), 1, points + i);
        }
    });
}

void clip_draw_lines(tt_net_rendition *context, int32_t n, const tt_dc_point *points, const uint32_t *colors,
                     const float *first_quads, const float *second_quads, const float *parameters, int32_t width,
                     intptr_t extra, uint32_t request)
{
    if (!context || !points)
        return;
    bool const polyline = n > 0;
    // A polyline of n = 5 gives 4 segments starting at vertices 0 to 3. Separate pairs with n = -6
    // give 3 segments starting at 0, 2 and 4, and an odd last point is dropped by the integer
    // division. Zero or a single point gives no segment, and the function returns before any clone
    // is made.
    int32_t const segments = polyline ? n - 1 : -n / 2;
    int32_t const step = polyline ? 1 : 2;
    if (segments <= 0)
        return;
    tt_clip_call call(context, request, true);
    call.for_each_set([&](const float *const *planes, int32_t plane_count) {
        for (int32_t s = 0; s < segments; ++s) {
            int32_t const v = s * step;
            tt_segment_ends e{};
            e.width = parameters ? width : 0;
            e.extra = extra;
            e.has_colors = colors != nullptr;
            e.per_vertex_colors = (request & CLIP_COLOR_PER_VERTEX) != 0;
            for (int k = 0; k < 2; ++k) {
                size_t const i = static_cast<size_t>(v + k);
                e.points[k] = as_floats(points + i);
                // If both colour flags are set, the per-vertex one wins. Otherwise both ends get
                // the same colour: for the third separate pair, s = 2, the vertices are 4 and 5
                // but the per-primitive colour is colors[2].
                if (colors)
                    e.colors[k] = (request & CLIP_COLOR_PER_VERTEX)      ? colors[i]
                                  : (request & CLIP_COLOR_PER_PRIMITIVE) ? colors[s]
                                                                        : colors[0];
                e.first_quads[k] = first_quads ? first_quads + 4 * i : nullptr;
                e.second_quads[k] = second_quads ? second_quads + 4 * i : nullptr;
                // Parameters with a width of zero or less count as absent, so the segment falls
                // through to an action without them.
                e.parameters[k] = parameters && width > 0 ? parameters + static_cast<size_t>(width) * i : nullptr;
            }
            clip_segment_and_draw(call, planes, plane_count, e, 0);
        }
    });
}

void clip_draw_triangles(tt_net_rendition *context, int32_t n, const tt_dc_point *points, const uint32_t *colors,
                         const float *first_quads, const float *second_quads, const float *parameters, int32_t width,
                         intptr_t extra, uint32_t request)
{
    if (!context || !points)
        return;
    bool const strip = n > 0;
    // A strip of n = 5 gives 3 triangles starting at vertices 0, 1 and 2; separate triangles with
    // n = -6 give 2, starting at 0 and 3. In both forms the three vertices are consecutive, so the
    // other arrays need just an offset to the first.
    int32_t const triangles = strip ? n - 2 : -n / 3;
    int32_t const step = strip ? 1 : 3;
    if (triangles <= 0)
        return;
    tt_clip_call call(context, request, false);
    uint32_t const kinds = request & (CLIP_ONE_COLOR | CLIP_COLOR_PER_VERTEX | CLIP_COLOR_PER_PRIMITIVE);
    for (int32_t t = 0; t < triangles; ++t) {
        size_t const v = static_cast<size_t>(t * step);
        tt_polygon_input in{};
        in.count = 3;
        // A strip's triangles share points: each is taken as three of its own.
        float corners[9];
        std::memcpy(corners, as_floats(points + v), sizeof corners);
        in.points = corners;
        in.width = parameters ? width : 0;
        in.extra = extra;
        in.first_quads = first_quads ? first_quads + 4 * v : nullptr;
        in.second_quads = second_quads ? second_quads + 4 * v : nullptr;
        in.parameters = parameters && width > 0 ? parameters + static_cast<size_t>(width) * v : nullptr;
        if (colors) {
            // Per-vertex colours take precedence. In the other cases the pointer leads to a single
            // colour, and one_color stops the polygon code from reading the two that follow it.
            if (kinds & CLIP_COLOR_PER_VERTEX) {
                in.colors = colors + v;
            } else {
                in.colors = colors + ((kinds & CLIP_COLOR_PER_PRIMITIVE) ? t : 0);
                in.one_color = true;
            }
        }
        clip_polygon_and_draw(call, in);
    }
}

void clip_draw_polygon(tt_net_rendition *context, int32_t count, const tt_dc_point *points, const uint32_t *colors,
                       uint32_t request)
{
    if (!context || count < 3 || !points)
        return;
    const float *p = as_floats(points);
    // A triangle cannot be concave, so the test is limited to larger outlines.
    if (count > 3) {
        std::vector<int32_t> face(static_cast<size_t>(count) + 1);
        // The face list is its vertex count followed by the indices: four points give 4, 0, 1, 2,
        // 3.
        face[0] = count;
        for (int32_t i = 0; i < count; ++i)
            face[static_cast<size_t>(i) + 1] = i;
        if (face_is_concave(p, face.data(), face.data() + face.size())) {
            // The caller's context is passed on, not a clone already prepared for clipping,
            // because each triangle must still find the planes it has to be cut by.
            tt_polygon_triangles triangles{context, p, colors, request};
            triangulate_face_by_index(face.data(), p, nullptr, face.data() + face.size(), clip_draw_triangle,
                                      &triangles);
            return;
        }
    }
    tt_clip_call call(context, request, true);
    tt_polygon_input in{};
    in.count = count;
    in.points = p;
    in.colors = colors;
    // The colour is treated as one for the whole polygon whatever colour flags the request
    // carries, so colors needs to hold one entry only.
    in.one_color = colors != nullptr;
    clip_polygon_and_draw(call, in);
}

namespace {

/* The depth-sort capture cuts its runs under local cutting planes here. */
struct clipped_drawing_registration {
    // The constructor runs during static initialisation, so the hooks are filled without an
    // explicit call. Code that runs before this object is constructed cannot rely on them.
    clipped_drawing_registration()
    {
        core_hooks.update_draw.clip_draw_lines = clip_draw_lines;
        core_hooks.update_draw.clip_draw_triangles = clip_draw_triangles;
    }
} const clipped_drawing_registration_instance;

} // namespace
