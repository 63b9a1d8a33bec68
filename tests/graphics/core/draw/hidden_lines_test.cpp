/*
 * hidden_lines_test.cpp - capture into a display's hidden-line state and
 * the removal pass: hatching, window culling, count forms, edge chaining,
 * hiding of segments, markers and text, abandoned updates, and the counted
 * references a kept state holds.
 *
 * The window is 100 x 100 pixels (0 to 99) on a display of 10 x 10
 * physical units; faces lie in planes of constant depth, so which points
 * lie behind them follows from z alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/geometry_records.h"
#include "draw/hidden_lines.h"
#include "geometry/draw_sets.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell_edges.h"
#include "draw_context_fixture.h"

namespace {

// One recorded polyline call. Colour and pattern are copied at the time of the call because the
// finish changes the line rendition between runs and restores it, so reading it afterwards would
// miss the values used.
struct drawn_line {
    std::vector<tt_dc_point> points;
    uint32_t color;
    uint16_t pattern;
};
// These lists are filled by plain functions that have no access to the fixture, so they live at
// file scope. They outlast each test, which is why SetUp clears them.
std::vector<drawn_line> drawn;
std::vector<tt_dc_point> drawn_markers;
std::vector<std::vector<tt_dc_point>> drawn_faces;
std::vector<int32_t> drawn_triangle_counts;

void record_face(tt_net_rendition *, int32_t count, const tt_dc_point *points)
{
    drawn_faces.emplace_back(points, points + count);
}
void record_triangles(tt_net_rendition *, int32_t count, const tt_dc_point *)
{
    drawn_triangle_counts.push_back(count);
}

void record_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    drawn.push_back({std::vector<tt_dc_point>(points, points + count), rendition->line->color, rendition->line->pattern});
}
// Appends to one flat list, so its size counts markers and not calls.
void record_marker(tt_net_rendition *, int32_t count, const tt_dc_point *points, const float *, const float *)
{
    drawn_markers.insert(drawn_markers.end(), points, points + count);
}

class HiddenLinesTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the lines below already use its display and context.
        DrawContextTest::SetUp();
        drawn.clear();
        drawn_markers.clear();
        drawn_faces.clear();
        drawn_triangle_counts.clear();
        // 100 pixels over 10 units gives 10 pixels per unit, the scale that the hatch spacing
        // depends on.
        display_->device.pixels[0] = display_->device.pixels[1] = 100;
        display_->device.physical_size[0] = display_->device.physical_size[1] = 10.0f;
        take(modify_transform_rendition(context_));
        const int32_t window[4] = {0, 99, 0, 99};
        std::copy(window, window + 4, context_->transform->pixel_rectangle);
        take(modify_line_rendition(context_));
        // Weight 1 with no style is the thin solid line that capture may cull and clip to the
        // window; a test that wants a line kept whole has to change it.
        context_->line->pixel_weight = 1;
        context_->line->style = nullptr;
        take(modify_window_rendition(context_));
        context_->window->hidden_line_displacement = 0.5f;
        context_->window->hidden_line_flags = 0;
        context_->window->hidden_line_dim = 0.5f;
        install_hidden_line_actions(&display_->own_actions);
        // Creating a state also installs it in the display, which is where finish_hidden_lines and
        // TearDown find it.
        state_ = new_hidden_line_state(display_);
    }
    void TearDown() override
    {
        // Frees the display's state and not state_, because an abandoned finish or a test may
        // already have freed that one. The display's pointer is then null, so this call has to
        // accept null. It runs before the base TearDown because the records hold counted
        // references to the context.
        free_hidden_surface_lists(display_->hidden_lines);
        DrawContextTest::TearDown();
    }

    /* Switches the table to recording drawing actions for the finish. */
    void record_drawing()
    {
        display_->own_actions.draw_dc_polyline = record_polyline;
        display_->own_actions.draw_dc_polymarker = record_marker;
    }

    // Lists the captured polylines in list order, newest first. The pointers still belong to the
    // state and go stale once it is freed. The cast relies on head being the first member of the
    // record.
    std::vector<tt_hlr_polyline *> polylines() const
    {
        std::vector<tt_hlr_polyline *> out;
        for (tt_hlr_polyline *l = state_->polylines; l; l = reinterpret_cast<tt_hlr_polyline *>(l->head.next))
            out.push_back(l);
        return out;
    }

    /* An occluding rectangle at depth z, as a 4-point strip. */
    void occluder(float x0, float x1, float y0, float y1, float z)
    {
        // The corners zigzag, as a strip needs: the triangles are points 0, 1, 2 and 1, 2, 3,
        // which share the diagonal from (x1, y0) to (x0, y1). A positive count means a strip; a
        // negative one, as in -3, means separate triangles.
        const tt_dc_point strip[4] = {{x0, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}};
        hlr_capture_dc_polytriangle(context_, 4, strip);
    }

    void line(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        const tt_dc_point p[2] = {{x0, y0, z0}, {x1, y1, z1}};
        hlr_capture_dc_polyline(context_, 2, p);
    }

    tt_hidden_line_state *state_ = nullptr;
};

