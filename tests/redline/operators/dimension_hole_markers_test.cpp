/*
 * Tests of the hole markers while the Dimension tool runs, on the
 * generated part and drawing: the rims drawn at both ends of a hole's axis
 * and removed again, the markers' attribute lock and visibility, and the
 * one-time depth correction of a drawing's markers.
 */
#include "redline/operators/dimension_hole_markers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "graphics/core/include/tolvar.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "tests/redline/measure/measure_fixture.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using sample_document::part_box;

class HoleMarkersTest : public measure_test::MeasureSceneTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_part("hole_markers_part.tsf"));
        ASSERT_TRUE(sample_document::write_views("hole_markers_views.tsf"));
    }

    bool OpensSample() const override { return false; }

    void OpenDocument(char const *file)
    {
        document = OpenFile(file);
        ASSERT_NE(document, nullptr);
    }

    /* Opens the segment at path below the document's model; false (and
     * nothing open) when it does not exist. */
    bool OpenBelowModel(char const *path)
    {
        TC_Open_Segment_By_Key(document->GetView()->GetTolvarModel()->GetModelKey());
        if (!TolvarUtils::SegmentExists(path)) {
            TC_Close_Segment();
            return false;
        }
        TC_Open_Segment(path);
        return true;
    }
    void CloseBelowModel()
    {
        TC_Close_Segment();
        TC_Close_Segment();
    }

    bool ExistsBelowModel(char const *path)
    {
        if (!OpenBelowModel(path))
            return false;
        CloseBelowModel();
        return true;
    }

    std::string RenderingOptions(char const *path)
    {
        char text[1024] = "";
        if (OpenBelowModel(path)) {
            TC_Show_Rendering_Options(text);
            CloseBelowModel();
        }
        return text;
    }

    /* The z translation of the segment's own modelling matrix (0 without
     * one). */
    float OwnZTranslation(char const *path)
    {
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (OpenBelowModel(path)) {
            if (TC_Show_Existence("modelling matrix"))
                TC_Show_Modelling_Matrix(matrix);
            CloseBelowModel();
        }
        return matrix[14];
    }

    std::string UserOption(char const *path, char const *name)
    {
        EString value;
        if (OpenBelowModel(path)) {
            TolvarUtils::GetUserOption(name, value);
            CloseBelowModel();
        }
        char const *p = value.GetAsUTF8();
        return p ? p : "";
    }
};

constexpr char kPartAxis[] = "configuration/hole markers/axis1";
constexpr char kPartMarkers[] = "configuration/hole markers";

TEST_F(HoleMarkersTest, ShowDrawsTheRimAtBothAxisEndsAndHideRemovesIt)
{
    using B = part_box;
    OpenDocument("hole_markers_part.tsf");
    ASSERT_TRUE(ExistsBelowModel(kPartAxis));
    ASSERT_TRUE(OpenBelowModel(kPartMarkers));
    TC_Set_Visibility("everything=on");
    CloseBelowModel();

    // Twice: the rims are drawn afresh, not doubled.
    for (int round = 0; round < 2; ++round) {
        PrepareDimensionHoleMarkers(document->GetView(), true);
        ASSERT_TRUE(OpenBelowModel(kPartAxis));
        float low[3], high[3];
        ASSERT_TRUE(TC_Compute_Circumcuboid("circles", low, high));
        int32_t arcs = 0;
        TC_Begin_Contents_Search("circles", "circular arcs");
        char type[64];
        TC_Key key;
        while (TC_Find_Contents(type, &key))
            ++arcs;
        TC_End_Contents_Search();
        CloseBelowModel();
        // Two circles of the hole's radius about the axis (along z) at its
        // top and bottom ends, each of two arcs.
        float const r = B::hole_diameter / 2;
        EXPECT_EQ(arcs, 4);
        EXPECT_NEAR(low[0], B::hole_x - r, 1e-5f);
        EXPECT_NEAR(high[0], B::hole_x + r, 1e-5f);
        EXPECT_NEAR(low[1], B::hole_y - r, 1e-5f);
        EXPECT_NEAR(high[1], B::hole_y + r, 1e-5f);
        EXPECT_NEAR(low[2], B::z0, 1e-5f);
        EXPECT_NEAR(high[2], B::z1, 1e-5f);
    }
    std::string const locked = RenderingOptions(kPartMarkers);
    EXPECT_NE(locked.find("attribute lock"), std::string::npos) << locked;
    EXPECT_NE(locked.find("heuristics"), std::string::npos) << locked;
    // A part's markers are never corrected.
    EXPECT_EQ(UserOption(kPartMarkers, "holes corrected"), "");
    EXPECT_FLOAT_EQ(OwnZTranslation(kPartMarkers), 0.0f);

    PrepareDimensionHoleMarkers(document->GetView(), false);
    EXPECT_FALSE(ExistsBelowModel("configuration/hole markers/axis1/circles"));
    EXPECT_EQ(RenderingOptions(kPartMarkers).find("attribute lock"), std::string::npos);
    ASSERT_TRUE(OpenBelowModel(kPartMarkers));
    char lines[64] = "";
    TC_Show_One_Visibility("lines", lines);
    CloseBelowModel();
    EXPECT_STREQ(lines, "off");
}

