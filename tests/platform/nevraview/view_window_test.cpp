// The view window of a session on the headless desktop, its input posted as
// the window layer's messages (the X server's own input is the window
// tests' business, tests/viewer/program): the viewer's own tool on an empty operator
// stack, double clicks, keys with their modifiers, moves waiting in the
// queue merged into the last, the overlay buttons laid out, lit and
// clicked, and a behaviour animation ticked on the animation clock until it
// ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/modelview/HDB.h"
#include "platform/clock/clock.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/behaviors.h"
#include "platform/nevraview/display_state.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/select_operator.h"
#include "platform/nevraview/view_overlay.h"
#include "platform/nevraview/view_window.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"
#include "tests/graphics/manager/object/manager_fixture.h"
#include "tests/platform/nevraview/probe_operator.h"
#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

namespace ui = platform::ui;
using nevraview::ViewOverlay;
using nevraview::ViewWindow;

/* An overlay button that counts its clicks. */
struct CountingButton : EDocUI_Cmd {
    CountingButton(EDocument *document, int32_t id, bool enabled, int *clicks)
        : EDocUI_Cmd(document, id, nullptr), mEnabled(enabled), mClicks(clicks)
    {
    }
    void OnClick() override { ++*mClicks; }
    bool IsEnabled() override { return mEnabled; }
    bool mEnabled;
    int *mClicks;
};

double g_clock = 0.0;
double test_clock() { return g_clock; }

class ViewWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui::select_backend(ui::Backend::Headless);
        static HDB *database = nullptr;
        if (!HDB::GetHDB()) {
            database = new HDB();
            database->Init();
        }
        folder_ = std::make_unique<ProcessFolder>("view_window");
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write_two_boxes("two_boxes.tsf"));
        ui::WindowClass cls;
        cls.name = "ViewWindowTestFrame";
        cls.proc = ui::default_window_proc;
        ui::register_class(cls);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override
    {
        session_ = std::make_unique<manager_test::ThreadSession>();
        ASSERT_NE(session_->manager(), nullptr);
        app_ = std::make_unique<EApplication>(&events_);
        ui::CreateParams params;
        params.class_name = "ViewWindowTestFrame";
        params.style = ui::kStyleOverlappedWindow | ui::kStyleVisible;
        params.width = 420;
        params.height = 340;
        frame_ = ui::create_window(params);
        ASSERT_NE(frame_, platform::kNullHandle);
        window_ = ViewWindow::Create(app_.get(), frame_, platform::Rect{0, 0, 400, 300});
        ASSERT_NE(window_, nullptr);
        document_ = app_->OpenDocument(DocumentName(), Driver(), static_cast<uintptr_t>(window_->Window()));
        ASSERT_NE(document_, nullptr);
        window_->Refresh();
        pump();
    }
    void TearDown() override
    {
        platform::set_animation_clock(nullptr);
        if (window_)
            window_->ForgetDocument();
        app_.reset();
        window_.reset();
        if (ui::is_window(frame_))
            ui::destroy_window(frame_);
        session_.reset();
    }

    /* The driver the document's view draws through. */
    virtual char const *Driver() const { return "null"; }
    /* The document opened (in the suite's folder). */
    virtual char const *DocumentName() const { return "two_boxes.tsf"; }

    /* Handles what waits, as the program's loop does (Refresh after each). */
    void pump()
    {
        ui::Message m;
        while (ui::peek_message(m)) {
            ui::translate_message(m);
            ui::dispatch_message(m);
            window_->Refresh();
        }
    }

    Probe *probe_on_top()
    {
        auto *probe = new Probe;
        document_->GetOperatorMgr()->SetOperator(probe);
        return probe;
    }
    /* The left button at (x, y) of the view window. */
    void left(bool down, int x, int y)
    {
        ui::post_message(window_->Window(), down ? ui::kMsgLeftButtonDown : ui::kMsgLeftButtonUp,
                         down ? ui::kMouseLeft : 0, ui::pack_point(x, y));
    }
    /* A key press with the modifier keys given held down. */
    void key(uint32_t code, std::vector<uint32_t> const &held)
    {
        ui::KeyboardState keys{};
        for (uint32_t k : held)
            keys[k] = ui::kKeyStateDown;
        ui::set_keyboard_state(keys);
        ui::post_message(window_->Window(), ui::kMsgKeyDown, code, 1);
        pump();
        ui::set_keyboard_state(ui::KeyboardState{});
    }

    static inline std::unique_ptr<ProcessFolder> folder_;
    ViewerEventSource events_;
    std::unique_ptr<manager_test::ThreadSession> session_;
    std::unique_ptr<EApplication> app_;
    platform::Handle frame_ = platform::kNullHandle;
    std::unique_ptr<ViewWindow> window_;
    EDocument *document_ = nullptr;
};