/* ---- capture ---- */

TEST_F(HiddenLinesTest, CrossHatchLinesLieOnAGridOfFifteenHundredthsOfAUnit)
{
    take(modify_face_rendition(context_));
    context_->face->pattern = 2;  // "#"
    const tt_dc_point triangle[3] = {{0, 0, 5}, {30, 0, 5}, {0, 30, 5}};
    hlr_capture_dc_polytriangle(context_, -3, triangle);

    ASSERT_TRUE(state_->triangle_groups);
    std::set<float> rows, columns;
    for (tt_hlr_polyline *l : polylines()) {
        // Only the first segment of each polyline is looked at. One with equal y is a row and one
        // with equal x a column; the sets sort the positions and drop repeats.
        const tt_hlr_segment *s = l->segments;
        if (s->start[1] == s->end[1] && s->start[0] != s->end[0])
            rows.insert(s->start[1]);
        else if (s->start[0] == s->end[0] && s->start[1] != s->end[1])
            columns.insert(s->start[0]);
    }
    // 10 pixels per unit: lines 1.5 pixels apart, the first above 0.
    for (const std::set<float> *lines : {&rows, &columns}) {
        // In a triangle 30 pixels high the lines fall at 1.5, 3.0 and so on up to 28.5, which
        // makes 19. The next would be at 30, where only a corner is left, so the test does not
        // depend on it.
        ASSERT_GE(lines->size(), 19u);
        float expected = 1.5f;
        for (float y : *lines) {
            EXPECT_NEAR(y, expected, 1e-3f);
            expected += 1.5f;
        }
    }
}

TEST_F(HiddenLinesTest, SolidFacesMakeNoHatchLines)
{
    take(modify_face_rendition(context_));
    context_->face->pattern = 0;
    const tt_dc_point triangle[3] = {{0, 0, 5}, {30, 0, 5}, {0, 30, 5}};
    hlr_capture_dc_polytriangle(context_, -3, triangle);
    // The face is still captured, so it can hide things even though it adds no lines of its own.
    EXPECT_TRUE(state_->triangle_groups);
    EXPECT_TRUE(polylines().empty());
}

TEST_F(HiddenLinesTest, ThinSolidLinesAreCulledAndClippedToTheWindow)
{
    line(200, 10, 0, 300, 10, 0);  // wholly to the right
    EXPECT_TRUE(polylines().empty());

    line(50, 50, 0, 150, 50, 0);  // crosses the right edge
    ASSERT_EQ(polylines().size(), 1u);
    const tt_hlr_segment *s = polylines()[0]->segments;
    EXPECT_FLOAT_EQ(std::min(s->start[0], s->end[0]), 50.0f);
    EXPECT_LE(std::max(s->start[0], s->end[0]), 100.0f);

    // A two-pixel line is captured whole, wherever it lies.
    context_->line->pixel_weight = 2;
    line(200, 10, 0, 300, 10, 0);
    // New polylines go to the front of the list, so index 0 is now the two-pixel line and the
    // clipped one has moved to index 1.
    ASSERT_EQ(polylines().size(), 2u);
    s = polylines()[0]->segments;
    EXPECT_FLOAT_EQ(s->start[0], 200.0f);
    EXPECT_FLOAT_EQ(s->end[0], 300.0f);
}

