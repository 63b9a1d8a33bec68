/*
 * analytic_items.cpp - grids, spheres, cylinders and polycylinders: the
 * grid-type and cap-option parsers, the derived geometry of each record,
 * the builders, the insert and show entries, the cylinder's polycylinder
 * form, and the release and copy rules of the four types.
 *
 * Relies on the insert and show frames (insert_frame.h), link_new_geometry,
 * the option parser and its keyword tables, the vector routines of
 * compute_matrix.h and bounding volumes. Text checks run before the lock.
 */
#include "geometry/analytic_items.h"

#include <cmath>
#include <cstring>

#include "database/bounding.h"
#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/options.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell_attributes.h"
#include "math/compute_matrix.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Turns points, radii and keywords given by the caller into grid, sphere, cylinder and
// polycylinder items, and reads such items back by key. An insert entry checks its arguments,
// packs them into an args struct and hands that with a build function to insert_item, which finds
// the target and lets the builder allocate the item, fill in its derived vectors and link it. The
// outcome travels back only through made and last_made in the args, so a builder that declines
// just returns and the caller gets NO_KEY. The items own their arrays: the free and copy functions
// registered for a type must cover each array its builder allocates.
constexpr double DEGREES_PER_RADIAN = 57.29578;
constexpr double RADIANS_PER_DEGREE = 0.017453292;
/* Angles between grid references below this many degrees are parallel:
 * a full turn divided by them has no meaning (and no integer holds it). */
constexpr double GRID_PARALLEL_DEGREES = 1e-6;
/* A joint whose turn normal is shorter than this is taken as straight. */
constexpr double STRAIGHT_JOINT = 0.01;
/* Closed-loop tolerance of the last point and radius against the first. */
constexpr double LOOP_TOLERANCE = 1e-6;

