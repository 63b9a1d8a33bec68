/*
 * stamp_edit_handlers.h - selecting, moving, resizing and deleting placed
 * stamps with the mouse and the Delete key, under whichever operator
 * dispatches the view's mouse events, and the picture pass before a
 * document is written.
 *
 * StampEditHandlerLink belongs to the document's add-in data and is made
 * before the markup edit handlers' link, so its handlers are offered each
 * event first. On event 202 for its document it adds its StampEditHandlers
 * to the announced dispatcher; on event 158 it runs the picture pass
 * (picture_pass.h). A stamp ("stamp_<n>") is picked by its segment name,
 * gets four handle dots at its corners in "filled_highlight" under the
 * view's active sheet (drawn with the stamp's own camera outside documents
 * of model type 1) and is edited by the stamp editor, or the image editor
 * in documents of model type 1. Nothing is hover-highlighted.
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
#include "redline/addin/redline_hooks.h"
#include "redline/addin/viewer_event_listener.h"
#include "tolvar.h"

class EDocument;
class EModifyMarkup;
class ESelectionSet;
class RedlineAddIn;

class REDLINE_EXPORT StampEditHandlers : public EMouseMoveHandler,
                                         public EMouseDragHandler,
                                         public EMouseClickHandler,
                                         public EKeyPressHandler {
public:
    explicit StampEditHandlers(EDocument *document);
    /* Deletes the editors and removes both highlights. */
    ~StampEditHandlers() override;

    bool OnMouseMove(NevraEventInfo &event, bool handled) override;
    bool OnBeginDrag(NevraEventInfo &event) override;
    bool OnDrag(NevraEventInfo &event) override;
    bool OnCancelDrag() override;
    bool OnEndDrag(NevraEventInfo &event) override;
    bool OnClick(NevraEventInfo &event) override;
    bool OnDoubleClick(NevraEventInfo &) override { return false; }
    bool OnKeyDown(NevraEventInfo &event) override;
    bool OnKeyUp(NevraEventInfo &) override { return false; }

    /* Forgets the selected stamp's handles (the picture pass deletes
     * their drawing). */
    void ClearSelection();

    int32_t Kind() const { return mKind; }
    TC_Key SelectedItem() const { return mSelectedItem; }
    TC_Key SelectedKey() const { return mSelectedKey; }
    EModifyMarkup *Editor() const { return mStampEditor ? mStampEditor : mImageEditor; }
    bool Editing() const { return mEditing; }
    int HandleCount() const { return mHandleCount; }
    float const *HandlePoint(int i) const { return mHandles[i]; }

    /* Whether key is a segment whose pathname contains "stamp_". */
    static bool IsStampSegment(TC_Key key);

private:
    enum Which { kHover, kSelection };

    void StorePositions(NevraEventInfo const &event);
    bool PickItem(bool select);
    void Unhighlight(Which which);
    void Highlight();
    void ShowHandles(TC_Key item);
    /* Converts count points in place inside the stamp's space. */
    void ConvertInStampSpace(char const *from, char const *to, float (*points)[3], int count);
    float HandleRadius() const;
    bool HitHandle(NevraEventInfo const &event);
    void SelectUnderCursor();
    void SetPickOptions();
    void MakeEditor();
    void DeleteEditors();
    bool ModelTypeOne() const;

    EDocument *mDocument;
    float mViewpoint[3] = {0, 0, 0};
    float mWindow[3] = {0, 0, 0};
    float mPress[3] = {0, 0, 0};
    int32_t mKind = 0;
    EString mPathname;
    TC_Key mHoverItem = -1;
    TC_Key mHighlightedKey = -1;
    TC_Key mHoverOwner = -1;
    bool mHoverFound = false;
    TC_Key mSelectedItem = -1;
    TC_Key mSelectedKey = -1;
    TC_Key mSelectedOwner = -1;
    bool mEditing = false;
    bool mCursorSet = false;
    int32_t mHandleIndex = 0;
    float mHandles[5][3] = {};
    int mHandleCount = 0;
    /* The stamp's camera (outside model type 1). */
    float mCamera[3][3] = {};
    float mCameraField[2] = {0, 0};
    EString mProjection;
    EModifyMarkup *mStampEditor = nullptr;
    EModifyMarkup *mImageEditor = nullptr;
    std::unique_ptr<ESelectionSet> mSelectionSet;
    RedlineAddIn *mAddIn;
};

/* The document's stamp edit handlers, their registration and the picture
 * pass. */
class REDLINE_EXPORT StampEditHandlerLink : public StampEditHolder {
public:
    explicit StampEditHandlerLink(EDocument *document);
    ~StampEditHandlerLink() override;

    StampEditHandlers *Handlers() const { return mHandlers.get(); }
    /* Event 158 for document (see picture_pass.h). */
    void PicturePass(EDocument *document);

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);

    EDocument *mDocument;
    std::unique_ptr<StampEditHandlers> mHandlers;
    std::vector<EOpEventDispatcher *> mDispatchers;
    ViewerEventListener mListener;
};
