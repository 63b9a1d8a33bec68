// Scene helpers and the camera value, through the graphics manager the
// test thread's viewer context holds.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/nevrautils/TolvarUtils.h"
#include "tests/graphics/manager/object/manager_fixture.h"

namespace {

using manager_test::ManagerTest;

class TolvarUtilsTest : public ManagerTest {
protected:
    /* A small model: /model with two configurations and a part. */
    void SetUp() override
    {
        // The base fixture is set up first, because the lines below already use manager.
        ManagerTest::SetUp();
        // Opening a segment that does not exist creates it. It is closed at once, so the tests
        // start with none of these segments open and choose their own.
        model = manager->TC_KOpen_Segment("/model");
        manager->TC_Close_Segment();
        other = manager->TC_KCreate_Segment("/model/Reviews");
        config = manager->TC_KCreate_Segment("/model/Config-Default");
        manager->TC_KCreate_Segment("/model/Config-Second");
        part = manager->TC_KCreate_Segment("/model/Config-Default/part one");
    }
    // -1 stands for no key, the value the helpers refuse or answer with when there is nothing to
    // find.
    TC_Key model = -1, other = -1, config = -1, part = -1;
};

TEST_F(TolvarUtilsTest, SegmentsByPathAndByKey)
{
    // Names without a leading slash are looked up below the open segment, so these checks need
    // /model open; the full path after the close does not.
    manager->TC_Open_Segment("/model");
    EXPECT_TRUE(TolvarUtils::SegmentExists("Reviews"));
    EXPECT_TRUE(TolvarUtils::SegmentExists("Config-Default/part one"));
    // A pattern is enough: it matches Config-Default and Config-Second.
    EXPECT_TRUE(TolvarUtils::SegmentExists("Config-*"));
    EXPECT_FALSE(TolvarUtils::SegmentExists("Missing"));
    EXPECT_FALSE(TolvarUtils::SegmentExists(""));
    EXPECT_FALSE(TolvarUtils::SegmentExists(nullptr));
    manager->TC_Close_Segment();
    EXPECT_TRUE(TolvarUtils::SegmentExists("/model/Reviews"));

    EXPECT_TRUE(TolvarUtils::IsValidSegmentKey(part));
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(-1));
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(123456));
    manager->TC_Open_Segment("/model");
    // A line has a key that exists but is no segment's, so the check must look at the kind of
    // object and not just at whether the key is known.
    const TC_Key line = manager->TC_KInsert_Line(0, 0, 0, 1, 1, 1);
    manager->TC_Close_Segment();
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(line));
    // The same key was valid above; once its segment is deleted it has to be refused.
    manager->TC_Delete_By_Key(part);
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(part));
}

TEST_F(TolvarUtilsTest, UserOptionsOfTheOpenSegment)
{
    manager->TC_Open_Segment_By_Key(config);
    EXPECT_FALSE(TolvarUtils::UserOptionExists("layername"));
    // The old text shows that a failed lookup empties the value, unlike the colour getters, which
    // leave theirs alone.
    EString value("stale");
    EXPECT_FALSE(TolvarUtils::GetUserOption("layername", value));
    EXPECT_TRUE(value.IsEmpty());
    // Texts with the characters of the option grammar stay whole.
    const char *texts[] = {"Layer 1", "a,b=c", "say \"hi\"", "it's", "x)y(z"};
    // Each pass overwrites the option of the pass before, so the text read back must be the newest
    // one, with its commas, quotes and brackets intact.
    for (const char *text : texts) {
        TolvarUtils::SetUserOptionText("layername", EString(text));
        EXPECT_TRUE(TolvarUtils::UserOptionExists("layername")) << text;
        EXPECT_TRUE(TolvarUtils::GetUserOption("layername", value)) << text;
        EXPECT_STREQ(value.GetAsUTF8(), text);
    }
    // An empty option name is passed over without an error.
    TolvarUtils::SetUserOptionText("", EString("ignored"));
    // Written directly in the option syntax, without quotes: the value still comes back whole,
    // blank included.
    manager->TC_Set_User_Options("result=12.5 mm");
    EXPECT_TRUE(TolvarUtils::GetUserOption("result", value));
    EXPECT_STREQ(value.GetAsUTF8(), "12.5 mm");
    manager->TC_Close_Segment();
    // Another segment has none of them.
    manager->TC_Open_Segment_By_Key(part);
    EXPECT_FALSE(TolvarUtils::UserOptionExists("layername"));
    manager->TC_Close_Segment();
}

// GetConfig0 looks for Config-Default directly below the given segment and passes over Reviews and
// Config-Second. Given the configuration itself, or no valid key, it answers -1. A short name is
// the last part of the path, blank included.
TEST_F(TolvarUtilsTest, ConfigurationAndShortNames)
{
    EXPECT_EQ(TolvarUtils::GetConfig0(model), config);
    EXPECT_EQ(TolvarUtils::GetConfig0(config), -1);
    EXPECT_EQ(TolvarUtils::GetConfig0(-1), -1);
    EXPECT_STREQ(TolvarUtils::GetShortSegName(part).GetAsUTF8(), "part one");
    EXPECT_STREQ(TolvarUtils::GetShortSegName(model).GetAsUTF8(), "model");
    EXPECT_TRUE(TolvarUtils::GetShortSegName(-1).IsEmpty());
    // The open segment is as it was.
    manager->TC_Open_Segment("/model");
    // The result is dropped on purpose. The relative lookup that follows finds Reviews only if the
    // call left /model as the open segment.
    TolvarUtils::GetConfig0(model);
    EXPECT_TRUE(TolvarUtils::SegmentExists("Reviews"));
    manager->TC_Close_Segment();
}

