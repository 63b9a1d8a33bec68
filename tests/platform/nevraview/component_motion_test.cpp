// Component selection and component moves on an assembly of three boxes
// with holes: picks that find the face, the hole's circle, a straight edge
// or its end; the selected and hovered sets with event 163; moves, resets
// and copies as commands of the document's stack with events 181 and 203;
// the view's fast display record, the test tick clock and the animation
// ticks (207).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "graphics/manager/EDbAttribute.h"
#include "graphics/modelview/HDB.h"
#include "platform/clock/clock.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/component_commands.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/ui/ui.h"
#include "tests/graphics/manager/object/manager_fixture.h"
#include "tests/platform/nevraview/motion_assembly.h"
#include "tests/process_folder.h"

namespace {

using B = sample_document::part_box;

// Compares axis by axis rather than by distance, so a point passes when each coordinate alone lies
// within the tolerance. The EXPECT checks let the test run on, and `what` tells apart the many
// points that one test compares.
void ExpectNear(EGeoPoint const &a, EGeoPoint const &b, float tolerance, char const *what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

EGeoMatrix Translation(float x, float y, float z)
{
    EGeoMatrix m;
    m.SetTranslation(EGeoPoint(x, y, z));
    return m;
}

class ComponentMotionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Mesa takes this setting from the environment, so it has to be there before the backend
        // and the first view bring the driver up. It keeps Mesa from using its shader cache on
        // disk.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        platform::ui::select_backend(platform::ui::Backend::Headless);
        static HDB *database = nullptr;
        // One database serves the whole process. It is made only where nothing has made one yet,
        // and it is not deleted at the suite's end, so suites that run later find it still in
        // place.
        if (!HDB::GetHDB()) {
            database = new HDB();
            database->Init();
        }
        // The assembly's file name is relative, so the folder must be entered before the file is
        // written. The file is written once and each test opens it anew.
        folder_ = std::make_unique<ProcessFolder>("component_motion");
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(motion_assembly::write("assembly.tsf"));
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override
    {
        // The order matters: the session provides the graphics manager, the application is built
        // on the event source, and the document comes from the application. TearDown takes these
        // apart the other way round.
        session_ = std::make_unique<manager_test::ThreadSession>();
        ASSERT_NE(session_->manager(), nullptr);
        app_ = std::make_unique<EApplication>(&events_);
        document_ = app_->OpenDocument("assembly.tsf", "opengl", 0);
        ASSERT_NE(document_, nullptr);
        // The view is brought up to date once before the scene and the component tree are read
        // from the document.
        document_->GetView()->Update();
        scene_ = document_->Scene();
        ASSERT_NE(scene_, nullptr);
        tree_ = scene_->GetModel()->GetActiveConfig()->GetComponentTree();
        ASSERT_NE(tree_, nullptr);
        // Three components are the base that the copy test counts from: four while a copy exists,
        // three again when it is gone.
        ASSERT_EQ(tree_->GetComponentCount(), 3);
        selector_ = document_->SelectionMgr()->GetComponentSelector();
        // Opening and updating may have sent events. Clearing them here lets the tests count from
        // zero.
        events_.ClearSent();
    }
    void TearDown() override
    {
        // The application goes before the session whose manager it works with. From here on
        // document_, scene_, tree_ and selector_ point at nothing usable.
        app_.reset();
        session_.reset();
    }

    // Searches the tree's components for the first with this name. It answers null when there is
    // none, so a misspelt name shows up as a failed check or a null component in the caller.
    EScnComponent *Component(char const *name)
    {
        for (EScnComponent *c : tree_->GetAllComponents()) {
            if (c->GetName() == EString(name))
                return c;
        }
        return nullptr;
    }

    /* Looks straight down at world point target over a field of `field`
     * and answers target's window point. */
    EGeoPoint Aim(EGeoPoint const &target, float field = 0.2f)
    {
        // The camera stands at z = 10 right above the target with +y up, so the target falls in
        // the middle of the field. Each call moves the camera: a window point answered earlier
        // belongs to the old view, which is why the tests aim anew for each world point.
        document_->GetView()->SetCamera(HPoint(target.x, target.y, 10), HPoint(target.x, target.y, target.z),
                                        HPoint(0, 1, 0), field, field, "orthographic");
        // The conversion below has to see the camera just set, so the update comes between the
        // two.
        document_->GetView()->Update();
        return scene_->GetCoordConv().WorldToWindow(target);
    }

    // Aims first and picks through the very view that Aim set up, so callers can think in world
    // points. The camera stays at the picked point afterwards.
    ESel_Component_Item PickAt(EGeoPoint const &world)
    {
        return selector_->PickItem(scene_->GetActiveSegment(), Aim(world));
    }

    // Keeps the order of sending, so a test can check the sequence of events and not just how many
    // there were.
    std::vector<int32_t> SentIds()
    {
        std::vector<int32_t> ids;
        for (auto const &e : events_.Sent())
            ids.push_back(e.id);
        return ids;
    }
    int Count(int32_t id)
    {
        int n = 0;
        // The comparison yields 0 or 1 and is added up as a number.
        for (auto const &e : events_.Sent())
            n += e.id == id;
        return n;
    }

    static inline std::unique_ptr<ProcessFolder> folder_;
    // Declared before app_, which holds its address. Members are destroyed in reverse order, so
    // the source outlives the application even if TearDown is not reached.
    ViewerEventSource events_;
    std::unique_ptr<manager_test::ThreadSession> session_;
    std::unique_ptr<EApplication> app_;
    // The four plain pointers below are borrowed from the application's document and are not
    // deleted here.
    EDocument *document_ = nullptr;
    EScnScene *scene_ = nullptr;
    EScnComponentTree *tree_ = nullptr;
    ESel_Component_Selector *selector_ = nullptr;
};

/* ---- picks ---- */

TEST_F(ComponentMotionTest, PickFindsFaceCircleEdgeAndEdgeEnd)
{
    EScnComponent *assem1 = Component("assem1");
    EScnComponent *assem2 = Component("assem2");
    ASSERT_NE(assem1, nullptr);
    ASSERT_NE(assem2, nullptr);

    // The two points are in different frames on purpose. A pick answers its point on the face in
    // world coordinates, but its point on the edge in the frame of the component it hit.
    struct Case {
        char const *what;
        EScnComponent *component;
        EGeoPoint world;      // where the pointer is
        int best;
        bool circle;          // the edge is the hole's circle
        EGeoPoint onEdge;     // in the component's frame
    };
    float const r = B::hole_diameter / 2;
    // The second box's shift along x. Its circle case aims at dx + hole_x - r in the world and
    // expects hole_x - r on the edge, which shows that the shift has been taken out again.
    float const dx = motion_assembly::kOffset2[0];
    // The edge and corner cases aim slightly inside the outline, by 0.0002 and 0.0003, so that the
    // pointer is still over the top face while the edge or its end is near enough to win over the
    // face.
    Case const cases[] = {
        {"top face away from edges", assem1, EGeoPoint(-0.02f, 0.01f, B::z1), kBestFace, false, EGeoPoint()},
        {"hole circle", assem1, EGeoPoint(B::hole_x + r, 0, B::z1), kBestEdge, true,
         EGeoPoint(B::hole_x + r, 0, B::z1)},
        {"hole circle of the moved box", assem2, EGeoPoint(dx + B::hole_x - r, 0, B::z1), kBestEdge, true,
         EGeoPoint(B::hole_x - r, 0, B::z1)},
        {"middle of the front edge", assem1, EGeoPoint(-0.02f, B::y0 + 0.0002f, B::z1), kBestEdge, false,
         EGeoPoint(-0.02f, B::y0, B::z1)},
        {"corner", assem1, EGeoPoint(B::x1 - 0.0003f, B::y1 - 0.0003f, B::z1), kBestPointOnEdge, false,
         EGeoPoint(B::x1, B::y1, B::z1)},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        ESel_Component_Item const item = PickAt(c.world);
        EXPECT_EQ(item.GetComponent(), c.component);
        // Fatal, because the checks below read details that only a hit can give. It ends the whole
        // test, not just this case.
        ASSERT_NE(item.GetFace(), nullptr);
        EXPECT_EQ(item.GetBestType(), c.best);
        ExpectNear(item.GetBestPointOnFace(), c.world, 1e-3f, "point on face (world)");
        // A pick whose best match is the face carries no edge at all, so the edge checks do not
        // apply.
        if (c.best == kBestFace) {
            EXPECT_EQ(item.GetEdge(), nullptr);
            continue;
        }
        ASSERT_NE(item.GetEdge(), nullptr);
        EGeoCircle circle;
        // The answer itself is under test: true for the hole's rim and false for a straight edge.
        // The circle is only read when one is expected.
        EXPECT_EQ(item.GetEdge()->GetAsCircle(circle), c.circle);
        if (c.circle)
            ExpectNear(circle.GetCenter(), EGeoPoint(B::hole_x, B::hole_y, B::z1), 1e-6f, "circle centre");
        // The tolerance is wider than the pointer's distance from the edge in the cases above,
        // 0.0003 along an axis at most.
        ExpectNear(item.GetBestPointOnEdge(), c.onEdge, 5e-4f, "point on edge (component frame)");
    }
    // Nothing under the pointer: an empty item.
    EXPECT_EQ(PickAt(EGeoPoint(0, 0.2f, 0)).GetComponent(), nullptr);
}

TEST_F(ComponentMotionTest, LockedOffComponentIsNotPicked)
{
    // A dragged component wears selectability off under a lock of its own;
    // picks go through it.
    EScnComponent *assem1 = Component("assem1");
    // The same point is picked twice. The first pick proves that the box can be hit there, so the
    // empty answer later comes from the two settings made in between.
    EGeoPoint const world(-0.02f, 0.01f, B::z1);
    EXPECT_EQ(PickAt(world).GetComponent(), assem1);
    assem1->GetSegment().Selectability().Set(EString("off"));
    assem1->GetSegment().RenderingOptions().SetOneAttributeLock(EString("selectability"));
    EXPECT_EQ(PickAt(world).GetComponent(), nullptr);
    // The pick gave the configuration's selectability back.
    EXPECT_TRUE(EDbAtSelectability(scene_->GetActiveSegment()).SaveToString().IsEmpty());
}

/* ---- selection and hover ---- */

TEST_F(ComponentMotionTest, SelectingSendsOneEventPerChange)
{
    EScnComponent *assem1 = Component("assem1");
    EScnComponent *assem2 = Component("assem2");
    EGeoPoint const on1(-0.02f, 0.01f, B::z1);
    EGeoPoint const on2(motion_assembly::kOffset2[0] - 0.02f, 0.01f, B::z1);
    EDbEnSegment const active = scene_->GetActiveSegment();

    // `add` stands for a click with Control held. `selected` is the whole set expected after the
    // step, and `changed` is both the expected answer and the number of events, 1 or 0.
    struct Step {
        char const *what;
        EGeoPoint world;
        bool add;
        bool changed;
        std::vector<EScnComponent *> selected;
    };
    // The steps form one sequence, each starting from the selection the last one left. With {1, 2}
    // selected, Control on 1 leaves {2}; Control on empty space keeps {2}; a plain click on 1 then
    // gives {1}, and a plain click on empty space gives {}.
    Step const steps[] = {
        {"select 1", on1, false, true, {assem1}},
        {"select 1 again", on1, false, false, {assem1}},
        {"control adds 2", on2, true, true, {assem1, assem2}},
        {"control on 1 takes it out", on1, true, true, {assem2}},
        {"control on nothing", EGeoPoint(0, 0.2f, 0), true, false, {assem2}},
        {"select 1 replaces", on1, false, true, {assem1}},
        {"nothing clears", EGeoPoint(0, 0.2f, 0), false, true, {}},
        {"nothing again", EGeoPoint(0, 0.2f, 0), false, false, {}},
    };
    for (Step const &s : steps) {
        SCOPED_TRACE(s.what);
        // Cleared per step, so that the count below covers this step alone.
        events_.ClearSent();
        EXPECT_EQ(selector_->SelectFromPoint(active, Aim(s.world), s.add), s.changed);
        // Compares vectors, so the order counts too: the component added later comes after the
        // earlier one.
        EXPECT_EQ(selector_->GetSelectedComponents()->GetComponents(), s.selected);
        // Fatal, because back() below needs at least one recorded event.
        ASSERT_EQ(Count(nevraview::kEventComponentSelectionChanged), s.changed ? 1 : 0);
        if (s.changed) {
            auto const payload = events_.Sent().back().event.Payload<NevraDocumentPayload>();
            EXPECT_EQ(payload.document, document_);
            // The event carries the address of the selector's own set, not a copy, so a receiver
            // reads the current selection through it.
            EXPECT_EQ(payload.data, selector_->GetSelectedComponents());
        }
    }
}

TEST_F(ComponentMotionTest, MouseOverSelectionAndClearing)
{
    EScnComponent *assem1 = Component("assem1");
    EDbEnSegment const active = scene_->GetActiveSegment();
    EGeoPoint const face(-0.02f, 0.01f, B::z1);
    EGeoPoint const circle(B::hole_x + B::hole_diameter / 2, 0, B::z1);
    // Selects through the hole's circle, so the recorded item is of edge type although the
    // selection counts for the whole component.
    ASSERT_TRUE(selector_->SelectFromPoint(active, Aim(circle), false));
    ESel_Component_Item const *recent = selector_->GetSelectedComponents()->GetMostRecentComponentSelection();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->GetBestType(), kBestEdge);
    EXPECT_EQ(selector_->GetSelectedComponents()->GetMostRecentComponent(), assem1);
    EXPECT_EQ(selector_->GetSelectedComponents()->GetOwningView(), nullptr) << "a model has no drawing views";

