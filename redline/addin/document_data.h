/*
 * document_data.h - what the add-in keeps per document: the mouse handler
 * sets with which markup, stamps, the section plane and components are
 * picked and dragged, the measure engine's state, the Dimension tool's
 * floating panel and the view's two overlay buttons.
 *
 * One RedlineDocumentData per document lives from the viewer's event 145
 * (a document was made) to its event 146 (it goes away). The document
 * keeps it in its custom data slot under the manager's address; the
 * manager's map, keyed by document, finds it again for the frame's current
 * view. Keying by document rather than by view means that a view rebound
 * or freed while the document lives cannot leave an entry behind that a
 * later view at the same address would inherit.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <map>

#include "platform/nevrautils/ESheetDialog.h"
#include "redline/addin/dimension_panel.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/viewer_event_listener.h"

class EDocument;
class RedlineAddIn;
class TolvarView;
class ViewerFrame;

class REDLINE_EXPORT RedlineDocumentData : public ESheetDialogLauncher {
public:
    /* Makes the panel and the four handler holders (each by its hook;
     * none when the hook is empty) and hands the two overlay buttons to
     * the document's overlay commands under 1003 and 1004. */
    explicit RedlineDocumentData(EDocument *document);
    /* Deletes the holders (move-component, section handles, markup edit,
     * stamp edit), then ends the document's Measure operator before its
     * engine state goes, then the panel. */
    ~RedlineDocumentData() override;

    /* Sheet dialogs of the document open without an owner window. */
    bool LaunchSheet(ESheetDialog *dialog) override;

    EDocument *Document() const { return mDocument; }
    StampEditHolder *StampEdit() const { return mStampEdit; }
    MarkupEditHolder *MarkupEdit() const { return mMarkupEdit; }
    SectionHandleHolder *SectionHandles() const { return mSectionHandles; }
    MoveComponentHolder *MoveComponent() const { return mMoveComponent; }
    DimensionPanel &Panel() { return mPanel; }
    /* The measure state, null until first made (MeasureStateOf). */
    MeasureEngineState *MeasureState() const { return mMeasureState; }
    /* The measure state, made on first use (by its hook, or a plain one). */
    MeasureEngineState *EnsureMeasureState();

private:
    EDocument *mDocument;
    MeasureEngineState *mMeasureState = nullptr;
    StampEditHolder *mStampEdit = nullptr;
    MarkupEditHolder *mMarkupEdit = nullptr;
    SectionHandleHolder *mSectionHandles = nullptr;
    MoveComponentHolder *mMoveComponent = nullptr;
    DimensionPanel mPanel;
};

class REDLINE_EXPORT DocumentDataManager {
public:
    /* Connects to the calling thread's event source (events 145 and 146)
     * through the application object app; frame is the thread's frame. */
    DocumentDataManager(class ViewerApplication *app, ViewerFrame *frame);
    /* Deletes the data of every document still known. */
    ~DocumentDataManager();
    DocumentDataManager(const DocumentDataManager &) = delete;
    DocumentDataManager &operator=(const DocumentDataManager &) = delete;

    /* The data of the document whose view is the frame's current view,
     * null when there is none. */
    RedlineDocumentData *CurrentData() const;
    /* The data of document, or null. */
    RedlineDocumentData *DataOf(EDocument *document) const;
    ViewerFrame *Frame() const { return mFrame; }
    size_t Count() const { return mData.size(); }

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);
    void DocumentCreated(EDocument *document);
    void DocumentDestroyed(EDocument *document);

    ViewerEventListener mListener;
    ViewerFrame *mFrame;
    std::map<EDocument *, RedlineDocumentData *> mData; // not owning: the documents hold it
};

/* The data of the frame's current view for the add-in, or null. */
REDLINE_EXPORT RedlineDocumentData *CurrentDocumentData(RedlineAddIn *addin);
/* The document's measure engine state, made on first use (by its hook, or
 * a plain one). Null for null data. */
REDLINE_EXPORT MeasureEngineState *MeasureStateOf(RedlineDocumentData *data);
/* Shows the Dimension tool's panel of the document (one window per
 * document: the existing one is shown again). */
REDLINE_EXPORT void ShowDimensionDialog(RedlineDocumentData *data);
/* Opens dialog as a sheet of the current document; false when there is no
 * current document data or the dialog does not open. */
REDLINE_EXPORT bool LaunchSheetDialog(ESheetDialog *dialog);
