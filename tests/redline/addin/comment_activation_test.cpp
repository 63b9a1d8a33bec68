/*
 * Reviews made current, comments activated and created before a markup
 * tool starts, and the launchers of the selected comment's commands, on
 * the sample document with a graphics manager. The markup commands are
 * stood in for by fakes that log what they were run for and, where a test
 * needs it, change the scene as the commands do.
 */
#include <cmath>
#include <string>

#include "platform/config/config.h"
#include "redline/addin/comment_activation.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
using addin_test::calls;

// Every helper here closes as many segments as it opened, so a test can call one inside an
// expectation, or between its own edits, without changing which segment is open.
class ActivationTest : public addin_test::ReviewSceneTest {
protected:
    /* Gives the comment a saved view: a text in its "Camera". */
    void GiveSavedView(TC_Key comment)
    {
        // "Camera" is opened relative to the comment's segment, so the comment must be opened
        // first. The two closes undo the two opens in reverse order.
        manager->TC_Open_Segment_By_Key(comment);
        manager->TC_Open_Segment("Camera");
        manager->TC_Insert_Text(0, 0, 0, EString("CAMERA- 0"));
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }

    // Gives the segment's options as one text, so a test can compare the whole string before and
    // after a call, or search it for a part such as a reviewer's name.
    std::string UserOptions(TC_Key key)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString options;
        // The existence of options is asked first, so a segment that has none leaves the string as
        // it was constructed instead of being queried.
        if (manager->TC_Show_Existence("user options"))
            manager->TC_Show_User_Options(options);
        manager->TC_Close_Segment();
        return options.GetAsUTF8();
    }

    // Reads the setting as text in the same way as UserOptions. The tests compare it with "off"
    // for a closed comment or search it for "lines=on" for a shown one.
    std::string Visibility(TC_Key key)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        if (manager->TC_Show_Existence("visibility"))
            manager->TC_Show_Visibility(value);
        manager->TC_Close_Segment();
        return value.GetAsUTF8();
    }

    /* The segment a stored comment path names below the model segment, or
     * -1 (nothing is made). */
    TC_Key Resolve(std::string const &path)
    {
        // The path is relative, so both the existence check and the open work only while the model
        // segment is the open one.
        manager->TC_Open_Segment_By_Key(model_key);
        TC_Key key = -1;
        // An empty path is turned away before the lookup, and the lookup comes before
        // TC_KOpen_Segment. The comma keeps the open and its close under the one condition, so a
        // path that is not found leaves the key at -1 and the open segments balanced.
        if (!path.empty() && TolvarUtils::SegmentExists(path.c_str()))
            key = manager->TC_KOpen_Segment(path.c_str()), manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

};

/* The comment command, as it changes the scene: a new comment of the
 * current review, made the open one; it logs "create comment" and the
 * parent path it was given. */
TC_Key gNewComment = -1;
// The new segment's key goes into gNewComment, which is how a test learns what to expect in the
// log. The number after the dash is fixed at 9, so review 1 gives "Comment1-9", clear of the
// comments that these tests number 1 and 2.
void create_comment_fake(EDocument *document, EString const &parent)
{
    // A null or empty parent logs the bare words "create comment" with no blank after them. The
    // expected lists for a top-level comment rely on that exact text.
    char const *path = parent.GetAsUTF8();
    calls().push_back(std::string("create comment") + (path && *path ? std::string(" ") + path : ""));
    ITolvarManager *manager = TolvarUtils::Manager();
    TolvarView *view = document->GetView();
    ViewReviewState &state = view->GetReviewState();
    // The container is opened first because "SheetReviews" and the comment below it are given as
    // relative names. Three opens are matched by the three closes further down.
    manager->TC_Open_Segment_By_Key(state.containerKey);
    manager->TC_Open_Segment("SheetReviews");
    std::string const name = "Comment" + std::to_string(state.currentReviewNumber) + "-9";
    gNewComment = manager->TC_KOpen_Segment(name.c_str());
    // Ties the comment to the current review: with review 1 the option reads
    // "review=reviews/review1", which the tool test searches for afterwards.
    manager->TC_Set_User_Options(("review=reviews/review" + std::to_string(state.currentReviewNumber)).c_str());
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // A test that runs a tool expects this key both as the open comment and in the "capture" entry
    // that follows the creation.
    state.openCommentKey = gNewComment;
}

