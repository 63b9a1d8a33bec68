/*
 * selection.cpp - the highlight of a view's selection through its
 * HSelectionSet.
 */
#include "platform/nevraview/selection.h"

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "graphics/modelview/HSelectionSet.h"
#include "platform/nevraview/documents.h"
#include "platform/thread/thread.h"

namespace {

/* The view's highlight set, made and given to the view when it has none. */
HSelectionSet *highlight_set(TolvarView *view)
{
    HSelectionSet *set = view->GetSelection();
    if (!set) {
        set = new HSelectionSet(view);
        set->Init();
        view->SetSelection(set);
    }
    return set;
}

/* Whether key names a segment of the scene. */
bool is_segment(TC_Key key)
{
    ITolvarManager *manager = CurrentGraphicsManager(platform::current_thread_id());
    if (!manager || key == -1)
        return false;
    EString type;
    manager->TC_Show_Key_Type(key, type);
    return type.CompareNoCase(EString("segment")) == 0;
}

} // namespace

void ESelectionHelper::HighlightSelection()
{
    if (!mView)
        return;
    HSelectionSet *set = highlight_set(mView);
    set->DeSelectAll();
    ESelection *selection = mView->GetCurrentSelection();
    TC_Key const key = selection ? selection->GetSelectedKey() : -1;
    if (is_segment(key))
        set->Select(key, 0, nullptr, false);
}

void ESelectionHelper::DeSelectAll(bool update)
{
    if (!mView)
        return;
    if (HSelectionSet *set = mView->GetSelection())
        set->DeSelectAll();
    if (update)
        mView->Update();
}
