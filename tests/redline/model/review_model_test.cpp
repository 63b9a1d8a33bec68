// Reviews, comments and the model's counters as the scene holds them.
#include "redline/model/review_model.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/nevrautils/TolvarUtils.h"
#include "tests/redline/model/redline_fixture.h"

namespace {

using redline_test::ScopedLocale;
using redline_test::SceneTest;
using redline_test::UtcZone;

// Builds small scenes with the fixture's helpers and checks what the review functions read from
// them and write back. Comments are segments below a sheet's "SheetReviews", reviews are segments
// below the model's "Reviews", and numbers in names, user options and path texts tie them
// together. A test normally creates its segments first, keeps their keys, and then compares the
// functions' answers with those keys. Functions that open segments must close them again, which
// some tests check through the open-segment count. The list type that carries collected keys is
// tested by itself at the end.
std::string text(const EString &s) { return s.GetAsUTF8(); }

// The fixture's SetUp runs before each test, so each one starts with a new model, an empty
// "SheetReviews" and "Ann" as the reviewer; tests needing another name call SetReviewer.
class ReviewModel : public SceneTest {};

TEST_F(ReviewModel, CommentOptionsReadAsDesigned)
{
    TC_Key const plain = MakeComment("Comment1-1");
    TC_Key const numbered = MakeComment("Comment1-2", "commentnumber=12,accepted=yes");
    TC_Key const capitals = MakeComment("Comment1-3", "accepted=YES");
    // The number option is present but has no value, which must read as -1, the same as a missing
    // option, and not as 0.
    TC_Key const refused = MakeComment("Comment1-4", "accepted=no,commentnumber=");
    // Taken after the helpers have closed their segments, so a later difference can only come from
    // the calls under test.
    int32_t const open = OpenCount();

    EXPECT_EQ(GetCommentNumber(plain), -1);
    EXPECT_EQ(GetCommentNumber(numbered), 12);
    EXPECT_EQ(GetCommentNumber(refused), -1);
    EXPECT_EQ(CommentAcceptedState(plain), 0);
    EXPECT_EQ(CommentAcceptedState(numbered), 1);
    EXPECT_EQ(CommentAcceptedState(capitals), 2);
    EXPECT_EQ(CommentAcceptedState(refused), 2);
    EXPECT_EQ(GetCommentDateText(plain), EString(""));
    EXPECT_EQ(text(GetCommentParentPath(plain)), "");

    SetCommentNumber(plain, 5);
    EXPECT_EQ(GetCommentNumber(plain), 5);
    // The parent is stored as a path text in lower case, although the segments were created as
    // "SheetReviews" and "Comment1-2".
    SetCommentParentPath(plain, EString("config-1/sheet/sheetreviews/comment1-2"));
    EXPECT_EQ(text(GetCommentParentPath(plain)), "config-1/sheet/sheetreviews/comment1-2");
    EXPECT_EQ(OpenCount(), open);

    // No key, no answer.
    EXPECT_EQ(GetCommentNumber(-1), -1);
    EXPECT_EQ(CommentAcceptedState(-1), 0);
}

TEST_F(ReviewModel, TitlesAndDescriptions)
{
    TC_Key const comment = MakeComment("Comment3-12");
    // String 33079 of the add-in's resources is "Comment "; the digits
    // after the name's first "-" follow it.
    EXPECT_EQ(text(GetCommentTitle(comment)), "Comment 12");
    // A comment without a description answers with a single blank, not with an empty text.
    EXPECT_EQ(text(GetCommentDescription(comment)), " ");
    // The comma in the title must survive the round trip.
    SetCommentTitle(comment, EString("Door, left"));
    SetCommentDescription(comment, EString("Too wide"));
    EXPECT_EQ(text(GetCommentTitle(comment)), "Door, left");
    EXPECT_EQ(text(GetCommentDescription(comment)), "Too wide");
    // Setting again replaces the text instead of adding one.
    SetCommentTitle(comment, EString("Door"));
    EXPECT_EQ(text(GetCommentTitle(comment)), "Door");
    manager->TC_Open_Segment_By_Key(comment);
    // Counts the texts inside "title". Reading the title back would not reveal a second text left
    // behind by the repeated SetCommentTitle, but the count would.
    int32_t texts = 0;
    manager->TC_Begin_Contents_Search("title", "text");
    EString type;
    TC_Key key;
    while (manager->TC_Find_Contents(type, &key))
        ++texts;
    manager->TC_End_Contents_Search();
    // Setting a title also has to switch off the visibility of the segment that holds it.
    EString visibility;
    manager->TC_Open_Segment("title");
    manager->TC_Show_Visibility(visibility);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(text(visibility), "off");
}

TEST_F(ReviewModel, EmptyCommentsHoldNeitherItemsNorADescription)
{
    // "Title", "Camera" and "icon" do not count as content, and a description of one blank counts
    // as none. The "Camera" segment holds no text here, so its existence alone does not make a
    // saved view.
    TC_Key const bare = MakeComment("Comment1-1", "", {"Title", "Camera", "icon"});
    SetCommentDescription(bare, EString(" "));
    EXPECT_TRUE(IsCommentEmpty(bare));
    EXPECT_FALSE(CommentHasSavedView(bare));
    EXPECT_TRUE(CommentHasIcon(bare));

    // One subsegment of each of these kinds is enough to make a comment non-empty, even when
    // nothing has been drawn in it.
    const char *items[] = {"text_1", "line_2", "arc_1", "circle_1", "rectangle_4", "cloud_1",
                           "curve_1", "polyline_1", "image_1", "measurements"};
    // Comment1-1 is taken, so the ten items become Comment1-2 to Comment1-11 and stay clear of
    // Comment1-40 below.
    int n = 2;
    for (const char *item : items) {
        std::string const name = "Comment1-" + std::to_string(n++);
        TC_Key const comment = MakeComment(name.c_str(), "", {item});
        EXPECT_FALSE(IsCommentEmpty(comment)) << item;
        EXPECT_FALSE(CommentHasIcon(comment)) << item;
    }
    // This one has no item, so the description alone must make it non-empty.
    TC_Key const described = MakeComment("Comment1-40");
    SetCommentDescription(described, EString("x"));
    EXPECT_FALSE(IsCommentEmpty(described));

    // A saved view is a text in "Camera".
    manager->TC_Open_Segment_By_Key(described);
    manager->TC_Open_Segment("Camera");
    manager->TC_Insert_Text(0, 0, 0, EString("camera text"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    EXPECT_TRUE(CommentHasSavedView(described));
}

TEST_F(ReviewModel, NumbersInNames)
{
    manager->TC_Open_Segment_By_Key(model_key);
    TC_Key const reviews = manager->TC_KOpen_Segment("Reviews");
    // The highest number is created neither first nor last, so taking the first or last segment
    // instead of the maximum would fail. The names start with a capital while the prefix is passed
    // in lower case.
    manager->TC_KCreate_Segment("Review1");
    manager->TC_KCreate_Segment("Review7");
    TC_Key const third = manager->TC_KCreate_Segment("Review3");
    TC_Key const empty = manager->TC_KCreate_Segment("Empty");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    EXPECT_EQ(HighestNumberWithPrefix("review", reviews), 7);
    // With no matching subsegment the result is 0, so adding one to it gives 1 as the first
    // number.
    EXPECT_EQ(HighestNumberWithPrefix("review", empty), 0);
    EXPECT_EQ(HighestNumberWithPrefix("comment", reviews), 0);
    EXPECT_EQ(NumberAfterPrefix(third, "review"), 3);
    EXPECT_EQ(NumberAfterPrefix(third, "comment"), 0);
    EXPECT_EQ(NumberAfterPrefix(-1, "review"), 0);
}

TEST_F(ReviewModel, TheCurrentReviewIsTheLastWithTheReviewersName)
{
    // "ann" and "ANN" both match the reviewer "Ann", since case is ignored. With two matches the
    // later review wins, so the answer is Review4 and not Review1.
    TC_Key const first = MakeReview("Review1", "ann");
    TC_Key const nameless = MakeReview("Review2", nullptr);
    TC_Key const bob = MakeReview("Review3", "Bob");
    TC_Key const later = MakeReview("Review4", "ANN");
    EDynList keys;
    EXPECT_EQ(CollectReviewKeys(view.get(), keys), 4);
    EXPECT_EQ(keys.At(0), first);
    EXPECT_EQ(FindCurrentReview(view.get()), later);
    // The name is picked from several texts in "Info" by its "NAME-" start; a phone text comes
    // before it and an e-mail text after it.
    EXPECT_EQ(text(GetReviewerName(view.get(), bob)), "Bob");
    EXPECT_EQ(text(GetReviewerName(view.get(), nameless)), "");
    // Without a reviewer name the segment's own name is shown, in lower case.
    EXPECT_EQ(text(GetReviewDisplayName(view.get(), nameless)), "review2");
    SetReviewer("Nobody");
    EXPECT_EQ(FindCurrentReview(view.get()), -1);
    // A reviewer without a name never owns the nameless review.
    SetReviewer("");
    EXPECT_EQ(FindCurrentReview(view.get()), -1);
    EXPECT_EQ(FindCurrentReview(nullptr), -1);
}

TEST_F(ReviewModel, ACommentBelongsToTheReviewItNames)
{
    MakeReview("Review1", "Bob");
    TC_Key const mine = MakeReview("Review2", "Ann");
    // The link to the review is the "review" option, a path that starts below the model.
    TC_Key const comment = MakeComment("Comment2-1", "review=reviews/review2");
    TC_Key const other = MakeComment("Comment1-2", "review=reviews/review1");
    // Points to a review that does not exist; the lookup must answer -1.
    TC_Key const dangling = MakeComment("Comment9-3", "review=reviews/review9");
    EXPECT_EQ(ReviewOfComment(view.get(), comment), mine);
    EXPECT_EQ(ReviewOfComment(view.get(), dangling), -1);
    EXPECT_EQ(ReviewOfComment(view.get(), -1), -1);
    EXPECT_TRUE(IsCurrentReviewersComment(view.get(), comment));
    EXPECT_FALSE(IsCurrentReviewersComment(view.get(), other));
    // Following a dangling path made nothing.
    manager->TC_Open_Segment_By_Key(model_key);
    EXPECT_FALSE(TolvarUtils::SegmentExists("reviews/review9"));
    manager->TC_Close_Segment();
}

TEST_F(ReviewModel, OwnersConfigurationsAndSheets)
{
    TC_Key const comment = MakeComment("Comment1-5", "", {"line_1"});
    manager->TC_Open_Segment_By_Key(comment);
    TC_Key const item = manager->TC_KOpen_Segment("line_1");
    // The key of a piece of geometry, not of a segment: the search for the owner has to work
    // upwards from either kind.
    TC_Key const line = manager->TC_KInsert_Line(0, 0, 0, 1, 1, 0);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    EXPECT_EQ(FindOwningComment(item), comment);
    // A comment is its own owner. The sheet lies above the comments, so the upward search from it
    // finds none and gives -1.
    EXPECT_EQ(FindOwningComment(comment), comment);
    EXPECT_EQ(FindOwningComment(line), comment);
    EXPECT_EQ(FindOwningComment(sheet), -1);
    EXPECT_EQ(FindOwningComment(-1), -1);
    EXPECT_EQ(ConfigOfSegment(view.get(), item), config);
    // The model segment lies above the configurations, so its own key comes back in place of a
    // configuration.
    EXPECT_EQ(ConfigOfSegment(view.get(), model_key), model_key);
    EXPECT_EQ(SheetOfSegment(view.get(), item), sheet);
    // Something in no sheet belongs to the view's container.
    EXPECT_EQ(SheetOfSegment(view.get(), config), sheet);
    // On the way from the configuration to the item, "SheetReviews" also begins with "sheet"; the
    // sheet itself must be the answer. The search for "line_" gives -1 although the item is called
    // "line_1".
    EXPECT_EQ(FindPathComponentSegment("sheet", config, item), sheet);
    EXPECT_EQ(FindPathComponentSegment("line_", comment, item), -1);
}

TEST_F(ReviewModel, RepliesAreCollectedBreadthFirst)
{
    // Comment1-2 and Comment1-3 answer Comment1-1, and Comment1-4 answers Comment1-2. Level by
    // level that gives 1-2, 1-3, 1-4, whereas a depth-first walk would give 1-2, 1-4, 1-3. The
    // starting comment is not part of the result.
    TC_Key const top = MakeComment("Comment1-1");
    TC_Key const a = MakeComment("Comment1-2", "parentpath=config-1/sheet/sheetreviews/comment1-1");
    TC_Key const b = MakeComment("Comment1-3", "parentpath=config-1/sheet/sheetreviews/comment1-1");
    TC_Key const aa = MakeComment("Comment1-4", "parentpath=config-1/sheet/sheetreviews/comment1-2");
    // Neither a comment without a parent nor one whose parent path leads nowhere may turn up among
    // the replies.
    MakeComment("Comment1-5");
    MakeComment("Comment1-6", "parentpath=config-1/sheet/sheetreviews/missing");
    EDynList replies;
    CollectReplies(replies, view.get(), top);
    ASSERT_EQ(replies.Count(), 3);
    EXPECT_EQ(replies.At(0), a);
    EXPECT_EQ(replies.At(1), b);
    EXPECT_EQ(replies.At(2), aa);
    EDynList none;
    CollectReplies(none, view.get(), b);
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(ReviewModel, RepliesInACycleEndTheWalk)
{
    // Each comment names the other as its parent. From the first the walk reaches the second,
    // whose only reply is the start again; that must be neither listed nor followed, or the walk
    // would not end.
    TC_Key const a = MakeComment("Comment1-1", "parentpath=config-1/sheet/sheetreviews/comment1-2");
    TC_Key const b = MakeComment("Comment1-2", "parentpath=config-1/sheet/sheetreviews/comment1-1");
    EDynList replies;
    CollectReplies(replies, view.get(), a);
    ASSERT_EQ(replies.Count(), 1);
    EXPECT_EQ(replies.At(0), b);
}

TEST_F(ReviewModel, SeenByTheReviewerMeansTheWholeName)
{
    // "Ann" is contained in "Anna", so a plain substring search would wrongly report the comment
    // as seen.
    TC_Key const comment = MakeComment("Comment1-1", "seenby=Anna");
    EXPECT_FALSE(IsCommentSeenByMe(view.get(), comment));
    MarkCommentSeen(view.get(), comment);
    EXPECT_TRUE(IsCommentSeenByMe(view.get(), comment));
    // Marking a second time must not add the name again, so the option ends as "Anna-Ann".
    MarkCommentSeen(view.get(), comment);
    EString seenby;
    manager->TC_Open_Segment_By_Key(comment);
    TolvarUtils::GetUserOption("seenby", seenby);
    manager->TC_Close_Segment();
    EXPECT_EQ(text(seenby), "Anna-Ann");

    TC_Key const unseen = MakeComment("Comment1-2");
    MarkCommentSeen(view.get(), unseen);
    EXPECT_TRUE(IsCommentSeenByMe(view.get(), unseen));
    // Clearing removes the option itself and does not leave an empty "seenby" behind.
    ClearSeenBy(unseen);
    EXPECT_FALSE(IsCommentSeenByMe(view.get(), unseen));
    EXPECT_EQ(UserOptions(unseen).find("seenby"), std::string::npos);
    // Covers clearing a comment that no longer has the option.
    ClearSeenBy(unseen);
}

TEST_F(ReviewModel, DatesBeyond2038KeepTheirYear)
{
    UtcZone utc;
    ScopedLocale c(LC_TIME, {"C"});
    TC_Key const stored = MakeComment("Comment1-1", "datetime=4102444800");
    // 4102444800 s after 1970 is 1 January 2100 ("%x" of the C locale:
    // "%m/%d/%y"); its low 32 bits would give a day in 1963.
    EXPECT_EQ(text(GetCommentDateText(stored)), "01/01/00 - 00:00:00");
    TC_Key const written = MakeComment("Comment1-2");
    // 3661 s is one hour, one minute and one second, so the stored number is 4102448461 and the
    // time shown is 01:01:01.
    SetCommentDateTime(written, 4102444800LL + 3661);
    EXPECT_NE(UserOptions(written).find("4102448461"), std::string::npos) << UserOptions(written);
    EXPECT_EQ(text(GetCommentDateText(written)), "01/01/00 - 01:01:01");

    // Nested inside the "C" guard: on leaving, this one is destroyed first and returns to "C",
    // then the outer one restores the original locale. Without a German locale only the last check
    // is skipped.
    ScopedLocale german(LC_TIME, {"de_DE.UTF-8", "de_DE.utf8"});
    if (!german.ok())
        GTEST_SKIP() << "no German locale installed for the four-digit year of \"%x\"";
    EXPECT_EQ(text(GetCommentDateText(stored)), "01.01.2100 - 00:00:00");
}

TEST_F(ReviewModel, ADateThatIsNoNumberShowsNothingAndChangesNothing)
{
    TC_Key const comment = MakeComment("Comment1-1", "datetime=soon,commentnumber=4", {"line_1"});
    // Reading a date must not rewrite the options, so they are compared as a whole with this copy.
    std::string const before = UserOptions(comment);
    int32_t const open = OpenCount();
    EXPECT_EQ(text(GetCommentDateText(comment)), "");
    EXPECT_EQ(UserOptions(comment), before);
    EXPECT_EQ(OpenCount(), open);
    // The unreadable date must not keep the other options of the same comment from being read.
    EXPECT_EQ(GetCommentNumber(comment), 4);
    EXPECT_FALSE(IsCommentEmpty(comment));
}

TEST_F(ReviewModel, CommentCounters)
{
    // With true the call only peeks at the next number; with false it also takes it. The first
    // peek and the first take therefore both give 1, the second take gives 2, and the next peek
    // gives 3.
    EXPECT_EQ(NextCommentCount(view.get(), true), 1);
    EXPECT_EQ(NextCommentCount(view.get(), false), 1);
    EXPECT_EQ(NextCommentCount(view.get(), false), 2);
    EXPECT_EQ(NextCommentCount(view.get(), true), 3);
    // Raising never lowers the counter or skips a number: with 2 already taken, raising to 2
    // leaves 3 as the next, while raising to 3 moves it on to 4.
    RaiseCommentCount(view.get(), 2);
    EXPECT_EQ(NextCommentCount(view.get(), true), 3);
    RaiseCommentCount(view.get(), 3);
    EXPECT_EQ(NextCommentCount(view.get(), true), 4);
    // Without "topcommentcount": the peeked comment count less one.
    EXPECT_EQ(NextTopCommentNumber(view.get()), 3);
    // The call before gave 3 and stored its progress, so this one goes on to 4. The peek that
    // follows is still 4, so the ordinary comment counter was not moved by either call.
    EXPECT_EQ(NextTopCommentNumber(view.get()), 4);
    EXPECT_EQ(NextCommentCount(view.get(), true), 4);
    EXPECT_EQ(NextCommentCount(nullptr, true), 1);
}

TEST_F(ReviewModel, TheViewsCommentNumberIsTheHighestOfItsReview)
{
    // In "Comment2-11" the first number is the review and the second the comment. For review 2 the
    // highest is 11, and the 40 of review 1 must not count.
    MakeComment("Comment2-3");
    MakeComment("Comment2-11");
    MakeComment("Comment1-40");
    ViewReviewState &state = view->GetReviewState();
    // A stale value, to show that a refresh sets the number anew and falls back to 0 when the
    // review has no comments.
    state.commentNumber = 99;
    state.currentReviewNumber = 0;
    RefreshNextCommentNumber(view.get());
    EXPECT_EQ(state.commentNumber, 0);
    state.currentReviewNumber = 2;
    RefreshNextCommentNumber(view.get());
    EXPECT_EQ(state.commentNumber, 11);
    state.currentReviewNumber = 5;
    RefreshNextCommentNumber(view.get());
    EXPECT_EQ(state.commentNumber, 0);
}

TEST_F(ReviewModel, AllCommentsOfTheDocument)
{
    TC_Key const first = MakeComment("Comment1-1");
    TC_Key const second = MakeComment("Comment1-2");
    manager->TC_Open_Segment_By_Key(sheet_reviews);
    // Sits beside the comments but does not have a comment's name, so it must be left out of the
    // total of three.
    manager->TC_KCreate_Segment("notes");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(config);
    // A second sheet that is not the view's active one; its comments must be collected too, after
    // those of the first sheet.
    TC_Key const other_sheet = manager->TC_KOpen_Segment("sheet2");
    TC_Key const other_reviews = manager->TC_KCreate_Segment("SheetReviews");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    (void)other_sheet;
    TC_Key const third = MakeComment("Comment1-3", "", {}, other_reviews);
    EDynList all;
    EXPECT_EQ(NevraCommentHelper::GetAllComments(view.get(), all, false), 3);
    EXPECT_EQ(all.At(0), first);
    EXPECT_EQ(all.At(1), second);
    EXPECT_EQ(all.At(2), third);
    EDynList none;
    EXPECT_EQ(NevraCommentHelper::GetAllComments(nullptr, none, false), 0);
}

TEST(EDynListTest, GrowsKeepsOrderAndRemoves)
{
    EDynList list;
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(list.Append(i * 3));
    EXPECT_EQ(list.Count(), 40);
    // The values are three times the index, so the last of the 40 is 39 * 3 = 117.
    EXPECT_EQ(list.At(39), 117);
    list.RemoveAt(0);
    // An index beyond the end is ignored: the count drops from 40 to 39 through the first removal
    // alone.
    list.RemoveAt(100);
    EXPECT_EQ(list.Count(), 39);
    EXPECT_EQ(list.At(0), 3);
    EXPECT_TRUE(list.Contains(117));
    EXPECT_FALSE(list.Contains(0));
    // Reading outside the list gives -1, the value that also stands for "no key". After the
    // removal the last valid index is 38, so 39 is just past the end.
    EXPECT_EQ(list.At(-1), -1);
    EXPECT_EQ(list.At(39), -1);
}

} // namespace