// The state is filled with values that a real activation would alter. The comment number is 7
// although the review's only comment is number 1, a new comment is pending, and the comment is
// hidden. If the call did any of its usual work, at least one of the later checks would see it.
TEST_F(ActivationTest, ActivatingTheOpenCommentChangesNothing)
{
    TC_Key const review = MakeReview("Review1", "Ann");
    TC_Key const comment = MakeComment("Comment1-1", 1);
    manager->TC_Open_Segment_By_Key(comment);
    // Hidden on purpose: opening a comment shows it, so any showing would change this setting.
    manager->TC_Set_Visibility("off");
    manager->TC_Close_Segment();
    State().currentReviewKey = review;
    State().currentReviewNumber = 1;
    State().openCommentKey = comment;
    State().commentNumber = 7;
    addin->newCommentPending = true;
    // Both texts are taken before the call, so they are compared with the segment's own earlier
    // state and not with a spelled-out option string.
    std::string const options = UserOptions(comment);
    std::string const visibility = Visibility(comment);

    ActivateComment(addin, comment, true);

    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(State().openCommentKey, comment);
    EXPECT_EQ(State().currentReviewKey, review);
    EXPECT_EQ(State().commentNumber, 7);
    EXPECT_TRUE(addin->newCommentPending);
    EXPECT_EQ(UserOptions(comment), options) << "not marked seen";
    EXPECT_EQ(Visibility(comment), visibility);
}

