/*
 * The Dimension tool run as the viewer runs it, on the generated part:
 * "Dimension On" by id, the pointer on the part's corners, edges and hole,
 * the value-text dialog answered from a script. What the panel is told,
 * what is filed into the comment and what is left in the scene.
 */
#include <gtest/gtest.h>

#include <future>

#include "graphics/manager/NevraTolvarManager.h"
#include "tests/redline/operators/dimension_fixture.h"

namespace {

using namespace dimension_test;

using DimensionOperatorTest = DimensionRunTest;

// Follows one distance from the command to the filed record. MakeComment leaves its key in the
// review state, the command starts the tool with that key, two clicks make the picks, a third
// press places the dimension and opens the dialog, and the accepted result ends up below the
// comment. The event list is cleared before each stage, so that every check sees only what that
// stage sent.
TEST_F(DimensionOperatorTest, ADistanceBetweenTwoCornersIsFiledIntoTheOpenComment)
{
    TC_Key const comment = MakeComment();
    ASSERT_NE(comment, -1);
    // Opening the comment also runs a command and clears the operator stack. Dropping what was
    // heard so far means that the unit events found below come from starting the tool.
    events->heard.clear();

    addin->OnCommand(0, 33081, 0);
    ASSERT_EQ(CurrentId(), DimensionOperatorId());
    EOpDimension *op = Operator();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->GetCursor().GetID(), 416u);
    EXPECT_EQ(op->CommentKey(), comment);
    std::vector<int32_t> const started = events->Ids();
    EXPECT_NE(std::find(started.begin(), started.end(), nevraview::kEventDimensionUnits1), started.end());
    EXPECT_NE(std::find(started.begin(), started.end(), nevraview::kEventDimensionUnits2), started.end());
    EXPECT_TRUE(SceneHasMeasurements());

    events->heard.clear();
    ClickAt(kCornerA);
    ASSERT_NE(events->Last(nevraview::kEventDimensionFirstPick), nullptr);
    EXPECT_EQ(events->Last(nevraview::kEventDimensionFirstPick)->value, 1) << "a vertex";
    EXPECT_EQ(events->Last(nevraview::kEventDimensionSecondPick), nullptr);

    // ClickAt hovers before it presses, so the check of index 0 below also shows that the hover
    // over the second corner sent nothing ahead of the second pick.
    events->heard.clear();
    ClickAt(kCornerB);
    std::vector<int32_t> const second = events->Ids();
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0], nevraview::kEventDimensionSecondPick);
    EXPECT_EQ(events->heard[0].value, 1);
    ASSERT_NE(events->Last(nevraview::kEventDimensionDistance), nullptr);
    // The corners differ in x alone: 0.05 - (-0.05) = 0.1, in the model's own length and not in
    // display units.
    EXPECT_NEAR(events->Last(nevraview::kEventDimensionDistance)->value, 0.1, 1e-5);
    ASSERT_EQ(CurrentId(), DimensionOperatorId()) << "placing is still to come";

    // The placement: beside the measured edge, off the part.
    float const place[3] = {0.0f, part_box::y0 - 0.01f, part_box::z1};
    At(ViewEvent::Move, place);
    // The answer must be queued before the press, because the dialog opens and is answered while
    // LeftDown is being delivered: the count is already 1 before LeftUp is sent.
    script.Queue(Answer{true, std::string("42")});
    events->heard.clear();
    At(ViewEvent::LeftDown, place, platform::ui::kMouseLeft);
    EXPECT_EQ(script.answered, 1);
    At(ViewEvent::LeftUp, place);

    EXPECT_NE(CurrentId(), DimensionOperatorId()) << "one finished dimension ends the tool";
    Heard const *panel = events->Last(nevraview::kEventDimensionPanel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->value, 0) << "sent with false";
    // The tool's working segment below the scene, seen right after the start, must be gone; the
    // result lives on only below the comment.
    EXPECT_FALSE(SceneHasMeasurements());

    TC_Key const filed = Child(comment, "measurements");
    ASSERT_NE(filed, -1);
    // The expected options go through the same set and show calls as the real ones, so both
    // strings come back in the library's own order and spelling and can be compared as text.
    EXPECT_EQ(Visibility(filed), AsShown("polygons=off, markers=off, images=off, cutting planes=off, lines=on, "
                                         "edges=on, lights=off, text=on, string cursors=off, windows=off"));
    std::vector<std::string> const inside = Children(filed);
    ASSERT_EQ(inside.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(inside[0].rfind("dimensionnum", 0), 0u) << inside[0];
    TC_Key const dimension = Child(filed, inside[0].c_str());
    std::string const result = Result(dimension);
    EXPECT_NE(result.find("dim - 'distance#0.100000 "), std::string::npos) << result;
    // Both picks are vertices: kind 1, the point picked and the point measured
    // are the corner itself; the value factor is one.
    EXPECT_NE(result.find(" 1.000000 pt1 - '1 -0.050000 -0.025000 0.010000 -0.050000 -0.025000 0.010000' "
                          "pt2 - '1 0.050000 -0.025000 0.010000 0.050000 -0.025000 0.010000' "),
              std::string::npos)
        << result;
    EXPECT_NE(result.find("val - 'distance#0 0 0.000000 1 1 0.100000 0 0.000000 0.000000 "), std::string::npos)
        << result;
    // "dimensionnum" has 12 characters, so substr(12) is the number alone. For a segment
    // "dimensionnum7" the size less 12 is 1, and the record's first character must be "7".
    EXPECT_EQ(result.substr(0, inside[0].size() - 12), inside[0].substr(12)) << "the record starts with its number";
    std::vector<std::string> const texts = TextsBelow(dimension);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "42"), texts.end()) << "the value text the dialog gave";
}

