/*
 * The command frame: how a command names its segment, that a command
 * left unrun changes nothing, and what the command runner notes.
 */
#include "tests/redline/commands/commands_fixture.h"

#include "redline/commands/delete_commands.h"
#include "redline/commands/review_commands.h"
#include "redline/commands/select_command.h"

namespace commands_test {
namespace {

using MarkupCommandTest = CommandsTest;

// Each path is worked out from the key alone, after the segment is closed again. "/p1/p2/p3/p4/p5"
// loses p1 and p2 and is stored as "p3/p4/p5", with no leading slash.
TEST_F(MarkupCommandTest, RelativePathDropsTheFirstTwoNames)
{
    struct Case {
        char const *made;     // below the root
        char const *expected; // stored path, not an album
    };
    // "/a/b" has two names: what is left after the rule names no segment
    // below the model, so it is stored as none.
    static constexpr Case kCases[] = {
        {"/p1/p2/p3/p4/p5", "p3/p4/p5"},
        {"/q1/q2/q3", "q3"},
        {"/a/b", " "},
        {"/solo", " "},
    };
    for (Case const &c : kCases) {
        TC_Key const key = manager->TC_KOpen_Segment(c.made);
        // The opening call leaves the new segment open, so it is closed at once to keep opens and
        // closes paired over the loop.
        manager->TC_Close_Segment();
        EXPECT_EQ(text_of(MakeRelativeSegmentPath(document, key)), c.expected) << c.made;
    }
    // A key of -1 and a null document both give the single space that stands for no segment. The
    // check below takes an empty string as none too.
    EXPECT_EQ(text_of(MakeRelativeSegmentPath(document, -1)), " ");
    EXPECT_EQ(text_of(MakeRelativeSegmentPath(nullptr, view->GetActiveSheetKey())), " ");
    EXPECT_TRUE(IsNoSegmentPath(EString(" ")));
    EXPECT_TRUE(IsNoSegmentPath(EString("")));
    EXPECT_FALSE(IsNoSegmentPath(EString("ab")));

    // In an album the same five-name segment gets "../" in front of what is left, while the path
    // for no segment stays a bare space.
    model->SetAlbum(true);
    TC_Key const five = manager->TC_KOpen_Segment("/p1/p2/p3/p4/p5");
    manager->TC_Close_Segment();
    EXPECT_EQ(text_of(MakeRelativeSegmentPath(document, five)), "../p3/p4/p5");
    EXPECT_EQ(text_of(MakeRelativeSegmentPath(document, -1)), " ");
    model->SetAlbum(false);
}

TEST_F(MarkupCommandTest, StoredPathOpensTheSameSegmentBelowTheModel)
{
    TC_Key const comment = make_comment("Comment1-1");
    // The segment made as "Comment1-1" appears in lower case in the stored path, so the search
    // text is lower case too.
    EString const path = MakeRelativeSegmentPath(document, comment);
    EXPECT_NE(text_of(path).find("sheetreviews/comment1-1"), std::string::npos) << text_of(path);
    EXPECT_EQ(FindRelativeSegment(document, path), comment);
    EXPECT_EQ(OpenRelativeSegment(document, path), comment);
    // A path that names nothing is found as nothing, and nothing is made.
    EXPECT_EQ(FindRelativeSegment(document, EString("nowhere/at/all")), -1);
    // Making the path would have had to create "nowhere" first, so its absence shows that the
    // failed lookup added nothing.
    EXPECT_EQ(child(model->GetModelKey(), "nowhere"), -1);
    EXPECT_EQ(FindRelativeSegment(document, EString(" ")), -1);
    EXPECT_EQ(OpenRelativeSegment(document, EString(" ")), -1);
}

TEST_F(MarkupCommandTest, CommandsLeftUnrunChangeNothing)
{
    TC_Key const comment = make_comment("Comment1-1");
    {
        ECmdDeleteMarkup drop(document, comment);
        ECmdCreateReview review(document, EString("Ann"), EString(""), EString("a@b"), EString("r-1"));
        ECmdSetCommentAccepted accept(document, comment, 1);
    }
    EXPECT_TRUE(TolvarUtils::IsValidSegmentKey(comment));
    EXPECT_EQ(child(model->GetRootKey(), "Reviews"), -1);
    EXPECT_FALSE(has_option(comment, "accepted"));
    EXPECT_FALSE(model->GetModified(0));
    EXPECT_FALSE(model->GetModified(1));
    EXPECT_TRUE(runner()->Executed().empty());
}

TEST_F(MarkupCommandTest, RunnerNotesTheClassOfEachCommand)
{
    ECmdSelectMarkup select(document, -1, false);
    ECmdSwitchMeasureOperator off(document, true);
    run(select);
    run(off);
    // The whole list is compared, so the order of the runs counts and an extra entry fails. The
    // selection is noted although its key is -1.
    std::vector<std::string> const expected = {"ECmdSelectMarkup", "ECmdSwitchMeasureOperator"};
    EXPECT_EQ(runner()->Executed(), expected);
}

TEST_F(MarkupCommandTest, CommandWithoutDocumentDoesNothing)
{
    ECmdCreateReview review(nullptr, EString("Ann"), EString(""), EString(""), EString("r"));
    // The key names a live segment, so only the null document can keep the deletion from
    // happening.
    ECmdDeleteMarkup drop(nullptr, view->GetActiveSheetKey());
    ECmdSwitchMeasureOperator off(nullptr, false);
    run(review);
    run(drop);
    run(off);
    EXPECT_EQ(child(model->GetRootKey(), "Reviews"), -1);
    EXPECT_TRUE(TolvarUtils::IsValidSegmentKey(view->GetActiveSheetKey()));
    EXPECT_TRUE(sent(nevraview::kEventMeasureOff).empty());
}

} // namespace
} // namespace commands_test