void subtract(const float *a, const float *b, float *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

// The products are formed in double, so the square of even the largest float does not overflow and
// small differences survive the sum.
double dot(const float *a, const float *b)
{
    return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}

double length_of(const float *v) { return std::sqrt(dot(v, v)); }

// The comparison is exact, without a tolerance: points that differ in the last bit count as two
// points, and a coordinate that is not a number equals nothing, itself included.
bool same_point(const float *a, const float *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Rounding can push the dot product of two unit vectors just past 1 or -1, where acos has no
// answer; those cases become 0 and 180 degrees. A value that is not a number fails both tests and
// comes out as not a number, which grid_step_count relies on to refuse it.
double acos_clamped_degrees(double c)
{
    if (c > 1.0)
        return 0.0;
    if (c < -1.0)
        return 180.0;
    return std::acos(c) * DEGREES_PER_RADIAN;
}

/* Scales v to length `length` (a zero vector stays zero). */
void scale_to(float *v, double length)
{
    const double len = length_of(v);
    for (int i = 0; i < 3; ++i)
        v[i] = len > 0.0 ? static_cast<float>(v[i] / len * length) : 0.0f;
}

void release_item_attributes(tt_object_header *object, tt_release_list *pending)
{
    for (tt_object_header *a = as_geometry(object)->attributes, *next; a; a = next) {
        // The link is read before the release, since the attribute may be gone once its reference
        // is given up.
        next = a->next;
        release_held(pending, a);
    }
}

// The pool takes the size back on release, so `count` must be the element count the array was
// allocated with. A null array or a zero count is skipped, which matches copy_array answering null
// for both.
template <typename T>
void free_array(T *array, int64_t count)
{
    if (array && count > 0)
        pool_free(static_cast<size_t>(count) * sizeof(T), array);
}

template <typename T>
T *copy_array(const T *array, int64_t count)
{
    return array && count > 0 ? static_cast<T *>(pool_copy(array, static_cast<size_t>(count) * sizeof(T))) : nullptr;
}

/* Links an item and counts it; an item the target refuses is released. */
template <typename Args>
void link_and_count(Args *args, tt_object_header *target, tt_object_header *item, bool planar)
{
    // The change flag is set before the link, so that the item already carries it when it enters
    // the target.
    item->change_flags = CHANGED_NEW_GEOMETRY;
    tt_object_header *linked = link_new_geometry(target, item, planar ? -1 : 0, MARK_OWNER_FACES);
    if (!linked) {
        release_reference(item);
        return;
    }
    // The item the link answers is the one recorded, not the one passed in, because insert_item
    // takes the key from it.
    args->last_made = linked;
    args->made += 1;
}

/* The insert frame once the text checks passed. */
template <typename Args>
TC_Key insert_item(tt_thread_context *context, Args *args, void (*build)(Args *, tt_object_header *))
{
    // The target is prepared before the geometry section is entered; inside it the builder runs
    // only when the section was not refused and a target was found. In the other cases `made`
    // stays 0 and the answer is NO_KEY.
    prepare_insert_target(context);
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (!section.refused())
            if (tt_object_header *target = insert_target(context))
                build(args, target);
        // The key is read before the section ends: once the lock is left,
        // another thread may flush the item and an update free it.
        key = args->made ? args->last_made->internal_key : NO_KEY;
    }
    return key;
}

// A null `out` means the caller does not want this value, so the show entries can pass their
// optional pointers straight through. The 12 bytes are three floats.
void copy_point(float *out, const float *in)
{
    if (out)
        std::memcpy(out, in, 12);
}

/* ---- release and copy rules ---- */

void free_grid(tt_object_header *object, tt_release_list *pending)
{
    release_item_attributes(object, pending);
    pool_free(sizeof(tt_grid), object);
}

void free_sphere(tt_object_header *object, tt_release_list *pending)
{
    auto *sphere = reinterpret_cast<tt_sphere *>(object);
    free_array(sphere->basis, 9);
    release_item_attributes(object, pending);
    pool_free(sizeof(tt_sphere), object);
}

void free_cylinder(tt_object_header *object, tt_release_list *pending)
{
    release_item_attributes(object, pending);
    pool_free(sizeof(tt_cylinder), object);
}

void free_polycylinder(tt_object_header *object, tt_release_list *pending)
{
    auto *p = reinterpret_cast<tt_polycylinder *>(object);
    // The array sizes are all worked out from the counts stored in the item: three floats a point
    // for the positions, six for the frame (u then v), one for the twist. A change to point_count
    // after the build would therefore return wrong sizes to the pool.
    const int64_t n = p->point_count;
    free_array(p->points, 3 * n);
    free_array(p->radii, int64_t{p->radius_count});
    free_array(p->frames, 6 * n);
    free_array(p->twist, n);
    free_polycylinder_colors(p->vertex_colors, p->point_count);
    // Each entry goes back to its driver as it is freed.
    release_object_chain(p->face_display_lists);
    release_object_chain(p->edge_display_lists);
    release_item_attributes(object, pending);
    pool_free(sizeof(tt_polycylinder), object);
}

tt_object_header *copy_grid(const tt_object_header *source, tt_object_header *)
{
    return static_cast<tt_object_header *>(pool_copy(source, sizeof(tt_grid)));
}

tt_object_header *copy_cylinder(const tt_object_header *source, tt_object_header *)
{
    return static_cast<tt_object_header *>(pool_copy(source, sizeof(tt_cylinder)));
}

tt_object_header *copy_sphere(const tt_object_header *source, tt_object_header *)
{
    auto *copy = static_cast<tt_sphere *>(pool_copy(source, sizeof(tt_sphere)));
    // The byte copy of the struct has also copied the basis pointer. It must be replaced by an
    // array of the copy's own, or both spheres would free the same nine floats.
    copy->basis = copy_array(reinterpret_cast<const tt_sphere *>(source)->basis, 9);
    return &copy->geometry.header;
}

// Copies the colour block and then each array in it, so that source and copy share none. Arrays
// that are absent stay null, and `n` must be the point count of the polycylinder that owns the
// block.
tt_polycylinder_colors *copy_colors(const tt_polycylinder_colors *c, int64_t n)
{
    if (!c)
        return nullptr;
    auto *copy = static_cast<tt_polycylinder_colors *>(pool_copy(c, sizeof(tt_polycylinder_colors)));
    copy->flags = copy_array(c->flags, n);
    copy->face_colors = copy_array(c->face_colors, 3 * n);
    copy->edge_colors = copy_array(c->edge_colors, 3 * n);
    copy->face_indices = copy_array(c->face_indices, n);
    copy->edge_indices = copy_array(c->edge_indices, n);
    return copy;
}

// Starts from a byte copy of the whole struct, then replaces each pointer to an owned array. A new
// array field added to tt_polycylinder needs a line here and one in free_polycylinder, or two
// items would hold the same memory.
tt_object_header *copy_polycylinder(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_polycylinder *>(source);
    auto *copy = static_cast<tt_polycylinder *>(pool_copy(source, sizeof(tt_polycylinder)));
    const int64_t n = from->point_count;
    copy->points = copy_array(from->points, 3 * n);
    copy->radii = copy_array(from->radii, int64_t{from->radius_count});
    copy->frames = copy_array(from->frames, 6 * n);
    copy->twist = copy_array(from->twist, n);
    copy->vertex_colors = copy_colors(from->vertex_colors, n);
    // Display lists belong to the drawn item; the copy builds its own.
    copy->face_display_lists = copy->edge_display_lists = nullptr;
    copy->display_list_level = 0;
    return &copy->geometry.header;
}

const tt_release_registration grid_release(TYPE_GRID, free_grid);
const tt_release_registration sphere_release(TYPE_SPHERE, free_sphere);
const tt_release_registration cylinder_release(TYPE_CYLINDER, free_cylinder);
const tt_release_registration polycylinder_release(TYPE_POLYCYLINDER, free_polycylinder);
const tt_geometry_copy_registration grid_copy(TYPE_GRID, copy_grid);
const tt_geometry_copy_registration sphere_copy(TYPE_SPHERE, copy_sphere);
const tt_geometry_copy_registration cylinder_copy(TYPE_CYLINDER, copy_cylinder);
const tt_geometry_copy_registration polycylinder_copy(TYPE_POLYCYLINDER, copy_polycylinder);

/* ---- grids ---- */

struct tt_grid_args {
    int32_t type;
    float origin[3], first[3], second[3];
    int32_t first_count, second_count;
    int32_t step_count;
    // link_and_count and insert_item reach `last_made` and `made` by name through their template
    // parameter, so every args struct passed to them needs both fields, starting at null and 0.
    tt_object_header *last_made;
    int32_t made;
};

void build_grid(tt_grid_args *args, tt_object_header *target)
{
    auto *grid = reinterpret_cast<tt_grid *>(new_object(sizeof(tt_grid), TYPE_GRID, nullptr));
    grid->grid_type = args->type;
    std::memcpy(grid->origin, args->origin, 12);
    std::memcpy(grid->first_reference, args->first, 12);
    std::memcpy(grid->second_reference, args->second, 12);
    grid->first_count = args->first_count;
    grid->second_count = args->second_count;
    float b[3];
    subtract(args->first, args->origin, grid->axis1);
    subtract(args->second, args->origin, b);
    float normal[3];
    vector_cross_product(grid->axis1, b, normal);
    grid->plane[0] = normal[0], grid->plane[1] = normal[1], grid->plane[2] = normal[2];
    // The offset is taken with the normal still unscaled, so that normalize_plane can scale all
    // four numbers together. For origin (0,0,5), first (2,0,5) and second (0,3,5) the normal is
    // (0,0,6) and the offset -30, which becomes the plane (0,0,1,-5).
    grid->plane[3] = static_cast<float>(-dot(normal, args->origin));
    normalize_plane(grid->plane);
    // A quadrilateral grid keeps the second reference's own direction and length, so its cells may
    // be skewed. A radial grid needs a square pair: with axis 1 (2,0,0) and plane normal (0,0,1)
    // the second axis becomes (0,2,0), however far away the second reference lies.
    if (args->type == GRID_QUADRILATERAL) {
        std::memcpy(grid->axis2, b, 12);
    } else {
        // In the plane, perpendicular to axis 1 and of its length.
        vector_cross_product(grid->plane, grid->axis1, grid->axis2);
    }
    grid->step_count = args->step_count;
    // Three reference points with z exactly 0 put both axes, and so the whole grid, in the z = 0
    // plane.
    const bool planar = args->origin[2] == 0.0f && args->first[2] == 0.0f && args->second[2] == 0.0f;
    link_and_count(args, target, &grid->geometry.header, planar);
}

/* ---- spheres ---- */

struct tt_sphere_args {
    float centre[3];
    float radius;
    float axis[3], ortho[3];
    bool oriented;
    tt_object_header *last_made;
    int32_t made;
};

void build_sphere(tt_sphere_args *args, tt_object_header *target)
{
    auto *sphere = reinterpret_cast<tt_sphere *>(new_object(sizeof(tt_sphere), TYPE_SPHERE, nullptr));
    std::memcpy(sphere->centre, args->centre, 12);
    sphere->radius = args->radius;
    // Only a sphere turned away from the default orientation gets a basis array. TC_Show_Sphere
    // reads a null basis as the default axis and ortho.
    if (args->oriented) {
        float w[3], o[3], a[3];
        // Two cross products square the ortho up against the axis. Ortho (1,1,0) and axis (0,2,0)
        // give w = (0,0,2) and o = (4,0,0); with radius 3 the rows become (3,0,0), (0,3,0) and
        // (0,0,3). The row order ortho, axis, w is what TC_Show_Sphere depends on.
        vector_cross_product(args->ortho, args->axis, w);
        vector_cross_product(args->axis, w, o);
        std::memcpy(a, args->axis, 12);
        scale_to(o, args->radius);
        scale_to(a, args->radius);
        scale_to(w, args->radius);
        sphere->basis = static_cast<float *>(pool_alloc(9 * sizeof(float)));
        std::memcpy(sphere->basis, o, 12);
        std::memcpy(sphere->basis + 3, a, 12);
        std::memcpy(sphere->basis + 6, w, 12);
    }
    // A sphere always leaves the z = 0 plane.
    link_and_count(args, target, &sphere->geometry.header, false);
}

/* ---- cylinders ---- */

struct tt_cylinder_args {
    float first[3], second[3];
    float radius;
    int32_t cap_mask;
    tt_object_header *last_made;
    int32_t made;
};

void build_cylinder(tt_cylinder_args *args, tt_object_header *target)
{
    // Two equal end points leave no axis to build on. The negated test on the radius also refuses
    // one that is not a number, while radius 0 is accepted.
    if (same_point(args->first, args->second) || !(args->radius >= 0.0f))
        return;
    auto *cylinder = reinterpret_cast<tt_cylinder *>(new_object(sizeof(tt_cylinder), TYPE_CYLINDER, nullptr));
    std::memcpy(cylinder->first, args->first, 12);
    std::memcpy(cylinder->second, args->second, 12);
    cylinder->radius = args->radius;
    cylinder->cap_mask = args->cap_mask;
    float basis[6];
    perpendicular_basis(args->second, basis, args->first);
    // The unit basis is stretched to the radius, so centre + cos * u + sin * v lies directly on
    // the surface. An axis from (0,0,0) to (0,0,5) with radius 2 gives basis_u (2,0,0) and basis_v
    // (0,2,0).
    for (int i = 0; i < 3; ++i) {
        cylinder->basis_u[i] = basis[i] * args->radius;
        cylinder->basis_v[i] = basis[3 + i] * args->radius;
    }
    link_and_count(args, target, &cylinder->geometry.header, false);
}

/* The cap keyword table: each word yields a cap code. */
constexpr int32_t CAP_CODE_NONE = 0;
constexpr int32_t CAP_CODE_BOTH = CAP_FIRST | CAP_SECOND;
const tt_option_keyword CAP_ROWS[] = {
    option_row(CAP_CODE_NONE, "none", OPTION_NONE, 0, 0),    option_row(CAP_CODE_NONE, "off", OPTION_NONE, 0, 0),
    option_row(CAP_FIRST, "initial", OPTION_NONE, 0, 0),     option_row(CAP_FIRST, "begin", OPTION_NONE, 0, 0),
    option_row(CAP_FIRST, "start", OPTION_NONE, 0, 0),       option_row(CAP_FIRST, "first", OPTION_NONE, 0, 0),
    option_row(CAP_SECOND, "second", OPTION_NONE, 0, 0),     option_row(CAP_SECOND, "last", OPTION_NONE, 0, 0),
    option_row(CAP_SECOND, "end", OPTION_NONE, 0, 0),        option_row(CAP_SECOND, "finish", OPTION_NONE, 0, 0),
    option_row(CAP_SECOND, "final", OPTION_NONE, 0, 0),      option_row(CAP_CODE_BOTH, "both", OPTION_NONE, 0, 0),
    option_row(CAP_CODE_BOTH, "all", OPTION_NONE, 0, 0),     option_row(CAP_CODE_BOTH, "on", OPTION_NONE, 0, 0),
};
static_assert(sizeof CAP_ROWS / sizeof CAP_ROWS[0] == 14, "the cap keyword table has 14 rows");

/* ---- polycylinders ---- */

void build_polycylinder(tt_polycylinder_args *args, tt_object_header *target)
{
    if (!polycylinder_args_valid(args))
        return;
    const int64_t n = args->point_count, m = args->radius_count;
    // The frames depend on the arguments alone, so they are worked out once and kept in the args;
    // a further build from the same args reuses them. They belong to the args until
    // free_polycylinder_work, which is why the item takes copies.
    if (!args->computed) {
        args->computed = true;
        args->frames = static_cast<float *>(pool_alloc_zeroed(static_cast<size_t>(6 * n) * sizeof(float)));
        args->twist = static_cast<float *>(pool_alloc_zeroed(static_cast<size_t>(n) * sizeof(float)));
        polycylinder_frames(args);
    }
    auto *p = reinterpret_cast<tt_polycylinder *>(new_object(sizeof(tt_polycylinder), TYPE_POLYCYLINDER, nullptr));
    p->point_count = args->point_count;
    p->radius_count = args->radius_count;
    p->points = copy_array(args->points, 3 * n);
    p->radii = copy_array(args->radii, m);
    // The mask and the two directions can be copied only after polycylinder_frames has run: it
    // fills in the directions and may add CAP_CLOSED_LOOP to the mask.
    p->cap_mask = args->cap_mask;
    std::memcpy(p->start_direction, args->start_direction, 12);
    std::memcpy(p->end_direction, args->end_direction, 12);
    p->frames = copy_array(args->frames, 6 * n);
    p->twist = copy_array(args->twist, n);
    p->max_radius = args->max_radius;
    p->bounding.form = BOUNDING_CUBOID;
    p->bounding.flags = BOUNDING_EMPTY;
    extend_bounding_by_points(p->points, &p->bounding, p->point_count);
    // The points span only the centre line, so the box is widened on every side by the largest
    // stretched radius. A tube of radius 1 from (0,0,0) to (10,0,0) gets the box (-1,-1,-1) to
    // (11,1,1).
    for (int i = 0; i < 3; ++i) {
        p->bounding.cuboid.min[i] -= p->max_radius;
        p->bounding.cuboid.max[i] += p->max_radius;
    }
    link_and_count(args, target, &p->geometry.header, false);
}

/* The first point after `from` (wrapping past the end to point 0 when
 * `wrap`) that differs from `point`; -1 when none does. */
int32_t next_distinct(const float *points, int32_t n, int32_t from, const float *point, bool wrap)
{
    // The count stops at n - 1 steps, so with wrapping each other point is looked at once and
    // `from` itself is not looked at again.
    for (int32_t k = 1; k < n; ++k) {
        int32_t j = from + k;
        if (j >= n) {
            if (!wrap)
                return -1;
            j -= n;
        }
        if (!same_point(points + 3 * static_cast<size_t>(j), point))
            return j;
    }
    return -1;
}

void negate(float *v)
{
    for (int i = 0; i < 3; ++i)
        v[i] = -v[i];
}

/* (u x v) . s of a frame. */
double frame_side(const float *frame, const float *s)
{
    float n[3];
    vector_cross_product(frame, frame + 3, n);
    return dot(n, s);
}

} // namespace

