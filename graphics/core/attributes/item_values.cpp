/*
 * item_values.cpp - explicit normals of vertices, faces and regions (and
 * of the end caps of polycylinders, which turn the end's cross-section
 * frame), texture parameters of vertices and region numbers of faces, with
 * their queries.
 *
 * Relies on the open stack (the open vertex, face or region and its shell
 * or mesh), the shell attribute arrays and their prepare routines, the
 * geometry code's normal computations (through the hook table) for the net
 * normals, and the change marks. Every entry that changes a shell's arrays holds the exclusive
 * side of the database lock in the frame of the attribute setters (the
 * continuous update runs after the lock is left); the queries hold the
 * shared side, or the exclusive side when they must compute the shell's
 * normals first.
 */
#include "attributes/item_values.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "attributes/attributes.h"
#include "attributes/shell_element_attributes.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "database/geometry_words.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* A newly flagged item: the shell's record changed in place. */
constexpr uint32_t MARK_ITEM_FLAGGED = CHANGED_EDITED_RECORD;
/* New values on the items: they draw again, lit anew. */
constexpr uint32_t MARK_VALUES_CHANGED = MARK_ITEMS_REDRAW | CHANGED_LIGHTING;
/* New normals: the same with the rendition rebuilt. */
constexpr uint32_t MARK_NORMALS_CHANGED = MARK_VALUES_CHANGED | CHANGED_RENDITION;

/* A polycylinder end whose cross-section frame was turned to a new cap
 * normal: it is built again and redrawn where it moved. */
constexpr uint32_t MARK_CAP_TURNED = 0x84939B;

/* Face flag bits that are face attributes (the colour-kind tag 0x10 is
 * derived, not set). */
constexpr uint16_t FACE_ATTRIBUTE_BITS = 0xFF & ~FACE_TAG_VALUE;

void mark_once(tt_shell *shell, uint32_t bits)
{
    if ((shell->geometry.header.change_flags & bits) != bits)
        mark_changed_and_update(&shell->geometry.header, bits);
}

bool shell_or_mesh(const tt_object_header *item)
{
    return item && (item->type == TYPE_SHELL || item->type == TYPE_MESH) && live(item);
}

/* The shell or mesh of the calling thread's top open entry when that
 * entry is of `kind`, with its index. */
tt_shell *open_item(uint32_t kind, int32_t *index)
{
    tt_thread_context *context = current_context();
    if (!context)
        return nullptr;
    const auto *top = reinterpret_cast<const tt_open_list *>(context->open_top);
    if (top->header.open_kind != kind || !shell_or_mesh(top->header.opened))
        return nullptr;
    *index = top->index;
    return reinterpret_cast<tt_shell *>(top->header.opened);
}

/* The shell or mesh a key names, or null. */
tt_shell *keyed_shell(TC_Key key)
{
    tt_object_header *item = find_object_by_key(nullptr, key);
    return shell_or_mesh(item) ? reinterpret_cast<tt_shell *>(item) : nullptr;
}

int32_t vertex_count(const tt_shell *shell) { return shell->point_count + shell->split_vertex_count; }

bool vertex_in_range(const tt_shell *shell, int32_t v) { return v >= 0 && v < vertex_count(shell); }

bool face_in_range(const tt_shell *shell, int32_t f) { return f >= 0 && f < shell->face_count; }

/* The face's region number (0 without numbers). */
int32_t region_of(const tt_shell *shell, int32_t face) { return shell->face.regions ? shell->face.regions[face] : 0; }

void ensure_face_normals(tt_shell *shell)
{
    if (!shell->face.normals)
        prepare_shell_face_arrays(shell, FACE_NORMAL);
    else if (!shell->face.flags)
        prepare_shell_face_arrays(shell, 0);
}

/* Stores an explicit normal on one face: answers whether the stored
 * normal changed. */
bool set_face_normal(tt_shell *shell, int32_t face, const float *n)
{
    uint16_t &flags = shell->face.flags[face];
    if (!(flags & FACE_NORMAL)) {
        flags |= FACE_NORMAL;
        ++shell->face.normal_count;
        mark_once(shell, MARK_ITEM_FLAGGED);
    }
    float *stored = shell->face.normals + 4 * static_cast<size_t>(face);
    if (stored[0] == n[0] && stored[1] == n[1] && stored[2] == n[2])
        return false;
    std::memcpy(stored, n, 3 * sizeof(float));
    return true;
}

