// Playing a named animation through the animation tab's hook: a new
// behaviour manager with the animation, loop type and speed given to the
// view, and the explode animation marked not played. Restyling comments
// through the comment-appearance hook: only the current review's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/manager/EColor.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevrautils/TolvarUtils.h"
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

class ApplyCommentInfoTest : public addin_test::ReviewSceneTest {
protected:
    /* The comment's net face colour as 0..255 red, green, blue. */
    std::vector<int> FaceColor(TC_Key comment)
    {
        EColor c;
        if (!TolvarUtils::GetFaceColor(comment, c))
            return {};
        return {int(c.GetRedProp() * 255 + 0.5f), int(c.GetGreenProp() * 255 + 0.5f),
                int(c.GetBlueProp() * 255 + 0.5f)};
    }
};

TEST_F(ApplyCommentInfoTest, RestylesOnlyTheCurrentReviewsComments)
{
    ASSERT_NE(Hooks().runApplyCommentInfo, nullptr);
    MakeReview("review1", "Ann");
    MakeReview("review2", "Bob");
    const TC_Key ours = MakeComment("comment1", 1);
    const TC_Key theirs = MakeComment("comment2", 2);
    const TC_Key ours2 = MakeComment("comment3", 1);
    const std::vector<int> before = FaceColor(theirs);

    ECommentInfo info;
    info.color = 0x00FF8000; // blue 255, green 128, red 0
    info.lineWeight = 3;
    info.fontName = EString("Sans");
    info.fontSize = 0.01f;
    Hooks().runApplyCommentInfo(&info, document, -1);
    EXPECT_EQ(FaceColor(ours), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(FaceColor(ours2), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(FaceColor(theirs), before);
    EXPECT_TRUE(document->GetModel()->GetModified(0));
    EXPECT_TRUE(document->GetModel()->GetModified(1));

    // One comment alone; another review's comment named alone stays too.
    info.color = 0x000000FF;
    Hooks().runApplyCommentInfo(&info, document, ours2);
    Hooks().runApplyCommentInfo(&info, document, theirs);
    EXPECT_EQ(FaceColor(ours2), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(FaceColor(ours), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(FaceColor(theirs), before);

    // Without an appearance or a document: nothing.
    Hooks().runApplyCommentInfo(nullptr, document, -1);
    Hooks().runApplyCommentInfo(&info, nullptr, -1);
    EXPECT_EQ(FaceColor(ours), (std::vector<int>{0, 128, 255}));
}

} // namespace
