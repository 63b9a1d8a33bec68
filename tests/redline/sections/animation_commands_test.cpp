// Playing a named animation through the animation tab's hook: a new
// behaviour manager with the animation, loop type and speed given to the
// view, and the explode animation marked not played.
#include <gtest/gtest.h>

#include <memory>

#include "platform/nevraview/animation.h"
#include "redline/addin/redline_hooks.h"
#include "redline/sections/animation_commands.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

class PlayAnimationTest : public addin_test::ReviewSceneTest {};

TEST_F(PlayAnimationTest, HandsANewManagerToTheView)
{
    ASSERT_NE(Hooks().runPlayAnimation, nullptr);
    // Without animations the view only stops what it plays.
    view->SetAnimationMgr(nullptr);
    const int stops = view->BehaviorStopCount();
    Hooks().runPlayAnimation(document, EString("spin"), 1, 0.25f, 2);
    EXPECT_EQ(view->BehaviorStopCount(), stops + 1);
    EXPECT_EQ(view->GetAnimationBhvrManager(), nullptr);

    auto animations = std::make_unique<NevraAnimationMgr>();
    NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0));
    config->AddAnimation(new NevraAnimation(EString("lift")));
    config->AddAnimation(new NevraAnimation(EString("spin")));
    NevraAnimation *explode = config->MakeExplodeAnimation();
    ASSERT_NE(explode, nullptr);
    explode->SetExplodePlayed(true);
    view->SetAnimationMgr(std::move(animations));

    Hooks().runPlayAnimation(document, EString("spin"), 1, 0.25f, 2);
    EXPECT_EQ(view->BehaviorStopCount(), stops + 2);
    NevraBehaviorManager *manager = view->GetAnimationBhvrManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->GetAnimation(), nullptr);
    EXPECT_EQ(manager->GetAnimation()->GetName().Compare(EString("spin")), 0);
    EXPECT_EQ(manager->GetLoopType(), 1);
    EXPECT_FLOAT_EQ(manager->GetPlaybackSpeed(), 2.0f);
    EXPECT_FALSE(manager->IsReverse());
    EXPECT_FALSE(explode->GetExplodePlayed());

    // Another play replaces the manager.
    ECmdPlayAnimation command(document, EString("lift"), 0, 0, 3);
    command.Execute();
    ASSERT_NE(view->GetAnimationBhvrManager(), nullptr);
    EXPECT_NE(view->GetAnimationBhvrManager(), manager);
    EXPECT_EQ(view->GetAnimationBhvrManager()->GetAnimation()->GetName().Compare(EString("lift")), 0);
    EXPECT_FLOAT_EQ(view->GetAnimationBhvrManager()->GetPlaybackSpeed(), 3.0f);

    // No document: nothing.
    ECmdPlayAnimation none(nullptr, EString("spin"), 0, 0, 1);
    none.Execute();
    EXPECT_EQ(view->BehaviorStopCount(), stops + 3);
}

} // namespace
