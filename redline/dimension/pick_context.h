/*
 * pick_context.h - turning a mouse position into a pick of the Dimension
 * tool: the segment under the pointer, a selection there, and the hit
 * offered to a fixed list of candidates (vertex, edge midpoint, edge, hole,
 * face), of which the one the rules prefer is kept.
 *
 * A dimension calls PickAt on every mouse move with its own pick segment
 * (found on its first pick) and value factor; the item the pick leaves in
 * the dimension's slot is the dimension's from then on.
 *
 * GUI thread only; all scene access through the thread's manager.
 */
#pragma once

#include <cstdint>

#include "graphics/core/include/tolvar.h"
#include "platform/base/export.h"

class EPickItem;
class TolvarView;

/* The acceptance distance of the view's picks before scaling: the length
 * of the window's diagonal in viewpoint coordinates (x and y only). 0
 * without a view or a graphics manager. */
REDLINE_EXPORT float PickTolerance(TolvarView *view);

class REDLINE_EXPORT EPickContext {
public:
    explicit EPickContext(TolvarView *view) : view(view) {}

    /* The whole pick at window point (x, y, z): the item in *slot is
     * deleted first; with *pick_segment -1 the pick segment is looked up
     * (and *value_factor set from it). False with *slot empty when no
     * pick segment is under the pointer; false with an EPickNone at the
     * pointer's world point when nothing acceptable is; true otherwise. */
    bool PickAt(float x, float y, float z, EPickItem **slot, TC_Key *pick_segment, float *value_factor);

    /* The segment of a view, layer or markup container under window point
     * (x, y), -1 when none; sets the sheet layout flag from the sheet hit
     * and *value_factor from the scale of the segment's "3DModel". */
    TC_Key FindPickSegment(float x, float y, float *value_factor);
    /* Picks in 3D unless the document is a drawing whose pick segment is
     * neither "shaded" nor seen along a direction off its model axes. */
    void UpdatePickMode(TC_Key pick_segment);
    /* The two searches, with the view segment open: hole markers first
     * (faces in front hide them), then lines, curves, circles and faces. */
    void PickHoles(float x, float y, EPickItem **slot, TC_Key pick_segment, float value_factor);
    void PickGeometry(float x, float y, EPickItem **slot, TC_Key pick_segment, float value_factor);

    /* Candidates against hit point p (world): each one accepted replaces
     * the item in *slot. */
    void OfferPoint(float const *vertex, float const *p, EPickItem **slot);
    void OfferEdge(float const *a, float const *b, float const *p, EPickItem **slot);
    void OfferShellEdge(TC_Key shell, float const *p, TC_Key model_segment, EPickItem **slot);
    void OfferFace(TC_Key shell, float const *p, TC_Key model_segment, EPickItem **slot);
    /* A hole from a hit on a marker or arc of "hole markers" (hit point p,
     * world), its axis the last line of the segment above the hit's. */
    void MakeHoleFromMarker(TC_Key hit, float const *p, EPickItem **slot, float value_factor);

    /* Point p of segment's space carried to world coordinates, in place. */
    void ToWorld(TC_Key segment, float *p);

    TolvarView *view;
    float tolerance = 0.0f;
    float holeDepthAllowance = 0.0f;
    float bestDepth = 100000.0f;
    float rayNear[3] = {0.0f, 0.0f, 0.0f};
    float rayFar[3] = {0.0f, 0.0f, 0.0f};
    bool pickVertices = true;
    bool pickEdges = true;
    bool pickFaces = true;
    bool pickHolesFirst = true;
    bool pick3D = true;
    bool sheetLayout = false;

private:
    /* Whether shell is the one last found not planar, by its key and
     * sizes: a large curved body under the pointer is read once, not on
     * every move. */
    bool KnownNotPlanar(TC_Key shell);
    void NoteNotPlanar(TC_Key shell);

    /* The pick segment the hole depth allowance was measured for. */
    TC_Key mAllowanceSegment = -1;
    TC_Key mNotPlanar = -1;
    int32_t mNotPlanarPoints = 0;
    int32_t mNotPlanarList = 0;
};
