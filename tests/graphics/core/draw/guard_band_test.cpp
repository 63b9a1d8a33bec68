// Guard-band reassembly: perimeter order, closing a single run with a
// corner, the phase flag's wrap with all four corners, two runs joined into
// one outline, runs that wrap in the point array, and outlines too short
// to draw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "draw/guard_band.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

// The actions table takes a plain function pointer, so record_polygon cannot reach the fixture
// directly and goes through this pointer instead. It is valid only from SetUp to TearDown.
std::vector<std::vector<tt_dc_point>> *g_drawn = nullptr;

void record_polygon(tt_net_rendition *, int32_t count, const tt_dc_point *points)
{
    // Copies the points, so a recorded outline stays readable whatever the caller later does with
    // its buffer.
    g_drawn->emplace_back(points, points + count);
}

/* The guard rectangle of a window from 0 to 99 in both directions. */
constexpr float L = -256, R = 99 + 256, B = -256, T = 99 + 256;

class GuardBandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Guard_Band_Test");
        g_drawn = &drawn_;
        // calloc leaves every field zero, so only what is set below has a value. The one drawing
        // action filled in is draw_dc_polygon, so that is the only way an outline can reach the
        // tests.
        display_ = static_cast<tt_display *>(std::calloc(1, sizeof(tt_display)));
        display_->actions = &display_->own_actions;
        display_->own_actions.draw_dc_polygon = record_polygon;
        transform_ = static_cast<tt_transform_rendition *>(std::calloc(1, sizeof(tt_transform_rendition)));
        // The guard limits follow from this rectangle: 0 - 256 = -256 on the low sides and 99 +
        // 256 = 355 on the high ones.
        transform_->pixel_rectangle[0] = 0;
        transform_->pixel_rectangle[1] = 99;
        transform_->pixel_rectangle[2] = 0;
        transform_->pixel_rectangle[3] = 99;
        transform_->projection_mode = 3;
        rendition_ = static_cast<tt_net_rendition *>(std::calloc(1, sizeof(tt_net_rendition)));
        rendition_->display = display_;
        rendition_->transform = transform_;
    }
    void TearDown() override
    {
        std::free(rendition_);
        std::free(transform_);
        std::free(display_);
        g_drawn = nullptr;
        TC_Reset_System();
    }

    // Builds a run that refers to the caller's points without copying them, so the array must
    // outlive the piece. Zero-initialising p leaves next null, which makes a single piece a
    // complete list; tests with several runs link them afterwards.
    static tt_guard_piece piece(tt_dc_point *start, int32_t start_side, tt_dc_point *end, int32_t end_side)
    {
        tt_guard_piece p{};
        p.start.point = start;
        p.start.side = start_side;
        p.end.point = end;
        p.end.side = end_side;
        return p;
    }
    static void expect_points(const std::vector<tt_dc_point> &got, const std::vector<tt_dc_point> &want)
    {
        // A size mismatch leaves only this helper, before the loop can index past the end of got;
        // the calling test carries on. The depth z is not compared.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].x, want[i].x) << i;
            EXPECT_FLOAT_EQ(got[i].y, want[i].y) << i;
        }
    }

    std::vector<std::vector<tt_dc_point>> drawn_;
    tt_display *display_ = nullptr;
    tt_transform_rendition *transform_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
};

