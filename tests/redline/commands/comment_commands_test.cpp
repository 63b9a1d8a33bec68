/*
 * Comments and replies as the commands make them, storing a comment's
 * view, opening, showing and leaving comments, and the hook slots the rest
 * of the add-in runs the commands through.
 */
#include "tests/redline/commands/commands_fixture.h"

#include <algorithm>
#include <functional>

#include "platform/config/config.h"
#include "redline/addin/addin_lookups.h"
#include "redline/commands/comment_commands.h"
#include "redline/commands/review_commands.h"

namespace commands_test {
namespace {

constexpr int64_t kClock = 4102444800LL; // 2100-01-01, beyond 32 bits
// Gives the same instant on each call, so the test can compare a comment's "datetime" option with
// the exact text 4102444800.
int64_t test_clock() { return kClock; }

// Fixes what the comment commands read from outside the document: the reviewer's name in the
// profile and the time. The name matters for more than texts: a review made for "Ann" counts as
// one's own and one made for "Bob" as another's, and ECmdShowComment acts differently on the two.
class CommentCommandsTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the rest would go on with a fixture that is half set up.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Ann"), platform::Status::Ok);
        // Needs no counterpart here, since the base TearDown puts the clock back with a null
        // pointer.
        platform::set_wall_clock(test_clock);
    }

    /* Review1 for reviewer Ann, current. */
    void make_review(char const *reviewer = "Ann")
    {
        // Running this again adds another review and makes that one current, which the activation
        // test uses to have two of them.
        ECmdCreateReview review(document, EString(reviewer), EString(""), EString(""), EString("r-1"));
        run(review);
    }

    // Takes the new comment's key from the view's state, where the command leaves it as the open
    // comment. If the command made nothing, this would return whatever was open before, so the
    // reply test asserts that the key differs from the parent's.
    TC_Key create_comment(EString const &parent = EString())
    {
        ECmdCreateComment create(document, parent);
        run(create);
        return view->GetReviewState().openCommentKey;
    }

    // Decides what a reply takes over from its comment: with true the quoted description and the
    // markup, with false neither of them.
    void set_keep(bool keep)
    {
        view->GetSystemOptions()->GetReviewInfo()->GetBaseCommentInfo().keepDescription = keep;
    }

    std::string first_text(TC_Key key, char const *sub)
    {
        std::vector<std::string> const found = texts(child(key, sub));
        return found.empty() ? std::string("<none>") : found.front();
    }
};

// The two counters on the root hold the next number to give, not the number of comments. With no
// counter there, the first comment gets 1 and "2" is stored; the second is then named Comment1-2
// and has a title ending in 2.
TEST_F(CommentCommandsTest, FirstCommentOfAFreshDocument)
{
    make_review();
    // Has to be absent beforehand, otherwise the numbers below would not show how a document
    // without counters starts.
    ASSERT_FALSE(has_option(model->GetRootKey(), "commentcount"));
    TC_Key const comment = create_comment();

    TC_Key const reviews = sheet_reviews();
    ASSERT_NE(reviews, -1);
    EXPECT_EQ(child(reviews, "Comment1-1"), comment);
    EXPECT_EQ(view->GetReviewState().openCommentKey, comment);
    EXPECT_EQ(view->GetReviewState().commentNumber, 1);
    EXPECT_EQ(option(model->GetRootKey(), "commentcount"), "2");
    EXPECT_EQ(option(model->GetRootKey(), "topcommentcount"), "2");
    EXPECT_EQ(option(comment, "review"), "reviews/review1");
    EXPECT_EQ(option(comment, "commentnumber"), "1");
    EXPECT_EQ(option(comment, "datetime"), std::to_string(kClock));
    EXPECT_EQ(first_text(comment, "Title"), text_of(ResourceString(33079)) + "1");
    EXPECT_EQ(first_text(comment, "Description"), " ");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // check. The camera values after the prefix are left open.
    EXPECT_EQ(first_text(comment, "Camera").rfind("CAMERA- ", 0), 0u) << first_text(comment, "Camera");
    EXPECT_FALSE(has_option(comment, "parentpath"));
    EXPECT_TRUE(model->GetModified(0));
    EXPECT_TRUE(model->GetModified(1));

    TC_Key const second = create_comment();
    EXPECT_EQ(child(reviews, "Comment1-2"), second);
    EXPECT_EQ(view->GetReviewState().openCommentKey, second);
    EXPECT_EQ(first_text(second, "Title"), text_of(ResourceString(33079)) + "2");
}

