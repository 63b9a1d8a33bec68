// Tests of search-type specifications and of the selection-action and
// version-pattern words.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "attributes/selectability.h"
#include "attributes/text_font.h"
#include "database/keyword_parsers.h"
#include "database/search_types.h"
#include "runtime/world.h"
#include "attributes/driver_options.h"

namespace {

// Tests share one filter, and several decode more than one text into it. Their exact expectations
// hold only if a decode drops what the previous one selected: "segments" after "face pattern" must
// leave 62 alone, not 16 and 62.
class SearchTypesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Search_Types_Test");
    }
    void TearDown() override
    {
        // The arrays for user options and conditions are the system's memory, so the filter has to
        // give them back before the reset frees that system.
        free_search_types(&filter);
        TC_Reset_System();
    }

    // Gathers the codes with a non-zero entry into a set, so that a comparison fails on a code too
    // many as well as on a missing one.
    std::set<int> selected_codes() const
    {
        std::set<int> codes;
        for (int code = 0; code < SEARCH_TYPE_COUNT; ++code)
            if (filter.selected[code])
                codes.insert(code);
        return codes;
    }

    // Zeroed at the start, so the first decode and the release in TearDown meet null arrays and
    // zero counts rather than stray values.
    tt_search_filter filter{};
};

TEST(SelectionActionTest, ReadsOneCharacterBetweenBlanks)
{
    struct action_case {
        const char *text;
        int32_t action;
    };
    // Exactly one character may stand between the blanks, in either case: " v " and "V" both give
    // 2, while "vv" and "v x" give 0. No character, an unknown one and a null text also give 0.
    const action_case cases[] = {
        {" v ", 2}, {"V", 2}, {"^", 1}, {"o", 4}, {"O ", 4}, {"*", 8}, {"vv", 0},
        {"v x", 0}, {"", 0},  {"   ", 0}, {"x", 0}, {nullptr, 0},
    };
    for (const action_case &c : cases)
        EXPECT_EQ(parse_selection_action(c.text), c.action) << (c.text ? c.text : "(null)");
}

TEST(VersionPatternTest, ComparesComponentByComponent)
{
    struct version_case {
        const char *pattern;
        const char *version;
        int32_t accepted;
    };
    // -1 accepts and 0 refuses. Only the components the pattern gives are compared, and as
    // numbers: ">3" refuses "3.1" because 3 equals 3, "!=4" refuses "4.0", and "1.10" refuses
    // "1.9" because 9 is below 10. A pattern without an operator is a lower bound, so "8" takes
    // "10.2" but not "7.9", and "2.*" takes "7.3.1". A null on either side is refused.
    const version_case cases[] = {
        {">=2.1", "2.1.0", -1}, {">=2.1", "3.0", -1}, {">=2.1", "2.0.9", 0}, {">=2.1", "2.1", -1},
        {"2.*", "2.0", -1},     {"2.*", "7.3.1", -1}, {"2.*", "1.9", 0},     {"<=1.5", "1.5", -1},
        {"<=1.5", "1.4", -1},   {"<=1.5", "1.6", 0},  {"!=4", "4", 0},       {"!=4", "4.0", 0},
        {"!=4", "5", -1},       {"!=4", "3.9", -1},   {"<3", "2.99", -1},    {"<3", "3", 0},
        {">3", "3.1", 0},       {">3", "4", -1},      {"8", "8", -1},        {"8", "10.2", -1},
        {"8", "7.9", 0},        {"1.10", "1.9", 0},   {"1.10", "1.10", -1},  {nullptr, "1", 0},
        {"1", nullptr, 0},
    };
    for (const version_case &c : cases)
        EXPECT_EQ(match_version_pattern(c.pattern, c.version), c.accepted)
            << (c.pattern ? c.pattern : "(null)") << " vs " << (c.version ? c.version : "(null)");
}

TEST_F(SearchTypesTest, EverythingThenNoGeometryKeepsAllButTheGeometryCodes)
{
    // The items apply from left to right: the first selects the whole range, the second takes the
    // geometry codes out again.
    ASSERT_EQ(parse_search_types(&filter, "everything, no geometry"), -1);
    // The geometry codes run from 37 to 60 inclusive, so 36 and 61 must still be selected while 37
    // and 60 are not.
    for (int code = 0; code < SEARCH_TYPE_COUNT; ++code)
        EXPECT_EQ(filter.selected[code] != 0, code < 37 || code > 60) << code;
    EXPECT_EQ(filter.pending, 0);
    // Code 38, the one "lights" selects, lies in the geometry range, so removing geometry must
    // clear the separate light entries too.
    for (int32_t light : filter.lights)
        EXPECT_EQ(light, 0);
}