/* What follows a changed face normal: the planes are no longer all
 * computed, and computed vertex normals that did not all come from the
 * user are dropped. */
void face_normals_changed(tt_shell *shell)
{
    shell->shell_flags &= ~SHELL_FACE_PLANES_ALL;
    const bool every_vertex_explicit = shell->vertex.normal_count >= vertex_count(shell);
    if (!(shell->shell_flags & SHELL_FACE_PLANES)) {
        if (!(shell->shell_flags & SHELL_NORMALS_DONE))
            return;
        if (!every_vertex_explicit)
            shell->shell_flags &= ~SHELL_NORMALS_DONE;
    } else if (!every_vertex_explicit) {
        shell->shell_flags &= ~SHELL_NORMALS_DONE;
    }
    mark_once(shell, MARK_NORMALS_CHANGED);
}

void set_vertex_normal(tt_shell *shell, int32_t vertex, const float *n)
{
    if (!shell->vertex.normals)
        shell_vertex_attributes_prepare(shell, VERTEX_NORMAL, 0);
    else if (!shell->vertex.flags)
        shell_vertex_attributes_prepare(shell, 0, 0);
    if (!shell->vertex.normals || !shell->vertex.flags)
        return;
    int32_t &flags = shell->vertex.flags[vertex];
    if (!(flags & VERTEX_NORMAL)) {
        flags |= VERTEX_NORMAL;
        ++shell->vertex.normal_count;
        mark_once(shell, MARK_ITEM_FLAGGED);
    }
    float *stored = shell->vertex.normals + 3 * static_cast<size_t>(vertex);
    if (stored[0] == n[0] && stored[1] == n[1] && stored[2] == n[2])
        return;
    std::memcpy(stored, n, 3 * sizeof(float));
    if (shell->shell_flags & SHELL_NORMALS_DONE)
        mark_once(shell, MARK_NORMALS_CHANGED);
}

/* Sets the regroup request when a face that carries face attributes got
 * a new region number on a shell drawn through triangle strips. */
void note_region_change(tt_shell *shell, int32_t face)
{
    if (shell->geometry.header.type != TYPE_SHELL || !shell->strip_chain)
        return;
    if (shell->face.flags && (shell->face.flags[face] & FACE_ATTRIBUTE_BITS))
        shell->shell_flags |= SHELL_FACES_REGROUP;
}

void allocate_regions(tt_shell *shell)
{
    shell->face.regions =
        static_cast<int32_t *>(pool_alloc_array(static_cast<size_t>(shell->face_count), sizeof(int32_t)));
}

/* The polycylinder whose end cap (face 0 the start, any other the end)
 * is the calling thread's top open entry, with the cap's face index. */
tt_polycylinder *open_polycylinder_cap(int32_t *index)
{
    tt_thread_context *context = current_context();
    if (!context)
        return nullptr;
    const auto *top = reinterpret_cast<const tt_open_list *>(context->open_top);
    const tt_object_header *item = top->header.opened;
    if (top->header.open_kind != OPEN_FACE || !item || item->type != TYPE_POLYCYLINDER || !live(item))
        return nullptr;
    *index = top->index;
    return reinterpret_cast<tt_polycylinder *>(top->header.opened);
}

/* The cap's outward axis: for the start from the second distinct point to
 * the first point, for the end from the last distinct predecessor to the
 * last point (both kept, normalised, by the polycylinder). */
const float *cap_axis(const tt_polycylinder *p, bool start) { return start ? p->start_direction : p->end_direction; }

double dot3(const float *a, const float *b)
{
    return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}

