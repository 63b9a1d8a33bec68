/*
 * HEventListener.cpp - listener managers, the listener base and the default
 * (multicast) handlers of the three listener kinds (see HEventListener.h).
 */
#include "graphics/modelview/HEventListener.h"

#include "graphics/modelview/HEventInfo.h"

/* ---- HEventListenerManager ---- */

HEventListenerManager::~HEventListenerManager()
{
    for (HEventListenerEntry *entry : m_entries)
        delete entry;
}

void HEventListenerManager::AddListener(HEventListener *listener, int value)
{
    // Duplicates are not filtered: a listener added twice gets two entries, can be called twice
    // for one event and needs two RemoveListener calls.
    m_entries.push_back(new HEventListenerEntry{value, listener});
}

bool HEventListenerManager::RemoveListener(HEventListener *listener)
{
    // Reset even when nothing is found. A removal made by a handler during a dispatch therefore
    // sends that dispatch back to the first entry.
    m_cursor = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->listener == listener) {
            delete m_entries[i];
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
            // Returning at once keeps the loop from going on with an index that the erase has
            // shifted, and leaves later duplicates in place.
            return true;
        }
    }
    return false;
}

void HEventListenerManager::StartIteration()
{
    m_cursor = 0;
    m_iterating = true;
}

HEventListener *HEventListenerManager::Next()
{
    if (m_cursor >= m_entries.size())
        return nullptr;
    // The cursor is an index and the size is read on each call, so a listener appended by a
    // handler is still reached in the same dispatch, even if the vector reallocates.
    return m_entries[m_cursor++]->listener;
}

void HEventListenerManager::EndIteration()
{
    m_cursor = 0;
    m_iterating = false;
}

/* ---- HEventListener ---- */

HEventListener::~HEventListener()
{
    delete m_manager;
}

void HEventListener::ConvertToManager()
{
    // A second call keeps the existing manager and with it the registrations.
    if (!m_manager)
        m_manager = new HEventListenerManager();
}

/* ---- the listener kinds ---- */

namespace {
template <typename L> HEventListener *new_manager()
{
    // Built as L itself, so L's default handlers run and forward events; without the manager
    // attached next they would just answer 0. The caller owns the result.
    L *object = new L();
    object->ConvertToManager();
    return object;
}
}  // namespace

HEventListener *HUpdateListener::CreateListenerManager()
{
    return new_manager<HUpdateListener>();
}

int HUpdateListener::CameraChangedEvent(HBaseView *view)
{
    // The call is virtual, so an overriding listener handles the event itself. A listener that is
    // a multicast point answers 1, not HLISTENER_CONSUMED, so the walk goes on past it.
    return Multicast<HUpdateListener>([&](HUpdateListener *l) { return l->CameraChangedEvent(view); });
}

int HUpdateListener::UpdateEvent(bool antialias, bool force)
{
    return Multicast<HUpdateListener>([&](HUpdateListener *l) { return l->UpdateEvent(antialias, force); });
}

int HUpdateListener::ViewDestroyedEvent(HBaseView *view)
{
    return Multicast<HUpdateListener>([&](HUpdateListener *l) { return l->ViewDestroyedEvent(view); });
}

HEventListener *HMouseListener::CreateListenerManager()
{
    return new_manager<HMouseListener>();
}

// MOUSE_HANDLER(OnMouseMove) defines HMouseListener::OnMouseMove, which calls OnMouseMove on the
// registered listeners. They share one event by reference, so a change made by one is seen by the
// next.
#define MOUSE_HANDLER(name)                                                                   \
    int HMouseListener::name(HEventInfo &event)                                               \
    {                                                                                         \
        return Multicast<HMouseListener>([&](HMouseListener *l) { return l->name(event); }); \
    }
MOUSE_HANDLER(OnLButtonDown)
MOUSE_HANDLER(OnMouseMove)
MOUSE_HANDLER(OnLButtonUp)
MOUSE_HANDLER(OnLButtonDblClk)
MOUSE_HANDLER(OnMButtonDown)
MOUSE_HANDLER(OnMButtonUp)
MOUSE_HANDLER(OnMButtonDblClk)
MOUSE_HANDLER(OnRButtonDown)
MOUSE_HANDLER(OnRButtonUp)
MOUSE_HANDLER(OnRButtonDblClk)
MOUSE_HANDLER(OnMouseWheel)
#undef MOUSE_HANDLER

HEventListener *HObjectManipulationListener::CreateListenerManager()
{
    return new_manager<HObjectManipulationListener>();
}

int HObjectManipulationListener::SetupHandlesEvent(HBaseView *view, long key, bool complex)
{
    // Multicast casts each entry to this type without a runtime check, so only listeners of this
    // kind may be registered here.
    return Multicast<HObjectManipulationListener>(
        [&](HObjectManipulationListener *l) { return l->SetupHandlesEvent(view, key, complex); });
}

int HObjectManipulationListener::ObjectMovedEvent(HBaseView *view, long key, HPoint *position)
{
    return Multicast<HObjectManipulationListener>(
        [&](HObjectManipulationListener *l) { return l->ObjectMovedEvent(view, key, position); });
}

int HObjectManipulationListener::ObjectScaledEvent(HBaseView *view, long key, HPoint &scale)
{
    return Multicast<HObjectManipulationListener>(
        [&](HObjectManipulationListener *l) { return l->ObjectScaledEvent(view, key, scale); });
}
