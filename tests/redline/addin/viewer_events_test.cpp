/*
 * The add-in object's viewer events: what it subscribes to and in which
 * order, and what each handler does to the view's markup state, the
 * saved keys around a document save, the review tab and the command
 * states. Events are sent through the thread's event source as the
 * viewer sends them.
 */
#include <string>
#include <vector>

#include "graphics/manager/NevraTolvarManager.h"
#include "mdreader/EFile.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/options.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
using addin_test::calls;
using addin_test::count_of;
using addin_test::ReviewSceneTest;

// Tests act on the view, the add-in and the markup state directly, send one event, and then
// compare the add-in's fields and the strings the hooks recorded in calls(). Checks follow
// straight after a send, so they rely on the handlers having run by the time Send returns.
class ViewerEventsTest : public ReviewSceneTest {
protected:
    void SetUp() override
    {
        ReviewSceneTest::SetUp();
        // Each activation is written down with the option flag as it stands at that moment, so a
        // flag that is off just for the duration of a call still shows. Key 22 as a comment with
        // refresh and the flag off gives "activate 22 comment refresh no flag".
        Hooks().activateComment = [](EDocument *, TC_Key key, bool review, bool refresh) {
            calls().push_back("activate " + std::to_string(key) + (review ? " review" : " comment") +
                              (refresh ? " refresh" : "") +
                              (NevraOptions::GetOptions().flag ? " flag" : " no flag"));
        };
        // Setting up the scene may itself record calls and send events. Both logs are emptied so
        // that each test counts from zero.
        calls().clear();
        source()->ClearSent();
    }

    ViewerEventSource *source() { return context->GetEventSource(); }

    // The event is given the address of the id, not its value, so the constants passed here all
    // have static storage. T is deduced from the argument, so a caller must pass exactly the type
    // the handler reads: an int32_t for event 110, a document pointer for 117.
    template <class T>
    void Send(int32_t const &id, T const &payload)
    {
        EAppEvent event(&id, nullptr, payload);
        source()->Send(&event);
    }
    void Send(int32_t const &id)
    {
        EAppEvent event(&id, nullptr);
        source()->Send(&event);
    }

    /* Event 158 for a file of the given name. */
    void Saving(char const *file_name)
    {
        static constexpr int32_t kSaving = 158;
        // The file lives on this helper's stack and the payload merely points at it, so the
        // pointer is good until the helper returns and no longer. A handler must take what it
        // needs while the event is being sent.
        EFile file{EString(file_name)};
        struct {
            EDocument *document;
            EFile *file;
        } const payload{document, &file};
        Send(kSaving, payload);
    }
    void Saved()
    {
        static constexpr int32_t kSaved = 159;
        Send(kSaved, document);
    }

    // Counts what the source has sent since the last ClearSent, the test's own events included, so
    // the result is a running total and not the effect of the latest event alone.
    int SentCount(int32_t id)
    {
        int n = 0;
        for (auto const &sent : source()->Sent())
            n += sent.id == id;
        return n;
    }

    ViewReviewState &State() { return view->GetReviewState(); }
};

constexpr int32_t kEvent100 = 100, kEvent101 = 101, kEvent110 = 110, kEvent111 = 111, kEvent117 = 117,
                  kEvent118 = 118, kEvent122 = 122, kEvent2007 = 2007;

TEST_F(AddInTest, TheAddInSubscribesItsEventsInOrderAndUnsubscribesThemInTheSameOrder)
{
    std::vector<int32_t> const expected = {110, 111, 100, 102, 101, 158, 159, 117, 112, 113, 114, 131,
                                           127, 118, 136, 137, 122, 2000, 132, 129, 130, 133, 107, 2007, 2019};
    ViewerEventSource *source = context->GetEventSource();
    // The add-in's own listener is the one whose first subscription is 110.
    ViewerListener *listener = nullptr;
    // The loop runs through the whole history without stopping at a match, so if more than one
    // listener had subscribed to 110, the latest would be taken.
    for (auto const &change : source->Changes()) {
        if (change.subscribed && change.id == 110)
            listener = change.listener;
    }
    ASSERT_NE(listener, nullptr);
    // Filters the one history of changes by listener and by direction, keeping its order, so the
    // same helper gives both the subscribing and the unsubscribing sequence.
    auto ids_of = [&](bool subscribed) {
        std::vector<int32_t> ids;
        for (auto const &change : source->Changes()) {
            if (change.listener == listener && change.subscribed == subscribed)
                ids.push_back(change.id);
        }
        return ids;
    };
    EXPECT_EQ(ids_of(true), expected);
    // Releasing the registry's add-ins is what triggers the unsubscribing. The fixture's pointer
    // is cleared with it so that nothing later reaches the add-in through it, and from here on the
    // listener pointer serves for comparison alone.
    context->GetAddInRegistry()->ReleaseAll();
    addin = nullptr;
    EXPECT_EQ(ids_of(false), expected);
}

