// The animations of the viewer library: the time line of a behaviour
// manager on a fake animation clock (speed, the three loop types, stop,
// resume, reset, reverse), what its behaviours are told, the playing time
// of an animation, the lists per configuration, and the view's player
// state and behaviour manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HDB.h"
#include "platform/clock/clock.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/ui/ui.h"
#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

// The time in seconds that the animation clock reports. It moves only when a test changes it, so
// the expected times do not depend on how fast the test runs.
double g_now = 0.0;
double fake_clock() { return g_now; }

/* A behaviour that notes the times it is brought to and its restarts. */
class NotedBehavior : public NevraBehavior {
public:
    NotedBehavior(float start, float duration, std::vector<std::string> *notes)
        : NevraBehavior(start, duration, -1, 1), mNotes(notes)
    {
    }
    // Four characters are kept, which cuts and does not round: 1.5 is printed as "1.500000" and
    // noted as "1.50". This gives two decimals only for times from 0 to below 10.
    void Evaluate(float time) override { mNotes->push_back(std::to_string(time).substr(0, 4)); }
    void InitToStart() override { mNotes->push_back("start"); }

private:
    // Not owned. The list has to outlive the behaviour, which is why the tests use the one in the
    // fixture.
    std::vector<std::string> *mNotes;
};

// Writes one sample document for the whole suite, then opens it afresh in a new application for
// each test, under the fake clock. The tests build animations and players by hand and hang them on
// the view of that document.
class AnimationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        platform::ui::select_backend(platform::ui::Backend::Headless);
        static HDB *database = nullptr;
        // The database is made only if the process has none yet, so this suite can run after
        // another that made it. It is not deleted, since it may serve later suites.
        if (!HDB::GetHDB()) {
            database = new HDB();
            database->Init();
        }
        folder_ = std::make_unique<ProcessFolder>("animations");
        // The folder must be entered before the sample is written, because the document is written
        // and opened by a relative name.
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write("animation_sample.tsf"));
    }
    // Releases the folder right after the last test of the suite, not at the end of the program
    // when static objects are destroyed.
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override
    {
        // The clock starts at 50 and not at 0, so a time line that took the clock's reading for
        // its own time would show at once.
        g_now = 50.0;
        platform::set_animation_clock(fake_clock);
        app = std::make_unique<EApplication>(&events);
        document = app->OpenDocument("animation_sample.tsf", "null", 0);
        ASSERT_NE(document, nullptr);
        view = document->GetView();
    }
    void TearDown() override
    {
        // The application goes first, while the fake clock is still set and the event source it
        // was given still exists.
        app.reset();
        platform::set_animation_clock(nullptr);
    }

    /* An animation of total seconds with one behaviour over all of it. */
    NevraAnimation *MakeAnimation(char const *name, float total)
    {
        auto *animation = new NevraAnimation(EString(name));
        animation->AddBehavior(new NotedBehavior(0.0f, total, &notes));
        return animation;
    }
    // Makes a player for the animation without handing the animation over: one animation serves
    // many players in turn, and the test keeps it. Declare the animation before the player, so
    // that it is destroyed after it.
    std::unique_ptr<NevraBehaviorManager> Player(NevraAnimation *animation, int loop, float start = 0.0f,
                                                 bool reverse = false)
    {
        std::unique_ptr<NevraBehaviorManager> player(
            NevraBehaviorManager::CreateBehaviorManager(view, reverse, false, false, loop, start, nullptr));
        player->SetAnimation(animation);
        return player;
    }

    static inline std::unique_ptr<ProcessFolder> folder_;
    // Declared before app, which holds its address, so that it is also destroyed after app.
    ViewerEventSource events;
    std::unique_ptr<EApplication> app;
    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    std::vector<std::string> notes;
};

