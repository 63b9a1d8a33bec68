/*
 * side_tabs.h - the add-in's five side-panel tabs: review tree, measure,
 * cross section, animation and stamps.
 *
 * Each tab is a SidePanelTab of the viewer's tab host with its tab type,
 * its title and two bitmaps from the add-in's resource library, and the
 * viewer thread's context and add-in it was made for. Its window is a
 * container the host asks for (CreateTabWindow); when the container is
 * made it makes the tab's pane inside it, a dialog from the tab's dialog
 * template (pane_dialog.h), and keeps it covering its client area (a
 * little larger, so that the dialog's own edges stay out of sight) except
 * while it is minimised or has no width. Whether the host shows a tab
 * follows the current view (and, for the stamp tab, its hidden flag; for
 * the animation tab, the animations of the current configuration).
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include <memory>

#include "graphics/manager/EString.h"
#include "platform/nevraview/frame.h"
#include "redline/addin/pane_dialog.h"

class AnimationDialog;
class CrossSectionDialog;
class MeasurePanel;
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
     * the resource library; the pane will be made from dialog template
     * dialog_id. */
    RedlineTab(ViewerThreadContext *context, RedlineAddIn *addin, int32_t tab_type, uint32_t title_id,
               uint32_t bitmap_a_id, uint32_t bitmap_b_id, uint32_t dialog_id);
    /* Deletes the bitmaps, then the pane, then the container window. */
    ~RedlineTab() override;

    /* A copy of the title: changing it leaves the tab's. */
    EString GetTitle() override { return EString(mTitle); }
    platform::Handle GetBitmapA() override { return mBitmapA; }
    platform::Handle GetBitmapB() override { return mBitmapB; }
    /* Makes the container window in parent at rect, with the pane in it;
     * style 0 means a visible child that clips its siblings and children.
     * Answers the container (kNullHandle when it cannot be made). A pane
     * that cannot be made leaves the container empty; when even its
     * object cannot be had, the thread's last error says so
     * (platform::gdi::kErrorNotEnoughMemory). */
    platform::Handle CreateTabWindow(platform::Handle parent, platform::Rect rect, EString const &name,
                                     uint32_t style) override;
    platform::Handle GetWindow() override { return mWindow; }
    /* A current view exists (the thread's frame has one). */
    bool IsAvailable() override;

    ViewerThreadContext *Context() const { return mContext; }
    RedlineAddIn *AddIn() const { return mAddIn; }
    /* The pane, null until the container made it. */
    PaneDialog *Pane() const { return mPane.get(); }
    /* The pane's dialog, 0 when there is none. */
    platform::Handle PaneWindow() const { return mPane ? mPane->GetWindow() : platform::kNullHandle; }
    uint32_t DialogTemplate() const { return mDialogId; }

protected:
    /* The current view of the tab's thread, or null. */
    class TolvarView *CurrentTabView() const;
    /* A new pane object of the tab's kind (not yet made), or null when it
     * cannot be had. The add-in's panes are white. */
    virtual PaneDialog *MakePane();

private:
    static intptr_t ContainerProc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    /* The container's creation: the pane goes into container. */
    void CreatePane(platform::Handle container);

    ViewerThreadContext *mContext;
    RedlineAddIn *mAddIn;
    EString mTitle;
    platform::Handle mBitmapA;
    platform::Handle mBitmapB;
    uint32_t mDialogId;
    std::unique_ptr<PaneDialog> mPane;
    /* The pane's size as its template made it, less what it overhangs the
     * tab's window by. */
    platform::Size mPaneSize{0, 0};
    platform::Handle mWindow = platform::kNullHandle;
};

/* The review tree of the current document's comments (its pane is a
 * ReviewTreePanel, review_tree_panel.h). */
class REDLINE_EXPORT ReviewTreeTab : public RedlineTab {
public:
    ReviewTreeTab(ViewerThreadContext *context, RedlineAddIn *addin);
    /* Rebuilds the tree (refresh: repaint it at once). */
    void Refresh(int refresh) override;
    /* The pane's key handler. */
    int PreTranslateMessage(platform::ui::Message *msg) override;
    /* The pane, null until the container made it. */
    class ReviewTreePanel *Panel() const;

protected:
    PaneDialog *MakePane() override;
};

/* The measure engine's pane. Shown, it is usable exactly when the model
 * may be measured and the view allows measuring. */
class REDLINE_EXPORT MeasureTab : public RedlineTab {
public:
    MeasureTab(ViewerThreadContext *context, RedlineAddIn *addin);
    void OnActivate(bool active) override;
    /* Hands msg to the measure panel's keys (measure_tab.cpp); answers 0. */
    int PreTranslateMessage(platform::ui::Message *msg) override;
    /* The measure panel, null until the container made it. */
    MeasurePanel *Panel() const;

protected:
    PaneDialog *MakePane() override;
};

/* The section view's pane: shown for a current view of a part or an
 * assembly (not of a drawing). */
class REDLINE_EXPORT CrossSectionTab : public RedlineTab {
public:
    CrossSectionTab(ViewerThreadContext *context, RedlineAddIn *addin);
    bool IsAvailable() override;
    /* The Alt-letter shortcuts of the pane (cross_section_tab.cpp);
     * answers 0. */
    int PreTranslateMessage(platform::ui::Message *msg) override;
    /* The pane, null until the container made it. */
    CrossSectionDialog *Dialog() const;

protected:
    PaneDialog *MakePane() override;
};

/* The animations of the current configuration: shown when the view's
 * model has animations and the current configuration offers them. */
class REDLINE_EXPORT AnimationTab : public RedlineTab {
public:
    AnimationTab(ViewerThreadContext *context, RedlineAddIn *addin);
    bool IsAvailable() override;
    /* Repaints the host's window and lists the animations again
     * (animation_tab.cpp). */
    void Refresh(int) override;
    /* The pane, null until the container made it. */
    AnimationDialog *Dialog() const;

protected:
    /* The animation pane keeps the dialog colour. */
    PaneDialog *MakePane() override;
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

protected:
    /* The stamp list (stamp_tab.h). */
    PaneDialog *MakePane() override;

private:
    bool mHidden = false;
    bool mActivated = false;
};
