/*
 * component_drag_test.cpp - free component drags scripted on the generated
 * assembly: the handler sets added to an event dispatcher of the document
 * as the move record adds them, and mouse and key events injected at the
 * pixels of world points on the window's centre line.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "platform/nevraview/component_commands.h"
#include "platform/nevraview/event_dispatcher.h"
#include "platform/nevraview/view_events.h"
#include "redline/motion/component_drag_handlers.h"
#include "redline/motion/drag_styles.h"
#include "tests/redline/motion/motion_fixture.h"

namespace {

using namespace motion_test;
using nevraview::DeliverViewEvent;
using nevraview::ViewEvent;

constexpr uint32_t kLeft = platform::ui::kMouseLeft;
constexpr uint32_t kControl = platform::ui::kMouseControl;

/* The dispatcher the move record would activate the drag handlers on. */
class TestOwner : public EOpEventDispatcher {
public:
    TestOwner(EDocument *document, ComponentDragHandlers *drags) : EOpEventDispatcher(document, false), mDrags(drags)
    {
        AddDragHandler(kDispatchLeft, drags);
        AddKeyPressHandler(drags);
        AddClickHandler(kDispatchLeft, drags);
    }
    ~TestOwner() override
    {
        RemoveDragHandler(kDispatchLeft, mDrags);
        RemoveKeyPressHandler(mDrags);
        RemoveClickHandler(kDispatchLeft, mDrags);
    }

private:
    ComponentDragHandlers *mDrags;
};

class ComponentDrag : public MotionSceneTest {
protected:
    void SetUp() override
    {
        MotionSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        // The move record makes the ghost style when it activates.
        ghost = scene->GetStyleMgr()->CreateNewStyle(kComponentGhostStyle);
        ASSERT_NE(ghost, nullptr);
        ghost->GetSegment().Color().Set("faces=(transmission=(r=.75 g=.75 b=.75))");
        ghost->GetSegment().Selectability().Set("off");
        ghost->GetSegment().RenderingOptions().SetOneAttributeLock("selectability");
        drags = std::make_unique<ComponentDragHandlers>(document, nullptr, nullptr);
        owner = new TestOwner(document, drags.get());
        document->GetOperatorMgr()->SetOperator(owner);
        assem1 = Component("assem1");
        assem2 = Component("assem2");
        ASSERT_NE(assem1, nullptr);
        ASSERT_NE(assem2, nullptr);
    }

    void TearDown() override
    {
        if (document && document->GetOperatorMgr())
            document->GetOperatorMgr()->ClearOperatorStack(false);
        drags.reset();
        MotionSceneTest::TearDown();
    }

    void Pixel(EGeoPoint const &world, int32_t &x, int32_t &y)
    {
        EGeoPoint const p = scene->GetCoordConv().WorldToPixel(world);
        x = int32_t(std::lround(p.x));
        y = int32_t(std::lround(p.y));
    }
    int Send(ViewEvent kind, EGeoPoint const &world, uint32_t flags, int32_t value = 0)
    {
        int32_t x, y;
        Pixel(world, x, y);
        return DeliverViewEvent(document, kind, x, y, flags, value);
    }
    /* Press on from, move through the points, holding flags. */
    void PressAndMove(EGeoPoint const &from, std::initializer_list<EGeoPoint> through, uint32_t flags = 0)
    {
        Send(ViewEvent::LeftDown, from, kLeft | flags);
        for (EGeoPoint const &p : through)
            Send(ViewEvent::Move, p, kLeft | flags);
    }
    void Select(EGeoPoint const &world)
    {
        ESel_Component_Item const item = PickAt(world);
        ASSERT_NE(item.GetComponent(), nullptr);
        ASSERT_TRUE(selector->SelectItem(item, false));
    }
    int StackSize()
    {
        int n = 0;
        ECmdCommandStack *stack = document->GetCommandStack();
        while (stack->Undo())
            ++n;
        for (int i = 0; i < n; ++i)
            stack->Redo();
        return n;
    }
    static EGeoPoint Origin(EScnComponent *c) { return Net(c).GetTranslation(); }

