/*
 * markup_command.h - what every markup command shares: the viewer's
 * command base (NevraTolvarCommand), the relative path by which a command
 * names the segment it works on, the opening of the model segment, and
 * the after-effects (change flags, review tab).
 *
 * A command is built on the caller's stack with its document and run at
 * once by the calling thread's command runner (RunCommand); it keeps no
 * undo state and holds nothing of the scene across calls but keys and
 * paths. A command built without a document, or needing a view the
 * document lacks, does nothing.
 *
 * Relative paths: a command names its segment by its pathname below the
 * second-level segment that holds an ordinary document's model segment
 * (the full pathname without its first two names), with "../" in front in
 * an album, whose model segment lies one level deeper. A path of a single
 * blank stands for "no segment".
 *
 * Runs on the viewer's GUI thread; every graphics call goes through the
 * calling thread's graphics manager.
 */
#pragma once

#include "platform/base/export.h"

#include "graphics/manager/EString.h"
#include "platform/nevraview/commands.h"
#include "tolvar.h"

class EDocument;
class ITolvarManager;
class TolvarModel;
class TolvarView;

/* The path of the segment of key relative to the document's model
 * segment: its full pathname without the leading "/" and its first two
 * names, with "../" in front when the document is an album. " " (no
 * segment) for key -1, a key that names nothing, a pathname of fewer than
 * three names, or a null document. */
REDLINE_EXPORT EString MakeRelativeSegmentPath(EDocument *document, TC_Key key);
/* Whether a stored relative path stands for "no segment" (fewer than two
 * characters). */
REDLINE_EXPORT bool IsNoSegmentPath(EString const &path);
/* Opens the document's model segment by key on manager (the caller closes
 * it); false, with nothing opened, without a model, a model segment or a
 * manager. */
REDLINE_EXPORT bool OpenModelSegment(ITolvarManager *manager, EDocument *document);
/* The key of the segment at path below the document's model segment,
 * opened (and so made when missing) with TC_KOpen_Segment and closed
 * again; -1 for a "no segment" path or without a model segment. */
REDLINE_EXPORT TC_Key OpenRelativeSegment(EDocument *document, EString const &path);
/* The key of the segment at path below the model segment when it exists
 * there; -1 otherwise. Makes nothing. */
REDLINE_EXPORT TC_Key FindRelativeSegment(EDocument *document, EString const &path);
/* Sets both change flags of the document's model. */
REDLINE_EXPORT void MarkModelChanged(EDocument *document);
/* Sets both change flags of the document's model for a stamp placed: as
 * a change of stamps, which a markup file does not keep. */
REDLINE_EXPORT void MarkStampsChanged(EDocument *document);
/* Sets both change flags of the document's model for item changed (moved,
 * resized, deleted): as a change of stamps when item is a stamp (stamp_N
 * in a "stamps" segment), as any other change otherwise. */
REDLINE_EXPORT void MarkItemChanged(EDocument *document, TC_Key item);
/* Asks the add-in's review tab to rebuild itself (nothing without the
 * calling thread's add-in). */
REDLINE_EXPORT void RefreshReviewTabOfAddin();
/* The document's view, or null. */
TolvarView *ViewOf(EDocument *document);
/* The document's model, or null. */
TolvarModel *ModelOf(EDocument *document);
/* Runs command through the calling thread's command runner (nothing when
 * the thread has none). */
REDLINE_EXPORT void RunCommand(ECommand &command);
