// Glyph definitions: program validation, the definitions attribute with
// replacement by normalised name, the show and search entries, the copy
// rule and the root's built-in glyphs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/glyph_definitions.h"
#include "attributes/net_lookup.h"
#include "attributes/root_defaults.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

using program = std::vector<signed char>;

// Exercises glyph programs at two levels: a table of raw byte strings goes straight to the
// validator, then the TC_ entries define, show, search, replace and copy glyphs in segments. These
// two helpers pass a program as pointer and length, because a zero byte may be data as well as the
// end mark. The entries act on the open segment, so the fixture keeps "/glyphs" open, and tests
// that need another segment open it themselves. Outputs are loaded with marker values first, so a
// call that writes nothing can be told from one that does.
const char *bytes(const program &p) { return reinterpret_cast<const char *>(p.data()); }
int32_t size(const program &p) { return static_cast<int32_t>(p.size()); }

/* ---- validation ---- */

struct validation_case {
    const char *what;
    // Scale, centre x, centre y, then operations and a final 0. A positive operation byte n is
    // followed by n points of two bytes each; negative bytes select the other operations.
    program bytes;
    bool valid;
    // For {10, 5, 5, 1, 8, 9, 0} the one point lies (3, 4) from the centre, a distance of 5, and 5
    // over the scale of 10 gives 0.5.
    float radius;    // checked when valid
    uint32_t flags;  // checked when valid
};

class GlyphValidationTest : public ::testing::TestWithParam<validation_case> {};

TEST_P(GlyphValidationTest, ProgramsAreCheckedWithoutReadingPastTheirEnd)
{
    const validation_case &c = GetParam();
    // An exact-size heap copy, so that a read past the end is caught.
    std::vector<char> *copy = new std::vector<char>(c.bytes.begin(), c.bytes.end());
    // Neither marker is an expected result, so a valid row fails if the validator leaves an output
    // unwritten.
    uint32_t flags = 0xDEAD;
    float radius = -99.0f;
    const bool valid = validate_glyph_program(copy->data(), static_cast<int32_t>(copy->size()), &flags, &radius);
    delete copy;
    EXPECT_EQ(valid, c.valid) << c.what;
    // A wrong verdict is reported once, by the check above; the outputs are compared only when
    // both sides say valid, so the zeros in the invalid rows are never looked at.
    if (valid && c.valid) {
        EXPECT_NEAR(radius, c.radius, 1e-5f) << c.what;
        EXPECT_EQ(flags, c.flags) << c.what;
    }
}

