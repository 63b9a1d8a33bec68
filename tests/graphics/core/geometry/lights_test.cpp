// Lights: insertion checks, the spot cone angles, the option texts and
// moving distant lights.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "database/change_marks.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "geometry/lights.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Every test starts from a reset system with "/lights" open and inserts its lights there. Results
// are checked on the light record, through the show calls, and on the segment's light_count, which
// shows whether a refused insertion left anything behind. The segment stays open until the reset
// in TearDown.
class LightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/lights");
    }
    void TearDown() override { TC_Reset_System(); }

    // The cast checks neither for null nor for the object's type, so it may only be given the key
    // of a light that was really inserted.
    static tt_light *light(TC_Key key) { return reinterpret_cast<tt_light *>(find_internal_key_object(key)); }
    static tt_segment *segment() { return find_one_segment("/lights"); }
};

TEST_F(LightTest, SpotConeAngles)
{
    const float position[3] = {0, 0, 0};
    const float target[3] = {0, 0, 1};  // at distance 1
    TC_Key key = TC_KInsert_Spot_Light(position, target, "illumination cone=40 degrees, edge sharpness=50%");
    ASSERT_NE(key, -1);
    // The text gives the full cone and the record keeps half of it: 40 degrees becomes 20. The
    // sharpness scales that half angle, so 50% gives an inner angle of 10.
    EXPECT_FLOAT_EQ(light(key)->outer_half_angle, 20.0f);
    EXPECT_FLOAT_EQ(light(key)->inner_half_angle, 10.0f);
    key = TC_KInsert_Spot_Light(position, target, "illumination cone=2 fru");
    ASSERT_NE(key, -1);
    // In fru the cone is a width measured against the distance to the target: half of 2 is 1, and
    // at distance 1 the angle is atan(1) = 45 degrees.
    EXPECT_NEAR(light(key)->outer_half_angle, 45.0f, 1e-4);
    // The defaults: a 30 degree cone, 80 percent sharpness, concentration 1.
    key = TC_KInsert_Spot_Light(position, target, "");
    ASSERT_NE(key, -1);
    EXPECT_FLOAT_EQ(light(key)->outer_half_angle, 15.0f);
    // 80 percent of the 15 degree half angle is 12.
    EXPECT_FLOAT_EQ(light(key)->inner_half_angle, 12.0f);
    EXPECT_EQ(light(key)->concentration, 1.0f);
    EXPECT_EQ(light(key)->option_flags, 0);
    EXPECT_EQ(segment()->light_count, 3);
}

TEST_F(LightTest, RefusedSpotLightsInsertNothing)
{
    const float position[3] = {1, 2, 3};
    const float target[3] = {1, 2, 4};
    // Covers values out of range, an unknown option, and a cone of 30 without a unit, which is
    // refused instead of being read as degrees.
    for (const char *options :
         {"illumination cone=400 degrees", "edge sharpness=120%", "illumination cone=-1 fru", "concentration=-1",
          "illumination cone=30", "brightness=2", "edge sharpness=-5 degrees"})
        EXPECT_EQ(TC_KInsert_Spot_Light(position, target, options), -1) << options;
    EXPECT_EQ(TC_KInsert_Spot_Light(position, position, nullptr), -1);  // aimed at itself
    // The same two equal points are accepted once the light is camera relative. It is the one
    // insertion that succeeds here, hence the count of 1 below.
    EXPECT_NE(TC_KInsert_Spot_Light(position, position, "camera relative"), -1);
    EXPECT_EQ(segment()->light_count, 1);
    EXPECT_EQ(TC_KInsert_Spot_Light(nullptr, target, nullptr), -1);
}

TEST_F(LightTest, SpotOptionTexts)
{
    const float position[3] = {0, 0, 0};
    const float target[3] = {0, 0, 1};
    char text[128] = "untouched";
    TC_Key plain = TC_KInsert_Spot_Light(position, target, nullptr);
    TC_Show_Spot_Light(plain, nullptr, nullptr, text);
    EXPECT_STREQ(text, "");  // nothing given: the empty text, nothing written before it
    TC_Key full = TC_KInsert_Spot_Light(position, target,
                                        "camera relative, concentration=2, illumination cone=1.5 fru, "
                                        "inner cone=5 degrees");
    float p[3] = {9, 9, 9}, t[3] = {9, 9, 9};
    TC_Show_Spot_Light(full, p, t, text);
    // The answer has a fixed order, whatever the order given, and "inner cone=5 degrees" comes
    // back as an edge sharpness in degrees.
    EXPECT_STREQ(text, "camera relative,illumination cone=1.5 fru,edge sharpness=5 degrees,concentration=2");
    EXPECT_EQ(t[2], 1.0f);
    EXPECT_EQ(p[0], 0.0f);
    TC_Key percent = TC_KInsert_Spot_Light(position, target, "no camera relative, edge sharpness=25%");
    TC_Show_Spot_Light(percent, nullptr, nullptr, text);
    // A negated option leaves no trace in the text.
    EXPECT_STREQ(text, "edge sharpness=25%");
}