TEST_F(ViewerEventsTest, ResetCode128ForgetsTheSavedKeysAndTheCurrentReviewWhileOtherCodesLeaveTheComment)
{
    // One row per reset code. "forgets" means both saved keys and the current review become -1,
    // "pending" is the value expected in newCommentPending afterwards, and "leaves" means one
    // "leave comment" is recorded. Code 8 sets the pending flag but keeps the keys; code 5 does
    // neither and leaves the comment.
    struct Case {
        int32_t code;
        bool forgets;
        bool pending;
        bool leaves;
    };
    for (Case const c : {Case{128, true, true, false}, Case{8, false, true, false}, Case{5, false, false, true}}) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        calls().clear();
        // Every round starts from the same state, with four different keys so that a mix-up
        // between them would show. The pending flag starts false, so finding it true proves that
        // the handler set it.
        addin->savedReviewKey = 11;
        addin->savedOpenCommentKey = 12;
        addin->newCommentPending = false;
        State().currentReviewKey = 13;
        State().openCommentKey = 14;
        Send(kEvent110, c.code);
        EXPECT_EQ(addin->savedReviewKey, c.forgets ? -1 : 11);
        EXPECT_EQ(addin->savedOpenCommentKey, c.forgets ? -1 : 12);
        EXPECT_EQ(State().currentReviewKey, c.forgets ? -1 : 13);
        EXPECT_EQ(addin->newCommentPending, c.pending);
        EXPECT_EQ(count_of("leave comment"), c.leaves ? 1 : 0);
        EXPECT_EQ(count_of("refresh"), 1);
    }
}

// Follows the keys through a whole save: event 158 copies them from the review state into the
// add-in, and event 159 hands them to activateComment and clears the copies.
TEST_F(ViewerEventsTest, ASaveOfTheViewersOwnKindsStoresTheKeysAndTheSavedEventOpensThemAgain)
{
    State().currentReviewKey = 21;
    State().openCommentKey = 22;
    addin->newCommentPending = true;
    // Mode 2 is markup mode. Starting there lets the test see that the save takes the view out of
    // it, to mode 1.
    view->SetCurrentMode(2, -1);
    // The upper-case extension checks that the kind of file is recognised whatever the case of its
    // letters.
    Saving("C:/work/part.ZIP");
    EXPECT_EQ(addin->savedReviewKey, 21);
    EXPECT_EQ(addin->savedOpenCommentKey, 22);
    EXPECT_TRUE(addin->savedNewCommentPending);
    EXPECT_EQ(count_of("exit comment mode"), 1);
    EXPECT_EQ(view->GetCurrentMode(), 1);
    // Leaving comment mode refreshes, and so does the handler at its end.
    EXPECT_EQ(count_of("refresh"), 2);

    // A second save before the saved event keeps the first keys.
    State().currentReviewKey = 31;
    Saving("part.zip");
    EXPECT_EQ(addin->savedReviewKey, 21);

    calls().clear();
    // Cleared by hand so that the true value checked at the end can come from nowhere but
    // savedNewCommentPending.
    addin->newCommentPending = false;
    // The flag has to be on beforehand; otherwise "no flag" in the comment's activation would not
    // show that the handler had switched it off.
    ASSERT_TRUE(NevraOptions::GetOptions().flag);
    Saved();
    // The review first, then the comment with the option flag off, which is
    // back on afterwards.
    std::vector<std::string> activations;
    // rfind with position 0 matches at the start of the string alone, so this is a prefix test. It
    // drops the refreshes and other records and keeps the activations in their order.
    for (std::string const &c : calls()) {
        if (c.rfind("activate", 0) == 0)
            activations.push_back(c);
    }
    EXPECT_EQ(activations,
              (std::vector<std::string>{"activate 21 review flag", "activate 22 comment refresh no flag"}));
    EXPECT_TRUE(NevraOptions::GetOptions().flag);
    // The keys go back to -1 once used, so a further saved event would find nothing to open, and
    // the next save is free to store new ones.
    EXPECT_EQ(addin->savedReviewKey, -1);
    EXPECT_EQ(addin->savedOpenCommentKey, -1);
    EXPECT_TRUE(addin->newCommentPending);
    EXPECT_FALSE(addin->savedNewCommentPending);
}

