/*
 * events.h - the viewer's events: the event object, the listener interface
 * and the per-thread event source.
 *
 * Every part of the viewer and its add-ins learns what happens to documents,
 * views and tools through numbered events (event_ids.h). A sender builds an
 * EAppEvent on its stack and hands its address to the thread's event source,
 * which calls every listener subscribed to that id at once, in the order the
 * subscriptions were made, before the send returns.
 *
 * EAppEvent is header-only on purpose: the graphics library builds one in its
 * error handler without linking this library. Its three virtual operations
 * keep their order: 0 the event id pointer, 1 the source, 2 the destructor.
 *
 * All of this runs on the thread that owns the event source (the viewer's
 * GUI thread); an event source is not shared between threads.
 *
 * The event source is header-only as well, for the same reason: the graphics
 * library sends through it.
 *
 * During a send, an unsubscribed entry is only marked (its listener set to
 * null) so that the indexes the running sends walk stay valid; the list is
 * compacted when the outermost send ends.
 *
 * The source notes every event it was given (id, source and payload as
 * they were handed in), the newest kSentLimit of them, so that a test can
 * tell what was sent even when nobody listened.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/base/export.h"

/* An event: a pointer to a constant event id, the interface that sent it
 * (null when none) and a payload whose form depends on the id (event_ids.h
 * says which). The payload is held in the event itself, so a listener may
 * write an answer into it (event 2007) for the sender to read back. */
class EAppEvent {
public:
    static constexpr size_t kPayloadSize = 2 * sizeof(uintptr_t);

    explicit EAppEvent(int32_t const *event_id, void *source = nullptr)
        : mEventId(event_id), mSource(source) {}
    /* An event with a payload value of a trivially copyable type of at most
     * kPayloadSize bytes (an int32 code, two floats, one or two pointers). */
    template <class T>
    EAppEvent(int32_t const *event_id, void *source, T const &payload)
        : mEventId(event_id), mSource(source) { SetPayload(payload); }

    /* Operation 0: the pointer to the constant event id (never copied). */
    virtual int32_t const *GetEventId() const { return mEventId; }
    /* Operation 1: the sender, or null. */
    virtual void *GetSource() const { return mSource; }
    /* Operation 2. */
    virtual ~EAppEvent() = default;

    /* The id itself; 0 for an event without an id pointer. */
    int32_t Id() const { return mEventId ? *mEventId : 0; }

    template <class T>
    T Payload() const {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kPayloadSize);
        T value;
        std::memcpy(&value, mPayload, sizeof(T));
        return value;
    }
    template <class T>
    void SetPayload(T const &value) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kPayloadSize);
        std::memcpy(mPayload, &value, sizeof(T));
    }

private:
    int32_t const *mEventId;
    void *mSource;
    uintptr_t mPayload[2] = {0, 0};
};

/* What an event source calls. Operation 0 answers the listener object
 * itself, operation 1 delivers one event. The source never owns or deletes a
 * listener. */
class ViewerListener {
public:
    virtual ViewerListener *Self() = 0;
    virtual void OnEvent(EAppEvent *event) = 0;

protected:
    ~ViewerListener() = default;
};

/* The event source of one viewer thread (context operation 1). */
class PLATFORM_EXPORT ViewerEventSource {
public:
    ViewerEventSource() = default;
    ViewerEventSource(const ViewerEventSource &) = delete;
    ViewerEventSource &operator=(const ViewerEventSource &) = delete;
    virtual ~ViewerEventSource() = default;

    /* Operation 0: subscribes listener to the id *event_id. Subscribing the
     * same listener to the same id twice keeps one subscription. Null
     * arguments are ignored. A subscription made during a send takes effect
     * with the next send. */
    virtual void Subscribe(int32_t const *event_id, ViewerListener *listener);
    /* Operation 1: ends the subscription of listener to *event_id, if any.
     * Safe during a send, also from inside the listener being called: a
     * listener unsubscribed during a send is not called again by it. */
    virtual void Unsubscribe(int32_t const *event_id, ViewerListener *listener);
    /* Operation 3: calls OnEvent of every listener subscribed to the event's
     * id, in subscription order, synchronously. A null event or an event
     * without an id pointer reaches nobody. */
    virtual void Send(EAppEvent *event);

