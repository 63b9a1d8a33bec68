/*
 * addin_lookups.h - how the add-in finds the viewer: the application
 * object it was started with, the calling thread's frame, event source,
 * command runner, message sink and graphics manager, the current view and
 * the active document, and the add-in object of this library.
 *
 * Every look-up goes through the calling thread's context in the
 * application object's thread table (under its lock) and answers null
 * when there is no application object or the thread has no context.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "graphics/manager/EString.h"

class CommandRunner;
class EDocument;
class ITolvarManager;
class MessageSink;
class RedlineAddIn;
class TolvarView;
class ViewerApplication;
class ViewerEventSource;
class ViewerFrame;

/* The application object the first add-in object was made with (later
 * ones replace it). */
REDLINE_EXPORT ViewerApplication *ViewerApp();
REDLINE_EXPORT void SetViewerApp(ViewerApplication *app);

REDLINE_EXPORT ViewerFrame *CurrentFrame();
REDLINE_EXPORT ViewerEventSource *CurrentEventSource();
REDLINE_EXPORT CommandRunner *CurrentCommandRunner();
REDLINE_EXPORT MessageSink *CurrentMessageSink();
REDLINE_EXPORT ITolvarManager *CurrentGraphicsManager();
/* The frame's current view, or null. */
REDLINE_EXPORT TolvarView *CurrentView();
/* The viewer's active document, or null. */
REDLINE_EXPORT EDocument *ActiveDocument();
/* The document whose view is view among the open documents, or null. */
REDLINE_EXPORT EDocument *DocumentOfView(TolvarView *view);
/* The id of the document's current operator; 0 when it has none (or for
 * no document). */
REDLINE_EXPORT int32_t CurrentOperatorId(EDocument *document);

/* The add-in object this library's NevraInitAddIn gave the calling
 * thread's viewer, found in the thread's add-in registry under this
 * library's own module handle; null when there is none. */
REDLINE_EXPORT RedlineAddIn *CurrentAddin();
/* This library's module handle as the dynamic loader knows it (the handle
 * the viewer loaded it under), found once and kept; null when the library
 * cannot find itself. */
REDLINE_EXPORT void *OwnModuleHandle();

/* Whether the view's current configuration is shown exploded; false
 * without a view or animations. */
REDLINE_EXPORT bool IsConfigExploded(TolvarView *view);
/* Whether the explode animation of the view's current configuration left
 * the model exploded; false without a view, animations or an explode
 * animation. */
REDLINE_EXPORT bool IsExplodeAnimationOn(TolvarView *view);

/* String id of the add-in's resource library (empty when it is not
 * there). */
REDLINE_EXPORT EString ResourceString(uint32_t id);

/* A new text: text followed by string. */
REDLINE_EXPORT EString PrependText(char const *text, EString const &string);
/* Whether string equals text. */
REDLINE_EXPORT bool StringEquals(EString const &string, char const *text);