/* The document's stack holds the viewer's own tool from the start, and
 * again once a tool cleared the stack; each new one announces its
 * dispatcher (202) so that the add-ins' handlers join it. */
TEST_F(ViewWindowTest, TheViewersToolIsOnAnEmptyStack)
{
    EDocOperatorMgr *operators = document_->GetOperatorMgr();
    ASSERT_NE(operators->GetOperator(), nullptr);
    EXPECT_EQ(operators->GetOperator()->GetOperatorID(), EOpViewerSelect::OperatorId());
    EXPECT_EQ(operators->Depth(), 1u);
    auto announcements = [&] {
        int n = 0;
        for (ViewerEventSource::SentEvent const &e : events_.Sent())
            n += e.id == nevraview::kEventOperatorDispatcher ? 1 : 0;
        return n;
    };
    int const before = announcements();
    probe_on_top();
    EXPECT_EQ(operators->Depth(), 2u);
    window_->Refresh();
    EXPECT_EQ(operators->Depth(), 2u) << "a tool on top: nothing is added";
    operators->ClearOperatorStack(true);
    EXPECT_EQ(operators->GetOperator(), nullptr);
    window_->Refresh();
    ASSERT_NE(operators->GetOperator(), nullptr);
    EXPECT_EQ(operators->GetOperator()->GetOperatorID(), EOpViewerSelect::OperatorId());
    EXPECT_EQ(announcements(), before + 1);
}

/* The updates a tool asks for while a message is answered are gathered
 * and drawn once the message is done: a command that hides, fits and
 * shows draws a large model once, not three times. */
struct UpdatingProbe : Probe {
    TolvarView *view = nullptr;
    bool gathered = false;
    int OnLButtonDown(NevraEventInfo &e) override
    {
        view->Update();
        view->Update();
        gathered = view->GetUpdateRequested();
        return Note("ldown", e);
    }
};

TEST_F(ViewWindowTest, UpdatesAskedForWhileAMessageIsAnsweredAreDrawnOnceAfterIt)
{
    auto *probe = new UpdatingProbe;
    probe->view = document_->GetView();
    document_->GetOperatorMgr()->SetOperator(probe);
    left(true, 100, 100);
    pump();
    ASSERT_EQ(probe->calls, std::vector<std::string>{"ldown"});
    EXPECT_TRUE(probe->gathered) << "the view drew at each update asked for";
    EXPECT_FALSE(document_->GetView()->GetUpdateRequested()) << "the message is done: the view is drawn";
}

/* A second press soon and near the first is a double click; one farther
 * away, or a third press, is a single one. */
TEST_F(ViewWindowTest, DoubleClicksAreSecondPressesSoonAndNear)
{
    Probe *probe = probe_on_top();
    for (auto [x, y] : {std::pair{50, 60}, std::pair{52, 61}, std::pair{54, 62}, std::pair{90, 62}}) {
        left(true, x, y);
        left(false, x, y);
    }
    pump();
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"ldown", "lup", "ldbl", "lup", "ldown", "lup", "ldown", "lup"}));
}

/* A key reaches the tool with its code and the modifiers held (Shift and
 * Control, as the mouse flags name them); the pointer leaving the window
 * reaches it too. */
TEST_F(ViewWindowTest, KeysCarryTheirModifiers)
{
    Probe *probe = probe_on_top();
    struct Case {
        uint32_t key;
        std::vector<uint32_t> held;
        uint32_t flags;
    };
    Case const cases[] = {
        {ui::kKeyA, {ui::kKeyControl, ui::kKeyLeftControl}, ui::kMouseControl},
        {ui::kKeyDelete, {ui::kKeyShift, ui::kKeyRightShift}, ui::kMouseShift},
        {ui::kKeyDelete, {}, 0},
    };
    for (Case const &c : cases) {
        key(c.key, c.held);
        ASSERT_FALSE(probe->calls.empty());
        EXPECT_EQ(probe->calls.back(), "keydown");
        EXPECT_EQ(probe->last.key, c.key);
        EXPECT_EQ(probe->last.flags, c.flags);
    }
    ui::post_message(window_->Window(), ui::kMsgMouseLeave, 0, ui::pack_point(3, 4));
    pump();
    EXPECT_EQ(probe->calls.back(), "leave");
}

