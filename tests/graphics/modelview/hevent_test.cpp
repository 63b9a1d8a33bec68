// Tests of input events, listeners, their multicast dispatch and the event
// manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HEventInfo.h"
#include "graphics/modelview/HEventListener.h"
#include "graphics/modelview/HEventManager.h"
#include "platform/clock/clock.h"

namespace {

/* A mouse listener that logs the events it sees and answers `answer`. */
class LoggingMouse : public HMouseListener {
public:
    // The log is borrowed and may be shared by several listeners, so the order of its entries
    // shows the order of the calls across them. The answer applies to OnLButtonDown alone.
    LoggingMouse(std::vector<std::string> *log, const char *name, int answer)
        : m_log(log), m_name(name), m_answer(answer)
    {
    }
    int OnLButtonDown(HEventInfo &) override
    {
        m_log->push_back(m_name + " down");
        return m_answer;
    }
    // Answers 0 whatever m_answer holds, so a listener built to consume button events still lets
    // wheel events pass on to the next one.
    int OnMouseWheel(HEventInfo &) override
    {
        m_log->push_back(m_name + " wheel");
        return 0;
    }

private:
    // Not owned; the vector must outlive the listener.
    std::vector<std::string> *m_log;
    std::string m_name;
    int m_answer;
};

// Counts the updates that reach it, which shows whether a dispatch got as far as this listener.
class CountingUpdate : public HUpdateListener {
public:
    // The comma expression raises the count and then yields 0, so the listener does not consume
    // the event.
    int UpdateEvent(bool, bool) override { return ++count, 0; }
    int count = 0;
};

// The return value tells the two kinds of listener apart: the default handlers of a listener
// without a manager answer 0, while one that carries a manager answers 1 even when its list is
// empty.
TEST(HEventListenerTest, EmptyManagerAnswersOneAndPlainListenerZero)
{
    HEventInfo event(nullptr);
    HPoint scale(1, 1, 1);

    HMouseListener plain_mouse;
    HUpdateListener plain_update;
    HObjectManipulationListener plain_object;
    EXPECT_EQ(plain_mouse.OnLButtonDown(event), 0);
    EXPECT_EQ(plain_mouse.OnMouseWheel(event), 0);
    EXPECT_EQ(plain_update.UpdateEvent(false, true), 0);
    EXPECT_EQ(plain_object.ObjectScaledEvent(nullptr, 5, scale), 0);

    // CreateListenerManager returns a new listener that carries the manager and leaves the
    // listener it was called on without one, as the null check on plain_mouse below confirms.
    HEventListener *mouse = plain_mouse.CreateListenerManager();
    HEventListener *update = plain_update.CreateListenerManager();
    HEventListener *object = plain_object.CreateListenerManager();
    ASSERT_NE(mouse->GetEventListenerManager(), nullptr);
    EXPECT_EQ(mouse->GetEventListenerManager()->GetCount(), 0u);
    EXPECT_EQ(plain_mouse.GetEventListenerManager(), nullptr);
    // The new listener comes back as the base type. The downcast is valid because the object was
    // made by an HMouseListener; the two further down follow the same pairing.
    auto *m = static_cast<HMouseListener *>(mouse);
    // Runs all the listed handlers through member pointers, so each one is checked for the
    // manager's answer of 1 on an empty list.
    for (int (HMouseListener::*handler)(HEventInfo &) :
         {&HMouseListener::OnLButtonDown, &HMouseListener::OnMouseMove, &HMouseListener::OnLButtonUp,
          &HMouseListener::OnLButtonDblClk, &HMouseListener::OnMButtonDown, &HMouseListener::OnMButtonUp,
          &HMouseListener::OnMButtonDblClk, &HMouseListener::OnRButtonDown, &HMouseListener::OnRButtonUp,
          &HMouseListener::OnRButtonDblClk, &HMouseListener::OnMouseWheel})
        EXPECT_EQ((m->*handler)(event), 1);
    auto *u = static_cast<HUpdateListener *>(update);
    EXPECT_EQ(u->CameraChangedEvent(nullptr), 1);
    EXPECT_EQ(u->UpdateEvent(true, false), 1);
    EXPECT_EQ(u->ViewDestroyedEvent(nullptr), 1);
    auto *o = static_cast<HObjectManipulationListener *>(object);
    EXPECT_EQ(o->SetupHandlesEvent(nullptr, 1, true), 1);
    EXPECT_EQ(o->ObjectMovedEvent(nullptr, 1, &scale), 1);
    EXPECT_EQ(o->ObjectScaledEvent(nullptr, 1, scale), 1);
    // These three were not given to an HEventManager, so the test has to delete them itself,
    // through the base class pointer.
    delete mouse;
    delete update;
    delete object;
}

// Dispatch follows the order of AddListener and ends at the first listener that answers
// HLISTENER_CONSUMED.
TEST(HEventListenerTest, ConsumedEventStopsTheDispatch)
{
    std::vector<std::string> log;
    LoggingMouse first(&log, "first", 0), second(&log, "second", HLISTENER_CONSUMED), third(&log, "third", 0);
    HMouseListener multicast;
    // Unlike CreateListenerManager, this gives the manager to the listener itself, so calls on
    // multicast are passed on to the list.
    multicast.ConvertToManager();
    HEventListenerManager *list = multicast.GetEventListenerManager();
    list->AddListener(&first);
    list->AddListener(&second);
    list->AddListener(&third);

    HEventInfo event(nullptr);
    // The first listener answers 0 and the dispatch goes on; the second consumes the event, so
    // "third down" is missing from the log.
    EXPECT_EQ(multicast.OnLButtonDown(event), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"first down", "second down"}));
    // Leaving the loop early must still end the iteration, or the list would go on reporting that
    // it is being walked.
    EXPECT_FALSE(list->IsIterating());

    log.clear();
    // All three answer 0 here and the result is 1 again, so a caller cannot tell from the 1
    // whether a listener consumed the event.
    EXPECT_EQ(multicast.OnMouseWheel(event), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"first wheel", "second wheel", "third wheel"}));
    // Listeners are the registering side's: the manager deletes entries only.
}