/* Whether another thread can take the graphics manager's call lock now. */
bool CallLockFreeElsewhere()
{
    // The probe needs a thread of its own: on a thread that already holds the lock, try_lock would
    // succeed for a recursive mutex and is undefined for a plain one. get() waits for the answer,
    // so the probe is over when the function returns.
    return std::async(std::launch::async, [] {
               if (!NevraTolvarManager::mLock.try_lock())
                   return false;
               // Released at once by the thread that took it, so asking does not change the state
               // being asked about.
               NevraTolvarManager::mLock.unlock();
               return true;
           })
        .get();
}

/* With the viewer asking for graphics locking, every call the tool makes
 * goes through the thread's manager, whose lock each segment it opens
 * holds until that segment is closed again: a whole run, from the first
 * pick to the comment, leaves the lock free for other threads. */
TEST_F(DimensionOperatorTest, ARunWithGraphicsLockingLeavesTheCallLockFree)
{
    TC_Key const comment = MakeComment();
    ASSERT_NE(comment, -1);
    // The starting state: without it, a lock left held by the setup would be blamed on the run.
    ASSERT_TRUE(CallLockFreeElsewhere());
    NevraTolvarManager::enableLocking.store(true);
    // The flag is static and outlives the test. The destructor resets it on every way out,
    // including the early return of a failed ASSERT, so later tests do not run with locking on.
    struct Unlocking {
        ~Unlocking() { NevraTolvarManager::enableLocking.store(false); }
    } unlocking;
    float const place[3] = {0.0f, part_box::y0 - 0.01f, part_box::z1};
    MeasureDistance(kCornerA, kCornerB, place, "locked");
    // A failed ASSERT inside MeasureDistance returns from that helper only and the test goes on,
    // so the run's outcome is checked again here.
    EXPECT_EQ(script.answered, 1);
    EXPECT_NE(CurrentId(), DimensionOperatorId());
    EXPECT_NE(Child(comment, "measurements"), -1);
    EXPECT_TRUE(CallLockFreeElsewhere());
}