/* A change of the document's command stack. */
struct CountedChange : ECommand {
    explicit CountedChange(int *state) : mState(state) {}
    void Execute() override { ++*mState; }
    void Undo() override { --*mState; }
    int *mState;
};

/* Control+Z undoes the document's newest change and Control+Y makes it
 * again, unless the tool takes the key; the same letters without Control
 * leave the stack alone. */
TEST_F(ViewWindowTest, ControlZAndControlYUndoAndRedo)
{
    int state = 0;
    document_->GetCommandStack()->DoCommand(new CountedChange(&state));
    ASSERT_EQ(state, 1);
    key(ui::kKeyA + ('Z' - 'A'), {});
    EXPECT_EQ(state, 1) << "Z alone is no undo";
    key(ui::kKeyA + ('Z' - 'A'), {ui::kKeyControl, ui::kKeyLeftControl});
    EXPECT_EQ(state, 0);
    key(ui::kKeyA + ('Y' - 'A'), {ui::kKeyControl, ui::kKeyLeftControl});
    EXPECT_EQ(state, 1);
    Probe *probe = probe_on_top(); // takes every key
    key(ui::kKeyA + ('Z' - 'A'), {ui::kKeyControl, ui::kKeyLeftControl});
    EXPECT_EQ(state, 1) << "the tool took the key";
    EXPECT_EQ(probe->calls.back(), "keydown");
}

/* Of several moves waiting in the queue with the same buttons held, the
 * tool sees the last alone; a move with other buttons is its own. */
TEST_F(ViewWindowTest, MovesWaitingInTheQueueAreMergedIntoTheLast)
{
    Probe *probe = probe_on_top();
    for (int x : {10, 20, 30, 40})
        ui::post_message(window_->Window(), ui::kMsgMouseMove, 0, ui::pack_point(x, 50));
    pump();
    ASSERT_EQ(probe->calls, (std::vector<std::string>{"move", "nomove"}));
    EXPECT_EQ(probe->last.pixel_point[0], 40.0f);
}

/* The overlay buttons stand in a row from the top right corner, in
 * increasing number leftwards; a press and release on an enabled one clicks
 * it, and nothing of it reaches the tool; a disabled one takes no click and
 * the press goes on to the tool. */
TEST_F(ViewWindowTest, OverlayButtonsAreLaidOutAndClicked)
{
    int clicks[2] = {0, 0};
    EDocUI_Cmd_Mgr *commands = document_->UI()->CmdMgr();
    commands->AddCommand(7, new CountingButton(document_, 7, true, &clicks[0]));
    commands->AddCommand(9, new CountingButton(document_, 9, false, &clicks[1]));
    Probe *probe = probe_on_top();
    window_->Refresh();
    ViewOverlay overlay(document_);
    ASSERT_TRUE(overlay.Refresh(400, 300));
    EXPECT_FALSE(overlay.Refresh(400, 300)) << "nothing changed: nothing drawn again";
    platform::Rect first{}, second{};
    ASSERT_TRUE(overlay.ButtonRect(7, first));
    ASSERT_TRUE(overlay.ButtonRect(9, second));
    int32_t const side = ViewOverlay::kEmptySize + 2 * ViewOverlay::kPad;
    EXPECT_EQ(first, (platform::Rect{400 - ViewOverlay::kMargin - side, ViewOverlay::kMargin,
                                     400 - ViewOverlay::kMargin, ViewOverlay::kMargin + side}));
    EXPECT_EQ(second.right, first.left - ViewOverlay::kGap);
    EXPECT_EQ(overlay.ButtonAt(first.left + 1, first.top + 1), 7);
    EXPECT_EQ(overlay.ButtonAt(first.left - 1, first.top + 1), 0);
    EXPECT_TRUE(overlay.IsClickable(7));
    EXPECT_FALSE(overlay.IsClickable(9));

    left(true, first.left + 3, first.top + 3);
    left(false, first.left + 3, first.top + 3);
    pump();
    EXPECT_EQ(clicks[0], 1);
    EXPECT_TRUE(probe->calls.empty()) << "the button took the press";
    // A release off the button clicks nothing.
    left(true, first.left + 3, first.top + 3);
    left(false, first.left - 20, first.top + 3);
    pump();
    EXPECT_EQ(clicks[0], 1);
    left(true, second.left + 3, second.top + 3);
    left(false, second.left + 3, second.top + 3);
    pump();
    EXPECT_EQ(clicks[1], 0);
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"ldown", "lup"})) << "a disabled button's press goes on";
}

