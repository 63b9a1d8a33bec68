/*
 * Tests of the cutting-plane sets of the draw context: sections collected
 * from the scene, the plain and disjoint sets they give, sections hidden
 * by visibility, sections under a modelling matrix, the local variant
 * that cuts only below its segment, and the carrying of planes into
 * device space.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "attributes/cameras.h"
#include "database/containers.h"
#include "math/compute_matrix.h"
#include "update/cutting_planes.h"
#include "update/draw_flags.h"
#include "database/geometry_insert.h"
#include "geometry/cutting_sections.h"
#include "database/geometry_words.h"
#include "draw_context_fixture.h"

namespace {

class CuttingPlanesTest : public DrawContextTest {
protected:
    /* Inserts a section of the given planes (four floats each) into the
     * segment, made when missing. */
    static void insert_section(const char *pathname, std::initializer_list<float> planes)
    {
        TC_Open_Segment(pathname);
        TC_Close_Segment();
        tt_segment *s = find_one_segment(pathname);
        ASSERT_NE(s, nullptr);
        std::vector<float> data(planes);
        tt_cutting_section *section = new_cutting_section(static_cast<int32_t>(data.size() / 4), data.data());
        ASSERT_NE(section, nullptr);
        ASSERT_NE(link_new_geometry(&s->header, &section->geometry.header, 0, MARK_OWNER_FACES), nullptr);
        add_cutting_plane_count(s, 1);
    }

    const tt_cutting_planes *collect()
    {
        take(reset_net_cutting_planes(context_, segment("/scene")));
        return context_->transform->cutting_planes;
    }

    /* The planes of a list, in list order, four floats each. */
    static std::vector<std::vector<float>> planes_of(const tt_plane_list *list)
    {
        std::vector<std::vector<float>> out;
        for (const tt_plane_node *n = list->planes; n; n = n->next)
            out.push_back({n->plane[0], n->plane[1], n->plane[2], n->plane[3]});
        return out;
    }

    static int32_t count_lists(const tt_plane_list *list)
    {
        int32_t n = 0;
        for (; list; list = list->next)
            ++n;
        return n;
    }
};

using Plane = std::vector<float>;

TEST_F(CuttingPlanesTest, TwoOnePlaneSectionsGiveOneSetOfTwoPlanes)
{
    insert_section("/scene/a", {1, 0, 0, -1});
    insert_section("/scene/b", {0, 1, 0, -2});
    const tt_cutting_planes *record = collect();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(count_lists(record->sections), 2);
    ASSERT_EQ(count_lists(record->sets), 1);
    EXPECT_EQ(record->sets->plane_count, 2);
    EXPECT_EQ(record->largest_set, 2);
    EXPECT_EQ(record->plane_counter, 2);
    // Every plane of both sections is in the one set.
    std::vector<Plane> const set = planes_of(record->sets);
    EXPECT_NE(std::find(set.begin(), set.end(), Plane{1, 0, 0, -1}), set.end());
    EXPECT_NE(std::find(set.begin(), set.end(), Plane{0, 1, 0, -2}), set.end());
}

TEST_F(CuttingPlanesTest, OneSectionOfTwoPlanesGivesTwoSetsAndDisjointOnes)
{
    // The item's planes q1, q2: the section lists them the other way round.
    insert_section("/scene/a", {1, 0, 0, 0, 0, 1, 0, 0});
    auto *record = const_cast<tt_cutting_planes *>(collect());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(count_lists(record->sections), 1);
    std::vector<Plane> const section = planes_of(record->sections);
    ASSERT_EQ(section.size(), 2u);
    EXPECT_EQ(section[0], (Plane{0, 1, 0, 0}));
    EXPECT_EQ(section[1], (Plane{1, 0, 0, 0}));
    Plane const p1 = section[0], p2 = section[1];

    ASSERT_EQ(count_lists(record->sets), 2);
    EXPECT_EQ(planes_of(record->sets), (std::vector<Plane>{p1}));
    EXPECT_EQ(planes_of(record->sets->next), (std::vector<Plane>{p2}));
    EXPECT_EQ(record->largest_set, 1);

    build_disjoint_cutting_plane_sets(record);
    ASSERT_EQ(count_lists(record->disjoint_sets), 2);
    Plane const not_p1 = {-p1[0], -p1[1], -p1[2], -p1[3]};
    EXPECT_EQ(planes_of(record->disjoint_sets), (std::vector<Plane>{p1}));
    EXPECT_EQ(planes_of(record->disjoint_sets->next), (std::vector<Plane>{not_p1, p2}));
    EXPECT_EQ(record->largest_disjoint_set, 2);
    // The plain sets are left as they were.
    EXPECT_EQ(count_lists(record->sets), 2);
}

