/*
 * Tests of the light lists of the draw context: the colour scale from the
 * brightest channel sum, grey lights, one list shared by every lit part or
 * filtered per part by visibility, and the placement of lights in world
 * space (camera-relative lights by the camera's own frame, lights under a
 * modelling matrix, area lights).
 */
#include <gtest/gtest.h>

#include <cmath>

#include "update/light_lists.h"
#include "attributes/cameras.h"
#include "attributes/net_lookup.h"
#include "geometry/lights.h"
#include "draw_context_fixture.h"

namespace {

// Tests add segments under /scene, run collect() and then read the lists on the face, edge and
// marker parts of context_. SetUp runs before each test, so a changed light colour or ambient does
// not carry over into the next one.
class LightListsTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        // The returned context has to replace context_ before its options are written, so that the
        // white light colour and later changes in the tests land in the options that collect()
        // passes on.
        context_ = modify_options_rendition(context_);
        for (int c = 0; c < 3; ++c)
            context_->options->light_color[c] = 1.0f;
    }

    // Gathers the lights from the tree as it stands at the call, so a test may edit a segment or
    // the display and collect again. Fetch list and entry pointers anew afterwards.
    void collect() { take(reset_net_lights(context_, segment("/scene"))); }

    // Walks the next chain; a null list counts as 0, the same as a list without entries.
    static int32_t count(const tt_light_list *list)
    {
        int32_t n = 0;
        for (const tt_light_entry *e = list ? list->entries : nullptr; e; e = e->next)
            ++n;
        return n;
    }
};

TEST_F(LightListsTest, TwoWhiteLightsAndHalfGreyAmbientScaleByTwoFifths)
{
    // Grey ambient takes part in the channel sum although it never becomes a list entry, which is
    // why the count below is 2 and not 3.
    for (int c = 0; c < 3; ++c)
        context_->options->ambient[c] = 0.5f;
    TC_Open_Segment("/scene/lit");
    TC_Insert_Distant_Light(0, 0, 1);
    TC_Insert_Distant_Light(1, 0, 0);
    TC_Close_Segment();
    collect();
    const tt_light_list *list = context_->face->lights;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count(list), 2);
    // Channel sum 1 + 1 + 0.5 = 2.5: every colour times 1 / 2.5.
    EXPECT_FLOAT_EQ(list->scale, 0.4f);
    for (const tt_light_entry *e = list->entries; e; e = e->next)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(e->color[c], 0.4f);
    // Ambient is scaled along with the lights: 0.5 * 0.4 = 0.2.
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(context_->face->ambient[c], 0.2f);
    EXPECT_EQ(list->non_distant, RENDITION_NO);
}

TEST_F(LightListsTest, DimLightsAreNotScaledAndTheDisplaysScalingWins)
{
    // A single light of 0.25 keeps the channel sum below 1. The scale then stays at 1; dividing by
    // the sum would brighten the light fourfold.
    for (int c = 0; c < 3; ++c)
        context_->options->light_color[c] = 0.25f;
    TC_Open_Segment("/scene/lit");
    TC_KInsert_Local_Light(0, 0, 0);
    TC_Close_Segment();
    collect();
    ASSERT_NE(context_->face->lights, nullptr);
    EXPECT_FLOAT_EQ(context_->face->lights->scale, 1.0f);
    EXPECT_FLOAT_EQ(context_->face->lights->entries->color[0], 0.25f);
    EXPECT_EQ(context_->face->lights->non_distant, RENDITION_YES);

    // A scaling set on the display replaces the computed one: 1 / 2 = 0.5, so 0.25 becomes 0.125
    // even though the sum alone asks for no dimming.
    display_->options.light_scaling = 2.0f;
    collect();
    EXPECT_FLOAT_EQ(context_->face->lights->scale, 0.5f);
    EXPECT_FLOAT_EQ(context_->face->lights->entries->color[0], 0.125f);
}

