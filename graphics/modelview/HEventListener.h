/*
 * HEventListener.h - listeners of a view's events and the multicast rule.
 *
 * A listener object either handles events itself (a plain listener, no
 * HEventListenerManager) or, given a manager, becomes a multicast point:
 * its default handlers pass each event to the registered listeners of its
 * kind in list order until one consumes it (answers HLISTENER_CONSUMED).
 * The viewer library fills the lists; this layer dispatches, removes and
 * destroys. Everything runs on the GUI thread.
 */
#pragma once

#include <cstddef>
#include <vector>

#include "graphics/modelview/HPoint.h"
#include "tolvar.h"

class HBaseView;
class HEventInfo;
class HEventListener;

/* What a handler answers when it consumed the event; 0 means not handled. */
enum { HLISTENER_PASS = 0, HLISTENER_CONSUMED = 999 };

/* One registration: the registering side's value and the listener. */
struct HEventListenerEntry {
    int value;
    HEventListener *listener;
};

/* The registered listeners of one kind, in dispatch order, with the cursor
 * a dispatch walks. It owns its entries, never the listeners. */
class TOLVAR_EXPORT HEventListenerManager {
public:
    HEventListenerManager() = default;
    virtual ~HEventListenerManager();
    HEventListenerManager(HEventListenerManager const &) = delete;
    HEventListenerManager &operator=(HEventListenerManager const &) = delete;

    /* Appends a registration; the listener stays the caller's. */
    void AddListener(HEventListener *listener, int value = 0);
    /* Removes and deletes the first entry of `listener` and puts the cursor
     * at the start; false when the listener is not registered. */
    bool RemoveListener(HEventListener *listener);
    size_t GetCount() const { return m_entries.size(); }
    HEventListener *GetListener(size_t index) const { return m_entries[index]->listener; }

    /* Dispatch: StartIteration puts the cursor on the first entry and sets
     * the iterating flag; Next answers the cursor's listener and moves on
     * (null at the end); EndIteration resets both. */
    void StartIteration();
    HEventListener *Next();
    void EndIteration();
    bool IsIterating() const { return m_iterating; }

private:
    std::vector<HEventListenerEntry *> m_entries;
    size_t m_cursor = 0;
    bool m_iterating = false;
};

class TOLVAR_EXPORT HEventListener {
public:
    HEventListener() = default;
    /* A copy is a plain listener: the manager belongs to the original
     * alone, so only one destructor ever deletes it. */
    HEventListener(HEventListener const &) : m_manager(nullptr) {}
    /* Assignment keeps the manager this object has. */
    HEventListener &operator=(HEventListener const &) { return *this; }
    /* Deletes the manager when there is one. */
    virtual ~HEventListener();
    /* A new listener manager of the object's kind; null in the base. */
    virtual HEventListener *CreateListenerManager() { return nullptr; }

    HEventListenerManager *GetEventListenerManager() const { return m_manager; }
    /* Gives the object a new, empty manager when it has none. */
    void ConvertToManager();

protected:
    /* The multicast rule: 0 without a manager; otherwise `call` runs on
     * each registered listener (as type L) until one answers
     * HLISTENER_CONSUMED, and the answer is 1. */
    template <typename L, typename Call> int Multicast(Call call)
    {
        if (!m_manager)
            return HLISTENER_PASS;
        m_manager->StartIteration();
        while (HEventListener *next = m_manager->Next())
            if (call(static_cast<L *>(next)) == HLISTENER_CONSUMED)
                break;
        m_manager->EndIteration();
        return 1;
    }

private:
    HEventListenerManager *m_manager = nullptr;
};

class TOLVAR_EXPORT HUpdateListener : public HEventListener {
public:
    static int GetType() { return 1; }
    HEventListener *CreateListenerManager() override;
    virtual int CameraChangedEvent(HBaseView *view);
    virtual int UpdateEvent(bool antialias, bool force);
    virtual int ViewDestroyedEvent(HBaseView *view);
};

class TOLVAR_EXPORT HMouseListener : public HEventListener {
public:
    static int GetType() { return 2; }
    HEventListener *CreateListenerManager() override;
    virtual int OnLButtonDown(HEventInfo &event);
    virtual int OnMouseMove(HEventInfo &event);
    virtual int OnLButtonUp(HEventInfo &event);
    virtual int OnLButtonDblClk(HEventInfo &event);
    virtual int OnMButtonDown(HEventInfo &event);
    virtual int OnMButtonUp(HEventInfo &event);
    virtual int OnMButtonDblClk(HEventInfo &event);
    virtual int OnRButtonDown(HEventInfo &event);
    virtual int OnRButtonUp(HEventInfo &event);
    virtual int OnRButtonDblClk(HEventInfo &event);
    virtual int OnMouseWheel(HEventInfo &event);
};

class TOLVAR_EXPORT HObjectManipulationListener : public HEventListener {
public:
    static int GetType() { return 6; }
    HEventListener *CreateListenerManager() override;
    virtual int SetupHandlesEvent(HBaseView *view, long key, bool complex);
    virtual int ObjectMovedEvent(HBaseView *view, long key, HPoint *position);
    virtual int ObjectScaledEvent(HBaseView *view, long key, HPoint &scale);
};
