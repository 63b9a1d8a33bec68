/*
 * box_editors.h - the editors of box-shaped markup: rectangles (and
 * "polyline_" items) and clouds.
 *
 * Both resize their box by a corner, keeping the opposite corner, and draw
 * the box meanwhile as "EModifyPolyline" under the view's window-space
 * segment. A polyline of other than five points has no corners to drag: it
 * moves whole. The cloud editor also moves the whole cloud (its leader's
 * anchor staying put, the leader's end on the box corner facing it) or only
 * the leader's anchor; a cloud is never made narrower or lower than its
 * text needs, and is written again from scratch around its text.
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include <vector>

#include "platform/base/geometry.h"
#include "redline/editors/markup_editor.h"

class REDLINE_EXPORT EModifyPolyline : public EModifyMarkup {
public:
    EModifyPolyline(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    ~EModifyPolyline() override;

    /* Reads the polyline and chooses the corner nearest the pointer (the
     * closing point stands for corner 0); the item segment goes until
     * EndDrag. */
    void BeginDrag(float const *point, NevraEventInfo &event) override;
    void Drag(float const *point, NevraEventInfo &event) override;
    /* Makes the item segment again and writes the polyline; the new key. */
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    /* The box of all the polyline's points. */
    bool GetExtents(float *min, float *max) override;

    int Corner() const { return mCorner; }
    /* Whether every point moves (a polyline of other than five points). */
    bool MovesEveryPoint() const { return mEveryPoint; }

private:
    void Rebuild();
    void DrawPreview();

    std::vector<float> mPoints;       // world, three floats each
    std::vector<float> mWindowPoints; // outer window
    int mCount = 0;
    int mCorner = 0;
    int mOpposite = 2;
    float mDragged[3] = {}, mDraggedWindow[3] = {};
    float mOppositePoint[3] = {}, mOppositeWindow[3] = {};
    bool mEveryPoint = false;
    bool mBegun = false;
    bool mEnded = false;
};

class REDLINE_EXPORT EModifyCloud : public EModifyMarkup {
public:
    /* Handles: 0 to 3 the box corners, 5 the leader's anchor. */
    enum { kAnchor = 5 };

    EModifyCloud(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    ~EModifyCloud() override;

    /* Reads the box from the cloud's corner markers and its leader;
     * chooses a corner, the anchor, or (pressed farther from all than 0.2
     * box widths) the whole cloud. A corner drag or a whole move removes
     * the item until EndDrag; an anchor drag only its leader. */
    void BeginDrag(float const *point, NevraEventInfo &event) override;
    void Drag(float const *point, NevraEventInfo &event) override;
    /* Writes the leader again after an anchor drag, the whole cloud
     * around its texts otherwise; the item's key. */
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    /* The box of the cloud's four corner markers. */
    bool GetExtents(float *min, float *max) override;
    bool GetLeaderEnd(float *point) override;
    /* Writes the cloud again with text, its reference point at point
     * (world): the given leader end with a leader (start: its anchor);
     * the box as dragged unless replace (a text edit) or after an anchor
     * drag, where the text's own box counts. */
    void InsertText(float const *point, EString const &text, bool replace, float const *leader_start,
                    float const *leader_end) override;
    /* The base's text edit; on OK the cloud is built again around its
     * text as drawn now, whether the text changed or not. */
    void ApplyTextDialog(ESheetDialog *dialog) override;

    int Handle() const { return mHandle; }
    bool MovesWhole() const { return mWhole; }
    bool HasLeader() const { return mHasLeader; }
    /* Where a whole move with a leader put the pointer (screen pixels):
     * onto the leader's end; meaningful after such a BeginDrag. */
    platform::Point CursorTarget() const { return mCursorTarget; }

private:
    void AttachLeaderToNearestCorner();
    void AttachLeaderForMove();
    void RebuildOutline();
    void DrawPreview();
    void Spanning(int dragged, int opposite);

    float mWorld[7][3] = {};
    float mScreen[7][3] = {};
    int mCount = 5;
    int mHandle = 0;
    int mOpposite = 2;
    float mDragged[3] = {}, mDraggedWindow[3] = {};
    float mOppositePoint[3] = {}, mOppositeWindow[3] = {};
    float mTopRight[3] = {};
    float mMinWidth = 0, mMinHeight = 0;
    float mWidth = 0, mHeight = 0;
    TC_Key mLeaderKey = -1;
    bool mHasLeader = false;
    bool mWhole = false;
    bool mBegun = false;
    bool mEnded = false;
    platform::Point mCursorTarget{};
};
