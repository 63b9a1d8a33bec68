// Building an explode on generated assemblies: the plates, the bolt through
// their holes and the rod are pushed apart as the placement rules say, the
// top-level components are animated from where they stood by one move each
// and a zoom to fit; components sharing the assembly centre end apart;
// a subassembly's components are exploded in place without moves of their
// own. Expected offsets are worked out by hand from the boxes in
// explode_assembly.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/behaviors.h"
#include "platform/nevraview/display_state.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/redline_hooks.h"
#include "redline/sections/explode_builder.h"
#include "tests/redline/addin/addin_fixture.h"
#include "tests/redline/sections/explode_assembly.h"

namespace {

using explode_assembly::Box;

class ExplodeBuilderTest : public addin_test::AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        StartGraphics();
        manager = TolvarUtils::Manager();
    }

    void OpenAssembly(char const *file)
    {
        document = documents->OpenDocument(file, "null", 0);
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        frame->SetCurrentView(view);
    }

    /* The key of a component by its path below the configuration's
     * "sheet". */
    TC_Key Component(char const *path)
    {
        manager->TC_Open_Segment_By_Key(view->GetCurrentConfigKey(0));
        manager->TC_Open_Segment("sheet");
        TC_Key const key = manager->TC_KOpen_Segment(path);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    /* The translation the component's own modelling matrix holds (zero
     * without one). */
    std::vector<float> Offset(TC_Key key)
    {
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        manager->TC_Open_Segment_By_Key(key);
        if (manager->TC_Show_Existence("modelling matrix") > 0)
            manager->TC_Show_Modelling_Matrix(m);
        manager->TC_Close_Segment();
        return {m[12], m[13], m[14]};
    }

    void ExpectOffset(char const *path, float x, float y, float z)
    {
        std::vector<float> const o = Offset(Component(path));
        EXPECT_NEAR(o[0], x, 1e-4f) << path;
        EXPECT_NEAR(o[1], y, 1e-4f) << path;
        EXPECT_NEAR(o[2], z, 1e-4f) << path;
    }

    ITolvarManager *manager = nullptr;
    EDocument *document = nullptr;
    TolvarView *view = nullptr;
};

TEST_F(ExplodeBuilderTest, PlatesBoltAndRodArePushedApartAndAnimated)
{
    ASSERT_TRUE(explode_assembly::write("explode_assembly.tsf"));
    OpenAssembly("explode_assembly.tsf");
    NevraDisplayStateMgr *states = view->GetDisplayStateMgr();
    size_t const played = states->GetPlayedChanges().size();
    int const fast = view->FastDisplayCalls();
    int const destroys = view->ShadowDestroyCount();
    int const updates = view->ShadowUpdateCount();
    int const stops = view->BehaviorStopCount();

    ExplodeBuilder builder(view);
    builder.Build();

    // Centre (3, 0, 2.5). Plate B (3.04 away) is nearest and stays. The
    // bolt overlaps it; its hole lines up with the plates', so it moves
    // along the axis away from the centre (-z) by steps of
    // (2 + 7) / 4 = 2.25 until clear of B (z below 2): twice. Plate A
    // touches B and overlaps the bolt: one step of (10.5 + 2) / 4 along -z,
    // then steps of (7 + 2) / 4 = 2.25 until clear of the bolt (z below
    // -6.5): three more. The rod has no holes and is long in X: it moves
    // +x by (20 + 12) / 4 = 8 once, past plate B.
    ExpectOffset("assemB", 0, 0, 0);
    ExpectOffset("assemBolt", 0, 0, -4.5f);
    ExpectOffset("assemA", 0, 0, -(3.125f + 3 * 2.25f));
    ExpectOffset("assemRod", 8, 0, 0);

    std::vector<ExplodeRecord> const &placed = builder.Placed();
    ASSERT_EQ(placed.size(), 4u);
    TC_Key const order[] = {Component("assemB"), Component("assemBolt"), Component("assemA"),
                            Component("assemRod")};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(placed[i].key, order[i]) << i;
    EXPECT_TRUE(placed[1].fastener);
    EXPECT_FALSE(placed[3].fastener);

    // One move per top-level record, in placing order, then one zoom to
    // fit over the components' segment; all played on the display state.
    std::vector<NevraDisplayStateMgr::PlayedChange> const &changes = states->GetPlayedChanges();
    ASSERT_EQ(changes.size(), played + 5);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(changes[played + i].type, EBhvrMoveComponent::kType) << i;
        EXPECT_EQ(changes[played + i].segment, order[i]) << i;
    }
    EXPECT_EQ(changes[played + 4].type, EBhvrZoomToFit::kType);
    EXPECT_EQ(changes[played + 4].segment, builder.ComponentsKey());
    EXPECT_FLOAT_EQ(states->GetTotalPlayBackTime(), 1.5f);
    EXPECT_TRUE(states->GetFireEvents());
    EXPECT_EQ(view->BehaviorStopCount(), stops + 1);
    // Fast display on while building, off afterwards; shadows rebuilt.
    EXPECT_EQ(view->FastDisplayCalls(), fast + 2);
    EXPECT_FALSE(view->GetFastDisplay());
    EXPECT_EQ(view->ShadowDestroyCount(), destroys + 1);
    EXPECT_EQ(view->ShadowUpdateCount(), updates + 1);
}