// Radii are derived by hand: the largest distance of a point from the
// centre over the scale.
INSTANTIATE_TEST_SUITE_P(
    Programs, GlyphValidationTest,
    ::testing::Values(
        validation_case{"two points 5 and 10 from the centre, scale 10", {10, 0, 0, 2, 3, 4, -6, 8, 0}, true, 1.0f, 0},
        validation_case{"a byte after the end byte", {10, 0, 0, 2, 3, 4, -6, 8, 0, 1}, false, 0, 0},
        validation_case{"no end byte", {10, 0, 0, 2, 3, 4, -6, 8}, false, 0, 0},
        validation_case{"-3 without -1", {10, 0, 0, -3, 0}, false, 0, 0},
        validation_case{"-2 outside a region", {10, 0, 0, -2, 0}, false, 0, 0},
        validation_case{"-6 inside a region", {10, 0, 0, -1, -6, 1, 1, 2, 2, -3, 0}, false, 0, 0},
        validation_case{"-6 outside a region", {10, 0, 0, -6, 1, 1, 2, 2, 0}, true, std::sqrt(8.0f) / 10, 0},
        validation_case{"-7 with equal points", {10, 0, 0, -7, 1, 1, 1, 1, 0}, false, 0, 0},
        validation_case{"a region with a separator", {10, 0, 0, -1, 1, 3, 4, -2, 1, 0, 0, -3, 0}, true, 0.5f,
                        GLYPH_FILLED_REGION},
        validation_case{"a polyline whose points run past the end", {10, 0, 0, 5, 1, 1, 0}, false, 0, 0},
        validation_case{"a polyline of 127 points in 4 bytes", {10, 0, 0, 127, 0}, false, 0, 0},
        validation_case{"three bytes", {10, 0, 0}, false, 0, 0},
        validation_case{"scale 0", {0, 0, 0, 1, 1, 1, 0}, false, 0, 0},
        validation_case{"-4 short of its points is one byte", {10, 0, 0, -4, 0}, true, 0.0f, 0},
        validation_case{"-5 short of its points is one byte", {10, 0, 0, -5, 1, 3, 4, 0}, true, 0.5f, 0},
        validation_case{"-4 corners sharing an x", {10, 0, 0, -4, 1, 1, 1, 5, 0}, false, 0, 0},
        validation_case{"-4 corners sharing a y", {10, 0, 0, -4, 1, 5, 3, 5, 0}, false, 0, 0},
        validation_case{"-5 with two equal points", {10, 0, 0, -5, 1, 1, 2, 2, 1, 1, 0}, false, 0, 0},
        validation_case{"-5 with three points", {20, 0, 0, -5, 1, 1, 2, 2, 6, 8, 0}, true, 0.5f, 0},
        validation_case{"-8 and -9", {10, 0, 0, -8, -9, 0}, true, 0.0f, GLYPH_OPERATION_8_9},
        validation_case{"-10 and its three bytes", {10, 0, 0, -10, 100, 100, 100, 0}, true, 0.0f,
                        GLYPH_SPECIAL_DRAWING},
        validation_case{"-10 whose bytes run past the end", {10, 0, 0, -10, 1, 0}, false, 0, 0},
        validation_case{"-11 and its byte", {10, 0, 0, -11, 7, -12, 0}, true, 0.0f,
                        GLYPH_OPERATION_11 | GLYPH_OPERATION_12},
        validation_case{"-11 at the end", {10, 0, 0, -11, 0}, false, 0, 0},
        validation_case{"-13", {10, 0, 0, -13, 0}, false, 0, 0},
        validation_case{"distances from an off-origin centre", {10, 5, 5, 1, 8, 9, 0}, true, 0.5f, 0}));

TEST(GlyphValidation, AnAbsentProgramIsInvalid)
{
    // The length is a plausible 9, so the refusal has to come from the null pointer.
    EXPECT_FALSE(validate_glyph_program(nullptr, 9, nullptr, nullptr));
}

TEST(GlyphValidation, EveryBuiltInGlyphIsValid)
{
    for (int32_t g = 0; g < builtin_glyph_count; ++g) {
        std::vector<char> p;
        // Built-in programs are stored as decimal text, one number per byte: "100 0 0 -4 -100 -100
        // 100 100 0" becomes nine bytes.
        for (const char *s = builtin_glyphs[g].program; *s;) {
            char *end = nullptr;
            const long v = std::strtol(s, &end, 10);
            // strtol leaves end at s when no number is left, for example at trailing blanks;
            // without this break the loop would never advance.
            if (end == s)
                break;
            p.push_back(static_cast<char>(v));
            s = end;
        }
        // Both outputs are null here with programs expected to be valid, so the validator must
        // accept callers that want only the verdict.
        EXPECT_TRUE(validate_glyph_program(p.data(), static_cast<int32_t>(p.size()), nullptr, nullptr))
            << builtin_glyphs[g].name;
    }
}

/* ---- the attribute and the entries ---- */

class GlyphDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/glyphs");
    }
    void TearDown() override { TC_Reset_System(); }

    // Lists the glyph names of the open segment in the order the search gives them. The search is
    // ended before returning, so a helper call leaves no search open behind it.
    static std::vector<std::string> search()
    {
        std::vector<std::string> names;
        char buffer[256];
        TC_Begin_Glyph_Search();
        // -1 is the answer for a name found; 0 means that nothing is left.
        while (TC_Find_Glyph(buffer) == -1)
            names.emplace_back(buffer);
        TC_End_Glyph_Search();
        return names;
    }

    // The marker -5 cannot be a length, so getting it back means the query wrote nothing.
    static int32_t shown_size(const char *name)
    {
        int32_t n = -5;
        TC_Show_Glyph_Size(name, &n);
        return n;
    }

    // The two programs differ in length, 9 bytes against 7, so the shown size alone tells which
    // definition is in force.
    const program first_{10, 0, 0, 2, 3, 4, -6, 8, 0};
    const program second_{20, 0, 0, 1, 1, 1, 0};
};

