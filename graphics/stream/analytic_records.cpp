/*
 * analytic_records.cpp - circle, ellipse, sphere, cylinder, polycylinder
 * and grid records.
 *
 * One field per stage; a field that does not fit leaves the stage where
 * it is, so the next call resumes there. The polycylinder's points and
 * radii are read in pieces as their bytes arrive, so a count far above
 * the data present costs no memory.
 */
#include "graphics/stream/analytic_records.h"

#include <cstring>
#include <new>

#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// Circles carry their option byte (and the centre) from this version.
constexpr int kCircleOptionsVersion = 1215;
// Spheres exist from this target version, cylinders from the next one.
constexpr int kSphereVersion = 1155;
constexpr int kCylinderVersion = 650;
// Polycylinders exist above the first version; from the second one their
// option byte is whole and end normals and attributes follow it.
constexpr int kPolyCylinderVersion = 705;
constexpr int kPolyCylinderOptionsVersion = 805;

// Copies exactly three floats. Neither pointer may be null and the two ranges must not overlap, so
// callers that accept a null argument test it first.
void copy3(float *out, float const *p)
{
    std::memcpy(out, p, 3 * sizeof(float));
}

} // namespace

// One resumable stage: a status other than TK_Normal returns with m_stage still n, so the next
// call evaluates the same expression again. On success the stage becomes n + 1 and control falls
// into the next label, so one call runs as many stages as it can. The enclosing function must
// declare `status`, and a case or default label must follow directly.
#define TK_STEP(n, expr)                                                                    \
    case n:                                                                                 \
        if ((status = (expr)) != TK_Normal)                                                 \
            return status;                                                                  \
        m_stage = (n) + 1;                                                                  \
        [[fallthrough]]
// As TK_STEP, but a false condition skips the field and still advances the stage. The condition is
// evaluated again on each resume, so what it depends on must not change while a record is half
// done, or the fields would no longer match the option byte already handled.
#define TK_STEP_IF(n, cond, expr)                                                           \
    case n:                                                                                 \
        if ((cond) && (status = (expr)) != TK_Normal)                                       \
            return status;                                                                  \
        m_stage = (n) + 1;                                                                  \
        [[fallthrough]]

/* ---- circle ---------------------------------------------------------------------- */

TK_Circle::TK_Circle(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

void TK_Circle::Reset()
{
    // Without this, a centre flag from the previous record would survive into the next one. The
    // coordinates themselves are left alone, as the flag decides whether the centre counts.
    m_options = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Circle::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The opcode is passed on because the constructor takes it as an argument; a copy made without
    // it could not stand for the same record.
    return clone_as<TK_Circle>(tk, handler, "TK_Circle", m_opcode);
}

// m_points holds the three circle points in floats 0 to 8 and the centre in floats 9 to 11. A null
// argument withdraws the centre by clearing its flag; the old coordinates stay in place but are no
// longer written.
void TK_Circle::SetCenter(float const *p)
{
    if (p != nullptr) {
        copy3(m_points + 9, p);
        m_options |= Option_Center;
    } else {
        m_options &= static_cast<unsigned char>(~Option_Center);
    }
}

TK_Status TK_Circle::Write(BStreamFileToolkit &tk)
{
    // The target version decides the layout: for 1214 the record ends after the nine point floats
    // and a centre that was set is dropped, for 1215 the option byte follows and then the centre
    // if flagged.
    bool const late = tk.GetTargetVersion() >= kCircleOptionsVersion;
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, PutOpcode(tk, 1));
        TK_STEP(1, PutData(tk, m_points, 9));
        TK_STEP_IF(2, late, PutData(tk, m_options));
        TK_STEP_IF(3, late && (m_options & Option_Center), PutData(tk, m_points + 9, 3));
        TK_TAG_STAGE(4);
    default:
        return tk.Error();
    }
}

