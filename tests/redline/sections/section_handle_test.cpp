/*
 * The section plane's drag handle on a section through the middle of the
 * box from (0, 0, 0) to (10, 20, 30) with normal (0, 0, 1), the camera
 * looking straight down onto the grid: hovering highlights once and sets
 * the handle's cursor, drags move the plane along the normal only, and a
 * picked point places the plane just beyond it.
 */
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/document_parts.h"
#include "platform/nevraview/event_dispatcher.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "redline/sections/section_commands.h"
#include "redline/sections/section_handle.h"
#include "redline/sections/section_plane.h"
#include "tests/redline/sections/section_fixture.h"

namespace section_test {
namespace {

class SectionHandleTest : public SectionSceneTest {
protected:
    void SetUp() override
    {
        SectionSceneTest::SetUp();
        // A field of 12 around y = 18: the grid reaches 1 beyond the box
        // along y, where a pick meets the grid alone.
        view->SetCamera(HPoint(5, 18, 100), HPoint(5, 18, 15), HPoint(0, 1, 0), 12, 12, "orthographic");
        view->Update();
        float const normal[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
        ESectionPlane plane(normal, zero, view);
        plane.SetSide(true);
        plane.Create();
        ASSERT_TRUE(PlaneExists());
        view->Update();
        log.ids.clear();
        log.codes.clear();
        handler = std::make_unique<SectionPlaneDragHandler>(document);
    }
    void TearDown() override
    {
        handler.reset();
        SectionSceneTest::TearDown();
    }

    NevraEventInfo EventAt(float x, float y, float z)
    {
        NevraEventInfo e;
        EGeoPoint const w = document->Scene()->GetCoordConv().WorldToWindow(EGeoPoint(x, y, z));
        e.window_point[0] = w.x;
        e.window_point[1] = w.y;
        e.window_point[2] = w.z;
        e.world_point[0] = x;
        e.world_point[1] = y;
        e.world_point[2] = z;
        return e;
    }
    std::string PlanesColour() { return Attribute(view->GetCuttingPlanesKey(), "color"); }
    std::string GridColour() { return Attribute(PlaneSegment("cutting plane/cutting grids"), "color"); }

    std::unique_ptr<SectionPlaneDragHandler> handler;
};

TEST_F(SectionHandleTest, HoverHighlightsOnceAndSetsTheCursor)
{
    NevraEventInfo on = EventAt(5, 20.8f, 15);
    ASSERT_TRUE(handler->HitsPlane(on));
    EXPECT_TRUE(handler->OnMouseMove(on, false));
    // The core answers the colour as "edge=green".
    EXPECT_NE(PlanesColour().find("green"), std::string::npos) << PlanesColour();
    EMouseCursor const *cursor = document->UI()->MouseCursorMgr()->GetMouseCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetID(), 320u);
    EXPECT_FALSE(handler->SetHighlight(true)); // already on: a second hover changes nothing
    EXPECT_TRUE(handler->OnMouseMove(on, false));

    // Off the grid the colour and the cursor go.
    NevraEventInfo off = EventAt(5, 23.5f, 15);
    EXPECT_FALSE(handler->HitsPlane(off));
    EXPECT_FALSE(handler->OnMouseMove(off, false));
    EXPECT_EQ(PlanesColour().find("green"), std::string::npos) << PlanesColour();
    EXPECT_EQ(document->UI()->MouseCursorMgr()->GetMouseCursor(), nullptr);

