/*
 * The hit tests of points, polylines, polygons, circles, arcs and NURBS
 * curves, and the detailed pass's catchers, on a recording display with a
 * selection context built by hand: a point selection at pixel (100, 100)
 * with 10 pixels per centimetre and a proximity radius of 0.5 cm (5
 * pixels), depth range 0..1, hits recorded unsorted into a selection
 * event of action "v".
 */
#include "queries/selection_tests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/styled_polyline.h"
#include "geometry/nurbs_curves.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "runtime/memory_pool.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/input_events.h"
#include "update/net_rendition.h"

namespace {

// The three offsets of a hit or of a candidate entry, copied by value, so a test can still compare
// them after the hit list has been freed.
struct hit_offsets {
    int32_t o1, o2, o3;
};

/* What the visual-selection table below the detailed pass sees: samples
 * counted between the begin and the end of a query. */
int32_t samples = 0;
// Zeroes the count, so what was drawn before the query does not leak into its result. The handle 7
// is arbitrary; query_result gives 0 for another handle, so a result asked of the wrong query
// reads as nothing visible.
int32_t begin_query(tt_net_rendition *, int32_t)
{
    samples = 0;
    return 7;
}
void end_query(tt_net_rendition *) {}
int32_t query_result(tt_net_rendition *, int32_t query) { return query == 7 ? samples : 0; }
// A positive count is a connected run of count vertices, which makes count - 2 triangles (4
// vertices give 2). A negative count is separate triangles of three vertices each, so -6 also
// gives 2.
void count_triangles(tt_net_rendition *, int32_t count, const tt_dc_point *)
{
    samples += count > 0 ? count - 2 : -count / 3;
}
// One sample a call, however long the line: the tests only need to tell zero from more than zero.
void count_lines(tt_net_rendition *, int32_t count, const tt_dc_point *) { samples += count != 0 ? 1 : 0; }

class SelectionHitTest : public ::testing::Test {
protected:
    // Builds the state from the bottom up: system, recording driver, display, rendition, event and
    // context. The rendition is made from the display, and the context points at both the display
    // and the event, so the order matters.
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        display_->device.line_weight_scale = 1.0f;
        display_->device.line_pattern_scale = 1.0f;
        display_->device.anti_alias = 0;
        // With the native limit at one pixel, the 9-pixel lines of the later tests are drawn as
        // triangles, which is the output the triangle catcher needs.
        display_->widest_native_line = 1.0f;
        display_->options.absolute_line_weight = 0;
        rendition_ = new_display_rendition(display_);
        // Each modify call returns the rendition to go on with, so its result is stored before the
        // part it names is written. The helpers below follow the same pattern.
        rendition_ = modify_transform_rendition(rendition_);
        tt_transform_rendition *t = rendition_->transform;
        t->projection_mode = PROJECTION_MODE_AFFINE_DEPTH;
        t->flags |= TRANSFORM_DEVICE_MODE;
        t->heuristics |= HEURISTIC_CLIPPING;
        // Sorting, detail and visual selection start switched off, so a plain test measures items
        // as thin geometry. Tests of the detailed pass switch the detail bit on through
        // heuristics().
        t->heuristics &= ~(SELECTION_HEURISTIC_SORTING | SELECTION_HEURISTIC_DETAIL | SELECTION_HEURISTIC_VISUAL);
        // The bounds in the order low x, high x, low y, high y. The same window goes into the
        // transform and into the three extent arrays, so clipping agrees everywhere and (100, 100)
        // lies well inside.
        const int32_t window[4] = {0, 199, 0, 199};
        for (int i = 0; i < 4; ++i)
            t->pixel_rectangle[i] = window[i];
        rendition_ = modify_extent_rendition(rendition_);
        for (int i = 0; i < 4; ++i) {
            rendition_->extent->extents[i] = static_cast<float>(window[i]);
            rendition_->extent->pixel_extents[i] = window[i];
            rendition_->extent->visible_pixel_extents[i] = window[i];
        }
        rendition_ = modify_options_rendition(rendition_);
        rendition_->options->heuristics[1] = SELECTION_LIMIT_NONE;
        // Slot 2 is the limit the polyline tests change: a positive value caps the entries kept on
        // a hit, a negative one stops at the first hit.
        rendition_->options->heuristics[2] = SELECTION_LIMIT_NONE;
        rendition_ = modify_line_rendition(rendition_);
        rendition_->line->pixel_weight = 1;
        rendition_->line->draw_flags = 0;
        /* Curves: 10 degrees a step, at most 512 steps, view-independent. */
        rendition_ = modify_geometry_rendition(rendition_);
        tt_geometry_rendition *g = rendition_->geometry;
        g->nurbs_budget = 512;
        g->nurbs_maximum_angle = 10.0f;
        g->nurbs_maximum_deviation = 0.0f;
        g->nurbs_maximum_length = 0.0f;
        g->nurbs_view_dependent = 0;

        // The zeroed allocation gives an empty hit list, which hits() and clear_hits() rely on.
        // TearDown gives the event back with the same size.
        event_ = static_cast<tt_selection_event *>(pool_alloc_zeroed(sizeof(tt_selection_event)));
        event_->event.header.type = TYPE_SELECTION_EVENT;
        event_->event.header.reference_count = 1;
        event_->kind = 2;
        event_->region_kind = SELECTION_REGION_POINT;
        event_->x_range[0] = event_->x_range[1] = 0.0f;
        event_->y_range[0] = event_->y_range[1] = 0.0f;
        // The event's own z range is wide open, which leaves the context's depth_low and
        // depth_high, 0 and 1, as the bounds that the depth cases exercise.
        event_->z_range[0] = -1e30f;
        event_->z_range[1] = 1e30f;