/* A behaviour animation given to the view plays on the animation clock:
 * its start asks for the document's animation ticks, each tick brings the
 * component to the time run so far and redraws, and the ticks stop when
 * the animation has ended. */
TEST_F(ViewWindowTest, ABehaviourPlaysOnTicksUntilItEnds)
{
    TolvarView *view = document_->GetView();
    std::vector<TC_Key> components;
    CollectComponents(view->GetCurrentConfigKey(0), components);
    ASSERT_FALSE(components.empty());
    TC_Key const component = components.front();
    auto x_of = [&] {
        float m[16] = {};
        TC_Open_Segment_By_Key(component);
        TC_Show_Net_Modelling_Matrix(m);
        TC_Close_Segment();
        return m[12];
    };
    float const x0 = x_of();
    g_clock = 10.0;
    platform::set_animation_clock(test_clock);
    NevraAnimation animation;
    float const move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    animation.AddBehavior(new EBhvrMoveComponent(0.0f, 2.0f, component, move, view));
    NevraBehaviorManager *player = NevraBehaviorManager::CreateBehaviorManager(view, false, false, true, 0, 0.0f,
                                                                               nullptr);
    ASSERT_NE(player, nullptr);
    player->SetAnimation(&animation);
    EXPECT_FALSE(nevraview::AnimationTicksRunning(document_));
    view->SetAnimationBhvrManager(player);
    EXPECT_TRUE(nevraview::AnimationTicksRunning(document_)) << "the start asked for ticks";
    g_clock = 11.0;
    nevraview::SendAnimationTick(document_);
    EXPECT_NEAR(x_of(), x0 + 1.0f, 1e-5f);
    EXPECT_TRUE(nevraview::AnimationTicksRunning(document_));
    g_clock = 12.5;
    nevraview::SendAnimationTick(document_);
    EXPECT_NEAR(x_of(), x0 + 2.0f, 1e-5f);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_FALSE(nevraview::AnimationTicksRunning(document_)) << "the ticks stopped with the animation";
    view->SetAnimationBhvrManager(nullptr);
}

/* The view drawn by the OpenGL driver into its window, as the program
 * draws it. */
class DrawnViewWindowTest : public ViewWindowTest {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        ViewWindowTest::SetUp();
    }
    char const *Driver() const override { return "opengl"; }

    /* The number of keys of the current selection's hit: above 0 while a
     * pick's hits are there to read. */
    static int32_t hit_keys()
    {
        int32_t count = 0;
        TC_Show_Selection_Keys_Count(&count);
        return count;
    }
    /* The element a pick at (x, y) of the window (-1 .. 1) finds from the
     * view's segment, as the tools' snap picks do: the item's key and its
     * three offsets; a key of -1 when it finds nothing. */
    std::vector<int32_t> pick_at(double x, double y)
    {
        TC_Open_Segment_By_Key(document_->GetView()->GetViewKey());
        int32_t const hits = TC_Compute_Selection(".", ".", "v", x, y);
        TC_Close_Segment();
        std::vector<int32_t> element{-1, -1, -1, -1};
        if (hits > 0)
            TC_Show_Selection_Element(&element[0], &element[1], &element[2], &element[3]);
        return element;
    }
    /* Turns the camera of the view. */
    void orbit(double degrees)
    {
        TC_Open_Segment_By_Key(document_->GetView()->GetSceneKey());
        TC_Orbit_Camera(degrees, degrees / 2);
        TC_Close_Segment();
        document_->GetView()->Update();
    }
    /* Takes the test's own message and the window's timers out of the
     * queue, unhandled. */
    static void drop_waiting()
    {
        ui::Message m;
        while (ui::peek_message(m, platform::kNullHandle, ui::kMsgUser, ui::kMsgUser) ||
               ui::peek_message(m, platform::kNullHandle, ui::kMsgTimer, ui::kMsgTimer)) {
        }
    }
};