// Runs the call twice on one comment, changing only the open comment key in between. The view's
// camera and the saved one differ in position, target and field, so the numbers tell which of them
// is in force.
TEST_F(ActivationTest, OpeningACommentBringsBackItsViewButTheOpenOneIsLeftAlone)
{
    TC_Key const review = MakeReview("Review1", "Ann");
    TC_Key const comment = MakeComment("Comment1-1", 1);
    manager->TC_Open_Segment_By_Key(comment);
    manager->TC_Open_Segment("Camera");
    // The numbers are position (0, 0, 20), target (1, 0, 0), up (0, 1, 0) and a field 8 wide and 7
    // high, followed by the projection. The checks at the end look for 20, 1, 8 and 7.
    manager->TC_Insert_Text(0, 0, 0, EString("CAMERA- 0 0 20 1 0 0 0 1 0 8 7 perspective"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    view->SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 6, 5, "orthographic");
    State().currentReviewKey = review;
    State().currentReviewNumber = 1;

    // With the comment already open the call must leave the camera at z = 10 and width 6.
    State().openCommentKey = comment;
    ActivateComment(addin, comment, true);
    TolvarCamera const kept(view->GetSceneKey());
    EXPECT_NEAR(kept.GetPosition().z, 10, 1e-4) << "the open comment's view is not restored again";
    EXPECT_NEAR(kept.GetWidth(), 6, 1e-4);

    // Clearing the key makes the same comment count as not open, so now the saved camera replaces
    // the view's.
    State().openCommentKey = -1;
    ActivateComment(addin, comment, false);
    EXPECT_EQ(State().openCommentKey, comment);
    TolvarCamera const restored(view->GetSceneKey());
    EXPECT_NEAR(restored.GetPosition().z, 20, 1e-4);
    EXPECT_NEAR(restored.GetTarget().x, 1, 1e-4);
    EXPECT_NEAR(restored.GetWidth(), 8, 1e-4);
    EXPECT_NEAR(restored.GetHeight(), 7, 1e-4);
}

// Starts with review 1 current and one of its comments open, then activates a comment of review 2.
// The review has to change before the comment is opened, because making a review current resets
// the open comment key to -1.
TEST_F(ActivationTest, ACommentOfAnotherReviewMakesThatReviewCurrentFirst)
{
    TC_Key const own = MakeReview("Review1", "Ann");
    TC_Key const other = MakeReview("Review2", "Bob");
    TC_Key const open = MakeComment("Comment1-1", 1);
    TC_Key const target = MakeComment("Comment2-2", 2);
    State().currentReviewKey = own;
    State().currentReviewNumber = 1;
    State().openCommentKey = open;
    // The activate command: logs the key and the comment open when it ran,
    // then makes the review current as the command does.
    Hooks().activateComment = [](EDocument *document, TC_Key key, bool review, bool refresh) {
        // The open comment is written to the log before ActivateReview runs and resets it. The
        // entry therefore proves that the review command ran while the old comment was still the
        // open one.
        calls().push_back("activate " + std::to_string(key) + (review ? " review" : "") + (refresh ? " refresh" : "") +
                          " open " + std::to_string(document->GetView()->GetReviewState().openCommentKey));
        if (review)
            ActivateReview(key, CurrentAddin(), refresh);
    };

    // The last argument is false, yet the review's activation is expected in the log with
    // "refresh".
    ActivateComment(addin, target, false);

    EXPECT_EQ(calls(), (std::vector<std::string>{"activate " + std::to_string(other) + " review refresh open " +
                                                 std::to_string(open)}));
    EXPECT_EQ(State().currentReviewKey, other);
    EXPECT_EQ(State().currentReviewNumber, 2);
    EXPECT_EQ(State().openCommentKey, target);
    // The highest comment number of review 2 in the container.
    EXPECT_EQ(State().commentNumber, 2);
    // The previous comment was closed (hidden); the new one is shown and
    // seen by Ann.
    EXPECT_EQ(Visibility(open), "off");
    // The visibility is searched rather than compared, since only the "lines=on" part matters
    // here.
    EXPECT_NE(Visibility(target).find("lines=on"), std::string::npos) << Visibility(target);
    EXPECT_NE(UserOptions(target).find("Ann"), std::string::npos) << UserOptions(target);
    // Activating a review leaves a new comment pending, so this flag shows that opening the
    // comment cleared it again afterwards.
    EXPECT_FALSE(addin->newCommentPending);
}

// Both cases end with no open comment, the previous one hidden and the shown one marked as seen.
// They differ only in the pending flag, which is raised when the comment belongs to another
// reviewer and stays down for one's own.
TEST_F(ActivationTest, ShowingAnotherReviewersCommentLeavesItClosedAndANewCommentDue)
{
    TC_Key const own = MakeReview("Review1", "Ann");
    MakeReview("Review2", "Bob");
    TC_Key const anns = MakeComment("Comment1-1", 1);
    TC_Key const bobs = MakeComment("Comment2-2", 2);
    struct Case {
        char const *name;
        TC_Key comment;
        bool pending_after;
    };
    // The second pass builds on the scene left by the first. The reviewer's own comment was hidden
    // there as the previous one, and now it has to be shown again.
    for (Case const &c : {Case{"Bob's", bobs, true}, Case{"Ann's", anns, false}}) {
        SCOPED_TRACE(c.name);
        State().currentReviewKey = own;
        State().currentReviewNumber = 1;
        // The comment that is not being shown is made the open one, so each case has a comment to
        // close.
        State().openCommentKey = c.comment == bobs ? anns : bobs;
        // Kept aside because the call resets the open comment key to -1.
        TC_Key const previous = State().openCommentKey;
        // Lowered in each pass, so a raised flag afterwards can only come from the call under
        // test.
        addin->newCommentPending = false;
        ShowCommentView(c.comment, addin);
        EXPECT_EQ(State().openCommentKey, -1);
        EXPECT_EQ(Visibility(previous), "off");
        EXPECT_NE(Visibility(c.comment).find("lines=on"), std::string::npos) << Visibility(c.comment);
        EXPECT_NE(UserOptions(c.comment).find("Ann"), std::string::npos) << "seen";
        EXPECT_EQ(addin->newCommentPending, c.pending_after);
    }
}

// The open comment belongs to review 2 while review 1 is current. A markup tool must not draw into
// it, so that comment is closed, a comment of review 1 is created and captured, and only then is
// the tool made.
TEST_F(ActivationTest, AToolOverAnotherReviewersOpenCommentStartsOneOfOwnReview)
{
    TC_Key const own = MakeReview("Review1", "Ann");
    MakeReview("Review2", "Bob");
    TC_Key const bobs = MakeComment("Comment2-1", 2);
    State().currentReviewKey = own;
    State().currentReviewNumber = 1;
    State().openCommentKey = bobs;
    Hooks().runCreateComment = create_comment_fake;

    addin->OnCommand(0, 33006, 0);

    // The order is the point of this list: the comment exists and its view is captured before the
    // tool is made, and the refresh comes last.
    EXPECT_EQ(calls(), (std::vector<std::string>{"create comment", "capture " + std::to_string(gNewComment),
                                                 "make 33006", "refresh"}));
    EXPECT_EQ(State().openCommentKey, gNewComment);
    EXPECT_NE(UserOptions(gNewComment).find("reviews/review1"), std::string::npos) << UserOptions(gNewComment);
    EXPECT_EQ(Visibility(bobs), "off") << "Bob's comment closed";
    EXPECT_FALSE(addin->newCommentPending);
    EXPECT_EQ(document->GetOperatorMgr()->GetOperator()->GetOperatorID(), LineOperatorId());
    // The tool's message, then the new comment's.
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0].kind, 112);
    EXPECT_EQ(Messages()[1].kind, 111);
    EXPECT_EQ(Messages()[1].text, "Create Markup Comment");
}