        // Has to come before radius(), which fills in the box, the half-widths and the proximity
        // limit; clearing afterwards would wipe them out.
        std::memset(&context_, 0, sizeof context_);
        context_.display = display_;
        context_.event = event_;
        context_.pixel_scale_x = context_.pixel_scale_y = 10.0f;
        radius(0.5f);
        context_.depth_low = 0.0f;
        context_.depth_high = 1.0f;
        context_.related_limit = 5;
        context_.detail.sub_item = -1;
        context_.detail.best_vertex = -1;
        // The display borrows the fixture's own member and does not own it, so TearDown takes the
        // pointer back before anything else.
        display_->selection_context = &context_;
    }

    void TearDown() override
    {
        display_->selection_context = nullptr;
        // The hits hang on the event, so they are freed while it still exists. The list head need
        // not be cleared here, as the event itself goes two lines later.
        free_selection_hit_list(event_->hits);
        // Tests that call a catcher directly leave their candidates in the context, since no
        // select call runs to move them into a hit.
        free_candidate_list(context_.detail.candidates);
        pool_free(sizeof(tt_selection_event), event_);
        // The rendition was made from the recorder's display, so it is released before the
        // recorder is reset.
        free_net_rendition(rendition_);
        // The tessellation is kept on the curve and has to go before the curve's own memory. The
        // control points and knots belong to the test and are not freed here.
        for (tt_nurbs_curve *curve : curves_) {
            clear_nurbs_curve_tessellation(curve);
            pool_free(sizeof(tt_nurbs_curve), curve);
        }
        recorder_.reset();
        TC_Reset_System();
    }

    /* The proximity radius in centimetres, with the box and half-widths
     * around the selection point (100, 100). */
    void radius(float cm)
    {
        // The factor 10 repeats pixel_scale_x and pixel_scale_y from SetUp and must change with
        // them. The limit is in squared centimetres while the box is in pixels: radius(0.5) gives
        // a limit of 0.25, half-widths of 5 and a box from 95 to 105.
        const float px = cm * 10.0f;
        context_.proximity_limit = cm * cm;
        context_.half_width_x = context_.half_width_y = px;
        // This puts the selection point back at (100, 100), so a test that needs both calls
        // radius() before at().
        context_.pixel_x = context_.pixel_y = 100.0f;
        context_.box[0] = 100.0f - px, context_.box[1] = 100.0f + px;
        context_.box[2] = 100.0f - px, context_.box[3] = 100.0f + px;
    }

    /* Moves the selection point, keeping the radius. */
    void at(float x, float y)
    {
        // Takes the half-width from the context, so the box follows the radius last set. The
        // proximity limit does not depend on the position and stays as it is.
        const float px = context_.half_width_x;
        context_.pixel_x = x, context_.pixel_y = y;
        context_.box[0] = x - px, context_.box[1] = x + px, context_.box[2] = y - px, context_.box[3] = y + px;
    }

    // Sets or clears all the given bits together and leaves the others alone, so a test can add
    // one heuristic to the state SetUp made.
    void heuristics(uint32_t bits, bool on)
    {
        rendition_ = modify_transform_rendition(rendition_);
        if (on)
            rendition_->transform->heuristics |= bits;
        else
            rendition_->transform->heuristics &= ~bits;
    }

    // Returns the hits in list order as borrowed pointers. They dangle after clear_hits(), so
    // values needed later must be copied first.
    std::vector<tt_selection_hit *> hits() const
    {
        std::vector<tt_selection_hit *> list;
        for (tt_selection_hit *h = event_->hits; h; h = h->next)
            list.push_back(h);
        return list;
    }

    // The head and the count are reset together with the list. Otherwise the next walk in hits()
    // would start in freed memory, and the count would disagree with an empty list.
    void clear_hits()
    {
        free_selection_hit_list(event_->hits);
        event_->hits = nullptr;
        context_.hit_count = 0;
    }

    static hit_offsets offsets(const tt_selection_hit *h) { return {h->offsets[0], h->offsets[1], h->offsets[2]}; }

    /* A polyline (or line, polygon) record over the fixture-owned points. */
    tt_object_header *point_item(uint8_t type, std::vector<float> points)
    {
        // The vector sits behind a pointer of its own, so the address taken from data() stays good
        // when owned_points_ grows. The records in items_ are held the same way, which keeps the
        // returned header valid until the fixture is destroyed.
        owned_points_.push_back(std::make_unique<std::vector<float>>(std::move(points)));
        // A polygon record is used for lines and polylines too. The code fills only its line part,
        // and the type in the header tells the hit tests how to read it.
        auto record = std::make_unique<tt_polygon>();
        std::memset(record.get(), 0, sizeof(tt_polygon));
        record->line.geometry.header.type = type;
        record->line.geometry.header.reference_count = 1;
        record->line.points = owned_points_.back()->data();
        // Three floats make a point, so 12 floats give 4 points. The coordinates go in as pixel
        // positions with a depth, ready to compare with the selection point.
        record->line.point_count = static_cast<int32_t>(owned_points_.back()->size() / 3);
        record->line.point_capacity = record->line.point_count;
        items_.push_back(std::move(record));
        return &items_.back()->line.geometry.header;
    }