/* ---- grids ---- */

int32_t parse_grid_type(const char *text)
{
    // 0 stands for "no such type", for null text as for an unknown word, and TC_KInsert_Grid
    // refuses it.
    if (!text)
        return 0;
    while (*text == ' ')
        ++text;
    struct word {
        const char *name;
        size_t length;
        int32_t type;
    };
    static const word WORDS[] = {{"radial", 6, GRID_RADIAL}, {"quadrilateral", 13, GRID_QUADRILATERAL}};
    for (const word &w : WORDS) {
        size_t i = 0;
        // Letters are compared after folding, so case does not matter. The test of text[i] stops
        // the loop at the end of a short text, and the length test below then rejects
        // abbreviations such as "rad".
        while (i < w.length && text[i] && fold_char(text[i]) == w.name[i])
            ++i;
        if (i != w.length)
            continue;
        const char *rest = text + i;
        while (*rest == ' ')
            ++rest;
        // Only spaces may follow the word: "radial  " is accepted, "radials" is not.
        if (*rest == '\0')
            return w.type;
    }
    return 0;
}

// Answers how many steps of the angle between the two references make a full turn, or 0 when the
// references span no plane. Callers use that 0 as the test for a degenerate grid.
int32_t grid_step_count(const float *origin, const float *first_reference, const float *second_reference)
{
    float u[3], v[3], c[3];
    subtract(first_reference, origin, u);
    subtract(second_reference, origin, v);
    // A reference lying on the origin has no direction and cannot be normalized.
    if (!normalize_vector(u) || !normalize_vector(v))
        return 0;
    vector_cross_product(u, v, c);
    if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f)
        return 0;
    const double theta = acos_clamped_degrees(dot(u, v));
    // Rounding can leave the cross product just off zero while the angle
    // is 0: that is parallel too; an angle that is not a number (points
    // beyond the float range) gives no count either.
    if (!(theta >= GRID_PARALLEL_DEGREES))
        return 0;
    // Adding 0.5 rounds to the nearest whole count: 90 degrees gives 4, and 50 degrees gives 7.2,
    // so 7. The lower limit on the angle keeps the quotient at 360 million or less, which fits in
    // 32 bits.
    return static_cast<int32_t>(360.0 / theta + 0.5);
}

