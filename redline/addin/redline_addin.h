/*
 * redline_addin.h - the markup add-in object: what the viewer starts
 * through NevraInitAddIn, one per viewer thread.
 *
 * At start-up the object registers the add-in's commands, its toolbar
 * bitmap and its accelerators with the thread's frame, puts its five tabs
 * on the frame's tab host, listens to the viewer's events, and from then
 * on turns every command id the frame passes it into an action: a markup
 * tool, a command, or a feature switch (command_dispatch.cpp).
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/handle_table.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/events.h"
#include "redline/addin/command_state_table.h"
#include "redline/addin/document_data.h"
#include "redline/addin/viewer_event_listener.h"

class AnimationTab;
class EDocument;
class EFile;
class MeasureEngineState;
class CrossSectionTab;
class MeasureTab;
class ReviewTreeTab;
class StampTab;
class TolvarView;
class ViewerApplication;
class ViewerFrame;

/* Fires the add-in's own events through the thread's event source it
 * was made with. */
class REDLINE_EXPORT EventSender {
public:
    explicit EventSender(ViewerEventSource *source) : mSource(source) {}
    virtual void Fire(EAppEvent *event)
    {
        if (mSource)
            mSource->Send(event);
    }
    virtual ~EventSender() = default;
    ViewerEventSource *Source() const { return mSource; }

private:
    ViewerEventSource *mSource;
};

class REDLINE_EXPORT RedlineAddIn : public ViewerAddIn, public AddInInfo {
public:
    /* Made by NevraInitAddIn for app on the calling (GUI) thread. */
    explicit RedlineAddIn(ViewerApplication *app);
    ~RedlineAddIn() override;
    RedlineAddIn(const RedlineAddIn &) = delete;
    RedlineAddIn &operator=(const RedlineAddIn &) = delete;

    /* ---- the viewer's add-in operations ---- */
    /* The frame's idle time: recomputes every command state and sends the
     * changed ones to the toolbars; answers 0 (command_states.cpp). */
    int OnIdle() override;
    /* The add-in's accelerators, for the frame window; 1 when msg was
     * one of them (and its command sent). */
    int PreTranslateMessage(platform::ui::Message *msg) override;
    /* The command dispatch. */
    void OnCommand(uintptr_t value, int32_t id, intptr_t parameter) override;

    /* ---- the add-in's description ---- */
    EString GetAddInName() override { return EString("Redline AddIn"); }
    /* The add-in's name for the current document when it is an
     * assembly, else empty. */
    EString GetDocumentMenuName() override;
    /* Imports the animation file path into the current view's model;
     * false without a current view or when the import failed (the file
     * could not be read, or was refused for what it would write). */
    bool ImportFile(ViewerThreadContext *context, EString const &path) override;

    /* Registers the add-in with frame (start-up, in the frame's order). */
    void RegisterWithFrame(ViewerFrame *frame);

    /* ---- command states and toolbars (command_states.cpp) ---- */
    /* After a command or event: recomputes the states that follow the
     * current view (not while the view is suspended), sends the changed
     * states to the toolbars and sends event 134 through the add-in's
     * sender. Without a view it only disables the view's style and
     * explode commands, and sends nothing. */
    void RefreshCommandStates();
    /* Whether a markup save of the current view can keep anything: the
     * view has reviews (counted afresh at each call) and saving is
     * switched on (the Dimension tool that greys Save for its while does
     * not count). */
    bool CanSaveMarkup();
    /* Whether New Comment may make a comment now: not while the open
     * comment is still empty (a double click on New makes one comment). */
    bool CanMakeNewComment();
    /* The comment Reply answers: the one of the markup selection, else the
     * one the review tree shows chosen; -1 when neither. */
    TC_Key CommentToReplyTo() const;
    /* Asks the review-tree tab to rebuild itself (its Refresh). */
    void RefreshReviewTab();
    /* Redraws the cross-section pane's buttons from the current view
     * (cross_section_tab.cpp); nothing before the pane exists. */
    void RefreshSectionTab();
    /* The frame is ready for toolbars: makes the markup toolbar, and one
     * toolbar on each of the viewer's tabs 4 and 2, all over the command
     * state table; marks the toolbar commands changed so that the next
     * update sends them all; registers the pane toolbars' resources.
     * Every call makes a new set. */
    void CreateMarkupToolbars();
    /* Shows (when show and the viewer's markup toolbar option allow) or
     * hides the markup toolbar; then the tab host reads its tabs again. */
    void ShowMarkupToolbar(bool show);

