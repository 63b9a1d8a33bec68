/*
 * analytic_records.h - the stream records of analytic geometry: circles
 * and circular arcs, chords and wedges (TK_Circle), ellipses and
 * elliptical arcs (TK_Ellipse), spheres (TK_Sphere), cylinders
 * (TK_Cylinder), tubes along a polyline (TK_PolyCylinder) and
 * construction grids (TK_Grid).
 *
 * Each record is a handful of fixed fields; writers leave out a record or
 * field the target version does not know and answer TK_Normal, readers
 * follow the version of the file being read. After the last field a
 * written record is tagged when the toolkit's write flags ask for it.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "graphics/stream/polyhedron.h"
#include "platform/base/export.h"

/* 'C' circle, 'c' circular arc, '\\' circular chord, 'w' circular wedge:
 * start, middle and end points, then (files of version 1215 on) an option
 * byte and, with option 0x01, the centre. */
class TOLVAR_EXPORT TK_Circle : public BBaseOpcodeHandler {
public:
    enum { Option_Center = 0x01 };
    explicit TK_Circle(unsigned char opcode);
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Options 0, then the base Reset. */
    void Reset() override;
    /* A new TK_Circle of the same opcode; "memory allocation inTK_Circle::
     * clone failed" when it cannot be made. */
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetStart(float const *p) { set3(m_points, p); }
    void SetMiddle(float const *p) { set3(m_points + 3, p); }
    void SetEnd(float const *p) { set3(m_points + 6, p); }
    /* With a point: stores it as the centre and sets option 0x01; null
     * clears the option. */
    void SetCenter(float const *p);
    float const *GetStart() const { return m_points; }
    float const *GetMiddle() const { return m_points + 3; }
    float const *GetEnd() const { return m_points + 6; }
    float const *GetCenter() const { return m_points + 9; }
    unsigned char GetOptions() const { return m_options; }
    void SetOptions(unsigned char options) { m_options = options; }

private:
    static void set3(float *out, float const *p)
    {
        for (int i = 0; i < 3; ++i)
            out[i] = p[i];
    }
    float m_points[12] = {}; // start, middle, end, centre
    unsigned char m_options = 0;
};

/* 'E' ellipse, 'e' elliptical arc: centre, major-axis and minor-axis
 * points, and for the arc the start and end parameters. */
class TOLVAR_EXPORT TK_Ellipse : public BBaseOpcodeHandler {
public:
    explicit TK_Ellipse(unsigned char opcode);
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* centre, major, minor: three points each of three floats. */
    void SetPoints(float const *centre, float const *major, float const *minor);
    void SetLimits(float start, float end)
    {
        m_limits[0] = start;
        m_limits[1] = end;
    }
    float const *GetCenter() const { return m_points; }
    float const *GetMajor() const { return m_points + 3; }
    float const *GetMinor() const { return m_points + 6; }
    float const *GetLimits() const { return m_limits; }

private:
    float m_points[9] = {};
    float m_limits[2] = {};
};

/* 0x1A sphere: option byte (0x01: default orientation), centre, radius
 * and, without option 0x01, the axis and ortho vectors. Written only for
 * target versions from 1155 on. */
class TOLVAR_EXPORT TK_Sphere : public BBaseOpcodeHandler {
public:
    enum { Option_Default_Orientation = 0x01 };
    /* Runs Reset: options 0x01, radius -1, axis (0, 1, 0), ortho (1, 0, 0). */
    TK_Sphere();
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetCenter(float const *p);
    void SetRadius(float r) { m_radius = r; }
    void SetAxis(float const *v);
    void SetOrtho(float const *v);
    void SetOptions(unsigned char options) { m_options = options; }
    float const *GetCenter() const { return m_center; }
    float GetRadius() const { return m_radius; }
    float const *GetAxis() const { return m_axis; }
    float const *GetOrtho() const { return m_ortho; }
    unsigned char GetOptions() const { return m_options; }

private:
    unsigned char m_options = Option_Default_Orientation;
    float m_center[3] = {};
    float m_radius = -1.0f;
    float m_axis[3] = {0.0f, 1.0f, 0.0f};
    float m_ortho[3] = {1.0f, 0.0f, 0.0f};
};

/* 'Y' cylinder: the two axis end points, the radius and the capping byte
 * (0 none, 1 first, 2 second, 3 both). Written only from version 650. */
