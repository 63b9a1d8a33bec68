// Tests of the numeric and name utilities: angles, RGB to hue/lightness/
// chroma, the key sort, the option-list sort and folded name comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "database/name_utils.h"
#include "database/options.h"
#include "runtime/world.h"

namespace {

// Resets the system on both sides of a test, so nothing one test sets up there reaches the next.
// enter_routine comes after the reset, because the tests then call internal functions directly.
class NameUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Name_Utils_Test");
    }
    void TearDown() override { TC_Reset_System(); }
};

TEST_F(NameUtilsTest, WildcardMatch)
{
    struct row {
        const char *text;
        const char *pattern;
        bool match;
    };
    // A star takes any run of characters, including none, and both ? and % take exactly one, so
    // "a%" fails on "abc". Case is folded, also for the accented letters \xC9 and \xE9. "abcbc"
    // against "*bc" needs a second try: the first "bc" at offset 1 is not at the end of the text,
    // the one at offset 3 is.
    const row rows[] = {
        {"Opengl Renderer 2", "open*ren%erer*", true},
        {"abc", "a*d", false},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"", "a", false},
        {"abc", "ABC", true},
        {"abc", "a?c", true},
        {"abc", "a%", false},
        {"abcbc", "*bc", true},
        {"abcbd", "*bc", false},
        {"aXbXc", "a*b*c", true},
        {"\xC9t\xE9", "\xE9T\xC9", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        {"ab", "ab**", true},
    };
    // The answer is -1 for a match and 0 for none, so code that compares it with 1 would go wrong.
    for (const row &r : rows)
        EXPECT_EQ(wildcard_match(r.text, r.pattern), r.match ? -1 : 0) << r.text << " ~ " << r.pattern;
}

TEST_F(NameUtilsTest, FoldedComparisons)
{
    EXPECT_EQ(names_equal_folded("Hello", "hELLO"), -1);
    EXPECT_EQ(names_equal_folded("Hello", "Hell"), 0);
    // Capital and small letters lie 0x20 apart in this range, as \xC0 and \xE0 do. \xD7 and \xF7
    // are the same distance apart but are signs, so folding must leave them out.
    EXPECT_EQ(names_equal_folded("\xC0", "\xE0"), -1);
    EXPECT_EQ(names_equal_folded("\xD7", "\xF7"), 0) << "the multiplication sign is not a capital";
    EXPECT_EQ(prefix_equal_folded("Ab", "aB", 5), -1) << "both end together";
    EXPECT_EQ(prefix_equal_folded("Abc", "aBd", 2), -1);
    EXPECT_EQ(prefix_equal_folded("Abc", "aBd", 3), 0);
    // The limit of 5 is past the end of both texts, and "Ab" ends while "aBc" goes on, so they
    // differ. With a limit of 2, as above, the difference between c and d is never reached.
    EXPECT_EQ(prefix_equal_folded("Ab", "aBc", 5), 0);
    const char *text = "The Quick Fox";
    EXPECT_EQ(find_substring(text, "quick"), text + 4);
    EXPECT_EQ(find_substring(text, "FOX"), text + 10);
    EXPECT_EQ(find_substring(text, "slow"), nullptr);
    // An empty search text finds nothing here, unlike strstr, which would answer the start of the
    // text.
    EXPECT_EQ(find_substring(text, ""), nullptr);
}

TEST_F(NameUtilsTest, AngleHelpers)
{
    struct row {
        double x;
        double degrees;
    };
    // A cosine slightly past -1 counts as rounding error and gives 180, as -1.00005 does. At
    // -1.0001 the tolerance is used up and the answer is 0, the same as for -1.5.
    for (row r : {row{1.0, 0.0}, row{0.0, 90.0}, row{-1.0, 180.0}, row{-1.00005, 180.0}, row{-1.5, 0.0},
                  row{1.00005, 0.0}, row{-1.0001, 0.0}})
        EXPECT_NEAR(acos_degrees(r.x), r.degrees, 1e-9) << r.x;
    EXPECT_EQ(safe_sqrt(-4.0f), 0.0f);
    EXPECT_EQ(safe_sqrt(9.0f), 3.0f);

    const float *table = cosine_table();
    EXPECT_EQ(table, cosine_table()) << "made once";
    // The table holds sines in steps of 5 degrees, 72 to a turn, repeated for three turns. Entry
    // 18 is the sine of 90 degrees, so reading 18 places ahead gives the cosine.
    for (int i = 0; i < 72; ++i) {
        EXPECT_NEAR(table[i], std::sin(5.0 * i * M_PI / 180.0), 1e-6) << i;
        EXPECT_EQ(table[i + 72], table[i]);
        EXPECT_EQ(table[i + 144], table[i]);
    }
    // The bound keeps i + 18 inside the 216 entries, so the last index read is 215.
    for (int i = 0; i + 18 < 216; ++i)
        EXPECT_NEAR(table[i + 18], std::cos(5.0 * i * M_PI / 180.0), 1e-6) << i;
    float s = 0;
    float c = 0;
    sin_cos_degrees(30.0f, &s, &c);
    EXPECT_NEAR(s, 0.5f, 1e-6f);
    EXPECT_NEAR(c, std::sqrt(3.0f) / 2.0f, 1e-6f);
}