/* ---- cylinders ---- */

bool parse_cap_option(const char *text, int32_t *mask)
{
    *mask = 0;
    // Null text is valid and means no caps; the mask has already been cleared at this point.
    if (!text)
        return true;
    tt_option_list *items = nullptr;
    if (!option_parser(text, keyword_table(CAP_ROWS, sizeof CAP_ROWS / sizeof CAP_ROWS[0]), &items, 0))
        return false;
    // The words are applied in list order, and a "none" clears whatever came before it. First then
    // none leaves 0, while none then first leaves CAP_FIRST.
    for (const tt_option_list *item = items; item; item = item->next) {
        const int32_t code = item->row->code;
        if (code == CAP_CODE_NONE)
            *mask = 0;
        else
            *mask |= code;
    }
    free_option_list(items);
    return true;
}

// The mask indexes the table directly, so CAP_FIRST must be 1 and CAP_SECOND 2. Masking with
// CAP_CODE_BOTH drops other bits, such as the CAP_CLOSED_LOOP that polycylinder_frames adds, and
// keeps the index within 0 to 3.
const char *cap_option_text(int32_t mask)
{
    static const char *const TEXTS[4] = {"none", "first", "second", "both"};
    return TEXTS[mask & CAP_CODE_BOTH];
}

// Writes two unit vectors at right angles to the line from `from` to `to`, u in basis[0..2] and v
// in basis[3..5]. u x v points along the line, a handedness polycylinder_frames counts on for the
// first frame of an open path. Note the argument order: the output stands between the two points.
void perpendicular_basis(const float *to, float *basis, const float *from)
{
    float d[3];
    subtract(to, from, d);
    float r[3] = {1.0f, 0.0f, 0.0f};
    float *u = basis, *v = basis + 3;
    vector_cross_product(d, r, v);
    auto tiny = [](float x) { return x > -0.00001f && x < 0.00001f; };
    // A line along x has no cross product with the x axis, so the y axis is used instead. For d =
    // (5,0,0) this gives v = (0,0,5) and u = (0,25,0), which normalize to z and y.
    if (tiny(v[0]) && tiny(v[1]) && tiny(v[2])) {
        r[0] = 0.0f, r[1] = 1.0f;
        vector_cross_product(d, r, v);
    }
    vector_cross_product(v, d, u);
    normalize_vector(u);
    normalize_vector(v);
}

