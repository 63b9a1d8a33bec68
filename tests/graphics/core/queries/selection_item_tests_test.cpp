/*
 * The hit tests of markers, images and grids on a recording display with
 * a selection context built by hand: a point selection at pixel (100,
 * 100), depth range 0..1, hits recorded unsorted into a selection event.
 * The pixels per centimetre and the proximity radius are set per test.
 */
#include "queries/selection_item_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "runtime/object.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_tests.h"
#include "runtime/memory_pool.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/input_events.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"
#include "update/cache_release.h"

namespace {

/* Pixels of the window's capture that the "visual selection" table's
 * polygon action is said to draw. */
tt_window_deferrals *g_capture = nullptr;
int32_t g_polygon_pixels = 0;
void count_polygon_into_capture(tt_net_rendition *, int32_t, const tt_dc_point *)
{
    if (g_capture)
        g_capture->drawn += g_polygon_pixels;
}

class SelectionItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        rendition_ = new_display_rendition(display_);
        rendition_ = modify_transform_rendition(rendition_);
        tt_transform_rendition *t = rendition_->transform;
        t->projection_mode = PROJECTION_MODE_AFFINE_DEPTH;
        t->flags |= TRANSFORM_DEVICE_MODE;
        t->heuristics &= ~(SELECTION_HEURISTIC_SORTING | SELECTION_HEURISTIC_DETAIL | SELECTION_HEURISTIC_VISUAL);
        const int32_t window[4] = {0, 199, 0, 199};
        for (int i = 0; i < 4; ++i)
            t->pixel_rectangle[i] = window[i];
        rendition_ = modify_options_rendition(rendition_);
        rendition_->options->heuristics[1] = SELECTION_LIMIT_NONE;
        rendition_->options->heuristics[2] = SELECTION_LIMIT_NONE;

        event_ = static_cast<tt_selection_event *>(pool_alloc_zeroed(sizeof(tt_selection_event)));
        event_->event.header.type = TYPE_SELECTION_EVENT;
        event_->event.header.reference_count = 1;
        event_->kind = 2;
        event_->region_kind = SELECTION_REGION_POINT;
        event_->z_range[0] = -1e30f;
        event_->z_range[1] = 1e30f;