    /* The "detailed selection" table with the two catchers. */
    void push_detailed_table()
    {
        // The caller pops this table after the select call. A test that also needs the visual
        // table pushes that one first, so that it lies beneath the catchers.
        tt_driver_actions *table = push_derived_actions(display_, "detailed selection");
        table->draw_dc_polyline = detailed_selection_dc_polyline;
        table->draw_dc_polytriangle = detailed_selection_dc_triangles;
    }

    /* A "visual selection" table whose occlusion queries count what its
     * device actions are given. */
    void push_visual_table()
    {
        tt_driver_actions *table = push_derived_actions(display_, "visual selection");
        table->begin_occlusion_query = begin_query;
        table->end_occlusion_query = end_query;
        table->get_occlusion_query_result = query_result;
        table->draw_dc_polytriangle = count_triangles;
        table->draw_dc_polyline = count_lines;
        // Popping the table does not undo these two settings; they last for the rest of the test.
        // The next test has a context of its own, cleared in SetUp.
        context_.flags |= SELECTION_VISUAL;
        context_.visual_capture = 1;
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    tt_selection_event *event_ = nullptr;
    tt_selection_context context_;
    std::vector<std::unique_ptr<std::vector<float>>> owned_points_;
    std::vector<std::unique_ptr<tt_polygon>> items_;
    std::vector<tt_nurbs_curve *> curves_;
};

/* ---- points ---- */

TEST_F(SelectionHitTest, APointAtTheRadiusOrOnTheDepthBoundIsSelected)
{
    // Only the identity of this item matters: the position tested is the one handed to the call,
    // not the item's own point at the origin.
    tt_object_header *item = point_item(TYPE_POLYLINE, {0, 0, 0});
    struct point_case {
        const char *what;
        float point[3];
        bool hit;
    };
    // The limit itself counts as inside, for distance and for depth. At x = 105 the distance is
    // 0.5 cm and its square 0.25 equals the limit; at 105.01 it is 0.501 cm, whose square of about
    // 0.251 is over.
    const point_case cases[] = {
        {"at the radius", {105.0f, 100.0f, 0.5f}, true},
        {"beyond the radius", {105.01f, 100.0f, 0.5f}, false},
        {"on the far depth bound", {100.0f, 100.0f, 1.0f}, true},
        {"beyond the far depth bound", {100.0f, 100.0f, 1.001f}, false},
    };
    for (const point_case &c : cases) {
        clear_hits();
        select_point_position(rendition_, item, SELECTION_HIT_MARKERS, c.point);
        ASSERT_EQ(hits().size(), c.hit ? 1u : 0u) << c.what;
        if (c.hit) {
            EXPECT_FLOAT_EQ(hits()[0]->depth, c.point[2]) << c.what;
            // Proximity is a squared distance in centimetres, so pixels are divided by the scale
            // of 10 first. The y term is left out because each case has y = 100.
            const float dx = (c.point[0] - 100.0f) / 10.0f;
            EXPECT_FLOAT_EQ(hits()[0]->proximity, dx * dx) << c.what;
        }
    }
}

TEST_F(SelectionHitTest, APointCutByOneCuttingPlaneSetButKeptByTheOtherIsSelected)
{
    tt_object_header *item = point_item(TYPE_POLYLINE, {0, 0, 0});
    /* Set A keeps x <= 50 (the point at 100 is cut), set B keeps x >= 80. */
    auto node = [](float a, float b, float c, float d) {
        auto *n = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
        const float p[4] = {a, b, c, d};
        std::memcpy(n->plane, p, sizeof p);
        // The transformed copy is filled in by hand with the same values, so the plane can be
        // compared directly with the pixel positions used here.
        std::memcpy(n->transformed, p, sizeof p);
        return n;
    };
    auto list = [](tt_plane_node *n) {
        auto *l = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
        l->planes = n;
        l->plane_count = 1;
        return l;
    };
    tt_cutting_planes *planes = new_cutting_planes(display_);
    // The positive side of a plane is the cut side. Set A gives 100 - 50 = 50 at the point, which
    // is cut; set B, added below, gives -100 + 80 = -20, which is kept.
    planes->sets = list(node(1.0f, 0.0f, 0.0f, -50.0f));
    planes->largest_set = 1;
    rendition_ = modify_transform_rendition(rendition_);
    rendition_->transform->cutting_planes = planes;
    rendition_->transform->flags |= TRANSFORM_CUTTING_PLANES;
    const float point[3] = {100.0f, 100.0f, 0.5f};
    select_point_position(rendition_, item, SELECTION_HIT_MARKERS, point);
    EXPECT_TRUE(hits().empty());
    // The second set is linked into the structure the rendition already holds. A point is dropped
    // only if every set cuts it, so the same call now finds it. The largest set still has one
    // plane, so that count stays right.
    planes->sets->next = list(node(-1.0f, 0.0f, 0.0f, 80.0f));
    select_point_position(rendition_, item, SELECTION_HIT_MARKERS, point);
    EXPECT_EQ(hits().size(), 1u);
    /* A polyline through the point: the same. */
    clear_hits();
    // The whole segment, x from 90 to 110, lies on the cut side of set A and on the kept side of
    // set B, so the result does not hang on where it would be clipped.
    select_polyline_or_polygon(rendition_, point_item(TYPE_POLYLINE, {90, 100, 0.5f, 110, 100, 0.5f}), 0);
    EXPECT_EQ(hits().size(), 1u);
}

/* ---- polylines and polygons ---- */

TEST_F(SelectionHitTest, AFilledPolygonClickedFarInsideIsAFaceHitAtProximityZero)
{
    /* The nearest edge is the bottom one (y = 70, points 0 and 1), 30
     * pixels away, beyond the radius; the point is nearer to point 0. */
    tt_object_header *polygon =
        point_item(TYPE_POLYGON, {40, 70, 0.5f, 160, 70, 0.5f, 160, 160, 0.5f, 40, 160, 0.5f});
    at(90.0f, 100.0f);
    // The last argument says whether faces count: -1 lets the interior be hit, 0 leaves only the
    // edges. The same click below tells the two apart.
    select_polyline_or_polygon(rendition_, polygon, -1);
    ASSERT_EQ(hits().size(), 1u);
    const tt_selection_hit *h = hits()[0];
    EXPECT_FLOAT_EQ(h->proximity, 0.0f);
    EXPECT_NEAR(h->depth, 0.5f, 1e-5f);
    EXPECT_EQ(offsets(h).o1, 0);
    EXPECT_EQ(offsets(h).o2, 1);
    EXPECT_EQ(offsets(h).o3, 0);
    /* With only edges selectable nothing is hit there. */
    clear_hits();
    select_polyline_or_polygon(rendition_, polygon, 0);
    EXPECT_TRUE(hits().empty());
}

TEST_F(SelectionHitTest, AClosedPolygonReportsItsClosingEdgesEndAsVertexZero)
{
    /* The closing edge (2 -> 0, x = 103) passes 3 pixels from the point,
     * nearer than edge 0-1 (4.2 pixels). */
    tt_object_header *polygon = point_item(TYPE_POLYGON, {103, 97, 0.5f, 180, 97, 0.5f, 103, 180, 0.5f});
    select_polyline_or_polygon(rendition_, polygon, 0);
    ASSERT_EQ(hits().size(), 1u);
    // The nearer vertex comes first, then the other end of the edge. The closest spot (103, 100)
    // is 3 pixels from vertex 0 and 80 from vertex 2. Without wrapping round, the closing edge's
    // end would be reported as 3, past the last point.
    EXPECT_EQ(offsets(hits()[0]).o1, 0);
    EXPECT_EQ(offsets(hits()[0]).o2, 2);
    EXPECT_FLOAT_EQ(hits()[0]->proximity, 0.09f);
}

TEST_F(SelectionHitTest, ANegativePolylineLimitStopsAtTheFirstVertexFound)
{
    /* Segment 0-1 passes 4 pixels above the point, segment 2-3 through it. */
    const std::vector<float> points = {90, 104, 0.5f, 100, 104, 0.5f, 99, 110, 0.5f, 101, 90, 0.5f};
    tt_object_header *line = point_item(TYPE_POLYLINE, points);
    select_polyline_or_polygon(rendition_, line, 0);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_FLOAT_EQ(hits()[0]->proximity, 0.0f);
    // The click is exactly halfway along segment 2-3, so neither end is nearer; the tie goes to
    // the later vertex.
    EXPECT_EQ(offsets(hits()[0]).o1, 3);
    EXPECT_NE(hits()[0]->candidates, nullptr);

    clear_hits();
    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->heuristics[2] = -1;
    select_polyline_or_polygon(rendition_, line, 0);
    ASSERT_EQ(hits().size(), 1u);
    // Segment 0-1 is 4 pixels away, 0.4 cm, and 0.4 squared is 0.16. It is within the radius, so
    // the search ends there and the exact hit on segment 2-3 is not reached. The closest spot is
    // vertex 1 itself, hence the offsets 1 and 0.
    EXPECT_NEAR(hits()[0]->proximity, 0.16f, 1e-6f);
    EXPECT_EQ(offsets(hits()[0]).o1, 1);
    EXPECT_EQ(offsets(hits()[0]).o2, 0);
    EXPECT_EQ(hits()[0]->candidates, nullptr);
}

/* ---- arcs, circles and curves ---- */

TEST_F(SelectionHitTest, AnArcOnALineReportsOffsetsLikeATwoSegmentPolyline)
{
    auto *arc = static_cast<tt_circular_arc *>(pool_alloc_zeroed(sizeof(tt_circular_arc)));
    arc->geometry.header.type = TYPE_CIRCULAR_ARC;
    arc->geometry.header.reference_count = 1;
    arc->geometry.header.flags = ARC_DEGENERATE;
    const float points[9] = {60, 100, 0.5f, 100, 100, 0.5f, 140, 100, 0.5f};
    // The degenerate form holds three points on a line, which are tested as segments 0-1 and 1-2.
    // The flag above selects this form, so no centre or radius is needed.
    std::memcpy(arc->degenerate.points, points, sizeof points);
    // The closest spot is x = 130 on the second segment, 10 pixels from point 2 and 30 from point
    // 1, so the offsets are 2 and then 1. The polyline over the same points has to agree.
    at(130.0f, 101.0f);
    select_arc(rendition_, &arc->geometry.header);
    ASSERT_EQ(hits().size(), 1u);
    const hit_offsets arc_offsets = offsets(hits()[0]);
    EXPECT_EQ(arc_offsets.o1, 2);
    EXPECT_EQ(arc_offsets.o2, 1);
    EXPECT_EQ(arc_offsets.o3, 0);
    clear_hits();
    select_polyline_or_polygon(rendition_, point_item(TYPE_POLYLINE, std::vector<float>(points, points + 9)), 0);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(offsets(hits()[0]).o1, arc_offsets.o1);
    EXPECT_EQ(offsets(hits()[0]).o2, arc_offsets.o2);
    // The hits go before the item's memory does, so no hit outlives the arc it was recorded for.
    // The other tests that free their own item do the same.
    clear_hits();
    pool_free(sizeof(tt_circular_arc), arc);
}

TEST_F(SelectionHitTest, ACompactCircleClickedNearItsNinetyDegreePointReportsOffsetTwo)
{
    auto *circle = static_cast<tt_circle *>(pool_alloc_zeroed(sizeof(tt_circle)));
    circle->geometry.header.type = TYPE_CIRCLE;
    circle->geometry.header.reference_count = 1;
    circle->geometry.header.flags = OBJECT_COMPACT;
    circle->compact.centre_x = 100.0f;
    circle->compact.centre_y = 60.0f;
    circle->compact.radius = 40.0f;
    /* The 90-degree point is (100, 100); the click is just above it. */
    at(100.0f, 101.0f);
    select_circle_family(rendition_, &circle->geometry.header, 0);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(offsets(hits()[0]).o1, 2);
    EXPECT_EQ(offsets(hits()[0]).o3, 0);
    // The top of the circle is at 60 + 40 = 100 and the click at 101, so the distance is 0.1 cm
    // and its square 0.01.
    EXPECT_NEAR(hits()[0]->proximity, 0.01f, 1e-4f);
    /* Clicked at the centre: no edge near, a face hit only when faces are
     * selectable. */
    clear_hits();
    // The edge is 40 pixels away on every side here, far beyond the radius of 5, so only the face
    // can answer.
    at(100.0f, 60.0f);
    select_circle_family(rendition_, &circle->geometry.header, 0);
    EXPECT_TRUE(hits().empty());
    select_circle_family(rendition_, &circle->geometry.header, -1);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_FLOAT_EQ(hits()[0]->proximity, 0.0f);
    clear_hits();
    pool_free(sizeof(tt_circle), circle);
}

TEST_F(SelectionHitTest, ANurbsCurveReportsTheControlPointNearestTheVertexHit)
{
    /* A quadratic Bezier from (20, 20) over (100, 180) to (180, 20): its
     * middle passes (100, 100). */
    static float controls[9] = {20, 20, 0.5f, 100, 180, 0.5f, 180, 20, 0.5f};
    // Three control points of degree 2 need 3 + 2 + 1 = 6 knots, and the repeated end knots make
    // the curve start and end on its outer control points. Both arrays are static because the
    // curve still refers to them in TearDown, after the test body has returned.
    static float knots[6] = {0, 0, 0, 1, 1, 1};
    auto *curve = static_cast<tt_nurbs_curve *>(pool_alloc_zeroed(sizeof(tt_nurbs_curve)));
    // Registered before the first assertion, so that TearDown frees the curve even when an ASSERT
    // leaves the test early.
    curves_.push_back(curve);
    curve->geometry.header.type = TYPE_NURBS_CURVE;
    curve->geometry.header.reference_count = 1;
    curve->control_point_count = 3;
    curve->control_points = controls;
    curve->degree = 2;
    curve->knots = knots;
    curve->start = 0.0f;
    curve->end = 1.0f;
    struct curve_case {
        float x, y;
        int32_t control;
    };
    // At the middle the curve is at ((20 + 200 + 180) / 4, (20 + 360 + 20) / 4) = (100, 100).
    // Control point 1 is 80 pixels from there and the outer two about 113, so 1 is expected. The
    // other clicks are next to the curve's ends.
    const curve_case cases[] = {{100.0f, 100.0f, 1}, {21.0f, 21.0f, 0}, {179.0f, 21.0f, 2}};
    for (const curve_case &c : cases) {
        clear_hits();
        at(c.x, c.y);
        select_nurbs_curve(rendition_, &curve->geometry.header);
        ASSERT_EQ(hits().size(), 1u) << c.x;
        EXPECT_EQ(offsets(hits()[0]).o1, c.control) << c.x;
        // A curve hit names one control point; the other two offsets stay at -1.
        EXPECT_EQ(offsets(hits()[0]).o2, -1);
        EXPECT_EQ(offsets(hits()[0]).o3, -1);
    }
    /* The tessellation is kept on the curve. */
    EXPECT_NE(curve->tessellation, nullptr);
    // Two points would be just the chord along y = 20, which passes nowhere near the click at
    // (100, 100).
    EXPECT_GT(curve->tessellation_count, 2);
    clear_hits();
}

TEST_F(SelectionHitTest, AnEllipticalArcReportsItsNearestDefiningPoints)
{
    /* Half an ellipse around (100, 60): its quarter-turn point is the
     * minor-axis point (100, 100), the third defining point. */
    auto *arc = static_cast<tt_ellipse *>(pool_alloc_zeroed(sizeof(tt_ellipse)));
    arc->geometry.header.type = TYPE_ELLIPTICAL_ARC;
    arc->geometry.header.reference_count = 1;
    const float centre[3] = {100, 60, 0.5f}, major[3] = {140, 60, 0.5f}, minor[3] = {100, 100, 0.5f};
    for (int i = 0; i < 3; ++i) {
        arc->centre[i] = centre[i];
        arc->major_point[i] = major[i];
        arc->minor_point[i] = minor[i];
        // The axes are vectors from the centre, here (40, 0, 0) and (0, 40, 0), while the points
        // are positions. Both forms are filled in and must agree. Equal lengths make this ellipse
        // a circle of radius 40.
        arc->major_axis[i] = major[i] - centre[i];
        arc->minor_axis[i] = minor[i] - centre[i];
    }
    arc->plane[2] = 1.0f;
    arc->plane[3] = -0.5f;
    // The bounds are fractions of a full turn from the major axis towards the minor one: 0 to 0.5
    // is the upper half, and 0.25 is its top at (100, 100).
    arc->start = 0.0f;
    arc->end = 0.5f;
    at(100.0f, 101.0f);
    select_arc(rendition_, &arc->geometry.header);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(offsets(hits()[0]).o1, 3);
    EXPECT_EQ(offsets(hits()[0]).o2, 1);
    EXPECT_NEAR(hits()[0]->proximity, 0.01f, 1e-4f);
    /* The other half is not part of the arc. */
    clear_hits();
    // The full ellipse would pass through (100, 20), one pixel from this click, so a hit here
    // would mean that the arc's end was ignored.
    at(100.0f, 19.0f);
    select_arc(rendition_, &arc->geometry.header);
    EXPECT_TRUE(hits().empty());
    pool_free(sizeof(tt_ellipse), arc);
}

TEST_F(SelectionHitTest, AnAreaLightIsSelectedByItsOutlineAlsoWithDetailSelection)
{
    auto *light = static_cast<tt_light *>(pool_alloc_zeroed(sizeof(tt_light)));
    light->geometry.header.type = TYPE_LIGHT;
    light->geometry.header.reference_count = 1;
    light->kind = LIGHT_AREA;
    float outline[12] = {60, 102, 0.5f, 150, 102, 0.5f, 150, 180, 0.5f, 60, 180, 0.5f};
    light->points = outline;
    light->point_count = 4;
    heuristics(SELECTION_HEURISTIC_DETAIL, true);
    push_detailed_table();
    select_polyline_or_polygon(rendition_, &light->geometry.header, 0);
    pop_derived_actions(display_);
    ASSERT_EQ(hits().size(), 1u);
    // The lower edge, y = 102, is 2 pixels from the click: 0.2 cm, squared 0.04. The closest spot
    // is 40 pixels from point 0 and 50 from point 1, which puts 0 first.
    EXPECT_NEAR(hits()[0]->proximity, 0.04f, 1e-6f);
    EXPECT_EQ(offsets(hits()[0]).o1, 0);
    EXPECT_EQ(offsets(hits()[0]).o2, 1);
    clear_hits();
    // The outline is an array of this test and not the light's own memory, so it is detached
    // before the record goes.
    light->points = nullptr;
    pool_free(sizeof(tt_light), light);
}

/* ---- the detailed pass ---- */

TEST_F(SelectionHitTest, WithDetailSelectionAWidePolylineIsHitThroughItsTriangles)
{
    /* A 9-pixel line 4 pixels below the point; radius 1 pixel. */
    radius(0.1f);
    tt_object_header *line = point_item(TYPE_POLYLINE, {40, 96, 0.5f, 160, 96, 0.5f});
    rendition_ = modify_line_rendition(rendition_);
    // Half of 9 pixels is 4.5, so the stroke reaches from y = 91.5 to 100.5 and covers the click
    // at y = 100, although the centre line is 4 pixels away and the radius is only 1.
    rendition_->line->pixel_weight = 9;
    select_polyline_or_polygon(rendition_, line, 0);
    EXPECT_TRUE(hits().empty()) << "measured as a thin line it lies beyond the radius";

    heuristics(SELECTION_HEURISTIC_DETAIL, true);
    push_detailed_table();
    select_polyline_or_polygon(rendition_, line, 0);
    pop_derived_actions(display_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_FLOAT_EQ(hits()[0]->proximity, 0.0f);
    EXPECT_EQ(offsets(hits()[0]).o1, 0);
    EXPECT_EQ(offsets(hits()[0]).o2, 1);
    // The select call clears the current item when its detailed pass ends, so later drawing is not
    // taken as belonging to this line.
    EXPECT_EQ(context_.detail.item, nullptr);
}

TEST_F(SelectionHitTest, InVisualSelectionTheTrianglesOfAWideLineCount)
{
    radius(0.1f);
    tt_object_header *line = point_item(TYPE_POLYLINE, {40, 96, 0.5f, 160, 96, 0.5f});
    rendition_ = modify_line_rendition(rendition_);
    rendition_->line->pixel_weight = 9;
    heuristics(SELECTION_HEURISTIC_DETAIL, true);
    // The visual table goes in first and the catchers on top of it, so what the catchers pass down
    // reaches the counting actions. Two pushes need the two pops below.
    push_visual_table();
    push_detailed_table();
    select_polyline_or_polygon(rendition_, line, 0);
    pop_derived_actions(display_);
    pop_derived_actions(display_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_FLOAT_EQ(hits()[0]->proximity, 0.0f);
}

TEST_F(SelectionHitTest, InVisualSelectionALineIsHitOnlyWhenItsCheckCountsSamples)
{
    radius(0.1f);
    tt_object_header *line = point_item(TYPE_POLYLINE, {40, 100, 0.5f, 160, 100, 0.5f});
    push_visual_table();
    // Taken before the next push, while the visual table is still the current one; afterwards
    // display_->actions would give the catchers' table.
    tt_driver_actions *visual = display_->actions;
    visual->draw_3d_polyline = [](tt_net_rendition *, tt_object_header *) {};  // hidden: no sample passes
    push_detailed_table();
    select_polyline_or_polygon(rendition_, line, 0);
    EXPECT_TRUE(hits().empty());
    // The line runs straight through the click in both runs, so the sample count alone decides.
    // Changing the action in place works because the visual table is still on the stack beneath
    // the catchers.
    visual->draw_3d_polyline = [](tt_net_rendition *, tt_object_header *) { samples += 1; };
    select_polyline_or_polygon(rendition_, line, 0);
    EXPECT_EQ(hits().size(), 1u);
    pop_derived_actions(display_);
    pop_derived_actions(display_);
}

TEST_F(SelectionHitTest, TheDetailedPassWithoutASubItemKeepsTheNearestSegment)
{
    radius(0.5f);
    tt_object_header *line = point_item(TYPE_POLYLINE, {0, 0, 0});
    // The catcher is called directly, so the state a select call would prepare is set by hand: an
    // item, no best vertex yet, and the limit as the best proximity, so that only something within
    // the radius can replace it.
    context_.detail.item = line;
    context_.detail.sub_item = -1;
    context_.detail.best_proximity = context_.proximity_limit;
    context_.detail.best_vertex = -1;
    context_.detail.candidate_budget = SELECTION_LIMIT_NONE;
    /* First piece: its segment 1-2 passes 1 pixel from the point. Second
     * piece: its segment 0-1 passes 3 pixels away. */
    const tt_dc_point first[3] = {{80, 90, 0.2f}, {99, 90, 0.2f}, {99, 110, 0.2f}};
    const tt_dc_point second[2] = {{90, 103, 0.7f}, {110, 103, 0.7f}};
    detailed_selection_dc_polyline(rendition_, 3, first);
    detailed_selection_dc_polyline(rendition_, 2, second);
    EXPECT_EQ(context_.detail.best_vertex, 1);
    EXPECT_FLOAT_EQ(context_.detail.best_depth, 0.2f);
    EXPECT_NEAR(context_.detail.best_proximity, 0.01f, 1e-6f);
    // The second piece, 0.3 cm away with a square of 0.09, is inside the limit of 0.25 and counts
    // as a candidate, but it does not replace the best of 0.01 from the first piece.
    EXPECT_EQ(context_.detail.candidate_count, 2);
    context_.detail.item = nullptr;
}

TEST_F(SelectionHitTest, TheTriangleCatcherTakesAContainingTriangleAsTheSubItem)
{
    radius(0.1f);
    tt_object_header *line = point_item(TYPE_POLYLINE, {0, 0, 0});
    context_.detail.item = line;
    // With a sub-item set, a hit is reported under that number and not under an index into the
    // triangles, so the best vertex below is 4.
    context_.detail.sub_item = 4;
    context_.detail.best_proximity = context_.proximity_limit;
    context_.detail.best_vertex = -1;
    /* Two separate triangles: the first misses, the second holds the point. */
    const tt_dc_point triangles[6] = {{10, 10, 0.5f}, {20, 10, 0.5f}, {10, 20, 0.5f},
                                      {90, 90, 0.3f}, {110, 90, 0.3f}, {100, 120, 0.3f}};
    // The count of -6 means two separate triangles. At y = 100 the second one spans x from about
    // 93.3 to 106.7, so it contains the click: the proximity is 0 and the depth is its constant
    // 0.3.
    detailed_selection_dc_triangles(rendition_, -6, triangles);
    EXPECT_EQ(context_.detail.best_vertex, 4);
    EXPECT_FLOAT_EQ(context_.detail.best_proximity, 0.0f);
    EXPECT_NEAR(context_.detail.best_depth, 0.3f, 1e-6f);
    context_.detail.item = nullptr;
}

/* ---- selection recording in the standard device polyline ---- */

/* The walk's rendition as the select action gives it: the standard device
 * polyline reports its hits segment by segment. */
class SelectionRecordingTest : public SelectionHitTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the lines below change the rendition it creates.
        SelectionHitTest::SetUp();
        rendition_ = modify_transform_rendition(rendition_);
        rendition_->transform->flags |= TRANSFORM_SELECTION_RECORDING;
        heuristics(SELECTION_HEURISTIC_DETAIL, true);
    }
    void weight(int32_t pixels)
    {
        rendition_ = modify_line_rendition(rendition_);
        rendition_->line->pixel_weight = pixels;
    }
    /* The line style, taken over by the line part (null: solid). */
    void set_style(tt_line_style *style)
    {
        rendition_ = modify_line_rendition(rendition_);
        // The line part owns its style, so the old one is released before it is replaced. The
        // caller must not free the style it passes in.
        free_line_style(rendition_->line->style);
        rendition_->line->style = style;
    }
    void polyline_limit(int32_t limit)
    {
        rendition_ = modify_options_rendition(rendition_);
        rendition_->options->heuristics[2] = limit;
    }

    /* Selects the polyline through the detailed pass. */
    void select(tt_object_header *line)
    {
        // The table is pushed and popped around each call, so a test can select several times in a
        // loop without stacking catchers.
        push_detailed_table();
        select_polyline_or_polygon(rendition_, line, 0);
        pop_derived_actions(display_);
    }

    static std::vector<hit_offsets> candidates_of(const tt_selection_hit *h)
    {
        std::vector<hit_offsets> list;
        // Keeps the list order, because the tests compare the entries by position and not just as
        // a set.
        for (const tt_selection_candidate *c = h->candidates; c; c = c->next)
            list.push_back({c->offsets[0], c->offsets[1], c->offsets[2]});
        return list;
    }

};

/* A 9-pixel polyline turning left at (101, 98): segment 0 runs along
 * y = 98 from x = 40, segment 1 up x = 101. The point (100, 100) lies in
 * both strokes, one pixel from segment 1's centre line and two from
 * segment 0's; the radius is one pixel, so only the strokes reach it. */
TEST_F(SelectionRecordingTest, EverySegmentWhoseStrokeIsHitIsAnEntryTheFirstHitNamesTheHit)
{
    radius(0.1f);
    weight(9);
    tt_object_header *line = point_item(TYPE_POLYLINE, {40, 98, 0.5f, 101, 98, 0.5f, 101, 160, 0.5f});
    struct limit_case {
        const char *what;
        int32_t limit;
        std::vector<hit_offsets> entries;
    };
    // The strokes are 4.5 pixels to each side: segment 0 covers y from 93.5 to 102.5 and segment 1
    // x from 96.5 to 105.5, so both hold the click. The limit changes only the entries kept; the
    // hit itself stays the same in the three cases.
    const limit_case cases[] = {
        {"no limit: both segments", SELECTION_LIMIT_NONE, {{0, 1, -1}, {1, 2, -1}}},
        {"a limit of one entry", 1, {{0, 1, -1}}},
        {"a negative limit stops at the first hit", -1, {}},
    };
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.what);
        polyline_limit(c.limit);
        select(line);
        ASSERT_EQ(hits().size(), 1u);
        const tt_selection_hit *h = hits()[0];
        // Both strokes hold the point: the segment drawn first keeps it.
        EXPECT_EQ(offsets(h).o1, 0);
        EXPECT_EQ(offsets(h).o2, 1);
        EXPECT_FLOAT_EQ(h->proximity, 0.0f);
        const std::vector<hit_offsets> entries = candidates_of(h);
        ASSERT_EQ(entries.size(), c.entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].o1, c.entries[i].o1) << i;
            EXPECT_EQ(entries[i].o2, c.entries[i].o2) << i;
            EXPECT_EQ(entries[i].o3, c.entries[i].o3) << i;
        }
        EXPECT_EQ(context_.detail.item, nullptr);
        clear_hits();
    }
}

