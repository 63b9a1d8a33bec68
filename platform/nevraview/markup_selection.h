/*
 * markup_selection.h - ESelectionSet, a highlight set of its own over one
 * view, with which the markup add-in's handlers highlight the markup under
 * the pointer without touching the view's own set.
 *
 * GUI thread only, through the calling thread's graphics manager.
 */
#pragma once

#include "platform/base/export.h"

#include "graphics/modelview/HSelectionSet.h"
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