/* ---- polycylinders ---- */

float polycylinder_joint_frame(const float *next, const float *point, const float *previous, float *frame)
{
    float in[3], out[3], v[3];
    subtract(point, previous, in);
    subtract(next, point, out);
    normalize_vector(in);
    normalize_vector(out);
    vector_cross_product(in, out, v);
    // The cross product of two unit vectors is as long as the sine of the turn, so the limit
    // catches turns under about 0.57 degrees and also near-complete reversals. Neither gives a
    // reliable bend plane, so the incoming segment's basis is used without stretch.
    if (length_of(v) < STRAIGHT_JOINT) {
        perpendicular_basis(point, frame, previous);
        return 1.0f;
    }
    float u[3];
    // The difference of the directions lies in the bend plane and points to the outside of the
    // bend, along the mitre. Coming along x and leaving along y gives u = (1,-1,0) before scaling
    // and v = (0,0,1).
    subtract(in, out, u);
    normalize_vector(u);
    normalize_vector(v);
    const double theta = acos_clamped_degrees(dot(in, out));
    // A mitred cross-section is an ellipse, longer along u by 1 / cos(half the turn): 1.414 for a
    // 90 degree bend. The straight-joint limit above keeps the factor to about 200 for sharp
    // reversals. v lies across the bend plane and keeps unit length.
    const float stretch = static_cast<float>(1.0 / std::cos(theta / 2 * RADIANS_PER_DEGREE));
    for (int i = 0; i < 3; ++i) {
        frame[i] = u[i] * stretch;
        frame[3 + i] = v[i];
    }
    return stretch;
}