TEST_F(SearchTypesTest, GeometryThenNoPolylineKeepsTheOtherGeometryCodes)
{
    ASSERT_EQ(parse_search_types(&filter, "geometry, no polyline"), -1);
    std::set<int> expected;
    // Polyline is code 52, which leaves 23 of the 24 geometry codes.
    for (int code = 37; code <= 60; ++code)
        if (code != 52)
            expected.insert(code);
    EXPECT_EQ(selected_codes(), expected);
    // Taking out one geometry code must not clear the summary flag while others remain selected.
    EXPECT_NE(filter.any_geometry, 0);
}

TEST_F(SearchTypesTest, SharedNamesFindTheAttributeTypes)
{
    struct name_case {
        const char *text;
        int code;
    };
    // Some of these names also name a part of an edge or a face. Given alone they must select the
    // attribute type, which is why the edge part is checked to stay zero below.
    const name_case cases[] = {{"edge pattern", 14}, {"edge weights", 15}, {"face pattern", 16},
                               {"segments", 62},     {"styles", 0},        {"lod", 63}};
    for (const name_case &c : cases) {
        ASSERT_EQ(parse_search_types(&filter, c.text), -1) << c.text;
        EXPECT_EQ(selected_codes(), std::set<int>{c.code}) << c.text;
        EXPECT_EQ(filter.edges[PART_EDGE_PATTERN], 0) << c.text;
    }
    // This name goes the other way: it selects the face part, with the summary flags for faces and
    // sub-items, and leaves the vertex part that is also about face colours alone.
    ASSERT_EQ(parse_search_types(&filter, "face colors"), -1);
    EXPECT_NE(filter.faces[PART_FACE_COLOR], 0);
    EXPECT_EQ(filter.vertices[PART_VERTEX_FACE_COLOR], 0);
    EXPECT_NE(filter.any_face, 0);
    EXPECT_NE(filter.any_sub_item, 0);
}

TEST_F(SearchTypesTest, ChannelsOfEverythingStayInsideTheColourPart)
{
    ASSERT_EQ(parse_search_types(&filter, "color=(everything=(diffuse))"), -1);
    // Diffuse alone sets 0x101 in a mask, and "everything" must put it into each of the
    // SEARCH_CHANNEL_MASKS masks. The fields checked after this loop must remain zero, so a write
    // that strays out of the channel masks shows up there.
    for (int bit = 0; bit < SEARCH_CHANNEL_MASKS; ++bit)
        EXPECT_EQ(filter.channels[bit], 0x101u) << bit;
    for (uint32_t mask : filter.rendering_options)
        EXPECT_EQ(mask, 0u);
    for (uint32_t word : filter.attribute_locks)
        EXPECT_EQ(word, 0u);
    // A target with a channel list is recorded in the channel masks only, not in the word for
    // targets named without one.
    EXPECT_EQ(filter.color_targets, 0u);
    EXPECT_NE(filter.any_attribute, 0);
}

TEST_F(SearchTypesTest, ColourTargetsAndTheirChannels)
{
    ASSERT_EQ(parse_search_types(&filter, "color=(faces=(diffuse, gloss), edges, no edges)"), -1);
    // Gloss adds 0x20 to the 0x101 of diffuse, giving 0x121. Faces fill masks 0 and 1 but not 2.
    EXPECT_EQ(filter.channels[0], 0x121u);
    EXPECT_EQ(filter.channels[1], 0x121u);
    EXPECT_EQ(filter.channels[2], 0u);
    // "edges" sets a target and "no edges" takes it away, so the word ends at zero.
    EXPECT_EQ(filter.color_targets, 0u);
    // A nested list narrows the search to parts of the colour, so the colour type as a whole is
    // not selected.
    EXPECT_EQ(filter.selected[SEARCH_COLOR], 0);
}

TEST_F(SearchTypesTest, FlagsAndGroups)
{
    // Given alone, "ordered" also selects types to search for, among them 45, 61 and 62.
    ASSERT_EQ(parse_search_types(&filter, "ordered"), -1);
    EXPECT_EQ(filter.ordered, -1);
    EXPECT_NE(filter.selected[61], 0);
    EXPECT_NE(filter.selected[62], 0);
    EXPECT_NE(filter.selected[45], 0);

    // Once a type is named, "ordered" adds no types of its own: only the shells, code 39, remain.
    ASSERT_EQ(parse_search_types(&filter, "shells, ordered, no self"), -1);
    EXPECT_EQ(selected_codes(), std::set<int>{39});
    EXPECT_EQ(filter.self, 0);

    // "inked lines" sets its flag and also selects the polyline code 52; "lights" selects 38 and
    // sets the light entries to 1.
    ASSERT_EQ(parse_search_types(&filter, "inked lines, lights"), -1);
    EXPECT_EQ(filter.inked_lines, -1);
    EXPECT_EQ(selected_codes(), (std::set<int>{38, 52}));
    for (int32_t light : filter.lights)
        EXPECT_EQ(light, 1);

    ASSERT_EQ(parse_search_types(&filter, "attributes"), -1);
    std::set<int> attributes;
    // The attribute codes end at 36, just below geometry. Code 0, which "styles" selects, is not
    // one of them.
    for (int code = 1; code <= 36; ++code)
        attributes.insert(code);
    EXPECT_EQ(selected_codes(), attributes);
}