TEST_F(HoleMarkersTest, ShowWithoutAViewDoesNothing)
{
    PrepareDimensionHoleMarkers(nullptr, true);
    PrepareDimensionHoleMarkers(nullptr, false);
}

/* The drawing's view1 holds its 3D data scaled by 2 and lifted by 0.02
 * along z: the markers of its exact geometry ("view1/exactgeo/hole
 * markers", two levels below the view that holds "3dmodel"), drawn in the
 * 2D frame, belong 0.02 / 2 = 0.01 higher. The generated drawing's own
 * markers sit right in the view, beside "3dmodel": two levels up from them
 * is the sheet's layout, which holds no 3D data, so they stay where they
 * are (and are marked as corrected all the same). */
constexpr char kView[] = "configuration/sheet/layout/view1";
constexpr char kViewMarkers[] = "configuration/sheet/layout/view1/exactgeo/hole markers";
constexpr char kBesideModel[] = "configuration/sheet/layout/view1/hole markers";

TEST_F(HoleMarkersTest, ADrawingsMarkersAreMovedOnceByTheDepthOfTheirView)
{
    struct Case {
        char const *preset; // "holes corrected" before the start, null: none
        float moved;
    };
    Case const cases[] = {{nullptr, 0.01f}, {"no", 0.01f}, {"yes", 0.0f}};
    for (Case const &c : cases) {
        SCOPED_TRACE(c.preset ? c.preset : "(none)");
        OpenDocument("hole_markers_views.tsf");
        ASSERT_TRUE(OpenBelowModel(kView));
        TC_Open_Segment("3dmodel");
        TC_Scale_Object(2, 2, 2);
        TC_Translate_Object(0, 0, 0.02);
        float net[16];
        TC_Show_Net_Modelling_Matrix(net);
        TC_Close_Segment();
        // The view's exact geometry with a hole axis of its own.
        TC_Open_Segment("exactgeo/hole markers/axis2");
        TC_Set_User_Options("diameter=0.01");
        TC_Insert_Line(0.1, 0, 0.01, 0.1, 0, -0.01);
        TC_Close_Segment();
        CloseBelowModel();
        ASSERT_NEAR(net[14], 0.02f, 1e-6f);
        ASSERT_NEAR(std::sqrt(net[0] * net[0] + net[1] * net[1] + net[2] * net[2]), 2.0f, 1e-6f);
        if (c.preset) {
            for (char const *markers : {kViewMarkers, kBesideModel}) {
                ASSERT_TRUE(OpenBelowModel(markers));
                TC_Set_User_Options((std::string("holes corrected=") + c.preset).c_str());
                CloseBelowModel();
            }
        }

        // Each start of the tool; only the first may move them.
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            PrepareDimensionHoleMarkers(document->GetView(), true);
            EXPECT_NEAR(OwnZTranslation(kViewMarkers), c.moved, 1e-6f);
            EXPECT_EQ(UserOption(kViewMarkers, "holes corrected"), "yes");
            EXPECT_FLOAT_EQ(OwnZTranslation(kBesideModel), 0.0f);
            EXPECT_EQ(UserOption(kBesideModel, "holes corrected"), "yes");
            PrepareDimensionHoleMarkers(document->GetView(), false);
        }
        documents->CloseDocument(document);
        document = nullptr;
    }
}

} // namespace