    EScnStyle *ghost = nullptr;
    std::unique_ptr<ComponentDragHandlers> drags;
    TestOwner *owner = nullptr;
    EScnComponent *assem1 = nullptr;
    EScnComponent *assem2 = nullptr;
};

TEST_F(ComponentDrag, DragMovesTheSelectionWithTheGhostOnlyWhileItRuns)
{
    Subscribe({&nevraview::kEventComponentDragStarted, &nevraview::kEventComponentDragMoved,
               &nevraview::kEventComponentDragEnded});
    Select(HoleRim(0));
    EGeoPoint const before = Origin(assem1);
    EGeoPoint const to(kPickX, 0.17f, part::z1);
    PressAndMove(HoleRim(0), {HoleRim(0.02f), to});
    ASSERT_NE(drags->GetPendingCommand(), nullptr);
    // While dragged, the component wears the ghost under the handler set's key.
    EXPECT_EQ(assem1->GetStyle(drags.get()), ghost);
    EXPECT_EQ(assem2->GetStyle(drags.get()), nullptr);
    EXPECT_TRUE(document->GetView()->GetFastDisplay());
    Send(ViewEvent::LeftUp, to, 0);
    EXPECT_EQ(drags->GetPendingCommand(), nullptr);
    EXPECT_EQ(assem1->GetStyle(drags.get()), nullptr);
    EXPECT_FALSE(document->GetView()->GetFastDisplay());
    // Moved by the pointer's way (within a pixel), one command kept.
    EGeoPoint const after = Origin(assem1);
    EXPECT_NEAR(after.y - before.y, 0.17f, 0.003f);
    EXPECT_NEAR(after.x - before.x, 0.0f, 0.003f);
    EXPECT_EQ(StackSize(), 1);
    ASSERT_GE(log.ids.size(), 3u);
    EXPECT_EQ(log.ids.front(), nevraview::kEventComponentDragStarted);
    EXPECT_EQ(log.ids.back(), nevraview::kEventComponentDragEnded);
    EXPECT_GE(log.Count(nevraview::kEventComponentDragMoved), 1);
    // Undo through the document's stack puts it back.
    ASSERT_TRUE(document->GetCommandStack()->Undo());
    EXPECT_NEAR(Origin(assem1).y, before.y, 1e-5);
}

TEST_F(ComponentDrag, ControlAtDragBeginCopies)
{
    Select(HoleRim(0));
    int const count = scene->GetModel()->GetActiveConfig()->GetComponentTree()->GetComponentCount();
    EGeoPoint const before = Origin(assem1);
    EGeoPoint const to(kPickX, 0.17f, part::z1);
    PressAndMove(HoleRim(0), {HoleRim(0.02f), to}, kControl);
    Send(ViewEvent::LeftUp, to, kControl);
    EXPECT_EQ(scene->GetModel()->GetActiveConfig()->GetComponentTree()->GetComponentCount(), count + 1);
    // The original stays where it was.
    EXPECT_NEAR(Origin(assem1).y, before.y, 1e-5);
    EXPECT_EQ(StackSize(), 1);
}

TEST_F(ComponentDrag, SStepsThroughTheCandidatesAndWraps)
{
    Select(HoleRim(0));
    // Over the other box's hole edge: four mates.
    PressAndMove(HoleRim(0), {HoleRim(0.02f), HoleRim(layout::assem2_y)});
    ComponentDragStyle *style = drags->GetDragStyle();
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->GetCandidateCount(), 4);
    std::vector<int> seen{style->GetCandidateIndex()};
    for (int i = 0; i < 4; ++i) {
        // The key code of the S key, which types s without Shift.
        EXPECT_EQ(Send(ViewEvent::KeyDown, HoleRim(layout::assem2_y), 0, platform::ui::kKeyA + ('S' - 'A')), 1);
        seen.push_back(style->GetCandidateIndex());
        // The previewed move is the candidate under the index.
        EXPECT_TRUE(drags->GetPendingCommand()->GetTransformMatrix().Equals(style->GetCandidates()[seen.back()]));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0}));
    // Another key is not taken.
    EXPECT_EQ(Send(ViewEvent::KeyDown, HoleRim(layout::assem2_y), 0, platform::ui::kKeyA + ('T' - 'A')), 0);
    // Nor is the key whose code is the character's: 115 is F4.
    EXPECT_EQ(Send(ViewEvent::KeyDown, HoleRim(layout::assem2_y), 0, 's'), 0);
    Send(ViewEvent::LeftUp, HoleRim(layout::assem2_y), 0);
}

