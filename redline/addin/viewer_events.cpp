/*
 * viewer_events.cpp - what the add-in object does with the viewer's
 * events: it reloads the review state when a document or a markup file
 * arrives, puts the view into a neutral state before the viewer writes a
 * document and restores it afterwards, opens the comment whose icon was
 * picked, and refreshes the command states after nearly every event.
 *
 * All events arrive on the viewer's GUI thread, one at a time.
 */
#include "redline/addin/redline_addin.h"

#include <strings.h>

#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "mdreader/EFile.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/operators.h"
#include "platform/nevraview/options.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevrautils/LocalUtils.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/document_data.h"
#include "redline/addin/markup_file.h"
#include "redline/addin/markup_merge.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/comment_display.h"

namespace {

/* Payload of event 158. */
struct DocumentFile {
    EDocument *document;
    EFile *file;
};

/* Payload of event 2000: a pointer to this pair. */
struct CommentInfoValue {
    ECommentInfo *info;
    int32_t value;
};

constexpr char kScratch[] = "/include library/scratch";

/* Whether key lies in the scratch tree a markup save builds: its keys
 * may no longer name the segments they named before the save. */
bool IsScratchSegment(TC_Key key)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !TolvarUtils::IsValidSegmentKey(key))
        return false;
    EString path;
    manager->TC_Show_Segment(key, path);
    char const *text = path.GetAsUTF8();
    size_t const n = sizeof kScratch - 1;
    return text && strncasecmp(text, kScratch, n) == 0 && (text[n] == '\0' || text[n] == '/');
}

/* Whether event 158 acts for a file of extension: the viewer's own
 * documents, and "zip", "htm" and "exe" whatever their case. */
bool SavesReviewState(EString const &extension)
{
    if (LocalUtils::IsVellorasExtension(extension))
        return true;
    char const *text = extension.GetAsUTF8();
    if (!text)
        return false;
    for (char const *kind : {"zip", "htm", "exe"}) {
        if (strcasecmp(text, kind) == 0)
            return true;
    }
    return false;
}

EDocument *document_of(TolvarView *view) { return view ? DocumentOfView(view) : nullptr; }

/* The last name of the segment's pathname, as the graphics core splits
 * it. */
std::string last_name(ITolvarManager *manager, TC_Key key)
{
    EString path, name;
    manager->TC_Show_Segment(key, path);
    char const *text = path.GetAsUTF8();
    if (!text || !manager->TC_Parse_String(text, "/", -1, name))
        return std::string();
    char const *result = name.GetAsUTF8();
    return result ? result : "";
}

/* The comment whose icon the current selection, or one of its related
 * selections, picked; -1 when none did. The second key of a selection's
 * key path is the segment holding the picked item; a path shorter than
 * that holds no icon. */
TC_Key PickedIconComment(ITolvarManager *manager)
{
    do {
        int32_t count = 0;
        manager->TC_Show_Selection_Keys_Count(&count);
        if (count >= 2) {
            std::vector<TC_Key> keys(static_cast<size_t>(count));
            manager->TC_Show_Selection_Keys(&count, keys.data());
            if (count >= 2 && last_name(manager, keys[1]).find("icon") != std::string::npos)
                return manager->TC_KShow_Owner_By_Key(keys[1]);
        }
    } while (manager->TC_Find_Related_Selection());
    return -1;
}

} // namespace

