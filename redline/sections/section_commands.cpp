/*
 * section_commands.cpp - applying and removing a view's section plane and
 * switching its display options.
 */
#include "redline/sections/section_commands.h"

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/redline_addin.h"

namespace {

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
    manager->TC_Begin_Segment_Search("body*");
    EString name;
    while (manager->TC_Find_Segment(name))
        bodies.push_back(name);
    manager->TC_End_Segment_Search();
    for (EString const &body : bodies) {
        manager->TC_Open_Segment(body.GetAsUTF8());
        if (on)
            manager->TC_Set_Rendering_Options("cut geometry options=(level=segment tree)");
        else if (manager->TC_Show_Existence("rendering options") > 0)
            manager->TC_UnSet_One_Rendering_Option("cut geometry options");
        manager->TC_Close_Segment();
    }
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
    mPlane.SetView(view);
    mPlane.Create();
    if (mNotify)
        if (TabHost *host = current_tab_host())
            host->SelectTab(10, 0);
    if (mRedraw)
        view->Update();
}

bool ECmdRemoveCrossSection::RemovePlanes(TolvarView *view, bool notify)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager)
        return false;
    bool const had = CuttingPlaneExists(view);
    SetCutGeometryLevel(view, false);
    view->DeSelectIfSelected(-1, 256);
    TC_Key const planes = view->GetCuttingPlanesKey();
    if (planes != -1 && TolvarUtils::IsValidSegmentKey(planes)) {
        manager->TC_Open_Segment_By_Key(planes);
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
