/*
 * animation_commands.cpp - ECmdPlayAnimation and the RedlineHooks slot
 * through which the animation tab runs it.
 */
#include "redline/sections/animation_commands.h"

#include "platform/nevraview/animation.h"
#include "platform/nevraview/documents.h"
#include "redline/addin/redline_hooks.h"
#include "redline/commands/markup_command.h"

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
    view->StopBehaviorAnimations(false);
    NevraAnimationMgr *animations = view->GetAnimationMgr();
    if (!animations)
        return;
    NevraBehaviorManager *manager =
        NevraBehaviorManager::CreateBehaviorManager(view, false, false, true, m_loopType, m_value, nullptr);
    const TC_Key config = view->GetCurrentConfigKey(0);
    animations->LoadBehaviorManager(config, m_name, manager);
    if (NevraConfigAnimationMgr *configAnimations = animations->GetConfigAnimationMgr(config))
        if (NevraAnimation *explode = configAnimations->GetExplodeAnimation())
            explode->SetExplodePlayed(false);
    if (manager)
        manager->SetPlaybackSpeed(static_cast<float>(m_speed));
    view->SetAnimationBhvrManager(manager);
}

namespace {

void run_play_animation(EDocument *document, EString const &name, int loop_type, float start_time, int speed)
{
    ECmdPlayAnimation command(document, name, loop_type, start_time, speed);
    RunCommand(command);
}

void install_animation_command_hooks(RedlineHooks &hooks)
{
    if (!hooks.runPlayAnimation)
        hooks.runPlayAnimation = &run_play_animation;
}

bool const registered = RegisterHookInstaller(&install_animation_command_hooks);

} // namespace