void RedlineAddIn::HandleViewerEvent(EAppEvent *event)
{
    switch (event->Id()) {
    case 110:
        ResetMarkupState(event->Payload<int32_t>());
        break;
    case 111: {
        struct Position {
            float x, y;
        } const at = event->Payload<Position>();
        PickCommentIcon(at.x, at.y);
        RefreshCommandStates();
        break;
    }
    case 100:
    case 101:
        ReloadReviewState(event->Id() == 100);
        break;
    case 102:
        MergeAutoLoadedMarkup();
        break;
    case 158: {
        DocumentFile const saving = event->Payload<DocumentFile>();
        // The document's file keeps its markup as a markup save does:
        // finished items only, and a dragged item as it was. Only a
        // document the add-in keeps data for has tools of its own.
        if (DocumentData().DataOf(saving.document))
            SetUnfinishedMarkupAside(saving.document, true);
        PrepareDocumentSave(saving.document, saving.file);
        break;
    }
    case 159: {
        EDocument *const saved = event->Payload<EDocument *>();
        RestoreAfterDocumentSave(saved);
        if (DocumentData().DataOf(saved))
            SetUnfinishedMarkupAside(saved, false);
        break;
    }
    case 117:
        CloseDocumentComments(event->Payload<EDocument *>());
        break;
    case 112:
    case 113:
    case 114:
        RefreshCommandStates();
        break;
    case 131:
        ResetViewTools();
        break;
    case 127:
        CreateMarkupToolbars();
        RefreshCommandStates();
        break;
    case 118:
        SyncCutGeometryVisibility();
        break;
    case 136:
        LeaveComment();
        if (TolvarView *view = CurrentView())
            view->Update();
        RefreshCommandStates();
        break;
    case 137:
        if ((event->Payload<int32_t>() & 0x4) && IsConfigExploded(CurrentView()))
            RunExplode();
        RefreshCommandStates();
        break;
    case 122:
        ReapplySectionForDocument(event->Payload<EDocument *>());
        break;
    case 2000:
        ApplyCommentInfoEvent(event->Payload<CommentInfoValue *>());
        break;
    case 132:
        ReapplySection();
        break;
    case 129:
        ShowMarkupToolbar(false);
        RefreshCommandStates();
        break;
    case 130:
        ShowMarkupToolbar(true);
        RefreshCommandStates();
        break;
    case 133:
        if (RedlineAddIn *current = CurrentAddin())
            current->RefreshCommandStates();
        RefreshCommandStates();
        break;
    case 107:
        ShowReviewTabIfComments();
        break;
    case 2007:
        event->SetPayload<uint8_t>(toolbarEnabled ? 1 : 0);
        RefreshCommandStates();
        break;
    case 2019:
        // A save writes the reviews; with none, or with saving switched
        // off, it keeps nothing.
        if (!CanSaveMarkup())
            event->SetPayload<uint8_t>(0);
        break;
    default:
        break;
    }
}

void RedlineAddIn::ResetMarkupState(int32_t code)
{
    if (TolvarView *view = CurrentView()) {
        switch (code) {
        case 128:
            savedReviewKey = -1;
            savedOpenCommentKey = -1;
            view->GetReviewState().currentReviewKey = -1;
            newCommentPending = true;
            break;
        case 4:
        case 8:
        case 12:
        case 16:
            newCommentPending = true;
            break;
        default:
            LeaveComment();
            break;
        }
    }
    RefreshCommandStates();
}

void RedlineAddIn::PickCommentIcon(float x, float y)
{
    TolvarView *view = CurrentView();
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager || GetReviewCount() == 0)
        return;
    manager->TC_Open_Segment_By_Key(view->GetViewKey());
    manager->TC_Set_Driver_Options("selection proximity = 0.3");
    manager->TC_Set_Heuristics("related selection limit=9");
    manager->TC_Set_Selectability("everything=off,faces");
    TC_Key comment = -1;
    if (manager->TC_Compute_Selection(".", ".", "v", x, y) > 0)
        comment = PickedIconComment(manager);
    manager->TC_Close_Segment();
    if (comment != -1)
        OpenComment(comment, true);
}

void RedlineAddIn::ReloadReviewState(bool opened)
{
    TolvarView *view = CurrentView();
    if (view) {
        TolvarModel *model = view->GetTolvarModel();
        if (model && model->GetIsLoading())
            return;
        RefreshReviewCache();
    }
    RefreshReviewTab();
    if (opened && view) {
        view->SetBoundingBox(false, true);
        RefreshCommentDisplay(view, -1);
        SelectMarkup(-1, 1);
        MergeDuplicateReviews(view);
        TolvarModel *model = view->GetTolvarModel();
        if (model && !model->GetReviewPrompt() && GetReviewCount() > 0) {
            EAppEvent show(&nevraview::kEventShowReviewTab, this);
            mSender.Fire(&show);
        }
    }
    if (view)
        ShowMarkupToolbar(true);
    RefreshCommandStates();
}