bool same_vector(const float *a, const float *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

/* Turns a cross-section frame (two vectors) by the rotation that takes
 * direction `from` to direction `to` (both unit, at most 90 degrees
 * apart): about from x to, by the angle whose sine is its length. */
void turn_frame(float *frame, const float *from, const float *to)
{
    float axis[3];
    vector_cross_product(from, to, axis);
    const double sine = std::sqrt(dot3(axis, axis));
    if (sine == 0.0)
        return;
    const double angle = std::asin(sine > 1.0 ? 1.0 : sine) * 57.29578;
    float matrix[16];
    tt_thread_context *context = current_context();
    push_routine_name(context);
    TC_Compute_Offaxis_Rotation(axis[0], axis[1], axis[2], angle, matrix);
    pop_routine_name(context);
    push_routine_name(context);
    TC_Compute_Transformed_Points(2, frame, matrix, frame);
    pop_routine_name(context);
}

/* An explicit normal on an end cap of a polycylinder: pointed outwards,
 * the end point's cross-section frame turned from the cap's previous
 * normal (or its axis) to the new one, so that the tube's end follows. */
void set_cap_normal(tt_polycylinder *p, int32_t face, const float *given)
{
    if (p->point_count < 2 || !p->frames)
        return;
    const bool start = face == 0;
    const float *axis = cap_axis(p, start);
    float n[3] = {given[0], given[1], given[2]};
    if (dot3(axis, n) < 0.0)
        n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
    const int32_t bit = start ? CAP_NORMAL_START : CAP_NORMAL_END;
    float *stored = start ? p->start_normal : p->end_normal;
    const bool had = (p->cap_normal_flags & bit) != 0;
    p->cap_normal_flags |= bit;
    float *frame = p->frames + 6 * static_cast<size_t>(start ? 0 : p->point_count - 1);
    bool turned = false;
    // The same normal again leaves the frame where the first call put it.
    if (!(had && same_vector(stored, n))) {
        if (had && !same_vector(stored, axis)) {
            turn_frame(frame, stored, axis);
            turned = true;
        }
        if (!same_vector(n, axis)) {
            turn_frame(frame, axis, n);
            turned = true;
        }
    }
    std::memcpy(stored, n, sizeof n);
    const uint32_t mark = turned ? MARK_CAP_TURNED : MARK_ITEM_FLAGGED;
    if ((p->geometry.header.change_flags & mark) != mark)
        mark_changed_and_update(&p->geometry.header, mark);
}

} // namespace

/* ---- normals ---- */

