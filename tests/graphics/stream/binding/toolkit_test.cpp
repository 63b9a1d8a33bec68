#include <gtest/gtest.h>

#include "graphics/stream/binding/stream_file_toolkit.h"

TEST(SceneToolkit, Constructs)
{
    HStreamFileToolkit tk;
    EXPECT_EQ(tk.GetExcludedSegmentCount(), 0);
}