TEST_F(GuardBandTest, PerimeterMeasuresAndEqualMeasuresPutTheLaterFirst)
{
    const tt_guard_rectangle r = guard_rectangle(rendition_);
    EXPECT_FLOAT_EQ(r.left, L);
    EXPECT_FLOAT_EQ(r.top, T);
    // Both are 355 + 256 = 611. The measure starts at the bottom left corner, goes up the left
    // side, right along the top, down the right side and back along the bottom. The four cases
    // therefore give 266.5, 887, 1547 and 2148.
    const float h = T - B, w = R - L;
    struct Case {
        int32_t side;
        tt_dc_point p;
        float measure;
    } cases[] = {
        {GUARD_SIDE_LEFT, {L, 10.5f, 0}, 10.5f - B},
        {GUARD_SIDE_TOP, {20, T, 0}, h + (20 - L)},
        {GUARD_SIDE_RIGHT, {R, 30, 0}, h + w + (T - 30)},
        {GUARD_SIDE_BOTTOM, {40, B, 0}, 2 * h + w + (R - 40)},
    };
    // The measure is a whole number with the fraction cut off, so 266.5 is expected as 266.
    for (const Case &c : cases)
        EXPECT_EQ(guard_perimeter_measure(r, c.side, c.p), static_cast<int32_t>(c.measure)) << c.side;

    tt_dc_point p{L, 5, 0};
    tt_guard_crossing a{}, b{}, later{};
    a.point = b.point = later.point = &p;
    a.side = b.side = later.side = GUARD_SIDE_LEFT;
    tt_dc_point low{L, 1, 0};
    tt_guard_crossing first{};
    first.point = &low;
    first.side = GUARD_SIDE_LEFT;
    // The measure of a and b is 5 + 256 = 261 and that of first is 257. The list is ascending, so
    // first becomes the head although it is inserted second. The function returns the new head,
    // which has to be passed to the next call.
    tt_guard_crossing *head = insert_guard_crossing(rendition_, &a, nullptr);
    head = insert_guard_crossing(rendition_, &first, head);
    head = insert_guard_crossing(rendition_, &b, head);
    EXPECT_EQ(head, &first);
    EXPECT_EQ(first.sorted_next, &b);  // inserted after a, yet before it
    EXPECT_EQ(b.sorted_next, &a);
}

TEST_F(GuardBandTest, RunFromLeftToTopClosesWithTheTopLeftCorner)
{
    tt_dc_point points[] = {{L, 200, 0}, {-100, 250, 0}, {0, T, 0}};
    tt_guard_piece p = piece(&points[0], GUARD_SIDE_LEFT, &points[2], GUARD_SIDE_TOP);
    // The run starts at measure 456 on the left and ends at 867 on the top. The top left corner,
    // at 611, lies between them and is the only one needed to close the gap. It opens the outline
    // and is repeated at the end, giving five points for a run of three.
    join_guard_pieces(&p, rendition_, &points[0], &points[2], false, nullptr);
    ASSERT_EQ(drawn_.size(), 1u);
    expect_points(drawn_[0], {{L, T, 0}, points[0], points[1], points[2], {L, T, 0}});
}

TEST_F(GuardBandTest, NotchThroughTheTopWithThePhaseFlagWritesAllFourCorners)
{
    tt_dc_point points[] = {{100, T, 0}, {110, 200, 0}, {120, T, 0}};
    tt_guard_piece p = piece(&points[0], GUARD_SIDE_TOP, &points[2], GUARD_SIDE_TOP);
    // The run ends at x = 120 on the top, a little past its start at x = 100. With the flag set,
    // the way back to the start goes round the whole rectangle, through measures 1222, 1833, 2444
    // (the same corner as 0) and 611, so each corner appears once before the run.
    join_guard_pieces(&p, rendition_, &points[0], &points[2], true, nullptr);
    ASSERT_EQ(drawn_.size(), 1u);
    expect_points(drawn_[0], {{R, T, 0}, {R, B, 0}, {L, B, 0}, {L, T, 0}, points[0], points[1], points[2],
                              {R, T, 0}});
}