    // The pointer is now over the plain face, while the selection was made on the circle. Both
    // questions still answer true, because the component under the pointer is the selected one.
    EXPECT_TRUE(selector_->IsMouseOverASelectedComponent(active, Aim(face), true, false, false));
    EXPECT_TRUE(selector_->IsMouseOverASelection(active, Aim(face), false, false));
    EGeoPoint const other(motion_assembly::kOffset2[0] - 0.02f, 0.01f, B::z1);
    // Two ways to miss: a component that is not selected, and empty space with no component at
    // all.
    EXPECT_FALSE(selector_->IsMouseOverASelectedComponent(active, Aim(other), true, false, false));
    EXPECT_FALSE(selector_->IsMouseOverASelectedComponent(active, Aim(EGeoPoint(0, 0.2f, 0)), true, false, false));

    // Hover: a change only when the target changes.
    EXPECT_TRUE(selector_->HoverFromPoint(active, Aim(face)));
    // The pointer has moved by 0.001 but is still on the same face of the same box, so this is no
    // change. The circle in the next step belongs to the same box too, yet counts as a new target
    // because the kind of match differs.
    EXPECT_FALSE(selector_->HoverFromPoint(active, Aim(EGeoPoint(-0.021f, 0.01f, B::z1))));
    EXPECT_TRUE(selector_->HoverFromPoint(active, Aim(circle)));
    EXPECT_EQ(selector_->GetHoveredComponents()->GetMostRecentComponentSelection()->GetBestType(), kBestEdge);
    // The manager's clearing reaches this selector's hover set as well, so the selector's own
    // clearing afterwards finds nothing and answers false.
    EXPECT_TRUE(document_->SelectionMgr()->ClearHoverItems());
    EXPECT_FALSE(selector_->ClearHoverItems());

