/*
 * The move triad, its handlers and the Move Component tool, scripted on
 * the generated motion assembly through the viewer stand-in: commands run
 * by id, mouse events injected at pixel positions, time advanced on the
 * test tick clock and animation ticks sent by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/image/image.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/nevraview/view_events.h"
#include "platform/ui/keys.h"
#include "redline/addin/document_data.h"
#include "redline/motion/move_component_operator.h"
#include "redline/motion/move_triad.h"
#include "redline/motion/triad_handlers.h"
#include "tests/redline/addin/addin_fixture.h"

using nevraview::ViewEvent;
using part_box = sample_document::part_box;
using motion_layout = sample_document::motion_layout;

namespace {

uint32_t g_now_ms = 1000;
uint32_t test_ticks() { return g_now_ms; }

/* The hole's circle on the top face of "assem1", in world space. */
EGeoPoint const kHoleCentre(part_box::hole_x, part_box::hole_y, part_box::z1);
float const kHoleRadius = part_box::hole_diameter / 2;

/* Records the ids of the component events in order, and the constraint
 * record of event 150 while it is sent. */
class MotionEvents : public ViewerListener {
public:
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *event) override
    {
        ids.push_back(event->Id());
        auto const payload = event->Payload<NevraDocumentPayload>();
        documents.push_back(payload.document);
        if (event->Id() == nevraview::kEventTriadDragStarted && payload.data)
            constraint = *static_cast<TriadConstraint const *>(payload.data);
    }
    std::vector<int32_t> ids;
    std::vector<EDocument *> documents;
    TriadConstraint constraint;
};

int32_t const kWatched[] = {nevraview::kEventTriadDragStarted, nevraview::kEventTriadDragMoved,
                            nevraview::kEventTriadDragEnded};