TEST_F(GlyphDefinitionTest, ShowCopiesTheWholeProgramPastItsZeroBytes)
{
    TC_Define_Glyph("first", size(first_), bytes(first_));
    char buffer[16];
    // The centre bytes are zero, so a string copy would stop after the first byte. The fill shows
    // how far the entry writes: nine program bytes, one closing zero at index 9, and nothing from
    // index 10 on. A caller's buffer therefore needs the program length plus one.
    std::memset(buffer, 0x7F, sizeof buffer);
    TC_Show_Glyph("first", buffer);
    EXPECT_EQ(std::memcmp(buffer, first_.data(), 9), 0);
    EXPECT_EQ(buffer[9], 0);
    EXPECT_EQ(buffer[10], 0x7F);
    EXPECT_EQ(shown_size("  FIRST "), 9);
}

TEST_F(GlyphDefinitionTest, ANameInCapitalsIsReplacedByTheSameNameInLowerCase)
{
    TC_Define_Glyph("A", size(first_), bytes(first_));
    TC_Define_Glyph("a", size(second_), bytes(second_));
    // Size 7 shows that the second program won, and the single name in the search shows that it
    // replaced the first instead of joining it.
    EXPECT_EQ(shown_size("a"), size(second_));
    EXPECT_EQ(search(), std::vector<std::string>{"a"});
}

