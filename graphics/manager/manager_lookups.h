/*
 * manager_lookups.h - how this library finds the viewer's per-thread
 * objects: the calling thread's ViewerThreadContext in the viewer
 * application that NevraInitAddIn was given, and through it the thread's
 * graphics manager, frame, event source and message sink.
 *
 * Every look-up answers null on a thread the viewer does not know (no
 * context), and before NevraInitAddIn has given the library an application
 * object; callers treat null as "nothing to do".
 */
#pragma once

#include <cstdint>

#include "platform/base/export.h"

class ITolvarManager;
class MessageSink;
class ViewerApplication;
class ViewerEventSource;
class ViewerFrame;
class ViewerThreadContext;

/* The viewer application object NevraInitAddIn stored, or null. */
TOLVAR_EXPORT ViewerApplication *CurrentViewerApplication();

/* The context of thread_id in app's thread table (searched under the
 * table's lock), or null; null for a null app. */
TOLVAR_EXPORT ViewerThreadContext *FindViewerThreadContext(ViewerApplication *app, uint32_t thread_id);

/* Operation 5 of thread_id's context: its graphics manager, or null. The
 * table lock is held across the call while the application's lock flag is
 * set. Every caller passes the calling thread's id. */
TOLVAR_EXPORT ITolvarManager *CurrentGraphicsManager(uint32_t thread_id);
/* Operations 0, 1 and 3 of thread_id's context, called under the table
 * lock: the frame, the event source, the message sink; null without one. */
TOLVAR_EXPORT ViewerFrame *CurrentFrame(uint32_t thread_id);
TOLVAR_EXPORT ViewerEventSource *CurrentEventSource(uint32_t thread_id);
TOLVAR_EXPORT MessageSink *CurrentMessageSink(uint32_t thread_id);
