/*
 * nurbs_records.h - rational B-spline geometry: 'N' NURBS_Curve in model
 * space and 'A' NURBS_Surface with its trims. A trim lives in the
 * surface's (u, v) parameter space: a polyline, a B-spline curve or a
 * collection of further trims; trims have no opcode of their own and
 * travel only inside a surface record, each behind its type byte.
 */
#pragma once

#include "graphics/stream/field_script.h"
#include "platform/base/export.h"

/* Options of the curve record. */
enum TK_NURBS_Curve_Options {
    NC_HAS_WEIGHTS = 0x01,
    NC_HAS_KNOTS = 0x02,
    NC_HAS_START = 0x04,
    NC_HAS_END = 0x08
};

/* Options of the surface record. */
enum TK_NURBS_Surface_Options {
    NS_HAS_WEIGHTS = 0x01,
    NS_HAS_KNOTS = 0x02,
    NS_HAS_TRIMS = 0x04
};

/* Trim types and trim options. */
enum TK_NURBS_Trim_Kind {
    NS_TRIM_POLY = 1,
    NS_TRIM_CURVE = 2,
    NS_TRIM_COLLECTION = 3,
    NS_TRIM_LAST_KNOWN_TYPE = 3,
    NS_TRIM_HAS_WEIGHTS = 0x02,
    NS_TRIM_HAS_KNOTS = 0x04
};

/* 'N' NURBS_Curve. */
class TOLVAR_EXPORT TK_NURBS_Curve : public TK_Field_Script_Handler {
public:
    TK_NURBS_Curve();
    ~TK_NURBS_Curve() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Arrays freed, counts, degree and options 0, range 0 to 1.0. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Sizes the curve for degree and count control points (knot count
     * degree + count + 1), copying the arrays given; the range becomes 0
     * to 1.0. Answers false when a count is out of range or memory ran
     * out (the curve is then empty). */
    bool SetCurve(int degree, int count, float const *points = nullptr,
                  float const *weights = nullptr, float const *knots = nullptr);
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options); }
    int GetOptions() const { return m_options; }
    int GetDegree() const { return m_degree; }
    int GetCount() const { return m_count; }
    int GetKnotCount() const { return m_degree + m_count + 1; }
    float const *GetPoints() const { return m_points; }
    float const *GetWeights() const { return m_weights; }
    float const *GetKnots() const { return m_knots; }
    void SetStartValue(float start) { m_start = start; }
    float GetStartValue() const { return m_start; }
    void SetEndValue(float end) { m_end = end; }
    float GetEndValue() const { return m_end; }

protected:
    void free_arrays();

    unsigned char m_options = 0;
    unsigned char m_degree = 0;
    int m_count = 0;
    float *m_points = nullptr;
    int m_points_capacity = 0;
    float *m_weights = nullptr;
    int m_weights_capacity = 0;
    float *m_knots = nullptr;
    int m_knots_capacity = 0;
    float m_start = 0.0f;
    float m_end = 1.0f;
};

/* One trim of a surface. Deleting the head of a list deletes the list. */
class TOLVAR_EXPORT TK_NURBS_Trim : public TK_Field_Script_Handler {
public:
    /* Deepest nesting of collections a stream may hold. */
    enum { Max_Depth = 32 };

    TK_NURBS_Trim();
    /* Frees the arrays, the children and the rest of the list. */
    ~TK_NURBS_Trim() override;
    /* Reads the trim after its type byte (set by the list reader). */
    TK_Status Read(BStreamFileToolkit &tk) override;
    /* Writes the trim, its type byte first. */
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;

    /* A polyline of count (u, v) pairs. */
    bool SetPoly(int count, float const *points = nullptr);
    /* A B-spline curve of degree with count points, count weights and
     * degree + count + 1 knots; range 0 to 1.0. */
    bool SetCurve(int degree, int count, float const *points = nullptr,
                  float const *weights = nullptr, float const *knots = nullptr);
    /* An empty collection. */
    void SetCollection();
    /* Takes child (and the list behind it) to the end of the children. */
    void AppendChild(TK_NURBS_Trim *child);