void RedlineAddIn::MergeAutoLoadedMarkup()
{
    TolvarView *view = CurrentView();
    if (!view)
        return;
    MergeLoadedMarkup(view, !loadSilently);
    RefreshReviewCache();
    ViewerFrame *frame = CurrentFrame();
    TabHost *host = frame ? frame->GetTabHost() : nullptr;
    if (host && !view->GetAutoLoadMarkup()) {
        RefreshReviewTab();
        if (GetReviewCount() > 0)
            host->SelectTab(RedlineTab::kReviewTree, 0);
    }
    TolvarModel *model = view->GetTolvarModel();
    if (model)
        model->RemoveUnusedCallbacks(false);
    if (view->GetAutoLoadMarkup() && !MarkupSaveEnding()) {
        view->ZoomToFit();
    } else if (view->GetAutoLoadMarkup()) {
        // A save put its reviews back where they were: the reviewer's
        // camera stays, the picture is only drawn again.
        if (ITolvarManager *manager = TolvarUtils::Manager())
            manager->TC_Update_Display();
    } else {
        if (ITolvarManager *manager = TolvarUtils::Manager())
            manager->TC_Update_Display();
        if (model)
            model->SetModified(0, true);
    }
    view->SetAutoLoadMarkup(false);
    RefreshCommandStates();
}

void RedlineAddIn::PrepareDocumentSave(EDocument *document, EFile *file)
{
    if (!document || !file)
        return;
    EString const extension = file->GetExtension();
    if (!SavesReviewState(extension))
        return;
    if (TolvarView *view = document->GetView()) {
        ViewReviewState &state = view->GetReviewState();
        savedNewCommentPending = newCommentPending;
        bool changed = false;
        if (savedReviewKey == -1) {
            savedReviewKey = state.currentReviewKey;
            changed = true;
        }
        if (savedOpenCommentKey == -1) {
            savedOpenCommentKey = state.openCommentKey;
            changed = true;
        }
        // A view without measuring keeps no keys across the save; a review
        // it had counts as a change too, and what was found above stays one.
        if (view->GetNoMeasure()) {
            if (savedReviewKey != -1)
                changed = true;
            savedReviewKey = -1;
            savedOpenCommentKey = -1;
        }
        if (changed && view->GetCurrentMode() != 3) {
            ExitCommentModeIfActive(view, false);
            view->SetCurrentMode(1, view->GetCurrentConfigKey(0));
        }
        if (!LocalUtils::IsGraphicsFileExtension(extension) && CuttingPlaneExists(view))
            StoreSectionForSave(view);
        RedlineHooks const &hooks = Hooks();
        if (hooks.setMeasurementsHidden)
            hooks.setMeasurementsHidden(true, view);
        SuspendMeasureState(MeasureStateOf(CurrentDocumentData(this)));
    }
    RefreshCommandStates();
}

void RedlineAddIn::StoreSectionForSave(TolvarView *view)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || view->GetSceneKey() == -1)
        return;
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    sectionStoreKey = manager->TC_KOpen_Segment("");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    RedlineHooks const &hooks = Hooks();
    if (hooks.writeSectionDefinition)
        hooks.writeSectionDefinition(view, sectionStoreKey);
    if (hooks.removeSectionPlanes)
        hooks.removeSectionPlanes(view, true);
}

void RedlineAddIn::SuspendMeasureState(MeasureEngineState *state)
{
    if (!state || !state->prepared || state->suspended)
        return;
    state->suspended = true;
    RedlineHooks const &hooks = Hooks();
    if (hooks.prepareMeasureGeometry)
        hooks.prepareMeasureGeometry(state, false);
    if (state->boundOperator && hooks.setMeasureResultsHidden)
        hooks.setMeasureResultsHidden(state->boundOperator, true);
}

void RedlineAddIn::ResumeMeasureState(MeasureEngineState *state)
{
    if (!state || !state->suspended)
        return;
    state->suspended = false;
    RedlineHooks const &hooks = Hooks();
    if (hooks.prepareMeasureGeometry)
        hooks.prepareMeasureGeometry(state, true);
    if (state->boundOperator && hooks.setMeasureResultsHidden)
        hooks.setMeasureResultsHidden(state->boundOperator, false);
}