// Walks the path once and gives each point a frame, the twist of that frame against the first one,
// and the two outward end directions. The args must have passed polycylinder_args_valid, and
// `frames` and `twist` must already be allocated. `prev` holds the last point that differed from
// its successor, so repeated points take the direction of the segment before them.
void polycylinder_frames(tt_polycylinder_args *args)
{
    const int32_t n = args->point_count, m = args->radius_count;
    const float *p = args->points, *r = args->radii;
    float *F = args->frames, *A = args->twist;
    auto point = [p](int32_t i) { return p + 3 * static_cast<size_t>(i); };
    auto frame = [F](int32_t i) { return F + 6 * static_cast<size_t>(i); };

    // A loop needs at least three points, with the last point and its radius equal to the first
    // within the tolerance. Radii are used in rotation, so the last point's radius is found modulo
    // their count.
    bool closed = n >= 3 && std::fabs(double{r[(n - 1) % m]} - r[0]) <= LOOP_TOLERANCE;
    for (int i = 0; closed && i < 3; ++i)
        closed = std::fabs(double{point(n - 1)[i]} - point(0)[i]) <= LOOP_TOLERANCE;

    const int32_t next0 = next_distinct(p, n, 0, point(0), false);
    // Points from the path outward, away from the second distinct point; end_direction below is
    // outward at the other end.
    subtract(point(0), point(next0), args->start_direction);
    normalize_vector(args->start_direction);

    float prev[3];
    float largest;
    if (closed) {
        args->cap_mask |= CAP_CLOSED_LOOP;
        // The point before the first one is looked for from the end of the list, passing over the
        // copies of point 0 that close the loop.
        int32_t back = n - 1;
        while (back > 0 && same_point(point(back), point(0)))
            --back;
        std::memcpy(prev, point(back), 12);
        const float stretch = polycylinder_joint_frame(point(next0), point(0), prev, frame(0));
        largest = stretch * r[0];
        float s[3];
        subtract(point(0), prev, s);
        // A mitred joint yields a frame whose u x v points against the path. Reversing v gives the
        // first frame the same handedness that perpendicular_basis gives an open path.
        if (frame_side(frame(0), s) < 0.0)
            negate(frame(0) + 3);
    } else {
        // The second distinct point mirrored through the first serves as an imagined predecessor.
        // If the path starts with repeated points, `point(i) - prev` then still gives the
        // direction of the first real segment.
        for (int i = 0; i < 3; ++i)
            prev[i] = 2 * point(0)[i] - point(next0)[i];
        perpendicular_basis(point(next0), frame(0), point(0));
        largest = r[0];
    }
    A[0] = 0.0f;

    for (int32_t i = 1; i < n; ++i) {
        // `prev` moves on only when the two points differ, so the incoming direction never has
        // length zero.
        if (!same_point(point(i), point(i - 1)))
            std::memcpy(prev, point(i - 1), 12);
        float stretch = 1.0f;
        if (i == n - 1) {
            // The last point of a loop is a joint like the others, and its successor is the first
            // point in the list that differs from it. On an open path it is a plain end, square to
            // the last segment.
            if (closed) {
                int32_t next = -1;
                for (int32_t j = 0; j < n && next < 0; ++j)
                    if (!same_point(point(j), point(n - 1)))
                        next = j;
                stretch = polycylinder_joint_frame(point(next), point(n - 1), prev, frame(n - 1));
            } else {
                perpendicular_basis(point(n - 1), frame(n - 1), prev);
            }
            subtract(point(n - 1), prev, args->end_direction);
            normalize_vector(args->end_direction);
        } else {
            // Wrapping past the end means an index is always found, since valid args hold at least
            // two distinct points.
            const int32_t next = next_distinct(p, n, i, point(i), true);
            stretch = polycylinder_joint_frame(point(next), point(i), prev, frame(i));
        }
        // Radii repeat when there are fewer of them than points: with radii 1 and 2, points 0 to 3
        // take 1, 2, 1, 2. The stretch counts toward the maximum because the mitre reaches further
        // out than the tube itself.
        const float radius = r[i % m] * stretch;
        if (radius > largest)
            largest = radius;
        float s[3];
        subtract(point(i), prev, s);
        normalize_vector(s);
        // Both frames are compared against the current segment. If one is left-handed and the
        // other right-handed, the new v is reversed; otherwise the angle measured next would
        // include a false half turn.
        if (frame_side(frame(i), s) * frame_side(frame(i - 1), s) < 0.0)
            negate(frame(i) + 3);
        // The twist is measured between the v vectors because they have unit length, so their dot
        // product is the cosine; u may carry the mitre stretch.
        const float *vi = frame(i) + 3, *vp = frame(i - 1) + 3;
        double theta = acos_clamped_degrees(dot(vi, vp));
        float turn[3];
        vector_cross_product(vp, vi, turn);
        // acos gives only the size of the angle. The side the turn vector points to gives the
        // sign: along the segment counts as negative.
        if (dot(turn, s) > 0.0)
            theta = -theta;
        double angle = A[i - 1] + theta;
        // Each step changes the sum by at most 180 degrees, so one correction brings it back into
        // 0 to 360. From 350 a step of 30 gives 20, and from 10 a step of -30 gives 340.
        if (angle > 360.0)
            angle -= 360.0;
        else if (angle < 0.0)
            angle += 360.0;
        A[i] = static_cast<float>(angle);
    }
    args->max_radius = largest;
}

// Works also when nothing was built, as null arrays are skipped. Call it last: `computed` stays
// set, so a later build from the same args would not make the frames again.
void free_polycylinder_work(tt_polycylinder_args *args)
{
    const int64_t n = args->point_count;
    free_array(args->frames, 6 * n);
    free_array(args->twist, n);
    args->frames = nullptr;
    args->twist = nullptr;
}

bool polycylinder_args_valid(const tt_polycylinder_args *args)
{
    // Fewer than two distinct points give no frame, and radii are indexed
    // modulo their count: both are refused.
    if (args->point_count < 2 || !args->points || args->radius_count < 1 || !args->radii)
        return false;
    // The negated comparison refuses negative radii and those that are not a number; 0 is allowed.
    for (int32_t i = 0; i < args->radius_count; ++i)
        if (!(args->radii[i] >= 0.0f))
            return false;
    return next_distinct(args->points, args->point_count, 0, args->points, false) >= 0;
}