    void SetType(int type) { m_type = static_cast<unsigned char>(type); }
    int GetType() const { return m_type; }
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options); }
    int GetOptions() const { return m_options; }
    int GetDegree() const { return m_degree; }
    int GetCount() const { return m_count; }
    float const *GetPoints() const { return m_points; }
    float const *GetWeights() const { return m_weights; }
    float const *GetKnots() const { return m_knots; }
    float GetStartValue() const { return m_start; }
    float GetEndValue() const { return m_end; }
    TK_NURBS_Trim *GetNext() const { return m_next; }
    TK_NURBS_Trim *GetList() const { return m_children; }

    /* Deletes a list of trims without recursing along it. */
    static void DeleteList(TK_NURBS_Trim *list);

protected:
    friend class TK_NURBS_Surface;
    void free_arrays();

    TK_NURBS_Trim *m_next = nullptr;
    unsigned char m_type = 0;
    unsigned char m_options = 0;
    unsigned char m_degree = 0;
    int m_count = 0;
    float *m_points = nullptr;
    int m_points_capacity = 0;
    float *m_weights = nullptr;
    int m_weights_capacity = 0;
    float *m_knots = nullptr;
    int m_knots_capacity = 0;
    float m_start = 0.0f;
    float m_end = 1.0f;
    TK_NURBS_Trim *m_children = nullptr;
    int m_depth = 1;                       // 1 for a trim of the surface
    TK_NURBS_Trim *m_current = nullptr;    // child being read or written
    TK_NURBS_Trim *m_tail = nullptr;       // last child read
    int *m_trims_read = nullptr;           // the surface's count while reading
};

/* 'A' NURBS_Surface. Left out of streams for target versions below 650. */
class TOLVAR_EXPORT TK_NURBS_Surface : public TK_Field_Script_Handler {
public:
    /* Most trims one surface read from a stream may hold, those inside
     * collections included. An empty trim takes three bytes of stream and
     * a whole trim object in memory; real trim loops of one surface number
     * in the tens or hundreds, and the cap leaves room for generated lists
     * of a few hundred thousand (some 40 MB of trims). Past the cap the read fails with "NURBS
     * surface holds too many trims"; each trim is also charged to the
     * toolkit's expansion account. */
    enum { Max_Trims = 1 << 18 };

    TK_NURBS_Surface();
    ~TK_NURBS_Surface() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Arrays and trims freed, counts, degrees and options 0. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Sizes the surface (u count x v count points and weights, u and v
     * knots) and copies the arrays given; the trims are deleted. Answers
     * false for counts out of range or when memory ran out. */
    bool SetSurface(int u_degree, int v_degree, int u_count, int v_count,
                    float const *points = nullptr, float const *weights = nullptr,
                    float const *u_knots = nullptr, float const *v_knots = nullptr);
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options); }
    int GetOptions() const { return m_options; }
    int GetUDegree() const { return m_u_degree; }
    int GetVDegree() const { return m_v_degree; }
    int GetUCount() const { return m_u_count; }
    int GetVCount() const { return m_v_count; }
    float const *GetPoints() const { return m_points; }
    float const *GetWeights() const { return m_weights; }
    float const *GetUKnots() const { return m_u_knots; }
    float const *GetVKnots() const { return m_v_knots; }
    /* Takes trim (and the list behind it) to the end of the trims. */
    void AppendTrim(TK_NURBS_Trim *trim);
    TK_NURBS_Trim *GetTrims() const { return m_trims; }

protected:
    void free_arrays();
    int point_count() const { return m_u_count * m_v_count; }

    unsigned char m_options = 0;
    unsigned char m_u_degree = 0;
    unsigned char m_v_degree = 0;
    int m_u_count = 0;
    int m_v_count = 0;
    float *m_points = nullptr;
    int m_points_capacity = 0;
    float *m_weights = nullptr;
    int m_weights_capacity = 0;
    float *m_u_knots = nullptr;
    int m_u_knots_capacity = 0;
    float *m_v_knots = nullptr;
    int m_v_knots_capacity = 0;
    TK_NURBS_Trim *m_trims = nullptr;
    TK_NURBS_Trim *m_current = nullptr; // trim being read or written
    int m_trims_read = 0;               // trims made by this read, nested ones too
};
