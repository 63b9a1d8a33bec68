// Faces drawn as outlined polygons on the recording driver: a face without
// holes is one device face of its closed outline whatever the face mode, a
// face with a hole is filled by triangles covering the ring and outlined
// loop by loop, and malformed face lists draw nothing.
#include "polygon_drawing_fixture.h"

#include <cmath>

#include "text/outline_faces.h"

namespace {

double area(const dc_points &p)
{
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const tt_dc_point &a = p[i], &b = p[(i + 1) % p.size()];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return std::fabs(sum / 2);
}

class OutlineFacesTest : public PolygonDrawingTest {
protected:
    // An outer square 10..60 and an inner one 20..40.
    std::vector<float> points_ = {10, 10, 0, 60, 10, 0, 60, 60, 0, 10, 60, 0,
                                  20, 20, 0, 20, 40, 0, 40, 40, 0, 40, 20, 0};
    int32_t point_count() const { return static_cast<int32_t>(points_.size() / 3); }
};

TEST_F(OutlineFacesTest, TheRecordingDisplayDrawsOutlinedPolygonsAndTheStandardTableDoesNot)
{
    EXPECT_TRUE(display_draws_outlined_polygons(rendition_));
    tt_display plain{};
    fill_default_actions(&plain.own_actions, nullptr);
    plain.actions = &plain.own_actions;
    tt_net_rendition probe{};
    probe.display = &plain;
    EXPECT_FALSE(display_draws_outlined_polygons(&probe));
}

TEST_F(OutlineFacesTest, AFaceWithoutHolesIsOneDeviceFaceWhateverTheFaceMode)
{
    ASSERT_EQ(rendition_->face->drawing_mode, FACE_DRAW_FACES);
    const int32_t faces[] = {4, 0, 1, 2, 3};
    draw_outline_faces(faces, 5, rendition_, points_.data(), point_count());
    ASSERT_EQ(faces_.size(), 1u);
    EXPECT_EQ(faces_[0].points.size(), 5u);
    EXPECT_TRUE(polygons_.empty());
    EXPECT_EQ(rendition_->face->drawing_mode, FACE_DRAW_FACES);  // the caller's rendition is unchanged
}

TEST_F(OutlineFacesTest, AFaceWithAHoleIsFilledByTrianglesAndOutlinedLoopByLoop)
{
    const int32_t faces[] = {4, 0, 1, 2, 3, -4, 4, 5, 6, 7};
    draw_outline_faces(faces, 10, rendition_, points_.data(), point_count());
    EXPECT_TRUE(faces_.empty());
    double filled = 0;
    for (const captured_call &c : polygons_) {
        ASSERT_EQ(c.points.size(), 3u);
        filled += area(c.points);
    }
    EXPECT_NEAR(filled, 50.0 * 50.0 - 20.0 * 20.0, 0.5);
    ASSERT_EQ(polylines_.size(), 2u);
    EXPECT_EQ(polylines_[0].points.size(), 5u);
    EXPECT_EQ(polylines_[1].points.size(), 5u);
}

TEST_F(OutlineFacesTest, MalformedListsDrawNothing)
{
    const int32_t short_list[] = {5, 0, 1};
    const int32_t bad_index[] = {3, 0, 1, 99};
    const int32_t lone_hole[] = {-3, 0, 1, 2};
    draw_outline_faces(short_list, 3, rendition_, points_.data(), point_count());
    draw_outline_faces(bad_index, 4, rendition_, points_.data(), point_count());
    draw_outline_faces(lone_hole, 4, rendition_, points_.data(), point_count());
    EXPECT_TRUE(recorder_->calls().empty());
}

} // namespace
