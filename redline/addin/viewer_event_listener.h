/*
 * viewer_event_listener.h - the record through which every part of the
 * add-in listens to the viewer's events.
 *
 * An owner (the add-in object, the document data manager, a pane) embeds
 * one listener and passes itself as context. The listener hands everything
 * to the owner's one callback, with a kind: 1 when it connects (the
 * callback subscribes the ids it wants), 0 for each event, 2 when it goes
 * (the callback unsubscribes the same ids). SubscribeAll and
 * UnsubscribeAll do the (un)subscribing of a list of ids for a callback.
 *
 * Runs on the GUI thread that owns the event source.
 */
#pragma once

#include "platform/base/export.h"

#include <cstddef>
#include <cstdint>

#include "platform/nevraview/events.h"

/* kind: 0 an event, 1 subscribe, 2 unsubscribe. */
typedef void (*EventCallback)(EAppEvent *event, int kind, void *context);

class REDLINE_EXPORT ViewerEventListener : public ViewerListener {
public:
    enum { kNotify = 0, kSubscribe = 1, kUnsubscribe = 2 };

    /* Stores the values; when connect is set, calls the callback with a
     * temporary event without id, kind 1 and context. A null source or
     * callback connects nothing. */
    ViewerEventListener(ViewerEventSource *source, EventCallback callback, void *context, bool connect);
    /* When connected, calls the callback with kind 2. */
    ~ViewerEventListener();
    ViewerEventListener(const ViewerEventListener &) = delete;
    ViewerEventListener &operator=(const ViewerEventListener &) = delete;

    ViewerListener *Self() override { return mSelf; }
    /* Calls the callback with (event, 0, context). */
    void OnEvent(EAppEvent *event) override;

    ViewerEventSource *Source() const { return mSource; }
    bool IsConnected() const { return mConnected; }

    /* Subscribes (kind 1) or unsubscribes (kind 2) the listener to each of
     * the count ids, in order; other kinds do nothing. The ids must live
     * as long as the subscriptions (constants). */
    void Subscription(int kind, int32_t const *ids, size_t count);

private:
    ViewerListener *mSelf;
    ViewerEventSource *mSource;
    EventCallback mCallback;
    void *mContext;
    bool mConnected;
};