TEST_F(HiddenLinesTest, IndependentPairsBecomeTwoPointPolylines)
{
    const tt_dc_point p[4] = {{1, 1, 0}, {5, 1, 0}, {1, 9, 0}, {5, 9, 0}};
    // A negative count means separate pairs: four points make two lines, with nothing drawn from
    // the second point to the third.
    hlr_capture_dc_polyline(context_, -4, p);
    ASSERT_EQ(polylines().size(), 2u);
    for (tt_hlr_polyline *l : polylines())
        EXPECT_EQ(l->segment_count, 1);
    // This counts points, not segments, so a polyline of one segment gives 2.
    EXPECT_EQ(state_->largest_polyline, 2);
}

// One colour pairing and the number of polylines left after chaining. Colours are compared with a
// tolerance: 0x10 against 0x13 differs by 3 and still joins, while 0x30 against 0x34 differs by 4
// and does not.
struct chain_case {
    const char *name;
    uint32_t first_color, second_color;
    bool with_colors;
    size_t expected;
};

TEST_F(HiddenLinesTest, EdgesMeetingWithinATenthOfAPixelJoin)
{
    const chain_case cases[] = {
        {"no colours", 0, 0, false, 1},
        {"colours 3 apart", 0x00102030u, 0x00132030u, true, 1},
        {"colours 4 apart", 0x00102030u, 0x00102034u, true, 2},
    };
    for (const chain_case &c : cases) {
        SCOPED_TRACE(c.name);
        const tt_dc_point a[2] = {{0, 0, 0}, {10, 0, 0}};
        // Starts 0.05 pixels away from the end of a in both x and y, about 0.07 in a straight
        // line, and so within the tenth of a pixel allowed.
        const tt_dc_point b[2] = {{10.05f, 0.05f, 0}, {20, 5, 0}};
        const uint32_t ca[2] = {c.first_color, c.first_color}, cb[2] = {c.second_color, c.second_color};
        hlr_capture_polyline(context_, 2, a, c.with_colors ? ca : nullptr);
        hlr_capture_polyline(context_, 2, b, c.with_colors ? cb : nullptr);
        tt_hlr_polyline *pending = state_->polylines;
        // Chaining puts its results on state_->polylines, so the input is detached first;
        // otherwise the records would be on both lists.
        state_->polylines = nullptr;
        hlr_chain_edges(state_, pending, false);
        EXPECT_EQ(polylines().size(), c.expected);
        if (c.expected == 1) {
            EXPECT_EQ(polylines()[0]->segment_count, 2);
        }
        free_hidden_surface_lists(state_);
        // A new state for each case, so that neither polylines nor counters carry over from the
        // one before.
        state_ = new_hidden_line_state(display_);
    }
}

