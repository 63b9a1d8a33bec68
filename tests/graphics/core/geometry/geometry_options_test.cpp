// Geometry options of single items: a light's camera-relative option and
// the array pointers handed out by key.
#include <gtest/gtest.h>

#include <string>

#include "database/geometry_records.h"
#include "geometry/lights.h"
#include "runtime/object.h"
#include "tolvar.h"

namespace {

// Each test runs on a freshly reset system with one segment open, and what the test body inserts
// lands in that segment. The tests insert a light, a shell or a polyline, change or query it by
// key, and compare the answer with the record found for the same key. The closing reset also ends
// the open segment.
class GeometryOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/geometry options");
    }
    void TearDown() override { TC_Reset_System(); }

    static std::string show(TC_Key key)
    {
        // The marker text tells an empty answer from no answer: a light without options gives "",
        // while a key that is not a light leaves "untouched".
        char text[64] = "untouched";
        TC_Show_Geometry_Options(key, text);
        return text;
    }
    static TC_Key shell()
    {
        const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        // Each face is a count followed by that many point indices, so these 8 entries make two
        // triangles, 0-1-2 and 1-3-2.
        const int32_t faces[] = {3, 0, 1, 2, 3, 1, 3, 2};
        return TC_KInsert_Shell(4, points, 8, faces);
    }
};

TEST_F(GeometryOptionsTest, CameraRelativeSpellingsSetAndNegationClears)
{
    const TC_Key light = TC_KInsert_Local_Light(1, 2, 3);
    ASSERT_NE(light, -1);
    EXPECT_EQ(show(light), "");
    for (const char *spelling : {"camera-relative", "camera relative", "Camera Relative"}) {
        // Clearing first gives each pass the same start; otherwise the option left by the previous
        // spelling would hide one that is not recognised.
        TC_Edit_Geometry_Options(light, "no camera relative");
        EXPECT_EQ(show(light), "") << spelling;
        TC_Edit_Geometry_Options(light, spelling);
        EXPECT_EQ(show(light), "camera relative") << spelling;
        EXPECT_TRUE(reinterpret_cast<tt_light *>(find_internal_key_object(light))->option_flags &
                    LIGHT_OPTION_CAMERA_RELATIVE);
    }
    TC_Edit_Geometry_Options(light, "no camera-relative");
    EXPECT_EQ(show(light), "");
    // A bad text changes nothing.
    TC_Edit_Geometry_Options(light, "camera relative, sideways");
    // The first part alone would have set the option, so the empty answer shows that the text is
    // not applied piece by piece.
    EXPECT_EQ(show(light), "");
}

TEST_F(GeometryOptionsTest, OtherObjectsAreLeftAlone)
{
    const TC_Key s = shell();
    ASSERT_NE(s, -1);
    auto *record = reinterpret_cast<tt_shell *>(find_internal_key_object(s));
    const uint32_t flags = record->geometry.geometry_flags;
    const uint8_t header_flags = record->geometry.header.flags;
    TC_Edit_Geometry_Options(s, "camera relative");
    EXPECT_EQ(record->geometry.geometry_flags, flags);
    EXPECT_EQ(record->geometry.header.flags, header_flags);
    EXPECT_EQ(show(s), "untouched");  // not a light: nothing written
    EXPECT_EQ(show(-12345), "untouched");
    TC_Edit_Geometry_Options(-12345, "camera relative");  // no object: no effect
}

TEST_F(GeometryOptionsTest, PointersByItemAndType)
{
    const float line_points[] = {0, 0, 0, 1, 1, 1, 2, 0, 2};
    const TC_Key polyline = TC_KInsert_Polyline(3, line_points);
    const TC_Key s = shell();
    ASSERT_NE(polyline, -1);
    ASSERT_NE(s, -1);
    auto *line_record = reinterpret_cast<tt_polyline *>(find_internal_key_object(polyline));
    auto *shell_record = reinterpret_cast<tt_shell *>(find_internal_key_object(s));

    // Pointing the variable at itself makes it non-null, so the null seen next must have been
    // written by the call.
    void *pointer = &pointer;
    TC_Show_Geometry_Pointer(polyline, "face list", &pointer);
    EXPECT_EQ(pointer, nullptr);
    TC_Show_Geometry_Pointer(polyline, "points", &pointer);
    ASSERT_EQ(pointer, line_record->points);
    EXPECT_FLOAT_EQ(static_cast<float *>(pointer)[4], 1.0f);

    TC_Show_Geometry_Pointer(s, "face list", &pointer);
    ASSERT_EQ(pointer, shell_record->face_list);
    EXPECT_EQ(static_cast<int32_t *>(pointer)[0], 3);
    TC_Show_Geometry_Pointer(s, "points", &pointer);
    EXPECT_EQ(pointer, shell_record->points);

    // Face planes are computed on demand: the first face lies in z = 0.
    TC_Show_Geometry_Pointer(s, "face planes", &pointer);
    ASSERT_NE(pointer, nullptr);
    const float *plane = static_cast<float *>(pointer);
    // The normal may point either way along z, so only its size is checked; the fourth value is
    // the plane's offset, 0 through the origin.
    EXPECT_NEAR(std::abs(plane[2]), 1.0f, 1e-5);
    EXPECT_NEAR(plane[3], 0.0f, 1e-5);

    // Unknown item names and non-geometry keys leave null.
    pointer = &pointer;
    TC_Show_Geometry_Pointer(s, "face colours please", &pointer);
    EXPECT_EQ(pointer, nullptr);
    pointer = &pointer;
    // This opens the segment a second time just to get a key that is not geometry; the close below
    // balances it.
    TC_Show_Geometry_Pointer(TC_KOpen_Segment("/geometry options"), "points", &pointer);
    EXPECT_EQ(pointer, nullptr);
    TC_Close_Segment();
}

} // namespace