// Gives the parent a decision, a reader, a markup item and a description of two lines, then checks
// one by one which of them the reply takes over.
TEST_F(CommentCommandsTest, ReplyQuotesItsCommentAndDropsItsDecision)
{
    set_type("assembly");
    make_review();
    TC_Key const parent = create_comment();
    make(parent, "arc_1");
    // One plain line and one that already starts with ">", because quoting treats the two
    // differently.
    ECmdSetCommentDescription describe(document, parent, EString("first line\n>quoted"), false);
    run(describe);
    ECmdSetCommentAccepted accept(document, parent, 1);
    run(accept);
    manager->TC_Open_Segment_By_Key(parent);
    manager->TC_Set_User_Options("seenby=Bob");
    manager->TC_Close_Segment();
    // Read before the reply is made, as the reply's title is a resource text followed by this one.
    std::string const parent_title = first_text(parent, "Title");

    set_keep(true);
    EString const parent_path = MakeRelativeSegmentPath(document, parent);
    TC_Key const reply = create_comment(parent_path);
    ASSERT_NE(reply, parent);
    // The first line stays blank for the answer. Below it "first line" becomes ">  Ann: first
    // line", while ">quoted" only gets "> " in front and no name.
    EXPECT_EQ(first_text(reply, "Description"), " \r\n>  Ann: first line\n> >quoted");
    EXPECT_EQ(option(reply, "parentpath"), text_of(parent_path));
    EXPECT_EQ(first_text(reply, "Title"), text_of(ResourceString(33085)) + parent_title);
    EXPECT_FALSE(has_option(reply, "accepted"));
    // Not the comment's readers: only its maker, who saw it being made.
    EXPECT_EQ(option(reply, "seenby").find("Bob"), std::string::npos) << option(reply, "seenby");
    // The decision is dropped from the reply only; the parent keeps the "yes" it got from the
    // value 1 above.
    EXPECT_EQ(option(parent, "accepted"), "yes");
    // The comment's markup came along.
    EXPECT_NE(child(reply, "arc_1"), -1);
}

// The counterpart of the test above: the parent has words and an item, yet the reply's description
// is the same single space that a new top comment gets.
TEST_F(CommentCommandsTest, ReplyWithoutKeepingStartsBlank)
{
    make_review();
    TC_Key const parent = create_comment();
    make(parent, "arc_1");
    ECmdSetCommentDescription describe(document, parent, EString("words"), false);
    run(describe);
    set_keep(false);
    TC_Key const reply = create_comment(MakeRelativeSegmentPath(document, parent));
    EXPECT_EQ(first_text(reply, "Description"), " ");
    EXPECT_EQ(child(reply, "arc_1"), -1);
}

// The name goes before the first line that is not itself a quote. For ">old\nnew\nmore" the first
// line becomes "> >old", the second ">  Ann: new" and the third "> more". An empty or blank
// description gives only the blank answer line, and a final newline is kept without a quote mark
// after it. Being a plain function of two texts, it needs no document and so no fixture.
TEST(QuoteParentDescriptionTest, QuotesLineByLineNamingTheReviewerOnce)
{
    struct Case {
        char const *description;
        char const *quoted;
    };
    static constexpr Case kCases[] = {
        {"", " \r\n"},
        {" ", " \r\n"},
        {"one", " \r\n>  Ann: one"},
        {"first line\n>quoted", " \r\n>  Ann: first line\n> >quoted"},
        {">old\nnew\nmore", " \r\n> >old\n>  Ann: new\n> more"},
        {"end\n", " \r\n>  Ann: end\n"},
    };
    for (Case const &c : kCases)
        EXPECT_EQ(text_of(QuoteParentDescription(EString(c.description), EString("Ann"))), c.quoted)
            << c.description;
}

/* A capture built for a comment deleted before it runs makes nothing: no
 * comment again, no "Camera" below it. */
TEST_F(CommentCommandsTest, CaptureOfADeletedCommentMakesNothing)
{
    make_review();
    TC_Key const comment = create_comment();
    TC_Key const reviews = sheet_reviews();
    // Built while the comment still exists and run after it is gone, so the command holds a stale
    // key.
    ECmdCaptureCommentView capture(document, comment);
    view->GetReviewState().openCommentKey = -1;
    manager->TC_Delete_By_Key(comment);
    // Making the comment has already set this flag; it is cleared so that the last check sees only
    // what the capture does.
    model->SetModified(0, false);
    run(capture);
    EXPECT_EQ(child(reviews, "Comment1-1"), -1);
    EXPECT_FALSE(model->GetModified(0));
}