TEST_F(SearchTypesTest, CodesOfUserOptionsAndConditionsAreCollected)
{
    ASSERT_EQ(parse_search_types(&filter, "user options=(alpha, beta), conditions=(wet)"), -1);
    ASSERT_EQ(filter.user_option_count, 2);
    // The codes are given out by the system as names turn up, so the test asks only that two names
    // get different ones, not which.
    EXPECT_NE(filter.user_options[0], filter.user_options[1]);
    EXPECT_EQ(filter.condition_count, 1);
}

TEST_F(SearchTypesTest, EmptyAndBadSpecifications)
{
    // An empty text is accepted, unlike an unknown word. It selects nothing and leaves pending
    // non-zero, where "everything, no geometry" leaves it zero.
    ASSERT_EQ(parse_search_types(&filter, ""), -1);
    EXPECT_TRUE(selected_codes().empty());
    EXPECT_NE(filter.pending, 0);
    EXPECT_EQ(parse_search_types(&filter, "tomatoes"), 0);
    // A known type is still refused when the list after it holds a word that does not belong
    // there.
    EXPECT_EQ(parse_search_types(&filter, "metafile=(bold)"), 0);
    EXPECT_EQ(filter.user_option_count, 0);
}

TEST_F(SearchTypesTest, TextFontOptionsAreMaskBits)
{
    // Within a nested list "no" clears only the bit of its own word: italic is set and then
    // removed, while bold, size and rotation stay.
    ASSERT_EQ(parse_search_types(&filter, "text font=(bold, italic, size, no italic, rotation)"), -1);
    EXPECT_EQ(filter.text_font, TEXT_FONT_BOLD | TEXT_FONT_SIZE | TEXT_FONT_ROTATION);
    EXPECT_TRUE(filter.any_attribute);
}

} // namespace

namespace {

TEST_F(SearchTypesTest, SelectabilityAndDriverOptionListsParseIntoTheirMasks)
{
    ASSERT_EQ(parse_search_types(&filter, "selectability=(faces, lines, no faces, text)"), -1);
    EXPECT_EQ(filter.selectability, SELECT_LINES | SELECT_TEXT);
    EXPECT_TRUE(filter.any_attribute);
    // As with colour, a nested list fills its own mask and leaves the type itself unselected.
    EXPECT_EQ(filter.selected[SEARCH_SELECTABILITY], 0);

    // Switches carry the sign bit in the grammar: they fill the first mask
    // without it; the other options fill the second.
    ASSERT_EQ(parse_search_types(&filter, "driver options=(border, double buffering, no border, physical size)"), -1);
    EXPECT_EQ(filter.driver_options[0], DRIVER_SWITCH_DOUBLE_BUFFERING);
    EXPECT_EQ(filter.driver_options[1], DRIVER_OPTION_PHYSICAL_SIZE);
    EXPECT_EQ(filter.selected[SEARCH_DRIVER_OPTIONS], 0);

    EXPECT_EQ(parse_search_types(&filter, "selectability=(tomatoes)"), 0);
}

} // namespace

