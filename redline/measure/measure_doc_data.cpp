/*
 * measure_doc_data.cpp - the Measure tool's per-document state and its
 * segments, and CanMeasure.
 */
#include "redline/measure/measure_doc_data.h"

#include <new>

#include "graphics/manager/EDbAttribute.h"
#include "platform/nevraview/document_parts.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/operators.h"
#include "platform/nevraview/options.h"
#include "platform/nevraview/scene_objects.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/measure/measure_styles.h"

// Keeps the measuring state of one document and the scene segments that its highlights and result
// labels hang from. Activate fills the segments, applies the view colours and prepares the exact
// geometry; Deactivate undoes this, while Suspend and Resume release and retake the geometry in
// between and hide or show the results. The hole and 3D queries walk the active configuration or
// sheet once and keep the answer until the next activation. CanMeasure stands apart and reads only
// the view, its model and its document. The segment under the scene is obtained at construction
// and lives until destruction, so activations reuse it.
EMeasureSegments::EMeasureSegments(EDbEnSegment const &scene) : mTemplate(scene.GetSubSegment("Measurements2")) {}

EMeasureSegments::~EMeasureSegments()
{
    // The working handles are dropped before the segment they refer to is deleted.
    Teardown();
    if (mTemplate.IsValid())
        mTemplate.Delete();
}

// Runs on each activation and sets every attribute again, since Teardown clears only the handles
// and leaves the segments in the scene. Without a valid template it returns with the selection and
// result handles still empty.
void EMeasureSegments::Setup()
{
    mRoot = mTemplate;
    if (!mRoot.IsValid())
        return;
    mRoot.Visibility().Set("cutting plane=off,markers=on");
    mRoot.RenderingOptions().SetOneAttributeLock("visibility");
    mRoot.RenderingOptions().Set("hsra = hzb");
    mRoot.Heuristics().Set("no backplane cull");
    mRoot.Heuristics().Set("exclude bounding");

    mSelections = mRoot.GetSubSegment("Selections");
    mSelections.RenderingOptions().Set("depth range=(0.09, 0.1),simple shadow=off");
    mSelections.LineWeight().Set(3.0f);
    mSelections.MarkerSymbol().Set("(*)");
    mSelections.Visibility().Set("everything=off");
    mSelections.Color().Set("green");
    mSelections.Selectability().Set("off");

    mResults = mRoot.GetSubSegment("ResultDisplays");
    // This range, 0.05 to 0.06, lies wholly below the selections' 0.09 to 0.1, so the two never
    // share depth values and labels stay in front of highlighted entities.
    mResults.RenderingOptions().Set("depth range=(0.05, 0.06),simple shadow=off");
    mResults.MarkerSymbol().Set("(*)");
    mResults.Visibility().Set("everything=on");
    mResults.Selectability().Set("off");
    mResults.Color().Set("black");
    mResults.Color().SetOne("light", "white");
    mResults.Selectability().Set("everything=off");
    mResults.RenderingOptions().Set("attribute lock=selectability");
}

void EMeasureSegments::Teardown()
{
    mRoot = EDbEnSegment();
    mSelections = EDbEnSegment();
    mResults = EDbEnSegment();
}

// A null document or scene is tolerated: the segments then start from an empty handle and the
// styles from a null manager. Both objects exist either way, so the other methods use them without
// a null check.
EMeasureDocData::EMeasureDocData(EDocument *document)
    : MeasureEngineState(document), mScene(document ? document->Scene() : nullptr)
{
    mSegments = new EMeasureSegments(mScene ? mScene->GetSegment() : EDbEnSegment());
    mStyles = new EMeasureStyleSet(mScene ? mScene->GetStyleMgr() : nullptr);
}

EMeasureDocData::~EMeasureDocData()
{
    // The operator's end comes back here (Deactivate) while everything is
    // still in place.
    if (EDocument *document = Document()) {
        if (EDocOperatorMgr *operators = document->GetOperatorMgr())
            operators->ExitOperator(MeasureOperatorId());
    }
    // Deleted only after the operator has ended, because Deactivate still calls Teardown on the
    // segments.
    delete mStyles;
    mStyles = nullptr;
    delete mSegments;
    mSegments = nullptr;
}

void EMeasureDocData::Activate(NevraOperator *op)
{
    EDocument *document = Document();
    TolvarModel *model = document ? document->GetModel() : nullptr;
    // Done once per document, so units chosen later survive leaving and re-entering the tool.
    if (!mInitialised) {
        mInitialised = true;
        if (model)
            mStyles->format.unitsCode = model->GetUnits();
        mStyles->pickSettings.pick2DIn3DViews = true;
    }
    // Bound before the active check, so a second call while active changes the operator and
    // nothing else.
    boundOperator = op;
    if (mActive)
        return;
    mActive = true;
    mSegments->Setup();
    TolvarView *view = document ? document->GetView() : nullptr;
    // White stands in when there is no view. A drawing uses its paper colour; any other model, or
    // none, uses the view's background.
    uint32_t paper = 0x00FFFFFF;
    if (view)
        paper = model && model->GetNevraType() == TolvarModel::kDrawing ? view->GetPaperColor()
                                                                         : view->GetBackgroundColor();
    mStyles->ApplyViewColours(NevraOptions::GetOptions().selectionColor, paper);
    if (document)
        document->SelectionMgr()->ClearAllSelections();
    // -1 means not yet asked. Resetting both caches makes the next query look at the configuration
    // or sheet active by then.
    mHoleCache = -1;
    m3DCache = -1;
    PrepareExactGeometry(true);
}