TEST_F(ComponentDrag, DragsOffTheSelectionAreNotTaken)
{
    Select(HoleRim(0));
    // Starting on the other, unselected box.
    EXPECT_FALSE(selector->GetSelectedComponents()->Contains(assem2));
    PressAndMove(HoleRim(layout::assem2_y), {HoleRim(layout::assem2_y + 0.02f)});
    EXPECT_EQ(drags->GetPendingCommand(), nullptr);
    Send(ViewEvent::LeftUp, HoleRim(layout::assem2_y + 0.02f), 0);
    EXPECT_EQ(StackSize(), 0);
    // Called directly: drag begin answers false.
    NevraEventInfo e = EventAt(HoleRim(layout::assem2_y), kLeft);
    EXPECT_FALSE(drags->OnBeginDrag(e));
    EXPECT_EQ(drags->GetPendingCommand(), nullptr);
}

TEST_F(ComponentDrag, EndingTheOperatorMidDragLeavesTheComponentsInPlace)
{
    Select(HoleRim(0));
    EGeoMatrix const before = Net(assem1);
    PressAndMove(HoleRim(0), {HoleRim(0.02f), EGeoPoint(kPickX, 0.17f, part::z1)});
    ASSERT_NE(drags->GetPendingCommand(), nullptr);
    EXPECT_FALSE(Net(assem1).Equals(before));
    document->GetOperatorMgr()->ExitCurrentOperator();
    EXPECT_TRUE(Net(assem1).Equals(before));
    EXPECT_EQ(assem1->GetStyle(drags.get()), nullptr);
    EXPECT_EQ(StackSize(), 0);
}

TEST_F(ComponentDrag, DoubleClickTakesTheSelectionBackHome)
{
    Select(HoleRim(0));
    EGeoMatrix const home = Net(assem1);
    EGeoPoint const to(kPickX, 0.17f, part::z1);
    // Nothing moved yet: the double click resets nothing and is not taken.
    EXPECT_EQ(Send(ViewEvent::LeftDoubleClick, HoleRim(0), kLeft), 0);
    Send(ViewEvent::LeftUp, HoleRim(0), 0);
    EXPECT_EQ(StackSize(), 0);
    PressAndMove(HoleRim(0), {HoleRim(0.02f), to});
    Send(ViewEvent::LeftUp, to, 0);
    ASSERT_FALSE(Net(assem1).Equals(home));
    ASSERT_EQ(StackSize(), 1);
    // The moved component, still selected, now lies under `to`.
    ASSERT_TRUE(selector->GetSelectedComponents()->Contains(assem1));
    EXPECT_EQ(Send(ViewEvent::LeftDoubleClick, to, kLeft), 1);
    Send(ViewEvent::LeftUp, to, 0);
    EXPECT_EQ(StackSize(), 2);
    EGeoPoint const back = Origin(assem1);
    EXPECT_NEAR(back.Subtract(home.GetTranslation()).Length(), 0, 1e-5);
    EXPECT_EQ(selector->GetSelectedComponents()->GetNumberOfSelections(), 0);
    // Undone, the reset gives the moved place back.
    ASSERT_TRUE(document->GetCommandStack()->Undo());
    EXPECT_NEAR(Origin(assem1).y - home.GetTranslation().y, 0.17f, 0.003f);
}

