/*
 * matrices.cpp - modelling and texture matrices: making matrix records
 * from floats, translations, scales and rotations, the replacing and
 * composing builders, the net modelling matrix and the entry points.
 *
 * Relies on the attribute store (attributes.h) for storing, on the net
 * lookup for the net and key-path queries, on matrix_records for the
 * products and on the change marks for the out-of-plane contains bit. The
 * module installs its release routines, its net merge and the change
 * marks' modelling-matrix reader from one registration.
 */
#include "attributes/matrices.h"

#include <cmath>
#include <cstring>

#include "attributes/attributes.h"
#include "attributes/cameras.h"
#include "attributes/net_lookup.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/encodings.h"
#include "database/segments.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

bool is_matrix_type(int type) { return type == TYPE_MODELLING_MATRIX || type == TYPE_TEXTURE_MATRIX; }

// Copies the matrix into a zeroed pool record, so callers may pass one from their stack. The
// header stays zeroed here: new_modelling_matrix_record initialises it itself, while the builders
// only add flags through finish_record.
tt_matrix_attribute *new_matrix_attribute(const tt_matrix &matrix)
{
    auto *record = static_cast<tt_matrix_attribute *>(pool_alloc_zeroed(sizeof(tt_matrix_attribute)));
    copy_matrix_record(&record->matrix, &matrix);
    return record;
}

/* The out-of-plane marks of a record about to be stored on `owner`. */
tt_object_header *finish_record(tt_matrix_attribute *record, tt_segment *owner)
{
    // The mark goes on the record and also up through the owner's contains bits. The walk is
    // skipped when the owner already has the bit, and a null owner only gets the record marked.
    if (record->matrix.flags & MATRIX_LEAVES_PLANE) {
        record->header.flags |= ATTRIBUTE_OUT_OF_PLANE;
        if (owner && !(owner->contains & CONTAINS_OUT_OF_PLANE))
            propagate_contains_flags(owner, CONTAINS_OUT_OF_PLANE);
    }
    return &record->header;
}

// Zero flags mean an identity matrix, for which there is nothing to invert. The flags must
// therefore be up to date before this is called.
void complete_inverse(tt_matrix *matrix)
{
    if (matrix->flags != 0)
        matrix_complete_adjoint(matrix);
}

/* old x made: a point goes through the old matrix first. */
tt_matrix_attribute *composed(tt_object_header *old, const tt_matrix &made)
{
    // With no old record, or one that is not a matrix, the result is a plain copy of the made
    // matrix, so appending to nothing acts like setting.
    const tt_matrix *previous = old ? attribute_matrix(old) : nullptr;
    tt_matrix_attribute *record = new_matrix_attribute(made);
    if (previous)
        compose_matrix_records(&made, &record->matrix, previous);
    // The result is a new matrix in its own record: it starts with one reference and no cached
    // pointer, whatever the composition left in these fields.
    record->matrix.reference_count = 1;
    record->matrix.cached = nullptr;
    return record;
}

// The size given back must match the allocation in new_matrix_attribute. Both matrix types use
// this record, so one release routine serves them both.
void free_matrix_attribute(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_matrix_attribute), object);
}

const tt_release_registration modelling_release(TYPE_MODELLING_MATRIX, free_matrix_attribute);
const tt_release_registration texture_release(TYPE_TEXTURE_MATRIX, free_matrix_attribute);
const tt_attribute_copy_registration modelling_copy(TYPE_MODELLING_MATRIX, copy_whole_record<tt_matrix_attribute>);
const tt_attribute_copy_registration texture_copy(TYPE_TEXTURE_MATRIX, copy_whole_record<tt_matrix_attribute>);

// The constructor runs during static initialisation and hands the two hooks to the change marks
// and the net lookup, so neither has to call this module by name.
struct tt_matrix_hooks_registration {
    tt_matrix_hooks_registration()
    {
        set_modelling_matrix_reader(attribute_matrix);
        set_net_merge(TYPE_MODELLING_MATRIX, merge_modelling_matrix);
    }
};
const tt_matrix_hooks_registration matrix_hooks_registration;

