/*
 * dispatcher_list.h - the operator event dispatchers a per-document handler
 * set was added to, kept by identity.
 *
 * A handler link adds its handlers to every dispatcher announced for its
 * document (event 202) and takes them out again when the link goes. Many
 * dispatchers come and go while a link lives (every markup tool is one,
 * and tools of one kind share an operator id), so a dispatcher is known by
 * its address alone and forgotten when it says it goes (event 204): what
 * is left in the list is alive.
 *
 * GUI thread only.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/nevraview/event_dispatcher.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"

class EDocument;

class DispatcherList {
public:
    /* The events a link subscribes for the list: announcements and
     * goings. */
    static constexpr int32_t kEvents[] = {nevraview::kEventOperatorDispatcher,
                                          nevraview::kEventOperatorDispatcherGone};

    /* Reads an announcement or a going of a dispatcher of document: a
     * going is forgotten; an announcement is noted and its dispatcher
     * answered, for the caller to add its handlers to. Null for any other
     * event, another document, or a dispatcher noted already. */
    EOpEventDispatcher *Take(EAppEvent const *event, EDocument const *document)
    {
        if (!event)
            return nullptr;
        int32_t const id = event->Id();
        if (id != nevraview::kEventOperatorDispatcher && id != nevraview::kEventOperatorDispatcherGone)
            return nullptr;
        auto const told = event->Payload<NevraDispatcherAnnouncement>();
        if (!told.dispatcher || told.document != document)
            return nullptr;
        auto const at = std::find(mLive.begin(), mLive.end(), told.dispatcher);
        if (id == nevraview::kEventOperatorDispatcherGone) {
            if (at != mLive.end())
                mLive.erase(at);
            return nullptr;
        }
        if (at != mLive.end())
            return nullptr;
        mLive.push_back(told.dispatcher);
        return told.dispatcher;
    }

    /* The dispatchers noted and not gone, oldest first. */
    std::vector<EOpEventDispatcher *> const &Live() const { return mLive; }

private:
    std::vector<EOpEventDispatcher *> mLive;
};