TEST_F(HiddenLinesTest, ChainingReversesAPolylineThatRunsTheOtherWay)
{
    const tt_dc_point a[3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    const tt_dc_point b[3] = {{30, 10, 0}, {20, 10, 0}, {10, 10, 0}};  // ends where a ends
    hlr_capture_polyline(context_, 3, a, nullptr);
    hlr_capture_polyline(context_, 3, b, nullptr);
    tt_hlr_polyline *pending = state_->polylines;
    state_->polylines = nullptr;
    // Both polylines end at (10, 10), so they can only be joined end to start if b is turned
    // round. The result runs through x = 0, 10, 10, 20, 30.
    hlr_chain_edges(state_, pending, false);
    ASSERT_EQ(polylines().size(), 1u);
    std::vector<float> xs;
    for (const tt_hlr_segment *s = polylines()[0]->segments; s; s = s->next) {
        xs.push_back(s->start[0]);
        // Turning a segment round must also flip its direction. The last piece was captured
        // running from 20 to 10 with direction -10, and has to read +10 once it runs from 10 to
        // 20.
        EXPECT_FLOAT_EQ(s->direction[0], s->end[0] - s->start[0]);
    }
    EXPECT_EQ(xs, (std::vector<float>{0, 10, 10, 20}));
    // Four segments joined end to end have five points.
    EXPECT_EQ(state_->largest_polyline, 5);
}

/* ---- removal: one segment against one triangle ---- */

struct segment_fixture {
    tt_hlr_segment s{};
    segment_fixture(const float *a, const float *b)
    {
        for (int c = 0; c < 3; ++c) {
            s.start[c] = a[c];
            s.end[c] = b[c];
            s.direction[c] = b[c] - a[c];
        }
        s.visible_end = 1.0f;
    }
    ~segment_fixture()
    {
        for (tt_hlr_interval *i = s.first_hidden; i;) {
            // Read before the node goes back to the pool, because its contents cannot be relied on
            // afterwards.
            tt_hlr_interval *next = i->next;
            pool_free(sizeof(tt_hlr_interval), i);
            i = next;
        }
    }
};

// A triangle at constant depth 10 that covers x >= 0, y >= 0 and x + y <= 100. Larger z is farther
// away, so points inside it with z above 10 are behind it.
const float T0[3] = {0, 0, 10}, T1[3] = {100, 0, 10}, T2[3] = {0, 100, 10};

TEST_F(HiddenLinesTest, SegmentInTheTrianglesPlaneStaysVisibleWithPositiveDisplacement)
{
    // Both ends lie within the triangle in x and y (their sums are 20 and 60), so the outcome
    // depends on depth alone.
    const float a[3] = {10, 10, 10}, b[3] = {40, 20, 10};
    segment_fixture f(a, b);
    clip_segment_by_triangle(&f.s, T0, T1, T2, 0.5f);
    EXPECT_EQ(f.s.visible_start, 0.0f);
    EXPECT_EQ(f.s.visible_end, 1.0f);
    EXPECT_EQ(f.s.first_hidden, nullptr);
}

TEST_F(HiddenLinesTest, SegmentCrossingThePlaneIsHiddenOnlyBeyondTheCrossing)
{
    const float a[3] = {10, 10, 5}, b[3] = {10, 40, 15};  // crosses z = 10 halfway
    segment_fixture f(a, b);
    clip_segment_by_triangle(&f.s, T0, T1, T2, 0.5f);
    EXPECT_FLOAT_EQ(f.s.visible_start, 0.0f);
    // The crossing is at (10 - 5) / (15 - 5) = 0.5. The narrow tolerance also shows that the
    // displacement does not move it: shifting the plane by 0.5 in z would move the cut by 0.05.
    EXPECT_NEAR(f.s.visible_end, 0.5f, 1e-5f);

    segment_fixture g(b, a);  // the same from the far end
    clip_segment_by_triangle(&g.s, T0, T1, T2, 0.5f);
    EXPECT_NEAR(g.s.visible_start, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(g.s.visible_end, 1.0f);
}

TEST_F(HiddenLinesTest, MiddleIntervalsMergeAndStartTrimsSnap)
{
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    segment_fixture f(a, b);
    hide_segment_interval(&f.s, 0.3f, 0.5f);
    ASSERT_TRUE(f.s.first_hidden);
    // Overlaps the stored interval from 0.3 to 0.5, so that one grows to 0.6 and no second node is
    // added. The interval from 0.8 to 0.9 below touches nothing and gets its own.
    hide_segment_interval(&f.s, 0.45f, 0.6f);
    ASSERT_TRUE(f.s.first_hidden);
    EXPECT_EQ(f.s.first_hidden, f.s.last_hidden);
    EXPECT_FLOAT_EQ(f.s.first_hidden->start, 0.3f);
    EXPECT_FLOAT_EQ(f.s.first_hidden->end, 0.6f);
    hide_segment_interval(&f.s, 0.8f, 0.9f);
    EXPECT_NE(f.s.first_hidden, f.s.last_hidden);

    segment_fixture g(a, b);
    // A start this close to 0 counts as the start of the segment, so the visible range is trimmed
    // and no interval is stored that would leave a tiny visible piece in front.
    hide_segment_interval(&g.s, 0.00001f, 0.5f);
    EXPECT_FLOAT_EQ(g.s.visible_start, 0.5f);
    EXPECT_EQ(g.s.first_hidden, nullptr);
    // The trim also updates the segment's bounds: on a segment from x = 0 to 10, a visible start
    // of 0.5 puts the lowest x at 5.
    EXPECT_FLOAT_EQ(g.s.x_min, 5.0f);

    // A trim that swallows intervals and reaches the end hides all.
    hide_segment_interval(&f.s, 0.0f, 0.95f);
    EXPECT_FLOAT_EQ(f.s.visible_start, 0.95f);
    // Overlaps the start of what is still visible, 0.95 to 1, and reaches the end. A wholly hidden
    // segment is marked by both limits being exactly 1.
    hide_segment_interval(&f.s, 0.9f, 1.0f);
    EXPECT_EQ(f.s.visible_start, 1.0f);
    EXPECT_EQ(f.s.visible_end, 1.0f);
}

TEST_F(HiddenLinesTest, PointOnATrianglesEdgeIsNotHidden)
{
    const tt_dc_point t[3] = {{0, 0, 10}, {100, 0, 10}, {0, 100, 10}};
    hlr_capture_triangles(context_, -3, t, false);
    const float on_edge[3] = {50, 0, 20}, inside[3] = {20, 20, 20}, in_front[3] = {20, 20, 5};
    // The point is behind the plane but on the edge from (0, 0) to (100, 0), and the border does
    // not hide. Otherwise points on a face's own outline would vanish.
    EXPECT_FALSE(point_hidden_by_triangle(state_->triangle_groups, 0, on_edge, -2, 0.5f));
    EXPECT_TRUE(point_hidden_by_triangle(state_->triangle_groups, 0, inside, -2, 0.5f));
    EXPECT_FALSE(point_hidden_by_triangle(state_->triangle_groups, 0, in_front, -2, 0.5f));
    // The same point that index 0 hides is reported as not hidden for index -1.
    EXPECT_FALSE(point_hidden_by_triangle(state_->triangle_groups, -1, inside, 0, 0.5f));
}

/* ---- removal: the whole pass ---- */

TEST_F(HiddenLinesTest, LineBehindAFaceIsDrawnOnEitherSideOfIt)
{
    occluder(40, 60, 0, 99, 10);
    line(0, 50, 20, 99, 50, 20);
    record_drawing();

    // At y = 50 the line crosses the diagonal shared by the occluder's two triangles, at x = 60 -
    // 20 * 50 / 99, about 49.9. The parts hidden by each must join there without a gap, or a third
    // short run would be drawn.
    finish_hidden_lines(display_);

    ASSERT_EQ(drawn.size(), 2u);
    std::vector<std::pair<float, float>> runs;
    for (const drawn_line &d : drawn)
        runs.push_back({std::min(d.points.front().x, d.points.back().x), std::max(d.points.front().x, d.points.back().x)});
    // Sorted, and each run ordered by x above, so the test does not depend on the order or
    // direction of drawing.
    std::sort(runs.begin(), runs.end());
    EXPECT_NEAR(runs[0].first, 0.0f, 1e-3f);
    EXPECT_NEAR(runs[0].second, 40.0f, 1e-2f);
    EXPECT_NEAR(runs[1].first, 60.0f, 1e-2f);
    EXPECT_NEAR(runs[1].second, 99.0f, 1e-3f);
    EXPECT_EQ(display_->hidden_lines, state_);  // processed: kept for the caller
    EXPECT_TRUE(state_->processed);
}

TEST_F(HiddenLinesTest, HiddenPartsAreDrawnDimmedWhenVisibilityIsOn)
{
    context_->window->hidden_line_flags = HLR_VISIBILITY;
    occluder(40, 60, 0, 99, 10);
    line(0, 50, 20, 99, 50, 20);
    record_drawing();

    finish_hidden_lines(display_);

    // The hidden part from 40 to 60, plus the two visible runs on either side of it.
    ASSERT_EQ(drawn.size(), 3u);
    // The hidden part comes first, with a line part of its own.
    EXPECT_NEAR(std::min(drawn[0].points.front().x, drawn[0].points.back().x), 40.0f, 1e-2f);
    EXPECT_NEAR(std::max(drawn[0].points.front().x, drawn[0].points.back().x), 60.0f, 1e-2f);
}

TEST_F(HiddenLinesTest, MarkersOnAnEdgeAreVisibleAndInsideAreHidden)
{
    occluder(40, 60, 0, 99, 10);
    const tt_dc_point markers[2] = {{40, 50, 20}, {50, 50, 20}};
    hlr_capture_dc_polymarker(context_, 2, markers, nullptr, nullptr);
    record_drawing();

    finish_hidden_lines(display_);

    // The marker at x = 40 is on the face's edge and is drawn; the one at x = 50 is inside and
    // behind it.
    ASSERT_EQ(drawn_markers.size(), 1u);
    EXPECT_FLOAT_EQ(drawn_markers[0].x, 40.0f);
    ASSERT_TRUE(state_->markers);
    // A hidden marker is not taken off the list; its record stays with visible set to 0.
    for (tt_hlr_marker *m = state_->markers; m; m = reinterpret_cast<tt_hlr_marker *>(m->head.next))
        EXPECT_EQ(m->visible, m->point[0] == 40.0f ? 1 : 0);
}

TEST_F(HiddenLinesTest, StringIsHiddenWhenMoreThanHalfItsSamplesAre)
{
    // Samples of a 20 x 20 string at (10, 10): the four corners and the middle.
    struct text_case {
        float top;
        // The samples are (10, 10), (30, 10), (10, 30), (30, 30) and (20, 20). A face up to y = 25
        // covers the lower two and the middle, 3 of 5, which hides the string. One up to y = 15
        // covers only the lower two, and the string stays.
        int32_t visible;
    } const cases[] = {{25, 0}, {15, 1}};  // three samples covered; two covered
    context_->window->hidden_line_flags = HLR_VISIBILITY;  // hidden strings are drawn dimmed
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.top);
        // Starts each case from an empty state; the taller face of the first case would otherwise
        // hide the string in the second.
        free_hidden_surface_lists(state_);
        state_ = new_hidden_line_state(display_);
        occluder(5, 35, 5, c.top, 10);
        const float anchor[3] = {10, 10, 20};
        const char16_t characters[2] = {u'a', u'b'};
        const float sizes[4] = {20, 20, 20, 20};
        hlr_capture_text_by_font(context_, nullptr, anchor, 2, characters, sizes);
        finish_hidden_lines(display_);
        ASSERT_TRUE(state_->text);
        EXPECT_EQ(state_->text->visible, c.visible);
    }
}

