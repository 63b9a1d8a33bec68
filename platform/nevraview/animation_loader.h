/*
 * animation_loader.h - the viewer's report that a document was opened
 * together with its animation file.
 *
 * A document's animation file lies in the document's folder, named after
 * the document's stem (its file name up to its first ".") with
 * ".animation.xml": "part.animation.xml" goes with "part.tsf"
 * (docs/document-layout.md). When a document opens with one, every add-in
 * that gave the frame its description (frame operation 21) is asked to
 * import the file into the document (AddInInfo operation 6, ImportFile),
 * with the document's view the frame's current view; the markup add-in
 * writes the file's animations into the model, where the view's animation
 * manager reads them.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include <string>

#include "platform/base/export.h"

class EDocument;
class ViewerThreadContext;

/* The path of the animation file of the document at document_path (see
 * above); empty when there is no such regular file. */
PLATFORM_EXPORT std::string AnimationFileOfDocument(std::string const &document_path);
/* Has the add-ins of context's frame import document's animation file
 * when it has one (see above); answers how many of them imported it. */
PLATFORM_EXPORT int ImportAnimationBesideDocument(EDocument *document, ViewerThreadContext *context);