TEST_F(ComponentDrag, ADragThatNeverEndedIsCancelledNotDropped)
{
    Select(HoleRim(0));
    EGeoMatrix const before = Net(assem1);
    // Driven directly, as by a dispatcher that went away mid-drag.
    NevraEventInfo down = EventAt(HoleRim(0), kLeft);
    ASSERT_TRUE(drags->OnBeginDrag(down));
    NevraEventInfo step = EventAt(EGeoPoint(kPickX, 0.17f, part::z1), kLeft);
    ASSERT_TRUE(drags->OnDrag(step));
    ASSERT_FALSE(Net(assem1).Equals(before));
    EXPECT_EQ(assem1->GetStyle(drags.get()), ghost);
    // The next drag begin, off the selection, finds the old one pending.
    NevraEventInfo elsewhere = EventAt(HoleRim(layout::assem2_y), kLeft);
    EXPECT_FALSE(drags->OnBeginDrag(elsewhere));
    EXPECT_TRUE(Net(assem1).Equals(before));
    EXPECT_EQ(assem1->GetStyle(drags.get()), nullptr);
    EXPECT_EQ(drags->GetPendingCommand(), nullptr);
    EXPECT_EQ(StackSize(), 0);

    // The same when the set goes with a drag pending.
    ASSERT_TRUE(drags->OnBeginDrag(down));
    ASSERT_TRUE(drags->OnDrag(step));
    ASSERT_FALSE(Net(assem1).Equals(before));
    void const *key = drags.get();
    document->GetOperatorMgr()->ClearOperatorStack(false);
    drags.reset();
    EXPECT_TRUE(Net(assem1).Equals(before));
    EXPECT_EQ(assem1->GetStyle(key), nullptr);
}

} // namespace

namespace {

using namespace motion_test;

TEST_F(MotionSceneTest, OnlyAnAssemblyOfSeveralComponentsCanMove)
{
    EXPECT_TRUE(CanMoveComponents(document));
    EXPECT_TRUE(CanRotateComponents(document));
    EXPECT_FALSE(CanMoveComponents(nullptr));
    ASSERT_TRUE(sample_document::write_part("motion_part.tsf"));
    EDocument *part = documents->OpenDocument("motion_part.tsf", "opengl", 0);
    ASSERT_NE(part, nullptr);
    EXPECT_FALSE(CanMoveComponents(part));
    EXPECT_FALSE(CanRotateComponents(part));
    // A drag on the part's body is not taken and makes no command.
    ComponentDragHandlers drags(part, nullptr, nullptr);
    ComponentRotateDragHandler rotate(part, nullptr);
    NevraEventInfo e;
    e.flags = platform::ui::kMouseLeft;
    EXPECT_FALSE(drags.OnBeginDrag(e));
    EXPECT_FALSE(rotate.OnBeginDrag(e));
    EXPECT_EQ(drags.GetPendingCommand(), nullptr);
    EXPECT_EQ(rotate.GetPendingCommand(), nullptr);
    EXPECT_FALSE(part->GetCommandStack()->Undo());
}

} // namespace

#include "redline/motion/move_triad.h"

