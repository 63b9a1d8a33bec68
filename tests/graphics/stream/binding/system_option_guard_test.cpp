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
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

using binding::show_one_system_option;

/* Error reports, with the thread each came from. */
std::mutex g_reports_mutex;
std::vector<std::thread::id> g_error_threads;

void recording_handler(int32_t, int32_t, int32_t severity, int32_t, const char *const *, int32_t,
                       const char *const *)
{
    if (severity != 2)
        return;
    std::lock_guard<std::mutex> hold(g_reports_mutex);
    g_error_threads.push_back(std::this_thread::get_id());
}

int errors_of(std::thread::id thread)
{
    std::lock_guard<std::mutex> hold(g_reports_mutex);
    int n = 0;
    for (std::thread::id t : g_error_threads)
        n += t == thread;
    return n;
}

/* A colour text the core refuses with an error report. */
void refused_color()
{
    float rgb[3] = {};
    TC_Compute_Color("no such colour at all", "rgb", rgb);
}

class ThreadOptionGuard : public Scene_Test {
protected:
    void SetUp() override
    {
        Scene_Test::SetUp();
        {
            std::lock_guard<std::mutex> hold(g_reports_mutex);
            g_error_threads.clear();
        }
        TC_Define_Error_Handler(recording_handler);
    }
};

/* Leaves the scope early, as a handler's failure path does. */
int early_exit(bool fail)
{
    binding::Errors_Off quiet;
    if (fail)
        return 1;
    refused_color();
    return 0;
}

TEST_F(ThreadOptionGuard, ErrorsOffHoldsBackThisThreadsErrorsOnEveryPathOut)
{
    const std::thread::id self = std::this_thread::get_id();
    refused_color();
    ASSERT_EQ(errors_of(self), 1) << "the text is refused with an error";
    {
        binding::Errors_Off quiet;
        refused_color();
        {
            binding::Errors_Off nested;
            refused_color();
        }
        refused_color();  // the outer guard still holds
        EXPECT_EQ(errors_of(self), 1);
        // The system option itself never changes.
        EXPECT_EQ(show_one_system_option("errors"), "on");
    }
    refused_color();
    EXPECT_EQ(errors_of(self), 2);
    EXPECT_EQ(early_exit(true), 1);
    EXPECT_EQ(early_exit(false), 0);
    refused_color();
    EXPECT_EQ(errors_of(self), 3);

    // Errors that the system options turned off stay off.
    TC_Define_System_Options("no errors");
    early_exit(false);
    refused_color();
    EXPECT_EQ(errors_of(self), 3);
    EXPECT_EQ(show_one_system_option("errors"), "off");
}

TEST_F(ThreadOptionGuard, ErrorsOffOnOneThreadLeavesTheOthersReportsAndTheSystemOptionsAlone)
{
    TC_Define_System_Options("multithreading");
    std::atomic<int> stage{0};
    std::thread quiet_thread([&stage] {
        binding::Errors_Off quiet;
        refused_color();
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        refused_color();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    // While the other thread's guard holds, this thread is told of its
    // errors and sees the system options as they were.
    EXPECT_EQ(show_one_system_option("errors"), "on");
    refused_color();
    EXPECT_EQ(errors_of(std::this_thread::get_id()), 1);
    stage = 2;
    const std::thread::id quiet_id = quiet_thread.get_id();
    quiet_thread.join();
    EXPECT_EQ(errors_of(quiet_id), 0);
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
