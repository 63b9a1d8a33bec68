/*
 * HEventManager.h - a model's event manager: one listener manager per
 * listener kind, and named objects that live as long as the model.
 */
#pragma once

#include <string>
#include <unordered_map>

#include "tolvar.h"

class HBaseView;
class HEventListener;

/* An object kept by name in an event manager, deleted with it. */
class TOLVAR_EXPORT HEventManagerObject {
public:
    virtual ~HEventManagerObject() = default;
};

class TOLVAR_EXPORT HEventManager {
public:
    HEventManager() = default;
    /* Deletes every named object, then every listener manager. */
    virtual ~HEventManager();
    HEventManager(HEventManager const &) = delete;
    HEventManager &operator=(HEventManager const &) = delete;

    /* Keeps `manager` (a listener made by CreateListenerManager) as the
     * listener manager of `type`, deleting one it replaces. */
    void SetListenerManager(int type, HEventListener *manager);
    /* The listener manager of `type`, or null. */
    HEventListener *GetListenerManager(int type) const;
    /* Keeps `object` under `name`, deleting one it replaces. */
    void SetNamedObject(const char *name, HEventManagerObject *object);
    HEventManagerObject *GetNamedObject(const char *name) const;

    /* Removes and deletes the first entry of `view` among the update
     * listeners; nothing happens for a view not registered. */
    void RemoveUpdateListener(HBaseView *view);

private:
    std::unordered_map<int, HEventListener *> m_listener_managers;
    std::unordered_map<std::string, HEventManagerObject *> m_objects;
};