// A copy used to share the manager pointer, and both destructors deleted
// it. A copy is a plain listener; each manager is deleted exactly once
// (the sanitizer build reports a double delete otherwise).
TEST(HEventListenerTest, CopiedListenerTakesNoManager)
{
    // Allocated on the heap so that it can be deleted at a chosen point, after its copies are gone
    // and while `other` still exists.
    HMouseListener *original = new HMouseListener();
    original->ConvertToManager();
    ASSERT_NE(original->GetEventListenerManager(), nullptr);
    {
        // The copy and the assigned listener die at the end of this block, before the original.
        // Their destructors must leave the original's manager alone, because it is used again
        // below.
        HMouseListener copy(*original);
        EXPECT_EQ(copy.GetEventListenerManager(), nullptr);
        HEventInfo event(nullptr);
        // The 0 is the answer of a listener without a manager, so the copy also behaves as a plain
        // one.
        EXPECT_EQ(copy.OnLButtonDown(event), 0);
        HMouseListener assigned;
        assigned = *original;
        EXPECT_EQ(assigned.GetEventListenerManager(), nullptr);
    }
    HEventListenerManager *kept = original->GetEventListenerManager();
    HMouseListener other;
    other.ConvertToManager();
    HEventListenerManager *others = other.GetEventListenerManager();
    // Both sides have a manager here. Assignment must neither replace nor free the one on the
    // left, nor take the one on the right, so both pointers are compared with those saved before.
    other = *original;
    EXPECT_EQ(other.GetEventListenerManager(), others);
    EXPECT_EQ(original->GetEventListenerManager(), kept);
    delete original;
}

// Covers three cases of removal: a view that is not in the list, one that is, and an event manager
// that has no update listeners at all.
TEST(HEventManagerTest, RemovingViewsFromTheUpdateListeners)
{
    HEventManager events;
    HBaseView registered, stranger;
    CountingUpdate counter;
    HUpdateListener plain;
    HEventListener *updates = plain.CreateListenerManager();
    // From here the event manager owns `updates`, which is why the test does not delete it.
    events.SetListenerManager(HUpdateListener::GetType(), updates);
    HEventListenerManager *list = updates->GetEventListenerManager();
    // The view goes into the list through its HUpdateListener base. The expected pointer below is
    // cast along the same path, so that both name the same part of the object.
    list->AddListener(static_cast<HUpdateListener *>(&registered));
    list->AddListener(&counter);

    // A view that was not added must leave the count and the order of the list unchanged.
    events.RemoveUpdateListener(&stranger);
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetListener(0), static_cast<HEventListener *>(static_cast<HUpdateListener *>(&registered)));

    // Only the entry goes; the view is a local object and is used again further down.
    events.RemoveUpdateListener(&registered);
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(list->GetListener(0), &counter);
    // One call reaches the remaining counter once. The counter itself returns 0, so the 1 comes
    // from the dispatch.
    EXPECT_EQ(static_cast<HUpdateListener *>(updates)->UpdateEvent(false, false), 1);
    EXPECT_EQ(counter.count, 1);

    // Without a listener manager for updates the removal does nothing, and it does not create one
    // either.
    HEventManager empty;
    empty.RemoveUpdateListener(&registered);
    EXPECT_EQ(empty.GetListenerManager(HUpdateListener::GetType()), nullptr);
}

