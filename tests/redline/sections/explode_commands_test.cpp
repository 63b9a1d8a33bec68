// Playing the explode animation: forwards or collapsing, over the playback
// time given, with a zoom to fit unless the view is in the middle of
// another animation; through the command and the add-in's Explode hook.
#include <gtest/gtest.h>

#include <memory>

#include "platform/clock/clock.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/behaviors.h"
#include "platform/nevraview/documents.h"
#include "redline/addin/redline_hooks.h"
#include "redline/sections/explode_commands.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

double g_now = 0.0;
double fake_clock() { return g_now; }

class PlayExplodeTest : public addin_test::ReviewSceneTest {
protected:
    void SetUp() override
    {
        g_now = 10.0;
        platform::set_animation_clock(fake_clock);
        ReviewSceneTest::SetUp();
        Hooks().runExplode = nullptr;
        InstallHooks();
    }
    void TearDown() override
    {
        ReviewSceneTest::TearDown();
        platform::set_animation_clock(nullptr);
    }

    /* Gives the view animations: the explode animation and "spin", 2.5 s
     * long. */
    NevraAnimation *MakeAnimations()
    {
        auto animations = std::make_unique<NevraAnimationMgr>();
        NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0));
        auto *spin = new NevraAnimation(EString("spin"));
        spin->AddBehavior(new NevraBehavior(0.0f, 2.5f, -1, 0));
        config->AddAnimation(spin);
        NevraAnimation *explode = config->MakeExplodeAnimation();
        view->SetAnimationMgr(std::move(animations));
        return explode;
    }

    /* The zoom-to-fit behaviours of the view's behaviour manager. */
    int Zooms()
    {
        NevraBehaviorManager *manager = view->GetAnimationBhvrManager();
        int n = 0;
        for (size_t i = 0; manager && i < manager->GetBehaviorCount(); ++i)
            n += dynamic_cast<EBhvrZoomToFit *>(manager->GetBehavior(i)) != nullptr;
        return n;
    }
};

TEST_F(PlayExplodeTest, PlaysTheExplodeForwardsOrCollapsing)
{
    // Without animations, or without an explode animation, the view only
    // stops what it plays.
    view->SetAnimationMgr(nullptr);
    int const stops = view->BehaviorStopCount();
    ECmdPlayExplode(document, false, 1.0f).Execute();
    EXPECT_EQ(view->BehaviorStopCount(), stops + 1);
    EXPECT_EQ(view->GetAnimationBhvrManager(), nullptr);
    view->SetAnimationMgr(std::make_unique<NevraAnimationMgr>());
    ECmdPlayExplode(document, false, 1.0f).Execute();
    EXPECT_EQ(view->BehaviorStopCount(), stops + 2);
    EXPECT_EQ(view->GetAnimationBhvrManager(), nullptr);

    NevraAnimation *explode = MakeAnimations();
    ECmdPlayExplode(document, false, 1.5f).Execute();
    NevraBehaviorManager *manager = view->GetAnimationBhvrManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetAnimation(), explode);
    EXPECT_FALSE(manager->IsReverse());
    EXPECT_EQ(manager->GetLoopType(), NevraBehaviorManager::kOnce);
    EXPECT_FLOAT_EQ(manager->GetTotalPlaybackTime(), 1.5f);
    EXPECT_TRUE(manager->IsPlaying());
    EXPECT_TRUE(explode->GetExplodePlayed());
    ASSERT_EQ(manager->GetBehaviorCount(), 1u);
    auto *zoom = dynamic_cast<EBhvrZoomToFit *>(manager->GetBehavior(0));
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->GetView(), view);
    EXPECT_EQ(zoom->GetSegment(), 0);
    bool const flags[] = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(zoom->GetFlag(i), flags[i]) << i;
    // The zoom fits the camera at every step, after the components moved,
    // so that it ends fitted to where they end.
    manager->Tick();
    g_now += 0.5;
    manager->Tick();
    EXPECT_EQ(zoom->FitCount(), 2);

    // Collapsing plays it backwards and marks it not played.
    g_now += 5.0;
    manager->Tick();
    ECmdPlayExplode(document, true, 2.0f).Execute();
    manager = view->GetAnimationBhvrManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsReverse());
    EXPECT_FLOAT_EQ(manager->GetTotalPlaybackTime(), 2.0f);
    EXPECT_FALSE(explode->GetExplodePlayed());
}

TEST_F(PlayExplodeTest, NoZoomWhileAnotherAnimationRuns)
{
    MakeAnimations();
    ASSERT_NE(Hooks().runPlayAnimation, nullptr);
    Hooks().runPlayAnimation(document, EString("spin"), 0, 0.0f, 1);
    ASSERT_NE(view->GetAnimationBhvrManager(), nullptr);
    g_now += 1.0; // "spin" is 1 s into its 2.5 s
    EXPECT_TRUE(view->IsAnimating());
    ECmdPlayExplode(document, false, 1.0f).Execute();
    EXPECT_EQ(Zooms(), 0);

    // Once an animation has run to its end, the explode fits the camera.
    g_now += 10.0;
    view->GetAnimationBhvrManager()->Tick();
    EXPECT_FALSE(view->IsAnimating());
    ECmdPlayExplode(document, true, 1.0f).Execute();
    EXPECT_EQ(Zooms(), 1);
}

TEST_F(PlayExplodeTest, TheExplodeHookRunsTheCommand)
{
    ASSERT_NE(Hooks().runExplode, nullptr);
    NevraAnimation *explode = MakeAnimations();
    Hooks().runExplode(document, 1.0f, true);
    ASSERT_NE(view->GetAnimationBhvrManager(), nullptr);
    EXPECT_TRUE(view->GetAnimationBhvrManager()->IsReverse());
    EXPECT_EQ(view->GetAnimationBhvrManager()->GetAnimation(), explode);
    Hooks().runExplode(document, 1.0f, false);
    EXPECT_FALSE(view->GetAnimationBhvrManager()->IsReverse());
    EXPECT_TRUE(explode->GetExplodePlayed());
    // No document: nothing.
    Hooks().runExplode(nullptr, 1.0f, false);
}

} // namespace

namespace {

TEST_F(PlayExplodeTest, AnImportUpdatesWhichConfigurationsShowExploded)
{
    ASSERT_NE(Hooks().importAnimations, nullptr);
    NevraAnimation *explode = MakeAnimations();
    NevraConfigAnimationMgr *config = view->GetAnimationMgr()->GetConfigAnimationMgr(view->GetCurrentConfigKey(0));
    NevraConfigAnimationMgr *other = view->GetAnimationMgr()->MakeConfigAnimationMgr(-7);
    other->SetExploded(true);
    // An explode played: its configuration shows exploded, one without an
    // explode animation does not, even when the file does not read.
    explode->SetExplodePlayed(true);
    EXPECT_FALSE(Hooks().importAnimations(view, EString("no such animation file.xml")));
    EXPECT_TRUE(config->IsExploded());
    EXPECT_FALSE(other->IsExploded());
    explode->SetExplodePlayed(false);
    Hooks().importAnimations(view, EString("no such animation file.xml"));
    EXPECT_FALSE(config->IsExploded());
}

} // namespace