TEST_F(ViewerEventsTest, ASaveOfAnotherKindDoesNothingAtAll)
{
    State().currentReviewKey = 21;
    State().openCommentKey = 22;
    // The three names cover another extension, no extension, and ".zip" in the middle of the name,
    // where the last extension is what decides. Even the closing refresh is absent for them.
    for (char const *name : {"part.pdf", "part", "notes.zip.txt"}) {
        SCOPED_TRACE(name);
        Saving(name);
        EXPECT_EQ(addin->savedReviewKey, -1);
        EXPECT_EQ(addin->savedOpenCommentKey, -1);
        EXPECT_TRUE(calls().empty());
    }
}

TEST_F(ViewerEventsTest, AViewWithoutMeasuringStoresNoKeysSoTheSavedEventOpensNothing)
{
    State().currentReviewKey = 21;
    State().openCommentKey = 22;
    view->SetNoMeasure(true);
    Saving("part.exe");
    EXPECT_EQ(addin->savedReviewKey, -1);
    EXPECT_EQ(addin->savedOpenCommentKey, -1);
    Saved();
    // Other calls may be recorded during the saved event; the test rules out activations and
    // nothing else.
    EXPECT_EQ(std::count_if(calls().begin(), calls().end(),
                            [](std::string const &c) { return c.rfind("activate", 0) == 0; }),
              0);
}

/* The view whose mode the saving steps' recorders note. */
TolvarView *gSavingView = nullptr;

// The hooks that call this are lambdas without captures and most have no use for their view
// argument, so the view comes from the global. It must be set before the first hook runs, since it
// is dereferenced without a check.
void log_step(char const *step)
{
    calls().push_back(std::string(step) + " in mode " + std::to_string(gSavingView->GetCurrentMode()));
}

TEST_F(ViewerEventsTest, TheSavingEventRunsItsStepsInOrderAndLeavesMarkupModeWithoutMeasuring)
{
    // Markup mode, no review current, measuring not allowed: no key is
    // kept, yet finding none to keep is a change, so the view leaves
    // markup mode before the section is stored and measuring is put away.
    gSavingView = view;
    view->SetNoMeasure(true);
    view->SetCurrentMode(2, -1);
    addin->newCommentPending = true;
    // Gives the view a section, so that the save has something to store and take off.
    addin_test::add_cutting_plane(view);
    Hooks().writeSectionDefinition = [](TolvarView *, TC_Key) { log_step("write section"); };
    Hooks().removeSectionPlanes = [](TolvarView *, bool) { log_step("remove planes"); };
    Hooks().setMeasurementsHidden = [](bool hidden, TolvarView *) {
        log_step(hidden ? "hide measurements" : "show measurements");
    };
    Hooks().prepareMeasureGeometry = [](MeasureEngineState *, bool prepare) {
        log_step(prepare ? "prepare" : "unprepare");
    };
    Hooks().setMeasureResultsHidden = [](NevraOperator *, bool hidden) {
        log_step(hidden ? "hide results" : "show results");
    };
    MeasureEngineState *state = MeasureStateOf(CurrentDocumentData(addin));
    ASSERT_NE(state, nullptr);
    state->prepared = true;
    // The operator is a local object, and the engine state holds a bare pointer to it. That
    // pointer is taken out again right after the save, before the object goes out of scope.
    addin_test::TestOperator bound(MeasureOperatorId(), 33037);
    state->boundOperator = &bound;

    Saving("part.vprt");
    state->boundOperator = nullptr;
    // The pending flag is carried over even though both keys stay at -1: it is kept independently
    // of whether there was a review or comment to remember.
    EXPECT_TRUE(addin->savedNewCommentPending);
    EXPECT_EQ(addin->savedReviewKey, -1);
    EXPECT_EQ(addin->savedOpenCommentKey, -1);
    EXPECT_EQ(view->GetCurrentMode(), 1);
    // The hook that writes the definition merely records here and receives its key by value, so
    // the store's key must come from the handler, which makes the segment before calling the hook.
    EXPECT_NE(addin->sectionStoreKey, -1);
    EXPECT_TRUE(state->suspended);
    // Leaving comment mode refreshes (there is no comment to close).
    EXPECT_EQ(calls(), (std::vector<std::string>{"refresh", "write section in mode 1", "remove planes in mode 1",
                                                 "hide measurements in mode 1", "unprepare in mode 1",
                                                 "hide results in mode 1", "refresh"}));
    // The view belongs to the fixture and may not outlast this test, so the global must not go on
    // pointing at it.
    gSavingView = nullptr;
}