/* A named object that reports its destruction. */
class Tracked : public HEventManagerObject {
public:
    // The counter is borrowed and is written in the destructor, so it must outlive the object.
    explicit Tracked(int *deleted) : m_deleted(deleted) {}
    ~Tracked() override { ++*m_deleted; }

private:
    int *m_deleted;
};

TEST(HEventManagerTest, OwnsItsNamedObjectsAndListenerManagers)
{
    // Declared outside the block because the event manager's destructor, at the end of the block,
    // still raises it.
    int deleted = 0;
    {
        HEventManager events;
        events.SetNamedObject("a", new Tracked(&deleted));
        events.SetNamedObject("b", new Tracked(&deleted));
        // Setting a name a second time deletes the object it held, hence 1 at this point. The end
        // of the block deletes the second "a" and "b", which brings the count to 3.
        events.SetNamedObject("a", new Tracked(&deleted));
        EXPECT_EQ(deleted, 1);
        EXPECT_NE(events.GetNamedObject("b"), nullptr);
        EXPECT_EQ(events.GetNamedObject("c"), nullptr);
        HMouseListener m;
        events.SetListenerManager(HMouseListener::GetType(), m.CreateListenerManager());
        // Looks the manager up by the plain number 2, which pins the value that
        // HMouseListener::GetType() has to return.
        EXPECT_NE(events.GetListenerManager(2), nullptr);
    }
    EXPECT_EQ(deleted, 3);
}

// The clock is installed as a plain function without arguments, so the time it reports has to live
// in a variable outside it.
double fake_now = 0.0;
double fake_clock()
{
    return fake_now;
}

// Puts the fake clock in place for each test and takes it out again afterwards, so that event
// times are exact and later tests do not see it.
class HEventInfoTest : public ::testing::Test {
protected:
    void SetUp() override { platform::set_animation_clock(fake_clock); }
    void TearDown() override { platform::set_animation_clock(nullptr); }
};

TEST_F(HEventInfoTest, StartsAtTheOriginWithTheView)
{
    HBaseView view;
    HEventInfo event(&view);
    EXPECT_EQ(event.GetView(), &view);
    EXPECT_EQ(event.GetType(), 0);
    EXPECT_EQ(event.GetFlags(), 0u);
    EXPECT_EQ(event.GetTimerId(), 0u);
    EXPECT_EQ(event.GetTime(), 0.0f);
    // Walks the addresses of the references that the getters return, so the event's own points are
    // checked and not copies.
    for (HPoint *p : {&event.GetMousePixelPos(), &event.GetMouseWindowPos(), &event.GetMouseWorldPos(),
                      &event.GetMouseViewpointPos()}) {
        EXPECT_EQ(p->x, 0.0f);
        EXPECT_EQ(p->y, 0.0f);
        EXPECT_EQ(p->z, 0.0f);
    }
}

TEST_F(HEventInfoTest, SetPointStoresThePixelPositionTypeFlagsAndTime)
{
    // 12.5 has an exact float form, so the stored time loses nothing when it is narrowed from
    // double.
    fake_now = 12.5;
    HEventInfo event(nullptr);
    // The event has no view, so there is nothing to convert the position with; the pixel position,
    // type, flags and time must be stored all the same.
    event.SetPoint(7, 10, 20, MVO_LBUTTON | MVO_SHIFT);
    EXPECT_EQ(event.GetMousePixelPos().x, 10.0f);
    EXPECT_EQ(event.GetMousePixelPos().y, 20.0f);
    EXPECT_EQ(event.GetMousePixelPos().z, 0.0f);
    EXPECT_EQ(event.GetType(), 7);
    EXPECT_FLOAT_EQ(event.GetTime(), 12.5f);
    EXPECT_EQ(event.GetMouseWindowPos().z, 0.0f);

    // Key and timer events leave positions and time alone.
    fake_now = 30.0;
    event.SetKey(8, 'q', 3, MVO_CONTROL);
    EXPECT_EQ(event.GetChar(), static_cast<unsigned>('q'));
    EXPECT_EQ(event.GetCharRepCount(), 3u);
    EXPECT_EQ(event.GetType(), 8);
    // A timer event sets the type and the timer id but keeps the flags of the key event before it,
    // so MVO_CONTROL is still there below.
    event.SetTimer(9, 44);
    EXPECT_EQ(event.GetTimerId(), 44u);
    EXPECT_EQ(event.GetType(), 9);
    EXPECT_EQ(event.GetFlags(), static_cast<unsigned>(MVO_CONTROL));
    EXPECT_EQ(event.GetMousePixelPos().y, 20.0f);
    EXPECT_FLOAT_EQ(event.GetTime(), 12.5f);

    HEventInfo copy(event);
    EXPECT_EQ(copy.GetChar(), event.GetChar());
    EXPECT_EQ(copy.GetMousePixelPos().x, 10.0f);
}

