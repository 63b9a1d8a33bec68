// Tests of the camera value.
#include <gtest/gtest.h>

#include <string>

#include "graphics/modelview/HCamera.h"

namespace {

TEST(HCameraTest, ProjectionTextIsCutToItsRoom)
{
    HCamera camera;
    EXPECT_STREQ(camera.projection, "");
    camera.SetProjection("p");
    EXPECT_STREQ(camera.projection, "p");
    // Of 300 letters the first 127 are kept. The null passed afterwards is allowed and empties the
    // text again, just as it was at the start.
    std::string long_text(300, 'x');
    camera.SetProjection(long_text.c_str());
    EXPECT_EQ(std::string(camera.projection), std::string(127, 'x'));
    camera.SetProjection(nullptr);
    EXPECT_STREQ(camera.projection, "");
}

} // namespace
