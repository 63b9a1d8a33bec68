/*
 * nurbs_curves.cpp - NURBS curve items: the builder, the insert and show
 * entries, the release and the copy rule (see nurbs_curves.h).
 *
 * Relies on the insert and show frames (insert_frame.h) and
 * link_new_geometry. Curves are few and small next to shells; the record
 * holds the caller's arrays as 32-bit floats and nothing derived except
 * the cached tessellation the drawing side leaves on it.
 */
#include "geometry/nurbs_curves.h"

#include <cstring>

#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "tolvar.h"

namespace {

/* The largest control point count: three floats per point and the
 * p + n + 1 knots stay inside 32 bits. */
constexpr int32_t NURBS_MAXIMUM_COUNT = INT32_MAX / 3 - NURBS_MAXIMUM_DEGREE - 1;

// The count is widened to size_t before multiplying, so the product is not formed in 32 bits. Four
// points take 4 x 3 x 4 = 48 bytes. Allocation and release both size the array through this helper
// and must keep agreeing.
size_t point_bytes(int32_t count) { return static_cast<size_t>(count) * 3 * sizeof(float); }
size_t float_bytes(int32_t count) { return static_cast<size_t>(count) * sizeof(float); }
// Reads the degree and the point count from the record, so both must be set first. A cubic with 4
// control points has 3 + 4 + 1 = 8 knots.
int32_t knot_count(const tt_nurbs_curve *curve) { return curve->degree + curve->control_point_count + 1; }

// Gives null for a missing source or a zero size. A null weight or knot array in the record
// therefore means that the default values apply.
float *copy_floats(const float *source, size_t bytes)
{
    return source && bytes > 0 ? static_cast<float *>(pool_copy(source, bytes)) : nullptr;
}

// The byte sizes are recomputed from the record, so the degree and point count must still be those
// the arrays were allocated with. The pointers are nulled at the end, so a repeated call finds
// nothing to free.
void free_curve_arrays(tt_nurbs_curve *curve)
{
    const int32_t n = curve->control_point_count;
    if (curve->control_points)
        pool_free(point_bytes(n), curve->control_points);
    if (curve->weights)
        pool_free(float_bytes(n), curve->weights);
    if (curve->knots)
        pool_free(float_bytes(knot_count(curve)), curve->knots);
    clear_nurbs_curve_tessellation(curve);
    curve->control_points = curve->weights = curve->knots = nullptr;
}

void free_nurbs_curve(tt_object_header *object, tt_release_list *pending)
{
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(object);
    free_curve_arrays(curve);
    // The next link is read before the attribute is released, because the release may free the
    // memory that holds it.
    for (tt_object_header *a = curve->geometry.attributes, *next; a; a = next) {
        next = a->next;
        release_held(pending, a);
    }
    pool_free(sizeof(tt_nurbs_curve), object);
}

/* A copy owns its own arrays; the tessellation is made again on need. */
tt_object_header *copy_nurbs_curve(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_nurbs_curve *>(source);
    // The raw copy still points at the source's arrays. Each pointer has to be replaced below, or
    // both records would free the same memory.
    auto *copy = static_cast<tt_nurbs_curve *>(pool_copy(source, sizeof(tt_nurbs_curve)));
    const int32_t n = from->control_point_count > 0 ? from->control_point_count : 0;
    copy->control_points = copy_floats(from->control_points, point_bytes(n));
    copy->weights = copy_floats(from->weights, float_bytes(n));
    copy->knots = copy_floats(from->knots, float_bytes(knot_count(from)));
    // The cached points stay with the source. Capacity is zeroed along with the pointer because it
    // gives the size of the block to free.
    copy->tessellation = nullptr;
    copy->tessellation_count = copy->tessellation_capacity = 0;
    return &copy->geometry.header;
}

const tt_release_registration nurbs_curve_release(TYPE_NURBS_CURVE, free_nurbs_curve);
const tt_geometry_copy_registration nurbs_curve_copy(TYPE_NURBS_CURVE, copy_nurbs_curve);

// Shared body of both insert entries. It returns NO_KEY when the arguments are rejected, when
// there is no insert target, or when the target refuses the curve.
TC_Key insert_curve(const char *routine, int32_t degree, int32_t count, const float *points, const float *weights,
                    const float *knots, double start, double end)
{
    tt_thread_context *context = enter_routine(routine);
    tt_nurbs_curve_args args{};
    args.degree = degree;
    args.control_point_count = count;
    args.control_points = points;
    args.weights = weights;
    args.knots = knots;
    args.start = static_cast<float>(start);
    args.end = static_cast<float>(end);
    // Checked before the target is prepared and the insert section opened, so rejected arguments
    // leave the database untouched.
    if (!check_nurbs_curve_args(&args))
        return NO_KEY;
    prepare_insert_target(context);
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (tt_object_header *target = insert_target(context))
            new_nurbs_curve_record(&args, target);
        // The key is read before the section ends: once the lock is left,
        // another thread may flush the item and an update free it.
        key = args.made ? args.made->internal_key : NO_KEY;
    }
    return key;
}

} // namespace

bool check_nurbs_curve_args(const tt_nurbs_curve_args *args)
{
    if (args->degree < 0 || args->degree > NURBS_MAXIMUM_DEGREE)
        return false;
    // The upper bound is 715827882 - 15 - 1 = 715827866 points. Three floats for each make
    // 2147483598, just under the 32-bit limit of 2147483647.
    if (args->control_point_count < 0 || args->control_point_count > NURBS_MAXIMUM_COUNT)
        return false;
    // An empty curve is accepted and needs no point array.
    return args->control_point_count == 0 || args->control_points;
}

