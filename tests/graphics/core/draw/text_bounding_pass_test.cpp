// Text bounding and the automatic hither ratio on a recording display: the
// measuring walk runs once per change, draws nothing, and the hither
// ratio only grows, up to 0.95.
#include "draw/text_bounding_pass.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "database/bounding.h"
#include "database/change_words.h"
#include "database/encodings.h"
#include "update/draw_flags.h"
#include "draw/render_passes.h"
#include "draw/text_layout.h"
#include "runtime/held_changes.h"
#include "pass_fixture.h"
#include "runtime/world.h"
#include "update/cache_release.h"
#include "update/window_drawing.h"

namespace {

/* Gives the segment a stored cuboid from z0 to z1 (unit square in x, y). */
void store_cuboid(tt_segment *segment, float z0, float z1, uint16_t flags = 0)
{
    tt_bounding box{};
    box.form = BOUNDING_CUBOID;
    box.flags = flags;
    box.cuboid.min[0] = box.cuboid.min[1] = -1.0f;
    box.cuboid.max[0] = box.cuboid.max[1] = 1.0f;
    box.cuboid.min[2] = z0;
    box.cuboid.max[2] = z1;
    if (segment->bounds)
        copy_bounding_volume(segment->bounds, &box);
    else
        segment->bounds = new_bounding_volume(&box);
}

/* What the standard walk saw while text was measured. */
struct measure_walk {
    int calls = 0;
    int32_t stage = -1;
    std::string table;
    uint32_t in_force = 0, requested = 0;
    bool polyline_returns_0 = false;
};
measure_walk *g_measure = nullptr;

/* A small standard walk: hands the segment's geometry to draw_segment. */
void measuring_walk(tt_net_rendition *r, tt_segment *s)
{
    tt_display *display = r->display;
    ++g_measure->calls;
    g_measure->stage = display->hidden_line_state;
    g_measure->table = display->actions->name;
    g_measure->in_force = r->flags->words[0];
    g_measure->requested = r->flags->words[1];
    g_measure->polyline_returns_0 = action_is_return_0(display->actions->draw_dc_polyline);
    tt_segment *target = include_target(reinterpret_cast<tt_object_header *>(s));
    display->actions->draw_segment(r, target->geometry);
}

class TextBoundingTest : public PassTest {
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        g_measure = &measure_;
        saved_walk_ = set_standard_action(&tt_driver_actions::draw_segment_tree, &measuring_walk);
    }
    void TearDown() override
    {
        set_standard_action(&tt_driver_actions::draw_segment_tree, saved_walk_);
        g_measure = nullptr;
        PassTest::TearDown();
    }

    measure_walk measure_;
    driver_action_types::draw_segment_tree_action saved_walk_ = nullptr;
};

} // namespace

TEST_F(TextBoundingTest, TheServiceSlotHoldsTheStep)
{
    EXPECT_EQ(window_draw_services().compute_text_bounding, &compute_text_bounding);
}

TEST_F(TextBoundingTest, TheTextIsMeasuredOncePerChangeWithoutDrawing)
{
    TC_Open_Segment("/scene/t");
    TC_Insert_Text(0, 0, 0, "abc");
    TC_Insert_Line(0, 0, 0, 1, 0, 0);
    TC_Insert_Text(1, 0, 0, "de");
    TC_Close_Segment();
    tt_segment *t = segment("/scene/t");
    t->header.change_flags &= ~CHANGED_TEXT_BOUNDED;
    display_->change_word = 0x10 | PASS_CHANGE_TEXT_BOUNDS;
    request(0, RENDITION_LIGHTS_VISIBLE);

    compute_text_bounding(rendition_, t);

    EXPECT_EQ(measure_.calls, 1);
    EXPECT_EQ(measure_.stage, DRAWING_STAGE_TEXT_BOUNDING);
    EXPECT_EQ(measure_.table, "text bounding");
    EXPECT_EQ(measure_.in_force, RENDITION_FLAT_VIEW);
    EXPECT_EQ(measure_.requested, RENDITION_FLAT_VIEW);
    EXPECT_TRUE(measure_.polyline_returns_0);
    EXPECT_EQ(recorder_->calls("draw_3d_text").size(), 2u);  // the two texts, not the line
    EXPECT_TRUE(recorder_->calls("draw_3d_polyline").empty());
    EXPECT_NE(t->header.change_flags & CHANGED_TEXT_BOUNDED, 0u);
    EXPECT_EQ(display_->hidden_line_state, DRAWING_STAGE_NORMAL);
    EXPECT_EQ(display_->actions, &display_->own_actions);
    EXPECT_EQ(rendition_->flags->words[1], RENDITION_LIGHTS_VISIBLE);

    // A second update without new changes finds the segment marked.
    compute_text_bounding(rendition_, t);
    EXPECT_EQ(measure_.calls, 1);
    EXPECT_EQ(recorder_->calls("draw_3d_text").size(), 2u);

    // A change measures again.
    t->header.change_flags &= ~CHANGED_TEXT_BOUNDED;
    compute_text_bounding(rendition_, t);
    EXPECT_EQ(measure_.calls, 2);
    EXPECT_EQ(recorder_->calls("draw_3d_text").size(), 4u);
}

