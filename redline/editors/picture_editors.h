/*
 * picture_editors.h - the editors of pictures: image markup items and
 * stamps, each a 2 by 2 textured mesh with four markers at its corners.
 *
 * Both move the picture, or resize it by a corner against the opposite
 * one, while a five-point outline shows the new place; only the end of
 * the drag rewrites the picture, directly in its segment (a new mesh in
 * the order bottom-right, bottom-left, top-right, top-left of the new
 * rectangle, its texture parameters and the corner markers), without a
 * markup command. A stamp is drawn with its own orthographic camera and
 * is edited in that camera's coordinates; unlike an image it never
 * mirrors, and a moved stamp stays inside the window.
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include "redline/editors/markup_editor.h"

class REDLINE_EXPORT EModifyImage : public EModifyMarkup {
public:
    EModifyImage(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    ~EModifyImage() override;

    /* Reads the corner markers and chooses the corner nearest the pointer;
     * pressed farther than 0.1 box widths from every corner, the picture
     * moves. The outline is "EModifyImage" under the window-space
     * segment. */
    void BeginDrag(float const *point, NevraEventInfo &event) override;
    void Drag(float const *point, NevraEventInfo &event) override;
    /* Rewrites the picture unless a corner came back where it started;
     * the item key. */
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    void SetMoveWhole() override { mMoving = true; }
    bool IsPicture() override { return true; }

    bool IsMoving() const { return mMoving; }
    int Handle() const { return mHandle; }
    int Opposite() const { return mOpposite; }

private:
    void DrawPreview();

    float mCorners[5][3] = {};
    float mScreen[5][3] = {};
    int mMarkerCount = 0;
    int mHandle = 0;
    int mOpposite = 2;
    float mDragged[3] = {}, mDraggedWindow[3] = {};
    float mOppositePoint[3] = {}, mOppositeWindow[3] = {};
    bool mMoving = true;
    float mWidth = 0, mHeight = 0;
    bool mBegun = false;
    bool mEnded = false;
};

class REDLINE_EXPORT EModifyStamp : public EModifyMarkup {
public:
    EModifyStamp(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    ~EModifyStamp() override;

    /* Reads both cameras and the corner markers; chooses the corner
     * nearest the pointer, or the whole stamp when pressed farther than
     * 0.05 box widths from every corner. */
    void BeginDrag(float const *point, NevraEventInfo &event) override;
    void Drag(float const *point, NevraEventInfo &event) override;
    /* Rewrites the stamp when it was dragged at all; the item key. */
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    void SetMoveWhole() override { mMoving = true; }
    bool IsPicture() override { return true; }

    bool IsMoving() const { return mMoving; }
    int Handle() const { return mHandle; }
    int Opposite() const { return mOpposite; }

private:
    struct Camera {
        float position[3] = {0, 0, 0};
        float target[3] = {0, 0, 0};
        float up[3] = {0, 1, 0};
        float width = 0, height = 0;
    };
    /* Converts point between coordinate systems under the stamp's camera. */
    void StampConvert(char const *from, float const *point, char const *to, float *out);
    /* The pointer (viewpoint of the view) in the stamp's viewpoint space. */
    void PointerToStamp(float const *point, float *out);
    void Outline();
    void KeepInWindow();

    float mPoints[5][3] = {}; // stamp viewpoint
    int mMarkerCount = 0;
    int mHandle = 0;
    int mOpposite = 2;
    float mDragged[3] = {};
    float mOppositePoint[3] = {};
    float mWidth = 0, mHeight = 0;
    bool mMoving = true;
    bool mChanged = false;
    bool mBegun = false;
    bool mEnded = false;
    Camera mSceneCamera;
    Camera mStampCamera;
};