// A reply needs two things at once: a pending comment, and a selected comment of another reviewer.
// Each row removes or changes one of them.
TEST_F(ActivationTest, APendingCommentAnswersTheSelectedCommentOfAnotherReviewer)
{
    TC_Key const own = MakeReview("Review1", "Ann");
    MakeReview("Review2", "Bob");
    TC_Key const anns = MakeComment("Comment1-1", 1);
    TC_Key const bobs = MakeComment("Comment2-2", 2);
    // Unlike create_comment_fake, this logs a blank after the words even for an empty parent.
    // Cutting off the fixed prefix below is therefore valid in every case and gives "" for a
    // top-level comment. It makes no segment.
    Hooks().runCreateComment = [](EDocument *, EString const &parent) {
        calls().push_back(std::string("create comment ") + parent.GetAsUTF8());
    };
    struct Case {
        char const *name;
        bool pending;
        TC_Key selected;
        TC_Key reply_to; // -1: a top-level comment, -2: none made
    };
    Case const cases[] = {
        {"another reviewer's comment: a reply", true, bobs, bobs},
        {"one's own comment: top level", true, anns, -1},
        {"nothing selected: top level", true, -1, -1},
        {"no comment pending: none made", false, bobs, -2},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        State().currentReviewKey = own;
        State().currentReviewNumber = 1;
        // No comment is open, so the pending flag alone decides whether one is made.
        State().openCommentKey = -1;
        addin->newCommentPending = c.pending;
        addin->selectedCommentKey = c.selected;
        calls().clear();
        PrepareMarkupComment(addin);
        std::vector<std::string> made;
        // Preparing a comment may log other calls as well, so only the creations are picked out,
        // each reduced to its parent path.
        for (std::string const &call : calls())
            if (call.rfind("create comment", 0) == 0)
                made.push_back(call.substr(std::string("create comment ").size()));
        // Leaves before the checks that need a created comment; made[0] would not exist here.
        if (c.reply_to == -2) {
            EXPECT_TRUE(made.empty());
            continue;
        }
        // Stops the test unless there is exactly one entry, since made[0] is read next.
        ASSERT_EQ(made.size(), 1u);
        if (c.reply_to == -1)
            EXPECT_EQ(made[0], "");
        else
            EXPECT_EQ(Resolve(made[0]), c.reply_to) << made[0];
        EXPECT_FALSE(addin->newCommentPending);
    }
}

