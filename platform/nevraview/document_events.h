/*
 * document_events.h - events that concern one document and carry one
 * value besides it, and the animation tick that a running animation asks
 * for.
 *
 * Events 147 to 153, 163, 179, 181, 203 and 207 (event_ids.h) carry a
 * NevraDocumentPayload: the document they concern and one value, a
 * pointer (the component set, the constraint record, the candidate list,
 * the command) or an int32 flag. They go through the current
 * application's event source (EApplication::GetEventSource); without one
 * nothing is sent.
 *
 * Animation ticks: while at least one requester of a document holds a
 * tick request, a timer of the GUI thread's window layer (platform/ui)
 * fires every kTickMs and each tick sends event 207 for that document.
 * Tests drive ticks themselves (SendAnimationTick) after advancing the
 * test tick clock.
 *
 * Everything here runs on the viewer's GUI thread.
 */
#pragma once

#include <cstdint>

#include "platform/base/export.h"

class EDocument;

struct NevraDocumentPayload {
    EDocument *document;
    void const *data;
};

namespace nevraview {

/* Sends event *id with payload {document, data} and source source. */
PLATFORM_EXPORT void SendDocumentEvent(int32_t const *id, EDocument *document, void *source, void const *data);
/* The same with an int32 flag as the value (event 203). */
PLATFORM_EXPORT void SendDocumentFlag(int32_t const *id, EDocument *document, void *source, int32_t flag);
/* The int32 flag of a payload sent by SendDocumentFlag. */
PLATFORM_EXPORT int32_t DocumentFlag(NevraDocumentPayload const &payload);

/* The tick interval of a running animation, in milliseconds. */
inline constexpr uint32_t kTickMs = 20;

/* Requester (any address) wants ticks (event 207) for document; asking
 * twice counts once. */
PLATFORM_EXPORT void RequestAnimationTicks(EDocument *document, void const *requester);
/* Requester no longer wants them; the timer stops with the last one. */
PLATFORM_EXPORT void ReleaseAnimationTicks(EDocument *document, void const *requester);
/* Drops every request of document (a document that goes away). */
PLATFORM_EXPORT void ReleaseAllAnimationTicks(EDocument *document);
/* Whether a tick timer runs for document. */
PLATFORM_EXPORT bool AnimationTicksRunning(EDocument const *document);
/* Sends one tick (event 207) for document now. */
PLATFORM_EXPORT void SendAnimationTick(EDocument *document);

} // namespace nevraview
