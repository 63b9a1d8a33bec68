/*
 * HBaseView.cpp - the view operations the static routines call (see
 * HBaseView.h).
 */
#include "graphics/modelview/HBaseView.h"

HBaseView::HBaseView() = default;

HBaseView::~HBaseView() = default;

void HBaseView::Update()
{
    if (m_view_key == -1)
        return;
    TC_Update_Display();
}

void HBaseView::ForceUpdate()
{
    Update();
}

void HBaseView::CameraPositionChanged(bool, bool) {}
