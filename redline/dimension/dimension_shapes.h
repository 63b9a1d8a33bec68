/*
 * dimension_shapes.h - the drawn dimensions of the Dimension tool: an
 * angle between two lines, a distance between two points, the diameter of
 * a hole, and the empty placeholder, each drawing itself under its own
 * segment "drawndim" and writing and reading its text form.
 *
 * The text form is the "dim" part of a stored dimension record: a kind
 * word, "#", and the fields separated by single blanks, floats with six
 * decimals, written and read in the C locale whatever the process locale:
 *
 *   angle#    value, text position, quadrant, witness ends 1 and 2, arc
 *             ends 1 and 2, first and second line direction, vertex, plane
 *             normal, text mode (30 fields)
 *   distance# value, text position, text mode, witness ends 1 and 2, line
 *             ends 1 and 2, first and second measured point, factor, plane
 *             normal, measured direction (30 fields)
 *   hole#     text position, placement mode, line end 1 (rim), line end 2,
 *             centre, axis, drawn diameter, text mode, scale factor (19)
 *   null#     no fields
 *
 * A reader stops at the first field that does not convert; the fields it
 * does not reach keep their initial values (points and values 0, modes as
 * a new shape of the kind has them, factor and scale 1).
 *
 * All points are three floats in world coordinates. Every graphics call
 * goes through the calling thread's graphics manager; a shape opens its
 * drawing segment by key and closes it again. GUI thread only.
 */
#pragma once

#include <cstdint>

#include "graphics/core/include/tolvar.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class EDimensionMgr;
class EPickItem;
struct NevraEventInfo;

class REDLINE_EXPORT EDimShape {
public:
    virtual ~EDimShape();
    EDimShape(EDimShape const &) = delete;
    EDimShape &operator=(EDimShape const &) = delete;

    /* Redraws the shape under its drawing segment. */
    virtual void Draw() = 0;
    /* The text form (see the banner). */
    virtual EString ToText() const = 0;
    /* Stores the user's text for the value. */
    virtual void SetValueText(EString const &text);
    /* The stored value text, or the formatted value when it is empty. */
    virtual EString GetValueText() const;
    /* Fills text with the value in the manager's units. */
    virtual void FormatValue(EString &text) const = 0;

    /* Sets the placed flag and gives the parts their placed look: lines
     * red, arrow heads filled and red (no colours in markup style). */
    void MarkPlaced();

    /* Shows the select dots (grey edges, yellow faces, colour locked) or
     * removes them. */
    void SetSelected(bool show);
    /* Redraws at the current dimension size: the witness ends follow it
     * first where the kind has them sized. */
    virtual void Refresh();

    /* Left button down: an unplaced shape is placed (and grabs nothing);
     * a placed one grabs the select dot under the pointer. True when the
     * shape used the event. */
    bool OnButtonDown(NevraEventInfo &event);
    /* Moves the grabbed dot with the pointer and redraws; false when no
     * dot is grabbed. */
    bool OnDrag(NevraEventInfo &event);
    /* Releases a grabbed dot: the new form is recorded as a command, the
     * placed look restored. False when no dot was grabbed. */
    bool OnButtonUp(NevraEventInfo &event);
    /* While unplaced, the placement and text follow the pointer. False
     * once placed, or while the shape's plane is seen edge-on. */
    bool OnMouseMove(NevraEventInfo &event);
    /* Grabs the placement or text dot under the window point (-1 to 1
     * across the view): true when one was hit. Nothing is hit while the
     * shape's plane is seen edge-on. */
    bool HitSelectDots(float const *window_point);
    /* Moves the placement and text by the mouse ray from near toward far
     * (world coordinates) as the shape's state asks: all of it while
     * unplaced, else only the grabbed parts. The placeholder has none.
     * True when the value changed (an angle turned into its supplement):
     * the mouse events then announce the new value (event 2009). */
    virtual bool PlaceFromRay(float const *near_point, float const *far_point);

    /* Whether the shape draws in markup style (the manager's stored-font
     * flag). */
    bool MarkupStyle() const;
    /* The dimension size: the manager's base text size times its scale. */
    float Size() const;

    bool isNull = false;
    bool placed = false;
    float textPosition[3] = {0.0f, 0.0f, 0.0f};
    /* The shape's own segment "drawndim". */
    TC_Key drawingKey = -1;
    bool placementGrabbed = false;
    bool textGrabbed = false;
    /* The select dots are drawn. */
    bool selected = false;
    /* The view's dimension manager (not owned). */
    EDimensionMgr *manager = nullptr;
    /* The kind's layout mode. */
    int32_t mode = 2;
    float witnessEnd1[3] = {0.0f, 0.0f, 0.0f};
    float witnessEnd2[3] = {0.0f, 0.0f, 0.0f};
    float lineEnd1[3] = {0.0f, 0.0f, 0.0f};
    float lineEnd2[3] = {0.0f, 0.0f, 0.0f};
    float planeNormal[3] = {0.0f, 0.0f, 0.0f};
    EString valueText;

protected:
    /* Makes "drawndim" and its parts under the segment the caller has
     * open. */
    explicit EDimShape(EDimensionMgr *mgr);

