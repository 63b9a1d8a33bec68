/*
 * selection.h - a view's current selection as the viewer library keeps it
 * (ESelection, one per view, set with TolvarView::SetCurrentSelection),
 * and the helper that shows it: ESelectionHelper highlights the selected
 * segment through the view's HSelectionSet, which it gives the view on
 * first use.
 *
 * Everything here runs on the viewer's GUI thread, through the calling
 * thread's graphics manager.
 */
#pragma once

#include "platform/base/export.h"
#include "tolvar.h"

class TolvarView;

/* What a view has selected. The base selects nothing; tools and add-ins
 * derive their own kinds. The view owns its current selection. */
class PLATFORM_EXPORT ESelection {
public:
    ESelection() = default;
    ESelection(const ESelection &) = delete;
    ESelection &operator=(const ESelection &) = delete;
    virtual ~ESelection() = default;

    /* The segment the selection stands for, -1 for none. */
    virtual TC_Key GetSelectedKey() const { return -1; }
};

/* Shows and clears the highlight of a view's selection. Made on the
 * caller's stack over one view; a null view makes every call do nothing. */
class PLATFORM_EXPORT ESelectionHelper {
public:
    explicit ESelectionHelper(TolvarView *view) : mView(view) {}

    /* Highlights the view's current selection: the highlight set is
     * emptied, then the selected segment (when the selection names one
     * that exists) is highlighted. No current selection: only emptied. */
    void HighlightSelection();
    /* Empties the view's highlight set; with update the view is redrawn. */
    void DeSelectAll(bool update);

private:
    TolvarView *mView;
};