TEST_F(CommentCommandsTest, ExitCommentModeClosesAndLeavesTheReview)
{
    make_review();
    create_comment();
    // Mode 2 is set beforehand so that the return to mode 1 can be observed.
    view->SetCurrentMode(2, view->GetCurrentConfigKey(0));
    ECmdExitCommentMode exit(document, true);
    run(exit);
    EXPECT_EQ(view->GetReviewState().openCommentKey, -1);
    EXPECT_EQ(view->GetReviewState().currentReviewKey, -1);
    EXPECT_EQ(view->GetCurrentMode(), 1);
}

// The saved view is the "Camera" subsegment. ECmdCreateComment writes one, so the first comment is
// closed and the review tree marked dirty; make_comment() writes none, so the second stays open
// and the tree is left alone.
TEST_F(CommentCommandsTest, LeavingClosesOnlyACommentWithASavedView)
{
    make_review();
    TC_Key const comment = create_comment();
    ASSERT_NE(child(comment, "Camera"), -1);
    ECmdLeaveComment leave(document);
    run(leave);
    EXPECT_EQ(view->GetReviewState().openCommentKey, -1);
    EXPECT_TRUE(addin->reviewTreeDirty);

    // Still true from the first leave, so it must be reset before the second can be judged.
    addin->reviewTreeDirty = false;
    TC_Key const bare = make_comment("Comment1-9");
    view->GetReviewState().openCommentKey = bare;
    ECmdLeaveComment again(document);
    run(again);
    EXPECT_EQ(view->GetReviewState().openCommentKey, bare);
    EXPECT_FALSE(addin->reviewTreeDirty);
}

// The profile names Ann, so a comment in Bob's review is shown without being opened: comment mode
// is left, no review stays current, and a single event carries the comment's key.
TEST_F(CommentCommandsTest, ShowingAnotherReviewersCommentLeavesCommentMode)
{
    make_review("Bob");
    TC_Key const comment = create_comment();
    // The list also holds commands run from within other commands, so it is emptied to leave only
    // what showing sets off.
    runner()->ClearExecuted();
    ECmdShowComment show(document, comment, true);
    run(show);
    EXPECT_EQ(view->BehaviorStopCount(), 1);
    auto const &ran = runner()->Executed();
    EXPECT_NE(std::find(ran.begin(), ran.end(), "ECmdExitCommentMode"), ran.end());
    EXPECT_EQ(view->GetReviewState().currentReviewKey, -1);
    auto const shown = sent(nevraview::kEventCommentShown);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].event.Payload<int32_t>(), comment);
}

TEST_F(CommentCommandsTest, ShowingOnesOwnCommentOpensIt)
{
    make_review("Ann");
    TC_Key const first = create_comment();
    TC_Key const second = create_comment();
    // The second comment must be the open one here, or opening the first would not be a visible
    // change.
    ASSERT_EQ(view->GetReviewState().openCommentKey, second);
    runner()->ClearExecuted();
    ECmdShowComment show(document, first, false);
    run(show);
    auto const &ran = runner()->Executed();
    EXPECT_NE(std::find(ran.begin(), ran.end(), "ECmdActivateComment"), ran.end());
    EXPECT_EQ(view->GetReviewState().openCommentKey, first);
    // With false as the last argument no event is sent here; the tests that pass true expect
    // exactly one.
    EXPECT_TRUE(sent(nevraview::kEventCommentShown).empty());
}

// The same command takes three kinds of key: a review's makes that review current, -1 closes the
// open comment, and a comment's opens it.
TEST_F(CommentCommandsTest, ActivatingMakesAReviewCurrentOrClosesTheOpenComment)
{
    make_review();
    TC_Key const first = view->GetReviewState().currentReviewKey;
    // Bob's review becomes current, so activating the first one has something to change.
    make_review("Bob");
    ASSERT_NE(view->GetReviewState().currentReviewKey, first);
    ECmdActivateComment review(document, first, true, false);
    run(review);
    EXPECT_EQ(view->GetReviewState().currentReviewKey, first);
    EXPECT_EQ(view->GetReviewState().currentReviewNumber, 1);

    TC_Key const comment = create_comment();
    ASSERT_EQ(view->GetReviewState().openCommentKey, comment);
    ECmdActivateComment none(document, -1, false, false);
    run(none);
    EXPECT_EQ(view->GetReviewState().openCommentKey, -1);
    ECmdActivateComment open(document, comment, false, false);
    run(open);
    EXPECT_EQ(view->GetReviewState().openCommentKey, comment);
}

