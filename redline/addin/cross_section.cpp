/*
 * cross_section.cpp - the section-plane questions of the add-in.
 */
#include "redline/addin/cross_section.h"

#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/model/segment_scopes.h"

// Looks the name up while the view's cutting-planes segment is open, so planes must outlive the
// SegmentExists call; a failed open gives false.
bool CuttingPlaneExists(TolvarView *view)
{
    if (!view)
        return false;
    redline_model::OpenSegment planes(TolvarUtils::Manager(), view->GetCuttingPlanesKey());
    return planes && TolvarUtils::SegmentExists("cutting plane");
}
