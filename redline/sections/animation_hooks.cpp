/*
 * animation_hooks.cpp - the import of a document's animation file as the
 * add-in reaches it: the RedlineHooks slot the add-in calls when a document
 * opens with an animation file. The file is written into the view's model
 * and the view's animation manager reads its animations again and which
 * configurations show exploded; a file that cannot be imported is
 * reported to the thread's message sink as "<file>: <reason>" (message
 * kind 117, as the file's name and the reason are; whoever shows it
 * escapes them). With the viewer's trace on
 * (NEVRAVIEWER_TRACE=1) the import prints how many elements the file
 * holds and how many times its walk visited one. Filled when
 * the library is loaded and the add-in starts (InstallHooks), only when
 * still empty.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/modelview/HBaseModel.h"
#include "platform/base/utf.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/message_sink.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/redline_hooks.h"
#include "redline/sections/animation_import.h"

namespace {

bool import_animations(TolvarView *view, EString const &path)
{
    HBaseModel *model = view ? view->GetModel() : nullptr;
    if (!model)
        return false;
    bool imported = false;
    {
        AnimationImporter importer(path);
        imported = importer.ImportAnimationsXml(model->GetModelKey());
        MessageSink *sink = CurrentMessageSink();
        char const *file = path.GetAsUTF8();
        // The file's name may hold control characters: the sink shows them
        // escaped, never raw on a terminal, and so does a box of them.
        if (!imported && sink && !importer.Failure().empty()) {
            std::string const said = std::string(file ? file : "") + ": " + importer.Failure();
            sink->AddMessage(nevraview::kMessageAnimationLoadError, EString(said.c_str()));
        }
        // The viewer's trace shows the work of the import beside the size
        // of the file.
        if (char const *trace = std::getenv("NEVRAVIEWER_TRACE"); trace && std::strcmp(trace, "1") == 0) {
            std::printf("NevraView: animation import of %s: %zu elements, %llu visits of them\n",
                        platform::printable_text(file ? file : "").c_str(), importer.ElementCount(),
                        static_cast<unsigned long long>(importer.ElementVisits()));
            std::fflush(stdout);
        }
    }
    if (NevraAnimationMgr *animations = view->GetAnimationMgr()) {
        animations->LoadAnimations();
        animations->UpdateExplodedState();
    }
    return imported;
}

void install_animation_hooks(RedlineHooks &hooks)
{
    if (!hooks.importAnimations)
        hooks.importAnimations = &import_animations;
}

bool const registered = RegisterHookInstaller(&install_animation_hooks);

} // namespace
