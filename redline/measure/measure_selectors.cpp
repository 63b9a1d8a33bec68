/*
 * measure_selectors.cpp - the Measure picker's four searches
 * (measure_selectors.h).
 *
 * Each selectability value is set with an operation of its own, in order,
 * since later values refine earlier ones ("everything=off" first).
 */
#include "redline/measure/measure_selectors.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "graphics/manager/EDbAttribute.h"
#include "redline/measure/measure_styles.h"

namespace {

// The selectors share one pattern: the constructor stores the target segments, Prepare opens them
// for a pick, Accept filters each hit, and Restore undoes the changes. Three of them take their
// targets from MeasureTargetSegments, while the label selector works on the one results segment it
// is given. Because the list is built once, Restore reaches the same segments as Prepare even if
// the active configuration or sheet has changed in between. Prepare reads the settings through a
// reference, so they must outlive the selector.
char const kSelectabilityLock[] = "selectability";

EScnSegment *target_of(EScnConfig *config, EMeasureTarget target)
{
    switch (target) {
    case EMeasureTarget::kExactGeometry: return config->GetExactGeo();
    case EMeasureTarget::kComponentTree: return config->GetComponentTree();
    case EMeasureTarget::k2DGeometry: return config->Get2DGeometry();
    }
    return nullptr;
}

// This overload serves drawings, where each view holds its own geometry. The view is used
// unchecked, so the caller must not pass null.
EScnSegment *target_of(EScnView *view, EMeasureTarget target)
{
    switch (target) {
    case EMeasureTarget::kExactGeometry: return view->GetExactGeo();
    case EMeasureTarget::kComponentTree: return view->GetComponentTree();
    case EMeasureTarget::k2DGeometry: return view->Get2DGeometry();
    }
    return nullptr;
}

// Called from the constructors, so the limits are in place before a search can start. The label
// selector does not call it and keeps the limits of its base class.
void apply_limits(EDbSelector &selector, EMeasurePickSettings const &settings)
{
    selector.SetSelectionProximityLimit(settings.proximity);
    selector.SetRelatedSelectionLimit(settings.relatedLimit);
}

/* Selectability unset and its lock taken away: how every target is left. */
void restore_selectability(std::vector<EDbEnSegment> const &targets)
{
    for (EDbEnSegment const &segment : targets) {
        segment.Selectability().UnSet();
        segment.RenderingOptions().UnSetOneAttributeLock(EString(kSelectabilityLock));
    }
}

// The cast to unsigned char in the lambda matters: std::tolower is undefined for negative values,
// which bytes above 127 become where char is signed.
std::string lower(EString const &text)
{
    std::string s(text.GetAsMBCS());
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

// A missing scene, model, configuration, drawing or sheet gives an empty list, and the selectors'
// loops then do nothing. A view without the wanted geometry is skipped, so a sheet with three
// views may give two segments, and list positions can't be matched to views.
std::vector<EDbEnSegment> MeasureTargetSegments(EScnScene *scene, EMeasureTarget target)
{
    std::vector<EDbEnSegment> segments;
    if (!scene)
        return segments;
    if (scene->GetActiveType() == EScnScene::kModel) {
        EScnModel *model = scene->GetModel();
        EScnConfig *config = model ? model->GetActiveConfig() : nullptr;
        EScnSegment *segment = config ? target_of(config, target) : nullptr;
        if (segment)
            segments.push_back(segment->GetSegment());
    } else if (scene->GetActiveType() == EScnScene::kDrawing) {
        EScnDrawing *drawing = scene->GetDrawing();
        EScnSheet *sheet = drawing ? drawing->GetActiveSheet() : nullptr;
        if (sheet) {
            for (EScnView *view : sheet->GetViews()) {
                EScnSegment *segment = target_of(view, target);
                if (segment)
                    segments.push_back(segment->GetSegment());
            }
        }
    }
    return segments;
}

/* ---- hole markers ------------------------------------------------------ */

EMeasureHoleSelector::EMeasureHoleSelector(EScnScene *scene, EDbEnSegment const *segment,
                                           EMeasurePickSettings const &settings)
    : EScnSelector(scene, segment, EString("geometry")), mSettings(settings),
      mTargets(MeasureTargetSegments(scene, EMeasureTarget::kExactGeometry))
{
    apply_limits(*this, settings);
}

EMeasureHoleSelector::~EMeasureHoleSelector()
{
    // Restore must run while this class's part still exists.
    SetdownSelection();
}

// The markers are made visible even when holes are switched off; the setting decides only whether
// they can be hit. The lock set here is taken away by restore_selectability.
void EMeasureHoleSelector::Prepare()
{
    for (EDbEnSegment const &segment : mTargets) {
        segment.Visibility().Set(EString("everything=on"));
        segment.Selectability().Set(EString(mSettings.holes ? "everything=off,polylines=!,markers=!"
                                                            : "everything=off"));
        segment.RenderingOptions().SetOneAttributeLock(EString(kSelectabilityLock));
    }
}

// Visibility is set to an explicit off, not unset like selectability, so the markers end up hidden
// whatever their state was before the pick.
void EMeasureHoleSelector::Restore()
{
    for (EDbEnSegment const &segment : mTargets)
        segment.Visibility().Set(EString("everything=off"));
    restore_selectability(mTargets);
}

// A hit with a sheet is judged by the sheet alone, and its configuration is looked at only when
// there is no sheet. A hit with neither is refused.
bool EMeasureHoleSelector::Accept(EScnSelectedItem const &item)
{
    TC_Key active = GetScene() ? GetScene()->GetActiveSegment().GetID() : -1;
    if (item.GetSheet())
        return item.GetSheet()->GetID() == active;
    return item.GetConfig() && item.GetConfig()->GetID() == active;
}

/* ---- components -------------------------------------------------------- */

EMeasureComponentSelector::EMeasureComponentSelector(EScnScene *scene, EDbEnSegment const *segment,
                                                     EMeasurePickSettings const &settings)
    : EScnSelector(scene, segment, EString("geometry")), mSettings(settings),
      mTargets(MeasureTargetSegments(scene, EMeasureTarget::kComponentTree))
{
    apply_limits(*this, settings);
}

// The call is made here because virtual calls from the base destructor would no longer reach this
// class's Restore, and mTargets would already be destroyed.
EMeasureComponentSelector::~EMeasureComponentSelector()
{
    // Restore must run while this class's part still exists.
    SetdownSelection();
}

void EMeasureComponentSelector::Prepare()
{
    EMeasurePickSettings const &s = mSettings;
    for (EDbEnSegment const &segment : mTargets) {
        segment.Selectability().Set(EString("everything=off"));
        // Faces are also switched on when only lines or points are wanted. Faces alone gives
        // faces; points alone gives faces and edges; without pick3D everything stays off.
        if (s.pick3D && (s.faces || s.lines || s.points))
            segment.Selectability().Set(EString("faces=on"));
        if (s.pick3D && (s.lines || s.points))
            segment.Selectability().Set(EString("edges=on"));
        segment.RenderingOptions().SetOneAttributeLock(EString(kSelectabilityLock));
    }
}

void EMeasureComponentSelector::Restore() { restore_selectability(mTargets); }

// Hits that belong to no component pass, since there is no visibility to ask about.
bool EMeasureComponentSelector::Accept(EScnSelectedItem const &item)
{
    return !item.GetComponent() || item.GetComponent()->IsVisible();
}

/* ---- 2D geometry ------------------------------------------------------- */

EMeasure2DSelector::EMeasure2DSelector(EScnScene *scene, EDbEnSegment const *segment,
                                       EMeasurePickSettings const &settings)
    : EScnSelector(scene, segment, EString("geometry")), mSettings(settings),
      mTargets(MeasureTargetSegments(scene, EMeasureTarget::k2DGeometry))
{
    apply_limits(*this, settings);
}

EMeasure2DSelector::~EMeasure2DSelector()
{
    // Restore must run while this class's part still exists.
    SetdownSelection();
}

void EMeasure2DSelector::Prepare()
{
    EMeasurePickSettings const &s = mSettings;
    for (EDbEnSegment const &segment : mTargets) {
        segment.Selectability().Set(EString("everything=off,edges"));
        // Polylines are needed for circles, lines and points alike, markers for points only. With
        // just circles set, polylines are added and markers are not.
        if (s.circles || s.lines || s.points)
            segment.Selectability().Set(EString("polylines=on"));
        if (s.points)
            segment.Selectability().Set(EString("markers=on"));
        segment.RenderingOptions().SetOneAttributeLock(EString(kSelectabilityLock));
    }
}

void EMeasure2DSelector::Restore() { restore_selectability(mTargets); }

bool EMeasure2DSelector::Accept(EScnSelectedItem const &item)
{
    EDbSelectedItem const *db = item.GetDbSelectedItem();
    if (db) {
        // The path is lowered first because the two words searched for are in lower case, so a
        // segment named "HatchBucket" is refused too. The words are looked for anywhere in the
        // path, which also catches everything nested below such a segment.
        std::string path = lower(db->GetSelectedSegment().GetFullPath());
        // Notes, title blocks and hatching are drawn in the view but are no
        // model geometry.
        if (path.find("nonmodelitems") != std::string::npos || path.find("hatchbucket") != std::string::npos)
            return false;
    }
    return !item.GetView() || !item.GetView()->IsBrokenView();
}

/* ---- result labels ----------------------------------------------------- */

EMeasureResultSelector::EMeasureResultSelector(EScnScene *scene, EDbEnSegment const &results)
    : EScnSelector(scene, &results, EString("geometry")), mResults(results)
{
}

EMeasureResultSelector::~EMeasureResultSelector()
{
    // Restore must run while this class's part still exists.
    SetdownSelection();
}

// The lock works the other way round from the other selectors: the labels are locked at rest and
// unlocked for the pick. Prepare and Restore set the same selectability value, so the lock is the
// only difference between the two states.
void EMeasureResultSelector::Prepare()
{
    mResults.Selectability().Set(EString("everything=off"));
    mResults.RenderingOptions().UnSetOneAttributeLock(EString(kSelectabilityLock));
}

void EMeasureResultSelector::Restore()
{
    mResults.Selectability().Set(EString("everything=off"));
    mResults.RenderingOptions().SetOneAttributeLock(EString(kSelectabilityLock));
}

// No hit is refused here; the useful result is the side effect on mLabelID. A further hit inside a
// label overwrites the key, and a hit outside any label leaves it as it was.
bool EMeasureResultSelector::Accept(EScnSelectedItem const &item)
{
    EDbSelectedItem const *db = item.GetDbSelectedItem();
    if (!db)
        return true;
    std::string path(db->GetSelectedSegment().GetFullPath().GetAsMBCS());
    char const kLabel[] = "/measuredisplay";
    size_t at = path.find(kLabel);
    if (at != std::string::npos) {
        // The search starts just behind the 15 characters of the label word, so it finds the slash
        // that ends the label's own name. In "/r/measuredisplay12/text" the word is at 2, the
        // search starts at 17 and stops at 19, leaving "/r/measuredisplay12". Without a further
        // slash the hit is on the label segment itself and the whole path is kept.
        size_t end = path.find('/', at + sizeof(kLabel) - 1);
        std::string label = end == std::string::npos ? path : path.substr(0, end);
        mLabelID = EDbEnSegment(EString(label)).GetID();
    }
    return true;
}
