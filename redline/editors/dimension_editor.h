/*
 * dimension_editor.h - the editor of a dimension stored in a comment (a
 * "measurements" item): it reloads the stored dimension into a live one
 * under the view's "measurements", hides the stored copy while the live
 * one is shown and hands the pointer events to it. When the editor goes,
 * the live dimension is written back into the comment in place of the
 * stored copy.
 *
 * Unlike the other editors it outlives EndDrag: the markup edit handlers
 * keep it while the dimension stays selected and ask its hit tests
 * whether a press belongs to it.
 *
 * An item whose path holds no "measurements" segment (or no dimension in
 * it) gets an editor that loads, hides and stores nothing; so does a
 * stored record that cannot be read.
 *
 * GUI thread only.
 */
#pragma once

#include <memory>

#include "redline/dimension/dimension_mgr.h"
#include "redline/editors/markup_editor.h"

class REDLINE_EXPORT EModifyDimension : public EModifyMarkup {
public:
    /* The editor of the stored dimension found from the picked segment
     * item below parent; its item key becomes the segment that owns the
     * dimension's text. */
    EModifyDimension(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    /* Writes a loaded dimension back into the comment. */
    ~EModifyDimension() override;

    void BeginDrag(float const *point, NevraEventInfo &event) override;
    void Drag(float const *point, NevraEventInfo &event) override;
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    void ApplyTextDialog(ESheetDialog *dialog) override;
    bool GetExtents(float *min, float *max) override;
    bool HitTest(float const *point) override;
    bool HitTestShape(float const *point) override;
    void RestoreVisibility() override;
    void ReleaseLocks() override;

    EPickedDimension const &Located() const { return mLocated; }
    /* The live dimension; null before the first BeginDrag or when nothing
     * could be loaded. */
    EDimension *Dimension() const { return mDimension; }
    EDimensionMgr *DimensionManager() const { return mManager.get(); }

private:
    /* Loads the stored dimension (once). */
    void Load();

    EPickedDimension mLocated;
    std::unique_ptr<EDimensionMgr> mManager;
    EDimension *mDimension = nullptr;
};