TEST_F(ViewerEventsTest, KeysInTheScratchTreeOfAMarkupSaveAreNotOpenedAgain)
{
    // Builds a comment segment outside the model, under the include library. Each open needs its
    // own close, hence the two in a row.
    manager->TC_Open_Segment("/include library/scratch/Markup");
    TC_Key const scratch = manager->TC_KOpen_Segment("Comment1-1");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // The review is an ordinary one of the scene and just the comment lies in the scratch tree.
    // One such key is enough to keep both from being opened.
    addin->savedReviewKey = MakeReview("review1", "Ann");
    addin->savedOpenCommentKey = scratch;
    Saved();
    for (std::string const &c : calls())
        EXPECT_NE(c.rfind("activate", 0), 0u) << c;
    // Not consumed: the keys are only forgotten when they are used.
    EXPECT_NE(addin->savedReviewKey, -1);
    // This tree is not part of the model, so the test deletes it itself.
    manager->TC_Delete_Segment("/include library/scratch");
}

TEST_F(ViewerEventsTest, TheSectionIsStoredAcrossTheSaveExceptForPictures)
{
    // The add-in's own section slots: a section across the YZ plane, kept
    // in a segment of the scene and taken off while the document is
    // written, then made again from what was kept.
    RedlineHooks &h = Hooks();
    // The slots are emptied first because InstallHooks fills empty slots and leaves those already
    // set alone; the measuring test below depends on the latter to keep its own recorder. The
    // asserts after the call make sure that the real functions are in place.
    h.readSectionPlane = nullptr;
    h.setCrossSection = nullptr;
    h.writeSectionDefinition = nullptr;
    h.removeSectionPlanes = nullptr;
    h.readSectionPlaneDefinition = nullptr;
    InstallHooks();
    ASSERT_NE(h.writeSectionDefinition, nullptr);
    ASSERT_NE(h.removeSectionPlanes, nullptr);
    ASSERT_NE(h.readSectionPlaneDefinition, nullptr);
    // SegmentExists looks below the segment that is open, so the cutting planes' segment is opened
    // around the question and closed again whatever the answer.
    auto section = [&] {
        manager->TC_Open_Segment_By_Key(view->GetCuttingPlanesKey());
        bool const exists = TolvarUtils::SegmentExists("cutting plane");
        manager->TC_Close_Segment();
        return exists;
    };
    addin->OnCommand(0, 33040, 0);
    ASSERT_TRUE(section());

    // A picture is meant to show the section, so the save must neither store it nor take it off.
    Saving("part.png");
    EXPECT_EQ(addin->sectionStoreKey, -1);
    EXPECT_TRUE(section());

    Saving("part.zip");
    // Copied because the add-in's own field returns to -1 in the saved event, while the old key is
    // still needed to check that the segment itself has gone.
    TC_Key const store = addin->sectionStoreKey;
    ASSERT_TRUE(TolvarUtils::IsValidSegmentKey(store));
    EXPECT_EQ(manager->TC_KShow_Owner_By_Key(store), view->GetSceneKey());
    manager->TC_Open_Segment_By_Key(store);
    EXPECT_TRUE(TolvarUtils::UserOptionExists("definition"));
    manager->TC_Close_Segment();
    EXPECT_FALSE(section());

    Saved();
    EXPECT_EQ(addin->sectionStoreKey, -1);
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(store));
    ASSERT_TRUE(section());
    SectionPlaneValues plane;
    ASSERT_TRUE(h.readSectionPlane(view, &plane));
    // A plane across YZ has its normal along x, so (1, 0, 0) shows that the section came back from
    // the stored definition with its direction intact.
    EXPECT_FLOAT_EQ(plane.normal[0], 1);
    EXPECT_FLOAT_EQ(plane.normal[1], 0);
    EXPECT_FLOAT_EQ(plane.normal[2], 0);
}