// The newest run always ends up in "measurements". When that name is taken, the segment already
// there is found afterwards as "measurements0", with its contents intact.
TEST_F(DimensionOperatorTest, ASecondRunForTheSameCommentKeepsTheEarlierMeasurements)
{
    TC_Key const comment = MakeComment();
    ASSERT_NE(comment, -1);
    float const place[3] = {0.0f, part_box::y0 - 0.01f, part_box::z1};
    MeasureDistance(kCornerA, kCornerB, place, "first");
    ASSERT_NE(CurrentId(), DimensionOperatorId());
    // Runs of "Dimension On" file into the comment open at the time.
    ASSERT_EQ(view->GetReviewState().openCommentKey, comment);
    // The other long edge: the pointer away from the first dimension's
    // lines, which picks would take first.
    float const corner_c[3] = {part_box::x1, part_box::y1, part_box::z1};
    float const corner_d[3] = {part_box::x0, part_box::y1, part_box::z1};
    // Mirrors the first placement: 0.01 beyond the upper edge, where the first was 0.01 below the
    // lower one.
    float const place2[3] = {0.0f, part_box::y1 + 0.01f, part_box::z1};
    MeasureDistance(corner_c, corner_d, place2, "second");
    // The script counts over the whole test, so two dialogs make 2.
    EXPECT_EQ(script.answered, 2);
    ASSERT_NE(CurrentId(), DimensionOperatorId());

    std::vector<std::string> names = Children(comment);
    EXPECT_NE(std::find(names.begin(), names.end(), "measurements0"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "measurements"), names.end());
    // The names alone would not show which run is which; the value texts do.
    std::vector<std::string> const earlier = TextsBelow(Child(comment, "measurements0"));
    std::vector<std::string> const later = TextsBelow(Child(comment, "measurements"));
    EXPECT_NE(std::find(earlier.begin(), earlier.end(), "first"), earlier.end());
    EXPECT_NE(std::find(later.begin(), later.end(), "second"), later.end());
}

TEST_F(DimensionOperatorTest, TwoEdgesMeetingAtACornerGiveNinetyDegrees)
{
    TC_Key const comment = MakeComment();
    ASSERT_NE(comment, -1);
    addin->OnCommand(0, 33081, 0);
    ASSERT_EQ(CurrentId(), DimensionOperatorId());
    ASSERT_EQ(Operator()->Manager().angleUnit, kDimensionDegrees);
    // A quarter of the way along the 0.1 long edge, clear of the corner: on the corner itself the
    // pick would be a vertex (1) and not an edge (2).
    float const along_x[3] = {part_box::x0 + 0.025f, part_box::y0, part_box::z1};
    float const along_y[3] = {part_box::x0, part_box::y0 + 0.0125f, part_box::z1};
    ClickAt(along_x);
    ASSERT_NE(events->Last(nevraview::kEventDimensionFirstPick), nullptr);
    EXPECT_EQ(events->Last(nevraview::kEventDimensionFirstPick)->value, 2) << "an edge";
    ClickAt(along_y);
    ASSERT_NE(events->Last(nevraview::kEventDimensionSecondPick), nullptr);
    EXPECT_EQ(events->Last(nevraview::kEventDimensionSecondPick)->value, 2);
    ASSERT_NE(events->Last(nevraview::kEventDimensionAngle), nullptr);
    // The event carries radians even though the unit is degrees; only the drawn text is converted,
    // pi / 2 becoming 90.000.
    EXPECT_NEAR(events->Last(nevraview::kEventDimensionAngle)->value, M_PI / 2, 1e-4);
    // The shape has to be looked at before the placement, because that ends the tool and
    // Operator() then returns null.
    EDimension *made = Operator()->DimensionInProgress();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(dynamic_cast<EAngleDimShape *>(made->shape), nullptr);

    float const place[3] = {part_box::x0 + 0.01f, part_box::y0 + 0.01f, part_box::z1};
    At(ViewEvent::Move, place);
    // Accepted without a text of its own, so the filed text is the measured value.
    script.Queue(Answer{true, std::nullopt});
    At(ViewEvent::LeftDown, place, platform::ui::kMouseLeft);
    At(ViewEvent::LeftUp, place);
    ASSERT_EQ(script.answered, 1);
    ASSERT_NE(CurrentId(), DimensionOperatorId());
    TC_Key const filed = Child(comment, "measurements");
    ASSERT_NE(filed, -1);
    std::vector<std::string> const texts = TextsBelow(filed);
    // The two escaped bytes are the degree sign in UTF-8, the encoding text_of returns.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "90.000\xC2\xB0"), texts.end())
        << (texts.empty() ? std::string("no text") : texts[0]);
}