    events_.ClearSent();
    // Only the first call has something to clear. The second answers false and sends nothing,
    // which leaves one event for the pair.
    EXPECT_TRUE(selector_->ClearSelectedItems());
    EXPECT_FALSE(selector_->ClearSelectedItems());
    EXPECT_EQ(Count(nevraview::kEventComponentSelectionChanged), 1);
    // The manager's clearing empties the component selection too.
    ASSERT_TRUE(selector_->SelectFromPoint(active, Aim(face), false));
    document_->SelectionMgr()->ClearAllSelections();
    EXPECT_EQ(selector_->GetSelectedComponents()->GetNumberOfSelections(), 0);
}

TEST_F(ComponentMotionTest, ClickHandlerSelectsAndControlToggles)
{
    ECompSelectMouseHandler handler(document_);
    // Aimed once for the whole test. The camera is not moved again, so this window point stays
    // valid for the clicks and the hover alike.
    EGeoPoint const on1 = Aim(EGeoPoint(-0.02f, 0.01f, B::z1));
    NevraEventInfo event;
    event.window_point[0] = on1.x;
    event.window_point[1] = on1.y;
    // Takes the view out of viewing mode. The same click is refused now and accepted once
    // SetAlwaysAllowed(true) has lifted that condition.
    document_->GetView()->SetCurrentMode(2, -1);
    EXPECT_FALSE(handler.OnClick(event)) << "outside viewing mode it waits to be allowed";
    handler.SetAlwaysAllowed(true);
    EXPECT_TRUE(handler.OnClick(event));
    EXPECT_EQ(selector_->GetSelectedComponents()->GetMostRecentComponent(), Component("assem1"));
    EXPECT_FALSE(handler.OnBeginDrag(event)) << "drags are left to others";
    // The component is already selected, so a click with Control takes it out again and the set is
    // empty.
    event.flags = 0x8; // Control
    EXPECT_TRUE(handler.OnClick(event));
    EXPECT_EQ(selector_->GetSelectedComponents()->GetNumberOfSelections(), 0);
    // Read just before the hover, so the rise checked at the end is due to the hover alone.
    int const requests = scene_->GetRequestCount();
    event.flags = 0;
    // The false answer means only that the move is not used up; the hovered set is changed all the
    // same, as the next check shows.
    EXPECT_FALSE(handler.OnMouseMove(event, false)) << "hovering takes no move";
    EXPECT_EQ(selector_->GetHoveredComponents()->GetMostRecentComponent(), Component("assem1"));
    EXPECT_GT(scene_->GetRequestCount(), requests);
}

