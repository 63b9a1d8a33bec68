/*
 * section_plane.h - the section plane of a view: one plane that cuts the
 * view's model, shown as a translucent grid the user drags along the
 * plane's normal or lays through a picked face.
 *
 * ESectionPlane keeps nothing between calls: every user builds one, which
 * reads the plane back from the scene, uses it and drops it. The plane
 * lives in the "cutting plane" segment under the view's cutting-planes
 * segment: the cutting plane itself, the stored definition (user option
 * "definition"), a modelling matrix whose translation is the plane's
 * offset from the model's centre, and "cutting grids" with the grid shell.
 *
 * The stored definition reads
 *   "offset.x offset.y offset.z normal.x normal.y normal.z side#centre.x
 *    centre.y centre.z#grid hidden#cut faces shown"
 * with six decimals for every number. Only the first three parts are read
 * back; the cut faces always follow the view.
 *
 * Every operation does nothing, or answers false, without a view. GUI
 * thread only; every graphics call goes to the calling thread's manager.
 */
#pragma once

#include "platform/base/export.h"

#include "graphics/core/include/tolvar.h"
#include "graphics/manager/EString.h"
#include "platform/nevraview/display_state.h"

class TolvarView;

class REDLINE_EXPORT ESectionPlane {
public:
    /* The view's plane: read from its stored definition, or, when there is
     * none, facing the camera along the nearest axis. */
    explicit ESectionPlane(TolvarView *view);
    /* A plane with the given normal and offset, centred at zero. */
    ESectionPlane(float const normal[3], float const offset[3], TolvarView *view);

    /* Reads the stored definition of key (-1: the view's "cutting plane",
     * which must exist); false, values untouched, when there is none or it
     * cannot be read. */
    bool ReadDefinition(TC_Key key);
    /* Writes the definition into key (-1: the view's "cutting plane"). */
    void WriteDefinition(TC_Key key);
    /* Parses a stored definition text into the plane's values; false,
     * values untouched, when its first part does not give the offset, the
     * normal and the side. */
    bool ParseDefinition(char const *text);
    /* The definition text as WriteDefinition stores it (without the
     * option name). */
    EString FormatDefinition(bool grid_hidden) const;

    /* Makes the section in the scene, replacing any earlier one. */
    void Create();
    /* Moves the plane along its normal by the whole length of a drag's
     * motion (nothing for a motion across the normal). */
    void MoveBy(float const motion[3]);
    /* Sets the offset so that the plane passes just beyond point. */
    void PlaceThroughPoint(float const point[3]);
    /* Moves the plane to offset (clamped to the offset limit); false when
     * the box or the offset is empty. */
    bool ApplyOffset(float const offset[3]);

    void SetGridVisible(bool visible);
    bool IsGridHidden();
    void SetCutGeometryColor(bool on);
    bool UpdateFaceVisibility();

    void ComputeBox();
    void ComputeGrid();
    void ChooseAxisFromCamera();
    static int DiagonalIndex(float const v[3]);
    float SignedDistanceAlongNormal(float const v[3]) const;

    /* Opens the view's cutting-planes segment, then "cutting plane" in it;
     * false (nothing open) without a view or a cutting-planes segment. */
    bool OpenPlaneSegment();
    void ClosePlaneSegment();

    float const *Centre() const { return mCentre; }
    float const *Normal() const { return mNormal; }
    float const *Offset() const { return mOffset; }
    bool Side() const { return mSide; }
    bool GridHidden() const { return mGridHidden; }
    bool CutFacesShown() const { return mCutFacesShown; }
    float HalfExtent() const { return mHalfExtent; }
    float OffsetLimit() const { return mOffsetLimit; }
    float const *Plane() const { return mPlane; }
    float const *Corner(int i) const { return mCorners[i]; }
    float const *Diagonal(int i) const { return mDiagonals[i]; }
    TolvarView *View() const { return mView; }

    void SetCentre(float const centre[3]);
    void SetNormal(float const normal[3]);
    void SetOffset(float const offset[3]);
    void SetSide(bool side) { mSide = side; }
    void SetGridHidden(bool hidden) { mGridHidden = hidden; }
    void SetView(TolvarView *view) { mView = view; }

private:
    bool OpenDefinitionSegment(TC_Key key, int *opened);
    void CloseSegments(int opened);

    float mCentre[3] = {0, 0, 0};
    float mNormal[3] = {0, 0, 0};
    float mOffset[3] = {0, 0, 0};
    bool mSide = false;
    bool mGridHidden = false;
    bool mCutFacesShown = false;
    float mPreviousCentre[3] = {0, 0, 0};
    float mHalfExtent = 0;
    float mOffsetLimit = 0;
    float mDiagonals[4][3] = {};
    float mPlane[4] = {0, 0, 0, 0};
    float mCorners[4][3] = {};
    TolvarView *mView = nullptr;
};

/* The display change that makes a stored section when the viewer's
 * display-state changes are played (a comment's view being restored).
 * Owns its plane. */
class REDLINE_EXPORT SectionPlaneBehavior : public NevraDisplayChange {
public:
    SectionPlaneBehavior(TolvarView *view, ESectionPlane *plane, float start, float duration, TC_Key key,
                         int type);
    ~SectionPlaneBehavior() override;

    /* A new change with the same values and view and its own copy of the
     * plane. */
    SectionPlaneBehavior *Clone() const;
    /* Makes the section of the plane (the change's end). */
    void Finish();
    void Play(TolvarView *view, bool fire_events) override;

    ESectionPlane *Plane() const { return mPlane; }
    TolvarView *View() const { return mView; }

private:
    TolvarView *mView;
    ESectionPlane *mPlane;
};