TEST_F(ViewerEventsTest, MeasuringIsSuspendedAcrossTheSaveAndResumedAfterIt)
{
    // The add-in's own slots hide the view's dimensions and undo and redo
    // the preparation of the exact geometry; the bound operator is a
    // stand-in, so its result displays are recorded.
    Hooks().setMeasureResultsHidden = [](NevraOperator *, bool hidden) {
        calls().push_back(hidden ? "hide results" : "show results");
    };
    // Emptied so that InstallHooks puts the add-in's own functions here, while the recorder set
    // just above stays, since its slot is taken.
    Hooks().setMeasurementsHidden = nullptr;
    Hooks().prepareMeasureGeometry = nullptr;
    InstallHooks();
    ASSERT_NE(Hooks().setMeasurementsHidden, nullptr);
    ASSERT_NE(Hooks().prepareMeasureGeometry, nullptr);
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    TC_Key const measurements = manager->TC_KOpen_Segment("measurements");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // Reads the visibility set on the segment itself and asks whether one exists before reading
    // it. An empty string therefore means that the segment has no setting of its own.
    auto shown = [&] {
        manager->TC_Open_Segment_By_Key(measurements);
        EString visibility;
        if (manager->TC_Show_Existence("visibility") > 0)
            manager->TC_Show_Visibility(visibility);
        manager->TC_Close_Segment();
        return std::string(visibility.GetAsUTF8() ? visibility.GetAsUTF8() : "");
    };
    MeasureEngineState *state = MeasureStateOf(CurrentDocumentData(addin));
    ASSERT_NE(state, nullptr);
    state->prepared = true;
    addin_test::TestOperator bound(MeasureOperatorId(), 33037);
    state->boundOperator = &bound;

    Saving("part.zip");
    EXPECT_TRUE(state->suspended);
    EXPECT_FALSE(state->prepared);
    EXPECT_NE(shown().find("off"), std::string::npos) << shown();
    Saved();
    EXPECT_FALSE(state->suspended);
    EXPECT_TRUE(state->prepared);
    // The setting must be removed and not replaced by "on", so that the segment is back to having
    // none, as before the save.
    EXPECT_EQ(shown(), "");
    state->boundOperator = nullptr;
    EXPECT_EQ(count_of("hide results"), 1);
    EXPECT_EQ(count_of("show results"), 1);
}

TEST_F(ViewerEventsTest, OpeningReloadsTheReviewStateAndOffersTheReviewTabOnce)
{
    MakeReview("review1", "Ann");
    // -1 marks the reviews as not yet counted. The one review made above turns it into 1 when the
    // state is reloaded, which is how the test sees that a reload took place.
    State().reviewCount = -1;

    // Still loading: nothing at all.
    document->GetModel()->SetIsLoading(true);
    Send(kEvent100);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(SentCount(107), 0);
    document->GetModel()->SetIsLoading(false);

    // Event 101 reloads but never offers the tab.
    Send(kEvent101);
    EXPECT_EQ(State().reviewCount, 1);
    EXPECT_EQ(SentCount(107), 0);
    EXPECT_GE(count_of("refresh"), 1);

    // Event 100 offers it while the viewer has not asked yet.
    Send(kEvent100);
    EXPECT_EQ(SentCount(107), 1);
    EXPECT_EQ(count_of("select -1"), 1);
    // Once the prompt is marked as made, a further event 100 must not offer the tab. The sent log
    // is not cleared in between, so the total has to stay at 1.
    document->GetModel()->SetReviewPrompt(true);
    Send(kEvent100);
    EXPECT_EQ(SentCount(107), 1);
}