/* ---- moves ---- */

TEST_F(ComponentMotionTest, MovePreviewRestoreExecuteUndoRedo)
{
    EScnComponent *assem2 = Component("assem2");
    EScnComponent *assem3 = Component("assem3");
    ESel_Component_Set set;
    // Items built by hand need no pick: the component alone is enough for a move, with null for
    // the finer parts and kBestComponent as the kind.
    set.Add(ESel_Component_Item(assem2, nullptr, nullptr, nullptr, kBestComponent, EGeoPoint(), EGeoPoint()));
    set.Add(ESel_Component_Item(assem3, nullptr, nullptr, nullptr, kBestComponent, EGeoPoint(), EGeoPoint()));
    EGeoPoint const start2 = assem2->GetComponentTransform().GetTranslation();
    EGeoPoint const start3 = assem3->GetComponentTransform().GetTranslation();
    // The segment's own matrix, kept beside the net positions above. Undo has to bring back both,
    // not merely a matrix that leads to the same place.
    EGeoMatrix const local2 = assem2->GetSegment().Transform().Get();
    ExpectNear(start2, EGeoPoint(0.2f, 0, 0), 1e-6f, "assem2 starts at its offset");
    ExpectNear(start3, EGeoPoint(-0.2f, 0, 0), 1e-6f, "assem3 starts at its group's offset");

    // Not deleted here: the command is previewed first and then handed to the document's stack,
    // which undoes and redoes it later.
    auto *command = new ECmdTransformComponent(&set);
    EXPECT_EQ(command->GetComponents().size(), 2u);
    EXPECT_FALSE(command->WillThisCommandDoAnything()) << "no move set";
    EXPECT_TRUE(command->SetTransformMatrix(Translation(0, 0, 0.05f)));
    // The answer tells whether the matrix differs from the one already set, so a drag that reports
    // the same place again can be ignored.
    EXPECT_FALSE(command->SetTransformMatrix(Translation(0, 0, 0.05f))) << "the same move again";
    EXPECT_TRUE(command->WillThisCommandDoAnything());
    EXPECT_TRUE(command->Preview(true));
    EXPECT_TRUE(command->GetPreviewSnapped());
    // The changed argument alone is no reason to preview again; what counts is whether the move
    // has changed since the last time.
    EXPECT_FALSE(command->Preview(false)) << "nothing changed since the last preview";
    // World moves: both nets move up by 0.05, whatever the parents' turn.
    ExpectNear(assem2->GetComponentTransform().GetTranslation(), EGeoPoint(0.2f, 0, 0.05f), 1e-6f, "preview 2");
    ExpectNear(assem3->GetComponentTransform().GetTranslation(), EGeoPoint(-0.2f, 0, 0.05f), 1e-6f, "preview 3");
    // The x direction of assem3 points along world y: its group is turned by a quarter. The move
    // must shift it without touching that turn.
    ExpectNear(assem3->GetComponentTransform().GetXDirection(), EGeoPoint(0, 1, 0), 1e-6f, "the turn stays");
    EXPECT_TRUE(events_.Sent().empty()) << "previews send nothing";

    // Takes the preview back without ending the command, which gets another move below and is then
    // executed.
    command->RestoreToOriginal();
    ExpectNear(assem2->GetComponentTransform().GetTranslation(), start2, 1e-6f, "restored 2");
    ExpectNear(assem3->GetComponentTransform().GetTranslation(), start3, 1e-6f, "restored 3");
    // assem3 has no matrix of its own, its place comes from its group. Restoring must give back
    // that identity, not a matrix that happens to cancel the move.
    EXPECT_TRUE(assem3->GetSegment().Transform().Get().IsIdentity());

    // A move in x of the turned assem3 goes along world x, not its own.
    EXPECT_TRUE(command->SetTransformMatrix(Translation(0.1f, 0, 0)));
    ECmdCommandStack *stack = document_->GetCommandStack();
    stack->DoCommand(command);
    // Both boxes shift by +0.1 in world x: 0.2 becomes 0.3 and -0.2 becomes -0.1. Along its own
    // turned x axis, assem3 would have ended at (-0.2, 0.1, 0) instead.
    ExpectNear(assem2->GetComponentTransform().GetTranslation(), EGeoPoint(0.3f, 0, 0), 1e-6f, "executed 2");
    ExpectNear(assem3->GetComponentTransform().GetTranslation(), EGeoPoint(-0.1f, 0, 0), 1e-6f, "executed 3");
    ASSERT_EQ(Count(nevraview::kEventComponentsMoved), 1);
    auto const payload = events_.Sent().back().event.Payload<NevraDocumentPayload>();
    EXPECT_EQ(payload.document, document_);
    // The payload's data is the command itself, so a receiver can ask it which components were
    // moved.
    EXPECT_EQ(payload.data, command);
    EXPECT_EQ(Count(nevraview::kEventViewAnimation), 0) << "no animation asked for";

    ASSERT_TRUE(stack->Undo());
    ExpectNear(assem2->GetComponentTransform().GetTranslation(), start2, 1e-6f, "undone 2");
    EXPECT_TRUE(assem2->GetSegment().Transform().Get().Equals(local2));
    ExpectNear(assem3->GetComponentTransform().GetTranslation(), start3, 1e-6f, "undone 3");
    ASSERT_TRUE(stack->Redo());
    ExpectNear(assem2->GetComponentTransform().GetTranslation(), EGeoPoint(0.3f, 0, 0), 1e-6f, "redone 2");
    // One event each for the execution, the undo and the redo.
    EXPECT_EQ(Count(nevraview::kEventComponentsMoved), 3);
}