TEST_F(DimensionOperatorTest, AHolePickedAloneShowsItsDiameterInMillimetres)
{
    TC_Key const comment = MakeComment();
    ASSERT_NE(comment, -1);
    addin->OnCommand(0, 33081, 0);
    ASSERT_EQ(CurrentId(), DimensionOperatorId());
    ASSERT_EQ(Operator()->Manager().units, 0) << "the part is in millimetres";
    // The centre moved by one radius along x, at the height of the top face, which lies on the
    // hole's upper rim.
    float const rim[3] = {part_box::hole_x + 0.5f * part_box::hole_diameter, part_box::hole_y, part_box::z1};
    ClickAt(rim);
    ASSERT_NE(events->Last(nevraview::kEventDimensionFirstPick), nullptr);
    EXPECT_EQ(events->Last(nevraview::kEventDimensionFirstPick)->value, 3) << "a hole";
    // Off the part nothing is under the pointer: the hole stands alone.
    float const outside[3] = {part_box::x1 + 0.02f, part_box::hole_y, part_box::z1};
    At(ViewEvent::Move, outside);
    EDimension *made = Operator()->DimensionInProgress();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(dynamic_cast<EHoleDimShape *>(made->shape), nullptr);
    script.Queue(Answer{true, std::nullopt});
    // With a hole as the first pick no second one is needed: this press already places the
    // dimension and opens the dialog.
    At(ViewEvent::LeftDown, outside, platform::ui::kMouseLeft);
    At(ViewEvent::LeftUp, outside);
    ASSERT_EQ(script.answered, 1);
    // back() on an empty vector is undefined, so the test stops here if no dialog was opened.
    ASSERT_FALSE(script.opened.empty());
    // The comparison is exact and the padding counts: four spaces and six characters make a width
    // of ten, with three decimals.
    EXPECT_EQ(script.opened.back(), "    10.000");
    ASSERT_NE(CurrentId(), DimensionOperatorId());
    TC_Key const filed = Child(comment, "measurements");
    ASSERT_NE(filed, -1);
    std::vector<std::string> const inside = Children(filed);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_NE(Result(Child(filed, inside[0].c_str())).find("dim - 'hole#"), std::string::npos);
}

TEST_F(DimensionOperatorTest, EscapeDropsThePickThenEndsTheToolLeavingNoNewComment)
{
    ASSERT_EQ(view->GetReviewState().openCommentKey, -1);
    int made_comments = 0;
    // Comments made from here on are counted, not made.
    static int *counter = nullptr;
    // The lambda captures nothing and can reach the local count only through a static pointer,
    // which is aimed at this run's variable each time.
    counter = &made_comments;
    Hooks().runCreateComment = [](EDocument *, EString const &) { ++*counter; };

    // Made while the caller has a segment open: with no comment to read a
    // font from, the tool closes nothing of the caller's.
    TC_Open_Segment("/dimension tool caller");
    int32_t const open_before = OpenSegments();
    NevraOperator *made = Hooks().makeDimensionOperator(-1, addin, document);
    // Counted while the caller's segment is still open, as before the call. One close too many in
    // the tool would show as one segment fewer.
    int32_t const open_after = OpenSegments();
    TC_Close_Segment();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(open_after, open_before);
    document->GetOperatorMgr()->SetOperator(made);
    EOpDimension *op = Operator();
    ASSERT_NE(op, nullptr);
    std::string const font = text_of(op->Manager().fontSpec);
    // Only the start is compared, which leaves the size open.
    EXPECT_EQ(font.rfind("name='Times New Roman',size=", 0), 0u) << "the default font: " << font;

    ClickAt(kCornerA);
    ASSERT_TRUE(op->DimensionInProgress()->firstPickDone);
    // The first Escape finds a pick and drops it, keeping the tool; the second finds none and ends
    // the tool.
    Key(platform::ui::kKeyEscape);
    ASSERT_EQ(CurrentId(), DimensionOperatorId());
    EXPECT_FALSE(op->DimensionInProgress()->firstPickDone) << "the pick is dropped";
    Key(platform::ui::kKeyEscape);
    EXPECT_NE(CurrentId(), DimensionOperatorId());
    EXPECT_EQ(made_comments, 0) << "nothing to file, no comment";
    EXPECT_EQ(view->GetReviewState().openCommentKey, -1);
    EXPECT_FALSE(SceneHasMeasurements());
}

TEST_F(DimensionOperatorTest, ACancelledDialogFilesNothingAndMakesNoComment)
{
    int made_comments = 0;
    static int *counter = nullptr;
    counter = &made_comments;
    Hooks().runCreateComment = [](EDocument *, EString const &) { ++*counter; };
    document->GetOperatorMgr()->SetOperator(Hooks().makeDimensionOperator(-1, addin, document));
    ASSERT_EQ(CurrentId(), DimensionOperatorId());
    ClickAt(kCornerA);
    ClickAt(kCornerB);
    float const place[3] = {0.0f, part_box::y0 - 0.01f, part_box::z1};
    At(ViewEvent::Move, place);
    // False stands for a cancelled dialog. Both picks and the placement were complete, yet the
    // dimension is dropped and the tool ends as after a success.
    script.Queue(Answer{false, std::nullopt});
    At(ViewEvent::LeftDown, place, platform::ui::kMouseLeft);
    At(ViewEvent::LeftUp, place);
    EXPECT_EQ(script.answered, 1);
    EXPECT_NE(CurrentId(), DimensionOperatorId());
    EXPECT_EQ(made_comments, 0);
    EXPECT_FALSE(SceneHasMeasurements());
}