/* Stores a made matrix on the open item with `builder`, in the frame of
 * every attribute setter. */
void store_matrix(int type, tt_attribute_builder builder, const tt_matrix &matrix)
{
    // A matrix needs something to be stored on, so a segment is opened when the calling thread has
    // nothing open. This happens before the setter section is entered.
    tt_thread_context *context = current_context();
    if (context && context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(type, builder, &matrix);
}

/* The 16 elements of a modelling-matrix record as the queries answer
 * them: the perspective column forced to (0, 0, 0, 1). */
void show_modelling(const tt_object_header *record, float *out)
{
    // When no matrix was found the output is left untouched, so a caller that must tell the cases
    // apart has to fill the array beforehand.
    const tt_matrix *m = attribute_matrix(record);
    if (!m || !out)
        return;
    std::memcpy(out, m->elements, 16 * sizeof(float));
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

} // namespace

/* ---- making matrices ---- */

void compute_matrix_flags(tt_matrix *matrix)
{
    // Points are row vectors, so elements 2 and 6 are what x and y contribute to z, and 14 is the
    // z translation. Any of them non-zero moves points of the z = 0 plane out of it.
    const float *e = matrix->elements;
    uint16_t flags = 0;
    if (e[2] != 0.0f || e[6] != 0.0f || e[14] != 0.0f)
        flags |= MATRIX_LEAVES_PLANE;
    // Squared lengths of the three columns of the linear part. They are summed in double and
    // rounded to float once, which keeps tiny errors from spoiling the exact comparisons with 1
    // below.
    float c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = static_cast<float>(static_cast<double>(e[k]) * e[k] + static_cast<double>(e[4 + k]) * e[4 + k] +
                                  static_cast<double>(e[8 + k]) * e[8 + k]);
    // The diagonal test catches mirrors, whose columns still have length 1: diag(-1, 1, 1) gives c
    // = (1, 1, 1) but must count as a scale.
    for (int k = 0; k < 3; ++k)
        if (c[k] != 1.0f || e[5 * k] == -1.0f)
            flags |= MATRIX_SCALE;
    // The scale is recorded only when all columns have the same length; 0 stands for no uniform
    // scale. diag(2, 2, 2) gives c = (4, 4, 4) and scale 2, while diag(2, 3, 2) gives (4, 9, 4)
    // and scale 0.
    float scale = std::sqrt(c[0]);
    if (c[1] != c[0] || c[2] != c[0])
        scale = 0.0f;
    if (e[12] != 0.0f || e[13] != 0.0f || e[14] != 0.0f)
        flags |= MATRIX_TRANSLATION;
    static const int off_diagonal[6] = {1, 2, 4, 6, 8, 9};
    for (int i : off_diagonal)
        if (e[i] != 0.0f)
            flags |= MATRIX_ROTATION;
    matrix->flags = flags;
    matrix->scale = scale;
}

namespace {

// Divides through by the last element, so that it becomes 1, and drops the perspective column.
// With element 15 at 2 and element 12 at 6, the stored x translation is 3. The caller must have
// ruled out a zero last element. The output is cleared before the input is read, so the elements
// must not lie inside it.
void make_affine(tt_matrix *out, const float *elements)
{
    std::memset(out, 0, sizeof *out);
    out->reference_count = 1;
    float const w = elements[15];
    for (int i = 0; i < 16; ++i)
        out->elements[i] = w == 1.0f ? elements[i] : elements[i] / w;
    out->elements[3] = out->elements[7] = out->elements[11] = 0.0f;
    out->elements[15] = 1.0f;
    compute_matrix_flags(out);
}

} // namespace

// Refuses a matrix with a perspective column or a zero last element, answering 0 and leaving the
// output unwritten; -1 means it was made.
int32_t make_modelling_matrix(tt_matrix *out, const float *elements)
{
    if (!out || !elements || elements[3] != 0.0f || elements[7] != 0.0f || elements[11] != 0.0f ||
        elements[15] == 0.0f)
        return 0;
    make_affine(out, elements);
    return -1;
}

// Unlike the modelling version this accepts a perspective column, which make_affine then discards.
// Note that the argument order is also the reverse.
int32_t make_texture_matrix(const float *elements, tt_matrix *out)
{
    if (!out || !elements || elements[15] == 0.0f)
        return 0;
    make_affine(out, elements);
    return -1;
}

// The flags are tested on the stored floats, not on the doubles: an offset too small for a float
// becomes 0 and leaves an identity with no flags.
void make_translation_matrix(tt_matrix *out, double x, double y, double z)
{
    std::memset(out, 0, sizeof *out);
    out->reference_count = 1;
    identity_matrix(out->elements);
    out->elements[12] = static_cast<float>(x);
    out->elements[13] = static_cast<float>(y);
    out->elements[14] = static_cast<float>(z);
    out->scale = 1.0f;
    if (out->elements[12] != 0.0f || out->elements[13] != 0.0f || out->elements[14] != 0.0f)
        out->flags = MATRIX_TRANSLATION;
    if (out->elements[14] != 0.0f)
        out->flags |= MATRIX_LEAVES_PLANE;
}

void make_scale_matrix(tt_matrix *out, double x, double y, double z)
{
    std::memset(out, 0, sizeof *out);
    out->reference_count = 1;
    identity_matrix(out->elements);
    float const fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    out->elements[0] = fx;
    out->elements[5] = fy;
    out->elements[10] = fz;
    // Any z factor other than 1 counts as leaving the plane, even though points with z = 0 stay
    // there under a pure scale.
    uint16_t const scaled = fz == 1.0f ? MATRIX_SCALE : static_cast<uint16_t>(MATRIX_SCALE | MATRIX_LEAVES_PLANE);
    // Compares magnitudes, so mirrors keep a uniform scale: (2, -2, 2) records scale 2. Only
    // exactly (1, 1, 1) clears the flags, while (-1, 1, 1) has scale 1 but stays marked as a
    // scale. Unequal factors such as (2, 2, 1) record 0.
    if (std::fabs(fx) == std::fabs(fz) && std::fabs(fy) == std::fabs(fz)) {
        out->scale = std::fabs(fz);
        out->flags = (fx == 1.0f && fy == 1.0f && fz == 1.0f) ? 0 : scaled;
    } else {
        out->scale = 0.0f;
        out->flags = scaled;
    }
}

void make_rotation_matrix(tt_matrix *out, double x, double y, double z)
{
    std::memset(out, 0, sizeof *out);
    out->reference_count = 1;
    // The matrix comes from another API routine, so the current routine name is pushed around the
    // call. Push and pop depend on the same context test and must stay paired.
    tt_thread_context *context = current_context();
    if (context)
        push_routine_name(context);
    TC_Compute_Rotation_Matrix(x, y, z, out->elements);
    if (context)
        pop_routine_name(context);
    const float *e = out->elements;
    out->scale = 1.0f;
    // Assumes a general rotation, then narrows it. If z neither feeds x and y nor receives from
    // them and keeps factor 1, the turn is about z and stays in the plane; if the x and y part is
    // the identity too, no flags remain. A half turn about x has element 10 at -1 and keeps both
    // flags.
    out->flags = MATRIX_ROTATION | MATRIX_LEAVES_PLANE;
    if (e[2] == 0.0f && e[6] == 0.0f && e[8] == 0.0f && e[9] == 0.0f && e[10] == 1.0f)
        out->flags = (e[0] == 1.0f && e[5] == 1.0f && e[1] == 0.0f && e[4] == 0.0f) ? 0 : MATRIX_ROTATION;
    normalize_matrix_axes(out);
}

/* ---- builders ---- */

const tt_matrix *attribute_matrix(const tt_object_header *record)
{
    // Checking the type lets callers pass a null or any other record. The answer points into the
    // record and is valid only as long as the record is.
    if (!record || !is_matrix_type(record->type))
        return nullptr;
    return &reinterpret_cast<const tt_matrix_attribute *>(record)->matrix;
}

// The old record is ignored, which is what makes this a replacement. No inverse is completed here,
// unlike for texture matrices.
tt_object_header *build_modelling_matrix_attribute(tt_segment *owner, tt_object_header *, const void *data)
{
    return finish_record(new_matrix_attribute(*static_cast<const tt_matrix *>(data)), owner);
}

// The inverse is completed before the record is stored, so it is ready for whoever reads the
// texture matrix.
tt_object_header *build_texture_matrix_attribute(tt_segment *owner, tt_object_header *, const void *data)
{
    tt_matrix_attribute *record = new_matrix_attribute(*static_cast<const tt_matrix *>(data));
    complete_inverse(&record->matrix);
    return finish_record(record, owner);
}

tt_object_header *compose_modelling_matrix(tt_segment *owner, tt_object_header *old, const void *data)
{
    return finish_record(composed(old, *static_cast<const tt_matrix *>(data)), owner);
}

tt_object_header *compose_texture_matrix(tt_segment *owner, tt_object_header *old, const void *data)
{
    tt_matrix_attribute *record = composed(old, *static_cast<const tt_matrix *>(data));
    // The composition may already have produced a valid inverse; it is completed only when it has
    // not.
    if (!(record->matrix.inverse_state & MATRIX_INVERSE_VALID))
        complete_inverse(&record->matrix);
    return finish_record(record, owner);
}

// Used for net matrices, which are built outside set_attribute, so the header is initialised here
// with no owner.
tt_object_header *new_modelling_matrix_record(const tt_matrix *matrix)
{
    tt_matrix_attribute *record = new_matrix_attribute(*matrix);
    init_object_header(&record->header, TYPE_MODELLING_MATRIX, nullptr);
    return &record->header;
}

// Called with the outer levels already gathered in the net. The first matrix gets a record of its
// own rather than sharing the local one, because later merges overwrite the net in place.
tt_object_header *merge_modelling_matrix(tt_object_header *net, const tt_object_header *local, const uint32_t *)
{
    const tt_matrix *m = attribute_matrix(local);
    if (!m)
        return net;
    if (!net) {
        tt_object_header *built = new_modelling_matrix_record(m);
        built->owner = local->owner;
        return built;
    }
    tt_matrix *n = &reinterpret_cast<tt_matrix_attribute *>(net)->matrix;
    // The net is both operand and result, hence the copy. The local matrix acts first: a local
    // translation by (1, 0, 0) under an inherited scale of 2 takes the origin to (1, 0, 0) and
    // then to (2, 0, 0).
    tt_matrix inherited = *n;
    compose_matrix_records(&inherited, n, m);
    return net;
}

/* ---- mask transforms ---- */

namespace {

// The model bits take parts out of the net matrix; the camera bits bring in parts of the camera's
// frame, except that the perspective bit only raises a request.
constexpr uint32_t MASK_BIT_CAMERA_SCALE = 0x1;
constexpr uint32_t MASK_BIT_CAMERA_ROTATION = 0x2;
constexpr uint32_t MASK_BIT_CAMERA_TRANSLATION = 0x4;
constexpr uint32_t MASK_BIT_CAMERA_PERSPECTIVE = 0x8;
constexpr uint32_t MASK_BIT_MODEL_SCALE = 0x10;
constexpr uint32_t MASK_BIT_MODEL_ROTATION = 0x20;
constexpr uint32_t MASK_BIT_MODEL_TRANSLATION = 0x40;
/* The perspective scaling's floor when the camera's near limit is not
 * positive. */
constexpr float perspective_scale_floor = 0.05f;

// An unchecked cast: unlike attribute_matrix, it needs a non-null matrix record.
tt_matrix *net_matrix(tt_object_header *net) { return &reinterpret_cast<tt_matrix_attribute *>(net)->matrix; }

/* *net = part applied first, then *net. */
void compose_part(tt_object_header *net, const tt_matrix &part)
{
    tt_matrix *n = net_matrix(net);
    const tt_matrix inherited = *n;
    compose_matrix_records(&inherited, n, &part);
}

// Turns 16 bare elements into a full record. Everything else starts at zero, so no stale inverse
// or cached pointer comes along, and flags and scale are derived from the elements.
tt_matrix affine_part(const float *elements)
{
    tt_matrix m{};
    m.reference_count = 1;
    std::memcpy(m.elements, elements, sizeof m.elements);
    compute_matrix_flags(&m);
    return m;
}

void uniform_scale(tt_object_header *net, double s)
{
    tt_matrix m;
    make_scale_matrix(&m, s, s, s);
    compose_part(net, m);
}

// Each row of the linear part is the image of one axis, so its length is the scale along that axis
// before any rotation.
double row_length(const float *r)
{
    return std::sqrt(static_cast<double>(r[0]) * r[0] + static_cast<double>(r[1]) * r[1] +
                     static_cast<double>(r[2]) * r[2]);
}

} // namespace

void apply_mask_transform(tt_object_header **net, uint32_t bits, const tt_camera *camera, float aspect,
                          bool *perspective)
{
    if (*net) {
        // A snapshot, because the compositions below overwrite the net matrix.
        const tt_matrix n = *net_matrix(*net);
        if (bits & MASK_BIT_MODEL_ROTATION) {
            tt_matrix r = n;
            r.elements[12] = r.elements[13] = r.elements[14] = 0.0f;
            // Without the scale bit the rows are brought to length 1, so that only the rotation is
            // inverted and the scale survives. For a quarter turn with scale 2, this leaves a
            // scale of 2; with both bits set the full linear part is inverted and the identity
            // remains. A zero row is kept to avoid dividing by zero.
            if (!(bits & MASK_BIT_MODEL_SCALE))
                for (int row = 0; row < 3; ++row) {
                    float *e = r.elements + 4 * row;
                    double const length = row_length(e);
                    if (length != 0.0)
                        for (int k = 0; k < 3; ++k)
                            e[k] = static_cast<float>(e[k] / length);
                }
            // The elements were edited by hand, so the flags are recomputed before the inverse is
            // built from them. The inverse is then applied ahead of the net, which leaves the
            // net's translation unchanged.
            compute_matrix_flags(&r);
            matrix_complete_adjoint(&r);
            tt_matrix inverse = affine_part(r.inverse);
            inverse.scale = 0.0f;
            compose_part(*net, inverse);
        } else if (bits & MASK_BIT_MODEL_SCALE) {
            // Scale alone: each row is divided by its length, so lengths (2, 4, 1) give factors
            // (0.5, 0.25, 1). A collapsed axis gets factor 1 and stays collapsed. Applied first,
            // the factors do not touch the translation.
            double s[3];
            for (int row = 0; row < 3; ++row) {
                s[row] = row_length(n.elements + 4 * row);
                if (s[row] == 0.0)
                    s[row] = 1.0;
            }
            tt_matrix m;
            make_scale_matrix(&m, 1.0 / s[0], 1.0 / s[1], 1.0 / s[2]);
            compose_part(*net, m);
        }
        if (bits & MASK_BIT_MODEL_TRANSLATION) {
            // Taken off after the matrix, so that the linear part stays
            // and only the translation goes, whatever the rotation.
            tt_matrix *m = net_matrix(*net);
            tt_matrix back;
            make_translation_matrix(&back, -m->elements[12], -m->elements[13], -m->elements[14]);
            const tt_matrix before = *m;
            compose_matrix_records(&back, m, &before);
        }
    }
    if (!(bits & (MASK_BIT_CAMERA_SCALE | MASK_BIT_CAMERA_ROTATION | MASK_BIT_CAMERA_TRANSLATION |
                  MASK_BIT_CAMERA_PERSPECTIVE)) ||
        !camera)
        return;
    // The camera parts need a record to be composed into, so an absent net starts as the identity.
    // On the return above it can stay null.
    if (!*net) {
        tt_matrix identity{};
        identity.reference_count = 1;
        identity_matrix_record(&identity);
        *net = new_modelling_matrix_record(&identity);
    }
    // Only ever set to true, so the caller must initialise it. The scaling itself is left to
    // finish_mask_transform, since it depends on where the finished matrix puts the origin.
    if ((bits & MASK_BIT_CAMERA_PERSPECTIVE) && camera->projection == PROJECTION_PERSPECTIVE)
        *perspective = true;
    // Each part is put in front of what is already there, so the code runs in reverse of the order
    // a point meets: scale, rotation, translation, then the net. With a field of 4, the point (1,
    // 0, 0) becomes (2, 0, 0), then twice the right vector, then the target plus that. Reordering
    // these blocks changes the result.
    if (bits & MASK_BIT_CAMERA_TRANSLATION) {
        tt_matrix m;
        make_translation_matrix(&m, camera->target[0], camera->target[1], camera->target[2]);
        compose_part(*net, m);
    }
    if (bits & MASK_BIT_CAMERA_ROTATION) {
        float e[16];
        identity_matrix(e);
        // The rows are the camera's axes, so x runs along right, y along up and z along the
        // viewing direction.
        for (int k = 0; k < 3; ++k) {
            e[k] = camera->right[k];
            e[4 + k] = camera->up[k];
            e[8 + k] = camera->direction[k];
        }
        compose_part(*net, affine_part(e));
    }
    if (bits & MASK_BIT_CAMERA_SCALE) {
        // Half the chosen field is the factor, so coordinates from -1 to 1 span the whole field. A
        // stretched projection takes the larger side; otherwise the aspect comparison picks width
        // or height.
        float field;
        if (camera->projection == PROJECTION_STRETCHED)
            field = camera->field_width > camera->field_height ? camera->field_width : camera->field_height;
        else
            field = aspect > camera->aspect ? camera->field_width : camera->field_height;
        uniform_scale(*net, field / 2.0);
    }
}

// Offsets perspective shrinking by scaling with the origin's depth. For a camera 5 units from its
// target, an origin at depth 5 gives factor 1 and one at depth 10 gives 2. A zero distance returns
// early, as it would be the divisor.
void finish_mask_transform(tt_object_header **net, const tt_camera *camera)
{
    if (!*net || !camera || camera->distance == 0.0f)
        return;
    const float *t = net_matrix(*net)->elements + 12;
    double depth = 0.0;
    for (int k = 0; k < 3; ++k)
        depth += (static_cast<double>(t[k]) - camera->position[k]) * camera->direction[k];
    double const s = depth / camera->distance;
    // An origin behind the camera or nearer than the limit gets no scaling. The negated test also
    // sends a NaN limit to the floor.
    float limit = camera_near_limit(camera);
    if (!(limit > 0.0f))
        limit = perspective_scale_floor;
    if (s > limit)
        uniform_scale(*net, s);
}

/* ---- entry points ---- */

TC_API void TC_Set_Modelling_Matrix(const float *elements)
{
    enter_routine("Set_Modelling_Matrix");
    tt_matrix made;
    // A refused matrix ends the call silently, with nothing stored and no segment opened.
    if (!make_modelling_matrix(&made, elements))
        return;
    store_matrix(TYPE_MODELLING_MATRIX, build_modelling_matrix_attribute, made);
}

TC_API void TC_Append_Modelling_Matrix(const float *elements)
{
    enter_routine("Append_Modelling_Matrix");
    tt_matrix made;
    if (!make_modelling_matrix(&made, elements))
        return;
    // The new matrix acts after the existing one, and becomes the whole matrix when there is none.
    store_matrix(TYPE_MODELLING_MATRIX, compose_modelling_matrix, made);
}

TC_API void TC_Translate_Object(double x, double y, double z)
{
    enter_routine("Translate_Object");
    tt_matrix made;
    make_translation_matrix(&made, x, y, z);
    // Acts after what is already there: following a scale by 2, a translation by (1, 0, 0) takes
    // the point (1, 0, 0) to (3, 0, 0).
    store_matrix(TYPE_MODELLING_MATRIX, compose_modelling_matrix, made);
}

TC_API void TC_Scale_Object(double x, double y, double z)
{
    enter_routine("Scale_Object");
    tt_matrix made;
    make_scale_matrix(&made, x, y, z);
    // Scales about the origin, so an earlier translation is scaled as well.
    store_matrix(TYPE_MODELLING_MATRIX, compose_modelling_matrix, made);
}

TC_API void TC_Rotate_Object(double x, double y, double z)
{
    enter_routine("Rotate_Object");
    tt_matrix made;
    make_rotation_matrix(&made, x, y, z);
    store_matrix(TYPE_MODELLING_MATRIX, compose_modelling_matrix, made);
}

TC_API void TC_Show_Modelling_Matrix(float *out)
{
    enter_routine("Show_Modelling_Matrix ");
    tt_object_header *record = find_local_attribute(TYPE_MODELLING_MATRIX, nullptr);
    show_modelling(record, out);
    // Released only after the elements are copied out, since the matrix lives inside the record.
    release_reference(record);
}

TC_API void TC_QShow_Modelling_Matrix(const char *pathname, float *out)
{
    enter_routine("QShow_Modelling_Matrix ");
    // The lookup takes a null path to mean the open item, as TC_Show_Modelling_Matrix uses it, so
    // a null path is turned away here.
    if (!pathname)
        return;
    tt_object_header *record = find_local_attribute(TYPE_MODELLING_MATRIX, pathname);
    show_modelling(record, out);
    release_reference(record);
}

TC_API void TC_Show_Net_Modelling_Matrix(float *out)
{
    enter_routine("Show_Net_Modelling_Matrix ");
    // The net value is the product that merge_modelling_matrix builds over the levels, not just
    // the local matrix.
    tt_object_header *record = find_net_attribute(nullptr, TYPE_MODELLING_MATRIX, nullptr);
    show_modelling(record, out);
    release_reference(record);
}

TC_API void TC_PShow_Net_Modelling_Matrix(int32_t count, const TC_Key *keys, float *out)
{
    enter_routine("PShow_Net_Modelling_Matrix ");
    tt_object_header *record = find_net_attribute_by_path(count, keys, TYPE_MODELLING_MATRIX);
    show_modelling(record, out);
    release_reference(record);
}

TC_API void TC_Set_Texture_Matrix(const float *elements)
{
    enter_routine("Set_Texture_Matrix");
    tt_matrix made;
    if (!make_texture_matrix(elements, &made))
        return;
    store_matrix(TYPE_TEXTURE_MATRIX, build_texture_matrix_attribute, made);
}

TC_API void TC_Show_Texture_Matrix(float *out)
{
    enter_routine("Show_Texture_Matrix");
    tt_object_header *record = find_local_attribute(TYPE_TEXTURE_MATRIX, nullptr);
    // Copied as stored, without forcing the perspective column as show_modelling does. With no
    // matrix set, the output stays untouched.
    if (const tt_matrix *m = attribute_matrix(record); m && out)
        std::memcpy(out, m->elements, 16 * sizeof(float));
    release_reference(record);
}

TC_API void TC_Translate_Texture(double x, double y, double z)
{
    enter_routine("Translate_Texture");
    tt_matrix made;
    make_translation_matrix(&made, x, y, z);
    // Goes through the composing texture builder, so the inverse is brought up to date along with
    // the product.
    store_matrix(TYPE_TEXTURE_MATRIX, compose_texture_matrix, made);
}

TC_API void TC_Scale_Texture(double x, double y, double z)
{
    enter_routine("Scale_Texture");
    tt_matrix made;
    make_scale_matrix(&made, x, y, z);
    store_matrix(TYPE_TEXTURE_MATRIX, compose_texture_matrix, made);
}

TC_API void TC_Rotate_Texture(double x, double y, double z)
{
    enter_routine("Rotate_Texture");
    tt_matrix made;
    make_rotation_matrix(&made, x, y, z);
    store_matrix(TYPE_TEXTURE_MATRIX, compose_texture_matrix, made);
}