TEST_F(HiddenLinesTest, AbandonedUpdateDrawsNothingAndFreesTheState)
{
    occluder(40, 60, 0, 99, 10);
    line(0, 50, 20, 99, 50, 20);
    const tt_dc_point marker = {10, 10, 0};
    hlr_capture_dc_polymarker(context_, 1, &marker, nullptr, nullptr);
    record_drawing();
    // A nonzero value marks the update as interrupted, and the finish then drops everything
    // captured.
    display_->interruption.interrupted = -1;
    // Read after the captures, so it includes the references they took: one each for the face, the
    // line and the marker.
    uint32_t before = context_->reference_count;

    finish_hidden_lines(display_);

    EXPECT_TRUE(drawn.empty());
    EXPECT_TRUE(drawn_markers.empty());
    // The state is gone, so state_ must not be used after this point.
    EXPECT_EQ(display_->hidden_lines, nullptr);
    EXPECT_EQ(context_->reference_count, before - 3);  // the three records let go
}

TEST_F(HiddenLinesTest, KeptStateHoldsItsItemAndSegment)
{
    TC_Open_Segment("/scene");
    TC_Key key = TC_KInsert_Polyline(0, nullptr);
    TC_Close_Segment();
    tt_object_header *item = find_internal_key_object(key);
    tt_object_header *segment = &find_one_segment("/scene")->header;
    ASSERT_TRUE(item && segment);
    // Taken before the capture, so any later difference comes from the captured record.
    int32_t item_count = item->reference_count, segment_count = segment->reference_count;
    // Plain assignments that count nothing. Capture reads both pointers and takes a reference of
    // its own to each, which is why exactly one more is expected below.
    display_->current_item = item;
    display_->current_segment = segment;
    line(0, 50, 20, 99, 50, 20);
    display_->current_item = display_->current_segment = nullptr;
    EXPECT_EQ(item->reference_count, item_count + 1);
    EXPECT_EQ(segment->reference_count, segment_count + 1);

    free_hidden_surface_lists(state_);
    state_ = nullptr;
    EXPECT_EQ(display_->hidden_lines, nullptr);
    EXPECT_EQ(item->reference_count, item_count);
    EXPECT_EQ(segment->reference_count, segment_count);
}

