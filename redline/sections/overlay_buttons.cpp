/*
 * overlay_buttons.cpp - the cross-section and explode buttons, and the
 * RedlineHooks slots that make them and run the add-in's Explode command.
 */
#include "redline/sections/overlay_buttons.h"

#include "mdreader/EBitmap.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/nevrautils/LocalUtils.h"
#include "platform/nevrautils/TolvarImage.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/commands/markup_command.h"
#include "redline/sections/explode_builder.h"
#include "redline/sections/explode_commands.h"

namespace {

/* The viewer's own explode command, asked of the frame once the model's
 * explode exists but is not shown. */
constexpr uintptr_t kViewerExplodeCommand = 32819;

TolvarView *view_of(EDocument *document) { return document ? document->GetView() : nullptr; }

} // namespace

EOverlayPictureButton::EOverlayPictureButton(EDocument *document, int32_t id, char const *picture,
                                             char const *imageName)
    : EDocUI_Cmd(document, id, nullptr)
{
    // The folder and the picture name are joined without a separator, so the folder has to end in
    // one. A null folder string leaves just the relative picture path.
    std::string path = LocalUtils::GetViewerDir().GetAsUTF8() ? LocalUtils::GetViewerDir().GetAsUTF8() : "";
    path += picture;
    EBitmap bitmap;
    if (bitmap.LoadFromFile(EString(path.c_str())))
        CopyIntoTolvarImage(bitmap, m_image);
    // Read after the bitmap is copied, so the name is added to the format the image has by then.
    // The suffix brings its own leading comma, as in ",name=button_explode_base". This part also
    // runs when the picture failed to load.
    std::string format = m_image.GetFormat().GetAsUTF8() ? m_image.GetFormat().GetAsUTF8() : "";
    format += imageName;
    m_image.SetFormat(EString(format.c_str()));
    // All four states get a pointer to the same member, which therefore has to keep its address
    // for as long as the button uses it.
    BaseImage(&m_image);
    DisabledImage(&m_image);
    HoverImage(&m_image);
    SelectedImage(&m_image);
}

ECrossSectionButton::ECrossSectionButton(EDocument *document)
    : EOverlayPictureButton(document, kId, kCrossSectionPicture, ",name=button_xsection_base")
{
}

void ECrossSectionButton::OnClick()
{
    // Without a current add-in the click does nothing.
    if (RedlineAddIn *addin = CurrentAddin())
        addin->OnCommand(0, 33038, 0);
}

bool ECrossSectionButton::IsEnabled()
{
    EDocument *document = GetDocument();
    EScnScene *scene = document ? document->Scene() : nullptr;
    EScnModel *model = scene ? scene->GetModel() : nullptr;
    EScnConfig *config = model ? model->GetActiveConfig() : nullptr;
    EScnComponentTree *tree = config ? config->GetComponentTree() : nullptr;
    if (!tree)
        return false;
    // One component with an included body is enough, so the search stops at the first; a tree
    // whose components have none leaves the button disabled.
    for (EScnComponent *component : tree->GetComponents()) {
        if (!component->GetIncludedBodies().empty())
            return true;
    }
    return false;
}

bool ECrossSectionButton::IsSelected() { return CuttingPlaneExists(view_of(GetDocument())); }

EExplodeButton::EExplodeButton(EDocument *document)
    : EOverlayPictureButton(document, kId, kExplodePicture, ",name=button_explode_base")
{
}

void EExplodeButton::OnClick()
{
    TolvarView *view = view_of(GetDocument());
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    if (!model)
        return;
    // Tested before the built flag, because a model whose explode was built here and still shows
    // exploded meets both conditions; in the other order its click would never reach the add-in's
    // command.
    if (IsConfigExploded(view)) {
        if (RedlineAddIn *addin = CurrentAddin())
            addin->OnCommand(0, 33082, 0);
        return;
    }
    if (model->GetExplodeBuilt()) {
        ViewerFrame *frame = CurrentFrame();
        platform::Handle const window = frame ? frame->GetWindow() : platform::kNullHandle;
        // The message is posted, not sent, so the click handler returns without waiting for the
        // frame to carry the command out.
        platform::ui::post_message(window, platform::ui::kMsgCommand, kViewerExplodeCommand, 0);
        return;
    }
    {
        // The builder lives only in this block; what must outlast it has already been given to the
        // view's managers by Build.
        ExplodeBuilder builder(view);
        builder.Build();
    }
    // From now on a click on the unexploded model takes the posted command above, so the
    // components are not measured and pushed a second time.
    model->SetExplodeBuilt(true);
    // The explode exists now: the add-in's Explode command can play it.
    if (RedlineAddIn *addin = CurrentAddin())
        addin->RefreshCommandStates();
}

bool EExplodeButton::IsSelected() { return IsExplodeAnimationOn(view_of(GetDocument())); }

namespace {

EDocUICommand *make_cross_section_button(EDocument *document) { return new ECrossSectionButton(document); }

EDocUICommand *make_explode_button(EDocument *document) { return new EExplodeButton(document); }

void run_explode(EDocument *document, float speed, bool animated)
{
    // The last argument arrives as the command's collapse flag and the speed as its playback time:
    // run_explode(document, 2.0f, true) plays the explode backwards over 2 seconds. The command is
    // a local object and is gone when this function returns.
    ECmdPlayExplode command(document, animated, speed);
    RunCommand(command);
}

void install_explode_hooks(RedlineHooks &hooks)
{
    // Each slot is filled only while it is empty, so a function installed earlier keeps its place.
    if (!hooks.makeCrossSectionOverlayButton)
        hooks.makeCrossSectionOverlayButton = &make_cross_section_button;
    if (!hooks.makeExplodeOverlayButton)
        hooks.makeExplodeOverlayButton = &make_explode_button;
    if (!hooks.runExplode)
        hooks.runExplode = &run_explode;
}

// The constant exists for its initialiser, which registers the installer during static
// initialisation. Removing it as an unused value would leave these three slots unfilled by this
// code.
bool const registered = RegisterHookInstaller(&install_explode_hooks);

} // namespace