TEST_F(DimensionOperatorTest, WithoutAnOpenCommentAFinishedDimensionAsksForOne)
{
    int made_comments = 0;
    static int *counter = nullptr;
    counter = &made_comments;
    Hooks().runCreateComment = [](EDocument *, EString const &) { ++*counter; };
    document->GetOperatorMgr()->SetOperator(Hooks().makeDimensionOperator(-1, addin, document));
    ASSERT_EQ(CurrentId(), DimensionOperatorId());
    ClickAt(kCornerA);
    ClickAt(kCornerB);
    float const place[3] = {0.0f, part_box::y0 - 0.01f, part_box::z1};
    At(ViewEvent::Move, place);
    script.Queue(Answer{true, std::string("7")});
    At(ViewEvent::LeftDown, place, platform::ui::kMouseLeft);
    At(ViewEvent::LeftUp, place);
    EXPECT_EQ(script.answered, 1);
    EXPECT_NE(CurrentId(), DimensionOperatorId());
    // The same steps with a cancelled dialog give 0, so it is the accepted dimension that asks for
    // the comment, not the end of the tool.
    EXPECT_EQ(made_comments, 1) << "something to file: a comment is made";
}

TEST_F(DimensionOperatorTest, ADrawingsHoleMarkersAreCorrectedOnceWhenTheToolStarts)
{
    ASSERT_TRUE(sample_document::write_views("dimension_run_views.tsf"));
    EDocument *drawing = OpenFile("dimension_run_views.tsf");
    ASSERT_NE(drawing, nullptr);
    // The view's 3D data scaled by 2 and lifted by 0.02: the markers of its
    // exact geometry, two levels below the view, belong 0.02 / 2 = 0.01
    // higher.
    TC_Key const model = drawing->GetView()->GetTolvarModel()->GetModelKey();
    TC_Open_Segment_By_Key(model);
    TC_Open_Segment("configuration/sheet/layout/view1/3dmodel");
    // Scaled first and moved second, so the lift stays 0.02 and is not doubled to 0.04.
    TC_Scale_Object(2, 2, 2);
    TC_Translate_Object(0, 0, 0.02);
    TC_Close_Segment();
    // The key is kept so that the segment can be reopened later without its path. Three segments
    // are open once the axis is too, and the three closes below match them.
    TC_Key const markers = TC_KOpen_Segment("configuration/sheet/layout/view1/exactgeo/hole markers");
    TC_Open_Segment("axis2");
    TC_Set_User_Options("diameter=0.01");
    TC_Insert_Line(0.1, 0, 0.01, 0.1, 0, -0.01);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    auto lift = [&] {
        // Starts as the identity, so a segment without a matrix of its own reads as 0; element 14
        // is the translation along z.
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        TC_Open_Segment_By_Key(markers);
        if (TC_Show_Existence("modelling matrix"))
            TC_Show_Modelling_Matrix(matrix);
        TC_Close_Segment();
        return matrix[14];
    };
    ASSERT_EQ(lift(), 0.0f);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        drawing->GetOperatorMgr()->SetOperator(Hooks().makeDimensionOperator(-1, addin, drawing));
        ASSERT_EQ(CurrentOperatorId(drawing), DimensionOperatorId());
        // A second correction would add another 0.01 and read 0.02.
        EXPECT_NEAR(lift(), 0.01f, 1e-6f) << "moved on the first start only";
        EString corrected;
        TC_Open_Segment_By_Key(markers);
        TolvarUtils::GetUserOption("holes corrected", corrected);
        TC_Close_Segment();
        EXPECT_EQ(text_of(corrected), "yes");
        // Ends the tool so that the next round is a real new start. TearDown clears only the stack
        // of the fixture's document, not this drawing's.
        drawing->GetOperatorMgr()->ClearOperatorStack(true);
    }
}

} // namespace