TEST_F(NameUtilsTest, RgbToHls)
{
    struct row {
        float rgb[3];
        float hue;
        float lightness;
        float chroma;
    };
    // Lightness is the mean of the largest and smallest component and chroma is their difference:
    // for 0.2, 0.6, 1.0 that gives 0.6 and 0.8. Grey has no hue and answers 0.
    const row rows[] = {
        {{0.3f, 0.3f, 0.3f}, 0.0f, 0.3f, 0.0f},
        {{1, 1, 0}, 60.0f, 0.5f, 1.0f},
        {{0, 0, 1}, 240.0f, 0.5f, 1.0f},
        {{1, 0, 0}, 0.0f, 0.5f, 1.0f},
        {{0, 1, 0}, 120.0f, 0.5f, 1.0f},
        {{0, 1, 1}, 180.0f, 0.5f, 1.0f},
        {{1, 0, 1}, 300.0f, 0.5f, 1.0f},
        {{0.2f, 0.6f, 1.0f}, 210.0f, 0.6f, 0.8f},
    };
    for (const row &r : rows) {
        float hls[3];
        rgb_to_hls(r.rgb, hls);
        EXPECT_NEAR(hls[0], r.hue, 2e-4f) << r.rgb[0] << "," << r.rgb[1] << "," << r.rgb[2];
        EXPECT_NEAR(hls[1], r.lightness, 1e-6f);
        EXPECT_NEAR(hls[2], r.chroma, 1e-6f);
        // Hue stays in the half-open range from 0 to 360, so red is 0 and not 360.
        EXPECT_GE(hls[0], 0.0f);
        EXPECT_LT(hls[0], 360.0f);
    }
    // Within a sector the hue follows the arc-cosine model, not a line:
    // orange lies between red and yellow but not at their midpoint.
    float orange[3] = {1.0f, 0.5f, 0.0f};
    float hls[3];
    rgb_to_hls(orange, hls);
    // At green 0.5 the arc cosine and a straight line agree: acos(0) is 90 degrees, and a third of
    // that is 30. Amber below is the colour that tells the two apart.
    EXPECT_NEAR(hls[0], 30.0f, 2e-4f);
    float amber[3] = {1.0f, 0.75f, 0.0f};
    rgb_to_hls(amber, hls);
    EXPECT_GT(hls[0], 30.0f);
    EXPECT_LT(hls[0], 60.0f);
    // acos(-0.5) is 120 degrees and a third of it is 40, where a straight line would give 0.75 *
    // 60 = 45.
    EXPECT_NEAR(hls[0], static_cast<float>(std::acos(-0.5) * 180.0 / M_PI / 3.0), 2e-4f);
}

/* Sorts n equal keys with items 0..n-1 and answers the items afterwards. */
std::vector<int32_t> sort_equal(int32_t n)
{
    std::vector<float> keys(static_cast<size_t>(n), 2.5f);
    std::vector<int32_t> items(static_cast<size_t>(n));
    std::iota(items.begin(), items.end(), 0);
    sort_keys(n, keys.data(), items.data());
    return items;
}

TEST_F(NameUtilsTest, SortKeysOrderOfEqualKeys)
{
    std::vector<int32_t> forward(15);
    std::iota(forward.begin(), forward.end(), 0);
    EXPECT_EQ(sort_equal(15), forward) << "the exchange sort leaves equal keys alone";
    // 15 and 16 sit on the two sides of the switch from exchange sort to radix sort, so changing
    // that limit changes the order callers get for equal keys.
    for (int32_t n : {16, 899, 900, 2000}) {
        std::vector<int32_t> reversed(static_cast<size_t>(n));
        std::iota(reversed.rbegin(), reversed.rend(), 0);
        EXPECT_EQ(sort_equal(n), reversed) << "the radix sort reverses equal keys, n = " << n;
    }
}

