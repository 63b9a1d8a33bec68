/*
 * geometry_handlers.h - the scene-bound handlers of the simple geometry
 * records: markers, point lights and the text path ('X', '.', 'd', '|'),
 * lines ('l'), polylines and polygons ('L', 'G'), NURBS curves ('N') and
 * surfaces ('A'), area and spot lights ('a', '^'), cutting sections ('/'),
 * the circle family ('C', 'c', '\\', 'w'), ellipses ('E', 'e'), spheres
 * (0x1A), cylinders ('Y'), polycylinders ('Q') and grids ('g').
 *
 * They keep the contract of segment_handlers.h: Execute inserts one item
 * into the segment the reader has open and makes its key the toolkit's
 * last key (the text path, an attribute, leaves the last key alone);
 * Interpret fills the record from the item of the given key. Counts come
 * from records whose classes already cap them; every array handed to the
 * core is the record's own, sized to the count it holds.
 */
#pragma once

#include <string>

#include "graphics/stream/analytic_records.h"
#include "graphics/stream/nurbs_records.h"
#include "graphics/stream/point_records.h"
#include "platform/base/export.h"

/* 'X' Marker, '.' Local_Light, 'd' Distant_Light, '|' Text_Path. */
class TOLVAR_EXPORT HTK_Point : public TK_Point {
public:
    explicit HTK_Point(unsigned char opcode) : TK_Point(opcode) {}
    /* A light with options bit 0 is made "camera relative". The text path
     * applies to the geometry of the last key inside a Geometry_Attributes
     * block, else to the open segment. Other opcodes: Error. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Point::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'l' Line. */
class TOLVAR_EXPORT HTK_Line : public TK_Line {
public:
    HTK_Line() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Line::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'L' Polyline and 'G' Polygon. */
class TOLVAR_EXPORT HTK_Polypoint : public TK_Polypoint {
public:
    explicit HTK_Polypoint(unsigned char opcode) : TK_Polypoint(opcode) {}
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Polypoint::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'N' NURBS_Curve. */
class TOLVAR_EXPORT HTK_NURBS_Curve : public TK_NURBS_Curve {
public:
    HTK_NURBS_Curve() = default;
    /* Weights only with options bit 0, knots only with bit 1. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* For a target version below 650 the record always carries weights,
     * knots and both parameter bits (older readers expect them). */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_NURBS_Curve::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'A' NURBS_Surface. This core keeps no NURBS surfaces: its entries answer
 * key -1 and show nothing, so a surface read inserts nothing and none is
 * ever written; the handler still hands the core everything the record
 * holds. */
class TOLVAR_EXPORT HTK_NURBS_Surface : public TK_NURBS_Surface {
public:
    HTK_NURBS_Surface() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_NURBS_Surface::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'a' Area_Light. */
class TOLVAR_EXPORT HTK_Area_Light : public TK_Area_Light {
public:
    HTK_Area_Light() = default;
    /* Bright side 0 gives an empty option text, 1 to 3 "bright side=front",
     * "=back", "=both"; any other value is an Error and inserts nothing. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Area_Light::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The option text of a bright-side byte; false for a value above 3. */
    static bool bright_side_text(int options, std::string *text);
    /* The bright-side byte of an option text; false for a "b" text whose
     * side is none of the three. */
    static bool parse_bright_side(char const *text, int *options);
};

/* '^' Spot_Light. */
class TOLVAR_EXPORT HTK_Spot_Light : public TK_Spot_Light {
public:
    HTK_Spot_Light() = default;
    /* Cone units 3 is an Error (no message) and inserts nothing. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* An option text the light's options cannot come from is an Error. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Spot_Light::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The core's option text of the options byte and the three values;
     * false for cone units 3. */
    static bool options_text(int options, float cone, float sharpness, float concentration,
                             std::string *text);
    /* The options byte and values of an option text; false when an item
     * cannot be read. Values the text does not hold are left as they are. */
    static bool parse_options(char const *text, int *options, float *cone, float *sharpness,
                              float *concentration);
};

/* '/' Cutting_Plane: a cutting section of its planes. */
class TOLVAR_EXPORT HTK_Cutting_Plane : public TK_Cutting_Plane {
public:
    HTK_Cutting_Plane() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Cutting_Plane::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'C' Circle, 'c' Circular_Arc, '\\' Circular_Chord, 'w' Circular_Wedge. */
class TOLVAR_EXPORT HTK_Circle : public TK_Circle {
public:
    explicit HTK_Circle(unsigned char opcode) : TK_Circle(opcode) {}
    /* With option 0x01 the centre is imposed on the new item. Other
     * opcodes: Error, nothing inserted. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Circle::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'E' Ellipse, 'e' Elliptical_Arc. */
class TOLVAR_EXPORT HTK_Ellipse : public TK_Ellipse {
public:
    explicit HTK_Ellipse(unsigned char opcode) : TK_Ellipse(opcode) {}
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Ellipse::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x1A Sphere. */
class TOLVAR_EXPORT HTK_Sphere : public TK_Sphere {
public:
    HTK_Sphere() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The core shows axis and ortho scaled by the radius; the record takes
     * them as unit directions, and option 0x01 stays set when they are the
     * default (0, 1, 0) and (1, 0, 0). */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Sphere::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'Y' Cylinder. */
class TOLVAR_EXPORT HTK_Cylinder : public TK_Cylinder {
public:
    HTK_Cylinder() = default;
    /* A caps byte above 3 is an Error, nothing inserted. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Caps text not one of the four words: index 0 ("none"). */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Cylinder::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'Q' PolyCylinder. */
class TOLVAR_EXPORT HTK_PolyCylinder : public TK_PolyCylinder {
public:
    HTK_PolyCylinder() = default;
    /* End normals (options 0x40, 0x80) go on faces 0 and 1 from graphics
     * system version 850; the record's per-point attributes follow. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_PolyCylinder::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'g' Grid. */
class TOLVAR_EXPORT HTK_Grid : public TK_Grid {
public:
    HTK_Grid() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Grid::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};