// Builds a two-point polycylinder with one radius that describes the same shape. The result is a
// new item that is not linked into any segment, with arrays of its own, so the cylinder may change
// or go away afterwards.
tt_polycylinder *cylinder_as_polycylinder(const tt_cylinder *cylinder)
{
    auto *p = reinterpret_cast<tt_polycylinder *>(new_object(sizeof(tt_polycylinder), TYPE_POLYCYLINDER, nullptr));
    p->point_count = 2;
    p->radius_count = 1;
    p->points = static_cast<float *>(pool_alloc(6 * sizeof(float)));
    std::memcpy(p->points, cylinder->first, 12);
    std::memcpy(p->points + 3, cylinder->second, 12);
    p->radii = static_cast<float *>(pool_alloc(sizeof(float)));
    p->radii[0] = cylinder->radius;
    p->cap_mask = cylinder->cap_mask;
    subtract(cylinder->first, cylinder->second, p->start_direction);
    normalize_vector(p->start_direction);
    for (int i = 0; i < 3; ++i)
        p->end_direction[i] = -p->start_direction[i];
    p->frames = static_cast<float *>(pool_alloc(12 * sizeof(float)));
    float u[3], v[3];
    // The cylinder stores its basis at radius length, while polycylinder frames hold unit vectors,
    // hence the normalizing of copies.
    std::memcpy(u, cylinder->basis_u, 12);
    std::memcpy(v, cylinder->basis_v, 12);
    if (!normalize_vector(u) || !normalize_vector(v)) {
        // A cylinder of radius 0 keeps no basis length: rebuild the unit
        // basis from its axis.
        float basis[6];
        perpendicular_basis(cylinder->second, basis, cylinder->first);
        std::memcpy(u, basis, 12);
        std::memcpy(v, basis + 3, 12);
    }
    // A straight tube has the same frame at both ends, which is also why both twists are 0.
    for (int k = 0; k < 2; ++k) {
        std::memcpy(p->frames + 6 * k, u, 12);
        std::memcpy(p->frames + 6 * k + 3, v, 12);
    }
    p->twist = static_cast<float *>(pool_alloc_zeroed(2 * sizeof(float)));
    p->max_radius = cylinder->radius;
    p->bounding.form = BOUNDING_CUBOID;
    for (int i = 0; i < 3; ++i) {
        p->bounding.cuboid.min[i] = std::fmin(cylinder->first[i], cylinder->second[i]) - cylinder->radius;
        p->bounding.cuboid.max[i] = std::fmax(cylinder->first[i], cylinder->second[i]) + cylinder->radius;
    }
    return p;
}

/* ---- entry points ---- */

TC_API TC_Key TC_KInsert_Grid(const char *type, const float *origin, const float *first_reference,
                              const float *second_reference, int32_t first_count, int32_t second_count)
{
    tt_thread_context *context = enter_routine("KInsert_Grid");
    if (!origin || !first_reference || !second_reference)
        return NO_KEY;
    tt_grid_args args{};
    // The step count is worked out for both grid types, since its 0 also rules out references that
    // coincide with the origin or are parallel. build_grid can then count on a usable normal.
    args.step_count = grid_step_count(origin, first_reference, second_reference);
    if (args.step_count == 0)
        return NO_KEY;
    args.type = parse_grid_type(type);
    if (args.type == 0)
        return NO_KEY;
    std::memcpy(args.origin, origin, 12);
    std::memcpy(args.first, first_reference, 12);
    std::memcpy(args.second, second_reference, 12);
    args.first_count = first_count;
    args.second_count = second_count;
    return insert_item(context, &args, build_grid);
}

TC_API void TC_Show_Grid(TC_Key key, char *type, float *origin, float *first_reference, float *second_reference,
                         int32_t *first_count, int32_t *second_count)
{
    // As in the other show entries, the item is looked up and read while the shared lock is held.
    // A key that names no item of this type returns early and leaves the caller's outputs as they
    // were.
    enter_routine("Show_Grid");
    tt_shared_database_section lock;
    const auto *grid = reinterpret_cast<const tt_grid *>(find_item_of_type(key, TYPE_GRID));
    if (!grid)
        return;
    if (type) {
        if (grid->grid_type == GRID_RADIAL)
            copy_result_string(type, "radial", 6, -1);
        else
            copy_result_string(type, "quadrilateral", 13, -1);
    }
    copy_point(origin, grid->origin);
    copy_point(first_reference, grid->first_reference);
    copy_point(second_reference, grid->second_reference);
    if (first_count)
        *first_count = grid->first_count;
    if (second_count)
        *second_count = grid->second_count;
}

TC_API TC_Key TC_KInsert_Sphere(const float *centre, double radius, const float *axis, const float *ortho)
{
    tt_thread_context *context = enter_routine("KInsert_Sphere");
    if (!centre)
        return NO_KEY;
    tt_sphere_args args{};
    std::memcpy(args.centre, centre, 12);
    args.radius = static_cast<float>(radius);
    const float default_axis[3] = {0.0f, 1.0f, 0.0f}, default_ortho[3] = {1.0f, 0.0f, 0.0f};
    // Passing the default vectors explicitly counts as no orientation, so such a sphere is stored
    // like one given null. One vector alone may be given; the other then takes its default.
    args.oriented = (axis && !same_point(axis, default_axis)) || (ortho && !same_point(ortho, default_ortho));
    std::memcpy(args.axis, axis ? axis : default_axis, 12);
    std::memcpy(args.ortho, ortho ? ortho : default_ortho, 12);
    if (args.oriented) {
        // An axis without length, or one parallel to the ortho, spans no
        // basis.
        float w[3];
        vector_cross_product(args.ortho, args.axis, w);
        if (length_of(w) == 0.0)
            return NO_KEY;
    }
    return insert_item(context, &args, build_sphere);
}

