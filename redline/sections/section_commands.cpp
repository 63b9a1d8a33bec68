/*
 * section_commands.cpp - applying and removing a view's section plane,
 * switching its display options, and turning the view to a standard view.
 */
#include "redline/sections/section_commands.h"

#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/redline_addin.h"

namespace {

// Carries out the section commands on a document's view. Each Execute finds the view through its
// document and has no effect when there is none. Drawing the plane is left to ESectionPlane, while
// removal, the cut-geometry mark on the shared bodies and the camera turn work on graphics
// segments opened and closed here. Opens and closes must stay paired in each function, since later
// calls act on whatever segment is open. Side panel updates go through two small lookups that
// allow for a missing frame or add-in.
TabHost *current_tab_host()
{
    ViewerFrame *frame = CurrentFrame();
    return frame ? frame->GetTabHost() : nullptr;
}

void refresh_section_tab()
{
    if (RedlineAddIn *addin = CurrentAddin())
        addin->RefreshSectionTab();
}

} // namespace

// Works in two passes below the include segment: collect the names of the matching bodies, then
// open each by name and set or unset the option. Without a manager, a model or a valid include key
// it returns before opening anything.
void SetCutGeometryLevel(TolvarView *view, bool on)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    HBaseModel *model = view ? view->GetModel() : nullptr;
    if (!manager || !model)
        return;
    TC_Key const include = model->GetModelIncludeKey();
    if (include == -1 || !TolvarUtils::IsValidSegmentKey(include))
        return;
    manager->TC_Open_Segment_By_Key(include);
    manager->TC_Open_Segment("shared");
    // The bodies are gathered first: a segment search holds until it ends.
    std::vector<EString> bodies;
    // The pattern and the names found are relative to the open "shared" segment, so that segment
    // has to stay open until the second loop is done.
    manager->TC_Begin_Segment_Search("body*");
    EString name;
    while (manager->TC_Find_Segment(name))
        bodies.push_back(name);
    manager->TC_End_Segment_Search();
    for (EString const &body : bodies) {
        manager->TC_Open_Segment(body.GetAsUTF8());
        // Setting needs no test, but unsetting is tried only on a body that has rendering options
        // of its own, so bodies that were not marked are passed over.
        if (on)
            manager->TC_Set_Rendering_Options("cut geometry options=(level=segment tree)");
        else if (manager->TC_Show_Existence("rendering options") > 0)
            manager->TC_UnSet_One_Rendering_Option("cut geometry options");
        manager->TC_Close_Segment();
    }
    // These two closes match "shared" and the include segment, in that order.
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

ECmdSetCrossSection::ECmdSetCrossSection(EDocument *document, ESectionPlane const &plane, bool notify, bool redraw)
    : NevraTolvarCommand(document), mPlane(plane), mNotify(notify), mRedraw(redraw)
{
}

void ECmdSetCrossSection::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!view)
        return;
    // The stored plane is the command's own copy and may have been built for another view or none,
    // so it is bound to this document's view before Create draws it.
    mPlane.SetView(view);
    mPlane.Create();
    if (mNotify)
        if (TabHost *host = current_tab_host())
            host->SelectTab(10, 0);
    if (mRedraw)
        view->Update();
}

// Takes off the cut-geometry mark, the selection and the plane segments in turn, and does the
// costlier follow-up work when a plane was there. It does not redraw; callers use the result to
// decide on that.
bool ECmdRemoveCrossSection::RemovePlanes(TolvarView *view, bool notify)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager)
        return false;
    // Read before anything is removed, because both the return value and the follow-up work depend
    // on the state on entry.
    bool const had = CuttingPlaneExists(view);
    SetCutGeometryLevel(view, false);
    view->DeSelectIfSelected(-1, 256);
    TC_Key const planes = view->GetCuttingPlanesKey();
    if (planes != -1 && TolvarUtils::IsValidSegmentKey(planes)) {
        manager->TC_Open_Segment_By_Key(planes);
        // Empties the cutting planes segment but keeps the segment itself, so its key can serve
        // the next section.
        manager->TC_Flush_Contents(".", "subsegments");
        manager->TC_Close_Segment();
    }
    if (had) {
        if (TolvarModel *model = view->GetTolvarModel())
            model->GetTransparencyHelper()->TransparencyOn(view, false);
        view->UpdateShadows();
        if (notify)
            if (TabHost *host = current_tab_host())
                host->ReReadTabs(1);
    }
    view->SetCuttingPlanesExist(false);
    return had;
}

