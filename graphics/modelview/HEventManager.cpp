/*
 * HEventManager.cpp - a model's event manager (see HEventManager.h).
 */
#include "graphics/modelview/HEventManager.h"

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HEventListener.h"

// Owns a model's listener managers, keyed by listener kind, and its named objects. Both setters
// take ownership and delete what they replace, and the destructor deletes the rest, so a stored
// pointer must not be deleted elsewhere.
HEventManager::~HEventManager()
{
    for (auto &named : m_objects)
        delete named.second;
    m_objects.clear();
    for (auto &typed : m_listener_managers)
        delete typed.second;
    m_listener_managers.clear();
}

void HEventManager::SetListenerManager(int type, HEventListener *manager)
{
    HEventListener *&slot = m_listener_managers[type];
    // Storing the same pointer again must not delete it. For a new type the map supplies a null
    // slot, which delete ignores.
    if (slot != manager)
        delete slot;
    slot = manager;
}

HEventListener *HEventManager::GetListenerManager(int type) const
{
    auto found = m_listener_managers.find(type);
    return found == m_listener_managers.end() ? nullptr : found->second;
}

void HEventManager::SetNamedObject(const char *name, HEventManagerObject *object)
{
    HEventManagerObject *&slot = m_objects[name];
    if (slot != object)
        delete slot;
    slot = object;
}

HEventManagerObject *HEventManager::GetNamedObject(const char *name) const
{
    auto found = m_objects.find(name);
    return found == m_objects.end() ? nullptr : found->second;
}

void HEventManager::RemoveUpdateListener(HBaseView *view)
{
    HEventListener *manager = GetListenerManager(HUpdateListener::GetType());
    if (!manager || !manager->GetEventListenerManager() || !view)
        return;
    // Entries hold HEventListener pointers, so the view is converted to its listener base for the
    // comparison to match.
    manager->GetEventListenerManager()->RemoveListener(static_cast<HUpdateListener *>(view));
}