TEST_F(ComponentMotionTest, ResetTakesComponentsHomeWithAnimation)
{
    EScnComponent *assem2 = Component("assem2");
    ESel_Component_Set set;
    set.Add(ESel_Component_Item(assem2, nullptr, nullptr, nullptr, kBestComponent, EGeoPoint(), EGeoPoint()));
    // No matrix is set. With appending switched off, the command does not add to earlier moves but
    // puts the component back at its original place. Each call makes a fresh command that the
    // caller must hand to the stack or delete.
    auto reset = [&] {
        auto *command = new ECmdTransformComponent(&set);
        command->AppendMatrix(false);
        command->UseAnimation(true);
        return command;
    };
    // Nothing moved: the reset would do nothing.
    std::unique_ptr<ECmdTransformComponent> idle(reset());
    EXPECT_FALSE(idle->WillThisCommandDoAnything());

    // Two moves, then the reset.
    for (float z : {0.05f, 0.02f}) {
        auto *move = new ECmdTransformComponent(&set);
        move->SetTransformMatrix(Translation(0, 0, z));
        document_->GetCommandStack()->DoCommand(move);
    }
    // Moves add up by default: 0.05 and then 0.02 give 0.07.
    ExpectNear(assem2->GetComponentTransform().GetTranslation(), EGeoPoint(0.2f, 0, 0.07f), 1e-6f, "moved twice");
    ECmdTransformComponent *command = reset();
    ASSERT_TRUE(command->WillThisCommandDoAnything());
    // Drops the events of the two moves, so that the list below holds the reset's alone.
    events_.ClearSent();
    document_->GetCommandStack()->DoCommand(command);
    ExpectNear(assem2->GetComponentTransform().GetTranslation(), EGeoPoint(0.2f, 0, 0), 1e-6f, "home");
    // 203 with 1, then 0, around the played change; 181 afterwards.
    std::vector<int32_t> const expected = {nevraview::kEventViewAnimation, nevraview::kEventViewAnimation,
                                           nevraview::kEventComponentsMoved};
    // Fatal, because the checks below take the first two events by index.
    ASSERT_EQ(SentIds(), expected);
    EXPECT_EQ(nevraview::DocumentFlag(events_.Sent()[0].event.Payload<NevraDocumentPayload>()), 1);
    EXPECT_EQ(nevraview::DocumentFlag(events_.Sent()[1].event.Payload<NevraDocumentPayload>()), 0);
    EXPECT_EQ(events_.Sent()[0].event.Payload<NevraDocumentPayload>().document, document_);
    // Undo takes back just the reset, so the component returns to the sum of both moves, 0.07, and
    // not to the state between them.
    ASSERT_TRUE(document_->GetCommandStack()->Undo());
    ExpectNear(assem2->GetComponentTransform().GetTranslation(), EGeoPoint(0.2f, 0, 0.07f), 1e-6f, "reset undone");
}