TEST_F(CuttingPlanesTest, AOnePlaneSectionJoinsEachSetOfASeveralPlaneSection)
{
    insert_section("/scene/a", {1, 0, 0, 0, 0, 1, 0, 0});
    insert_section("/scene/b", {0, 0, 1, -3});
    const tt_cutting_planes *record = collect();
    ASSERT_NE(record, nullptr);
    // One-plane sections come first whatever the order they were found in.
    ASSERT_EQ(count_lists(record->sections), 2);
    EXPECT_EQ(record->sections->plane_count, 1);
    ASSERT_EQ(count_lists(record->sets), 2);
    Plane const lone = {0, 0, 1, -3};
    for (const tt_plane_list *set = record->sets; set; set = set->next) {
        EXPECT_EQ(set->plane_count, 2);
        std::vector<Plane> const planes = planes_of(set);
        EXPECT_NE(std::find(planes.begin(), planes.end(), lone), planes.end());
    }
    EXPECT_EQ(record->largest_set, 2);
}

TEST_F(CuttingPlanesTest, SeveralPlaneSectionsMultiplyTheSets)
{
    insert_section("/scene/a", {1, 0, 0, 0, 0, 1, 0, 0});
    insert_section("/scene/b", {0, 0, 1, 0, 0, 0, -1, -5, 1, 1, 0, 0});
    const tt_cutting_planes *record = collect();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(count_lists(record->sets), 6);
    for (const tt_plane_list *set = record->sets; set; set = set->next)
        EXPECT_EQ(set->plane_count, 2);
}

TEST_F(CuttingPlanesTest, HiddenCuttingPlanesContributeNothing)
{
    insert_section("/scene/hidden", {1, 0, 0, 0});
    TC_Open_Segment("/scene/hidden");
    TC_Set_Visibility("cutting planes=off");
    TC_Close_Segment();
    EXPECT_EQ(collect(), nullptr);

    insert_section("/scene/shown", {0, 1, 0, 0});
    const tt_cutting_planes *record = collect();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(count_lists(record->sections), 1);
    EXPECT_EQ(planes_of(record->sections), (std::vector<Plane>{{0, 1, 0, 0}}));
}

TEST_F(CuttingPlanesTest, APlaneUnderATranslationCutsAtTheTranslatedPlace)
{
    // x - 1 <= 0 kept, moved by 2 along x: x - 3 <= 0 kept.
    insert_section("/scene/moved", {1, 0, 0, -1});
    TC_Open_Segment("/scene/moved");
    TC_Translate_Object(2, 0, 0);
    TC_Close_Segment();
    const tt_cutting_planes *record = collect();
    ASSERT_NE(record, nullptr);
    std::vector<Plane> const planes = planes_of(record->sets);
    ASSERT_EQ(planes.size(), 1u);
    EXPECT_FLOAT_EQ(planes[0][0], 1.0f);
    EXPECT_FLOAT_EQ(planes[0][3], -3.0f);
    // A point at x = 2.5 is kept, one at x = 3.5 is cut.
    EXPECT_LE(planes[0][0] * 2.5f + planes[0][3], 0.0f);
    EXPECT_GT(planes[0][0] * 3.5f + planes[0][3], 0.0f);
}

TEST_F(CuttingPlanesTest, PlanesAreNormalisedAndNumbered)
{
    insert_section("/scene/a", {0, 0, 2, -4, 3, 4, 0, 0});
    const tt_cutting_planes *record = collect();
    ASSERT_NE(record, nullptr);
    const tt_plane_node *second = record->sections->planes;  // the item's last plane
    const tt_plane_node *first = second->next;
    EXPECT_EQ(first->serial, 0);
    EXPECT_EQ(second->serial, 1);
    EXPECT_EQ((Plane{first->plane[0], first->plane[1], first->plane[2], first->plane[3]}), (Plane{0, 0, 1, -2}));
    EXPECT_FLOAT_EQ(second->plane[0], 0.6f);
    EXPECT_FLOAT_EQ(second->plane[1], 0.8f);
}