TEST_F(GlyphDefinitionTest, ASearchFindsTheGlyphsInTheOrderTheyWereDefined)
{
    for (const char *name : {"a", "b", "c"})
        TC_Define_Glyph(name, size(first_), bytes(first_));
    // The record itself holds the newest glyph first, as the find-by-name test checks, so a search
    // must not simply hand out the record's order.
    EXPECT_EQ(search(), (std::vector<std::string>{"a", "b", "c"}));
    // Replacing b keeps its place.
    TC_Define_Glyph("B", size(second_), bytes(second_));
    EXPECT_EQ(search(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(GlyphDefinitionTest, SearchesNestAndAnEndedOneAnswersNothing)
{
    TC_Define_Glyph("outer", size(first_), bytes(first_));
    TC_Open_Segment("inner");
    TC_Define_Glyph("inner", size(first_), bytes(first_));
    TC_Close_Segment();
    char buffer[64];
    TC_Begin_Glyph_Search();
    TC_Open_Segment("inner");
    // This search is stacked on the outer one, which keeps its own glyphs and position until the
    // inner one is ended.
    TC_Begin_Glyph_Search();
    ASSERT_EQ(TC_Find_Glyph(buffer), -1);
    EXPECT_STREQ(buffer, "inner");
    EXPECT_EQ(TC_Find_Glyph(buffer), 0);
    TC_End_Glyph_Search();
    TC_Close_Segment();
    // The outer search resumes with the glyph of the segment that was open when it began; "inner",
    // defined in the subsegment, is not part of it.
    ASSERT_EQ(TC_Find_Glyph(buffer), -1);
    EXPECT_STREQ(buffer, "outer");
    TC_End_Glyph_Search();
    EXPECT_EQ(TC_Find_Glyph(buffer), 0);
}

TEST_F(GlyphDefinitionTest, AGlyphTakenFromASearchOutlivesItsRedefinition)
{
    TC_Define_Glyph("g", size(first_), bytes(first_));
    TC_Begin_Glyph_Search();
    // The set of glyphs is fixed when the search begins: the replaced "g" is still answered, and
    // "h", defined afterwards, is not.
    TC_Define_Glyph("g", size(second_), bytes(second_));
    TC_Define_Glyph("h", size(second_), bytes(second_));
    char buffer[64];
    ASSERT_EQ(TC_Find_Glyph(buffer), -1);
    EXPECT_STREQ(buffer, "g");
    EXPECT_EQ(TC_Find_Glyph(buffer), 0);
    TC_End_Glyph_Search();
}

TEST_F(GlyphDefinitionTest, InvalidProgramsAndEmptyNamesDefineNothing)
{
    const program trailing{10, 0, 0, 2, 3, 4, -6, 8, 0, 1};
    TC_Define_Glyph("bad", size(trailing), bytes(trailing));
    TC_Define_Glyph("absent", 9, nullptr);
    TC_Define_Glyph("   ", size(first_), bytes(first_));
    // Only the first two bytes of a valid program are offered, so the given length must be
    // respected even though the rest lies in memory.
    TC_Define_Glyph("short", 2, bytes(first_));
    EXPECT_TRUE(search().empty());
    EXPECT_EQ(shown_size("bad"), -5);
    char buffer[8] = "keep";
    TC_Show_Glyph("bad", buffer);
    // A failed lookup leaves the caller's buffer as it was, without even an empty string written
    // to it.
    EXPECT_STREQ(buffer, "keep");
}

TEST_F(GlyphDefinitionTest, ShowLooksOnlyAtTheOpenSegmentsOwnDefinitions)
{
    TC_Define_Glyph("parental", size(first_), bytes(first_));
    TC_Open_Segment("child");
    // The size query does not climb to the parent segment, so the marker stays.
    EXPECT_EQ(shown_size("parental"), -5);
    TC_Close_Segment();
    EXPECT_EQ(shown_size("parental"), 9);
}

TEST_F(GlyphDefinitionTest, FindingByNameNormalisesAndComparesHashAndName)
{
    TC_Define_Glyph("Star Shape", size(first_), bytes(first_));
    TC_Define_Glyph("other", size(second_), bytes(second_));
    // The lookup hands back a counted reference, which is why the record is released at the end of
    // the test.
    auto *record =
        reinterpret_cast<tt_glyph_definitions *>(find_local_attribute(TYPE_GLYPH_DEFINITIONS, nullptr));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->count, 2);
    EXPECT_EQ(std::string(record->glyphs[0]->name.text, 5), "other");  // newest first
    // Leading and trailing blanks go, inner runs shrink to one blank and capitals are lowered,
    // giving "star shape". It sits behind "other", so the search has to pass an entry that does
    // not match.
    tt_glyph *found = find_glyph_definition(record->glyphs, record->hashes, record->count, "  STAR   shape ",
                                            nullptr, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->program_length, 9u);
    // (sum of "ab" = 97 + 98) * 256 + 2, derived by hand.
    EXPECT_EQ(glyph_name_hash("ab", 2), 195 * 256 + 2);
    // A leading part of a stored name is not a match.
    EXPECT_EQ(find_glyph_definition(record->glyphs, record->hashes, record->count, "star", nullptr, 0), nullptr);
    release_reference(&record->header);
}

TEST_F(GlyphDefinitionTest, ACopiedSegmentOwnsCopiesOfItsGlyphs)
{
    TC_Define_Glyph("g", size(first_), bytes(first_));
    TC_Close_Segment();
    TC_Copy_Segment("/glyphs", "/copy");
    TC_Open_Segment("/glyphs");
    // Redefining the original after the copy would show through in "/copy" if the two segments
    // shared their record.
    TC_Define_Glyph("g", size(second_), bytes(second_));
    TC_Close_Segment();
    TC_Open_Segment("/copy");
    EXPECT_EQ(shown_size("g"), 9);
    auto *record =
        reinterpret_cast<tt_glyph_definitions *>(find_local_attribute(TYPE_GLYPH_DEFINITIONS, nullptr));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->count, 1);
    // A count of one means that only the copy's record holds this glyph; sharing the glyph with
    // the original would give a higher count.
    EXPECT_EQ(record->glyphs[0]->reference_count.load(), 1);
    EXPECT_EQ(record->hashes[0], glyph_name_hash("g", 1));
    EXPECT_FLOAT_EQ(record->glyphs[0]->radius, 1.0f);
    release_reference(&record->header);
    TC_Close_Segment();
}

TEST_F(GlyphDefinitionTest, TheRootCarriesTheBuiltInGlyphs)
{
    // The root is opened by itself, because the search lists only the open segment's glyphs.
    TC_Close_Segment();
    TC_Open_Segment("/");
    EXPECT_EQ(search().size(), static_cast<size_t>(builtin_glyph_count));
    EXPECT_EQ(shown_size("O"), 9);  // "100 0 0 -4 -100 -100 100 100 0"
    TC_Close_Segment();
}

} // namespace