    /* Number of live subscriptions to id (for tests and diagnostics). */
    size_t SubscriberCount(int32_t event_id) const;

    /* One event as Send received it. */
    struct SentEvent {
        int32_t id;
        void *source;
        EAppEvent event; // a copy for its payload (Payload<T>) as sent
    };
    static constexpr size_t kSentLimit = 1024;
    /* The events sent so far, oldest first (the newest kSentLimit), and a
     * way to start afresh. */
    std::vector<SentEvent> const &Sent() const { return mSent; }
    void ClearSent() { mSent.clear(); }

    /* One Subscribe (subscribed set) or Unsubscribe call that changed a
     * subscription, for tests and diagnostics: the newest kSentLimit, oldest
     * first. */
    struct SubscriptionChange {
        int32_t id;
        ViewerListener *listener;
        bool subscribed;
    };
    std::vector<SubscriptionChange> const &Changes() const { return mChanges; }

private:
    void LogChange(int32_t id, ViewerListener *listener, bool subscribed)
    {
        if (mChanges.size() >= kSentLimit)
            mChanges.erase(mChanges.begin());
        mChanges.push_back({id, listener, subscribed});
    }

    std::vector<SentEvent> mSent;
    std::vector<SubscriptionChange> mChanges;
    struct Subscription {
        int32_t event_id;
        ViewerListener *listener; // null once unsubscribed during a send
    };
    std::vector<Subscription> mSubscriptions;
    int mSendDepth = 0;      // sends in progress (a listener may send again)
    bool mNeedsCompaction = false;
};

inline void ViewerEventSource::Subscribe(int32_t const *event_id, ViewerListener *listener) {
    if (!event_id || !listener)
        return;
    for (Subscription const &s : mSubscriptions) {
        if (s.event_id == *event_id && s.listener == listener)
            return;
    }
    mSubscriptions.push_back({*event_id, listener});
    LogChange(*event_id, listener, true);
}

inline void ViewerEventSource::Unsubscribe(int32_t const *event_id, ViewerListener *listener) {
    if (!event_id || !listener)
        return;
    for (size_t i = 0; i < mSubscriptions.size(); ++i) {
        Subscription &s = mSubscriptions[i];
        if (s.event_id != *event_id || s.listener != listener)
            continue;
        LogChange(*event_id, listener, false);
        if (mSendDepth > 0) {
            s.listener = nullptr;
            mNeedsCompaction = true;
        } else {
            mSubscriptions.erase(mSubscriptions.begin() + static_cast<ptrdiff_t>(i));
        }
        return;
    }
}

inline void ViewerEventSource::Send(EAppEvent *event) {
    if (!event || !event->GetEventId())
        return;
    int32_t const id = *event->GetEventId();
    if (mSent.size() >= kSentLimit)
        mSent.erase(mSent.begin());
    mSent.push_back({id, event->GetSource(), *event});
    // Subscriptions made by a listener during this send join the next one.
    size_t const end = mSubscriptions.size();
    ++mSendDepth;
    struct DepthGuard {
        ViewerEventSource *self;
        ~DepthGuard() {
            if (--self->mSendDepth == 0 && self->mNeedsCompaction) {
                auto &subs = self->mSubscriptions;
                subs.erase(std::remove_if(subs.begin(), subs.end(),
                                          [](Subscription const &s) { return !s.listener; }),
                           subs.end());
                self->mNeedsCompaction = false;
            }
        }
    } guard{this};
    for (size_t i = 0; i < end; ++i) {
        // Re-read the entry each time: the vector may have grown (and moved).
        Subscription const s = mSubscriptions[i];
        if (s.listener && s.event_id == id)
            s.listener->OnEvent(event);
    }
}

inline size_t ViewerEventSource::SubscriberCount(int32_t event_id) const {
    return static_cast<size_t>(std::count_if(
        mSubscriptions.begin(), mSubscriptions.end(),
        [event_id](Subscription const &s) { return s.listener && s.event_id == event_id; }));
}
