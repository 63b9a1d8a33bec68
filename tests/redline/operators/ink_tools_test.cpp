// The pen ink tools over the view's drawing surface: the open comment's
// freehand polylines become strokes when the first ink tool starts,
// strokes stay ink from one ink tool to the next, and the remaining
// strokes are written back as curve_ polylines when the owning tool ends;
// the pen takes the base comment style.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/nevraview/review_info.h"
#include "platform/nevraview/tablet_surface.h"
#include "redline/addin/comment_activation.h"
#include "redline/commands/shape_commands.h"
#include "redline/operators/ink_operator.h"
#include "tests/redline/operators/operators_fixture.h"

namespace {

using namespace operators_test;

/* Ink space of a pixel on a screen of 96 pixels per inch: hundredths of a
 * millimetre, 2540 an inch, rounded. */
int32_t ink_of(int32_t pixel) { return int32_t(std::lround(pixel * 2540.0 / 96.0)); }

class InkToolsTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        comment = CreateCommentWithView(view);
        ASSERT_NE(comment, -1);
        view->GetReviewState().openCommentKey = comment;
        surface = CNevraTabletDrawingSurface::ForView(view);
        ASSERT_NE(surface, nullptr);
    }
    void TearDown() override
    {
        CNevraTabletDrawingSurface::Release(view);
        ToolsTest::TearDown();
    }

    /* Writes item name of the comment through points (pixels, at their
     * centres) as a polyline or a curve. */
    void WriteItem(char const *name, std::vector<Pixel> const &pixels, bool polyline)
    {
        std::vector<float> points;
        for (Pixel p : pixels) {
            float const at[3] = {p.x + 0.5f, p.y + 0.5f, 0};
            float world[3];
            Convert("local pixels", at, "world", world);
            points.insert(points.end(), world, world + 3);
        }
        manager->TC_Open_Segment_By_Key(comment);
        TC_Key const item = manager->TC_KOpen_Segment(name);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        ECmdInsertPolyline command(int(pixels.size()), document, item, points.data(), polyline);
        command.Execute();
    }

    NevraOperator *Make(int32_t command)
    {
        NevraOperator *op = Hooks().makeMarkupOperator(command, document, addin, comment);
        EXPECT_NE(op, nullptr) << command;
        return op;
    }

    /* The pixels of the polyline of item. */
    std::vector<Pixel> PolylinePixels(TC_Key item)
    {
        std::vector<Pixel> pixels;
        std::vector<TC_Key> const lines = Items(item, "polyline");
        if (lines.size() != 1)
            return pixels;
        int32_t count = 0;
        TC_Show_Polyline_Count(lines[0], &count);
        std::vector<float> points(size_t(count) * 3);
        TC_Show_Polyline(lines[0], &count, points.data());
        for (int32_t i = 0; i < count; ++i) {
            float p[3];
            Convert("world", &points[size_t(i) * 3], "local pixels", p);
            pixels.push_back({int32_t(std::lround(p[0])), int32_t(std::lround(p[1]))});
        }
        return pixels;
    }

    /* The comment's items named curve_<n>, in the scene's order. */
    std::vector<std::string> Curves()
    {
        std::vector<std::string> curves;
        for (std::string const &name : Children(comment))
            if (name.rfind("curve_", 0) == 0)
                curves.push_back(name);
        return curves;
    }

    TC_Key comment = -1;
    CNevraTabletDrawingSurface *surface = nullptr;
};