void RedlineAddIn::RestoreAfterDocumentSave(EDocument *document)
{
    TolvarView *view = document ? document->GetView() : nullptr;
    RedlineHooks const &hooks = Hooks();
    if (savedReviewKey != -1 && !IsScratchSegment(savedReviewKey) && savedOpenCommentKey != -1 &&
        !IsScratchSegment(savedOpenCommentKey)) {
        if (hooks.activateComment)
            hooks.activateComment(document, savedReviewKey, true, false);
        // The option flag is off while the comment opens again, and back on
        // afterwards even when opening it fails.
        ViewerOptions &options = NevraOptions::GetOptions();
        struct FlagRestore {
            ViewerOptions &options;
            bool const was = options.flag;
            ~FlagRestore() { options.flag = was; }
        } restore{options};
        options.flag = false;
        if (hooks.activateComment)
            hooks.activateComment(document, savedOpenCommentKey, false, true);
        savedReviewKey = -1;
        savedOpenCommentKey = -1;
    }
    newCommentPending = savedNewCommentPending;
    savedNewCommentPending = false;
    if (sectionStoreKey != -1) {
        SectionPlaneValues plane;
        if (view && hooks.readSectionPlaneDefinition && hooks.readSectionPlaneDefinition(view, sectionStoreKey, &plane) &&
            hooks.setCrossSection)
            hooks.setCrossSection(document, plane, 1, 1);
        ITolvarManager *manager = TolvarUtils::Manager();
        if (manager && TolvarUtils::IsValidSegmentKey(sectionStoreKey))
            manager->TC_Delete_By_Key(sectionStoreKey);
        sectionStoreKey = -1;
    }
    if (view && hooks.setMeasurementsHidden)
        hooks.setMeasurementsHidden(false, view);
    ResumeMeasureState(MeasureStateOf(CurrentDocumentData(this)));
    RefreshCommandStates();
}

void RedlineAddIn::CloseDocumentComments(EDocument *document)
{
    if (TolvarView *view = document ? document->GetView() : nullptr) {
        // The document goes right after this event (a close the person
        // cancels never sends it) and its comments with its model: they
        // are not hidden one by one first, which nobody would see and
        // which cost as much as their reading for a large markup.
        ExitCommentModeIfActive(view, true);
        if (CurrentOperatorId(document) == MeasureOperatorId())
            ToggleMeasure(0);
    }
    RefreshCommandStates();
}

void RedlineAddIn::ResetViewTools()
{
    TolvarView *view = CurrentView();
    EDocument *document = document_of(view);
    RedlineHooks const &hooks = Hooks();
    if (document && hooks.switchMeasureOperator)
        hooks.switchMeasureOperator(document, false);
    if (view && hooks.removeSectionPlanes)
        hooks.removeSectionPlanes(view, true);
    LeaveComment();
    RefreshCommandStates();
}

void RedlineAddIn::SyncCutGeometryVisibility()
{
    TolvarView *view = CurrentView();
    if (view && CuttingPlaneExists(view)) {
        bool const faces = view->GetCPFaceVisibility();
        bool const edges = view->GetCutDisplayMode() != 2 || !faces;
        view->SetCPGeomVisibility(edges, faces);
    }
    RefreshCommandStates();
}

void RedlineAddIn::ReapplySectionForDocument(EDocument *document)
{
    TolvarView *view = CurrentView();
    if (!view || !document || document_of(view) != document)
        return;
    if (view->GetReviewState().openCommentKey != -1)
        ExitCommentModeIfActive(view, true);
    ApplyViewSection(view, 0, 0);
    RefreshCommandStates();
}

void RedlineAddIn::ReapplySection()
{
    if (TolvarView *view = CurrentView())
        ApplyViewSection(view, 0, 1);
    RefreshCommandStates();
}

void RedlineAddIn::ApplyViewSection(TolvarView *view, int notify_pane, int redraw)
{
    RedlineHooks const &hooks = Hooks();
    EDocument *document = document_of(view);
    if (!document || !CuttingPlaneExists(view) || !hooks.setCrossSection)
        return;
    SectionPlaneValues plane;
    if (!hooks.readSectionPlane || !hooks.readSectionPlane(view, &plane))
        return;
    hooks.setCrossSection(document, plane, notify_pane, redraw);
}

void RedlineAddIn::ApplyCommentInfoEvent(void const *payload)
{
    TolvarView *view = CurrentView();
    if (!view)
        return;
    auto const *pair = static_cast<CommentInfoValue const *>(payload);
    if (pair) {
        if (auto apply = Hooks().runApplyCommentInfo)
            apply(pair->info, document_of(view), pair->value);
    }
    RefreshCommandStates();
}

void RedlineAddIn::ShowReviewTabIfComments()
{
    if (TolvarView *view = CurrentView()) {
        EDynList comments;
        NevraCommentHelper::GetAllComments(view, comments, true);
        if (comments.Count() > 0)
            SelectTab(RedlineTab::kReviewTree);
    }
    RefreshCommandStates();
}
