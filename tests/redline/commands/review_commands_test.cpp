/*
 * Reviews, a comment's decision and its description as the commands write
 * them.
 */
#include "tests/redline/commands/commands_fixture.h"

#include <cmath>

#include "redline/commands/review_commands.h"

namespace commands_test {
namespace {

using ReviewCommandsTest = CommandsTest;

// The constructor's arguments land in two places: name, phone and e-mail become prefixed texts in
// "Info", while the id becomes the "reviewid" option of the review segment itself.
TEST_F(ReviewCommandsTest, FirstReviewHoldsTheReviewerAndItsId)
{
    ECmdCreateReview review(document, EString("Ann"), EString(""), EString("a@b"), EString("r-1"));
    run(review);

    TC_Key const reviews = child(model->GetRootKey(), "Reviews");
    ASSERT_NE(reviews, -1);
    EXPECT_EQ(visibility(reviews), "off");
    EXPECT_NE(rendering_options(reviews).find("attribute lock=visibility"), std::string::npos)
        << rendering_options(reviews);
    TC_Key const first = child(reviews, "Review1");
    ASSERT_NE(first, -1);
    EXPECT_EQ(option(first, "reviewid"), "r-1");
    TC_Key const info = child(first, "Info");
    ASSERT_NE(info, -1);
    EXPECT_EQ(visibility(info), "off");
    // The empty phone still gets its entry, a single blank after the prefix, so the list holds
    // three texts in a fixed order. Comparing the whole vector also fails on an extra or reordered
    // text.
    std::vector<std::string> const expected = {"NAME-Ann", "PHONE- ", "EMAIL-a@b"};
    EXPECT_EQ(texts(info), expected);

    ViewReviewState const &state = view->GetReviewState();
    EXPECT_EQ(state.currentReviewNumber, 1);
    EXPECT_EQ(state.currentReviewKey, first);
    EXPECT_TRUE(model->GetModified(0));
    EXPECT_TRUE(model->GetModified(1));
    EXPECT_EQ(runner()->Executed(), std::vector<std::string>{"ECmdCreateReview"});
}

TEST_F(ReviewCommandsTest, LaterReviewsGoOneAboveTheHighestNumber)
{
    ECmdCreateReview first(document, EString("Ann"), EString(""), EString(""), EString("r-1"));
    run(first);
    TC_Key const reviews = child(model->GetRootKey(), "Reviews");
    // With "Review1" and "Review7" present, counting the segments would give 3 and filling the
    // first gap would give 2. Only the highest number plus one gives 8.
    make(reviews, "Review7");
    ECmdCreateReview next(document, EString("Bob"), EString(""), EString(""), EString("r-2"));
    run(next);
    TC_Key const eighth = child(reviews, "Review8");
    ASSERT_NE(eighth, -1);
    EXPECT_EQ(view->GetReviewState().currentReviewNumber, 8);
    EXPECT_EQ(view->GetReviewState().currentReviewKey, eighth);
    EXPECT_EQ(texts(child(eighth, "Info")).front(), "NAME-Bob");
}

/* Written quoted, an id holding the option grammar's separators reads
 * back as given and adds no option of its own. */
TEST_F(ReviewCommandsTest, ReviewIdWithSeparatorsReadsBackUnchanged)
{
    ECmdCreateReview review(document, EString("Ann"), EString(""), EString(""), EString("r,1=x"));
    run(review);
    TC_Key const first = child(child(model->GetRootKey(), "Reviews"), "Review1");
    ASSERT_NE(first, -1);
    EXPECT_EQ(option(first, "reviewid"), "r,1=x");
    // Read without quotes, the comma would end the id at "r" and leave "1=x" as a second option.
    // That is why an option named "1" is looked for here.
    EXPECT_FALSE(has_option(first, "1"));
}

TEST_F(ReviewCommandsTest, BaseFontSizeFollowsTheModelSize)
{
    struct Case {
        float radius;
        int type;
        int points; // radius x share x 2834.65 + 0.5, truncated, brought down to a standard size
    };
    // The share is 0.015 for a drawing and 0.05 for an assembly or a part, and 2834.65 is the
    // number of points in a metre (72 / 0.0254). So 0.3 x 0.015 x 2834.65 + 0.5 gives 13.25. A
    // result that truncates to 0 is raised to 1.
    static constexpr Case kCases[] = {
        {0.3f, TolvarModel::kDrawing, 12},   // 13.25 -> 13 -> 12
        {0.05f, TolvarModel::kAssembly, 6},  // 7.59 -> 7 -> 6
        {0.05f, TolvarModel::kPart, 6},
        {0.0f, TolvarModel::kPart, 1},       // 0.5 -> 0
        {0.005f, TolvarModel::kPart, 1},     // 1.2 -> 1
        {0.0112f, TolvarModel::kPart, 2},    // 2.09 -> 2
        {0.2f, TolvarModel::kPart, 28},      // 28.85 -> 28
        {0.3f, TolvarModel::kPart, 36},      // 43.0 -> 43 -> 36
        {0.5f, TolvarModel::kPart, 48},      // 71.37 -> 71 -> 48
        {1.0f, TolvarModel::kPart, 142},     // 142.2: from 72 up kept
    };
    for (Case const &c : kCases)
        EXPECT_EQ(ECmdCreateReview::BaseFontPoints(c.radius, c.type), c.points) << c.radius << " " << c.type;
    // Converting a NaN to an integer is undefined in C++, so a radius that is not a number needs
    // an answer of its own: the smallest size, 1.
    EXPECT_EQ(ECmdCreateReview::BaseFontPoints(std::nanf(""), TolvarModel::kPart), 1);
}

TEST_F(ReviewCommandsTest, ReviewSetsTheBaseFontSizeFromTheViewsRadius)
{
    // The sheet holds one line 0.6 long: the model's radius is 0.3.
    TC_Key const sheet = view->GetActiveSheetKey();
    manager->TC_Open_Segment_By_Key(sheet);
    // The sheet is emptied first so that the line alone decides the bounding radius. The expected
    // sizes below hold for 0.3, hence the ASSERT before the cases.
    manager->TC_Flush_Contents(".", "everything");
    float const line[] = {-0.3f, 0, 0, 0.3f, 0, 0};
    manager->TC_Insert_Polyline(2, line);
    manager->TC_Close_Segment();
    ASSERT_NEAR(view->GetBoundingRadius(), 0.3f, 1e-4f);

    struct Case {
        char const *type;
        float metres;
    };
    // 12 pt in a drawing, 36 pt otherwise (43 brought down), 1/72 inch each.
    static constexpr Case kCases[] = {{"drawing", 12 * 0.0254f / 72}, {"assembly", 36 * 0.0254f / 72}};
    for (Case const &c : kCases) {
        set_type(c.type);
        // The command is built but not run: the constructor alone sets the base font size. The
        // type has to be set before it, since the share of the radius depends on it.
        ECmdCreateReview review(document, EString("Ann"), EString(""), EString(""), EString("r"));
        EXPECT_NEAR(view->GetSystemOptions()->GetReviewInfo()->GetBaseCommentInfo().GetFontSize(), c.metres, 1e-7f)
            << c.type;
    }
    // Pins the drawing's size as a plain number, 12 x 0.0254 / 72 = 0.0042333 m, because the table
    // above derives its values by formula.
    EXPECT_NEAR(12 * 0.0254f / 72, 0.0042333f, 1e-7f);
}

TEST_F(ReviewCommandsTest, AcceptedStateWritesYesNoOrNothing)
{
    TC_Key const comment = make_comment("Comment1-1");
    struct Case {
        int state;
        char const *value; // null: no option
    };
    // The order matters, as each case runs on the option the one before it left. The 0 and the 7
    // each follow a "no" and must remove it; the last 0 finds no option to remove.
    static constexpr Case kCases[] = {{1, "yes"}, {2, "no"}, {0, nullptr}, {2, "no"}, {7, nullptr}, {0, nullptr}};
    for (Case const &c : kCases) {
        ECmdSetCommentAccepted accept(document, comment, c.state);
        run(accept);
        if (c.value)
            EXPECT_EQ(option(comment, "accepted"), c.value) << c.state;
        else
            EXPECT_FALSE(has_option(comment, "accepted")) << c.state;
    }
    EXPECT_TRUE(model->GetModified(0));
    EXPECT_TRUE(model->GetModified(1));
}

TEST_F(ReviewCommandsTest, DescriptionIsReplaced)
{
    TC_Key const comment = make_comment("Comment1-1");
    ECmdSetCommentDescription first(document, comment, EString("first"), false);
    run(first);
    ECmdSetCommentDescription second(document, comment, EString("second, with = and \"quotes\""), true);
    run(second);
    // One entry is expected, so a second description added beside the first would fail as well as
    // a wrong one. The equals sign and the quotes must come back unchanged.
    std::vector<std::string> const expected = {"second, with = and \"quotes\""};
    EXPECT_EQ(texts(child(comment, "Description")), expected);
}

/* A command built for a comment that is deleted before it runs makes
 * nothing: no comment again, no "Description" below it. */
TEST_F(ReviewCommandsTest, DescriptionOfADeletedCommentMakesNothing)
{
    TC_Key const comment = make_comment("Comment1-1");
    // The key of the parent is taken while the comment still exists, so the search after the
    // deletion does not depend on the deleted key.
    TC_Key const reviews = sheet_reviews();
    ECmdSetCommentDescription describe(document, comment, EString("late"), false);
    manager->TC_Delete_By_Key(comment);
    run(describe);
    EXPECT_EQ(child(reviews, "Comment1-1"), -1);
    EXPECT_FALSE(model->GetModified(0));
}

} // namespace
} // namespace commands_test