    /* ---- markup mode (command_dispatch.cpp) ---- */
    /* Puts view (null: the current view) into markup mode with the
     * reviewer's review current: an open comment is closed, the review is
     * made when the reviewer has none (and a new comment is then pending)
     * or made current, the view fitted and the review tree brought to the
     * front. Nothing more when the reviewer's review already is current. */
    void EnterMarkupMode(TolvarView *view);
    /* Leaves comment mode (the exit command with flag) when the view has a
     * current review; then refreshes the command states. */
    void ExitCommentModeIfActive(TolvarView *view, bool flag);

    /* ---- state other parts of the add-in read and write ---- */
    EString name;
    int32_t savedReviewKey = -1;
    int32_t savedOpenCommentKey = -1;
    bool savedNewCommentPending = false;
    bool newCommentPending = false;
    /* The markup selection. */
    int32_t selectedItemKey = -1;
    bool selectedIsComment = false;
    int32_t selectedAcceptedState = 0; // 0 none, 1 accepted, 2 rejected
    int32_t selectedCommentKey = -1;
    /* Set when the review tree no longer shows the scene's reviews. */
    bool reviewTreeDirty = false;
    /* Feature switches. */
    bool saveMenuEnabled = true;
    bool toolbarEnabled = true;
    bool loadSilently = false;
    bool viewPresent = true;
    bool markupTabEnabled = true;
    bool stampTabEnabled = true;
    bool noTablet = true;
    platform::Handle markupToolbar = platform::kNullHandle;
    int32_t sectionStoreKey = -1;

    CommandStateTable &StateTable() { return mStates; }
    EventSender &Sender() { return mSender; }
    DocumentDataManager &DocumentData() { return mDocumentData; }
    platform::Handle Accelerators() const { return mAccelerators; }
    ReviewTreeTab *GetReviewTreeTab() const { return mReviewTree; }
    MeasureTab *GetMeasureTab() const { return mMeasure; }
    CrossSectionTab *GetCrossSectionTab() const { return mCrossSection; }
    AnimationTab *GetAnimationTab() const { return mAnimation; }
    StampTab *GetStampTab() const { return mStamp; }

private:
    // The review tree's toolbars and menu run the add-in's commands.
    friend class ReviewTreePanel;

    static void OnViewerEvent(EAppEvent *event, int kind, void *context);

    /* Event handlers (viewer_events.cpp). */
    void HandleViewerEvent(EAppEvent *event);
    void ResetMarkupState(int32_t code);
    void PickCommentIcon(float x, float y);
    void ReloadReviewState(bool opened);
    void MergeAutoLoadedMarkup();
    void PrepareDocumentSave(EDocument *document, EFile *file);
    void StoreSectionForSave(TolvarView *view);
    void RestoreAfterDocumentSave(EDocument *document);
    void SuspendMeasureState(MeasureEngineState *state);
    void ResumeMeasureState(MeasureEngineState *state);
    void CloseDocumentComments(EDocument *document);
    void ResetViewTools();
    void SyncCutGeometryVisibility();
    void ReapplySectionForDocument(EDocument *document);
    void ReapplySection();
    void ApplyViewSection(TolvarView *view, int notify_pane, int redraw);
    void ApplyCommentInfoEvent(void const *payload);
    void ShowReviewTabIfComments();

    /* Command routines (command_dispatch.cpp). */
    void StartMarkupOperator(int32_t id);
    void ToggleMarkupMode();
    void ToggleMoveComponent();
    void ToggleMeasure(int32_t id);
    void ToggleDimension(int32_t id);
    void RunDimensionAction();
    void ShowStampTab();
    void ToggleImageMarkup();
    void RunSectionCommand(uintptr_t value, int32_t id, intptr_t parameter);
    void ResetComponentPlacement();
    void RunComponentMenuItem(int32_t id);
    void RunExplode();
    void RequestCommentProperties(bool with_selection);
    void SetStampTabHidden(bool hidden);
    void AnswerExplodeState(intptr_t parameter);
    void AnswerCanExplode(intptr_t parameter);
    void SelectTab(int32_t tab_type);

    CommandStateTable mStates;
    EventSender mSender;
    ViewerEventListener mListener;
    platform::Handle mAccelerators = platform::kNullHandle;
    /* The image lists given to the toolbars made so far; they live as long
     * as the add-in, since the frame keeps the toolbars. */
    std::vector<platform::Handle> mToolbarImages;
    ReviewTreeTab *mReviewTree = nullptr;
    MeasureTab *mMeasure = nullptr;
    CrossSectionTab *mCrossSection = nullptr;
    AnimationTab *mAnimation = nullptr;
    StampTab *mStamp = nullptr;
    DocumentDataManager mDocumentData;
};

extern "C" {
/* The add-in library's entry point: a new add-in object for the calling
 * thread of the viewer app, registered with the thread's frame; null when
 * it cannot be made. */
REDLINE_EXPORT ViewerAddIn *NevraInitAddIn(ViewerApplication *app);
}
