/*
 * The section plane in a scene: the axis the camera gives, the box and grid
 * numbers, the section the commands make and remove, and drags of the
 * plane, on a box from (0, 0, 0) to (10, 20, 30) through the viewer
 * stand-in.
 */
#include <cmath>

#include "platform/nevraview/frame.h"
#include "redline/sections/section_commands.h"
#include "redline/sections/section_plane.h"
#include "tests/redline/sections/section_fixture.h"

namespace section_test {
namespace {

// Straight-line distance between two points of three floats, used to measure the sides of the grid
// from its corners.
float distance(float const *a, float const *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// With no section in the view, a plane made from the view alone takes its axis from the camera.
// The normal is the positive axis, and the side tells whether the camera looks along it (true) or
// against it (false). From (5, 50, 15) to (5, 10, 15) the direction is (0, -40, 0), giving normal
// y and side false. The isometric direction (-30, -30, -30) is a tie, which z wins.
TEST_F(SectionSceneTest, CameraChoosesTheAxisAndTheSide)
{
    struct Case {
        HPoint position;
        HPoint up;
        float normal[3];
        bool side;
    } const cases[] = {
        {HPoint(5, 50, 15), HPoint(0, 0, 1), {0, 1, 0}, false},  // looking along -Y
        {HPoint(-50, 10, 15), HPoint(0, 0, 1), {1, 0, 0}, true}, // looking along +X
        {HPoint(35, 40, 45), HPoint(0, 0, 1), {0, 0, 1}, false}, // isometric, looking down
    };
    for (Case const &c : cases) {
        view->SetCamera(c.position, HPoint(5, 10, 15), c.up, 40, 40, "orthographic");
        ESectionPlane plane(view);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(plane.Normal()[i], c.normal[i]) << i;
        EXPECT_EQ(plane.Side(), c.side);
    }
}

// Half of the box's 30 along z is 15, and the offset limit is 3 per cent more, 15 x 1.03 = 15.45,
// so a plane can be moved just clear of the box. Offsets count from the box's centre, not from the
// world's origin: with offset 0 the grid's corners lie at z = 15.
TEST_F(SectionSceneTest, BoxAndGridNumbers)
{
    float const normal[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
    ESectionPlane plane(normal, zero, view);
    // The extent, limit, centre and corners below are read after this call, which works them out
    // from the view's box.
    plane.ComputeGrid();
    EXPECT_FLOAT_EQ(plane.HalfExtent(), 15);
    EXPECT_FLOAT_EQ(plane.OffsetLimit(), 15.45f);
    EXPECT_FLOAT_EQ(plane.Centre()[0], 5);
    EXPECT_FLOAT_EQ(plane.Centre()[1], 10);
    EXPECT_FLOAT_EQ(plane.Centre()[2], 15);
    // normal x (1, 0, 0) lies along Y: the width runs along Y, 20 x 1.1,
    // the height along X, 10 x 1.1.
    EXPECT_NEAR(distance(plane.Corner(0), plane.Corner(1)), 22, 1e-4);
    EXPECT_NEAR(distance(plane.Corner(1), plane.Corner(2)), 11, 1e-4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(plane.Corner(i)[2], 15) << i;
}

// The definition goes from the plane into a user option of the "cutting plane" segment and from
// there into a second plane.
TEST_F(SectionSceneTest, CreateWritesTheDefinitionAndReadsItBack)
{
    // Shown cut faces are what makes the stored text end in 1; the centre in it, (5, 10, 15),
    // comes from the box, as the test never sets one.
    view->SetCPGeomVisibility(true, true);
    float const normal[3] = {0, 0, 1}, offset[3] = {0, 0, 5};
    ESectionPlane plane(normal, offset, view);
    plane.SetSide(true);
    plane.Create();
    ASSERT_TRUE(PlaneExists());
    TC_Key const cut = PlaneSegment("cutting plane");
    EXPECT_EQ(UserOption(cut, "definition"),
              "0.000000 0.000000 5.000000 0.000000 0.000000 1.000000 1#5.000000 10.000000 15.000000#0#1");
    EXPECT_EQ(log.Count(nevraview::kEventSectionCreated), 1);

    float const zero[3] = {0, 0, 0};
    // Starts with a zero normal and offset, so the values checked below can only have come from
    // the stored text.
    ESectionPlane read(zero, zero, view);
    ASSERT_TRUE(read.ReadDefinition(-1));
    EXPECT_FLOAT_EQ(read.Offset()[2], 5);
    EXPECT_FLOAT_EQ(read.Normal()[2], 1);
    EXPECT_TRUE(read.Side());
    EXPECT_FLOAT_EQ(read.Centre()[1], 10);
    EXPECT_FALSE(read.GridHidden());
    EXPECT_TRUE(read.CutFacesShown());

    // A stored text too short for the plane is refused and changes nothing.
    manager->TC_Open_Segment_By_Key(cut);
    manager->TC_Set_User_Options("definition=abc");
    manager->TC_Close_Segment();
    EXPECT_FALSE(read.ReadDefinition(-1));
    EXPECT_FLOAT_EQ(read.Offset()[2], 5);
    EXPECT_TRUE(read.Side());
}

// The same command makes a section when the view has none and removes it when there is one, so it
// is sent twice. The call logs are cleared before each sending, while the shadow counters run on
// and are compared with a value taken just before.
TEST_F(SectionSceneTest, SectionCommandMakesAndRemovesTheSection)
{
    view->SetCamera(HPoint(35, 40, 45), HPoint(5, 10, 15), HPoint(0, 0, 1), 40, 40, "orthographic");
    TabHost *host = frame->GetTabHost();
    host->ClearCalls();
    context->GetMessageSink()->ClearMessages();
    ETransparencyHelper *transparency = view->GetTolvarModel()->GetTransparencyHelper();
    transparency->ClearCalls();
    int const shadows_destroyed = view->ShadowDestroyCount();
    addin->OnCommand(0, 33038, 0);

    ASSERT_TRUE(PlaneExists());
    // The section draws without shadows and with transparency off.
    EXPECT_EQ(view->ShadowDestroyCount(), shadows_destroyed + 1);
    ASSERT_EQ(transparency->Calls().size(), 1u);
    EXPECT_FALSE(transparency->Calls()[0].on);
    EXPECT_EQ(transparency->Calls()[0].view, view);
    EXPECT_FALSE(transparency->Calls()[0].flag);
    EXPECT_TRUE(transparency->IsOff());
    bool announced = false;
    // The sink may hold other messages of the command too, so the announcement is searched for and
    // not expected at a set place.
    for (MessageSink::Message const &m : Messages())
        announced = announced || (m.kind == 104 && m.text == "Cross Section On");
    EXPECT_TRUE(announced);
    TC_Key const grids = PlaneSegment("cutting plane/cutting grids");
    ASSERT_NE(grids, -1);
    manager->TC_Open_Segment_By_Key(PlaneSegment("cutting plane"));
    EXPECT_GT(manager->TC_Show_Existence("cutting planes"), 0);
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(grids);
    float weight = 0;
    manager->TC_Show_Edge_Weight(&weight);
    EXPECT_FLOAT_EQ(weight, 1);
    EXPECT_EQ(manager->TC_Show_Existence("shells"), 1);
    manager->TC_Close_Segment();
    EXPECT_NE(Attribute(grids, "color").find("diffuse"), std::string::npos) << Attribute(grids, "color");
    EXPECT_NE(Attribute(grids, "rendering options").find("hardware z buffer"), std::string::npos)
        << Attribute(grids, "rendering options");
    EXPECT_NE(Attribute(grids, "visibility").find("cutting planes=off"), std::string::npos)
        << Attribute(grids, "visibility");
    std::vector<TC_Key> const bodies = SharedBodies();
    // The fixture makes three segments below "shared", but "notabody" does not match the search
    // for "body*", which leaves two.
    ASSERT_EQ(bodies.size(), 2u);
    for (TC_Key body : bodies)
        EXPECT_NE(Attribute(body, "rendering options").find("segment tree"), std::string::npos);
    EXPECT_EQ(log.Count(nevraview::kEventSectionCreated), 1);
    bool selected = false;
    // Other calls to the tab host may surround this one; the test asks only that it was made.
    for (TabHost::Call const &call : host->Calls())
        selected = selected || (call.operation == 1 && call.first == 10 && call.second == 0);
    EXPECT_TRUE(selected);

    host->ClearCalls();
    transparency->ClearCalls();
    int const shadows_updated = view->ShadowUpdateCount();
    addin->OnCommand(0, 33038, 0);
    EXPECT_FALSE(PlaneExists());
    // Shadows and transparency come back once the section has gone.
    EXPECT_EQ(view->ShadowUpdateCount(), shadows_updated + 1);
    ASSERT_EQ(transparency->Calls().size(), 1u);
    EXPECT_TRUE(transparency->Calls()[0].on);
    EXPECT_EQ(transparency->Calls()[0].view, view);
    EXPECT_FALSE(transparency->Calls()[0].flag);
    EXPECT_FALSE(transparency->IsOff());
    bool reread = false;
    for (TabHost::Call const &call : host->Calls())
        reread = reread || (call.operation == 5 && call.first == 1);
    EXPECT_TRUE(reread);
    // The keys taken while the section stood still serve here, because removal strips the bodies'
    // marking and leaves the bodies themselves. A body with no rendering options left answers "",
    // which passes too.
    for (TC_Key body : bodies)
        EXPECT_EQ(Attribute(body, "rendering options").find("cut geometry"), std::string::npos);

    // Removing again finds nothing to remove, and leaves transparency be.
    EXPECT_FALSE(ECmdRemoveCrossSection::RemovePlanes(view, true));
    // The one call is still that of the second command; a removal that finds no plane adds none.
    EXPECT_EQ(transparency->Calls().size(), 1u);
}

// Each row sets the view up, makes a section and compares what Create left. Colour matching needs
// shown faces and no suppression. The edges go only when mode 2 meets shown faces without
// suppression, as in the third row; with the faces hidden, the fourth row keeps its edges.
TEST_F(SectionSceneTest, CutColourFollowsTheModelFlagAndTheCutDisplayMode)
{
    // The cut faces take the colour of the geometry they cut when they
    // show; where the reviewer shows faces or edges (mode 2), shown faces
    // hide the cut edges. The model's flag keeps a new section from
    // touching either.
    struct Case {
        char const *name;
        bool suppress;
        int mode;
        bool faces_shown;
        bool match_color;
        bool edges_after;
        bool faces_after;
    } const cases[] = {
        {"faces and edges", false, 0, true, true, true, true},
        {"edges only", false, 1, true, true, true, true},
        {"faces or edges", false, 2, true, true, false, true},
        {"faces or edges, faces hidden", false, 2, false, false, true, false},
        {"faces hidden", false, 0, false, false, true, false},
        {"suppressed", true, 2, true, false, true, true},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        TolvarModel *model = view->GetTolvarModel();
        model->SetSuppressCutGeometryColor(c.suppress);
        view->SetCutDisplayMode(c.mode);
        view->SetCPGeomVisibility(true, c.faces_shown);
        // Sets the scene's cut geometry options anew, so that a "match color" from the row before
        // cannot pass for one set by this row.
        manager->TC_Open_Segment_By_Key(view->GetSceneKey());
        manager->TC_Set_Rendering_Options("cut geometry options=(level=segment)");
        manager->TC_Close_Segment();

        // Read after the setup's own SetCPGeomVisibility call, so that only calls made by Create
        // count. Without suppression one is expected even where it changes nothing, as in the
        // first row.
        int const calls = view->CPGeomVisibilityCalls();
        float const normal[3] = {0, 0, 1}, offset[3] = {0, 0, 5};
        ESectionPlane plane(normal, offset, view);
        plane.Create();
        ASSERT_TRUE(PlaneExists());
        EXPECT_EQ(view->CPGeomVisibilityCalls(), calls + (c.suppress ? 0 : 1));
        std::string const options = Attribute(view->GetSceneKey(), "rendering options");
        EXPECT_EQ(options.find("match color") != std::string::npos, c.match_color) << options;
        EXPECT_EQ(view->GetCPEdgeVisibility(), c.edges_after);
        EXPECT_EQ(view->GetCPFaceVisibility(), c.faces_after);
        // The flag leaves the rest of the section as it is.
        EXPECT_NE(PlaneSegment("cutting plane/cutting grids"), -1);
        // The next row must start without a section, or its PlaneExists check could be met by this
        // row's plane.
        ECmdRemoveCrossSection::RemovePlanes(view, false);
    }
}

// A section's definition is copied to another segment, the section is removed, and a display
// change made from the copy brings it back. Everything goes through the hooks, so they are checked
// for null first.
TEST_F(SectionSceneTest, SectionKeptInASavedViewComesBack)
{
    RedlineHooks const &h = Hooks();
    ASSERT_NE(h.writeSectionDefinition, nullptr);
    ASSERT_NE(h.readSectionDefinition, nullptr);
    ASSERT_NE(h.removeSectionPlanes, nullptr);
    float const normal[3] = {1, 0, 0}, offset[3] = {2, 0, 0};
    ESectionPlane plane(normal, offset, view);
    plane.Create();
    ASSERT_TRUE(PlaneExists());

    // A comment's "cross section" keeps the plane.
    manager->TC_Open_Segment_By_Key(box);
    TC_Key const kept = manager->TC_KOpen_Segment("cross section");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    h.writeSectionDefinition(view, kept);
    // A search with rfind from position 0 matches only at the start, so this compares the offset,
    // normal and side and leaves the centre and flags open.
    EXPECT_EQ(UserOption(kept, "definition").rfind("2.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0#", 0), 0u)
        << UserOption(kept, "definition");

    // With the live section gone, the definition read next can only come from the kept segment.
    h.removeSectionPlanes(view, true);
    ASSERT_FALSE(PlaneExists());
    // The change belongs to the caller, who deletes it after playing it; it is null when the
    // segment holds no definition.
    NevraDisplayChange *change = h.readSectionDefinition(view, kept);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->GetType(), NevraDisplayChange::kSection);
    EXPECT_EQ(change->GetSegment(), -1);
    change->Play(view, false);
    delete change;
    ASSERT_TRUE(PlaneExists());
    // Built from the view alone, this plane takes its numbers from the section now standing there,
    // unlike the camera-derived plane of a view without one.
    ESectionPlane back(view);
    EXPECT_FLOAT_EQ(back.Normal()[0], 1);
    EXPECT_FLOAT_EQ(back.Offset()[0], 2);

    // A segment without a definition gives no change.
    EXPECT_EQ(h.readSectionDefinition(view, box), nullptr);
}

// Starts each drag test from a section through the box's middle, with normal z and offset 0.
class SectionDragTest : public SectionSceneTest {
protected:
    void SetUp() override
    {
        SectionSceneTest::SetUp();
        float const normal[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
        ESectionPlane plane(normal, zero, view);
        plane.Create();
        ASSERT_TRUE(PlaneExists());
        // Creating the section has already logged an event. Both lists are emptied together
        // because EventLog pairs an id with the code at the same index.
        log.ids.clear();
        log.codes.clear();
    }
    // Looks the grid's segment up anew at each call, so the colour is the one set by the latest
    // move.
    std::string GridColour() { return Attribute(PlaneSegment("cutting plane/cutting grids"), "color"); }
};

// Three moves in turn: one beyond the limit, one back inside, one across the normal. After each, a
// new plane is built from the view, so the checks see what the move stored and not just what the
// moving object holds.
TEST_F(SectionDragTest, DragAlongTheNormalClampsAndColoursTheGrid)
{
    ESectionPlane plane(view);
    // The box must be known before MoveBy, since the limit that stops the move comes from its
    // extent.
    plane.ComputeBox();
    float const far[3] = {0, 0, 100};
    plane.MoveBy(far);
    ESectionPlane after(view);
    // The motion of 100 from offset 0 stops at the limit, 15 x 1.03 = 15.45, and the grid turns
    // red to show it.
    EXPECT_FLOAT_EQ(after.Offset()[2], 15.45f);
    EXPECT_FLOAT_EQ(after.Offset()[0], 0);
    EXPECT_NE(GridColour().find("r=1 g=0 b=0"), std::string::npos) << GridColour();
    EXPECT_EQ(UserOption(PlaneSegment("cutting plane"), "translated"), "yes");
    EXPECT_EQ(log.Count(nevraview::kEventResetMarkupState, 2), 1);

    // The way back starts from the stopped offset and not from the 100 asked for: 15.45 - 5.45 =
    // 10. That lies inside the limit, so the grid gets its usual colour back.
    float const back[3] = {0, 0, -5.45f};
    after.ComputeBox();
    after.MoveBy(back);
    ESectionPlane settled(view);
    EXPECT_NEAR(settled.Offset()[2], 10, 1e-4);
    EXPECT_NE(GridColour().find("diffuse"), std::string::npos) << GridColour();

    // Across the normal nothing moves and nothing is announced.
    float const across[3] = {7, 3, 0};
    settled.ComputeBox();
    settled.MoveBy(across);
    EXPECT_NEAR(ESectionPlane(view).Offset()[2], 10, 1e-4);
    // The count stays at the two events of the earlier moves, since (7, 3, 0) has no part along
    // (0, 0, 1) and its signed distance is 0.
    EXPECT_EQ(log.Count(nevraview::kEventResetMarkupState), 2);
}

} // namespace
} // namespace section_test
