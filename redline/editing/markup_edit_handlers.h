/*
 * markup_edit_handlers.h - pointing at, selecting, dragging, editing and
 * deleting markup already in a document, under whichever operator
 * dispatches the view's mouse events.
 *
 * MarkupEditHandlerLink belongs to the document's add-in data; when an
 * operator announces its event dispatcher (event 202) for the link's
 * document, the link adds its MarkupEditHandlers to it. The handlers
 * classify what is under the pointer by segment name (markup_kind.h),
 * highlight it, show yellow handle dots on the selected item in
 * "filled_highlight" under the view's active sheet, start the item's
 * editor on a handle press, a drag of more than 3 pixels or a double
 * click, delete the selected item with the Delete key and build the
 * context menu of a right click. The end of every drag that an editor
 * took marks the document's model changed, whichever editor it was.
 *
 * GUI thread only; graphics through the calling thread's manager.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/nevraview/event_dispatcher.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/viewer_event_listener.h"
#include "redline/editing/dispatcher_list.h"
#include "tolvar.h"

class EDocument;
class EModifyMarkup;
class ESelectionSet;
class RedlineAddIn;

class REDLINE_EXPORT MarkupEditHandlers : public EMouseMoveHandler,
                                          public EMouseDragHandler,
                                          public EMouseClickHandler,
                                          public EKeyPressHandler,
                                          public EContextMenuHandler,
                                          public ESheetDialogResponder {
public:
    /* Sets the view's pick options ("selection proximity = 0.3", related
     * selections up to 9, only polylines, edges and text selectable). */
    explicit MarkupEditHandlers(EDocument *document);
    /* Deletes the editor and removes both highlights. */
    ~MarkupEditHandlers() override;

    bool OnMouseMove(NevraEventInfo &event, bool handled) override;
    bool OnBeginDrag(NevraEventInfo &event) override;
    bool OnDrag(NevraEventInfo &event) override;
    bool OnCancelDrag() override;
    bool OnEndDrag(NevraEventInfo &event) override;
    bool OnClick(NevraEventInfo &event) override;
    bool OnDoubleClick(NevraEventInfo &event) override;
    bool OnKeyDown(NevraEventInfo &event) override;
    bool OnKeyUp(NevraEventInfo &) override { return false; }
    bool OnContextMenu(NevraEventInfo &event) override;
    /* The text dialog of a double click closed: the editor applies it and
     * goes. */
    void SheetDialogDismissed(ESheetDialog *dialog) override;

    /* Clears the selection and every key (events 2002, 2003). */
    void ResetSelection();
    /* Edits the selected item's text (event 2005). */
    void BeginTextEdit();
    /* Event 106: the editor goes. */
    void DropEditor();

    /* What the last pick found. */
    int32_t Kind() const { return mKind; }
    int32_t EditorType() const { return mEditorType; }
    TC_Key SelectedItem() const { return mSelectedItem; }
    TC_Key SelectedOwner() const { return mSelectedOwner; }
    TC_Key SelectedKey() const { return mSelectedKey; }
    TC_Key HoverItem() const { return mHoverItem; }
    TC_Key HoverOwner() const { return mHoverOwner; }
    TC_Key HighlightedKey() const { return mHighlightedKey; }
    EModifyMarkup *Editor() const { return mEditor; }
    bool Editing() const { return mEditing; }
    /* The handle points in viewpoint coordinates once drawn. */
    int HandleCount() const { return mHandleCount; }
    float const *HandlePoint(int i) const { return &mHandles[3 * i]; }
    ESelectionSet *SelectionSet() const { return mSelectionSet.get(); }

private:
    enum Which { kHover, kSelection };

    static void OnViewerEvent(EAppEvent *event, int kind, void *context);
    void StorePositions(NevraEventInfo const &event);
    bool PickItem(bool select);
    void Unhighlight(Which which, bool keep_type);
    void Highlight(bool select);
    /* Draws the view again whole, at once, with the selection as it now is:
     * what a drag leaves shows without waiting for another update. */
    void ShowSelectionNow();
    void ShowHandles(TC_Key item);
    bool ReadHandlePoints(TC_Key item);
    bool HitHandle(NevraEventInfo const &event);
    void SelectUnderCursor();
    EModifyMarkup *MakeEditor(int32_t type);
    void DeleteEditor();
    /* The viewpoint length of n pixels. */
    float PixelLength(float pixels) const;
    void RefreshStates();

    EDocument *mDocument;
    float mViewpoint[3] = {0, 0, 0};
    float mWindow[3] = {0, 0, 0};
    float mPress[3] = {0, 0, 0};
    int32_t mKind = 0;
    EString mPathname;
    TC_Key mHoverItem = -1;
    TC_Key mHighlightedKey = -1;
    TC_Key mHoverOwner = -1;
    bool mHoverIsMarkup = false;
    bool mPrevHoverIsMarkup = false;
    TC_Key mSelectedItem = -1;
    TC_Key mSelectedKey = -1;
    TC_Key mSelectedOwner = -1;
    bool mSelectedIsMarkup = false;
    bool mPrevSelectedIsMarkup = false;
    EModifyMarkup *mEditor = nullptr;
    bool mEditing = false;
    int32_t mHandleIndex = 0;
    std::vector<float> mHandles;
    int mHandleCount = 0;
    int32_t mEditorType = 99;
    bool mCursorSet = false;
    std::unique_ptr<ESelectionSet> mSelectionSet;
    RedlineAddIn *mAddIn;
    ViewerEventListener mListener;
};

/* The document's markup edit handlers and their registration. */
class REDLINE_EXPORT MarkupEditHandlerLink : public MarkupEditHolder {
public:
    explicit MarkupEditHandlerLink(EDocument *document);
    ~MarkupEditHandlerLink() override;

    TC_Key SelectedItemKey() const override { return mHandlers->SelectedKey(); }
    /* The editor whose drag is under way, for a save (EModifyMarkup::
     * SetUnfinishedAside). */
    void SetUnfinishedAside(bool aside) override;
    MarkupEditHandlers *Handlers() const { return mHandlers.get(); }

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);

    EDocument *mDocument;
    std::unique_ptr<MarkupEditHandlers> mHandlers;
    /* The dispatchers the handlers were added to and that have not gone:
     * the handlers leave them when the link goes. */
    DispatcherList mDispatchers;
    ViewerEventListener mListener;
};