/* A dashed thin polyline of three segments along y = 100, from x = 10 to
 * 130 (vertices at 50 and 90): the dashes come back as separate pieces,
 * and the hit names the segment whose dash was hit, not the piece. */
TEST_F(SelectionRecordingTest, ADashedLineNamesTheSegmentOfTheDashThatWasHit)
{
    const uint8_t lengths[2] = {4, 4};
    set_style(make_counted_line_style(2, lengths, false, true));
    weight(1);
    tt_object_header *line =
        point_item(TYPE_POLYLINE, {10, 100, 0.5f, 50, 100, 0.5f, 90, 100, 0.5f, 130, 100, 0.5f});
    struct click {
        float x;
        int32_t segment;
    };
    // Each click is at least 18 pixels from the nearest vertex, more than the radius of 5, so only
    // one segment is in reach. At x = 112 that is segment 2, from 90 to 130, with the offsets 2
    // and 3.
    for (const click &k : {click{30.0f, 0}, click{70.0f, 1}, click{112.0f, 2}}) {
        SCOPED_TRACE(k.x);
        at(k.x, 101.0f);
        select(line);
        ASSERT_EQ(hits().size(), 1u);
        EXPECT_EQ(offsets(hits()[0]).o1, k.segment);
        EXPECT_EQ(offsets(hits()[0]).o2, k.segment + 1);
        clear_hits();
    }
    EXPECT_EQ(context_.detail.sub_item, -1) << "the record's segment index is put back";
}

