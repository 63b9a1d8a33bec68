/*
 * The plane probe in a document's view: a face built square to the view
 * under the model segment is found from two points on it; a point outside
 * the window, or two points not both on the face's plane, find nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/core/include/tolvar.h"
#include "platform/nevraview/documents.h"
#include "redline/dimension/measure_geometry.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

/* The add-in's sample document drawn by the OpenGL driver into an image,
 * so that its view has a window to select in. */
class DimensionPlaneProbe : public addin_test::AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        StartGraphics();
        document = documents->OpenDocument("addin_sample.tsf", "opengl", 0);
        ASSERT_NE(document, nullptr);
        frame->SetCurrentView(document->GetView());
        view = document->GetView();
        model_key = document->GetModel()->GetModelKey();
    }

    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    TC_Key model_key = -1;

    /* The world point at window point (x, y, z) of the view. */
    std::vector<float> World(float x, float y, float z)
    {
        float in[3] = {x, y, z}, out[3] = {0, 0, 0};
        TC_Open_Segment_By_Key(view->GetSceneKey());
        EXPECT_NE(TC_Compute_Coordinates(".", "outer window", in, "world", out), 0);
        TC_Close_Segment();
        return {out[0], out[1], out[2]};
    }

    /* The view's depth direction in the world. */
    std::vector<float> Depth()
    {
        auto a = World(0, 0, 0), b = World(0, 0, 0.5f);
        float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        return {d[0] / n, d[1] / n, d[2] / n};
    }

    /* A quad square to the view covering the middle of the window. */
    void MakeFacingFace()
    {
        std::vector<float> points;
        for (auto const &corner : {World(-0.6f, -0.6f, 0), World(0.6f, -0.6f, 0), World(0.6f, 0.6f, 0),
                                   World(-0.6f, 0.6f, 0)})
            points.insert(points.end(), corner.begin(), corner.end());
        int32_t list[5] = {4, 0, 1, 2, 3};
        TC_Open_Segment_By_Key(model_key);
        TC_Open_Segment("probe face");
        TC_Insert_Shell(4, points.data(), 5, list);
        TC_Close_Segment();
        TC_Close_Segment();
    }
};

TEST_F(DimensionPlaneProbe, FindsTheFaceUnderBothPoints)
{
    MakeFacingFace();
    auto a = World(0.1f, 0.05f, 0), b = World(-0.2f, 0.3f, 0);
    float normal[3] = {0, 0, 0};
    ASSERT_TRUE(PlaneProbe(view, model_key, a.data(), b.data(), normal));
    auto depth = Depth();
    float dot = normal[0] * depth[0] + normal[1] * depth[1] + normal[2] * depth[2];
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-3f);

    // B off the face's plane: no face holds both points
    auto off = World(-0.2f, 0.3f, 0.5f);
    EXPECT_FALSE(PlaneProbe(view, model_key, a.data(), off.data(), normal));
    // A outside the window
    auto outside = World(3.0f, 0.0f, 0);
    EXPECT_FALSE(PlaneProbe(view, model_key, outside.data(), b.data(), normal));
}

TEST_F(DimensionPlaneProbe, LeavesNoSelectabilityBehind)
{
    MakeFacingFace();
    auto a = World(0.1f, 0.05f, 0), b = World(-0.2f, 0.3f, 0);
    float normal[3];
    PlaneProbe(view, model_key, a.data(), b.data(), normal);
    TC_Open_Segment_By_Key(model_key);
    EXPECT_FALSE(TC_Show_Existence("selectability"));
    TC_Close_Segment();
    TC_Open_Segment_By_Key(view->GetViewKey());
    EXPECT_FALSE(TC_Show_Existence("selectability"));
    TC_Close_Segment();
}

} // namespace
