/*
 * EDbText.cpp - the text attribute group of a segment wrapper and the
 * measuring of text through the calling thread's manager.
 */
#include "graphics/manager/EDbText.h"

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/wrapper_support.h"

// Makes each text attribute wrapper afresh from one borrowed segment wrapper, and measures text by
// letting the manager write straight into the caller's width and height.
EDbText::EDbText(EDbEnSegment const &segment) : mSegment(&segment) {}

EDbAtTextAlignment EDbText::Alignment() const { return EDbAtTextAlignment(*mSegment); }
EDbAtTextFont EDbText::Font() const { return EDbAtTextFont(*mSegment); }
EDbAtTextPath EDbText::Path() const { return EDbAtTextPath(*mSegment); }
EDbAtTextRegion EDbText::Region() const { return EDbAtTextRegion(*mSegment); }
EDbAtTextSpacing EDbText::Spacing() const { return EDbAtTextSpacing(*mSegment); }

void EDbText::GetExtents(EString const &text, float &width, float &height) const
{
    // Neither early return reports anything, so a caller should give width and height starting
    // values before the call.
    if (!mSegment->IsValid())
        return;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    // The "." path below means the open segment, so this open must succeed first and stay in scope
    // during the measuring.
    SegmentByKey open(manager, mSegment->GetID());
    if (open.opened())
        manager->TC_Compute_Text_Extent(".", text, &width, &height);
}

// The count and keys go on unchecked, so keys must hold at least count entries.
void EDbText::GetExtentsAlongPath(int count, TC_Key const *keys, EString const &text, float &width, float &height)
{
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Compute_Text_Extent_By_Path(count, keys, text, &width, &height);
}
