// The processor's identification and the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sysinfo/sysinfo.h"

namespace {

TEST(SysinfoTest, ProcessorReportsAVendorAndBaselineFeatures)
{
    const platform::sysinfo::CpuInfo info = platform::sysinfo::cpu_info();
#if defined(__x86_64__)
    ASSERT_TRUE(info.available);
    EXPECT_EQ(std::strlen(info.vendor), 12u);
    // Every 64-bit x86 processor has MMX, SSE, SSE2 and FXSAVE.
    EXPECT_TRUE(info.features_edx & (1u << 23));
    EXPECT_TRUE(info.features_edx & (1u << 25));
    EXPECT_TRUE(info.features_edx & (1u << 26));
    EXPECT_TRUE(info.saves_extended_state);
    EXPECT_NE(info.mxcsr_mask, 0u);
#else
    EXPECT_FALSE(info.available);
#endif
}

TEST(SysinfoTest, CommandLineStartsWithTheProgram)
{
    const std::string line = platform::sysinfo::command_line();
    EXPECT_NE(line.find("platform_sysinfo_tests"), std::string::npos) << line;
}

// The command line is the program's arguments joined by single blanks, the
// same text the kernel keeps for the process.
TEST(SysinfoTest, CommandLineIsTheArgumentsJoined)
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string kernel((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(kernel.empty()) << "the test reads the kernel's copy to compare";
    for (char &c : kernel)
        c = c ? c : ' ';
    while (!kernel.empty() && kernel.back() == ' ')
        kernel.pop_back();
    if (kernel.size() > 4095)
        kernel.resize(4095);
    EXPECT_EQ(platform::sysinfo::command_line(), kernel);
}

} // namespace
