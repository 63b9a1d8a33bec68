/*
 * scene_model.cpp - the scene of a document and what it reads of the
 * document's model: the configurations of a part or an assembly, the
 * sheets and views of a drawing (docs/document-layout.md, version 2).
 * Everything is read once, when the scene is made.
 */
#include "platform/nevraview/scene_objects.h"

#include <atomic>

#include "platform/nevraview/documents.h"
#include "platform/nevraview/scene_support.h"

using namespace nevraview;

namespace {

/* The object of `segment` when valid, else null. */
template <typename T, typename... Args>
std::unique_ptr<T> make_if(EDbEnSegment const &segment, Args &&...args)
{
    // Absence is carried as a null pointer: a child segment that is not valid makes no object, so
    // callers test the member instead of the segment.
    if (!segment.IsValid())
        return nullptr;
    // The segment goes last, after the forwarded arguments, which fits the (scene, segment) order
    // of the constructors used here.
    return std::make_unique<T>(std::forward<Args>(args)..., segment);
}

} // namespace

/* ---- EScnConfig ---- */

EScnConfig::EScnConfig(EScnScene *scene, EDbEnSegment const &segment) : EScnSegment(scene, segment)
{
    // "3dmodel" has precedence; "sheet" is looked up only when there is no valid "3dmodel", so a
    // configuration with both builds its tree from "3dmodel".
    EDbEnSegment tree = scene_child(segment, "3dmodel");
    if (!tree.IsValid())
        tree = scene_child(segment, "sheet");
    mTree = make_if<EScnComponentTree>(tree, scene);
    mExact = make_if<EScnExactGeo>(scene_child(segment, "exactgeo"), scene);
    m2D = make_if<EScnSegment>(scene_child(segment, "2dmodel"), scene);
}

EScnConfig::~EScnConfig() = default;

EString EScnConfig::GetName() const
{
    return scene_name(GetSegment());
}

bool EScnConfig::Has3DData() const
{
    return mTree && mTree->HasGeometry();
}

/* ---- EScnModel ---- */

EScnModel::EScnModel(EScnScene *scene, EDbEnSegment const &modelSegment) : EScnSegment(scene, modelSegment)
{
    // Child order matters: the first child whose name contains "config" becomes the active
    // configuration (GetActiveConfig takes the front).
    for (EDbEnSegment const &child : scene_children(modelSegment)) {
        if (scene_contains(scene_name(child), "config"))
            mConfigs.push_back(std::make_unique<EScnConfig>(scene, child));
    }
}

EScnModel::~EScnModel() = default;

EScnConfig *EScnModel::GetConfig(int i) const
{
    // The range is tested on the signed index before the cast, as -1 would otherwise turn into a
    // huge size_t.
    return i >= 0 && i < GetConfigCount() ? mConfigs[static_cast<size_t>(i)].get() : nullptr;
}

/* ---- EScnView ---- */

EScnView::EScnView(EScnSheet *sheet, EDbEnSegment const &segment)
    : EScnSegment(sheet ? sheet->GetScene() : nullptr, segment), mSheet(sheet)
{
    // Null when the view was made without a sheet; the initializer above allows for that.
    EScnScene *scene = GetScene();
    mTree = make_if<EScnComponentTree>(scene_child(segment, "3dmodel"), scene);
    mExact = make_if<EScnExactGeo>(scene_child(segment, "exactgeo"), scene);
    m2D = make_if<EScnSegment>(scene_child(segment, "2dmodel"), scene);
    EString broken;
    // A missing option leaves the view unbroken, since the flag is read only when scene_option
    // finds a value.
    mBroken = scene_option(segment, "brokenview", broken) && scene_flag(broken);
}

EScnView::~EScnView() = default;

EString EScnView::GetName() const
{
    return scene_name(GetSegment());
}

bool EScnView::Has3DData() const
{
    return mTree && mTree->HasGeometry();
}

/* ---- EScnSheet ---- */