TEST_F(HiddenLinesTest, RunsTellTheStyleWhereTheyMeetHiddenParts)
{
    tt_line_style style{};
    // The style is on the stack, so its count starts high enough that releases cannot bring it to
    // zero and have it freed.
    style.reference_count = 100;
    style.flags = LINE_STYLE_SOLID | LINE_STYLE_START_GLYPH | LINE_STYLE_END_GLYPH;
    context_->line->style = &style;
    context_->line->pattern = 0x10;
    occluder(40, 60, 0, 99, 10);
    line(0, 50, 20, 99, 50, 20);
    record_drawing();

    finish_hidden_lines(display_);

    ASSERT_EQ(drawn.size(), 2u);
    std::sort(drawn.begin(), drawn.end(),
              [](const drawn_line &a, const drawn_line &b) { return a.points[0].x < b.points[0].x; });
    // During the drawing of a run, 0x2 is added to the pattern if its end meets a hidden part and
    // 0x1 if its start does. Ends that belong to the line itself add nothing, so each run here has
    // one of the two.
    EXPECT_EQ(drawn[0].pattern, 0x10 | 0x2);  // ends where the hidden part begins
    EXPECT_EQ(drawn[1].pattern, 0x10 | 0x1);  // begins where it ends
    // The marks are only there during each draw call; the shared line rendition must come back
    // unchanged.
    EXPECT_EQ(context_->line->pattern, 0x10);
    // The state is freed while style still exists, and the context's pointer is cleared next, so
    // that TearDown does not reach a local that is gone.
    free_hidden_surface_lists(display_->hidden_lines);
    context_->line->style = nullptr;
}