TEST_F(TolvarUtilsTest, VisibilityMovesAndColours)
{
    EXPECT_TRUE(TolvarUtils::IsSegmentVisible(part));
    // Switched off on the configuration and asked of the part below it: visibility is inherited.
    manager->TC_Open_Segment_By_Key(config);
    manager->TC_Set_Visibility("everything=off");
    manager->TC_Close_Segment();
    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(part));
    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(-1));

    EXPECT_FALSE(TolvarUtils::IsSegmentMoved(part));
    manager->TC_Open_Segment_By_Key(part);
    manager->TC_Translate_Object(1, 2, 3);
    manager->TC_Close_Segment();
    EXPECT_TRUE(TolvarUtils::IsSegmentMoved(part));
    // Moving a part does not count as a move of the segment above it.
    EXPECT_FALSE(TolvarUtils::IsSegmentMoved(config));

    manager->TC_Open_Segment_By_Key(config);
    // Set on the configuration and read from the part, so the colours arrive by inheritance.
    // Scaled to 255, 0.5 gives 127.5 and may round either way, hence the tolerance of 1; 0.2 gives
    // 51.
    manager->TC_Set_Color("faces=(diffuse=R=1 G=0 B=0.5, transmission=R=0.2 G=0.2 B=0.2)");
    manager->TC_Close_Segment();
    EColor color;
    ASSERT_TRUE(TolvarUtils::GetFaceColor(part, color));
    EXPECT_EQ(color.GetRed(), 255);
    EXPECT_EQ(color.GetGreen(), 0);
    EXPECT_NEAR(color.GetBlue(), 128, 1);
    ASSERT_TRUE(TolvarUtils::GetTransmissionColor(part, color));
    EXPECT_NEAR(color.GetRed(), 51, 1);
    EColor untouched(1, 2, 3);
    EXPECT_FALSE(TolvarUtils::GetFaceColor(-1, untouched));
    EXPECT_EQ(untouched.GetRed(), 1);
}

TEST_F(TolvarUtilsTest, CameraOfASegmentAsAValue)
{
    manager->TC_Open_Segment_By_Key(config);
    const float position[3] = {0, 0, -10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    manager->TC_Set_Camera(position, target, up, "perspective", 4, 3);
    manager->TC_Close_Segment();
    // The part has no camera of its own; the values come from the configuration above it.
    TolvarCamera camera(part);
    ASSERT_TRUE(camera.IsValid());
    EXPECT_EQ(camera.GetPosition().z, -10);
    EXPECT_EQ(camera.GetTarget().z, 0);
    EXPECT_EQ(camera.GetUp().y, 1);
    EXPECT_EQ(camera.GetWidth(), 4);
    EXPECT_EQ(camera.GetHeight(), 3);
    // Equality goes by the values: the same numbers given by hand match, and moving the position
    // from -10 to -11 is enough to differ.
    EXPECT_EQ(camera, TolvarCamera(0, 0, -10, 0, 0, 0, 0, 1, 0, 4, 3, EString("perspective")));
    EXPECT_NE(camera, TolvarCamera(0, 0, -11, 0, 0, 0, 0, 1, 0, 4, 3, EString("perspective")));
    TolvarCamera copy = camera;
    EXPECT_EQ(copy, camera);
    EXPECT_FALSE(TolvarCamera(-1).IsValid());
    // A camera from a bad key equals an empty one.
    EXPECT_EQ(TolvarCamera(-1), TolvarCamera());
}

TEST(TolvarUtilsNoManagerTest, AThreadWithoutAManagerGetsNotFoundAnswers)
{
    // The manager belongs to a thread's context, so a new thread has none even when other tests
    // have used one. Each helper must then give its not-found answer instead of using a null
    // manager. The join keeps the checks inside this test.
    std::thread([] {
        EXPECT_EQ(TolvarUtils::Manager(), nullptr);
        EXPECT_FALSE(TolvarUtils::SegmentExists("/"));
        EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(-2));
        EString value("x");
        EXPECT_FALSE(TolvarUtils::GetUserOption("a", value));
        TolvarUtils::SetUserOptionText("a", EString("b"));
        EXPECT_EQ(TolvarUtils::GetConfig0(-2), -1);
        EXPECT_FALSE(TolvarCamera(-2).IsValid());
    }).join();
}

// The order of the points does not matter, and points that coincide count as colinear. The
// tolerance grows with the distances: 0.0001 off a line of 1000 passes and 0.01 fails, while
// 0.000001 fails beside points 0.001 apart, although it is the smallest offset of the three. A
// fixed limit could not satisfy all three rows.
TEST(TolvarUtilsGeometryTest, ColinearPoints)
{
    struct Case {
        HPoint a, b, c;
        bool colinear;
    } cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, true},
        {{0, 0, 0}, {2, 2, 2}, {1, 1, 1}, true},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
        {{1, 1, 1}, {1, 1, 1}, {5, 0, 2}, true},
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, true},
        {{0, 0, 0}, {1000, 0, 0}, {500, 0.0001f, 0}, true},
        {{0, 0, 0}, {1000, 0, 0}, {500, 0.01f, 0}, false},
        {{0, 0, 0}, {0.001f, 0, 0}, {0.002f, 0.000001f, 0}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TolvarUtils::PointsAreColinear(c.a, c.b, c.c), c.colinear)
            << c.c.x << "," << c.c.y << "," << c.c.z;
}

} // namespace
