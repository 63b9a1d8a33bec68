/*
 * Tests of explicit normals, texture parameters and face regions set on
 * the open vertex, face or region of a shell: normalisation, repeated
 * values, widening parameter rows, refused counts, region numbers and
 * their queries, and the exclusive lock the setters hold against drawing
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "../geometry/geometry_fixture.h"
#include "attributes/item_values.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

class ItemValueTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        open_clean("/shells");
        // A unit square of two triangles, and a strip of three squares.
        const float square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        const int32_t faces[8] = {3, 0, 1, 2, 3, 0, 2, 3};
        key_ = TC_KInsert_Shell(4, square, 8, faces);
        shell_ = item<tt_shell>(key_);
        ASSERT_NE(shell_, nullptr);
        TC_Open_Geometry(key_);
        clear_change_flags(_TOLVAR->root);
    }

    static void normal(float *n)
    {
        n[0] = n[1] = n[2] = 9;
        TC_Show_Normal(n, n + 1, n + 2);
    }

    TC_Key key_ = -1;
    tt_shell *shell_ = nullptr;
};

TEST_F(ItemValueTest, VertexNormalIsMadeUnitAndARepeatMarksNothing)
{
    TC_Open_Vertex(1);
    TC_Set_Normal(0, 0, 5);
    float n[3];
    normal(n);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], 1.0f);
    EXPECT_EQ(shell_->vertex.normal_count, 1);
    EXPECT_TRUE(shell_->vertex.flags[1] & VERTEX_NORMAL);
    EXPECT_EQ(shell_->geometry.header.change_flags & CHANGED_EDITED_RECORD, CHANGED_EDITED_RECORD);

    clear_change_flags(_TOLVAR->root);
    TC_Set_Normal(0, 0, 5);
    EXPECT_EQ(shell_->geometry.header.change_flags, 0u);
    EXPECT_EQ(shell_->vertex.normal_count, 1);

    // Another vertex shows nothing; the net normal is then computed.
    TC_Close_Vertex();
    TC_Open_Vertex(2);
    normal(n);
    EXPECT_EQ(n[0], 9.0f);
    TC_Show_Net_Normal(n, n + 1, n + 2);
    EXPECT_NEAR(std::fabs(n[2]), 1.0f, 1e-6);
}

TEST_F(ItemValueTest, NormalsOnAnythingButAVertexFaceOrRegionDoNothing)
{
    TC_Close_Geometry();
    TC_Set_Normal(1, 0, 0);  // the segment is open
    TC_Open_Geometry(key_);
    TC_Set_Normal(1, 0, 0);  // the shell itself
    TC_Open_Edge(0, 1);
    TC_Set_Normal(1, 0, 0);
    EXPECT_EQ(shell_->vertex.normals, nullptr);
    EXPECT_EQ(shell_->face.normals, nullptr);
    EXPECT_EQ(shell_->geometry.header.change_flags, 0u);
}

TEST_F(ItemValueTest, FaceAndRegionNormals)
{
    TC_Open_Face(1);
    TC_Set_Normal(0, 3, 4);
    float n[3];
    normal(n);
    EXPECT_EQ(n[1], 0.6f);
    EXPECT_EQ(n[2], 0.8f);
    EXPECT_EQ(shell_->face.normal_count, 1);
    TC_Close_Face();

    // The net normal of the other face is its computed plane's.
    TC_Open_Face(0);
    normal(n);
    EXPECT_EQ(n[0], 9.0f);
    TC_Show_Net_Normal(n, n + 1, n + 2);
    EXPECT_NEAR(std::fabs(n[2]), 1.0f, 1e-6);
    TC_Close_Face();

    // Region 0 of a shell without region numbers is every face.
    TC_Open_Region(0);
    TC_Set_Normal(1, 0, 0);
    EXPECT_EQ(shell_->face.normal_count, 2);
    EXPECT_EQ(shell_->face.normals[0], 1.0f);
    EXPECT_EQ(shell_->face.normals[4], 1.0f);
    TC_Close_Region();

    // Another region of such a shell: nothing.
    TC_Open_Region(3);
    TC_Set_Normal(0, 1, 0);
    EXPECT_EQ(shell_->face.normals[0], 1.0f);
    TC_Close_Region();

    // With numbers: only the region's faces.
    const int32_t regions[2] = {0, 3};
    TC_MSet_Face_Regions(key_, 2, regions);
    TC_Open_Region(3);
    TC_Set_Normal(0, 1, 0);
    EXPECT_EQ(shell_->face.normals[0], 1.0f);
    EXPECT_EQ(shell_->face.normals[5], 1.0f);
}

TEST_F(ItemValueTest, WithoutTheGeometryCodeFaceArraysAndComputedNormalsAreLeftAlone)
{
    // The per-face arrays and computed normals are the geometry code's;
    // with its slots empty the setters and queries change nothing.
    const tt_shell_geometry_hooks saved = core_hooks.shell_geometry;
    core_hooks.shell_geometry = tt_shell_geometry_hooks{};
    ASSERT_EQ(shell_->face.flags, nullptr);
    ASSERT_EQ(shell_->face.normals, nullptr);

    TC_Open_Face(1);
    TC_Set_Normal(0, 3, 4);
    EXPECT_EQ(shell_->face.flags, nullptr);
    EXPECT_EQ(shell_->face.normals, nullptr);
    float n[3] = {9, 9, 9};
    TC_Show_Net_Normal(n, n + 1, n + 2);
    EXPECT_EQ(n[0], 9.0f);
    EXPECT_EQ(n[2], 9.0f);
    TC_Close_Face();

    // A vertex without a normal of its own: no computed normal either.
    TC_Open_Vertex(2);
    TC_Show_Net_Normal(n, n + 1, n + 2);
    EXPECT_EQ(n[2], 9.0f);
    // Per-vertex arrays are the attribute code's own: still made.
    TC_Set_Normal(0, 0, 2);
    EXPECT_EQ(shell_->vertex.normal_count, 1);
    TC_Close_Vertex();

    core_hooks.shell_geometry = saved;
    TC_Open_Face(1);
    TC_Set_Normal(0, 3, 4);
    EXPECT_EQ(shell_->face.normal_count, 1);
    TC_Close_Face();
}

TEST_F(ItemValueTest, ParameterRowsWidenToTheLargestCount)
{
    TC_Open_Vertex(0);
    const float three[3] = {1, 2, 3};
    TC_Set_Parameter(3, three);
    TC_Close_Vertex();
    TC_Open_Vertex(1);
    const float two[2] = {4, 5};
    TC_Set_Parameter(2, two);
    int32_t size = 0;
    TC_Show_Parameter_Size(&size);
    EXPECT_EQ(size, 3);
    float values[3] = {9, 9, 9};
    int32_t count = 0;
    TC_Show_Parameter(&count, values);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(values[0], 4.0f);
    EXPECT_EQ(values[1], 5.0f);
    EXPECT_EQ(values[2], 0.0f);
    TC_Close_Vertex();
    TC_Open_Vertex(0);
    TC_Show_Parameter_Size(&size);
    EXPECT_EQ(size, 3);
    TC_Show_Parameter(&count, values);
    EXPECT_EQ(values[2], 3.0f);
    EXPECT_EQ(shell_->vertex.parameter_count, 2);
    TC_Close_Vertex();

    // A vertex without parameters, and no vertex open: size 0.
    TC_Open_Vertex(2);
    TC_Show_Parameter_Size(&size);
    EXPECT_EQ(size, 0);
    TC_Close_Vertex();
    size = 7;
    TC_Show_Parameter_Size(&size);
    EXPECT_EQ(size, 0);
}

TEST_F(ItemValueTest, NegativeAndHugeParameterCountsChangeNothing)
{
    TC_Open_Vertex(0);
    const float three[3] = {1, 2, 3};
    TC_Set_Parameter(3, three);
    TC_Close_Vertex();
    TC_Open_Vertex(1);
    clear_change_flags(_TOLVAR->root);
    std::vector<float> many(4, 1.0f);
    TC_Set_Parameter(-1, many.data());
    TC_Set_Parameter(PARAMETER_WIDTH_LIMIT + 1, many.data());
    TC_Set_Parameter(0, many.data());
    int32_t size = 5;
    TC_Show_Parameter_Size(&size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(shell_->vertex.parameter_width, 3);
    EXPECT_EQ(shell_->vertex.parameter_count, 1);
    EXPECT_EQ(shell_->geometry.header.change_flags, 0u);
}

TEST_F(ItemValueTest, FaceRegions)
{
    int32_t low = 9, high = 9;
    const int32_t too_many[3] = {1, 2, 3};
    TC_MSet_Face_Regions(key_, 3, too_many);
    TC_MSet_Face_Regions(key_, -1, too_many);
    const int32_t zeros[2] = {0, 0};
    TC_MSet_Face_Regions(key_, 2, zeros);
    EXPECT_EQ(shell_->face.regions, nullptr);
    TC_Show_Region_Range(key_, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);

    const int32_t numbered[2] = {7, -2};
    TC_MSet_Face_Regions(key_, 2, numbered);
    TC_Show_Region_Range(key_, &low, &high);
    EXPECT_EQ(low, -2);
    EXPECT_EQ(high, 7);
    int32_t count = 0, shown[2] = {};
    TC_MShow_Face_Regions(key_, &count, shown);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(shown[0], 7);
    EXPECT_EQ(shown[1], -2);

    // One face through the open face; a bad key does nothing.
    TC_Open_Face(1);
    TC_Set_Region(7);
    TC_Close_Face();
    TC_MShow_Face_Regions(key_, &count, shown);
    EXPECT_EQ(shown[1], 7);
    count = 9;
    TC_MShow_Face_Regions(-1, &count, shown);
    EXPECT_EQ(count, 9);
}

TEST_F(ItemValueTest, SetRegionZeroAllocatesNothingAndSetsTheRegroupRequestOnlyForAttributedFaces)
{
    TC_Open_Face(0);
    TC_Set_Region(0);
    EXPECT_EQ(shell_->face.regions, nullptr);
    TC_Set_Region(4);
    ASSERT_NE(shell_->face.regions, nullptr);
    EXPECT_EQ(shell_->face.regions[0], 4);
    EXPECT_EQ(shell_->face.regions[1], 0);
    EXPECT_FALSE(shell_->shell_flags & SHELL_FACES_REGROUP);
}

TEST_F(ItemValueTest, FacesCountOfTheOpenRegion)
{
    int32_t count = -1;
    TC_Open_Region(0);
    TC_Show_Faces_Count(&count);
    EXPECT_EQ(count, 2);  // a shell without numbers: every face is region 0
    TC_Close_Region();
    TC_Open_Region(5);
    TC_Show_Faces_Count(&count);
    EXPECT_EQ(count, 0);
    TC_Close_Region();

    const int32_t numbered[2] = {5, 6};
    TC_MSet_Face_Regions(key_, 2, numbered);
    for (int32_t region : {5, 6}) {
        TC_Open_Region(region);
        count = -1;
        TC_Show_Faces_Count(&count);
        EXPECT_EQ(count, 1) << region;
        TC_Close_Region();
    }
    TC_Open_Region(0);
    TC_Show_Faces_Count(&count);
    EXPECT_EQ(count, 0);
}

/* A drawing thread holds the shared side of the database lock: a setter
 * in another thread waits until it is left before it changes the shell. */