TEST_F(HiddenLinesTest, SortFlagDrawsPolylinesFarthestFirst)
{
    // The depths are captured as 1, 5, 3, so the expected 5, 3, 1 is neither the capture order nor
    // its reverse and can only come from sorting.
    for (float z : {1.0f, 5.0f, 3.0f})
        line(0, z, z, 10, z, z);
    state_->sort = -1;
    record_drawing();

    finish_hidden_lines(display_);

    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].points[0].z, 5.0f);
    EXPECT_EQ(drawn[1].points[0].z, 3.0f);
    EXPECT_EQ(drawn[2].points[0].z, 1.0f);
}

TEST_F(HiddenLinesTest, VisibleTextFacesMergeIntoPolygonsWhenTheDeviceOutlinesThem)
{
    tt_object_header text_item{};
    // This item is on the stack too; the high count keeps releases from freeing it and makes the
    // final check for exactly 100 possible.
    text_item.reference_count = 100;
    text_item.type = TYPE_TEXT;
    // Capture looks at the type of the current item. For text it also stores centroids with the
    // triangle group, which the assertion below confirms.
    display_->current_item = &text_item;
    const tt_dc_point square[4] = {{10, 10, 5}, {20, 10, 5}, {10, 20, 5}, {20, 20, 5}};
    hlr_capture_dc_polytriangle(context_, 4, square);
    display_->current_item = nullptr;
    ASSERT_TRUE(state_->triangle_groups && state_->triangle_groups->centroids);
    line(0, 0, 0, 1, 1, 0);
    // With this set, the two triangles of the square are merged across their shared diagonal and
    // sent as one four-point outline to draw_dc_face, and none go to draw_dc_polytriangle.
    display_->polygon_text = 1;
    display_->own_actions.draw_dc_face = record_face;
    display_->own_actions.draw_dc_polytriangle = record_triangles;

    finish_hidden_lines(display_);

    ASSERT_EQ(drawn_faces.size(), 1u);
    EXPECT_EQ(drawn_faces[0].size(), 4u);
    EXPECT_TRUE(drawn_triangle_counts.empty());
    // Freed while text_item still exists, because the captured group holds a reference to it.
    free_hidden_surface_lists(display_->hidden_lines);
    EXPECT_EQ(text_item.reference_count, 100);
}