// Takes the fields in the order Write puts them, but without an opcode stage, so each stage number
// is one lower than in Write. The layout follows the version of the stream being read, not the
// target version.
TK_Status TK_Circle::Read(BStreamFileToolkit &tk)
{
    bool const late = tk.GetVersion() >= kCircleOptionsVersion;
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, GetData(tk, m_points, 9));
    case 1:
        // Older streams have no option byte, so the options are cleared here; otherwise a flag set
        // earlier on this object would claim a centre that the record never held.
        if (!late)
            m_options = 0;
        else if ((status = GetData(tk, m_options)) != TK_Normal)
            return status;
        m_stage = 2;
        [[fallthrough]];
    case 2:
        if (late && (m_options & Option_Center) &&
            (status = GetData(tk, m_points + 9, 3)) != TK_Normal)
            return status;
        // -1 matches no case label, so calling Read again without resetting the stage ends in the
        // default branch and reports an error instead of reading the next record's bytes.
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- ellipse --------------------------------------------------------------------- */

TK_Ellipse::TK_Ellipse(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

TK_Status TK_Ellipse::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Ellipse>(tk, handler, "TK_Ellipse", m_opcode);
}

// Stores the three vectors back to back, centre at 0, major at 3 and minor at 6, which is the
// order the nine floats have in the stream. None of the arguments may be null.
void TK_Ellipse::SetPoints(float const *centre, float const *major, float const *minor)
{
    copy3(m_points, centre);
    copy3(m_points + 3, major);
    copy3(m_points + 6, minor);
}

TK_Status TK_Ellipse::Write(BStreamFileToolkit &tk)
{
    // Only opcode 'e' carries the two limits. Read makes the same test, so both sides must keep
    // agreeing on it or the reader loses its place in the stream.
    bool const arc = m_opcode == 'e';
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, PutOpcode(tk, 1));
        TK_STEP(1, PutData(tk, m_points, 9));
        TK_STEP_IF(2, arc, PutData(tk, m_limits, 2));
        TK_TAG_STAGE(3);
    default:
        return tk.Error();
    }
}

TK_Status TK_Ellipse::Read(BStreamFileToolkit &tk)
{
    bool const arc = m_opcode == 'e';
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, GetData(tk, m_points, 9));
    case 1:
        if (arc && (status = GetData(tk, m_limits, 2)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- sphere ---------------------------------------------------------------------- */

TK_Sphere::TK_Sphere() : BBaseOpcodeHandler(0x1A)
{
    Reset();
}

// The constructor relies on this for its initial values, and Read relies on it between records: a
// sphere with the default orientation brings no axis or ortho, so those of an earlier sphere would
// otherwise remain. The defaults are perpendicular unit vectors, y for the axis and x for the
// ortho.
void TK_Sphere::Reset()
{
    m_options = Option_Default_Orientation;
    m_radius = -1.0f;
    m_axis[0] = 0.0f;
    m_axis[1] = 1.0f;
    m_axis[2] = 0.0f;
    m_ortho[0] = 1.0f;
    m_ortho[1] = 0.0f;
    m_ortho[2] = 0.0f;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Sphere::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Sphere>(tk, handler, "TK_Sphere");
}

void TK_Sphere::SetCenter(float const *p)
{
    copy3(m_center, p);
}
// Stores the vector only. Write emits axis and ortho just when Option_Default_Orientation is
// clear, and this call leaves that bit as it is.
void TK_Sphere::SetAxis(float const *v)
{
    copy3(m_axis, v);
}
void TK_Sphere::SetOrtho(float const *v)
{
    copy3(m_ortho, v);
}

TK_Status TK_Sphere::Write(BStreamFileToolkit &tk)
{
    // A target too old for spheres gets no bytes at all, not even the opcode, and the caller sees
    // success. The test stands before the switch, so m_stage is not touched either.
    if (tk.GetTargetVersion() < kSphereVersion)
        return TK_Normal;
    bool const oriented = (m_options & Option_Default_Orientation) == 0;
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, PutOpcode(tk, 1));
        TK_STEP(1, PutData(tk, m_options));
        TK_STEP(2, PutData(tk, m_center, 3));
        TK_STEP(3, PutData(tk, m_radius));
        TK_STEP_IF(4, oriented, PutData(tk, m_axis, 3));
        TK_STEP_IF(5, oriented, PutData(tk, m_ortho, 3));
        TK_TAG_STAGE(6);
    default:
        return tk.Error(tk_msg::kSphereWrite);
    }
}

TK_Status TK_Sphere::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, GetData(tk, m_options));
        TK_STEP(1, GetData(tk, m_center, 3));
        TK_STEP(2, GetData(tk, m_radius));
        // With the default orientation, axis and ortho keep their defaults.
        TK_STEP_IF(3, !(m_options & Option_Default_Orientation), GetData(tk, m_axis, 3));
    case 4:
        if (!(m_options & Option_Default_Orientation) &&
            (status = GetData(tk, m_ortho, 3)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kSphereRead);
    }
}

