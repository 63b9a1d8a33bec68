/*
 * point_records.h - the simplest geometry and the lights of a segment:
 * single points ('X' Marker, '.' Local_Light, 'd' Distant_Light, '|'
 * Text_Path), lines ('l'), polylines and polygons ('L', 'G'), area lights
 * ('a'), spot lights ('^') and sets of cutting planes ('/').
 *
 * A point is three floats. With the tagging write flag each of these
 * records but the text path gives the object it describes a file index
 * after its last field.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* Options of the lights. */
enum TK_Light_Options {
    TKO_Light_Camera_Relative = 0x01,        // local and distant lights
    TKO_Area_Light_Front = 1,                // area light bright side
    TKO_Area_Light_Back = 2,
    TKO_Area_Light_Both = 3,
    TKO_Spot_Outer_Degrees = 0x01,           // how the outer cone is given
    TKO_Spot_Outer_Field = 0x02,
    TKO_Spot_Outer_Mask = 0x03,
    TKO_Spot_Inner_Degrees = 0x04,           // how the inner cone is given
    TKO_Spot_Inner_Field = 0x08,
    TKO_Spot_Inner_Percent = 0x0C,
    TKO_Spot_Inner_Mask = 0x0C,
    TKO_Spot_Camera_Relative = 0x10,
    TKO_Spot_Concentration = 0x20
};

/* 'X' Marker, '.' Local_Light, 'd' Distant_Light, '|' Text_Path: one
 * point; the lights add an options byte for target versions from 1170. */
class TOLVAR_EXPORT TK_Point : public BBaseOpcodeHandler {
public:
    explicit TK_Point(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Point and options cleared. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetPoint(float x, float y, float z) { m_point[0] = x; m_point[1] = y; m_point[2] = z; }
    void SetPoint(float const *p) { SetPoint(p[0], p[1], p[2]); }
    float const *GetPoint() const { return m_point; }
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options); }
    int GetOptions() const { return m_options; }

protected:
    bool has_options(int version) const;

    float m_point[3] = {0, 0, 0};
    unsigned char m_options = 0;
};

/* 'l' Line: start and end points. */
class TOLVAR_EXPORT TK_Line : public BBaseOpcodeHandler {
public:
    TK_Line() : BBaseOpcodeHandler('l') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetPoints(float const *six) { for (int i = 0; i < 6; ++i) m_points[i] = six[i]; }
    float const *GetPoints() const { return m_points; }

protected:
    float m_points[6] = {0, 0, 0, 0, 0, 0};
};

/* 'L' Polyline and 'G' Polygon: a 32-bit count and the points. */
class TOLVAR_EXPORT TK_Polypoint : public BBaseOpcodeHandler {
public:
    explicit TK_Polypoint(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    ~TK_Polypoint() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Count 0; the array and its capacity are kept for the next record. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Sets count to n, growing the array to n + 16 points when it holds
     * fewer than n (never shrinking), and copies n points when given.
     * Answers false when memory ran out (count is then 0). */
    bool SetPoints(int n, float const *points = nullptr);
    float const *GetPoints() const { return m_points; }
    float *GetPoints() { return m_points; }
    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }

protected:
    int m_count = 0;
    int m_capacity = 0;
    float *m_points = nullptr;
};

/* 'a' Area_Light: a 32-bit count, the points and an options byte (the
 * bright side: 0 none, 1 front, 2 back, 3 both). */
class TOLVAR_EXPORT TK_Area_Light : public BBaseOpcodeHandler {
public:
    TK_Area_Light() : BBaseOpcodeHandler('a') {}
    ~TK_Area_Light() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Replaces the points by exactly n points, copied when given. Answers
     * false when memory ran out (count is then 0). */
    bool SetPoints(int n, float const *points = nullptr);
    float const *GetPoints() const { return m_points; }
    int GetCount() const { return m_count; }
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options); }
    int GetOptions() const { return m_options; }

protected:
    int m_count = 0;
    int m_capacity = 0;
    float *m_points = nullptr;
    unsigned char m_options = 0;
};

/* '^' Spot_Light: position, target, an options byte, then the outer cone,
 * inner cone and concentration as the options announce them. */
class TOLVAR_EXPORT TK_Spot_Light : public BBaseOpcodeHandler {
public:
    TK_Spot_Light() : BBaseOpcodeHandler('^') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetPosition(float x, float y, float z) { m_position[0] = x; m_position[1] = y; m_position[2] = z; }
    float const *GetPosition() const { return m_position; }
    void SetTarget(float x, float y, float z) { m_target[0] = x; m_target[1] = y; m_target[2] = z; }
    float const *GetTarget() const { return m_target; }
    void SetOuter(float outer) { m_outer = outer; }
    float GetOuter() const { return m_outer; }
    void SetInner(float inner) { m_inner = inner; }
    float GetInner() const { return m_inner; }
    void SetConcentration(float c) { m_concentration = c; }
    float GetConcentration() const { return m_concentration; }
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options); }
    int GetOptions() const { return m_options; }

protected:
    float m_position[3] = {0, 0, 0};
    float m_target[3] = {0, 0, 0};
    float m_outer = 0;
    float m_inner = 0;
    float m_concentration = 0;
    unsigned char m_options = 0;
};

/* '/' Cutting_Plane: planes of four floats (a, b, c, d). From target
 * version 1305 a 32-bit count precedes them; earlier streams carry
 * exactly one plane. */
class TOLVAR_EXPORT TK_Cutting_Plane : public BBaseOpcodeHandler {
public:
    TK_Cutting_Plane() : BBaseOpcodeHandler('/') {}
    ~TK_Cutting_Plane() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Replaces the planes by n planes, copied when given. Answers false
     * when memory ran out (count is then 0). */
    bool SetPlanes(int n, float const *planes = nullptr);
    float const *GetPlanes() const { return m_planes; }
    int GetCount() const { return m_count; }

protected:
    float *m_planes = nullptr;
    int m_count = 0;
    int m_capacity = 0;
};