EScnSheet::EScnSheet(EScnScene *scene, EDbEnSegment const &segment) : EScnSegment(scene, segment)
{
    for (EDbEnSegment const &view : scene_children(scene_child(segment, "layout"))) {
        if (!scene_contains(scene_name(view), "view"))
            continue;
        // Handing out `this` inside the constructor works because the EScnSegment base is already
        // built, and the view's constructor only asks the sheet for its scene.
        mViews.push_back(std::make_unique<EScnView>(this, view));
        // Plain pointers in the same order, for GetViews. They stay good when mViews grows,
        // because the views live on the heap and only the unique_ptrs move.
        mViewList.push_back(mViews.back().get());
    }
    EString measure;
    // Measuring is refused only by a value scene_off recognises; with no option, or with another
    // value, it stays allowed.
    if (scene_option(segment, "measure", measure))
        mMeasure = !scene_off(measure);
}

EScnSheet::~EScnSheet() = default;

EString EScnSheet::GetName() const
{
    return scene_name(GetSegment());
}

/* ---- EScnDrawing ---- */

EScnDrawing::EScnDrawing(EScnScene *scene, EDbEnSegment const &config) : EScnSegment(scene, config)
{
    for (EDbEnSegment const &child : scene_children(config)) {
        if (!scene_contains(scene_name(child), "sheet"))
            continue;
        mSheets.push_back(std::make_unique<EScnSheet>(scene, child));
        mSheetList.push_back(mSheets.back().get());
    }
}

EScnDrawing::~EScnDrawing() = default;

EScnSheet *EScnDrawing::GetActiveSheet() const
{
    // A sheet chosen through SetActiveSheet wins over what the view reports from then on.
    if (mActive)
        return mActive;
    EScnScene *scene = GetScene();
    TolvarView *view = scene && scene->GetDocument() ? scene->GetDocument()->GetView() : nullptr;
    if (view) {
        // The view's key is asked for at each call, so the answer follows the view until a sheet
        // is set. A key that matches no sheet falls through to the first one.
        for (EScnSheet *sheet : mSheetList) {
            if (sheet->GetID() == view->GetActiveSheetKey())
                return sheet;
        }
    }
    return mSheetList.empty() ? nullptr : mSheetList.front();
}

void EScnDrawing::SetActiveSheet(EScnSheet *sheet)
{
    // Only a sheet from this drawing's list is taken; null or a foreign sheet leaves the earlier
    // choice in place, so a choice can be replaced but not cleared.
    for (EScnSheet *s : mSheetList) {
        if (s == sheet)
            mActive = sheet;
    }
}

/* ---- EScnScene ---- */

namespace {

// Shared by all scenes of the process and never counted down, so that no two scenes get the same
// style library name.
std::atomic<int> g_style_libraries{0};

} // namespace

EScnScene::EScnScene(EDocument *document) : EScnSegment(nullptr, EDbEnSegment()), mDocument(document)
{
    // The base was given a null scene because the scene is its own; from here GetScene() answers
    // this object.
    SetScene(this);
    TolvarView *view = document ? document->GetView() : nullptr;
    TolvarModel *model = document ? document->GetModel() : nullptr;
    // Without a view the segment stays invalid, and RequestUpdate then sends nothing.
    if (view)
        SetSegment(EDbEnSegment(view->GetSceneKey()));

    EString library;
    // fetch_add answers the value before the addition: the first scene gets "scene 0", the next
    // "scene 1".
    library.Format("?Include Library/scene styles/scene %d", g_style_libraries.fetch_add(1));
    // Made before the model is checked, so a scene without a model still has its style manager.
    mStyles = std::make_unique<EScnStyleMgr>(EDbEnSegment(library));

    if (!model)
        return;
    EDbEnSegment const config(model->FindConfigurationKey());
    int const type = model->GetNevraType();
    // A drawing without a valid configuration matches neither branch: the type stays kNone and
    // mDrawing null.
    if (type == TolvarModel::kDrawing && config.IsValid()) {
        mActiveType = kDrawing;
        mDrawing = std::make_unique<EScnDrawing>(this, config);
    } else if (type == TolvarModel::kPart || type == TolvarModel::kAssembly) {
        // Set even if the model turns out to hold no configuration; GetActiveSegment then answers
        // an invalid segment.
        mActiveType = kModel;
        mModel = std::make_unique<EScnModel>(this, EDbEnSegment(model->GetModelKey()));
    }
}