TEST_F(ComponentMotionTest, DuplicateCopiesMovesAndGoesAway)
{
    EScnComponent *assem1 = Component("assem1");
    ESel_Component_Set set;
    set.Add(ESel_Component_Item(assem1, nullptr, nullptr, nullptr, kBestComponent, EGeoPoint(), EGeoPoint()));

    // Cancelled: the copy goes, the original never moved.
    {
        // The constructor already makes the copy and puts it into the tree, so there are four
        // components before anything is executed.
        ECmdDuplicateComponent command(tree_, &set);
        ASSERT_EQ(command.GetComponents().size(), 1u);
        EScnComponent *copy = command.GetComponents().front();
        EXPECT_NE(copy, assem1);
        EXPECT_EQ(tree_->GetComponentCount(), 4);
        EXPECT_EQ(copy->GetFaces().size(), assem1->GetFaces().size()) << "the copy holds the body";
        command.SetTransformMatrix(Translation(0, 0.1f, 0));
        EXPECT_TRUE(command.Preview(false));
        ExpectNear(copy->GetComponentTransform().GetTranslation(), EGeoPoint(0, 0.1f, 0), 1e-6f, "copy moved");
        ExpectNear(assem1->GetComponentTransform().GetTranslation(), EGeoPoint(), 1e-6f, "original stays");
        // The key is taken while the copy still exists. After the restore the pointer must not be
        // used, and the key is what proves that the tree has forgotten the component.
        TC_Key const key = copy->GetID();
        command.RestoreToOriginal();
        EXPECT_EQ(tree_->GetComponentCount(), 3);
        EXPECT_EQ(tree_->FindComponentByID(key), nullptr);
        EXPECT_TRUE(command.GetComponents().empty());
    }
    // Checked again after the command's end: its destructor must not take anything more out once
    // the copy is gone.
    EXPECT_EQ(tree_->GetComponentCount(), 3);
    // Dropped without executing: the copy goes with the command.
    { ECmdDuplicateComponent command(tree_, &set); }
    EXPECT_EQ(tree_->GetComponentCount(), 3);

    // Executed: one more component, moved; undo takes it away (and out of
    // the selection), redo brings it back at its place.
    auto *command = new ECmdDuplicateComponent(tree_, &set);
    command->SetTransformMatrix(Translation(0, 0.1f, 0));
    document_->GetCommandStack()->DoCommand(command);
    EXPECT_EQ(tree_->GetComponentCount(), 4);
    ASSERT_EQ(command->GetComponents().size(), 1u);
    EScnComponent *copy = command->GetComponents().front();
    ExpectNear(copy->GetComponentTransform().GetTranslation(), EGeoPoint(0, 0.1f, 0), 1e-6f, "copy placed");
    // Selects the copy so that undo has something to clean up. A selection still holding the
    // removed component would point at something no longer in the tree.
    selector_->SelectItem(ESel_Component_Item(copy, nullptr, nullptr, nullptr, kBestComponent, EGeoPoint(),
                                              EGeoPoint()),
                          false);
    ASSERT_TRUE(document_->GetCommandStack()->Undo());
    EXPECT_EQ(tree_->GetComponentCount(), 3);
    EXPECT_EQ(selector_->GetSelectedComponents()->GetNumberOfSelections(), 0);
    ASSERT_TRUE(document_->GetCommandStack()->Redo());
    EXPECT_EQ(tree_->GetComponentCount(), 4);
    // The component is asked for again instead of reusing `copy`, so the check does not rely on
    // redo bringing back the same object.
    ExpectNear(command->GetComponents().front()->GetComponentTransform().GetTranslation(), EGeoPoint(0, 0.1f, 0),
               1e-6f, "copy placed again");
    // Execution, undo and redo send one event each. The cancelled and the dropped command above
    // added none.
    EXPECT_EQ(Count(nevraview::kEventComponentsMoved), 3);
}