TEST_F(LightTest, AreaLights)
{
    const float flat[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TC_Key key = TC_KInsert_Area_Light(3, flat, "bright side=back");
    ASSERT_NE(key, -1);
    int32_t count = -1;
    char options[64] = "untouched";
    TC_Show_Area_Light_Count(key, &count, options);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(options, "bright side=back");
    // All three z values are 0 here; the raised light below has one point at z = 2, which is
    // enough to set the bit.
    EXPECT_FALSE(light(key)->geometry.header.flags & GEOMETRY_OUT_OF_PLANE);
    float points[9] = {};
    TC_Show_Area_Light(key, &count, points, options);
    EXPECT_EQ(points[3], 1.0f);

    const float raised[9] = {0, 0, 0, 1, 0, 0, 0, 1, 2};
    TC_Key solid = TC_KInsert_Area_Light(3, raised, nullptr);
    ASSERT_NE(solid, -1);
    EXPECT_TRUE(light(solid)->geometry.header.flags & GEOMETRY_OUT_OF_PLANE);
    TC_Show_Area_Light_Count(solid, &count, options);
    EXPECT_STREQ(options, "");
    // Front is the default side, and a default is left out of the shown text.
    EXPECT_EQ(light(solid)->bright_side, LIGHT_BRIGHT_FRONT);

    EXPECT_EQ(TC_KInsert_Area_Light(-1, flat, nullptr), -1);
    EXPECT_EQ(TC_KInsert_Area_Light(0, flat, nullptr), -1);
    EXPECT_EQ(TC_KInsert_Area_Light(3, flat, "bright side=sideways"), -1);
    EXPECT_EQ(TC_KInsert_Area_Light(3, flat, "brightness=2"), -1);
    EXPECT_EQ(segment()->light_count, 2);
}

TEST_F(LightTest, DistantAndLocalLights)
{
    EXPECT_EQ(TC_KInsert_Distant_Light(0, 0, 0), -1);
    TC_Key distant = TC_KInsert_Distant_Light(0, 3, 4);
    ASSERT_NE(distant, -1);
    // The direction (0, 3, 4) has length 5, so the unit vector is (0, 0.6, 0.8). The given vector
    // is kept as well, and TC_Show_Distant_Light answers that one, with z = 4.
    EXPECT_FLOAT_EQ(light(distant)->unit_direction[1], 0.6f);
    EXPECT_FLOAT_EQ(light(distant)->unit_direction[2], 0.8f);
    TC_Key local = TC_KInsert_Local_Light(1, 2, 0);
    float x = 7, y = 7, z = 7;
    TC_Show_Local_Light(distant, &x, &y, &z);  // the wrong kind: nothing written
    EXPECT_EQ(x, 7.0f);
    TC_Show_Local_Light(local, &x, &y, &z);
    EXPECT_EQ(y, 2.0f);
    TC_Show_Distant_Light(distant, &x, &y, &z);
    EXPECT_EQ(z, 4.0f);
    EXPECT_EQ(segment()->light_count, 2);
    // The count is carried up to the root, so it must agree with the segment's own.
    EXPECT_EQ(_TOLVAR->root->light_count, 2);
}

TEST_F(LightTest, MovingADistantLight)
{
    TC_Key key = TC_KInsert_Distant_Light(1, 0, 0);
    EXPECT_FALSE(light(key)->geometry.header.flags & GEOMETRY_OUT_OF_PLANE);
    // Without this, marks left by the insertion could satisfy the CHANGED_LIGHTING check below.
    clear_change_flags(_TOLVAR->root);
    TC_Move_Distant_Light(key, 0, 0, 0);  // refused
    EXPECT_EQ(light(key)->direction[0], 1.0f);
    TC_Move_Distant_Light(key, 0, 0, -2);
    float x, y, z;
    TC_Show_Distant_Light(key, &x, &y, &z);
    EXPECT_EQ(z, -2.0f);
    // The unit vector is computed anew on a move: (0, 0, -2) has length 2 and gives -1.
    EXPECT_EQ(light(key)->unit_direction[2], -1.0f);
    EXPECT_TRUE(light(key)->geometry.header.flags & GEOMETRY_OUT_OF_PLANE);
    EXPECT_TRUE(segment()->contains & CONTAINS_OUT_OF_PLANE);
    EXPECT_NE(segment()->header.change_flags & CHANGED_LIGHTING, 0u);
    TC_Key local = TC_KInsert_Local_Light(0, 0, 0);
    TC_Move_Distant_Light(local, 1, 1, 1);  // not a distant light
    TC_Show_Local_Light(local, &x, &y, &z);
    EXPECT_EQ(x, 0.0f);
}

// While the marker is open as geometry, a light has no segment to go into, so the insertion
// answers -1 and the light count stays 0.
TEST_F(LightTest, NothingIsInsertedIntoAnOpenGeometryItem)
{
    TC_Key marker = TC_KInsert_Marker(0, 0, 0);
    TC_Open_Geometry(marker);
    EXPECT_EQ(TC_KInsert_Local_Light(0, 0, 0), -1);
    TC_Close_Geometry();
    EXPECT_EQ(segment()->light_count, 0);
}

} // namespace
