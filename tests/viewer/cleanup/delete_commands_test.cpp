// The clean-up script of a self-extracted viewer.
#include <gtest/gtest.h>

#include "viewer/delete_commands.h"

namespace {

TEST(DeleteCommandsTest, Builds) { SUCCEED(); }

} // namespace