TEST_F(ComponentMotionTest, BehaviourAnimationIsAnnouncedWhilePlaying)
{
    // Declared before the manager that is given its address, so it is destroyed after it.
    NevraAnimation animation(EString("empty"));
    std::unique_ptr<NevraBehaviorManager> manager(NevraBehaviorManager::CreateBehaviorManager(
        document_->GetView(), false, true, false, NevraBehaviorManager::kOnce, 0, nullptr));
    ASSERT_NE(manager, nullptr);
    manager->SetAnimation(&animation);
    // Picks the animation events out of all those sent and answers their flags in order, 1 for a
    // start and 0 for a stop.
    auto flags = [&] {
        std::vector<int32_t> seen;
        for (auto const &e : events_.Sent()) {
            if (e.id == nevraview::kEventViewAnimation) {
                auto const payload = e.event.Payload<NevraDocumentPayload>();
                EXPECT_EQ(payload.document, document_);
                seen.push_back(nevraview::DocumentFlag(payload));
            }
        }
        return seen;
    };
    manager->Play();
    manager->Play();
    manager->Stop();
    manager->Stop();
    EXPECT_EQ(flags(), (std::vector<int32_t>{1, 0})) << "once per start and per stop";
    events_.ClearSent();
    manager->Play();
    // A false tick says that playing is over. Whether the tick or the reset after it announces the
    // end, the 0 must come just once.
    EXPECT_FALSE(manager->Tick()) << "an empty animation played once ends at once";
    manager->Reset();
    EXPECT_EQ(flags(), (std::vector<int32_t>{1, 0}));
}