TEST_F(ViewerEventsTest, LoadedMarkupIsMergedAndTheViewFittedOrMarkedChanged)
{
    static constexpr int32_t kLoaded = 102;
    MakeReview("review1", "Ann");
    MakeComment("Comment1-1", 1);
    State().reviewCount = -1;
    // A loaded file's review of the same reviewer under "Markup".
    manager->TC_Open_Segment_By_Key(model_key);
    // Opening the path creates the segments that are missing. The text "NAME-Ann" gives the loaded
    // review the same reviewer as the scene's, so merging has to join the two: the count ends at
    // 1, not 2, and the "Markup" segment is gone.
    manager->TC_Open_Segment("Markup/Reviews/Review1/Info");
    manager->TC_Insert_Text(0, 0, 0, EString("NAME-Ann"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    view->SetAutoLoadMarkup(false);
    Send(kLoaded);
    manager->TC_Open_Segment_By_Key(model_key);
    EXPECT_FALSE(TolvarUtils::SegmentExists("Markup"));
    manager->TC_Close_Segment();
    EXPECT_EQ(State().reviewCount, 1);
    EXPECT_TRUE(document->GetModel()->GetModified(0));
    EXPECT_EQ(document->GetModel()->CallbackCleanups(), 1);
    EXPECT_EQ(frame->GetTabHost()->GetCurrentTab()->GetTabType(), 12);

    // With the view's auto-load request the view is fitted instead, and the
    // request is consumed.
    document->GetModel()->SetModified(0, false);
    view->SetAutoLoadMarkup(true);
    Send(kLoaded);
    EXPECT_FALSE(view->GetAutoLoadMarkup());
    EXPECT_FALSE(document->GetModel()->GetModified(0));
}

TEST_F(ViewerEventsTest, EventTwoThousandSevenAnswersTheToolbarSwitch)
{
    for (bool enabled : {true, false}) {
        addin->toolbarEnabled = enabled;
        // The answer comes back in the event's own payload, so the event is built here and not by
        // the Send helper, whose event is gone on return. It starts at 7, neither 0 nor 1, so an
        // event left unanswered fails in both rounds.
        EAppEvent event(&kEvent2007, nullptr, uint8_t{7});
        source()->Send(&event);
        EXPECT_EQ(event.Payload<uint8_t>(), enabled ? 1 : 0);
    }
}

TEST_F(ViewerEventsTest, ClosingADocumentLeavesCommentModeAndEndsMeasuring)
{
    State().currentReviewKey = 21;
    document->GetOperatorMgr()->SetOperator(new addin_test::TestOperator(MeasureOperatorId(), 33037));
    Send(kEvent117, document);
    EXPECT_EQ(count_of("exit comment mode"), 1);
    NevraOperator *left = document->GetOperatorMgr()->GetOperator();
    // Either no operator or a different one may be in place afterwards; what matters is that the
    // measuring one is gone. The recorded "end 33037" shows that it was ended properly, once, and
    // not merely replaced.
    EXPECT_TRUE(left == nullptr || left->GetOperatorID() != MeasureOperatorId());
    EXPECT_EQ(count_of("end 33037"), 1);
}

TEST_F(ViewerEventsTest, ClosingADocumentLeavesEachCommentShowingAsItWasAndTellsOfNoMarkupChange)
{
    // The document goes right after the event: its comments keep what a
    // person saw until then, and nobody hears of a change to its markup.
    MakeReview("review1", "Ann");
    TC_Key const shown = MakeComment("Comment1-1", 1, {"line_1"});
    TC_Key const hidden = MakeComment("Comment1-2", 1, {"line_1"});
    // As the add-in shows one comment and hides another.
    manager->TC_Open_Segment_By_Key(shown);
    manager->TC_Set_Visibility("edges=on,lines=on,faces=off");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(hidden);
    manager->TC_Set_Visibility("off");
    manager->TC_Set_Rendering_Options("attribute lock=visibility");
    manager->TC_Close_Segment();
    // Joins the visibility and rendering options set on the comment itself into one string. Both
    // are needed because hiding a comment also locks its visibility, and a handler that restored
    // one without the other would otherwise go unnoticed.
    auto look_of = [&](TC_Key comment) {
        manager->TC_Open_Segment_By_Key(comment);
        EString visibility, options;
        if (manager->TC_Show_Existence("visibility") > 0)
            manager->TC_Show_Visibility(visibility);
        if (manager->TC_Show_Existence("rendering options") > 0)
            manager->TC_Show_Rendering_Options(options);
        manager->TC_Close_Segment();
        return std::string(visibility.GetAsUTF8()) + " | " + options.GetAsUTF8();
    };
    std::string const shown_look = look_of(shown), hidden_look = look_of(hidden);
    // If both comments looked alike, the comparisons after the event could not tell a kept look
    // from one copied across, so the difference is required first.
    ASSERT_NE(shown_look, hidden_look);
    ASSERT_TRUE(TolvarUtils::IsSegmentVisible(shown));
    ASSERT_FALSE(TolvarUtils::IsSegmentVisible(hidden));
    source()->ClearSent();

    Send(kEvent117, document);
    EXPECT_EQ(look_of(shown), shown_look);
    EXPECT_EQ(look_of(hidden), hidden_look);
    EXPECT_TRUE(TolvarUtils::IsSegmentVisible(shown));
    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(hidden));
    EXPECT_EQ(SentCount(nevraview::kEventMarkupChanged), 0);
}

TEST_F(ViewerEventsTest, TheCutDisplayFollowsTheFacesOnlyInModeTwo)
{
    struct Case {
        int mode;
        bool faces;
        bool edges;
    };
    addin_test::add_cutting_plane(view);
    // The faces stay as set and the event works out the edges. In mode 0 the edges are on either
    // way; in mode 2 they are the opposite of the faces, so faces on gives edges off and faces off
    // gives edges on.
    for (Case const c : {Case{0, true, true}, Case{0, false, true}, Case{2, true, false}, Case{2, false, true}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.faces ? " faces" : " no faces"));
        view->SetCPGeomVisibility(true, c.faces);
        view->SetCutDisplayMode(c.mode);
        Send(kEvent118);
        EXPECT_EQ(view->GetCPFaceVisibility(), c.faces);
        EXPECT_EQ(view->GetCPEdgeVisibility(), c.edges);
    }
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    EString visibility;
    // The last case, mode 2 without faces, ends with the edges on, and the scene's "cut edges"
    // visibility must agree with what the view reports.
    manager->TC_Show_One_Visibility("cut edges", visibility);
    manager->TC_Close_Segment();
    EXPECT_STREQ(visibility.GetAsUTF8(), "on");
}

