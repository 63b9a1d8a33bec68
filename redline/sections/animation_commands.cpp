/*
 * animation_commands.cpp - ECmdPlayAnimation and ECmdApplyCommentInfo,
 * and the RedlineHooks slots through which the animation tab and the
 * comment-appearance event run them.
 */
#include "redline/sections/animation_commands.h"

#include "platform/nevraview/animation.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/review_info.h"
#include "redline/addin/redline_hooks.h"
#include "redline/commands/markup_command.h"
#include "redline/model/comment_display.h"
#include "redline/model/review_model.h"
#include "redline/operators/cloud_operator.h"

// Holds two commands, one that starts an animation by name and one that applies appearance
// settings to comments, together with the hooks that launch them. A static initializer registers
// an installer, which fills the hook slots with small functions; each builds its command on the
// stack and passes it to RunCommand, and the work happens in Execute. The constructors copy their
// arguments into members, so Execute does not go back to the caller's settings object.
ECmdPlayAnimation::ECmdPlayAnimation(EDocument *document, EString const &name, int32_t loopType, float value,
                                     int32_t speed)
    : NevraTolvarCommand(document), m_name(name), m_loopType(loopType), m_value(value), m_speed(speed)
{
}

void ECmdPlayAnimation::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!view)
        return;
    // Running behaviour animations are stopped before a new manager is created and handed to the
    // view.
    view->StopBehaviorAnimations(false);
    NevraAnimationMgr *animations = view->GetAnimationMgr();
    if (!animations)
        return;
    NevraBehaviorManager *manager =
        NevraBehaviorManager::CreateBehaviorManager(view, false, false, true, m_loopType, m_value, nullptr);
    // The same configuration key serves for loading the animation and for finding the explode
    // animation whose played flag is cleared below.
    const TC_Key config = view->GetCurrentConfigKey(0);
    animations->LoadBehaviorManager(config, m_name, manager);
    if (NevraConfigAnimationMgr *configAnimations = animations->GetConfigAnimationMgr(config))
        if (NevraAnimation *explode = configAnimations->GetExplodeAnimation())
            explode->SetExplodePlayed(false);
    if (manager)
        manager->SetPlaybackSpeed(static_cast<float>(m_speed));
    view->SetAnimationBhvrManager(manager);
}

// m_valid records that both pointers were given. Execute relies on it, because it uses the
// document without a null test of its own.
ECmdApplyCommentInfo::ECmdApplyCommentInfo(ECommentInfo const *info, EDocument *document, int32_t comment)
    : NevraTolvarCommand(document), m_comment(comment), m_valid(info != nullptr && document != nullptr)
{
    if (!info)
        return;
    m_color = info->GetColor();
    m_fontName = info->GetFont();
    m_fontSize = info->GetFontSize();
    m_fontEffects = info->GetFontEffects();
    m_lineWeight = static_cast<uint32_t>(info->GetLineWeight());
    // The mask drops bits outside the known settings; if none remain, Execute returns without
    // touching a comment.
    m_changed = info->changed & ECommentInfo::kAllSettings;
}

void ECmdApplyCommentInfo::Execute()
{
    if (!m_valid || m_changed == 0)
        return;
    TolvarView *view = GetDocument()->GetView();
    if (!view)
        return;
    EDynList targets;
    // A comment key of -1 selects every comment of the view; any other value gives a list of one.
    if (m_comment == -1)
        NevraCommentHelper::GetAllComments(view, targets, true);
    else
        targets.Append(m_comment);
    const TC_Key review = FindCurrentReview(view);
    TolvarModel *model = GetDocument()->GetModel();
    ECommentInfo settings;
    settings.color = m_color;
    settings.lineWeight = static_cast<int>(m_lineWeight);
    settings.fontName = m_fontName;
    settings.fontEffects = static_cast<int>(m_fontEffects);
    settings.fontSize = m_fontSize;
    settings.changed = m_changed;
    for (int i = 0; i < targets.Count(); ++i) {
        const TC_Key comment = targets.At(i);
        // The filter applies to a single named comment too. If two of three listed comments belong
        // to the current review, two are changed; with no current review, none are.
        if (review == -1 || ReviewOfComment(view, comment) != review)
            continue;
        ApplyCommentSettings(view, comment, settings);
        // A cloud goes around its text as the text is drawn in the new
        // font, height and effects.
        if (m_changed & (ECommentInfo::kFontNameSetting | ECommentInfo::kFontSizeSetting |
                         ECommentInfo::kBoldSetting | ECommentInfo::kItalicSetting))
            RefitCloudsToText(view, comment);
        // Reached only for a comment that passed the filter, so a run that changes nothing leaves
        // the model unmarked.
        if (model) {
            model->SetModified(0, true);
            model->SetModified(1, true);
        }
    }
    view->Update();
}

namespace {

void run_apply_comment_info(ECommentInfo *info, EDocument *document, int32_t value)
{
    ECmdApplyCommentInfo command(info, document, value);
    RunCommand(command);
}

void run_play_animation(EDocument *document, EString const &name, int loop_type, float start_time, int speed)
{
    ECmdPlayAnimation command(document, name, loop_type, start_time, speed);
    RunCommand(command);
}

// Fills only empty slots, so a function installed earlier keeps its place and a repeated call
// changes nothing.
void install_animation_command_hooks(RedlineHooks &hooks)
{
    if (!hooks.runPlayAnimation)
        hooks.runPlayAnimation = &run_play_animation;
    if (!hooks.runApplyCommentInfo)
        hooks.runApplyCommentInfo = &run_apply_comment_info;
}

// The variable exists for its initializer, which registers the installer during static
// initialization, without an explicit call from elsewhere.
bool const registered = RegisterHookInstaller(&install_animation_command_hooks);

} // namespace
