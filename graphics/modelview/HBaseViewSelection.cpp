/*
 * HBaseViewSelection.cpp - deleting what a view's selection set holds
 * (HBaseView::DeleteSelectionList, see HBaseView.h).
 *
 * The viewer may share keys of the view's objects with its own records
 * (HSharedKey); a deleted object's key, and the keys of everything below a
 * deleted segment, leave both maps before the objects go.
 */
#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HSelectionSet.h"
#include "graphics/modelview/HSharedKey.h"
#include "graphics/modelview/selection_support.h"

using namespace selection_support;

namespace {

void forget_shared_key(HSharedKey &shared, TC_Key key)
{
    auto it = shared.m_key_to_id->find(key);
    if (it == shared.m_key_to_id->end())
        return;
    shared.m_id_to_key->erase(it->second);
    shared.m_key_to_id->erase(it);
}

} // namespace

void HBaseView::DeleteSelectionList(bool)
{
    if (!m_selection)
        return;
    HSharedKey *shared = m_shared_key;
    if (shared && shared->m_key_to_id && shared->m_id_to_key) {
        for (unsigned int i = 0; i < m_selection->GetSize(); ++i) {
            TC_Key const key = static_cast<TC_Key>(m_selection->GetAt(i));
            forget_shared_key(*shared, key);
            if (!is_segment(key))
                continue;
            TC_Open_Segment_By_Key(key);
            std::vector<TC_Key> below;
            TC_Begin_Contents_Search("./...", "segment, include, geometry");
            std::unique_ptr<char[]> type(new char[core_text_capacity()]);
            TC_Key found = -1;
            while (TC_Find_Contents(type.get(), &found))
                below.push_back(found);
            TC_End_Contents_Search();
            TC_Close_Segment();
            for (TC_Key k : below)
                forget_shared_key(*shared, k);
        }
    }
    m_selection->DeleteSelection(false);
    if (m_cutting_planes_key != -1) {
        TC_Open_Segment_By_Key(m_cutting_planes_key);
        TC_Begin_Contents_Search("...", "cutting planes");
        TC_Key found = -1;
        std::unique_ptr<char[]> type(new char[core_text_capacity()]);
        bool const any = TC_Find_Contents(type.get(), &found) != 0;
        TC_End_Contents_Search();
        TC_Close_Segment();
        if (!any)
            SetCuttingPlanesExist(false);
    }
    SetGeometryChanged();
    Update();
}