class MoveTriadTest : public addin_test::AddInTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_motion_assembly("motion_assembly.tsf"));
    }

    void SetUp() override
    {
        AddInTest::SetUp();
        // The real component motion handlers, not the recorder.
        Hooks().makeMoveComponentHolder = nullptr;
        InstallHooks();
        StartGraphics();
        // The test clock goes on from the real one (the steady clock's
        // milliseconds), so that the core's time since its start stays
        // small and exact.
        g_now_ms = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
        platform::set_tick_clock(&test_ticks);
        document = documents->OpenDocument("motion_assembly.tsf", "opengl", 0);
        ASSERT_NE(document, nullptr);
        frame->SetCurrentView(document->GetView());
        LookFromAbove();
        for (int32_t const &id : kWatched)
            context->GetEventSource()->Subscribe(&id, &events);
    }

    void TearDown() override
    {
        for (int32_t const &id : kWatched)
            context->GetEventSource()->Unsubscribe(&id, &events);
        if (document)
            document->GetOperatorMgr()->ClearOperatorStack(true);
        platform::set_tick_clock(nullptr);
        AddInTest::TearDown();
    }

    MoveComponentHandlers *Handlers()
    {
        RedlineDocumentData *data = CurrentDocumentData(addin);
        return data ? dynamic_cast<MoveComponentHandlers *>(data->MoveComponent()) : nullptr;
    }
    EScnScene *Scene() { return document->Scene(); }
    ESel_Component_Selector *Selector() { return document->SelectionMgr()->GetComponentSelector(); }
    MoveTriad *Triad() { return Handlers()->Overlay()->CurrentTriad(); }

    void SetCamera(EGeoPoint const &position, EGeoPoint const &target, EGeoPoint const &up)
    {
        TolvarView *view = document->GetView();
        view->SetCamera(HPoint(position.x, position.y, position.z), HPoint(target.x, target.y, target.z),
                        HPoint(up.x, up.y, up.z), 0.2f, 0.2f, "orthographic");
        view->Update();
    }
    /* Looking down on the top face of "assem1" at the hole. */
    void LookFromAbove() { SetCamera(kHoleCentre.Add(EGeoPoint(0, 0, 1)), kHoleCentre, EGeoPoint(0, 1, 0)); }
    /* Looking along +y at the hole's centre, z up: nothing of the
     * assembly lies above the top faces on screen. */
    void LookFromFront() { SetCamera(kHoleCentre.Add(EGeoPoint(0, -1, 0)), kHoleCentre, EGeoPoint(0, 0, 1)); }

    EGeoPoint Pixel(EGeoPoint const &world)
    {
        EScnCoordinateConverter &c = Scene()->GetCoordConv();
        return c.WindowToPixel(c.WorldToWindow(world));
    }
    int Deliver(ViewEvent kind, EGeoPoint const &pixel, uint32_t flags)
    {
        return nevraview::DeliverViewEvent(document, kind, int32_t(std::lround(pixel.x)),
                                           int32_t(std::lround(pixel.y)), flags);
    }

    /* Selects "assem1" by a point just outside its hole on the top face:
     * the item's edge is the hole's circle. */
    void SelectHoleEdge()
    {
        LookFromAbove();
        EGeoPoint const near_edge = kHoleCentre.Add(EGeoPoint(kHoleRadius * 1.15f, 0, 0));
        EGeoPoint const window = Scene()->GetCoordConv().WorldToWindow(near_edge);
        ESel_Component_Item const item = Selector()->PickItem(Scene()->GetActiveSegment(), window);
        ASSERT_NE(item.GetComponent(), nullptr);
        ASSERT_NE(item.GetEdge(), nullptr);
        EGeoCircle circle;
        ASSERT_TRUE(item.GetEdge()->GetAsCircle(circle));
        Selector()->SelectItem(item, false);
    }

    /* Advances the test clock and sends one animation tick. */
    void Advance(uint32_t ms)
    {
        g_now_ms += ms;
        nevraview::SendAnimationTick(document);
    }

    EScnComponent *Component(char const *name)
    {
        for (EScnComponent *c : Scene()->GetModel()->GetActiveConfig()->GetComponentTree()->GetAllComponents()) {
            if (c->GetName().CompareNoCase(name) == 0)
                return c;
        }
        return nullptr;
    }

    /* The pixel on the z axis of the shown triad, found by hovering up the
     * screen from its origin; (-1, -1) when none hovers it. */
    EGeoPoint FindZAxisPixel()
    {
        EGeoPoint const origin = Pixel(Triad()->Origin());
        for (int k = 6; k < 120; k += 2) {
            EGeoPoint const p = origin.Add(EGeoPoint(0, -float(k), 0));
            Deliver(ViewEvent::Move, p, 0);
            if (Handlers()->Triad()->HoveredElement() == MoveTriad::kZAxis)
                return p;
        }
        return EGeoPoint(-1, -1, 0);
    }

    /* Renders the view into a picture of its own size and counts the
     * pixels within reach of pixel that match. */
    template <class Match>
    int CountAround(EGeoPoint const &pixel, int reach, Match match)
    {
        EGeoPoint const corner = Scene()->GetCoordConv().WindowToPixel(EGeoPoint(1, -1, 0));
        int const width = int(std::lround(corner.x)) + 1, height = int(std::lround(corner.y)) + 1;
        document->GetView()->Update();
        if (document->GetModel()->Write("motion_view.png", document->GetView(), width, height) != OutputOK)
            return -1;
        std::ifstream in("motion_view.png", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        platform::image::Image image;
        if (platform::image::decode(bytes.data(), bytes.size(), image) != platform::Status::Ok)
            return -1;
        int count = 0;
        for (int y = int(pixel.y) - reach; y <= int(pixel.y) + reach; ++y) {
            for (int x = int(pixel.x) - reach; x <= int(pixel.x) + reach; ++x) {
                if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height))
                    continue;
                size_t const at = (size_t(y) * image.width + size_t(x)) * 4;
                count += match(image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]) ? 1 : 0;
            }
        }
        return count;
    }

    EDocument *document = nullptr;
    MotionEvents events;
};

bool near(float a, float b, float tolerance = 1e-4f) { return std::fabs(a - b) <= tolerance; }

} // namespace

