/*
 * document_data.cpp - the add-in's per-document data and its manager.
 */
#include "redline/addin/document_data.h"

#include <new>
#include <vector>

#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_addin.h"

namespace {

// Keeps one RedlineDocumentData per document, from the viewer's created event until its destroyed
// event or the end of the manager. Events reach OnViewerEvent, which passes the document on to
// DocumentCreated or DocumentDestroyed. These two keep the document's custom data slot and the
// manager's map in step: the slot serves the duplicate test and the deletion, the map serves the
// lookups. The free functions get from the add-in and the frame's current view to that data, and
// give null or false when a link in the chain is absent.
constexpr int32_t kDocumentEvents[] = {nevraview::kEventDocumentCreated, nevraview::kEventDocumentDestroyed};
constexpr int32_t kCrossSectionButton = 1003;
constexpr int32_t kExplodeButton = 1004;

} // namespace

/* ---- RedlineDocumentData ---- */

RedlineDocumentData::RedlineDocumentData(EDocument *document) : mDocument(document), mPanel(document)
{
    // A hook row may be empty. Its holder then stays null from the header's initialiser, and the
    // destructor's delete of null does nothing, so neither place needs a further test.
    RedlineHooks const &hooks = Hooks();
    if (hooks.makeStampEditHolder)
        mStampEdit = hooks.makeStampEditHolder(document);
    if (hooks.makeMarkupEditHolder)
        mMarkupEdit = hooks.makeMarkupEditHolder(document);
    if (hooks.makeSectionHandleHolder)
        mSectionHandles = hooks.makeSectionHandleHolder(document);
    if (hooks.makeMoveComponentHolder)
        mMoveComponent = hooks.makeMoveComponentHolder(document);
    // The holder hooks above are called even for a null document; only the overlay buttons need
    // its UI, so they are skipped here.
    if (!document)
        return;
    EDocUI_Cmd_Mgr *commands = document->UI()->CmdMgr();
    if (hooks.makeCrossSectionOverlayButton)
        commands->AddCommand(kCrossSectionButton, hooks.makeCrossSectionOverlayButton(document));
    if (hooks.makeExplodeOverlayButton)
        commands->AddCommand(kExplodeButton, hooks.makeExplodeOverlayButton(document));
}

RedlineDocumentData::~RedlineDocumentData()
{
    delete mMoveComponent;
    delete mSectionHandles;
    delete mMarkupEdit;
    delete mStampEdit;
    if (mMeasureState) {
        // The operator reads the state while it runs: it ends first.
        EDocument *document = mMeasureState->Document();
        // A state without a document, or a document without an operator manager, has no operator
        // to end; the state itself is deleted either way.
        if (document && document->GetOperatorMgr())
            document->GetOperatorMgr()->ExitOperator(MeasureOperatorId());
        delete mMeasureState;
    }
}

bool RedlineDocumentData::LaunchSheet(ESheetDialog *dialog)
{
    return ESheetDialogLauncher::LaunchSheetInWindow(dialog, platform::kNullHandle);
}

MeasureEngineState *RedlineDocumentData::EnsureMeasureState()
{
    // The first successful call makes the state and later calls return the same pointer, which the
    // destructor deletes. If making it fails the member stays null, so the next call tries again.
    if (!mMeasureState) {
        auto const make = Hooks().makeMeasureState;
        mMeasureState = make ? make(mDocument) : new (std::nothrow) MeasureEngineState(mDocument);
    }
    return mMeasureState;
}

MeasureEngineState *MeasureStateOf(RedlineDocumentData *data) { return data ? data->EnsureMeasureState() : nullptr; }

void ShowDimensionDialog(RedlineDocumentData *data)
{
    if (data)
        data->Panel().Show(CurrentFrame());
}

/* ---- DocumentDataManager ---- */

DocumentDataManager::DocumentDataManager(ViewerApplication *app, ViewerFrame *frame)
    : mListener(nevraview::current_event_source(app), &DocumentDataManager::OnViewerEvent, this, true),
      mFrame(frame)
{
}

DocumentDataManager::~DocumentDataManager()
{
    // Documents still open lose their data with the add-in.
    std::vector<EDocument *> documents;
    // The keys are copied first because DocumentDestroyed erases from mData, which would
    // invalidate the iterator of a loop over the map itself.
    for (auto const &entry : mData)
        documents.push_back(entry.first);
    for (EDocument *document : documents)
        DocumentDestroyed(document);
}

void DocumentDataManager::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *self = static_cast<DocumentDataManager *>(context);
    // A call of another kind than kNotify concerns the subscription: it is answered with the two
    // event ids and carries no event to handle.
    if (kind != ViewerEventListener::kNotify) {
        self->mListener.Subscription(kind, kDocumentEvents, sizeof kDocumentEvents / sizeof kDocumentEvents[0]);
        return;
    }
    if (!event)
        return;
    // The payload is read before the id is tested, so an id added to kDocumentEvents must carry a
    // document pointer too.
    auto *document = event->Payload<EDocument *>();
    if (event->Id() == nevraview::kEventDocumentCreated)
        self->DocumentCreated(document);
    else if (event->Id() == nevraview::kEventDocumentDestroyed)
        self->DocumentDestroyed(document);
}

void DocumentDataManager::DocumentCreated(EDocument *document)
{
    if (!document)
        return;
    // A document announced twice keeps the data it has.
    if (document->GetCustomData(this))
        return;
    auto *data = new (std::nothrow) RedlineDocumentData(document);
    document->SetCustomData(this, data);
    mData[document] = data;
}

void DocumentDataManager::DocumentDestroyed(EDocument *document)
{
    if (!document)
        return;
    // For a document without data, both the delete and the erase do nothing. The slot is cleared
    // so that a repeated destroyed event finds null instead of a deleted pointer.
    delete static_cast<RedlineDocumentData *>(document->GetCustomData(this));
    document->SetCustomData(this, nullptr);
    mData.erase(document);
}

RedlineDocumentData *DocumentDataManager::DataOf(EDocument *document) const
{
    auto found = mData.find(document);
    return found == mData.end() ? nullptr : found->second;
}

RedlineDocumentData *DocumentDataManager::CurrentData() const
{
    TolvarView *view = mFrame ? mFrame->GetCurrentView() : nullptr;
    if (!view)
        return nullptr;
    // Each document is asked for its view at the time of the call, so the search follows a
    // document whose view has changed since it was created.
    for (auto const &entry : mData) {
        if (entry.first->GetView() == view)
            return entry.second;
    }
    return nullptr;
}

RedlineDocumentData *CurrentDocumentData(RedlineAddIn *addin)
{
    return addin ? addin->DocumentData().CurrentData() : nullptr;
}

bool LaunchSheetDialog(ESheetDialog *dialog)
{
    RedlineDocumentData *data = CurrentDocumentData(CurrentAddin());
    return data && data->LaunchSheet(dialog);
}
