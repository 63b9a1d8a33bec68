/*
 * viewer_event_listener.cpp - the add-in's event listener record.
 */
#include "redline/addin/viewer_event_listener.h"

// The callback runs inside this constructor, so an owner that embeds the listener must already
// have initialised the members its callback uses.
ViewerEventListener::ViewerEventListener(ViewerEventSource *source, EventCallback callback, void *context,
                                         bool connect)
    : mSelf(this), mSource(source), mCallback(callback), mContext(context),
      mConnected(connect && source && callback)
{
    if (mConnected) {
        EAppEvent connecting(nullptr);
        mCallback(&connecting, kSubscribe, mContext);
    }
}

// The owner's callback runs once more here with the stored context, so the owner's members
// declared after the listener are already gone by then and the callback must not use them.
ViewerEventListener::~ViewerEventListener()
{
    if (mConnected) {
        EAppEvent leaving(nullptr);
        mCallback(&leaving, kUnsubscribe, mContext);
    }
}

void ViewerEventListener::OnEvent(EAppEvent *event)
{
    if (mCallback)
        mCallback(event, kNotify, mContext);
}

void ViewerEventListener::Subscription(int kind, int32_t const *ids, size_t count)
{
    if (!mSource || !ids)
        return;
    for (size_t i = 0; i < count; ++i) {
        if (kind == kSubscribe)
            mSource->Subscribe(&ids[i], Self());
        else if (kind == kUnsubscribe)
            mSource->Unsubscribe(&ids[i], Self());
    }
}