/* ---- cylinder -------------------------------------------------------------------- */

TK_Cylinder::TK_Cylinder() : BBaseOpcodeHandler('Y') {}

TK_Status TK_Cylinder::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Cylinder>(tk, handler, "TK_Cylinder");
}

// Takes six consecutive floats, two triples, where the other setters here take three per pointer.
void TK_Cylinder::SetAxis(float const *axis)
{
    std::memcpy(m_axis, axis, 6 * sizeof(float));
}

TK_Status TK_Cylinder::Write(BStreamFileToolkit &tk)
{
    if (tk.GetTargetVersion() < kCylinderVersion)
        return TK_Normal;
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, PutOpcode(tk, 1));
        TK_STEP(1, PutData(tk, m_axis, 6));
        TK_STEP(2, PutData(tk, m_radius));
        TK_STEP(3, PutData(tk, m_caps));
        TK_TAG_STAGE(4);
    default:
        return tk.Error();
    }
}

TK_Status TK_Cylinder::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, GetData(tk, m_axis, 6));
        TK_STEP(1, GetData(tk, m_radius));
    case 2:
        if ((status = GetData(tk, m_caps)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- polycylinder ---------------------------------------------------------------- */

TK_PolyCylinder::TK_PolyCylinder() : TK_Polyhedron('Q') {}

TK_PolyCylinder::~TK_PolyCylinder()
{
    delete[] m_radii;
}

void TK_PolyCylinder::Reset()
{
    // The pointer is nulled after the delete because the destructor and the next SetRadii or Read
    // delete it again.
    delete[] m_radii;
    m_radii = nullptr;
    m_radius_count = 0;
    m_radius_capacity = 0;
    m_point_capacity = 0;
    m_cylinder_options = 0;
    TK_Polyhedron::Reset();
}

TK_Status TK_PolyCylinder::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_PolyCylinder>(tk, handler, "TK_PolyCylinder");
}

int TK_PolyCylinder::SetPoints(int count, float const *points)
{
    if (count < 0 || count > Max_Count || set_points(count))
        return 1;
    // The capacity counts floats, not points: 4 points give 12. Read hands the same field to
    // read_growing_floats, which works in floats.
    m_point_capacity = 3 * count;
    if (points != nullptr && count > 0)
        std::memcpy(m_points, points, sizeof(float) * 3 * static_cast<size_t>(count));
    return 0;
}

// Returns 0 on success and 1 on a bad count or failed allocation. A bad count leaves the old radii
// untouched. With null radii the array is allocated but its values are indeterminate until filled
// in.
int TK_PolyCylinder::SetRadii(int count, float const *radii)
{
    if (count < 0 || count > Max_Count)
        return 1;
    // The old array goes before the new one is requested, so `radii` must not point into it. If
    // the allocation then fails, pointer and counts are all empty together.
    delete[] m_radii;
    m_radii = new (std::nothrow) float[static_cast<size_t>(count > 0 ? count : 1)];
    if (m_radii == nullptr) {
        m_radius_count = m_radius_capacity = 0;
        return 1;
    }
    m_radius_count = m_radius_capacity = count;
    if (radii != nullptr && count > 0)
        std::memcpy(m_radii, radii, sizeof(float) * static_cast<size_t>(count));
    return 0;
}

// End 0 is the first end; any other value selects the second, stored three floats further on. Null
// clears the flag and keeps the stored vector.
void TK_PolyCylinder::SetEndNormal(int end, float const *normal)
{
    unsigned char const bit = end == 0 ? First_Normal_Set : Second_Normal_Set;
    if (normal != nullptr) {
        copy3(m_end_normals + 3 * (end != 0), normal);
        m_cylinder_options |= bit;
    } else {
        m_cylinder_options &= static_cast<unsigned char>(~bit);
    }
}

TK_Status TK_PolyCylinder::Write(BStreamFileToolkit &tk)
{
    int const version = tk.GetTargetVersion();
    if (version < kPolyCylinderVersion)
        return TK_Normal;
    bool const whole = version >= kPolyCylinderOptionsVersion;
    // Stages 5 to 8 all use this masked copy, not the member. Read has no version test and trusts
    // the option byte alone, so a bit left in for an older target would announce data that is not
    // there. A target of 750 gets the caps only, 805 the full byte.
    unsigned char const options =
        whole ? m_cylinder_options
              : static_cast<unsigned char>(m_cylinder_options & (Cap_First | Cap_Second));
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, PutOpcode(tk, 1));
        TK_STEP(1, PutData(tk, m_pointcount));
        TK_STEP(2, PutData(tk, m_points, 3 * m_pointcount));
        TK_STEP(3, PutData(tk, m_radius_count));
        TK_STEP(4, PutData(tk, m_radii, m_radius_count));
        TK_STEP(5, PutData(tk, options));
        TK_STEP_IF(6, options & First_Normal, PutData(tk, m_end_normals, 3));
        TK_STEP_IF(7, options & Second_Normal, PutData(tk, m_end_normals + 3, 3));
        // While the base class has not finished, the stage stays at 8 and the next call enters the
        // base again.
        TK_STEP_IF(8, options & Cylinder_Attributes, TK_Polyhedron::Write(tk));
        TK_TAG_STAGE(9);
    default:
        return tk.Error();
    }
}