TEST_F(ViewerEventsTest, TheSectionIsAppliedAgainOnlyForTheViewsOwnDocument)
{
    addin_test::add_cutting_plane(view);
    State().openCommentKey = 22;
    State().currentReviewKey = 21;
    EDocument *other = documents->OpenDocument("addin_sample.tsf", "null", 0);
    ASSERT_NE(other, nullptr);
    // Opening another document may change the frame's current view, so the tested view is made
    // current again and whatever the opening recorded is dropped.
    frame->SetCurrentView(view);
    calls().clear();
    Send(kEvent122, other);
    EXPECT_TRUE(calls().empty());
    Send(kEvent122, document);
    EXPECT_EQ(count_of("exit comment mode"), 1);
    EXPECT_EQ(count_of("section 001"), 1);
}

/* A graphics manager whose selections are scripted: each pick offers the
 * key paths given, one per related selection. Everything else is the
 * real manager's. */
class ScriptedPicks : public NevraTolvarManager {
public:
    // One inner list per related selection, each running from the innermost key outwards, as in
    // {leaf, icon, comment}.
    std::vector<std::vector<TC_Key>> paths;
    size_t at = 0;

    // Starts again at the first path on each pick, so one object serves many picks as long as
    // paths is filled in before the event is sent.
    int32_t TC_Compute_Selection(const char *, const char *, const char *, double, double) override
    {
        at = 0;
        return paths.empty() ? 0 : 1;
    }
    void TC_Show_Selection_Keys_Count(int32_t *count) override
    {
        *count = at < paths.size() ? static_cast<int32_t>(paths[at].size()) : 0;
    }
    // Writes as many keys as the path holds without knowing the buffer's size, so the caller has
    // to size it from TC_Show_Selection_Keys_Count first.
    void TC_Show_Selection_Keys(int32_t *count, TC_Key *keys) override
    {
        *count = 0;
        if (at >= paths.size())
            return;
        for (TC_Key key : paths[at])
            keys[(*count)++] = key;
    }
    // Moves on before answering. With two paths the first call goes to index 1 and returns 1; the
    // second goes to 2 and returns 0, after which the key count is 0 as well.
    int32_t TC_Find_Related_Selection() override { return ++at < paths.size() ? 1 : 0; }
};