TEST(MoveTriadPaths, ElementsAreNamedInPathsWhateverTheCase)
{
    struct Case {
        char const *path;
        int element;
    };
    Case const cases[] = {
        {"/driver/scene/compoverlays/triads/@a1/maskseg/axes/xaxis", 1},
        {"/x/triads/@a1/maskseg/axes/YAXIS", 2},
        {"/x/triads/@a1/maskseg/axes/zAxis", 3},
        {"/x/triads/@a1/maskseg/arcs/xyarcprefx", 4},
        {"/x/triads/@a1/maskseg/arcs/xyarcprefy", 5},
        {"/x/triads/@a1/maskseg/arcs/xzarcprefx", 6},
        {"/x/triads/@a1/maskseg/arcs/xzarcprefz", 7},
        {"/x/triads/@a1/maskseg/arcs/yzarcprefy", 8},
        {"/x/triads/@a1/maskseg/arcs/yzarcprefz", 9},
        {"/x/triads/@a1/maskseg/faces/xyplane", 10},
        {"/x/triads/@a1/maskseg/faces/xzplane", 11},
        {"/x/triads/@a1/maskseg/faces/yzplane", 12},
        {"/x/triads/@a1/maskseg/movemarkers/mmorigin", 13},
        {"/x/triads/@a1/maskseg/movemarkers/mmx", 14},
        {"/x/triads/@a1/maskseg/movemarkers/mmy", 15},
        {"/x/triads/@a1/maskseg/movemarkers/mmz", 16},
        {"/x/triads/@a1/maskseg", 0},
        {"", 0},
    };
    for (Case const &c : cases)
        EXPECT_EQ(MoveTriad::ElementFromPath(c.path), c.element) << c.path;
}

TEST_F(MoveTriadTest, MoveComponentShowsTheTriadOnTheCircularEdgeAndEndsOnTheSecondCommand)
{
    ASSERT_NE(Handlers(), nullptr);
    SelectHoleEdge();
    addin->OnCommand(0, 33199, 0);
    ASSERT_NE(document->GetOperatorMgr()->GetOperator(), nullptr);
    EXPECT_EQ(document->GetOperatorMgr()->GetOperator()->GetOperatorID(), MoveComponentOperatorId());
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().kind, nevraview::kMessageMoveTool);
    EXPECT_EQ(Messages().back().text, "Move Component");
    EXPECT_EQ(nevraview::ShownCursor(document).GetID(), 301u);

    // At the circle's centre, z (the world axis nearest the normal) along it.
    MoveTriad *triad = Triad();
    ASSERT_TRUE(triad->IsShown());
    EGeoPoint const origin = triad->Origin();
    EXPECT_TRUE(near(origin.x, kHoleCentre.x) && near(origin.y, kHoleCentre.y) && near(origin.z, kHoleCentre.z))
        << origin.x << " " << origin.y << " " << origin.z;
    EGeoPoint const z = triad->ZDirection();
    EXPECT_TRUE(near(z.x, 0) && near(z.y, 0) && near(z.z, 1)) << z.x << " " << z.y << " " << z.z;

    // The triad lies under "CompOverlays/Triads" with its sixteen elements.
    EString const triads = Handlers()->Overlay()->TriadsSegment().GetFullPath();
    EXPECT_GE(triads.FindNoCase("compoverlays/triads"), 0) << triads.GetAsUTF8();
    std::vector<EDbEnSegment> found;
    Handlers()->Overlay()->TriadsSegment().SegmentSearch(EString("..."), found);
    for (int id = 1; id <= MoveTriad::kElementCount; ++id) {
        EDbEnSegment const element = triad->ElementSegment(id);
        ASSERT_TRUE(element.IsValid()) << id;
        EString const path = element.GetFullPath();
        EXPECT_EQ(MoveTriad::ElementFromPath(path), id) << path.GetAsUTF8();
        EXPECT_EQ(Handlers()->Overlay()->FindTriad(path), triad) << path.GetAsUTF8();
    }

    addin->OnCommand(0, 33199, 0);
    EXPECT_EQ(document->GetOperatorMgr()->GetOperator(), nullptr);
    EXPECT_FALSE(triad->IsShown());
    EXPECT_EQ(nevraview::ShownCursor(document).GetID(), EMouseCursor().GetID());
    EXPECT_EQ(Scene()->GetStyleMgr()->FindStyleByName("compPosMoveStyle"), nullptr);
}

