// The viewer's folder and the extension tests.
#include <gtest/gtest.h>

#include "platform/nevrautils/LocalUtils.h"

namespace {

TEST(LocalUtilsTest, Builds) { SUCCEED(); }

} // namespace