// Sets one bit at a time and asks all twelve tests, 144 checks in total. A test answers with its
// bit, not with 1: for 0x400 LeftControl gives 0x400, and Control, which looks at 0x2, gives 0.
TEST_F(HEventInfoTest, FlagTestsAnswerTheirOwnBit)
{
    const struct {
        unsigned int (HEventInfo::*test)() const;
        unsigned int bit;
    } rows[] = {
        {&HEventInfo::Control, 0x2},       {&HEventInfo::Shift, 0x4},         {&HEventInfo::Alt, 0x8},
        {&HEventInfo::LButton, 0x10},      {&HEventInfo::MButton, 0x20},      {&HEventInfo::RButton, 0x40},
        {&HEventInfo::RightControl, 0x80}, {&HEventInfo::RightShift, 0x100}, {&HEventInfo::RightAlt, 0x200},
        {&HEventInfo::LeftControl, 0x400}, {&HEventInfo::LeftShift, 0x800},  {&HEventInfo::LeftAlt, 0x1000},
    };
    HEventInfo event(nullptr);
    for (auto const &row : rows) {
        event.SetKey(0, 0, 0, row.bit);
        for (auto const &other : rows)
            EXPECT_EQ((event.*other.test)(), other.bit == row.bit ? row.bit : 0u) << row.bit;
    }
    // A negative delta must keep its sign.
    event.SetMouseWheelDelta(-120);
    EXPECT_EQ(event.GetMouseWheelDelta(), -120);
}

}  // namespace

#include "tests/graphics/core/queries/query_test_driver.h"

namespace {

/* A view whose scene lies below a 200 x 200 test display with the default
 * camera (field 2 x 2): world x and y in -1 .. 1 fill the window. */
class HEventConversionTest : public QueryDriverTest {
protected:
    // The base fixture's SetUp runs first, because the two keys given to the view are members of
    // that fixture.
    void SetUp() override
    {
        QueryDriverTest::SetUp();
        view.SetViewKey(view_key_);
        view.SetSceneKey(scene_key_);
    }
    HBaseView view;
};

TEST_F(HEventConversionTest, PositionsAreConvertedAndTheWindowClamped)
{
    HEventInfo event(&view);
    event.SetPoint(1, 10, 20, 0);
    EXPECT_EQ(event.GetMousePixelPos().x, 10.0f);
    EXPECT_EQ(event.GetMousePixelPos().y, 20.0f);
    EXPECT_EQ(event.GetMousePixelPos().z, 0.0f);
    // Pixel 10 of 200 lies near the left edge, at about -1 + 2 * 10 / 200 = -0.9. The bounds leave
    // room for a half pixel offset.
    HPoint window = event.GetMouseWindowPos();
    EXPECT_GT(window.x, -1.0f);
    EXPECT_LT(window.x, -0.8f);
    EXPECT_EQ(window.z, 0.0f);

    // The world point (1.3, -2, 0) lies outside the window on both axes.
    event.SetWorldPos(2, HPoint(1.3f, -2.0f, 0.0f), 0);
    // The window position is clamped on each axis, 1.3 to 1 and -2 to -1, while the world position
    // keeps the value it was given.
    EXPECT_EQ(event.GetMouseWindowPos().x, 1.0f);
    EXPECT_EQ(event.GetMouseWindowPos().y, -1.0f);
    EXPECT_EQ(event.GetMouseWorldPos().x, 1.3f);
    // The right edge of a display 200 pixels wide, where the last whole pixel is number 199.
    EXPECT_GT(event.GetMousePixelPos().x, 199.0f);

    // Back from the window centre's pixel: the world origin.
    event.SetPixelPos(3, HPoint(99.5f, 99.5f, 0.0f), 0);
    // Pixels are measured at their centres: with columns 0 to 199 the middle lies at 99.5, which
    // maps to 0 in both window and world coordinates.
    EXPECT_NEAR(event.GetMouseWorldPos().x, 0.0f, 1e-4);
    EXPECT_NEAR(event.GetMouseWorldPos().y, 0.0f, 1e-4);
    EXPECT_NEAR(event.GetMouseWindowPos().x, 0.0f, 1e-4);
}

}  // namespace