// The capture is skipped only when the comment has both markup and a saved view. Lacking either
// one, the open comment is captured.
TEST_F(ActivationTest, ACommentWithMarkupAndASavedViewIsNotCapturedAgain)
{
    TC_Key const own = MakeReview("Review1", "Ann");
    struct Case {
        char const *name;
        bool markup;
        bool saved_view;
        bool captured;
    };
    Case const cases[] = {
        {"markup and a saved view", true, true, false},
        {"markup, no saved view", true, false, true},
        {"empty with a saved view", false, true, true},
        {"empty", false, false, true},
    };
    // Numbers the comments from Comment1-1 upwards, so each case has a fresh segment and inherits
    // no markup or camera from the one before.
    int n = 0;
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        std::string const name = "Comment1-" + std::to_string(++n);
        // The list names the markup segments made inside the comment. Without it the comment
        // starts out empty.
        TC_Key const comment = c.markup ? MakeComment(name.c_str(), 1, {"line_1"}) : MakeComment(name.c_str(), 1);
        if (c.saved_view)
            GiveSavedView(comment);
        State().currentReviewKey = own;
        State().currentReviewNumber = 1;
        State().openCommentKey = comment;
        // With nothing pending and a comment open, no new comment is made and the log can hold a
        // capture at most.
        addin->newCommentPending = false;
        calls().clear();
        PrepareMarkupComment(addin);
        std::vector<std::string> expected;
        if (c.captured)
            expected.push_back("capture " + std::to_string(comment));
        EXPECT_EQ(calls(), expected);
        EXPECT_EQ(frame->GetTabHost()->GetCurrentTab(), addin->GetReviewTreeTab());
        // Moves away from the review tree, so the tab check in the next case proves that the call
        // selected it again.
        frame->GetTabHost()->SelectTab(RedlineTab::kMeasure, 0);
    }
}

// Runs the launchers first on a document with markup edit handlers, then on one without. The
// selected item is set in both halves, so in the second only the handlers are lacking.
TEST_F(ActivationTest, SelectedCommentLaunchersNeedTheMarkupEditHandlers)
{
    MakeReview("Review1", "Ann");
    TC_Key const comment = MakeComment("Comment1-1", 1);
    // Stores the state in the comment as the option "accepted": yes for 1, no for 2, and removed
    // for any other value. The resulting state can thus be read back from the comment.
    Hooks().runSetCommentAccepted = [](EDocument *, TC_Key key, int state) {
        calls().push_back("accepted " + std::to_string(key) + " " + std::to_string(state));
        ITolvarManager *manager = TolvarUtils::Manager();
        manager->TC_Open_Segment_By_Key(key);
        if (state == 1)
            manager->TC_Set_User_Options("accepted=yes");
        else if (state == 2)
            manager->TC_Set_User_Options("accepted=no");
        else
            manager->TC_UnSet_One_User_Option("accepted");
        manager->TC_Close_Segment();
    };
    addin->selectedItemKey = comment;

    // With the handlers, each launcher runs its command and keeps the
    // comment's resulting state.
    struct Case {
        int32_t command;
        int state;
    };
    for (Case const &c : {Case{33023, 1}, Case{33025, 2}, Case{33026, 0}}) {
        // 9 is none of the states 0, 1 and 2, so a match afterwards means the launcher wrote the
        // value.
        addin->selectedAcceptedState = 9;
        calls().clear();
        addin->OnCommand(0, c.command, 0);
        EXPECT_EQ(calls(), (std::vector<std::string>{"accepted " + std::to_string(comment) + " " +
                                                     std::to_string(c.state)}));
        EXPECT_EQ(addin->selectedAcceptedState, c.state) << c.command;
    }

    // A document whose data has no markup edit handlers: nothing, even
    // with a selected key.
    Hooks().makeMarkupEditHolder = nullptr;
    EDocument *bare = Open();
    ASSERT_NE(bare, nullptr);
    // The rest of the test means something only if this document really has no handlers, so it
    // stops here otherwise.
    ASSERT_EQ(CurrentDocumentData(addin)->MarkupEdit(), nullptr);
    addin->selectedAcceptedState = 9;
    calls().clear();
    // Each action is tried through its command number and then by a direct call, since both routes
    // must do nothing.
    for (int32_t command : {33023, 33025, 33026, 33022})
        addin->OnCommand(0, command, 0);
    AcceptSelectedComment(addin);
    RejectSelectedComment(addin);
    ClearSelectedCommentState(addin);
    DeleteSelectedComment(addin);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(addin->selectedAcceptedState, 9);
    EXPECT_EQ(addin->selectedItemKey, comment);
}

