/*
 * animation_loader.cpp - finding a document's animation file and asking
 * the add-ins to import it (animation_loader.h).
 */
#include "platform/nevraview/animation_loader.h"

#include <sys/stat.h>

#include <vector>

#include "platform/nevraview/addin.h"
#include "platform/nevraview/document_files.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/thread_context.h"

namespace {

constexpr char kAnimationSuffix[] = ".animation.xml";

/* The name the animation file of the document at document_path has
 * (animation_loader.h), whatever lies there; empty when the document's
 * name has no stem or the name is the document's own. */
std::string animation_name_of(std::string const &document_path)
{
    size_t const slash = document_path.rfind('/');
    std::string const folder = slash == std::string::npos ? std::string() : document_path.substr(0, slash + 1);
    std::string const leaf = slash == std::string::npos ? document_path : document_path.substr(slash + 1);
    std::string const stem = leaf.substr(0, leaf.find('.'));
    if (stem.empty())
        return std::string();
    std::string const path = folder + stem + kAnimationSuffix;
    return path == document_path ? std::string() : path;
}

} // namespace

std::string AnimationFileOfDocument(std::string const &document_path)
{
    std::string const path = animation_name_of(document_path);
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::string();
    return path;
}

int ImportAnimationBesideDocument(EDocument *document, ViewerThreadContext *context)
{
    ViewerFrame *frame = context ? context->GetFrame() : nullptr;
    if (document == nullptr || frame == nullptr || document->GetView() == nullptr)
        return 0;
    // A name taken by something that cannot be read (a folder, a FIFO, a
    // link to nothing) is reported, and nothing is imported.
    std::string const path = animation_name_of(document->GetFileName());
    if (!NameIsTaken(path))
        return 0;
    std::string const reason = UnreadableFileReason(path);
    if (!reason.empty()) {
        if (MessageSink *sink = context->GetMessageSink())
            sink->AddMessage(nevraview::kMessageAnimationLoadError, EString((path + ": " + reason).c_str()));
        return 0;
    }
    // The add-ins import into the frame's current view.
    frame->SetCurrentView(document->GetView());
    EString const file(path.c_str());
    int imported = 0;
    // The registrations are copied: an add-in may register more while it
    // imports.
    std::vector<ViewerFrame::Registration> const registrations = frame->Registrations();
    for (ViewerFrame::Registration const &r : registrations)
        if (r.call == ViewerFrame::Call::RegisterAddIn && r.info != nullptr && r.info->ImportFile(context, file))
            ++imported;
    return imported;
}