void ECmdRemoveCrossSection::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (RemovePlanes(view, true))
        view->Update();
}

void ECmdSetSectionCutColor::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!view)
        return;
    // The plane object is a local built from the view and gone on return; what lasts is the change
    // its setter makes. The tab is refreshed afterwards so that it reads the new state.
    ESectionPlane plane(view);
    plane.SetCutGeometryColor(mOn);
    refresh_section_tab();
}

void ECmdSetSectionGrid::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!view)
        return;
    ESectionPlane plane(view);
    plane.SetGridVisible(mVisible);
    refresh_section_tab();
}

// Copies three floats from direction, which must not be null; the caller's array need not outlive
// the call.
ECmdStandardViews::ECmdStandardViews(EDocument *document, int32_t view_id, float const direction[3])
    : NevraTolvarCommand(document), mViewId(view_id), mDirection{direction[0], direction[1], direction[2]}
{
}

void ECmdStandardViews::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = document ? document->GetView() : nullptr;
    ITolvarManager *manager = TolvarUtils::Manager();
    float const length = std::sqrt(mDirection[0] * mDirection[0] + mDirection[1] * mDirection[1] +
                                   mDirection[2] * mDirection[2]);
    // Writing the test as !(length > 0) also turns away NaN, and isfinite turns away a length that
    // overflowed. The check comes before SetViewMode, so a zero direction leaves even the axis
    // views 2 to 8 unapplied.
    if (!view || !manager || view->GetSceneKey() == -1 || !(length > 0.0f) || !std::isfinite(length))
        return;
    view->SetViewMode(mViewId, false);
    if (mViewId >= 2 && mViewId <= 8)
        return;
    float const d[3] = {mDirection[0] / length, mDirection[1] / length, mDirection[2] / length};
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    float t[3] = {0, 0, 0}, p[3] = {0, 0, 0};
    // Read after SetViewMode, so target and distance are those of the camera it has just set.
    manager->TC_Show_Net_Camera_Target(&t[0], &t[1], &t[2]);
    manager->TC_Show_Net_Camera_Position(&p[0], &p[1], &p[2]);
    float const distance = std::sqrt((p[0] - t[0]) * (p[0] - t[0]) + (p[1] - t[1]) * (p[1] - t[1]) +
                                     (p[2] - t[2]) * (p[2] - t[2]));
    // As the axis views choose: z up for a view along y, y up otherwise;
    // then made square to the direction.
    bool const along_y = std::fabs(d[1]) >= std::fabs(d[0]) && std::fabs(d[1]) >= std::fabs(d[2]);
    // Taking z up when y is the largest part (ties included) keeps up from being parallel to d, so
    // the projection below cannot shrink it to zero.
    float up[3] = {0, along_y ? 0.0f : 1.0f, along_y ? 1.0f : 0.0f};
    // For direction (0, 3, 4), d is (0, 0.6, 0.8) and up starts as (0, 1, 0). across is 0.6, which
    // leaves up as (0, 0.64, -0.48), square to d. Its length is 0.8; it is not scaled back to 1.
    float const across = up[0] * d[0] + up[1] * d[1] + up[2] * d[2];
    for (int i = 0; i < 3; ++i)
        up[i] -= across * d[i];
    // With target (1, 1, 1), distance 10 and d (0, 0.6, 0.8), the camera goes to (1, 7, 9).
    manager->TC_Set_Camera_Position(t[0] + distance * d[0], t[1] + distance * d[1], t[2] + distance * d[2]);
    manager->TC_Set_Camera_Up_Vector(up[0], up[1], up[2]);
    manager->TC_Close_Segment();
    view->CameraPositionChanged(true, false);
    view->Update();
}