/* The picks are prepared where the thread is idle once the view shows a
 * picture, and again once the camera turned; not while something waits in
 * the queue, nor at an idle moment of a drag that found the camera turned
 * since the last (a drag turning it), but at one that found it as it was
 * (a tool's drag); the preparation leaves the current selection alone. */
TEST_F(DrawnViewWindowTest, ThePicksArePreparedWhenTheThreadIsIdleAfterANewView)
{
    TolvarView *view = document_->GetView();
    ASSERT_FALSE(view->GetUpdateRequested()) << "the first picture is drawn";
    EXPECT_TRUE(window_->PicksPrepared()) << "the first picture shown, the idle pass left the picks unprepared";
    EXPECT_EQ(hit_keys(), 0) << "the preparation made a selection";

    // A camera turned while a button is held: drawn, not prepared; the
    // next idle moment finds the camera as it was: prepared.
    ui::KeyboardState held{};
    held[ui::kKeyLeftButton] = ui::kKeyStateDown;
    ui::set_keyboard_state(held);
    orbit(20.0);
    window_->Refresh();
    EXPECT_FALSE(view->GetUpdateRequested()) << "the turned view is drawn";
    EXPECT_FALSE(window_->PicksPrepared()) << "prepared at the idle moment of a drag that turned the camera";
    orbit(10.0);
    window_->Refresh();
    EXPECT_FALSE(window_->PicksPrepared()) << "prepared while a drag turns the camera";
    window_->DrawRequested();
    EXPECT_TRUE(window_->PicksPrepared()) << "not prepared while a drag leaves the camera";
    ui::set_keyboard_state(ui::KeyboardState{});
    // Something waiting: not prepared; handled, the thread is idle.
    orbit(-25.0);
    ui::post_message(window_->Window(), ui::kMsgUser, 0, 0);
    window_->Refresh();
    EXPECT_FALSE(view->GetUpdateRequested()) << "the turned view is drawn";
    EXPECT_FALSE(window_->PicksPrepared()) << "prepared while a message waited";
    pump();
    EXPECT_TRUE(window_->PicksPrepared()) << "not prepared once the thread was idle";
    EXPECT_EQ(hit_keys(), 0) << "the preparation made a selection";

    // A selection made is kept by a preparation that follows.
    EXPECT_NE(pick_at(0.0, 0.0)[0], -1);
    int32_t const keys = hit_keys();
    ASSERT_GT(keys, 0);
    orbit(-15.0);
    window_->Refresh();
    EXPECT_TRUE(window_->PicksPrepared());
    EXPECT_EQ(hit_keys(), keys) << "the preparation took the place of the selection";
}

/* A tool that asks for a picture at each press, move and release (as the
 * line tool's band does) and notes whether the picture asked for before
 * was still waiting to be drawn when it was called. */
struct BandProbe : Probe {
    TolvarView *view = nullptr;
    std::vector<bool> waiting;
    int Band(char const *what, NevraEventInfo &e)
    {
        waiting.push_back(view->GetUpdateRequested());
        view->Update();
        return Note(what, e);
    }
    int OnLButtonDown(NevraEventInfo &e) override { return Band("ldown", e); }
    int OnLButtonDownAndMove(NevraEventInfo &e) override { return Band("lmove", e); }
    int OnMouseMove(NevraEventInfo &e) override { return Band("move", e); }
    int OnLButtonUp(NevraEventInfo &e) override { return Band("lup", e); }
};

/* A picture asked for while a person's input waits in the queue is drawn
 * once that input is answered: a new view and the press, moves and
 * release behind it share one picture, drawn when no input waits. A
 * message that is no input does not hold the picture back, and input that
 * keeps coming holds it back only for a while. */