namespace {

using namespace motion_test;

/* The rotate handler on a dispatcher under code 4, as the move record
 * adds it. */
class RotateOwner : public EOpEventDispatcher {
public:
    RotateOwner(EDocument *document, ComponentRotateDragHandler *rotate)
        : EOpEventDispatcher(document, false), mRotate(rotate)
    {
        AddDragHandler(kDispatchRight, rotate);
    }
    ~RotateOwner() override { RemoveDragHandler(kDispatchRight, mRotate); }

private:
    ComponentRotateDragHandler *mRotate;
};

TEST_F(MotionSceneTest, RightDragTurnsTheSelectionAboutTheTriadOrigin)
{
    EScnComponent *assem1 = Component("assem1");
    ASSERT_NE(assem1, nullptr);
    ESel_Component_Item const item = PickAt(HoleRim(0));
    ASSERT_EQ(item.GetComponent(), assem1);
    ASSERT_TRUE(selector->SelectItem(item, false));
    MoveTriadOverlay overlay(document);
    overlay.SetShown(true);
    overlay.PlaceForSelection(true);
    ASSERT_NE(overlay.CurrentTriad(), nullptr);
    EGeoPoint const centre = overlay.CurrentTriad()->Origin();
    ComponentRotateDragHandler rotate(document, &overlay);
    document->GetOperatorMgr()->SetOperator(new RotateOwner(document, &rotate));

    EGeoMatrix const before = Net(assem1);
    auto pixel = [&](EGeoPoint const &w, int32_t &x, int32_t &y) {
        EGeoPoint const p = scene->GetCoordConv().WorldToPixel(w);
        x = int32_t(std::lround(p.x));
        y = int32_t(std::lround(p.y));
    };
    int32_t x0, y0, x1, y1;
    pixel(HoleRim(0), x0, y0);
    pixel(HoleRim(0.02f), x1, y1);
    uint32_t const right = platform::ui::kMouseRight;
    DeliverViewEvent(document, ViewEvent::RightDown, x0, y0, right);
    DeliverViewEvent(document, ViewEvent::Move, x1, (y0 + y1) / 2, right);
    DeliverViewEvent(document, ViewEvent::Move, x1, y1, right);
    ASSERT_NE(rotate.GetPendingCommand(), nullptr);
    DeliverViewEvent(document, ViewEvent::RightUp, x1, y1, 0);
    EXPECT_EQ(rotate.GetPendingCommand(), nullptr);

    // after = before x M: M turns about the camera's right vector (world x
    // here) through the triad's origin by -135 degrees per local-window
    // unit; 0.02 up is a tenth of the field's half height (0.2), so about
    // 13.5 degrees, within the pixels' rounding.
    EGeoMatrix const m = before.GetInverse().Product(Net(assem1));
    EGeoPoint const c = m.TransformPoint(centre);
    EXPECT_NEAR(c.Subtract(centre).Length(), 0, 1e-4);
    EGeoPoint const x = m.TransformDirection(EGeoPoint(1, 0, 0));
    EXPECT_NEAR(x.x, 1, 1e-4);
    EGeoPoint const z = m.TransformDirection(EGeoPoint(0, 0, 1));
    double const degrees = std::acos(std::min(1.0f, z.z)) * 180.0 / 3.14159265358979;
    EXPECT_NEAR(degrees, 13.5, 1.0);
    // One command on the document's stack; undo takes it back.
    ASSERT_TRUE(document->GetCommandStack()->Undo());
    EXPECT_TRUE(Net(assem1).Equals(before));
    EXPECT_FALSE(document->GetCommandStack()->Undo());
    document->GetOperatorMgr()->ClearOperatorStack(false);
}

} // namespace

#include "redline/addin/document_data.h"
#include "redline/motion/move_component_operator.h"

namespace {

using namespace motion_test;

/* The document with the add-in's own motion record, reached through the
 * Move Component tool (33199) and announced dispatchers. */
class MotionRecord : public MotionSceneTest {
protected:
    bool UsesMotionRecord() const override { return true; }

