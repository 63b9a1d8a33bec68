// The compact float text of option strings and its parser, in any locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "graphics/stream/opcode_handler.h"

namespace {

// One row of the writer's table: a value and the exact text expected for it, compared character by
// character.
struct Written {
    double value;
    char const *text;
};

// Formats through a local buffer and checks the contract callers rely on: the returned pointer is
// at the terminating zero and the text is shorter than 20 characters. The returned string is cut
// by that pointer, so a wrong end shows up as a wrong text.
std::string written(double v)
{
    char buffer[32];
    char *end = BBaseOpcodeHandler::write_float(buffer, v);
    EXPECT_EQ(*end, '\0');
    EXPECT_LT(end - buffer, 20);
    return std::string(buffer, static_cast<size_t>(end - buffer));
}

// The texts carry at most six significant digits, so 3.14159265 becomes 3.14159. 999999.5 rounds
// up to 1000000, written without an exponent. 2e38 is expected as 1e+38, and 1e-39 as plain 0.
// Exponents have no leading zeros: 2.5e-3, not 2.5e-03.
constexpr Written kWritten[] = {
    {0.5, "0.5"},           {3.14159265, "3.14159"}, {12345.678, "12345.7"},
    {1234567.89, "1.23457e+6"}, {0.0025, "2.5e-3"},  {1e10, "1e+10"},
    {1e-39, "0"},           {2e38, "1e+38"},         {-2e38, "-1e+38"},
    {-0.25, "-0.25"},       {999999.5, "1000000"},   {7, "7"},
    {0, "0"},               {100, "100"},            {0.01, "0.01"},
    {-1.5, "-1.5"},         {123456, "123456"},      {0.125, "0.125"},
};

class Locales : public ::testing::TestWithParam<char const *> {
protected:
    void SetUp() override
    {
        if (std::setlocale(LC_ALL, GetParam()) == nullptr)
            GTEST_SKIP() << "locale " << GetParam() << " is not installed";
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

} // namespace

TEST_P(Locales, WriteFloatGivesCompactText)
{
    for (auto const &w : kWritten)
        EXPECT_EQ(written(w.value), w.text) << "value " << w.value;
}

TEST_P(Locales, ReadFloatParsesAndStopsAfterTheNumber)
{
    struct Case {
        char const *text;
        float value;
        int end; // offset of the end, -1 when end must stay untouched
    } const cases[] = {
        {"  -1.5e+2x", -150.0f, 9}, {"0.5", 0.5f, 3},      {"+3", 3.0f, 2},
        {".25,", 0.25f, 3},         {"7.", 7.0f, 2},       {"1e3", 1000.0f, 3},
        {"2.5E-2 ", 0.025f, 6},     {"1e -2", 0.01f, 5},   {"abc", 0.0f, -1},
        {"2e", 0.0f, -1},           {".", 0.0f, -1},       {"-", 0.0f, -1},
        {"", 0.0f, -1},             {"1e+", 0.0f, -1},     {"12 34", 12.0f, 2},
    };
    for (auto const &c : cases) {
        // The pointer itself is compared, not the text: on failed input the parser must leave it
        // at this address. For "  -1.5e+2x" it must move to offset 9, onto the x.
        char const *sentinel = "untouched";
        char const *end = sentinel;
        float v = BBaseOpcodeHandler::read_float(c.text, &end);
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
        if (c.end < 0)
            EXPECT_EQ(end, sentinel) << c.text;
        else
            EXPECT_EQ(end, c.text + c.end) << c.text;
    }
}

TEST_P(Locales, WrittenTextReadsBackWithinSixDigits)
{
    double const values[] = {1.0, -2.75, 0.3333333, 1234.5678, 6.02e23, -1.6e-19, 0.07, 5e-3};
    for (double v : values) {
        std::string text = written(v);
        float back = BBaseOpcodeHandler::read_float(text.c_str());
        // Rounding to six digits moves a value by at most 5 parts in a million, within this
        // tolerance. 1234.5678 is written as 1234.57, off by 0.0022 where 0.0123 is allowed.
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-5) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Any, Locales, ::testing::Values("C", "de_DE.UTF-8"));

TEST(ReadFloat, HugeExponentsSaturate)
{
    EXPECT_TRUE(std::isinf(BBaseOpcodeHandler::read_float("1e99999")));
    EXPECT_EQ(BBaseOpcodeHandler::read_float("1e-99999"), 0.0f);
    // A zero mantissa must win over the huge exponent; multiplying zero by infinity would give
    // NaN.
    EXPECT_EQ(BBaseOpcodeHandler::read_float("0e99999"), 0.0f);
    EXPECT_EQ(BBaseOpcodeHandler::read_float(std::string(400, '9').c_str()), HUGE_VALF);
}