TEST_F(ExplodeBuilderTest, ComponentsSharingTheCentreEndApart)
{
    // Two equal cubes on the assembly centre: no shape rule and no direction
    // from the centre. The second goes up +z by (2 + 2) / 4 = 1 a step
    // until clear of the first (touching counts): three steps.
    Box const cube{{-1, -1, -1}, {1, 1, 1}};
    ASSERT_TRUE(explode_assembly::write_parts("explode_same_centre.tsf",
                                              {{"assem1", cube, false}, {"assem2", cube, false}}));
    OpenAssembly("explode_same_centre.tsf");
    ExplodeBuilder builder(view);
    builder.Build();
    ExpectOffset("assem1", 0, 0, 0);
    ExpectOffset("assem2", 0, 0, 3);
    EXPECT_EQ(builder.Placed().size(), 2u);
}

TEST_F(ExplodeBuilderTest, SubassemblyComponentsExplodeInPlaceWithoutMoves)
{
    // "subassem1" holds two equal cubes: exploded first, in place, the
    // second up by 3 as above. At the top the plate P is nearest the
    // centre (2.5, 0, 0) of the boxes as they stood; the subassembly,
    // taken again after its explode, overlaps nothing and stays.
    Box const plate{{-2, -2, -2}, {2, 2, 2}};
    Box const cube{{5, -1, -1}, {7, 1, 1}};
    ASSERT_TRUE(explode_assembly::write_parts(
        "explode_subassembly.tsf",
        {{"assemP", plate, false}, {"subassem1/assemX", cube, false}, {"subassem1/assemY", cube, false}}));
    OpenAssembly("explode_subassembly.tsf");
    NevraDisplayStateMgr *states = view->GetDisplayStateMgr();
    size_t const played = states->GetPlayedChanges().size();
    ExplodeBuilder builder(view);
    builder.Build();
    ExpectOffset("subassem1/assemX", 0, 0, 0);
    ExpectOffset("subassem1/assemY", 0, 0, 3);
    ExpectOffset("subassem1", 0, 0, 0);
    ExpectOffset("assemP", 0, 0, 0);
    // Only the two top-level records are animated.
    std::vector<NevraDisplayStateMgr::PlayedChange> const &changes = states->GetPlayedChanges();
    ASSERT_EQ(changes.size(), played + 3);
    EXPECT_EQ(changes[played].segment, Component("assemP"));
    EXPECT_EQ(changes[played + 1].segment, Component("subassem1"));
    EXPECT_EQ(changes[played + 2].type, EBhvrZoomToFit::kType);
}

TEST_F(ExplodeBuilderTest, NothingWithoutComponents)
{
    // The add-in's sample part: its configuration holds one component;
    // without a document for the view nothing is collected at all.
    ExplodeBuilder lone(nullptr);
    lone.Build();
    EXPECT_TRUE(lone.Placed().empty());
    EXPECT_EQ(lone.ComponentsKey(), -1);
    ASSERT_TRUE(explode_assembly::write_parts("explode_one.tsf", {{"assem1", explode_assembly::kBolt, true}}));
    OpenAssembly("explode_one.tsf");
    ExplodeBuilder builder(view);
    builder.CollectRecords(-1);
    EXPECT_TRUE(builder.Placed().empty());
    builder.Build();
    ASSERT_EQ(builder.Placed().size(), 1u);
    ExpectOffset("assem1", 0, 0, 0);
}

} // namespace

namespace {

TEST_F(ExplodeBuilderTest, TheMoveFollowsItsSpanAndPlaysWhole)
{
    ASSERT_TRUE(explode_assembly::write_parts("explode_move.tsf", {{"assem1", explode_assembly::kBolt, false}}));
    OpenAssembly("explode_move.tsf");
    TC_Key const key = Component("assem1");
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, -2, 8, 1};
    // Over [1, 3]: nothing before 1, a quarter at 1.5, all from 3 on, and
    // back again when the time goes back.
    EBhvrMoveComponent move(1.0f, 2.0f, key, matrix, view);
    struct Step {
        float time;
        float fraction;
    };
    for (Step const &step : {Step{0.0f, 0.0f}, Step{1.5f, 0.25f}, Step{3.0f, 1.0f}, Step{9.0f, 1.0f},
                             Step{2.0f, 0.5f}, Step{-1.0f, 0.0f}}) {
        move.Evaluate(step.time);
        std::vector<float> const o = Offset(key);
        EXPECT_NEAR(o[0], 4 * step.fraction, 1e-5f) << step.time;
        EXPECT_NEAR(o[1], -2 * step.fraction, 1e-5f) << step.time;
        EXPECT_NEAR(o[2], 8 * step.fraction, 1e-5f) << step.time;
    }
    // Played as a display change, the whole move at once, and only once.
    move.Play(view, true);
    move.Play(view, true);
    std::vector<float> const o = Offset(key);
    EXPECT_NEAR(o[0], 4, 1e-5f);
    EXPECT_NEAR(o[2], 8, 1e-5f);
}

} // namespace
