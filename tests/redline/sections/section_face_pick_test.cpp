/*
 * The section plane laid through a picked face of a turned component of
 * the generated motion assembly: the face's plane is read in the
 * component's frame and the picked point in the world's, and the section
 * must lie in the world's. The component "assem1" is turned a quarter
 * about x, so that the face the camera looks down on (world normal +z,
 * at z = the box's half depth along its own y) is one of its side faces;
 * and the pick is made through the viewer library's own component
 * selection, which tells a face pick that waits for a selection (event
 * 179).
 */
#include <cmath>
#include <memory>

#include "platform/nevraview/component_selection.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/sections/section_handle.h"
#include "redline/sections/section_plane.h"
#include "tests/redline/motion/motion_fixture.h"

namespace {

using namespace motion_test;

/* The top of the turned box: its own y half-width, now along world z. */
constexpr float kTopZ = part::y1;

class SectionFacePickTest : public MotionSceneTest {
protected:
    void SetUp() override
    {
        MotionSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        EScnComponent *assem1 = Component("assem1");
        ASSERT_NE(assem1, nullptr);
        ITolvarManager *manager = TolvarUtils::Manager();
        manager->TC_Open_Segment_By_Key(assem1->GetSegment().GetID());
        manager->TC_Rotate_Object(90, 0, 0);
        manager->TC_Close_Segment();
        view = document->GetView();
        view->Update();
        // A section across x = 0 to start from (the pick moves it), with
        // the side kept where the top face is picked: picks see only what
        // the section keeps.
        float const normal[3] = {1, 0, 0}, zero[3] = {0, 0, 0};
        for (bool side : {true, false}) {
            ESectionPlane plane(normal, zero, view);
            plane.SetSide(side);
            plane.Create();
            view->Update();
            if (PickAt(EGeoPoint(kPickX, 0, kTopZ)).GetComponent() == assem1)
                break;
        }
        ASSERT_TRUE(HasSection());
        ASSERT_EQ(PickAt(EGeoPoint(kPickX, 0, kTopZ)).GetComponent(), assem1);
        handler = std::make_unique<SectionPlaneDragHandler>(document);
        selector->ClearSelectedItems();
    }
    void TearDown() override
    {
        handler.reset();
        MotionSceneTest::TearDown();
    }

    bool HasSection()
    {
        ITolvarManager *manager = TolvarUtils::Manager();
        manager->TC_Open_Segment_By_Key(view->GetCuttingPlanesKey());
        bool const exists = TolvarUtils::SegmentExists("cutting plane");
        manager->TC_Close_Segment();
        return exists;
    }

    /* A click of the viewer's component selection at a world point. */
    bool ClickToSelect(EGeoPoint const &world)
    {
        ECompSelectMouseHandler select(document);
        select.SetAlwaysAllowed(true);
        NevraEventInfo event = EventAt(world);
        return select.OnClick(event);
    }

    /* The section lies in the plane z = kTopZ pushed 1 per cent farther
     * from the box's centre, with the normal +z of the face picked. */
    void ExpectSectionOnTheTopFace()
    {
        ESectionPlane placed(view);
        EXPECT_NEAR(placed.Normal()[0], 0, 1e-5);
        EXPECT_NEAR(placed.Normal()[1], 0, 1e-5);
        EXPECT_NEAR(placed.Normal()[2], 1, 1e-5);
        EXPECT_NEAR(placed.Offset()[0], 0, 1e-6);
        EXPECT_NEAR(placed.Offset()[1], 0, 1e-6);
        EXPECT_NEAR(placed.Offset()[2], (kTopZ - placed.Centre()[2]) * 1.01f, 1e-5);
    }

    TolvarView *view = nullptr;
    std::unique_ptr<SectionPlaneDragHandler> handler;
};

TEST_F(SectionFacePickTest, APickedFaceOfATurnedComponentPlacesTheSectionInWorldCoordinates)
{
    EGeoPoint const top(kPickX, 0, kTopZ);
    ASSERT_TRUE(ClickToSelect(top));
    ESel_Component_Item const *item = selector->GetSelectedComponents()->GetMostRecentComponentSelection();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->GetComponent(), Component("assem1"));
    ASSERT_NE(item->GetFace(), nullptr);
    EXPECT_NEAR(item->GetBestPointOnFace().z, kTopZ, 1e-5);
    handler->PlaceAtSelection(false);
    ExpectSectionOnTheTopFace();
}

TEST_F(SectionFacePickTest, AFacePickWithoutASelectionTakesTheNextFaceTheViewerSelects)
{
    handler->PlaceAtSelection(true);
    ASSERT_TRUE(handler->IsWaitingForSelection());
    // A click on nothing selects nothing: still waiting.
    ClickToSelect(EGeoPoint(kPickX, 0.17f, 0));
    EXPECT_TRUE(handler->IsWaitingForSelection());
    // The viewer's selection of a face ends the wait and places the plane.
    ASSERT_TRUE(ClickToSelect(EGeoPoint(kPickX, 0, kTopZ)));
    EXPECT_FALSE(handler->IsWaitingForSelection());
    ExpectSectionOnTheTopFace();
}

} // namespace
