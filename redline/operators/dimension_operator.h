/*
 * dimension_operator.h - the Dimension tool: builds one dimension at a time
 * from two clicks, places it with the mouse, asks for its text and files
 * the finished dimension into the open comment (or a new one) as a markup
 * item "measurements".
 *
 * While the operator runs, the view's "measurements" segment (its
 * dimension manager's) holds the dimensions being made; the holes' axis
 * markers show their rims. A click on a drawn dimension selects it: it can
 * then be dragged, deleted with Delete or the context menu, or deselected
 * with Escape. The operator turns itself off after one finished dimension,
 * on Escape with no pick taken, or when "Dimension On" is given again.
 *
 * The operator tells the Dimension panel what it does through viewer
 * events: 2012 and 2013 its units, 2010, 2011, 2008 and 2009 the selected
 * dimension's pick kinds and values, 2014 when none is selected, and 2016
 * with false when it ends.
 *
 * Differences from a plain reading of the tool's behaviour, on purpose:
 * with no comment open the constructor keeps the default text font, and
 * the destructor makes a new comment only when a finished dimension will
 * be moved into it.
 *
 * GUI thread only.
 */
#pragma once

#include <memory>

#include "platform/base/export.h"
#include "platform/nevraview/event_dispatcher.h"
#include "redline/addin/markup_text_dialog.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/viewer_event_listener.h"
#include "redline/dimension/dimension_commands.h"
#include "redline/dimension/dimension_mgr.h"

class ECameraMoveMouseHandler;
class RedlineAddIn;

/* The tool's cursor in the add-in's resources. */
constexpr unsigned int kDimensionCursor = 416;

class REDLINE_EXPORT EOpDimension : public EOpEventDispatcher,
                                    public ESheetDialogResponder,
                                    public EDimensionOperatorLink {
public:
    /* The operator for document's view, filing into comment (-1: none
     * open). */
    EOpDimension(TC_Key comment, RedlineAddIn *addin, EDocument *document);
    ~EOpDimension() override;

    int32_t GetOperatorID() override;
    bool NeedsCleanState() override { return true; }
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnRButtonDown(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;
    int OnKeyDown(NevraEventInfo &event) override;

    void SheetDialogDismissed(ESheetDialog *dialog) override;

    /* Gives the manager new length and angle unit codes (through the
     * units command: a change reformats every dimension). */
    void SetDimensionUnits(int32_t units, int32_t angle_unit);
    /* Deletes the selected dimension, if any. */
    void DeleteSelectedDimension();
    /* Shows or hides the holes' axis markers of the view. */
    void PrepareHoleMarkers(bool show);
    /* Events 2012 and 2013. */
    void AnnounceUnits() override;
    /* Events 2010, 2011, 2008 and 2009 of the selected dimension (none
     * when measuring is not allowed). */
    void AnnounceSelectedDimension() override;
    /* Event 2014. */
    void AnnounceNoDimension() override;
    /* Whether the view's model allows measuring. */
    bool IsMeasuringAllowed() const;

    /* What the dimension commands reach: the manager, the selected
     * dimension (the commands' current one, which selecting, deleting and
     * deselecting change) and the dimension held in editing, which the
     * operator never holds (editing happens in the markup editor): the
     * last stays null and its replacement notice has nothing to tell. */
    EDimensionMgr &Manager() override { return *mManager; }
    EDimension *&CurrentDimension() override { return mSelected; }
    EDimension *&SelectedDimension() override { return mEditing; }
    void EditedDimensionReplaced(EDimension *) override {}
    /* The dimension being made. */
    EDimension *DimensionInProgress() const { return mCurrent; }
    TC_Key CommentKey() const { return mCommentKey; }
    /* The picking switches of the Dimension panel's filters. */
    DimensionPickSwitches &PickSwitches() { return mSwitches; }

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);
    void AnnounceState();
    void ClearValueIfNotAllowed();
    /* Selects the drawn dimension at the event's position (-1: none). */
    void SelectDimensionAt(NevraEventInfo &event);
    void SelectDimensionByNumber(int32_t number);
    void AskDimensionText();
    void FinishDimension();
    void ResetDimension();
    /* Copies the panel's switches into the manager's picking. */
    void ApplyPickSwitches();
    /* Moves the finished dimensions into the comment. */
    void FileDimensions();

    ViewerEventListener mEventLink;
    bool mCancelled = false;
    RedlineAddIn *mAddIn;
    std::unique_ptr<EDimensionMgr> mManager;
    EDimension *mSelected = nullptr;
    EDimension *mCurrent = nullptr;
    EDimension *mEditing = nullptr;
    std::unique_ptr<ECameraMoveMouseHandler> mCamera;
    TC_Key mCommentKey = -1;
    EMarkupTextDialog *mDialog = nullptr;
    DimensionPickSwitches mSwitches;
};
