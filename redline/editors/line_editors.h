/*
 * line_editors.h - the editors of line and curve markup items.
 *
 * The line editor drags the end nearer the pointer (or the whole line),
 * snapping to model points and, unless the event's flags hold the right
 * button's bit, to the horizontal or vertical through the fixed end, with
 * the cursors that tell which; the line is written back from its fixed
 * end to its dragged end. The curve editor drags one control point (or
 * the whole curve); a curve's end points drag their neighbours along, so
 * that its ends stay straight.
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include <vector>

#include "platform/nevrautils/EMouseCursor.h"
#include "redline/editors/markup_editor.h"

class REDLINE_EXPORT EModifyLine : public EModifyMarkup {
public:
    EModifyLine(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    /* Drops the cursor the editor showed. */
    ~EModifyLine() override;

    /* Reads the line; the end nearer the pointer (the first on a tie)
     * becomes the dragged, second end. The item segment goes until
     * EndDrag; the preview is "line" under the window-space segment. */
    void BeginDrag(float const *point, NevraEventInfo &event) override;
    void Drag(float const *point, NevraEventInfo &event) override;
    /* Makes the item segment again and writes the line from the fixed to
     * the dragged end; the new key. */
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    bool GetExtents(float *min, float *max) override;

    float const *FixedEnd() const { return mFixed; }
    float const *DraggedEnd() const { return mDragged; }
    /* The cursor the editor asks the view for. */
    EMouseCursor const &Cursor() const { return mCursor; }

private:
    void ShowCursor(EMouseCursor const &cursor);
    void DrawPreview();

    float mFixed[3] = {}, mDragged[3] = {};
    float mFixedWindow[3] = {}, mDraggedWindow[3] = {};
    EMouseCursor mCursor;
    bool mBegun = false;
    bool mEnded = false;
};

class REDLINE_EXPORT EModifyCurve : public EModifyMarkup {
public:
    EModifyCurve(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    ~EModifyCurve() override;

    /* Reads the curve's control points and chooses the one nearest the
     * pointer (-1: the whole curve); its geometry gives way to the preview
     * "EModifyCurve" in the item until EndDrag. */
    void BeginDrag(float const *point, NevraEventInfo &event) override;
    void Drag(float const *point, NevraEventInfo &event) override;
    /* Writes the curve through the insert-polyline command; the item key. */
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    bool GetExtents(float *min, float *max) override;

    int Handle() const { return mHandle; }

private:
    void DrawPreview();

    std::vector<float> mPoints;     // world
    std::vector<float> mViewPoints; // viewpoint
    int mCount = 0;
    int mHandle = -1;
};
