// Pattern names: decorations, synonyms, numeric codes and the text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attributes/line_pattern_names.h"
#include "database/options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Checks that pattern text is split into a normalised name and a set of decoration bits, and that
// the two can be written back as text. One helper runs the parser and the other the writer, and
// the last test chains them to prove the round trip. Both turn counted, caller-freed or fixed-size
// results into plain strings, so the tests own nothing.
class PatternNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Pattern_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    struct normalised {
        bool accepted;
        std::string name;
        uint32_t codes;
    };
    // The marker in codes shows whether a refused text still has its bits set to 0. The name is
    // copied by its length, and then the parser's text is freed.
    static normalised normalise(const char *text)
    {
        tt_counted_text name{};
        uint32_t codes = 0xDEAD;
        bool ok = normalize_line_pattern_name(text, &name, &codes);
        normalised n{ok, name.text ? std::string(name.text, static_cast<size_t>(name.length)) : "", codes};
        free_counted_text(&name);
        return n;
    }
    // Keeps two outcomes apart: a null return, for a buffer too small, becomes "<null>", while
    // codes that cannot be written give an empty string.
    static std::string shown(const char *name, uint32_t codes)
    {
        char buffer[64];
        tt_counted_text text{const_cast<char *>(name), static_cast<int32_t>(std::strlen(name))};
        char *end = write_line_pattern(buffer, buffer + sizeof buffer, text, codes);
        return end ? std::string(buffer, end) : "<null>";
    }
};

TEST_F(PatternNameTest, SynonymsDigitsAndDecorationsNormalise)
{
    // In "[- -]#" the opening bracket gives 0x2, the closing one 0x200 and "#" 0x2000, leaving "-
    // -" as the name. A lone digit is a standard code, so "5" becomes "-...".
    struct row {
        const char *text;
        const char *name;
        uint32_t codes;
    } rows[] = {
        {"-.-.-.", "-.", 0},
        {".-.-", "-.", 0},
        {"5", "-...", 0},
        {"0", "-", 0},
        {"9", "finedot", 0},
        {"solid", "solid", 0},
        {"  SOLID  ", "solid", 0},
        {"(---)", "-", 0x1 | 0x100},
        {"[- -]#", "- -", 0x2 | 0x200 | 0x2000},
        {"((---", "-", 0x1},            // the doubled "(" counts once
        {"|(---", "-", 0x10},           // a leading bar is consumed without a code
        {"<-->", "-", 0x4},             // a pointed end is consumed without a code
        {"...", ".", 0},
        {"- - -", "- -", 0},
        {" - - ", "- -", 0},           // blanks around are not part of the pattern
        {"-- --", "-- --", 0},
        {"---@", "-", 0x1000},
        {"center^", "center", 0x4000},
        {"12", "12", 0},                // two digits are a name of their own
        {"-x-", "-x-", 0},
    };
    for (const row &r : rows) {
        normalised n = normalise(r.text);
        EXPECT_TRUE(n.accepted) << r.text;
        EXPECT_EQ(n.name, r.name) << r.text;
        EXPECT_EQ(n.codes, r.codes) << r.text;
    }
}

TEST_F(PatternNameTest, EmptyBlankNullAndOverlongTexts)
{
    EXPECT_EQ(normalise(nullptr).name, "");
    EXPECT_TRUE(normalise(nullptr).accepted);
    EXPECT_EQ(normalise("    ").name, "");
    EXPECT_EQ(normalise("()").name, "");
    // 1023 characters is the longest text accepted; one more is refused, with an empty name and no
    // codes.
    std::string longest(1023, '-');
    EXPECT_TRUE(normalise(longest.c_str()).accepted);
    EXPECT_EQ(normalise(longest.c_str()).name, std::string(1023, '-'));  // beyond a row's length: no synonym
    std::string too_long(1024, '-');
    normalised refused = normalise(too_long.c_str());
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.name, "");
    EXPECT_EQ(refused.codes, 0u);
}

TEST_F(PatternNameTest, StandardNamesByCode)
{
    EXPECT_STREQ(standard_pattern_name(3), ".");
    EXPECT_STREQ(standard_pattern_name(6), "-- --");
    // Numbers outside the standard codes, too high or negative, fall back to "-".
    EXPECT_STREQ(standard_pattern_name(10), "-");
    EXPECT_STREQ(standard_pattern_name(-1), "-");
}

TEST_F(PatternNameTest, TextFormReadsBack)
{
    EXPECT_EQ(shown("-", 0x1 | 0x100), "(---)");
    // The end code 0x200 is written as a bar although "]" is read as the same code, so only the
    // writer's own spelling comes back unchanged.
    EXPECT_EQ(shown("- -", 0x2 | 0x200 | 0x2000), "[- -|#");
    EXPECT_EQ(shown(".", 0), "...");
    EXPECT_EQ(shown("center", 0x4 | 0x80 | 0x1000), "<|center@");
    EXPECT_EQ(shown("-", 0x1 | 0x2), "");   // two start codes: no text
    EXPECT_EQ(shown("-", 0x8), "");         // not a decoration
    char tiny[2];
    tt_counted_text name{const_cast<char *>("center"), 6};
    EXPECT_EQ(write_line_pattern(tiny, tiny + 2, name, 0), nullptr);
    // Each shown text normalises back to the same name and codes.
    for (const char *text : {"(---)", "[- -|#", "<(-.@", "(|center^"}) {
        normalised n = normalise(text);
        EXPECT_EQ(shown(n.name.c_str(), n.codes), text);
    }
}

} // namespace