// Sets a style on the review's segment and checks that activating it copies each part into the
// view's state. A second, plain review then shows which parts have a default and which carry over.
TEST_F(ActivationTest, ActivatingAReviewLoadsItsStyleIntoTheView)
{
    TC_Key const review = MakeReview("Review3", "Ann");
    manager->TC_Open_Segment_By_Key(review);
    manager->TC_Set_Line_Weight(2.7);
    // Three results come from this one text: the plain family name "arial", the effects value 3
    // for italic and bold together, and the size 0.25.
    manager->TC_Set_Text_Font("name='arial-GDI-VECTOR-ITALIC-BOLD', size=0.25 oru");
    manager->TC_Set_Color_By_Value("faces", "RGB", 0.2, 0.4, 0.6);
    manager->TC_Close_Segment();
    // The highest number is found by value and within the review. Of 4 and 11 the answer is 11,
    // although "4" sorts after "11" as text, and the 30 belongs to review 2 and must not count.
    MakeComment("Comment3-4", 3);
    MakeComment("Comment3-11", 3);
    MakeComment("Comment2-30", 2);
    // An arbitrary key, there only so that the reset to -1 can be seen.
    State().openCommentKey = 55;

    ActivateReview(review, addin, false);

    EXPECT_EQ(State().currentReviewKey, review);
    EXPECT_EQ(State().currentReviewNumber, 3);
    EXPECT_EQ(State().openCommentKey, -1);
    EXPECT_EQ(State().commentNumber, 11);
    EXPECT_EQ(view->GetCurrentMode(), 2);
    EXPECT_TRUE(addin->newCommentPending);
    EXPECT_EQ(State().styleLineWeight, 2) << "floored";
    EXPECT_EQ(EString(State().styleFontName).CompareNoCase(EString("arial")), 0)
        << State().styleFontName.GetAsUTF8();
    EXPECT_EQ(State().styleFontEffects, 3);
    EXPECT_FLOAT_EQ(State().styleFontSize, 0.25f);
    EXPECT_NEAR(State().styleColor[0], 0.2f, 1e-5);
    EXPECT_NEAR(State().styleColor[1], 0.4f, 1e-5);
    EXPECT_NEAR(State().styleColor[2], 0.6f, 1e-5);

    // A review that sets no line weight and no font: weight 1, the font
    // left as it was.
    TC_Key const plain = MakeReview("Review4", "Ann");
    ActivateReview(plain, addin, false);
    EXPECT_EQ(State().currentReviewNumber, 4);
    // No comment of review 4 exists, so the count starts from 0 and the 11 of review 3 is not
    // carried over.
    EXPECT_EQ(State().commentNumber, 0);
    EXPECT_EQ(State().styleLineWeight, 1);
    EXPECT_EQ(State().styleFontEffects, 3);
    EXPECT_FLOAT_EQ(State().styleFontSize, 0.25f);
}