TEST_F(ItemValueTest, SettersWaitForADrawingThreadOnTheShell)
{
    tt_world *world = _TOLVAR;
    world->threading_mode = THREADING_FULL;
    struct Step {
        const char *what;
        void (*open)(TC_Key);
        void (*set)(TC_Key);
        bool (*changed)(const tt_shell *);
    };
    const Step steps[] = {
        {"normal",
         [](TC_Key key) {
             TC_Open_Geometry(key);
             TC_Open_Vertex(3);
         },
         [](TC_Key) { TC_Set_Normal(1, 0, 0); },
         [](const tt_shell *s) { return s->vertex.normals && s->vertex.normals[9] == 1.0f; }},
        {"region",
         [](TC_Key key) {
             TC_Open_Geometry(key);
             TC_Open_Face(1);
         },
         [](TC_Key) { TC_Set_Region(3); },
         [](const tt_shell *s) { return s->face.regions && s->face.regions[1] == 3; }},
        {"regions", [](TC_Key) {},
         [](TC_Key key) {
             const int32_t r[2] = {8, 8};
             TC_MSet_Face_Regions(key, 2, r);
         },
         [](const tt_shell *s) { return s->face.regions && s->face.regions[0] == 8; }},
    };
    for (const Step &step : steps) {
        std::atomic<int> stage{0};
        std::thread setter([&] {
            enter_routine("Setter");
            step.open(key_);
            stage = 1;
            while (stage.load() != 2)
                std::this_thread::yield();
            step.set(key_);
        });
        while (stage.load() != 1)
            std::this_thread::yield();
        bool early = false;
        {
            tt_shared_database_section drawing;
            stage = 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            early = step.changed(shell_);
        }
        setter.join();
        EXPECT_FALSE(early) << step.what;
        EXPECT_TRUE(step.changed(shell_)) << step.what;
    }
    world->threading_mode = THREADING_NONE;
}

} // namespace
