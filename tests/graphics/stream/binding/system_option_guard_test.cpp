/*
 * system_option_guard_test.cpp - the scope guards over the calling
 * thread's settings of the core: the thread's error reports held back and
 * its text bound raised for the scope, the former settings back on every
 * way out of it, and neither the system options nor any other thread
 * seeing the change; also the helpers that read the core's answers whole.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/system_option_guard.h"
#include "tolvar_thread_options.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

using binding::show_one_system_option;

/* The bit of error reports in a thread's message mask. */
constexpr int32_t ERROR_BIT = 1 << 2;

/* The calling thread's message mask, read by setting it and putting it
 * back (the entry answers the mask it replaces). */
int32_t thread_mask()
{
    const int32_t mask = TC_Define_Thread_Message_Mask(0);
    TC_Define_Thread_Message_Mask(mask);
    return mask;
}

class ThreadOptionGuard : public Scene_Test {};

/* Leaves the scope early, as a handler's failure path does. */
int early_exit(bool fail)
{
    binding::Errors_Off quiet;
    if (fail)
        return 1;
    return thread_mask();
}

TEST_F(ThreadOptionGuard, ErrorsOffHoldsBackThisThreadsErrorsOnEveryPathOut)
{
    ASSERT_EQ(thread_mask(), 0);
    {
        binding::Errors_Off quiet;
        EXPECT_EQ(thread_mask(), ERROR_BIT);
        {
            binding::Errors_Off nested;
            EXPECT_EQ(thread_mask(), ERROR_BIT);
        }
        EXPECT_EQ(thread_mask(), ERROR_BIT) << "the outer guard still holds";
        // The system option itself never changes.
        EXPECT_EQ(show_one_system_option("errors"), "on");
    }
    EXPECT_EQ(thread_mask(), 0);
    EXPECT_EQ(early_exit(true), 1);
    EXPECT_EQ(thread_mask(), 0);
    EXPECT_EQ(early_exit(false), ERROR_BIT);
    EXPECT_EQ(thread_mask(), 0);

    // A mask the thread had keeps its other bits, and comes back whole.
    TC_Define_Thread_Message_Mask(1 << 1);
    EXPECT_EQ(early_exit(false), (1 << 1) | ERROR_BIT);
    EXPECT_EQ(thread_mask(), 1 << 1);
    TC_Define_Thread_Message_Mask(0);
    EXPECT_EQ(show_one_system_option("errors"), "on");
}

TEST_F(ThreadOptionGuard, ErrorsOffOnOneThreadLeavesTheOthersReportsAndTheSystemOptionsAlone)
{
    TC_Define_System_Options("multithreading");
    std::atomic<int> stage{0};
    int32_t quiet_mask = -1;
    std::thread quiet_thread([&stage, &quiet_mask] {
        binding::Errors_Off quiet;
        quiet_mask = thread_mask();
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    // While the other thread's guard holds, this thread's reports are not
    // held back and the system options read as they were.
    EXPECT_EQ(thread_mask(), 0);
    EXPECT_EQ(show_one_system_option("errors"), "on");
    stage = 2;
    quiet_thread.join();
    EXPECT_EQ(quiet_mask, ERROR_BIT);
    EXPECT_EQ(show_one_system_option("errors"), "on");
}

TEST_F(ThreadOptionGuard, ARaisedStringLengthHoldsForThisThreadOnly)
{
    TC_Define_System_Options("multithreading, c string length=4096");
    const std::string long_value(10000, 'v');
    TC_Open_Segment("/options");
    TC_Set_User_Options(("long=" + long_value).c_str());
    auto shown = [] { return binding::show_text([](char *out) { TC_Show_User_Options(out); }); };
    EXPECT_EQ(shown().size(), 4095u) << "cut at the system's bound";
    EXPECT_EQ(binding::core_text_capacity(), 4097u);
    {
        binding::String_Length_Raised raised(65536);
        EXPECT_EQ(binding::core_text_capacity(), 65537u);
        EXPECT_EQ(shown(), "long=" + long_value);
        EXPECT_EQ(show_one_system_option("c string length"), "4096");
        // Another thread is still answered within the system's bound.
        size_t other_size = 0;
        std::thread other([&other_size] {
            std::vector<char> buffer(4096 + 16, '\0');
            TC_Open_Segment("/options");
            TC_Show_User_Options(buffer.data());
            TC_Close_Segment();
            other_size = std::string(buffer.data()).size();
        });
        other.join();
        EXPECT_EQ(other_size, 4095u);
        raised.restore();
        EXPECT_EQ(shown().size(), 4095u);
        EXPECT_EQ(binding::core_text_capacity(), 4097u);
    }
    // restore() ran once; the destructor changes nothing more.
    EXPECT_EQ(shown().size(), 4095u);
    {
        binding::String_Length_Raised outer(binding::kRaisedStringLength);
        {
            binding::String_Length_Raised inner(8192);
            EXPECT_EQ(shown().size(), 8191u);
        }
        EXPECT_EQ(shown(), "long=" + long_value) << "the outer bound is back";
    }
    TC_Close_Segment();
    EXPECT_EQ(show_one_system_option("c string length"), "4096");
}

TEST_F(ThreadOptionGuard, UnknownKeywordIsToldApart)
{
    bool known = true;
    EXPECT_EQ(show_one_system_option("no such option", &known), "");
    EXPECT_FALSE(known);
    EXPECT_EQ(show_one_system_option("c string length", &known), "off");
    EXPECT_TRUE(known);
}

TEST_F(ThreadOptionGuard, FloatTextIgnoresTheLocale)
{
    EXPECT_EQ(binding::float_text(2.5), "2.5");
    EXPECT_EQ(binding::float_text(12), "12");
}

} // namespace