class TOLVAR_EXPORT TK_Cylinder : public BBaseOpcodeHandler {
public:
    TK_Cylinder();
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* axis: six floats, the first then the second end point. */
    void SetAxis(float const *axis);
    void SetRadius(float r) { m_radius = r; }
    void SetCaps(unsigned char caps) { m_caps = caps; }
    float const *GetAxis() const { return m_axis; }
    float GetRadius() const { return m_radius; }
    unsigned char GetCaps() const { return m_caps; }

private:
    float m_axis[6] = {};
    float m_radius = 0.0f;
    unsigned char m_caps = 0;
};

/* Option bits of a polycylinder. */
#define TK_POLYCYLINDER_OPTIONS(X)                                                          \
    X(Cap_First, 0x01)              /* a cap closes the first end */                       \
    X(Cap_Second, 0x02)             /* a cap closes the second end */                      \
    X(First_Normal, 0x04)           /* the first end normal is written */                  \
    X(Second_Normal, 0x08)          /* the second end normal is written */                 \
    X(Cylinder_Attributes, 0x10)    /* the attribute section follows */                    \
    X(First_Normal_Set, 0x40)       /* SetEndNormal gave the first end a normal */         \
    X(Second_Normal_Set, 0x80)      /* and the second end */

/* 'Q' polycylinder: a tube along a polyline with per-vertex radii. Point
 * count and points, radius count and radii (one radius may serve every
 * point), option byte, end normals and the attribute section (per-point
 * attributes of the tube's points, in the polyhedron's vertex streams).
 * Written only for target versions above 704; below 805 only the cap bits
 * of the option byte are written and nothing follows it. */
class TOLVAR_EXPORT TK_PolyCylinder : public TK_Polyhedron {
public:
#define TK_POLYCYLINDER_ENUM_ENTRY(name, value) name = value,
    enum Cylinder_Options : unsigned char { TK_POLYCYLINDER_OPTIONS(TK_POLYCYLINDER_ENUM_ENTRY) };
#undef TK_POLYCYLINDER_ENUM_ENTRY
    enum { Max_Count = 1 << 24 };

    TK_PolyCylinder();
    /* Frees the radii; the polyhedron releases the points. */
    ~TK_PolyCylinder() override;
    /* A point count or radius count above 16777216 or below 0 fails with
     * "bad TK_PolyCylinder count" / "bad TK_PolyCylinder radius_count"
     * before anything is allocated; points and radii are read in pieces
     * as they arrive. */
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Radius count 0, radii freed, then the polyhedron Reset. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Sizes the point array to count points (through the polyhedron's
     * set_points, so per-point attributes can be stored) and copies points
     * when given. Nonzero on failure. */
    int SetPoints(int count, float const *points = nullptr);
    /* Sizes the radius array to count floats and copies radii when given.
     * Nonzero on failure. */
    int SetRadii(int count, float const *radii = nullptr);
    /* end 0 or 1: with a vector, stores it as that end's normal and sets
     * option 0x40 (0x80); null clears that bit. The bits the writer tests
     * are 0x04 and 0x08, which the caller sets. */
    void SetEndNormal(int end, float const *normal);
    int GetRadiusCount() const { return m_radius_count; }
    float const *GetRadii() const { return m_radii; }
    unsigned char GetCylinderOptions() const { return m_cylinder_options; }
    void SetCylinderOptions(unsigned char options) { m_cylinder_options = options; }
    float const *GetEndNormal(int end) const { return m_end_normals + 3 * (end != 0); }

private:
    float *m_radii = nullptr;
    int m_radius_count = 0;
    int m_radius_capacity = 0;  // floats of m_radii while they are read
    int m_point_capacity = 0;   // floats of m_points while they are read
    unsigned char m_cylinder_options = 0;
    float m_end_normals[6] = {};
};

/* 'g' grid: type byte (0 quadrilateral, 1 radial), origin, first and
 * second reference points, first and second counts. */
class TOLVAR_EXPORT TK_Grid : public BBaseOpcodeHandler {
public:
    TK_Grid();
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetType(unsigned char type) { m_type = type; }
    /* origin, first reference, second reference: three floats each. */
    void SetPoints(float const *origin, float const *first, float const *second);
    void SetCounts(int first, int second)
    {
        m_counts[0] = first;
        m_counts[1] = second;
    }
    unsigned char GetType() const { return m_type; }
    float const *GetPoints() const { return m_points; }
    int const *GetCounts() const { return m_counts; }

private:
    unsigned char m_type = 0;
    float m_points[9] = {};
    int m_counts[2] = {};
};
