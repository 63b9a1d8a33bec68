/*
 * markup_selection.cpp - the markup handlers' highlight sets, and setting
 * a view's highlights aside.
 */
#include "platform/nevraview/markup_selection.h"

#include <algorithm>

#include "platform/nevraview/documents.h"

namespace {

/* Every ESelectionSet that exists, oldest first (GUI thread only). */
std::vector<ESelectionSet *> &all_sets()
{
    static std::vector<ESelectionSet *> sets;
    return sets;
}

/* Whether item is still one of set's items. */
bool holds(HSelectionSet *set, HSelectionItem *item)
{
    for (unsigned int i = 0; i < set->GetSize(); ++i)
        if (set->GetSelectionItemAt(i) == item)
            return true;
    return false;
}

} // namespace

ESelectionSet::ESelectionSet(TolvarView *view) : HSelectionSet(view), mView(view)
{
    Init();
    all_sets().push_back(this);
}

ESelectionSet::~ESelectionSet()
{
    std::vector<ESelectionSet *> &sets = all_sets();
    sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
}

std::vector<ESelectionSet *> ESelectionSet::SetsOfView(TolvarView const *view)
{
    std::vector<ESelectionSet *> found;
    for (ESelectionSet *set : all_sets())
        if (set->View() == view)
            found.push_back(set);
    return found;
}

EHighlightsSetAside::EHighlightsSetAside(TolvarView *view) : mView(view)
{
    if (!view)
        return;
    std::vector<HSelectionSet *> sets;
    if (HSelectionSet *own = view->GetSelection())
        sets.push_back(own);
    for (ESelectionSet *set : ESelectionSet::SetsOfView(view))
        sets.push_back(set);
    for (HSelectionSet *set : sets)
        for (unsigned int i = 0; i < set->GetSize(); ++i) {
            HSelectionItem *item = set->GetSelectionItemAt(i);
            if (item && item->IsHighlighted() && item->UnHighlight())
                mItems.push_back({set, item});
        }
}

bool EHighlightsSetAside::Live(HSelectionSet *set) const
{
    if (set == mView->GetSelection())
        return true;
    for (ESelectionSet *own : ESelectionSet::SetsOfView(mView))
        if (own == set)
            return true;
    return false;
}

EHighlightsSetAside::~EHighlightsSetAside()
{
    // In the order they were found: items that shared a style share it
    // again.
    for (Aside const &aside : mItems)
        if (Live(aside.set) && holds(aside.set, aside.item) && !aside.item->IsHighlighted())
            aside.item->Highlight();
}