TK_Status TK_PolyCylinder::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        // A local takes the count so that members change only after it has been read completely
        // and found within Max_Count.
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        if (!validate_count(count, Max_Count))
            return tk.Error(tk_msg::kPolyCylinderCount);
        // The points arrive in pieces; the count holds once they are in.
        delete[] m_points;
        m_points = nullptr;
        m_point_capacity = 0;
        m_pointcount = 0;
        // A record of 4 points sets this to 4, stage 1 then reads 12 floats, and only after that
        // does m_pointcount become 4 and this field 0. Until then m_pointcount stays 0, so a
        // half-read record does not claim points it lacks. A local would not survive the return
        // between calls.
        m_radius_count = count; // held here until the points are read
        m_progress = 0;
        m_stage = 1;
    }
        [[fallthrough]];
    case 1:
        if ((status = read_growing_floats(tk, m_points, m_point_capacity, 3 * m_radius_count)) !=
            TK_Normal)
            return status;
        m_pointcount = m_radius_count;
        m_radius_count = 0;
        m_stage = 2;
        [[fallthrough]];
    case 2: {
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        if (!validate_count(count, Max_Count))
            return tk.Error(tk_msg::kPolyCylinderRadiusCount);
        delete[] m_radii;
        m_radii = nullptr;
        m_radius_capacity = 0;
        m_radius_count = count;
        // The progress counter served the points before; it has to start from 0 again for the
        // radii.
        m_progress = 0;
        m_stage = 3;
    }
        [[fallthrough]];
        TK_STEP(3, read_growing_floats(tk, m_radii, m_radius_capacity, m_radius_count));
        TK_STEP(4, GetData(tk, m_cylinder_options));
        TK_STEP_IF(5, m_cylinder_options & First_Normal, GetData(tk, m_end_normals, 3));
        TK_STEP_IF(6, m_cylinder_options & Second_Normal, GetData(tk, m_end_normals + 3, 3));
    case 7:
        if ((m_cylinder_options & Cylinder_Attributes) &&
            (status = TK_Polyhedron::Read(tk)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- grid ------------------------------------------------------------------------ */

TK_Grid::TK_Grid() : BBaseOpcodeHandler('g') {}

TK_Status TK_Grid::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Grid>(tk, handler, "TK_Grid");
}

void TK_Grid::SetPoints(float const *origin, float const *first, float const *second)
{
    copy3(m_points, origin);
    copy3(m_points + 3, first);
    copy3(m_points + 6, second);
}

// Grids have no version test and no optional fields: type, nine floats, then both counts, for each
// target.
TK_Status TK_Grid::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, PutOpcode(tk, 1));
        TK_STEP(1, PutData(tk, m_type));
        TK_STEP(2, PutData(tk, m_points, 9));
        TK_STEP(3, PutData(tk, m_counts, 2));
        TK_TAG_STAGE(4);
    default:
        return tk.Error();
    }
}

TK_Status TK_Grid::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STEP(0, GetData(tk, m_type));
        TK_STEP(1, GetData(tk, m_points, 9));
    case 2:
        if ((status = GetData(tk, m_counts, 2)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

#undef TK_STEP
#undef TK_STEP_IF