void new_nurbs_curve_record(tt_nurbs_curve_args *args, tt_object_header *target)
{
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(new_object(sizeof(tt_nurbs_curve), TYPE_NURBS_CURVE, nullptr));
    curve->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    const int32_t n = args->control_point_count;
    // Degree and count are stored before any array is copied, since knot_count below reads them
    // from the record.
    curve->degree = args->degree;
    curve->control_point_count = n;
    bool planar = true;
    if (n > 0) {
        curve->control_points = copy_floats(args->control_points, point_bytes(n));
        // The scan stops at the first z that is not exactly zero. An empty curve skips it and
        // stays planar.
        for (int32_t i = 0; i < n && planar; ++i)
            planar = curve->control_points[3 * static_cast<size_t>(i) + 2] == 0.0f;
        curve->knots = copy_floats(args->knots, float_bytes(knot_count(curve)));
        curve->weights = copy_floats(args->weights, float_bytes(n));
        // A single negative weight sets the flag; zero weights do not.
        if (curve->weights)
            for (int32_t i = 0; i < n; ++i)
                if (curve->weights[i] < 0.0f) {
                    // Control points no longer bound the curve.
                    curve->geometry.header.flags |= OBJECT_COMPACT;
                    break;
                }
    } else {
        // With no points, knots that were given are still kept, degree + 1 of them. A cubic copies
        // 4 floats, so the caller's array must hold that many. Weights are ignored.
        curve->knots = copy_floats(args->knots, float_bytes(knot_count(curve)));
    }
    curve->start = args->start;
    curve->end = args->end;
    tt_object_header *linked = link_new_geometry(target, &curve->geometry.header, planar ? -1 : 0,
                                                 n == 0 ? MARK_OWNER_NO_POINTS : MARK_OWNER_LINES);
    if (!linked) {
        // Gives up the builder's reference to the unlinked record. args->made stays null, which
        // the insert entry turns into NO_KEY.
        release_reference(&curve->geometry.header);
        return;
    }
    args->made = linked;
}

void clear_nurbs_curve_tessellation(tt_nurbs_curve *curve)
{
    // Freed by capacity, not by count, because the buffer may have room for more points than it
    // holds.
    if (curve->tessellation)
        pool_free(point_bytes(curve->tessellation_capacity), curve->tessellation);
    curve->tessellation = nullptr;
    curve->tessellation_count = curve->tessellation_capacity = 0;
}

/* ---- entry points ---- */

TC_API void TC_Insert_NURBS_Curve(int32_t degree, int32_t count, const float *points, const float *weights,
                                  const float *knots, double start, double end)
{
    insert_curve("Insert_NURBS_Curve", degree, count, points, weights, knots, start, end);
}

TC_API TC_Key TC_KInsert_NURBS_Curve(int32_t degree, int32_t count, const float *points, const float *weights,
                                     const float *knots, double start, double end)
{
    return insert_curve("KInsert_NURBS_Curve", degree, count, points, weights, knots, start, end);
}

// Null outputs are skipped, and an unknown key leaves all of them unwritten. The caller's arrays
// need 3 x count floats for points, count for weights and degree + count + 1 for knots.
TC_API void TC_Show_NURBS_Curve(TC_Key key, int32_t *degree, int32_t *count, float *points, float *weights,
                                float *knots, float *start, float *end)
{
    enter_routine("Show_NURBS_Curve");
    // Held until return, so the counts and arrays are read under one lock.
    tt_shared_database_section lock;
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(find_item_of_type(key, TYPE_NURBS_CURVE));
    if (!curve)
        return;
    const int32_t n = curve->control_point_count;
    if (degree)
        *degree = curve->degree;
    if (count)
        *count = n;
    // An empty curve has no point array to copy from.
    if (points && n > 0)
        std::memcpy(points, curve->control_points, point_bytes(n));
    if (weights) {
        for (int32_t i = 0; i < n; ++i)
            weights[i] = curve->weights ? curve->weights[i] : 1.0f;
    }
    // Defaults are written out in full even when the size query reports 0 knots. A cubic with 4
    // points and no stored knots yields 0 to 7, so size this buffer from degree and count.
    if (knots) {
        const int32_t k = knot_count(curve);
        for (int32_t i = 0; i < k; ++i)
            knots[i] = curve->knots ? curve->knots[i] : static_cast<float>(i);
    }
    if (start)
        *start = curve->start;
    if (end)
        *end = curve->end;
}

TC_API void TC_Show_NURBS_Curve_Size(TC_Key key, int32_t *degree, int32_t *count, int32_t *weight_count,
                                     int32_t *knot_count_out)
{
    enter_routine("Show_NURBS_Curve_Size");
    tt_shared_database_section lock;
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(find_item_of_type(key, TYPE_NURBS_CURVE));
    if (!curve)
        return;
    if (degree)
        *degree = curve->degree;
    if (count)
        *count = curve->control_point_count;
    // Zero tells the caller that the weights are defaulted, although the show entry still writes a
    // 1 for each point.
    if (weight_count)
        *weight_count = curve->weights ? curve->control_point_count : 0;
    if (knot_count_out)
        *knot_count_out = curve->knots ? knot_count(curve) : 0;
}

TC_API void TC_Show_NURBS_Curve_Count(TC_Key key, int32_t *degree, int32_t *count, int32_t *knot_count_out)
{
    enter_routine("Show_NURBS_Curve_Count");
    tt_shared_database_section lock;
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(find_item_of_type(key, TYPE_NURBS_CURVE));
    if (!curve)
        return;
    if (degree)
        *degree = curve->degree;
    if (count)
        *count = curve->control_point_count;
    // As in the size query, 0 means that no knots are stored, not that the curve has none.
    if (knot_count_out)
        *knot_count_out = curve->knots ? knot_count(curve) : 0;
}
