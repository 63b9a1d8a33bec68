/*
 * explode_commands.cpp - ECmdPlayExplode and the RedlineHooks slot the
 * add-in's Explode command runs it through.
 */
#include "redline/sections/explode_commands.h"

#include "platform/nevraview/animation.h"
#include "platform/nevraview/behaviors.h"
#include "platform/nevraview/documents.h"
#include "redline/addin/redline_hooks.h"
#include "redline/commands/markup_command.h"

ECmdPlayExplode::ECmdPlayExplode(EDocument *document, bool collapse, float playbackTime)
    : NevraTolvarCommand(document), m_collapse(collapse), m_playbackTime(playbackTime)
{
}

void ECmdPlayExplode::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!view)
        return;
    // Whatever is playing is stopped before the new manager is made, and this happens even if the
    // configuration turns out to have no explode animation.
    view->StopBehaviorAnimations(false);
    NevraAnimationMgr *animations = view->GetAnimationMgr();
    if (!animations)
        return;
    // Looked up by the same current configuration key under which ExplodeBuilder stores the
    // animation.
    NevraConfigAnimationMgr *config = animations->GetConfigAnimationMgr(view->GetCurrentConfigKey(0));
    NevraAnimation *explode = config ? config->GetExplodeAnimation() : nullptr;
    if (!explode)
        return;
    NevraBehaviorManager *manager =
        NevraBehaviorManager::CreateBehaviorManager(view, m_collapse, false, true, 0, 0.0f, nullptr);
    if (!manager)
        return;
    manager->SetAnimation(explode);
    // The mark is set before playback is handed to the view, so it tells the state being played
    // towards, not the one on screen.
    explode->SetExplodePlayed(!m_collapse);
    manager->SetTotalPlayBackTime(m_playbackTime);
    if (!view->IsAnimating())
        manager->AddBehavior(new EBhvrZoomToFit(view, 0.0f, -1.0f, 0, true, true, true, false, false));
    // Handed over last, once the animation, the playback time and any zoom are set.
    view->SetAnimationBhvrManager(manager);
}