// The selection may be a piece of markup instead of the comment itself. The reply has to find the
// comment that holds it and pass that comment's path as the parent.
TEST_F(ActivationTest, ReplyingAnswersTheCommentHoldingTheItem)
{
    TC_Key const own = MakeReview("Review1", "Ann");
    MakeReview("Review2", "Bob");
    TC_Key const bobs = MakeComment("Comment2-2", 2, {"line_1"});
    manager->TC_Open_Segment_By_Key(bobs);
    // "line_1" was made by MakeComment, so this open serves to get its key.
    TC_Key const item = manager->TC_KOpen_Segment("line_1");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    State().currentReviewKey = own;
    State().currentReviewNumber = 1;
    Hooks().runCreateComment = [](EDocument *, EString const &parent) {
        calls().push_back(std::string("create comment ") + parent.GetAsUTF8());
    };
    addin->selectedCommentKey = item;
    addin->OnCommand(0, 33083, 0);
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[0], "select -1");
    // The path is resolved back to a key, so the check depends on which segment it names and not
    // on how it is spelled.
    EXPECT_EQ(Resolve(calls()[1].substr(std::string("create comment ").size())), bobs) << calls()[1];
    EXPECT_EQ(calls()[2], "select -1");
    // Not in a comment: nothing.
    calls().clear();
    // The model segment lies above the comments, so no comment holds it and no reply is due.
    ReplyToComment(addin, model_key);
    EXPECT_TRUE(calls().empty());

    // A comment of another configuration: comment mode is left and the
    // view shows that configuration before the reply is made.
    view->SetConfig(view->GetCurrentConfigKey(0), false);
    manager->TC_Open_Segment_By_Key(model_key);
    TC_Key const config = manager->TC_KOpen_Segment("config-other");
    // Several levels are opened by one call and left by one close. With the model and the
    // configuration that makes three opens for the three closes below.
    TC_Key const elsewhere = manager->TC_KOpen_Segment("sheet/SheetReviews/Comment2-5");
    manager->TC_Set_User_Options("review=reviews/review2");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // If the view already showed this configuration, the switch checked below would prove nothing.
    ASSERT_NE(view->GetCurrentConfigKey(0), config);
    State().currentReviewKey = own;
    ReplyToComment(addin, elsewhere);
    ASSERT_GE(calls().size(), 2u);
    EXPECT_EQ(calls()[0], "exit comment mode");
    EXPECT_EQ(view->GetCurrentConfigKey(0), config);
    // The creation is the last entry but one, before the closing "select -1". It is counted from
    // the end because the switch of configuration may log more entries after the first.
    EXPECT_EQ(Resolve(calls()[calls().size() - 2].substr(std::string("create comment ").size())), elsewhere);
    EXPECT_EQ(calls().back(), "select -1");
}

// Checks that the launchers hand their arguments on unchanged, and in the right order, to the
// commands behind them.
TEST_F(ActivationTest, LaunchersRunTheirCommandsForTheCurrentDocument)
{
    // The reviewer's review: name, phone, e-mail and identifier, in order.
    ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Phone", "555"), platform::Status::Ok);
    ASSERT_EQ(platform::config::set_profile_string("Reviewer", "EMail", "a@b"), platform::Status::Ok);
    ASSERT_EQ(platform::config::set_profile_string("Reviewer", "ReviewID", "r-1"), platform::Status::Ok);
    // The parts are joined with bars, so two swapped arguments would show up in the logged text.
    Hooks().runCreateReview = [](EDocument *, EString const &name, EString const &phone, EString const &email,
                                 EString const &id) {
        calls().push_back(std::string("create review ") + name.GetAsUTF8() + "|" + phone.GetAsUTF8() + "|" +
                          email.GetAsUTF8() + "|" + id.GetAsUTF8());
    };
    CreateCurrentReview();
    EXPECT_EQ(calls(), (std::vector<std::string>{"create review Ann|555|a@b|r-1"}));
    calls().clear();

    OpenComment(12, true);
    SelectMarkup(13, 1);
    DeleteMarkupItem(14);
    LeaveComment();
    EXPECT_EQ(calls(), (std::vector<std::string>{"show 12 refresh", "select 13", "delete 14", "leave comment"}));
    // Without the add-in object of the thread or a view, no comment.
    EXPECT_EQ(CreateCommentWithView(nullptr), -1);
    EXPECT_EQ(FrameCommandId(addin, 33113), frame->FrameCommandId(addin, 33113));
    // The comparison above would also hold if both sides returned 0, the answer for an unknown
    // command, so a real number is required here.
    EXPECT_NE(FrameCommandId(addin, 33113), 0);
    EXPECT_EQ(FrameCommandId(addin, 12345), 0);
}

TEST_F(ActivationTest, ACommentWithViewIsMadeAndCaptured)
{
    MakeReview("Review1", "Ann");
    // create_comment_fake builds the segment name and the review option from this number, so it
    // must be set before the comment is made.
    State().currentReviewNumber = 1;
    Hooks().runCreateComment = create_comment_fake;
    TC_Key const made = CreateCommentWithView(view);
    EXPECT_EQ(made, gNewComment);
    EXPECT_EQ(calls(), (std::vector<std::string>{"create comment", "capture " + std::to_string(gNewComment)}));
}

} // namespace