TEST_F(TextBoundingTest, NothingIsMeasuredUnlessAskedOrUnderAFlatView)
{
    TC_Open_Segment("/scene/t");
    TC_Insert_Text(0, 0, 0, "abc");
    TC_Close_Segment();
    tt_segment *t = segment("/scene/t");
    t->header.change_flags &= ~CHANGED_TEXT_BOUNDED;

    display_->change_word = 0x10;
    compute_text_bounding(rendition_, t);
    display_->change_word = 0x10 | PASS_CHANGE_TEXT_BOUNDS;
    request(RENDITION_FLAT_VIEW, RENDITION_FLAT_VIEW);
    compute_text_bounding(rendition_, t);
    // Streaming segments and records that are not segments are left alone.
    request(0, 0);
    t->segment_flags |= SEGMENT_STREAMING;
    compute_text_bounding(rendition_, t);
    t->segment_flags &= ~SEGMENT_STREAMING;
    tt_object_header *text = t->geometry;
    compute_text_bounding(rendition_, reinterpret_cast<tt_segment *>(text));

    EXPECT_EQ(measure_.calls, 0);
    EXPECT_TRUE(recorder_->calls("draw_3d_text").empty());

    // The measuring walk stops where a window pass is requested.
    request(0, RENDITION_WINDOW_SET);
    text_bounding_walk(rendition_, t);
    EXPECT_EQ(measure_.calls, 0);
}

TEST_F(TextBoundingTest, TheDriverCacheHoldsTheModellingMatrixOfTheLastHither)
{
    tt_segment *scene = segment("/scene");
    tt_matrix *modelling = rendition_->transform->modelling;
    int32_t const count = modelling->reference_count;

    compute_text_bounding(rendition_, scene);
    compute_text_bounding(rendition_, scene);

    ASSERT_NE(scene->driver_cache, nullptr);
    EXPECT_EQ(static_cast<tt_driver_cache *>(scene->driver_cache)->hither_matrix, modelling);
    EXPECT_EQ(modelling->reference_count, count + 1);
}

/* ---- the hither ratio ---- */

struct hither_step {
    float z0, z1;   // the segment's cuboid in z; the eye is at z = -5
    float ratio;    // the hither ratio after the step
};

struct hither_case {
    const char *name;
    int32_t projection;
    std::vector<hither_step> steps;
};

void PrintTo(const hither_case &c, std::ostream *os) { *os << c.name; }

class HitherTest : public TextBoundingTest, public ::testing::WithParamInterface<hither_case> {};