TEST_F(NameUtilsTest, SortKeysDescendsWithItems)
{
    std::mt19937 rng(1234);
    for (int32_t n : {2, 15, 16, 100, 899, 900, 5000}) {
        std::vector<float> keys(static_cast<size_t>(n));
        std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
        for (auto &k : keys)
            k = d(rng);
        // Plants both zeros and a tiny negative among the random keys. The guard keeps n = 2 from
        // writing past the end.
        if (n > 4) {
            keys[1] = 0.0f;
            keys[2] = -0.0f;
            keys[3] = -1e-30f;
        }
        std::vector<float> original = keys;
        std::vector<int32_t> items(static_cast<size_t>(n));
        std::iota(items.begin(), items.end(), 0);
        sort_keys(n, keys.data(), items.data());
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(keys[static_cast<size_t>(i)], original[static_cast<size_t>(items[static_cast<size_t>(i)])])
                << "items move with their keys, n = " << n;
            if (i > 0) {
                EXPECT_GE(keys[static_cast<size_t>(i - 1)], keys[static_cast<size_t>(i)]) << n;
            }
        }
        // The items must still be 0 to n-1, once each. The check above would not notice a key and
        // its item written twice over another pair.
        std::vector<int32_t> seen = items;
        std::sort(seen.begin(), seen.end());
        std::vector<int32_t> all(static_cast<size_t>(n));
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(seen, all);
    }
    // The radix sort puts +0.0 before -0.0 and negatives after positives.
    std::vector<float> keys = {-0.0f, -2.0f, 0.0f, 3.0f, -0.0f, 0.0f, 1.0f, -1.0f,
                               5.0f,  -5.0f, 0.0f, 4.0f, -3.0f, 2.0f, -4.0f, 0.0f};
    // Sixteen keys are just enough to reach the radix sort. With nullptr for the items, the keys
    // are sorted alone.
    sort_keys(static_cast<int32_t>(keys.size()), keys.data(), nullptr);
    const float expected[] = {5, 4, 3, 2, 1, 0, 0, 0, 0, -0.0f, -0.0f, -1, -2, -3, -4, -5};
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], expected[i]) << i;
        // 0.0f and -0.0f compare equal, so the sign bit has to be checked separately.
        EXPECT_EQ(std::signbit(keys[i]), std::signbit(expected[i])) << i;
    }
}

// The codes are out of order on purpose for the sort, and "b" and "bee" share code 2, so two
// different keywords can produce duplicate items.
const tt_option_keyword sort_rows[] = {
    option_row(3, "c", OPTION_INTEGER, 1, 0),
    option_row(1, "a", OPTION_INTEGER, 1, 0),
    option_row(2, "b", OPTION_INTEGER, 1, 0),
    option_row(2, "bee", OPTION_INTEGER, 1, 0),
};

TEST_F(NameUtilsTest, SortListByKeyKeepsTheLastOfEachCode)
{
    tt_option_table *table = keyword_table(sort_rows, 4);
    tt_option_list *list = nullptr;
    // The parser already keeps one item per code; join two lists to get
    // duplicates the sort must resolve.
    tt_option_list *second = nullptr;
    ASSERT_EQ(option_parser("c=1, b=2, a=3", table, &list, 0), -1);
    ASSERT_EQ(option_parser("bee=4, c=5", table, &second, 0), -1);
    // Walks to the last next pointer and hangs the second list there. From then on its items
    // belong to the first list, and the one free_option_list at the end releases both.
    tt_option_list **tail = &list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = second;
    tt_option_type *c_row = find_option_row(table, "c", 1);
    EXPECT_EQ(c_row->header.reference_count, 3);

    // Sorting can change the first item, so the returned head must replace the old one.
    list = sort_list_by_key(list);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (tt_option_list *i = list; i; i = i->next)
        got.emplace_back(i->row->code, static_cast<int32_t *>(i->values)[0]);
    // For code 2, bee=4 comes after b=2 and wins; for code 3, c=5 comes after c=1. Code 1 has the
    // single value 3.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 3}, {2, 4}, {3, 5}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(c_row->header.reference_count, 2) << "the dropped item released its row";
    free_option_list(list);
}

} // namespace
