/*
 * A drawn distance in a document's picture: its dimension line red once
 * placed, its value on the post-it box behind the text, white on a model,
 * in the window's colour while the viewer's option is off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/core/include/tolvar.h"
#include "graphics/modelview/HPoint.h"
#include "platform/image/image.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/options.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/dimension/dimension_shapes.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

constexpr int kSize = 400;
/* The view shows 0.4 by 0.4 about (100, 100, 0), away from the sample's
 * model. */
constexpr float kCentre = 100.0f;
constexpr float kField = 0.4f;

/* A distance of 0.2 from (99.9, 100) to (100.1, 100), its line 0.05
 * above with the text at its middle. */
constexpr char kDistance[] =
    "distance#0.2 100 100.05 0 2 99.9 100.06 0 100.1 100.06 0 99.9 100.05 0 100.1 100.05 0 "
    "99.9 100 0 100.1 100 0 1 0 0 1 0.2 0 0";

class DimensionPicture : public addin_test::AddInTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        AddInTest::SetUp();
        StartGraphics();
        // The named draw callbacks, as the viewer defines them at start.
        TolvarUtils::Manager()->NevrasInitCallbacks();
        document = documents->OpenDocument("addin_sample.tsf", "opengl", 0);
        ASSERT_NE(document, nullptr);
        frame->SetCurrentView(document->GetView());
        view = document->GetView();
        view->SetCamera(HPoint(kCentre, kCentre, 10), HPoint(kCentre, kCentre, 0), HPoint(0, 1, 0), kField, kField,
                        "orthographic");
        settings.view = view;
        settings.baseTextSize = 0.02f;
    }
    void TearDown() override
    {
        NevraOptions::GetOptions().flag = true;
        AddInTest::TearDown();
    }

    /* The distance drawn in a dimension segment under the scene. */
    std::unique_ptr<EDimShape> DrawDistance() { return DrawShape("DimensionNum1", kDistance); }

    /* A shape from text drawn in dimension segment `name` under the
     * scene. */
    std::unique_ptr<EDimShape> DrawShape(char const *name, char const *text)
    {
        TC_Open_Segment_By_Key(view->GetSceneKey());
        TC_Open_Segment((std::string("measurements/") + name + "/dim").c_str());
        std::unique_ptr<EDimShape> shape(CreateDimensionFromText(EString(text), &settings));
        TC_Close_Segment();
        TC_Close_Segment();
        shape->Draw();
        return shape;
    }

    /* The view drawn into a PNG in the build folder and read back. */
    platform::image::Image Picture(char const *name)
    {
        platform::image::Image image;
        view->Update();
        EXPECT_EQ(document->GetModel()->Write(name, view, kSize, kSize), OutputOK);
        std::ifstream in(name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(platform::image::decode(bytes.data(), bytes.size(), image), platform::Status::Ok);
        return image;
    }

    /* Pixel column and row of world point (x, y) on the z = 0 plane. The
     * world is left-handed: seen from +z with y up, x runs to the left. */
    static int Column(float x) { return int(std::lround(((kCentre - x) / kField + 0.5f) * (kSize - 1))); }
    static int Row(float y) { return int(std::lround((0.5f - (y - kCentre) / kField) * (kSize - 1))); }

    /* Pixels within the box of columns x0 to x1 and rows y0 to y1 (either
     * way round) that pass the test. */
    template <class Test>
    static int Count(platform::image::Image const &image, int x0, int x1, int y0, int y1, Test test)
    {
        if (x0 > x1)
            std::swap(x0, x1);
        if (y0 > y1)
            std::swap(y0, y1);
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                if (x < 0 || y < 0 || uint32_t(x) >= image.width || uint32_t(y) >= image.height)
                    continue;
                size_t const at = (size_t(y) * image.width + size_t(x)) * 4;
                n += test(image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]);
            }
        return n;
    }
    static bool Red(int r, int g, int b) { return r > 200 && g < 60 && b < 60; }
    static bool White(int r, int g, int b) { return r > 240 && g > 240 && b > 240; }
    static bool Blue(int r, int g, int b) { return b > 200 && r < 60 && g < 60; }

    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    EDimensionMgr settings;
};

TEST_F(DimensionPicture, PlacedDistanceWithItsValueOnAWhiteBox)
{
    auto shape = DrawDistance();
    platform::image::Image const image = Picture("dimension_distance.png");
    ASSERT_EQ(image.width, uint32_t(kSize));
    // The dimension line's left part, left of the text box: red.
    int const row = Row(100.05f);
    EXPECT_GT(Count(image, Column(99.905f), Column(99.94f), row - 1, row + 1, Red), 20);
    // A witness line, running down from the line to the first point.
    int const left = Column(99.9f);
    EXPECT_GT(Count(image, left - 1, left + 1, Row(100.04f), Row(100.01f), Red), 10);
    // About the text position: the box white, the text blue on it.
    int const tx = Column(100.0f);
    EXPECT_GT(Count(image, tx - 15, tx + 15, row - 4, row + 4, White), 40);
    EXPECT_GT(Count(image, tx - 30, tx + 30, row - 8, row + 8, Blue), 5);
    // Nothing drawn far from the dimension.
    EXPECT_EQ(Count(image, 0, kSize - 1, 0, Row(100.15f), [](int r, int g, int b) { return r + g + b > 60; }), 0);
}

TEST_F(DimensionPicture, OptionOffPutsTheBoxInTheWindowColour)
{
    NevraOptions::GetOptions().flag = false;
    auto shape = DrawDistance();
    platform::image::Image const image = Picture("dimension_distance_option_off.png");
    int const row = Row(100.05f), tx = Column(100.0f);
    HPoint window;
    view->GetWindowColor(window);
    ASSERT_LT(window.x + window.y + window.z, 0.5f) << "the test reads a dark window";
    EXPECT_EQ(Count(image, tx - 15, tx + 15, row - 4, row + 4, White), 0);
    EXPECT_GT(Count(image, tx - 30, tx + 30, row - 8, row + 8, Blue), 5);
}

TEST_F(DimensionPicture, AngleArcAndHoleWithTheDiameterSymbol)
{
    // A right angle at (99.9, 99.85) between +x and +y, its arc of radius
    // 0.1 with the text between the lines; a hole of diameter 0.1 about
    // (100.05, 99.85) with the line across it and the text inside.
    auto angle = DrawShape("DimensionNum1",
                           "angle#1.570796 99.97 99.92 0 1 100.02 99.85 0 99.9 99.97 0 100 99.85 0 99.9 99.95 0 "
                           "1 0 0 0 1 0 99.9 99.85 0 0 0 1 2");
    auto hole = DrawShape("DimensionNum2", "hole#100.05 99.85 0 1 100 99.85 0 100.1 99.85 0 100.05 99.85 0 0 0 1 "
                                           "0.1 1 1");
    platform::image::Image const image = Picture("dimension_angle_hole.png");
    // The arc at 20 degrees from the first line, clear of the text: red.
    float const a = 20.0f * 3.14159265f / 180.0f;
    int const ax = Column(99.9f + 0.1f * std::cos(a)), ay = Row(99.85f + 0.1f * std::sin(a));
    EXPECT_GT(Count(image, ax - 2, ax + 2, ay - 2, ay + 2, Red), 2);
    // The hole's text box about its centre: white.
    int const hx = Column(100.05f), hy = Row(99.85f);
    EXPECT_GT(Count(image, hx - 15, hx + 15, hy - 4, hy + 4, White), 20);
}

} // namespace