// Members are destroyed in reverse order of declaration, which would take mDrawing and mModel
// before mStyles; the explicit reset turns that round.
EScnScene::~EScnScene()
{
    // Styles go before the segments they style.
    mStyles.reset();
}

EDbEnSegment EScnScene::GetViewSegment() const
{
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    return view ? EDbEnSegment(view->GetViewKey()) : EDbEnSegment();
}

EDbEnSegment EScnScene::GetActiveSegment() const
{
    if (mActiveType == kModel && mModel && mModel->GetActiveConfig())
        return mModel->GetActiveConfig()->GetSegment();
    if (mActiveType == kDrawing && mDrawing && mDrawing->GetActiveSheet())
        return mDrawing->GetActiveSheet()->GetSegment();
    return EDbEnSegment();
}

void EScnScene::UpdateDisplay(bool force)
{
    // Counted before the view is looked up, so calls that redraw nothing count too.
    ++mUpdates;
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!view)
        return;
    if (force)
        view->ForceUpdate();
    else
        view->Update();
}

void EScnScene::RequestUpdate()
{
    // Counts requests made, including those not sent for want of a manager or a valid segment.
    ++mRequests;
    ITolvarManager *manager = scene_manager();
    if (manager && GetSegment().IsValid())
        manager->TC_Control_Update(GetSegment().GetFullPath().GetAsMBCS(), "redraw everything");
}

EScnConfig *EScnScene::FindConfig(TC_Key key) const
{
    // The mModel test sits in the loop condition, so for a drawing the loop ends at once and the
    // answer is null.
    for (int i = 0; mModel && i < mModel->GetConfigCount(); ++i) {
        if (mModel->GetConfig(i)->GetID() == key)
            return mModel->GetConfig(i);
    }
    return nullptr;
}

EScnSheet *EScnScene::FindSheet(TC_Key key) const
{
    if (mDrawing) {
        for (EScnSheet *sheet : mDrawing->GetSheets()) {
            if (sheet->GetID() == key)
                return sheet;
        }
    }
    return nullptr;
}

EScnView *EScnScene::FindView(TC_Key key) const
{
    if (mDrawing) {
        for (EScnSheet *sheet : mDrawing->GetSheets()) {
            for (EScnView *view : sheet->GetViews()) {
                if (view->GetID() == key)
                    return view;
            }
        }
    }
    return nullptr;
}

EScnComponent *EScnScene::FindComponent(TC_Key key) const
{
    // The constructor makes either a model or a drawing, so at most one of the two searches has
    // anything to walk. The first match ends it.
    for (int i = 0; mModel && i < mModel->GetConfigCount(); ++i) {
        EScnComponentTree *tree = mModel->GetConfig(i)->GetComponentTree();
        if (EScnComponent *c = tree ? tree->FindComponentByID(key) : nullptr)
            return c;
    }
    if (mDrawing) {
        for (EScnSheet *sheet : mDrawing->GetSheets()) {
            for (EScnView *view : sheet->GetViews()) {
                EScnComponentTree *tree = view->GetComponentTree();
                if (EScnComponent *c = tree ? tree->FindComponentByID(key) : nullptr)
                    return c;
            }
        }
    }
    return nullptr;
}

EScnExactGeo *EScnScene::FindExactGeo(TC_Key key) const
{
    for (int i = 0; mModel && i < mModel->GetConfigCount(); ++i) {
        EScnExactGeo *exact = mModel->GetConfig(i)->GetExactGeo();
        // The key is compared with the exact-geometry segment's own id, not with that of its
        // configuration or of a hole marker.
        if (exact && exact->GetID() == key)
            return exact;
    }
    if (mDrawing) {
        for (EScnSheet *sheet : mDrawing->GetSheets()) {
            for (EScnView *view : sheet->GetViews()) {
                if (view->GetExactGeo() && view->GetExactGeo()->GetID() == key)
                    return view->GetExactGeo();
            }
        }
    }
    return nullptr;
}