    /* The mouse ray of an event in world coordinates: from the window
     * point toward 1000 units behind it. False when the ray has no
     * length. */
    virtual bool MouseRay(NevraEventInfo const &event, float *near_point, float *far_point) const;
    /* Places the shape where the event's mouse ray says, draws it and
     * asks the manager for a redraw. */
    void FollowPointer(NevraEventInfo const &event);
    /* The shape's plane is seen edge-on: the view direction lies in it. */
    bool SeenEdgeOn() const;
    /* Runs the record command with the shape's text form for the view's
     * document. */
    void PostRecordCommand() const;

    /* The value text in "distance text" with its callback and colours,
     * then its leader in "text leader": a line from the text position to
     * leader_end, or the arc about arc_centre when that is given; no
     * leader without leader_end. Nothing when `value` is not above 0.
     * Called with the drawing segment open. */
    void DrawText(float value, bool diameter, float const *leader_end, float const *arc_centre) const;
    /* In "dimline": the line between the ends in mode 2, else the two
     * outward stubs of 2 s. */
    void StraightDimensionLine(float const *end1, float const *end2, int32_t line_mode) const;
    /* In "arrow heads": inward arrows at both ends in mode 2, else
     * outward. */
    void StraightArrowHeads(float const *end1, float const *end2, int32_t line_mode) const;
    /* Select dots of radius 0.3 s into "placementselectdots" at the given
     * points and, when text_dot, into "textselectdots" at the text
     * position. */
    void DrawSelectDots(float const *const *points, int count, bool text_dot) const;
};

/* The angle between two lines, drawn as an arc about their vertex. mode is
 * the quadrant (1 to 4) between the lines in which the arc lies. */
class REDLINE_EXPORT EAngleDimShape : public EDimShape {
public:
    /* Reads the fields of an "angle#" form (the text after "#"); placed. */
    EAngleDimShape(EDimensionMgr *mgr, EString const &fields);
    /* A new, unplaced angle between two picks: two edges, or an edge and
     * a face (either order); any other pair measures nothing. Arc and
     * witness ends on the lines until the first placement; text between
     * the lines in quadrant 1. */
    EAngleDimShape(EDimensionMgr *mgr, EPickItem const &pick1, EPickItem const &pick2);

    void Draw() override;
    EString ToText() const override;
    /* Appends the degree sign to a text ending in a digit when angles are
     * shown in degrees. */
    void SetValueText(EString const &text) override;
    void FormatValue(EString &text) const override;
    /* The witness ends 0.6 s beyond the arc's radius, on the quadrant's
     * sides. */
    void Refresh() override;
    /* The quadrant (1 to 4) between the lines in which point h (in the
     * lines' plane) lies: 1 between the first and second direction, 2
     * past the second, 3 opposite the first quadrant, 4 the rest. */
    int32_t AngleQuadrant(float const *h) const;
    /* Arc ends at radius r and witness ends at r + 0.6 s from the vertex,
     * on the sides of quadrant. */
    void SetWitnessRadii(float r, int32_t quadrant);
    /* Crossing one line into a neighbouring quadrant turns the value into
     * pi minus the value (answered true). */
    bool PlaceFromRay(float const *near_point, float const *far_point) override;

    float value = 0.0f;                         // radians
    float direction1[3] = {0.0f, 0.0f, 0.0f};   // unit
    float direction2[3] = {0.0f, 0.0f, 0.0f};   // unit
    float vertex[3] = {0.0f, 0.0f, 0.0f};
    /* 1 text beyond the first arc end, 2 between the lines, 3 beyond the
     * second arc end. */
    int32_t textMode = 2;
};

/* The distance between two measured points. mode is the text mode: 1
 * before the first end, 2 between the witness lines, 3 beyond the second
 * end. */
class REDLINE_EXPORT EDistanceDimShape : public EDimShape {
public:
    /* Reads the fields of a "distance#" form; placed. */
    EDistanceDimShape(EDimensionMgr *mgr, EString const &fields);
    /* A new, unplaced distance of value between measured points p1 and p2:
     * witness and line ends on the points, measured direction p2 - p1,
     * plane normal the view direction, text between the witness lines. */
    EDistanceDimShape(EDimensionMgr *mgr, float const *p1, float const *p2, float value);
    /* Takes candidate (as given, not normalised) as the plane normal unless
     * it lies along the measured direction. */
    void SetPlaneNormal(float const *candidate);