TEST_F(MoveTriadTest, ShowingGrowsAndSettlesAndNearnessGrowsFurther)
{
    SelectHoleEdge();
    addin->OnCommand(0, 33199, 0);
    MoveTriad *triad = Triad();
    ASSERT_TRUE(triad->IsShown());
    EXPECT_TRUE(triad->IsAnimating());
    EXPECT_FLOAT_EQ(triad->Scale(), 0.0f);

    // The show animation: start 0, peak 0.75, settle 0.6 over 0.3 s. Its
    // end angle is pi - asin(0.6 / 0.75); the scale peaks where the angle
    // is pi/2.
    double const end = 3.14159265358979 - std::asin(0.6 / 0.75);
    uint32_t const to_peak = uint32_t(std::lround(300 * (3.14159265358979 / 2) / end));
    Advance(to_peak);
    EXPECT_NEAR(triad->Scale(), 0.75f, 0.005f);
    Advance(300);
    EXPECT_FLOAT_EQ(triad->Scale(), 0.6f);
    EXPECT_FALSE(triad->IsAnimating());

    // Near: 0.6 up to 1.2 and down to 1.0 over 0.4 s, arcs and discs shown.
    LookFromFront();
    Deliver(ViewEvent::Move, Pixel(triad->Origin()).Add(EGeoPoint(10, -10, 0)), 0);
    ASSERT_TRUE(triad->IsNear());
    EXPECT_EQ(triad->ElementSegment(MoveTriad::kXYPlane).GetFullPath().GetLength() > 0, true);
    std::vector<EDbEnSegment> arcs;
    triad->GetSegment().SegmentSearch(EString(".../arcs"), arcs);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].Visibility().Get().FindNoCase("lines=on") >= 0, true) << arcs[0].Visibility().Get().GetAsUTF8();
    double const near_end = 3.14159265358979 - std::asin(0.4 / 0.6);
    Advance(uint32_t(std::lround(400 * (3.14159265358979 / 2) / near_end)));
    EXPECT_NEAR(triad->Scale(), 1.2f, 0.01f);
    Advance(400);
    EXPECT_FLOAT_EQ(triad->Scale(), 1.0f);

    // Far: straight back to 0.6, arcs and discs hidden.
    Deliver(ViewEvent::Move, Pixel(triad->Origin()).Add(EGeoPoint(150, 150, 0)), 0);
    EXPECT_FALSE(triad->IsNear());
    EXPECT_EQ(arcs[0].Visibility().Get().FindNoCase("lines=off") >= 0, true) << arcs[0].Visibility().Get().GetAsUTF8();
    Advance(200);
    EXPECT_NEAR(triad->Scale(), 1.0f - 0.4f * std::sin(3.14159265358979 / 4), 0.005f);
    Advance(400);
    EXPECT_FLOAT_EQ(triad->Scale(), 0.6f);

    // Clearing the selection hides the triad; selecting shows it anew.
    Selector()->ClearSelectedItems();
    EXPECT_FALSE(triad->IsShown());
    SelectHoleEdge();
    EXPECT_TRUE(triad->IsShown());
    EXPECT_FLOAT_EQ(triad->Scale(), 0.0f);
}