/* The thread's graphics manager replaced by one with scripted picks; the
 * thread's context owns it from then on. */
class PickTest : public ViewerEventsTest {
protected:
    ScriptedPicks &UseScriptedPicks()
    {
        auto *picks = new ScriptedPicks;
        context->SetGraphicsManager(picks);
        // The fixture's pointer still names the manager that was replaced, so it is fetched again
        // before a test uses it.
        manager = TolvarUtils::Manager();
        return *picks;
    }
};

TEST_F(PickTest, APickOpensTheCommentOfTheFirstIconAmongTheRelatedSelections)
{
    MakeReview("review1", "Ann");
    TC_Key const first = MakeComment("Comment1-1", 1, {"icon", "Markup"});
    TC_Key const second = MakeComment("Comment1-2", 1, {"icon"});
    State().reviewCount = -1;
    auto child = [&](TC_Key comment, char const *name) {
        manager->TC_Open_Segment_By_Key(comment);
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    };
    // The two children serve as the middle keys of the paths: a hit on the first comment's markup,
    // which must open nothing, and one on the second comment's icon, which must open that comment.
    TC_Key const markup = child(first, "Markup");
    TC_Key const icon = child(second, "icon");

    ScriptedPicks &picks = UseScriptedPicks();
    struct Case {
        char const *name;
        std::vector<std::vector<TC_Key>> paths;
        char const *opens; // null: nothing opens
    };
    // The cases keep a pointer into this string, so it has to outlive them and stay unchanged.
    std::string const opens_second = "show " + std::to_string(second) + " refresh";
    std::vector<Case> const cases = {
        {"the second candidate is the icon", {{77, markup, first}, {78, icon, second}}, opens_second.c_str()},
        {"the first is", {{78, icon, second}, {77, markup, first}}, opens_second.c_str()},
        {"none is", {{77, markup, first}}, nullptr},
        {"a path of one key holds no icon", {{icon}}, nullptr},
        {"nothing picked", {}, nullptr},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        calls().clear();
        // 77 and 78 in these paths stand for the picked geometry. In the first case the markup
        // path is passed over and the related selection after it opens the second comment; in the
        // second case the icon comes first and the later markup path changes nothing.
        picks.paths = c.paths;
        struct {
            float x, y;
        } const at{0.25f, -0.5f};
        Send(kEvent111, at);
        int shows = 0;
        for (std::string const &call : calls())
            shows += call.rfind("show ", 0) == 0;
        EXPECT_EQ(shows, c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(count_of(c.opens), 1);
        }
        // count_of compares whole entries, so the "show ... refresh" record is not counted here.
        // The handler refreshes once itself, whether or not the pick opened a comment.
        EXPECT_EQ(count_of("refresh"), 1);
    }

    // The pick settings stay on the view segment.
    manager->TC_Open_Segment_By_Key(view->GetViewKey());
    EString heuristics, selectability;
    manager->TC_Show_Heuristics(heuristics);
    manager->TC_Show_Selectability(selectability);
    manager->TC_Close_Segment();
    EXPECT_NE(std::string(heuristics.GetAsUTF8()).find("related selection limit=9"), std::string::npos);
    EXPECT_NE(std::string(selectability.GetAsUTF8()).find("faces"), std::string::npos);
}

TEST_F(PickTest, APickWithoutReviewsDoesNothingButRefresh)
{
    State().reviewCount = -1;
    // The pick does return a path, so it is the lack of reviews and not an empty selection that
    // keeps the handler from opening anything.
    UseScriptedPicks().paths = {{1, 2}};
    struct {
        float x, y;
    } const at{0, 0};
    Send(kEvent111, at);
    EXPECT_EQ(calls(), (std::vector<std::string>{"refresh"}));
}

} // namespace