TEST_F(InkToolsTest, PolylinesBecomeInkAndTheRemainingStrokesAreWrittenBackWhenTheLastToolEnds)
{
    std::vector<Pixel> const A = {{100, 120}, {140, 150}, {180, 130}};
    WriteItem("curve_1", A, true);
    WriteItem("curve_2", {{60, 60}, {90, 80}, {120, 60}}, false);
    ASSERT_EQ(Items(Child(comment, "curve_2"), "polyline").size(), 0u) << "a curve, not a polyline";
    ECommentInfo &style = view->GetSystemOptions()->GetReviewInfo()->GetBaseCommentInfo();
    style.lineWeight = 2;
    style.color = 0x0000FF;

    NevraOperator *collect = Make(33126);
    document->GetOperatorMgr()->SetOperator(collect);
    EXPECT_EQ(surface->GetOwnerId(), InkCollectOperatorId());
    EXPECT_TRUE(surface->IsCollecting());
    EXPECT_TRUE(collect->IsInkOperator());
    // The pen: weight 2 as pixels of a 96-pixel inch, 2 * 2540 / 96.
    EXPECT_EQ(surface->GetPen().width, 53);
    EXPECT_EQ(surface->GetPen().color, 0x0000FFu);
    EXPECT_FALSE(surface->GetPen().antiAliased);

    // curve_1 is one stroke now and gone from the comment; curve_2 stays.
    ASSERT_EQ(surface->GetInk()->GetCount(), 1u);
    CNevraInkStroke const *stroke = surface->GetInk()->GetStrokes()[0];
    std::vector<int32_t> expected;
    for (Pixel p : A) {
        expected.push_back(ink_of(p.x));
        expected.push_back(ink_of(p.y));
    }
    EXPECT_EQ(stroke->GetPoints(), expected);
    EXPECT_EQ(stroke->GetDrawingAttributes().width, 53);
    EXPECT_EQ(stroke->GetDrawingAttributes().color, 0x0000FFu);
    EXPECT_FALSE(stroke->GetDrawingAttributes().antiAliased);
    EXPECT_EQ(Curves(), (std::vector<std::string>{"curve_2"}));

    // Two pen strokes.
    int32_t const kept[] = {200, 200, 230, 210, 260, 200};
    int32_t const erased[] = {300, 100, 330, 100};
    ASSERT_NE(surface->InjectStroke(kept, 6), nullptr);
    ASSERT_NE(surface->InjectStroke(erased, 4), nullptr);
    EXPECT_EQ(surface->GetInk()->GetCount(), 3u);

    // To the eraser: the strokes stay ink; the old tool going is only a
    // redraw.
    NevraOperator *erase = Make(33127);
    EXPECT_EQ(surface->GetOwnerId(), InkEraseOperatorId());
    ASSERT_TRUE(document->GetOperatorMgr()->ExitOperator(InkCollectOperatorId()));
    document->GetOperatorMgr()->SetOperator(erase);
    EXPECT_TRUE(surface->IsErasing());
    EXPECT_FALSE(surface->IsCollecting());
    EXPECT_EQ(surface->GetInk()->GetCount(), 3u);
    EXPECT_EQ(Curves(), (std::vector<std::string>{"curve_2"}));

    // The eraser's path over the second stroke marks it deleted.
    int32_t const rub[] = {310, 100, 320, 101};
    EXPECT_EQ(surface->InjectStroke(rub, 4), nullptr);
    CNevraInkStrokes const strokes = surface->GetInk()->GetStrokes();
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_FALSE(strokes[0]->IsDeleted());
    EXPECT_FALSE(strokes[1]->IsDeleted());
    EXPECT_TRUE(strokes[2]->IsDeleted());

    // Ending the tool writes what is left, in order, as new items: a
    // change a save keeps.
    model->SetModified(0, false);
    model->SetModified(1, false);
    ASSERT_TRUE(document->GetOperatorMgr()->ExitCurrentOperator());
    EXPECT_TRUE(model->GetModified(0) && model->GetModified(1)) << "the strokes written mark the model changed";
    EXPECT_EQ(surface->GetOwnerId(), -1);
    EXPECT_FALSE(surface->IsErasing());
    EXPECT_EQ(surface->GetInk()->GetCount(), 0u);
    EXPECT_EQ(Curves(), (std::vector<std::string>{"curve_2", "curve_3", "curve_4"}));
    EXPECT_EQ(Executed("ECmdInsertPolyline"), 2);
    std::vector<Pixel> const written = PolylinePixels(Child(comment, "curve_3"));
    ASSERT_EQ(written.size(), A.size());
    for (size_t i = 0; i < A.size(); ++i) {
        EXPECT_NEAR(written[i].x, A[i].x, 1) << i;
        EXPECT_NEAR(written[i].y, A[i].y, 1) << i;
    }
    std::vector<Pixel> const second = PolylinePixels(Child(comment, "curve_4"));
    ASSERT_EQ(second.size(), 3u);
    EXPECT_NEAR(second[1].x, 230, 1);
    EXPECT_NEAR(second[1].y, 210, 1);
}

TEST_F(InkToolsTest, ACameraDragEndsTheInkAndWithoutACommentTheStrokesAreDropped)
{
    WriteItem("curve_1", {{100, 120}, {140, 150}}, true);
    document->GetOperatorMgr()->SetOperator(Make(33128));
    EXPECT_TRUE(surface->IsSelecting());
    EXPECT_EQ(surface->GetInk()->GetCount(), 1u);
    int32_t const pick[] = {100, 120, 101, 121};
    surface->InjectStroke(pick, 4);
    EXPECT_EQ(surface->GetSelection().size(), 1u);
    // A middle-button drag gives the drawing up: the selection is cleared,
    // the stroke written back, and the release leaves the tool.
    Pixel const from{width / 2, height / 2};
    Deliver(ViewEvent::MiddleDown, from, kMiddle);
    Deliver(ViewEvent::Move, {from.x + 30, from.y}, kMiddle);
    EXPECT_EQ(surface->GetOwnerId(), -1);
    EXPECT_TRUE(surface->GetSelection().empty());
    // The comment was emptied by the start, so the number is used again.
    EXPECT_EQ(Curves(), (std::vector<std::string>{"curve_1"}));
    EXPECT_EQ(Items(Child(comment, "curve_1"), "polyline").size(), 1u);
    Deliver(ViewEvent::MiddleUp, {from.x + 30, from.y});
    EXPECT_NE(CurrentId(), InkSelectOperatorId());

    // No comment: what is drawn goes nowhere.
    comment = -1;
    document->GetOperatorMgr()->SetOperator(Make(33126));
    int32_t const line[] = {50, 50, 80, 80};
    surface->InjectStroke(line, 4);
    int const before = Executed("ECmdInsertPolyline");
    document->GetOperatorMgr()->ExitCurrentOperator();
    EXPECT_EQ(surface->GetInk()->GetCount(), 0u);
    EXPECT_EQ(Executed("ECmdInsertPolyline"), before);
}

TEST(InkWidth, WeightsAsPixelsOfTheScreen)
{
    // 2540 hundredths of a millimetre an inch, 96 pixels an inch.
    struct Case {
        int weight;
        int32_t width;
    };
    for (Case const c : {Case{1, 26}, Case{2, 53}, Case{3, 79}, Case{0, 0}, Case{10, 265}})
        EXPECT_EQ(InkWidthOfWeight(c.weight), c.width) << c.weight;
}

} // namespace
