/*
 * cameras.cpp - camera records, their builders and entry points, the
 * projection text in both directions, the view and projection matrices,
 * and the automatic near-limit re-check.
 *
 * Relies on the attribute store and net lookup, the option parser (for
 * the "oblique ..." projections), the vector routines of compute_matrix
 * and the rotations and compositions of matrix_records. Nothing here
 * reports an error: a rejected argument makes the entry return without
 * effect. The matrix cache is the only state of a linked record that
 * changes; drawing threads fill it under a lock taken from a small table
 * by the record's address, so that no record carries a lock object.
 */
#include "attributes/cameras.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/encodings.h"
#include "database/options.h"
#include "database/segments.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Pi divided by 180, in float precision.
constexpr float degrees_to_radians = 0.017453292f;
/* Below this the old and new view directions count as equal or opposite. */
constexpr float reorient_limit = 0.0001f;
/* A projection text answer fits in this many characters. */
constexpr int projection_text_size = 100;

/* The mark of a segment whose camera's automatic near limit must be
 * recomputed: everything below draws again with the new transform. */
constexpr uint32_t MARK_NEAR_LIMIT = MARK_ITEMS_REBUILD | CHANGED_LIGHTING | CHANGED_RENDITION;

/* ---- vectors ---- */

void cross(const float *a, const float *b, float *out) { vector_cross_product(a, b, out); }

// The products are formed in double, where the product of two floats is exact, so rounding is left
// to the sums. This matters when large coordinates nearly cancel.
double dot(const float *a, const float *b)
{
    return static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] + static_cast<double>(a[2]) * b[2];
}