        std::memset(&context_, 0, sizeof context_);
        context_.display = display_;
        context_.event = event_;
        context_.depth_low = 0.0f;
        context_.depth_high = 1.0f;
        context_.related_limit = 5;
        context_.detail.sub_item = -1;
        context_.detail.best_vertex = -1;
        scale(10.0f, 0.5f);
        display_->selection_context = &context_;
    }

    void TearDown() override
    {
        display_->selection_context = nullptr;
        g_capture = nullptr;
        if (rendition_->extent)
            rendition_->extent->saved_rendition = nullptr;
        free_selection_hit_list(event_->hits);
        pool_free(sizeof(tt_selection_event), event_);
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    /* Pixels per centimetre and the proximity radius in centimetres, with
     * the box and half-widths around the selection point. */
    void scale(float pixels_per_cm, float radius_cm)
    {
        context_.pixel_scale_x = context_.pixel_scale_y = pixels_per_cm;
        const float px = radius_cm * pixels_per_cm;
        context_.proximity_limit = radius_cm * radius_cm;
        context_.half_width_x = context_.half_width_y = px;
        at(context_.pixel_x == 0.0f ? 100.0f : context_.pixel_x, context_.pixel_y == 0.0f ? 100.0f : context_.pixel_y);
    }

    /* Moves the selection point, keeping the radius. */
    void at(float x, float y)
    {
        const float px = context_.half_width_x;
        context_.pixel_x = x, context_.pixel_y = y;
        context_.box[0] = x - px, context_.box[1] = x + px, context_.box[2] = y - px, context_.box[3] = y + px;
    }

    std::vector<tt_selection_hit *> hits() const
    {
        std::vector<tt_selection_hit *> list;
        for (tt_selection_hit *h = event_->hits; h; h = h->next)
            list.push_back(h);
        return list;
    }

    void clear_hits()
    {
        free_selection_hit_list(event_->hits);
        event_->hits = nullptr;
        context_.hit_count = 0;
    }

    /* The object-to-device matrix: x' = a x + b, y' = a y + c, z' = z. */
    void object_to_device(float a, float b, float c)
    {
        rendition_ = modify_transform_rendition(rendition_);
        auto *m = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
        m->reference_count = 1;
        m->flags = 1;
        const float e[16] = {a, 0, 0, 0, 0, a, 0, 0, 0, 0, 1, 0, b, c, 0, 1};
        std::memcpy(m->elements, e, sizeof e);
        m->scale = 1.0f;
        release_matrix_record(rendition_->transform->complete);
        rendition_->transform->complete = m;
    }

    /* One cutting plane a x + b y + c z + d <= 0 kept, in device space. */
    void cutting_plane(float a, float b, float c, float d)
    {
        auto *n = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
        const float p[4] = {a, b, c, d};
        std::memcpy(n->plane, p, sizeof p);
        std::memcpy(n->transformed, p, sizeof p);
        auto *l = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
        l->planes = n;
        l->plane_count = 1;
        tt_cutting_planes *planes = new_cutting_planes(display_);
        planes->sets = l;
        planes->largest_set = 1;
        rendition_ = modify_transform_rendition(rendition_);
        rendition_->transform->cutting_planes = planes;
        rendition_->transform->flags |= TRANSFORM_CUTTING_PLANES;
    }

    /* Selectable kinds of the rendition (visible and selectable). */
    void selectable(uint32_t kinds)
    {
        rendition_ = modify_options_rendition(rendition_);
        rendition_->options->visibility = kinds;
        rendition_->options->selectability[0] = kinds;
        rendition_->options->selectability[2] = 0;
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    tt_selection_event *event_ = nullptr;
    tt_selection_context context_;
};

/* ---- markers ---- */

class SelectionMarkerTest : public SelectionItemTest {
protected:
    void SetUp() override
    {
        SelectionItemTest::SetUp();
        // 72 pixels per inch; a marker radius of 10 pixels.
        scale(28.3465f, 0.5f);
        rendition_ = modify_marker_rendition(rendition_);
        rendition_->marker->half_width = rendition_->marker->half_height = 10.0f;
        marker_.geometry.header.type = TYPE_MARKER;
        marker_.geometry.header.reference_count = 1;
        marker_.position[0] = 100.0f, marker_.position[1] = 100.0f, marker_.position[2] = 0.5f;
    }
    tt_object_header *marker() { return &marker_.geometry.header; }
    tt_marker marker_{};
};

TEST_F(SelectionMarkerTest, AClickInsideTheDiskHasProximityZeroAndOutsideTheSquaredDistanceFromTheRim)
{
    struct click {
        float dx;
        bool hit;
        float proximity;
    };
    const float rim = 2.0f / 28.3465f;
    const click clicks[] = {{5.0f, true, 0.0f}, {12.0f, true, rim * rim}, {10.0f, true, 0.0f}, {25.0f, false, 0}};
    for (const click &k : clicks) {
        clear_hits();
        at(100.0f + k.dx, 100.0f);
        select_marker(rendition_, marker());
        ASSERT_EQ(hits().size(), k.hit ? 1u : 0u) << k.dx;
        if (!k.hit)
            continue;
        EXPECT_NEAR(hits()[0]->proximity, k.proximity, 1e-6f) << k.dx;
        EXPECT_FLOAT_EQ(hits()[0]->depth, 0.5f);
    }
    EXPECT_NEAR(rim * rim, 0.00498f, 1e-5f);
}

TEST_F(SelectionMarkerTest, InVolumeSelectionOnlyThePositionCounts)
{
    // 12 pixels from the centre: the disk reaches the point, the position
    // does not (proximity radius 0.5 at one unit per centimetre).
    context_.flags |= SELECTION_VOLUME;
    scale(1.0f, 0.5f);
    at(112.0f, 100.0f);
    select_marker(rendition_, marker());
    EXPECT_TRUE(hits().empty());
    at(100.25f, 100.0f);
    select_marker(rendition_, marker());
    EXPECT_EQ(hits().size(), 1u);
}

TEST_F(SelectionMarkerTest, AMarkerCutAwayOrOutOfDepthIsNotHit)
{
    at(105.0f, 100.0f);
    marker_.position[2] = 1.5f;
    select_marker(rendition_, marker());
    EXPECT_TRUE(hits().empty());
    marker_.position[2] = 0.5f;
    cutting_plane(1.0f, 0.0f, 0.0f, -50.0f);  // keeps x <= 50
    select_marker(rendition_, marker());
    EXPECT_TRUE(hits().empty());
}

TEST_F(SelectionMarkerTest, InPerspectiveMarkersThatShrinkWithDistanceShrinkForTheTest)
{
    // Device x = 100 + 100 x / z, y likewise, depth 0.5 / z; the camera's
    // view leaves points as they are, its distance is 1: a marker at z = 1
    // is drawn at half its size (radius 5 pixels) when its symbol shrinks
    // with distance.
    rendition_ = modify_transform_rendition(rendition_);
    tt_transform_rendition *t = rendition_->transform;
    t->projection_mode = PROJECTION_MODE_PERSPECTIVE_DEPTH;
    t->near_limit = 0.01f;
    auto *m = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    m->reference_count = 1;
    m->flags = 1;
    const float e[16] = {100, 0, 0, 0, 0, 100, 0, 0, 100, 100, 0, 1, 0, 0, 0.5f, 0};
    std::memcpy(m->elements, e, sizeof e);
    release_matrix_record(t->complete);
    t->complete = m;
    tt_camera *camera = new_camera_record(nullptr);
    camera->projection = PROJECTION_PERSPECTIVE;
    camera->distance = 1.0f;
    std::memset(camera->view.elements, 0, sizeof camera->view.elements);
    for (int i = 0; i < 4; ++i)
        camera->view.elements[5 * i] = 1.0f;
    camera->matrices_valid = 1;
    if (t->camera)
        release_reference(&t->camera->header);
    t->camera = camera;
    marker_.position[0] = marker_.position[1] = 0.0f;
    marker_.position[2] = 1.0f;

    struct symbol_case {
        uint8_t symbol;
        float proximity;  // a click 7 pixels from the centre
    };
    const float rim = 2.0f / 28.3465f;
    const symbol_case cases[] = {{8, rim * rim}, {0, 0.0f}};
    at(107.0f, 100.0f);
    for (const symbol_case &k : cases) {
        clear_hits();
        rendition_ = modify_marker_rendition(rendition_);
        rendition_->marker->symbol = k.symbol;
        select_marker(rendition_, marker());
        ASSERT_EQ(hits().size(), 1u) << int(k.symbol);
        EXPECT_NEAR(hits()[0]->proximity, k.proximity, 1e-6f) << int(k.symbol);
        EXPECT_FLOAT_EQ(hits()[0]->depth, 0.5f);
    }
}

/* ---- the text-selection record ---- */

TEST_F(SelectionItemTest, WhileTextIsSelectedStrokesUpdateTheTextRecordInsteadOfTheHitList)
{
    tt_text text{};
    text.geometry.header.type = TYPE_TEXT;
    tt_text_selection record{};
    record.text = &text.geometry.header;
    record.best_proximity = context_.proximity_limit;
    record.character = -1;
    record.current = 3;
    display_->text_selection = &record;
    // A 3D stroke 2 pixels below the point, then a farther one of another
    // character: the nearer keeps its character.
    std::vector<float> near_points = {90.0f, 98.0f, 0.5f, 110.0f, 98.0f, 0.5f};
    tt_polyline stroke{};
    stroke.geometry.header.type = TYPE_POLYLINE;
    stroke.geometry.header.reference_count = 1;
    stroke.points = near_points.data();
    stroke.point_count = stroke.point_capacity = 2;
    text_selection_3d_polyline(rendition_, &stroke.geometry.header);
    record.current = 4;
    const float far_points[6] = {90.0f, 104.0f, 0.25f, 110.0f, 104.0f, 0.25f};
    text_dc_point_list_proximity(rendition_, 2, far_points, false);
    display_->text_selection = nullptr;
    EXPECT_TRUE(hits().empty());
    EXPECT_EQ(record.character, 3);
    EXPECT_FLOAT_EQ(record.best_proximity, 0.04f);
    EXPECT_FLOAT_EQ(record.best_depth, 0.5f);
}

/* ---- images ---- */

class SelectionImageTest : public SelectionItemTest {
protected:
    void SetUp() override
    {
        SelectionItemTest::SetUp();
        pixels_.assign(10 * 10 * 4, 0);
        for (int i = 0; i < 10; ++i)
            rows_[i] = pixels_.data() + 40 * i;
        image_.geometry.header.type = TYPE_IMAGE;
        image_.geometry.header.reference_count = 1;
        image_.position[0] = 100.0f, image_.position[1] = 100.0f, image_.position[2] = 0.5f;
        image_.width = image_.height = 10;
        image_.stride = 40;
        image_.bytes_per_pixel = 4;
        image_.rows = rows_;
    }
    tt_object_header *image() { return &image_.geometry.header; }

    /* Pixel column c and row r (from the top) of the image, whose
     * left column is x = 95 and top row y = 104. */
    void click_pixel(int c, int r) { at(95.0f + static_cast<float>(c) + 0.5f, 104.0f - static_cast<float>(r) + 0.5f); }

    int32_t column() const { return hits().at(0)->offsets[0]; }
    int32_t row() const { return hits().at(0)->offsets[1]; }

    tt_image image_{};
    std::vector<uint8_t> pixels_;
    uint8_t *rows_[10];
};

TEST_F(SelectionImageTest, AClickReportsThePixelUnderTheCursorWithRowZeroAtTheTop)
{
    click_pixel(3, 2);
    select_image(image(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(column(), 3);
    EXPECT_EQ(row(), 2);
    EXPECT_EQ(hits()[0]->offsets[2], 0);
    EXPECT_FLOAT_EQ(hits()[0]->proximity, 0.0f);
}

TEST_F(SelectionImageTest, AClickBesideTheImageWithinReachReportsTheEdgePixel)
{
    at(107.5f, 100.5f);  // 3 pixels right of the last column
    select_image(image(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(column(), 9);
    EXPECT_FLOAT_EQ(hits()[0]->proximity, 0.09f);
    clear_hits();
    at(112.5f, 100.5f);  // 8 pixels: beyond the radius of 5
    select_image(image(), rendition_);
    EXPECT_TRUE(hits().empty());
}

TEST_F(SelectionImageTest, WithACuttingPlaneThatLeavesTheImageWholeTheRowPassReportsTheSamePixel)
{
    cutting_plane(1.0f, 0.0f, 0.0f, -1000.0f);
    click_pixel(3, 2);
    select_image(image(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(column(), 3);
    EXPECT_EQ(row(), 2);
    // A plane cutting off the left half: a click there finds the nearest
    // surviving pixel of the same row.
    clear_hits();
    rendition_ = modify_transform_rendition(rendition_);
    const float keep_right[4] = {-1.0f, 0.0f, 0.0f, 100.0f};  // keeps x >= 100
    std::memcpy(rendition_->transform->cutting_planes->sets->planes->transformed, keep_right, sizeof keep_right);
    std::memcpy(rendition_->transform->cutting_planes->sets->planes->plane, keep_right, sizeof keep_right);
    click_pixel(3, 2);
    select_image(image(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(column(), 5);
    EXPECT_EQ(row(), 2);
    EXPECT_GT(hits()[0]->proximity, 0.0f);
}

TEST_F(SelectionImageTest, InVisualSelectionWithoutOcclusionQueriesAnUnobscuredImageIsHit)
{
    // The window's capture: the rectangle drawn into it counts pixels.
    tt_window_deferrals capture{};
    capture.window_image = &image_;
    tt_driver_cache holder{};
    holder.window_deferrals = &capture;
    rendition_ = modify_extent_rendition(rendition_);
    rendition_->extent->saved_rendition = &holder;
    g_capture = &capture;
    tt_driver_actions *visual = push_derived_actions(display_, "visual selection");
    visual->draw_dc_polygon = count_polygon_into_capture;
    push_derived_actions(display_, "detailed selection");
    context_.flags |= SELECTION_VISUAL;
    context_.visual_capture = 0;

    click_pixel(3, 2);
    g_polygon_pixels = 100;  // unobscured
    select_image(image(), rendition_);
    EXPECT_EQ(hits().size(), 1u);
    clear_hits();
    g_polygon_pixels = 0;  // hidden behind something
    select_image(image(), rendition_);
    EXPECT_TRUE(hits().empty());
    pop_derived_actions(display_);
    pop_derived_actions(display_);
}

/* ---- grids ---- */

class SelectionGridTest : public SelectionItemTest {
protected:
    void SetUp() override
    {
        SelectionItemTest::SetUp();
        // Object (0.3, 0.2) lands on the selection point (100, 100).
        object_to_device(100.0f, 70.0f, 80.0f);
        selectable(SELECTION_HIT_VERTICES);
        grid_.geometry.header.type = TYPE_GRID;
        grid_.geometry.header.reference_count = 1;
        grid_.grid_type = 1;
        const float second[3] = {0.0f, 0.1f, 0.0f};
        grid_.first_reference[0] = 0.1f;
        std::memcpy(grid_.second_reference, second, sizeof second);
        grid_.plane[2] = 1.0f;
        context_.depth_low = -1.0f;
    }
    tt_object_header *grid() { return &grid_.geometry.header; }
    tt_grid grid_{};
};

TEST_F(SelectionGridTest, AClickOnAGridPointWithOnlyVerticesSelectableIsAVertexHit)
{
    select_grid(grid(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0]->offsets[0], 3);
    EXPECT_EQ(hits()[0]->offsets[1], 2);
    EXPECT_EQ(hits()[0]->offsets[2], 0);
}

TEST_F(SelectionGridTest, ACornerDiagonallyAtTheRadiusIsStillHit)
{
    // Corner (3, 2) at 0.5 cm in x and in y: 1.4 times the radius away,
    // squared distance 0.5 = twice the squared radius... just inside.
    scale(10.0f, 0.5f);
    at(100.0f + 4.95f, 100.0f + 4.95f);
    select_grid(grid(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0]->offsets[0], 3);
    EXPECT_EQ(hits()[0]->offsets[1], 2);
    EXPECT_LT(hits()[0]->proximity, 2.0f * 0.25f);
    EXPECT_GT(hits()[0]->proximity, 0.25f);
}

TEST_F(SelectionGridTest, AGridSeenEdgeOnIsNeverHit)
{
    grid_.plane[0] = 1.0f, grid_.plane[2] = 0.0f;  // the plane x = 0 holds the ray
    grid_.plane[3] = -0.3f;
    select_grid(grid(), rendition_);
    EXPECT_TRUE(hits().empty());
}

TEST_F(SelectionGridTest, WithTheNearerCornerOfAnEdgeCutAwayTheFartherIsReported)
{
    selectable(SELECTION_HIT_EDGES);
    grid_.first_count = 3;  // columns 0..3: a click beyond column 3 meets the last column's edge
    at(100.0f + 1.0f, 100.0f + 3.0f);
    select_grid(grid(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0]->offsets[0], 3);
    EXPECT_EQ(hits()[0]->offsets[1], 2);
    clear_hits();
    cutting_plane(0.0f, -1.0f, 0.0f, 101.0f);  // keeps y >= 101: corner (3, 2) at y = 100 is cut away
    select_grid(grid(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0]->offsets[0], 3);
    EXPECT_EQ(hits()[0]->offsets[1], 3);
}

TEST_F(SelectionGridTest, AClickInACellWithFacesSelectableIsAFaceHitAtTheNearestEdgesCorner)
{
    selectable(SELECTION_HIT_FACES | SELECTION_HIT_EDGES);
    // (0.32, 0.27): in cell (3..4, 2..3), 2 pixels right of its left edge,
    // 7 pixels up it: the edge's upper corner.
    at(102.0f, 107.0f);
    select_grid(grid(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0]->offsets[0], 3);
    EXPECT_EQ(hits()[0]->offsets[1], 3);
    EXPECT_FLOAT_EQ(hits()[0]->proximity, 0.0f);
    EXPECT_FLOAT_EQ(hits()[0]->depth, 0.0f);
    // Edges only: the same click is 2 pixels from that edge.
    clear_hits();
    selectable(SELECTION_HIT_EDGES);
    select_grid(grid(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0]->offsets[0], 3);
    EXPECT_EQ(hits()[0]->offsets[1], 3);
    EXPECT_FLOAT_EQ(hits()[0]->proximity, 0.04f);
}

TEST_F(SelectionGridTest, ARadialGridClickedBelowItsFirstAxisCountsDivisionsBack)
{
    // 36 divisions over the full circle, rings 0.1 apart, centred on the
    // selection point's object position (0.3, 0.2).
    grid_.grid_type = 2;
    grid_.origin[0] = 0.3f, grid_.origin[1] = 0.2f;
    grid_.first_reference[0] = 0.4f, grid_.first_reference[1] = 0.2f;
    grid_.second_reference[0] = 0.3f, grid_.second_reference[1] = 0.3f;
    grid_.second_count = 36;
    grid_.step_count = 36;
    // Ring 2, 10 degrees below the first axis.
    const float angle = -10.0f * 0.017453292f;
    at(100.0f + 20.0f * std::cos(angle), 100.0f + 20.0f * std::sin(angle));
    select_grid(grid(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0]->offsets[0], 2);
    EXPECT_EQ(hits()[0]->offsets[1], 35);
    // Above the axis the rows count forward.
    clear_hits();
    at(100.0f + 20.0f * std::cos(-angle), 100.0f + 20.0f * std::sin(-angle));
    select_grid(grid(), rendition_);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0]->offsets[1], 1);
}

TEST_F(SelectionGridTest, ARadialGridOfNoDivisionsGivesNoHit)
{
    grid_.grid_type = 2;
    grid_.second_reference[0] = 0.0f;
    grid_.step_count = 0;
    at(120.0f, 100.0f);
    for (uint32_t kinds : {SELECTION_HIT_VERTICES, SELECTION_HIT_EDGES, SELECTION_HIT_FACES}) {
        selectable(kinds);
        select_grid(grid(), rendition_);
        EXPECT_TRUE(hits().empty()) << kinds;
    }
}

} // namespace
