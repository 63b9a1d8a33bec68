// Sizes with units: the parser's accepted words and messages, and the
// text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attributes/size_units.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// The parser and formatter are called directly here, without an open segment. SetUp therefore
// enters a routine name itself after the reset.
class SizeUnitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Size_Test");
    }
    void TearDown() override { TC_Reset_System(); }
};

// Null from the parser means success. Case, plural forms and surrounding blanks make no
// difference: "  1.5 PX  " gives 1.5 with unit 4, just as "pixels" does.
TEST_F(SizeUnitsTest, UnitWordsGiveTheirCodes)
{
    struct row {
        const char *text;
        float value;
        int unit;
    } rows[] = {
        {"2 pixels", 2.0f, 4}, {"2 pixel", 2.0f, 4},  {"  1.5 PX  ", 1.5f, 4}, {"3 pxl", 3.0f, 4},
        {"1 World", 1.0f, 8},  {"1 WSU", 1.0f, 8},    {".5 sru", 0.5f, 2},     {"1 oru", 1.0f, 1},
        {"1 wru", 1.0f, 3},    {"12 pt", 12.0f, 5},   {"12 Points", 12.0f, 5}, {"-1 pts", -1.0f, 5},
    };
    for (const row &r : rows) {
        // Neither starting value occurs in the table, so a match proves that the parser wrote both
        // fields.
        tt_size_value size{-7.0f, 99};
        EXPECT_EQ(parse_size_with_units(&size, r.text, "Variable_Line_Weight"), nullptr) << r.text;
        EXPECT_EQ(size.value, r.value) << r.text;
        EXPECT_EQ(size.unit, r.unit) << r.text;
    }
}

TEST_F(SizeUnitsTest, RefusedTextsSayWhyAndLeaveTheResult)
{
    // Everything after the number is taken as one unit word, so "2 px, 3" is refused with 'px, 3'
    // quoted. Without a number the message is about the number instead, and a null text is
    // answered like a text that has none.
    struct row {
        const char *text;
        const char *message;
    } rows[] = {
        {"2", "'' is not a reasonable units specifier for 'Variable_Edge_Weight'"},
        {"2 mm", "'mm' is not a reasonable units specifier for 'Variable_Edge_Weight'"},
        {"2 px, 3", "'px, 3' is not a reasonable units specifier for 'Variable_Edge_Weight'"},
        {"pixels", "Can't scan 'Variable_Edge_Weight' - Expected floating-point number not found"},
        {nullptr, "Can't scan 'Variable_Edge_Weight' - Expected floating-point number not found"},
    };
    for (const row &r : rows) {
        tt_size_value size{-7.0f, 99};
        const char *message = parse_size_with_units(&size, r.text, "Variable_Edge_Weight");
        // Fatal, because the next line reads the message. The null text is replaced by a word so
        // that it can be printed.
        ASSERT_NE(message, nullptr) << (r.text ? r.text : "null");
        EXPECT_STREQ(message, r.message);
        // The unit is still 99 even where a number was scanned before the refusal.
        EXPECT_EQ(size.unit, 99);
    }
    tt_size_value size{-7.0f, 99};
    EXPECT_NE(parse_size_with_units(&size, "2 px more words", "Variable_Line_Weight"), nullptr);
    EXPECT_EQ(size.unit, 99);
}

TEST_F(SizeUnitsTest, TextForm)
{
    char buffer[64];
    struct row {
        // Unit 0 adds nothing after the number, while unit 7 has an empty name but still gets its
        // blank, hence "1 " with a trailing space.
        tt_size_value size;
        const char *text;
    } rows[] = {
        {{2.0f, 4}, "2 pixels"}, {{0.03f, 2}, "0.03 sru"}, {{1.0f, 0}, "1"},
        {{1.0f, 8}, "1 wsu"},    {{50.0f, 6}, "50 %"},     {{1.0f, 7}, "1 "},
    };
    for (const row &r : rows) {
        char *end = format_size_with_units(r.size, buffer);
        EXPECT_STREQ(buffer, r.text);
        // The returned pointer is the end of the text, at its terminating zero, so a caller can go
        // on writing from there.
        EXPECT_EQ(end, buffer + std::strlen(r.text));
    }
    char small[6];
    // "2 pixels" needs eight characters and a terminator, more than the six bytes given, and the
    // bounded writer answers null.
    EXPECT_EQ(write_size_with_units(small, small + sizeof small, tt_size_value{2.0f, 4}), nullptr);
    // The "c string length" bound: a text that does not fit gives the empty text.
    TC_Define_System_Options("c string length = 4");
    // Here a text that is too long returns the start of the buffer, which is also the end of an
    // empty text. The option is set after the table rows because a bound of 4 would empty most of
    // them.
    EXPECT_EQ(format_size_with_units(tt_size_value{2.0f, 4}, buffer), buffer);
    EXPECT_STREQ(buffer, "");
    // Wrapping one side in std::string compares the characters and not the two pointers.
    EXPECT_EQ(size_unit_name(0), std::string("???"));
    EXPECT_EQ(size_unit_name(7), std::string(""));
}

} // namespace
