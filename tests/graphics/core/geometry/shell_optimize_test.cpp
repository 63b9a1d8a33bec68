// Tests of TC_Compute_Optimized_Shell: merging points within a tolerance
// (with normals, by percent of the feature size, through a defined collapse
// callback), dropping collapsed faces and unused points, the skin and
// handedness passes, the calls that write nothing, the option grammar and
// the key sort with its depth limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geometry/shell_optimize.h"
#include "runtime/errors.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

std::vector<int32_t> g_report_numbers;

void capture_handler(int32_t, int32_t number, int32_t, int32_t, const char *const *, int32_t, const char *const *)
{
    g_report_numbers.push_back(number);
}

/* Everything one call can write, pre-filled with a sentinel so that a
 * call writing nothing can be told apart. */
struct optimized {
    static constexpr int32_t UNSET = -77;
    int32_t point_count = UNSET;
    std::vector<float> points;
    int32_t face_list_length = UNSET;
    std::vector<int32_t> face_list;
    std::vector<int32_t> point_mapping;
    std::vector<int32_t> face_mapping;

    std::vector<int32_t> faces() const
    {
        return {face_list.begin(), face_list.begin() + std::max(face_list_length, 0)};
    }
    bool untouched() const
    {
        auto unset = [](int32_t v) { return v == UNSET; };
        return point_count == UNSET && face_list_length == UNSET &&
               std::all_of(face_list.begin(), face_list.end(), unset) &&
               std::all_of(point_mapping.begin(), point_mapping.end(), unset) &&
               std::all_of(face_mapping.begin(), face_mapping.end(), unset) &&
               std::all_of(points.begin(), points.end(), [](float v) { return v == -77.0f; });
    }
};

int32_t loop_count(const std::vector<int32_t> &list)
{
    int32_t n = 0;
    for (size_t at = 0; at < list.size(); at += 1 + static_cast<size_t>(std::abs(list[at])))
        ++n;
    return n;
}

optimized optimize(const std::vector<float> &points, const std::vector<int32_t> &faces, const char *options,
                   const std::vector<float> &normals = {})
{
    optimized r;
    const int32_t n = static_cast<int32_t>(points.size() / 3);
    r.points.assign(points.size() + 3, -77.0f);
    r.face_list.assign(faces.size() + 1, optimized::UNSET);
    r.point_mapping.assign(static_cast<size_t>(n), optimized::UNSET);
    r.face_mapping.assign(static_cast<size_t>(std::max(loop_count(faces), 1)), optimized::UNSET);
    TC_Compute_Optimized_Shell(n, points.data(), normals.empty() ? nullptr : normals.data(),
                               static_cast<int32_t>(faces.size()), faces.data(), options, &r.point_count,
                               r.points.data(), &r.face_list_length, r.face_list.data(), r.point_mapping.data(),
                               r.face_mapping.data());
    return r;
}

/* Every directed edge of the list, counted. A consistently oriented
 * manifold strip holds each directed edge at most once. */
std::map<std::pair<int32_t, int32_t>, int> directed_edges(const std::vector<int32_t> &list)
{
    std::map<std::pair<int32_t, int32_t>, int> edges;
    for (size_t at = 0; at < list.size();) {
        const int32_t n = std::abs(list[at]);
        for (int32_t i = 0; i < n; ++i)
            ++edges[{list[at + 1 + i], list[at + 1 + (i + 1) % n]}];
        at += 1 + static_cast<size_t>(n);
    }
    return edges;
}

bool consistently_oriented(const std::vector<int32_t> &list)
{
    for (const auto &e : directed_edges(list))
        if (e.second > 1)
            return false;
    return true;
}

class ShellOptimizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Shell_Optimize_Test");
        g_report_numbers.clear();
        TC_Define_Error_Handler(capture_handler);
        TC_UnDefine_Error_Handler(default_error_handler);
    }
    void TearDown() override { TC_Reset_System(); }
};

/* ---- merging ---- */