/* ---- view records, clock and ticks ---- */

TEST_F(ComponentMotionTest, FastDisplayAndShadowsAreRecorded)
{
    TolvarView *view = document_->GetView();
    EXPECT_FALSE(view->GetFastDisplay());
    view->SetFastDisplay(true, false);
    view->DestroyShadows();
    EXPECT_TRUE(view->GetFastDisplay());
    view->SetFastDisplay(false, true);
    view->UpdateShadows();
    view->UpdateShadows();
    EXPECT_FALSE(view->GetFastDisplay());
    // Both calls are counted, switching on as well as off. The shadow counters likewise count each
    // call, so two updates in a row give 2.
    EXPECT_EQ(view->FastDisplayCalls(), 2);
    EXPECT_EQ(view->ShadowDestroyCount(), 1);
    EXPECT_EQ(view->ShadowUpdateCount(), 2);
}

// The clock is installed as a plain function, which can carry no state of its own, so the count it
// answers lives in a global.
uint32_t g_ticks = 0;
uint32_t test_ticks() { return g_ticks; }

TEST_F(ComponentMotionTest, TestTickClockDrivesShowTime)
{
    g_ticks = 100000;
    platform::set_tick_clock(test_ticks);
    float const before = TC_Show_Time();
    // No real time needs to pass: 1500 ticks more must read as 1.5 seconds, so a tick is a
    // millisecond.
    g_ticks += 1500;
    float const after = TC_Show_Time();
    // Taken out before the check, so that tests running later in the same process are not left
    // with a clock that stands still.
    platform::set_tick_clock(nullptr);
    EXPECT_NEAR(after - before, 1.5f, 1e-3f);
}

TEST_F(ComponentMotionTest, AnimationTicksRunWhileRequested)
{
    // Only the address matters, as the key under which ticks are requested and released. The value
    // is not used here.
    int const owner = 0;
    // A tick can be sent directly, without any request. It names the document that it belongs to.
    nevraview::SendAnimationTick(document_);
    ASSERT_EQ(Count(nevraview::kEventAnimationTick), 1);
    EXPECT_EQ(events_.Sent().back().event.Payload<NevraDocumentPayload>().document, document_);

    events_.ClearSent();
    // Requests are kept per owner and not counted: asking twice with the same key is one request,
    // which the single release at the end takes away.
    nevraview::RequestAnimationTicks(document_, &owner);
    nevraview::RequestAnimationTicks(document_, &owner);
    ASSERT_TRUE(nevraview::AnimationTicksRunning(document_));
    // An upper limit so that missing ticks fail the test instead of hanging it. The steady clock
    // is not disturbed by changes to the system time.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Count(nevraview::kEventAnimationTick) < 2 && std::chrono::steady_clock::now() < until) {
        platform::ui::Message msg;
        // No main loop runs in the test, so it empties the message queue itself. The short sleep
        // afterwards keeps the wait from taking up a whole processor.
        while (platform::ui::peek_message(msg))
            platform::ui::dispatch_message(msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // At least two, since one alone would not show that ticks repeat. More may have come in during
    // the last round of dispatching.
    EXPECT_GE(Count(nevraview::kEventAnimationTick), 2);
    nevraview::ReleaseAnimationTicks(document_, &owner);
    EXPECT_FALSE(nevraview::AnimationTicksRunning(document_)) << "one release ends a request made twice";
}

TEST(ComponentMotionEvents, RowsOfTheMotionEvents)
{
    // The ids are written as numbers, so a changed constant cannot hide a missing row. Each
    // failure prints its id.
    for (int32_t id : {147, 148, 149, 150, 151, 152, 153, 163, 181, 182, 203, 207})
        EXPECT_NE(nevraview::event_description(id), nullptr) << id;
}

} // namespace
