/*
 * markup_selection.h - ESelectionSet, a highlight set of its own over one
 * view, with which the markup add-in's handlers highlight the markup under
 * the pointer without touching the view's own set; and
 * EHighlightsSetAside, which takes every highlight of a view off the scene
 * for as long as it lives, so that what is written of the scene then holds
 * the markup as drawn and nothing of a selection or of the pointer.
 *
 * GUI thread only, through the calling thread's graphics manager.
 */
#pragma once

#include <vector>

#include "platform/base/export.h"

#include "graphics/modelview/HSelectionSet.h"
#include "tolvar.h"

class TolvarView;

/* A highlight set over view, initialised when made; the view does not
 * own it (its own set stays as it is). Every set lives in a list of the
 * sets of its view while it exists (EHighlightsSetAside finds them
 * there). */
class PLATFORM_EXPORT ESelectionSet : public HSelectionSet {
public:
    explicit ESelectionSet(TolvarView *view);
    ~ESelectionSet() override;
    TolvarView *View() const { return mView; }

    /* The sets made over view that still exist, oldest first. */
    static std::vector<ESelectionSet *> SetsOfView(TolvarView const *view);

private:
    TolvarView *mView;
};

/* While it lives, no item of the view's own set or of any ESelectionSet
 * over the view is highlighted: each item highlighted when it is made is
 * unhighlighted then (its style, its temporary segment, the attributes it
 * changed go), and highlighted again when it ends, the sets keeping their
 * items throughout. Nothing may select or deselect in between (a save's
 * write, which runs to its end on the GUI thread). A null view sets
 * nothing aside. */
class PLATFORM_EXPORT EHighlightsSetAside {
public:
    explicit EHighlightsSetAside(TolvarView *view);
    ~EHighlightsSetAside();
    EHighlightsSetAside(EHighlightsSetAside const &) = delete;
    EHighlightsSetAside &operator=(EHighlightsSetAside const &) = delete;

    /* How many highlights were set aside. */
    size_t Count() const { return mItems.size(); }

private:
    struct Aside {
        HSelectionSet *set;
        HSelectionItem *item;
    };
    /* Whether set is still one of the view's sets. */
    bool Live(HSelectionSet *set) const;

    TolvarView *mView;
    std::vector<Aside> mItems;
};