TEST_F(GuardBandTest, TwoRunsOfABandJoinIntoOneOutline)
{
    // A band from far left to far right between y = 0 and 50: its top edge
    // runs right to left, its bottom edge left to right.
    tt_dc_point points[] = {{R, 50, 0}, {L, 50, 0}, {L, 0, 0}, {R, 0, 0}};
    tt_guard_piece top = piece(&points[0], GUARD_SIDE_RIGHT, &points[1], GUARD_SIDE_LEFT);
    tt_guard_piece bottom = piece(&points[2], GUARD_SIDE_LEFT, &points[3], GUARD_SIDE_RIGHT);
    top.next = &bottom;
    // The top run ends on the left at measure 306 and the bottom run starts there at 256. On the
    // right the measures are 1577 and 1527. No corner lies in either gap, so the outline is just
    // the four points and the repeated first one.
    join_guard_pieces(&top, rendition_, &points[0], &points[3], false, nullptr);
    ASSERT_EQ(drawn_.size(), 1u);
    expect_points(drawn_[0], {points[0], points[1], points[2], points[3], points[0]});
}

TEST_F(GuardBandTest, RunsWrapInThePointArray)
{
    tt_dc_point points[] = {{-50, 150, 0}, {0, T, 0}, {999, 999, 0}, {L, 200, 0}, {-100, 250, 0}};
    tt_guard_piece p = piece(&points[3], GUARD_SIDE_LEFT, &points[1], GUARD_SIDE_TOP);
    // The run begins at index 3 and ends at index 1, so it passes from the last point of the array
    // to the first: 3, 4, 0, 1. Index 2 belongs to no run, and its 999 would show up in the
    // outline if the wrap were missed.
    join_guard_pieces(&p, rendition_, &points[0], &points[4], false, nullptr);
    ASSERT_EQ(drawn_.size(), 1u);
    expect_points(drawn_[0], {{L, T, 0}, points[3], points[4], points[0], points[1], {L, T, 0}});

    tt_dc_point copy[5];
    // Going backward from index 1 to index 3 visits 1, 0, 4, 3. The step from the first point to
    // the last is the wrap, and the returned pointer is one past the fourth copied point.
    EXPECT_EQ(copy_points_backward(copy, &points[1], &points[3], &points[0], &points[4]) - copy, 4);
    EXPECT_FLOAT_EQ(copy[1].x, points[0].x);
    EXPECT_FLOAT_EQ(copy[2].x, points[4].x);
}

TEST_F(GuardBandTest, OutlinesOfFewerThanThreePointsAreNotDrawn)
{
    tt_dc_point points[] = {{L, 10, 0}};
    tt_guard_piece p = piece(&points[0], GUARD_SIDE_LEFT, &points[0], GUARD_SIDE_LEFT);
    // The run starts and ends at the same point and needs no corner, so there is nothing to make
    // an area from.
    join_guard_pieces(&p, rendition_, &points[0], &points[0], false, nullptr);
    EXPECT_TRUE(drawn_.empty());
}

TEST_F(GuardBandTest, TangledRunsDrawOnlyWholeOutlines)
{
    // Three runs of a tangled outline: whatever closes is drawn whole.
    tt_dc_point points[] = {{L, 0, 0}, {R, 0, 0}, {L, 20, 0}, {0, T, 0}, {R, 40, 0}, {10, B, 0}};
    tt_guard_piece a = piece(&points[0], GUARD_SIDE_LEFT, &points[1], GUARD_SIDE_RIGHT);
    tt_guard_piece b = piece(&points[2], GUARD_SIDE_LEFT, &points[3], GUARD_SIDE_TOP);
    tt_guard_piece c = piece(&points[4], GUARD_SIDE_RIGHT, &points[5], GUARD_SIDE_BOTTOM);
    a.next = &b;
    b.next = &c;
    // The runs go from measure 256 to 1577, from 276 to 867 and from 1537 to 2178, so their ranges
    // overlap. The test fixes neither the number of outlines nor their points, only the least size
    // of each one drawn.
    join_guard_pieces(&a, rendition_, &points[0], &points[5], false, nullptr);
    for (const auto &outline : drawn_)
        EXPECT_GE(outline.size(), 3u);
}

} // namespace
