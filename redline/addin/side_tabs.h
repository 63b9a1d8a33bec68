/*
 * side_tabs.h - the add-in's five side-panel tabs: review tree, measure,
 * cross section, animation and stamps.
 *
 * Each tab is a SidePanelTab of the viewer's tab host with its tab type,
 * its title and two bitmaps from the add-in's resource library, and the
 * viewer thread's context and add-in it was made for. Its window is a
 * container the host asks for (CreateTabWindow); the pane inside it is
 * the tab's own. Whether the host shows a tab follows the current view
 * (and, for the stamp tab, its hidden flag; for the animation tab, the
 * animations of the current configuration).
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/nevraview/frame.h"

class RedlineAddIn;
class ViewerThreadContext;

class REDLINE_EXPORT RedlineTab : public SidePanelTab {
public:
    /* Tab types the tab host selects by. */
    enum : int32_t {
        kViewerTab = 4, // a tab of the viewer's own
        kCrossSection = 10,
        kMeasure = 11,
        kReviewTree = 12,
        kAnimation = 13,
        kStamp = 15,
    };

    /* Loads the title (string title_id) and the bitmaps a_id and b_id of
     * the resource library. */
    RedlineTab(ViewerThreadContext *context, RedlineAddIn *addin, int32_t tab_type, uint32_t title_id,
               uint32_t bitmap_a_id, uint32_t bitmap_b_id);
    /* Deletes the bitmaps and the container window. */
    ~RedlineTab() override;

    EString GetTitle() override { return mTitle; }
    platform::Handle GetBitmapA() override { return mBitmapA; }
    platform::Handle GetBitmapB() override { return mBitmapB; }
    /* Makes the container window in parent at rect; style 0 means a
     * visible child that clips its siblings and children. Answers the
     * container (kNullHandle when it cannot be made). */
    platform::Handle CreateTabWindow(platform::Handle parent, platform::Rect rect, EString const &name,
                                     uint32_t style) override;
    platform::Handle GetWindow() override { return mWindow; }
    /* A current view exists (the thread's frame has one). */
    bool IsAvailable() override;

    ViewerThreadContext *Context() const { return mContext; }
    RedlineAddIn *AddIn() const { return mAddIn; }

protected:
    /* The current view of the tab's thread, or null. */
    class TolvarView *CurrentTabView() const;

private:
    ViewerThreadContext *mContext;
    RedlineAddIn *mAddIn;
    EString mTitle;
    platform::Handle mBitmapA;
    platform::Handle mBitmapB;
    platform::Handle mWindow = platform::kNullHandle;
};

/* The review tree of the current document's comments. */
class REDLINE_EXPORT ReviewTreeTab : public RedlineTab {
public:
    ReviewTreeTab(ViewerThreadContext *context, RedlineAddIn *addin);
};

/* The measure engine's pane. */
class REDLINE_EXPORT MeasureTab : public RedlineTab {
public:
    MeasureTab(ViewerThreadContext *context, RedlineAddIn *addin);
};

/* The section view's pane: shown for a current view of a part or an
 * assembly (not of a drawing). */
class REDLINE_EXPORT CrossSectionTab : public RedlineTab {
public:
    CrossSectionTab(ViewerThreadContext *context, RedlineAddIn *addin);
    bool IsAvailable() override;
};

/* The animations of the current configuration: shown when the view's
 * model has animations and the current configuration offers them. */
class REDLINE_EXPORT AnimationTab : public RedlineTab {
public:
    AnimationTab(ViewerThreadContext *context, RedlineAddIn *addin);
    bool IsAvailable() override;
};

/* The reviewer's stamps: shown while not hidden and a view exists. Its
 * first activation makes the host read the tabs' availability again. */
class REDLINE_EXPORT StampTab : public RedlineTab {
public:
    StampTab(ViewerThreadContext *context, RedlineAddIn *addin);
    bool IsAvailable() override;
    void OnActivate(bool active) override;
    bool IsHidden() const { return mHidden; }
    void SetHidden(bool hidden) { mHidden = hidden; }

private:
    bool mHidden = false;
    bool mActivated = false;
};
