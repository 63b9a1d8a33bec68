/*
 * arc_editors.h - the editors of arc and circle markup items.
 *
 * The arc editor keeps the arc on its circle: its centre handle moves the
 * arc, its middle handle changes the radius and its end handles slide an
 * end along the circle, the arc keeping its sense. The circle editor has
 * the centre (move) and the rim (resize); a circle is always written back
 * lying in the view plane through its centre. Both write through the
 * insert-arc command.
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include "redline/editors/markup_editor.h"

/* The angle of point around centre in the view plane, measured from the
 * negative x axis towards positive y: in [0, 2 pi). */
REDLINE_EXPORT double ArcAngle(float const *centre, float const *point);

/* The centre (world) of the circle through the world points first,
 * middle and second, constructed in the view plane of view; the middle
 * point when they lie on one line or coincide. */
REDLINE_EXPORT void CircleCentreFromPoints(float *centre, TolvarView *view, float const *first, float const *middle,
                                           float const *second);

class REDLINE_EXPORT EModifyArc : public EModifyMarkup {
public:
    /* Handles: 0 the centre, 1 the first end, 2 the middle point, 3 the
     * second end. */
    enum { kCentre = 0, kFirstEnd = 1, kMiddle = 2, kSecondEnd = 3 };

    EModifyArc(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    ~EModifyArc() override;

    /* Reads the arc and chooses the handle nearest the pointer; a press
     * on the first end swaps the ends, so that the dragged end is always
     * the second. */
    void BeginDrag(float const *point, NevraEventInfo &event) override;
    /* The first call hides the stored arc behind the preview "EOpArc" in
     * the item. */
    void Drag(float const *point, NevraEventInfo &event) override;
    /* Writes the arc through the insert-arc command; the item key. */
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    /* The box of the arc's three stored points. */
    bool GetExtents(float *min, float *max) override;

    int Handle() const { return mHandle; }

private:
    void DrawPreview();

    float mPoints[4][3] = {};
    float mViewPoints[4][3] = {};
    float mViewRadius = 0;
    double mFixedAngle = 0;
    double mDragAngle = 0;
    bool mPreviewShown = false;
    int mHandle = kCentre;
    int mOrientation = 0;
    bool mEnded = false;
};

class REDLINE_EXPORT EModifyCircle : public EModifyMarkup {
public:
    EModifyCircle(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    ~EModifyCircle() override;

    /* Reads the circle; a press nearer the centre than the rim (or a
     * whole move) moves it, else it is resized. The item segment goes
     * until EndDrag; the preview is "EModifyCircle" under the scene. */
    void BeginDrag(float const *point, NevraEventInfo &event) override;
    void Drag(float const *point, NevraEventInfo &event) override;
    /* Makes the item segment again and writes the circle; the new key. */
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    bool GetExtents(float *min, float *max) override;

    bool IsMoving() const { return mMoving; }

private:
    /* The three stored points of the circle around centre through the rim
     * point in the view plane (radius: the kept view radius, or measured
     * when measure); a preview into the open segment, or the commit,
     * which answers the new item key. */
    TC_Key PlaceCircle(bool measure, bool commit);
    void DrawPreview(char const *heuristics, bool measure);

    float mCentre[3] = {};
    float mRim[3] = {};
    float mViewCentre[3] = {};
    float mViewRim[3] = {};
    float mViewRadius = 0;
    bool mMoving = false;
    bool mBegun = false;
    bool mEnded = false;
};
