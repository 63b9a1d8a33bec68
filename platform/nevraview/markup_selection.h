/*
 * markup_selection.h - the selection kinds the markup add-in's handlers
 * give a view: ESelectionSet, a highlight set of its own over one view
 * (the hover highlight of markup under the pointer), and EMarkupSelection,
 * the view's current selection while a markup item or comment is dragged.
 *
 * GUI thread only, through the calling thread's graphics manager.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "graphics/modelview/HSelectionSet.h"
#include "platform/nevraview/selection.h"
#include "tolvar.h"

class TolvarView;

/* A highlight set over view, initialised when made; the view does not
 * own it (its own set stays as it is). */
class PLATFORM_EXPORT ESelectionSet : public HSelectionSet {
public:
    explicit ESelectionSet(TolvarView *view);
    TolvarView *View() const { return mView; }

private:
    TolvarView *mView;
};

/* What a view has selected while markup is dragged: the segment key, the
 * world point the drag started at and the viewer's selection flags. */
class PLATFORM_EXPORT EMarkupSelection : public ESelection {
public:
    EMarkupSelection(TolvarView *view, TC_Key key, float const *world_point, uint32_t flags, uint32_t more_flags);

    TC_Key GetSelectedKey() const override { return mKey; }
    TolvarView *View() const { return mView; }
    float const *WorldPoint() const { return mWorldPoint; }
    uint32_t Flags() const { return mFlags; }
    uint32_t MoreFlags() const { return mMoreFlags; }

private:
    TolvarView *mView;
    TC_Key mKey;
    float mWorldPoint[3];
    uint32_t mFlags;
    uint32_t mMoreFlags;
};
