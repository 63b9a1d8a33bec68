/*
 * events.cpp - the per-thread event source: subscriptions in order and
 * synchronous sends that survive listeners unsubscribing (themselves or
 * others) while a send is running.
 *
 * During a send, an unsubscribed entry is only marked (its listener set to
 * null) so that the indexes the running sends walk stay valid; the list is
 * compacted when the outermost send ends.
 */
#include "platform/nevraview/events.h"

#include <algorithm>

ViewerEventSource::ViewerEventSource() = default;
ViewerEventSource::~ViewerEventSource() = default;

void ViewerEventSource::Subscribe(int32_t const *event_id, ViewerListener *listener) {
    if (!event_id || !listener)
        return;
    for (Subscription const &s : mSubscriptions) {
        if (s.event_id == *event_id && s.listener == listener)
            return;
    }
    mSubscriptions.push_back({*event_id, listener});
}

void ViewerEventSource::Unsubscribe(int32_t const *event_id, ViewerListener *listener) {
    if (!event_id || !listener)
        return;
    for (size_t i = 0; i < mSubscriptions.size(); ++i) {
        Subscription &s = mSubscriptions[i];
        if (s.event_id != *event_id || s.listener != listener)
            continue;
        if (mSendDepth > 0) {
            s.listener = nullptr;
            mNeedsCompaction = true;
        } else {
            mSubscriptions.erase(mSubscriptions.begin() + static_cast<ptrdiff_t>(i));
        }
        return;
    }
}

void ViewerEventSource::Send(EAppEvent *event) {
    if (!event || !event->GetEventId())
        return;
    int32_t const id = *event->GetEventId();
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

size_t ViewerEventSource::SubscriberCount(int32_t event_id) const {
    return static_cast<size_t>(std::count_if(
        mSubscriptions.begin(), mSubscriptions.end(),
        [event_id](Subscription const &s) { return s.listener && s.event_id == event_id; }));
}