// The current time is asked for without any Tick, so it must be worked out from the clock, the
// speed and the loop type at the moment of the call.
TEST_F(AnimationTest, TheTimeLineFollowsTheClockTheSpeedAndTheLoopType)
{
    std::unique_ptr<NevraAnimation> animation(MakeAnimation("Swing", 4.0f));
    struct Case {
        int loop;
        float speed;
        double elapsed;
        float time; // worked out by hand on a 4 s time line
    };
    // Loop 0 stays within the ends: 9 s gives 4, and running backwards from 0 gives 0. Loop 1
    // wraps: 3 s at speed 3 is 9, less two rounds of 4 leaves 1, and -1 becomes 3. Loop 2 turns
    // round at each end, a cycle of 8 s: 5 gives 8 - 5 = 3, 9 gives 1, and -1 gives 1. The unknown
    // loop type 7 behaves like 0.
    Case const cases[] = {
        {0, 1.0f, 1.5, 1.5f},  {0, 1.0f, 9.0, 4.0f},   {0, 2.0f, 1.5, 3.0f},  {0, -1.0f, 1.0, 0.0f},
        {1, 1.0f, 5.0, 1.0f},  {1, 3.0f, 3.0, 1.0f},   {1, -1.0f, 1.0, 3.0f}, {2, 1.0f, 5.0, 3.0f},
        {2, 1.0f, 9.0, 1.0f},  {2, 2.0f, 3.0, 2.0f},   {2, -1.0f, 1.0, 1.0f}, {7, 1.0f, 9.0, 4.0f},
    };
    for (Case const &c : cases) {
        // Each case starts from the same reading, so the time added by one case does not reach the
        // next.
        g_now = 50.0;
        auto player = Player(animation.get(), c.loop);
        player->SetPlaybackSpeed(c.speed);
        player->Start();
        EXPECT_TRUE(player->IsPlaying());
        g_now += c.elapsed;
        EXPECT_FLOAT_EQ(player->GetCurrentTime(), c.time) << c.loop << " " << c.speed << " " << c.elapsed;
    }
}

/* Hears event 203: the flags and the documents, in order. */
struct AnimationEnds : ViewerListener {
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *event) override
    {
        // The payload type has to match the event; this listener is subscribed to the view
        // animation event alone.
        auto const payload = event->Payload<NevraDocumentPayload>();
        flags.push_back(nevraview::DocumentFlag(payload));
        documents.push_back(payload.document);
    }
    std::vector<int32_t> flags;
    std::vector<EDocument *> documents;
};