void EMeasureDocData::Deactivate()
{
    if (!mActive)
        return;
    // Cleared before Resume, whose hook call is then skipped, so the departing operator is not
    // told to show its results again.
    boundOperator = nullptr;
    Resume();
    mActive = false;
    // Must follow Resume, which prepares the geometry again if the tool was suspended. Ending
    // while suspended thus passes true and then false, and finishes released.
    PrepareExactGeometry(false);
    mSegments->Teardown();
}

// Has an effect only when active and not yet suspended, so repeated calls do not stack and one
// Resume ends them all.
void EMeasureDocData::Suspend()
{
    if (!mActive || suspended)
        return;
    suspended = true;
    PrepareExactGeometry(false);
    RedlineHooks const &hooks = Hooks();
    if (boundOperator && hooks.setMeasureResultsHidden)
        hooks.setMeasureResultsHidden(boundOperator, true);
}

void EMeasureDocData::Resume()
{
    if (!suspended)
        return;
    suspended = false;
    PrepareExactGeometry(true);
    RedlineHooks const &hooks = Hooks();
    if (boundOperator && hooks.setMeasureResultsHidden)
        hooks.setMeasureResultsHidden(boundOperator, false);
}

namespace {

/* Whether test holds for the exact geometry of the active configuration
 * (a model) or of any view of the active sheet (a drawing). */
template <class ConfigTest, class ViewTest>
bool any_measured_geometry(EScnScene *scene, ConfigTest config_test, ViewTest view_test)
{
    if (!scene)
        return false;
    if (scene->GetActiveType() == EScnScene::kModel) {
        EScnModel *model = scene->GetModel();
        EScnConfig *config = model ? model->GetActiveConfig() : nullptr;
        return config && config_test(config);
    }
    if (scene->GetActiveType() == EScnScene::kDrawing) {
        EScnDrawing *drawing = scene->GetDrawing();
        EScnSheet *sheet = drawing ? drawing->GetActiveSheet() : nullptr;
        if (!sheet)
            return false;
        for (EScnView *view : sheet->GetViews())
            if (view && view_test(view))
                return true;
    }
    return false;
}

} // namespace

bool EMeasureDocData::HasHoles()
{
    if (mHoleCache == -1) {
        // Stored before the search so that a negative result is cached too; only a match raises it
        // to 1.
        mHoleCache = 0;
        auto const has_holes = [](EScnExactGeo const *exact) { return exact && !exact->GetHoles().empty(); };
        if (any_measured_geometry(
                mScene, [&](EScnConfig *config) { return has_holes(config->GetExactGeo()); },
                [&](EScnView *view) { return has_holes(view->GetExactGeo()); }))
            mHoleCache = 1;
    }
    return mHoleCache == 1;
}

bool EMeasureDocData::Has3DData()
{
    if (m3DCache == -1) {
        m3DCache = 0;
        if (any_measured_geometry(
                mScene, [](EScnConfig *config) { return config->Has3DData(); },
                [](EScnView *view) { return view->Has3DData(); }))
            m3DCache = 1;
    }
    return m3DCache == 1;
}

void EMeasureDocData::PrepareExactGeometry(bool prepare)
{
    // Records the request even when there is no scene to apply it to.
    prepared = prepare;
    if (!mScene)
        return;
    if (mScene->GetActiveType() == EScnScene::kModel) {
        EScnModel *model = mScene->GetModel();
        EScnConfig *config = model ? model->GetActiveConfig() : nullptr;
        if (EScnExactGeo *exact = config ? config->GetExactGeo() : nullptr)
            exact->PrepareForMeasurement(prepare);
    } else if (mScene->GetActiveType() == EScnScene::kDrawing) {
        EScnDrawing *drawing = mScene->GetDrawing();
        EScnSheet *sheet = drawing ? drawing->GetActiveSheet() : nullptr;
        if (!sheet)
            return;
        for (EScnView *view : sheet->GetViews())
            if (EScnExactGeo *exact = view ? view->GetExactGeo() : nullptr)
                exact->PrepareForMeasurement(prepare);
    }
}

// Every condition must hold, and a missing or still loading model refuses at once. The sheet can
// only veto: when there is no document, drawing or active sheet, the earlier checks decide alone.
bool CanMeasure(TolvarView *view)
{
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    if (!model || model->GetIsLoading())
        return false;
    int const mode = view->GetCurrentMode();
    if (mode != 1 && mode != 2)
        return false;
    if (!model->GetMeasureOkay())
        return false;
    if (view->GetNoMeasure())
        return false;
    EDocument *document = DocumentOfView(view);
    EScnScene *scene = document ? document->Scene() : nullptr;
    EScnDrawing *drawing = scene ? scene->GetDrawing() : nullptr;
    EScnSheet *sheet = drawing ? drawing->GetActiveSheet() : nullptr;
    return !sheet || sheet->IsMeasureAllowed();
}