    MoveComponentHandlers *Record()
    {
        RedlineDocumentData *data = CurrentDocumentData(addin);
        return data ? dynamic_cast<MoveComponentHandlers *>(data->MoveComponent()) : nullptr;
    }
    EScnStyle *Ghost() { return scene->GetStyleMgr()->FindStyleByName(kComponentGhostStyle); }
    int Styles() { return scene->GetStyleMgr()->GetStyleCount(); }
    int Pixel(EGeoPoint const &world, int32_t &x, int32_t &y)
    {
        EGeoPoint const p = scene->GetCoordConv().WorldToPixel(world);
        x = int32_t(std::lround(p.x));
        y = int32_t(std::lround(p.y));
        return 0;
    }
};

TEST_F(MotionRecord, RepeatedActivationsKeepOneGhostAndEndingLeavesNone)
{
    ASSERT_NE(Record(), nullptr);
    EXPECT_EQ(Ghost(), nullptr);
    for (int round = 0; round < 2; ++round) {
        // The tool activates the record on its own dispatcher and again when
        // it announces that dispatcher (event 202).
        addin->OnCommand(0, 33199, 0);
        ASSERT_NE(Ghost(), nullptr) << round;
        int const withGhost = Styles();
        // Another announced dispatcher of the document activates once more.
        document->GetOperatorMgr()->SetOperator(new EOpEventDispatcher(document, true));
        EXPECT_EQ(Styles(), withGhost) << round;
        EXPECT_EQ(Record()->GhostStyle(), Ghost()) << round;
        document->GetOperatorMgr()->ExitCurrentOperator();
        // The tool ends: no ghost style stays behind.
        addin->OnCommand(0, 33199, 0);
        EXPECT_EQ(Ghost(), nullptr) << round;
        EXPECT_EQ(Styles(), withGhost - 1) << round;
    }
}

TEST_F(MotionRecord, EndingTheToolMidDragLeavesTheComponentsWhereTheyWere)
{
    ASSERT_NE(Record(), nullptr);
    EScnComponent *assem1 = Component("assem1");
    ASSERT_TRUE(selector->SelectItem(PickAt(HoleRim(0)), false));
    addin->OnCommand(0, 33199, 0);
    EGeoMatrix const before = Net(assem1);
    int32_t x0, y0, x1, y1;
    Pixel(HoleRim(0), x0, y0);
    Pixel(EGeoPoint(kPickX, 0.17f, part::z1), x1, y1);
    uint32_t const left = platform::ui::kMouseLeft;
    DeliverViewEvent(document, ViewEvent::LeftDown, x0, y0, left);
    DeliverViewEvent(document, ViewEvent::Move, x0, (y0 + y1) / 2, left);
    DeliverViewEvent(document, ViewEvent::Move, x1, y1, left);
    ComponentDragHandlers *drags = Record()->Drags();
    ASSERT_NE(drags->GetPendingCommand(), nullptr);
    ASSERT_FALSE(Net(assem1).Equals(before));
    // The tool's command again ends it in the middle of the drag.
    addin->OnCommand(0, 33199, 0);
    EXPECT_EQ(drags->GetPendingCommand(), nullptr);
    EXPECT_TRUE(Net(assem1).Equals(before));
    EXPECT_EQ(assem1->GetStyle(drags), nullptr);
    EXPECT_FALSE(document->GetCommandStack()->Undo());
    EXPECT_FALSE(document->GetView()->GetFastDisplay());
}

TEST_F(MotionRecord, TheToolsDragWearsTheGhostStyleOnlyWhileItRuns)
{
    ASSERT_NE(Record(), nullptr);
    EScnComponent *assem1 = Component("assem1");
    ASSERT_NE(assem1, nullptr);
    ASSERT_TRUE(selector->SelectItem(PickAt(HoleRim(0)), false));
    addin->OnCommand(0, 33199, 0);
    EScnStyle *ghost = Ghost();
    ASSERT_NE(ghost, nullptr);
    // "off" reads back as it applies: to everything.
    EXPECT_STREQ(ghost->GetSegment().Selectability().Get().GetAsMBCS(), "everything=off");
    EString colour = ghost->GetSegment().Color().Get();
    colour.MakeLower();
    EXPECT_GE(colour.Find(EString("transmission")), 0) << colour.GetAsMBCS();

    EGeoMatrix const before = Net(assem1);
    int32_t x0, y0, x1, y1;
    Pixel(HoleRim(0), x0, y0);
    Pixel(EGeoPoint(kPickX, 0.17f, part::z1), x1, y1);
    uint32_t const left = platform::ui::kMouseLeft;
    DeliverViewEvent(document, ViewEvent::LeftDown, x0, y0, left);
    DeliverViewEvent(document, ViewEvent::Move, x0, (y0 + y1) / 2, left);
    DeliverViewEvent(document, ViewEvent::Move, x1, y1, left);
    ComponentDragHandlers *drags = Record()->Drags();
    ASSERT_NE(drags->GetPendingCommand(), nullptr);
    EXPECT_EQ(assem1->GetStyle(drags), ghost);
    DeliverViewEvent(document, ViewEvent::LeftUp, x1, y1, 0);
    EXPECT_EQ(assem1->GetStyle(drags), nullptr);
    EXPECT_FALSE(Net(assem1).Equals(before));
    ASSERT_TRUE(document->GetCommandStack()->Undo());
    EXPECT_TRUE(Net(assem1).Equals(before));
}

} // namespace