TEST_F(HiddenLinesTest, PolyhedronEdgesAreCapturedApartAndChainedIntoOneOutline)
{
    // A cube turned so that its diagonal lies along the view: its outline
    // is a hexagon around (50, 50), inside the 0..99 window (edges wholly
    // beyond one side of the window are not drawn).
    const float r2 = std::sqrt(2.0f), r6 = std::sqrt(6.0f), r3 = std::sqrt(3.0f);
    std::vector<float> points;
    for (int i = 0; i < 8; ++i) {
        float x = (i & 1) ? 1.0f : -1.0f, y = (i & 2) ? 1.0f : -1.0f, z = (i & 4) ? 1.0f : -1.0f;
        // The bits of i choose the signs of x, y and z. Corners 0 and 7 both land on (50, 50), one
        // near and one far; the other six lie about 16.3 pixels from it. Corner 1, for example, is
        // at (50 + 14.14, 50 + 8.16).
        points.insert(points.end(), {50 + 10 * (x - y) / r2, 50 + 10 * (x + y - 2 * z) / r6, (x + y + z) / r3});
    }
    // Each face is a count of 4 followed by four corner numbers, so six faces take the 30 integers
    // passed below.
    const int32_t faces[] = {4, 0, 2, 3, 1, 4, 4, 5, 7, 6, 4, 0, 1, 5, 4, 4, 2, 6, 7, 3, 4, 0, 4, 6, 2, 4, 1, 3, 7, 5};
    TC_Open_Segment("/scene");
    TC_Key key = TC_KInsert_Shell(8, points.data(), 30, faces);
    TC_Close_Segment();
    auto *cube = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
    shell_build_edge_table(cube, true);
    tt_polyhedron_cache *arrays = new_polyhedron_cache(cube);
    const int32_t edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                  {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // Twelve edges of two points each, 24 points in all.
    tt_polyedge *input = new_polyedge_set(12, 24);
    for (int e = 0; e < 12; ++e) {
        input->lengths[e] = 2;
        input->vertex_indices[2 * e] = edges[e][0];
        input->vertex_indices[2 * e + 1] = edges[e][1];
        // The edge number goes in the slot of the edge's second point, so it describes the step
        // that leads to that point.
        input->edge_indices[2 * e + 1] = shell_find_edge(cube, edges[e][0], edges[e][1]);
    }
    input->cache = arrays;

    hlr_capture_polyedge(context_, input);

    // Polyhedron edges are kept on pending_edges and not mixed with ordinary polylines. The test
    // then detaches and chains them by hand, as the earlier chaining tests do.
    EXPECT_TRUE(polylines().empty());
    EXPECT_EQ(state_->edge_capture, 0);
    ASSERT_TRUE(state_->pending_edges);
    tt_hlr_polyline *pending = state_->pending_edges;
    state_->pending_edges = nullptr;
    hlr_chain_edges(state_, pending, false);
    ASSERT_EQ(polylines().size(), 1u);
    tt_hlr_polyline *outline = polylines()[0];
    // Three of the cube's twelve edges meet at corner 0 and three at corner 7. The other six form
    // the hexagon and are the only ones in the result.
    EXPECT_EQ(outline->segment_count, 6);
    // The outline is closed: its last segment ends where its first one starts.
    EXPECT_NEAR(outline->last_segment->end[0], outline->segments->start[0], 1e-5f);
    EXPECT_NEAR(outline->last_segment->end[1], outline->segments->start[1], 1e-5f);
    release_polyedge_sets(input);
}

} // namespace