    void Draw() override;
    EString ToText() const override;
    void FormatValue(EString &text) const override;
    /* The witness ends from the current offsets of the line ends. */
    void Refresh() override;
    /* Each witness end its measured point plus the offset lengthened by
     * 0.6 s, or the line end itself for an offset of 0.0001 or less. */
    void SetWitnessEnds(float const *offset1, float const *offset2);
    /* Where the ray meets the plane through the first point along the
     * measured direction and the plane normal: that point, the parameter
     * along the measured direction, the offsets of the two line ends from
     * their points and the text mode there. False, nothing written, for a
     * degenerate direction or ray. */
    bool SolvePlacement(float const *near_point, float const *far_point, float *hit, float *offset1,
                        float *offset2, int32_t *text_mode) const;
    bool PlaceFromRay(float const *near_point, float const *far_point) override;

protected:
    /* From the event's world point along the view direction. */
    bool MouseRay(NevraEventInfo const &event, float *near_point, float *far_point) const override;

public:

    float point1[3] = {0.0f, 0.0f, 0.0f};
    float point2[3] = {0.0f, 0.0f, 0.0f};
    /* Kept and stored; 1 for every distance made from picks. */
    float factor = 1.0f;
    float value = 0.0f;                            // metres
    float measuredDirection[3] = {0.0f, 0.0f, 0.0f};
};

/* The diameter of a hole. mode 1: the line spans the hole; 2: it runs from
 * the rim (line end 1) to a point outside. The plane normal is the hole's
 * axis. */
class REDLINE_EXPORT EHoleDimShape : public EDimShape {
public:
    /* Reads the fields of a "hole#" form; placed. A scale factor read as 0
     * is taken as 1. */
    EHoleDimShape(EDimensionMgr *mgr, EString const &fields);
    /* A new, unplaced hole dimension of a hole pick: the drawn diameter
     * the pick's diameter over its value factor, centre and axis the
     * pick's, the line spanning the hole, the text inside. */
    EHoleDimShape(EDimensionMgr *mgr, EPickItem const &hole);

    void Draw() override;
    EString ToText() const override;
    /* The drawn diameter times the scale factor, after four blanks (room
     * for the diameter symbol) unless in markup style. */
    void FormatValue(EString &text) const override;
    /* Placement mode 1 spans the hole, 2 leads out to the pointer;
     * dragged inside, the text goes to the centre. */
    bool PlaceFromRay(float const *near_point, float const *far_point) override;

    float drawnDiameter = 0.0f;
    float centre[3] = {0.0f, 0.0f, 0.0f};
    /* 1 text inside the circle, 2 outside. */
    int32_t textMode = 1;
    float scaleFactor = 1.0f;
};

/* The placeholder of a dimension without a measurable pair: while not
 * placed, a straight dimension line between A and B; nothing once placed. */
class REDLINE_EXPORT ENullDimShape : public EDimShape {
public:
    ENullDimShape(EDimensionMgr *mgr, bool is_placed);

    void Draw() override;
    EString ToText() const override;
    /* " " always. */
    EString GetValueText() const override;
    /* Leaves text unchanged. */
    void FormatValue(EString &text) const override;

    float pointA[3] = {0.0f, 0.0f, 0.0f};
    float pointB[3] = {0.0f, 0.0f, 0.0f};
};

/* A new shape from a text form: "distance", "angle" or "hole" before the
 * first "#" (exact, case-sensitive) read from the text up to any further
 * "#"; any other kind word, or none, a placed null shape. The caller has
 * the dimension's segment open and owns the result. */
REDLINE_EXPORT EDimShape *CreateDimensionFromText(EString const &text, EDimensionMgr *mgr);

/* The midpoint of the arc about c from p to q: c plus the unit vector
 * toward the midpoint of p and q times |p - c| (c itself when p and q lie
 * on opposite sides of c). */
REDLINE_EXPORT void ArcMiddlePoint(float const *c, float const *p, float const *q, float *out);
/* The unit direction the manager's view looks along, in world coordinates;
 * (0, 0, -1) without a view. */
REDLINE_EXPORT void ViewDirectionInWorld(EDimensionMgr const *mgr, float *direction);
/* Inserts into the open segment the arc through p, ArcMiddlePoint and q. */
REDLINE_EXPORT void InsertArcAboutCentre(float const *c, float const *p, float const *q);
/* The points at arc length `length` from p and from q on the circle about
 * c through p, in the plane of p and q: toward each other when inward,
 * away from each other otherwise; the first near p into first, the second
 * near q into second. False, nothing written, when p lies on c (no
 * circle). */
REDLINE_EXPORT bool ArcPointsAtLength(float const *c, float const *p, float const *q, float length, bool inward,
                                      float *first, float *second);
/* Inserts into the open segment a select dot of radius r about p: three
 * circles in the axis planes, each inserted twice with opposite
 * windings. */
REDLINE_EXPORT void InsertSelectDot(float const *p, float r);