TEST_F(DrawnViewWindowTest, APictureAskedForWhileInputWaitsIsDrawnOnceAfterTheInput)
{
    TolvarView *view = document_->GetView();
    ASSERT_FALSE(view->GetUpdateRequested()) << "the first picture is drawn";
    auto *probe = new BandProbe;
    probe->view = view;
    document_->GetOperatorMgr()->SetOperator(probe);

    orbit(20.0);
    left(true, 100, 100);
    ui::post_message(window_->Window(), ui::kMsgMouseMove, ui::kMouseLeft, ui::pack_point(120, 110));
    left(false, 120, 110);
    window_->Refresh();
    EXPECT_TRUE(view->GetUpdateRequested()) << "the new view was drawn with the press waiting";
    pump();
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"ldown", "move", "lmove", "lup"}));
    EXPECT_EQ(probe->waiting, (std::vector<bool>{true, true, true, true}))
        << "a picture was drawn between the inputs that waited";
    EXPECT_FALSE(view->GetUpdateRequested()) << "the input answered, the picture is drawn";

    // A message that is no input: drawn at once.
    orbit(10.0);
    ui::post_message(window_->Window(), ui::kMsgUser, 0, 0);
    window_->Refresh();
    EXPECT_FALSE(view->GetUpdateRequested()) << "a message that is no input held the picture back";
    drop_waiting();

    // Moves that keep coming: the picture is drawn with a move waiting.
    orbit(10.0);
    bool drawn = false;
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int x = 0; !drawn && std::chrono::steady_clock::now() < until; ++x) {
        ui::post_message(window_->Window(), ui::kMsgMouseMove, 0, ui::pack_point(100 + x % 50, 100));
        window_->Refresh();
        drawn = !view->GetUpdateRequested();
        ui::Message m;
        ui::peek_message(m, window_->Window(), ui::kMsgMouseMove, ui::kMsgMouseMove);
        ui::dispatch_message(m);
    }
    EXPECT_TRUE(drawn) << "input that kept coming held the picture back for good";
    pump();
}

/* The document of the bench sphere of 500 x 500 points (some 500,000
 * triangles): its picks take many preparation steps. */
class LargeShellViewWindowTest : public DrawnViewWindowTest {
protected:
    static void SetUpTestSuite()
    {
        DrawnViewWindowTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write("sphere_500.tsf", 500));
    }
    char const *DocumentName() const override { return "sphere_500.tsf"; }
};

/* A message that comes while the picks are being prepared (a timer that
 * falls due) has the preparation stop after the step under way, the picks
 * not yet whole; a pick made then answers as the picks after the
 * preparation do; the next idle moment goes on to the end. A turn of the
 * camera half-way drops what was built for the old one, and the picks
 * prepared for the new one answer as those made before they were. */
TEST_F(LargeShellViewWindowTest, ThePreparationStopsForAMessageThatComesWhileItRuns)
{
    TolvarView *view = document_->GetView();
    ASSERT_TRUE(window_->PicksPrepared()) << "the first picture's picks";
    constexpr uint32_t kTimer = 0x7A11u;
    std::vector<std::pair<double, double>> const points = {{0.0, 0.0}, {0.2, 0.1}, {-0.3, 0.25}, {0.1, -0.35}};
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn == 0 ? "one turn" : "a turn half-way through the last preparation");
        orbit(25.0);
        // Drawn with something waiting: nothing prepared.
        ui::post_message(window_->Window(), ui::kMsgUser, 0, 0);
        window_->Refresh();
        ASSERT_FALSE(view->GetUpdateRequested());
        drop_waiting();
        ASSERT_FALSE(window_->PicksPrepared());
        // The timer falls due a millisecond into the preparation.
        ui::set_timer(window_->Window(), kTimer, 1);
        window_->DrawRequested();
        ui::kill_timer(window_->Window(), kTimer);
        drop_waiting();
        EXPECT_FALSE(window_->PicksPrepared()) << "the preparation went on with a message waiting";
        if (turn == 1)
            break;
        std::vector<std::vector<int32_t>> before;
        for (auto const &p : points)
            before.push_back(pick_at(p.first, p.second));
        EXPECT_NE(before[0][0], -1) << "the middle of the view shows the sphere";
        window_->DrawRequested();
        EXPECT_TRUE(window_->PicksPrepared()) << "the idle moment did not finish the preparation";
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(pick_at(points[i].first, points[i].second), before[i]) << "at point " << i;
    }
    // Turned again half-way: what is prepared now is for the last camera.
    std::vector<std::vector<int32_t>> before;
    for (auto const &p : points)
        before.push_back(pick_at(p.first, p.second));
    window_->DrawRequested();
    EXPECT_TRUE(window_->PicksPrepared());
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(pick_at(points[i].first, points[i].second), before[i]) << "at point " << i;
}

} // namespace