TEST_F(LightListsTest, ForcedGreyTurnsARedLightGrey)
{
    TC_Open_Segment("/scene/lit");
    TC_Set_Color("lighting=red");
    TC_Set_Rendering_Options("force grayscale");
    TC_Insert_Distant_Light(0, 0, 1);
    TC_Close_Segment();
    collect();
    ASSERT_NE(context_->face->lights, nullptr);
    const tt_light_entry *e = context_->face->lights->entries;
    // Pure red (1, 0, 0) becomes the same 0.3125 in all three channels. That sum is below 1, so no
    // scaling alters the value.
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(e->color[c], 0.3125f);

    // Without the switch the light is red.
    TC_Open_Segment("/scene/lit");
    // Reopening the segment keeps its light and its red lighting colour, so the switch is the one
    // thing that differs from the first collection.
    TC_Set_Rendering_Options("no force grayscale");
    TC_Close_Segment();
    collect();
    e = context_->face->lights->entries;
    EXPECT_FLOAT_EQ(e->color[0], 1.0f);
    EXPECT_FLOAT_EQ(e->color[1], 0.0f);
}

TEST_F(LightListsTest, LightsOfEveryKindShareOneList)
{
    TC_Open_Segment("/scene/lit");
    TC_Insert_Distant_Light(0, 0, 1);
    TC_KInsert_Local_Light(1, 2, 3);
    TC_Close_Segment();
    collect();
    const tt_light_list *list = context_->face->lights;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(context_->edge->lights, list);
    EXPECT_EQ(context_->marker->lights, list);
    // One reference each for face, edge and marker: the parts hold the same list, not three
    // copies.
    EXPECT_EQ(list->reference_count, 3u);
    EXPECT_EQ(count(list), 2);
}

TEST_F(LightListsTest, ALightWhoseFaceLightingIsOffIsMissingFromTheFaceList)
{
    TC_Open_Segment("/scene/edges only");
    // This takes the light at x = 5 away from faces alone; edges and markers still see it. The
    // other light sits at x = -5, so the sign of the position tells which one is left.
    TC_Set_Visibility("lights=(faces=off)");
    TC_KInsert_Local_Light(5, 0, 0);
    TC_Close_Segment();
    TC_Open_Segment("/scene/everything");
    TC_KInsert_Local_Light(-5, 0, 0);
    TC_Close_Segment();
    collect();
    const tt_light_list *faces = context_->face->lights;
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(count(faces), 1);
    EXPECT_FLOAT_EQ(faces->entries->position[0], -5.0f);
    ASSERT_NE(context_->edge->lights, nullptr);
    EXPECT_NE(context_->edge->lights, faces);
    EXPECT_EQ(count(context_->edge->lights), 2);
    // Edges and markers admit the same two lights and therefore share a list, even though faces
    // needed one of their own.
    EXPECT_EQ(context_->marker->lights, context_->edge->lights);
}

TEST_F(LightListsTest, NoLightsLeavesThePartsWithoutLists)
{
    TC_Open_Segment("/scene/dark");
    TC_KInsert_Local_Light(1, 1, 1);
    TC_Set_Visibility("lights=off");
    TC_Close_Segment();
    collect();
    // A part without lights has a null pointer, not an empty list, so readers must test for null
    // before using entries.
    EXPECT_EQ(context_->face->lights, nullptr);
    EXPECT_EQ(context_->edge->lights, nullptr);
    EXPECT_EQ(context_->marker->lights, nullptr);
}

TEST_F(LightListsTest, CameraRelativeLocalLightIsPlacedInTheCamerasFrame)
{
    TC_Open_Segment("/scene/orbited");
    TC_Orbit_Camera(90, 0);
    TC_Key key = TC_KInsert_Local_Light(1, 0, 0);
    TC_Close_Segment();
    ASSERT_NE(key, -1);
    TC_Edit_Geometry_Options(key, "camera relative");

    // The orbited camera: eye (5, 0, 0), looking back along -x, right (0, 0, 1).
    tt_object_header *record = find_segment_attribute(segment("/scene/orbited"), TYPE_CAMERA, false);
    auto *camera = reinterpret_cast<tt_camera *>(record);
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->position[0], 5.0f, 1e-5f);
    EXPECT_NEAR(camera->position[2], 0.0f, 1e-5f);
    EXPECT_NEAR(camera->right[2], 1.0f, 1e-5f);
    // The lookup left the test holding a reference to the camera record, which is given back here;
    // camera must not be used below.
    release_reference(&camera->header);

    collect();
    ASSERT_NE(context_->face->lights, nullptr);
    const tt_light_entry *e = context_->face->lights->entries;
    // The light's (1, 0, 0) means one unit to the camera's right: eye (5, 0, 0) + 1 * (0, 0, 1) =
    // (5, 0, 1).
    EXPECT_NEAR(e->position[0], 5.0f, 1e-5f);
    EXPECT_NEAR(e->position[1], 0.0f, 1e-5f);
    EXPECT_NEAR(e->position[2], 1.0f, 1e-5f);
}

