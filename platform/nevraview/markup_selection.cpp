/*
 * markup_selection.cpp - the markup handlers' highlight set and drag
 * selection.
 */
#include "platform/nevraview/markup_selection.h"

#include "platform/nevraview/documents.h"

ESelectionSet::ESelectionSet(TolvarView *view) : HSelectionSet(view), mView(view)
{
    Init();
}

EMarkupSelection::EMarkupSelection(TolvarView *view, TC_Key key, float const *world_point, uint32_t flags,
                                   uint32_t more_flags)
    : mView(view), mKey(key), mFlags(flags), mMoreFlags(more_flags)
{
    for (int i = 0; i < 3; ++i)
        mWorldPoint[i] = world_point ? world_point[i] : 0.0f;
}