    // A move another handler took drops the highlight too.
    handler->OnMouseMove(on, false);
    EXPECT_FALSE(handler->OnMouseMove(on, true));
    EXPECT_FALSE(handler->IsHighlighted());
}

/* The grid lies on its own cutting plane, and what lies on a cutting plane
 * is kept: a hover finds it whichever side the plane keeps. */
TEST_F(SectionHandleTest, TheGridOnItsOwnPlaneIsHoveredWhicheverSideThePlaneKeeps)
{
    for (bool const side : {false, true}) {
        SCOPED_TRACE(side ? "right-handed" : "left-handed");
        ECmdRemoveCrossSection::RemovePlanes(view, false);
        ASSERT_FALSE(PlaneExists());
        float const normal[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
        ESectionPlane plane(normal, zero, view);
        plane.SetSide(side);
        plane.Create();
        ASSERT_TRUE(PlaneExists());
        view->Update();
        // Where the grid reaches beyond the box, and beyond the grid.
        EXPECT_TRUE(handler->HitsPlane(EventAt(5, 20.8f, 15)));
        EXPECT_TRUE(handler->HitsPlane(EventAt(1, 20.9f, 15)));
        EXPECT_FALSE(handler->HitsPlane(EventAt(5, 23.5f, 15)));
    }
}

TEST_F(SectionHandleTest, DragMovesThePlaneAlongItsNormalOnly)
{
    // A drag that starts off the grid is not taken.
    NevraEventInfo off = EventAt(5, 23.5f, 15);
    EXPECT_FALSE(handler->OnBeginDrag(off));

    NevraEventInfo start = EventAt(5, 20.8f, 15);
    ASSERT_TRUE(handler->OnBeginDrag(start));
    NevraEventInfo far = EventAt(5, 20.8f, 115);
    EXPECT_TRUE(handler->OnDrag(far));
    EXPECT_FLOAT_EQ(ESectionPlane(view).Offset()[2], 15.45f);
    EXPECT_NE(GridColour().find("r=1 g=0 b=0"), std::string::npos) << GridColour();
    EXPECT_EQ(UserOption(PlaneSegment("cutting plane"), "translated"), "yes");
    EXPECT_EQ(log.Count(nevraview::kEventResetMarkupState, 2), 1);

    NevraEventInfo back = EventAt(5, 20.8f, 109.55f);
    EXPECT_TRUE(handler->OnDrag(back));
    EXPECT_NEAR(ESectionPlane(view).Offset()[2], 10, 1e-3);
    EXPECT_NE(GridColour().find("diffuse"), std::string::npos) << GridColour();

    NevraEventInfo across = EventAt(9, 12, 109.55f);
    EXPECT_TRUE(handler->OnDrag(across));
    EXPECT_NEAR(ESectionPlane(view).Offset()[2], 10, 1e-3);
    EXPECT_EQ(log.Count(nevraview::kEventResetMarkupState), 2);

    EXPECT_TRUE(handler->OnEndDrag(across));
    EXPECT_EQ(handler->DragPlane(), nullptr);
    EXPECT_FALSE(handler->IsHighlighted());
}

TEST_F(SectionHandleTest, PlacedThroughAPointJustBeyondItsProjection)
{
    float const normal[3] = {0, 0, 1}, zero[3] = {0, 0, 0}, point[3] = {3, 4, 25};
    ESectionPlane plane(normal, zero, view);
    plane.PlaceThroughPoint(point);
    EXPECT_FLOAT_EQ(plane.Offset()[0], 0);
    EXPECT_FLOAT_EQ(plane.Offset()[2], 10 * 1.01f);
}

TEST_F(SectionHandleTest, FacePickWithoutSelectionWaitsForOneSelectionInItsDocument)
{
    handler->PlaceAtSelection(true);
    EXPECT_TRUE(handler->IsWaitingForSelection());
    // A face selected in another document is not the one waited for.
    auto *other = reinterpret_cast<EDocument *>(0x1000); // only compared, never used
    nevraview::SendDocumentEvent(&nevraview::kEventFaceSelected, other, nullptr, nullptr);
    EXPECT_TRUE(handler->IsWaitingForSelection());
    nevraview::SendDocumentEvent(&nevraview::kEventFaceSelected, document, nullptr, nullptr);
    EXPECT_FALSE(handler->IsWaitingForSelection());
}

TEST_F(SectionHandleTest, DocumentHandlersJoinEveryAnnouncedDispatcher)
{
    // The document's own handler set, made with the document, joins a
    // dispatcher when it is announced for the document.
    NevraEventInfo on = EventAt(5, 20.8f, 15);
    NevraEventInfo off = EventAt(5, 23.5f, 15);
    {
        EOpEventDispatcher other(nullptr, true);
        other.SetIsCurrentOperator(true);
        EXPECT_EQ(other.OnNoButtonDownAndMove(on), 0);
        EXPECT_EQ(PlanesColour().find("green"), std::string::npos);
    }
    EOpEventDispatcher dispatcher(document, true);
    EXPECT_EQ(dispatcher.OnNoButtonDownAndMove(on), 0); // not announced yet
    dispatcher.SetIsCurrentOperator(true);
    EXPECT_EQ(dispatcher.OnNoButtonDownAndMove(on), 1);
    EXPECT_NE(PlanesColour().find("green"), std::string::npos) << PlanesColour();
    EXPECT_EQ(dispatcher.OnNoButtonDownAndMove(off), 0);
    EXPECT_EQ(PlanesColour().find("green"), std::string::npos) << PlanesColour();
}

} // namespace
} // namespace section_test
