// Tests of HUtility's shell merging, regions and levels of detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <vector>

#include "graphics/modelview/HUtility.h"
#include "graphics/modelview/shell_merge_hooks.h"

namespace {

/* The shells of a segment (or open item), in key order. */
std::vector<TC_Key> shells_in(const char *segment)
{
    std::vector<TC_Key> out;
    TC_Begin_Contents_Search(segment, "shells");
    char type[256];
    TC_Key key;
    while (TC_Find_Contents(type, &key))
        out.push_back(key);
    TC_End_Contents_Search();
    // Sorting makes results comparable with a plain vector, whatever order the search used.
    std::sort(out.begin(), out.end());
    return out;
}

// The first call gives the list's length, the second fills a vector of that size. A shell without
// faces gives an empty vector.
std::vector<int32_t> face_list_of(TC_Key shell)
{
    int32_t points = 0, length = 0;
    TC_Show_Shell_Size(shell, &points, &length);
    std::vector<int32_t> list(static_cast<size_t>(length));
    TC_Show_Shell(shell, nullptr, nullptr, &length, list.data());
    return list;
}

int32_t point_count_of(TC_Key shell)
{
    // -1 can match no expected count, so a size that was never written fails the comparison.
    int32_t points = -1, length = 0;
    TC_Show_Shell_Size(shell, &points, &length);
    return points;
}

/* A grid of n x 2 points with n - 1 quadrilaterals along x, at height z. */
TC_Key strip_shell(int n, float z)
{
    std::vector<float> points;
    // Column i gets point 2i at y 0 and point 2i + 1 at y 1, which is the numbering the faces
    // below use.
    for (int i = 0; i < n; ++i)
        points.insert(points.end(), {float(i), 0, z, float(i), 1, z});
    std::vector<int32_t> faces;
    // The first face is 4 0 2 3 1, counter-clockwise seen from +z. Three columns give 6 points, 2
    // faces and 10 list entries.
    for (int i = 0; i + 1 < n; ++i)
        faces.insert(faces.end(), {4, 2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
    return TC_KInsert_Shell(2 * n, points.data(), int32_t(faces.size()), faces.data());
}

// Different heights keep two triangles from sharing points, so optimisation does not join them.
TC_Key triangle(float z)
{
    float const points[9] = {0, 0, z, 1, 0, z, 0, 1, z};
    int32_t const faces[4] = {3, 0, 1, 2};
    return TC_KInsert_Shell(3, points, 4, faces);
}

/* Shells the level of detail `level` of a shell holds. */
std::vector<TC_Key> lod_shells(TC_Key shell, int level)
{
    // A level is opened inside its shell and closed first. The search in "." must run while the
    // level is open, or it would look in the segment instead.
    TC_Open_Geometry(shell);
    TC_Open_LOD(level);
    std::vector<TC_Key> out = shells_in(".");
    TC_Close_LOD();
    TC_Close_Geometry();
    return out;
}

/* The optimiser's option texts, passed on to the core's optimiser. */
std::vector<std::string> optimizer_options;
// Notes the option text and passes every argument on unchanged, so a test can check both what was
// asked for and the real result.
void recording_optimizer(int32_t point_count, const float *points, const float *normals, int32_t face_list_length,
                         const int32_t *face_list, const char *options, int32_t *new_point_count,
                         float *new_points, int32_t *new_face_list_length, int32_t *new_face_list,
                         int32_t *point_mapping, int32_t *face_mapping)
{
    optimizer_options.push_back(options);
    TC_Compute_Optimized_Shell(point_count, points, normals, face_list_length, face_list, options,
                               new_point_count, new_points, new_face_list_length, new_face_list, point_mapping,
                               face_mapping);
}

/* An optimiser that refuses everything (writes nothing). */
int refusals = 0;
// Leaves all outputs untouched, so the caller can notice the refusal only by what it stored in
// them before the call.
void refusing_optimizer(int32_t, const float *, const float *, int32_t, const int32_t *, const char *, int32_t *,
                        float *, int32_t *, int32_t *, int32_t *, int32_t *)
{
    ++refusals;
}

/* An allocator that fails from its `fail_at`-th call on. */
int allocations = 0;
int fail_at = 0;
// The counter goes up before the comparison, so fail_at 1 fails the very first call, while 3 lets
// two through and fails all that follow.
void *failing_allocator(size_t bytes)
{
    return ++allocations >= fail_at ? nullptr : std::malloc(bytes);
}

class ShellMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        // The recorded texts are a global that outlives a test; without clearing them,
        // optimizer_options[0] could belong to an earlier one.
        optimizer_options.clear();
        modelview::set_shell_optimizer(recording_optimizer);
        TC_Open_Segment("/model");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        // The hooks are not tied to the fixture object, so both are reset here, also for tests
        // that returned early from an ASSERT.
        modelview::set_shell_optimizer(nullptr);
        modelview::set_shell_merge_allocator(nullptr);
        TC_Reset_System();
    }
};

TEST_F(ShellMergeTest, SegmentWithoutShellsGathersNothingAndGetsNoLevel)
{
    TC_Open_Segment("empty");
    HShell total, scratch;
    // Having nothing to gather is no failure: the allocation succeeds, and both shells are still
    // released with Segment_Shell_Free.
    ASSERT_TRUE(HUtility::Segment_Shell_Allocate(&total, &scratch, true));
    EXPECT_EQ(HUtility::Recursive_Merge_Shells(&total, &scratch, true, false, false), -1);
    EXPECT_EQ(total.point_count, 0);
    HUtility::Segment_Shell_Free(&total);
    HUtility::Segment_Shell_Free(&scratch);
    HUtility::Generate_LODs(true, false, false, 3, 0.5f);
    EXPECT_TRUE(optimizer_options.empty());
    EXPECT_EQ(HUtility::Merge_Shells(false, false), -1);
    EXPECT_TRUE(shells_in(".").empty());
    TC_Close_Segment();
}

TEST_F(ShellMergeTest, HoleListIsAppendedAfterTheGatheredPoints)
{
    // Subsegments are gathered before the segment's own shells.
    TC_Open_Segment("part");
    strip_shell(5, 0); // 10 points
    TC_Close_Segment();
    float const points[18] = {0, 0, 1, 10, 0, 1, 0, 10, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1};
    int32_t const faces[8] = {3, 0, 1, 2, -3, 3, 4, 5};
    TC_Key holed = TC_KInsert_Shell(6, points, 8, faces);
    ASSERT_EQ(face_list_of(holed), (std::vector<int32_t>(faces, faces + 8)));

    HShell total, scratch;
    ASSERT_TRUE(HUtility::Segment_Shell_Allocate(&total, &scratch, true));
    // total has room for the sum of all shells, 10 + 6 points and 20 + 8 entries. scratch is sized
    // for the largest single shell, 10 points and 20 entries.
    EXPECT_EQ(total.point_capacity, 16);
    EXPECT_EQ(total.face_list_capacity, 20 + 8);
    EXPECT_EQ(scratch.point_capacity, 10);
    EXPECT_EQ(scratch.face_list_capacity, 20);
    // The key that comes back is that of the segment's own shell, not of the one in the
    // subsegment.
    EXPECT_EQ(HUtility::Recursive_Merge_Shells(&total, &scratch, true, false, false), holed);
    ASSERT_EQ(total.point_count, 16);
    ASSERT_EQ(total.face_list_length, 28);
    std::vector<int32_t> appended(total.face_list + 20, total.face_list + 28);
    // The 10 points gathered first are added to each index, so 0 1 2 becomes 10 11 12, while the
    // hole's count stays -3.
    EXPECT_EQ(appended, (std::vector<int32_t>{3, 10, 11, 12, -3, 13, 14, 15}));
    // Point 11 is point 11 - 10 = 1 of the holed shell, whose x is 10.
    EXPECT_FLOAT_EQ(total.points[3 * 11], 10.0f) << "the second shell's points follow the first's";
    HUtility::Segment_Shell_Free(&total);
    HUtility::Segment_Shell_Free(&scratch);
    EXPECT_EQ(shells_in(".").size(), 1u) << "the sources stay unless asked";
    EXPECT_EQ(shells_in("part").size(), 1u) << "the sources stay unless asked";
}

TEST_F(ShellMergeTest, MergeShellsReplacesTheSegmentsShellsByOne)
{
    triangle(0);
    triangle(1);
    TC_Open_Segment("below");
    triangle(2);
    TC_Close_Segment();

    // Gathers the two shells here and the one below: 3 x 3 = 9 points and 3 x 4 = 12 list entries.
    // The segment's own shells give way to the result even when deleting is not asked for.
    TC_Key merged = HUtility::Merge_Shells(true, false);
    ASSERT_NE(merged, -1);
    EXPECT_EQ(shells_in("."), std::vector<TC_Key>{merged});
    EXPECT_EQ(point_count_of(merged), 9);
    EXPECT_EQ(face_list_of(merged).size(), 12u);
    EXPECT_EQ(shells_in("below").size(), 1u) << "shells below stay without delete";
    ASSERT_EQ(optimizer_options.size(), 1u);
    EXPECT_EQ(optimizer_options[0], "tolerance = 0.0oru, normal tolerance = 0degrees");

    // Merged again with the sources deleted: the copy of the lower triangle
    // and the triangle itself meet in the same points (same normals).
    TC_Key again = HUtility::Merge_Shells(true, true);
    ASSERT_NE(again, -1);
    EXPECT_TRUE(shells_in("below").empty());
    EXPECT_EQ(shells_in("."), std::vector<TC_Key>{again});
    // Twelve points are gathered, nine from the earlier result and three from below. The three at
    // height 2 occur twice and are joined, which leaves nine.
    EXPECT_EQ(point_count_of(again), 9);
}

TEST_F(ShellMergeTest, IncludedSegmentsAreCountedAndGathered)
{
    // The library is outside /model, so its shell counts only if the include is followed.
    TC_Key library = TC_KOpen_Segment("/library/part");
    strip_shell(50, 0); // 100 points, far larger than the model's own shell
    TC_Close_Segment();
    triangle(0);
    TC_Include_Segment_By_Key(library);

    HShell total, scratch;
    ASSERT_TRUE(HUtility::Segment_Shell_Allocate(&total, &scratch, true));
    EXPECT_EQ(total.point_capacity, 103);
    // One triangle takes 4 entries and the 49 quadrilaterals take 5 each, 249 in all.
    EXPECT_EQ(total.face_list_capacity, 4 + 49 * 5);
    // scratch must fit the included shell as well. Sized by the model's own triangle it would hold
    // 3 points instead of 100.
    EXPECT_EQ(scratch.point_capacity, 100);
    HUtility::Recursive_Merge_Shells(&total, &scratch, true, false, false);
    EXPECT_EQ(total.point_count, 103);
    EXPECT_EQ(total.face_list_length, 4 + 49 * 5);
    HUtility::Segment_Shell_Free(&total);
    HUtility::Segment_Shell_Free(&scratch);
}

TEST_F(ShellMergeTest, IncludeLeadingBackUpIsWalkedOnce)
{
    triangle(0);
    // Opening "." and closing it again is a way to get the key of the segment that is already
    // open.
    TC_Key model = TC_KOpen_Segment(".");
    TC_Close_Segment();
    TC_Open_Segment("child");
    triangle(1);
    // Closes a circle from the model to its child and back. Both the sizing and the gathering walk
    // have to stop at it; the result is 3 + 3 points, with nothing counted twice.
    TC_Include_Segment_By_Key(model);
    TC_Close_Segment();
    HShell total, scratch;
    ASSERT_TRUE(HUtility::Segment_Shell_Allocate(&total, &scratch, true));
    HUtility::Recursive_Merge_Shells(&total, &scratch, true, false, false);
    EXPECT_EQ(total.point_count, 6);
    HUtility::Segment_Shell_Free(&total);
    HUtility::Segment_Shell_Free(&scratch);
}

TEST_F(ShellMergeTest, FailedAllocationLeavesTheSegmentAlone)
{
    TC_Key a = triangle(0);
    TC_Key b = triangle(1);
    // shells_in returns its keys sorted, so the pair is put in the same order before the
    // comparison.
    if (b < a)
        std::swap(a, b);
    modelview::set_shell_merge_allocator(failing_allocator);
    // Fail at each allocation in turn until the merge needs no more.
    for (fail_at = 1;; ++fail_at) {
        // Counting restarts for each attempt. If the merge asked for six blocks, the seventh round
        // would see 6 < 7: no call failed, and the merge must have worked.
        allocations = 0;
        TC_Key merged = HUtility::Merge_Shells(false, true);
        if (allocations < fail_at) {
            EXPECT_NE(merged, -1) << "every allocation succeeded";
            break;
        }
        EXPECT_EQ(merged, -1) << "allocation " << fail_at << " failed";
        // A failed merge must leave both shells in place although deleting was asked for; the next
        // round also depends on finding them.
        EXPECT_EQ(shells_in("."), (std::vector<TC_Key>{a, b})) << "allocation " << fail_at << " failed";
        // A bound on the rounds, so that a merge that keeps failing cannot loop for ever.
        ASSERT_LT(fail_at, 50);
    }
    TC_Open_Segment("lods");
    // 120 points, because a shell of 100 gets no reduced level and would tell nothing about a
    // failed allocation.
    TC_Key strip = strip_shell(60, 0);
    for (fail_at = 1; fail_at < 12; ++fail_at) {
        allocations = 0;
        HUtility::Generate_LODs(false, false, true, 2, 0.5f);
        if (allocations < fail_at)
            break;
        EXPECT_TRUE(lod_shells(strip, 1).empty()) << "allocation " << fail_at << " failed";
    }
    TC_Close_Segment();
    modelview::set_shell_merge_allocator(nullptr);
}

TEST_F(ShellMergeTest, RefusedOptimisationLosesNoShell)
{
    modelview::set_shell_optimizer(refusing_optimizer);
    refusals = 0;
    TC_Key a = triangle(0);
    TC_Open_Segment("below");
    TC_Key b = triangle(1);
    TC_Close_Segment();
    // The sources stay, so a refusal can simply be reported with -1 and the segment left as it
    // was.
    EXPECT_EQ(HUtility::Merge_Shells(true, false), -1);
    EXPECT_EQ(shells_in("."), std::vector<TC_Key>{a}) << "nothing changes without deleting";

    // Deleting the sources, the gathered shells come back as one.
    TC_Key merged = HUtility::Merge_Shells(true, true);
    // Here the sources are deleted on the way, so the gathered data must be put back without being
    // optimised: 3 + 3 points and 4 + 4 list entries.
    ASSERT_NE(merged, -1);
    EXPECT_EQ(shells_in("."), std::vector<TC_Key>{merged});
    EXPECT_TRUE(shells_in("below").empty());
    EXPECT_EQ(point_count_of(merged), 6);
    EXPECT_EQ(face_list_of(merged).size(), 8u);

    TC_Key shells[2] = {triangle(2), triangle(3)};
    // Deletion is asked for here too, but it depends on a result to take the sources' place, and
    // there is none.
    EXPECT_EQ(HUtility::Merge_Shells_Generate_Regions(2, shells, true), -1);
    EXPECT_EQ(point_count_of(shells[0]), 3) << "the sources stay when nothing replaces them";
    EXPECT_EQ(point_count_of(shells[1]), 3);
    // One refusal for each of the three merge calls above.
    EXPECT_EQ(refusals, 3);
    (void)b;
}

TEST_F(ShellMergeTest, RegionsTellWhichShellAFaceCameFrom)
{
    EXPECT_EQ(HUtility::Merge_Shells_Generate_Regions(0, nullptr, false), -1);
    // One, one and two faces, so four in all. A face's region is the position of its source shell
    // in this array.
    TC_Key shells[3] = {triangle(0), triangle(1), strip_shell(3, 2)};
    TC_Key merged = HUtility::Merge_Shells_Generate_Regions(3, shells, true);
    ASSERT_NE(merged, -1);
    EXPECT_EQ(shells_in("."), std::vector<TC_Key>{merged}) << "the sources are deleted";
    ASSERT_EQ(optimizer_options.size(), 1u);
    EXPECT_EQ(optimizer_options[0], "tolerance = 0% fru, normal tolerance = 1degrees");
    int32_t count = 0;
    // Larger than needed and filled with -1, so a region that was not written would not pass for
    // shell 0.
    std::vector<int32_t> regions(16, -1);
    TC_MShow_Face_Regions(merged, &count, regions.data());
    ASSERT_EQ(count, 4);
    EXPECT_EQ(regions[0], 0);
    EXPECT_EQ(regions[1], 1);
    EXPECT_EQ(regions[2], 2);
    EXPECT_EQ(regions[3], 2) << "both faces of the third shell";

    // A key that names no shell leaves nothing to merge, and the result is -1.
    TC_Key none = -12345;
    EXPECT_EQ(HUtility::Merge_Shells_Generate_Regions(1, &none, false), -1);
}

TEST_F(ShellMergeTest, RegionsSkipHolesOfTheGatheredFaces)
{
    float const points[18] = {0, 0, 0, 10, 0, 0, 0, 10, 0, 1, 1, 0, 1, 2, 0, 2, 1, 0};
    int32_t const faces[8] = {3, 0, 1, 2, -3, 3, 4, 5};
    // The first shell's list has two runs but only one face. If runs were counted as faces, the
    // numbering of the second shell would start too late.
    TC_Key shells[2] = {TC_KInsert_Shell(6, points, 8, faces), triangle(1)};
    TC_Key merged = HUtility::Merge_Shells_Generate_Regions(2, shells, false);
    ASSERT_NE(merged, -1);
    int32_t count = 0;
    std::vector<int32_t> regions(8, -1);
    TC_MShow_Face_Regions(merged, &count, regions.data());
    ASSERT_EQ(count, 2);
    EXPECT_EQ(regions[0], 0);
    EXPECT_EQ(regions[1], 1) << "the hole of the first shell is no face of the second";
}

TEST_F(ShellMergeTest, LevelsOfDetailAskForTheRatioAsPercent)
{
    TC_Key big = strip_shell(60, 0); // 120 points
    HUtility::Generate_LODs(false, false, false, 2, 0.5f);
    ASSERT_FALSE(optimizer_options.empty());
    // The ratio 0.5 is passed as a percentage with six decimals. Only the first recorded text is
    // checked.
    EXPECT_EQ(optimizer_options[0], "lod = 50.000000%");
    EXPECT_EQ(lod_shells(big, 1).size(), 1u);

    TC_Open_Segment("hundred");
    // The limit itself does not qualify: 50 columns of 2 points give 100, and the optimiser is not
    // even called.
    TC_Key hundred = strip_shell(50, 0); // exactly 100 points
    optimizer_options.clear();
    HUtility::Generate_LODs(false, false, false, 3, 0.5f);
    EXPECT_TRUE(optimizer_options.empty());
    for (int level = 1; level <= 3; ++level)
        EXPECT_TRUE(lod_shells(hundred, level).empty()) << "level " << level;
    // Asked to, the gathered shell's first level becomes an empty shell.
    HUtility::Generate_LODs(false, false, true, 3, 0.5f);
    std::vector<TC_Key> first = lod_shells(hundred, 1);
    ASSERT_EQ(first.size(), 1u);
    // The level exists but holds a shell without points, which differs from the missing levels
    // checked before and after.
    EXPECT_EQ(point_count_of(first[0]), 0);
    EXPECT_TRUE(lod_shells(hundred, 2).empty());
    TC_Close_Segment();
}

TEST_F(ShellMergeTest, LevelOfDetailTextIgnoresTheThreadLocale)
{
    // In this locale a number is written with a comma, so formatting that followed it would give
    // 25,000000.
    locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(0));
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    locale_t previous = uselocale(comma);
    strip_shell(60, 0);
    HUtility::Generate_LODs(false, false, false, 1, 0.25f);
    // The thread's old locale is put back before the new one is freed, since a locale must not be
    // freed while in use, and before any ASSERT could leave the test.
    uselocale(previous);
    freelocale(comma);
    ASSERT_FALSE(optimizer_options.empty());
    EXPECT_EQ(optimizer_options[0], "lod = 25.000000%");
}

} // namespace