TEST_F(MoveTriadTest, ZAxisDragMovesTheSelectionAlongZAsOneUndoableCommand)
{
    EScnComponent *assem1 = Component("assem1");
    ASSERT_NE(assem1, nullptr);
    // A colour and a selectability of the component's own.
    assem1->GetSegment().Color().Set("faces=blue");
    EString const own_colour = assem1->GetSegment().Color().Get();
    SelectHoleEdge();
    addin->OnCommand(0, 33199, 0);
    Advance(1000);
    LookFromFront();
    EGeoPoint const grab = FindZAxisPixel();
    ASSERT_GE(grab.x, 0) << "no pixel hovers the z axis";

    // Hovered: the axis is drawn yellow, not blue, about the grabbed pixel.
    EXPECT_GT(CountAround(grab, 6, [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; }), 0);
    EXPECT_EQ(CountAround(grab, 6, [](int r, int g, int b) { return r < 80 && g < 80 && b > 200; }), 0);

    EGeoMatrix const before = assem1->GetComponentTransform();
    ECmdCommandStack *stack = document->GetCommandStack();
    ASSERT_FALSE(stack->CanUndo());
    events.ids.clear();
    Deliver(ViewEvent::LeftDown, grab, 0x1);
    Deliver(ViewEvent::Move, grab.Add(EGeoPoint(0, -20, 0)), 0x1);
    // While dragged the component wears the see-through ghost.
    EScnStyle *ghost = Scene()->GetStyleMgr()->FindStyleByName("compPosMoveStyle");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(assem1->GetStyle(Handlers()->Triad()), ghost);
    Deliver(ViewEvent::Move, grab.Add(EGeoPoint(0, -40, 0)), 0x1);
    // The S key, by the code the window layer sends for it, is the drag's
    // (one constrained move: nothing to step through); F4, whose code is
    // the character s, is not.
    EGeoPoint const held = grab.Add(EGeoPoint(0, -40, 0));
    auto key = [&](int32_t code) {
        return nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, int32_t(std::lround(held.x)),
                                           int32_t(std::lround(held.y)), 0x1, code);
    };
    EXPECT_EQ(key(platform::ui::kKeyA + ('S' - 'A')), 1);
    EXPECT_EQ(key('s'), 0);
    Deliver(ViewEvent::LeftUp, held, 0);

    ASSERT_GE(events.ids.size(), 3u);
    EXPECT_EQ(events.ids.front(), nevraview::kEventTriadDragStarted);
    EXPECT_EQ(events.ids.back(), nevraview::kEventTriadDragEnded);
    for (size_t i = 1; i + 1 < events.ids.size(); ++i)
        EXPECT_EQ(events.ids[i], nevraview::kEventTriadDragMoved) << i;
    for (EDocument *d : events.documents)
        EXPECT_EQ(d, document);
    EXPECT_EQ(events.constraint.kind, 1);
    EXPECT_TRUE(near(events.constraint.direction[2], 1) && near(events.constraint.direction[0], 0));
    EXPECT_TRUE(near(events.constraint.origin[0], kHoleCentre.x) && near(events.constraint.origin[2], kHoleCentre.z));

    // Moved along z only, upwards (the mouse went up the screen).
    EGeoPoint const moved = assem1->GetComponentTransform().GetTranslation();
    EGeoPoint const was = before.GetTranslation();
    EXPECT_NEAR(moved.x, was.x, 1e-5);
    EXPECT_NEAR(moved.y, was.y, 1e-5);
    EXPECT_GT(moved.z, was.z + 0.005f);

    // The triad went with the component (event 181 of the executed move).
    EXPECT_NEAR(Triad()->Origin().z, kHoleCentre.z + (moved.z - was.z), 1e-5);

    // One entry on the document's stack; undo restores.
    ASSERT_TRUE(stack->CanUndo());
    ASSERT_TRUE(stack->Undo());
    EXPECT_FALSE(stack->CanUndo());
    EXPECT_TRUE(assem1->GetComponentTransform().Equals(before));

    // The component's own colour is its own again, no ghost left.
    EXPECT_EQ(assem1->GetStyle(Handlers()->Triad()), nullptr);
    EXPECT_EQ(EString(assem1->GetSegment().Color().Get()).Compare(own_colour), 0)
        << assem1->GetSegment().Color().Get().GetAsUTF8();
    EXPECT_EQ(assem1->GetSegment().Selectability().Get().GetLength(), 0)
        << assem1->GetSegment().Selectability().Get().GetAsUTF8();
}