TEST_F(AnimationTest, AManagerThatGoesWhileItPlaysTellsThatTheAnimationEnded)
{
    std::unique_ptr<NevraAnimation> animation(MakeAnimation("Swing", 4.0f));
    AnimationEnds heard;
    events.Subscribe(&nevraview::kEventViewAnimation, &heard);
    // Given to the view, which starts it, and dropped while it plays.
    view->SetAnimationBhvrManager(Player(animation.get(), 0).release());
    g_now += 1.0;
    // Giving the view no manager destroys the one it owned. That one was still playing, so it
    // sends the closing flag 0 after the 1 sent at its start.
    view->SetAnimationBhvrManager(nullptr);
    EXPECT_EQ(heard.flags, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(heard.documents, (std::vector<EDocument *>{document, document}));
    // One stopped before it goes ends once.
    auto stopped = Player(animation.get(), 0);
    stopped->Start();
    stopped->Stop();
    stopped.reset();
    // Only one more pair is added. Stop has already sent the 0, and destroying the stopped player
    // sends no second one.
    EXPECT_EQ(heard.flags, (std::vector<int32_t>{1, 0, 1, 0}));
    // The listener is a local object while the event source lives on in the fixture, so it has to
    // be taken off before the test returns.
    events.Unsubscribe(&nevraview::kEventViewAnimation, &heard);
}

TEST_F(AnimationTest, StopAnswersTheTimeReachedAndPlayResumesFromIt)
{
    std::unique_ptr<NevraAnimation> animation(MakeAnimation("Lift", 10.0f));
    auto player = Player(animation.get(), 0);
    player->Start();
    EXPECT_EQ(player->Stop(), 0.0f) << "no time passed";
    player->Play();
    g_now += 2.5;
    // Play goes on from the time Stop returned, here 0, so 2.5 s on the clock give 2.5.
    EXPECT_FLOAT_EQ(player->Stop(), 2.5f);
    g_now += 100.0;
    EXPECT_FLOAT_EQ(player->GetCurrentTime(), 2.5f) << "a stopped player holds its time";
    player->Play();
    g_now += 1.0;
    // A speed change keeps the time reached so far.
    player->SetPlaybackSpeed(3.0f);
    g_now += 1.0;
    // The stop at 2.5, one second at speed 1 and one second at speed 3 make 6.5. If the new speed
    // also applied to the second already played, the result would be 8.5.
    EXPECT_FLOAT_EQ(player->GetCurrentTime(), 6.5f);
    // A new player made with the stopped time starts from it.
    auto resumed = Player(animation.get(), 0, 2.5f);
    // The time given when the player was made is where Start begins: 2.5 and half a second give
    // 3.0.
    resumed->Start();
    g_now += 0.5;
    EXPECT_FLOAT_EQ(resumed->GetCurrentTime(), 3.0f);
}

TEST_F(AnimationTest, TickBringsTheBehavioursToTheTimeAndAOnceRunEnds)
{
    std::unique_ptr<NevraAnimation> animation(MakeAnimation("Lift", 2.0f));
    auto player = Player(animation.get(), 0);
    player->Start();
    g_now += 1.0;
    EXPECT_TRUE(player->Tick());
    g_now += 5.0;
    // The clock stands 6 s after the start, but the time is held at the end, 2. The behaviours are
    // still brought to 2.00 before Tick returns false, so the last pose is not skipped.
    EXPECT_FALSE(player->Tick()) << "the end of a once-through run";
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(notes, (std::vector<std::string>{"1.00", "2.00"}));
    EXPECT_FLOAT_EQ(player->GetCurrentTime(), 2.0f);
    // Played backwards, the behaviours run from the end.
    notes.clear();
    // Played backwards, the behaviours get the total less the time run: 2 - 0.5 = 1.5.
    auto reverse = Player(animation.get(), 0, 0.0f, true);
    reverse->Start();
    g_now += 0.5;
    reverse->Tick();
    EXPECT_EQ(notes, std::vector<std::string>{"1.50"});
    // Reset: time 0, the behaviours afresh and at the start (the end, played
    // backwards).
    notes.clear();
    reverse->Reset();
    EXPECT_FALSE(reverse->IsPlaying());
    EXPECT_EQ(notes, (std::vector<std::string>{"start", "2.00"}));
    // The player's own time counts up from 0 in either direction. Only the time handed to the
    // behaviours is mirrored, which is why they were brought to 2.00 while this is 0.
    EXPECT_EQ(reverse->GetCurrentTime(), 0.0f);
}

TEST_F(AnimationTest, AnAnimationsTimeIsItsLastBehavioursEnd)
{
    NevraAnimation animation(EString("Open"));
    EXPECT_EQ(animation.GetTotalPlaybackTime(), 0.0f);
    EXPECT_STREQ(animation.GetTotalPlaybackTimeString().GetAsUTF8(), "0.0 s");
    animation.AddBehavior(new NevraBehavior(1.0f, 2.0f, -1, 1));
    animation.AddBehavior(new NevraBehavior(0.5f, 0.75f, -1, 1));
    animation.AddBehavior(new NevraBehavior(2.0f, -1.0f, -1, 1));
    animation.AddBehavior(nullptr);
    EXPECT_EQ(animation.GetBehaviorCount(), 3u);
    // The first behaviour ends at 1 + 2 = 3 and the second at 1.25. The one with a negative
    // duration does not lengthen the animation, and the null one was not added.
    EXPECT_EQ(animation.GetTotalPlaybackTime(), 3.0f);
    EXPECT_STREQ(animation.GetTotalPlaybackTimeString().GetAsUTF8(), "3.0 s");
    animation.SetTotalPlayBackTime(12.25f);
    // A total set by hand replaces the computed one. The text has one decimal and rounds a half
    // upwards: 12.25 is exact in binary, and a plain "%.1f" would commonly give 12.2.
    EXPECT_STREQ(animation.GetTotalPlaybackTimeString().GetAsUTF8(), "12.3 s");
    // Reset brings the targets back to time 0, the earliest behaviour
    // last.
    NevraAnimation noted(EString("Noted"));
    noted.AddBehavior(new NotedBehavior(0.0f, 1.0f, &notes));
    noted.AddBehavior(new NotedBehavior(1.0f, 1.0f, &notes));
    // The behaviour that starts at 1.0 is brought to 0.00 too, so its own start time does not
    // matter here. Going to the start is a separate call, which adds the two "start" notes.
    noted.ResetComponentsToStartPosition();
    noted.InitBehaviorsToStart();
    EXPECT_EQ(notes, (std::vector<std::string>{"0.00", "0.00", "start", "start"}));
}

TEST_F(AnimationTest, TheConfigurationsListAndTheViewsPlayer)
{
    TC_Key const config = view->GetCurrentConfigKey(0);
    auto animations = std::make_unique<NevraAnimationMgr>();
    // Ownership moves to the view below. This pointer and the two lists stay usable only until the
    // view is given another manager.
    NevraAnimationMgr *manager = animations.get();
    NevraConfigAnimationMgr *animations_here = manager->MakeConfigAnimationMgr(config);
    NevraConfigAnimationMgr *elsewhere = manager->MakeConfigAnimationMgr(config + 1000);
    animations_here->AddAnimation(MakeAnimation("Swing", 1.0f));
    animations_here->AddAnimation(new NevraAnimation(EString("Empty")));
    animations_here->AddAnimation(MakeAnimation("Lift", 1.0f));
    view->SetAnimationMgr(std::move(animations));

    // Nothing is offered until the animations are loaded.
    EXPECT_FALSE(animations_here->IsAvailable());
    manager->LoadAnimations();
    EXPECT_TRUE(animations_here->IsAvailable());
    // Loading makes only configurations with animations available, and this one has none.
    EXPECT_FALSE(elsewhere->IsAvailable());
    std::vector<EString> const names = animations_here->GetAnimationNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[1].GetAsUTF8(), "Empty");
    EXPECT_EQ(animations_here->FindAnimation(EString("lift")), nullptr) << "names are found exactly";
    // Two of the three can play.
    EXPECT_EQ(view->GetAnimate()->GetAnimationValue(), 2);
    EXPECT_EQ(view->GetAnimate(), view->GetAnimate());

    // The view starts the player it is given and stops it on request.
    NevraBehaviorManager *player =
        NevraBehaviorManager::CreateBehaviorManager(view, false, false, true, 1, 0.0f, nullptr);
    // Loading fails for an unknown name and for a name that belongs to another configuration. The
    // same player can still be loaded after both failures.
    EXPECT_FALSE(manager->LoadBehaviorManager(config, EString("Missing"), player));
    EXPECT_FALSE(manager->LoadBehaviorManager(config + 1000, EString("Lift"), player));
    ASSERT_TRUE(manager->LoadBehaviorManager(config, EString("Lift"), player));
    EXPECT_STREQ(player->GetAnimation()->GetName().GetAsUTF8(), "Lift");
    // The view owns the player from here on and starts it at once.
    view->SetAnimationBhvrManager(player);
    EXPECT_EQ(view->GetAnimationBhvrManager(), player);
    EXPECT_TRUE(player->IsPlaying());
    g_now += 0.25;
    // The counter is compared with its value just before the call, so earlier stops do not matter.
    int const stops = view->BehaviorStopCount();
    view->StopBehaviorAnimations(false);
    EXPECT_EQ(view->BehaviorStopCount(), stops + 1);
    EXPECT_FALSE(player->IsPlaying());
    // The stopped player stays with the view and keeps the time it had reached.
    EXPECT_FLOAT_EQ(player->GetCurrentTime(), 0.25f);
    // A paused player waits for Play.
    NevraBehaviorManager *paused =
        NevraBehaviorManager::CreateBehaviorManager(view, false, true, false, 0, 0.0f, nullptr);
    // This replaces the previous player, so the test must not use that pointer any more.
    view->SetAnimationBhvrManager(paused);
    EXPECT_FALSE(paused->IsPlaying());
    paused->Play();
    EXPECT_TRUE(paused->IsPlaying());
    // The player is dropped before the animations, because a loaded player refers to an animation
    // that the manager holds.
    view->SetAnimationBhvrManager(nullptr);
    EXPECT_EQ(view->GetAnimationBhvrManager(), nullptr);
    EXPECT_EQ(NevraBehaviorManager::CreateBehaviorManager(nullptr, false, false, false, 0, 0.0f, nullptr), nullptr);

    // The chosen animation is remembered by name.
    manager->SetLastAnimationName(EString("Swing"));
    EXPECT_STREQ(manager->GetLastAnimationName().GetAsUTF8(), "Swing");
    view->SetAnimationMgr(nullptr);
    // The view still returns an object without a manager, and its value is 0.
    EXPECT_EQ(view->GetAnimate()->GetAnimationValue(), 0);
}

} // namespace