TC_API void TC_Show_Sphere(TC_Key key, float *centre, float *radius, float *axis, float *ortho)
{
    enter_routine("Show_Sphere");
    tt_shared_database_section lock;
    const auto *sphere = reinterpret_cast<const tt_sphere *>(find_item_of_type(key, TYPE_SPHERE));
    if (!sphere)
        return;
    static const float DEFAULT_AXIS[3] = {0.0f, 1.0f, 0.0f}, DEFAULT_ORTHO[3] = {1.0f, 0.0f, 0.0f};
    copy_point(centre, sphere->centre);
    if (radius)
        *radius = sphere->radius;
    // The ortho handed back is the one build_sphere squared up against the axis, so it can differ
    // from the vector given at insertion.
    copy_point(axis, sphere->basis ? sphere->basis + 3 : DEFAULT_AXIS);
    copy_point(ortho, sphere->basis ? sphere->basis : DEFAULT_ORTHO);
}

TC_API TC_Key TC_KInsert_Cylinder(const float *first, const float *second, double radius, const char *caps)
{
    tt_thread_context *context = enter_routine("KInsert_Cylinder");
    tt_cylinder_args args{};
    // Only null points and bad cap text are refused here. Equal end points and a negative radius
    // are left to build_cylinder, and the caller sees NO_KEY either way.
    if (!first || !second || !parse_cap_option(caps, &args.cap_mask))
        return NO_KEY;
    std::memcpy(args.first, first, 12);
    std::memcpy(args.second, second, 12);
    args.radius = static_cast<float>(radius);
    return insert_item(context, &args, build_cylinder);
}

TC_API void TC_Show_Cylinder(TC_Key key, float *first, float *second, float *radius, char *caps)
{
    enter_routine("Show_Cylinder");
    tt_shared_database_section lock;
    const auto *cylinder = reinterpret_cast<const tt_cylinder *>(find_item_of_type(key, TYPE_CYLINDER));
    if (!cylinder)
        return;
    copy_point(first, cylinder->first);
    copy_point(second, cylinder->second);
    if (radius)
        *radius = cylinder->radius;
    if (caps) {
        const char *text = cap_option_text(cylinder->cap_mask);
        copy_result_string(caps, text, static_cast<int32_t>(std::strlen(text)), -1);
    }
}

namespace {

// The args only borrow the caller's point and radius arrays, which is enough because the builder
// copies them before this returns. Validity is checked here so that bad arguments never reach the
// lock, and again by build_polycylinder for callers that come to it another way.
TC_Key insert_polycylinder(const char *routine, int32_t point_count, const float *points, int32_t radius_count,
                           const float *radii, const char *caps)
{
    tt_thread_context *context = enter_routine(routine);
    tt_polycylinder_args args{};
    if (!parse_cap_option(caps, &args.cap_mask))
        return NO_KEY;
    args.point_count = point_count;
    args.points = points;
    args.radius_count = radius_count;
    args.radii = radii;
    if (!polycylinder_args_valid(&args))
        return NO_KEY;
    TC_Key key = insert_item(context, &args, build_polycylinder);
    // The key is held by value, so the working frames can be dropped now; the item has its own
    // copies.
    free_polycylinder_work(&args);
    return key;
}

// Null outputs are skipped one by one, which lets a single routine serve both show entries. The
// caller's `points` must have room for three floats a point and `radii` for one a radius, as no
// buffer size is passed in.
void show_polycylinder(TC_Key key, int32_t *point_count, float *points, int32_t *radius_count, float *radii,
                       char *caps)
{
    tt_shared_database_section lock;
    const auto *p = reinterpret_cast<const tt_polycylinder *>(find_item_of_type(key, TYPE_POLYCYLINDER));
    if (!p)
        return;
    if (point_count)
        *point_count = p->point_count;
    if (points && p->point_count > 0)
        std::memcpy(points, p->points, static_cast<size_t>(p->point_count) * 12);
    if (radius_count)
        *radius_count = p->radius_count;
    if (radii && p->radius_count > 0)
        std::memcpy(radii, p->radii, static_cast<size_t>(p->radius_count) * sizeof(float));
    if (caps) {
        const char *text = cap_option_text(p->cap_mask);
        copy_result_string(caps, text, static_cast<int32_t>(std::strlen(text)), -1);
    }
}

} // namespace

TC_API void TC_Insert_PolyCylinder(int32_t point_count, const float *points, int32_t radius_count,
                                   const float *radii, const char *caps)
{
    insert_polycylinder("Insert_PolyCylinder", point_count, points, radius_count, radii, caps);
}

TC_API TC_Key TC_KInsert_PolyCylinder(int32_t point_count, const float *points, int32_t radius_count,
                                      const float *radii, const char *caps)
{
    return insert_polycylinder("KInsert_PolyCylinder", point_count, points, radius_count, radii, caps);
}

TC_API void TC_Show_PolyCylinder(TC_Key key, int32_t *point_count, float *points, int32_t *radius_count,
                                 float *radii, char *caps)
{
    enter_routine("Show_PolyCylinder");
    show_polycylinder(key, point_count, points, radius_count, radii, caps);
}

// Leaves both arrays out, so that a caller can learn the counts first, allocate, and then call
// TC_Show_PolyCylinder.
TC_API void TC_Show_PolyCylinder_Counts(TC_Key key, int32_t *point_count, int32_t *radius_count, char *caps)
{
    enter_routine("Show_PolyCylinder_Counts");
    show_polycylinder(key, point_count, nullptr, radius_count, nullptr, caps);
}