TEST_F(MoveTriadTest, CancelledTriadDragChangesNeitherTransformsNorStack)
{
    EScnComponent *assem1 = Component("assem1");
    SelectHoleEdge();
    addin->OnCommand(0, 33199, 0);
    Advance(1000);
    LookFromFront();
    EGeoPoint const grab = FindZAxisPixel();
    ASSERT_GE(grab.x, 0);
    EGeoMatrix const before = assem1->GetComponentTransform();
    events.ids.clear();
    Deliver(ViewEvent::LeftDown, grab, 0x1);
    Deliver(ViewEvent::Move, grab.Add(EGeoPoint(0, -40, 0)), 0x1);
    ASSERT_TRUE(Handlers()->Triad()->IsDragging());
    EXPECT_FALSE(assem1->GetComponentTransform().Equals(before));
    // The operator stops being current: its drag is cancelled.
    NevraOperator *op = document->GetOperatorMgr()->GetOperator();
    op->SetIsCurrentOperator(false);
    op->SetIsCurrentOperator(true);
    EXPECT_FALSE(Handlers()->Triad()->IsDragging());
    EXPECT_TRUE(assem1->GetComponentTransform().Equals(before));
    EXPECT_FALSE(document->GetCommandStack()->CanUndo());
    EXPECT_EQ(assem1->GetStyle(Handlers()->Triad()), nullptr);
    ASSERT_FALSE(events.ids.empty());
    EXPECT_EQ(events.ids.back(), nevraview::kEventTriadDragEnded);

    // Ending the tool mid-drag ("Move Component" again) also leaves the
    // components where they were, with no entry on the stack.
    Deliver(ViewEvent::Move, grab, 0);
    Deliver(ViewEvent::LeftDown, grab, 0x1);
    Deliver(ViewEvent::Move, grab.Add(EGeoPoint(0, -40, 0)), 0x1);
    ASSERT_TRUE(Handlers()->Triad()->IsDragging());
    addin->OnCommand(0, 33199, 0);
    EXPECT_EQ(document->GetOperatorMgr()->GetOperator(), nullptr);
    EXPECT_FALSE(Handlers()->Triad()->IsDragging());
    EXPECT_TRUE(assem1->GetComponentTransform().Equals(before));
    EXPECT_FALSE(document->GetCommandStack()->CanUndo());
}

TEST_F(MoveTriadTest, ResetPlacementWithNothingMovedAddsNoEntry)
{
    SelectHoleEdge();
    addin->OnCommand(0, 33054, 0);
    EXPECT_FALSE(document->GetCommandStack()->CanUndo());
    EXPECT_FALSE(Handlers()->ResetPlacement());
}

TEST_F(MoveTriadTest, AnnouncedDispatchersShareOneGhostStyleThatGoesWithTheOperator)
{
    addin->OnCommand(0, 33199, 0);
    EScnStyleMgr *styles = Scene()->GetStyleMgr();
    int const with_one = styles->GetStyleCount();
    ASSERT_NE(styles->FindStyleByName("compPosMoveStyle"), nullptr);
    // A second operator announces its dispatcher (event 202) on top.
    auto *other = new EOpEventDispatcher(document, true);
    document->GetOperatorMgr()->SetOperator(other);
    EXPECT_EQ(styles->GetStyleCount(), with_one);
    document->GetOperatorMgr()->ExitCurrentOperator();
    document->GetOperatorMgr()->ExitCurrentOperator();
    EXPECT_EQ(styles->FindStyleByName("compPosMoveStyle"), nullptr);
}