/* Outside a selection walk (no recording flag) a wide line's output is one
 * flush per element, whatever the hit record holds. */
TEST_F(SelectionRecordingTest, WithoutTheRecordingFlagTheOutputIsNotSplit)
{
    weight(9);
    int32_t calls = 0;
    // A lambda stored as a plain function pointer cannot capture, so it reaches the local count
    // through this static pointer.
    static int32_t *counter = nullptr;
    counter = &calls;
    tt_driver_actions *table = push_derived_actions(display_, "counting");
    table->draw_dc_polytriangle = [](tt_net_rendition *, int32_t, const tt_dc_point *) { ++*counter; };
    const tt_dc_point points[3] = {{40, 98, 0.5f}, {101, 98, 0.5f}, {101, 160, 0.5f}};
    tt_object_header *line = point_item(TYPE_POLYLINE, {0, 0, 0});
    // The item is set for both runs, so the recording flag is the only thing that differs between
    // them.
    context_.detail.item = line;
    default_draw_dc_polyline(rendition_, 3, points);
    EXPECT_EQ(calls, 2) << "recording: one flush per segment";
    calls = 0;
    rendition_ = modify_transform_rendition(rendition_);
    // Only the flag is cleared, and the same points are drawn again: the two segments that came
    // out as two calls now come out as one.
    rendition_->transform->flags &= ~TRANSFORM_SELECTION_RECORDING;
    default_draw_dc_polyline(rendition_, 3, points);
    EXPECT_EQ(calls, 1);
    context_.detail.item = nullptr;
    pop_derived_actions(display_);
}

} // namespace
