/*
 * snap_highlight.cpp - the snap marker: a disc in "HIGHLIGHT_SEG" under
 * the view's scene segment, drawn at the model point the view finds
 * nearest to the pointer, in front of the model.
 */
#include "redline/draw/snap_highlight.h"

#include <cmath>

#include "graphics/modelview/HPoint.h"
#include "graphics/manager/ITolvarManager.h"
#include "graphics/modelview/HUtility.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/draw/markup_drawing.h"

namespace {

char const kHighlightSegment[] = "HIGHLIGHT_SEG";

// The disc's radius as a share of the window diagonal, so that it keeps
// its size on the screen whatever the zoom.
constexpr float kRadiusShare = 0.004f;

} // namespace

ESnapHighlight::ESnapHighlight(TolvarView *view) : mView(view)
{
    // What the first snap pick of a large shell needs is made by the
    // viewer while it is idle (nevraview::ViewWindow), not here: the
    // tool's start answers at once.
    mRadius = kRadiusShare * WindowDiagonal();
}

ESnapHighlight::~ESnapHighlight()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (mView && manager) {
        manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
        if (TolvarUtils::SegmentExists(kHighlightSegment))
            manager->TC_Delete_Segment(kHighlightSegment);
        manager->TC_Close_Segment();
    }
    if (mShown) {
        mShown = false;
        if (mView)
            mView->Update();
    }
}

float ESnapHighlight::WindowDiagonal()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mView || !manager)
        return 0.0f;
    float const low[3] = {-1.0f, -1.0f, 0.0f};
    float const high[3] = {1.0f, 1.0f, 0.0f};
    float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
    manager->TC_Compute_Coordinates(".", "outer window", low, "viewpoint", a);
    manager->TC_Compute_Coordinates(".", "outer window", high, "viewpoint", b);
    manager->TC_Close_Segment();
    return std::hypot(b[0] - a[0], b[1] - a[1]);
}

void ESnapHighlight::Show(float const *point, bool flag)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mView || !manager || !point)
        return;
    mRadius = kRadiusShare * WindowDiagonal();
    manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
    manager->TC_Open_Segment(kHighlightSegment);
    manager->TC_Flush_Segment(".");
    manager->TC_Set_Heuristics("quick moves");
    manager->TC_Set_Visibility("faces=on,edges=on");
    manager->TC_Set_Visibility("lighting=off");
    // On the model point it marks, in front of the face that holds it.
    DrawBandInFront();
    manager->TC_Set_Color_By_Value("edges", "RGB", 0, 0, 0);
    if (flag)
        manager->TC_Set_Color_By_Value("faces", "RGB", 1, 1, 0);
    else
        manager->TC_Set_Color_By_Value("faces", "RGB", 1, 1, 1);
    HPoint centre(point[0], point[1], point[2]);
    HUtility::CreateAxisCircle(centre, mRadius, 0, true);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    mShown = true;
    mView->Update();
}

void ESnapHighlight::Hide()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mShown || !mView || !manager)
        return;
    manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
    manager->TC_Open_Segment(kHighlightSegment);
    manager->TC_Flush_Segment(".");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    mShown = false;
    mView->Update();
}

bool ESnapHighlight::SnapToClosestPoint(float const *window_point, float *point, float *second_point, bool option)
{
    Hide();
    if (!mView)
        return false;
    bool vertex = false;
    if (mView->SelectClosestPoint(window_point, point, second_point, option, &vertex)) {
        Show(second_point, vertex);
        return true;
    }
    Hide();
    return false;
}