TEST_F(CommentCommandsTest, ShowingACommentOfAnotherSheetActivatesThatSheet)
{
    make_review("Ann");
    TC_Key const first_sheet = view->GetActiveSheetKey();
    TC_Key const other_sheet = make(view->GetCurrentConfigKey(0), "sheet2");
    // Written by hand because make_comment() puts its comments below the active sheet, and this
    // one has to lie on the other.
    TC_Key const comment = make(other_sheet, "SheetReviews/Comment1-3");
    manager->TC_Open_Segment_By_Key(comment);
    // Ties the comment to Ann's review, so it counts as one's own and is opened once its sheet is
    // active.
    manager->TC_Set_User_Options("review=reviews/review1");
    manager->TC_Close_Segment();
    ASSERT_NE(other_sheet, first_sheet);
    runner()->ClearExecuted();

    ECmdShowComment show(document, comment, true);
    run(show);

    auto const &ran = runner()->Executed();
    EXPECT_NE(std::find(ran.begin(), ran.end(), "ECmdActivateSheet"), ran.end());
    EXPECT_EQ(view->GetActiveSheetKey(), other_sheet);
    EXPECT_EQ(view->GetReviewState().openCommentKey, comment);
    auto const shown = sent(nevraview::kEventCommentShown);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].event.Payload<int32_t>(), comment);
}

TEST_F(CommentCommandsTest, ShowingNothingOrAGoneCommentStops)
{
    ECmdShowComment none(document, -1, true);
    run(none);
    TC_Key const gone = make_comment("Comment1-5");
    TC_Key const reviews = sheet_reviews();
    // The key is still good when the command is built and gone when it runs.
    ECmdShowComment stale(document, gone, true);
    manager->TC_Delete_By_Key(gone);
    run(stale);
    // Both calls stop the running behavior even though neither finds a comment to show.
    EXPECT_EQ(view->BehaviorStopCount(), 2);
    EXPECT_EQ(child(reviews, "Comment1-5"), -1);
    EXPECT_TRUE(sent(nevraview::kEventCommentShown).empty());
}

// Calls each slot the way the rest of the add-in does and checks which command it starts. The
// cases share one comment and one item and run in order, so the item must be selected before the
// case that deletes it.
TEST_F(CommentCommandsTest, HookSlotsRunTheirCommands)
{
    make_review();
    TC_Key const comment = create_comment();
    TC_Key const item = make(comment, "arc_1");
    RedlineHooks const &h = Hooks();
    struct Case {
        std::function<void()> call;
        char const *command;
    };
    std::vector<Case> const cases = {
        {[&] { h.runSetCommentAccepted(document, comment, 1); }, "ECmdSetCommentAccepted"},
        {[&] { h.runSetCommentDescription(document, comment, EString("d")); }, "ECmdSetCommentDescription"},
        {[&] { h.runCaptureCommentView(document, comment); }, "ECmdCaptureCommentView"},
        {[&] { h.runSelectMarkup(document, item, false); }, "ECmdSelectMarkup"},
        {[&] { h.runDeleteMarkup(document, item); }, "ECmdDeleteMarkup"},
        {[&] { h.runLeaveComment(document); }, "ECmdLeaveComment"},
        {[&] { h.runShowComment(document, -1, false); }, "ECmdShowComment"},
        {[&] { h.activateComment(document, -1, false, false); }, "ECmdActivateComment"},
        {[&] { h.exitCommentMode(document, false); }, "ECmdExitCommentMode"},
        {[&] { h.switchMeasureOperator(document, true); }, "ECmdSwitchMeasureOperator"},
        {[&] { h.runCreateComment(document, EString()); }, "ECmdCreateComment"},
        {[&] { h.runCreateReview(document, EString("C"), EString(), EString(), EString("r")); }, "ECmdCreateReview"},
    };
    for (Case const &c : cases) {
        runner()->ClearExecuted();
        c.call();
        // Also protects the next line, since front() on an empty list is undefined.
        ASSERT_FALSE(runner()->Executed().empty()) << c.command;
        // Only the first entry is compared, because a command may run others, which are listed
        // after it.
        EXPECT_EQ(runner()->Executed().front(), c.command);
    }
    // Shows that the slots pass their arguments on: the decision reached this comment and the
    // deletion reached this item.
    EXPECT_EQ(option(comment, "accepted"), "yes");
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(item));
}

} // namespace
} // namespace commands_test