namespace {

/* Whether two decoded filters select the same, field by field (the
 * arrays by their codes). */
void expect_same_filter(const tt_search_filter &a, const tt_search_filter &b, const char *text)
{
    // The arrays are compared by bytes, so two different non-zero values count as a difference
    // even where both mean selected. The text goes into each message because the callers loop over
    // many texts.
    EXPECT_EQ(std::memcmp(a.selected, b.selected, sizeof a.selected), 0) << text;
    EXPECT_EQ(a.pending, b.pending) << text;
    EXPECT_EQ(a.any_attribute, b.any_attribute) << text;
    EXPECT_EQ(a.any_geometry, b.any_geometry) << text;
    EXPECT_EQ(a.ordered, b.ordered) << text;
    EXPECT_EQ(a.selectability, b.selectability) << text;
    EXPECT_EQ(a.visibility, b.visibility) << text;
    EXPECT_EQ(std::memcmp(a.rendering_options, b.rendering_options, sizeof a.rendering_options), 0) << text;
    EXPECT_EQ(std::memcmp(a.attribute_locks, b.attribute_locks, sizeof a.attribute_locks), 0) << text;
    EXPECT_EQ(a.text_font, b.text_font) << text;
    // The codes of user options and conditions are the system's rows of
    // the moment (a row named by nothing else goes, and its name takes a
    // new code next time): only their counts are compared.
    EXPECT_EQ(a.user_option_count, b.user_option_count) << text;
    EXPECT_EQ(a.condition_count, b.condition_count) << text;
}

/* Texts a walk of a large tree repeats, and ones whose decoding depends on
 * tables that grow. */
const char *const repeated_texts[] = {
    "subsegments",
    "geometry",
    "everything, no geometry",
    "rendering options=(attribute lock=visibility), subsegments",
    "selectability=(faces, lines, no faces, text)",
    "text font=(bold, italic, size, no italic, rotation)",
    "user options=(alpha, beta), conditions=(wet)",
};

TEST_F(SearchTypesTest, ATextDecodedAgainGivesTheSameFilterOfItsOwn)
{
    for (const char *text : repeated_texts) {
        // Kept alive through the rounds, so each later decode is made and freed while an earlier
        // filter of the same text still holds its arrays.
        tt_search_filter first{};
        ASSERT_EQ(parse_search_types(&first, text), -1) << text;
        for (int round = 0; round < 3; ++round) {
            tt_search_filter again{};
            ASSERT_EQ(parse_search_types(&again, text), -1) << text;
            expect_same_filter(first, again, text);
            // Each decoded filter owns its arrays: freeing one leaves the
            // other whole (a shared array would be freed twice).
            free_search_types(&again);
        }
        free_search_types(&first);
    }
}

TEST_F(SearchTypesTest, ABadTextIsRefusedEveryTime)
{
    // Refused and accepted texts alternate, so a refusal in one round must neither turn into an
    // answer in the next nor spoil the good text decoded after it.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(parse_search_types(&filter, "tomatoes"), 0);
        EXPECT_EQ(parse_search_types(&filter, "selectability=(tomatoes)"), 0);
        ASSERT_EQ(parse_search_types(&filter, "subsegments"), -1);
        EXPECT_TRUE(filter.selected[SEARCH_SEGMENT]);
    }
}

TEST_F(SearchTypesTest, ASystemMadeAgainDecodesNestedListsAndNamesAsBefore)
{
    // A reset frees the system record and its tables; the next one gets
    // tables of its own, which the rows of nested lists must reach again,
    // and names of its own for user options.
    // The arrays of a filter are the system's memory: the filters of the
    // old system are freed before it goes, their flags kept.
    std::vector<tt_search_filter> before(std::size(repeated_texts));
    for (size_t i = 0; i < before.size(); ++i) {
        tt_search_filter decoded{};
        ASSERT_EQ(parse_search_types(&decoded, repeated_texts[i]), -1) << repeated_texts[i];
        before[i] = decoded;
        // The copy shares its arrays with the decoded filter, which is freed just below. Clearing
        // the pointers keeps it from holding freed memory; the counts stay, since the comparison
        // reads them.
        before[i].user_options = nullptr;
        before[i].conditions = nullptr;
        free_search_types(&decoded);
    }
    // The second round resets a system that was itself made by a reset and has already decoded
    // these texts.
    for (int reset = 0; reset < 2; ++reset) {
        TC_Reset_System();
        enter_routine("Search_Types_Test");
        for (size_t i = 0; i < before.size(); ++i) {
            const char *text = repeated_texts[i];
            tt_search_filter after{};
            ASSERT_EQ(parse_search_types(&after, text), -1) << text << " after reset " << reset;
            expect_same_filter(before[i], after, text);
            // Freed inside the loop, before the next reset takes away the system that owns the
            // arrays.
            free_search_types(&after);
        }
    }
}

TEST_F(SearchTypesTest, ThreadsDecodeTheSameTextsAlike)
{
    TC_Define_System_Options("multithreading");
    std::vector<tt_search_filter> here(std::size(repeated_texts));
    for (size_t i = 0; i < here.size(); ++i)
        ASSERT_EQ(parse_search_types(&here[i], repeated_texts[i]), -1);
    std::vector<tt_search_filter> there(here.size());
    // Zero is the answer for a refused text, so an entry the other thread never filled fails the
    // check below.
    std::vector<int32_t> answers(here.size(), 0);
    // The thread enters a routine of its own before decoding. It only stores its answers, because
    // a fatal assertion here would leave just the lambda and not the test.
    std::thread other([&] {
        enter_routine("Search_Types_Test");
        for (size_t i = 0; i < there.size(); ++i)
            answers[i] = parse_search_types(&there[i], repeated_texts[i]);
    });
    // Nothing the other thread writes is read before this join; the checks and the frees all
    // follow it on this thread.
    other.join();
    for (size_t i = 0; i < here.size(); ++i) {
        ASSERT_EQ(answers[i], -1) << repeated_texts[i];
        expect_same_filter(here[i], there[i], repeated_texts[i]);
        free_search_types(&here[i]);
        free_search_types(&there[i]);
    }
}

} // namespace
