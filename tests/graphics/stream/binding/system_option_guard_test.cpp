/*
 * system_option_guard_test.cpp - the scope guard over the core's system
 * options: the saved value comes back on every way out of the scope, in
 * the option text form the core reads, and the core's answers are read
 * whole into growing strings.
 */
#include <string>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/system_option_guard.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

using binding::show_one_system_option;
using binding::System_Option_Guard;

class SystemOptionGuard : public Scene_Test {};

/* Leaves the scope early, as a handler's failure path does. */
int early_exit(bool fail)
{
    binding::Errors_Off quiet;
    if (fail)
        return 1;
    TC_Define_System_Options("c string length=5000");
    return 0;
}

TEST_F(SystemOptionGuard, ErrorsComeBackOnEveryPath)
{
    ASSERT_EQ(show_one_system_option("errors"), "on");
    {
        binding::Errors_Off quiet;
        EXPECT_EQ(show_one_system_option("errors"), "off");
        EXPECT_EQ(quiet.saved(), "on");
    }
    EXPECT_EQ(show_one_system_option("errors"), "on");
    EXPECT_EQ(early_exit(true), 1);
    EXPECT_EQ(show_one_system_option("errors"), "on");
    EXPECT_EQ(early_exit(false), 0);
    EXPECT_EQ(show_one_system_option("errors"), "on");

    // Errors that were off before stay off.
    TC_Define_System_Options("no errors");
    early_exit(true);
    EXPECT_EQ(show_one_system_option("errors"), "off");
}

TEST_F(SystemOptionGuard, CStringLengthComesBackWhetherSetOrDefault)
{
    ASSERT_EQ(show_one_system_option("c string length"), "off");
    {
        System_Option_Guard raised("c string length", "c string length=16777216");
        EXPECT_EQ(show_one_system_option("c string length"), "16777216");
        EXPECT_EQ(binding::core_text_capacity(), 16777217u);
    }
    EXPECT_EQ(show_one_system_option("c string length"), "off");

    TC_Define_System_Options("c string length=4096");
    {
        System_Option_Guard raised("c string length", "c string length=16777216");
        raised.restore();
        EXPECT_EQ(show_one_system_option("c string length"), "4096");
        TC_Define_System_Options("c string length=9999");
    }
    // restore() ran once; the destructor does not define it a second time.
    EXPECT_EQ(show_one_system_option("c string length"), "9999");
}

TEST_F(SystemOptionGuard, RestoringTexts)
{
    struct Case {
        char const *keyword, *shown, *text;
    } const cases[] = {
        {"errors", "on", "errors=(on)"},
        {"errors", "off,disable=(1/2,3/4)", "errors=(off,disable=(1/2,3/4))"},
        {"warnings", "off", "warnings=(off)"},
        {"c string length", "off", "no c string length"},
        {"c string length", "2048", "c string length=2048"},
    };
    for (Case const &c : cases)
        EXPECT_EQ(System_Option_Guard::restoring_text(c.keyword, c.shown), c.text) << c.keyword;
}

TEST_F(SystemOptionGuard, FiltersOfTheErrorLevelSurvive)
{
    TC_Define_System_Options("errors=(on,disable=(1/2,3/4))");
    std::string before = show_one_system_option("errors");
    ASSERT_NE(before.find("disable"), std::string::npos) << before;
    {
        binding::Errors_Off quiet;
    }
    EXPECT_EQ(show_one_system_option("errors"), before);
}

TEST_F(SystemOptionGuard, UnknownKeywordIsLeftAlone)
{
    bool known = true;
    EXPECT_EQ(show_one_system_option("no such option", &known), "");
    EXPECT_FALSE(known);
    std::string all_before = binding::show_text([](char *out) { TC_Show_System_Options(out); });
    {
        System_Option_Guard guard("no such option");
    }
    EXPECT_EQ(binding::show_text([](char *out) { TC_Show_System_Options(out); }), all_before);
}

TEST_F(SystemOptionGuard, FloatTextIgnoresTheLocale)
{
    EXPECT_EQ(binding::float_text(2.5), "2.5");
    EXPECT_EQ(binding::float_text(12), "12");
}

} // namespace