// An exact comparison without tolerance. Builders use it to detect a repeated setting, so even a
// change in the last bit makes a new record.
bool equal3(const float *a, const float *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void copy3(float *to, const float *from) { std::memcpy(to, from, 3 * sizeof(float)); }

void set3(float *to, double x, double y, double z)
{
    to[0] = static_cast<float>(x);
    to[1] = static_cast<float>(y);
    to[2] = static_cast<float>(z);
}

/* ---- the matrix locks ---- */

constexpr size_t camera_lock_count = 16;
// Cameras share these 16 locks by address, so two different cameras may map to the same one. Code
// that holds one must not take another, or it could block on itself.
std::mutex camera_locks[camera_lock_count];

std::mutex &lock_of(const tt_camera *camera)
{
    // Dropping the low six bits keeps the lock choice from depending on the offset within a
    // 64-byte block. Address 4160 gives 65, and 65 modulo 16 selects lock 1.
    return camera_locks[(reinterpret_cast<uintptr_t>(camera) >> 6) % camera_lock_count];
}

/* ---- records ---- */

void free_camera(tt_object_header *object, tt_release_list *)
{
    // The matrices are embedded in the record and the record owns no other block, so a single free
    // is enough.
    pool_free(sizeof(tt_camera), object);
}

const tt_release_registration camera_release(TYPE_CAMERA, free_camera);
const tt_attribute_copy_registration camera_copy(TYPE_CAMERA, copy_whole_record<tt_camera>);

struct tt_camera_hooks_registration {
    // Installing the check through a hook lets the database code call it without depending on the
    // camera code.
    tt_camera_hooks_registration() { set_near_limit_check(check_auto_near_limit); }
};
const tt_camera_hooks_registration camera_hooks_registration;

// Null for an absent record and for a record of another type, so callers need a single test before
// reading camera members.
const tt_camera *as_camera(const tt_object_header *record)
{
    return record && record->type == TYPE_CAMERA ? reinterpret_cast<const tt_camera *>(record) : nullptr;
}

/* The builders' common start: the copy or the default camera. */
tt_camera *start_from(tt_object_header *old) { return new_camera_record(as_camera(old)); }

// The last step of a builder. The marking reads direction, target, projection and field, so these
// must have their final values before this call.
tt_object_header *finish(tt_camera *camera, tt_segment *segment)
{
    mark_camera_changed(camera, segment);
    return &camera->header;
}

// Drops a copy that was started but turned out unusable. It was not linked anywhere, so it goes
// straight back to the pool, and the null result leaves the old camera in force.
tt_object_header *no_change(tt_camera *camera)
{
    pool_free(sizeof(tt_camera), camera);
    return nullptr;
}

/* Ratios or field follow a moved position or target: an orthographic or
 * stretched camera keeps its field, a perspective one its field angle. */
void follow_distance(tt_camera *c)
{
    // With the eye on the target there is no distance to divide by, so field and ratios keep their
    // last values.
    if (c->distance == 0.0f)
        return;
    // For the default camera, field 2 at distance 5 gives a ratio of 0.4. Moved to distance 10, a
    // perspective camera gets field 4 and keeps 0.4; an orthographic one keeps field 2 and its
    // ratio becomes 0.2.
    if (c->projection == PROJECTION_PERSPECTIVE) {
        c->field_width = c->distance * c->width_ratio;
        c->field_height = c->distance * c->height_ratio;
    } else {
        c->width_ratio = c->field_width / c->distance;
        c->height_ratio = c->field_height / c->distance;
    }
}

/* A moved position or target: the new distance, the frame turned with the
 * direction (unless the eye now sits on the target), then the field. */
void after_move(tt_camera *c)
{
    // The vector from the eye to the target; its length is the new distance and its unit form the
    // new direction.
    float v[3] = {c->target[0] - c->position[0], c->target[1] - c->position[1], c->target[2] - c->position[2]};
    double const squared = dot(v, v);
    c->distance = squared > 0.0 ? static_cast<float>(std::sqrt(squared)) : 0.0f;
    if (normalize_vector(v)) {
        // The frame has to be turned before the direction is overwritten, since the turn is
        // measured from the old direction still in the record.
        reorient_camera_frame(c, v);
        copy3(c->direction, v);
    }
    follow_distance(c);
}

/* ---- builders ---- */

struct point_data {
    // Shared by the position, target, up vector and dolly builders; for a dolly it holds amounts
    // along the camera's own axes instead of a point.
    float point[3];
};

tt_object_header *build_camera(tt_segment *segment, tt_object_header *old, const void *data)
{
    const auto *prepared = static_cast<const tt_camera *>(data);
    const tt_camera *o = as_camera(old);
    // Only what a caller can set is compared. Direction, right, distance, ratios and aspect are
    // derived from these values and need no test of their own.
    if (o && equal3(o->position, prepared->position) && equal3(o->target, prepared->target) &&
        equal3(o->up, prepared->up) && o->field_width == prepared->field_width &&
        o->field_height == prepared->field_height && o->projection == prepared->projection &&
        o->own_near_limit == prepared->own_near_limit && o->uses_own_near_limit == prepared->uses_own_near_limit &&
        o->oblique_x == prepared->oblique_x && o->oblique_y == prepared->oblique_y)
        return nullptr;
    auto *c = static_cast<tt_camera *>(pool_alloc_zeroed(sizeof(tt_camera)));
    *c = *prepared;
    // `prepared` is a local record of the entry point, so its header must not be taken over;
    // finish sets the flags that belong to the new record.
    std::memset(&c->header, 0, sizeof c->header);
    // A camera prepared without its own near limit inherits the one set earlier, so setting a
    // whole camera does not undo TC_Set_Camera_Near_Limit.
    if (!prepared->uses_own_near_limit && o && o->uses_own_near_limit) {
        c->own_near_limit = o->own_near_limit;
        c->uses_own_near_limit = -1;
    }
    return finish(c, segment);
}

tt_object_header *build_camera_position(tt_segment *segment, tt_object_header *old, const void *data)
{
    const float *p = static_cast<const point_data *>(data)->point;
    const tt_camera *o = as_camera(old);
    if (o && equal3(o->position, p))
        return nullptr;
    // Without an old camera the move starts from the default one, so a position alone is enough to
    // create a complete camera.
    tt_camera *c = start_from(old);
    copy3(c->position, p);
    // Distance, direction, up, right and either field or ratios depend on the position and are
    // brought up to date here.
    after_move(c);
    return finish(c, segment);
}

tt_object_header *build_camera_target(tt_segment *segment, tt_object_header *old, const void *data)
{
    const float *t = static_cast<const point_data *>(data)->point;
    const tt_camera *o = as_camera(old);
    if (o && equal3(o->target, t))
        return nullptr;
    tt_camera *c = start_from(old);
    copy3(c->target, t);
    // The same follow-up as for a moved position: the eye stays where it is and the camera turns
    // toward the new target.
    after_move(c);
    return finish(c, segment);
}

tt_object_header *build_camera_up_vector(tt_segment *segment, tt_object_header *old, const void *data)
{
    const float *u = static_cast<const point_data *>(data)->point;
    const tt_camera *o = as_camera(old);
    if (o && equal3(o->up, u))
        return nullptr;
    tt_camera *c = start_from(old);
    float side[3], up[3];
    // The two cross products remove the part of the given vector that lies along the view
    // direction. With direction (0,0,1) and vector (0,1,1), side is (1,0,0) and up is (0,1,0).
    cross(u, c->direction, side);
    cross(c->direction, side, up);
    // A vector parallel to the view direction leaves nothing to normalize, so the camera is kept
    // unchanged.
    if (!normalize_vector(up))
        return no_change(c);
    copy3(c->up, up);
    // Right is recomputed from the new up, in the order up cross direction used throughout, so the
    // three axes stay perpendicular with the same handedness.
    cross(c->up, c->direction, c->right);
    return finish(c, segment);
}

struct field_data {
    // Full extents of the field at the target, both greater than zero as checked by
    // TC_Set_Camera_Field.
    float width, height;
};

tt_object_header *build_camera_field(tt_segment *segment, tt_object_header *old, const void *data)
{
    const auto *f = static_cast<const field_data *>(data);
    const tt_camera *o = as_camera(old);
    if (o && o->field_width == f->width && o->field_height == f->height)
        return nullptr;
    tt_camera *c = start_from(old);
    // The ratios divide by the distance, so a camera whose eye sits on its target refuses a new
    // field.
    if (c->distance == 0.0f)
        return no_change(c);
    c->field_width = f->width;
    c->field_height = f->height;
    // Field 4 by 2 at distance 5 gives ratios 0.8 and 0.4 and aspect 0.5. The ratios must follow
    // the field, because a later move of a perspective camera computes the field back from them.
    c->width_ratio = f->width / c->distance;
    c->height_ratio = f->height / c->distance;
    c->aspect = f->height / f->width;
    return finish(c, segment);
}

tt_object_header *build_camera_projection(tt_segment *segment, tt_object_header *old, const void *data)
{
    // The data is a camera record in which just the projection and the two oblique angles are
    // filled in; its other members are zero and must not be read here.
    const auto *p = static_cast<const tt_camera *>(data);
    const tt_camera *o = as_camera(old);
    if (o && o->projection == p->projection && o->oblique_x == p->oblique_x && o->oblique_y == p->oblique_y)
        return nullptr;
    tt_camera *c = start_from(old);
    c->projection = p->projection;
    c->oblique_x = p->oblique_x;
    c->oblique_y = p->oblique_y;
    return finish(c, segment);
}

tt_object_header *build_camera_near_limit(tt_segment *segment, tt_object_header *old, const void *data)
{
    const float value = *static_cast<const float *>(data);
    const tt_camera *o = as_camera(old);
    // The flag is tested together with the value: a camera without its own limit may hold an equal
    // number that is not in force.
    if (o && o->uses_own_near_limit && o->own_near_limit == value)
        return nullptr;
    tt_camera *c = start_from(old);
    c->own_near_limit = value;
    c->uses_own_near_limit = -1;
    return finish(c, segment);
}

tt_object_header *build_camera_roll(tt_segment *segment, tt_object_header *old, const void *data)
{
    const float degrees = *static_cast<const float *>(data);
    // A zero roll changes nothing on an existing camera. Without one it still goes on, so the call
    // creates the default camera.
    if (old && degrees == 0.0f)
        return nullptr;
    tt_camera *c = start_from(old);
    if (degrees != 0.0f) {
        float up[3];
        // Up turns about the view direction, so position, target and direction stay put.
        // Normalizing afterwards keeps rounding from building up over many small rolls, and right
        // then follows from the new up.
        rotate_about_axis(up, c->up, c->direction, degrees);
        normalize_vector(up);
        copy3(c->up, up);
        cross(c->up, c->direction, c->right);
    }
    return finish(c, segment);
}

struct orbit_data {
    // Angles in degrees: theta turns about the camera's up axis, phi about its right axis.
    float theta, phi;
};

tt_object_header *build_camera_orbit(tt_segment *segment, tt_object_header *old, const void *data)
{
    const auto *a = static_cast<const orbit_data *>(data);
    if (old && a->theta == 0.0f && a->phi == 0.0f)
        return nullptr;
    tt_camera *c = start_from(old);
    // The turn about up comes first and renews right, so the phi turn below works about the right
    // axis already moved. Swapping the two blocks would give another position when both angles are
    // nonzero.
    if (a->theta != 0.0f) {
        float d[3];
        rotate_about_axis(d, c->direction, c->up, -a->theta);
        normalize_vector(d);
        copy3(c->direction, d);
        cross(c->up, c->direction, c->right);
    }
    if (a->phi != 0.0f) {
        float d[3];
        rotate_about_axis(d, c->direction, c->right, a->phi);
        normalize_vector(d);
        copy3(c->direction, d);
        // Phi leaves right unchanged, so up is the axis to recompute; direction cross right gives
        // it with the same handedness as before.
        cross(c->direction, c->right, c->up);
    }
    // The eye goes back along the new direction by the old distance, so target, distance and field
    // remain valid. From the default camera, a theta of 90 puts the eye 5 units from the origin on
    // the x axis.
    for (int k = 0; k < 3; ++k)
        c->position[k] = static_cast<float>(c->target[k] - static_cast<double>(c->distance) * c->direction[k]);
    return finish(c, segment);
}

tt_object_header *build_camera_dolly(tt_segment *segment, tt_object_header *old, const void *data)
{
    const float *m = static_cast<const point_data *>(data)->point;
    if (old && m[0] == 0.0f && m[1] == 0.0f && m[2] == 0.0f)
        return nullptr;
    tt_camera *c = start_from(old);
    // The offset is taken along right, up and direction, not along the world axes. Eye and target
    // move by the same amount, so distance, frame and ratios need no update. On the default
    // camera, (1,0,2) gives position (1,0,-3) and target (1,0,2).
    for (int k = 0; k < 3; ++k) {
        double const offset = static_cast<double>(m[2]) * c->direction[k] + static_cast<double>(m[1]) * c->up[k] +
                              static_cast<double>(m[0]) * c->right[k];
        c->position[k] = static_cast<float>(c->position[k] + offset);
        c->target[k] = static_cast<float>(c->target[k] + offset);
    }
    return finish(c, segment);
}

/* Sets the camera of the open item in the frame of every setter. */
void store(tt_attribute_builder builder, const void *data)
{
    tt_thread_context *context = current_context();
    // With nothing open there is no item to carry the camera, so a segment is opened before the
    // attribute is set.
    if (context && context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(TYPE_CAMERA, builder, data);
}

/* ---- projection text ---- */

enum : int32_t { OBLIQUE_ORTHOGRAPHIC = 1, OBLIQUE_PERSPECTIVE = 0, OBLIQUE_STRETCHED = 2 };

// The row codes are stored directly as the camera's projection, so they must agree with the
// PROJECTION_ values and with the order of projection_words.
const tt_option_keyword oblique_rows[] = {
    option_row(OBLIQUE_ORTHOGRAPHIC, "oblique orthographic", OPTION_NUMBER, -2, 0),
    option_row(OBLIQUE_PERSPECTIVE, "oblique perspective", OPTION_NUMBER, -2, 0),
    option_row(OBLIQUE_STRETCHED, "oblique stretched", OPTION_NUMBER, -2, 0),
};

// Indexed by projection code; parsing and formatting both rely on this order.
const char *const projection_words[] = {"perspective", "orthographic", "stretched"};

/* The word form: a prefix of one of the three words, any case. */
bool projection_word(const char *text, int32_t *code)
{
    // The three words start with different letters, so the first letter picks the candidate and
    // the rest must match it. "o" and "ORTHO" are orthographic, while "oblique perspective" fails
    // at its second letter and is left to the option parser.
    const char first = fold_char(text[0]);
    const int32_t pick = first == 'p' ? PROJECTION_PERSPECTIVE
                         : first == 'o' ? PROJECTION_ORTHOGRAPHIC
                         : first == 's' ? PROJECTION_STRETCHED
                                        : -1;
    if (pick < 0)
        return false;
    const char *word = projection_words[pick];
    // The end of the word is tested before the letters, so a text longer than the word is refused
    // and the index stays inside it.
    for (size_t i = 1; text[i] != '\0'; ++i)
        if (word[i] == '\0' || fold_char(text[i]) != word[i])
            return false;
    *code = pick;
    return true;
}

// Both ends are excluded because the tangent has no finite value at 90 degrees. A NaN fails both
// comparisons and is refused as well.
bool angle_inside(float angle) { return angle > -90.0f && angle < 90.0f; }

/* Builds the view, projection and combined matrices; the caller holds the
 * record's lock. */
int32_t compute_matrices(float eye_angle, tt_camera *c)
{
    // The cache key is written before the distance is looked at, so the identity result of a
    // camera without distance is cached like a normal one.
    c->matrices_valid = -1;
    c->matrices_angle = eye_angle;
    for (tt_matrix *m : {&c->view, &c->projection_matrix, &c->combined}) {
        m->reference_count = 1;
        m->cached = nullptr;
    }
    // The projection divides by the distance; identity matrices and a result of 0 stand in for a
    // view that cannot be formed.
    if (c->distance == 0.0f) {
        identity_matrix_record(&c->view);
        identity_matrix_record(&c->projection_matrix);
        identity_matrix_record(&c->combined);
        return 0;
    }
    // View: the target to the origin, the eye to (0, 0, -distance).
    tt_matrix &v = c->view;
    identity_matrix_record(&v);
    float *e = v.elements;
    // Right, up and direction form the columns, so multiplying a row vector by the matrix yields
    // its dot products with the three axes, which are its camera coordinates.
    for (int row = 0; row < 3; ++row) {
        e[4 * row] = c->right[row];
        e[4 * row + 1] = c->up[row];
        e[4 * row + 2] = c->direction[row];
    }
    bool identity = true;
    // Checks the 3 by 3 part against identity. Indexes 3 and 7 are skipped by the modulo 4 test,
    // and 0, 5 and 10 are the diagonal. An unturned camera thus avoids the rotation and scale
    // flags.
    for (int i = 0; i < 11; ++i)
        if (i % 4 != 3 && e[i] != ((i % 5 == 0) ? 1.0f : 0.0f))
            identity = false;
    v.flags = identity ? 0 : static_cast<uint16_t>(MATRIX_ROTATION | MATRIX_SCALE | MATRIX_LEAVES_PLANE);
    v.scale = identity ? 1.0f : 0.0f;
    const float *t = c->target;
    if (t[0] != 0.0f || t[1] != 0.0f || t[2] != 0.0f) {
        // Moves the target to the origin in camera coordinates. The translation flag is added
        // after the flags were assigned above, as that assignment would erase it.
        e[12] = static_cast<float>(-dot(t, c->right));
        e[13] = static_cast<float>(-dot(t, c->up));
        e[14] = static_cast<float>(-dot(t, c->direction));
        v.flags |= MATRIX_TRANSLATION;
    }
    // Projection: the field to -1..1, the target plane at depth 1.
    tt_matrix &p = c->projection_matrix;
    identity_matrix_record(&p);
    float *q = p.elements;
    // Field 2 by 2 at distance 5 gives 1, 1 and 0.2, so a point at half the field width from the
    // centre lands on 1.
    q[0] = 2.0f / c->field_width;
    q[5] = 2.0f / c->field_height;
    q[10] = 1.0f / c->distance;
    p.flags = MATRIX_SCALE | MATRIX_LEAVES_PLANE;
    // One scale is recorded when the three factors are equal, otherwise 0. Distance 1 with field 2
    // by 2 gives 1; the default camera gives 0 because its depth factor is 0.2.
    p.scale = (q[0] == q[5] && q[5] == q[10]) ? q[0] : 0.0f;
    if (c->projection == PROJECTION_PERSPECTIVE) {
        // Makes the homogeneous w equal to 1 plus z divided by the distance. At distance 5 it is 0
        // at the eye (z -5), 1 at the target and 2 at z 5, which halves sizes there.
        q[11] = q[10];
        p.flags |= MATRIX_PERSPECTIVE;
        p.scale = 0.0f;
    }
    if (eye_angle != 0.0f) {
        float const a = eye_angle * degrees_to_radians;
        if (std::cos(a) != 0.0f) {
            // Shifts x in proportion to the depth from the target, so points in the target plane
            // stay where they are and the others move apart with the eye angle.
            q[8] = static_cast<float>(q[0] * std::tan(static_cast<double>(a)));
            p.flags |= MATRIX_ROTATION;
            p.scale = 0.0f;
        }
    }
    if (c->oblique_x != 0.0f || c->oblique_y != 0.0f) {
        // The oblique angles shear x and y by depth. With angles (45, 0), a point one unit behind
        // the target plane moves one unit in x before the projection scales it.
        tt_matrix s;
        identity_matrix_record(&s);
        float const ax = c->oblique_x * degrees_to_radians, ay = c->oblique_y * degrees_to_radians;
        if (std::cos(ax) != 0.0f)
            s.elements[8] = static_cast<float>(std::tan(static_cast<double>(ax)));
        if (std::cos(ay) != 0.0f)
            s.elements[9] = static_cast<float>(std::tan(static_cast<double>(ay)));
        s.flags = MATRIX_ROTATION;
        s.scale = 0.0f;
        // The projection is both an operand and the result of the composition, so the operand is a
        // copy.
        tt_matrix projected = p;
        compose_matrix_records(&projected, &p, &s);
    }
    // Comes last, since the eye shift and the oblique shear are folded into the projection first
    // and the combined matrix has to contain them.
    compose_matrix_records(&p, &c->combined, &v);
    return -1;
}

/* Camera-space depth extent of a volume: the smallest and largest depth of
 * its corners (or of its sphere) along the view direction from the eye.
 * False for a volume without extent. */
bool depth_extent(const tt_camera *c, const tt_bounding *volume, double *near_depth, double *far_depth)
{
    if (!volume || (volume->flags & BOUNDING_EMPTY))
        return false;
    // Distance from the eye measured along the view direction, negative behind the eye. For the
    // default camera the origin has depth 5.
    auto depth = [c](double x, double y, double z) {
        return (x - c->position[0]) * c->direction[0] + (y - c->position[1]) * c->direction[1] +
               (z - c->position[2]) * c->direction[2];
    };
    switch (volume->form) {
    case BOUNDING_SPHERE: {
        // The direction has unit length, so the radius can be added and subtracted directly. A
        // sphere of radius 1 at the origin spans depths 4 to 6 for the default camera.
        const double d = depth(volume->sphere.centre[0], volume->sphere.centre[1], volume->sphere.centre[2]);
        *near_depth = d - volume->sphere.radius;
        *far_depth = d + volume->sphere.radius;
        return true;
    }
    case BOUNDING_CUBOID:
    case BOUNDING_RECTANGLE: {
        float lo[3], hi[3];
        if (volume->form == BOUNDING_CUBOID) {
            copy3(lo, volume->cuboid.min);
            copy3(hi, volume->cuboid.max);
        } else {
            // A rectangle is treated as a box of no thickness in the plane z = 0, so both forms
            // share the corner loop.
            lo[0] = volume->rectangle.x_min;
            hi[0] = volume->rectangle.x_max;
            lo[1] = volume->rectangle.y_min;
            hi[1] = volume->rectangle.y_max;
            lo[2] = hi[2] = 0.0f;
        }
        // Depth is linear in the coordinates, so its extremes over a box lie at corners. The three
        // bits of `corner` choose low or high for x, y and z, and corner 0 starts the outputs
        // whatever they held before.
        for (int corner = 0; corner < 8; ++corner) {
            const double d = depth((corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                                   (corner & 4) ? hi[2] : lo[2]);
            if (corner == 0 || d < *near_depth)
                *near_depth = d;
            if (corner == 0 || d > *far_depth)
                *far_depth = d;
        }
        return true;
    }
    // A volume of another form gives no extent, and the outputs are left unset.
    default:
        return false;
    }
}

} // namespace

/* ---- records ---- */

float camera_near_limit(const tt_camera *camera)
{
    // The camera's own limit comes first, then the global setting, then -0.01 if no global state
    // exists. A negative value stands for the automatic limit, as check_auto_near_limit shows.
    if (camera->uses_own_near_limit)
        return camera->own_near_limit;
    return _TOLVAR ? _TOLVAR->camera_near_limit : -0.01f;
}

tt_camera *new_camera_record(const tt_camera *old)
{
    auto *c = static_cast<tt_camera *>(pool_alloc_zeroed(sizeof(tt_camera)));
    if (old) {
        // Copies the span of members from `position` up to `view`, so the matrices from `view` on
        // stay zeroed. A new member that edits must carry over has to be declared within that
        // span.
        const size_t head = offsetof(tt_camera, position);
        const size_t tail = offsetof(tt_camera, view);
        std::memcpy(reinterpret_cast<char *>(c) + head, reinterpret_cast<const char *>(old) + head, tail - head);
        // The off-axis flag alone is taken from the old header; the rest of the new header starts
        // at zero.
        c->header.flags = old->header.flags & CAMERA_OFF_AXIS;
        return c;
    }
    // The default camera's derived members are written out by hand and must agree: eye to target
    // is 5, field 2 divided by 5 is 0.4, and the aspect is 1. The target is the origin through the
    // zeroed allocation.
    set3(c->position, 0, 0, -5);
    set3(c->up, 0, 1, 0);
    c->field_width = 2.0f;
    c->field_height = 2.0f;
    c->projection = PROJECTION_PERSPECTIVE;
    set3(c->direction, 0, 0, 1);
    set3(c->right, 1, 0, 0);
    c->distance = 5.0f;
    c->width_ratio = 0.4f;
    c->height_ratio = 0.4f;
    c->aspect = 1.0f;
    return c;
}

void mark_camera_changed(tt_camera *camera, tt_segment *segment)
{
    // On axis means looking nearly along z, within about 2.6 degrees, and for a perspective camera
    // also a target close to the plane z = 0. With a field height of 2 the target's z must stay
    // below 0.002 in size.
    const bool on_axis = std::fabs(camera->direction[2]) > 0.999f &&
                         (camera->projection != PROJECTION_PERSPECTIVE ||
                          std::fabs(camera->target[2]) < 0.001f * camera->field_height);
    if (!on_axis) {
        camera->header.flags |= CAMERA_OFF_AXIS;
        // A segment that already contains the flag skips the propagation.
        if (segment && !(segment->contains & CONTAINS_OUT_OF_PLANE))
            propagate_contains_flags(segment, CONTAINS_OUT_OF_PLANE);
    }
    if (!segment)
        return;
    // Only the ancestors learn that a camera changed below them.
    const uint32_t own = segment->contains;
    propagate_contains_flags(segment, CONTAINS_MASKED_TRANSFORM);
    segment->contains = own;
}

// Turns up by the rotation that takes the record's direction to the new one. Both must have unit
// length, and the record must still hold the old direction; the caller stores the new one
// afterwards.
void reorient_camera_frame(tt_camera *camera, const float *direction)
{
    float axis[3];
    cross(camera->direction, direction, axis);
    // The length of the cross product is the sine of the turn, so it has to be read before the
    // axis is normalized.
    const float s = static_cast<float>(std::sqrt(dot(axis, axis)));
    // For equal or opposite directions the axis is undefined and up is kept. Right is still
    // recomputed below, so a reversed view gets its right axis reversed.
    if (s >= reorient_limit && normalize_vector(axis)) {
        float up[3];
        rotate_about_axis_by_sine_cosine(camera->up, up, axis, s, static_cast<float>(dot(camera->direction, direction)));
        copy3(camera->up, up);
    }
    cross(camera->up, direction, camera->right);
}

int32_t compute_camera_matrix(float eye_angle, tt_camera *camera)
{
    if (!camera)
        return 0;
    // The lock covers the cache test as well as the computation, so two drawing threads cannot
    // fill the same matrices together.
    std::lock_guard<std::mutex> guard(lock_of(camera));
    // The eye angle is the cache's only key, because a changed camera setting produces a new
    // record. The result is 0 without a distance, 1 from the cache and -1 when just computed, so
    // callers should test for nonzero.
    if (camera->matrices_valid && camera->matrices_angle == eye_angle)
        return camera->distance == 0.0f ? 0 : 1;
    return compute_matrices(eye_angle, camera);
}

int32_t copy_camera_matrices(float eye_angle, tt_camera *camera, tt_matrix *view, tt_matrix *projection,
                             tt_matrix *combined)
{
    if (!camera)
        return 0;
    // The copies are taken under the same lock as the computation, so a thread asking for another
    // eye angle cannot overwrite the matrices in between. The lock is not recursive, which is why
    // the cache test is repeated here and compute_camera_matrix is not called.
    std::lock_guard<std::mutex> guard(lock_of(camera));
    int32_t result;
    if (camera->matrices_valid && camera->matrices_angle == eye_angle)
        result = camera->distance == 0.0f ? 0 : 1;
    else
        result = compute_matrices(eye_angle, camera);
    if (view)
        *view = camera->view;
    if (projection)
        *projection = camera->projection_matrix;
    if (combined)
        *combined = camera->combined;
    return result;
}

bool parse_projection(const char *text, tt_camera *camera)
{
    if (!text || !camera)
        return false;
    int32_t code = 0;
    // The word form is tried first and clears both oblique angles, so setting "perspective" also
    // ends an earlier oblique projection.
    if (text[0] != '\0' && projection_word(text, &code)) {
        camera->projection = code;
        camera->oblique_x = camera->oblique_y = 0.0f;
        return true;
    }
    tt_option_list *items = nullptr;
    tt_option_table *table = keyword_table(oblique_rows, static_cast<int32_t>(std::size(oblique_rows)));
    if (!option_parser(text, table, &items, 0) || !items)
        return false;
    // If the text holds several items, the last one decides.
    tt_option_list *last = items;
    while (last->next)
        last = last->next;
    bool ok = last->value_count >= 1 && last->values;
    float x = 0.0f, y = 0.0f;
    if (ok) {
        const auto *values = static_cast<const float *>(last->values);
        x = values[0];
        // A single angle is the horizontal one and the vertical one becomes 0: "oblique
        // stretched=30" gives the angles (30, 0).
        y = last->value_count >= 2 ? values[1] : 0.0f;
        ok = angle_inside(x) && angle_inside(y);
    }
    // Code and angles are taken out before the list is freed, because `last` points into it. The
    // camera is written after the last check, so a refused text leaves it untouched.
    const int32_t projection = last->row->code;
    free_option_list(items);
    if (!ok)
        return false;
    camera->projection = projection;
    camera->oblique_x = x;
    camera->oblique_y = y;
    return true;
}

void format_camera_projection(const tt_camera *camera, char *buffer)
{
    // A code outside 0 to 2 is shown as perspective, which keeps the index inside the word table.
    const int32_t code = camera->projection >= 0 && camera->projection <= 2 ? camera->projection : 0;
    std::string text;
    if (camera->oblique_x == 0.0f && camera->oblique_y == 0.0f) {
        text = projection_words[code];
    } else {
        char number[projection_text_size];
        text = std::string("oblique ") + projection_words[code] + "=";
        char *end = number + sizeof number;
        // Both angles are written in parentheses when the vertical one is nonzero, even if the
        // horizontal one is 0; otherwise one number suffices, since parse_projection takes a
        // missing second angle as 0.
        if (camera->oblique_y != 0.0f) {
            char *after = core_formatter(number, end, "(%f,", &camera->oblique_x);
            text.append(number, after ? static_cast<size_t>(after - number) : 0);
            after = core_formatter(number, end, "%f)", &camera->oblique_y);
            text.append(number, after ? static_cast<size_t>(after - number) : 0);
        } else {
            char *after = core_formatter(number, end, "%f", &camera->oblique_x);
            text.append(number, after ? static_cast<size_t>(after - number) : 0);
        }
    }
    // Cut to 99 characters, which leaves room for the terminator in a buffer of 100.
    if (text.size() >= static_cast<size_t>(projection_text_size))
        text.resize(projection_text_size - 1);
    copy_result_string(buffer, text.c_str(), static_cast<int32_t>(text.size()), -1);
}

void check_auto_near_limit(tt_segment *segment, const tt_bounding *old_volume)
{
    if (!segment)
        return;
    const tt_camera *c = as_camera(find_live_attribute(segment->attributes, TYPE_CAMERA));
    // A limit of zero or more is fixed and does not depend on the contents of the segment, so
    // nothing has to be recomputed.
    if (!c || camera_near_limit(c) >= 0.0f)
        return;
    double old_near = 0, old_far = 0, new_near = 0, new_far = 0;
    if (!depth_extent(c, segment->bounds, &new_near, &new_far))
        return;
    const bool had_old = depth_extent(c, old_volume, &old_near, &old_far);
    // A recomputation is asked for when the nearest depth has moved away from the eye and lies in
    // front of it: from 3 to 4 marks the segment, from 3 to 2 does not. Without a usable old
    // volume, a positive near depth is enough. A segment already carrying the full mark is
    // skipped.
    if ((!had_old || new_near > old_near) && new_near > 0.0 &&
        (segment->header.change_flags & MARK_NEAR_LIMIT) != MARK_NEAR_LIMIT)
        mark_changed_and_update(&segment->header, MARK_NEAR_LIMIT);
}

/* ---- entry points ---- */

TC_API void TC_Set_Camera(const float *position, const float *target, const float *up, const char *projection,
                          double width, double height)
{
    enter_routine("Set_Camera");
    if (!position || !target || !up)
        return;
    tt_camera c{};
    copy3(c.position, position);
    copy3(c.target, target);
    copy3(c.up, up);
    c.field_width = static_cast<float>(width);
    c.field_height = static_cast<float>(height);
    float d[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    // The length is taken before the vector is normalized in place. Eye and target at the same
    // point fail the normalization and end the call without effect.
    c.distance = static_cast<float>(std::sqrt(dot(d, d)));
    if (!normalize_vector(d))
        return;
    copy3(c.direction, d);
    float side[3], u[3];
    // The given up vector is made perpendicular to the view, as in build_camera_up_vector; one
    // parallel to the view is refused.
    cross(up, d, side);
    cross(d, side, u);
    if (!normalize_vector(u))
        return;
    copy3(c.up, u);
    cross(c.up, c.direction, c.right);
    // Written as a negated comparison so that a NaN is refused too. It stands before the
    // divisions, which need a positive width.
    if (!(c.field_width > 0.0f) || !(c.field_height > 0.0f))
        return;
    c.aspect = c.field_height / c.field_width;
    c.width_ratio = c.field_width / c.distance;
    c.height_ratio = c.field_height / c.distance;
    if (!parse_projection(projection, &c))
        return;
    store(build_camera, &c);
}

TC_API void TC_Set_Camera_By_Volume(const char *projection, double left, double right, double bottom, double top)
{
    enter_routine("Set_Camera_By_Volume");
    // An empty or reversed window is refused, and so is one with a NaN bound.
    if (!(right > left) || !(top > bottom))
        return;
    tt_camera c{};
    if (!parse_projection(projection, &c))
        return;
    const double width = right - left, height = top - bottom;
    // The eye stands back 2.5 times the larger side. A window of 0 to 4 by 0 to 2 gives distance
    // 10, target (2,1,0), eye (2,1,-10) and ratios 0.4 and 0.2; the larger ratio equals that of
    // the default camera.
    const double distance = 2.5 * (width > height ? width : height);
    set3(c.target, (left + right) / 2, (bottom + top) / 2, 0);
    // Uses the target already rounded to float, so eye and target agree exactly in x and y and the
    // direction (0,0,1) set below holds.
    set3(c.position, c.target[0], c.target[1], -distance);
    set3(c.up, 0, 1, 0);
    set3(c.direction, 0, 0, 1);
    set3(c.right, 1, 0, 0);
    c.field_width = static_cast<float>(width);
    c.field_height = static_cast<float>(height);
    c.distance = static_cast<float>(distance);
    c.width_ratio = static_cast<float>(width / distance);
    c.height_ratio = static_cast<float>(height / distance);
    c.aspect = static_cast<float>(height / width);
    store(build_camera, &c);
}

TC_API void TC_Set_Camera_Position(double x, double y, double z)
{
    enter_routine("Set_Camera_Position");
    point_data p{};
    set3(p.point, x, y, z);
    store(build_camera_position, &p);
}

TC_API void TC_Set_Camera_Target(double x, double y, double z)
{
    enter_routine("Set_Camera_Target");
    point_data p{};
    set3(p.point, x, y, z);
    store(build_camera_target, &p);
}

TC_API void TC_Set_Camera_Up_Vector(double x, double y, double z)
{
    enter_routine("Set_Camera_Up_Vector");
    point_data p{};
    set3(p.point, x, y, z);
    // A zero vector is refused whatever the camera. The parallel case depends on the current view
    // direction, so the builder tests it.
    if (p.point[0] == 0.0f && p.point[1] == 0.0f && p.point[2] == 0.0f)
        return;
    store(build_camera_up_vector, &p);
}

TC_API void TC_Set_Camera_Field(double width, double height)
{
    enter_routine("Set_Camera_Field");
    field_data f{static_cast<float>(width), static_cast<float>(height)};
    // The test is made on the float values, so a tiny double that rounds to zero is refused before
    // the builder divides by it.
    if (!(f.width > 0.0f) || !(f.height > 0.0f))
        return;
    store(build_camera_field, &f);
}

TC_API void TC_Set_Camera_Projection(const char *projection)
{
    enter_routine("Set_Camera_Projection");
    // A scratch record to carry the parsed projection; its other members do not reach the stored
    // camera.
    tt_camera c{};
    if (!parse_projection(projection, &c))
        return;
    store(build_camera_projection, &c);
}

TC_API void TC_Set_Camera_Near_Limit(double value)
{
    enter_routine("Set_Camera_Near_Limit");
    // The range includes both ends, and the negated form also refuses a NaN. Negative values are
    // accepted because they select the automatic limit.
    if (!(value >= -1.0 && value <= 1.0))
        return;
    const float limit = static_cast<float>(value);
    store(build_camera_near_limit, &limit);
}

TC_API void TC_Roll_Camera(double degrees)
{
    enter_routine("Roll_Camera");
    const float angle = static_cast<float>(degrees);
    // An infinite or NaN angle would spread through the rotation into the stored up and right
    // axes.
    if (!std::isfinite(angle))
        return;
    store(build_camera_roll, &angle);
}

TC_API void TC_Orbit_Camera(double theta, double phi)
{
    enter_routine("Orbit_Camera");
    orbit_data a{static_cast<float>(theta), static_cast<float>(phi)};
    if (!std::isfinite(a.theta) || !std::isfinite(a.phi))
        return;
    store(build_camera_orbit, &a);
}

TC_API void TC_Dolly_Camera(double x, double y, double z)
{
    enter_routine("Dolly_Camera");
    point_data p{};
    set3(p.point, x, y, z);
    store(build_camera_dolly, &p);
}

namespace {

/* Writes the parts of a camera the caller asked for. */
void show_camera(const tt_camera *c, float *position, float *target, float *up, float *width, float *height,
                 char *projection)
{
    // A null output pointer means that part is not wanted, so one routine serves both the full
    // query and the field query.
    if (position)
        copy3(position, c->position);
    if (target)
        copy3(target, c->target);
    if (up)
        copy3(up, c->up);
    if (width)
        *width = c->field_width;
    if (height)
        *height = c->field_height;
    if (projection)
        format_camera_projection(c, projection);
}

void write3(const float *v, float *x, float *y, float *z)
{
    if (x)
        *x = v[0];
    if (y)
        *y = v[1];
    if (z)
        *z = v[2];
}

/* Runs `show` on the local (net false) or net camera of the open item. */
template <typename Show>
void with_camera(bool net, Show show)
{
    // Without a camera `show` is not called, and the caller's outputs keep their earlier contents.
    // The reference is dropped after `show` returns, because the camera pointer leads into that
    // record.
    tt_object_header *record = net ? find_net_attribute(nullptr, TYPE_CAMERA, nullptr)
                                   : find_local_attribute(TYPE_CAMERA, nullptr);
    if (const tt_camera *c = as_camera(record))
        show(c);
    release_reference(record);
}

} // namespace

TC_API void TC_Show_Camera(float *position, float *target, float *up, float *width, float *height, char *projection)
{
    enter_routine("Show_Camera");
    with_camera(false, [&](const tt_camera *c) { show_camera(c, position, target, up, width, height, projection); });
}

TC_API void TC_Show_Camera_Position(float *x, float *y, float *z)
{
    enter_routine("Show_Camera_Position");
    with_camera(false, [&](const tt_camera *c) { write3(c->position, x, y, z); });
}

TC_API void TC_Show_Camera_Target(float *x, float *y, float *z)
{
    enter_routine("Show_Camera_Target");
    with_camera(false, [&](const tt_camera *c) { write3(c->target, x, y, z); });
}

TC_API void TC_Show_Camera_Up_Vector(float *x, float *y, float *z)
{
    enter_routine("Show_Camera_Up_Vector");
    with_camera(false, [&](const tt_camera *c) { write3(c->up, x, y, z); });
}

TC_API int32_t TC_Show_Camera_Near_Limit(float *value)
{
    enter_routine("Show_Camera_Near_Limit");
    // Stays 0 when the open item has no local camera. Otherwise `value` gets the limit in force,
    // global default included, and the result tells whether it is the camera's own: -1 if so, 0 if
    // not.
    int32_t own = 0;
    with_camera(false, [&](const tt_camera *c) {
        if (value)
            *value = camera_near_limit(c);
        own = c->uses_own_near_limit ? -1 : 0;
    });
    return own;
}

TC_API void TC_Show_Net_Camera(float *position, float *target, float *up, float *width, float *height,
                               char *projection)
{
    enter_routine("Show_Net_Camera");
    // Unlike TC_Show_Camera, this entry wants all six outputs and writes nothing if one is
    // missing.
    if (!position || !target || !up || !width || !height || !projection)
        return;
    with_camera(true, [&](const tt_camera *c) { show_camera(c, position, target, up, width, height, projection); });
}

TC_API void TC_Show_Net_Camera_Position(float *x, float *y, float *z)
{
    enter_routine("Show_Net_Camera_Position");
    with_camera(true, [&](const tt_camera *c) { write3(c->position, x, y, z); });
}

TC_API void TC_Show_Net_Camera_Target(float *x, float *y, float *z)
{
    enter_routine("Show_Net_Camera_Target");
    with_camera(true, [&](const tt_camera *c) { write3(c->target, x, y, z); });
}

TC_API void TC_Show_Net_Camera_Up_Vector(float *x, float *y, float *z)
{
    enter_routine("Show_Net_Camera_Up_Vector");
    with_camera(true, [&](const tt_camera *c) { write3(c->up, x, y, z); });
}

TC_API void TC_Show_Net_Camera_Field(float *width, float *height)
{
    enter_routine("Show_Net_Camera_Field");
    with_camera(true, [&](const tt_camera *c) { show_camera(c, nullptr, nullptr, nullptr, width, height, nullptr); });
}

TC_API void TC_Show_Net_Camera_Projection(char *projection)
{
    enter_routine("Show_Net_Camera_Projection");
    // format_camera_projection writes to the buffer without a null test of its own, so the test is
    // made here.
    if (!projection)
        return;
    with_camera(true, [&](const tt_camera *c) { format_camera_projection(c, projection); });
}