TEST_P(HitherTest, TheRatioNeverFallsInsideAWalkAndNeverExceedsTheLimit)
{
    const hither_case c = GetParam();
    use_camera(c.projection, 0.01f);
    tt_segment *scene = segment("/scene");
    for (const hither_step &step : c.steps) {
        store_cuboid(scene, step.z0, step.z1);
        compute_text_bounding(rendition_, scene);
        EXPECT_NEAR(rendition_->transform->near_limit, step.ratio, 1e-5) << c.name << " z0 = " << step.z0;
        EXPECT_LE(rendition_->transform->near_limit, HITHER_RATIO_LIMIT);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, HitherTest,
    ::testing::Values(
        // Perspective: nearest depth / 5 - 0.01.
        hither_case{"perspective",
                    PROJECTION_PERSPECTIVE,
                    {{-4.0f, 1.0f, 0.19f}, {-4.5f, 1.0f, 0.19f}, {-3.0f, 0.0f, 0.39f}, {0.0f, 1.0f, 0.95f},
                     {10.0f, 11.0f, 0.95f}, {-4.9f, 1.0f, 0.95f}}},
        // A nearest depth that is not positive changes nothing.
        hither_case{"perspective behind the eye", PROJECTION_PERSPECTIVE, {{-6.0f, 1.0f, 0.01f}, {-5.0f, 1.0f, 0.01f}}},
        // Orthographic: 5 / the deeper of the two depths - 0.01.
        hither_case{"orthographic",
                    PROJECTION_ORTHOGRAPHIC,
                    {{-1.0f, 5.0f, 0.49f}, {-1.0f, 15.0f, 0.49f}, {-1.0f, 1.0f, 5.0f / 6.0f - 0.01f}}}));

TEST_F(TextBoundingTest, TheHitherChangesOnlyTheRenditionItWasGiven)
{
    use_camera(PROJECTION_PERSPECTIVE, 0.01f);
    tt_segment *scene = segment("/scene");
    store_cuboid(scene, -4.0f, 1.0f);
    tt_net_rendition *copy = clone_net_rendition(rendition_);
    tt_transform_rendition *shared = rendition_->transform;

    compute_text_bounding(copy, scene);

    EXPECT_NEAR(copy->transform->near_limit, 0.19f, 1e-5);
    EXPECT_NE(copy->transform, shared);
    EXPECT_EQ(rendition_->transform, shared);
    EXPECT_FLOAT_EQ(rendition_->transform->near_limit, 0.01f);
    free_net_rendition(copy);
}

// A draw under the shared side (full threading) holds what its text
// measured instead of growing the volumes other threads read: the hither
// step right after the measure reads the volume as the draw will leave it.
// Here a text below the scene, moved 0.5 nearer the eye by its modelling
// matrix, grew to z = -4; the scene's stored cuboid starts at z = -4.
TEST_F(TextBoundingTest, TheHitherReadsTheGrowthADrawUnderTheSharedSideHolds)
{
    TC_Define_System_Options("multithreading");
    ASSERT_TRUE(changes_must_wait());
    use_camera(PROJECTION_PERSPECTIVE, 0.01f);
    TC_Open_Segment("/scene/text");
    const float nearer[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -0.5f, 1};
    TC_Set_Modelling_Matrix(nearer);
    TC_Close_Segment();
    tt_segment *scene = segment("/scene");
    tt_segment *text = segment("/scene/text");
    store_cuboid(scene, -4.0f, 1.0f);
    store_cuboid(text, 0.0f, 0.0f);
    tt_bounding grown = *text->bounds;
    grown.cuboid.min[2] = -4.0f;
    hold_text_bounds(text, grown);

    tt_net_rendition *copy = clone_net_rendition(rendition_);
    compute_text_bounding(copy, scene);
    // The nearest depth is 0.5 from the eye at -5: 0.5 / 5 - 0.01.
    EXPECT_NEAR(copy->transform->near_limit, 0.09f, 1e-5) << "the held growth is read";
    EXPECT_FLOAT_EQ(scene->bounds->cuboid.min[2], -4.0f) << "and not yet made";
    free_net_rendition(copy);

    // The next exclusive hold makes it: the text's volume and, carried up
    // through the matrix, the scene's.
    {
        tt_exclusive_database_section lock;
    }
    EXPECT_FALSE(changes_held());
    EXPECT_FLOAT_EQ(text->bounds->cuboid.min[2], -4.0f);
    EXPECT_FLOAT_EQ(scene->bounds->cuboid.min[2], -4.5f);
    copy = clone_net_rendition(rendition_);
    compute_text_bounding(copy, scene);
    EXPECT_NEAR(copy->transform->near_limit, 0.09f, 1e-5) << "the same as from the volume made";
    free_net_rendition(copy);
}

TEST_F(TextBoundingTest, AnEmptyOrMissingVolumeLeavesTheRatio)
{
    use_camera(PROJECTION_PERSPECTIVE, 0.01f);
    tt_segment *scene = segment("/scene");
    store_cuboid(scene, -4.0f, 1.0f, BOUNDING_EMPTY);
    compute_text_bounding(rendition_, scene);
    EXPECT_FLOAT_EQ(rendition_->transform->near_limit, 0.01f);
}

/* ---- depth ranges ---- */

TEST_F(TextBoundingTest, DepthRangesOfRectanglesAndCuboids)
{
    tt_camera *camera = new_camera_record(nullptr);
    tt_segment *scene = segment("/scene");
    float near_depth = 0, far_depth = 0;

    tt_bounding rectangle{};
    rectangle.form = BOUNDING_RECTANGLE;
    rectangle.rectangle = {-1.0f, 1.0f, -2.0f, 2.0f};
    ASSERT_TRUE(segment_depth_range(nullptr, scene, camera, &rectangle, &near_depth, &far_depth));
    EXPECT_FLOAT_EQ(near_depth, 5.0f);
    EXPECT_FLOAT_EQ(far_depth, 5.0f);

    tt_bounding cuboid{};
    cuboid.form = BOUNDING_CUBOID;
    cuboid.cuboid = {{0.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 3.0f}};
    ASSERT_TRUE(segment_depth_range(nullptr, scene, camera, &cuboid, &near_depth, &far_depth));
    EXPECT_FLOAT_EQ(near_depth, 3.0f);
    EXPECT_FLOAT_EQ(far_depth, 8.0f);

    // The modelling matrix places the volume: a translation by 2 in z.
    tt_matrix move{};
    identity_matrix_record(&move);
    move.reference_count = 1;
    move.elements[14] = 2.0f;
    move.flags = MATRIX_TRANSLATION;
    ASSERT_TRUE(segment_depth_range(&move, scene, camera, &cuboid, &near_depth, &far_depth));
    EXPECT_FLOAT_EQ(near_depth, 5.0f);
    EXPECT_FLOAT_EQ(far_depth, 10.0f);

    tt_bounding unset{};
    EXPECT_FALSE(segment_depth_range(nullptr, scene, camera, &unset, &near_depth, &far_depth));
    pool_free(sizeof(tt_camera), camera);
}

struct sphere_case {
    const char *name;
    uint16_t stored_flags;
    bool replaced;
};

void PrintTo(const sphere_case &c, std::ostream *os) { *os << c.name; }

class SphereDepthTest : public TextBoundingTest, public ::testing::WithParamInterface<sphere_case> {};

TEST_P(SphereDepthTest, ASphereIsReplacedByTheTreesCuboid)
{
    const sphere_case c = GetParam();
    TC_Open_Segment("/scene/s");
    TC_Insert_Line(0, 0, 0, 1, 1, 1);
    TC_Close_Segment();
    tt_segment *s = segment("/scene/s");
    tt_bounding sphere{};
    sphere.form = BOUNDING_SPHERE;
    sphere.flags = c.stored_flags;
    sphere.sphere.centre[0] = sphere.sphere.centre[1] = sphere.sphere.centre[2] = 0.5f;
    sphere.sphere.radius = 10.0f;
    if (s->bounds)
        copy_bounding_volume(s->bounds, &sphere);
    else
        s->bounds = new_bounding_volume(&sphere);
    tt_camera *camera = new_camera_record(nullptr);

    float near_depth = 0, far_depth = 0;
    ASSERT_TRUE(segment_depth_range(nullptr, s, camera, nullptr, &near_depth, &far_depth)) << c.name;
    // The line's cuboid, not the loose sphere: depths 5 to 6.
    EXPECT_FLOAT_EQ(near_depth, 5.0f) << c.name;
    EXPECT_FLOAT_EQ(far_depth, 6.0f) << c.name;
    EXPECT_EQ(s->bounds->form, c.replaced ? BOUNDING_CUBOID : BOUNDING_SPHERE) << c.name;
    pool_free(sizeof(tt_camera), camera);
}

INSTANTIATE_TEST_SUITE_P(Stored, SphereDepthTest,
                         ::testing::Values(sphere_case{"computed sphere", 0, true},
                                           sphere_case{"user-defined sphere", BOUNDING_FIXED, false}));