TEST_F(LightListsTest, CameraRelativeSpotLightTakesTheCamerasFrameForBothPoints)
{
    TC_Open_Segment("/scene/orbited");
    TC_Orbit_Camera(90, 0);
    const float position[3] = {0, 1, 0}, target[3] = {0, 1, 2};  // up 1, then 2 further along the view
    TC_Key key = TC_KInsert_Spot_Light(position, target, "camera relative, illumination cone=40 degrees");
    TC_Close_Segment();
    ASSERT_NE(key, -1);
    collect();
    ASSERT_NE(context_->face->lights, nullptr);
    const tt_light_entry *e = context_->face->lights->entries;
    // Position is the eye plus one unit up, (5, 1, 0). The target lies two units further along
    // (-1, 0, 0), at (3, 1, 0), and the direction is the unit vector between them.
    EXPECT_NEAR(e->position[0], 5.0f, 1e-5f);
    EXPECT_NEAR(e->position[1], 1.0f, 1e-5f);
    EXPECT_NEAR(e->second_point[0], 3.0f, 1e-5f);  // along the view direction (-1, 0, 0)
    EXPECT_NEAR(e->direction[0], -1.0f, 1e-5f);
    // The cone option gives the full angle, 40 degrees, while the entry stores half of it.
    EXPECT_FLOAT_EQ(e->outer_half_angle, 20.0f);
    EXPECT_NEAR(e->cos_outer, std::cos(20.0 * 3.14159265358979 / 180.0), 1e-6);
}

TEST_F(LightListsTest, LightsFollowTheModellingMatrix)
{
    TC_Open_Segment("/scene/moved");
    TC_Translate_Object(0, 0, 10);
    TC_KInsert_Local_Light(1, 2, 3);
    TC_Insert_Distant_Light(1, 0, 0);
    TC_Close_Segment();
    collect();
    ASSERT_NE(context_->face->lights, nullptr);
    bool local_seen = false, distant_seen = false;
    // The loop goes by kind because the order of entries is not part of what is tested. The two
    // flags make a missing light fail instead of passing unnoticed.
    for (const tt_light_entry *e = context_->face->lights->entries; e; e = e->next) {
        if (e->kind == LIGHT_LOCAL) {
            local_seen = true;
            EXPECT_FLOAT_EQ(e->position[2], 13.0f);
        } else {
            distant_seen = true;
            EXPECT_FLOAT_EQ(e->direction[0], 1.0f);  // a direction does not move
            EXPECT_FLOAT_EQ(e->direction[2], 0.0f);
        }
    }
    EXPECT_TRUE(local_seen && distant_seen);
}

TEST_F(LightListsTest, AreaLightsTakeTheirPlaneAndCentroid)
{
    const float square[12] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    TC_Open_Segment("/scene/area");
    TC_KInsert_Area_Light(4, square, "bright side=back");
    TC_Close_Segment();
    collect();
    ASSERT_NE(context_->face->lights, nullptr);
    const tt_light_entry *e = context_->face->lights->entries;
    ASSERT_EQ(e->point_count, 4);
    // The centroid is the mean of the corners: x = (0 + 2 + 2 + 0) / 4 = 1, and the same for y.
    EXPECT_FLOAT_EQ(e->position[0], 1.0f);
    EXPECT_FLOAT_EQ(e->position[1], 1.0f);
    // Counter-clockwise seen from +z: normal (0, 0, 1), reversed for the back.
    EXPECT_FLOAT_EQ(e->direction[2], -1.0f);
    // The second point is the centroid moved one unit along the direction: 0 + (-1) = -1.
    EXPECT_FLOAT_EQ(e->second_point[2], -1.0f);
    EXPECT_EQ(e->cos_inner, 1.0f);
    // Compared exactly: the light spreads over the whole half space, and a cosine computed from 90
    // degrees in radians would miss 0 by a rounding error.
    EXPECT_EQ(e->cos_outer, 0.0f);
    EXPECT_EQ(e->outer_half_angle, 90.0f);
}

} // namespace