TEST_F(MoveTriadTest, TheTriadShowsOnlyWhileMoveComponentIsTheCurrentTool)
{
    SelectHoleEdge();
    EDocOperatorMgr *operators = document->GetOperatorMgr();
    // Another tool's dispatcher (announced with event 202) carries the
    // handler sets but never the triad, whatever is selected.
    operators->SetOperator(new EOpEventDispatcher(document, true));
    EXPECT_FALSE(Triad()->IsShown()) << "another tool";
    Selector()->ClearSelectedItems();
    SelectHoleEdge();
    EXPECT_FALSE(Triad()->IsShown()) << "a selection under another tool";
    operators->ExitCurrentOperator();
    // Move Component shows it; a tool put over it hides it until it is the
    // current tool again; switched off, it goes.
    addin->OnCommand(0, 33199, 0);
    EXPECT_TRUE(Triad()->IsShown()) << "Move Component";
    operators->SetOperator(new EOpEventDispatcher(document, true));
    EXPECT_FALSE(Triad()->IsShown()) << "a tool over Move Component";
    Selector()->ClearSelectedItems();
    SelectHoleEdge();
    EXPECT_FALSE(Triad()->IsShown()) << "a selection under the tool over it";
    operators->ExitCurrentOperator();
    EXPECT_TRUE(Triad()->IsShown()) << "Move Component current again";
    addin->OnCommand(0, 33199, 0);
    EXPECT_FALSE(Triad()->IsShown()) << "Move Component switched off";
    operators->SetOperator(new EOpEventDispatcher(document, true));
    Selector()->ClearSelectedItems();
    SelectHoleEdge();
    EXPECT_FALSE(Triad()->IsShown()) << "a later tool";
}

TEST_F(MoveTriadTest, ClosingTheDocumentWhileTheToolRunsEndsItFirst)
{
    SelectHoleEdge();
    addin->OnCommand(0, 33199, 0);
    ASSERT_NE(document->GetOperatorMgr()->GetOperator(), nullptr);
    EDocument *closing = document;
    document = nullptr;
    frame->SetCurrentView(nullptr);
    documents->CloseDocument(closing);
    // Nothing is left to run over freed handlers (ASan watches this).
    SUCCEED();
}

TEST_F(MoveTriadTest, TheTriadHidesWhileTheViewAnimates)
{
    SelectHoleEdge();
    addin->OnCommand(0, 33199, 0);
    MoveTriad *triad = Triad();
    ASSERT_TRUE(triad->IsShown());
    nevraview::SendDocumentFlag(&nevraview::kEventViewAnimation, document, nullptr, 1);
    EXPECT_FALSE(triad->IsShown());
    // Another document's animation changes nothing here.
    nevraview::SendDocumentFlag(&nevraview::kEventViewAnimation, nullptr, nullptr, 0);
    EXPECT_FALSE(triad->IsShown());
    nevraview::SendDocumentFlag(&nevraview::kEventViewAnimation, document, nullptr, 0);
    EXPECT_TRUE(triad->IsShown());
    EGeoPoint const origin = triad->Origin();
    EXPECT_TRUE(near(origin.x, kHoleCentre.x) && near(origin.z, kHoleCentre.z));
}

TEST_F(MoveTriadTest, ATriadDragThatNeverEndedIsCancelledAtTheNextDragBegin)
{
    EScnComponent *assem1 = Component("assem1");
    SelectHoleEdge();
    addin->OnCommand(0, 33199, 0);
    Advance(1000);
    LookFromFront();
    EGeoPoint const grab = FindZAxisPixel();
    ASSERT_GE(grab.x, 0);
    EGeoMatrix const before = assem1->GetComponentTransform();
    Deliver(ViewEvent::LeftDown, grab, 0x1);
    Deliver(ViewEvent::Move, grab.Add(EGeoPoint(0, -40, 0)), 0x1);
    ASSERT_TRUE(Handlers()->Triad()->IsDragging());
    ASSERT_FALSE(assem1->GetComponentTransform().Equals(before));
    // A drag begins again (off the triad) without the first one's end: the
    // first is cancelled before anything else.
    NevraEventInfo event;
    nevraview::ComputeEventPoints(document->GetView(), 5, 5, event);
    EXPECT_FALSE(Handlers()->Triad()->OnBeginDrag(event));
    EXPECT_FALSE(Handlers()->Triad()->IsDragging());
    EXPECT_TRUE(assem1->GetComponentTransform().Equals(before));
    EXPECT_FALSE(document->GetCommandStack()->CanUndo());
    EXPECT_EQ(assem1->GetStyle(Handlers()->Triad()), nullptr);
}
