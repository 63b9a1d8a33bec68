// Filled regions with holes on the recording driver: the region is cut
// into triangles, merged back into simple polygons and each handed to
// draw_3d_polygon, always filled.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "../recording_driver.h"
#include "database/geometry_records.h"
#include "draw/bezier_forms.h"
#include "draw/conic_drawing.h"
#include "draw/grid_drawing.h"
#include "draw/polygon_with_holes.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

using points = std::vector<float>;

/* Twice the signed area of a polygon in the xy plane. */
double area2(const points &p)
{
    // Positive for a counter-clockwise outline and negative for a clockwise one. The closing edge
    // is included by wrapping the index, and the products are formed in double.
    double sum = 0;
    const size_t n = p.size() / 3;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        sum += double{p[3 * i]} * p[3 * j + 1] - double{p[3 * j]} * p[3 * i + 1];
    }
    return sum;
}

class PolygonWithHolesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>();
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        rendition_ = new_display_rendition(driver->display);
        rendition_ = modify_face_rendition(rendition_);
        // Edges are switched on so that a fill-only mode seen at the slot must have been set by
        // the action under test.
        rendition_->face->drawing_mode = FACE_DRAW_FACES_AND_EDGES;
        recorder_->intercept(&tt_driver_actions::draw_3d_polygon,
                             std::function<void(tt_net_rendition *, tt_polygon *)>(
                                 [this](tt_net_rendition *r, tt_polygon *p) {
                                     // The coordinates are copied during the call, since the
                                     // record holds only a pointer to them. The mode is stored in
                                     // step, so both vectors have one entry per polygon.
                                     drawn_.emplace_back(p->line.points, p->line.points + 3 * p->line.point_count);
                                     modes_.push_back(r->face->drawing_mode);
                                 }));
    }
    void TearDown() override
    {
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    void draw(const points &p, const std::vector<int32_t> &lengths)
    {
        // The contours lie one after another in p, and lengths gives the number of points in each,
        // the outer one first.
        tt_contour_set *set = new_contour_set(static_cast<int32_t>(p.size() / 3), p.data(),
                                              static_cast<int32_t>(lengths.size()), lengths.data());
        ASSERT_NE(set, nullptr);
        default_draw_3d_polygon_with_holes(rendition_, &set->header);
        // The set is created for this one draw, so its reference is given up here; the test reads
        // only the copies in drawn_.
        release_reference(&set->header);
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_net_rendition *rendition_ = nullptr;
    std::vector<points> drawn_;
    std::vector<int32_t> modes_;
};

TEST_F(PolygonWithHolesTest, ASquareWithASquareHoleIsDrawnAsSimplePolygonsCoveringTheRing)
{
    // 4 x 4 outside, 2 x 2 hole: the ring's area is 12.
    draw({0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1, 1, 0, 1, 3, 0, 3, 3, 0, 3, 1, 0}, {4, 4});
    ASSERT_FALSE(drawn_.empty());
    double area = 0;
    int32_t triangles = 0;
    for (const points &p : drawn_) {
        const size_t n = p.size() / 3;
        // A simple polygon of n corners is made of n - 2 triangles. The ring has 8 corners and one
        // hole, which gives 8 + 2 - 2 = 8 triangles, however they are merged.
        triangles += static_cast<int32_t>(n) - 2;
        std::set<std::pair<float, float>> corners;
        for (size_t i = 0; i < n; ++i)
            corners.insert({p[3 * i], p[3 * i + 1]});
        EXPECT_EQ(corners.size(), n) << "a polygon that passes a corner twice goes round the hole";
        EXPECT_LT(n, 8u) << "no polygon holds both squares";
        // Each piece has to keep the counter-clockwise direction of the outer square, though the
        // hole's corners are listed clockwise.
        EXPECT_GT(area2(p), 0.0);
        area += area2(p) / 2;
    }
    EXPECT_EQ(triangles, 8) << "the merged polygons hold the 8 triangles";
    EXPECT_NEAR(area, 12.0, 1e-4);
    EXPECT_EQ(modes_, std::vector<int32_t>(drawn_.size(), FACE_DRAW_FACES)) << "filled only";
}

TEST_F(PolygonWithHolesTest, OneTriangleAndTheDegenerateCases)
{
    draw({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3});
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].size(), 9u);
    drawn_.clear();
    // Two points cannot enclose an area, so nothing reaches the polygon slot, although the set
    // itself is created.
    draw({0, 0, 0, 1, 0, 0}, {2});  // a face list of 3 entries
    EXPECT_TRUE(drawn_.empty());
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The first list asks for 4 points where 3 exist. The second adds up to 3 but has a contour
    // without points. Both are refused when the set is built.
    const int32_t too_many[1] = {4}, empty[2] = {3, 0};
    EXPECT_EQ(new_contour_set(3, p, 1, too_many), nullptr);
    EXPECT_EQ(new_contour_set(3, p, 2, empty), nullptr);
}

// The square's two triangles merge back into one polygon, drawn in fill mode although the caller
// asked for outlines only. The caller's own mode has to read the same afterwards.
TEST_F(PolygonWithHolesTest, OutlineModeStillFills)
{
    rendition_->face->drawing_mode = FACE_DRAW_NONE;
    draw({0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0}, {4});
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(modes_, std::vector<int32_t>{FACE_DRAW_FACES});
    EXPECT_EQ(rendition_->face->drawing_mode, FACE_DRAW_NONE);
}

// Ellipses and elliptical arcs share one action, so a change to default_draw_3d_conic affects both
// slots.
TEST(AnalyticActionsTest, TheStandardTableHoldsTheActions)
{
    const tt_driver_actions &a = standard_driver_actions();
    EXPECT_EQ(a.draw_3d_polygon_with_holes, &default_draw_3d_polygon_with_holes);
    EXPECT_EQ(a.draw_3d_grid, &default_draw_3d_grid);
    EXPECT_EQ(a.draw_3d_ellipse, &default_draw_3d_conic);
    EXPECT_EQ(a.draw_3d_elliptical_arc, &default_draw_3d_conic);
    EXPECT_EQ(a.draw_3d_nurbs_curve, &default_draw_3d_nurbs_curve);
}

} // namespace