TC_API void TC_Set_Normal(double x, double y, double z)
{
    enter_routine("Set_Normal");
    float n[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    normalize_vector(n);  // a zero vector is stored as it is
    tt_attribute_setter_section frame;
    int32_t index = 0;
    if (tt_polycylinder *p = open_polycylinder_cap(&index)) {
        set_cap_normal(p, index, n);
        return;
    }
    if (tt_shell *shell = open_item(OPEN_VERTEX, &index)) {
        if (vertex_in_range(shell, index))
            set_vertex_normal(shell, index, n);
        return;
    }
    if (tt_shell *shell = open_item(OPEN_FACE, &index)) {
        if (!face_in_range(shell, index))
            return;
        ensure_face_normals(shell);
        if (shell->face.normals && shell->face.flags && set_face_normal(shell, index, n))
            face_normals_changed(shell);
        return;
    }
    if (tt_shell *shell = open_item(OPEN_REGION, &index)) {
        if (shell->face_count <= 0 || (!shell->face.regions && index != 0))
            return;
        ensure_face_normals(shell);
        if (!shell->face.normals || !shell->face.flags)
            return;
        bool changed = false;
        for (int32_t f = 0; f < shell->face_count; ++f)
            if (region_of(shell, f) == index && set_face_normal(shell, f, n))
                changed = true;
        if (changed)
            face_normals_changed(shell);
    }
}

TC_API void TC_Show_Normal(float *x, float *y, float *z)
{
    enter_routine("Show_Normal");
    tt_shared_database_section lock;
    int32_t index = 0;
    const float *n = nullptr;
    if (const tt_polycylinder *p = open_polycylinder_cap(&index)) {
        const int32_t bit = index == 0 ? CAP_NORMAL_START : CAP_NORMAL_END;
        if (p->cap_normal_flags & bit)
            n = index == 0 ? p->start_normal : p->end_normal;
    } else if (tt_shell *shell = open_item(OPEN_VERTEX, &index)) {
        if (vertex_in_range(shell, index) && shell->vertex.flags && shell->vertex.normals &&
            (shell->vertex.flags[index] & VERTEX_NORMAL))
            n = shell->vertex.normals + 3 * static_cast<size_t>(index);
    } else if (tt_shell *face_shell = open_item(OPEN_FACE, &index)) {
        if (face_in_range(face_shell, index) && face_shell->face.flags && face_shell->face.normals &&
            (face_shell->face.flags[index] & FACE_NORMAL))
            n = face_shell->face.normals + 4 * static_cast<size_t>(index);
    }
    if (!n)
        return;
    if (x)
        *x = n[0];
    if (y)
        *y = n[1];
    if (z)
        *z = n[2];
}

namespace {

/* Whether the open vertex or face needs the shell's normals computed
 * before its net normal can be read. */
bool net_normal_needs_compute()
{
    int32_t index = 0;
    if (tt_shell *shell = open_item(OPEN_VERTEX, &index))
        return vertex_in_range(shell, index) &&
               !(shell->vertex.flags && shell->vertex.normals && (shell->vertex.flags[index] & VERTEX_NORMAL)) &&
               !(shell->shell_flags & SHELL_NORMALS_DONE);
    if (tt_shell *shell = open_item(OPEN_FACE, &index))
        return face_in_range(shell, index) && !(shell->shell_flags & SHELL_FACE_PLANES);
    return false;
}

} // namespace

TC_API void TC_Show_Net_Normal(float *x, float *y, float *z)
{
    enter_routine("Show_Net_Normal");
    bool compute;
    {
        tt_shared_database_section lock;
        compute = net_normal_needs_compute();
    }
    std::optional<tt_exclusive_database_section> writer;
    std::optional<tt_shared_database_section> reader;
    if (compute)
        writer.emplace();
    else
        reader.emplace();
    int32_t index = 0;
    const float *n = nullptr;
    if (const tt_polycylinder *p = open_polycylinder_cap(&index)) {
        // The stored cap normal, else the cap's own outward axis.
        const bool start = index == 0;
        n = (p->cap_normal_flags & (start ? CAP_NORMAL_START : CAP_NORMAL_END))
                ? (start ? p->start_normal : p->end_normal)
                : cap_axis(p, start);
    } else if (tt_shell *shell = open_item(OPEN_VERTEX, &index)) {
        if (!vertex_in_range(shell, index))
            return;
        const bool explicit_normal =
            shell->vertex.flags && shell->vertex.normals && (shell->vertex.flags[index] & VERTEX_NORMAL);
        if (!explicit_normal && !(shell->shell_flags & SHELL_NORMALS_DONE) && core_hooks.shell_geometry.vertex_normals)
            core_hooks.shell_geometry.vertex_normals(shell);
        if (shell->vertex.normals)
            n = shell->vertex.normals + 3 * static_cast<size_t>(index);
    } else if (tt_shell *face_shell = open_item(OPEN_FACE, &index)) {
        if (!face_in_range(face_shell, index))
            return;
        if (!(face_shell->shell_flags & SHELL_FACE_PLANES) && core_hooks.shell_geometry.face_planes)
            core_hooks.shell_geometry.face_planes(face_shell);
        if (face_shell->face.normals)
            n = face_shell->face.normals + 4 * static_cast<size_t>(index);
    }
    if (!n)
        return;
    if (x)
        *x = n[0];
    if (y)
        *y = n[1];
    if (z)
        *z = n[2];
}

/* ---- parameters ---- */

TC_API void TC_Set_Parameter(int32_t count, const float *parameters)
{
    enter_routine("Set_Parameter");
    if (count <= 0 || count > PARAMETER_WIDTH_LIMIT || !parameters)
        return;
    tt_attribute_setter_section frame;
    int32_t index = 0;
    tt_shell *shell = open_item(OPEN_VERTEX, &index);
    if (!shell || !vertex_in_range(shell, index))
        return;
    shell_vertex_attributes_prepare(shell, VERTEX_PARAMETERS, count);
    tt_vertex_attributes &v = shell->vertex;
    if (!v.parameters || !v.flags || v.parameter_width < count)
        return;
    std::memcpy(v.parameters + static_cast<size_t>(index) * static_cast<size_t>(v.parameter_width), parameters,
                static_cast<size_t>(count) * sizeof(float));
    if (!(v.flags[index] & VERTEX_PARAMETERS)) {
        v.flags[index] |= VERTEX_PARAMETERS;
        ++v.parameter_count;
        mark_once(shell, MARK_ITEM_FLAGGED);
    }
    mark_once(shell, MARK_VALUES_CHANGED);
}

namespace {

/* The open vertex's parameter row and width, or null when it has none;
 * false when no vertex of a shell or mesh is open. */
bool open_parameters(const float **row, int32_t *width)
{
    int32_t index = 0;
    const tt_shell *shell = open_item(OPEN_VERTEX, &index);
    if (!shell)
        return false;
    *row = nullptr;
    *width = 0;
    const tt_vertex_attributes &v = shell->vertex;
    if (vertex_in_range(shell, index) && v.flags && v.parameters && (v.flags[index] & VERTEX_PARAMETERS)) {
        *width = v.parameter_width;
        *row = v.parameters + static_cast<size_t>(index) * static_cast<size_t>(v.parameter_width);
    }
    return true;
}

} // namespace

TC_API void TC_Show_Parameter_Size(int32_t *count)
{
    enter_routine("Show_Parameter_Size");
    tt_shared_database_section lock;
    const float *row = nullptr;
    int32_t width = 0;
    open_parameters(&row, &width);
    if (count)
        *count = width;
}

TC_API void TC_Show_Parameter(int32_t *count, float *parameters)
{
    enter_routine("Show_Parameter");
    tt_shared_database_section lock;
    const float *row = nullptr;
    int32_t width = 0;
    if (!open_parameters(&row, &width))
        return;
    if (count)
        *count = width;
    if (parameters && row)
        std::memcpy(parameters, row, static_cast<size_t>(width) * sizeof(float));
}

/* ---- regions ---- */

TC_API void TC_Set_Region(int32_t region)
{
    enter_routine("Set_Region");
    tt_attribute_setter_section frame;
    int32_t face = 0;
    tt_shell *shell = open_item(OPEN_FACE, &face);
    if (!shell || !face_in_range(shell, face))
        return;
    if (!shell->face.regions) {
        if (region == 0)
            return;
        allocate_regions(shell);
    }
    if (shell->face.regions[face] == region)
        return;
    shell->face.regions[face] = region;
    note_region_change(shell, face);
}

TC_API void TC_MSet_Face_Regions(TC_Key key, int32_t count, const int32_t *regions)
{
    enter_routine("MSet_Face_Regions");
    tt_attribute_setter_section frame;
    tt_shell *shell = keyed_shell(key);
    if (!shell || count < 0 || count > shell->face_count || (count > 0 && !regions))
        return;
    if (!shell->face.regions) {
        bool all_zero = true;
        for (int32_t f = 0; f < count; ++f)
            if (regions[f] != 0)
                all_zero = false;
        if (all_zero)
            return;
        allocate_regions(shell);
    }
    for (int32_t f = 0; f < count; ++f) {
        if (shell->face.regions[f] == regions[f])
            continue;
        shell->face.regions[f] = regions[f];
        note_region_change(shell, f);
    }
}

TC_API void TC_MShow_Face_Regions(TC_Key key, int32_t *count, int32_t *regions)
{
    enter_routine("MShow_Face_Regions");
    tt_shared_database_section lock;
    const tt_shell *shell = keyed_shell(key);
    if (!shell)
        return;
    if (count)
        *count = shell->face_count;
    if (!regions)
        return;
    for (int32_t f = 0; f < shell->face_count; ++f)
        regions[f] = region_of(shell, f);
}

TC_API void TC_Show_Region_Range(TC_Key key, int32_t *lowest, int32_t *highest)
{
    enter_routine("Show_Region_Range");
    tt_shared_database_section lock;
    const tt_shell *shell = keyed_shell(key);
    if (!shell)
        return;
    int32_t low = 0, high = 0;
    if (shell->face.regions && shell->face_count > 0) {
        low = high = shell->face.regions[0];
        for (int32_t f = 1; f < shell->face_count; ++f) {
            if (shell->face.regions[f] < low)
                low = shell->face.regions[f];
            if (shell->face.regions[f] > high)
                high = shell->face.regions[f];
        }
    }
    if (lowest)
        *lowest = low;
    if (highest)
        *highest = high;
}

TC_API void TC_Show_Faces_Count(int32_t *count)
{
    enter_routine("Show_Faces_Count");
    tt_shared_database_section lock;
    int32_t region = 0;
    const tt_shell *shell = open_item(OPEN_REGION, &region);
    if (!shell || !count)
        return;
    int32_t n = 0;
    for (int32_t f = 0; f < shell->face_count; ++f)
        if (region_of(shell, f) == region)
            ++n;
    *count = n;
}