TEST_F(ShellOptimizeTest, PointsWithinTheToleranceMergeUnlessTheirNormalsDisagree)
{
    const std::vector<float> points{0, 0, 0, 0.001f, 0, 0};
    optimized r = optimize(points, {}, "tolerance = 0.01, no orphan elimination");
    EXPECT_EQ(r.point_count, 1);
    EXPECT_EQ(r.point_mapping, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(r.face_list_length, 0);

    // Normals 90 degrees apart with a 10 degree tolerance keep them apart;
    // 100 degrees (or 1.6 radians) lets them merge.
    const std::vector<float> normals{1, 0, 0, 0, 1, 0};
    r = optimize(points, {}, "tolerance = 0.01, no orphan elimination, normal tolerance = 10", normals);
    EXPECT_EQ(r.point_count, 2);
    EXPECT_EQ(r.point_mapping, (std::vector<int32_t>{0, 1}));
    for (const char *wide : {"tolerance = 0.01, no orphan elimination, normal tolerance = 100 deg",
                             "tolerance = 0.01, no orphan elimination, normal tolerance = 1.6 rad"}) {
        r = optimize(points, {}, wide, normals);
        EXPECT_EQ(r.point_count, 1) << wide;
    }

    // Points farther apart than the tolerance stay apart.
    r = optimize(points, {}, "tolerance = 0.0005, no orphan elimination");
    EXPECT_EQ(r.point_count, 2);
}

TEST_F(ShellOptimizeTest, ACollapsedFaceIsDroppedAndTheOthersAreRenumbered)
{
    // Points 0 and 1 merge; the first triangle keeps two distinct points.
    const std::vector<float> points{0, 0, 0, 0.001f, 0, 0, 1, 0, 0, 0, 1, 0};
    optimized r = optimize(points, {3, 0, 1, 2, 3, 0, 2, 3}, "tolerance = 0.01");
    EXPECT_EQ(r.point_count, 3);
    EXPECT_EQ(r.point_mapping, (std::vector<int32_t>{0, 0, 1, 2}));
    EXPECT_EQ(r.face_mapping, (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(r.faces(), (std::vector<int32_t>{3, 0, 1, 2}));
    EXPECT_EQ(std::vector<float>(r.points.begin(), r.points.begin() + 9),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST_F(ShellOptimizeTest, PointsNoFaceUsesAreDroppedUnlessOrphanEliminationIsOff)
{
    const std::vector<float> points{0, 0, 0, 5, 5, 5, 1, 0, 0, 0, 1, 0};
    optimized r = optimize(points, {3, 0, 2, 3}, "");
    EXPECT_EQ(r.point_count, 3);
    EXPECT_EQ(r.point_mapping[1], -1);
    EXPECT_EQ(r.faces(), (std::vector<int32_t>{3, r.point_mapping[0], r.point_mapping[2], r.point_mapping[3]}));
    r = optimize(points, {3, 0, 2, 3}, "no orphan elimination");
    EXPECT_EQ(r.point_count, 4);
    EXPECT_GE(r.point_mapping[1], 0);
}

TEST_F(ShellOptimizeTest, ADroppedFaceTakesItsHolesWithIt)
{
    // The outer face collapses (points 0 and 1 merge); its hole must not
    // be left first in the list, where it would read as a face of nothing.
    const std::vector<float> points{0, 0, 0, 0.001f, 0, 0, 4, 0, 0, 1, 1, 0, 2, 1, 0, 1, 2, 0, 9, 9, 0, 9, 8, 0, 8, 9, 0};
    optimized r = optimize(points, {3, 0, 1, 2, -3, 3, 4, 5, 3, 6, 7, 8}, "tolerance = 0.01, no orphan elimination");
    EXPECT_EQ(r.face_mapping, (std::vector<int32_t>{-1, -1, 0}));
    ASSERT_GT(r.face_list_length, 0);
    EXPECT_EQ(r.face_list_length, 4);
    EXPECT_GT(r.face_list[0], 0);
}

TEST_F(ShellOptimizeTest, PercentToleranceIsAShareOfTheShortestEdge)
{
    // Shortest edge: point 3 to point 1, 0.95 long: D = 0.9025 x 1 % and
    // points up to 0.095 apart merge. Point 3 lies 0.05 from point 0.
    const std::vector<float> near{0, 0, 0, 1, 0, 0, 0, 1, 0, 0.05f, 0, 0};
    optimized r = optimize(near, {3, 0, 1, 2, 3, 3, 1, 2}, "tolerance = 1 %");
    EXPECT_EQ(r.point_mapping[3], r.point_mapping[0]);
    // 0.2 away: the shortest edge is 0.8 long, points up to 0.08 apart merge.
    const std::vector<float> far{0, 0, 0, 1, 0, 0, 0, 1, 0, 0.2f, 0, 0};
    r = optimize(far, {3, 0, 1, 2, 3, 3, 1, 2}, "tolerance = 1 % fru");
    EXPECT_NE(r.point_mapping[3], r.point_mapping[0]);
}

/* ---- the collapse callback ---- */

struct collapse_call {
    int32_t i, j, info;
    double distance_limit;
};
std::vector<collapse_call> g_collapse_calls;

int32_t always_collapse(const float *, const float *, int32_t i, int32_t j, double distance_limit, double,
                        int32_t info)
{
    g_collapse_calls.push_back({i, j, info, distance_limit});
    return 1;
}

TEST_F(ShellOptimizeTest, ADefinedCollapseCallbackDecidesAndReceivesTheInfoValue)
{
    g_collapse_calls.clear();
    TC_Define_Callback_Name("Merge  Anything", reinterpret_cast<TC_Callback_Routine>(always_collapse));
    // 0.5 apart with a tolerance of 1: the key window holds both; the
    // callback says yes whatever the distance.
    const std::vector<float> points{0, 0, 0, 0.5f, 0, 0};
    optimized r = optimize(points, {}, "tolerance = 1, collapsible = merge anything, collapsible info = 42, "
                                       "no orphan elimination");
    EXPECT_EQ(r.point_count, 1);
    ASSERT_EQ(g_collapse_calls.size(), 1u);
    EXPECT_EQ(g_collapse_calls[0].info, 42);
    EXPECT_EQ(std::set<int32_t>({g_collapse_calls[0].i, g_collapse_calls[0].j}), (std::set<int32_t>{0, 1}));
    EXPECT_DOUBLE_EQ(g_collapse_calls[0].distance_limit, 1.0);

    // "no collapsible" returns to the built-in test; "no collapsible info"
    // hands 0.
    g_collapse_calls.clear();
    r = optimize(points, {}, "tolerance = 0.1, collapsible = merge anything, no collapsible, no orphan elimination");
    EXPECT_EQ(r.point_count, 2);
    EXPECT_TRUE(g_collapse_calls.empty());
    r = optimize(points, {}, "tolerance = 1, collapsible = merge anything, collapsible info = 7, "
                             "no collapsible info, no orphan elimination");
    ASSERT_EQ(g_collapse_calls.size(), 1u);
    EXPECT_EQ(g_collapse_calls[0].info, 0);

    // The system's "null" callback names the built-in test (it is no
    // collapse routine and is never called as one).
    g_collapse_calls.clear();
    r = optimize(points, {}, "tolerance = 0.1, collapsible = merge anything, collapsible = Null, "
                             "no orphan elimination");
    EXPECT_EQ(r.point_count, 2);
    EXPECT_TRUE(g_collapse_calls.empty());
}

/* ---- calls that write nothing ---- */

TEST_F(ShellOptimizeTest, RefusedCallsWriteNothing)
{
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const std::vector<int32_t> faces{3, 0, 1, 2, 3, 2, 1, 3};
    struct {
        const char *options;
        std::vector<int32_t> faces;
    } cases[] = {
        {"skin, fix handedness", faces},
        {"lod = 50, skin", faces},
        {"lod, fix faces", faces},
        {"tolerance = -1", faces},
        {"normal tolerance = -1", faces},
        {"lod = -5", faces},
        {"tolerance = 5 %", {}},               // a share of no edge
        {"", {}},                              // orphan elimination without faces
        {"tolerance = 3 furlongs", faces},
        {"collapsible = nobody defined this", faces},
        {"lod algorithm = sloppiest", faces},
        {"colour = red", faces},
        {"tolerance = 1, ", faces},
        {nullptr, faces},
        {"", {3, 0, 1, 99}},                   // an index outside the points
        {"", {3, 0, 1, -1}},
        {"", {4, 0, 1, 2}},                    // a loop running past the end
        {"", {-3, 0, 1, 2}},                   // a hole first
    };
    for (const auto &c : cases) {
        optimized r = optimize(points, c.faces, c.options);
        EXPECT_TRUE(r.untouched()) << (c.options ? c.options : "(null)") << " / " << c.faces.size();
    }
    // Negative counts and absent points.
    optimized r;
    r.point_mapping.assign(4, optimized::UNSET);
    TC_Compute_Optimized_Shell(-1, points.data(), nullptr, 8, faces.data(), "", &r.point_count, nullptr,
                               &r.face_list_length, nullptr, r.point_mapping.data(), nullptr);
    TC_Compute_Optimized_Shell(4, points.data(), nullptr, -8, faces.data(), "", &r.point_count, nullptr,
                               &r.face_list_length, nullptr, r.point_mapping.data(), nullptr);
    TC_Compute_Optimized_Shell(4, nullptr, nullptr, 8, faces.data(), "", &r.point_count, nullptr,
                               &r.face_list_length, nullptr, r.point_mapping.data(), nullptr);
    EXPECT_TRUE(r.untouched());
}

TEST_F(ShellOptimizeTest, EveryOutputMayBeAbsent)
{
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const std::vector<int32_t> faces{3, 0, 1, 2, 3, 2, 1, 3, 3, 3, 1, 2};
    for (const char *options : {"tolerance = 0.1", "skin", "fix handedness"})
        TC_Compute_Optimized_Shell(4, points.data(), nullptr, static_cast<int32_t>(faces.size()), faces.data(), options,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    int32_t count = -1;
    TC_Compute_Optimized_Shell(4, points.data(), nullptr, static_cast<int32_t>(faces.size()), faces.data(), "",
                               &count, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 4);
}

/* ---- skin ---- */

TEST_F(ShellOptimizeTest, SkinRemovesCoincidentFacesInEitherOrientation)
{
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 2, 2};
    // Faces 0 and 1 are one triangle both ways round (1 starting elsewhere).
    optimized r = optimize(points, {3, 0, 1, 2, 3, 1, 0, 2, 3, 2, 1, 3}, "skin");
    EXPECT_EQ(r.face_mapping, (std::vector<int32_t>{-1, -1, 0}));
    // Orphan elimination renumbers the used points in order of first use.
    EXPECT_EQ(r.faces(), (std::vector<int32_t>{3, 0, 1, 2}));
    EXPECT_EQ(r.point_count, 3);
    EXPECT_EQ(r.point_mapping, (std::vector<int32_t>{-1, 1, 0, 2, -1}));
    EXPECT_EQ(std::vector<float>(r.points.begin(), r.points.begin() + 9),
              (std::vector<float>{0, 1, 0, 1, 0, 0, 1, 1, 0}));

    // Without orphan elimination the points and indices stay as given.
    r = optimize(points, {3, 0, 1, 2, 3, 1, 0, 2, 3, 2, 1, 3}, "skin, no orphan elimination");
    EXPECT_EQ(r.faces(), (std::vector<int32_t>{3, 2, 1, 3}));
    EXPECT_EQ(r.point_count, 5);
    EXPECT_EQ(r.point_mapping, (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // Every copy of a repeated face goes, same orientation or not; a quad
    // differs from a triangle of the same first points.
    r = optimize(points, {3, 0, 1, 2, 3, 1, 2, 0, 3, 2, 0, 1, 4, 0, 1, 2, 3}, "skin, no orphan elimination");
    EXPECT_EQ(r.face_mapping, (std::vector<int32_t>{-1, -1, -1, 0}));
    EXPECT_EQ(r.faces(), (std::vector<int32_t>{4, 0, 1, 2, 3}));
}

TEST_F(ShellOptimizeTest, SkinWithoutANewFaceListWritesNothing)
{
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<int32_t> faces{3, 0, 1, 2, 3, 2, 1, 0};
    int32_t count = -5, length = -5;
    std::vector<int32_t> face_mapping(2, -5);
    TC_Compute_Optimized_Shell(3, points.data(), nullptr, 8, faces.data(), "skin", &count, nullptr, &length, nullptr,
                               nullptr, face_mapping.data());
    EXPECT_EQ(count, -5);
    EXPECT_EQ(length, -5);
    EXPECT_EQ(face_mapping, (std::vector<int32_t>{-5, -5}));
}

/* ---- fix handedness ---- */

/* A strip of four triangles over points 0 .. 5, consistently oriented. */
const std::vector<int32_t> STRIP{3, 0, 1, 2, 3, 1, 3, 2, 3, 2, 3, 4, 3, 3, 5, 4};
const std::vector<float> STRIP_POINTS{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0};

TEST_F(ShellOptimizeTest, FixHandednessReversesTheMinority)
{
    ASSERT_TRUE(consistently_oriented(STRIP));
    // One face of four reversed: that face is turned back.
    std::vector<int32_t> one = STRIP;
    std::reverse(one.begin() + 9, one.begin() + 12);
    ASSERT_FALSE(consistently_oriented(one));
    optimized r = optimize(STRIP_POINTS, one, "fix handedness");
    EXPECT_EQ(r.faces(), STRIP);
    EXPECT_EQ(r.face_mapping, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(r.point_mapping, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(r.point_count, 6);
    EXPECT_EQ(std::vector<float>(r.points.begin(), r.points.end() - 3), STRIP_POINTS);

    // Three faces, the last two reversed relative to the first: the first
    // is the one turned (2 > 3 / 2).
    std::vector<int32_t> three(STRIP.begin(), STRIP.begin() + 12);
    std::reverse(three.begin() + 5, three.begin() + 8);
    std::reverse(three.begin() + 9, three.begin() + 12);
    r = optimize(STRIP_POINTS, three, "fix handedness");
    EXPECT_TRUE(consistently_oriented(r.faces()));
    std::vector<int32_t> expected = three;
    std::reverse(expected.begin() + 1, expected.begin() + 4);
    EXPECT_EQ(r.faces(), expected);
}

TEST_F(ShellOptimizeTest, FixHandednessWorksInPlaceAndDropsDuplicates)
{
    std::vector<int32_t> list = STRIP;
    std::reverse(list.begin() + 13, list.begin() + 16);
    int32_t length = 0;
    TC_Compute_Optimized_Shell(6, STRIP_POINTS.data(), nullptr, static_cast<int32_t>(list.size()), list.data(),
                               "face fix", nullptr, nullptr, &length, list.data(), nullptr, nullptr);
    EXPECT_EQ(length, static_cast<int32_t>(STRIP.size()));
    EXPECT_EQ(list, STRIP);

    // A second copy of face 1, reversed, is a duplicate: the later one goes.
    std::vector<int32_t> twice = STRIP;
    twice.insert(twice.end(), {3, 2, 3, 1});
    optimized r = optimize(STRIP_POINTS, twice, "fix handedness");
    EXPECT_EQ(r.face_mapping, (std::vector<int32_t>{0, 1, 2, 3, -1}));
    EXPECT_EQ(r.faces(), STRIP);
}

/* ---- the option grammar ---- */

TEST_F(ShellOptimizeTest, OptionsParseIntoTheRecord)
{
    tt_optimize_options o{};
    ASSERT_TRUE(parse_optimize_options(&o, ""));
    EXPECT_EQ(o.tolerance, 0.0f);
    EXPECT_EQ(o.tolerance_units, OPTIMIZE_UNIT_OBJECT_RELATIVE);
    EXPECT_EQ(o.normal_tolerance_units, OPTIMIZE_UNIT_DEGREES);
    EXPECT_NE(o.orphan_elimination, 0);
    EXPECT_EQ(o.level_of_detail, 0);
    EXPECT_EQ(o.level_of_detail_algorithm, OPTIMIZE_LOD_FASTEST);
    EXPECT_EQ(o.level_of_detail_value, -1.0f);
    EXPECT_EQ(o.collapsible, nullptr);

    ASSERT_TRUE(parse_optimize_options(&o, "tolerance = 2 % feature relative units, normal tolerance = 0.5 radians, "
                                           "level of detail = 40 %, lod algorithm = nice, no orphan elimination"));
    EXPECT_EQ(o.tolerance, 2.0f);
    EXPECT_EQ(o.tolerance_units, OPTIMIZE_UNIT_FEATURE_PERCENT);
    EXPECT_EQ(o.normal_tolerance, 0.5f);
    EXPECT_EQ(o.normal_tolerance_units, OPTIMIZE_UNIT_RADIANS);
    EXPECT_NE(o.level_of_detail, 0);
    EXPECT_FLOAT_EQ(o.level_of_detail_value, 0.4f);
    EXPECT_EQ(o.level_of_detail_algorithm, OPTIMIZE_LOD_NICEST);
    EXPECT_EQ(o.orphan_elimination, 0);

    // Negation restores the defaults, later items win.
    ASSERT_TRUE(parse_optimize_options(&o, "tolerance = 2 %, no tolerance, lod = 10, no lod, "
                                           "level of detail algorithm = nicest, no lod algorithm, skin, no skin, "
                                           "fix faces, faces fix, no fix handedness"));
    EXPECT_EQ(o.tolerance, 0.0f);
    EXPECT_EQ(o.tolerance_units, OPTIMIZE_UNIT_OBJECT_RELATIVE);
    EXPECT_EQ(o.level_of_detail, 0);
    EXPECT_EQ(o.level_of_detail_value, -1.0f);
    EXPECT_EQ(o.level_of_detail_algorithm, OPTIMIZE_LOD_FASTEST);
    EXPECT_EQ(o.skin, 0);
    EXPECT_EQ(o.fix_handedness, 0);
}

/* ---- the sort ---- */

std::vector<tt_optimize_point> keyed(const std::vector<float> &keys)
{
    std::vector<tt_optimize_point> r;
    for (size_t i = 0; i < keys.size(); ++i)
        r.push_back({-1, keys[i], static_cast<int32_t>(i), -1, 0});
    return r;
}

void expect_sorted_permutation(const std::vector<tt_optimize_point> &records, std::vector<float> keys)
{
    std::vector<float> got;
    std::set<int32_t> inputs;
    for (const tt_optimize_point &r : records) {
        got.push_back(r.key);
        inputs.insert(r.input);
        EXPECT_EQ(r.key, keys[static_cast<size_t>(r.input)]);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(got, keys);
    EXPECT_EQ(inputs.size(), records.size());
}

TEST_F(ShellOptimizeTest, TheKeySortOrdersRandomRepeatedAndPresortedKeys)
{
    std::mt19937 random(7);
    std::vector<std::vector<float>> inputs;
    std::vector<float> k(5000);
    for (float &v : k)
        v = static_cast<float>(random() % 100000) * 0.01f;
    inputs.push_back(k);
    for (float &v : k)
        v = static_cast<float>(random() % 4);  // few distinct keys
    inputs.push_back(k);
    std::vector<float> ascending(3000), descending(3000);
    for (size_t i = 0; i < ascending.size(); ++i) {
        ascending[i] = static_cast<float>(i);
        descending[i] = -static_cast<float>(i);
    }
    inputs.push_back(ascending);
    inputs.push_back(descending);
    inputs.push_back(std::vector<float>(40, 1.5f));
    for (const auto &keys : inputs) {
        std::vector<tt_optimize_point> records = keyed(keys);
        optimize_quick_sort(records.data(), 0, static_cast<int32_t>(records.size()) - 1, 1024);
        expect_sorted_permutation(records, keys);
    }
    EXPECT_TRUE(g_report_numbers.empty());
}

TEST_F(ShellOptimizeTest, TheKeySortWarnsAtItsDepthLimitAndStillSorts)
{
    std::vector<float> keys(300);
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = static_cast<float>((i * 7919) % 300);
    std::vector<tt_optimize_point> records = keyed(keys);
    optimize_quick_sort(records.data(), 0, static_cast<int32_t>(records.size()) - 1, 1);
    expect_sorted_permutation(records, keys);
    ASSERT_FALSE(g_report_numbers.empty());
    EXPECT_EQ(g_report_numbers[0], 288);
}

TEST_F(ShellOptimizeTest, AMergeOverManyPointsMatchesTheDirectPairTest)
{
    // Points on a jittered grid, some duplicated within the tolerance:
    // every pair the optimizer joins lies within the tolerance of some
    // chain member, and no two output points lie within the tolerance of
    // each other when every chain is a pair.
    std::mt19937 random(11);
    std::vector<float> points;
    const int side = 40;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            points.insert(points.end(), {static_cast<float>(i), static_cast<float>(j), 0.0f});
            if (random() % 3 == 0)
                points.insert(points.end(), {i + 0.01f, j - 0.01f, 0.003f});
        }
    const int32_t n = static_cast<int32_t>(points.size() / 3);
    optimized r = optimize(points, {}, "tolerance = 0.05, no orphan elimination");
    ASSERT_GT(r.point_count, 0);
    EXPECT_EQ(r.point_count, side * side);
    for (int32_t a = 0; a < n; ++a)
        for (int32_t b = a + 1; b < n; ++b) {
            const float dx = points[3 * a] - points[3 * b], dy = points[3 * a + 1] - points[3 * b + 1],
                        dz = points[3 * a + 2] - points[3 * b + 2];
            const bool close = dx * dx + dy * dy + dz * dz <= 0.05f * 0.05f;
            EXPECT_EQ(close, r.point_mapping[a] == r.point_mapping[b]) << a << " " << b;
        }
}

} // namespace