TEST_F(CuttingPlanesTest, LocalPlanesCutOnlyBelowTheirSegment)
{
    insert_section("/scene/left", {1, 0, 0, 0});
    TC_Open_Segment("/scene/right");
    TC_Close_Segment();
    context_ = modify_options_rendition(context_);
    context_->options->option_flags[1] |= RO_SWITCH_LOCAL_CUTTING_PLANES;
    // With local planes on, the global collection leaves the section out.
    EXPECT_EQ(collect(), nullptr);

    // The walk entering the left branch takes its plane ...
    tt_net_rendition *left = add_segment_cutting_planes(segment("/scene/left"), clone_net_rendition(context_));
    ASSERT_NE(left->transform->cutting_planes, nullptr);
    EXPECT_EQ(left->transform->cutting_planes->sets->plane_count, 1);
    EXPECT_TRUE(left->transform->flags & TRANSFORM_CUTTING_PLANES);
    EXPECT_TRUE(left->flags->words[1] & RENDITION_CUTTING_PLANES_PRESENT);
    // ... the sibling branch and the parent's context do not.
    tt_net_rendition *right = add_segment_cutting_planes(segment("/scene/right"), clone_net_rendition(context_));
    EXPECT_EQ(right->transform->cutting_planes, nullptr);
    EXPECT_EQ(context_->transform->cutting_planes, nullptr);
    EXPECT_FALSE(context_->transform->flags & TRANSFORM_CUTTING_PLANES);
    free_net_rendition(left);
    free_net_rendition(right);
}

TEST_F(CuttingPlanesTest, ResettingDropsTheRecord)
{
    insert_section("/scene/a", {1, 0, 0, 0});
    ASSERT_NE(collect(), nullptr);
    take(reset_net_cutting_planes(context_, nullptr));
    EXPECT_EQ(context_->transform->cutting_planes, nullptr);
}

TEST_F(CuttingPlanesTest, TransformPlaneListsCarriesPlanesByTheAdjoint)
{
    insert_section("/scene/a", {1, 0, 0, -1});
    tt_cutting_planes *record = const_cast<tt_cutting_planes *>(collect());
    ASSERT_NE(record, nullptr);
    // A device map that doubles x and moves it by 10: x = 1 lands on x = 12.
    tt_matrix device;
    identity_matrix_record(&device);
    device.elements[0] = 2.0f;
    device.elements[12] = 10.0f;
    device.flags = MATRIX_SCALE | MATRIX_TRANSLATION;
    transform_plane_lists(&device, record->sets);
    const tt_plane_node *node = record->sets->planes;
    EXPECT_FLOAT_EQ(node->transformed[0], 1.0f);
    EXPECT_FLOAT_EQ(node->transformed[3], -12.0f);
    EXPECT_FLOAT_EQ(node->plane[3], -1.0f);  // the source plane stays
}

} // namespace

namespace {

TEST_F(CuttingPlanesTest, InDeviceModeThePlanesFollowTheCameraIntoDevicePixels)
{
    // A default camera (eye at z = -5 looking at the origin) over a 100 x 100 window.
    context_ = modify_transform_rendition(context_);
    tt_transform_rendition *t = context_->transform;
    t->camera = new_camera_record(nullptr);
    const float screen[4] = {-1, 1, -1, 1};
    std::memcpy(t->screen_range, screen, sizeof screen);
    t->near_limit = 0.01f;
    t->flags |= TRANSFORM_DEVICE_MODE;
    context_ = modify_extent_rendition(context_);
    const int32_t pixels[4] = {0, 99, 0, 99};
    std::memcpy(context_->extent->pixel_extents, pixels, sizeof pixels);

    insert_section("/scene/a", {1, 0, 0, -0.5f});  // keeps x <= 0.5
    const tt_cutting_planes *record = collect();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(context_->transform->flags & TRANSFORM_PLANES_UNTRANSFORMED);
    tt_matrix *device = context_->transform->matrices[0];
    ASSERT_TRUE(context_->transform->flags & TRANSFORM_DEVICE_MATRIX_BUILT);
    const tt_plane_node *node = record->sets->planes;

    // World points on, inside and outside the plane, taken to device pixels.
    const float world[9] = {0.5f, 0.3f, 1.0f, 0.0f, -0.2f, 0.5f, 0.9f, 0.1f, -1.0f};
    float pixel[9];
    transform_points(3, world, device->elements, pixel);
    auto value = [node](const float *p) {
        return node->transformed[0] * p[0] + node->transformed[1] * p[1] + node->transformed[2] * p[2] +
               node->transformed[3];
    };
    EXPECT_NEAR(value(pixel), 0.0f, 1e-3f);
    EXPECT_LT(value(pixel + 3), 0.0f);
    EXPECT_GT(value(pixel + 6), 0.0f);
    // Device pixels: the origin lies at the window's centre.
    const float origin[3] = {0, 0, 0};
    float centre[3];
    transform_points(1, origin, device->elements, centre);
    EXPECT_NEAR(centre[0], 49.5f, 1e-3f);
    EXPECT_NEAR(centre[1], 49.5f, 1e-3f);
}

} // namespace
